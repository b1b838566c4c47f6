// INSERT, UPDATE and DELETE on the statement's target table, the first source table: the values
// stored into the target record, the automatic transaction with its commit interval, and the
// row loops.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"
#include "platform/rtl/string_list.h"

namespace arca {

namespace {

// At most this many bytes of a value go into a field that is not a BLOB.
constexpr size_t kMaxStoredValueSize = 513;

std::string FailureText(const std::exception_ptr& Failure) {
  try {
    std::rethrow_exception(Failure);
  } catch (const EEngineError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Progress of a row loop in percent of Total rows, reported through the statement's
// abort-progress callback each time it has grown by the session's step.
class TChangeProgress {
 public:
  TChangeProgress(TDataQuery& Query, const TDataCursor& Cursor, int64_t Total)
      : FQuery(Query),
        FTotal(std::max<int64_t>(Total, 1)),
        FStep(std::max<uint16_t>(Cursor.ProgressPercent(), 1)) {}

  // Before each row; false when the user aborted.
  bool Step() {
    const auto percent = static_cast<uint16_t>(std::min<int64_t>(FRead * 100 / FTotal, 100));
    ++FRead;
    if (percent < FReported + FStep) return true;
    FReported = percent;
    bool aborted = false;
    FQuery.ReportProgress(percent, aborted);
    return !aborted;
  }
  // The end of a loop that was not aborted.
  void Finish() {
    if (FReported == 100) return;
    bool ignored = false;
    FQuery.ReportProgress(100, ignored);
  }

 private:
  TDataQuery& FQuery;
  int64_t FTotal;
  uint16_t FStep;
  int64_t FRead = 1;
  uint16_t FReported = 0;
};

// The target cursor keeps the index keys its writes load for the length of a statement.
class TKeptWriteKeys {
 public:
  explicit TKeptWriteKeys(TDataCursor& Cursor) : FCursor(Cursor) { Cursor.SetKeepWriteKeys(true); }
  ~TKeptWriteKeys() { FCursor.SetKeepWriteKeys(false); }
  TKeptWriteKeys(const TKeptWriteKeys&) = delete;
  TKeptWriteKeys& operator=(const TKeptWriteKeys&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace

// The targets of UPDATE or DELETE in the order they were met: the bookmark of each
// (BookmarkSize bytes apiece) and its record slot.
struct TChangeTargets {
  std::vector<uint8_t> Bookmarks;
  std::vector<int32_t> Slots;
};

// A value of an UPDATE target, evaluated while the targets are collected.
struct TStoredChangeValue {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t DataDecimals = 0;
  bool IsNull = true;
  std::string Bytes;
};

// The automatic transaction of INSERT ... SELECT, UPDATE and DELETE: started on the target's
// folder when it has none (restricted to the target table), committed every commit interval of
// written rows, and ended with the statement.
class TChangeTransaction {
 public:
  TChangeTransaction(TDataQuery& Query, TSourceTable& Target)
      : FQuery(Query), FDirectory(*Target.FDataDirectory), FCursor(*Target.FDataCursor) {
    FOwn = !FDirectory.InTransaction();
    if (FOwn) {
      if (!Query.FCommitIntervalSet) {
        TDataEngine& engine = *GetDataEngine();
        const int32_t recordSize = std::max(FCursor.PhysicalRecordSize(), 1);
        Query.FCommitInterval =
            std::min(2 * engine.MaxDataBufferSize() / recordSize, engine.MaxDataBufferCount());
      }
      if (Query.FTransactionTables == nullptr)
        Query.FTransactionTables = std::make_unique<platform::TStringList>();
      Query.FTransactionTables->Clear();
      Query.FTransactionTables->Add(Target.FTableName);
      FDirectory.StartTransaction(Query.FTransactionTables.get());
    }
    FCommits = (FOwn || Query.FCommitIntervalSet) && Query.FCommitInterval > 0;
  }

  // After each written row.
  void RowWritten() {
    ++FCount;
    if (!FOwn) FQuery.FRowsAffected = FCount;
    if (!FCommits || FCount % FQuery.FCommitInterval != 0) return;
    FDirectory.CommitTransaction(FQuery.FCommitFlush, false);
    FCursor.SynchLastUpdateStamps();
    FCommitted = FCount;
    FQuery.FRowsAffected = FCount;
  }

  // The end of a loop that ran to its end or was aborted. An abort rolls the own transaction
  // back; after intermediate commits it is reported as a failure naming the rows committed.
  void Finish(bool Aborted) {
    if (!FOwn) return;
    if (!Aborted) {
      try {
        FDirectory.CommitTransaction(FQuery.FCommitFlush, true);
      } catch (...) {
        Fail(std::current_exception());
      }
      FQuery.FRowsAffected = FCount;
      return;
    }
    FDirectory.RollbackTransaction();
    FQuery.FRowsAffected = FCommitted;
    if (FCommitted > 0)
      FQuery.ExecuteError(std::string(TDataQuery::GetStatementName(FQuery.FQueryType)) +
                          " statement aborted after " + std::to_string(FCommitted) +
                          " rows were committed");
  }

  // A failure of the loop: the own transaction is rolled back; after intermediate commits the
  // failure is raised again naming the rows committed, else as it was.
  [[noreturn]] void Fail(const std::exception_ptr& Failure) {
    if (FOwn && FDirectory.InTransaction()) {
      try {
        FDirectory.RollbackTransaction();
      } catch (...) {
        // The loop's failure is the one reported.
      }
    }
    FQuery.FRowsAffected = FCommitted;
    if (FCommitted == 0) std::rethrow_exception(Failure);
    FQuery.ExecuteError(std::string(TDataQuery::GetStatementName(FQuery.FQueryType)) +
                        " statement failed after " + std::to_string(FCommitted) +
                        " rows were committed - " + FailureText(Failure));
  }

 private:
  TDataQuery& FQuery;
  TDataDirectory& FDirectory;
  TDataCursor& FCursor;
  bool FOwn = false;
  bool FCommits = false;
  int32_t FCount = 0;
  int32_t FCommitted = 0;
};

void TDataQuery::StoreChangeValue(const TUpdateField& Field, const TChangeValue& Value,
                                  std::span<uint8_t> Record, bool Update) {
  TDataCursor& cursor = *FSourceTables.front()->FDataCursor;
  const uint16_t number = Field.FFieldNum;
  if (Field.FDataType == dtBlob) {
    if (Value.IsNull && !Update) {
      cursor.PutField(number, Record, {}, false, false);
      return;
    }
    int32_t size = 0;
    cursor.OpenBlob(number, Record, TDataCursor::kBlobOpenReadWrite, false, false, size);
    if (Update) cursor.TruncateBlob(number, Record, 0, false);
    if (Value.IsNull) return;
    size_t bytes = Value.Bytes.size();
    // Text goes in without its terminating zero.
    if (Value.DataType == dtString || Value.SubType == stMemo || Field.FSubType == stMemo)
      bytes = strnlen(Value.Bytes.data(), bytes);
    if (bytes > 0)
      cursor.PutBlob(number, Record, 0, Value.Bytes.data(), static_cast<int32_t>(bytes), false);
    return;
  }
  if (Value.IsNull) {
    cursor.PutField(number, Record, {}, false, false);
    return;
  }
  uint8_t buffer[kMaxStoredValueSize + 8] = {};
  const size_t size = std::min(Value.Bytes.size(), kMaxStoredValueSize);
  std::memcpy(buffer, Value.Bytes.data(), size);
  if (Value.DataType == dtBlob && Field.FDataType == dtString && Field.FSubType != stWideChar) {
    // A MEMO for a text column (the argument rules let it in) gives its text, cut to the column.
    const size_t length = std::min(strnlen(reinterpret_cast<const char*>(buffer), size),
                                   static_cast<size_t>(std::max<int32_t>(Field.FDataSize - 1, 0)));
    std::memset(buffer + length, 0, size - length);
  } else if (Value.DataType != Field.FDataType &&
             !ConvertFieldValue(Value.DataType, static_cast<uint16_t>(size), Value.DataDecimals,
                                Field.FDataType, Field.FDataSize, Field.FDataDecimals, buffer))
    ExecuteError("Internal error: type mismatch between column " + Field.FFieldName +
                 " and constant value " + std::string(Value.Literal) + " in " +
                 (Update ? "UPDATE" : "INSERT") + " statement");
  cursor.PutField(
      number, Record,
      std::span<const uint8_t>(buffer, std::min<size_t>(Field.FDataSize, sizeof buffer)), false,
      false);
}

TChangeValue TDataQuery::ChangeValueOf(const TExpToken& Token, std::string_view Literal) {
  return {Token.DataType,
          Token.SubType,
          Token.DataDecimals,
          Token.IsNull,
          std::string_view(Token.Value(), static_cast<size_t>(std::max(Token.DataSize(), 0))),
          Literal};
}

void TDataQuery::FreeChangedBlobs(std::span<uint8_t> Record) {
  TDataCursor& cursor = *FSourceTables.front()->FDataCursor;
  for (const auto& field : FUpdateFields)
    if (field->FDataType == dtBlob && cursor.ValidBlobHandle(field->FFieldNum, Record, false))
      cursor.FreeBlob(field->FFieldNum, Record, false);
}

void TDataQuery::SuspendSameTableChangeDetection(bool Suspend) {
  const TSourceTable& target = *FSourceTables.front();
  for (const auto& table : FSourceTables)
    if (table->FDataDirectory == target.FDataDirectory &&
        CompareTextInsensitive(table->FTableName, target.FTableName) == 0)
      table->FDataCursor->SetNoCursorChangeDetection(Suspend);
}

bool TDataQuery::ExecuteInsert() {
  ResetJoinFilters();
  if (FQueryStatement->ParametersCount() > 0) VerifyUpdateValues(true);
  if (FSubQueries.empty()) return ExecuteInsertValues();
  DescribeTablesInvolved();
  RefreshSourceTables();
  return ExecuteInsertSelect();
}

void TDataQuery::RefreshSourceTables() {
  for (auto& table : FSourceTables) table->FDataCursor->Refresh();
  for (auto& table : FExtraTables) {
    if (table->FDataCursor == nullptr || !table->FDataCursor->IsOpen())
      ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->FDataCursor->Refresh();
  }
}

bool TDataQuery::ExecuteInsertValues() {
  FRowsAffected = 0;
  TDataCursor& cursor = *FSourceTables.front()->FDataCursor;
  std::span<uint8_t> record(FSourceTables.front()->FCurRecordBuffer.get(), cursor.RecordSize());
  cursor.InitRecord(record);
  try {
    for (size_t i = 0; i < FUpdateFields.size(); ++i) {
      TUpdateValue& value = *FUpdateValues[i];
      EvaluateExpression(value.FExpressionTokens, nullptr, this, FLocaleID, nullptr);
      StoreChangeValue(*FUpdateFields[i],
                       ChangeValueOf(*value.FExpressionTokens, value.FExpressionLiteral), record,
                       false);
    }
    cursor.AppendRecord(record, true, true, false, false, false);
  } catch (...) {
    cursor.CancelAllBlobs(record);
    throw;
  }
  FreeChangedBlobs(record);
  FRowsAffected = 1;
  return true;
}

bool TDataQuery::ExecuteInsertSelect() {
  TSourceTable& target = *FSourceTables.front();
  TDataCursor& cursor = *target.FDataCursor;
  TDataQuery& source = *FSubQueries.front();
  TDataCursor& rows = *source.FResultTable;
  std::span<uint8_t> record(target.FCurRecordBuffer.get(), cursor.RecordSize());
  std::vector<uint8_t> row(rows.RecordSize());
  TChangeTransaction transaction(*this, target);
  const TKeptWriteKeys keptKeys(cursor);
  bool aborted = false;
  try {
    TChangeProgress progress(*this, cursor, rows.RecordCount());
    rows.SetToBegin();
    while (rows.GetNextRecord(row) == 0) {
      if (!progress.Step()) {
        aborted = true;
        break;
      }
      if (row[0] != 0) continue;
      cursor.InitRecord(record);
      for (size_t i = 0; i < FUpdateFields.size(); ++i) {
        TUpdateValue& value = *FUpdateValues[i];
        EvaluateExpression(value.FExpressionTokens, row.data(), &source, FLocaleID,
                           ReadResultRowFieldValue);
        StoreChangeValue(*FUpdateFields[i],
                         ChangeValueOf(*value.FExpressionTokens, value.FExpressionLiteral), record,
                         false);
      }
      cursor.AppendRecord(record, false, true, false, false, false);
      FreeChangedBlobs(record);
      transaction.RowWritten();
    }
    if (!aborted) progress.Finish();
  } catch (...) {
    cursor.CancelAllBlobs(record);
    transaction.Fail(std::current_exception());
  }
  transaction.Finish(aborted);
  return !aborted;
}

void TDataQuery::BeginChangeExecution() {
  FWhereCostSet = false;
  FTotalWhereCost = 0;
  ResetJoinFilters();
  if (FQueryStatement->ParametersCount() > 0) {
    if (FQueryType == skUpdate) VerifyUpdateValues(true);
    if (FWhereExpressionTokens != nullptr) VerifyWhereExpression(true);
    if (FScanExpressionTokens != nullptr) VerifyScanExpression(true);
    for (auto& table : FSourceTables) table->VerifyJoins(true);
  }
  DescribeTablesInvolved();
  RefreshSourceTables();
  if (FWhereExpressionTokens != nullptr) {
    DescribeWhereExecution();
    ApplyWhereConditions(1);
  }
  if (FJoinedResult) OptimizeJoinOrder();
  if (FWhereExpressionTokens != nullptr) ApplyWhereConditions(0);
  DescribeScanExecution();
}

bool TDataQuery::RunTargetLoop(const std::function<bool(TChangeTransaction&)>& Loop) {
  TChangeTransaction transaction(*this, *FSourceTables.front());
  const TKeptWriteKeys keptKeys(*FSourceTables.front()->FDataCursor);
  SuspendSameTableChangeDetection(true);
  bool completed = false;
  try {
    FRowsAffected = 0;
    completed = Loop(transaction);
  } catch (...) {
    SuspendSameTableChangeDetection(false);
    transaction.Fail(std::current_exception());
  }
  SuspendSameTableChangeDetection(false);
  transaction.Finish(!completed);
  return completed;
}

bool TDataQuery::ExecuteUpdate() {
  BeginChangeExecution();
  return RunTargetLoop([&](TChangeTransaction& transaction) {
    TChangeTargets targets;
    std::vector<TStoredChangeValue> values;
    CollectTargets(targets, &values);
    return WriteTargets(targets, &values, transaction);
  });
}

bool TDataQuery::ExecuteDelete() {
  BeginChangeExecution();
  return RunTargetLoop([&](TChangeTransaction& transaction) {
    TChangeTargets targets;
    CollectTargets(targets, nullptr);
    return WriteTargets(targets, nullptr, transaction);
  });
}

void TDataQuery::CollectTargets(TChangeTargets& Targets, std::vector<TStoredChangeValue>* Values) {
  TSourceTable& target = *FSourceTables.front();
  TDataCursor& cursor = *target.FDataCursor;
  const uint16_t bookmarkSize = cursor.BookmarkSize();
  // The slots met so far: nothing is written while the targets are collected, so a record keeps
  // its slot, and the slot tells a record met again by a further joined row.
  std::vector<bool> collected;
  bool found = ReadFirstRow();
  while (found) {
    if (ScanConditionHolds() && TempScanConditionHolds()) {
      const int32_t slot = cursor.PhysicalRecordNumber();
      if (static_cast<size_t>(slot) >= collected.size())
        collected.resize(std::max<size_t>(static_cast<size_t>(slot) + 1, 2 * collected.size()));
      if (!collected[static_cast<size_t>(slot)]) {
        collected[static_cast<size_t>(slot)] = true;
        std::vector<uint8_t>& bookmarks = Targets.Bookmarks;
        const size_t at = bookmarks.size();
        bookmarks.resize(at + bookmarkSize);
        cursor.GetBookmark(std::span<uint8_t>(bookmarks.data() + at, bookmarkSize));
        Targets.Slots.push_back(slot);
        for (size_t i = 0; Values != nullptr && i < FUpdateValues.size(); ++i) {
          TExpToken& value = *FUpdateValues[i]->FExpressionTokens;
          EvaluateExpression(&value, nullptr, this, FLocaleID, ReadSourceFieldValue);
          Values->push_back({value.DataType, value.SubType, value.DataDecimals, value.IsNull,
                             std::string(value.Value(), std::max(value.DataSize(), 0))});
        }
      }
    }
    ReleaseRowBlobs();
    found = ReadNextRow();
  }
}

bool TDataQuery::WriteTargets(const TChangeTargets& Targets,
                              const std::vector<TStoredChangeValue>* Values,
                              TChangeTransaction& Transaction) {
  // The slots of this many targets come into the cache together ahead of their writes.
  constexpr size_t kCachedTargets = 256;
  TSourceTable& target = *FSourceTables.front();
  TDataCursor& cursor = *target.FDataCursor;
  const uint16_t bookmarkSize = cursor.BookmarkSize();
  const size_t count = bookmarkSize == 0 ? 0 : Targets.Bookmarks.size() / bookmarkSize;
  const size_t columns = FUpdateFields.size();
  std::span<uint8_t> record(target.FCurRecordBuffer.get(), cursor.RecordSize());
  TChangeProgress progress(*this, cursor, static_cast<int64_t>(count));
  std::vector<int32_t> slots;
  // The cursor's filters are not kept up to date with the writes (RefreshFilter false): every
  // target is reached by its bookmark, and the next execution places its filters anew.
  for (size_t i = 0; i < count; ++i) {
    if (!progress.Step()) return false;
    if (i % kCachedTargets == 0) {
      const auto next = Targets.Slots.begin() + static_cast<std::ptrdiff_t>(i);
      slots.assign(next, next + static_cast<std::ptrdiff_t>(std::min(kCachedTargets, count - i)));
      std::sort(slots.begin(), slots.end());
      cursor.CacheRecords(slots);
    }
    if (!cursor.SetToBookmark(
            std::span<const uint8_t>(Targets.Bookmarks.data() + i * bookmarkSize, bookmarkSize),
            false))
      continue;
    cursor.GetCurrentRecord(record, false);
    if (Values == nullptr) {
      cursor.DeleteRecord(record, false);
      Transaction.RowWritten();
      continue;
    }
    // The lock compares the record with the buffer read above.
    cursor.GetCurrentRecord(record, true);
    try {
      for (size_t c = 0; c < columns; ++c) {
        const TStoredChangeValue& stored = (*Values)[i * columns + c];
        StoreChangeValue(*FUpdateFields[c],
                         {stored.DataType, stored.SubType, stored.DataDecimals, stored.IsNull,
                          stored.Bytes, FUpdateValues[c]->FExpressionLiteral},
                         record, true);
      }
      cursor.ModifyRecord(record, true, false, false);
    } catch (...) {
      cursor.CancelAllBlobs(record);
      cursor.CancelRecord();
      throw;
    }
    FreeChangedBlobs(record);
    Transaction.RowWritten();
  }
  progress.Finish();
  return true;
}

}  // namespace arca
