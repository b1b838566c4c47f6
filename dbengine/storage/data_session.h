// TDataSession: the engine's unit of work for one data-access session of the process.
//
// A session owns the databases opened through it (DataDirectories, handles 1..512), the table
// passwords it knows and the settings of locking, change detection, buffer flushing, progress
// reports and the folder of temporary tables. Sessions are always local. The engine object creates
// and frees them (TDataEngine::StartDataSession, CloseDataSession); a session takes no lock of its
// own and is used by one thread at a time.
//
// Passwords. Added passwords form the active list, in order of adding. Deleted ones move to a
// stack and stay alive until the session ends, because the tables opened with them keep using
// their cipher contexts; their texts are wiped at once. Adding a parked password again (found by
// its digest) brings the same entry back. Passwords compare byte for byte.
//
// Databases. A database object derives from TDataDirectoryBase. Opening a database through the
// session is, with DataDirectoryPathFor, FindDataDirectory and AddDataDirectory:
//   path := DataDirectoryPathFor(name, folder);
//   an open database FindDataDirectory(path, name, CompareNames) gets IncUseCount and is reused;
//   otherwise a new database for the session, path and name is given to AddDataDirectory.
// CloseDataDirectory gives a use back and frees the database with its last use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/data_directory_base.h"
#include "dbengine/storage/util/callback_object.h"
#include "dbengine/storage/util/handle_objects.h"
#include "dbengine/storage/util/md5_digest.h"

namespace arca {

class TDataEngine;
class TDataPassword;

// When a record being edited is locked.
enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// Session hooks: a client object and a routine that receives it first. The session ignores the
// results, except the password hook's: true asks the caller to search the passwords again.
using pPasswordCallback = bool (*)(void* ClientData);
using pGetPathCallback = bool (*)(void* ClientData, std::string_view DataDirectoryName,
                                  std::string& Path);
using pGetRightsCallback = bool (*)(void* ClientData, std::string_view DataDirectoryName,
                                    int32_t& Rights);
using pCheckRightsCallback = bool (*)(void* ClientData, TDataDirectoryBase* DataDirectory,
                                      uint8_t RightToCheck);
using pProcedureProgressCallback = bool (*)(void* ClientData, std::string_view Status,
                                            uint16_t PercentDone, bool& Abort);

inline constexpr int32_t kSessionDataDirectoryCapacity = 512;

class TDataSession {
 public:
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine* DataEngine() const { return FDataEngine; }

  // --- Settings ---
  const std::string& Name() const { return FName; }
  void SetName(std::string_view Value) { FName = Value; }

  // The folder of the session's temporary tables, ending in the path delimiter; the current
  // directory when none is stored. Setting trims the value and adds the delimiter; empty clears.
  std::string PrivateDirectory() const;
  void SetPrivateDirectory(std::string_view Value);

  // Steps of progress reports of long operations; they report every ProgressPercent percent
  // (100 div Progress, 100 for 0 steps).
  uint16_t Progress() const { return FProgress; }
  void SetProgress(uint16_t Value) { FProgress = Value; }
  uint16_t ProgressPercent() const;

  // Flush the system's buffers of a table file after writing its dirty buffers or header.
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value) { FForceBufferFlush = Value; }
  // Sync the commit journal, the table files and the folder at every flush and commit (see
  // commit_journal.h); off, commits stay atomic against a killed process but not against a lost
  // machine, and table files are flushed to the system only as ForceBufferFlush asks.
  bool JournalSync() const { return FJournalSync; }
  void SetJournalSync(bool Value) { FJournalSync = Value; }
  // The stricter way of noticing other processes' changes to a table.
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value) { FStrictChangeDetection = Value; }
  // Attempts for a record or table lock and milliseconds between them.
  uint8_t LockRetries() const { return FLockRetries; }
  void SetLockRetries(uint8_t Value) { FLockRetries = Value; }
  uint16_t LockWait() const { return FLockWait; }
  void SetLockWait(uint16_t Value) { FLockWait = Value; }
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol Value) { FLockProtocol = Value; }

  // The engine never runs as a server here.
  bool IsServer() const { return false; }

  // True while the session runs code on behalf of an engine callback. Entering saves the
  // password hook, leaving restores it; a value equal to the current one changes nothing.
  bool InsideEngine() const { return FInsideEngine; }
  void SetInsideEngine(bool Value);

  // Attached by the data-access layer; the session frees the object it holds when it ends.
  // Storing another object (or nullptr) hands the previous one back to the caller unfreed.
  TCallbackObject* CallbackSessionObject() const { return FCallbackSessionObject; }
  void SetCallbackSessionObject(TCallbackObject* Value) { FCallbackSessionObject = Value; }

  // The last auto-increment value given to a record inserted in this session.
  int32_t SessionLastAutoInc() const { return FSessionLastAutoInc; }
  void SetSessionLastAutoInc(int32_t Value) { FSessionLastAutoInc = Value; }

  // --- Passwords ---
  // Nothing for an empty text or one already active; the parked entry of that text becomes
  // active again; otherwise a new entry is made (a failure to make it propagates, nothing is
  // added).
  void AddPassword(std::string_view Value);
  // The first active entry of that text moves to the end of the stack, its text wiped.
  void DeletePassword(std::string_view Value);
  // Every active entry moves to the stack, the last one first.
  void DeleteAllPasswords();
  bool CheckForPassword(std::string_view Value) const;
  // The first active entry of that text, or nullptr.
  TDataPassword* GetDataPassword(std::string_view Value) const;
  // The first active entry whose CompareDigest accepts the digest stored in a table, or nullptr.
  TDataPassword* FindPassword(const TMD5Digest& Digest) const;
  // The password hook's answer (search again?); false without a hook.
  bool AskForPassword();

  // --- Databases ---
  const THandleObjects& DataDirectories() const { return FDataDirectories; }
  bool HasOpenDirectories() const;

  // The folder of a database being opened: the path trimmed with a trailing delimiter; for an
  // empty path the current directory so, except for the in-memory database ("Memory" in any
  // case), whose path then stays empty.
  static std::string DataDirectoryPathFor(std::string_view DataDirectoryName,
                                          std::string_view DataDirectoryPath);
  // The first open database, in handle order, whose Directory equals Path (both trimmed; byte for
  // byte, as folders whose names differ in case are different folders) and, with CompareNames,
  // whose Name equals DataDirectoryName ignoring case (both trimmed); nullptr when there is none.
  // Use counts are not touched.
  TDataDirectoryBase* FindDataDirectory(std::string_view Path, std::string_view DataDirectoryName,
                                        bool CompareNames) const;
  // Registers a new database of this session, owned from now on (also when registering fails,
  // which frees it and raises), with use count 1 and the given KeepTablesOpen.
  void AddDataDirectory(TDataDirectoryBase* Value, bool KeepSharedTablesOpen);
  // Gives one use back. Nothing for a database that is not open in this session or has no use
  // left. With its last use, unless it is resetting, it leaves the session, is reset without
  // cursors and freed (also when the reset raises, which propagates). NoRemoteCall has no effect.
  void CloseDataDirectory(TDataDirectoryBase* ExistingDataDirectory, bool NoRemoteCall);

  // --- Hooks ---
  void SetPasswordCallback(void* ClientData, pPasswordCallback Callback);
  void SetGetPathCallback(void* ClientData, pGetPathCallback Callback);
  void SetGetRightsCallback(void* ClientData, pGetRightsCallback Callback);
  void SetCheckRightsCallback(void* ClientData, pCheckRightsCallback Callback);
  void SetProcedureProgressCallback(void* ClientData, pProcedureProgressCallback Callback);

  // Call the hook when one is installed; otherwise the arguments stay as they are.
  void DoGetPath(std::string_view DataDirectoryName, std::string& Path);
  void DoGetRights(std::string_view DataDirectoryName, int32_t& Rights);
  void DoCheckRights(TDataDirectoryBase* DataDirectory, uint8_t RightToCheck);
  void DoProcedureProgress(std::string_view Status, uint16_t PercentDone, bool& Abort);

  // Saved pair := password hook; password hook := saved pair, saved pair cleared.
  void SavePasswordCallbackData();
  void RestorePasswordCallbackData();

 private:
  friend class TDataEngine;

  // Made and freed by the engine object only.
  explicit TDataSession(TDataEngine* Owner);
  ~TDataSession();

  // Resets every database without cursors, then every one with cursors. Every reset runs; the
  // first failure is raised afterwards.
  void ResetDataDirectories();

  TDataEngine* FDataEngine;
  std::string FName;
  THandleObjects FDataDirectories{kSessionDataDirectoryCapacity, false};
  std::string FPrivateDirectory;
  uint16_t FProgress = 20;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordList;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordStack;
  bool FForceBufferFlush = false;
  bool FJournalSync = true;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetries = 15;
  uint16_t FLockWait = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
  bool FInsideEngine = false;
  void* FGetPathClientData = nullptr;
  pGetPathCallback FGetPathCallback = nullptr;
  void* FGetRightsClientData = nullptr;
  pGetRightsCallback FGetRightsCallback = nullptr;
  void* FCheckRightsClientData = nullptr;
  pCheckRightsCallback FCheckRightsCallback = nullptr;
  void* FPasswordClientData = nullptr;
  pPasswordCallback FPasswordCallback = nullptr;
  void* FSavePasswordClientData = nullptr;
  pPasswordCallback FSavePasswordCallback = nullptr;
  void* FProcedureProgressClientData = nullptr;
  pProcedureProgressCallback FProcedureProgressCallback = nullptr;
  TCallbackObject* FCallbackSessionObject = nullptr;
  int32_t FSessionLastAutoInc = 0;
};

}  // namespace arca
