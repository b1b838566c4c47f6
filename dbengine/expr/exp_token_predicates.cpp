/*
 * Answers yes-or-no questions about one node by its kind and operator. A null token gives false,
 * so callers can pass a link unchecked, and nothing deeper than a direct argument is looked at.
 */
#include "dbengine/expr/exp_token_predicates.h"

namespace arca {

bool IsCaseFunctionToken(const TExpToken* token) {
  return token != nullptr && token->TokenType == etFUNC &&
         (token->TokenOperator == eoUPPER || token->TokenOperator == eoLOWER);
}

bool IsCaseFunctionOfField(const TExpToken* token) {
  if (!IsCaseFunctionToken(token) || token->ArgumentExpTokens.size() != 1) return false;
  const TExpToken* argument = token->ArgumentExpTokens[0];
  return argument != nullptr && argument->TokenType == etFIELD;
}

bool IsTextSearchToken(const TExpToken* token) {
  return token != nullptr && token->TokenType == etFUNC && token->TokenOperator == eoTEXTSEARCH;
}

}  // namespace arca
