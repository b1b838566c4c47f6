/*
 * Checks the texts and links of the two about forms, and the error shown when mail cannot be
 * opened, against a fixed set of contacts. Links are followed by emitting linkActivated directly,
 * and recorders collect the addresses opened and the messages shown.
 */
#include <gtest/gtest.h>
#include <QLabel>

#include "app/about/about_form.h"
#include "app/about/web_links.h"
#include "app/settings/settings_globals.h"
#include "app/shared/file_routines.h"
#include "tests/platform/ui/dialogs_recorder.h"
#include "tests/platform/win/shell_recorder.h"

namespace tessaro {
namespace {

TContattiNorvel Contatti() {
  TContattiNorvel contatti;
  contatti.EmailInfo = "info@norvel.example";
  contatti.SitoWeb = "www.norvel.example";
  contatti.EmailAssistenza = "assistenza@norvel.example";
  contatti.EmailServizio = "servizio@corbeno.example";
  contatti.SitoWebServizio = "https://corbeno.example";
  contatti.TelefonoServizio = "0123 456";
  contatti.Rivenditore = "Rivendita Srl, Via Roma 1";
  return contatti;
}

// A shell whose every open fails.
class TFailingShell : public platform::TShellRecorder {
 public:
  int32_t Open(const std::string& target) override {
    Opened.push_back(target);
    // The code is 31, and only results above 32 count as success, so the caller sees a failed
    // open.
    return platform::kShellNoAssociation;
  }
};

TEST(AboutForm, CaptionCarriesTheBuildAndLabelsTheContacts) {
  TAboutForm form(Contatti());
  EXPECT_EQ(form.windowTitle().toStdString(),
            "Informazioni sul prodotto [Build " + VersioneProgramma() + "]");
  EXPECT_EQ(form.LabelTitolo->text(), "Tessaro");
  EXPECT_EQ(form.LabelVersione->text(), "versione 2.01p");
  EXPECT_TRUE(form.JvLabelASSTECMAIL->text().contains("assistenza@norvel.example"));

  platform::TShellRecorder shell;
  emit form.JvLabelINFOMAIL->linkActivated("x");
  emit form.JvLabelWEB->linkActivated("x");
  EXPECT_EQ(shell.Opened,
            (std::vector<std::string>{"mailto:info@norvel.example", "http://www.norvel.example"}));
}

TEST(AboutForm, CorbenoEditionNamesTheResellerAndTheServiceFirm) {
  // The edition is a global that the form reads while it is built. It is reset at once so that
  // later tests get the standard edition.
  lEdizioneCorbeno = true;
  TAboutRivForm form(Contatti());
  lEdizioneCorbeno = false;
  EXPECT_EQ(form.LabelTitolo->text(), "Tessaro for Corbeno");
  bool reseller = false, support = false;
  // These labels are looked up by their text among all the form's children, so the test does not
  // depend on their names or order.
  for (QLabel* label : form.findChildren<QLabel*>()) {
    reseller |= label->text() == "Rivenditore Autorizzato\nRivendita Srl, Via Roma 1";
    support |= label->text() == "Assistenza Clienti Corbeno: 0123 456";
  }
  EXPECT_TRUE(reseller);
  EXPECT_TRUE(support);
  platform::TShellRecorder shell;
  emit form.JvLabelWEB->linkActivated("x");
  // This edition's link leads to SitoWebServizio instead of SitoWeb, and an address that has a
  // scheme gets no second one.
  EXPECT_EQ(shell.Opened, std::vector<std::string>{"https://corbeno.example"});
}

TEST(AboutForm, AMailHandlerThatFailsIsReported) {
  TFailingShell shell;
  platform::TDialogsRecorder dialogs;
  ApriIndirizzoEmail("info@norvel.example");
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, "Impossibile avviare il gestore e-mail.");
}

}  // namespace
}  // namespace tessaro
