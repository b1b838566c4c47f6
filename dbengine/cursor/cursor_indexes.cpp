// The cursor's active index: choosing it and copying its description.
#include <array>
#include <stdexcept>
#include <string>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/locale/locale_compare.h"

namespace arca {

// Switches the cursor between physical order and an index. SelectIndex settles any deferred
// position, then LoadIndexDefinition replaces the key description, page access and active position
// that moves and key comparisons rely on. LoadIndexKeys does the checking and building, without
// touching the active index. The remaining methods search the table's index definitions by name or
// pass straight through to FDataTable.
void TDataCursor::SelectIndex(uint8_t IndexPos) {
  if (IndexPos != FIndexPos) {
    // A pending reposition belongs to the order it was deferred in.
    if (!FKeepPendingPosition) ResolvePosition();
    LoadIndexDefinition(IndexPos);
  }
  // Physical order walks the filter bitmap.
  if (IndexPos == kPhysicalIndexPos) FFiltersInEffect = true;
}

void TDataCursor::LoadIndexDefinition(uint8_t IndexPos) {
  // Dropped on every load, even while FKeepWriteKeys is set.
  for (auto& keys : FWriteKeys) keys.reset();
  // A definition loaded again may lay pages out otherwise.
  FCurrentPageClearedFor = -1;
  if (IndexPos == kPhysicalIndexPos) {
    FIndexKeys.Clear();
    FIndexPages.reset();
    FIndexPos = kPhysicalIndexPos;
    return;
  }
  // Built in a local first: if LoadIndexKeys throws, FIndexKeys, FIndexPages and FIndexPos still
  // describe the previous index together.
  TIndexKeys keys;
  LoadIndexKeys(IndexPos, keys);
  FIndexKeys = keys;
  // MoveBy stores the index file's change count here; the one taken under the previous index must
  // not carry over.
  FCurrentPageChangeCount = 0;
  FIndexPages.reset();
  FIndexPages.emplace(FDataTable->IndexFile(), IndexPos, this);
  FIndexPos = IndexPos;
}

void TDataCursor::LoadIndexKeys(uint8_t IndexPos, TIndexKeys& Keys) {
  if (IndexPos >= kMaxIndexDefinitions)
    throw std::invalid_argument("LoadIndexDefinition: no index at position " +
                                std::to_string(IndexPos));
  // The count itself is a valid position: with IndexCount() 2, position 2 passes and 3 raises,
  // unless it is one of the two exempt positions.
  if (IndexPos != kPrimaryIndexPos && IndexPos != kTextIndexPos &&
      IndexPos > FDataTable->IndexCount())
    RaiseError(ARCA_INVALIDINDEXNAME, {}, std::to_string(IndexPos));

  const TIndexDefinition& definition = FDataTable->GetIndexDefinition(IndexPos);
  // The cap keeps the loop inside the fixed-size array.
  const int32_t count = std::min<int32_t>(definition.KeyFieldCount, kMaxIndexKeyFields);
  std::array<const TFieldDefinition*, kMaxIndexKeyFields> fields{};
  for (int32_t i = 0; i < count; ++i) {
    // During a restructure the stored value is looked up as a field number, otherwise as a field
    // position.
    const auto number = static_cast<int16_t>(definition.KeyFields[size_t(i)]);
    fields[size_t(i)] = FAlteringStructure ? FDataTable->GetFieldDefinitionByNumber(number)
                                           : FDataTable->GetFieldDefinitionByPos(number);
  }
  if (!Keys.Load(IndexPos, definition, FLocaleID,
                 std::span<const TFieldDefinition* const>(fields.data(), size_t(count))))
    RaiseError(ARCA_INDEXCORRUPT, {}, definition.IndexName);
}

void TDataCursor::SetKeepWriteKeys(bool Value) {
  FKeepWriteKeys = Value;
  // Turning the option off discards the kept keys at once.
  if (!Value)
    for (auto& keys : FWriteKeys) keys.reset();
}

// The first match wins; IndexPos is left untouched when none is found.
bool TDataCursor::FindIndexPos(std::string_view Name, uint8_t& IndexPos) const {
  const uint8_t count = FDataTable->IndexCount();
  for (uint8_t position = 0; position <= count; ++position) {
    if (CompareTextInsensitive(FDataTable->GetIndexDefinition(position).IndexName, Name) == 0) {
      IndexPos = position;
      return true;
    }
  }
  return false;
}

const TIndexDefinition& TDataCursor::GetIndexDefinition(uint8_t CurIndexPos) const {
  return FDataTable->GetIndexDefinition(CurIndexPos);
}

uint8_t TDataCursor::IndexCount() const {
  return FDataTable->IndexCount();
}

void TDataCursor::SetIndexCount(uint8_t Value) {
  FDataTable->SetIndexCount(Value);
}

bool TDataCursor::AutoPrimaryIndex() const {
  return FDataTable->AutoPrimaryIndex();
}

}  // namespace arca
