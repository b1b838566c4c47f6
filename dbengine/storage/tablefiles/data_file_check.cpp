// Header check and repair of the data file: the table's locale, each field definition in
// position order, the record length and the slot counts against the file's size.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/table_file_check.h"
#include "dbengine/storage/util/memory_buffers.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"
#include "platform/rtl/text_utils.h"

namespace arca {
namespace {

constexpr size_t kMaxFieldNameLength = 60;
constexpr uint16_t kMaxWideStringLength = 256;
constexpr uint16_t kMaxStringLength = 512;
constexpr std::string_view kRepairedFieldName = "Repaired_Fld";

// String and byte types carry a declared length; every other type has Length 0.
bool HasDeclaredLength(uint8_t DataType) {
  return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

uint16_t MaxDeclaredLength(const TFieldDefinition& Field) {
  return Field.SubType == stWideChar ? kMaxWideStringLength : kMaxStringLength;
}

// The keys of the fields' names trimmed of blanks, by position from 0.
std::vector<std::string> TrimmedNameKeys(const std::vector<TFieldDefinition>& Fields) {
  std::vector<std::string> keys;
  keys.reserve(Fields.size());
  for (const TFieldDefinition& field : Fields)
    keys.push_back(NameKey(platform::Trim(field.FieldName)));
  return keys;
}

// Another field (not at Index) has the same number, or a trimmed name equal to Key.
bool HasDuplicate(const std::vector<TFieldDefinition>& Fields,
                  const std::vector<std::string>& TrimmedKeys, size_t Index, const std::string& Key,
                  bool SameNumber) {
  for (size_t j = 0; j < Fields.size(); ++j) {
    if (j == Index) continue;
    if (TrimmedKeys[j] == Key) return true;
    if (SameNumber && Fields[j].FieldNum == Fields[Index].FieldNum) return true;
  }
  return false;
}

bool ValidFieldLength(const TFieldDefinition& Field) {
  if (HasDeclaredLength(Field.DataType)) return Field.Length <= MaxDeclaredLength(Field);
  return Field.Length == 0;
}

// The declared length that a field's stored data size stands for when that size, not the one the
// stored length gives, fills the room the layout leaves the field: up to the next field's offset,
// or for the last field up to the record length. Else the stored length. A length byte bent by
// damage is so restored from the definitions around it.
uint16_t LayoutLength(const TFieldDefinition& Field, const TFieldDefinition* Next,
                      uint16_t RecordLength) {
  if (!HasDeclaredLength(Field.DataType)) return Field.Length;
  TFieldDefinition computed = Field;
  CalcFieldDataSize(computed);
  const int32_t size = Field.DataSize;
  if (computed.DataSize == size || size < 1) return Field.Length;
  const int32_t end = Field.Offset + size + 1;
  if (Next != nullptr ? Next->Offset != end : RoundUpToMultiple(end, 8) != RecordLength)
    return Field.Length;
  int32_t length = size;
  if (Field.DataType == dtString) {
    length = Field.SubType == stWideChar ? (size - 1) / 2 : size - 1;
    if (Field.SubType == stWideChar && (size - 1) % 2 != 0) return Field.Length;
  }
  if (length < 1 || length > MaxDeclaredLength(Field)) return Field.Length;
  return static_cast<uint16_t>(length);
}

bool ValidFieldValues(const TFieldDefinition& Field) {
  return IsValidDataTypeValue(Field.Default, Field.DataType) &&
         IsValidDataTypeValue(Field.Minimum, Field.DataType) &&
         IsValidDataTypeValue(Field.Maximum, Field.DataType);
}

// The first character after upper-casing by the user's default locale.
char UpperFirstChar(const std::string& Name) {
  return NameKey(std::string_view(Name).substr(0, 1))[0];
}

std::string Truncated(std::string Name) {
  if (Name.size() > kMaxFieldNameLength) Name.resize(kMaxFieldNameLength);
  return Name;
}

// The tests and fixes of one field, Field being the repair's working copy of the definition at
// Position (its index in Fields plus 1). Running is the offset the field must have; it advances
// past the field.
void RepairField(TFieldDefinition& Field, int16_t Position, int32_t& Running,
                 const std::vector<TFieldDefinition>& Fields,
                 const std::vector<std::string>& TrimmedKeys, uint16_t RecordLength,
                 TRepairFindings& Findings) {
  const size_t next = static_cast<size_t>(Position);
  const uint16_t layoutLength =
      LayoutLength(Field, next < Fields.size() ? &Fields[next] : nullptr, RecordLength);
  const uint16_t storedLength = Field.Length;
  // The working copy takes the restored length in both modes, so that verification meets the
  // layout the repair keeps.
  Field.Length = layoutLength;
  CalcFieldDataSize(Field);
  CalcFieldDataDecimals(Field);

  // The name's form, as it was when the field's turn began.
  const std::string original = Field.FieldName;
  if (original.empty()) {
    if (Findings.Report("Invalid field name (blank) for field # " + std::to_string(Field.FieldNum) +
                        " in table header"))
      Field.FieldName = std::string(kRepairedFieldName) + std::to_string(Field.FieldNum);
  } else {
    if (!IsIdentStartChar(UpperFirstChar(original)) &&
        Findings.Report("Invalid field name (first character) for field " + Field.FieldName +
                        " in table header"))
      Field.FieldName = Truncated("_" + Field.FieldName);
    if (original.size() > kMaxFieldNameLength &&
        Findings.Report("Invalid field name (too long) for field " + Field.FieldName +
                        " in table header"))
      Field.FieldName = Truncated(Field.FieldName);
  }
  if (HasDuplicate(Fields, TrimmedKeys, static_cast<size_t>(Position - 1), NameKey(Field.FieldName),
                   false) &&
      Findings.Report("Invalid field name (duplicate) for field " + Field.FieldName +
                      " in table header"))
    Field.FieldName = Truncated(std::to_string(Field.FieldNum) + Field.FieldName);

  const std::string& name = Field.FieldName;
  if (Field.DataType == 0)
    Findings.Report("Invalid field data type (Unknown) for field " + name + " in table header",
                    kErrorCannotBeFixed);

  if (layoutLength != storedLength) {
    Findings.Report("Invalid field length for field " + name + " in table header (" +
                    std::to_string(storedLength) + ")");
  } else if (HasDeclaredLength(Field.DataType)) {
    const std::string text = "Invalid field length for field " + name + " in table header (" +
                             std::to_string(Field.Length) + ")";
    if (Field.Length > MaxDeclaredLength(Field)) {
      if (Findings.Report(text)) {
        Field.Length = MaxDeclaredLength(Field);
        CalcFieldDataSize(Field);
      }
    } else if (Field.Length == 0) {
      Findings.Report(text, kErrorCannotBeFixed);
    }
  } else if (Field.Length != 0 &&
             Findings.Report("Invalid field length for field " + name + " in table header")) {
    Field.Length = 0;
    CalcFieldDataSize(Field);
  }

  if (!IsValidDataTypeValue(Field.Default, Field.DataType) &&
      Findings.Report("Invalid default value for field " + name + " in table header"))
    Field.Default.clear();
  if (!IsValidDataTypeValue(Field.Minimum, Field.DataType) &&
      Findings.Report("Invalid minimum value for field " + name + " in table header"))
    Field.Minimum.clear();
  if (!IsValidDataTypeValue(Field.Maximum, Field.DataType) &&
      Findings.Report("Invalid maximum value for field " + name + " in table header"))
    Field.Maximum.clear();

  if (Field.Decimals != 0 && Field.DataType != dtBCD &&
      Findings.Report("Invalid field decimals for field " + name + " in table header")) {
    Field.Decimals = 0;
    CalcFieldDataDecimals(Field);
  }

  if (Field.Offset != Running) {
    // An offset past what a record can hold has no place to move to.
    const std::string text = "Invalid field offset for field " + name + " in table header";
    if (Running > kMaxRecordLength) {
      Findings.Report(text, kErrorCannotBeFixed);
    } else if (Findings.Report(text)) {
      Field.Offset = static_cast<uint16_t>(Running);
    }
  }
  Running += Field.DataSize + 1;

  if (Field.FieldNum != Position &&
      Findings.Report("Invalid field number for field " + name + " in table header"))
    Field.FieldNum = Position;
}

}  // namespace

void TDataFile::CheckHeader() {
  if (FHeader.LocaleID != 0 && !IsLocaleInstalled(FHeader.LocaleID))
    RaiseFileError(ARCA_CANNOTLOADLDDRV);

  const std::vector<std::string> trimmedKeys = TrimmedNameKeys(FFieldDefinitions);
  int32_t running = kRecordHeaderSize;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    TFieldDefinition& field = FFieldDefinitions[i];
    CalcFieldDataSize(field);
    CalcFieldDataDecimals(field);
    const std::string& name = field.FieldName;
    if (name.empty() || !IsIdentStartChar(name[0]) || name.size() > kMaxFieldNameLength ||
        HasDuplicate(FFieldDefinitions, trimmedKeys, i, NameKey(name), true) ||
        field.DataType == 0 || !ValidFieldLength(field) || !ValidFieldValues(field) ||
        (field.Decimals != 0 && field.DataType != dtBCD) || field.Offset != running)
      RaiseFileError(ARCA_HEADERCORRUPT);
    running += field.DataSize + 1;
    if (field.FieldNum != static_cast<int32_t>(i + 1)) RaiseFileError(ARCA_HEADERCORRUPT);
  }
  if (FHeader.RecordLength != RoundUpToMultiple(running, 8)) RaiseFileError(ARCA_HEADERCORRUPT);

  const int64_t headerSize = GetHeaderSize();
  const int64_t size = PhysicalFileSize(*this);
  if (size > headerSize && (size - headerSize) % FHeader.RecordLength != 0)
    RaiseFileError(ARCA_HEADERCORRUPT);
  const int64_t slots = WholeBlockCount(size, headerSize, FHeader.RecordLength);
  if (FHeader.NextEndingRecord != slots + 1 || FHeader.NextFreeRecord < 0 ||
      FHeader.NextFreeRecord > slots)
    RaiseFileError(ARCA_HEADERCORRUPT);
}

bool TDataFile::LayoutFitsRecords(const std::vector<std::pair<int32_t, int32_t>>& Layout,
                                  int64_t RecordLength) {
  const int64_t recordsSize = PhysicalFileSize(*this) - GetHeaderSize();
  // Another record length fits only where the stored one cannot have made the file.
  if (RecordLength != FHeader.RecordLength &&
      ((FHeader.RecordLength > 0 && recordsSize % FHeader.RecordLength == 0) ||
       recordsSize % RecordLength != 0))
    return false;
  // A field may move only alone, to where the stored offset of the next field shows it ends.
  for (size_t i = 0; i < Layout.size(); ++i) {
    const auto [offset, size] = Layout[i];
    if (offset == FFieldDefinitions[i].Offset) continue;
    if (i + 1 == Layout.size() || offset + size + 1 != FFieldDefinitions[i + 1].Offset)
      return false;
  }
  return true;
}

bool TDataFile::RepairHeader(TRepairLog* RepairLog, bool VerifyOnly) {
  TRepairFindings findings(RepairLog, VerifyOnly);

  // The fixes go to a working set, taken only when the record layout stands. Each field's place
  // and size in the layout the repair gives are kept, in both modes.
  std::vector<TFieldDefinition> fields = FFieldDefinitions;
  std::vector<std::string> trimmedKeys = TrimmedNameKeys(fields);
  std::vector<std::pair<int32_t, int32_t>> layout;
  layout.reserve(fields.size());
  int32_t running = kRecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDefinition field = fields[i];
    const int32_t offset = running;
    RepairField(field, static_cast<int16_t>(i + 1), running, fields, trimmedKeys,
                FHeader.RecordLength, findings);
    layout.emplace_back(offset, field.DataSize);
    if (!VerifyOnly) {
      fields[i] = std::move(field);
      trimmedKeys[i] = NameKey(platform::Trim(fields[i].FieldName));
    }
  }

  bool recordLengthChanged = false;
  const int64_t recordLength = RoundUpToMultiple(running, 8);
  const bool layoutBroken =
      PhysicalFileSize(*this) > GetHeaderSize() && !LayoutFitsRecords(layout, recordLength);
  if (FHeader.RecordLength != recordLength) {
    const std::string text = "Invalid physical record length in table header";
    if (recordLength > kMaxRecordLength || layoutBroken) {
      findings.Report(text, kErrorCannotBeFixed);
    } else if (findings.Report(text)) {
      FHeader.RecordLength = static_cast<uint16_t>(recordLength);
      recordLengthChanged = true;
    }
  }
  // Records written in the stored layout would be cut apart by another one: such a header is not
  // mended, and the repair leaves the files as they were.
  if (layoutBroken && findings.Report("Field definitions do not fit the records in table header",
                                      kErrorCannotBeFixed))
    RaiseFileError(ARCA_HEADERCORRUPT);
  if (!VerifyOnly) FFieldDefinitions = std::move(fields);

  const int64_t headerSize = GetHeaderSize();
  const int32_t slotSize = FHeader.RecordLength;
  int64_t size = PhysicalFileSize(*this);
  if (size > headerSize && slotSize > 0 && (size - headerSize) % slotSize != 0) {
    if (findings.Report("Physical records not aligned on even record size boundaries"))
      CutFile(*this, size - (size - headerSize) % slotSize);
    size = PhysicalFileSize(*this);
  }
  const int64_t slots = WholeBlockCount(size, headerSize, slotSize);
  if (FHeader.NextEndingRecord != slots + 1 && findings.Report("Physical record count not correct"))
    FHeader.NextEndingRecord = static_cast<int32_t>(std::min<int64_t>(slots + 1, INT32_MAX));
  if ((FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > slots) &&
      findings.Report("Invalid next free record pointer"))
    FHeader.NextFreeRecord = 0;

  uint16_t blobFields = 0;
  for (const TFieldDefinition& field : FFieldDefinitions)
    if (field.DataType == dtBlob) ++blobFields;
  if (FHeader.BlobFieldCount != blobFields &&
      findings.Report("Invalid BLOB field count in table header"))
    FHeader.BlobFieldCount = blobFields;

  if (!VerifyOnly) {
    FHeader.VersionNum = kDataFileVersion;
    // The table repair rebuilds the chain of deleted slots.
    FHeader.NextFreeRecord = 0;
    MarkHeaderDirty();
    FFieldsAreDirty = true;
    // Cached slots of the old length are of no use, and the cache is sized by the length.
    if (recordLengthChanged) {
      FreeBuffers();
      InitializeBuffers();
    }
  }
  return findings.Valid();
}

}  // namespace arca
