// TArcaEngineInstance: the one object per process between the engine object and everything else.
//
// It owns the engine object (Handle), keeps the engine settings with their defaults and writes
// each change through to the engine object, refusing changes while the engine is active; it starts
// and stops the engine, keeps the registry of session components with the session numbers that
// name them. It implements the storage core's link to the components
// (dbengine/storage/engine/engine_link.h): GetDataEngine and RaiseEngineError.
//
// The first engine component (TArcaEngine, arca_engine.h) creates the process-wide instance and the
// last one frees it. Nothing is created by static constructors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/components/sql_statement_type.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/os/critical_section.h"
#include "platform/rtl/variant.h"

namespace platform {
class TStringList;
}

namespace arca {

class TArcaDatabase;
class TArcaFunctions;
class TArcaParams;
class TArcaRecord;
class TArcaSession;

// The answer of a write-error event: fail with the error, abort silently, or run the write again.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TEngineType : uint8_t { etClient, etServer };

// Raised (as platform::EDatabaseError) for a setting changed while the engine is active.
inline constexpr const char* kEngineActiveErrorText =
    "Cannot perform this operation when the engine is active";

inline constexpr const char* kEngineVersion = "4.44 Build 3";

class TArcaEngineInstance {
 public:
  using TNotifyEvent = std::function<void(TArcaEngineInstance& Sender)>;

  TArcaEngineInstance();
  ~TArcaEngineInstance();
  TArcaEngineInstance(const TArcaEngineInstance&) = delete;
  TArcaEngineInstance& operator=(const TArcaEngineInstance&) = delete;

  // The engine object, owned.
  TDataEngine* Handle() const { return FHandle; }

  // True between activation (TDataEngine::Initialize with LockFileName) and deactivation
  // (TDataEngine::Reset). Activation fires OnStartup first: an exception from it leaves the
  // engine inactive. Deactivation first stops every registered session that owns its engine
  // session, last registered first, and fires OnShutdown last. Destruction deactivates without
  // the event and frees every session still registered, last registered first.
  bool Active() const;
  void SetActive(bool Value);

  const TNotifyEvent& OnStartup() const { return FOnStartup; }
  void SetOnStartup(TNotifyEvent Value) { FOnStartup = std::move(Value); }
  const TNotifyEvent& OnShutdown() const { return FOnShutdown; }
  void SetOnShutdown(TNotifyEvent Value) { FOnShutdown = std::move(Value); }

  // --- Settings ---
  // A write of the stored value does nothing; another value while the engine is active raises
  // platform::EDatabaseError(kEngineActiveErrorText); otherwise the value is clamped or
  // normalised, stored and written to the engine object.

  // This system runs only client engines: the type is kept but starts no server.
  TEngineType EngineType() const { return FEngineType; }
  void SetEngineType(TEngineType Value);
  const std::string& EngineSignature() const { return FEngineSignature; }
  void SetEngineSignature(std::string_view Value);
  bool LargeFileSupport() const { return FLargeFileSupport; }
  void SetLargeFileSupport(bool Value);
  // Read by the datasets; may change at any time.
  bool FilterRecordCounts() const { return FFilterRecordCounts; }
  void SetFilterRecordCounts(bool Value) { FFilterRecordCounts = Value; }
  // Handed to the engine at activation.
  const std::string& LockFileName() const { return FLockFileName; }
  void SetLockFileName(std::string_view Value);

  // Buffer sizes and counts; values below the minimum become the minimum.
  int32_t MaxTableDataBufferSize() const { return FMaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(int32_t Value);  // at least 8192
  int32_t MaxTableDataBufferCount() const { return FMaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(int32_t Value);  // at least 16
  int32_t MaxTableIndexBufferSize() const { return FMaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(int32_t Value);  // at least 32768
  int32_t MaxTableIndexBufferCount() const { return FMaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(int32_t Value);  // at least 8
  int32_t MaxTableBlobBufferSize() const { return FMaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(int32_t Value);  // at least 8192
  int32_t MaxTableBlobBufferCount() const { return FMaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(int32_t Value);  // at least 32

  // File extensions; a "." is put in front of a text that does not begin with one.
  const std::string& TableDataExtension() const { return FTableDataExtension; }
  void SetTableDataExtension(std::string_view Value);
  const std::string& TableIndexExtension() const { return FTableIndexExtension; }
  void SetTableIndexExtension(std::string_view Value);
  const std::string& TableBlobExtension() const { return FTableBlobExtension; }
  void SetTableBlobExtension(std::string_view Value);
  const std::string& TableDataBackupExtension() const { return FTableDataBackupExtension; }
  void SetTableDataBackupExtension(std::string_view Value);
  const std::string& TableIndexBackupExtension() const { return FTableIndexBackupExtension; }
  void SetTableIndexBackupExtension(std::string_view Value);
  const std::string& TableBlobBackupExtension() const { return FTableBlobBackupExtension; }
  void SetTableBlobBackupExtension(std::string_view Value);
  const std::string& TableDataUpgradeExtension() const { return FTableDataUpgradeExtension; }
  void SetTableDataUpgradeExtension(std::string_view Value);
  const std::string& TableIndexUpgradeExtension() const { return FTableIndexUpgradeExtension; }
  void SetTableIndexUpgradeExtension(std::string_view Value);
  const std::string& TableBlobUpgradeExtension() const { return FTableBlobUpgradeExtension; }
  void SetTableBlobUpgradeExtension(std::string_view Value);
  const std::string& TableDataTempExtension() const { return FTableDataTempExtension; }
  void SetTableDataTempExtension(std::string_view Value);
  const std::string& TableIndexTempExtension() const { return FTableIndexTempExtension; }
  void SetTableIndexTempExtension(std::string_view Value);
  const std::string& TableBlobTempExtension() const { return FTableBlobTempExtension; }
  void SetTableBlobTempExtension(std::string_view Value);

  bool CreateTempTablesInDatabase() const { return FCreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool Value);
  // A value above 100 is ignored.
  uint8_t TableFilterIndexThreshhold() const { return FTableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(uint8_t Value);
  uint16_t TableReadLockWaitTime() const { return FTableReadLockWaitTime; }
  void SetTableReadLockWaitTime(uint16_t Value);
  uint16_t TableReadLockRetryCount() const { return FTableReadLockRetryCount; }
  void SetTableReadLockRetryCount(uint16_t Value);
  uint16_t TableWriteLockWaitTime() const { return FTableWriteLockWaitTime; }
  void SetTableWriteLockWaitTime(uint16_t Value);
  uint16_t TableWriteLockRetryCount() const { return FTableWriteLockRetryCount; }
  void SetTableWriteLockRetryCount(uint16_t Value);
  uint16_t TableTransLockWaitTime() const { return FTableTransLockWaitTime; }
  void SetTableTransLockWaitTime(uint16_t Value);
  uint16_t TableTransLockRetryCount() const { return FTableTransLockRetryCount; }
  void SetTableTransLockRetryCount(uint16_t Value);
  // 0 is ignored.
  uint16_t TableMaxReadLockCount() const { return FTableMaxReadLockCount; }
  void SetTableMaxReadLockCount(uint16_t Value);

  // Always kEngineVersion.
  std::string EngineVersion() const { return kEngineVersion; }

  // --- Sessions (under the session section) ---
  // Sessions register themselves when created and leave when freed. The first one registered
  // becomes the default session ("Default", made at module initialisation).
  void AddSession(TArcaSession* ASession);
  void RemoveSession(TArcaSession* ASession);
  TArcaSession* GetSession(int32_t Index) const;
  int32_t SessionCount() const;
  // An empty name gives the default session; otherwise the first session in registration order
  // whose SessionName equals the name ignoring case; null when none does.
  TArcaSession* FindSession(const std::string& SessionName) const;
  // FindSession, raising platform::EDatabaseError "Session name '%s' is not valid" for none.
  TArcaSession* GetSessionByName(const std::string& SessionName) const;
  // The names of every session in registration order.
  void GetSessionNames(platform::TStringList& List) const;
  // The named session, or a new one without owner of that name; activated.
  TArcaSession* OpenSession(const std::string& SessionName);

  // --- Session numbers ---
  // The lowest number not in use (0 first), now in use.
  int32_t AllocateSessionNumber();
  // Frees the number; nothing for a negative number or once the instance is being destroyed.
  void ReleaseSessionNumber(int32_t Number);

  // --- Engine hooks ---
  // The instance installs itself with the engine object for custom-function definitions, row
  // triggers, write errors, transaction triggers and SQL triggers when it is created. The
  // encryption and compression handlers below replace the engine's own work while they are
  // assigned: a setter registers the instance's callback with the engine object for a handler and
  // removes it for an empty one, effective for the next engine operation.
  using TCryptoInitEvent =
      std::function<void(TArcaEngineInstance& Sender, const void* Key, int32_t KeyLen,
                         void*& OutData, int32_t& OutDataBytes)>;
  using TCryptoBlockEvent =
      std::function<void(TArcaEngineInstance& Sender, void* Data, void* BlockBuffer)>;
  using TCryptoResetEvent = std::function<void(TArcaEngineInstance& Sender, void* Data)>;
  using TCompressEvent =
      std::function<void(TArcaEngineInstance& Sender, const void* InBuffer, int32_t InBytes,
                         uint8_t Level, std::vector<uint8_t>& OutBuffer)>;
  using TDecompressEvent = std::function<void(TArcaEngineInstance& Sender, const void* InBuffer,
                                              int32_t InBytes, std::vector<uint8_t>& OutBuffer)>;

  const TCryptoInitEvent& OnCryptoInit() const { return FOnCryptoInit; }
  void SetOnCryptoInit(TCryptoInitEvent Value);
  const TCryptoBlockEvent& OnEncryptBlock() const { return FOnEncryptBlock; }
  void SetOnEncryptBlock(TCryptoBlockEvent Value);
  const TCryptoBlockEvent& OnDecryptBlock() const { return FOnDecryptBlock; }
  void SetOnDecryptBlock(TCryptoBlockEvent Value);
  const TCryptoResetEvent& OnCryptoReset() const { return FOnCryptoReset; }
  void SetOnCryptoReset(TCryptoResetEvent Value);
  const TCompressEvent& OnCompress() const { return FOnCompress; }
  void SetOnCompress(TCompressEvent Value);
  const TDecompressEvent& OnDecompress() const { return FOnDecompress; }
  void SetOnDecompress(TDecompressEvent Value);

  // --- Events of the engine callbacks (engine_callbacks.cpp) ---
  // Texts are UTF-8. The text-index filters and OnCustomFunction are registered with the engine
  // object while assigned. The trigger, error, transaction and SQL events receive the session
  // and database components that stand for the engine's objects in callbacks (made on first
  // need and kept by them) and, for records, the cursor's record object. A handler's failure
  // other than an engine error becomes engine error 11314 (row triggers, naming the table), 11315
  // (transaction triggers) or 11316 (the SQL trigger), both naming the database.
  using TTextIndexFilterEvent =
      std::function<void(TArcaEngineInstance& Sender, const std::string& TableName,
                         const std::string& FieldName, std::string& TextToIndex)>;
  using TTextIndexTokenFilterEvent = std::function<void(
      TArcaEngineInstance& Sender, const std::string& TableName, const std::string& FieldName,
      const std::string& TextIndexToken, bool& Include)>;
  // Result starts null; an empty or null result is NULL.
  using TCustomFunctionEvent =
      std::function<void(TArcaEngineInstance& Sender, const std::string& FunctionName,
                         TArcaParams& FunctionParams, platform::TVariant& Result)>;
  using TTriggerEvent = std::function<void(
      TArcaEngineInstance& Sender, TArcaSession& TriggerSession, TArcaDatabase& TriggerDatabase,
      const std::string& TableName, TArcaRecord& CurrentRecord)>;
  using TErrorEvent =
      std::function<void(TArcaEngineInstance& Sender, TArcaSession& ErrorSession,
                         TArcaDatabase& ErrorDatabase, const std::string& TableName,
                         TArcaRecord& CurrentRecord, const std::exception& E, TDataAction& Action)>;
  // Tables: those of a restricted transaction, else null.
  using TStartTransactionEvent =
      std::function<void(TArcaEngineInstance& Sender, TArcaSession& TriggerSession,
                         TArcaDatabase& TriggerDatabase, const platform::TStringList* Tables)>;
  using TTransactionEvent = std::function<void(
      TArcaEngineInstance& Sender, TArcaSession& TriggerSession, TArcaDatabase& TriggerDatabase)>;
  using TSQLTriggerEvent =
      std::function<void(TArcaEngineInstance& Sender, TArcaSession& TriggerSession,
                         TArcaDatabase& TriggerDatabase, TSQLStatementType StatementType,
                         const std::string& SQL, double ExecutionTime, int32_t RowsAffected)>;

  const TTextIndexFilterEvent& OnTextIndexFilter() const { return FOnTextIndexFilter; }
  void SetOnTextIndexFilter(TTextIndexFilterEvent Value);
  const TTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const {
    return FOnTextIndexTokenFilter;
  }
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Value);
  const TCustomFunctionEvent& OnCustomFunction() const { return FOnCustomFunction; }
  void SetOnCustomFunction(TCustomFunctionEvent Value);

  // Stored directly: their callbacks stay registered for the life of the instance.
  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger, BeforeUpdateTrigger, AfterUpdateTrigger,
      BeforeDeleteTrigger, AfterDeleteTrigger;
  TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
  TStartTransactionEvent StartTransactionTrigger;
  TTransactionEvent CommitTrigger, RollbackTrigger;
  TSQLTriggerEvent SQLTrigger;

  // The declared custom functions, handed to the engine object when it is activated. A write
  // copies the list (refused while the engine is active).
  TArcaFunctions& Functions() const { return *FFunctions; }
  void SetFunctions(const TArcaFunctions& Value);

 private:
  void InstallEngineHooks();
  static bool GetCustomFunctionsCallback(void* ClientData, uint16_t& FunctionCount,
                                         TFunctionDefinitionTable& FunctionDefinitions);
  static bool TriggerCallback(void* ClientData, uint8_t TriggerType, TDataSession* DataSession,
                              TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                              int32_t RecordNumber, void* RecordBuffer, void* OldRecordBuffer);
  static bool ErrorCallback(void* ClientData, uint8_t ErrorType, TDataSession* DataSession,
                            TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                            int32_t RecordNumber, void* RecordBuffer, const std::exception_ptr& E,
                            uint8_t& Response);
  static bool TransactionTriggerCallback(void* ClientData, uint8_t TriggerType,
                                         TDataSession* DataSession, TDataDirectory* DataDirectory,
                                         platform::TStringList* Tables);
  static bool SQLTriggerCallback(void* ClientData, TDataSession* DataSession,
                                 TDataDirectory* DataDirectory, uint8_t StatementType,
                                 std::string_view SQL, double ExecutionTime, int32_t RowsAffected);
  static bool CryptoInitCallback(void* ClientData, const void* Key, int32_t KeyLen, void*& OutData,
                                 int32_t& OutDataBytes);
  static bool EncryptBlockCallback(void* ClientData, void* Data, void* BlockBuffer);
  static bool DecryptBlockCallback(void* ClientData, void* Data, void* BlockBuffer);
  static bool CryptoResetCallback(void* ClientData, void* Data);
  static bool CompressCallback(void* ClientData, const void* InBuffer, int32_t InBytes,
                               uint8_t Level, std::vector<uint8_t>& OutBuffer);
  static bool DecompressCallback(void* ClientData, const void* InBuffer, int32_t InBytes,
                                 std::vector<uint8_t>& OutBuffer);
  static bool TextIndexFilterCallback(void* ClientData, std::string_view TableName,
                                      std::string_view FieldName, std::string& TextToIndex);
  static bool TextIndexTokenFilterCallback(void* ClientData, std::string_view TableName,
                                           std::string_view FieldName,
                                           std::string_view TextIndexToken, bool& Include);
  static bool CustomFunctionCallback(void* ClientData, std::string_view FunctionName,
                                     uint16_t InParamCount,
                                     TFieldDefinition* const* InParamDefinitions,
                                     const void* InRecordBuffer, uint8_t ResultDataType,
                                     uint8_t ResultSubType, int32_t& ResultSize,
                                     void*& ResultBuffer);

  TCryptoInitEvent FOnCryptoInit;
  TCryptoBlockEvent FOnEncryptBlock;
  TCryptoBlockEvent FOnDecryptBlock;
  TCryptoResetEvent FOnCryptoReset;
  TCompressEvent FOnCompress;
  TDecompressEvent FOnDecompress;
  TTextIndexFilterEvent FOnTextIndexFilter;
  TTextIndexTokenFilterEvent FOnTextIndexTokenFilter;
  TCustomFunctionEvent FOnCustomFunction;
  std::unique_ptr<TArcaFunctions> FFunctions;
  // --- end of engine hooks ---

 private:
  // Stops every session, last registered first.
  void StopSessions();
  template <typename T, typename Store>
  void WriteSetting(const T& Stored, const T& Value, Store StoreValue);
  void WriteExtension(std::string& Stored, std::string_view Value,
                      void (TDataEngine::*EngineSetter)(std::string_view));

  TDataEngine* FHandle = nullptr;
  TCriticalSection* FSection = nullptr;
  bool FDestroying = false;
  TCriticalSection* FSessionSection = nullptr;
  std::vector<TArcaSession*> FSessions;
  std::vector<bool> FSessionNumbers;

  TNotifyEvent FOnStartup;
  TNotifyEvent FOnShutdown;

  TEngineType FEngineType = etClient;
  std::string FEngineSignature;
  bool FLargeFileSupport = false;
  bool FFilterRecordCounts = true;
  std::string FLockFileName;
  int32_t FMaxTableDataBufferSize = 4194304;
  int32_t FMaxTableDataBufferCount = 65536;
  int32_t FMaxTableIndexBufferSize = 16777216;
  int32_t FMaxTableIndexBufferCount = 8192;
  int32_t FMaxTableBlobBufferSize = 32768;
  int32_t FMaxTableBlobBufferCount = 8192;
  std::string FTableDataExtension = ".dat";
  std::string FTableIndexExtension = ".idx";
  std::string FTableBlobExtension = ".blb";
  std::string FTableDataBackupExtension = ".dbk";
  std::string FTableIndexBackupExtension = ".ibk";
  std::string FTableBlobBackupExtension = ".bbk";
  std::string FTableDataUpgradeExtension = ".dup";
  std::string FTableIndexUpgradeExtension = ".iup";
  std::string FTableBlobUpgradeExtension = ".bup";
  std::string FTableDataTempExtension = ".dat";
  std::string FTableIndexTempExtension = ".idx";
  std::string FTableBlobTempExtension = ".blb";
  bool FCreateTempTablesInDatabase = false;
  uint8_t FTableFilterIndexThreshhold = 1;
  uint16_t FTableReadLockWaitTime = 3;
  uint16_t FTableReadLockRetryCount = 32768;
  uint16_t FTableWriteLockWaitTime = 3;
  uint16_t FTableWriteLockRetryCount = 32768;
  uint16_t FTableTransLockWaitTime = 3;
  uint16_t FTableTransLockRetryCount = 32768;
  uint16_t FTableMaxReadLockCount = 100;
};

// The process-wide instance; null before the first engine component is made and after the last
// one is freed.
TArcaEngineInstance* GetEngineInstance();

// Made by the first engine component and freed by the last one (arca_engine.cpp).
void CreateEngineInstance();
// The instance is cleared also when freeing it raises.
void FreeEngineInstance() noexcept;

}  // namespace arca
