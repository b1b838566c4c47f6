/*
 * Builds the bytes of an old-format table in memory and writes them out as up to three files. The
 * field layout is worked out first, because the field definitions and the record slots share its
 * offsets. BLOB blocks are collected while the records are laid out, as each record stores a
 * reference to its first block. The final block count and last signature are therefore known only
 * after the record loop, and the headers that hold them are completed then. Each part is
 * scrambled, if the table is encrypted, once its plain bytes are complete.
 */
#include "tests/dbengine/support/legacy_table_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "dbengine/storage/format/blob_file_layout.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/date_time_values.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca::test_support {

namespace {

// An auto-increment field has no flag byte in the record, so both its size and the way it is
// stored differ from a plain integer.
bool IsAutoInc(const TLegacyField& Field) {
  return Field.DataType == dtInteger && Field.SubType == stAutoInc;
}

// Bytes a field takes in an older record, flag included.
int32_t OldFieldBytes(const TLegacyField& Field, uint8_t Version) {
  // These sizes must agree with what the record loop stores. A string of length 10 takes 12 bytes:
  // flag, 10 characters and one more byte that stays zero. A BLOB field grows from 5 to 9 bytes at
  // version 4, when a signature follows the block reference.
  switch (Field.DataType) {
    case dtString:
      return Field.Length + 2;
    case dtInteger:
      return IsAutoInc(Field) ? 4 : 5;
    case dtSmallInt:
    case dtBoolean:
    case dtWord:
      return 3;
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
      return 9;
    case dtDate:
    case dtTime:
      return 5;
    case dtBCD:
      return Version <= 4 ? 9 : 35;
    case dtBlob:
      return Version <= 3 ? 5 : 9;
    default:
      throw std::invalid_argument("field type not supported by the legacy writer");
  }
}

// The legacy numeric of a currency value with Decimals places: its digits, then the places.
int64_t CurrencyToLegacy(int64_t Currency, uint8_t Decimals) {
  // The input is in ten-thousandths, so the places beyond Decimals are divided away, without
  // rounding. With 2 decimals, 123456 gives scale 100, digits 1234 and the result 12342; -123456
  // gives -12342.
  int64_t scale = 1;
  for (int i = Decimals; i < 4; ++i) scale *= 10;
  const int64_t digits = (Currency < 0 ? -Currency : Currency) / scale;
  const int64_t legacy = digits * 10 + Decimals;
  return Currency < 0 ? -legacy : legacy;
}

void WriteFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  std::ofstream out(Name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
  // A failed open also ends up here, so a missing folder raises an error instead of leaving the
  // test without its file.
  if (!out) throw std::runtime_error("cannot write " + Name);
}

}  // namespace

int32_t WriteLegacyTable(const TLegacyTable& Table, const std::string& Folder,
                         const std::string& Name, const std::string& DataExtension,
                         const std::string& IndexExtension, const std::string& BlobExtension) {
  const uint8_t version = Table.Version;
  // Works in place and does nothing for a plain table, so callers need not check for encryption.
  auto scramble = [&](uint8_t* Bytes, size_t Length) {
    if (Table.Encrypted) LegacyScramble(Bytes, Length, kLegacyDataScramble);
  };

  // Field layout.
  std::vector<uint16_t> offsets;
  int32_t offset = kLegacyRecordHeaderSize;
  uint16_t blobFields = 0;
  for (const TLegacyField& field : Table.Fields) {
    offsets.push_back(static_cast<uint16_t>(offset));
    offset += OldFieldBytes(field, version);
    if (field.DataType == dtBlob) ++blobFields;
  }
  const int32_t recordLength = offset;

  // BLOB blocks, built while the records are laid out.
  const int32_t blockSize = Table.BlobBlockSize;
  // Bytes of content per block. BlobBlockSize must exceed the block header size, since addBlob
  // divides by this value.
  const int32_t room = blockSize - kBlockHeaderSize;
  std::vector<uint8_t> blobs(kLegacyBlobHeaderSize, 0);
  int32_t blocks = 0;
  int32_t signature = 0;
  // Before version 5 a block is referred to by its byte position in the file, later by its
  // one-based number. With blocks of 64 bytes, block 3 is the header size plus 128 in the old form
  // and 3 in the new one.
  auto blockReference = [&](int32_t Block) {
    return version < 5 ? kLegacyBlobHeaderSize + (Block - 1) * blockSize : Block;
  };
  auto addBlob = [&](const std::string& Value, int32_t Signature) {
    const int32_t first = blocks + 1;
    // Rounds up, so room + 1 bytes take two blocks; an empty value still gets one block for the
    // record to refer to.
    const int32_t count =
        std::max<int32_t>(1, int32_t((Value.size() + size_t(room) - 1) / size_t(room)));
    for (int32_t k = 0; k < count; ++k) {
      ++blocks;
      std::vector<uint8_t> block(size_t(blockSize), 0);
      TBlockHeader header;
      // The counter was already advanced, so blocks is the current block and its neighbours are
      // one less and one more. Zero ends the chain on either side.
      header.PrevNumber = k == 0 ? 0 : blockReference(blocks - 1);
      header.NextNumber = k + 1 < count ? blockReference(blocks + 1) : 0;
      const size_t from = size_t(k) * size_t(room);
      const size_t length = std::min(Value.size() - std::min(from, Value.size()), size_t(room));
      header.Length = static_cast<uint16_t>(length);
      // Only the first block of a chain carries the signature and the total length.
      header.Signature = k == 0 ? Signature : 0;
      header.TotalLength = k == 0 ? int32_t(Value.size()) : 0;
      WriteBlockHeader(header, block.data());
      std::memcpy(block.data() + kBlockHeaderSize, Value.data() + std::min(from, Value.size()),
                  length);
      scramble(block.data(), kBlockHeaderSize);
      // The content area is scrambled as a run of its own over its full room, zero padding
      // included.
      scramble(block.data() + kBlockHeaderSize, size_t(room));
      blobs.insert(blobs.end(), block.begin(), block.end());
    }
    return first;
  };

  // Data file.
  TLegacyDataHeader header;
  header.UpdateStamp = 7;
  header.BlobBlockSize = blockSize;
  header.VersionNum = version;
  header.NextFreeRecord = 0;
  // Record numbers start at 1, so three records give 4. Deleted records keep their slots and are
  // counted too.
  header.NextEndingRecord = int32_t(Table.Records.size()) + 1;
  int32_t lastID = 0;
  for (const TLegacyRecord& record : Table.Records) lastID = std::max(lastID, record.ID);
  header.LastRecordID = lastID;
  header.RecordLength = static_cast<uint16_t>(recordLength);
  header.FieldCount = static_cast<uint16_t>(Table.Fields.size());
  header.BlobFieldCount = blobFields;
  header.LastUpdated = 45000.5;
  header.Description = Table.Description;
  header.Encrypted = Table.Encrypted;
  header.Password = Table.Password;
  header.LanguageID = Table.LanguageID;
  header.SortID = Table.SortID;
  header.UserMajorVersion = 3;
  header.UserMinorVersion = 4;
  std::vector<uint8_t> data(kLegacyDataHeaderSize, 0);
  // Reserves the header's place at the front; it is written again after the records, once the last
  // signature is known.
  WriteLegacyDataHeader(header, data.data());

  const int32_t definitionSize = LegacyFieldDefinitionSize(version);
  std::vector<uint8_t> definitions(Table.Fields.size() * size_t(definitionSize), 0);
  for (size_t i = 0; i < Table.Fields.size(); ++i) {
    const TLegacyField& field = Table.Fields[i];
    TLegacyFieldDefinition definition;
    definition.FieldNum = static_cast<int16_t>(i + 1);
    definition.FieldName = field.Name;
    definition.Description = "field " + field.Name;
    definition.DataType = field.DataType;
    definition.SubType = field.SubType;
    definition.Length = field.Length;
    definition.Decimals = field.Decimals;
    definition.Offset = offsets[i];
    definition.Default = field.Default;
    WriteLegacyFieldDefinition(definition, version,
                               definitions.data() + i * size_t(definitionSize));
  }
  scramble(definitions.data(), LegacyScrambleLength(int64_t(definitions.size()), version, 4));
  data.insert(data.end(), definitions.begin(), definitions.end());

  for (const TLegacyRecord& record : Table.Records) {
    std::vector<uint8_t> slot(size_t(recordLength), 0);
    slot[0] = record.Deleted ? 1 : 0;
    StoreFieldValue<int32_t>(slot.data() + 5, record.ID);
    for (size_t i = 0; i < Table.Fields.size(); ++i) {
      const TLegacyField& field = Table.Fields[i];
      // Throws when a record has fewer values than the table has fields; no file has been written
      // by then.
      const TLegacyValue& value = record.Values.at(i);
      uint8_t* at = slot.data() + offsets[i];
      // Null is ignored here: without a flag byte the number is stored as it is.
      if (IsAutoInc(field)) {
        StoreFieldValue<int32_t>(at, int32_t(value.Number));
        continue;
      }
      // The slot starts zeroed, so a null field keeps a zero flag and zero data, and a null BLOB
      // takes no block.
      if (value.Null) continue;
      at[0] = 1;
      uint8_t* v = at + 1;
      switch (field.DataType) {
        case dtString:
          // Longer text is cut to the field length; shorter text leaves zeros behind it.
          std::memcpy(v, value.Text.data(), std::min<size_t>(value.Text.size(), field.Length));
          break;
        case dtInteger:
          StoreFieldValue<int32_t>(v, int32_t(value.Number));
          break;
        case dtSmallInt:
        case dtBoolean:
        case dtWord:
          StoreFieldValue<uint16_t>(v, uint16_t(value.Number));
          break;
        case dtLargeInt:
          StoreFieldValue<int64_t>(v, value.Number);
          break;
        case dtFloat:
          StoreFieldValue<double>(v, value.Real);
          break;
        case dtDate:
        case dtTime:
        case dtTimeStamp:
          StoreDateTimeValue(v, field.DataType, value.Real);
          break;
        case dtBCD:
          if (version <= 4)
            StoreFieldValue<int64_t>(v, CurrencyToLegacy(value.Number, field.Decimals));
          else
            CurrencyToBcdField(field.Decimals, v, value.Number);
          break;
        case dtBlob: {
          // Signatures count up from 1 across all records, and the block and the record get the
          // same one.
          const int32_t first = addBlob(value.Text, ++signature);
          StoreFieldValue<int32_t>(v, blockReference(first));
          if (version >= 4) StoreFieldValue<int32_t>(v + 4, signature);
          break;
        }
        default:
          break;
      }
    }
    // Must follow the field loop, as the slot is scrambled whole, record header included.
    scramble(slot.data(), slot.size());
    data.insert(data.end(), slot.begin(), slot.end());
  }
  header.LastBlobSignature = version >= 4 ? signature : 0;
  WriteLegacyDataHeader(header, data.data());
  // The names are simply joined, so Folder has to end with a separator.
  WriteFile(Folder + Name + DataExtension, data);

  // A table with BLOB fields gets this file even if every value is null; it then holds just the
  // header, with block 1 as the next to be added.
  if (blobFields > 0) {
    StoreFieldValue<int32_t>(blobs.data(), 5);
    StoreFieldValue<int32_t>(blobs.data() + kLegacyBlobNextFreeOffset, 0);
    StoreFieldValue<int32_t>(blobs.data() + kLegacyBlobNextEndingOffset,
                             blockReference(blocks + 1));
    scramble(blobs.data(), kLegacyBlobHeaderSize);
    WriteFile(Folder + Name + BlobExtension, blobs);
  }

  if (!Table.Indexes.empty()) {
    const int32_t size = LegacyIndexHeaderSize(version);
    std::vector<uint8_t> index(size_t(size), 0);
    StoreFieldValue<int32_t>(index.data(), 3);
    // The primary index is not counted: three entries store 2.
    index[kLegacyIndexCountOffset] = static_cast<uint8_t>(Table.Indexes.size() - 1);
    for (size_t pos = 0; pos < Table.Indexes.size(); ++pos)
      WriteLegacyIndexEntry(Table.Indexes[pos], version, int32_t(pos), index.data());
    if (version >= 3 && Table.DefaultPrimaryIndex) index[kLegacyDefaultPrimaryOffset] = 1;
    // Scrambled before the page is appended, so the filler bytes stay as they are.
    scramble(index.data(), LegacyScrambleLength(size, version, 3));
    // One page of old keys, which the upgrade leaves behind.
    index.resize(size_t(size) + kLegacyIndexPageSize, 0xA5);
    WriteFile(Folder + Name + IndexExtension, index);
  }
  return blocks;
}

}  // namespace arca::test_support
