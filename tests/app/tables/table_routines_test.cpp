#include "app/tables/table_routines.h"

#include "app/schema/practice_schema.h"
#include "platform/data/field.h"
#include "tests/app/schema/archive_fixture.h"

namespace tessaro {
namespace {

class TableRoutinesTest : public ArchiveTest {
 protected:
  TableRoutinesTest() {
    CreaDatabasePratica(Folder);
    auto soggetti = Table(Folder, "SOGGETTI");
    soggetti->Open();
    for (const char* name : {"Verdi", "Bianchi", "Rossi"}) {
      soggetti->Append();
      soggetti->FieldByName("RAGIONESOCIALE")->SetAsString(name);
      soggetti->Post();
    }
  }
  const std::string Folder = Path("pratica");
};

TEST_F(TableRoutinesTest, OpensAClosedComponentInTheGivenSessionOnTheIndex) {
  arca::TArcaSession session(nullptr);
  session.SetSessionName("Session_Prova");
  arca::TArcaTable table;
  ApriTabellaDB(table, &session, Folder, "SOGGETTI", "CODINDEX", false, false);
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.SessionName(), "Session_Prova");
  EXPECT_EQ(table.IndexName(), "CODINDEX");
  EXPECT_EQ(Column(table, "RAGIONESOCIALE"),
            (std::vector<std::string>{"Verdi", "Bianchi", "Rossi"}));
  // Without a session the component keeps the one it has.
  table.Close();
  ApriTabellaDB(table, nullptr, Folder, "SOGGETTI", "", false, false);
  EXPECT_EQ(table.SessionName(), "Session_Prova");
  EXPECT_EQ(Column(table, "RAGIONESOCIALE"),
            (std::vector<std::string>{"Bianchi", "Rossi", "Verdi"}));
}

TEST_F(TableRoutinesTest, AComponentOpenOnTheTableOnlyChangesItsIndexAndDropsItsFilter) {
  arca::TArcaTable table;
  ApriTabellaDB(table, nullptr, Folder, "SOGGETTI", "", false, false);
  table.Last();
  table.SetFilter("RAGIONESOCIALE = 'Rossi'");
  ApriTabellaDB(table, nullptr, Path("altrove"), "SOGGETTI", "", false, false);
  EXPECT_TRUE(table.Active());
  EXPECT_FALSE(table.Filtered());
  EXPECT_EQ(table.Filter(), "");
  EXPECT_EQ(table.DatabaseName(), Folder);  // the folder is not compared
  EXPECT_EQ(table.FieldByName("RAGIONESOCIALE")->AsString(), "Verdi");  // still positioned
  ApriTabellaDB(table, nullptr, Folder, "SOGGETTI", "CODINDEX", false, false);
  EXPECT_EQ(table.IndexName(), "CODINDEX");
  EXPECT_EQ(Column(table, "RAGIONESOCIALE"),
            (std::vector<std::string>{"Verdi", "Bianchi", "Rossi"}));
  // Another table: closed and reopened there.
  ApriTabellaDB(table, nullptr, Folder, "SOFTWARE", "", false, false);
  EXPECT_EQ(table.TableName(), "SOFTWARE");
  EXPECT_EQ(table.RecordCount(), 3);
}

}  // namespace
}  // namespace tessaro
