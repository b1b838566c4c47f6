// TArcaDataSet: opening, record buffers, navigation and field data.
#include "dbengine/components/arca_dataset.h"

#include <algorithm>
#include <cstring>

#include "dbengine/components/arca_blob_stream.h"
#include "dbengine/components/engine_instance.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/util/md5_digest.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "platform/data/blob_field.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"

namespace arca {

using namespace platform;

namespace {

constexpr const char* kNotEditingText = "Dataset is not in edit or insert mode";

// The engine value bytes of a field as the framework passes them (none for a BLOB, whose
// content goes through streams).
std::span<uint8_t> ValueSpan(const TFieldDefinition& Definition, void* Buffer) {
  // A null buffer gives an empty span, with which GetFieldData asks for the blank state alone.
  // Otherwise the buffer must hold DataSize bytes.
  if (Buffer == nullptr || Definition.DataType == dtBlob) return {};
  return {static_cast<uint8_t*>(Buffer), Definition.DataSize};
}

}  // namespace

TArcaDataSet::TArcaDataSet(TComponent* AOwner) : TArcaBaseDataSet(AOwner) {}

TArcaDataSet::~TArcaDataSet() {
  SetUpdateObject(nullptr);
}

// --- Opening and closing ---

void TArcaDataSet::OpenCursor(bool InfoQuery) {
  // InternalInitFieldDefs and InternalOpen read definitions and sizes from FHandle, so it has to
  // be set before the base class goes on opening.
  FHandle = CreateCursorHandle();
  if (FHandle == nullptr) DatabaseError("Error creating table handle", this);
  TArcaBaseDataSet::OpenCursor(InfoQuery);
}

void TArcaDataSet::CloseCursor() {
  if (FCachingUpdates) {
    // Freeing the real cursor frees its cache.
    LeaveCache();
    RestoreFilterState(false);
  }
  // The base class closes while the cursor still exists; the cursor is freed after that.
  TArcaBaseDataSet::CloseCursor();
  if (FHandle != nullptr) FreeCursorHandle();
  FHandle = nullptr;
  // The cursor's filters went with it.
  FExprFilter = 0;
  FFuncFilter = 0;
}

void TArcaDataSet::FreeCursorHandle() {
  TDataCursor* handle = FHandle;
  // Cleared first, so that a failing close leaves no pointer to a deleted cursor.
  FHandle = nullptr;
  // A result set cursor is only let go here, neither closed nor deleted.
  if (handle->ResultSet()) return;
  try {
    handle->CloseCursor(true);
  } catch (...) {
    // The cursor is deleted even when closing it fails, and the failure is passed on.
    delete handle;
    throw;
  }
  delete handle;
}

void TArcaDataSet::DoBeforeClose() {
  TArcaBaseDataSet::DoBeforeClose();
  // The base step comes first, so it still sees the pending edit that is then cancelled.
  if (IsEditMode(State())) Cancel();
}

void TArcaDataSet::ClearFieldDefinitions() {
  FieldDefs().Clear();
}

void TArcaDataSet::InternalInitFieldDefs() {
  if (FHandle != nullptr)
    ReadFieldDefinitions(*FHandle);
  else
    ClearFieldDefinitions();
}

void TArcaDataSet::ReadFieldDefinitions(TDataCursor& Cursor) {
  ClearFieldDefinitions();
  FieldDefs().BeginUpdate();
  try {
    for (uint16_t number = 1; number <= Cursor.FieldCount(); ++number) {
      const TFieldDefinition* definition = Cursor.GetFieldDefinition(number);
      // Skipping a hidden field does not renumber the rest: with field 2 of 3 hidden, the
      // definitions carry the numbers 1 and 3. Positions in the list and field numbers can
      // therefore differ.
      if (!definition->Hidden) AddEngineFieldDef(DecodeFieldDefinition(*definition));
    }
  } catch (...) {
    FieldDefs().EndUpdate();
    throw;
  }
  FieldDefs().EndUpdate();
}

// The order matters: definitions come before the fields made from them, bound fields before the
// labels, origins and buffer layout that depend on them, and the layout before the buffer sized by
// it. The key buffers need the record size and the cursor. Without a cursor nothing is set up.
void TArcaDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  FRecordSize = FHandle->RecordSize();
  SetBookmarkSize(FHandle->BookmarkSize());
  FCanModify = !FHandle->ReadOnly();
  // Marks the list as out of date, so that Update reads the definitions of this cursor and does
  // not keep those of an earlier opening.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ApplyDisplayLabels();
  ApplyFieldOrigins();
  ComputeBufferLayout();
  FOldRecordBuffer.assign(FRecBufSize, 0);
  AllocateKeyBuffers();
  FHandle->SetRecordsToRead(FRemoteReadSize);
  FHandle->SetReadAheadRecords(FLocalReadSize);
  AfterCursorOpened();
  if (Filtered()) ActivateFilters();
  // Positioned after the filters are active, so that the start is that of the filtered set.
  FHandle->SetToBegin();
}

void TArcaDataSet::InternalClose() {
  FreeKeyBuffers();
  FOldRecordBuffer.clear();
  // Fields are unbound before the automatically created ones are destroyed. The cursor itself is
  // still there and goes later, in CloseCursor.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexInfo = TActiveIndexInfo();
  FCanModify = false;
}

void TArcaDataSet::ComputeBufferLayout() {
  // A buffer holds the record image, the calculated fields, the record info and the bookmark, in
  // this order. With a record of 100 bytes and 20 bytes of calculated fields, the info starts at
  // 120: four bytes of record number, then the bookmark flag at 124. The offsets are 16-bit, so
  // the whole buffer has to fit in 65535 bytes.
  FRecInfoOfs = static_cast<uint16_t>(FRecordSize + CalcFieldsSize());
  FBookmarkOfs = static_cast<uint16_t>(FRecInfoOfs + kRecordInfoSize);
  FRecBufSize = static_cast<uint16_t>(FBookmarkOfs + BookmarkSize());
}

void TArcaDataSet::AllocateKeyBuffers() {
  for (int32_t i = 0; i < kKeyBufferCount; ++i) {
    for (auto* buffers : {&FKeyBuffers, &FSaveKeyBuffers}) {
      std::vector<char>& buffer = (*buffers)[size_t(i)];
      // The header stays zero; the cursor initialises only the record image behind it. Each key
      // buffer and its saved twin start out the same.
      buffer.assign(size_t(kKeyBufferHeaderSize) + FRecordSize, 0);
      FHandle->InitRecord(
          {reinterpret_cast<uint8_t*>(buffer.data()) + kKeyBufferHeaderSize, FRecordSize});
    }
  }
}

void TArcaDataSet::FreeKeyBuffers() {
  for (int32_t i = 0; i < kKeyBufferCount; ++i) {
    FKeyBuffers[size_t(i)].clear();
    FSaveKeyBuffers[size_t(i)].clear();
  }
  // Cleared with the storage, so that CurrentRecordBuffer reports no buffer in the key state.
  FKeyBuffer = nullptr;
}

void TArcaDataSet::SetAutoDisplayLabels(bool Value) {
  if (Value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = Value;
  // Switching on applies the labels at once; switching off leaves the labels already set.
  ApplyDisplayLabels();
}

TFieldDefinition* TArcaDataSet::EngineDefinition(const TField& Field) const {
  // Calculated fields have no positive number and so no engine definition. Callers must expect
  // null.
  if (FHandle == nullptr || Field.FieldNo() <= 0 || Field.FieldNo() > FHandle->FieldCount())
    return nullptr;
  return FHandle->GetFieldDefinition(static_cast<uint16_t>(Field.FieldNo()));
}

namespace {

// Fields of other kinds keep their own label and origin. SetFieldData also uses this test to
// choose which expression fields it reports as changed.
bool TakesEngineTexts(const TField& Field) {
  return Field.FieldKind() == fkData || Field.FieldKind() == fkInternalCalc ||
         Field.FieldKind() == fkAggregate;
}

}  // namespace

void TArcaDataSet::ApplyDisplayLabels() {
  if (FHandle == nullptr || !FAutoDisplayLabels) return;
  for (TField* field : Fields()) {
    const TFieldDefinition* definition = EngineDefinition(*field);
    // An empty description leaves the label alone, whereas ApplyFieldOrigins also copies an empty
    // origin.
    if (definition != nullptr && TakesEngineTexts(*field) && !definition->Description.empty())
      field->SetDisplayLabel(AnsiToUtf8(definition->Description));
  }
}

void TArcaDataSet::ApplyFieldOrigins() {
  if (FHandle == nullptr) return;
  for (TField* field : Fields()) {
    const TFieldDefinition* definition = EngineDefinition(*field);
    if (definition != nullptr && TakesEngineTexts(*field))
      field->SetOrigin(AnsiToUtf8(definition->FieldOrigin));
  }
}

// --- Record buffers ---

TRecordBuffer TArcaDataSet::AllocRecordBuffer() {
  // The size comes from ComputeBufferLayout, so buffers can be made only after that has run for
  // the open cursor.
  auto* buffer = new char[FRecBufSize];
  std::memset(buffer, 0, FRecBufSize);
  return buffer;
}

void TArcaDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

void TArcaDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  FHandle->InitRecord(RecordImage(Buffer));
}

void TArcaDataSet::InitRecord(TRecordBuffer Buffer) {
  TArcaBaseDataSet::InitRecord(Buffer);
  // A new record has number 0 until it is read back through GetRecord. The flag sits behind the
  // four bytes of the number, as GetRecord writes it.
  StoreFieldValue<int32_t>(Buffer + FRecInfoOfs, 0);
  Buffer[FRecInfoOfs + 4] = static_cast<char>(bfInserted);
}

void TArcaDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // Zeroing makes the calculated fields null, because the first byte of each one tells whether it
  // has a value.
  std::memset(Buffer + FRecordSize, 0, size_t(CalcFieldsSize()));
}

TGetResult TArcaDataSet::GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) {
  if (FHandle == nullptr) return grError;
  uint16_t code = 0;
  std::string message;
  try {
    switch (Mode) {
      case gmCurrent:
        code = FHandle->GetCurrentRecord(RecordImage(Buffer), false);
        break;
      case gmNext:
        code = FHandle->GetNextRecord(RecordImage(Buffer));
        break;
      case gmPrior:
        code = FHandle->GetPriorRecord(RecordImage(Buffer));
        break;
    }
  } catch (const std::exception& e) {
    // Exceptions become codes, so that they meet the same switch as the codes the cursor returns;
    // the text is kept for CheckError.
    code = TDataEngine::ConvertExceptionToCode(e);
    message = e.what();
  }
  // Stored for every outcome, not only for a record that was read.
  StoreFieldValue<int32_t>(Buffer + FRecInfoOfs, FHandle->RecordNumber());
  switch (code) {
    case 0:
      Buffer[FRecInfoOfs + 4] = static_cast<char>(bfCurrent);
      // Runs after the record image is filled, since calculated values are derived from it.
      GetCalcFields(Buffer);
      FHandle->GetBookmark(
          {reinterpret_cast<uint8_t*>(Buffer) + FBookmarkOfs, size_t(BookmarkSize())});
      return grOK;
    case ARCA_BOF:
      return grBOF;
    case ARCA_EOF:
      return grEOF;
    default:
      // Without DoCheck the failure is reported by the result alone.
      if (DoCheck) FHandle->CheckError(code, message);
      return grError;
  }
}

// Raises the cursor's read count to at least the number of record buffers for one batch and puts
// it back on success and failure alike. With a count of 1 and 20 buffers the batch reads with 20;
// a count of 50 stays 50.
template <typename Read>
int32_t TArcaDataSet::ReadBatch(Read read) {
  if (FHandle == nullptr) return 0;
  const int32_t saved = FHandle->RecordsToRead();
  FHandle->SetRecordsToRead(std::max(saved, BufferCount()));
  try {
    const int32_t result = read();
    FHandle->SetRecordsToRead(saved);
    return result;
  } catch (...) {
    FHandle->SetRecordsToRead(saved);
    throw;
  }
}

int32_t TArcaDataSet::GetNextRecords() {
  return ReadBatch([this] { return TArcaBaseDataSet::GetNextRecords(); });
}

int32_t TArcaDataSet::GetPriorRecords() {
  return ReadBatch([this] { return TArcaBaseDataSet::GetPriorRecords(); });
}

bool TArcaDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  // A record being inserted has no stored counterpart to read, so only the flag bfCurrent is
  // accepted.
  if (FHandle == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // The cursor may stand on another record than the active one after filling the buffers, so it is
  // moved there before reading.
  UpdateCursorPos();
  return FHandle->GetCurrentRecord(RecordImage(Buffer), false) == 0;
}

// --- Counts and positions ---

namespace {

bool CountsWholeTable(const TDataCursor& Cursor) {
  // The whole table is counted when filters are in effect but the engine is set not to count by
  // them, and for a result set with a source table.
  const bool filterCounts = GetEngineInstance()->FilterRecordCounts();
  return (!filterCounts && Cursor.FiltersInEffect()) ||
         (Cursor.ResultSet() && Cursor.SourceTable());
}

}  // namespace

int32_t TArcaDataSet::GetRecordCount() const {
  CheckActive();
  if (FHandle == nullptr) return 0;
  return CountsWholeTable(*FHandle) ? FHandle->TotalRecordCount() : FHandle->RecordCount();
}

int32_t TArcaDataSet::FilterRecordCount() const {
  CheckActive();
  // Takes the cursor's own count, whatever the engine setting that steers GetRecordCount.
  return FHandle != nullptr ? FHandle->RecordCount() : 0;
}

bool TArcaDataSet::IsSequenced() const {
  // With filter counts off an open cursor is enough. With them on, filters or a result set with a
  // source table make the dataset unsequenced.
  if (!GetEngineInstance()->FilterRecordCounts()) return FHandle != nullptr;
  return FHandle != nullptr && !FHandle->FiltersInEffect() &&
         !(FHandle->ResultSet() && FHandle->SourceTable());
}

TRecordBuffer TArcaDataSet::InfoBuffer() const {
  // While fields are being calculated, the record concerned is in the calculation buffer, which
  // need not be the active one.
  return State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
}

int32_t TArcaDataSet::GetRecNo() const {
  CheckActive();
  TRecordBuffer buffer = InfoBuffer();
  return buffer != nullptr ? LoadFieldValue<int32_t>(buffer + FRecInfoOfs) : 0;
}

void TArcaDataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  // The present record number causes neither scroll events nor a reload.
  if (Value == RecNo()) return;
  DoBeforeScroll();
  FHandle->SetToRecordNumber(Value);
  Resync(rmCenter);
  DoAfterScroll();
}

void TArcaDataSet::RunCursorTransfer(bool Resync, const std::function<void()>& Transfer) {
  // Runs after success and failure alike, because a failed transfer may have moved the cursor too.
  // A dataset that the transfer closed is left alone.
  auto after = [&] {
    if (!Active()) return;
    // Comes before UpdateCursorPos, which would otherwise take the cursor to be still on the
    // active record.
    CursorPosChanged();
    if (!Resync) return;
    UpdateCursorPos();
    // The parameter hides the method of the same name, hence the explicit this.
    this->Resync(0);
  };
  try {
    Transfer();
  } catch (...) {
    after();
    throw;
  }
  after();
}

void TArcaDataSet::InternalFirst() {
  FHandle->SetToBegin();
}

void TArcaDataSet::InternalLast() {
  FHandle->SetToEnd();
}

int32_t TArcaDataSet::RecordID() {
  CheckActive();
  return RecordSlotID(reinterpret_cast<const uint8_t*>(InfoBuffer()));
}

void TArcaDataSet::SetRecordID(int32_t Value) {
  CheckActive();
  // Changes the number in the record buffer only; nothing is written through the cursor here.
  SetRecordSlotID(reinterpret_cast<uint8_t*>(InfoBuffer()), Value);
}

std::string TArcaDataSet::RecordHash() {
  CheckActive();
  return MD5DigestToHexStr(RecordSlotHash(reinterpret_cast<const uint8_t*>(InfoBuffer())));
}

void TArcaDataSet::FlushBuffers() {
  CheckActive();
  if (FHandle == nullptr) return;
  // The engine's buffers are written here only for an exclusive table outside a transaction. The
  // operating system flush comes second, so that it covers what was just written.
  if (FHandle->Exclusive() && !FHandle->DataTable()->InTransaction())
    FHandle->FlushBuffers(true, false, false, false, false);
  FHandle->FlushOSBuffers();
}

// --- Field data ---

bool TArcaDataSet::CurrentRecordBuffer(TRecordBuffer& Buffer) {
  switch (State()) {
    case dsSetKey:
      // The header is skipped, so that callers get a plain record image as in the other states.
      Buffer = FKeyBuffer != nullptr ? FKeyBuffer + kKeyBufferHeaderSize : nullptr;
      break;
    case dsCalcFields:
      Buffer = CalcBuffer();
      break;
    case dsOldValue:
      Buffer = FOldRecordBuffer.empty() ? nullptr : FOldRecordBuffer.data();
      break;
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      Buffer = ActiveBuffer();
      break;
    case dsFilter:
      Buffer = FFilterBuffer;
      break;
    default:
      // The comparison relies on the order of the state values. An empty dataset has no record to
      // show, so fields read as null.
      Buffer = State() <= dsBlockRead && !IsEmpty() ? ActiveBuffer() : nullptr;
      break;
  }
  return Buffer != nullptr;
}

bool TArcaDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer record = nullptr;
  if (!CurrentRecordBuffer(record)) return false;
  if (Field->FieldNo() > 0) {
    const TFieldDefinition& definition = *FHandle->GetFieldDefinition(uint16_t(Field->FieldNo()));
    bool blank = true;
    FHandle->GetField(uint16_t(Field->FieldNo()), RecordImage(record),
                      ValueSpan(definition, Buffer), blank);
    // The result says whether there is a value; with a null Buffer that is all the caller gets.
    return !blank;
  }
  switch (State()) {
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsBlockRead:
      break;
    default:
      // In the remaining states calculated fields read as null.
      return false;
  }
  // With a record of 100 bytes and an offset of 10, the value flag is at 110 and the value starts
  // at 111.
  const char* area = record + FRecordSize + Field->Offset();
  if (area[0] == 0) return false;
  if (Buffer != nullptr) std::memcpy(Buffer, area + 1, size_t(Field->DataSize()));
  return true;
}

void TArcaDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState state = State();
  switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      break;
    default:
      DatabaseError(kNotEditingText, this);
  }
  // A calculated field has no place in a key buffer.
  if (state == dsSetKey &&
      (Field->FieldNo() <= 0 || (FIndexInfo.FieldCount > 0 && !GetIsIndexField(Field))))
    DatabaseError(Format("Field '%s' is not in the current index", Field->DisplayName().c_str()),
                  this);
  TRecordBuffer record = nullptr;
  if (!CurrentRecordBuffer(record)) return;
  if (Field->FieldNo() <= 0) {
    char* area = record + FRecordSize + Field->Offset();
    area[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr) std::memcpy(area + 1, Buffer, size_t(Field->DataSize()));
  } else {
    // While calculated fields are being worked out, the engine's own fields must not change.
    if (state == dsCalcFields) DatabaseError(kNotEditingText, this);
    // Key and filter buffers are not the stored record, so read-only fields may be set in them.
    if (Field->ReadOnly() && state != dsSetKey && state != dsFilter)
      DatabaseError(Format("Field '%s' cannot be modified", Field->DisplayName().c_str()), this);
    // Validated before PutField, so that a refused value leaves the record as it was.
    Field->Validate(Buffer);
    if (Field->FieldKind() != fkInternalCalc) {
      const TFieldDefinition& definition = *FHandle->GetFieldDefinition(uint16_t(Field->FieldNo()));
      FHandle->PutField(uint16_t(Field->FieldNo()), RecordImage(record),
                        ValueSpan(definition, const_cast<void*>(Buffer)), false, false);
    }
  }
  // These states do not edit the active record on the user's behalf, so no change event is sent.
  if (state == dsCalcFields || state == dsFilter || state == dsNewValue) return;
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
  // Expression fields may depend on the data field just set, so each of them is reported as
  // changed too and its displayed value is read again.
  if (Field->FieldKind() != fkData || !FHandle->HasExpressionFields()) return;
  for (TField* other : Fields()) {
    const TFieldDefinition* definition = EngineDefinition(*other);
    if (other != Field && definition != nullptr && definition->ExpressionField &&
        TakesEngineTexts(*other))
      DataEvent(deFieldChange, reinterpret_cast<intptr_t>(other));
  }
}

void TArcaDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const TVariant& Value) {
  // Old values describe the record before the edit and cannot be set.
  if (State == dsOldValue)
    DatabaseError(Format("Field '%s' cannot be modified", Field->DisplayName().c_str()), this);
  TArcaBaseDataSet::SetStateFieldValue(State, Field, Value);
}

int32_t TArcaDataSet::GetBlobFieldData(int32_t FieldNo, std::string& Data) {
  TRecordBuffer record = nullptr;
  if (!CurrentRecordBuffer(record)) return 0;
  const auto number = uint16_t(FieldNo);
  int32_t size = 0;
  // A field with a pending stream change reads its open BLOB, which stays open for the post.
  auto* blob = dynamic_cast<TBlobField*>(Fields().FindFieldByNumber(FieldNo));
  if (blob != nullptr && blob->Modified()) {
    FHandle->GetBlobSize(number, RecordImage(record), size, false);
    // Data only grows: with 500 bytes in it and a BLOB of 200 it stays at 500. The returned size
    // tells how much of it is content.
    if (int32_t(Data.size()) < size) Data.resize(size_t(size));
    int32_t read = 0;
    if (size > 0) FHandle->GetBlob(number, RecordImage(record), 0, Data.data(), size, read, false);
    return size;
  }
  // Opened for this read alone, so it is freed again on both ways out.
  FHandle->OpenBlob(number, RecordImage(record), TDataCursor::kBlobOpenRead, false, false, size);
  try {
    if (size > 0) {
      if (int32_t(Data.size()) < size) Data.resize(size_t(size));
      int32_t read = 0;
      FHandle->GetBlob(number, RecordImage(record), 0, Data.data(), size, read, false);
    }
  } catch (...) {
    FHandle->FreeBlob(number, RecordImage(record), false);
    throw;
  }
  FHandle->FreeBlob(number, RecordImage(record), false);
  return size;
}

std::unique_ptr<TStream> TArcaDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return std::make_unique<TArcaBlobStream>(Field, Mode);
}

void TArcaDataSet::CloseBlob(TField* Field) {
  TRecordBuffer record = nullptr;
  // Does nothing for a calculated field or without a record buffer, so it may be called in any
  // state.
  if (FHandle == nullptr || Field->FieldNo() <= 0 || !CurrentRecordBuffer(record)) return;
  const auto number = uint16_t(Field->FieldNo());
  // After a post the record buffer holds the stored block again: nothing is open.
  if (FHandle->ValidBlobHandle(number, RecordImage(record), false))
    FHandle->FreeBlob(number, RecordImage(record), false);
}

bool TArcaDataSet::GetIsIndexField(const TField* Field) const {
  return FIndexInfo.HasField(Field->FieldNo());
}

}  // namespace arca
