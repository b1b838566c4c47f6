#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/arca_table.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/exception_hook.h"
#include "tests/dbengine/components/components_fixture.h"

namespace arca {
namespace {

using platform::EDatabaseError;
using platform::TVariant;
using test_support::ComponentsTest;

class FilterTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    FTable = std::make_unique<TArcaTable>();
    FTable->SetDatabaseName(Folder());
    FTable->SetTableName("SCADENZE");
    FTable->FieldDefs().Add("IDUNICO", platform::ftAutoInc);
    FTable->FieldDefs().Add("NOME", platform::ftString, 30);
    FTable->IndexDefs().Add("", "IDUNICO", platform::ixPrimary | platform::ixUnique);
    FTable->CreateTable();
    FTable->Open();
    for (const char* name : {"Alfa", "Beta", "Gamma", "Delta", "Epsilon"}) {
      FTable->Append();
      FTable->FieldByName("NOME")->SetAsString(name);
      FTable->Post();
    }
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (FTable->First(); !FTable->Eof(); FTable->Next())
      names.push_back(FTable->FieldByName("NOME")->AsString());
    return names;
  }
  std::unique_ptr<TArcaTable> FTable;
};

TEST_F(FilterTest, CallbackFilterShowsTheAcceptedRecords) {
  FTable->SetOnFilterRecord([](platform::TDataSet* dataSet, bool& accept) {
    accept = dataSet->FieldByName("NOME")->AsString().find('l') != std::string::npos;
  });
  EXPECT_EQ(Names().size(), 5u);
  FTable->SetFiltered(true);
  // The cursor's callback filter: counts see it as well as the moves.
  EXPECT_EQ(FTable->RecordCount(), 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alfa", "Delta", "Epsilon"}));
  EXPECT_FALSE(FTable->Locate("NOME", TVariant("Beta"), 0));
  EXPECT_TRUE(FTable->Locate("NOME", TVariant("delta"), platform::loCaseInsensitive));
  FTable->Last();
  EXPECT_EQ(FTable->FieldByName("NOME")->AsString(), "Epsilon");
  // A record written through the dataset is asked about again.
  FTable->Edit();
  FTable->FieldByName("NOME")->SetAsString("Epsilon?");
  FTable->Post();
  FTable->First();
  FTable->Edit();
  FTable->FieldByName("NOME")->SetAsString("Xi");
  FTable->Post();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Delta", "Epsilon?"}));
  EXPECT_EQ(FTable->RecordCount(), 2);
  FTable->SetFiltered(false);
  EXPECT_EQ(Names().size(), 5u);

  // Find operations honour the event while the dataset is not filtered.
  EXPECT_TRUE(FTable->FindFirst());
  EXPECT_EQ(FTable->FieldByName("NOME")->AsString(), "Delta");
  EXPECT_TRUE(FTable->FindNext());
  EXPECT_EQ(FTable->FieldByName("NOME")->AsString(), "Epsilon?");
  EXPECT_FALSE(FTable->FindNext());
  EXPECT_TRUE(FTable->FindLast());
  EXPECT_EQ(FTable->FieldByName("NOME")->AsString(), "Epsilon?");
  EXPECT_TRUE(FTable->FindPrior());
  EXPECT_EQ(FTable->FieldByName("NOME")->AsString(), "Delta");
  EXPECT_FALSE(FTable->Filtered());
  EXPECT_EQ(Names().size(), 5u);
  EXPECT_EQ(FTable->RecordCount(), 5);
}

TEST_F(FilterTest, AFailingHandlerRejectsItsRecordAndIsRaisedOnce) {
  int failures = 0;
  FTable->SetOnFilterRecord([&](platform::TDataSet* dataSet, bool& accept) {
    const std::string name = dataSet->FieldByName("NOME")->AsString();
    if (name == "Beta" || name == "Gamma") {
      ++failures;
      throw std::runtime_error("filtro rotto");
    }
    accept = true;
  });
  // Both failing records are rejected while the filter is built; the move to the first record
  // that follows reports the first failure once.
  EXPECT_THROW(FTable->SetFiltered(true), std::runtime_error);
  EXPECT_EQ(failures, 2);
  EXPECT_TRUE(FTable->Filtered());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alfa", "Delta", "Epsilon"}));
  EXPECT_EQ(FTable->RecordCount(), 3);

  // With the application's handler installed, it shows each failure and nothing is raised.
  std::vector<std::string> shown;
  const platform::TShowExceptionHook previous = platform::SetShowExceptionHook(
      [&](const std::exception& error) { shown.push_back(error.what()); });
  FTable->SetFiltered(false);
  EXPECT_NO_THROW(FTable->SetFiltered(true));
  platform::SetShowExceptionHook(previous);
  EXPECT_EQ(shown, (std::vector<std::string>{"filtro rotto", "filtro rotto"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alfa", "Delta", "Epsilon"}));
}

TEST_F(FilterTest, TheFilterTextFiltersThroughTheCursor) {
  FTable->SetFilter("NOME = 'Alfa' OR NOME = 'Delta'");
  EXPECT_EQ(Names().size(), 5u);  // not filtered yet
  FTable->SetFiltered(true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alfa", "Delta"}));
  EXPECT_EQ(FTable->RecordCount(), 2);
  FTable->SetFilter("NOME > 'D'");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Gamma", "Delta", "Epsilon"}));
  // A text that does not parse leaves the filter as it was.
  EXPECT_THROW(FTable->SetFilter("NOME >"), std::exception);
  EXPECT_EQ(FTable->Filter(), "NOME > 'D'");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Gamma", "Delta", "Epsilon"}));
  FTable->SetFilter("NOME = 'alfa'");
  EXPECT_TRUE(Names().empty());
  FTable->SetFilterOptions(platform::foCaseInsensitive);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alfa"}));
  // The text and the event together: the event is asked only about the records the text passes.
  FTable->SetFilter("NOME <> 'Beta'");
  std::vector<std::string> asked;
  FTable->SetOnFilterRecord([&](platform::TDataSet* dataSet, bool& accept) {
    asked.push_back(dataSet->FieldByName("NOME")->AsString());
    accept = asked.back().find('l') != std::string::npos;
  });
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "Gamma"), 1);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "Beta"), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alfa", "Delta", "Epsilon"}));
  EXPECT_EQ(FTable->RecordCount(), 3);
  FTable->SetOnFilterRecord({});
  FTable->SetFilter("NOME = 'Ga*'");  // a trailing star matches a prefix
  EXPECT_EQ(Names(), (std::vector<std::string>{"Gamma"}));

  // An unfiltered dataset's finds honour the text.
  FTable->SetFiltered(false);
  EXPECT_EQ(Names().size(), 5u);
  EXPECT_TRUE(FTable->FindFirst());
  EXPECT_EQ(FTable->FieldByName("NOME")->AsString(), "Gamma");
  EXPECT_FALSE(FTable->FindNext());
  EXPECT_EQ(Names().size(), 5u);

  // Set before opening, the filter applies at open.
  FTable->Close();
  FTable->SetFilter("NOME = 'Beta'");
  FTable->SetFiltered(true);
  FTable->Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Beta"}));
}

}  // namespace
}  // namespace arca
