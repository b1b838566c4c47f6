// The upgrade of the BLOB file: the blocks copied, or the chains repacked for a larger block
// size with the records' references turned to the new chains.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbengine/cursor/cursor_upgrade_work.h"
#include "dbengine/storage/format/blob_file_layout.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// The old BLOB file's blocks: read in the old block size, header and body unscrambled apart, the
// links turned into block numbers.
class TOldBlobBlocks {
 public:
  TOldBlobBlocks(TUpgradeContext& Context, TEngineFile& File)
      : FContext(Context), FFile(File), FBytes(static_cast<size_t>(Context.Old.BlobBlockSize)) {}

  // A reference of the old file (a byte offset before version 5) as a block number.
  int32_t BlockOf(int32_t Reference) const {
    return FContext.Version < 5 ? LegacyBlobOffsetToBlock(Reference, FContext.Old.BlobBlockSize)
                                : Reference;
  }
  // Reads block Number (its body then in Data()) and returns its header with the links as block
  // numbers.
  TBlockHeader Read(int32_t Number) {
    const int32_t size = FContext.Old.BlobBlockSize;
    ReadAt(FFile, kLegacyBlobHeaderSize + int64_t(Number - 1) * size, FBytes.data(), size);
    FContext.Unscramble(FBytes.data(), kBlockHeaderSize);
    FContext.Unscramble(FBytes.data() + kBlockHeaderSize, size_t(size - kBlockHeaderSize));
    TBlockHeader block;
    ReadBlockHeader(FBytes.data(), block);
    block.PrevNumber = BlockOf(block.PrevNumber);
    block.NextNumber = BlockOf(block.NextNumber);
    return block;
  }
  const uint8_t* Data() const { return FBytes.data() + kBlockHeaderSize; }

 private:
  TUpgradeContext& FContext;
  TEngineFile& FFile;
  std::vector<uint8_t> FBytes;
};

// Writes block Number of the new BLOB file from its header and DataBytes bytes of its body, the
// rest zero (Bytes: room for one new block), enciphered when the table is encrypted.
void WriteNewBlock(TUpgradeContext& Context, TEngineFile& File, int32_t Number,
                   const TBlockHeader& Block, const uint8_t* Data, int32_t DataBytes,
                   std::vector<uint8_t>& Bytes) {
  std::fill(Bytes.begin(), Bytes.end(), uint8_t(0));
  WriteBlockHeader(Block, Bytes.data());
  if (DataBytes > 0) std::memcpy(Bytes.data() + kBlockHeaderSize, Data, size_t(DataBytes));
  Context.Encrypt(Bytes.data(), int32_t(Bytes.size()));
  WriteAt(File, kBlobHeaderSize + int64_t(Number - 1) * int32_t(Bytes.size()), Bytes.data(),
          int32_t(Bytes.size()));
}

// The old blocks one for one at the same numbers, in a block size that equals the old one.
void CopyBlobBlocks(TUpgradeContext& Context, TOldBlobBlocks& Old, TEngineFile& NewFile,
                    int32_t Blocks) {
  const int32_t room = BlobBlockBufferSize(Context.Old.BlobBlockSize);
  std::vector<uint8_t> bytes(static_cast<size_t>(Context.Header.BlobBlockSize));
  TSteppedProgress progress(Context.Cursor, "Upgrading BLOB blocks for " + Context.TableName);
  for (int32_t number = 1; number <= Blocks; ++number) {
    const TBlockHeader block = Old.Read(number);
    WriteNewBlock(Context, NewFile, number, block, Old.Data(), room, bytes);
    progress.Advance(number, Blocks);
  }
  progress.Finish();
}

// The chains of the old file written again for a larger block size. Each chain's value is read
// as the chain reader reads it (the first block's total length, from each block up to its
// length, following the links) and written as a fresh chain at the end of the new file. A chain
// named twice is written once.
class TBlobRepack {
 public:
  TBlobRepack(TUpgradeContext& Context, TOldBlobBlocks& Old, TEngineFile& NewFile,
              int32_t OldBlocks)
      : FContext(Context),
        FOld(Old),
        FNewFile(NewFile),
        FOldBlocks(OldBlocks),
        FNewFirst(static_cast<size_t>(OldBlocks) + 1, 0),
        FBytes(static_cast<size_t>(Context.Header.BlobBlockSize)) {}

  // The new first block of the chain that starts at the old block Reference, 0 for a reference
  // outside the old file. Record (slot Slot) is the record that names the chain.
  int32_t Chain(int32_t Reference, int32_t Slot, const uint8_t* Record) {
    if (Reference < 1 || Reference > FOldBlocks) return 0;
    int32_t& first = FNewFirst[size_t(Reference)];
    if (first == 0) first = Repack(Reference, Slot, Record);
    return first;
  }
  int32_t BlocksWritten() const { return FNextBlock - 1; }

 private:
  int32_t Repack(int32_t OldFirst, int32_t Slot, const uint8_t* Record) {
    const int32_t oldRoom = BlobBlockBufferSize(FContext.Old.BlobBlockSize);
    TBlockHeader block = FOld.Read(OldFirst);
    const int32_t signature = block.Signature;
    const int64_t total = block.TotalLength;
    bool sound = total >= 0;
    FValue.clear();
    std::unordered_set<int32_t> visited{OldFirst};
    while (int64_t(FValue.size()) < total) {
      const int64_t wanted = std::min<int64_t>(oldRoom, total - int64_t(FValue.size()));
      const int64_t got = std::min<int64_t>(wanted, block.Length);
      FValue.insert(FValue.end(), FOld.Data(), FOld.Data() + got);
      if (got < wanted) {
        sound = false;
        break;
      }
      if (int64_t(FValue.size()) >= total) break;
      const int32_t next = block.NextNumber;
      if (next < 1 || next > FOldBlocks || !visited.insert(next).second) {
        sound = false;
        break;
      }
      block = FOld.Read(next);
    }
    // A broken chain keeps the bytes it holds; the repair no longer sees the break, so say it.
    if (!sound && RecordSlotStatus(Record) == kRecordLive)
      FContext.Log("BLOB size mismatch in BLOB file for physical record # " + std::to_string(Slot) +
                   " (logical record ID of " + std::to_string(RecordSlotID(Record)) +
                   "), error fixed");

    const int32_t room = BlobBlockBufferSize(FContext.Header.BlobBlockSize);
    const auto size = static_cast<int32_t>(FValue.size());
    const auto count =
        static_cast<int32_t>(std::max<int64_t>(1, (int64_t(size) + room - 1) / room));
    const int32_t first = FNextBlock;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t number = first + k;
      const int32_t offset = k * room;
      TBlockHeader fresh;
      fresh.PrevNumber = k == 0 ? 0 : number - 1;
      fresh.NextNumber = k + 1 < count ? number + 1 : 0;
      fresh.Length = static_cast<uint16_t>(std::min(room, size - offset));
      fresh.Signature = k == 0 ? signature : 0;
      fresh.TotalLength = k == 0 ? size : 0;
      WriteNewBlock(FContext, FNewFile, number, fresh, FValue.data() + offset, fresh.Length,
                    FBytes);
    }
    FNextBlock += count;
    return first;
  }

  TUpgradeContext& FContext;
  TOldBlobBlocks& FOld;
  TEngineFile& FNewFile;
  int32_t FOldBlocks;
  std::vector<int32_t> FNewFirst;  // by old first block, 0 while not written
  std::vector<uint8_t> FBytes;
  std::vector<uint8_t> FValue;
  int32_t FNextBlock = 1;
};

// Repacks every chain that a record slot names (deleted slots keep theirs too) and turns the
// slots' references in the new data file to the new first blocks; returns the blocks written.
int32_t RepackBlobChains(TUpgradeContext& Context, TOldBlobBlocks& Old, TEngineFile& NewFile,
                         int32_t OldBlocks, TEngineFile& DataFile) {
  // A file shorter than its header says fails here, as the block copy does.
  if (OldBlocks > 0) Old.Read(OldBlocks);
  TBlobRepack repack(Context, Old, NewFile, OldBlocks);
  const int32_t slots = std::max(Context.Old.NextEndingRecord - 1, 0);
  const int32_t length = Context.Header.RecordLength;
  const int64_t start = DataFileHeaderSize(Context.Header.FieldCount);
  std::vector<uint8_t> record(static_cast<size_t>(length));
  TSteppedProgress progress(Context.Cursor, "Upgrading BLOB blocks for " + Context.TableName);
  for (int32_t slot = 1; slot <= slots; ++slot) {
    const int64_t position = start + int64_t(slot - 1) * length;
    ReadAt(DataFile, position, record.data(), length);
    Context.Decrypt(record.data(), length);
    bool changed = false;
    for (const TFieldDefinition& field : Context.Fields) {
      if (field.DataType != dtBlob) continue;
      uint8_t* reference = record.data() + field.Offset + 1;
      const int32_t before = LoadFieldValue<int32_t>(reference);
      if (before == 0) continue;
      const int32_t after = repack.Chain(before, slot, record.data());
      if (after == before) continue;
      StoreFieldValue<int32_t>(reference, after);
      changed = true;
    }
    if (changed) {
      Context.Encrypt(record.data(), length);
      WriteAt(DataFile, position, record.data(), length);
    }
    progress.Advance(slot, slots);
  }
  progress.Finish();
  return repack.BlocksWritten();
}

}  // namespace

// The BLOB file in the new format. With an unchanged block size the blocks are copied one for
// one; a larger block size holds more of a value in each block, so the chains are repacked and
// the records in the new data file take their new first blocks.
void UpgradeBlobFile(TUpgradeContext& Context, TEngineFile& OldFile, TTemporaryFile& NewFile,
                     TEngineFile& DataFile) {
  uint8_t old[kLegacyBlobHeaderSize];
  ReadAt(OldFile, 0, old, kLegacyBlobHeaderSize);
  Context.Unscramble(old, kLegacyBlobHeaderSize);
  const int32_t oldSize = Context.Old.BlobBlockSize;
  const int32_t newSize = Context.Header.BlobBlockSize;
  if (oldSize <= kBlockHeaderSize || !ValidBlobBlockSize(newSize))
    Context.Cursor.CheckError(ARCA_HEADERCORRUPT, {});
  TOldBlobBlocks blocksOfOld(Context, OldFile);
  TBlobHeader header;
  header.UpdateStamp = LoadFieldValue<int32_t>(old);
  header.VersionNum = kBlobFileVersion;
  header.FileSignature = Context.Engine.SignatureDigest();
  header.NextFreeBlock =
      blocksOfOld.BlockOf(LoadFieldValue<int32_t>(old + kLegacyBlobNextFreeOffset));
  header.NextEndingBlock =
      blocksOfOld.BlockOf(LoadFieldValue<int32_t>(old + kLegacyBlobNextEndingOffset));
  if (header.NextEndingBlock < 1) header.NextEndingBlock = 1;
  Context.Log("BLOB header of " + Context.TableName + Context.UpgradedTo());

  TEngineFile& file = NewFile.File();
  int32_t blocks = header.NextEndingBlock - 1;
  if (newSize == oldSize) {
    CopyBlobBlocks(Context, blocksOfOld, file, blocks);
  } else {
    // The fresh chains fill blocks 1 .. blocks; old free blocks and unnamed chains stay behind.
    blocks = RepackBlobChains(Context, blocksOfOld, file, blocks, DataFile);
    header.NextFreeBlock = 0;
    header.NextEndingBlock = blocks + 1;
  }
  uint8_t headerBytes[kBlobHeaderSize];
  WriteBlobHeader(header, headerBytes);
  Context.Encrypt(headerBytes, kBlobHeaderSize);
  WriteAt(file, 0, headerBytes, kBlobHeaderSize);
  Context.Log(std::to_string(blocks) + " BLOB blocks of " + Context.TableName +
              Context.UpgradedTo());
}

}  // namespace arca
