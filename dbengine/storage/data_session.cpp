/*
 * Keeps the engine's list of sessions and, within each session, its databases, passwords and
 * client hooks. The engine creates a session, hands out a plain pointer and keeps ownership in a
 * list guarded by a critical section. Databases are shared by use count: the first open registers
 * one, and the last close takes it out and frees it. Passwords move between an active list and a
 * parked stack without their entries being destroyed, so cipher contexts borrowed by open tables
 * stay valid. Ending a session resets its databases first, then frees them before the passwords.
 */
#include "dbengine/storage/data_session.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "dbengine/storage/data_password.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/os/os_files.h"
#include "dbengine/storage/util/memory_wipe.h"
#include "platform/rtl/text_utils.h"

namespace arca {

// --- The engine's session list ---

void TDataEngine::TDataSessionDeleter::operator()(TDataSession* Session) const {
  // The session's destructor is private, so the standard deleter could not call it; this one can
  // because the engine is a friend.
  delete Session;
}

void TDataEngine::StartDataSession(TDataSession*& Value) {
  std::unique_ptr<TDataSession, TDataSessionDeleter> session(new TDataSession(this));
  // The plain pointer is taken before the move into the list empties the owner.
  TDataSession* started = session.get();
  {
    TCriticalSectionGuard guard(FDataSessionSection);
    FDataSessionList.push_back(std::move(session));
  }
  Value = started;
}

void TDataEngine::CloseDataSession(TDataSession* Value) {
  std::unique_ptr<TDataSession, TDataSessionDeleter> session;
  {
    // The lock covers only the search and the removal. The reset runs after it is released, and a
    // session that is not listed is left alone.
    TCriticalSectionGuard guard(FDataSessionSection);
    const auto found = std::find_if(FDataSessionList.begin(), FDataSessionList.end(),
                                    [&](const auto& listed) { return listed.get() == Value; });
    if (found == FDataSessionList.end()) return;
    session = std::move(*found);
    FDataSessionList.erase(found);
  }
  // Freed also when the reset raises.
  session->ResetDataDirectories();
}

void TDataEngine::FreeDataSessions() {
  std::exception_ptr failure;
  TCriticalSectionGuard guard(FDataSessionSection);
  while (!FDataSessionList.empty()) {
    // Each session leaves the list before its reset, so the loop advances even when the reset
    // raises. The session is freed at the end of its turn, and only the first failure is kept for
    // the caller.
    const std::unique_ptr<TDataSession, TDataSessionDeleter> session =
        std::move(FDataSessionList.back());
    FDataSessionList.pop_back();
    try {
      session->ResetDataDirectories();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// --- TDataSession ---

TDataSession::TDataSession(TDataEngine* Owner)
    : FDataEngine(Owner), FPrivateDirectory(OSGetTempPath()) {}

TDataSession::~TDataSession() {
  // Frees whichever callback object is attached now; one replaced earlier belongs to whoever
  // replaced it.
  delete FCallbackSessionObject;
  FCallbackSessionObject = nullptr;
  // The databases go first: their tables use the cipher contexts of the session's passwords
  // until they are freed.
  FDataDirectories.FreeObjects();
  // Left to member destruction, both password lists would go before FDataDirectories, because they
  // are declared after it.
  FPasswordList.clear();
  FPasswordStack.clear();
}

void TDataSession::ResetDataDirectories() {
  std::exception_ptr failure;
  // Two full passes: with databases A and B the order is A, B without cursors, then A, B with
  // cursors. The handle restarts at 0 for each pass, and a failure in the first pass does not
  // prevent the second.
  for (const bool resetCursors : {false, true}) {
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FDataDirectories.NextObject(handle, object)) {
      try {
        static_cast<TDataDirectoryBase*>(object)->Reset(resetCursors);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// --- Settings ---

std::string TDataSession::PrivateDirectory() const {
  // The fallback is asked for at each call and not stored, so it follows a change of the current
  // directory.
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return AddTrailingPathDelimiter(OSGetCurrentDirectory());
}

void TDataSession::SetPrivateDirectory(std::string_view Value) {
  if (Value.empty()) {
    FPrivateDirectory.clear();
    return;
  }
  std::string folder = AddTrailingPathDelimiter(Value);
  if (folder != FPrivateDirectory) FPrivateDirectory = std::move(folder);
}

uint16_t TDataSession::ProgressPercent() const {
  // Integer division drops the remainder: the default 20 steps give 5 percent, 30 steps give 3.
  // Zero is handled first to avoid dividing by it.
  return FProgress == 0 ? 100 : static_cast<uint16_t>(100 / FProgress);
}

void TDataSession::SetInsideEngine(bool Value) {
  // There is one saved pair, not a stack. Entering twice would overwrite the saved hook, and
  // leaving twice would install the cleared pair, so repeats are ignored.
  if (Value == FInsideEngine) return;
  FInsideEngine = Value;
  if (Value)
    SavePasswordCallbackData();
  else
    RestorePasswordCallbackData();
}

// --- Passwords ---

void TDataSession::AddPassword(std::string_view Value) {
  // Refusing a text that is already active keeps the active list free of duplicates.
  if (Value.empty() || CheckForPassword(Value)) return;
  // A parked entry has no text left; its digest identifies it.
  TMD5Digest digest;
  MD5DigestOfString(Value, digest);
  const auto parked =
      std::find_if(FPasswordStack.begin(), FPasswordStack.end(),
                   [&](const auto& p) { return MD5DigestsEqual(p->Digest(), digest); });
  WipeMemory(&digest, sizeof(digest));
  if (parked != FPasswordStack.end()) {
    // Room is made before the entry changes, so the push cannot fail once the text is back and the
    // entry has been moved out of the stack.
    FPasswordList.reserve(FPasswordList.size() + 1);
    (*parked)->Unpark(Value);
    FPasswordList.push_back(std::move(*parked));
    FPasswordStack.erase(parked);
    return;
  }
  auto password = std::make_unique<TDataPassword>(this);
  // If this raises, the local owner frees the half-made entry and the active list is unchanged.
  password->Initialize(Value);
  FPasswordList.push_back(std::move(password));
}

void TDataSession::DeletePassword(std::string_view Value) {
  const auto active = std::find_if(FPasswordList.begin(), FPasswordList.end(),
                                   [&](const auto& p) { return p->ComparePassword(Value); });
  if (active == FPasswordList.end()) return;
  // Reserving first means the later push cannot fail. Otherwise the entry, already out of the
  // active list, would be freed along with a context that tables may still use.
  FPasswordStack.reserve(FPasswordStack.size() + 1);
  std::unique_ptr<TDataPassword> password = std::move(*active);
  FPasswordList.erase(active);
  password->Park();
  FPasswordStack.push_back(std::move(password));
}

void TDataSession::DeleteAllPasswords() {
  // One reservation covers every move. Passwords added as A, B, C land on the stack as C, B, A.
  FPasswordStack.reserve(FPasswordStack.size() + FPasswordList.size());
  while (!FPasswordList.empty()) {
    FPasswordList.back()->Park();
    FPasswordStack.push_back(std::move(FPasswordList.back()));
    FPasswordList.pop_back();
  }
}

bool TDataSession::CheckForPassword(std::string_view Value) const {
  return GetDataPassword(Value) != nullptr;
}

TDataPassword* TDataSession::GetDataPassword(std::string_view Value) const {
  for (const auto& password : FPasswordList)
    if (password->ComparePassword(Value)) return password.get();
  return nullptr;
}

TDataPassword* TDataSession::FindPassword(const TMD5Digest& Digest) const {
  // Each entry deciphers the digest with its own context, so the search costs one decryption per
  // entry tried. Parked entries are not searched.
  for (const auto& password : FPasswordList)
    if (password->CompareDigest(Digest)) return password.get();
  return nullptr;
}

bool TDataSession::AskForPassword() {
  return FPasswordCallback != nullptr && FPasswordCallback(FPasswordClientData);
}

// --- Databases ---

bool TDataSession::HasOpenDirectories() const {
  int32_t handle = 0;
  THandleObject* object = nullptr;
  // One step from handle 0 is enough: it succeeds as soon as any database is registered.
  return FDataDirectories.NextObject(handle, object);
}

std::string TDataSession::DataDirectoryPathFor(std::string_view DataDirectoryName,
                                               std::string_view DataDirectoryPath) {
  // A given path wins even for the in-memory name.
  if (!DataDirectoryPath.empty() || IsMemoryDatabaseName(DataDirectoryName))
    return AddTrailingPathDelimiter(DataDirectoryPath);
  return AddTrailingPathDelimiter(OSGetCurrentDirectory());
}

TDataDirectoryBase* TDataSession::FindDataDirectory(std::string_view Path,
                                                    std::string_view DataDirectoryName,
                                                    bool CompareNames) const {
  const std::string_view path = platform::Trim(Path);
  const std::string_view name = platform::Trim(DataDirectoryName);
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (FDataDirectories.NextObject(handle, object)) {
    auto* directory = static_cast<TDataDirectoryBase*>(object);
    if (platform::Trim(directory->Directory()) != path) continue;
    // Without CompareNames the first database in the folder is returned, whatever its name.
    if (CompareNames && CompareTextInsensitive(platform::Trim(directory->Name()), name) != 0)
      continue;
    return directory;
  }
  return nullptr;
}

void TDataSession::AddDataDirectory(TDataDirectoryBase* Value, bool KeepSharedTablesOpen) {
  // Holds the database until the container has accepted it; the release that follows prevents a
  // second owner from freeing it.
  std::unique_ptr<TDataDirectoryBase> directory(Value);
  FDataDirectories.AddObject(directory.get(), false);
  directory.release();
  Value->IncUseCount();
  Value->SetKeepTablesOpen(KeepSharedTablesOpen);
}

void TDataSession::CloseDataDirectory(TDataDirectoryBase* ExistingDataDirectory,
                                      bool /*NoRemoteCall*/) {
  // A handle of another session's container would name one of this session's databases.
  const int32_t handle = ExistingDataDirectory->Handle();
  // Looking the handle up and comparing pointers proves that this very object is registered here,
  // not merely one with the same number.
  if (handle == 0 || FDataDirectories.FindObject(handle) != ExistingDataDirectory) return;
  if (ExistingDataDirectory->UseCount() == 0) return;
  ExistingDataDirectory->DecUseCount();
  // The use is given back even during a reset, but the database then stays registered, so it is
  // not freed under its own running Reset.
  if (ExistingDataDirectory->UseCount() > 0 || ExistingDataDirectory->Resetting()) return;
  std::unique_ptr<TDataDirectoryBase> directory(ExistingDataDirectory);
  // Removal comes before the reset, so session lookups no longer find a database that is closing.
  // The local owner frees it on return or on an exception.
  FDataDirectories.RemoveObject(ExistingDataDirectory, false);
  directory->Reset(false);
}

// --- Hooks ---

void TDataSession::SetPasswordCallback(void* ClientData, pPasswordCallback Callback) {
  // A hook set while InsideEngine is true lasts only until it turns false, when the saved pair
  // replaces it.
  FPasswordClientData = ClientData;
  FPasswordCallback = Callback;
}

void TDataSession::SetGetPathCallback(void* ClientData, pGetPathCallback Callback) {
  FGetPathClientData = ClientData;
  FGetPathCallback = Callback;
}

void TDataSession::SetGetRightsCallback(void* ClientData, pGetRightsCallback Callback) {
  FGetRightsClientData = ClientData;
  FGetRightsCallback = Callback;
}

void TDataSession::SetCheckRightsCallback(void* ClientData, pCheckRightsCallback Callback) {
  FCheckRightsClientData = ClientData;
  FCheckRightsCallback = Callback;
}

void TDataSession::SetProcedureProgressCallback(void* ClientData,
                                                pProcedureProgressCallback Callback) {
  FProcedureProgressClientData = ClientData;
  FProcedureProgressCallback = Callback;
}

void TDataSession::DoGetPath(std::string_view DataDirectoryName, std::string& Path) {
  if (FGetPathCallback != nullptr) FGetPathCallback(FGetPathClientData, DataDirectoryName, Path);
}

void TDataSession::DoGetRights(std::string_view DataDirectoryName, int32_t& Rights) {
  // The hook answers through Rights, so the caller must set a default before the call.
  if (FGetRightsCallback != nullptr)
    FGetRightsCallback(FGetRightsClientData, DataDirectoryName, Rights);
}

void TDataSession::DoCheckRights(TDataDirectoryBase* DataDirectory, uint8_t RightToCheck) {
  // The hook's result is dropped and there is no output argument, so returning false does not stop
  // the caller.
  if (FCheckRightsCallback != nullptr)
    FCheckRightsCallback(FCheckRightsClientData, DataDirectory, RightToCheck);
}

void TDataSession::DoProcedureProgress(std::string_view Status, uint16_t PercentDone, bool& Abort) {
  // A stop request comes back through Abort, not through the hook's result.
  if (FProcedureProgressCallback != nullptr)
    FProcedureProgressCallback(FProcedureProgressClientData, Status, PercentDone, Abort);
}

void TDataSession::SavePasswordCallbackData() {
  FSavePasswordClientData = FPasswordClientData;
  FSavePasswordCallback = FPasswordCallback;
}

void TDataSession::RestorePasswordCallbackData() {
  FPasswordClientData = FSavePasswordClientData;
  FPasswordCallback = FSavePasswordCallback;
  // Clearing the saved pair drops the extra references to the client object. A second restore
  // without a save would therefore remove the hook.
  FSavePasswordClientData = nullptr;
  FSavePasswordCallback = nullptr;
}

}  // namespace arca
