// The document dialog: subjects chosen on each page become the copies of one merged document, in
// IMPORTA's order; the file page's imports (Vesk, text and Excel files, a failing one), the
// missing choice, the typed subject, the stored multiple data, the Bralto folder and the
// register's purposes.
#include "app/documents_dialog/stampa_documenti_form.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <map>

#include "app/imports/importa_txt_form.h"
#include "app/imports/importa_xls_form.h"
#include "app/imports/vesk_import.h"
#include "tests/app/documents_dialog/dialog_fixture.h"
#include "tests/documents/text/libreoffice_runner.h"

namespace tessaro {
namespace {

// A ".VESK" subject record with name, first name, town and postcode at their positions.
std::string Vesk(const std::string& surname, const std::string& name, const std::string& town) {
  // A record is 285 characters wide at fixed offsets: surname from 12, first name from 40, town
  // from 139, and a last character at 284. Each replace swaps equal lengths, so the offsets hold.
  // A surname may take at most 28 characters (12 to 39) before the first name overwrites it.
  std::string line(285, ' ');
  line.replace(0, 2, "04");
  line.replace(12, surname.size(), surname);
  line.replace(40, name.size(), name);
  line.replace(139, town.size(), town);
  line.replace(284, 1, "1");
  return line + "\r\n";
}

// An in-memory registry looked up by key alone: the root and the value's name are ignored, so a
// key in Values exists and has its value at once. Writes are dropped and CanWrite says no.
class TRegistroProva : public platform::IRegistry {
 public:
  bool KeyExists(platform::TRootKey, const std::string& key) override {
    return Values.count(key) > 0;
  }
  bool ValueExists(platform::TRootKey, const std::string& key, const std::string&) override {
    return Values.count(key) > 0;
  }
  std::string ReadString(platform::TRootKey, const std::string& key, const std::string&) override {
    // The count comes first because operator[] would insert an empty entry for an unknown key, and
    // KeyExists would then report it as present.
    return Values.count(key) > 0 ? Values[key] : std::string();
  }
  void CreateKey(platform::TRootKey, const std::string&) override {}
  void WriteString(platform::TRootKey, const std::string&, const std::string&,
                   const std::string&) override {}
  bool CanWrite(platform::TRootKey) override { return false; }
  std::map<std::string, std::string> Values;  // key -> its "DataPath"
};

// Runs the steps on the import's modal window once it shows, then closes it if still open.
template <class TForm>
void AllApertura(std::function<void(TForm&)> steps) {
  // Has to be called before the import: the import blocks in its modal window, and the zero timer
  // fires inside that window's event loop, when it is the active modal widget.
  QTimer::singleShot(0, [steps] {
    auto* form = dynamic_cast<TForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    steps(*form);
    // Steps that confirm or cancel have already hidden the window. One still showing is rejected,
    // since otherwise the blocking import would not return.
    if (form->isVisible()) form->reject();
  });
}

// The text wizard on a semicolon file from its start row, columns mapped in order.
std::function<void(TImportaTXTForm&)> Guidata(int startRow, const QStringList& targets) {
  // The row and the targets are captured by value, because the steps run later from a timer, when
  // Guidata's arguments are gone. The order follows the wizard's pages: start row, separator, then
  // column mapping.
  return [startRow, targets](TImportaTXTForm& w) {
    w.seRiga->setValue(startRow);
    w.Avanti();
    w.rbDelimitatori[dlPuntoVirgola]->setChecked(true);
    w.Avanti();
    // Row i of the mapping grid stands for column i of the file, with its combo box in cell (i,
    // 1). For "Neri Ada;Como" the targets {"RAGIONESOCIALE", "COMUNE"} send the first part to the
    // name and the second to the town.
    for (int i = 0; i < targets.size(); ++i)
      static_cast<QComboBox*>(w.grAssociazioni->cellWidget(i, 1))->setCurrentText(targets[i]);
    w.Fine();
  };
}

class StampaDocumentiFormTest : public DialogPracticeTest {
 protected:
  void SetUp() override {
    DialogPracticeTest::SetUp();
    ASSERT_TRUE(QDir(FRoot.path()).mkpath("testi"));
    // This name becomes the first half of the output's file name, "Alfa - Informativa.RTF"; the
    // template's base name gives the second half.
    Riga(Tabella("DATI"), {{"RAGIONESOCIALE", "Alfa"}, {"COMUNE", "Milano"}});
    Riga(Tabella("SOGGETTI"), {{"RAGIONESOCIALE", "Rossi Mario"}, {"COMUNE", "Roma"}});
    // FStampa is both input and output: the form reads the practice and template from it and
    // leaves the merged document's path in cDocumento.
    FStampa.fPraticaForm = Pratica();
    FStampa.lFormShow = true;
    FStampa.lStampaPadreZero = true;
    FStampa.cTestoBase =
        Template("Informativa.nrv", "Gentile $SOGGETTO.NOMINATIVO$ di $SOGGETTO.COMUNE$");
    FServizi.cTempPath = Folder("temp");
    FServizi.cSystemPath = Folder("sistema");
    // Counts how often the dialog marks the practice as modified.
    FServizi.SegnaPraticaModificata = [this] { ++FModifiche; };
  }

  std::string Template(const std::string& name, const std::string& text) {
    platform::TTextControl source;
    source.SetText(text);
    TPageRecord record;
    const std::string path = Folder("testi") + "/" + name;
    // The template goes through the program's own document writer, so the merge reads it in the
    // format it expects.
    SalvaDocumentoTX(path, 0, nullptr, record, false, source);
    return path;
  }

  std::string Write(const std::string& name, const std::string& text) {
    // The ".." puts the file beside the temp folder, not in it, so it stays apart from what the
    // imports do there.
    const std::string path = Folder("temp") + "/../" + name;
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
    return path;
  }

  // Loads the merged RTF into a text control to compare its plain text, apart from the formatting.
  static std::string Testo(const std::string& path) {
    platform::TTextControl read;
    read.Load(path, 0, platform::tfRTF, false);
    return read.Text();
  }

  static void Seleziona(QTableView* grid, std::initializer_list<int> rows) {
    // Cleared first so that rows selected earlier, by the form or by a previous step, do not join
    // the chosen ones.
    grid->clearSelection();
    for (const int row : rows)
      grid->selectionModel()->select(grid->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  TStampaDocumenti FStampa;
  TServiziStampaDocumenti FServizi;
  int FModifiche = 0;
};

TEST_F(StampaDocumentiFormTest, ImportedAndPracticeSubjectsMergeIntoOneDocumentByName) {
  // Two subjects come into the practice from a Vesk file, one was typed in the practice.
  const std::string vesk =
      Write("Clienti.VESK", Vesk("ZANELLA", "PIA", "Torino") + Vesk("BIANCHI", "LEA", "Bari"));
  // Two imported subjects plus the one from SetUp make the three grid rows expected below.
  ASSERT_EQ(ImportaFileVesk(vesk, Tabella("SOGGETTI"), Folder("temp")), 2);
  TStampaDocumentiForm form(FStampa, FServizi);
  EXPECT_EQ(StampaDocumentiFormAperta(), &form);
  ASSERT_EQ(form.cxGridSOGGETTI->model()->rowCount(), 3);
  // Rows are selected out of order on purpose: the copies follow the subjects' names (BIANCHI,
  // Rossi, ZANELLA), not the order of selection.
  Seleziona(form.cxGridSOGGETTI, {2, 0, 1});
  form.ButtonSTAMPAClick();
  // Checked before the result, so that a refused merge shows its own message in the test's output.
  ASSERT_TRUE(FDialogs.Messages.empty()) << FDialogs.Messages[0].Text;
  EXPECT_EQ(form.result(), QDialog::Accepted);
  ASSERT_EQ(FStampa.cDocumento, Folder("stampe") + "/Alfa - Informativa.RTF");
  EXPECT_EQ(Testo(FStampa.cDocumento),
            "Gentile BIANCHI LEA di Bari\nGentile Rossi Mario di Roma\nGentile ZANELLA PIA di "
            "Torino");

  // A second program reads the RTF as well, which shows that the file is valid outside the
  // program's own text control.
  QTemporaryDir converted;
  QString output;
  ASSERT_TRUE(ConvertWithLibreOffice(converted, "txt:Text (encoded):UTF8",
                                     {QString::fromStdString(FStampa.cDocumento)}, &output))
      << output.toStdString();
  QFile text(converted.filePath("out/Alfa - Informativa.txt"));
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  const QString merged = QString::fromUtf8(text.readAll());
  EXPECT_TRUE(merged.contains("Gentile ZANELLA PIA di Torino")) << merged.toStdString();
  // A placeholder left unfilled, such as $SOGGETTO.COMUNE$, would match this pattern.
  EXPECT_FALSE(merged.contains(QRegularExpression("\\$[A-Z.-]+\\$"))) << merged.toStdString();
}

TEST_F(StampaDocumentiFormTest, TheFilePageKeepsOnlyTheChosenRowsAndAMissingChoiceIsToldOf) {
  TStampaDocumentiForm form(FStampa, FServizi);
  form.PageControl->setCurrentIndex(TStampaDocumentiForm::pgFile);
  FDialogs.FileAnswer =
      Write("Elenco.VESK", Vesk("NERI", "ADA", "Como") + Vesk("VERDI", "ALE", "Pisa"));
  form.ImportaDaFile();
  ASSERT_EQ(form.cxGridFILE->model()->rowCount(), 2);
  // With no row selected the print is refused: one message, no document and a dialog that is not
  // accepted. The same form is then used again with a proper choice.
  form.cxGridFILE->clearSelection();
  form.ButtonSTAMPAClick();
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Text,
            "Selezionare almeno un soggetto o digitarne i dati nell'apposita sezione "
            "\"Inserimento dati\".");
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_TRUE(FStampa.cDocumento.empty());
  Seleziona(form.cxGridFILE, {1});
  form.ButtonSTAMPAClick();
  EXPECT_EQ(Testo(FStampa.cDocumento), "Gentile VERDI ALE di Pisa");
  // A second import replaces what the page held, also when the dialog is cancelled.
  form.PageControl->setCurrentIndex(TStampaDocumentiForm::pgFile);
  // An empty FileAnswer stands for a file dialog that was cancelled.
  FDialogs.FileAnswer.reset();
  form.ImportaDaFile();
  EXPECT_EQ(form.cxGridFILE->model()->rowCount(), 0);
}

TEST_F(StampaDocumentiFormTest, TheFilePageImportsTextAndExcelFilesThroughTheirWindows) {
  TStampaDocumentiForm form(FStampa, FServizi);
  form.PageControl->setCurrentIndex(TStampaDocumentiForm::pgFile);
  FDialogs.FileAnswer = Write("Clienti.csv", "Nome;Comune\nNeri Ada;Como\nVerdi Ale;Pisa\n");
  AllApertura<TImportaTXTForm>(Guidata(2, {"RAGIONESOCIALE", "COMUNE"}));
  form.ImportaDaFile();
  ASSERT_EQ(form.cxGridFILE->model()->rowCount(), 2);
  // A completed text import stores its settings here; a failed one leaves no such file, as the
  // next test checks.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(Folder("sistema") + "/import_txt.def")));

  // A workbook replaces them.
  FDialogs.FileAnswer = std::string(TESSARO_IMPORT_FIXTURES) + "/Soggetti.xlsx";
  AllApertura<TImportazioneXLSForm>([](TImportazioneXLSForm& x) {
    x.cbRagioneSociale1->setCurrentIndex(1);
    x.cbRagioneSociale2->setCurrentIndex(0);
    x.cbComune->setCurrentIndex(4);
    x.OK();
  });
  form.ImportaDaFile();
  ASSERT_EQ(form.cxGridFILE->model()->rowCount(), 2);
  Seleziona(form.cxGridFILE, {1});
  form.ButtonSTAMPAClick();
  ASSERT_TRUE(FDialogs.Messages.empty()) << FDialogs.Messages[0].Text;
  // The bytes C3 AC are UTF-8 for the accented i, so the letter has survived the workbook, the
  // table, the merge and the RTF.
  EXPECT_EQ(Testo(FStampa.cDocumento), "Gentile Rossi Mario di Forl\xC3\xAC");
}

TEST_F(StampaDocumentiFormTest, AFailedOrCancelledImportLeavesTheStoredMultipleDataAsTheyWere) {
  // Two stored rows, one with a blank name, so the check also notices if a blank row is dropped or
  // moved.
  Riga(Tabella("MULTIPLI"), {{"RAGIONESOCIALE", ""}});
  Riga(Tabella("MULTIPLI"), {{"RAGIONESOCIALE", "Presente"}});
  TStampaDocumentiForm form(FStampa, FServizi);
  form.PageControl->setCurrentIndex(TStampaDocumentiForm::pgMultipli);
  // The first line is valid and the second puts "x" into the numeric TIPO. The import thus fails
  // after a good row, and that row must not stay either.
  FDialogs.FileAnswer = Write("Errato.txt", "Alfa;1\nBeta;x\n");
  AllApertura<TImportaTXTForm>(Guidata(1, {"RAGIONESOCIALE", "TIPO"}));
  form.ImportaDaFile();
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
  // Walks the form's own table, so each call leaves its cursor at the end.
  const auto names = [&form] {
    std::vector<std::string> values;
    for (form.ArcaTableMULTIPLI.First(); !form.ArcaTableMULTIPLI.Eof();
         form.ArcaTableMULTIPLI.Next())
      values.push_back(form.ArcaTableMULTIPLI.FieldByName("RAGIONESOCIALE")->AsString());
    return values;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"", "Presente"}));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Folder("sistema") + "/import_txt.def")));

  // The file answer set above still stands. The wizard is cancelled on its third page, after the
  // file has been read but before anything is confirmed.
  AllApertura<TImportaTXTForm>([](TImportaTXTForm& w) {
    w.Avanti();
    w.Avanti();
    w.btnAnnulla->click();
  });
  form.ImportaDaFile();
  EXPECT_EQ(names(), (std::vector<std::string>{"", "Presente"}));
}

TEST_F(StampaDocumentiFormTest, TheTypedSubjectIsUsedOnceAndMultipleDataAreStored) {
  {
    // The block destroys this form before the second one is built on the same FStampa.
    TStampaDocumentiForm form(FStampa, FServizi);
    form.PageControl->setCurrentIndex(TStampaDocumentiForm::pgSingolo);
    // The record is left in edit without a Post, so printing has to take the pending values.
    form.ArcaTableIMPORTA.Edit();
    form.ArcaTableIMPORTA.FieldByName("RAGIONESOCIALE")->SetAsString("Gamma Snc");
    form.ArcaTableIMPORTA.FieldByName("COMUNE")->SetAsString("LECCO");
    form.ButtonSTAMPAClick();
    EXPECT_EQ(Testo(FStampa.cDocumento), "Gentile Gamma Snc di LECCO");
  }
  // The typed subject went into the document alone: the practice keeps its one subject and is not
  // marked as modified.
  EXPECT_EQ(Tabella("SOGGETTI").RecordCount(), 1);
  EXPECT_EQ(FModifiche, 0);

  TStampaDocumentiForm form(FStampa, FServizi);
  form.PageControl->setCurrentIndex(TStampaDocumentiForm::pgMultipli);
  FDialogs.FileAnswer = Write("Multipli.VESK", Vesk("ORO", "GIO", "Lodi"));
  form.ImportaDaFile();
  // Unlike the typed subject, multiple data belong to the practice, so importing them marks it as
  // modified, once for the whole file.
  EXPECT_EQ(FModifiche, 1);
  EXPECT_EQ(form.ArcaTableMULTIPLI.RecordCount(), 1);
  Seleziona(form.cxGridMULTIPLI, {0});
  form.ButtonSTAMPAClick();
  EXPECT_EQ(Testo(FStampa.cDocumento), "Gentile ORO GIO di Lodi");
}

TEST_F(StampaDocumentiFormTest, TheRegisterSelectionFillsItsFieldOrSaysDataAreMissing) {
  FStampa.cTestoBase = Template("Consenso.nrv", "$SOGGETTO.NOMINATIVO$: $SELEZIONA-TRATTAMENTI$");
  {
    TStampaDocumentiForm form(FStampa, FServizi);
    // BANCHEDATI has no rows yet. The document shows the missing-data text and not "mai", so the
    // selection is not asked for when there is nothing to select.
    form.SelezioneRegistro = [](const TPraticaStampa&) -> std::string { return "mai"; };
    Seleziona(form.cxGridSOGGETTI, {0});
    form.ButtonSTAMPAClick();
    EXPECT_EQ(Testo(FStampa.cDocumento), "Rossi Mario: #DATI-MANCANTI#");
  }
  Riga(Tabella("BANCHEDATI"), {{"DESCRIZIONE", "Clienti"}, {"FINALITA", "Fatture; Contratti"}});
  Riga(Tabella("BANCHEDATI"), {{"DESCRIZIONE", "Fornitori"}, {"FINALITA", "Ordini"}});
  // Built after the two rows are added, because its tree must already list them in the next check.
  TSelezionaRegistroAttivitaForm registro(Pratica());
  ASSERT_EQ(registro.cxTreeListREGISTRI->topLevelItemCount(), 2);
  // Nothing is ticked at first, so there is nothing to confirm and OK stays disabled until the
  // selection is inverted.
  EXPECT_FALSE(registro.btnOK->isEnabled());
  registro.InvertiSelezione();
  EXPECT_TRUE(registro.btnOK->isEnabled());
  registro.OK();
  EXPECT_EQ(registro.cResult, "- Contratti\r\n- Fatture");
  // Cancelling replaces even a result already confirmed with the missing-data text.
  registro.Annulla();
  EXPECT_EQ(registro.cResult, "#DATI-MANCANTI#");
}

TEST(FinalitaSelezionate, SplitsSortsTrimsAndKeepsEachPurposeOnce) {
  // Each string is split at semicolons and its parts trimmed. In the first case Fatturazione
  // occurs twice, once after a space, and comes out once. In the second "" and " ; " trim to
  // nothing, which counts as no purpose, like the empty list.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"Marketing; Fatturazione", "Fatturazione"}, "- Fatturazione\r\n- Marketing"},
      {{"", " ; "}, "#DATI-MANCANTI#"},
      {{}, "#DATI-MANCANTI#"},
      {{"b;a", "c"}, "- c\r\n- a\r\n- b"},
  };
  for (const auto& [finalita, expected] : cases) EXPECT_EQ(FinalitaSelezionate(finalita), expected);
}

TEST(CartellaDatiBralto, TheLatestYearKeyWinsThenThePlainKey) {
  TRegistroProva registry;
  // With no key present the result is an empty string, not an exception.
  EXPECT_EQ(CartellaDatiBralto(registry), "");
  registry.Values["\\SOFTWARE\\Norvel\\Bralto"] = "/dati/base";
  EXPECT_EQ(CartellaDatiBralto(registry), "/dati/base");
  registry.Values["\\SOFTWARE\\Norvel\\Bralto2014"] = "/dati/2014";
  // The plain key and the 2014 one are still set here, so the latest year must win over both.
  registry.Values["\\SOFTWARE\\Norvel\\Bralto2016"] = "/dati/2016";
  EXPECT_EQ(CartellaDatiBralto(registry), "/dati/2016");
}

}  // namespace
}  // namespace tessaro
