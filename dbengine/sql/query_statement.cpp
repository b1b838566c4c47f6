/*
 * Carries one SQL statement from text to result. Preparation points the parser and verifier at the
 * text, lets the query object parse itself and hands it to the execution layer, then copies the
 * outcome into the handle's own fields. During parsing the parser and verifier call back through
 * the private hooks, which collect parameter tokens and attach sub-queries and extra tables to the
 * query tree. Execution needs a completed preparation; it writes parameter values straight into
 * the collected tokens, runs the query and copies out time, row count and plan.
 */
#include "dbengine/sql/query_statement.h"

#include <cstring>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca {

// Registration comes last, when every member exists: if building one of them throws, the
// destructor does not run, and the folder would otherwise keep a pointer to a dead handle.
TQueryStatement::TQueryStatement(TDataDirectory& DataDirectory, TQueryExecution* Execution)
    : FDataDirectory(&DataDirectory),
      FExecution(Execution),
      FExpressionParser(
          std::make_unique<TExpressionParser>(this, static_cast<TStatementParseHooks*>(this))),
      FExpressionVerifier(
          std::make_unique<TExpressionVerifier>(this, static_cast<TVerifierQueryHooks*>(this))),
      FDataQuery(NewQuery()) {
  FDataDirectory->AddQueryStatement(this);
}

TQueryStatement::~TQueryStatement() {
  // Unregistering comes first, so the folder no longer lists the handle while its parts are being
  // freed.
  FDataDirectory->RemoveQueryStatement(this);
  Reset();
}

// The parameter list holds bare pointers to tokens owned elsewhere, so it is emptied together with
// the query. Afterwards a null FDataQuery makes PrepareStatement refuse, and FPrepared makes
// ExecuteStatement refuse.
void TQueryStatement::Reset() noexcept {
  FDataQuery.reset();
  FConstantParameters.clear();
  FExpressionParser.reset();
  FExpressionVerifier.reset();
  FPlan.Clear();
  FPrepared = false;
}

// Replaces the client data only where a callback is installed; the other slots keep what they had.
void TQueryStatement::CheckCallbacks(void* NewClientData) {
  if (FAbortProgressCallback != nullptr) FAbortProgressClientData = NewClientData;
  if (FProgressCallback != nullptr) FProgressClientData = NewClientData;
  if (FSteppedProgressCallback != nullptr) FSteppedProgressClientData = NewClientData;
  if (FDataLostCallback != nullptr) FDataLostClientData = NewClientData;
  if (FLogCallback != nullptr) FLogClientData = NewClientData;
}

void TQueryStatement::SetMaxNumOfRows(int32_t Value) {
  FMaxNumOfRows = Value;
  // Passed on at once, so that a change made after preparation also reaches the query object.
  if (FDataQuery != nullptr) FDataQuery->FMaxNumOfRows = Value;
}

void TQueryStatement::PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset,
                                       int32_t SQLColumnOffset) {
  if (FDataQuery == nullptr || FPrepareStarted) ExecuteError("Statement is already prepared");
  // Set before any parsing, so a failed attempt also uses up the handle and a second call is
  // refused.
  FPrepareStarted = true;
  // Without a NUL, find returns npos and substr keeps the whole text.
  FSQLText = SQLText.substr(0, SQLText.find('\0'));
  TExpressionParser& parser = *FExpressionParser;
  parser.ErrorCode = ARCA_SQLPARSE;
  parser.ErrorDBName = FDataDirectory->Name();
  parser.ErrorTableName.clear();
  parser.ErrorContext = "SQL statement";
  parser.ObjectContext = TDataQuery::ObjectContextOf(FDataQuery.get());
  parser.SetExpression(FSQLText, SQLLineOffset, SQLColumnOffset);
  // Loads the first token; ParseQuery starts by inspecting the current token and does not fetch
  // one itself.
  parser.NextToken();
  TExpressionVerifier& verifier = *FExpressionVerifier;
  verifier.ErrorCode = ARCA_SQLPARSE;
  verifier.ErrorDBName = FDataDirectory->Name();
  verifier.ErrorTableName.clear();
  verifier.ErrorContext = "SQL statement";

  FConstantParameters.clear();
  TDataQuery& query = *FDataQuery;
  query.ParseQuery(nullptr);
  FStatementType = query.FQueryType;
  if (FStatementType == skSelect) {
    query.FWantLiveResult = FWantLiveResult;
    query.FMaxNumOfRows = FMaxNumOfRows;
  } else {
    // The caller's live-result and row-limit choices apply to SELECT only. Other statements run
    // with -1 as the limit, while the handle's own settings stay unchanged.
    query.FWantLiveResult = true;
    query.FMaxNumOfRows = -1;
  }
  // Without an execution layer the statement is only parsed, and the fields below then reflect
  // what parsing alone has set.
  if (FExecution != nullptr) FExecution->PrepareQuery(query);

  FIsLiveResult = query.FLiveResult;
  FInplaceResult = query.FInPlaceResult;
  FSelectAllColumns = query.FSelectAllColumns;
  FParametersCount = static_cast<int32_t>(FConstantParameters.size());
  FTableName.clear();
  // Both range tests rely on the numeric order of the statement kinds, so a kind inserted between
  // the bounds is included. Kinds outside both ranges, SELECT among them, leave the name empty.
  if (FStatementType >= skInsert && FStatementType <= skDelete && !query.FSourceTables.empty())
    FTableName = query.FSourceTables.front()->FTableName;
  else if (FStatementType >= skCreateTable && FStatementType <= skDropIndex)
    FTableName =
        query.FResultTable != nullptr ? query.FResultTable->TableName() : query.FResultTableName;
  // Comes last, so an exception in any step above leaves the handle unprepared.
  FPrepared = true;
}

void TQueryStatement::ExecuteStatement(TDataCursor*& ResultSet, uint16_t ParamCount,
                                       const TFieldDefinition* const* ParamDefinitions,
                                       const uint8_t* ParamRecordBuffer, bool GenPlan,
                                       std::string& PlanText) {
  // The outputs are cleared before the first check, so the caller sees no old cursor or plan even
  // when the call raises an error.
  ResultSet = nullptr;
  PlanText.clear();
  if (!FPrepared) ExecuteError("Statement is not prepared");
  TQueryExecution& execution = Execution();
  FGeneratePlan = GenPlan;
  // Plan lines gather in the handle, so without this a second execution would append to those of
  // the first.
  FPlan.Clear();
  // With no parameters passed, the tokens keep the values bound by an earlier execution.
  if (ParamCount != 0) SetStatementParameters(ParamCount, ParamDefinitions, ParamRecordBuffer);
  TDataQuery& query = *FDataQuery;
  // An abort is reported by the return value, not by an error, so the time and row count are still
  // copied and the trigger still runs.
  FExecutionCompleted = execution.ExecuteQuery(query, ResultSet);
  FExecutionTime = query.FExecutionTime;
  FRowsAffected = query.FRowsAffected;
  GetDataEngine()->SQLTrigger(&FDataDirectory->DataSession(), FDataDirectory, FStatementType,
                              FSQLText, FExecutionTime, FRowsAffected);
  if (GenPlan) {
    for (int32_t i = 0; i < FPlan.Count(); ++i) {
      if (i > 0) PlanText += "\r\n";
      PlanText += FPlan.Strings(i);
    }
  }
}

void TQueryStatement::SetStatementParameters(uint16_t ParamCount,
                                             const TFieldDefinition* const* ParamDefinitions,
                                             const uint8_t* RecordBuffer) {
  // Surplus values are ignored, and tokens beyond the given values keep their previous state.
  const size_t count = std::min<size_t>(ParamCount, FConstantParameters.size());
  for (size_t i = 0; i < count; ++i) {
    TExpToken& token = *FConstantParameters[i];
    const TFieldDefinition& definition = *ParamDefinitions[i];
    token.DataType = definition.DataType;
    token.SubType = definition.SubType;
    // With Offset 10 and DataSize 4, byte 10 is the indicator and bytes 11 to 14 are the value.
    // Any indicator other than 1 means null.
    const uint8_t* field = RecordBuffer + definition.Offset;
    token.IsNull = field[0] != 1;
    if (definition.DataType != dtBlob) {
      token.DataDecimals = definition.DataDecimals;
      // The size is set before the copy, so that the token's buffer can hold the bytes written
      // through Value(). The bytes are copied even for a null.
      token.SetDataSize(definition.DataSize);
      if (definition.DataSize > 0) std::memcpy(token.Value(), field + 1, definition.DataSize);
      continue;
    }
    token.DataDecimals = 0;
    int32_t length = 0;
    const char* data = nullptr;
    // The reference of a null BLOB is not read: its pointer need not be valid.
    if (!token.IsNull) {
      // Copied with memcpy because the fields follow a single indicator byte and need not be
      // aligned: the length is at field + 1 and the pointer at field + 5.
      std::memcpy(&length, field + 1, sizeof(length));
      std::memcpy(&data, field + 1 + sizeof(length), sizeof(data));
    }
    // A negative length or a null pointer is treated as an empty BLOB.
    if (length < 0 || data == nullptr) length = 0;
    const bool memo = definition.SubType == stMemo;
    // A memo gets one extra byte for its terminator: 5 characters give size 6 with a zero at index
    // 5, and an empty or null memo has size 1.
    token.SetDataSize(memo ? length + 1 : length);
    if (length > 0) std::memcpy(token.Value(), data, static_cast<size_t>(length));
    if (memo) token.Value()[length] = 0;
  }
}

TQueryExecution& TQueryStatement::Execution() const {
  if (FExecution == nullptr) ExecuteError("Statement execution is not available");
  return *FExecution;
}

void TQueryStatement::ExecuteError(std::string_view ErrorMessage) const {
  GetDataEngine()->RaiseError(ARCA_SQLEXEC, {}, {}, {}, FDataDirectory->Name(), {}, {},
                              ErrorMessage);
}

void TQueryStatement::SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Callback) {
  FAbortProgressClientData = ClientData;
  FAbortProgressCallback = Callback;
}

void TQueryStatement::SetProgressCallback(void* ClientData, pProgressCallback Callback) {
  FProgressClientData = ClientData;
  FProgressCallback = Callback;
}

void TQueryStatement::SetSteppedProgressCallback(void* ClientData,
                                                 pSteppedProgressCallback Callback) {
  FSteppedProgressClientData = ClientData;
  FSteppedProgressCallback = Callback;
}

void TQueryStatement::SetDataLostCallback(void* ClientData, pDataLostCallback Callback) {
  FDataLostClientData = ClientData;
  FDataLostCallback = Callback;
}

void TQueryStatement::SetLogCallback(void* ClientData, pLogCallback Callback) {
  FLogClientData = ClientData;
  FLogCallback = Callback;
}

// Without a callback Abort is left as it was, so the caller must initialise it.
void TQueryStatement::DoAbortProgress(uint16_t PercentDone, bool& Abort) const {
  if (FAbortProgressCallback != nullptr)
    FAbortProgressCallback(FAbortProgressClientData, PercentDone, Abort);
}

void TQueryStatement::DoProgress(uint16_t PercentDone) const {
  if (FProgressCallback != nullptr) (void)FProgressCallback(FProgressClientData, PercentDone);
}

void TQueryStatement::DoSteppedProgress(std::string_view Step, uint16_t PercentDone) const {
  if (FSteppedProgressCallback != nullptr)
    (void)FSteppedProgressCallback(FSteppedProgressClientData, Step, PercentDone);
}

// Continue and StopAsking also keep the caller's values when no callback is set; those values are
// then the answer.
void TQueryStatement::DoDataLost(uint8_t Cause, std::string_view ContextInfo, bool& Continue,
                                 bool& StopAsking) const {
  if (FDataLostCallback != nullptr)
    (void)FDataLostCallback(FDataLostClientData, Cause, ContextInfo, Continue, StopAsking);
}

void TQueryStatement::DoLog(std::string_view LogMessage) const {
  if (FLogCallback != nullptr) (void)FLogCallback(FLogClientData, LogMessage);
}

void TQueryStatement::SaveResultToTable(std::string_view NewDataDirectoryName,
                                        std::string_view NewTableName, bool SendProgress) {
  if (FDataQuery != nullptr)
    FDataQuery->SaveResultToTable(NewDataDirectoryName, NewTableName, SendProgress);
}

TDataCursor* TQueryStatement::ResultTable() const {
  return FDataQuery != nullptr ? FDataQuery->FResultTable.get() : nullptr;
}

// Gives 0 also for a SELECT whose result cursor does not exist or is closed.
int32_t TQueryStatement::LocaleID() const {
  TDataCursor* result = ResultTable();
  return FStatementType == skSelect && result != nullptr && result->IsOpen() ? result->LocaleID()
                                                                             : 0;
}

// The position in this list is the parameter's index: SetStatementParameters writes value i into
// entry i.
void TQueryStatement::AddParameterToken(TExpToken* Token) {
  FConstantParameters.push_back(Token);
}

// Hook pointers are opaque query objects, converted with FromObjectContext and ObjectContextOf.
// The depth is checked before anything is created, so no query is ever deeper than
// kMaxSubQueryDepth. The outer query takes ownership, and the returned pointer is only a
// reference.
void* TQueryStatement::NewSubQuery(void* OuterQuery) {
  TDataQuery& outer = *TDataQuery::FromObjectContext(OuterQuery);
  if (outer.FSubQueryDepth >= kMaxSubQueryDepth)
    FExpressionParser->GeneralError("Sub-queries nested more than " +
                                    std::to_string(kMaxSubQueryDepth) + " levels deep");
  std::unique_ptr<TDataQuery> query = NewQuery();
  query->FWantLiveResult = true;
  query->FSubSelectType = stSubSelect;
  query->FSubQueryDepth = outer.FSubQueryDepth + 1;
  return TDataQuery::ObjectContextOf(outer.AddSubQuery(std::move(query)));
}

// Passing the outer query on makes it the parent, which limits the nested statement to SELECT.
void TQueryStatement::ParseSubQuery(TExpressionParser&, void* SubQuery, void* OuterQuery) {
  TDataQuery::FromObjectContext(SubQuery)->ParseQuery(TDataQuery::FromObjectContext(OuterQuery));
}

// ParseQuery stores the text as its last step, so this is meaningful only after ParseSubQuery has
// returned.
std::string TQueryStatement::SubQueryText(void* SubQuery) {
  return TDataQuery::FromObjectContext(SubQuery)->FStatementText;
}

void TQueryStatement::AddIdentitySourceTable(TExpToken& Token, std::string_view TableName) {
  TDataQuery* query =
      Token.SourceObject != nullptr ? TDataQuery::FromObjectContext(Token.SourceObject) : nullptr;
  // A token that names no query of its own gets its table attached to the main query.
  if (query == nullptr) query = FDataQuery.get();
  auto table = std::make_unique<TSourceTable>(query);
  table->SetTableName(TableName);
  // The pointer is taken before the move empties table; the object itself stays in place, and the
  // query's list now owns it.
  Token.DataSource = table.get();
  query->FExtraTables.push_back(std::move(table));
}

}  // namespace arca
