// The upgrade of the data file: field definitions and their constraint texts, the records in the
// new layout and their checksums.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/cursor/cursor_upgrade_work.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/value_text.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/float_text.h"

namespace arca {

namespace {

// Rewrites an old data file into the new layout in one pass. ConvertFields runs first: it fills
// Context.OldFields, Context.Fields and the new record length, all of which the later steps read.
// UpgradeDataFile then writes the header and definitions and takes each record slot through
// unscrambling, ConvertRecord, the checksum, encryption and writing. UpgradeConstraintText turns
// limit and default texts of older versions into the ANSI forms. Slots keep their numbers, so slot
// n of the old file becomes slot n of the new one.
bool SameAsciiText(std::string_view Left, std::string_view Right) {
  return Left.size() == Right.size() &&
         std::equal(Left.begin(), Left.end(), Right.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

bool IsAutoInc(uint8_t DataType, uint8_t SubType) {
  return DataType == dtInteger && SubType == stAutoInc;
}

// The new field definitions from the old ones (steps of the field conversion).
void ConvertFields(TUpgradeContext& Context, TEngineFile& OldFile) {
  const int32_t size = LegacyFieldDefinitionSize(Context.Version);
  const int64_t total = int64_t(size) * Context.Old.FieldCount;
  std::vector<uint8_t> bytes(static_cast<size_t>(total));
  if (total > 0) ReadAt(OldFile, kLegacyDataHeaderSize, bytes.data(), int32_t(total));
  // Does nothing unless the old table is encrypted. The length comes from LegacyScrambleLength,
  // because the scrambled stretch depends on the version.
  Context.Unscramble(bytes.data(), LegacyScrambleLength(total, Context.Version, 4));

  // Lives until the function returns, so it covers the UpgradeConstraintText calls in the loop.
  TLocaleSettingsScope locale(Context.Engine, Context.Header.LocaleID);
  TSteppedProgress progress(Context.Cursor, "Upgrading field definitions for " + Context.TableName);
  // Fields are laid out one after another behind the record header, each taking a flag byte and
  // then DataSize bytes. A field of size 4 at offset p puts the next one at p + 5.
  int32_t offset = kRecordHeaderSize;
  uint16_t blobFields = 0;
  for (uint16_t i = 0; i < Context.Old.FieldCount; ++i) {
    TLegacyFieldDefinition old;
    ReadLegacyFieldDefinition(bytes.data() + size_t(i) * size_t(size), Context.Version, old);
    TFieldDefinition field;
    field.FieldNum = old.FieldNum;
    field.FieldName = old.FieldName;
    field.Description = old.Description;
    field.DataType = old.DataType;
    field.SubType = old.SubType;
    field.Length = old.Length;
    field.Decimals = old.Decimals;
    field.Required = old.Required;
    field.CharCase = Context.Version >= 4 ? old.CharCase : 0;
    // Below version 5 the limits and default are reparsed by data type and rewritten; from version
    // 5 on they are copied unchanged.
    if (Context.Version < 5) {
      field.Minimum = Context.Cursor.UpgradeConstraintText(old.Minimum, old.DataType);
      field.Maximum = Context.Cursor.UpgradeConstraintText(old.Maximum, old.DataType);
      field.Default = Context.Cursor.UpgradeConstraintText(old.Default, old.DataType);
    } else {
      field.Minimum = old.Minimum;
      field.Maximum = old.Maximum;
      field.Default = old.Default;
    }
    field.Compression = 0;
    field.Offset = static_cast<uint16_t>(offset);
    if (field.DataType == dtBlob) {
      ++blobFields;
      // A BLOB subtype other than memo or graphic falls back to 0 and is not treated as an error.
      if (field.SubType != 0 && field.SubType != stMemo && field.SubType != stGraphic)
        field.SubType = 0;
    }
    // Matched without regard to case, so "recordid" is renamed to "_recordid" too. The cut to the
    // maximum length can drop the last character of a long name.
    if (SameAsciiText(field.FieldName, "RecordID") ||
        SameAsciiText(field.FieldName, "RecordHash")) {
      const std::string renamed = ("_" + field.FieldName).substr(0, kMaxDataTableNameLength);
      Context.Log("Field name '" + field.FieldName + "'" +
                  " is a reserved field name and has been changed to " + "'" + renamed + "'");
      field.FieldName = renamed;
    }
    // The size has to be known before the offset moves on, and it is computed only after type,
    // subtype and length are set.
    CalcFieldDataSize(field);
    CalcFieldDataDecimals(field);
    offset += field.DataSize + 1;
    // Both lists grow together, so the same index names the same field in each; ConvertRecord
    // depends on that.
    Context.OldFields.push_back(std::move(old));
    Context.Fields.push_back(std::move(field));
    progress.Advance(i + 1, Context.Old.FieldCount);
  }
  progress.Finish();
  // The header's count must match the BLOB fields found, because ConvertRecord numbers BLOB
  // signatures with it.
  if (blobFields != Context.Old.BlobFieldCount) Context.Cursor.CheckError(ARCA_HEADERCORRUPT, {});
  // Records are padded to a multiple of 8, so 61 bytes become 64. The limit is tested on the
  // 32-bit value, before it is narrowed for the header.
  const int32_t length = RoundUpTo8(offset);
  if (length > kMaxRecordLength) Context.Cursor.CheckError(ARCA_RECTOOBIG, {});
  Context.Header.RecordLength = static_cast<uint16_t>(length);
}

// Moves one old record into the new layout (both buffers of their records' lengths).
void ConvertRecord(TUpgradeContext& Context, int32_t Slot, const uint8_t* Old, uint8_t* New) {
  const int32_t oldLength = Context.Old.RecordLength;
  // New must arrive zeroed: only the old header's bytes and the field bytes are written here, and
  // padding or parts without an old counterpart stay as they were.
  std::memcpy(New, Old, kLegacyRecordHeaderSize);
  int32_t blobIndex = 0;
  for (size_t i = 0; i < Context.Fields.size(); ++i) {
    const TFieldDefinition& field = Context.Fields[i];
    const int32_t from = Context.OldFields[i].Offset;
    uint8_t* to = New + field.Offset;
    // The bytes the field takes in the old record.
    int32_t oldBytes = field.DataSize + 1;
    // Three cases differ from flag plus DataSize: auto-increment values had no flag byte, BLOB
    // fields up to version 3 held a flag and a 4-byte offset (5 bytes), and BCD fields up to
    // version 4 a flag and an 8-byte integer (9 bytes).
    if (IsAutoInc(field.DataType, field.SubType))
      oldBytes = field.DataSize;
    else if (field.DataType == dtBlob && Context.Version <= 3)
      oldBytes = 5;
    else if (field.DataType == dtBCD && Context.Version <= 4)
      oldBytes = 9;
    // Offsets come from the old file, so each field must lie between the record header and the
    // record's end before its bytes are read.
    if (from < kLegacyRecordHeaderSize || from + oldBytes > oldLength)
      Context.Cursor.CheckError(ARCA_HEADERCORRUPT, {});
    if (IsAutoInc(field.DataType, field.SubType)) {
      // The old record has no flag for this field, so it is always marked as holding a value.
      to[0] = 1;
      std::memcpy(to + 1, Old + from, size_t(field.DataSize));
    } else if (field.DataType == dtBlob && Context.Version <= 4) {
      ++blobIndex;
      std::memcpy(to, Old + from, size_t(oldBytes));
      // The reference was copied first and is converted in place, from an old offset to a block
      // number.
      StoreFieldValue<int32_t>(to + 1, LegacyBlobOffsetToBlock(LoadFieldValue<int32_t>(to + 1),
                                                               Context.Old.BlobBlockSize));
      // Up to version 3 there is no signature to copy, so one is numbered from slot and field.
      // With 2 BLOB fields, slot 1 gets 1 and 2, and the second BLOB of slot 3 gets (3 - 1) * 2 +
      // 2 = 6.
      if (Context.Version <= 3)
        StoreFieldValue<int32_t>(to + TDataCursor::kBlobSignatureOffset,
                                 (Slot - 1) * Context.Old.BlobFieldCount + blobIndex);
    } else if (field.DataType == dtBCD && Context.Version <= 4) {
      to[0] = Old[from];
      CurrencyToBcdField(field.Decimals, to + 1,
                         LegacyBCDToCurrency(LoadFieldValue<int64_t>(Old + from + 1)));
    } else {
      std::memcpy(to, Old + from, size_t(oldBytes));
    }
  }
}

}  // namespace

// --- Constraint texts and record checksums ---

std::string TDataCursor::UpgradeConstraintText(std::string_view Text, uint8_t DataType) const {
  // Keywords are matched before parsing, and a text that no parser accepts falls through to the
  // end.
  platform::TDateTime when = 0;
  switch (DataType) {
    case dtDate:
      if (SameAsciiText(Text, "DATE")) return "CURRENT_DATE";
      if (platform::TryStrToDate(Text, when)) return DateToAnsiStr(when);
      break;
    case dtFloat: {
      double value = 0;
      if (platform::TryStrToFloat(Text, value)) return FloatToAnsiStr(value);
      break;
    }
    case dtBCD: {
      int64_t value = 0;
      if (platform::TryStrToCurr(Text, value)) return CurrToAnsiStr(value);
      break;
    }
    case dtTime:
      if (SameAsciiText(Text, "TIME")) return "CURRENT_TIME";
      if (platform::TryStrToTime(Text, when)) return TimeToAnsiStr(when, true);
      break;
    case dtTimeStamp:
      if (SameAsciiText(Text, "NOW")) return "CURRENT_TIMESTAMP";
      if (SameAsciiText(Text, "DATE")) return "CURRENT_DATE";
      if (SameAsciiText(Text, "TIME")) return "CURRENT_TIME";
      // Only a text with a space is tried as date and time together; if that fails, it is still
      // tried as a date alone and then as a time alone.
      if (Text.find(' ') != std::string_view::npos && platform::TryStrToDateTime(Text, when))
        return DateTimeToAnsiStr(when, true);
      if (platform::TryStrToDate(Text, when)) return DateToAnsiStr(when);
      if (platform::TryStrToTime(Text, when)) return TimeToAnsiStr(when, true);
      break;
    default:
      break;
  }
  // Unparsed texts and the remaining data types keep their text, so a failed conversion raises no
  // error.
  return std::string(Text);
}

// Hashes a cleaned copy built in Work, which must hold RecordLength bytes and is overwritten. The
// record header is left out of the digest.
TMD5Digest TDataCursor::CalcUpgradeRecordHash(const uint8_t* Record, uint8_t* Work,
                                              std::span<const TFieldDefinition> Fields,
                                              int32_t RecordLength) {
  std::memset(Work, 0, size_t(RecordLength));
  for (const TFieldDefinition& field : Fields) {
    // Skipped fields count as zeros, so a BLOB reference that is changed later leaves the digest
    // as it was.
    if (field.DataType == dtBlob || field.Hidden || field.ExpressionField) continue;
    const int32_t end = field.Offset + field.DataSize + 1;
    if (end > RecordLength) continue;
    std::memcpy(Work + field.Offset, Record + field.Offset, size_t(field.DataSize) + 1);
  }
  TMD5Digest digest;
  MD5DigestOfBuffer(Work + kRecordHeaderSize, size_t(RecordLength - kRecordHeaderSize), digest);
  return digest;
}

void UpgradeDataFile(TUpgradeContext& Context, TEngineFile& OldFile, TTemporaryFile& NewFile) {
  // Must come before the header is written, since it sets the record length stored there.
  ConvertFields(Context, OldFile);
  TEngineFile& file = NewFile.File();
  uint8_t header[kDataHeaderSize];
  WriteDataHeader(Context.Header, header);
  WriteAt(file, 0, header, kDataHeaderSize);
  if (!Context.Fields.empty()) {
    std::vector<uint8_t> definitions(Context.Fields.size() * kFieldDefinitionSize);
    for (size_t i = 0; i < Context.Fields.size(); ++i)
      WriteFieldDefinition(Context.Fields[i], definitions.data() + i * kFieldDefinitionSize);
    Context.Encrypt(definitions.data(), int32_t(definitions.size()));
    WriteAt(file, kDataHeaderSize, definitions.data(), int32_t(definitions.size()));
  }
  Context.Log("Field definitions of " + Context.TableName + Context.UpgradedTo());

  // NextEndingRecord is one past the last slot: 11 means 10 slots, and 0 or 1 means none.
  const int32_t slots = std::max(Context.Old.NextEndingRecord - 1, 0);
  const int32_t oldLength = Context.Old.RecordLength;
  const int32_t newLength = Context.Header.RecordLength;
  // ConvertRecord copies a whole old record header without a check of its own, so a shorter record
  // is refused here.
  if (slots > 0 && oldLength < kLegacyRecordHeaderSize)
    Context.Cursor.CheckError(ARCA_HEADERCORRUPT, {});
  const int64_t oldStart =
      kLegacyDataHeaderSize +
      int64_t(LegacyFieldDefinitionSize(Context.Version)) * Context.Old.FieldCount;
  const int64_t newStart = DataFileHeaderSize(Context.Header.FieldCount);
  std::vector<uint8_t> oldRecord(static_cast<size_t>(std::max(oldLength, 1)));
  std::vector<uint8_t> newRecord(static_cast<size_t>(newLength));
  std::vector<uint8_t> work(static_cast<size_t>(newLength));
  TSteppedProgress progress(Context.Cursor, "Upgrading records for " + Context.TableName);
  for (int32_t slot = 1; slot <= slots; ++slot) {
    ReadAt(OldFile, oldStart + int64_t(slot - 1) * oldLength, oldRecord.data(), oldLength);
    Context.Unscramble(oldRecord.data(), size_t(oldLength));
    // The buffer is reused; without this, bytes that ConvertRecord does not write would carry over
    // from the previous slot.
    std::fill(newRecord.begin(), newRecord.end(), uint8_t(0));
    ConvertRecord(Context, slot, oldRecord.data(), newRecord.data());
    // The checksum is taken from the plain bytes in the new layout, so it has to come after the
    // conversion and before Encrypt.
    SetRecordSlotHash(newRecord.data(),
                      TDataCursor::CalcUpgradeRecordHash(newRecord.data(), work.data(),
                                                         Context.Fields, newLength));
    Context.Encrypt(newRecord.data(), newLength);
    WriteAt(file, newStart + int64_t(slot - 1) * newLength, newRecord.data(), newLength);
    progress.Advance(slot, slots);
  }
  progress.Finish();
  Context.Log(std::to_string(slots) + " records of " + Context.TableName + Context.UpgradedTo());
}

}  // namespace arca
