/*
 * Validates and completes the definitions of a table before it is created. CheckTableDefinitions
 * tests the table-level values, then the fields, then the indexes; that order matters because key
 * sizes are worked out from the field sizes computed just before. Each check writes its normalised
 * values back into the caller's definitions and raises at the first failure. GetMaxPageSize stands
 * apart: it sizes keys by the same rules, but on copies of the fields and without raising errors
 * of its own, to suggest an index page size.
 */
#include "dbengine/cursor/table_definition_checks.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dbengine/cursor/key_compare.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"
#include "platform/rtl/text_utils.h"

namespace arca {

namespace {

constexpr size_t kMaxFieldNameLength = 60;
constexpr uint16_t kMaxStringLength = 512;
constexpr uint16_t kMaxWideStringLength = 256;
constexpr uint8_t kMaxCompressionLevel = 9;
// The page header that an index page's keys share the page with.
constexpr int32_t kIndexPageHeaderSize = 13;
constexpr int32_t kMinKeysPerPage = 3;

// A name trimmed of blanks and cut to Limit characters.
std::string NormalName(std::string_view Name, size_t Limit) {
  // Trimming comes first, so leading blanks do not use up the limit. Names that differ only beyond
  // the limit become equal here and are then found as shared.
  const std::string_view trimmed = platform::Trim(Name);
  return std::string(trimmed.substr(0, std::min(trimmed.size(), Limit)));
}

// Makes a map treat "Name" and "NAME" as one key.
struct TInsensitiveLess {
  bool operator()(std::string_view First, std::string_view Second) const {
    return CompareTextInsensitive(First, Second) < 0;
  }
};

// For each non-empty name, whether another name of the list equals it without regard to case.
std::vector<bool> SharedNames(const std::vector<std::string>& Names) {
  // The keys are views into Names, which outlives the map.
  std::map<std::string_view, int, TInsensitiveLess> counts;
  for (const std::string& name : Names)
    if (!name.empty()) ++counts[name];
  std::vector<bool> shared(Names.size(), false);
  // For "Id", "ID", "Name" the result is true, true, false: both holders of a shared name are
  // marked, not only the second.
  for (size_t i = 0; i < Names.size(); ++i) shared[i] = !Names[i].empty() && counts[Names[i]] > 1;
  return shared;
}

// The types from dtString to dtWord are accepted as one unbroken run of values, so a type outside
// that run has to be named here.
bool IsKnownDataType(uint8_t DataType) {
  return (DataType >= dtString && DataType <= dtWord) || DataType == dtVarBytes ||
         DataType == dtLargeInt;
}

// These types take their length from the definition. The field checks and GetMaxPageSize both ask
// here, so that they size a field alike.
bool HasLength(uint8_t DataType) {
  return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

bool IsValidConstraint(const std::string& Text, uint8_t DataType) {
  return Text.size() <= kMaxFieldConstraintLength && IsValidDataTypeValue(Text, DataType);
}

// The fields by FieldNum (the pseudo field numbers excluded: key fields -1 and -2 name the
// RecordID and RecordHash); the first of equal numbers wins.
class TFieldsByNumber {
 public:
  // The map keeps pointers into Fields, so the definitions must stay in place while this object is
  // used.
  explicit TFieldsByNumber(std::span<const TFieldDefinition> Fields) {
    for (const TFieldDefinition& field : Fields)
      if (field.FieldNum != kRecordIDFieldNum && field.FieldNum != kRecordHashFieldNum)
        FFields.emplace(field.FieldNum, &field);
  }
  const TFieldDefinition* Find(uint16_t KeyField) const {
    // Key fields are unsigned while field numbers are signed: 65535 becomes -1. The pseudo fields
    // are not in the map, so callers must test for them before they search.
    const auto found = FFields.find(static_cast<int16_t>(KeyField));
    return found == FFields.end() ? nullptr : found->second;
  }

 private:
  std::map<int16_t, const TFieldDefinition*> FFields;
};

}  // namespace

// For 13 the sum 20 gives 2 eights, so 16; for -13 the sum -6 floors to -1, so -8.
int32_t RoundUpToMultipleOf8(int32_t Value) {
  // Floor division by 8 through the shift, so that negative values round up as well.
  const int64_t rounded = ((static_cast<int64_t>(Value) + 7) >> 3) << 3;
  // INT32_MAX would round to 2147483648, which no longer fits; the result is held at 2147483640,
  // the largest multiple of 8 that does.
  return static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX / 8 * 8));
}

TTableDefinitionChecks::TTableDefinitionChecks(TDataEngine& Engine, std::string_view DatabaseName,
                                               std::string_view TableName)
    : FEngine(Engine), FDatabaseName(DatabaseName), FTableName(TableName) {}

// Never returns, and the checks rely on it: CheckIndexDefinitions uses a field pointer right after
// the test that raises on null.
void TTableDefinitionChecks::RaiseError(TEngineErrorCode ErrorCode, std::string_view FieldName,
                                        std::string_view IndexName) const {
  FEngine.RaiseError(ErrorCode, {}, {}, FDatabaseName, FTableName, FieldName, IndexName);
}

void TTableDefinitionChecks::CheckTableDefinitions(const TNewTableParams& Params,
                                                   std::span<TFieldDefinition> FieldDefinitions,
                                                   uint8_t NumberOfIndexes,
                                                   TIndexDefinitions& IndexDefinitions) const {
  if (Params.Encrypted) {
    // The trimmed text serves the length test only; the password in Params stays as passed.
    const std::string_view password = platform::Trim(Params.Password);
    if (password.empty() || password.size() > kMaxTablePasswordLength)
      RaiseError(ARCA_INVALIDPASSWORD);
  }
  // Locale 0 is accepted without a lookup.
  if (Params.LocaleID != 0 && !IsLocaleInstalled(Params.LocaleID)) RaiseError(ARCA_CANNOTLOADLDDRV);
  if (FieldDefinitions.empty() || FieldDefinitions.size() > kMaxFieldCount)
    RaiseError(ARCA_FLDLIMIT);
  if (Params.IndexPageSize < kMinIndexPageSize || Params.IndexPageSize > kMaxIndexPageSize)
    RaiseError(ARCA_INDEXLIMIT);
  if (NumberOfIndexes > kMaxSecondaryIndexes) RaiseError(ARCA_INDEXLIMIT);
  if (Params.BlobBlockSize < kMinBlobBlockSize || Params.BlobBlockSize > kMaxBlobBlockSize)
    RaiseError(ARCA_BLOBLIMIT);

  // Has to run before CheckIndexDefinitions, which needs the DataSize values computed here.
  const int32_t recordLength = CheckFieldDefinitions(FieldDefinitions, true, false);
  // The data file could not hold a longer record slot or more BLOB fields; refusing them here
  // keeps the failure ahead of every file.
  if (recordLength > kMaxRecordLength) RaiseError(ARCA_RECTOOBIG);
  const auto blobFields =
      std::count_if(FieldDefinitions.begin(), FieldDefinitions.end(),
                    [](const TFieldDefinition& field) { return field.DataType == dtBlob; });
  if (blobFields > kMaxBlobFieldCount) RaiseError(ARCA_BLOBLIMIT);

  CheckIndexDefinitions(Params.IndexPageSize, FieldDefinitions, NumberOfIndexes, IndexDefinitions);
}

int32_t TTableDefinitionChecks::CheckFieldDefinitions(std::span<TFieldDefinition> FieldDefinitions,
                                                      bool AssignOffsets,
                                                      bool AllowExpressionFields) const {
  std::vector<std::string> names;
  names.reserve(FieldDefinitions.size());
  std::map<int16_t, int> numberCounts;
  for (const TFieldDefinition& field : FieldDefinitions) {
    // All names and numbers are gathered before any field is judged, so a duplicate is already
    // reported at the first field of the pair.
    names.push_back(NormalName(field.FieldName, kMaxFieldNameLength));
    ++numberCounts[field.FieldNum];
  }
  const std::vector<bool> sharedNames = SharedNames(names);

  // Offsets are summed in 64 bits and start after the 25-byte header. With DataSize 20 and then 4,
  // the fields lie at 25 and 46, the sum ends at 51 and the record length is 56.
  int64_t offset = kRecordHeaderSize;
  for (size_t j = 0; j < FieldDefinitions.size(); ++j) {
    TFieldDefinition& field = FieldDefinitions[j];
    // Written back before the tests, so errors carry the normalised name.
    field.FieldName = names[j];
    const std::string& name = field.FieldName;

    // The test for an empty name must stay ahead of name[0].
    if (name.empty() || platform::SameText(name, kRecordIDFieldName) ||
        platform::SameText(name, kRecordHashFieldName) || !IsIdentStartChar(name[0]) ||
        sharedNames[j])
      RaiseError(ARCA_INVALIDFIELDNAME, name);

    if (field.FieldNum != kRecordIDFieldNum && field.FieldNum != kRecordHashFieldNum &&
        numberCounts[field.FieldNum] > 1)
      RaiseError(ARCA_INVALIDFLDTYPE, name);
    if (!IsKnownDataType(field.DataType)) RaiseError(ARCA_INVALIDFLDTYPE, name);

    if (HasLength(field.DataType)) {
      const uint16_t limit = field.SubType == stWideChar ? kMaxWideStringLength : kMaxStringLength;
      if (field.Length < 1 || field.Length > limit) RaiseError(ARCA_INVALIDFLDTYPE, name);
    } else {
      field.Length = 0;
    }

    if (!IsValidConstraint(field.Default, field.DataType) ||
        !IsValidConstraint(field.Minimum, field.DataType) ||
        !IsValidConstraint(field.Maximum, field.DataType))
      RaiseError(ARCA_INVALIDVCHKSTRUCT, name);

    if (field.Compression != 0 &&
        (field.DataType != dtBlob || field.Compression > kMaxCompressionLevel))
      RaiseError(ARCA_INVALIDFLDTYPE, name);
    if (field.ExpressionField && !AllowExpressionFields) RaiseError(ARCA_INVALIDFLDTYPE, name);

    if (field.DataType != dtBCD) field.Decimals = 0;
    // Sizes are computed only now that Length and Decimals have their final values.
    CalcFieldDataSize(field);
    CalcFieldDataDecimals(field);

    if (!field.ExpressionField) {
      // The cap keeps an offset from wrapping round in 16 bits. A capped offset reaches no new
      // table, since CheckTableDefinitions then refuses the record as too long.
      if (AssignOffsets)
        field.Offset = static_cast<uint16_t>(std::min<int64_t>(offset, UINT16_MAX));
      // Counted even when no offsets are assigned, because the returned length depends on it.
      // Computed fields take no room.
      offset += field.DataSize + 1;
    }
  }
  return static_cast<int32_t>(std::min<int64_t>((offset + 7) / 8 * 8, INT32_MAX));
}

void TTableDefinitionChecks::CheckIndexDefinitions(
    int32_t IndexPageSize, std::span<const TFieldDefinition> FieldDefinitions,
    uint8_t NumberOfIndexes, TIndexDefinitions& IndexDefinitions) const {
  const TFieldsByNumber fields(FieldDefinitions);
  // Keeps the loops below off slot 31, the full-text index, even if a larger count is passed in
  // directly.
  const uint8_t lastIndex = std::min(NumberOfIndexes, kMaxSecondaryIndexes);
  // Pages of 4096 bytes allow (4096 - 13) / 3 = 1361 key bytes. At 16384 the page would allow
  // 5457, so the fixed maximum of 4106 decides.
  const int32_t keyLimit =
      std::min(kMaxKeyLength, (IndexPageSize - kIndexPageHeaderSize) / kMinKeysPerPage);

  std::vector<std::string> names;
  // The primary index has no name of its own, so the name of index p sits at p - 1.
  for (uint8_t p = 1; p <= lastIndex; ++p)
    names.push_back(NormalName(IndexDefinitions[p].IndexName, kMaxIndexNameLength));
  const std::vector<bool> sharedNames = SharedNames(names);

  for (uint8_t p = 0; p <= lastIndex; ++p) {
    TIndexDefinition& index = IndexDefinitions[p];
    if (p > 0) {
      index.IndexName = names[p - 1];
      if (index.IndexName.empty() || !IsIdentStartChar(index.IndexName[0]))
        RaiseError(ARCA_INVALIDINDEXNAME, {}, index.IndexName);
      if (sharedNames[p - 1]) RaiseError(ARCA_INDEXEXISTS, {}, index.IndexName);
    } else {
      index.IndexName.clear();
      index.KeyUnique = true;
      // This replaces the whole definition, including the name and uniqueness set just above.
      if (index.KeyFields[0] == 0) index = AutoPrimaryIndexDefinition();
    }
    const std::string_view errorName = p == 0 ? kPrimaryIndexErrorName : index.IndexName;

    int32_t keySize = 0;
    int32_t keyFieldCount = 0;
    for (int32_t i = 0; i < kMaxIndexKeyFields; ++i) {
      const uint16_t keyField = index.KeyFields[i];
      if (keyField == 0) {
        // The list 3, 0, 5 is refused, while 3, 0, 0 ends as one key field. The bound on i + 1
        // keeps the look ahead inside the array.
        if (i + 1 < kMaxIndexKeyFields && index.KeyFields[i + 1] != 0)
          RaiseError(ARCA_INVALIDIDXDESC, "0", errorName);
        break;
      }
      // The pseudo fields are settled before the search, which would not find them and would
      // report a bad description.
      if (keyField == kRecordIDKeyField) {
        keySize += kRecordIDKeyBytes;
      } else if (keyField == kRecordHashKeyField) {
        keySize += kRecordHashKeyBytes;
      } else {
        const TFieldDefinition* field = fields.Find(keyField);
        if (field == nullptr) RaiseError(ARCA_INVALIDIDXDESC, std::to_string(keyField), errorName);
        if (field->DataType == dtBlob) RaiseError(ARCA_SEARCHCOLREQD, field->FieldName, errorName);
        keySize += GetKeyFieldSize(*field) + 1;
      }
      ++keyFieldCount;
    }
    if (keySize < 1 || keySize > keyLimit) RaiseError(ARCA_INVALIDKEY, {}, errorName);
    // Added after the limit test: with 4096-byte pages a non-unique key of 1361 bytes passes and
    // is stored with KeySize 1365.
    if (!index.KeyUnique) keySize += kKeyRecordIDSize;
    index.KeyFieldCount = static_cast<uint8_t>(keyFieldCount);
    index.KeySize = static_cast<uint16_t>(keySize);
  }

  // The full-text slot gets its fixed shape even when it names no field; its field count is then
  // 0.
  TIndexDefinition& text = IndexDefinitions[kTextIndexPos];
  text.IndexName = std::string(kTextIndexName);
  text.KeySize = kTextIndexKeySize;
  text.KeyCompressionType = icFull;
  text.NoKeyStatistics = true;
  int32_t textFieldCount = 0;
  for (int32_t i = 0; i < kMaxIndexKeyFields; ++i) {
    const uint16_t keyField = text.KeyFields[i];
    if (keyField == 0) {
      if (i + 1 < kMaxIndexKeyFields && text.KeyFields[i + 1] != 0)
        RaiseError(ARCA_INVALIDIDXDESC, "0", kTextIndexName);
      break;
    }
    // Only words of text can be indexed: the pseudo fields are numbers and digests.
    if (keyField == kRecordIDKeyField)
      RaiseError(ARCA_SEARCHCOLREQD, kRecordIDFieldName, kTextIndexName);
    if (keyField == kRecordHashKeyField)
      RaiseError(ARCA_SEARCHCOLREQD, kRecordHashFieldName, kTextIndexName);
    const TFieldDefinition* field = fields.Find(keyField);
    if (field == nullptr) RaiseError(ARCA_INVALIDIDXDESC, std::to_string(keyField), kTextIndexName);
    // A BLOB is allowed here only as a memo, whereas the other indexes refuse every BLOB.
    if (field->DataType != dtString && !(field->DataType == dtBlob && field->SubType == stMemo))
      RaiseError(ARCA_SEARCHCOLREQD, field->FieldName, kTextIndexName);
    ++textFieldCount;
  }
  // The header check counts the key fields; a count that disagrees would read as damage.
  text.KeyFieldCount = static_cast<uint8_t>(textFieldCount);
}

int32_t GetMaxPageSize(std::span<const TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
                       TIndexDefinitions& IndexDefinitions) {
  // The key widths of the referenced fields, sized as the checks will size them.
  std::map<int16_t, uint16_t> keyWidths;
  for (const TFieldDefinition& definition : FieldDefinitions) {
    if (definition.FieldNum == kRecordIDFieldNum || definition.FieldNum == kRecordHashFieldNum)
      continue;
    // The definitions are const and may not have been checked yet, so a copy is sized, with Length
    // cleared as the checks would do.
    TFieldDefinition sized = definition;
    if (!HasLength(sized.DataType)) sized.Length = 0;
    CalcFieldDataSize(sized);
    // As in TFieldsByNumber, the first of equal field numbers wins.
    keyWidths.emplace(sized.FieldNum, GetKeyFieldSize(sized));
  }

  int32_t largest = 0;
  const uint8_t lastIndex = std::min(NumberOfIndexes, kMaxSecondaryIndexes);
  for (uint8_t p = 0; p <= lastIndex; ++p) {
    TIndexDefinition& index = IndexDefinitions[p];
    if (p == 0) {
      index.IndexName.clear();
      index.KeyUnique = true;
      if (index.KeyFields[0] == 0) index = AutoPrimaryIndexDefinition();
    }
    int32_t keySize = 0;
    // Stops at the first 0 without looking for a gap; that error is left to CheckIndexDefinitions.
    for (int32_t i = 0; i < kMaxIndexKeyFields && index.KeyFields[i] != 0; ++i) {
      const uint16_t keyField = index.KeyFields[i];
      if (keyField == kRecordIDKeyField) {
        keySize += kRecordIDKeyBytes;
      } else if (keyField == kRecordHashKeyField) {
        keySize += kRecordHashKeyBytes;
      } else {
        const auto found = keyWidths.find(static_cast<int16_t>(keyField));
        if (found != keyWidths.end()) keySize += found->second + 1;
      }
    }
    if (!index.KeyUnique) keySize += kKeyRecordIDSize;
    largest = std::max(largest, keySize);
  }
  // A unique key on one field with 255 key bytes takes 256 with its presence byte and gives 4096.
  // Not unique, it takes 260 and gives 8192.
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

}  // namespace arca
