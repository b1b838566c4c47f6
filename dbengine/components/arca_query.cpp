/*
 * Runs SQL text one statement at a time and presents a SELECT's cursor as a data set. SetSQL
 * parses the first statement; CreateCursorHandle and ExecSQL both go through ExecuteSQL, which
 * prepares, runs and parses onward to the end of the script, with RunStatement filling parameters
 * and installing callbacks around each execution. FStatementStart and FPosition mark the current
 * statement in the text, and FKnownValues carries parameter values from one statement to the next.
 * The prepared statement depends on the database connection, so it is freed before the
 * connection's reason flag is given up.
 */
#include "dbengine/components/arca_query.h"

#include "dbengine/components/arca_database.h"
#include "dbengine/components/dataset_transfer.h"
#include "dbengine/components/param_encoding.h"
#include "dbengine/sql/sql_execution.h"
#include "dbengine/storage/data_directory.h"
#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/silent_abort.h"

namespace arca {

using namespace platform;

namespace {

constexpr const char* kNoStatementText = "No SQL statement available";

// Type, value and bound state of Source into Target.
void CopyValue(const TArcaParam& Source, TArcaParam& Target) {
  // The order matters: SetDataType clears the value, and SetValue changes the bound flag, so the
  // type goes first and the bound state last.
  Target.SetDataType(Source.DataType());
  if (!Source.IsNull()) Target.SetValue(Source.Value());
  Target.SetBound(Source.Bound());
}

// A freshly parsed parameter has no type, no value and is not bound. It fails this test, so it
// can't overwrite a remembered value.
bool HasValue(const TArcaParam& Param) {
  return Param.DataType() != ftUnknown || Param.Bound() || !Param.IsNull();
}

}  // namespace

// --- The data link ---

TDataSet* TArcaQueryDataLink::DetailDataSet() const {
  return &FQuery;
}

void TArcaQueryDataLink::RecordChanged(TField* Field) {
  // A null field means that the record as a whole changed; a change to a single field doesn't
  // rerun the query.
  if (Field == nullptr) RefreshQuery();
}

void TArcaQueryDataLink::CheckBrowseMode() {
  if (FQuery.Active()) FQuery.CheckBrowseMode();
}

void TArcaQueryDataLink::RefreshQuery() {
  if (!FQuery.Active()) return;
  TDataSet* source = DataSet();
  FQuery.DisableControls();
  try {
    // In dsSetKey the source's fields hold search values and not a record, so the detail is left
    // as it is.
    if (source != nullptr && source->Active() && source->State() != dsSetKey) {
      // Reopening runs the statement again, and RunStatement then takes the parameters from the
      // new master record.
      FQuery.Close();
      FQuery.Open();
    }
  } catch (...) {
    FQuery.EnableControls();
    throw;
  }
  FQuery.EnableControls();
}

// --- Life ---

TArcaQuery::TArcaQuery(TComponent* AOwner)
    : TArcaDBDataSet(AOwner), FParams(std::string_view{}), FDataLink(*this) {}

TArcaQuery::~TArcaQuery() {
  SetDestroying();
  // An exception that left the destructor would end the program.
  try {
    Close();
    InternalUnPrepare();
  } catch (...) {
    // The statement goes with its database folder at the latest.
  }
}

// --- The text ---

void TArcaQuery::SetSQL(const std::string& Value) {
  if (Value == FSQL) return;
  // Closing comes first because UnPrepare demands an inactive query, and both come before the new
  // text because the handle belongs to the old one.
  Close();
  UnPrepare();
  FSQL = Value;
  ParseFirstStatement(RebuildsParams());
  DataEvent(dePropertyChange, 0);
}

void TArcaQuery::ParseFirstStatement(bool RebuildParams) {
  FPosition = TSQLPosition();
  ParseStatement(RebuildParams);
}

void TArcaQuery::ParseStatement(bool RebuildParams) {
  // Kept from before the parse: a retry returns to this point, and InternalPrepare passes its line
  // and column to the engine.
  FStatementStart = FPosition;
  if (!RebuildParams) {
    FText = ParseSQLStatement(FSQL, FPosition, nullptr);
    return;
  }
  // Must precede FParams.Clear, which destroys the values.
  RememberValues(FParams);
  // Names are collected in a temporary list, so the old parameters are still intact if the parser
  // raises.
  TArcaParams params(Name());
  FText = ParseSQLStatement(FSQL, FPosition, &params);
  FParams.Clear();
  for (int32_t i = 0; i < params.Count(); ++i) {
    TArcaParam& param = FParams.CreateParam(ftUnknown, params.Items(i).Name());
    if (param.Name().empty()) continue;
    // Only the first of a name holds the value.
    if (&FParams.ParamByName(param.Name()) != &param) continue;
    if (const TArcaParam* known = FKnownValues.FindParam(param.Name())) CopyValue(*known, param);
  }
}

// Merges by name and drops nothing: a value for "id" set in the first statement survives a second
// one without "id" and is found again by the third. Repeated names read the same shared value, so
// copying them twice does no harm.
void TArcaQuery::RememberValues(const TArcaParams& Source) {
  for (int32_t i = 0; i < Source.Count(); ++i) {
    const TArcaParam& param = Source.Items(i);
    if (param.Name().empty() || !HasValue(param)) continue;
    TArcaParam* known = FKnownValues.FindParam(param.Name());
    if (known == nullptr) known = &FKnownValues.CreateParam(ftUnknown, param.Name());
    CopyValue(param, *known);
  }
}

// Matches by name: names this query lacks are ignored, and its own parameters missing from Value
// keep what they have.
void TArcaQuery::SetParams(const TArcaParams& Value) {
  for (int32_t i = 0; i < Value.Count(); ++i) {
    const TArcaParam& source = Value.Items(i);
    if (TArcaParam* target = FParams.FindParam(source.Name())) CopyValue(source, *target);
  }
}

void TArcaQuery::SetDataSource(TDataSource* Value) {
  // The check runs before the link is stored, so a refused source leaves the present link in
  // place.
  if (Value != nullptr && Value->DataSet() != nullptr) {
    // A chain of links is followed a bounded number of steps, so that a loop elsewhere ends.
    constexpr int kMaxLinkDepth = 256;
    int depth = 0;
    for (TDataSet* dataSet = Value->DataSet(); dataSet != nullptr && depth++ < kMaxLinkDepth;) {
      if (dataSet == this) DatabaseError("Circular data links are not allowed", this);
      TDataSource* next = dataSet->GetDataSource();
      dataSet = next != nullptr ? next->DataSet() : nullptr;
    }
  }
  FDataLink.SetDataSource(Value);
}

// --- Preparing ---

void TArcaQuery::SetPrepared(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

void TArcaQuery::Prepare() {
  CheckInactive();
  InternalPrepare();
}

void TArcaQuery::UnPrepare() {
  CheckInactive();
  InternalUnPrepare();
}

void TArcaQuery::InternalPrepare() {
  // A prepared statement is kept whatever FText now holds, so a caller that moves to another
  // statement has to unprepare first.
  if (FPrepared) return;
  if (FText.find_first_not_of(" \t\r\n") == std::string::npos)
    DatabaseError(kNoStatementText, this);
  // The flag is taken before DBHandle is used. On failure the local statement is already destroyed
  // when the catch block gives the flag back.
  SetDBFlag(kStatementReason, true);
  try {
    auto statement = std::make_unique<TQueryStatement>(*DBHandle(), &TSqlExecution::Instance());
    statement->SetWantLiveResult(FRequestLive);
    statement->SetMaxNumOfRows(FMaxRowCount);
    statement->PrepareStatement(Utf8ToAnsi(FText), FStatementStart.Line, FStatementStart.Column);
    // Stored only after a successful prepare, so a failure leaves FStmtHandle null.
    FStmtHandle = std::move(statement);
  } catch (...) {
    SetDBFlag(kStatementReason, false);
    throw;
  }
  FPrepared = true;
}

void TArcaQuery::InternalUnPrepare() {
  if (!FPrepared && FStmtHandle == nullptr) return;
  // Freed before the flag is dropped, while the connection is still held.
  FStmtHandle.reset();
  FPrepared = false;
  SetDBFlag(kStatementReason, false);
}

bool TArcaQuery::SetDBFlag(uint8_t Reason, bool On) {
  // The statement never outlives the database connection.
  if (!On && FStmtHandle != nullptr && DBFlags() == (1u << Reason)) {
    FStmtHandle.reset();
    FPrepared = false;
  }
  return TArcaDBDataSet::SetDBFlag(Reason, On);
}

void TArcaQuery::DatabaseClosing() {
  // Taken down from the inside out: first the cursor, then the statement that produced it, then
  // the base class's hold on the database.
  Close();
  FStmtHandle.reset();
  FPrepared = false;
  TArcaDBDataSet::DatabaseClosing();
}

void TArcaQuery::SetMaxRowCount(int32_t Value) {
  FMaxRowCount = Value;
  // Reaches a statement that is already prepared; a later one gets the limit in InternalPrepare.
  if (FStmtHandle != nullptr) FStmtHandle->SetMaxNumOfRows(Value);
}

void TArcaQuery::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

bool TArcaQuery::GetCanModify() const {
  return TArcaDBDataSet::GetCanModify() && !FReadOnly;
}

TSQLStatementType TArcaQuery::SQLStatementType() const {
  return FStmtHandle != nullptr ? SQLStatementTypeOf(FStmtHandle->StatementType()) : stUnknown;
}

std::string TArcaQuery::TableName() const {
  return FStmtHandle != nullptr ? AnsiToUtf8(FStmtHandle->TableName()) : std::string();
}

// --- Running ---

TDataCursor* TArcaQuery::CreateCursorHandle() {
  // ExecSQL has already run the text and holds its cursor; executing here would run the whole
  // script a second time.
  if (FUseExistingHandle) return FHandle;
  return ExecuteSQL();
}

void TArcaQuery::ExecSQL() {
  CheckInactive();
  // Holds the connection during the run. The flag stays set if a SELECT leaves the data set open,
  // and is dropped otherwise.
  SetDBFlag(kCursorReason, true);
  try {
    TDataCursor* result = ExecuteSQL();
    // The handle is that of the last statement, since ExecuteSQL rewinds only text and parameters.
    // It can be null when a failed prepare was skipped by the error handler.
    if (FStmtHandle != nullptr && FStmtHandle->StatementType() == skSelect && result != nullptr) {
      FHandle = result;
      FUseExistingHandle = true;
      try {
        Open();
      } catch (...) {
        FUseExistingHandle = false;
        throw;
      }
      FUseExistingHandle = false;
    } else {
      SetDBFlag(kCursorReason, false);
    }
  } catch (...) {
    // If the data set did open before the error, its cursor still needs the connection.
    if (!Active()) SetDBFlag(kCursorReason, false);
    throw;
  }
}

// Runs from the current statement to the end of the text and returns the cursor left by the last
// one, or null. RowsAffected and ExecutionTime are totals over the run.
TDataCursor* TArcaQuery::ExecuteSQL() {
  if (FSQL.find_first_not_of(" \t\r\n") == std::string::npos) DatabaseError(kNoStatementText, this);
  // A prepared statement that is not the script's last is prepared again from the first.
  if (FPrepared && FPosition.Offset < FSQL.size()) InternalUnPrepare();
  FRowsAffected = 0;
  FExecutionTime = 0;
  // Values remembered in an earlier run are dropped; this run starts from the current parameters
  // only.
  FKnownValues.Clear();
  RememberValues(FParams);
  TDataCursor* result = nullptr;
  bool script = false;
  bool scriptTransaction = false;
  auto restoreFirst = [&] {
    // Brings text and parameters back to the first statement, after success and failure alike, so
    // the next run starts there. A single statement never moved on and needs no new parse.
    if (script) ParseFirstStatement(RebuildsParams());
  };
  try {
    for (;;) {
      // Text remaining after the current statement makes this a script.
      if (FPosition.Offset < FSQL.size()) script = true;
      bool retry = false;
      try {
        InternalPrepare();
        RunStatement(result);
        // The flag follows only statements that ran: a START TRANSACTION that failed did not
        // start the application's transaction, a COMMIT that failed did not end the script's.
        switch (FStmtHandle->StatementType()) {
          case skStartTransaction:
            scriptTransaction = true;
            break;
          case skCommit:
          case skRollback:
            scriptTransaction = false;
            break;
          default:
            break;
        }
      } catch (const std::exception& e) {
        // If the last statement fails and is skipped, the caller must not receive the cursor of an
        // earlier one.
        result = nullptr;
        // Undoes only a transaction that the script itself started; one opened by the application
        // beforehand is left to the application.
        auto rollbackScriptTransaction = [&] {
          if (scriptTransaction && DBHandle() != nullptr && DBHandle()->InTransaction())
            DBHandle()->RollbackTransaction();
          scriptTransaction = false;
        };
        if (!OnQueryError) {
          rollbackScriptTransaction();
          throw;
        }
        // A handler that doesn't touch the action aborts the script.
        TAbortAction action = aaAbort;
        OnQueryError(this, e, action);
        if (action == aaAbort) {
          rollbackScriptTransaction();
          // Leaves by raising, so the code below runs only for skip and retry.
          platform::Abort();
        }
        retry = action == aaRetry;
      }
      // Also called after a failed statement that is skipped or retried, but not after an abort.
      if (AfterExecute) AfterExecute(this);
      // If the statement spans offsets 40 to 90, the position goes from 90 back to 40. The end
      // test below then fails and ParseStatement cuts out the same statement again, even if it was
      // the last.
      if (retry) FPosition = FStatementStart;
      if (FPosition.Offset >= FSQL.size()) break;
      ParseStatement(RebuildsParams());
      // Blanks after the last statement end the script; InternalPrepare would raise on them.
      if (FText.find_first_not_of(" \t\r\n") == std::string::npos) break;
      // Without this InternalPrepare would return at once and the previous statement would run
      // again.
      InternalUnPrepare();
    }
  } catch (...) {
    restoreFirst();
    throw;
  }
  // A read-only cursor makes the query read-only, which GetCanModify then reports.
  if (result != nullptr && result->ReadOnly()) FReadOnly = true;
  restoreFirst();
  return result;
}

void TArcaQuery::RunStatement(TDataCursor*& Result) {
  RememberValues(FParams);
  const uint8_t kind = FStmtHandle->StatementType();
  // Relies on the order of the kind constants; other kinds get no values from the event or the
  // data source.
  if (kind >= skSelect && kind <= skDelete) {
    // The event goes first: what it assigns becomes bound, and FillParamsFromDataSource leaves
    // bound parameters alone.
    if (OnGetParams && FParams.Count() > 0) OnGetParams(this);
    FillParamsFromDataSource();
  }
  InstallCallbacks();
  try {
    if (BeforeExecute) BeforeExecute(this);
    FPlan.Clear();
    // Encoded after BeforeExecute, so that handler can still change parameters. The object has to
    // live through the call, which receives pointers into it.
    const TEncodedParams encoded = EncodeParams(FParams);
    std::string planText;
    TDataCursor* cursor = nullptr;
    FStmtHandle->ExecuteStatement(cursor, encoded.Count(), encoded.DefinitionPointers.data(),
                                  encoded.Buffer.data(), FGeneratePlan, planText);
    Result = cursor;
    // Added up across a script: an UPDATE of 3 rows and a DELETE of 2 give 5.
    FRowsAffected += FStmtHandle->RowsAffected();
    FExecutionTime += FStmtHandle->ExecutionTime();
    size_t start = 0;
    // Splits the plan at line feeds and strips a carriage return: "a\r\nb" gives "a" and "b". A
    // final line feed adds no empty line, while blank lines in between are kept.
    while (start < planText.size()) {
      size_t end = planText.find('\n', start);
      if (end == std::string::npos) end = planText.size();
      std::string line = planText.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      FPlan.Add(AnsiToUtf8(line));
      start = end + 1;
    }
  } catch (...) {
    // The callbacks point to this query, so they come off the statement on failure too.
    RemoveCallbacks();
    throw;
  }
  RemoveCallbacks();
}

void TArcaQuery::FillParamsFromDataSource() {
  TDataSet* source = FDataLink.DataSet();
  if (source == nullptr) return;
  source->FieldDefs().Update();
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    TArcaParam& param = FParams.Items(i);
    // Bound parameters belong to the application and are not overwritten.
    if (param.Bound() || param.Name().empty()) continue;
    TField* field = source->FieldByName(param.Name());
    // Clears the old value as well, so a null master field leaves the parameter null.
    param.SetDataType(field->DataType());
    if (!field->IsNull()) param.SetValue(field->Value());
    // SetValue has just marked the parameter as bound. Left so, it would be skipped next time:
    // after the master moves from customer 1 to 2, the detail would still show customer 1.
    param.SetBound(false);
  }
}

void TArcaQuery::SaveToTable(const std::string& NewDatabaseName, const std::string& NewTableName) {
  // Without an open result there is nothing to save, and the call returns without an error.
  if (FStmtHandle == nullptr || FHandle == nullptr || !Active()) return;
  CheckBrowseMode();
  TQueryStatement& statement = *FStmtHandle;
  // The callback captures nothing and gets the query back through Client; it is removed again on
  // both ways out.
  if (OnSaveProgress)
    statement.SetProgressCallback(this, [](void* Client, uint16_t Percent) {
      TArcaQuery& query = *static_cast<TArcaQuery*>(Client);
      if (query.OnSaveProgress) query.OnSaveProgress(&query, Percent);
      return true;
    });
  try {
    statement.SaveResultToTable(Utf8ToAnsi(NewDatabaseName), Utf8ToAnsi(NewTableName),
                                bool(OnSaveProgress));
  } catch (...) {
    statement.SetProgressCallback(nullptr, nullptr);
    throw;
  }
  statement.SetProgressCallback(nullptr, nullptr);
}

// --- Transfers of the result ---

void TArcaQuery::ResultWork(const TProgressEvent& Progress,
                            const std::function<void(TDataCursor&)>& Work) {
  // Has to come before FHandle is dereferenced.
  CheckActive();
  CheckBrowseMode();
  TDataCursor& cursor = *FHandle;
  // Points at the caller's event and is read while Work runs, so the event must outlive the call;
  // the callers here pass member events.
  FProgressEvent = &Progress;
  cursor.SetProgressCallback(this, [](void* Client, uint16_t Percent) {
    TArcaQuery& query = *static_cast<TArcaQuery*>(Client);
    if (*query.FProgressEvent) (*query.FProgressEvent)(&query, Percent);
    return true;
  });
  try {
    Work(cursor);
  } catch (...) {
    cursor.SetProgressCallback(nullptr, nullptr);
    throw;
  }
  cursor.SetProgressCallback(nullptr, nullptr);
}

void TArcaQuery::ImportTable(const std::string& FileToImport, char Delimiter, bool ReadHeaders,
                             const TStringList* FieldsToImport, const std::string& DateFormat,
                             const std::string& TimeFormat, char DecSeparator) {
  // The first argument is true for import and load, which bring rows into the result, and false
  // for export.
  RunCursorTransfer(true, [&] {
    ResultWork(OnImportProgress, [&](TDataCursor& Cursor) {
      ImportCursorTable(Cursor, FileToImport, Delimiter, ReadHeaders, FieldsToImport, DateFormat,
                        TimeFormat, DecSeparator, bool(OnImportProgress));
    });
  });
}

void TArcaQuery::ExportTable(const std::string& ExportToFile, char Delimiter, bool WriteHeaders,
                             const TStringList* FieldsToExport, const std::string& DateFormat,
                             const std::string& TimeFormat, char DecSeparator) {
  RunCursorTransfer(false, [&] {
    ResultWork(OnExportProgress, [&](TDataCursor& Cursor) {
      ExportCursorTable(Cursor, ExportToFile, Delimiter, WriteHeaders, FieldsToExport, DateFormat,
                        TimeFormat, DecSeparator, bool(OnExportProgress));
    });
  });
}

void TArcaQuery::LoadFromStream(TStream& SourceStream) {
  RunCursorTransfer(true, [&] {
    ResultWork(OnLoadFromStreamProgress, [&](TDataCursor& Cursor) {
      LoadCursorFromStream(Cursor, SourceStream, bool(OnLoadFromStreamProgress));
    });
  });
}

void TArcaQuery::SaveToStream(TStream& DestStream) {
  ResultWork(OnSaveToStreamProgress, [&](TDataCursor& Cursor) {
    SaveCursorToStream(Cursor, DestStream, bool(OnSaveToStreamProgress));
  });
}

void TArcaQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                     std::vector<TField*>& DetailFields) {
  // The link is given by the parameter names: one that names a field of the source yields that
  // field as master and this query's field of the same name as detail. Without a source both lists
  // come back empty.
  MasterFields.clear();
  DetailFields.clear();
  TDataSet* source = FDataLink.DataSet();
  if (source == nullptr) return;
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    TField* master = source->FindField(FParams.Items(i).Name());
    if (master == nullptr) continue;
    MasterFields.push_back(master);
    if (TField* detail = FindField(master->FieldName())) DetailFields.push_back(detail);
  }
}

// --- Callbacks of the statement ---

namespace {

// ClientData is the query that InstallCallbacks registered along with the callback.
TArcaQuery& QueryOf(void* ClientData) {
  return *static_cast<TArcaQuery*>(ClientData);
}

}  // namespace

// Picks the events that fit the statement's kind and registers only those with a handler.
// RunStatement calls this before each execution and RemoveCallbacks after it.
void TArcaQuery::InstallCallbacks() {
  TQueryStatement& statement = *FStmtHandle;
  const TProgressEvent* progress = nullptr;
  const TSteppedProgressEvent* stepped = nullptr;
  const TLogEvent* log = nullptr;
  bool dataLost = false;
  switch (statement.StatementType()) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete:
      // These four kinds report through the abort callback, whose Abort reference lets the handler
      // stop the statement, and need none of the event pointers below.
      if (OnQueryProgress)
        statement.SetAbortProgressCallback(this, [](void* Client, uint16_t Percent, bool& Abort) {
          TArcaQuery& query = QueryOf(Client);
          if (query.OnQueryProgress) query.OnQueryProgress(&query, Percent, Abort);
        });
      return;
    case skAlterTable:
      progress = &OnAlterProgress;
      // Only ALTER TABLE and CREATE INDEX ask about lost data.
      dataLost = true;
      break;
    case skCreateIndex:
      progress = &OnIndexProgress;
      dataLost = true;
      break;
    case skOptimizeTable:
      progress = &OnOptimizeProgress;
      break;
    case skExportTable:
      progress = &OnExportProgress;
      break;
    case skImportTable:
      progress = &OnImportProgress;
      break;
    case skVerifyTable:
      stepped = &OnVerifyProgress;
      log = &OnVerifyLog;
      break;
    case skRepairTable:
      stepped = &OnRepairProgress;
      log = &OnRepairLog;
      break;
    case skUpgradeTable:
      stepped = &OnUpgradeProgress;
      log = &OnUpgradeLog;
      break;
    default:
      return;
  }
  // The lambdas below can't capture, so they find their event through these members.
  FProgressEvent = progress;
  FSteppedEvent = stepped;
  FLogEvent = log;
  // Registered only with a handler assigned, so the lambda calls it untested; the handler must
  // stay assigned until RemoveCallbacks.
  if (progress != nullptr && *progress)
    statement.SetProgressCallback(this, [](void* Client, uint16_t Percent) {
      TArcaQuery& query = QueryOf(Client);
      (*query.FProgressEvent)(&query, Percent);
      return true;
    });
  if (stepped != nullptr && *stepped)
    statement.SetSteppedProgressCallback(
        this, [](void* Client, std::string_view Step, uint16_t Percent) {
          TArcaQuery& query = QueryOf(Client);
          (*query.FSteppedEvent)(&query, AnsiToUtf8(Step), Percent);
          return true;
        });
  if (log != nullptr && *log)
    statement.SetLogCallback(this, [](void* Client, std::string_view Line) {
      TArcaQuery& query = QueryOf(Client);
      (*query.FLogEvent)(&query, AnsiToUtf8(Line));
      return true;
    });
  if (dataLost && OnDataLost)
    statement.SetDataLostCallback(this, [](void* Client, uint8_t Cause, std::string_view Context,
                                           bool& Continue, bool& StopAsking) {
      TArcaQuery& query = QueryOf(Client);
      // Continue and StopAsking are passed on by reference, so the handler's answers go straight
      // back to the engine.
      if (query.OnDataLost)
        query.OnDataLost(&query, TDataLossCause(Cause), AnsiToUtf8(Context), Continue, StopAsking);
      return true;
    });
}

void TArcaQuery::RemoveCallbacks() {
  // Clears all five kinds whatever was installed, so nobody has to track which ones were set.
  if (FStmtHandle == nullptr) return;
  FStmtHandle->SetAbortProgressCallback(nullptr, nullptr);
  FStmtHandle->SetProgressCallback(nullptr, nullptr);
  FStmtHandle->SetSteppedProgressCallback(nullptr, nullptr);
  FStmtHandle->SetDataLostCallback(nullptr, nullptr);
  FStmtHandle->SetLogCallback(nullptr, nullptr);
}

}  // namespace arca
