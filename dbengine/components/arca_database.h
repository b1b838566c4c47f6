// TArcaDatabase: one database of the engine, a folder of table files or the in-memory database
// ("Memory"), while connected holding the engine's open database (TDataDirectory) through which
// the datasets bound to it open their tables and which runs its transactions.
//
// It belongs to one session component and is found there by DatabaseName. A session makes a
// temporary database for a name or folder on first use (TArcaSession::OpenDatabase). Texts are
// UTF-8, converted to 8-bit at the engine calls; names and folders take the engine's path
// delimiters (NormalizePathDelimiters). Misuse raises platform::EDatabaseError.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/data_directory.h"
#include "platform/data/custom_connection.h"
#include "platform/rtl/string_list.h"

namespace arca {

class TArcaDBDataSet;
class TArcaSession;

class TArcaDatabase : public platform::TCustomConnection {
 public:
  // Belongs to its owner when that is a session, else to an auto-named session of the same
  // owner, else to the default session.
  explicit TArcaDatabase(platform::TComponent* AOwner);
  ~TArcaDatabase() override;

  TDataDirectory* Handle() const { return FHandle; }
  TArcaSession* Session() const { return FSession; }

  // Empty means the default session. Changing it while connected raises "Cannot perform this
  // operation on an open database".
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);
  // A folder path is accepted only for a temporary database ("Database name '%s' is not valid");
  // a name that another database of the session has raises "Database name '%s' already exists",
  // unless that one is an unused temporary database, which is freed.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  // Stored trimmed, without trailing delimiters.
  const std::string& Directory() const { return FDirectory; }
  void SetDirectory(const std::string& Value);
  // Stay connected when the use count drops to zero (default true); turning it off on an unused
  // database disconnects it.
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool Value);
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value);
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  int32_t RefCount() const { return FRefCount; }
  bool InTransaction() const;
  std::string EngineVersion() const;

  // Tells every client dataset that the database closes; a client that stays registered
  // afterwards is unregistered, so that the loop always ends.
  void CloseDataSets();
  TArcaDBDataSet* DataSets(int32_t Index) const;

  // Transactions need a connection ("Cannot perform this operation on a closed database").
  // StartTransaction with no or an empty list covers the whole database.
  void StartTransaction(platform::TStringList* Tables = nullptr);
  void Commit(bool ForceFlush = true);
  void Rollback();
  platform::TNotifyEvent OnStartTransaction;
  platform::TNotifyEvent OnCommit;
  platform::TNotifyEvent OnRollback;

  // Frees an unused temporary database that has the name; raises for any other owner of it.
  void ValidateName(const std::string& Name);

  // The database component that stands for an engine database in engine callbacks
  // (callback_components.cpp): the one the engine database holds, else a new one of Session that
  // takes the engine database over and lives as long as it. A database that took its engine
  // database over never closes it: disconnecting only lets it go.
  static TArcaDatabase& CallbackDatabase(TArcaSession& Session, TDataDirectory& Handle);
  bool AcquiredHandle() const { return FAcquiredHandle; }

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FHandle != nullptr; }
  void Notification(platform::TComponent* AComponent, platform::TOperation Operation) override;

 private:
  friend class TArcaSession;

  // Finds the session of SessionName (raising for an unknown name when Required), moves to it
  // and validates the name; when Required the session is started.
  void BindToSession(bool Required);
  void MoveToSession(TArcaSession* Session);
  void CheckDisconnected() const;
  void CheckConnected() const;

  // Takes the engine database over with its name and folder.
  void AttachDataDirectory(TDataDirectory* Handle);
  // Lets a taken-over engine database go, forgetting the engine database's link to this one.
  void ReleaseDataDirectory();

  TDataDirectory* FHandle = nullptr;
  bool FAcquiredHandle = false;
  TArcaSession* FSession = nullptr;
  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  bool FTemporary = false;
  int32_t FRefCount = 0;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDirectory;
};

}  // namespace arca
