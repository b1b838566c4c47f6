/*
 * Exercises the software archive form and the links it keeps between software items and risks.
 * SetUp fills SOFTWARE, RISCHI and IDSOFTWARE with rows whose automatic numbers the tests then
 * use, both to select a row and to check the result. Each action works on the current row, and
 * most results are read back from the tables rather than from the form.
 */
#include "tests/app/archive_editors/archive_tables_fixture.h"

#include <gtest/gtest.h>
#include <QGroupBox>
#include <QLineEdit>
#include <QTableWidget>

#include "app/archive_editors/software_archive_form.h"
#include "tests/platform/win/shell_recorder.h"

namespace tessaro {
namespace {

class SoftwareArchive : public ArchiveTablesTest {
 protected:
  void SetUp() override {
    ArchiveTablesTest::SetUp();
    Create("SOFTWARE",
           {{"IDUNICO", platform::ftAutoInc},
            {"TIPO", platform::ftInteger},
            {"PADRE", platform::ftInteger},
            {"ORDINE", platform::ftInteger},
            {"DESCRIZIONE", platform::ftString},
            {"PRODUTTORE", platform::ftString},
            {"SITOPRODUTTORE", platform::ftString},
            {"DESCRIZIONEESTESA", platform::ftMemo},
            {"VERSIONE", platform::ftString},
            {"NOTE", platform::ftMemo}},
           "PADRE;ORDINE;IDUNICO");
    Create("IDSOFTWARE",
           {{"ID", platform::ftInteger},
            {"IDRISCHIO", platform::ftString},
            {"SELEZIONATO", platform::ftBoolean}},
           "ID;IDRISCHIO");
    Create("RISCHI",
           {{"IDUNICO", platform::ftAutoInc},
            {"TIPO", platform::ftInteger},
            {"PADRE", platform::ftInteger},
            {"TITOLO", platform::ftString}},
           "IDUNICO");
    // The categories take IDUNICO 1 to 4, so the risks below are 5, 6 and 7. Category 3 is the
    // software one.
    for (int category = 1; category <= 4; ++category)
      Add("RISCHI", {{"TIPO", "1"}, {"PADRE", "0"}, {"TITOLO", "C" + std::to_string(category)}});
    Add("RISCHI", {{"TIPO", "0"}, {"PADRE", "3"}, {"TITOLO", "Virus"}});     // 5
    Add("RISCHI", {{"TIPO", "0"}, {"PADRE", "3"}, {"TITOLO", "Licenza"}});   // 6
    Add("RISCHI", {{"TIPO", "0"}, {"PADRE", "1"}, {"TITOLO", "Incendio"}});  // 7
    Add("SOFTWARE",
        {{"TIPO", "0"}, {"PADRE", "0"}, {"ORDINE", "1"}, {"DESCRIZIONE", "APPLICAZIONI"}});
    Add("SOFTWARE", {{"TIPO", "1"},
                     {"PADRE", "1"},
                     {"ORDINE", "2"},
                     {"DESCRIZIONE", "Posta"},
                     {"SITOPRODUTTORE", "www.posta.example"}});
    // Item 2 is linked to risk 5 but not to 6, which lets the tests tell copied links from newly
    // made ones.
    Add("IDSOFTWARE", {{"ID", "2"}, {"IDRISCHIO", "5"}, {"SELEZIONATO", "True"}});
  }
};

TEST_F(SoftwareArchive, ANewItemIsLinkedToEverySoftwareRisk) {
  TArchivioSoftwareForm form;
  EXPECT_EQ(form.windowTitle(), "Elenco degli strumenti software");
  form.Seleziona(1);
  EXPECT_FALSE(form.cxGroupBoxDETTAGLI->isVisibleTo(&form));
  form.AppendiSoftware();
  // Appending on group 1 makes item 3 inside that group, with ORDINE one past the 2 of "Posta".
  EXPECT_EQ(Rows("SOFTWARE", {"IDUNICO", "TIPO", "PADRE", "ORDINE"}).back(), "3 1 1 3");
  // Both risks of category 3 are linked to the new item; risk 7, under category 1, is not. The old
  // item's single link stays as it was.
  EXPECT_EQ(Rows("IDSOFTWARE", {"ID", "IDRISCHIO"}),
            (std::vector<std::string>{"2 5", "3 5", "3 6"}));
  EXPECT_EQ(form.cxGridRISCHI->rowCount(), 2);
  EXPECT_EQ(form.cxGridRISCHI->item(1, 0)->text(), "Licenza");
}

TEST_F(SoftwareArchive, DuplicateCopiesTheLinksAndDeleteTakesThem) {
  TArchivioSoftwareForm form;
  form.Seleziona(2);
  ASSERT_EQ(form.cxGridRISCHI->rowCount(), 1);
  EXPECT_EQ(form.cxGridRISCHI->item(0, 0)->text(), "Virus");
  EXPECT_EQ(form.cxGridRISCHI->item(0, 1)->text(), "SI");
  form.DuplicaSoftware();
  EXPECT_EQ(Rows("SOFTWARE", {"IDUNICO", "ORDINE", "DESCRIZIONE"}).back(), "3 3 Posta");
  // The copy gets the one link of its source, with its SELEZIONATO value; an appended item would
  // have had two.
  EXPECT_EQ(Rows("IDSOFTWARE", {"ID", "IDRISCHIO", "SELEZIONATO"}),
            (std::vector<std::string>{"2 5 True", "3 5 True"}));
  // The duplicate is now the current row, so row 0 of the grid is its own link, which is also the
  // last in index order.
  form.InvertiSelezione(0);
  EXPECT_EQ(Rows("IDSOFTWARE", {"SELEZIONATO"}).back(), "False");
  Dialogs.Answers = {platform::TModalResult::mrOk};
  form.EliminaSoftware();
  EXPECT_EQ(Dialogs.Messages.back().Text, "Eliminare il software selezionato?");
  // Deleting item 3 takes its link along and leaves that of item 2.
  EXPECT_EQ(Rows("IDSOFTWARE", {"ID"}), std::vector<std::string>{"2"});
  EXPECT_EQ(Rows("SOFTWARE", {"IDUNICO"}).size(), 2u);
}

TEST_F(SoftwareArchive, InsertShiftsAndTheWebButtonOpensTheSite) {
  TArchivioSoftwareForm form;
  form.Seleziona(2);
  form.InserisciSoftware();
  // The new item, 3, takes ORDINE 2 and "Posta" moves to 3. Rows come in index order, hence 3
  // before 2.
  EXPECT_EQ(Rows("SOFTWARE", {"IDUNICO", "ORDINE"}),
            (std::vector<std::string>{"1 1", "3 2", "2 3"}));
  // "Posta" is selected again because it is the item with a site address.
  form.Seleziona(2);
  platform::TShellRecorder shell;
  form.ApriSitoProduttore();
  EXPECT_EQ(shell.Opened, std::vector<std::string>{"http://www.posta.example"});
}

}  // namespace
}  // namespace tessaro
