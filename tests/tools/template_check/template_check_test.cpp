/*
 * Tests the template checks at two levels: one source against the document command that prints it,
 * and a whole folder against the list of commands. Source() builds a page around a body with the
 * title the command expects, and Messages() runs the check and keeps the texts of the problems.
 * The folder test fills a temporary directory with good and faulty files, and the last test
 * applies the same check to the templates shipped with the program.
 */
#include "tools/template_check/template_check.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace template_check {
namespace {

// The returned reference points into the list from DocumentCommands(), so that list has to outlive
// the call. A mistyped button throws and fails the test.
const DocumentCommand& Command(std::string_view button) {
  for (const DocumentCommand& command : DocumentCommands())
    if (command.button == button) return command;
  throw std::invalid_argument(std::string(button));
}

std::string Source(const DocumentCommand& command, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         std::string(command.template_name) + "</title>\n</head>\n<body>\n" + body +
         "\n</body>\n</html>\n";
}

// Keeps the problems in the order they are reported. Callers compare the complete list, so an
// unexpected extra problem fails a case just as a missing one does.
std::vector<std::string> Messages(std::string_view button, const std::string& body) {
  std::vector<std::string> messages;
  const DocumentCommand& command = Command(button);
  for (const Problem& problem : CheckTemplateSource(Source(command, body), command))
    messages.push_back(problem.message);
  return messages;
}

TEST(TemplateCheckTest, AcceptsTheFieldsTheMergeFillsForTheCommand) {
  struct Case {
    const char* button;
    const char* body;
  };
  // The bodies depend on their commands: the RMAN and contract fields accepted here are reported
  // below for other buttons. The last case shows that formatting tags may overlap and stay open
  // across paragraphs, since <ITALIC> closes in the paragraph after </BOLD>, and that "# 1 #" is
  // not taken for a marker.
  const Case cases[] = {
      {"btnStampaIncaricoRMAN",
       "<p>$LOGO$</p><p>$TITOLARE.DATICOMPLETI$</p><p>$TITOLARE.RAGIONESOCIALE$, "
       "$TITOLARE.DATIPERCONTRATTO$, $TITOLARE.DATI$</p><p><b>$RMAN.DATICOMPLETI$</b> "
       "$RMAN.NOMINATIVO$ $RMAN.EMAIL$</p><p>$RMAN.HARDWARE$</p><p>$SOGGETTI.RAGIONESOCIALE$ "
       "$DATA-ODIERNA$ $RMAN.ELENCO$</p>"},
      {"btnStampaIncaricoRTDP",
       "<p>$RTDP.DATICOMPLETI$ $REGISTROTRATTAMENTI.DESCRIZIONE$ $REGISTROTRATTAMENTI.FINALITA$ "
       "$REGISTROTRATTAMENTI.DATACONTRATTO$ $REGISTROTRATTAMENTI.OGGETTOCONTRATTO$</p>"},
      {"btnStampaIncaricoTrattamento",
       "<p>$INCARICATO.NOMINATIVO$</p><p>$INCARICATO.TRATTAMENTI$ $IDBANCHEDATI.IDSOGGETTO$</p>"},
      {"btnStampaConsensoInformato",
       "<p>$SOGGETTO.NOMINATIVO$ $SOGGETTO.DATICOMPLETI$ $IMPORTA.COMUNE$</p>"
       "<p>$SELEZIONA-TRATTAMENTI$ #DATI-MANCANTI#</p>"},
      {"btnStampaRegistroAttivitaTrattamento",
       "<p>$REGISTROTRATTAMENTI.DATIESTESI$ $DATI.SITO$</p>"
       "<p>&lt;BOLD&gt;a&lt;ITALIC&gt;b&lt;/BOLD&gt;</p><p>c&lt;/ITALIC&gt; # 1 #</p>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Messages(c.button, c.body), std::vector<std::string>{}) << c.button;
}

TEST(TemplateCheckTest, ReportsFieldsWithoutAMeaningfulValue) {
  struct Case {
    const char* button;
    const char* body;
    const char* message;
  };
  // Each body must give exactly one message. A "$" pairs within its paragraph after inline tags
  // are dropped, so "$TITOLARE.<b>DATI</b>$ costa 5 $" reads as one valid field and a lone third
  // "$". "#DATI MANCANTI#" with a space passes and only the misspelt marker is reported. A tag
  // that opens twice is reported once, with no second message about the missing close. In the
  // Windows-1252 case, "Città €" encodes and the box in the next paragraph does not.
  const Case cases[] = {
      {"btnPrivacyPolicy", "<p>$SOGGETTO.NOMINATIVO$</p>",
       "$SOGGETTO.NOMINATIVO$ exists only when the document dialog is shown"},
      {"btnPrivacyPolicy", "<p>$SELEZIONA-TRATTAMENTI$</p>",
       "$SELEZIONA-TRATTAMENTI$ is empty unless the document dialog is shown"},
      {"btnPrivacyPolicy", "<p>$RMAN.NOMINATIVO$</p>",
       "$RMAN.NOMINATIVO$ names a subject that this document's command does not choose"},
      {"btnStampaIncaricoRBKUP", "<p>$RMAN.DATICOMPLETI$</p>",
       "$RMAN.DATICOMPLETI$ names a subject that this document's command does not choose"},
      {"btnStampaIncaricoRBKUP", "<p>$RBKUP.BANCHEDATI$</p>", "$RBKUP.BANCHEDATI$ is always empty"},
      {"btnStampaIncaricoRMAN", "<p>$RMAN.RAGIONESOCIALE$</p>",
       "$RMAN.RAGIONESOCIALE$ is no field of the RMAN block"},
      {"btnStampaIncaricoRMAN", "<p>$TITOLARE.NOMINATIVO$</p>",
       "$TITOLARE.NOMINATIVO$ is no field of the controller's block"},
      {"btnStampaConsensoInformato", "<p>$SOGGETTO.TIPO$</p>",
       "$SOGGETTO.TIPO$ is no field of the dialog's subject block"},
      {"btnStampaConsensoInformato", "<p>$DATI.COMUNE$</p>",
       "$DATI.COMUNE$ is no field of the mail merge for this document"},
      {"btnStampaIncaricoRMAN", "<p>$REGISTROTRATTAMENTI.DATACONTRATTO$</p>",
       "$REGISTROTRATTAMENTI.DATACONTRATTO$ exists only for the data processors of a processing "
       "activity"},
      {"btnStampaIncaricoRTDP", "<p>$BANCHEDATI.DESCRIZIONE$</p>",
       "$BANCHEDATI.DESCRIZIONE$ is no field of the mail merge for this document"},
      {"btnPrivacyPolicy", "<p>$PAGINA$</p>", "$PAGINA$ is no field of the mail merge"},
      {"btnPrivacyPolicy", "<p>$TITOLARE.DATI</p>", "a \"$\" has no partner in this paragraph"},
      {"btnPrivacyPolicy", "<p>$TITOLARE.<b>DATI</b>$ costa 5 $ al mese</p>",
       "a \"$\" has no partner in this paragraph"},
      {"btnPrivacyPolicy", "<p>$titolare.dati$</p>", "\"$titolare.dati$\" is not a field name"},
      {"btnPrivacyPolicy", "<p>#DATI MANCANTI# #DATI-MANCANTE#</p>",
       "\"#DATI-MANCANTE#\" is not the merge's missing-data marker"},
      {"btnPrivacyPolicy", "<p>&lt;STRONG&gt;</p>",
       "\"<STRONG>\" is not a formatting tag of the merge"},
      {"btnPrivacyPolicy", "<p>&lt;/BOLD&gt;</p>", "\"</BOLD>\" closes no tag"},
      {"btnPrivacyPolicy", "<p>&lt;BIG&gt;a&lt;BIG&gt;b&lt;/BIG&gt;</p>",
       "\"<BIG>\" opens again before it was closed"},
      {"btnPrivacyPolicy", "<p>&lt;SMALL&gt;a</p>", "\"<SMALL>\" is never closed"},
      {"btnPrivacyPolicy", "<p>Città €</p><p>\xE2\x98\x90</p>",
       "\"\xE2\x98\x90\" has no Windows-1252 byte"},
      {"btnPrivacyPolicy", "<p>a\xC3</p>", "the text is not valid UTF-8"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Messages(c.button, c.body), std::vector<std::string>{c.message}) << c.body;
}

TEST(TemplateCheckTest, ReportsAWrongTitleAndStopsAtASubsetError) {
  const DocumentCommand& command = Command("btnPrivacyPolicy");
  std::string source = Source(command, "<p>x</p>");
  // Both sevens are lengths: "<title>" is skipped and "Privacy" replaced. Only the case of one
  // letter changes, so the title comparison has to be case-sensitive.
  source.replace(source.find("<title>") + 7, 7, "privacy");
  const auto problems = CheckTemplateSource(source, command);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].message, "the title must be the template's name \"Privacy policy\"");
  // $PAGINA$ alone would be reported as an unknown field. Its absence from the result shows that
  // the field checks do not run once the source has failed to parse.
  EXPECT_EQ(Messages("btnPrivacyPolicy", "<p>$PAGINA$<span>x</span></p>"),
            std::vector<std::string>{"element <span> is not in the template subset"});
}

// Gives a test its own empty folder with the Velmaro subfolder in it, and deletes the folder with
// all its content afterwards.
class TemplateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/template_check_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Needed before any Write into the subfolder, because std::ofstream does not create
    // directories.
    std::filesystem::create_directory(folder_ / kVelmaroFolder);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void Write(const std::filesystem::path& relative, const std::string& text) {
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete before the folder is checked.
    std::ofstream(folder_ / relative, std::ios::binary) << text;
  }

  std::filesystem::path folder_;
};

// Starts from a folder that is complete but for one template at each level, then adds files that
// are stray, of the wrong kind or faulty. The expected list is complete, so the good files must
// produce no finding.
TEST_F(TemplateFolderTest, NamesMissingStrayAndFaultyFiles) {
  for (const DocumentCommand& command : DocumentCommands())
    if (command.button != "btnPrivacyPolicySito")
      Write(std::string(command.template_name) + ".html", Source(command, "<p>$DATA-ODIERNA$</p>"));
  // The result of FindCommandByTemplate is dereferenced directly, so each name in this list must
  // belong to a document command.
  for (std::string_view name : VelmaroTemplates())
    if (name != "Affidamento di incarico al trattamento dei dati personali")
      Write(std::filesystem::path(kVelmaroFolder) / (std::string(name) + ".html"),
            Source(*FindCommandByTemplate(name), "<p>x</p>"));
  // A README.md is tolerated: it does not appear among the expected findings, while the .nrv file
  // below does.
  Write("README.md", "notes");
  // Differs from the good "Privacy policy.html" by one capital letter. The two exist side by side
  // only on a case-sensitive file system; elsewhere this write would replace the good file.
  Write("Privacy Policy.html", Source(Command("btnPrivacyPolicy"), "<p>x</p>"));
  // The name is right for the main folder but is not one of the Velmaro templates, so the same
  // file counts as stray here.
  Write(std::filesystem::path(kVelmaroFolder) / "Privacy policy.html",
        Source(Command("btnPrivacyPolicy"), "<p>x</p>"));
  Write("Privacy policy.nrv", "");
  Write("Elenco integrale dei diritti dell'interessato.html",
        Source(Command("btnStampaElencoDiritti"), "<p>$RMAN.NOMINATIVO$</p>"));

  std::vector<std::string> lines;
  for (const Finding& f : CheckTemplateFolder(folder_))
    lines.push_back(f.file + ":" + std::to_string(f.line) + ": " + f.message);
  // Sorting makes the result independent of the order in which the folder is read. The order is by
  // byte, so "Policy" comes before "policy" and "Privacy policy sito" before "Privacy policy.nrv",
  // a space being lower than a dot.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Elenco integrale dei diritti dell'interessato.html:8: $RMAN.NOMINATIVO$ "
                       "names a subject that this document's command does not choose",
                       "Privacy Policy.html:0: is named by no document command of this folder",
                       "Privacy policy sito.html:0: is missing",
                       "Privacy policy.nrv:0: is not a template source",
                       "Velmaro/Affidamento di incarico al trattamento dei dati personali.html:0: "
                       "is missing",
                       "Velmaro/Privacy policy.html:0: is named by no document command of this "
                       "folder",
                   }));
}

// The templates shipped with the program.
TEST(ShippedTemplatesTest, PassEveryCheck) {
  const auto findings = CheckTemplateFolder(TESSARO_TEMPLATES_DIR);
  // Turns each finding into a failure of its own, so one run lists all the problems with file and
  // line. No findings means that the test passes.
  for (const Finding& f : findings) ADD_FAILURE() << f.file << ":" << f.line << ": " << f.message;
}

}  // namespace
}  // namespace template_check
