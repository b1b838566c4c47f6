#include "dbengine/expr/exp_token.h"

#include <algorithm>
#include <cstring>

namespace arca {

TExpToken::TExpToken() {
  ResizeValueBuffer(kMinValueBufferSize);
}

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

void TExpToken::CopyValue(const TExpToken& source) {
  if (&source == this) return;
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

void FreeExpTokenTree(TExpToken*& tree) {
  // An explicit stack, so that long AND chains cannot exhaust the call stack.
  std::vector<TExpToken*> pending;
  if (tree != nullptr) pending.push_back(tree);
  tree = nullptr;
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    if (token->LeftExpToken != nullptr) pending.push_back(token->LeftExpToken);
    if (token->RightExpToken != nullptr) pending.push_back(token->RightExpToken);
    for (TExpToken* argument : token->ArgumentExpTokens) {
      if (argument != nullptr) pending.push_back(argument);
    }
    delete token;
  }
}

}  // namespace arca
