/*
 * Exercises how a data cursor opens, reads, edits, stores and frees BLOB fields, on two tables
 * that differ only in whether the memo field is compressed. A record's BLOB field holds a block
 * number while it is at rest and a negated buffer handle while it is open, and most checks follow
 * that switch. A typical test opens a field on a record image, edits it through the cursor, posts
 * it with PostNew or PostChanged, frees the buffer and reads the stored record back. The post
 * helpers play the engine's write path, so the order of their steps matters. After a post the
 * caller's image still holds its handles, and the caller must free them before the field shows a
 * block number again.
 */
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/tablefiles/blob_buffer.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kMemo = 2;     // M: memo, compressed in table "Z"
constexpr uint16_t kGraphic = 3;  // G: graphic, never compressed
// 494 bytes of value fit in one block, so the tests pick sizes around multiples of it: 494 bytes
// take one block and 495 take two.
constexpr int32_t kPayload = 512 - 18;

// Yields letters from 'a' to 'h', and an empty vector for size 0. The callers seed the generator
// with constants, so a failing run can be repeated with the same library.
Bytes RandomBytes(std::mt19937& Random, int32_t Size) {
  // Few distinct values, so that compression has something to gain.
  std::uniform_int_distribution<int> byte(0, 7);
  Bytes bytes(static_cast<size_t>(Size));
  for (uint8_t& value : bytes) value = static_cast<uint8_t>('a' + byte(Random));
  return bytes;
}

class CursorBlobsTest : public DataCursorTest {
 protected:
  void SetUp() override {
    DataCursorTest::SetUp();
    TDataDirectory& folder = OpenFolder(*FSession);
    for (const char* name : {"P", "Z"}) {
      std::vector<TFieldDefinition> fields =
          LayFields({{"ID", dtInteger}, {"M", dtBlob, stMemo}, {"G", dtBlob, stGraphic}});
      // Field numbers count from 1 while the vector counts from 0, so M is fields[1]. The level
      // must match the one passed to Compress in the size test, which compares the lengths.
      if (std::string(name) == "Z") fields[kMemo - 1].Compression = 6;
      CreateTable(folder, name, fields);
    }
  }

  TDataDirectory& Folder() { return OpenFolder(*FSession); }

  // A zeroed record buffer of the cursor's table.
  static Bytes NewRecord(TDataCursor& Cursor) { return Bytes(Cursor.RecordSize(), 0); }

  // What the write path does for a new record: a slot (its old chains reused), the record, its
  // BLOBs, the block numbers, the engine's buffers freed; the caller's buffer gets the slot.
  static int32_t PostNew(TDataCursor& Cursor, Bytes& Record) {
    TDataTable& table = *Cursor.DataTable();
    // Only a shared cursor needs the table lock. It is held until the buffers are flushed, so that
    // another cursor doesn't meet a half-written record.
    if (!Cursor.Exclusive()) table.WriteLockTable();
    TRecord* slot = Cursor.AllocateRecord();
    const int32_t number = slot->Number();
    std::span<uint8_t> stored(slot->Buffer(), size_t(slot->Size()));
    // Must run before the copy below, which overwrites the slot's field bytes and with them the
    // block numbers of the chains a deleted record left there.
    Cursor.CopyBlobBlocks(stored, Record, true);
    std::copy(Record.begin(), Record.end(), stored.begin());
    slot->SetStatus(kRecordLive);
    slot->SetOriginalNumber(number);
    slot->SetID(Cursor.NextRecordID());
    const bool written = WriteBlobs(Cursor, stored);
    slot->SetIsDirty(true);
    // Only the header goes back, with the new RecordID in it. The fields are left alone because
    // the slot now holds block numbers while the caller's image must keep its handles.
    std::memcpy(Record.data(), stored.data(), kRecordHeaderSize);
    Cursor.PutRecord(slot);
    table.IncRecordCount();
    table.FlushBuffers(false, true, true, written, false);
    if (!Cursor.Exclusive()) table.WriteUnlockTable();
    return number;
  }

  // What the write path does for a changed record: the stored slot takes the record's fields.
  static void PostChanged(TDataCursor& Cursor, int32_t Number, const Bytes& Record) {
    TDataTable& table = *Cursor.DataTable();
    if (!Cursor.Exclusive()) table.WriteLockTable();
    TRecord* slot = nullptr;
    // Repeats until the cursor reports that it has the record; slot can't be used before that.
    while (!Cursor.GetRecord(Number, false, kDirectionNone, slot, false)) {
    }
    std::span<uint8_t> stored(slot->Buffer(), size_t(slot->Size()));
    // Skips the header, so the slot keeps its own status and RecordID whatever the caller's image
    // holds there.
    std::copy(Record.begin() + kRecordHeaderSize, Record.end(), stored.begin() + kRecordHeaderSize);
    const bool written = WriteBlobs(Cursor, stored);
    slot->SetIsDirty(true);
    Cursor.PutRecord(slot);
    table.FlushBuffers(false, true, true, written, false);
    if (!Cursor.Exclusive()) table.WriteUnlockTable();
  }

  // Turns a slot that holds handles into one fit for storage and returns whether any BLOB was
  // written. The signatures come first so that the record and the first block of the chain carry
  // the same one. The block numbers come after the write, since a new value has no chain until
  // then. Passing false to FreeAllBlobs leaves the caller's buffers open.
  static bool WriteBlobs(TDataCursor& Cursor, std::span<uint8_t> Slot) {
    Cursor.UpdateBlobSignatures(Slot, true);
    const bool written = Cursor.WriteChangedBlobs(Slot, true);
    Cursor.UpdateBlobBlocks(Slot, false, true);
    Cursor.FreeAllBlobs(false);
    return written;
  }

  // A copy of the stored slot, as a caller reads it.
  static Bytes StoredRecord(TDataCursor& Cursor, int32_t Number) {
    TRecord* record = nullptr;
    while (!Cursor.GetRecord(Number, false, kDirectionNone, record, true)) {
    }
    // The bytes are copied out before PutRecord hands the record back, so the result doesn't
    // depend on what the cursor does with its own buffer later.
    Bytes bytes(record->Buffer(), record->Buffer() + record->Size());
    Cursor.PutRecord(record);
    return bytes;
  }

  // Walks the cursor's handle table from handle 0 and counts what it finds. Tests use it to show
  // that a failed or finished operation left no buffer behind.
  static int32_t OpenBuffers(TDataCursor& Cursor) {
    int32_t count = 0;
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (Cursor.BlobBuffers().NextObject(handle, object)) ++count;
    return count;
  }

  // Needs an open buffer for the field. It asks for one byte more than the reported size, so a
  // read that runs past the end shows up as actual differing from size; the spare byte also keeps
  // the vector non-empty for a value of size 0.
  static Bytes ReadWhole(TDataCursor& Cursor, uint16_t Field, const Bytes& Record) {
    int32_t size = -1;
    Cursor.GetBlobSize(Field, Record, size, true);
    Bytes bytes(size_t(size) + 1);
    int32_t actual = -1;
    Cursor.GetBlob(Field, Record, 0, bytes.data(), size + 1, actual, true);
    EXPECT_EQ(actual, size);
    bytes.resize(size_t(actual));
    return bytes;
  }

  // The value as a fresh reader of the stored record sees it.
  static Bytes ReadStored(TDataCursor& Cursor, int32_t Number, uint16_t Field) {
    Bytes record = StoredRecord(Cursor, Number);
    int32_t size = -1;
    Cursor.OpenBlob(Field, record, TDataCursor::kBlobOpenRead, true, false, size);
    Bytes value = ReadWhole(Cursor, Field, record);
    EXPECT_EQ(int32_t(value.size()), size);
    Cursor.FreeBlob(Field, record, true);
    return value;
  }

  // Skips the null flag byte and reads the four bytes after it. A positive result is the first
  // block of the chain, a negative one is a negated handle, and 0 means there is no chain. The
  // four bytes after these hold the signature.
  static int32_t Reference(const Bytes& Record, uint16_t Field) {
    return LoadFieldValue<int32_t>(Record.data() + FieldOffset(Field) + 1);
  }
  static uint8_t NullFlag(const Bytes& Record, uint16_t Field) {
    return Record[FieldOffset(Field)];
  }
  // Offsets as LayFields gives them: ID 25 (5 bytes), M 30 (9), G 39 (9).
  static size_t FieldOffset(uint16_t Field) { return Field == kMemo ? 30 : 39; }

  // The first block of a chain: total length and signature.
  static std::pair<int32_t, int32_t> FirstBlock(TDataCursor& Cursor, int32_t BlockNumber) {
    TBlock* block = nullptr;
    EXPECT_TRUE(Cursor.GetBlock(BlockNumber, false, 1, block));
    // Both values are taken before PutBlock gives the block back, after which the pointer
    // shouldn't be used.
    const std::pair<int32_t, int32_t> result{block->TotalLength(), block->Signature()};
    Cursor.PutBlock(block);
    return result;
  }

  static void Put(TDataCursor& Cursor, Bytes& Record, uint16_t Field, int32_t Offset,
                  const Bytes& Data) {
    Cursor.PutBlob(Field, Record, Offset, Data.data(), int32_t(Data.size()), true);
  }
};

struct TSizeCase {
  int32_t Size;
  int32_t Blocks;  // blocks of an uncompressed chain
};

TEST_F(CursorBlobsTest, ValuesOfEverySizeSurviveAPostAndAReopen) {
  // The sizes sit on both sides of a block boundary. The last one is 494 * 7 + 100 = 3558 bytes,
  // which fills seven blocks and needs an eighth for the remaining 100.
  const TSizeCase cases[] = {
      {0, 0}, {1, 1}, {kPayload - 1, 1}, {kPayload, 1}, {kPayload + 1, 2}, {kPayload * 7 + 100, 8}};
  std::mt19937 random(17);
  for (const char* table : {"P", "Z"}) {
    auto cursor = OpenCursor(Folder(), table, true);
    for (const TSizeCase& c : cases) {
      SCOPED_TRACE(std::string(table) + " size " + std::to_string(c.Size));
      const int32_t blocksBefore = cursor->DataTable()->PhysicalBlocksUsed();
      const Bytes value = RandomBytes(random, c.Size);
      Bytes record = NewRecord(*cursor);
      int32_t size = -1;
      cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
      EXPECT_EQ(size, 0);
      Put(*cursor, record, kMemo, 0, value);
      // Writing no bytes at offset 0 leaves the field null, so the flag follows the size of the
      // value and not the fact that it was opened for writing.
      EXPECT_EQ(NullFlag(record, kMemo), c.Size > 0 ? 1 : 0);
      const int32_t number = PostNew(*cursor, record);

      // The caller's buffer still reads the plain value.
      EXPECT_EQ(ReadWhole(*cursor, kMemo, record), value);
      cursor->FreeBlob(kMemo, record, true);
      EXPECT_EQ(OpenBuffers(*cursor), 0);

      EXPECT_EQ(ReadStored(*cursor, number, kMemo), value);
      const Bytes stored = StoredRecord(*cursor, number);
      const int32_t first = Reference(stored, kMemo);
      // A value that was never filled gets no chain at all, so there is no first block to look at.
      // This differs from a value that is emptied later, which keeps its chain.
      if (c.Size == 0) {
        EXPECT_EQ(first, 0);
        continue;
      }
      const auto [totalLength, signature] = FirstBlock(*cursor, first);
      // Offset 5 in the field is past the flag and the four-byte reference. The signature there
      // must equal the one in the chain, since the cursor uses it to tell a current image from a
      // stale one.
      EXPECT_EQ(signature, LoadFieldValue<int32_t>(stored.data() + FieldOffset(kMemo) + 5));
      const int32_t blocksUsed = cursor->DataTable()->PhysicalBlocksUsed() - blocksBefore;
      if (std::string(table) == "P") {
        EXPECT_EQ(totalLength, c.Size);
        EXPECT_EQ(blocksUsed, c.Blocks);
      } else {
        // The chain holds the compressed form; the reader gets the plain size.
        EXPECT_EQ(totalLength, int32_t(Engine().Compress(value.data(), c.Size, 6).size()));
        EXPECT_LE(blocksUsed, c.Blocks);
      }
    }
  }
}

// Applies the same random truncates and writes to the cursor and to a plain vector, and compares
// the two before the post, after it through the same buffer, and after a fresh open. An error in
// the buffer, in the write path or in the stored chain therefore fails at a different assertion.
TEST_F(CursorBlobsTest, RandomEditsMatchAByteModelAcrossPostsAndReopens) {
  for (const char* table : {"P", "Z"}) {
    SCOPED_TRACE(table);
    auto cursor = OpenCursor(Folder(), table, true);
    std::mt19937 random(5);
    Bytes model;
    Bytes record = NewRecord(*cursor);
    int32_t size = 0;
    cursor->OpenBlob(kGraphic, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
    cursor->FreeBlob(kGraphic, record, true);
    const int32_t number = PostNew(*cursor, record);
    int32_t mostBlocks = 0;
    for (int round = 0; round < 40; ++round) {
      record = StoredRecord(*cursor, number);
      for (uint16_t field : {kMemo, kGraphic}) {
        cursor->OpenBlob(field, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
      }
      // size comes from the last open in the loop above, which is G, so the order of the fields in
      // that loop matters.
      ASSERT_EQ(size, 0);  // G stays empty: its chain is never written
      for (int step = 0; step < 3; ++step) {
        const int kind = std::uniform_int_distribution<int>(0, 3)(random);
        const int32_t current = int32_t(model.size());
        if (kind == 0) {
          const int32_t keep = std::uniform_int_distribution<int32_t>(0, current)(random);
          cursor->TruncateBlob(kMemo, record, keep, true);
          model.resize(size_t(keep));
        } else {
          // An offset up to 10 past the end leaves a gap, which must read as zeros.
          const int32_t offset = std::uniform_int_distribution<int32_t>(0, current + 10)(random);
          const int32_t length = std::uniform_int_distribution<int32_t>(0, kPayload * 4)(random);
          const Bytes data = RandomBytes(random, length);
          Put(*cursor, record, kMemo, offset, data);
          // The model grows even when no bytes are written: with 5 bytes present, an empty write
          // at offset 12 makes the value 12 bytes long. The cursor has to do the same.
          if (size_t(offset) + data.size() > model.size()) model.resize(offset + data.size(), 0);
          std::copy(data.begin(), data.end(), model.begin() + offset);
        }
      }
      ASSERT_EQ(ReadWhole(*cursor, kMemo, record), model);
      PostChanged(*cursor, number, record);
      ASSERT_EQ(ReadWhole(*cursor, kMemo, record), model) << "round " << round;
      cursor->FreeBlob(kMemo, record, true);
      cursor->FreeBlob(kGraphic, record, true);
      ASSERT_EQ(ReadStored(*cursor, number, kMemo), model) << "round " << round;
      // The chain is rewritten in place and grows only by the blocks it lacks.
      const int32_t needed = (int32_t(model.size()) + kPayload - 1) / kPayload;
      mostBlocks = std::max(mostBlocks, needed);
      if (std::string(table) == "P") {
        ASSERT_LE(cursor->DataTable()->PhysicalBlocksUsed(), std::max(mostBlocks, 1));
      }
    }
  }
}

// Checks that a post leaves the open buffer with the plain value. If the compressed form stayed in
// it, the next edit would land in compressed data and the next post would compress it again.
TEST_F(CursorBlobsTest, ASecondPostOfACompressedValueStoresItOnce) {
  auto cursor = OpenCursor(Folder(), "Z", true);
  std::mt19937 random(3);
  const Bytes value = RandomBytes(random, kPayload * 3);
  Bytes record = NewRecord(*cursor);
  int32_t size = 0;
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, record, kMemo, 0, value);
  const int32_t number = PostNew(*cursor, record);
  // The same open buffer, changed and posted again.
  Bytes changed = value;
  changed[10] = 'z';
  Put(*cursor, record, kMemo, 10, Bytes{'z'});
  PostChanged(*cursor, number, record);
  int32_t open = 0;
  cursor->GetBlobSize(kMemo, record, open, true);
  // The plain size, 494 * 3 = 1482, and not the shorter length of the compressed chain.
  EXPECT_EQ(open, int32_t(changed.size()));
  EXPECT_EQ(ReadWhole(*cursor, kMemo, record), changed);
  // Posting it once more unchanged writes nothing.
  PostChanged(*cursor, number, record);
  cursor->FreeBlob(kMemo, record, true);
  EXPECT_EQ(ReadStored(*cursor, number, kMemo), changed);
}

// The first open puts a negated handle into the record image. The second finds that handle and
// raises the use count instead of loading the chain again, so each open needs a free of its own.
TEST_F(CursorBlobsTest, OpensOfTheSameFieldShareOneBuffer) {
  auto cursor = OpenCursor(Folder(), "P", true);
  Bytes record = NewRecord(*cursor);
  int32_t size = 0;
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, record, kMemo, 0, Bytes(700, 'x'));
  const int32_t number = PostNew(*cursor, record);
  cursor->FreeBlob(kMemo, record, true);
  const int32_t block = Reference(record, kMemo);
  ASSERT_GT(block, 0);

  record = StoredRecord(*cursor, number);
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenRead, true, false, size);
  const int32_t handle = -Reference(record, kMemo);
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenRead, true, false, size);
  EXPECT_EQ(size, 700);
  EXPECT_EQ(-Reference(record, kMemo), handle);
  EXPECT_EQ(cursor->FindBlobBuffer(handle)->UseCount(), 2);
  // Lowers the count from 2 to 1, so the handle stays valid. The second free releases the buffer
  // and puts the block number back into the field.
  cursor->FreeBlob(kMemo, record, true);
  EXPECT_TRUE(cursor->ValidBlobHandle(kMemo, record, true));
  cursor->FreeBlob(kMemo, record, true);
  EXPECT_EQ(Reference(record, kMemo), block);
  EXPECT_FALSE(cursor->ValidBlobHandle(kMemo, record, true));
  // The field holds a block number again, so there is no handle left to free.
  EXPECT_EQ(CursorErrorCode([&] { cursor->FreeBlob(kMemo, record, true); }),
            ARCA_INVALIDBLOBHANDLE);
  EXPECT_EQ(CursorErrorCode([&] { cursor->FindBlobBuffer(handle); }), ARCA_INVALIDBLOBHANDLE);
}

// Writes and truncates through a buffer opened for reading are dropped without an error. A caller
// that needs them kept must open the field for writing, which also works on a buffer that is
// already open.
TEST_F(CursorBlobsTest, AReadOpenIgnoresWritesUntilAWriteOpenOfTheSameBuffer) {
  auto cursor = OpenCursor(Folder(), "P", true);
  Bytes record = NewRecord(*cursor);
  int32_t size = 0;
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenRead, true, false, size);
  Put(*cursor, record, kMemo, 0, Bytes{'a', 'b'});
  cursor->TruncateBlob(kMemo, record, 0, true);
  cursor->GetBlobSize(kMemo, record, size, true);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(cursor->FindBlobBuffer(-Reference(record, kMemo))->IsDirty());

  // The field already holds a handle, so this open changes the mode of the existing buffer.
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, record, kMemo, 0, Bytes{'a', 'b'});
  cursor->GetBlobSize(kMemo, record, size, true);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(NullFlag(record, kMemo), 1);
  const int32_t number = PostNew(*cursor, record);
  EXPECT_EQ(ReadStored(*cursor, number, kMemo), (Bytes{'a', 'b'}));
}

TEST_F(CursorBlobsTest, OffsetsAndCountsOutsideTheValueAreRefused) {
  auto cursor = OpenCursor(Folder(), "P", true);
  Bytes record = NewRecord(*cursor);
  int32_t size = 0;
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, record, kMemo, 0, Bytes(10, 'q'));
  uint8_t out[16] = {};
  int32_t actual = -1;
  // Past the end reads nothing; a partial read stops at the end.
  cursor->GetBlob(kMemo, record, 10, out, 4, actual, true);
  EXPECT_EQ(actual, 0);
  cursor->GetBlob(kMemo, record, 25, out, 4, actual, true);
  EXPECT_EQ(actual, 0);
  cursor->GetBlob(kMemo, record, 8, out, 4, actual, true);
  EXPECT_EQ(actual, 2);
  const uint8_t one = 1;
  // Each case runs against the same 10-byte value, so a refused call must leave it alone for the
  // next one. The write at INT32_MAX would end one byte past what a 32-bit size can hold, and the
  // truncate to 11 is one more than the value has, since truncating can't make it longer.
  const struct {
    const char* What;
    std::function<void()> Call;
    TEngineErrorCode Error;
  } cases[] = {
      {"read before the start", [&] { cursor->GetBlob(kMemo, record, -1, out, 4, actual, true); },
       ARCA_INVALIDBLOBOFFSET},
      {"negative read count", [&] { cursor->GetBlob(kMemo, record, 0, out, -1, actual, true); },
       ARCA_INVALIDBLOBLEN},
      {"write before the start", [&] { cursor->PutBlob(kMemo, record, -5, &one, 1, true); },
       ARCA_INVALIDBLOBOFFSET},
      {"negative write count", [&] { cursor->PutBlob(kMemo, record, 0, &one, -1, true); },
       ARCA_INVALIDBLOBLEN},
      {"write past the largest size",
       [&] { cursor->PutBlob(kMemo, record, INT32_MAX, &one, 1, true); }, ARCA_INVALIDBLOBLEN},
      {"truncate below 0", [&] { cursor->TruncateBlob(kMemo, record, -1, true); },
       ARCA_INVALIDBLOBLEN},
      {"truncate past the size", [&] { cursor->TruncateBlob(kMemo, record, 11, true); },
       ARCA_INVALIDBLOBLEN},
      {"a field that is no BLOB", [&] { cursor->OpenBlob(1, record, 1, true, false, size); },
       ARCA_NOTABLOB},
      {"a field without an open buffer",
       [&] { cursor->GetBlob(kGraphic, record, 0, out, 1, actual, true); }, ARCA_INVALIDBLOBHANDLE},
  };
  for (const auto& c : cases) EXPECT_EQ(CursorErrorCode(c.Call), c.Error) << c.What;
  // Shows that none of the refused calls changed the value.
  cursor->GetBlobSize(kMemo, record, size, true);
  EXPECT_EQ(size, 10);
}

TEST_F(CursorBlobsTest, AnEmptiedValueMarksItsChainEmptyAndKeepsTheBlocks) {
  auto cursor = OpenCursor(Folder(), "P", true);
  Bytes record = NewRecord(*cursor);
  int32_t size = 0;
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, record, kMemo, 0, Bytes(kPayload * 2, 'e'));
  const int32_t number = PostNew(*cursor, record);
  cursor->FreeBlob(kMemo, record, true);
  const int32_t block = Reference(record, kMemo);
  const int32_t blocks = cursor->DataTable()->PhysicalBlocksUsed();

  record = StoredRecord(*cursor, number);
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  cursor->TruncateBlob(kMemo, record, 0, true);
  EXPECT_EQ(NullFlag(record, kMemo), 0);
  PostChanged(*cursor, number, record);
  cursor->FreeBlob(kMemo, record, true);
  // The field is null but still names its chain, so code that wants to know whether a value is
  // empty must look at the flag or the length and not at the reference.
  EXPECT_EQ(Reference(record, kMemo), block);
  EXPECT_EQ(FirstBlock(*cursor, block).first, 0);
  EXPECT_EQ(cursor->DataTable()->PhysicalBlocksUsed(), blocks);
  EXPECT_TRUE(ReadStored(*cursor, number, kMemo).empty());

  // Growing again reuses the kept chain.
  record = StoredRecord(*cursor, number);
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, record, kMemo, 0, Bytes(kPayload * 2, 'f'));
  PostChanged(*cursor, number, record);
  cursor->FreeBlob(kMemo, record, true);
  EXPECT_EQ(cursor->DataTable()->PhysicalBlocksUsed(), blocks);
  EXPECT_EQ(ReadStored(*cursor, number, kMemo), Bytes(kPayload * 2, 'f'));
}

// The new value needs two of the three blocks the deleted record left behind, so the table must
// not grow. It depends on PostNew getting the same slot and on CopyBlobBlocks running before the
// slot is overwritten.
TEST_F(CursorBlobsTest, AReusedSlotTakesTheChainOfTheDeletedRecord) {
  auto cursor = OpenCursor(Folder(), "P", true);
  Bytes record = NewRecord(*cursor);
  int32_t size = 0;
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, record, kMemo, 0, Bytes(kPayload * 3, 'd'));
  const int32_t number = PostNew(*cursor, record);
  cursor->FreeBlob(kMemo, record, true);
  const int32_t blocks = cursor->DataTable()->PhysicalBlocksUsed();

  // The delete empties the chains and leaves them with the slot.
  Bytes stored = StoredRecord(*cursor, number);
  cursor->DeleteAllBlobs(stored);
  // Stores the emptied fields before the slot is given up, so that the slot holds block numbers
  // and not handles when it is used again.
  PostChanged(*cursor, number, stored);
  TRecord* slot = nullptr;
  ASSERT_TRUE(cursor->GetRecord(number, false, kDirectionNone, slot, false));
  cursor->DeallocateRecord(*slot);
  cursor->PutRecord(slot);
  EXPECT_EQ(OpenBuffers(*cursor), 0);

  record = NewRecord(*cursor);
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, record, kMemo, 0, Bytes(kPayload * 2, 'n'));
  EXPECT_EQ(PostNew(*cursor, record), number);
  cursor->FreeBlob(kMemo, record, true);
  EXPECT_EQ(cursor->DataTable()->PhysicalBlocksUsed(), blocks);
  EXPECT_EQ(ReadStored(*cursor, number, kMemo), Bytes(kPayload * 2, 'n'));
}

// Both images start with the same zeroed header, so only the handles in their fields tell their
// buffers apart. Posting the first must leave the second dirty and without a chain.
TEST_F(CursorBlobsTest, TheWritePathTouchesOnlyTheBuffersOfTheRecordItWrites) {
  auto cursor = OpenCursor(Folder(), "P", true);
  Bytes first = NewRecord(*cursor);
  Bytes second = NewRecord(*cursor);
  int32_t size = 0;
  cursor->OpenBlob(kMemo, first, TDataCursor::kBlobOpenReadWrite, true, false, size);
  cursor->OpenBlob(kMemo, second, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, first, kMemo, 0, Bytes(600, '1'));
  Put(*cursor, second, kMemo, 0, Bytes(900, '2'));
  TBlobBuffer* pending = cursor->FindBlobBuffer(-Reference(second, kMemo));

  const int32_t one = PostNew(*cursor, first);
  EXPECT_TRUE(pending->IsDirty());
  // Block number 0 means that no chain has been given to this value yet.
  EXPECT_EQ(pending->BlockNumber(), 0);
  const int32_t two = PostNew(*cursor, second);
  cursor->FreeBlob(kMemo, first, true);
  cursor->FreeBlob(kMemo, second, true);
  EXPECT_EQ(ReadStored(*cursor, one, kMemo), Bytes(600, '1'));
  EXPECT_EQ(ReadStored(*cursor, two, kMemo), Bytes(900, '2'));
  EXPECT_NE(Reference(StoredRecord(*cursor, one), kMemo),
            Reference(StoredRecord(*cursor, two), kMemo));
}

// An image read earlier by one cursor must still open correctly after another cursor has rewritten
// the BLOB. The open then loads the current value, 1200 bytes instead of 800, and brings the
// image's reference and signature up to date.
TEST_F(CursorBlobsTest, AStaleRecordBufferFollowsTheStoredRecord) {
  // Both cursors are opened without the third argument that the other tests pass, since two of
  // them work on the table at once.
  auto writer = OpenCursor(Folder(), "P");
  auto reader = OpenCursor(Folder(), "P");
  Bytes record = NewRecord(*writer);
  int32_t size = 0;
  writer->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*writer, record, kMemo, 0, Bytes(800, 'o'));
  const int32_t number = PostNew(*writer, record);
  writer->FreeBlob(kMemo, record, true);
  Bytes stale = StoredRecord(*reader, number);

  // Another cursor rewrites the BLOB.
  Bytes current = StoredRecord(*writer, number);
  writer->OpenBlob(kMemo, current, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*writer, current, kMemo, 0, Bytes(1200, 'w'));
  PostChanged(*writer, number, current);
  writer->FreeBlob(kMemo, current, true);
  const Bytes fresh = StoredRecord(*writer, number);

  reader->OpenBlob(kMemo, stale, TDataCursor::kBlobOpenRead, true, false, size);
  EXPECT_EQ(size, 1200);
  EXPECT_EQ(ReadWhole(*reader, kMemo, stale), Bytes(1200, 'w'));
  reader->FreeBlob(kMemo, stale, true);
  // Compares the eight bytes after the null flag, which are the block number and the signature.
  EXPECT_EQ(
      std::memcmp(stale.data() + FieldOffset(kMemo) + 1, fresh.data() + FieldOffset(kMemo) + 1, 8),
      0);

  // A stale buffer of a record that is gone: no buffer stays behind.
  Bytes gone = fresh;
  // The false signature makes the image look stale, which sends the open to the stored record. The
  // RecordID found there doesn't match the 999 set below, so there is nothing to refresh from.
  StoreFieldValue<int32_t>(gone.data() + FieldOffset(kMemo) + 5, 12345);
  StoreFieldValue<int32_t>(gone.data() + 5, 999);  // another RecordID
  EXPECT_EQ(CursorErrorCode([&] {
              reader->OpenBlob(kMemo, gone, TDataCursor::kBlobOpenRead, true, false, size);
            }),
            ARCA_KEYORRECDELETED);
  EXPECT_EQ(OpenBuffers(*reader), 0);
}

TEST_F(CursorBlobsTest, BrokenReferencesAndChainsFailWithoutLeavingABuffer) {
  auto cursor = OpenCursor(Folder(), "P", true);
  Bytes record = NewRecord(*cursor);
  int32_t size = 0;
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, record, kMemo, 0, Bytes(kPayload * 3, 'c'));
  const int32_t number = PostNew(*cursor, record);
  cursor->FreeBlob(kMemo, record, true);
  const int32_t first = Reference(record, kMemo);

  Bytes unknown = StoredRecord(*cursor, number);
  // A negative reference reads as handle 7, and no such buffer is open.
  StoreFieldValue<int32_t>(unknown.data() + FieldOffset(kMemo) + 1, -7);
  EXPECT_EQ(CursorErrorCode([&] { cursor->OpenBlob(kMemo, unknown, 1, true, false, size); }),
            ARCA_INVALIDBLOBOFFSET);

  Bytes outside = StoredRecord(*cursor, number);
  // The table has only the three blocks of this value, so block 99 lies outside it.
  StoreFieldValue<int32_t>(outside.data() + FieldOffset(kMemo) + 1, 99);
  EXPECT_EQ(CursorErrorCode([&] { cursor->OpenBlob(kMemo, outside, 1, true, false, size); }),
            ARCA_MEMOCORRUPT);

  // A chain that loops back to its first block.
  TBlock* block = nullptr;
  // Takes the second block of the chain to be the one after the first, which holds here because
  // the three blocks were added in a row to a new table.
  ASSERT_TRUE(cursor->GetBlock(first + 1, false, 1, block));
  block->SetNextNumber(first);
  cursor->PutBlock(block);
  Bytes looped = StoredRecord(*cursor, number);
  EXPECT_EQ(CursorErrorCode([&] { cursor->OpenBlob(kMemo, looped, 1, true, false, size); }),
            ARCA_MEMOCORRUPT);
  // A chain that ends early.
  ASSERT_TRUE(cursor->GetBlock(first + 1, false, 1, block));
  // The chain now has two blocks, 988 bytes, while its first block announces 1482. The same image
  // is opened again, so the failed open before must have left its block number in place.
  block->SetNextNumber(0);
  cursor->PutBlock(block);
  EXPECT_EQ(CursorErrorCode([&] { cursor->OpenBlob(kMemo, looped, 1, true, false, size); }),
            ARCA_ENDOFBLOB);
  EXPECT_EQ(OpenBuffers(*cursor), 0);
}

TEST_F(CursorBlobsTest, CancelKeepsChangedBuffersAndCopiesAreNeverWritten) {
  auto cursor = OpenCursor(Folder(), "P", true);
  Bytes record = NewRecord(*cursor);
  int32_t size = 0;
  cursor->OpenBlob(kMemo, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  Put(*cursor, record, kMemo, 0, Bytes(50, 'k'));
  const int32_t number = PostNew(*cursor, record);
  cursor->FreeBlob(kMemo, record, true);

  Bytes edit = StoredRecord(*cursor, number);
  cursor->OpenBlob(kMemo, edit, TDataCursor::kBlobOpenReadWrite, true, false, size);
  cursor->OpenBlob(kGraphic, edit, TDataCursor::kBlobOpenRead, true, false, size);
  Put(*cursor, edit, kMemo, 0, Bytes(5, 'x'));
  // The unchanged one goes, also when it is empty.
  cursor->CancelAllBlobs(edit);
  EXPECT_TRUE(cursor->ValidBlobHandle(kMemo, edit, true));
  EXPECT_FALSE(cursor->ValidBlobHandle(kGraphic, edit, true));
  EXPECT_EQ(OpenBuffers(*cursor), 1);

  Bytes copy = StoredRecord(*cursor, number);
  // Opens a separate buffer for another image of the same record. It shows the stored 50 bytes,
  // not the pending change held by edit, and ignores the write made to it.
  cursor->CreateBlobCopies(copy, true);
  TBlobBuffer* copied = cursor->FindBlobBuffer(-Reference(copy, kMemo));
  EXPECT_EQ(copied->OpenMode(), TDataCursor::kBlobOpenCopy);
  Put(*cursor, copy, kMemo, 0, Bytes(5, 'y'));
  EXPECT_FALSE(cursor->WriteChangedBlobs(copy, true));
  EXPECT_EQ(ReadWhole(*cursor, kMemo, copy), Bytes(50, 'k'));

  // With true, the caller's buffers go as well, including the changed one that the cancel kept.
  // Its change was never posted, so the stored value is still the old one.
  cursor->FreeAllBlobs(true);
  EXPECT_EQ(OpenBuffers(*cursor), 0);
  EXPECT_EQ(ReadStored(*cursor, number, kMemo), Bytes(50, 'k'));
}

}  // namespace
}  // namespace arca::test_support
