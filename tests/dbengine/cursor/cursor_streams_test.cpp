// Table streams in each mode and cached updates: round trips, conversions, older stream versions,
// streams cut or damaged at any byte, and applying cached changes all or nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/table_stream_format.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/util/md5_digest.h"
#include "tests/dbengine/support/table_rows_fixture.h"

namespace arca::test_support {
namespace {

// ID integer, NAME string of Size, NOTES memo, QTY integer; the primary index on ID.
TTableDefinitionSet StreamDefinitions(uint16_t NameSize = 20) {
  // The string size is the one thing callers vary: 20 matches "items" and "target", while 40 makes
  // a table whose NAME must be filled by conversion.
  TTableDefinitionSet set;
  set.Params.IndexPageSize = 1024;
  set.Params.BlobBlockSize = 512;
  set.Fields = {MakeField(1, "ID", dtInteger), MakeField(2, "NAME", dtString, 0, NameSize),
                MakeField(3, "NOTES", dtBlob, stMemo), MakeField(4, "QTY", dtInteger)};
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1});
  return set;
}

// "null" is the text the fixture uses for a null value. The 1500 bytes of the third memo do not
// fit one 512-byte BLOB block, and the row is by far the longest in a stream. Rows stand in ID
// order so that they can be compared with Values() directly.
const std::vector<TRow> kRows = {{"1", "pear", "a pear note", "5"},
                                 {"2", "plum", "null", "null"},
                                 {"3", "it's \"fig\"", std::string(1500, 'f'), "-7"}};

// The rows' values without their RecordIDs, in ID order.
std::vector<TRow> Values(const std::map<int32_t, TRow>& Rows) {
  // The map sorts by the text of the ID, so the order is numeric for single digits only ("10"
  // would come before "2"), and two rows with the same ID would collapse into one.
  std::map<std::string, TRow> byKey;
  for (const auto& [id, row] : Rows) byKey[row[0]] = row;
  std::vector<TRow> values;
  for (const auto& [key, row] : byKey) values.push_back(row);
  return values;
}

// Each test starts with "items" holding kRows and an empty "target" of the same definition. Save()
// and Load() each open and close a cursor of their own, so a stream passes between the tables as
// plain bytes and the results are read from closed and reopened tables.
class CursorStreamsTest : public TableRowsTest {
 protected:
  void SetUp() override {
    TableRowsTest::SetUp();
    Create(StreamDefinitions());
    InsertRows(kRows);
    Create(StreamDefinitions(), "target");
  }

  std::vector<uint8_t> Save(uint8_t Mode, const std::string& Name = "items") {
    auto cursor = NewCursor(Name);
    cursor->OpenCursor(false, false);
    std::vector<uint8_t> stream;
    cursor->SaveToStream(stream, Mode, false);
    cursor->CloseCursor(true);
    return stream;
  }

  // Loads into the target table after emptying it; the error code, 0 for none.
  TEngineErrorCode Load(std::span<const uint8_t> Stream, uint8_t Mode,
                        const std::string& Name = "target") {
    // Emptying first means that whatever the table holds afterwards came from this stream, which
    // lets one target serve many loads in a loop.
    auto cursor = NewCursor(Name);
    cursor->OpenCursor(false, false);
    cursor->EmptyTable();
    // The error is turned into a code here so that the cursor is closed after a failed load too;
    // the caller can then open the table and count the records that did arrive.
    const TEngineErrorCode code =
        CursorErrorCode([&] { cursor->LoadFromStream(Stream, Mode, false, false); });
    cursor->CloseCursor(true);
    return code;
  }
};

TEST_F(CursorStreamsTest, EachModeRoundTrips) {
  const auto rows = Rows();
  for (const uint8_t mode : {TDataCursor::kStreamData, TDataCursor::kStreamCopy}) {
    SCOPED_TRACE(int(mode));
    const std::vector<uint8_t> stream = Save(mode);
    ASSERT_EQ(Load(stream, mode), 0);
    // Rows() is keyed by RecordID, so the comparison for both modes goes through Values(), which
    // leaves the IDs out. Copy mode must also match with them.
    EXPECT_EQ(Values(Rows("target")), Values(rows));
    if (mode == TDataCursor::kStreamCopy) {
      EXPECT_EQ(Rows("target"), rows);
    }
    auto cursor = NewCursor("target");
    EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
  }
}

TEST_F(CursorStreamsTest, ModeZeroGivesNewIdentitiesAndModeOneKeepsThem) {
  // The target already holds records, so new IDs differ from the saved ones.
  InsertRows({{"9", "x", "null", "1"}, {"8", "y", "null", "1"}}, "target");
  auto cursor = NewCursor("target");
  cursor->OpenCursor(false, false);
  cursor->LoadFromStream(Save(TDataCursor::kStreamData), TDataCursor::kStreamData, false, false);
  // The two records inserted above took IDs 1 and 2, so the three loaded ones get 3, 4 and 5, not
  // the 1 to 3 they had in "items".
  EXPECT_EQ(cursor->LastRecordID(), 5);
  cursor->CloseCursor(true);

  ASSERT_EQ(Load(Save(TDataCursor::kStreamCopy), TDataCursor::kStreamCopy), 0);
  cursor->OpenCursor(false, false);
  // Load() emptied the table, so in physical order the nth record read lies in slot n, and its
  // RecordID and saved number can be checked against a plain counter.
  cursor->SetIndexPos(kPhysicalIndexPos);
  cursor->SetToBegin();
  std::vector<uint8_t> buffer(cursor->RecordSize());
  int32_t slot = 0;
  while (cursor->GetNextRecord(buffer) == 0) {
    ++slot;
    EXPECT_EQ(RecordSlotID(buffer.data()), slot);
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetRecord(cursor->CurRecordNumber(), false, kDirectionNone, record, false));
    EXPECT_EQ(record->OriginalNumber(), slot);  // the saved record number
    cursor->PutRecord(record);
  }
  // Without this count, a walk that ended early would pass with few or no records checked.
  EXPECT_EQ(slot, 3);
  cursor->CloseCursor(true);
}

TEST_F(CursorStreamsTest, AnEmptyTableGivesHeaderAndFieldsOnly) {
  const std::vector<uint8_t> stream = Save(TDataCursor::kStreamCopy, "target");
  // 16 bytes of signature, 8 of version and 2 of field count, then 5 fixed bytes for each of the
  // four fields and the lengths of ID, NAME, NOTES and QTY: 60 bytes in all. Records would follow
  // here.
  EXPECT_EQ(stream.size(), 16u + 8 + 2 + 4 * 5 + 2 + 4 + 5 + 3);
  auto cursor = NewCursor("target");
  cursor->OpenCursor(false, false);
  std::vector<uint16_t> progress;
  cursor->SetProgressCallback(&progress, [](void* ClientData, uint16_t Percent) {
    static_cast<std::vector<uint16_t>*>(ClientData)->push_back(Percent);
    return true;
  });
  cursor->LoadFromStream(stream, TDataCursor::kStreamCopy, false, false);
  // A stream of no bytes at all is accepted as well and loads nothing, unlike one with a damaged
  // header.
  cursor->LoadFromStream({}, TDataCursor::kStreamCopy, false, false);
  EXPECT_EQ(cursor->TotalRecordCount(), 0);
  EXPECT_EQ(progress.back(), 100);
  cursor->CloseCursor(true);
}

TEST_F(CursorStreamsTest, FieldsMatchByNameAndConvert) {
  // A wider name field takes the values by conversion; a table without QTY refuses the stream
  // before loading any record.
  Create(StreamDefinitions(40), "wide");
  ASSERT_EQ(Load(Save(TDataCursor::kStreamData), TDataCursor::kStreamData, "wide"), 0);
  EXPECT_EQ(Values(Rows("wide")), Values(Rows()));

  TTableDefinitionSet narrow = StreamDefinitions();
  // QTY is the last field, so the stream now names a field that this table lacks.
  narrow.Fields.pop_back();
  Create(narrow, "narrow");
  EXPECT_EQ(Load(Save(TDataCursor::kStreamData), TDataCursor::kStreamData, "narrow"),
            ARCA_OUTOFRANGE);
  EXPECT_TRUE(Rows("narrow").empty());
}

TEST_F(CursorStreamsTest, OlderVersionsLoadAndGetTheirHashesComputed) {
  // Version 4.00: field sizes in one byte and no hash in the record header.
  std::vector<uint8_t> stream(16);
  // The signature is taken from the running engine because a load compares it; the damage test
  // below shows that one changed bit is refused.
  const TMD5Digest& digest = Engine().SignatureDigest();
  std::memcpy(stream.data(), &digest, 16);
  // Values are appended as their raw bytes in memory order with no padding between them, so the
  // stream is exactly the sequence of put and push_back calls.
  auto put = [&stream](const void* Data, size_t Size) {
    const auto* bytes = static_cast<const uint8_t*>(Data);
    stream.insert(stream.end(), bytes, bytes + Size);
  };
  // Versions are scaled by 10000, so 4.00 is written as 40000.
  const int64_t version = 40000;
  put(&version, 8);
  const uint16_t count = 2;
  put(&count, 2);
  // Only ID and NAME are in the stream; NOTES and QTY are absent and must come out null. The 21 is
  // NAME's 20 characters and the terminator. With a one-byte size the fixed part of a field is 4
  // bytes here, against 5 in the current form.
  for (const auto& [type, size, name] :
       {std::tuple<uint8_t, uint8_t, std::string>{dtInteger, 4, "ID"}, {dtString, 21, "NAME"}}) {
    stream.push_back(type);
    stream.push_back(size);
    stream.push_back(0);
    stream.push_back(uint8_t(name.size()));
    put(name.data(), name.size());
  }
  // Record number and RecordID differ on purpose: the loaded row must appear under 12, so a mix-up
  // of the two would show.
  const int32_t number = 7;
  const int32_t id = 12;
  put(&number, 4);
  put(&id, 4);
  stream.push_back(kRecordLive);
  // A byte of 1 goes ahead of each value, so ID takes 1 + 4 bytes and NAME 1 + 21.
  stream.push_back(1);
  const int32_t key = 44;
  put(&key, 4);
  stream.push_back(1);
  // The initializer fills the rest of the array with zeros, and all 21 bytes are written because
  // the value has a fixed width.
  char name[21] = "old";
  put(name, sizeof name);

  ASSERT_EQ(Load(stream, TDataCursor::kStreamCopy), 0);
  const auto rows = Rows("target");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.begin()->first, 12);
  EXPECT_EQ(rows.begin()->second, (TRow{"44", "old", "null", "null"}));
  auto cursor = NewCursor("target");
  EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
}

TEST_F(CursorStreamsTest, ACutOrDamagedStreamFailsCleanlyAndKeepsTheRecordsBefore) {
  for (const uint8_t mode : {TDataCursor::kStreamData, TDataCursor::kStreamCopy}) {
    const std::vector<uint8_t> stream = Save(mode);
    // Cuts grow within a mode, so a longer cut that loads without error may never hold fewer
    // records than a shorter one did.
    size_t loadedWhole = 0;
    // Every cut around the header and the records' edges, and some inside the long memo.
    for (size_t cut = 1; cut<stream.size(); cut += cut> 120 && cut + 120 < stream.size() ? 29 : 1) {
      SCOPED_TRACE(std::to_string(int(mode)) + " cut at " + std::to_string(cut));
      const TEngineErrorCode code = Load(std::span<const uint8_t>(stream.data(), cut), mode);
      const size_t loaded = Rows("target").size();
      if (code == 0) {
        EXPECT_GE(loaded, loadedWhole);  // a cut at a record's end
        loadedWhole = loaded;
      } else {
        EXPECT_EQ(code, ARCA_LOADSTREAMERROR);
        // Since the third record always lacks at least one byte, a failed load can leave two
        // records at most.
        EXPECT_LE(loaded, 2u);
      }
    }
  }
  // A BLOB length beyond the end, a bad signature and an oversized field count.
  std::vector<uint8_t> stream = Save(TDataCursor::kStreamData);
  std::vector<uint8_t> badSignature = stream;
  // Byte 3 lies inside the 16 signature bytes, and the XOR changes a single bit of it.
  badSignature[3] ^= 0x40;
  EXPECT_EQ(Load(badSignature, TDataCursor::kStreamData), ARCA_LOADSTREAMERROR);
  std::vector<uint8_t> badCount = stream;
  // The field count follows 16 bytes of signature and 8 of version, so it sits at 24 and 25; both
  // set to 0xFF make 65535 fields.
  badCount[24] = 0xFF;
  badCount[25] = 0xFF;
  EXPECT_EQ(Load(badCount, TDataCursor::kStreamData), ARCA_LOADSTREAMERROR);
  const std::string note = "a pear note";
  const auto at = std::search(stream.begin(), stream.end(), note.begin(), note.end());
  ASSERT_NE(at, stream.end());
  std::vector<uint8_t> badLength = stream;
  const int32_t huge = 0x7FFFFFF0;
  // The four bytes before the memo's text hold its length. The new value stays positive but is
  // just 15 below the largest int32_t, so adding an offset to it in 32 bits would overflow.
  std::memcpy(&badLength[size_t(at - stream.begin()) - 4], &huge, 4);
  EXPECT_EQ(Load(badLength, TDataCursor::kStreamData), ARCA_LOADSTREAMERROR);
}

// --- Cached updates ---

struct TCacheAnswers {
  // Must hold at least one entry, since AnswerCacheError always picks one.
  std::vector<uint8_t> Responses;               // one per call; the last repeats
  std::vector<std::pair<int32_t, bool>> Calls;  // record number, retrying
};

void AnswerCacheError(void* ClientData, int32_t RecordNumber, uint16_t, const uint8_t*,
                      const uint8_t*, const std::exception&, uint8_t, bool Retrying,
                      uint8_t& Response) {
  auto& answers = *static_cast<TCacheAnswers*>(ClientData);
  answers.Calls.emplace_back(RecordNumber, Retrying);
  // The call is recorded first, so the size is at least 1. With two responses, calls 1, 2 and 3
  // give indexes 0, 1 and 1.
  const size_t index = std::min(answers.Calls.size(), answers.Responses.size()) - 1;
  Response = answers.Responses[index];
}

class CursorCachedUpdatesTest : public CursorStreamsTest {
 protected:
  // Through the cache: QTY of the record with ID 1 becomes 50, ID 2 is deleted, ID 4 is added.
  void EditCache(TDataCursor& Cache) {
    // A failed ASSERT leaves only this helper and not the calling test, and it needs the void
    // return type.
    std::vector<uint8_t> buffer(Cache.RecordSize());
    Cache.SetToBegin();
    ASSERT_EQ(Cache.GetNextRecord(buffer), 0);
    ASSERT_EQ(Cache.GetCurrentRecord(buffer, true), 0);
    uint8_t qty[4];
    StoreFieldValue<int32_t>(qty, 50);
    Cache.PutField(4, buffer, qty, false, false);
    Cache.ModifyRecord(buffer, true, true, false);
    // QTY is in no key, so the change above did not move the record, and the next one is still ID
    // 2.
    ASSERT_EQ(Cache.GetNextRecord(buffer), 0);
    Cache.DeleteRecord(buffer, true);
    Insert(Cache, {"4", "quince", "new note", "1"});
  }
};

TEST_F(CursorCachedUpdatesTest, AppliedChangesReachTheTableOnce) {
  auto table = NewCursor();
  table->OpenCursor(false, false);
  TDataCursor& cache = table->GetCachedUpdatesCursor();
  EXPECT_EQ(cache.TotalRecordCount(), 3);
  EditCache(cache);
  cache.ApplyCachedUpdatesToCursor(*table, false);
  // Applying again must find nothing left to do; repeating the changes would delete ID 2 and
  // insert ID 4 a second time.
  cache.ApplyCachedUpdatesToCursor(*table, false);
  table->CloseCursor(true);
  EXPECT_EQ(Values(Rows()), (std::vector<TRow>{{"1", "pear", "a pear note", "50"},
                                               {"3", kRows[2][1], kRows[2][2], "-7"},
                                               {"4", "quince", "new note", "1"}}));
  auto cursor = NewCursor();
  EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
}

TEST_F(CursorCachedUpdatesTest, AFailingRecordLeavesTheTableAsItWas) {
  // Set before the cursors are made, so that two of them can have the table open at once.
  FExclusiveCursors = false;
  auto table = NewCursor();
  table->OpenCursor(false, false);
  TDataCursor& cache = table->GetCachedUpdatesCursor();
  EditCache(cache);
  // Another cursor changes the record the cache modified: its update no longer matches.
  auto other = NewCursor();
  other->OpenCursor(false, false);
  std::vector<uint8_t> buffer(other->RecordSize());
  other->SetToBegin();
  ASSERT_EQ(other->GetNextRecord(buffer), 0);
  ASSERT_EQ(other->GetCurrentRecord(buffer, true), 0);
  uint8_t qty[4];
  StoreFieldValue<int32_t>(qty, 99);
  other->PutField(4, buffer, qty, false, false);
  other->ModifyRecord(buffer, true, true, false);
  other->CloseCursor(true);
  // Taken after the other cursor's write, so the state to return to has QTY 99 in it.
  const auto before = Rows();

  // No callback is set yet, so the first failing change ends the whole apply with an exception.
  // The transaction is closed, and neither the deletion of ID 2 nor the new ID 4 may remain.
  EXPECT_EQ(CursorErrorCode([&] { cache.ApplyCachedUpdatesToCursor(*table, false); }),
            ARCA_KEYORRECDELETED);
  EXPECT_FALSE(table->DataDirectory().InTransaction());
  EXPECT_EQ(Rows(), before);

  // A callback that retries once and then skips: the other changes go in.
  TCacheAnswers answers{{TDataCursor::kCacheErrorRetry, TDataCursor::kCacheErrorSkip}, {}};
  table->SetCacheErrorCallback(&answers, AnswerCacheError);
  // The failed apply did not use up the cached changes, so the same cache can be applied again.
  cache.ApplyCachedUpdatesToCursor(*table, false);
  // Both calls are for record 1: the first failure comes with Retrying false, the repeat after the
  // retry answer with true, and the skip ends it.
  EXPECT_EQ(answers.Calls, (std::vector<std::pair<int32_t, bool>>{{1, false}, {1, true}}));
  table->CloseCursor(true);
  EXPECT_EQ(Values(Rows()), (std::vector<TRow>{{"1", "pear", "a pear note", "99"},
                                               {"3", kRows[2][1], kRows[2][2], "-7"},
                                               {"4", "quince", "new note", "1"}}));
}

TEST_F(CursorCachedUpdatesTest, GettingTheCacheAgainDropsItsEdits) {
  auto table = NewCursor();
  table->OpenCursor(false, false);
  EditCache(table->GetCachedUpdatesCursor());
  TDataCursor& cache = table->GetCachedUpdatesCursor();
  // The edits delete one record and add one, so the count would be 3 with them too; it is the
  // unchanged table at the end that shows they are gone.
  EXPECT_EQ(cache.TotalRecordCount(), 3);
  cache.ApplyCachedUpdatesToCursor(*table, false);
  table->CloseCursor(true);
  EXPECT_EQ(table->CacheDataCursor(), nullptr);
  EXPECT_EQ(Values(Rows()), kRows);
}

}  // namespace
}  // namespace arca::test_support
