// TArcaDataSet: the filter text, the callback filter, FindRecord, Locate and Lookup.
#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/components/arca_dataset.h"
#include "dbengine/components/engine_error.h"
#include "dbengine/expr/filter_condition.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"

namespace arca {

using namespace platform;

// --- The callback filter ---

bool TArcaDataSet::FilterRecordCallback(void* ClientData, TDataCursor& /*Cursor*/,
                                        int32_t RecordSize, const uint8_t* RecordBuffer,
                                        int32_t /*RecordNumber*/) {
  // The cursor calls a plain function, so MakeCallbackFilter registers the dataset itself as
  // client data and it is cast back here.
  return static_cast<TArcaDataSet*>(ClientData)->AcceptsFilterRecord(RecordBuffer, RecordSize);
}

// Runs the OnFilterRecord handler on one raw record while the cursor is reading. The record goes
// into a buffer of its own, and state and filter buffer are switched for the call and put back
// afterwards, so the dataset's current record isn't disturbed.
bool TArcaDataSet::AcceptsFilterRecord(const uint8_t* RecordBuffer, int32_t RecordSize) {
  if (!OnFilterRecord()) return true;
  // The handler's fields read a dataset buffer: the record, then blank calculated fields.
  FFilterRecord.assign(std::max<size_t>(FRecBufSize, size_t(RecordSize)), '\0');
  std::memcpy(FFilterRecord.data(), RecordBuffer, size_t(RecordSize));
  const TDataSetState saved = SetTempState(dsFilter);
  // The former buffer is remembered rather than reset to null, because LocateRecord has its own
  // filter buffer set while the cursor calls back into this method.
  TRecordBuffer previous = std::exchange(FFilterBuffer, FFilterRecord.data());
  bool accept = true;
  try {
    OnFilterRecord()(this, accept);
  } catch (...) {
    // A handler that throws rejects the record. The exception must not escape into the cursor's
    // read, so if InternalHandleException raises it again, it is stored for RaiseFilterError; the
    // first one is kept and later ones are dropped.
    accept = false;
    try {
      InternalHandleException();
    } catch (...) {
      if (!FFilterError) FFilterError = std::current_exception();
    }
  }
  FFilterBuffer = previous;
  RestoreState(saved);
  return accept;
}

void TArcaDataSet::RaiseFilterError() {
  if (!FFilterError) return;
  // The stored exception is cleared before it is thrown, so it is reported once and doesn't come
  // back at the next scroll.
  std::rethrow_exception(std::exchange(FFilterError, nullptr));
}

void TArcaDataSet::DoAfterOpen() {
  TArcaBaseDataSet::DoAfterOpen();
  // The first records are read during opening, so a handler's error from that time surfaces here.
  RaiseFilterError();
}

void TArcaDataSet::DoAfterScroll() {
  TArcaBaseDataSet::DoAfterScroll();
  RaiseFilterError();
}

// --- The filter text ---

int32_t TArcaDataSet::MakeExpressionFilter(const std::string& Text, TFilterOptions Options) {
  // 0 stands for no filter, which InstallFilter neither activates nor, later, drops.
  if (Text.empty()) return 0;
  return AddExpressionFilter(*FHandle, Utf8ToAnsi(Text), false, true,
                             (Options & foCaseInsensitive) != 0,
                             (Options & foNoPartialCompare) != 0);
}

int32_t TArcaDataSet::MakeCallbackFilter() {
  if (!OnFilterRecord()) return 0;
  return FHandle->AddFilter(nullptr, this, &FilterRecordCallback, true, true);
}

// Replaces one of the two filters, by expression or by callback. The caller has already created
// the new handle as an argument, so an expression that throws leaves the old filter installed.
void TArcaDataSet::InstallFilter(int32_t& Installed, int32_t Handle) {
  const int32_t previous = std::exchange(Installed, Handle);
  if (Filtered() || FInternalFiltered) CursorPosChanged();
  if (previous != 0) FHandle->DropFilter(previous);
  // The handle is stored either way but activated only while filtering is on, whether by the
  // property or for a FindRecord in progress.
  if (Handle != 0 && (Filtered() || FInternalFiltered)) FHandle->ActivateFilter(Handle);
}

void TArcaDataSet::ActivateFilters() {
  FFilterExecutionTime = 0;
  if (FHandle == nullptr) return;
  InstallFilter(FExprFilter, MakeExpressionFilter(Filter(), FilterOptions()));
  // Read after each of the two installs and added up, so the time covers both filters.
  FFilterExecutionTime += FHandle->FilterExecutionTime();
  InstallFilter(FFuncFilter, MakeCallbackFilter());
  FFilterExecutionTime += FHandle->FilterExecutionTime();
}

// Switches the filters off but keeps their handles; the next ActivateFilters replaces and drops
// them.
void TArcaDataSet::DeactivateFilters() {
  if (FHandle == nullptr) return;
  if (FFuncFilter != 0) FHandle->DeactivateFilter(FFuncFilter);
  if (FExprFilter != 0) FHandle->DeactivateFilter(FExprFilter);
}

void TArcaDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    TArcaBaseDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (Value != Filtered()) {
    // Stored before ActivateFilters, because InstallFilter looks at Filtered() to decide whether
    // to activate.
    TArcaBaseDataSet::SetFiltered(Value);
    if (Value)
      ActivateFilters();
    else
      DeactivateFilters();
  }
  // Moves to the first record even when the value hasn't changed.
  First();
}

void TArcaDataSet::SetFilterText(const std::string& Value) {
  if (!Active() || !Filtered()) {
    TArcaBaseDataSet::SetFilterText(Value);
    return;
  }
  CheckBrowseMode();
  if (Value != Filter()) {
    // Installed before the new text is stored, so an expression that can't be compiled leaves both
    // the old filter and the old text.
    InstallFilter(FExprFilter, MakeExpressionFilter(Value, FilterOptions()));
    FFilterExecutionTime = FHandle->FilterExecutionTime();
  }
  TArcaBaseDataSet::SetFilterText(Value);
  First();
}

void TArcaDataSet::SetFilterOptions(TFilterOptions Value) {
  if (!Active() || !Filtered()) {
    TArcaBaseDataSet::SetFilterOptions(Value);
    return;
  }
  CheckBrowseMode();
  if (Value != FilterOptions()) {
    // The options are part of the compiled expression, so the unchanged text is compiled again
    // with the new ones.
    InstallFilter(FExprFilter, MakeExpressionFilter(Filter(), Value));
    FFilterExecutionTime = FHandle->FilterExecutionTime();
  }
  TArcaBaseDataSet::SetFilterOptions(Value);
  First();
}

void TArcaDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
  if (!Active() || !Filtered()) {
    TArcaBaseDataSet::SetOnFilterRecord(Value);
    return;
  }
  CheckBrowseMode();
  // Unlike the filter text, the handler is stored first, because MakeCallbackFilter checks
  // OnFilterRecord(). Clearing the handler gives handle 0, and the old callback is dropped.
  TArcaBaseDataSet::SetOnFilterRecord(Value);
  FFilterExecutionTime = 0;
  InstallFilter(FFuncFilter, MakeCallbackFilter());
  FFilterExecutionTime = FHandle->FilterExecutionTime();
  First();
}

bool TArcaDataSet::Resynchronised() {
  try {
    Resync(rmExact | rmCenter);
  } catch (const EArcaEngineError& e) {
    // The record found may be gone by the time the buffers are read again; that counts as not
    // found, while other errors go on.
    if (e.ErrorCode() == ARCA_NOCURRREC) return false;
    throw;
  }
  return true;
}

// Finds the first, last, next or previous record that passes the filters, even when Filtered is
// off. In that case the filters are active just for this call, under FInternalFiltered.
bool TArcaDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  CursorPosChanged();
  UpdateCursorPos();
  const bool internal = !Filtered();
  // Must be set before ActivateFilters, which would otherwise install the filters without
  // activating them.
  FInternalFiltered = internal;
  try {
    if (internal) ActivateFilters();
    const std::span<uint8_t> record = RecordImage(TempBuffer());
    uint16_t code = 0;
    if (GoForward) {
      if (Restart) FHandle->SetToBegin();
      code = FHandle->GetNextRecord(record);
    } else {
      if (Restart) FHandle->SetToEnd();
      code = FHandle->GetPriorRecord(record);
    }
    // The buffers are read again while the filters are still active, so the records around the
    // found one are filtered too.
    if (code == 0) SetFound(Resynchronised());
  } catch (...) {
    // An exception must also undo the temporary filtering, or an unfiltered dataset would go on
    // hiding records.
    FInternalFiltered = false;
    if (internal) DeactivateFilters();
    throw;
  }
  FInternalFiltered = false;
  if (internal) DeactivateFilters();
  if (Found()) DoAfterScroll();
  return Found();
}

// --- Locate and Lookup ---

namespace {

// Compares one field of a record with the same field of the key. First and Second are work buffers
// passed in by the caller, so a long scan can reuse their memory.
bool FieldValuesMatch(TDataCursor& Cursor, const TFieldDefinition& Definition,
                      std::span<const uint8_t> Record, std::span<const uint8_t> Key,
                      bool CaseInsensitive, uint16_t PartialLength, std::string& First,
                      std::string& Second) {
  First.assign(Definition.DataSize, '\0');
  Second.assign(Definition.DataSize, '\0');
  bool blankFirst = true;
  bool blankSecond = true;
  Cursor.GetPhysicalField(Definition.FieldNum, Record,
                          {reinterpret_cast<uint8_t*>(First.data()), First.size()}, blankFirst);
  Cursor.GetPhysicalField(Definition.FieldNum, Key,
                          {reinterpret_cast<uint8_t*>(Second.data()), Second.size()}, blankSecond);
  // Two blank values match, but a blank never matches a filled one.
  if (blankFirst || blankSecond) return blankFirst == blankSecond;
  // Strings follow the cursor's locale and end at the first zero byte, so what lies behind it in
  // the field is ignored. Other types must be equal byte for byte.
  if (Definition.DataType == dtString)
    return LocaleCompareStr(Cursor.LocaleID(), First.c_str(), Second.c_str(), PartialLength,
                            CaseInsensitive) == 0;
  return First == Second;
}

}  // namespace

// Searches from the first record to the last, for keys that no usable index covers. Record
// supplies the key and receives the match.
bool TArcaDataSet::ScanForRecord(uint16_t FieldCount, const TDataCursor::TKeyFields& KeyFields,
                                 std::span<uint8_t> Record, bool CaseInsensitive,
                                 uint16_t PartialLength) {
  // The key is copied because reading the records overwrites the buffer it came in.
  const std::vector<uint8_t> key(Record.begin(), Record.end());
  std::string first;
  std::string second;
  FHandle->SetToBegin();
  while (FHandle->GetNextRecord(Record) == 0) {
    bool match = true;
    for (uint16_t i = 0; i < FieldCount && match; ++i) {
      const TFieldDefinition& definition = *FHandle->GetPhysicalFieldDefinition(KeyFields[i]);
      // A partial comparison applies to the last field alone: with two fields and a length of 3,
      // the first is compared in full and the second by 3 characters.
      const uint16_t partial = i + 1 == FieldCount ? PartialLength : 0;
      match = FieldValuesMatch(*FHandle, definition, Record, key, CaseInsensitive, partial, first,
                               second);
    }
    if (match) return true;
  }
  // Without a match the buffer holds the last record read, so the key is put back.
  std::memcpy(Record.data(), key.data(), key.size());
  return false;
}

// Shared by Locate and Lookup. It builds the key in TempBuffer through the fields' own setters and
// leaves the found record in that same buffer; the dataset's visible records are not refreshed
// here.
bool TArcaDataSet::LocateRecord(const std::string& KeyFields, const TVariant& KeyValues,
                                TLocateOptions Options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<TField*> fields = GetFieldList(KeyFields);
  if (fields.empty()) DatabaseError("No fields specified for locate", this);
  if (fields.size() > size_t(kMaxIndexKeyFields)) DatabaseError("Too many fields for locate", this);
  TRecordBuffer buffer = TempBuffer();
  const std::span<uint8_t> record = RecordImage(buffer);
  // In this state, with FFilterBuffer pointing at the temporary buffer, the assignments below
  // write the search key and not the current record.
  const TDataSetState saved = SetTempState(dsFilter);
  TRecordBuffer previous = std::exchange(FFilterBuffer, buffer);
  bool found = false;
  try {
    FHandle->ClearRecord(record);
    // A single value fills the first field, and further fields stay blank as ClearRecord left
    // them. With an array, at() throws if there are fewer values than fields.
    const size_t valueCount = KeyValues.IsArray() ? fields.size() : 1;
    for (size_t i = 0; i < valueCount; ++i) {
      TField* field = fields[i];
      const TVariant& value = KeyValues.IsArray() ? KeyValues.AsArray().at(i) : KeyValues;
      if (field->IsBlob())
        DatabaseError(
            Format("Blob field '%s' not allowed in locate or lookup", field->FieldName().c_str()),
            this);
      if (value.IsClear())
        field->Clear();
      else if (field->DataType() == ftLargeint)
        field->SetAsLargeInt(value.AsInt64());
      else if (field->DataType() == ftString)
        field->SetAsString(value.AsString());
      else
        field->SetAsVariant(value);
    }
    uint16_t partial = 0;
    if ((Options & loPartialKey) != 0 && fields.back()->DataType() == ftString)
      partial = uint16_t(Utf8ToAnsi(fields.back()->AsString()).size());
    // The partial length is counted in ANSI bytes, as the cursor stores the text, and not in UTF-8
    // bytes.
    TDataCursor::TKeyFields keys{};
    for (size_t i = 0; i < fields.size(); ++i) {
      const TFieldDefinition* definition =
          FHandle->GetPhysicalFieldDefinitionForFieldName(Utf8ToAnsi(fields[i]->FieldName()));
      if (definition == nullptr)
        DatabaseError(Format("Field '%s' not found", fields[i]->FieldName().c_str()), this);
      keys[i] = definition->FieldNum;
    }
    const auto count = uint16_t(fields.size());
    const bool caseInsensitive = (Options & loCaseInsensitive) != 0;
    uint8_t position = 0;
    // While a range is in effect, only the active index will do, because another one would search
    // outside the range. In that case ScanForRecord walks the cursor, which stays within it.
    const bool indexed =
        FHandle->IndexAvailableForFields(count, keys, caseInsensitive, false, position) &&
        !(FHandle->RangeInEffect() && position != FHandle->IndexPos());
    found = indexed ? FHandle->Locate(count, keys, record, caseInsensitive, partial, record)
                    : ScanForRecord(count, keys, record, caseInsensitive, partial);
  } catch (...) {
    FFilterBuffer = previous;
    RestoreState(saved);
    throw;
  }
  FFilterBuffer = previous;
  RestoreState(saved);
  return found;
}

bool TArcaDataSet::Locate(const std::string& KeyFields, const TVariant& KeyValues,
                          TLocateOptions Options) {
  DoBeforeScroll();
  // Both steps must succeed: the record has to be found and still be there when the buffers are
  // read again. DoAfterScroll runs only then.
  if (!LocateRecord(KeyFields, KeyValues, Options) || !Resynchronised()) return false;
  DoAfterScroll();
  return true;
}

TVariant TArcaDataSet::Lookup(const std::string& KeyFields, const TVariant& KeyValues,
                              const std::string& ResultFields) {
  if (!LocateRecord(KeyFields, KeyValues, 0)) return TVariant::Null();
  // The found record exists only in the temporary buffer, so its calculated fields are worked out
  // there before values are read.
  GetCalcFields(TempBuffer());
  const TDataSetState saved = SetTempState(dsCalcFields);
  // FieldValues now reads the temporary buffer. Buffer and state are put back on both ways out, so
  // the dataset's current record stays the one the user sees.
  TRecordBuffer previous = SetCalcBuffer(TempBuffer());
  TVariant result;
  try {
    result = FieldValues(ResultFields);
  } catch (...) {
    SetCalcBuffer(previous);
    RestoreState(saved);
    throw;
  }
  SetCalcBuffer(previous);
  RestoreState(saved);
  return result;
}

}  // namespace arca
