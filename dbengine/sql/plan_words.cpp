/*
 * Turns the engine's enum values for optimisation grade, join type and merge type into fixed
 * English plan words. Each switch has no default branch, and a value without a word falls through
 * to the empty string.
 */
#include "dbengine/sql/plan_words.h"

namespace arca {

std::string OptimizeLevelToStr(TOptimizeLevel level) {
  switch (level) {
    case olNone:
      return "UN-OPTIMIZED";
    case olPartial:
      return "PARTIALLY-OPTIMIZED";
    case olFull:
      return "OPTIMIZED";
  }
  return {};
}

std::string JoinTypeToStr(TJoinType joinType) {
  switch (joinType) {
    case jtNone:
      return "CARTESIAN JOIN";
    case jtInner:
      return "INNER JOIN";
    case jtLeftOuter:
      return "LEFT OUTER JOIN";
    // Named although they give no word, so that the switch covers them explicitly.
    case jtRightOuter:
    case jtFullOuter:
      break;
  }
  return {};
}

std::string MergeTypeToStr(TMergeType mergeType) {
  switch (mergeType) {
    case mtUnion:
      return "UNION";
    case mtUnionAll:
      return "UNION ALL";
    case mtIntersect:
      return "INTERSECT";
    case mtIntersectAll:
      return "INTERSECT ALL";
    case mtExcept:
      return "EXCEPT";
    case mtExceptAll:
      return "EXCEPT ALL";
    case mtNone:
      break;
  }
  return {};
}

}  // namespace arca
