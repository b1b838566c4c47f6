/*
 * Keeps a table's data file: its header, field definitions and record blocks, and the byte locks
 * for records, table and semaphores. Opening goes from header to checks, definitions and cache,
 * since each stage relies on values accepted before it. Afterwards the setters change only the
 * header and definitions in memory and mark them dirty; WriteHeader and WriteFieldDefinitions
 * store them when called. Records travel through the inherited cache, where TRecord deciphers a
 * block on its way in and enciphers it on its way out. Locks are bytes counted down from offsets
 * that the engine supplies.
 */
#include "dbengine/storage/tablefiles/data_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/tablefiles/buffer_cursor.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/util/memory_buffers.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/text_utils.h"

namespace arca {
namespace {

// Names of two built-in fields that are not in the definition list; GetFieldNumber answers to them
// before it searches the list.
constexpr std::string_view kRecordIDName = "RecordID";
constexpr std::string_view kRecordHashName = "RecordHash";
constexpr uint8_t kRecordHashSubType = 100;

// Value + Delta with the wrap of 32-bit two's complement (a corrupt counter must not overflow).
int32_t AddWrapping(int32_t Value, int32_t Delta) {
  // Unsigned addition wraps where signed overflow would be undefined: 2147483647 + 1 gives
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(Value) + static_cast<uint32_t>(Delta));
}

bool SameFieldName(const std::string& FieldName, std::string_view NameOfField) {
  // Names of unequal byte length are turned away here without a text comparison.
  return FieldName.size() == NameOfField.size() &&
         CompareTextInsensitive(FieldName, NameOfField) == 0;
}

}  // namespace

// --- TRecord ---

TRecord::TRecord(TDataFile& Owner) : TBuffer(Owner) {}
TRecord::TRecord(TDataFile& Owner, TUnsetContent Unset) : TBuffer(Owner, Unset) {}

TDataFile& TRecord::DataFile() const {
  return static_cast<TDataFile&>(BufferedFile());
}

void TRecord::Read(uint8_t* Source) {
  // Repeats the test by which TBuffer::Read decides whether to take the bytes. It has to come
  // first, because the base copies the content out of Source and clears ReadFlag.
  if (UseCount() == 0 && !IsDirty() && !ReadFlag() && DataFile().Encrypted())
    DataFile().DataTable().Decrypt(Source, DataFile().GetIOBlockSize());
  TBuffer::Read(Source);
}

void TRecord::Write(uint8_t* Target) {
  TBuffer::Write(Target);
  // Enciphers last and over the whole block, zero padding included, because Read deciphers
  // IOBlockSize bytes. Only Target changes, so the cached content stays in plain form.
  if (DataFile().Encrypted()) DataFile().DataTable().Encrypt(Target, DataFile().GetIOBlockSize());
}

void TRecord::SetStatus(uint8_t Value) {
  // Like the setters below, this changes the cached slot in place; the dirty flag is what makes
  // PutBuffer queue the block for writing.
  SetRecordSlotStatus(Buffer(), Value);
  SetIsDirty(true);
}

int32_t TRecord::NextFreeNumber() const {
  // The slot's number is a link of the free chain only while the record is deleted; 0 ends the
  // chain and is also the answer for a record in use.
  return Status() == kRecordDeleted ? RecordSlotNumber(Buffer()) : 0;
}

void TRecord::SetNextFreeNumber(int32_t Value) {
  // Stored whatever the status is, but NextFreeNumber reports it only while the status is
  // kRecordDeleted.
  SetRecordSlotNumber(Buffer(), Value);
  SetIsDirty(true);
}

void TRecord::SetID(int32_t Value) {
  SetRecordSlotID(Buffer(), Value);
  SetIsDirty(true);
}

void TRecord::SetHash(const TMD5Digest& Value) {
  SetRecordSlotHash(Buffer(), Value);
  SetIsDirty(true);
}

// --- TDataFile: life cycle ---

TDataFile::TDataFile(TTableFileOwner& Owner) : TBufferedFile(Owner) {
  // Both fields sit at fixed offsets in each record and are not among the definitions stored in
  // the file, so their descriptions are built here.
  FRecordIDField.FieldNum = kRecordIDFieldNum;
  FRecordIDField.DataType = dtInteger;
  FRecordIDField.DataSize = 4;
  FRecordIDField.Offset = kRecordIDOffset;
  FRecordHashField.FieldNum = kRecordHashFieldNum;
  FRecordHashField.DataType = dtBytes;
  FRecordHashField.SubType = kRecordHashSubType;
  FRecordHashField.Length = kMD5DigestSize;
  FRecordHashField.DataSize = kMD5DigestSize;
  FRecordHashField.Offset = kRecordHashOffset;
}

TDataFile::~TDataFile() {
  // Needed here because a virtual call from the base destructor no longer reaches this class.
  if (IsOpen()) TDataFile::CloseFile();
}

void TDataFile::ResetHeader() {
  FHeader = TDataHeader();
  FFieldDefinitions.clear();
  FFieldsAreDirty = false;
}

void TDataFile::OpenFile() {
  TBufferedFile::OpenFile();
  try {
    ResetHeader();
    ReadHeader();
    CheckVersionAndSignature(FHeader.VersionNum, kDataFileVersion, FHeader.FileSignature);
    // Comes before ReadFieldDefinitions and the cache, which allocate and read by the header's
    // sizes.
    if (TEngineErrorCode code = CheckDataHeaderSizes(FHeader); code != 0) RaiseFileError(code);
    // Checked before the definitions are read, since they are enciphered too when Encrypted is
    // set.
    if (FHeader.Encrypted) DataTable().VerifyDigest(FHeader.Digest);
    ReadFieldDefinitions();
    InitializeBuffers();
  } catch (...) {
    // A failed opening leaves the file closed and the definitions dropped; the caller gets the
    // original error.
    CloseFile();
    throw;
  }
}

void TDataFile::CreateFile() {
  TBufferedFile::CreateFile();
  ResetHeader();
  FHeader.VersionNum = kDataFileVersion;
  FHeader.FileSignature = DataEngine().SignatureDigest();
  // Block 1 is the next to be appended, so a new file has no record yet.
  FHeader.NextEndingRecord = 1;
  MarkHeaderDirty();
}

void TDataFile::CloseFile() {
  // Nothing is written on closing: the base drops its buffers and changed definitions are cleared,
  // so a caller stores what it wants kept beforehand.
  TBufferedFile::CloseFile();
  FFieldDefinitions.clear();
  FFieldsAreDirty = false;
}

// --- Block geometry and cache parameters ---

TBuffer* TDataFile::NewBuffer() {
  return new TRecord(*this, kUnsetContent);
}

// Qualified, so that the compiler sees a call that does not return.
void TDataFile::BufferCorrupt() {
  TBufferedFile::RaiseFileError(ARCA_FILECORRUPT);
}

void TDataFile::CheckFileLimit() {
  // Asked before a block is added: with a maximum of 1000 records, 999 blocks in use pass this
  // comparison and 1000 raise.
  if (GetIOBlocksUsed() >= DataEngine().MaximumNumRecords() ||
      FileSize() > DataEngine().MaximumFileSize())
    RaiseFileError(ARCA_TABLEFULL);
}

void TDataFile::IncEndingBlock() {
  FHeader.NextEndingRecord = AddWrapping(FHeader.NextEndingRecord, 1);
  MarkHeaderDirty();
}

int32_t TDataFile::GetMaxBuffers() {
  // With a budget of 1000000 bytes, 200-byte records and, say, 80 bytes per TRecord object,
  // 1000000 div 280 gives 3571 buffers, unless the count setting is lower.
  return CalcMaxBuffers(DataEngine().MaxDataBufferSize(), DataEngine().MaxDataBufferCount(),
                        GetBufferSize(), static_cast<int32_t>(sizeof(TRecord)));
}

int32_t TDataFile::GetMaxReadAheadBuffers() {
  // Needs the capacity to be set already. A capacity of 1000 gives 250; a capacity of 3 gives 0,
  // raised to 1.
  return std::max(1, BufferCapacity() / 4);
}

int32_t TDataFile::GetReadAheadCount(TBufferCursor* DataCursor, uint8_t Direction) {
  if (DataCursor == nullptr) return 1;
  return DataCursor->GetReadAheadCount(ReadAheadBuffers(), Direction);
}

// --- Header ---

void TDataFile::ReadHeader() {
  std::array<uint8_t, kDataHeaderSize> bytes;
  ReadHeaderArea(0, bytes.data(), kDataHeaderSize);
  ReadDataHeader(bytes.data(), FHeader);
}

bool TDataFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FHeader.IsDirty) return false;
  // The stamp moves with each header written, which is how CheckForChanges in another session
  // notices the write.
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  // Kept less DateDelta; LastUpdated adds it back.
  FHeader.LastUpdated = platform::Now() - platform::DateDelta;
  std::array<uint8_t, kDataHeaderSize> bytes;
  WriteDataHeader(FHeader, bytes.data());
  WriteHeaderArea(0, bytes.data(), kDataHeaderSize, false);
  // Cleared only after the write, so a write that raises leaves the header due for the next call.
  FHeader.IsDirty = false;
  return true;
}

void TDataFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  MarkHeaderDirty();
  DataTable().SetWrittenTo(true);
}

void TDataFile::ClearHeader() {
  // The cut comes first: if it raises, the counters below are still untouched.
  TBufferedFile::ClearHeader();
  // The update stamp keeps rising, so that other sessions notice that the table was emptied.
  FHeader.NextFreeRecord = 0;
  FHeader.NextEndingRecord = 1;
  // Record and autoinc IDs start over, while LastBlobSignature, the field definitions and
  // RecordLength keep their values.
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  MarkHeaderDirty();
}

void TDataFile::UpdateHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                             uint16_t NewUserMinorVersion, bool NewEncrypted,
                             const TMD5Digest& NewDigest, std::string_view NewDescription,
                             int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                             int32_t NewLastAutoIncID) {
  FHeader.LocaleID = NewLocaleID;
  FHeader.UserMajorVersion = NewUserMajorVersion;
  FHeader.UserMinorVersion = NewUserMinorVersion;
  // TRecord and the definition routines consult this flag at each transfer, so blocks or
  // definitions already stored under the other setting would be misread.
  FHeader.Encrypted = NewEncrypted;
  FHeader.Digest = NewDigest;
  // A description of 120 bytes keeps its first 100.
  FHeader.Description = NewDescription.substr(0, 100);
  FHeader.IndexPageSize = NewIndexPageSize;
  FHeader.BlobBlockSize = NewBlobBlockSize;
  FHeader.LastAutoIncID = NewLastAutoIncID;
  MarkHeaderDirty();
}

double TDataFile::LastUpdated() const {
  return FHeader.LastUpdated + platform::DateDelta;
}

// --- Field definitions ---

void TDataFile::SetFieldDefinitions(uint16_t FieldCount, const TFieldDefinition* Definitions) {
  if (FieldCount > kMaxFieldCount) RaiseFileError(ARCA_FLDLIMIT);
  FFieldDefinitions.clear();
  FFieldDefinitions.reserve(FieldCount);
  FHeader.FieldCount = FieldCount;
  FHeader.BlobFieldCount = 0;
  MarkHeaderDirty();
  // Field data follows the record header, so the sum starts with the header's size.
  int32_t running = kRecordHeaderSize;
  for (uint16_t i = 0; i < FieldCount; ++i) {
    FFieldDefinitions.push_back(Definitions[i]);
    const TFieldDefinition& definition = FFieldDefinitions.back();
    if (definition.DataType == dtBlob) {
      // Tested before counting, so exactly kMaxBlobFieldCount BLOB fields are accepted.
      if (FHeader.BlobFieldCount >= kMaxBlobFieldCount) RaiseFileError(ARCA_BLOBLIMIT);
      ++FHeader.BlobFieldCount;
    }
    running += FieldRecordBytes(definition);
  }
  // A sum of 61 bytes becomes 64, and 64 stays 64. The limit is checked on the wide value, before
  // it is narrowed to 16 bits below.
  int64_t recordLength = RoundUpToMultiple(running, 8);
  if (recordLength > kMaxRecordLength) RaiseFileError(ARCA_RECTOOBIG);
  // Offsets are taken from the caller as given, not assigned here, so each field is checked
  // against the finished record length.
  for (const TFieldDefinition& definition : FFieldDefinitions)
    if (!FieldFitsRecord(definition, static_cast<int32_t>(recordLength)))
      DataEngine().RaiseError(ARCA_INVALIDFLDTYPE, {}, {}, ProperDataDirectoryName(),
                              GetProperFileName(), definition.FieldName);
  FHeader.RecordLength = static_cast<uint16_t>(recordLength);
  // Set only once the checks have passed, so a refused set of fields does not mark itself for
  // writing.
  FFieldsAreDirty = true;
}

void TDataFile::ReadFieldDefinitions() {
  const int32_t size = FHeader.FieldCount * kFieldDefinitionSize;
  FFieldDefinitions.resize(FHeader.FieldCount);
  if (size > 0) {
    uint8_t* bytes = ReadTransferBuffer(size);
    ReadHeaderArea(kDataHeaderSize, bytes, size);
    // The definitions are enciphered as one piece, so they are deciphered over the same total size
    // before any of them is decoded.
    if (FHeader.Encrypted) DataTable().Decrypt(bytes, size);
    for (uint16_t i = 0; i < FHeader.FieldCount; ++i)
      ReadFieldDefinition(bytes + i * kFieldDefinitionSize, FFieldDefinitions[i]);
  }
  FFieldsAreDirty = false;
  // Definitions from the file are checked like new ones, but a misfit here means a corrupt header,
  // not a bad request by the caller.
  for (const TFieldDefinition& definition : FFieldDefinitions)
    if (!FieldFitsRecord(definition, FHeader.RecordLength)) RaiseFileError(ARCA_HEADERCORRUPT);
}

bool TDataFile::WriteFieldDefinitions() {
  if (!FFieldsAreDirty) return false;
  const int32_t size = FHeader.FieldCount * kFieldDefinitionSize;
  if (size > 0) {
    uint8_t* bytes = WriteTransferBuffer(size);
    // The transfer buffer may hold bytes of an earlier use; clearing it makes whatever the
    // definitions do not fill zero.
    std::memset(bytes, 0, static_cast<size_t>(size));
    // Bounds the loop by both the list and the space allotted for FieldCount entries.
    size_t count = std::min<size_t>(FFieldDefinitions.size(), FHeader.FieldCount);
    for (size_t i = 0; i < count; ++i)
      WriteFieldDefinition(FFieldDefinitions[i], bytes + i * kFieldDefinitionSize);
    if (FHeader.Encrypted) DataTable().Encrypt(bytes, size);
    WriteHeaderArea(kDataHeaderSize, bytes, size, DataTable().ForceBufferFlush());
  }
  FFieldsAreDirty = false;
  return true;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByPos(int16_t FieldIndex) {
  // The built-in numbers are matched before the range check, which covers only positions in the
  // list.
  if (FieldIndex == kRecordIDFieldNum) return &FRecordIDField;
  if (FieldIndex == kRecordHashFieldNum) return &FRecordHashField;
  if (FieldIndex < 1 || static_cast<size_t>(FieldIndex) > FFieldDefinitions.size()) return nullptr;
  // Positions count from 1, so position 1 is element 0. The pointer leads into the list and goes
  // stale when SetFieldDefinitions or CloseFile clears it.
  return &FFieldDefinitions[static_cast<size_t>(FieldIndex) - 1];
}

TFieldDefinition* TDataFile::GetFieldDefinitionByNumber(int16_t FieldNum) {
  if (FieldNum == kRecordIDFieldNum) return &FRecordIDField;
  if (FieldNum == kRecordHashFieldNum) return &FRecordHashField;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (FFieldDefinitions[i].FieldNum != FieldNum) continue;
    // FieldPos is refreshed on lookup: a match at index 2 sets it to 3.
    FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
    return &FFieldDefinitions[i];
  }
  return nullptr;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByName(std::string_view NameOfField) {
  int16_t position = GetFieldNumber(NameOfField);
  if (position == 0) return nullptr;
  TFieldDefinition* definition = GetFieldDefinitionByPos(position);
  // The built-in fields have no position in the list, so theirs is left alone.
  if (position > 0) definition->FieldPos = static_cast<uint16_t>(position);
  return definition;
}

int16_t TDataFile::GetFieldNumber(std::string_view NameOfField) {
  // The built-in names win over a listed field of the same name; among listed fields the first
  // match wins, and 0 means not found.
  if (platform::SameText(NameOfField, kRecordIDName)) return kRecordIDFieldNum;
  if (platform::SameText(NameOfField, kRecordHashName)) return kRecordHashFieldNum;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
    if (SameFieldName(FFieldDefinitions[i].FieldName, NameOfField))
      return static_cast<int16_t>(i + 1);
  return 0;
}

bool TDataFile::UpdateFieldDefinitionByPos(int16_t FieldIndex, const TFieldDefinition& Definition) {
  if (FieldIndex < 1 || static_cast<size_t>(FieldIndex) > FFieldDefinitions.size()) return false;
  // Data type, length, size and offset are not copied, so the record layout and the records
  // already stored stay valid.
  TFieldDefinition& target = FFieldDefinitions[static_cast<size_t>(FieldIndex) - 1];
  target.FieldNum = Definition.FieldNum;
  target.FieldName = Definition.FieldName;
  target.SubType = Definition.SubType;
  target.Description = Definition.Description;
  target.Required = Definition.Required;
  target.Minimum = Definition.Minimum;
  target.Maximum = Definition.Maximum;
  target.Default = Definition.Default;
  FFieldsAreDirty = true;
  return true;
}

// --- Counters ---

void TDataFile::SetCounter(int32_t& Counter, int32_t Value) {
  // An unchanged value leaves the header clean, which spares a write and a new stamp.
  if (Counter == Value) return;
  Counter = Value;
  MarkHeaderDirty();
}

void TDataFile::SetRecordCount(int32_t Value) {
  SetCounter(FHeader.RecordCount, Value);
}

void TDataFile::IncRecordCount() {
  FHeader.RecordCount = AddWrapping(FHeader.RecordCount, 1);
  MarkHeaderDirty();
}

void TDataFile::DecRecordCount() {
  FHeader.RecordCount = AddWrapping(FHeader.RecordCount, -1);
  MarkHeaderDirty();
}

void TDataFile::SetLastRecordID(int32_t Value) {
  SetCounter(FHeader.LastRecordID, Value);
}

void TDataFile::SetLastAutoIncID(int32_t Value) {
  SetCounter(FHeader.LastAutoIncID, Value);
}

void TDataFile::SetLastBlobSignature(int32_t Value) {
  SetCounter(FHeader.LastBlobSignature, Value);
}

int32_t TDataFile::GetNextRecordID() {
  // The header holds the last ID given out, not the next one, so it is advanced before it is
  // returned.
  FHeader.LastRecordID = NextIDValue(FHeader.LastRecordID);
  MarkHeaderDirty();
  return FHeader.LastRecordID;
}

int32_t TDataFile::GetNextBlobSignature() {
  FHeader.LastBlobSignature = NextIDValue(FHeader.LastBlobSignature);
  MarkHeaderDirty();
  return FHeader.LastBlobSignature;
}

int32_t TDataFile::GetNextFreeRecordNumber() const {
  // Reuses deleted records before growing the file. If the chain is 7, then 3, this gives 7 until
  // SetNextFreeRecordNumber moves the head to 3; with head 0 it gives the block after the last.
  // Asking alone takes nothing.
  return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TDataFile::SetNextFreeRecordNumber(int32_t Value) {
  SetCounter(FHeader.NextFreeRecord, Value);
}

// --- Lock bytes ---

bool TDataFile::LockByte(int64_t Offset, uint64_t Length, bool LockIt) {
  // A negative offset would turn into a huge one in the unsigned cast below.
  if (Offset < 0) return false;
  return LockRegion(static_cast<uint64_t>(Offset), Length, LockIt);
}

bool TDataFile::LockRecord(int32_t RecordNumber) {
  // With a lock byte of 1000, record 5 is locked at offset 995.
  return LockByte(DataEngine().RecordLockByte() - RecordNumber, 1, true);
}

bool TDataFile::UnlockRecord(int32_t RecordNumber) {
  return LockByte(DataEngine().RecordLockByte() - RecordNumber, 1, false);
}

bool TDataFile::RecordByteFree(int32_t RecordNumber) {
  const int64_t offset = DataEngine().RecordLockByte() - RecordNumber;
  // An offset below zero counts as not free.
  return offset >= 0 && RegionFree(static_cast<uint64_t>(offset), 1);
}

bool TDataFile::RecordBytesFree(int32_t First, int32_t Last) {
  // Offsets fall as record numbers rise, so the last record marks the start: with a lock byte of
  // 1000, records 3 to 7 are the 5 bytes 993 to 997.
  const int64_t offset = DataEngine().RecordLockByte() - Last;
  return offset >= 0 && First <= Last &&
         RegionFree(static_cast<uint64_t>(offset), static_cast<uint64_t>(Last - First) + 1);
}

bool TDataFile::UnlockRecords(int32_t First, int32_t Last) {
  const int64_t offset = DataEngine().RecordLockByte() - Last;
  return offset >= 0 && First <= Last &&
         UnlockRegionsWithin(static_cast<uint64_t>(offset),
                             static_cast<uint64_t>(Last - First) + 1);
}

bool TDataFile::LockTable() {
  const TDataEngine& engine = DataEngine();
  // Covers the bytes of records 1 up to RecordLockRange, so it conflicts with a lock another
  // session holds on any of them. With a lock byte of 1000 and a range of 100, these are bytes 900
  // to 999.
  return LockByte(engine.RecordLockByte() - engine.RecordLockRange(),
                  static_cast<uint64_t>(engine.RecordLockRange()), true);
}

bool TDataFile::UnlockTable() {
  const TDataEngine& engine = DataEngine();
  // Must name the same offset and length as LockTable, since a region is released as it was
  // locked.
  return LockByte(engine.RecordLockByte() - engine.RecordLockRange(),
                  static_cast<uint64_t>(engine.RecordLockRange()), false);
}

bool TDataFile::LockSemaphore(int32_t SemaphoreNumber) {
  // Semaphores count down from a base of their own, by the same scheme as records.
  return LockByte(DataEngine().SemaphoreLockByte() - SemaphoreNumber, 1, true);
}

bool TDataFile::UnlockSemaphore(int32_t SemaphoreNumber) {
  return LockByte(DataEngine().SemaphoreLockByte() - SemaphoreNumber, 1, false);
}

}  // namespace arca
