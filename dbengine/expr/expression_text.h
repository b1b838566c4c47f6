// ExpressionToText: a tree written back as text for execution plans and messages, from the
// literals the parser stored (operators and names as written, constants as their source text).
// Parentheses are not written, so a tree whose precedence they set does not read back the same.
#pragma once

#include <string>

#include "dbengine/expr/exp_token.h"

namespace arca {

// The text of the tree; empty for null.
std::string ExpressionToText(const TExpToken* tree);

}  // namespace arca
