/*
 * Pins the on-disk layout of the data file: the table header, the field definitions and the header
 * in front of a record slot, along with the checks that reject impossible sizes. Structures filled
 * with telltale values are written to buffers, and slices at fixed offsets are compared with bytes
 * built by small helpers. The images are then read back and written again, which shows that
 * nothing stored is lost and that members living only in memory stay out of the file. Further
 * cases probe overlong strings, odd length and flag bytes, and values on both sides of the limits.
 */
#include "dbengine/storage/format/data_file_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace arca {
namespace {

using Bytes = std::vector<uint8_t>;

// The Size little-endian bytes of Value.
Bytes LE(uint64_t Value, int Size) {
  // The lowest byte comes first whatever the host's byte order: LE(0x5152, 2) gives 0x52, 0x51.
  // Size may be at most 8, as a larger one would shift by 64 bits or more.
  Bytes result;
  for (int i = 0; i < Size; ++i) result.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  return result;
}

// Copies the range from Offset up to but not including Offset + Size; nothing checks the bounds,
// so the caller must keep the range inside the buffer.
Bytes Slice(const uint8_t* Data, int Offset, int Size) {
  return Bytes(Data + Offset, Data + Offset + Size);
}

// A length byte followed by the text, as the file stores strings: "zzz" becomes 3, z, z, z. The
// unused room after the text is not included, so its zero fill needs a check of its own.
Bytes ShortString(const std::string& Text) {
  Bytes result{static_cast<uint8_t>(Text.size())};
  result.insert(result.end(), Text.begin(), Text.end());
  return result;
}

TMD5Digest DigestOf(const std::string& Text) {
  TMD5Digest digest;
  MD5DigestOfString(Text, digest);
  return digest;
}

Bytes DigestBytes(const TMD5Digest& Digest) {
  Bytes result(16);
  MD5DigestToBytes(Digest, result.data());
  return result;
}

// Multi-byte numbers such as 0x01020304 have bytes that all differ, so a wrong byte order, a wrong
// width or two swapped fields show up in the comparison.
TDataHeader SampleHeader() {
  TDataHeader header;
  header.UpdateStamp = -2;
  header.VersionNum = 6;
  header.FileSignature = DigestOf("signature");
  header.NextFreeRecord = 0x01020304;
  header.NextEndingRecord = 0x11121314;
  header.LastRecordID = 0x21222324;
  header.LastAutoIncID = 0x31323334;
  header.RecordCount = 0x41424344;
  header.RecordLength = 0x5152;
  header.FieldCount = 0x0304;
  header.BlobFieldCount = 0x0102;
  header.BlobBlockSize = 0x61626364;
  header.LastBlobSignature = 0x71727374;
  header.IndexPageSize = 4096;
  header.LastUpdated = 1234.5;
  header.Description = "Registro dei trattamenti";
  header.Encrypted = true;
  header.Digest = DigestOf("password");
  header.LocaleID = 0x0410;
  header.UserMajorVersion = 0xA1A2;
  header.UserMinorVersion = 0xB1B2;
  header.IsDirty = true;
  return header;
}

TEST(DataFileLayoutTest, HeaderFieldsSitAtTheirOffsets) {
  TDataHeader header = SampleHeader();
  std::array<uint8_t, kDataHeaderSize> bytes;
  // Prefilled so that a byte the writer leaves alone is seen as 0xEE instead of passing for a
  // zero.
  bytes.fill(0xEE);
  WriteDataHeader(header, bytes.data());

  uint64_t lastUpdated;
  // Takes the bit pattern of the double, so that LE can lay out its eight bytes like those of an
  // integer.
  std::memcpy(&lastUpdated, &header.LastUpdated, 8);
  struct Expected {
    const char* Name;
    int Offset;
    Bytes Value;
  };
  // The entries join without gaps from offset 0 to 198 + 314 = 512. Description owns 101 bytes,
  // the length at 71 and text room from 72 to 171, but its slice covers only the length and the 24
  // characters used; the remaining 76 bytes are compared after the loop.
  const Expected cases[] = {
      {"UpdateStamp", 0, LE(0xFFFFFFFE, 4)},
      {"EmptySpace1", 4, Bytes(4, 0)},
      {"VersionNum", 8, {6}},
      {"FileSignature", 9, DigestBytes(header.FileSignature)},
      {"NextFreeRecord", 25, LE(0x01020304, 4)},
      {"NextEndingRecord", 29, LE(0x11121314, 4)},
      {"LastRecordID", 33, LE(0x21222324, 4)},
      {"LastAutoIncID", 37, LE(0x31323334, 4)},
      {"RecordCount", 41, LE(0x41424344, 4)},
      {"RecordLength", 45, LE(0x5152, 2)},
      {"FieldCount", 47, LE(0x0304, 2)},
      {"BlobFieldCount", 49, LE(0x0102, 2)},
      {"BlobBlockSize", 51, LE(0x61626364, 4)},
      {"LastBlobSignature", 55, LE(0x71727374, 4)},
      {"IndexPageSize", 59, LE(4096, 4)},
      {"LastUpdated", 63, LE(lastUpdated, 8)},
      {"Description", 71, ShortString(header.Description)},
      {"Encrypted", 172, {1}},
      {"Digest", 173, DigestBytes(header.Digest)},
      {"LocaleID", 189, LE(0x0410, 4)},
      {"UserMajorVersion", 193, LE(0xA1A2, 2)},
      {"UserMinorVersion", 195, LE(0xB1B2, 2)},
      {"IsDirty", 197, {1}},
      {"EmptySpace2", 198, Bytes(314, 0)},
  };
  for (const Expected& c : cases)
    EXPECT_EQ(Slice(bytes.data(), c.Offset, static_cast<int>(c.Value.size())), c.Value) << c.Name;
  // The description's unused room is zero.
  EXPECT_EQ(Slice(bytes.data(), 72 + 24, 100 - 24), Bytes(100 - 24, 0));

  TDataHeader back;
  ReadDataHeader(bytes.data(), back);
  EXPECT_FALSE(back.IsDirty);  // cleared whenever read
  // Reading cleared the flag, so it has to be set again or byte 197 would differ between the two
  // images.
  back.IsDirty = true;
  std::array<uint8_t, kDataHeaderSize> again;
  WriteDataHeader(back, again.data());
  // Comparing whole images catches a field that the reader drops or misplaces, including those
  // without a check of their own below.
  EXPECT_EQ(again, bytes);
  EXPECT_EQ(back.UpdateStamp, -2);
  EXPECT_EQ(back.Description, header.Description);
  EXPECT_DOUBLE_EQ(back.LastUpdated, 1234.5);
  EXPECT_TRUE(MD5DigestsEqual(back.Digest, header.Digest));
}

TEST(DataFileLayoutTest, HeaderDescriptionIsCutAndFlagReadsAnyNonZeroByte) {
  TDataHeader header;
  header.Description = std::string(150, 'd');
  std::array<uint8_t, kDataHeaderSize> bytes;
  WriteDataHeader(header, bytes.data());
  // Of the 150 characters 100 are kept, and the length byte records the shortened length, not the
  // original one.
  EXPECT_EQ(bytes[71], 100);
  EXPECT_EQ(bytes[172], 0);

  // Without the limit on reading, a length of 255 would run past offset 171 and pull Encrypted and
  // the fields after it into the text.
  bytes[71] = 255;    // a length byte past the room reads as the room
  bytes[172] = 0x80;  // Encrypted
  TDataHeader back;
  ReadDataHeader(bytes.data(), back);
  EXPECT_EQ(back.Description, std::string(100, 'd'));
  EXPECT_TRUE(back.Encrypted);
}

// Only members that are stored in the file are set here; the tests add the in-memory ones
// themselves, to show what writing and reading do with them.
TFieldDefinition SampleDefinition() {
  TFieldDefinition d;
  d.FieldNum = 0x0102;
  d.FieldName = "RAGIONESOCIALE";
  d.Description = "Ragione sociale del titolare";
  d.DataType = 1;
  d.SubType = 31;
  d.Length = 0x0203;
  d.Decimals = 4;
  d.DataSize = 0x0304;
  d.DataDecimals = 5;
  d.Offset = 0x0405;
  d.Required = true;
  d.CharCase = 2;
  d.Minimum = "A";
  d.Maximum = "zzz";
  d.Default = "Nuovo";
  d.Compression = 9;
  d.Hidden = true;
  return d;
}

TEST(DataFileLayoutTest, FieldDefinitionFieldsSitAtTheirOffsets) {
  TFieldDefinition d = SampleDefinition();
  // In-memory members are never written.
  d.ExpressionField = true;
  // The address serves only as a non-null value: the test wants zeros at 480 to 484 even though
  // both expression members are set.
  d.ExpressionTokens = reinterpret_cast<TExpToken*>(&d);
  d.FieldOrigin = "ORIGIN";
  d.OriginFieldNum = 7;
  d.FieldPos = 8;
  d.FieldDatabaseOrigin = "DB";
  std::array<uint8_t, kFieldDefinitionSize> bytes;
  bytes.fill(0xEE);
  WriteFieldDefinition(d, bytes.data());

  struct Expected {
    const char* Name;
    int Offset;
    Bytes Value;
  };
  // The entries join without gaps from 0 to 768. Each string owns a length byte plus fixed room,
  // 60 characters for the name and 100 for the others, which is why FieldName at 2 is followed by
  // Description at 2 + 61 = 63.
  const Expected cases[] = {
      {"FieldNum", 0, LE(0x0102, 2)},
      {"FieldName", 2, ShortString(d.FieldName)},
      {"Description", 63, ShortString(d.Description)},
      {"DataType", 164, {1}},
      {"SubType", 165, {31}},
      {"Length", 166, LE(0x0203, 2)},
      {"Decimals", 168, {4}},
      {"DataSize", 169, LE(0x0304, 2)},
      {"DataDecimals", 171, {5}},
      {"Offset", 172, LE(0x0405, 2)},
      {"Required", 174, {1}},
      {"CharCase", 175, {2}},
      {"Minimum", 176, ShortString("A")},
      {"Maximum", 277, ShortString("zzz")},
      {"Default", 378, ShortString("Nuovo")},
      {"Compression", 479, {9}},
      {"ExpressionField and ExpressionTokens", 480, Bytes(5, 0)},
      {"Hidden", 485, {1}},
      {"in-memory members and reserved", 486, Bytes(768 - 486, 0)},
  };
  for (const Expected& c : cases)
    EXPECT_EQ(Slice(bytes.data(), c.Offset, static_cast<int>(c.Value.size())), c.Value) << c.Name;
  // The name's text starts at 3, after its length byte, and uses 14 of the 60 characters; the
  // other 46 must be zero.
  EXPECT_EQ(Slice(bytes.data(), 3 + 14, 60 - 14), Bytes(60 - 14, 0)) << "name room";
}

TEST(DataFileLayoutTest, FieldDefinitionRoundTripKeepsInMemoryMembers) {
  TFieldDefinition d = SampleDefinition();
  std::array<uint8_t, kFieldDefinitionSize> bytes;
  WriteFieldDefinition(d, bytes.data());

  TFieldDefinition back;
  // These members are set before the read because the reader must leave them as they are: a caller
  // can fill them first and load the stored part afterwards.
  back.ExpressionField = true;
  back.FieldOrigin = "kept";
  back.OriginFieldNum = 3;
  back.FieldPos = 4;
  back.FieldDatabaseOrigin = "kept too";
  ReadFieldDefinition(bytes.data(), back);
  EXPECT_EQ(back.FieldNum, d.FieldNum);
  EXPECT_EQ(back.FieldName, d.FieldName);
  EXPECT_EQ(back.Description, d.Description);
  EXPECT_EQ(back.DataType, d.DataType);
  EXPECT_EQ(back.SubType, d.SubType);
  EXPECT_EQ(back.Length, d.Length);
  EXPECT_EQ(back.Decimals, d.Decimals);
  EXPECT_EQ(back.DataSize, d.DataSize);
  EXPECT_EQ(back.DataDecimals, d.DataDecimals);
  EXPECT_EQ(back.Offset, d.Offset);
  EXPECT_EQ(back.Required, d.Required);
  EXPECT_EQ(back.CharCase, d.CharCase);
  EXPECT_EQ(back.Minimum, d.Minimum);
  EXPECT_EQ(back.Maximum, d.Maximum);
  EXPECT_EQ(back.Default, d.Default);
  EXPECT_EQ(back.Compression, d.Compression);
  EXPECT_EQ(back.Hidden, d.Hidden);
  EXPECT_TRUE(back.ExpressionField);
  EXPECT_EQ(back.FieldOrigin, "kept");
  EXPECT_EQ(back.OriginFieldNum, 3);
  EXPECT_EQ(back.FieldPos, 4);
  EXPECT_EQ(back.FieldDatabaseOrigin, "kept too");

  std::array<uint8_t, kFieldDefinitionSize> again;
  WriteFieldDefinition(back, again.data());
  // ExpressionField is still true in the copy while it was false in the original, so equal images
  // also show that the writer ignores it.
  EXPECT_EQ(again, bytes);
}

TEST(DataFileLayoutTest, FieldDefinitionEdgeValues) {
  TFieldDefinition d;
  d.FieldNum = -1;
  d.FieldName = std::string(61, 'N');  // cut to 60
  d.Default = std::string(101, 'x');   // cut to 100
  std::array<uint8_t, kFieldDefinitionSize> bytes;
  WriteFieldDefinition(d, bytes.data());
  // The number -1 is stored in two's complement as two 0xFF bytes.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[2], 60);
  EXPECT_EQ(bytes[378], 100);
  EXPECT_EQ(bytes[174], 0);
  EXPECT_EQ(bytes[485], 0);

  // Only the low byte changes; with the high byte still 0xFF the pair reads as 0xFFFE, which is -2
  // when taken as signed.
  bytes[0] = 0xFE;  // -2
  bytes[2] = 200;   // a name length byte past its room reads as the room
  bytes[174] = 7;   // Required: any non-zero byte
  TFieldDefinition back;
  ReadFieldDefinition(bytes.data(), back);
  EXPECT_EQ(back.FieldNum, -2);
  EXPECT_EQ(back.FieldName, std::string(60, 'N'));
  EXPECT_EQ(back.Default, std::string(100, 'x'));
  EXPECT_TRUE(back.Required);
}

TEST(DataFileLayoutTest, HeaderSizesOutOfRangeAreCorrupt) {
  // Mutate is a plain function pointer, so its lambdas cannot capture anything; they change the
  // valid header they are handed. An Expected of 0 means that no error is reported.
  struct Case {
    const char* Name;
    void (*Mutate)(TDataHeader&);
    TEngineErrorCode Expected;
  };
  // Limits are tested from both sides where possible: 1024 fields pass and 1025 fail, 256 BLOB
  // fields pass and 257 fail, a record length of 65534 passes and 65535 fails. A record length of
  // 24 is shorter than the 25-byte slot header. A name states what is changed, and the rest of the
  // header stays valid.
  const Case cases[] = {
      {"valid", [](TDataHeader&) {}, 0},
      {"1024 fields", [](TDataHeader& h) { h.FieldCount = 1024; }, 0},
      {"1025 fields", [](TDataHeader& h) { h.FieldCount = 1025; }, ARCA_HEADERCORRUPT},
      {"65535 fields", [](TDataHeader& h) { h.FieldCount = 65535; }, ARCA_HEADERCORRUPT},
      {"256 BLOB fields", [](TDataHeader& h) { h.BlobFieldCount = 256; }, 0},
      {"257 BLOB fields", [](TDataHeader& h) { h.BlobFieldCount = 257; }, ARCA_HEADERCORRUPT},
      {"record length 0", [](TDataHeader& h) { h.RecordLength = 0; }, ARCA_HEADERCORRUPT},
      {"record length 24", [](TDataHeader& h) { h.RecordLength = 24; }, ARCA_HEADERCORRUPT},
      {"record length 65534", [](TDataHeader& h) { h.RecordLength = 65534; }, 0},
      {"record length 65535", [](TDataHeader& h) { h.RecordLength = 65535; }, ARCA_HEADERCORRUPT},
      {"index page 0", [](TDataHeader& h) { h.IndexPageSize = 0; }, ARCA_HEADERCORRUPT},
      {"index page 1023", [](TDataHeader& h) { h.IndexPageSize = 1023; }, ARCA_HEADERCORRUPT},
      {"index page 16384", [](TDataHeader& h) { h.IndexPageSize = 16384; }, 0},
      {"index page 16392", [](TDataHeader& h) { h.IndexPageSize = 16392; }, ARCA_HEADERCORRUPT},
      {"index page negative", [](TDataHeader& h) { h.IndexPageSize = -4096; }, ARCA_HEADERCORRUPT},
      {"block size unused without BLOB fields", [](TDataHeader& h) { h.BlobBlockSize = 0; }, 0},
      {"block size 0 with a BLOB field",
       [](TDataHeader& h) {
         // The count must be set as well, because the block size is not checked in a table without
         // BLOB fields.
         h.BlobFieldCount = 1;
         h.BlobBlockSize = 0;
       },
       ARCA_HEADERCORRUPT},
      {"block size 18 with a BLOB field",
       [](TDataHeader& h) {
         h.BlobFieldCount = 1;
         // A block of 18 bytes is all block header and has no room for data.
         h.BlobBlockSize = 18;
       },
       ARCA_HEADERCORRUPT},
      {"block size 65537 with a BLOB field",
       [](TDataHeader& h) {
         h.BlobFieldCount = 1;
         // This check is narrower than ValidBlobBlockSize, which takes blocks of up to 65553
         // bytes.
         h.BlobBlockSize = 65537;
       },
       ARCA_HEADERCORRUPT},
  };
  for (const Case& c : cases) {
    // A fresh valid header for each case keeps one change from hiding or causing the failure of
    // the next.
    TDataHeader header;
    header.FieldCount = 2;
    header.RecordLength = 40;
    header.IndexPageSize = 4096;
    header.BlobBlockSize = 512;
    c.Mutate(header);
    EXPECT_EQ(CheckDataHeaderSizes(header), c.Expected) << c.Name;
  }
}

TEST(DataFileLayoutTest, FieldMustLieInsideTheRecord) {
  TFieldDefinition d;
  d.DataSize = 4;
  // The slot header occupies bytes 0 to 24, so 25 is the first offset a field may have. A field
  // takes one byte more than its DataSize: 25 + 1 + 4 = 30 is within the 32 bytes of the slot.
  d.Offset = 25;
  EXPECT_TRUE(FieldFitsRecord(d, 32));  // bytes 25..29
  d.Offset = 27;
  EXPECT_TRUE(FieldFitsRecord(d, 32));  // bytes 27..31, the last byte of the slot
  // One byte too far: 28 + 1 + 4 = 33 exceeds 32.
  d.Offset = 28;
  EXPECT_FALSE(FieldFitsRecord(d, 32));
  d.Offset = 24;
  EXPECT_FALSE(FieldFitsRecord(d, 32));  // overlaps the slot header
  // With both values at their two-byte maximum the end is 65535 + 1 + 65535 = 131071, which 16
  // bits cannot hold; the field must still count as outside the record.
  d.Offset = 65535;
  d.DataSize = 65535;
  EXPECT_FALSE(FieldFitsRecord(d, 65534));
  // The same impossible offset and size now pass, as an expression field has no bytes in the
  // record.
  d.ExpressionField = true;
  EXPECT_TRUE(FieldFitsRecord(d, 32));  // takes no room
  EXPECT_EQ(FieldRecordBytes(d), 0);
}

TEST(DataFileLayoutTest, RecordSlotHeader) {
  // Starts as zeros so that the last comparison of raw bytes can show that the setters stay within
  // the 25-byte slot header and leave the field area from 25 to 31 alone.
  std::array<uint8_t, 32> slot{};
  SetRecordSlotStatus(slot.data(), kRecordDeleted);
  SetRecordSlotNumber(slot.data(), -5);
  SetRecordSlotID(slot.data(), 0x01020304);
  TMD5Digest hash = DigestOf("record");
  SetRecordSlotHash(slot.data(), hash);
  EXPECT_EQ(slot[0], 1);
  // -5 is 0xFFFFFFFB in 32 bits. The number sits at offset 1, right after the status byte, so it
  // is not aligned to four bytes.
  EXPECT_EQ(Slice(slot.data(), 1, 4), LE(0xFFFFFFFB, 4));
  EXPECT_EQ(Slice(slot.data(), 5, 4), LE(0x01020304, 4));
  EXPECT_EQ(Slice(slot.data(), 9, 16), DigestBytes(hash));
  EXPECT_EQ(Slice(slot.data(), 25, 7), Bytes(7, 0));
  // The getters are compared with the values set, after the raw bytes; checking only the round
  // trip would miss a setter and getter that share the same wrong offset.
  EXPECT_EQ(RecordSlotStatus(slot.data()), kRecordDeleted);
  EXPECT_EQ(RecordSlotNumber(slot.data()), -5);
  EXPECT_EQ(RecordSlotID(slot.data()), 0x01020304);
  EXPECT_TRUE(MD5DigestsEqual(RecordSlotHash(slot.data()), hash));
}

}  // namespace
}  // namespace arca
