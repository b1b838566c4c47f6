// Filters of the SQL engine over prepared evaluation trees (BuildFilterTokens, join filter trees):
// installed on a source or result cursor, graded against its indexes, and re-evaluated when the
// constants that stand for other tables' values change.
#pragma once

#include <cstdint>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/expr/exp_token.h"

namespace arca {

class TDataQuery;
class TSourceTable;

// Adds an inactive filter of Tree (owned by the filter) to Cursor. Table: the source table whose
// fields the candidate records hold (its other-table fields read the current records of their
// tables); null when every field of the tree is a field of Cursor's records.
int32_t AddConditionFilter(TDataCursor& Cursor, TExpTokenTreePtr Tree, TDataQuery& Query,
                           const TSourceTable* Table, bool CalculateCosts);
// Computes again the constants of the filter that stand for values of other tables (those whose
// source holds a field) and rebuilds the filter's bitmap.
void ResetConditionFilter(TDataCursor& Cursor, int32_t FilterHandle, TDataQuery& Query);
// The grade of Tree on Cursor without installing it.
TOptimizeLevel ConditionOptimizeLevel(TDataCursor& Cursor, TExpToken* Tree,
                                      const TSourceTable* Table);
// The same for a tree that is not needed afterwards: graded itself, not a copy.
TOptimizeLevel ConditionOptimizeLevel(TDataCursor& Cursor, TExpTokenTreePtr Tree,
                                      const TSourceTable* Table);
// The filter's evaluation tree (owned by the filter).
TExpToken* ConditionFilterTree(TDataCursor& Cursor, int32_t FilterHandle);
// The estimated cost of the filter (its root's).
int64_t ConditionFilterCost(TDataCursor& Cursor, int32_t FilterHandle);

}  // namespace arca
