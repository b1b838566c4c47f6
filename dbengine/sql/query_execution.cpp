/*
 * Runs a query tree depth first: sub-queries, then merged queries, then the statement itself,
 * timed as a whole and framed by plan heading and footer.
 */
#include "dbengine/sql/data_query.h"
#include "dbengine/storage/os/system_info.h"

namespace arca {

bool TDataQuery::ExecuteQuery(TDataCursor*& ResultSet) {
  const uint32_t started = OSGetTickCount();
  WritePlanHeading();
  for (auto& query : FSubQueries) {
    TDataCursor* ignored = nullptr;
    // An abort in a nested query ends the run here, before the footer and the execution time are
    // written.
    if (!query->ExecuteQuery(ignored)) return false;
  }
  for (auto& query : FMergeQueries) {
    TDataCursor* ignored = nullptr;
    if (!query->ExecuteQuery(ignored)) return false;
  }
  ResultSet = nullptr;
  bool completed = true;
  switch (FQueryType) {
    case skSelect:
      completed = ExecuteSelect(ResultSet);
      break;
    case skInsert:
      completed = ExecuteInsert();
      break;
    case skUpdate:
      completed = ExecuteUpdate();
      break;
    case skDelete:
      completed = ExecuteDelete();
      break;
    default:
      completed = ExecuteTableStatement();
      break;
  }
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms.
  const uint32_t elapsed = OSGetTickCount() - started;
  FExecutionTime = elapsed > 0 ? elapsed / 1000.0 : 0;
  WritePlanFooter();
  return completed;
}

}  // namespace arca
