/*
 * Checks a byte value that can be resized and compressed in place. SetSize decides how much of
 * Buffer() is valid and raises the dirty flag, while CompressBuffer and DecompressBuffer swap the
 * content for its other form, as the field definition's Compression level and the engine's
 * callbacks direct. Tests that watch the dirty flag clear it after filling the blob, so that what
 * they see comes from the operation under test.
 */
#include "dbengine/storage/tablefiles/blob_buffer.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/util/compression.h"
#include "dbengine/storage/values/field_definition.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/test_table_owner.h"

namespace arca {
namespace {

using test_support::ErrorCodeOf;

std::vector<uint8_t> Contents(const TBlobBuffer& blob) {
  return std::vector<uint8_t>(blob.Buffer(), blob.Buffer() + blob.Size());
}

// SetSize comes first because it makes the room the copy writes into. An empty value skips the
// copy, since its data() may be null.
void Fill(TBlobBuffer& blob, const std::vector<uint8_t>& value) {
  blob.SetSize(int32_t(value.size()));
  if (!value.empty()) std::memcpy(blob.Buffer(), value.data(), value.size());
}

// Text-like data that compresses, or random bytes that do not.
std::vector<uint8_t> SampleValue(size_t size, bool compressible, unsigned seed) {
  // The fixed seed gives the same bytes on every run. Compressible values draw on four letters,
  // about 2 bits of information per byte.
  std::mt19937 random(seed);
  std::vector<uint8_t> value(size);
  for (auto& b : value) b = compressible ? uint8_t('a' + random() % 4) : uint8_t(random());
  return value;
}

class BlobBufferTest : public test_support::ArcaEngineTest {
 protected:
  // Blobs get a pointer to this field and read the level through it at each call, so a test can
  // change Compression after SetFieldDefinition.
  TFieldDefinition FField;
};

TEST_F(BlobBufferTest, SetSizeKeepsThePrefixZeroFillsGrowthAndMarksDirty) {
  TBlobBuffer blob(nullptr);
  EXPECT_FALSE(blob.IsDirty());
  EXPECT_EQ(blob.Size(), 0);

  Fill(blob, {1, 2, 3, 4, 5});
  EXPECT_TRUE(blob.IsDirty());
  blob.SetIsDirty(false);

  blob.SetSize(5);  // same size: not a change
  EXPECT_FALSE(blob.IsDirty());

  // Shrinking to 3 and growing to 6 must bring back zeros, not the old 4 and 5.
  blob.SetSize(3);
  EXPECT_TRUE(blob.IsDirty());
  blob.SetSize(6);
  EXPECT_EQ(Contents(blob), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0}));

  blob.SetSize(0);
  EXPECT_EQ(blob.Size(), 0);
  blob.SetSize(2);
  EXPECT_EQ(Contents(blob), (std::vector<uint8_t>{0, 0}));
}

TEST_F(BlobBufferTest, NegativeSizeIsRefusedAndChangesNothing) {
  TBlobBuffer blob(nullptr);
  Fill(blob, {7, 8});
  blob.SetIsDirty(false);
  EXPECT_EQ(ErrorCodeOf([&] { blob.SetSize(-1); }), ARCA_INVALIDBLOBLEN);
  EXPECT_EQ(Contents(blob), (std::vector<uint8_t>{7, 8}));
  EXPECT_FALSE(blob.IsDirty());
}

TEST_F(BlobBufferTest, UseCountNeverGoesBelowZero) {
  TBlobBuffer blob(nullptr);
  blob.IncUseCount();
  blob.IncUseCount();
  EXPECT_EQ(blob.UseCount(), 2);
  blob.DecUseCount();
  blob.DecUseCount();
  blob.DecUseCount();
  EXPECT_EQ(blob.UseCount(), 0);
}

TEST_F(BlobBufferTest, CompressAndExpandRoundTripAtEveryLevel) {
  struct Case {
    size_t size;
    bool compressible;
  };
  // 494 and 495 lie on either side of the data room of a 512-byte block, and 70000 is more than a
  // 16-bit length can count.
  const Case cases[] = {{1, true}, {494, true}, {495, false}, {70000, true}, {70000, false}};
  for (uint8_t level = 1; level <= 9; ++level) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "level " << int(level) << " size " << c.size);
      const std::vector<uint8_t> value = SampleValue(c.size, c.compressible, level);
      FField.Compression = level;
      TBlobBuffer blob(nullptr);
      blob.SetFieldDefinition(&FField);
      Fill(blob, value);
      blob.SetIsDirty(false);

      blob.CompressBuffer();
      // The stored form is a zlib stream of the value, and Size is its length.
      EXPECT_EQ(DecompressBuf(blob.Buffer(), size_t(blob.Size())), value);
      // Tiny or random values are left out, because the zlib header and checksum can make them
      // longer than the input.
      if (c.compressible && c.size > 100) {
        EXPECT_LT(blob.Size(), int32_t(c.size));
      }
      EXPECT_FALSE(blob.IsDirty());

      blob.DecompressBuffer();
      EXPECT_EQ(Contents(blob), value);
      EXPECT_FALSE(blob.IsDirty());
    }
  }
}

// The callbacks are plain functions without state, so they count here; a test resets the count
// before it relies on it.
int gHookCalls = 0;
bool CountingCompress(void*, const void*, int32_t, uint8_t, std::vector<uint8_t>& out) {
  ++gHookCalls;
  out = {1};
  return true;
}
bool CountingDecompress(void*, const void*, int32_t, std::vector<uint8_t>& out) {
  ++gHookCalls;
  out = {1};
  return true;
}

TEST_F(BlobBufferTest, NoLevelOrEmptyValueIsLeftAlone) {
  Engine().SetCompressCallback(nullptr, CountingCompress);
  Engine().SetDecompressCallback(nullptr, CountingDecompress);
  gHookCalls = 0;

  TBlobBuffer blob(nullptr);
  blob.SetFieldDefinition(&FField);
  FField.Compression = 0;
  Fill(blob, {1, 2, 3});
  blob.CompressBuffer();
  blob.DecompressBuffer();
  EXPECT_EQ(Contents(blob), (std::vector<uint8_t>{1, 2, 3}));

  // The level now asks for compression, so it is the empty value alone that keeps the hooks from
  // being called.
  FField.Compression = 6;
  blob.SetSize(0);
  blob.CompressBuffer();
  blob.DecompressBuffer();
  EXPECT_EQ(blob.Size(), 0);
  EXPECT_EQ(gHookCalls, 0);

  // With a level and a value, the hook does the work.
  Fill(blob, {5, 5});
  blob.CompressBuffer();
  EXPECT_EQ(gHookCalls, 1);
  EXPECT_EQ(Contents(blob), (std::vector<uint8_t>{1}));
}

bool FailingCompress(void*, const void*, int32_t, uint8_t, std::vector<uint8_t>&) {
  return false;
}

TEST_F(BlobBufferTest, FailuresLeaveTheValueAsItWas) {
  FField.Compression = 6;
  TBlobBuffer blob(nullptr);
  blob.SetFieldDefinition(&FField);

  // A stored value that is no zlib stream, and one cut short.
  const std::vector<uint8_t> garbage = {0x12, 0x34, 0x56, 0x78, 0x9A};
  // The low half of the first byte is 2 where zlib needs 8 for deflate, so decoding fails at the
  // very start.
  Fill(blob, garbage);
  EXPECT_EQ(ErrorCodeOf([&] { blob.DecompressBuffer(); }), ARCA_UNCOMPRESS);
  EXPECT_EQ(Contents(blob), garbage);

  const std::vector<uint8_t> value = SampleValue(3000, true, 1);
  std::vector<uint8_t> truncated = CompressBuf(value.data(), value.size(), 6);
  // Half a stream starts correctly and fails later, when output may already exist; the blob must
  // still hold its input.
  truncated.resize(truncated.size() / 2);
  Fill(blob, truncated);
  EXPECT_EQ(ErrorCodeOf([&] { blob.DecompressBuffer(); }), ARCA_UNCOMPRESS);
  EXPECT_EQ(Contents(blob), truncated);

  Engine().SetCompressCallback(nullptr, FailingCompress);
  Fill(blob, value);
  EXPECT_EQ(ErrorCodeOf([&] { blob.CompressBuffer(); }), ARCA_COMPRESS);
  EXPECT_EQ(Contents(blob), value);
}

}  // namespace
}  // namespace arca
