// On-disk layout of a table's BLOB file (".blb"): its header and its blocks, with the routines that
// turn each of them into bytes and back, field by field. Every integer is little-endian; bytes
// that no field uses are written as zero and ignored when read.
//
// File
//   offset                          size           content
//   0                               512            BLOB header, enciphered as one 512-byte unit
//                                                  when the table is encrypted
//   512 + (N - 1) x BlobBlockSize   BlobBlockSize  block N (N from 1), enciphered block by block
//   BlobBlockSize is the data header's; a block carries BlobBlockSize - 18 bytes of a value.
//
// BLOB header (512 bytes)
//   offset  size  field            meaning
//   0       33    (shared prefix)  table_header.h, version 6; its blocks are the BLOB blocks
//                                  (NextFreeBlock, NextEndingBlock)
//   33      1     IsDirty          flag as it stood when written; cleared whenever read
//   34      478   (reserved)
//
// Block (BlobBlockSize bytes)
//   offset  size                field        meaning
//   0       4                   PrevNumber   signed; previous block of the chain, 0 in the first
//   4       4                   NextNumber   signed; next block of the chain, 0 in the last; in a
//                                            free block the next free block
//   8       2                   Length       unsigned; data bytes used in this block
//   10      4                   Signature    signed; in a chain's first block the BLOB's
//                                            signature, which ties the chain to its record field;
//                                            0 in the other blocks
//   14      4                   TotalLength  signed; in the first block the stored length of the
//                                            whole value (after compression); 0 in the others
//   18      BlobBlockSize - 18  data         the value's bytes, Length of them in use
#pragma once

#include <cstdint>

#include "dbengine/storage/format/table_header.h"
#include "dbengine/storage/util/md5_digest.h"

namespace arca {

// --- File ---
inline constexpr int32_t kBlobHeaderSize = kTableHeaderSize;
inline constexpr uint8_t kBlobFileVersion = 6;

// --- BLOB header ---
struct TBlobHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature{};
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;
  bool IsDirty = false;
};

// Header from its 512 bytes; IsDirty is cleared.
void ReadBlobHeader(const uint8_t* Bytes, TBlobHeader& Header);
// The header's 512 bytes, reserved bytes zero.
void WriteBlobHeader(const TBlobHeader& Header, uint8_t* Bytes);

// --- Block ---
inline constexpr int32_t kBlockHeaderSize = 18;

struct TBlockHeader {
  int32_t PrevNumber = 0;
  int32_t NextNumber = 0;
  uint16_t Length = 0;
  int32_t Signature = 0;
  int32_t TotalLength = 0;

  bool operator==(const TBlockHeader&) const = default;
};

// Block header from the first 18 bytes of a block.
void ReadBlockHeader(const uint8_t* Bytes, TBlockHeader& Header);
// The block header's 18 bytes.
void WriteBlockHeader(const TBlockHeader& Header, uint8_t* Bytes);

// Data bytes one block carries.
inline constexpr int32_t BlobBlockBufferSize(int32_t BlobBlockSize) {
  return BlobBlockSize - kBlockHeaderSize;
}

// A block size the BLOB file can work with: room for data beyond the block header, and no more
// data than the 16-bit Length can count. Table creation keeps to a narrower range.
inline constexpr bool ValidBlobBlockSize(int32_t BlobBlockSize) {
  return BlobBlockSize > kBlockHeaderSize && BlobBlockBufferSize(BlobBlockSize) <= UINT16_MAX;
}

}  // namespace arca
