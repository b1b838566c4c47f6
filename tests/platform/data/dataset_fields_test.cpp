/*
 * Checks how field values are written, derived, validated and read back in groups. Changes go
 * through the field's own events and then to the data source, so several tests watch the order of
 * both or throw from a handler. Persistent fields are set up before the dataset is opened, while
 * the other tests use the fields found by name after opening.
 */
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "platform/data/numeric_fields.h"
#include "platform/data/string_field.h"

namespace platform {
namespace {

TEST(DataSetFields, AReentrantOnChangeEditsAnotherFieldAndBothChangesAreReported) {
  auto dataSet = MakePeople(2);
  TEventRecorder recorder(*dataSet);
  TField* id = dataSet->FieldByName("ID");
  TField* group = dataSet->FieldByName("GROUPID");
  id->OnChange = [group](TField* sender) { group->SetAsInteger(sender->AsInteger() * 10); };
  // The handler clears the very event that is running, so the field must cope with its handler
  // being replaced during the call.
  group->OnChange = [](TField* sender) { sender->OnChange = nullptr; };  // reassigns its own event
  dataSet->Edit();
  recorder.Take();
  id->SetAsInteger(7);
  EXPECT_EQ(group->AsInteger(), 70);
  EXPECT_TRUE(dataSet->Modified());
  // GROUPID is reported first because it changes inside ID's OnChange, before ID's own change is
  // announced.
  EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"DataChange:GROUPID", "DataChange:ID"}));
  EXPECT_FALSE(group->OnChange);
  dataSet->Post();
  // 7 * 10 is 70, or 0x46, stored as four bytes with the lowest first. The explicit length is
  // needed because the zero bytes would otherwise end the string.
  EXPECT_EQ(dataSet->NativeBytes(0, "GROUPID"), std::string("\x46\0\0\0", 4));
}

TEST(DataSetFields, CalculatedFieldsAreComputedForEachRecordAndWrittenOnlyInCalcState) {
  TVectorDataSet dataSet(nullptr, PeopleColumns());
  auto* id = new TIntegerField(&dataSet);
  id->SetFieldName("ID");
  id->SetDataSet(&dataSet);
  auto* label = new TStringField(&dataSet);
  label->SetFieldName("LABEL");
  label->SetSize(10);
  // A calculated field has no column behind it; its value comes from OnCalcFields below.
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(&dataSet);
  int calculations = 0;
  dataSet.OnCalcFields = [&](TDataSet* sender) {
    ++calculations;
    EXPECT_EQ(sender->State(), dsCalcFields);
    sender->FieldByName("LABEL")->SetAsString("#" + sender->FieldByName("ID")->AsString());
  };
  dataSet.Open();
  // Once fields are defined by hand, no others are added on opening: the table has three columns,
  // but just ID and LABEL exist.
  EXPECT_EQ(dataSet.FieldCount(), 2);
  for (int i = 1; i <= 3; ++i) dataSet.AddRow({TVariant(int32_t(i))});
  dataSet.First();
  EXPECT_EQ(label->AsString(), "#1");
  dataSet.Next();
  EXPECT_EQ(label->AsString(), "#2");
  // Only a lower bound, since the number of calculations depends on how records are buffered.
  EXPECT_GT(calculations, 0);
  dataSet.Edit();
  id->SetAsInteger(20);
  EXPECT_EQ(label->AsString(), "#20");  // recalculated on the field change
  dataSet.Cancel();
  EXPECT_THROW(label->SetAsString("x"), EDatabaseError);  // browse state
  dataSet.Close();
  EXPECT_EQ(dataSet.FieldCount(), 2);  // persistent fields stay
}

TEST(DataSetFields, ValidationRequiredAndReadOnlyChecks) {
  TVectorDataSet dataSet(nullptr, {{"ID", ftInteger, 0, true}, {"NAME", ftString, 10}});
  dataSet.Open();
  TField* id = dataSet.FieldByName("ID");
  TField* name = dataSet.FieldByName("NAME");
  // The validator sees the new value through the sender. When it throws, the field keeps the value
  // it had, here "ok".
  name->OnValidate = [](TField* sender) {
    if (sender->AsString() == "bad") throw EDatabaseError("refused");
  };
  dataSet.Append();
  name->SetAsString("ok");
  EXPECT_THROW(name->SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(name->AsString(), "ok");
  try {
    dataSet.Post();
    ADD_FAILURE() << "required field not checked";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message, "Field 'ID' must have a value");
  }
  // The failed check leaves the insert open, so setting the ID is enough for the next Post() to
  // succeed.
  EXPECT_EQ(dataSet.State(), dsInsert);
  id->SetAsInteger(1);
  dataSet.Post();
  id->SetReadOnly(true);
  dataSet.Edit();
  EXPECT_THROW(id->SetAsInteger(2), EDatabaseError);
  dataSet.Cancel();
  EXPECT_THROW(name->SetAsString("x"), EDatabaseError);  // not editing
  // A read-only field refuses the assignment during an edit, while read-only data already refuses
  // Edit().
  dataSet.ReadOnlyData = true;
  EXPECT_THROW(dataSet.Edit(), EDatabaseError);
}

TEST(DataSetFields, FieldListsValuesAndOldValues) {
  auto dataSet = MakePeople(2);
  dataSet->SetName("People");
  // Names are separated by semicolons, and the spaces around them are ignored.
  EXPECT_EQ(dataSet->GetFieldList(" ID ;NAME").size(), 2u);
  try {
    dataSet->GetFieldList("ID;NOPE");
    ADD_FAILURE();
  } catch (const EDatabaseError& error) {
    // The dataset's name is put before the message because SetName() was called.
    EXPECT_EQ(error.Message, "People: Field 'NOPE' not found");
  }
  // One name gives the plain value, while several give an array in the order of the list.
  EXPECT_EQ(dataSet->FieldValues("NAME"), TVariant("P1"));
  EXPECT_EQ(dataSet->FieldValues("ID;NAME"),
            TVariant(TVariantArray{TVariant(int32_t(1)), TVariant("P1")}));
  dataSet->Edit();
  dataSet->SetFieldValues("ID;NAME", TVariant(TVariantArray{TVariant(int32_t(9)), TVariant("Q")}));
  // Until the post, the old value stays readable beside the new one.
  EXPECT_EQ(dataSet->FieldByName("NAME")->OldValue(), TVariant("P1"));
  EXPECT_EQ(dataSet->FieldByName("NAME")->AsString(), "Q");
  EXPECT_EQ(dataSet->State(), dsEdit);
  dataSet->Post();
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 9);
  TStringList names;
  dataSet->GetFieldNames(names);
  EXPECT_EQ(names.Count(), 3);
  EXPECT_EQ(names.Strings(2), "GROUPID");
}

}  // namespace
}  // namespace platform
