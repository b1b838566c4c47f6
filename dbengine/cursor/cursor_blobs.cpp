// The cursor's BLOB access: open BLOB buffers on record buffers, their reads and writes in
// memory, and the reading and writing of their block chains.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/write_journal.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/blob_buffer.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// Releases a held block unless it was handed back or dropped with the caches.
class THeldBlock {
 public:
  explicit THeldBlock(TDataCursor& Cursor) : FCursor(Cursor) {}
  // Hands the block back when an error leaves the scope as well, so the chain walks below need no
  // cleanup code of their own.
  ~THeldBlock() {
    if (FBlock != nullptr) FCursor.PutBlock(FBlock);
  }
  THeldBlock(const THeldBlock&) = delete;
  THeldBlock& operator=(const THeldBlock&) = delete;

  // Lets GetBlock fill the holder directly. The holder must be empty at that point, since a block
  // still in it would be overwritten without being handed back.
  TBlock*& Ref() { return FBlock; }
  TBlock* operator->() const { return FBlock; }
  TBlock& operator*() const { return *FBlock; }
  // The pointer is cleared before the block is put back, so the destructor cannot put it back a
  // second time if PutBlock raises an error.
  void Release() {
    TBlock* block = FBlock;
    FBlock = nullptr;
    FCursor.PutBlock(block);
  }
  // Drops the pointer without PutBlock, for a block that GetBlock failed to deliver or that
  // another holder has taken over.
  void Forget() { FBlock = nullptr; }

 private:
  TDataCursor& FCursor;
  TBlock* FBlock = nullptr;
};

// Field value bytes of a BLOB field: null flag, reference, signature.
int32_t LoadReference(std::span<const uint8_t> RecordBuffer, const TFieldDefinition& Field) {
  // The reference has three meanings: 0 is a field without a chain, a positive number is the
  // chain's first block, and a negative one is the negated handle of an open buffer. The null flag
  // takes the first byte, hence the 1.
  return LoadFieldValue<int32_t>(RecordBuffer.data() + Field.Offset + 1);
}

void StoreReference(std::span<uint8_t> RecordBuffer, const TFieldDefinition& Field,
                    int32_t Reference) {
  StoreFieldValue<int32_t>(RecordBuffer.data() + Field.Offset + 1, Reference);
}

void StoreSignature(std::span<uint8_t> RecordBuffer, const TFieldDefinition& Field,
                    int32_t Signature) {
  StoreFieldValue<int32_t>(RecordBuffer.data() + Field.Offset + TDataCursor::kBlobSignatureOffset,
                           Signature);
}

int32_t LoadSignature(std::span<const uint8_t> RecordBuffer, const TFieldDefinition& Field) {
  return LoadFieldValue<int32_t>(RecordBuffer.data() + Field.Offset +
                                 TDataCursor::kBlobSignatureOffset);
}

// The field names its open buffer and is set when the value is not empty.
void StoreHandle(std::span<uint8_t> RecordBuffer, const TFieldDefinition& Field,
                 const TBlobBuffer& Buffer) {
  // Handle 7 is stored as -7, which keeps it apart from block numbers. The signature bytes are not
  // touched here.
  StoreReference(RecordBuffer, Field, -Buffer.Handle());
  RecordBuffer[Field.Offset] = Buffer.Size() > 0 ? 1 : 0;
}

// A buffer without a chain takes a record's chain with the signature the chain carries: a buffer
// that the write leaves unchanged stores both in the field, which must match the chain.
void TakeChain(TBlobBuffer& Buffer, int32_t BlockNumber, int32_t Signature) {
  Buffer.SetBlockNumber(BlockNumber);
  Buffer.SetSignature(Signature);
}

// The open buffer that a field's reference names; null for a block reference or a handle
// without a buffer.
TBlobBuffer* NamedBuffer(THandleObjects& Buffers, int32_t Reference) {
  // INT32_MIN is ruled out because its negation does not fit an int32_t.
  if (Reference >= 0 || Reference == INT32_MIN) return nullptr;
  return static_cast<TBlobBuffer*>(Buffers.FindObject(-Reference));
}

// A Dest field that names an open buffer other than a copy keeps the handle, and the buffer takes
// Source's chain when it has none yet; any other Dest field receives Source's reference and
// signature, and the result is true.
bool TakeSourceChain(THandleObjects& Buffers, const TFieldDefinition& Field,
                     std::span<const uint8_t> Source, std::span<uint8_t> Dest) {
  const int32_t source = LoadReference(Source, Field);
  TBlobBuffer* buffer = NamedBuffer(Buffers, LoadReference(Dest, Field));
  if (buffer != nullptr && buffer->OpenMode() != TDataCursor::kBlobOpenCopy) {
    // Only a real block number is adopted. A source that itself holds a handle has a negative
    // reference and gives the buffer no chain.
    if (buffer->BlockNumber() == 0 && source > 0)
      TakeChain(*buffer, source, LoadSignature(Source, Field));
    return false;
  }
  StoreReference(Dest, Field, source);
  StoreSignature(Dest, Field, LoadSignature(Source, Field));
  return true;
}

}  // namespace

// --- Fields and handles ---

TFieldDefinition& TDataCursor::BlobField(uint16_t FieldNum, size_t RecordBufferSize,
                                         bool UsePhysicalFields) {
  // The common entry check: the field must be a BLOB, and its bytes up to the end of the four-byte
  // signature must lie inside the record buffer. The load and store helpers rely on this and check
  // nothing themselves.
  TFieldDefinition& field = *FieldForBlobAccess(FieldNum, UsePhysicalFields);
  if (field.DataType != dtBlob) RaiseError(ARCA_NOTABLOB, field.FieldName);
  CheckFieldBytes(field, field.Offset, kBlobSignatureOffset + 4, RecordBufferSize);
  return field;
}

TBlobBuffer* TDataCursor::FindBlobBuffer(int32_t Handle) {
  auto* buffer = static_cast<TBlobBuffer*>(FBlobBuffers.FindObject(Handle));
  if (buffer == nullptr) RaiseError(ARCA_INVALIDBLOBHANDLE);
  return buffer;
}

// Turns the field's negative reference into its buffer. A field that was not opened, with a block
// number or 0, raises an error, so callers have to go through OpenBlob first.
TBlobBuffer& TDataCursor::OpenedBlobBuffer(const TFieldDefinition& Field,
                                           std::span<const uint8_t> RecordBuffer) {
  const int32_t reference = LoadReference(RecordBuffer, Field);
  if (reference >= 0 || reference == INT32_MIN) RaiseError(ARCA_INVALIDBLOBHANDLE);
  return *FindBlobBuffer(-reference);
}

// Answers without an error whether the field names a live buffer, which suits cleanup code. A
// field that is not a BLOB or a record buffer that is too short still raises one.
bool TDataCursor::ValidBlobHandle(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                                  bool UsePhysicalFields) {
  const TFieldDefinition& field = BlobField(FieldNum, RecordBuffer.size(), UsePhysicalFields);
  const int32_t reference = LoadReference(RecordBuffer, field);
  return reference < 0 && reference != INT32_MIN && FBlobBuffers.ObjectExists(-reference);
}

std::vector<std::pair<uint16_t, TBlobBuffer*>> TDataCursor::RecordBlobBuffers(
    std::span<const uint8_t> RecordBuffer, bool UsePhysicalFields) {
  // Collects the buffers that the write path works on, each with the number of the first field
  // that names it. Private copies are left out, so their contents never reach the chains through
  // this list.
  std::vector<std::pair<uint16_t, TBlobBuffer*>> buffers;
  const uint16_t count = UsePhysicalFields ? PhysicalFieldCount() : FFieldCount;
  for (uint16_t number = 1; number <= count; ++number) {
    const TFieldDefinition& field = *FieldForBlobAccess(number, UsePhysicalFields);
    if (field.DataType != dtBlob) continue;
    CheckFieldBytes(field, field.Offset, kBlobSignatureOffset + 4, RecordBuffer.size());
    TBlobBuffer* buffer = NamedBuffer(FBlobBuffers, LoadReference(RecordBuffer, field));
    if (buffer == nullptr || buffer->OpenMode() == kBlobOpenCopy) continue;
    // Two fields naming the same buffer count it once.
    if (std::none_of(buffers.begin(), buffers.end(),
                     [buffer](const auto& entry) { return entry.second == buffer; }))
      buffers.emplace_back(number, buffer);
  }
  // Sorting by handle makes the order of signatures and block writes independent of the order of
  // the fields.
  std::sort(buffers.begin(), buffers.end(), [](const auto& left, const auto& right) {
    return left.second->Handle() < right.second->Handle();
  });
  return buffers;
}

// --- Open and free ---

void TDataCursor::OpenBlob(uint16_t FieldNum, std::span<uint8_t> RecordBuffer, uint8_t Mode,
                           bool UsePhysicalFields, bool SystemBlob, int32_t& NewSize,
                           bool /*NoRemoteCall*/) {
  TReadScope scope(*this);
  NewSize = 0;
  TFieldDefinition& field = BlobField(FieldNum, RecordBuffer.size(), UsePhysicalFields);
  const int32_t reference = LoadReference(RecordBuffer, field);
  // The field is already open: the existing buffer is shared, so no block is read and the caller
  // sees changes that are not yet written.
  if (reference < 0) {
    TBlobBuffer* existing = NamedBuffer(FBlobBuffers, reference);
    if (existing == nullptr) RaiseError(ARCA_INVALIDBLOBOFFSET);
    // A caller who opens an engine buffer for writing takes it over. The use counted for the
    // engine's own open becomes the caller's, so the count stays at 1 and a single FreeBlob still
    // releases it; FreeEngineBlobs then passes it by.
    if (Mode == kBlobOpenReadWrite && !SystemBlob && existing->EngineAllocated()) {
      existing->SetEngineAllocated(false);
    } else {
      // Each further open counts one more use and needs a FreeBlob of its own.
      existing->IncUseCount();
    }
    // A buffer first opened for reading becomes writable; a private copy stays one.
    if (Mode == kBlobOpenReadWrite && existing->OpenMode() == kBlobOpenRead)
      existing->SetOpenMode(kBlobOpenReadWrite);
    NewSize = existing->Size();
    return;
  }

  auto owned = std::make_unique<TBlobBuffer>(this);
  TBlobBuffer& buffer = *owned;
  buffer.SetFieldDefinition(&field);
  // The reference is 0 or a block number here. With 0 the read below gives an empty value.
  buffer.SetBlockNumber(reference);
  buffer.SetRecordNumber(RecordSlotNumber(RecordBuffer.data()));
  buffer.SetOpenMode(Mode);
  buffer.SetEngineAllocated(SystemBlob);
  buffer.SetSignature(LoadSignature(RecordBuffer, field));
  // The list takes the buffer over before the blocks are read, so the catch block has to
  // unregister it before deleting it.
  FBlobBuffers.AddObject(owned.release(), /*acquireLock=*/false);
  try {
    bool mismatch = false;
    ReadBlobBlocks(buffer, mismatch);
    if (mismatch) {
      // The record buffer is stale: take the stored record's reference and read again.
      const int32_t number = buffer.RecordNumber();
      // A slot number outside the used records has no stored version to fall back on.
      if (number < 1 || number > FDataTable->PhysicalRecordsUsed())
        RaiseError(ARCA_KEYORRECDELETED);
      TRecord* record = nullptr;
      while (!GetRecord(number, /*ReadAhead=*/false, kDirectionNone, record,
                        /*StampOriginal=*/false)) {
      }
      // This is a view into the slot, not a copy, so all that is needed from it is loaded before
      // PutRecord.
      const std::span<const uint8_t> stored(record->Buffer(), size_t(record->Size()));
      // The number alone does not identify the record, because a slot can hold a different one by
      // now. The slot ID has to agree as well.
      const bool same = record->Status() != kRecordDeleted &&
                        RecordSlotID(stored.data()) == RecordSlotID(RecordBuffer.data());
      const int32_t storedReference = LoadReference(stored, field);
      const int32_t storedSignature = LoadSignature(stored, field);
      PutRecord(record);
      if (!same || storedReference < 0) RaiseError(ARCA_KEYORRECDELETED);
      // The caller's buffer gets the fresh pair too. The signature stays there when the handle
      // later replaces the reference.
      StoreReference(RecordBuffer, field, storedReference);
      StoreSignature(RecordBuffer, field, storedSignature);
      buffer.SetBlockNumber(storedReference);
      buffer.SetSignature(storedSignature);
      // The second and last attempt: a mismatch against the freshly stored reference is treated as
      // corruption.
      ReadBlobBlocks(buffer, mismatch);
      if (mismatch) RaiseError(ARCA_MEMOCORRUPT);
    }
    // The use is counted and the handle stored only after a successful read, so a failed open
    // never leaves the record naming a deleted buffer.
    buffer.IncUseCount();
    NewSize = buffer.Size();
    StoreHandle(RecordBuffer, field, buffer);
  } catch (...) {
    FBlobBuffers.RemoveObject(&buffer, /*releaseLock=*/false);
    delete &buffer;
    throw;
  }
}

std::string TDataCursor::BlobFieldValue(TFieldDefinition& Field,
                                        std::span<const uint8_t> RecordBuffer) {
  // Reads a value without opening the field, so the record buffer stays as it is. The value comes
  // from memory if an open buffer has changes, otherwise from the chain.
  CheckFieldBytes(Field, Field.Offset, kBlobSignatureOffset + 4, RecordBuffer.size());
  int32_t block = LoadReference(RecordBuffer, Field);
  int32_t signature = LoadSignature(RecordBuffer, Field);
  if (block < 0) {
    const TBlobBuffer& open = OpenedBlobBuffer(Field, RecordBuffer);
    if (open.IsDirty())
      return std::string(reinterpret_cast<const char*>(open.Buffer()), size_t(open.Size()));
    // An unchanged buffer leaves the field the chain it names.
    block = open.BlockNumber();
    // Block number and signature must come from the same place, or the read below would report a
    // mismatch.
    signature = open.Signature();
  }
  // A local buffer outside the handle list, which disappears when the method returns.
  TBlobBuffer stored(this);
  stored.SetFieldDefinition(&Field);
  stored.SetBlockNumber(block);
  stored.SetSignature(signature);
  bool mismatch = false;
  ReadBlobBlocks(stored, mismatch);
  // Unlike OpenBlob, this makes no second attempt with the stored record.
  if (mismatch) RaiseError(ARCA_MEMOCORRUPT);
  return std::string(reinterpret_cast<const char*>(stored.Buffer()), size_t(stored.Size()));
}

void TDataCursor::FreeBlob(uint16_t FieldNum, std::span<uint8_t> RecordBuffer,
                           bool UsePhysicalFields, bool /*SystemBlob*/) {
  // Gives up one use. The last one puts the chain's block number and signature back in place of
  // the handle and deletes the buffer; changes that were not written by then are discarded.
  const TFieldDefinition& field = BlobField(FieldNum, RecordBuffer.size(), UsePhysicalFields);
  TBlobBuffer& buffer = OpenedBlobBuffer(field, RecordBuffer);
  buffer.DecUseCount();
  if (buffer.UseCount() > 0) return;
  StoreReference(RecordBuffer, field, buffer.BlockNumber());
  StoreSignature(RecordBuffer, field, buffer.Signature());
  FBlobBuffers.RemoveObject(&buffer, /*releaseLock=*/false);
  delete &buffer;
}

// --- The value in memory ---

void TDataCursor::GetBlob(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer, int32_t Offset,
                          void* Buffer, int32_t ReadBytes, int32_t& ActualBytes,
                          bool UsePhysicalFields) {
  // Set first, so that the early exits and errors below report no bytes read.
  ActualBytes = 0;
  const TFieldDefinition& field = BlobField(FieldNum, RecordBuffer.size(), UsePhysicalFields);
  const TBlobBuffer& buffer = OpenedBlobBuffer(field, RecordBuffer);
  if (Offset < 0) RaiseError(ARCA_INVALIDBLOBOFFSET);
  if (ReadBytes < 0) RaiseError(ARCA_INVALIDBLOBLEN);
  // Reading at or past the end is not an error, it just yields nothing. From a value of 10 bytes,
  // 5 bytes asked for at offset 8 return 2.
  if (Offset >= buffer.Size()) return;
  ActualBytes = std::min(ReadBytes, buffer.Size() - Offset);
  if (ActualBytes > 0) std::memcpy(Buffer, buffer.Buffer() + Offset, size_t(ActualBytes));
}

void TDataCursor::PutBlob(uint16_t FieldNum, std::span<uint8_t> RecordBuffer, int32_t Offset,
                          const void* Buffer, int32_t WriteBytes, bool UsePhysicalFields) {
  const TFieldDefinition& field = BlobField(FieldNum, RecordBuffer.size(), UsePhysicalFields);
  TBlobBuffer& buffer = OpenedBlobBuffer(field, RecordBuffer);
  if (Offset < 0) RaiseError(ARCA_INVALIDBLOBOFFSET);
  // The sum is taken in 64 bits, since offset 2000000000 plus 200000000 bytes would overflow the
  // 32-bit size.
  if (WriteBytes < 0 || int64_t(Offset) + WriteBytes > INT32_MAX) RaiseError(ARCA_INVALIDBLOBLEN);
  // Writes to a buffer opened for reading or as a copy are ignored without an error. Bad offsets
  // and lengths have already been reported by then.
  if (buffer.OpenMode() != kBlobOpenReadWrite) return;
  buffer.SetIsDirty(true);
  // A write can extend the value but not shorten it: 5 bytes at offset 8 turn 10 bytes into 13,
  // while 2 bytes at offset 0 leave 10. The data pointer is fetched after this, once the size is
  // settled.
  if (Offset + WriteBytes > buffer.Size()) buffer.SetSize(Offset + WriteBytes);
  if (WriteBytes > 0) std::memcpy(buffer.Buffer() + Offset, Buffer, size_t(WriteBytes));
  // Stored again because the size may have changed, and the null flag depends on it.
  StoreHandle(RecordBuffer, field, buffer);
}

void TDataCursor::TruncateBlob(uint16_t FieldNum, std::span<uint8_t> RecordBuffer, int32_t NewBytes,
                               bool UsePhysicalFields) {
  const TFieldDefinition& field = BlobField(FieldNum, RecordBuffer.size(), UsePhysicalFields);
  TBlobBuffer& buffer = OpenedBlobBuffer(field, RecordBuffer);
  // Truncation cannot lengthen a value. Cutting to 0 bytes leaves the field open but clears its
  // null flag through StoreHandle.
  if (NewBytes < 0 || NewBytes > buffer.Size()) RaiseError(ARCA_INVALIDBLOBLEN);
  if (buffer.OpenMode() != kBlobOpenReadWrite) return;
  buffer.SetIsDirty(true);
  buffer.SetSize(NewBytes);
  StoreHandle(RecordBuffer, field, buffer);
}

void TDataCursor::GetBlobSize(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                              int32_t& Size, bool UsePhysicalFields) {
  Size = 0;
  const TFieldDefinition& field = BlobField(FieldNum, RecordBuffer.size(), UsePhysicalFields);
  Size = OpenedBlobBuffer(field, RecordBuffer).Size();
}

// --- Bulk operations ---

void TDataCursor::CancelAllBlobs(std::span<uint8_t> RecordBuffer) {
  // Closes the buffers that hold no changes of a caller: unchanged ones and those the engine
  // opened. A changed buffer that a caller opened stays open with its contents.
  for (uint16_t number = 1; number <= FFieldCount; ++number) {
    const TFieldDefinition& field = *GetFieldDefinition(number);
    if (field.DataType != dtBlob) continue;
    CheckFieldBytes(field, field.Offset, kBlobSignatureOffset + 4, RecordBuffer.size());
    TBlobBuffer* buffer = NamedBuffer(FBlobBuffers, LoadReference(RecordBuffer, field));
    if (buffer == nullptr) continue;
    if (!buffer->IsDirty() || buffer->EngineAllocated())
      FreeBlob(number, RecordBuffer, /*UsePhysicalFields=*/false);
  }
}

void TDataCursor::FreeAllBlobs(bool ForceFree, bool /*NoRemoteCall*/) {
  // The buffers are gathered first and deleted afterwards, so the list does not change while it is
  // walked. Use counts are ignored, and no record buffer is updated: a field that named a freed
  // buffer keeps its handle, so such a record buffer must not be used for BLOB access any more.
  std::vector<TBlobBuffer*> freed;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (FBlobBuffers.NextObject(handle, object)) {
    auto* buffer = static_cast<TBlobBuffer*>(object);
    if (ForceFree || buffer->EngineAllocated()) freed.push_back(buffer);
  }
  for (TBlobBuffer* buffer : freed) {
    FBlobBuffers.RemoveObject(buffer, /*releaseLock=*/false);
    delete buffer;
  }
}

void TDataCursor::DeleteAllBlobs(std::span<uint8_t> RecordBuffer) {
  // Only empties the values in memory, through engine buffers marked as changed. The chains
  // themselves are cleared when WriteChangedBlobs processes the record.
  const uint16_t count = PhysicalFieldCount();
  uint16_t opened = 0;
  try {
    for (uint16_t number = 1; number <= count; ++number) {
      if (GetPhysicalFieldDefinition(number)->DataType != dtBlob) continue;
      int32_t size = 0;
      OpenBlob(number, RecordBuffer, kBlobOpenReadWrite, /*UsePhysicalFields=*/true,
               /*SystemBlob=*/true, size);
      // Noted before the truncation, so that the cleanup also covers a field whose truncation
      // fails.
      opened = number;
      TruncateBlob(number, RecordBuffer, 0, /*UsePhysicalFields=*/true);
    }
  } catch (...) {
    // The buffers opened so far go again, the fields get their references back.
    for (uint16_t number = 1; number <= opened; ++number)
      if (GetPhysicalFieldDefinition(number)->DataType == dtBlob &&
          ValidBlobHandle(number, RecordBuffer, /*UsePhysicalFields=*/true))
        FreeBlob(number, RecordBuffer, /*UsePhysicalFields=*/true, /*SystemBlob=*/true);
    throw;
  }
}

void TDataCursor::CreateBlobCopies(std::span<uint8_t> RecordBuffer, bool UsePhysicalFields) {
  // Opens the BLOB fields as private copies. PutBlob and TruncateBlob leave such buffers alone,
  // and RecordBlobBuffers skips them, so they preserve the value as it was at this moment.
  const uint16_t count = UsePhysicalFields ? PhysicalFieldCount() : FFieldCount;
  for (uint16_t number = 1; number <= count; ++number) {
    if (FieldForBlobAccess(number, UsePhysicalFields)->DataType != dtBlob) continue;
    int32_t size = 0;
    OpenBlob(number, RecordBuffer, kBlobOpenCopy, UsePhysicalFields, /*SystemBlob=*/false, size);
  }
}

// --- Write path ---

void TDataCursor::CopyBlobBlocks(std::span<const uint8_t> SourceRecordBuffer,
                                 std::span<uint8_t> DestRecordBuffer, bool UsePhysicalFields) {
  const uint16_t count = UsePhysicalFields ? PhysicalFieldCount() : FFieldCount;
  for (uint16_t number = 1; number <= count; ++number) {
    const TFieldDefinition& field = *FieldForBlobAccess(number, UsePhysicalFields);
    if (field.DataType != dtBlob) continue;
    CheckFieldBytes(field, field.Offset, kBlobSignatureOffset + 4, SourceRecordBuffer.size());
    CheckFieldBytes(field, field.Offset, kBlobSignatureOffset + 4, DestRecordBuffer.size());
    // The null flag is copied only when the source names an open buffer, whose flag StoreHandle
    // sets from the buffer's size. For a block reference or 0, the destination keeps the flag it
    // has.
    if (TakeSourceChain(FBlobBuffers, field, SourceRecordBuffer, DestRecordBuffer) &&
        LoadReference(SourceRecordBuffer, field) < 0)
      DestRecordBuffer[field.Offset] = SourceRecordBuffer[field.Offset];
  }
}

void TDataCursor::UpdateBlobBlocks(std::span<uint8_t> RecordBuffer, bool ReuseBlockNumbers,
                                   bool UsePhysicalFields) {
  // Replaces the handles in the record buffer with the block numbers and signatures of their
  // chains, the form in which a record can be stored.
  for (const auto& [number, buffer] : RecordBlobBuffers(RecordBuffer, UsePhysicalFields)) {
    // With ReuseBlockNumbers, a buffer that has no chain yet keeps its handle in the field, so a
    // later call can still find it.
    if (ReuseBlockNumbers && buffer->BlockNumber() == 0) continue;
    // The signature goes with the chain: the record buffer may hold an older one.
    const TFieldDefinition& field = *FieldForBlobAccess(number, UsePhysicalFields);
    StoreReference(RecordBuffer, field, buffer->BlockNumber());
    StoreSignature(RecordBuffer, field, buffer->Signature());
  }
}

void TDataCursor::UpdateBlobSignatures(std::span<uint8_t> RecordBuffer, bool UsePhysicalFields) {
  // Gives each changed buffer a new signature, in the buffer and in the record alike. This has to
  // come before WriteChangedBlobs, which copies the buffer's signature into the chain's first
  // block; otherwise record and chain would not match.
  for (const auto& [number, buffer] : RecordBlobBuffers(RecordBuffer, UsePhysicalFields)) {
    if (!buffer->IsDirty()) continue;
    buffer->SetSignature(NextBlobSignature());
    StoreSignature(RecordBuffer, *FieldForBlobAccess(number, UsePhysicalFields),
                   buffer->Signature());
  }
}

bool TDataCursor::WriteChangedBlobs(std::span<const uint8_t> RecordBuffer, bool UsePhysicalFields) {
  // Gathers the changed buffers and checks them before the first block is written, so a rejected
  // set leaves the chains untouched.
  std::vector<TBlobBuffer*> changed;
  int32_t recordNumber = 0;
  for (const auto& entry : RecordBlobBuffers(RecordBuffer, UsePhysicalFields)) {
    TBlobBuffer* buffer = entry.second;
    if (!buffer->IsDirty()) continue;
    if (buffer->RecordNumber() != 0) {
      // Buffers of two different records must not be written together. Number 0 fits any record:
      // 0, 12, 12 passes, while 12 and 15 raises the error.
      if (recordNumber != 0 && buffer->RecordNumber() != recordNumber) RaiseError(ARCA_MEMOCORRUPT);
      recordNumber = buffer->RecordNumber();
    }
    changed.push_back(buffer);
  }
  for (TBlobBuffer* buffer : changed) {
    // An empty value only has its chain emptied, and no block is allocated for it.
    if (buffer->Size() <= 0) {
      ClearBlobBlocks(*buffer);
    } else {
      WriteBlobBlocks(*buffer);
    }
  }
  return !changed.empty();
}

// --- The write path's buffers ---

void TDataCursor::FreeEngineBlobs(const std::vector<TBlobBuffer*>& Buffers) {
  if (Buffers.empty()) return;
  // Only registered buffers are looked at: one that a trigger freed meanwhile is never touched,
  // one that a caller took over stays.
  std::vector<TBlobBuffer*> freed;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (FBlobBuffers.NextObject(handle, object)) {
    auto* buffer = static_cast<TBlobBuffer*>(object);
    if (buffer->EngineAllocated() &&
        std::find(Buffers.begin(), Buffers.end(), buffer) != Buffers.end())
      freed.push_back(buffer);
  }
  for (TBlobBuffer* buffer : freed) {
    FBlobBuffers.RemoveObject(buffer, /*releaseLock=*/false);
    delete buffer;
  }
}

void TDataCursor::ReleaseRecordBlobs(std::span<uint8_t> RecordBuffer) {
  // Closes the record's buffers whatever their use count, private copies included, and gives the
  // fields their chain references back. Other handles to these buffers are invalid afterwards.
  const uint16_t count = PhysicalFieldCount();
  for (uint16_t number = 1; number <= count; ++number) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinition(number);
    if (field.DataType != dtBlob) continue;
    CheckFieldBytes(field, field.Offset, kBlobSignatureOffset + 4, RecordBuffer.size());
    TBlobBuffer* buffer = NamedBuffer(FBlobBuffers, LoadReference(RecordBuffer, field));
    if (buffer == nullptr) continue;
    StoreReference(RecordBuffer, field, buffer->BlockNumber());
    StoreSignature(RecordBuffer, field, buffer->Signature());
    FBlobBuffers.RemoveObject(buffer, /*releaseLock=*/false);
    delete buffer;
  }
}

void TDataCursor::KeepStoredBlobChains(std::span<const uint8_t> StoredRecordBuffer,
                                       std::span<uint8_t> RecordBuffer) {
  // Brings the stored record's chains into a record buffer about to replace it. Unlike in
  // CopyBlobBlocks, the null flag always goes along with a reference taken over.
  const uint16_t count = PhysicalFieldCount();
  for (uint16_t number = 1; number <= count; ++number) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinition(number);
    if (field.DataType != dtBlob) continue;
    CheckFieldBytes(field, field.Offset, kBlobSignatureOffset + 4, StoredRecordBuffer.size());
    CheckFieldBytes(field, field.Offset, kBlobSignatureOffset + 4, RecordBuffer.size());
    // A stale or foreign reference never replaces the chain the stored record owns.
    if (TakeSourceChain(FBlobBuffers, field, StoredRecordBuffer, RecordBuffer))
      RecordBuffer[field.Offset] = StoredRecordBuffer[field.Offset];
  }
}

void TDataCursor::CloneBlob(uint16_t FieldNum, std::span<const uint8_t> Source,
                            std::span<uint8_t> Dest) {
  // The source is read through a copy, so that the cursor's record keeps its references.
  std::vector<uint8_t> source(Source.begin(), Source.end());
  int32_t size = 0;
  // Opened as an engine buffer for reading only, and closed again on both ways out of this method.
  OpenBlob(FieldNum, source, kBlobOpenRead, /*UsePhysicalFields=*/false, /*SystemBlob=*/true, size);
  try {
    const TBlobBuffer& value =
        OpenedBlobBuffer(*FieldForBlobAccess(FieldNum, /*UsePhysicalFields=*/false), source);
    int32_t created = 0;
    // This buffer belongs to the caller: it stays open in Dest after the method returns, marked as
    // changed, and gets written with that record.
    OpenBlob(FieldNum, Dest, kBlobOpenReadWrite, /*UsePhysicalFields=*/false,
             /*SystemBlob=*/false, created);
    PutBlob(FieldNum, Dest, 0, value.Buffer(), value.Size(), /*UsePhysicalFields=*/false);
  } catch (...) {
    FreeBlob(FieldNum, source, /*UsePhysicalFields=*/false, /*SystemBlob=*/true);
    throw;
  }
  FreeBlob(FieldNum, source, /*UsePhysicalFields=*/false, /*SystemBlob=*/true);
}

// --- Chains ---

void TDataCursor::JournalBlock(const TBlock& Block) {
  // Must be called before a block is changed, because the journal is meant to receive the old
  // contents. Without a journal it does nothing.
  if (FWriteJournal != nullptr) FWriteJournal->SaveBlock(Block);
}

TBlock* TDataCursor::AllocateJournaledBlock() {
  // The next free number is saved before the allocation moves it on.
  if (FWriteJournal != nullptr) FWriteJournal->SaveBlockNumber(GetNextFreeBlockNumber());
  return AllocateBlock();
}

// Follows the chain from its first block and gathers the stored bytes in the buffer, then
// decompresses them. Mismatch means the reference looks out of date and a retry with a fresh one
// is worthwhile; a broken chain raises an error instead.
void TDataCursor::ReadBlobBlocks(TBlobBuffer& Buffer, bool& Mismatch) {
  Mismatch = false;
  // No chain means an empty value, which needs no signature check.
  if (Buffer.BlockNumber() == 0) {
    Buffer.SetSize(0);
    Buffer.SetIsDirty(false);
    return;
  }
  TBlobChainCheck check(FDataTable->BlobFile());
  check.VisitBlock(Buffer.BlockNumber());
  THeldBlock block(*this);
  if (!GetBlock(Buffer.BlockNumber(), /*ReadAhead=*/true, 1, block.Ref())) {
    block.Forget();
    Mismatch = true;
    return;
  }
  // Only the first block of a chain carries the signature, so this one comparison covers the whole
  // chain.
  if (block->Signature() != Buffer.Signature()) {
    // A record buffer older than the chain: the read lock brings in the table's changes (a
    // block dropped with the caches is freed by its release).
    Mismatch = true;
    ReadLockTableIfShared();
    block.Release();
    return;
  }
  // The length of the stored form, which for a compressed field is the compressed size. It also
  // decides how far the chain is read.
  const int32_t size = block->TotalLength();
  check.CheckTotalLength(size);
  const int32_t room = BlobBlockBufferSize();
  Buffer.SetSize(size);
  int32_t done = 0;
  // With room for 500 bytes in a block, a value of 1200 is read as 500, 500 and 200.
  while (done < size) {
    // One use is the holder's own; another user of the same block is taken as corruption.
    if (block->UseCount() > 1) RaiseError(ARCA_MEMOCORRUPT);
    const int32_t wanted = std::min(room, size - done);
    const int32_t got =
        block->GetBlockData(0, static_cast<uint16_t>(wanted), Buffer.Buffer() + done);
    done += got;
    if (got < wanted) break;
    // Tested before the next number is looked at, because a chain may go on past its value: a
    // shorter value leaves the later blocks linked.
    if (done >= size) break;
    const int32_t next = block->NextNumber();
    if (next == 0) break;
    // Each number is passed to the chain check before the block is fetched, so a bad link is met
    // before it is followed.
    check.VisitBlock(next);
    block.Release();
    // A block that cannot be had in mid-chain counts as a mismatch too, and the caller starts over
    // from the first block.
    if (!GetBlock(next, /*ReadAhead=*/true, GetBlobReadAheadCount(size, done), block.Ref())) {
      block.Forget();
      Mismatch = true;
      return;
    }
  }
  // Reached when a block delivered too little or the chain ended early, so a partial value is
  // never returned as complete.
  if (done < size) RaiseError(ARCA_ENDOFBLOB);
  block.Release();
  // Decompression needs the complete stored form, so it waits until the last block has been read.
  Buffer.DecompressBuffer();
  Buffer.SetIsDirty(false);
}

// Empties a value but keeps its chain: the first block gets length 0 and the new signature, and
// the buffer keeps the block number, so a later write uses the same blocks again. A record buffer
// with the older signature is then recognised as out of date.
void TDataCursor::ClearBlobBlocks(TBlobBuffer& Buffer) {
  if (Buffer.BlockNumber() != 0) {
    TBlobChainCheck check(FDataTable->BlobFile());
    check.VisitBlock(Buffer.BlockNumber());
    THeldBlock block(*this);
    while (!GetBlock(Buffer.BlockNumber(), /*ReadAhead=*/true, 1, block.Ref())) block.Forget();
    JournalBlock(*block);
    block->SetTotalLength(0);
    block->SetSignature(Buffer.Signature());
  }
  Buffer.SetIsDirty(false);
}

// Writes over the existing chain as far as it reaches and allocates blocks only beyond its end.
// The caller must have set the buffer's new signature before.
void TDataCursor::WriteBlobBlocks(TBlobBuffer& Buffer) {
  // The chain takes the stored form; the open buffer keeps the plain value.
  std::vector<uint8_t> compressed;
  const uint8_t* data = Buffer.Buffer();
  int32_t size = Buffer.Size();
  const TFieldDefinition* field = Buffer.FieldDefinition();
  // Compression works on a separate copy, and from here on data and size describe what goes into
  // the blocks, not the open value.
  if (field != nullptr && field->Compression != 0 && size > 0) {
    compressed = DataEngine().Compress(data, size, field->Compression);
    if (compressed.size() > static_cast<size_t>(INT32_MAX)) RaiseError(ARCA_COMPRESS);
    data = compressed.data();
    size = static_cast<int32_t>(compressed.size());
  }

  TBlobChainCheck check(FDataTable->BlobFile());
  THeldBlock block(*this);
  // Remains 0 for a new chain. For an existing one it is the old length, which must be read before
  // it is overwritten and serves the read-ahead estimate for the old blocks.
  int32_t previousLength = 0;
  if (Buffer.BlockNumber() != 0) {
    check.VisitBlock(Buffer.BlockNumber());
    while (!GetBlock(Buffer.BlockNumber(), /*ReadAhead=*/true, 1, block.Ref())) block.Forget();
    JournalBlock(*block);
    previousLength = block->TotalLength();
    check.CheckTotalLength(previousLength);
  } else {
    block.Ref() = AllocateJournaledBlock();
    // The buffer now knows its chain, but the record still holds the handle. UpdateBlobBlocks
    // carries the number over.
    Buffer.SetBlockNumber(block->Number());
    check.VisitBlock(block->Number());
  }
  block->SetSignature(Buffer.Signature());
  block->SetTotalLength(size);

  const int32_t room = BlobBlockBufferSize();
  int32_t written = 0;
  while (true) {
    const int32_t offered = std::min(room, size - written);
    const int32_t put = block->PutBlockData(0, static_cast<uint16_t>(offered), data + written);
    written += put;
    // Stops without fetching another block when the value ends exactly at a block's edge: 1000
    // bytes in blocks of 500 take two blocks, not three. Blocks left over from a longer value stay
    // linked behind the last one.
    if (put < offered || written >= size) break;
    // Both neighbours are held while they are linked, and both are handed back if an error occurs
    // in between.
    THeldBlock next(*this);
    const int32_t nextNumber = block->NextNumber();
    if (nextNumber != 0) {
      check.VisitBlock(nextNumber);
      while (!GetBlock(nextNumber, /*ReadAhead=*/true,
                       GetBlobReadAheadCount(previousLength, written), next.Ref()))
        next.Forget();
      JournalBlock(*next);
    } else {
      next.Ref() = AllocateJournaledBlock();
      check.VisitBlock(next->Number());
    }
    block->SetNextNumber(next->Number());
    next->SetPrevNumber(block->Number());
    // Following blocks carry neither signature nor length. Clearing both also removes whatever a
    // reused block held there.
    next->SetSignature(0);
    next->SetTotalLength(0);
    // The finished block goes back and the next one changes holder. Without the Forget, the inner
    // holder would put back a block still being written.
    block.Release();
    block.Ref() = next.Ref();
    next.Forget();
  }
  // A block that took less than it was offered ends the loop early. The buffer then stays marked
  // as changed, because the error comes before the flag is cleared.
  if (written < size) RaiseError(ARCA_ENDOFBLOB);
  Buffer.SetIsDirty(false);
}

}  // namespace arca
