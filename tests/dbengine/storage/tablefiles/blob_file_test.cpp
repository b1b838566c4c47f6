/*
 * Runs TBlobFile on files in a test folder, and once in the memory file system, comparing what its
 * methods report with the raw bytes stored. A file is a 512-byte header followed by blocks
 * numbered from 1, each with an 18-byte block header and, at the usual 512-byte block size, 494
 * bytes of data; longer values run through a chain of blocks linked by number. The fixture holds
 * one current file, which CreateFile and OpenFile replace. Typical tests write a chain, close,
 * inspect or alter the bytes on disk, and open again. A block taken from the file has to be handed
 * back with PutBuffer.
 */
#include "dbengine/storage/tablefiles/blob_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/tablefiles/buffer_cursor.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/util/md5_digest.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/test_table_owner.h"

namespace arca {
namespace {

using test_support::ErrorCodeOf;
using test_support::ReadDiskFile;
using test_support::WriteDiskFile;
using Bytes = std::vector<uint8_t>;

Bytes SampleValue(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes value(size);
  for (auto& b : value) b = uint8_t(random());
  return value;
}

// Header fields sit at odd offsets such as 25 and 29, so the value is copied out rather than read
// through a cast pointer.
int32_t Int32At(const Bytes& bytes, size_t offset) {
  int32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

uint16_t UInt16At(const Bytes& bytes, size_t offset) {
  uint16_t value;
  std::memcpy(&value, bytes.data() + offset, 2);
  return value;
}

// The table that owns the BLOB file.
class TestTable : public test_support::TTestTableOwner<> {
 public:
  // The table and database names given here are the ones ErrorsNameTheTableAndDatabase expects to
  // find in the exception.
  explicit TestTable(TDataEngine& Engine) : TTestTableOwner(Engine, "Blobs", "Blobs", "TestDB") {}
};

class BlobFileTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
    FTable = std::make_unique<TestTable>(Engine());
    FName = FFolder / "blobs.blb";
  }
  // Undoes SetUp in reverse: the file was built on *FTable and the table on Engine(), so each is
  // released before what it refers to.
  void TearDown() override {
    FFile.reset();
    FTable.reset();
    ArcaEngineTest::TearDown();
  }

  // Assigning FFile destroys the previous file object, so references from an earlier CreateFile or
  // OpenFile are dead after this call. FName and FInMemory are read here and must be set
  // beforehand.
  TBlobFile& NewFile() {
    FFile = std::make_unique<TBlobFile>(*FTable);
    FFile->SetFileName(FName);
    FFile->SetInMemory(FInMemory);
    return *FFile;
  }
  // A new file with its header on disk, open.
  TBlobFile& CreateFile() {
    TBlobFile& file = NewFile();
    file.CreateFile();
    // Forced, because a plain WriteHeader(false) writes nothing unless the header is dirty. This
    // write raises the update stamp of a new file from 0 to 1.
    file.WriteHeader(true);
    file.InitializeBuffers();
    return file;
  }
  TBlobFile& OpenFile() {
    TBlobFile& file = NewFile();
    // May throw on a bad header. FFile is already set by then, so a test can still ask it whether
    // the file is open.
    file.OpenFile();
    return file;
  }
  // Flushes blocks and header and closes.
  void CloseFile() {
    // Blocks go out before the header that counts them. The header is written only if dirty, so
    // closing a file that was merely read leaves its stamp alone.
    FFile->FlushBuffers();
    FFile->WriteHeader(false);
    FFile->CloseFile();
  }

  // The caller holds the block until it passes it to PutBuffer. The cast relies on the buffers of
  // a BLOB file being TBlock objects.
  TBlock* GetBlock(TBlobFile& file, int32_t number) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, 0, number, false, kDirectionNone, buffer));
    return static_cast<TBlock*>(buffer);
  }
  // The cursor's allocation: the head of the free chain (or a new block), whose next number
  // becomes the head, initialised.
  TBlock* AllocateBlock(TBlobFile& file) {
    TBlock* block = GetBlock(file, file.GetNextFreeBlockNumber());
    // The link must be read before Initialize clears it. With a free chain 3 -> 2, the first call
    // returns block 3 and makes 2 the head; the second returns 2 and leaves the head at 0, after
    // which new blocks are added at the end.
    file.SetNextFreeBlockNumber(block->NextNumber());
    block->Initialize(0);
    return block;
  }

  // Stores the value as a new chain the way the cursor writes one; returns its first block.
  int32_t WriteChain(TBlobFile& file, const Bytes& value, int32_t signature) {
    const int32_t room = file.BufferSize();
    TBlock* block = AllocateBlock(file);
    const int32_t first = block->Number();
    // Signature and total length belong to the first block alone; later blocks of the chain keep
    // the zeros from Initialize.
    block->SetSignature(signature);
    block->SetTotalLength(int32_t(value.size()));
    size_t written = 0;
    for (;;) {
      // A value of 1200 bytes is cut into parts of 494, 494 and 212.
      const uint16_t part = uint16_t(std::min<size_t>(room, value.size() - written));
      written += block->PutBlockData(0, part, value.data() + written);
      // Tested after the write, so a value of exactly 494 bytes does not get an empty second
      // block, while an empty value would still get its one block.
      if (written == value.size()) break;
      TBlock* next = AllocateBlock(file);
      // The next block is allocated while the current one is still held, because its number has to
      // be stored in the current block before that is handed back.
      block->SetNextNumber(next->Number());
      next->SetPrevNumber(block->Number());
      file.PutBuffer(block);
      block = next;
    }
    file.PutBuffer(block);
    return first;
  }

  // Reads a chain back the way the cursor does, guarded by TBlobChainCheck.
  Bytes ReadChain(TBlobFile& file, int32_t first) {
    TBlobChainCheck check(file);
    // Each number is checked before the block is fetched. GetBuffer could take the number just
    // past the last block as a request to extend the file.
    check.VisitBlock(first);
    TBlock* block = GetBlock(file, first);
    Bytes value;
    try {
      // Checked before the resize, so that a negative or oversized stored length cannot decide how
      // much memory is allocated.
      check.CheckTotalLength(block->TotalLength());
      value.resize(size_t(block->TotalLength()));
      size_t read = 0;
      while (read < value.size()) {
        const uint16_t part = uint16_t(std::min<size_t>(file.BufferSize(), value.size() - read));
        const uint16_t got = block->GetBlockData(0, part, value.data() + read);
        read += got;
        // Reading ends at a block that gives less than asked, at the full length, or at the end of
        // the chain. In the first and last case the value comes out shorter than the total length.
        if (got < part || read == value.size() || block->NextNumber() == 0) break;
        const int32_t next = block->NextNumber();
        file.PutBuffer(block);
        // VisitBlock may throw while no block is held. Without this the handler below would hand
        // back the same block a second time.
        block = nullptr;
        check.VisitBlock(next);
        block = GetBlock(file, next);
      }
      value.resize(read);
    } catch (...) {
      file.PutBuffer(block);
      throw;
    }
    file.PutBuffer(block);
    return value;
  }

  TFileTestFolder FFolder;
  std::unique_ptr<TestTable> FTable;
  std::unique_ptr<TBlobFile> FFile;
  std::string FName;
  bool FInMemory = false;
};

// --- Header ---

TEST_F(BlobFileTest, NewHeaderBytesAtTheirOffsets) {
  CreateFile();
  EXPECT_TRUE(FTable->WrittenTo());
  // Closes directly instead of through the fixture's CloseFile, so the bytes on disk come from the
  // single header write in CreateFile.
  FFile->CloseFile();

  const Bytes bytes = ReadDiskFile(FName);
  ASSERT_EQ(bytes.size(), 512u);
  Bytes expected(512, 0);
  expected[0] = 1;  // UpdateStamp raised by the write
  expected[8] = 6;  // VersionNum
  // The 16 digest bytes fill offsets 9 to 24, right up to NextFreeBlock.
  MD5DigestToBytes(Engine().SignatureDigest(), expected.data() + 9);
  expected[29] = 1;  // NextEndingBlock; NextFreeBlock at 25 stays 0
  expected[33] = 1;  // the header was dirty when written
  EXPECT_EQ(bytes, expected);

  TBlobFile& file = OpenFile();
  TBlobHeader header;
  file.GetHeader(header);
  EXPECT_EQ(header.UpdateStamp, 1);
  EXPECT_EQ(header.NextEndingBlock, 1);
  // The stored byte is 1, yet the opened header is not dirty: the flag on disk does not carry over
  // into the new session.
  EXPECT_FALSE(header.IsDirty);
  EXPECT_EQ(file.IOBlocksUsed(), 0);
  EXPECT_EQ(file.FileSize(), 512);
  EXPECT_EQ(file.LastUpdateStamp(), 1);
  // Only a dirty or forced header is written, each time with a new stamp.
  EXPECT_FALSE(file.WriteHeader(false));
  EXPECT_TRUE(file.WriteHeader(true));
  EXPECT_EQ(file.LastUpdateStamp(), 2);
  // Raises the stamp to 3 in memory and marks the header dirty, so the unforced write that follows
  // goes through and stores 4.
  file.UpdateHeaderStamp();
  EXPECT_EQ(file.LastUpdateStamp(), 3);
  EXPECT_TRUE(file.WriteHeader(false));
  file.CloseFile();
  EXPECT_EQ(Int32At(ReadDiskFile(FName), 0), 4);
}

TEST_F(BlobFileTest, UpdateStampWrapsPastTheLargestValue) {
  CreateFile();
  FFile->CloseFile();
  Bytes disk = ReadDiskFile(FName);
  const int32_t largest = INT32_MAX;
  // The stamp is the first field of the header, at offset 0.
  std::memcpy(disk.data(), &largest, 4);
  WriteDiskFile(FName, disk);

  TBlobFile& file = OpenFile();
  EXPECT_EQ(file.LastUpdateStamp(), INT32_MAX);
  file.UpdateHeaderStamp();
  EXPECT_EQ(file.LastUpdateStamp(), INT32_MIN);
  EXPECT_TRUE(file.WriteHeader(false));
  file.CloseFile();
  // Two raises happen in all: UpdateHeaderStamp wraps to INT32_MIN, then the write adds one more.
  EXPECT_EQ(Int32At(ReadDiskFile(FName), 0), INT32_MIN + 1);
}

TEST_F(BlobFileTest, OpenChecksVersionSignatureAndSizes) {
  CreateFile();
  FFile->CloseFile();
  const Bytes good = ReadDiskFile(FName);

  struct Case {
    const char* what;
    size_t offset;
    int32_t value;  // stored as one byte at VersionNum, else as 4 bytes
    TEngineErrorCode expected;
  };
  const Case cases[] = {
      {"version 0", 8, 0, ARCA_OLDVERSION},
      {"version 5", 8, 5, ARCA_OLDVERSION},
      {"version 7", 8, 7, ARCA_BADSIGNATURE},
      {"foreign signature", 9, 0x12345678, ARCA_BADSIGNATURE},
      {"no blocks count", 29, 0, ARCA_HEADERCORRUPT},
      {"negative blocks count", 29, -5, ARCA_HEADERCORRUPT},
  };
  // Versions below 6 are reported as old, while a higher one counts as a bad signature. The
  // foreign signature case overwrites just the first 4 of the 16 digest bytes, which is enough to
  // be refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    if (c.offset == 8)
      bytes[8] = uint8_t(c.value);
    else
      std::memcpy(bytes.data() + c.offset, &c.value, 4);
    WriteDiskFile(FName, bytes);
    EXPECT_EQ(ErrorCodeOf([&] { OpenFile(); }), c.expected);
    // A failed open must not leave the file open, or the next case could not count on rewriting
    // it.
    EXPECT_FALSE(FFile->IsOpen());
  }

  // Block sizes that leave no data room or that the 16-bit Length cannot count.
  WriteDiskFile(FName, good);
  // With 18 bytes of block header, sizes 0 and 18 leave no data bytes, and 65554 leaves 65536, one
  // more than a 16-bit length can hold.
  for (int32_t size : {0, 18, 65536 + 18}) {
    SCOPED_TRACE(size);
    FTable->BlockSize = size;
    EXPECT_EQ(ErrorCodeOf([&] { OpenFile(); }), ARCA_HEADERCORRUPT);
  }
}

// Acceptance runs one way: an engine with another signature opens files stamped with the built-in
// one, but an engine using the built-in signature refuses files stamped with another.
TEST_F(BlobFileTest, FilesOfTheBuiltInSignatureOpenUnderAnother) {
  CreateFile();  // stamped with the built-in signature
  FFile->CloseFile();
  Engine().SetSignature("OtherSign!");
  EXPECT_EQ(ErrorCodeOf([&] { OpenFile(); }), 0);
  FFile->CloseFile();

  // A file of the other signature opens; once the engine goes back it is foreign.
  CreateFile();
  FFile->CloseFile();
  EXPECT_EQ(ErrorCodeOf([&] { OpenFile(); }), 0);
  FFile->CloseFile();
  Engine().SetSignature(kDefaultEngineSignature);
  EXPECT_EQ(ErrorCodeOf([&] { OpenFile(); }), ARCA_BADSIGNATURE);
}

TEST_F(BlobFileTest, ErrorsNameTheTableAndDatabase) {
  CreateFile();
  try {
    FFile->BufferCorrupt();
    FAIL();
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_MEMOCORRUPT);
    EXPECT_EQ(e.ErrorTableName(), "Blobs");
    EXPECT_EQ(e.ErrorDatabaseName(), "TestDB");
  }
}

TEST_F(BlobFileTest, ClearHeaderCutsTheFileAndResetsTheCounters) {
  TBlobFile& file = CreateFile();
  // 1200 bytes take three blocks. The free head set next is nonzero too, so the test can see both
  // counters being reset.
  WriteChain(file, SampleValue(1200, 1), 9);
  file.SetNextFreeBlockNumber(2);
  CloseFile();

  TBlobFile& reopened = OpenFile();
  ASSERT_EQ(reopened.IOBlocksUsed(), 3);
  TBlobHeader before;
  reopened.GetHeader(before);
  reopened.ClearHeader();
  TBlobHeader header;
  reopened.GetHeader(header);
  EXPECT_GE(header.UpdateStamp, before.UpdateStamp);  // never back to a stamp others have seen
  EXPECT_EQ(header.VersionNum, 6);
  EXPECT_EQ(header.NextEndingBlock, 1);
  EXPECT_EQ(header.NextFreeBlock, 0);
  EXPECT_TRUE(header.IsDirty);
  EXPECT_EQ(ReadDiskFile(FName).size(), 512u);
  // Drops the buffers before CloseFile flushes, so that no block of the old content can be written
  // behind the cleared header.
  reopened.FreeBuffers();
  CloseFile();
  // Strictly greater here, since writing the dirty header raises the stamp once more, whereas
  // ClearHeader alone may leave it equal.
  EXPECT_GT(Int32At(ReadDiskFile(FName), 0), before.UpdateStamp);
}

TEST_F(BlobFileTest, CheckForChangesSeesAnotherWriter) {
  CreateFile();
  FFile->CloseFile();
  OpenFile();
  // The second file object has its own table and its own copy of the header, and so stands for
  // another session on the same file.
  TestTable otherTable(Engine());
  TBlobFile other(otherTable);
  other.SetFileName(FName);
  other.OpenFile();

  EXPECT_FALSE(other.CheckForChanges());
  FFile->WriteHeader(true);
  EXPECT_TRUE(other.CheckForChanges());
  EXPECT_EQ(other.LastUpdateStamp(), FFile->LastUpdateStamp());
  // The check before this took over the new header, so the same write is reported once and not
  // again.
  EXPECT_FALSE(other.CheckForChanges());
  other.CloseFile();
}

TEST_F(BlobFileTest, CheckHeaderAndValidBlockNumbers) {
  TBlobFile& file = CreateFile();
  // With no blocks only 0 is valid.
  EXPECT_TRUE(file.ValidBlockNumber(0));
  EXPECT_FALSE(file.ValidBlockNumber(1));
  WriteChain(file, SampleValue(1000, 2), 1);  // three blocks
  // Zero stays valid because it means "no block" in links and in the free head; 3 is the last
  // block of the file.
  for (int32_t number : {0, 1, 3}) EXPECT_TRUE(file.ValidBlockNumber(number)) << number;
  for (int32_t number : {-1, 4}) EXPECT_FALSE(file.ValidBlockNumber(number)) << number;

  for (int32_t head : {0, 3}) {
    file.SetNextFreeBlockNumber(head);
    EXPECT_EQ(ErrorCodeOf([&] { file.CheckHeader(); }), 0) << head;
  }
  // Block 4 would be the next one added, but a stored head may name only blocks that exist.
  for (int32_t head : {-1, 4}) {
    file.SetNextFreeBlockNumber(head);
    EXPECT_EQ(ErrorCodeOf([&] { file.CheckHeader(); }), ARCA_HEADERCORRUPT) << head;
  }
}

// --- Chains of blocks ---

TEST_F(BlobFileTest, ChainsTakeAsManyBlocksAsTheirLengthNeeds) {
  struct Case {
    size_t size;
    int32_t blocks;
  };
  // 494 data bytes per 512-byte block.
  const Case cases[] = {{1, 1}, {494, 1}, {495, 2}, {988, 2}, {989, 3}, {2000, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes value = SampleValue(c.size, unsigned(c.size));
    TBlobFile& file = CreateFile();
    const int32_t first = WriteChain(file, value, 0x5A5A0001);
    // Each case creates the file anew under the same name; a first block of 1 shows that nothing
    // of the previous case is left.
    ASSERT_EQ(first, 1);
    EXPECT_EQ(file.IOBlocksUsed(), c.blocks);
    CloseFile();

    const Bytes bytes = ReadDiskFile(FName);
    ASSERT_EQ(bytes.size(), 512u + 512u * size_t(c.blocks));
    // NextEndingBlock is the number the next added block will get, so it is one above the count of
    // blocks.
    EXPECT_EQ(Int32At(bytes, 29), c.blocks + 1);
    size_t offset = 0;
    for (int32_t n = 1; n <= c.blocks; ++n) {
      SCOPED_TRACE(n);
      // Numbering starts at 1 and the header takes the first 512 bytes, so block 1 is at 512 and
      // block 2 at 1024.
      const size_t at = 512 + size_t(n - 1) * 512;
      const size_t length = std::min<size_t>(494, c.size - offset);
      EXPECT_EQ(Int32At(bytes, at + 0), n == 1 ? 0 : n - 1);             // PrevNumber
      EXPECT_EQ(Int32At(bytes, at + 4), n == c.blocks ? 0 : n + 1);      // NextNumber
      EXPECT_EQ(UInt16At(bytes, at + 8), length);                        // Length
      EXPECT_EQ(Int32At(bytes, at + 10), n == 1 ? 0x5A5A0001 : 0);       // Signature
      EXPECT_EQ(Int32At(bytes, at + 14), n == 1 ? int32_t(c.size) : 0);  // TotalLength
      EXPECT_TRUE(std::equal(value.begin() + offset, value.begin() + offset + length,
                             bytes.begin() + at + 18));
      // The unused rest of the data area is zero.
      EXPECT_TRUE(std::all_of(bytes.begin() + at + 18 + length, bytes.begin() + at + 512,
                              [](uint8_t b) { return b == 0; }));
      offset += length;
    }

    TBlobFile& reopened = OpenFile();
    EXPECT_EQ(ReadChain(reopened, first), value);
    reopened.CloseFile();
  }
}

TEST_F(BlobFileTest, ChainsInTheMemoryFileSystem) {
  FInMemory = true;
  // Set before CreateFile, because NewFile passes the name and the in-memory choice to the file
  // object.
  FName = "Memory/blobs.blb";
  TBlobFile& file = CreateFile();
  const Bytes value = SampleValue(1500, 9);
  const int32_t first = WriteChain(file, value, 3);
  CloseFile();
  TBlobFile& reopened = OpenFile();
  // 1500 bytes are three full blocks and 18 bytes in a fourth.
  EXPECT_EQ(reopened.IOBlocksUsed(), 4);
  EXPECT_EQ(reopened.GetSize(), 512 + 4 * 512);
  EXPECT_EQ(ReadChain(reopened, first), value);
  reopened.ClearHeader();
  EXPECT_EQ(reopened.GetSize(), 512);
  reopened.FreeBuffers();
  CloseFile();
  // This file does not live in the test folder, so the test removes it itself.
  reopened.DeleteFile();
}

TEST_F(BlobFileTest, FreeBlocksAreTakenBeforeTheFileGrows) {
  TBlobFile& file = CreateFile();
  WriteChain(file, SampleValue(494 * 3, 3), 1);  // blocks 1 to 3
  // Blocks 2 and 3 become a free chain 3 -> 2: the engine never frees a block, but a file may
  // carry such a chain.
  TBlock* block2 = GetBlock(file, 2);
  // Block 2 still points to block 3 from the value's chain. Clearing the link makes it the end of
  // the free chain; otherwise 3 and 2 would point at each other.
  block2->SetNextNumber(0);
  file.PutBuffer(block2);
  TBlock* block3 = GetBlock(file, 3);
  block3->SetNextNumber(2);
  file.PutBuffer(block3);
  file.SetNextFreeBlockNumber(3);
  CloseFile();
  EXPECT_EQ(Int32At(ReadDiskFile(FName), 25), 3);

  TBlobFile& reopened = OpenFile();
  EXPECT_EQ(reopened.GetNextFreeBlockNumber(), 3);
  // The free chain gives 3 and then 2; with it used up, blocks 4 and 5 extend the file.
  const int32_t taken[] = {3, 2, 4, 5};
  for (int32_t expected : taken) {
    TBlock* block = AllocateBlock(reopened);
    EXPECT_EQ(block->Number(), expected);
    EXPECT_EQ(block->NextNumber(), 0);  // initialised
    EXPECT_EQ(block->Length(), 0);
    reopened.PutBuffer(block);
  }
  EXPECT_EQ(reopened.IOBlocksUsed(), 5);
  // With no free block stored, the getter answers with the number of the block that would be added
  // next, while the header field itself stays 0.
  EXPECT_EQ(reopened.GetNextFreeBlockNumber(), 6);
  TBlobHeader header;
  reopened.GetHeader(header);
  EXPECT_EQ(header.NextFreeBlock, 0);

  // Setting the head marks the header dirty only when it changes.
  CloseFile();
  TBlobFile& again = OpenFile();
  again.SetNextFreeBlockNumber(0);
  EXPECT_FALSE(again.WriteHeader(false));
  again.SetNextFreeBlockNumber(1);
  EXPECT_TRUE(again.WriteHeader(false));
  again.CloseFile();
}

TEST_F(BlobFileTest, ChainCheckRefusesLoopsAndBlocksOutsideTheFile) {
  TBlobFile& file = CreateFile();
  WriteChain(file, SampleValue(494 * 3, 4), 1);  // blocks 1 to 3
  // The data room of all three blocks together, 1482 bytes, is the longest total length the check
  // accepts.
  const int32_t capacity = 3 * 494;

  TBlobChainCheck check(file);
  for (int32_t number : {1, 2, 3}) check.VisitBlock(number);
  EXPECT_EQ(ErrorCodeOf([&] { check.VisitBlock(2); }), ARCA_MEMOCORRUPT);

  // Zero passes ValidBlockNumber as "no block", but it is refused here because a walk can only
  // visit a block that exists.
  for (int32_t number : {0, -1, 4, INT32_MAX}) {
    TBlobChainCheck fresh(file);
    EXPECT_EQ(ErrorCodeOf([&] { fresh.VisitBlock(number); }), ARCA_MEMOCORRUPT) << number;
  }
  for (int32_t length : {-1, capacity + 1, INT32_MAX}) {
    TBlobChainCheck fresh(file);
    EXPECT_EQ(ErrorCodeOf([&] { fresh.CheckTotalLength(length); }), ARCA_MEMOCORRUPT) << length;
  }
  for (int32_t length : {0, capacity}) {
    TBlobChainCheck fresh(file);
    EXPECT_EQ(ErrorCodeOf([&] { fresh.CheckTotalLength(length); }), 0) << length;
  }
  // A block appended during the walk belongs to the file at once.
  TBlock* appended = AllocateBlock(file);
  // Uses the check created before the append, so its limits have to follow the file's present size
  // rather than the size at construction.
  EXPECT_EQ(ErrorCodeOf([&] { check.VisitBlock(appended->Number()); }), 0);
  file.PutBuffer(appended);
}

TEST_F(BlobFileTest, CorruptChainsOnDiskEndInTheBlobError) {
  TBlobFile& file = CreateFile();
  const int32_t first = WriteChain(file, SampleValue(494 * 3, 4), 1);  // 1 -> 2 -> 3
  WriteChain(file, SampleValue(494 * 2, 5), 2);                        // 4 -> 5
  CloseFile();
  const Bytes good = ReadDiskFile(FName);
  // The total length is raised to the room of all five blocks, 2470 bytes. With the true 1482 the
  // reader would stop after block 3 and not follow the bad link. The last two cases keep the link
  // sound and spoil the length instead.
  const int32_t capacity = 5 * 494;

  struct Case {
    const char* what;
    int32_t lastNext;     // NextNumber of block 3
    int32_t totalLength;  // TotalLength of block 1
  };
  const Case cases[] = {
      {"loops back to block 2", 2, capacity},
      {"loops back to the first block", 1, capacity},
      {"points past the file", 99, capacity},
      {"points before the file", -7, capacity},
      {"claims more than the file holds", 0, capacity + 1},
      {"claims a negative length", 0, -494},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    // Block 3 starts two blocks after the header and has its NextNumber at offset 4; the line
    // below writes TotalLength at offset 14 of block 1.
    std::memcpy(bytes.data() + 512 + 2 * 512 + 4, &c.lastNext, 4);
    std::memcpy(bytes.data() + 512 + 14, &c.totalLength, 4);
    WriteDiskFile(FName, bytes);
    TBlobFile& reopened = OpenFile();
    EXPECT_EQ(ErrorCodeOf([&] { ReadChain(reopened, first); }), ARCA_MEMOCORRUPT);
    reopened.CloseFile();
  }
}

TEST_F(BlobFileTest, OutOfRangeFreeHeadIsTheBlobError) {
  TBlobFile& file = CreateFile();
  WriteChain(file, SampleValue(10, 5), 1);
  // The file has one block, so 2 would be the regular request for a new block. 3 is the first
  // number past that.
  for (int32_t head : {-3, 3, 99}) {
    file.SetNextFreeBlockNumber(head);
    TBuffer* buffer = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] {
                file.GetBuffer(nullptr, 0, file.GetNextFreeBlockNumber(), false, 0, buffer);
              }),
              ARCA_MEMOCORRUPT)
        << head;
    EXPECT_EQ(buffer, nullptr);
  }
}

TEST_F(BlobFileTest, NoBlockIsAddedPastTheFileLimit) {
  CreateFile();
  FFile->CloseFile();
  Bytes bytes = ReadDiskFile(FName);
  // The header claims blocks far beyond MaximumFileSize.
  const int32_t ending = INT32_MAX;
  // Overwrites NextEndingBlock. Opening accepts the claim, and FileSize then follows the header's
  // count rather than the 512 bytes on disk.
  std::memcpy(bytes.data() + 29, &ending, 4);
  WriteDiskFile(FName, bytes);
  TBlobFile& file = OpenFile();
  ASSERT_GT(file.FileSize(), Engine().MaximumFileSize());
  TBuffer* buffer = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] {
              file.GetBuffer(nullptr, 0, file.GetNextFreeBlockNumber(), false, 0, buffer);
            }),
            ARCA_TABLEFULL);
  // The refused request leaves the count as it was: one below NextEndingBlock.
  EXPECT_EQ(file.IOBlocksUsed(), INT32_MAX - 1);
}

// --- Blocks ---

TEST_F(BlobFileTest, BlockDataStaysInsideTheBlock) {
  TBlobFile& file = CreateFile();
  TBlock* block = AllocateBlock(file);
  const Bytes value = SampleValue(494, 6);
  Bytes out(494, 0xEE);

  EXPECT_EQ(ErrorCodeOf([&] { block->PutBlockData(0, 495, value.data()); }), ARCA_INVALIDBLOBLEN);
  // Offset and length are judged together: 490 + 5 is 495, one byte past the data room, as is 1 +
  // 494 in the read below.
  EXPECT_EQ(ErrorCodeOf([&] { block->PutBlockData(490, 5, value.data()); }), ARCA_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { block->GetBlockData(1, 494, out.data()); }), ARCA_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { block->TruncateBlockData(494); }), ARCA_INVALIDBLOBLEN);
  EXPECT_EQ(block->Length(), 0);

  EXPECT_EQ(block->PutBlockData(0, 494, value.data()), 494);
  EXPECT_EQ(block->Length(), 494);
  EXPECT_TRUE(block->IsDirty());
  // Overwrites bytes 4 to 9 of a full block. The length becomes 4 + 6 = 10 and the data behind it
  // no longer counts.
  EXPECT_EQ(block->PutBlockData(4, 6, value.data()), 6);
  EXPECT_EQ(block->Length(), 10);  // the length follows the last write

  // Asking for more than Length gives Length bytes.
  EXPECT_EQ(block->GetBlockData(0, 300, out.data()), 10);
  // Bytes 0 to 3 are from the first write and bytes 4 to 9 from the second, which began again at
  // the start of value.
  EXPECT_TRUE(std::equal(value.begin(), value.begin() + 4, out.begin()));
  EXPECT_TRUE(std::equal(value.begin(), value.begin() + 6, out.begin() + 4));
  // Still the filler, so the read wrote no more than the 10 bytes it reported.
  EXPECT_EQ(out[10], 0xEE);

  EXPECT_EQ(block->PutBlockData(0, 494, value.data()), 494);
  block->TruncateBlockData(100);
  EXPECT_EQ(block->Length(), 100);
  EXPECT_EQ(block->GetBlockData(0, 494, out.data()), 100);
  // Truncating also zeroes the bytes cut off, so old data does not stay in the unused part of the
  // block.
  EXPECT_TRUE(
      std::all_of(block->Buffer() + 100, block->Buffer() + 494, [](uint8_t b) { return b == 0; }));
  file.PutBuffer(block);
}

TEST_F(BlobFileTest, StoredLengthPastTheBlockIsTheBlobError) {
  TBlobFile& file = CreateFile();
  WriteChain(file, SampleValue(300, 7), 1);
  CloseFile();
  Bytes bytes = ReadDiskFile(FName);
  // Fits the 16-bit field but exceeds the 494 data bytes. Opening does not look at blocks, so the
  // bad length comes to light when data is read from the block.
  const uint16_t corrupt = 600;
  std::memcpy(bytes.data() + 512 + 8, &corrupt, 2);
  WriteDiskFile(FName, bytes);

  TBlobFile& reopened = OpenFile();
  TBlock* block = GetBlock(reopened, 1);
  EXPECT_EQ(block->Length(), 600);
  Bytes out(494);
  // The request itself is within the block; it is the stored length that makes the read fail,
  // hence the corruption error and not the invalid length one.
  EXPECT_EQ(ErrorCodeOf([&] { block->GetBlockData(0, 494, out.data()); }), ARCA_MEMOCORRUPT);
  reopened.PutBuffer(block);
}

TEST_F(BlobFileTest, HeaderSettersMarkTheBlockDirtyOnlyOnChange) {
  TBlobFile& file = CreateFile();
  // A buffer from NewBuffer belongs to the caller and is not handed back with PutBuffer, so a
  // unique_ptr holds it.
  std::unique_ptr<TBuffer> owned(file.NewBuffer());
  TBlock& block = static_cast<TBlock&>(*owned);
  EXPECT_EQ(block.Size(), 494);

  struct Setter {
    const char* name;
    void (*set)(TBlock&, int32_t);
  };
  const Setter setters[] = {
      {"Length", [](TBlock& b, int32_t v) { b.SetLength(uint16_t(v)); }},
      {"TotalLength", [](TBlock& b, int32_t v) { b.SetTotalLength(v); }},
      {"Signature", [](TBlock& b, int32_t v) { b.SetSignature(v); }},
      {"PrevNumber", [](TBlock& b, int32_t v) { b.SetPrevNumber(v); }},
      {"NextNumber", [](TBlock& b, int32_t v) { b.SetNextNumber(v); }},
  };
  for (const Setter& setter : setters) {
    SCOPED_TRACE(setter.name);
    // Puts the header back to zeros and drops the dirty flag left by the previous setter. Setting
    // 0 is then no change, and setting 7 is one.
    block.Initialize(0);
    setter.set(block, 0);
    EXPECT_FALSE(block.IsDirty());
    setter.set(block, 7);
    EXPECT_TRUE(block.IsDirty());
  }
  block.SetIsDirty(false);
  block.Initialize(0);
  EXPECT_EQ(block.Header(), TBlockHeader());
}

TEST_F(BlobFileTest, BlockReadWriteAndCopy) {
  TBlobFile& file = CreateFile();
  std::unique_ptr<TBuffer> ownedA(file.NewBuffer());
  std::unique_ptr<TBuffer> ownedB(file.NewBuffer());
  TBlock& a = static_cast<TBlock&>(*ownedA);
  TBlock& b = static_cast<TBlock&>(*ownedB);

  Bytes disk(512);
  // In order: previous block, next block, length, signature, total length.
  const TBlockHeader header{4, 6, 494, 77, 1000};
  WriteBlockHeader(header, disk.data());
  for (size_t i = 18; i < 512; ++i) disk[i] = uint8_t(i);
  // Read takes a pointer it may write through, so it gets a copy and disk stays intact for the
  // comparisons.
  Bytes source = disk;
  a.Read(source.data());
  EXPECT_EQ(a.Header(), header);
  EXPECT_TRUE(std::equal(a.Buffer(), a.Buffer() + 494, disk.begin() + 18));

  Bytes target(512, 0xCC);
  a.SetWriteFlag(true);
  a.SetIsDirty(true);
  // Writes header and data as one 512-byte image and clears both the dirty and the write flag.
  a.Write(target.data());
  EXPECT_EQ(target, disk);
  EXPECT_FALSE(a.IsDirty());
  EXPECT_FALSE(a.WriteFlag());

  // A dirty block, and a read-protected one once, keep their content.
  Bytes other(512, 0x11);
  a.SetNextNumber(9);
  a.Read(other.data());
  EXPECT_EQ(a.NextNumber(), 9);
  a.SetIsDirty(false);
  // The read flag protects the content for a single Read, which clears it; a further Read would
  // load the new bytes.
  a.SetReadFlag(true);
  a.Read(other.data());
  EXPECT_EQ(a.NextNumber(), 9);
  EXPECT_FALSE(a.ReadFlag());

  b.Copy(a);
  EXPECT_EQ(b.Header(), a.Header());
  EXPECT_TRUE(std::equal(b.Buffer(), b.Buffer() + 494, a.Buffer()));
}

TEST_F(BlobFileTest, EncryptedTableEnciphersHeaderAndBlocks) {
  // Set before the file is created, so that the very first header write is already enciphered.
  FTable->UsePassword("chiave");
  TBlobFile& file = CreateFile();
  const Bytes value = SampleValue(700, 8);
  const int32_t first = WriteChain(file, value, 42);
  CloseFile();

  Bytes bytes = ReadDiskFile(FName);
  ASSERT_EQ(bytes.size(), 512u + 2 * 512u);
  EXPECT_NE(bytes[8], 6);  // the header is not in the clear
  // Header and blocks are deciphered separately, 512 bytes at a time. Deciphering them in one run
  // would not match how they were written.
  FTable->Decrypt(bytes.data(), 512);
  TBlobHeader header;
  ReadBlobHeader(bytes.data(), header);
  EXPECT_EQ(header.VersionNum, 6);
  // 700 bytes fill block 1 with 494 and put 206 in block 2, so the next block to add is 3.
  EXPECT_EQ(header.NextEndingBlock, 3);
  // Each block is one cipher chain of its own.
  FTable->Decrypt(bytes.data() + 512, 512);
  TBlockHeader block;
  ReadBlockHeader(bytes.data() + 512, block);
  EXPECT_EQ(block, (TBlockHeader{0, 2, 494, 42, 700}));
  EXPECT_TRUE(std::equal(value.begin(), value.begin() + 494, bytes.begin() + 512 + 18));

  TBlobFile& reopened = OpenFile();
  EXPECT_EQ(ReadChain(reopened, first), value);
  reopened.CloseFile();
}

// Offers up to FBlocks blocks of read-ahead and records in FAsked how many the file requested, so
// the test can tell the file's own limit from the cursor's.
class LimitingCursor : public TBufferCursor {
 public:
  bool ReadLockTableIfShared() override { return false; }
  int32_t GetReadAheadCount(int32_t, uint8_t) override { return 0; }
  int32_t LimitReadAheadBlocks(int32_t ReadAheadBuffers) override {
    FAsked = ReadAheadBuffers;
    return std::min(FBlocks, ReadAheadBuffers);
  }
  int32_t FBlocks = 5;
  int32_t FAsked = 0;
};

TEST_F(BlobFileTest, ReadAheadIsTheCursorsCountWithinTheReserveOfOne) {
  TBlobFile& file = CreateFile();
  EXPECT_EQ(file.ReadAheadBuffers(), 1);
  LimitingCursor cursor;
  // The file asks for its reserve of 1, and the cursor, ready to allow 5, returns the smaller
  // number.
  EXPECT_EQ(file.GetReadAheadCount(&cursor, kDirectionForward), 1);
  EXPECT_EQ(cursor.FAsked, 1);
  EXPECT_GE(file.GetMaxBuffers(), 1);
  // At 494 data bytes per buffer the upper bound works out to 66 buffers.
  EXPECT_LE(file.GetMaxBuffers(), 32768 / 494);
}

}  // namespace
}  // namespace arca
