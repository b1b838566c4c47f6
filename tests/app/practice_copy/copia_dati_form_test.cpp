// Copying subjects and processing activities from another practice: new keys, the risk and
// access-rights links, the subjects' course and activity rows, names already present left alone.
#include "app/practice_copy/copia_dati_form.h"

#include "app/schema/practice_schema.h"
#include "platform/data/field.h"
#include "tests/app/schema/archive_fixture.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

// Copies data between two practices on disk through the copy form and checks what arrives in the
// open one. The constructor builds both folders and fills them so that one subject exists on both
// sides under a differently cased name. Copia ticks the boxes and calls Importa directly, without
// showing the form, and Dialogs records the closing message. The practice's tables must be closed
// before ArchiveTest's destructor shuts the engine down, which the derived destructor ensures
// because it runs first.
class CopiaDatiTest : public ArchiveTest {
 protected:
  // "Rossi Mario" and "ROSSI MARIO" differ in case and town, so a test can see both that the names
  // match and whose data survives. The two risks have parents 2 and 1 to show which category is
  // linked. The source folder is created here because the base class makes just "pratica".
  CopiaDatiTest() {
    QDir().mkpath(QString::fromStdString(Sorgente));
    CreaDatabasePratica(Folder);
    CreaDatabasePratica(Sorgente);
    Pratica.ApriTutto(Folder);
    Riga(*Pratica.ArcaTableSOGGETTI, {{"RAGIONESOCIALE", "Rossi Mario"}, {"COMUNE", "Roma"}});
    Riga(*Pratica.ArcaTableRISCHI, {{"PADRE", "2"}, {"TITOLO", "Furto di credenziali"}});
    Riga(*Pratica.ArcaTableRISCHI, {{"PADRE", "1"}, {"TITOLO", "Incendio"}});
    auto soggetti = Table(Sorgente, "SOGGETTI");
    soggetti->Open();
    Riga(*soggetti, {{"RAGIONESOCIALE", "ROSSI MARIO"}, {"COMUNE", "Napoli"}});
    Riga(*soggetti, {{"RAGIONESOCIALE", "Verdi Anna"}, {"COMUNE", "Pisa"}});
    Riga(*soggetti, {{"RAGIONESOCIALE", "Bianchi Luca"}});
    auto banchedati = Table(Sorgente, "BANCHEDATI");
    banchedati->Open();
    Riga(*banchedati, {{"DESCRIZIONE", "Gestione clienti"}, {"FINALITA", "Fatturazione"}});
  }
  ~CopiaDatiTest() override { Pratica.ChiudiTutto(); }

  // Values are passed as text whatever the field type, so the "2" for PADRE is converted by the
  // field.
  static void Riga(arca::TArcaTable& table,
                   const std::vector<std::pair<std::string, std::string>>& values) {
    table.Append();
    for (const auto& [name, value] : values) table.FieldByName(name)->SetAsString(value);
    table.Post();
  }

  // Also leaves the cursor on the row it finds, and callers rely on that to read further fields.
  // The empty option set asks for an exact match.
  std::string Id(arca::TArcaTable& table, const std::string& field, const std::string& value) {
    EXPECT_TRUE(table.Locate(field, platform::TVariant(value), {})) << value;
    return table.FieldByName("IDUNICO")->AsString();
  }

  // Expects an accepted form, so it suits successful copies; the failure test builds its own form.
  void Copia(bool soggetti, bool banchedati) {
    TCopiaDatiForm form(Pratica, Sorgente);
    form.cxCheckBoxSOGGETTI->setChecked(soggetti);
    form.cxCheckBoxBANCHEDATI->setChecked(banchedati);
    form.Importa();
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }

  const std::string Folder = Path("pratica");
  const std::string Sorgente = Path("sorgente");
  TTabellePratica Pratica{"PraticaForm1"};
  platform::TDialogsRecorder Dialogs;
};

TEST_F(CopiaDatiTest, SubjectsAndActivitiesComeWithNewKeysAndTheirLinks) {
  Copia(true, true);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Operazione terminata.");
  arca::TArcaTable& soggetti = *Pratica.ArcaTableSOGGETTI;
  EXPECT_EQ(Column(soggetti, "RAGIONESOCIALE"),
            (std::vector<std::string>{"Bianchi Luca", "Rossi Mario", "Verdi Anna"}));
  // Called for its cursor move alone; the key it returns is not needed.
  Id(soggetti, "RAGIONESOCIALE", "Rossi Mario");
  EXPECT_EQ(soggetti.FieldByName("COMUNE")->AsString(), "Roma");  // left as it was
  const std::string verdi = Id(soggetti, "RAGIONESOCIALE", "Verdi Anna");
  const std::string bianchi = Id(soggetti, "RAGIONESOCIALE", "Bianchi Luca");
  // Verdi was entered before Bianchi, but the source is read in name order: Bianchi takes 2, ROSSI
  // MARIO is skipped without using up a number, and Verdi takes 3.
  EXPECT_EQ(bianchi, "2");  // copied in the source's order, numbered after the practice's own
  EXPECT_EQ(verdi, "3");

  // Each new subject is linked to the risks of category 2 only.
  auto idsoggetti = Table(Folder, "IDSOGGETTI");
  // Reads through the session that holds the practice's open tables instead of the default one.
  idsoggetti->SetSessionName(Pratica.ArcaSessionPRATICA->SessionName());
  idsoggetti->Open();
  const std::string furto = Id(*Pratica.ArcaTableRISCHI, "TITOLO", "Furto di credenziali");
  // Two new subjects times one risk of category 2 make two rows; "Incendio", under parent 1, adds
  // none.
  EXPECT_EQ(Column(*idsoggetti, "ID"), (std::vector<std::string>{bianchi, verdi}));
  EXPECT_EQ(Column(*idsoggetti, "IDRISCHIO"), (std::vector<std::string>{furto, furto}));

  // The copied activity has a new key and an access-rights row for every subject.
  arca::TArcaTable& banchedati = *Pratica.ArcaTableBANCHEDATI;
  ASSERT_EQ(banchedati.RecordCount(), 1);
  banchedati.First();
  EXPECT_EQ(banchedati.FieldByName("FINALITA")->AsString(), "Fatturazione");
  auto idbanchedati = Table(Folder, "IDBANCHEDATI");
  idbanchedati->SetSessionName(Pratica.ArcaSessionPRATICA->SessionName());
  idbanchedati->Open();
  // One activity times three subjects: Rossi, who was there before the copy, gets a row too.
  // Access starts out unselected.
  EXPECT_EQ(idbanchedati->RecordCount(), 3);
  for (idbanchedati->First(); !idbanchedati->Eof(); idbanchedati->Next()) {
    EXPECT_EQ(idbanchedati->FieldByName("ID")->AsString(),
              banchedati.FieldByName("IDUNICO")->AsString());
    EXPECT_FALSE(idbanchedati->FieldByName("SELEZIONATOL")->AsBoolean());
  }
}

// The first copy brings the count from one to three. In the second run the names are all present,
// so it stays there, and the unticked activities are not copied in either run.
TEST_F(CopiaDatiTest, CopyingSubjectsTwiceAddsNothingTheSecondTime) {
  Copia(true, false);
  Copia(true, false);
  EXPECT_EQ(Pratica.ArcaTableSOGGETTI->RecordCount(), 3);
  EXPECT_EQ(Pratica.ArcaTableBANCHEDATI->RecordCount(), 0);
}

// The source folder does not exist. One error message replaces the closing one, and the practice
// keeps its single subject.
TEST_F(CopiaDatiTest, AFailingCopyIsReportedAndNotCalledFinished) {
  TCopiaDatiForm form(Pratica, Path("manca"));
  form.cxCheckBoxSOGGETTI->setChecked(true);
  form.Importa();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
  EXPECT_EQ(Pratica.ArcaTableSOGGETTI->RecordCount(), 1);
}

}  // namespace
}  // namespace tessaro
