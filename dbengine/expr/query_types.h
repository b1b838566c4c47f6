// Enumerations of the query processor shared with the storage core and the cursor: how far an
// index answers a condition, the kinds of join and the set operations of merged queries.
#pragma once

#include <cstdint>

namespace arca {

// How far an index serves a condition (filter optimizer, query preparation).
enum TOptimizeLevel : uint8_t { olNone = 0, olPartial = 1, olFull = 2 };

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
