/*
 * Moves whole BLOB values between a record buffer and a byte vector or array through the cursor's
 * open, get, put and free calls.
 */
#include "dbengine/cursor/blob_value_copy.h"

#include <algorithm>

#include "dbengine/cursor/data_cursor.h"

namespace arca {

void ReadWholeBlob(TDataCursor& Cursor, uint16_t FieldNum, std::span<uint8_t> Record,
                   bool UsePhysicalFields, std::vector<uint8_t>& Content) {
  int32_t size = 0;
  Cursor.OpenBlob(FieldNum, Record, TDataCursor::kBlobOpenRead, UsePhysicalFields, true, size);
  try {
    Content.resize(size_t(std::max(size, 0)));
    int32_t actual = 0;
    if (size > 0)
      Cursor.GetBlob(FieldNum, Record, 0, Content.data(), size, actual, UsePhysicalFields);
    // Cut to the bytes really read, so a short read leaves no zero padding at the end.
    Content.resize(size_t(std::max(actual, 0)));
  } catch (...) {
    // The BLOB opened above is freed on failure too, before the exception goes on.
    Cursor.FreeBlob(FieldNum, Record, UsePhysicalFields, true);
    throw;
  }
  Cursor.FreeBlob(FieldNum, Record, UsePhysicalFields, true);
}

void WriteWholeBlob(TDataCursor& Cursor, uint16_t FieldNum, std::span<uint8_t> Record,
                    bool UsePhysicalFields, const uint8_t* Content, size_t Size) {
  if (Size == 0) return;
  int32_t opened = 0;
  Cursor.OpenBlob(FieldNum, Record, TDataCursor::kBlobOpenReadWrite, UsePhysicalFields, true,
                  opened);
  // No FreeBlob follows, as the opened buffer must last until the record is written.
  Cursor.PutBlob(FieldNum, Record, 0, Content, static_cast<int32_t>(Size), UsePhysicalFields);
}

}  // namespace arca
