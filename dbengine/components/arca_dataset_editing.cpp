// TArcaDataSet: editing, posting, bookmarks, refresh, read sizes and index information.
#include <algorithm>
#include <cstring>

#include "dbengine/components/arca_dataset.h"
#include "dbengine/storage/engine/data_engine.h"
#include "platform/data/database_error.h"
#include "platform/rtl/ansi_text.h"

namespace arca {

using namespace platform;

// Turns the dataset's editing, bookmark, refresh and index calls into operations of the engine
// cursor FHandle, which works on the record image inside a dataset buffer. Edit, delete and new
// record first fill FOldRecordBuffer with the image from before the change; posting then modifies
// or appends, depending on the state. Post and Cancel also end key entry (dsSetKey), where
// FKeyBuffer is kept or restored instead of a record. FRefreshing spans a refresh, from
// DoBeforeRefresh to InternalRefresh, and makes a lost bookmark tolerable in between.
void TArcaDataSet::InternalEdit() {
  if (FHandle == nullptr) return;
  TRecordBuffer buffer = ActiveBuffer();
  uint16_t code = 0;
  std::string message;
  try {
    code = FHandle->GetCurrentRecord(RecordImage(buffer), true);
  } catch (const std::exception& e) {
    code = TDataEngine::ConvertExceptionToCode(e);
    message = e.what();
  }
  // A failed read is held in code and message until here, so the old image is stored before
  // CheckError gets to raise it.
  std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
  FHandle->CheckError(code, message);
}

void TArcaDataSet::InternalPost() {
  TArcaBaseDataSet::InternalPost();
  if (FHandle == nullptr) return;
  // States other than dsEdit, such as an insert, append the buffer as a new record.
  if (State() == dsEdit)
    FHandle->ModifyRecord(RecordImage(ActiveBuffer()), true, true, false);
  else
    FHandle->AppendRecord(RecordImage(ActiveBuffer()), true, true, false, false, false);
}

void TArcaDataSet::InternalAddRecord(TRecordBuffer Buffer, bool) {
  FHandle->AppendRecord(RecordImage(Buffer), true, true, false, false, false);
}

void TArcaDataSet::DoBeforeDelete() {
  // Copied before the inherited step, so whatever that step triggers already finds the old image
  // in place.
  std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), FRecordSize);
  TArcaBaseDataSet::DoBeforeDelete();
}

void TArcaDataSet::InternalDelete() {
  if (FHandle == nullptr) return;
  // Pending BLOB work on this record is dropped while the record still exists, before the cursor
  // deletes it.
  FHandle->CancelAllBlobs(RecordImage(ActiveBuffer()));
  FHandle->DeleteRecord(RecordImage(ActiveBuffer()), true);
}

void TArcaDataSet::InternalCancel() {
  if (FHandle == nullptr) return;
  try {
    if (State() == dsEdit) FHandle->CancelRecord();
    // Changed buffers that a stream opened stay open here; the framework's CloseBlob of each
    // BLOB field, which follows, frees them and with them the pending change.
    FHandle->CancelAllBlobs(RecordImage(ActiveBuffer()));
  } catch (...) {
    // During destruction a failing cancel is swallowed so that the teardown can go on; otherwise
    // the caller gets the error.
    if (!Destroying()) throw;
  }
}

void TArcaDataSet::Post() {
  TArcaBaseDataSet::Post();
  // The inherited Post has dealt with record states; a state that is still dsSetKey means a search
  // key was being entered.
  if (State() != dsSetKey) return;
  DataEvent(deCheckBrowseMode, 0);
  // The first byte of the key buffer records whether a key value was entered. It is set before
  // SetState leaves key entry.
  FKeyBuffer[0] = Modified() ? 1 : 0;
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TArcaDataSet::Cancel() {
  TArcaBaseDataSet::Cancel();
  if (State() != dsSetKey) return;
  DataEvent(deCheckBrowseMode, 0);
  // The last slot of FKeyBuffers holds the copy of the key to go back to, so cancelling undoes the
  // values entered.
  const std::vector<char>& saved = FKeyBuffers[kKeyBufferCount - 1];
  std::memcpy(FKeyBuffer, saved.data(), saved.size());
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TArcaDataSet::DoOnNewRecord() {
  TRecordBuffer buffer = ActiveBuffer();
  if (FCopyOnAppend && buffer != nullptr && RecordBufferCount() > 0) {
    // CloneCurrentRecord takes the cursor's record, so the cursor must first be brought to the
    // dataset's current one.
    UpdateCursorPos();
    FHandle->CloneCurrentRecord(RecordImage(buffer));
    std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
  } else {
    FHandle->InitRecord(RecordImage(FOldRecordBuffer.data()));
  }
  TArcaBaseDataSet::DoOnNewRecord();
}

// --- Bookmarks ---

TBookmarkFlag TArcaDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  // The flag is a single byte, 4 bytes into the area that starts at FRecInfoOfs; SetBookmarkFlag
  // writes the same place.
  return static_cast<TBookmarkFlag>(Buffer[FRecInfoOfs + 4]);
}

void TArcaDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Flag) {
  Buffer[FRecInfoOfs + 4] = static_cast<char>(Flag);
}

TBookmark TArcaDataSet::GetBookmarkData(TRecordBuffer Buffer) {
  // The size is passed explicitly because a bookmark is binary and may contain zero bytes.
  return TBookmark(Buffer + FBookmarkOfs, size_t(BookmarkSize()));
}

void TArcaDataSet::SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Bookmark) {
  // Capped at the bookmark slot, so a longer bookmark can't overwrite what lies behind it in the
  // buffer.
  std::memcpy(Buffer + FBookmarkOfs, Bookmark.data(),
              std::min(Bookmark.size(), size_t(BookmarkSize())));
}

namespace {

std::span<const uint8_t> BookmarkBytes(const TBookmark& Bookmark) {
  return {reinterpret_cast<const uint8_t*>(Bookmark.data()), Bookmark.size()};
}

}  // namespace

void TArcaDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  // The record may have been deleted by another component meanwhile; a refresh then goes on from
  // the nearest record.
  if (!FHandle->SetToBookmark(BookmarkBytes(Bookmark), FRefreshing) && !FRefreshing)
    FHandle->CheckError(ARCA_NOCURRREC, {});
}

void TArcaDataSet::DoBeforeRefresh() {
  FRefreshing = true;
  TArcaBaseDataSet::DoBeforeRefresh();
}

void TArcaDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  InternalGotoBookmark(GetBookmarkData(Buffer));
}

// Returns -1, 0 or 1 when the cursor isn't asked. An empty bookmark sorts after a filled one:
// empty against filled gives 1, the reverse -1, and two empty ones are equal.
int32_t TArcaDataSet::CompareBookmarks(const TBookmark& First, const TBookmark& Second) {
  if (First.empty() && Second.empty()) return 0;
  if (Second.empty()) return -1;
  if (First.empty()) return 1;
  // Without a cursor the size is 0, which leads to the byte comparison below.
  const size_t size = FHandle != nullptr ? FHandle->BookmarkSize() : 0;
  if (size > 0 && First.size() == size && Second.size() == size)
    return FHandle->CompareBookmarks(BookmarkBytes(First), BookmarkBytes(Second));
  // Not comparable by the cursor: ordered by their bytes, equal only when identical.
  const int order = First.compare(Second);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool TArcaDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (FHandle == nullptr || Bookmark.empty() || Bookmark.size() < FHandle->BookmarkSize())
    return false;
  // The test really moves the cursor to the bookmark, so the dataset is told beforehand that the
  // cursor position no longer matches its own.
  CursorPosChanged();
  return FHandle->SetToBookmark(BookmarkBytes(Bookmark), false);
}

void TArcaDataSet::InternalRefresh() {
  // Cleared before the refresh runs, so an exception there can't leave later bookmark moves in the
  // tolerant mode.
  FRefreshing = false;
  if (FHandle != nullptr) FHandle->Refresh();
}

// --- Read sizes ---

void TArcaDataSet::SetRemoteReadSize(int32_t Value) {
  if (Value <= 0 || Value == FRemoteReadSize) return;
  // An open dataset without a cursor keeps its old size, as there is nothing to apply the new one
  // to.
  if (Active() && FHandle == nullptr) return;
  FRemoteReadSize = Value;
  if (FHandle != nullptr) FHandle->SetRecordsToRead(Value);
}

void TArcaDataSet::SetLocalReadSize(int32_t Value) {
  if (Value <= 0 || Value == FLocalReadSize) return;
  if (Active() && FHandle == nullptr) return;
  FLocalReadSize = Value;
  if (FHandle != nullptr) FHandle->SetReadAheadRecords(Value);
}

void TArcaDataSet::SetBlockReadSize(int32_t Value) {
  TArcaBaseDataSet::SetBlockReadSize(Value);
  // A value of 0 or less reaches the base class but leaves the remote read size as it was.
  SetRemoteReadSize(Value);
}

// --- Index information ---

void TArcaDataSet::GetIndexInfo() {
  // A result set, like a missing cursor, is passed as null, so no index is read from it.
  FIndexInfo.Read(FHandle != nullptr && !FHandle->ResultSet() ? FHandle : nullptr);
}

void TArcaDataSet::SwitchToIndex(const std::string& IndexName) {
  // The order matters: a range belongs to the keys of the old index, so it is reset before the
  // index changes.
  if (FHandle->RangeInEffect()) FHandle->ResetRange();
  UpdateCursorPos();
  FHandle->SetIndexName(Utf8ToAnsi(IndexName));
  FIndexInfo = TActiveIndexInfo();
  // The buffers are released before the record and bookmark sizes change, since their layout is
  // computed from both; they are allocated again further down.
  SetBufListSize(0);
  FRecordSize = FHandle->RecordSize();
  SetBookmarkSize(FHandle->BookmarkSize());
  ComputeBufferLayout();
  FOldRecordBuffer.assign(FRecBufSize, 0);
  try {
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    // Without buffers the dataset can't stay open, so it is made inactive and its cursor closed
    // before the error goes on.
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
  GetIndexInfo();
}

}  // namespace arca
