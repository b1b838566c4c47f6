// TDataQuery: one parsed SQL statement with its preparation and execution state. A statement
// handle (TQueryStatement) owns the query object of its statement; every IN sub-select, the
// SELECT of INSERT ... SELECT and every SELECT merged by UNION, INTERSECT or EXCEPT is a query
// object of its own, owned by the query that contains it.
//
// ParseQuery reads one statement from the handle's expression parser: it recognises the kind by
// the first keywords, sets the error context to those keywords + " SQL statement", runs the
// kind's parser and keeps the statement's text. Every parse error is an engine error with the
// handle's code (11949) at the offending token. Preparation and execution (TQueryExecution) fill
// the bound and computed fields afterwards; BindResultColumns types, binds and names the result
// columns of a SELECT whose source tables have open cursors.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/query_types.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/locale/char_classes.h"
#include "platform/rtl/string_list.h"

namespace arca {

class TExpressionParser;
class TExpressionVerifier;
class TDataDirectory;
class TQueryStatement;
class TChangeTransaction;
struct TChangeTargets;
struct TStoredChangeValue;

// Statement kind codes (FQueryType).
enum TStatementKind : uint8_t {
  skUnknown = 0,
  skSelect = 1,
  skInsert = 2,
  skUpdate = 3,
  skDelete = 4,
  skCreateTable = 5,
  skAlterTable = 6,
  skEmptyTable = 7,
  skOptimizeTable = 8,
  skExportTable = 9,
  skImportTable = 10,
  skVerifyTable = 11,
  skRepairTable = 12,
  skUpgradeTable = 13,
  skDropTable = 14,
  skRenameTable = 15,
  skCreateIndex = 16,
  skDropIndex = 17,
  skStartTransaction = 18,
  skRollback = 19,
  skCommit = 20,
  skBackup = 21,
  skRestore = 22
};

// Most result columns, ORDER BY, GROUP BY and DISTINCT columns of one query.
inline constexpr size_t kMaxResultColumns = 1024;
// IN sub-selects nest at most this deep; deeper statements are refused, so no statement text
// exhausts the stack of the parsers.
inline constexpr int32_t kMaxSubQueryDepth = 32;

// A value to store into a column of the target record: its type, NULL flag, value bytes (as the
// evaluator left them) and the literal that errors name.
struct TChangeValue {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t DataDecimals = 0;
  bool IsNull = true;
  std::string_view Bytes;
  std::string_view Literal;
};

class TDataQuery : public TSubSelectLink {
 public:
  explicit TDataQuery(TQueryStatement* QueryStatement);
  // Frees the clause lists, source tables (each after its joins), result table, trees and the
  // sub-queries and merged queries.
  ~TDataQuery() override;

  // The parser's object context (and the SourceObject of the nodes) of a query: its
  // TSubSelectLink, and back.
  static void* ObjectContextOf(TDataQuery* Query) { return static_cast<TSubSelectLink*>(Query); }
  static TDataQuery* FromObjectContext(void* Context) {
    return static_cast<TDataQuery*>(static_cast<TSubSelectLink*>(Context));
  }
  // The IN sub-query's answer, through the execution layer (engine error 11950 without one).
  void BuildSubSelectFilter(const TExpToken& Value) override;
  int32_t GetRecordCount() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // "SELECT" ... "COMMIT", "BACKUP", "RESTORE"; "UNKNOWN" for any other code.
  static std::string_view GetStatementName(uint8_t Code);
  // The right the kind needs on a folder (0 read ... 10 restore), -1 for none.
  static int32_t StatementRight(uint8_t Code);
  // Asks the session to check the kind's right on the folder; kinds without one ask nothing.
  void CheckRights(TDataDirectory& Directory) const;

  TQueryStatement* QueryStatement() const { return FQueryStatement; }
  TDataQuery* ParentQuery() const { return FParentQuery; }
  TExpressionParser& Parser() const;
  TExpressionVerifier& Verifier() const;

  // Appends to the sub-queries or merged queries, which own it.
  TDataQuery* AddSubQuery(std::unique_ptr<TDataQuery> Query);
  TDataQuery* AddMergeQuery(std::unique_ptr<TDataQuery> Query);
  // Engine error 11950 with the message (the handle's ExecuteError).
  [[noreturn]] void ExecuteError(std::string_view ErrorMessage) const;

  // --- Parsing (the parser stands on the statement's first token) ---
  // CallingQuery: null for the statement itself, the outer query of a sub-select or merged SELECT.
  void ParseQuery(TDataQuery* CallingQuery);
  // A name token ("\" joins a folder and a table); its text.
  std::string ParseTableName();
  // ";" or the end of the text.
  void ParseEndOfStatement();

  // --- Result columns (preparation of a SELECT whose source tables have open cursors) ---
  // Expands "*", types, binds and names the select list, and checks the column limits.
  void BindResultColumns();
  // Inserts one column per visible field of the table at Position, at the line and column given.
  void ExpandTableColumns(TSourceTable& Table, size_t Position, int32_t Line, int32_t Column);
  // The unique result name of a column: the given (AS) name, else built from the field name and
  // the calculation; suffixed "_1", "_2" ... against "RecordID", "RecordHash" and every earlier
  // column. Column is the column's position (0-based) among FResultFields.
  std::string MakeResultName(std::string_view FieldName, std::string_view GivenName, size_t Column,
                             TResultCalculation Calculation) const;
  static std::string AppendNameSuffix(std::string_view Name, int32_t Number);
  // The same name against a set of taken names (ResultNameKey of each).
  static std::string UniqueResultName(std::string_view FieldName, std::string_view GivenName,
                                      TResultCalculation Calculation,
                                      const std::unordered_set<std::string>& Taken);
  // Names equal ignoring case have the same key.
  static std::string ResultNameKey(std::string_view Name);
  // The table of the correlation name (or, without one, the first that has the field); null when
  // none. FieldNum: the field's number, 0 for "*" or an allowed empty name.
  TSourceTable* FindSourceTable(std::string_view AliasName, std::string_view FieldName,
                                uint16_t& FieldNum, bool AllowEmptyFieldName) const;
  TSourceTable* FindSourceTableByAlias(std::string_view AliasName) const;
  TResultField* FindResultField(bool MatchAggregates, std::string_view FieldName,
                                uint16_t& ResultNum, std::string_view AliasName) const;
  TResultField* FindResultFieldByExpression(const TExpToken* Expression) const;
  // Field callbacks of the verifier: bind a field node to a source table field.
  static bool BindSourceField(void* Query, TExpToken* FieldToken);
  static bool BindQueryField(void* Query, TExpToken* FieldToken);
  void CheckOrderByColumns();
  void CheckGroupByColumns();
  void CheckDistinctColumns();

  // --- Preparation (query_preparation.cpp) ---
  // Prepares every sub-query, then every merged query, in list order, then the query itself by
  // its statement kind. Errors are the verifier's (11949).
  void PrepareQuery();
  // FResultDataDirectory and FResultTable from FResultTableName: the session's private folder and
  // a temporary table name for an empty name, the folder of a name with a path ("Memory" in any
  // case is the in-memory database), the query's own folder for a plain name. The cursor is
  // created, not opened; the folder is given back when the query is freed.
  void CreateResultCursor();
  void PrepareSelect();
  // The live form of a SELECT: its conditions checked, the driver's cursor mapped and made the
  // result cursor.
  void PrepareLiveResult();
  void PrepareInsert();
  void PrepareUpdate();
  void PrepareDelete();
  void PrepareCreateTable();
  void PrepareCreateIndex();
  void PrepareAlterTable();
  // EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP TABLE, RENAME, DROP INDEX.
  void PrepareTableStatement();

  // --- Execution (query_execution.cpp) ---
  // Runs the sub-queries, then the merged queries, then the statement by its kind, and keeps the
  // execution time. ResultSet: the result cursor of a SELECT, else null. False when the user
  // aborted it through the progress callback.
  bool ExecuteQuery(TDataCursor*& ResultSet);
  bool ExecuteSelect(TDataCursor*& ResultSet);
  bool ExecuteInsert();
  bool ExecuteUpdate();
  bool ExecuteDelete();
  // Every table, index, maintenance and transaction statement.
  bool ExecuteTableStatement();
  // The answer to an IN sub-query for the evaluator's current outer row (the filter on this
  // query's result); the rows of this query's result.
  void ApplySubSelectFilter(const TExpToken& Value);
  int32_t ResultRecordCount();

  // --- Preparation of SELECT, INSERT, UPDATE and DELETE (select_preparation.cpp,
  //     change_preparation.cpp) ---
  // Opens the FROM tables in list order (join order = position); the first one gives the locale
  // unless LOCALE was given. The extra tables of LASTAUTOINC and IDENT_CURRENT open last.
  void OpenSourceTables();
  void OpenExtraTables();
  // Every source table's current-record buffer.
  void InitRecordBuffers();
  // The condition verified as a BOOLEAN with BindQueryField binding its fields.
  void VerifyWhereExpression(bool AllowUnknownTypes);
  void VerifyScanExpression(bool AllowUnknownTypes);
  void VerifyJoinCondition(TExpToken* Tree, bool AllowUnknownTypes);
  // FOrderByExistingIndex and FOrderByIndexPos: the driver table's index that serves ORDER BY.
  void FindOrderByIndex();
  // Some column is an aggregate and none is plain.
  bool IsSingleRowResult() const;
  // One table, one column: COUNT(*), or MIN or MAX of a field that leads an index.
  bool IsSimpleFunctionResult();
  // The SET or INSERT columns bound to the target table ("*" expanded when allowed) and counted
  // against the values.
  void CheckUpdateColumns(bool AllowStar);
  void VerifyUpdateValues(bool AllowUnknownTypes);
  // One value per visible column of the INSERT's SELECT.
  void ValuesFromSubQuery();

  // --- Aggregates at preparation (aggregate_preparation.cpp) ---
  // The aggregate calls inside aggregate expressions become fields naming their hidden columns.
  void ReplaceAggregateCalls();
  // HAVING checked as a BOOLEAN over the result columns; its aggregate calls must be result
  // columns and become fields naming them.
  void VerifyHavingExpression();

  // --- Join structure (join_structure.cpp, correlation_names.cpp) ---
  void AddCartesianJoins();
  void AddJoinConditions();
  void ResolveRightOuterJoins();
  // Moves the WHERE comparisons that join two tables into joins or scan conditions.
  void ExtractWhereJoins();
  void SortSourceTables();
  void RenumberJoinOrders();
  void RemoveRedundantJoins();
  void VerifySourceJoins(bool AllowUnknownTypes);
  void ReduceSourceJoins();
  // Makes Table the source of its join chain (its join of JoinType reversed, recursively up).
  void FlipJoin(TJoinType JoinType, TSourceTable& Table);
  // The first table of Table's join chain.
  TSourceTable* FindJoinRoot(TSourceTable* Table) const;
  // Table is reached through a join of JoinType, directly or through INNER joins above it.
  bool IsReachedThroughJoinType(TJoinType JoinType, const TSourceTable* Table) const;
  // The correlation names the expression references, joined by ";"; true when it spans tables.
  bool GetCorrelationNames(TExpToken* Expression, std::string& Names) const;
  // The union of two name sets; true when they differ.
  static bool MergeCorrelationNames(const std::string& First, const std::string& Second,
                                    std::string& Merged);
  bool ComparesTwoTables(TExpToken* Expression) const;
  // Test holds for the table of some field of the tree that belongs to this query.
  bool AnyOwnField(const TExpToken* Tree,
                   const std::function<bool(const TSourceTable&)>& Test) const;
  // Every field of the condition belongs to Target or to a table of smaller join order.
  bool JoinConditionUsesEarlierTables(const TExpToken* Condition, const TSourceTable* Target) const;
  // AND the condition into the WHERE tree, the scan conditions, or the per-execution scan
  // conditions (each takes ownership).
  void AddWhereCondition(TExpToken* Condition);
  void AddScanCondition(TExpToken* Condition);
  void AddTempScanCondition(TExpToken* Condition);

  // --- Row reading shared by SELECT, UPDATE and DELETE (row_reading.cpp) ---
  // Drops every join filter and every source cursor's filters, the per-execution scan
  // conditions and the IN sub-query filter. KeepDriverRange: the key range a WHERE condition gave
  // the driver stays for pass 1 to move to the condition's new value (or drop).
  void ResetJoinFilters(bool KeepDriverRange = false);
  // Places the WHERE conditions: pass 1 those an index serves, pass 0 the rest.
  void ApplyWhereConditions(int32_t Pass);
  // Tries smaller tables as driver, keeping an order that serves the joins as well; the plan's
  // join ordering section around it.
  void OptimizeJoinOrder();
  void OrderJoins();
  TOptimizeLevel GetJoinsOptimizeLevel();
  // The driver table's first (next ...) joined row; false when there is none.
  bool ReadFirstRow();
  bool ReadNextRow();
  // The scan conditions (and the per-execution ones) hold for the current row; NULL is false.
  bool ScanConditionHolds();
  bool TempScanConditionHolds();
  // Writes back and frees the BLOBs that the current row opened in the source tables.
  void ReleaseRowBlobs();
  // The abort-progress callback of the statement.
  void ReportProgress(uint16_t PercentDone, bool& Aborted);
  // Evaluation callbacks: a field from the current record of its source table (NULL when that
  // table has none), and from the result row that RecordData points to (ClientData: its query).
  static void ReadSourceFieldValue(void* ClientData, const void* RecordData, TExpToken* FieldToken);
  static void ReadSubQueryFieldValue(void* ClientData, const void* RecordData,
                                     TExpToken* FieldToken);
  static void ReadResultRowFieldValue(void* ClientData, const void* RecordData,
                                      TExpToken* FieldToken);

  // --- Live result (live_result.cpp) ---
  // The live-result rule: one table read as it is (no INTO, DISTINCT, join, grouping, TOP,
  // set operation, sub-query, computed BLOB column; ORDER BY only along an existing index) by the
  // main query, an IN sub-query without computed columns, or the SELECT of an INSERT that does
  // not read the INSERT's table.
  bool CanUseLiveResult() const;
  // The driver table's cursor shows the result columns in their order (FLiveColumnCalculator
  // computes the computed ones).
  void MapLiveResultFields();

  // --- Result table (result_table.cpp) ---
  // Creates and opens the result table of a SELECT.
  void CreateResultTable();
  // Copies the result into NewTableName of the folder NewDataDirectoryName.
  void SaveResultToTable(std::string_view NewDataDirectoryName, std::string_view NewTableName,
                         bool SendProgress);
  // --- Table, index, maintenance and transaction statements (table_preparation.cpp,
  // table_execution.cpp, transaction_execution.cpp) ---
  // The index slots of the table being created or altered, beside FFieldDefinitions: 0 the
  // primary index, 1 .. FIndexCount the secondary ones (CREATE INDEX: its index in slot 1), 31
  // the full-text index. Key fields are field numbers, 65535 RecordID, 65534 RecordHash.
  uint8_t FIndexCount = 0;
  std::array<TIndexDefinition, kMaxIndexDefinitions> FIndexDefinitions{};

  // --- Execution plan (plan_text.cpp); each writes only while the statement generates one ---
  bool GeneratePlan() const;
  // One plan entry: empty, or the text wrapped at 80 columns (CR LF; breaks after a blank, ","
  // or "-" outside quotes).
  void AddPlanLine(std::string_view Text);
  // The heading, its underline of "-" and an empty entry.
  void AddPlanHeading(std::string_view Heading);
  // The statement's heading and footer: the main query's between lines of "=", a sub-query's
  // or merged query's between lines of "-".
  void WritePlanHeading();
  void WritePlanFooter();
  // "Tables Involved": each FROM table with its sharing and record count.
  void DescribeTablesInvolved();
  // The driver table and every join with its condition, as one text.
  std::string DescribeJoins() const;
  // "WHERE Clause Execution" with the notes on TEXTSEARCH and NOT.
  void DescribeWhereExecution();
  // The sentences for one placed WHERE condition: a filter of Table, a per-row condition because
  // Table is the target of an outer join, or a per-row condition of Table.
  void DescribeWhereFilter(const TExpToken* Condition, const TSourceTable& Table,
                           TOptimizeLevel Level, bool Rewritten, int64_t Count, int64_t Cost);
  void DescribeOuterJoinCondition(const TExpToken* Condition, const TSourceTable& Table);
  void DescribeRowCondition(const TExpToken* Condition, const TSourceTable& Table,
                            TOptimizeLevel Level);
  // "Scan Expression Execution" for the scan conditions, when there are any.
  void DescribeScanExecution();
  // "Result Set Generation" of a SELECT: live or canned, its rows, grouping and order.
  void DescribeResultSetGeneration();
  // "Join Ordering": the declared joins and whether they will be re-ordered; then the order
  // found (Optimized null: already optimal), or, with NOJOINOPTIMIZE, that none was tried.
  void DescribeJoinOrdering();
  void DescribeOptimizedJoinOrder(const std::string* Optimized);
  // "Join Execution" with the cost setting; each join filter when first built, and the per-row
  // join conditions of a table once.
  void DescribeJoinExecution();
  void DescribeJoinFilter(const TExpToken* Condition, TOptimizeLevel Level, bool Rewritten,
                          int64_t Cost);
  void DescribeJoinScanConditions(const TExpToken* Conditions);
  // "Sub-Query Execution" for the filter that answers an IN sub-query (its equality of the
  // sub-query's column and the outer value).
  void DescribeSubQueryFilter(const TExpToken* Condition, TOptimizeLevel Level, bool Rewritten,
                              int64_t Cost);

  // --- Parsed statement ---
  TQueryStatement* FQueryStatement;
  TDataQuery* FParentQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> FSubQueries;    // IN sub-selects, INSERT's SELECT
  std::vector<std::unique_ptr<TDataQuery>> FMergeQueries;  // UNION, INTERSECT, EXCEPT
  bool FIsOpen = false;
  uint8_t FQueryType = skUnknown;
  bool FNoCaseIndex = false;
  bool FUniqueIndex = false;
  bool FUsingParentheses = false;
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  int32_t FRowsAffected = 0;
  int32_t FMaxNumOfRows = -1;
  bool FDistinctResult = false;
  bool FHasAggregateCalcs = false;
  bool FHasAvgs = false;
  bool FHasStdDevs = false;
  bool FHasRunSums = false;
  bool FHasExpressions = false;
  bool FHasBlobExpressions = false;
  bool FHasScanExpressions = false;
  bool FHasTempScanExpressions = false;
  bool FJoinedResult = false;
  bool FNoJoinOptimizations = false;
  bool FJoinOptimizeCosts = false;
  bool FHasWhereExpression = false;
  bool FHasHavingExpression = false;
  bool FOrderedResult = false;
  bool FAutoOrderedResult = false;
  bool FOrderByExistingIndex = false;
  uint8_t FOrderByIndexPos = 0;
  bool FOrderByContainsExpressions = false;
  std::vector<std::unique_ptr<TOrderByField>> FOrderByFields;
  bool FOrderByCaseInsensitive = false;
  bool FGroupedResult = false;
  std::vector<std::unique_ptr<TGroupByField>> FGroupByFields;
  bool FSingleRowResult = false;
  bool FSimpleFunctionResult = false;
  uint8_t FSimpleFunctionIndexPos = 0;
  bool FHavingResult = false;
  bool FLiveResult = false;
  bool FInPlaceResult = false;
  TSubSelectType FSubSelectType = stNone;
  TMergeType FMergeType = mtNone;
  std::string FResultTableName;
  std::string FNewResultTableName;
  bool FResultExclusive = false;
  std::string FResultIndexName;
  std::string FResultFile;
  char FDelimiter = ',';
  bool FHeaders = false;
  std::unique_ptr<platform::TStringList> FFields;  // COLUMNS of EXPORT and IMPORT
  std::string FDateFormat = "yyyy-mm-dd";
  std::string FTimeFormat = "hh:mm:ss.zzz ampm";
  char FDecSeparator = '.';
  bool FForceIndexRebuild = false;
  TDataDirectory* FResultDataDirectory = nullptr;
  // The result table, or for a live result the driver table's cursor (owned by its source table).
  std::unique_ptr<TDataCursor> FResultTable;
  std::unique_ptr<TDataCursor::TFieldCalculator> FLiveColumnCalculator;
  bool FHasBlobFields = false;
  std::vector<std::unique_ptr<TSourceTable>> FSourceTables;  // text order; the target first
  std::vector<std::unique_ptr<TSourceTable>> FExtraTables;   // LASTAUTOINC, IDENT_CURRENT
  std::vector<TSourceTable*> FLastSmallestTable;
  std::vector<std::unique_ptr<TJoinExpression>> FJoinExpressions;
  std::vector<std::unique_ptr<TResultField>> FResultFields;
  // The hidden aggregate columns gathered while parsing; BindResultColumns moves them to the end
  // of FResultFields.
  std::vector<std::unique_ptr<TResultField>> FHiddenResultFields;
  std::vector<std::unique_ptr<TUpdateField>> FUpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> FUpdateValues;
  std::vector<std::unique_ptr<TCreateField>> FCreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> FCreateIndexes;
  std::unique_ptr<TCreateIndex> FCreateTextIndex;
  bool FWhereCostSet = false;
  int64_t FTotalWhereCost = 0;
  TExpToken* FWhereExpressionTokens = nullptr;
  TExpToken* FHavingExpressionTokens = nullptr;
  TExpToken* FScanExpressionTokens = nullptr;
  TExpToken* FTempScanExpressionTokens = nullptr;
  // The WHERE conditions an index serves, as pass 1 of this execution graded them.
  std::vector<const TExpToken*> FIndexedWhereConditions;
  // The parameters' shapes when a one-table SELECT last verified its conditions for an
  // execution; empty when the next execution verifies them again.
  std::vector<uint64_t> FVerifiedParameterShapes;
  int32_t FSubSelectFilterHandle = 0;
  bool FEncrypted = false;
  std::string FEncryptionPassword;
  int32_t FLocaleID = 0;
  int32_t FIndexPageSize = 4096;
  int32_t FBlobBlockSize = 512;
  std::string FDescription;
  uint16_t FUserMajorVersion = 1;
  uint16_t FUserMinorVersion = 0;
  int32_t FLastAutoInc = -1;
  bool FNoBackups = false;
  int32_t FCommitInterval = 0;
  bool FCommitFlush = false;
  bool FEncryptedSet = false;
  bool FLocaleIDSet = false;
  bool FIndexPageSizeSet = false;
  bool FBlobBlockSizeSet = false;
  bool FDescriptionSet = false;
  bool FUserMajorVersionSet = false;
  bool FUserMinorVersionSet = false;
  bool FCommitIntervalSet = false;
  int32_t FTopRows = -1;
  int32_t FRangeStart = -1;
  int32_t FRangeEnd = -1;
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
  platform::TStringList FStopWords;
  bool FStopWordsSet = false;
  TCharSet FSpaceChars;
  bool FSpaceCharsSet = false;
  TCharSet FIncludeChars;
  bool FIncludeCharsSet = false;
  bool FSelectAllColumns = false;
  std::unique_ptr<platform::TStringList> FTransactionTables;
  std::vector<TFieldDefinition> FFieldDefinitions;  // of the table being created or altered
  std::string FStatementText;  // from the first keyword to the end of the last token
  bool FIdentityOnly = false;  // SELECT @@IDENTITY
  bool FStructureAltered = false;
  bool FContainsNonCalcFields = false;
  bool FContainsCalcFields = false;
  int32_t FSubQueryDepth = 0;  // IN sub-selects around this query

 private:
  // Statement parsers (select_parser.cpp, change_parsers.cpp, table_parsers.cpp,
  // short_statement_parsers.cpp).
  uint8_t ParseStatementKind();
  void ParseSelect();
  void ParseSelectItem(TResultField& Field);
  void ParseInto();
  // From items separated by ","; OpenParentheses: "(" already read before the first item.
  void ParseFromItems(const std::initializer_list<std::string_view>& StopWords, bool Positions,
                      size_t OpenParentheses = 0);
  size_t ParseOpenParentheses();
  TSourceTable& NewSourceTable(bool Position);
  void ParseCorrelationName(TSourceTable& Table,
                            const std::initializer_list<std::string_view>& StopWords);
  void ParseExclusive(TSourceTable& Table);
  void CheckDuplicateAlias(const TSourceTable& Table) const;
  void ParseJoins(size_t& OpenParentheses);
  void ParseWhere();
  void ParseGroupBy();
  void ParseHaving();
  void ParseOrderBy();
  void ParseOrderItem(TGroupByField& Field);
  void AddAutomaticOrderBy();
  void ParseSelectOptions();
  void ParseLocale();
  void ParseEncrypted();
  void ParseJoinOptions();
  void ParseSetOperations();
  void ParseMergedSelect(TMergeType MergeType);
  void ParseNestedSelect(TDataQuery& Query);
  // An integer token (that Valid accepts, when given); else the expected-expression error.
  int32_t ParseIntegerToken(std::string_view Expected, bool (*Valid)(int32_t) = nullptr);
  bool SkipSymbol(std::string_view Keyword);
  void RequireSymbol(std::string_view Keyword);

  // Aggregates of the select list (aggregate_columns.cpp).
  void SetCalculationType(TResultField& Field, TExpToken& Call);
  void CollectAggregates(TResultField& Field);

  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseUpdateColumn(TUpdateField& Field);
  void ParseUpdateValue(TUpdateValue& Value, TParseOptions Options);
  void ParseCommitClause();
  void ParseUpdateFrom();

  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  void ParseAlterAction();
  void ParseIfExists();
  void ParseIfNotExists();
  void ParseColumnDefinition(TCreateField& Field, bool TypeRequired, bool SecondName);
  TExpTokenTreePtr ParseColumnName();
  void ReadColumnType(TCreateField& Field, TExpToken& Name, bool TypeRequired);
  void ParseColumnAttributes(TCreateField& Field);
  std::string ParseConstantText(std::string_view Expected);
  TCreateIndex& NewCreateIndex();
  void ParsePrimaryKeyConstraint(TCreateIndex& Index);
  void ParseIndexColumns(TCreateIndex& Index);
  void ParseIndexColumn(TCreateIndex& Index);
  void ParseIndexFlags(TCreateIndex& Index);
  void ParseIndexCompression(TCreateIndex& Index);
  void ParseNoKeyStats(TCreateIndex& Index);
  void ParseTableOptions(bool Alter);
  void ParseTextIndex();
  std::string ParseConstantString();
  char ParseConstantChar();
  std::string ParseNameToken(std::string_view Expected);

  void ParseShortStatement();
  void ParseTransferOptions();
  void ParseStartTransaction();

  // Result columns (result_columns.cpp).
  void ExpandStarColumns();
  void TypeResultColumn(TResultField& Field);
  void BindResultColumn(TResultField& Field, size_t Position,
                        std::unordered_set<std::string>& TakenNames);
  void CheckMergedColumns();
  void CheckItemColumns(std::vector<TGroupByField*> Items, std::string_view Clause);

  // INSERT, UPDATE and DELETE (change_execution.cpp).
  // Stores the value into the column of the target record: NULL, a BLOB's bytes (for UPDATE the
  // BLOB emptied first), or the value converted to the column's type (the type-mismatch error
  // when it does not convert).
  void StoreChangeValue(const TUpdateField& Field, const TChangeValue& Value,
                        std::span<uint8_t> Record, bool Update);
  static TChangeValue ChangeValueOf(const TExpToken& Token, std::string_view Literal);
  // The BLOB buffers that storing opened in the record, freed once it is written.
  void FreeChangedBlobs(std::span<uint8_t> Record);
  bool ExecuteInsertValues();
  bool ExecuteInsertSelect();
  // Every source and extra table's cursor brought up to date (an extra table that is not open is
  // an error).
  void RefreshSourceTables();
  // The start of UPDATE and DELETE: a clean execution state, the conditions checked again once
  // parameters have given them types, the tables refreshed, the WHERE conditions placed and the
  // joins ordered, with their plan sections.
  void BeginChangeExecution();
  // The bookmark and slot of each target record of UPDATE or DELETE, once per record, and for
  // UPDATE (Values given) the SET values evaluated on the row that met it first. Every target is
  // found before the first is written: written while the rows are read, a record whose change
  // moves it along the index being read would be met again or skipped, and a deletion moves the
  // cursor.
  void CollectTargets(TChangeTargets& Targets, std::vector<TStoredChangeValue>* Values);
  // Updates each target with its values, or deletes it without Values; false when the user
  // aborted.
  bool WriteTargets(const TChangeTargets& Targets, const std::vector<TStoredChangeValue>* Values,
                    TChangeTransaction& Transaction);
  // The row loop of UPDATE or DELETE (false when aborted) inside the automatic transaction, with
  // the change detection of the target's own table suspended.
  bool RunTargetLoop(const std::function<bool(TChangeTransaction&)>& Loop);
  // Every target table cursor of the statement's FROM list (the same folder and table as the
  // target) detects changes of other cursors, or not.
  void SuspendSameTableChangeDetection(bool Suspend);

  // Plan pieces (plan_text.cpp): "The expression:" with the condition's text, and the notes on
  // TEXTSEARCH and NOT in a condition.
  void DescribeExpression(const TExpToken* Condition);
  void DescribeConditionNotes(const TExpToken* Condition);

  // Table statements (table_preparation.cpp, table_execution.cpp, transaction_execution.cpp).
  void ClearTableDefinitions();
  bool TargetTableExists() const;
  // Opens the target exclusively for the system to read its definitions, runs Read, and closes
  // it again in every case.
  void ReadTargetDefinitions(const std::function<void(TDataCursor&)>& Read);
  TFieldDefinition NewFieldDefinition(const TCreateField& Field, uint16_t FieldNum) const;
  void RedefineField(const TCreateField& Field, TFieldDefinition& Definition);
  void FillTableIndexes();
  void FillIndexDefinition(const TCreateIndex& Index, TIndexDefinition& Definition) const;
  void FillTextIndexDefinition(const TCreateIndex& Index);
  uint16_t MatchKeyField(const TCreateIndexField& Column) const;
  // The position of the field of that name in FFieldDefinitions, -1 when none has it.
  int32_t FindFieldDefinition(std::string_view Name) const;
  void AlterTableOptions(TDataCursor& Table);
  void AlterFields(TDataCursor& Table);
  void AlterIndexes(TDataCursor& Table);
  // The target's flags before each table statement runs.
  void SetTargetFlags(bool Exclusive);
  void ExecuteCreateTable();
  void ExecuteCreateIndex();
  void ExecuteAlterTable();
  void ExecuteEmptyTable();
  void ExecuteOptimizeTable();
  void ExecuteExportTable();
  void ExecuteImportTable();
  void ExecuteVerifyTable();
  void ExecuteRepairTable();
  void ExecuteUpgradeTable();
  void ExecuteDropTable();
  void ExecuteRenameTable();
  void ExecuteDropIndex();
  std::vector<const TFieldDefinition*> TransferFieldDefinitions();
  void ExecuteStartTransaction();
  void ExecuteRollback();
  void ExecuteCommit();
  std::string TransactionDatabaseName() const;
};

}  // namespace arca
