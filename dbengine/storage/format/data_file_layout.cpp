/*
 * Converts the data header and the field definitions of a data file between fixed byte positions
 * and in-memory structs, and tests the sizes they carry. The readers accept whatever the bytes
 * hold, apart from limiting short strings to their room. A caller therefore reads the header, runs
 * CheckDataHeaderSizes, and only then uses the sizes to reach definitions and records;
 * FieldFitsRecord does the same job for each definition against the record length. The writers
 * clear their whole target first and then store field by field, so equal structs give equal bytes.
 */
#include "dbengine/storage/format/data_file_layout.h"

#include <algorithm>
#include <cstring>

namespace arca {
namespace {

// Header offsets.
constexpr int kHdrUpdateStamp = 0;
constexpr int kHdrVersionNum = 8;
constexpr int kHdrFileSignature = 9;
constexpr int kHdrNextFreeRecord = 25;
constexpr int kHdrNextEndingRecord = 29;
constexpr int kHdrLastRecordID = 33;
constexpr int kHdrLastAutoIncID = 37;
constexpr int kHdrRecordCount = 41;
constexpr int kHdrRecordLength = 45;
constexpr int kHdrFieldCount = 47;
constexpr int kHdrBlobFieldCount = 49;
constexpr int kHdrBlobBlockSize = 51;
constexpr int kHdrLastBlobSignature = 55;
constexpr int kHdrIndexPageSize = 59;
constexpr int kHdrLastUpdated = 63;
constexpr int kHdrDescription = 71;
constexpr int kHdrEncrypted = 172;
constexpr int kHdrDigest = 173;
constexpr int kHdrLocaleID = 189;
constexpr int kHdrUserMajorVersion = 193;
constexpr int kHdrUserMinorVersion = 195;
constexpr int kHdrIsDirty = 197;  // written only

// Field definition offsets.
constexpr int kDefFieldNum = 0;
constexpr int kDefFieldName = 2;
constexpr int kDefDescription = 63;
constexpr int kDefDataType = 164;
constexpr int kDefSubType = 165;
constexpr int kDefLength = 166;
constexpr int kDefDecimals = 168;
constexpr int kDefDataSize = 169;
constexpr int kDefDataDecimals = 171;
constexpr int kDefOffset = 172;
constexpr int kDefRequired = 174;
constexpr int kDefCharCase = 175;
constexpr int kDefMinimum = 176;
constexpr int kDefMaximum = 277;
constexpr int kDefDefault = 378;
constexpr int kDefCompression = 479;
constexpr int kDefHidden = 485;

// The rooms leave out the length byte, so a short string spans Room + 1 bytes. A field name at 2
// ends before 2 + 1 + 60 = 63, where the description starts, and that ends before 63 + 1 + 100 =
// 164, the data type. Changing a room means moving every later offset.
constexpr size_t kFieldNameRoom = 60;
constexpr size_t kTextRoom = 100;

// A short string of at most Room characters: the length byte (cut to Room), then the characters.
std::string LoadShortString(const uint8_t* Bytes, size_t Room) {
  // The length byte comes from disk and can be as high as 255. Without the limit a name with
  // length byte 200 would take in the description that follows it; with it the result is the 60
  // bytes of the name's own room.
  size_t length = std::min<size_t>(Bytes[0], Room);
  return std::string(reinterpret_cast<const char*>(Bytes + 1), length);
}

// Cuts by bytes, not by characters of a multi-byte encoding. Only the length byte and the text are
// written, so the rest of the room keeps its old content unless the caller cleared it, as both
// writers below do. Room must stay at 255 or less for the length to fit its byte.
void StoreShortString(uint8_t* Bytes, const std::string& Text, size_t Room) {
  size_t length = std::min(Text.size(), Room);
  Bytes[0] = static_cast<uint8_t>(length);
  std::memcpy(Bytes + 1, Text.data(), length);
}

void LoadDigest(const uint8_t* Bytes, TMD5Digest& Digest) {
  Digest = MD5DigestFromBytes(Bytes);
}

}  // namespace

// Bytes must hold the full 512-byte header. No value is tested here, not even the version, so
// counts and sizes may still be out of range or negative when this returns.
void ReadDataHeader(const uint8_t* Bytes, TDataHeader& Header) {
  Header.UpdateStamp = LoadFieldValue<int32_t>(Bytes + kHdrUpdateStamp);
  Header.VersionNum = Bytes[kHdrVersionNum];
  LoadDigest(Bytes + kHdrFileSignature, Header.FileSignature);
  Header.NextFreeRecord = LoadFieldValue<int32_t>(Bytes + kHdrNextFreeRecord);
  Header.NextEndingRecord = LoadFieldValue<int32_t>(Bytes + kHdrNextEndingRecord);
  Header.LastRecordID = LoadFieldValue<int32_t>(Bytes + kHdrLastRecordID);
  Header.LastAutoIncID = LoadFieldValue<int32_t>(Bytes + kHdrLastAutoIncID);
  Header.RecordCount = LoadFieldValue<int32_t>(Bytes + kHdrRecordCount);
  Header.RecordLength = LoadFieldValue<uint16_t>(Bytes + kHdrRecordLength);
  Header.FieldCount = LoadFieldValue<uint16_t>(Bytes + kHdrFieldCount);
  Header.BlobFieldCount = LoadFieldValue<uint16_t>(Bytes + kHdrBlobFieldCount);
  Header.BlobBlockSize = LoadFieldValue<int32_t>(Bytes + kHdrBlobBlockSize);
  Header.LastBlobSignature = LoadFieldValue<int32_t>(Bytes + kHdrLastBlobSignature);
  Header.IndexPageSize = LoadFieldValue<int32_t>(Bytes + kHdrIndexPageSize);
  Header.LastUpdated = LoadFieldValue<double>(Bytes + kHdrLastUpdated);
  Header.Description = LoadShortString(Bytes + kHdrDescription, kTextRoom);
  Header.Encrypted = Bytes[kHdrEncrypted] != 0;
  LoadDigest(Bytes + kHdrDigest, Header.Digest);
  Header.LocaleID = LoadFieldValue<int32_t>(Bytes + kHdrLocaleID);
  Header.UserMajorVersion = LoadFieldValue<uint16_t>(Bytes + kHdrUserMajorVersion);
  Header.UserMinorVersion = LoadFieldValue<uint16_t>(Bytes + kHdrUserMinorVersion);
  // The stored flag is skipped rather than loaded; in memory it starts out false and says nothing
  // about the state in which the file was left.
  Header.IsDirty = false;
}

void WriteDataHeader(const TDataHeader& Header, uint8_t* Bytes) {
  // Clears bytes 4 to 7, the reserved tail from 198 on and the unused end of the description. It
  // must precede the stores, or it would wipe them.
  std::memset(Bytes, 0, kDataHeaderSize);
  StoreFieldValue<int32_t>(Bytes + kHdrUpdateStamp, Header.UpdateStamp);
  Bytes[kHdrVersionNum] = Header.VersionNum;
  MD5DigestToBytes(Header.FileSignature, Bytes + kHdrFileSignature);
  StoreFieldValue<int32_t>(Bytes + kHdrNextFreeRecord, Header.NextFreeRecord);
  StoreFieldValue<int32_t>(Bytes + kHdrNextEndingRecord, Header.NextEndingRecord);
  StoreFieldValue<int32_t>(Bytes + kHdrLastRecordID, Header.LastRecordID);
  StoreFieldValue<int32_t>(Bytes + kHdrLastAutoIncID, Header.LastAutoIncID);
  StoreFieldValue<int32_t>(Bytes + kHdrRecordCount, Header.RecordCount);
  StoreFieldValue<uint16_t>(Bytes + kHdrRecordLength, Header.RecordLength);
  StoreFieldValue<uint16_t>(Bytes + kHdrFieldCount, Header.FieldCount);
  StoreFieldValue<uint16_t>(Bytes + kHdrBlobFieldCount, Header.BlobFieldCount);
  StoreFieldValue<int32_t>(Bytes + kHdrBlobBlockSize, Header.BlobBlockSize);
  StoreFieldValue<int32_t>(Bytes + kHdrLastBlobSignature, Header.LastBlobSignature);
  StoreFieldValue<int32_t>(Bytes + kHdrIndexPageSize, Header.IndexPageSize);
  StoreFieldValue<double>(Bytes + kHdrLastUpdated, Header.LastUpdated);
  StoreShortString(Bytes + kHdrDescription, Header.Description, kTextRoom);
  Bytes[kHdrEncrypted] = Header.Encrypted ? 1 : 0;
  MD5DigestToBytes(Header.Digest, Bytes + kHdrDigest);
  StoreFieldValue<int32_t>(Bytes + kHdrLocaleID, Header.LocaleID);
  StoreFieldValue<uint16_t>(Bytes + kHdrUserMajorVersion, Header.UserMajorVersion);
  StoreFieldValue<uint16_t>(Bytes + kHdrUserMinorVersion, Header.UserMinorVersion);
  Bytes[kHdrIsDirty] = Header.IsDirty ? 1 : 0;
}

// Covers only the sizes that steer later reads and buffers. Record counts, the free chain and the
// ending record are not looked at, so passing this test says nothing about them.
TEngineErrorCode CheckDataHeaderSizes(const TDataHeader& Header) {
  // This bounds the definition area that follows the header: at 1024 fields it ends at 512 + 768 x
  // 1024 = 786944 bytes.
  if (Header.FieldCount > kMaxFieldCount) return ARCA_HEADERCORRUPT;
  if (Header.BlobFieldCount > kMaxBlobFieldCount) return ARCA_HEADERCORRUPT;
  // A length of exactly 25 passes: a slot with no field bytes. As RecordLength is an unsigned
  // 16-bit value, the upper test can reject only 65535.
  if (Header.RecordLength < kRecordHeaderSize || Header.RecordLength > kMaxRecordLength)
    return ARCA_HEADERCORRUPT;
  if (Header.IndexPageSize < kMinIndexPageSize || Header.IndexPageSize > kMaxIndexPageSize)
    return ARCA_HEADERCORRUPT;
  // Without BLOB fields the block size is not judged, so a 0 there is accepted. With them, the
  // limits leave 64 - 18 = 46 to 65536 - 18 = 65518 data bytes per block, which the 16-bit length
  // in a block header can count.
  if (Header.BlobFieldCount > 0 &&
      (Header.BlobBlockSize < kMinBlobBlockSize || Header.BlobBlockSize > kMaxBlobBlockSize))
    return ARCA_HEADERCORRUPT;
  return 0;
}

// Members that are not stored keep what Definition held before, ExpressionField among them. When
// one object is reused for several definitions, the caller has to reset those members itself,
// since FieldRecordBytes and FieldFitsRecord depend on that flag.
void ReadFieldDefinition(const uint8_t* Bytes, TFieldDefinition& Definition) {
  // Loaded unsigned and then cast, so the bit pattern decides the sign: 0xFFFF loads as 65535 and
  // becomes -1. The writer casts the other way, and the number survives the round trip.
  Definition.FieldNum = static_cast<int16_t>(LoadFieldValue<uint16_t>(Bytes + kDefFieldNum));
  Definition.FieldName = LoadShortString(Bytes + kDefFieldName, kFieldNameRoom);
  Definition.Description = LoadShortString(Bytes + kDefDescription, kTextRoom);
  Definition.DataType = Bytes[kDefDataType];
  Definition.SubType = Bytes[kDefSubType];
  Definition.Length = LoadFieldValue<uint16_t>(Bytes + kDefLength);
  Definition.Decimals = Bytes[kDefDecimals];
  Definition.DataSize = LoadFieldValue<uint16_t>(Bytes + kDefDataSize);
  Definition.DataDecimals = Bytes[kDefDataDecimals];
  Definition.Offset = LoadFieldValue<uint16_t>(Bytes + kDefOffset);
  Definition.Required = Bytes[kDefRequired] != 0;
  Definition.CharCase = Bytes[kDefCharCase];
  Definition.Minimum = LoadShortString(Bytes + kDefMinimum, kTextRoom);
  Definition.Maximum = LoadShortString(Bytes + kDefMaximum, kTextRoom);
  Definition.Default = LoadShortString(Bytes + kDefDefault, kTextRoom);
  Definition.Compression = Bytes[kDefCompression];
  Definition.Hidden = Bytes[kDefHidden] != 0;
}

void WriteFieldDefinition(const TFieldDefinition& Definition, uint8_t* Bytes) {
  // Leaves zeros at 480 to 484 and from 486 on, where the in-memory members have no stored form,
  // and behind each short text, so no earlier content of the buffer reaches the disk.
  std::memset(Bytes, 0, kFieldDefinitionSize);
  StoreFieldValue<uint16_t>(Bytes + kDefFieldNum, static_cast<uint16_t>(Definition.FieldNum));
  StoreShortString(Bytes + kDefFieldName, Definition.FieldName, kFieldNameRoom);
  StoreShortString(Bytes + kDefDescription, Definition.Description, kTextRoom);
  Bytes[kDefDataType] = Definition.DataType;
  Bytes[kDefSubType] = Definition.SubType;
  StoreFieldValue<uint16_t>(Bytes + kDefLength, Definition.Length);
  Bytes[kDefDecimals] = Definition.Decimals;
  StoreFieldValue<uint16_t>(Bytes + kDefDataSize, Definition.DataSize);
  Bytes[kDefDataDecimals] = Definition.DataDecimals;
  StoreFieldValue<uint16_t>(Bytes + kDefOffset, Definition.Offset);
  Bytes[kDefRequired] = Definition.Required ? 1 : 0;
  Bytes[kDefCharCase] = Definition.CharCase;
  StoreShortString(Bytes + kDefMinimum, Definition.Minimum, kTextRoom);
  StoreShortString(Bytes + kDefMaximum, Definition.Maximum, kTextRoom);
  StoreShortString(Bytes + kDefDefault, Definition.Default, kTextRoom);
  Bytes[kDefCompression] = Definition.Compression;
  Bytes[kDefHidden] = Definition.Hidden ? 1 : 0;
}

// Offset and DataSize come straight from the definition's bytes, so this test belongs before any
// access to the field in a record. With RecordLength 32 and DataSize 4 the field takes 5 bytes:
// Offset 27 ends at 32 and fits, Offset 28 ends at 33 and does not.
bool FieldFitsRecord(const TFieldDefinition& Definition, int32_t RecordLength) {
  // A computed field takes no bytes in the record, so its Offset is not examined.
  if (Definition.ExpressionField) return true;
  // The lower bound keeps a field from overlapping the status, number, ID and hash of the slot.
  // The sum is formed in 32 bits; at most 65535 + 65536 = 131071, it cannot wrap round to a small
  // value that would pass.
  return Definition.Offset >= kRecordHeaderSize &&
         static_cast<int32_t>(Definition.Offset) + FieldRecordBytes(Definition) <= RecordLength;
}

}  // namespace arca
