// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_table.h"

#include <gtest/gtest.h>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include "app/archive_editors/archive_list_form.h"
#include "app/settings/settings_globals.h"
#include "platform/data/field.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

// Gives each test a FINALITA table in a temporary folder, with PADRE values 1, 4, 4 and 2, so a
// form opened for one number has rows to show and rows to hide. Forms and tables local to a test
// are gone before TearDown ends the engine.
class ArchiveList : public ::testing::Test {
 protected:
  void SetUp() override {
    arca::InitializeEngineInstance();
    // The form is given only a table name; the folder comes from this global.
    cSystemPath = Dir.path().toStdString() + "/";
    arca::TArcaTable table;
    table.SetDatabaseName(cSystemPath);
    table.SetTableName("FINALITA");
    table.FieldDefs().Add("IDUNICO", platform::ftAutoInc);
    table.FieldDefs().Add("DESCRIZIONE", platform::ftString, 100);
    table.FieldDefs().Add("PADRE", platform::ftInteger);
    table.IndexDefs().Add("PK", "IDUNICO", platform::ixPrimary | platform::ixUnique);
    table.CreateTable();
    table.Open();
    // IDUNICO is not set here: the auto-increment field numbers the rows.
    for (const auto& [padre, text] : std::vector<std::pair<int, const char*>>{
             {1, "Gestione del personale"}, {4, "Marketing"}, {4, "Profilazione"}, {2, "Altro"}}) {
      table.Append();
      table.FieldByName("PADRE")->SetAsInteger(padre);
      table.FieldByName("DESCRIZIONE")->SetAsString(text);
      table.Post();
    }
  }
  void TearDown() override {
    cSystemPath.clear();
    arca::FinalizeEngineInstance();
  }
  // Reads the first column of the grid's model, which is what the form shows rather than what the
  // table holds.
  static QStringList Righe(TArchivioCatFinForm& form) {
    QStringList rows;
    QAbstractItemModel* model = form.cxGrid1DBTableView1->model();
    for (int i = 0; i < model->rowCount(); ++i) rows << model->index(i, 0).data().toString();
    return rows;
  }
  // Counts through a table of its own, so the form's restriction to one number does not apply.
  int Totale() {
    arca::TArcaTable table;
    table.SetDatabaseName(cSystemPath);
    table.SetTableName("FINALITA");
    table.Open();
    return table.RecordCount();
  }
  QTemporaryDir Dir;
  platform::TDialogsRecorder Dialogs;
};

TEST_F(ArchiveList, ATableNumberShowsAndAddsOnlyItsRows) {
  TArchivioCatFinForm form("FINALITA", 4);  // "Tabella 3" of the purposes
  EXPECT_EQ(form.windowTitle(), "Archivio finalità del trattamento");
  EXPECT_EQ(Righe(form), (QStringList{"Marketing", "Profilazione"}));
  form.ActionAppendiExecute();
  QAbstractItemModel* model = form.cxGrid1DBTableView1->model();
  ASSERT_EQ(model->rowCount(), 3);
  // The appended row becomes the current one: after rows 0 and 1 it is row 2.
  EXPECT_EQ(form.RigaCorrente(), 2);
  ASSERT_TRUE(model->setData(model->index(2, 0), "Newsletter", Qt::EditRole));
  // Duplicating works on the current row, so "Marketing" is selected first; its copy lands at the
  // end.
  form.cxGrid1DBTableView1->setCurrentIndex(model->index(0, 0));
  form.ActionDuplicaExecute();
  EXPECT_EQ(Righe(form), (QStringList{"Marketing", "Profilazione", "Newsletter", "Marketing"}));
  form.cxButtonCHIUDI->click();
  TArchivioCatFinForm other("FINALITA", 1);
  EXPECT_EQ(Righe(other), QStringList{"Gestione del personale"});
  // Four rows from SetUp, one appended and one duplicated.
  EXPECT_EQ(Totale(), 6);
}

TEST_F(ArchiveList, DeletingAsksWithCancelAsTheDefault) {
  TArchivioCatFinForm form("FINALITA", 4);
  form.cxGrid1DBTableView1->setCurrentIndex(form.cxGrid1DBTableView1->model()->index(1, 0));
  // Answers are used up in order: the first deletion is cancelled and leaves both rows, the second
  // is confirmed.
  Dialogs.Answers = {platform::TModalResult::mrCancel, platform::TModalResult::mrOk};
  form.ActionEliminaExecute();
  EXPECT_EQ(Righe(form).size(), 2);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare il record selezionato?");
  EXPECT_EQ(Dialogs.Messages[0].DefaultButton, platform::mbCancel);
  form.ActionEliminaExecute();
  EXPECT_EQ(Righe(form), QStringList{"Marketing"});
  // One of the four rows is gone; those with PADRE 1 and 2, which this form does not show, are
  // still there.
  EXPECT_EQ(Totale(), 3);
}

}  // namespace
}  // namespace tessaro
