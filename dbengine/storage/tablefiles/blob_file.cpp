/*
 * Moves fixed-size BLOB blocks between the cache and the file and keeps the header that counts
 * them. Opening reads and validates the header before the cache is sized. From then on
 * NextEndingBlock is the shared state: the blocks in use number one less, and this count bounds
 * block numbers, chain walks and the taking back of blocks. Enciphering works on the outgoing
 * bytes and deciphering on the incoming ones, so cached blocks and FHeader stay plain. Setters
 * mark the block or the header dirty; Write and WriteHeader clear the mark.
 */
#include "dbengine/storage/tablefiles/blob_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/tablefiles/buffer_cursor.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/util/md5_digest.h"
#include "platform/rtl/sysutils.h"

namespace arca {

// --- TBlock ---

TBlock::TBlock(TBlobFile& Owner) : TBuffer(Owner) {}
TBlock::TBlock(TBlobFile& Owner, TUnsetContent Unset) : TBuffer(Owner, Unset) {}

TBlobFile& TBlock::BlobFile() const {
  return static_cast<TBlobFile&>(BufferedFile());
}

int32_t TBlock::DataRoom() const {
  return std::min(BlobFile().BufferSize(), BufferSize());
}

void TBlock::Copy(const TBuffer& Other) {
  TBuffer::Copy(Other);
  // A source that is not a TBlock has no block header to give, so this block keeps its own.
  if (const auto* block = dynamic_cast<const TBlock*>(&Other)) FHeader = block->FHeader;
}

void TBlock::Initialize(uint8_t DefinitionPos) {
  TBuffer::Initialize(DefinitionPos);
  FHeader = TBlockHeader();
}

void TBlock::InitializeForRead(uint8_t DefinitionPos) {
  TBuffer::InitializeForRead(DefinitionPos);
  FHeader = TBlockHeader();
}

void TBlock::Read(uint8_t* Source) {
  // A block in use, dirty or flagged keeps its cached content; taking Source would overwrite
  // unsaved changes or bytes a holder is working with. The read flag is used up by this one skip,
  // and Source stays undeciphered.
  if (UseCount() > 0 || IsDirty() || ReadFlag()) {
    SetReadFlag(false);
    return;
  }
  TBlobFile& file = BlobFile();
  TTableFileOwner& table = file.DataTable();
  if (table.Encrypted()) table.Decrypt(Source, file.IOBlockSize());
  ReadBlockHeader(Source, FHeader);
  int32_t room = DataRoom();
  if (room > 0) std::memcpy(Buffer(), Source + kBlockHeaderSize, static_cast<size_t>(room));
  SetIsDirty(false);
}

void TBlock::Write(uint8_t* Target) {
  TBlobFile& file = BlobFile();
  WriteBlockHeader(FHeader, Target);
  int32_t room = DataRoom();
  if (room > 0) std::memcpy(Target + kBlockHeaderSize, Buffer(), static_cast<size_t>(room));
  // Clears what the I/O buffer held behind the data, since the whole block is enciphered and
  // written, not just the filled part.
  std::memset(Target + kBlockHeaderSize + room, 0,
              static_cast<size_t>(file.IOBlockSize() - kBlockHeaderSize - room));
  TTableFileOwner& table = file.DataTable();
  if (table.Encrypted()) table.Encrypt(Target, file.IOBlockSize());
  SetWriteFlag(false);
  SetIsDirty(false);
}

void TBlock::SetLength(uint16_t Value) {
  SetHeaderField(FHeader.Length, Value);
}
void TBlock::SetTotalLength(int32_t Value) {
  SetHeaderField(FHeader.TotalLength, Value);
}
void TBlock::SetSignature(int32_t Value) {
  SetHeaderField(FHeader.Signature, Value);
}
void TBlock::SetPrevNumber(int32_t Value) {
  SetHeaderField(FHeader.PrevNumber, Value);
}
void TBlock::SetNextNumber(int32_t Value) {
  SetHeaderField(FHeader.NextNumber, Value);
}

uint16_t TBlock::GetBlockData(uint16_t Offset, uint16_t LengthToGet, void* BlobBuffer) const {
  TBlobFile& file = BlobFile();
  int32_t room = DataRoom();
  if (int32_t(Offset) + LengthToGet > room) file.RaiseFileError(ARCA_INVALIDBLOBLEN);
  // Length comes from the file, so it is checked before it limits the copy. With 494 bytes of
  // room, a block of Length 100 asked for 494 bytes at offset 0 yields 100.
  if (FHeader.Length > room) file.BufferCorrupt();
  uint16_t count = std::min(LengthToGet, FHeader.Length);
  if (count > 0) std::memcpy(BlobBuffer, Buffer() + Offset, count);
  return count;
}

uint16_t TBlock::PutBlockData(uint16_t Offset, uint16_t LengthToSet, const void* BlobBuffer) {
  TBlobFile& file = BlobFile();
  if (int32_t(Offset) + LengthToSet > DataRoom()) file.RaiseFileError(ARCA_INVALIDBLOBLEN);
  // Length becomes the end of this write even when the block held more: 50 bytes put at offset 100
  // of a block with Length 400 leave Length 150. The bytes behind stay in the buffer.
  FHeader.Length = static_cast<uint16_t>(Offset + LengthToSet);
  if (LengthToSet > 0) std::memcpy(Buffer() + Offset, BlobBuffer, LengthToSet);
  SetIsDirty(true);
  return LengthToSet;
}

void TBlock::TruncateBlockData(uint16_t Offset) {
  TBlobFile& file = BlobFile();
  int32_t room = DataRoom();
  if (Offset >= room) file.RaiseFileError(ARCA_INVALIDBLOBLEN);
  FHeader.Length = Offset;
  // Zeroing up to the end of the room keeps the cut-off data from being written back with the
  // block.
  std::memset(Buffer() + Offset, 0, static_cast<size_t>(room - Offset));
  SetIsDirty(true);
}

// --- TBlobFile ---

TBlobFile::TBlobFile(TTableFileOwner& Owner) : TBufferedFile(Owner) {}

void TBlobFile::OpenFile() {
  TBufferedFile::OpenFile();
  try {
    FHeader = TBlobHeader();
    ReadHeader();
    CheckVersionAndSignature(FHeader.VersionNum, kBlobFileVersion, FHeader.FileSignature);
    // NextEndingBlock is one past the last block, so 1 means no blocks and anything lower would
    // give a negative count. The block size has to pass too before the cache is sized from it.
    if (FHeader.NextEndingBlock < 1 || !ValidBlobBlockSize(GetIOBlockSize()))
      RaiseFileError(ARCA_HEADERCORRUPT);
    InitializeBuffers();
  } catch (...) {
    CloseFile();
    throw;
  }
}

void TBlobFile::CreateFile() {
  TBufferedFile::CreateFile();
  FHeader = TBlobHeader();
  FHeader.VersionNum = kBlobFileVersion;
  FHeader.FileSignature = DataEngine().SignatureDigest();
  FHeader.NextEndingBlock = 1;
  FHeader.IsDirty = true;
}

TBuffer* TBlobFile::NewBuffer() {
  return new TBlock(*this, kUnsetContent);
}

// Qualified, so that the compiler sees a call that does not return.
void TBlobFile::BufferCorrupt() {
  TBufferedFile::RaiseFileError(ARCA_MEMOCORRUPT);
}

void TBlobFile::CheckFileLimit() {
  // INT32_MAX is refused because the increment in IncEndingBlock would overflow.
  if (FileSize() > DataEngine().MaximumFileSize() || FHeader.NextEndingBlock == INT32_MAX)
    RaiseFileError(ARCA_TABLEFULL);
}

void TBlobFile::IncEndingBlock() {
  ++FHeader.NextEndingBlock;
  FHeader.IsDirty = true;
}

int32_t TBlobFile::GetMaxBuffers() {
  return CalcMaxBuffers(DataEngine().MaxBlobBufferSize(), DataEngine().MaxBlobBufferCount(),
                        GetBufferSize(), static_cast<int32_t>(sizeof(TBlock)));
}

int32_t TBlobFile::GetIOBlockSize() {
  return DataTable().BlobBlockSize();
}

int32_t TBlobFile::GetBufferSize() {
  return BlobBlockBufferSize(GetIOBlockSize());
}

int32_t TBlobFile::GetReadAheadCount(TBufferCursor* DataCursor, uint8_t /*Direction*/) {
  return DataCursor != nullptr ? DataCursor->LimitReadAheadBlocks(ReadAheadBuffers()) : 1;
}

void TBlobFile::ReadHeader() {
  std::array<uint8_t, kBlobHeaderSize> bytes;
  ReadHeaderArea(0, bytes.data(), kBlobHeaderSize);
  if (DataTable().Encrypted()) DataTable().Decrypt(bytes.data(), kBlobHeaderSize);
  ReadBlobHeader(bytes.data(), FHeader);
}

bool TBlobFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FHeader.IsDirty) return false;
  // Raised before the bytes are built, so the written header carries the new stamp. The dirty mark
  // falls only after the write; if that throws, the header stays due for writing.
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  std::array<uint8_t, kBlobHeaderSize> bytes;
  WriteBlobHeader(FHeader, bytes.data());
  if (DataTable().Encrypted()) DataTable().Encrypt(bytes.data(), kBlobHeaderSize);
  WriteHeaderArea(0, bytes.data(), kBlobHeaderSize, false);
  FHeader.IsDirty = false;
  return true;
}

void TBlobFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  FHeader.IsDirty = true;
  DataTable().SetWrittenTo(true);
}

void TBlobFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = kBlobFileVersion;
  // The update stamp keeps rising, so that other sessions notice that the table was emptied.
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
  FHeader.IsDirty = true;
}

int32_t TBlobFile::GetNextFreeBlockNumber() const {
  // Block numbers start at 1, which leaves 0 free to mean an empty chain. With two blocks in use
  // and none free, the result is 3.
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TBlobFile::SetNextFreeBlockNumber(int32_t Value) {
  if (FHeader.NextFreeBlock == Value) return;
  FHeader.NextFreeBlock = Value;
  FHeader.IsDirty = true;
}

bool TBlobFile::ValidBlockNumber(int32_t BlockNumber) {
  return BlockNumber >= 0 && BlockNumber <= GetIOBlocksUsed();
}

// Example with 1024-byte blocks: 10 in use, BlocksUsed 6, FileBytes not larger than 6656, so keep
// is 512 + 6 * 1024 = 6656. If the file has 9728 bytes and the cut fails, 9 blocks were written:
// block 10 is counted out, 7 to 9 become free blocks.
void TBlobFile::TakeBackBlocks(int32_t BlocksUsed, int64_t FileBytes) {
  const int32_t used = GetIOBlocksUsed();
  if (BlocksUsed < 0 || BlocksUsed > used) BufferCorrupt();
  if (BlocksUsed == used) return;
  const int64_t blockSize = GetIOBlockSize();
  const int64_t keep = std::max(FileBytes, GetHeaderSize() + BlocksUsed * blockSize);
  // The blocks that reached the file: cut off, or else kept as free blocks.
  int32_t kept = BlocksUsed;
  {
    // The lock spans reading the size and cutting, so both act on the same file state.
    TFileSectionLock section(*this);
    const int64_t size = GetSize();
    if (size > keep) {
      try {
        Seek(keep, 0);
        // A write of no bytes ends the file at the current position.
        Write(nullptr, 0);
        if (DataTable().ForceBufferFlush()) Flush();
      } catch (const platform::Exception&) {
        // Division drops a partly written last block; the clamp keeps the result from exceeding
        // the blocks that were counted.
        const int64_t written = (size - GetHeaderSize()) / blockSize;
        kept = static_cast<int32_t>(std::clamp<int64_t>(written, BlocksUsed, used));
      }
      DataTable().SetWrittenTo(true);
    }
  }
  // Counted out again, a cached block is started afresh by the cache as an appended one: out of
  // the write queue and zeroed; left clean, it is never written.
  for (int32_t number = kept + 1; number <= used; ++number) {
    FHeader.NextEndingBlock = number;
    TBuffer* buffer = nullptr;
    GetBuffer(nullptr, 0, number, false, kDirectionNone, buffer);
    buffer->SetIsDirty(false);
    PutBuffer(buffer);
  }
  // The loop above moved the counter, so it gets its final value here, before the kept blocks are
  // fetched as blocks in use.
  FHeader.NextEndingBlock = kept + 1;
  FHeader.IsDirty = true;
  for (int32_t number = BlocksUsed + 1; number <= kept; ++number) {
    TBuffer* buffer = nullptr;
    GetBuffer(nullptr, 0, number, false, kDirectionNone, buffer);
    auto* block = static_cast<TBlock*>(buffer);
    // A block queued for writing stays queued once.
    const bool queued = block->WriteFlag();
    block->Initialize(0);
    block->SetWriteFlag(queued);
    // Each block links to the previous head and then becomes the head: for 7 to 9 the chain reads
    // 9, 8, 7, then the old free blocks.
    block->SetNextNumber(FHeader.NextFreeBlock);
    block->SetIsDirty(true);
    SetNextFreeBlockNumber(number);
    PutBuffer(block);
  }
}

// --- TBlobChainCheck ---

void TBlobChainCheck::CheckTotalLength(int32_t TotalLength) {
  // Widened before multiplying: 3,000,000 blocks of 1006 data bytes make 3,018,000,000, more than
  // 32 signed bits hold.
  int64_t room = static_cast<int64_t>(FBlobFile.IOBlocksUsed()) * FBlobFile.BufferSize();
  if (TotalLength < 0 || TotalLength > room) FBlobFile.BufferCorrupt();
}

void TBlobChainCheck::VisitBlock(int32_t BlockNumber) {
  // The range test runs first, so only numbers inside the file enter the set. A chain 3, 5, 3
  // fails at its third call, and no walk can pass more steps than the file has blocks.
  if (BlockNumber < 1 || BlockNumber > FBlobFile.IOBlocksUsed() ||
      !FVisited.insert(BlockNumber).second)
    FBlobFile.BufferCorrupt();
}

}  // namespace arca
