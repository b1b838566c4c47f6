/*
 * Keeps the storage and links of expression nodes in order: the value buffer, the argument list,
 * copying, comparing and freeing. The value setters first settle the capacity through SetDataSize
 * and ResizeValueBuffer and then write the bytes, while CopyValue sizes the buffer by the source's
 * capacity. The parameter methods share one test, PassedByReference, so that the type, subtype,
 * size and written bytes they give agree with each other.
 */
#include "dbengine/expr/exp_token.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

TExpToken::TExpToken() {
  ResizeValueBuffer(kMinValueBufferSize);
}

// The buffer is resized before the size is recorded, so a failed allocation leaves both as they
// were. A fresh node has size 0 with a buffer, and setting 0 on it returns early and keeps that
// buffer.
void TExpToken::SetDataSize(int32_t size) {
  if (size == FDataSize) return;
  ResizeValueBuffer(size);
  FDataSize = size;
}

void TExpToken::ResizeValueBuffer(int32_t size) {
  if (size <= 0) {
    FValue.reset();
    FValueBufferSize = 0;
    return;
  }
  const int32_t capacity = std::max(size, kMinValueBufferSize);
  // At capacity 5000, size 3000 changes nothing, while size 100 goes on to shrink the buffer to
  // 1024 bytes and keeps the first 1024.
  if (capacity == FValueBufferSize || (size > kMinValueBufferSize && capacity < FValueBufferSize))
    return;
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(capacity)]());
  if (FValue) {
    std::memcpy(buffer.get(), FValue.get(),
                static_cast<size_t>(std::min(capacity, FValueBufferSize)));
  }
  FValue = std::move(buffer);
  FValueBufferSize = capacity;
}

TExpToken* TExpToken::GetArgumentExpToken(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= ArgumentExpTokens.size()) return nullptr;
  return ArgumentExpTokens[static_cast<size_t>(index)];
}

// A negative index is ignored and value stays with the caller. Index 2 on an empty list makes
// three entries, the first two null.
void TExpToken::SetArgumentExpToken(int32_t index, TExpToken* value) {
  if (index < 0) return;
  const auto slot = static_cast<size_t>(index);
  if (slot >= ArgumentExpTokens.size()) ArgumentExpTokens.resize(slot + 1, nullptr);
  ArgumentExpTokens[slot] = value;
}

// Afterwards both nodes point to the same operands and arguments, so one must drop these links
// before either tree is freed, as CopyExpTokenTree does. Links this node held before are
// overwritten, not freed.
void TExpToken::Copy(const TExpToken& source) {
  if (&source == this) return;
  TokenLiteral = source.TokenLiteral;
  TokenType = source.TokenType;
  TokenOperator = source.TokenOperator;
  OptimizeLevel = source.OptimizeLevel;
  OptimizeCount = source.OptimizeCount;
  OptimizeCost = source.OptimizeCost;
  Level = source.Level;
  FieldName = source.FieldName;
  FieldNumber = source.FieldNumber;
  SourceAlias = source.SourceAlias;
  DataSource = source.DataSource;
  SourceObject = source.SourceObject;
  CopyValue(source);
  PartialLength = source.PartialLength;
  CaseInsensitive = source.CaseInsensitive;
  Descending = source.Descending;
  UpperExpToken = source.UpperExpToken;
  LeftExpToken = source.LeftExpToken;
  RightExpToken = source.RightExpToken;
  ArgumentExpTokens = source.ArgumentExpTokens;
}

bool TExpToken::Compare(const TExpToken& other) const {
  if (TokenType != other.TokenType || TokenOperator != other.TokenOperator ||
      CompareTextInsensitive(FieldName, other.FieldName) != 0 ||
      CompareTextInsensitive(SourceAlias, other.SourceAlias) != 0 ||
      PartialLength != other.PartialLength || CaseInsensitive != other.CaseInsensitive ||
      Descending != other.Descending || DataType != other.DataType || SubType != other.SubType ||
      FDataSize != other.FDataSize || DataDecimals != other.DataDecimals)
    return false;
  if (TokenType != etCONST) return true;
  if (IsNull != other.IsNull) return false;
  // The data sizes are equal by now. The capacities limit the count so that memcmp stays inside
  // both buffers, and a node without a buffer gives 0 and skips it.
  const int32_t size = std::min({FDataSize, FValueBufferSize, other.FValueBufferSize});
  return size <= 0 || std::memcmp(FValue.get(), other.FValue.get(), static_cast<size_t>(size)) == 0;
}

namespace {

// A String of more than 512 characters goes to a custom function as a Memo.
constexpr int32_t kMaxParamStringSize = 513;

bool PassedByReference(const TExpToken& token) {
  return token.DataType == dtBlob ||
         (token.DataType == dtString && token.DataSize() > kMaxParamStringSize);
}

}  // namespace

uint8_t TExpToken::GetParamDataType() const {
  return PassedByReference(*this) ? dtBlob : DataType;
}

uint8_t TExpToken::GetParamSubType() const {
  return DataType == dtString && PassedByReference(*this) ? stMemo : SubType;
}

int32_t TExpToken::GetParamDataSize() const {
  return PassedByReference(*this) ? kParamReferenceSize : FDataSize;
}

void TExpToken::CopyParamValue(char* target) const {
  if (!PassedByReference(*this)) {
    const int32_t size = std::min(FDataSize, FValueBufferSize);
    if (size > 0) std::memcpy(target, FValue.get(), static_cast<size_t>(size));
    return;
  }
  // A string of 600 characters has size 601 and goes out with length 600. The pointer written
  // after it holds only until this node's buffer is replaced or freed.
  const int32_t length = GetParamSubType() == stMemo ? FDataSize - 1 : FDataSize;
  const char* buffer = FValue.get();
  std::memcpy(target, &length, sizeof(length));
  std::memcpy(target + sizeof(length), &buffer, sizeof(buffer));
}

void TExpToken::CopyValue(const TExpToken& source) {
  if (&source == this) return;
  // When the source's capacity is above 1024, a larger buffer here is kept, so the capacities may
  // differ afterwards.
  ResizeValueBuffer(source.FValueBufferSize);
  if (source.FValueBufferSize > 0)
    std::memcpy(FValue.get(), source.FValue.get(), static_cast<size_t>(source.FValueBufferSize));
  IsNull = source.IsNull;
  InvalidValue = source.InvalidValue;
  DataType = source.DataType;
  SubType = source.SubType;
  FDataSize = source.FDataSize;
  DataDecimals = source.DataDecimals;
}

// The text must not lie in this token's own buffer, which SetDataSize may replace before the copy.
void SetStringValue(TExpToken& token, std::string_view text) {
  const auto size = static_cast<int32_t>(text.size() + 1);
  token.SetDataSize(size);
  std::memcpy(token.Value(), text.data(), text.size());
  token.Value()[text.size()] = 0;
  token.DataType = dtString;
  token.IsNull = false;
}

void SetBooleanValue(TExpToken& token, bool value) {
  token.SetDataSize(2);
  const uint16_t stored = value ? 1 : 0;
  std::memcpy(token.Value(), &stored, sizeof(stored));
  token.DataType = dtBoolean;
  token.IsNull = false;
}

TExpTokenTreePtr NewConstantToken(const TExpToken& at, std::string_view literal) {
  TExpTokenTreePtr token(new TExpToken);
  token->TokenType = etCONST;
  token->TokenLiteral = literal;
  token->Line = at.Line;
  token->Column = at.Column;
  token->SourceObject = at.SourceObject;
  return token;
}

// Each node must be reachable only once from the root, or it would be deleted twice.
void FreeExpTokenTree(TExpToken*& tree) {
  // An explicit stack, so that long AND chains cannot exhaust the call stack.
  std::vector<TExpToken*> pending;
  if (tree != nullptr) pending.push_back(tree);
  tree = nullptr;
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    // Children are queued before the delete because the links to them go with the node.
    if (token->LeftExpToken != nullptr) pending.push_back(token->LeftExpToken);
    if (token->RightExpToken != nullptr) pending.push_back(token->RightExpToken);
    for (TExpToken* argument : token->ArgumentExpTokens) {
      if (argument != nullptr) pending.push_back(argument);
    }
    delete token;
  }
}

}  // namespace arca
