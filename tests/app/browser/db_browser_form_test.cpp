// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_table.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include "app/browser/db_browser_form.h"
#include "app/settings/settings_globals.h"
#include "platform/data/field.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

// Gives each test a temporary folder with a one-row table, DATI. Dialogs stands in for the user:
// FileAnswer is the file chosen in the open dialog, and messages are collected instead of shown.
class DBBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    arca::InitializeEngineInstance();
    // A fatal failure here ends SetUp and skips the test body, but TearDown still runs and ends
    // the engine.
    ASSERT_TRUE(Dir.isValid());
    CreateDati("DATI", 1);
  }
  void TearDown() override { arca::FinalizeEngineInstance(); }

  // Tables are created from a path without extension, while the open dialog's answers name the
  // file with ".dat".
  std::string Path(const std::string& name) const { return Dir.path().toStdString() + "/" + name; }

  // A table of the controller's names with the given number of rows.
  void CreateDati(const std::string& name, int rows) {
    arca::TArcaTable table;
    table.SetTableName(Path(name));
    table.FieldDefs().Add("IDUNICO", platform::ftAutoInc);
    table.FieldDefs().Add("RAGIONESOCIALE", platform::ftString, 40);
    table.IndexDefs().Add("PK", "IDUNICO", platform::ixPrimary | platform::ixUnique);
    table.CreateTable();
    table.Open();
    // Names count from 1, so the only row of DATI is "Ditta 1".
    for (int i = 0; i < rows; ++i) {
      table.Append();
      table.FieldByName("RAGIONESOCIALE")->SetAsString("Ditta " + std::to_string(i + 1));
      table.Post();
    }
    table.Close();
  }

  QTemporaryDir Dir;
  platform::TDialogsRecorder Dialogs;
};

TEST_F(DBBrowser, OpensATableReadOnlyAndShowsItsRowsAndCount) {
  TDBBrowserForm form;
  Dialogs.FileAnswer = Path("DATI.dat");
  form.cxButtonAPRIClick();
  // The title shows the file's name without its folder, followed by the record count.
  EXPECT_EQ(form.windowTitle().toStdString(), "Database Browser [DATI.dat - 1 records]");
  QAbstractItemModel* model = form.cxGrid1DBTableView1->model();
  ASSERT_EQ(model->rowCount(), 1);
  ASSERT_EQ(model->columnCount(), 2);
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "RAGIONESOCIALE");
  EXPECT_EQ(model->data(model->index(0, 1)).toString(), "Ditta 1");
  EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
  // The flag only keeps the view from offering an editor; the model has to refuse a direct write
  // as well.
  EXPECT_FALSE(model->setData(model->index(0, 1), "Altra", Qt::EditRole));
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(DBBrowser, EditsOnlyWhenTheUserAllowsIt) {
  TDBBrowserForm form;
  Dialogs.FileAnswer = Path("DATI.dat");
  form.cxButtonAPRIClick();
  // The box is ticked after the table was opened, so the permission must reach a table already on
  // show.
  form.cxCheckBoxMODIFICA->setChecked(true);
  QAbstractItemModel* model = form.cxGrid1DBTableView1->model();
  ASSERT_TRUE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
  ASSERT_TRUE(model->setData(model->index(0, 1), "Altra Srl", Qt::EditRole));
  // Reopened so that the value is read from the stored table and not from the row being edited.
  form.ArcaTable1->Close();
  form.ArcaTable1->Open();
  EXPECT_EQ(form.ArcaTable1->FieldByName("RAGIONESOCIALE")->AsString(), "Altra Srl");
}

TEST_F(DBBrowser, ACancelledDialogReopensThePreviousTableAndCountsWithSeparators) {
  // 1001 rows are enough to need a thousands separator in the title.
  CreateDati("GRANDE", 1001);
  TDBBrowserForm form;
  Dialogs.FileAnswer = Path("GRANDE.dat");
  form.cxButtonAPRIClick();
  EXPECT_EQ(form.windowTitle().toStdString(), "Database Browser [GRANDE.dat - 1,001 records]");
  // Without an answer the dialog counts as cancelled.
  Dialogs.FileAnswer.reset();
  form.cxButtonAPRIClick();
  EXPECT_TRUE(form.ArcaTable1->Active());
  // The earlier table is back with all its rows, not merely marked as active.
  EXPECT_EQ(form.cxGrid1DBTableView1->model()->rowCount(), 1001);
}

TEST_F(DBBrowser, AFileThatIsNoTableIsRefusedAndThePreviousTableClosed) {
  QFile junk(QString::fromStdString(Path("JUNK.dat")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  // 4096 equal bytes: the file has content, but not that of a table.
  junk.write(QByteArray(4096, 'x'));
  junk.close();
  TDBBrowserForm form;
  // A good table is opened first, so that the checks below can show it was closed.
  Dialogs.FileAnswer = Path("DATI.dat");
  form.cxButtonAPRIClick();
  Dialogs.FileAnswer = Path("JUNK.dat");
  form.cxButtonAPRIClick();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
  // Unlike a cancelled dialog, a refused file does not bring the previous table back, and the grid
  // is left empty.
  EXPECT_FALSE(form.ArcaTable1->Active());
  EXPECT_EQ(form.cxGrid1DBTableView1->model()->rowCount(), 0);
}

TEST_F(DBBrowser, TheFileDialogStartsInTheDataFolderWithoutAPractice) {
  // Set before the form is built and shown, as the dialog's starting folder comes from this
  // global.
  cDataPath = Dir.path().toStdString();
  TDBBrowserForm form;
  form.show();
  EXPECT_EQ(form.OpenDialog1.InitialDir, cDataPath);
  EXPECT_EQ(form.OpenDialog1.Filter, "DAT|*.DAT");
  // The global outlives the test, so it is emptied for those that follow.
  cDataPath.clear();
}

}  // namespace
}  // namespace tessaro
