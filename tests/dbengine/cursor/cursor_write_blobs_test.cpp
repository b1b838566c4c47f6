// The record write path with BLOB fields: values of every size against a byte model through real
// appends, modifies, deletes and reopens, with and without compression; chains that deletes leave
// empty for the next record; copies of records; and writes that fail part-way, which leave the
// caches and the files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/tablefiles/blob_buffer.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/util/compression.h"
#include "platform/rtl/sysutils.h"
#include "tests/dbengine/support/data_cursor_fixture.h"
#include "tests/dbengine/support/test_block_file.h"

namespace arca::test_support {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kId = 1;
constexpr uint16_t kMemo = 2;     // M: compressed in the compressed tables
constexpr uint16_t kGraphic = 3;  // G: never compressed
constexpr int32_t kPayload = 512 - 18;
const int32_t kSizes[] = {0, 1, kPayload - 1, kPayload, kPayload + 1, kPayload * 6 + 17};

Bytes RandomBytes(std::mt19937& Random, int32_t Size) {
  // Few distinct values, so that compression has something to gain.
  std::uniform_int_distribution<int> byte(0, 5);
  Bytes bytes(static_cast<size_t>(Size));
  for (uint8_t& value : bytes) value = static_cast<uint8_t>('a' + byte(Random));
  return bytes;
}

// The two BLOB values of a record.
struct TValues {
  Bytes M;
  Bytes G;
  bool operator==(const TValues&) const = default;
  Bytes& Of(uint16_t Field) { return Field == kMemo ? M : G; }
};
// ID to values.
using TModel = std::map<int32_t, TValues>;

// Raises in the trigger of this type.
struct TFailingTrigger {
  uint8_t FailType = 255;
};

bool FailTrigger(void* ClientData, uint8_t TriggerType, TDataSession*, TDataDirectory*,
                 TDataCursor*, int32_t, void*, void*) {
  if (TriggerType == static_cast<TFailingTrigger*>(ClientData)->FailType)
    throw platform::Exception("trigger refused the record");
  return true;
}

// Compresses as the engine does, failing while Fail is set.
struct TFailingCompression {
  bool Fail = false;
};

bool FailCompress(void* ClientData, const void* InBuffer, int32_t InBytes, uint8_t Level,
                  std::vector<uint8_t>& OutBuffer) {
  if (static_cast<TFailingCompression*>(ClientData)->Fail) return false;
  OutBuffer = CompressBuf(InBuffer, size_t(InBytes), Level);
  return true;
}

class CursorWriteBlobsTest : public DataCursorTest {
 protected:
  // ID (the unique primary key), M memo, G graphic; 512-byte BLOB blocks.
  static void CreateBlobTable(TDataDirectory& Directory, const std::string& Name, bool Compressed) {
    std::vector<TFieldDefinition> fields =
        LayFields({{"ID", dtInteger}, {"M", dtBlob, stMemo}, {"G", dtBlob, stGraphic}});
    if (Compressed) fields[kMemo - 1].Compression = 6;
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = TestIndexes();
    indexes[kPrimaryIndexPos] = SecondaryIndex(fields, "", {kId}, true);
    TDataTable* table = Directory.CreateDataTable(Name, 0, 1, 2, false, "", "blob write test", 1024,
                                                  512, -1, static_cast<uint16_t>(fields.size()),
                                                  fields.data(), 0, indexes, false, false, false);
    Directory.CloseDataTable(table, true, false, false, false);
  }

  // --- Records ---
  static Bytes NewRecord(TDataCursor& Cursor, int32_t Id) {
    Bytes record(Cursor.RecordSize());
    Cursor.InitRecord(record);
    uint8_t bytes[4];
    StoreFieldValue<int32_t>(bytes, Id);
    Cursor.PutField(kId, record, bytes, false, false);
    return record;
  }
  static void Append(TDataCursor& Cursor, Bytes& Record) {
    Cursor.AppendRecord(Record, true, true, false, false, false);
  }
  // Positions the cursor on the record of Id and gives its copy; with Lock the edit begins.
  static Bytes Position(TDataCursor& Cursor, int32_t Id, bool Lock) {
    Bytes record(Cursor.RecordSize());
    uint8_t bytes[4];
    StoreFieldValue<int32_t>(bytes, Id);
    Cursor.PutField(kId, record, bytes, false, false);
    TKeyBuffer key{};
    Cursor.IndexKeys().GetKeyValues(record.data(), key.data());
    {
      TDataCursor::TReadScope read(Cursor);
      Cursor.RefreshRangeAndFilters();
      EXPECT_TRUE(Cursor.SetToKey(key.data(), false)) << "no record " << Id;
      Cursor.RefreshCurrentRecord(kDirectionNone);
    }
    EXPECT_EQ(0, Cursor.GetCurrentRecord(record, false));
    if (Lock) {
      EXPECT_EQ(0, Cursor.GetCurrentRecord(record, true));
    }
    return record;
  }

  // --- BLOB values ---
  static void Open(TDataCursor& Cursor, Bytes& Record, uint16_t Field) {
    int32_t size = 0;
    Cursor.OpenBlob(Field, Record, TDataCursor::kBlobOpenReadWrite, true, false, size);
  }
  static void Put(TDataCursor& Cursor, Bytes& Record, uint16_t Field, int32_t Offset,
                  const Bytes& Data) {
    Cursor.PutBlob(Field, Record, Offset, Data.data(), int32_t(Data.size()), true);
  }
  // The value of an open field.
  static Bytes Value(TDataCursor& Cursor, const Bytes& Record, uint16_t Field) {
    int32_t size = -1;
    Cursor.GetBlobSize(Field, Record, size, true);
    Bytes bytes(size_t(size) + 1);
    int32_t actual = -1;
    Cursor.GetBlob(Field, Record, 0, bytes.data(), size + 1, actual, true);
    EXPECT_EQ(actual, size);
    bytes.resize(size_t(std::max(actual, 0)));
    return bytes;
  }
  // The value as a fresh reader of the record's copy sees it.
  static Bytes Stored(TDataCursor& Cursor, Bytes Record, uint16_t Field) {
    int32_t size = -1;
    Cursor.OpenBlob(Field, Record, TDataCursor::kBlobOpenRead, true, false, size);
    Bytes value = Value(Cursor, Record, Field);
    EXPECT_EQ(int32_t(value.size()), size);
    Cursor.FreeBlob(Field, Record, true);
    return value;
  }
  static TValues StoredValues(TDataCursor& Cursor, int32_t Id) {
    const Bytes record = Position(Cursor, Id, false);
    return {Stored(Cursor, record, kMemo), Stored(Cursor, record, kGraphic)};
  }
  static int32_t Reference(const Bytes& Record, uint16_t Field) {
    return LoadFieldValue<int32_t>(Record.data() + (Field == kMemo ? 30 : 39) + 1);
  }
  static int32_t OpenBuffers(TDataCursor& Cursor) {
    int32_t count = 0;
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (Cursor.BlobBuffers().NextObject(handle, object)) ++count;
    return count;
  }
  static int32_t NextFreeBlock(TDataCursor& Cursor) {
    TBlobHeader header;
    Cursor.DataTable()->GetBlobHeader(header);
    return header.NextFreeBlock;
  }

  // Every block of the BLOB file belongs to exactly one chain: a slot's (live or deleted, its
  // surplus blocks included) or the free chain; the chains are linked both ways, and the header
  // verifies clean.
  static void ExpectChainsClean(TDataCursor& Cursor) {
    // The header check compares the file with the header: an exclusive cursor's blocks are written
    // first.
    Cursor.FlushBuffers(true, false, false, false, false);
    TDataCursor::TReadScope read(Cursor);
    const int32_t used = Cursor.DataTable()->PhysicalBlocksUsed();
    std::vector<int> owners(size_t(used) + 1, 0);
    auto walk = [&](int32_t First, bool Linked) {
      int32_t previous = 0;
      for (int32_t number = First; number != 0;) {
        ASSERT_TRUE(number >= 1 && number <= used) << "block " << number;
        ASSERT_EQ(owners[size_t(number)]++, 0) << "block " << number << " in two chains";
        TBlock* block = nullptr;
        ASSERT_TRUE(Cursor.GetBlock(number, false, 1, block));
        if (Linked) {
          EXPECT_EQ(block->PrevNumber(), previous) << "block " << number;
        }
        previous = number;
        number = block->NextNumber();
        Cursor.PutBlock(block);
      }
    };
    for (int32_t slot = 1; slot <= Cursor.PhysicalRecordsUsed(); ++slot) {
      TRecord* record = nullptr;
      ASSERT_TRUE(Cursor.GetRecord(slot, false, kDirectionNone, record, false));
      const Bytes bytes(record->Buffer(), record->Buffer() + record->Size());
      Cursor.PutRecord(record);
      for (uint16_t field : {kMemo, kGraphic}) {
        const int32_t first = Reference(bytes, field);
        ASSERT_GE(first, 0) << "slot " << slot << " holds a handle";
        walk(first, true);
      }
    }
    walk(NextFreeBlock(Cursor), false);
    for (int32_t number = 1; number <= used; ++number)
      EXPECT_EQ(owners[size_t(number)], 1) << "block " << number << " belongs to no chain";
    EXPECT_TRUE(Cursor.DataTable()->BlobFile().RepairHeader(nullptr, true));
  }

  static void ExpectTable(TDataCursor& Cursor, const TModel& Model) {
    EXPECT_EQ(Cursor.TotalRecordCount(), int32_t(Model.size()));
    for (const auto& [id, values] : Model) {
      EXPECT_EQ(StoredValues(Cursor, id), values) << "record " << id;
    }
    ExpectChainsClean(Cursor);
    EXPECT_EQ(OpenBuffers(Cursor), 0);
  }
};

// --- Values against a byte model ---

TEST_F(CursorWriteBlobsTest, RandomPostsMatchAByteModelAcrossReopens) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const std::string name = compressed ? "zmodel" : "pmodel";
    TDataDirectory& directory = OpenFolder(*FSession);
    CreateBlobTable(directory, name, compressed);
    std::mt19937 random(compressed ? 11 : 12);
    auto pick = [&](int32_t Low, int32_t High) {
      return std::uniform_int_distribution<int32_t>(Low, High)(random);
    };
    TModel model;
    int32_t nextId = 1;
    int deletes = 0;
    auto cursor = OpenCursor(directory, name);
    for (int step = 0; step < 160; ++step) {
      const int kind = model.empty() ? 0 : pick(0, 9);
      if (kind < 4) {
        // A new record, its fields opened in either order and written in a few pieces.
        const int32_t id = nextId++;
        Bytes record = NewRecord(*cursor, id);
        TValues values;
        const bool memoFirst = pick(0, 1) == 0;
        for (uint16_t field : {memoFirst ? kMemo : kGraphic, memoFirst ? kGraphic : kMemo}) {
          Open(*cursor, record, field);
          const Bytes value = RandomBytes(random, kSizes[pick(0, 5)]);
          const size_t half = value.size() / 2;
          Put(*cursor, record, field, int32_t(half), Bytes(value.begin() + half, value.end()));
          Put(*cursor, record, field, 0, Bytes(value.begin(), value.begin() + half));
          values.Of(field) = value;
        }
        Append(*cursor, record);
        // The caller's buffers stay open with the plain values, once written.
        EXPECT_EQ(Value(*cursor, record, kMemo), values.M);
        EXPECT_FALSE(cursor->FindBlobBuffer(-Reference(record, kMemo))->IsDirty());
        cursor->FreeBlob(kMemo, record, true);
        cursor->FreeBlob(kGraphic, record, true);
        model[id] = values;
      } else if (kind < 8) {
        auto it = model.begin();
        std::advance(it, pick(0, int32_t(model.size()) - 1));
        TValues& values = it->second;
        Bytes record = Position(*cursor, it->first, true);
        std::vector<uint16_t> opened;
        for (uint16_t field : {kMemo, kGraphic}) {
          if (pick(0, 2) == 0) continue;
          Open(*cursor, record, field);
          opened.push_back(field);
          Bytes& value = values.Of(field);
          for (int change = pick(1, 3); change > 0; --change) {
            const int32_t size = int32_t(value.size());
            if (pick(0, 2) == 0) {
              const int32_t keep = pick(0, size);
              cursor->TruncateBlob(field, record, keep, true);
              value.resize(size_t(keep));
            } else {
              const int32_t offset = pick(0, size);
              const Bytes data = RandomBytes(random, kSizes[pick(0, 5)]);
              Put(*cursor, record, field, offset, data);
              if (offset + data.size() > value.size()) value.resize(offset + data.size());
              std::copy(data.begin(), data.end(), value.begin() + offset);
            }
          }
          ASSERT_EQ(Value(*cursor, record, field), value);
        }
        cursor->ModifyRecord(record, true, true, false);
        for (uint16_t field : opened) {
          // A second post of the same open buffers writes nothing new and reads the plain value.
          EXPECT_EQ(Value(*cursor, record, field), values.Of(field));
          cursor->FreeBlob(field, record, true);
        }
      } else {
        auto it = model.begin();
        std::advance(it, pick(0, int32_t(model.size()) - 1));
        Bytes record = Position(*cursor, it->first, false);
        cursor->DeleteRecord(record, true);
        model.erase(it);
        ++deletes;
      }
      ASSERT_EQ(OpenBuffers(*cursor), 0) << "step " << step;
      if (step % 40 == 39) {
        // Closed and opened again, the files hold the model.
        cursor->CloseCursor(false);
        cursor = OpenCursor(directory, name);
        ExpectTable(*cursor, model);
        if (HasFailure()) return;
      }
    }
    EXPECT_GT(deletes, 10);
    EXPECT_GT(model.size(), 20u);
  }
}

TEST_F(CursorWriteBlobsTest, ADeleteEmptiesTheChainsThatTheNextRecordReuses) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateBlobTable(directory, "reuse", false);
  auto cursor = OpenCursor(directory, "reuse");
  std::mt19937 random(4);
  Bytes first = NewRecord(*cursor, 1);
  Open(*cursor, first, kMemo);
  Open(*cursor, first, kGraphic);
  Put(*cursor, first, kMemo, 0, RandomBytes(random, kPayload * 5));
  Put(*cursor, first, kGraphic, 0, RandomBytes(random, kPayload * 2));
  Append(*cursor, first);
  cursor->FreeBlob(kMemo, first, true);
  cursor->FreeBlob(kGraphic, first, true);
  const int32_t slot = cursor->CurRecordNumber();
  const int32_t blocks = cursor->DataTable()->PhysicalBlocksUsed();
  EXPECT_EQ(blocks, 7);

  Bytes copy = Position(*cursor, 1, false);
  cursor->DeleteRecord(copy, true);
  EXPECT_EQ(OpenBuffers(*cursor), 0);
  EXPECT_EQ(cursor->DataTable()->PhysicalBlocksUsed(), blocks);
  ExpectChainsClean(*cursor);

  // The next record takes the slot and its chains: the BLOB file does not grow.
  const TValues values{RandomBytes(random, kPayload * 4 + 3), RandomBytes(random, 1)};
  Bytes second = NewRecord(*cursor, 2);
  Open(*cursor, second, kGraphic);
  Open(*cursor, second, kMemo);
  Put(*cursor, second, kMemo, 0, values.M);
  Put(*cursor, second, kGraphic, 0, values.G);
  Append(*cursor, second);
  cursor->FreeBlob(kMemo, second, true);
  cursor->FreeBlob(kGraphic, second, true);
  EXPECT_EQ(cursor->CurRecordNumber(), slot);
  EXPECT_EQ(cursor->DataTable()->PhysicalBlocksUsed(), blocks);
  EXPECT_EQ(StoredValues(*cursor, 2), values);
  ExpectChainsClean(*cursor);
}

TEST_F(CursorWriteBlobsTest, ABufferLeftUnchangedTakesTheReusedChainWithItsSignature) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateBlobTable(directory, "unchanged", false);
  auto cursor = OpenCursor(directory, "unchanged");
  std::mt19937 random(5);
  Bytes first = NewRecord(*cursor, 1);
  Open(*cursor, first, kMemo);
  Put(*cursor, first, kMemo, 0, RandomBytes(random, kPayload + 1));
  Append(*cursor, first);
  cursor->FreeBlob(kMemo, first, true);
  Bytes copy = Position(*cursor, 1, false);
  cursor->DeleteRecord(copy, true);

  // Opened and never written, on the slot whose emptied chain the record takes.
  Bytes second = NewRecord(*cursor, 2);
  Open(*cursor, second, kMemo);
  Append(*cursor, second);
  cursor->FreeBlob(kMemo, second, true);
  EXPECT_EQ(StoredValues(*cursor, 2), TValues{});

  // Opened and never written on a new record buffer, then posted over a stored chain.
  Bytes third = Position(*cursor, 2, true);
  cursor->InitRecord(third);
  uint8_t id[4];
  StoreFieldValue<int32_t>(id, 2);
  cursor->PutField(kId, third, id, false, false);
  Open(*cursor, third, kGraphic);
  cursor->ModifyRecord(third, true, true, false);
  cursor->FreeBlob(kGraphic, third, true);
  EXPECT_EQ(StoredValues(*cursor, 2), TValues{});
  ExpectChainsClean(*cursor);
}

// --- Copies and buffers of other records ---

TEST_F(CursorWriteBlobsTest, ACloneCarriesTheValuesIntoChainsOfItsOwn) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateBlobTable(directory, "clone", true);
  auto cursor = OpenCursor(directory, "clone");
  std::mt19937 random(8);
  const TValues values{RandomBytes(random, kPayload * 3), {}};
  Bytes record = NewRecord(*cursor, 1);
  Open(*cursor, record, kMemo);
  Put(*cursor, record, kMemo, 0, values.M);
  Append(*cursor, record);
  cursor->FreeBlob(kMemo, record, true);

  Position(*cursor, 1, false);
  Bytes clone(cursor->RecordSize());
  ASSERT_EQ(cursor->CloneCurrentRecord(clone), 0);
  // The memo is an open, changed buffer; the empty graphic stays blank.
  ASSERT_TRUE(cursor->ValidBlobHandle(kMemo, clone, true));
  EXPECT_TRUE(cursor->FindBlobBuffer(-Reference(clone, kMemo))->IsDirty());
  EXPECT_EQ(Value(*cursor, clone, kMemo), values.M);
  EXPECT_EQ(Reference(clone, kGraphic), 0);
  EXPECT_EQ(OpenBuffers(*cursor), 1);
  uint8_t id[4];
  StoreFieldValue<int32_t>(id, 2);
  cursor->PutField(kId, clone, id, false, false);
  Append(*cursor, clone);
  cursor->FreeBlob(kMemo, clone, true);

  EXPECT_EQ(StoredValues(*cursor, 1), values);
  EXPECT_EQ(StoredValues(*cursor, 2), values);
  EXPECT_NE(Reference(Position(*cursor, 1, false), kMemo),
            Reference(Position(*cursor, 2, false), kMemo));
  ExpectChainsClean(*cursor);
}

TEST_F(CursorWriteBlobsTest, AWriteHandlesOnlyTheBuffersOfItsOwnRecord) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateBlobTable(directory, "own", false);
  auto cursor = OpenCursor(directory, "own");
  Bytes first = NewRecord(*cursor, 1);
  Open(*cursor, first, kMemo);
  Put(*cursor, first, kMemo, 0, Bytes(700, '1'));
  Append(*cursor, first);
  cursor->FreeBlob(kMemo, first, true);

  // A buffer the engine opened for itself on another record survives the write of this one.
  Bytes other = NewRecord(*cursor, 9);
  int32_t size = 0;
  cursor->OpenBlob(kGraphic, other, TDataCursor::kBlobOpenReadWrite, true, true, size);
  Put(*cursor, other, kGraphic, 0, Bytes(10, 'o'));
  TBlobBuffer* pending = cursor->FindBlobBuffer(-Reference(other, kGraphic));
  Bytes second = NewRecord(*cursor, 2);
  Open(*cursor, second, kMemo);
  Put(*cursor, second, kMemo, 0, Bytes(300, '2'));
  Append(*cursor, second);
  cursor->FreeBlob(kMemo, second, true);
  ASSERT_TRUE(cursor->ValidBlobHandle(kGraphic, other, true));
  EXPECT_TRUE(pending->IsDirty());
  EXPECT_EQ(pending->BlockNumber(), 0);
  cursor->FreeBlob(kGraphic, other, true);

  // A record buffer carrying another record's block references (a raw copy) never makes two
  // records share a chain: the stored record keeps its own.
  Bytes foreign = Position(*cursor, 1, false);
  Bytes edit = Position(*cursor, 2, true);
  std::copy(foreign.begin() + 30, foreign.end(), edit.begin() + 30);
  cursor->ModifyRecord(edit, true, true, false);
  EXPECT_EQ(StoredValues(*cursor, 1), (TValues{Bytes(700, '1'), {}}));
  EXPECT_EQ(StoredValues(*cursor, 2), (TValues{Bytes(300, '2'), {}}));
  ExpectChainsClean(*cursor);

  // Closing the cursor frees every open buffer.
  Bytes open = Position(*cursor, 1, false);
  Open(*cursor, open, kMemo);
  Open(*cursor, open, kGraphic);
  EXPECT_EQ(OpenBuffers(*cursor), 2);
  cursor->CloseCursor(false);
  EXPECT_EQ(OpenBuffers(*cursor), 0);
}

// --- Failed writes leave everything as it was ---

class CursorWriteBlobsFaultTest : public CursorWriteBlobsTest {
 protected:
  // A table with a compressed memo in the in-memory database, over files whose writes can be made
  // to fail.
  TDataDirectory& CreateFaultyTable(const std::string& Name) {
    TDataDirectory& directory = OpenFolder(*FSession, true);
    const std::string base = directory.Directory() + Name;
    FFiles = {RegisterCountingFile(Engine(), base + Engine().DataExtension()),
              RegisterCountingFile(Engine(), base + Engine().IndexExtension()),
              RegisterCountingFile(Engine(), base + Engine().BlobExtension())};
    CreateBlobTable(directory, Name, true);
    return directory;
  }
  // The three files, their update stamps, the data header's time of the last write, the headers'
  // in-memory changed flags and the slots' number bytes (a live record holds the
  // number stamped in memory when it was read) masked.
  std::vector<Bytes> Contents(TDataCursor& Cursor) const {
    std::vector<Bytes> files;
    for (TCountingMemoryFile* file : FFiles) {
      Bytes bytes = file->Peek(0, 1 << 22);
      std::fill_n(bytes.begin(), 4, 0);
      if (file == FFiles[0]) {
        std::fill_n(bytes.begin() + 63, 8, 0);
        bytes[197] = 0;
        const size_t size = Cursor.RecordSize();
        for (size_t slot = bytes.size() - size * size_t(Cursor.PhysicalRecordsUsed());
             slot + size <= bytes.size(); slot += size)
          std::fill_n(bytes.begin() + slot + 1, 4, 0);
      }
      if (file == FFiles[1]) bytes[290] = 0;
      if (file == FFiles[2]) bytes[33] = 0;
      files.push_back(std::move(bytes));
    }
    return files;
  }

  // The files equal: else their sizes and the first offset that differs.
  void ExpectContents(TDataCursor& Cursor, const std::vector<Bytes>& Before) const {
    const std::vector<Bytes> now = Contents(Cursor);
    for (size_t i = 0; i < now.size(); ++i) {
      const Bytes& a = Before[i];
      const Bytes& b = now[i];
      const auto differs = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
      EXPECT_TRUE(a == b) << "file " << i << ": " << a.size() << " bytes before, " << b.size()
                          << " now; first difference at " << (differs.first - a.begin());
    }
  }

  std::vector<TCountingMemoryFile*> FFiles;
};

// Shared: every write flushes. Exclusive: the changes stay in the caches until the flush.
class CursorWriteBlobsFaultModeTest : public CursorWriteBlobsFaultTest,
                                      public ::testing::WithParamInterface<bool> {};

TEST_P(CursorWriteBlobsFaultModeTest, WritesThatFailPartWayLeaveCachesAndFilesAsTheyWere) {
  const bool exclusive = GetParam();
  const std::string name = exclusive ? "faultyx" : "faulty";
  TDataDirectory& directory = CreateFaultyTable(name);
  auto cursor = OpenCursor(directory, name, exclusive);
  std::mt19937 random(21);
  TModel model;
  // Records 1, 3 and 4, and two deleted records whose slots and chains the inserts take (a slot
  // appended at the end of the data file would stay there as a free slot).
  for (int32_t id = 1; id <= 5; ++id) {
    Bytes record = NewRecord(*cursor, id);
    TValues values{RandomBytes(random, kPayload * id + 5), RandomBytes(random, kPayload * 2 + id)};
    for (uint16_t field : {kMemo, kGraphic}) {
      Open(*cursor, record, field);
      Put(*cursor, record, field, 0, values.Of(field));
    }
    Append(*cursor, record);
    cursor->FreeBlob(kMemo, record, true);
    cursor->FreeBlob(kGraphic, record, true);
    model[id] = values;
  }
  for (int32_t id : {2, 5}) {
    Bytes doomed = Position(*cursor, id, false);
    cursor->DeleteRecord(doomed, true);
    model.erase(id);
  }

  TFailingTrigger trigger;
  Engine().SetTriggerCallback(&trigger, FailTrigger);
  TFailingCompression compression;
  Engine().SetCompressCallback(&compression, FailCompress);

  struct TCase {
    const char* What;
    uint8_t Kind;    // 0 append, 1 modify, 2 delete
    int32_t Id;      // the new record or the one written
    int32_t Growth;  // bytes written to both fields
    std::function<void(bool)> Inject;
  };
  const TCase cases[] = {
      {"insert into the reused slot, failing after the flush", 0, 10, kPayload * 9,
       [&](bool On) { trigger.FailType = On ? 1 : 255; }},
      {"insert growing the reused chains, failing while compressing its second value", 0, 11,
       kPayload * 12, [&](bool On) { compression.Fail = On; }},
      {"update growing both chains, failing after the flush", 1, 3, kPayload * 7,
       [&](bool On) { trigger.FailType = On ? 3 : 255; }},
      {"update of a second record, failing after the flush", 1, 1, kPayload * 4,
       [&](bool On) { trigger.FailType = On ? 3 : 255; }},
      {"update whose BLOB file cannot be written", 1, 3, kPayload * 5,
       [&](bool On) { FFiles[2]->FailWrites = On; }},
      {"delete failing after the flush", 2, 4, 0,
       [&](bool On) { trigger.FailType = On ? 5 : 255; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // An exclusive cursor writes no file before the table is flushed.
    if (exclusive && std::string(c.What).find("cannot be written") != std::string::npos) continue;
    cursor->FlushBuffers(true, false, false, false, false);
    const std::vector<Bytes> before = Contents(*cursor);
    const int32_t blocks = cursor->DataTable()->PhysicalBlocksUsed();
    const int32_t freeBlock = NextFreeBlock(*cursor);
    const int32_t records = cursor->TotalRecordCount();
    const int32_t slots = cursor->PhysicalRecordsUsed();
    const int32_t signature = cursor->LastBlobSignature();

    Bytes record = c.Kind == 0 ? NewRecord(*cursor, c.Id) : Position(*cursor, c.Id, c.Kind == 1);
    TValues values = c.Kind == 0 ? TValues{} : model[c.Id];
    if (c.Kind != 2) {
      // The graphic first: its chain is written before the memo's compression.
      for (uint16_t field : {kGraphic, kMemo}) {
        Open(*cursor, record, field);
        Bytes& value = values.Of(field);
        const Bytes data = RandomBytes(random, c.Growth);
        Put(*cursor, record, field, int32_t(value.size()), data);
        value.insert(value.end(), data.begin(), data.end());
      }
    }
    auto write = [&] {
      if (c.Kind == 0) Append(*cursor, record);
      if (c.Kind == 1) cursor->ModifyRecord(record, true, true, false);
      if (c.Kind == 2) cursor->DeleteRecord(record, true);
    };
    c.Inject(true);
    EXPECT_THROW(write(), platform::Exception);
    c.Inject(false);

    // The caches are as before: counters, blocks, the caller's changed buffers.
    EXPECT_EQ(cursor->DataTable()->PhysicalBlocksUsed(), blocks);
    EXPECT_EQ(NextFreeBlock(*cursor), freeBlock);
    EXPECT_EQ(cursor->TotalRecordCount(), records);
    EXPECT_EQ(cursor->PhysicalRecordsUsed(), slots);
    EXPECT_EQ(cursor->LastBlobSignature(), signature);
    if (c.Kind != 2) {
      for (uint16_t field : {kMemo, kGraphic}) {
        const TBlobBuffer* buffer = cursor->FindBlobBuffer(-Reference(record, field));
        EXPECT_TRUE(buffer->IsDirty());
        EXPECT_EQ(Value(*cursor, record, field), values.Of(field));
      }
    } else {
      EXPECT_EQ(OpenBuffers(*cursor), 0);
    }
    // After a flush the files hold what they held.
    cursor->FlushBuffers(true, false, false, false, false);
    ExpectContents(*cursor, before);
    for (const auto& [id, stored] : model) EXPECT_EQ(StoredValues(*cursor, id), stored);
    ExpectChainsClean(*cursor);

    // The same write goes through on the next try, with the buffers the caller still holds.
    if (c.Kind == 1) {
      cursor->CancelRecord();
      Bytes again = Position(*cursor, c.Id, true);
      for (uint16_t field : {kMemo, kGraphic})
        std::copy_n(record.begin() + (field == kMemo ? 30 : 39), 9,
                    again.begin() + (field == kMemo ? 30 : 39));
      record = again;
    }
    if (c.Kind == 2) record = Position(*cursor, c.Id, false);
    write();
    if (c.Kind == 2) {
      model.erase(c.Id);
    } else {
      model[c.Id] = values;
      cursor->FreeBlob(kMemo, record, true);
      cursor->FreeBlob(kGraphic, record, true);
    }
    ExpectTable(*cursor, model);
    if (HasFailure()) return;
  }
  Engine().SetTriggerCallback(nullptr, nullptr);
  Engine().SetCompressCallback(nullptr, nullptr);
  cursor->CloseCursor(false);
  cursor = OpenCursor(directory, name, exclusive);
  ExpectTable(*cursor, model);
}

INSTANTIATE_TEST_SUITE_P(SharedAndExclusive, CursorWriteBlobsFaultModeTest, ::testing::Bool());

}  // namespace
}  // namespace arca::test_support
