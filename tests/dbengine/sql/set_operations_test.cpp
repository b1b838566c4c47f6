/*
 * Runs UNION, INTERSECT and EXCEPT through Select against small one-column tables and compares the
 * returned rows, as text, with lists worked out by hand. SetUp builds the same four tables before
 * each test, so a changed row there shifts the expected lists below. The queries sort by V,
 * because the comparison depends on row order. Duplicates are placed on both sides so that the
 * plain and ALL forms can be told apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/sql/select_test_support.h"

namespace arca::test_support {
namespace {

using Rows = std::vector<std::string>;

class SetOperations : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    // The value 2 occurs twice in A and once in B, while 3 occurs once in A and twice in B.
    MakeTable("A", {{"V", dtInteger}}, {{"1"}, {"2"}, {"2"}, {"3"}, {"4"}});
    MakeTable("B", {{"V", dtInteger}}, {{"2"}, {"3"}, {"3"}, {"5"}});
    MakeTable("C", {{"V", dtInteger}}, {{"3"}, {"4"}, {"6"}});
    MakeTable("S", {{"V", dtSmallInt}}, {{"7"}, {"1"}});
  }
};

TEST_F(SetOperations, UnionIntersectExceptAndTheirAllForms) {
  EXPECT_EQ(Select("SELECT V FROM A UNION SELECT V FROM B ORDER BY V"),
            (Rows{"1", "2", "3", "4", "5"}));
  // Copies add up: 2 appears 2 + 1 times and 3 appears 1 + 2 times.
  EXPECT_EQ(Select("SELECT V FROM A UNION ALL SELECT V FROM B ORDER BY V"),
            (Rows{"1", "2", "2", "2", "3", "3", "3", "4", "5"}));
  EXPECT_EQ(Select("SELECT V FROM A INTERSECT SELECT V FROM B ORDER BY V"), (Rows{"2", "3"}));
  // ALL keeps the smaller count of each value, min(2, 1) for 2 and min(1, 2) for 3, so the result
  // equals the plain form here.
  EXPECT_EQ(Select("SELECT V FROM A INTERSECT ALL SELECT V FROM B ORDER BY V"), (Rows{"2", "3"}));
  EXPECT_EQ(Select("SELECT V FROM A EXCEPT SELECT V FROM B ORDER BY V"), (Rows{"1", "4"}));
  // One of A's two 2s is cancelled by B's single 2 and the other stays; 3 has more copies in B and
  // disappears.
  EXPECT_EQ(Select("SELECT V FROM A EXCEPT ALL SELECT V FROM B ORDER BY V"), (Rows{"1", "2", "4"}));
  // A SMALLINT column meets an INTEGER one.
  EXPECT_EQ(Select("SELECT V FROM A UNION SELECT V FROM S ORDER BY V"),
            (Rows{"1", "2", "3", "4", "7"}));
}

// Every INTERSECT starts from unmarked rows, and the mark never changes a row's digest.
TEST_F(SetOperations, ChainsFollowSetAlgebra) {
  EXPECT_EQ(Select("SELECT V FROM A INTERSECT SELECT V FROM B INTERSECT SELECT V FROM C "
                   "ORDER BY V"),
            (Rows{"3"}));
  EXPECT_EQ(Select("SELECT V FROM A INTERSECT SELECT V FROM B UNION SELECT V FROM C ORDER BY V"),
            (Rows{"2", "3", "4", "6"}));
  EXPECT_EQ(Select("SELECT V FROM A INTERSECT SELECT V FROM B EXCEPT SELECT V FROM C ORDER BY V"),
            (Rows{"2"}));
  // Operators apply left to right: {1,2,3,4,5} meets {3,4,6} and leaves 3 and 4. Binding INTERSECT
  // tighter would give 1, 2, 3, 4.
  EXPECT_EQ(Select("SELECT V FROM A UNION SELECT V FROM B INTERSECT SELECT V FROM C ORDER BY V"),
            (Rows{"3", "4"}));
  // Step by step: {3,4}, then {1,2,3,4}, then {2,3} after the last INTERSECT.
  EXPECT_EQ(Select("SELECT V FROM A INTERSECT SELECT V FROM C UNION SELECT V FROM A "
                   "INTERSECT SELECT V FROM B ORDER BY V"),
            (Rows{"2", "3"}));
}

// TOP keeps at most n rows after every merge.
TEST_F(SetOperations, TopAfterTheMerge) {
  // The union holds five rows; cutting A to three rows before merging would let 5 through.
  EXPECT_EQ(Select("SELECT V FROM A UNION SELECT V FROM B ORDER BY V TOP 3"),
            (Rows{"1", "2", "3"}));
}

}  // namespace
}  // namespace arca::test_support
