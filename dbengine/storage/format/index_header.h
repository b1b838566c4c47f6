// TIndexHeader: the 512-byte header of an index file, in memory and in its on-disk form.
//
// Index file:
//   bytes                                 content
//   0 .. 511                              TIndexHeader (enciphered as one unit when encrypted)
//   512 .. 25087                          32 index definitions of 768 bytes, slot i at 512 + 768 i
//                                         (enciphered as one 24576-byte unit)
//   25088 + (N - 1) x IndexPageSize       page N, from 1 (enciphered page by page)
//
// Header (integers little-endian):
//   offset  size  field           meaning
//        0    33  (shared prefix) table_header.h, version 6; its blocks are the pages
//                                 (NextFreePage, NextEndingPage)
//       33     1  IndexCount      secondary indexes, 0 to 30
//       34   128  RootPages       32 signed root page numbers, one per slot, 0 for an empty tree
//      162   128  DataRootPages   32 signed first data pages, 0 for none
//      290     1  IsDirty         in-memory change flag, written as it stands, cleared when read
//      291   221  EmptySpace2     reserved, zero
#pragma once

#include <array>
#include <cstdint>

#include "dbengine/storage/format/index_definition.h"
#include "dbengine/storage/format/table_header.h"
#include "dbengine/storage/util/md5_digest.h"

namespace arca {

inline constexpr int32_t kIndexHeaderSize = kTableHeaderSize;
inline constexpr int32_t kIndexDefinitionsOffset = kIndexHeaderSize;
inline constexpr int32_t kIndexDefinitionsSize = kMaxIndexDefinitions * kIndexDefinitionSize;
// Header and definitions: the bytes before page 1.
inline constexpr int32_t kIndexFileHeaderSize = kIndexHeaderSize + kIndexDefinitionsSize;
inline constexpr uint8_t kIndexFileVersion = 6;

struct TIndexHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature{};
  int32_t NextFreePage = 0;
  int32_t NextEndingPage = 0;
  uint8_t IndexCount = 0;
  std::array<int32_t, kMaxIndexDefinitions> RootPages{};
  std::array<int32_t, kMaxIndexDefinitions> DataRootPages{};
  bool IsDirty = false;
};

// Decodes the 512 bytes at source; IsDirty is cleared.
void ReadIndexHeader(const uint8_t* source, TIndexHeader& header);
// Encodes the header into the 512 bytes at target, reserved bytes zero.
void WriteIndexHeader(const TIndexHeader& header, uint8_t* target);

}  // namespace arca
