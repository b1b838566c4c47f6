/*
 * Checks how index keys order, how much of a key a comparison takes in and which index definitions
 * load at all. A small two-field table lays out a record, loads an index definition into a
 * TIndexKeys and has it turn the record into key bytes; the tests then compare such keys in plain
 * byte order and in Italian order. Other tests fill key buffers by hand and hold the result
 * against memcmp or a known layout. Loading has to come before building or comparing, because key
 * size, direction and locale come from the loaded definition.
 */
#include "dbengine/cursor/key_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/key_bytes.h"

namespace arca {
namespace {

constexpr int32_t kItalian = 0x0410;

// A string field of 20 characters and an integer field, laid out as a table lays them out.
struct TTwoFields {
  // Text has to be complete before Number, whose offset is worked out from it. CalcFieldDataSize
  // reads the type and length set just before it; 20 characters give a DataSize of 21.
  TTwoFields() {
    Text.FieldNum = 1;
    Text.DataType = dtString;
    Text.Length = 20;
    CalcFieldDataSize(Text);
    Text.Offset = kRecordHeaderSize;
    Number.FieldNum = 2;
    Number.DataType = dtInteger;
    CalcFieldDataSize(Number);
    // The extra 1 is the presence byte in front of each value; Offset points at that byte, not at
    // the value.
    Number.Offset = uint16_t(Text.Offset + 1 + Text.DataSize);
  }

  // KeySize is added up by hand because Load refuses a definition whose size does not match its
  // fields. Text takes 21 + 1 bytes, the integer 4 + 1, and a non-unique index 4 more for the
  // record ID: 27 bytes when unique, 31 when not.
  TIndexDefinition Definition(bool Unique, bool CaseInsensitive, bool DescendingText,
                              bool DescendingNumber) const {
    TIndexDefinition d;
    d.IndexName = "ByName";
    d.KeyFieldCount = 2;
    d.KeyFields[0] = 1;
    d.KeyFields[1] = 2;
    d.KeyDescendingFields[0] = DescendingText;
    d.KeyDescendingFields[1] = DescendingNumber;
    d.KeyUnique = Unique;
    d.KeyCaseInsensitive = CaseInsensitive;
    d.KeySize = uint16_t(Text.DataSize + 1 + 4 + 1 + (Unique ? 0 : 4));
    return d;
  }

  TIndexKeys Keys(int32_t LocaleID, bool Unique = true, bool CaseInsensitive = false,
                  bool DescendingText = false, bool DescendingNumber = false) const {
    TIndexKeys keys;
    const TFieldDefinition* fields[] = {&Text, &Number};
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void. The field pointers stand in the order of the key fields.
    EXPECT_TRUE(keys.Load(1, Definition(Unique, CaseInsensitive, DescendingText, DescendingNumber),
                          LocaleID, fields));
    return keys;
  }

  // Builds a zeroed record image, stores what is given and lets GetKeyValues derive the key from
  // it. A missing value leaves presence byte and value at zero, which is how a null is stored.
  // Name has to fit the 20 characters of the field, as the copy does not check its length.
  std::vector<uint8_t> Key(const TIndexKeys& Keys, std::optional<std::string> Name,
                           std::optional<int32_t> Value, int32_t Id = 1) const {
    std::vector<uint8_t> record(size_t(Number.Offset + 1 + Number.DataSize), 0);
    StoreFieldValue<int32_t>(record.data() + kRecordIDOffset, Id);
    if (Name) {
      record[Text.Offset] = 1;
      std::memcpy(record.data() + Text.Offset + 1, Name->data(), Name->size());
    }
    if (Value) {
      record[Number.Offset] = 1;
      StoreFieldValue<int32_t>(record.data() + Number.Offset + 1, *Value);
    }
    std::vector<uint8_t> key(Keys.KeySize());
    Keys.GetKeyValues(record.data(), key.data());
    return key;
  }

  TFieldDefinition Text;
  TFieldDefinition Number;
};

// Expected is the result for First against Second; the test also swaps the two and expects the
// negated value.
struct TOrderCase {
  const char* Name;
  int32_t LocaleID;
  bool CaseInsensitive;
  bool Descending;
  std::optional<std::string> First;
  std::optional<std::string> Second;
  int Expected;
};

TEST(KeyCompareTest, StringOrderPerLocale) {
  // With locale 0 the bytes decide: "B" is 0x42 and "a" 0x61, so "B" comes first, and 0xE9 follows
  // "z" at 0x7A. Under Italian the letter counts before its case, so "a" precedes "B", while "abc"
  // against "ABC" falls back on case. A null differs from an empty string by its presence byte,
  // and a descending field turns the place of nulls round as well.
  const std::vector<TOrderCase> cases = {
      {"bytes: upper case before lower case", 0, false, false, "B", "a", -1},
      {"bytes: a prefix first", 0, false, false, "AB", "ABC", -1},
      {"bytes: accented letters after z", 0, false, false, "\xE9", "z", 1},
      {"bytes: case-insensitive index", 0, true, false, "abd", "ABC", 1},
      {"bytes: case-insensitive equal", 0, true, false, "abc", "ABC", 0},
      {"Italian: letters before case", kItalian, false, false, "a", "B", -1},
      {"Italian: lower case first", kItalian, false, false, "abc", "ABC", -1},
      {"Italian: accents do not count", kItalian, false, false, "\xE9t\xE9", "ete", 0},
      {"Italian: accented e among the e", kItalian, false, false, "\xE9", "f", -1},
      {"Italian: a prefix first", kItalian, false, false, "Citt\xE0", "Cittadino", -1},
      {"Italian: case-insensitive equal", kItalian, true, false, "citt\xE0", "CITT\xC0", 0},
      {"Italian: descending", kItalian, false, true, "a", "B", 1},
      {"bytes: descending", 0, false, true, "B", "a", 1},
      {"null before every value", kItalian, false, false, std::nullopt, "", -1},
      {"null before every value, bytes", 0, false, false, std::nullopt, "a", -1},
      {"null after every value when descending", kItalian, false, true, std::nullopt, "a", 1},
      {"two nulls equal", kItalian, false, false, std::nullopt, std::nullopt, 0},
  };
  const TTwoFields table;
  for (const TOrderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TIndexKeys keys = table.Keys(c.LocaleID, true, c.CaseInsensitive, c.Descending);
    // Both keys hold the number 7 and the same record ID, so only the text can decide the result.
    const auto first = table.Key(keys, c.First, 7);
    const auto second = table.Key(keys, c.Second, 7);
    EXPECT_EQ(keys.CompareKeys(first.data(), second.data()), c.Expected);
    EXPECT_EQ(keys.CompareKeys(second.data(), first.data()), -c.Expected);
  }
}

TEST(KeyCompareTest, IntegerFieldOrderAndDescendingFlags) {
  const TTwoFields table;
  const TIndexKeys ascending = table.Keys(kItalian);
  const TIndexKeys descending = table.Keys(kItalian, true, false, false, true);
  // The pair -1 and 1 matters because the two's complement bytes of -1, 0xFFFFFFFF, would sort
  // above those of 1 when compared as unsigned bytes. The key form of an integer has to put
  // negative numbers first. A null sorts before even a negative number.
  struct {
    std::optional<int32_t> First, Second;
    int Ascending;
  } cases[] = {{-1, 1, -1}, {0, -1, 1}, {std::nullopt, -5, -1}, {42, 42, 0}};
  for (const auto& c : cases) {
    // The temporary key vectors live until the end of the full expression, so the pointers stay
    // valid throughout CompareKeys.
    EXPECT_EQ(ascending.CompareKeys(table.Key(ascending, "x", c.First).data(),
                                    table.Key(ascending, "x", c.Second).data()),
              c.Ascending);
    EXPECT_EQ(descending.CompareKeys(table.Key(descending, "x", c.First).data(),
                                     table.Key(descending, "x", c.Second).data()),
              -c.Ascending);
  }
}

TEST(KeyCompareTest, RecordIDSuffixAlwaysAscends) {
  const TTwoFields table;
  // Both fields are descending and the index is not unique, so the keys end in a record ID. ID 1
  // still has to come before ID 2: the descending flags belong to the key fields and do not reach
  // the suffix.
  const TIndexKeys keys = table.Keys(kItalian, false, false, true, true);
  ASSERT_EQ(keys.KeySize(), 21 + 1 + 5 + 4);
  const auto first = table.Key(keys, "same", 3, 1);
  const auto second = table.Key(keys, "same", 3, 2);
  EXPECT_EQ(keys.CompareKeys(first.data(), second.data()), -1);
  // Ignoring the record ID, the keys are equal.
  EXPECT_EQ(keys.CompareKeys(first.data(), second.data(), keys.KeySize() - 4), 0);
}

// Keys of integer fields compare as their bytes over every length, across the key sizes where the
// comparison changes its word loads (3 .. 20 bytes).
TEST(KeyCompareTest, ByteKeysOrderAsMemcmpOverEveryLength) {
  std::vector<TFieldDefinition> fields(3);
  // The offsets are laid out as in a real table, each field taking a presence byte plus its value,
  // although the keys below are not built from records.
  uint16_t offset = kRecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNum = int16_t(i + 1);
    fields[i].DataType = i == 0 ? dtSmallInt : dtInteger;
    CalcFieldDataSize(fields[i]);
    fields[i].Offset = offset;
    offset = uint16_t(offset + 1 + fields[i].DataSize);
  }
  // A fixed seed gives the same keys on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto nextByte = [&seed] {
    // Unsigned arithmetic wraps round without undefined behaviour. The bytes that come out are 0,
    // 127 and 254; the last would be negative as a signed char, so a signed comparison would show
    // up as a wrong order.
    seed = seed * 1103515245u + 12345u;
    // Few distinct bytes, so that long equal prefixes are common.
    return uint8_t((seed >> 16) % 3 * 127);
  };
  for (uint8_t count = 1; count <= fields.size(); ++count) {
    for (bool unique : {true, false}) {
      TIndexDefinition definition;
      definition.KeyFieldCount = count;
      // Has to match what Load adds up itself: the record ID when not unique, then a value and a
      // presence byte for every key field.
      int32_t size = unique ? 0 : kKeyRecordIDSize;
      std::vector<const TFieldDefinition*> keyFields;
      for (uint8_t i = 0; i < count; ++i) {
        definition.KeyFields[i] = uint16_t(i + 1);
        keyFields.push_back(&fields[i]);
        size += GetKeyFieldSize(fields[i]) + 1;
      }
      definition.KeyUnique = unique;
      definition.KeySize = uint16_t(size);
      TIndexKeys keys;
      ASSERT_TRUE(keys.Load(1, definition, kItalian, keyFields));
      SCOPED_TRACE(size);
      for (int round = 0; round < 400; ++round) {
        // Random bytes fill the whole key, presence bytes and record ID included, so all positions
        // must be compared as plain unsigned bytes.
        std::vector<uint8_t> first(static_cast<size_t>(size));
        std::vector<uint8_t> second(static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i) {
          first[size_t(i)] = nextByte();
          second[size_t(i)] = nextByte();
        }
        // Length 0 has to give equal, not a comparison of the whole key. The last round asks for
        // one byte more than the key has and expects the same result as the full size, so an
        // overlong length is cut to the key.
        for (int32_t length = 0; length <= size + 1; ++length) {
          // memcmp promises only the sign of its result, while CompareKeys returns exactly -1, 0
          // or 1.
          const int expected = std::clamp(
              std::memcmp(first.data(), second.data(), size_t(std::min(length, size))), -1, 1);
          ASSERT_EQ(keys.CompareKeys(first.data(), second.data(), uint16_t(length)), expected)
              << length;
        }
      }
    }
  }
}

TEST(KeyCompareTest, PrefixLengthsCompareWholeFieldsAndLeadingCharacters) {
  const TTwoFields table;
  for (int32_t locale : {0, kItalian}) {
    SCOPED_TRACE(locale);
    const TIndexKeys keys = table.Keys(locale);
    const auto first = table.Key(keys, "abX", 1);
    const auto second = table.Key(keys, "abY", 2);
    EXPECT_EQ(keys.CompareKeys(first.data(), second.data()), -1);
    // The presence byte alone, then two and three characters of the text.
    EXPECT_EQ(keys.CompareKeys(first.data(), second.data(), 1), 0);
    EXPECT_EQ(keys.CompareKeys(first.data(), second.data(), 3), 0);
    EXPECT_EQ(keys.CompareKeys(first.data(), second.data(), 4), -1);
    const auto sameText = table.Key(keys, "abX", 2);
    // CompareLength(1, 0) is 22 bytes, the presence byte and all of the text, so the numbers 1 and
    // 2 are left out and the keys are equal. The full comparison on the next line reaches them.
    EXPECT_EQ(keys.CompareKeys(first.data(), sameText.data(), keys.CompareLength(1, 0)), 0);
    EXPECT_EQ(keys.CompareKeys(first.data(), sameText.data()), -1);
  }
  // The first argument counts whole fields, the second adds leading characters of the next field.
  // Three characters give 1 + 3 = 4 with the presence byte; 500 are cut to the field's 22 bytes.
  const TIndexKeys keys = table.Keys(kItalian);
  EXPECT_EQ(keys.CompareLength(0, 0), 0);
  EXPECT_EQ(keys.CompareLength(0, 3), 4);
  EXPECT_EQ(keys.CompareLength(0, 500), 22);
  EXPECT_EQ(keys.CompareLength(1, 0), 22);
  EXPECT_EQ(keys.CompareLength(2, 0), keys.KeySize());
}

TEST(KeyCompareTest, KeyValuesLayout) {
  const TTwoFields table;
  const TIndexKeys keys = table.Keys(kItalian, false, true);
  const auto key = table.Key(keys, "citt\xE0", 1, 0x01020304);
  // Bytes 0 to 21 hold the text field, 22 to 26 the integer and 27 to 30 the record ID, each value
  // after its presence byte except the record ID, which has none.
  std::vector<uint8_t> expected(keys.KeySize(), 0);
  expected[0] = 1;
  // A case-insensitive index stores the text in upper case, accented letters included, so 0xE0
  // becomes 0xC0.
  std::memcpy(expected.data() + 1, "CITT\xC0", 5);
  expected[22] = 1;
  IntegerToKeyBytes(1, expected.data() + 23);
  IntegerToKeyBytes(0x01020304, expected.data() + 27);
  EXPECT_EQ(key, expected);
  // A null field leaves its presence byte and value bytes zero.
  const auto blank = table.Key(keys, std::nullopt, std::nullopt, 5);
  // Only the first 27 bytes are checked, because the record ID 5 still fills the last four.
  EXPECT_TRUE(std::all_of(blank.begin(), blank.begin() + 27, [](uint8_t b) { return b == 0; }));
}

TEST(KeyCompareTest, TextIndexKeysOrderByFieldWordAndRecordID) {
  TIndexDefinition definition;
  definition.IndexName = "Sys Text";
  definition.KeySize = kTextIndexKeySize;
  TIndexKeys keys;
  // The full-text index loads without key field definitions, whereas an ordinary index without
  // them is refused.
  ASSERT_TRUE(keys.Load(kTextIndexPos, definition, kItalian, {}));
  // The word is copied without its terminator into a zeroed buffer, so a shorter word ends in
  // zeros and "ETA" sorts before "ETAT".
  auto key = [](uint16_t Field, const char* Word, int32_t Id) {
    std::vector<uint8_t> bytes(kTextIndexKeySize, 0);
    bytes[0] = 1;
    WordToKeyBytes(Field, bytes.data() + 1);
    std::memcpy(bytes.data() + kTextIndexWordOffset, Word, std::strlen(Word));
    IntegerToKeyBytes(Id, bytes.data() + kTextIndexRecordIDOffset);
    return bytes;
  };
  // A length of 1 would cover just the presence byte, yet the field number already decides here,
  // so text index keys are not cut to the length passed. Field 1 wins although its word and record
  // ID are the greater ones.
  EXPECT_EQ(keys.CompareKeys(key(1, "ZETA", 9).data(), key(2, "ALFA", 1).data(), 1), -1);
  EXPECT_EQ(keys.CompareKeys(key(1, "\xC9TAT", 9).data(), key(1, "ETAT", 1).data(), 1), 1);
  EXPECT_EQ(keys.CompareKeys(key(1, "ETA", 9).data(), key(1, "ETAT", 1).data(), 1), -1);
}

TEST(KeyCompareTest, LoadRefusesDefinitionsThatDoNotFitTheirKeys) {
  const TTwoFields table;
  const TFieldDefinition* fields[] = {&table.Text, &table.Number};
  TIndexKeys keys;
  TIndexDefinition wrongSize = table.Definition(true, false, false, false);
  ++wrongSize.KeySize;
  EXPECT_FALSE(keys.Load(1, wrongSize, 0, fields));
  // A refused Load leaves the object without an index.
  EXPECT_FALSE(keys.HasIndex());
  const TFieldDefinition* missing[] = {&table.Text, nullptr};
  EXPECT_FALSE(keys.Load(1, table.Definition(true, false, false, false), 0, missing));
  TIndexDefinition noFields = table.Definition(true, false, false, false);
  noFields.KeyFieldCount = 0;
  EXPECT_FALSE(keys.Load(1, noFields, 0, {}));

  // The largest key fields, 4106 bytes, take a 4110-byte key in a non-unique index.
  TFieldDefinition wide = table.Text;
  // A string field adds a terminator and a presence byte to its length: 4104 + 1 + 1 = 4106 bytes,
  // exactly the limit.
  wide.Length = kMaxKeyLength - 2;
  CalcFieldDataSize(wide);
  const TFieldDefinition* widest[] = {&wide};
  TIndexDefinition largest;
  largest.KeyFieldCount = 1;
  largest.KeyFields[0] = 1;
  largest.KeySize = kMaxKeyLength + kKeyRecordIDSize;
  ASSERT_TRUE(keys.Load(1, largest, kItalian, widest));
  EXPECT_EQ(keys.KeySize(), kMaxKeyBufferSize);
  // Length and KeySize grow together so that they still agree, leaving the limit as the only
  // reason to refuse.
  ++wide.Length;
  CalcFieldDataSize(wide);
  ++largest.KeySize;
  EXPECT_FALSE(keys.Load(1, largest, kItalian, widest));
}

}  // namespace
}  // namespace arca
