/*
 * Tests how a dataset builds its field and index definitions, turns them into fields, and reports
 * misuse. The dataset's factory makes the definition collection and the collection's factory makes
 * the items, so subclasses can put in their own definition type. The other tests compare exact
 * error messages and check that fields cannot join or leave a dataset while it is open.
 */
#include <gtest/gtest.h>

#include "platform/data/field_defs.h"
#include "platform/data/numeric_fields.h"
#include "platform/data/string_field.h"
#include "vector_dataset.h"

namespace platform {
namespace {

// A definition with one more attribute, made by its collection's factory.
class TNotedFieldDef : public TFieldDef {
 public:
  using TFieldDef::TFieldDef;
  std::string Note;
};

class TNotedFieldDefs : public TFieldDefs {
 public:
  using TFieldDefs::TFieldDefs;

 protected:
  // The collection asks here for each definition it adds, so Add yields a TNotedFieldDef.
  std::unique_ptr<TCollectionItem> CreateItem() override {
    return std::make_unique<TNotedFieldDef>(this);
  }
};

class TNotedDataSet : public TVectorDataSet {
 public:
  using TVectorDataSet::TVectorDataSet;

 protected:
  std::unique_ptr<TFieldDefs> CreateFieldDefs() override {
    return std::make_unique<TNotedFieldDefs>(this);
  }
};

TEST(Definitions, ASubclassFactoryMakesTheDatasetsOwnFieldDefs) {
  TNotedDataSet dataSet(nullptr, {{"ID", ftInteger}, {"CODE", ftFixedChar, 4}});
  dataSet.FieldDefs().Update();  // read with the cursor opened for information only
  EXPECT_TRUE(dataSet.FieldDefs().Updated());
  EXPECT_FALSE(dataSet.Active());
  ASSERT_EQ(dataSet.FieldDefs().Count(), 2);
  EXPECT_NE(dynamic_cast<TNotedFieldDef*>(dataSet.FieldDefs().Items(1)), nullptr);
  // The lookup ignores case, and field numbers start at 1, so the second column, at index 1, has
  // number 2.
  EXPECT_EQ(dataSet.FieldDefs().Find("code")->FieldNo(), 2);

  dataSet.Open();
  auto* code = dynamic_cast<TStringField*>(dataSet.FieldByName("CODE"));
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->FixedChar());
  EXPECT_EQ(code->Size(), 4);
  EXPECT_EQ(code->DataType(), ftFixedChar);
  EXPECT_NE(dynamic_cast<TIntegerField*>(dataSet.FieldByName("ID")), nullptr);
  dataSet.Close();
  EXPECT_EQ(dataSet.FieldCount(), 0);  // fields made at open go at close
}

TEST(Definitions, MisuseRaisesTheFrameworkErrors) {
  TVectorDataSet dataSet(nullptr, {});
  dataSet.SetName("T");
  struct Case {
    std::function<void()> action;
    const char* message;
  };
  // Errors raised by a named dataset's collections start with its name and a colon; the one from
  // CreateField does not.
  const std::vector<Case> cases = {
      {[&] { dataSet.FieldDefs().Add("", ftInteger); }, "T: Field name missing"},
      {[&] { dataSet.FieldDefs().Find("X"); }, "T: Field 'X' not found"},
      {[&] {
         TFieldDef* def = dataSet.FieldDefs().Add("A", ftADT);
         def->CreateField(nullptr);
       },
       "Field 'A' is of an unknown type"},
      {[&] { dataSet.IndexDefs().Find("I"); }, "T: Index 'I' not found"},
  };
  for (const Case& c : cases) {
    try {
      c.action();
      // Reached when the action did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(error.Message, c.message);
    }
  }
}

TEST(Definitions, FieldsOfAnOpenDatasetCannotMove) {
  TVectorDataSet dataSet(nullptr, {{"ID", ftInteger}});
  dataSet.Open();
  TIntegerField stray(nullptr);
  // Both directions are refused: adding a loose field, and detaching one the dataset made at open.
  EXPECT_THROW(stray.SetDataSet(&dataSet), EDatabaseError);
  EXPECT_THROW(dataSet.FieldByName("ID")->SetDataSet(nullptr), EDatabaseError);
}

}  // namespace
}  // namespace platform
