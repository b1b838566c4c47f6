/*
 * Exercises the conversion of field values between storage types, which happens inside a single
 * buffer: the source bytes go in, the call replaces them with the target's bytes. A matrix runs
 * sample values against a list of target types and compares a readable form of the result. Smaller
 * tests then look at string cutting, numeric limits, the decimal separator, refused type codes and
 * sizes, date and time literals, and default texts. Since a conversion overwrites its input, the
 * buffer has to be filled again before a test can reuse the same source.
 */
#include "dbengine/storage/values/value_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/value_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "tests/platform/rtl/default_format_settings.h"

namespace arca {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// Must hold the largest source or target used here; the 34-byte BCD field is the widest in the
// matrix.
constexpr size_t kBufferSize = 64;
// A nonzero filler, so bytes the converter should have cleared can't pass for zeros by chance.
constexpr uint8_t kGarbage = 0xCC;

using ValueConvert = platform::DefaultFormatSettingsTest;

// Size is the full field size handed to the converter. For strings it includes the terminator, so
// 21 leaves room for 20 characters.
struct TTarget {
  uint8_t Type;
  uint16_t Size;
  const char* Name;
};

// The targets of the matrix, in column order. BCD targets have 2 decimals.
const TTarget kTargets[] = {
    {dtString, 21, "string"},      {dtBoolean, 2, "boolean"},
    {dtSmallInt, 2, "smallint"},   {dtInteger, 4, "integer"},
    {dtWord, 2, "word"},           {dtLargeInt, 8, "largeint"},
    {dtFloat, 8, "float"},         {dtBCD, 34, "bcd"},
    {dtDate, 4, "date"},           {dtTime, 4, "time"},
    {dtTimeStamp, 8, "timestamp"}, {dtBytes, 4, "bytes"},
    {dtVarBytes, 6, "varbytes"},   {dtBlob, 8, "blob"},
};
// Each sample's expected list must have exactly this many entries, in the same order as the
// targets; adding a target means extending every sample.
constexpr size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];
constexpr uint8_t kTargetDecimals = 2;

// For these types the matrix compares bytes instead of a typed value, because the converter copies
// them without interpreting them.
bool IsRawType(uint8_t type) {
  return type == dtBytes || type == dtVarBytes || type == dtBlob;
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char piece[4];
  for (size_t i = 0; i < count; ++i) {
    // The separating space goes in front of every byte but the first, so the text has no trailing
    // blank to upset the comparison. The longest piece is a space, two digits and the terminator,
    // which just fills the four characters.
    std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += piece;
  }
  return text;
}

// The converted value as the matrix shows it: the typed value, or the first (up to 8) bytes in
// hex where a raw type is involved.
std::string Describe(const uint8_t* buffer, uint8_t sourceType, const TTarget& target) {
  // The dump is capped by the target's size: bytes into a boolean show two bytes, bytes into a
  // 21-byte string show eight. The extra zeros in the latter prove that the space after the four
  // copied bytes was cleared.
  if (IsRawType(sourceType) || IsRawType(target.Type))
    return Hex(buffer, target.Size < 8 ? target.Size : 8);
  switch (target.Type) {
    case dtString:
      // The length is bounded by the field size, so a result without a terminator shows up as a
      // wrong text rather than a read past the field.
      return std::string(reinterpret_cast<const char*>(buffer),
                         strnlen(reinterpret_cast<const char*>(buffer), target.Size));
    // Booleans are read as the same unsigned 16-bit number as words, so true appears as 65535 and
    // not as 1.
    case dtBoolean:
    case dtWord:
      return std::to_string(LoadFieldValue<uint16_t>(buffer));
    case dtSmallInt:
      return std::to_string(LoadFieldValue<int16_t>(buffer));
    case dtInteger:
      return std::to_string(LoadFieldValue<int32_t>(buffer));
    case dtLargeInt:
      return std::to_string(LoadFieldValue<int64_t>(buffer));
    case dtFloat:
      return FloatToAnsiStr(LoadFieldValue<double>(buffer));
    case dtBCD:
      return CurrToAnsiStr(BcdFieldToCurrency(buffer));
    case dtDate:
      // A stored date counts days from a different origin than TDateTime; subtracting DateDelta
      // brings it back to the one the text function expects.
      return DateToAnsiStr(LoadFieldValue<int32_t>(buffer) - platform::DateDelta);
    case dtTime:
      // A stored time is in milliseconds since midnight, while TDateTime wants a fraction of a
      // day: 47107250 / 86400000 gives 13:05:07.250.
      return TimeToAnsiStr(LoadFieldValue<int32_t>(buffer) / 86400000.0, true);
    case dtTimeStamp: {
      const double stored = LoadFieldValue<double>(buffer);
      // NaN has to be caught here, since converting it to an integer below would be undefined.
      if (!std::isfinite(stored)) return "INVALID";
      // A timestamp is a single count of milliseconds, split here into day and time of day.
      // Rounding down instead of toward zero keeps the time part from going negative if the count
      // is below zero.
      const double days = std::floor(stored / 86400000.0);
      return DateTimeToAnsiStr(
          platform::TimeStampToDateTime(
              {static_cast<int32_t>(stored - days * 86400000.0), static_cast<int32_t>(days)}),
          true);
    }
  }
  return "?";
}

// One row of the matrix. Fill writes the source value into a fresh buffer for every target, as the
// previous conversion has overwritten it.
struct TSample {
  const char* Name;
  uint8_t Type;
  uint16_t Size;
  uint8_t Decimals;
  std::function<void(uint8_t*)> Fill;
  std::vector<std::string> Expected;  // one per target; "FAIL" for a refused conversion
};

// The terminator is copied too. The lambda keeps just the pointer, so the text must outlive it;
// string literals do.
std::function<void(uint8_t*)> Text(const char* text) {
  return [text](uint8_t* b) { std::memcpy(b, text, std::strlen(text) + 1); };
}
template <typename T>
std::function<void(uint8_t*)> Value(T value) {
  return [value](uint8_t* b) { StoreFieldValue<T>(b, value); };
}
// The amount is in ten-thousandths: 12345678 stands for 1234.5678.
std::function<void(uint8_t*)> Bcd(int64_t currency, uint8_t decimals) {
  return [=](uint8_t* b) { CurrencyToBcdField(decimals, b, currency); };
}
// The vector is captured by value, so the bytes live as long as the sample that holds the
// function.
std::function<void(uint8_t*)> Bytes(std::vector<uint8_t> bytes) {
  return [bytes](uint8_t* b) { std::memcpy(b, bytes.data(), bytes.size()); };
}

// The day count in stored form, with DateDelta included. Its little-endian bytes, 42 3F 0B 00,
// appear in the raw columns of the date sample.
constexpr int32_t kDay20190131 = 737090;
// 13 hours are 46800000 ms, 5 minutes 300000 and 7.25 seconds 7250, together 47107250.
constexpr int32_t kMs130507250 = 47107250;
constexpr double kStamp20190131At1305 = kDay20190131 * 86400000.0 + 47100000.0;
// Marks a refused conversion. It is compared by content with a std::string, so no sample may
// expect the literal text FAIL as a converted value.
const char* F = "FAIL";

// Every source type (with telling values) against every target type.
TEST_F(ValueConvert, ConversionMatrix) {
  // A time converted to a timestamp takes the current day, so that expected text can't be a
  // constant.
  const std::string today = DateToAnsiStr(platform::Date());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Integers drop the fraction toward zero: -2.75 becomes -2, and -0.5 even fits a word as 0. Any
  // nonzero number makes a true boolean, NaN included. BCD ends with the currency range, which is
  // why 1000000000000000 is refused there. Raw targets get the stored bytes cut or padded with
  // zeros: 70000 is 0x11170 and gives 70 11 01 00. Blobs convert to nothing but blobs.
  const std::vector<TSample> samples = {
      // columns: string boolean smallint integer word largeint float bcd date time timestamp
      //          bytes varbytes blob
      {"string 12",
       dtString,
       21,
       0,
       Text("12"),
       {"12", F, "12", "12", "12", "12", "12", "12", F, F, F, "31 32 00 00", "31 32 00 00 00 00",
        F}},
      {"string true",
       dtString,
       21,
       0,
       Text("true"),
       {"true", "1", F, F, F, F, F, F, F, F, F, "74 72 75 65", "74 72 75 65 00 00", F}},
      {"string 70000",
       dtString,
       21,
       0,
       Text("70000"),
       {"70000", F, F, "70000", F, "70000", "70000", "70000", F, F, F, "37 30 30 30",
        "37 30 30 30 30 00", F}},
      {"string 1.25",
       dtString,
       21,
       0,
       Text("1.25"),
       {"1.25", F, F, F, F, F, "1.25", "1.25", F, F, F, "31 2E 32 35", "31 2E 32 35 00 00", F}},
      {"string date",
       dtString,
       21,
       0,
       Text("2019-01-31"),
       {"2019-01-31", F, F, F, F, F, F, F, "2019-01-31", F, "2019-01-31 00:00", "32 30 31 39",
        "32 30 31 39 2D 30", F}},
      {"string time",
       dtString,
       21,
       0,
       Text("13:05:07.250"),
       {"13:05:07.250", F, F, F, F, F, F, F, F, "13:05:07.250", "1899-12-30 13:05:07.250",
        "31 33 3A 30", "31 33 3A 30 35 3A", F}},
      {"string timestamp",
       dtString,
       21,
       0,
       Text("2019-01-31 13:05"),
       {"2019-01-31 13:05", F, F, F, F, F, F, F, F, F, "2019-01-31 13:05", "32 30 31 39",
        "32 30 31 39 2D 30", F}},
      {"boolean true",
       dtBoolean,
       2,
       0,
       Value<uint16_t>(0xFFFF),
       {"True", "65535", "1", "1", "1", "1", "1", "1", F, F, F, "FF FF 00 00", "FF FF 00 00 00 00",
        F}},
      {"boolean false",
       dtBoolean,
       2,
       0,
       Value<uint16_t>(0),
       {"False", "0", "0", "0", "0", "0", "0", "0", F, F, F, "00 00 00 00", "00 00 00 00 00 00",
        F}},
      {"smallint -5",
       dtSmallInt,
       2,
       0,
       Value<int16_t>(-5),
       {"-5", "65535", "-5", "-5", F, "-5", "-5", "-5", F, F, F, "FB FF 00 00", "FB FF 00 00 00 00",
        F}},
      {"integer 70000",
       dtInteger,
       4,
       0,
       Value<int32_t>(70000),
       {"70000", "65535", F, "70000", F, "70000", "70000", "70000", F, F, F, "70 11 01 00",
        "70 11 01 00 00 00", F}},
      {"integer 0",
       dtInteger,
       4,
       0,
       Value<int32_t>(0),
       {"0", "0", "0", "0", "0", "0", "0", "0", F, F, F, "00 00 00 00", "00 00 00 00 00 00", F}},
      {"word 65535",
       dtWord,
       2,
       0,
       Value<uint16_t>(65535),
       {"65535", "65535", F, "65535", "65535", "65535", "65535", "65535", F, F, F, "FF FF 00 00",
        "FF FF 00 00 00 00", F}},
      {"largeint 1e15",
       dtLargeInt,
       8,
       0,
       Value<int64_t>(1000000000000000),
       {"1000000000000000", "65535", F, F, F, "1000000000000000", "1E15", F, F, F, F, "00 80 C6 A4",
        "00 80 C6 A4 7E 8D", F}},
      {"float -2.75",
       dtFloat,
       8,
       0,
       Value<double>(-2.75),
       {"-2.75", "65535", "-2", "-2", F, "-2", "-2.75", "-2.75", F, F, F, "00 00 00 00",
        "00 00 00 00 00 00", F}},
      {"float 70000.9",
       dtFloat,
       8,
       0,
       Value<double>(70000.9),
       {"70000.9", "65535", F, "70000", F, "70000", "70000.9", "70000.9", F, F, F, "66 66 66 66",
        "66 66 66 66 0E 17", F}},
      {"float 1e300",
       dtFloat,
       8,
       0,
       Value<double>(1e300),
       {"1E300", "65535", F, F, F, F, "1E300", F, F, F, F, "9C 75 00 88", "9C 75 00 88 3C E4", F}},
      {"float NaN",
       dtFloat,
       8,
       0,
       Value<double>(nan),
       {"NAN", "65535", F, F, F, F, "NAN", F, F, F, F, "00 00 00 00", "00 00 00 00 00 00", F}},
      {"bcd 1234.5678",
       dtBCD,
       34,
       4,
       Bcd(12345678, 4),
       {"1234.5678", "65535", "1234", "1234", "1234", "1234", "1234.5678", "1234.5678", F, F, F,
        "20 04 00 00", "20 04 00 00 00 00", F}},
      {"bcd -0.5",
       dtBCD,
       34,
       2,
       Bcd(-5000, 2),
       {"-0.50", "65535", "0", "0", "0", "0", "-0.5", "-0.5", F, F, F, "20 82 00 00",
        "20 82 00 00 00 00", F}},
      {"date",
       dtDate,
       4,
       0,
       Value<int32_t>(kDay20190131),
       {"2019-01-31", F, F, F, F, F, F, F, "2019-01-31", F, "2019-01-31 00:00", "42 3F 0B 00",
        "42 3F 0B 00 00 00", F}},
      {"time",
       dtTime,
       4,
       0,
       Value<int32_t>(kMs130507250),
       {"13:05:07.250", F, F, F, F, F, F, F, F, "13:05:07.250", today + " 13:05:07.250",
        "B2 CC CE 02", "B2 CC CE 02 00 00", F}},
      {"timestamp",
       dtTimeStamp,
       8,
       0,
       Value<double>(kStamp20190131At1305),
       {"2019-01-31 13:05", F, F, F, F, F, F, F, "2019-01-31", "13:05", "2019-01-31 13:05",
        "00 30 34 AB", "00 30 34 AB DD F5", F}},
      {"timestamp NaN",
       dtTimeStamp,
       8,
       0,
       Value<double>(nan),
       {F, F, F, F, F, F, F, F, F, F, "INVALID", "00 00 00 00", "00 00 00 00 00 00", F}},
      {"bytes",
       dtBytes,
       4,
       0,
       Bytes({0x41, 0x42, 0x43, 0x44}),
       {"41 42 43 44 00 00 00 00", "41 42", "41 42", "41 42 43 44", "41 42",
        "41 42 43 44 00 00 00 00", "41 42 43 44 00 00 00 00", "41 42 43 44 00 00 00 00",
        "41 42 43 44", "41 42 43 44", "41 42 43 44 00 00 00 00", "41 42 43 44", "41 42 43 44 00 00",
        F}},
      {"varbytes",
       dtVarBytes,
       6,
       0,
       Bytes({0x41, 0x42, 0x43, 0x44, 0x45, 0x46}),
       {"41 42 43 44 45 46 00 00", "41 42", "41 42", "41 42 43 44", "41 42",
        "41 42 43 44 45 46 00 00", "41 42 43 44 45 46 00 00", "41 42 43 44 45 46 00 00",
        "41 42 43 44", "41 42 43 44", "41 42 43 44 45 46 00 00", "41 42 43 44", "41 42 43 44 45 46",
        F}},
      {"blob",
       dtBlob,
       8,
       0,
       Bytes({1, 2, 3, 4, 5, 6, 7, 8}),
       {F, F, F, F, F, F, F, F, F, F, F, F, F, "01 02 03 04 05 06 07 08"}},
  };
  for (const TSample& sample : samples) {
    // A short list would make the indexing below run past its end, so the whole test stops here.
    ASSERT_EQ(sample.Expected.size(), kTargetCount) << sample.Name;
    for (size_t t = 0; t < kTargetCount; ++t) {
      const TTarget& target = kTargets[t];
      uint8_t buffer[kBufferSize];
      // Garbage goes everywhere first, then only the source field is zeroed. A smallint -5
      // therefore has filler right behind its two bytes, and FB FF 00 00 as bytes comes out only
      // if the converter clears the rest itself.
      std::memset(buffer, kGarbage, sizeof buffer);
      std::memset(buffer, 0, sample.Size);
      sample.Fill(buffer);
      const bool converted = ConvertFieldValue(sample.Type, sample.Size, sample.Decimals,
                                               target.Type, target.Size, kTargetDecimals, buffer);
      const std::string& expected = sample.Expected[t];
      SCOPED_TRACE(std::string(sample.Name) + " -> " + target.Name);
      if (expected == F) {
        EXPECT_FALSE(converted);
        // A refusal must also leave the target field zeroed, so no remains of the source can be
        // read as a value of the new type.
        for (size_t i = 0; i < target.Size; ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;
      } else {
        EXPECT_TRUE(converted);
        EXPECT_EQ(Describe(buffer, sample.Type, target), expected);
      }
    }
  }
}

// Leaves out the target decimals, which are fixed at 2; they matter only to tests with a BCD
// target.
bool Convert(uint8_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals, uint8_t targetType,
             uint16_t targetSize, uint8_t* buffer) {
  return ConvertFieldValue(sourceType, sourceSize, sourceDecimals, targetType, targetSize, 2,
                           buffer);
}

// The target size counts the terminator: size 4 turns abcdef into abc. A larger target, 30 here,
// keeps the whole text.
TEST_F(ValueConvert, StringTargetsAreCutToTheirSize) {
  char buffer[kBufferSize] = "abcdef";
  EXPECT_TRUE(Convert(dtString, 7, 0, dtString, 4, reinterpret_cast<uint8_t*>(buffer)));
  EXPECT_STREQ(buffer, "abc");
  std::strcpy(buffer, "abcdef");
  EXPECT_TRUE(Convert(dtString, 7, 0, dtString, 30, reinterpret_cast<uint8_t*>(buffer)));
  EXPECT_STREQ(buffer, "abcdef");

  std::memcpy(buffer, "ABCDEFGH", 8);  // no terminator among the bytes
  EXPECT_TRUE(Convert(dtBytes, 8, 0, dtString, 5, reinterpret_cast<uint8_t*>(buffer)));
  EXPECT_STREQ(buffer, "ABCD");
  std::memcpy(buffer, "ABCDEFGH", 8);
  // Eight bytes into a string of eight: the last character gives way to the terminator, leaving
  // ABCDEFG.
  EXPECT_TRUE(Convert(dtBytes, 8, 0, dtString, 8, reinterpret_cast<uint8_t*>(buffer)));
  EXPECT_STREQ(buffer, "ABCDEFG");

  StoreFieldValue<int32_t>(buffer, 123456);
  // Number texts are cut in the same way and not refused, so 123456 in a field of four reads 123.
  EXPECT_TRUE(Convert(dtInteger, 4, 0, dtString, 4, reinterpret_cast<uint8_t*>(buffer)));
  EXPECT_STREQ(buffer, "123");
}

TEST_F(ValueConvert, FloatsIntoIntegersAreRangeChecked) {
  struct Case {
    double value;
    uint8_t target;
    bool converts;
    int64_t result;
  };
  // The largeint limits are uneven in a double: -2^63 is exact and fits, whereas 2^63 is the first
  // value past the end. INT64_MAX itself has no exact double, so a check against it after
  // conversion to double would be off by one.
  const Case cases[] = {
      {32767.9, dtSmallInt, true, 32767},
      {-32768.9, dtSmallInt, true, -32768},
      {32768.0, dtSmallInt, false, 0},
      {-0.9, dtWord, true, 0},
      {-1.0, dtWord, false, 0},
      {65535.5, dtWord, true, 65535},
      {2147483647.9, dtInteger, true, INT32_MAX},
      {-2147483649.0, dtInteger, false, 0},
      {-9223372036854775808.0, dtLargeInt, true, INT64_MIN},
      {9223372036854775808.0, dtLargeInt, false, 0},
      {std::numeric_limits<double>::infinity(), dtLargeInt, false, 0},
      {-std::numeric_limits<double>::infinity(), dtInteger, false, 0},
  };
  for (const Case& c : cases) {
    uint8_t buffer[kBufferSize];
    StoreFieldValue<double>(buffer, c.value);
    const uint16_t size = GetDefaultDataSize(c.target, 0);
    EXPECT_EQ(Convert(dtFloat, 8, 0, c.target, size, buffer), c.converts) << c.value;
    // Read for refused cases too, where the expected 0 confirms that the target was cleared.
    int64_t result = 0;
    switch (c.target) {
      case dtSmallInt:
        result = LoadFieldValue<int16_t>(buffer);
        break;
      case dtWord:
        result = LoadFieldValue<uint16_t>(buffer);
        break;
      case dtInteger:
        result = LoadFieldValue<int32_t>(buffer);
        break;
      default:
        result = LoadFieldValue<int64_t>(buffer);
        break;
    }
    EXPECT_EQ(result, c.result) << c.value;
  }
}

TEST_F(ValueConvert, DecimalTextsUseTheLocaleSeparator) {
  platform::FormatSettings().DecimalSeparator = ',';
  uint8_t buffer[kBufferSize];
  CurrencyToBcdField(2, buffer, 12345678);
  // Two decimals turn 1234.5678 into 1234,57, so the amount is rounded and not cut.
  ASSERT_TRUE(Convert(dtBCD, 34, 2, dtString, 21, buffer));
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "1234,57");

  std::strcpy(reinterpret_cast<char*>(buffer), "1,5");
  ASSERT_TRUE(Convert(dtString, 21, 0, dtBCD, 34, buffer));
  // 1.5 in ten-thousandths.
  EXPECT_EQ(BcdFieldToCurrency(buffer), 15000);
  std::strcpy(reinterpret_cast<char*>(buffer), "1.5");
  // With a comma set, a point in a decimal text is refused rather than taken as a thousands mark.
  EXPECT_FALSE(Convert(dtString, 21, 0, dtBCD, 34, buffer));

  // Floats keep the engine form with "." whatever the locale.
  std::strcpy(reinterpret_cast<char*>(buffer), "1.5");
  ASSERT_TRUE(Convert(dtString, 21, 0, dtFloat, 8, buffer));
  EXPECT_EQ(LoadFieldValue<double>(buffer), 1.5);
  // The source is the double the previous conversion left in the buffer.
  ASSERT_TRUE(Convert(dtFloat, 8, 0, dtString, 21, buffer));
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "1.5");
}

// Type code 13 can't be turned into an integer or made from one, but it passes unchanged to and
// from bytes and to itself, where nothing needs interpreting.
TEST_F(ValueConvert, RefusesUnknownCodesAndUndersizedTargets) {
  uint8_t buffer[kBufferSize];
  StoreFieldValue<int32_t>(buffer, 7);
  EXPECT_FALSE(Convert(dtInteger, 4, 0, 13, 4, buffer));
  // The refused call may have changed the buffer, so the 7 is stored again before the next one.
  StoreFieldValue<int32_t>(buffer, 7);
  EXPECT_FALSE(Convert(13, 4, 0, dtInteger, 4, buffer));
  EXPECT_EQ(LoadFieldValue<int32_t>(buffer), 0);
  StoreFieldValue<int32_t>(buffer, 7);
  EXPECT_TRUE(Convert(13, 4, 0, dtBytes, 4, buffer));
  EXPECT_EQ(LoadFieldValue<int32_t>(buffer), 7);
  // This call and the next work on what the one before left behind; the 7 read at the end shows
  // that none of the three touched the bytes.
  EXPECT_TRUE(Convert(dtBytes, 4, 0, 13, 4, buffer));
  EXPECT_TRUE(Convert(13, 4, 0, 13, 4, buffer));
  EXPECT_EQ(LoadFieldValue<int32_t>(buffer), 7);

  StoreFieldValue<int16_t>(buffer, 7);
  EXPECT_FALSE(Convert(dtSmallInt, 2, 0, dtInteger, 2, buffer));  // too small for an integer
  EXPECT_FALSE(Convert(dtInteger, 2, 0, dtLargeInt, 8, buffer));  // source smaller than its type
}

// The text is replaced by its stored value at the start of the same buffer, so the buffer must be
// big enough for both.
TEST_F(ValueConvert, DateTimeLiteralsInPlace) {
  struct Case {
    const char* text;
    uint8_t type;
    bool converts;
    double stored;
  };
  // A refused text still leaves a defined value: day zero of TDateTime for a date or timestamp,
  // and midnight for a time. A bad time part spoils the whole timestamp, so 2019-01-31 25:00
  // doesn't keep its date.
  const Case cases[] = {
      {"2019-01-31", dtDate, true, kDay20190131},
      {"13:05:07.250", dtTime, true, kMs130507250},
      {"2019-01-31 13:05", dtTimeStamp, true, kStamp20190131At1305},
      {"2019-02-30", dtDate, false, platform::DateDelta},
      {"x", dtTime, false, 0},
      {"2019-01-31 25:00", dtTimeStamp, false, platform::DateDelta * 86400000.0},
  };
  for (const Case& c : cases) {
    char buffer[kBufferSize];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(TextToDateTimeValue(buffer, c.type), c.converts) << c.text;
    // Dates and times are 32-bit integers and timestamps are doubles. A double holds any 32-bit
    // integer exactly, so one expected column serves both.
    const double stored =
        c.type == dtTimeStamp ? LoadFieldValue<double>(buffer) : LoadFieldValue<int32_t>(buffer);
    EXPECT_EQ(stored, c.stored) << c.text;
  }
  char buffer[kBufferSize] = "not a date";
  // A type that is neither date nor time counts as success and leaves the text alone.
  EXPECT_TRUE(TextToDateTimeValue(buffer, dtInteger));
  EXPECT_STREQ(buffer, "not a date");
}

TEST_F(ValueConvert, ValidDefaultTexts) {
  struct Case {
    const char* text;
    uint8_t type;
    bool valid;
  };
  // The current-value keywords are matched without regard to case. A date takes just CURRENT_DATE,
  // whereas a timestamp accepts the date, time and timestamp keywords and also a date or a time
  // alone. Strings, bytes and code 13 take the text as it is.
  const Case cases[] = {
      {"", dtBlob, true},
      {"x", dtBlob, false},
      {"anything", dtString, true},
      {"anything", dtBytes, true},
      {"anything", dtVarBytes, true},
      {"anything", 13, true},
      {"current_date", dtDate, true},
      {"CURRENT_TIME", dtDate, false},
      {"2019-02-28", dtDate, true},
      {"2019-02-30", dtDate, false},
      {"current_time", dtTime, true},
      {"10:30:15.5", dtTime, true},
      {"10:30 XM", dtTime, false},
      {"current_timestamp", dtTimeStamp, true},
      {"Current_Date", dtTimeStamp, true},
      {"CURRENT_TIME", dtTimeStamp, true},
      {"2019-02-28", dtTimeStamp, true},
      {"2019-02-28 10:00", dtTimeStamp, true},
      {"10:00", dtTimeStamp, true},
      {"2019-02-28 x", dtTimeStamp, false},
      {"true", dtBoolean, true},
      {"1", dtBoolean, false},
      {"-32768", dtSmallInt, true},
      {"32768", dtSmallInt, false},
      {"-1", dtWord, false},
      {"65535", dtWord, true},
      {"2147483648", dtInteger, false},
      {"2147483648", dtLargeInt, true},
      {"1.5e3", dtFloat, true},
      {"1,5", dtFloat, false},
      {"12.3456", dtBCD, true},
      {"abc", dtBCD, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidDataTypeValue(c.text, c.type), c.valid) << c.text << " " << int(c.type);
}

}  // namespace
}  // namespace arca
