// Subjects with their course, activity and risk links, and the appointments' bit set.
#include "app/practice/subjects.h"

#include "app/practice/link_routines.h"
#include "platform/ui/db_controls.h"
#include "tests/app/practice/practice_fixture.h"

namespace tessaro {
namespace {

// Runs the subject routines on the practice window's own tables and checks the links they leave
// behind. PraticaConCorsi supplies courses and an activity, a test adds subjects and calls a
// routine that works on the current subject, and Righe reads the stored links back through a
// separate table, outside the window's filtered view. A subject added by a bare Append and Post
// gets no links, and this sets the routines' work apart from the tables' own. Deletion takes its
// answer from Dialogs, so that must be set before the call.
class SubjectsTest : public PracticeFormTest {
 protected:
  // Two courses, one processing activity and a risk of the subjects' category on the window's
  // tables, then two subjects.
  TPraticaForm& PraticaConCorsi() {
    TPraticaForm& form = NuovaPratica();
    for (const char* course : {"Sicurezza informatica", "Privacy di base"}) {
      form.ArcaTableFORMAZIONE->Append();
      form.ArcaTableFORMAZIONE->FieldByName("PADRE")->SetAsInteger(0);
      form.ArcaTableFORMAZIONE->FieldByName("DESCRIZIONE")->SetAsString(course);
      form.ArcaTableFORMAZIONE->Post();
    }
    form.ArcaTableBANCHEDATI->Append();
    form.ArcaTableBANCHEDATI->FieldByName("DESCRIZIONE")->SetAsString("Gestione del personale");
    form.ArcaTableBANCHEDATI->Post();
    return form;
  }

  // Writes a link row as its ID, a slash and its second field, followed by + or - when the table
  // has a SELEZIONATO field. Course 1 with participating subject 5 gives "1/5+"; an IDBANCHEDATI
  // row has no such field and gives "1/5".
  static std::vector<std::string> Righe(TPraticaForm& form, const std::string& table) {
    auto links = TabellaSeparata(form, table);
    std::vector<std::string> rows;
    for (links->First(); !links->Eof(); links->Next()) {
      std::string row = links->FieldByName("ID")->AsString() + "/" + links->Fields()[1]->AsString();
      // FindField returns null for a missing field where FieldByName would raise, so the same
      // helper can read tables without the flag.
      if (platform::TField* selected = links->FindField("SELEZIONATO"))
        row += selected->AsBoolean() ? "+" : "-";
      rows.push_back(row);
    }
    return rows;
  }
};

// The new subject still has an empty name, which sorts before "Bianchi Anna", and it stays the
// current row after the call.
TEST_F(SubjectsTest, AppendedSubjectComesFirstAndTakesPartInEveryCourse) {
  TPraticaForm& form = PraticaConCorsi();
  form.ArcaTableSOGGETTI->Append();
  form.ArcaTableSOGGETTI->FieldByName("RAGIONESOCIALE")->SetAsString("Bianchi Anna");
  form.ArcaTableSOGGETTI->Post();

  AppendiSoggetto(form);
  EXPECT_EQ(form.ArcaTableSOGGETTI->FieldByName("TIPO")->AsInteger(), 1);
  const std::string id = form.ArcaTableSOGGETTI->FieldByName("IDUNICO")->AsString();
  EXPECT_EQ(Colonna(*form.ArcaTableSOGGETTI, "RAGIONESOCIALE"),
            (std::vector<std::string>{"", "Bianchi Anna"}));
  // Bianchi Anna was posted straight to the table, so she has no rows here: two courses give two
  // rows, both for the subject AppendiSoggetto made.
  EXPECT_EQ(Righe(form, "IDFORMAZIONE"),
            (std::vector<std::string>{"1/" + id + "+", "2/" + id + "+"}));
  EXPECT_EQ(Righe(form, "IDBANCHEDATI"), std::vector<std::string>{"1/" + id});
  // The window's link tables follow the new subject's rows.
  form.ArcaTableFORMAZIONE->First();
  // Two course rows are stored, but the link table is limited to the current course, so one
  // remains visible.
  EXPECT_EQ(form.ArcaTableIDFORMAZIONE->RecordCount(), 1);
  EXPECT_TRUE(form.lPraticaModificata);
}

// The copy gets a key of its own and the same risks, while its course rows are created unselected:
// "+" for the original becomes "-" for the copy.
TEST_F(SubjectsTest, DuplicateCopiesFieldsAndRiskLinksButNoParticipation) {
  TPraticaForm& form = PraticaConCorsi();
  AppendiSoggetto(form);
  arca::TArcaTable& subjects = *form.ArcaTableSOGGETTI;
  subjects.Edit();
  subjects.FieldByName("RAGIONESOCIALE")->SetAsString("Rossi Mario");
  subjects.FieldByName("COMUNE")->SetAsString("PADOVA");
  subjects.FieldByName("INCARICHI")->SetAsInteger(8);
  subjects.Post();
  const std::string original = subjects.FieldByName("IDUNICO")->AsString();
  for (const char* risk : {"7", "9"}) {
    // ID is not set here. The window's link table supplies the current subject's key, as the
    // "original/7+" row expected below shows.
    form.ArcaTableIDSOGGETTI->Append();
    form.ArcaTableIDSOGGETTI->FieldByName("IDRISCHIO")->SetAsString(risk);
    form.ArcaTableIDSOGGETTI->FieldByName("SELEZIONATO")->SetAsBoolean(true);
    form.ArcaTableIDSOGGETTI->Post();
  }

  DuplicaSoggetto(form);
  // DuplicaSoggetto leaves the cursor on the copy, so the reads from here on see the new row.
  const std::string copy = subjects.FieldByName("IDUNICO")->AsString();
  EXPECT_NE(copy, original);
  EXPECT_EQ(subjects.FieldByName("RAGIONESOCIALE")->AsString(), "Rossi Mario");
  EXPECT_EQ(subjects.FieldByName("COMUNE")->AsString(), "PADOVA");
  EXPECT_EQ(subjects.FieldByName("INCARICHI")->AsInteger(), 8);
  EXPECT_EQ(Righe(form, "IDSOGGETTI"), (std::vector<std::string>{original + "/7+", original + "/9+",
                                                                 copy + "/7+", copy + "/9+"}));
  EXPECT_EQ(Righe(form, "IDFORMAZIONE"),
            (std::vector<std::string>{"1/" + original + "+", "1/" + copy + "-",
                                      "2/" + original + "+", "2/" + copy + "-"}));
  EXPECT_EQ(form.ArcaTableIDSOGGETTI->RecordCount(), 2);  // the copy's risks are shown
}

// Both subjects are linked to the same courses and activity, so a deletion that went by course or
// activity instead of by subject would also take the kept one's rows.
TEST_F(SubjectsTest, DeleteAsksAndRemovesOnlyTheSubjectsLinks) {
  TPraticaForm& form = PraticaConCorsi();
  AppendiSoggetto(form);
  const std::string kept = form.ArcaTableSOGGETTI->FieldByName("IDUNICO")->AsString();
  AppendiSoggetto(form);
  const std::string gone = form.ArcaTableSOGGETTI->FieldByName("IDUNICO")->AsString();
  form.ArcaTableIDSOGGETTI->Append();
  form.ArcaTableIDSOGGETTI->FieldByName("IDRISCHIO")->SetAsString("3");
  form.ArcaTableIDSOGGETTI->Post();

  // Answering no must leave both subjects in place. The message is checked here as well, with No
  // as the default button, so that a stray Enter deletes nothing.
  Dialogs.Answers = {platform::TModalResult::mrNo};
  EliminaSoggetto(form);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare il soggetto selezionato?");
  EXPECT_EQ(Dialogs.Messages[0].DefaultButton, platform::mbNo);
  EXPECT_EQ(form.ArcaTableSOGGETTI->RecordCount(), 2);

  Dialogs.Answers = {platform::TModalResult::mrYes};
  EliminaSoggetto(form);
  EXPECT_EQ(Colonna(*form.ArcaTableSOGGETTI, "IDUNICO"), std::vector<std::string>{kept});
  EXPECT_EQ(Righe(form, "IDFORMAZIONE"),
            (std::vector<std::string>{"1/" + kept + "+", "2/" + kept + "+"}));
  EXPECT_EQ(Righe(form, "IDBANCHEDATI"), std::vector<std::string>{"1/" + kept});
  EXPECT_TRUE(Righe(form, "IDSOGGETTI").empty());
}

// Repaired course rows come out unselected, unlike the "+" rows of AppendiSoggetto. The second run
// must find the pairs present and add no duplicates.
TEST_F(SubjectsTest, RepairAddsMissingLinksOnce) {
  TPraticaForm& form = PraticaConCorsi();
  form.ArcaTableSOGGETTI->Append();
  form.ArcaTableSOGGETTI->Post();  // a subject without links (as an import leaves it)
  const std::string id = form.ArcaTableSOGGETTI->FieldByName("IDUNICO")->AsString();
  RiallineaSoggettiFormazioneBancheDati(form);
  const std::vector<std::string> courses{"1/" + id + "-", "2/" + id + "-"};
  EXPECT_EQ(Righe(form, "IDFORMAZIONE"), courses);
  EXPECT_EQ(Righe(form, "IDBANCHEDATI"), std::vector<std::string>{"1/" + id});
  RiallineaSoggettiFormazioneBancheDati(form);
  EXPECT_EQ(Righe(form, "IDFORMAZIONE"), courses);
  EXPECT_EQ(Righe(form, "IDBANCHEDATI").size(), 1u);
}

// Item n of the list toggles the bit worth 2 to the power n in INCARICHI, and each click is posted
// without a separate save.
TEST_F(SubjectsTest, AppointmentsStoreTheirBitsAndAnswerTheDocumentKeys) {
  TPraticaForm& form = NuovaPratica();
  AppendiSoggetto(form);
  auto* list = form.findChild<platform::TDBCheckedList*>("cxDBCheckComboBoxINCARICHI");
  ASSERT_NE(list, nullptr);
  // With nothing ticked the control shows a single space, not an empty text.
  EXPECT_EQ(list->text(), " ");
  list->Item(3)->trigger();  // "Amministratore di sistema" alone
  EXPECT_EQ(form.ArcaTableSOGGETTI->State(), platform::dsBrowse);  // posted at once
  EXPECT_EQ(form.ArcaTableSOGGETTI->FieldByName("INCARICHI")->AsInteger(), 8);
  EXPECT_EQ(list->text(), "Amministratore di sistema");
  // The second click on item 3 clears its bit, 8 to 0; items 0 and 2 then add 1 and 4, giving 5.
  // The text lists the ticked names in item order.
  list->Item(3)->trigger();
  list->Item(0)->trigger();
  list->Item(2)->trigger();
  EXPECT_EQ(form.ArcaTableSOGGETTI->FieldByName("INCARICHI")->AsInteger(), 5);
  EXPECT_EQ(list->text(), "Backup dei dati; Custodia copie credenziali");

  struct TCase {
    int32_t Incarichi;
    const char* Key;
    bool Holds;
  };
  // The document keys count in the opposite direction to the bits: 1 answers INCARICHI_4, 2
  // answers INCARICHI_3, 4 answers INCARICHI_2 and 8 answers INCARICHI_1. The value 5 therefore
  // lacks INCARICHI_3. A number past the fourth, or a key of another kind, is false even with all
  // four bits set.
  for (const TCase& c : {TCase{8, "INCARICHI_1", true}, TCase{8, "INCARICHI_4", false},
                         TCase{1, "INCARICHI_4", true}, TCase{2, "INCARICHI_3", true},
                         TCase{4, "INCARICHI_2", true}, TCase{5, "INCARICHI_3", false},
                         TCase{15, "INCARICHI_5", false}, TCase{15, "IDSOGGETTO", false}})
    EXPECT_EQ(HaIncarico(c.Incarichi, c.Key), c.Holds) << c.Incarichi << " " << c.Key;
}

}  // namespace
}  // namespace tessaro
