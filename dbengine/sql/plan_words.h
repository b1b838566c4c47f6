// The words with which query plans name optimisation grades, joins and set operations.
#pragma once

#include <string>

#include "dbengine/expr/query_types.h"

namespace arca {

// "UN-OPTIMIZED", "PARTIALLY-OPTIMIZED" or "OPTIMIZED".
std::string OptimizeLevelToStr(TOptimizeLevel level);

// "CARTESIAN JOIN", "INNER JOIN" or "LEFT OUTER JOIN"; the outer joins that plans never show
// (right and full) give the empty text.
std::string JoinTypeToStr(TJoinType joinType);

// "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"; mtNone gives the
// empty text.
std::string MergeTypeToStr(TMergeType mergeType);

}  // namespace arca
