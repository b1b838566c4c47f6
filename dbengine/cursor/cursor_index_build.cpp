// Building, rebuilding and deleting indexes, and choosing the active one.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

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
  BuildNewIndex(NewIndexDefinition, true, SuppressKeyViolation);
}

void TDataCursor::AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                                    bool /*SendProgress*/, bool /*SendDataLost*/) {
  BuildNewIndex(NewIndexDefinition, false, SuppressKeyViolation);
}

void TDataCursor::CalcNewIndexKeySize(TIndexDefinition& Definition, bool Primary) {
  int32_t size = 0;
  uint8_t count = 0;
  while (count < kMaxIndexKeyFields && Definition.KeyFields[count] != 0) {
    size += GetKeyFieldSize(*GetPhysicalFieldDefinition(Definition.KeyFields[count])) + 1;
    ++count;
  }
  if (size > kMaxKeyLength || size > IndexPageBufferSize() / 3 || (!Primary && size == 0))
    RaiseError(ARCA_INVALIDKEY, {},
               Primary ? std::string(kPrimaryIndexErrorName) : Definition.IndexName);
  if (!Primary && !Definition.KeyUnique) size += kKeyRecordIDSize;
  Definition.KeySize = static_cast<uint16_t>(size);
  Definition.KeyFieldCount = count;
}

void TDataCursor::BuildNewIndex(TIndexDefinition& Definition, bool Primary,
                                bool SuppressKeyViolation) {
  RequireOpen();
  FDataDirectory->CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  CalcNewIndexKeySize(Definition, Primary);
  const uint8_t previous = FIndexPos;

  FDataTable->InternalBackupIndex(*FDataDirectory);
  bool restore = true;
  try {
    uint8_t position = kPrimaryIndexPos;
    if (Primary) {
      // The automatic index's tree gives way to the new one; any other primary index is refused
      // by the registration.
      if (AutoPrimaryIndex() && FDataTable->GetRootPageNumber(kPrimaryIndexPos) > 0) {
        SelectIndex(kPrimaryIndexPos);
        FreeIndexPages(GetRootPageNumber(), 1);
        SetRootPageNumber(0);
      }
      SelectIndex(kPhysicalIndexPos);
      FDataTable->AddPrimaryIndex(Definition);
    } else {
      FDataTable->AddSecondaryIndex(Definition);
      position = IndexCount();
    }

    bool completed = true;
    // Whether there is anything to index is the table's matter, not the range's or filters'.
    if (TotalRecordCount() > 0 || FDataTable->PhysicalRecordsUsed() > 0) {
      std::vector<int32_t> removed;
      completed = FillNewIndex(position, SuppressKeyViolation, removed);
      if (completed) {
        for (int32_t number : removed)
          RemoveRecordAfterKeyViolation(number, uint32_t(1) << position);
      }
    }
    if (completed) {
      FlushBuffers(true, false, true, true, false);
      restore = false;
      FDataTable->InternalRestoreIndex(*FDataDirectory, true, true);
    } else {
      restore = false;
      FDataTable->InternalRestoreIndex(*FDataDirectory, false, true);
      FreeBuffers(true, true, true);
    }
  } catch (...) {
    // A failed build leaves the table as it was: nothing of the data file has changed yet.
    if (restore) {
      try {
        FreeBuffers(true, false, false);
        FDataTable->InternalRestoreIndex(*FDataDirectory, false, true);
        FreeBuffers(true, true, true);
      } catch (...) {
        // The build's failure is the one reported.
      }
    }
    try {
      ResetAfterIndexChange(previous);
    } catch (...) {
    }
    throw;
  }
  ResetAfterIndexChange(previous);
}

bool TDataCursor::FillNewIndex(uint8_t NewIndexPos, bool SuppressKeyViolation,
                               std::vector<int32_t>& Removed) {
  const bool unique = NewIndexPos == kPrimaryIndexPos || GetIndexDefinition(NewIndexPos).KeyUnique;
  const int32_t step = ProgressPercent();
  int32_t lastReported = 0;
  bool stopAsking = false;
  bool stopped = false;

  // The new index's keys and pages, loaded once for the whole build; the records are read in
  // physical order with the data file's forward read-ahead.
  SelectIndex(NewIndexPos);
  const TIndexKeys keys = FIndexKeys;
  TIndexFilePages pages(FDataTable->IndexFile(), NewIndexPos, this);
  SelectIndex(kPhysicalIndexPos);
  const TSequentialReadScope sequential(*this, FDataTable->DataFile().ReadAheadBuffers());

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
          DoDataLost(dlKeyViolation, e.EngineIndexName(), keepGoing, stopAsking);
        else
          DoDataLost(dlUnknown, {}, keepGoing, stopAsking);
      }
      if (violation && keepGoing) Removed.push_back(RecordNumber);
    } catch (const std::exception&) {
      DoDataLost(dlUnknown, {}, keepGoing, stopAsking);
    }
    if (!keepGoing) stopped = true;
  };

  int32_t next = 1;
  while (!stopped && next <= FDataTable->PhysicalRecordsUsed()) {
    const int32_t first = next;
    const size_t wanted =
        std::min(runEntries, size_t(FDataTable->PhysicalRecordsUsed() - first + 1));
    entries.clear();
    entries.reserve(wanted * entrySize);
    std::exception_ptr readError;
    try {
      for (; next <= FDataTable->PhysicalRecordsUsed() && entries.size() < wanted * entrySize;
           ++next) {
        TRecord* record = nullptr;
        if (!GetRecord(next, true, kDirectionForward, record, true)) RaiseError(ARCA_FILECORRUPT);
        if (record->Status() != kRecordDeleted) {
          const size_t at = entries.size();
          entries.resize(at + entrySize);
          StoreFieldValue<int32_t>(&entries[at], next);
          keys.GetKeyValues(record->Buffer(), &entries[at + sizeof(int32_t)]);
        }
        PutRecord(record);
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
      const int32_t used = FDataTable->PhysicalRecordsUsed();
      const auto percent = static_cast<int32_t>(std::trunc(double(i) / double(used) * 100.0));
      if (percent >= lastReported + step) {
        DoProgress(static_cast<uint16_t>(percent));
        lastReported = percent;
      }
      if (stopped) break;
    }
    if (readError && !stopped) std::rethrow_exception(readError);
  }
  if (lastReported != 100) DoProgress(100);
  return !stopped;
}

void TDataCursor::FillDeferredIndexes() {
  FDeferSecondaryIndexes = false;
  std::vector<int32_t> removed;
  for (uint8_t position = 1; position <= IndexCount(); ++position)
    FillNewIndex(position, true, removed);
  SelectIndex(kPhysicalIndexPos);
}

void TDataCursor::RemoveRecordAfterKeyViolation(int32_t RecordNumber, uint32_t KeylessIndexes) {
  TRecord* slot = nullptr;
  if (!GetRecord(RecordNumber, false, kDirectionNone, slot, false)) RaiseError(ARCA_FILECORRUPT);
  try {
    TKeyBuffer key{};
    const uint8_t count = IndexCount();
    for (uint8_t position = 0; position <= count; ++position) {
      if ((KeylessIndexes >> position) & 1u) continue;
      SelectIndex(position);
      FIndexKeys.GetKeyValues(slot->Buffer(), key.data());
      TIndexTree(IndexPages(), FIndexKeys).DeleteIndexKey(key.data());
    }
    if (HasTextIndex()) {
      SelectIndex(kTextIndexPos);
      DeleteTextIndexKeys(std::span<const uint8_t>(slot->Buffer(), size_t(slot->Size())),
                          IndexPages());
    }
    FDataTable->DecRecordCount();
    if (BlobFieldCount() > 0) {
      // Every chain is marked empty and stays with the slot for the next record that takes it.
      const std::span<uint8_t> buffer(slot->Buffer(), size_t(slot->Size()));
      DeleteAllBlobs(buffer);
      UpdateBlobSignatures(buffer, true);
      WriteChangedBlobs(buffer, true);
      UpdateBlobBlocks(buffer, false, true);
      FreeAllBlobs(false);
    }
    DeallocateRecord(*slot);
  } catch (...) {
    PutRecord(slot);
    throw;
  }
  PutRecord(slot);
  SelectIndex(kPhysicalIndexPos);
}

// --- Rebuilding and deleting ---

void TDataCursor::FillPrimaryIndexFromData() {
  FDataTable->SetRecordCount(0);
  SelectIndex(kPhysicalIndexPos);
  TKeyBuffer key{};
  for (int32_t i = 1; i <= FDataTable->PhysicalRecordsUsed(); ++i) {
    TRecord* record = nullptr;
    if (!GetRecord(i, false, kDirectionNone, record, true)) RaiseError(ARCA_FILECORRUPT);
    const bool live = record->Status() != kRecordDeleted;
    if (live) {
      SelectIndex(kPrimaryIndexPos);
      FIndexKeys.GetKeyValues(record->Buffer(), key.data());
    }
    PutRecord(record);
    if (!live) continue;
    FDataTable->IncRecordCount();
    TIndexTree(IndexPages(), FIndexKeys).AddIndexKey(key.data(), i);
    SelectIndex(kPhysicalIndexPos);
  }
}

void TDataCursor::RebuildPrimaryIndex() {
  RequireOpen();
  const uint8_t active = FIndexPos;
  const bool filtersInEffect = FFiltersInEffect;
  const bool lock = !FExclusive && !FMarkedReadOnly;
  if (lock) FDataTable->WriteLockTable();
  try {
    FillPrimaryIndexFromData();
    // The definitions of the index file are written with its header.
    FDataTable->UpdateIndexDefinition(kPrimaryIndexPos, GetIndexDefinition(kPrimaryIndexPos));
  } catch (...) {
    try {
      FlushBuffers(true, false, true, true, false);
    } catch (...) {
    }
    if (lock) FDataTable->WriteUnlockTable();
    throw;
  }
  try {
    FlushBuffers(true, false, true, true, false);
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

void TDataCursor::FreeIndexPages(int32_t PageNumber, int32_t Level) {
  if (Level > TIndexTree::kMaxIndexLevels) RaiseError(ARCA_INDEXCORRUPT, {}, IndexName());
  TPage* page = nullptr;
  if (!GetPage(PageNumber, page)) RaiseError(ARCA_INDEXCORRUPT, {}, IndexName());
  std::vector<int32_t> children;
  if (!page->IsLeaf())
    for (int32_t k = 1; k <= page->NumberOfKeys(); ++k)
      children.push_back(page->GetRecordNumber(k));
  PutPage(page);
  for (int32_t child : children) FreeIndexPages(child, Level + 1);
  if (!GetPage(PageNumber, page)) RaiseError(ARCA_INDEXCORRUPT, {}, IndexName());
  try {
    DeallocatePage(*page);
  } catch (...) {
    PutPage(page);
    throw;
  }
  PutPage(page);
}

void TDataCursor::DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                                   bool AdjustIndexDefinitions) {
  const uint8_t active = FIndexPos;
  const bool wasAutomatic = AutoPrimaryIndex();
  if (CurIndexPos != kPrimaryIndexPos || !wasAutomatic) {
    SelectIndex(CurIndexPos);
    if (GetRootPageNumber() > 0) {
      FreeIndexPages(GetRootPageNumber(), 1);
      SetRootPageNumber(0);
    }
  }
  SelectIndex(kPhysicalIndexPos);
  FDataTable->DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
  if (CurIndexPos == kPrimaryIndexPos && !wasAutomatic && AddPrimaryIfNeeded) {
    FillPrimaryIndexFromData();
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
  ClearRange();
  try {
    DeleteIndexByPos(static_cast<uint8_t>(found), true, true);
  } catch (...) {
    try {
      ResetAfterIndexChange(kPrimaryIndexPos);
    } catch (...) {
    }
    throw;
  }
  FlushBuffers(true, false, true, true, false);
  ResetAfterIndexChange(kPrimaryIndexPos);
}

void TDataCursor::DeleteAllIndexes() {
  RequireOpen();
  CheckExclusive();
  CheckNotReadOnly();
  ClearRange();
  try {
    for (int32_t position = IndexCount(); position >= 0; --position)
      DeleteIndexByPos(static_cast<uint8_t>(position), true, true);
  } catch (...) {
    try {
      ResetAfterIndexChange(kPrimaryIndexPos);
    } catch (...) {
    }
    throw;
  }
  FlushBuffers(true, false, true, true, false);
  ResetAfterIndexChange(kPrimaryIndexPos);
}

void TDataCursor::ResetAfterIndexChange(uint8_t IndexPos) {
  ClearRange();
  if (IndexPos == kNoIndexPos) return;
  if (IndexPos != kPhysicalIndexPos && IndexPos != kPrimaryIndexPos && IndexPos > IndexCount())
    IndexPos = kPrimaryIndexPos;
  // Reload the definition: it may have changed under the same position.
  SelectIndex(kPhysicalIndexPos);
  SelectIndex(IndexPos);
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  SetToBegin();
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
