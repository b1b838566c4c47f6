// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_table.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/settings/settings_globals.h"
#include "app/settings_window/image_viewer_form.h"
#include "app/settings_window/settings_form.h"
#include "platform/data/blob_field.h"
#include "platform/data/field.h"
#include "platform/win/registry_files.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

class SettingsForm : public ::testing::Test {
 protected:
  void SetUp() override {
    arca::InitializeEngineInstance();
    cSystemPath = Dir.path().toStdString() + "/";
    cDataPath = "/Home/Studio/Pratiche";
    cStampePath = "/Home/Studio/Stampe";
    nTipoWP = 2;
    lUseSkin = true;
    lAmministratore = false;
    Create("INTESTAZIONE", {{"RAGIONESOCIALE", platform::ftString},
                            {"LSEDELEG", platform::ftString},
                            {"FIGURA", platform::ftGraphic}});
    Create("AUTOUPDATE", {{"FREQUENZA", platform::ftInteger}, {"LASTUPDATE", platform::ftDate}});
    Create("IMPOSTAZIONI", {{"USESKIN", platform::ftBoolean}});
    auto table = Open("INTESTAZIONE");
    table->Append();
    table->FieldByName("RAGIONESOCIALE")->SetAsString("Studio Bianchi");
    table->Post();
    table = Open("AUTOUPDATE");
    table->Append();
    table->FieldByName("FREQUENZA")->SetAsInteger(30);
    table->Post();
    table = Open("IMPOSTAZIONI");
    table->Append();
    table->FieldByName("USESKIN")->SetAsBoolean(true);
    table->Post();
  }
  void TearDown() override {
    cSystemPath.clear();
    arca::FinalizeEngineInstance();
  }
  void Create(const std::string& name,
              std::vector<std::pair<std::string, platform::TFieldType>> fields) {
    arca::TArcaTable table;
    table.SetDatabaseName(cSystemPath);
    table.SetTableName(name);
    for (const auto& [field, type] : fields)
      table.FieldDefs().Add(field, type, type == platform::ftString ? 60 : 0);
    table.CreateTable();
  }
  std::unique_ptr<arca::TArcaTable> Open(const std::string& name) {
    auto table = std::make_unique<arca::TArcaTable>();
    table->SetDatabaseName(cSystemPath);
    table->SetTableName(name);
    table->Open();
    return table;
  }
  QImage StoredLogo() {
    auto table = Open("INTESTAZIONE");
    QImage image;
    image.loadFromData(QByteArray::fromStdString(
        static_cast<platform::TBlobField*>(table->FieldByName("FIGURA"))->Bytes()));
    return image;
  }
  std::string Picture(const char* name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    const QString path = Dir.filePath(name);
    image.save(path);
    return path.toStdString();
  }

  QTemporaryDir Dir;
  platform::TRegistryFiles Registry{Dir.filePath("machine.reg").toStdString(),
                                    Dir.filePath("user.reg").toStdString()};
  platform::TDialogsRecorder Dialogs;
  int StyleApplied = 0;
  std::vector<std::string> DataFolders;
  TImpostazioniAzioni Azioni{[this] { ++StyleApplied; },
                             [this](const std::string& folder) { DataFolders.push_back(folder); }};
};

TEST_F(SettingsForm, ALargeJpegIsScaledAndABitmapStoredUnchanged) {
  TImpostazioniForm form(Registry, Azioni);
  const std::tuple<const char*, int, int, int, int> cases[] = {{"big.jpg", 1000, 600, 500, 300},
                                                               {"small.jpg", 400, 300, 400, 300},
                                                               {"huge.bmp", 1200, 900, 1200, 900}};
  for (const auto& [name, width, height, storedWidth, storedHeight] : cases) {
    Dialogs.FileAnswer = Picture(name, width, height);
    form.InserisciImmagine();
    const QImage stored = StoredLogo();
    EXPECT_EQ(stored.size(), QSize(storedWidth, storedHeight)) << name;
  }
  QFile bmp(Dir.filePath("huge.bmp"));
  ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
  auto table = Open("INTESTAZIONE");
  EXPECT_EQ(static_cast<platform::TBlobField*>(table->FieldByName("FIGURA"))->Bytes(),
            bmp.readAll().toStdString());
  table->Close();
  form.EliminaImmagine();
  EXPECT_TRUE(StoredLogo().isNull());
}

TEST_F(SettingsForm, WithoutAdministratorTheMachineSettingsAreReadOnly) {
  Registry.CreateKey(platform::TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Norvel\\Tessaro");
  TImpostazioniForm form(Registry, Azioni);
  EXPECT_TRUE(form.cxButtonEditDATAPATH->isReadOnly());
  EXPECT_FALSE(form.cxComboBoxTIPOWP->isEnabled());
  form.btnSfogliaDATAPATH->click();
  form.btnSfogliaSTAMPEPATH->click();
  ASSERT_EQ(Dialogs.Messages.size(), 2u);
  EXPECT_EQ(Dialogs.Messages[0].Text,
            "Per modificare la cartella di salvataggio delle pratiche è necessario avviare il "
            "software come amministratore.");
  EXPECT_NE(Dialogs.Messages[1].Text.find("delle stampe"), std::string::npos);
  form.Chiudi();
  EXPECT_EQ(Registry.ReadString(platform::TRootKey::HKEY_LOCAL_MACHINE,
                                "\\SOFTWARE\\Norvel\\Tessaro", "TipoWP"),
            "");
}

TEST_F(SettingsForm, AnAdministratorChangesTheFoldersKeepingTheirCase) {
  lAmministratore = true;
  Registry.CreateKey(platform::TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Norvel\\Tessaro");
  TImpostazioniForm form(Registry, Azioni);
  EXPECT_EQ(form.cxButtonEditDATAPATH->text(), "/Home/Studio/Pratiche");
  Dialogs.FileAnswer = "/Home/Studio/Nuove Pratiche";
  form.btnSfogliaDATAPATH->click();
  form.cxComboBoxTIPOWP->setCurrentIndex(3);
  form.Chiudi();
  const auto read = [this](const char* name) {
    return Registry.ReadString(platform::TRootKey::HKEY_LOCAL_MACHINE,
                               "\\SOFTWARE\\Norvel\\Tessaro", name);
  };
  EXPECT_EQ(read("DataPath"), "/Home/Studio/Nuove Pratiche");
  EXPECT_EQ(cDataPath, "/Home/Studio/Nuove Pratiche");
  EXPECT_EQ(DataFolders, std::vector<std::string>{"/Home/Studio/Nuove Pratiche"});
  EXPECT_EQ(read("StampePath"), "");  // unchanged: not written
  EXPECT_EQ(read("TipoWP"), "3");
  EXPECT_EQ(nTipoWP, 3);
}

TEST_F(SettingsForm, TheRegistryKeyIsNeverCreated) {
  lAmministratore = true;
  TImpostazioniForm form(Registry, Azioni);
  form.cxComboBoxTIPOWP->setCurrentIndex(0);
  form.Chiudi();
  EXPECT_FALSE(
      Registry.KeyExists(platform::TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Norvel\\Tessaro"));
  EXPECT_EQ(nTipoWP, 2);
}

TEST_F(SettingsForm, SkinLetterheadAndFrequencyAreStored) {
  TImpostazioniForm form(Registry, Azioni);
  EXPECT_EQ(form.Campo("RAGIONESOCIALE")->text(), "Studio Bianchi");
  EXPECT_EQ(form.cxComboBoxFREQUENZA->currentText(), "Mensile");
  EXPECT_TRUE(form.cxCheckBoxUSESKIN->isChecked());
  form.cxCheckBoxUSESKIN->setChecked(false);
  EXPECT_FALSE(Open("IMPOSTAZIONI")->FieldByName("USESKIN")->AsBoolean());  // posted at once
  form.Campo("LSEDELEG")->setText("Asti");
  form.cxComboBoxFREQUENZA->setCurrentIndex(form.cxComboBoxFREQUENZA->findText("Mai"));
  EXPECT_EQ(StyleApplied, 0);
  form.Chiudi();
  EXPECT_EQ(StyleApplied, 1);
  EXPECT_FALSE(lUseSkin);
  EXPECT_EQ(Open("INTESTAZIONE")->FieldByName("LSEDELEG")->AsString(), "Asti");
  EXPECT_EQ(Open("AUTOUPDATE")->FieldByName("FREQUENZA")->AsInteger(), 0);
}

TEST(ImageViewer, SizesItselfToASmallPictureWithAMinimum) {
  const std::tuple<int, int, QSize> cases[] = {
      {300, 100, QSize(310, 200)}, {400, 300, QSize(410, 326)}, {100, 50, QSize(250, 200)}};
  for (const auto& [width, height, window] : cases) {
    QPixmap picture(width, height);
    picture.fill(Qt::red);
    TViewImgForm form(picture);
    EXPECT_EQ(form.size(), window) << width << "x" << height;
    EXPECT_EQ(form.windowTitle(), "Visualizzatore immagini");
  }
  QPixmap large(1000, 400);
  TViewImgForm form(large);
  EXPECT_EQ(form.size(), QSize(800, 600));
}

}  // namespace
}  // namespace tessaro
