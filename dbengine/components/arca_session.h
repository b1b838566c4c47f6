// TArcaSession: the component through which the system reaches an engine session: its name, the
// folder of its temporary tables, its lock and flush settings, its table passwords and the
// database components opened in it.
//
// A session registers itself with the engine instance when created and leaves it when freed.
// It is inactive after construction and starts on Open, on Active := true, on reading Handle and
// whenever a database or dataset of it opens: starting activates the engine and, for any session
// but the default one, the default session first. Stopping frees its temporary databases and
// disconnects the others. Texts are UTF-8; they are converted to the engine's 8-bit text at the
// engine calls. Misuse raises platform::EDatabaseError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/os/critical_section.h"
#include "platform/data/db_session.h"
#include "platform/rtl/component.h"
#include "platform/rtl/string_list.h"

namespace arca {

class TArcaDatabase;
class TArcaEngineInstance;

class TArcaSession : public platform::TComponent, public platform::IDBSession {
 public:
  // Asked when a table needs a password the session does not hold; Continue: search again.
  using TPasswordEvent = std::function<void(TArcaSession* Sender, bool& Continue)>;

  // Raises "This auto-session already exists" when another session of the same owner is
  // auto-named.
  explicit TArcaSession(platform::TComponent* AOwner);
  // Stops the session, releases its session number, leaves the engine instance and frees the
  // database components it owns.
  ~TArcaSession() override;

  // The engine session; reading it starts the session.
  TDataSession* Handle();
  bool Active() const { return FHandle != nullptr; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The session named "Default" made at module initialisation.
  bool IsDefault() const { return FDefault; }

  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);
  // The name is generated from the component name and a session number: "<Name>_<number + 1>".
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  void SetName(const std::string& Value) override;

  // Temporary databases stay connected when their last user closes them.
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }

  // Settings of the engine session; on an active session a changed value is passed on at once.
  const std::string& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const std::string& Value);
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  uint8_t LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(uint8_t Value);
  // Milliseconds.
  uint16_t LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(uint16_t Value);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol Value);
  // Values above 100 are ignored.
  uint16_t ProgressSteps() const { return FProgressSteps; }
  void SetProgressSteps(uint16_t Value);
  std::string EngineVersion() const;

  platform::TNotifyEvent OnStartup;
  platform::TNotifyEvent OnShutdown;
  TPasswordEvent OnPassword;

  // --- Databases (under the database section) ---
  int32_t DatabaseCount() const;
  TArcaDatabase* Databases(int32_t Index) const;
  // The database component of that name (or folder), connected, its use count raised by one; a
  // temporary one is made for a name that no component has.
  TArcaDatabase* OpenDatabase(const std::string& DatabaseName);
  // Lowers the use count; at zero, unless the database keeps its connection, a temporary
  // database is freed and any other one disconnected.
  void CloseDatabase(TArcaDatabase* Database);
  // The first registered database whose DatabaseName equals the name ignoring case; null when
  // none does.
  TArcaDatabase* FindDatabase(const std::string& DatabaseName) const;
  // Frees every temporary database that nobody uses.
  void DropConnections();
  // The sorted names of the databases that are not temporary.
  void GetDatabaseNames(platform::TStringList& List) const;
  void GetTableNames(const std::string& DatabaseName, platform::TStringList& List);

  // --- Table passwords (the session must be active) ---
  void AddPassword(const std::string& Password) override;
  void RemovePassword(const std::string& Password) override;
  void RemoveAllPasswords() override;
  // Whether the engine should search the passwords again: OnPassword, else the password dialog
  // hook, else false.
  bool GetPassword();

  // Database components add and remove themselves.
  void RegisterDatabase(TArcaDatabase* Database);
  void UnregisterDatabase(TArcaDatabase* Database);

  // The session component that stands for an engine session in engine callbacks
  // (callback_components.cpp): the one the engine session holds, else a new one without owner
  // that takes the engine session over and lives as long as it. A session that took its engine
  // session over never closes it: stopping only lets it go.
  static TArcaSession& CallbackSession(TDataSession& Handle);
  bool AcquiredHandle() const { return FAcquiredHandle; }

 private:
  friend class TArcaEngineInstance;

  void StartSession();
  void StopSession();
  void ConfigureEngineSession();
  void CheckActiveForPasswords() const;
  void GenerateAutoSessionName();
  TArcaDatabase* FindDatabaseOrUnnamed(const std::string& DatabaseName) const;
  static bool PasswordCallback(void* ClientData);

  // Takes the engine session over with its settings and name.
  void AttachEngineSession(TDataSession* Handle);

  TDataSession* FHandle = nullptr;
  bool FAcquiredHandle = false;
  std::vector<TArcaDatabase*> FDatabases;
  TCriticalSection* FDatabaseSection = nullptr;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  std::string FSessionName;
  int32_t FSessionNumber = -1;
  std::string FPrivateDir;
  uint16_t FProgressSteps = 20;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetryCount = 15;
  uint16_t FLockWaitTime = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
};

}  // namespace arca
