// TDataSource joins a dataset to its data links (controls, master-detail links): it passes the
// dataset's data events on and fires OnStateChange, OnDataChange and OnUpdateData.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/data/db_types.h"
#include "platform/rtl/component.h"

namespace platform {

class TDataLink;
class TDataSet;
class TField;

using TDataChangeEvent = std::function<void(TObject* sender, TField* field)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Detaches from the old dataset and attaches to the new one (the links see the state change); a
  // dataset whose master links lead back to this source raises "Circular data links are not
  // allowed".
  void SetDataSet(TDataSet* dataSet);
  // A disabled data source reports its state as dsInactive to its links.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Editors may put the dataset into edit state on their own.
  bool AutoEdit = true;
  TDataSetState State() const { return state_; }
  // Puts the dataset into dsEdit when AutoEdit is on and it is browsing.
  void Edit();
  // True when dataSet is this source's dataset or a master of it, following master links.
  bool IsLinkedTo(const TDataSet* dataSet) const;

  int32_t DataLinkCount() const { return int32_t(dataLinks_.size()); }
  TDataLink* DataLinks(int32_t index) const { return dataLinks_[size_t(index)]; }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyLinks(TDataEvent event, intptr_t info);
  void UpdateState();
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> dataLinks_;
};

}  // namespace platform
