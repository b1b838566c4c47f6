// The parse errors of TExpressionParser, raised through the engine object.
#include <string>

#include "dbengine/expr/expression_parser.h"
#include "dbengine/storage/engine/data_engine.h"

namespace arca {

namespace {

// Words the parse errors and raises them with a line and column. The public error methods compose
// a message ending in ErrorContext, and RaiseParseError passes it to the engine object together
// with ErrorCode and the database and table names, so the owner must have set these fields before
// parsing starts.
bool StartsLineEnd(const char* ptr) {
  return ptr == nullptr || *ptr == 0 || *ptr == '\n' || *ptr == '\r';
}

}  // namespace

// Declared noreturn, so it relies on the engine's RaiseError throwing; callers have no code to
// continue after it.
void TExpressionParser::RaiseParseError(const std::string& message, int32_t line,
                                        int32_t column) const {
  GetDataEngine()->RaiseError(ErrorCode, {}, {}, ErrorDBName, ErrorTableName, {}, {}, message, {},
                              {}, line, column);
}

void TExpressionParser::ExpectedTokenError(char c) const {
  std::string message;
  if (StartsLineEnd(FTokenPtr))
    message = "Missing " + std::string(1, c) + " in " + ErrorContext;
  else
    message = "Expected " + std::string(1, c) + " but instead found " +
              std::string(TokenLiteralString()) + " in " + ErrorContext;
  RaiseParseError(message, FTokenLine, FTokenColumn);
}

void TExpressionParser::ExpectedExpressionError(std::string_view expected, bool saved) const {
  const std::string_view found = saved ? SaveTokenLiteralString() : TokenLiteralString();
  std::string message;
  // Looks at the current token even when saved is set: the wording depends on where reading
  // stopped, while the quoted text and position come from the saved token.
  if (FTokenPtr == nullptr || *FTokenPtr == 0)
    message = "Missing " + std::string(expected) + " in " + ErrorContext;
  else
    message = "Expected " + std::string(expected) + " but instead found " + std::string(found) +
              " in " + ErrorContext;
  RaiseParseError(message, saved ? FSaveTokenLine : FTokenLine,
                  saved ? FSaveTokenColumn : FTokenColumn);
}

void TExpressionParser::InvalidExpressionError(bool saved) const {
  const std::string_view found = saved ? SaveTokenLiteralString() : TokenLiteralString();
  RaiseParseError("Invalid expression " + std::string(found) + " found " + " in " + ErrorContext,
                  saved ? FSaveTokenLine : FTokenLine, saved ? FSaveTokenColumn : FTokenColumn);
}

void TExpressionParser::GeneralError(std::string_view message) const {
  RaiseParseError(std::string(message) + " in " + ErrorContext, FTokenLine, FTokenColumn);
}

}  // namespace arca
