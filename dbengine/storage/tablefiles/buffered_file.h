// TBufferedFile: a table file made of a header followed by fixed-size blocks numbered from 1,
// with a block cache of its own; TBuffer: one cached block in its decoded form.
//
// Block N (N >= 1) starts at HeaderSize + (N - 1) x IOBlockSize and is IOBlockSize bytes long;
// the blocks in use are 1 .. IOBlocksUsed. Block number 0 means "none". The data, index and BLOB
// files derive from TBufferedFile and supply the block geometry, the header handling and their
// buffer class (which derives from TBuffer) through the virtual operations below.
//
// Every table file starts with a 512-byte header that opens with the prefix of table_header.h.
//
// The cache. Cached buffers are kept in a hash map by block number (block_map.h) and in a
// most-recently-used chain; a lookup looks at the most recent buffer first, then in the map.
// Eviction takes the least recently used buffer that is clean and not held; dirty or held buffers
// passed on the way move to the front of the chain, so that a cache full of changes is not walked
// again per miss. GetBuffer hands out the cached buffer itself with its use count raised; PutBuffer
// gives it back and queues it for writing when it is dirty. A dirty or held buffer is never
// evicted. Sequential reads take runs of neighbouring blocks in one transfer (read-ahead); a run
// stops before the nearest cached block and at the ends of the file. FlushBuffers writes the queued
// buffers in block order as runs of consecutive blocks, one transfer per run (a run is cut at
// 16 MiB). A flush that fails keeps the buffers it did not write changed and queued.
//
// Dropping the cache (FreeBuffers: change detection, rollback, close) never frees a buffer that a
// caller still holds: such a buffer leaves the cache at once (its changes are dropped) and is
// freed by its last PutBuffer, or with the file object.
//
// ChangeCount rises whenever the content the cache gives out may differ from what it gave before:
// a changed buffer given back, a block appended, the cache dropped. A caller that keeps a copy of
// a block may use the copy instead of fetching the block again while the count stays the same.
//
// While HoldWrites is set (a transaction in progress) the cache writes nothing: a full cache
// grows instead of flushing, and FlushBuffers writes nothing until HoldWrites is cleared.
//
// Sizes taken from the header (IOBlockSize, BufferSize, HeaderSize, IOBlocksUsed) are checked
// before the cache uses them; values that cannot be right raise ARCA_HEADERCORRUPT.
//
// One thread at a time uses a buffered file (the thread of the session that owns the table).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dbengine/storage/format/table_header.h"
#include "dbengine/storage/io/engine_file.h"
#include "dbengine/storage/tablefiles/block_map.h"
#include "dbengine/storage/util/md5_digest.h"

namespace arca {

class TBufferCursor;
class TBufferedFile;
class TDataCursor;
class TRepairLog;
class TTableFileOwner;

// Read-ahead directions of GetBuffer.
inline constexpr uint8_t kDirectionNone = 0;
inline constexpr uint8_t kDirectionForward = 1;
inline constexpr uint8_t kDirectionBackward = 2;

// Tag of the buffer constructors that leave the content unset, for a buffer that the cache
// initialises or reads into at once.
struct TUnsetContent {};
inline constexpr TUnsetContent kUnsetContent{};

class TBuffer {
 public:
  // Size := the file's BufferSize, content zero-filled.
  explicit TBuffer(TBufferedFile& Owner);
  // Size := the file's BufferSize, content unset.
  TBuffer(TBufferedFile& Owner, TUnsetContent);
  virtual ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Takes Other's IsDirty and Number and min(Size, Other's Size) bytes of content.
  virtual void Copy(const TBuffer& Other);
  // Size bytes from Source into the content; marks the buffer dirty.
  virtual void CopyBuffer(const void* Source);
  // Size bytes of content to Target.
  virtual void CopyToBuffer(void* Target) const;
  // Zero-fills the whole allocation and clears IsDirty, WriteFlag and ReadFlag (number and use
  // count stay). DefinitionPos tells a page its index; the base ignores it.
  virtual void Initialize(uint8_t DefinitionPos);
  // Initialize for a buffer that Read fills next: only the bytes Read does not cover are zeroed
  // (the base's: the allocation past the file's BufferSize).
  virtual void InitializeForRead(uint8_t DefinitionPos);
  // Decodes the block's on-disk bytes at Source (which it may decipher in place). The content
  // stays as it is while the buffer is held, dirty or read-protected (ReadFlag, cleared here);
  // otherwise the file's BufferSize bytes are taken and IsDirty cleared.
  virtual void Read(uint8_t* Source);
  // Encodes the content into the block's on-disk bytes at Target, all IOBlockSize of them (the
  // bytes past the content zero); clears WriteFlag and IsDirty.
  virtual void Write(uint8_t* Target);
  // The first Size bytes (a 16-bit count) equal Other's content or Data.
  virtual bool IsEqualTo(const TBuffer& Other) const;
  virtual bool IsEqualToBuffer(const void* Data) const;

  // Resizes the content: growing keeps it and zero-fills the new bytes, a smaller positive size
  // keeps the allocation, 0 frees it.
  void SetSize(int32_t Value);
  int32_t Size() const { return FSize; }
  void SetNumber(int32_t Value) { FNumber = Value; }
  int32_t Number() const { return FNumber; }

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void ClearUseCount() { FUseCount = 0; }
  uint16_t UseCount() const { return FUseCount; }

  TBufferedFile& BufferedFile() const { return *FBufferedFile; }
  uint8_t* Buffer() const { return FBuffer; }
  int32_t BufferSize() const { return FBufferSize; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  bool WriteFlag() const { return FWriteFlag; }
  void SetWriteFlag(bool Value) { FWriteFlag = Value; }
  bool ReadFlag() const { return FReadFlag; }
  void SetReadFlag(bool Value) { FReadFlag = Value; }
  TBuffer* NextBuffer() const { return FNextBuffer; }
  void SetNextBuffer(TBuffer* Value) { FNextBuffer = Value; }
  TBuffer* PrevBuffer() const { return FPrevBuffer; }
  void SetPrevBuffer(TBuffer* Value) { FPrevBuffer = Value; }

 protected:
  // Zero-fills the first Bytes of the allocation and clears IsDirty, WriteFlag and ReadFlag.
  void ClearContent(int32_t Bytes);
  // Copy, with Other's Size: an allocation smaller than that grows to Reserve (at least Other's
  // Size), and the bytes the copy overwrites are not cleared first.
  void CopyWhole(const TBuffer& Other, int32_t Reserve);

 private:
  friend class TBufferedFile;

  TBufferedFile* FBufferedFile;
  bool FIsDirty = false;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  // Left the cache while held; freed by the last PutBuffer.
  bool FDetached = false;
  uint16_t FUseCount = 0;
  int32_t FNumber = 0;
  uint8_t* FBuffer = nullptr;
  int32_t FBufferSize = 0;
  int32_t FSize = 0;
  TBuffer* FNextBuffer = nullptr;
  TBuffer* FPrevBuffer = nullptr;
};

class TBufferedFile : public TEngineFile {
 public:
  explicit TBufferedFile(TTableFileOwner& Owner);
  // Closes the file and frees every buffer, held ones included. A derived class whose CloseFile
  // does more calls it from its own destructor.
  ~TBufferedFile() override;

  // The table's proper name.
  std::string GetProperFileName() const override;
  // Opens the file unless it is open; the derived classes then read and check the header and
  // call InitializeBuffers.
  void OpenFile() override;
  // When open: drops every buffer without writing it, then closes.
  void CloseFile() override;
  void CreateFile() override;

  // --- Supplied by the data, index and BLOB files ---
  // A buffer of the file's class with its content unset (kUnsetContent): the cache initialises
  // every buffer it makes or reads into it.
  virtual TBuffer* NewBuffer() = 0;
  // Raises the file's corruption error (ARCA_FILECORRUPT, ARCA_INDEXCORRUPT, ARCA_MEMOCORRUPT).
  [[noreturn]] virtual void BufferCorrupt() = 0;
  // Raises ARCA_TABLEFULL when one more block would pass the table's limits.
  virtual void CheckFileLimit() = 0;
  // Counts one more block in use in the header and marks the header dirty.
  virtual void IncEndingBlock() = 0;
  // Cache size: see CalcMaxBuffers.
  virtual int32_t GetMaxBuffers() = 0;
  // Buffers kept in reserve for read-ahead runs.
  virtual int32_t GetMaxReadAheadBuffers() = 0;
  virtual int32_t GetIOBlockSize() = 0;
  virtual int32_t GetBufferSize() = 0;
  virtual int64_t GetHeaderSize() = 0;
  virtual int32_t GetIOBlocksUsed() = 0;
  virtual int32_t GetLastUpdateStamp() = 0;
  virtual uint8_t GetMRUBuffers() = 0;
  virtual uint8_t GetBufferExpand() = 0;
  // Blocks to read in one run for DataCursor moving in Direction; asked only with a cursor and a
  // direction. The base gives 1.
  virtual int32_t GetReadAheadCount(TBufferCursor* DataCursor, uint8_t Direction);
  // Zeroes the statistics (TotalReads stays), sizes the cache by GetMaxBuffers and takes the
  // read-ahead reserve. Checks the block geometry first (ARCA_HEADERCORRUPT).
  virtual void InitializeBuffers();
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool ForceHeader) = 0;
  virtual void UpdateHeaderStamp() = 0;
  // Cuts the file after its header (flushed to the system under ForceBufferFlush) and marks the
  // table written to; the derived classes then reset their header fields.
  virtual void ClearHeader();
  // ClearHeader without the cut: the file keeps its blocks, which blocks written again overwrite,
  // until CutPendingBlocks cuts it to the blocks then in use.
  void ClearHeaderKeepingBlocks();
  // After ClearHeaderKeepingBlocks, cuts the file to its header and the blocks in use (flushed to
  // the system under ForceBufferFlush) when they are fewer than the file kept; true when it did.
  bool CutPendingBlocks();
  // Raises ARCA_HEADERCORRUPT (or the error of the fault) at the first fault of the header area.
  virtual void CheckHeader() = 0;
  // Logs each fault of the header area to RepairLog (repair_log.h; may be null) and, unless
  // VerifyOnly, fixes it in memory; true when nothing was wrong.
  virtual bool RepairHeader(TRepairLog* RepairLog, bool VerifyOnly) = 0;
  // Reads the header again; true when its update stamp (GetLastUpdateStamp) changed.
  virtual bool CheckForChanges();

  // --- The cache ---
  // The buffer of block BufferNum with its use count raised, in BufferToGet; every buffer handed
  // out is given back by one PutBuffer. BufferNum IOBlocksUsed + 1 appends a zero-filled block
  // (counted in use at once, written at the next flush) without reading the file. DataCursor (may
  // be null) is the cursor asking: on a miss, unless StrictChangeDetection is set, it checks the
  // table (ReadLockTableIfShared, buffer_cursor.h), and when the table changed the result is false
  // with BufferToGet null (the caller starts its step again). ReadAhead with Direction 1 (forward)
  // or 2 (backward) reads a run of up to GetReadAheadCount blocks from BufferNum on or down. A
  // block number below 1 or past the end raises BufferCorrupt; a shared file that holds fewer bytes
  // than its header says raises ARCA_READERR.
  bool GetBuffer(TBufferCursor* DataCursor, uint8_t DefinitionPos, int32_t BufferNum,
                 bool ReadAhead, uint8_t Direction, TBuffer*& BufferToGet) {
    BufferToGet = TakeCachedBuffer(BufferNum);
    return BufferToGet != nullptr || GetBufferOffCache(DataCursor, DefinitionPos, BufferNum,
                                                       ReadAhead, Direction, BufferToGet);
  }
  // GetBuffer of BufferNum, which must be IOBlocksUsed + 1 (else BufferCorrupt): the block
  // appended, handed out held.
  TBuffer* GetAppendedBuffer(uint8_t DefinitionPos, int32_t BufferNum);
  // The miss path of GetBuffer with read-ahead for a caller that takes each block once: the run
  // from BufferNum in Direction (change detection and bounds as GetBuffer's) read straight into
  // Target, which grows to hold it, without caching its blocks. BufferNum must be in use and not
  // cached. First and Count: the blocks read, BufferNum among them; Count 0, nothing read, when
  // the run would be shorter than MinimumRun. False as GetBuffer when the table changed.
  bool ReadRunUncached(TBufferCursor* DataCursor, int32_t BufferNum, uint8_t Direction,
                       int32_t MinimumRun, std::vector<uint8_t>& Target, int32_t& First,
                       int32_t& Count);
  // Brings the blocks of Numbers (ascending, each in use) that the cache does not hold into it,
  // for a caller about to visit them one by one: blocks that lie within MaxSpan blocks of each
  // other are read in one run, of which only the blocks of Numbers are cached. Change detection
  // as GetBuffer's: false, with the blocks cached so far kept, when the table changed (the
  // caller's own reads then start afresh).
  bool CacheBlocks(TBufferCursor* DataCursor, uint8_t DefinitionPos,
                   std::span<const int32_t> Numbers, int32_t MaxSpan);
  bool IsCached(int32_t BufferNum) const { return FBuffers.Contains(BufferNum); }
  // What a buffer had from GetBuffer stays while the stamp stays: ChangeCount, and the count of
  // buffers that left the cache (evicted, reused or dropped).
  struct TCacheStamp {
    uint64_t Changes = 0;
    uint64_t Removals = 0;
    bool operator==(const TCacheStamp&) const = default;
  };
  TCacheStamp CacheStamp() const { return {FChangeCount, FRemovals}; }
  // A buffer had from GetBuffer when the stamp was Stamp, given out again without a lookup as a
  // hit of GetBuffer would (the most recent, counted, its use count raised) while the stamp stays:
  // it is still cached as that block, as it was. Null, and nothing done, once the stamp moved.
  TBuffer* RetakeBuffer(TBuffer* Buffer, const TCacheStamp& Stamp) {
    if (Buffer == nullptr || CacheStamp() != Stamp) return nullptr;
    return TakeHit(Buffer);
  }
  // More blocks in use than the cache may hold.
  bool LargerThanCache() { return GetIOBlocksUsed() > FBufferCapacity; }
  // Lowers the use count and queues a dirty buffer for writing. Null is ignored.
  void PutBuffer(TBuffer* BufferToRelease) {
    // A clean buffer of the cache has only its use count to lower.
    if (BufferToRelease != nullptr && !BufferToRelease->FIsDirty && !BufferToRelease->FDetached) {
      BufferToRelease->DecUseCount();
      return;
    }
    PutChangedBuffer(BufferToRelease);
  }
  // Writes the queued buffers (in exclusive mode every flagged buffer not in use) in runs of
  // consecutive blocks; true when anything was written. Writes nothing while HoldWrites is set.
  bool FlushBuffers();
  // Drops every buffer without writing it.
  void FreeBuffers();
  // After ClearHeaderKeepingBlocks (no block in use): drops every buffer's content without
  // writing it, as FreeBuffers, but the buffers no caller holds stay cached and clean, for the
  // blocks appended again to take them afresh (AppendBuffer) instead of new ones.
  void DiscardBuffers();
  // An exclusive file keeps the numbers of the blocks it wrote into a flush scope
  // (commit_journal.h). When the scope failed, nothing of them reached the file: Requeue marks
  // those still cached changed and queued again; Forget drops the numbers after a commit.
  void RequeueScopeWrites();
  void ForgetScopeWrites() { FScopeWrites.clear(); }
  // Shrinks the cache back to GetMaxBuffers.
  void AdjustBuffers();

  // --- Properties ---
  TTableFileOwner& DataTable() const { return *FDataTable; }
  std::string TableName() const;
  std::string ProperDataDirectoryName() const;
  int32_t IOBlockSize() { return GetIOBlockSize(); }
  int32_t BufferSize() { return GetBufferSize(); }
  int32_t IOBlocksUsed() { return GetIOBlocksUsed(); }
  int64_t HeaderSize() { return GetHeaderSize(); }
  uint8_t MRUBuffers() { return GetMRUBuffers(); }
  uint8_t BufferExpand() { return GetBufferExpand(); }
  int32_t LastUpdateStamp() { return GetLastUpdateStamp(); }
  // HeaderSize + IOBlocksUsed x IOBlockSize: counts appended blocks still in the cache.
  int64_t FileSize();
  int32_t CacheHits() const { return FCacheHits; }
  int32_t CacheMisses() const { return FCacheMisses; }
  int32_t Reads() const { return FReads; }
  int64_t TotalReads() const { return FTotalReads; }
  int32_t Writes() const { return FWrites; }
  int32_t ReadAheadBuffers() const { return FReadAheadBuffers; }
  // See above; never 0, and never the count of another file object.
  uint64_t ChangeCount() const { return FChangeCount; }
  // In exclusive mode never evict: the cache only grows.
  bool BufferAll() const { return FBufferAll; }
  void SetBufferAll(bool Value) { FBufferAll = Value; }
  // Nothing is written to the file while set (see above).
  bool HoldWrites() const { return FHoldWrites; }
  void SetHoldWrites(bool Value) { FHoldWrites = Value; }

 protected:
  // The owner's database name.
  std::string GetErrorDatabaseName() const override;

  // The cache size for a memory budget: SizeSetting div (BufferSize + Allowance) when BufferSize
  // is not 0, else CountSetting; then at least 1 and at most CountSetting. Allowance is the
  // memory size of one buffer object of the file's buffer class without its content.
  static int32_t CalcMaxBuffers(int32_t SizeSetting, int32_t CountSetting, int32_t BufferSize,
                                int32_t Allowance);
  // Raises ARCA_HEADERCORRUPT unless IOBlockSize >= 1, 0 <= BufferSize <= IOBlockSize,
  // HeaderSize >= 0 and IOBlocksUsed >= 0.
  void CheckBlockGeometry();
  // Raises ARCA_OLDVERSION for a header VersionNum below CurrentVersion, ARCA_BADSIGNATURE for a
  // newer one or a signature digest that the engine does not accept.
  void CheckVersionAndSignature(uint8_t VersionNum, uint8_t CurrentVersion,
                                const TMD5Digest& FileSignature);
  // Size bytes of the header area at Offset, read or written under the file section (a short
  // read raises ARCA_READERR). A write is flushed to the system when FlushToSystem is set and
  // marks the table written to.
  void ReadHeaderArea(int64_t Offset, uint8_t* Bytes, int32_t Size);
  void WriteHeaderArea(int64_t Offset, const uint8_t* Bytes, int32_t Size, bool FlushToSystem);

  // Buffers in the cache, and the number it may hold before it evicts or grows.
  int32_t BufferCount() const { return static_cast<int32_t>(FBuffers.Size()); }
  int32_t BufferCapacity() const { return FBufferCapacity; }
  int32_t WriteBufferCount() const { return static_cast<int32_t>(FWriteBuffers.size()); }

  // Transfer buffers of at least Size bytes, for reading and writing header areas (definitions)
  // under the file section; their contents are the caller's until the next call.
  uint8_t* ReadTransferBuffer(int32_t Size);
  uint8_t* WriteTransferBuffer(int32_t Size);

 private:
  // Cuts the file to Size bytes (flushed to the system under ForceBufferFlush).
  void CutAt(int64_t Size);
  // The cached buffer of the block, or null.
  TBuffer* FindBuffer(int32_t Number) const;
  // The length of a read run of up to Run blocks from BufferNum in Direction that stops before
  // the nearest cached block.
  int64_t UncachedRun(int32_t BufferNum, uint8_t Direction, int64_t Run) const;
  // A hit of GetBuffer: the cached buffer of BufferNum, a block in use, taken by TakeHit; null,
  // and nothing done, when the block is not cached or not in use.
  TBuffer* TakeCachedBuffer(int32_t BufferNum) {
    if (BufferNum <= 0 || BufferNum > GetIOBlocksUsed()) return nullptr;
    TBuffer* buffer = FFirstBuffer;
    if (buffer == nullptr || buffer->FNumber != BufferNum) {
      buffer = FBuffers.Find(BufferNum);
      if (buffer == nullptr) return nullptr;
    }
    return TakeHit(buffer);
  }
  // Statistics wrap around instead of overflowing.
  static void Bump(int32_t& Counter) {
    Counter = static_cast<int32_t>(static_cast<uint32_t>(Counter) + 1u);
  }
  // A cached buffer given out: made the most recent, counted as a hit, its use count raised.
  TBuffer* TakeHit(TBuffer* Buffer) {
    if (FFirstBuffer != Buffer) MoveToMRU(Buffer);
    Bump(FCacheHits);
    Buffer->IncUseCount();
    return Buffer;
  }
  // GetBuffer for a block that TakeCachedBuffer does not give: an append, a read, or a bad
  // block number.
  bool GetBufferOffCache(TBufferCursor* DataCursor, uint8_t DefinitionPos, int32_t BufferNum,
                         bool ReadAhead, uint8_t Direction, TBuffer*& BufferToGet);
  void InsertBuffer(TBuffer* Buffer);
  void RemoveBuffer(TBuffer* Buffer);
  // A buffer for block Number, initialised for DefinitionPos (ForRead: InitializeForRead, for
  // the Read that follows): a new one while the cache has room, else an evicted one.
  TBuffer* ObtainBuffer(uint8_t DefinitionPos, int32_t Number, bool ForRead);
  TBuffer* CreateBuffer(uint8_t DefinitionPos, int32_t Number, bool ForRead);
  TBuffer* ReuseBuffer(uint8_t DefinitionPos, int32_t Number, bool ForRead);
  TBuffer* FindFreeBuffer();
  // Frees clean buffers that are not held, least recently used first, down to Target.
  void EvictDownTo(int32_t Target);
  TBuffer* AppendBuffer(uint8_t DefinitionPos, int32_t BufferNum);
  // PutBuffer for a dirty buffer or one that left the cache.
  void PutChangedBuffer(TBuffer* BufferToRelease);
  // The cursor that checks the table on a miss: DataCursor outside strict change detection.
  TBufferCursor* MissChecker(TBufferCursor* DataCursor) const;
  // The change check of a miss (false: the table changed) and the length of its run.
  bool PrepareMissRun(TBufferCursor* DataCursor, int32_t BufferNum, bool ReadAhead,
                      uint8_t Direction, int32_t& Run);
  // Reads RunLength blocks from First into Target; the number of whole blocks read.
  int32_t ReadRunBytes(int32_t First, int32_t RunLength, uint8_t* Target);
  // A new buffer for block Number, not cached before, read from Source and cached as the most
  // recent.
  TBuffer* CacheReadBlock(uint8_t DefinitionPos, int32_t Number, uint8_t* Source);
  // Reads the run into new buffers; false, caching nothing, when Checking (may be null) finds
  // the read overtaken by a writer.
  bool ReadBufferRun(TBufferCursor* Checking, uint8_t DefinitionPos, int32_t BufferNum,
                     uint8_t Direction, int32_t RunLength, TBuffer*& BufferToGet);
  void WriteBufferRun(size_t First, size_t Count);
  void RemoveFromWriteList(TBuffer* Buffer);
  void ReleaseWriteTransferBuffer();
  void AddToMRU(TBuffer* Buffer);
  void MoveToMRU(TBuffer* Buffer);
  void RemoveFromMRU(TBuffer* Buffer);

  TTableFileOwner* FDataTable;
  std::vector<uint8_t> FReadBuffer;
  // Uninitialised: every writer fills or clears what it writes.
  std::unique_ptr<uint8_t[]> FWriteBuffer;
  size_t FWriteBufferSize = 0;
  TBuffer* FFirstBuffer = nullptr;
  TBuffer* FLastBuffer = nullptr;
  TBlockMap FBuffers;
  int32_t FBufferCapacity = 0;
  std::vector<TBuffer*> FWriteBuffers;
  std::vector<int32_t> FScopeWrites;
  // Held buffers that left the cache.
  std::vector<TBuffer*> FDetachedBuffers;
  int32_t FCacheHits = 0;
  int32_t FCacheMisses = 0;
  int32_t FReads = 0;
  int32_t FWrites = 0;
  int64_t FTotalReads = 0;
  int32_t FReadAheadBuffers = 0;
  uint64_t FChangeCount;
  uint64_t FRemovals = 0;
  bool FBufferAll = false;
  bool FHoldWrites = false;
  bool FCutPending = false;
  // While a cut is pending: the length the file may have, its length when its blocks were kept.
  int64_t FKeptLength = 0;
};

}  // namespace arca
