// The cursor's seeks in its active order (to a key, to the n-th record, to a record slot), the
// range bounds and visible count they rest on, and the reload of the record at the position.
#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_page.h"

namespace arca {

// --- Counts ---

int32_t TDataCursor::RecordCount() const {
  if (FFiltersInEffect) return FFilterRecordCount;
  if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0) return 0;
  return std::max(FEndSequenceNumber - FBeginSequenceNumber + 1, 0);
}

int32_t TDataCursor::RecordNumber() {
  ResolvePosition();
  if (RecordCount() == 0 || FSequenceNumber <= 0) return 0;
  return FSequenceNumber - FBeginSequenceNumber + 1;
}

int32_t TDataCursor::PhysicalRecordNumber() {
  ResolvePosition();
  if (RecordCount() == 0) return 0;
  if (IsPhysicalNavigation()) return FCurRecordNumber;
  const TPage* page = FCurrentPage.get();
  if (page == nullptr || FCurKeyCounter < 1 || FCurKeyCounter > page->NumberOfKeys()) return 0;
  return page->GetRecordNumber(FCurKeyCounter);
}

int32_t TDataCursor::TotalRecordCount() const {
  return FDataTable->RecordCount();
}

// --- Range bounds ---

void TDataCursor::RefreshRangeBounds() {
  FRangeBeginKeyCounter = 0;
  if (IsPhysicalNavigation() || !FRangeInEffect || FFiltersInEffect) {
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = TotalRecordCount();
    return;
  }
  // Taken before the descents: a change met on the way leaves the landing unused.
  const uint64_t changes = FDataTable->IndexFile().ChangeCount();
  TPage& leaf = SearchPage();
  TLeafPosition begin;
  TIndexTree(IndexPages(), FIndexKeys)
      .RefreshRangeBounds(FBeginBuffer.data(), FEndBuffer.data(), FBeginSequenceNumber,
                          FEndSequenceNumber, &leaf, &begin);
  if (begin.KeyCounter < 1 || FBeginSequenceNumber < 1) return;
  FRangeBeginKeyCounter = begin.KeyCounter;
  FRangeBeginSequenceNumber = begin.SequenceNumber;
  FRangeBeginIndexPos = FIndexPos;
  FRangeBeginChangeCount = changes;
}

void TDataCursor::RefreshRangeAndFilters() {
  RefreshRangeBounds();
  if (!FFiltersInEffect) return;
  // Without active filters every record slot passes; deleted slots leave the bitmap as the walk
  // meets them.
  BuildFilterBitmaps();
  CalcFilterRecordCount();
  BuildFilterKeys();
}

// --- Steps with the range's rule ---

bool TDataCursor::KeyInRange(const uint8_t* Key) const {
  if (!FRangeInEffect) return true;
  return FIndexKeys.CompareKeys(Key, FBeginBuffer.data()) >= 0 &&
         FIndexKeys.CompareKeys(Key, FEndBuffer.data()) <= 0;
}

bool TDataCursor::StepKey(TPage& Page, bool Forward, int32_t& SequenceNumber, bool& Moved,
                          bool& Retry, int32_t& KeyCounter) {
  TIndexTree tree(IndexPages(), FIndexKeys);
  if (FFiltersInEffect) {
    if (FRangeInEffect)
      return Forward ? tree.NextFilteredKeyInRange(Page, SequenceNumber, Moved, Retry, KeyCounter,
                                                   FEndBuffer.data(), VisibleBitmap())
                     : tree.PriorFilteredKeyInRange(Page, SequenceNumber, Moved, Retry, KeyCounter,
                                                    FBeginBuffer.data(), VisibleBitmap());
    return Forward ? tree.NextFilteredKey(Page, SequenceNumber, Moved, Retry, KeyCounter,
                                          VisibleBitmap())
                   : tree.PriorFilteredKey(Page, SequenceNumber, Moved, Retry, KeyCounter,
                                           VisibleBitmap());
  }
  if (FRangeInEffect) {
    return Forward ? tree.NextKeyInRange(Page, SequenceNumber, Moved, Retry, KeyCounter,
                                         FEndBuffer.data())
                   : tree.PriorKeyInRange(Page, SequenceNumber, Moved, Retry, KeyCounter,
                                          FBeginBuffer.data());
  }
  return Forward ? tree.NextKey(Page, SequenceNumber, Moved, Retry, KeyCounter)
                 : tree.PriorKey(Page, SequenceNumber, Moved, Retry, KeyCounter);
}

bool TDataCursor::BackOffToRange(TPage& Page, bool Forward, int32_t& SequenceNumber, bool& Retry,
                                 int32_t& KeyCounter) {
  Retry = false;
  while (!KeyInRange(Page.GetKey(KeyCounter))) {
    bool moved = false;
    if (!StepKey(Page, Forward, SequenceNumber, moved, Retry, KeyCounter)) return false;
  }
  return true;
}

TPage& TDataCursor::SearchPage() {
  // The page is about to hold another leaf.
  FRangeBeginKeyCounter = 0;
  // The page of a closed table is never used again: a new open table gets a new page.
  if (!FSearchPage ||
      &FSearchPage->BufferedFile() != static_cast<TBufferedFile*>(&FDataTable->IndexFile()))
    FSearchPage = FDataTable->CreatePage(FIndexPos);
  return *FSearchPage;
}

void TDataCursor::TakeSearchPosition(int32_t KeyCounter, int32_t SequenceNumber) {
  std::swap(FCurrentPage, FSearchPage);
  FCurrentPageClearedFor = -1;
  FRangeBeginKeyCounter = 0;
  FCurrentPageChangeCount = FDataTable->IndexFile().ChangeCount();
  // A position found afresh leaves nothing to reposition (ExactFind seeks without settling one).
  FPositionPending = false;
  FCurKeyCounter = KeyCounter;
  FSequenceNumber = SequenceNumber;
}

bool TDataCursor::TakeRangeBeginLanding() {
  const TBufferedFile& file = FDataTable->IndexFile();
  if (FRangeBeginKeyCounter < 1 || !FRangeInEffect || FFiltersInEffect ||
      FRangeBeginIndexPos != FIndexPos || FRangeBeginChangeCount != file.ChangeCount() ||
      !FSearchPage || &FSearchPage->BufferedFile() != &file ||
      FRangeBeginKeyCounter > FSearchPage->NumberOfKeys() ||
      !KeyInRange(FSearchPage->GetKey(FRangeBeginKeyCounter)))
    return false;
  TakeSearchPosition(FRangeBeginKeyCounter, FRangeBeginSequenceNumber);
  FBOF = false;
  FEOF = false;
  return true;
}

bool TDataCursor::CurrentPageUnchanged() const {
  const TBufferedFile& file = FDataTable->IndexFile();
  return FCurrentPageChangeCount == file.ChangeCount() && FCurrentPage &&
         &FCurrentPage->BufferedFile() == &file;
}

// --- Seeks ---

bool TDataCursor::SetToKey(const uint8_t* Key, bool IsSoftSeek) {
  for (;;) {
    if (RecordCount() == 0) {
      ClearPosition();
      return false;
    }
    if (UseFilterKeyList()) return SetToKeyInFilterKeys(Key, IsSoftSeek);
    if (FRangeInEffect) {
      if (FIndexKeys.CompareKeys(Key, FBeginBuffer.data()) < 0) {
        MoveToFirst();
        return false;
      }
      if (FIndexKeys.CompareKeys(Key, FEndBuffer.data()) > 0) {
        MoveToLast();
        return false;
      }
    }
    TPage& leaf = SearchPage();
    TLeafPosition landed;
    if (!TIndexTree(IndexPages(), FIndexKeys)
             .SearchKey(Key, IsSoftSeek, FRangeInEffect ? FEndBuffer.data() : nullptr, leaf,
                        landed)) {
      ClearPosition();
      return false;
    }
    int32_t slot = landed.KeyCounter;
    int32_t sequence = landed.SequenceNumber;
    const bool visible = !FFiltersInEffect || KeyPassesFilters(leaf, slot);
    if (landed.Found && visible && KeyInRange(leaf.GetKey(slot))) {
      TakeSearchPosition(slot, sequence);
      FBOF = false;
      FEOF = false;
      return true;
    }
    if (!IsSoftSeek) return false;

    // The nearest visible key at or after Key; none: the last visible key, with EOF.
    if (!SettleSeek(leaf, !visible || FIndexKeys.CompareKeys(leaf.GetKey(slot), Key) < 0, sequence,
                    slot))
      continue;
    return false;
  }
}

bool TDataCursor::SettleSeek(TPage& Leaf, bool StepOn, int32_t SequenceNumber, int32_t KeyCounter) {
  bool retry = false;
  bool atEnd = false;
  if (StepOn) {
    bool moved = false;
    if (!StepKey(Leaf, /*Forward=*/true, SequenceNumber, moved, retry, KeyCounter)) {
      if (retry) {
        RefreshRangeAndFilters();
        return false;
      }
      atEnd = true;
    }
  }
  if (!KeyInRange(Leaf.GetKey(KeyCounter))) {
    atEnd = true;
    if (!BackOffToRange(Leaf, /*Forward=*/false, SequenceNumber, retry, KeyCounter)) {
      if (retry) {
        RefreshRangeAndFilters();
        return false;
      }
      ClearPosition();
      return true;
    }
  }
  TakeSearchPosition(KeyCounter, SequenceNumber);
  FBOF = false;
  FEOF = atEnd;
  return true;
}

void TDataCursor::SetToKeyPosition(int32_t n) {
  for (;;) {
    if (RecordCount() == 0) {
      ClearPosition();
      return;
    }
    if (IsPhysicalNavigation()) {
      int32_t slot = 0;
      if (n >= 1 && NextVisibleSlots(slot, n)) {
        FCurRecordNumber = slot;
        FBOF = false;
        FEOF = false;
      } else if (n < 1) {
        MoveToFirst();
        if (!FEOF) FBOF = true;
      } else {
        MoveToLast();
        if (!FBOF) FEOF = true;
      }
      return;
    }

    MoveToFirst();
    if (FBOF && FEOF) return;
    if (RecordNumber() > n) {
      FBOF = true;
      return;
    }
    MoveToLast();
    if (FBOF && FEOF) return;
    if (RecordNumber() < n) {
      FEOF = true;
      return;
    }
    if (UseFilterKeyList()) {
      SetToPositionInFilterKeys(n);
      return;
    }

    TPage& leaf = SearchPage();
    TLeafPosition landed;
    if (!TIndexTree(IndexPages(), FIndexKeys)
             .SearchPosition(n, FBeginSequenceNumber, leaf, landed)) {
      ClearPosition();
      return;
    }
    if (!SettleSeek(leaf, !landed.Found && landed.SequenceNumber - FBeginSequenceNumber + 1 < n,
                    landed.SequenceNumber, landed.KeyCounter))
      continue;
    return;
  }
}

void TDataCursor::SetToPhysicalPosition(int32_t n) {
  if (!IsPhysicalNavigation() || n == 0) return;
  FBOF = false;
  FEOF = false;
  FSequenceNumber = 0;
  FCurRecordNumber = std::clamp(n, 1, std::max(FDataTable->PhysicalRecordsUsed(), 1));
  RepositionPhysical();
}

// --- The record at the position ---

void TDataCursor::DeferReposition() {
  if (RecordCount() == 0) {
    ClearPosition();
    RefreshCurrentRecord(kDirectionNone);
    return;
  }
  FPositionPending = true;
}

void TDataCursor::ResolvePosition() {
  if (!FPositionPending) return;
  // A scope already open keeps its lock: a nested one would give it back on leaving.
  if (HoldsReadLock()) {
    RepositionCurrentRecord();
    return;
  }
  TReadScope read(*this);
  RepositionCurrentRecord();
}

void TDataCursor::RepositionCurrentRecord() {
  FPositionPending = false;
  if (RecordCount() == 0) {
    ClearPosition();
    RefreshCurrentRecord(kDirectionNone);
    return;
  }
  // A crack stays a crack: before the first or after the last visible record as they are now.
  // Nothing says which way the reads go next, so the crack's records are read without read-ahead.
  if (FBOF) {
    PositionAtBegin(/*ReadAhead=*/false);
    return;
  }
  if (FEOF) {
    PositionAtEnd(/*ReadAhead=*/false);
    return;
  }
  if (IsPhysicalNavigation()) {
    FSequenceNumber = 0;
    RepositionPhysical();
  } else {
    TKeyBuffer key;
    FIndexKeys.GetKeyValues(FCurrentRecord->Buffer(), key.data());
    if (!SetToVisibleKeyByWalk(key.data())) SetToKey(key.data(), true);
    // The record found, or the one that took its place, is the current record.
    if (!(FBOF && FEOF)) {
      FBOF = false;
      FEOF = false;
    }
  }
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionNone);
}

bool TDataCursor::LoadFromRecordWindow(int32_t Number, uint8_t Direction) {
  TDataFile& file = FDataTable->DataFile();
  if (Number < 1 || Number > FDataTable->PhysicalRecordsUsed()) return false;
  const uint8_t* bytes = FRecordWindow.Take(file, Number);
  if (bytes == nullptr) {
    if (!FRecordWindow.Serves(file, Number, Direction)) return false;
    // The table changed: the caller's read through the cache starts afresh.
    if (!FRecordWindow.Fill(file, *this, Number, Direction)) return false;
    bytes = FRecordWindow.Take(file, Number);
    if (bytes == nullptr) return false;
  }
  // As a read through the cache leaves it (GetRecord, then a copy of the slot).
  TRecord& current = *FCurrentRecord;
  const size_t size = size_t(current.Size());
  const size_t stored = std::min<size_t>(file.RecordLength(), size);
  std::memcpy(current.Buffer(), bytes, stored);
  if (stored < size) std::memset(current.Buffer() + stored, 0, size - stored);
  current.SetNumber(Number);
  if (!FCachedUpdates && current.Status() != kRecordDeleted) current.SetOriginalNumber(Number);
  current.SetIsDirty(false);
  FCurRecordNumber = Number;
  if (FHasExpressionFields) CalculateFields({current.Buffer(), size});
  return true;
}

void TDataCursor::RefreshCurrentRecord(uint8_t Direction) {
  RefreshRecord(PhysicalRecordNumber(), Direction);
}

void TDataCursor::RefreshRecord(int32_t Number, uint8_t Direction) {
  TRecord& current = *FCurrentRecord;
  FReadRecordSlot = 0;
  if (Number != 0 && LoadFromRecordWindow(Number, Direction)) {
    NoteRecordRead(Number);
    return;
  }
  if (Number != 0) {
    TRecord* record = nullptr;
    const bool readAhead = Direction != kDirectionNone;
    bool read = GetRecord(Number, readAhead, Direction, record, true);
    // The read found the table changed: the caches were dropped and the headers read again.
    if (!read && Number <= FDataTable->PhysicalRecordsUsed())
      read = GetRecord(Number, readAhead, Direction, record, true);
    if (read) {
      current.Copy(*record);
      FDataTable->PutRecord(record);
      current.SetIsDirty(false);
      FCurRecordNumber = Number;
      // The record just read is the current one: as the window's read leaves it.
      if (FHasExpressionFields) CalculateFields({current.Buffer(), size_t(current.Size())});
      NoteRecordRead(Number);
      return;
    }
  }
  std::memset(current.Buffer(), 0, static_cast<size_t>(current.Size()));
  current.SetNumber(0);
  CalculateFields(CurrentRecordBuffer());
}

void TDataCursor::NoteRecordRead(int32_t Number) {
  // Only a step in index order asks.
  if (IsPhysicalNavigation()) return;
  FReadRecordSlot = Number;
  FReadRecordChangeCount = FDataTable->DataFile().ChangeCount();
}

bool TDataCursor::ReadAtInsideKey() const {
  if (FHasExpressionFields || FCachedUpdates || FFiltersInEffect || !CurrentPageUnchanged())
    return false;
  const TPage& page = *FCurrentPage;
  if (FCurKeyCounter < 1 || FCurKeyCounter > page.NumberOfKeys()) return false;
  const int32_t number = page.GetRecordNumber(FCurKeyCounter);
  return number != 0 && number == FReadRecordSlot;
}

bool TDataCursor::SlotAsRead(int32_t Number) const {
  return Number != 0 && Number == FReadRecordSlot &&
         FReadRecordChangeCount == FDataTable->DataFile().ChangeCount();
}

bool TDataCursor::CompareCurrentRecordToKey(const uint8_t* Key, uint16_t CompareLength) {
  if ((FBOF && FEOF) || PhysicalRecordNumber() == 0) return false;
  TKeyBuffer current;
  FIndexKeys.GetKeyValues(FCurrentRecord->Buffer(), current.data());
  return FIndexKeys.CompareKeys(Key, current.data(), CompareLength) == 0;
}

}  // namespace arca
