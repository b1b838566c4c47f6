// Editing of TDataSet: edit, insert and append, post, cancel, delete and whole-record adds.
#include "platform/data/blob_field.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/silent_abort.h"
#include "platform/rtl/sysutils.h"

namespace platform {

// Ends a pending edit or insert before the caller moves the cursor or rearranges the buffers.
// Changed records are posted and unchanged ones cancelled.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Sent before modified_ is read, so a change written in answer to deUpdateRecord still
      // decides between post and cancel.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditMode(state_) && state_ != dsNewValue)
    DatabaseError("Dataset not in edit or insert mode", this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With no record to edit, the call becomes an insert, whose CheckBrowseMode also makes the
  // active check.
  if (recordCount_ == 0) return Insert();
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // Reading ahead can leave the cursor on another row of the ring, so it is put back on the active
  // record before InternalEdit.
  UpdateCursorPos();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // Must run while state_ is still dsInsert, because SetCurrentRecord steps back to the last
    // record of an append only in that state.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Values filled in by DoOnNewRecord do not count as changes, so CheckBrowseMode cancels an
  // untouched insert instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Read before the buffers move, since ActiveBuffer afterwards returns the new record.
  const TBookmark origin = recordCount_ > 0 ? GetBookmarkData(ActiveBuffer()) : TBookmark();
  const bool hadRecord = recordCount_ > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
  // Moves the spare buffer into the active row: A B C s with row 1 active becomes A s B C. If the
  // ring was full, recordCount_ stays and C becomes the spare.
  MoveBuffer(recordCount_, activeRecord_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (hadRecord)
    SetBookmarkData(buffer, origin);
  else
    SetBookmarkFlag(buffer, recordCount_ == 0 ? bfBOF : bfEOF);
  if (recordCount_ < bufferCount_) ++recordCount_;
  // The current record of the insert is the one that was active when it began.
  currentRecord_ = -1;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  // The end flag makes SetCurrentRecord go to the end of the data, from where GetPriorRecords
  // reads backwards. With three buffers and records A B C, the ring becomes B C new, and
  // activeRecord_ grows to 2 with it.
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  try {
    InternalLast();
    GetPriorRecords();
  } catch (...) {
    ClearBuffers();
    SetState(dsBrowse);
    throw;
  }
  currentRecord_ = -1;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::InternalPost() {
  for (TField* field : fields_) field->CheckRequired();
}

void TDataSet::Post() {
  UpdateRecord();
  // dsSetKey passes UpdateRecord but ends here, with the state unchanged.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  if (state_ == dsEdit) UpdateCursorPos();
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // A record still being inserted is not stored yet, so deleting it amounts to a cancel.
  if (state_ == dsInsert || state_ == dsSetKey) return Cancel();
  if (recordCount_ == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : fields_) {
    auto* blob = dynamic_cast<TBlobField*>(field);
    if (blob == nullptr) continue;
    CloseBlob(blob);
    blob->SetModified(false);
  }
}

void TDataSet::ClearFields() {
  if (!IsEditMode(state_)) DatabaseError("Dataset not in edit or insert mode", this);
  DataEvent(deCheckBrowseMode, 0);
  for (TField* field : fields_)
    if (field->FieldKind() == fkData && !field->ReadOnly()) field->Clear();
}

void TDataSet::InsertRecordValues(const TVariantArray& values, bool append) {
  BeginInsertAppend();
  // An insert needs the cursor on the active record, and this must happen before MoveBuffer
  // changes what that row holds.
  if (!append) UpdateCursorPos();
  DisableControls();
  try {
    // recordCount_ stays as it is, so the last record of a filled ring sits in the spare slot
    // until Resync rebuilds the rows.
    MoveBuffer(recordCount_, activeRecord_);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    SetState(dsInsert);
    // Values match fields by position: surplus values are ignored, and a field of another kind
    // than fkData still uses up its value.
    for (size_t i = 0; i < values.size() && i < size_t(fields_.Count()); ++i)
      if (fields_[int32_t(i)]->FieldKind() == fkData) fields_[int32_t(i)]->SetValue(values[i]);
    DoBeforePost();
    // This path calls InternalAddRecord instead of InternalPost, so it makes the required check
    // itself.
    for (TField* field : fields_) field->CheckRequired();
    CheckOperation([this, buffer, append] { InternalAddRecord(buffer, append); }, OnPostError);
  } catch (...) {
    SetState(dsBrowse);
    Resync(0);
    EnableControls();
    throw;
  }
  SetState(dsBrowse);
  Resync(0);
  EnableControls();
  DoAfterPost();
}

}  // namespace platform
