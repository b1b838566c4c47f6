// The block cache of TBufferedFile: lookup, read runs, eviction, write runs.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "dbengine/storage/tablefiles/buffer_cursor.h"
#include "dbengine/storage/tablefiles/buffered_file.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"

namespace arca {

namespace {

// Upper bound of one read or write transfer; longer write runs are cut at it.
constexpr int64_t kMaxTransferBytes = int64_t{16} << 20;
// A write transfer buffer up to this size is kept for the next flush.
constexpr size_t kKeptWriteBufferBytes = 65536;

// A buffer that a read fills next is zeroed only where the read does not reach.
void InitializeBuffer(TBuffer& Buffer, uint8_t DefinitionPos, bool ForRead) {
  if (ForRead)
    Buffer.InitializeForRead(DefinitionPos);
  else
    Buffer.Initialize(DefinitionPos);
}

}  // namespace

// --- Block map and MRU chain ---

TBuffer* TBufferedFile::FindBuffer(int32_t Number) const {
  return FBuffers.Find(Number);
}

int64_t TBufferedFile::UncachedRun(int32_t BufferNum, uint8_t Direction, int64_t Run) const {
  const int32_t step = Direction == kDirectionBackward ? -1 : 1;
  // A cache that holds far fewer blocks than the run is long: the nearest of them ends it.
  if (int64_t(BufferCount()) * 8 < Run) {
    int64_t length = Run;
    for (const TBuffer* buffer = FFirstBuffer; buffer != nullptr; buffer = buffer->FNextBuffer) {
      const int64_t distance = (int64_t(buffer->FNumber) - BufferNum) * step;
      if (distance >= 1 && distance < length) length = distance;
    }
    return length;
  }
  for (int64_t length = 1; length < Run; ++length)
    if (FBuffers.Contains(BufferNum + static_cast<int32_t>(length) * step)) return length;
  return Run;
}

void TBufferedFile::InsertBuffer(TBuffer* Buffer) {
  if (!FBuffers.Insert(Buffer->FNumber, Buffer)) BufferCorrupt();
}

void TBufferedFile::RemoveBuffer(TBuffer* Buffer) {
  if (FBuffers.Find(Buffer->FNumber) != Buffer) BufferCorrupt();
  FBuffers.Erase(Buffer->FNumber);
  ++FRemovals;
}

void TBufferedFile::AddToMRU(TBuffer* Buffer) {
  Buffer->FPrevBuffer = nullptr;
  Buffer->FNextBuffer = FFirstBuffer;
  if (FFirstBuffer != nullptr) FFirstBuffer->FPrevBuffer = Buffer;
  FFirstBuffer = Buffer;
  if (FLastBuffer == nullptr) FLastBuffer = Buffer;
}

void TBufferedFile::RemoveFromMRU(TBuffer* Buffer) {
  if (Buffer->FPrevBuffer != nullptr)
    Buffer->FPrevBuffer->FNextBuffer = Buffer->FNextBuffer;
  else if (FFirstBuffer == Buffer)
    FFirstBuffer = Buffer->FNextBuffer;
  if (Buffer->FNextBuffer != nullptr)
    Buffer->FNextBuffer->FPrevBuffer = Buffer->FPrevBuffer;
  else if (FLastBuffer == Buffer)
    FLastBuffer = Buffer->FPrevBuffer;
  Buffer->FPrevBuffer = nullptr;
  Buffer->FNextBuffer = nullptr;
}

void TBufferedFile::MoveToMRU(TBuffer* Buffer) {
  if (FFirstBuffer == Buffer) return;
  RemoveFromMRU(Buffer);
  AddToMRU(Buffer);
}

void TBufferedFile::RemoveFromWriteList(TBuffer* Buffer) {
  auto it = std::find(FWriteBuffers.begin(), FWriteBuffers.end(), Buffer);
  if (it != FWriteBuffers.end()) FWriteBuffers.erase(it);
  Buffer->FWriteFlag = false;
}

// --- Getting buffers ---

TBuffer* TBufferedFile::FindFreeBuffer() {
  TBuffer* buffer = FLastBuffer;
  for (int32_t left = BufferCount(); left > 0 && buffer != nullptr; --left) {
    TBuffer* previous = buffer->FPrevBuffer;
    if (!buffer->FIsDirty && buffer->FUseCount == 0) return buffer;
    MoveToMRU(buffer);
    buffer = previous;
  }
  return nullptr;
}

TBuffer* TBufferedFile::CreateBuffer(uint8_t DefinitionPos, int32_t Number, bool ForRead) {
  std::unique_ptr<TBuffer> buffer(NewBuffer());
  InitializeBuffer(*buffer, DefinitionPos, ForRead);
  buffer->FNumber = Number;
  AddToMRU(buffer.get());
  return buffer.release();
}

TBuffer* TBufferedFile::ReuseBuffer(uint8_t DefinitionPos, int32_t Number, bool ForRead) {
  TBuffer* victim = nullptr;
  if (Exclusive()) {
    if (!FBufferAll) {
      victim = FindFreeBuffer();
      if (victim == nullptr && !FHoldWrites && FlushBuffers()) victim = FindFreeBuffer();
    }
  } else if (WriteBufferCount() + FReadAheadBuffers < BufferCount()) {
    victim = FindFreeBuffer();
  }
  if (victim == nullptr) return nullptr;
  RemoveBuffer(victim);
  MoveToMRU(victim);
  InitializeBuffer(*victim, DefinitionPos, ForRead);
  victim->FNumber = Number;
  return victim;
}

TBuffer* TBufferedFile::ObtainBuffer(uint8_t DefinitionPos, int32_t Number, bool ForRead) {
  if (BufferCount() < FBufferCapacity) return CreateBuffer(DefinitionPos, Number, ForRead);
  if (TBuffer* victim = ReuseBuffer(DefinitionPos, Number, ForRead)) return victim;
  FBufferCapacity += std::max<int32_t>(1, GetBufferExpand());
  return CreateBuffer(DefinitionPos, Number, ForRead);
}

TBuffer* TBufferedFile::AppendBuffer(uint8_t DefinitionPos, int32_t BufferNum) {
  CheckFileLimit();
  CheckBlockGeometry();
  TBuffer* buffer = FindBuffer(BufferNum);
  if (buffer != nullptr) {
    // A block left over from before the header was cut back: start it afresh.
    if (buffer->FUseCount > 0) BufferCorrupt();
    if (buffer->FWriteFlag) RemoveFromWriteList(buffer);
    buffer->Initialize(DefinitionPos);
    MoveToMRU(buffer);
  } else {
    buffer = ObtainBuffer(DefinitionPos, BufferNum, false);
    InsertBuffer(buffer);
  }
  // The new block reaches the file at the next flush even if the caller leaves it empty.
  buffer->FIsDirty = true;
  ++FChangeCount;
  Bump(FCacheHits);
  IncEndingBlock();
  return buffer;
}

bool TBufferedFile::GetBufferOffCache(TBufferCursor* DataCursor, uint8_t DefinitionPos,
                                      int32_t BufferNum, bool ReadAhead, uint8_t Direction,
                                      TBuffer*& BufferToGet) {
  BufferToGet = nullptr;
  if (BufferNum <= 0) BufferCorrupt();
  int64_t used = GetIOBlocksUsed();
  TBuffer* buffer = nullptr;
  if (BufferNum == used + 1) {
    buffer = AppendBuffer(DefinitionPos, BufferNum);
  } else if ((buffer = FindBuffer(BufferNum)) != nullptr) {
    BufferToGet = TakeHit(buffer);
    return true;
  } else {
    // Outside strict change detection the cursor checks the table on a miss; a read made without
    // a lock that a writer may have met is discarded and checked again (under the read lock this
    // time).
    TBufferCursor* checking = MissChecker(DataCursor);
    int32_t run = 1;
    do {
      if (!PrepareMissRun(DataCursor, BufferNum, ReadAhead, Direction, run)) return false;
    } while (!ReadBufferRun(checking, DefinitionPos, BufferNum, Direction, run, buffer));
  }
  if (buffer == nullptr || buffer->FNumber != BufferNum) BufferCorrupt();
  buffer->IncUseCount();
  BufferToGet = buffer;
  return true;
}

TBuffer* TBufferedFile::GetAppendedBuffer(uint8_t DefinitionPos, int32_t BufferNum) {
  if (int64_t{BufferNum} != int64_t{GetIOBlocksUsed()} + 1) BufferCorrupt();
  TBuffer* buffer = AppendBuffer(DefinitionPos, BufferNum);
  buffer->IncUseCount();
  return buffer;
}

TBufferCursor* TBufferedFile::MissChecker(TBufferCursor* DataCursor) const {
  return DataCursor != nullptr && !FDataTable->StrictChangeDetection() ? DataCursor : nullptr;
}

bool TBufferedFile::PrepareMissRun(TBufferCursor* DataCursor, int32_t BufferNum, bool ReadAhead,
                                   uint8_t Direction, int32_t& Run) {
  Run = 1;
  TBufferCursor* checking = MissChecker(DataCursor);
  if (checking != nullptr && checking->ReadLockTableIfShared()) return false;
  CheckBlockGeometry();
  const int64_t used = GetIOBlocksUsed();
  if (BufferNum > used) BufferCorrupt();
  int64_t run = 1;
  if (ReadAhead && DataCursor != nullptr &&
      (Direction == kDirectionForward || Direction == kDirectionBackward))
    run = GetReadAheadCount(DataCursor, Direction);
  // A run stops at the ends of the file and before the nearest cached block, so it never
  // reads a block that is cached (an appended one may not be on disk yet).
  if (run > 1) {
    run = std::min<int64_t>(
        run, Direction == kDirectionForward ? used + 1 - BufferNum : int64_t{BufferNum});
    run = std::min<int64_t>(run, kMaxTransferBytes / GetIOBlockSize());
    run = UncachedRun(BufferNum, Direction, run);
  }
  Run = static_cast<int32_t>(std::max<int64_t>(run, 1));
  return true;
}

int32_t TBufferedFile::ReadRunBytes(int32_t First, int32_t RunLength, uint8_t* Target) {
  Bump(FCacheMisses);
  const int32_t blockSize = GetIOBlockSize();
  const int32_t readSize = RunLength * blockSize;
  const int64_t readFilePos = GetHeaderSize() + static_cast<int64_t>(First - 1) * blockSize;
  // Blocks appended in the cache need not be on disk yet when only this table writes the file.
  const bool ignoreLessBytes =
      (Exclusive() || FDataTable->InTransaction() || FHoldWrites) && FDataTable->WrittenTo();
  int32_t got = 0;
  {
    TFileSectionLock section(*this);
    got = ReadAt(readFilePos, Target, readSize, ignoreLessBytes);
  }
  Bump(FReads);
  FTotalReads += got;
  // Only whole blocks count.
  return got / blockSize;
}

bool TBufferedFile::ReadRunUncached(TBufferCursor* DataCursor, int32_t BufferNum, uint8_t Direction,
                                    int32_t MinimumRun, std::vector<uint8_t>& Target,
                                    int32_t& First, int32_t& Count) {
  First = BufferNum;
  Count = 0;
  if (BufferNum <= 0 || BufferNum > GetIOBlocksUsed() || FBuffers.Contains(BufferNum))
    BufferCorrupt();
  // A read that a writer may have met is discarded and made again, as GetBuffer's.
  TBufferCursor* checking = MissChecker(DataCursor);
  int32_t run = 1;
  do {
    if (!PrepareMissRun(DataCursor, BufferNum, true, Direction, run)) return false;
    if (run < MinimumRun) return true;
    First = Direction == kDirectionBackward ? BufferNum - run + 1 : BufferNum;
    const size_t bytes = static_cast<size_t>(run) * static_cast<size_t>(GetIOBlockSize());
    if (Target.size() < bytes) Target.resize(bytes);
    Count = ReadRunBytes(First, run, Target.data());
  } while (checking != nullptr && checking->ReadOvertaken());
  // A short read leaves out the blocks at the end.
  if (BufferNum >= First + Count) BufferCorrupt();
  return true;
}

TBuffer* TBufferedFile::CacheReadBlock(uint8_t DefinitionPos, int32_t Number, uint8_t* Source) {
  TBuffer* fresh = ObtainBuffer(DefinitionPos, Number, true);
  try {
    fresh->Read(Source);
    InsertBuffer(fresh);
  } catch (...) {
    RemoveFromMRU(fresh);
    delete fresh;
    throw;
  }
  return fresh;
}

bool TBufferedFile::ReadBufferRun(TBufferCursor* Checking, uint8_t DefinitionPos, int32_t BufferNum,
                                  uint8_t Direction, int32_t RunLength, TBuffer*& BufferToGet) {
  const int32_t blockSize = GetIOBlockSize();
  const int32_t first = Direction == kDirectionBackward ? BufferNum - RunLength + 1 : BufferNum;
  uint8_t* data = ReadTransferBuffer(RunLength * blockSize);
  const int32_t got = ReadRunBytes(first, RunLength, data);
  if (Checking != nullptr && Checking->ReadOvertaken()) return false;

  // The block at file position P comes from offset P - the run's position. The run holds no
  // cached block (GetBuffer bounds it), so every block gets a new buffer; the requested one is
  // handled last and so is the most recent.
  const int32_t last = first + got - 1;
  auto handle = [&](int32_t Number) {
    BufferToGet = CacheReadBlock(DefinitionPos, Number,
                                 data + static_cast<int64_t>(Number - first) * blockSize);
  };
  if (Direction == kDirectionBackward) {
    for (int32_t number = first; number <= std::min(last, BufferNum); ++number) handle(number);
  } else {
    for (int32_t number = last; number >= BufferNum; --number) handle(number);
  }
  if (BufferToGet != nullptr && BufferToGet->FNumber != BufferNum) BufferToGet = nullptr;
  return true;
}

bool TBufferedFile::CacheBlocks(TBufferCursor* DataCursor, uint8_t DefinitionPos,
                                std::span<const int32_t> Numbers, int32_t MaxSpan) {
  if (Numbers.empty()) return true;
  TBufferCursor* checking = MissChecker(DataCursor);
  CheckBlockGeometry();
  const int32_t blockSize = GetIOBlockSize();
  const auto span = static_cast<int32_t>(
      std::clamp<int64_t>(MaxSpan, 1, std::max<int64_t>(1, kMaxTransferBytes / blockSize)));
  std::vector<int32_t> group;
  for (size_t next = 0; next < Numbers.size();) {
    // The blocks not cached within the span from the first of them; only these are taken from
    // the read (a cached block may be changed, and a buffer taken for the group may write it).
    group.clear();
    const int32_t first = Numbers[next];
    for (; next < Numbers.size() && Numbers[next] - first < span; ++next)
      if (!FBuffers.Contains(Numbers[next]) && (group.empty() || group.back() != Numbers[next]))
        group.push_back(Numbers[next]);
    if (group.empty()) continue;
    const int32_t from = group.front();
    const int32_t count = group.back() - from + 1;
    if (checking != nullptr && checking->ReadLockTableIfShared()) return false;
    if (from < 1 || group.back() > GetIOBlocksUsed()) BufferCorrupt();
    uint8_t* data = ReadTransferBuffer(count * blockSize);
    const int32_t got = ReadRunBytes(from, count, data);
    if (checking != nullptr && checking->ReadOvertaken()) return false;
    // Blocks past a short read (appended ones not yet on disk) are left to GetBuffer.
    for (const int32_t number : group) {
      if (number >= from + got) break;
      CacheReadBlock(DefinitionPos, number, data + static_cast<int64_t>(number - from) * blockSize);
    }
  }
  return true;
}

void TBufferedFile::PutChangedBuffer(TBuffer* BufferToRelease) {
  if (BufferToRelease == nullptr) return;
  BufferToRelease->DecUseCount();
  if (BufferToRelease->FIsDirty) ++FChangeCount;
  if (BufferToRelease->FDetached) {
    if (BufferToRelease->FUseCount == 0) {
      auto it = std::find(FDetachedBuffers.begin(), FDetachedBuffers.end(), BufferToRelease);
      if (it != FDetachedBuffers.end()) FDetachedBuffers.erase(it);
      delete BufferToRelease;
    }
    return;
  }
  if (BufferToRelease->FIsDirty && !BufferToRelease->FWriteFlag) {
    BufferToRelease->FWriteFlag = true;
    FWriteBuffers.push_back(BufferToRelease);
  }
}

// --- Writing ---

void TBufferedFile::ReleaseWriteTransferBuffer() {
  if (FWriteBufferSize > kKeptWriteBufferBytes) {
    FWriteBuffer.reset();
    FWriteBufferSize = 0;
  }
}

void TBufferedFile::WriteBufferRun(size_t First, size_t Count) {
  const int32_t blockSize = GetIOBlockSize();
  const int64_t headerSize = GetHeaderSize();
  for (size_t i = 0; i < Count; ++i)
    if (FWriteBuffers[First + i]->FUseCount > 0) BufferCorrupt();
  const int32_t bytes = static_cast<int32_t>(Count) * blockSize;
  // Every buffer fills its whole block.
  uint8_t* data = WriteTransferBuffer(bytes);
  try {
    for (size_t i = 0; i < Count; ++i) {
      TBuffer* buffer = FWriteBuffers[First + i];
      buffer->Write(data + static_cast<int64_t>(i) * blockSize);
    }
    TFileSectionLock section(*this);
    Seek(headerSize + static_cast<int64_t>(FWriteBuffers[First]->FNumber - 1) * blockSize, 0);
    Write(data, bytes);
  } catch (...) {
    // Not on disk: the run stays changed and queued.
    for (size_t i = 0; i < Count; ++i) {
      FWriteBuffers[First + i]->FIsDirty = true;
      FWriteBuffers[First + i]->FWriteFlag = true;
    }
    throw;
  }
  // A flush scope that fails afterwards queues these blocks again (RequeueScopeWrites).
  if (Capture() != nullptr && Exclusive())
    for (size_t i = 0; i < Count; ++i) FScopeWrites.push_back(FWriteBuffers[First + i]->FNumber);
  FDataTable->SetWrittenTo(true);
  Bump(FWrites);
}

void TBufferedFile::RequeueScopeWrites() {
  for (const int32_t number : FScopeWrites) {
    TBuffer* buffer = FindBuffer(number);
    if (buffer == nullptr) continue;
    buffer->FIsDirty = true;
    if (!buffer->FWriteFlag) {
      buffer->FWriteFlag = true;
      FWriteBuffers.push_back(buffer);
    }
  }
  FScopeWrites.clear();
}

bool TBufferedFile::FlushBuffers() {
  if (FHoldWrites) return false;
  if (Exclusive()) {
    FWriteBuffers.clear();
    FBuffers.ForEach([&](int32_t, TBuffer* Buffer) {
      if (Buffer->FWriteFlag && Buffer->FUseCount == 0) FWriteBuffers.push_back(Buffer);
    });
  }
  // Appended blocks are queued in order already.
  const auto byNumber = [](const TBuffer* Left, const TBuffer* Right) {
    return Left->FNumber < Right->FNumber;
  };
  if (!std::is_sorted(FWriteBuffers.begin(), FWriteBuffers.end(), byNumber))
    std::sort(FWriteBuffers.begin(), FWriteBuffers.end(), byNumber);
  if (FWriteBuffers.empty()) {
    ReleaseWriteTransferBuffer();
    return false;
  }
  size_t start = 0;
  try {
    CheckBlockGeometry();
    const size_t maxRun =
        static_cast<size_t>(std::max<int64_t>(1, kMaxTransferBytes / GetIOBlockSize()));
    while (start < FWriteBuffers.size()) {
      size_t end = start + 1;
      while (end < FWriteBuffers.size() && end - start < maxRun &&
             FWriteBuffers[end]->FNumber == FWriteBuffers[end - 1]->FNumber + 1)
        ++end;
      WriteBufferRun(start, end - start);
      start = end;
    }
  } catch (...) {
    // The buffers not written stay queued for the next flush.
    FWriteBuffers.erase(FWriteBuffers.begin(), FWriteBuffers.begin() + start);
    ReleaseWriteTransferBuffer();
    throw;
  }
  FWriteBuffers.clear();
  ReleaseWriteTransferBuffer();
  return true;
}

// --- Dropping buffers ---

void TBufferedFile::FreeBuffers() {
  ++FChangeCount;
  FBuffers.ForEach([&](int32_t, TBuffer* Buffer) {
    if (Buffer->FUseCount > 0) {
      Buffer->FDetached = true;
      Buffer->FWriteFlag = false;
      Buffer->FPrevBuffer = nullptr;
      Buffer->FNextBuffer = nullptr;
      FDetachedBuffers.push_back(Buffer);
    } else {
      delete Buffer;
    }
  });
  FBuffers.Clear();
  ++FRemovals;
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
  FWriteBuffers.clear();
}

void TBufferedFile::DiscardBuffers() {
  ++FChangeCount;
  // The chain holds every cached buffer; walking it costs what the cache holds, not what the
  // block map once grew to.
  for (TBuffer* buffer = FFirstBuffer; buffer != nullptr;) {
    TBuffer* next = buffer->FNextBuffer;
    if (buffer->FUseCount > 0) {
      RemoveFromMRU(buffer);
      RemoveBuffer(buffer);
      buffer->FDetached = true;
      FDetachedBuffers.push_back(buffer);
    } else {
      buffer->FIsDirty = false;
    }
    buffer->FWriteFlag = false;
    buffer = next;
  }
  FWriteBuffers.clear();
  FScopeWrites.clear();
}

void TBufferedFile::EvictDownTo(int32_t Target) {
  TBuffer* buffer = FLastBuffer;
  while (buffer != nullptr && BufferCount() > Target) {
    TBuffer* previous = buffer->FPrevBuffer;
    if (!buffer->FIsDirty && buffer->FUseCount == 0) {
      RemoveFromMRU(buffer);
      RemoveBuffer(buffer);
      delete buffer;
    }
    buffer = previous;
  }
}

void TBufferedFile::AdjustBuffers() {
  const int32_t target = std::max(1, GetMaxBuffers());
  // A cache within its size that never grew has nothing to give back.
  if (BufferCount() <= target && FBufferCapacity == target) return;
  EvictDownTo(target);
  if (BufferCount() > target && Exclusive() && !FHoldWrites && FlushBuffers()) EvictDownTo(target);
  FBufferCapacity = std::max(BufferCount(), target);
  FWriteBuffers.reserve(static_cast<size_t>(FBufferCapacity));
}

}  // namespace arca
