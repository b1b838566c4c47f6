/*
 * Resizes a BLOB value held in memory and swaps it between its plain and its compressed form. Both
 * conversions build their result in a separate vector and swap it in last, so Buffer() and Size()
 * describe whichever form is held at the moment.
 */
#include "dbengine/storage/tablefiles/blob_buffer.h"

#include <cstdint>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca {

TBlobBuffer::TBlobBuffer(TDataCursor* Owner) : FDataCursor(Owner) {}

void TBlobBuffer::SetSize(int32_t Value) {
  if (Value == Size()) return;
  if (Value < 0) GetDataEngine()->RaiseError(ARCA_INVALIDBLOBLEN);
  FIsDirty = true;
  if (Value == 0) {
    // Swapping with an empty temporary gives the allocation back, which resize(0) would keep.
    std::vector<uint8_t>().swap(FBuffer);
  } else {
    FBuffer.resize(static_cast<size_t>(Value), 0);
  }
}

bool TBlobBuffer::Compressing() const {
  return FFieldDefinition != nullptr && FFieldDefinition->Compression != 0 && !FBuffer.empty();
}

void TBlobBuffer::CompressBuffer() {
  if (!Compressing()) return;
  TDataEngine* engine = GetDataEngine();
  std::vector<uint8_t> stored =
      engine->Compress(FBuffer.data(), Size(), FFieldDefinition->Compression);
  // Size() narrows to int32_t, so a longer result must be refused before the swap.
  if (stored.size() > static_cast<size_t>(INT32_MAX)) engine->RaiseError(ARCA_COMPRESS);
  FBuffer.swap(stored);
}

void TBlobBuffer::DecompressBuffer() {
  if (!Compressing()) return;
  TDataEngine* engine = GetDataEngine();
  std::vector<uint8_t> value = engine->Decompress(FBuffer.data(), Size());
  if (value.size() > static_cast<size_t>(INT32_MAX)) engine->RaiseError(ARCA_UNCOMPRESS);
  FBuffer.swap(value);
}

}  // namespace arca
