// Building, rebuilding and deleting indexes, and choosing the active one.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "dbengine/cursor/cursor_index_build_work.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_bulk_load.h"
#include "dbengine/cursor/index_key_sort.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "dbengine/cursor/sequential_read_scope.h"
#include "dbengine/cursor/table_definition_checks.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// Bytes of (record number, key) entries an index build sorts at a time.
constexpr size_t kIndexBuildRunBytes = size_t(128) << 20;

// Entries ahead of the one being loaded that are fetched into the cache.
constexpr size_t kLoadPrefetchDistance = 16;

// A key of an index build that the tree could not take, and why.
struct TIndexBuildFailure {
  int32_t RecordNumber;
  std::exception_ptr Error;
};

std::string TrimmedName(std::string_view Name) {
  const size_t first = Name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = Name.find_last_not_of(' ');
  return std::string(Name.substr(first, last - first + 1));
}

}  // namespace

// --- Building ---

void TDataCursor::AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                                  bool /*SendProgress*/, bool /*SendDataLost*/) {
  TIndexBuildWork(*this).BuildNewIndex(NewIndexDefinition, /*Primary=*/true, SuppressKeyViolation);
}

void TDataCursor::AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                                    bool /*SendProgress*/, bool /*SendDataLost*/) {
  TIndexBuildWork(*this).BuildNewIndex(NewIndexDefinition, /*Primary=*/false, SuppressKeyViolation);
}

void TDataCursor::TIndexBuildWork::CalcNewIndexKeySize(TIndexDefinition& Definition, bool Primary) {
  int32_t size = 0;
  uint8_t count = 0;
  while (count < kMaxIndexKeyFields && Definition.KeyFields[count] != 0) {
    size += GetKeyFieldSize(*FCursor.GetPhysicalFieldDefinition(Definition.KeyFields[count])) + 1;
    ++count;
  }
  if (size > kMaxKeyLength || size > FCursor.IndexPageBufferSize() / 3 || (!Primary && size == 0))
    FCursor.RaiseError(ARCA_INVALIDKEY, {},
                       Primary ? std::string(kPrimaryIndexErrorName) : Definition.IndexName);
  if (!Primary && !Definition.KeyUnique) size += kKeyRecordIDSize;
  Definition.KeySize = static_cast<uint16_t>(size);
  Definition.KeyFieldCount = count;
}

void TDataCursor::TIndexBuildWork::BuildNewIndex(TIndexDefinition& Definition, bool Primary,
                                                 bool SuppressKeyViolation) {
  TDataCursor& cursor = FCursor;
  TDataTable& table = *cursor.FDataTable;
  cursor.RequireOpen();
  cursor.FDataDirectory->CheckTransaction();
  cursor.CheckExclusive();
  cursor.CheckNotReadOnly();
  CalcNewIndexKeySize(Definition, Primary);
  const uint8_t previous = cursor.FIndexPos;

  table.InternalBackupIndex(*cursor.FDataDirectory);
  bool restore = true;
  try {
    uint8_t position = kPrimaryIndexPos;
    if (Primary) {
      // The automatic index's tree gives way to the new one; any other primary index is refused
      // by the registration.
      if (cursor.AutoPrimaryIndex() && table.GetRootPageNumber(kPrimaryIndexPos) > 0) {
        cursor.SelectIndex(kPrimaryIndexPos);
        FreeIndexTree();
      }
      cursor.SelectIndex(kPhysicalIndexPos);
      table.AddPrimaryIndex(Definition);
    } else {
      table.AddSecondaryIndex(Definition);
      position = cursor.IndexCount();
    }

    bool completed = true;
    // Whether there is anything to index is the table's matter, not the range's or filters'.
    if (cursor.TotalRecordCount() > 0 || table.PhysicalRecordsUsed() > 0) {
      std::vector<int32_t> removed;
      completed = FillNewIndex(position, SuppressKeyViolation, removed);
      if (completed) {
        for (int32_t number : removed)
          RemoveRecordAfterKeyViolation(number, uint32_t(1) << position);
      }
    }
    if (completed) {
      cursor.FlushBuffers(/*ForceFlush=*/true, /*AdjustBuffers=*/false, /*ForceDataHeader=*/true,
                          /*ForceIndexHeader=*/true, /*ForceBlobHeader=*/false);
      restore = false;
      table.InternalRestoreIndex(*cursor.FDataDirectory, /*RemoveOnly=*/true,
                                 /*RemoveBackup=*/true);
    } else {
      restore = false;
      table.InternalRestoreIndex(*cursor.FDataDirectory, /*RemoveOnly=*/false,
                                 /*RemoveBackup=*/true);
      cursor.FreeBuffers(/*AdjustBuffers=*/true, /*ReadHeaders=*/true, /*ReadIndexes=*/true);
    }
  } catch (...) {
    // A failed build leaves the table as it was: nothing of the data file has changed yet.
    if (restore) {
      try {
        cursor.FreeBuffers(/*AdjustBuffers=*/true, /*ReadHeaders=*/false, /*ReadIndexes=*/false);
        table.InternalRestoreIndex(*cursor.FDataDirectory, /*RemoveOnly=*/false,
                                   /*RemoveBackup=*/true);
        cursor.FreeBuffers(/*AdjustBuffers=*/true, /*ReadHeaders=*/true, /*ReadIndexes=*/true);
      } catch (...) {
        // The build's failure is the one reported.
      }
    }
    try {
      ResetAfterIndexChange(previous);
    } catch (...) {
      // The build's failure is the one reported.
    }
    throw;
  }
  ResetAfterIndexChange(previous);
}

bool TDataCursor::TIndexBuildWork::FillNewIndex(uint8_t NewIndexPos, bool SuppressKeyViolation,
                                                std::vector<int32_t>& Removed) {
  TDataCursor& cursor = FCursor;
  TDataTable& table = *cursor.FDataTable;
  const bool unique =
      NewIndexPos == kPrimaryIndexPos || cursor.GetIndexDefinition(NewIndexPos).KeyUnique;
  const int32_t step = cursor.ProgressPercent();
  int32_t lastReported = 0;
  bool stopAsking = false;
  bool stopped = false;

  // The new index's keys and pages, loaded once for the whole build; the records are read in
  // physical order with the data file's forward read-ahead.
  cursor.SelectIndex(NewIndexPos);
  const TIndexKeys keys = cursor.FIndexKeys;
  TIndexFilePages pages(table.IndexFile(), NewIndexPos, &cursor);
  cursor.SelectIndex(kPhysicalIndexPos);
  const TSequentialReadScope sequential(cursor, table.DataFile().ReadAheadBuffers());

  // The build goes in runs of records. A run's keys are gathered in record order and sorted; the
  // first run (all of the keys, unless there are very many) is loaded bottom-up into the empty
  // tree, a later one entered key by key in key order, so that the tree's changes stay on
  // neighbouring pages. A key equal to one
  // already entered (earlier runs, or this run's lower record numbers) is refused, as in record
  // order. Refusals and failed entries are reported afterwards in record order, with the
  // progress notices, exactly as a build record by record reports them.
  const size_t entrySize = sizeof(int32_t) + keys.KeySize();
  const size_t runEntries = std::max<size_t>(1, kIndexBuildRunBytes / entrySize);
  std::vector<uint8_t> entries;
  std::vector<uint32_t> order;
  std::vector<int32_t> refused;
  std::vector<TIndexBuildFailure> failures;

  // The handling of a key the tree refused or could not take, for record RecordNumber.
  auto report = [&](int32_t RecordNumber, auto&& Fail) {
    bool keepGoing = true;
    try {
      Fail();
    } catch (const EEngineError& e) {
      const bool violation = e.ErrorCode() == ARCA_KEYVIOL;
      if (!stopAsking) {
        if (violation)
          cursor.DoDataLost(dlKeyViolation, e.EngineIndexName(), keepGoing, stopAsking);
        else
          cursor.DoDataLost(dlUnknown, {}, keepGoing, stopAsking);
      }
      if (violation && keepGoing) Removed.push_back(RecordNumber);
    } catch (const std::exception&) {
      cursor.DoDataLost(dlUnknown, {}, keepGoing, stopAsking);
    }
    if (!keepGoing) stopped = true;
  };

  int32_t next = 1;
  while (!stopped && next <= table.PhysicalRecordsUsed()) {
    const int32_t first = next;
    const size_t wanted = std::min(runEntries, size_t(table.PhysicalRecordsUsed() - first + 1));
    entries.clear();
    entries.reserve(wanted * entrySize);
    std::exception_ptr readError;
    try {
      for (; next <= table.PhysicalRecordsUsed() && entries.size() < wanted * entrySize; ++next) {
        TRecord* record = nullptr;
        if (!cursor.GetRecord(next, /*ReadAhead=*/true, kDirectionForward, record,
                              /*StampOriginal=*/true))
          cursor.RaiseError(ARCA_FILECORRUPT);
        if (record->Status() != kRecordDeleted)
          AppendIndexEntry(keys, next, record->Buffer(), entries);
        cursor.PutRecord(record);
      }
    } catch (...) {
      // Reported after the records before it, as a build record by record would.
      readError = std::current_exception();
    }
    const int32_t last = next - 1;

    const auto count = static_cast<uint32_t>(entries.size() / entrySize);
    SortIndexEntries(keys, entries.data(), entrySize, count, order);
    const uint8_t* base = entries.data();
    refused.clear();
    failures.clear();
    if (pages.GetRootPageNumber() == 0) {
      // An empty tree is built bottom-up from the sorted keys; a failure there fails the build.
      TIndexBulkLoader loader(pages, keys);
      const uint8_t* previous = nullptr;
      for (size_t i = 0; i < order.size(); ++i) {
        // The entries come in key order from all over the buffer: the next ones are fetched
        // ahead.
        if (i + kLoadPrefetchDistance < order.size())
          __builtin_prefetch(base + order[i + kLoadPrefetchDistance] * entrySize);
        const uint8_t* entry = base + order[i] * entrySize;
        const auto number = LoadFieldValue<int32_t>(entry);
        const uint8_t* key = entry + sizeof(int32_t);
        if (unique && previous != nullptr && keys.CompareKeys(previous, key) == 0) {
          refused.push_back(number);
        } else {
          loader.Add(key, number);
          previous = key;
        }
      }
      loader.Finish();
    } else {
      for (uint32_t k : order) {
        const uint8_t* entry = base + k * entrySize;
        const auto number = LoadFieldValue<int32_t>(entry);
        const uint8_t* key = entry + sizeof(int32_t);
        try {
          TIndexTree tree(pages, keys);
          if (unique && tree.IsDuplicateKey(key))
            refused.push_back(number);
          else
            tree.AddIndexKey(key, number);
        } catch (const std::exception&) {
          failures.push_back(TIndexBuildFailure{number, std::current_exception()});
        }
      }
    }
    std::sort(refused.begin(), refused.end());
    std::sort(failures.begin(), failures.end(),
              [](const TIndexBuildFailure& a, const TIndexBuildFailure& b) {
                return a.RecordNumber < b.RecordNumber;
              });

    auto refusal = refused.begin();
    auto failure = failures.begin();
    for (int32_t i = first; i <= last; ++i) {
      if (refusal != refused.end() && *refusal == i) {
        ++refusal;
        if (SuppressKeyViolation)
          Removed.push_back(i);
        else
          report(i, [&] { TIndexTree(pages, keys).RaiseKeyViolation(); });
      } else if (failure != failures.end() && failure->RecordNumber == i) {
        const std::exception_ptr error = failure->Error;
        ++failure;
        report(i, [&] { std::rethrow_exception(error); });
      }
      const int32_t used = table.PhysicalRecordsUsed();
      const auto percent = static_cast<int32_t>(std::trunc(double(i) / double(used) * 100.0));
      if (percent >= lastReported + step) {
        cursor.DoProgress(static_cast<uint16_t>(percent));
        lastReported = percent;
      }
      if (stopped) break;
    }
    if (readError && !stopped) std::rethrow_exception(readError);
  }
  if (lastReported != 100) cursor.DoProgress(100);
  return !stopped;
}

void TDataCursor::TIndexBuildWork::FillDeferredIndexes() {
  FCursor.FDeferSecondaryIndexes = false;
  std::vector<int32_t> removed;
  for (uint8_t position = 1; position <= FCursor.IndexCount(); ++position)
    FillNewIndex(position, /*SuppressKeyViolation=*/true, removed);
  FCursor.SelectIndex(kPhysicalIndexPos);
}

void TDataCursor::TIndexBuildWork::RemoveRecordAfterKeyViolation(int32_t RecordNumber,
                                                                 uint32_t KeylessIndexes) {
  TDataCursor& cursor = FCursor;
  TRecord* slot = nullptr;
  if (!cursor.GetRecord(RecordNumber, /*ReadAhead=*/false, kDirectionNone, slot,
                        /*StampOriginal=*/false))
    cursor.RaiseError(ARCA_FILECORRUPT);
  try {
    TKeyBuffer key{};
    const uint8_t count = cursor.IndexCount();
    for (uint8_t position = 0; position <= count; ++position) {
      if ((KeylessIndexes >> position) & 1u) continue;
      cursor.SelectIndex(position);
      cursor.FIndexKeys.GetKeyValues(slot->Buffer(), key.data());
      TIndexTree(cursor.IndexPages(), cursor.FIndexKeys).DeleteIndexKey(key.data());
    }
    if (cursor.HasTextIndex()) {
      cursor.SelectIndex(kTextIndexPos);
      cursor.DeleteTextIndexKeys(std::span<const uint8_t>(slot->Buffer(), size_t(slot->Size())),
                                 cursor.IndexPages());
    }
    cursor.FDataTable->DecRecordCount();
    if (cursor.BlobFieldCount() > 0) {
      // Every chain is marked empty and stays with the slot for the next record that takes it.
      const std::span<uint8_t> buffer(slot->Buffer(), size_t(slot->Size()));
      cursor.DeleteAllBlobs(buffer);
      cursor.UpdateBlobSignatures(buffer, /*UsePhysicalFields=*/true);
      cursor.WriteChangedBlobs(buffer, /*UsePhysicalFields=*/true);
      cursor.UpdateBlobBlocks(buffer, /*ReuseBlockNumbers=*/false, /*UsePhysicalFields=*/true);
      cursor.FreeAllBlobs(/*ForceFree=*/false);
    }
    cursor.DeallocateRecord(*slot);
  } catch (...) {
    cursor.PutRecord(slot);
    throw;
  }
  cursor.PutRecord(slot);
  cursor.SelectIndex(kPhysicalIndexPos);
}

// --- Rebuilding and deleting ---

void TDataCursor::TIndexBuildWork::FillPrimaryIndexFromData() {
  TDataCursor& cursor = FCursor;
  TDataTable& table = *cursor.FDataTable;
  table.SetRecordCount(0);
  cursor.SelectIndex(kPhysicalIndexPos);
  TKeyBuffer key{};
  for (int32_t i = 1; i <= table.PhysicalRecordsUsed(); ++i) {
    TRecord* record = nullptr;
    if (!cursor.GetRecord(i, /*ReadAhead=*/false, kDirectionNone, record, /*StampOriginal=*/true))
      cursor.RaiseError(ARCA_FILECORRUPT);
    const bool live = record->Status() != kRecordDeleted;
    if (live) {
      cursor.SelectIndex(kPrimaryIndexPos);
      cursor.FIndexKeys.GetKeyValues(record->Buffer(), key.data());
    }
    cursor.PutRecord(record);
    if (!live) continue;
    table.IncRecordCount();
    TIndexTree(cursor.IndexPages(), cursor.FIndexKeys).AddIndexKey(key.data(), i);
    cursor.SelectIndex(kPhysicalIndexPos);
  }
}

void TDataCursor::RebuildPrimaryIndex() {
  RequireOpen();
  const uint8_t active = FIndexPos;
  const bool filtersInEffect = FFiltersInEffect;
  const bool lock = !FExclusive && !FMarkedReadOnly;
  if (lock) FDataTable->WriteLockTable();
  try {
    TIndexBuildWork(*this).FillPrimaryIndexFromData();
    // The definitions of the index file are written with its header.
    FDataTable->UpdateIndexDefinition(kPrimaryIndexPos, GetIndexDefinition(kPrimaryIndexPos));
  } catch (...) {
    try {
      FlushBuffers(/*ForceFlush=*/true, /*AdjustBuffers=*/false, /*ForceDataHeader=*/true,
                   /*ForceIndexHeader=*/true, /*ForceBlobHeader=*/false);
    } catch (...) {
      // The rebuild's failure is the one reported.
    }
    if (lock) FDataTable->WriteUnlockTable();
    throw;
  }
  try {
    FlushBuffers(/*ForceFlush=*/true, /*AdjustBuffers=*/false, /*ForceDataHeader=*/true,
                 /*ForceIndexHeader=*/true, /*ForceBlobHeader=*/false);
  } catch (...) {
    if (lock) FDataTable->WriteUnlockTable();
    throw;
  }
  if (lock) FDataTable->WriteUnlockTable();
  // The cursor keeps the order and filter state it had (none while it is being opened).
  if (active == kNoIndexPos) {
    FIndexKeys.Clear();
    FIndexPages.reset();
    FIndexPos = kNoIndexPos;
  } else {
    SelectIndex(kPhysicalIndexPos);
    SelectIndex(active);
  }
  FFiltersInEffect = filtersInEffect;
}

void TDataCursor::TIndexBuildWork::FreeIndexTree() {
  if (FCursor.GetRootPageNumber() <= 0) return;
  FreeIndexPages(FCursor.GetRootPageNumber(), 1);
  FCursor.SetRootPageNumber(0);
}

void TDataCursor::TIndexBuildWork::FreeIndexPages(int32_t PageNumber, int32_t Level) {
  TDataCursor& cursor = FCursor;
  if (Level > TIndexTree::kMaxIndexLevels)
    cursor.RaiseError(ARCA_INDEXCORRUPT, {}, cursor.IndexName());
  TPage* page = nullptr;
  if (!cursor.GetPage(PageNumber, page))
    cursor.RaiseError(ARCA_INDEXCORRUPT, {}, cursor.IndexName());
  std::vector<int32_t> children;
  if (!page->IsLeaf())
    for (int32_t k = 1; k <= page->NumberOfKeys(); ++k)
      children.push_back(page->GetRecordNumber(k));
  cursor.PutPage(page);
  for (int32_t child : children) FreeIndexPages(child, Level + 1);
  if (!cursor.GetPage(PageNumber, page))
    cursor.RaiseError(ARCA_INDEXCORRUPT, {}, cursor.IndexName());
  try {
    cursor.DeallocatePage(*page);
  } catch (...) {
    cursor.PutPage(page);
    throw;
  }
  cursor.PutPage(page);
}

void TDataCursor::DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                                   bool AdjustIndexDefinitions) {
  const uint8_t active = FIndexPos;
  const bool wasAutomatic = AutoPrimaryIndex();
  TIndexBuildWork work(*this);
  if (CurIndexPos != kPrimaryIndexPos || !wasAutomatic) {
    SelectIndex(CurIndexPos);
    work.FreeIndexTree();
  }
  SelectIndex(kPhysicalIndexPos);
  FDataTable->DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
  if (CurIndexPos == kPrimaryIndexPos && !wasAutomatic && AddPrimaryIfNeeded) {
    work.FillPrimaryIndexFromData();
    SelectIndex(kPhysicalIndexPos);
  }
  // The definition behind a position may have changed: load it again.
  if (active != kNoIndexPos && active != kPhysicalIndexPos && active <= IndexCount())
    SelectIndex(active);
}

void TDataCursor::DeleteIndex(std::string_view DeleteIndexName) {
  RequireOpen();
  CheckExclusive();
  CheckNotReadOnly();
  const std::string wanted = TrimmedName(DeleteIndexName);
  const uint8_t count = IndexCount();
  int32_t found = -1;
  for (uint8_t position = 0; position <= count && found < 0; ++position) {
    if (CompareTextInsensitive(TrimmedName(GetIndexDefinition(position).IndexName), wanted) == 0)
      found = position;
  }
  if (found < 0) RaiseError(ARCA_INVALIDINDEXNAME, {}, DeleteIndexName);
  const auto position = static_cast<uint8_t>(found);
  TIndexBuildWork(*this).DeleteIndexesAndReset(position, position);
}

void TDataCursor::DeleteAllIndexes() {
  RequireOpen();
  CheckExclusive();
  CheckNotReadOnly();
  TIndexBuildWork(*this).DeleteIndexesAndReset(IndexCount(), kPrimaryIndexPos);
}

void TDataCursor::TIndexBuildWork::DeleteIndexesAndReset(uint8_t Highest, uint8_t Lowest) {
  FCursor.ClearRange();
  try {
    for (int32_t position = Highest; position >= Lowest; --position)
      FCursor.DeleteIndexByPos(static_cast<uint8_t>(position), /*AddPrimaryIfNeeded=*/true,
                               /*AdjustIndexDefinitions=*/true);
  } catch (...) {
    try {
      ResetAfterIndexChange(kPrimaryIndexPos);
    } catch (...) {
      // The deletion's failure is the one reported.
    }
    throw;
  }
  FCursor.FlushBuffers(/*ForceFlush=*/true, /*AdjustBuffers=*/false, /*ForceDataHeader=*/true,
                       /*ForceIndexHeader=*/true, /*ForceBlobHeader=*/false);
  ResetAfterIndexChange(kPrimaryIndexPos);
}

void TDataCursor::TIndexBuildWork::ResetAfterIndexChange(uint8_t IndexPos) {
  TDataCursor& cursor = FCursor;
  cursor.ClearRange();
  if (IndexPos == kNoIndexPos) return;
  if (IndexPos != kPhysicalIndexPos && IndexPos != kPrimaryIndexPos &&
      IndexPos > cursor.IndexCount())
    IndexPos = kPrimaryIndexPos;
  // Reload the definition: it may have changed under the same position.
  cursor.SelectIndex(kPhysicalIndexPos);
  cursor.SelectIndex(IndexPos);
  cursor.UpdateFiltersInEffect();
  cursor.RefreshRangeAndFilters();
  cursor.SetToBegin();
}

// --- The active index ---

void TDataCursor::SetIndexPos(uint8_t Value) {
  RequireOpen();
  if (Value == FIndexPos) return;
  ResolvePosition();
  TReadScope read(*this);
  ClearRange();
  SelectIndex(Value);
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  DeferReposition();
}

void TDataCursor::SetIndexName(std::string_view Value) {
  RequireOpen();
  if (!IsPhysicalNavigation() && CompareTextInsensitive(IndexName(), Value) == 0) return;
  uint8_t position = 0;
  if (!FindIndexPos(Value, position)) RaiseError(ARCA_INVALIDINDEXNAME, {}, Value);
  SetIndexPos(position);
}

}  // namespace arca
