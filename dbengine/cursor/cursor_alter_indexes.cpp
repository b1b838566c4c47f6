// The index rebuild of an alteration: changed, added and removed indexes rebuilt in place, with the
// index file saved first and copied back when the alteration is abandoned or fails.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <utility>
#include <vector>
#include "dbengine/storage/values/data_types.h"

#include "dbengine/cursor/cursor_alter_work.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"

namespace arca {

namespace {

using TChangedIndexes = std::array<bool, kMaxIndexDefinitions>;

uint32_t IndexBit(uint8_t IndexPos) {
  return uint32_t(1) << IndexPos;
}

}  // namespace

void TDataCursor::RebuildChangedIndexes(TAlterWork& Work) {
  TIndexDefinitions& definitions = *Work.IndexDefinitions;
  const uint8_t count = IndexCount();
  const uint8_t wanted = Work.NumberOfIndexes;
  const bool textChanged =
      Work.TextParamsChanged ||
      IndexDefinitionChanged(GetIndexDefinition(kTextIndexPos), definitions[kTextIndexPos],
                             Work.FieldDefinitions);

  FDataTable->InternalBackupIndex(*Work.WorkDirectory);
  bool restore = true;
  try {
    TChangedIndexes changed{};
    for (uint8_t position = count; position > wanted; --position)
      DeleteIndexByPos(position, false, true);
    for (uint8_t position = wanted; position > count; --position) {
      SetIndexDefinition(position, definitions[position]);
      changed[position] = true;
    }
    const uint8_t kept = std::min(count, wanted);
    for (uint8_t position = 0; position <= kept; ++position) {
      if (!IndexDefinitionChanged(GetIndexDefinition(position), definitions[position],
                                  Work.FieldDefinitions))
        continue;
      changed[position] = true;
      if (position == kPrimaryIndexPos && AutoPrimaryIndex()) {
        // The automatic primary index gives its tree up only here.
        SelectIndex(kPrimaryIndexPos);
        if (GetRootPageNumber() > 0) {
          FreeIndexPages(GetRootPageNumber(), 1);
          SetRootPageNumber(0);
        }
        SelectIndex(kPhysicalIndexPos);
      } else {
        DeleteIndexByPos(position, false, false);
      }
      SetIndexDefinition(position, definitions[position]);
    }
    if (textChanged) {
      DeleteIndexByPos(kTextIndexPos, false, false);
      SetIndexDefinition(kTextIndexPos, definitions[kTextIndexPos]);
    }
    SetIndexCount(wanted);
    SelectIndex(kPhysicalIndexPos);

    bool rebuild = false;
    for (uint8_t position = 0; position <= wanted; ++position)
      rebuild = rebuild || changed[position];
    std::vector<std::pair<int32_t, uint32_t>> removed;
    bool completed = true;
    if (rebuild) {
      uint32_t changedMask = 0;
      std::vector<uint8_t> uniques;
      std::vector<uint8_t> positions;
      for (uint8_t position = 0; position <= wanted; ++position) {
        if (!changed[position]) continue;
        changedMask |= IndexBit(position);
        positions.push_back(position);
        if (position == kPrimaryIndexPos || GetIndexDefinition(position).KeyUnique)
          uniques.push_back(position);
      }
      std::vector<uint8_t> record(static_cast<size_t>(PhysicalRecordSize()));
      TKeyBuffer key{};
      uint16_t percent = 0;
      for (int32_t i = 1; i <= FDataTable->PhysicalRecordsUsed(); ++i) {
        TRecord* slot = nullptr;
        if (!GetRecord(i, false, kDirectionNone, slot, true)) RaiseError(ARCA_FILECORRUPT);
        const bool live = slot->Status() != kRecordDeleted;
        std::memcpy(record.data(), slot->Buffer(), std::min(record.size(), size_t(slot->Size())));
        PutRecord(slot);
        if (live) {
          // The keys added so far: a record refused half-way leaves exactly these behind.
          uint32_t added = 0;
          try {
            // Every uniqueness check comes before the first key of the record is added.
            for (uint8_t position : uniques) {
              SelectIndex(position);
              FIndexKeys.GetKeyValues(record.data(), key.data());
              TIndexTree tree(IndexPages(), FIndexKeys);
              if (tree.IsDuplicateKey(key.data())) tree.RaiseKeyViolation();
            }
            for (uint8_t position : positions) {
              SelectIndex(position);
              FIndexKeys.GetKeyValues(record.data(), key.data());
              TIndexTree(IndexPages(), FIndexKeys).AddIndexKey(key.data(), i);
              added |= IndexBit(position);
            }
          } catch (const EEngineError& e) {
            if (e.ErrorCode() == ARCA_KEYVIOL)
              Work.DataLost(*this, dlKeyViolation, e.EngineIndexName());
            else
              Work.DataLost(*this, dlUnknown, {});
            if (Work.Continue) removed.emplace_back(i, changedMask & ~added);
          } catch (const platform::Exception&) {
            Work.DataLost(*this, dlUnknown, {});
            if (Work.Continue) removed.emplace_back(i, changedMask & ~added);
          }
          SelectIndex(kPhysicalIndexPos);
        }
        if (Work.Progress.Advance(i, FDataTable->PhysicalRecordsUsed(), percent))
          DoProgress(percent);
        if (!Work.Continue) break;
      }
      completed = Work.Continue;
    }

    if (completed) {
      // A refused record goes only now, so that an abandoned rebuild has changed no record.
      for (const auto& [number, keyless] : removed) RemoveRecordAfterKeyViolation(number, keyless);
      if (textChanged) {
        SetTextIndexParams(&Work.StopWords, Work.SpaceChars, Work.IncludeChars);
        BuildTextIndex();
      }
      WriteAlteredDefinitions(Work);
      FlushBuffers(true, false, true, true, false);
      restore = false;
      FDataTable->InternalRestoreIndex(*Work.WorkDirectory, true, Work.SuppressBackups);
    } else {
      restore = false;
      FreeBuffers(true, false, false);
      FDataTable->InternalRestoreIndex(*Work.WorkDirectory, false, true);
      FreeBuffers(true, true, true);
    }
  } catch (...) {
    // A failed rebuild leaves the index file as it was saved.
    if (restore) {
      try {
        FreeBuffers(true, false, false);
        FDataTable->InternalRestoreIndex(*Work.WorkDirectory, false, true);
        FreeBuffers(true, true, true);
      } catch (...) {
        // The rebuild's failure is the one reported.
      }
    }
    throw;
  }
  uint16_t percent = 0;
  if (Work.Progress.Finish(percent)) DoProgress(percent);
}

}  // namespace arca
