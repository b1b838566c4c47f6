// The row loops of a SELECT that answers with a result table, and the pieces they share: result
// rows filled from the current source records, aggregate start values, folding rows into groups,
// the finishing passes of groups, and the merge of UNION, INTERSECT and EXCEPT.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "dbengine/sql/data_query.h"

namespace arca {

// A result row and a scratch row of the result table's size.
struct TResultRows {
  explicit TResultRows(const TDataCursor& Result)
      : Row(Result.RecordSize(), 0), Scratch(Result.RecordSize(), 0) {}
  std::span<uint8_t> RowSpan() { return Row; }
  std::span<uint8_t> ScratchSpan() { return Scratch; }
  std::vector<uint8_t> Row;
  std::vector<uint8_t> Scratch;
};

// Progress of a row loop over the driver table: reported when the driver's record changes and
// the percentage has grown by the session's step.
class TRowProgress {
 public:
  explicit TRowProgress(TDataQuery& Query);
  // False when the user aborted.
  bool Step();
  // The final 100 unless aborted or already reported.
  void Finish();
  bool Aborted() const { return FAborted; }

 private:
  TDataQuery& FQuery;
  int32_t FTotal;
  int32_t FRead = 1;
  int32_t FReported = 0;
  int32_t FLastRecord = -1;
  uint16_t FStep;
  bool FAborted = false;
};

// --- select_execution.cpp ---
// Reads the candidate rows with progress, skipping those the scan conditions refuse, and hands
// each to Row (false stops the loop); the source BLOBs are released after every row. False when
// the user aborted.
template <typename TRow>
bool ForEachCandidateRow(TDataQuery& Query, TRowProgress& Progress, TRow&& Row) {
  try {
    for (bool more = Query.ReadFirstRow(); more; more = Query.ReadNextRow()) {
      if (!Progress.Step()) break;
      // The calls are made only for what there is: a scan condition, BLOBs to release.
      const bool passes =
          (Query.FScanExpressionTokens == nullptr || Query.ScanConditionHolds()) &&
          (Query.FTempScanExpressionTokens == nullptr || Query.TempScanConditionHolds());
      const bool goOn = !passes || Row();
      if (Query.FHasBlobFields) Query.ReleaseRowBlobs();
      if (!goOn) break;
    }
  } catch (...) {
    Query.ReleaseRowBlobs();
    throw;
  }
  if (Progress.Aborted()) return false;
  Progress.Finish();
  return true;
}
// The plain and the DISTINCT row loops; false when aborted.
bool ExecuteRows(TDataQuery& Query, bool Distinct);
// The columns that are not computed, from the current source records, as start values.
void FillResultRow(TDataQuery& Query, std::span<uint8_t> Row);
// The computed columns that are not aggregate expressions.
void FillExpressionColumns(TDataQuery& Query, std::span<uint8_t> Row);
// Appends a result row, with its record hash unless the caller set it: without key checks (the
// RecordID that ends every key of a result keeps the keys unique) and auto-increment values.
void AppendResultRow(TDataCursor& Result, std::span<uint8_t> Row, bool SetRecordHash = true);
bool RowLimitReached(const TDataQuery& Query, int32_t Count);
// Deletes rows from the end of the primary index until Count remain.
void TrimResultRows(TDataQuery& Query, int32_t Count);
// Deletes every row of the active index for which Delete answers true.
void DeleteResultRows(TDataCursor& Result, const std::function<bool(std::span<uint8_t>)>& Delete);

// --- aggregates.cpp ---
// The start value of Column for a value (ValueSize bytes of the column's value type) into
// Target (at least 64 bytes), in the column's result type.
void InitialAggregateValue(const TResultField& Column, const uint8_t* Value, uint8_t* Target);
// Folds NewRow into GroupRow.
void AccumulateRow(TDataQuery& Query, std::span<uint8_t> NewRow, std::span<uint8_t> GroupRow);
void FinishAverages(TDataQuery& Query, std::span<uint8_t> Row);
void FillAggregateExpressions(TDataQuery& Query, std::span<uint8_t> Row);
bool HavingHolds(TDataQuery& Query, std::span<uint8_t> Row);
// Rows of the primary index in order with their RUNSUM columns replaced by running totals.
void ApplyRunningSums(TDataQuery& Query);

// --- grouping.cpp ---
bool ExecuteGroupedRows(TDataQuery& Query);
bool ExecuteSingleRow(TDataQuery& Query);

// --- set_operations.cpp ---
void MergeResults(TDataQuery& Query);

}  // namespace arca
