// The record writes of the cursor: insert, update and delete with their before-triggers and
// error-hook retries, the end of an edit without a write, and the engine error check.
#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/cursor/record_writer.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_hooks.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/rtl/sysutils.h"

namespace arca {

// Runs the record writes of the cursor through one common frame. Each write checks state and
// buffer, fires its before-trigger, and lets a new TRecordWriter do the work. On a platform
// exception the writer is failed and the error offered to the hook; if OfferError returns, the
// round starts again with the trigger. Other exceptions are passed on after Fail. FLastRecord
// carries the old image through a write and is cleared once the write or a cancel is done.
void TDataCursor::AppendRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter,
                               bool SetRecordHash, bool SkipKeyChecks, bool SkipAutoInc,
                               bool CopyRecordNo) {
  RequireOpen();
  ResolvePosition();
  CheckNotReadOnly();
  CheckWriteBuffer(RecordBuffer, FRecordSize);
  for (int32_t retries = 0;;) {
    // Cleared in each round, so the trigger sees an empty old image: an insert has no earlier
    // record, which is also why -1 stands for its number.
    ZeroRecord(*FLastRecord);
    if (!FSuppressTriggers)
      DataEngine().Trigger(kTriggerBeforeInsert, &FDataDirectory->DataSession(), FDataDirectory,
                           this, -1, RecordBuffer.data(), FLastRecord->Buffer());
    // Built after the trigger, which gets the writable buffer; whatever it changes there is what
    // Append receives.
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
    // Outside the try block, so an exception from the finishing step is neither offered for a
    // retry nor followed by Fail.
    writer.FinishAppend(RefreshFilter);
    break;
  }
  ZeroRecord(*FLastRecord);
}

// FLastRecord must already hold the record's image from before the edit. It is not filled here,
// yet it goes to the trigger as the old image and supplies the number for the error hook.
void TDataCursor::ModifyRecord(std::span<uint8_t> RecordBuffer, bool UnlockIt, bool RefreshFilter,
                               bool SkipKeyChecks) {
  RequireOpen();
  ResolvePosition();
  CheckNotReadOnly();
  CheckWriteBuffer(RecordBuffer, FRecordSize);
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
  ResolvePosition();
  CheckNotReadOnly();
  CheckWriteBuffer(RecordBuffer, FRecordSize);
  for (int32_t retries = 0;;) {
    // A delete takes its old image itself, from the current record, and takes it again on every
    // retry. The trigger is given the current record's buffer, not RecordBuffer.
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
  ResolvePosition();
  // The edit locked the record its image was taken from (the current one without an image).
  const int32_t number =
      FLastRecord->ID() != 0 && !FCachedUpdates ? FLastRecord->OriginalNumber() : FCurRecordNumber;
  // Only the pessimistic protocol gives a lock back here, and only if the table still reports the
  // record as locked.
  if (FDataDirectory->DataSession().LockProtocol() == lpPessimistic &&
      FDataTable->RecordIsLocked(number))
    UnlockRecord(number);
  // Comes last because the number of the record to unlock may be read from this image.
  ZeroRecord(*FLastRecord);
}

// Code 0 means success and returns at once. Callers such as ConvertFields have no return after the
// call and rely on the raise to stop them.
void TDataCursor::CheckError(TEngineErrorCode ErrorCode, std::string_view ErrorMsg) const {
  if (ErrorCode == 0) return;
  DataEngine().RaiseError(ErrorCode, {}, {}, ProperDataDirectoryName(), ProperTableName(), {}, {},
                          ErrorMsg);
}

}  // namespace arca
