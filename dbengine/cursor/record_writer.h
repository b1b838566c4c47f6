// TDataCursor::TRecordWriter: one attempt at an insert, update or delete of a record, with the
// undo journal, locks and cursor position its clean-up needs.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/write_journal.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/tablefiles/blob_buffer.h"
#include "dbengine/storage/tablefiles/data_file.h"

namespace arca {

// The steps of one insert, update or delete after its before-trigger, with what the clean-up
// needs: the index to restore, the locks to give back, the journal of the changes and the
// cursor position to restore when the write fails.
class TDataCursor::TRecordWriter {
 public:
  explicit TRecordWriter(TDataCursor& Cursor)
      : FCursor(Cursor),
        FJournal(*Cursor.FDataTable, Cursor.FDataDirectory->DataSession(), Cursor.FBlobBuffers,
                 std::unique_ptr<TWriteJournalStorage>(Cursor.FSpareJournalStorage.release())),
        FSavedIndex(Cursor.FIndexPos),
        FHasBlobs(Cursor.FDataTable->BlobFieldCount() > 0),
        FOuterJournal(Cursor.FWriteJournal) {
    // The chain writes of this write hand their blocks to its journal.
    FCursor.FWriteJournal = &FJournal;
  }
  // The journal's storage goes back to the cursor (unless a write of a trigger gave back its own
  // meanwhile).
  ~TRecordWriter() {
    FCursor.FWriteJournal = FOuterJournal;
    if (!FCursor.FSpareJournalStorage)
      FCursor.FSpareJournalStorage.reset(FJournal.TakeStorage().release());
  }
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
  // The record lock of the write. Under a write region this write took, the record is tried once:
  // when another session holds it, the region is given back for the wait (the holder may need it
  // to post the edit that frees the record), Attempts counts the refusal and the result is false:
  // the write starts over from LockTableForWrite. The session's LockRetries refusals are allowed,
  // LockWait apart; the next raises ARCA_RECLOCKFAILED. Otherwise the lock waits as it always does.
  bool LockRecordForWrite(int32_t RecordNumber, int32_t& Attempts);
  // The stored slot of the current record into CurrentRecord (stamped with its number).
  void ReadStoredCurrentRecord();
  // The keys of index Position (0 .. 31) for this write, the cursor's own for its active index or
  // those it keeps (SetKeepWriteKeys), and the index's page access with the cursor's change
  // detection: the writes of the keys leave the cursor's active index as it is.
  const TIndexKeys& KeysOf(uint8_t Position);
  TIndexFilePages PagesOf(uint8_t Position);
  // Whether the keys of index Position may differ between the two records: the bytes of a key
  // field or, for a key that allows duplicates, the record IDs differ, or a key field is a pseudo
  // field. False means the keys are equal.
  bool KeyFieldsDiffer(uint8_t Position, const uint8_t* First, const uint8_t* Second) const;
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
  // The write's end after its flush: the after-trigger of type TriggerType with Buffer as the
  // record and LastRecord as the old one (unless triggers are suppressed), then the engine's
  // buffers of the record go.
  void RunAfterTrigger(uint8_t TriggerType, int32_t RecordNumber, uint8_t* Buffer);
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

  TDataCursor& FCursor;
  TWriteJournal FJournal;
  uint8_t FSavedIndex;
  bool FWriteLocked = false;
  int32_t FLockedRecord = 0;
  // The write's flush began, and completed: a later failure writes the restored images over
  // what it wrote.
  bool FFlushStarted = false;
  bool FFlushed = false;
  int32_t FRecordNumber = 0;
  // The position that the write replaced, restored when it fails (its record is kept in the
  // journal's storage).
  bool FPositionTaken = false;
  int32_t FSavedRecordNumber = 0;
  bool FSavedBOF = false;
  bool FSavedEOF = false;
  std::exception_ptr FCleanupFailure;
  bool FHasBlobs;
  bool FBlobWritten = false;
  bool FReleaseLastRecordBlobs = false;
  std::vector<TBlobBuffer*> FEngineBlobs;
  TWriteJournal* FOuterJournal;
  // The keys KeysOf loaded last, of index FKeysPos; made when first needed, as most writes find
  // their keys in the cursor.
  std::optional<TIndexKeys> FKeys;
  uint8_t FKeysPos = kNoIndexPos;
};

template <typename Step>
void TDataCursor::TRecordWriter::Run(Step&& Action) {
  try {
    Action();
  } catch (...) {
    if (!FCleanupFailure) FCleanupFailure = std::current_exception();
  }
}

}  // namespace arca
