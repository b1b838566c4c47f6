// Opening, closing, state, fields and data events of TDataSet.
#include "platform/data/dataset.h"

#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/field_classes.h"
#include "platform/rtl/exception_hook.h"
#include "platform/rtl/silent_abort.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace platform {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fields_(this) {}

TDataSet::~TDataSet() {
  SetDestroying();
  while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
  // Set directly, so no event goes out this late in destruction.
  state_ = dsInactive;
  // Deletes the fields this dataset owns; fields with another owner survive and are only detached
  // by the loop that follows.
  DestroyFields();
  while (fields_.Count() > 0) fields_[fields_.Count() - 1]->SetDataSet(nullptr);
}

void TDataSet::Fire(const TDataSetNotifyEvent& event) {
  if (!event) return;
  const TDataSetNotifyEvent handler = event;
  handler(this);
}

void TDataSet::SetActive(bool value) {
  if (Active() == value) return;
  if (value) {
    DoBeforeOpen();
    state_ = dsOpening;
    // Active() is still false in dsOpening. A failed open therefore releases the cursor and falls
    // back to dsInactive without the data sources hearing of either state.
    try {
      OpenCursor(false);
    } catch (...) {
      state_ = dsInactive;
      CloseCursor();
      throw;
    }
    state_ = dsInactive;
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
    return;
  }
  if (!Destroying()) DoBeforeClose();
  // The sources learn of the closed state before CloseCursor frees the buffers, so links stop
  // reading records that are about to go.
  SetState(dsInactive);
  CloseCursor();
  if (!Destroying()) DoAfterClose();
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) return InternalInitFieldDefs();
  DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Decided before InternalOpen, because a subclass may create field objects there and the count
  // would no longer tell persistent fields from default ones.
  defaultFields_ = fields_.Count() == 0;
  InternalOpen();
  bof_ = true;
  eof_ = false;
  UpdateBufferCount();
  // With no record fetched, the dataset stands at Bof and Eof at once.
  if (recordCount_ == 0) eof_ = true;
}

void TDataSet::CloseCursor() {
  SetBufListSize(0);
  bufferCount_ = 0;
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  InternalClose();
  bof_ = true;
  eof_ = true;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    try {
      // Reads definitions without DoInternalOpen, so state_ stays as it is and no open events
      // fire; the cursor is closed again on success and on failure.
      OpenCursor(true);
    } catch (...) {
      CloseCursor();
      throw;
    }
    CloseCursor();
  }
  FieldDefs().SetUpdated(true);
}

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Cleared before the event, so listeners see a freshly entered dsEdit or dsInsert as unmodified.
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Each call needs a matching RestoreState. While tempStates_ is not empty, DataEvent passes
// nothing to the data sources. Calls may nest, as the stacks keep one entry per level.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState saved = state_;
  tempStates_.push_back(saved);
  tempModified_.push_back(modified_);
  state_ = value;
  modified_ = false;
  return saved;
}

void TDataSet::RestoreState(TDataSetState value) {
  // The caller's value decides the state; the stacks only give back Modified and the nesting
  // depth.
  state_ = value;
  if (!tempStates_.empty()) {
    modified_ = tempModified_.back();
    tempStates_.pop_back();
    tempModified_.pop_back();
  }
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const {
  if (Active() && !Destroying())
    DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      operation();
      return;
    } catch (EDatabaseError& error) {
      // Without a handler the action stays daFail and the same exception goes on to the caller.
      // Abort() leaves by its own exception, and any other action runs the operation again.
      // Exceptions that are not EDatabaseError pass straight through.
      TDataAction action = daFail;
      if (errorEvent) {
        const TDataSetErrorEvent handler = errorEvent;
        handler(this, error, action);
      }
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::InternalHandleException() {
  HandleException();
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const {
  return DefaultFieldClass(type);
}

TFieldDefs& TDataSet::FieldDefs() {
  // Created on first use, since a virtual factory called from the base constructor would not reach
  // the subclass's override.
  if (!fieldDefs_) fieldDefs_ = CreateFieldDefs();
  return *fieldDefs_;
}

TIndexDefs& TDataSet::IndexDefs() {
  if (!indexDefs_) indexDefs_ = CreateIndexDefs();
  return *indexDefs_;
}

void TDataSet::AddField(TField* field) {
  fields_.Add(field);
}

void TDataSet::RemoveField(TField* field) {
  fields_.Remove(field);
}

void TDataSet::CreateFields() {
  TFieldDefs& defs = FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    TFieldDef* def = defs.Items(i);
    if (def->DataType() != ftUnknown && (def->Attributes() & faHiddenCol) == 0)
      def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  // Runs backwards because deleting a field takes it out of the component list. An owned field
  // attached to another dataset is kept.
  for (int32_t i = ComponentCount() - 1; i >= 0; --i) {
    auto* field = dynamic_cast<TField*>(Components(i));
    if (field != nullptr && field->DataSet() == this) delete field;
  }
}

void TDataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  for (TField* field : fields_) {
    // Unbinding only resets calcFieldsSize_; offsets and field numbers stay.
    if (!binding) continue;
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      field->offset_ = calcFieldsSize_;
      // One byte more than the data is reserved for each field: sizes 4 and 8 give offsets 0 and 5
      // and a total of 14.
      calcFieldsSize_ += field->DataSize() + 1;
    } else if (field->FieldKind() == fkData && field->FieldNo() <= 0) {
      // A data field without a positive number takes it from the definition of the same name, so
      // the definitions must be readable by now.
      const int32_t index = FieldDefs().IndexOf(field->FieldName());
      if (index < 0)
        DatabaseError(Format("Field '%s' not found", field->DisplayName().c_str()), this);
      field->SetFieldNo(FieldDefs().Items(index)->FieldNo());
    }
  }
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& fieldNames) const {
  std::vector<TField*> list;
  for (const std::string& name : SplitNameList(fieldNames)) list.push_back(FieldByName(name));
  return list;
}

void TDataSet::GetFieldNames(TStringList& list) const {
  list.BeginUpdate();
  list.Clear();
  for (TField* field : fields_) list.Add(field->FieldName());
  list.EndUpdate();
}

TVariant TDataSet::FieldValues(const std::string& fieldNames) const {
  const std::vector<TField*> list = GetFieldList(fieldNames);
  if (list.size() == 1) return list[0]->Value();
  TVariantArray values;
  for (TField* field : list) values.push_back(field->Value());
  return TVariant(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& fieldNames, const TVariant& value) {
  const std::vector<TField*> list = GetFieldList(fieldNames);
  if (list.size() == 1) return list[0]->SetValue(value);
  const TVariantArray& values = value.AsArray();
  // The shorter list sets the limit: "A;B;C" with two values sets A and B and leaves C alone.
  for (size_t i = 0; i < list.size() && i < values.size(); ++i) list[i]->SetValue(values[i]);
}

bool TDataSet::GetFieldData(TField*, void*) {
  return false;
}

// Resolves the number and forwards to the TField overload; an unknown number gives false, just
// like a null value.
bool TDataSet::GetFieldData(int32_t fieldNo, void* buffer) {
  TField* field = fields_.FindFieldByNumber(fieldNo);
  return field != nullptr && GetFieldData(field, buffer);
}

void TDataSet::SetFieldData(TField*, const void*) {}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
  return nullptr;
}

int32_t TDataSet::GetBlobFieldData(int32_t fieldNo, std::string& data) {
  TField* field = fields_.FindFieldByNumber(fieldNo);
  if (field == nullptr) return 0;
  std::unique_ptr<TStream> stream = CreateBlobStream(field, bmRead);
  if (!stream) return 0;
  const auto size = int32_t(stream->Size());
  // The string grows but never shrinks, so callers must use the returned size: a 10-byte BLOB read
  // into a 100-byte string returns 10 and leaves the last 90 bytes as they were.
  if (int32_t(data.size()) < size) data.resize(size_t(size));
  stream->ReadBuffer(data.data(), size);
  return size;
}

void TDataSet::CloseBlob(TField*) {}

bool TDataSet::GetCurrentRecord(TRecordBuffer) {
  return false;
}

TVariant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  // The field is read as if the dataset were in the given state. Both exits must restore, or the
  // leftover entry would keep DataEvent silent.
  const TDataSetState saved = SetTempState(state);
  try {
    TVariant value = field->AsVariant();
    RestoreState(saved);
    return value;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value) {
  const TDataSetState saved = SetTempState(state);
  try {
    field->SetAsVariant(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

bool TDataSet::GetIsIndexField(const TField*) const {
  return false;
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calcFieldsSize_ == 0 || !AutoCalcFields) return;
  const TDataSetState saved = SetTempState(dsCalcFields);
  // The previous buffer is put back on both exits, so a nested calculation returns the outer one
  // to its own record.
  TRecordBuffer savedBuffer = SetCalcBuffer(buffer);
  try {
    CalculateFields(buffer);
  } catch (...) {
    SetCalcBuffer(savedBuffer);
    RestoreState(saved);
    throw;
  }
  SetCalcBuffer(savedBuffer);
  RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  ClearCalcFields(buffer);
  DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
  // Keeps calculated fields in step with each field change during an edit or insert.
  if ((state_ == dsEdit || state_ == dsInsert) && calcFieldsSize_ > 0)
    GetCalcFields(ActiveBuffer());
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      // Calculated and lookup fields do not count as a change to the record. The recalculation
      // comes before field->Change() and the data sources, so both see up-to-date calculated
      // values.
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
      UpdateCalcFields();
      field->Change();
      break;
    }
    case dePropertyChange:
      // Marks the definitions as outdated.
      FieldDefs().SetUpdated(false);
      break;
    default:
      break;
  }
  if (disableCount_ == 0 && tempStates_.empty()) {
    const std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* source : sources) source->DataEvent(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    // Events held back here are dropped, not queued. Only a close or a layout change is
    // remembered, as the stronger event for EnableControls to send.
    enableEvent_ = deLayoutChange;
  }
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state; nested ones just count.
  if (disableCount_++ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
}

void TDataSet::EnableControls() {
  // Acts on the last matching call only; a surplus call does nothing. The count is 0 by the time
  // events are sent, so DataEvent lets them through.
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState, 0);
  // A dataset closed and reopened in between is back in dsBrowse, so no deUpdateState is sent, but
  // the remembered deLayoutChange still tells the links to rebuild.
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

bool TDataSet::IsLinkedTo(const TDataSource* dataSource) const {
  const TDataSet* dataSet = dataSource == nullptr ? nullptr : dataSource->DataSet();
  // Climbs from detail to master until the chain ends, so it needs a chain without circles.
  while (dataSet != nullptr) {
    if (dataSet == this) return true;
    const TDataSource* master = dataSet->GetDataSource();
    dataSet = master == nullptr ? nullptr : master->DataSet();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* dataSource) {
  dataSources_.push_back(dataSource);
  // The new source's links may ask for more buffers than the ring holds.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* dataSource) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), dataSource),
                     dataSources_.end());
  // During destruction the subclass part is gone, and resizing the ring could call its pure
  // virtual buffer methods.
  if (!Destroying()) UpdateBufferCount();
}

bool TDataSet::FindRecord(bool, bool) {
  return false;
}

bool TDataSet::Locate(const std::string&, const TVariant&, TLocateOptions) {
  return false;
}

TVariant TDataSet::Lookup(const std::string&, const TVariant&, const std::string&) {
  return TVariant::Null();
}

void TDataSet::SetBlockReadSize(int32_t value) {
  if (value > 0) CheckActive();
  if (value == blockReadSize_) return;
  if (value > 0) {
    // Brings the cursor to the active record first, so block reading starts from there.
    UpdateCursorPos();
    blockReadSize_ = value;
    SetState(dsBlockRead);
  } else {
    blockReadSize_ = 0;
    // A dataset closed during block reading is already dsInactive and must not be put back into
    // dsBrowse. Otherwise Resync refills the ring around the place the cursor has reached.
    if (state_ == dsBlockRead) {
      SetState(dsBrowse);
      Resync(0);
    }
  }
}

}  // namespace platform
