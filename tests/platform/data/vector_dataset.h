// A small dataset over an in-memory vector of record images, for the framework's tests. Each
// column's image is a null-flag byte followed by the field's native bytes; BLOB columns hold a
// 4-byte index into a store of BLOB contents. An optional master link shows only the rows whose
// detail column equals the master field's value when the master last moved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

namespace platform {

// The row asked for no longer exists.
class ERowNotFound : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

struct TColumn {
  std::string Name;
  TFieldType Type;
  int32_t Size = 0;
  bool Required = false;
};

class TVectorDataSet : public TDataSet {
 public:
  struct Row {
    int32_t Id;
    std::string Image;
  };

  TVectorDataSet(TComponent* owner, std::vector<TColumn> columns);
  ~TVectorDataSet() override;

  // The stored rows, in order (tests read and change them behind the dataset's back).
  std::vector<Row> Rows;
  // BLOB contents, indexed by the 4-byte value of a BLOB column.
  std::vector<std::string> BlobStore;
  bool ReadOnlyData = false;
  // BLOB fields closed by the framework (CloseBlob).
  int32_t ClosedBlobs = 0;

  // The native bytes of a column in a stored row (without the null flag), empty when null.
  std::string NativeBytes(size_t row, const std::string& column) const;
  // Appends a row with a value per column (through the dataset).
  void AddRow(const TVariantArray& values);

  // Master-detail: the detail column follows the master source's field.
  void SetMaster(TDataSource* source, const std::string& masterField,
                 const std::string& detailColumn);
  TDataSource* GetDataSource() const override;

  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void CloseBlob(TField*) override { ++ClosedBlobs; }
  bool GetFieldData(TField* field, void* buffer) override;
  using TDataSet::GetFieldData;
  void SetFieldData(TField* field, const void* buffer) override;
  void SetRecNo(int32_t value) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int32_t CompareBookmarks(const TBookmark& first, const TBookmark& second) override;

  // For tests of the buffer ring and of temporary states.
  using TDataSet::ActiveRecord;
  using TDataSet::BufferCount;
  using TDataSet::RecordBufferCount;
  using TDataSet::RestoreState;
  using TDataSet::SetTempState;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  int32_t GetRecordSize() const override { return recordSize_; }
  int32_t GetRecordCount() const override;
  int32_t GetRecNo() const override;
  bool GetCanModify() const override { return !ReadOnlyData; }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { position_ = -1; }
  void InternalLast() override { position_ = int32_t(Rows.size()); }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalEdit() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  TBookmark GetBookmarkData(TRecordBuffer buffer) override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void DoOnNewRecord() override;

 private:
  static constexpr int32_t kLost = -2;

  int32_t ColumnSize(const TColumn& column) const;
  TRecordBuffer FieldBuffer() const;
  bool Visible(const Row& row) const;
  int32_t IndexOfId(int32_t id) const;
  int32_t InsertPosition(TRecordBuffer buffer) const;
  void StoreRow(int32_t position, TRecordBuffer buffer);
  void MasterChanged();

  std::vector<TColumn> columns_;
  std::vector<int32_t> offsets_;
  int32_t recordSize_ = 0;
  int32_t recInfoOffset_ = 0;  // record number, bookmark flag, row index, row id
  int32_t bufferSize_ = 0;
  bool open_ = false;
  int32_t position_ = -1;
  int32_t nextId_ = 1;
  std::string oldImage_;
  std::unique_ptr<TMasterDataLink> masterLink_;
  std::string detailColumn_;
  // The detail shows the rows whose detail column holds rangeValue_ (set when the master moves).
  bool hasRange_ = false;
  int32_t rangeValue_ = 0;
};

}  // namespace platform
