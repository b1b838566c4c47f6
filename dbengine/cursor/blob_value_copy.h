// Whole BLOB values carried between record buffers of two cursors, for the operations that
// rebuild or copy tables record by record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace arca {

class TDataCursor;

// The whole value of BLOB field FieldNum of Record, opened by the engine and freed again.
void ReadWholeBlob(TDataCursor& Cursor, uint16_t FieldNum, std::span<uint8_t> Record,
                   bool UsePhysicalFields, std::vector<uint8_t>& Content);
// Content becomes the value of BLOB field FieldNum of Record, in a new buffer opened by the engine
// for the record's write; nothing for an empty value.
void WriteWholeBlob(TDataCursor& Cursor, uint16_t FieldNum, std::span<uint8_t> Record,
                    bool UsePhysicalFields, const uint8_t* Content, size_t Size);

}  // namespace arca
