// AssignConvertedValue: the value of CAST and of the conditional functions, converted into the
// node's own type by the engine's field value conversion.
#include <algorithm>
#include <cstring>
#include <memory>

#include "dbengine/expr/evaluator_values.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"

namespace arca {

namespace {

// Values of up to this many bytes convert in a buffer on the stack.
constexpr int32_t kScratchSize = 513;

// The bytes of source that a conversion reads: its value within its buffer.
int32_t ValueBytes(const TExpToken& token) {
  // A declared size may exceed the buffer, so it is limited to what can be read: a size of 20 over
  // an 8-byte buffer gives 8. A missing buffer gives 0.
  return token.Value() != nullptr ? std::clamp(token.DataSize(), 0, token.ValueBufferSize()) : 0;
}

// The caller must have sized the target for count bytes; the source may supply fewer, and the rest
// of the target keeps what it held.
void CopyBytes(TExpToken& target, const TExpToken& source, int32_t count) {
  std::memcpy(target.Value(), source.Value(),
              static_cast<size_t>(std::min(count, ValueBytes(source))));
}

void AssignText(TExpToken& target, std::string_view text) {
  // A String target keeps its size; the text is cut to it.
  if (target.DataSize() < 1) target.SetDataSize(1);
  // One byte is reserved for the terminator, so a target of size 6 takes "abcde" from "abcdefgh".
  // Clearing the whole buffer first supplies the terminator and zeroes the unused tail.
  const size_t room = static_cast<size_t>(target.DataSize()) - 1;
  const size_t length = std::min(text.size(), room);
  std::memset(target.Value(), 0, static_cast<size_t>(target.DataSize()));
  std::memcpy(target.Value(), text.data(), length);
  target.IsNull = false;
}

// ConvertFieldValue gets a single buffer for input and output, so the work is done in a scratch
// copy and the source node stays unchanged.
void AssignConvertedField(TExpToken& target, const TExpToken& source) {
  // The scratch must hold the larger of source and target. The extra byte leaves a zero after the
  // source's bytes: a 600-byte value needs 601 and so goes to the heap.
  const int32_t size = std::max({kScratchSize, target.DataSize(), ValueBytes(source) + 1});
  char stack[kScratchSize];
  std::unique_ptr<char[]> heap;
  char* scratch = stack;
  if (size > kScratchSize) {
    heap = std::make_unique<char[]>(static_cast<size_t>(size));
    scratch = heap.get();
  }
  std::memset(scratch, 0, static_cast<size_t>(size));
  std::memcpy(scratch, source.Value(), static_cast<size_t>(ValueBytes(source)));
  // The conversion takes 16-bit sizes. Capping at 65535 keeps a larger size from wrapping to a
  // small one.
  const uint16_t sourceSize =
      static_cast<uint16_t>(std::min(ValueBytes(source), int32_t{UINT16_MAX}));
  const uint16_t targetSize =
      static_cast<uint16_t>(std::clamp(target.DataSize(), 0, int32_t{UINT16_MAX}));
  // A value that cannot be converted makes the target NULL; no error is raised here.
  if (!ConvertFieldValue(source.DataType, sourceSize, source.DataDecimals, target.DataType,
                         targetSize, target.DataDecimals, scratch)) {
    SetNullResult(target);
    return;
  }
  EnsureValueBuffer(target);
  std::memcpy(target.Value(), scratch, static_cast<size_t>(std::max(target.DataSize(), 0)));
  // Puts a terminator in the last byte, in case the converted text fills the target completely.
  if (target.DataType == dtString && target.DataSize() > 0)
    target.Value()[target.DataSize() - 1] = '\0';
  target.IsNull = false;
  NormalizeBooleanResult(target);
}

}  // namespace

// Texts and BLOBs are copied here because their sizes vary; the remaining pairs of types go
// through the field conversion.
void AssignConvertedValue(TExpToken& target, const TExpToken& source) {
  if (source.IsNull) {
    // A NULL BLOB shrinks to one byte, the same minimum size that an empty one gets below.
    if (target.DataType == dtBlob) target.SetDataSize(1);
    SetNullResult(target);
    return;
  }
  if (target.DataType == dtString && source.DataType == dtString) {
    AssignText(target, TextOf(source));
  } else if (target.DataType == dtString && source.DataType == dtBlob) {
    AssignText(target, std::string_view(source.Value() != nullptr ? source.Value() : "",
                                        static_cast<size_t>(ValueBytes(source))));
  } else if (target.DataType == dtBlob) {
    // A Memo ends in a zero byte. A source that is not a Memo gets one extra byte for it, so 10
    // bytes become 11; a Memo source keeps its size, and its last byte is set to zero.
    const bool terminate =
        target.SubType == stMemo && !(source.DataType == dtBlob && source.SubType == stMemo);
    target.SetDataSize(std::max(ValueBytes(source) + (terminate ? 1 : 0), 1));
    std::memset(target.Value(), 0, static_cast<size_t>(target.DataSize()));
    CopyBytes(target, source, target.DataSize());
    if (target.SubType == stMemo) target.Value()[target.DataSize() - 1] = '\0';
    target.IsNull = false;
  } else {
    AssignConvertedField(target, source);
  }
}

}  // namespace arca
