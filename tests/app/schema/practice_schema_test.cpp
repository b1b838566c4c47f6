/*
 * Creates practice databases in a temporary folder and checks the tables through separate
 * components: their settings and starting rows, the sort order of subjects, and the two layouts
 * that follow another table. RISCHI is built from the archive's table of that name, so the archive
 * must be in place before a practice is created. Tables are made one after another, and a failure
 * partway leaves the earlier ones on disk.
 */
#include "app/schema/practice_schema.h"

#include <QFile>
#include <map>

#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "tests/app/schema/archive_fixture.h"

namespace tessaro {
namespace {

class PracticeSchemaTest : public ArchiveTest {
 protected:
  // The base fixture has already made this folder, so CreaDatabasePratica finds it in place.
  const std::string Folder = Path("pratica");
};

TEST_F(PracticeSchemaTest, ANewPracticeHasEveryTableAndExactlyTheSevenStartingRows) {
  CreaDatabasePratica(Folder);
  // Tables with starting rows, listed by description in index order: 3 + 2 + 2 make the seven. A
  // table missing from this map must be empty.
  const std::map<std::string, std::vector<std::string>> seeded = {
      {"SOFTWARE", {"SISTEMI OPERATIVI", "APPLICAZIONI", "ANTIVIRUS"}},
      {"HARDWARE", {"ELABORATORI", "ALTRO"}},
      {"SCADENZARIO", {"REGISTRO BACKUP DEI DATI", "REGISTRO AGGIORNAMENTI PASSWORD"}}};
  for (const char* name : kTabellePratica) {
    // Adds the table's name to a failure message, since the same checks run for the whole list.
    SCOPED_TRACE(name);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Folder + "/" + name + ".dat")));
    auto table = Table(Folder, name);
    table->Open();
    EXPECT_EQ(table->UserMajorVersion(), 1);
    EXPECT_EQ(table->UserMinorVersion(), 0);
    EXPECT_EQ(table->IndexPageSize(), 4096);
    EXPECT_EQ(table->BlobBlockSize(), 512);
    EXPECT_FALSE(table->Encrypted());
    const auto rows = seeded.find(name);
    if (rows == seeded.end()) {
      EXPECT_EQ(table->RecordCount(), 0);
      continue;
    }
    EXPECT_EQ(Column(*table, "DESCRIZIONE"), rows->second);
    for (table->First(); !table->Eof(); table->Next())
      EXPECT_EQ(table->FieldByName("PADRE")->AsInteger(), 0);
  }
  auto software = Table(Folder, "SOFTWARE");
  software->Open();
  // Order and key both count from 1, so the starting rows appear in the order they were written.
  EXPECT_EQ(Column(*software, "ORDINE"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column(*software, "IDUNICO"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column(*software, "TIPO"), (std::vector<std::string>{"0", "0", "0"}));
  auto hardware = Table(Folder, "HARDWARE");
  hardware->Open();
  // TIPO tells the starting rows of HARDWARE and SCADENZARIO apart, while those of SOFTWARE all
  // have 0.
  EXPECT_EQ(Column(*hardware, "TIPO"), (std::vector<std::string>{"0", "1"}));
  auto scadenzario = Table(Folder, "SCADENZARIO");
  scadenzario->Open();
  EXPECT_EQ(Column(*scadenzario, "TIPO"), (std::vector<std::string>{"1", "2"}));
  // The two registers are headings for deadlines and have no date of their own.
  EXPECT_EQ(Column(*scadenzario, "DATASCADENZA"), (std::vector<std::string>{"", ""}));
}

// Names equal but for case compare as the same, and the key then settles the order. The rows get
// keys 1 to 4 as entered, so both Bianchi come first as 2 and 4, then both Rossi as 1 and 3.
TEST_F(PracticeSchemaTest, SubjectsSortWithoutRegardToCaseAndSameNamesStayApart) {
  CreaDatabasePratica(Folder);
  auto soggetti = Table(Folder, "SOGGETTI");
  soggetti->Open();
  for (const char* name : {"rossi", "Bianchi", "ROSSI", "bianchi"}) {
    soggetti->Append();
    soggetti->FieldByName("RAGIONESOCIALE")->SetAsString(name);
    soggetti->Post();
  }
  EXPECT_EQ(Column(*soggetti, "RAGIONESOCIALE"),
            (std::vector<std::string>{"Bianchi", "bianchi", "rossi", "ROSSI"}));
  EXPECT_EQ(Column(*soggetti, "IDUNICO"), (std::vector<std::string>{"2", "4", "1", "3"}));
  // Switches to the index by key, which gives back the order of entry.
  soggetti->SetIndexName("CODINDEX");
  EXPECT_EQ(Column(*soggetti, "IDUNICO"), (std::vector<std::string>{"1", "2", "3", "4"}));
}

// Equal names, types and sizes at each position allow a subject to be copied field by field. A
// field added to one table has to be added to the other, and the count of 19 changed as well.
TEST_F(PracticeSchemaTest, MultipliHasTheLayoutOfSoggetti) {
  CreaDatabasePratica(Folder);
  auto soggetti = Table(Folder, "SOGGETTI");
  auto multipli = Table(Folder, "MULTIPLI");
  soggetti->Open();
  multipli->Open();
  ASSERT_EQ(multipli->FieldCount(), 19);
  ASSERT_EQ(multipli->FieldCount(), soggetti->FieldCount());
  for (int32_t i = 0; i < soggetti->FieldCount(); ++i) {
    const platform::TField* a = soggetti->Fields()[i];
    const platform::TField* b = multipli->Fields()[i];
    EXPECT_EQ(a->FieldName(), b->FieldName());
    EXPECT_EQ(a->DataType(), b->DataType());
    EXPECT_EQ(a->Size(), b->Size());
  }
  soggetti->Append();
  soggetti->FieldByName("RAGIONESOCIALE")->SetAsString("Rossi Mario");
  soggetti->FieldByName("TIPO")->SetAsInteger(2);
  soggetti->FieldByName("ESTERNO")->SetAsBoolean(true);
  soggetti->FieldByName("INCARICHI")->SetAsInteger(5);
  soggetti->Post();
  multipli->Append();
  // Fields are paired by name. IDUNICO is left out so that the copy does not take over the
  // subject's key.
  for (platform::TField* field : soggetti->Fields())
    if (field->FieldName() != "IDUNICO")
      multipli->FieldByName(field->FieldName())->AssignField(*field);
  multipli->Post();
  EXPECT_EQ(multipli->FieldByName("RAGIONESOCIALE")->AsString(), "Rossi Mario");
  EXPECT_EQ(multipli->FieldByName("INCARICHI")->AsInteger(), 5);
}

TEST_F(PracticeSchemaTest, RischiTakesTheArchiveLayoutWithIdAsItsFifthField) {
  CreaDatabasePratica(Folder);
  auto archivio = Table(cSystemPath, "RISCHI");
  auto rischi = Table(Folder, "RISCHI");
  archivio->Open();
  rischi->Open();
  ASSERT_EQ(rischi->FieldCount(), archivio->FieldCount() + 1);
  EXPECT_EQ(rischi->Fields()[4]->FieldName(), "ID");
  EXPECT_EQ(rischi->Fields()[4]->DataType(), platform::ftInteger);
  // Walks both layouts together and steps over the extra ID at position 4: archive field 3 meets
  // field 3, archive field 4 meets field 5, and the gap of one lasts to the end.
  for (int32_t i = 0, j = 0; i < archivio->FieldCount(); ++i, ++j) {
    if (j == 4) ++j;
    EXPECT_EQ(archivio->Fields()[i]->FieldName(), rischi->Fields()[j]->FieldName());
    EXPECT_EQ(archivio->Fields()[i]->DataType(), rischi->Fields()[j]->DataType());
  }
  const auto indexes = [](arca::TArcaTable& table) {
    platform::TStringList list;
    table.GetIndexNames(list);
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
    return names;
  };
  // The indexes come across along with the fields, but the archive's rows do not, so the new table
  // starts empty.
  EXPECT_EQ(indexes(*rischi), indexes(*archivio));
  EXPECT_EQ(rischi->IndexDefs().Count(), 2);
  EXPECT_EQ(rischi->RecordCount(), 0);
}

TEST_F(PracticeSchemaTest, AFailedCreationRaisesAndKeepsTheTablesBeforeIt) {
  // No archive RISCHI: DATI to BANCHEDATI stand, RISCHI and the rest do not.
  QFile::remove(QString::fromStdString(cSystemPath + "/rischi.dat"));
  // Covers the upper-case file name where case matters; removing a file that is not there just
  // returns false.
  QFile::remove(QString::fromStdString(cSystemPath + "/RISCHI.dat"));
  EXPECT_ANY_THROW(CreaDatabasePratica(Folder));
  // Nothing is rolled back: BANCHEDATI comes before RISCHI in the order of creation and stays,
  // while MULTIPLI comes after it and is not reached.
  EXPECT_TRUE(Table(Folder, "BANCHEDATI")->Exists());
  EXPECT_FALSE(Table(Folder, "RISCHI")->Exists());
  EXPECT_FALSE(Table(Folder, "MULTIPLI")->Exists());
  // A table that exists already.
  const std::string other = Path("altra");
  QDir().mkpath(QString::fromStdString(other));
  arca::TArcaSession session(nullptr);
  session.SetSessionName("Prova");
  // The first call must succeed for the second to prove anything: it is the existing DATI that
  // makes the repeat raise, so a table already there is not overwritten.
  CreaTabellaPratica(other, session, "DATI");
  EXPECT_ANY_THROW(CreaTabellaPratica(other, session, "DATI"));
}

}  // namespace
}  // namespace tessaro
