/*
 * Checks the routines that open tables, copy rows between them, point queries at a folder and drop
 * memory tables, using a practice database created for each test. ApriTabellaDB behaves in three
 * ways that the tests keep apart: it opens a closed component, only changes index and filter on
 * one already open on the named table, and closes and reopens one that is open on another table.
 */
#include "app/tables/table_routines.h"

#include "app/schema/practice_schema.h"
#include "platform/data/field.h"
#include "platform/rtl/format_settings.h"
#include "tests/app/schema/archive_fixture.h"

namespace tessaro {
namespace {

class TableRoutinesTest : public ArchiveTest {
 protected:
  TableRoutinesTest() {
    CreaDatabasePratica(Folder);
    auto soggetti = Table(Folder, "SOGGETTI");
    soggetti->Open();
    // The names go in out of alphabetical order, so the row order shows which index is in use:
    // CODINDEX gives Verdi, Bianchi, Rossi, and an empty index name gives Bianchi, Rossi, Verdi.
    for (const char* name : {"Verdi", "Bianchi", "Rossi"}) {
      soggetti->Append();
      soggetti->FieldByName("RAGIONESOCIALE")->SetAsString(name);
      soggetti->Post();
    }
  }
  // Set before the constructor body runs, which creates the database in it.
  const std::string Folder = Path("pratica");
};

TEST_F(TableRoutinesTest, OpensAClosedComponentInTheGivenSessionOnTheIndex) {
  // Declared before the table, so that it is destroyed after the table that works in it.
  arca::TArcaSession session(nullptr);
  session.SetSessionName("Session_Prova");
  arca::TArcaTable table;
  ApriTabellaDB(table, &session, Folder, "SOGGETTI", "CODINDEX", false, false);
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.SessionName(), "Session_Prova");
  EXPECT_EQ(table.IndexName(), "CODINDEX");
  EXPECT_EQ(Column(table, "RAGIONESOCIALE"),
            (std::vector<std::string>{"Verdi", "Bianchi", "Rossi"}));
  // Without a session the component keeps the one it has; a table of this version passes the
  // upgrade unchanged.
  table.Close();
  // The empty index name also replaces CODINDEX from the first opening, so the rows now come by
  // name.
  ApriTabellaDB(table, nullptr, Folder, "SOGGETTI", "", false, true);
  EXPECT_EQ(table.SessionName(), "Session_Prova");
  EXPECT_EQ(Column(table, "RAGIONESOCIALE"),
            (std::vector<std::string>{"Bianchi", "Rossi", "Verdi"}));
}

TEST_F(TableRoutinesTest, AComponentOpenOnTheTableOnlyChangesItsIndexAndDropsItsFilter) {
  arca::TArcaTable table;
  ApriTabellaDB(table, nullptr, Folder, "SOGGETTI", "", false, false);
  // In name order the last row is Verdi. A component that had been closed and reopened would stand
  // on Bianchi, so the check below can tell the two apart.
  table.Last();
  table.SetFilter("RAGIONESOCIALE = 'Rossi'");
  // The table name is the same, so the component stays open where it is and the other folder goes
  // unused.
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
  // The fixture adds rows to SOGGETTI alone, so these three come with the new database.
  EXPECT_EQ(table.RecordCount(), 3);
}

TEST_F(TableRoutinesTest, DecimalFieldsShowFormattedNumbers) {
  // A reference to the shared settings: changes through it reach the formatting code, and the
  // saved copy is put back at the end.
  platform::TFormatSettings& format = platform::FormatSettings();
  const platform::TFormatSettings saved = format;
  format.DecimalSeparator = ',';
  format.ThousandSeparator = '.';
  auto importi = Table(Folder, "IMPORTI");
  importi->FieldDefs().Add("VALORE", platform::ftBCD, 2);
  importi->CreateTable();
  arca::TArcaTable table;
  // The formatting comes from opening through ApriTabellaDB; the test sets no display hook on the
  // component itself.
  ApriTabellaDB(table, nullptr, Folder, "IMPORTI", "", false, false);
  for (const double value : {1234.5, 0.0}) {
    table.Append();
    table.FieldByName("VALORE")->SetAsFloat(value);
    table.Post();
  }
  table.First();
  EXPECT_EQ(table.FieldByName("VALORE")->DisplayText(), "1.234,50");
  table.Next();
  // Zero shows as an empty text, not as 0,00.
  EXPECT_EQ(table.FieldByName("VALORE")->DisplayText(), "");
  format = saved;
}

TEST_F(TableRoutinesTest, CopiaCampiCopiesSameNamedFieldsAndLeavesTheCounterToTheEngine) {
  arca::TArcaTable soggetti;
  ApriTabellaDB(soggetti, nullptr, Folder, "SOGGETTI", "CODINDEX", false, false);
  soggetti.Last();  // Rossi, IDUNICO 3
  soggetti.Edit();
  soggetti.FieldByName("EMAIL")->SetAsString("rossi@example.it");
  // Posts the pending edit, so the copy below starts from a stored row.
  SalvaTabella(soggetti);
  EXPECT_EQ(soggetti.State(), platform::dsBrowse);
  arca::TArcaTable multipli;
  ApriTabellaDB(multipli, nullptr, Folder, "MULTIPLI", "", false, false);
  // With both flags true the values go into a new row, which is also posted.
  CopiaCampi(soggetti, multipli, true, true);
  // The row gets the first number of MULTIPLI's own counter, not the 3 that Rossi has in SOGGETTI.
  EXPECT_EQ(multipli.FieldByName("IDUNICO")->AsInteger(), 1);
  EXPECT_EQ(multipli.FieldByName("RAGIONESOCIALE")->AsString(), "Rossi");
  EXPECT_EQ(multipli.FieldByName("EMAIL")->AsString(), "rossi@example.it");
  EXPECT_TRUE(multipli.FieldByName("TELEFONO")->IsNull());
  // Into the current row, without posting: a null overwrites.
  soggetti.First();
  // The source row is now Verdi, who has no EMAIL, so the address copied from Rossi must
  // disappear.
  CopiaCampi(soggetti, multipli, false, false);
  EXPECT_EQ(multipli.State(), platform::dsEdit);
  EXPECT_TRUE(multipli.FieldByName("EMAIL")->IsNull());
  // Drops the edit that CopiaCampi left open.
  multipli.Cancel();
}

TEST_F(TableRoutinesTest, ImpostaQueryDBPointsAQueryAtTheFolder) {
  arca::TArcaSession session(nullptr);
  session.SetSessionName("Session_Query");
  arca::TArcaQuery query;
  // No session of this name is created here; the query is not opened until it has been given a
  // real one.
  query.SetSessionName("Altra");
  ImpostaQueryDB(query, nullptr, Folder, true);
  EXPECT_EQ(query.SessionName(), "Altra");  // kept without a session
  ImpostaQueryDB(query, &session, Folder, true);
  EXPECT_EQ(query.SessionName(), "Session_Query");
  EXPECT_EQ(query.DatabaseName(), Folder);
  EXPECT_TRUE(query.ReadOnly());
  query.SetSQL("SELECT RAGIONESOCIALE FROM SOGGETTI WHERE IDUNICO = 3");
  query.Open();
  EXPECT_EQ(query.FieldByName("RAGIONESOCIALE")->AsString(), "Rossi");
}

TEST_F(TableRoutinesTest, EliminaTabellaMemoriaDeletesOnlyWhatExists) {
  arca::TArcaTable memoria;
  // EliminaTabellaMemoria takes only a table name, so the table must be in the MEMORY database to
  // be found.
  memoria.SetDatabaseName("MEMORY");
  memoria.SetTableName("TMPELENCO");
  memoria.FieldDefs().Add("NOME", platform::ftString, 20);
  memoria.CreateTable();
  ASSERT_TRUE(memoria.Exists());
  EliminaTabellaMemoria("TMPELENCO");
  EXPECT_FALSE(memoria.Exists());
  // The table is already gone, and the second call must return without an error.
  EliminaTabellaMemoria("TMPELENCO");
}

}  // namespace
}  // namespace tessaro
