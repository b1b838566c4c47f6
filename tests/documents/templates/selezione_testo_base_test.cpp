// The personal-template picker: the shipped templates listed, a copy under a new name added to
// the menu of personal documents, an existing name refused.
#include "documents/templates/selezione_testo_base_form.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QMenu>

#include "tests/documents/text/template_fixture.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

class SelezioneTestoBaseTest : public TemplateTest {
 protected:
  void SetUp() override {
    // Two templates whose extensions differ in case, a file of another type and a user's template
    // in UTENTE. The picker may list only the first two.
    Write(Path("Privacy policy.nrv"), "uno");
    Write(Path("Nomina.NRV"), "due");
    Write(Path("Nota.txt"), "tre");
    QDir(FFolder.path()).mkpath("UTENTE");
    Write(Path("UTENTE/Mio.NRV"), "mio");
  }

  platform::TDialogsRecorder FDialogs;
  QMenu FMenu;
  std::vector<QAction*> FClicked;
  // Takes the place of the program's command and records which menu entry called it.
  TComandoTestoPersonalizzato FCommand = [this](QAction* sender) { FClicked.push_back(sender); };
};

TEST_F(SelezioneTestoBaseTest, ListsTheShippedTemplatesAndCopiesTheChosenOne) {
  TSelezioneTestoBaseForm form(FFolder.path().toStdString(), FMenu, FCommand);
  ASSERT_EQ(form.lstTestiBase->count(), 2);
  EXPECT_EQ(form.lstTestiBase->item(0)->text(), "Nomina");
  EXPECT_EQ(form.lstTestiBase->item(1)->text(), "Privacy policy");
  form.lstTestiBase->setCurrentRow(1);
  // Answers the question for the new name that Conferma asks.
  FDialogs.InputAnswers = {std::string("Informativa sito")};
  // Starts disabled, so the later check shows that adding an entry enables the menu.
  FMenu.setEnabled(false);
  form.Conferma();
  ASSERT_EQ(FDialogs.Inputs.size(), 1u);
  // The suggested name is that of the chosen template with " (copia)" added.
  EXPECT_EQ(FDialogs.Inputs[0], (std::pair<std::string, std::string>{"Nome del testo base:",
                                                                     "Privacy policy (copia)"}));
  // The answer has no folder or extension: the copy goes to UTENTE and gets .NRV.
  const std::string copy = Path("UTENTE/Informativa sito.NRV");
  EXPECT_EQ(form.cResult, copy);
  EXPECT_EQ(Contents(copy), "uno");
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(FMenu.isEnabled());
  ASSERT_EQ(FMenu.actions().size(), 1);
  QAction* entry = FMenu.actions().front();
  // The suffix is the entry's number, 1 in a menu that was empty.
  EXPECT_EQ(entry->objectName(), "dxBarSubItemTESTIPERSONALIZZATI_1");
  EXPECT_EQ(entry->text(), "Informativa sito");
  // The status tip holds the full path, so the command can learn from the entry which template to
  // open.
  EXPECT_EQ(entry->statusTip().toStdString(), copy);
  entry->trigger();
  EXPECT_EQ(FClicked, std::vector<QAction*>{entry});
}

TEST_F(SelezioneTestoBaseTest, ExistingEmptyOrCancelledNamesCreateNothing) {
  TSelezioneTestoBaseForm form(FFolder.path().toStdString(), FMenu, FCommand);
  // One answer for each call of Conferma: a name already taken, an empty one, a cancelled question
  // and a name that leads out of the folder. The first and the last are reported, while the two in
  // between end silently.
  FDialogs.InputAnswers = {std::string("Mio"), std::string(""), std::nullopt,
                           std::string("../fuori")};
  for (int i = 0; i < 4; ++i) form.Conferma();
  ASSERT_EQ(FDialogs.Messages.size(), 2u);
  EXPECT_EQ(FDialogs.Messages[0].Text, "Testo base già esistente. Impossibile proseguire.");
  EXPECT_EQ(FDialogs.Messages[1].Text, "Nome del testo base non valido.");
  EXPECT_EQ(Contents(Path("UTENTE/Mio.NRV")), "mio");
  EXPECT_EQ(QDir(FFolder.filePath("UTENTE")).entryList(QDir::Files).size(), 1);
  // "../fuori" would have put the copy beside UTENTE, among the shipped templates.
  EXPECT_FALSE(QFile::exists(FFolder.filePath("fuori.NRV")));
  EXPECT_TRUE(form.cResult.empty());
  EXPECT_TRUE(FMenu.actions().isEmpty());
}

}  // namespace
}  // namespace tessaro
