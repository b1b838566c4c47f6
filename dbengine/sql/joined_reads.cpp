// Reading a source table alone and with everything joined to it: nested loops over the table's
// joins in list order, the last join turning fastest.
#include <span>

#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// The tables below a table that has no current record have none either: their columns read as
// NULL and their loops start again with the next source record.
void MarkJoinedTablesOutside(TSourceTable& Table) {
  for (auto& join : Table.FJoins) {
    join->FTargetTable->FEndOfTable = true;
    MarkJoinedTablesOutside(*join->FTargetTable);
  }
}

// The table's record buffer for a new read, with the end flags of the last one cleared.
std::span<uint8_t> ReadBuffer(TSourceTable& Table) {
  Table.FEndOfTable = false;
  Table.FBeginOfTable = false;
  return {Table.FCurRecordBuffer.get(), Table.FRecordSize};
}

// From the record a read gave (Result), reads on until a live record passes the per-row
// conditions.
void ReadValidFrom(TSourceTable& Table, bool Forward, uint16_t Result) {
  const std::span<uint8_t> buffer(Table.FCurRecordBuffer.get(), Table.FRecordSize);
  TDataCursor& cursor = *Table.FDataCursor;
  for (;; Result = Forward ? cursor.GetNextRecord(buffer) : cursor.GetPriorRecord(buffer)) {
    if (Result != 0) {
      (Forward ? Table.FEndOfTable : Table.FBeginOfTable) = true;
      return;
    }
    if (buffer[0] != 0) continue;
    if (Table.FJoinScanTokens != nullptr && !Table.ScanConditionMatches()) continue;
    return;
  }
}

// Reads on from the cursor's position until a live record passes the per-row conditions.
void ReadValid(TSourceTable& Table, bool Forward) {
  const std::span<uint8_t> buffer = ReadBuffer(Table);
  TDataCursor& cursor = *Table.FDataCursor;
  ReadValidFrom(Table, Forward,
                Forward ? cursor.GetNextRecord(buffer) : cursor.GetPriorRecord(buffer));
}

bool Outside(const TSourceTable& Table, bool Forward) {
  return Forward ? Table.FEndOfTable : Table.FBeginOfTable;
}

bool StartJoin(TJoin& Join, bool Forward) {
  return Forward ? Join.InitializeJoin() : Join.InitializeJoinBackward();
}

// Moves the table to its first (last) record, or on by one; false, with the tables below read
// as NULL, when none is left.
bool MoveTable(TSourceTable& Table, bool Forward, bool Restart) {
  if (Restart)
    Forward ? Table.FirstRecord() : Table.LastRecord();
  else
    Forward ? Table.NextRecord() : Table.PriorRecord();
  if (!Outside(Table, Forward)) return true;
  MarkJoinedTablesOutside(Table);
  return false;
}

// Starts the joins in order: every one of them (AllJoins), or up to the first that fails.
bool StartJoins(TSourceTable& Table, bool Forward, bool AllJoins) {
  bool all = true;
  for (auto& join : Table.FJoins) {
    if (StartJoin(*join, Forward)) continue;
    all = false;
    if (!AllJoins) break;
  }
  return all;
}

// FirstRecordRead and LastRecordRead.
bool StartRead(TSourceTable& Table, bool Forward) {
  if (!MoveTable(Table, Forward, true)) return false;
  if (Table.FJoins.empty()) return true;
  while (!StartJoins(Table, Forward, true))
    if (!MoveTable(Table, Forward, false)) return false;
  return true;
}

// Moves the source record on until every join starts.
bool AdvanceSource(TSourceTable& Table, bool Forward) {
  do {
    if (!MoveTable(Table, Forward, false)) return false;
  } while (!StartJoins(Table, Forward, false));
  return true;
}

bool StepRead(TSourceTable& Table, bool Forward);

// The odometer over the joins 0 .. Position of the table.
bool PriorJoinStep(TSourceTable& Table, int32_t Position, bool Forward) {
  if (Position < 0) return false;
  TJoin& join = *Table.FJoins[static_cast<size_t>(Position)];
  TSourceTable& target = *join.FTargetTable;
  if (!target.OutsideRecords() && StepRead(target, Forward)) return true;
  while (PriorJoinStep(Table, Position - 1, Forward))
    if (StartJoin(join, Forward)) return true;
  return false;
}

// NextRecordRead and PriorRecordRead.
bool StepRead(TSourceTable& Table, bool Forward) {
  if (Table.FJoins.empty()) return MoveTable(Table, Forward, false);
  if (PriorJoinStep(Table, static_cast<int32_t>(Table.FJoins.size()) - 1, Forward)) return true;
  return AdvanceSource(Table, Forward);
}

}  // namespace

void TSourceTable::FirstRecord() {
  ReadValidFrom(*this, true, FDataCursor->GetFirstRecord(ReadBuffer(*this)));
}

void TSourceTable::LastRecord() {
  FDataCursor->SetToEnd();
  ReadValid(*this, false);
}

void TSourceTable::NextRecord() {
  ReadValid(*this, true);
}

void TSourceTable::PriorRecord() {
  ReadValid(*this, false);
}

void TSourceTable::RefreshRecord() {
  FEndOfTable = false;
  FBeginOfTable = false;
  const std::span<uint8_t> buffer(FCurRecordBuffer.get(), FRecordSize);
  if (FDataCursor->GetCurrentRecord(buffer, false) == 0 && buffer[0] == 0 &&
      (FJoinScanTokens == nullptr || ScanConditionMatches()))
    return;
  ReadValid(*this, true);
}

bool TSourceTable::FirstRecordRead(TJoinType) {
  return StartRead(*this, true);
}

bool TSourceTable::LastRecordRead(TJoinType) {
  return StartRead(*this, false);
}

bool TSourceTable::NextRecordRead() {
  return StepRead(*this, true);
}

bool TSourceTable::PriorRecordRead() {
  return StepRead(*this, false);
}

bool TSourceTable::PriorJoinReadNext(int32_t JoinPosition) {
  return PriorJoinStep(*this, JoinPosition, true);
}

bool TSourceTable::PriorJoinReadPrior(int32_t JoinPosition) {
  return PriorJoinStep(*this, JoinPosition, false);
}

bool TSourceTable::RefreshRecordRead() {
  RefreshRecord();
  if (FEndOfTable) {
    MarkJoinedTablesOutside(*this);
    return false;
  }
  if (FJoins.empty()) return true;
  while (!StartJoins(*this, true, false))
    if (!MoveTable(*this, true, false)) return false;
  return true;
}

bool TSourceTable::ScanConditionMatches() {
  if (FJoinScanTokens == nullptr) return true;
  EvaluateExpression(FJoinScanTokens, nullptr, FDataQuery, FDataQuery->FLocaleID,
                     &TDataQuery::ReadSourceFieldValue);
  return !FJoinScanTokens->IsNull && LoadFieldValue<uint16_t>(FJoinScanTokens->Value()) != 0;
}

}  // namespace arca
