// Statement kinds whose preparation or execution is not built yet: each refuses with a clear
// execution error.
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/statement_model.h"

namespace arca {

namespace {

[[noreturn]] void NotYet(const TDataQuery& Query) {
  Query.ExecuteError(std::string(TDataQuery::GetStatementName(Query.FQueryType)) +
                     " statements cannot be run yet");
}

}  // namespace

void TDataQuery::PrepareSelect() {
  NotYet(*this);
}
void TDataQuery::PrepareInsert() {
  NotYet(*this);
}
void TDataQuery::PrepareUpdate() {
  NotYet(*this);
}
void TDataQuery::PrepareDelete() {
  NotYet(*this);
}
void TDataQuery::PrepareCreateTable() {
  NotYet(*this);
}
void TDataQuery::PrepareCreateIndex() {
  NotYet(*this);
}
void TDataQuery::PrepareAlterTable() {
  NotYet(*this);
}
bool TDataQuery::ExecuteSelect(TDataCursor*&) {
  NotYet(*this);
}
bool TDataQuery::ExecuteInsert() {
  NotYet(*this);
}
bool TDataQuery::ExecuteUpdate() {
  NotYet(*this);
}
bool TDataQuery::ExecuteDelete() {
  NotYet(*this);
}
bool TDataQuery::ExecuteTableStatement() {
  NotYet(*this);
}
void TDataQuery::ApplySubSelectFilter(const TExpToken&) {
  NotYet(*this);
}
int32_t TDataQuery::ResultRecordCount() {
  NotYet(*this);
}

bool TSourceTable::SearchText(const TExpToken&, const char*) {
  NotYet(*FDataQuery);
}
int32_t TSourceTable::CountTextOccurrences(const TExpToken&, const char*) {
  NotYet(*FDataQuery);
}
int32_t TSourceTable::LastAutoIncID() {
  NotYet(*FDataQuery);
}

}  // namespace arca
