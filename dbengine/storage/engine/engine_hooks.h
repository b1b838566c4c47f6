// The engine's replaceable hooks: block encryption, buffer compression, the filtering of text for
// full-text indexes, custom functions, and the reports of record triggers, write errors,
// transactions and SQL statements.
//
// Each hook is a pair of a client object and a callback that receives the client object first;
// TDataEngine keeps the pairs and offers the operations that use them (data_engine.h: Encrypt,
// Compress, TextIndexFilter, CustomFunction, Trigger ...). A null callback uninstalls a hook.
// Without a hook the engine works itself (Blowfish keyed by the caller, zlib, text taken unchanged)
// or does nothing (functions, triggers).
//
// Callbacks return true when they did their work. For the compression and text-filter hooks false
// is a failure and takes that operation's failure path; the other hooks report failures by
// raising, and their result is not used.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TStringList;
}

namespace arca {

class TDataSession;
class TDataDirectory;
class TDataCursor;
class TLocaleStringList;
struct TFieldDefinition;

// --- Custom function definitions ---

inline constexpr int kMaxFunctionNameLength = 128;
inline constexpr int kMaxFunctionParams = 64;
inline constexpr int kMaxFunctionDefinitions = 1024;

// Data type and subtype of one parameter.
struct TFunctionParamDefinition {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
};

// A custom function as expressions see it: 260 bytes in memory.
struct TFunctionDefinition {
  // FunctionName as a short string: its length, then up to 128 characters.
  uint8_t FunctionNameLength = 0;
  char FunctionNameChars[kMaxFunctionNameLength] = {};
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  uint8_t ParamCount = 0;
  // The first ParamCount pairs are the parameters; the rest are zero.
  TFunctionParamDefinition ParamDefinitions[kMaxFunctionParams] = {};

  std::string_view FunctionName() const { return {FunctionNameChars, FunctionNameLength}; }
  // Stores at most the first 128 characters.
  void SetFunctionName(std::string_view Name);
};
static_assert(sizeof(TFunctionDefinition) == 260);

// The engine's definition slots; the GetCustomFunctions hook fills them from the first on.
using TFunctionDefinitionTable =
    std::array<std::unique_ptr<TFunctionDefinition>, kMaxFunctionDefinitions>;

// --- Answers of the error hook ---

inline constexpr uint8_t kErrorResponseFail = 0;   // raise the exception again
inline constexpr uint8_t kErrorResponseAbort = 1;  // abort the write silently
inline constexpr uint8_t kErrorResponseRetry = 2;  // run the whole write again

// --- Callback types ---

// Builds a cipher context for the KeyLen key bytes into a block that FreeMemAndNil frees.
using pCryptoInitCallback = bool (*)(void* ClientData, const void* Key, int32_t KeyLen,
                                     void*& OutData, int32_t& OutDataBytes);
// Enciphers or deciphers one 8-byte block in place, continuing the context's chain.
using pEncryptBlockCallback = bool (*)(void* ClientData, void* Data, void* BlockBuffer);
using pDecryptBlockCallback = bool (*)(void* ClientData, void* Data, void* BlockBuffer);
// Restarts the context's chain.
using pCryptoResetCallback = bool (*)(void* ClientData, void* Data);
// Fills OutBuffer with the compressed (decompressed) form of the InBytes bytes.
using pCompressCallback = bool (*)(void* ClientData, const void* InBuffer, int32_t InBytes,
                                   uint8_t Level, std::vector<uint8_t>& OutBuffer);
using pDecompressCallback = bool (*)(void* ClientData, const void* InBuffer, int32_t InBytes,
                                     std::vector<uint8_t>& OutBuffer);
// May replace the text that a full-text index of the field takes.
using pTextIndexFilterCallback = bool (*)(void* ClientData, std::string_view TableName,
                                          std::string_view FieldName, std::string& TextToIndex);
// Decides whether a word goes into a full-text index (Include starts true).
using pTextIndexTokenFilterCallback = bool (*)(void* ClientData, std::string_view TableName,
                                               std::string_view FieldName,
                                               std::string_view TextIndexToken, bool& Include);
// Computes a custom function; ResultBuffer is a block that FreeMemAndNil frees, of ResultSize
// bytes, or null for no value.
using pFunctionCallback = bool (*)(void* ClientData, std::string_view FunctionName,
                                   uint16_t InParamCount,
                                   TFieldDefinition* const* InParamDefinitions,
                                   const void* InRecordBuffer, uint8_t ResultDataType,
                                   uint8_t ResultSubType, int32_t& ResultSize, void*& ResultBuffer);
// Fills the first FunctionCount slots with new definitions.
using pGetFunctionsCallback = bool (*)(void* ClientData, uint16_t& FunctionCount,
                                       TFunctionDefinitionTable& FunctionDefinitions);
// Around a record write: 0/1 before/after insert, 2/3 update, 4/5 delete.
using pTriggerCallback = bool (*)(void* ClientData, uint8_t TriggerType, TDataSession* DataSession,
                                  TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                                  int32_t RecordNumber, void* RecordBuffer, void* OldRecordBuffer);
// A failed write (0 insert, 1 update, 3 delete); Response is one of kErrorResponse*.
using pErrorCallback = bool (*)(void* ClientData, uint8_t ErrorType, TDataSession* DataSession,
                                TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                                int32_t RecordNumber, void* RecordBuffer,
                                const std::exception_ptr& E, uint8_t& Response);
// 0 start (Tables: the tables of a restricted transaction, else null), 1 commit, 2 rollback.
using pTransactionTriggerCallback = bool (*)(void* ClientData, uint8_t TriggerType,
                                             TDataSession* DataSession,
                                             TDataDirectory* DataDirectory,
                                             platform::TStringList* Tables);
// After each executed SQL statement.
using pSQLTriggerCallback = bool (*)(void* ClientData, TDataSession* DataSession,
                                     TDataDirectory* DataDirectory, uint8_t StatementType,
                                     std::string_view SQL, double ExecutionTime,
                                     int32_t RowsAffected);

}  // namespace arca
