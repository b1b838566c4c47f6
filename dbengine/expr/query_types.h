// Enumerations of the query processor shared with the storage core and the cursor: how far an
// index answers a condition, the kinds of join and the set operations of merged queries.
#pragma once

#include <cstdint>

#include "dbengine/cursor/cursor_filter.h"  // TOptimizeLevel

namespace arca {

// jtNone is a plain cross product without a condition.
enum TJoinType : uint8_t { jtNone, jtInner, jtLeftOuter, jtRightOuter, jtFullOuter };

// How a SELECT is merged into its parent query.
enum TMergeType : uint8_t {
  mtNone,
  mtUnion,
  mtUnionAll,
  mtIntersect,
  mtIntersectAll,
  mtExcept,
  mtExceptAll
};

// An SQL statement handle of a database folder; defined by the SQL engine.
class TQueryStatement;

}  // namespace arca
