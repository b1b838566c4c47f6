// Data links: the objects through which controls and detail datasets follow a data source. A link
// holds a non-owning pointer to its data source and unregisters in its destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/data/db_types.h"

namespace platform {

class TDataSet;
class TDataSource;
class TField;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* dataSource);
  TDataSet* DataSet() const;
  // The data source's dataset is open (and the source enabled).
  bool Active() const { return active_; }
  // The dataset is in an edit state and the link may edit.
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // Records the link shows; the dataset keeps at least the largest count of its links.
  int32_t BufferCount() const { return bufferCount_; }
  void SetBufferCount(int32_t value);
  // The active record relative to the first record the link shows.
  int32_t ActiveRecord() const;
  void SetActiveRecord(int32_t value);
  int32_t RecordCount() const;
  // Puts the dataset into edit state (when the source allows it); true when editing.
  bool Edit();
  // Writes pending control values (UpdateData), once.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int32_t) { DataSetChanged(); }
  virtual void FocusControl(TField*) {}
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}
  bool Updating() const { return updating_; }

 private:
  friend class TDataSource;

  void DataEvent(TDataEvent event, intptr_t info);
  void SetActive(bool value);
  void UpdateState();
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
  int32_t bufferCount_ = 1;
  int32_t firstRecord_ = 0;
};

// A link whose target is a dataset that follows the source (master-detail).
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

// The master side of a master-detail pair: the master fields are named by FieldNames ("A;B");
// OnMasterChange fires when the master moves to another record or a master field changes,
// OnMasterDisable when the master closes or the link goes inactive.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* DetailDataSet() const override { return detail_; }
  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& value);
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

// The link of a single-field editor: it finds its field by name, tells the editor when the value
// or the editing state changes, and writes the editor's value back on UpdateRecord.
class TFieldDataLink : public TDataLink {
 public:
  TField* Field() const { return field_; }
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& value);
  // True once the editor changed its value since the last reset.
  bool Modified() const { return modified_; }
  // The editor's value changed.
  void SetModified() { modified_ = true; }
  void Reset();
  bool CanModify() const;

  std::function<void()> OnDataChange;
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  TField* field_ = nullptr;
  std::string fieldName_;
  bool modified_ = false;
};

}  // namespace platform
