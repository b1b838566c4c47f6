/*
 * Checks the rules that field and index definitions enforce before any table exists, and the
 * decoding of engine field descriptions into framework types. Definition lists are built on a
 * table that is never opened. Engine types go through EngineFieldType, complete descriptions
 * through DecodeFieldDefinition, and AddEngineFieldDef turns a decoded description into a
 * definition of the table.
 */
#include "dbengine/components/arca_field_defs.h"

#include <gtest/gtest.h>

#include "platform/data/database_error.h"
#include "tests/dbengine/components/components_fixture.h"

namespace arca {
namespace {

using namespace platform;
using test_support::ComponentsTest;

class FieldDefsTest : public ComponentsTest {
 protected:
  test_support::TBoundTable FTable;
};

// Strings accept 1 to 512, while types with a fixed length such as integers and memos accept no
// size but 0.
TEST_F(FieldDefsTest, SizeRulesOfAdd) {
  TArcaFieldDefs defs(&FTable);
  struct Case {
    TFieldType Type;
    int32_t Size;
    bool Valid;
  };
  // A string of size 0 is refused: a text field needs its length.
  const Case cases[] = {{ftString, 0, false},   {ftString, 513, false}, {ftString, 512, true},
                        {ftFixedChar, 1, true}, {ftGuid, 38, true},     {ftBytes, 0, false},
                        {ftInteger, 4, false},  {ftInteger, 0, true},   {ftBCD, 33, false},
                        {ftBCD, 0, true},       {ftMemo, 0, true},      {ftMemo, 10, false}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "F" + std::to_string(n++);
    if (c.Valid) {
      EXPECT_EQ(defs.Add(name, c.Type, c.Size)->Size(), c.Size) << name;
    } else {
      EXPECT_THROW(defs.Add(name, c.Type, c.Size), EDatabaseError) << name;
      // Add must take back the definition it refuses, or a later table creation would meet it.
      EXPECT_EQ(defs.IndexOf(name), -1) << "a refused definition stays: " << name;
    }
  }
  EXPECT_THROW(defs.Add("", ftInteger), EDatabaseError);
}

TEST_F(FieldDefsTest, DataTypeSetsTheDefaultSizeAndSizeIsChecked) {
  TArcaFieldDefs defs(&FTable);
  TArcaFieldDef* def =
      defs.Add("N", ftInteger, 0, true, "1", "0", "9", "number", fcUpperCase, 0, 7);
  EXPECT_EQ(def->FieldNo(), 7);
  EXPECT_TRUE(def->Required());
  // Changing the type replaces the size with the default of the new type: 20 for a string, 38 for
  // a GUID.
  def->SetDataType(ftString);
  EXPECT_EQ(def->Size(), 20);
  EXPECT_THROW(def->SetSize(600), EDatabaseError);
  def->SetDataType(ftGuid);
  EXPECT_EQ(def->Size(), 38);
  // Inserting at 0 moves "N" to position 1, where the last check finds it.
  TArcaFieldDef* copy = defs.Insert(0, "C", ftInteger);
  copy->Assign(def);
  EXPECT_EQ(copy->Description(), "number");
  EXPECT_EQ(copy->CharCase(), fcUpperCase);
  EXPECT_EQ(defs.Items(1)->Name(), "N");
}

TEST_F(FieldDefsTest, IndexDefinitionRules) {
  TArcaIndexDefs defs(&FTable);
  TArcaIndexDef* byName = defs.Add("ByName", "NAME;CITY", 0, "NAME");
  // No option was passed: naming a descending field is enough to set the flag.
  EXPECT_NE(byName->Options() & ixDescending, 0);
  // Index names are compared without regard to case.
  EXPECT_THROW(defs.Add("BYNAME", "CITY", 0), EDatabaseError);
  // Descending without a list of fields applies to the whole key, so DescFields becomes "ID".
  TArcaIndexDef* primary = defs.Add("", "ID", ixPrimary | ixDescending);
  EXPECT_EQ(primary->DisplayName(), "<Primary>");
  EXPECT_EQ(primary->DescFields(), "ID");
  defs.Add("ByNameX", "NAMEX", 0);
  // The second pass finds "NAME;CITY" for "NAME", never the longer field name "NAMEX".
  EXPECT_EQ(defs.GetIndexForFields("NAME", false), byName);
  // An index has either an expression or fields: setting one clears the other.
  primary->SetExpression("UPPER(ID)");
  EXPECT_EQ(primary->Fields(), "");
  primary->SetFields("ID");
  EXPECT_EQ(primary->Options() & ixExpression, 0);
  EXPECT_EQ(primary->Fields(), "ID");
}

TEST(EngineFieldDecoding, EngineTypesMapToFrameworkTypes) {
  EXPECT_EQ(EngineFieldType(dtString, stGUID), ftGuid);
  EXPECT_EQ(EngineFieldType(dtString, stFixedChar), ftFixedChar);
  EXPECT_EQ(EngineFieldType(dtBlob, stMemo), ftMemo);
  EXPECT_EQ(EngineFieldType(dtBlob, stGraphic), ftGraphic);
  // An unrecognised blob subtype falls back to a plain blob.
  EXPECT_EQ(EngineFieldType(dtBlob, 27), ftBlob);
  EXPECT_EQ(EngineFieldType(dtInteger, stAutoInc), ftAutoInc);
  EXPECT_EQ(EngineFieldType(dtFloat, stMoney), ftCurrency);
  EXPECT_EQ(EngineFieldType(13, 0), ftInteger);
  EXPECT_EQ(EngineFieldType(14, 0), ftUnknown);
  EXPECT_EQ(EngineFieldType(19, 0), ftLargeint);
  EXPECT_EQ(EngineFieldType(24, 0), ftUnknown);
  TFieldDefinition decimal;
  decimal.FieldNum = 3;
  decimal.FieldName = "Qualit\xE0";
  decimal.DataType = dtBCD;
  decimal.Decimals = 2;
  decimal.Length = 9;
  const TDecodedFieldDef decoded = DecodeFieldDefinition(decimal);
  EXPECT_EQ(decoded.Name, "Qualità");
  // For a BCD field the size is the number of decimals, 2, and not the length of 9.
  EXPECT_EQ(decoded.Size, 2);
  EXPECT_EQ(decoded.FieldNo, 3);
}

// A type without a framework counterpart is skipped. A counter loses its required flag, since the
// engine supplies the value when the record is posted.
TEST_F(FieldDefsTest, UnknownTypesAndAutoIncrementsAddNoRequiredDefinition) {
  TDecodedFieldDef unknown;
  unknown.Name = "X";
  FTable.AddEngineFieldDef(unknown);
  EXPECT_EQ(FTable.FieldDefs().Count(), 0);
  TDecodedFieldDef counter;
  counter.Name = "ID";
  counter.DataType = ftAutoInc;
  counter.Required = true;
  FTable.AddEngineFieldDef(counter);
  ASSERT_EQ(FTable.FieldDefs().Count(), 1);
  EXPECT_FALSE(FTable.FieldDefs().Items(0)->Required());
}

}  // namespace
}  // namespace arca
