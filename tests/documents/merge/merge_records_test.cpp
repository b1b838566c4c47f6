// Which records a merge prints and the keys each gives; the rights text; the logo's scale.
#include "documents/merge/merge_records.h"

#include <gtest/gtest.h>

#include "documents/merge/letterhead_logo.h"
#include "documents/merge/role_lists.h"
#include "tests/documents/merge/practice_fixture.h"

namespace tessaro {
namespace {

using Keys = std::vector<std::string>;

TEST(MergeKeysTest, RoleSelectorsAndTolerantNumbers) {
  EXPECT_EQ(ChiaveStampa("INCARICHI_1").cCampoId, "INCARICHI");
  EXPECT_EQ(ChiaveStampa("INCARICHI_4").nIncarico, 4);
  // A suffix that is not a number gives role 0, which selects no record in the roles test below.
  EXPECT_EQ(ChiaveStampa("INCARICHI_x").nIncarico, 0);
  EXPECT_EQ(ChiaveStampa("IDSOGGETTO").cCampoId, "IDSOGGETTO");
  // Without a role suffix the number is 1.
  EXPECT_EQ(ChiaveStampa("IDSOGGETTO").nIncarico, 1);
  EXPECT_EQ(InteroTollerante("12"), 12);
  EXPECT_EQ(InteroTollerante(" 7"), 7);
  EXPECT_EQ(InteroTollerante("-3"), -3);
  // A number followed by other characters counts as no number at all: the result is 0, not 12.
  EXPECT_EQ(InteroTollerante("12a"), 0);
  EXPECT_EQ(InteroTollerante(""), 0);
  // The value is beyond the 32-bit limit of 2147483647 and gives 0 instead of a wrapped or clamped
  // number.
  EXPECT_EQ(InteroTollerante("99999999999"), 0);
}

TEST(MergeKeysTest, DataProcessorKeysSplitByLineThenTabThenSemicolon) {
  EXPECT_EQ(ChiaviResponsabili("3;5"), (Keys{"3", "5"}));
  // Empty pieces between, before and after the semicolons give no key.
  EXPECT_EQ(ChiaviResponsabili(";3;;5;"), (Keys{"3", "5"}));
  EXPECT_EQ(ChiaviResponsabili("3\t01/02/2020\tPaghe"), (Keys{"3\t01/02/2020\tPaghe"}));
  // Once a tab is present, lines are the separators, so the semicolon in "Paghe;x" belongs to the
  // text. The final line break adds no empty key.
  EXPECT_EQ(ChiaviResponsabili("3\t01/02/2020\tPaghe;x\r\n5\t\t\r\n"),
            (Keys{"3\t01/02/2020\tPaghe;x", "5\t\t"}));
  EXPECT_EQ(ChiaviResponsabili(""), Keys{});
  // Dividi keeps empty parts, unlike the key list: two tabs give three parts.
  EXPECT_EQ(Dividi("5\t\t", "\t"), (Keys{"5", "", ""}));
}

TEST(MergeKeysTest, RightsText) {
  // The arguments stand for reading, changing, inserting and deleting, in that order. A single
  // right gets "SOLO" before it.
  EXPECT_EQ(TestoDiritti(false, false, false, true), "SOLO CANCELLAZIONE");
  // The last two rights are joined by " e ", those before them by "; ".
  EXPECT_EQ(TestoDiritti(true, true, false, false), "LETTURA e MODIFICA");
  EXPECT_EQ(TestoDiritti(true, true, true, false), "LETTURA; MODIFICA e INSERIMENTO");
  EXPECT_EQ(TestoDiritti(true, true, true, true), "LETTURA; MODIFICA; INSERIMENTO e CANCELLAZIONE");
  EXPECT_EQ(TestoDiritti(false, false, false, false), "");
}

TEST(MergeKeysTest, LogoScaleBringsTheLongerSideTo200Pixels) {
  EXPECT_EQ(ScalaLogo(400, 100), 50);
  // 200 * 100 / 300 is 66.67, cut to 66.
  EXPECT_EQ(ScalaLogo(150, 300), 66);
  // A picture already within 200 pixels keeps its size and is not enlarged.
  EXPECT_EQ(ScalaLogo(120, 80), 100);
  EXPECT_EQ(ScalaLogo(200, 200), 100);
  // 200 * 100 / 201 is 99.5. Rounding up to 100 would leave the side at 201, over the limit.
  EXPECT_EQ(ScalaLogo(201, 201), 99);
}

class MergeRecordsTest : public PracticeTest {};

TEST_F(MergeRecordsTest, RolesTestTheirBitOfIncarichi) {
  arca::TArcaTable& soggetti = Tabella("SOGGETTI");
  // 9 is 1 + 8, so the bits of roles 1 and 4 are set and those of roles 2 and 3 are not.
  Riga(soggetti, {{"RAGIONESOCIALE", "Rossi Mario"}, {"INCARICHI", "9"}});  // 1001
  soggetti.First();
  // The table assigns IDUNICO when the row is posted, so the test reads it back instead of
  // assuming a value.
  const std::string id = soggetti.FieldByName("IDUNICO")->AsString();
  EXPECT_EQ(ChiaviRecord(soggetti, ChiaveStampa("INCARICHI_1")), Keys{id});
  EXPECT_EQ(ChiaviRecord(soggetti, ChiaveStampa("INCARICHI_2")), Keys{});
  EXPECT_EQ(ChiaviRecord(soggetti, ChiaveStampa("INCARICHI_3")), Keys{});
  EXPECT_EQ(ChiaviRecord(soggetti, ChiaveStampa("INCARICHI_4")), Keys{id});
  EXPECT_EQ(ChiaviRecord(soggetti, ChiaveStampa("INCARICHI_0")), Keys{});
  // An empty key field gives one key, "0", not an empty list.
  EXPECT_EQ(ChiaviRecord(soggetti, ChiaveStampa("")), Keys{"0"});
  EXPECT_TRUE(RecordDaStampare(soggetti, "INCARICHI", false, {}));
  // A subject already printed is recognised by its IDUNICO.
  EXPECT_FALSE(RecordDaStampare(soggetti, "INCARICHI", false, {id}));
}

TEST_F(MergeRecordsTest, TreeTopsPrintOnlyWhenAskedAndLinkRowsNeedAFlag) {
  arca::TArcaTable& banche = Tabella("BANCHEDATI");
  Riga(banche, {{"PADRE", "0"}, {"DESCRIZIONE", "Paghe"}, {"IDRESPONSABILITRATTAMENTO", "4"}});
  banche.First();
  // A PADRE of "0" marks the top of a tree. The third argument decides whether such a row prints.
  EXPECT_FALSE(RecordDaStampare(banche, kCampoResponsabili, false, {}));
  EXPECT_TRUE(RecordDaStampare(banche, kCampoResponsabili, true, {}));
  // Asking for tree tops does not override the list of keys already printed: subject 4 is in it.
  EXPECT_FALSE(RecordDaStampare(banche, kCampoResponsabili, true, {"4"}));

  arca::TArcaTable& link = Tabella("IDBANCHEDATI");
  // None of the selection flags is set here, so the link exists but does not count yet.
  Riga(link, {{"ID", "1"}, {"IDSOGGETTO", "4"}});
  link.First();
  EXPECT_FALSE(RecordDaStampare(link, "IDSOGGETTO", false, {}));
  link.Edit();
  // One flag is enough to make the row print.
  link.FieldByName("SELEZIONATOC")->SetAsBoolean(true);
  link.Post();
  EXPECT_TRUE(RecordDaStampare(link, "IDSOGGETTO", false, {}));
  EXPECT_EQ(ChiaviRecord(link, ChiaveStampa("IDSOGGETTO")), Keys{"4"});
}

}  // namespace
}  // namespace tessaro
