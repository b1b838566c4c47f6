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


}  // namespace arca
