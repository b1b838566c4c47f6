// The row loops of grouped SELECTs: rows folded into their group rows through the "GroupBy"
// index, and the single row of aggregates without GROUP BY (with its two shortcuts through the
// driver table: COUNT(*) from the filtered record count, MIN and MAX from an index).
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dbengine/sql/data_query.h"
#include "dbengine/sql/group_key_table.h"
#include "dbengine/sql/select_rows.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// Fills the row from the current source records.
void FillRow(TDataQuery& Query, std::span<uint8_t> Row) {
  TDataCursor& result = *Query.FResultTable;
  result.InitRecord(Row);
  FillResultRow(Query, Row);
  if (Query.FHasExpressions) FillExpressionColumns(Query, Row);
}

// Every row of the index in order, written back after Change.
template <typename Change>
void RewriteRows(TDataCursor& Result, uint8_t IndexPos, Change&& ChangeRow) {
  const uint8_t active = Result.IndexPos();
  Result.ForceRefresh();
  Result.SetIndexPos(IndexPos);
  std::vector<uint8_t> row(Result.RecordSize());
  Result.SetToBegin();
  while (Result.GetNextRecord(row) == 0) {
    ChangeRow(std::span<uint8_t>(row));
    Result.ModifyRecord(row, false, false, false);
  }
  Result.SetIndexPos(active);
}

bool SimpleFunctionRow(TDataQuery& Query, std::span<uint8_t> Row) {
  TDataCursor& result = *Query.FResultTable;
  TSourceTable& driver = *Query.FSourceTables.front();
  const TResultField& column = *Query.FResultFields.front();
  result.InitRecord(Row);
  if (column.FCountAll) {
    uint8_t count[4];
    StoreFieldValue<int32_t>(count, driver.FDataCursor->RecordCount());
    result.PutField(column.FResultNum, Row, count, false, false);
    return true;
  }
  TDataCursor& cursor = *driver.FDataCursor;
  const uint8_t previous = cursor.IndexPos();
  cursor.SetIndexPos(Query.FSimpleFunctionIndexPos);
  const TIndexDefinition& index = cursor.GetIndexDefinition(Query.FSimpleFunctionIndexPos);
  const bool descending = index.KeyDescendingFields[0] || index.KeyDescending;
  const bool forward = (column.FCalculationType == rcMin) != descending;
  try {
    const std::span<uint8_t> record(driver.FCurRecordBuffer.get(), driver.FRecordSize);
    for (forward ? driver.FirstRecord() : driver.LastRecord(); !driver.OutsideRecords();
         forward ? driver.NextRecord() : driver.PriorRecord()) {
      bool blank = true;
      cursor.GetField(column.FFieldNum, record, {}, blank);
      if (blank) continue;
      FillResultRow(Query, Row);
      break;
    }
  } catch (...) {
    cursor.SetIndexPos(previous);
    throw;
  }
  cursor.SetIndexPos(previous);
  return true;
}

// The groups of an execution gathered in memory by their "GroupBy" keys: hashed when the key
// bytes compare as the values do, else ordered as the index compares them. They are written to
// the result table when too many have gathered and at the end (a group that an earlier write left
// in the table takes the gathered one in).
class TGroupCache {
 public:
  static constexpr size_t kMaxGroups = 16384;

  explicit TGroupCache(TDataQuery& Query)
      : FQuery(Query),
        FResult(*Query.FResultTable),
        FKeys(FResult.IndexKeys()),
        FLength(FKeys.CompareLength(static_cast<int32_t>(Query.FGroupByFields.size()), 0)),
        FHashedKeys(HashedKeys(Query)),
        FRowSize(FResult.RecordSize()),
        FHashed(FLength, FHashedKeys ? FRowSize : 0),
        FOrdered(TKeyOrder{&FKeys, FLength}),
        FBatchRows(FHashedKeys ? kBatch * FRowSize : 0),
        FBatchKeys(FHashedKeys ? kBatch * FKeys.KeySize() : 0) {}

  // Groups are gathered when their rows hold no BLOB (a LIST) and no row limit counts them.
  static bool Usable(const TDataQuery& Query) {
    if (Query.FMaxNumOfRows >= 0) return false;
    for (const auto& column : Query.FResultFields)
      if (column->FResultDataType == dtBlob) return false;
    return true;
  }

  // Hashed keys go in batches: the slots and groups of a batch's keys are fetched into the cache
  // together before its rows are folded in order.
  void Add(std::span<uint8_t> Row) {
    if (!FHashedKeys) {
      TKeyBuffer key;
      FKeys.GetKeyValues(Row.data(), key.data());
      FKey.assign(reinterpret_cast<const char*>(key.data()), FLength);
      const size_t group = FindOrdered();
      if (group != TGroupKeyTable::kMissing) {
        AccumulateRow(FQuery, Row, GroupRow(group));
        return;
      }
      if (Count() == kMaxGroups) WriteGroups(false);
      FOrdered.emplace(FKey, FOrderedCount++);
      FOrderedRows.insert(FOrderedRows.end(), Row.begin(), Row.begin() + FRowSize);
      return;
    }
    uint8_t* row = FBatchRows.data() + FBatched * FRowSize;
    std::memcpy(row, Row.data(), FRowSize);
    uint8_t* key = FBatchKeys.data() + FBatched * FKeys.KeySize();
    FKeys.GetKeyValues(row, key);
    FBatchHashes[FBatched] = FHashed.Hash(key);
    FHashed.PrefetchSlot(FBatchHashes[FBatched]);
    if (++FBatched == kBatch) FoldBatch();
  }

  // Every gathered group into the table (the batch folded in first). Final: the last write; when
  // it is the only one, the rows are finished (averages, aggregate expressions) before they are
  // appended.
  void Write(bool Final = false) {
    FoldBatch();
    WriteGroups(Final);
  }

  // The rows reached the table finished.
  bool Finished() const { return FFinished; }

 private:
  static constexpr size_t kBatch = 16;

  void FoldBatch() {
    for (size_t i = 0; i < FBatched; ++i) FHashed.PrefetchGroup(FBatchHashes[i]);
    for (size_t i = 0; i < FBatched; ++i) {
      const std::span<uint8_t> row(FBatchRows.data() + i * FRowSize, FRowSize);
      const uint8_t* key = FBatchKeys.data() + i * FKeys.KeySize();
      const size_t group = FHashed.Find(key, FBatchHashes[i]);
      if (group != TGroupKeyTable::kMissing) {
        AccumulateRow(FQuery, row, GroupRow(group));
        continue;
      }
      if (Count() == kMaxGroups) WriteGroups(false);
      std::memcpy(FHashed.Row(FHashed.Add(key)), row.data(), FRowSize);
    }
    FBatched = 0;
  }

  void WriteGroups(bool Final) {
    const bool finish = Final && !FWritten && !FQuery.FHasRunSums;
    const size_t count = Count();
    if (!FWritten) {
      // The table is empty: the groups go in together.
      std::vector<std::span<uint8_t>> rows;
      rows.reserve(count);
      for (size_t group = 0; group < count; ++group) {
        rows.push_back(GroupRow(group));
        if (finish) FinishRow(rows.back());
      }
      FResult.AppendResultRecords(rows, true);
    } else {
      std::vector<uint8_t> stored(FResult.RecordSize());
      for (size_t group = 0; group < count; ++group) {
        const std::span<uint8_t> span = GroupRow(group);
        if (FResult.ExactFind(span, stored)) {
          AccumulateRow(FQuery, span, stored);
          FResult.ModifyRecord(stored, false, false, false);
        } else {
          AppendResultRow(FResult, span);
        }
      }
    }
    FHashed.Clear();
    FOrdered.clear();
    FOrderedRows.clear();
    FOrderedCount = 0;
    FWritten = true;
    FFinished = finish;
  }

  struct TKeyOrder {
    const TIndexKeys* Keys;
    uint16_t Length;
    bool operator()(const std::string& First, const std::string& Second) const {
      return Keys->CompareKeys(reinterpret_cast<const uint8_t*>(First.data()),
                               reinterpret_cast<const uint8_t*>(Second.data()), Length) < 0;
    }
  };

  static bool HashedKeys(const TDataQuery& Query) {
    for (const auto& entry : Query.FGroupByFields) {
      if (entry->FFieldNum < 1 || entry->FFieldNum > Query.FResultFields.size()) return false;
      if (!KeyBytesCompareAsValues(Query.FResultFields[entry->FFieldNum - 1u]->FResultDataType))
        return false;
    }
    return true;
  }

  size_t Count() const { return FHashedKeys ? FHashed.Count() : FOrderedCount; }

  std::span<uint8_t> GroupRow(size_t Group) {
    uint8_t* row = FHashedKeys ? FHashed.Row(Group) : FOrderedRows.data() + Group * FRowSize;
    return std::span<uint8_t>(row, FRowSize);
  }

  size_t FindOrdered() const {
    const auto found = FOrdered.find(FKey);
    return found != FOrdered.end() ? found->second : TGroupKeyTable::kMissing;
  }

  void FinishRow(std::span<uint8_t> Row) {
    FinishAverages(FQuery, Row);
    if (FQuery.FHasAggregateCalcs) FillAggregateExpressions(FQuery, Row);
  }

  TDataQuery& FQuery;
  TDataCursor& FResult;
  const TIndexKeys& FKeys;
  uint16_t FLength;
  bool FHashedKeys;
  size_t FRowSize;
  std::string FKey;
  // Hashed keys: the groups and their rows; else the groups in order, their rows side by side.
  TGroupKeyTable FHashed;
  std::map<std::string, size_t, TKeyOrder> FOrdered;
  std::vector<uint8_t> FOrderedRows;
  size_t FOrderedCount = 0;
  // The batch of rows not yet folded in, with their keys and the keys' hashes.
  std::vector<uint8_t> FBatchRows;
  std::vector<uint8_t> FBatchKeys;
  uint64_t FBatchHashes[kBatch] = {};
  size_t FBatched = 0;
  bool FWritten = false;
  bool FFinished = false;
};

// The rows folded into their group rows straight in the result table.
bool FoldRowsInTable(TDataQuery& Query) {
  TDataCursor& result = *Query.FResultTable;
  TResultRows rows(result);
  const std::span<uint8_t> row = rows.RowSpan();
  const std::span<uint8_t> group = rows.ScratchSpan();
  TRowProgress progress(Query);
  int32_t groups = 0;
  return ForEachCandidateRow(Query, progress, [&] {
    FillRow(Query, row);
    if (result.ExactFind(row, group)) {
      AccumulateRow(Query, row, group);
      result.ModifyRecord(group, false, false, false);
      result.CancelAllBlobs(row);
    } else if (!RowLimitReached(Query, groups)) {
      AppendResultRow(result, row);
      ++groups;
    } else {
      result.CancelAllBlobs(row);
    }
    return true;
  });
}

}  // namespace

bool ExecuteGroupedRows(TDataQuery& Query) {
  TDataCursor& result = *Query.FResultTable;
  bool finished = false;
  bool completed = false;
  if (TGroupCache::Usable(Query)) {
    TResultRows rows(result);
    const std::span<uint8_t> row = rows.RowSpan();
    TGroupCache cache(Query);
    TRowProgress progress(Query);
    completed = ForEachCandidateRow(Query, progress, [&] {
      FillRow(Query, row);
      cache.Add(row);
      return true;
    });
    cache.Write(completed);
    finished = cache.Finished();
  } else {
    completed = FoldRowsInTable(Query);
  }
  if (!completed) return false;
  if (Query.FHasRunSums) ApplyRunningSums(Query);
  if (!finished && (Query.FHasAvgs || Query.FHasStdDevs || Query.FHasAggregateCalcs))
    RewriteRows(result, 1, [&](std::span<uint8_t> changed) {
      FinishAverages(Query, changed);
      if (Query.FHasAggregateCalcs) FillAggregateExpressions(Query, changed);
    });
  if (Query.FHavingExpressionTokens != nullptr)
    DeleteResultRows(result, [&](std::span<uint8_t> found) { return !HavingHolds(Query, found); });
  if (Query.FTopRows >= 0 && Query.FMergeQueries.empty()) TrimResultRows(Query, Query.FTopRows);
  return true;
}

bool ExecuteSingleRow(TDataQuery& Query) {
  TDataCursor& result = *Query.FResultTable;
  TResultRows rows(result);
  const std::span<uint8_t> row = rows.RowSpan();
  const std::span<uint8_t> next = rows.ScratchSpan();
  TRowProgress progress(Query);
  if (Query.FSimpleFunctionResult && Query.FScanExpressionTokens == nullptr &&
      Query.FTempScanExpressionTokens == nullptr) {
    SimpleFunctionRow(Query, row);
    progress.Finish();
  } else {
    result.InitRecord(row);
    int32_t count = 0;
    const bool completed = ForEachCandidateRow(Query, progress, [&] {
      if (RowLimitReached(Query, count)) return false;
      if (count++ == 0) {
        FillRow(Query, row);
        return true;
      }
      FillRow(Query, next);
      AccumulateRow(Query, next, row);
      result.CancelAllBlobs(next);
      return true;
    });
    if (!completed) return false;
    if (count == 0) {
      // No row: every COUNT is 0, every other aggregate NULL.
      for (const auto& column : Query.FResultFields)
        if (column->FCalculationType == rcCount) {
          uint8_t zero[4];
          StoreFieldValue<int32_t>(zero, 0);
          result.PutField(column->FResultNum, row, zero, false, false);
        }
    }
  }
  if (Query.FHasAvgs || Query.FHasStdDevs) FinishAverages(Query, row);
  if (Query.FHasAggregateCalcs) FillAggregateExpressions(Query, row);
  AppendResultRow(result, row);
  return true;
}

}  // namespace arca
