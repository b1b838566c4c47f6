// Verify and repair of a closed table: headers, full-text parameters, record slots, BLOB chains,
// indexes and the header counters.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/engine/text_index_words.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/repair_log.h"
#include "dbengine/storage/tablefiles/table_file_check.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "platform/rtl/date_time_text.h"

namespace arca {

namespace {

constexpr int32_t kHighestID = 2147483647;

std::string NowText() {
  return platform::FormatDateTime("", platform::Now());
}

// The header checks' log lines go to the cursor's log callback.
class TCursorRepairLog final : public TRepairLog {
 public:
  explicit TCursorRepairLog(TDataCursor& Cursor) : FCursor(Cursor) {}
  void DoLog(const std::string& LogMessage) override { FCursor.DoLog(LogMessage); }

 private:
  TDataCursor& FCursor;
};

// A record or block held from the cache, given back when the holder goes.
class THeldRecord {
 public:
  THeldRecord(TDataCursor& Cursor, int32_t Number) : FCursor(Cursor) {
    if (!Cursor.GetRecord(Number, false, kDirectionNone, FRecord, false))
      Cursor.CheckError(ARCA_FILECORRUPT, {});
  }
  ~THeldRecord() { FCursor.PutRecord(FRecord); }
  THeldRecord(const THeldRecord&) = delete;
  THeldRecord& operator=(const THeldRecord&) = delete;
  TRecord& operator*() const { return *FRecord; }
  TRecord* operator->() const { return FRecord; }

 private:
  TDataCursor& FCursor;
  TRecord* FRecord = nullptr;
};

class THeldBlock {
 public:
  THeldBlock(TDataCursor& Cursor, int32_t Number) : FCursor(Cursor) {
    if (!Cursor.GetBlock(Number, false, 1, FBlock)) Cursor.CheckError(ARCA_MEMOCORRUPT, {});
  }
  ~THeldBlock() { FCursor.PutBlock(FBlock); }
  THeldBlock(const THeldBlock&) = delete;
  THeldBlock& operator=(const THeldBlock&) = delete;
  TBlock* operator->() const { return FBlock; }

 private:
  TDataCursor& FCursor;
  TBlock* FBlock = nullptr;
};

std::string LogicalID(int32_t ID) {
  return " (logical record ID of " + std::to_string(ID) + ")";
}

}  // namespace

// One run of RepairTable on the open cursor.
class TDataCursor::TTableRepair {
 public:
  TTableRepair(TDataCursor& Cursor, bool VerifyOnly, bool FixBlobSignatures, bool ForceIndexRebuild,
               bool RecoverDeletedRecords)
      : C(Cursor),
        FVerifyOnly(VerifyOnly),
        FFixBlobSignatures(FixBlobSignatures),
        FForceIndexRebuild(ForceIndexRebuild || RecoverDeletedRecords),
        FRecoverDeletedRecords(RecoverDeletedRecords) {}

  bool Run() {
    const std::string name = C.FTableName;
    C.DoLog(std::string(FVerifyOnly ? "Verification of table " : "Repair of table ") + name + " " +
            "started at " + NowText());
    CheckHeaders();
    CheckRecords();
    if (FIndexValid && !FForceIndexRebuild && FLive > 0) CheckIndexTrees();
    if (FForceIndexRebuild || !FIndexValid) RebuildIndexes();
    CheckCounters();
    if (!FVerifyOnly) C.FlushBuffers(true, false, true, true, C.FDataTable->BlobFieldCount() > 0);
    C.DoLog(std::string(FVerifyOnly ? "Verification of table " : "Repair of table ") + name + " " +
            "completed at " + NowText());
    return FResult;
  }

 private:
  std::string Fixed(std::string_view Repair = ", error fixed") const {
    return FVerifyOnly ? std::string() : std::string(Repair);
  }
  std::string Slot(int32_t N) const { return " for physical record # " + std::to_string(N); }

  void CheckHeaders() {
    const std::string step = FVerifyOnly ? "Verifying headers" : "Repairing headers";
    C.DoSteppedProgress(step, 0);
    bool data = true;
    bool blob = true;
    C.RepairHeaders(FVerifyOnly, data, FIndexValid, blob);
    FResult = data && FIndexValid && blob;
    // A mended header may have changed the definitions.
    if (!data && !FVerifyOnly) C.LoadFieldDefinitions();
    try {
      C.ReadTextIndexParams();
      C.FTextParamsRead = true;
    } catch (const std::exception&) {
      C.DoLog("Invalid or corrupt text indexing parameters in index" + Fixed());
      if (!FVerifyOnly) {
        C.FTextStopWords.SetLocaleID(C.FLocaleID);
        C.FTextStopWords.Clear();
        GetDefaultTextIndexParams(C.FTextStopWords, C.FTextSpaceChars, C.FTextIncludeChars);
        C.FTextParamsDirty = true;
        C.FTextParamsRead = true;
      }
      FIndexValid = false;
    }
    C.DoSteppedProgress(step, 100);
  }

  void CheckRecords() {
    C.SelectIndex(kPhysicalIndexPos);
    TDataTable& table = *C.FDataTable;
    const int32_t slots = table.PhysicalRecordsUsed();
    C.FRepairRecordIDs.clear();
    C.FRepairRecordIDs.reserve(size_t(std::max(slots, 0)));
    C.FRepairBlockBitmap.SetBitCount(std::max(table.PhysicalBlocksUsed(), 0));
    C.FRepairBlockBitmap.ClearBits();
    FCandidateID = table.GetLastRecordID();
    FStartLastID = FCandidateID;
    // The chain of deleted slots is built again from the slots found deleted.
    if (!FVerifyOnly) table.SetNextFreeRecordNumber(0);

    const std::string step = FVerifyOnly ? "Verifying record, index, and BLOB data"
                                         : "Repairing record, index, and BLOB data";
    TProgressSteps progress(C.ProgressPercent());
    uint16_t percent = 0;
    for (int32_t n = 1; n <= table.PhysicalRecordsUsed(); ++n) {
      CheckSlot(n);
      if (progress.Advance(n, table.PhysicalRecordsUsed(), percent))
        C.DoSteppedProgress(step, percent);
      C.SelectIndex(kPhysicalIndexPos);
    }
    if (progress.Finish(percent)) C.DoSteppedProgress(step, percent);
  }

  void CheckSlot(int32_t N) {
    THeldRecord record(C, N);
    int32_t id = record->ID();
    try {
      int32_t at = 0;
      if (id == 0 || C.FindRecordID(id, at)) {
        C.DoLog("Record ID " + std::to_string(id) + Slot(N) + " is invalid" + Fixed());
        FResult = false;
        if (FVerifyOnly) {
          FCandidateID = NextIDValue(FCandidateID);
          id = FCandidateID;
        } else {
          id = C.FDataTable->GetNextRecordID();
          record->SetID(id);
        }
      }
      if (!C.FindRecordID(id, at)) C.FRepairRecordIDs.insert(C.FRepairRecordIDs.begin() + at, id);
      FHighestID = std::max(FHighestID, id);

      if (FRecoverDeletedRecords && !FVerifyOnly && record->Status() == kRecordDeleted)
        record->SetStatus(kRecordLive);
      const std::span<uint8_t> buffer(record->Buffer(), size_t(C.FRecordSize));
      if (record->Status() != kRecordLive) {
        if (!FVerifyOnly) C.DeallocateRecord(*record);
      } else {
        const TMD5Digest hash = C.CalcRecordHash(buffer);
        if (!MD5DigestsEqual(hash, record->Hash())) {
          C.DoLog("Checksum" + Slot(N) + LogicalID(id) + " is invalid and " +
                  "the data is most likely corrupted" + Fixed());
          FResult = false;
          if (!FVerifyOnly) record->SetHash(hash);
        }
        ++FLive;
        if (!FForceIndexRebuild && FIndexValid) CheckRecordKeys(buffer.data(), N);
        for (const auto& field : C.FFieldDefinitions) {
          if (field->DataType != dtInteger || field->SubType != stAutoInc) continue;
          if (buffer[field->Offset] == 0) continue;
          const int32_t value = LoadFieldValue<int32_t>(buffer.data() + field->Offset + 1);
          if (value != 0) FHighestAutoInc = std::max(FHighestAutoInc, value);
        }
      }
      if (C.FDataTable->BlobFieldCount() > 0) CheckBlobFields(*record, buffer, id, N);
    } catch (const std::exception& e) {
      C.DoLog("Unexpected error '" + std::string(e.what()) + "'" +
              (FVerifyOnly ? " during verification" : " during repair") + Slot(N) + LogicalID(id) +
              ", " + (FVerifyOnly ? "continuing with verification" : "continuing with repair"));
      FResult = false;
    }
  }

  void CheckRecordKeys(const uint8_t* Buffer, int32_t N) {
    try {
      TKeyBuffer key{};
      for (uint8_t position = 0; position <= C.IndexCount() && FIndexValid; ++position) {
        C.SelectIndex(position);
        C.FIndexKeys.GetKeyValues(Buffer, key.data());
        if (!TIndexTree(C.IndexPages(), C.FIndexKeys).KeyExistsForRecord(key.data(), N))
          FIndexValid = false;
      }
    } catch (const std::exception&) {
      FIndexValid = false;
    }
    C.SelectIndex(kPhysicalIndexPos);
  }

  void CheckBlobFields(TRecord& Record, std::span<uint8_t> Buffer, int32_t ID, int32_t N) {
    const int32_t blocks = C.FDataTable->PhysicalBlocksUsed();
    for (const auto& field : C.FFieldDefinitions) {
      if (field->DataType != dtBlob) continue;
      uint8_t* value = Buffer.data() + field->Offset;
      const bool hasValue = value[0] != 0;
      int32_t block = LoadFieldValue<int32_t>(value + 1);
      const int32_t signature = LoadFieldValue<int32_t>(value + TDataCursor::kBlobSignatureOffset);
      const int32_t before = block;
      if (block < 0 || block > blocks || (hasValue && block == 0)) {
        C.DoLog("Invalid BLOB offset into BLOB file" + Slot(N) +
                (FVerifyOnly
                     ? LogicalID(ID)
                     : "(logical record ID of " + std::to_string(ID) + "), " + "error fixed"));
        FResult = false;
        block = 0;
      } else if (block > 0 &&
                 !C.VerifyBlobBlocks(FVerifyOnly, block, FFixBlobSignatures, ID, N, signature)) {
        FResult = false;
      }
      if (FVerifyOnly) continue;
      if (block != before) StoreFieldValue<int32_t>(value + 1, block);
      if (block == 0 && hasValue) value[0] = 0;
      if (block != before || (block == 0 && hasValue)) Record.SetIsDirty(true);
    }
  }

  void CheckIndexTrees() {
    const std::string step = FVerifyOnly ? "Verifying index data" : "Repairing index data";
    const uint8_t count = C.IndexCount();
    for (uint8_t position = 0; position <= count && FIndexValid; ++position) {
      try {
        C.SelectIndex(position);
        const int32_t root = C.GetRootPageNumber();
        if (root <= 0 ||
            !TIndexTree(C.IndexPages(), C.FIndexKeys)
                 .VerifyIndexPage(root, nullptr, FLive, C.FDataTable->PhysicalRecordsUsed()))
          FIndexValid = false;
      } catch (const std::exception&) {
        FIndexValid = false;
      }
      if (count > 0) C.DoSteppedProgress(step, static_cast<uint16_t>(position * 100 / count));
    }
    C.SelectIndex(kPhysicalIndexPos);
    if (count == 0 || !FIndexValid) C.DoSteppedProgress(step, 100);
  }

  void RebuildIndexes() {
    if (FVerifyOnly) {
      C.DoLog("Indexes do not match record data and are invalid");
      if (!FForceIndexRebuild) FResult = false;
      return;
    }
    if (!FForceIndexRebuild)
      C.DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
    // The parameter pages go with the index file's pages: written again on close.
    C.GetTextIndexParams();
    C.FTextParamsDirty = true;
    C.SelectIndex(kPhysicalIndexPos);
    C.FDataTable->EmptyIndex();

    const std::string step = FForceIndexRebuild ? "Rebuilding indexes" : "Repairing indexes";
    TDataTable& table = *C.FDataTable;
    TProgressSteps progress(C.ProgressPercent());
    uint16_t percent = 0;
    for (int32_t n = 1; n <= table.PhysicalRecordsUsed(); ++n) {
      RebuildSlot(n);
      C.SelectIndex(kPhysicalIndexPos);
      if (progress.Advance(n, table.PhysicalRecordsUsed(), percent))
        C.DoSteppedProgress(step, percent);
    }
    if (progress.Finish(percent)) C.DoSteppedProgress(step, percent);
    if (!FForceIndexRebuild) {
      C.DoLog("Invalid indexes fixed");
      FResult = false;
    }
  }

  void RebuildSlot(int32_t N) {
    THeldRecord record(C, N);
    if (record->Status() != kRecordLive) return;
    const int32_t id = record->ID();
    const uint8_t count = C.IndexCount();
    try {
      TKeyBuffer key{};
      for (uint8_t position = 0; position <= count; ++position) {
        if (position != kPrimaryIndexPos && !C.GetIndexDefinition(position).KeyUnique) continue;
        C.SelectIndex(position);
        C.FIndexKeys.GetKeyValues(record->Buffer(), key.data());
        TIndexTree tree(C.IndexPages(), C.FIndexKeys);
        if (tree.IsDuplicateKey(key.data())) tree.RaiseKeyViolation();
      }
      for (uint8_t position = 0; position <= count; ++position) {
        C.SelectIndex(position);
        C.FIndexKeys.GetKeyValues(record->Buffer(), key.data());
        TIndexTree(C.IndexPages(), C.FIndexKeys).AddIndexKey(key.data(), N);
      }
    } catch (const EEngineError& e) {
      FResult = false;
      if (e.ErrorCode() != ARCA_KEYVIOL) {
        LogRebuildError(e.what(), id, N);
        return;
      }
      C.DoLog("Error rebuilding index keys" + Slot(N) + LogicalID(id) + ", " +
              "error fixed but physical record deleted");
      try {
        FreeRecordBlobs(*record);
        C.DeallocateRecord(*record);
        --FLive;
      } catch (const std::exception& f) {
        LogRebuildError(f.what(), id, N);
      }
    } catch (const std::exception& e) {
      FResult = false;
      LogRebuildError(e.what(), id, N);
    }
  }

  void LogRebuildError(const std::string& Message, int32_t ID, int32_t N) {
    C.DoLog("Unexpected error '" + Message + "'" + " during rebuild of index keys" + Slot(N) +
            LogicalID(ID) + ", " + "continuing with repair");
  }

  // Puts the blocks of the record's BLOB chains on the free block chain and empties the fields.
  void FreeRecordBlobs(TRecord& Record) {
    if (C.FDataTable->BlobFieldCount() == 0) return;
    const int32_t blocks = C.FDataTable->PhysicalBlocksUsed();
    for (const auto& field : C.FFieldDefinitions) {
      if (field->DataType != dtBlob) continue;
      uint8_t* value = Record.Buffer() + field->Offset;
      int32_t number = LoadFieldValue<int32_t>(value + 1);
      std::unordered_set<int32_t> seen;
      while (number >= 1 && number <= blocks && seen.insert(number).second) {
        THeldBlock block(C, number);
        const int32_t next = block->NextNumber();
        const int32_t head = C.GetNextFreeBlockNumber();
        block->SetPrevNumber(0);
        block->SetSignature(0);
        block->SetTotalLength(0);
        block->SetLength(0);
        block->SetNextNumber(head == blocks + 1 ? 0 : head);
        C.SetNextFreeBlockNumber(number);
        number = next;
      }
      StoreFieldValue<int32_t>(value + 1, 0);
      value[0] = 0;
      Record.SetIsDirty(true);
    }
  }

  void CheckCounters() {
    TDataTable& table = *C.FDataTable;
    if (FVerifyOnly) {
      if (FCandidateID < FHighestID || FCandidateID == kHighestID) {
        C.DoLog("Invalid next available record ID of " + std::to_string(FCandidateID));
        FResult = false;
      }
    } else if (table.GetLastRecordID() < FHighestID || FStartLastID == kHighestID) {
      C.DoLog("Invalid next available record ID of " + std::to_string(table.GetLastRecordID()) +
              ", error fixed");
      table.SetLastRecordID(FHighestID);
      FResult = false;
    }
    const int32_t lastAutoInc = table.GetLastAutoIncID();
    if (lastAutoInc < FHighestAutoInc || lastAutoInc == kHighestID) {
      C.DoLog("Invalid next available auto-increment value of " + std::to_string(lastAutoInc) +
              Fixed());
      if (!FVerifyOnly) table.SetLastAutoIncID(FHighestAutoInc);
      FResult = false;
    }
    if (table.RecordCount() != FLive) {
      if (FRecoverDeletedRecords)
        C.DoLog("Record count adjusted to reflect undeleted records");
      else
        C.DoLog("Invalid total record count of " + std::to_string(table.RecordCount()) + Fixed());
      if (!FVerifyOnly) table.SetRecordCount(FLive);
      FResult = false;
    }
  }

  TDataCursor& C;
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
};

bool TDataCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool /*SendProgress*/,
                              bool /*SendLog*/, bool ForceIndexRebuild,
                              bool RecoverDeletedRecords) {
  FDataDirectory->CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!VerifyOnly) CheckNotReadOnly();
  struct TRepairingScope {
    TDataCursor& Cursor;
    ~TRepairingScope() {
      Cursor.FRepairing = false;
      Cursor.FRepairRecordIDs.clear();
      Cursor.FRepairRecordIDs.shrink_to_fit();
      Cursor.FRepairBlockBitmap.SetBitCount(0);
    }
  } scope{*this};
  FRepairing = true;
  OpenCursor(false, false);
  bool result = false;
  try {
    result =
        TTableRepair(*this, VerifyOnly, FixBlobSignatures, ForceIndexRebuild, RecoverDeletedRecords)
            .Run();
  } catch (...) {
    try {
      CloseCursor(true);
    } catch (...) {
      // The repair's failure is the one reported.
    }
    throw;
  }
  CloseCursor(true);
  return result;
}

bool TDataCursor::RepairHeaders(bool VerifyOnly, bool& DataValid, bool& IndexValid,
                                bool& BlobValid) {
  TCursorRepairLog log(*this);
  return FDataTable->RepairHeaders(&log, VerifyOnly, DataValid, IndexValid, BlobValid);
}

bool TDataCursor::FindRecordID(int32_t RecordID, int32_t& Index) const {
  const auto at = std::lower_bound(FRepairRecordIDs.begin(), FRepairRecordIDs.end(), RecordID);
  Index = static_cast<int32_t>(at - FRepairRecordIDs.begin());
  return at != FRepairRecordIDs.end() && *at == RecordID;
}

bool TDataCursor::VerifyBlobBlocks(bool VerifyOnly, int32_t& BlockNumber, bool FixBlobSignatures,
                                   int32_t RecordID, int32_t RecordNumber, int32_t BlobSignature) {
  if (BlockNumber == 0) return true;
  const std::string where = " for physical record # " + std::to_string(RecordNumber) +
                            LogicalID(RecordID) + (VerifyOnly ? "" : ", error fixed");
  const int32_t blocks = FDataTable->PhysicalBlocksUsed();
  THeldBlock first(*this, BlockNumber);
  if (first->Signature() != BlobSignature) {
    if (!FixBlobSignatures) {
      DoLog("Invalid BLOB offset in BLOB file" + where);
      if (!VerifyOnly) BlockNumber = 0;
      return false;
    }
    if (!VerifyOnly) first->SetSignature(BlobSignature);
  }
  if (!VerifyOnly) first->SetPrevNumber(0);
  if (FRepairBlockBitmap.BitSet(BlockNumber)) {
    DoLog("Invalid BLOB offset in BLOB file" + where);
    if (!VerifyOnly) BlockNumber = 0;
    return false;
  }
  FRepairBlockBitmap.SetBit(BlockNumber);

  bool sound = true;
  const int32_t total = first->TotalLength();
  const int32_t room = BlobBlockBufferSize();
  int64_t accounted = 0;
  std::unordered_set<int32_t> walk{BlockNumber};
  std::optional<THeldBlock> held;  // the current block when it is not the first
  auto current = [&]() -> TBlock* { return held ? held->operator->() : first.operator->(); };
  int32_t currentNumber = BlockNumber;
  while (current()->NextNumber() != 0) {
    TBlock* block = current();
    if (accounted < total) {
      const auto expected = static_cast<uint16_t>(std::min<int64_t>(room, total - accounted));
      if (block->Length() != expected) {
        DoLog("Invalid block size in BLOB file" + where);
        sound = false;
        if (!VerifyOnly) block->SetLength(expected);
      }
    }
    const int32_t next = block->NextNumber();
    if (next < 1 || next > blocks) {
      DoLog("Invalid intra-block pointer in BLOB file" + where);
      sound = false;
      if (!VerifyOnly) block->SetNextNumber(0);
      break;
    }
    if (FRepairBlockBitmap.BitSet(next) || walk.count(next) > 0) {
      DoLog("Recursive intra-block pointer in BLOB file" + where);
      sound = false;
      if (!VerifyOnly) block->SetNextNumber(0);
      break;
    }
    FRepairBlockBitmap.SetBit(next);
    walk.insert(next);
    if (accounted < total) accounted += block->Length();
    held.reset();
    held.emplace(*this, next);
    if (!VerifyOnly) current()->SetPrevNumber(currentNumber);
    currentNumber = next;
  }
  if (accounted < total) accounted += current()->Length();
  if (accounted != total) {
    DoLog("BLOB size mismatch in BLOB file" + where);
    sound = false;
    if (!VerifyOnly) first->SetTotalLength(static_cast<int32_t>(accounted));
  }
  return sound;
}

}  // namespace arca
