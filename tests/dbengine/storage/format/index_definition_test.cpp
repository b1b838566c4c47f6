/*
 * Pins the byte layout of a stored index definition: a struct goes through WriteIndexDefinition
 * into a fixed-size slot, which is inspected byte by byte or read back with ReadIndexDefinition.
 * The offset test fixes where fields sit, and the random test also fills the foreign-key fields
 * that the sample leaves alone. The remaining tests cover name lengths at and beyond the limit and
 * the contents of the automatic primary index.
 */
#include "dbengine/storage/format/index_definition.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {
namespace {

// The values expose swapped bytes and shifted fields: 0x1234 and 0xFF00 + i have different high
// and low bytes, and KeyUnique is false between fields that are set.
TIndexDefinition SampleDefinition() {
  TIndexDefinition definition;
  definition.IndexName = "ByName";
  definition.KeySize = 0x1234;
  definition.KeyDescending = true;
  definition.KeyCaseInsensitive = true;
  definition.KeyUnique = false;
  definition.KeyCompressionType = icFull;
  definition.KeyFieldCount = 128;
  for (int i = 0; i < kMaxIndexKeyFields; ++i) {
    definition.KeyFields[i] = uint16_t(0xFF00 + i);
    definition.KeyDescendingFields[i] = i % 3 == 0;
  }
  definition.NoKeyStatistics = true;
  definition.IndexChanged = true;
  definition.RemoveIndex = true;
  return definition;
}

TEST(IndexDefinitionTest, FieldsSitAtTheirOffsetsLittleEndian) {
  std::array<uint8_t, kIndexDefinitionSize> bytes;
  // The slot starts non-zero, so the zero checks below prove that the writer clears unused bytes
  // itself.
  bytes.fill(0xEE);
  WriteIndexDefinition(SampleDefinition(), bytes.data());

  EXPECT_EQ(bytes[0], 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[1]), 6), "ByName");
  // The name takes one length byte plus 60 characters, so a six-letter name leaves bytes 7 to 60
  // as padding and KeySize starts at 61.
  for (int i = 7; i < 61; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[61], 0x34);
  EXPECT_EQ(bytes[62], 0x12);
  for (int i = 63; i < 126; ++i) EXPECT_EQ(bytes[i], 0) << i;  // the unused foreign-key fields
  EXPECT_EQ(bytes[126], 1);
  EXPECT_EQ(bytes[127], 1);
  EXPECT_EQ(bytes[128], 0);
  EXPECT_EQ(bytes[129], 3);
  EXPECT_EQ(bytes[130], 128);
  for (int i = 0; i < kMaxIndexKeyFields; ++i) {
    // The 128 one-byte flags run from 131 to 258; the two-byte field numbers then fill 259 to 514,
    // which puts the next flag at 515.
    EXPECT_EQ(bytes[131 + i], i % 3 == 0 ? 1 : 0) << i;
    EXPECT_EQ(LoadFieldValue<uint16_t>(&bytes[259 + 2 * i]), 0xFF00 + i) << i;
  }
  EXPECT_EQ(bytes[515], 1);
  EXPECT_EQ(bytes[516], 1);
  EXPECT_EQ(bytes[517], 1);
  for (int i = 518; i < kIndexDefinitionSize; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(IndexDefinitionTest, RoundTripsEveryStoredField) {
  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    TIndexDefinition definition;
    // Lengths run from 0 to 60; a longer name would be cut on write and could not compare equal.
    definition.IndexName = std::string(random() % 61, char('A' + round % 26));
    definition.KeySize = uint16_t(random());
    definition.KeyForeign = random() % 2;
    definition.KeyForeignRule = uint8_t(random());
    definition.KeyForeignTable = std::string(random() % 61, 'x');
    definition.KeyDescending = random() % 2;
    definition.KeyCaseInsensitive = random() % 2;
    definition.KeyUnique = random() % 2;
    definition.KeyCompressionType = TIndexCompression(random() % 4);
    definition.KeyFieldCount = uint8_t(random() % 129);
    for (int i = 0; i < kMaxIndexKeyFields; ++i) {
      definition.KeyFields[i] = uint16_t(random());
      definition.KeyDescendingFields[i] = random() % 2;
    }
    definition.NoKeyStatistics = random() % 2;
    definition.IndexChanged = random() % 2;
    definition.RemoveIndex = random() % 2;

    std::array<uint8_t, kIndexDefinitionSize> bytes{};
    WriteIndexDefinition(definition, bytes.data());
    TIndexDefinition read;
    ReadIndexDefinition(bytes.data(), read);
    EXPECT_EQ(read, definition) << round;
  }
}

TEST(IndexDefinitionTest, NamesAreCutTo60OnWriteButAnOverlongStoredLengthIsKept) {
  TIndexDefinition definition;
  definition.IndexName = std::string(70, 'N');
  std::array<uint8_t, kIndexDefinitionSize> bytes{};
  WriteIndexDefinition(definition, bytes.data());
  EXPECT_EQ(bytes[0], 60);
  // Byte 61 is the low byte of KeySize, so a zero here shows that the 61st 'N' did not spill over.
  EXPECT_EQ(bytes[61], 0);

  // A damaged length byte reads the bytes that follow inside the slot, so the header check can see
  // the name is too long.
  bytes[0] = 255;
  TIndexDefinition read;
  ReadIndexDefinition(bytes.data(), read);
  // All 255 characters come from bytes 1 to 255: the 60 stored letters, then the raw fields behind
  // them.
  EXPECT_EQ(read.IndexName.size(), 255u);
  EXPECT_EQ(read.IndexName.substr(0, 60), std::string(60, 'N'));
}

TEST(IndexDefinitionTest, AutoPrimaryIndexIsTheRecordIDKey) {
  const TIndexDefinition definition = AutoPrimaryIndexDefinition();
  EXPECT_TRUE(definition.IndexName.empty());
  EXPECT_EQ(definition.KeySize, 5);
  EXPECT_TRUE(definition.KeyUnique);
  EXPECT_FALSE(definition.KeyDescending);
  EXPECT_FALSE(definition.KeyCaseInsensitive);
  EXPECT_EQ(definition.KeyCompressionType, icNone);
  EXPECT_FALSE(definition.NoKeyStatistics);
  EXPECT_EQ(definition.KeyFieldCount, 1);
  EXPECT_EQ(definition.KeyFields[0], kRecordIDKeyField);
  EXPECT_EQ(definition.KeyFields[1], 0);
}

}  // namespace
}  // namespace arca
