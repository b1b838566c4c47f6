// The register of processing activities on the real practice database: a new activity with its
// access-rights rows and private risk tree, insertion, duplicate and deletion with every linked
// row.
#include "app/practice/register.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "app/tables/table_routines.h"
#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

// Creates, inserts, duplicates and deletes processing activities on a real practice database, then
// compares the rows of the linked tables with what was there before. Risk trees are read into maps
// keyed by IDUNICO and turned into title paths, so two trees with different keys can be compared
// by shape. One fixture adds two subjects before an activity is saved; a second builds on it with
// two activities, ticked rights and a nested branch. The commands act on the current row of the
// window's activity table, so the tests position that table first and read the new key from it
// afterwards.
struct TRischio {
  int32_t Padre;
  int32_t Id;
  std::string Titolo;
};

// The rows of a RISCHI table by IDUNICO.
std::map<int32_t, TRischio> Albero(arca::TArcaTable& table) {
  // Rows are read through the table's own cursor, which ends up at Eof. A caller that cares about
  // its current row has to pass a separate table.
  std::map<int32_t, TRischio> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    // The column is looked up with FindField so that a table without ID can be loaded too; its
    // rows then get Id 0.
    platform::TField* id = table.FindField("ID");
    rows[table.FieldByName("IDUNICO")->AsInteger()] = {table.FieldByName("PADRE")->AsInteger(),
                                                       id != nullptr ? id->AsInteger() : 0,
                                                       table.FieldByName("TITOLO")->AsString()};
  }
  return rows;
}

// Each row as its title under the titles of its ancestors ("LUOGHI/Accesso ..."), sorted.
std::multiset<std::string> Percorsi(const std::map<int32_t, TRischio>& rows) {
  // A multiset keeps repeated paths, so two equal titles under one parent count twice and a lost
  // or doubled row changes the comparison.
  std::multiset<std::string> paths;
  for (const auto& [key, row] : rows) {
    std::string path = row.Titolo;
    // Climbs from the row to its root, putting each ancestor's title in front: "RISCHIO ANNIDATO"
    // becomes "SOTTOCATEGORIA/RISCHIO ANNIDATO" and then "CATEGORIA/SOTTOCATEGORIA/RISCHIO
    // ANNIDATO". The climb stops at PADRE 0 or at a parent that is not in the map, so the rows
    // must not form a cycle.
    for (int32_t parent = row.Padre; parent != 0;) {
      const auto up = rows.find(parent);
      // An orphan gets the prefix "?/" so that it cannot be taken for a root with the same title.
      if (up == rows.end()) {
        path = "?/" + path;
        break;
      }
      path = up->second.Titolo + "/" + path;
      parent = up->second.Padre;
    }
    paths.insert(path);
  }
  return paths;
}

// Uses a table of its own because the window's RISCHI shows the rows of one activity at a time. A
// parent that belongs to another activity is left out here, so its child gets a "?/" path in
// Percorsi and the comparison fails.
std::map<int32_t, TRischio> RischiDi(TPraticaForm& form, int32_t activity) {
  std::map<int32_t, TRischio> rows;
  auto table = TabellaSeparata(form, "RISCHI");
  for (auto& [key, row] : Albero(*table))
    if (row.Id == activity) rows[key] = row;
  return rows;
}

// Sample input for SalvaTrattamento. Destinatari stays unset, which the first test expects to find
// stored as an empty string.
TNuovoTrattamento Trattamento(const std::string& description, bool analysis) {
  TNuovoTrattamento trattamento;
  trattamento.Descrizione = description;
  trattamento.NaturaDati = 2;
  trattamento.Supporto = 3;
  trattamento.Cifratura = 2;
  trattamento.TipoTabella = 2;
  trattamento.Finalita = {"Gestione del personale", "Adempimenti fiscali e contabili"};
  // The items contain commas themselves, so the stored list has to be separated by something else;
  // the test expects "; ".
  trattamento.CatDati = {"Dati anagrafici (nome, cognome, data e luogo di nascita)",
                         "Coordinate bancarie e dati di pagamento",
                         "Dati relativi alla salute (certificati di malattia, infortuni, "
                         "idoneità alla mansione)"};
  trattamento.Interessati = {"Dipendenti", "Collaboratori"};
  trattamento.AnalisiRischi = analysis;
  // The 3 occurs once and must arrive in ACCILLFONTI. The single 0 stands for a question without
  // an answer and must be stored as null, not as zero.
  trattamento.Risposte = {3, 2, 4, 1, 0, 2, 8, 4, 1};
  return trattamento;
}

class RegisterOperationsTest : public RegisterTest {
 protected:
  // The subjects have to exist before an activity is saved, since the tests expect one
  // access-rights row per subject right after saving. Rossi comes first, and the expected rows
  // list him first as well.
  TPraticaForm& PraticaConSoggetti() {
    TPraticaForm& form = NuovaPraticaReale();
    Rossi = Soggetto(form, "Rossi Mario");
    Bianchi = Soggetto(form, "Bianchi Anna");
    return form;
  }
  int32_t Rossi = 0, Bianchi = 0;
};

TEST_F(RegisterOperationsTest, NewActivityWithItsRightsRowsAndPrivateRiskTree) {
  TPraticaForm& form = PraticaConSoggetti();
  // With false as last argument the activity goes to the end of the list;
  // InsertBeforeTheThirdTakesItsPlace passes true to put it before the current row.
  SalvaTrattamento(form, Trattamento("Gestione del personale", true), false);
  arca::TArcaTable& acts = *form.ArcaTableBANCHEDATI;
  const int32_t first = acts.FieldByName("IDUNICO")->AsInteger();
  // An appended activity takes its own key as ORDINE, so it needs no search for the highest order
  // in use.
  EXPECT_EQ(acts.FieldByName("ORDINE")->AsInteger(), first);
  EXPECT_EQ(acts.FieldByName("PADRE")->AsInteger(), 0);
  EXPECT_EQ(acts.FieldByName("DESCRIZIONE")->AsString(), "Gestione del personale");
  EXPECT_EQ(acts.FieldByName("NATURADATI")->AsInteger(), 2);
  // The stored code and the displayed name are checked apart because their numbers differ: code 2
  // is shown as "TABELLA 1".
  EXPECT_EQ(acts.FieldByName("TIPOTABELLA")->AsString(), "2");
  EXPECT_EQ(acts.FieldByName("TIPOTABELLA")->DisplayText(), "TABELLA 1");
  EXPECT_EQ(acts.FieldByName("SUPPORTO")->AsInteger(), 3);
  EXPECT_EQ(acts.FieldByName("CIFRATURA")->AsInteger(), 2);
  EXPECT_EQ(acts.FieldByName("FINALITA")->AsString(),
            "Gestione del personale; Adempimenti fiscali e contabili");
  EXPECT_EQ(acts.FieldByName("CATDATI")->AsString(),
            "Dati anagrafici (nome, cognome, data e luogo di nascita); Coordinate bancarie e dati "
            "di pagamento; Dati relativi alla salute (certificati di malattia, infortuni, idoneità "
            "alla mansione)");
  EXPECT_EQ(acts.FieldByName("INTERESSATI")->AsString(), "Dipendenti; Collaboratori");
  EXPECT_EQ(acts.FieldByName("DESTINATARI")->AsString(), "");
  EXPECT_TRUE(acts.FieldByName("ANALISIRISCHI")->AsBoolean());
  EXPECT_TRUE(acts.FieldByName("STAMPAANALISI")->AsBoolean());
  EXPECT_TRUE(acts.FieldByName("STAMPAMISURE")->AsBoolean());
  EXPECT_TRUE(acts.FieldByName("STAMPAINCARICATI")->AsBoolean());
  EXPECT_EQ(acts.FieldByName("ACCILLFONTI")->AsInteger(), 3);
  EXPECT_TRUE(acts.FieldByName("MODINDIMPATTO")->IsNull());  // not answered
  EXPECT_EQ(acts.FieldByName("CANCDATIPROBABILITA")->AsInteger(), 1);
  // The rights start as null, which Righe prints as nothing after the equals sign. A flag stored
  // as false would print "False" and fail here.
  EXPECT_EQ(
      Righe(form, "IDBANCHEDATI",
            {"ID", "IDSOGGETTO", "SELEZIONATOL", "SELEZIONATOM", "SELEZIONATOI", "SELEZIONATOC"}),
      (std::vector<std::string>{
          "ID=" + std::to_string(first) + " IDSOGGETTO=" + std::to_string(Rossi) +
              " SELEZIONATOL= SELEZIONATOM= SELEZIONATOI= SELEZIONATOC=",
          "ID=" + std::to_string(first) + " IDSOGGETTO=" + std::to_string(Bianchi) +
              " SELEZIONATOL= SELEZIONATOM= SELEZIONATOI= SELEZIONATOC="}));

  // The archive's tree, reproduced with the activity's own keys for every new activity.
  arca::TArcaTable archive(nullptr);
  ApriTabellaDB(archive, nullptr, cSystemPath, "RISCHI", "", false, false);
  // The expected paths are read from the archive instead of being written out, so the test depends
  // on its titles only through the row count below.
  const std::multiset<std::string> expected = Percorsi(Albero(archive));
  // Guards the comparisons that follow: with an empty archive, two empty sets would be equal and
  // prove nothing.
  ASSERT_EQ(expected.size(), 48u);
  EXPECT_EQ(Percorsi(RischiDi(form, first)), expected);
  // A second activity shows that the tree is copied again, and not shared with or moved from the
  // first one.
  SalvaTrattamento(form, Trattamento("Clienti", true), false);
  const int32_t second = acts.FieldByName("IDUNICO")->AsInteger();
  const auto tree = RischiDi(form, second);
  EXPECT_EQ(Percorsi(tree), expected);
  // Equal paths do not show whose keys were used, so each PADRE must also be 0 or a key of this
  // same tree. A link into the first activity's rows would fail.
  for (const auto& [key, row] : tree)
    EXPECT_TRUE(row.Padre == 0 || tree.count(row.Padre) == 1) << row.Titolo;
  // The window's RISCHI shows the new activity's risks.
  EXPECT_EQ(Colonna(*form.ArcaTableRISCHI, "ID"),
            std::vector<std::string>(48, std::to_string(second)));
  // Two activities with 48 rows each make 96, so the practice holds no further rows beyond the two
  // private trees.
  EXPECT_EQ(Righe(form, "RISCHI", {"ID"}).size(), 96u);
}

TEST_F(RegisterOperationsTest, WithoutAnalysisNoRisksAndNoPrintedAnalysis) {
  TPraticaForm& form = PraticaConSoggetti();
  TNuovoTrattamento trattamento = Trattamento("Fornitori", false);
  // These two values replace the sample's 2 and 2. With NaturaDati 1 and TipoTabella 0 the stored
  // TIPOTABELLA is expected to be "1", so it is not a plain copy of the input.
  trattamento.NaturaDati = 1;
  trattamento.TipoTabella = 0;
  SalvaTrattamento(form, trattamento, false);
  arca::TArcaTable& acts = *form.ArcaTableBANCHEDATI;
  EXPECT_EQ(acts.FieldByName("TIPOTABELLA")->AsString(), "1");
  EXPECT_FALSE(acts.FieldByName("STAMPAANALISI")->AsBoolean());
  // The sample still carries its answers, 3 for this field among them, but without analysis they
  // must not be stored.
  EXPECT_TRUE(acts.FieldByName("ACCILLFONTI")->IsNull());
  EXPECT_TRUE(Righe(form, "RISCHI", {"ID"}).empty());
}

TEST_F(RegisterOperationsTest, InsertBeforeTheThirdTakesItsPlace) {
  TPraticaForm& form = PraticaConSoggetti();
  for (const char* name : {"A", "B", "C", "D"})
    SalvaTrattamento(form, Trattamento(name, false), false);
  arca::TArcaTable& acts = *form.ArcaTableBANCHEDATI;
  // Makes C current, because the insertion point is the current row.
  ASSERT_TRUE(acts.Locate("DESCRIZIONE", platform::TVariant("C"), 0));
  // Read before the insertion, which gives this very number to the new activity and moves C
  // further down.
  const int32_t third = acts.FieldByName("ORDINE")->AsInteger();
  SalvaTrattamento(form, Trattamento("Nuovo", false), true);
  EXPECT_EQ(acts.FieldByName("DESCRIZIONE")->AsString(), "Nuovo");
  EXPECT_EQ(acts.FieldByName("ORDINE")->AsInteger(), third);
  // A and B stay ahead of the new row, while C and D follow it in their old sequence.
  EXPECT_EQ(Colonna(acts, "DESCRIZIONE"), (std::vector<std::string>{"A", "B", "Nuovo", "C", "D"}));
}

class RegisterCopyTest : public RegisterOperationsTest {
 protected:
  // Two activities with analysis; the first one's rights given to Rossi, and a nested branch
  // whose child comes before its parent in index order.
  TPraticaForm& DueAttivita() {
    TPraticaForm& form = PraticaConSoggetti();
    SalvaTrattamento(form, Trattamento("Personale", true), false);
    // Saving leaves the new activity current, so its key can be read straight from the window's
    // table. It has to be taken now, before the next save moves on.
    Personale = form.ArcaTableBANCHEDATI->FieldByName("IDUNICO")->AsInteger();
    SalvaTrattamento(form, Trattamento("Clienti", true), false);
    Clienti = form.ArcaTableBANCHEDATI->FieldByName("IDUNICO")->AsInteger();
    // Two of Rossi's four rights are ticked, while Bianchi's stay null. A copy therefore has to
    // carry over both states, and a row created afresh would be noticed.
    auto links = TabellaSeparata(form, "IDBANCHEDATI");
    EXPECT_TRUE(
        links->FindKey({platform::TVariant(Personale), platform::TVariant(std::to_string(Rossi))}));
    links->Edit();
    links->FieldByName("SELEZIONATOL")->SetAsBoolean(true);
    links->FieldByName("SELEZIONATOM")->SetAsBoolean(true);
    links->Post();
    auto risks = TabellaSeparata(form, "RISCHI");
    // Adds a risk to Personale and returns its key, read after Post. The separate table leaves the
    // window's cursor and filter alone.
    const auto add = [&](const char* title, int32_t parent) {
      risks->Append();
      risks->FieldByName("ID")->SetAsInteger(Personale);
      risks->FieldByName("TIPO")->SetAsInteger(9);
      risks->FieldByName("PADRE")->SetAsInteger(parent);
      risks->FieldByName("ORDINE")->SetAsInteger(1);
      risks->FieldByName("TITOLO")->SetAsString(title);
      risks->Post();
      return risks->FieldByName("IDUNICO")->AsInteger();
    };
    // The later parent does not exist yet, so SOTTOCATEGORIA starts as a root and is moved under
    // CATEGORIA at the end. It thus comes earlier than its parent, and a copy that translated
    // PADRE in a single pass would meet it before knowing the parent's new key.
    const int32_t sub = add("SOTTOCATEGORIA", 0);
    const int32_t top = add("CATEGORIA", 0);
    add("RISCHIO ANNIDATO", sub);
    EXPECT_TRUE(risks->Locate("IDUNICO", platform::TVariant(sub), 0));
    risks->Edit();
    risks->FieldByName("PADRE")->SetAsInteger(top);
    risks->Post();
    // Saving Clienti left that activity current; the tests duplicate or delete Personale, so the
    // window goes back to it.
    EXPECT_TRUE(form.ArcaTableBANCHEDATI->Locate("IDUNICO", platform::TVariant(Personale), 0));
    return form;
  }
  int32_t Personale = 0, Clienti = 0;
};

TEST_F(RegisterCopyTest, DuplicateGivesTheCopyItsOwnRowsAndLeavesTheOthers) {
  TPraticaForm& form = DueAttivita();
  const auto personale = RischiDi(form, Personale);
  const auto clienti = RischiDi(form, Clienti);
  // 48 rows from the archive plus the three of the nested branch.
  ASSERT_EQ(personale.size(), 51u);
  const auto rights = Righe(form, "IDBANCHEDATI", {"ID", "IDSOGGETTO", "SELEZIONATOL"});

  DuplicaBancaDati(form);
  arca::TArcaTable& acts = *form.ArcaTableBANCHEDATI;
  const int32_t copy = acts.FieldByName("IDUNICO")->AsInteger();
  EXPECT_NE(copy, Personale);
  EXPECT_EQ(acts.FieldByName("DESCRIZIONE")->AsString(), "Personale");
  EXPECT_EQ(acts.FieldByName("ORDINE")->AsInteger(), copy);
  EXPECT_EQ(acts.FieldByName("FINALITA")->AsString(),
            "Gestione del personale; Adempimenti fiscali e contabili");
  const auto tree = RischiDi(form, copy);
  EXPECT_EQ(Percorsi(tree), Percorsi(personale));
  EXPECT_EQ(Percorsi(tree).count("CATEGORIA/SOTTOCATEGORIA/RISCHIO ANNIDATO"), 1u);
  for (const auto& [key, row] : tree) {
    // No key of the original may turn up in the copy, otherwise a row would have been moved
    // instead of copied.
    EXPECT_EQ(personale.count(key), 0u);
    EXPECT_TRUE(row.Padre == 0 || tree.count(row.Padre) == 1) << row.Titolo;
  }
  // The original and the other activity are read again, since a wrong filter during the copy could
  // change their rows while the copy itself looked right.
  EXPECT_EQ(RischiDi(form, Personale).size(), personale.size());
  EXPECT_EQ(Percorsi(RischiDi(form, Personale)), Percorsi(personale));
  EXPECT_EQ(RischiDi(form, Clienti).size(), clienti.size());
  // The rights from before plus two rows for the copy: Rossi with his tick, Bianchi still null.
  std::vector<std::string> expected = rights;
  expected.push_back("ID=" + std::to_string(copy) + " IDSOGGETTO=" + std::to_string(Bianchi) +
                     " SELEZIONATOL=");
  expected.insert(expected.end() - 1, "ID=" + std::to_string(copy) + " IDSOGGETTO=" +
                                          std::to_string(Rossi) + " SELEZIONATOL=True");
  // Sorting both sides makes the comparison independent of where the copy's rows fall in the
  // table's order.
  auto sorted = [](std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(sorted(Righe(form, "IDBANCHEDATI", {"ID", "IDSOGGETTO", "SELEZIONATOL"})),
            sorted(expected));
  EXPECT_EQ(Colonna(*form.ArcaTableRISCHI, "ID"),
            std::vector<std::string>(tree.size(), std::to_string(copy)));
}

TEST_F(RegisterCopyTest, DeleteRemovesExactlyTheActivityRowsAndKeepsTheFilter) {
  TPraticaForm& form = DueAttivita();
  // The risks shown belong to Clienti while Personale is the activity to be deleted, so the
  // deletion cannot lean on the rows that happen to be visible.
  FiltraRischi(form, Clienti);
  const auto clienti = RischiDi(form, Clienti);
  ASSERT_TRUE(form.ArcaTableBANCHEDATI->Locate("IDUNICO", platform::TVariant(Personale), 0));

  // First round: the answer No must leave both activities in place, and the question must have No
  // as its default button.
  Dialogs.Answers = {platform::TModalResult::mrNo};
  EliminaBancaDati(form);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare il trattamento selezionato?");
  EXPECT_EQ(Dialogs.Messages[0].DefaultButton, platform::mbNo);
  EXPECT_EQ(Righe(form, "BANCHEDATI", {"IDUNICO"}).size(), 2u);

  Dialogs.Answers = {platform::TModalResult::mrYes};
  EliminaBancaDati(form);
  EXPECT_EQ(Colonna(*form.ArcaTableBANCHEDATI, "DESCRIZIONE"), std::vector<std::string>{"Clienti"});
  EXPECT_TRUE(RischiDi(form, Personale).empty());
  EXPECT_EQ(Percorsi(RischiDi(form, Clienti)), Percorsi(clienti));
  EXPECT_EQ(Righe(form, "IDBANCHEDATI", {"ID", "IDSOGGETTO"}),
            (std::vector<std::string>{
                "ID=" + std::to_string(Clienti) + " IDSOGGETTO=" + std::to_string(Rossi),
                "ID=" + std::to_string(Clienti) + " IDSOGGETTO=" + std::to_string(Bianchi)}));
  EXPECT_TRUE(form.ArcaTableRISCHI->Filtered());
  // The loop would also pass on an empty table; the size check after it makes sure that the 48
  // risks of Clienti are still shown.
  for (const std::string& id : Colonna(*form.ArcaTableRISCHI, "ID"))
    EXPECT_EQ(id, std::to_string(Clienti));
  EXPECT_EQ(Colonna(*form.ArcaTableRISCHI, "ID").size(), clienti.size());
}

TEST_F(RegisterCopyTest, AFailedDeletionLeavesTheActivityAndAllItsRows) {
  TPraticaForm& form = DueAttivita();
  // Keys and parents are part of the snapshot, so rows deleted and then written again under new
  // keys would not pass as unchanged.
  const auto before = Righe(form, "RISCHI", {"IDUNICO", "ID", "PADRE"});
  const auto rights = Righe(form, "IDBANCHEDATI", {"ID", "IDSOGGETTO", "SELEZIONATOL"});
  // Makes the deletion of the activity row itself fail. Linked rows that were removed before that
  // point must be back afterwards.
  form.ArcaTableBANCHEDATI->BeforeDelete = [](platform::TDataSet*) {
    throw std::runtime_error("disco pieno");
  };
  // The question has to be answered with Yes, or the deletion would stop before reaching the
  // failing step.
  Dialogs.Answers = {platform::TModalResult::mrYes};
  // The error must reach the caller and not be swallowed while the rows are restored.
  EXPECT_THROW(EliminaBancaDati(form), std::runtime_error);
  form.ArcaTableBANCHEDATI->BeforeDelete = nullptr;
  EXPECT_EQ(Righe(form, "BANCHEDATI", {"DESCRIZIONE"}),
            (std::vector<std::string>{"DESCRIZIONE=Personale", "DESCRIZIONE=Clienti"}));
  EXPECT_EQ(Righe(form, "RISCHI", {"IDUNICO", "ID", "PADRE"}), before);
  EXPECT_EQ(Righe(form, "IDBANCHEDATI", {"ID", "IDSOGGETTO", "SELEZIONATOL"}), rights);
}

}  // namespace
}  // namespace tessaro
