/*
 * Checks the hooks that turn field values into display text and those that set one field when
 * another changes. Two rows in memory carry the cases: the first holds ordinary values, the second
 * has nulls and a zero amount. The hooks that set a field reach it through the dataset of the
 * field they are given, and leave that dataset in edit for the caller to post.
 */
#include "app/tables/field_hooks.h"

#include <gtest/gtest.h>

#include "platform/data/dataset.h"
#include "platform/rtl/format_settings.h"
#include "tests/platform/data/vector_dataset.h"

namespace tessaro {
namespace {

using platform::TVariant;

class FieldHooksTest : public ::testing::Test {
 protected:
  // The settings are copied before the body changes them.
  FieldHooksTest() : FSaved(platform::FormatSettings()) {
    platform::FormatSettings().DecimalSeparator = ',';
    platform::FormatSettings().ThousandSeparator = '.';
    Rischi.Open();
    Rischi.AddRow({TVariant(int16_t(3)), TVariant(int16_t(4)), TVariant::Null(),
                   TVariant(int16_t(2)), TVariant("5"), TVariant(1234.5)});
    Rischi.AddRow({TVariant(int16_t(3)), TVariant::Null(), TVariant(int32_t(7)),
                   TVariant(int16_t(1)), TVariant::Null(), TVariant(0.0)});
    Rischi.First();
  }
  // FormatSettings is shared by the whole process, so the separators must be put back for later
  // tests.
  ~FieldHooksTest() override { platform::FormatSettings() = FSaved; }

  platform::TField* Field(const char* name) { return Rischi.FieldByName(name); }

  platform::TVectorDataSet Rischi{nullptr,
                                  {{"PROBABILITARISCHIO", platform::ftSmallint},
                                   {"ENTITADANNORISCHIO", platform::ftSmallint},
                                   {"VALUTAZIONERISCHIO", platform::ftInteger},
                                   {"NATURADATI", platform::ftSmallint},
                                   {"TIPOTABELLA", platform::ftString, 1},
                                   {"IMPORTO", platform::ftBCD, 2}}};

 private:
  platform::TFormatSettings FSaved;
};

TEST_F(FieldHooksTest, NumbersShowWithSeparatorsAndZeroAsNothing) {
  std::string text;
  TestoCampoNumerico(Field("IMPORTO"), text, true);
  EXPECT_EQ(text, "1.234,50");
  // With false the field's own string comes back, without the thousand separators of the display
  // text.
  TestoCampoNumerico(Field("IMPORTO"), text, false);
  EXPECT_EQ(text, Field("IMPORTO")->AsString());
  Rischi.Next();
  TestoCampoNumerico(Field("IMPORTO"), text, true);
  EXPECT_EQ(text, "");
  // Rounding comes before grouping and sign: 999.999 becomes 1000 and so gains a separator, and
  // -0.001 becomes zero and loses its minus. Zero shows as 0,00 here, because the empty text for
  // zero belongs to TestoCampoNumerico.
  const std::pair<double, std::string> cases[] = {
      {-1234567.891, "-1.234.567,89"}, {999.999, "1.000,00"}, {-0.001, "0,00"}, {12, "12,00"}};
  for (const auto& [value, shown] : cases) EXPECT_EQ(TestoNumero(value, 2), shown) << value;
  EXPECT_EQ(TestoNumero(1234, 0), "1.234");
}

TEST_F(FieldHooksTest, TableNumbersReadAsTheirLists) {
  std::string text = "x";
  TestoTipoTabella(Field("TIPOTABELLA"), text, true);
  // The stored number is one above the one shown: "5" reads as TABELLA 4.
  EXPECT_EQ(text, "TABELLA 4");
  Rischi.Next();
  TestoTipoTabella(Field("TIPOTABELLA"), text, true);
  // The null field must clear the text left by the call before.
  EXPECT_EQ(text, "");
  Rischi.Edit();
  Field("TIPOTABELLA")->SetAsString("1");
  // The hook reads the value still in edit; no Post is needed first.
  TestoTipoTabella(Field("TIPOTABELLA"), text, true);
  EXPECT_EQ(text, "Dati personali");
}

TEST_F(FieldHooksTest, TheRiskValueFollowsProbabilityAndDamage) {
  CalcolaValutazioneRischio(Field("ENTITADANNORISCHIO"));
  EXPECT_EQ(Rischi.State(), platform::dsEdit);
  // Probability 3 times damage 4 gives 12.
  EXPECT_EQ(Field("VALUTAZIONERISCHIO")->AsInteger(), 12);
  Rischi.Post();
  Rischi.Next();
  CalcolaValutazioneRischio(Field("PROBABILITARISCHIO"));  // no damage: left as it is
  // The edit is started although nothing is written, and the old value 7 stays.
  EXPECT_EQ(Rischi.State(), platform::dsEdit);
  EXPECT_EQ(Field("VALUTAZIONERISCHIO")->AsInteger(), 7);
}

TEST_F(FieldHooksTest, CommonDataSetTheTableNumberToOne) {
  CambioNaturaDati(Field("NATURADATI"));  // 2: nothing
  EXPECT_EQ(Rischi.State(), platform::dsBrowse);
  EXPECT_EQ(Field("TIPOTABELLA")->AsString(), "5");
  Rischi.Next();
  // NATURADATI is 1 in this row, so the null TIPOTABELLA becomes "1".
  CambioNaturaDati(Field("NATURADATI"));
  EXPECT_EQ(Rischi.State(), platform::dsEdit);
  EXPECT_EQ(Field("TIPOTABELLA")->AsString(), "1");
}

}  // namespace
}  // namespace tessaro
