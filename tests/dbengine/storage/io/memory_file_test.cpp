/*
 * Checks the in-memory file object by itself, without an engine or registry. Handles come from
 * CreateNew or Open and each keeps its own position, while the contents and the buffer belong to
 * the file and outlast the handles. The buffer grows in steps of 65536 bytes, separately from the
 * file size.
 */
#include "dbengine/storage/io/memory_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace arca {
namespace {

TEST(MemoryFile, WritePastTheEndAllocatesZeroFilledBlocks) {
  TMemoryFile file(nullptr);
  const int32_t handle = file.CreateNew();
  ASSERT_EQ(file.Seek(handle, 65536, 0), 65536);
  const uint8_t one = 1;
  ASSERT_EQ(file.Write(handle, &one, 1), 1);
  EXPECT_EQ(file.FileSize(), 65537);
  // Byte 65536 is the first one of the second block, so 65537 bytes of data need two blocks.
  EXPECT_EQ(file.FileBufferSize(), 131072);
  // Filled with 0xFF so that the zeros compared below must have come from the read.
  std::vector<uint8_t> bytes(65537, 0xFF);
  ASSERT_EQ(file.Seek(handle, 0, 0), 0);
  ASSERT_EQ(file.Read(handle, bytes.data(), 65537), 65537);
  std::vector<uint8_t> expected(65537, 0);
  expected[65536] = 1;
  EXPECT_EQ(bytes, expected);
}

TEST(MemoryFile, ResizeFileBufferRoundsUpAndOnlyZeroReleases) {
  TMemoryFile file(nullptr);
  file.ResizeFileBuffer(1);
  EXPECT_EQ(file.FileBufferSize(), 65536);
  file.ResizeFileBuffer(65537);
  EXPECT_EQ(file.FileBufferSize(), 131072);
  // A smaller request keeps both blocks; only a size of 0 gives memory back.
  file.ResizeFileBuffer(10);
  EXPECT_EQ(file.FileBufferSize(), 131072);
  file.ResizeFileBuffer(0);
  EXPECT_EQ(file.FileBufferSize(), 0);
}

TEST(MemoryFile, EveryHandleHasItsOwnPosition) {
  TMemoryFile file(nullptr);
  const int32_t writer = file.CreateNew();
  const int32_t reader = file.Open();
  const char text[] = "abcdef";
  ASSERT_EQ(file.Write(writer, text, 6), 6);
  // A seek by 0 from the current position reports where the handle stands.
  EXPECT_EQ(file.Seek(writer, 0, 1), 6);
  char got[3] = {};
  ASSERT_EQ(file.Read(reader, got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "abc");
  EXPECT_EQ(file.Seek(writer, 0, 1), 6);
}

TEST(MemoryFile, ContentsOutliveHandlesUntilCreatedAnew) {
  TMemoryFile file(nullptr);
  int32_t handle = file.CreateNew();
  ASSERT_EQ(file.Write(handle, "kept", 4), 4);
  file.Close(handle);
  EXPECT_EQ(file.UseCount(), 0);
  handle = file.Open();
  char got[4] = {};
  ASSERT_EQ(file.Read(handle, got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "kept");
  file.Close(handle);
  // Unlike Open, CreateNew throws away the contents and the buffer.
  handle = file.CreateNew();
  EXPECT_EQ(file.FileSize(), 0);
  EXPECT_EQ(file.FileBufferSize(), 0);
  EXPECT_EQ(file.Read(handle, got, 4), 0);
}

TEST(MemoryFile, TruncationToZeroReleasesTheBlocks) {
  TMemoryFile file(nullptr);
  const int32_t handle = file.CreateNew();
  std::vector<uint8_t> bytes(200000, 9);
  ASSERT_EQ(file.Write(handle, bytes.data(), 200000), 200000);
  ASSERT_EQ(file.Seek(handle, 0, 0), 0);
  // With the handle at position 0, a write of zero bytes empties the file. Without the seek the
  // handle would still stand at 200000.
  ASSERT_EQ(file.Write(handle, nullptr, 0), 0);
  EXPECT_EQ(file.FileSize(), 0);
  EXPECT_EQ(file.FileBufferSize(), 0);
}

}  // namespace
}  // namespace arca
