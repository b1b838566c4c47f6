// The ring of record buffers, navigation, resynchronisation and bookmarks of TDataSet.
#include <algorithm>

#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

namespace platform {

// Null only while no buffers are allocated. With recordCount_ at 0 it still returns a buffer, but
// one that holds no fetched record.
TRecordBuffer TDataSet::ActiveBuffer() const {
  return buffers_.empty() ? nullptr : buffers_[size_t(activeRecord_)];
}

// The slot just behind the valid rows is the spare. It exists because the list is kept one longer
// than bufferCount_.
TRecordBuffer TDataSet::TempBuffer() const {
  return buffers_.empty() ? nullptr : buffers_[size_t(recordCount_)];
}

void TDataSet::SetBufListSize(int32_t count) {
  // Without room for the present rows plus the spare, the rows are given up before their buffers
  // are freed from the back.
  if (count < recordCount_ + 1) ClearBuffers();
  while (int32_t(buffers_.size()) > count) {
    TRecordBuffer buffer = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(buffer);
  }
  while (int32_t(buffers_.size()) < count) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int32_t count = 1;
  for (TDataSource* source : dataSources_)
    for (int32_t i = 0; i < source->DataLinkCount(); ++i)
      count = std::max(count, source->DataLinks(i)->BufferCount());
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(int32_t value) {
  if (value == bufferCount_) return;
  if (value < bufferCount_ && recordCount_ > 0) {
    // Drops records from the front so that the active record stays in the smaller ring.
    const int32_t drop = std::max(0, activeRecord_ - (value - 1));
    // Shrinking from 5 to 3 with row 4 active drops 4 - 2 = 2 rows from the front, so the active
    // record ends in row 2. Rows beyond the new size are cut off at the back.
    for (int32_t i = 0; i < drop; ++i) MoveBuffer(0, int32_t(buffers_.size()) - 1);
    activeRecord_ -= drop;
    recordCount_ = std::min(recordCount_ - drop, value);
    CursorPosChanged();
  }
  // The slots must exist before bufferCount_ grows, because GetNextRecords reads into them.
  SetBufListSize(value + 1);
  bufferCount_ = value;
  GetNextRecords();
}

// Moves the pointer, not the record bytes. The target is the index after removal: moving 0 to 3
// turns A B C D into B C D A.
void TDataSet::MoveBuffer(int32_t from, int32_t to) {
  if (from == to) return;
  TRecordBuffer buffer = buffers_[size_t(from)];
  buffers_.erase(buffers_.begin() + from);
  buffers_.insert(buffers_.begin() + to, buffer);
}

// Resets the bookkeeping and keeps the buffers allocated. Both bof_ and eof_ being true describes
// an empty dataset.
void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

// Expects the first fetched record in buffers_[0] and the cursor on that record.
void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Brings the subclass's cursor to the record in the given row, and does nothing when
// currentRecord_ says it is there already.
void TDataSet::SetCurrentRecord(int32_t index) {
  if (currentRecord_ == index) return;
  TRecordBuffer buffer = buffers_[size_t(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    // The edge flags lead to positions outside the data: before the first record, so that gmNext
    // finds it, or behind the last, so that gmPrior does.
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      // The current record of an append is the last record.
      if (state_ == dsInsert && index == activeRecord_)
        GetRecord(buffers_[size_t(recordCount_)], gmPrior, false);
      break;
  }
  currentRecord_ = index;
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    // Here the cursor stands on the record that follows the new one, so it is read with gmCurrent;
    // gmNext would skip it.
    if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // Reads into the spare slot, so a failed fetch leaves the visible rows as they were.
  if (GetRecord(buffers_[size_t(recordCount_)], mode, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // In a full ring the front row becomes the spare: A B C n turns into B C n A. activeRecord_ is
    // not adjusted, which is left to the caller.
    MoveBuffer(0, recordCount_);
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[size_t(recordCount_)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // In a full ring the last row becomes the spare. Otherwise the ring grows and activeRecord_
    // moves up by one to stay on the same record.
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

int32_t TDataSet::GetNextRecords() {
  int32_t count = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++count;
  return count;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t count = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set again after the fetch, because ActivateBuffers clears it when the first record arrives.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // Each record put in front raises activeRecord_, so the last record of the data stays active
    // while the ring fills.
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records really moved. With records 1 to 3 in a full ring of three,
// row 1 active and four records in all, MoveBy(3) steps to record 3, fetches record 4, then hits
// the end: it returns 2 with eof_ set and scrolled at -1.
int32_t TDataSet::MoveBy(int32_t distance) {
  CheckBrowseMode();
  int32_t moved = 0;
  // Tested after CheckBrowseMode, since a post or cancel there resynchronises the ring and can
  // change bof_ and eof_.
  if ((distance > 0 && eof_) || (distance < 0 && bof_) || distance == 0) return 0;
  DoBeforeScroll();
  bof_ = false;
  eof_ = false;
  const int32_t oldRecordCount = recordCount_;
  int32_t scrolled = 0;
  auto notify = [&] {
    // A ring that grew needs a full change event. Otherwise the distance tells by how many rows
    // the contents shifted, 0 when just the active row changed.
    if (recordCount_ != oldRecordCount)
      DataEvent(deDataSetChange, 0);
    else
      DataEvent(deDataSetScroll, scrolled);
  };
  try {
    for (; distance > 0; --distance, ++moved) {
      if (activeRecord_ < recordCount_ - 1) {
        ++activeRecord_;
        continue;
      }
      // Taken before the fetch, because the rows shift only if the ring was already full.
      const bool ringFull = recordCount_ >= bufferCount_;
      if (!GetNextRecord()) {
        eof_ = true;
        break;
      }
      if (ringFull) --scrolled;
      activeRecord_ = recordCount_ - 1;
    }
    for (; distance < 0; ++distance, --moved) {
      if (activeRecord_ > 0) {
        --activeRecord_;
        continue;
      }
      const bool ringFull = recordCount_ >= bufferCount_;
      if (!GetPriorRecord()) {
        bof_ = true;
        break;
      }
      if (ringFull) ++scrolled;
      activeRecord_ = 0;
    }
  } catch (...) {
    notify();
    throw;
  }
  notify();
  DoAfterScroll();
  return moved;
}

// Rebuilds the ring around the cursor's record. Without rmExact a vanished record, such as one
// just deleted, is replaced by the next or else the prior one, and the ring is emptied if neither
// exists.
void TDataSet::Resync(TResyncMode mode) {
  if (buffers_.empty()) return;
  TRecordBuffer spare = buffers_[size_t(recordCount_)];
  if ((mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError("Record not found", this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK &&
             GetRecord(spare, gmNext, false) != grOK && GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of rows wanted above the record, taken before ActivateBuffers zeroes activeRecord_.
  // Centring in 5 buffers gives (5 - 1) / 2 = 2.
  int32_t before = (mode & rmCenter) != 0 ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    // Near the end of the data the following records do not fill the ring, so earlier ones take
    // the remaining rows.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Resync starts from the cursor, so this keeps the active record current across the refresh.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  DoAfterRefresh();
}

void TDataSet::SetRecNo(int32_t) {}

bool TDataSet::BookmarkAvailable() const {
  return Active() && state_ != dsInsert && recordCount_ > 0 &&
         const_cast<TDataSet*>(this)->GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
  if (!BookmarkAvailable()) return TBookmark();
  return const_cast<TDataSet*>(this)->GetBookmarkData(ActiveBuffer());
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark returns before CheckBrowseMode, so a pending edit stays open.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // The exact mode raises an error if the bookmarked record can no longer be read.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// This implementation accepts no bookmark, and CompareBookmarks below reports every pair as equal.
bool TDataSet::BookmarkValid(const TBookmark&) {
  return false;
}

int32_t TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) {
  return 0;
}

}  // namespace platform
