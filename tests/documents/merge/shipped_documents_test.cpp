// Every document command produces its document from a sample practice with a record of every kind
// the merge reads, and each document converts in LibreOffice with no "$...$" field left; the
// generated lists show in the documents that hold them. The system administrator's appointment in
// every output format.
#include <gtest/gtest.h>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>

#include "tests/documents/merge/practice_fixture.h"
#include "tests/documents/text/libreoffice_runner.h"
#include "tools/template_check/document_commands.h"
#include "tools/template_check/merge_names.h"

namespace tessaro {
namespace {

// A field is a dollar sign, a capital letter, then capitals, digits, "_", "." or "-", and a
// closing dollar sign. An amount such as "$5$" or a lower case word does not match.
const QRegularExpression kField(R"(\$[A-Z][A-Z0-9_.-]*\$)");

// SetUp fills one practice, Produce runs the merge for a command and returns the document's path,
// and the tests convert the documents and search the resulting text. Rows are linked by IDUNICO
// values read back from the tables, so the order in which they are added matters.
class ShippedDocumentsTest : public PracticeTest {
 protected:
  void SetUp() override {
    // Has to run first: the rows below need the engine, the session and the tables it creates.
    PracticeTest::SetUp();
    // The name "Alfa" also begins the file name of each document, as in "Alfa - Nomina
    // dell'amministratore di sistema.RTF".
    Riga(Tabella("DATI"), {{"RAGIONESOCIALE", "Alfa"},
                           {"INDIRIZZO", "Via Roma 1"},
                           {"COMUNE", "MILANO"},
                           {"PROVINCIA", "MI"},
                           {"CAP", "20100"},
                           {"CODICEFISCALE", "01234567890"},
                           {"PARTITAIVA", "01234567890"},
                           {"EMAIL", "privacy@alfa.it"},
                           {"SITO", "www.alfa.it"},
                           {"RAPPRESENTANTILEGALI", "Carlo Verdi"}});
    // Every role on one subject and another person with access rights.
    const TSoggettiProva prova = SoggettiProva();
    const std::string& rossi = prova.rossi;
    const std::string& beta = prova.beta;
    // Under the new practice's head "ELABORATORI".
    arca::TArcaTable& hardware = Tabella("HARDWARE");
    // Moves to the head row that the new practice already contains.
    hardware.First();
    // The list of values is built before Riga appends, so IDUNICO is still that of the head row
    // and becomes the parent of "Server".
    Riga(hardware, {{"PADRE", hardware.FieldByName("IDUNICO")->AsString()},
                    {"ORDINE", "2"},
                    {"DESCRIZIONE", "Server"},
                    {"RESPONSABILEMANUTENZIONE", rossi},
                    {"RESPONSABILECREDENZIALI", rossi}});
    Riga(Tabella("LUOGHI"),
         {{"ORDINE", "1"}, {"DESCRIZIONE", "Ufficio di Milano"}, {"RESPONSABILE", rossi}});
    arca::TArcaTable& banche = Tabella("BANCHEDATI");
    // The data processor is given in the form with tabs: subject, date and task. PADRE "0" makes
    // this row a tree top, which prints only when the command asks for tops.
    Riga(banche, {{"PADRE", "0"},
                  {"ORDINE", "1"},
                  {"DESCRIZIONE", "Gestione del personale"},
                  {"FINALITA", "Paghe; Contributi"},
                  {"INTERESSATI", "Dipendenti"},
                  {"CATDATI", "Dati anagrafici"},
                  {"TERMINICANCELLAZIONE", "10 anni"},
                  {"IDRESPONSABILITRATTAMENTO", beta + "\t01/02/2024\tElaborazione paghe"},
                  {"STAMPAMISURE", "True"},
                  {"STAMPAINCARICATI", "True"}});
    // The rows of RISCHI and IDBANCHEDATI below take their ID from the row the cursor is on.
    banche.First();
    // The practice's four categories (IDUNICO 1 to 4) with a risk of the first, and a category of
    // the activity with its risk.
    arca::TArcaTable& rischi = Tabella("RISCHI");
    // The order gives the numbers: "LUOGHI" is posted first and gets IDUNICO 1, which the risk
    // "Furto" names as its parent.
    for (const char* categoria : {"LUOGHI", "SOGGETTI", "SOFTWARE", "HARDWARE"})
      Riga(rischi, {{"ID", "0"}, {"PADRE", "0"}, {"TITOLO", categoria}});
    Riga(rischi, {{"ID", "0"}, {"PADRE", "1"}, {"TITOLO", "Furto"}, {"MISURE", "Porta blindata"}});
    Riga(rischi,
         {{"ID", banche.FieldByName("IDUNICO")->AsString()}, {"PADRE", "0"}, {"TITOLO", "LUOGHI"}});
    // PADRE is read while the cursor is still on the category just posted, so no other row may be
    // added to RISCHI between the two. The valuation of 9 appears in the register as "Alto".
    Riga(rischi, {{"ID", banche.FieldByName("IDUNICO")->AsString()},
                  {"PADRE", rischi.FieldByName("IDUNICO")->AsString()},
                  {"TITOLO", "Cassetti aperti"},
                  {"PROBABILITARISCHIO", "3"},
                  {"ENTITADANNORISCHIO", "3"},
                  {"VALUTAZIONERISCHIO", "9"}});
    arca::TArcaTable& corsi = Tabella("FORMAZIONE");
    Riga(corsi, {{"PADRE", "0"}, {"ORDINE", "1"}, {"DESCRIZIONE", "Privacy di base"}});
    // Puts the cursor on the course whose IDUNICO the participant's row needs.
    corsi.First();
    Riga(Tabella("IDFORMAZIONE"), {{"ID", corsi.FieldByName("IDUNICO")->AsString()},
                                   {"IDSOGGETTO", rossi},
                                   {"SELEZIONATO", "True"}});
    // The flags L and M are set and no others, which the register shows as "LM" before the name.
    Riga(Tabella("IDBANCHEDATI"), {{"ID", banche.FieldByName("IDUNICO")->AsString()},
                                   {"IDSOGGETTO", rossi},
                                   {"SELEZIONATOL", "True"},
                                   {"SELEZIONATOM", "True"}});
    // Commands with form_show read this in-memory table instead of one of the practice, so it must
    // exist before Produce runs.
    arca::TArcaTable& importa = Importa();
    Riga(importa, {{"RAGIONESOCIALE", "Cliente Uno"},
                   {"INDIRIZZO", "Corso Italia 4"},
                   {"CAP", "10100"},
                   {"COMUNE", "Torino"},
                   {"PROVINCIA", "TO"}});
    arca::TArcaTable& intestazione = Tabella("INTESTAZIONE", Folder("sistema"));
    // A picture wider than 200 pixels, so the documents also go through the scaling of the logo.
    QImage logo(400, 100, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    intestazione.Append();
    dynamic_cast<platform::TBlobField*>(intestazione.FieldByName("FIGURA"))
        ->SetBytes(png.toStdString());
    intestazione.Post();
  }

  static std::string Template(std::string_view name) {
    return std::string(TESSARO_BUILT_TEMPLATES_DIR) + "/" + std::string(name) + ".nrv";
  }

  // Whether the built template holds a generated list.
  static bool UsesGeneratedList(const std::string& path) {
    platform::TTextControl tx;
    TPageRecord record;
    platform::TDialogsRecorder quiet;
    CaricaDocumentoTX(path, platform::tfNative, false, nullptr, tx, false, record);
    for (const auto& match : kField.globalMatch(QString::fromStdString(tx.Text()))) {
      const QString field = match.captured();
      // Takes off the two dollar signs: of "$ABC$", five characters long, the three from position
      // 1 are left.
      if (template_check::IsGeneratedList(field.mid(1, field.size() - 2).toStdString()))
        return true;
    }
    return false;
  }

  // Builds a fresh request for each command, so nothing carries over from the document before. An
  // empty path means that no document was produced.
  std::string Produce(const template_check::DocumentCommand& command) {
    TStampaDocumenti stampa;
    stampa.fPraticaForm = Pratica();
    stampa.cTestoBase = Template(command.template_name);
    stampa.cCampoId = std::string(command.key_field);
    stampa.lFormShow = command.form_show;
    // Tree tops print for every key field except these three, whose documents leave out rows with
    // PADRE "0".
    stampa.lStampaPadreZero = command.key_field != "INCARICHI_1" &&
                              command.key_field != "INCARICHI_2" &&
                              command.key_field != "IDSOGGETTO";
    // Both branches open a new component on the table; the fixture keeps it until TearDown, so the
    // pointer stays valid during the merge.
    stampa.ArcaTableTEMP =
        command.form_show ? &Tabella("IMPORTA", "Memory") : &Tabella(std::string(command.table));
    stampa.cSelezionaTrattamenti = "- Paghe";
    return GeneraDocumento(stampa);
  }
};

TEST_F(ShippedDocumentsTest, EveryDocumentConvertsWithoutFieldsLeft) {
  QStringList documents;
  QStringList withLists;
  for (const auto& command : template_check::DocumentCommands()) {
    const std::string path = Produce(command);
    // The first message recorded, if there is one, tells why the document is missing.
    ASSERT_FALSE(path.empty()) << command.template_name << ": "
                               << (FDialogs.Messages.empty() ? "" : FDialogs.Messages[0].Text);
    // The extension follows from format 2, set by the base fixture.
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).fileName().toStdString(),
              "Alfa - " + std::string(command.template_name) + ".RTF");
    documents << QString::fromStdString(path);
    // The base name is kept because the converted text file will have the same one.
    if (UsesGeneratedList(Template(command.template_name)))
      withLists << QFileInfo(QString::fromStdString(path)).completeBaseName();
  }
  // Both counts are fixed: a new command, or a list added to a template, has to be reflected here.
  EXPECT_EQ(documents.size(), 15);
  EXPECT_EQ(withLists.size(), 2);
  ASSERT_TRUE(FDialogs.Messages.empty()) << FDialogs.Messages[0].Text;
  QString output;
  // All documents are converted in one run, which works because their base names differ. The PDF
  // is checked just for its existence; the text version is the one searched.
  ASSERT_TRUE(ConvertWithLibreOffice(FRoot, "pdf", documents, &output)) << output.toStdString();
  ASSERT_TRUE(ConvertWithLibreOffice(FRoot, "txt:Text (encoded):UTF8", documents, &output))
      << output.toStdString();
  QMap<QString, QString> lists;
  for (const QString& document : documents) {
    const QString name = QFileInfo(document).completeBaseName();
    EXPECT_TRUE(QFile::exists(FRoot.filePath("out/" + name + ".pdf"))) << name.toStdString();
    QFile text(FRoot.filePath("out/" + name + ".txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << name.toStdString();
    const QString content = QString::fromUtf8(text.readAll());
    // On failure the message names the first field left in the text.
    EXPECT_FALSE(content.contains(kField))
        << name.toStdString() << ": " << kField.match(content).captured().toStdString();
    // Some documents print the company name in capitals, so either form is accepted.
    EXPECT_TRUE(content.contains("ALFA") || content.contains("Alfa")) << name.toStdString();
    if (withLists.contains(name)) lists[name] = content;
  }
  // If the name is not in the map, value gives an empty string and the checks below fail one by
  // one.
  const QString registro = lists.value("Alfa - Registro delle attività di trattamento");
  // The expected texts trace back to SetUp: "LM" to the two flags, "Alto" to the valuation of 9,
  // "Porta blindata" to the measure of the practice's own risk and "Server" to the hardware row.
  // The name in capitals comes from "Rossi Mario".
  for (const char* text :
       {"Gestione del personale", "Finalità perseguite: Paghe; Contributi",
        "Analisi dei rischi e misure preventive e correttive relative all'accesso ai locali",
        "1) Cassetti aperti", "Valutazione globale del rischio: Alto", "LM\tRossi Mario",
        "Misure preventive e correttive - rischi relativi all'accesso ai locali", "Porta blindata",
        "ROSSI MARIO, residente in Monza (MB)", "per il seguente strumento: Server"})
    EXPECT_TRUE(registro.contains(QString::fromUtf8(text))) << text << "\n"
                                                            << registro.toStdString();
  const QString formazione =
      lists.value("Alfa - Pianificazione degli interventi formativi previsti");
  // The participant is listed because the row in IDFORMAZIONE links Rossi to the course with
  // SELEZIONATO set.
  for (const char* text : {"1) Privacy di base", "Elenco dei partecipanti:", "- Rossi Mario"})
    EXPECT_TRUE(formazione.contains(QString::fromUtf8(text))) << text << "\n"
                                                              << formazione.toStdString();
}

TEST_F(ShippedDocumentsTest, SystemAdministratorInEveryOutputFormat) {
  const auto* command =
      template_check::FindCommandByTemplate("Nomina dell'amministratore di sistema");
  // Stops the test here if no command has this template, since the pointer is used below.
  ASSERT_NE(command, nullptr);
  QStringList documents;
  for (const auto& [tipo, extension] :
       std::vector<std::pair<int, std::string>>{{0, "DOC"}, {1, "NRV"}, {2, "RTF"}, {3, "HTML"}}) {
    // The setting is read anew through Impostazioni, so changing it before Produce is enough to
    // switch the format.
    FAmbiente.Settings.nTipoWP = tipo;
    const std::string path = Produce(*command);
    ASSERT_EQ(path, Folder("stampe") + "/Alfa - Nomina dell'amministratore di sistema." + extension)
        << (FDialogs.Messages.empty() ? "" : FDialogs.Messages[0].Text);
    // Format 1 is the control's native format; its name is checked above, but it is not handed to
    // LibreOffice.
    if (tipo != 1) documents << QString::fromStdString(path);
  }
  ASSERT_TRUE(FDialogs.Messages.empty()) << FDialogs.Messages[0].Text;
  // The three documents share their name: each converts on its own.
  for (const QString& document : documents) {
    QString output;
    // Converting them together would make the three results write to the same text file.
    ASSERT_TRUE(ConvertWithLibreOffice(FRoot, "txt:Text (encoded):UTF8", {document}, &output))
        << output.toStdString();
    QFile text(FRoot.filePath("out/" + QFileInfo(document).completeBaseName() + ".txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(text.readAll());
    // Deletes the result after reading, so a conversion that wrote nothing could not pass on the
    // text of the previous format.
    text.remove();
    EXPECT_TRUE(content.contains("ROSSI MARIO, residente in Monza")) << document.toStdString();
    // The list shows "Server" because its row in HARDWARE names Rossi as the person responsible.
    EXPECT_TRUE(content.contains("- Server")) << document.toStdString();
    EXPECT_FALSE(content.contains(kField)) << document.toStdString();
  }
}

}  // namespace
}  // namespace tessaro
