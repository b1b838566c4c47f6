/*
 * Exercises a table component against real tables in the fixture's folder: record buffer layout,
 * raw field bytes, navigation, locking, pending blob changes, index switches and key buffers. A
 * test first creates its table, then opens it through OpenTable, or builds a TBoundTable by hand
 * when calculated fields must exist before Open. Where storage itself is in question, the dataset
 * is closed and opened again, so the values checked come from the table and not from the edit
 * buffer. Conflicts between users are played out with a second session named "Other", which has to
 * outlive the dataset opened in it.
 */
#include "dbengine/components/arca_dataset.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "platform/data/blob_field.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/data/numeric_fields.h"
#include "platform/rtl/bcd.h"
#include "tests/dbengine/components/components_fixture.h"

namespace arca {
namespace {

using test_support::ComponentsTest;
using test_support::MakeField;
using test_support::TBoundTable;

class DataSetTest : public ComponentsTest {
 protected:
  // ID integer key, NAME string of 20 with an index, NOTES memo.
  void CreatePeople() {
    // Keys are given as field numbers counted from 1: {1} makes ID the primary key and {2} puts
    // ByName on NAME.
    CreateTable("people",
                {MakeField(1, "ID", dtInteger), MakeField(2, "NAME", dtString, 0, 20),
                 MakeField(3, "NOTES", dtBlob, stMemo)},
                {1}, {{"ByName", {2}}});
  }
  // NOTES is not assigned here. With ByName active the new row takes its place in name order, so
  // callers move explicitly before they rely on a position.
  void AddPerson(TBoundTable& Table, int32_t Id, const std::string& Name) {
    Table.Append();
    Table.FieldByName("ID")->SetAsInteger(Id);
    Table.FieldByName("NAME")->SetAsString(Name);
    Table.Post();
  }
};

// The buffer holds the record, then five bytes for each calculated integer, then five more bytes
// and the bookmark. With two calculated fields RecInfoOfs is RecordSize + 10 and RecBufSize is
// RecordSize + 15 + the bookmark size.
TEST_F(DataSetTest, BufferLayoutWithZeroOneAndTwoCalculatedFields) {
  CreatePeople();
  for (int calculated = 0; calculated <= 2; ++calculated) {
    // The bookmark size depends on the active index, so each count of calculated fields is tried
    // with and without ByName.
    for (const std::string& index : {std::string(), std::string("ByName")}) {
      TBoundTable table;
      table.SetDatabaseName(Folder());
      table.TableName = "people";
      table.IndexName = index;
      // Persistent fields: the data fields and the calculated ones.
      table.FieldDefs().Update();
      // Calculated fields have no definition in the table, so the data fields are created by hand
      // beside them, and both sets must exist before Open lays out the buffer.
      for (int32_t i = 0; i < table.FieldDefs().Count(); ++i)
        table.FieldDefs().Items(i)->CreateField(&table);
      for (int c = 0; c < calculated; ++c) {
        auto* field = new platform::TIntegerField(&table);
        field->SetFieldName("CALC" + std::to_string(c));
        field->SetFieldKind(platform::fkCalculated);
        field->SetDataSet(&table);
      }
      // Each field gets its own multiplier, so two fields sharing or swapping their bytes would
      // show. For ID 2, CALC0 is 4 and CALC1 is 6. The captured count belongs to the outer loop
      // and outlives the table.
      table.OnCalcFields = [&](platform::TDataSet* dataSet) {
        for (int c = 0; c < calculated; ++c)
          dataSet->FieldByName("CALC" + std::to_string(c))
              ->SetAsInteger(dataSet->FieldByName("ID")->AsInteger() * (c + 2));
      };
      table.Open();
      // Asked of the cursor, which exists once the table is open.
      const int32_t bookmark = table.Handle()->BookmarkSize();
      EXPECT_EQ(table.RecInfoOfs(), table.RecordSize() + 5 * calculated);
      EXPECT_EQ(table.RecBufSize(), table.RecInfoOfs() + 5 + bookmark);
      // The same table serves all six passes; the first one fills it and the later ones find both
      // rows.
      if (table.IsEmpty()) {
        AddPerson(table, 1, "Rossi");
        AddPerson(table, 2, "Bianchi");
      }
      table.First();
      for (int c = 0; c < calculated; ++c)
        EXPECT_EQ(table.FieldByName("CALC" + std::to_string(c))->AsInteger(),
                  table.FieldByName("ID")->AsInteger() * (c + 2));
      table.Close();
    }
  }
}

// Values go in and come out through SetData and GetData, so no text conversion can hide a changed
// byte. S is checked apart because its text is converted to another character set, and A is left
// for the engine to fill.
TEST_F(DataSetTest, EveryFieldTypeRoundTripsItsNativeBytesThroughPostAndReopen) {
  CreateTable("types", {MakeField(1, "S", dtString, 0, 10), MakeField(2, "D", dtDate),
                        MakeField(3, "B", dtBoolean), MakeField(4, "SI", dtSmallInt),
                        MakeField(5, "I", dtInteger), MakeField(6, "F", dtFloat),
                        MakeField(7, "M", dtFloat, stMoney), MakeField(8, "BCD", dtBCD),
                        MakeField(9, "BY", dtBytes, 0, 4), MakeField(10, "T", dtTime),
                        MakeField(11, "TS", dtTimeStamp), MakeField(12, "W", dtWord),
                        MakeField(13, "L", dtLargeInt), MakeField(14, "A", dtInteger, stAutoInc)});
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  // The type of the argument decides how many bytes are produced, so the casts in the cases must
  // match the width of each field.
  auto bytes = [](auto value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
  };
  char bcd[34];
  platform::CurrencyToBcdField(4, bcd, 123456);  // 12.3456
  // BY needs its explicit length of 4: its second byte is zero and would otherwise end the string.
  const Case cases[] = {
      {"D", bytes(int32_t(739000))},
      {"B", bytes(uint16_t(1))},
      {"SI", bytes(int16_t(-12))},
      {"I", bytes(int32_t(-123456))},
      {"F", bytes(2.5)},
      {"M", bytes(19.99)},
      {"BCD", std::string(bcd, sizeof bcd)},
      {"BY", std::string("\x01\x00\xFF\x7F", 4)},
      {"T", bytes(int32_t(3723004))},
      {"TS", bytes(63850000000000.0)},
      {"W", bytes(uint16_t(65000))},
      {"L", bytes(int64_t(-9000000000LL))},
  };
  {
    // The inner scope ends this dataset before the next one opens, so the comparison reads stored
    // data.
    auto table = OpenTable("types");
    table->Append();
    table->FieldByName("S")->SetAsString("Città");
    // SetData is given a pointer without a length, so a case shorter than its field would be read
    // past its end.
    for (const Case& c : cases) table->FieldByName(c.Name)->SetData(c.Bytes.data());
    table->Post();
  }
  auto table = OpenTable("types");
  ASSERT_EQ(table->RecordCount(), 1);
  for (const Case& c : cases) {
    platform::TField* field = table->FieldByName(c.Name);
    // The filler byte makes any byte that GetData leaves untouched show up as a difference.
    std::string read(size_t(field->DataSize()), '\xAA');
    ASSERT_TRUE(field->GetData(read.data())) << c.Name;
    EXPECT_EQ(read, c.Bytes) << c.Name;
  }
  // Ten characters and a terminator. The text takes 5 bytes in the record, and the remaining 6
  // must be zero.
  std::string text(11, '\xAA');
  ASSERT_TRUE(table->FieldByName("S")->GetData(text.data()));
  EXPECT_EQ(text, std::string("Citt\xE0\0\0\0\0\0\0", 11));  // Windows-1252 in the record
  EXPECT_EQ(table->FieldByName("S")->AsString(), "Città");
  // Never assigned above: posting the first record gave it 1.
  EXPECT_EQ(table->FieldByName("A")->AsInteger(), 1);
  EXPECT_EQ(table->FieldByName("A")->DataType(), platform::ftAutoInc);
  EXPECT_EQ(table->FieldByName("M")->DataType(), platform::ftCurrency);
}

// The dataset runs on ByName, so the order is Bianchi, Rossi, Verdi whatever the order of
// insertion, and record numbers count from 1 in that order.
TEST_F(DataSetTest, NavigationEditingAndDeletion) {
  CreatePeople();
  auto table = OpenTable("people", "ByName");
  AddPerson(*table, 1, "Verdi");
  AddPerson(*table, 2, "Bianchi");
  AddPerson(*table, 3, "Rossi");
  table->First();
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Bianchi");
  EXPECT_EQ(table->RecNo(), 1);
  table->Last();
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Verdi");
  table->SetRecNo(2);
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Rossi");
  table->Edit();
  table->FieldByName("NAME")->SetAsString("Neri");
  EXPECT_EQ(table->FieldByName("NAME")->OldValue().AsString(), "Rossi");
  // The old value can be read but not set. The refused assignment leaves the edit open, so the
  // Post below still stores "Neri".
  EXPECT_THROW(table->FieldByName("NAME")->SetOldValue(platform::TVariant(std::string("x"))),
               platform::EDatabaseError);
  table->Post();
  table->First();
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Bianchi");
  // The renamed record is filed again under its new key, which still falls between Bianchi and
  // Verdi.
  table->Next();
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Neri");
  table->Delete();
  EXPECT_EQ(table->RecordCount(), 2);
  // The dataset is back in browse state after Delete, and assigning a field needs an edit or
  // insert first.
  EXPECT_THROW(table->FieldByName("NAME")->SetAsString("x"), platform::EDatabaseError);
}

TEST_F(DataSetTest, AnEditLocksTheRecordAgainstASecondDataSet) {
  CreatePeople();
  {
    auto table = OpenTable("people");
    AddPerson(*table, 1, "Rossi");
  }
  // Declared before the datasets, so it is destroyed after the one that uses it.
  TArcaSession other(nullptr);
  other.SetSessionName("Other");
  auto first = OpenTable("people");
  auto second = OpenTable("people", "", "Other");
  first->Edit();
  // Caught by hand because the error code matters: another engine error must not pass for a lock
  // conflict.
  try {
    second->Edit();
    FAIL() << "the second edit got the lock";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_RECLOCKFAILED);
  }
  // A refused lock must not leave the dataset half in edit state.
  EXPECT_EQ(second->State(), platform::dsBrowse);
  // Cancel gives up the lock, which lets the second dataset edit the same record.
  first->Cancel();
  second->Edit();
  second->Cancel();
}

TEST_F(DataSetTest, CancelAfterAStreamWriteRestoresTheMemo) {
  CreatePeople();
  auto table = OpenTable("people");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  table->FieldByName("NOTES")->SetAsString("first text");
  table->Post();
  auto* notes = dynamic_cast<platform::TBlobField*>(table->FieldByName("NOTES"));
  table->Edit();
  notes->SetAsString("changed text");
  // Reading while the change is pending sees it and keeps it.
  std::string data;
  // 3 is the field number of NOTES, and 12 is the length of "changed text".
  EXPECT_EQ(table->GetBlobFieldData(3, data), 12);
  EXPECT_EQ(data, "changed text");
  EXPECT_EQ(notes->AsString(), "changed text");
  table->Cancel();
  EXPECT_EQ(notes->AsString(), "first text");
  // Writing again and posting stores the new text.
  table->Edit();
  // The read between the write and the Post must not put the stored text back over the pending
  // one.
  notes->SetAsString("posted");
  table->GetBlobFieldData(3, data);
  table->Post();
  table->Close();
  table->Open();
  EXPECT_EQ(table->FieldByName("NOTES")->AsString(), "posted");
}

TEST_F(DataSetTest, StreamWritesNeedAnEditAndWriteModeEmptiesTheBlob) {
  CreatePeople();
  auto table = OpenTable("people");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  table->FieldByName("NOTES")->SetAsString("some text");
  table->Post();
  platform::TField* notes = table->FieldByName("NOTES");
  EXPECT_THROW(table->CreateBlobStream(notes, platform::bmWrite), platform::EDatabaseError);
  auto reading = table->CreateBlobStream(notes, platform::bmRead);
  // Seeking to the end returns the size: "some text" has 9 bytes. Reading works in browse state,
  // where the write stream above was refused.
  EXPECT_EQ(reading->Seek(0, platform::soEnd), 9);
  reading.reset();
  table->Edit();
  // Nothing is written to the stream: opening it in write mode is enough to empty the blob and
  // mark the field modified.
  table->CreateBlobStream(notes, platform::bmWrite).reset();
  EXPECT_TRUE(dynamic_cast<platform::TBlobField*>(notes)->Modified());
  EXPECT_EQ(notes->AsString(), "");
  table->Post();
  // A blob posted empty reads back as null, not as an empty text.
  EXPECT_TRUE(notes->IsNull());
}

TEST_F(DataSetTest, SwitchingToAnIndexWithAnotherBookmarkSize) {
  CreatePeople();
  auto table = OpenTable("people");
  AddPerson(*table, 2, "Rossi");
  AddPerson(*table, 1, "Bianchi");
  table->First();
  const int32_t primary = table->BookmarkSize();
  const platform::TBookmark before = table->Bookmark();
  table->UseIndex("ByName");
  EXPECT_NE(table->BookmarkSize(), primary);
  // The bookmark is the last part of the buffer, so a new bookmark size means a new buffer size; a
  // stale one would let bookmarks run past the end.
  EXPECT_EQ(table->RecBufSize(), table->BookmarkOfs() + table->BookmarkSize());
  EXPECT_EQ(table->IndexFieldCount(), 1);
  table->First();
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Bianchi");
  // Bookmarks of the old index cannot be compared by the cursor: never reported equal.
  const platform::TBookmark after = table->Bookmark();
  // Both bookmarks were taken on Bianchi, yet they differ because they belong to different
  // indexes.
  EXPECT_NE(table->CompareBookmarks(before, after), 0);
  EXPECT_EQ(table->CompareBookmarks(after, after), 0);
  // An empty bookmark orders after a filled one, whichever side it is on.
  EXPECT_EQ(table->CompareBookmarks({}, after), 1);
  EXPECT_EQ(table->CompareBookmarks(after, {}), -1);
  table->Last();
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Rossi");
  EXPECT_TRUE(table->BookmarkValid(after));
}

TEST_F(DataSetTest, ARecordDeletedElsewhereIsNotFoundInsteadOfAnotherBeingEdited) {
  CreatePeople();
  // Sees the other session's change at once.
  DefaultSession()->SetStrictChangeDetection(true);
  auto table = OpenTable("people");
  AddPerson(*table, 1, "Rossi");
  AddPerson(*table, 2, "Bianchi");
  table->First();
  // Taken on Rossi, the record the other session is about to delete.
  const platform::TBookmark bookmark = table->Bookmark();
  {
    TArcaSession other(nullptr);
    other.SetSessionName("Other");
    auto second = OpenTable("people", "", "Other");
    second->First();
    second->Delete();
  }
  EXPECT_FALSE(table->BookmarkValid(bookmark));
  // Bianchi is now the nearest record, and sliding onto it would edit the wrong person. Edit must
  // report that there is no current record.
  try {
    table->Edit();
    FAIL() << "edited another record";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_NOCURRREC);
  }
  // Refresh settles the dataset on the surviving record.
  table->Refresh();
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Bianchi");
}

TEST_F(DataSetTest, ACalculatedFieldIsNeverWrittenIntoAKeyBuffer) {
  CreatePeople();
  TBoundTable table;
  table.SetDatabaseName(Folder());
  table.TableName = "people";
  table.FieldDefs().Update();
  for (int32_t i = 0; i < table.FieldDefs().Count(); ++i)
    table.FieldDefs().Items(i)->CreateField(&table);
  auto* calc = new platform::TIntegerField(&table);
  calc->SetFieldName("CALC");
  calc->SetFieldKind(platform::fkCalculated);
  calc->SetDataSet(&table);
  table.Open();
  // The key buffer belongs to the primary key here, so ID is accepted, while NAME is refused just
  // like the calculated field.
  table.EnterSetKey();
  EXPECT_THROW(calc->SetAsInteger(7), platform::EDatabaseError);
  EXPECT_THROW(table.FieldByName("NAME")->SetAsString("x"), platform::EDatabaseError);
  table.FieldByName("ID")->SetAsInteger(4);
  // Leaves the key state entered above before the table is destroyed.
  table.LeaveTempState();
}

}  // namespace
}  // namespace arca
