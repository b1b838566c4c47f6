// Questions about single expression nodes that the filter optimizer asks.
#pragma once

#include "dbengine/expr/exp_token.h"

namespace arca {

// An UPPER or LOWER function node.
bool IsCaseFunctionToken(const TExpToken* token);

// UPPER or LOWER of exactly one argument that is a field node, which a case-insensitive index can
// answer.
bool IsCaseFunctionOfField(const TExpToken* token);

// A TEXTSEARCH function node.
bool IsTextSearchToken(const TExpToken* token);

}  // namespace arca
