/*
 * Events from the data source enter at DataEvent, which updates the link's state and its window of
 * records before it calls the virtual hooks. The window starts at firstRecord_ and spans
 * bufferCount_ records of the dataset's buffer. TMasterDataLink turns the hooks into master-change
 * and disable callbacks for a detail dataset; TFieldDataLink turns them into callbacks for one
 * editor and tracks whether its value is pending.
 */
#include "platform/data/data_link.h"

#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace platform {

TDataLink::~TDataLink() {
  if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* dataSource) {
  if (dataSource == dataSource_) return;
  if (dataSource_ != nullptr) {
    dataSource_->RemoveDataLink(this);
    // Cleared before deactivation, so ActiveChanged finds no dataset and drops its field pointers.
    dataSource_ = nullptr;
    SetActive(false);
  }
  dataSource_ = dataSource;
  if (dataSource_ != nullptr) {
    dataSource_->AddDataLink(this);
    UpdateState();
  }
}

TDataSet* TDataLink::DataSet() const {
  return dataSource_ == nullptr ? nullptr : dataSource_->DataSet();
}

void TDataLink::SetReadOnly(bool value) {
  if (readOnly_ == value) return;
  readOnly_ = value;
  UpdateState();
}

void TDataLink::SetBufferCount(int32_t value) {
  // Counts below 1 are ignored, as the window must hold the active record.
  if (value < 1 || value == bufferCount_) return;
  bufferCount_ = value;
  if (TDataSet* dataSet = DataSet()) {
    dataSet->UpdateBufferCount();
    UpdateRange();
  }
}

int32_t TDataLink::ActiveRecord() const {
  const TDataSet* dataSet = DataSet();
  // With dataset record 7 and a window starting at 5 the result is 2.
  return active_ && dataSet != nullptr ? dataSet->ActiveRecord() - firstRecord_ : 0;
}

void TDataLink::SetActiveRecord(int32_t value) {
  // Assigns the dataset's position directly; the link raises no event and does not move its
  // window.
  if (active_) DataSet()->activeRecord_ = value + firstRecord_;
}

int32_t TDataLink::RecordCount() const {
  if (!active_) return 0;
  // The window may reach past the buffered records: with 10 buffered, a start at 8 and a count of
  // 5, the result is 2.
  return std::min(bufferCount_, DataSet()->RecordBufferCount() - firstRecord_);
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_ != nullptr) dataSource_->Edit();
  // Reports the link's own flag, which UpdateState sets, so a refused edit gives false.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While this is set, DataEvent drops field and record changes, so a control's own write does not
  // reload it halfway. It must be reset on an exception too, or the link would stay deaf to
  // changes.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  // The window is set first, so ActiveChanged can already use it.
  if (value) UpdateRange();
  ActiveChanged();
}

void TDataLink::UpdateState() {
  // Activity comes first because the editing state depends on it.
  SetActive(dataSource_ != nullptr && dataSource_->State() != dsInactive);
  const TDataSet* dataSet = DataSet();
  SetEditing(active_ && dataSet != nullptr && IsEditMode(dataSource_->State()) && !readOnly_);
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::UpdateRange() {
  const TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return;
  const int32_t active = dataSet->ActiveRecord();
  // Pulls the start back into the buffer, then shifts it just far enough to include the active
  // record: with start 0, count 5 and active record 7 it becomes 3, showing 3 to 7.
  firstRecord_ = std::clamp(firstRecord_, 0, std::max(0, dataSet->RecordBufferCount() - 1));
  if (active < firstRecord_) firstRecord_ = active;
  if (active >= firstRecord_ + bufferCount_) firstRecord_ = active - bufferCount_ + 1;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  // Handled before the activity test, since this event is what can wake an inactive link.
  if (event == deUpdateState) return UpdateState();
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case deDataSetScroll:
      // The start moves with the scrolled buffer, so the window keeps its records where
      // UpdateRange allows.
      firstRecord_ += int32_t(info);
      UpdateRange();
      DataSetScrolled(int32_t(info));
      break;
    case deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

void TMasterDataLink::SetFieldNames(const std::string& value) {
  if (fieldNames_ == value) return;
  fieldNames_ = value;
  ActiveChanged();
}

// Fields are resolved even while the detail is closed, but callbacks wait for an open one. An
// active master without field names counts as disabled.
void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active() && DataSet() != nullptr) fields_ = DataSet()->GetFieldList(fieldNames_);
  if (detail_ == nullptr || !detail_->Active()) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) {
      const std::function<void()> handler = OnMasterChange;
      handler();
    }
  } else if (OnMasterDisable) {
    const std::function<void()> handler = OnMasterDisable;
    handler();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // In dsSetKey state changes are ignored: the values being entered are search keys, not a new
  // master record.
  if (DataSource()->State() == dsSetKey || detail_ == nullptr || !detail_->Active() ||
      fields_.empty())
    return;
  // A null field means the whole record changed and passes; otherwise only a master field counts.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) {
    const std::function<void()> handler = OnMasterChange;
    handler();
  }
}

void TFieldDataLink::SetFieldName(const std::string& value) {
  if (fieldName_ == value) return;
  fieldName_ = value;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  field_ = Active() && !fieldName_.empty() ? DataSet()->FieldByName(fieldName_) : nullptr;
  // Called even when no field was found, so the editor can blank itself.
  RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && field_ != nullptr && field_->CanModify();
}

// Makes the editor reload the field's value, which discards a pending change.
void TFieldDataLink::Reset() {
  RecordChanged(nullptr);
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) {
    const std::function<void()> handler = OnActiveChange;
    handler();
  }
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) {
    const std::function<void()> handler = OnEditingChange;
    handler();
  }
}

void TFieldDataLink::LayoutChanged() {
  // A layout change may replace field objects, so the field is looked up by name again.
  UpdateField();
}

void TFieldDataLink::RecordChanged(TField* field) {
  if (field != nullptr && field != field_) return;
  if (OnDataChange) {
    const std::function<void()> handler = OnDataChange;
    handler();
  }
  // Cleared after the handler, because loading a value into the editor may itself call
  // SetModified.
  modified_ = false;
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) {
    const std::function<void()> handler = OnUpdateData;
    handler();
  }
  // Not reached if the handler throws, so the value stays pending and can be written again.
  modified_ = false;
}

}  // namespace platform
