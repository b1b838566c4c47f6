// The merge driver: one copy per key of each qualifying record, page breaks between copies, the
// output name, format and opening, and what a failing template leaves.
#include "documents/merge/stampa_documenti.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTextBlock>

#include "documents/text/text_control_routines.h"
#include "tests/documents/merge/practice_fixture.h"

namespace tessaro {
namespace {

// Every test starts from the same small practice: one controller in DATI, three subjects and one
// hardware item. The merge reports through objects inherited from the base, so tests read
// FDialogs.Messages for what the user was told, FShell.Opened for what was opened, and the folders
// under Folder() for what was left on disk.
class StampaDocumentiTest : public PracticeTest {
 protected:
  void SetUp() override {
    PracticeTest::SetUp();
    // Template() saves into this folder, so it has to exist before a test body runs. mkpath also
    // succeeds when the folder is already there.
    ASSERT_TRUE(QDir(FRoot.path()).mkpath("testi"));
    Riga(Tabella("DATI"), {{"RAGIONESOCIALE", "Alfa"}, {"COMUNE", "Milano"}});
    arca::TArcaTable& soggetti = Tabella("SOGGETTI");
    // INCARICHI is a bit mask read from the left: role 1 is the bit 8 and role 4 the bit 1. Rossi
    // (8) has role 1 only, Beta (1) role 4 only, and Bianchi (12 = 8 + 4) roles 1 and 2. Nobody
    // has role 3, the bit 2, which one test relies on.
    Riga(soggetti, {{"RAGIONESOCIALE", "Rossi Mario"},
                    {"TIPO", "1"},
                    {"INCARICHI", "8"},
                    {"EMAIL", "rossi@example.org"}});
    Riga(soggetti, {{"RAGIONESOCIALE", "Beta S.r.l."}, {"TIPO", "2"}, {"INCARICHI", "1"}});
    Riga(soggetti, {{"RAGIONESOCIALE", "Bianchi Anna"}, {"TIPO", "1"}, {"INCARICHI", "12"}});
    // The hardware refers to its maintainer by subject id, so this record can be written only
    // after the subjects are in the table.
    Riga(Tabella("HARDWARE"), {{"PADRE", "1"},
                               {"DESCRIZIONE", "Server di rete"},
                               {"RESPONSABILEMANUTENZIONE", Id("Rossi Mario")}});
  }

  // Returns the id as text, the form in which the other records store it. The lookup moves the
  // current record of SOGGETTI. A name that is not found fails the test but does not stop it, and
  // the id returned is then that of whatever record is current.
  std::string Id(const std::string& name) {
    arca::TArcaTable& soggetti = Tabella("SOGGETTI");
    EXPECT_TRUE(soggetti.Locate("RAGIONESOCIALE", platform::TVariant(name), {}));
    return soggetti.FieldByName("IDUNICO")->AsString();
  }

  // Saves the template with the program's own save routine, so the merge reads a file in the real
  // format. The name carries its extension, and the returned path is what EseguiStampaDocumenti
  // takes.
  std::string Template(const std::string& name, const std::string& text) {
    platform::TTextControl source;
    source.SetText(text);
    TPageRecord record;
    record.Reserved = {7, 9};
    const std::string path = Folder("testi") + "/" + name;
    SalvaDocumentoTX(path, 0, nullptr, record, false, source);
    return path;
  }

  // The RTF document read back: its text and the number of paragraphs that start a page.
  struct TLetto {
    std::string Text;
    int PageBreaks = 0;
  };
  // The file is always read as RTF, whatever its extension, so this helper suits only merges whose
  // output format is RTF.
  static TLetto Read(const std::string& path) {
    platform::TTextControl read;
    read.Load(path, 0, platform::tfRTF, false);
    TLetto result{read.Text()};
    // The break policy is a set of flags, so one bit is tested instead of comparing the whole
    // value. A first copy starts without a break, which makes the count one less than the number
    // of copies.
    for (QTextBlock block = read.Document().begin(); block.isValid(); block = block.next())
      if (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        ++result.PageBreaks;
    return result;
  }
  // The search goes on one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa". An empty part would count every position, giving the length plus one.
  static int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }
};

TEST_F(StampaDocumentiTest, RoleKeysGiveOneCopyPerSubjectWithThatRole) {
  // The template mixes the sources a merge draws on: the subject holding the role (RMAN), the list
  // of the hardware that subject maintains, a field of the driving table itself (SOGGETTI), the
  // controller and today's date.
  const std::string lettera = Template(
      "Lettera.nrv",
      "Nomina di $RMAN.NOMINATIVO$: $RMAN.DATICOMPLETI$\r\nStrumenti:\r\n$RMAN.HARDWARE$\r\n"
      "Posta $SOGGETTI.EMAIL$ del titolare $TITOLARE.RAGIONESOCIALE$, $DATA-ODIERNA$");
  // An earlier document of the same name is replaced.
  const std::string expected = Folder("stampe") + "/Alfa - Lettera.RTF";
  QFile old(QString::fromStdString(expected));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("vecchio");
  old.close();
  arca::TArcaTable& soggetti = Tabella("SOGGETTI");
  // A recognisable value, so that the check after the merge can tell master fields that were put
  // back from ones left cleared.
  soggetti.SetMasterFields("IDUNICO");

  // The return value is the path of the document written, and empty when nothing was produced. The
  // last argument is false here, so the merge runs without the dialog.
  EXPECT_EQ(EseguiStampaDocumenti(Pratica(), lettera, "INCARICHI_1", soggetti, false, false),
            expected);
  // The streamed text is evaluated only when the assertion fails, so Messages[0] is not read from
  // an empty list.
  ASSERT_TRUE(FDialogs.Messages.empty()) << FDialogs.Messages[0].Text;
  const TLetto letto = Read(expected);
  // Bianchi Anna (12 = 1100) and Rossi Mario (8), by name; Beta (1) has not the role.
  EXPECT_EQ(Count(letto.Text, "Nomina di "), 2);
  EXPECT_EQ(letto.PageBreaks, 1);
  // An absent first text gives npos, the largest value, so the comparison fails in that case too.
  // The name appears as stored in NOMINATIVO and in capitals in DATICOMPLETI.
  EXPECT_LT(letto.Text.find("Nomina di Bianchi Anna: BIANCHI ANNA, residente in"),
            letto.Text.find("Nomina di Rossi Mario: ROSSI MARIO"));
  // The line breaks typed as \r\n come back as single paragraph ends, and the hardware list adds
  // no empty line before the next paragraph.
  EXPECT_NE(letto.Text.find("Strumenti:\n- Server di rete\nPosta rossi@example.org"),
            std::string::npos)
      << letto.Text;
  // No dollar sign is left, so each field was replaced, the date included. The date's value
  // changes daily and is not compared here.
  EXPECT_EQ(letto.Text.find('$'), std::string::npos) << letto.Text;
  // Two copies make one document, so there is one opening.
  EXPECT_EQ(FShell.Opened, std::vector<std::string>{expected});
  // The driving table has its master fields back; the copy of the template is gone; the working
  // folder is the program's.
  EXPECT_EQ(soggetti.MasterFields(), "IDUNICO");
  EXPECT_TRUE(QDir(QString::fromStdString(Folder("temp"))).entryList({"TEMP*"}).isEmpty());
  EXPECT_EQ(QDir::currentPath().toStdString(), Folder("bin"));

  // The backup keeper is role 4: the value 1.
  EXPECT_EQ(EseguiStampaDocumenti(Pratica(), lettera, "INCARICHI_4", soggetti, true, false),
            expected);
  // This run writes to the same path as the first, so a count of 1 also shows that the earlier two
  // copies were replaced, not added to.
  EXPECT_EQ(Count(Read(expected).Text, "Nomina di "), 1);
}

TEST_F(StampaDocumentiTest, WithoutQualifyingRecordTheBareTemplateIsSaved) {
  // Role 3 is the bit 2, which none of 8, 1 and 12 contains. A document is still written and its
  // path returned, but its fields stay as typed because there is no record to fill them from.
  const std::string lettera = Template("Vuota.nrv", "Nomina di $RMAN.NOMINATIVO$");
  EXPECT_EQ(
      EseguiStampaDocumenti(Pratica(), lettera, "INCARICHI_3", Tabella("SOGGETTI"), false, false),
      Folder("stampe") + "/Alfa - Vuota.RTF");
  EXPECT_EQ(Read(Folder("stampe") + "/Alfa - Vuota.RTF").Text, "Nomina di $RMAN.NOMINATIVO$");
}

TEST_F(StampaDocumentiTest, DataProcessorsOfAnActivityWithAndWithoutContract) {
  // The processor comes from SOGGETTI through the id in the activity, while the contract date and
  // object come from the activity's own entry for that processor.
  const std::string lettera =
      Template("Contratto.nrv",
               "$RTDP.NOMINATIVO$ per $REGISTROTRATTAMENTI.DESCRIZIONE$ dal "
               "$REGISTROTRATTAMENTI.DATACONTRATTO$: $REGISTROTRATTAMENTI.OGGETTOCONTRATTO$");
  arca::TArcaTable& banche = Tabella("BANCHEDATI");
  // Processors are joined by semicolons, and here each entry is a bare id without contract data.
  // This single record therefore yields two copies.
  Riga(banche, {{"PADRE", "0"},
                {"ORDINE", "1"},
                {"DESCRIZIONE", "Paghe"},
                {"IDRESPONSABILITRATTAMENTO", Id("Beta S.r.l.") + ";" + Id("Rossi Mario")}});
  // An entry with a contract has three parts separated by tabs: the subject id, the contract date
  // and the contract object.
  Riga(banche, {{"PADRE", "0"},
                {"ORDINE", "2"},
                {"DESCRIZIONE", "Clienti"},
                {"IDRESPONSABILITRATTAMENTO", Id("Bianchi Anna") + "\t01/02/2020\tAssistenza"}});
  const std::string path =
      EseguiStampaDocumenti(Pratica(), lettera, "IDRESPONSABILITRATTAMENTO", banche, true, false);
  const TLetto letto = Read(path);
  // Two copies for Paghe and one for Clienti make three, with a break before the second and the
  // third.
  EXPECT_EQ(letto.PageBreaks, 2);
  // Contract data that the entry lacks are not left blank: the placeholder takes the place of both
  // the date and the object.
  EXPECT_NE(letto.Text.find("Beta S.r.l. per Paghe dal #DATI-MANCANTI#: #DATI-MANCANTI#"),
            std::string::npos)
      << letto.Text;
  EXPECT_NE(letto.Text.find("Rossi Mario per Paghe dal #DATI-MANCANTI#"), std::string::npos);
  EXPECT_NE(letto.Text.find("Bianchi Anna per Clienti dal 01/02/2020: Assistenza"),
            std::string::npos);
}

TEST_F(StampaDocumentiTest, OutputFormatsAndMissingDataInRed) {
  const std::string lettera = Template("Dati.nrv", "Manca: #DATI-MANCANTI#");
  arca::TArcaTable& dati = Tabella("DATI");
  // The position of each format is the value of nTipoWP that selects it, and the extension shows
  // that the setting took effect.
  const std::pair<int, const char*> formats[] = {{0, "DOC"}, {1, "NRV"}, {2, "RTF"}, {3, "HTML"}};
  for (const auto& [tipo, extension] : formats) {
    // The settings are read anew at each merge, so changing them between calls is enough.
    FAmbiente.Settings.nTipoWP = tipo;
    FAmbiente.Settings.cPenndraPath = "penndra";
    EXPECT_EQ(EseguiStampaDocumenti(Pratica(), lettera, "", dati, true, false),
              Folder("stampe") + "/Alfa - Dati." + extension);
  }
  EXPECT_TRUE(FDialogs.Messages.empty()) << FDialogs.Messages[0].Text;
  // The word processor's own format opens in the word processor, the others on the desktop.
  EXPECT_EQ(FShell.Started, std::vector<std::string>{"penndra"});
  // Four merges give four openings, while the word processor was started once.
  EXPECT_EQ(FShell.Opened.size(), 4u);

  FAmbiente.Settings.nTipoWP = 2;
  // Looks for the placeholder as a text fragment of its own in the document left in the working
  // control. Qt splits a paragraph into fragments where the formatting changes, so an uncoloured
  // placeholder stays inside "Manca: #DATI-MANCANTI#", matches no fragment and gives false.
  const auto red = [&] {
    const QTextBlock block = FAmbiente.Control.Document().begin();
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().text() == "#DATI-MANCANTI#")
        return it.fragment().charFormat().foreground().color() == QColor(Qt::red);
    return false;
  };
  EseguiStampaDocumenti(Pratica(), lettera, "", dati, true, false);
  EXPECT_FALSE(red());
  // Only this setting differs between the two merges, so the colour depends on it. The text itself
  // must stay the same, as the last check shows.
  FAmbiente.Settings.lEdizioneCorbeno = true;
  EseguiStampaDocumenti(Pratica(), lettera, "", dati, true, false);
  EXPECT_TRUE(red());
  EXPECT_EQ(FAmbiente.Control.Text(), "Manca: #DATI-MANCANTI#");
}

TEST_F(StampaDocumentiTest, ControllerNameIsOneFilePartAndVelmaroNamesAnAuthorisation) {
  arca::TArcaTable& dati = Tabella("DATI");
  dati.Edit();
  // The name becomes part of a file name, so each slash must turn into a hyphen: "Alfa/../Beta"
  // gives "Alfa-..-Beta". Left as they are, the slashes would lead the path through other folders.
  dati.FieldByName("RAGIONESOCIALE")->SetAsString("Alfa/../Beta");
  dati.Post();
  // The template's name matters here: with the setting changed further down, this appointment is
  // saved under the name of an authorisation.
  const std::string affidamento =
      Template("Affidamento di incarico al trattamento dei dati personali.nrv", "Testo");
  EXPECT_EQ(EseguiStampaDocumenti(Pratica(), affidamento, "", dati, true, false),
            Folder("stampe") +
                "/Alfa-..-Beta - Affidamento di incarico al trattamento dei dati personali.RTF");
  FAmbiente.Settings.lEdizioneVelmaro = true;
  EXPECT_EQ(
      EseguiStampaDocumenti(Pratica(), affidamento, "", dati, true, false),
      Folder("stampe") + "/Alfa-..-Beta - Autorizzazione al trattamento dei dati personali.RTF");
  // The appointment written before is not the authorisation's document: it stays.
  EXPECT_EQ(QDir(QString::fromStdString(Folder("stampe"))).entryList(QDir::Files).size(), 2);
}

TEST_F(StampaDocumentiTest, AnUnreadableTemplateIsReportedAndProducesNothing) {
  arca::TArcaTable& dati = Tabella("DATI");
  const std::string buona = Template("Buona.nrv", "Contenuto della buona");
  // A good merge first leaves its text in the working control and one entry in FShell.Opened. The
  // failing merge must neither save that earlier text under the new name nor open anything, hence
  // the size of 1 at the end.
  ASSERT_FALSE(EseguiStampaDocumenti(Pratica(), buona, "", dati, true, false).empty());
  const std::string rotta = Folder("testi") + "/Rotta.nrv";
  QFile file(QString::fromStdString(rotta));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  file.write("\xBC\x02\x00\x00\x00\x01", 6);
  file.close();
  EXPECT_EQ(EseguiStampaDocumenti(Pratica(), rotta, "", dati, true, false), "");
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Text, "Errore durante l'apertura " + rotta + ".");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Folder("stampe") + "/Alfa - Rotta.RTF")));
  EXPECT_EQ(FShell.Opened.size(), 1u);
}

TEST_F(StampaDocumentiTest, AFailingMergeIsReportedAndRestoresTheDrivingTable) {
  // The field needs the hardware table, so the failure comes during the merge and not while the
  // template is opened.
  const std::string lettera = Template("Lettera.nrv", "$RMAN.HARDWARE$");
  // The hardware table is gone.
  FTables.clear();
  const QDir pratica(QString::fromStdString(Folder("pratica")));
  // The pattern takes every file of that name whatever its extension. The tables were released
  // just before, and the driving table is fetched only after the removal.
  for (const QString& file : pratica.entryList({"hardware.*"}))
    ASSERT_TRUE(QFile::remove(pratica.filePath(file)));
  arca::TArcaTable& soggetti = Tabella("SOGGETTI");
  soggetti.SetMasterFields("IDUNICO");
  EXPECT_EQ(EseguiStampaDocumenti(Pratica(), lettera, "INCARICHI_1", soggetti, false, false), "");
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  // Only the beginning is compared: it names the template, while the rest of the message is left
  // open.
  EXPECT_TRUE(
      FDialogs.Messages[0].Text.starts_with("Errore durante la stampa del documento Lettera.nrv"))
      << FDialogs.Messages[0].Text;
  EXPECT_EQ(soggetti.MasterFields(), "IDUNICO");
  EXPECT_TRUE(QDir(QString::fromStdString(Folder("temp"))).entryList({"TEMP*"}).isEmpty());
  // A failed merge leaves no partial document in the output folder, and so nothing to open.
  EXPECT_TRUE(QDir(QString::fromStdString(Folder("stampe"))).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(FShell.Opened.empty());
}

TEST_F(StampaDocumentiTest, TheDialogRunsTheMergeForItsSubjects) {
  const std::string lettera = Template("Informativa.nrv", "Gentile $SOGGETTO.NOMINATIVO$");
  arca::TArcaTable& dati = Tabella("DATI");
  // Without the dialog nothing is merged and the user is told.
  EXPECT_EQ(EseguiStampaDocumenti(Pratica(), lettera, "", dati, true, true), "");
  ASSERT_EQ(FDialogs.Messages.size(), 1u);

  arca::TArcaTable& importa = Importa();
  // The subjects are added as Zeta, then Omega, but the document must follow the order by name.
  Riga(importa, {{"RAGIONESOCIALE", "Zeta Srl"}});
  Riga(importa, {{"RAGIONESOCIALE", "Omega Spa"}});
  // Plays the part of the dialog: it hands over the table of subjects, runs the merge itself and
  // stores the path in cDocumento, which EseguiStampaDocumenti then returns.
  ImpostaDialogoStampa([&](TStampaDocumenti& stampa) {
    stampa.ArcaTableTEMP = &importa;
    stampa.cDocumento = GeneraDocumento(stampa);
  });
  const std::string path = EseguiStampaDocumenti(Pratica(), lettera, "", dati, true, true);
  // The handler refers to this test's importa, so it is taken out before that reference ends and
  // before another test could call it.
  ImpostaDialogoStampa({});
  const TLetto letto = Read(path);
  EXPECT_EQ(letto.Text, "Gentile Omega Spa\nGentile Zeta Srl");
  EXPECT_EQ(letto.PageBreaks, 1);
}

}  // namespace
}  // namespace tessaro
