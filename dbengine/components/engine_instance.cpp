/*
 * Owns the engine object and surrounds it with locking, checked settings, a session registry and
 * event dispatch. Activation and settings run under FSection, while the session list and session
 * numbers have their own FSessionSection. Stopping the engine takes FSessionSection while FSection
 * is held, so code that needs both must take them in that order. Engine callbacks are static
 * functions that get the instance back from their ClientData argument and call the stored handler.
 * GetDataEngine and RaiseEngineError give other code the current engine object and the way to
 * raise its errors.
 */
#include "dbengine/components/engine_instance.h"

#include <algorithm>

#include "dbengine/components/arca_functions.h"
#include "dbengine/components/arca_session.h"
#include "dbengine/components/engine_error.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "platform/data/database_error.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace arca {
namespace {

TArcaEngineInstance* GlobalEngineInstance = nullptr;

}  // namespace

// The hooks come last because they are registered on the engine object, which must exist by then.
TArcaEngineInstance::TArcaEngineInstance()
    : FEngineSignature(kDefaultEngineSignature), FLockFileName(kDefaultLockFileName) {
  FHandle = new TDataEngine();
  FSection = AllocCriticalSection();
  InitCriticalSection(FSection);
  FSessionSection = AllocCriticalSection();
  InitCriticalSection(FSessionSection);
  FFunctions = std::make_unique<TArcaFunctions>();
  InstallEngineHooks();  // see the engine hooks below
}

// The order of teardown matters. Sessions are stopped and freed while the engine object and both
// sections still exist, since RemoveSession locks FSessionSection. The guard on FSection ends with
// its block, well before that section is freed.
TArcaEngineInstance::~TArcaEngineInstance() {
  if (FHandle->Initialized()) {
    // Deactivation without the shutdown event: a destructor must not raise.
    TCriticalSectionGuard guard(FSection);
    try {
      StopSessions();
    } catch (...) {
      // A destructor must not raise; the sessions are freed below all the same.
    }
    // Runs even when stopping the sessions raised, because the exception was swallowed above.
    FHandle->Reset();
  }
  // Each session removes itself from the list as it goes.
  while (!FSessions.empty()) delete FSessions.back();
  // Set only after the sessions are gone, so a number released while they are being freed still
  // goes through. From here on ReleaseSessionNumber returns before it locks FSessionSection, which
  // is freed below.
  FDestroying = true;
  FSessionNumbers.clear();
  delete FHandle;
  FHandle = nullptr;
  DoneCriticalSection(FSessionSection);
  FreeCriticalSection(FSessionSection);
  DoneCriticalSection(FSection);
  FreeCriticalSection(FSection);
}

// Takes FSection, so a call from another thread waits for a running SetActive instead of seeing a
// half-finished switch.
bool TArcaEngineInstance::Active() const {
  TCriticalSectionGuard guard(FSection);
  return FHandle->Initialized();
}

// FSection is held for the whole switch, so the OnStartup and OnShutdown handlers run under it.
void TArcaEngineInstance::SetActive(bool Value) {
  TCriticalSectionGuard guard(FSection);
  if (Value == FHandle->Initialized()) return;
  if (Value) {
    if (FOnStartup) FOnStartup(*this);
    FHandle->Initialize(FLockFileName);
  } else {
    // An exception here leaves the engine active: neither Reset nor OnShutdown is reached.
    StopSessions();
    FHandle->Reset();
    // The engine is already inactive at this point, so an exception from the handler does not undo
    // the deactivation.
    if (FOnShutdown) FOnShutdown(*this);
  }
}

// The equality test comes before the active test, so writing the current value again is accepted
// even while the engine runs. StoreValue is called only after both tests and still under the lock;
// it does the clamping, the store and the write to the engine object.
template <typename T, typename Store>
void TArcaEngineInstance::WriteSetting(const T& Stored, const T& Value, Store StoreValue) {
  TCriticalSectionGuard guard(FSection);
  if (Value == Stored) return;
  if (FHandle->Initialized()) throw platform::EDatabaseError(kEngineActiveErrorText);
  StoreValue();
}

// Value is compared before the dot is added. With ".dat" stored, writing ".dat" returns at once,
// but "dat" counts as a change: it raises while the engine is active and otherwise stores ".dat"
// again. An empty value becomes ".". The engine object receives the normalised text.
void TArcaEngineInstance::WriteExtension(std::string& Stored, std::string_view Value,
                                         void (TDataEngine::*EngineSetter)(std::string_view)) {
  TCriticalSectionGuard guard(FSection);
  if (Value == Stored) return;
  if (FHandle->Initialized()) throw platform::EDatabaseError(kEngineActiveErrorText);
  if (Value.empty() || Value.front() != '.') {
    Stored = ".";
    Stored += Value;
  } else {
    Stored = Value;
  }
  (FHandle->*EngineSetter)(Stored);
}

void TArcaEngineInstance::SetEngineType(TEngineType Value) {
  WriteSetting(FEngineType, Value, [&] { FEngineType = Value; });
}

// Repeats the steps of WriteSetting by hand, because that template needs both values to be of one
// type and here they are a std::string and a std::string_view.
void TArcaEngineInstance::SetEngineSignature(std::string_view Value) {
  TCriticalSectionGuard guard(FSection);
  if (Value == FEngineSignature) return;
  if (FHandle->Initialized()) throw platform::EDatabaseError(kEngineActiveErrorText);
  FEngineSignature = Value;
  FHandle->SetSignature(FEngineSignature);
}

void TArcaEngineInstance::SetLargeFileSupport(bool Value) {
  WriteSetting(FLargeFileSupport, Value, [&] {
    FLargeFileSupport = Value;
    FHandle->SetLargeFileSupport(Value);
  });
}

void TArcaEngineInstance::SetLockFileName(std::string_view Value) {
  TCriticalSectionGuard guard(FSection);
  if (Value == FLockFileName) return;
  if (FHandle->Initialized()) throw platform::EDatabaseError(kEngineActiveErrorText);
  FLockFileName = Value;
}

// The clamp comes after the comparison in WriteSetting. With a minimum of 8192 and 8192 stored,
// writing 4096 counts as a change: it raises while the engine is active and otherwise stores 8192
// again.
#define ARCA_BUFFER_SETTING(Name, Minimum, EngineSetter) \
  void TArcaEngineInstance::Set##Name(int32_t Value) {   \
    WriteSetting(F##Name, Value, [&] {                   \
      F##Name = Value < (Minimum) ? (Minimum) : Value;   \
      FHandle->EngineSetter(F##Name);                    \
    });                                                  \
  }

ARCA_BUFFER_SETTING(MaxTableDataBufferSize, 8192, SetMaxDataBufferSize)
ARCA_BUFFER_SETTING(MaxTableDataBufferCount, 16, SetMaxDataBufferCount)
ARCA_BUFFER_SETTING(MaxTableIndexBufferSize, 32768, SetMaxIndexBufferSize)
ARCA_BUFFER_SETTING(MaxTableIndexBufferCount, 8, SetMaxIndexBufferCount)
ARCA_BUFFER_SETTING(MaxTableBlobBufferSize, 8192, SetMaxBlobBufferSize)
ARCA_BUFFER_SETTING(MaxTableBlobBufferCount, 32, SetMaxBlobBufferCount)

#undef ARCA_BUFFER_SETTING

#define ARCA_EXTENSION_SETTING(Name, EngineSetter)              \
  void TArcaEngineInstance::Set##Name(std::string_view Value) { \
    WriteExtension(F##Name, Value, &TDataEngine::EngineSetter); \
  }

ARCA_EXTENSION_SETTING(TableDataExtension, SetDataExtension)
ARCA_EXTENSION_SETTING(TableIndexExtension, SetIndexExtension)
ARCA_EXTENSION_SETTING(TableBlobExtension, SetBlobExtension)
ARCA_EXTENSION_SETTING(TableDataBackupExtension, SetDataBackupExtension)
ARCA_EXTENSION_SETTING(TableIndexBackupExtension, SetIndexBackupExtension)
ARCA_EXTENSION_SETTING(TableBlobBackupExtension, SetBlobBackupExtension)
ARCA_EXTENSION_SETTING(TableDataUpgradeExtension, SetDataUpgradeExtension)
ARCA_EXTENSION_SETTING(TableIndexUpgradeExtension, SetIndexUpgradeExtension)
ARCA_EXTENSION_SETTING(TableBlobUpgradeExtension, SetBlobUpgradeExtension)
ARCA_EXTENSION_SETTING(TableDataTempExtension, SetDataTempExtension)
ARCA_EXTENSION_SETTING(TableIndexTempExtension, SetIndexTempExtension)
ARCA_EXTENSION_SETTING(TableBlobTempExtension, SetBlobTempExtension)

#undef ARCA_EXTENSION_SETTING

void TArcaEngineInstance::SetCreateTempTablesInDatabase(bool Value) {
  WriteSetting(FCreateTempTablesInDatabase, Value, [&] {
    FCreateTempTablesInDatabase = Value;
    FHandle->SetTempTablesInDataDirectory(Value);
  });
}

void TArcaEngineInstance::SetTableFilterIndexThreshhold(uint8_t Value) {
  WriteSetting(FTableFilterIndexThreshhold, Value, [&] {
    // A value of 101 or more leaves the field as it was, and the engine object is then given the
    // old value again.
    if (Value <= 100) FTableFilterIndexThreshhold = Value;
    FHandle->SetFilterIndexThreshhold(FTableFilterIndexThreshhold);
  });
}

// There is no range check here: each value from 0 to 65535 is stored and passed on as it is.
#define ARCA_LOCK_SETTING(Name, EngineSetter)           \
  void TArcaEngineInstance::Set##Name(uint16_t Value) { \
    WriteSetting(F##Name, Value, [&] {                  \
      F##Name = Value;                                  \
      FHandle->EngineSetter(Value);                     \
    });                                                 \
  }

ARCA_LOCK_SETTING(TableReadLockWaitTime, SetReadLockWaitTime)
ARCA_LOCK_SETTING(TableReadLockRetryCount, SetReadLockRetries)
ARCA_LOCK_SETTING(TableWriteLockWaitTime, SetWriteLockWaitTime)
ARCA_LOCK_SETTING(TableWriteLockRetryCount, SetWriteLockRetries)
ARCA_LOCK_SETTING(TableTransLockWaitTime, SetTransLockWaitTime)
ARCA_LOCK_SETTING(TableTransLockRetryCount, SetTransLockRetries)

#undef ARCA_LOCK_SETTING

void TArcaEngineInstance::SetTableMaxReadLockCount(uint16_t Value) {
  WriteSetting(FTableMaxReadLockCount, Value, [&] {
    // Leaves only the lambda, before the field or the engine object is touched, so a write of 0
    // ends without an error while the engine is inactive.
    if (Value == 0) return;
    FTableMaxReadLockCount = Value;
    FHandle->SetMaxReadLockCount(Value);
  });
}

// The index in FSessionNumbers is the number itself and the flag says whether it is taken. With 0,
// 1 and 3 taken the search stops at 2 and returns it; with 0 to 2 taken in a list of three, a
// fourth entry is added and 3 is returned.
int32_t TArcaEngineInstance::AllocateSessionNumber() {
  TCriticalSectionGuard guard(FSessionSection);
  size_t number = 0;
  while (number < FSessionNumbers.size() && FSessionNumbers[number]) ++number;
  if (number == FSessionNumbers.size())
    FSessionNumbers.push_back(true);
  else
    FSessionNumbers[number] = true;
  return static_cast<int32_t>(number);
}

// The entry is only cleared, never removed, so the other numbers keep their places and this one
// can be handed out again. A number beyond the end is ignored.
void TArcaEngineInstance::ReleaseSessionNumber(int32_t Number) {
  if (Number < 0 || FDestroying) return;
  TCriticalSectionGuard guard(FSessionSection);
  if (static_cast<size_t>(Number) < FSessionNumbers.size()) FSessionNumbers[Number] = false;
}

// Closing a session may change the list, so the loop runs from the back and tests the index
// against the current size at each step. Sessions with AcquiredHandle set are left as they are. An
// exception from one session ends the loop, and those registered before it are not stopped.
void TArcaEngineInstance::StopSessions() {
  TCriticalSectionGuard sessions(FSessionSection);
  for (size_t i = FSessions.size(); i-- > 0;)
    if (i < FSessions.size() && !FSessions[i]->AcquiredHandle()) FSessions[i]->SetActive(false);
}

void TArcaEngineInstance::AddSession(TArcaSession* ASession) {
  TCriticalSectionGuard guard(FSessionSection);
  // Only a session that joins an empty list gets the flag here, and RemoveSession does not pass it
  // on to another one.
  if (FSessions.empty()) ASession->FDefault = true;
  FSessions.push_back(ASession);
}

// Erasing keeps the order of the remaining sessions, which FindSession and GetSessionNames depend
// on. A session that is not in the list changes nothing.
void TArcaEngineInstance::RemoveSession(TArcaSession* ASession) {
  TCriticalSectionGuard guard(FSessionSection);
  std::erase(FSessions, ASession);
}

// An index out of range raises std::out_of_range; a negative one turns into a huge size_t and is
// refused the same way. The lock covers only the lookup, so the caller must see to it that the
// session is not freed while in use.
TArcaSession* TArcaEngineInstance::GetSession(int32_t Index) const {
  TCriticalSectionGuard guard(FSessionSection);
  return FSessions.at(static_cast<size_t>(Index));
}

int32_t TArcaEngineInstance::SessionCount() const {
  TCriticalSectionGuard guard(FSessionSection);
  return static_cast<int32_t>(FSessions.size());
}

TArcaSession* TArcaEngineInstance::FindSession(const std::string& SessionName) const {
  TCriticalSectionGuard guard(FSessionSection);
  // An empty name is never compared with the session names; the default flag alone decides,
  // whatever that session is called.
  if (SessionName.empty()) {
    auto found = std::find_if(FSessions.begin(), FSessions.end(),
                              [](const TArcaSession* session) { return session->IsDefault(); });
    return found != FSessions.end() ? *found : nullptr;
  }
  // Converted once before the loop; each session name gets the same conversion, so both sides are
  // compared in the same encoding.
  const std::string name = platform::Utf8ToAnsi(SessionName);
  for (TArcaSession* session : FSessions)
    if (CompareTextInsensitive(platform::Utf8ToAnsi(session->SessionName()), name) == 0)
      return session;
  return nullptr;
}

TArcaSession* TArcaEngineInstance::GetSessionByName(const std::string& SessionName) const {
  TArcaSession* session = FindSession(SessionName);
  // DatabaseError raises, so the return below is reached only with a session.
  if (session == nullptr)
    platform::DatabaseError(
        platform::Format("Session name '%s' is not valid", SessionName.c_str()));
  return session;
}

void TArcaEngineInstance::GetSessionNames(platform::TStringList& List) const {
  TCriticalSectionGuard guard(FSessionSection);
  List.BeginUpdate();
  List.Clear();
  for (const TArcaSession* session : FSessions) List.Add(session->SessionName());
  List.EndUpdate();
}

TArcaSession* TArcaEngineInstance::OpenSession(const std::string& SessionName) {
  TArcaSession* session = FindSession(SessionName);
  if (session == nullptr) {
    // The constructor already puts the session into the registry. If the name is then refused, the
    // session must be deleted, or it would stay registered without the requested name.
    session = new TArcaSession(nullptr);
    try {
      session->SetSessionName(SessionName);
    } catch (...) {
      delete session;
      throw;
    }
  }
  // If opening raises, a new session is not deleted: it stays registered under its name, and the
  // next call with that name finds it and tries again.
  session->Open();
  return session;
}

TArcaEngineInstance* GetEngineInstance() {
  return GlobalEngineInstance;
}

void CreateEngineInstance() {
  // The pointer is set only once the constructor has returned, so GetDataEngine gives null while
  // the first instance is being built. A call with an instance in place does nothing.
  if (GlobalEngineInstance == nullptr) GlobalEngineInstance = new TArcaEngineInstance();
}

void FreeEngineInstance() noexcept {
  TArcaEngineInstance* instance = GlobalEngineInstance;
  // The pointer is cleared after the delete, so sessions freed by the destructor can still reach
  // the engine object through GetDataEngine. Deleting null has no effect, so a call without an
  // instance is allowed.
  delete instance;
  GlobalEngineInstance = nullptr;
}

// --- Engine hooks ---

void TArcaEngineInstance::InstallEngineHooks() {
  // The callbacks are static, so this is passed as ClientData for them to find the instance again.
  // The engine object keeps that pointer, which stays valid because the destructor deletes the
  // engine object first.
  FHandle->SetGetCustomFunctionsCallback(this, &GetCustomFunctionsCallback);
  FHandle->SetTriggerCallback(this, &TriggerCallback);
  FHandle->SetErrorCallback(this, &ErrorCallback);
  FHandle->SetTransactionTriggerCallback(this, &TransactionTriggerCallback);
  FHandle->SetSQLTriggerCallback(this, &SQLTriggerCallback);
}

// Like the five callbacks after it, this returns true whether or not a handler ran. Without a
// handler the output arguments stay as the engine passed them.
bool TArcaEngineInstance::CryptoInitCallback(void* ClientData, const void* Key, int32_t KeyLen,
                                             void*& OutData, int32_t& OutDataBytes) {
  auto& instance = *static_cast<TArcaEngineInstance*>(ClientData);
  if (instance.FOnCryptoInit) instance.FOnCryptoInit(instance, Key, KeyLen, OutData, OutDataBytes);
  return true;
}

bool TArcaEngineInstance::EncryptBlockCallback(void* ClientData, void* Data, void* BlockBuffer) {
  auto& instance = *static_cast<TArcaEngineInstance*>(ClientData);
  if (instance.FOnEncryptBlock) instance.FOnEncryptBlock(instance, Data, BlockBuffer);
  return true;
}

bool TArcaEngineInstance::DecryptBlockCallback(void* ClientData, void* Data, void* BlockBuffer) {
  auto& instance = *static_cast<TArcaEngineInstance*>(ClientData);
  if (instance.FOnDecryptBlock) instance.FOnDecryptBlock(instance, Data, BlockBuffer);
  return true;
}

bool TArcaEngineInstance::CryptoResetCallback(void* ClientData, void* Data) {
  auto& instance = *static_cast<TArcaEngineInstance*>(ClientData);
  if (instance.FOnCryptoReset) instance.FOnCryptoReset(instance, Data);
  return true;
}

// The handler gets the engine's own OutBuffer by reference and writes its result straight into it.
bool TArcaEngineInstance::CompressCallback(void* ClientData, const void* InBuffer, int32_t InBytes,
                                           uint8_t Level, std::vector<uint8_t>& OutBuffer) {
  auto& instance = *static_cast<TArcaEngineInstance*>(ClientData);
  if (instance.FOnCompress) instance.FOnCompress(instance, InBuffer, InBytes, Level, OutBuffer);
  return true;
}

bool TArcaEngineInstance::DecompressCallback(void* ClientData, const void* InBuffer,
                                             int32_t InBytes, std::vector<uint8_t>& OutBuffer) {
  auto& instance = *static_cast<TArcaEngineInstance*>(ClientData);
  if (instance.FOnDecompress) instance.FOnDecompress(instance, InBuffer, InBytes, OutBuffer);
  return true;
}

// The handler is moved into its field before the callback is registered, and the test reads the
// field because Value is empty or unspecified after the move. Unlike the settings, these setters
// take no lock and are accepted while the engine is active.
#define ARCA_HOOK_EVENT(Event, Type, Setter, Callback) \
  void TArcaEngineInstance::SetOn##Event(Type Value) { \
    FOn##Event = std::move(Value);                     \
    if (FOn##Event)                                    \
      FHandle->Setter(this, &Callback);                \
    else                                               \
      FHandle->Setter(nullptr, nullptr);               \
  }

ARCA_HOOK_EVENT(CryptoInit, TCryptoInitEvent, SetCryptoInitCallback, CryptoInitCallback)
ARCA_HOOK_EVENT(EncryptBlock, TCryptoBlockEvent, SetEncryptBlockCallback, EncryptBlockCallback)
ARCA_HOOK_EVENT(DecryptBlock, TCryptoBlockEvent, SetDecryptBlockCallback, DecryptBlockCallback)
ARCA_HOOK_EVENT(CryptoReset, TCryptoResetEvent, SetCryptoResetCallback, CryptoResetCallback)
ARCA_HOOK_EVENT(Compress, TCompressEvent, SetCompressCallback, CompressCallback)
ARCA_HOOK_EVENT(Decompress, TDecompressEvent, SetDecompressCallback, DecompressCallback)
ARCA_HOOK_EVENT(TextIndexFilter, TTextIndexFilterEvent, SetTextIndexFilterCallback,
                TextIndexFilterCallback)
ARCA_HOOK_EVENT(TextIndexTokenFilter, TTextIndexTokenFilterEvent, SetTextIndexTokenFilterCallback,
                TextIndexTokenFilterCallback)
ARCA_HOOK_EVENT(CustomFunction, TCustomFunctionEvent, SetCustomFunctionCallback,
                CustomFunctionCallback)

#undef ARCA_HOOK_EVENT

void TArcaEngineInstance::SetFunctions(const TArcaFunctions& Value) {
  // The entries are assigned into the existing list object, so references obtained from
  // Functions() stay valid.
  FFunctions->Assign(Value);
}

// --- end of engine hooks ---

TDataEngine* GetDataEngine() {
  TArcaEngineInstance* instance = GetEngineInstance();
  // Callers must expect null; the EArcaEngineError constructor does, and then uses its fallback
  // text.
  return instance != nullptr ? instance->Handle() : nullptr;
}

// The exception reads the last-error state while it is being built, so call this before another
// engine operation can replace that state.
void RaiseEngineError(TEngineErrorCode ErrorCode) {
  throw EArcaEngineError(ErrorCode);
}

}  // namespace arca
