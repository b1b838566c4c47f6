/*
 * Replaces a cursor's visible fields with a mapping that renames and reorders the stored ones and
 * adds a computed one. SetUp fills a table with three records, Mapping describes the new fields,
 * and SetFieldMapping installs them together with a calculator. From then on GetField and PutField
 * go by the mapped numbers, while the physical accessors keep the stored numbers. Computed values
 * live in the record buffer behind the stored fields, so a buffer must be sized after the mapping
 * is set.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

// TWICE = ID * 2 from the stored ID field; counts its calls.
class TTwiceCalculator final : public TDataCursor::TFieldCalculator {
 public:
  void CalculateField(TDataCursor& Cursor, const TFieldDefinition&,
                      std::span<const uint8_t> RecordBuffer, std::span<uint8_t> Value,
                      bool& IsNull) override {
    ++Calls;
    uint8_t id[4] = {};
    // The physical number 1 reaches ID under any mapping; the mapped number 1 would be LABEL.
    // IsNull is filled by this call, so a null ID also makes the result null.
    Cursor.GetPhysicalField(1, RecordBuffer, id, IsNull);
    StoreFieldValue<int32_t>(Value.data(), LoadFieldValue<int32_t>(id) * 2);
  }
  int Calls = 0;
};

class CursorFieldMappingTest : public DataCursorTest {
 protected:
  void SetUp() override {
    DataCursorTest::SetUp();
    TDataDirectory& folder = OpenFolder(*FSession);
    CreateTable(folder, "T", IdNameFields());
    FCursor = OpenCursor(folder, "T");
    for (int32_t id : {1, 2, 3}) AppendRecord(*FCursor, id, "n" + std::to_string(id));
  }
  void TearDown() override {
    // The cursor goes before the base class tears down the session it was opened in.
    FCursor.reset();
    DataCursorTest::TearDown();
  }

  // NAME as "LABEL", the computed "TWICE", ID as "KEY".
  std::vector<TFieldDefinition> Mapping() {
    // Copying the stored definition keeps its type, size and offset, so the mapped field still
    // reads the same bytes. Only the number and the name change.
    TFieldDefinition label = *FCursor->GetPhysicalFieldDefinition(2);
    label.FieldNum = 1;
    label.FieldName = "LABEL";
    // No offset is given for the computed field; SetFieldMapping assigns it.
    TFieldDefinition twice;
    twice.FieldNum = 2;
    twice.FieldName = "TWICE";
    twice.DataType = dtInteger;
    twice.ExpressionField = true;
    TFieldDefinition key = *FCursor->GetPhysicalFieldDefinition(1);
    key.FieldNum = 3;
    key.FieldName = "KEY";
    return {label, twice, key};
  }

  int32_t Integer(uint16_t FieldNum, std::span<const uint8_t> Record) {
    uint8_t value[4] = {};
    bool blank = true;
    FCursor->GetField(FieldNum, Record, value, blank);
    // -1 stands for blank, which cannot be confused with the positive values used in these tests.
    return blank ? -1 : LoadFieldValue<int32_t>(value);
  }
  std::string Text(uint16_t FieldNum, std::span<const uint8_t> Record) {
    // The extra zero byte ends the text even if the value fills the whole field. GetField is given
    // a span without it, so it cannot be overwritten.
    std::vector<uint8_t> value(FCursor->GetFieldDefinition(FieldNum)->DataSize + 1u, 0);
    bool blank = true;
    FCursor->GetField(FieldNum, Record, std::span<uint8_t>(value.data(), value.size() - 1), blank);
    return reinterpret_cast<const char*>(value.data());
  }
  // "LABEL:TWICE:KEY" of every record, forward or backward.
  std::vector<std::string> Rows(bool Forward) {
    std::vector<uint8_t> record(FCursor->RecordSize());
    std::vector<std::string> rows;
    Forward ? FCursor->SetToBegin() : FCursor->SetToEnd();
    // The walk stops at the first non-zero code, whether that is the end of the table or an error,
    // so a failure shows up as missing rows.
    while ((Forward ? FCursor->GetNextRecord(record) : FCursor->GetPriorRecord(record)) == 0)
      rows.push_back(Text(1, record) + ":" + std::to_string(Integer(2, record)) + ":" +
                     std::to_string(Integer(3, record)));
    return rows;
  }

  std::unique_ptr<TDataCursor> FCursor;
  // The cursor calls this through a pointer on later writes, so it must outlive the mapping.
  // TearDown resets FCursor while it still exists.
  TTwiceCalculator FCalculator;
};

TEST_F(CursorFieldMappingTest, MappedFieldsShowEveryRecordWithComputedFieldsBehindTheStoredOnes) {
  const uint16_t stored = FCursor->RecordSize();
  FCursor->SetFieldMapping(Mapping(), &FCalculator);

  EXPECT_EQ(FCursor->FieldCount(), 3);
  EXPECT_TRUE(FCursor->HasExpressionFields());
  // TWICE is second in the mapping, yet its bytes start where the stored record ends.
  EXPECT_EQ(FCursor->GetFieldDefinitionByName("TWICE")->Offset, stored);
  // The five bytes are one null flag and the four bytes of the integer.
  EXPECT_EQ(FCursor->RecordSize(), stored + 5);
  EXPECT_FALSE(FCursor->FieldExists("ID"));
  EXPECT_EQ(Rows(true), (std::vector<std::string>{"n1:2:1", "n2:4:2", "n3:6:3"}));
  EXPECT_EQ(Rows(false), (std::vector<std::string>{"n3:6:3", "n2:4:2", "n1:2:1"}));
  // The stored fields keep their own definitions.
  EXPECT_EQ(FCursor->PhysicalFieldCount(), 2);
  EXPECT_EQ(FCursor->GetPhysicalFieldDefinition(1)->FieldName, "ID");
}

TEST_F(CursorFieldMappingTest, WritingAStoredFieldCalculatesTheComputedFieldsAgain) {
  FCursor->SetFieldMapping(Mapping(), &FCalculator);
  std::vector<uint8_t> record(FCursor->RecordSize());
  FCursor->SetToBegin();
  ASSERT_EQ(FCursor->GetNextRecord(record), 0);
  uint8_t id[4];
  StoreFieldValue<int32_t>(id, 21);
  // Field 3 is KEY, which is the stored ID: writing 21 makes the calculator store 21 * 2 = 42 in
  // TWICE.
  FCursor->PutField(3, record, id, false, false);
  EXPECT_EQ(Integer(2, record), 42);
  // A computed field is written only on request, and its writing calculates nothing.
  const int calls = FCalculator.Calls;
  StoreFieldValue<int32_t>(id, 7);
  FCursor->PutField(2, record, id, false, false);
  EXPECT_EQ(Integer(2, record), 42);
  FCursor->PutField(2, record, id, true, false);
  EXPECT_EQ(Integer(2, record), 7);
  EXPECT_EQ(FCalculator.Calls, calls);
}

TEST_F(CursorFieldMappingTest, InvalidMappingsAreRefusedAndLeaveTheFieldsAsTheyWere) {
  std::vector<TFieldDefinition> sameNames = Mapping();
  // Differs from "LABEL" in case alone, so the check for duplicates must ignore case.
  sameNames[2].FieldName = "label";
  std::vector<TFieldDefinition> sameNumbers = Mapping();
  sameNumbers[2].FieldNum = 1;
  struct TCase {
    const char* Name;
    std::vector<TFieldDefinition> Fields;
    TDataCursor::TFieldCalculator* Calculator;
    TEngineErrorCode Code;
  };
  const std::vector<TCase> cases = {
      {"duplicate name", sameNames, &FCalculator, ARCA_INVALIDFIELDNAME},
      {"duplicate number", sameNumbers, &FCalculator, ARCA_INVALIDFLDTYPE},
      {"computed field without calculator", Mapping(), nullptr, ARCA_INVALIDFLDTYPE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CursorErrorCode([&] { FCursor->SetFieldMapping(c.Fields, c.Calculator); }), c.Code);
    // All cases share one cursor, which still has its two stored fields. A mapping applied in part
    // would show here and in the cases that follow.
    EXPECT_EQ(FCursor->FieldCount(), 2);
    EXPECT_EQ(FCursor->GetFieldDefinition(1)->FieldName, "ID");
    EXPECT_FALSE(FCursor->HasExpressionFields());
  }
}

}  // namespace
}  // namespace arca::test_support
