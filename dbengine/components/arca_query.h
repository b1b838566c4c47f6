// TArcaQuery: runs SQL text against a database (DatabaseName, SessionName). It owns one prepared
// statement of the SQL engine (TQueryStatement) at a time, binds its parameters (":" and a name
// in the text, Params) and executes it; a statement that yields rows makes the query a dataset
// over the result cursor, browsed like a table.
//
// The text may be a script of statements separated by ";", run one after another: Params
// describes the statement being run, and a value given to a parameter stays for every later
// statement of the script that uses the name; after the run Params describes the first statement
// again. A failing statement goes to OnQueryError when it is assigned (continue with the next
// statement, run it again, or abort silently), else the run fails with it; a transaction that the
// script itself started is rolled back when the run fails or is aborted, and the application's
// own transaction is never touched by the script's failure.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/arca_db_dataset.h"
#include "dbengine/components/arca_params.h"
#include "dbengine/components/arca_table.h"
#include "dbengine/components/sql_param_parser.h"
#include "dbengine/components/sql_statement_type.h"
#include "dbengine/sql/query_statement.h"
#include "platform/data/data_link.h"
#include "platform/data/params.h"
#include "platform/rtl/string_list.h"

namespace arca {

enum TAbortAction : uint8_t { aaContinue, aaRetry, aaAbort };

class TArcaQuery;

// Follows the DataSource that supplies parameter values: an open query runs again when the
// source opens, closes or moves.
class TArcaQueryDataLink final : public platform::TDetailDataLink {
 public:
  explicit TArcaQueryDataLink(TArcaQuery& Query) : FQuery(Query) {}
  platform::TDataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override { RefreshQuery(); }
  void RecordChanged(platform::TField* Field) override;
  void CheckBrowseMode() override;

 private:
  void RefreshQuery();
  TArcaQuery& FQuery;
};

class TArcaQuery : public TArcaDBDataSet {
 public:
  using TAbortProgressEvent =
      std::function<void(platform::TObject* Sender, uint16_t PercentDone, bool& Abort)>;
  // Action starts as aaAbort.
  using TAbortErrorEvent =
      std::function<void(platform::TObject* Sender, const std::exception& E, TAbortAction& Action)>;

  explicit TArcaQuery(platform::TComponent* AOwner = nullptr);
  ~TArcaQuery() override;

  // --- The text ---
  const std::string& SQL() const { return FSQL; }
  // A different text closes and unprepares the query and parses its first statement (Params
  // rebuilt when ParamCheck); the same text does nothing.
  void SetSQL(const std::string& Value);
  // The current statement with "?" for each parameter.
  const std::string& Text() const { return FText; }

  // --- Parameters ---
  TArcaParams& Params() { return FParams; }
  int32_t ParamCount() const { return FParams.Count(); }
  TArcaParam& ParamByName(const std::string& Value) { return FParams.ParamByName(Value); }
  // Copies the values into the same-named parameters.
  void SetParams(const TArcaParams& Value);
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }
  // Parameters not given a value take the value of the source dataset's field of their name at
  // every execution. A source whose dataset leads back to this query is refused.
  platform::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(platform::TDataSource* Value);
  platform::TDataSource* GetDataSource() const override { return DataSource(); }

  // --- Preparing and running ---
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  // The query must be closed. "No SQL statement available" for an empty statement.
  void Prepare();
  void UnPrepare();
  // Runs the text; a SELECT leaves the query open on its result.
  void ExecSQL();
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool Value) { FRequestLive = Value; }
  // -1: no limit; passed to a prepared statement at once.
  int32_t MaxRowCount() const { return FMaxRowCount; }
  void SetMaxRowCount(int32_t Value);
  bool ReadOnly() const { return FReadOnly; }
  // Changed only while closed.
  void SetReadOnly(bool Value);
  bool GeneratePlan() const { return FGeneratePlan; }
  void SetGeneratePlan(bool Value) { FGeneratePlan = Value; }

  // --- The last run ---
  // Sums over the statements of the last run; Plan is the last statement's plan.
  int32_t RowsAffected() const { return FRowsAffected; }
  double ExecutionTime() const { return FExecutionTime; }
  platform::TStringList& Plan() { return FPlan; }
  TQueryStatement* StmtHandle() const { return FStmtHandle.get(); }
  bool ResultIsLive() const { return FStmtHandle != nullptr && FStmtHandle->IsLiveResult(); }
  TSQLStatementType SQLStatementType() const;
  std::string TableName() const;
  int32_t LocaleID() const { return FStmtHandle != nullptr ? FStmtHandle->LocaleID() : 0; }
  std::string EngineVersion() const { return "4.44 Build 3"; }

  // The statement copies its open result into the named table of the named database (a folder
  // or "Memory"), reporting to OnSaveProgress; nothing without an open result.
  void SaveToTable(const std::string& NewDatabaseName, const std::string& NewTableName);
  // The table's transfers (dataset_transfer.h) on the result cursor of an open query (a closed
  // one refuses them); an import or a load shows the result's current record again afterwards.
  void ImportTable(const std::string& FileToImport, char Delimiter, bool ReadHeaders,
                   const platform::TStringList* FieldsToImport, const std::string& DateFormat,
                   const std::string& TimeFormat, char DecSeparator);
  void ExportTable(const std::string& ExportToFile, char Delimiter, bool WriteHeaders,
                   const platform::TStringList* FieldsToExport, const std::string& DateFormat,
                   const std::string& TimeFormat, char DecSeparator);
  void LoadFromStream(platform::TStream& SourceStream);
  void SaveToStream(platform::TStream& DestStream);
  // The DataSource's fields that parameters name, and the fields of this query of the same names.
  void GetDetailLinkFields(std::vector<platform::TField*>& MasterFields,
                           std::vector<platform::TField*>& DetailFields);

  // --- Events ---
  TAbortProgressEvent OnQueryProgress;
  platform::TNotifyEvent OnGetParams;
  platform::TNotifyEvent BeforeExecute;
  platform::TNotifyEvent AfterExecute;
  TAbortErrorEvent OnQueryError;
  TProgressEvent OnSaveProgress;
  TProgressEvent OnAlterProgress, OnIndexProgress, OnOptimizeProgress, OnExportProgress,
      OnImportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

  // --- Provider support (arca_dataset_provider.cpp) ---
  // The order of the statement's ORDER BY: its columns (a column number names the field at that
  // place of an open query, a qualified name its field), DESC ones also as descending fields,
  // NOCASE making it case-insensitive; null without an ORDER BY, or with an item that names no
  // column.
  std::unique_ptr<platform::TIndexDefs> PSGetDefaultOrder();
  std::unique_ptr<platform::TParams> PSGetParams() const;
  // Parameters that are not empty are copied into Params; the query is closed.
  void PSSetParams(const platform::TParams* Params);
  // The table that the statement's FROM, INTO or UPDATE names, as the SQL text gives it.
  std::string PSGetTableName() const;
  void PSExecute() { ExecSQL(); }
  // A text that is not empty becomes the SQL.
  void PSSetCommandText(const std::string& CommandText);

  bool SetDBFlag(uint8_t Reason, bool On) override;
  void DatabaseClosing() override;

 protected:
  TDataCursor* CreateCursorHandle() override;
  bool GetCanModify() const override;

 private:
  friend class TArcaQueryDataLink;

  // Parses the statement at the current position (rebuilding Params when asked, with the values
  // of the names already known) and keeps it in Text.
  void ParseStatement(bool RebuildParams);
  void ParseFirstStatement(bool RebuildParams);
  void RememberValues(const TArcaParams& Source);
  void InternalPrepare();
  void InternalUnPrepare();
  // Runs every statement from the current one; the last result cursor, or null.
  TDataCursor* ExecuteSQL();
  void RunStatement(TDataCursor*& Result);
  void InstallCallbacks();
  void RemoveCallbacks();
  void FillParamsFromDataSource();
  // Work on the open result's cursor with its progress relayed to Progress.
  void ResultWork(const TProgressEvent& Progress, const std::function<void(TDataCursor&)>& Work);
  bool RebuildsParams() const { return FParamCheck; }

  std::unique_ptr<TQueryStatement> FStmtHandle;
  std::string FSQL;
  std::string FText;
  TArcaParams FParams;
  // The values given to each name during a run (and before it), so that a statement that does
  // not use a name does not lose its value for the statements after it.
  TArcaParams FKnownValues;
  platform::TStringList FPlan;
  bool FGeneratePlan = false;
  bool FPrepared = false;
  // Where the next statement starts, where the current one started (its line and column are the
  // offsets of error positions) and, for a retry, where the current one started.
  TSQLPosition FPosition;
  TSQLPosition FStatementStart;
  TArcaQueryDataLink FDataLink;
  bool FRequestLive = false;
  int32_t FMaxRowCount = -1;
  int32_t FRowsAffected = 0;
  double FExecutionTime = 0;
  bool FParamCheck = true;
  bool FReadOnly = false;
  bool FUseExistingHandle = false;
  // The events the running table statement reports to.
  const TProgressEvent* FProgressEvent = nullptr;
  const TSteppedProgressEvent* FSteppedEvent = nullptr;
  const TLogEvent* FLogEvent = nullptr;
};

}  // namespace arca
