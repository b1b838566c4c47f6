// Verify and repair of a closed table: headers, full-text parameters, record slots, BLOB chains,
// indexes and the header counters.
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbengine/cursor/cursor_repair_work.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "dbengine/storage/commit_journal.h"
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

// The largest 32-bit signed number. CheckCounters reports an ID counter standing at this value as
// invalid.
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
  // A failed read is reported as ARCA_FILECORRUPT. If the constructor throws, the destructor does
  // not run, so nothing is given back that was never obtained.
  THeldRecord(TDataCursor& Cursor, int32_t Number) : FCursor(Cursor) {
    if (!Cursor.GetRecord(Number, false, kDirectionNone, FRecord, false))
      Cursor.CheckError(ARCA_FILECORRUPT, {});
  }
  ~THeldRecord() { FCursor.PutRecord(FRecord); }
  // A copy would give the same record back twice.
  THeldRecord(const THeldRecord&) = delete;
  THeldRecord& operator=(const THeldRecord&) = delete;
  TRecord& operator*() const { return *FRecord; }
  TRecord* operator->() const { return FRecord; }

 private:
  TDataCursor& FCursor;
  TRecord* FRecord = nullptr;
};

// The same holder for BLOB blocks. VerifyBlobBlocks keeps the first block of a chain in one while
// it walks the others with a second.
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

// Runs the passes in a fixed order, each leaving findings in shared members for the next. The
// result is false as soon as something was found wrong, even if it was mended; true means there
// was nothing to report.
bool TDataCursor::TTableRepair::Run() {
  const std::string name = FCursor.FTableName;
  FCursor.DoLog(std::string(FVerifyOnly ? "Verification of table " : "Repair of table ") + name +
                " " + "started at " + NowText());
  TDataTable& table = *FCursor.FDataTable;
  // An unreadable index file is dealt with before the unit of changes is opened below.
  if (!table.UnreadableIndex().empty()) SalvageIndexFile();
  // Every change of the repair reaches the files as one unit, or none does.
  std::optional<TFlushScope> scope;
  if (!FVerifyOnly) {
    scope.emplace(table.CommitJournal(), table.JournalSync(), false);
    scope->Add(table);
  }
  // The header repair clears the chain of deleted slots, which the record pass rebuilds: it is
  // looked at first.
  FChainedSlots = CountFreeRecordChain();
  CheckHeaders();
  CheckRecords();
  // The tree check is skipped when the indexes are already known to be bad or are rebuilt anyway,
  // and when no live record exists.
  if (FIndexValid && !FForceIndexRebuild && FLive > 0) CheckIndexTrees();
  if (FForceIndexRebuild || !FIndexValid) RebuildIndexes();
  // Counters come last because RebuildIndexes can delete records with duplicate keys and so lower
  // FLive.
  CheckCounters();
  if (scope) {
    // The full-text parameters would otherwise be written on close, outside the unit.
    FCursor.WriteTextIndexParams();
    // The buffered changes have to be flushed while the scope is open, since Commit closes the
    // unit. An exception before this point leaves the unit uncommitted.
    FCursor.FlushBuffers(true, false, true, true, table.BlobFieldCount() > 0);
    scope->Commit();
  }
  FCursor.DoLog(std::string(FVerifyOnly ? "Verification of table " : "Repair of table ") + name +
                " " + "completed at " + NowText());
  return FResult;
}

// Findings append this text, so a verification log never says that something was fixed.
std::string TDataCursor::TTableRepair::Fixed(std::string_view Repair) const {
  return FVerifyOnly ? std::string() : std::string(Repair);
}

// Marking the index invalid here makes Run reach RebuildIndexes, which fills the replacement file
// from the records. A verification just logs the finding and leaves the file in place.
void TDataCursor::TTableRepair::SalvageIndexFile() {
  FResult = false;
  FIndexValid = false;
  // The text is put together before the file is replaced, so it carries the reason as it was
  // found.
  const std::string finding =
      "Index file cannot be read (" + FCursor.FDataTable->UnreadableIndex() + ")";
  if (FVerifyOnly) {
    FCursor.DoLog(finding);
    return;
  }
  const TDataTable::TIndexSalvage salvage = FCursor.FDataTable->ReplaceUnreadableIndex();
  FCursor.DoLog(finding + ", error fixed and the damaged file kept as " + salvage.KeptAs);
  if (!salvage.DefinitionsRead)
    FCursor.DoLog("Index definitions cannot be read, secondary and text indexes lost");
  else if (!salvage.PrimaryRead)
    FCursor.DoLog("Primary index definition cannot be read, primary index by record ID instead");
}

void TDataCursor::TTableRepair::CheckHeaders() {
  const std::string step = FVerifyOnly ? "Verifying headers" : "Repairing headers";
  FCursor.DoSteppedProgress(step, 0);
  bool data = true;
  bool index = true;
  bool blob = true;
  RepairHeaders(data, index, blob);
  // The flag is only ever lowered: an index file marked bad by SalvageIndexFile stays bad even if
  // the header check finds nothing.
  FIndexValid = FIndexValid && index;
  FResult = FResult && data && index && blob;
  // A mended header may have changed the definitions.
  if (!data && !FVerifyOnly) FCursor.LoadFieldDefinitions();
  // Without an index file there are no parameters to read; the finding is the file's.
  if (!FCursor.FDataTable->UnreadableIndex().empty()) {
    FCursor.DoSteppedProgress(step, 100);
    return;
  }
  try {
    FCursor.ReadTextIndexParams();
    FCursor.FTextParamsRead = true;
  } catch (const std::exception&) {
    FCursor.DoLog("Invalid or corrupt text indexing parameters in index" + Fixed());
    // Unreadable parameters are replaced by the defaults and marked dirty, so that Run's
    // WriteTextIndexParams call has them to write.
    if (!FVerifyOnly) {
      FCursor.FTextStopWords.SetLocaleID(FCursor.FLocaleID);
      FCursor.FTextStopWords.Clear();
      GetDefaultTextIndexParams(FCursor.FTextStopWords, FCursor.FTextSpaceChars,
                                FCursor.FTextIncludeChars);
      FCursor.FTextParamsDirty = true;
      FCursor.FTextParamsRead = true;
    }
    // Text index keys depend on these parameters, so the indexes count as invalid and go through
    // RebuildIndexes.
    FIndexValid = false;
  }
  FCursor.DoSteppedProgress(step, 100);
}

// Sets up the state shared by the slot checks, then visits the slots in physical order: the IDs
// seen so far, the BLOB blocks already claimed, and the highest values met.
void TDataCursor::TTableRepair::CheckRecords() {
  FCursor.SelectIndex(kPhysicalIndexPos);
  TDataTable& table = *FCursor.FDataTable;
  const int32_t slots = table.PhysicalRecordsUsed();
  FRecordIDs.clear();
  // A negative slot count from a damaged header would turn into a huge size_t, hence the lower
  // bound of 0.
  FRecordIDs.reserve(size_t(std::max(slots, 0)));
  FBlockBitmap.SetBitCount(std::max(table.PhysicalBlocksUsed(), 0));
  FBlockBitmap.ClearBits();
  // In a verification this copy moves on in place of the table's counter, which must not change.
  FCandidateID = table.GetLastRecordID();
  // Keeps the counter as it was before CheckSlot takes new IDs from the table, for the test in
  // CheckCounters.
  FStartLastID = FCandidateID;
  // This needs a full pass of its own, because a BLOB chain met in an early slot may belong to a
  // record in a later one.
  CollectBlobReferences();
  // The chain of deleted slots is built again from the slots found deleted.
  if (!FVerifyOnly) table.SetNextFreeRecordNumber(0);

  const std::string step = FVerifyOnly ? "Verifying record, index, and BLOB data"
                                       : "Repairing record, index, and BLOB data";
  TProgressSteps progress(FCursor.ProgressPercent());
  uint16_t percent = 0;
  for (int32_t n = 1; n <= table.PhysicalRecordsUsed(); ++n) {
    CheckSlot(n);
    if (progress.Advance(n, table.PhysicalRecordsUsed(), percent))
      FCursor.DoSteppedProgress(step, percent);
    // The key checks select other indexes, so physical order is selected again before the next
    // slot.
    FCursor.SelectIndex(kPhysicalIndexPos);
  }
  if (progress.Finish(percent)) FCursor.DoSteppedProgress(step, percent);
  // A broken chain was counted as -1 and so never matches; a chain of 3 slots with 4 found deleted
  // does not match either. Recovering makes deleted slots live before they are counted, so the
  // comparison is left out there.
  if (!FRecoverDeletedRecords && FChainedSlots != FFreeSlots) {
    FCursor.DoLog("Invalid chain of deleted records in the data file" + Fixed());
    FResult = false;
  }
}

// Follows the chain of deleted slots and returns its length, or -1 if it is broken. The catch
// around the whole body turns a failed read into -1 as well.
int32_t TDataCursor::TTableRepair::CountFreeRecordChain() try {
  const int32_t slots = FCursor.FDataTable->PhysicalRecordsUsed();
  // One element more than there are slots, because slot numbers start at 1.
  std::vector<bool> seen(size_t(std::max(slots, 0)) + 1);
  int32_t count = 0;
  // The chain ends at 0 or at the slot after the last one.
  for (int32_t n = FCursor.FDataTable->GetNextFreeRecordNumber(); n != 0 && n != slots + 1;) {
    // A slot met twice means a circle: 5, 7, 5 ends here on the second 5 instead of running
    // forever.
    if (n < 1 || n > slots || seen[size_t(n)]) return -1;
    seen[size_t(n)] = true;
    THeldRecord record(FCursor, n);
    if (record->Status() != kRecordDeleted) return -1;
    ++count;
    n = record->NextFreeNumber();
  }
  return count;
} catch (const std::exception&) {
  return -1;
}

// Gathers the pairs of first block and signature that the records not deleted refer to.
// VerifyBlobBlocks uses them to tell whether a chain with another signature has an owner
// elsewhere.
void TDataCursor::TTableRepair::CollectBlobReferences() {
  FBlobReferences.clear();
  if (FCursor.FDataTable->BlobFieldCount() == 0) return;
  for (int32_t n = 1; n <= FCursor.FDataTable->PhysicalRecordsUsed(); ++n) {
    THeldRecord record(FCursor, n);
    if (record->Status() == kRecordDeleted) continue;
    for (const auto& field : FCursor.FFieldDefinitions) {
      if (field->DataType != dtBlob) continue;
      const uint8_t* value = record->Buffer() + field->Offset;
      const int32_t block = LoadFieldValue<int32_t>(value + 1);
      if (block > 0)
        FBlobReferences.emplace_back(
            block, LoadFieldValue<int32_t>(value + TDataCursor::kBlobSignatureOffset));
    }
  }
  // Sorted because VerifyBlobBlocks looks the pairs up with a binary search.
  std::sort(FBlobReferences.begin(), FBlobReferences.end());
}

// Checks one slot: its ID, status, checksum, index keys and BLOB references. An exception is
// logged and lowers the result, and the pass goes on with the next slot.
void TDataCursor::TTableRepair::CheckSlot(int32_t N) {
  THeldRecord record(FCursor, N);
  int32_t id = record->ID();
  try {
    int32_t at = 0;
    // Of two slots with the same ID, the one with the lower number keeps it and the later one gets
    // a new ID.
    if (id == 0 || FindRecordID(id, at)) {
      FCursor.DoLog("Record ID " + std::to_string(id) + Slot(N) + " is invalid" + Fixed());
      FResult = false;
      if (FVerifyOnly) {
        FCandidateID = NextIDValue(FCandidateID);
        id = FCandidateID;
      } else {
        id = FCursor.FDataTable->GetNextRecordID();
        record->SetID(id);
      }
    }
    // The ID may just have been replaced, so it is looked up again; this also sets the place where
    // it keeps FRecordIDs sorted.
    if (!FindRecordID(id, at)) FRecordIDs.insert(FRecordIDs.begin() + at, id);
    FHighestID = std::max(FHighestID, id);

    // Undeleting comes before the status test, so a recovered record has its checksum and keys
    // handled like a live one.
    if (FRecoverDeletedRecords && !FVerifyOnly && record->Status() == kRecordDeleted)
      record->SetStatus(kRecordLive);
    const std::span<uint8_t> buffer(record->Buffer(), size_t(FCursor.FRecordSize));
    if (record->Status() != kRecordLive) {
      if (record->Status() == kRecordDeleted) ++FFreeSlots;
      // Releasing the slot puts it on the chain that CheckRecords emptied beforehand.
      if (!FVerifyOnly) FCursor.DeallocateRecord(*record);
    } else {
      // The hash leaves out BLOB references, so a reference dropped later by CheckBlobFields does
      // not make it stale.
      const TMD5Digest hash = FCursor.CalcRecordHash(buffer);
      if (!MD5DigestsEqual(hash, record->Hash())) {
        FCursor.DoLog("Checksum" + Slot(N) + LogicalID(id) + " is invalid and " +
                      "the data is most likely corrupted" + Fixed());
        FResult = false;
        if (!FVerifyOnly) record->SetHash(hash);
      }
      ++FLive;
      // Looking up keys has no purpose once the indexes are going to be rebuilt.
      if (!FForceIndexRebuild && FIndexValid) CheckRecordKeys(buffer.data(), N);
      for (const auto& field : FCursor.FFieldDefinitions) {
        if (field->DataType != dtInteger || field->SubType != stAutoInc) continue;
        if (buffer[field->Offset] == 0) continue;
        const int32_t value = LoadFieldValue<int32_t>(buffer.data() + field->Offset + 1);
        if (value != 0) FHighestAutoInc = std::max(FHighestAutoInc, value);
      }
    }
    if (FCursor.FDataTable->BlobFieldCount() > 0) CheckBlobFields(*record, buffer, id, N);
  } catch (const std::exception& e) {
    FCursor.DoLog("Unexpected error '" + std::string(e.what()) + "'" +
                  (FVerifyOnly ? " during verification" : " during repair") + Slot(N) +
                  LogicalID(id) + ", " +
                  (FVerifyOnly ? "continuing with verification" : "continuing with repair"));
    FResult = false;
  }
}

// Looks up the record's key in each index until one is missing. A single miss is enough, because
// RebuildIndexes builds them all again.
void TDataCursor::TTableRepair::CheckRecordKeys(const uint8_t* Buffer, int32_t N) {
  try {
    TKeyBuffer key{};
    // The bound is inclusive: with an IndexCount of 2, positions 0, 1 and 2 are checked.
    for (uint8_t position = 0; position <= FCursor.IndexCount() && FIndexValid; ++position) {
      FCursor.SelectIndex(position);
      FCursor.FIndexKeys.GetKeyValues(Buffer, key.data());
      if (!TIndexTree(FCursor.IndexPages(), FCursor.FIndexKeys).KeyExistsForRecord(key.data(), N))
        FIndexValid = false;
    }
    if (FIndexValid && FCursor.HasTextIndex()) {
      FCursor.SelectIndex(kTextIndexPos);
      FIndexValid = FCursor.VerifyTextIndexKeys(
          std::span<const uint8_t>(Buffer, size_t(FCursor.FRecordSize)), N);
    }
  } catch (const std::exception&) {
    FIndexValid = false;
  }
  FCursor.SelectIndex(kPhysicalIndexPos);
}

void TDataCursor::TTableRepair::CheckBlobFields(TRecord& Record, std::span<uint8_t> Buffer,
                                                int32_t ID, int32_t N) {
  const int32_t blocks = FCursor.FDataTable->PhysicalBlocksUsed();
  for (const auto& field : FCursor.FFieldDefinitions) {
    if (field->DataType != dtBlob) continue;
    uint8_t* value = Buffer.data() + field->Offset;
    const bool hasValue = value[0] != 0;
    int32_t block = LoadFieldValue<int32_t>(value + 1);
    const int32_t signature = LoadFieldValue<int32_t>(value + TDataCursor::kBlobSignatureOffset);
    const int32_t before = block;
    // With 10 blocks in the file, a reference of 12 or -1 is invalid, and so is a 0 in a field
    // whose flag says it has a value.
    if (block < 0 || block > blocks || (hasValue && block == 0)) {
      FCursor.DoLog("Invalid BLOB offset into BLOB file" + Slot(N) +
                    (FVerifyOnly
                         ? LogicalID(ID)
                         : "(logical record ID of " + std::to_string(ID) + "), " + "error fixed"));
      FResult = false;
      block = 0;
    } else if (block > 0 && !VerifyBlobBlocks(block, ID, N, signature)) {
      FResult = false;
    }
    if (FVerifyOnly) continue;
    if (block != before) StoreFieldValue<int32_t>(value + 1, block);
    if (block == 0 && hasValue) value[0] = 0;
    // The second condition covers a reference that was 0 from the start, where just the flag was
    // cleared. An untouched record is not marked.
    if (block != before || (block == 0 && hasValue)) Record.SetIsDirty(true);
  }
}

// CheckRecordKeys proves that each live record has its keys; this pass examines the trees
// themselves, given the number of live records and of slots.
void TDataCursor::TTableRepair::CheckIndexTrees() {
  const std::string step = FVerifyOnly ? "Verifying index data" : "Repairing index data";
  const uint8_t count = FCursor.IndexCount();
  for (uint8_t position = 0; position <= count && FIndexValid; ++position) {
    try {
      FCursor.SelectIndex(position);
      const int32_t root = FCursor.GetRootPageNumber();
      // Run comes here only when live records exist, so a tree without a root page cannot be
      // right.
      if (root <= 0 ||
          !TIndexTree(FCursor.IndexPages(), FCursor.FIndexKeys)
               .VerifyIndexPage(root, nullptr, FLive, FCursor.FDataTable->PhysicalRecordsUsed()))
        FIndexValid = false;
    } catch (const std::exception&) {
      FIndexValid = false;
    }
    // With 4 indexes, position 1 reports 25 percent. The test avoids a division by 0, and the call
    // after the loop reports 100 for that case and for an early stop.
    if (count > 0) FCursor.DoSteppedProgress(step, static_cast<uint16_t>(position * 100 / count));
  }
  FCursor.SelectIndex(kPhysicalIndexPos);
  if (count == 0 || !FIndexValid) FCursor.DoSteppedProgress(step, 100);
}

// Empties the index file and adds the keys of each live record again, slot by slot. A verification
// logs the finding and changes nothing.
void TDataCursor::TTableRepair::RebuildIndexes() {
  if (FVerifyOnly) {
    FCursor.DoLog("Indexes do not match record data and are invalid");
    if (!FForceIndexRebuild) FResult = false;
    return;
  }
  if (!FForceIndexRebuild)
    FCursor.DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
  // The parameter pages go with the index file's pages: written again on close.
  FCursor.GetTextIndexParams();
  FCursor.FTextParamsDirty = true;
  FCursor.SelectIndex(kPhysicalIndexPos);
  FCursor.FDataTable->EmptyIndex();

  const std::string step = FForceIndexRebuild ? "Rebuilding indexes" : "Repairing indexes";
  TDataTable& table = *FCursor.FDataTable;
  TProgressSteps progress(FCursor.ProgressPercent());
  uint16_t percent = 0;
  for (int32_t n = 1; n <= table.PhysicalRecordsUsed(); ++n) {
    RebuildSlot(n);
    FCursor.SelectIndex(kPhysicalIndexPos);
    if (progress.Advance(n, table.PhysicalRecordsUsed(), percent))
      FCursor.DoSteppedProgress(step, percent);
  }
  if (progress.Finish(percent)) FCursor.DoSteppedProgress(step, percent);
  // A rebuild that was asked for is no finding, so by itself it leaves the result alone.
  if (!FForceIndexRebuild) {
    FCursor.DoLog("Invalid indexes fixed");
    FResult = false;
  }
}

// Adds one live record's keys in two passes. The unique keys are tested in all indexes first, so a
// record with a duplicate is turned away before a key of it has entered any index.
void TDataCursor::TTableRepair::RebuildSlot(int32_t N) {
  THeldRecord record(FCursor, N);
  if (record->Status() != kRecordLive) return;
  const int32_t id = record->ID();
  const uint8_t count = FCursor.IndexCount();
  try {
    TKeyBuffer key{};
    for (uint8_t position = 0; position <= count; ++position) {
      // Only the primary index and indexes with unique keys can be violated by a duplicate.
      if (position != kPrimaryIndexPos && !FCursor.GetIndexDefinition(position).KeyUnique) continue;
      FCursor.SelectIndex(position);
      FCursor.FIndexKeys.GetKeyValues(record->Buffer(), key.data());
      TIndexTree tree(FCursor.IndexPages(), FCursor.FIndexKeys);
      if (tree.IsDuplicateKey(key.data())) tree.RaiseKeyViolation();
    }
    for (uint8_t position = 0; position <= count; ++position) {
      FCursor.SelectIndex(position);
      FCursor.FIndexKeys.GetKeyValues(record->Buffer(), key.data());
      TIndexTree(FCursor.IndexPages(), FCursor.FIndexKeys).AddIndexKey(key.data(), N);
    }
    if (FCursor.HasTextIndex()) {
      FCursor.SelectIndex(kTextIndexPos);
      FCursor.AddTextIndexKeys(std::span<const uint8_t>(record->Buffer(), size_t(record->Size())),
                               N, FCursor.IndexPages());
    }
  } catch (const EEngineError& e) {
    FResult = false;
    // Only a key violation costs the record its slot; after another error it stays. If slots 3 and
    // 8 share a unique key, 3 is indexed first and 8 is deleted.
    if (e.ErrorCode() != ARCA_KEYVIOL) {
      LogRebuildError(e.what(), id, N);
      return;
    }
    FCursor.DoLog("Error rebuilding index keys" + Slot(N) + LogicalID(id) + ", " +
                  "error fixed but physical record deleted");
    try {
      // The BLOB chains are freed while the record still holds the references to them.
      FreeRecordBlobs(*record);
      FCursor.DeallocateRecord(*record);
      // Lowered after the slot is released, so that CheckCounters compares the record count with
      // what is left.
      --FLive;
    } catch (const std::exception& f) {
      LogRebuildError(f.what(), id, N);
    }
  } catch (const std::exception& e) {
    FResult = false;
    LogRebuildError(e.what(), id, N);
  }
}

void TDataCursor::TTableRepair::LogRebuildError(const std::string& Message, int32_t ID, int32_t N) {
  FCursor.DoLog("Unexpected error '" + Message + "'" + " during rebuild of index keys" + Slot(N) +
                LogicalID(ID) + ", " + "continuing with repair");
}

// Moves each block of the record's BLOB chains to the front of the list of free blocks, then
// blanks the fields.
void TDataCursor::TTableRepair::FreeRecordBlobs(TRecord& Record) {
  if (FCursor.FDataTable->BlobFieldCount() == 0) return;
  const int32_t blocks = FCursor.FDataTable->PhysicalBlocksUsed();
  for (const auto& field : FCursor.FFieldDefinitions) {
    if (field->DataType != dtBlob) continue;
    uint8_t* value = Record.Buffer() + field->Offset;
    int32_t number = LoadFieldValue<int32_t>(value + 1);
    std::unordered_set<int32_t> seen;
    // The walk ends at 0, at a number outside the file, or at a block already freed here, so a
    // circular chain cannot keep it going.
    while (number >= 1 && number <= blocks && seen.insert(number).second) {
      THeldBlock block(FCursor, number);
      // The link is read before SetNextNumber overwrites it below.
      const int32_t next = block->NextNumber();
      const int32_t head = FCursor.GetNextFreeBlockNumber();
      block->SetPrevNumber(0);
      block->SetSignature(0);
      block->SetTotalLength(0);
      block->SetLength(0);
      // A head one past the last block means the free list is empty, so the list ends with 0.
      // Freeing 4, 5, 6 in turn leaves 6, 5, 4 and then the former list.
      block->SetNextNumber(head == blocks + 1 ? 0 : head);
      FCursor.SetNextFreeBlockNumber(number);
      number = next;
    }
    StoreFieldValue<int32_t>(value + 1, 0);
    value[0] = 0;
    Record.SetIsDirty(true);
  }
}

// Compares the table's counters with what the record pass found. An ID counter may be ahead of the
// highest value in use, but not behind it, or a number already used would be given out again.
void TDataCursor::TTableRepair::CheckCounters() {
  TDataTable& table = *FCursor.FDataTable;
  if (FVerifyOnly) {
    // A verification judges its own copy of the counter, which has moved on for each invalid ID as
    // the table's would in a repair.
    if (FCandidateID < FHighestID || FCandidateID == kHighestID) {
      FCursor.DoLog("Invalid next available record ID of " + std::to_string(FCandidateID));
      FResult = false;
    }
  } else if (table.GetLastRecordID() < FHighestID || FStartLastID == kHighestID) {
    FCursor.DoLog("Invalid next available record ID of " + std::to_string(table.GetLastRecordID()) +
                  ", error fixed");
    table.SetLastRecordID(FHighestID);
    FResult = false;
  }
  const int32_t lastAutoInc = table.GetLastAutoIncID();
  // With 120 as the highest value stored, a counter of 100 is invalid and is set to 120, while 150
  // is accepted.
  if (lastAutoInc < FHighestAutoInc || lastAutoInc == kHighestID) {
    FCursor.DoLog("Invalid next available auto-increment value of " + std::to_string(lastAutoInc) +
                  Fixed());
    if (!FVerifyOnly) table.SetLastAutoIncID(FHighestAutoInc);
    FResult = false;
  }
  if (table.RecordCount() != FLive) {
    if (FRecoverDeletedRecords)
      FCursor.DoLog("Record count adjusted to reflect undeleted records");
    else
      FCursor.DoLog("Invalid total record count of " + std::to_string(table.RecordCount()) +
                    Fixed());
    if (!FVerifyOnly) table.SetRecordCount(FLive);
    FResult = false;
  }
}

bool TDataCursor::TTableRepair::RepairHeaders(bool& DataValid, bool& IndexValid, bool& BlobValid) {
  TCursorRepairLog log(FCursor);
  return FCursor.FDataTable->RepairHeaders(&log, FVerifyOnly, DataValid, IndexValid, BlobValid);
}

// Index is set even when the ID is missing, to the place where it belongs. In 2, 5, 9 a search for
// 5 gives true and 1; a search for 6 gives false and 2, which CheckSlot uses to insert.
bool TDataCursor::TTableRepair::FindRecordID(int32_t RecordID, int32_t& Index) const {
  const auto at = std::lower_bound(FRecordIDs.begin(), FRecordIDs.end(), RecordID);
  Index = static_cast<int32_t>(at - FRecordIDs.begin());
  return at != FRecordIDs.end() && *at == RecordID;
}

// Walks one BLOB chain and returns true only if nothing was wrong with it. In a repair, a
// BlockNumber set to 0 tells the caller to drop the reference, whereas damage within the chain is
// mended in the blocks.
bool TDataCursor::TTableRepair::VerifyBlobBlocks(int32_t& BlockNumber, int32_t RecordID,
                                                 int32_t RecordNumber, int32_t BlobSignature) {
  if (BlockNumber == 0) return true;
  const std::string where = " for physical record # " + std::to_string(RecordNumber) +
                            LogicalID(RecordID) + (FVerifyOnly ? "" : ", error fixed");
  const int32_t blocks = FCursor.FDataTable->PhysicalBlocksUsed();
  // Held until the end, because the total length in the first block may have to be corrected after
  // the walk.
  THeldBlock first(FCursor, BlockNumber);
  bool sound = true;
  if (first->Signature() != BlobSignature) {
    // A chain that another record's reference names with the chain's own signature is that
    // record's: this reference was bent into it and goes, the chain keeps its owner.
    const std::pair<int32_t, int32_t> owner{BlockNumber, first->Signature()};
    const bool owned = std::binary_search(FBlobReferences.begin(), FBlobReferences.end(), owner);
    // The chain gets the record's signature only if that was asked for and no other reference
    // claims the chain as it is.
    if (!FFixBlobSignatures || owned) {
      FCursor.DoLog("Invalid BLOB offset in BLOB file" + where);
      if (!FVerifyOnly) BlockNumber = 0;
      return false;
    }
    FCursor.DoLog("Invalid BLOB signature in BLOB file" + where);
    sound = false;
    if (!FVerifyOnly) first->SetSignature(BlobSignature);
  }
  if (!FVerifyOnly) first->SetPrevNumber(0);
  // A first block already claimed by a chain walked earlier stays with that chain, and this
  // reference goes.
  if (FBlockBitmap.BitSet(BlockNumber)) {
    FCursor.DoLog("Invalid BLOB offset in BLOB file" + where);
    if (!FVerifyOnly) BlockNumber = 0;
    return false;
  }
  FBlockBitmap.SetBit(BlockNumber);

  const int32_t total = first->TotalLength();
  const int32_t room = FCursor.BlobBlockBufferSize();
  int64_t accounted = 0;
  std::unordered_set<int32_t> walk{BlockNumber};
  std::optional<THeldBlock> held;  // the current block when it is not the first
  auto current = [&]() -> TBlock* { return held ? held->operator->() : first.operator->(); };
  int32_t currentNumber = BlockNumber;
  while (current()->NextNumber() != 0) {
    TBlock* block = current();
    if (accounted < total) {
      // Each block with a successor should be full up to the total. With room for 4096 bytes and a
      // total of 10000, the first two hold 4096 each and the last has 1808.
      const auto expected = static_cast<uint16_t>(std::min<int64_t>(room, total - accounted));
      if (block->Length() != expected) {
        FCursor.DoLog("Invalid block size in BLOB file" + where);
        sound = false;
        if (!FVerifyOnly) block->SetLength(expected);
      }
    }
    const int32_t next = block->NextNumber();
    // A link outside the file cannot be followed, so a repair ends the chain at this block and
    // keeps the part before it.
    if (next < 1 || next > blocks) {
      FCursor.DoLog("Invalid intra-block pointer in BLOB file" + where);
      sound = false;
      if (!FVerifyOnly) block->SetNextNumber(0);
      break;
    }
    // The next block already belongs to this chain or to one walked earlier. Cutting the link here
    // prevents an endless walk and blocks shared by two values.
    if (FBlockBitmap.BitSet(next) || walk.count(next) > 0) {
      FCursor.DoLog("Recursive intra-block pointer in BLOB file" + where);
      sound = false;
      if (!FVerifyOnly) block->SetNextNumber(0);
      break;
    }
    FBlockBitmap.SetBit(next);
    walk.insert(next);
    // Added after the length was corrected and before the block is given back, while it can still
    // be read.
    if (accounted < total) accounted += block->Length();
    held.reset();
    held.emplace(FCursor, next);
    // The back link is rewritten from the walk itself, so a wrong one is replaced without being
    // reported.
    if (!FVerifyOnly) current()->SetPrevNumber(currentNumber);
    currentNumber = next;
  }
  // The loop leaves the block it stops at uncounted, whether it was the last one or its link was
  // cut, so its length is added here.
  if (accounted < total) accounted += current()->Length();
  if (accounted != total) {
    FCursor.DoLog("BLOB size mismatch in BLOB file" + where);
    sound = false;
    // The blocks decide, not the stored total: if a chain of 10000 bytes was cut after two blocks
    // of 4096, the total becomes 8192.
    if (!FVerifyOnly) first->SetTotalLength(static_cast<int32_t>(accounted));
  }
  return sound;
}

// Opens the table for the repair, runs it and closes the cursor on both ways out. The cursor must
// not be open beforehand, and the table must be held exclusively.
bool TDataCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool /*SendProgress*/,
                              bool /*SendLog*/, bool ForceIndexRebuild,
                              bool RecoverDeletedRecords) {
  FDataDirectory->CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  // A verification writes nothing to the table, so it may also run on a read-only one.
  if (!VerifyOnly) CheckNotReadOnly();
  // The destructor resets FRepairing on every way out, including a failure in OpenCursor.
  struct TRepairingScope {
    TDataCursor& Cursor;
    ~TRepairingScope() { Cursor.FRepairing = false; }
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
    // The inner catch has ended by now, so this rethrows the repair's exception and not one from
    // closing.
    throw;
  }
  // After a completed run, a failure to close is passed on to the caller instead of being
  // swallowed.
  CloseCursor(true);
  return result;
}

}  // namespace arca
