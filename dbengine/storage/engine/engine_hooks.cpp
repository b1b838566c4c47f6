// TDataEngine's hook setters and the operations behind the hooks, with their built-in behaviour.
#include "dbengine/storage/engine/engine_hooks.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/util/blowfish.h"
#include "dbengine/storage/util/compression.h"
#include "dbengine/storage/util/memory_buffers.h"
#include "platform/rtl/sysutils.h"

namespace arca {

// Clips the name to 128 characters, so the length fits the single length byte. The rest of the
// array is zeroed, leaving nothing of an earlier, longer name. A name of 130 characters is stored
// as its first 128 with no zero after it, so it must be read through FunctionNameLength, as
// FunctionName() does.
void TFunctionDefinition::SetFunctionName(std::string_view Name) {
  const size_t length = std::min<size_t>(Name.size(), kMaxFunctionNameLength);
  std::memcpy(FunctionNameChars, Name.data(), length);
  std::memset(FunctionNameChars + length, 0, kMaxFunctionNameLength - length);
  FunctionNameLength = static_cast<uint8_t>(length);
}

// --- Setters ---

#define ARCA_HOOK_SETTER(Setter, Name, Type)                  \
  void TDataEngine::Setter(void* ClientData, Type Callback) { \
    F##Name##ClientData = ClientData;                         \
    F##Name##Callback = Callback;                             \
  }

// Each line defines one setter that stores both halves of a pair, here FCryptoInitClientData and
// FCryptoInitCallback. The middle argument names the fields and can differ from the setter:
// SetCustomFunctionCallback fills FFunctionCallback. The client object is kept as a plain pointer,
// so it must outlive the installed hook.
ARCA_HOOK_SETTER(SetCryptoInitCallback, CryptoInit, pCryptoInitCallback)
ARCA_HOOK_SETTER(SetEncryptBlockCallback, EncryptBlock, pEncryptBlockCallback)
ARCA_HOOK_SETTER(SetDecryptBlockCallback, DecryptBlock, pDecryptBlockCallback)
ARCA_HOOK_SETTER(SetCryptoResetCallback, CryptoReset, pCryptoResetCallback)
ARCA_HOOK_SETTER(SetCompressCallback, Compress, pCompressCallback)
ARCA_HOOK_SETTER(SetDecompressCallback, Decompress, pDecompressCallback)
ARCA_HOOK_SETTER(SetTextIndexFilterCallback, TextIndexFilter, pTextIndexFilterCallback)
ARCA_HOOK_SETTER(SetTextIndexTokenFilterCallback, TextIndexTokenFilter,
                 pTextIndexTokenFilterCallback)
ARCA_HOOK_SETTER(SetCustomFunctionCallback, Function, pFunctionCallback)
ARCA_HOOK_SETTER(SetGetCustomFunctionsCallback, GetFunctions, pGetFunctionsCallback)
ARCA_HOOK_SETTER(SetTriggerCallback, Trigger, pTriggerCallback)
ARCA_HOOK_SETTER(SetErrorCallback, Error, pErrorCallback)
ARCA_HOOK_SETTER(SetTransactionTriggerCallback, TransactionTrigger, pTransactionTriggerCallback)
ARCA_HOOK_SETTER(SetSQLTriggerCallback, SQLTrigger, pSQLTriggerCallback)

#undef ARCA_HOOK_SETTER

// --- Encryption ---

void TDataEngine::CryptoInit(const void* Key, int32_t KeyLen, void*& OutData,
                             int32_t& OutDataBytes) {
  // The block a hook builds here is what the other cipher operations later receive as Data. Where
  // one of those has no hook, it casts the block to TBlowfishContext, so a hook with a context
  // layout of its own needs all four cipher hooks installed together.
  if (FCryptoInitCallback) {
    FCryptoInitCallback(FCryptoInitClientData, Key, KeyLen, OutData, OutDataBytes);
    return;
  }
  // The context is built in locals, so OutData and OutDataBytes keep their old values if
  // BlowfishInit throws.
  void* block = nullptr;
  int32_t blockSize = 0;
  ResizeBuffer(static_cast<int32_t>(sizeof(TBlowfishContext)), block, blockSize, false);
  try {
    BlowfishInit(*static_cast<TBlowfishContext*>(block), Key, KeyLen, nullptr);
  } catch (...) {
    // No caller has seen the block yet, so it must be released here before the exception goes on.
    FreeMemAndNil(block);
    throw;
  }
  // From here the caller owns the block.
  OutData = block;
  OutDataBytes = blockSize;
}

// Source and target are the same buffer. Each call moves the chain in Data forward, so the blocks
// of a buffer must come in order and one context cannot serve two buffers at once.
void TDataEngine::EncryptBlock(void* Data, void* BlockBuffer) {
  if (FEncryptBlockCallback)
    FEncryptBlockCallback(FEncryptBlockClientData, Data, BlockBuffer);
  else
    BlowfishEncryptCBC(*static_cast<TBlowfishContext*>(Data), BlockBuffer, BlockBuffer);
}

void TDataEngine::DecryptBlock(void* Data, void* BlockBuffer) {
  if (FDecryptBlockCallback)
    FDecryptBlockCallback(FDecryptBlockClientData, Data, BlockBuffer);
  else
    BlowfishDecryptCBC(*static_cast<TBlowfishContext*>(Data), BlockBuffer, BlockBuffer);
}

void TDataEngine::CryptoReset(void* Data) {
  if (FCryptoResetCallback)
    FCryptoResetCallback(FCryptoResetClientData, Data);
  else
    BlowfishResetChain(*static_cast<TBlowfishContext*>(Data));
}

// Works on whole blocks only: with 8-byte blocks, a BufferSize of 20 gives 2 blocks and leaves the
// last 4 bytes as they were. If a block fails, the blocks before it are already enciphered in
// place.
void TDataEngine::Encrypt(void* Data, void* Buffer, int32_t BufferSize) {
  auto* block = static_cast<uint8_t*>(Buffer);
  const int32_t blocks = BufferSize > 0 ? BufferSize / int32_t(kBlowfishBlockSize) : 0;
  try {
    for (int32_t i = 0; i < blocks; ++i, block += kBlowfishBlockSize) EncryptBlock(Data, block);
  } catch (...) {
    // The chain is restarted on failure too, otherwise the next buffer would continue from the
    // middle of this one.
    CryptoReset(Data);
    throw;
  }
  // Restarting after each buffer makes its result independent of the buffers before it, so buffers
  // can be deciphered in any order.
  CryptoReset(Data);
}

// Mirrors Encrypt, with the same block count and the same chain restart. A buffer must be
// deciphered from its first block, with the boundaries it was enciphered with.
void TDataEngine::Decrypt(void* Data, void* Buffer, int32_t BufferSize) {
  auto* block = static_cast<uint8_t*>(Buffer);
  const int32_t blocks = BufferSize > 0 ? BufferSize / int32_t(kBlowfishBlockSize) : 0;
  try {
    for (int32_t i = 0; i < blocks; ++i, block += kBlowfishBlockSize) DecryptBlock(Data, block);
  } catch (...) {
    CryptoReset(Data);
    throw;
  }
  CryptoReset(Data);
}

// --- Compression ---

std::vector<uint8_t> TDataEngine::Compress(const void* InBuffer, int32_t InBytes, uint8_t Level) {
  // First the argument check, later the success flag. A null buffer passes only with 0 bytes; a
  // null buffer with 5 bytes, or a negative size, goes straight to the error.
  bool done = InBytes >= 0 && (InBuffer != nullptr || InBytes == 0);
  std::vector<uint8_t> out;
  if (done) {
    try {
      if (FCompressCallback)
        done = FCompressCallback(FCompressClientData, InBuffer, InBytes, Level, out);
      else
        out = CompressBuf(InBuffer, size_t(InBytes), Level);
    } catch (...) {
      // Whatever the hook or the built-in compressor throws ends up as the one engine error below;
      // the original exception is not passed on.
      done = false;
    }
  }
  // Raised outside the try block, as the catch-all above would otherwise swallow the engine's own
  // exception.
  if (!done) RaiseError(ARCA_COMPRESS);
  return out;
}

std::vector<uint8_t> TDataEngine::Decompress(const void* InBuffer, int32_t InBytes) {
  bool done = InBytes >= 0 && (InBuffer != nullptr || InBytes == 0);
  std::vector<uint8_t> out;
  if (done) {
    try {
      if (FDecompressCallback)
        done = FDecompressCallback(FDecompressClientData, InBuffer, InBytes, out);
      else
        out = DecompressBuf(InBuffer, size_t(InBytes));
    } catch (...) {
      done = false;
    }
  }
  // Output that a hook wrote before returning false is dropped with the local vector, so callers
  // never get a partial result.
  if (!done) RaiseError(ARCA_UNCOMPRESS);
  return out;
}

// --- Text filters ---

std::string_view TDataEngine::TextIndexFilter(std::string_view TableName,
                                              std::string_view FieldName, std::string_view Text,
                                              std::string& Filtered) {
  // The result is a view of either Text or Filtered, so the caller must keep both alive and
  // unchanged while using it. Without a hook nothing is copied.
  if (!FTextIndexFilterCallback) return Text;
  try {
    // The hook edits a copy. If it changes the copy and then fails, Text is still intact for the
    // fallback.
    Filtered.assign(Text);
    if (FTextIndexFilterCallback(FTextIndexFilterClientData, TableName, FieldName, Filtered))
      return Filtered;
  } catch (...) {
    // A failing filter never stops indexing: the text is indexed unfiltered.
  }
  return Text;
}

// The hook's answer counts only when it returns true: one that sets Include to false but returns
// false still leaves the word in the index.
bool TDataEngine::TextIndexTokenFilter(std::string_view TableName, std::string_view FieldName,
                                       std::string_view TextIndexToken) {
  if (!FTextIndexTokenFilterCallback) return true;
  bool include = true;
  try {
    if (FTextIndexTokenFilterCallback(FTextIndexTokenFilterClientData, TableName, FieldName,
                                      TextIndexToken, include))
      return include;
  } catch (...) {
    // A failing filter never stops indexing: the word goes into the list.
  }
  return true;
}

// --- Custom functions ---

const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByPos(uint16_t FunctionIndex) const {
  // Positions start at 1 and 0 means no function. With 3 functions loaded, position 1 reads slot
  // 0, position 3 reads slot 2, and position 4 gives null.
  if (FunctionIndex == 0 || FunctionIndex > FFunctionCount) return nullptr;
  return FFunctionDefinitions[FunctionIndex - 1].get();
}

// Searches from the first slot without regard to case, so of two names that differ only in case
// the earlier one wins. The table owns the result, which is valid until the functions are loaded
// again or freed.
const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByName(
    std::string_view NameOfFunction) const {
  for (uint16_t i = 0; i < FFunctionCount; ++i) {
    const TFunctionDefinition* definition = FFunctionDefinitions[i].get();
    if (CompareTextInsensitive(definition->FunctionName(), NameOfFunction) == 0) return definition;
  }
  return nullptr;
}

void TDataEngine::CustomFunction(std::string_view FunctionName, uint16_t InParamCount,
                                 TFieldDefinition* const* InParamDefinitions,
                                 const void* InRecordBuffer, uint8_t ResultDataType,
                                 uint8_t ResultSubType, int32_t& ResultSize, void*& ResultBuffer) {
  // Cleared first, so a missing hook yields "no value". A block passed in is not freed here.
  ResultBuffer = nullptr;
  ResultSize = 0;
  if (!FFunctionCallback) return;
  FFunctionCallback(FFunctionClientData, FunctionName, InParamCount, InParamDefinitions,
                    InRecordBuffer, ResultDataType, ResultSubType, ResultSize, ResultBuffer);
  // Leaves either a block with a positive size or null with size 0. A block returned with size 0
  // is freed here, since the caller would take it for no value.
  if (ResultBuffer == nullptr || ResultSize <= 0) {
    FreeMemAndNil(ResultBuffer);
    ResultSize = 0;
  }
}

// Drops the old definitions before asking the hook, so pointers from earlier lookups become
// invalid even if loading then fails.
void TDataEngine::LoadCustomFunctions() {
  FreeCustomFunctions();
  if (!FGetFunctionsCallback) return;
  uint16_t count = 0;
  try {
    FGetFunctionsCallback(FGetFunctionsClientData, count, FFunctionDefinitions);
    // The count is checked before any slot is read: a count of 2000 makes valid false, and the
    // loop never indexes past the 1024 slots. The null check lets the lookups use each definition
    // without testing it.
    bool valid = count <= kMaxFunctionDefinitions;
    for (uint16_t i = 0; valid && i < count; ++i) valid = FFunctionDefinitions[i] != nullptr;
    if (!valid)
      throw platform::Exception(
          platform::Format("The custom function list is not valid (%u functions)", count));
  } catch (...) {
    // Also frees the definitions a hook stored before it failed, leaving an empty table.
    FreeCustomFunctions();
    throw;
  }
  // Set last, so the lookups never count a slot that has not been checked.
  FFunctionCount = count;
}

void TDataEngine::FreeCustomFunctions() {
  // Every slot, also those a hook filled beyond the count it gave.
  for (auto& definition : FFunctionDefinitions) definition.reset();
  FFunctionCount = 0;
}

}  // namespace arca
