// TDataCursor::TTableRepair: one run of RepairTable on the open cursor (cursor_repair.cpp): the
// checks of the headers, the record slots, the BLOB chains, the index trees and the counters, the
// rebuild of the indexes, and the record IDs and BLOB blocks met on the way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/util/data_bitmap.h"

namespace arca {

class TDataCursor::TTableRepair {
 public:
  TTableRepair(TDataCursor& Cursor, bool VerifyOnly, bool FixBlobSignatures, bool ForceIndexRebuild,
               bool RecoverDeletedRecords)
      : FCursor(Cursor),
        FVerifyOnly(VerifyOnly),
        FFixBlobSignatures(FixBlobSignatures),
        FForceIndexRebuild(ForceIndexRebuild || RecoverDeletedRecords),
        FRecoverDeletedRecords(RecoverDeletedRecords) {}

  bool Run();

 private:
  std::string Fixed(std::string_view Repair = ", error fixed") const;
  std::string Slot(int32_t N) const { return " for physical record # " + std::to_string(N); }

  // An index file the open could not read: verify reports it, repair moves it aside and starts
  // a new one from the definitions it can still read; either way the indexes are invalid.
  void SalvageIndexFile();

  void CheckHeaders();

  void CheckRecords();
  // The deleted slots on the data header's chain: each link a deleted slot of the file, met
  // once; -1 for a chain that leaves them or cannot be read.
  int32_t CountFreeRecordChain();
  // Every live record's BLOB references (first block, signature), so that a chain that a bent
  // reference reaches is known to belong to the record whose signature it carries.
  void CollectBlobReferences();

  void CheckSlot(int32_t N);

  void CheckRecordKeys(const uint8_t* Buffer, int32_t N);

  void CheckBlobFields(TRecord& Record, std::span<uint8_t> Buffer, int32_t ID, int32_t N);

  void CheckIndexTrees();

  void RebuildIndexes();

  void RebuildSlot(int32_t N);

  void LogRebuildError(const std::string& Message, int32_t ID, int32_t N);

  // Puts the blocks of the record's BLOB chains on the free block chain and empties the fields.
  void FreeRecordBlobs(TRecord& Record);

  void CheckCounters();

  // The shared table's header check or repair; true when all three headers were valid.
  bool RepairHeaders(bool& DataValid, bool& IndexValid, bool& BlobValid);
  // Binary search of the sorted record-ID list: true when RecordID is in it; Index is where it
  // is or belongs.
  bool FindRecordID(int32_t RecordID, int32_t& Index) const;
  // Checks (and, unless verifying only, mends) the chain from BlockNumber of a BLOB of record
  // slot RecordNumber; a reference found unusable becomes 0 in repair mode. True when sound.
  bool VerifyBlobBlocks(int32_t& BlockNumber, int32_t RecordID, int32_t RecordNumber,
                        int32_t BlobSignature);

  TDataCursor& FCursor;
  bool FVerifyOnly;
  bool FFixBlobSignatures;
  bool FForceIndexRebuild;
  bool FRecoverDeletedRecords;
  bool FResult = true;
  bool FIndexValid = true;
  int32_t FCandidateID = 0;
  int32_t FStartLastID = 0;
  int32_t FHighestID = 0;
  int32_t FHighestAutoInc = 0;
  int32_t FLive = 0;
  // The deleted slots met, and those on the chain before the header repair.
  int32_t FFreeSlots = 0;
  int32_t FChainedSlots = 0;
  // The record IDs seen (sorted) and the BLOB blocks claimed.
  std::vector<int32_t> FRecordIDs;
  TDataBitmap FBlockBitmap;
  // The live records' BLOB references as (first block, signature), sorted.
  std::vector<std::pair<int32_t, int32_t>> FBlobReferences;
};

}  // namespace arca
