// UNION, INTERSECT and EXCEPT: the rows of every merged query folded, left to right, into the main
// query's result table through a temporary "Merge" index on the row digests.
//
// The INTERSECT mark is a hidden column, so it never takes part in a row's digest, and it is
// cleared after every INTERSECT step, so that any set operation that follows starts from
// unmarked rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/sql/data_query.h"
#include "dbengine/sql/select_rows.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"

namespace arca {

namespace {

constexpr std::string_view kMergeIndexName = "Merge";

bool IsIntersect(TMergeType type) {
  return type == mtIntersect || type == mtIntersectAll;
}

// The single key field is the record hash, so finding an equal row is one lookup. Without ALL the
// index is unique and admits one row for each digest; INTERSECT ALL and EXCEPT ALL need repeated
// digests and get a non-unique one.
void AddMergeIndex(TDataCursor& result, TMergeType type) {
  TIndexDefinition index;
  index.IndexName = std::string(kMergeIndexName);
  index.KeyFields[0] = kRecordHashKeyField;
  index.KeyFieldCount = 1;
  index.KeyUnique = type == mtUnion || type == mtIntersect || type == mtExcept;
  index.KeyCompressionType = icDuplicateByte;
  index.NoKeyStatistics = true;
  result.AddSecondaryIndex(index, true, false, false);
  result.SetIndexName(kMergeIndexName);
}

// Also runs after UNION ALL, which adds no index, and from the error path, where a range may still
// be set; hence both tests. It leaves the cursor on position 0.
void DropMergeIndex(TDataCursor& result) {
  if (result.RangeInEffect()) result.ResetRange();
  if (result.IndexExists(kMergeIndexName)) result.DeleteIndex(kMergeIndexName);
  result.SetIndexPos(0);
}

// The merged query's row as a row of the main result.
void BuildMainRow(TDataQuery& main, TDataQuery& merged, std::span<uint8_t> source,
                  std::span<uint8_t> row) {
  TDataCursor& result = *main.FResultTable;
  TDataCursor& other = *merged.FResultTable;
  // Must come before the loop: a blank source value is skipped there, and its column stays as
  // InitRecord left it.
  result.InitRecord(row);
  std::vector<uint8_t> value;
  // Counts visible columns only, since the main result is filled by position. For merged columns
  // a, a hidden one, and b, a goes to field 1 and b to field 2, while b is still read by its own
  // FResultNum.
  uint16_t number = 0;
  for (const auto& column : merged.FResultFields) {
    if (column->FIsHidden) continue;
    ++number;
    const TFieldDefinition& from = *other.GetFieldDefinition(column->FResultNum);
    const TFieldDefinition& to = *result.GetFieldDefinition(number);
    bool blank = true;
    if (from.DataType == dtBlob) {
      other.GetField(column->FResultNum, source, {}, blank);
      if (blank) continue;
      int32_t size = 0;
      other.OpenBlob(column->FResultNum, source, TDataCursor::kBlobOpenRead, false, false, size);
      value.assign(static_cast<size_t>(std::max(size, 0)), 0);
      int32_t read = 0;
      if (size > 0) other.GetBlob(column->FResultNum, source, 0, value.data(), size, read, false);
      other.FreeBlob(column->FResultNum, source, false);
      // The target BLOB is opened even when nothing was read, so an empty BLOB that is not null
      // does not turn into a null one.
      int32_t opened = 0;
      result.OpenBlob(number, row, TDataCursor::kBlobOpenReadWrite, false, false, opened);
      if (read > 0) result.PutBlob(number, row, 0, value.data(), read, false);
      continue;
    }
    // ConvertFieldValue works in place, so the buffer must hold the larger of both forms. A 4-byte
    // source for an 8-byte target gets 64 bytes.
    value.assign(std::max<size_t>({from.DataSize, to.DataSize, 64}), 0);
    other.GetField(column->FResultNum, source, std::span<uint8_t>(value.data(), from.DataSize),
                   blank);
    if (blank) continue;
    if ((from.DataType != to.DataType || from.DataSize != to.DataSize ||
         from.DataDecimals != to.DataDecimals) &&
        !ConvertFieldValue(from.DataType, from.DataSize, from.DataDecimals, to.DataType,
                           to.DataSize, to.DataDecimals, value.data()))
      main.ExecuteError(
          "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
          "operation");
    result.PutField(number, row, std::span<const uint8_t>(value.data(), to.DataSize), false, false);
  }
}

// The empty span asks for no value; only the blank flag matters, because a mark is either null or
// set.
bool MarkIsNull(TDataCursor& result, uint16_t mark, std::span<uint8_t> row) {
  bool blank = true;
  result.GetField(mark, row, {}, blank);
  return blank;
}

void SetMark(TDataCursor& result, uint16_t mark, std::span<uint8_t> row) {
  // The number 1 as a two-byte little-endian value.
  const uint8_t yes[2] = {1, 0};
  result.PutField(mark, row, yes, false, false);
  result.ModifyRecord(row, false, false, false);
}

// Applies one merged query row by row. For INTERSECT ALL with main rows A, A, B and merged rows A,
// C: A marks the first A, C finds nothing, and the unmarked second A and B are deleted, which
// leaves one A.
void MergeOne(TDataQuery& main, TDataQuery& merged, uint16_t mark) {
  TDataCursor& result = *main.FResultTable;
  TDataCursor& other = *merged.FResultTable;
  TResultRows rows(result);
  const std::span<uint8_t> row = rows.RowSpan();
  const std::span<uint8_t> found = rows.ScratchSpan();
  std::vector<uint8_t> source(other.RecordSize());
  const TMergeType type = merged.FMergeType;
  other.SetToBegin();
  while (other.GetNextRecord(source) == 0) {
    if (RecordSlotStatus(source.data()) != kRecordLive) continue;
    BuildMainRow(main, merged, source, row);
    // The hash is the whole key of the Merge index, so it must be in the row before any ExactFind.
    SetRecordSlotHash(row.data(), result.CalcRecordHash(row));
    switch (type) {
      case mtUnionAll:
        AppendResultRow(result, row);
        break;
      case mtUnion:
        // The hash was set above, so the append is told not to compute it again.
        if (!result.ExactFind(row, found)) AppendResultRow(result, row, false);
        break;
      case mtIntersect:
        // A repeated merged row finds the mark already set and does not write the record a second
        // time.
        if (result.ExactFind(row, found) && MarkIsNull(result, mark, found))
          SetMark(result, mark, found);
        break;
      case mtIntersectAll:
        if (result.ExactFind(row, found)) {
          // The range covers all rows with this digest. Marking the first unmarked one and
          // stopping lets each merged row account for at most one main row.
          result.SetRange(false, row, 1, row, 1);
          result.SetToBegin();
          while (result.GetNextRecord(found) == 0)
            if (MarkIsNull(result, mark, found)) {
              SetMark(result, mark, found);
              break;
            }
          result.ResetRange();
        }
        break;
      case mtExcept:
      case mtExceptAll:
        // One merged row removes one main row. Under EXCEPT ALL, main rows A, A and a single
        // merged A therefore leave one A.
        if (result.ExactFind(row, found)) result.DeleteRecord(found, false);
        break;
      default:
        break;
    }
    // Releases the BLOBs that BuildMainRow opened, whether or not the row was added.
    result.CancelAllBlobs(row);
  }
  if (!IsIntersect(type)) return;
  // A null mark means that no merged row matched.
  DeleteResultRows(result, [&](std::span<uint8_t> r) { return MarkIsNull(result, mark, r); });
  std::vector<uint8_t> cleared(result.RecordSize());
  result.SetToBegin();
  while (result.GetNextRecord(cleared) == 0) {
    result.PutField(mark, cleared, {}, false, false);
    result.ModifyRecord(cleared, false, false, false);
  }
}

}  // namespace

void MergeResults(TDataQuery& Query) {
  if (Query.FMergeQueries.empty()) return;
  TDataCursor& result = *Query.FResultTable;
  result.ForceRefresh();
  const bool intersect = std::any_of(Query.FMergeQueries.begin(), Query.FMergeQueries.end(),
                                     [](const auto& m) { return IsIntersect(m->FMergeType); });
  // The mark is the last field of the result. It is 0 without an INTERSECT, and then no branch of
  // MergeOne reads it.
  const uint16_t mark = intersect ? result.FieldCount() : 0;
  try {
    for (auto& merged : Query.FMergeQueries) {
      // The index is built anew for each step because its uniqueness depends on that step's type.
      if (merged->FMergeType != mtUnionAll) AddMergeIndex(result, merged->FMergeType);
      MergeOne(Query, *merged, mark);
      DropMergeIndex(result);
    }
  } catch (...) {
    DropMergeIndex(result);
    throw;
  }
  // The limit applies to the merged whole, so it has to wait for the last step.
  if (Query.FTopRows >= 0) TrimResultRows(Query, Query.FTopRows);
}

}  // namespace arca
