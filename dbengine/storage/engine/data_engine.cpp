/*
 * Runs the engine object's life cycle and keeps its settings, lock layout and last-error record.
 * The constructor sets the defaults, Initialize derives the size limits and lock offsets from the
 * large-file setting and loads locales and custom functions, and Reset frees what was loaded or
 * opened but leaves the settings alone. A change of the large-file setting therefore takes effect
 * only at the next Initialize. An operating-system failure passes through OSError, which stores
 * the system's number as pending, to RaiseError, which moves it into the last-error fields and
 * throws. Those fields are written and read under one critical section, since any thread may
 * raise.
 */
#include "dbengine/storage/engine/data_engine.h"

#include <chrono>
#include <exception>

#include "dbengine/storage/errors/engine_error_texts.h"
#include "dbengine/storage/os/os_files.h"

namespace arca {

// Size limits and lock offsets stay 0 until Initialize. The three critical sections made here live
// as long as the object, across any number of Reset and Initialize calls.
TDataEngine::TDataEngine() {
  FLocaleSection = AllocCriticalSection();
  InitCriticalSection(FLocaleSection);
  FErrorSection = AllocCriticalSection();
  InitCriticalSection(FErrorSection);
  // Sessions (data_session.cpp).
  FDataSessionSection = AllocCriticalSection();
  InitCriticalSection(FDataSessionSection);

  // Goes through the setter so that the digest is computed along with the text.
  SetSignature(kDefaultEngineSignature);
  FDataExtension = ".dat";
  FIndexExtension = ".idx";
  FBlobExtension = ".blb";
  FDataBackupExtension = ".dbk";
  FIndexBackupExtension = ".ibk";
  FBlobBackupExtension = ".bbk";
  FDataUpgradeExtension = ".dup";
  FIndexUpgradeExtension = ".iup";
  FBlobUpgradeExtension = ".bup";
  // Temporary tables start out with the ordinary extensions, but these are separate settings and
  // can be changed on their own.
  FDataTempExtension = ".dat";
  FIndexTempExtension = ".idx";
  FBlobTempExtension = ".blb";
  // Sizes are in bytes: 4 MiB for data, 16 MiB for indexes and 32 KiB for BLOBs.
  FMaxDataBufferSize = 4194304;
  FMaxDataBufferCount = 65536;
  FMaxIndexBufferSize = 16777216;
  FMaxIndexBufferCount = 8192;
  FMaxBlobBufferSize = 32768;
  FMaxBlobBufferCount = 8192;
  FFilterIndexThreshhold = 1;
  FLockFileName = kDefaultLockFileName;
  // With 3 ms between attempts and 32768 attempts, a lock request waits about 98 seconds in all
  // before it gives up, not counting the time of the attempts.
  FReadLockWaitTime = 3;
  FWriteLockWaitTime = 3;
  FTransLockWaitTime = 3;
  FReadLockRetries = 32768;
  FWriteLockRetries = 32768;
  FTransLockRetries = 32768;
  FMaxReadLockCount = 100;
}

TDataEngine::~TDataEngine() {
  try {
    Reset();
  } catch (...) {
    // A destructor cannot report; Reset has freed everything before raising.
  }
  // Sessions (data_session.cpp).
  DoneCriticalSection(FDataSessionSection);
  // The sections go only after Reset, which still needs the session section to free the sessions,
  // and in the reverse order of their creation.
  FreeCriticalSection(FDataSessionSection);
  DoneCriticalSection(FErrorSection);
  FreeCriticalSection(FErrorSection);
  DoneCriticalSection(FLocaleSection);
  FreeCriticalSection(FLocaleSection);
}

void TDataEngine::Initialize(std::string_view LockFile) {
  // Locales (data_locale.cpp): the list first.
  PopulateLocales();
  {
    std::lock_guard<std::mutex> guard(FRandomMutex);
    // Seeded from the clock so that separate runs draw different sequences; the cast keeps only
    // what fits the generator's seed type.
    FRandom.seed(static_cast<std::minstd_rand::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
  }
  FLockFileName = LockFile;

  if (FLargeFileSupport) {
    FMaximumFileSize = 128000000000LL;
    FMaximumNumRecords = 1000000000;
    FFileLockByte = INT64_MAX;
  } else {
    // The lock base 0xFFFFFFFF (4294967295) lies above the largest file of 4000000000 bytes, so
    // that locked offsets never fall on stored data.
    FMaximumFileSize = 4000000000LL;
    FMaximumNumRecords = 200000000;
    FFileLockByte = 0xFFFFFFFFLL;
  }
  // The same number serves two files: the file lock is in the database's lock file, the record
  // locks are in each table's data file.
  FRecordLockByte = FFileLockByte;

  // Every region lies below its base, so no offset or region end exceeds the 64-bit range.
  FFileLockRange = 0xFFFF;
  FTransLockRange = 4096;
  FReadLockRange = 0xFFFF;
  FWriteLockRange = 0xFFFF;
  // 4096 times 65535 is 268431360 bytes.
  FTransWriteLockRange = 4096 * FWriteLockRange;
  FRecordLockRange = FMaximumNumRecords;
  FSemaphoreLockRange = 1024;
  // Without large files this gives 4294967295 - 65535 = 4294901760 for the transaction lock and,
  // 4096 lower, 4294897664 for the read lock. The read, write and transaction write regions share
  // that last base on purpose of the layout: their offsets overlap, so changing one base alone
  // alters which locks meet.
  FTransLockByte = FFileLockByte - FFileLockRange;
  FReadLockByte = FTransLockByte - FTransLockRange;
  FWriteLockByte = FReadLockByte;
  FTransWriteLockByte = FReadLockByte;
  // Sits directly below the record locks: 4294967295 - 200000000 = 4094967295, still above the
  // largest file even after the 1024 semaphore bytes below it.
  FSemaphoreLockByte = FRecordLockByte - FRecordLockRange;

  // Custom functions (engine_hooks.cpp).
  LoadCustomFunctions();
  // Set last, so that a first Initialize that raises on the way leaves the engine marked as not
  // initialised.
  FInitialized = true;
}

void TDataEngine::Reset() {
  // Every step runs even when freeing the sessions fails; that failure is raised at the end.
  std::exception_ptr sessionFailure;
  // Sessions (data_session.cpp): freed first, last started first.
  try {
    FreeDataSessions();
  } catch (...) {
    // Kept rather than raised at once, because the functions, files and locales below must be
    // freed in any case.
    sessionFailure = std::current_exception();
  }
  // Custom functions (engine_hooks.cpp).
  FreeCustomFunctions();
  // File registry (file_registry.cpp): every file object freed, in-memory contents with them.
  FPhysicalFileList.FreeAll();
  FMemoryFileList.FreeAll();
  // Locales (data_locale.cpp).
  FreeLocales();
  // Cleared before the saved failure is raised, so the engine counts as not initialised on that
  // path too.
  FInitialized = false;
  if (sessionFailure) std::rethrow_exception(sessionFailure);
}

int32_t TDataEngine::Random(int32_t Range) {
  if (Range < 1) return 0;
  // Each draw changes the generator's state, so concurrent callers have to take turns.
  std::lock_guard<std::mutex> guard(FRandomMutex);
  // The bounds are inclusive: a Range of 4 yields 0, 1, 2 or 3.
  return std::uniform_int_distribution<int32_t>(0, Range - 1)(FRandom);
}

bool TDataEngine::ValidVersion(uint8_t VersionByte) {
  // 6 is the last index of the version table in VersionToStr; a new version has to be added in
  // both places.
  return VersionByte <= 6;
}

std::string TDataEngine::VersionToStr(uint8_t VersionByte) {
  static constexpr const char* kVersions[] = {"1.00", "1.02", "1.04", "1.08",
                                              "2.00", "3.00", "4.00"};
  return VersionByte < std::size(kVersions) ? kVersions[VersionByte] : "";
}

void TDataEngine::SetSignature(std::string_view Value) {
  // Text and digest change together. Files stamped with the digest of an earlier custom signature
  // are no longer accepted afterwards.
  FSignature = Value;
  MD5DigestOfString(FSignature, FSignatureDigest);
}

// --- Table-file signatures ---
bool TDataEngine::IsAcceptedSignature(const TMD5Digest& FileSignature) const {
  // The usual case ends here; the built-in digest is computed only when the engine's own does not
  // match.
  if (MD5DigestsEqual(FileSignature, FSignatureDigest)) return true;
  TMD5Digest builtIn;
  MD5DigestOfString(kDefaultEngineSignature, builtIn);
  return MD5DigestsEqual(FileSignature, builtIn);
}
// --- end of table-file signatures ---

void TDataEngine::RaiseError(TEngineErrorCode ErrorCode, std::string_view ErrorRemoteName,
                             std::string_view ErrorUserName, std::string_view ErrorDatabaseName,
                             std::string_view ErrorTableName, std::string_view ErrorFieldName,
                             std::string_view ErrorIndexName, std::string_view ErrorMessage,
                             std::string_view ErrorProcedureName,
                             std::string_view ErrorScheduledEventName, int32_t ErrorLine,
                             int32_t ErrorColumn, int32_t ErrorSessionID) {
  // The names may point into the current last-error state: copy them before replacing it.
  std::string remoteName(ErrorRemoteName), userName(ErrorUserName), databaseName(ErrorDatabaseName),
      tableName(ErrorTableName), fieldName(ErrorFieldName), indexName(ErrorIndexName),
      message(ErrorMessage), procedureName(ErrorProcedureName), eventName(ErrorScheduledEventName);

  // Held until the exception, built under the section, has left this function.
  TCriticalSectionGuard guard(FErrorSection);
  // Every field is overwritten, so a name the caller leaves out becomes empty instead of lingering
  // from an earlier error.
  FLastErrorNumber = ErrorCode;
  // Takes the pending number and zeroes it in one atomic step, so that a later, unrelated error
  // does not report it again.
  FLastOSErrorNumber = FOSErrorNumber.exchange(0);
  FLastSocketErrorNumber = 0;
  FLastErrorRemoteName = std::move(remoteName);
  FLastErrorUserName = std::move(userName);
  FLastErrorDatabaseName = std::move(databaseName);
  FLastErrorTableName = std::move(tableName);
  FLastErrorFieldName = std::move(fieldName);
  FLastErrorIndexName = std::move(indexName);
  FLastErrorMessage = std::move(message);
  FLastErrorProcedureName = std::move(procedureName);
  FLastErrorEventName = std::move(eventName);
  FLastErrorLine = ErrorLine;
  FLastErrorColumn = ErrorColumn;
  FLastErrorSessionID = ErrorSessionID;
  // Building the exception reads the state just stored through members that enter FErrorSection
  // again, so the section must admit the same thread twice.
  RaiseEngineError(ErrorCode);
}

TEngineErrorCode TDataEngine::OSError() {
  // To be called right after the failed system call, before another call can replace the thread's
  // error number.
  const int32_t number = OSGetLastError();
  FOSErrorNumber.store(number);
  return OSErrorToEngineCode(number);
}

std::string TDataEngine::GetErrorString(TEngineErrorCode ErrorCode) const {
  // Held while the text is formatted, so all names come from one error. The code is the caller's
  // choice and need not be the one last raised.
  TCriticalSectionGuard guard(FErrorSection);
  TErrorTextContext context;
  context.RemoteName = FLastErrorRemoteName;
  context.UserName = FLastErrorUserName;
  context.DatabaseName = FLastErrorDatabaseName;
  context.TableName = FLastErrorTableName;
  context.FieldName = FLastErrorFieldName;
  context.IndexName = FLastErrorIndexName;
  context.Message = FLastErrorMessage;
  context.ProcedureName = FLastErrorProcedureName;
  context.EventName = FLastErrorEventName;
  context.Line = FLastErrorLine;
  context.Column = FLastErrorColumn;
  context.OSErrorNumber = FLastOSErrorNumber;
  context.SessionID = FLastErrorSessionID;
  return FormatEngineErrorText(ErrorCode, context);
}

std::string TDataEngine::TranslateErrorConstant(TEngineErrorCode Value) {
  return std::string(EngineErrorConstantName(Value));
}

TEngineErrorCode TDataEngine::ConvertExceptionToCode(const std::exception& E) {
  // The cast finds derived engine errors too; a null result means an exception from elsewhere.
  if (const auto* engineError = dynamic_cast<const EEngineError*>(&E))
    return engineError->ErrorCode();
  return ARCA_OSUNKNOWN;
}

TEngineErrorCode TDataEngine::ConvertExceptionToCode(const std::exception_ptr& E) {
  // Rethrowing a null pointer is undefined, so it is answered before the try.
  if (!E) return ARCA_OSUNKNOWN;
  try {
    std::rethrow_exception(E);
  } catch (const EEngineError& engineError) {
    return engineError.ErrorCode();
  } catch (...) {
    return ARCA_OSUNKNOWN;
  }
}

// Pastes an F before the name, so LastErrorLine returns FLastErrorLine. The return value is copied
// before the guard leaves the section, which keeps a string whole while another thread raises.
#define ARCA_LAST_ERROR_GETTER(Type, Name)      \
  Type TDataEngine::Name() const {              \
    TCriticalSectionGuard guard(FErrorSection); \
    return F##Name;                             \
  }

ARCA_LAST_ERROR_GETTER(TEngineErrorCode, LastErrorNumber)
ARCA_LAST_ERROR_GETTER(int32_t, LastOSErrorNumber)
ARCA_LAST_ERROR_GETTER(int32_t, LastSocketErrorNumber)
ARCA_LAST_ERROR_GETTER(std::string, LastErrorRemoteName)
ARCA_LAST_ERROR_GETTER(std::string, LastErrorUserName)
ARCA_LAST_ERROR_GETTER(std::string, LastErrorDatabaseName)
ARCA_LAST_ERROR_GETTER(std::string, LastErrorTableName)
ARCA_LAST_ERROR_GETTER(std::string, LastErrorFieldName)
ARCA_LAST_ERROR_GETTER(std::string, LastErrorIndexName)
ARCA_LAST_ERROR_GETTER(std::string, LastErrorMessage)
ARCA_LAST_ERROR_GETTER(std::string, LastErrorProcedureName)
ARCA_LAST_ERROR_GETTER(std::string, LastErrorEventName)
ARCA_LAST_ERROR_GETTER(int32_t, LastErrorLine)
ARCA_LAST_ERROR_GETTER(int32_t, LastErrorColumn)
ARCA_LAST_ERROR_GETTER(int32_t, LastErrorSessionID)

#undef ARCA_LAST_ERROR_GETTER

}  // namespace arca
