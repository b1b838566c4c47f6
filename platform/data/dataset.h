// TDataSet: the framework's dataset. A subclass answers the virtual record operations (allocate
// and fetch record buffers, move its cursor, read and write field data, post and delete); the base
// keeps the state machine with its events, the ring of record buffers, navigation, bookmarks,
// editing, the field objects and definitions, data events to its data sources, disabled controls
// and the filter properties.
//
// Ring of buffers: BufferCount buffers (the largest buffer count of the links, at least 1) plus one
// spare; RecordBufferCount of them hold records, ActiveRecord is the current one. The base never
// writes into a record buffer itself; it moves buffer pointers and calls the subclass.
//
// Event order: Open: BeforeOpen, state dsBrowse, AfterOpen, AfterScroll (unless empty). Close:
// BeforeClose, state dsInactive, AfterClose. Edit: BeforeEdit, state dsEdit, AfterEdit. Insert and
// Append: BeforeInsert, BeforeScroll, state dsInsert, OnNewRecord, AfterInsert, AfterScroll. Post:
// BeforePost, state dsBrowse, AfterPost. Cancel: BeforeCancel, state dsBrowse, AfterCancel.
// Delete: BeforeDelete, BeforeScroll, state dsBrowse, AfterDelete, AfterScroll. Navigation:
// BeforeScroll, AfterScroll.
//
// The base brings the subclass's cursor to the active record (UpdateCursorPos) before
// InternalEdit, InternalDelete, InternalPost in dsEdit and InternalCancel. In dsInsert the active
// record's position is the record that was active when Insert began (the last record for Append).
// C++ destructors do not dispatch to overrides: a subclass closes the dataset in its own
// destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/database_error.h"
#include "platform/data/db_types.h"
#include "platform/data/field_defs.h"
#include "platform/data/fields.h"
#include "platform/data/index_defs.h"
#include "platform/rtl/component.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/variant.h"

namespace platform {

class TDataSource;
class TDataSet;
class TField;

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* dataSet, EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // Opening and state.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool IsEmpty() const { return recordCount_ == 0 && state_ != dsInsert; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool CanModify() const { return GetCanModify(); }
  // The field objects were made from the definitions at open (no persistent fields).
  bool DefaultFields() const { return defaultFields_; }
  // Reads the field definitions: from the open cursor, or by opening it for information only.
  virtual void InitFieldDefs();
  // Reads the index definitions (a subclass with indexes overrides it).
  virtual void UpdateIndexDefs() {}

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by distance records; returns the number moved (negative backwards).
  int32_t MoveBy(int32_t distance);
  // Re-reads the records around the current one.
  void Refresh();
  // Re-reads the buffers around the cursor's record (rmExact: that record must still exist).
  virtual void Resync(TResyncMode mode);
  int32_t RecordCount() const { return GetRecordCount(); }
  int32_t RecNo() const { return GetRecNo(); }
  int32_t RecordSize() const { return GetRecordSize(); }
  virtual void SetRecNo(int32_t value);

  // Bookmarks.
  TBookmark GetBookmark() const;
  TBookmark Bookmark() const { return GetBookmark(); }
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkAvailable() const;
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // Below 0, 0 or above 0.
  virtual int32_t CompareBookmarks(const TBookmark& first, const TBookmark& second);
  int32_t BookmarkSize() const { return bookmarkSize_; }

  // Editing.
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Posts a modified edit or insert, cancels an unmodified one, posts key editing.
  void CheckBrowseMode();
  // Asks the links to write their pending control values into the fields.
  void UpdateRecord();
  // Clears every field of the record being edited.
  void ClearFields();
  // Adds a whole record from values in field order (through InternalAddRecord).
  void AppendRecord(const TVariantArray& values) { InsertRecordValues(values, true); }
  void InsertRecord(const TVariantArray& values) { InsertRecordValues(values, false); }

  // Fields and definitions; the dataset owns its definitions and the fields it creates.
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int32_t FieldCount() const { return fields_.Count(); }
  TFieldDefs& FieldDefs();
  TIndexDefs& IndexDefs();
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  TField* FieldByNumber(int32_t fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  // The fields named in a ";"-separated list, in order; a name without a field raises.
  std::vector<TField*> GetFieldList(const std::string& fieldNames) const;
  void GetFieldNames(TStringList& list) const;
  // One name: that field's value; several ("A;B"): an array of their values.
  TVariant FieldValues(const std::string& fieldNames) const;
  void SetFieldValues(const std::string& fieldNames, const TVariant& value);

  // Field data; buffer may be null to test for null only.
  virtual bool GetFieldData(TField* field, void* buffer);
  virtual bool GetFieldData(int32_t fieldNo, void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // The BLOB of the field number in the current record into data; returns its size.
  virtual int32_t GetBlobFieldData(int32_t fieldNo, std::string& data);
  virtual void CloseBlob(TField* field);
  // Reads the cursor's current record into buffer; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer buffer);
  virtual TVariant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value);
  virtual bool IsSequenced() const { return true; }
  virtual bool GetIsIndexField(const TField* field) const;
  // The field class made for a field type (the framework's default classes).
  virtual TFieldClass GetFieldClass(TFieldType type) const;

  // Data sources and controls.
  void DisableControls();
  // The last EnableControls sends deUpdateState when the state changed meanwhile and, when the
  // dataset is still active, one deDataSetChange (deLayoutChange after a layout change).
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  // True when the data source's dataset is this one or leads back to it through master links.
  bool IsLinkedTo(const TDataSource* dataSource) const;
  int32_t DataSourceCount() const { return int32_t(dataSources_.size()); }
  TDataSource* DataSources(int32_t index) const { return dataSources_[size_t(index)]; }
  // The master data source of a detail dataset, or null.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Called inside a catch block: hands the current exception to the process's exception hook
  // (raising it again when no hook is set).
  virtual void InternalHandleException();
  // Sends the event to the data sources (and handles it first); info is a TField* for field
  // events, the distance for deDataSetScroll.
  virtual void DataEvent(TDataEvent event, intptr_t info);

  // Filters and searches.
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& value) { SetFilterText(value); }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& value) { onFilterRecord_ = value; }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  bool Found() const { return found_; }
  virtual bool Locate(const std::string& keyFields, const TVariant& keyValues,
                      TLocateOptions options);
  virtual TVariant Lookup(const std::string& keyFields, const TVariant& keyValues,
                          const std::string& resultFields);

  int32_t BlockReadSize() const { return blockReadSize_; }
  virtual void SetBlockReadSize(int32_t value);
  bool AutoCalcFields = true;

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // Record buffers of the subclass.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  // Fetches the current, next or prior record into buffer. With doCheck a failure raises.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual int32_t GetRecordSize() const { return 0; }
  virtual int32_t GetRecordCount() const { return -1; }
  virtual int32_t GetRecNo() const { return -1; }
  virtual bool GetCanModify() const { return true; }

  // Cursor operations of the subclass.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // ClearCalcFields, InternalInitRecord and bookmark flag bfInserted.
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalDelete() = 0;
  // Checks required fields; the subclass then writes the record.
  virtual void InternalPost();
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual TBookmark GetBookmarkData(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) = 0;
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual bool FindRecord(bool restart, bool goForward);
  virtual void SetFilterText(const std::string& value) { filterText_ = value; }

  // Opening and closing steps: OpenCursor runs InternalOpen (or, for information only,
  // InternalInitFieldDefs); CloseCursor frees the buffers and runs InternalClose.
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();

  // Event steps (each fires its event).
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  // Definition factories: a subclass's collections become FieldDefs and IndexDefs.
  virtual std::unique_ptr<TFieldDefs> CreateFieldDefs() {
    return std::make_unique<TFieldDefs>(this);
  }
  virtual std::unique_ptr<TIndexDefs> CreateIndexDefs() {
    return std::make_unique<TIndexDefs>(this);
  }

  // Field objects: made from FieldDefs (owned by the dataset), bound (calculated-field offsets
  // and CalcFieldsSize), destroyed.
  virtual void CreateFields();
  void DestroyFields();
  virtual void BindFields(bool binding);
  int32_t CalcFieldsSize() const { return calcFieldsSize_; }
  // Computes the calculated fields of buffer in dsCalcFields (OnCalcFields).
  void GetCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);

  // State.
  void SetState(TDataSetState value);
  // Enters a state without events; RestoreState returns to the saved one (and its Modified).
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void SetFound(bool value) { found_ = value; }
  void SetBookmarkSize(int32_t value) { bookmarkSize_ = value; }
  void CheckActive() const;    // "Cannot perform this operation on a closed dataset"
  void CheckInactive() const;  // "Cannot perform this operation on an open dataset"
  // Runs operation; an EDatabaseError goes to the error event, which may retry or abort.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);

  // Ends the record's pending field state: CloseBlob for each BLOB field, BLOB fields unmarked.
  // Post, Cancel and Delete call it after the subclass's step.
  void FreeFieldBuffers();

  // The ring of record buffers.
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  // Makes buffer the one calculated fields are read from in dsCalcFields; returns the previous.
  TRecordBuffer SetCalcBuffer(TRecordBuffer buffer) { return std::exchange(calcBuffer_, buffer); }
  // The spare buffer after the records.
  TRecordBuffer TempBuffer() const;
  TRecordBuffer Buffers(int32_t index) const { return buffers_[size_t(index)]; }
  int32_t BufferCount() const { return bufferCount_; }
  int32_t RecordBufferCount() const { return recordCount_; }
  int32_t ActiveRecord() const { return activeRecord_; }
  int32_t CurrentRecord() const { return currentRecord_; }
  // Makes the buffer list hold count buffers (allocating or freeing); 0 frees all. When fewer
  // buffers remain than records, the ring is emptied (ClearBuffers) for a resync to refill.
  void SetBufListSize(int32_t count);
  void ClearBuffers();
  void ActivateBuffers();
  // Brings the subclass's cursor to the active record / marks its position unknown.
  void UpdateCursorPos();
  void CursorPosChanged() { currentRecord_ = -1; }
  void SetCurrentRecord(int32_t index);
  virtual int32_t GetNextRecords();
  virtual int32_t GetPriorRecords();
  bool GetNextRecord();
  bool GetPriorRecord();
  // The buffer count asked by the links (at least 1), applied to the ring.
  void UpdateBufferCount();

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;

  void Fire(const TDataSetNotifyEvent& event);
  void DoInternalOpen();
  void SetBufferCount(int32_t value);
  void MoveBuffer(int32_t from, int32_t to);
  void BeginInsertAppend();
  void EndInsertAppend();
  void InsertRecordValues(const TVariantArray& values, bool append);
  void UpdateCalcFields();
  void AddDataSource(TDataSource* dataSource);
  void RemoveDataSource(TDataSource* dataSource);
  void AddField(TField* field);
  void RemoveField(TField* field);
  void CheckCanModify() const;

  TDataSetState state_ = dsInactive;
  std::vector<TDataSetState> tempStates_;
  std::vector<bool> tempModified_;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool defaultFields_ = false;
  bool filtered_ = false;
  std::string filterText_;
  TFilterOptions filterOptions_ = 0;
  TFilterRecordEvent onFilterRecord_;
  int32_t blockReadSize_ = 0;

  std::vector<TRecordBuffer> buffers_;
  int32_t bufferCount_ = 0;
  int32_t recordCount_ = 0;
  int32_t activeRecord_ = 0;
  int32_t currentRecord_ = -1;
  TRecordBuffer calcBuffer_ = nullptr;
  int32_t bookmarkSize_ = 0;
  int32_t calcFieldsSize_ = 0;

  int32_t disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;

  TFields fields_;
  std::unique_ptr<TFieldDefs> fieldDefs_;
  std::unique_ptr<TIndexDefs> indexDefs_;
  std::vector<TDataSource*> dataSources_;
};

}  // namespace platform
