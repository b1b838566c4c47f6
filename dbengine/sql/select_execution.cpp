// Execution of a SELECT: the frame (filters reset, tables refreshed, WHERE conditions placed,
// joins ordered, the row loop by the query's shape, the merge of other queries), the plain and
// DISTINCT row loops with TOP and the row limit, and the result rows filled from the source rows.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <vector>

#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/field_values.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/select_rows.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/key_bytes.h"
#include "dbengine/storage/values/value_convert.h"

namespace arca {

namespace {

constexpr size_t kValueRoom = 1024;

// The result cursor keeps the source rows' record identities while one table is read into an
// automatic primary index.
class TKeptRecordIDs {
 public:
  TKeptRecordIDs(TDataCursor& Result, bool Keep) : FResult(Result), FKeep(Keep) {
    if (FKeep) FResult.SetSuppressRecordIDs(true);
  }
  ~TKeptRecordIDs() {
    if (FKeep) FResult.SetSuppressRecordIDs(false);
  }
  TKeptRecordIDs(const TKeptRecordIDs&) = delete;
  TKeptRecordIDs& operator=(const TKeptRecordIDs&) = delete;
  bool Keep() const { return FKeep; }

 private:
  TDataCursor& FResult;
  bool FKeep;
};

void PutValue(TDataCursor& Result, uint16_t Number, std::span<uint8_t> Row, const void* Value,
              size_t Size) {
  Result.PutField(Number, Row, std::span<const uint8_t>(static_cast<const uint8_t*>(Value), Size),
                  false, false);
}

void PutInteger(TDataCursor& Result, uint16_t Number, std::span<uint8_t> Row, int32_t Value) {
  uint8_t bytes[4];
  StoreFieldValue<int32_t>(bytes, Value);
  PutValue(Result, Number, Row, bytes, sizeof(bytes));
}

void PutFloat(TDataCursor& Result, uint16_t Number, std::span<uint8_t> Row, double Value) {
  uint8_t bytes[8];
  StoreFieldValue<double>(bytes, Value);
  PutValue(Result, Number, Row, bytes, sizeof(bytes));
}

// Writes Bytes as the whole value of the row's BLOB column.
void PutBlobValue(TDataCursor& Result, uint16_t Number, std::span<uint8_t> Row, const void* Bytes,
                  int32_t Size) {
  int32_t opened = 0;
  Result.OpenBlob(Number, Row, TDataCursor::kBlobOpenReadWrite, false, false, opened);
  Result.TruncateBlob(Number, Row, 0, false);
  if (Size > 0) Result.PutBlob(Number, Row, 0, Bytes, Size, false);
}

// A numeric, date or time value by its number (a date its day, a time its milliseconds).
double AsFloat(uint8_t Type, const uint8_t* Value) {
  switch (Type) {
    case dtSmallInt:
      return LoadFieldValue<int16_t>(Value);
    case dtWord:
      return LoadFieldValue<uint16_t>(Value);
    case dtInteger:
    case dtDate:
    case dtTime:
      return LoadFieldValue<int32_t>(Value);
    case dtLargeInt:
      return static_cast<double>(LoadFieldValue<int64_t>(Value));
    case dtFloat:
    case dtTimeStamp:
      return LoadFieldValue<double>(Value);
    case dtBCD:
      return static_cast<double>(BcdFieldToCurrency(Value)) / 10000.0;
    default:
      return 0;
  }
}

// The helper columns of AVG and STDDEV for a row's first value.
void StartHelperColumns(TDataCursor& Result, const TResultField& Column, std::span<uint8_t> Row,
                        const uint8_t* Value) {
  if (Column.FCalculationType == rcAvg) {
    PutInteger(Result, Column.FCountNum, Row, 1);
    if (Column.FSumNum != 0)
      PutFloat(Result, Column.FSumNum, Row, AsFloat(Column.FDataType, Value));
  } else if (Column.FCalculationType == rcStdDev) {
    PutInteger(Result, Column.FCountNum, Row, 1);
    PutFloat(Result, Column.FSumNum, Row, AsFloat(Column.FDataType, Value));
  }
}

// A value of the column's value type stored as the column's start value.
void StoreColumnValue(TDataCursor& Result, const TResultField& Column, std::span<uint8_t> Row,
                      const uint8_t* Value, size_t Size) {
  if (Column.FResultDataType == dtBlob) {
    // LIST: the value's text.
    uint8_t text[kValueRoom] = {};
    std::memcpy(text, Value, std::min(Size, sizeof(text) - 1));
    if (Column.FDataType != dtString)
      ConvertFieldValue(Column.FDataType, Column.FDataSize, Column.FDataDecimals, dtString,
                        sizeof(text) - 1, 0, text);
    PutBlobValue(Result, Column.FResultNum, Row, text,
                 static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(text), sizeof(text))));
    return;
  }
  if (Column.FCalculationType == rcNone || Column.FCalculationType == rcMin ||
      Column.FCalculationType == rcMax) {
    PutValue(Result, Column.FResultNum, Row, Value, Size);
    return;
  }
  uint8_t start[64] = {};
  InitialAggregateValue(Column, Value, start);
  PutValue(Result, Column.FResultNum, Row, start, Column.FResultDataSize);
  StartHelperColumns(Result, Column, Row, Value);
}

void StoreNull(TDataCursor& Result, const TResultField& Column, std::span<uint8_t> Row) {
  if (Column.FCalculationType == rcCount) PutInteger(Result, Column.FResultNum, Row, 0);
}

// A BLOB source value copied whole.
void CopyBlobColumn(TDataCursor& Result, const TResultField& Column, std::span<uint8_t> Row,
                    TSourceTable& Table) {
  TDataCursor& source = *Table.FDataCursor;
  const std::span<uint8_t> record(Table.FCurRecordBuffer.get(), Table.FRecordSize);
  int32_t size = 0;
  source.OpenBlob(Column.FFieldNum, record, TDataCursor::kBlobOpenRead, false, false, size);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
  int32_t read = 0;
  try {
    if (size > 0) source.GetBlob(Column.FFieldNum, record, 0, bytes.data(), size, read, false);
  } catch (...) {
    source.FreeBlob(Column.FFieldNum, record, false);
    throw;
  }
  source.FreeBlob(Column.FFieldNum, record, false);
  if (Column.FCalculationType == rcCount) {
    PutInteger(Result, Column.FResultNum, Row, 1);
    return;
  }
  if (Column.FResultDataType == dtBlob)
    PutBlobValue(Result, Column.FResultNum, Row, bytes.data(), read);
}

// Whether the column's value is copied byte for byte from the source field to the target field
// of the result, as GetField and PutField would copy it.
bool PlainCopy(const TDataCursor& Result, const TResultField& Column,
               const TFieldDefinition& Source, const TFieldDefinition& Target) {
  if (Column.FCalculationType != rcNone && Column.FCalculationType != rcMin &&
      Column.FCalculationType != rcMax)
    return false;
  if (Source.FieldNum < 1 || Source.DataType == dtString || Source.DataType == dtBoolean ||
      Source.DataType == dtBlob || Source.DataSize > kValueRoom || Result.HasExpressionFields())
    return false;
  return Target.FieldNum >= 1 && !Target.ExpressionField && Target.DataType == Source.DataType &&
         Target.DataSize == Source.DataSize;
}

// The presence byte and the Size value bytes of a field copied from Record at From to Row at To,
// as GetField and PutField would copy them; a NULL leaves the row's column as InitRecord left it.
// False when either side is too short.
bool CopyFieldBytes(std::span<uint8_t> Row, size_t To, std::span<const uint8_t> Record, size_t From,
                    size_t Size) {
  if (From + Size + 1 > Record.size() || To + Size + 1 > Row.size()) return false;
  const uint8_t* from = Record.data() + From;
  if (from[0] == 0) return true;
  uint8_t* to = Row.data() + To;
  to[0] = 1;
  // The common sizes are copied inline.
  switch (Size) {
    case 4:
      std::memcpy(to + 1, from + 1, 4);
      break;
    case 8:
      std::memcpy(to + 1, from + 1, 8);
      break;
    default:
      std::memcpy(to + 1, from + 1, Size);
  }
  return true;
}

// A value column of the source field's own type and size copied straight from the source
// record, as GetField and PutField would copy it: for types stored as they are (no text, logical
// or BLOB) in a result without computed columns. False when it does not apply.
bool CopyPlainColumn(TDataCursor& Result, const TResultField& Column, std::span<uint8_t> Row,
                     const TFieldDefinition& Source, std::span<const uint8_t> Record) {
  const TFieldDefinition& target = *Result.GetFieldDefinition(Column.FResultNum);
  return PlainCopy(Result, Column, Source, target) &&
         CopyFieldBytes(Row, target.Offset, Record, Source.Offset, Source.DataSize);
}

// TOP n with a sort: the row joins the first n rows of the primary index when it sorts before
// the last of them, which then leaves. The last row's key is kept until the rows change, so that
// the rows sorting after it are dropped without reading the table.
class TTopRows {
 public:
  explicit TTopRows(TDataQuery& Query)
      : FQuery(Query),
        FResult(*Query.FResultTable),
        FLength(FResult.IndexKeys().CompareLength(static_cast<int32_t>(Query.FOrderByFields.size()),
                                                  0)) {}

  void Insert(std::span<uint8_t> Row, std::span<uint8_t> Scratch) {
    const uint8_t active = FResult.IndexPos();
    if (active != kPrimaryIndexPos) FResult.SelectIndex(kPrimaryIndexPos);
    try {
      InsertInOrder(Row, Scratch);
    } catch (...) {
      if (active != kPrimaryIndexPos) FResult.SelectIndex(active);
      throw;
    }
    if (active != kPrimaryIndexPos) FResult.SelectIndex(active);
  }

  // The key of the last row kept is known: the n rows are there and none changed since.
  bool LastKnown() const { return FLastKnown; }
  // The row sorts at or after the last row kept (its ORDER BY columns decide); the primary index
  // is active.
  bool SortsAfterLast(std::span<const uint8_t> Row) const {
    const TIndexKeys& keys = FResult.IndexKeys();
    TKeyBuffer candidate;
    keys.GetKeyValues(Row.data(), candidate.data());
    return keys.CompareKeys(candidate.data(), FLast.data(), FLength) >= 0;
  }

  // Takes the ORDER BY keys straight from the source records when each ORDER BY column is a
  // plain column that CopyPlainColumn copies; false when one is not.
  bool UseProbe() {
    const TIndexKeys& keys = FResult.IndexKeys();
    int32_t position = 0;
    for (const auto& entry : FQuery.FOrderByFields) {
      const TResultField& column = *FQuery.FResultFields[entry->FFieldNum - 1u];
      TSourceTable* table = column.FSourceTable;
      ++position;
      if (column.FCountAll || column.FIsExpression || table == nullptr ||
          table->FDataCursor == nullptr || position > keys.KeyFieldCount() ||
          keys.KeyField(position) != column.FResultNum)
        return false;
      const TFieldDefinition& source = *table->FDataCursor->GetFieldDefinition(column.FFieldNum);
      const TFieldDefinition& target = *FResult.GetFieldDefinition(column.FResultNum);
      // A default value would stay in the column of a row whose source value is NULL.
      if (!PlainCopy(FResult, column, source, target) || !target.Default.empty() ||
          size_t(source.Offset) + source.DataSize + 1 > table->FRecordSize)
        return false;
      FProbeColumns.push_back({table, &source, &keys.KeyFieldDefinition(position),
                               keys.CompareLength(position - 1, 0), keys.CompareLength(position, 0),
                               keys.KeyDescendingField(position)});
    }
    return true;
  }

  // The current source records sort at or after the last row kept (UseProbe holds): their keys
  // are built and compared a column at a time, as far as the columns are equal; the columns are
  // no text, so their key bytes compare as the index compares them.
  bool SourceSortsAfterLast() {
    const TIndexKeys& keys = FResult.IndexKeys();
    for (const TProbeColumn& column : FProbeColumns) {
      const TSourceTable& table = *column.Table;
      const uint8_t* record = table.FCurRecordBuffer.get();
      const uint8_t* from =
          record == nullptr || table.OutsideRecords() ? nullptr : record + column.Source->Offset;
      uint8_t* key = FCandidate.data() + column.KeyStart;
      std::memset(key, 0, column.KeyEnd - column.KeyStart);
      if (from != nullptr && from[0] != 0) {
        key[0] = 1;
        FieldValueToKey(*column.KeyField, from + 1, key, keys.KeyCaseInsensitive(),
                        keys.LocaleID());
      }
      const int order = CompareBytes(key, FLast.data() + column.KeyStart,
                                     uint16_t(column.KeyEnd - column.KeyStart), column.Descending);
      if (order != 0) return order > 0;
    }
    return true;
  }

 private:
  struct TProbeColumn {
    const TSourceTable* Table;
    const TFieldDefinition* Source;
    const TFieldDefinition* KeyField;
    uint16_t KeyStart;  // the column's presence byte in the key
    uint16_t KeyEnd;    // past its key bytes
    bool Descending;
  };

  void InsertInOrder(std::span<uint8_t> Row, std::span<uint8_t> Scratch) {
    if (FResult.RecordCount() < FQuery.FTopRows) {
      FResult.AppendRecord(Row, true, true, true, true, false);
      FLastKnown = false;
      return;
    }
    if (FQuery.FTopRows <= 0) return;
    if (!FLastKnown) {
      if (!ReadLast(Scratch)) return;
      FResult.IndexKeys().GetKeyValues(Scratch.data(), FLast.data());
      FLastKnown = true;
    }
    if (SortsAfterLast(Row)) return;
    if (!ReadLast(Scratch)) return;
    FResult.DeleteRecord(Scratch, true);
    FResult.AppendRecord(Row, true, true, true, true, false);
    FLastKnown = false;
  }

  bool ReadLast(std::span<uint8_t> Scratch) {
    FResult.SetToEnd();
    return FResult.GetPriorRecord(Scratch) == 0;
  }

  TDataQuery& FQuery;
  TDataCursor& FResult;
  uint16_t FLength;
  bool FLastKnown = false;
  TKeyBuffer FLast{};
  // The ORDER BY keys of the current source records, as far as they were built.
  TKeyBuffer FCandidate{};
  std::vector<TProbeColumn> FProbeColumns;
};

// The rows of the plain row loop, collected and appended together (AppendResultRecords): the
// rows of an empty result go in with each index built bottom-up. The rows keep the order in
// which they were added; a BLOB column is written through its row, so such rows are not held.
class TResultRowBatch {
 public:
  explicit TResultRowBatch(TDataCursor& Result)
      : FResult(Result),
        FRowSize(Result.RecordSize()),
        FLimit(std::max<size_t>(kMinRows, kBytes / std::max<size_t>(FRowSize, 1))),
        FHolds(Result.BlobFieldCount() == 0) {
    if (FRowSize > 0 && FRowSize <= sizeof FInline) {
      FData = FInline;
      FRoom = std::min(sizeof FInline / FRowSize, FLimit);
    }
  }
  TResultRowBatch(const TResultRowBatch&) = delete;
  TResultRowBatch& operator=(const TResultRowBatch&) = delete;

  bool Holds() const { return FHolds; }

  // Room for the next row, its content unset, valid until the next call. The room starts in the
  // batch itself when a few rows fit there, and doubles as it fills, up to the limit.
  std::span<uint8_t> NextRow() {
    if (FCount == FRoom) Grow();
    return {FData + FCount * FRowSize, FRowSize};
  }

  // The row that NextRow gave joins the batch; a full batch goes into the table.
  void Add() {
    if (++FCount == FLimit) Flush();
  }

  void Flush() {
    const size_t count = FCount;
    // A failed append empties the table: its rows are not offered again.
    FCount = 0;
    if (count == 0) return;
    if (count == 1) {
      AppendResultRow(FResult, std::span<uint8_t>(FData, FRowSize));
      return;
    }
    FRows.clear();
    FRows.reserve(count);
    for (size_t k = 0; k < count; ++k) FRows.emplace_back(FData + k * FRowSize, FRowSize);
    FResult.AppendResultRecords(FRows, true);
  }

 private:
  static constexpr size_t kMinRows = 64;
  static constexpr size_t kBytes = size_t{1} << 20;
  static constexpr size_t kFirstRoom = 8;

  void Grow() {
    const size_t room = std::min(std::max(kFirstRoom, 2 * FRoom), FLimit);
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(room * FRowSize);
    if (FCount > 0) std::memcpy(bytes.get(), FData, FCount * FRowSize);
    FBytes = std::move(bytes);
    FData = FBytes.get();
    FRoom = room;
  }

  TDataCursor& FResult;
  size_t FRowSize;
  size_t FLimit;
  bool FHolds;
  size_t FCount = 0;
  // Room for FRoom rows at FData: FInline, or FBytes once grown.
  alignas(std::max_align_t) uint8_t FInline[512];
  std::unique_ptr<uint8_t[]> FBytes;
  uint8_t* FData = nullptr;
  size_t FRoom = 0;
  std::vector<std::span<uint8_t>> FRows;
};

// The result's rows go by emptying the table (which refreshes the cursor's range and filters and
// takes its first position) rather than one by one.
bool ResultEmptiedWhole(TDataCursor& Result) {
  constexpr int32_t kRowsDeletedSingly = 32;
  const int32_t rows = Result.TotalRecordCount();
  return rows > 0 && (Result.Temporary() || rows > kRowsDeletedSingly);
}

// The rows of the last execution leave the result table. A temporary one is emptied in memory
// (its files keep their length for the next rows); a named one has its rows deleted one by one
// when they are few, since emptying cuts and rewrites all three files.
void ClearResultRows(TDataCursor& Result) {
  if (Result.TotalRecordCount() == 0) return;
  if (ResultEmptiedWhole(Result)) {
    Result.EmptyTable();
    return;
  }
  std::vector<uint8_t> row(Result.RecordSize());
  while (Result.GetFirstRecord(row) == 0) Result.DeleteRecord(row, true);
}

void ExecuteIdentityRow(TDataQuery& Query) {
  TDataCursor& result = *Query.FResultTable;
  TResultRows rows(result);
  result.InitRecord(rows.RowSpan());
  PutInteger(result, 1, rows.RowSpan(),
             Query.QueryStatement()->DataDirectory().DataSession().SessionLastAutoInc());
  AppendResultRow(result, rows.RowSpan());
}

// Whether a node of the tree is a function.
bool HoldsFunction(const TExpToken* Tree) {
  std::vector<const TExpToken*> pending{Tree};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenType == etFUNC) return true;
    pending.push_back(node->LeftExpToken);
    pending.push_back(node->RightExpToken);
    for (const TExpToken* argument : node->ArgumentExpTokens) pending.push_back(argument);
  }
  return false;
}

// What verification reads of a parameter: its type, size, decimals and whether it is NULL.
uint64_t ParameterShape(const TExpToken& Parameter) {
  return uint64_t(Parameter.DataType) | uint64_t(Parameter.SubType) << 8 |
         uint64_t(Parameter.DataDecimals) << 16 | uint64_t(Parameter.IsNull) << 24 |
         uint64_t(uint32_t(Parameter.DataSize())) << 32;
}

// The conditions of a one-table SELECT verified for the last execution verify alike for this one:
// every parameter has the shape it had then.
bool VerifiedForParameters(const TDataQuery& Query) {
  const std::vector<uint64_t>& shapes = Query.FVerifiedParameterShapes;
  const std::vector<TExpToken*>& parameters = Query.QueryStatement()->ConstantParameters();
  if (shapes.empty() || shapes.size() != parameters.size()) return false;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (ParameterShape(*parameters[i]) != shapes[i]) return false;
  return true;
}

// Keeps the parameters' shapes after the conditions were verified, where verification depends on
// nothing else: one table, conditions without functions (some read their constant arguments) and
// no text or BLOB parameter (a text compared with a date takes the date's type by its value).
void NoteVerifiedParameters(TDataQuery& Query) {
  std::vector<uint64_t>& shapes = Query.FVerifiedParameterShapes;
  shapes.clear();
  if (Query.FSourceTables.size() != 1 || !Query.FSourceTables.front()->FJoins.empty() ||
      HoldsFunction(Query.FWhereExpressionTokens) || HoldsFunction(Query.FScanExpressionTokens))
    return;
  for (const TExpToken* parameter : Query.QueryStatement()->ConstantParameters()) {
    if (parameter->DataType == dtString || parameter->DataType == dtBlob) {
      shapes.clear();
      return;
    }
    shapes.push_back(ParameterShape(*parameter));
  }
}

// The index the row loop writes through: "Distinct", "GroupBy" (slot 1), physical order for a
// query whose rows another query reads, else the primary index.
uint8_t RowLoopIndex(const TDataQuery& Query) {
  if (Query.FDistinctResult && !Query.FGroupedResult) return 1;
  if (Query.FGroupedResult && !Query.FSingleRowResult) return 1;
  if (Query.FSingleRowResult) return 0;
  if (Query.FSubSelectType == stSubSelect || Query.FMergeType != mtNone) return kPhysicalIndexPos;
  return 0;
}

}  // namespace

TRowProgress::TRowProgress(TDataQuery& Query)
    : FQuery(Query),
      FTotal(Query.FSourceTables.front()->FDataCursor->RecordCount()),
      FStep(Query.FSourceTables.front()->FDataCursor->ProgressPercent()) {}

bool TRowProgress::Step() {
  TDataCursor& driver = *FQuery.FSourceTables.front()->FDataCursor;
  const int32_t record = driver.PhysicalRecordNumber();
  if (record == FLastRecord) return !FAborted;
  FLastRecord = record;
  // A table whose visible count is zero (or that grew while it was read) reports no percentage
  // beyond the end.
  const int32_t percent =
      FTotal > 0 ? static_cast<int32_t>(std::min<int64_t>(100, int64_t(FRead) * 100 / FTotal)) : 0;
  if (percent >= FReported + FStep) {
    FQuery.ReportProgress(static_cast<uint16_t>(percent), FAborted);
    FReported = percent;
  }
  ++FRead;
  return !FAborted;
}

void TRowProgress::Finish() {
  if (FAborted || FReported == 100) return;
  bool ignored = false;
  FQuery.ReportProgress(100, ignored);
  FReported = 100;
}

void AppendResultRow(TDataCursor& Result, std::span<uint8_t> Row, bool SetRecordHash) {
  Result.AppendResultRecord(Row, SetRecordHash);
}

bool RowLimitReached(const TDataQuery& Query, int32_t Count) {
  if (Query.FMaxNumOfRows >= 0 && Count >= Query.FMaxNumOfRows) return true;
  return Query.FTopRows >= 0 && Query.FMergeQueries.empty() &&
         Query.FHavingExpressionTokens == nullptr && !Query.FGroupedResult &&
         (Query.FOrderByFields.empty() || Query.FOrderByExistingIndex) && Count >= Query.FTopRows;
}

void TrimResultRows(TDataQuery& Query, int32_t Count) {
  TDataCursor& result = *Query.FResultTable;
  const uint8_t active = result.IndexPos();
  result.ForceRefresh();
  result.SetIndexPos(0);
  std::vector<uint8_t> row(result.RecordSize());
  while (result.RecordCount() > Count) {
    result.SetToEnd();
    if (result.GetPriorRecord(row) != 0) break;
    result.DeleteRecord(row, true);
  }
  result.SetIndexPos(active);
}

void DeleteResultRows(TDataCursor& Result, const std::function<bool(std::span<uint8_t>)>& Delete) {
  Result.ForceRefresh();
  std::vector<uint8_t> row(Result.RecordSize());
  const size_t size = Result.BookmarkSize();
  std::vector<uint8_t> doomed;
  Result.SetToBegin();
  while (Result.GetNextRecord(row) == 0) {
    if (!Delete(row)) continue;
    doomed.resize(doomed.size() + size);
    Result.GetBookmark(std::span<uint8_t>(doomed.data() + doomed.size() - size, size));
  }
  for (size_t at = 0; at < doomed.size(); at += size) {
    if (!Result.SetToBookmark(std::span<const uint8_t>(doomed.data() + at, size), false)) continue;
    if (Result.GetCurrentRecord(row, false) == 0) Result.DeleteRecord(row, true);
  }
}

namespace {

// One column that is not computed from the current source records.
void FillResultColumn(TDataCursor& Result, const TResultField& Column, std::span<uint8_t> Row) {
  if (Column.FCountAll) {
    PutInteger(Result, Column.FResultNum, Row, 1);
    return;
  }
  TSourceTable* table = Column.FSourceTable;
  if (table == nullptr || table->FCurRecordBuffer == nullptr || table->OutsideRecords()) {
    StoreNull(Result, Column, Row);
    return;
  }
  TDataCursor& source = *table->FDataCursor;
  const std::span<uint8_t> record(table->FCurRecordBuffer.get(), table->FRecordSize);
  const TFieldDefinition& field = *source.GetFieldDefinition(Column.FFieldNum);
  bool blank = true;
  if (field.DataType == dtBlob) {
    source.GetField(Column.FFieldNum, record, {}, blank);
    if (blank)
      StoreNull(Result, Column, Row);
    else
      CopyBlobColumn(Result, Column, Row, *table);
    return;
  }
  if (CopyPlainColumn(Result, Column, Row, field, record)) return;
  uint8_t value[kValueRoom];
  const size_t size = std::min<size_t>(field.DataSize, kValueRoom);
  source.GetField(Column.FFieldNum, record, std::span<uint8_t>(value, size), blank);
  if (blank) {
    StoreNull(Result, Column, Row);
    return;
  }
  StoreColumnValue(Result, Column, Row, value, size);
}

// The columns of the result rows of one execution that are not computed, in their order: a
// column that CopyPlainColumn would copy is copied from its source record by offsets found once;
// the others are filled by FillResultColumn.
class TResultRowFill {
 public:
  explicit TResultRowFill(TDataQuery& Query) : FResult(*Query.FResultTable) {
    FSteps.reserve(Query.FResultFields.size());
    for (const auto& owned : Query.FResultFields) {
      const TResultField& column = *owned;
      if (column.FIsExpression) continue;
      TStep step{&column, nullptr, 0, 0, 0};
      TSourceTable* table = column.FSourceTable;
      if (!column.FCountAll && table != nullptr && table->FDataCursor != nullptr &&
          column.FFieldNum >= 1 && column.FFieldNum <= table->FDataCursor->FieldCount()) {
        const TFieldDefinition& source = *table->FDataCursor->GetFieldDefinition(column.FFieldNum);
        const TFieldDefinition& target = *FResult.GetFieldDefinition(column.FResultNum);
        if (PlainCopy(FResult, column, source, target))
          step = {&column, table, uint32_t(source.Offset), uint32_t(target.Offset),
                  uint32_t(source.DataSize)};
      }
      FSteps.push_back(step);
    }
  }

  void Fill(std::span<uint8_t> Row) const {
    for (const TStep& step : FSteps) {
      if (step.Table == nullptr || !CopyColumn(step, Row))
        FillResultColumn(FResult, *step.Column, Row);
    }
  }

 private:
  struct TStep {
    const TResultField* Column;
    const TSourceTable* Table;  // set when the column is copied
    uint32_t From;              // the source field's offset
    uint32_t To;                // the result field's offset
    uint32_t Size;              // the value's bytes after the presence byte
  };

  // As CopyPlainColumn copies; false when the source record or the row is too short for it.
  static bool CopyColumn(const TStep& Step, std::span<uint8_t> Row) {
    const TSourceTable& table = *Step.Table;
    const uint8_t* record = table.FCurRecordBuffer.get();
    // No record: the column stays NULL, as FillResultColumn's StoreNull leaves a copied column.
    if (record == nullptr || table.OutsideRecords()) return true;
    return CopyFieldBytes(Row, Step.To, {record, table.FRecordSize}, Step.From, Step.Size);
  }

  TDataCursor& FResult;
  // The steps of up to 16 columns take no allocation.
  alignas(TStep) std::byte FArena[16 * sizeof(TStep)];
  std::pmr::monotonic_buffer_resource FResource{FArena, sizeof FArena};
  std::pmr::vector<TStep> FSteps{&FResource};
};

// The ORDER BY columns alone, none of them computed.
void FillOrderByColumns(TDataQuery& Query, std::span<uint8_t> Row) {
  for (const auto& entry : Query.FOrderByFields)
    FillResultColumn(*Query.FResultTable, *Query.FResultFields[entry->FFieldNum - 1u], Row);
}

}  // namespace

void FillResultRow(TDataQuery& Query, std::span<uint8_t> Row) {
  TDataCursor& result = *Query.FResultTable;
  for (const auto& owned : Query.FResultFields)
    if (!owned->FIsExpression) FillResultColumn(result, *owned, Row);
}

void FillExpressionColumns(TDataQuery& Query, std::span<uint8_t> Row) {
  TDataCursor& result = *Query.FResultTable;
  for (const auto& owned : Query.FResultFields) {
    const TResultField& column = *owned;
    if (!column.FIsExpression || column.FIsAggregateExpression) continue;
    TExpToken* tree = column.FExpressionTokens;
    if (column.FCalculationType != rcNone && tree->GetArgumentExpToken(0) != nullptr)
      tree = tree->GetArgumentExpToken(0);
    EvaluateExpression(tree, nullptr, &Query, Query.FLocaleID, &TDataQuery::ReadSourceFieldValue);
    if (tree->IsNull) {
      StoreNull(result, column, Row);
      continue;
    }
    const bool text =
        tree->DataType == dtString || (tree->DataType == dtBlob && tree->SubType == stMemo);
    const int32_t size = std::max(tree->DataSize() - (text ? 1 : 0), 0);
    if (column.FResultDataType == dtBlob && column.FCalculationType != rcCount) {
      PutBlobValue(result, column.FResultNum, Row, tree->Value(), size);
      continue;
    }
    if (column.FCalculationType == rcCount) {
      PutInteger(result, column.FResultNum, Row, 1);
      continue;
    }
    uint8_t value[kValueRoom] = {};
    std::memcpy(value, tree->Value(), std::min<size_t>(size_t(tree->DataSize()), 512));
    StoreColumnValue(result, column, Row, value, std::min<size_t>(size_t(tree->DataSize()), 512));
  }
}

bool ExecuteRows(TDataQuery& Query, bool Distinct) {
  TDataCursor& result = *Query.FResultTable;
  TSourceTable& driver = *Query.FSourceTables.front();
  TKeptRecordIDs ids(result, result.AutoPrimaryIndex() && Query.FSourceTables.size() == 1);
  if (Query.FOrderByExistingIndex) driver.FDataCursor->SetIndexPos(Query.FOrderByIndexPos);
  const bool topSort = Query.FTopRows >= 0 && Query.FMergeQueries.empty() &&
                       !Query.FOrderByFields.empty() && !Query.FOrderByExistingIndex;
  // With TOP n and a sort, a row's ORDER BY columns show first whether it sorts after the rows
  // kept; such a row is not filled further.
  const bool orderFirst = topSort && !Distinct && Query.FMaxNumOfRows < 0 &&
                          !Query.FOrderByContainsExpressions &&
                          result.IndexPos() == kPrimaryIndexPos;
  // Made only for TOP with a sort: no other execution pays for clearing its key buffers.
  std::unique_ptr<TTopRows> top;
  if (topSort) top = std::make_unique<TTopRows>(Query);
  const bool probe = orderFirst && top->UseProbe();
  // The rows of the plain loop go in together: no row of the loop reads the result.
  TResultRowBatch batch(result);
  const bool batched = !topSort && !Distinct && batch.Holds();
  // The row and scratch row of the loops that read the result.
  std::optional<TResultRows> rows;
  if (!batched) rows.emplace(result);
  const TResultRowFill fill(Query);
  TRowProgress progress(Query);
  int32_t count = 0;
  bool completed = false;
  try {
    completed = ForEachCandidateRow(Query, progress, [&] {
      if (probe && top->LastKnown() && top->SourceSortsAfterLast()) return true;
      const std::span<uint8_t> row = batched ? batch.NextRow() : rows->RowSpan();
      bool initialized = false;
      if (orderFirst && !probe && top->LastKnown()) {
        result.InitRecord(row);
        initialized = true;
        FillOrderByColumns(Query, row);
        if (top->SortsAfterLast(row)) return true;
      }
      if (!initialized) result.InitRecord(row);
      fill.Fill(row);
      if (Query.FHasExpressions) FillExpressionColumns(Query, row);
      if (ids.Keep())
        std::memcpy(row.data() + kRecordIDOffset, driver.FCurRecordBuffer.get() + kRecordIDOffset,
                    sizeof(int32_t));
      if (RowLimitReached(Query, count)) return false;
      if (Distinct) {
        SetRecordSlotHash(row.data(), result.CalcRecordHash(row));
        if (result.ExactFind(row, rows->ScratchSpan())) return true;
      }
      if (topSort)
        top->Insert(row, rows->ScratchSpan());
      else if (batched)
        batch.Add();
      else
        AppendResultRow(result, row, !Distinct);
      ++count;
      return true;
    });
  } catch (...) {
    // The rows read before the failure stay in the result, as rows appended one by one would.
    try {
      batch.Flush();
    } catch (...) {
      // The read's own failure is the one raised.
    }
    throw;
  }
  batch.Flush();
  if (!completed) return false;
  if (Distinct && Query.FTopRows >= 0 && Query.FMergeQueries.empty())
    TrimResultRows(Query, Query.FTopRows);
  return true;
}

bool TDataQuery::ExecuteSelect(TDataCursor*& ResultSet) {
  FWhereCostSet = false;
  FTotalWhereCost = 0;
  // Without a plan to write, the driver of a one-table SELECT keeps its key range for the WHERE
  // condition to move to its new value.
  ResetJoinFilters(!GeneratePlan() && FSourceTables.size() == 1 && !FInPlaceResult);
  if (FQueryStatement->ParametersCount() > 0 && !VerifiedForParameters(*this)) {
    FVerifiedParameterShapes.clear();
    if (FWhereExpressionTokens != nullptr) VerifyWhereExpression(true);
    if (FScanExpressionTokens != nullptr) VerifyScanExpression(true);
    for (auto& table : FSourceTables) table->VerifyJoins(true);
    NoteVerifiedParameters(*this);
  }
  DescribeTablesInvolved();
  for (auto& table : FSourceTables) table->FDataCursor->Refresh();
  for (auto& table : FExtraTables) {
    if (table->FDataCursor == nullptr || !table->FDataCursor->IsOpen())
      ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->FDataCursor->Refresh();
  }
  TDataCursor& result = *FResultTable;
  FSubSelectFilterHandle = 0;
  if (FInPlaceResult) {
    DescribeResultSetGeneration();
    if (FWhereExpressionTokens != nullptr) {
      DescribeWhereExecution();
      ApplyWhereConditions(0);
    }
    result.SetToBegin();
    FRowsAffected = result.RecordCount();
    ResultSet = &result;
    FIsOpen = true;
    return true;
  }
  // Without filters, dropping them only refreshes the cursor, which the emptying does again.
  if (!result.Filters().empty() || !ResultEmptiedWhole(result)) result.DropFilter(0);
  ClearResultRows(result);
  result.SetIndexPos(FIdentityOnly ? 0 : RowLoopIndex(*this));
  bool completed = true;
  if (FIdentityOnly) {
    ExecuteIdentityRow(*this);
  } else {
    DescribeResultSetGeneration();
    if (FWhereExpressionTokens != nullptr) {
      DescribeWhereExecution();
      ApplyWhereConditions(1);
    }
    if (FJoinedResult && !FOrderByExistingIndex) OptimizeJoinOrder();
    if (FWhereExpressionTokens != nullptr) ApplyWhereConditions(0);
    DescribeScanExecution();
    if (FJoinedResult) DescribeJoinExecution();
    if (FSingleRowResult)
      completed = ExecuteSingleRow(*this);
    else if (FGroupedResult)
      completed = ExecuteGroupedRows(*this);
    else
      completed = ExecuteRows(*this, FDistinctResult);
    if (completed) MergeResults(*this);
  }
  {
    // The range bounds count the rows written; the move to the first row below finds its position
    // afresh, so the current record is not sought again first.
    TDataCursor::TReadScope read(result);
    result.RefreshRangeAndFilters();
  }
  result.SetIndexPos(0);
  result.SetToBegin();
  FRowsAffected = result.RecordCount();
  ResultSet = &result;
  FIsOpen = true;
  return completed;
}

}  // namespace arca
