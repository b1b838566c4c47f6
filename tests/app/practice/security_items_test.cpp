// The places, software and hardware of a practice through the practice window's editing commands
// on their (hidden) pages: order, the controller's address, the risk links, the software on the
// hardware, duplicates and deletions with their links, roots that cannot be changed.
#include <QApplication>
#include <QTimer>

#include "app/practice/pick_list.h"
#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

using Rows = std::vector<std::string>;

// Drives the editing commands of the practice window for places, software and hardware and
// compares the tables they change. The constructor fills in the controller's address and a small
// set of risks, from which new items take their address and links. A test selects a page, locates
// a row and triggers a button by name; the command then acts on that page's current row and leaves
// a new row current. Questions are answered through Dialogs.Answers, set before the command runs,
// while the archive's selection window is operated by a timer.
class SecurityItemsTest : public RegisterTest {
 protected:
  SecurityItemsTest() : Form(NuovaPraticaReale()) {
    // The controller's data must be stored before a place is appended, since the new place copies
    // the address from it.
    arca::TArcaTable& owner = *Form.ArcaTableDATI;
    owner.Edit();
    owner.FieldByName("RAGIONESOCIALE")->SetAsString("Alfa S.r.l.");
    owner.FieldByName("INDIRIZZO")->SetAsString("Via Roma 1");
    owner.FieldByName("COMUNE")->SetAsString("PADOVA");
    owner.FieldByName("CAP")->SetAsString("35100");
    owner.Post();
    // The risk categories 1 to 4 with one risk each (and one of the subjects' category).
    auto risks = TabellaSeparata(Form, "RISCHI");
    // The order of creation fixes the keys: the four roots get 1 to 4, and the risks below get 5
    // (Incendio), 6 (Errore umano), 7 (Malware) and 8 (Guasto). The tests rely on these numbers,
    // so a further row belongs at the end.
    for (const char* root : {"LUOGHI", "SOGGETTI", "SOFTWARE", "HARDWARE"})
      Rischio(*risks, 0, root);
    for (const auto& [padre, title] : {std::pair{1, "Incendio"}, std::pair{2, "Errore umano"},
                                       std::pair{3, "Malware"}, std::pair{4, "Guasto"}})
      Rischio(*risks, padre, title);
  }

  static void Rischio(arca::TArcaTable& risks, int32_t padre, const char* title) {
    risks.Append();
    risks.FieldByName("PADRE")->SetAsInteger(padre);
    risks.FieldByName("TITOLO")->SetAsString(title);
    risks.Post();
  }

  // Has to come before the commands, because the same button names serve places, software and
  // hardware.
  void Pagina(int page) { Form.dxNavBarMAINLinkClick(page); }
  void Comando(const char* name) { Trigger(name); }

  // Makes the row of the table whose field holds the value current.
  static void Vai(arca::TArcaTable& table, const std::string& field, const std::string& value) {
    // A failed ASSERT_TRUE returns from this helper only. The test is marked as failed but goes on
    // with the row that was current before.
    ASSERT_TRUE(table.Locate(field, platform::TVariant(value), 0)) << value;
  }
  static std::string Id(arca::TArcaTable& table) {
    return table.FieldByName("IDUNICO")->AsString();
  }
  // Also leaves the row found as the current one, which matters to a command triggered afterwards.
  static std::string IdDi(arca::TArcaTable& table, const std::string& description) {
    Vai(table, "DESCRIZIONE", description);
    return Id(table);
  }
  // Relies on the preceding command having left the new row current, and posts at once so that the
  // separate tables can see the text.
  static void Descrivi(arca::TArcaTable& table, const std::string& text) {
    table.Edit();
    table.FieldByName("DESCRIZIONE")->SetAsString(text);
    table.Post();
  }

  TPraticaForm& Form;
};

TEST_F(SecurityItemsTest, PlacesKeepTheirOrderTheControllersAddressAndTheirRiskLinks) {
  Pagina(pgLuoghi);
  Comando("btnAppendi");
  Descrivi(*Form.ArcaTableLUOGHI, "Sede");
  Comando("btnAppendi");
  Descrivi(*Form.ArcaTableLUOGHI, "Archivio");
  EXPECT_EQ(Righe(Form, "LUOGHI", {"ORDINE", "DESCRIZIONE", "INDIRIZZO", "COMUNE", "CAP"}),
            (Rows{"ORDINE=1 DESCRIZIONE=Sede INDIRIZZO=Via Roma 1 COMUNE=PADOVA CAP=35100",
                  "ORDINE=2 DESCRIZIONE=Archivio INDIRIZZO=Via Roma 1 COMUNE=PADOVA CAP=35100"}));
  // Each place is linked to the risks of category 1 only, ticked.
  const std::string sede = IdDi(*Form.ArcaTableLUOGHI, "Sede");
  const std::string archivio = IdDi(*Form.ArcaTableLUOGHI, "Archivio");
  // The key of "Incendio", the first risk created after the four roots.
  const std::string incendio = "5";
  // One row per place: the risks 5 to 8 all exist, but 6, 7 and 8 belong to other categories and
  // must not be linked.
  EXPECT_EQ(Righe(Form, "IDLUOGHI", {"ID", "IDRISCHIO", "SELEZIONATO"}),
            (Rows{"ID=" + sede + " IDRISCHIO=" + incendio + " SELEZIONATO=True",
                  "ID=" + archivio + " IDRISCHIO=" + incendio + " SELEZIONATO=True"}));

  // Inserting before the first place renumbers every place.
  Vai(*Form.ArcaTableLUOGHI, "DESCRIZIONE", "Sede");
  // Reception takes ORDINE 1 from Sede; Sede goes from 1 to 2 and Archivio from 2 to 3.
  Comando("btnInserisci");
  Descrivi(*Form.ArcaTableLUOGHI, "Reception");
  EXPECT_EQ(Righe(Form, "LUOGHI", {"ORDINE", "DESCRIZIONE"}),
            (Rows{"ORDINE=1 DESCRIZIONE=Reception", "ORDINE=2 DESCRIZIONE=Sede",
                  "ORDINE=3 DESCRIZIONE=Archivio"}));
  EXPECT_EQ(Righe(Form, "IDLUOGHI", {"ID"}).size(), 3u);

  // A duplicate takes its own IDUNICO as ORDINE (the end of the list) and copies the links.
  Vai(*Form.ArcaTableLUOGHI, "DESCRIZIONE", "Sede");
  // Sede is current, so the window's link table stands on its single link. Unticking it tells a
  // copied link from a new one, which would be ticked.
  Form.ArcaTableIDLUOGHI->First();
  Form.ArcaTableIDLUOGHI->Edit();
  Form.ArcaTableIDLUOGHI->FieldByName("SELEZIONATO")->SetAsBoolean(false);
  Form.ArcaTableIDLUOGHI->Post();
  Comando("btnDuplica");
  const std::string copy = Id(*Form.ArcaTableLUOGHI);
  EXPECT_EQ(Form.ArcaTableLUOGHI->FieldByName("DESCRIZIONE")->AsString(), "Sede");
  EXPECT_EQ(Form.ArcaTableLUOGHI->FieldByName("ORDINE")->AsString(), copy);
  // The duplicate has the highest ID, which puts its link last.
  EXPECT_EQ(Righe(Form, "IDLUOGHI", {"ID", "SELEZIONATO"}).back(),
            "ID=" + copy + " SELEZIONATO=False");

  // Deleting asks first; No keeps everything, Yes takes the place and its links only.
  const Rows before = Righe(Form, "LUOGHI", {"IDUNICO"});
  Dialogs.Answers = {platform::TModalResult::mrNo};
  Comando("btnElimina");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare il luogo selezionato?");
  EXPECT_EQ(Dialogs.Messages[0].DefaultButton, platform::mbNo);
  EXPECT_EQ(Righe(Form, "LUOGHI", {"IDUNICO"}), before);
  Dialogs.Answers = {platform::TModalResult::mrYes};
  // The copy is still current after the answer No, so this second command deletes the duplicate
  // and not the original Sede.
  Comando("btnElimina");
  EXPECT_EQ(Righe(Form, "LUOGHI", {"DESCRIZIONE"}),
            (Rows{"DESCRIZIONE=Reception", "DESCRIZIONE=Sede", "DESCRIZIONE=Archivio"}));
  for (const std::string& row : Righe(Form, "IDLUOGHI", {"ID"})) EXPECT_NE(row, "ID=" + copy);
  // Four links existed with the duplicate; three remain, one per place.
  EXPECT_EQ(Righe(Form, "IDLUOGHI", {"ID"}).size(), 3u);
}

TEST_F(SecurityItemsTest, SoftwareGoesUnderItsCategoryAndOnEveryHardwareItem) {
  // The computer is created first, because new software is linked to the hardware that exists at
  // that moment.
  Pagina(pgHardware);
  Vai(*Form.ArcaTableHARDWARE, "DESCRIZIONE", "ELABORATORI");
  Comando("btnAppendi");
  const std::string pc = Id(*Form.ArcaTableHARDWARE);

  Pagina(pgSoftware);
  arca::TArcaTable& software = *Form.ArcaTableSOFTWARE;
  Vai(software, "DESCRIZIONE", "APPLICAZIONI");
  const std::string applicazioni = Id(software);
  Comando("btnInserisci");  // on a category: an empty item at its end
  Descrivi(software, "Gestionale");
  const std::string gestionale = Id(software);
  EXPECT_EQ(software.FieldByName("PADRE")->AsString(), applicazioni);
  EXPECT_EQ(software.FieldByName("TIPO")->AsInteger(), 1);
  // An item added at the end of a category takes its own key as ORDINE.
  EXPECT_EQ(software.FieldByName("ORDINE")->AsString(), gestionale);
  EXPECT_EQ(Righe(Form, "IDSOFTWARE", {"ID", "IDRISCHIO"}),
            (Rows{"ID=" + gestionale + " IDRISCHIO=7"}));  // "Malware", category 3
  // TIPO holds the key of the software's category. SELEZIONATO is null, so the software is offered
  // on the computer without being marked as installed; risk links, by contrast, start ticked.
  EXPECT_EQ(Righe(Form, "IDHARDWARESW", {"ID", "TIPO", "IDSOFTWARE", "SELEZIONATO"}),
            (Rows{"ID=" + pc + " TIPO=" + applicazioni + " IDSOFTWARE=" + gestionale +
                  " SELEZIONATO="}));  // empty

  // Inserting on an item puts the new one before it within the category.
  Comando("btnInserisci");
  Descrivi(software, "Posta");
  // The three categories come first because their PADRE is 0; then Posta, inserted later, stands
  // before Gestionale.
  EXPECT_EQ(Righe(Form, "SOFTWARE", {"PADRE", "DESCRIZIONE"}),
            (Rows{"PADRE=0 DESCRIZIONE=SISTEMI OPERATIVI", "PADRE=0 DESCRIZIONE=APPLICAZIONI",
                  "PADRE=0 DESCRIZIONE=ANTIVIRUS", "PADRE=" + applicazioni + " DESCRIZIONE=Posta",
                  "PADRE=" + applicazioni + " DESCRIZIONE=Gestionale"}));

  // A duplicate is linked to the hardware as well.
  Vai(software, "DESCRIZIONE", "Gestionale");
  Comando("btnDuplica");
  const std::string copy = Id(software);
  EXPECT_NE(copy, gestionale);
  // One hardware item and three software items give three rows.
  EXPECT_EQ(Righe(Form, "IDHARDWARESW", {"IDSOFTWARE"}).size(), 3u);
  EXPECT_EQ(Righe(Form, "IDSOFTWARE", {"ID"}).size(), 3u);

  // A category is never deleted; an item goes with its risk links and its rows on the hardware.
  Vai(software, "DESCRIZIONE", "APPLICAZIONI");
  // Both commands must leave a category alone without asking, hence the empty message list.
  Comando("btnElimina");
  Comando("btnDuplica");
  EXPECT_TRUE(Dialogs.Messages.empty());
  // Three categories and three items.
  EXPECT_EQ(Righe(Form, "SOFTWARE", {"IDUNICO"}).size(), 6u);
  // Located by key, since the original and its duplicate are both called "Gestionale".
  Vai(software, "IDUNICO", gestionale);
  Dialogs.Answers = {platform::TModalResult::mrYes};
  Comando("btnElimina");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare il software selezionato?");
  for (const std::string& row : Righe(Form, "IDSOFTWARE", {"ID"}))
    EXPECT_NE(row, "ID=" + gestionale);
  for (const std::string& row : Righe(Form, "IDHARDWARESW", {"IDSOFTWARE"}))
    EXPECT_NE(row, "IDSOFTWARE=" + gestionale);
  // The rows of Posta and of the duplicate must survive, which the loops above would not notice.
  EXPECT_EQ(Righe(Form, "IDHARDWARESW", {"IDSOFTWARE"}).size(), 2u);
  EXPECT_EQ(Righe(Form, "IDSOFTWARE", {"ID"}).size(), 2u);
}

TEST_F(SecurityItemsTest, SoftwareFromTheArchiveBringsItsFieldsAndTheRisksThePracticeHas) {
  Pagina(pgSoftware);
  arca::TArcaTable& software = *Form.ArcaTableSOFTWARE;
  Vai(software, "DESCRIZIONE", "SISTEMI OPERATIVI");
  const Rows before = Righe(Form, "SOFTWARE", {"IDUNICO"});
  // Nothing ticked: nothing changes.
  QTimer::singleShot(0, [] {
    // The command blocks inside the modal selection window, so the timer is started beforehand and
    // runs in that window's event loop. Conferma closes the window and lets the command continue.
    auto* form = dynamic_cast<TSelezionaForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    form->Conferma();
  });
  Comando("btnAppendi");
  EXPECT_EQ(Righe(Form, "SOFTWARE", {"IDUNICO"}), before);

  // The archive's first operating system, ticked; the practice has the risk its first link names.
  arca::TArcaTable archive;
  archive.SetDatabaseName(Path("archivio"));
  archive.SetTableName("IDSOFTWARE");
  archive.Open();
  archive.First();
  // The first link row names both a software item of the archive and a risk; the rest of the test
  // follows this pair.
  const int32_t first = archive.FieldByName("ID")->AsInteger();
  const int32_t risk = archive.FieldByName("IDRISCHIO")->AsInteger();
  const bool selected = archive.FieldByName("SELEZIONATO")->AsBoolean();
  archive.Close();
  auto risks = TabellaSeparata(Form, "RISCHI");
  // Stands on the highest key so that the loop can fill the gap: each call appends a row, which
  // becomes current, until its key reaches the one wanted. With 8 risks present and risk 12
  // wanted, 9 to 12 would be added. Their PADRE 9 keeps them out of the categories 1 to 4.
  risks->Last();
  while (risks->FieldByName("IDUNICO")->AsInteger() < risk) Rischio(*risks, 9, "Altro");
  QTimer::singleShot(0, [first] {
    auto* form = dynamic_cast<TSelezionaForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    // Grid rows are matched by the archive key kept in the first cell's UserRole, not by position
    // or text. Inverti toggles the tick, so it must be called once for the row.
    for (int row = 0; row < form->cxGrid->rowCount(); ++row)
      if (form->cxGrid->item(row, 0)->data(Qt::UserRole).toInt() == first)
        form->cxGrid->Inverti(row);
    form->Conferma();
  });
  Comando("btnAppendi");
  const std::string item = Id(software);
  // The new item goes under SISTEMI OPERATIVI, the category that was current when the command ran
  // and the first one created.
  EXPECT_EQ(software.FieldByName("PADRE")->AsInteger(), 1);
  EXPECT_EQ(software.FieldByName("TIPO")->AsInteger(), 1);
  EXPECT_EQ(software.FieldByName("ORDINE")->AsString(), item);
  EXPECT_EQ(software.FieldByName("DESCRIZIONE")->AsString(), "Microsoft Windows 11 Pro");
  EXPECT_EQ(software.FieldByName("PRODUTTORE")->AsString(), "Microsoft Corporation");
  EXPECT_EQ(software.FieldByName("VERSIONE")->AsString(), "11");
  // The link keeps the archive's tick, whichever it is, but names the new item's key. It is the
  // only link expected, as the practice has no risks beyond that number.
  EXPECT_EQ(Righe(Form, "IDSOFTWARE", {"ID", "IDRISCHIO", "SELEZIONATO"}),
            (Rows{"ID=" + item + " IDRISCHIO=" + std::to_string(risk) +
                  " SELEZIONATO=" + (selected ? "True" : "False")}));
}

TEST_F(SecurityItemsTest, HardwareTakesItsRootsTypeTheSoftwareAndItsRiskLinks) {
  Pagina(pgSoftware);
  // Here the software exists first and the hardware is added later, the reverse of the software
  // test; the link rows must come about either way.
  Vai(*Form.ArcaTableSOFTWARE, "DESCRIZIONE", "ANTIVIRUS");
  Comando("btnInserisci");
  const std::string antivirus = Id(*Form.ArcaTableSOFTWARE);

  Pagina(pgHardware);
  arca::TArcaTable& hardware = *Form.ArcaTableHARDWARE;
  Vai(hardware, "DESCRIZIONE", "ALTRO");
  const std::string altro = Id(hardware);
  Comando("btnAppendi");
  Descrivi(hardware, "Stampante");
  const std::string stampante = Id(hardware);
  EXPECT_EQ(hardware.FieldByName("PADRE")->AsString(), altro);
  EXPECT_EQ(hardware.FieldByName("TIPO")->AsInteger(), 1);  // the root's
  EXPECT_EQ(Righe(Form, "IDHARDWARE", {"ID", "IDRISCHIO"}),
            (Rows{"ID=" + stampante + " IDRISCHIO=8"}));  // "Guasto", category 4
  // TIPO 3 is the key of ANTIVIRUS, the software's category, and has nothing to do with the
  // hardware's own TIPO.
  EXPECT_EQ(Righe(Form, "IDHARDWARESW", {"ID", "TIPO", "IDSOFTWARE"}),
            (Rows{"ID=" + stampante + " TIPO=3 IDSOFTWARE=" + antivirus}));

  Comando("btnInserisci");
  Descrivi(hardware, "Scanner");
  const std::string scanner = Id(hardware);
  // Inserted while Stampante was current, Scanner comes before it. Both carry TIPO 1 from ALTRO,
  // whereas ELABORATORI has 0.
  EXPECT_EQ(Righe(Form, "HARDWARE", {"PADRE", "TIPO", "DESCRIZIONE"}),
            (Rows{"PADRE=0 TIPO=0 DESCRIZIONE=ELABORATORI", "PADRE=0 TIPO=1 DESCRIZIONE=ALTRO",
                  "PADRE=" + altro + " TIPO=1 DESCRIZIONE=Scanner",
                  "PADRE=" + altro + " TIPO=1 DESCRIZIONE=Stampante"}));

  Vai(hardware, "DESCRIZIONE", "Stampante");
  Comando("btnDuplica");
  const std::string copy = Id(hardware);
  // The duplicate has the highest key, so its software and risk links stand last.
  EXPECT_EQ(Righe(Form, "IDHARDWARESW", {"ID"}).back(), "ID=" + copy);
  EXPECT_EQ(Righe(Form, "IDHARDWARE", {"ID"}).back(), "ID=" + copy);

  // A root is refused without a question, so the message list stays empty and the next deletion is
  // the first to ask.
  Vai(hardware, "DESCRIZIONE", "ALTRO");
  Comando("btnElimina");
  EXPECT_TRUE(Dialogs.Messages.empty());
  // Two rows are called "Stampante" now; the key picks the duplicate.
  Vai(hardware, "IDUNICO", copy);
  Dialogs.Answers = {platform::TModalResult::mrYes};
  Comando("btnElimina");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare l'hardware selezionato?");
  // The two roots, Stampante and Scanner remain.
  EXPECT_EQ(Righe(Form, "HARDWARE", {"IDUNICO"}).size(), 4u);
  // The rows follow the item's key, not its place in the list, so Stampante comes before Scanner
  // although Scanner was inserted ahead of it.
  EXPECT_EQ(Righe(Form, "IDHARDWARESW", {"ID"}), (Rows{"ID=" + stampante, "ID=" + scanner}));
  EXPECT_EQ(Righe(Form, "IDHARDWARE", {"ID"}), (Rows{"ID=" + stampante, "ID=" + scanner}));
}

}  // namespace
}  // namespace tessaro
