/*
 * Checks the words given for optimization levels, join types and merge types. The join and merge
 * words are looked up by enum value, so reordering either enum breaks the test; kinds without a
 * word give empty text.
 */
#include "dbengine/sql/plan_words.h"

#include <gtest/gtest.h>

namespace arca {
namespace {

TEST(PlanWords, Texts) {
  EXPECT_EQ(OptimizeLevelToStr(olNone), "UN-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelToStr(olPartial), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelToStr(olFull), "OPTIMIZED");
  const char* joins[] = {"CARTESIAN JOIN", "INNER JOIN", "LEFT OUTER JOIN", "", ""};
  for (int j = jtNone; j <= jtFullOuter; ++j)
    EXPECT_EQ(JoinTypeToStr(static_cast<TJoinType>(j)), joins[j]);
  const char* merges[] = {"",       "UNION",     "UNION ALL", "INTERSECT", "INTERSECT ALL",
                          "EXCEPT", "EXCEPT ALL"};
  for (int m = mtNone; m <= mtExceptAll; ++m)
    EXPECT_EQ(MergeTypeToStr(static_cast<TMergeType>(m)), merges[m]);
}

}  // namespace
}  // namespace arca
