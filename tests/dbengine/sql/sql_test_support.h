// Shared pieces of the SQL front-end tests: statements prepared on a fresh database folder, and a
// compact text form of a parsed query object for goldens.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "tests/dbengine/support/data_cursor_fixture.h"
#include "tests/dbengine/expr/expr_test_support.h"

namespace arca::test_support {

// The query object's fields that the parsers set, one "name=value" item per set field, in a
// fixed order; clause lists in brackets.
std::string DescribeQuery(const TDataQuery& query);

class SqlTest : public DataCursorTest {
 protected:
  void SetUp() override {
    DataCursorTest::SetUp();
    Folder = &OpenFolder(*FSession);
  }
  void TearDown() override {
    Statements.clear();
    DataCursorTest::TearDown();
  }

  // A new handle on the folder, kept until the test ends.
  TQueryStatement& NewStatement(TQueryExecution* execution = nullptr) {
    Statements.push_back(std::make_unique<TQueryStatement>(*Folder, execution));
    return *Statements.back();
  }
  // A handle with the text prepared (offsets 1, 1).
  TQueryStatement& Prepare(std::string_view text) {
    TQueryStatement& statement = NewStatement();
    statement.PrepareStatement(text, 1, 1);
    return statement;
  }
  std::string Describe(std::string_view text) { return DescribeQuery(*Prepare(text).DataQuery()); }
  TErrorReport PrepareError(std::string_view text) {
    return CatchEngineError([&] { NewStatement().PrepareStatement(text, 1, 1); });
  }

  TDataDirectory* Folder = nullptr;
  std::vector<std::unique_ptr<TQueryStatement>> Statements;
};

}  // namespace arca::test_support
