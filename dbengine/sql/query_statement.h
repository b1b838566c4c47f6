// TQueryStatement: the handle through which one SQL statement reaches the engine. It is created
// on an open database folder (which keeps it until it is freed), prepared once with the
// statement's text and executed any number of times with positional parameter values.
//
// The handle owns the expression parser and verifier that read the statement, the query object
// of the statement (with its sub-queries and merged queries) and the list of its "?" parameter
// tokens in text order. Preparation and execution beyond parsing are the execution layer's
// (TQueryExecution); without one a statement can be prepared (parsed) but not executed.
//
// A failed PrepareStatement leaves the handle unprepared: it is never executed, in part or whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/query_statement_base.h"
#include "dbengine/storage/util/handle_objects.h"
#include "platform/rtl/string_list.h"

namespace arca {

// Progress with abort of SELECT, INSERT, UPDATE and DELETE. The table statements report through
// the cursor's progress and data-lost callbacks and the folder's stepped progress and log
// callbacks; their results are ignored.
using pAbortProgressCallback = void (*)(void* ClientData, uint16_t PercentDone, bool& Abort);

// Preparation and execution of a parsed query object, supplied by the execution layer.
class TQueryExecution {
 public:
  virtual ~TQueryExecution() = default;
  // Opens the tables, binds and types the statement (the handle's parser and verifier carry its
  // error code and context).
  virtual void PrepareQuery(TDataQuery& Query) = 0;
  // Runs the prepared query; ResultSet is the result cursor of a SELECT, else null. False when
  // the user aborted it.
  virtual bool ExecuteQuery(TDataQuery& Query, TDataCursor*& ResultSet) = 0;
  // What the evaluator asks of an executed query's IN sub-queries and source tables.
  virtual void BuildSubSelectFilter(TDataQuery& Query, const TExpToken& Value) = 0;
  virtual int32_t GetRecordCount(TDataQuery& Query) = 0;
  virtual bool TextSearch(TSourceTable& Table, const TExpToken& Field, const char* SearchText) = 0;
  virtual int32_t TextOccurs(TSourceTable& Table, const TExpToken& Field,
                             const char* SearchText) = 0;
  virtual int32_t GetLastAutoIncID(TSourceTable& Table) = 0;
};

class TQueryStatement final : public TQueryStatementBase,
                              public THandleObject,
                              private TStatementParseHooks,
                              private TVerifierQueryHooks {
 public:
  // Registers with the folder. Execution: the execution layer (not owned), or null.
  explicit TQueryStatement(TDataDirectory& DataDirectory, TQueryExecution* Execution = nullptr);
  // Unregisters from the folder and resets.
  ~TQueryStatement() override;

  // Frees the query object, the parameter list, the parser, the verifier and the plan. A reset
  // handle is only fit to be freed.
  void Reset() noexcept override;
  void CheckCallbacks(void* NewClientData) override;

  // Parses (and, with an execution layer, prepares) the text up to its first NUL; positions in
  // messages count from SQLLineOffset and SQLColumnOffset. Once per handle.
  void PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
  bool Prepared() const { return FPrepared; }

  // Binds the parameter values (ParamDefinitions[i] locates value i in ParamRecordBuffer: a
  // null-indicator byte, 1 for a value, then the value; a BLOB as a 32-bit length and a pointer)
  // to the first parameter tokens, then executes. ResultSet: the SELECT's result cursor, else
  // null; PlanText: the plan lines when GenPlan. Refused with engine error 11950 on a handle that
  // is not prepared.
  void ExecuteStatement(TDataCursor*& ResultSet, uint16_t ParamCount,
                        const TFieldDefinition* const* ParamDefinitions,
                        const uint8_t* ParamRecordBuffer, bool GenPlan, std::string& PlanText);
  void SetStatementParameters(uint16_t ParamCount, const TFieldDefinition* const* ParamDefinitions,
                              const uint8_t* RecordBuffer);

  // Engine error 11950, "SQL execution error - " + the message, the folder's name as table name.
  [[noreturn]] void ExecuteError(std::string_view ErrorMessage) const;

  void SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Callback);
  void SetProgressCallback(void* ClientData, pProgressCallback Callback);
  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback);
  void SetDataLostCallback(void* ClientData, pDataLostCallback Callback);
  void SetLogCallback(void* ClientData, pLogCallback Callback);
  // Each calls its callback with its client data when it is set.
  void DoAbortProgress(uint16_t PercentDone, bool& Abort) const;
  void DoProgress(uint16_t PercentDone) const;
  void DoSteppedProgress(std::string_view Step, uint16_t PercentDone) const;
  void DoDataLost(uint8_t Cause, std::string_view ContextInfo, bool& Continue,
                  bool& StopAsking) const;
  void DoLog(std::string_view LogMessage) const;

  TDataDirectory& DataDirectory() const { return *FDataDirectory; }
  // The execution layer; raises engine error 11950 when the handle has none.
  TQueryExecution& Execution() const;
  TExpressionParser& ExpressionParser() const { return *FExpressionParser; }
  TExpressionVerifier& ExpressionVerifier() const { return *FExpressionVerifier; }
  TDataQuery* DataQuery() const { return FDataQuery.get(); }
  int32_t ParametersCount() const { return FParametersCount; }
  const std::vector<TExpToken*>& ConstantParameters() const { return FConstantParameters; }
  uint8_t StatementType() const { return FStatementType; }
  double ExecutionTime() const { return FExecutionTime; }
  bool WantLiveResult() const { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) { FWantLiveResult = Value; }
  int32_t MaxNumOfRows() const { return FMaxNumOfRows; }
  void SetMaxNumOfRows(int32_t Value);
  bool IsLiveResult() const { return FIsLiveResult; }
  bool InPlaceResult() const { return FInplaceResult; }
  bool SelectAllColumns() const { return FSelectAllColumns; }
  const std::string& TableName() const { return FTableName; }
  int32_t RowsAffected() const { return FRowsAffected; }
  // False when the user aborted the last execution through the progress callback: its result
  // holds only the rows produced before the abort.
  bool ExecutionCompleted() const { return FExecutionCompleted; }
  bool GeneratePlan() const { return FGeneratePlan; }
  platform::TStringList& Plan() { return FPlan; }
  // The query object's result cursor, null without one.
  TDataCursor* ResultTable() const;
  // Copies the executed SELECT's result into NewTableName of the folder NewDataDirectoryName
  // (progress through the progress callback); nothing without a query object.
  void SaveResultToTable(std::string_view NewDataDirectoryName, std::string_view NewTableName,
                         bool SendProgress);
  // The result cursor's locale for a SELECT, else 0.
  int32_t LocaleID() const;

  // A new query object of this handle (its sub-selects and merged queries).
  std::unique_ptr<TDataQuery> NewQuery() { return std::make_unique<TDataQuery>(this); }

 private:
  // TStatementParseHooks: the IN sub-select and the parameter list.
  void AddParameterToken(TExpToken* Token) override;
  void* NewSubQuery(void* OuterQuery) override;
  void ParseSubQuery(TExpressionParser& Parser, void* SubQuery, void* OuterQuery) override;
  std::string SubQueryText(void* SubQuery) override;
  // TVerifierQueryHooks: the extra table of LASTAUTOINC and IDENT_CURRENT.
  void AddIdentitySourceTable(TExpToken& Token, std::string_view TableName) override;

  TDataDirectory* FDataDirectory;
  TQueryExecution* FExecution;
  std::unique_ptr<TExpressionParser> FExpressionParser;
  std::unique_ptr<TExpressionVerifier> FExpressionVerifier;
  std::unique_ptr<TDataQuery> FDataQuery;
  int32_t FParametersCount = 0;
  std::vector<TExpToken*> FConstantParameters;  // tokens belong to the trees
  void* FAbortProgressClientData = nullptr;
  pAbortProgressCallback FAbortProgressCallback = nullptr;
  void* FProgressClientData = nullptr;
  pProgressCallback FProgressCallback = nullptr;
  void* FSteppedProgressClientData = nullptr;
  pSteppedProgressCallback FSteppedProgressCallback = nullptr;
  pDataLostCallback FDataLostCallback = nullptr;
  void* FDataLostClientData = nullptr;
  void* FLogClientData = nullptr;
  pLogCallback FLogCallback = nullptr;
  uint8_t FStatementType = skUnknown;
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  int32_t FMaxNumOfRows = -1;
  bool FIsLiveResult = false;
  bool FInplaceResult = false;
  bool FSelectAllColumns = false;
  std::string FTableName;
  int32_t FRowsAffected = 0;
  bool FExecutionCompleted = true;
  bool FGeneratePlan = false;
  platform::TStringList FPlan;
  std::string FSQLText;  // the whole text given to PrepareStatement
  bool FPrepareStarted = false;
  bool FPrepared = false;
};

}  // namespace arca
