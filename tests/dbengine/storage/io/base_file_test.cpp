// Behaviour that in-memory and operating-system files share, run over both kinds.
#include "dbengine/storage/io/base_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/io/memory_file.h"
#include "dbengine/storage/io/physical_file.h"
#include "tests/dbengine/support/file_test_folder.h"

namespace arca {
namespace {

// Selects the class that SetUp builds, so each test body runs once per kind.
enum class TFileKind { Memory, Physical };

// GoogleTest appends this to the test name, which allows letters and digits but no blanks or
// punctuation.
std::string KindName(const testing::TestParamInfo<TFileKind>& info) {
  return info.param == TFileKind::Memory ? "Memory" : "Physical";
}

// Each test starts with a new, empty file and one open handle, number 1. The file is held through
// the base class, so the bodies can use just the interface that both kinds share.
class BaseFileBehaviour : public testing::TestWithParam<TFileKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.Valid());
    if (GetParam() == TFileKind::Memory)
      FFile = std::make_unique<TMemoryFile>(nullptr);
    else
      FFile = std::make_unique<TPhysicalFile>(nullptr);
    FFile->SetFileName(FFolder / "table.dat");
    FHandle = FFile->CreateNew();
    ASSERT_EQ(FHandle, 1);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed assertion, and the file may not exist yet
    // if the folder was the reason.
    if (FFile) FFile->Close(FHandle);
  }

  // An ASSERT in here ends this helper but not the calling test, which then goes on to its own
  // checks.
  void WriteAt(int64_t position, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(FFile->Seek(FHandle, position, 0), position);
    ASSERT_EQ(FFile->Write(FHandle, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
  }
  std::vector<uint8_t> ReadAt(int64_t position, int32_t count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    EXPECT_EQ(FFile->Seek(FHandle, position, 0), position);
    const int32_t done = FFile->Read(FHandle, bytes.data(), count);
    // Shrinks the result to what was really read, so a short read shows up as a shorter vector and
    // a failed one as an empty vector.
    bytes.resize(done > 0 ? static_cast<size_t>(done) : 0);
    return bytes;
  }
  void TruncateAt(int64_t position) {
    ASSERT_EQ(FFile->Seek(FHandle, position, 0), position);
    // A write of 0 bytes makes the current position the new end of the file, which can cut it or
    // make it longer.
    ASSERT_EQ(FFile->Write(FHandle, nullptr, 0), 0);
  }

  TFileTestFolder FFolder;
  std::unique_ptr<TBaseFile> FFile;
  int32_t FHandle = 0;
};

// Closing handle 2 twice and closing the unknown 77 lower the count just once, from 3 to 2. The
// next Open gives 4 and not the freed 2, so a stale handle cannot reach a file opened later.
TEST_P(BaseFileBehaviour, HandlesCountFromOneAndAreNeverReused) {
  EXPECT_EQ(FFile->Open(), 2);
  EXPECT_EQ(FFile->Open(), 3);
  EXPECT_EQ(FFile->UseCount(), 3);
  FFile->Close(2);
  FFile->Close(2);   // already gone
  FFile->Close(77);  // never given out
  EXPECT_EQ(FFile->UseCount(), 2);
  EXPECT_EQ(FFile->Open(), 4);
  FFile->Close(3);
  FFile->Close(4);
  EXPECT_EQ(FFile->UseCount(), 1);
}

// From 120 a read of 100 finds 30 bytes and leaves the position at 150, not 220. Seeking to 500,
// past the end, is allowed and does not change the size; the read there gives 0.
TEST_P(BaseFileBehaviour, ReadThatPassesTheEndStopsThere) {
  WriteAt(0, std::vector<uint8_t>(150, 7));
  EXPECT_EQ(FFile->Seek(FHandle, 120, 0), 120);
  std::vector<uint8_t> bytes(100);
  EXPECT_EQ(FFile->Read(FHandle, bytes.data(), 100), 30);
  EXPECT_EQ(FFile->Seek(FHandle, 0, 1), 150);
  EXPECT_EQ(FFile->Read(FHandle, bytes.data(), 100), 0);
  EXPECT_EQ(FFile->Seek(FHandle, 500, 0), 500);
  EXPECT_EQ(FFile->Read(FHandle, bytes.data(), 100), 0);
}

// One call reads what a seek from the start and a read give, and leaves the position where they
// leave it: inside the file, across its end and past it.
TEST_P(BaseFileBehaviour, ReadAtIsASeekAndARead) {
  std::vector<uint8_t> written(150);
  // Multiplying by 3 gives 150 different byte values, so a read from a wrong position cannot match
  // by chance.
  for (size_t i = 0; i < written.size(); ++i) written[i] = uint8_t(i * 3 + 1);
  WriteAt(0, written);
  // With 40 bytes asked, 0 and 17 lie inside the file, 120 gets 30 bytes, and 150 and 500 get
  // none.
  for (const int64_t position : {0, 17, 120, 150, 500}) {
    SCOPED_TRACE(position);
    const std::vector<uint8_t> expected = ReadAt(position, 40);
    const int64_t expectedEnd = FFile->Seek(FHandle, 0, 1);
    // Moves the handle away from the tested positions, so a ReadAt that started from the current
    // position would be noticed.
    ASSERT_EQ(FFile->Seek(FHandle, 3, 0), 3);
    std::vector<uint8_t> bytes(40, 0xEE);
    const int32_t done = FFile->ReadAt(FHandle, position, bytes.data(), 40);
    ASSERT_EQ(done, int32_t(expected.size()));
    bytes.resize(size_t(done));
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(FFile->Seek(FHandle, 0, 1), expectedEnd);
  }
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end: 5, then 5 + 3 =
// 8, then 8 - 2 = 6. An unknown origin gives -1, and so does a target that does not fit into 64
// bits, here 40 plus the largest offset.
TEST_P(BaseFileBehaviour, SeekOrigins) {
  WriteAt(0, std::vector<uint8_t>(40, 1));
  EXPECT_EQ(FFile->Seek(FHandle, 5, 0), 5);
  EXPECT_EQ(FFile->Seek(FHandle, 3, 1), 8);
  EXPECT_EQ(FFile->Seek(FHandle, -2, 1), 6);
  EXPECT_EQ(FFile->Seek(FHandle, 0, 2), 40);
  EXPECT_EQ(FFile->Seek(FHandle, 0, 3), -1);
  EXPECT_EQ(FFile->Seek(FHandle, std::numeric_limits<int64_t>::max(), 2), -1);
  EXPECT_EQ(FFile->FileSize(), 40);
}

// The file shrinks from 100 to 10 bytes, then a write at 50 makes it 51 long with zeros from 10 to
// 49. The last step uses the same empty write to lengthen the file to 70,000.
TEST_P(BaseFileBehaviour, WriteOfNothingSetsTheEndOfFile) {
  WriteAt(0, std::vector<uint8_t>(100, 0xAB));
  TruncateAt(10);
  EXPECT_EQ(FFile->FileSize(), 10);
  EXPECT_EQ(ReadAt(0, 100), std::vector<uint8_t>(10, 0xAB));
  // Growing over the cut-off bytes shows zeros, not the old contents.
  WriteAt(50, {1});
  std::vector<uint8_t> expected(51, 0);
  std::fill(expected.begin(), expected.begin() + 10, 0xAB);
  expected[50] = 1;
  EXPECT_EQ(ReadAt(0, 100), expected);
  TruncateAt(70000);
  EXPECT_EQ(FFile->FileSize(), 70000);
  EXPECT_EQ(ReadAt(69990, 100), std::vector<uint8_t>(10, 0));
}

TEST_P(BaseFileBehaviour, FlushSucceeds) {
  WriteAt(0, {1, 2, 3});
  EXPECT_TRUE(FFile->Flush(FHandle));
}

// The first lock covers bytes 100 to 109. Byte 109 is therefore refused, while the neighbours 99
// and 110 can be locked. Unlock finds a range by its start and ignores the count, so 105 fails
// although it lies inside.
TEST_P(BaseFileBehaviour, RangeLocksRefuseEveryOverlap) {
  ASSERT_TRUE(FFile->Lock(100, 10));
  EXPECT_FALSE(FFile->Lock(109, 1));
  EXPECT_TRUE(FFile->Lock(110, 1));
  EXPECT_TRUE(FFile->Lock(99, 1));
  EXPECT_FALSE(FFile->Lock(100, 1));    // a second lock of a held range, same object
  EXPECT_FALSE(FFile->Unlock(105, 1));  // no range starts there
  EXPECT_TRUE(FFile->Unlock(100, 5));   // releases the whole 10-byte range
  EXPECT_FALSE(FFile->Unlock(100, 10));
  EXPECT_TRUE(FFile->Lock(100, 10));
}

TEST_P(BaseFileBehaviour, LockBytesOfBothLayoutsWork) {
  constexpr int64_t MaxOffset = std::numeric_limits<int64_t>::max();
  // Standard layout: the lock file's list write range and its transaction-write range.
  EXPECT_TRUE(FFile->Lock(0xFFFF0000, 0xFFFF));
  // This range ends at 0xFFFEEFFF, its last byte, well below the first one; the next line asks for
  // exactly that byte and is refused.
  EXPECT_TRUE(FFile->Lock(0xEFFF0000, 0xFFFF000));
  EXPECT_FALSE(FFile->Lock(0xFFFEEFFF, 1));
  // Large files: record bytes right below the largest offset.
  EXPECT_TRUE(FFile->Lock(MaxOffset - 1, 1));
  // Ends one byte below MaxOffset - 1 and so touches the lock above without overlapping it.
  EXPECT_TRUE(FFile->Lock(MaxOffset - 1000000000, 1000000000 - 1));
  EXPECT_FALSE(FFile->Lock(MaxOffset - 1000000000, 1));
  // Two bytes from the largest offset would end beyond the 64-bit range, so the lock is refused
  // instead of wrapping round.
  EXPECT_FALSE(FFile->Lock(MaxOffset, 2));
  EXPECT_TRUE(FFile->Unlock(MaxOffset - 1, 1));
  EXPECT_TRUE(FFile->Unlock(MaxOffset - 1000000000, 1000000000 - 1));
}

// Random writes, reads, seeks and truncations of one handle against a byte vector.
TEST_P(BaseFileBehaviour, AgreesWithAModelOfItsBytes) {
  // The fixed seed repeats the same steps in each run, so the step number in a failure message is
  // enough to find it again.
  std::mt19937 random(4711);
  std::vector<uint8_t> model;
  for (int step = 0; step < 400; ++step) {
    // Reaches up to 69,999 bytes past the current end, so gaps and reads beyond the end occur.
    // Adding 70,000 also keeps the divisor above zero while the model is empty.
    const int64_t position = static_cast<int64_t>(random() % (model.size() + 70000));
    switch (random() % 4) {
      case 0:
      case 1: {
        std::vector<uint8_t> bytes(1 + random() % 70000);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        WriteAt(position, bytes);
        // A write inside the file must not change its size; one beyond the end fills the gap with
        // zeros, as resize does here.
        if (model.size() < position + bytes.size()) model.resize(position + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + position);
        break;
      }
      case 2: {
        const int32_t count = static_cast<int32_t>(random() % 70000);
        std::vector<uint8_t> expected;
        // At or past the end the expected result stays empty, which also avoids building iterators
        // outside the model.
        if (position < static_cast<int64_t>(model.size()))
          expected.assign(model.begin() + position,
                          model.begin() + std::min<int64_t>(position + count, model.size()));
        ASSERT_EQ(ReadAt(position, count), expected) << "step " << step;
        break;
      }
      default:
        TruncateAt(position);
        // One resize models both directions: it drops the tail or adds zeros.
        model.resize(static_cast<size_t>(position), 0);
        break;
    }
    ASSERT_EQ(FFile->FileSize(), static_cast<int64_t>(model.size())) << "step " << step;
  }
  // Asks for one byte more than the model holds, so surplus bytes at the end would show.
  EXPECT_EQ(ReadAt(0, static_cast<int32_t>(model.size()) + 1), model);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, BaseFileBehaviour,
                         testing::Values(TFileKind::Memory, TFileKind::Physical), KindName);

// The base class alone keeps sizes and positions without contents.
TEST(BaseFile, KeepsSizeAndPositionsPerHandle) {
  TBaseFile file(nullptr);
  const int32_t first = file.CreateNew();
  const int32_t second = file.Open();
  char buffer[8] = {};
  EXPECT_EQ(file.Write(first, buffer, 8), 8);
  EXPECT_EQ(file.FileSize(), 8);
  EXPECT_EQ(file.Seek(second, 0, 1), 0);
  EXPECT_EQ(file.Read(second, buffer, 100), 8);
  EXPECT_EQ(file.Read(99, buffer, 1), 0);
  EXPECT_EQ(file.Write(99, buffer, 1), 0);
  EXPECT_EQ(file.Seek(99, 4, 0), 0);
  EXPECT_EQ(file.Seek(first, -4, 0), -4);
  EXPECT_EQ(file.Read(first, buffer, 1), 0);
  EXPECT_EQ(file.Write(first, buffer, 1), -1);
  EXPECT_EQ(file.Rename("other"), 0);
  EXPECT_EQ(file.FileName(), "other");
  EXPECT_EQ(file.Delete(), 0);
}

}  // namespace
}  // namespace arca
