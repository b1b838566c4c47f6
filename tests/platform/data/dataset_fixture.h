// A people table over the vector dataset, with a recorder of the dataset's and its data source's
// events.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "vector_dataset.h"

namespace platform {

// The order matters: AddRow() values are matched to these columns by position.
inline std::vector<TColumn> PeopleColumns() {
  return {{"ID", ftInteger}, {"NAME", ftString, 20}, {"GROUPID", ftInteger}};
}

// Opens a people dataset holding rows (ID, NAME, GROUPID) = (i, "P<i>", i % 2) for i in 1..count.
inline std::unique_ptr<TVectorDataSet> MakePeople(int count) {
  auto dataSet = std::make_unique<TVectorDataSet>(nullptr, PeopleColumns());
  dataSet->Open();
  // For i = 3 the row is (3, "P3", 1), so GROUPID alternates between 1 and 0.
  for (int i = 1; i <= count; ++i)
    dataSet->AddRow(
        {TVariant(int32_t(i)), TVariant("P" + std::to_string(i)), TVariant(int32_t(i % 2))});
  // Every test then starts on ID 1, whatever position the loading left behind.
  dataSet->First();
  return dataSet;
}

// Records the events of a dataset and of a data source on it as short names.
class TEventRecorder {
 public:
  // Takes over these dataset events, replacing handlers set earlier. A test that needs its own
  // handler for one of them must assign it afterwards.
  explicit TEventRecorder(TDataSet& dataSet) : source_(nullptr) {
    auto record = [this](const char* name) {
      // The returned handler holds this and the name pointer by value. The pointer stays good
      // because the names are string literals, but the recorder must not move while it is
      // attached.
      return [this, name](TDataSet*) { Events.push_back(name); };
    };
    for (TDataSetNotifyEvent* event :
         {&dataSet.BeforeOpen, &dataSet.AfterOpen, &dataSet.BeforeClose, &dataSet.AfterClose,
          &dataSet.BeforeInsert, &dataSet.AfterInsert, &dataSet.BeforeEdit, &dataSet.AfterEdit,
          &dataSet.BeforePost, &dataSet.AfterPost, &dataSet.BeforeCancel, &dataSet.AfterCancel,
          &dataSet.BeforeDelete, &dataSet.AfterDelete, &dataSet.BeforeScroll, &dataSet.AfterScroll,
          &dataSet.OnNewRecord})
      hooked_.push_back(event);
    dataSet.BeforeOpen = record("BeforeOpen");
    dataSet.AfterOpen = record("AfterOpen");
    dataSet.BeforeClose = record("BeforeClose");
    dataSet.AfterClose = record("AfterClose");
    dataSet.BeforeInsert = record("BeforeInsert");
    dataSet.AfterInsert = record("AfterInsert");
    dataSet.BeforeEdit = record("BeforeEdit");
    dataSet.AfterEdit = record("AfterEdit");
    dataSet.BeforePost = record("BeforePost");
    dataSet.AfterPost = record("AfterPost");
    dataSet.BeforeCancel = record("BeforeCancel");
    dataSet.AfterCancel = record("AfterCancel");
    dataSet.BeforeDelete = record("BeforeDelete");
    dataSet.AfterDelete = record("AfterDelete");
    dataSet.BeforeScroll = record("BeforeScroll");
    dataSet.AfterScroll = record("AfterScroll");
    dataSet.OnNewRecord = record("OnNewRecord");
    // The source is attached before its handlers are set, so whatever attaching triggers is not
    // recorded.
    source_.SetDataSet(&dataSet);
    source_.OnStateChange = [this](TObject*) { Events.push_back("StateChange"); };
    source_.OnDataChange = [this](TObject*, TField* field) {
      // A null field means the whole record changed. Otherwise the field's name is added, as in
      // "DataChange:ID".
      Events.push_back(field == nullptr ? "DataChange" : "DataChange:" + field->FieldName());
    };
  }

  ~TEventRecorder() {
    // The handlers refer to this object, so they must not stay in the dataset after it. The stored
    // pointers lead into the dataset, which therefore has to outlive the recorder.
    for (TDataSetNotifyEvent* event : hooked_) *event = nullptr;
  }

  // Hands over the list and leaves it empty, so each call returns the events since the last one.
  std::vector<std::string> Take() { return std::exchange(Events, {}); }

  std::vector<std::string> Events;

 private:
  std::vector<TDataSetNotifyEvent*> hooked_;
  // Declared last and so destroyed first: Events still exists if detaching the source calls a
  // handler.
  TDataSource source_;
};

}  // namespace platform
