/*
 * Fixes the byte layout of the index file header and checks that a written header reads back. Both
 * tests start from SampleHeader: one looks at single offsets after WriteIndexHeader, the other
 * passes the bytes on to ReadIndexHeader and compares fields. The dirty flag is the exception to
 * the round trip, being stored but not returned.
 */
#include "dbengine/storage/format/index_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {
namespace {

TIndexHeader SampleHeader() {
  TIndexHeader header;
  header.UpdateStamp = -123456789;
  header.VersionNum = 6;
  MD5DigestOfString("signature", header.FileSignature);
  header.NextFreePage = 0x01020304;
  header.NextEndingPage = 0x0A0B0C0D;
  header.IndexCount = 30;
  for (int32_t i = 0; i < kMaxIndexDefinitions; ++i) {
    // Root pages count up from 1000 and data root pages count down from -2000, so mixing up the
    // two arrays or losing a sign shows.
    header.RootPages[i] = 1000 + i;
    header.DataRootPages[i] = -(2000 + i);
  }
  header.IsDirty = true;
  return header;
}

TEST(IndexHeaderTest, FieldsSitAtTheirOffsetsLittleEndian) {
  std::array<uint8_t, kIndexHeaderSize> bytes;
  bytes.fill(0xEE);
  const TIndexHeader header = SampleHeader();
  WriteIndexHeader(header, bytes.data());

  EXPECT_EQ(LoadFieldValue<int32_t>(&bytes[0]), -123456789);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[8], 6);
  uint8_t signature[16];
  MD5DigestToBytes(header.FileSignature, signature);
  EXPECT_EQ(std::memcmp(&bytes[9], signature, 16), 0);
  // The low byte of 0x01020304 comes first, so 0x04 sits at 25 and 0x01 at 28.
  EXPECT_EQ(bytes[25], 0x04);
  EXPECT_EQ(bytes[28], 0x01);
  EXPECT_EQ(bytes[29], 0x0D);
  EXPECT_EQ(bytes[32], 0x0A);
  EXPECT_EQ(bytes[33], 30);
  for (int i = 0; i < kMaxIndexDefinitions; ++i) {
    EXPECT_EQ(LoadFieldValue<int32_t>(&bytes[34 + 4 * i]), 1000 + i);
    // 32 four-byte roots starting at 34 end at 162, and the second array ends at 290, where the
    // dirty byte follows.
    EXPECT_EQ(LoadFieldValue<int32_t>(&bytes[162 + 4 * i]), -(2000 + i));
  }
  EXPECT_EQ(bytes[290], 1);
  for (int i = 291; i < kIndexHeaderSize; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(kIndexFileHeaderSize, 25088);
}

TEST(IndexHeaderTest, ReadsBackWhatWasWrittenAndClearsTheDirtyFlag) {
  std::array<uint8_t, kIndexHeaderSize> bytes{};
  const TIndexHeader header = SampleHeader();
  WriteIndexHeader(header, bytes.data());
  TIndexHeader read;
  ReadIndexHeader(bytes.data(), read);

  EXPECT_EQ(read.UpdateStamp, header.UpdateStamp);
  EXPECT_EQ(read.VersionNum, header.VersionNum);
  EXPECT_TRUE(MD5DigestsEqual(read.FileSignature, header.FileSignature));
  EXPECT_EQ(read.NextFreePage, header.NextFreePage);
  EXPECT_EQ(read.NextEndingPage, header.NextEndingPage);
  EXPECT_EQ(read.IndexCount, header.IndexCount);
  EXPECT_EQ(read.RootPages, header.RootPages);
  EXPECT_EQ(read.DataRootPages, header.DataRootPages);
  // The stored byte is 1 here, yet a freshly read header must start out not dirty.
  EXPECT_FALSE(read.IsDirty);
}

}  // namespace
}  // namespace arca
