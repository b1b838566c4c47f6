// The precedence levels 1 to 7 of TExpressionParser and the predicates of level 4.
#include "dbengine/expr/expression_grammar_support.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

// Reads operands of the next tighter level and joins them from left to right: A OR B OR C becomes
// (A OR B) OR C. Without the keyword the first operand is returned as it is. The loop keeps long
// chains from deepening the call stack.
TExpTokenTreePtr TExpressionParser::ParseBooleanChain(TParseOptions options, TExpOperator op,
                                                      TLevel operandLevel) {
  const std::string_view keyword = op == eoOR ? "OR" : "AND";
  TExpTokenTreePtr left = (this->*operandLevel)(options);
  while (CheckTokenSymbol(keyword)) {
    // A lone * may pass through this level as a whole expression, but not as an operand. That is
    // known only now that an operator follows.
    CheckNotAllFields(*left);
    TExpTokenTreePtr node = NewOperatorNode(*this, etBINARY, op);
    node->DataType = dtBoolean;
    // The node takes the left side before the right one is parsed, so an error there frees both.
    node->LeftExpToken = left.release();
    NextToken();
    node->RightExpToken = (this->*operandLevel)(WithoutAllFields(options)).release();
    left = std::move(node);
  }
  return left;
}

// OR joins whole AND chains, which makes AND bind tighter: A OR B AND C is read as A OR (B AND C).
TExpTokenTreePtr TExpressionParser::ParseExpression1(TParseOptions options) {
  return ParseBooleanChain(options, eoOR, &TExpressionParser::ParseExpression2);
}

TExpTokenTreePtr TExpressionParser::ParseExpression2(TParseOptions options) {
  return ParseBooleanChain(options, eoAND, &TExpressionParser::ParseExpression3);
}

// NOT covers one comparison and stops before AND: NOT A = B AND C is read as (NOT (A = B)) AND C.
TExpTokenTreePtr TExpressionParser::ParseExpression3(TParseOptions options) {
  if (!CheckTokenSymbol("NOT")) return ParseExpression4(options);
  TExpTokenTreePtr node = NewOperatorNode(*this, etUNARY, eoNOT);
  node->DataType = dtBoolean;
  NextToken();
  node->LeftExpToken = ParseExpression4(WithoutAllFields(options)).release();
  return node;
}

TExpTokenTreePtr TExpressionParser::ParseExpression4(TParseOptions options) {
  return ParseComparison(ParseExpression5(options), options);
}

// Takes the parsed left operand and reads at most one comparison or predicate after it. When none
// follows, left comes back unchanged.
TExpTokenTreePtr TExpressionParser::ParseComparison(TExpTokenTreePtr left, TParseOptions options) {
  const TParseOptions operand = WithoutAllFields(options);
  if (CheckToken('=') || CheckToken('<') || CheckToken('>')) {
    const char first = static_cast<char>(FToken);
    if (first == '=') CheckNotAllFields(*left);
    TExpTokenTreePtr node = NewOperatorNode(*this, etBINARY, eoEQ);
    node->DataType = dtBoolean;
    node->LeftExpToken = left.release();
    NextToken();
    // The tokenizer delivers single characters, so two-character operators are put together here.
    // For <= the node starts as eoLT, sees '=' and becomes eoLE. Both <> and >< give eoNE.
    if (first != '=') {
      const char other = first == '<' ? '>' : '<';
      node->TokenOperator = first == '<' ? eoLT : eoGT;
      if (CheckToken(static_cast<uint8_t>(other))) {
        node->TokenOperator = eoNE;
      } else if (CheckToken('=')) {
        node->TokenOperator = first == '<' ? eoLE : eoGE;
      }
      // Only a second operator character is read past. After a plain < the current token already
      // begins the right operand and must stay.
      if (node->TokenOperator == eoNE || CheckToken('=')) {
        node->TokenLiteral = SaveTokenLiteralString();
        NextToken();
      }
    }
    node->RightExpToken = ParseExpression5(operand).release();
    return node;
  }
  if (CheckTokenSymbol("NOT")) {
    CheckNotAllFields(*left);
    // The operator is still unknown at NOT; ParsePredicate fills it in once the next word has told
    // which predicate it is.
    TExpTokenTreePtr node = NewOperatorNode(*this, etEXTBINARY, eoNOTDEFINED);
    node->DataType = dtBoolean;
    AddArgument(*node, std::move(left));
    NextToken();
    if (CheckTokenSymbol("BETWEEN"))
      return ParsePredicate(std::move(node), eoBETWEEN, true, options);
    if (CheckTokenSymbol("LIKE")) return ParsePredicate(std::move(node), eoLIKE, true, options);
    if (CheckTokenSymbol("IN")) return ParsePredicate(std::move(node), eoIN, true, options);
    ExpectedExpressionError("expression", false);
  }
  for (const TExpOperator predicate : {eoBETWEEN, eoLIKE, eoIN}) {
    if (!CheckTokenSymbol(PredicateWord(predicate))) continue;
    CheckNotAllFields(*left);
    if (!options.Contains(pmAllowExtPredicates)) InvalidExpressionError(false);
    TExpTokenTreePtr node = NewOperatorNode(*this, etEXTBINARY, predicate);
    node->DataType = dtBoolean;
    AddArgument(*node, std::move(left));
    return ParsePredicate(std::move(node), predicate, false, options);
  }
  if (CheckTokenSymbol("IS")) return ParseIsNull(std::move(left), options);
  return left;
}

// Argument 0, the tested value, is already in the node. BETWEEN adds the lower and the upper
// bound, LIKE the pattern and an optional escape, and IN its candidates or one sub-query.
TExpTokenTreePtr TExpressionParser::ParsePredicate(TExpTokenTreePtr node, TExpOperator predicate,
                                                   bool isNot, TParseOptions options) {
  // At the predicate's keyword; for the NOT forms the node was made at NOT.
  if (isNot) {
    if (!options.Contains(pmAllowExtPredicates)) InvalidExpressionError(true);
    node->TokenLiteral = SaveTokenLiteralString();
  }
  node->TokenOperator = isNot ? NegatedPredicate(predicate) : predicate;
  NextToken();
  const TParseOptions operand = WithoutAllFields(options);
  switch (predicate) {
    case eoBETWEEN:
      // The bounds are read at level 5, which knows no AND, so the word is left over as the
      // separator. A BETWEEN 1 AND 2 AND B therefore gives (A BETWEEN 1 AND 2) AND B.
      AddArgument(*node, ParseExpression5(operand));
      ErrorIfNotSymbol("AND");
      NextToken();
      AddArgument(*node, ParseExpression5(operand));
      break;
    case eoLIKE:
      AddArgument(*node, ParseExpression5(operand));
      if (CheckTokenSymbol("ESCAPE")) {
        NextToken();
        AddArgument(*node, ParseExpression8(operand));
      }
      break;
    default:
      ParseInList(*node, isNot, options);
      break;
  }
  return node;
}

void TExpressionParser::ParseInList(TExpToken& node, bool isNot, TParseOptions options) {
  ErrorIfNotSkipToken('(');
  if (CheckTokenSymbol("SELECT")) {
    // Replaces the eoIN or eoNOTIN-style operator set by ParsePredicate, so a sub-query can be
    // told from a list of values by the operator alone.
    node.TokenOperator = isNot ? eoNOTSUBIN : eoSUBIN;
    // Has to come before ParseSubSelect, which uses FHooks without a test.
    if (!options.Contains(pmAllowSubSelects) || FHooks == nullptr) InvalidExpressionError(false);
    AddArgument(node, ParseSubSelect());
  } else {
    const TParseOptions operand = WithoutAllFields(options);
    AddArgument(node, ParseExpression5(operand));
    while (SkipToken(',')) AddArgument(node, ParseExpression5(operand));
  }
  ErrorIfNotSkipToken(')');
}

// Wraps the sub-query in a field node whose SourceObject refers to it; the hooks create and parse
// the query itself.
TExpTokenTreePtr TExpressionParser::ParseSubSelect() {
  MarkSaveToken();
  TExpTokenTreePtr holder = GetNewExpToken();
  holder->TokenType = etFIELD;
  void* outerQuery = ObjectContext;
  void* subQuery = FHooks->NewSubQuery(outerQuery);
  holder->SourceObject = subQuery;
  // Puts the outer query back as the context on every way out, exceptions included. Nested
  // sub-queries thus each return to their own outer query.
  struct TContextRestore {
    void*& Context;
    void* Saved;
    ~TContextRestore() { Context = Saved; }
  } restore{ObjectContext, outerQuery};
  ObjectContext = subQuery;
  FHooks->ParseSubQuery(*this, subQuery, outerQuery);
  holder->TokenLiteral = FHooks->SubQueryText(subQuery);
  return holder;
}

// Builds an ordinary comparison with a NULL constant: eoEQ for IS NULL, eoNE for IS NOT NULL. This
// works because the evaluator treats two NULLs as equal and a NULL against a value as different.
TExpTokenTreePtr TExpressionParser::ParseIsNull(TExpTokenTreePtr left, TParseOptions options) {
  TExpTokenTreePtr node = NewOperatorNode(*this, etBINARY, eoEQ);
  node->DataType = dtBoolean;
  node->LeftExpToken = left.release();
  NextToken();
  if (CheckTokenSymbol("NOT")) {
    NextToken();
    if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL", false);
    node->TokenOperator = eoNE;
  } else if (!CheckTokenSymbol("NULL")) {
    ExpectedExpressionError("NULL or NOT", false);
  }
  if (!options.Contains(pmAllowExtPredicates)) InvalidExpressionError(true);
  node->TokenLiteral = SaveTokenLiteralString();
  TExpTokenTreePtr null = NewConstantToken(*node, "");
  null->IsNull = true;
  node->RightExpToken = null.release();
  NextToken();
  return node;
}

// The arithmetic counterpart of ParseBooleanChain: choose looks at the current token without
// reading it, and eoNOTDEFINED ends the chain. A - B - C becomes (A - B) - C.
TExpTokenTreePtr TExpressionParser::ParseOperatorChain(TParseOptions options, TLevel operandLevel,
                                                       TOperatorChoice choose) {
  TExpTokenTreePtr left = (this->*operandLevel)(options);
  for (TExpOperator op = (this->*choose)(); op != eoNOTDEFINED; op = (this->*choose)()) {
    CheckNotAllFields(*left);
    TExpTokenTreePtr node = NewOperatorNode(*this, etBINARY, op);
    // Must be read before the release below empties left.
    node->DataType = left->DataType;
    node->LeftExpToken = left.release();
    // AdditiveOperator accepts the first bar; the second is demanded here. A || B ends up as
    // eoADD, the same operator as A + B.
    if (CheckToken('|')) {
      // Concatenation is written as two bars.
      NextToken();
      if (!CheckToken('|')) ExpectedTokenError('|');
      node->TokenLiteral = SaveTokenLiteralString();
    }
    NextToken();
    node->RightExpToken = (this->*operandLevel)(WithoutAllFields(options)).release();
    left = std::move(node);
  }
  return left;
}

TExpOperator TExpressionParser::AdditiveOperator() const {
  if (CheckToken('+') || CheckToken('|')) return eoADD;
  return CheckToken('-') ? eoSUB : eoNOTDEFINED;
}

// MOD between two operands gives a binary node, while the function form MOD(A, B) gives a function
// node with the same operator.
TExpOperator TExpressionParser::MultiplicativeOperator() const {
  if (CheckToken('*')) return eoMUL;
  if (CheckToken('/')) return eoDIV;
  return CheckTokenSymbol("MOD") ? eoMOD : eoNOTDEFINED;
}

// The operands are level 6 chains, so A + B * C is read as A + (B * C).
TExpTokenTreePtr TExpressionParser::ParseExpression5(TParseOptions options) {
  return ParseOperatorChain(options, &TExpressionParser::ParseExpression6,
                            &TExpressionParser::AdditiveOperator);
}

TExpTokenTreePtr TExpressionParser::ParseExpression6(TParseOptions options) {
  return ParseOperatorChain(options, &TExpressionParser::ParseExpression7,
                            &TExpressionParser::MultiplicativeOperator);
}

// A sign applies to a single level 8 operand: -A * B is read as (-A) * B.
TExpTokenTreePtr TExpressionParser::ParseExpression7(TParseOptions options) {
  if (!CheckToken('+') && !CheckToken('-')) return ParseExpression8(options);
  TExpTokenTreePtr node = NewOperatorNode(*this, etUNARY, CheckToken('+') ? eoPLUS : eoMINUS);
  NextToken();
  TExpTokenTreePtr operand = ParseExpression8(WithoutAllFields(options));
  node->DataType = operand->DataType;
  // The sign and the operand's text are joined, so a negated 5 reads -5. Type and literal are
  // taken before the operand is released.
  node->TokenLiteral += operand->TokenLiteral;
  node->LeftExpToken = operand.release();
  return node;
}

// Rejects * as an operand; it is recognised as a field node whose name is "*".
void TExpressionParser::CheckNotAllFields(const TExpToken& token) const {
  if (token.TokenType == etFIELD && token.FieldName == "*") InvalidExpressionError(true);
}

}  // namespace arca
