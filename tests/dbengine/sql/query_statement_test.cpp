/*
 * Drives a statement handle through preparing, parameter binding, execution, reset and callbacks,
 * and looks at the state left in its query and parameter tokens. Preparing comes first, because
 * the later steps work on the query it builds. Where running matters, a recording execution layer
 * takes the calls the handle makes on preparing and executing, and its counters show whether a
 * call got through. Parameter values travel as field definitions plus one shared buffer, which the
 * tests lay out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/sql/sql_test_support.h"

namespace arca::test_support {
namespace {

// An execution layer that records what it is asked to do.
class TRecordingExecution : public TQueryExecution {
 public:
  void PrepareQuery(TDataQuery& Query) override {
    // Counted before the failure is raised, so a refused preparation still shows up as a call.
    ++Prepared;
    if (FailPrepare) Query.ExecuteError("prepare failed");
  }
  bool ExecuteQuery(TDataQuery& Query, TDataCursor*& ResultSet) override {
    ++Executed;
    ResultSet = nullptr;
    // The row count and the two plan lines are left in the query, where the handle must fetch them
    // for its caller.
    Query.FRowsAffected = 7;
    Query.QueryStatement()->Plan().Add("line 1");
    Query.QueryStatement()->Plan().Add("line 2");
    return true;
  }
  void BuildSubSelectFilter(TDataQuery&, const TExpToken&) override {}
  int32_t GetRecordCount(TDataQuery&) override { return 0; }
  bool TextSearch(TSourceTable&, const TExpToken&, const char*) override { return false; }
  int32_t TextOccurs(TSourceTable&, const TExpToken&, const char*) override { return 0; }
  int32_t GetLastAutoIncID(TSourceTable&) override { return 0; }
  int Prepared = 0;
  int Executed = 0;
  bool FailPrepare = false;
};

class QueryStatement : public SqlTest {};

TEST_F(QueryStatement, PrepareSetsKindTableNameLiveResultAndRowLimit) {
  TQueryStatement& select = NewStatement();
  // The limit is set before preparing, when the kind of statement is still unknown. The SELECT
  // keeps its 10, while the UPDATE below ends up with -1.
  select.SetMaxNumOfRows(10);
  select.PrepareStatement("SELECT * FROM CLIENTI", 1, 1);
  EXPECT_EQ(select.StatementType(), skSelect);
  EXPECT_EQ(select.DataQuery()->FMaxNumOfRows, 10);
  EXPECT_FALSE(select.DataQuery()->FWantLiveResult);
  EXPECT_TRUE(select.SelectAllColumns());
  EXPECT_EQ(select.TableName(), "");

  TQueryStatement& update = NewStatement();
  update.SetMaxNumOfRows(10);
  update.PrepareStatement("UPDATE CLIENTI SET A = 1", 1, 1);
  EXPECT_EQ(update.DataQuery()->FMaxNumOfRows, -1);
  EXPECT_TRUE(update.DataQuery()->FWantLiveResult);
  EXPECT_EQ(update.TableName(), "CLIENTI");

  EXPECT_EQ(Prepare("CREATE TABLE X (A INTEGER)").TableName(), "X");
  // A quoted file path is cut down to the bare table name: folder and extension go, leaving
  // ORDINI.
  EXPECT_EQ(Prepare("DELETE FROM \"c:\\dati\\ORDINI.dat\"").TableName(), "ORDINI");
  EXPECT_EQ(Prepare("DELETE FROM T").LocaleID(), 0);
}

TEST_F(QueryStatement, KindNamesAndRights) {
  EXPECT_EQ(TDataQuery::GetStatementName(skCreateIndex), "CREATE INDEX");
  EXPECT_EQ(TDataQuery::GetStatementName(skRestore), "RESTORE");
  // Numbers without a named kind, here 0 and 23, give a fallback word rather than an error.
  EXPECT_EQ(TDataQuery::GetStatementName(0), "UNKNOWN");
  EXPECT_EQ(TDataQuery::GetStatementName(23), "UNKNOWN");
  EXPECT_EQ(TDataQuery::StatementRight(skEmptyTable), 3);
  EXPECT_EQ(TDataQuery::StatementRight(skRenameTable), 7);
  EXPECT_EQ(TDataQuery::StatementRight(skCommit), -1);
}

// The outer statement collects the markers of its join condition, its WHERE and its IN sub-query
// in one list. Columns count from 1 over the whole text, so the sub-query's marker is at 83 and
// not at a position relative to its own SELECT.
TEST_F(QueryStatement, ParameterTokensInTextOrderAcrossSubQueries) {
  TQueryStatement& statement = Prepare(
      "SELECT A FROM T JOIN U ON U.K = ? WHERE A = ? AND B IN (SELECT B FROM V WHERE C = ?)");
  EXPECT_EQ(statement.ParametersCount(), 3);
  ASSERT_EQ(statement.ConstantParameters().size(), 3u);
  EXPECT_EQ(statement.ConstantParameters()[0]->Column, 33);
  EXPECT_EQ(statement.ConstantParameters()[1]->Column, 45);
  EXPECT_EQ(statement.ConstantParameters()[2]->Column, 83);
}

// A record laid out as parameter definitions: a null-indicator byte before each value.
struct TParamRecord {
  std::vector<TFieldDefinition> Definitions;
  std::vector<uint8_t> Buffer;

  void Add(uint8_t type, uint8_t subType, const void* value, uint16_t size, bool present) {
    TFieldDefinition definition;
    definition.FieldNum = static_cast<int16_t>(Definitions.size() + 1);
    definition.DataType = type;
    definition.SubType = subType;
    definition.DataSize = size;
    // The offset is taken before the indicator byte is appended, so it points at that byte and the
    // value starts one further on. An integer followed by "ab" gives offsets 0 and 5: one
    // indicator byte and four value bytes come before the second field.
    definition.Offset = static_cast<uint16_t>(Buffer.size());
    Definitions.push_back(definition);
    Buffer.push_back(present ? 1 : 0);
    const auto* bytes = static_cast<const uint8_t*>(value);
    Buffer.insert(Buffer.end(), bytes, bytes + size);
  }
  // The pointers lead into Definitions, so take them after the last Add: a later one may move the
  // elements and leave them dangling.
  std::vector<const TFieldDefinition*> Pointers() const {
    std::vector<const TFieldDefinition*> pointers;
    for (const TFieldDefinition& d : Definitions) pointers.push_back(&d);
    return pointers;
  }
};

TEST_F(QueryStatement, FewerDefinitionsThanMarkersBindTheFirstOnes) {
  TQueryStatement& statement = Prepare("INSERT INTO T (A, B, C) VALUES (?, ?, ?)");
  TParamRecord record;
  const int32_t number = 42;
  record.Add(dtInteger, 0, &number, sizeof(number), true);
  // Size 3 covers the two letters and the terminating zero.
  record.Add(dtString, 0, "ab", 3, true);
  const auto pointers = record.Pointers();
  statement.SetStatementParameters(2, pointers.data(), record.Buffer.data());
  const auto& tokens = statement.ConstantParameters();
  EXPECT_FALSE(tokens[0]->IsNull);
  int32_t bound = 0;
  std::memcpy(&bound, tokens[0]->Value(), sizeof(bound));
  EXPECT_EQ(bound, 42);
  EXPECT_EQ(tokens[1]->DataType, dtString);
  EXPECT_STREQ(tokens[1]->Value(), "ab");
  // The third marker has no definition and stays as parsed: null, with data type 0. Binding
  // neither fails nor reads past the two definitions.
  EXPECT_TRUE(tokens[2]->IsNull);
  EXPECT_EQ(tokens[2]->DataType, 0);
}

TEST_F(QueryStatement, BlobParametersCopyTheirDataAndNullOnesAreNotRead) {
  TQueryStatement& statement = Prepare("INSERT INTO T (A, B) VALUES (?, ?)");
  const std::string memo = "memo text";
  // A BLOB parameter holds no data itself, just a 32-bit length directly followed by a pointer.
  // The pointer may be unaligned there, hence the copying with memcpy.
  uint8_t reference[sizeof(int32_t) + sizeof(const char*)];
  const auto length = static_cast<int32_t>(memo.size());
  const char* data = memo.data();
  std::memcpy(reference, &length, sizeof(length));
  std::memcpy(reference + sizeof(length), &data, sizeof(data));
  // The bytes form a meaningless length and pointer. Following them would most likely crash, so
  // the test shows that the null indicator is looked at first.
  uint8_t garbage[sizeof(reference)];
  std::memset(garbage, 0xAB, sizeof(garbage));
  TParamRecord record;
  record.Add(dtBlob, stMemo, reference, sizeof(reference), true);
  record.Add(dtBlob, 0, garbage, sizeof(garbage), false);
  const auto pointers = record.Pointers();
  statement.SetStatementParameters(2, pointers.data(), record.Buffer.data());
  const auto& tokens = statement.ConstantParameters();
  // The token holds one byte more than the data, 10 for the 9 characters of the memo, which leaves
  // room for a terminating zero.
  EXPECT_EQ(tokens[0]->DataSize(), length + 1);
  EXPECT_STREQ(tokens[0]->Value(), "memo text");
  EXPECT_TRUE(tokens[1]->IsNull);
  EXPECT_EQ(tokens[1]->DataSize(), 0);
}

TEST_F(QueryStatement, ExecuteRunsThroughTheExecutionLayerWithPlanText) {
  TRecordingExecution execution;
  TQueryStatement& statement = NewStatement(&execution);
  statement.PrepareStatement("DELETE FROM T WHERE A = ?", 1, 1);
  EXPECT_EQ(execution.Prepared, 1);
  TDataCursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, 0, nullptr, nullptr, true, plan);
  // Plan lines are joined with CR LF between them and none after the last.
  EXPECT_EQ(plan, "line 1\r\nline 2");
  EXPECT_EQ(statement.RowsAffected(), 7);
  // The same string is passed again, still holding the first plan. Without a plan request it must
  // come back empty, not with the old text.
  statement.ExecuteStatement(result, 0, nullptr, nullptr, false, plan);
  EXPECT_EQ(plan, "");
  EXPECT_EQ(execution.Executed, 2);
}

TEST_F(QueryStatement, AStatementThatFailedToPrepareIsNeverExecuted) {
  TRecordingExecution execution;
  TQueryStatement& broken = NewStatement(&execution);
  const TErrorReport parse =
      CatchEngineError([&] { broken.PrepareStatement("DELETE FROM T WHERE A = 1 X", 1, 1); });
  EXPECT_EQ(parse.Code, ARCA_SQLPARSE);
  EXPECT_FALSE(broken.Prepared());
  TDataCursor* result = nullptr;
  std::string plan;
  const TErrorReport refused =
      CatchEngineError([&] { broken.ExecuteStatement(result, 0, nullptr, nullptr, false, plan); });
  EXPECT_EQ(refused.Code, ARCA_SQLEXEC);
  // The text was refused by the parser, so the execution layer never heard of the statement,
  // neither on preparing nor on executing.
  EXPECT_EQ(execution.Prepared, 0);
  EXPECT_EQ(execution.Executed, 0);

  execution.FailPrepare = true;
  TQueryStatement& failed = NewStatement(&execution);
  EXPECT_EQ(CatchEngineError([&] { failed.PrepareStatement("DELETE FROM T", 1, 1); }).Code,
            ARCA_SQLEXEC);
  // Preparing the same handle a second time must report the error again; a first failure may not
  // leave it looking prepared.
  EXPECT_EQ(CatchEngineError([&] { failed.PrepareStatement("DELETE FROM T", 1, 1); }).Code,
            ARCA_SQLEXEC);
  // The error itself is not compared here. What counts is that Executed stays 0 below.
  CatchEngineError([&] { failed.ExecuteStatement(result, 0, nullptr, nullptr, false, plan); });
  EXPECT_EQ(execution.Executed, 0);
}

TEST_F(QueryStatement, ResetByTheFolderLeavesTheHandleFitOnlyToBeFreed) {
  TQueryStatement& statement = Prepare("SELECT A FROM T");
  // The query goes with the reset, so code holding such a handle gets null from DataQuery().
  statement.Reset();
  EXPECT_EQ(statement.DataQuery(), nullptr);
  EXPECT_FALSE(statement.Prepared());
}

TEST_F(QueryStatement, CallbacksTakeNewClientDataOnlyWhereSet) {
  TQueryStatement& statement = NewStatement();
  int first = 0;
  int second = 0;
  statement.SetProgressCallback(&first, [](void* data, uint16_t percent) {
    *static_cast<int*>(data) = percent;
    return true;
  });
  statement.DoProgress(40);
  EXPECT_EQ(first, 40);
  // Swaps the client data of callbacks that are set and leaves the function as it was: the next
  // progress call writes 60 to second, while first keeps its 40.
  statement.CheckCallbacks(&second);
  statement.DoProgress(60);
  EXPECT_EQ(first, 40);
  EXPECT_EQ(second, 60);
  bool abort = false;
  statement.DoAbortProgress(10, abort);  // not set: nothing happens
  EXPECT_FALSE(abort);
}

}  // namespace
}  // namespace arca::test_support
