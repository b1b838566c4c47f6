#include "app/shared/date_routines.h"

#include <gtest/gtest.h>

#include "platform/rtl/date_time_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"

namespace tessaro {
namespace {

using platform::EncodeDate;

// Italian formats for the test's life.
class DateRoutinesTest : public ::testing::Test {
 protected:
  DateRoutinesTest() : FSaved(platform::FormatSettings()) {
    platform::TFormatSettings& format = platform::FormatSettings();
    format.DecimalSeparator = ',';
    format.ThousandSeparator = '.';
    format.DateSeparator = '/';
    format.ShortDateFormat = "dd/MM/yyyy";
  }
  ~DateRoutinesTest() override { platform::FormatSettings() = FSaved; }

 private:
  platform::TFormatSettings FSaved;
};

TEST_F(DateRoutinesTest, IsNumeroAndIsDataFollowTheFormats) {
  EXPECT_TRUE(IsNumero("1234,5", false));
  EXPECT_FALSE(IsNumero("1.234,5", false));
  EXPECT_TRUE(IsNumero("1.234,5", true));
  EXPECT_FALSE(IsNumero("", false));
  EXPECT_FALSE(IsNumero("12a", true));
  EXPECT_TRUE(IsData("05/03/2018"));
  EXPECT_FALSE(IsData("31/02/2018"));
  EXPECT_FALSE(IsData("oggi"));
}

TEST_F(DateRoutinesTest, NomeMeseNamesTwelveMonthsAndLeavesOtherNumbersAlone) {
  std::string month = "prima";
  NomeMese(1, month);
  EXPECT_EQ(month, "gennaio");
  NomeMese(12, month);
  EXPECT_EQ(month, "dicembre");
  NomeMese(13, month);
  EXPECT_EQ(month, "dicembre");
  NomeMese(0, month);
  EXPECT_EQ(month, "dicembre");
}

TEST_F(DateRoutinesTest, AvanzaDataStepsByPeriodCode) {
  struct TCase {
    int Code;
    TDateTime From;
    TDateTime To;
  };
  const TDateTime noon = 0.5;
  const TCase cases[] = {
      {1, EncodeDate(2018, 12, 31) + noon, EncodeDate(2019, 1, 1) + noon},
      {2, EncodeDate(2018, 3, 5) + noon, EncodeDate(2018, 3, 12) + noon},
      {3, EncodeDate(2018, 3, 5), EncodeDate(2018, 3, 20)},
      {4, EncodeDate(2018, 1, 31) + noon, EncodeDate(2018, 2, 28)},
      {4, EncodeDate(2020, 1, 31), EncodeDate(2020, 2, 29)},
      {5, EncodeDate(2018, 11, 30), EncodeDate(2019, 1, 30)},
      {6, EncodeDate(2018, 11, 30), EncodeDate(2019, 2, 28)},
      {7, EncodeDate(2018, 8, 31), EncodeDate(2019, 2, 28)},
      {7, EncodeDate(2019, 8, 31), EncodeDate(2020, 2, 29)},
      {8, EncodeDate(2020, 2, 29), EncodeDate(2021, 2, 28)},
      {0, EncodeDate(2018, 3, 5) + noon, EncodeDate(2018, 3, 5) + noon},
      {9, EncodeDate(2018, 3, 5), EncodeDate(2018, 3, 5)},
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(AvanzaData(c.Code, c.From), c.To)
        << c.Code << " " << platform::FormatDateTime("dd/mm/yyyy", c.From);
}

TEST_F(DateRoutinesTest, DataAnnoMeseGiornoPadsAndIsEmptyForNoDate) {
  EXPECT_EQ(DataAnnoMeseGiorno(EncodeDate(2018, 3, 5)), "2018.03.05");
  EXPECT_EQ(DataAnnoMeseGiorno(EncodeDate(999, 12, 1)), "");  // before 1899: negative
  EXPECT_EQ(DataAnnoMeseGiorno(0), "");
  EXPECT_EQ(DataAnnoMeseGiorno(EncodeDate(1900, 1, 1)), "1900.01.01");
}

TEST_F(DateRoutinesTest, CompletaDataAppendsTheCurrentYear) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(platform::Date(), year, month, day);
  TDateTime date = 0;
  EXPECT_FALSE(CompletaData("", date));
  EXPECT_FALSE(CompletaData("05/03/2018", date));
  EXPECT_TRUE(CompletaData("3/5/", date));
  EXPECT_DOUBLE_EQ(date, EncodeDate(year, 5, 3));
  EXPECT_THROW(CompletaData("32/13", date), platform::EConvertError);
  EXPECT_THROW(CompletaData("domani", date), platform::EConvertError);
}

}  // namespace
}  // namespace tessaro
