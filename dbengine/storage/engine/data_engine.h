// TDataEngine: the process's one engine object.
//
// It carries the engine settings (file extensions, buffer limits, lock waits and retries, the
// engine signature), the size limits and lock-byte layout that Initialize derives from the
// large-file setting, the pseudo-random source of lock slots, and the last-error state through
// which every engine failure is raised as EArcaEngineError. Settings are plain fields: the
// data-access layer changes them only while the engine is not initialised.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/engine/data_locale.h"
#include "dbengine/storage/engine/engine_hooks.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/os/critical_section.h"
#include "dbengine/storage/util/md5_digest.h"

namespace arca {

// The built-in engine signature. Files stamped with its digest open under any engine signature.
inline constexpr std::string_view kDefaultEngineSignature = "ArcaEngine";
static_assert(kDefaultEngineSignature.size() == 10);

inline constexpr std::string_view kDefaultLockFileName = "arca.lck";

class TDataEngine {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // --- Life cycle ---
  // Derives the size limits and lock bytes from LargeFileSupport, seeds the lock-slot generator,
  // takes the lock-file name and marks the engine initialised.
  void Initialize(std::string_view LockFile);
  // Returns to the constructed state; settings keep their values.
  void Reset();
  bool Initialized() const { return FInitialized; }

  // Held by callers that switch the process-wide format settings to a table's locale.
  TCriticalSection* LocaleSection() const { return FLocaleSection; }

  // A pseudo-random number in 0 .. Range - 1 (0 when Range < 1), from the engine's generator.
  int32_t Random(int32_t Range);

  // --- Table-file versions ---
  // True for the version bytes 0 to 6 (6 is the current format).
  static bool ValidVersion(uint8_t VersionByte);
  // "1.00" ... "4.00" for 0 to 6, empty otherwise.
  static std::string VersionToStr(uint8_t VersionByte);

  // --- Settings ---
  const std::string& Signature() const { return FSignature; }
  // Stores the text and its MD5 digest.
  void SetSignature(std::string_view Value);
  const TMD5Digest& SignatureDigest() const { return FSignatureDigest; }
  // --- Table-file signatures (the header checks of the data, index and BLOB files) ---
  // A table file is accepted when its FileSignature is the digest of the engine's signature or of
  // the built-in default signature.
  bool IsAcceptedSignature(const TMD5Digest& FileSignature) const;
  // --- end of table-file signatures ---

  bool LargeFileSupport() const { return FLargeFileSupport; }
  void SetLargeFileSupport(bool Value) { FLargeFileSupport = Value; }

  const std::string& DataExtension() const { return FDataExtension; }
  void SetDataExtension(std::string_view Value) { FDataExtension = Value; }
  const std::string& IndexExtension() const { return FIndexExtension; }
  void SetIndexExtension(std::string_view Value) { FIndexExtension = Value; }
  const std::string& BlobExtension() const { return FBlobExtension; }
  void SetBlobExtension(std::string_view Value) { FBlobExtension = Value; }
  const std::string& DataBackupExtension() const { return FDataBackupExtension; }
  void SetDataBackupExtension(std::string_view Value) { FDataBackupExtension = Value; }
  const std::string& IndexBackupExtension() const { return FIndexBackupExtension; }
  void SetIndexBackupExtension(std::string_view Value) { FIndexBackupExtension = Value; }
  const std::string& BlobBackupExtension() const { return FBlobBackupExtension; }
  void SetBlobBackupExtension(std::string_view Value) { FBlobBackupExtension = Value; }
  const std::string& DataUpgradeExtension() const { return FDataUpgradeExtension; }
  void SetDataUpgradeExtension(std::string_view Value) { FDataUpgradeExtension = Value; }
  const std::string& IndexUpgradeExtension() const { return FIndexUpgradeExtension; }
  void SetIndexUpgradeExtension(std::string_view Value) { FIndexUpgradeExtension = Value; }
  const std::string& BlobUpgradeExtension() const { return FBlobUpgradeExtension; }
  void SetBlobUpgradeExtension(std::string_view Value) { FBlobUpgradeExtension = Value; }
  const std::string& DataTempExtension() const { return FDataTempExtension; }
  void SetDataTempExtension(std::string_view Value) { FDataTempExtension = Value; }
  const std::string& IndexTempExtension() const { return FIndexTempExtension; }
  void SetIndexTempExtension(std::string_view Value) { FIndexTempExtension = Value; }
  const std::string& BlobTempExtension() const { return FBlobTempExtension; }
  void SetBlobTempExtension(std::string_view Value) { FBlobTempExtension = Value; }

  // Temporary tables of a database go to its own folder instead of the session's private one.
  bool TempTablesInDataDirectory() const { return FTempTablesInDataDirectory; }
  void SetTempTablesInDataDirectory(bool Value) { FTempTablesInDataDirectory = Value; }

  // Cache limits per open data, index and BLOB file: bytes of buffer memory, number of buffers.
  int32_t MaxDataBufferSize() const { return FMaxDataBufferSize; }
  void SetMaxDataBufferSize(int32_t Value) { FMaxDataBufferSize = Value; }
  int32_t MaxDataBufferCount() const { return FMaxDataBufferCount; }
  void SetMaxDataBufferCount(int32_t Value) { FMaxDataBufferCount = Value; }
  int32_t MaxIndexBufferSize() const { return FMaxIndexBufferSize; }
  void SetMaxIndexBufferSize(int32_t Value) { FMaxIndexBufferSize = Value; }
  int32_t MaxIndexBufferCount() const { return FMaxIndexBufferCount; }
  void SetMaxIndexBufferCount(int32_t Value) { FMaxIndexBufferCount = Value; }
  int32_t MaxBlobBufferSize() const { return FMaxBlobBufferSize; }
  void SetMaxBlobBufferSize(int32_t Value) { FMaxBlobBufferSize = Value; }
  int32_t MaxBlobBufferCount() const { return FMaxBlobBufferCount; }
  void SetMaxBlobBufferCount(int32_t Value) { FMaxBlobBufferCount = Value; }

  // Percentage used when filters are evaluated.
  uint8_t FilterIndexThreshhold() const { return FFilterIndexThreshhold; }
  void SetFilterIndexThreshhold(uint8_t Value) { FFilterIndexThreshhold = Value; }

  // Wait between attempts (ms) and number of attempts for the lock-file locks.
  uint16_t ReadLockWaitTime() const { return FReadLockWaitTime; }
  void SetReadLockWaitTime(uint16_t Value) { FReadLockWaitTime = Value; }
  uint16_t ReadLockRetries() const { return FReadLockRetries; }
  void SetReadLockRetries(uint16_t Value) { FReadLockRetries = Value; }
  uint16_t WriteLockWaitTime() const { return FWriteLockWaitTime; }
  void SetWriteLockWaitTime(uint16_t Value) { FWriteLockWaitTime = Value; }
  uint16_t WriteLockRetries() const { return FWriteLockRetries; }
  void SetWriteLockRetries(uint16_t Value) { FWriteLockRetries = Value; }
  uint16_t TransLockWaitTime() const { return FTransLockWaitTime; }
  void SetTransLockWaitTime(uint16_t Value) { FTransLockWaitTime = Value; }
  uint16_t TransLockRetries() const { return FTransLockRetries; }
  void SetTransLockRetries(uint16_t Value) { FTransLockRetries = Value; }

  // Filter scans over N records work in portions of max(1, N div MaxReadLockCount) records.
  uint16_t MaxReadLockCount() const { return FMaxReadLockCount; }
  void SetMaxReadLockCount(uint16_t Value) { FMaxReadLockCount = Value; }

  // --- Size limits and lock bytes (set by Initialize) ---
  int64_t MaximumFileSize() const { return FMaximumFileSize; }
  int32_t MaximumNumRecords() const { return FMaximumNumRecords; }
  const std::string& LockFileName() const { return FLockFileName; }
  // Offsets in a database's lock file.
  int64_t FileLockByte() const { return FFileLockByte; }
  int64_t FileLockRange() const { return FFileLockRange; }
  int64_t TransLockByte() const { return FTransLockByte; }
  int64_t TransLockRange() const { return FTransLockRange; }
  int64_t ReadLockByte() const { return FReadLockByte; }
  int64_t ReadLockRange() const { return FReadLockRange; }
  int64_t WriteLockByte() const { return FWriteLockByte; }
  int64_t WriteLockRange() const { return FWriteLockRange; }
  int64_t TransWriteLockByte() const { return FTransWriteLockByte; }
  int64_t TransWriteLockRange() const { return FTransWriteLockRange; }
  // Offsets in a table's data file.
  int64_t RecordLockByte() const { return FRecordLockByte; }
  int64_t RecordLockRange() const { return FRecordLockRange; }
  int64_t SemaphoreLockByte() const { return FSemaphoreLockByte; }
  int64_t SemaphoreLockRange() const { return FSemaphoreLockRange; }

  // --- Errors ---
  // Records the error's names as the last-error state, attaches and clears the pending
  // operating-system error number, and raises EArcaEngineError for the code. Serialised: the
  // exception is built from this call's state before another thread may raise. The exception
  // reads the process's engine object (GetDataEngine), so raise through that object.
  [[noreturn]] void RaiseError(
      TEngineErrorCode ErrorCode, std::string_view ErrorRemoteName = {},
      std::string_view ErrorUserName = {}, std::string_view ErrorDatabaseName = {},
      std::string_view ErrorTableName = {}, std::string_view ErrorFieldName = {},
      std::string_view ErrorIndexName = {}, std::string_view ErrorMessage = {},
      std::string_view ErrorProcedureName = {}, std::string_view ErrorScheduledEventName = {},
      int32_t ErrorLine = 0, int32_t ErrorColumn = 0, int32_t ErrorSessionID = 0);

  // The code's text filled from the last-error state, at most 254 characters.
  std::string GetErrorString(TEngineErrorCode ErrorCode) const;
  // The code's constant name ("ARCA_NONE" for 0), empty for a code without one.
  static std::string TranslateErrorConstant(TEngineErrorCode Value);
  // The engine code of an EArcaEngineError, ARCA_OSUNKNOWN for any other exception.
  static TEngineErrorCode ConvertExceptionToCode(const std::exception& E);
  static TEngineErrorCode ConvertExceptionToCode(const std::exception_ptr& E);

  // Maps the calling thread's last operating-system error to an engine code and remembers the
  // system's own number as the pending one, which the next RaiseError of any code takes.
  TEngineErrorCode OSError();
  // The pending operating-system error number.
  int32_t OSErrorNumber() const { return FOSErrorNumber.load(); }

  // The last raised error. The names are returned as copies: another thread may be raising.
  TEngineErrorCode LastErrorNumber() const;
  int32_t LastOSErrorNumber() const;
  int32_t LastSocketErrorNumber() const;
  std::string LastErrorRemoteName() const;
  std::string LastErrorUserName() const;
  std::string LastErrorDatabaseName() const;
  std::string LastErrorTableName() const;
  std::string LastErrorFieldName() const;
  std::string LastErrorIndexName() const;
  std::string LastErrorMessage() const;
  std::string LastErrorProcedureName() const;
  std::string LastErrorEventName() const;
  int32_t LastErrorLine() const;
  int32_t LastErrorColumn() const;
  int32_t LastErrorSessionID() const;

  // --- Hooks (engine_hooks.h): encryption, compression, text indexing, custom functions and
  // triggers. Installed before the engine is activated and read without a lock. ---
  // Each setter stores the client object and the callback; a null callback uninstalls the hook.
  void SetCryptoInitCallback(void* ClientData, pCryptoInitCallback Callback);
  void SetEncryptBlockCallback(void* ClientData, pEncryptBlockCallback Callback);
  void SetDecryptBlockCallback(void* ClientData, pDecryptBlockCallback Callback);
  void SetCryptoResetCallback(void* ClientData, pCryptoResetCallback Callback);
  void SetCompressCallback(void* ClientData, pCompressCallback Callback);
  void SetDecompressCallback(void* ClientData, pDecompressCallback Callback);
  void SetTextIndexFilterCallback(void* ClientData, pTextIndexFilterCallback Callback);
  void SetTextIndexTokenFilterCallback(void* ClientData, pTextIndexTokenFilterCallback Callback);
  void SetCustomFunctionCallback(void* ClientData, pFunctionCallback Callback);
  void SetGetCustomFunctionsCallback(void* ClientData, pGetFunctionsCallback Callback);
  void SetTriggerCallback(void* ClientData, pTriggerCallback Callback);
  void SetErrorCallback(void* ClientData, pErrorCallback Callback);
  void SetTransactionTriggerCallback(void* ClientData, pTransactionTriggerCallback Callback);
  void SetSQLTriggerCallback(void* ClientData, pSQLTriggerCallback Callback);

  // A cipher context for the KeyLen key bytes, in a block of OutDataBytes bytes that the caller
  // frees with FreeMemAndNil. Built-in: a Blowfish context (4184 bytes) with a zero vector; a key
  // length below 1 raises platform::Exception.
  void CryptoInit(const void* Key, int32_t KeyLen, void*& OutData, int32_t& OutDataBytes);
  // One 8-byte block in place, on the context's running chain (built-in: Blowfish CBC).
  void EncryptBlock(void* Data, void* BlockBuffer);
  void DecryptBlock(void* Data, void* BlockBuffer);
  // The context's chain back to its initial vector.
  void CryptoReset(void* Data);
  // One chain from the start over the BufferSize div 8 whole blocks of Buffer, in place, then
  // CryptoReset, also when a block fails; the last BufferSize mod 8 bytes stay as they are. Calls
  // on one context must not overlap.
  void Encrypt(void* Data, void* Buffer, int32_t BufferSize);
  void Decrypt(void* Data, void* Buffer, int32_t BufferSize);

  // The zlib stream of the InBytes bytes at Level (1 to 9), or the hook's output. Any failure
  // raises ARCA_COMPRESS.
  std::vector<uint8_t> Compress(const void* InBuffer, int32_t InBytes, uint8_t Level);
  // The inflated bytes, or the hook's output. Any failure raises ARCA_UNCOMPRESS.
  std::vector<uint8_t> Decompress(const void* InBuffer, int32_t InBytes);

  // The text that a full-text index of the field takes: Text itself without the hook or when the
  // hook fails, otherwise the hook's text, held in Filtered.
  std::string_view TextIndexFilter(std::string_view TableName, std::string_view FieldName,
                                   std::string_view Text, std::string& Filtered);
  // Whether the word goes into the index: true without the hook or when the hook fails.
  bool TextIndexTokenFilter(std::string_view TableName, std::string_view FieldName,
                            std::string_view TextIndexToken);
  // Splits the WordBufferSize bytes into words (text_index_words.cpp): SpaceChars end a word,
  // IncludeChars are kept (at most 60 per word), other characters are dropped without ending it;
  // with PartialWords a "*" is kept as part of a word. WordList is cleared and receives every
  // word that TextIndexTokenFilter lets through, its object being the number of occurrences (at
  // most 65535) with Occurrences, else the 0-based offset of the word's first kept character.
  // The list's own rules (order, duplicates, case) apply.
  void BuildWordList(std::string_view TableName, std::string_view FieldName, const char* WordBuffer,
                     int32_t WordBufferSize, TLocaleStringList& WordList,
                     const TCharSet& SpaceChars, const TCharSet& IncludeChars, bool Occurrences,
                     bool PartialWords);

  // Custom functions, loaded through the GetCustomFunctions hook by Initialize and freed by Reset.
  uint16_t FunctionCount() const { return FFunctionCount; }
  // FunctionIndex from 1; null for 0 or above FunctionCount.
  const TFunctionDefinition* GetFunctionDefinitionByPos(uint16_t FunctionIndex) const;
  // The first definition whose name equals NameOfFunction ignoring case; null when none does.
  const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view NameOfFunction) const;
  // Runs the function hook; without it, or when it gives no valid value, ResultBuffer is null and
  // ResultSize 0. The caller frees ResultBuffer with FreeMemAndNil.
  void CustomFunction(std::string_view FunctionName, uint16_t InParamCount,
                      TFieldDefinition* const* InParamDefinitions, const void* InRecordBuffer,
                      uint8_t ResultDataType, uint8_t ResultSubType, int32_t& ResultSize,
                      void*& ResultBuffer);

  // Reports; each does nothing without its hook. With it, the session is marked InsideEngine for
  // the call (and afterwards unmarked unless it was marked before, also when the hook raises);
  // a failure of the hook propagates.
  // Around a record write: 0/1 before/after insert (RecordNumber -1 before), 2/3 update, 4/5
  // delete.
  void Trigger(uint8_t TriggerType, TDataSession* DataSession, TDataDirectory* DataDirectory,
               TDataCursor* DataCursor, int32_t RecordNumber, void* RecordBuffer,
               void* OldRecordBuffer);
  // A failed write (0 insert, 1 update, 3 delete). Response comes back as one of
  // kErrorResponse*: kErrorResponseFail without the hook or for an answer outside that set.
  void Error(uint8_t ErrorType, TDataSession* DataSession, TDataDirectory* DataDirectory,
             TDataCursor* DataCursor, int32_t RecordNumber, void* RecordBuffer,
             const std::exception_ptr& E, uint8_t& Response);
  // 0 start (Tables: those of a restricted transaction, else null), 1 commit, 2 rollback.
  void TransactionTrigger(uint8_t TriggerType, TDataSession* DataSession,
                          TDataDirectory* DataDirectory, platform::TStringList* Tables);
  // After each executed SQL statement.
  void SQLTrigger(TDataSession* DataSession, TDataDirectory* DataDirectory, uint8_t StatementType,
                  std::string_view SQL, double ExecutionTime, int32_t RowsAffected);

 private:
  void LoadCustomFunctions();
  void FreeCustomFunctions();

  void* FCryptoInitClientData = nullptr;
  pCryptoInitCallback FCryptoInitCallback = nullptr;
  void* FEncryptBlockClientData = nullptr;
  pEncryptBlockCallback FEncryptBlockCallback = nullptr;
  void* FDecryptBlockClientData = nullptr;
  pDecryptBlockCallback FDecryptBlockCallback = nullptr;
  void* FCryptoResetClientData = nullptr;
  pCryptoResetCallback FCryptoResetCallback = nullptr;
  void* FCompressClientData = nullptr;
  pCompressCallback FCompressCallback = nullptr;
  void* FDecompressClientData = nullptr;
  pDecompressCallback FDecompressCallback = nullptr;
  void* FTextIndexFilterClientData = nullptr;
  pTextIndexFilterCallback FTextIndexFilterCallback = nullptr;
  void* FTextIndexTokenFilterClientData = nullptr;
  pTextIndexTokenFilterCallback FTextIndexTokenFilterCallback = nullptr;
  void* FFunctionClientData = nullptr;
  pFunctionCallback FFunctionCallback = nullptr;
  void* FGetFunctionsClientData = nullptr;
  pGetFunctionsCallback FGetFunctionsCallback = nullptr;
  void* FTriggerClientData = nullptr;
  pTriggerCallback FTriggerCallback = nullptr;
  void* FErrorClientData = nullptr;
  pErrorCallback FErrorCallback = nullptr;
  void* FTransactionTriggerClientData = nullptr;
  pTransactionTriggerCallback FTransactionTriggerCallback = nullptr;
  void* FSQLTriggerClientData = nullptr;
  pSQLTriggerCallback FSQLTriggerCallback = nullptr;
  uint16_t FFunctionCount = 0;
  TFunctionDefinitionTable FFunctionDefinitions;
  // --- end of hooks ---

  // --- Sessions (data_session.h), under the session lock. ---
 public:
  // A new session with its defaults, appended to the session list and returned in Value.
  void StartDataSession(TDataSession*& Value);
  // Removes the session from the list and frees it, after resetting its databases (a failure of
  // those resets is raised once the session is freed); nothing for a session not in the list.
  void CloseDataSession(TDataSession* Value);

 private:
  // Frees every session, last started first, and empties the list; the first failure is raised
  // after all are freed.
  void FreeDataSessions();

  // Frees a session (data_session.cpp, where the session is complete).
  struct TDataSessionDeleter {
    void operator()(TDataSession* Session) const;
  };
  std::vector<std::unique_ptr<TDataSession, TDataSessionDeleter>> FDataSessionList;
  TCriticalSection* FDataSessionSection = nullptr;
  // --- end of sessions ---

  // --- File registry (file_registry.h): the operating-system and the in-memory files, each list
  // under its own reader/writer section. ---
 public:
  TFileList& FileList(bool IsMemory) { return IsMemory ? FMemoryFileList : FPhysicalFileList; }

 private:
  TFileList FPhysicalFileList;
  TFileList FMemoryFileList;
  // --- end of file registry ---

  // --- Locales (data_locale.h): the locale list, built by Initialize from the engine's locale
  // tables and only read afterwards, and the switch of the process-wide format settings under
  // the locale lock. ---
 public:
  const std::vector<std::unique_ptr<TDataLocale>>& LocaleList() const { return FLocaleList; }
  // Builds the list: "ANSI Standard" (ID 0) first, then the locales of the tables sorted by name.
  void PopulateLocales();
  // True for 0 and for every locale the engine has tables for.
  static bool IsValidLocale(int32_t LocaleID);
  // Locale constants are the entries' names, compared ignoring case.
  bool IsValidLocaleConstant(std::string_view LocaleConstant) const;
  // The ID of the first entry of that name; 0 when there is none.
  int32_t ConvertLocaleConstantToID(std::string_view LocaleConstant) const;
  // The name of the first entry with that ID; empty when there is none.
  std::string ConvertIDToLocaleConstant(int32_t LocaleID) const;
  // The character map of the first entry with that ID, else that of "ANSI Standard".
  pLocaleCharMap GetLocaleCharMap(int32_t LocaleID) const;
  // Clears List and adds every entry's name in list order, the entry's ID as the item's object.
  void GetLocaleNames(platform::TStringList& List) const;
  // Enter and leave the locale lock, held from saving the process-wide formats to restoring them
  // (TLocaleSettingsScope does both).
  void LockLocaleSettings();
  void UnlockLocaleSettings();
  // The locale's formats from the engine's tables, with fixed English formats for ID 0 and the
  // fallbacks for a locale without tables.
  static void GetDefaultLocaleSettings(int32_t LocaleID, TLocaleSettings& LocaleSettings);
  // Copy the process-wide formats (platform::FormatSettings) into the record and back. Setting
  // takes the record by value: a copy that fails changes nothing, a moved record cannot fail.
  static void GetLocaleSettings(TLocaleSettings& LocaleSettings);
  static void SetLocaleSettings(TLocaleSettings NewLocaleSettings);

 private:
  void FreeLocales();
  const TDataLocale* FindLocaleByName(std::string_view LocaleConstant) const;
  TDataLocale* FindLocaleByID(int32_t LocaleID) const;

  std::vector<std::unique_ptr<TDataLocale>> FLocaleList;
  // --- end of locales ---

 private:
  bool FInitialized = false;
  TCriticalSection* FLocaleSection = nullptr;
  TCriticalSection* FErrorSection = nullptr;

  // Pending and last-error state.
  std::atomic<int32_t> FOSErrorNumber{0};
  TEngineErrorCode FLastErrorNumber = 0;
  int32_t FLastOSErrorNumber = 0;
  int32_t FLastSocketErrorNumber = 0;
  std::string FLastErrorRemoteName;
  std::string FLastErrorUserName;
  std::string FLastErrorDatabaseName;
  std::string FLastErrorTableName;
  std::string FLastErrorFieldName;
  std::string FLastErrorIndexName;
  std::string FLastErrorMessage;
  std::string FLastErrorProcedureName;
  std::string FLastErrorEventName;
  int32_t FLastErrorLine = 0;
  int32_t FLastErrorColumn = 0;
  int32_t FLastErrorSessionID = 0;

  bool FLargeFileSupport = false;
  int64_t FMaximumFileSize = 0;
  int32_t FMaximumNumRecords = 0;
  std::string FLockFileName;
  int64_t FFileLockByte = 0;
  int64_t FRecordLockByte = 0;
  int64_t FFileLockRange = 0;
  int64_t FTransLockRange = 0;
  int64_t FReadLockRange = 0;
  int64_t FWriteLockRange = 0;
  int64_t FTransWriteLockRange = 0;
  int64_t FRecordLockRange = 0;
  int64_t FTransLockByte = 0;
  int64_t FReadLockByte = 0;
  int64_t FWriteLockByte = 0;
  int64_t FTransWriteLockByte = 0;
  int64_t FSemaphoreLockByte = 0;
  int64_t FSemaphoreLockRange = 0;

  std::string FSignature;
  TMD5Digest FSignatureDigest{};
  std::string FDataExtension;
  std::string FIndexExtension;
  std::string FBlobExtension;
  std::string FDataBackupExtension;
  std::string FIndexBackupExtension;
  std::string FBlobBackupExtension;
  std::string FDataUpgradeExtension;
  std::string FIndexUpgradeExtension;
  std::string FBlobUpgradeExtension;
  std::string FDataTempExtension;
  std::string FIndexTempExtension;
  std::string FBlobTempExtension;
  bool FTempTablesInDataDirectory = false;
  int32_t FMaxDataBufferSize = 0;
  int32_t FMaxDataBufferCount = 0;
  int32_t FMaxIndexBufferSize = 0;
  int32_t FMaxIndexBufferCount = 0;
  int32_t FMaxBlobBufferSize = 0;
  int32_t FMaxBlobBufferCount = 0;
  uint8_t FFilterIndexThreshhold = 0;
  uint16_t FReadLockWaitTime = 0;
  uint16_t FReadLockRetries = 0;
  uint16_t FWriteLockWaitTime = 0;
  uint16_t FWriteLockRetries = 0;
  uint16_t FTransLockWaitTime = 0;
  uint16_t FTransLockRetries = 0;
  uint16_t FMaxReadLockCount = 0;

  std::mutex FRandomMutex;
  std::minstd_rand FRandom;
};

}  // namespace arca
