/*
 * Drives the risk archive form through its actions and compares the tables afterwards. RISCHI
 * holds a tree, where PADRE is the parent's IDUNICO and 0 marks the top level, and IDSOFTWARE
 * links software items to risks by number. The tests call Seleziona with an IDUNICO before an
 * action, because the actions work on the current row. The expected numbers rest on the order in
 * which SetUp adds its rows.
 */
#include "tests/app/archive_editors/archive_tables_fixture.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include "app/archive_editors/risk_archive_form.h"

namespace tessaro {
namespace {

class RiskArchive : public ArchiveTablesTest {
 protected:
  void SetUp() override {
    ArchiveTablesTest::SetUp();
    // The primary index starts with PADRE, so Rows lists the four categories first, then the risks
    // grouped by category and sorted by ORDINE.
    Create("RISCHI",
           {{"IDUNICO", platform::ftAutoInc},
            {"TIPO", platform::ftInteger},
            {"PADRE", platform::ftInteger},
            {"ORDINE", platform::ftInteger},
            {"TITOLO", platform::ftString},
            {"DESCRIZIONE", platform::ftMemo},
            {"MISURE", platform::ftMemo},
            {"PROBABILITARISCHIO", platform::ftString},
            {"ENTITADANNORISCHIO", platform::ftString},
            {"VALUTAZIONERISCHIO", platform::ftInteger}},
           "PADRE;ORDINE;IDUNICO");
    Create("SOFTWARE",
           {{"IDUNICO", platform::ftAutoInc},
            {"TIPO", platform::ftInteger},
            {"PADRE", platform::ftInteger},
            {"DESCRIZIONE", platform::ftString}},
           "IDUNICO");
    Create("IDSOFTWARE",
           {{"ID", platform::ftInteger},
            {"IDRISCHIO", platform::ftString},
            {"SELEZIONATO", platform::ftBoolean}},
           "ID;IDRISCHIO");
    int order = 0;
    // The categories get IDUNICO 1 to 4, so "SOFTWARE" is number 3, the parent used for software
    // risks below.
    for (const char* category : {"LUOGHI", "SOGGETTI", "SOFTWARE", "HARDWARE"})
      Add("RISCHI", {{"TIPO", "1"},
                     {"PADRE", "0"},
                     {"ORDINE", std::to_string(++order)},
                     {"TITOLO", category}});
    // This risk and the next get IDUNICO 5 and 6, both under category 1.
    Add("RISCHI", {{"TIPO", "0"}, {"PADRE", "1"}, {"ORDINE", "5"}, {"TITOLO", "Incendio"}});
    Add("RISCHI", {{"TIPO", "0"}, {"PADRE", "1"}, {"ORDINE", "6"}, {"TITOLO", "Furto"}});
    // TIPO runs the other way round here: 0 is a group and 1 an item, while in RISCHI 1 is a
    // category and 0 a risk. The group gets number 1, the items 2 and 3.
    Add("SOFTWARE", {{"TIPO", "0"}, {"PADRE", "0"}, {"DESCRIZIONE", "Applicazioni"}});
    Add("SOFTWARE", {{"TIPO", "1"}, {"PADRE", "1"}, {"DESCRIZIONE", "Gestionale"}});
    Add("SOFTWARE", {{"TIPO", "1"}, {"PADRE", "1"}, {"DESCRIZIONE", "Posta"}});
  }
};

TEST_F(RiskArchive, ASoftwareRiskIsLinkedToEveryCatalogueItemAndOthersToNothing) {
  TArchivioRischiForm form;
  EXPECT_EQ(form.cxDBTreeList1->topLevelItemCount(), 4);
  form.Seleziona(3);
  EXPECT_FALSE(form.cxGroupBoxDETTAGLI->isVisibleTo(&form));  // a category: no details
  form.AppendiRischio();
  EXPECT_TRUE(form.cxGroupBoxDETTAGLI->isVisibleTo(&form));
  // The new risk is number 7. Items 2 and 3 are linked to it; group 1 is not.
  EXPECT_EQ(Rows("IDSOFTWARE", {"ID", "IDRISCHIO"}), (std::vector<std::string>{"2 7", "3 7"}));
  form.Seleziona(5);
  form.AppendiRischio();  // under the places: the new risk's category is the current row's
  // Still the two links of risk 7: a risk under category 1 adds none.
  EXPECT_EQ(Rows("IDSOFTWARE", {"ID"}).size(), 2u);
  // The order follows the table's last row in index order (the software risk, 7).
  const auto rows = Rows("RISCHI", {"IDUNICO", "PADRE", "ORDINE"});
  // PADRE leads the index, so risk 7 under category 3 sorts after those under category 1; its
  // ORDINE 7 plus one gives 8.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "8 1 8"), rows.end());
}

TEST_F(RiskArchive, InsertShiftsTheFollowingSiblings) {
  TArchivioRischiForm form;
  form.Seleziona(5);  // "Incendio", ORDINE 5
  form.InserisciRischio();
  // The new risk, 7, takes ORDINE 5 from "Incendio", which moves to 6 and pushes "Furto" to 7. The
  // categories keep their order.
  EXPECT_EQ(Rows("RISCHI", {"IDUNICO", "ORDINE"}),
            (std::vector<std::string>{"1 1", "2 2", "3 3", "4 4", "7 5", "5 6", "6 7"}));
  EXPECT_EQ(form.cxDBTreeList1->topLevelItem(0)->childCount(), 3);
}

TEST_F(RiskArchive, DuplicateTakesItsOwnNumberAsOrder) {
  TArchivioRischiForm form;
  form.Seleziona(6);
  form.DuplicaRischio();
  EXPECT_EQ(Rows("RISCHI", {"IDUNICO", "ORDINE", "TITOLO"}).back(), "7 7 Furto");
  form.Seleziona(1);
  form.DuplicaRischio();  // a category is not duplicated
  EXPECT_EQ(Rows("RISCHI", {"IDUNICO"}).size(), 7u);
}

TEST_F(RiskArchive, DeleteAsksForRisksOnlyAndTakesTheSoftwareLinks) {
  TArchivioRischiForm form;
  form.Seleziona(3);
  form.AppendiRischio();
  form.Seleziona(3);
  form.EliminaRischio();  // a category: refused silently
  EXPECT_TRUE(Dialogs.Messages.empty());
  form.Seleziona(7);
  // The first answer cancels and must leave the links and the risk alone; the second confirms.
  Dialogs.Answers = {platform::TModalResult::mrCancel, platform::TModalResult::mrOk};
  form.EliminaRischio();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare il rischio selezionato?");
  EXPECT_EQ(Dialogs.Messages[0].DefaultButton, platform::mbCancel);
  EXPECT_EQ(Rows("IDSOFTWARE", {"ID"}).size(), 2u);
  form.EliminaRischio();
  EXPECT_TRUE(Rows("IDSOFTWARE", {"ID"}).empty());
  // Seven risks and categories less the deleted one.
  EXPECT_EQ(Rows("RISCHI", {"IDUNICO"}).size(), 6u);
}

TEST_F(RiskArchive, TheDetailsAreStoredWithTheRiskValue) {
  TArchivioRischiForm form;
  form.Seleziona(5);
  form.cxDBTextEditTITOLO->setText("Incendio dei locali");
  form.cxDBComboBoxPROBABILITA->setCurrentIndex(3);
  form.cxDBComboBoxENTITA->setCurrentIndex(4);
  // The value is the product of the two scales: 3 x 4 = 12.
  EXPECT_EQ(form.cxDBLabelVALUTAZIONE->text(), "Alto (12)");
  form.cxDBComboBoxENTITA->setCurrentIndex(0);  // a cleared scale keeps the value
  EXPECT_EQ(form.cxDBLabelVALUTAZIONE->text(), "Alto (12)");
  // The scale was cleared above, so it is set again to have 4 stored.
  form.cxDBComboBoxENTITA->setCurrentIndex(4);
  // Moving to another row stores the pending edits, which are then read back from the table.
  form.Seleziona(6);
  // Index 4 is the fifth row: "Incendio" follows the four categories.
  EXPECT_EQ(Rows("RISCHI",
                 {"TITOLO", "PROBABILITARISCHIO", "ENTITADANNORISCHIO", "VALUTAZIONERISCHIO"})[4],
            "Incendio dei locali 3 4 12");
}

}  // namespace
}  // namespace tessaro
