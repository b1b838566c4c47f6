// Header check and repair of the index file: the free page pointer, the primary and secondary
// index slots with their key fields and page numbers, and the full-text slot.
#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/storage/format/index_definition.h"
#include "dbengine/storage/format/index_page_format.h"
#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/tablefiles/index_file.h"
#include "dbengine/storage/tablefiles/table_file_check.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/rtl/text_utils.h"

namespace arca {
namespace {

constexpr int32_t kRecordIDKeyBytes = 5;
constexpr int32_t kRecordHashKeyBytes = 17;
constexpr uint16_t kTextIndexKeySize = 68;
constexpr std::string_view kFieldRemoved = ", error fixed and field removed from index";
constexpr std::string_view kIndexRemoved = ", error fixed and index removed";

// The table's field with that number (1 .. 32767), else null.
const TFieldDefinition* KeyFieldDefinition(TIndexFileOwner& Owner, uint16_t FieldNumber) {
  if (FieldNumber < 1 || FieldNumber > INT16_MAX) return nullptr;
  return Owner.GetFieldDefinitionByNumber(static_cast<int16_t>(FieldNumber));
}

// Memo and string fields are what the full-text index takes.
bool TextIndexField(const TFieldDefinition& Field) {
  return (Field.DataType == dtBlob && Field.SubType == stMemo) || Field.DataType == dtString;
}

// The entry at Position ends the key fields: a 0 followed by another 0, or by nothing.
bool EndsKeyFields(const TIndexDefinition& Definition, int32_t Position) {
  return Position + 1 >= kMaxIndexKeyFields || Definition.KeyFields[Position + 1] == 0;
}

// The key fields of a slot, as the check reads them. False for a gap in the list, a number
// that names no field, a BLOB field, or (in the full-text slot) the RecordID or RecordHash or a
// field that is neither a string nor a memo. KeyLength receives the bytes of the key.
bool ValidKeyFields(TIndexFileOwner& Owner, const TIndexDefinition& Definition, bool TextIndex,
                    int32_t& KeyLength) {
  KeyLength = 0;
  for (int32_t k = 0; k < kMaxIndexKeyFields; ++k) {
    const uint16_t number = Definition.KeyFields[k];
    if (number == 0) return EndsKeyFields(Definition, k);
    if (!TextIndex && number == kRecordIDKeyField) {
      KeyLength += kRecordIDKeyBytes;
    } else if (!TextIndex && number == kRecordHashKeyField) {
      KeyLength += kRecordHashKeyBytes;
    } else {
      const TFieldDefinition* field = KeyFieldDefinition(Owner, number);
      if (field == nullptr) return false;
      if (TextIndex ? !TextIndexField(*field) : field->DataType == dtBlob) return false;
      KeyLength += GetKeyFieldSize(*field) + 1;
    }
  }
  return true;
}

// The entries after Position move down one place; the last one becomes 0.
void RemoveKeyField(TIndexDefinition& Definition, int32_t Position) {
  std::copy(Definition.KeyFields.begin() + Position + 1, Definition.KeyFields.end(),
            Definition.KeyFields.begin() + Position);
  Definition.KeyFields.back() = 0;
  std::copy(Definition.KeyDescendingFields.begin() + Position + 1,
            Definition.KeyDescendingFields.end(),
            Definition.KeyDescendingFields.begin() + Position);
  Definition.KeyDescendingFields.back() = false;
}

// The key-field findings of one slot (Slot is the repair's working copy). Entries that leave a
// gap or name no field are taken out (and, in the full-text slot, fields of another type than
// string or memo); the place is then examined again. Gives the number of key fields found and
// their key bytes.
void RepairKeyFields(TIndexFileOwner& Owner, TIndexDefinition& Slot, bool TextIndex,
                     TRepairFindings& Findings, int32_t& FieldsFound, int32_t& KeyLength) {
  FieldsFound = 0;
  KeyLength = 0;
  int32_t k = 0;
  while (k < kMaxIndexKeyFields) {
    const uint16_t number = Slot.KeyFields[k];
    if (number == 0 && EndsKeyFields(Slot, k)) break;
    const bool pseudoField = number == kRecordIDKeyField || number == kRecordHashKeyField;
    std::string finding;
    if (number == 0) {
      finding = "Invalid field number 0 in index " + Slot.IndexName;
    } else if (pseudoField && !TextIndex) {
      KeyLength += number == kRecordIDKeyField ? kRecordIDKeyBytes : kRecordHashKeyBytes;
    } else {
      // In the full-text slot the RecordID and RecordHash count as fields of their own types.
      const TFieldDefinition* field =
          pseudoField ? Owner.GetFieldDefinitionByNumber(static_cast<int16_t>(number))
                      : KeyFieldDefinition(Owner, number);
      if (field == nullptr) {
        finding = "Invalid field number " + std::to_string(number) + " in index " + Slot.IndexName;
      } else if (TextIndex && !TextIndexField(*field)) {
        finding = "Invalid field type " +
                  DataTypeToSQLStr(field->DataType, field->SubType, field->DataSize,
                                   field->DataDecimals) +
                  " in index " + Slot.IndexName;
      } else {
        KeyLength += GetKeyFieldSize(*field) + 1;
      }
    }
    if (finding.empty()) {
      ++FieldsFound;
      ++k;
    } else if (Findings.Report(finding, kFieldRemoved)) {
      RemoveKeyField(Slot, k);
    } else {
      ++k;
    }
  }
}

// The findings that follow the key fields: the stored count and the two page numbers.
void RepairCountAndPages(const TIndexFile& File, TIndexDefinition& Slot, int32_t FieldsFound,
                         int32_t RootPage, int32_t DataRootPage, TRepairFindings& Findings) {
  if (Slot.KeyFieldCount != FieldsFound &&
      Findings.Report("Invalid key field count of " + std::to_string(Slot.KeyFieldCount) +
                      " for index " + Slot.IndexName))
    Slot.KeyFieldCount = static_cast<uint8_t>(FieldsFound);
  // Page numbers are left for the index rebuild that follows.
  if (!File.ValidPageNumber(RootPage))
    Findings.Report("Invalid root page pointer for index " + Slot.IndexName);
  if (!File.ValidPageNumber(DataRootPage))
    Findings.Report("Invalid data root page pointer for index " + Slot.IndexName);
}

std::string PrefixedName(const std::string& Name) {
  std::string result = "_" + Name;
  if (result.size() > static_cast<size_t>(kMaxIndexNameLength)) result.resize(kMaxIndexNameLength);
  return result;
}

bool IsTextIndexName(const std::string& Name) {
  return NameKey(Name) == NameKey(kTextIndexName);
}

}  // namespace

bool TIndexFile::ValidPageNumber(int32_t PageNumber) const {
  // Without pages (NextEndingPage 1) only 0 remains.
  return PageNumber == 0 || (PageNumber >= 1 && PageNumber < FHeader.NextEndingPage);
}

void TIndexFile::CheckHeader() {
  if (!ValidPageNumber(FHeader.NextFreePage)) RaiseFileError(ARCA_HEADERCORRUPT);
  const int32_t maxKeyLength = std::min(kMaxKeyLength, IndexPageBufferSize(GetIOBlockSize()) / 3);
  const int32_t last = std::min<int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);

  std::vector<std::string> trimmedKeys(last + 1);
  for (int32_t s = 1; s <= last; ++s)
    trimmedKeys[s] = NameKey(platform::Trim(FIndexDefinitions[s].IndexName));

  for (int32_t s = 0; s <= last; ++s) {
    const TIndexDefinition& slot = FIndexDefinitions[s];
    const std::string& name = slot.IndexName;
    if (s >= 1) {
      if (name.empty() || !IsIdentStartChar(name[0]) ||
          name.size() > static_cast<size_t>(kMaxIndexNameLength))
        RaiseFileError(ARCA_HEADERCORRUPT);
      const std::string key = NameKey(name);
      for (int32_t t = 1; t <= last; ++t)
        if (t != s && trimmedKeys[t] == key) RaiseFileError(ARCA_HEADERCORRUPT);
    } else if (!name.empty() || !slot.KeyUnique || slot.KeyFields[0] == 0) {
      RaiseFileError(ARCA_HEADERCORRUPT);
    }
    int32_t keyLength = 0;
    if (slot.KeyFieldCount < 1 || slot.KeyFieldCount > kMaxIndexKeyFields ||
        !ValidKeyFields(FOwner, slot, false, keyLength) || keyLength < 1 ||
        keyLength > maxKeyLength || !ValidPageNumber(FHeader.RootPages[s]) ||
        !ValidPageNumber(FHeader.DataRootPages[s]))
      RaiseFileError(ARCA_HEADERCORRUPT);
  }

  const TIndexDefinition& text = FIndexDefinitions[kTextIndexPos];
  int32_t textKeyLength = 0;
  if (text.KeyFieldCount > kMaxIndexKeyFields || !IsTextIndexName(text.IndexName) ||
      text.KeySize != kTextIndexKeySize || text.KeyCompressionType != icFull ||
      !text.NoKeyStatistics || !ValidKeyFields(FOwner, text, true, textKeyLength) ||
      !ValidPageNumber(FHeader.RootPages[kTextIndexPos]) ||
      !ValidPageNumber(FHeader.DataRootPages[kTextIndexPos]))
    RaiseFileError(ARCA_HEADERCORRUPT);
}

bool TIndexFile::RepairHeader(TRepairLog* RepairLog, bool VerifyOnly) {
  TRepairFindings findings(RepairLog, VerifyOnly);
  // The number is left: the table repair empties and rebuilds an index file whose header was
  // not valid.
  if (!ValidPageNumber(FHeader.NextFreePage)) findings.Report("Invalid free index page pointer");

  const int32_t maxKeyLength = std::min(kMaxKeyLength, IndexPageBufferSize(GetIOBlockSize()) / 3);
  const int32_t last = std::min<int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);
  std::vector<std::string> trimmedKeys(last + 1);
  for (int32_t s = 1; s <= last; ++s)
    trimmedKeys[s] = NameKey(platform::Trim(FIndexDefinitions[s].IndexName));

  for (int32_t s = 0; s <= last; ++s) {
    TIndexDefinition slot = FIndexDefinitions[s];
    slot.RemoveIndex = false;
    if (s >= 1) {
      const std::string trimmedKey = NameKey(platform::Trim(slot.IndexName));
      if ((trimmedKey.empty() || !IsIdentStartChar(trimmedKey[0])) &&
          findings.Report("Invalid index name for index " + slot.IndexName))
        slot.IndexName = PrefixedName(slot.IndexName);
      if (trimmedKey.size() > static_cast<size_t>(kMaxIndexNameLength) &&
          findings.Report("Invalid index name (too long) for index " + slot.IndexName))
        slot.IndexName.resize(std::min<size_t>(slot.IndexName.size(), kMaxIndexNameLength));
      const std::string key = NameKey(platform::Trim(slot.IndexName));
      for (int32_t t = 1; t <= last; ++t) {
        if (t == s || trimmedKeys[t] != key) continue;
        if (findings.Report("Duplicate index name for index " + slot.IndexName))
          slot.IndexName = PrefixedName(slot.IndexName);
        break;
      }
    } else if ((!slot.IndexName.empty() || !slot.KeyUnique || slot.KeyFields[0] == 0) &&
               findings.Report("Invalid primary index definition")) {
      if (slot.KeyFields[0] == 0) {
        slot = AutoPrimaryIndexDefinition();
      } else {
        slot.IndexName.clear();
        slot.KeyUnique = true;
      }
    }

    int32_t fieldsFound = 0;
    int32_t keyLength = 0;
    RepairKeyFields(FOwner, slot, false, findings, fieldsFound, keyLength);
    if (keyLength == 0 || keyLength > maxKeyLength) {
      if (findings.Report(
              "Invalid key size of " + std::to_string(keyLength) + " for index " + slot.IndexName,
              kIndexRemoved))
        slot.RemoveIndex = true;
    } else {
      const int32_t keySize = keyLength + (slot.KeyUnique ? 0 : kKeyRecordIDSize);
      if (slot.KeySize != keySize &&
          findings.Report("Invalid key size of " + std::to_string(slot.KeySize) + " for index " +
                          slot.IndexName))
        slot.KeySize = static_cast<uint16_t>(keySize);
    }
    RepairCountAndPages(*this, slot, fieldsFound, FHeader.RootPages[s], FHeader.DataRootPages[s],
                        findings);

    if (!VerifyOnly) {
      FIndexDefinitions[s] = std::move(slot);
      if (s >= 1) trimmedKeys[s] = NameKey(platform::Trim(FIndexDefinitions[s].IndexName));
    }
  }

  TIndexDefinition text = FIndexDefinitions[kTextIndexPos];
  if ((!IsTextIndexName(text.IndexName) || text.KeySize != kTextIndexKeySize ||
       text.KeyCompressionType != icFull || !text.NoKeyStatistics) &&
      findings.Report("Invalid index definition for index " + text.IndexName)) {
    text.IndexName = std::string(kTextIndexName);
    text.KeySize = kTextIndexKeySize;
    text.KeyCompressionType = icFull;
    text.NoKeyStatistics = true;
  }
  int32_t textFields = 0;
  int32_t textKeyLength = 0;
  RepairKeyFields(FOwner, text, true, findings, textFields, textKeyLength);
  RepairCountAndPages(*this, text, textFields, FHeader.RootPages[kTextIndexPos],
                      FHeader.DataRootPages[kTextIndexPos], findings);

  if (!VerifyOnly) {
    FIndexDefinitions[kTextIndexPos] = std::move(text);
    for (int32_t s = last; s >= 0; --s)
      if (FIndexDefinitions[s].RemoveIndex) DeleteIndex(static_cast<uint8_t>(s), true);
    FHeader.VersionNum = kIndexFileVersion;
    MarkDirty();
  }
  return findings.Valid();
}

}  // namespace arca
