// Node-building steps shared by the grammar files of TExpressionParser.
#pragma once

#include <string_view>

#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/expression_parser.h"

namespace arca {

// The options for an operand below the top of a level: no "*".
inline TParseOptions WithoutAllFields(TParseOptions options) {
  options.Exclude(pmAllowAllFields);
  return options;
}

// A node of that kind and operator made at the current token (which becomes the saved token).
TExpTokenTreePtr NewOperatorNode(TExpressionParser& parser, TExpTokenType type, TExpOperator op);

// Appends the subtree to the node's arguments, which then own it.
void AddArgument(TExpToken& node, TExpTokenTreePtr argument);

// "BETWEEN", "LIKE" or "IN" for eoBETWEEN, eoLIKE and eoIN; their NOT operators.
std::string_view PredicateWord(TExpOperator predicate);
TExpOperator NegatedPredicate(TExpOperator predicate);

}  // namespace arca
