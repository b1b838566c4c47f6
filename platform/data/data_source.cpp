/*
 * Relays a dataset's events to the registered data links first, then to the source's own handlers.
 * UpdateState reduces the dataset, the enabled flag and destruction to one cached state_, and
 * reports only real changes of it. Events other than deUpdateState pass only while state_ is not
 * dsInactive.
 */
#include "platform/data/data_source.h"

#include <algorithm>

#include "platform/data/data_link.h"
#include "platform/data/dataset.h"

namespace platform {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  SetDestroying();
  SetDataSet(nullptr);
  while (!dataLinks_.empty()) dataLinks_.back()->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // Walks up the master chain before anything changes, so a raise leaves the old attachment
  // intact. If detail D has this source as master, SetDataSet(D) raises at the first step.
  for (const TDataSet* link = dataSet; link != nullptr;) {
    const TDataSource* master = link->GetDataSource();
    if (master == this) DatabaseError("Circular data links are not allowed", this);
    link = master == nullptr ? nullptr : master->DataSet();
  }
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  // UpdateState gives dsBrowse only with a dataset attached, so dataSet_ needs no null test.
  if (AutoEdit && state_ == dsBrowse) dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  return dataSet != nullptr && dataSet->IsLinkedTo(this);
}

void TDataSource::UpdateState() {
  const TDataSetState state =
      enabled_ && dataSet_ != nullptr && !Destroying() ? dataSet_->State() : dsInactive;
  if (state == state_) return;
  state_ = state;
  NotifyLinks(deUpdateState, 0);
  if (OnStateChange) {
    // The copy keeps the running function alive if the handler reassigns OnStateChange.
    const TNotifyEvent handler = OnStateChange;
    handler(this);
  }
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
  // Links may come or go while being notified: the loop runs over a copy and skips those no longer
  // registered.
  const std::vector<TDataLink*> links = dataLinks_;
  for (TDataLink* link : links)
    if (std::find(dataLinks_.begin(), dataLinks_.end(), link) != dataLinks_.end())
      link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // Handled before the dsInactive test, or an opening dataset would never wake the source.
  if (event == deUpdateState) return UpdateState();
  if (state_ == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) {
        const TDataChangeEvent handler = OnDataChange;
        // For deDataSetScroll info is a distance, so only the field events may cast it.
        handler(this, event == deFieldChange || event == deRecordChange
                          ? reinterpret_cast<TField*>(info)
                          : nullptr);
      }
      break;
    case deUpdateRecord:
      if (OnUpdateData) {
        const TNotifyEvent handler = OnUpdateData;
        handler(this);
      }
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  dataLinks_.push_back(link);
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  dataLinks_.erase(std::remove(dataLinks_.begin(), dataLinks_.end(), link), dataLinks_.end());
  if (dataSet_ != nullptr && !dataSet_->Destroying()) dataSet_->UpdateBufferCount();
}

}  // namespace platform
