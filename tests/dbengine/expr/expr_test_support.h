// Shared pieces of the expression tests: a parser set up as a cursor's filter parser, a compact
// text form of tree shapes and the capture of engine errors.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dbengine/components/engine_error.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/expression_parser.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca::test_support {

inline constexpr TParseOptions kFilterOptions{pmAllowExtPredicates};
inline constexpr TParseOptions kAllOptions{pmAllowAggregates,    pmAllowAllFields,
                                           pmAllowExtPredicates, pmAllowParameters,
                                           pmAllowSubSelects,    pmAllowTableQualifier};

// Operators and leaves in a compact form: EQ(A,1) for a node and its operands, a field as its
// (qualified) name, a constant as its literal with ":" and its type code, NULL constants as
// NULL:<type>, functions as their operator code, F38(NAME,2,3).
std::string Shape(const TExpToken* token);

struct TErrorReport {
  std::string Message;
  int32_t Line = 0;
  int32_t Column = 0;
  TEngineErrorCode Code = 0;
};

// Runs the step and returns the engine error it raised; fails the test when none is raised.
TErrorReport CatchEngineError(const std::function<void()>& step);

class ExprTest : public ArcaEngineTest {
 protected:
  ExprTest() : Parser(nullptr) {
    Parser.ErrorCode = ARCA_INVALIDFILTER;
    Parser.ErrorContext = "filter expression";
    Parser.ErrorTableName = "CLIENTI";
  }

  // Loads the text (offsets 1, 1), reads the first token and parses a whole expression.
  TExpTokenTreePtr Parse(std::string_view text, TParseOptions options = kFilterOptions) {
    Parser.SetExpression(text, 1, 1);
    Parser.NextToken();
    return Parser.ParseExpression1(options);
  }

  std::string ShapeOf(std::string_view text, TParseOptions options = kFilterOptions) {
    return Shape(Parse(text, options).get());
  }

  TErrorReport ParseError(std::string_view text, TParseOptions options = kFilterOptions) {
    return CatchEngineError([&] { Parse(text, options); });
  }

  // Restarts the engine with three custom functions: PAD(String, Integer) giving a String,
  // NOW() giving a Date and ODD(Integer) giving a Boolean.
  void InstallCustomFunctions();

  TExpressionParser Parser;
};

}  // namespace arca::test_support
