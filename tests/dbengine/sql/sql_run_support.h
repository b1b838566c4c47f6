// Statements prepared and run through the SQL engine's execution layer on the test folder, and
// the cursor-level reads and writes with which the tests set up and check tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbengine/sql/sql_execution.h"
#include "tests/dbengine/sql/sql_test_support.h"

namespace arca::test_support {

class SqlRunTest : public SqlTest {
 protected:
  // A handle prepared with the text through the execution layer.
  TQueryStatement& PrepareRun(std::string_view text) {
    TQueryStatement& statement = NewStatement(&TSqlExecution::Instance());
    statement.PrepareStatement(text, 1, 1);
    return statement;
  }
  // Runs a prepared handle; PlanText receives the plan when Plan is set.
  static int32_t Execute(TQueryStatement& statement, std::string* PlanText = nullptr) {
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, 0, nullptr, nullptr, PlanText != nullptr, plan);
    if (PlanText != nullptr) *PlanText = plan;
    return statement.RowsAffected();
  }
  // Prepares and runs the text; the rows it reports.
  int32_t Run(std::string_view text) { return Execute(PrepareRun(text)); }
  TErrorReport RunError(std::string_view text) {
    return CatchEngineError([&] { Run(text); });
  }

  std::unique_ptr<TDataCursor> Table(const std::string& name, bool exclusive = false) {
    return OpenCursor(*Folder, name, exclusive);
  }
  bool TableExists(const std::string& name) { return Folder->DataTableExists(name, false, false); }
  // Appends Count records through the cursor's write path: field 1 (an integer) From, From + 1,
  // ...; field 2 (a string), when the table has one, "n" + the number.
  void AppendRows(const std::string& name, int32_t From, int32_t Count);
  // Field 1 of every record in primary-index order, as text "1,2,3".
  std::string FirstFieldValues(const std::string& name);
  // The fields as "NAME:type:number" in position order.
  std::string FieldList(const std::string& name);
};

}  // namespace arca::test_support
