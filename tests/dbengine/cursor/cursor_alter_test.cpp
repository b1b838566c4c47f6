// Table alteration: the choice of the three ways (definition update, index rebuild, full
// restructure), the values carried over by a restructure, the data-lost answers on each way, the
// files left behind, the auto-increment counter and a failed move of the new table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/data_cursor_fixture.h"
#include "tests/dbengine/support/data_directory_fixture.h"
#include "tests/dbengine/support/fault_file_system.h"
#include "tests/dbengine/support/table_definitions_fixture.h"
#include "tests/dbengine/support/table_rows_fixture.h"

namespace arca::test_support {
namespace {

// One data-lost notice.
struct TNotice {
  uint8_t Cause = 0;
  std::string Context;
  bool operator==(const TNotice&) const = default;
};

// How the data-lost callback answers the first notice; later ones are always let through.
enum class TAnswer { Continue, StopAsking, Abandon };

// One object is the client data of both callbacks, so the notices and the progress of an
// alteration can be checked together. It must outlive the AlterTable call, since the callbacks
// write to it through a raw pointer. A test that passes the same object to two alterations sees
// the notices of both added up.
struct TNotices {
  TAnswer Answer = TAnswer::Continue;
  std::vector<TNotice> Seen;
  std::vector<uint16_t> Progress;
};

// The callback is given Continue and StopAsking by reference and writes them only for the first
// notice, so the caller's own values stand in the other cases. The context is copied into a string
// because a view need not stay valid after the call.
bool RecordNotice(void* ClientData, uint8_t Cause, std::string_view Context, bool& Continue,
                  bool& StopAsking) {
  auto& notices = *static_cast<TNotices*>(ClientData);
  notices.Seen.push_back({Cause, std::string(Context)});
  // The notice has been added already, so a size of 1 means that this is the first one.
  if (notices.Seen.size() == 1) {
    if (notices.Answer == TAnswer::StopAsking) StopAsking = true;
    if (notices.Answer == TAnswer::Abandon) Continue = false;
  }
  return true;
}

// ClientData has to point to a TNotices, as for RecordNotice, because the cast is unchecked. The
// tests look at the last value, which has to be 100.
bool RecordProgress(void* ClientData, uint16_t Percent) {
  static_cast<TNotices*>(ClientData)->Progress.push_back(Percent);
  return true;
}

// Alter runs one alteration on a cursor of its own and closes nothing itself, so a test must close
// its cursors on the table first. Errors of AlterTable pass through to the test, which is how the
// tests of failures see them.
class CursorAlterTest : public TableRowsTest {
 protected:
  // AlterTable with the set; the notices and progress go to Notices.
  void Alter(TTableDefinitionSet& Set, TNotices& Notices, bool SuppressBackups = false,
             const std::string& Description = "\x01", int32_t LastAutoIncID = -1,
             const std::string& Name = "items") {
    // The defaults stand for an alteration that changes nothing but the set: backups are kept, the
    // description stays and -1 leaves the auto-increment counter as it is.
    auto cursor = NewCursor(Name);
    cursor->SetDataLostCallback(&Notices, RecordNotice);
    cursor->SetProgressCallback(&Notices, RecordProgress);
    const TNewTableParams& p = Set.Params;
    // The text "\x01" means that no description was given. An empty string could not serve as the
    // marker, because it is a description that a caller may want to store.
    const std::string description = Description == "\x01" ? FDescription : Description;
    cursor->AlterTable(p.LocaleID, p.UserMajorVersion, p.UserMinorVersion, p.Encrypted, p.Password,
                       description, p.IndexPageSize, p.BlobBlockSize, LastAutoIncID, nullptr, {},
                       {}, SuppressBackups, true, true, Set.Fields, Set.NumberOfIndexes,
                       Set.Indexes);
    // AlterTable has to leave the cursor closed, so that the test can open the table again at once
    // with a new cursor.
    EXPECT_FALSE(cursor->IsOpen());
  }
};
// --- The choice of the way ---

// ID integer, NAME string of 20, QTY integer; the primary index on ID, "ByName" on NAME.
TTableDefinitionSet ItemDefinitions() {
  // NumberOfIndexes counts the secondary indexes only; the primary index has its own position and
  // is there even when the count is 0. Loops over all of them therefore run from 0 up to and
  // including the count.
  TTableDefinitionSet set;
  set.Params.IndexPageSize = 1024;
  set.Params.BlobBlockSize = 512;
  set.Params.UserMajorVersion = 1;
  set.Params.Description = "items";
  set.Fields = {MakeField(1, "ID", dtInteger), MakeField(2, "NAME", dtString, 0, 20),
                MakeField(3, "QTY", dtInteger)};
  // The default is in lower case so that a case of the next test can change it to "NONE", a
  // difference in letter case alone.
  set.Fields[1].Default = "none";
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1});
  set.NumberOfIndexes = 1;
  set.Indexes[1] = MakeIndex("ByName", {2});
  return set;
}

// The three ways can be told apart from outside by their backups: an update leaves none, a rebuild
// leaves the .ibk file alone, and a restructure leaves both .dbk and .ibk.
enum class TWay { Update, Rebuild, Restructure };

// Each case makes one change to a fresh table, finds the way taken from the files, and then checks
// that definitions, records and indexes agree with the request. When a case is added, its expected
// way is the cheapest one that can carry out the change.
TEST_F(CursorAlterTest, ChangesChooseTheLeastWork) {
  struct TCase {
    const char* Name;
    std::function<void(TTableDefinitionSet&)> Change;
    TWay Way;
    // Notices of a dropped field, one per record.
    size_t Dropped = 0;
  };
  const std::vector<TCase> cases = {
      {"field name and description",
       [](auto& s) {
         s.Fields[1].FieldName = "TITLE";
         s.Fields[1].Description = "the title";
       },
       TWay::Update},
      {"index name", [](auto& s) { s.Indexes[1].IndexName = "ByTitle"; }, TWay::Update},
      {"user versions",
       [](auto& s) {
         s.Params.UserMajorVersion = 7;
         s.Params.UserMinorVersion = 9;
       },
       TWay::Update},
      {"default text in another case only", [](auto& s) { s.Fields[1].Default = "NONE"; },
       TWay::Update},
      {"integer to auto-increment", [](auto& s) { s.Fields[2].SubType = stAutoInc; },
       TWay::Restructure},
      {"string length", [](auto& s) { s.Fields[1].Length = 30; }, TWay::Restructure},
      {"field added", [](auto& s) { s.Fields.push_back(MakeField(4, "NOTE", dtString, 0, 10)); },
       TWay::Restructure},
      {"field dropped", [](auto& s) { s.Fields.pop_back(); }, TWay::Restructure, 2},
      {"required flag", [](auto& s) { s.Fields[2].Required = true; }, TWay::Restructure},
      {"index page size", [](auto& s) { s.Params.IndexPageSize = 2048; }, TWay::Restructure},
      {"index key field", [](auto& s) { s.Indexes[1].KeyFields[0] = 3; }, TWay::Rebuild},
      {"index made case-insensitive", [](auto& s) { s.Indexes[1].KeyCaseInsensitive = true; },
       TWay::Rebuild},
      {"index made descending", [](auto& s) { s.Indexes[1].KeyDescending = true; }, TWay::Rebuild},
      {"index added",
       [](auto& s) {
         // The count has to grow with the new entry, because an index beyond NumberOfIndexes is
         // not part of the set. The removal case below works the other way round and lowers the
         // count alone.
         s.NumberOfIndexes = 2;
         s.Indexes[2] = MakeIndex("ByQty", {3});
       },
       TWay::Rebuild},
      {"index removed", [](auto& s) { s.NumberOfIndexes = 0; }, TWay::Rebuild},
  };
  int32_t number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A table name of its own for each case (t1, t2 and so on) keeps the backup of one case from
    // satisfying the check of another.
    const std::string name = "t" + std::to_string(++number);
    Create(ItemDefinitions(), name);
    InsertRows({{"1", "pear", "5"}, {"2", "apple", "3"}}, name);
    const auto before = Rows(name);
    // The bytes are read before the alteration, as there is no other copy to compare with when
    // backups are not made.
    const std::vector<uint8_t> dataBefore = FileBytes(FFolder / (name + ".dat"));
    const std::vector<uint8_t> indexBefore = FileBytes(FFolder / (name + ".idx"));

    TTableDefinitionSet set = Current(name);
    c.Change(set);
    TNotices notices;
    Alter(set, notices, false, "\x01", -1, name);

    // The vector is built from a count and a value: with 2 records, dropping QTY gives two equal
    // notices, and a count of 0 gives an empty list, so the other cases must report nothing.
    EXPECT_EQ(notices.Seen, std::vector<TNotice>(c.Dropped, TNotice{dlFieldDeletion, "QTY"}));
    EXPECT_EQ(Exists(name + ".dbk"), c.Way == TWay::Restructure);
    EXPECT_EQ(Exists(name + ".ibk"), c.Way != TWay::Update);
    EXPECT_TRUE(NoWorkTables());
    if (c.Way != TWay::Restructure) {
      // Records stay where they were, byte for byte.
      const std::vector<uint8_t> dataAfter = FileBytes(FFolder / (name + ".dat"));
      // Bytes before this offset may change, since they hold definitions; from here on the file
      // has to be identical.
      const size_t header = size_t(kTestDataHeaderSize) + 768;
      // The sizes are compared first and stop the test if they differ, because std::equal with
      // three iterators would read past the end of a shorter second file.
      ASSERT_EQ(dataAfter.size(), dataBefore.size());
      EXPECT_TRUE(
          std::equal(dataBefore.begin() + header, dataBefore.end(), dataAfter.begin() + header));
    }
    if (c.Way == TWay::Update) {
      // No key moved: only the definitions and the header of the index file may differ.
      const std::vector<uint8_t> indexAfter = FileBytes(FFolder / (name + ".idx"));
      ASSERT_EQ(indexAfter.size(), indexBefore.size());
      // This comes to 25088, the offset from which the two index files must match.
      const size_t definitions = 512 + 32 * 768;
      EXPECT_TRUE(std::equal(indexBefore.begin() + definitions, indexBefore.end(),
                             indexAfter.begin() + definitions));
    }

    // The stored definitions are the new ones, field numbers by position.
    const TTableDefinitionSet after = Current(name);
    // A wrong number of fields ends the test here, since the loop below indexes both lists with
    // the same position.
    ASSERT_EQ(after.Fields.size(), set.Fields.size());
    for (size_t i = 0; i < set.Fields.size(); ++i) {
      EXPECT_EQ(after.Fields[i].FieldName, set.Fields[i].FieldName);
      EXPECT_EQ(after.Fields[i].Description, set.Fields[i].Description);
      EXPECT_EQ(after.Fields[i].FieldNum, int16_t(i + 1));
      EXPECT_EQ(after.Fields[i].SubType, set.Fields[i].SubType);
    }
    EXPECT_EQ(after.NumberOfIndexes, set.NumberOfIndexes);
    // The limit is included: with one secondary index, positions 0 and 1 are compared, which
    // covers the primary index too.
    for (uint8_t p = 0; p <= set.NumberOfIndexes; ++p) {
      EXPECT_EQ(after.Indexes[p].IndexName, set.Indexes[p].IndexName);
      EXPECT_EQ(after.Indexes[p].KeyFields, set.Indexes[p].KeyFields);
      EXPECT_EQ(after.Indexes[p].KeyCaseInsensitive, set.Indexes[p].KeyCaseInsensitive);
      EXPECT_EQ(after.Indexes[p].KeyDescending, set.Indexes[p].KeyDescending);
    }
    EXPECT_EQ(after.Params.UserMajorVersion, set.Params.UserMajorVersion);
    EXPECT_EQ(after.Params.UserMinorVersion, set.Params.UserMinorVersion);
    EXPECT_EQ(after.Params.IndexPageSize, set.Params.IndexPageSize);

    // The records and their IDs are kept (a dropped field's values go, a new one is null).
    const auto rows = Rows(name);
    ASSERT_EQ(rows.size(), before.size());
    // Rows are matched by record ID and not by their order. Only the fields present on both sides
    // are compared, which works because the cases add and drop fields at the end: after dropping
    // QTY two fields are compared, after adding NOTE the three old ones.
    for (const auto& [id, row] : before) {
      ASSERT_EQ(rows.count(id), 1u);
      for (size_t i = 0; i < std::min(row.size(), rows.at(id).size()); ++i)
        EXPECT_EQ(rows.at(id)[i], row[i]) << "field " << i + 1;
    }
    // Every index answers in its order over every record.
    auto cursor = NewCursor(name);
    cursor->OpenCursor(false, false);
    // An index that was not filled again after the change would list fewer than the 2 records
    // here, even if the rows read above were right.
    for (uint8_t p = 0; p <= cursor->IndexCount(); ++p) {
      cursor->SetIndexPos(p);
      cursor->SetToBegin();
      int32_t seen = 0;
      while (cursor->GetNextRecord({}) == 0) ++seen;
      EXPECT_EQ(seen, 2) << "index " << int(p);
    }
    cursor->CloseCursor(true);
  }
}

// Each faulty request must fail with its own error code and leave the files of the table as they
// were, which the snapshot proves after both of them.
TEST_F(CursorAlterTest, ChecksFailBeforeAnythingChanges) {
  Create(ItemDefinitions());
  InsertRows({{"1", "pear", "5"}});
  const auto before = Snapshot();
  TTableDefinitionSet set = Current();
  set.Fields[1].FieldName = "ID";  // two fields of one name
  TNotices notices;
  EXPECT_EQ(CursorErrorCode([&] { Alter(set, notices); }), ARCA_INVALIDFIELDNAME);
  // The set is read again so that the duplicate name of the first request cannot cause the second
  // error.
  set = Current();
  // The table has three fields, so a key on field 9 refers to none of them.
  set.Indexes[1].KeyFields[0] = 9;
  EXPECT_EQ(CursorErrorCode([&] { Alter(set, notices); }), ARCA_INVALIDIDXDESC);
  EXPECT_EQ(Snapshot(), before);

  // This cursor is made directly and gets nothing but a table name; exclusive use is not asked
  // for. The definitions passed are valid, so the access mode is the one reason for the refusal.
  auto shared = std::make_unique<TDataCursor>(*FDirectory);
  shared->SetTableName("items");
  set = Current();
  EXPECT_EQ(CursorErrorCode([&] {
              shared->AlterTable(0, 1, 0, false, "", "", 1024, 512, -1, nullptr, {}, {}, false,
                                 false, false, set.Fields, set.NumberOfIndexes, set.Indexes);
            }),
            ARCA_NEEDEXCLACCESS);
}

// --- Full restructure ---

// One field per conversion: old definition, value, new definition (null: dropped), value after.
struct TConversion {
  // The old definition and the value are used to create and fill the source table, the other
  // members to build the altered set and the expected row.
  TFieldDefinition Old;
  std::string Value;
  // An empty optional leaves the field out of the altered set and out of the expected row, so the
  // positions after it move down by one.
  std::optional<TFieldDefinition> New;
  std::string After;
  // The notice the value gives, 0 for none.
  uint8_t Notice;
};

// Shortening a text is a loss and is reported, as for "abcdefghij" cut to "abcde" or 123456
// written into three characters as "123". Rounding 2.75 down to 2 is not reported, and a null
// stays null without a notice. Four of the ten fields, C, D, G and I, give a notice.
std::vector<TConversion> Conversions() {
  return {
      {MakeField(1, "A", dtInteger), "42", MakeField(1, "A", dtString, 0, 10), "42", 0},
      {MakeField(2, "B", dtString, 0, 10), "123", MakeField(2, "B", dtInteger), "123", 0},
      {MakeField(3, "C", dtString, 0, 10), "abc", MakeField(3, "C", dtInteger), "null",
       dlFieldConversion},
      {MakeField(4, "D", dtString, 0, 20), "abcdefghij", MakeField(4, "D", dtString, 0, 5), "abcde",
       dlFieldConversion},
      {MakeField(5, "E", dtFloat), "2.75", MakeField(5, "E", dtInteger), "2", 0},
      {MakeField(6, "F", dtSmallInt), "7", MakeField(6, "F", dtFloat), "7", 0},
      {MakeField(7, "G", dtInteger), "99", std::nullopt, "", dlFieldDeletion},
      {MakeField(8, "H", dtInteger), "-5", MakeField(8, "H", dtLargeInt), "-5", 0},
      {MakeField(9, "I", dtInteger), "123456", MakeField(9, "I", dtString, 0, 3), "123",
       dlFieldConversion},
      {MakeField(10, "J", dtString, 0, 10), "null", MakeField(10, "J", dtInteger), "null", 0},
  };
}

// Each test of this class runs once per answer, so it has to work out what it expects from
// GetParam().
class CursorAlterAnswerTest : public CursorAlterTest,
                              public ::testing::WithParamInterface<TAnswer> {};

INSTANTIATE_TEST_SUITE_P(Answers, CursorAlterAnswerTest,
                         ::testing::Values(TAnswer::Continue, TAnswer::StopAsking,
                                           TAnswer::Abandon),
                         [](const auto& info) {
                           // The returned text becomes part of the test's name, where GoogleTest
                           // accepts no spaces or punctuation.
                           switch (info.param) {
                             case TAnswer::Continue:
                               return "Continue";
                             case TAnswer::StopAsking:
                               return "StopAsking";
                             default:
                               return "Abandon";
                           }
                         });

// Two records go through all conversions at once. The answer to the first notice decides how many
// notices follow and whether the new table takes the place of the old one.
TEST_P(CursorAlterAnswerTest, RestructureConvertsValuesAndReportsWhatIsLost) {
  const std::vector<TConversion> conversions = Conversions();
  TTableDefinitionSet set;
  set.Params.IndexPageSize = 1024;
  set.Params.BlobBlockSize = 512;
  for (const TConversion& c : conversions) set.Fields.push_back(c.Old);
  // The primary index lies on field A, which turns from an integer into a string, so the
  // restructure also has to build its keys in the new type.
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1});
  Create(set);
  TRow row;
  for (const TConversion& c : conversions) row.push_back(c.Value);
  TRow second = row;
  // A is the primary key, so the second record needs another value there; the rest is equal and
  // gives the same losses again.
  second[0] = "43";
  InsertRows({row, second});
  // The IDs are kept for the comparison after the restructure, and the snapshot serves the
  // abandoned case.
  const auto ids = Rows();
  const auto before = Snapshot();

  TTableDefinitionSet altered = Current();
  // The new definitions keep the numbers of the fields they continue. Without G there is a gap at
  // 7, H still carries 8, and the added field K takes 11, one past the ten old fields.
  altered.Fields.clear();
  for (const TConversion& c : conversions)
    if (c.New) altered.Fields.push_back(*c.New);
  altered.Fields.push_back(MakeField(11, "K", dtInteger));
  // A field added with a default fills the existing records with it, so both rows are expected to
  // end in "5".
  altered.Fields.back().Default = "5";
  TNotices notices;
  notices.Answer = GetParam();
  Alter(altered, notices, true);

  std::vector<TNotice> expected;
  for (int record = 0; record < 2; ++record)
    for (const TConversion& c : conversions)
      if (c.Notice != 0) expected.push_back({c.Notice, c.Old.FieldName});
  if (GetParam() != TAnswer::Continue) expected.resize(1);
  EXPECT_EQ(notices.Seen, expected);
  ASSERT_FALSE(notices.Progress.empty());
  // Progress has to end at 100 for an abandoned alteration too, so that a progress display is not
  // left standing.
  EXPECT_EQ(notices.Progress.back(), 100);
  EXPECT_TRUE(NoWorkTables());

  if (GetParam() == TAnswer::Abandon) {
    // An abandoned restructure must leave the files as they were before it, and there is no new
    // structure to check.
    EXPECT_EQ(Snapshot(), before);
    return;
  }
  EXPECT_FALSE(Exists("items.dbk"));
  TRow after;
  for (const TConversion& c : conversions)
    if (c.New) after.push_back(c.After);
  after.push_back("5");
  const auto rows = Rows();
  // The count is checked before the loop because expectedIds moves along with it and would
  // otherwise run past the end of ids.
  ASSERT_EQ(rows.size(), 2u);
  // The record IDs are kept.
  auto expectedIds = ids.begin();
  // Both collections are walked side by side, so a changed ID or another order of IDs shows at
  // once.
  for (const auto& [id, values] : rows) {
    EXPECT_EQ(id, (expectedIds++)->first);
    TRow wanted = after;
    // Both records share the expected row except for the key, which is taken over once the record
    // is known to be the second.
    if (values[0] == "43") wanted[0] = "43";
    EXPECT_EQ(values, wanted);
  }
}

// Of the four records, the second has a null in a field that becomes required and the third
// repeats the QTY of the first under a new unique index. Both are left out and reported, the first
// cause with the field's name, the second with the index's name; records 1 and 4 stay with their
// IDs.
TEST_F(CursorAlterTest, RestructureReportsRecordsTheNewTableRefuses) {
  Create(ItemDefinitions());
  InsertRows({{"1", "pear", "5"}, {"2", "plum", "null"}, {"3", "fig", "5"}, {"4", "lime", "6"}});
  TTableDefinitionSet altered = Current();
  altered.Fields[1].Length = 30;
  altered.Fields[2].Required = true;
  altered.NumberOfIndexes = 2;
  altered.Indexes[2] = MakeIndex("UniqueQty", {3});
  altered.Indexes[2].KeyUnique = true;
  TNotices notices;
  Alter(altered, notices, true);
  EXPECT_EQ(notices.Seen,
            (std::vector<TNotice>{{dlValidityCheckFail, "QTY"}, {dlKeyViolation, "UniqueQty"}}));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.count(1), 1u);
  EXPECT_EQ(rows.count(4), 1u);
}

// QTY is hidden in the old table and stays in the new definitions, yet its values do not pass the
// copy: each record reports a deletion and reads null afterwards. The longer NAME is there to
// force the restructure.
TEST_F(CursorAlterTest, HiddenFieldsAreNotCarriedOverAndTheLossIsReported) {
  TTableDefinitionSet set = ItemDefinitions();
  set.Fields[2].Hidden = true;
  Create(set);
  InsertRows({{"1", "pear", "5"}, {"2", "plum", "3"}});
  TTableDefinitionSet altered = Current();
  altered.Fields[1].Length = 30;
  TNotices notices;
  Alter(altered, notices, true);
  EXPECT_EQ(notices.Seen, std::vector<TNotice>(2, TNotice{dlFieldDeletion, "QTY"}));
  for (const auto& [id, row] : Rows()) EXPECT_EQ(row[2], "null") << id;
}

// A restructure writes the records into a new table, so the counters kept apart from the records
// have to be carried over explicitly. The test sets them to values that can be told from a
// recount.
TEST_F(CursorAlterTest, RestructureKeepsBackupsAndCounters) {
  TTableDefinitionSet set = ItemDefinitions();
  set.Fields[2].SubType = stAutoInc;
  Create(set);
  InsertRows({{"1", "pear", "null"}, {"2", "plum", "null"}, {"3", "fig", "null"}});
  {
    // The last record ID is kept even when it is above every record's.
    auto cursor = NewCursor();
    cursor->OpenCursor(false, false);
    EXPECT_EQ(cursor->LastAutoIncID(), 3);
    // The highest record ID is 3, so finding 40 after the alteration shows that the counter was
    // copied and not worked out from the records. The cursor is closed afterwards because the
    // alteration needs exclusive access.
    cursor->SetLastRecordID(40);
    cursor->CloseCursor(true);
  }
  TTableDefinitionSet altered = Current();
  altered.Fields[1].Length = 40;
  TNotices notices;
  // A last value below the records' is not taken.
  Alter(altered, notices, false, "items", 1);
  EXPECT_TRUE(notices.Seen.empty());
  EXPECT_TRUE(Exists("items.dbk"));
  EXPECT_TRUE(Exists("items.ibk"));
  auto cursor = NewCursor();
  cursor->OpenCursor(false, false);
  EXPECT_EQ(cursor->LastRecordID(), 40);
  EXPECT_EQ(cursor->LastAutoIncID(), 3);
  // This position counts from 1, so 2 is NAME, the same field as Fields[1] in the set.
  EXPECT_EQ(cursor->GetPhysicalFieldDefinitionByPos(2)->Length, 40);
  cursor->CloseCursor(true);
  EXPECT_EQ(Rows().size(), 3u);
}

// A requested counter is taken if it is not below the highest stored value; otherwise that value
// is used. A counter below a stored value would hand out numbers that are in the table already.
TEST_F(CursorAlterTest, LastAutoIncrementNeverFallsBelowAStoredValue) {
  TTableDefinitionSet set = ItemDefinitions();
  set.Fields[2].SubType = stAutoInc;
  Create(set);
  // The two nulls are filled by the counter: 1 for the first record, and 8 for the third, because
  // the explicit 7 before it has moved the counter up.
  InsertRows({{"1", "pear", "null"}, {"2", "plum", "7"}, {"3", "fig", "null"}});
  struct TCase {
    int32_t Requested;
    int32_t Expected;
  };
  // Stored values 1, 7 and 8; the table's counter is 8.
  for (const TCase& c : {TCase{0, 8}, TCase{5, 8}, TCase{20, 20}, TCase{-1, 20}, TCase{9, 9}}) {
    SCOPED_TRACE(c.Requested);
    TTableDefinitionSet altered = Current();
    TNotices notices;
    Alter(altered, notices, true, "counter", c.Requested);
    auto cursor = NewCursor();
    cursor->OpenCursor(false, false);
    EXPECT_EQ(cursor->LastAutoIncID(), c.Expected);
    EXPECT_EQ(cursor->Description(), "counter");
    cursor->CloseCursor(true);
  }
}

TEST_F(CursorAlterTest, FailedMoveOfTheNewTableKeepsTheOldOne) {
  // Every move of a file in the table's folder fails in turn; each failure leaves the old table
  // in place with its structure and records, and no work table behind.
  for (int64_t failing = 0;; ++failing) {
    SCOPED_TRACE(failing);
    const std::string name = "m" + std::to_string(failing);
    Create(ItemDefinitions(), name);
    InsertRows({{"1", "pear", "5"}, {"2", "plum", "3"}}, name);
    const auto rows = Rows(name);
    TTableDefinitionSet altered = Current(name);
    // An added field requires a restructure, the way that has to move a new table into place.
    altered.Fields.push_back(MakeField(4, "NOTE", dtString, 0, 10));
    TNotices notices;
    bool failed = false;
    {
      // The fault is limited to this block, so the checks below read the folder through the normal
      // file system.
      TFaultFileSystem faults(FFolder.Path());
      faults.ResetCounts();
      faults.FailNth(TOSFileOperation::Move, failing, EIO);
      try {
        Alter(altered, notices, true, "\x01", -1, name);
      } catch (const std::exception&) {
        failed = true;
      }
      // The alteration must fail exactly when a fault was injected: a failed move may not be
      // swallowed, and nothing else may fail.
      EXPECT_EQ(failed, faults.FailureInjected());
    }
    EXPECT_TRUE(NoWorkTables());
    if (!failed) {
      EXPECT_EQ(Current(name).Fields.size(), 4u);
      // The first success must come at 2 or later, which shows that at least two moves were made
      // to fail. Without this the test would pass with no failure tried at all.
      EXPECT_GT(failing, 1);
      break;
    }
    EXPECT_EQ(Current(name).Fields.size(), 3u);
    EXPECT_EQ(Rows(name), rows);
    // This bound ends the test if the alteration never succeeds, which would otherwise loop
    // forever.
    ASSERT_LT(failing, 20);
  }
}

// Blobs become strings, a string and an integer become blobs, and PICTURE stays as it is, all in
// one restructure.
TEST_F(CursorAlterTest, RestructureCarriesBlobs) {
  TTableDefinitionSet set;
  set.Params.IndexPageSize = 1024;
  set.Params.BlobBlockSize = 512;
  set.Fields = {MakeField(1, "ID", dtInteger),
                MakeField(2, "LONG", dtBlob, stMemo),
                MakeField(3, "SHORT", dtBlob, stMemo),
                MakeField(4, "FITS", dtBlob, stMemo),
                MakeField(5, "PICTURE", dtBlob, stGraphic),
                MakeField(6, "TEXT", dtString, 0, 10),
                MakeField(7, "NUMBER", dtInteger)};
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1});
  Create(set);
  // With blocks of 512 bytes this memo, like the picture below, does not fit into one block, so
  // the copy has to follow a chain.
  const std::string longMemo(600, 'x');
  // The length 7 is given because the bytes contain a zero, at which a plain literal would end.
  // The picture has 1507 bytes in all.
  const std::string picture = std::string("\x89PNG\0\x01", 7) + std::string(1500, 'p');
  InsertRows({{"1", longMemo, "twenty characters..", "short", picture, "hello", "258"}});

  TTableDefinitionSet altered = Current();
  // The target string is as long as the part of a memo that can be kept, so the 600 bytes are cut
  // to 512 and reported. SHORT is cut to 10 by its own length, and "short" fits and gives no
  // notice.
  altered.Fields[1] = MakeField(2, "LONG", dtString, 0, 512);
  altered.Fields[2] = MakeField(3, "SHORT", dtString, 0, 10);
  altered.Fields[3] = MakeField(4, "FITS", dtString, 0, 10);
  altered.Fields[5] = MakeField(6, "TEXT", dtBlob, stMemo);
  altered.Fields[6] = MakeField(7, "NUMBER", dtBlob);
  TNotices notices;
  Alter(altered, notices, true);

  // A memo keeps at most its first 512 bytes, or what the string holds; the cut is reported.
  EXPECT_EQ(notices.Seen,
            (std::vector<TNotice>{{dlFieldConversion, "LONG"}, {dlFieldConversion, "SHORT"}}));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const TRow& row = rows.begin()->second;
  EXPECT_EQ(row[1], std::string(512, 'x'));
  EXPECT_EQ(row[2], "twenty cha");
  EXPECT_EQ(row[3], "short");
  EXPECT_EQ(row[4], picture);
  EXPECT_EQ(row[5], "hello");
  // A value that is not a string carries its stored bytes.
  EXPECT_EQ(row[6], std::string("\x02\x01\0\0", 4));
}

// The table of the full-text tests: ID, NAME, the full-text index on NAME.
TTableDefinitionSet TextIndexedDefinitions() {
  // The full-text index has its own position and is not part of NumberOfIndexes, which stays 1.
  TTableDefinitionSet set = ItemDefinitions();
  set.Indexes[kTextIndexPos] = MakeIndex("", {2});
  return set;
}

TEST_F(CursorAlterTest, FullTextParametersAreStoredAndWordsBuilt) {
  Create(TextIndexedDefinitions());
  platform::TStringList stopWords;
  stopWords.Add("the");
  stopWords.Add("and");
  // This calls AlterTable itself because Alter passes no stop words and no separators. The other
  // values repeat those of ItemDefinitions, so that the text parameters are the change under test.
  const auto alterWords = [&](const std::string& Name) {
    TTableDefinitionSet set = Current(Name);
    auto cursor = NewCursor(Name);
    cursor->AlterTable(0, 1, 0, false, "", "items", 1024, 512, -1, &stopWords, StrToCharSet(" ."),
                       {}, true, true, true, set.Fields, set.NumberOfIndexes, set.Indexes);
  };
  // Stored also for a table whose full-text index has no fields yet.
  Create(ItemDefinitions(), "plain");
  for (const char* name : {"items", "plain"}) {
    alterWords(name);
    auto cursor = NewCursor(name);
    cursor->OpenCursor(false, false);
    // Both stop words have to be read back from the table on a new cursor, which shows that they
    // were stored and not just used for the alteration.
    ASSERT_EQ(cursor->TextStopWords().Count(), 2);
    EXPECT_EQ(cursor->TextSpaceChars(), StrToCharSet(" ."));
    cursor->CloseCursor(true);
  }

  // The records of a table get the words of the new parameters, stop words left out.
  Create(TextIndexedDefinitions(), "filled");
  {
    auto cursor = NewCursor("filled");
    cursor->OpenCursor(false, false);
    // The record is written before the stop words are set, so the alteration has to build its
    // words anew.
    AppendRecord(*cursor, 1, "pear and plum");
    cursor->CloseCursor(true);
  }
  alterWords("filled");
  auto cursor = NewCursor("filled");
  cursor->OpenCursor(false, false);
  // The index must be selected before the tree is made, because IndexPages and IndexKeys are taken
  // from the cursor for the current index.
  cursor->SelectIndex(kTextIndexPos);
  const int32_t recordId = cursor->LastRecordID();
  for (const auto& [word, present] : {std::pair{"PEAR", true}, {"PLUM", true}, {"AND", false}}) {
    TKeyBuffer key{};
    // A word key consists of the field number, the word in upper case and the record ID, while the
    // lookup below takes the record's slot, here 1. "AND" must be missing although the stop word
    // was given in lower case.
    cursor->MakeWordKey(key.data(), 2, word, recordId);
    EXPECT_EQ(
        TIndexTree(cursor->IndexPages(), cursor->IndexKeys()).KeyExistsForRecord(key.data(), 1),
        present)
        << word;
  }
  cursor->CloseCursor(true);
}

// Enough records for trees of several levels, with repeated keys: the secondary indexes of the
// new table (built after the copy) list every record in key order, ties by record ID.
TEST_F(CursorAlterTest, RestructuredSecondaryIndexesListEveryRecordInKeyOrder) {
  TTableDefinitionSet set = ItemDefinitions();
  set.NumberOfIndexes = 2;
  set.Indexes[2] = MakeIndex("ByQty", {3});
  Create(set);
  std::vector<TRow> rows;
  for (int32_t i = 1; i <= 900; ++i) {
    char name[8];
    // The 900 records share 61 names and 47 quantities, so a name occurs 14 or 15 times; record 1
    // gets "n007" and 13. Three digits with leading zeros make text order and number order the
    // same.
    std::snprintf(name, sizeof name, "n%03d", (i * 7) % 61);
    rows.push_back({std::to_string(i), name, std::to_string((i * 13) % 47)});
  }
  InsertRows(rows);
  TTableDefinitionSet altered = Current();
  altered.Fields[1].Length = 30;
  TNotices notices;
  Alter(altered, notices, true);
  EXPECT_TRUE(notices.Seen.empty());

  auto cursor = NewCursor();
  cursor->OpenCursor(false, false);
  std::vector<uint8_t> buffer(cursor->RecordSize());
  // The field number goes with the index name because the key is read back from the record, not
  // from the tree.
  for (const auto& [index, field] : {std::pair{"ByName", 2}, std::pair{"ByQty", 3}}) {
    SCOPED_TRACE(index);
    cursor->SetIndexName(index);
    cursor->SetToBegin();
    std::vector<std::pair<std::string, int32_t>> seen;
    while (cursor->GetNextRecord(buffer) == 0) {
      std::string key = FieldText(*cursor, buffer, static_cast<uint16_t>(field));
      // Quantities are filled up to three digits, 7 to "007", so that comparing them as text gives
      // their order as numbers.
      if (field == 3) key.insert(0, 3 - key.size(), '0');
      seen.emplace_back(key, RecordSlotID(buffer.data()));
    }
    // The three checks work together: the count is right, the pairs of key and record ID ascend,
    // and no two neighbours are equal. In a sorted list equal pairs would be neighbours, so each
    // record is listed once.
    ASSERT_EQ(seen.size(), rows.size());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  }
  cursor->CloseCursor(true);
}

// The copy enters primary keys that come in ascending order itself and the rest record by record:
// keys ascending for a while, then one below the last, then ascending again; and a primary key
// moved to a field whose values repeat, so that the first repeat ends the ascending run.
TEST_F(CursorAlterTest, RestructuredPrimaryIndexHoldsEveryRecordWhateverTheCopyOrder) {
  TTableDefinitionSet set = ItemDefinitions();
  set.NumberOfIndexes = 0;
  Create(set);
  std::vector<TRow> rows;
  for (int32_t i = 1; i <= 700; ++i) {
    // The IDs run from 2 to 800 in even numbers, then comes 3, then 1402 to 1700. The 3 is odd and
    // so breaks the order without repeating a key.
    const int32_t id = i <= 400 ? i * 2 : i == 401 ? 3 : 1000 + i;
    // QTY ascends up to the 300th record, which repeats the 299th.
    const int32_t qty = i < 300 ? i : i == 300 ? 299 : 3 * i;
    rows.push_back({std::to_string(id), "n" + std::to_string(i % 50), std::to_string(qty)});
  }
  InsertRows(rows);
  struct TCase {
    const char* Name;
    uint16_t KeyField;
    size_t Kept;
    std::vector<TNotice> Notices;
  };
  // The second case works on the table the first one left, which still has all 700 records; it
  // loses one of them. The primary index has no name of its own, and its notice says "Primary".
  for (const TCase& c : {TCase{"ByID", 1, rows.size(), {}},
                         TCase{"ByQty", 3, rows.size() - 1, {{dlKeyViolation, "Primary"}}}}) {
    SCOPED_TRACE(c.Name);
    TTableDefinitionSet altered = Current();
    // The lengths come to 31 and 33, each different from the one before, so both cases need a
    // restructure.
    altered.Fields[1].Length = 30 + c.KeyField;
    altered.Indexes[kPrimaryIndexPos] = MakeIndex("", {c.KeyField});
    TNotices notices;
    Alter(altered, notices, true);
    EXPECT_EQ(notices.Seen, c.Notices);

    auto cursor = NewCursor();
    cursor->OpenCursor(false, false);
    std::vector<uint8_t> buffer(cursor->RecordSize());
    cursor->SetIndexPos(kPrimaryIndexPos);
    cursor->SetToBegin();
    std::vector<int32_t> keys;
    while (cursor->GetNextRecord(buffer) == 0)
      keys.push_back(std::stoi(FieldText(*cursor, buffer, c.KeyField)));
    EXPECT_EQ(keys.size(), c.Kept);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // A sorted list without equal neighbours is strictly ascending, as the keys of a primary index
    // have to be.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    EXPECT_EQ(cursor->RecordCount(), int32_t(c.Kept));
    cursor->CloseCursor(true);
    // The walk above sees the primary index and the records; this runs on the closed table with a
    // new cursor and has to succeed as well.
    EXPECT_TRUE(NewCursor()->RepairTable(true, false, false, false, false, false));
  }
}

// The words are first built from memos already in the table and must then survive a restructure
// that copies the memos into a new one.
TEST_F(CursorAlterTest, MemoWordsAreBuiltAndCarriedByRestructures) {
  TTableDefinitionSet set;
  set.Params.IndexPageSize = 1024;
  set.Params.BlobBlockSize = 512;
  set.Fields = {MakeField(1, "ID", dtInteger), MakeField(2, "NOTES", dtBlob, stMemo)};
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1});
  Create(set);
  // The first memo is 610 bytes long and so needs more than one block, the second is a single
  // word, and the empty third one must add no words and cause no error.
  InsertRows({{"1", "pear plum " + std::string(600, 'x')}, {"2", "plum"}, {"3", ""}});

  const auto expectWords = [&](const std::vector<std::pair<int32_t, std::string>>& Keys) {
    auto cursor = NewCursor();
    cursor->OpenCursor(false, false);
    cursor->SelectIndex(kTextIndexPos);
    // All slots are visited, so VerifyTextIndexKeys also runs for a record without listed words,
    // such as the third one.
    for (int32_t slot = 1; slot <= cursor->PhysicalRecordsUsed(); ++slot) {
      TRecord* stored = nullptr;
      ASSERT_TRUE(cursor->GetRecord(slot, false, kDirectionNone, stored, true));
      // The bytes are copied before PutRecord gives the record back, since they are used after it.
      std::vector<uint8_t> record(stored->Buffer(), stored->Buffer() + cursor->RecordSize());
      cursor->PutRecord(stored);
      EXPECT_TRUE(cursor->VerifyTextIndexKeys(record, slot)) << slot;
      for (const auto& [keySlot, word] : Keys) {
        if (keySlot != slot) continue;
        TKeyBuffer key{};
        // The key is made with the record's ID, but the lookup needs the slot; the two are
        // different numbers and may not be exchanged.
        cursor->MakeWordKey(key.data(), 2, word, RecordSlotID(record.data()));
        EXPECT_TRUE(TIndexTree(cursor->IndexPages(), cursor->IndexKeys())
                        .KeyExistsForRecord(key.data(), slot))
            << word << " in " << slot;
      }
    }
    cursor->CloseCursor(true);
  };
  // The run of 600 letters is expected as a word of 60, so long words are indexed by their
  // beginning. Words are looked up in upper case.
  const std::vector<std::pair<int32_t, std::string>> words = {
      {1, "PEAR"}, {1, "PLUM"}, {1, std::string(60, 'X')}, {2, "PLUM"}};

  TTableDefinitionSet indexed = Current();
  indexed.Indexes[kTextIndexPos] = MakeIndex("", {2});
  TNotices notices;
  Alter(indexed, notices, true);
  expectWords(words);

  // A new field copies the records, and their memos, through the write path.
  TTableDefinitionSet wider = Current();
  wider.Fields.push_back(MakeField(3, "EXTRA", dtInteger));
  Alter(wider, notices, true);
  expectWords(words);
  EXPECT_TRUE(notices.Seen.empty());
}

// A table in memory gets no backups even when they are asked for, yet both a restructure and an
// index rebuild must take effect.
TEST_F(CursorAlterTest, InMemoryTablesKeepNoBackups) {
  FDirectory = &OpenFolder(*FSession, true);
  Create(ItemDefinitions());
  InsertRows({{"1", "pear", "5"}, {"2", "plum", "5"}});
  TTableDefinitionSet altered = Current();
  altered.Fields[1].Length = 30;
  TNotices notices;
  // Backups are not suppressed here, so the missing files below are due to the folder being in
  // memory.
  Alter(altered, notices);
  altered = Current();
  altered.NumberOfIndexes = 2;
  altered.Indexes[2] = MakeIndex("ByQty", {3});
  Alter(altered, notices, true);
  EXPECT_TRUE(notices.Seen.empty());
  for (const char* file : {"items.dbk", "items.ibk", "items.bbk", "Temp/items.ibk"})
    EXPECT_FALSE(FileExists(Engine(), file, true, false)) << file;
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(Current().Fields[1].Length, 30);
  EXPECT_EQ(Current().NumberOfIndexes, 2);
}

TEST_F(CursorAlterTest, EncryptingATableRestructuresItUnderThePassword) {
  Create(ItemDefinitions());
  InsertRows({{"1", "pear", "5"}, {"2", "plum", "3"}});
  const auto rows = Rows();
  TTableDefinitionSet altered = Current();
  altered.Params.Encrypted = true;
  altered.Params.Password = "secret";
  TNotices notices;
  // The cursor gets the password with the new parameters; the session does not know it before the
  // call and must not know it afterwards.
  Alter(altered, notices, true);
  // The password was the session's only for the alteration.
  EXPECT_FALSE(FSession->CheckForPassword("secret"));
  const std::vector<uint8_t> data = FileBytes(FFolder / "items.dat");
  const std::string pear = "pear";
  // A search result at the end means not found: the name must not stand in the data file in
  // readable form.
  EXPECT_EQ(std::search(data.begin(), data.end(), pear.begin(), pear.end()), data.end());
  // This has to come before AddPassword, as it shows that the table cannot be read without the
  // password. The same rows must then come back once it is known.
  EXPECT_ANY_THROW(Rows());
  FSession->AddPassword("secret");
  EXPECT_EQ(Rows(), rows);
  auto cursor = NewCursor();
  cursor->OpenCursor(false, false);
  EXPECT_TRUE(cursor->Encrypted());
  cursor->CloseCursor(true);
}

// With the work tables in the same folder as the table, a forgotten one would lie beside it, so
// the test compares the complete list of files after a restructure and an index rebuild.
TEST_F(CursorAlterTest, WorkTablesInTheTablesOwnFolder) {
  Engine().SetTempTablesInDataDirectory(true);
  Create(ItemDefinitions());
  InsertRows({{"1", "pear", "5"}, {"2", "plum", "5"}});
  TTableDefinitionSet altered = Current();
  altered.Fields[1].Length = 30;
  TNotices notices;
  Alter(altered, notices);
  altered = Current();
  altered.NumberOfIndexes = 2;
  altered.Indexes[2] = MakeIndex("ByQty", {3});
  Alter(altered, notices);
  EXPECT_TRUE(notices.Seen.empty());
  // Only the table and its backups remain.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(FFolder.Path()))
    if (entry.is_regular_file() && entry.path().extension() != ".lck" &&
        entry.path().extension() != ".jnl")
      files.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before the comparison.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"items.dat", "items.dbk", "items.ibk", "items.idx"}));
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(Current().NumberOfIndexes, 2);
}

// --- Index rebuild ---

// The key of Record with RecordNumber is in the tree of index IndexPos.
bool HoldsKey(TDataCursor& Cursor, uint8_t IndexPos, const std::vector<uint8_t>& Record,
              int32_t RecordNumber) {
  // The index is selected first, because both the key values and the tree come from the cursor's
  // current index.
  Cursor.SelectIndex(IndexPos);
  TKeyBuffer key{};
  Cursor.IndexKeys().GetKeyValues(Record.data(), key.data());
  const bool found = TIndexTree(Cursor.IndexPages(), Cursor.IndexKeys())
                         .KeyExistsForRecord(key.data(), RecordNumber);
  // The physical order is selected again, so that a call does not leave the cursor on the index it
  // was asked about.
  Cursor.SelectIndex(kPhysicalIndexPos);
  return found;
}

// A rebuild works on the existing data file, so a record that violates the new index has to be
// deleted in place, with its keys in every index. Abandoning must undo all of this.
TEST_P(CursorAlterAnswerTest, IndexRebuildRemovesRecordsThatViolateANewUniqueIndex) {
  Create(ItemDefinitions());
  // QTY 5 twice and 3 twice: the second of each violates a unique index on QTY.
  InsertRows({{"1", "pear", "5"},
              {"2", "plum", "3"},
              {"3", "fig", "5"},
              {"4", "kiwi", "3"},
              {"5", "lime", "9"}});
  // The slots as they are before, for the keys of the removed records.
  std::vector<std::vector<uint8_t>> slots;
  {
    // The records are read now because their values are needed to make the keys to look for, and
    // the removed ones can no longer be read as rows afterwards.
    auto cursor = NewCursor();
    cursor->OpenCursor(false, false);
    for (int32_t i = 1; i <= cursor->PhysicalRecordsUsed(); ++i) {
      TRecord* record = nullptr;
      ASSERT_TRUE(cursor->GetRecord(i, false, kDirectionNone, record, true));
      slots.emplace_back(record->Buffer(), record->Buffer() + record->Size());
      cursor->PutRecord(record);
    }
    cursor->CloseCursor(true);
  }
  const auto before = Snapshot();

  TTableDefinitionSet altered = Current();
  // A new unique index, and the existing secondary one changed to case-insensitive: both are
  // rebuilt, the primary index is kept.
  altered.NumberOfIndexes = 2;
  altered.Indexes[2] = MakeIndex("UniqueQty", {3});
  altered.Indexes[2].KeyUnique = true;
  altered.Indexes[1].KeyCaseInsensitive = true;
  TNotices notices;
  notices.Answer = GetParam();
  Alter(altered, notices, true);

  // Records 3 and 4 violate the index, so two notices are expected, or one if the first answer
  // stops the asking or the alteration.
  std::vector<TNotice> expected(2, TNotice{dlKeyViolation, "UniqueQty"});
  if (GetParam() != TAnswer::Continue) expected.resize(1);
  EXPECT_EQ(notices.Seen, expected);
  ASSERT_FALSE(notices.Progress.empty());
  EXPECT_EQ(notices.Progress.back(), 100);
  EXPECT_FALSE(Exists("items.ibk"));
  EXPECT_TRUE(NoWorkTables());

  if (GetParam() == TAnswer::Abandon) {
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Current().NumberOfIndexes, 1);
    return;
  }
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  for (int32_t id : {1, 2, 5}) EXPECT_EQ(rows.count(id), 1u) << id;
  // The removed records left no key in any index; the kept ones are in all of them.
  auto cursor = NewCursor();
  cursor->OpenCursor(false, false);
  ASSERT_EQ(cursor->IndexCount(), 2);
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    // Positions count from 0 here, so 2 and 3 are the third and fourth record. Index 0 is
    // included: it is not rebuilt, and the keys of the removed records have to be taken out of it
    // one by one.
    const bool kept = slot != 2 && slot != 3;
    for (uint8_t p = 0; p <= 2; ++p)
      EXPECT_EQ(HoldsKey(*cursor, p, slots[slot], int32_t(slot + 1)), kept)
          << "slot " << slot + 1 << " index " << int(p);
  }
  cursor->CloseCursor(true);
}

// The blocks in use are counted before the alteration and again after a record of the same size
// has been added. Blocks left without an owner would make the second number higher.
TEST_F(CursorAlterTest, RecordRemovedByAnIndexRebuildLeavesNoBlobBehind) {
  TTableDefinitionSet set = ItemDefinitions();
  set.Fields.push_back(MakeField(4, "NOTES", dtBlob, stMemo));
  Create(set);
  // A memo of 2000 bytes needs several blocks of 512, so a whole chain has to be released and not
  // just its first block.
  const std::string notes(2000, 'n');
  InsertRows({{"1", "pear", "5", notes}, {"2", "plum", "5", notes}, {"3", "fig", "7", "fig"}});
  int32_t blocks = 0;
  {
    auto cursor = NewCursor();
    cursor->OpenCursor(false, false);
    blocks = cursor->PhysicalBlocksUsed();
    cursor->CloseCursor(true);
  }
  TTableDefinitionSet altered = Current();
  altered.NumberOfIndexes = 2;
  altered.Indexes[2] = MakeIndex("UniqueQty", {3});
  altered.Indexes[2].KeyUnique = true;
  TNotices notices;
  Alter(altered, notices, true);
  EXPECT_EQ(notices.Seen, (std::vector<TNotice>{{dlKeyViolation, "UniqueQty"}}));
  ASSERT_EQ(Rows().size(), 2u);
  EXPECT_EQ(Rows().at(1)[3], notes);

  // The removed record's chain went with its slot: the next record takes both.
  InsertRows({{"4", "lime", "9", notes}});
  auto cursor = NewCursor();
  cursor->OpenCursor(false, false);
  // Four records were written in all, but three slots and the old number of blocks are enough if
  // the new record took over what the removed one left.
  EXPECT_EQ(cursor->PhysicalBlocksUsed(), blocks);
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 3);
  cursor->CloseCursor(true);
  // The new record has ID 4 although it uses a freed slot: IDs are not given again.
  EXPECT_EQ(Rows().at(4)[3], notes);
}

// The backup must be the old index file byte for byte. The data file gets no backup, since an
// index rebuild that removes no record leaves the rows alone.
TEST_F(CursorAlterTest, IndexRebuildKeepsTheSavedIndexFileAsBackup) {
  Create(ItemDefinitions());
  InsertRows({{"1", "pear", "5"}});
  const std::vector<uint8_t> index = FileBytes(FFolder / "items.idx");
  TTableDefinitionSet altered = Current();
  altered.Indexes[1].KeyFields[0] = 3;
  TNotices notices;
  Alter(altered, notices);
  EXPECT_EQ(FileBytes(FFolder / "items.ibk"), index);
  EXPECT_FALSE(Exists("items.dbk"));
  EXPECT_TRUE(NoWorkTables());
}

}  // namespace
}  // namespace arca::test_support
