/*
 * Pins the byte layout of the BLOB file's header and block headers, and the block sizes that are
 * accepted. Structures are written into buffers prefilled with a marker, compared byte by byte
 * with images built by hand, and then read back. Numbers are little-endian and packed without
 * padding, so a change that moves a field breaks the format and fails here.
 */
#include "dbengine/storage/format/blob_file_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace arca {
namespace {

TEST(BlobFileLayoutTest, HeaderFieldsSitAtTheirOffsets) {
  TBlobHeader header;
  header.UpdateStamp = 0x01020304;
  header.VersionNum = 6;
  for (int i = 0; i < 16; ++i) reinterpret_cast<uint8_t*>(&header.FileSignature)[i] = 0xA0 + i;
  header.NextFreeBlock = 0x11121314;
  header.NextEndingBlock = -2;  // 0xFFFFFFFE
  header.IsDirty = true;

  std::array<uint8_t, kBlobHeaderSize> bytes;
  // The marker exposes bytes the writer skips: the expected image is zero wherever no field lies,
  // so bytes 4 to 7 and those from 34 on must be written as zero.
  bytes.fill(0xCC);
  WriteBlobHeader(header, bytes.data());

  std::array<uint8_t, kBlobHeaderSize> expected{};
  const uint8_t stamp[] = {0x04, 0x03, 0x02, 0x01};
  std::copy(std::begin(stamp), std::end(stamp), expected.begin());
  expected[8] = 6;
  MD5DigestToBytes(header.FileSignature, expected.data() + 9);
  const uint8_t freeBlock[] = {0x14, 0x13, 0x12, 0x11};
  std::copy(std::begin(freeBlock), std::end(freeBlock), expected.begin() + 25);
  const uint8_t ending[] = {0xFE, 0xFF, 0xFF, 0xFF};
  std::copy(std::begin(ending), std::end(ending), expected.begin() + 29);
  expected[33] = 1;
  EXPECT_EQ(bytes, expected);

  TBlobHeader back;
  // Set beforehand because the stored flag is 1 too: only a reader that actively clears the member
  // can leave it false.
  back.IsDirty = true;
  ReadBlobHeader(bytes.data(), back);
  EXPECT_EQ(back.UpdateStamp, header.UpdateStamp);
  EXPECT_EQ(back.VersionNum, 6);
  EXPECT_TRUE(MD5DigestsEqual(back.FileSignature, header.FileSignature));
  EXPECT_EQ(back.NextFreeBlock, header.NextFreeBlock);
  EXPECT_EQ(back.NextEndingBlock, -2);
  EXPECT_FALSE(back.IsDirty);  // reading clears it
}

TEST(BlobFileLayoutTest, ReadingIgnoresReservedBytes) {
  std::array<uint8_t, kBlobHeaderSize> bytes;
  bytes.fill(0xFF);
  TBlobHeader header;
  ReadBlobHeader(bytes.data(), header);
  EXPECT_EQ(header.UpdateStamp, -1);
  EXPECT_EQ(header.NextFreeBlock, -1);
  EXPECT_EQ(header.NextEndingBlock, -1);

  WriteBlobHeader(header, bytes.data());
  for (int i = 4; i < 8; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (int i = 34; i < kBlobHeaderSize; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(BlobFileLayoutTest, BlockHeaderFieldsSitAtTheirOffsets) {
  TBlockHeader header{0x0A0B0C0D, 0x01020304, 0xBEEF, -3, 0x7FFFFFFF};
  // Two bytes beyond the header act as guards that the writer must leave at 0x55.
  std::array<uint8_t, kBlockHeaderSize + 2> bytes;
  bytes.fill(0x55);
  WriteBlockHeader(header, bytes.data());
  const std::array<uint8_t, kBlockHeaderSize + 2> expected = {
      0x0D, 0x0C, 0x0B, 0x0A,  // PrevNumber
      0x04, 0x03, 0x02, 0x01,  // NextNumber
      0xEF, 0xBE,              // Length
      0xFD, 0xFF, 0xFF, 0xFF,  // Signature
      0xFF, 0xFF, 0xFF, 0x7F,  // TotalLength
      0x55, 0x55};             // the data area is not touched
  EXPECT_EQ(bytes, expected);

  TBlockHeader back;
  ReadBlockHeader(bytes.data(), back);
  EXPECT_EQ(back, header);
}

TEST(BlobFileLayoutTest, BlockSizes) {
  // The block header takes 4 + 4 + 2 + 4 + 4 = 18 bytes, leaving 512 - 18 = 494 for data.
  EXPECT_EQ(BlobBlockBufferSize(512), 494);
  EXPECT_FALSE(ValidBlobBlockSize(0));
  EXPECT_FALSE(ValidBlobBlockSize(-512));
  EXPECT_FALSE(ValidBlobBlockSize(kBlockHeaderSize));
  EXPECT_TRUE(ValidBlobBlockSize(kBlockHeaderSize + 1));
  EXPECT_TRUE(ValidBlobBlockSize(65536));
  // The largest block is 65535 + 18 = 65553 bytes, since its data length must still fit the
  // two-byte Length field.
  EXPECT_TRUE(ValidBlobBlockSize(65535 + kBlockHeaderSize));
  EXPECT_FALSE(ValidBlobBlockSize(65536 + kBlockHeaderSize));
}

}  // namespace
}  // namespace arca
