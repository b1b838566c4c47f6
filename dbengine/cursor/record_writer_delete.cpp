// The delete of the current record and the clean-up after it.
#include <cstring>
#include <exception>
#include <span>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/cursor/record_writer.h"
#include "dbengine/cursor/write_journal.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_hooks.h"

namespace arca {

// Locks the table, then the record, and compares the caller's copy with the stored record, all
// before FJournal.Begin(), so a refused delete has changed no index page. The locks and the
// journal are still held on return, also after an exception; FinishDelete lets them go.
void TDataCursor::TRecordWriter::Delete(std::span<uint8_t> RecordBuffer) {
  int32_t number = 0;
  for (int32_t attempts = 0;;) {
    LockTableForWrite();
    if ((FCursor.FBOF && FCursor.FEOF) || FCursor.FCurRecordNumber < 1) {
      // The caller's buffer is cleared before the error, so it does not keep the image of a record
      // that is not there.
      std::memset(RecordBuffer.data(), 0, FCursor.FRecordSize);
      FCursor.RaiseError(ARCA_NOCURRREC);
    }
    number = FCursor.FCurRecordNumber;
    FRecordNumber = number;
    // A record this table holds already (the lock of an edit) is released with the delete.
    if (FCursor.FDataTable->RecordIsLocked(number)) {
      FLockedRecord = number;
      break;
    }
    // A pass without the record lock starts over from the table lock and reads the current record
    // number again.
    if (LockRecordForWrite(number, attempts)) break;
  }

  ReadStoredCurrentRecord();
  const TRecord& current = *FCursor.FCurrentRecord;
  if (current.Status() == kRecordDeleted) FCursor.RaiseError(ARCA_KEYORRECDELETED);
  if (!FCursor.FExclusive) {
    // The caller's copy must be of this very record: same slot, same ID, same contents.
    const uint8_t* copy = RecordBuffer.data();
    if ((!FCursor.FCachedUpdates && RecordSlotNumber(copy) != number) ||
        RecordSlotID(copy) != current.ID() || !SameDigest(RecordSlotHash(copy), current.Hash()))
      FCursor.RaiseError(ARCA_KEYORRECDELETED);
  }

  FJournal.Begin();
  FReleaseLastRecordBlobs = true;
  TRecord* slot = GetSlot(number);
  try {
    TKeyBuffer key;
    const uint8_t count = FCursor.IndexCount();
    // The bound is inclusive because position 0 is the primary index: an IndexCount of 2 gives the
    // passes 0, 1 and 2.
    for (uint8_t position = 0; position <= count; ++position) {
      const TIndexKeys& keys = KeysOf(position);
      // The key is built from the slot's field values, so the index work has to come before
      // DeallocateRecord.
      keys.GetKeyValues(slot->Buffer(), key.data());
      TIndexFilePages filePages = PagesOf(position);
      TJournaledIndexPages pages(filePages, FJournal, position);
      TIndexTree(pages, keys).DeleteIndexKey(key.data());
    }
    if (FCursor.HasTextIndex()) {
      FCursor.SelectIndex(kTextIndexPos);
      TJournaledIndexPages pages(FCursor.IndexPages(), FJournal, kTextIndexPos);
      FCursor.DeleteTextIndexKeys(RecordSpan(*slot), pages);
    }
    FCursor.FDataTable->DecRecordCount();
    if (FHasBlobs) {
      // Every chain is marked empty and stays with the slot for the next record that takes it.
      const std::span<uint8_t> slotBuffer = RecordSpan(*slot);
      FCursor.DeleteAllBlobs(slotBuffer);
      for (const auto& [field, buffer] : FCursor.RecordBlobBuffers(slotBuffer, true)) {
        FJournal.NoteOpenedBlobBuffer(*buffer);
        FEngineBlobs.push_back(buffer);
      }
      WriteRecordBlobs(slotBuffer);
    }
    FCursor.DeallocateRecord(*slot);
    TakeCurrentRecord(*slot, number);
  } catch (...) {
    FCursor.PutRecord(slot);
    throw;
  }
  FCursor.PutRecord(slot);
  // A delete takes a key out of every index, hence the fixed true where Modify passes what it
  // found.
  Flush(true);
  TRecord& scratch = *FCursor.FScratchRecord;
  // The trigger gets an empty record that carries only the number, not the deleted values.
  ZeroRecord(scratch);
  scratch.SetNumber(number);
  RunAfterTrigger(kTriggerAfterDelete, number, scratch.Buffer());
}

// The record lock goes before the table lock, the reverse of the order in which Delete took them.
// A kept failure is rethrown only at the end, after the unlocking and the release of the BLOBs.
void TDataCursor::TRecordWriter::FinishDelete(bool RefreshFilter,
                                              std::span<const uint8_t> RecordBuffer) {
  FJournal.End();
  Run([&] { RestoreIndex(); });
  Run([&] { Refresh(RefreshFilter, RecordBuffer, {}, true); });
  if (FLockedRecord != 0) Run([&] { FCursor.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { FCursor.WriteUnlockTable(); });
  Run([&] { ReleaseLastRecordBlobs(); });
  if (FCleanupFailure) std::rethrow_exception(FCleanupFailure);
}

}  // namespace arca
