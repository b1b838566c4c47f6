// TArcaTable: key buffers, key searches, ranges, master-detail and GotoCurrent.
#include <cstring>

#include "dbengine/components/arca_database.h"
#include "dbengine/components/arca_table.h"
#include "dbengine/components/engine_error.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace arca {

using namespace platform;

namespace {

// Slot numbers in FKeyBuffers. The start and end slots hold the range being built, the two applied
// slots a copy of the range last given to the cursor, and the last slot a key as it stood before
// an edit.
constexpr int32_t kLookupKey = 0;
constexpr int32_t kRangeStart = 1;
constexpr int32_t kRangeEnd = 2;
constexpr int32_t kAppliedStart = 3;
constexpr int32_t kAppliedEnd = 4;
constexpr int32_t kSavedKey = 5;

}  // namespace

// --- Key buffers ---

std::span<uint8_t> TArcaTable::KeyData(int32_t Index) {
  // A key buffer is a header followed by a full record image. Byte 0 of the header flags a key as
  // filled in, and bytes 4 to 7 hold the number of key fields as an int32_t.
  return {reinterpret_cast<uint8_t*>(KeyBuffer(Index)) + kKeyBufferHeaderSize, FRecordSize};
}

int32_t TArcaTable::KeyCount(int32_t Index) const {
  int32_t count = 0;
  std::memcpy(&count, FKeyBuffers[size_t(Index)].data() + 4, sizeof count);
  return count;
}

void TArcaTable::InitKeyBuffer(int32_t Index) {
  std::vector<char>& buffer = FKeyBuffers[size_t(Index)];
  std::fill(buffer.begin(), buffer.end(), 0);
  // Runs after the zero fill, so the flag and the count stay 0 and the record part keeps whatever
  // the engine writes for an empty record.
  FHandle->ClearRecord(KeyData(Index));
}

void TArcaTable::InitRangeBuffers() {
  // Relies on the four range slots being numbered 1 to 4 in a row. The lookup key and the saved
  // key are left alone.
  for (int32_t i = kRangeStart; i <= kAppliedEnd; ++i) InitKeyBuffer(i);
}

void TArcaTable::EditKeyBuffer(int32_t Index, bool Clear) {
  CheckBrowseMode();
  SelectKeyBuffer(Index);
  // Copied before the optional clear, so the saved slot keeps the old key rather than an empty
  // one.
  FKeyBuffers[kSavedKey] = FKeyBuffers[size_t(Index)];
  if (Clear) InitKeyBuffer(Index);
  SetState(dsSetKey);
  // Starts from the buffer's own flag: a key that was already filled in counts as modified at
  // once, a cleared one does not.
  SetModified(FKeyBuffer[0] != 0);
  DataEvent(deDataSetChange, 0);
}

void TArcaTable::SetKey() {
  EditKeyBuffer(kLookupKey, true);
}

void TArcaTable::EditKey() {
  EditKeyBuffer(kLookupKey, false);
}

void TArcaTable::SetRangeStart() {
  EditKeyBuffer(kRangeStart, true);
}

void TArcaTable::SetRangeEnd() {
  EditKeyBuffer(kRangeEnd, true);
}

void TArcaTable::EditRangeStart() {
  EditKeyBuffer(kRangeStart, false);
}

void TArcaTable::EditRangeEnd() {
  EditKeyBuffer(kRangeEnd, false);
}

void TArcaTable::SetKeyValues(int32_t Index, const TVariantArray& Values) {
  if (IndexFieldCount() == 0) DatabaseError("No fields defined for the current index", this);
  // While this state lasts, the field assignments below go to the selected key buffer. Both exits
  // have to restore the old state.
  const TDataSetState saved = SetTempState(dsSetKey);
  try {
    InitKeyBuffer(Index);
    SelectKeyBuffer(Index);
    for (size_t i = 0; i < Values.size(); ++i) {
      TField* field = IndexFields(int32_t(i));
      if (Values[i].IsClear())
        field->Clear();
      else
        field->SetAsVariant(Values[i]);
    }
    // Counts the values passed, cleared ones included. Two values on a three-field index give a
    // count of 2, so only the leading two fields take part in the search or range.
    const auto count = int32_t(Values.size());
    std::memcpy(FKeyBuffer + 4, &count, sizeof count);
    FKeyBuffer[0] = Modified() ? 1 : 0;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// --- Key searches ---

bool TArcaTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  // A miss returns here, so DoAfterScroll runs only once a record was found and the rows were
  // resynchronised.
  if (!FHandle->Find(false, KeyData(kLookupKey), KeyCount(kLookupKey), false, 0, {})) return false;
  if (!Resynchronised()) return false;
  DoAfterScroll();
  return true;
}

void TArcaTable::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  // The fourth argument is true here and false in GotoKey. The result is ignored because the
  // nearest record will do, and the rows are resynchronised either way.
  FHandle->Find(false, KeyData(kLookupKey), KeyCount(kLookupKey), true, 0, {});
  Resync(rmCenter);
  DoAfterScroll();
}

bool TArcaTable::FindKey(const TVariantArray& KeyValues) {
  CheckBrowseMode();
  SetKeyValues(kLookupKey, KeyValues);
  return GotoKey();
}

void TArcaTable::FindNearest(const TVariantArray& KeyValues) {
  CheckBrowseMode();
  SetKeyValues(kLookupKey, KeyValues);
  GotoNearest();
}

// --- Ranges ---

bool TArcaTable::ApplyRangeToCursor() {
  if (FHandle == nullptr) return false;
  // The comparison covers the header too, so the same values with a count of 1 instead of 2 are a
  // new range. False tells ApplyRange that the cursor was left as it was.
  if (FKeyBuffers[kRangeStart] == FKeyBuffers[kAppliedStart] &&
      FKeyBuffers[kRangeEnd] == FKeyBuffers[kAppliedEnd])
    return false;
  // A side whose flag is 0 is passed as an empty span, whatever its record part contains.
  const bool hasStart = KeyBuffer(kRangeStart)[0] != 0;
  const bool hasEnd = KeyBuffer(kRangeEnd)[0] != 0;
  FHandle->SetRange(false, hasStart ? KeyData(kRangeStart) : std::span<uint8_t>(),
                    KeyCount(kRangeStart), hasEnd ? KeyData(kRangeEnd) : std::span<uint8_t>(),
                    KeyCount(kRangeEnd));
  // Recorded only after SetRange returns. If it throws, the pairs still differ and the next call
  // tries again.
  FKeyBuffers[kAppliedStart] = FKeyBuffers[kRangeStart];
  FKeyBuffers[kAppliedEnd] = FKeyBuffers[kRangeEnd];
  return true;
}

void TArcaTable::ParkFilterState() {
  TArcaDBDataSet::ParkFilterState();
  // Names and source must be saved before the link is emptied below, since RestoreFilterState
  // rebuilds the link from these copies.
  FSaveMasterFields = MasterFields();
  FSaveMasterSource = MasterSource();
  FMasterLink.SetFieldNames({});
  FMasterLink.SetDataSource(nullptr);
}

void TArcaTable::RestoreFilterState(bool ApplyToCursor) {
  TArcaDBDataSet::RestoreFilterState(ApplyToCursor);
  // Emptying the applied pair makes a range that is filled in look new, so ApplyRangeToCursor
  // sends it to the cursor again.
  InitKeyBuffer(kAppliedStart);
  InitKeyBuffer(kAppliedEnd);
  if (ApplyToCursor) ApplyRangeToCursor();
  FMasterLink.SetFieldNames(FSaveMasterFields);
  FMasterLink.SetDataSource(FSaveMasterSource);
}

void TArcaTable::ApplyRange() {
  CheckBrowseMode();
  // Applying an unchanged range does not move to the first record.
  if (ApplyRangeToCursor()) First();
}

void TArcaTable::SetRange(const TVariantArray& StartValues, const TVariantArray& EndValues) {
  CheckBrowseMode();
  SetKeyValues(kRangeStart, StartValues);
  SetKeyValues(kRangeEnd, EndValues);
  ApplyRange();
}

void TArcaTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  // With no range on the cursor the buffers are kept, so bounds that were entered but not yet
  // applied survive.
  if (FHandle == nullptr || !FHandle->RangeInEffect()) return;
  FHandle->ResetRange();
  // The applied pair must go as well. Otherwise setting the same range again would compare equal
  // and never reach the cursor.
  InitRangeBuffers();
  Resync(0);
}

// --- Master-detail ---

void TArcaTable::SetMasterSource(TDataSource* Value) {
  if (IsLinkedTo(Value)) DatabaseError("Circular data links are not allowed", this);
  FMasterLink.SetDataSource(Value);
}

// The range start and end from the master's link fields; false when the link gives none.
bool TArcaTable::FillMasterRange() {
  const std::vector<TField*>& masters = FMasterLink.Fields();
  if (!FMasterLink.Active() || masters.empty() || FHandle == nullptr) return false;
  const TDataSetState saved = SetTempState(dsSetKey);
  try {
    InitKeyBuffer(kRangeStart);
    SelectKeyBuffer(kRangeStart);
    // Pairing is by position: the first master field fills the first field of the current index,
    // and so on.
    for (size_t i = 0; i < masters.size(); ++i) SetIndexFields(int32_t(i), masters[i]);
    // Set directly instead of from Modified(), so the range counts as filled in whatever values
    // the master holds.
    FKeyBuffer[0] = 1;
    const auto count = int32_t(masters.size());
    std::memcpy(FKeyBuffer + 4, &count, sizeof count);
    // Equal bounds select the matching details only: a master value of 7 gives the range 7 to 7 on
    // the first index field.
    FKeyBuffers[kRangeEnd] = FKeyBuffers[kRangeStart];
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return true;
}

void TArcaTable::MasterChanged() {
  CheckBrowseMode();
  if (!FillMasterRange()) {
    // No master fields left: the detail shows every record again.
    CancelRange();
    return;
  }
  ApplyRange();
}

void TArcaTable::MasterDisabled() {
  CancelRange();
}

void TArcaTable::DoOnNewRecord() {
  const std::vector<TField*>& masters = FMasterLink.Fields();
  // Copies the master's values into the new detail record before the inherited step, which then
  // finds them in place.
  if (FMasterLink.Active())
    for (size_t i = 0; i < masters.size(); ++i) SetIndexFields(int32_t(i), masters[i]);
  TArcaDBDataSet::DoOnNewRecord();
}

void TArcaTable::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                     std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSource* source = MasterSource();
  if (source == nullptr || source->DataSet() == nullptr || this->MasterFields().empty()) return;
  MasterFields = source->DataSet()->GetFieldList(this->MasterFields());
  IndexDefs().Update();
  const TIndexDef* index = nullptr;
  // The index name wins over the index field names, and with neither the first primary definition
  // is used. If no index is found, DetailFields stays empty although MasterFields is filled.
  if (!IndexName().empty()) {
    index = IndexDefs().Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    index = IndexDefs().GetIndexForFields(IndexFieldNames(), false);
  } else {
    for (int32_t i = 0; i < IndexDefs().Count() && index == nullptr; ++i)
      if ((IndexDefs().Items(i)->Options() & ixPrimary) != 0) index = IndexDefs().Items(i);
  }
  if (index != nullptr) DetailFields = GetFieldList(index->Fields());
}

// --- GotoCurrent ---

void TArcaTable::GotoCurrent(TArcaTable& Table) {
  CheckActive();
  CheckBrowseMode();
  Table.CheckBrowseMode();
  const bool folders = ContainsPath(DatabaseName()) && !IsMemoryDatabaseName(DatabaseName());
  const bool sameDatabase =
      folders ? LocaleCompareStr(0, Utf8ToAnsi(DatabaseName()).c_str(),
                                 Utf8ToAnsi(Table.DatabaseName()).c_str(), 0, true) == 0
              : SameText(DatabaseName(), Table.DatabaseName());
  const std::string extension = FHandle->DataEngine().DataExtension();
  // Both names get the engine's data extension before the comparison, so a name with it and one
  // without it can match.
  const bool sameTable = SameText(ReplaceFileExt(TableName(), extension, extension),
                                  ReplaceFileExt(Table.TableName(), extension, extension));
  if (!sameDatabase || !sameTable)
    DatabaseError("Source and destination tables are incompatible", this);
  // The other table's cursor has to stand on its current record before its position is taken over.
  Table.UpdateCursorPos();
  FHandle->SetToDataCursor(*Table.Handle());
  DoBeforeScroll();
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

}  // namespace arca
