/*
 * Converts the fixed block at the start of an index file to and from TIndexHeader, field by field
 * at explicit byte offsets, so the struct's own padding never reaches the disk. ReadIndexHeader
 * and WriteIndexHeader share one offset table and must stay mirror images. Neither checks the
 * values it moves, so judging the version or the index count is left to the caller.
 */
#include "dbengine/storage/format/index_header.h"

#include <cstring>

#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

constexpr int32_t kUpdateStampOffset = 0;
constexpr int32_t kVersionNumOffset = 8;
constexpr int32_t kFileSignatureOffset = 9;
constexpr int32_t kNextFreePageOffset = 25;
constexpr int32_t kNextEndingPageOffset = 29;
constexpr int32_t kIndexCountOffset = 33;
// Each root array takes 4 x 32 = 128 bytes, so the first runs from 34 to 161, the second from 162
// to 289, and the dirty byte follows at 290.
constexpr int32_t kRootPagesOffset = 34;
constexpr int32_t kDataRootPagesOffset = 162;
constexpr int32_t kIsDirtyOffset = 290;

}  // namespace

void ReadIndexHeader(const uint8_t* source, TIndexHeader& header) {
  header.UpdateStamp = LoadFieldValue<int32_t>(source + kUpdateStampOffset);
  header.VersionNum = source[kVersionNumOffset];
  header.FileSignature = MD5DigestFromBytes(source + kFileSignatureOffset);
  header.NextFreePage = LoadFieldValue<int32_t>(source + kNextFreePageOffset);
  header.NextEndingPage = LoadFieldValue<int32_t>(source + kNextEndingPageOffset);
  header.IndexCount = source[kIndexCountOffset];
  for (int32_t i = 0; i < kMaxIndexDefinitions; ++i) {
    header.RootPages[i] = LoadFieldValue<int32_t>(source + kRootPagesOffset + 4 * i);
    header.DataRootPages[i] = LoadFieldValue<int32_t>(source + kDataRootPagesOffset + 4 * i);
  }
  header.IsDirty = false;
}

void WriteIndexHeader(const TIndexHeader& header, uint8_t* target) {
  // Clearing comes first because the stores below leave gaps, such as bytes 4 to 7.
  std::memset(target, 0, kIndexHeaderSize);
  StoreFieldValue<int32_t>(target + kUpdateStampOffset, header.UpdateStamp);
  target[kVersionNumOffset] = header.VersionNum;
  MD5DigestToBytes(header.FileSignature, target + kFileSignatureOffset);
  StoreFieldValue<int32_t>(target + kNextFreePageOffset, header.NextFreePage);
  StoreFieldValue<int32_t>(target + kNextEndingPageOffset, header.NextEndingPage);
  target[kIndexCountOffset] = header.IndexCount;
  for (int32_t i = 0; i < kMaxIndexDefinitions; ++i) {
    StoreFieldValue<int32_t>(target + kRootPagesOffset + 4 * i, header.RootPages[i]);
    StoreFieldValue<int32_t>(target + kDataRootPagesOffset + 4 * i, header.DataRootPages[i]);
  }
  target[kIsDirtyOffset] = header.IsDirty;
}

}  // namespace arca
