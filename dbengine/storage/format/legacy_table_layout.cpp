/*
 * Reads and writes the fixed-offset records of older table files: the data header, the field
 * definitions and the index entries. Each read function has a write twin using the same offsets,
 * and the two must change together. Field definitions and index entries take a Version that
 * selects between layouts, so a record must be read with the version it was written with. Text is
 * held as length-prefixed strings in fixed room, and in an encrypted header the description and
 * password are also scrambled. Values are moved as they stand, without checks of their meaning.
 */
#include "dbengine/storage/format/legacy_table_layout.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/util/xor_scramble.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// Short strings: a length byte (above the room counts as the room) and the characters.
std::string ReadShort(const uint8_t* Bytes, size_t Room) {
  // Limiting the length keeps a damaged length byte inside the field: 200 in a field with room for
  // 50 yields 50 characters.
  const size_t length = std::min<size_t>(Bytes[0], Room);
  return std::string(reinterpret_cast<const char*>(Bytes + 1), length);
}

// Fills exactly Room + 1 bytes. Longer text is cut without notice, and the unused tail is zeroed
// so that no earlier content remains. Room must not exceed 255, because the length is a single
// byte.
void WriteShort(const std::string& Text, size_t Room, uint8_t* Bytes) {
  const size_t length = std::min(Text.size(), Room);
  std::memset(Bytes, 0, Room + 1);
  Bytes[0] = static_cast<uint8_t>(length);
  std::memcpy(Bytes + 1, Text.data(), length);
}

// Each string takes its room plus the length byte: the description fills 35 to 85, just before the
// encrypted flag at 86, and the password fills 87 to 102, just before LanguageID at 103.
constexpr int32_t kDescriptionOffset = 35;
constexpr size_t kDescriptionRoom = 50;
constexpr int32_t kPasswordOffset = 87;
constexpr size_t kPasswordRoom = 15;

}  // namespace

// The scramble is an XOR, so the same call with the same pair both applies and removes it; the
// header reader and writer rely on this.
void LegacyScramble(void* Buffer, size_t Length, TScramblePair Pair) {
  XorScrambleBuffer(Buffer, Length, Pair.Rising, Pair.Falling);
}

void ReadLegacyDataHeader(const uint8_t* Bytes, TLegacyDataHeader& Header) {
  Header.UpdateStamp = LoadFieldValue<int32_t>(Bytes + 0);
  Header.BlobBlockSize = LoadFieldValue<int32_t>(Bytes + 4);
  Header.VersionNum = Bytes[kLegacyVersionOffset];
  Header.NextFreeRecord = LoadFieldValue<int32_t>(Bytes + 9);
  Header.NextEndingRecord = LoadFieldValue<int32_t>(Bytes + 13);
  Header.LastRecordID = LoadFieldValue<int32_t>(Bytes + 17);
  Header.RecordLength = LoadFieldValue<uint16_t>(Bytes + 21);
  Header.FieldCount = LoadFieldValue<uint16_t>(Bytes + 23);
  Header.BlobFieldCount = LoadFieldValue<uint16_t>(Bytes + 25);
  Header.LastUpdated = LoadFieldValue<double>(Bytes + 27);
  // The flag itself is stored plainly and has to be known before either string can be interpreted.
  Header.Encrypted = Bytes[86] != 0;
  uint8_t description[kDescriptionRoom + 1];
  uint8_t password[kPasswordRoom + 1];
  // The strings are unscrambled in local copies, so the caller's header bytes stay unchanged.
  std::memcpy(description, Bytes + kDescriptionOffset, sizeof(description));
  std::memcpy(password, Bytes + kPasswordOffset, sizeof(password));
  if (Header.Encrypted) {
    // The length byte is scrambled along with the characters, so the whole field must be restored
    // before ReadShort looks at it.
    LegacyScramble(description, sizeof(description), kLegacyHeaderScramble);
    LegacyScramble(password, sizeof(password), kLegacyHeaderScramble);
  }
  Header.Description = ReadShort(description, kDescriptionRoom);
  Header.Password = ReadShort(password, kPasswordRoom);
  std::memset(password, 0, sizeof(password));
  Header.LanguageID = LoadFieldValue<uint16_t>(Bytes + 103);
  Header.SortID = LoadFieldValue<uint16_t>(Bytes + 105);
  Header.UserMajorVersion = LoadFieldValue<uint16_t>(Bytes + 107);
  Header.UserMinorVersion = LoadFieldValue<uint16_t>(Bytes + 109);
  Header.LastBlobSignature = LoadFieldValue<int32_t>(Bytes + 112);
}

void WriteLegacyDataHeader(const TLegacyDataHeader& Header, uint8_t* Bytes) {
  // Bytes that no field below covers, such as 111, end up as zero. Anything the caller had already
  // placed within these kLegacyDataHeaderSize bytes is lost.
  std::memset(Bytes, 0, kLegacyDataHeaderSize);
  StoreFieldValue<int32_t>(Bytes + 0, Header.UpdateStamp);
  StoreFieldValue<int32_t>(Bytes + 4, Header.BlobBlockSize);
  Bytes[kLegacyVersionOffset] = Header.VersionNum;
  StoreFieldValue<int32_t>(Bytes + 9, Header.NextFreeRecord);
  StoreFieldValue<int32_t>(Bytes + 13, Header.NextEndingRecord);
  StoreFieldValue<int32_t>(Bytes + 17, Header.LastRecordID);
  StoreFieldValue<uint16_t>(Bytes + 21, Header.RecordLength);
  StoreFieldValue<uint16_t>(Bytes + 23, Header.FieldCount);
  StoreFieldValue<uint16_t>(Bytes + 25, Header.BlobFieldCount);
  StoreFieldValue<double>(Bytes + 27, Header.LastUpdated);
  WriteShort(Header.Description, kDescriptionRoom, Bytes + kDescriptionOffset);
  Bytes[86] = Header.Encrypted ? 1 : 0;
  WriteShort(Header.Password, kPasswordRoom, Bytes + kPasswordOffset);
  // Scrambling comes after both strings are in place and covers the full Room + 1 bytes, padding
  // included, matching the length the reader restores.
  if (Header.Encrypted) {
    LegacyScramble(Bytes + kDescriptionOffset, kDescriptionRoom + 1, kLegacyHeaderScramble);
    LegacyScramble(Bytes + kPasswordOffset, kPasswordRoom + 1, kLegacyHeaderScramble);
  }
  StoreFieldValue<uint16_t>(Bytes + 103, Header.LanguageID);
  StoreFieldValue<uint16_t>(Bytes + 105, Header.SortID);
  StoreFieldValue<uint16_t>(Bytes + 107, Header.UserMajorVersion);
  StoreFieldValue<uint16_t>(Bytes + 109, Header.UserMinorVersion);
  StoreFieldValue<int32_t>(Bytes + 112, Header.LastBlobSignature);
}

namespace {

// Offsets of the members that differ between the two definition layouts.
struct TFieldOffsets {
  // An offset of -1 marks a member that the layout does not have.
  int32_t Offset, Required, CharCase, Minimum, Maximum, Default;
};

// From version 3 on, Offset starts two bytes later, at 90 instead of 88, and the members after it
// shift too. The three texts take 51 bytes each, hence 94, 145 and 196. CharCase exists only from
// version 4; in version 3 its byte at 93 is neither read nor set.
TFieldOffsets FieldOffsets(uint8_t Version) {
  if (Version <= 2) return {88, 90, -1, 92, 143, 194};
  return {90, 92, Version >= 4 ? 93 : -1, 94, 145, 196};
}

constexpr size_t kNameRoom = 30;
constexpr size_t kTextRoom = 50;

}  // namespace

// The members up to byte 87 sit at the same place in every version: the name fills 2 to 32 and the
// description 33 to 83. Only what follows goes through the offset table.
void ReadLegacyFieldDefinition(const uint8_t* Bytes, uint8_t Version,
                               TLegacyFieldDefinition& Definition) {
  const TFieldOffsets at = FieldOffsets(Version);
  Definition.FieldNum = LoadFieldValue<int16_t>(Bytes + 0);
  Definition.FieldName = ReadShort(Bytes + 2, kNameRoom);
  Definition.Description = ReadShort(Bytes + 33, kTextRoom);
  Definition.DataType = Bytes[84];
  Definition.SubType = Bytes[85];
  Definition.Length = Bytes[86];
  Definition.Decimals = Bytes[87];
  Definition.Offset = LoadFieldValue<uint16_t>(Bytes + at.Offset);
  Definition.Required = Bytes[at.Required] != 0;
  // The -1 must be tested before indexing, and definitions without this member report 0.
  Definition.CharCase = at.CharCase >= 0 ? Bytes[at.CharCase] : 0;
  Definition.Minimum = ReadShort(Bytes + at.Minimum, kTextRoom);
  Definition.Maximum = ReadShort(Bytes + at.Maximum, kTextRoom);
  Definition.Default = ReadShort(Bytes + at.Default, kTextRoom);
}

void WriteLegacyFieldDefinition(const TLegacyFieldDefinition& Definition, uint8_t Version,
                                uint8_t* Bytes) {
  const TFieldOffsets at = FieldOffsets(Version);
  // The record size depends on the version too, so Bytes must have room for
  // LegacyFieldDefinitionSize(Version).
  std::memset(Bytes, 0, size_t(LegacyFieldDefinitionSize(Version)));
  StoreFieldValue<int16_t>(Bytes + 0, Definition.FieldNum);
  WriteShort(Definition.FieldName, kNameRoom, Bytes + 2);
  WriteShort(Definition.Description, kTextRoom, Bytes + 33);
  Bytes[84] = Definition.DataType;
  Bytes[85] = Definition.SubType;
  Bytes[86] = Definition.Length;
  Bytes[87] = Definition.Decimals;
  StoreFieldValue<uint16_t>(Bytes + at.Offset, Definition.Offset);
  Bytes[at.Required] = Definition.Required ? 1 : 0;
  // Writing a version below 4 drops CharCase, so it reads back as 0.
  if (at.CharCase >= 0) Bytes[at.CharCase] = Definition.CharCase;
  WriteShort(Definition.Minimum, kTextRoom, Bytes + at.Minimum);
  WriteShort(Definition.Maximum, kTextRoom, Bytes + at.Maximum);
  WriteShort(Definition.Default, kTextRoom, Bytes + at.Default);
}

// Header points to the start of the header, not to the entry. Pos counts from 0 and is not
// checked, so the caller keeps it within the entries present.
void ReadLegacyIndexEntry(const uint8_t* Header, uint8_t Version, int32_t Pos,
                          TLegacyIndexEntry& Entry) {
  const uint8_t* bytes = Header + kLegacyIndexEntriesOffset + Pos * LegacyIndexEntrySize(Version);
  // The reset matters for versions up to 2, which store no compression type: Entry then keeps the
  // default instead of a value from an earlier read.
  Entry = {};
  Entry.IndexName = ReadShort(bytes, kNameRoom);
  if (Version <= 2) {
    Entry.KeySize = bytes[31];
    Entry.KeyDescending = bytes[32] != 0;
    Entry.KeyCaseInsensitive = bytes[33] != 0;
    Entry.KeyUnique = bytes[34] != 0;
    Entry.KeyFieldCount = bytes[35];
    for (int32_t k = 0; k < kLegacyIndexKeyFields; ++k)
      Entry.KeyFields[size_t(k)] = LoadFieldValue<uint16_t>(bytes + 36 + 2 * k);
  } else {
    // The key size grows to two bytes here, which moves the three flags up by one. The compression
    // byte follows them, and the key fields start at 54, with bytes 38 to 53 skipped.
    Entry.KeySize = LoadFieldValue<uint16_t>(bytes + 31);
    Entry.KeyDescending = bytes[33] != 0;
    Entry.KeyCaseInsensitive = bytes[34] != 0;
    Entry.KeyUnique = bytes[35] != 0;
    Entry.KeyCompressionType = bytes[36];
    Entry.KeyFieldCount = bytes[37];
    for (int32_t k = 0; k < kLegacyIndexKeyFields; ++k)
      Entry.KeyFields[size_t(k)] = LoadFieldValue<uint16_t>(bytes + 54 + 2 * k);
  }
}

void WriteLegacyIndexEntry(const TLegacyIndexEntry& Entry, uint8_t Version, int32_t Pos,
                           uint8_t* Header) {
  uint8_t* bytes = Header + kLegacyIndexEntriesOffset + Pos * LegacyIndexEntrySize(Version);
  // Only this entry is cleared, so entries can be written in any order without disturbing each
  // other.
  std::memset(bytes, 0, size_t(LegacyIndexEntrySize(Version)));
  WriteShort(Entry.IndexName, kNameRoom, bytes);
  if (Version <= 2) {
    // This layout gives the key size one byte, so KeySize must be at most 255 here; 300 would be
    // stored as 44.
    bytes[31] = static_cast<uint8_t>(Entry.KeySize);
    bytes[32] = Entry.KeyDescending ? 1 : 0;
    bytes[33] = Entry.KeyCaseInsensitive ? 1 : 0;
    bytes[34] = Entry.KeyUnique ? 1 : 0;
    bytes[35] = Entry.KeyFieldCount;
    for (int32_t k = 0; k < kLegacyIndexKeyFields; ++k)
      StoreFieldValue<uint16_t>(bytes + 36 + 2 * k, Entry.KeyFields[size_t(k)]);
  } else {
    StoreFieldValue<uint16_t>(bytes + 31, Entry.KeySize);
    bytes[33] = Entry.KeyDescending ? 1 : 0;
    bytes[34] = Entry.KeyCaseInsensitive ? 1 : 0;
    bytes[35] = Entry.KeyUnique ? 1 : 0;
    bytes[36] = Entry.KeyCompressionType;
    bytes[37] = Entry.KeyFieldCount;
    for (int32_t k = 0; k < kLegacyIndexKeyFields; ++k)
      StoreFieldValue<uint16_t>(bytes + 54 + 2 * k, Entry.KeyFields[size_t(k)]);
  }
}

// Block numbers start at 1, and 0 means that there is no block. With a block size of 512, an
// offset 1030 bytes past the blob header gives 1030 / 512 + 1 = 3, so an offset inside a block
// yields that block.
int32_t LegacyBlobOffsetToBlock(int32_t Offset, int32_t BlockSize) {
  // Offsets within the blob header belong to no block, and the size test also prevents a division
  // by zero.
  if (Offset < kLegacyBlobHeaderSize || BlockSize < 1) return 0;
  return (Offset - kLegacyBlobHeaderSize) / BlockSize + 1;
}

}  // namespace arca
