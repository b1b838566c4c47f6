// SELECT tests: tables made and filled through a cursor on the test folder, statements prepared
// and executed through the SQL execution layer, and results read back as text rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/sql_execution.h"
#include "tests/dbengine/sql/sql_test_support.h"

namespace arca::test_support {

struct TColumnShape {
  std::string Name;
  uint8_t DataType = 0;
  uint16_t Length = 0;  // characters of a string
};

using TCell = std::optional<std::string>;  // a value in the engine's text form; none is NULL
using TRow = std::vector<TCell>;

struct TTableIndex {
  std::vector<uint16_t> Fields;  // field numbers
  bool Unique = false;
  bool CaseInsensitive = false;
  bool Descending = false;
};

class SelectTest : public SqlTest {
 protected:
  // Creates the table (primary index: Primary, or the automatic one when it has no fields) and
  // appends the rows.
  void MakeTable(const std::string& Name, const std::vector<TColumnShape>& Columns,
                 const std::vector<TRow>& Rows, const TTableIndex& Primary = {},
                 const std::vector<TTableIndex>& Secondary = {});
  // "Clienti": ID (primary key), NOME and CITTA, four customers of whom one has no city.
  void MakeCustomers(const std::vector<TTableIndex>& Secondary = {});
  // Appends rows to an existing table.
  void AppendRows(const std::string& Name, const std::vector<TRow>& Rows);

  // A prepared statement through the execution layer.
  TQueryStatement& PrepareSql(std::string_view Text);
  // Executes; the result's visible columns, one "a|b|NULL" text per row in result order.
  std::vector<std::string> Execute(TQueryStatement& Statement);
  std::vector<std::string> Select(std::string_view Text) { return Execute(PrepareSql(Text)); }
  // The engine error that preparing the text through the execution layer raises.
  TErrorReport PrepareSqlError(std::string_view Text) {
    return CatchEngineError([&] { PrepareSql(Text); });
  }
  // The visible column names of a statement's result.
  static std::vector<std::string> ColumnNames(TQueryStatement& Statement);
};

// The value of a column of a record as text, "NULL" for a blank value.
std::string CellText(TDataCursor& Cursor, uint16_t Number, std::span<uint8_t> Record);

// The visible columns of the cursor's rows as text (NULL for blank values, floats with up to 10
// significant digits), in the cursor's order from its start.
std::vector<std::string> ResultRows(TDataCursor& Cursor);

}  // namespace arca::test_support
