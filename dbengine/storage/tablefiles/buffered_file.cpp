/*
 * Implements the in-memory block of a table file and the file-level work around the block cache:
 * opening and closing, limits, truncation, header transfers and the shared transfer buffers. A
 * block is prepared by InitializeForRead, filled by Read and later copied out by Write, which also
 * clears its change flags. Truncation is either immediate or, after ClearHeaderKeepingBlocks, put
 * off until CutPendingBlocks. Each seek here and the transfer after it run under one
 * TFileSectionLock, because they depend on the same file position.
 */
#include "dbengine/storage/tablefiles/buffered_file.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/util/memory_buffers.h"

namespace arca {

// --- TBuffer ---

TBuffer::TBuffer(TBufferedFile& Owner) : FBufferedFile(&Owner) {
  SetSize(Owner.BufferSize());
}

// Leaves the memory uninitialized, so the content must be filled or cleared before it is used.
TBuffer::TBuffer(TBufferedFile& Owner, TUnsetContent) : FBufferedFile(&Owner) {
  const int32_t size = Owner.BufferSize();
  if (size <= 0) return;
  FBuffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (FBuffer == nullptr) throw std::bad_alloc();
  FBufferSize = size;
  FSize = size;
}

TBuffer::~TBuffer() {
  FreeMemAndNil(FBuffer);
}

// Growing within the memory already held clears the bytes that come back into use: from FSize 40
// to 80 with FBufferSize 100, bytes 40 to 79 are zeroed.
void TBuffer::SetSize(int32_t Value) {
  if (Value == FSize) return;
  if (Value <= 0) {
    FreeMemAndNil(FBuffer);
    FBufferSize = 0;
    FSize = 0;
    return;
  }
  // Bytes a smaller size left behind are cleared too when an allocation beyond them follows.
  if (Value > FSize && FSize < FBufferSize)
    std::memset(FBuffer + FSize, 0, static_cast<size_t>(std::min(Value, FBufferSize) - FSize));
  ResizeBuffer(Value, FBuffer, FBufferSize, false);
  FSize = Value;
}

// Copies only the length both buffers share; a longer target keeps its own tail, and neither size
// changes.
void TBuffer::Copy(const TBuffer& Other) {
  FIsDirty = Other.FIsDirty;
  FNumber = Other.FNumber;
  int32_t count = std::min(FSize, Other.FSize);
  if (count > 0) std::memmove(FBuffer, Other.FBuffer, static_cast<size_t>(count));
}

void TBuffer::CopyWhole(const TBuffer& Other, int32_t Reserve) {
  // Memory only grows here, and to at least Reserve, so later copies up to that size need no new
  // allocation.
  if (Other.FSize > FBufferSize)
    ResizeBuffer(std::max(Other.FSize, Reserve), FBuffer, FBufferSize, false);
  FSize = Other.FSize;
  TBuffer::Copy(Other);
}

void TBuffer::CopyBuffer(const void* Source) {
  if (FSize > 0) std::memmove(FBuffer, Source, static_cast<size_t>(FSize));
  FIsDirty = true;
}

void TBuffer::CopyToBuffer(void* Target) const {
  if (FSize > 0) std::memmove(Target, FBuffer, static_cast<size_t>(FSize));
}

void TBuffer::Initialize(uint8_t /*DefinitionPos*/) {
  ClearContent(FBufferSize);
}

// Clears only what Read will not overwrite: with a BufferSize of 4000 and 4096 bytes allocated,
// just the last 96.
void TBuffer::InitializeForRead(uint8_t /*DefinitionPos*/) {
  ClearContent(0);
  const int32_t covered = std::max(std::min(FBufferedFile->BufferSize(), FBufferSize), 0);
  if (FBufferSize > covered)
    std::memset(FBuffer + covered, 0, static_cast<size_t>(FBufferSize - covered));
}

void TBuffer::ClearContent(int32_t Bytes) {
  if (Bytes > 0) std::memset(FBuffer, 0, static_cast<size_t>(Bytes));
  FIsDirty = false;
  FWriteFlag = false;
  FReadFlag = false;
}

void TBuffer::Read(uint8_t* Source) {
  // A held or changed buffer keeps its content, as the bytes from disk would overwrite newer data.
  // FReadFlag suppresses one read and is then reset.
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  int32_t count = std::min(FBufferedFile->BufferSize(), FBufferSize);
  if (count > 0) std::memcpy(FBuffer, Source, static_cast<size_t>(count));
  FIsDirty = false;
}

// Target must have room for a whole I/O block; the part beyond the buffer's content is zeroed so
// that no stale transfer bytes reach the file.
void TBuffer::Write(uint8_t* Target) {
  const int32_t count = std::max(std::min(FBufferedFile->BufferSize(), FBufferSize), 0);
  if (count > 0) std::memcpy(Target, FBuffer, static_cast<size_t>(count));
  const int32_t blockSize = FBufferedFile->IOBlockSize();
  if (blockSize > count) std::memset(Target + count, 0, static_cast<size_t>(blockSize - count));
  // The flags are cleared before the block is on disk, so WriteBufferRun sets them again when its
  // transfer fails.
  FWriteFlag = false;
  FIsDirty = false;
}

bool TBuffer::IsEqualTo(const TBuffer& Other) const {
  if (Other.FBuffer == nullptr || FSize > Other.FBufferSize) return false;
  return FSize == 0 || std::memcmp(FBuffer, Other.FBuffer, static_cast<size_t>(FSize)) == 0;
}

bool TBuffer::IsEqualToBuffer(const void* Data) const {
  if (Data == nullptr) return false;
  return FSize == 0 || std::memcmp(FBuffer, Data, static_cast<size_t>(FSize)) == 0;
}

// --- TBufferedFile: life cycle and header-level operations (the cache is buffer_cache.cpp) ---

namespace {

// Each file object counts its changes from a start of its own, so that a count taken from one
// object never matches another made later at the same address.
uint64_t NextChangeCountStart() {
  static std::atomic<uint64_t> files{0};
  // The first object starts at 4294967296 and the second at 8589934592, which leaves each 2^32
  // changes before the ranges meet. Relaxed order is enough because only uniqueness matters.
  return (files.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

}  // namespace

TBufferedFile::TBufferedFile(TTableFileOwner& Owner)
    : TEngineFile(Owner.DataEngine()), FDataTable(&Owner), FChangeCount(NextChangeCountStart()) {}

TBufferedFile::~TBufferedFile() {
  if (IsOpen()) TBufferedFile::CloseFile();
  // Also covers a file that is already closed. It moves buffers still in use to FDetachedBuffers,
  // so that list can be emptied only afterwards.
  FreeBuffers();
  // Buffers still held now have no file to go back to.
  for (TBuffer* buffer : FDetachedBuffers) delete buffer;
  FDetachedBuffers.clear();
}

std::string TBufferedFile::GetProperFileName() const {
  return FDataTable->ProperTableName();
}

std::string TBufferedFile::TableName() const {
  return FDataTable->TableName();
}

std::string TBufferedFile::ProperDataDirectoryName() const {
  return FDataTable->ProperDataDirectoryName();
}

std::string TBufferedFile::GetErrorDatabaseName() const {
  return FDataTable->ProperDataDirectoryName();
}

void TBufferedFile::OpenFile() {
  if (!IsOpen()) TEngineFile::OpenFile();
}

void TBufferedFile::CreateFile() {
  TEngineFile::CreateFile();
}

void TBufferedFile::CloseFile() {
  // FreeBuffers writes nothing, so changed blocks must be flushed before the close or they are
  // lost.
  if (IsOpen()) FreeBuffers();
  FCutPending = false;
  TEngineFile::CloseFile();
}

int32_t TBufferedFile::GetReadAheadCount(TBufferCursor* /*DataCursor*/, uint8_t /*Direction*/) {
  return 1;
}

// The length the header implies, which can differ from the physical one while a cut is pending or
// appended blocks are unwritten.
int64_t TBufferedFile::FileSize() {
  return GetHeaderSize() + static_cast<int64_t>(GetIOBlocksUsed()) * GetIOBlockSize();
}

int32_t TBufferedFile::CalcMaxBuffers(int32_t SizeSetting, int32_t CountSetting, int32_t BufferSize,
                                      int32_t Allowance) {
  int64_t budget = CountSetting;
  int64_t perBuffer = static_cast<int64_t>(BufferSize) + std::max(Allowance, 1);
  // A size setting of 1000000 with 4096-byte buffers and an allowance of 0 gives 1000000 / 4097 =
  // 244 buffers. CountSetting still caps that, and the result is at least 1.
  if (BufferSize != 0 && perBuffer > 0) budget = SizeSetting / perBuffer;
  return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(budget, CountSetting)));
}

void TBufferedFile::CheckBlockGeometry() {
  int32_t blockSize = GetIOBlockSize();
  int32_t bufferSize = GetBufferSize();
  // Block size is used as a divisor when transfer runs are bounded, and a buffer larger than its
  // block would spill into the next one in a transfer.
  if (blockSize < 1 || bufferSize < 0 || bufferSize > blockSize || GetHeaderSize() < 0 ||
      GetIOBlocksUsed() < 0)
    RaiseFileError(ARCA_HEADERCORRUPT);
}

void TBufferedFile::InitializeBuffers() {
  CheckBlockGeometry();
  FCacheHits = 0;
  FCacheMisses = 0;
  FReads = 0;
  FWrites = 0;
  FBufferCapacity = std::max(1, GetMaxBuffers());
  FWriteBuffers.reserve(static_cast<size_t>(FBufferCapacity));
  FReadAheadBuffers = std::max(1, GetMaxReadAheadBuffers());
}

void TBufferedFile::ClearHeader() {
  if (!FCutPending) CutAt(GetHeaderSize());
  FDataTable->SetWrittenTo(true);
}

void TBufferedFile::ClearHeaderKeepingBlocks() {
  // A second clear before the cut keeps the larger length: 100 blocks cleared, regrown to 5 and
  // cleared again still count as 100.
  FKeptLength = FCutPending ? std::max(FKeptLength, FileSize()) : FileSize();
  // Must be set before ClearHeader, which would otherwise truncate the file at once.
  FCutPending = true;
  ClearHeader();
}

bool TBufferedFile::CutPendingBlocks() {
  if (!FCutPending) return false;
  FCutPending = false;
  const int64_t size = FileSize();
  // Nothing is cut when the file has grown back to its kept length, since the old blocks are then
  // all within the new extent.
  if (size >= FKeptLength) return false;
  CutAt(size);
  return true;
}

void TBufferedFile::CutAt(int64_t Size) {
  TFileSectionLock section(*this);
  Seek(Size, 0);
  // The cut relies on a write of zero bytes ending the file at the position just sought.
  Write(nullptr, 0);
  if (FDataTable->ForceBufferFlush()) Flush();
}

bool TBufferedFile::CheckForChanges() {
  // Taken before ReadHeader, which replaces the stamp in memory.
  const int32_t stamp = GetLastUpdateStamp();
  ReadHeader();
  return GetLastUpdateStamp() != stamp;
}

void TBufferedFile::CheckVersionAndSignature(uint8_t VersionNum, uint8_t CurrentVersion,
                                             const TMD5Digest& FileSignature) {
  // With a current version of 5, a file of version 3 is reported as old, while version 6 counts as
  // a bad signature.
  if (VersionNum != CurrentVersion)
    RaiseFileError(VersionNum < CurrentVersion ? ARCA_OLDVERSION : ARCA_BADSIGNATURE);
  if (!DataEngine().IsAcceptedSignature(FileSignature)) RaiseFileError(ARCA_BADSIGNATURE);
}

void TBufferedFile::ReadHeaderArea(int64_t Offset, uint8_t* Bytes, int32_t Size) {
  TFileSectionLock section(*this);
  Seek(Offset, 0);
  Read(Bytes, Size, false);
}

void TBufferedFile::WriteHeaderArea(int64_t Offset, const uint8_t* Bytes, int32_t Size,
                                    bool FlushToSystem) {
  {
    TFileSectionLock section(*this);
    Seek(Offset, 0);
    Write(Bytes, Size);
    if (FlushToSystem) Flush();
  }
  // Reached only when the write succeeded; ReadRunBytes consults this mark when deciding whether a
  // short read is acceptable.
  FDataTable->SetWrittenTo(true);
}

// The buffer is shared and never shrinks here; the next request may move it, so a returned pointer
// must not be kept across calls.
uint8_t* TBufferedFile::ReadTransferBuffer(int32_t Size) {
  if (Size > 0 && FReadBuffer.size() < static_cast<size_t>(Size))
    FReadBuffer.resize(static_cast<size_t>(Size));
  return FReadBuffer.data();
}

uint8_t* TBufferedFile::WriteTransferBuffer(int32_t Size) {
  if (Size > 0 && FWriteBufferSize < static_cast<size_t>(Size)) {
    // The old memory goes first, so both are never held together, and the size is zeroed so that a
    // failed allocation leaves a consistent empty buffer.
    FWriteBuffer.reset();
    FWriteBufferSize = 0;
    FWriteBuffer.reset(new uint8_t[static_cast<size_t>(Size)]);
    FWriteBufferSize = static_cast<size_t>(Size);
  }
  return FWriteBuffer.get();
}

}  // namespace arca
