/*
 * Passes each call from the statement layer straight on: preparing, running, filtering and
 * counting go to the query object, text search and auto-increment questions to the source table.
 * Nothing is checked or caught here, so arguments and errors pass through as they are. Instance
 * builds the shared object on first use.
 */
#include "dbengine/sql/sql_execution.h"

#include "dbengine/sql/data_query.h"

namespace arca {

TSqlExecution& TSqlExecution::Instance() {
  static TSqlExecution instance;
  return instance;
}

void TSqlExecution::PrepareQuery(TDataQuery& Query) {
  Query.PrepareQuery();
}

bool TSqlExecution::ExecuteQuery(TDataQuery& Query, TDataCursor*& ResultSet) {
  return Query.ExecuteQuery(ResultSet);
}

void TSqlExecution::BuildSubSelectFilter(TDataQuery& Query, const TExpToken& Value) {
  Query.ApplySubSelectFilter(Value);
}

int32_t TSqlExecution::GetRecordCount(TDataQuery& Query) {
  return Query.ResultRecordCount();
}

bool TSqlExecution::TextSearch(TSourceTable& Table, const TExpToken& Field,
                               const char* SearchText) {
  return Table.SearchText(Field, SearchText);
}

int32_t TSqlExecution::TextOccurs(TSourceTable& Table, const TExpToken& Field,
                                  const char* SearchText) {
  return Table.CountTextOccurrences(Field, SearchText);
}

int32_t TSqlExecution::GetLastAutoIncID(TSourceTable& Table) {
  return Table.LastAutoIncID();
}

}  // namespace arca
