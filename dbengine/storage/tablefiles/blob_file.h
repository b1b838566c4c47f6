// TBlobFile: a table's BLOB file (".blb"), the buffered file of the table's BLOB blocks; TBlock:
// one block in its cache; TBlobChainCheck: the guard of one walk along a chain of blocks.
//
// The file is a 512-byte header followed by blocks of the data header's BlobBlockSize bytes
// (layout: blob_file_layout.h). A BLOB value is stored as a chain of blocks linked by their
// NextNumber and PrevNumber; the record's BLOB field names the first block. Walking and building
// the chains is the cursor's; this file keeps the header with the head of the free block chain,
// checks the header, and hands out blocks through the buffer cache of TBufferedFile.
//
// Errors carry the table and database names. A corrupt file raises ARCA_HEADERCORRUPT for its
// header and ARCA_MEMOCORRUPT for its blocks and chains, never reads or writes out of bounds.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "dbengine/storage/format/blob_file_layout.h"
#include "dbengine/storage/tablefiles/buffered_file.h"

namespace arca {

class TBlobFile;

// One block of the BLOB file in the cache: the 18-byte block header and BlobBlockSize - 18 bytes
// of data (the buffer's content). The data area always has room for the whole block, whatever
// Length says.
class TBlock : public TBuffer {
 public:
  explicit TBlock(TBlobFile& Owner);
  TBlock(TBlobFile& Owner, TUnsetContent);

  // TBuffer's step, then the header too.
  void Copy(const TBuffer& Other) override;
  void Initialize(uint8_t DefinitionPos) override;
  void InitializeForRead(uint8_t DefinitionPos) override;
  // TBuffer's rule; when it takes the block, deciphers it in place (encrypted table) and takes the
  // header and the data area.
  void Read(uint8_t* Source) override;
  // Header, then the whole data area, then enciphers the block in place (encrypted table).
  void Write(uint8_t* Target) override;

  const TBlockHeader& Header() const { return FHeader; }
  // Setting a different value marks the block dirty.
  uint16_t Length() const { return FHeader.Length; }
  void SetLength(uint16_t Value);
  int32_t TotalLength() const { return FHeader.TotalLength; }
  void SetTotalLength(int32_t Value);
  int32_t Signature() const { return FHeader.Signature; }
  void SetSignature(int32_t Value);
  int32_t PrevNumber() const { return FHeader.PrevNumber; }
  void SetPrevNumber(int32_t Value);
  int32_t NextNumber() const { return FHeader.NextNumber; }
  void SetNextNumber(int32_t Value);

  // Copies min(LengthToGet, Length) data bytes from Offset to BlobBuffer and returns their count.
  // Offset + LengthToGet past the data area raises ARCA_INVALIDBLOBLEN; a stored Length past the
  // data area (a corrupt block) raises ARCA_MEMOCORRUPT.
  uint16_t GetBlockData(uint16_t Offset, uint16_t LengthToGet, void* BlobBuffer) const;
  // Copies LengthToSet bytes to Offset, sets Length to Offset + LengthToSet and returns
  // LengthToSet; the block becomes dirty. Past the data area raises ARCA_INVALIDBLOBLEN.
  uint16_t PutBlockData(uint16_t Offset, uint16_t LengthToSet, const void* BlobBuffer);
  // Length := Offset and the data from Offset on is zeroed; the block becomes dirty. An Offset
  // not inside the data area raises ARCA_INVALIDBLOBLEN.
  void TruncateBlockData(uint16_t Offset);

 private:
  TBlobFile& BlobFile() const;
  // Data bytes the block holds: the file's block buffer size, within the allocation.
  int32_t DataRoom() const;
  // Marks the block dirty when Field changes.
  template <typename T>
  void SetHeaderField(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    SetIsDirty(true);
  }

  TBlockHeader FHeader;
};

class TBlobFile final : public TBufferedFile {
 public:
  explicit TBlobFile(TTableFileOwner& Owner);

  // Opens the file, reads the header, checks its version and signature (ARCA_OLDVERSION for an
  // older format, ARCA_BADSIGNATURE for an unknown version or a signature digest that is neither
  // the engine's nor the built-in one), its block count and the block size (ARCA_HEADERCORRUPT),
  // and sizes the cache. A failed open closes the file again.
  void OpenFile() override;
  // Creates the file (replacing one of that name) with a new header in memory: version 6, the
  // digest of the engine's signature, no blocks; the header is dirty.
  void CreateFile() override;

  TBuffer* NewBuffer() override;
  // ARCA_MEMOCORRUPT.
  [[noreturn]] void BufferCorrupt() override;
  // ARCA_TABLEFULL when the file is past the engine's MaximumFileSize or its block numbers are
  // used up.
  void CheckFileLimit() override;
  void IncEndingBlock() override;
  int32_t GetMaxBuffers() override;
  int32_t GetMaxReadAheadBuffers() override { return 1; }
  int32_t GetIOBlockSize() override;
  int32_t GetBufferSize() override;
  int64_t GetHeaderSize() override { return kBlobHeaderSize; }
  int32_t GetIOBlocksUsed() override { return FHeader.NextEndingBlock - 1; }
  int32_t GetLastUpdateStamp() override { return FHeader.UpdateStamp; }
  uint8_t GetMRUBuffers() override { return 4; }
  uint8_t GetBufferExpand() override { return 32; }
  // The cursor's read-ahead block count, at most the read-ahead reserve (1).
  int32_t GetReadAheadCount(TBufferCursor* DataCursor, uint8_t Direction) override;

  // Reads the 512 header bytes under the file section (deciphering them for an encrypted
  // table); the header is clean afterwards. A short read raises ARCA_READERR.
  void ReadHeader() override;
  // When forced or dirty: raises the update stamp, writes the header (enciphered for an encrypted
  // table) and marks the table written to; true when written.
  bool WriteHeader(bool ForceHeader) override;
  // Raises the update stamp, marks the header dirty and the table written to.
  void UpdateHeaderStamp() override;
  // Cuts the file after the header and resets the header: version 6, stamp 0, no blocks, no free
  // blocks; the header is dirty.
  void ClearHeader() override;
  // ARCA_HEADERCORRUPT when NextFreeBlock is not a valid block number.
  void CheckHeader() override;
  // Logs one line per finding to RepairLog (may be null) and, unless VerifyOnly, fixes it: a file
  // that ends inside a block is cut to whole blocks, the block count follows the file's size and
  // an invalid free block pointer becomes 0; version 6 and the header dirty (blob_file_check.cpp).
  // The table repair relinks the blocks as it checks the chains. True when nothing was wrong.
  bool RepairHeader(TRepairLog* RepairLog, bool VerifyOnly) override;

  // A copy of the header.
  void GetHeader(TBlobHeader& Header) const { Header = FHeader; }

  // The head of the free block chain, or NextEndingBlock (a new block at the end) when the chain
  // is empty. Taking a block is the cursor's: it fetches this block, makes its NextNumber the new
  // head and initialises it.
  int32_t GetNextFreeBlockNumber() const;
  // Stores the chain head; the header becomes dirty when it changes.
  void SetNextFreeBlockNumber(int32_t Value);

  // 0, or a block in use (1 .. IOBlocksUsed).
  bool ValidBlockNumber(int32_t BlockNumber);

  // Takes back the blocks past the first BlocksUsed (appended by a write that failed): the file is
  // cut back to the larger of FileBytes and the end of block BlocksUsed when it reaches past it,
  // the cached blocks past the end leave the write queue zeroed and clean, and the block count
  // goes back to BlocksUsed; the header is dirty. Blocks that reached the file and cannot be cut
  // off stay in use as free blocks at the head of the free chain. A BlocksUsed outside 0 ..
  // IOBlocksUsed raises ARCA_MEMOCORRUPT.
  void TakeBackBlocks(int32_t BlocksUsed, int64_t FileBytes);

 private:
  friend class TBlock;

  TBlobHeader FHeader;
};

// Guards one walk along a BLOB's chain of blocks against a corrupt file: the stored length has to
// fit into the blocks the file has, and each block of the chain has to lie inside the file and be
// met only once. A chain that loops or leaves the file thus ends in ARCA_MEMOCORRUPT instead of
// running on. Blocks appended during the walk count as soon as they are part of the file.
class TBlobChainCheck {
 public:
  explicit TBlobChainCheck(TBlobFile& BlobFile) : FBlobFile(BlobFile) {}

  // ARCA_MEMOCORRUPT for a stored length below 0 or above what the file's blocks can hold.
  void CheckTotalLength(int32_t TotalLength);
  // ARCA_MEMOCORRUPT for a block number outside 1 .. IOBlocksUsed or one met before in this walk.
  void VisitBlock(int32_t BlockNumber);

 private:
  TBlobFile& FBlobFile;
  std::unordered_set<int32_t> FVisited;
};

}  // namespace arca
