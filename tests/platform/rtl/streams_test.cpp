/*
 * Drives the memory and file streams through their shared position: reads and writes advance it,
 * Seek and SetSize can move it, and ReadBuffer raises where Read returns a short count. Bytes then
 * go from memory to a temporary file and back.
 */
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace platform {
namespace {

TEST(Streams, MemoryStreamReadsWritesSeeksAndResizes) {
  TMemoryStream stream;
  stream.WriteBuffer("hello", 5);
  EXPECT_EQ(stream.Size(), 5);
  stream.SetPosition(1);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 8), 4);
  EXPECT_STREQ(buffer, "ello");
  EXPECT_EQ(stream.Seek(-2, soEnd), 3);
  stream.WriteBuffer("LOOO", 4);
  EXPECT_EQ(stream.Data(), "helLOOO");
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_THROW(stream.ReadBuffer(buffer, 1), EStreamError);
  EXPECT_THROW(stream.Seek(-5, soBeginning), EStreamError);
}

TEST(Streams, FileStreamCopiesToAndFromMemory) {
  const auto path = std::filesystem::temp_directory_path() / "tessaro_stream_test.bin";
  {
    TMemoryStream source;
    source.WriteBuffer("abc\0def", 7);
    TFileStream file(path.string(), fmCreate);
    // The source stands at 7 after its write, yet all seven bytes arrive: a count of 0 copies the
    // whole source from its start.
    EXPECT_EQ(file.CopyFrom(source, 0), 7);
  }
  TFileStream file(path.string(), fmOpenRead);
  EXPECT_EQ(file.Size(), 7);
  EXPECT_EQ(file.ReadAll(), std::string("abc\0def", 7));
  std::filesystem::remove(path);
  EXPECT_THROW(TFileStream((path.string() + ".missing"), fmOpenRead), EStreamError);
}

}  // namespace
}  // namespace platform
