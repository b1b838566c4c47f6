// TSqlExecution: the SQL engine's execution layer. It prepares and runs a parsed query object
// through the query's own PrepareQuery and ExecuteQuery, and answers the evaluator's questions
// about an executed query's IN sub-queries and source tables. It keeps no state: the one
// instance serves every statement handle.
#pragma once

#include <cstdint>

#include "dbengine/sql/query_statement.h"

namespace arca {

class TSqlExecution final : public TQueryExecution {
 public:
  static TSqlExecution& Instance();

  void PrepareQuery(TDataQuery& Query) override;
  bool ExecuteQuery(TDataQuery& Query, TDataCursor*& ResultSet) override;
  void BuildSubSelectFilter(TDataQuery& Query, const TExpToken& Value) override;
  int32_t GetRecordCount(TDataQuery& Query) override;
  bool TextSearch(TSourceTable& Table, const TExpToken& Field, const char* SearchText) override;
  int32_t TextOccurs(TSourceTable& Table, const TExpToken& Field, const char* SearchText) override;
  int32_t GetLastAutoIncID(TSourceTable& Table) override;
};

}  // namespace arca
