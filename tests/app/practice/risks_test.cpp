// The risk tree of an activity: the risk value as shown and stored, risks appended, inserted,
// duplicated and deleted with their entity links.
#include "app/practice/risks.h"

#include "app/practice/register.h"
#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

// Checks the text shown for a risk value and then the commands that append, insert, duplicate and
// delete risks in an activity's tree. The fixture creates two subjects and one activity whose risk
// tree comes from the archive. The commands work on the current row of the window's RISCHI table,
// so a test first locates a category or a risk and then reads the new key from the same table.
// Links to the subjects are checked in IDSOGGETTI through separate tables.
TEST(RiskValueTextTest, EveryProductHasItsName) {
  // The named values are the products of two factors from 1 to 4. A value that is no such product,
  // like 5, and the 0 of an unrated risk give an empty text.
  const std::pair<int32_t, const char*> cases[] = {
      {1, "Molto basso (1)"}, {2, "Basso (2)"}, {3, "Basso (3)"}, {4, "Medio (4)"},
      {6, "Medio (6)"},       {8, "Medio (8)"}, {9, "Alto (9)"},  {12, "Alto (12)"},
      {16, "Altissimo (16)"}, {0, ""},          {5, ""}};
  for (const auto& [value, text] : cases) EXPECT_EQ(TestoValutazioneRischio(value), text) << value;
}

class RisksTest : public RegisterTest {
 protected:
  // The subjects are created before any risk is appended, because a new risk is linked to the
  // subjects present at that time.
  TPraticaForm& PraticaConAnalisi() {
    TPraticaForm& form = NuovaPraticaReale();
    Rossi = Soggetto(form, "Rossi Mario");
    Bianchi = Soggetto(form, "Bianchi Anna");
    IdAttivita = Attivita(form, "Gestione del personale", true);
    return form;
  }
  // The category row of that title becomes current.
  static int32_t Categoria(TPraticaForm& form, const char* title) {
    // A function that returns a value cannot use ASSERT_TRUE, so a missing title is reported here
    // and the key of whatever row is current is returned.
    EXPECT_TRUE(form.ArcaTableRISCHI->Locate("TITOLO", platform::TVariant(title), 0)) << title;
    return form.ArcaTableRISCHI->FieldByName("IDUNICO")->AsInteger();
  }
  int32_t Rossi = 0, Bianchi = 0, IdAttivita = 0;
};

TEST_F(RisksTest, ValueFollowsProbabilityAndDamageAndShowsItsName) {
  TPraticaForm& form = PraticaConAnalisi();
  arca::TArcaTable& risks = *form.ArcaTableRISCHI;
  // The category must be current: AppendiRischio puts the new risk under it and leaves the new row
  // current for the edits below.
  Categoria(form, "SOGGETTI");
  AppendiRischio(form);
  risks.Edit();
  risks.FieldByName("PROBABILITARISCHIO")->SetAsString("3");
  risks.FieldByName("ENTITADANNORISCHIO")->SetAsString("4");
  risks.Post();
  // Nothing in the test writes this field; storing probability 3 and damage 4 must produce 3 x 4 =
  // 12.
  EXPECT_EQ(risks.FieldByName("VALUTAZIONERISCHIO")->AsInteger(), 12);
  EXPECT_EQ(risks.FieldByName("VALUTAZIONERISCHIO")->DisplayText(), "Alto (12)");
  risks.Edit();
  // With one factor missing there is no product to store, and the last value stays instead of
  // being cleared or set to zero.
  risks.FieldByName("ENTITADANNORISCHIO")->Clear();
  risks.Post();
  EXPECT_EQ(risks.FieldByName("VALUTAZIONERISCHIO")->AsInteger(), 12);
  // The archive's risks come with the same value.
  ASSERT_TRUE(risks.Locate("PROBABILITARISCHIO;ENTITADANNORISCHIO",
                           platform::TVariant(std::vector<platform::TVariant>{
                               platform::TVariant("2"), platform::TVariant("3")}),
                           0));
  // This row was not edited here, so its 2 x 3 = 6 and the display text must come from the
  // archive's copy.
  EXPECT_EQ(risks.FieldByName("VALUTAZIONERISCHIO")->DisplayText(), "Medio (6)");
}

TEST_F(RisksTest, AppendedRiskFollowsTheLastOfItsCategoryAndIsLinkedToEverySubject) {
  TPraticaForm& form = PraticaConAnalisi();
  arca::TArcaTable& risks = *form.ArcaTableRISCHI;
  const int32_t category = Categoria(form, "SOGGETTI");
  // The link rows are counted beforehand so that the check below measures the increase.
  const auto before = Righe(form, "IDSOGGETTI", {"ID"});
  AppendiRischio(form);
  const int32_t risk = risks.FieldByName("IDUNICO")->AsInteger();
  EXPECT_EQ(risks.FieldByName("PADRE")->AsInteger(), category);
  EXPECT_EQ(risks.FieldByName("ID")->AsInteger(), IdAttivita);
  EXPECT_EQ(risks.FieldByName("TIPO")->AsInteger(), 0);
  EXPECT_EQ(risks.FieldByName("ORDINE")->AsInteger(), 6);  // five risks in the archive's category
  // One new risk and two subjects give two more rows.
  EXPECT_EQ(Righe(form, "IDSOGGETTI", {"ID", "IDRISCHIO", "SELEZIONATO"}).size(),
            before.size() + 2);
  for (int32_t subject : {Rossi, Bianchi}) {
    // The link's key is the subject followed by the risk, with the risk's number passed as text.
    auto links = TabellaSeparata(form, "IDSOGGETTI");
    ASSERT_TRUE(
        links->FindKey({platform::TVariant(subject), platform::TVariant(std::to_string(risk))}));
    EXPECT_TRUE(links->FieldByName("SELEZIONATO")->AsBoolean());
  }

  // Inserted before the first risk of the category: every sibling moves down.
  ASSERT_TRUE(risks.Locate("PADRE;ORDINE",
                           platform::TVariant(std::vector<platform::TVariant>{
                               platform::TVariant(category), platform::TVariant(int32_t(1))}),
                           0));
  // The new risk takes ORDINE 1 from the row that was current, and the siblings from 1 to 6 become
  // 2 to 7.
  InserisciRischio(form);
  EXPECT_EQ(risks.FieldByName("ORDINE")->AsInteger(), 1);
  auto siblings = TabellaSeparata(form, "RISCHI");
  // The range keeps only the children of this category, so the orders of other branches do not mix
  // in.
  siblings->SetRange({platform::TVariant(category)}, {platform::TVariant(category)});
  std::vector<std::string> orders;
  for (siblings->First(); !siblings->Eof(); siblings->Next())
    orders.push_back(siblings->FieldByName("ORDINE")->AsString());
  // Five risks from the archive, one appended and one inserted make seven, numbered without gaps
  // or repeats.
  EXPECT_EQ(orders, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
}

TEST_F(RisksTest, DeleteRemovesTheRiskAndOnlyItsLinks) {
  TPraticaForm& form = PraticaConAnalisi();
  arca::TArcaTable& risks = *form.ArcaTableRISCHI;
  Categoria(form, "SOGGETTI");
  AppendiRischio(form);
  const int32_t first = risks.FieldByName("IDUNICO")->AsInteger();
  // The duplicate takes its own key as ORDINE, unlike an appended risk, which gets the next number
  // in its category.
  DuplicaRischio(form);
  const int32_t copy = risks.FieldByName("IDUNICO")->AsInteger();
  EXPECT_NE(copy, first);
  EXPECT_EQ(risks.FieldByName("ORDINE")->AsInteger(), copy);
  // Counted with both the risk and its duplicate present; this is the base for the two checks that
  // follow.
  const size_t count = Colonna(risks, "ID").size();

  // A category row is neither deleted nor duplicated.
  Categoria(form, "SOGGETTI");
  EliminaRischio(form);
  DuplicaRischio(form);
  // On a category the commands must give up before asking, so no message is recorded.
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_EQ(Colonna(risks, "ID").size(), count);

  // The category is still current after the refused commands, so the first risk has to be located
  // again.
  ASSERT_TRUE(risks.Locate("IDUNICO", platform::TVariant(first), 0));
  Dialogs.Answers = {platform::TModalResult::mrYes};
  EliminaRischio(form);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare il rischio selezionato?");
  EXPECT_EQ(Colonna(risks, "ID").size(), count - 1);
  EXPECT_TRUE(risks.Filtered());
  // One row per subject is left and both name the duplicate. The deleted risk's links are gone,
  // and the archive's own risks had brought none.
  EXPECT_EQ(Righe(form, "IDSOGGETTI", {"IDRISCHIO"}),
            (std::vector<std::string>{"IDRISCHIO=" + std::to_string(copy),
                                      "IDRISCHIO=" + std::to_string(copy)}));
}

}  // namespace
}  // namespace tessaro
