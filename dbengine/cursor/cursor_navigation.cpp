// The cursor's moves: to the cracks before the first and after the last visible record, one or
// more records forward or back, to a record number, onto another cursor's record, and the
// current, next and prior record handed to the caller.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

// --- Record buffers of the caller ---

void TDataCursor::ThrowRecordBufferTooSmall() {
  throw std::length_error("record buffer smaller than RecordSize");
}

uint16_t TDataCursor::DeliverRecord(std::span<uint8_t> RecordBuffer, uint16_t Result) {
  if (RecordBuffer.empty()) return Result;
  if (Result == 0)
    std::memcpy(RecordBuffer.data(), FCurrentRecord->Buffer(), FRecordSize);
  else
    std::memset(RecordBuffer.data(), 0, FRecordSize);
  return Result;
}

uint16_t TDataCursor::DeliverPosition(std::span<uint8_t> RecordBuffer) {
  if (FBOF && FEOF) return DeliverRecord(RecordBuffer, ARCA_NOCURRREC);
  if (FBOF) return DeliverRecord(RecordBuffer, ARCA_BOF);
  if (FEOF) return DeliverRecord(RecordBuffer, ARCA_EOF);
  return DeliverRecord(RecordBuffer, 0);
}

// --- Public operations ---

void TDataCursor::SetToBegin() {
  RequireOpen();
  // The move finds the position afresh: a pending reposition is not needed first.
  FPositionPending = false;
  TRefreshingRead read(*this);
  PositionAtBegin(/*ReadAhead=*/true);
}

void TDataCursor::SetToEnd() {
  RequireOpen();
  FPositionPending = false;
  TRefreshingRead read(*this);
  PositionAtEnd(/*ReadAhead=*/true);
}

bool TDataCursor::PositionOnNoRecords() {
  if (RecordCount() != 0 || FFilterKeysPending || FilterKeyListInUse()) return false;
  ClearPosition();
  RefreshRecord(0, kDirectionNone);
  return true;
}

void TDataCursor::PositionAtBegin(bool ReadAhead) {
  FPositionPending = false;
  if (PositionOnNoRecords()) return;
  MoveToFirst();
  RefreshCurrentRecord(ReadAhead ? kDirectionForward : kDirectionNone);
  VerifyCurrentRecord(kDirectionForward);
  const int32_t verified = VerifiedPosition();
  MoveBy(-1);
  if (StayedOnVerified(verified, /*AtBegin=*/true)) return;
  RefreshCurrentRecord(ReadAhead ? kDirectionBackward : kDirectionNone);
  VerifyCurrentRecord(kDirectionBackward);
}

void TDataCursor::PositionAtEnd(bool ReadAhead) {
  FPositionPending = false;
  if (PositionOnNoRecords()) return;
  MoveToLast();
  RefreshCurrentRecord(ReadAhead ? kDirectionBackward : kDirectionNone);
  VerifyCurrentRecord(kDirectionBackward);
  const int32_t verified = VerifiedPosition();
  MoveBy(1);
  if (StayedOnVerified(verified, /*AtBegin=*/false)) return;
  RefreshCurrentRecord(ReadAhead ? kDirectionForward : kDirectionNone);
  VerifyCurrentRecord(kDirectionForward);
}

int32_t TDataCursor::VerifiedPosition() {
  return FBOF || FEOF ? 0 : PhysicalRecordNumber();
}

bool TDataCursor::StayedOnVerified(int32_t Verified, bool AtBegin) {
  // Without filters (whose callbacks see every verification) the verification that way accepts
  // the record again, and keeps only that end's flag.
  return Verified != 0 && !FFiltersInEffect && FBOF == AtBegin && FEOF == !AtBegin &&
         SlotAsRead(Verified) && PhysicalRecordNumber() == Verified;
}

bool TDataCursor::SetToRecordNumber(int32_t Value) {
  RequireOpen();
  TRefreshingRead read(*this);
  SetToKeyPosition(Value);
  RefreshCurrentRecord(kDirectionForward);
  VerifyCurrentRecord(kDirectionForward);
  return Value >= 1 && RecordNumber() == Value;
}

uint16_t TDataCursor::GetCurrentRecord(std::span<uint8_t> RecordBuffer, bool LockIt) {
  CheckRecordBuffer(RecordBuffer);
  TRefreshingRead read(*this);
  // The lock is asked for the record the cursor stands on, never at a crack.
  if (LockIt && !FBOF && !FEOF && PhysicalRecordNumber() != 0) {
    const bool pessimistic = FDataDirectory->DataSession().LockProtocol() == lpPessimistic;
    const int32_t number = PhysicalRecordNumber();
    // Locking may find the table changed and read the current record again.
    if (pessimistic) LockRecord(number);
    FLastRecord->Copy(*FCurrentRecord);
    if (!FExclusive) {
      const bool stale =
          !RecordBuffer.empty() &&
          std::memcmp(RecordBuffer.data() + kRecordHashOffset,
                      FCurrentRecord->Buffer() + kRecordHashOffset, kMD5DigestSize) != 0;
      if (stale || FCurrentRecord->Status() == kRecordDeleted || PhysicalRecordNumber() != number) {
        if (pessimistic) UnlockRecord(number);
        RaiseError(ARCA_KEYORRECDELETED);
      }
    }
  }
  return DeliverPosition(RecordBuffer);
}

uint16_t TDataCursor::GetNextRecord(std::span<uint8_t> RecordBuffer) {
  CheckRecordBuffer(RecordBuffer);
  TRefreshingRead read(*this);
  MoveToNeighbour(/*Forward=*/true);
  return DeliverRecord(RecordBuffer, FEOF ? ARCA_EOF : 0);
}

uint16_t TDataCursor::GetPriorRecord(std::span<uint8_t> RecordBuffer) {
  CheckRecordBuffer(RecordBuffer);
  TRefreshingRead read(*this);
  MoveToNeighbour(/*Forward=*/false);
  return DeliverRecord(RecordBuffer, FBOF ? ARCA_BOF : 0);
}

uint16_t TDataCursor::CloneCurrentRecord(std::span<uint8_t> RecordBuffer) {
  CheckRecordBuffer(RecordBuffer);
  TRefreshingRead read(*this);
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionNone);
  if (FBOF && FEOF) return DeliverRecord(RecordBuffer, ARCA_NOCURRREC);
  if (RecordBuffer.empty()) return 0;

  std::memset(RecordBuffer.data(), 0, FRecordSize);
  const std::span<const uint8_t> current(FCurrentRecord->Buffer(), FRecordSize);
  std::vector<uint8_t> value;
  for (uint16_t position = 1; position <= FFieldCount; ++position) {
    const TFieldDefinition& field = *GetFieldDefinitionByPos(position);
    // Auto-increment fields stay blank, so that the insert gives them new values.
    if (field.DataType == dtInteger && field.SubType == stAutoInc) continue;
    const uint16_t number = FAlteringStructure ? static_cast<uint16_t>(field.FieldNum) : position;
    value.assign(std::max<size_t>(field.DataSize, kBlobReferenceSize), 0);
    bool blank = true;
    GetField(number, current, value, blank);
    if (blank) continue;
    if (field.DataType == dtBlob) {
      CloneBlob(number, current, RecordBuffer);
      continue;
    }
    PutField(number, RecordBuffer, value, true, false);
  }
  return 0;
}

void TDataCursor::SetToDataCursor(TDataCursor& SourceDataCursor) {
  RequireOpen();
  SourceDataCursor.ResolvePosition();
  TRefreshingRead read(*this);
  const TRecord* source = SourceDataCursor.FCurrentRecord.get();
  const bool sourceOnRecord = source != nullptr && SourceDataCursor.FDataTable != nullptr &&
                              !(SourceDataCursor.FBOF && SourceDataCursor.FEOF) &&
                              source->OriginalNumber() != 0;
  if (!sourceOnRecord) RaiseError(ARCA_RECNOTFOUND);

  if (IsPhysicalNavigation()) {
    const int32_t number = source->OriginalNumber();
    SetToPhysicalPosition(number);
    RefreshCurrentRecord(kDirectionNone);
    VerifyCurrentRecord(kDirectionNone);
    if ((FBOF && FEOF) || PhysicalRecordNumber() != number) RaiseError(ARCA_RECNOTFOUND);
    return;
  }
  TKeyBuffer key;
  FIndexKeys.GetKeyValues(source->Buffer(), key.data());
  const bool found = SetToKey(key.data(), false);
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionNone);
  if (!found || !CompareCurrentRecordToKey(key.data(), FIndexKeys.KeySize()))
    RaiseError(ARCA_RECNOTFOUND);
}

bool TDataCursor::SetToBookmark(std::span<const uint8_t> Bookmark, bool Near) {
  RequireOpen();
  if (Bookmark.size() < BookmarkSize())
    throw std::length_error("bookmark smaller than BookmarkSize");
  TRefreshingRead read(*this);
  if (IsPhysicalNavigation()) {
    const auto number = LoadFieldValue<int32_t>(Bookmark.data());
    if (number < 1) return false;
    const int32_t savedNumber = FCurRecordNumber;
    const bool savedBOF = FBOF;
    const bool savedEOF = FEOF;
    SetToPhysicalPosition(number);
    RefreshCurrentRecord(kDirectionNone);
    VerifyCurrentRecord(kDirectionNone);
    const bool found = !(FBOF && FEOF) && PhysicalRecordNumber() == number;
    if (!found && !Near) {
      FCurRecordNumber = savedNumber;
      FBOF = savedBOF;
      FEOF = savedEOF;
      RepositionCurrentRecord();
    }
    return found;
  }
  const bool found = SetToKey(Bookmark.data(), Near);
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionNone);
  return found && CompareCurrentRecordToKey(Bookmark.data(), FIndexKeys.KeySize());
}

void TDataCursor::Refresh() {
  RequireOpen();
  TRefreshingRead read(*this, /*KeepPendingCrack=*/true);
}

// --- Verification ---

bool TDataCursor::CurrentRecordAcceptable() {
  // No record slot without visible records.
  const int32_t number = PhysicalRecordNumber();
  if (number == 0) return false;
  // A deleted slot leaves the bitmaps as the walk meets it.
  return RecordInRangeAndFilters(number, *FCurrentRecord);
}

void TDataCursor::VerifyCurrentRecord(uint8_t Direction) {
  const bool backward = Direction == kDirectionBackward;
  const int32_t step = backward ? -1 : 1;
  const uint8_t fallback = backward ? kDirectionForward : kDirectionBackward;
  bool& edge = backward ? FBOF : FEOF;
  bool& otherEdge = backward ? FEOF : FBOF;

  while (!edge && !CurrentRecordAcceptable()) {
    StepPastRejectedRecord(step);
    RefreshCurrentRecord(Direction);
  }
  if (!edge) return;
  // The end was reached: the nearest acceptable record walking back becomes the position, with
  // the end's flag set.
  for (;;) {
    if (CurrentRecordAcceptable()) {
      edge = true;
      otherEdge = false;
      return;
    }
    StepPastRejectedRecord(-step);
    if (otherEdge) {
      FBOF = true;
      FEOF = true;
      return;
    }
    RefreshCurrentRecord(fallback);
  }
}

void TDataCursor::StepPastRejectedRecord(int32_t Step) {
  if (UseFilterKeyList()) DropCurrentFilterKey(Step > 0);
  MoveBy(Step);
}

// --- Moves ---

void TDataCursor::MoveToNeighbour(bool Forward) {
  const uint8_t direction = Forward ? kDirectionForward : kDirectionBackward;
  bool pastRange = false;
  bool keyInside = false;
  const int32_t number = StepToAdjacentSlot(Forward, pastRange, keyInside);
  // The current key is the range's last that way: the walk runs out on the record it stands on,
  // which was verified when it was reached and which a new read would give unchanged. The step
  // checked the leaf copy and the key counter, so the key's slot is the position's.
  if (pastRange && SlotAsRead(FCurrentPage->GetRecordNumber(FCurKeyCounter))) {
    (Forward ? FEOF : FBOF) = true;
    return;
  }
  if (number == 0) {
    if (Forward ? FBOF : FEOF)
      MoveToOuterRecord(/*First=*/Forward);
    else
      MoveBy(Forward ? 1 : -1);
    RefreshCurrentRecord(direction);
    VerifyCurrentRecord(direction);
    return;
  }
  RefreshRecord(number, direction);
  if (keyInside && ReadAtInsideKey()) return;
  if (!RecordInRangeAndFilters(number, *FCurrentRecord)) VerifyCurrentRecord(direction);
}

int32_t TDataCursor::StepToAdjacentSlot(bool Forward, bool& PastRange, bool& KeyInside) {
  if (FBOF || FEOF || FPositionPending || RecordCount() == 0) return 0;
  const int32_t step = Forward ? 1 : -1;
  if (IsPhysicalNavigation()) {
    const int32_t next = FCurRecordNumber + step;
    if (FCurRecordNumber < 1 || next < 1 || next > FFilterBitmap.BitCount() || !VisibleBit(next))
      return 0;
    FCurRecordNumber = next;
    return next;
  }
  // Keys a filter hides, and a leaf copy older than the cache, are MoveBy's.
  if (FFiltersInEffect || !CurrentPageUnchanged()) return 0;
  const TPage& page = *FCurrentPage;
  const int32_t count = page.NumberOfKeys();
  const int32_t slot = FCurKeyCounter + step;
  if (page.Number() < 1 || page.KeySize() != FIndexKeys.KeySize() || FCurKeyCounter < 1 ||
      FCurKeyCounter > count || slot < 1 || slot > count)
    return 0;
  // A key beyond the range's bound in the direction of the step ends the walk there.
  if (FRangeInEffect) {
    const uint8_t* key = page.GetKey(slot);
    const int order =
        FIndexKeys.CompareKeys(key, Forward ? FEndBuffer.data() : FBeginBuffer.data());
    if (Forward ? order > 0 : order < 0) {
      PastRange = true;
      return 0;
    }
    const int other =
        FIndexKeys.CompareKeys(key, Forward ? FBeginBuffer.data() : FEndBuffer.data());
    KeyInside = Forward ? other >= 0 : other <= 0;
  }
  const int32_t number = page.GetRecordNumber(slot);
  if (number == 0) return 0;
  FCurKeyCounter = slot;
  FSequenceNumber += step;
  return number;
}

void TDataCursor::ClearPosition() {
  FSequenceNumber = 0;
  FBeginSequenceNumber = 0;
  FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FCurRecordNumber = 0;
  FFilterKeyPos = 0;
  FPositionPending = false;
  FBOF = true;
  FEOF = true;
  FCurrentPageChangeCount = 0;
  if (FCurrentPage && FCurrentPageClearedFor != FIndexPos) {
    FCurrentPage->Initialize(FIndexPos);
    FCurrentPage->SetNumber(0);
    FCurrentPageClearedFor = FIndexPos;
  }
}

bool TDataCursor::MoveToFirst() {
  return MoveToOuterRecord(/*First=*/true);
}

void TDataCursor::MoveToLast() {
  MoveToOuterRecord(/*First=*/false);
}

bool TDataCursor::MoveToOuterRecord(bool First) {
  for (;;) {
    if (RecordCount() == 0) {
      ClearPosition();
      return false;
    }
    if (IsPhysicalNavigation()) {
      int32_t slot = First ? 0 : FDataTable->PhysicalRecordsUsed() + 1;
      if (!(First ? NextVisibleSlots(slot, 1) : PriorVisibleSlots(slot, 1))) {
        ClearPosition();
        return false;
      }
      FCurRecordNumber = slot;
      FSequenceNumber = 0;
      FBOF = false;
      FEOF = false;
      return false;
    }
    if (UseFilterKeyList()) {
      PositionOnFilterKey(First ? 0 : FFilterKeys.Count() - 1);
      return false;
    }
    if (First && TakeRangeBeginLanding()) return true;
    TIndexTree tree(IndexPages(), FIndexKeys);
    TPage& leaf = SearchPage();
    TLeafPosition landed;
    const uint8_t* bound = First ? FBeginBuffer.data() : FEndBuffer.data();
    const bool found = FRangeInEffect ? tree.SearchKey(bound, First, nullptr, leaf, landed)
                       : First        ? tree.FirstKey(leaf, landed)
                                      : tree.LastKey(leaf, landed);
    if (!found) {
      ClearPosition();
      return false;
    }
    int32_t slot = landed.KeyCounter;
    int32_t sequence = landed.SequenceNumber;
    if (FRangeInEffect) {
      // Every key of the leaf lies beyond the bound (below the begin key, above the end key): the
      // nearest key of the neighbouring leaf.
      const int order = FIndexKeys.CompareKeys(leaf.GetKey(slot), bound);
      if (First ? order < 0 : order > 0) {
        bool moved = false;
        bool retry = false;
        if (!(First ? tree.NextKey(leaf, sequence, moved, retry, slot)
                    : tree.PriorKey(leaf, sequence, moved, retry, slot))) {
          if (retry) {
            RefreshRangeAndFilters();
            continue;
          }
          ClearPosition();
          return false;
        }
      }
      if (!KeyInRange(leaf.GetKey(slot))) {
        ClearPosition();
        return false;
      }
    }
    if (!SkipFilteredKeys(leaf, /*Forward=*/First, sequence, slot)) continue;
    TakeSearchPosition(slot, sequence);
    FBOF = false;
    FEOF = false;
    return false;
  }
}

bool TDataCursor::SkipFilteredKeys(TPage& Leaf, bool Forward, int32_t& SequenceNumber,
                                   int32_t& KeyCounter) {
  if (!FFiltersInEffect || KeyPassesFilters(Leaf, KeyCounter)) return true;
  bool moved = false;
  bool retry = false;
  if (StepKey(Leaf, Forward, SequenceNumber, moved, retry, KeyCounter)) return true;
  if (retry) {
    RefreshRangeAndFilters();
    return false;
  }
  // No visible key that way: the moves after this one find the nearest from here.
  return true;
}

bool TDataCursor::KeyPassesFilters(const TPage& Leaf, int32_t KeyCounter) const {
  const int32_t number = Leaf.GetRecordNumber(KeyCounter);
  return number >= 1 && number <= FFilterBitmap.BitCount() && VisibleBit(number);
}

void TDataCursor::MoveBy(int32_t Count) {
  if (Count == 0) return;
  const bool forward = Count > 0;
  // |Count| without overflowing for the smallest Integer.
  const int64_t steps = forward ? int64_t(Count) : -int64_t(Count);

  if (IsPhysicalNavigation()) {
    if (RecordCount() == 0) {
      ClearPosition();
      return;
    }
    int32_t slot = FCurRecordNumber;
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(steps, INT32_MAX));
    if (forward ? NextVisibleSlots(slot, count) : PriorVisibleSlots(slot, count)) {
      FCurRecordNumber = slot;
      FBOF = false;
      FEOF = false;
    } else {
      FEOF = forward;
      FBOF = !forward;
    }
    return;
  }
  if (UseFilterKeyList()) {
    MoveOverFilterKeys(forward ? steps : -steps);
    return;
  }

  for (;;) {
    if (RecordCount() == 0) {
      ClearPosition();
      return;
    }
    // The page copy may be older than the tree: unless the cache is unchanged since the copy,
    // read it again, or find the record by its key when the page is gone, belongs to another
    // index or the read found the table changed.
    bool fresh = false;
    bool unchanged = false;
    const int32_t pageNumber = FCurrentPage->Number();
    if (pageNumber >= 1 && pageNumber <= FDataTable->PhysicalPagesUsed() &&
        FCurrentPage->KeySize() == FIndexKeys.KeySize()) {
      if (CurrentPageUnchanged()) {
        fresh = true;
        unchanged = true;
      } else {
        THeldPage page(IndexPages());
        if (page.Fetch(pageNumber)) {
          if (page->IsLeaf() && page->NumberOfKeys() > 0) {
            FCurrentPage->Copy(*page);
            FCurrentPageClearedFor = -1;
            fresh = true;
          }
        } else {
          RefreshRangeAndFilters();
        }
      }
    }
    if (!fresh) {
      RepositionByKey();
      if (FBOF && FEOF) return;
      continue;
    }

    int32_t slot = std::clamp<int32_t>(FCurKeyCounter, 1, FCurrentPage->NumberOfKeys());
    int32_t sequence = FSequenceNumber;
    bool retry = false;
    bool ranOut = false;
    bool atBound = false;
    // The bounds hold the sequence numbers of the range's first and last keys while the index is
    // unchanged since the position was taken and its pages count the keys below them: a step
    // from the last key that way runs out without going past it and back.
    const bool boundKnown = unchanged && FRangeInEffect && !FFiltersInEffect &&
                            !FIndexKeys.NoKeyStatistics() && FBeginSequenceNumber >= 1;
    const int32_t bound = !boundKnown ? 0 : forward ? FEndSequenceNumber : FBeginSequenceNumber;
    for (int64_t i = 0; i < steps; ++i) {
      if (bound > 0 && sequence == bound) {
        ranOut = true;
        atBound = true;
        break;
      }
      bool moved = false;
      if (!StepKey(*FCurrentPage, forward, sequence, moved, retry, slot)) {
        ranOut = true;
        break;
      }
    }
    // Running out leaves the position on the last acceptable key: where the steps stopped, or
    // back from a key beyond the range.
    if (ranOut && !retry && !atBound &&
        !BackOffToRange(*FCurrentPage, !forward, sequence, retry, slot)) {
      if (!retry) {
        ClearPosition();
        return;
      }
    }
    if (retry) {
      RefreshRangeAndFilters();
      RepositionByKey();
      if (FBOF && FEOF) return;
      continue;
    }
    FCurKeyCounter = slot;
    FSequenceNumber = sequence;
    FCurrentPageChangeCount = FDataTable->IndexFile().ChangeCount();
    FEOF = ranOut && forward;
    FBOF = ranOut && !forward;
    return;
  }
}

void TDataCursor::RepositionPhysical() {
  int32_t slot = FCurRecordNumber - 1;
  if (!NextVisibleSlots(slot, 1)) {
    slot = FCurRecordNumber + 1;
    if (!PriorVisibleSlots(slot, 1)) {
      ClearPosition();
      return;
    }
  }
  FCurRecordNumber = slot;
}

void TDataCursor::RepositionByKey() {
  if (RecordCount() == 0) {
    ClearPosition();
    return;
  }
  TKeyBuffer key;
  FIndexKeys.GetKeyValues(FCurrentRecord->Buffer(), key.data());
  SetToKey(key.data(), true);
}

// --- Read-ahead of BLOB chains ---

int32_t TDataCursor::GetBlobReadAheadCount(int32_t TotalSize, int32_t SizeRead) const {
  const int64_t remaining = int64_t(TotalSize) - SizeRead;
  const int32_t payload = BlobBlockBufferSize();
  if (TotalSize <= 0 || remaining <= 0 || payload <= 0) return 1;
  return static_cast<int32_t>((remaining + payload - 1) / payload);
}

}  // namespace arca
