/*
 * Runs one engine session and keeps the list of databases opened under it. Starting brings up the
 * engine and the default session first, obtains the engine handle and then hands over the settings
 * stored so far; setters store their value and pass it on at once when a handle exists.
 * OpenDatabase and CloseDatabase count references and create or free temporary databases on
 * demand, and stopping closes what is left before the handle goes. The database list is shared
 * state guarded by FDatabaseSection. Password requests travel the other way, from the engine
 * through a static callback to the session's event or dialog.
 */
#include "dbengine/components/arca_session.h"

#include <algorithm>

#include "dbengine/components/arca_database.h"
#include "dbengine/components/arca_db_dataset.h"
#include "dbengine/components/arca_engine.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/os/os_files.h"
#include "platform/data/database_error.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"

namespace arca {
namespace {

constexpr const char* kActiveSessionText = "Cannot perform this operation on an active session";

// Both names are converted to ANSI for the case-insensitive comparison, so "Sales" and "SALES"
// count as one name.
bool SameName(const std::string& First, const std::string& Second) {
  return CompareTextInsensitive(platform::Utf8ToAnsi(First), platform::Utf8ToAnsi(Second)) == 0;
}

// The sessions owned by Owner other than Session.
template <typename Visit>
void ForSiblingSessions(const TArcaSession& Session, Visit visit) {
  platform::TComponent* owner = Session.Owner();
  if (owner == nullptr) return;
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TArcaSession*>(owner->Components(i));
    if (other != nullptr && other != &Session) visit(*other);
  }
}

}  // namespace

// The base is built without an owner so that the check runs before this session joins the owner's
// components. One automatically named session there is enough to refuse any further session.
TArcaSession::TArcaSession(platform::TComponent* AOwner) : platform::TComponent(nullptr) {
  if (AOwner != nullptr) {
    for (int32_t i = 0; i < AOwner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TArcaSession*>(AOwner->Components(i));
      if (other != nullptr && other->AutoSessionName())
        platform::DatabaseError("This auto-session already exists");
    }
    AOwner->InsertComponent(this);
  }
  FDatabaseSection = AllocCriticalSection();
  InitCriticalSection(FDatabaseSection);
  GetEngineInstance()->AddSession(this);
  FPrivateDir = OSGetTempPath();
}

TArcaSession::~TArcaSession() {
  SetDestroying();
  try {
    StopSession();
  } catch (...) {
    // Freeing goes on: the engine session is closed with the engine at the latest.
  }
  if (FAutoSessionName) GetEngineInstance()->ReleaseSessionNumber(FSessionNumber);
  GetEngineInstance()->RemoveSession(this);
  // Databases that StopSession only closed or skipped are still owned here and are freed now.
  // Counting down keeps the remaining indexes valid as each deleted component leaves the list, and
  // the critical section is released last because UnregisterDatabase enters it.
  for (int32_t i = ComponentCount() - 1; i >= 0; --i)
    if (auto* database = dynamic_cast<TArcaDatabase*>(Components(i))) delete database;
  DoneCriticalSection(FDatabaseSection);
  FreeCriticalSection(FDatabaseSection);
}

// Reading the handle of an inactive session starts it, with all that StartSession does, including
// the OnStartup event.
TDataSession* TArcaSession::Handle() {
  if (FHandle == nullptr) Open();
  return FHandle;
}

void TArcaSession::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value)
    StartSession();
  else
    StopSession();
}

void TArcaSession::StartSession() {
  GlobalEngine()->SetActive(true);
  if (OnStartup) OnStartup(this);
  // Checked after OnStartup, so a name assigned by the handler still counts.
  if (FSessionName.empty()) platform::DatabaseError("Session name is missing");
  // Other sessions need the default session running first; the FDefault test keeps the default
  // session from opening itself again.
  if (!FDefault && DefaultSession() != nullptr) DefaultSession()->Open();
  GetDataEngine()->StartDataSession(FHandle);
  try {
    ConfigureEngineSession();
  } catch (...) {
    // A half-configured handle would make the session look started, so it is closed again before
    // the error goes on.
    StopSession();
    throw;
  }
}

void TArcaSession::ConfigureEngineSession() {
  // The engine's name adds the session number to the component's. For an automatic session on
  // component Main with number 0, the session name is "Main_1" and the engine's name "Main_1_0".
  FHandle->SetName(platform::Utf8ToAnsi(
      platform::Format("%s_%d", FSessionName.c_str(), static_cast<int>(FSessionNumber))));
  FHandle->SetPrivateDirectory(platform::Utf8ToAnsi(FPrivateDir));
  FHandle->SetStrictChangeDetection(FStrictChangeDetection);
  FHandle->SetForceBufferFlush(FForceBufferFlush);
  FHandle->SetLockRetries(FLockRetryCount);
  FHandle->SetLockWait(FLockWaitTime);
  FHandle->SetLockProtocol(FLockProtocol);
  FHandle->SetProgress(FProgressSteps);
  // The session passes itself as client data, which PasswordCallback casts back; both must keep to
  // the same type.
  FHandle->SetPasswordCallback(this, &PasswordCallback);
  FHandle->SetInsideEngine(true);
}

void TArcaSession::StopSession() {
  if (FHandle == nullptr) return;
  {
    TCriticalSectionGuard guard(FDatabaseSection);
    for (size_t i = FDatabases.size(); i-- > 0;) {
      // Closing or freeing one database can take others off the list. With three entries, if
      // handling index 2 leaves only one, index 1 is skipped and index 0 is still handled.
      if (i >= FDatabases.size()) continue;
      TArcaDatabase* database = FDatabases[i];
      // A database that reports an acquired handle is neither closed nor freed when the session
      // stops.
      if (database->AcquiredHandle()) continue;
      if (database->Temporary())
        delete database;
      else
        database->Close();
    }
  }
  TDataSession* handle = FHandle;
  // Cleared before the engine call, so the session no longer holds the handle even if closing it
  // fails, and a nested StopSession returns at once.
  FHandle = nullptr;
  // An acquired handle is only let go: the engine session behind it stays open and OnShutdown does
  // not fire.
  if (FAcquiredHandle) {
    FAcquiredHandle = false;
    return;
  }
  GetDataEngine()->CloseDataSession(handle);
  if (OnShutdown) OnShutdown(this);
}

void TArcaSession::SetSessionName(const std::string& Value) {
  if (Value == FSessionName) return;
  // An automatic name can be changed only by GenerateAutoSessionName, which raises the updating
  // flag around its call. An empty name is accepted here and refused when the session starts.
  if (FAutoSessionName && !FUpdatingAutoSessionName)
    platform::DatabaseError("Cannot perform this operation on the active auto-session");
  if (Active()) platform::DatabaseError(kActiveSessionText);
  if (!Value.empty() && GetEngineInstance()->FindSession(Value) != nullptr)
    platform::DatabaseError(platform::Format("Session name '%s' already exists", Value.c_str()));
  FSessionName = Value;
}

void TArcaSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    if (Active()) platform::DatabaseError(kActiveSessionText);
    // The visitor throws on the first sibling it meets, active or not. Together with the
    // constructor's check this keeps an automatically named session alone under its owner.
    ForSiblingSessions(*this, [](TArcaSession&) {
      platform::DatabaseError("The active auto-session can be the only active session");
    });
    // The number is needed before the name can be built. Switching the option off gives the number
    // back but leaves the last generated name in place.
    FSessionNumber = GetEngineInstance()->AllocateSessionNumber();
    FAutoSessionName = true;
    GenerateAutoSessionName();
  } else {
    GetEngineInstance()->ReleaseSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
  }
}

void TArcaSession::SetName(const std::string& Value) {
  platform::TComponent::SetName(Value);
  // The automatic name is built from the component's name, so it has to follow a rename.
  if (FAutoSessionName) GenerateAutoSessionName();
}

void TArcaSession::GenerateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  try {
    // The visible suffix is one above the allocated number, so number 0 on component Main gives
    // "Main_1".
    SetSessionName(platform::Format("%s_%d", Name().c_str(), static_cast<int>(FSessionNumber + 1)));
  } catch (...) {
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
  platform::TComponent* owner = Owner();
  if (owner == nullptr) return;
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    platform::TComponent* component = owner->Components(i);
    if (auto* dataSet = dynamic_cast<TArcaDBDataSet*>(component)) {
      // Datasets and databases of the same owner are moved to the new name, or they would go on
      // referring to the old one; those already using it are not touched.
      if (!SameName(dataSet->SessionName(), FSessionName)) dataSet->SetSessionName(FSessionName);
    } else if (auto* database = dynamic_cast<TArcaDatabase*>(component)) {
      if (!SameName(database->SessionName(), FSessionName)) database->SetSessionName(FSessionName);
    }
  }
}

// Generates a setter that stores the value for the next start and forwards it only to a running
// session. The EngineCall text is pasted into the body, so it must refer to the parameter as
// Value.
#define ARCA_SESSION_SETTING(Name, Type, Field, EngineCall) \
  void TArcaSession::Set##Name(Type Value) {                \
    if (Value == Field) return;                             \
    Field = Value;                                          \
    if (FHandle != nullptr) FHandle->EngineCall;            \
  }

ARCA_SESSION_SETTING(ForceBufferFlush, bool, FForceBufferFlush, SetForceBufferFlush(Value))
ARCA_SESSION_SETTING(StrictChangeDetection, bool, FStrictChangeDetection,
                     SetStrictChangeDetection(Value))
ARCA_SESSION_SETTING(LockRetryCount, uint8_t, FLockRetryCount, SetLockRetries(Value))
ARCA_SESSION_SETTING(LockWaitTime, uint16_t, FLockWaitTime, SetLockWait(Value))
ARCA_SESSION_SETTING(LockProtocol, TLockProtocol, FLockProtocol, SetLockProtocol(Value))

#undef ARCA_SESSION_SETTING

void TArcaSession::SetPrivateDir(const std::string& Value) {
  if (Value == FPrivateDir) return;
  FPrivateDir = Value;
  if (FHandle != nullptr) FHandle->SetPrivateDirectory(platform::Utf8ToAnsi(Value));
}

void TArcaSession::SetProgressSteps(uint16_t Value) {
  // The range is 0 to 100; a larger value is ignored without an error and the old one stays.
  if (Value > 100 || Value == FProgressSteps) return;
  FProgressSteps = Value;
  if (FHandle != nullptr) FHandle->SetProgress(Value);
}

std::string TArcaSession::EngineVersion() const {
  return kEngineVersion;
}

// --- Databases ---

int32_t TArcaSession::DatabaseCount() const {
  TCriticalSectionGuard guard(FDatabaseSection);
  return static_cast<int32_t>(FDatabases.size());
}

TArcaDatabase* TArcaSession::Databases(int32_t Index) const {
  TCriticalSectionGuard guard(FDatabaseSection);
  // An index outside the list, negative ones included because the cast makes them huge, throws
  // std::out_of_range. The lock covers only the lookup, not later use of the returned database.
  return FDatabases.at(static_cast<size_t>(Index));
}

void TArcaSession::RegisterDatabase(TArcaDatabase* Database) {
  TCriticalSectionGuard guard(FDatabaseSection);
  // A database is listed once however often it registers, so a single UnregisterDatabase removes
  // it.
  if (std::find(FDatabases.begin(), FDatabases.end(), Database) == FDatabases.end())
    FDatabases.push_back(Database);
}

void TArcaSession::UnregisterDatabase(TArcaDatabase* Database) {
  TCriticalSectionGuard guard(FDatabaseSection);
  std::erase(FDatabases, Database);
}

TArcaDatabase* TArcaSession::FindDatabase(const std::string& DatabaseName) const {
  TCriticalSectionGuard guard(FDatabaseSection);
  for (TArcaDatabase* database : FDatabases) {
    // A lasting database without a name is not found by name; OpenDatabase reaches it through
    // FindDatabaseOrUnnamed, where an empty name picks the first unnamed entry.
    if (database->DatabaseName().empty() && !database->Temporary()) continue;
    if (SameName(database->DatabaseName(), DatabaseName)) return database;
  }
  return nullptr;
}

TArcaDatabase* TArcaSession::FindDatabaseOrUnnamed(const std::string& DatabaseName) const {
  if (!DatabaseName.empty()) return FindDatabase(DatabaseName);
  TCriticalSectionGuard guard(FDatabaseSection);
  for (TArcaDatabase* database : FDatabases)
    if (database->DatabaseName().empty()) return database;
  return nullptr;
}

TArcaDatabase* TArcaSession::OpenDatabase(const std::string& DatabaseName) {
  Open();
  TArcaDatabase* database = FindDatabaseOrUnnamed(NormalizePathDelimiters(DatabaseName));
  // Stays null when an existing database was found, so the delete in the error paths below frees
  // only one created by this call.
  TArcaDatabase* created = nullptr;
  if (database == nullptr) {
    created = database = new TArcaDatabase(this);
    try {
      database->SetTemporary(true);
      database->SetDatabaseName(DatabaseName);
      // A name that is itself a path also serves as the directory, except for the memory
      // database's name.
      if (ContainsPath(DatabaseName) && !IsMemoryDatabaseName(DatabaseName))
        database->SetDirectory(DatabaseName);
      database->SetKeepConnection(FKeepConnections);
    } catch (...) {
      delete created;
      throw;
    }
  }
  try {
    database->Open();
  } catch (...) {
    delete created;
    throw;
  }
  // Counted only after a successful open; each successful call needs one CloseDatabase. A database
  // opened twice goes from 2 to 1 on the first close and stays open, and the second close brings
  // it to 0.
  ++database->FRefCount;
  return database;
}

void TArcaSession::CloseDatabase(TArcaDatabase* Database) {
  if (Database == nullptr || Database->FRefCount <= 0) return;
  // At zero a database that keeps its connection stays open; if it is temporary, DropConnections
  // can free it later.
  if (--Database->FRefCount > 0 || Database->KeepConnection()) return;
  if (!Database->Temporary())
    Database->Close();
  else if (!Database->Destroying())
    delete Database;
}

void TArcaSession::DropConnections() {
  TCriticalSectionGuard guard(FDatabaseSection);
  for (size_t i = FDatabases.size(); i-- > 0;)
    if (i < FDatabases.size() && FDatabases[i]->Temporary() && FDatabases[i]->FRefCount == 0)
      delete FDatabases[i];
}

void TArcaSession::GetDatabaseNames(platform::TStringList& List) const {
  std::vector<std::string> names;
  {
    TCriticalSectionGuard guard(FDatabaseSection);
    for (const TArcaDatabase* database : FDatabases)
      if (!database->Temporary() && !database->DatabaseName().empty())
        names.push_back(database->DatabaseName());
  }
  // The names were copied under the lock and are sorted outside it. The order uses the same
  // comparison as SameName, which puts names differing only in case side by side; std::unique
  // needs that to drop the duplicates.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return CompareTextInsensitive(platform::Utf8ToAnsi(a), platform::Utf8ToAnsi(b)) < 0;
  });
  names.erase(std::unique(names.begin(), names.end(), SameName), names.end());
  List.BeginUpdate();
  List.Clear();
  for (const std::string& name : names) List.Add(name);
  List.EndUpdate();
}

void TArcaSession::GetTableNames(const std::string& DatabaseName, platform::TStringList& List) {
  List.BeginUpdate();
  List.Clear();
  TArcaDatabase* database = OpenDatabase(DatabaseName);
  try {
    // The engine lists ANSI names, so they are collected separately and converted to UTF-8 on the
    // way into List.
    platform::TStringList names;
    database->Handle()->ListTableNames(names);
    for (int32_t i = 0; i < names.Count(); ++i) List.Add(platform::AnsiToUtf8(names.Strings(i)));
  } catch (...) {
    // Both ways out give back the reference taken by OpenDatabase, so a temporary database opened
    // just for this listing does not stay counted.
    CloseDatabase(database);
    List.EndUpdate();
    throw;
  }
  CloseDatabase(database);
  List.EndUpdate();
}

// --- Passwords ---

void TArcaSession::CheckActiveForPasswords() const {
  // Passwords go straight to the engine session and are not handed over again at start as the
  // settings are, so a running session is required.
  if (!Active()) platform::DatabaseError("Cannot perform this operation on an inactive session");
}

void TArcaSession::AddPassword(const std::string& Password) {
  CheckActiveForPasswords();
  FHandle->AddPassword(platform::Utf8ToAnsi(Password));
}

void TArcaSession::RemovePassword(const std::string& Password) {
  CheckActiveForPasswords();
  FHandle->DeletePassword(platform::Utf8ToAnsi(Password));
}

void TArcaSession::RemoveAllPasswords() {
  CheckActiveForPasswords();
  FHandle->DeleteAllPasswords();
}

bool TArcaSession::GetPassword() {
  if (OnPassword) {
    // Refusal is the default: a handler that leaves proceed alone, or having neither a handler nor
    // a dialog hook, yields false. An assigned OnPassword takes precedence over the dialog.
    bool proceed = false;
    OnPassword(this, proceed);
    return proceed;
  }
  const platform::TPasswordDialogHook& dialog = platform::PasswordDialogHook();
  return dialog ? dialog(*this) : false;
}

bool TArcaSession::PasswordCallback(void* ClientData) {
  return static_cast<TArcaSession*>(ClientData)->GetPassword();
}

}  // namespace arca
