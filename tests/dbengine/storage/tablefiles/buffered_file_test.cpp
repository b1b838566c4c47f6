/*
 * Tests the page buffer and the buffered file that caches such buffers, on a file of 24-byte
 * blocks held in memory. The first tests drive a buffer by itself through resizing, copying,
 * comparing, reading and writing, setting its flags and counts directly. The later ones turn to
 * the file, where GetBuffer and PutBuffer bracket the use of a block, and look at cache sizing,
 * statistics and the details an engine error carries.
 */
#include "dbengine/storage/tablefiles/buffered_file.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/test_block_file.h"

namespace arca {
namespace {

using test_support::TTestBlockFile;
using test_support::TTestTable;

class BufferedFileTest : public arca::test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    // Must stay the same name that SetFileName gives the file below.
    test_support::RegisterCountingFile(Engine(), "blocks.dat");
    Table = std::make_unique<TTestTable>(Engine());
    File = std::make_unique<TTestBlockFile>(*Table);
    File->SetInMemory(true);
    File->SetFileName("blocks.dat");
    File->Create(24);
  }
  void TearDown() override {
    File.reset();
    ArcaEngineTest::TearDown();
  }

  // File is constructed from this table, so the table is declared first and destroyed last.
  std::unique_ptr<TTestTable> Table;
  std::unique_ptr<TTestBlockFile> File;
};

TEST_F(BufferedFileTest, BufferSizeAndCopies) {
  TBuffer buffer(*File);
  ASSERT_EQ(buffer.Size(), 24);
  EXPECT_EQ(std::vector<uint8_t>(buffer.Buffer(), buffer.Buffer() + 24),
            std::vector<uint8_t>(24, 0));
  std::memset(buffer.Buffer(), 0xAB, 24);
  // Shrinking keeps the allocation; growing again zero-fills the bytes given back.
  buffer.SetSize(10);
  EXPECT_EQ(buffer.BufferSize(), 24);
  buffer.SetSize(24);
  EXPECT_EQ(buffer.Buffer()[9], 0xAB);
  EXPECT_EQ(buffer.Buffer()[10], 0);
  EXPECT_EQ(buffer.Buffer()[23], 0);
  // So does growing past the allocation.
  std::memset(buffer.Buffer(), 0xAB, 24);
  // Bytes 10 to 23 still hold 0xAB at this point, so growing to 40 has to clear those 14 as well
  // as the 16 new ones, 30 in all.
  buffer.SetSize(10);
  buffer.SetSize(40);
  EXPECT_EQ(buffer.Buffer()[9], 0xAB);
  EXPECT_EQ(std::vector<uint8_t>(buffer.Buffer() + 10, buffer.Buffer() + 40),
            std::vector<uint8_t>(30, 0));
  // Unlike the shrink to 10, size 0 leaves no memory behind, so the next SetSize starts from
  // nothing.
  buffer.SetSize(0);
  EXPECT_EQ(buffer.Buffer(), nullptr);
  buffer.SetSize(24);

  uint8_t source[24];
  for (int i = 0; i < 24; ++i) source[i] = uint8_t(i + 1);
  buffer.CopyBuffer(source);
  EXPECT_TRUE(buffer.IsDirty());
  EXPECT_TRUE(buffer.IsEqualToBuffer(source));
  buffer.SetNumber(7);

  TBuffer other(*File);
  EXPECT_FALSE(other.IsEqualTo(buffer));
  other.Copy(buffer);
  EXPECT_TRUE(other.IsEqualTo(buffer));
  EXPECT_TRUE(other.IsDirty());
  EXPECT_EQ(other.Number(), 7);
  // With 0 bytes against 24 the comparison has to fail on size.
  other.SetSize(0);
  EXPECT_FALSE(buffer.IsEqualTo(other));
  uint8_t target[24] = {};
  buffer.CopyToBuffer(target);
  EXPECT_EQ(std::memcmp(target, source, 24), 0);

  // Held once, to show that Initialize refills the content and clears the dirty flag but keeps the
  // block number and the use count.
  buffer.IncUseCount();
  buffer.Initialize(0);
  EXPECT_FALSE(buffer.IsDirty());
  EXPECT_EQ(buffer.Number(), 7);
  EXPECT_EQ(buffer.UseCount(), 1);
  EXPECT_TRUE(buffer.IsEqualToBuffer(std::vector<uint8_t>(24, 0).data()));
  buffer.DecUseCount();
  // One release more than there were holds: the count goes 1, 0, 0 and does not turn negative.
  buffer.DecUseCount();
  EXPECT_EQ(buffer.UseCount(), 0);
}

TEST_F(BufferedFileTest, ReadLeavesHeldDirtyAndProtectedContent) {
  uint8_t disk[24];
  std::memset(disk, 0x55, sizeof disk);
  uint8_t mine[24];
  std::memset(mine, 0x11, sizeof mine);
  // Each case sets one condition alone, which shows that any of the three is enough to keep Read
  // from overwriting the content.
  struct TCase {
    const char* Name;
    bool Held, Dirty, Protected;
  };
  for (const TCase& c : {TCase{"held", true, false, false}, TCase{"dirty", false, true, false},
                         TCase{"protected", false, false, true}}) {
    SCOPED_TRACE(c.Name);
    TBuffer buffer(*File);
    std::memcpy(buffer.Buffer(), mine, 24);
    if (c.Held) buffer.IncUseCount();
    buffer.SetIsDirty(c.Dirty);
    buffer.SetReadFlag(c.Protected);
    buffer.Read(disk);
    EXPECT_TRUE(buffer.IsEqualToBuffer(mine));
    EXPECT_FALSE(buffer.ReadFlag());
    if (c.Protected) {
      // Protection lasts for one read.
      buffer.Read(disk);
      EXPECT_TRUE(buffer.IsEqualToBuffer(disk));
    }
  }
  TBuffer buffer(*File);
  buffer.SetWriteFlag(true);
  buffer.SetIsDirty(true);
  uint8_t target[24] = {};
  buffer.Write(target);
  EXPECT_FALSE(buffer.IsDirty());
  EXPECT_FALSE(buffer.WriteFlag());
}

TEST_F(BufferedFileTest, CacheSizeFromMemoryBudget) {
  // 65536 div (4083 + s) is 15 for any s from 14 to 286.
  EXPECT_EQ(TTestBlockFile::CalcMaxBuffers(65536, 8192, 4083, 14), 15);
  // The divisors at the two ends are 4097 and 4369; 4096 would give 16 and 4370 would give 14.
  EXPECT_EQ(TTestBlockFile::CalcMaxBuffers(65536, 8192, 4083, 286), 15);
  EXPECT_EQ(TTestBlockFile::CalcMaxBuffers(32768, 8192, 200, 56), 128);
  // 32768 div 16 is 2048, so the limit of 100 decides.
  EXPECT_EQ(TTestBlockFile::CalcMaxBuffers(32768, 100, 8, 8), 100);
  // A block size of 0 yields the limit itself; dividing by the remaining 56 would give 585.
  EXPECT_EQ(TTestBlockFile::CalcMaxBuffers(32768, 8192, 0, 56), 8192);
  // The budget does not cover one block, yet the result stays at 1, as it does below when the
  // limit is 0 too.
  EXPECT_EQ(TTestBlockFile::CalcMaxBuffers(10, 8192, 4083, 56), 1);
  EXPECT_EQ(TTestBlockFile::CalcMaxBuffers(0, 0, 0, 0), 1);
}

TEST_F(BufferedFileTest, InitializeBuffersResetsStatisticsAndSizesCache) {
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 1, false, 0, buffer));
  File->PutBuffer(buffer);
  File->FlushBuffers();
  File->FreeBuffers();
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 1, false, 0, buffer));
  File->PutBuffer(buffer);
  // The two requests for block 1 come out as one hit and one miss, with a single read of 24 bytes.
  EXPECT_EQ(File->CacheHits(), 1);
  EXPECT_EQ(File->CacheMisses(), 1);
  EXPECT_EQ(File->Reads(), 1);
  EXPECT_EQ(File->Writes(), 1);
  EXPECT_EQ(File->TotalReads(), 24);
  File->MaxBuffers = 5;
  File->ReadAheadReserve = 2;
  File->InitializeBuffers();
  EXPECT_EQ(File->CacheHits(), 0);
  EXPECT_EQ(File->CacheMisses(), 0);
  EXPECT_EQ(File->Reads(), 0);
  EXPECT_EQ(File->Writes(), 0);
  // The byte total runs on across the reset, unlike the four counters above.
  EXPECT_EQ(File->TotalReads(), 24);
  // The read-ahead reserve of 2 is not taken out of the capacity of 5.
  EXPECT_EQ(File->BufferCapacity(), 5);
  EXPECT_EQ(File->ReadAheadBuffers(), 2);
}

TEST_F(BufferedFileTest, ErrorsNameTableAndDatabase) {
  TBuffer* buffer = nullptr;
  // Blocks are numbered from 1, so a request for block 0 is reported as a corrupt file.
  EXPECT_THROW(File->GetBuffer(nullptr, 0, 0, false, 0, buffer), EArcaEngineError);
  EXPECT_EQ(Engine().LastErrorNumber(), ARCA_FILECORRUPT);
  EXPECT_EQ(Engine().LastErrorTableName(), "Blocks");
  EXPECT_EQ(Engine().LastErrorDatabaseName(), "Memory");
  EXPECT_EQ(File->ProperFileName(), "Blocks");
}

}  // namespace
}  // namespace arca
