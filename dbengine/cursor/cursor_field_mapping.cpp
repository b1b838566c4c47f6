// The field mapping of a result set: the cursor presents other definitions than the table's (other
// names, another order, computed fields behind the stored record) and keeps its computed fields
// up to date.
#include <cstring>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/table_definition_checks.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"

namespace arca {

namespace {

// The largest record a cursor addresses.
constexpr int32_t kMaxMappedRecordSize = 65534;

// Clears the calculation guard when the calculation ends.
class TCalculationScope {
 public:
  // Raises the guard for the scope's lifetime. The destructor lowers it also when the calculator
  // throws; otherwise the flag would stay true and later CalculateFields calls would return at
  // once.
  explicit TCalculationScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TCalculationScope() { FFlag = false; }
  TCalculationScope(const TCalculationScope&) = delete;
  TCalculationScope& operator=(const TCalculationScope&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

// Checks and lays out a local copy first and touches the members only afterwards, so a definition
// that raises leaves the previous mapping in force.
void TDataCursor::SetFieldMapping(std::span<const TFieldDefinition> NewFieldDefinitions,
                                  TFieldCalculator* Calculator) {
  RequireOpen();
  std::vector<TFieldDefinition> fields(NewFieldDefinitions.begin(), NewFieldDefinitions.end());
  TTableDefinitionChecks(DataEngine(), ProperDataDirectoryName(), ProperTableName())
      .CheckFieldDefinitions(fields, false, true);
  // Computed fields follow the stored record, each taking a flag byte plus its data. With a stored
  // record of 100 bytes, computed fields of 4 and 10 bytes get offsets 100 and 105, and the record
  // size becomes 116.
  int32_t recordSize = PhysicalRecordSize();
  for (TFieldDefinition& field : fields) {
    if (!field.ExpressionField) continue;
    if (Calculator == nullptr) RaiseError(ARCA_INVALIDFLDTYPE, field.FieldName);
    field.Offset = static_cast<uint16_t>(recordSize);
    recordSize += field.DataSize + 1;
    // Tested after each field, so that the next offset still fits the 16 bits of Offset.
    if (recordSize > kMaxMappedRecordSize) RaiseError(ARCA_RECTOOBIG);
  }

  // This destroys the old definitions, so pointers obtained earlier from GetFieldDefinition no
  // longer hold.
  FFieldDefinitions.clear();
  FFieldDefinitions.reserve(fields.size());
  FHasExpressionFields = false;
  for (TFieldDefinition& field : fields) {
    if (field.ExpressionField) FHasExpressionFields = true;
    FFieldDefinitions.push_back(std::make_unique<TFieldDefinition>(std::move(field)));
  }
  FFieldCount = static_cast<uint16_t>(FFieldDefinitions.size());
  FFieldCalculator = FHasExpressionFields ? Calculator : nullptr;
  FRecordSize = static_cast<uint16_t>(recordSize);
  for (TRecord* record :
       {FCurrentRecord.get(), FLastRecord.get(), FScratchRecord.get(), FHashRecord.get()})
    record->SetSize(FRecordSize);
  // Comes after the resizing above, because the computed values are written behind the stored
  // record.
  CalculateFields(CurrentRecordBuffer());
}

void TDataCursor::CalculateFields(std::span<uint8_t> RecordBuffer) {
  // A calculator that calls PutField on the cursor gets back here; the guard ends that recursion.
  if (!FHasExpressionFields || FCalculatingFields || FFieldCalculator == nullptr) return;
  TCalculationScope calculating(FCalculatingFields);
  std::vector<uint8_t> value;
  for (const auto& owned : FFieldDefinitions) {
    const TFieldDefinition& field = *owned;
    if (!field.ExpressionField) continue;
    // The extra byte keeps the vector non-empty even for a DataSize of 0, so its data pointer is
    // not mistaken for a null value.
    value.assign(static_cast<size_t>(field.DataSize) + 1, 0);
    bool isNull = true;
    FFieldCalculator->CalculateField(*this, field, RecordBuffer,
                                     std::span<uint8_t>(value.data(), field.DataSize), isNull);
    WriteFieldValue(field, RecordBuffer,
                    isNull ? std::span<const uint8_t>() : std::span<const uint8_t>(value), false);
  }
}

}  // namespace arca
