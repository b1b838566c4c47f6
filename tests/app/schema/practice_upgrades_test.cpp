// Practices of older layouts brought up to date, and the version stamp of a table.
#include "app/schema/practice_upgrades.h"

#include <QFile>

#include "app/schema/practice_schema.h"
#include "app/schema/table_upgrade.h"
#include "app/shared/file_routines.h"
#include "platform/data/field.h"
#include "tests/app/schema/archive_fixture.h"

namespace tessaro {
namespace {

class PracticeUpgradesTest : public ArchiveTest {
 protected:
  PracticeUpgradesTest() { Session.SetSessionName("Session_Aggiornamenti"); }

  // An older BANCHEDATI: the fields up to ANALISIRISCHI and the extra ones given, two rows.
  void RegistroVecchio(const std::vector<std::string>& extraFlags) {
    auto table = Table(Folder, "BANCHEDATI");
    table->FieldDefs().Add("PADRE", platform::ftInteger);
    table->FieldDefs().Add("ORDINE", platform::ftInteger);
    table->FieldDefs().Add("IDUNICO", platform::ftAutoInc);
    table->FieldDefs().Add("DESCRIZIONE", platform::ftString, 120);
    table->FieldDefs().Add("FINALITA", platform::ftMemo);
    table->FieldDefs().Add("ANALISIRISCHI", platform::ftBoolean);
    for (const std::string& flag : extraFlags) table->FieldDefs().Add(flag, platform::ftBoolean);
    table->IndexDefs().Add("", "PADRE;ORDINE;IDUNICO", platform::ixPrimary | platform::ixUnique);
    table->CreateTable();
    table->Open();
    for (const char* name : {"Gestione del personale", "Clienti"}) {
      table->Append();
      table->FieldByName("PADRE")->SetAsInteger(0);
      table->FieldByName("ORDINE")->SetAsInteger(table->RecordCount() + 1);
      table->FieldByName("DESCRIZIONE")->SetAsString(name);
      table->FieldByName("FINALITA")->SetAsString(std::string("Finalità di ") + name);
      table->Post();
    }
  }

  std::vector<std::string> Fields() {
    auto table = Table(Folder, "BANCHEDATI");
    table->Open();
    std::vector<std::string> names;
    for (const platform::TField* field : table->Fields()) names.push_back(field->FieldName());
    return names;
  }

  const std::string Folder = Path("pratica");
  arca::TArcaSession Session{nullptr};
};

TEST_F(PracticeUpgradesTest, APracticeOfThisVersionPassesUnchanged) {
  CreaDatabasePratica(Folder);
  const std::vector<std::string> before = Fields();
  AggiornaPratica(Folder, Session);
  AggiornaPratica(Folder, Session);
  std::vector<std::string> expected = before;
  expected.push_back("DATACREAZIONE");
  expected.push_back("DATALASTUPDATE");
  EXPECT_EQ(Fields(), expected);  // only the dates of the register, once
  auto table = Table(Folder, "BANCHEDATI");
  EXPECT_EQ(table->UserMajorVersion(), 1);
  EXPECT_EQ(table->UserMinorVersion(), 0);
}

TEST_F(PracticeUpgradesTest, AnOlderRegisterGetsItsPrintingFlagsSetAndItsDates) {
  RegistroVecchio({});
  AggiornaPratica(Folder, Session);
  EXPECT_EQ(Fields(),
            (std::vector<std::string>{"PADRE", "ORDINE", "IDUNICO", "DESCRIZIONE", "FINALITA",
                                      "ANALISIRISCHI", "STAMPAANALISI", "STAMPAMISURE",
                                      "STAMPAINCARICATI", "DATACREAZIONE", "DATALASTUPDATE"}));
  auto table = Table(Folder, "BANCHEDATI");
  table->Open();
  ASSERT_EQ(table->RecordCount(), 2);
  for (table->First(); !table->Eof(); table->Next()) {
    for (const char* flag : {"STAMPAANALISI", "STAMPAMISURE", "STAMPAINCARICATI"})
      EXPECT_TRUE(table->FieldByName(flag)->AsBoolean()) << flag;
    EXPECT_TRUE(table->FieldByName("DATACREAZIONE")->IsNull());
    EXPECT_EQ(table->FieldByName("FINALITA")->AsString(),
              "Finalità di " + table->FieldByName("DESCRIZIONE")->AsString());
  }
  EXPECT_EQ(table->FieldByName("IDUNICO")->AsInteger(), 2);
  // No backups are left.
  std::vector<std::string> backups;
  CercaFile(Folder, "*.?bk", backups, false);
  EXPECT_TRUE(backups.empty());
  // MULTIPLI created with the layout of SOGGETTI.
  auto multipli = Table(Folder, "MULTIPLI");
  ASSERT_TRUE(multipli->Exists());
  multipli->Open();
  EXPECT_EQ(multipli->FieldCount(), 19);
}

TEST_F(PracticeUpgradesTest, ARegisterWithStampaAnalisiButNoStampaMisureKeepsItsFlags) {
  RegistroVecchio({"STAMPAANALISI"});
  AggiornaStampeRegistro(Folder, Session);
  auto table = Table(Folder, "BANCHEDATI");
  table->Open();
  EXPECT_EQ(table->FindField("STAMPAMISURE"), nullptr);
  EXPECT_TRUE(table->FieldByName("STAMPAANALISI")->IsNull());
}

TEST_F(PracticeUpgradesTest, AggiungiCampiAddsOnlyWhatIsMissingAndReportsFailures) {
  RegistroVecchio({});
  // An unknown type takes the previous one; a field the table has stays as it is.
  EXPECT_EQ(
      AggiungiCampi(Folder, "BANCHEDATI", {"NOTE", "DESCRIZIONE", "CODICE"},
                    {"ftMemo", "ftInteger", "tipo sconosciuto"}, {"0", "10", "0"}, true, &Session),
      "");
  auto table = Table(Folder, "BANCHEDATI");
  table->Open();
  EXPECT_EQ(table->FieldByName("NOTE")->DataType(), platform::ftMemo);
  EXPECT_EQ(table->FieldByName("DESCRIZIONE")->DataType(), platform::ftString);
  EXPECT_EQ(table->FieldByName("CODICE")->DataType(), platform::ftMemo);
  table->Close();
  std::vector<std::string> backups;
  CercaFile(Folder, "BANCHEDATI.dbk", backups, false);
  EXPECT_EQ(backups.size(), 1u);  // kept on request
  // A text field without a size is refused: the message comes back, the table is unchanged.
  EXPECT_NE(AggiungiCampi(Folder, "BANCHEDATI", {"CITTA"}, {"ftString"}, {"0"}, false, &Session),
            "");
  table->Open();
  EXPECT_EQ(table->FindField("CITTA"), nullptr);
}

TEST_F(PracticeUpgradesTest, RistrutturaTabellaStampsTheVersionAndLeavesNoBackups) {
  CreaDatabasePratica(Folder);
  auto table = Table(Folder, "SOFTWARE");
  RistrutturaTabella(*table, 2, 1);
  EXPECT_EQ(table->UserMajorVersion(), 2);
  EXPECT_EQ(table->UserMinorVersion(), 1);
  RistrutturaTabella(*table, -1, 2);
  EXPECT_EQ(table->UserMajorVersion(), 2);
  EXPECT_EQ(table->UserMinorVersion(), 2);
  RistrutturaTabella(*table, 3, -1);
  EXPECT_EQ(table->UserMajorVersion(), 3);
  EXPECT_EQ(table->UserMinorVersion(), 2);
  std::vector<std::string> backups;
  CercaFile(Folder, "SOFTWARE.?bk", backups, false);
  EXPECT_TRUE(backups.empty());
  table->Open();
  EXPECT_EQ(table->RecordCount(), 3);
}

}  // namespace
}  // namespace tessaro
