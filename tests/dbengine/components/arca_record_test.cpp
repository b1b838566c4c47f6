/*
 * Shows one engine record as a one-row dataset laid directly over the caller's record buffers. A
 * cursor reads a real record, AttachRecordBuffer ties it and a copy of its old state to the
 * TArcaRecord, and field writes between BeginRecordEdit and EndRecordEdit go straight into the
 * first buffer. Both buffers belong to the caller and must outlive their use by the record.
 */
#include "dbengine/components/arca_record.h"

#include <vector>

#include <gtest/gtest.h>

#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "tests/dbengine/components/components_fixture.h"

namespace arca {
namespace {

using test_support::ComponentsTest;
using test_support::MakeField;

class RecordTest : public ComponentsTest {};

TEST_F(RecordTest, ARecordShowsTheEngineBufferAndWritesOnlyWhileEditing) {
  CreateTable("people", {MakeField(1, "ID", dtInteger), MakeField(2, "NAME", dtString, 0, 20)},
              {1});
  auto table = OpenTable("people");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(5);
  table->FieldByName("NAME")->SetAsString("Rossi");
  table->Post();
  TDataCursor& cursor = *table->Handle();
  cursor.SetToBegin();
  // Each buffer must have the cursor's record size. The second holds the state before the edit.
  std::vector<uint8_t> buffer(cursor.RecordSize()), old(cursor.RecordSize());
  ASSERT_EQ(cursor.GetNextRecord(buffer), 0);
  old = buffer;

  TArcaRecord record;
  // The 7 is simply reported back as RecNo; the table itself holds one record.
  record.AttachRecordBuffer(&cursor, 7, buffer.data(), old.data(), true);
  EXPECT_EQ(record.RecordDataSet().RecordCount(), 1);
  EXPECT_EQ(record.RecNo(), 7);
  EXPECT_EQ(record.GetFieldValue("NAME").AsString(), "Rossi");
  TArcaRecordDataSet& dataSet = record.RecordDataSet();
  dataSet.First();
  // Leaving the single row and coming back must not lose the attached buffer.
  dataSet.Next();
  EXPECT_TRUE(dataSet.Eof());
  dataSet.Prior();
  EXPECT_EQ(record.GetFieldValue("ID").AsInteger(), 5);

  // Outside the edit state a write is refused, not dropped.
  EXPECT_THROW(record.SetFieldValue("NAME", platform::TVariant(std::string("Verdi"))),
               platform::EDatabaseError);
  record.BeginRecordEdit();
  record.SetFieldValue("NAME", platform::TVariant(std::string("Verdi")));
  // Lands in the engine's buffer at once; the old record stays.
  bool blank = true;
  // NAME holds 20 characters, and one more byte takes the terminating zero.
  std::vector<uint8_t> value(21);
  cursor.GetField(2, buffer, value, blank);
  EXPECT_STREQ(reinterpret_cast<const char*>(value.data()), "Verdi");
  // The write has no effect: OldValue is still read from the old buffer.
  record.FieldByName("NAME")->SetOldValue(platform::TVariant(std::string("x")));
  EXPECT_EQ(record.FieldByName("NAME")->OldValue().AsString(), "Rossi");
  record.EndRecordEdit();
  EXPECT_FALSE(record.IsRecordEditing());
}

}  // namespace
}  // namespace arca
