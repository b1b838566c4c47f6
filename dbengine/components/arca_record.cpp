/*
 * Presents one engine record as a dataset of exactly one row. Attach stores the cursor and the
 * buffer pointers, then opens or refreshes; field reads and writes go through the cursor straight
 * into those buffers, so no copy of the record exists and posting has nothing left to store. The
 * buffers belong to the engine and must stay valid while the dataset uses them. One flag,
 * FPhysicalFields, selects record size, field definitions and field access together, so these must
 * always be switched as a group. The record object at the end forwards to such a dataset.
 */
#include "dbengine/components/arca_record.h"

#include "dbengine/components/arca_blob_stream.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/util/md5_digest.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"

namespace arca {

using namespace platform;

void TArcaRecordDataSet::Attach(TDataCursor* Cursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                                uint8_t* OldRecordBuffer, bool PhysicalFields) {
  FHandle = Cursor;
  FPhysicalFields = PhysicalFields;
  FRecordNumber = RecordNumber;
  FRecordBuffer = RecordBuffer;
  FOldRecordBuffer = OldRecordBuffer;
  // Cursor, buffers and the physical flag must be in place by now: opening builds the field
  // definitions from them, and InternalOpen leaves the dataset unopened when the cursor is null.
  if (Active())
    Refresh();
  else
    Open();
}

// The length follows FPhysicalFields through GetRecordSize, so the span matches the layout that
// the cursor call expects.
std::span<uint8_t> TArcaRecordDataSet::Image(TRecordBuffer Buffer) const {
  return {reinterpret_cast<uint8_t*>(Buffer), size_t(GetRecordSize())};
}

int32_t TArcaRecordDataSet::GetRecordSize() const {
  if (FHandle == nullptr) return 0;
  return FPhysicalFields ? FHandle->PhysicalRecordSize() : FHandle->RecordSize();
}

void TArcaRecordDataSet::InternalInitFieldDefs() {
  ClearFieldDefinitions();
  if (FHandle == nullptr) return;
  const uint16_t count = FPhysicalFields ? FHandle->PhysicalFieldCount() : FHandle->FieldCount();
  for (uint16_t number = 1; number <= count; ++number) {
    const TFieldDefinition* definition = FPhysicalFields
                                             ? FHandle->GetPhysicalFieldDefinition(number)
                                             : FHandle->GetFieldDefinition(number);
    // Hidden fields get no definition, so the position in the field list can differ from the
    // engine's number; engine access therefore goes by FieldNo, which starts at 1.
    if (!definition->Hidden) AddEngineFieldDef(DecodeFieldDefinition(*definition));
  }
}

void TArcaRecordDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  // Clearing the updated mark makes Update build the definitions again, since the cursor or the
  // physical flag may differ from the previous opening.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(0);
  // Position 0 lies before the record, so the first gmNext lands on it.
  FPosition = 0;
  FOpen = true;
}

void TArcaRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FOpen = false;
  FIndexInfo = TActiveIndexInfo();
}

// Every buffer the base class asks for is the engine's own record buffer, which is why GetRecord
// copies nothing and FreeRecordBuffer only clears the pointer.
TRecordBuffer TArcaRecordDataSet::AllocRecordBuffer() {
  return reinterpret_cast<TRecordBuffer>(FRecordBuffer);
}

// FPosition 1 is the record, lower is BOF and higher is EOF. From 0, gmNext gives 1 and grOK, a
// second gmNext gives 2 and grEOF, gmPrior returns to 1 with grOK, and another gmPrior gives 0 and
// grBOF.
TGetResult TArcaRecordDataSet::GetRecord(TRecordBuffer, TGetMode Mode, bool) {
  if (FHandle == nullptr) return grError;
  switch (Mode) {
    case gmCurrent:
      return FPosition == 1 ? grOK : FPosition < 1 ? grBOF : grEOF;
    case gmNext:
      ++FPosition;
      return FPosition <= 1 ? grOK : grEOF;
    case gmPrior:
      --FPosition;
      return FPosition < 1 ? grBOF : grOK;
  }
  return grError;
}

// Returns true even when the chosen pointer is null, so field access tests the pointer as well.
bool TArcaRecordDataSet::CurrentRecordBuffer(TRecordBuffer& Buffer) {
  Buffer =
      reinterpret_cast<TRecordBuffer>(State() == dsOldValue ? FOldRecordBuffer : FRecordBuffer);
  return true;
}

// Returns false for a blank value. With a null Buffer nothing is copied and the call only tells
// whether the field has a value; otherwise Buffer must hold DataSize bytes.
bool TArcaRecordDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer record = nullptr;
  if (FHandle == nullptr || Field->FieldNo() <= 0 || !CurrentRecordBuffer(record) ||
      record == nullptr)
    return false;
  const auto number = uint16_t(Field->FieldNo());
  const TFieldDefinition& definition = FPhysicalFields
                                           ? *FHandle->GetPhysicalFieldDefinition(number)
                                           : *FHandle->GetFieldDefinition(number);
  std::span<uint8_t> value;
  // A blob is asked only for its blank state here; its content is read through CreateBlobStream.
  if (Buffer != nullptr && definition.DataType != dtBlob)
    value = {static_cast<uint8_t*>(Buffer), definition.DataSize};
  bool blank = true;
  if (FPhysicalFields)
    FHandle->GetPhysicalField(number, Image(record), value, blank);
  else
    FHandle->GetField(number, Image(record), value, blank);
  return !blank;
}

void TArcaRecordDataSet::SetFieldData(TField* Field, const void* Buffer) {
  if (!IsEditMode(State())) DatabaseError("Dataset is not in edit or insert mode", this);
  TRecordBuffer record = nullptr;
  if (FHandle != nullptr && Field->FieldNo() > 0 && CurrentRecordBuffer(record) &&
      record != nullptr) {
    const auto number = uint16_t(Field->FieldNo());
    const TFieldDefinition& definition = FPhysicalFields
                                             ? *FHandle->GetPhysicalFieldDefinition(number)
                                             : *FHandle->GetFieldDefinition(number);
    std::span<const uint8_t> value;
    if (Buffer != nullptr && definition.DataType != dtBlob)
      value = {static_cast<const uint8_t*>(Buffer), definition.DataSize};
    if (FPhysicalFields)
      FHandle->PutPhysicalField(number, Image(record), value, false);
    else
      FHandle->PutField(number, Image(record), value, false, false);
  }
  // Sent even when no engine field was written, so fields without a positive FieldNo notify their
  // listeners too.
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

std::unique_ptr<TStream> TArcaRecordDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return std::make_unique<TArcaBlobStream>(Field, Mode);
}

void TArcaRecordDataSet::CloseBlob(TField* Field) {
  TRecordBuffer record = nullptr;
  if (FHandle == nullptr || Field->FieldNo() <= 0 || !CurrentRecordBuffer(record)) return;
  const auto number = uint16_t(Field->FieldNo());
  // A blob that has no valid handle in this record image is left alone, so closing one that was
  // not opened does nothing.
  if (FHandle->ValidBlobHandle(number, Image(record), FPhysicalFields))
    FHandle->FreeBlob(number, Image(record), FPhysicalFields);
}

void TArcaRecordDataSet::SetStateFieldValue(TDataSetState State, TField* Field,
                                            const TVariant& Value) {
  if (State == dsOldValue) return;
  TArcaBaseDataSet::SetStateFieldValue(State, Field, Value);
}

bool TArcaRecordDataSet::GetIsIndexField(const TField* Field) const {
  return FIndexInfo.HasField(Field->FieldNo());
}

int32_t TArcaRecordDataSet::RecordID() const {
  return FRecordBuffer != nullptr ? RecordSlotID(FRecordBuffer) : 0;
}

std::string TArcaRecordDataSet::RecordHash() const {
  return MD5DigestToHexStr(RecordSlotHash(FRecordBuffer));
}

// Takes a snapshot of the cursor's index information, which GetIsIndexField answers from until the
// dataset closes.
void TArcaRecordDataSet::GetIndexInfo() {
  FIndexInfo.Read(FHandle);
}

// --- TArcaRecord ---

void TArcaRecord::AttachRecordBuffer(TDataCursor* Cursor, int32_t RecordNumber,
                                     uint8_t* RecordBuffer, uint8_t* OldRecordBuffer,
                                     bool UsePhysicalFields) {
  FRecordDataSet->Attach(Cursor, RecordNumber, RecordBuffer, OldRecordBuffer, UsePhysicalFields);
}

void TArcaRecord::EndRecordEdit() {
  if (!IsRecordEditing()) return;
  // Field writes have already reached the engine's buffer, so either branch serves to leave the
  // edit state; InternalPost itself is empty.
  if (FRecordDataSet->Modified())
    FRecordDataSet->Post();
  else
    FRecordDataSet->Cancel();
}

TVariant TArcaRecord::GetFieldValue(const std::string& FieldName) const {
  return FRecordDataSet->FieldByName(FieldName)->Value();
}

void TArcaRecord::SetFieldValue(const std::string& FieldName, const TVariant& Value) {
  FRecordDataSet->FieldByName(FieldName)->SetValue(Value);
}

}  // namespace arca
