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
#include "dbengine/cursor/cursor_index_build_work.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"

namespace arca {

namespace {

using TChangedIndexes = std::array<bool, kMaxIndexDefinitions>;

// Gives each index position one bit of a 32-bit mask, so position 3 becomes 8. Positions have to
// stay below 32 for the shift to be defined.
uint32_t IndexBit(uint8_t IndexPos) {
  return uint32_t(1) << IndexPos;
}

}  // namespace

// Works in one order throughout: save the index file, settle all definitions, enter the keys of
// the live records into the changed indexes, then commit or copy the saved file back. Record data
// is left alone until the key loop has run to its end.
void TDataCursor::TAlterWork::RebuildChangedIndexes() {
  TIndexDefinitions& definitions = *IndexDefinitions;
  const uint8_t count = Cursor.IndexCount();
  const uint8_t wanted = NumberOfIndexes;
  // Decided before any definition is replaced, because the cursor's current definitions are the
  // old side of the comparison. Changed stop words or character sets alone are enough to rebuild
  // the text index.
  const bool textChanged = TextParamsChanged || Cursor.IndexDefinitionChanged(
                                                    Cursor.GetIndexDefinition(kTextIndexPos),
                                                    definitions[kTextIndexPos], FieldDefinitions);

  Cursor.FDataTable->InternalBackupIndex(*WorkDirectory);
  // Stays true while the catch block is responsible for copying the index file back. Both endings
  // below clear it before they deal with the backup themselves.
  bool restore = true;
  try {
    TChangedIndexes changed{};
    // Surplus indexes go from the top down, so each one deleted is the last at that moment: with 5
    // indexes and 3 wanted, position 5 goes first, then 4.
    for (uint8_t position = count; position > wanted; --position)
      Cursor.DeleteIndexByPos(position, /*AddPrimaryIfNeeded=*/false,
                              /*AdjustIndexDefinitions=*/true);
    // Runs only when indexes were added, so at most one of these two loops does anything. With 2
    // indexes and 4 wanted, positions 4 and 3 get their definitions and are marked for building.
    for (uint8_t position = wanted; position > count; --position) {
      Cursor.SetIndexDefinition(position, definitions[position]);
      changed[position] = true;
    }
    // The positions that exist both before and after. The loop starts at 0, so the primary index
    // is compared along with the secondary ones.
    const uint8_t kept = std::min(count, wanted);
    for (uint8_t position = 0; position <= kept; ++position) {
      if (!Cursor.IndexDefinitionChanged(Cursor.GetIndexDefinition(position), definitions[position],
                                         FieldDefinitions))
        continue;
      changed[position] = true;
      if (position == kPrimaryIndexPos && Cursor.AutoPrimaryIndex()) {
        // The automatic primary index gives its tree up only here.
        Cursor.SelectIndex(kPrimaryIndexPos);
        // The primary index has to be the selected one when its tree is freed. Physical order is
        // selected again right after it.
        TIndexBuildWork(Cursor).FreeIndexTree();
        Cursor.SelectIndex(kPhysicalIndexPos);
      } else {
        // The position stays in use and receives its new definition below, so the definitions
        // behind it must not move up.
        Cursor.DeleteIndexByPos(position, /*AddPrimaryIfNeeded=*/false,
                                /*AdjustIndexDefinitions=*/false);
      }
      Cursor.SetIndexDefinition(position, definitions[position]);
    }
    if (textChanged) {
      Cursor.DeleteIndexByPos(kTextIndexPos, /*AddPrimaryIfNeeded=*/false,
                              /*AdjustIndexDefinitions=*/false);
      Cursor.SetIndexDefinition(kTextIndexPos, definitions[kTextIndexPos]);
    }
    // Set only after the deletions and definitions above, which work with the old count.
    Cursor.SetIndexCount(wanted);
    Cursor.SelectIndex(kPhysicalIndexPos);

    bool rebuild = false;
    for (uint8_t position = 0; position <= wanted; ++position)
      rebuild = rebuild || changed[position];
    std::vector<std::pair<int32_t, uint32_t>> removed;
    bool completed = true;
    if (rebuild) {
      // The bits of all indexes being rebuilt, from which the keys missing for a refused record
      // are worked out.
      uint32_t changedMask = 0;
      std::vector<uint8_t> uniques;
      std::vector<uint8_t> positions;
      for (uint8_t position = 0; position <= wanted; ++position) {
        if (!changed[position]) continue;
        changedMask |= IndexBit(position);
        positions.push_back(position);
        // The primary index is checked for duplicates whatever its KeyUnique flag says.
        if (position == kPrimaryIndexPos || Cursor.GetIndexDefinition(position).KeyUnique)
          uniques.push_back(position);
      }
      std::vector<uint8_t> record(static_cast<size_t>(Cursor.PhysicalRecordSize()));
      TKeyBuffer key{};
      uint16_t percent = 0;
      for (int32_t i = 1; i <= Cursor.FDataTable->PhysicalRecordsUsed(); ++i) {
        TRecord* slot = nullptr;
        if (!Cursor.GetRecord(i, /*ReadAhead=*/false, kDirectionNone, slot, /*StampOriginal=*/true))
          Cursor.RaiseError(ARCA_FILECORRUPT);
        const bool live = slot->Status() != kRecordDeleted;
        // The record is copied so that its slot can be handed back before index pages are used.
        // The shorter of the two sizes bounds the copy.
        std::memcpy(record.data(), slot->Buffer(), std::min(record.size(), size_t(slot->Size())));
        Cursor.PutRecord(slot);
        if (live) {
          // The keys added so far: a record refused half-way leaves exactly these behind.
          uint32_t added = 0;
          try {
            // Every uniqueness check comes before the first key of the record is added.
            for (uint8_t position : uniques) {
              // The key layout and the index pages both follow the selected index, so the
              // selection comes before the key is made.
              Cursor.SelectIndex(position);
              Cursor.FIndexKeys.GetKeyValues(record.data(), key.data());
              TIndexTree tree(Cursor.IndexPages(), Cursor.FIndexKeys);
              // Compares with the keys of the records already entered, so the first holder in
              // physical order wins: if records 4 and 9 share a unique key, 4 keeps it and 9 is
              // refused.
              if (tree.IsDuplicateKey(key.data())) tree.RaiseKeyViolation();
            }
            for (uint8_t position : positions) {
              Cursor.SelectIndex(position);
              Cursor.FIndexKeys.GetKeyValues(record.data(), key.data());
              TIndexTree(Cursor.IndexPages(), Cursor.FIndexKeys).AddIndexKey(key.data(), i);
              // Set after the key is in, so an index whose insertion failed counts as having no
              // key for this record.
              added |= IndexBit(position);
            }
          } catch (const EEngineError& e) {
            // A key violation reports the index that refused the record. Other engine errors are
            // reported without a name.
            if (e.ErrorCode() == ARCA_KEYVIOL)
              DataLost(dlKeyViolation, e.EngineIndexName());
            else
              DataLost(dlUnknown, {});
            // Notes which rebuilt indexes lack the record's key. With positions 0, 2 and 3 changed
            // the mask is 13; if only position 0 was entered, 13 & ~1 leaves 12. A record that
            // fails the uniqueness check leaves the whole mask.
            if (Continue) removed.emplace_back(i, changedMask & ~added);
          } catch (const platform::Exception&) {
            DataLost(dlUnknown, {});
            if (Continue) removed.emplace_back(i, changedMask & ~added);
          }
          // Returns to physical order whether the record was entered or refused, before the next
          // record is read by number.
          Cursor.SelectIndex(kPhysicalIndexPos);
        }
        if (Progress.Advance(i, Cursor.FDataTable->PhysicalRecordsUsed(), percent))
          Cursor.DoProgress(percent);
        if (!Continue) break;
      }
      completed = Continue;
    }

    // Also reached when only the text index or no index changed; the list of refused records is
    // then empty.
    if (completed) {
      // A refused record goes only now, so that an abandoned rebuild has changed no record.
      for (const auto& [number, keyless] : removed)
        TIndexBuildWork(Cursor).RemoveRecordAfterKeyViolation(number, keyless);
      // The text index is built after the refused records have gone, so that it is made from the
      // records that remain.
      if (textChanged) {
        Cursor.SetTextIndexParams(&StopWords, SpaceChars, IncludeChars);
        Cursor.BuildTextIndex();
      }
      WriteAlteredDefinitions();
      // The new state is forced out, both headers included, before the backup that could undo it
      // is given up.
      Cursor.FlushBuffers(/*ForceFlush=*/true, /*AdjustBuffers=*/false, /*ForceDataHeader=*/true,
                          /*ForceIndexHeader=*/true, /*ForceBlobHeader=*/false);
      // Cleared before the backup is removed: a failure in that removal must not put the old index
      // file back over the finished one.
      restore = false;
      Cursor.FDataTable->InternalRestoreIndex(*WorkDirectory, /*RemoveOnly=*/true, SuppressBackups);
    } else {
      // Cleared first, so that a failure while copying back does not start a second restore in the
      // catch block.
      restore = false;
      // Buffers of the abandoned rebuild are dropped before the saved file returns. Headers and
      // indexes are read again only once it is in place.
      Cursor.FreeBuffers(/*AdjustBuffers=*/true, /*ReadHeaders=*/false, /*ReadIndexes=*/false);
      Cursor.FDataTable->InternalRestoreIndex(*WorkDirectory, /*RemoveOnly=*/false,
                                              /*RemoveBackup=*/true);
      Cursor.FreeBuffers(/*AdjustBuffers=*/true, /*ReadHeaders=*/true, /*ReadIndexes=*/true);
    }
  } catch (...) {
    // A failed rebuild leaves the index file as it was saved.
    if (restore) {
      try {
        Cursor.FreeBuffers(/*AdjustBuffers=*/true, /*ReadHeaders=*/false, /*ReadIndexes=*/false);
        Cursor.FDataTable->InternalRestoreIndex(*WorkDirectory, /*RemoveOnly=*/false,
                                                /*RemoveBackup=*/true);
        Cursor.FreeBuffers(/*AdjustBuffers=*/true, /*ReadHeaders=*/true, /*ReadIndexes=*/true);
      } catch (...) {
        // The rebuild's failure is the one reported.
      }
    }
    throw;
  }
  // Reached by a completed and by an abandoned rebuild alike, but not after an exception.
  uint16_t percent = 0;
  if (Progress.Finish(percent)) Cursor.DoProgress(percent);
}

}  // namespace arca
