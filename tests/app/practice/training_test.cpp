// Training courses with their participants, the deadline registers and the execution of a
// deadline with the next one added.
#include "app/practice/training.h"

#include <algorithm>

#include "app/shared/date_routines.h"
#include "platform/rtl/date_time.h"
#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

// Checks the course and deadline routines by calling them on the window's current row and reading
// the stored tables back. The routines take no record key, so the cursor position decides what is
// duplicated, deleted or carried out, and the tests call Locate before the steps that depend on
// it. Courses bring participant rows along with them, and deadlines hang below a register row
// through PADRE. Carrying out a deadline fills in the current row and, when asked, adds a
// follow-up with a later date.
class TrainingTest : public RegisterTest {};

// Follows participants through append, duplicate, insert and delete. Rows come from both sides: a
// new course takes the subjects present, and a new subject joins the courses present.
TEST_F(TrainingTest, ACourseTakesEverySubjectAsParticipant) {
  TPraticaForm& form = NuovaPraticaReale();
  AppendiCorso(form);  // no subjects: no participants
  EXPECT_TRUE(Righe(form, "IDFORMAZIONE", {"ID"}).empty());
  const int32_t rossi = Soggetto(form, "Rossi Mario");
  const int32_t bianchi = Soggetto(form, "Bianchi Anna");
  AppendiCorso(form);
  arca::TArcaTable& courses = *form.ArcaTableFORMAZIONE;
  courses.Edit();
  courses.FieldByName("DESCRIZIONE")->SetAsString("Privacy di base");
  courses.FieldByName("ORETOTALI")->SetAsInteger(8);
  courses.Post();
  const std::string course = courses.FieldByName("IDUNICO")->AsString();
  // A course appended at the end takes its own key as its order value.
  EXPECT_EQ(courses.FieldByName("ORDINE")->AsString(), course);
  EXPECT_EQ(courses.FieldByName("PADRE")->AsInteger(), 0);
  const auto rows = Righe(form, "IDFORMAZIONE", {"ID", "IDSOGGETTO", "SELEZIONATO"});
  // The first course's rows come from the subjects' own append.
  EXPECT_EQ(
      std::count(rows.begin(), rows.end(),
                 "ID=" + course + " IDSOGGETTO=" + std::to_string(rossi) + " SELEZIONATO=True"),
      1);
  EXPECT_EQ(
      std::count(rows.begin(), rows.end(),
                 "ID=" + course + " IDSOGGETTO=" + std::to_string(bianchi) + " SELEZIONATO=True"),
      1);
  // Two subjects, two rows: the window's table shows the current course's participants, although
  // the first course has rows as well.
  EXPECT_EQ(form.ArcaTableIDFORMAZIONE->RecordCount(), 2);

  DuplicaCorso(form);
  const std::string copy = courses.FieldByName("IDUNICO")->AsString();
  EXPECT_EQ(courses.FieldByName("DESCRIZIONE")->AsString(), "Privacy di base");
  EXPECT_EQ(form.ArcaTableIDFORMAZIONE->RecordCount(), 2);

  // Inserted before the first course: every course moves down.
  courses.First();
  InserisciCorso(form);
  EXPECT_EQ(Colonna(courses, "DESCRIZIONE"),
            (std::vector<std::string>{"", "", "Privacy di base", "Privacy di base"}));

  // InserisciCorso moved the cursor, and EliminaCorso acts on the current course, so the copy has
  // to be found again by its key.
  ASSERT_TRUE(courses.Locate("IDUNICO", platform::TVariant(std::stoi(copy)), 0));
  Dialogs.Answers = {platform::TModalResult::mrYes};
  EliminaCorso(form);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare il record selezionato?");
  for (const std::string& row : Righe(form, "IDFORMAZIONE", {"ID"})) EXPECT_NE(row, "ID=" + copy);
  // Four courses existed, two appended, one duplicated and one inserted, so three remain.
  EXPECT_EQ(Righe(form, "FORMAZIONE", {"IDUNICO"}).size(), 3u);
}

// Covers a deadline from its entry under a register, through its execution, to the follow-up.
TEST_F(TrainingTest, ABackupCarriedOutAddsTheNextDeadline) {
  TPraticaForm& form = NuovaPraticaReale();
  // The value 1 is the appointment bit by which ResponsabileBackup then finds this subject.
  const int32_t rossi = Soggetto(form, "Rossi Mario", false, 1);  // "Backup dei dati"
  EXPECT_EQ(ResponsabileBackup(form), rossi);
  arca::TArcaTable& deadlines = *form.ArcaTableSCADENZARIO;
  // The new deadline takes its parent from the current row, so the cursor must stand on the backup
  // register first.
  ASSERT_TRUE(deadlines.Locate("DESCRIZIONE", platform::TVariant("REGISTRO BACKUP DEI DATI"), 0));
  const int32_t registro = deadlines.FieldByName("IDUNICO")->AsInteger();
  AppendiScadenza(form);
  EXPECT_EQ(deadlines.FieldByName("PADRE")->AsInteger(), registro);
  EXPECT_EQ(deadlines.FieldByName("TIPO")->AsInteger(), 0);
  deadlines.Edit();
  deadlines.FieldByName("DESCRIZIONE")->SetAsString("Backup mensile del server");
  deadlines.FieldByName("DATASCADENZA")->SetAsDateTime(platform::EncodeDate(2025, 1, 31));
  deadlines.Post();
  // The current row is now an entry, not a register. The new deadline becomes its sibling, sharing
  // the PADRE value, so deadlines stay one level below the registers.
  AppendiScadenza(form);  // on an entry: under the entry's register
  EXPECT_EQ(deadlines.FieldByName("PADRE")->AsInteger(), registro);
  Dialogs.Answers = {platform::TModalResult::mrYes};
  EliminaScadenza(form);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare la scadenza selezionata?");
  // The deleted row was the current one. EseguiScadenza carries out whatever row is current, so
  // the cursor goes back to the January entry.
  ASSERT_TRUE(deadlines.Locate("DESCRIZIONE", platform::TVariant("Backup mensile del server"), 0));

  TEsecuzioneScadenza done;
  done.Data = platform::EncodeDate(2025, 1, 31);
  done.Soggetto = rossi;
  done.Successiva = true;
  done.Periodo = 4;  // monthly
  EseguiScadenza(form, done);
  // The executed row keeps its date and gains the execution date and the subject. The follow-up
  // repeats register and description with both of those empty. One month after 31/01/2025 would be
  // 31 February, so the date falls back to the last day, 28/02/2025.
  EXPECT_EQ(Righe(form, "SCADENZARIO",
                  {"PADRE", "DATASCADENZA", "DESCRIZIONE", "DATAESECUZIONE", "SOGGETTO"}),
            (std::vector<std::string>{
                "PADRE=0 DATASCADENZA= DESCRIZIONE=REGISTRO BACKUP DEI DATI DATAESECUZIONE= "
                "SOGGETTO=",
                "PADRE=0 DATASCADENZA= DESCRIZIONE=REGISTRO AGGIORNAMENTI PASSWORD "
                "DATAESECUZIONE= SOGGETTO=",
                "PADRE=" + std::to_string(registro) +
                    " DATASCADENZA=31/01/2025 DESCRIZIONE=Backup mensile del server "
                    "DATAESECUZIONE=31/01/2025 SOGGETTO=" +
                    std::to_string(rossi),
                "PADRE=" + std::to_string(registro) +
                    " DATASCADENZA=28/02/2025 DESCRIZIONE=Backup mensile del server "
                    "DATAESECUZIONE= SOGGETTO="}));
}

}  // namespace
}  // namespace tessaro
