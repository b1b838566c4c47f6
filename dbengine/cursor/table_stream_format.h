// The layout of a table stream (TDataCursor::SaveToStream, LoadFromStream). Integers are
// little-endian.
//
//   16 bytes  MD5 digest of the engine's signature (or of the built-in default signature)
//    8 bytes  version of the saving engine in ten-thousandths (44400 is 4.44)
//    2 bytes  field count n, at most 1024
//   n times   data type (1), DataSize (2; 1 below version 40200), DataDecimals (1), name length
//             L (1) and L name characters
//   records   to the end; in modes 1 and 2 each starts with the record number (4), RecordID (4),
//             RecordHash (16, from version 41800) and the slot status (1). Then per described
//             field a flag (1 has a value; anything else blank) and, with a value, a BLOB's
//             length (4) and contents, or DataSize bytes as stored in a record.
#pragma once

#include <cstdint>

namespace arca {

inline constexpr int64_t kStreamVersion = 44400;
// Streams of versions below these store a field's size in one byte, and no record hash.
inline constexpr int64_t kStreamWordSizesVersion = 40200;
inline constexpr int64_t kStreamHashesVersion = 41800;
inline constexpr uint16_t kMaxStreamFields = 1024;
inline constexpr uint8_t kStreamValuePresent = 1;

}  // namespace arca
