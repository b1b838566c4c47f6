/*
 * Checks that field values turn into index key bytes whose plain byte order equals the order of
 * the values. Helpers build a field definition, lay a value out as in a record buffer and encode
 * it with FieldValueToKey. ExpectOrderPreserved then runs CompareBytes over pairs of keys and
 * compares the result with a direct comparison of the values. Further tests pin exact key bytes
 * and cover the low-level routines for comparing, counting and clearing bytes.
 */
#include "dbengine/storage/values/key_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {
namespace {

using Bytes = std::vector<uint8_t>;

// CalcFieldDataSize runs last because it works from the members set before it. Key sizes and
// record buffers in these tests depend on its result: a string of length 4 gets a DataSize of 5,
// with room for the terminator.
TFieldDefinition Field(uint8_t dataType, uint8_t subType = 0, uint16_t length = 0) {
  TFieldDefinition field;
  field.DataType = dataType;
  field.SubType = subType;
  field.Length = length;
  CalcFieldDataSize(field);
  return field;
}

// Writes the lowest byte first whatever the byte order of the machine, so the 16-bit value 0x1234
// becomes 34 12. A double has no unsigned counterpart, so its bits go through a 64-bit integer.
template <typename T>
Bytes LittleEndian(T value) {
  using Unsigned = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, double>, int64_t, T>>;
  auto bits = std::bit_cast<Unsigned>(value);
  Bytes bytes(sizeof(T));
  for (auto& byte : bytes) {
    byte = static_cast<uint8_t>(bits);
    // The shift promotes a 16-bit value to int, so the result is cast back to the narrow type.
    bits = static_cast<Unsigned>(bits >> 8);
  }
  return bytes;
}

// The key bytes (without the presence byte) of a value in record-buffer form. The key area starts
// out as garbage so that every byte the key needs must be written.
Bytes KeyOf(const TFieldDefinition& field, const Bytes& value, bool caseInsensitive = false,
            int32_t localeID = 0) {
  // The first byte is the presence byte, which the encoder must leave alone; the value's key
  // starts after it. A key byte the encoder forgot would show up as 0xCC.
  Bytes key(1 + GetKeyFieldSize(field), 0xCC);
  key[0] = 1;
  FieldValueToKey(field, value.data(), key.data(), caseInsensitive, localeID);
  // This is an EXPECT because the ASSERT macros return without a value, which a function returning
  // Bytes cannot do.
  EXPECT_EQ(key[0], 1) << "the presence byte is the caller's";
  return Bytes(key.begin() + 1, key.end());
}

// The numbers are cut to one byte, so callers pass 0 to 255.
Bytes Hex(std::initializer_list<int> bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// Every pair of values compares like its keys, ascending and descending.
template <typename T>
void ExpectOrderPreserved(const TFieldDefinition& field, const std::vector<T>& values,
                          const std::function<Bytes(const T&)>& toRecordForm,
                          const std::function<int(const T&, const T&)>& compare) {
  // Pairs are tried in both orders and also with themselves, so equal values have to give
  // identical keys as well, which matters for 0.0 and -0.0 or for one amount stored with different
  // decimals.
  std::vector<Bytes> keys;
  for (const T& value : values) keys.push_back(KeyOf(field, toRecordForm(value)));
  const auto width = GetKeyFieldSize(field);
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); ++j) {
      // The comparison has to return exactly -1, 0 or 1, since the results are tested for equality
      // and not just for their sign.
      const int expected = compare(values[i], values[j]);
      // A failed ASSERT leaves this helper at the first bad pair, which keeps a broken encoder
      // from printing thousands of failures. The calling test carries on with its next type.
      ASSERT_EQ(CompareBytes(keys[i].data(), keys[j].data(), width, false), expected)
          << "type " << int(field.DataType) << " values " << i << " and " << j;
      ASSERT_EQ(CompareBytes(keys[i].data(), keys[j].data(), width, true), -expected);
    }
  }
}

// Comparing twice avoids the overflow that a subtraction would have with INT64_MIN and 1. It gives
// 0 for 0.0 and -0.0, and also for a NaN against any number, so NaN must stay out of the value
// lists.
template <typename T>
int ThreeWay(const T& a, const T& b) {
  return (a > b) - (a < b);
}

template <typename T>
std::vector<T> RandomIntegers(std::mt19937_64& random, std::initializer_list<T> extremes) {
  std::vector<T> values(extremes);
  std::uniform_int_distribution<int> shift(0, 63);
  // The random shift spreads the values over all magnitudes. Without it nearly all 64-bit values
  // would be huge and small numbers would hardly be tested. Narrower types keep the low bits.
  for (int i = 0; i < 300; ++i) values.push_back(static_cast<T>(random() >> shift(random)));
  // The minus works on an unsigned number and wraps; the cast then gives the negative value, so 5
  // becomes -5 in a signed type and 65531 in a 16-bit word.
  for (int i = 0; i < 100; ++i) values.push_back(static_cast<T>(-(random() >> shift(random))));
  return values;
}

TEST(KeyBytes, IntegerTypesKeepTheirOrder) {
  std::mt19937_64 random(7);
  const auto ints32 = RandomIntegers<int32_t>(random, {INT32_MIN, -1, 0, 1, INT32_MAX});
  // These three types share the signed 32-bit record form. The template argument is written out
  // because it cannot be deduced from a plain function passed for a std::function.
  for (uint8_t type : {dtInteger, dtDate, dtTime})
    ExpectOrderPreserved<int32_t>(Field(type), ints32, LittleEndian<int32_t>, ThreeWay<int32_t>);

  const auto ints16 = RandomIntegers<int16_t>(random, {INT16_MIN, -1, 0, 1, INT16_MAX});
  ExpectOrderPreserved<int16_t>(Field(dtSmallInt), ints16, LittleEndian<int16_t>,
                                ThreeWay<int16_t>);

  // Words are unsigned, so 0x7FFF has to sort before 0x8000. An encoder that flipped the top bit,
  // as signed types need, would swap them.
  const auto words = RandomIntegers<uint16_t>(random, {0, 1, 0x7FFF, 0x8000, 0xFFFF});
  for (uint8_t type : {dtWord, dtBoolean})
    ExpectOrderPreserved<uint16_t>(Field(type), words, LittleEndian<uint16_t>, ThreeWay<uint16_t>);

  const auto ints64 = RandomIntegers<int64_t>(random, {INT64_MIN, -1, 0, 1, INT64_MAX});
  ExpectOrderPreserved<int64_t>(Field(dtLargeInt), ints64, LittleEndian<int64_t>,
                                ThreeWay<int64_t>);
}

TEST(KeyBytes, DoublesKeepTheirOrder) {
  using limits = std::numeric_limits<double>;
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                limits::infinity(),
                                -limits::infinity(),
                                limits::max(),
                                -limits::max(),
                                limits::min(),
                                -limits::min(),
                                limits::denorm_min(),
                                -limits::denorm_min(),
                                4 * limits::denorm_min(),
                                -4 * limits::denorm_min(),
                                693594.0 * 86400000.0};
  std::mt19937_64 random(11);
  while (values.size() < 400) {
    // Random bits reach all exponents and both signs, unlike a uniform distribution over a range.
    const double value = std::bit_cast<double>(random());
    // NaN has no place in the order, so it is skipped. The loop therefore runs until the list is
    // full instead of a fixed number of times.
    if (!std::isnan(value)) values.push_back(value);
  }
  for (double v : {0.5, 1.5, 2.0, 1e-300, 1e300}) {  // neighbours that differ in the last bits
    values.push_back(v);
    // Just below 2.0 the exponent changes too: the bits go from 0x4000000000000000 to
    // 0x3FFFFFFFFFFFFFFF, so all eight bytes differ between neighbours.
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(-v);
    values.push_back(-std::nextafter(v, 0.0));
  }
  for (uint8_t type : {dtFloat, dtTimeStamp})
    ExpectOrderPreserved<double>(Field(type), values, LittleEndian<double>, ThreeWay<double>);
}

TEST(KeyBytes, DecimalsKeepTheirOrder) {
  struct Value {
    int64_t currency;
    uint8_t decimals;
  };
  // Amounts are in ten-thousandths, so 125000 is 12.5. The amount 10000 appears with 0 and with 4
  // decimals, and both have to give the same key.
  std::vector<Value> values = {{0, 0},        {0, 4},      {INT64_MIN, 4}, {INT64_MAX, 4},
                               {-1, 4},       {1, 4},      {10000, 0},     {-10000, 0},
                               {10000, 4},    {125000, 1}, {-125000, 2},   {INT64_MIN, 17},
                               {INT64_MAX, 8}};
  std::mt19937_64 random(13);
  // A shift of at least 1 clears the top bit, so the cast to int64_t is never negative and the
  // negation below cannot overflow.
  std::uniform_int_distribution<int> shift(1, 63);
  for (int i = 0; i < 400; ++i) {
    const uint8_t decimals = static_cast<uint8_t>(i % 5);
    int64_t step = 1;
    for (int d = decimals; d < 4; ++d) step *= 10;
    // The amount is cut to a multiple of the step so that it fits its decimals: with 1 decimal the
    // step is 1000 and 12345 becomes 12000. Otherwise storing it could round it, and the key would
    // no longer match the amount compared.
    int64_t currency = static_cast<int64_t>(random() >> shift(random)) / step * step;
    if (i % 3 == 0) currency = -currency;
    values.push_back({currency, decimals});
  }
  ExpectOrderPreserved<Value>(
      Field(dtBCD), values,
      [](const Value& v) {
        Bytes bcd(BcdSize);
        CurrencyToBcdField(v.decimals, bcd.data(), v.currency);
        return bcd;
      },
      [](const Value& a, const Value& b) { return ThreeWay(a.currency, b.currency); });

  // A negative zero written by hand gives the key of zero.
  Bytes negativeZero(BcdSize, 0);
  negativeZero[0] = 4;
  negativeZero[1] = 0x82;
  Bytes zero(BcdSize);
  CurrencyToBcdField(2, zero.data(), 0);
  // The two BCD fields differ in their bytes, but they are the same number, so their keys must not
  // differ.
  EXPECT_EQ(KeyOf(Field(dtBCD), negativeZero), KeyOf(Field(dtBCD), zero));
}

TEST(KeyBytes, StringsKeepTheirByteOrder) {
  const TFieldDefinition field = Field(dtString, 0, 12);
  std::vector<std::string> values = {"", "a", "ab", "abc", "abd", "b", "\x7F", "\x80", "\xFF"};
  std::mt19937_64 random(17);
  // Zero is left out of the byte range because it would end the text early. The longest text is 12
  // characters, which with its terminator just fills the field.
  std::uniform_int_distribution<int> length(0, 12), byte(1, 255), smallByte('a', 'c');
  for (int i = 0; i < 300; ++i) {
    std::string text(length(random), ' ');
    const bool small = i % 2 == 0;  // few letters give many common prefixes
    for (char& c : text) c = static_cast<char>(small ? smallByte(random) : byte(random));
    values.push_back(text);
  }
  ExpectOrderPreserved<std::string>(
      field, values,
      [&](const std::string& text) {
        Bytes buffer(field.DataSize, 0xEE);  // garbage after the terminator must not leak in
        std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
        return buffer;
      },
      [](const std::string& a, const std::string& b) {
        // The cast matters where char is signed: there "\x80" would sort before "\x7F", while the
        // key bytes are compared as unsigned.
        const auto less = [](char x, char y) { return uint8_t(x) < uint8_t(y); };
        // A text that is the start of another comes first. The keys agree because the shorter one
        // is filled up with zeros, and zero is below any byte of a text.
        if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less)) return -1;
        if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less)) return 1;
        return 0;
      });
}

TEST(KeyBytes, EncoderEdgeCases) {
  struct Case {
    const char* what;
    Bytes key, expected;
  };
  auto integer = [](int32_t v) { return KeyOf(Field(dtInteger), LittleEndian(v)); };
  auto smallInt = [](int16_t v) { return KeyOf(Field(dtSmallInt), LittleEndian(v)); };
  auto float64 = [](double v) { return KeyOf(Field(dtFloat), LittleEndian(v)); };
  auto word = [](uint8_t type, uint16_t v) { return KeyOf(Field(type), LittleEndian(v)); };
  auto largeInt = [](int64_t v) { return KeyOf(Field(dtLargeInt), LittleEndian(v)); };
  Bytes bcd(BcdSize);
  CurrencyToBcdField(2, bcd.data(), 125000);
  Bytes currencyKey(8);
  // This writes the eight key bytes directly, without a presence byte, and must match what the BCD
  // field gives through FieldValueToKey.
  CurrencyToKeyBytes(125000, currencyKey.data());

  // Signed integers are stored highest byte first with the sign bit flipped, so -1 becomes 7F FF
  // FF FF and sorts just below 0 at 80 00 00 00. Positive doubles get the same flip, but negative
  // ones have all bits inverted, since a larger magnitude must sort lower: -1.0 is BF F0 00 and so
  // on, which becomes 40 0F FF. Negative zero is treated as zero, because inverting it would give
  // a different key.
  const Case cases[] = {
      {"integer -1", integer(-1), Hex({0x7F, 0xFF, 0xFF, 0xFF})},
      {"integer 0", integer(0), Hex({0x80, 0, 0, 0})},
      {"integer 1", integer(1), Hex({0x80, 0, 0, 1})},
      {"date", KeyOf(Field(dtDate), LittleEndian<int32_t>(693594)), Hex({0x80, 0x0A, 0x95, 0x5A})},
      {"smallint -2", smallInt(-2), Hex({0x7F, 0xFE})},
      {"float 1.0", float64(1.0), Hex({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})},
      {"float -1.0", float64(-1.0), Hex({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"float 0.0", float64(0.0), Hex({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"float -0.0", float64(-0.0), Hex({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"word 0x1234", word(dtWord, 0x1234), Hex({0x12, 0x34})},
      {"boolean 0xFFFF is not normalized", word(dtBoolean, 0xFFFF), Hex({0xFF, 0xFF})},
      {"boolean 1", word(dtBoolean, 1), Hex({0x00, 0x01})},
      {"largeint -1", largeInt(-1), Hex({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"largeint 256", largeInt(256), Hex({0x80, 0, 0, 0, 0, 0, 1, 0})},
      {"bcd 12.5 is the largeint 125000", KeyOf(Field(dtBCD), bcd), largeInt(125000)},
      {"currency key", currencyKey, largeInt(125000)},
      {"bytes copied", KeyOf(Field(dtBytes, 0, 3), Hex({0, 0xFF, 7})), Hex({0, 0xFF, 7})},
      {"blob reference copied", KeyOf(Field(dtBlob), Hex({1, 2, 3, 4, 5, 6, 7, 8})),
       Hex({1, 2, 3, 4, 5, 6, 7, 8})},
      {"unknown code copied", KeyOf(Field(16, 0, 2), Hex({9, 8})), Hex({9, 8})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key, c.expected) << c.what;
}

TEST(KeyBytes, StringKeys) {
  const TFieldDefinition field = Field(dtString, 0, 4);  // DataSize 5
  // The bytes after the terminator become zeros, so two records with the same text get the same
  // key whatever their buffers held before.
  EXPECT_EQ(KeyOf(field, Hex({'a', 'b', 0, 'x', 'y'})), Hex({'a', 'b', 0, 0, 0}));
  // A value that lacks its terminator is cut so that the key still ends in one.
  EXPECT_EQ(KeyOf(field, Hex({'a', 'b', 'c', 'd', 'e'})), Hex({'a', 'b', 'c', 'd', 0}));
  // Case-insensitive keys hold the upper-cased text.
  EXPECT_EQ(KeyOf(field, Hex({'a', 'B', 'c', 0, 0}), true, 0), Hex({'A', 'B', 'C', 0, 0}));
  // The same value without the flag keeps its case, so the two kinds of key cannot be mixed in one
  // index.
  EXPECT_EQ(KeyOf(field, Hex({'a', 'B', 'c', 0, 0}), false, 0), Hex({'a', 'B', 'c', 0, 0}));
}

TEST(KeyBytes, CompareBytes) {
  const uint8_t low[] = {1, 2, 0x7F};
  const uint8_t high[] = {1, 2, 0x80};
  EXPECT_EQ(CompareBytes(low, high, 3, false), -1);  // unsigned bytes
  EXPECT_EQ(CompareBytes(high, low, 3, false), 1);
  EXPECT_EQ(CompareBytes(low, high, 3, true), 1);
  EXPECT_EQ(CompareBytes(low, high, 2, false), 0);  // differs only after count
  EXPECT_EQ(CompareBytes(low, low, 3, true), 0);
  EXPECT_EQ(CompareBytes(low, high, 0, false), 0);
  // A null left side gives 1 before anything is read. The next line shows that this result comes
  // ahead of the zero count and is not negated for descending order.
  EXPECT_EQ(CompareBytes(nullptr, nullptr, 3, false), 1);  // right side never read
  EXPECT_EQ(CompareBytes(nullptr, nullptr, 0, true), 1);
}

TEST(KeyBytes, CompressionCounts) {
  std::array<uint8_t, 300> a{}, b{};
  // Both counts stop at 254 however long the equal run is, so 300 equal bytes still report 254.
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 254);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 10), 10);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 0), 0);
  b[5] = 1;
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 5);
  b[0] = 1;
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 0);

  // The pointer is to the last byte and the count goes backwards from there, unlike the prefix,
  // which starts at the first byte.
  EXPECT_EQ(TrailingZeroCount(&a[299], 300), 254);
  EXPECT_EQ(TrailingZeroCount(&a[299], 7), 7);
  EXPECT_EQ(TrailingZeroCount(&a[299], 0), 0);
  a[296] = 3;
  // The nonzero byte at 296 ends the count, leaving the zeros at 297, 298 and 299.
  EXPECT_EQ(TrailingZeroCount(&a[299], 300), 3);
  EXPECT_EQ(TrailingZeroCount(&a[296], 300), 0);

  std::array<uint8_t, 300> c;
  c.fill(0xAB);
  // The range starts at index 1 and covers 255 bytes, so 0 and 256 are the neighbours that must
  // keep their fill value.
  ZeroFillBytes(c.data() + 1, 255);
  EXPECT_EQ(c[0], 0xAB);
  EXPECT_TRUE(std::all_of(c.begin() + 1, c.begin() + 256, [](uint8_t x) { return x == 0; }));
  EXPECT_EQ(c[256], 0xAB);
}

}  // namespace
}  // namespace arca
