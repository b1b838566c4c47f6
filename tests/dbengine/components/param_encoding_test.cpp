/*
 * Checks how query parameters are turned into the record-like form the engine reads, and back
 * again. EncodeParams gives each parameter a field definition and a place in one shared buffer,
 * where a null flag byte is followed by the value. Blobs and long strings put a length and a
 * pointer there instead of their text. DecodeParams rebuilds a parameter collection from the
 * definitions and that buffer, and types without an engine counterpart are rejected with an error
 * naming the query and the parameter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbengine/components/param_encoding.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/data/database_error.h"

namespace arca {
namespace {

using namespace platform;

// One parameter and the field it should become. Set is a plain function pointer, so the lambdas in
// the table cannot capture anything.
struct TEncodingCase {
  std::string Name;
  void (*Set)(TArcaParam&);
  uint8_t DataType;
  uint8_t SubType;
  uint16_t DataSize;
  bool Present;
  std::vector<uint8_t> Value;  // the value bytes after the null flag, when checked
};

std::vector<uint8_t> BytesOf(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return {bytes, bytes + size};
}
// Copies the value in the machine's own byte order, which is also the order expected in the
// encoded buffer.
template <typename T>
std::vector<uint8_t> BytesOf(T value) {
  return BytesOf(&value, sizeof(value));
}

// Dates count days with an offset of 693594, so 2.75 loses its fraction and gives 693596. Times
// are milliseconds: 0.5 is half of 86400000. A timestamp joins both, 1.5 being day 693595 plus
// 43200000. Currency is held in ten-thousandths, so 12345 becomes 1.2345. Strings lose trailing
// blanks, yet their size still covers the full text and a terminator: "ab  " takes 5 bytes, and an
// all-blank string counts as null.
TEST(ParamEncoding, OneTypeEach) {
  const TEncodingCase cases[] = {
      {"smallint", [](TArcaParam& p) { p.SetAsSmallInt(-2); }, dtSmallInt, 0, 2, true,
       BytesOf<int16_t>(-2)},
      {"word", [](TArcaParam& p) { p.SetAsWord(65535); }, dtWord, 0, 2, true,
       BytesOf<uint16_t>(65535)},
      {"boolean", [](TArcaParam& p) { p.SetAsBoolean(true); }, dtBoolean, 0, 2, true,
       BytesOf<uint16_t>(1)},
      {"integer", [](TArcaParam& p) { p.SetAsInteger(123456); }, dtInteger, 0, 4, true,
       BytesOf<int32_t>(123456)},
      {"largeint", [](TArcaParam& p) { p.SetAsLargeInt(1LL << 40); }, dtLargeInt, 0, 8, true,
       BytesOf<int64_t>(1LL << 40)},
      {"float", [](TArcaParam& p) { p.SetAsFloat(2.5); }, dtFloat, 0, 8, true,
       BytesOf<double>(2.5)},
      {"currency", [](TArcaParam& p) { p.SetAsCurrency(12345); }, dtFloat, stMoney, 8, true,
       BytesOf<double>(1.2345)},
      {"date", [](TArcaParam& p) { p.SetAsDate(2.75); }, dtDate, 0, 4, true,
       BytesOf<int32_t>(693596)},
      {"time", [](TArcaParam& p) { p.SetAsTime(0.5); }, dtTime, 0, 4, true,
       BytesOf<int32_t>(43200000)},
      {"datetime", [](TArcaParam& p) { p.SetAsDateTime(1.5); }, dtTimeStamp, 0, 8, true,
       BytesOf<double>(693595.0 * 86400000.0 + 43200000.0)},
      {"string", [](TArcaParam& p) { p.SetAsString("ab  "); }, dtString, 0, 5, true,
       BytesOf("ab\0\0\0", 5)},
      {"blank string", [](TArcaParam& p) { p.SetAsString("   "); }, dtString, 0, 4, false, {}},
      {"fixed char",
       [](TArcaParam& p) {
         // A fixed char keeps its blanks, so the same three spaces that make an ordinary string
         // null are a present value here.
         p.SetDataType(ftFixedChar);
         p.SetValue(std::string("   "));
       },
       dtString, stFixedChar, 4, true, BytesOf("   \0", 4)},
      {"long string",
       [](TArcaParam& p) { p.SetAsString(std::string(600, 'x')); },
       dtBlob,
       stMemo,
       kParamBlobReferenceSize,
       true,
       {}},
      {"memo",
       [](TArcaParam& p) { p.SetAsMemo("m"); },
       dtBlob,
       stMemo,
       kParamBlobReferenceSize,
       true,
       {}},
      {"graphic",
       [](TArcaParam& p) {
         p.SetDataType(ftGraphic);
         p.SetValue(std::string("g"));
       },
       dtBlob,
       stGraphic,
       kParamBlobReferenceSize,
       true,
       {}},
      {"bytes",
       [](TArcaParam& p) {
         p.SetDataType(ftBytes);
         p.SetValue(TVariant::Bytes("\x01\x02\x03"));
       },
       dtBytes,
       0,
       3,
       true,
       {1, 2, 3}},
      {"varbytes not an array",
       [](TArcaParam& p) {
         // A value that is not a byte array yields no data, but the field still counts as present,
         // with size 0.
         p.SetDataType(ftVarBytes);
         p.SetValue(TVariant(int32_t(1)));
       },
       dtVarBytes,
       0,
       0,
       true,
       {}},
      {"null integer", [](TArcaParam& p) { p.SetDataType(ftInteger); }, dtInteger, 0, 4, false, {}},
  };
  for (const TEncodingCase& c : cases) {
    TArcaParams params;
    // Created without a type, so the definition checked below follows from what Set did.
    c.Set(params.CreateParam(ftUnknown, c.Name));
    const TEncodedParams encoded = EncodeParams(params);
    ASSERT_EQ(encoded.Count(), 1) << c.Name;
    const TFieldDefinition& definition = *encoded.DefinitionPointers[0];
    EXPECT_EQ(definition.FieldNum, 1) << c.Name;
    EXPECT_EQ(definition.FieldName, c.Name) << c.Name;
    EXPECT_EQ(definition.DataType, c.DataType) << c.Name;
    EXPECT_EQ(definition.SubType, c.SubType) << c.Name;
    EXPECT_EQ(definition.DataSize, c.DataSize) << c.Name;
    EXPECT_EQ(definition.Offset, 0) << c.Name;
    // The extra byte is the null flag. A null integer therefore still takes 5 bytes, which keeps
    // the layout independent of the values being null.
    ASSERT_EQ(encoded.Buffer.size(), c.DataSize + 1u) << c.Name;
    EXPECT_EQ(encoded.Buffer[0], c.Present ? 1 : 0) << c.Name;
    // An empty Value means the bytes are not compared, as for the blob cases, whose buffer holds a
    // pointer that differs from run to run.
    if (!c.Value.empty()) {
      EXPECT_EQ(std::vector<uint8_t>(encoded.Buffer.begin() + 1, encoded.Buffer.end()), c.Value)
          << c.Name;
    }
  }
}

TEST(ParamEncoding, BlobReferenceHoldsTheMachinePointer) {
  EXPECT_EQ(kParamBlobReferenceSize, sizeof(int32_t) + sizeof(void*));
  TArcaParams params;
  params.CreateParam(ftUnknown, "a").SetAsInteger(1);
  params.CreateParam(ftUnknown, "b").SetAsMemo("memo text");
  params.CreateParam(ftUnknown, "c").SetAsBCD(15000);
  const TEncodedParams encoded = EncodeParams(params);
  const TFieldDefinition& memo = encoded.Definitions[1];
  // The integer before it takes one flag byte and four value bytes.
  EXPECT_EQ(memo.Offset, 5);
  int32_t length = 0;
  const char* data = nullptr;
  // The length starts at byte 6 of the buffer, right after the flag, and the pointer at byte 10.
  // Neither needs to be aligned, so both are copied out with memcpy instead of being read through
  // a cast.
  std::memcpy(&length, encoded.Buffer.data() + memo.Offset + 1, sizeof(length));
  std::memcpy(&data, encoded.Buffer.data() + memo.Offset + 1 + sizeof(length), sizeof(data));
  EXPECT_EQ(std::string(data, size_t(length)), "memo text");
  const TFieldDefinition& bcd = encoded.Definitions[2];
  EXPECT_EQ(bcd.Offset, 5 + 1 + kParamBlobReferenceSize);
  EXPECT_EQ(bcd.DataDecimals, 4);
  EXPECT_EQ(BcdFieldToCurrency(encoded.Buffer.data() + bcd.Offset + 1), 15000);
  // The last 35 bytes are the BCD field, one flag byte and 34 of value. The sum leaves no room for
  // the memo text, so that lies outside the buffer.
  EXPECT_EQ(encoded.Buffer.size(), 5u + 1 + kParamBlobReferenceSize + 35);

  TArcaParams decoded;
  DecodeParams(encoded.Count(), encoded.DefinitionPointers.data(), encoded.Buffer.data(), decoded);
  ASSERT_EQ(decoded.Count(), 3);
  EXPECT_EQ(decoded.Items(0).AsInteger(), 1);
  // The memo type comes back from the definition, since the buffer itself says nothing about
  // types.
  EXPECT_EQ(decoded.Items(1).DataType(), ftMemo);
  EXPECT_EQ(decoded.Items(1).AsString(), "memo text");
  EXPECT_EQ(decoded.Items(2).AsCurrency(), 15000);
}

TEST(ParamEncoding, TypesTheEngineCannotTake) {
  struct TBad {
    TFieldType Type;
    std::string Message;
  };
  const TBad cases[] = {
      {ftUnknown, "Q: Field 'p' is of an unknown type"},
      {ftCursor, "Q: Field 'p' is of an unsupported type"},
      {ftVariant, "Q: Field 'p' is of an unsupported type"},
  };
  for (const TBad& c : cases) {
    // The collection's name becomes the prefix of the error message, here "Q: ".
    TArcaParams params("Q");
    params.CreateParam(c.Type, "p");
    try {
      EncodeParams(params);
      ADD_FAILURE() << c.Message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

}  // namespace
}  // namespace arca
