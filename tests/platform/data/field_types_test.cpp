/*
 * Checks how field values travel between TVariant, the native bytes in a record and text. The
 * round trip test stores one value per table row, compares the bytes kept in the dataset, then
 * closes and reopens it and reads the value back. The other tests cover null fields, conversions
 * that succeed or throw, and memo and graphic content, which lives in BlobStore outside the
 * record.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/data/blob_field.h"
#include "platform/data/boolean_field.h"
#include "platform/data/numeric_fields.h"
#include "platform/data/string_field.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/date_time.h"
#include "vector_dataset.h"

namespace platform {
namespace {

std::string Bytes(const void* data, size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

// The in-memory bytes of a value, so the expected bytes follow the byte order of the platform the
// test runs on.
template <typename T>
std::string Native(T value) {
  return Bytes(&value, sizeof value);
}

// The value read can differ from the one set: an int32_t put in an ftSmallint column comes back as
// int16_t, and 12.3456 in a two-decimal BCD column comes back as 12.35, or 123500 in units of
// 1/10000.
struct RoundTrip {
  TColumn column;
  TVariant value;
  std::string native;  // the stored bytes
  TVariant readBack;   // the value read after the round trip
};

TEST(FieldTypes, EachTypeRoundTripsThroughItsNativeBytes) {
  uint8_t bcd[34];
  CurrencyToBcdField(2, bcd, 123456);  // 12.3456 kept to 2 decimals
  const TDateTime when = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250);
  const int32_t day = DateTimeToTimeStamp(when).Date;
  const int32_t msecs = DateTimeToTimeStamp(when).Time;
  // Text is stored as Windows-1252, zero-filled to the column size plus one terminator byte: €àè
  // takes 3 bytes, and a column of size 10 holds 11. With size 4, ąbcdef becomes ?bcd, since ą has
  // no Windows-1252 code and the rest is cut. A date-time is one double, the day number times
  // MSecsPerDay plus the milliseconds of the day.
  const std::vector<RoundTrip> cases = {
      {{"S", ftString, 10},
       TVariant("€àè"),
       std::string("\x80\xE0\xE8\0\0\0\0\0\0\0\0", 11),
       TVariant("€àè")},
      {{"S", ftString, 4}, TVariant("ąbcdef"), std::string("?bcd\0", 5), TVariant("?bcd")},
      {{"I", ftInteger}, TVariant(int32_t(-7)), Native(int32_t(-7)), TVariant(int32_t(-7))},
      {{"SI", ftSmallint}, TVariant(int32_t(-300)), Native(int16_t(-300)), TVariant(int16_t(-300))},
      {{"W", ftWord}, TVariant(int32_t(65535)), Native(uint16_t(65535)), TVariant(uint16_t(65535))},
      {{"L", ftLargeint},
       TVariant(int64_t(1) << 40),
       Native(int64_t(1) << 40),
       TVariant(int64_t(1) << 40)},
      {{"B", ftBoolean}, TVariant(true), Native(uint16_t(1)), TVariant(true)},
      {{"F", ftFloat}, TVariant(2.5), Native(2.5), TVariant(2.5)},
      {{"C", ftCurrency}, TVariant::Currency(12345), Native(1.2345), TVariant(1.2345)},
      {{"N", ftBCD, 2}, TVariant::Currency(123456), Bytes(bcd, 34), TVariant::Currency(123500)},
      {{"D", ftDate}, TVariant::Date(when), Native(day), TVariant::Date(EncodeDate(2024, 2, 29))},
      {{"T", ftTime},
       TVariant::Date(when),
       Native(msecs),
       TVariant::Date(EncodeTime(13, 45, 30, 250))},
      {{"DT", ftDateTime},
       TVariant::Date(when),
       Native(double(day) * MSecsPerDay + msecs),
       TVariant::Date(when)},
      {{"Y", ftBytes, 3},
       TVariant::Bytes("ab"),
       std::string("ab\0", 3),
       TVariant::Bytes(std::string("ab\0", 3))},
  };
  for (const RoundTrip& c : cases) {
    TVectorDataSet dataSet(nullptr, {c.column});
    dataSet.Open();
    dataSet.Append();
    dataSet.Fields()[0]->SetValue(c.value);
    dataSet.Post();
    EXPECT_EQ(dataSet.NativeBytes(0, c.column.Name), c.native) << c.column.Name;
    // Rows outlive Close, so after reopening the value is decoded from the stored image.
    dataSet.Close();
    dataSet.Open();
    EXPECT_EQ(dataSet.Fields()[0]->Value(), c.readBack) << c.column.Name;
  }
}

TEST(FieldTypes, NullAndTextForms) {
  TVectorDataSet dataSet(
      nullptr,
      {{"I", ftInteger}, {"B", ftBoolean}, {"N", ftBCD, 2}, {"S", ftString, 5}, {"D", ftDate}});
  dataSet.Open();
  dataSet.Append();
  for (TField* field : dataSet.Fields()) {
    EXPECT_TRUE(field->IsNull());
    EXPECT_TRUE(field->Value().IsNull());
    EXPECT_EQ(field->AsString(), "");
  }
  dataSet.FieldByName("I")->SetAsString("42");
  dataSet.FieldByName("B")->SetAsString("false");
  dataSet.FieldByName("N")->SetAsString("1.25");
  dataSet.FieldByName("S")->SetAsInteger(12);
  EXPECT_EQ(dataSet.FieldByName("I")->AsFloat(), 42);
  EXPECT_EQ(dataSet.FieldByName("B")->AsString(), "False");
  // Currency is an integer count of 1/10000, so 1.25 reads as 12500.
  EXPECT_EQ(dataSet.FieldByName("N")->AsCurrency(), 12500);
  EXPECT_EQ(dataSet.FieldByName("S")->AsInteger(), 12);
  EXPECT_THROW(dataSet.FieldByName("I")->SetAsString("x"), EConvertError);
  // 2 to the power 33 does not fit in 32 bits, so it is refused rather than truncated.
  EXPECT_THROW(dataSet.FieldByName("I")->SetAsLargeInt(int64_t(1) << 33), EDatabaseError);
  EXPECT_THROW(dataSet.FieldByName("D")->AsBoolean(), EDatabaseError);
  dataSet.FieldByName("D")->SetAsString("2/29/2024");
  EXPECT_EQ(dataSet.FieldByName("D")->AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(dataSet.FieldByName("D")->AsString(), "2/29/2024");
  EXPECT_EQ(TVariant::Date(EncodeDate(2024, 2, 29) + 0.5).AsString(), "2/29/2024 12:00:00 PM");
  dataSet.FieldByName("I")->Clear();
  EXPECT_TRUE(dataSet.FieldByName("I")->IsNull());
}

TEST(FieldTypes, MemoAndBlobKeepWindows1252BytesBehindUtf8Text) {
  TVectorDataSet dataSet(nullptr, {{"M", ftMemo}, {"G", ftGraphic}});
  dataSet.Open();
  dataSet.Append();
  dataSet.FieldByName("M")->SetAsString("perché €");
  // The length is given because the content starts with a zero byte, which would end a plain C
  // string at once.
  dataSet.FieldByName("G")->SetAsString(std::string("\x00\xFF", 2));
  EXPECT_TRUE(static_cast<TBlobField*>(dataSet.FieldByName("G"))->Modified());
  dataSet.Post();
  EXPECT_EQ(dataSet.ClosedBlobs, 2);  // the framework ends each BLOB field's pending state
  EXPECT_FALSE(static_cast<TBlobField*>(dataSet.FieldByName("G"))->Modified());
  EXPECT_EQ(dataSet.BlobStore[0], "perch\xE9 \x80");
  auto* memo = static_cast<TMemoField*>(dataSet.FieldByName("M"));
  EXPECT_EQ(memo->AsString(), "perché €");
  // Counts stored bytes, not UTF-8 bytes: perch takes 5, and é, the space and € take one each,
  // which makes 8.
  EXPECT_EQ(memo->BlobSize(), 8);
  EXPECT_EQ(dataSet.FieldByName("G")->AsString(), std::string("\x00\xFF", 2));
  std::string data;
  EXPECT_EQ(dataSet.GetBlobFieldData(1, data), 8);
  EXPECT_EQ(data, "perch\xE9 \x80");
}

}  // namespace
}  // namespace platform
