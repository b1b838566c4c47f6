// The prefix that the 512-byte header of every table file (data, index, BLOB) opens with. Each
// file's blocks (record slots, pages, BLOB blocks) are numbered from 1; the rest of the header is
// the file's own (data_file_layout.h, index_header.h, blob_file_layout.h).
//
//   offset  size  field            meaning
//   0       4     UpdateStamp      signed; raised by 1 at every header write
//   4       4     (reserved)       zero
//   8       1     VersionNum       format version (6; older tables: legacy_table_layout.h)
//   9       16    FileSignature    MD5 digest of the engine signature
//   25      4     NextFree...      signed; head of the chain of free blocks, 0 when empty
//   29      4     NextEnding...    signed; blocks in use + 1
//   33      ...   the file's own fields, reserved bytes up to 512
//
// Integers are little-endian, read and written field by field.
#pragma once

#include <cstdint>

namespace arca {

inline constexpr int32_t kTableHeaderSize = 512;
inline constexpr int32_t kHeaderUpdateStampOffset = 0;
inline constexpr int32_t kHeaderVersionNumOffset = 8;
inline constexpr int32_t kHeaderFileSignatureOffset = 9;
inline constexpr int32_t kHeaderNextFreeOffset = 25;
inline constexpr int32_t kHeaderNextEndingOffset = 29;

// The update stamp after Stamp: raised by 1, wrapping past the largest value.
inline int32_t NextUpdateStamp(int32_t Stamp) {
  return static_cast<int32_t>(static_cast<uint32_t>(Stamp) + 1u);
}

}  // namespace arca
