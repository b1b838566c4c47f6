/*
 * Builds expression nodes by hand, without the parser, and asks of each whether it is a case
 * function, a case function of a field, or a text search. One node, upper, is changed step by
 * step, so a group of checks depends on the assignments above it. The answers rest on node type
 * and operator together, and for the field question on the argument list as well.
 */
#include "dbengine/expr/exp_token_predicates.h"

#include <gtest/gtest.h>

namespace arca {
namespace {

TEST(ExpTokenPredicates, CaseFunctionsAndTextSearch) {
  TExpToken field;
  field.TokenType = etFIELD;
  TExpToken constant;
  constant.TokenType = etCONST;

  TExpToken upper;
  upper.TokenType = etFUNC;
  upper.TokenOperator = eoUPPER;
  upper.ArgumentExpTokens = {&field};
  EXPECT_TRUE(IsCaseFunctionToken(&upper));
  EXPECT_TRUE(IsCaseFunctionOfField(&upper));
  EXPECT_FALSE(IsTextSearchToken(&upper));

  upper.TokenOperator = eoLOWER;
  EXPECT_TRUE(IsCaseFunctionOfField(&upper));
  upper.ArgumentExpTokens = {&constant};
  EXPECT_TRUE(IsCaseFunctionToken(&upper));
  EXPECT_FALSE(IsCaseFunctionOfField(&upper));
  // The field question wants exactly one argument that is a field: two fields, a null entry and an
  // empty list all answer no.
  upper.ArgumentExpTokens = {&field, &field};
  EXPECT_FALSE(IsCaseFunctionOfField(&upper));
  upper.ArgumentExpTokens = {nullptr};
  EXPECT_FALSE(IsCaseFunctionOfField(&upper));
  upper.ArgumentExpTokens.clear();
  EXPECT_FALSE(IsCaseFunctionOfField(&upper));

  // The operator alone is not enough: the node must be a function.
  TExpToken notFunction;
  notFunction.TokenType = etBINARY;
  notFunction.TokenOperator = eoUPPER;
  notFunction.ArgumentExpTokens = {&field};
  EXPECT_FALSE(IsCaseFunctionToken(&notFunction));
  EXPECT_FALSE(IsCaseFunctionOfField(&notFunction));
  notFunction.ArgumentExpTokens.clear();

  TExpToken search;
  search.TokenType = etFUNC;
  search.TokenOperator = eoTEXTSEARCH;
  EXPECT_TRUE(IsTextSearchToken(&search));
  EXPECT_FALSE(IsCaseFunctionToken(&search));
  search.TokenType = etEXTBINARY;
  EXPECT_FALSE(IsTextSearchToken(&search));

  EXPECT_FALSE(IsCaseFunctionToken(nullptr));
  EXPECT_FALSE(IsCaseFunctionOfField(nullptr));
  EXPECT_FALSE(IsTextSearchToken(nullptr));
}

}  // namespace
}  // namespace arca
