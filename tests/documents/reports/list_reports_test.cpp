/*
 * Checks the printed lists of software, hardware and roles through the text of the PDF files they
 * write. Each report test builds its items in memory, prints them into the artefacts folder and
 * hands the PDF to TestoEPagine, which turns the pages into images and returns the text to be
 * searched. Both steps go through Run, so pdftoppm and pdftotext must be installed where programs
 * are looked up. The last two tests need neither tool: they cover the wording of frequencies and a
 * path that cannot be written.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "documents/reports/list_reports.h"

namespace tessaro {
namespace {

// The reports of the sample practice are kept, with their pages as PNG files, in the artefacts
// folder of the build.
QString Artefatto(const QString& name) {
  // Creating the folder at each call lets any test run alone, and does nothing when it already
  // exists.
  QDir().mkpath(TESSARO_ARTEFACTS_DIR);
  return QDir(TESSARO_ARTEFACTS_DIR).filePath(name);
}

QString Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // A program that cannot start, takes longer than 60 seconds or ends with an error gives an empty
  // text, so the searches of the caller then fail.
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The PDF's text (pdftotext) after turning its pages into PNG files (pdftoppm).
QString TestoEPagine(const QString& pdf) {
  // The old image is removed first, so that the check below proves this run made a new one.
  // chopped(4) drops ".pdf": elenco_software.pdf gives elenco_software-1.png. pdftoppm pads page
  // numbers to equal width, so this name holds for reports of up to nine pages.
  QFile::remove(pdf.chopped(4) + "-1.png");
  Run("pdftoppm", {"-png", "-r", "60", pdf, pdf.chopped(4)});
  EXPECT_TRUE(QFile::exists(pdf.chopped(4) + "-1.png")) << pdf.toStdString();
  return Run("pdftotext", {"-layout", pdf, "-"});
}

TEST(ListReports, SoftwareListGroupsByTypeAndSkipsEmptyGroups) {
  // The first value is the type that selects the group. Only types 1 and 2 occur, so the heading
  // ANTIVIRUS must not be printed.
  std::vector<TVoceSoftware> items = {{1, "Debian GNU/Linux", "12", "Debian"},
                                      {2, "LibreOffice Writer", "7.4", "The Document Foundation"},
                                      {2, "Tessaro", "2.01p", "Norvel"}};
  // Eighty more rows are too many for one page and force the group to continue on the next.
  for (int i = 0; i < 80; ++i) items.push_back({2, "Programma " + std::to_string(i), "1.0", "X"});
  const QString pdf = Artefatto("elenco_software.pdf");
  ASSERT_TRUE(StampaElencoSoftware(items, pdf.toStdString()));
  const QString text = TestoEPagine(pdf);
  EXPECT_TRUE(text.contains("ELENCO SOFTWARE"));
  EXPECT_TRUE(text.contains("SISTEMI OPERATIVI"));
  EXPECT_TRUE(text.contains("LibreOffice Writer"));
  EXPECT_TRUE(text.contains("Versione"));
  EXPECT_FALSE(text.contains("ANTIVIRUS"));
  EXPECT_TRUE(QFile::exists(pdf.chopped(4) + "-2.png"));       // the rows went on to a second page
  // pdftotext ends each page with a form feed, so counting them gives the number of pages.
  EXPECT_EQ(text.count("ELENCO SOFTWARE"), text.count('\f'));  // a title on every page
}

TEST(ListReports, HardwareListLabelsEveryValue) {
  TVoceHardware pc;
  pc.Tipo = 1;
  pc.Descrizione = "PC segreteria";
  pc.Ubicazione = "Ufficio 1";
  pc.RespManutenzione = "Mario Rossi";
  pc.Utilizzatore = "Anna Verdi";
  pc.Password = true;
  // Frequency 4 is printed as "mensile", and only because Password is true.
  pc.FrequenzaPassword = 4;
  pc.Attivita = "Contabilita";
  // Two hundred words are far more than the field has room for, so the text must be cut and end in
  // dots.
  pc.Caratteristiche = QString("parola ").repeated(200).toStdString();
  TVoceHardware printer;
  printer.Tipo = 2;
  printer.Descrizione = "Stampante di rete";
  const QString pdf = Artefatto("elenco_hardware.pdf");
  ASSERT_TRUE(StampaElencoHardware({pc, printer}, pdf.toStdString()));
  const QString text = TestoEPagine(pdf);
  for (const char* expected : {"ELENCO HARDWARE", "ELABORATORI", "ALTRO", "Resp. Manutenzione",
                               "Mario Rossi", "SI (Agg.to mensile)", "Stampante di rete"})
    EXPECT_TRUE(text.contains(expected)) << expected;
  EXPECT_EQ(text.count("parola ..."), 1);  // three lines, the third cut
}

TEST(ListReports, OrganisationChartNamesEveryRole) {
  // Nobody is given for access to the premises, yet its box "Accesso ai locali" is expected: a
  // role without people keeps its label.
  TOrganigramma chart;
  chart.Titolare = "Studio Bianchi Srl";
  chart.Trattamento = {"Anna Verdi", "Luca Neri"};
  chart.Manutenzione = {"Mario Rossi"};
  chart.Backup = {"Mario Rossi"};
  chart.Credenziali = {"Paola Gialli"};
  const QString pdf = Artefatto("organigramma.pdf");
  ASSERT_TRUE(StampaOrganigramma(chart, pdf.toStdString()));
  const QString text = TestoEPagine(pdf);
  for (const char* expected :
       {"ORGANIGRAMMA DELLE RESPONSABILITA' AI FINI DELLA TUTELA DELLA PRIVACY",
        "Titolare del trattamento", "Studio Bianchi Srl", "Trattamento dei dati", "Luca Neri",
        "Amministratore di sistema", "Backup dei dati", "Accesso ai locali",
        "Custodia delle credenziali", "Paola Gialli"})
    EXPECT_TRUE(text.contains(expected)) << expected;
}

TEST(ListReports, FrequencyTexts) {
  // Without a password the frequency is ignored. With one, the frequency 0 adds no text in
  // brackets.
  EXPECT_EQ(TestoFrequenza(false, 3), "NO");
  EXPECT_EQ(TestoFrequenza(true, 1), "SI (Agg.to giornaliero)");
  EXPECT_EQ(TestoFrequenza(true, 8), "SI (Agg.to annuale)");
  EXPECT_EQ(TestoFrequenza(true, 0), "SI");
}

TEST(ListReports, AnUnwritableFileIsReported) {
  EXPECT_FALSE(StampaOrganigramma({}, "/nonexistent/folder/organigramma.pdf"));
}

}  // namespace
}  // namespace tessaro
