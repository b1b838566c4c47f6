/*
 * Ties a database component to a session and opens and closes the engine database behind it.
 * Changing the session name and connecting both go through BindToSession, which looks the session
 * up, moves the registration and checks the database name there. FHandle is the connected state:
 * DoConnect sets it, the transaction methods demand it, and the setters for names and folder
 * refuse changes while it is set. Disconnecting closes the datasets first and gives up the handle
 * afterwards.
 */
#include "dbengine/components/arca_database.h"

#include "dbengine/components/arca_db_dataset.h"
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_session.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/io/path_names.h"
#include "platform/data/database_error.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"

namespace arca {
namespace {

constexpr const char* kOpenDatabaseText = "Cannot perform this operation on an open database";

// An auto-named session of the owner claims a database made on that owner.
TArcaSession* OwnerSession(platform::TComponent* Owner) {
  if (auto* session = dynamic_cast<TArcaSession*>(Owner)) return session;
  if (Owner != nullptr) {
    for (int32_t i = 0; i < Owner->ComponentCount(); ++i) {
      auto* session = dynamic_cast<TArcaSession*>(Owner->Components(i));
      if (session != nullptr && session->AutoSessionName()) return session;
    }
  }
  return DefaultSession();
}

}  // namespace

TArcaDatabase::TArcaDatabase(platform::TComponent* AOwner) : platform::TCustomConnection(AOwner) {
  TArcaSession* session = OwnerSession(AOwner);
  FSessionName = session->SessionName();
  MoveToSession(session);
}

TArcaDatabase::~TArcaDatabase() {
  // Marked first, so that a Notification arriving during the teardown returns early and does not
  // bind the dying object to another session.
  SetDestroying();
  try {
    Close();
  } catch (...) {
    // The engine database goes with its engine session at the latest.
  }
  MoveToSession(nullptr);
}

void TArcaDatabase::MoveToSession(TArcaSession* Session) {
  if (Session == FSession) return;
  if (FSession != nullptr) {
    FSession->UnregisterDatabase(this);
    FSession->RemoveFreeNotification(this);
  }
  FSession = Session;
  if (FSession != nullptr) {
    // Without this request Notification would not hear of the session's end and FSession would be
    // left dangling.
    FSession->FreeNotification(this);
    FSession->RegisterDatabase(this);
  }
}

void TArcaDatabase::Notification(platform::TComponent* AComponent, platform::TOperation Operation) {
  platform::TCustomConnection::Notification(AComponent, Operation);
  if (Operation != platform::opRemove || AComponent != FSession || Destroying()) return;
  // The session is going: its own lists are already gone, so it is only forgotten here.
  FHandle = nullptr;
  FRefCount = 0;
  FSession = nullptr;
  // When the engine or its default session is gone too, there is nothing to bind to again.
  if (GetEngineInstance() == nullptr || DefaultSession() == nullptr) return;
  // The empty name stands for the default session, so the database outlives its session there,
  // disconnected.
  FSessionName.clear();
  BindToSession(false);
}

void TArcaDatabase::BindToSession(bool Required) {
  if (Destroying()) {
    FSession = nullptr;
    return;
  }
  TArcaEngineInstance* instance = GetEngineInstance();
  TArcaSession* session =
      Required ? instance->GetSessionByName(FSessionName) : instance->FindSession(FSessionName);
  // Without Required an unknown name leaves the present session in place; FSessionName keeps the
  // new name, and connecting looks it up again, this time raising.
  if (session != nullptr) MoveToSession(session);
  try {
    ValidateName(FDatabaseName);
  } catch (...) {
    // The database is already registered in the new session, so a clashing name is dropped to keep
    // names unique there.
    FDatabaseName.clear();
    throw;
  }
  // Opened last, so that a name clash raises before the session is started.
  if (Required) FSession->Open();
}

void TArcaDatabase::CheckDisconnected() const {
  if (Connected()) platform::DatabaseError(kOpenDatabaseText, this);
}

void TArcaDatabase::CheckConnected() const {
  if (!Connected())
    platform::DatabaseError("Cannot perform this operation on a closed database", this);
}

void TArcaDatabase::DoConnect() {
  if (FHandle != nullptr) return;
  if (FDatabaseName.empty() && !FTemporary)
    platform::DatabaseError("Database name is missing", this);
  BindToSession(true);
  // The session handle may be used from here on because BindToSession(true) has opened the
  // session.
  TDataSession& session = *FSession->Handle();
  const std::string name = platform::Utf8ToAnsi(StripPathDelimiters(FDatabaseName));
  std::string path;
  // The in-memory database takes its path from the session; FDirectory is ignored for it.
  if (IsMemoryDatabaseName(FDatabaseName))
    session.DoGetPath(name, path);
  else
    path = platform::Utf8ToAnsi(FDirectory);
  FHandle = OpenDataDirectory(session, name, path, FKeepTablesOpen, false, true);
}

void TArcaDatabase::DoDisconnect() {
  if (FHandle == nullptr) return;
  // Runs while FHandle is still set, since the datasets opened their tables through it.
  CloseDataSets();
  if (FAcquiredHandle) return ReleaseDataDirectory();
  TDataDirectory* handle = FHandle;
  // Cleared before the engine call, so that the component counts as disconnected even when closing
  // raises.
  FHandle = nullptr;
  FRefCount = 0;
  if (FSession != nullptr && FSession->Active())
    FSession->Handle()->CloseDataDirectory(handle, false);
}

void TArcaDatabase::CloseDataSets() {
  while (DataSetCount() > 0) {
    // Takes the last entry in each round, because the list shrinks while the loop runs.
    platform::TDataSet* dataSet = platform::TCustomConnection::DataSets(DataSetCount() - 1);
    if (auto* bound = dynamic_cast<TArcaDBDataSet*>(dataSet)) bound->DatabaseClosing();
    // A client that still holds the database for a reason nothing releases goes explicitly.
    for (int32_t i = 0; i < ClientCount(); ++i)
      if (Clients(i) == dataSet) {
        UnRegisterClient(dataSet);
        // The client list has just changed, so the index loop must not go on.
        break;
      }
  }
}

TArcaDBDataSet* TArcaDatabase::DataSets(int32_t Index) const {
  // Null when the client at this index is a dataset of another kind.
  return dynamic_cast<TArcaDBDataSet*>(platform::TCustomConnection::DataSets(Index));
}

void TArcaDatabase::SetSessionName(const std::string& Value) {
  // An unchanged value returns before the connection check, so assigning the same name to an open
  // database is accepted.
  if (Value == FSessionName) return;
  CheckDisconnected();
  FSessionName = Value;
  BindToSession(false);
}

void TArcaDatabase::SetDatabaseName(const std::string& Value) {
  const std::string name = NormalizePathDelimiters(Value);
  if (name == FDatabaseName) return;
  CheckDisconnected();
  if (!name.empty() && ContainsPath(name) && !FTemporary)
    platform::DatabaseError(platform::Format("Database name '%s' is not valid", name.c_str()),
                            this);
  // Checked before the assignment: after a clash the old name is still in force.
  ValidateName(name);
  FDatabaseName = name;
}

void TArcaDatabase::SetDirectory(const std::string& Value) {
  const std::string directory = NormalizePathDelimiters(Value);
  if (directory == FDirectory) return;
  CheckDisconnected();
  FDirectory = StripTrailingPathDelimiters(directory);
}

void TArcaDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  if (!Value && FRefCount == 0) Close();
}

void TArcaDatabase::SetKeepTablesOpen(bool Value) {
  // Raises while connected even for an unchanged value; the flag takes effect when DoConnect
  // passes it to the engine.
  CheckDisconnected();
  FKeepTablesOpen = Value;
}

bool TArcaDatabase::InTransaction() const {
  return FHandle != nullptr && FHandle->InTransaction();
}

std::string TArcaDatabase::EngineVersion() const {
  return kEngineVersion;
}

void TArcaDatabase::ValidateName(const std::string& Name) {
  if (Name.empty() || FSession == nullptr) return;
  TArcaDatabase* other = FSession->FindDatabase(Name);
  if (other == nullptr || other == this) return;
  if (!other->Temporary() || other->FRefCount != 0)
    platform::DatabaseError(platform::Format("Database name '%s' already exists", Name.c_str()),
                            this);
  // The destructor of the other database closes it and takes it off the session's list, which
  // frees the name for this one.
  delete other;
}

void TArcaDatabase::StartTransaction(platform::TStringList* Tables) {
  CheckConnected();
  if (FHandle->InTransaction())
    platform::DatabaseError(
        platform::Format("Database '%s' already has an active transaction", FDatabaseName.c_str()),
        this);
  // Fires before the engine starts, so a handler that raises prevents the transaction. OnCommit
  // and OnRollback fire after the engine call and are skipped when it raises.
  if (OnStartTransaction) OnStartTransaction(this);
  if (Tables == nullptr || Tables->Count() == 0) {
    FHandle->StartTransaction(nullptr);
    return;
  }
  platform::TStringList names;
  for (int32_t i = 0; i < Tables->Count(); ++i) names.Add(platform::Utf8ToAnsi(Tables->Strings(i)));
  FHandle->StartTransaction(&names);
}

void TArcaDatabase::Commit(bool ForceFlush) {
  CheckConnected();
  if (!FHandle->InTransaction())
    platform::DatabaseError(
        platform::Format("Database '%s' has no active transaction", FDatabaseName.c_str()), this);
  FHandle->CommitTransaction(ForceFlush, true);
  if (OnCommit) OnCommit(this);
}

void TArcaDatabase::Rollback() {
  CheckConnected();
  if (!FHandle->InTransaction())
    platform::DatabaseError(
        platform::Format("Database '%s' has no active transaction", FDatabaseName.c_str()), this);
  FHandle->RollbackTransaction();
  if (OnRollback) OnRollback(this);
}

}  // namespace arca
