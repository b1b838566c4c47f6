/*
 * Implements the storage side of a TDataSet in memory: rows sit in Rows as byte images, and the
 * framework moves a cursor over them and copies images to and from its record buffers. A buffer
 * holds the stored columns, then the calculated fields, then a 13-byte record info. position_ is
 * the shared cursor: -1 lies before the first row, Rows.size() after the last, and kLost marks a
 * bookmark that was not found. Bookmarks are row ids, which stay with a row while its index
 * shifts. An optional master link narrows the visible rows.
 */
#include "vector_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/data/blob_field.h"
#include "platform/data/field.h"
#include "platform/rtl/sysutils.h"

namespace platform {

namespace {

// Byte offsets inside the record info. The integers at 5 and 9 follow a 1-byte flag and are
// unaligned, which is why ReadInt and WriteInt copy with memcpy.
constexpr int32_t kRecNoAt = 0;
constexpr int32_t kFlagAt = 4;
constexpr int32_t kRowIndexAt = 5;
constexpr int32_t kIdAt = 9;
constexpr int32_t kRecInfoSize = 13;

int32_t ReadInt(const char* at) {
  int32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

void WriteInt(char* at, int32_t value) {
  std::memcpy(at, &value, 4);
}

// The stream over one BLOB column of the current record; a write stores a new content when the
// stream is freed.
class TVectorBlobStream : public TMemoryStream {
 public:
  // Modes other than bmWrite start with the stored content. The base Write is called by name to
  // pass by the read-only check and leave modified_ false.
  TVectorBlobStream(TVectorDataSet& dataSet, char* column, TField* field, TBlobStreamMode mode)
      : dataSet_(dataSet), column_(column), field_(field), mode_(mode) {
    if (mode != bmWrite && column_ != nullptr && column_[0] != 0) {
      const std::string& content = dataSet_.BlobStore[size_t(ReadInt(column_ + 1))];
      TMemoryStream::Write(content.data(), int64_t(content.size()));
      Seek(0, soBeginning);
    }
    if (mode == bmWrite) modified_ = true;
  }

  // Appends the content as a new BlobStore entry and points the column at it. The earlier entry
  // stays, so a row image that still holds its index reads the old content after a cancelled edit.
  // The stream must be freed before the record is posted.
  ~TVectorBlobStream() override {
    if (!modified_ || column_ == nullptr) return;
    dataSet_.BlobStore.push_back(Data());
    column_[0] = 1;
    WriteInt(column_ + 1, int32_t(dataSet_.BlobStore.size() - 1));
    static_cast<TBlobField*>(field_)->SetModified(true);
    dataSet_.DataEvent(deFieldChange, intptr_t(field_));
  }

  int64_t Write(const void* buffer, int64_t count) override {
    if (mode_ == bmRead) throw EStreamError("Stream is read-only");
    modified_ = true;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  TVectorDataSet& dataSet_;
  char* column_;
  TField* field_;
  TBlobStreamMode mode_;
  bool modified_ = false;
};

}  // namespace

TVectorDataSet::TVectorDataSet(TComponent* owner, std::vector<TColumn> columns)
    : TDataSet(owner), columns_(std::move(columns)) {
  // Each column takes one null flag byte plus its data: an ftInteger uses 1 + 4 bytes and an
  // ftString of size 10 uses 1 + 11, so a column after both starts 17 bytes further on.
  for (const TColumn& column : columns_) {
    offsets_.push_back(recordSize_);
    recordSize_ += 1 + ColumnSize(column);
  }
}

TVectorDataSet::~TVectorDataSet() {
  // Closed here because InternalClose and the other overrides can no longer be reached from the
  // base destructor.
  Close();
  masterLink_.reset();
}

int32_t TVectorDataSet::ColumnSize(const TColumn& column) const {
  switch (column.Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
      return column.Size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      return 8;
    case ftBCD:
      return 34;
    case ftBytes:
    case ftVarBytes:
      return column.Size;
    default:
      return 4;  // BLOB index
  }
}

std::string TVectorDataSet::NativeBytes(size_t row, const std::string& column) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].Name != column) continue;
    const char* at = Rows[row].Image.data() + offsets_[i];
    return at[0] == 0 ? std::string() : std::string(at + 1, size_t(ColumnSize(columns_[i])));
  }
  return std::string();
}

void TVectorDataSet::AddRow(const TVariantArray& values) {
  Append();
  for (size_t i = 0; i < values.size(); ++i) Fields()[int32_t(i)]->SetValue(values[i]);
  Post();
}

void TVectorDataSet::SetMaster(TDataSource* source, const std::string& masterField,
                               const std::string& detailColumn) {
  detailColumn_ = detailColumn;
  masterLink_ = std::make_unique<TMasterDataLink>(this);
  // Field names and handlers are in place before the source is connected, so a notification raised
  // by SetDataSource finds a complete link.
  masterLink_->SetFieldNames(masterField);
  masterLink_->OnMasterChange = [this] { MasterChanged(); };
  masterLink_->OnMasterDisable = [this] { MasterChanged(); };
  masterLink_->SetDataSource(source);
}

TDataSource* TVectorDataSet::GetDataSource() const {
  return masterLink_ ? masterLink_->DataSource() : nullptr;
}

// Recomputes the range and goes to its first row. A pending edit is ended first, while the old
// range still applies. With the link inactive or the master field null, every row shows.
void TVectorDataSet::MasterChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  const bool ranged = masterLink_->Active() && !masterLink_->Fields().empty();
  hasRange_ = ranged && !masterLink_->Fields()[0]->IsNull();
  if (hasRange_) rangeValue_ = masterLink_->Fields()[0]->AsInteger();
  First();
}

// Under a range, a row with a null detail column is hidden. The column is read as a 4-byte
// integer.
bool TVectorDataSet::Visible(const Row& row) const {
  if (!hasRange_) return true;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].Name != detailColumn_) continue;
    const char* at = row.Image.data() + offsets_[i];
    return at[0] != 0 && ReadInt(at + 1) == rangeValue_;
  }
  return true;
}

int32_t TVectorDataSet::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < Rows.size(); ++i)
    if (Rows[i].Id == id) return int32_t(i);
  return -1;
}

TRecordBuffer TVectorDataSet::AllocRecordBuffer() {
  return new char[size_t(bufferSize_)]();
}

void TVectorDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// Moves the cursor by mode, skips rows outside the range and fills the buffer. With gmCurrent the
// cursor stays: a position before or after the rows gives grBOF or grEOF, a hidden row grError. A
// lost position throws if doCheck is set.
TGetResult TVectorDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  const auto size = int32_t(Rows.size());
  if (position_ == kLost || (mode == gmCurrent && (position_ < 0 || position_ >= size))) {
    if (doCheck && position_ == kLost) throw ERowNotFound("Row not found");
    return position_ < 0 && position_ != kLost ? grBOF : position_ >= size ? grEOF : grError;
  }
  if (mode == gmCurrent && !Visible(Rows[size_t(position_)])) return grError;
  if (mode == gmNext) {
    // Steps before testing, so the current row is left behind. With ids 1 to 6 in order and the
    // odd ones visible, index 0 goes past 1 to 2, which is id 3.
    do ++position_;
    while (position_ < size && !Visible(Rows[size_t(position_)]));
    if (position_ >= size) {
      position_ = size;
      return grEOF;
    }
  } else if (mode == gmPrior) {
    do --position_;
    while (position_ >= 0 && !Visible(Rows[size_t(position_)]));
    if (position_ < 0) {
      position_ = -1;
      return grBOF;
    }
  }
  const Row& row = Rows[size_t(position_)];
  std::memcpy(buffer, row.Image.data(), size_t(recordSize_));
  int32_t recNo = 0;
  // The record number counts visible rows up to this one: with indexes 0, 2 and 4 visible, index 2
  // is record 2.
  for (int32_t i = 0; i <= position_; ++i) recNo += Visible(Rows[size_t(i)]);
  char* info = buffer + recInfoOffset_;
  WriteInt(info + kRecNoAt, recNo);
  info[kFlagAt] = char(bfCurrent);
  WriteInt(info + kRowIndexAt, position_);
  WriteInt(info + kIdAt, row.Id);
  // Runs after the record info is written, because GetRecNo reads it from CalcBuffer() in
  // dsCalcFields.
  GetCalcFields(buffer);
  return grOK;
}

int32_t TVectorDataSet::GetRecordCount() const {
  CheckActive();
  return int32_t(
      std::count_if(Rows.begin(), Rows.end(), [this](const Row& row) { return Visible(row); }));
}

int32_t TVectorDataSet::GetRecNo() const {
  CheckActive();
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || IsEmpty()) return 0;
  return ReadInt(buffer + recInfoOffset_ + kRecNoAt);
}

// Takes a number among the visible rows; the current number or one out of range leaves the cursor
// alone and fires neither scroll event.
void TVectorDataSet::SetRecNo(int32_t value) {
  CheckBrowseMode();
  if (value == RecNo()) return;
  int32_t index = -1;
  for (int32_t i = 0, seen = 0; i < int32_t(Rows.size()); ++i)
    if (Visible(Rows[size_t(i)]) && ++seen == value) index = i;
  if (index < 0) return;
  DoBeforeScroll();
  position_ = index;
  Resync(rmCenter);
  DoAfterScroll();
}

void TVectorDataSet::InternalInitFieldDefs() {
  FieldDefs().BeginUpdate();
  FieldDefs().Clear();
  for (size_t i = 0; i < columns_.size(); ++i) {
    TFieldDef* def =
        FieldDefs().Add(columns_[i].Name, columns_[i].Type, columns_[i].Size, columns_[i].Required);
    // Field numbers start at 1; GetFieldData and SetFieldData treat 0 or less as a field without a
    // stored column.
    def->SetFieldNo(int32_t(i) + 1);
  }
  FieldDefs().EndUpdate();
  FieldDefs().SetUpdated(true);
}

void TVectorDataSet::InternalOpen() {
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Computed after the fields are made and bound, since the calculated ones decide how much room
  // lies between the stored columns and the record info.
  recInfoOffset_ = recordSize_ + CalcFieldsSize();
  bufferSize_ = recInfoOffset_ + kRecInfoSize;
  SetBookmarkSize(4);
  position_ = -1;
  open_ = true;
}

void TVectorDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
}

void TVectorDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, size_t(recordSize_));
}

// Inserts before position, or at the end when it equals Rows.size(). Ids come from a counter, so
// deleting a row does not free its id.
void TVectorDataSet::StoreRow(int32_t position, TRecordBuffer buffer) {
  Rows.insert(Rows.begin() + position, Row{nextId_++, std::string(buffer, size_t(recordSize_))});
  position_ = position;
}

void TVectorDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  const auto size = int32_t(Rows.size());
  StoreRow(append ? size : std::clamp(position_, 0, size), buffer);
}

// With bfInserted the new row goes before the one whose id the buffer carries: if that is at index
// 3, the new row takes 3 and the other moves to 4. If it is gone, the end is used.
int32_t TVectorDataSet::InsertPosition(TRecordBuffer buffer) const {
  const char* info = buffer + recInfoOffset_;
  switch (TBookmarkFlag(info[kFlagAt])) {
    case bfBOF:
      return 0;
    case bfInserted: {
      const int32_t index = IndexOfId(ReadInt(info + kIdAt));
      return index < 0 ? int32_t(Rows.size()) : index;
    }
    default:
      return int32_t(Rows.size());
  }
}

void TVectorDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (State() == dsEdit) {
    if (position_ < 0 || position_ >= int32_t(Rows.size())) throw ERowNotFound("Row not found");
    Rows[size_t(position_)].Image.assign(ActiveBuffer(), size_t(recordSize_));
    return;
  }
  StoreRow(InsertPosition(ActiveBuffer()), ActiveBuffer());
}

void TVectorDataSet::InternalEdit() {
  if (position_ < 0 || position_ >= int32_t(Rows.size())) throw ERowNotFound("Row not found");
  oldImage_ = Rows[size_t(position_)].Image;
}

void TVectorDataSet::InternalDelete() {
  if (position_ < 0 || position_ >= int32_t(Rows.size())) throw ERowNotFound("Row not found");
  oldImage_ = Rows[size_t(position_)].Image;
  // position_ is left as it is and so names the row that followed, or the end if the last row
  // went.
  Rows.erase(Rows.begin() + position_);
}

void TVectorDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const char* info = buffer + recInfoOffset_;
  const int32_t index = IndexOfId(ReadInt(info + kIdAt));
  // A row that vanished leaves the cursor on the row that took its place.
  position_ = index >= 0 ? index : std::min(ReadInt(info + kRowIndexAt), int32_t(Rows.size()));
}

void TVectorDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  const int32_t index = bookmark.size() == 4 ? IndexOfId(ReadInt(bookmark.data())) : -1;
  position_ = index >= 0 ? index : kLost;
}

TBookmarkFlag TVectorDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return TBookmarkFlag(buffer[recInfoOffset_ + kFlagAt]);
}

void TVectorDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[recInfoOffset_ + kFlagAt] = char(flag);
}

TBookmark TVectorDataSet::GetBookmarkData(TRecordBuffer buffer) {
  return TBookmark(buffer + recInfoOffset_ + kIdAt, 4);
}

void TVectorDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) {
  std::memcpy(buffer + recInfoOffset_ + kIdAt, bookmark.data(), 4);
}

bool TVectorDataSet::BookmarkValid(const TBookmark& bookmark) {
  return bookmark.size() == 4 && IndexOfId(ReadInt(bookmark.data())) >= 0;
}

// Orders by present row position, not by id. An empty bookmark comes after a filled one, and an id
// that is gone counts as index -1, before every row.
int32_t TVectorDataSet::CompareBookmarks(const TBookmark& first, const TBookmark& second) {
  if (first.empty() || second.empty())
    return first.empty() == second.empty() ? 0 : first.empty() ? 1 : -1;
  const int32_t a = IndexOfId(ReadInt(first.data()));
  const int32_t b = IndexOfId(ReadInt(second.data()));
  return a < b ? -1 : a > b ? 1 : 0;
}

void TVectorDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + recordSize_, 0, size_t(CalcFieldsSize()));
}

void TVectorDataSet::DoOnNewRecord() {
  // Copies the link value before the base step, so an OnNewRecord handler sees it and the new row
  // falls inside the master's range.
  if (masterLink_ && masterLink_->Active() && !masterLink_->Fields().empty())
    FieldByName(detailColumn_)->AssignField(*masterLink_->Fields()[0]);
  TDataSet::DoOnNewRecord();
}

// Null means there is no record to read. In dsOldValue the result points into oldImage_, which has
// just the stored columns, hence GetFieldData refuses calculated fields there.
TRecordBuffer TVectorDataSet::FieldBuffer() const {
  switch (State()) {
    case dsCalcFields:
      return CalcBuffer();
    case dsOldValue:
      return const_cast<char*>(oldImage_.empty() ? nullptr : oldImage_.data());
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsBrowse:
    case dsBlockRead:
    case dsSetKey:
      return IsEmpty() ? nullptr : ActiveBuffer();
    default:
      return nullptr;
  }
}

bool TVectorDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = FieldBuffer();
  if (record == nullptr) return false;
  const char* at;
  if (field->FieldNo() > 0) {
    at = record + offsets_[size_t(field->FieldNo() - 1)];
  } else {
    if (State() == dsOldValue) return false;
    at = record + recordSize_ + field->Offset();
  }
  if (at[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, at + 1, size_t(field->DataSize()));
  return true;
}

void TVectorDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue && state != dsInternalCalc)
    DatabaseError("Dataset is not in edit or insert mode", this);
  TRecordBuffer record = FieldBuffer();
  char* at;
  if (field->FieldNo() > 0) {
    if (state == dsCalcFields) DatabaseError("Dataset is not in edit or insert mode", this);
    if (field->ReadOnly())
      DatabaseError(Format("Field '%s' cannot be modified", field->DisplayName().c_str()), this);
    // Before the first byte changes, so a refused value leaves the record as it was.
    field->Validate(buffer);
    at = record + offsets_[size_t(field->FieldNo() - 1)];
  } else {
    at = record + recordSize_ + field->Offset();
  }
  // A null buffer stores null: the flag goes to 0 and the data bytes are zeroed, so no old value
  // remains in the image.
  at[0] = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr)
    std::memcpy(at + 1, buffer, size_t(field->DataSize()));
  else
    std::memset(at + 1, 0, size_t(field->DataSize()));
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, intptr_t(field));
}

std::unique_ptr<TStream> TVectorDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead && State() != dsEdit && State() != dsInsert)
    DatabaseError("Dataset is not in edit or insert mode", this);
  TRecordBuffer record = FieldBuffer();
  // Points straight into the record buffer; with no record it is null, and the stream then starts
  // empty and stores nothing when freed.
  char* column = record == nullptr ? nullptr : record + offsets_[size_t(field->FieldNo() - 1)];
  return std::make_unique<TVectorBlobStream>(*this, column, field, mode);
}

}  // namespace platform
