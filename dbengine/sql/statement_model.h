// The clause objects of a parsed SQL statement: select items and the result columns they become,
// ORDER BY and GROUP BY items, SET and INSERT columns and values, column and index clauses of the
// table statements, source tables with their joins, and the JOIN ... ON clauses as read.
//
// The parsers create them and append them to the query object's lists, which own them;
// preparation and execution fill in their bound and computed fields. Expression trees in the
// members named ...ExpressionTokens and ...Tokens are owned and freed with the object. Field
// numbers are 1-based.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/expr/evaluation_links.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/query_types.h"
#include "platform/rtl/string_list.h"

namespace arca {

class TDataQuery;
class TDataDirectory;
class TSourceTable;

// The aggregate kind of a result column.
enum TResultCalculation : uint8_t {
  rcNone,
  rcSum,
  rcRunSum,
  rcMin,
  rcMax,
  rcAvg,
  rcStdDev,
  rcStdDevSum,
  rcCount,
  rcList
};

// How a query takes part in its parent: the SELECT of INSERT ... SELECT, or an IN sub-select.
enum TSubSelectType : uint8_t { stNone, stInsertSelect, stSubSelect };

// A select item and the result column it produces.
class TResultField {
 public:
  explicit TResultField(TDataQuery* Owner) : FDataQuery(Owner) {}
  ~TResultField();
  TResultField(const TResultField&) = delete;
  TResultField& operator=(const TResultField&) = delete;

  // Stores the name and, while there is no result name and the name is not "*", makes it the
  // result name.
  void SetFieldName(std::string_view Name);
  // A field definition of the column's result type: type, subtype, a string's length (the value
  // size less its terminating zero), a DECIMAL's decimals, a BYTES or VARBYTES length.
  TFieldDefinition ResultTypeField() const;

  TDataQuery* FDataQuery;
  TSourceTable* FSourceTable = nullptr;
  std::string FFieldName;  // plain column name, "*" for all columns
  uint16_t FFieldNum = 0;
  std::string FAliasName;  // qualifier as written, then the source's correlation name
  uint8_t FDataType = 0;   // the value's type (an aggregate's: its argument's)
  uint8_t FSubType = 0;
  uint16_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  std::string FResultName;
  bool FAutoResultName = true;  // no AS name was given
  uint16_t FResultNum = 0;
  uint8_t FResultDataType = 0;
  uint8_t FResultSubType = 0;
  uint16_t FResultDataSize = 0;
  uint8_t FResultDataDecimals = 0;
  bool FIsExpression = false;
  TResultCalculation FCalculationType = rcNone;
  uint16_t FCountNum = 0;  // auxiliary count and sum columns of AVG and STDDEV
  uint16_t FSumNum = 0;
  bool FCountAll = false;  // COUNT(*)
  std::string FListSeparator;
  bool FIsHidden = false;  // auxiliary column, not shown
  bool FIsAggregateExpression = false;
  std::string FExpressionLiteral;  // the item's text, its AS name included
  TExpToken* FExpressionTokens = nullptr;
  std::string FResultExpressionLiteral;
  TExpToken* FResultExpressionTokens = nullptr;  // the AS name as a field node
};

// An ORDER BY or GROUP BY item: a column name or a result column number.
class TGroupByField {
 public:
  explicit TGroupByField(TDataQuery* Owner) : FDataQuery(Owner) {}
  ~TGroupByField();
  TGroupByField(const TGroupByField&) = delete;
  TGroupByField& operator=(const TGroupByField&) = delete;

  TDataQuery* FDataQuery;
  std::string FFieldName;
  std::string FAliasName;
  uint16_t FFieldNum = 0;  // the number as written, else set by preparation
  std::string FExpressionLiteral;
  TExpToken* FExpressionTokens = nullptr;  // a field node or an integer constant
};

class TOrderByField : public TGroupByField {
 public:
  using TGroupByField::TGroupByField;
  bool FDescending = false;
};

// A SET column or a column of an INSERT column list ("*" for an INSERT without one).
class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery* Owner) : FDataQuery(Owner) {}
  ~TUpdateField();
  TUpdateField(const TUpdateField&) = delete;
  TUpdateField& operator=(const TUpdateField&) = delete;

  TDataQuery* FDataQuery;
  TSourceTable* FSourceTable = nullptr;
  std::string FFieldName;
  uint16_t FFieldNum = 0;
  std::string FAliasName;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  uint16_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  std::string FExpressionLiteral;
  TExpToken* FExpressionTokens = nullptr;  // the column as a field node
};

// A SET value or an INSERT value.
class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery* Owner) : FDataQuery(Owner) {}
  ~TUpdateValue();
  TUpdateValue(const TUpdateValue&) = delete;
  TUpdateValue& operator=(const TUpdateValue&) = delete;

  TDataQuery* FDataQuery;
  std::string FExpressionLiteral;
  TExpToken* FExpressionTokens = nullptr;
};

// A column clause of CREATE TABLE, or an ADD, REDEFINE or DROP column clause of ALTER TABLE.
class TCreateField {
 public:
  explicit TCreateField(TDataQuery* Owner) : FDataQuery(Owner) {}
  ~TCreateField();
  TCreateField(const TCreateField&) = delete;
  TCreateField& operator=(const TCreateField&) = delete;

  TDataQuery* FDataQuery;
  std::string FFieldName;
  std::string FNewFieldName;  // REDEFINE's new name
  uint16_t FFieldNum = 0;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  uint16_t FLength = 0;  // characters of a string (size - 1), bytes of BYTES and VARBYTES
  uint8_t FDecimals = 0;
  std::string FDescription;
  bool FDescriptionSet = false;
  bool FRequired = false;
  bool FRequiredSet = false;
  uint8_t FCharCase = 0;  // 0 NOCHANGE, 1 LOWER, 2 UPPER
  bool FCharCaseSet = false;
  uint8_t FCompression = 0;
  bool FCompressionSet = false;
  std::string FMinimumValue;
  bool FMinimumValueSet = false;
  std::string FMaximumValue;
  bool FMaximumValueSet = false;
  std::string FDefaultValue;
  bool FDefaultValueSet = false;
  bool FAddField = false;
  bool FRedefineField = false;
  bool FDropField = false;
  uint16_t FAtPos = 0;
  std::string FExpressionLiteral;
  TExpToken* FExpressionTokens = nullptr;  // the name as a field node carrying the type
  std::string FNewExpressionLiteral;
  TExpToken* FNewExpressionTokens = nullptr;
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
};

// A column of an index clause.
class TCreateIndexField {
 public:
  explicit TCreateIndexField(TDataQuery* Owner) : FDataQuery(Owner) {}
  ~TCreateIndexField();
  TCreateIndexField(const TCreateIndexField&) = delete;
  TCreateIndexField& operator=(const TCreateIndexField&) = delete;

  TDataQuery* FDataQuery;
  std::string FFieldName;
  bool FDescending = false;
  std::string FExpressionLiteral;
  TExpToken* FExpressionTokens = nullptr;
};

// An index clause: a column's PRIMARY KEY or UNIQUE, a table constraint, CREATE INDEX, an ALTER
// TABLE primary-key action, or TEXT INDEX.
class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery* Owner) : FDataQuery(Owner) {}
  TCreateIndex(const TCreateIndex&) = delete;
  TCreateIndex& operator=(const TCreateIndex&) = delete;

  TDataQuery* FDataQuery;
  std::string FIndexName;  // a column's UNIQUE: the column name; primary keys: empty
  std::vector<std::unique_ptr<TCreateIndexField>> FFieldsList;
  bool FUnique = false;
  bool FCaseInsensitive = false;
  uint8_t FCompressionLevel = 0;  // 0 NONE, 1 DUPBYTE, 2 TRAILBYTE, 3 FULL
  bool FNoKeyStats = false;
  bool FAddIndex = false;
  bool FRedefineIndex = false;
  bool FDropIndex = false;
  bool FTextIndex = false;
  int32_t FLine = 0;
  int32_t FColumn = 0;
};

class TJoin;

// Two values of the type compare equal exactly when their key bytes do: integers, dates, times
// and booleans (texts compare by the locale and their case rules, floats and decimals by value).
bool KeyBytesCompareAsValues(uint8_t DataType);

// A table of FROM or JOIN, the target of INSERT, UPDATE or DELETE, or an extra table read by
// LASTAUTOINC and IDENT_CURRENT. What the evaluator asks of it goes to the statement's execution
// layer (engine error 11950 without one).
class TSourceTable : public TSourceTableLink {
 public:
  explicit TSourceTable(TDataQuery* Owner) : FDataQuery(Owner) {}
  // Frees the scan conditions and the joins, then the record buffer and the cursor.
  ~TSourceTable() override;

  std::string_view TableName() const override { return FTableName; }
  bool TextSearch(const TExpToken& Field, const char* SearchText) override;
  int32_t TextOccurs(const TExpToken& Field, const char* SearchText) override;
  int32_t GetLastAutoIncID() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // The execution side of TEXTSEARCH, TEXTOCCURS and LASTAUTOINC on this table's cursor.
  bool SearchText(const TExpToken& Field, const char* SearchText);
  int32_t CountTextOccurrences(const TExpToken& Field, const char* SearchText);
  int32_t LastAutoIncID();

  // The name as written: the folder part and the data-file extension are dropped; the name is
  // also the correlation name until one is given.
  void SetTableName(std::string_view Name);
  void SetAliasName(std::string_view Name) { FAliasName = Name; }

  // --- The stored fields of the table's cursor, whatever a field mapping shows (none without
  // a cursor) ---
  uint16_t FieldCount() const;
  // 1-based; null outside the fields.
  const TFieldDefinition* FieldDefinition(uint16_t FieldNum) const;
  // The first field whose name equals Name ignoring case, null when none has it.
  const TFieldDefinition* FindField(std::string_view Name) const;
  // The name of the first field, empty without fields.
  std::string FindFirstFieldName() const;

  // --- Opening, joins and reading (source_tables.cpp, joined_reads.cpp) ---
  // Opens the table's folder in the statement's session and a cursor on the table: read-only
  // unless WantLive, exclusive when FExclusive, marked as a query source.
  void Open(bool WantLive);
  // A zero-filled current-record buffer of the cursor's record size.
  void InitializeCurRecordBuffer();
  void FreeRecordBuffer();
  // The condition joins an existing join to the target of that type (or of type jtNone);
  // otherwise a new join is appended. Takes ownership of NextJoinToken (null: no condition).
  void AddJoin(TJoinType NewJoinType, TExpToken* NextJoinToken, TSourceTable* NewTargetTable);
  // Every target reached through a real join gets this table's join order + 1, recursively.
  void BumpJoinOrders();
  void ReduceJoins();
  void VerifyJoins(bool AllowUnknownTypes);
  // The 1-based position of the last of this table's joins whose target ExistingJoin depends
  // upon; 0 when none.
  size_t GetJoinPosition(const TJoin& ExistingJoin) const;
  // ANDs the condition into the per-row join conditions (takes ownership).
  void AddJoinScanTokens(TExpToken* Condition);
  bool IsJoinedTo(TJoinType JoinType, const TSourceTable* Target) const;
  // The table alone: the current-record buffer holds the next live record that passes the
  // per-row join conditions; FEndOfTable (FBeginOfTable) when none is left.
  void FirstRecord();
  void LastRecord();
  void NextRecord();
  void PriorRecord();
  void RefreshRecord();
  // The table with everything joined to it (nested loops, the last join turning fastest): true
  // when a joined row exists. JoinType: the join by which this table is reached.
  bool FirstRecordRead(TJoinType JoinType);
  bool LastRecordRead(TJoinType JoinType);
  bool NextRecordRead();
  bool PriorRecordRead();
  bool RefreshRecordRead();
  bool PriorJoinReadNext(int32_t JoinPosition);
  bool PriorJoinReadPrior(int32_t JoinPosition);
  // The per-row join conditions hold for the current record (true without any).
  bool ScanConditionMatches();
  // The cursor stands past its end or before its start: the table's columns read as NULL.
  bool OutsideRecords() const { return FEndOfTable || FBeginOfTable; }

  // --- Key ranges (key_ranges.cpp): an equality on a field that leads an index, read as the
  // index range of its value instead of through a filter ---
  // The index whose leading key field is Field (of this table) and can be read as the range of
  // Field = Value, kNoIndexPos when none: the field's keys must compare as its values (integers,
  // dates, times, booleans) and Value be of the field's own type.
  uint8_t KeyRangeIndex(const TExpToken& Field, const TExpToken& Value) const;
  // Limits the cursor to the records of IndexPos whose leading key field equals Value (already
  // evaluated, of the field's type); the cursor's index before the first range comes back with
  // DropKeyRange.
  void SetKeyRange(uint8_t IndexPos, uint16_t FieldNum, const TExpToken& Value);
  // As SetKeyRange, of the value whose bytes (Field.DataSize of them, as a record holds them;
  // null for NULL) stand at Value; Field is the definition of FieldNum.
  void SetKeyRangeOfField(uint8_t IndexPos, uint16_t FieldNum, const TFieldDefinition& Field,
                          const uint8_t* Value);
  // The range, on its index and field, limited to a new Value (evaluated, of the field's type).
  void MoveKeyRange(const TExpToken& Value);
  // The range of Field limited to the value of Size bytes at Value (null for NULL).
  void MoveKeyRangeToBytes(const TFieldDefinition& Field, const uint8_t* Value, size_t Size);
  void DropKeyRange();
  bool HasKeyRange() const { return FIndexBeforeRange != kNoIndexPos; }

  TDataQuery* FDataQuery;
  TDataDirectory* FDataDirectory = nullptr;
  std::unique_ptr<TDataCursor> FDataCursor;
  uint16_t FJoinOrder = 0;
  uint16_t FOutputOrder = 0;  // position in the statement text, from 1
  std::string FDirectoryName;
  std::string FTableName;
  std::string FAliasName;
  bool FExclusive = false;
  uint16_t FRecordSize = 0;
  std::unique_ptr<uint8_t[]> FCurRecordBuffer;
  std::vector<std::unique_ptr<TJoin>> FJoins;  // joins from this table to later tables
  bool FBeginOfTable = false;
  bool FEndOfTable = false;
  TExpToken* FJoinScanTokens = nullptr;
  int32_t FLine = 0;
  int32_t FColumn = 0;
  uint8_t FIndexBeforeRange = kNoIndexPos;
  uint16_t FRangeFieldNum = 0;
  // The WHERE condition that gave the driver its range; null when the range is a join's or gone.
  const TExpToken* FRangeCondition = nullptr;
  // The range stays from the last execution until the condition moves it to its new value.
  bool FRangeKept = false;
};

// A join edge from its source table (the driving side) to a target table.
class TJoin {
 public:
  // Takes ownership of JoinTokens.
  TJoin(TSourceTable* SourceTable, TSourceTable* TargetTable, TExpToken* JoinTokens,
        TJoinType JoinType)
      : FSourceTable(SourceTable),
        FJoinType(JoinType),
        FTargetTable(TargetTable),
        FJoinTokens(JoinTokens) {}
  // Drops the join filter from the target's cursor, then frees the condition.
  ~TJoin();
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  TExpToken* JoinTokens() const { return FJoinTokens; }

  // --- Conditions and filters (joins.cpp) ---
  // With a condition: the join takes JoinType and the condition is ANDed in (takes ownership).
  void AddJoinTokens(TJoinType JoinType, TExpToken* NextJoinToken);
  // Mirrors every comparison of the condition (the join's direction was reversed).
  void FlipJoinTokens();
  // The condition compares a field of Table, or a join of the target depends upon it.
  bool DependsUpon(const TSourceTable* Table) const;
  // Moves the parts of the condition that cannot serve the join to the WHERE tree or to the
  // target's per-row conditions.
  void ReduceJoinExpression();
  // The target cursor's filter tree of a condition: the target's side as it is, everything of
  // other tables as constants that keep their source in ParamExpToken.
  TExpTokenTreePtr BuildNextJoinFilter(TExpToken* Node) const;
  // Places (first time) or re-evaluates the join filter on the target's cursor, and activates it;
  // or sets the target's key range of the source value.
  void BuildJoinFilter();
  // BuildJoinFilter and the target's first matching record; a LEFT OUTER join without a match
  // answers true with the target past its end.
  bool InitializeJoin();
  // As InitializeJoin, reading the target backwards from its last record.
  bool InitializeJoinBackward();
  // Drops the join filter, or the target's key range.
  void DropJoinFilter();
  // Whether the condition is read as a key range of the target (FRangeIndexPos), and the range
  // of the source's current value.
  void DecideJoinRange();
  void BuildJoinRange();
  // The plan's lines for the target's per-row join conditions, the first time only.
  void DescribeScanConditions();

  TSourceTable* FSourceTable;
  TJoinType FJoinType;
  TSourceTable* FTargetTable;
  TExpToken* FJoinTokens;
  int32_t FJoinFilterHandle = 0;  // filter on the target's cursor, 0 for none
  // A condition that is one equality of a target field leading an index: the target is read as
  // that index's range of the source value (FRangeIndexPos; kNoIndexPos for a filter), decided
  // at the join's first start in an execution.
  bool FRangeDecided = false;
  uint8_t FRangeIndexPos = kNoIndexPos;
  TExpToken* FRangeField = nullptr;  // nodes of FJoinTokens
  TExpToken* FRangeValue = nullptr;
  // A value that is a field of another table of the query, of the target field's type and size:
  // both definitions, so that each start takes the value's bytes from that table's record.
  const TFieldDefinition* FRangeTargetDefinition = nullptr;
  const TFieldDefinition* FRangeValueDefinition = nullptr;
  TOptimizeLevel FJoinOptimizeLevel = olNone;
  bool FScanTokensGenerated = false;
};

// A JOIN ... ON clause as parsed.
class TJoinExpression {
 public:
  // Takes ownership of JoinTokens.
  TJoinExpression(TDataQuery* Owner, TSourceTable* TargetTable, TExpToken* JoinTokens,
                  TJoinType JoinType)
      : FDataQuery(Owner),
        FJoinType(JoinType),
        FTargetTable(TargetTable),
        FJoinTokens(JoinTokens) {}
  ~TJoinExpression();
  TJoinExpression(const TJoinExpression&) = delete;
  TJoinExpression& operator=(const TJoinExpression&) = delete;

  TDataQuery* FDataQuery;
  TJoinType FJoinType;
  TSourceTable* FTargetTable;  // the table after JOIN
  TExpToken* FJoinTokens;
};

// A string list whose sort and binary search compare correlation names as the engine does,
// ignoring case.
class TSourceAliasStringList : public platform::TStringList {
 protected:
  int CompareStrings(const std::string& s1, const std::string& s2) const override;
};

// Orders for lists of source tables: by FOutputOrder (the FROM order that "*" expands in) and by
// FJoinOrder; -1, 0 or 1.
int CompareSourceTablesByOutputOrder(const TSourceTable* a, const TSourceTable* b);
int CompareSourceTablesByJoinOrder(const TSourceTable* a, const TSourceTable* b);

}  // namespace arca
