/*
 * Checks the conversion between texts in a caller's format and dates, times and numbers. The first
 * tests parse text to TDateTime values, and the later ones work on a field buffer that holds text
 * before the call and the binary value after it, or the reverse. A random round trip ties export
 * and import together. Some tests change the global FormatSettings(), which the parsing of
 * two-digit years depends on.
 */
#include "dbengine/storage/values/formatted_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"
#include "tests/platform/rtl/default_format_settings.h"

namespace arca {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

using FormattedValues = platform::DefaultFormatSettingsTest;

TEST_F(FormattedValues, DatesByFormat) {
  struct Case {
    const char* text;
    const char* format;
    bool valid;
    int year, month, day;
  };
  // The format decides the order of the parts and its letters may be in either case. Spaces around
  // a part are accepted, but the separator has to be the one in the format and the number of parts
  // has to match.
  const Case cases[] = {
      {"31/12/19", "dd/mm/yy", true, 2019, 12, 31},
      {"12-31-2019", "MM-DD-YYYY", true, 2019, 12, 31},
      {"2019.12.31", "yyyy.mm.dd", true, 2019, 12, 31},
      {"31 / 12 / 2019", "dd / mm / yyyy", true, 2019, 12, 31},
      {"5/3/0987", "d/m/yyyy", true, 987, 3, 5},
      {"31/12/99", "dd/mm/yy", true, 1999, 12, 31},
      {"31/12", "dd/mm/yyyy", false, 0, 0, 0},
      {"32/12/2019", "dd/mm/yyyy", false, 0, 0, 0},
      {"31-12-2019", "dd/mm/yyyy", false, 0, 0, 0},
      {"31/12/2019/1", "dd/mm/yyyy", false, 0, 0, 0},
      {"20191231", "yyyymmdd", false, 0, 0, 0},  // no separator: one part
      {"31/12/2019", "dd/mm", false, 0, 0, 0},   // no year part
      {"", "dd/mm/yyyy", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDateTime value = -1;
    EXPECT_EQ(TryFormattedStrToDate(c.text, c.format, value), c.valid) << c.text;
    // The value is compared for valid texts alone, so the test promises nothing about what a
    // failed call leaves in it.
    if (c.valid) {
      EXPECT_EQ(value, EncodeDate(c.year, c.month, c.day)) << c.text;
    }
  }
  // Without a window the two digits stay in the current century.
  platform::FormatSettings().TwoDigitYearCenturyWindow = 0;
  int year, month, day;
  platform::DecodeDate(FormattedStrToDate("31/12/99", "dd/mm/yy"), year, month, day);
  int currentYear;
  platform::DecodeDate(platform::Date(), currentYear, month, day);
  // The century comes from today's date, so the expected year is computed: in any year from 2000
  // to 2099 it is 2099.
  EXPECT_EQ(year, currentYear / 100 * 100 + 99);
  // The exception is caught by hand because its message is checked too. FAIL() reports the case
  // where nothing is thrown.
  try {
    FormattedStrToDate("32/12/2019", "dd/mm/yyyy");
    FAIL();
  } catch (const platform::EConvertError& e) {
    EXPECT_EQ(e.Message, "'32/12/2019' is not a valid date");
  }
}

TEST_F(FormattedValues, TimesByFormat) {
  struct Case {
    const char* text;
    const char* format;
    bool valid;
    int hour, minute, second, msec;
  };
  // With an am/pm mark the hour is on the 12-hour clock: 12 AM becomes hour 0, 12 PM stays 12 and
  // 7 PM becomes 19. The parts may come in any order, as "mm:hh" shows, but none named by the
  // format may be missing from the text.
  const Case cases[] = {
      {"07.30.15 PM", "hh.mm.ss am/pm", true, 19, 30, 15, 0},
      {"07.30.15 am", "hh.mm.ss AM/PM", true, 7, 30, 15, 0},
      {"12:15 AM", "hh:mm AM/PM", true, 0, 15, 0, 0},
      {"12:15 PM", "hh:mm AM/PM", true, 12, 15, 0, 0},
      {"3 PM", "h am/pm", true, 15, 0, 0, 0},
      {"10:20:30.456", "hh:mm:ss.zzz", true, 10, 20, 30, 456},
      {"10:20:30.456", "hh:mm:ss:zzz", true, 10, 20, 30, 456},  // the rest cut at "."
      {"20:10", "mm:hh", true, 10, 20, 0, 0},
      {"10:30", "hh:mm", true, 10, 30, 0, 0},
      {"10:20:30.456", "hh:mm:ss", false, 0, 0, 0, 0},
      {"10:20", "hh:mm:ss", false, 0, 0, 0, 0},
      {"25:00", "hh:mm", false, 0, 0, 0, 0},
      {"10-30", "hh:mm", false, 0, 0, 0, 0},
      {"10:30 PM", "hh:mm", false, 0, 0, 0, 0},  // 24-hour format: the mark is not a number
      {"10:30", "", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDateTime value = -1;
    EXPECT_EQ(TryFormattedStrToTime(c.text, c.format, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, EncodeTime(c.hour, c.minute, c.second, c.msec)) << c.text;
    }
  }
  EXPECT_THROW(FormattedStrToTime("x", "hh:mm"), platform::EConvertError);
}

TEST_F(FormattedValues, DateTimesByFormat) {
  // The time has a space of its own before PM, so cutting the text at its last space would break
  // this case.
  EXPECT_EQ(FormattedStrToDateTime("31/12/2019 07:30 PM", "dd/mm/yyyy", "hh:mm am/pm"),
            EncodeDate(2019, 12, 31) + EncodeTime(19, 30, 0, 0));
  TDateTime value;
  // Both formats and both parts are required: an empty format fails even though the other half of
  // the text is valid.
  EXPECT_FALSE(TryFormattedStrToDateTime("31/12/2019 07:30", "dd/mm/yyyy", "", value));
  EXPECT_FALSE(TryFormattedStrToDateTime("31/12/2019 07:30", "", "hh:mm", value));
  EXPECT_FALSE(TryFormattedStrToDateTime("31/12/2019", "dd/mm/yyyy", "hh:mm", value));
  try {
    FormattedStrToDateTime("31/12/2019", "dd/mm/yyyy", "hh:mm");
    FAIL();
  } catch (const platform::EConvertError& e) {
    EXPECT_EQ(e.Message, "'31/12/2019' is not a valid date and time");
  }
}

TEST_F(FormattedValues, ImportedDateTimeValuesInPlace) {
  // The buffer is input and output at once, so it needs room for the longer of the text and the
  // binary value, and the text is gone after a successful conversion.
  char buffer[64] = "31/12/2019";
  EXPECT_TRUE(FormattedTextToDateTimeValue(buffer, dtDate, "dd/mm/yyyy", "hh:mm"));
  // A stored date counts days with 1 January of year 1 as day 1. The TDateTime of this day is
  // 43830, and 43830 + 693594 = 737424.
  EXPECT_EQ(LoadFieldValue<int32_t>(buffer), 737424);
  std::strcpy(buffer, "19:30");
  EXPECT_TRUE(FormattedTextToDateTimeValue(buffer, dtTime, "dd/mm/yyyy", "hh:mm"));
  // A stored time is the milliseconds since midnight, here 68400000 + 1800000 = 70200000.
  EXPECT_EQ(LoadFieldValue<int32_t>(buffer), 19 * 3600000 + 30 * 60000);
  std::strcpy(buffer, "31/12/2019 19:30");
  EXPECT_TRUE(FormattedTextToDateTimeValue(buffer, dtTimeStamp, "dd/mm/yyyy", "hh:mm"));
  // A timestamp joins both as one double: day number times 86400000 plus the milliseconds of the
  // day. Such values stay far below 2^53, so they are exact and can be compared with EXPECT_EQ.
  EXPECT_EQ(LoadFieldValue<double>(buffer), 737424 * 86400000.0 + 19 * 3600000 + 30 * 60000);

  std::strcpy(buffer, "31/02/2019");
  EXPECT_FALSE(FormattedTextToDateTimeValue(buffer, dtDate, "dd/mm/yyyy", "hh:mm"));
  // A failed import still overwrites the text, with the stored form of TDateTime zero, so the
  // field never keeps text bytes that would be read as a date.
  EXPECT_EQ(LoadFieldValue<int32_t>(buffer), platform::DateDelta);
  std::strcpy(buffer, "x");
  EXPECT_FALSE(FormattedTextToDateTimeValue(buffer, dtTimeStamp, "dd/mm/yyyy", "hh:mm"));
  EXPECT_EQ(LoadFieldValue<double>(buffer), platform::DateDelta * 86400000.0);
  std::strcpy(buffer, "x");
  // Types other than date, time and timestamp are not converted: the call succeeds and the text
  // stays as it was.
  EXPECT_TRUE(FormattedTextToDateTimeValue(buffer, dtString, "dd/mm/yyyy", "hh:mm"));
  EXPECT_STREQ(buffer, "x");
}

TEST_F(FormattedValues, ExportedDateTimeTexts) {
  char buffer[64];
  StoreFieldValue<int32_t>(buffer, 737424);  // 31 December 2019
  ASSERT_TRUE(DateTimeValueToFormattedText(buffer, sizeof buffer, dtDate, "dd/mm/yyyy", "hh:mm"));
  EXPECT_STREQ(buffer, "31/12/2019");
  // The 5 extra milliseconds show that .zzz pads to three digits. The empty date format does no
  // harm, since a time field does not need it.
  StoreFieldValue<int32_t>(buffer, 19 * 3600000 + 30 * 60000 + 5);
  ASSERT_TRUE(DateTimeValueToFormattedText(buffer, sizeof buffer, dtTime, "", "h:mm:ss.zzz am/pm"));
  EXPECT_STREQ(buffer, "7:30:00.005 pm");
  StoreFieldValue<double>(buffer, 737424 * 86400000.0 + 19 * 3600000);
  ASSERT_TRUE(
      DateTimeValueToFormattedText(buffer, sizeof buffer, dtTimeStamp, "yyyy-mm-dd", "hh:mm"));
  EXPECT_STREQ(buffer, "2019-12-31 19:00");

  StoreFieldValue<int32_t>(buffer, 737424);
  // Here the size passed is 10 although the array is larger, so the ten characters of the date
  // leave no room for the terminator. The result is an empty string, not a shortened date.
  EXPECT_FALSE(DateTimeValueToFormattedText(buffer, 10, dtDate, "dd/mm/yyyy", ""));  // 10 + NUL
  EXPECT_STREQ(buffer, "");
  StoreFieldValue<double>(buffer, std::numeric_limits<double>::quiet_NaN());
  // NaN has no day or time to write, so it fails and also leaves an empty string.
  EXPECT_FALSE(DateTimeValueToFormattedText(buffer, sizeof buffer, dtTimeStamp, "yyyy", "hh"));
  EXPECT_STREQ(buffer, "");
  StoreFieldValue<int32_t>(buffer, 5);
  EXPECT_FALSE(DateTimeValueToFormattedText(buffer, sizeof buffer, dtInteger, "yyyy", "hh"));
}

// What EXPORT writes with a pair of formats, IMPORT reads back with the same pair.
TEST_F(FormattedValues, ExportThenImportRoundTrips) {
  struct Formats {
    const char* date;
    const char* time;
  };
  // All three pairs write milliseconds and a four-digit year, and the 12-hour one keeps its am/pm
  // mark; without these the text would lose part of the value. In the last pair 5 ms is written as
  // "5" and has to come back as 5, not as half a second.
  const Formats formats[] = {{"dd/mm/yyyy", "hh:mm:ss.zzz"},
                             {"mm-dd-yyyy", "hh:mm:ss.zzz am/pm"},
                             {"yyyy.mm.dd", "h.m.s.z"}};
  std::mt19937 random(5);
  for (const Formats& f : formats) {
    for (int i = 0; i < 2000; ++i) {
      const int32_t day = 1 + static_cast<int32_t>(random() % 3652059);  // years 1..9999
      const int32_t msecs = static_cast<int32_t>(random() % 86400000);
      const double stored = day * 86400000.0 + msecs;
      char buffer[64];
      StoreFieldValue<double>(buffer, stored);
      ASSERT_TRUE(DateTimeValueToFormattedText(buffer, sizeof buffer, dtTimeStamp, f.date, f.time));
      // The text is copied because the import overwrites the buffer, and the failure messages
      // still need it.
      const std::string text = buffer;
      ASSERT_TRUE(FormattedTextToDateTimeValue(buffer, dtTimeStamp, f.date, f.time)) << text;
      EXPECT_EQ(LoadFieldValue<double>(buffer), stored) << text;
    }
  }
}

TEST_F(FormattedValues, NumbersWithTheCallersDecimalCharacter) {
  char buffer[64] = "1,5";
  ASSERT_TRUE(FormattedTextToNumericValue(buffer, dtFloat, 0, ','));
  EXPECT_EQ(LoadFieldValue<double>(buffer), 1.5);
  std::strcpy(buffer, "-1234,567");
  ASSERT_TRUE(FormattedTextToNumericValue(buffer, dtBCD, 2, ','));
  // Currency is counted in ten-thousandths. With two decimals -1234.567 is rounded to -1234.57,
  // which is -12345700.
  EXPECT_EQ(BcdFieldToCurrency(buffer), -12345700);
  ASSERT_TRUE(NumericFieldToText(buffer, sizeof buffer, dtBCD, ','));
  EXPECT_STREQ(buffer, "-1234,57");
  StoreFieldValue<double>(buffer, 2.5e-9);
  ASSERT_TRUE(NumericFieldToText(buffer, sizeof buffer, dtFloat, ';'));
  // The caller's character replaces the decimal point in the exponent form as well.
  EXPECT_STREQ(buffer, "2;5E-9");
  StoreFieldValue<double>(buffer, 1.0 / 3);
  // The digits of 1/3 do not fit in 10 bytes, so the call fails and empties the buffer instead of
  // cutting the number.
  EXPECT_FALSE(NumericFieldToText(buffer, 10, dtFloat, '.'));
  EXPECT_STREQ(buffer, "");

  std::strcpy(buffer, "abc");
  EXPECT_FALSE(FormattedTextToNumericValue(buffer, dtFloat, 0, '.'));
  // A text that is not a number is replaced by a stored zero, for floats here and for BCD below.
  EXPECT_EQ(LoadFieldValue<double>(buffer), 0.0);
  std::strcpy(buffer, "1;5");
  EXPECT_FALSE(FormattedTextToNumericValue(buffer, dtBCD, 2, ','));
  EXPECT_EQ(BcdFieldToCurrency(buffer), 0);

  platform::FormatSettings().DecimalSeparator = ',';
  std::strcpy(buffer, "1.5");
  // The character passed in wins over the global separator, which is a comma at this point.
  ASSERT_TRUE(FormattedTextToNumericValue(buffer, dtFloat, 0, '.'));
  EXPECT_EQ(LoadFieldValue<double>(buffer), 1.5);

  std::strcpy(buffer, "12");
  // An integer field is left as text and reported as a success, like the string field in the date
  // import.
  EXPECT_TRUE(FormattedTextToNumericValue(buffer, dtInteger, 0, '.'));
  EXPECT_STREQ(buffer, "12");
}

}  // namespace
}  // namespace arca
