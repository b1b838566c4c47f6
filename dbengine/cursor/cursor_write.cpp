// The record write path of the cursor: default values, validity checks, auto-increment values,
// record IDs and hashes, and the insert, update and delete of records with their index keys,
// triggers, error hook and undo.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/write_journal.h"
#include "dbengine/storage/bcd.h"
#include "dbengine/storage/blob_buffer.h"
#include "dbengine/storage/data_engine.h"
#include "dbengine/storage/data_file.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/data_types.h"
#include "dbengine/storage/date_time_values.h"
#include "dbengine/storage/engine_hooks.h"
#include "dbengine/storage/field_value_bytes.h"
#include "dbengine/storage/locale_compare.h"
#include "dbengine/storage/md5_digest.h"
#include "dbengine/storage/system_info.h"
#include "dbengine/storage/table_locks.h"
#include "dbengine/storage/value_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/silent_abort.h"
#include "platform/rtl/sysutils.h"

namespace arca {

namespace {

// Trigger types around the three writes, and the error types the error hook receives.
constexpr uint8_t kTriggerBeforeInsert = 0;
constexpr uint8_t kTriggerAfterInsert = 1;
constexpr uint8_t kTriggerBeforeUpdate = 2;
constexpr uint8_t kTriggerAfterUpdate = 3;
constexpr uint8_t kTriggerBeforeDelete = 4;
constexpr uint8_t kTriggerAfterDelete = 5;
constexpr uint8_t kErrorTypeInsert = 0;
constexpr uint8_t kErrorTypeUpdate = 1;
constexpr uint8_t kErrorTypeDelete = 3;

constexpr uint8_t kLimitMinimum = 1;

// The special words of default values, compared without regard to case.
bool SameWord(std::string_view Text, std::string_view Word) {
  return Text.size() == Word.size() &&
         std::equal(Text.begin(), Text.end(), Word.begin(), [](char Left, char Right) {
           const auto upper = [](char C) { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; };
           return upper(Left) == upper(Right);
         });
}

// A decimal integer between Minimum and Maximum; EConvertError otherwise.
int64_t TextToInteger(std::string_view Text, int64_t Minimum, int64_t Maximum) {
  std::string_view digits = Text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value < Minimum || value > Maximum)
    platform::RaiseConvertError("'%s' is not a valid integer value", std::string(Text).c_str());
  return value;
}

// The range of the integer types of field values.
void IntegerRange(uint8_t DataType, int64_t& Minimum, int64_t& Maximum) {
  switch (DataType) {
    case dtSmallInt:
      Minimum = std::numeric_limits<int16_t>::min();
      Maximum = std::numeric_limits<int16_t>::max();
      return;
    case dtWord:
      Minimum = 0;
      Maximum = std::numeric_limits<uint16_t>::max();
      return;
    case dtLargeInt:
      Minimum = std::numeric_limits<int64_t>::min();
      Maximum = std::numeric_limits<int64_t>::max();
      return;
    default:
      Minimum = std::numeric_limits<int32_t>::min();
      Maximum = std::numeric_limits<int32_t>::max();
      return;
  }
}

int64_t LoadInteger(uint8_t DataType, const uint8_t* Value) {
  switch (DataType) {
    case dtSmallInt:
      return LoadFieldValue<int16_t>(Value);
    case dtWord:
      return LoadFieldValue<uint16_t>(Value);
    case dtLargeInt:
      return LoadFieldValue<int64_t>(Value);
    default:
      return LoadFieldValue<int32_t>(Value);
  }
}

void StoreInteger(uint8_t DataType, uint8_t* Value, int64_t Number) {
  switch (DataType) {
    case dtSmallInt:
      StoreFieldValue<int16_t>(Value, static_cast<int16_t>(Number));
      return;
    case dtWord:
      StoreFieldValue<uint16_t>(Value, static_cast<uint16_t>(Number));
      return;
    case dtLargeInt:
      StoreFieldValue<int64_t>(Value, Number);
      return;
    default:
      StoreFieldValue<int32_t>(Value, static_cast<int32_t>(Number));
      return;
  }
}

// The bytes each type's limit and value compare in.
size_t ValueSize(uint8_t DataType) {
  switch (DataType) {
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtDate:
    case dtTime:
    case dtInteger:
      return 4;
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
      return 8;
    case dtBCD:
      return BcdSize;
    default:
      return 0;
  }
}

// -1, 0 or 1.
template <typename T>
int Compare(T Left, T Right) {
  return Left < Right ? -1 : (Right < Left ? 1 : 0);
}

// The stored date, time or timestamp of a date-time value, as a number that orders like it.
double StoredDateTime(uint8_t DataType, const uint8_t* Value) {
  if (DataType == dtTimeStamp) return LoadFieldValue<double>(Value);
  return LoadFieldValue<int32_t>(Value);
}

double LimitDateTime(uint8_t DataType, std::string_view LimitText) {
  const platform::TDateTime limit = DataType == dtDate   ? AnsiStrToDate(LimitText)
                                    : DataType == dtTime ? AnsiStrToTime(LimitText)
                                                         : AnsiStrToDateTime(LimitText);
  uint8_t stored[8] = {};
  StoreDateTimeValue(stored, DataType, DataType == dtTime ? limit - std::floor(limit) : limit);
  return StoredDateTime(DataType, stored);
}

std::span<uint8_t> RecordSpan(const TRecord& Record) {
  return {Record.Buffer(), static_cast<size_t>(Record.Size())};
}

void ZeroRecord(TRecord& Record) {
  std::memset(Record.Buffer(), 0, static_cast<size_t>(Record.Size()));
}

bool SameDigest(const TMD5Digest& Left, const TMD5Digest& Right) {
  return MD5DigestsEqual(Left, Right);
}

}  // namespace

// --- One write attempt ---

// The steps of one insert, update or delete after its before-trigger, with what the clean-up
// needs: the index to restore, the locks to give back, the journal of the changes and the
// cursor position to restore when the write fails.
class TDataCursor::TRecordWriter {
 public:
  explicit TRecordWriter(TDataCursor& Cursor)
      : C(Cursor),
        FJournal(*Cursor.FDataTable, Cursor.FDataDirectory->DataSession(), Cursor.FBlobBuffers),
        FSavedIndex(Cursor.FIndexPos),
        FHasBlobs(Cursor.FDataTable->BlobFieldCount() > 0),
        FOuterJournal(Cursor.FWriteJournal) {
    // The chain writes of this write hand their blocks to its journal.
    C.FWriteJournal = &FJournal;
  }
  ~TRecordWriter() { C.FWriteJournal = FOuterJournal; }
  TRecordWriter(const TRecordWriter&) = delete;
  TRecordWriter& operator=(const TRecordWriter&) = delete;

  void Append(std::span<uint8_t> RecordBuffer, bool SetRecordHash, bool SkipKeyChecks,
              bool SkipAutoInc, bool CopyRecordNo);
  void Modify(std::span<uint8_t> RecordBuffer, bool SkipKeyChecks);
  void Delete(std::span<uint8_t> RecordBuffer);

  // The clean-up of a write that succeeded: index, range upkeep and repositioning, record lock,
  // write lock. Every step runs; the first failure is raised afterwards.
  void FinishAppend(bool RefreshFilter);
  void FinishModify(bool RefreshFilter, bool UnlockIt);
  void FinishDelete(bool RefreshFilter, std::span<const uint8_t> RecordBuffer);
  // The clean-up of a write that failed: the changes undone, the position restored, the index
  // restored, the locks given back. Raises nothing: the write's own failure is the one reported.
  void Fail() noexcept;

  // Inside an exception handler: offers the exception to the error hook and returns when the
  // write is to run again; raises otherwise.
  static void OfferError(TDataCursor& Cursor, uint8_t ErrorType, int32_t RecordNumber,
                         std::span<uint8_t> RecordBuffer, int32_t& Retries);

 private:
  // The write-lock step: inside a transaction only the change check.
  void LockTableForWrite();
  void LockRecordForWrite(int32_t RecordNumber);
  // The stored slot of the current record into CurrentRecord (stamped with its number).
  void ReadStoredCurrentRecord();
  // The unique-key check of NewRecord; with OldRecord only for the keys that differ from its.
  void CheckUniqueKeys(const uint8_t* NewRecord, const uint8_t* OldRecord);
  // The record slot, held; SaveRecord has kept its image.
  TRecord* GetSlot(int32_t RecordNumber);
  // The slot receives the scratch record with its live status (3 under cached updates).
  void StoreScratch(TRecord& Slot);
  // The record's open buffers (those its buffer names) are kept by the journal before the write
  // changes them; the ones the engine opened for itself are freed after the write.
  void SaveRecordBlobs(std::span<const uint8_t> Record);
  // The BLOB steps after the index keys: new signatures, the changed chains written, the block
  // numbers into the slot in place of the handles. (The buffers without a chain took the slot's
  // with CopyBlobBlocks: a reuse pass of UpdateBlobBlocks here would put block numbers in place
  // of the handles before the write, and the record's buffers would no longer be found.)
  void WriteRecordBlobs(std::span<uint8_t> Slot);
  // After the after-trigger: the engine's buffers of the record go.
  void FreeRecordBlobs();
  // The buffers that triggers opened on LastRecord's buffer go, after an update or a delete.
  void ReleaseLastRecordBlobs();
  void Flush(bool ForceIndexHeader);
  // CurrentRecord becomes a copy of the slot, remembering the position it replaces.
  void TakeCurrentRecord(const TRecord& Slot, int32_t RecordNumber);
  void RestorePosition() noexcept;
  void RestoreIndex();
  void Refresh(bool RefreshFilter, std::span<const uint8_t> Buffer,
               std::span<const uint8_t> OldBuffer, bool Deleted);
  // Runs a clean-up step, keeping its failure for later.
  template <typename Step>
  void Run(Step&& Action);

  TDataCursor& C;
  TWriteJournal FJournal;
  uint8_t FSavedIndex;
  bool FWriteLocked = false;
  int32_t FLockedRecord = 0;
  // The write's flush began, and completed: a later failure writes the restored images over
  // what it wrote.
  bool FFlushStarted = false;
  bool FFlushed = false;
  int32_t FRecordNumber = 0;
  // The position that the write replaced, restored when it fails.
  bool FPositionTaken = false;
  std::unique_ptr<TRecord> FSavedCurrent;
  int32_t FSavedRecordNumber = 0;
  bool FSavedBOF = false;
  bool FSavedEOF = false;
  std::exception_ptr FCleanupFailure;
  bool FHasBlobs;
  bool FBlobWritten = false;
  bool FReleaseLastRecordBlobs = false;
  std::vector<TBlobBuffer*> FEngineBlobs;
  TWriteJournal* FOuterJournal;
};

void TDataCursor::TRecordWriter::OfferError(TDataCursor& Cursor, uint8_t ErrorType,
                                            int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                                            int32_t& Retries) {
  if (Cursor.FSuppressTriggers) throw;
  uint8_t response = kErrorResponseFail;
  Cursor.DataEngine().Error(ErrorType, &Cursor.FDataDirectory->DataSession(), Cursor.FDataDirectory,
                            &Cursor, RecordNumber, RecordBuffer.data(), std::current_exception(),
                            response);
  if (response == kErrorResponseAbort) platform::Abort();
  if (response == kErrorResponseRetry && Retries < kMaxWriteRetries) {
    ++Retries;
    return;
  }
  throw;
}

void TDataCursor::TRecordWriter::LockTableForWrite() {
  TDataTable& table = *C.FDataTable;
  if (table.InTransaction()) {
    C.CheckForChanges();
    return;
  }
  // A write from a trigger of a write on this table runs under the lock the outer write holds.
  const TDataTableLocks* locks = table.DataTableLocks();
  if (locks != nullptr && locks->HasLockState(lsWriteLocked)) return;
  C.WriteLockTable();
  FWriteLocked = true;
}

void TDataCursor::TRecordWriter::LockRecordForWrite(int32_t RecordNumber) {
  C.LockRecord(RecordNumber);
  FLockedRecord = RecordNumber;
}

void TDataCursor::TRecordWriter::ReadStoredCurrentRecord() {
  const int32_t number = C.FCurRecordNumber;
  TRecord* slot = nullptr;
  // Under the write lock a read never finds the table changed; once is allowed for a transaction.
  if (!C.GetRecord(number, false, kDirectionNone, slot, true) &&
      !C.GetRecord(number, false, kDirectionNone, slot, true))
    C.RaiseError(ARCA_KEYORRECDELETED);
  C.FCurrentRecord->Copy(*slot);
  C.PutRecord(slot);
  C.FCurrentRecord->SetIsDirty(false);
  C.FCurrentRecord->SetSize(C.FRecordSize);
  if (!C.FCachedUpdates && C.FCurrentRecord->Status() != kRecordDeleted)
    C.FCurrentRecord->SetOriginalNumber(number);
}

void TDataCursor::TRecordWriter::CheckUniqueKeys(const uint8_t* NewRecord,
                                                 const uint8_t* OldRecord) {
  TKeyBuffer key{};
  TKeyBuffer oldKey{};
  const uint8_t count = C.IndexCount();
  for (uint8_t position = 0; position <= count; ++position) {
    if (!C.GetIndexDefinition(position).KeyUnique) continue;
    C.SelectIndex(position);
    C.FIndexKeys.GetKeyValues(NewRecord, key.data());
    if (OldRecord != nullptr) {
      C.FIndexKeys.GetKeyValues(OldRecord, oldKey.data());
      if (C.FIndexKeys.CompareKeys(key.data(), oldKey.data()) == 0) continue;
    }
    TIndexTree tree(C.IndexPages(), C.FIndexKeys);
    if (tree.IsDuplicateKey(key.data())) tree.RaiseKeyViolation();
  }
}

TRecord* TDataCursor::TRecordWriter::GetSlot(int32_t RecordNumber) {
  FJournal.SaveRecord(RecordNumber);
  TRecord* slot = nullptr;
  if (!C.GetRecord(RecordNumber, false, kDirectionNone, slot, false))
    C.RaiseError(ARCA_KEYORRECDELETED);
  return slot;
}

void TDataCursor::TRecordWriter::StoreScratch(TRecord& Slot) {
  std::memset(Slot.Buffer(), 0, static_cast<size_t>(Slot.Size()));
  std::memcpy(Slot.Buffer(), C.FScratchRecord->Buffer(),
              static_cast<size_t>(std::min(Slot.Size(), C.FScratchRecord->Size())));
  // A live slot never carries the deleted status, whatever the caller's buffer held.
  Slot.SetStatus(C.FCachedUpdates ? kRecordCachedUpdate : kRecordLive);
  Slot.SetIsDirty(true);
}

void TDataCursor::TRecordWriter::SaveRecordBlobs(std::span<const uint8_t> Record) {
  for (const auto& [number, buffer] : C.RecordBlobBuffers(Record, true)) {
    FJournal.SaveBlobBuffer(*buffer);
    if (buffer->EngineAllocated()) FEngineBlobs.push_back(buffer);
  }
}

void TDataCursor::TRecordWriter::WriteRecordBlobs(std::span<uint8_t> Slot) {
  C.UpdateBlobSignatures(Slot, true);
  FBlobWritten = C.WriteChangedBlobs(Slot, true);
  C.UpdateBlobBlocks(Slot, false, true);
}

void TDataCursor::TRecordWriter::FreeRecordBlobs() {
  C.FreeEngineBlobs(FEngineBlobs);
  FEngineBlobs.clear();
}

void TDataCursor::TRecordWriter::ReleaseLastRecordBlobs() {
  if (FReleaseLastRecordBlobs && FHasBlobs && !C.FSuppressTriggers)
    C.ReleaseRecordBlobs(RecordSpan(*C.FLastRecord));
}

void TDataCursor::TRecordWriter::Flush(bool ForceIndexHeader) {
  FFlushStarted = true;
  C.FlushBuffers(false, false, true, ForceIndexHeader, FBlobWritten);
  FFlushed = true;
}

void TDataCursor::TRecordWriter::TakeCurrentRecord(const TRecord& Slot, int32_t RecordNumber) {
  if (!FPositionTaken) {
    FSavedCurrent = C.FDataTable->CreateRecord();
    FSavedCurrent->Copy(*C.FCurrentRecord);
    FSavedRecordNumber = C.FCurRecordNumber;
    FSavedBOF = C.FBOF;
    FSavedEOF = C.FEOF;
    FPositionTaken = true;
  }
  C.FCurrentRecord->Copy(Slot);
  C.FCurrentRecord->SetIsDirty(false);
  C.FCurrentRecord->SetSize(C.FRecordSize);
  if (!C.FCachedUpdates && Slot.Status() != kRecordDeleted)
    C.FCurrentRecord->SetOriginalNumber(RecordNumber);
  C.FCurRecordNumber = RecordNumber;
  C.FBOF = false;
  C.FEOF = false;
}

void TDataCursor::TRecordWriter::RestorePosition() noexcept {
  if (!FPositionTaken) return;
  C.FCurrentRecord->Copy(*FSavedCurrent);
  C.FCurRecordNumber = FSavedRecordNumber;
  C.FBOF = FSavedBOF;
  C.FEOF = FSavedEOF;
  FPositionTaken = false;
}

void TDataCursor::TRecordWriter::RestoreIndex() {
  if (C.FIndexPos == FSavedIndex) return;
  if (FSavedIndex == kNoIndexPos) {
    C.FIndexKeys.Clear();
    C.FIndexPages.reset();
    C.FIndexPos = kNoIndexPos;
    return;
  }
  C.SelectIndex(FSavedIndex);
}

void TDataCursor::TRecordWriter::Refresh(bool RefreshFilter, std::span<const uint8_t> Buffer,
                                         std::span<const uint8_t> OldBuffer, bool Deleted) {
  if (!RefreshFilter) return;
  TReadScope read(C);
  if (Deleted)
    C.RefreshRangeAndFilterDelete(FRecordNumber, Buffer);
  else
    C.RefreshRangeAndFilterUpdate(FRecordNumber, Buffer, OldBuffer);
  C.RepositionCurrentRecord();
}

template <typename Step>
void TDataCursor::TRecordWriter::Run(Step&& Action) {
  try {
    Action();
  } catch (...) {
    if (!FCleanupFailure) FCleanupFailure = std::current_exception();
  }
}

void TDataCursor::TRecordWriter::Fail() noexcept {
  try {
    if (FJournal.Active()) {
      FJournal.Undo();
      // What the write's flush wrote is written over with the restored images. A journaled
      // flush that failed left the files as they were, so nothing is written then.
      if (FFlushed || (FFlushStarted && !C.FDataTable->FlushesJournaled())) {
        try {
          C.FlushBuffers(false, false, false, false, false);
        } catch (...) {
          // The images stay changed in the cache for the next flush.
        }
      }
    }
  } catch (...) {
    // The caches could not be put back: a shared table outside a transaction goes back to what
    // its files hold.
    try {
      if (!C.FExclusive && !C.FDataTable->InTransaction())
        C.FDataTable->FreeBuffers(false, true, true);
    } catch (...) {
      // Nothing more can be done here; the write's failure is raised.
    }
  }
  RestorePosition();
  Run([&] { RestoreIndex(); });
  if (FLockedRecord != 0) Run([&] { C.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { C.WriteUnlockTable(); });
  Run([&] { ReleaseLastRecordBlobs(); });
}

// --- Insert ---

void TDataCursor::TRecordWriter::Append(std::span<uint8_t> RecordBuffer, bool SetRecordHash,
                                        bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo) {
  LockTableForWrite();
  const int32_t number = C.FDataTable->GetNextFreeRecordNumber();
  FRecordNumber = number;
  C.FLastRecord->SetNumber(number);
  LockRecordForWrite(number);

  TRecord& scratch = *C.FScratchRecord;
  scratch.SetSize(C.FRecordSize);
  ZeroRecord(scratch);
  scratch.SetNumber(number);
  std::memcpy(scratch.Buffer(), RecordBuffer.data(), C.FRecordSize);
  if (!CopyRecordNo) SetRecordSlotNumber(scratch.Buffer(), 0);
  const std::span<uint8_t> scratchBuffer = RecordSpan(scratch);
  if (C.FHasAutoIncFields && !SkipAutoInc) C.SetAutoIncFields(scratchBuffer, false);
  if (C.FHasValidityChecks) C.CheckRecordValidity(scratchBuffer);
  C.SetRecordID(scratchBuffer, false);
  if (SetRecordHash) SetRecordSlotHash(scratch.Buffer(), C.CalcRecordHash(scratchBuffer));
  if (!SkipKeyChecks) CheckUniqueKeys(scratch.Buffer(), nullptr);

  // Nothing has changed so far; from here on every change is journaled.
  FJournal.Begin();
  FJournal.SaveRecord(number);
  TRecord* slot = C.AllocateRecord();
  try {
    if (slot->Number() != number) C.RaiseError(ARCA_FILECORRUPT);
    if (FHasBlobs) {
      SaveRecordBlobs(scratchBuffer);
      // The slot's chains (those of the deleted record it held) pass to the new record.
      C.CopyBlobBlocks(RecordSpan(*slot), scratchBuffer, true);
    }
    // Tables with a full-text index are refused before the write: their keys belong after the
    // index keys.
    StoreScratch(*slot);
    C.FDataTable->IncRecordCount();
    const std::span<uint8_t> slotBuffer = RecordSpan(*slot);
    if (C.FHasAutoIncFields) C.SetAutoIncFields(slotBuffer, true);
    C.SetRecordID(slotBuffer, true);

    TKeyBuffer key{};
    const uint8_t count = C.IndexCount();
    for (uint8_t position = 0; position <= count; ++position) {
      C.SelectIndex(position);
      C.FIndexKeys.GetKeyValues(slot->Buffer(), key.data());
      TJournaledIndexPages pages(C.IndexPages(), FJournal, position);
      TIndexTree(pages, C.FIndexKeys).AddIndexKey(key.data(), number);
    }
    if (FHasBlobs) WriteRecordBlobs(slotBuffer);

    TakeCurrentRecord(*slot, number);
    SetRecordSlotNumber(RecordBuffer.data(), number);
  } catch (...) {
    C.PutRecord(slot);
    throw;
  }
  C.PutRecord(slot);
  Flush(true);
  if (!C.FSuppressTriggers)
    C.DataEngine().Trigger(kTriggerAfterInsert, &C.FDataDirectory->DataSession(), C.FDataDirectory,
                           &C, number, C.FCurrentRecord->Buffer(), C.FLastRecord->Buffer());
  FreeRecordBlobs();
}

void TDataCursor::TRecordWriter::FinishAppend(bool RefreshFilter) {
  FJournal.End();
  Run([&] { RestoreIndex(); });
  Run([&] {
    const std::span<const uint8_t> current = RecordSpan(*C.FCurrentRecord);
    Refresh(RefreshFilter, current, current, false);
  });
  if (FLockedRecord != 0) Run([&] { C.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { C.WriteUnlockTable(); });
  if (FCleanupFailure) std::rethrow_exception(FCleanupFailure);
}

// --- Update ---

void TDataCursor::TRecordWriter::Modify(std::span<uint8_t> RecordBuffer, bool SkipKeyChecks) {
  LockTableForWrite();
  if ((C.FBOF && C.FEOF) || C.FCurRecordNumber < 1) C.RaiseError(ARCA_NOCURRREC);
  const int32_t number = C.FCurRecordNumber;
  FRecordNumber = number;
  // The stored record, not the cursor's copy, is what the write replaces.
  ReadStoredCurrentRecord();
  const TRecord& current = *C.FCurrentRecord;
  const TRecord& last = *C.FLastRecord;
  if (current.Status() == kRecordDeleted) C.RaiseError(ARCA_KEYORRECDELETED);
  const bool optimistic = C.FDataDirectory->DataSession().LockProtocol() == lpOptimistic;
  if (!C.FExclusive) {
    // The image of the edit must be this very record: same slot and ID and, unless the edit's
    // record lock kept it, the same contents. A pessimistic write without an edit image (ID 0)
    // has nothing to compare.
    const bool sameRecord =
        (C.FCachedUpdates || last.OriginalNumber() == number) && last.ID() == current.ID();
    if (optimistic ? !sameRecord || !SameDigest(last.Hash(), current.Hash())
                   : last.ID() != 0 && !sameRecord)
      C.RaiseError(ARCA_KEYORRECDELETED);
    if (optimistic) LockRecordForWrite(number);
  }

  TRecord& scratch = *C.FScratchRecord;
  scratch.SetSize(C.FRecordSize);
  ZeroRecord(scratch);
  scratch.SetNumber(number);
  std::memcpy(scratch.Buffer(), RecordBuffer.data(), C.FRecordSize);
  const std::span<uint8_t> scratchBuffer = RecordSpan(scratch);
  if (C.FHasValidityChecks) C.CheckRecordValidity(scratchBuffer);
  if (!C.FSuppressRecordIDs) scratch.SetID(current.ID());
  if (!C.FCachedUpdates) SetRecordSlotHash(scratch.Buffer(), C.CalcRecordHash(scratchBuffer));
  if (!SkipKeyChecks) CheckUniqueKeys(scratch.Buffer(), current.Buffer());

  FJournal.Begin();
  FReleaseLastRecordBlobs = true;
  if (FHasBlobs) SaveRecordBlobs(scratchBuffer);
  TRecord* slot = GetSlot(number);
  bool keysChanged = false;
  try {
    StoreScratch(*slot);
    if (FHasBlobs) C.KeepStoredBlobChains(RecordSpan(current), RecordSpan(*slot));
    C.SetRecordID(RecordSpan(*slot), true);

    TKeyBuffer oldKey{};
    TKeyBuffer newKey{};
    const uint8_t count = C.IndexCount();
    for (uint8_t position = 0; position <= count; ++position) {
      C.SelectIndex(position);
      C.FIndexKeys.GetKeyValues(current.Buffer(), oldKey.data());
      C.FIndexKeys.GetKeyValues(slot->Buffer(), newKey.data());
      if (C.FIndexKeys.CompareKeys(oldKey.data(), newKey.data()) == 0) continue;
      TJournaledIndexPages pages(C.IndexPages(), FJournal, position);
      TIndexTree(pages, C.FIndexKeys).ReplaceIndexKey(oldKey.data(), newKey.data(), number);
      keysChanged = true;
    }
    if (FHasBlobs) WriteRecordBlobs(RecordSpan(*slot));

    TakeCurrentRecord(*slot, number);
    scratch.Copy(*C.FCurrentRecord);
  } catch (...) {
    C.PutRecord(slot);
    throw;
  }
  C.PutRecord(slot);
  Flush(keysChanged);
  if (!C.FSuppressTriggers)
    C.DataEngine().Trigger(kTriggerAfterUpdate, &C.FDataDirectory->DataSession(), C.FDataDirectory,
                           &C, number, scratch.Buffer(), C.FLastRecord->Buffer());
  FreeRecordBlobs();
}

void TDataCursor::TRecordWriter::FinishModify(bool RefreshFilter, bool UnlockIt) {
  FJournal.End();
  const bool pessimistic = C.FDataDirectory->DataSession().LockProtocol() == lpPessimistic;
  if (UnlockIt && pessimistic && C.FDataTable->RecordIsLocked(FRecordNumber))
    Run([&] { C.UnlockRecord(FRecordNumber); });
  Run([&] { RestoreIndex(); });
  Run([&] {
    Refresh(RefreshFilter, RecordSpan(*C.FCurrentRecord), RecordSpan(*C.FLastRecord), false);
  });
  if (FLockedRecord != 0) Run([&] { C.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { C.WriteUnlockTable(); });
  Run([&] { ReleaseLastRecordBlobs(); });
  if (FCleanupFailure) std::rethrow_exception(FCleanupFailure);
}

// --- Delete ---

void TDataCursor::TRecordWriter::Delete(std::span<uint8_t> RecordBuffer) {
  LockTableForWrite();
  if ((C.FBOF && C.FEOF) || C.FCurRecordNumber < 1) {
    std::memset(RecordBuffer.data(), 0, C.FRecordSize);
    C.RaiseError(ARCA_NOCURRREC);
  }
  const int32_t number = C.FCurRecordNumber;
  FRecordNumber = number;
  // A record this table holds already (the lock of an edit) is released with the delete.
  if (C.FDataTable->RecordIsLocked(number))
    FLockedRecord = number;
  else
    LockRecordForWrite(number);

  ReadStoredCurrentRecord();
  const TRecord& current = *C.FCurrentRecord;
  if (current.Status() == kRecordDeleted) C.RaiseError(ARCA_KEYORRECDELETED);
  if (!C.FExclusive) {
    // The caller's copy must be of this very record: same slot, same ID, same contents.
    const uint8_t* copy = RecordBuffer.data();
    if ((!C.FCachedUpdates && RecordSlotNumber(copy) != number) ||
        RecordSlotID(copy) != current.ID() || !SameDigest(RecordSlotHash(copy), current.Hash()))
      C.RaiseError(ARCA_KEYORRECDELETED);
  }

  FJournal.Begin();
  FReleaseLastRecordBlobs = true;
  TRecord* slot = GetSlot(number);
  try {
    TKeyBuffer key{};
    const uint8_t count = C.IndexCount();
    for (uint8_t position = 0; position <= count; ++position) {
      C.SelectIndex(position);
      C.FIndexKeys.GetKeyValues(slot->Buffer(), key.data());
      TJournaledIndexPages pages(C.IndexPages(), FJournal, position);
      TIndexTree(pages, C.FIndexKeys).DeleteIndexKey(key.data());
    }
    C.FDataTable->DecRecordCount();
    if (FHasBlobs) {
      // Every chain is marked empty and stays with the slot for the next record that takes it.
      const std::span<uint8_t> slotBuffer = RecordSpan(*slot);
      C.DeleteAllBlobs(slotBuffer);
      for (const auto& [field, buffer] : C.RecordBlobBuffers(slotBuffer, true)) {
        FJournal.NoteOpenedBlobBuffer(*buffer);
        FEngineBlobs.push_back(buffer);
      }
      WriteRecordBlobs(slotBuffer);
    }
    C.DeallocateRecord(*slot);
    TakeCurrentRecord(*slot, number);
  } catch (...) {
    C.PutRecord(slot);
    throw;
  }
  C.PutRecord(slot);
  Flush(true);
  TRecord& scratch = *C.FScratchRecord;
  ZeroRecord(scratch);
  scratch.SetNumber(number);
  if (!C.FSuppressTriggers)
    C.DataEngine().Trigger(kTriggerAfterDelete, &C.FDataDirectory->DataSession(), C.FDataDirectory,
                           &C, number, scratch.Buffer(), C.FLastRecord->Buffer());
  FreeRecordBlobs();
}

void TDataCursor::TRecordWriter::FinishDelete(bool RefreshFilter,
                                              std::span<const uint8_t> RecordBuffer) {
  FJournal.End();
  Run([&] { RestoreIndex(); });
  Run([&] { Refresh(RefreshFilter, RecordBuffer, {}, true); });
  if (FLockedRecord != 0) Run([&] { C.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { C.WriteUnlockTable(); });
  Run([&] { ReleaseLastRecordBlobs(); });
  if (FCleanupFailure) std::rethrow_exception(FCleanupFailure);
}

// --- The writes ---

namespace {

void CheckWriteBuffer(std::span<const uint8_t> RecordBuffer, uint16_t RecordSize) {
  if (RecordBuffer.size() < RecordSize)
    throw std::length_error("record buffer smaller than RecordSize");
}

}  // namespace

void TDataCursor::AppendRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter,
                               bool SetRecordHash, bool SkipKeyChecks, bool SkipAutoInc,
                               bool CopyRecordNo) {
  RequireOpen();
  CheckNotReadOnly();
  CheckWriteBuffer(RecordBuffer, FRecordSize);
  RequireWritableRecords();
  for (int32_t retries = 0;;) {
    ZeroRecord(*FLastRecord);
    if (!FSuppressTriggers)
      DataEngine().Trigger(kTriggerBeforeInsert, &FDataDirectory->DataSession(), FDataDirectory,
                           this, -1, RecordBuffer.data(), FLastRecord->Buffer());
    TRecordWriter writer(*this);
    try {
      writer.Append(RecordBuffer, SetRecordHash, SkipKeyChecks, SkipAutoInc, CopyRecordNo);
    } catch (const platform::Exception&) {
      writer.Fail();
      TRecordWriter::OfferError(*this, kErrorTypeInsert, -1, RecordBuffer, retries);
      continue;
    } catch (...) {
      writer.Fail();
      throw;
    }
    writer.FinishAppend(RefreshFilter);
    break;
  }
  ZeroRecord(*FLastRecord);
}

void TDataCursor::ModifyRecord(std::span<uint8_t> RecordBuffer, bool UnlockIt, bool RefreshFilter,
                               bool SkipKeyChecks) {
  RequireOpen();
  CheckNotReadOnly();
  CheckWriteBuffer(RecordBuffer, FRecordSize);
  RequireWritableRecords();
  for (int32_t retries = 0;;) {
    if (!FSuppressTriggers)
      DataEngine().Trigger(kTriggerBeforeUpdate, &FDataDirectory->DataSession(), FDataDirectory,
                           this, FCurRecordNumber, RecordBuffer.data(), FLastRecord->Buffer());
    TRecordWriter writer(*this);
    try {
      writer.Modify(RecordBuffer, SkipKeyChecks);
    } catch (const platform::Exception&) {
      writer.Fail();
      TRecordWriter::OfferError(*this, kErrorTypeUpdate, FLastRecord->Number(), RecordBuffer,
                                retries);
      continue;
    } catch (...) {
      writer.Fail();
      throw;
    }
    writer.FinishModify(RefreshFilter, UnlockIt);
    break;
  }
  ZeroRecord(*FLastRecord);
}

void TDataCursor::DeleteRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter) {
  RequireOpen();
  CheckNotReadOnly();
  CheckWriteBuffer(RecordBuffer, FRecordSize);
  RequireWritableRecords();
  for (int32_t retries = 0;;) {
    FLastRecord->Copy(*FCurrentRecord);
    if (!FSuppressTriggers)
      DataEngine().Trigger(kTriggerBeforeDelete, &FDataDirectory->DataSession(), FDataDirectory,
                           this, FCurRecordNumber, FCurrentRecord->Buffer(), FLastRecord->Buffer());
    TRecordWriter writer(*this);
    try {
      writer.Delete(RecordBuffer);
    } catch (const platform::Exception&) {
      writer.Fail();
      TRecordWriter::OfferError(*this, kErrorTypeDelete, FLastRecord->Number(), RecordBuffer,
                                retries);
      continue;
    } catch (...) {
      writer.Fail();
      throw;
    }
    writer.FinishDelete(RefreshFilter, RecordBuffer);
    break;
  }
  ZeroRecord(*FLastRecord);
}

void TDataCursor::CancelRecord() {
  RequireOpen();
  // The edit locked the record its image was taken from (the current one without an image).
  const int32_t number =
      FLastRecord->ID() != 0 && !FCachedUpdates ? FLastRecord->OriginalNumber() : FCurRecordNumber;
  if (FDataDirectory->DataSession().LockProtocol() == lpPessimistic &&
      FDataTable->RecordIsLocked(number))
    UnlockRecord(number);
  ZeroRecord(*FLastRecord);
}

void TDataCursor::RequireWritableRecords() const {
  // Full-text keys are not kept by the write path yet.
  if (FDataTable->GetIndexDefinition(kTextIndexPos).KeyFieldCount > 0)
    throw std::logic_error("writing records of a table with a full-text index is not available");
}

// --- Range upkeep ---

void TDataCursor::RefreshRangeAndFilterUpdate(int32_t RecordUpdated,
                                              std::span<const uint8_t> /*RecordBuffer*/,
                                              std::span<const uint8_t> /*OldRecordBuffer*/) {
  RefreshRangeBounds();
  // Without filters every slot is visible: the bitmap of physical order grows with the table.
  if (FFiltersInEffect && IsPhysicalNavigation()) {
    const int32_t used = FDataTable->PhysicalRecordsUsed();
    const int32_t before = FFilterBitmap.BitCount();
    if (before < used) {
      FFilterBitmap.SetBitCount(used);
      for (int32_t n = before + 1; n <= used; ++n) FFilterBitmap.SetBit(n);
    }
    if (RecordUpdated >= 1 && RecordUpdated <= FFilterBitmap.BitCount())
      FFilterBitmap.SetBit(RecordUpdated);
    FFilterRecordCount = FDataTable->RecordCount();
  }
}

void TDataCursor::RefreshRangeAndFilterDelete(int32_t /*RecordDeleted*/,
                                              std::span<const uint8_t> /*RecordBuffer*/) {
  RefreshRangeBounds();
  // Physical order passes deleted slots by itself; the visible count follows the table's.
  if (FFiltersInEffect && IsPhysicalNavigation()) FFilterRecordCount = FDataTable->RecordCount();
}

// --- Record buffers ---

void TDataCursor::ClearRecord(std::span<uint8_t> RecordBuffer) {
  CheckWriteBuffer(RecordBuffer, FRecordSize);
  std::memset(RecordBuffer.data(), 0, FRecordSize);
}

void TDataCursor::InitRecord(std::span<uint8_t> RecordBuffer) {
  ClearRecord(RecordBuffer);
  if (!FHasDefaultValues) return;
  const uint16_t count = PhysicalFieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    const std::string& text = field.Default;
    if (text.empty() || field.ExpressionField) continue;
    uint8_t value[BcdSize] = {};
    std::string textValue;
    std::span<const uint8_t> bytes;
    switch (field.DataType) {
      case dtString:
        textValue = SameWord(text, "CURRENT_GUID") ? NewGUIDString() : text;
        bytes = {reinterpret_cast<const uint8_t*>(textValue.c_str()), textValue.size() + 1};
        break;
      case dtDate:
        StoreDateTimeValue(value, dtDate,
                           SameWord(text, "CURRENT_DATE") ? platform::Date() : AnsiStrToDate(text));
        bytes = {value, 4};
        break;
      case dtTime: {
        platform::TDateTime time = 0;
        if (SameWord(text, "CURRENT_TIME")) {
          const platform::TDateTime now = platform::Now();
          time = now - std::floor(now);
        } else {
          time = AnsiStrToTime(text);
        }
        StoreDateTimeValue(value, dtTime, time);
        bytes = {value, 4};
        break;
      }
      case dtTimeStamp: {
        platform::TDateTime stamp = 0;
        if (SameWord(text, "CURRENT_TIMESTAMP")) {
          stamp = platform::Now();
        } else if (SameWord(text, "CURRENT_DATE")) {
          stamp = platform::Date();
        } else if (SameWord(text, "CURRENT_TIME")) {
          const platform::TDateTime now = platform::Now();
          stamp = now - std::floor(now);
        } else {
          stamp = AnsiStrToDateTime(text);
        }
        StoreDateTimeValue(value, dtTimeStamp, stamp);
        bytes = {value, 8};
        break;
      }
      case dtBoolean:
        StoreFieldValue<uint16_t>(value, AnsiStrToBoolean(text) ? 1 : 0);
        bytes = {value, 2};
        break;
      case dtSmallInt:
      case dtInteger:
      case dtWord:
      case dtLargeInt: {
        int64_t minimum = 0;
        int64_t maximum = 0;
        IntegerRange(field.DataType, minimum, maximum);
        StoreInteger(field.DataType, value, TextToInteger(text, minimum, maximum));
        bytes = {value, ValueSize(field.DataType)};
        break;
      }
      case dtFloat:
        StoreFieldValue<double>(value, AnsiStrToFloat(text));
        bytes = {value, 8};
        break;
      case dtBCD:
        CurrencyToBcdField(field.DataDecimals, value, AnsiStrToCurr(text));
        bytes = {value, BcdSize};
        break;
      default:
        // BLOB, bytes and variable bytes fields take no default.
        continue;
    }
    PutPhysicalField(FAlteringStructure ? static_cast<uint16_t>(field.FieldNum) : position,
                     RecordBuffer, bytes, false);
  }
}

// --- Validity ---

bool TDataCursor::CheckFieldLimit(std::string_view LimitText, uint8_t LimitKind, uint8_t DataType,
                                  std::span<const uint8_t> FieldBuffer) const {
  int order = 0;
  if (DataType == dtString) {
    const auto* chars = reinterpret_cast<const char*>(FieldBuffer.data());
    const std::string value(chars, strnlen(chars, FieldBuffer.size()));
    const std::string limit(LimitText);
    order = LocaleCompareStr(FLocaleID, value.c_str(), limit.c_str(), 0, false);
  } else {
    const size_t size = ValueSize(DataType);
    if (size == 0) return true;
    if (FieldBuffer.size() < size) throw std::length_error("field buffer smaller than the value");
    const uint8_t* value = FieldBuffer.data();
    switch (DataType) {
      case dtDate:
      case dtTime:
      case dtTimeStamp:
        order = Compare(StoredDateTime(DataType, value), LimitDateTime(DataType, LimitText));
        break;
      case dtFloat:
        order = Compare(LoadFieldValue<double>(value), AnsiStrToFloat(LimitText));
        break;
      case dtBCD:
        order = Compare(BcdFieldToCurrency(value), AnsiStrToCurr(LimitText));
        break;
      case dtBoolean:
        order = Compare(LoadFieldValue<uint16_t>(value) != 0, AnsiStrToBoolean(LimitText));
        break;
      default: {
        const bool large = DataType == dtLargeInt;
        const int64_t limit = TextToInteger(
            LimitText,
            large ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int32_t>::min(),
            large ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int32_t>::max());
        order = Compare(LoadInteger(DataType, value), limit);
        break;
      }
    }
  }
  return LimitKind == kLimitMinimum ? order >= 0 : order <= 0;
}

void TDataCursor::CheckRecordValidity(std::span<const uint8_t> RecordBuffer) {
  const uint16_t count = PhysicalFieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    if (!field.Required && field.Minimum.empty() && field.Maximum.empty()) continue;
    if (field.ExpressionField) continue;
    CheckFieldBytes(field, field.Offset, int64_t(field.DataSize) + 1, RecordBuffer.size());
    const bool blank = RecordBuffer[field.Offset] == 0;
    if (field.Required && blank) RaiseError(ARCA_REQDERR, field.FieldName);
    if (blank && field.DataType != dtString) continue;
    const std::span<const uint8_t> value = RecordBuffer.subspan(field.Offset + 1u, field.DataSize);
    if (!field.Minimum.empty() && !CheckFieldLimit(field.Minimum, 1, field.DataType, value))
      RaiseError(ARCA_MINVALERR, field.FieldName);
    if (!field.Maximum.empty() && !CheckFieldLimit(field.Maximum, 2, field.DataType, value))
      RaiseError(ARCA_MAXVALERR, field.FieldName);
  }
}

// --- Counters and hash ---

void TDataCursor::SetAutoIncFields(std::span<uint8_t> RecordBuffer, bool Increment) {
  const uint16_t count = PhysicalFieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    if (field.DataType != dtInteger || field.SubType != stAutoInc) continue;
    CheckFieldBytes(field, field.Offset, 5, RecordBuffer.size());
    uint8_t* flag = RecordBuffer.data() + field.Offset;
    const int32_t last = FDataTable->GetLastAutoIncID();
    if (!Increment) {
      if (*flag != 0) continue;
      *flag = 1;
      StoreFieldValue<int32_t>(flag + 1, NextIDValue(last));
      continue;
    }
    // A blank field holds no value to count.
    if (*flag == 0) continue;
    const int32_t value = LoadFieldValue<int32_t>(flag + 1);
    FDataTable->SetLastAutoIncID(
        last == std::numeric_limits<int32_t>::max() ? value : std::max(last, value));
  }
  if (Increment)
    FDataDirectory->DataSession().SetSessionLastAutoInc(FDataTable->GetLastAutoIncID());
}

void TDataCursor::SetRecordID(std::span<uint8_t> RecordBuffer, bool Increment) {
  if (RecordBuffer.size() < size_t(kRecordHeaderSize))
    throw std::length_error("record buffer smaller than the record header");
  const int32_t last = FDataTable->GetLastRecordID();
  if (!Increment) {
    if (!FSuppressRecordIDs) SetRecordSlotID(RecordBuffer.data(), NextIDValue(last));
    return;
  }
  const int32_t id = RecordSlotID(RecordBuffer.data());
  FDataTable->SetLastRecordID(last == std::numeric_limits<int32_t>::max() ? id
                                                                          : std::max(last, id));
}

TMD5Digest TDataCursor::CalcRecordHash(std::span<const uint8_t> RecordBuffer) {
  const int32_t size = PhysicalRecordSize();
  if (RecordBuffer.size() < size_t(size))
    throw std::length_error("record buffer smaller than the record");
  TMD5Digest digest;
  if (FDataTable->BlobFieldCount() == 0 && !FResultSet) {
    MD5DigestOfBuffer(RecordBuffer.data() + kRecordHeaderSize, size_t(size - kRecordHeaderSize),
                      digest);
    return digest;
  }
  // Field by field: BLOB references and hidden fields never change the hash.
  TRecord& work = *FHashRecord;
  ZeroRecord(work);
  for (const auto& field : FFieldDefinitions) {
    if (field->DataType == dtBlob || field->Hidden || field->ExpressionField) continue;
    const int32_t end = field->Offset + field->DataSize + 1;
    if (end > size || end > work.Size()) continue;
    std::memcpy(work.Buffer() + field->Offset, RecordBuffer.data() + field->Offset,
                size_t(field->DataSize) + 1);
  }
  MD5DigestOfBuffer(work.Buffer() + kRecordHeaderSize, size_t(size - kRecordHeaderSize), digest);
  return digest;
}

void TDataCursor::CheckError(TEngineErrorCode ErrorCode, std::string_view ErrorMsg) const {
  if (ErrorCode == 0) return;
  DataEngine().RaiseError(ErrorCode, {}, {}, ProperDataDirectoryName(), ProperTableName(), {}, {},
                          ErrorMsg);
}

}  // namespace arca
