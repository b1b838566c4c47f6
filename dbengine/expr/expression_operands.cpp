// Level 8 of TExpressionParser: constants, names, parameters and parenthesised expressions.
#include <charconv>
#include <cstring>

#include "dbengine/expr/expression_grammar_support.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_text.h"
#include "platform/rtl/text_utils.h"

namespace arca {

// Builds the leaves of the expression tree and restarts the grammar at level 1 for an operand in
// parentheses. ParseExpression8 chooses by the current token; an identifier is tried as an
// aggregate, a function word, TRUE, FALSE or NULL and a custom function before it counts as a
// column. Nodes take their literal and position from the saved token, so MarkSaveToken must run
// before GetNewExpToken. A finished operand has been read past, leaving the token after it
// current.
TExpTokenTreePtr NewOperatorNode(TExpressionParser& parser, TExpTokenType type, TExpOperator op) {
  parser.MarkSaveToken();
  TExpTokenTreePtr node = parser.GetNewExpToken();
  node->TokenType = type;
  node->TokenOperator = op;
  return node;
}

// The empty slot is added first, because growing the list can throw; until release the smart
// pointer still owns the subtree, so it cannot leak.
void AddArgument(TExpToken& node, TExpTokenTreePtr argument) {
  node.ArgumentExpTokens.push_back(nullptr);
  node.ArgumentExpTokens.back() = argument.release();
}

std::string_view PredicateWord(TExpOperator predicate) {
  switch (predicate) {
    case eoBETWEEN:
      return "BETWEEN";
    case eoLIKE:
      return "LIKE";
    default:
      return "IN";
  }
}

TExpOperator NegatedPredicate(TExpOperator predicate) {
  switch (predicate) {
    case eoBETWEEN:
      return eoNOTBETWEEN;
    case eoLIKE:
      return eoNOTLIKE;
    default:
      return eoNOTIN;
  }
}

namespace {

template <typename T>
void SetFixedValue(TExpToken& token, uint8_t dataType, T value) {
  token.SetDataSize(sizeof(T));
  std::memcpy(token.Value(), &value, sizeof(T));
  token.DataType = dataType;
}

// True only when all of the text is used and the value fits T: "12.5" stops at the period, and a
// number too large for T reports a range error.
template <typename T>
bool ParseDecimal(std::string_view digits, T& value) {
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, value);
  return !digits.empty() && result.ec == std::errc() && result.ptr == end;
}

}  // namespace

TExpTokenTreePtr TExpressionParser::ParseExpression8(TParseOptions options) {
  // Every cycle of the grammar passes through this level, so its depth bounds the recursion.
  struct TNestingGuard {
    int32_t& Depth;
    ~TNestingGuard() { --Depth; }
  } guard{++FNestingDepth};
  // Depth 200 passes and 201 raises. The guard already exists here, so the exception also brings
  // the counter back down.
  if (FNestingDepth > kMaxNestingDepth)
    GeneralError("Expression nested more than " + std::to_string(kMaxNestingDepth) +
                 " levels deep");

  switch (FToken) {
    case tkIdentifier:
      return ParseIdentifier(options);
    case tkBracketName:
    case tkQuotedName:
      // Bracketed and quoted names skip ParseIdentifier, so [TRUE] is a column and not the
      // constant.
      MarkSaveToken();
      return ParseColumnReference(options);
    case tkString:
    case tkCharCode:
    case tkInteger:
    case tkFloat:
      return ParseConstant();
    case '(': {
      NextToken();
      // Parentheses leave no node of their own. "*" is barred inside them even where the level
      // outside allows it.
      TExpTokenTreePtr inner = ParseExpression1(WithoutAllFields(options));
      ErrorIfNotSkipToken(')');
      return inner;
    }
    case '*': {
      if (!options.Contains(pmAllowAllFields)) InvalidExpressionError(false);
      TExpTokenTreePtr node = NewOperatorNode(*this, etFIELD, eoNOTDEFINED);
      node->FieldName = "*";
      NextToken();
      return node;
    }
    case '?': {
      if (!options.Contains(pmAllowParameters)) InvalidExpressionError(false);
      TExpTokenTreePtr node = NewOperatorNode(*this, etCONST, eoNOTDEFINED);
      node->IsNull = true;
      // The hook gets a plain pointer to a node whose type and null flag are already set; the tree
      // keeps ownership.
      if (FHooks != nullptr) FHooks->AddParameterToken(node.get());
      NextToken();
      return node;
    }
    default:
      ExpectedExpressionError("expression", false);
  }
}

TExpTokenTreePtr TExpressionParser::ParseIdentifier(TParseOptions options) {
  MarkSaveToken();
  if (TExpTokenTreePtr node = ParseAggregate(options)) return node;
  if (TExpTokenTreePtr node = ParseFunctionWord(options)) return node;
  const bool isTrue = CheckTokenSymbol("TRUE");
  if (isTrue || CheckTokenSymbol("FALSE")) {
    TExpTokenTreePtr node = GetNewExpToken();
    node->TokenType = etCONST;
    SetBooleanValue(*node, isTrue);
    NextToken();
    return node;
  }
  if (CheckTokenSymbol("NULL")) {
    TExpTokenTreePtr node = GetNewExpToken();
    node->TokenType = etCONST;
    node->IsNull = true;
    NextToken();
    return node;
  }
  // Tried after the constant words, so a custom function cannot take over TRUE, FALSE or NULL.
  if (TExpTokenTreePtr node = ParseCustomFunction(options)) return node;
  return ParseColumnReference(options);
}

TExpTokenTreePtr TExpressionParser::ParseColumnReference(TParseOptions options) {
  // At the (saved) name; an optional qualifier period and column name follow.
  TExpTokenTreePtr node = GetNewExpToken();
  node->TokenType = etFIELD;
  node->FieldName = platform::Trim(TokenAsString());
  NextToken();
  if (!CheckToken('.')) return node;
  if (!options.Contains(pmAllowTableQualifier)) InvalidExpressionError(false);
  NextToken();
  std::string column;
  if (CheckToken('*')) {
    if (!options.Contains(pmAllowAllFields)) InvalidExpressionError(false);
    column = "*";
  } else if (TokenIsSymbol()) {
    column = platform::Trim(TokenAsString());
  } else {
    ExpectedExpressionError("identifier", false);
  }
  // The name read first turns out to be the qualifier: for orders.id, SourceAlias is made from
  // "orders" before FieldName is overwritten with "id".
  node->SourceAlias = ExtractFileNameNoExt(node->FieldName, GetDataEngine()->DataExtension());
  node->FieldName = std::move(column);
  // Extends the literal from "orders" to "orders.id"; this must happen while the column is still
  // the current token.
  node->TokenLiteral = SaveTokenLiteralString();
  NextToken();
  return node;
}

TExpTokenTreePtr TExpressionParser::ParseConstant() {
  MarkSaveToken();
  TExpTokenTreePtr node = GetNewExpToken();
  node->TokenType = etCONST;
  const std::string_view literal = TokenLiteralString();
  switch (FToken) {
    case tkString: {
      const std::string text = TokenAsString();
      SetStringValue(*node, text);
      // '' is the NULL text.
      node->IsNull = text.empty();
      break;
    }
    case tkCharCode: {
      int32_t code = -1;
      // The substr drops the "#". "#65" gives the string "A"; "#" alone and "#256" are refused.
      if (!ParseDecimal(literal.substr(1), code) || code < 0 || code > 255)
        ExpectedExpressionError("character constant", false);
      SetStringValue(*node, std::string(1, static_cast<char>(code)));
      break;
    }
    case tkInteger: {
      int32_t integer = 0;
      int64_t large = 0;
      double real = 0;
      // The narrowest type that holds the number wins: 2147483647 is a dtInteger, 2147483648 a
      // dtLargeInt, and 9223372036854775808 falls through to dtFloat.
      if (ParseDecimal(literal, integer))
        SetFixedValue(*node, dtInteger, integer);
      else if (ParseDecimal(literal, large))
        SetFixedValue(*node, dtLargeInt, large);
      else if (TryAnsiStrToFloat(literal, real))
        SetFixedValue(*node, dtFloat, real);
      else
        ExpectedExpressionError("numeric expression", false);
      break;
    }
    default: {
      double real = 0;
      // The scanner accepts shapes such as "1.2.3" or "2E" as one token, so this conversion
      // decides whether it is a number.
      if (!TryAnsiStrToFloat(literal, real)) ExpectedExpressionError("numeric expression", false);
      SetFixedValue(*node, dtFloat, real);
      break;
    }
  }
  NextToken();
  return node;
}

}  // namespace arca
