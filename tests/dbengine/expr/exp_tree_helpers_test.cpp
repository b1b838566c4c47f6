/*
 * Exercises the functions that question, search, rewrite, copy, compare and print expression
 * trees, on trees parsed from short texts. Results are mostly compared through Shape, which turns
 * a tree into a compact string, or by writing a tree as text and parsing that again. A parsed tree
 * belongs to its smart pointer; where a test calls release(), ownership passes to the chain being
 * built, which is then freed by hand.
 */
#include "dbengine/expr/exp_tree_helpers.h"

#include <gtest/gtest.h>

#include "dbengine/expr/expression_text.h"
#include "tests/dbengine/expr/expr_test_support.h"

namespace arca::test_support {
namespace {

class ExpTreeHelpers : public ExprTest {};

TEST_F(ExpTreeHelpers, Questions) {
  struct TCase {
    std::string Text;
    bool Field, Constant, NonAggregateField, Aggregate, TextSearch, Not;
  };
  // The flags follow the order of the struct. SUM(A) > 1 contains a field but no non-aggregate
  // one, as A sits inside the aggregate, while B beside COUNT(*) does count. The last two rows
  // differ in the NOT question: a NOT inside function arguments is found, one below a unary minus
  // is not.
  const TCase cases[] = {
      {"A = 1", true, true, true, false, false, false},
      {"1 + 2", false, true, false, false, false, false},
      {"SUM(A) > 1", true, true, false, true, false, false},
      {"COUNT(*) + B", true, false, true, true, false, false},
      {"UPPER(A) IN (1)", true, true, true, false, false, false},
      {"NOT (TEXTSEARCH('x' IN M))", true, true, true, false, true, true},
      {"-(NOT A)", true, false, true, false, false, false},
      {"IF(NOT A, 1, 2)", true, true, true, false, false, true},
  };
  for (const TCase& c : cases) {
    TExpTokenTreePtr tree = Parse(c.Text, kAllOptions);
    EXPECT_EQ(ContainsFieldReference(tree.get()), c.Field) << c.Text;
    EXPECT_EQ(ContainsConstant(tree.get()), c.Constant) << c.Text;
    EXPECT_EQ(ContainsNonAggregateField(tree.get()), c.NonAggregateField) << c.Text;
    EXPECT_EQ(ContainsAggregate(tree.get()), c.Aggregate) << c.Text;
    EXPECT_EQ(ContainsTextSearch(tree.get()), c.TextSearch) << c.Text;
    EXPECT_EQ(ContainsNotOperator(tree.get()), c.Not) << c.Text;
  }
  EXPECT_FALSE(ContainsFieldReference(nullptr));
}

TEST_F(ExpTreeHelpers, FindersAndPositions) {
  TExpTokenTreePtr tree = Parse("1 = 2 OR UPPER(X) = Y");
  // The search goes left to right and enters function arguments, so X inside UPPER comes before Y.
  EXPECT_EQ(FindFirstFieldToken(tree.get())->FieldName, "X");
  EXPECT_EQ(FindFirstFieldToken(tree->LeftExpToken), nullptr);
  tree = Parse("A +\n  B = C");
  const TExpToken* position = ErrorPositionToken(tree.get());
  EXPECT_EQ(position->FieldName, "C");
  EXPECT_EQ(position->Line, 2);
  EXPECT_EQ(ErrorPositionToken(Parse("-X").get())->FieldName, "X");
  TExpTokenTreePtr function = Parse("UPPER(X)");
  EXPECT_EQ(ErrorPositionToken(function.get()), function.get());
}

TEST_F(ExpTreeHelpers, Rewrites) {
  TExpTokenTreePtr tree = Parse("5 < QTY");
  // Swaps the operands and turns the operator round, so the meaning stays: 5 < QTY becomes QTY >
  // 5, while equality keeps its operator. In the shape, 5:6 is the literal 5 with type code 6.
  ReverseComparison(tree.get());
  EXPECT_EQ(Shape(tree.get()), "GT(QTY,5:6)");
  tree = Parse("5 = QTY");
  ReverseComparison(tree.get());
  EXPECT_EQ(Shape(tree.get()), "EQ(QTY,5:6)");
  tree = Parse("A >= 1");
  // Changes the operator alone, >= to <=; a caller that wants the same meaning has to swap the
  // operands itself.
  MirrorCompareOperator(tree.get());
  EXPECT_EQ(tree->TokenOperator, eoLE);

  TExpToken* chain = nullptr;
  // The first condition becomes the chain itself, since the chain is still null; later ones are
  // joined under a new AND node with the old chain on the left. The chain takes over the released
  // trees.
  for (const char* text : {"A", "B", "C"}) AddAndCondition(chain, Parse(text).release());
  EXPECT_EQ(Shape(chain), "AND(AND(A,B),C)");
  EXPECT_EQ(chain->TokenLiteral, "AND");
  FreeExpTokenTree(chain);
  EXPECT_EQ(chain, nullptr);
  FreeExpTokenTree(chain);

  // Two operands of different parents change places.
  tree = Parse("(A + B) * (C - D)");
  TExpToken* add = tree->LeftExpToken;
  TExpToken* sub = tree->RightExpToken;
  // The upper links of both operands and both parents are set before the exchange. B and C then
  // trade places, and the check at the end expects C to name add as its parent.
  add->UpperExpToken = sub->UpperExpToken = tree.get();
  add->RightExpToken->UpperExpToken = add;
  sub->LeftExpToken->UpperExpToken = sub;
  ExchangeExpTokens(add->RightExpToken, sub->LeftExpToken);
  EXPECT_EQ(Shape(tree.get()), "MUL(ADD(A,C),SUB(B,D))");
  EXPECT_EQ(add->RightExpToken->UpperExpToken, add);
}

TEST_F(ExpTreeHelpers, CopyAndCompareWholeTrees) {
  TExpTokenTreePtr tree = Parse("UPPER(name) = 'a' AND X IN (1, 2) AND CASE Y WHEN 1 THEN 2 END");
  TExpTokenTreePtr copy(CopyExpTokenTree(tree.get()));
  EXPECT_EQ(Shape(copy.get()), Shape(tree.get()));
  EXPECT_TRUE(SameExpTokenTree(copy.get(), tree.get()));
  // Separate nodes, not shared ones, so the two trees can be freed independently; the upper links
  // lead to nodes of the copy.
  EXPECT_NE(copy->LeftExpToken, tree->LeftExpToken);
  EXPECT_EQ(copy->LeftExpToken->UpperExpToken, copy.get());
  EXPECT_EQ(CopyExpTokenTree(nullptr), nullptr);

  // Field names match without regard to case, but string constants must agree exactly. Argument
  // count and operator count as well, and a null tree equals only another null tree.
  EXPECT_TRUE(SameExpTokenTree(Parse("UPPER(name)").get(), Parse("UPPER(NAME)").get()));
  EXPECT_FALSE(SameExpTokenTree(Parse("'a'").get(), Parse("'A'").get()));
  EXPECT_FALSE(SameExpTokenTree(Parse("A IN (1, 2)").get(), Parse("A IN (1)").get()));
  EXPECT_FALSE(SameExpTokenTree(Parse("A + B").get(), Parse("A - B").get()));
  EXPECT_FALSE(SameExpTokenTree(Parse("A").get(), nullptr));
  EXPECT_TRUE(SameExpTokenTree(nullptr, nullptr));
  EXPECT_EQ(NormalizeCompare(-7), -1);
  EXPECT_EQ(NormalizeCompare(0), 0);
  EXPECT_EQ(NormalizeCompare(42), 1);
}

TEST_F(ExpTreeHelpers, ExpressionTextGoldensReadBackToTheSameTree) {
  struct TCase {
    std::string Text;
    std::string Golden;
  };
  const TCase cases[] = {
      {"X IN (1, 2)", "X IN (1 , 2)"},
      {"CAST(A AS INTEGER)", "CAST(A,INTEGER)"},
      {"EXTRACT(YEAR FROM D)", "EXTRACT(YEAR,D)"},
      {"A + B * C", "A + B * C"},
      {"NOT A = 1 AND B <> 'x''y'", "NOT A = 1 AND B <> 'x''y'"},
      {"A  NOT   BETWEEN 1 AND 2", "A NOT   BETWEEN 1 AND 2"},
      {"NAME LIKE 'a%'", "NAME LIKE 'a%'"},
      {"SUBSTRING(NAME FROM 2 FOR 3) || #65", "SUBSTRING(NAME,2,3) || #65"},
      {"TRIM(LEADING 'x' FROM NAME)", "TRIM(LEADING 'x',NAME)"},
      {"t.A IS NOT NULL", "t.A IS NOT NULL "},
      {"-5 * [Order Date]", "-5 * [Order Date]"},
      {"COUNT(*) > 2147483648", "COUNT(*) > 2147483648"},
      {"IF(A, 1.5, PI())", "IF(A,1.5,PI())"},
  };
  for (const TCase& c : cases) {
    TExpTokenTreePtr tree = Parse(c.Text, kAllOptions);
    const std::string text = ExpressionToText(tree.get());
    EXPECT_EQ(text, c.Golden) << c.Text;
    // The written text may differ from the source, as in CAST(A,INTEGER) for CAST(A AS INTEGER).
    // What has to hold is that the parser reads it back to an equal tree, so a change in the
    // writer needs a form the parser accepts.
    EXPECT_TRUE(SameExpTokenTree(Parse(text, kAllOptions).get(), tree.get())) << text;
  }
  EXPECT_EQ(ExpressionToText(nullptr), "");
  // A verified CAST writes its sized type.
  TExpTokenTreePtr cast = Parse("CAST(A AS VARCHAR(20))");
  // Stands in for the verifier's work: 21 bytes are 20 characters and the terminator, hence
  // VARCHAR(20).
  cast->SetDataSize(21);
  EXPECT_EQ(ExpressionToText(cast.get()), "CAST(A,VARCHAR(20))");
  // A deep left chain is written without deep recursion.
  std::string chain = "A = 1";
  // Gives 20001 comparisons joined by 20000 nested OR nodes; Shape is recursive, so the text
  // itself is compared here.
  for (int i = 0; i < 20000; ++i) chain += " OR A = 1";
  EXPECT_EQ(ExpressionToText(Parse(chain).get()), chain);
}

}  // namespace
}  // namespace arca::test_support
