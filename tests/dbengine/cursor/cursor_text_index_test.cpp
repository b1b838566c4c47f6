// The full-text index's word keys against a model: records with an indexed string field and an
// indexed memo (case variants, accents, stop words, words longer than a key holds), written at
// random through the cursor (appends, changes, deletes, clones, memos changed, emptied, opened
// and left alone, and records whose RecordID changes with suppressed record IDs); after every step
// the index holds exactly the keys of a naive word split of the live records, every record
// verifies and every memo reads back as written.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

constexpr uint16_t kName = 2;
constexpr uint16_t kNotes = 3;
const std::string kSpaces = " .,;";

// One live record of the model.
struct TRow {
  int32_t RecordID = 0;
  std::string Name;
  std::string Notes;
};

// The keys of the model: field, upper-cased word, RecordID, record slot.
using TKeys = std::set<std::tuple<uint16_t, std::string, int32_t, int32_t>>;

// A naive split: space characters end words, an apostrophe (no include character) is dropped
// without ending one, words keep their first 60 characters, stop words (without regard to case)
// and repeats go.
std::set<std::string> Words(const std::string& Text) {
  std::set<std::string> words;
  std::string word;
  auto finish = [&] {
    std::string upper = word.substr(0, 60);
    LocaleUpperCase(0, upper);
    if (!upper.empty() && upper != "THE") words.insert(upper);
    word.clear();
  };
  for (char c : Text) {
    if (kSpaces.find(c) != std::string::npos)
      finish();
    else if (c != '\'')
      word += c;
  }
  finish();
  return words;
}

class CursorTextIndexTest : public DataCursorTest {
 protected:
  void SetUp() override {
    DataCursorTest::SetUp();
    TDataDirectory& directory = OpenFolder(*FSession);
    const std::vector<TFieldDefinition> fields = TestFields(true);
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = TestIndexes();
    indexes[kTextIndexPos].KeyFields[0] = kName;
    indexes[kTextIndexPos].KeyFields[1] = kNotes;
    indexes[kTextIndexPos].KeyFieldCount = 2;
    TDataTable* table = directory.CreateDataTable("words", 0, 1, 2, false, "", "words", 1024, 512,
                                                  -1, uint16_t(fields.size()), fields.data(), 0,
                                                  indexes, false, false, false);
    directory.CloseDataTable(table, true, false, false, false);
    {
      auto cursor = OpenCursor(directory, "words");
      platform::TStringList stops;
      stops.Add("the");
      std::string include;
      for (int c = 33; c < 256; ++c)
        if (kSpaces.find(char(c)) == std::string::npos && c != '\'') include += char(c);
      cursor->SetTextIndexParams(&stops, StrToCharSet(kSpaces), StrToCharSet(include));
      cursor->CloseCursor(true);
    }
    // Exclusive: a change of RecordID is no stale copy.
    FCursor = OpenCursor(directory, "words", true);
  }
  void TearDown() override {
    FCursor.reset();
    DataCursorTest::TearDown();
  }

  // The keys the full-text index holds.
  TKeys IndexKeys() {
    TKeys keys;
    FCursor->SelectIndex(kTextIndexPos);
    TIndexTree tree(FCursor->IndexPages(), FCursor->IndexKeys());
    std::unique_ptr<TPage> leaf = FCursor->DataTable()->CreatePage(kTextIndexPos);
    TLeafPosition position;
    if (tree.FirstKey(*leaf, position)) {
      int32_t slot = position.KeyCounter;
      int32_t sequence = 0;
      for (;;) {
        const uint8_t* key = leaf->GetKey(slot);
        const uint16_t field = uint16_t(key[1] << 8 | key[2]);
        const std::string word(reinterpret_cast<const char*>(key + 3));
        const int32_t id = int32_t(uint32_t(key[64] ^ 0x80) << 24 | uint32_t(key[65]) << 16 |
                                   uint32_t(key[66]) << 8 | key[67]);
        keys.emplace(field, word, id, leaf->GetRecordNumber(slot));
        bool moved = false;
        bool retry = false;
        if (!tree.NextKey(*leaf, sequence, moved, retry, slot)) break;
      }
    }
    FCursor->SelectIndex(kPrimaryIndexPos);
    return keys;
  }

  // Stores the name into the record buffer.
  void Fill(std::vector<uint8_t>& Record, const std::string& Name) {
    FCursor->PutPhysicalField(
        kName, Record,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Name.c_str()), Name.size() + 1),
        Name.empty());
  }

  // What a write does to the memo of the record buffer.
  enum TMemoChange { mcNone, mcWrite, mcOpenOnly, mcOpenForReading };
  void ChangeMemo(std::vector<uint8_t>& Record, TMemoChange Change, const std::string& Notes) {
    if (Change == mcNone) return;
    int32_t size = 0;
    FCursor->OpenBlob(
        kNotes, Record,
        Change == mcOpenForReading ? TDataCursor::kBlobOpenRead : TDataCursor::kBlobOpenReadWrite,
        true, false, size);
    if (Change != mcWrite) return;
    FCursor->TruncateBlob(kNotes, Record, 0, true);
    FCursor->PutBlob(kNotes, Record, 0, Notes.data(), int32_t(Notes.size()), true);
  }
  void FreeMemo(std::vector<uint8_t>& Record) {
    if (FCursor->ValidBlobHandle(kNotes, Record, true)) FCursor->FreeBlob(kNotes, Record, true);
  }

  // The memo as a reader of the stored record sees it.
  std::string StoredNotes(std::vector<uint8_t> Record) {
    int32_t size = 0;
    FCursor->OpenBlob(kNotes, Record, TDataCursor::kBlobOpenRead, true, false, size);
    std::string notes(size_t(size), '\0');
    int32_t actual = 0;
    FCursor->GetBlob(kNotes, Record, 0, notes.data(), size, actual, true);
    FCursor->FreeBlob(kNotes, Record, true);
    return notes;
  }

  std::unique_ptr<TDataCursor> FCursor;
};

TEST_F(CursorTextIndexTest, RandomWritesKeepTheWordKeysOfTheModel) {
  std::mt19937 random(2143);
  auto pick = [&](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); };
  const std::vector<std::string> vocabulary = {"red",
                                               "Red",
                                               "RED",
                                               "caf\xe9",
                                               "CAF\xc9",
                                               "Cafe",
                                               "CAFE",
                                               "the",
                                               "The",
                                               "alpha",
                                               "beta",
                                               "gamma",
                                               std::string(70, 'w'),
                                               std::string(61, 'x') + "y",
                                               "a1",
                                               "o'clock"};
  auto text = [&](int32_t MaxWords) {
    std::string result;
    for (int32_t i = pick(MaxWords + 1); i > 0; --i)
      result += vocabulary[size_t(pick(int32_t(vocabulary.size())))] + kSpaces[size_t(pick(4))];
    return result;
  };
  std::map<int32_t, TRow> rows;  // by record slot
  std::vector<uint8_t> record(FCursor->RecordSize());
  FCursor->SetIndexPos(kPhysicalIndexPos);

  // Notes from a few words to several BLOB blocks.
  auto notes = [&] {
    std::string result = text(8);
    for (int32_t i = pick(3); i > 0; --i) result += result;
    return result;
  };
  // A change of the memo and the notes it leaves.
  auto memoChange = [&](const std::string& Before, std::string& After) {
    const auto change = TMemoChange(pick(4));
    After = change == mcWrite ? notes() : Before;
    return change;
  };

  for (int32_t step = 0; step < 160; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t action = rows.empty() ? 0 : pick(6);
    if (action <= 1) {
      TRow row{0, text(3).substr(0, 19), {}};
      FCursor->InitRecord(record);
      Fill(record, row.Name);
      ChangeMemo(record, memoChange({}, row.Notes), row.Notes);
      FCursor->AppendRecord(record, true, true, false, false, false);
      FreeMemo(record);
      row.RecordID = FCursor->LastRecordID();
      rows[RecordSlotNumber(record.data())] = row;
    } else {
      auto it = rows.begin();
      std::advance(it, pick(int32_t(rows.size())));
      FCursor->SetToPhysicalPosition(it->first);
      FCursor->RefreshCurrentRecord(kDirectionNone);
      ASSERT_EQ(FCursor->GetCurrentRecord(record, true), 0);
      ASSERT_EQ(FCursor->PhysicalRecordNumber(), it->first);
      TRow& row = it->second;
      if (action == 2) {
        row.Name = text(3).substr(0, 19);
        Fill(record, row.Name);
        ChangeMemo(record, memoChange(row.Notes, row.Notes), row.Notes);
        FCursor->ModifyRecord(record, true, true, false);
        FreeMemo(record);
      } else if (action == 3) {
        FCursor->DeleteRecord(record, true);
        rows.erase(it);
      } else if (action == 4) {
        // A clone takes the values.
        std::vector<uint8_t> clone(FCursor->RecordSize());
        ASSERT_EQ(FCursor->CloneCurrentRecord(clone), 0);
        FCursor->AppendRecord(clone, true, true, false, false, false);
        FreeMemo(clone);
        TRow copy = row;
        copy.RecordID = FCursor->LastRecordID();
        rows[RecordSlotNumber(clone.data())] = copy;
      } else {
        // With suppressed record IDs the buffer's RecordID is stored: the record changes ID.
        FCursor->SetSuppressRecordIDs(true);
        row.RecordID = 100000 + step;
        SetRecordSlotID(record.data(), row.RecordID);
        row.Name = text(3).substr(0, 19);
        Fill(record, row.Name);
        ChangeMemo(record, memoChange(row.Notes, row.Notes), row.Notes);
        FCursor->ModifyRecord(record, true, true, false);
        FreeMemo(record);
        FCursor->SetSuppressRecordIDs(false);
      }
    }

    TKeys expected;
    for (const auto& [slot, row] : rows) {
      for (const std::string& word : Words(row.Name))
        expected.emplace(kName, word, row.RecordID, slot);
      for (const std::string& word : Words(row.Notes))
        expected.emplace(kNotes, word, row.RecordID, slot);
    }
    ASSERT_EQ(IndexKeys(), expected);
    FCursor->SelectIndex(kTextIndexPos);
    for (const auto& [slot, row] : rows) {
      TRecord* stored = nullptr;
      ASSERT_TRUE(FCursor->GetRecord(slot, false, kDirectionNone, stored, true));
      std::vector<uint8_t> copy(stored->Buffer(), stored->Buffer() + FCursor->RecordSize());
      FCursor->PutRecord(stored);
      EXPECT_TRUE(FCursor->VerifyTextIndexKeys(copy, slot));
      EXPECT_EQ(StoredNotes(copy), row.Notes) << "slot " << slot;
    }
    FCursor->SetIndexPos(kPhysicalIndexPos);
  }
}

TEST_F(CursorTextIndexTest, TextSearchAndTextOccursAgainstOneValue) {
  struct TCase {
    std::string Search;
    std::string Value;
    bool Found;
    int32_t Occurs;
  };
  const TCase cases[] = {
      {"data", "the data", true, 1},
      {"the data", "data", true, 1},  // a stop word is ignored
      {"DATA", "Data, data; DATA", true, 3},
      {"dat*", "database", true, 1},
      {"dat*", "data date data", true, 3},
      {"ap*", "apple apricot apt", true, 3},
      {"ap* zz", "apple", false, 1},
      {"*", "apple", false, 0},  // a lone star is a whole word
      {"apple pear", "pear apple", true, 2},
      {"apple pear", "apple", false, 1},
      {"", "apple", true, 0},
      {"the", "apple", true, 0},
      {"th*", "the cat", false, 0},  // stop words have no keys to find
      {"caf\xe9", "CAF\xc9 au lait", true, 1},
      {std::string(70, 'w'), std::string(61, 'w'), true, 1},  // words keep 60 characters
      {"apple", "", false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("'" + c.Search + "' in '" + c.Value + "'");
    EXPECT_EQ(FCursor->TextSearch("NAME", c.Search, c.Value), c.Found);
    EXPECT_EQ(FCursor->TextOccurs("NAME", c.Search, c.Value), c.Occurs);
  }
}

}  // namespace
}  // namespace arca::test_support
