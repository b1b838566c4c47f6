// BuildFilterTokens: the prepared evaluation copy of a condition.
#include "dbengine/expr/filter_preparation.h"

#include <string>

#include "dbengine/expr/constant_folding.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/expr/exp_token_predicates.h"
#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

bool IsComparison(TExpOperator op) {
  return op >= eoEQ && op <= eoLE;
}

// UPPER(field) or LOWER(field) against the same function: a case-insensitive index applies.
bool SameCaseFunctions(const TExpToken* field, const TExpToken* other) {
  return IsCaseFunctionOfField(field) && IsCaseFunctionToken(other) &&
         other->TokenOperator == field->TokenOperator;
}

// A copy of the node without its operands and arguments.
TExpTokenTreePtr NodeCopy(const TExpToken& token) {
  TExpTokenTreePtr node(new TExpToken);
  node->Copy(token);
  node->Line = token.Line;
  node->Column = token.Column;
  node->ParamExpToken = token.ParamExpToken;
  node->FunctionDefinition = token.FunctionDefinition;
  // With the links cleared, the copy owns just what SetOperand and AddArgument attach later, and
  // releasing it cannot reach the source tree's operands.
  node->UpperExpToken = nullptr;
  node->LeftExpToken = nullptr;
  node->RightExpToken = nullptr;
  node->ArgumentExpTokens.clear();
  return node;
}

// Takes ownership of operand and frees the slot's old tree first, so operand must not be, or lie
// inside, the tree already in the slot. A null operand leaves the slot empty.
void SetOperand(TExpToken& node, TExpToken*& slot, TExpTokenTreePtr operand) {
  TExpToken* old = slot;
  FreeExpTokenTree(old);
  slot = operand.release();
  if (slot != nullptr) slot->UpperExpToken = &node;
}

// A null argument is still appended, because later code finds arguments by position.
void AddArgument(TExpToken& node, TExpTokenTreePtr argument) {
  if (argument != nullptr) argument->UpperExpToken = &node;
  node.ArgumentExpTokens.push_back(argument.release());
}

TExpTokenTreePtr TrueConstant(const TExpToken& at) {
  TExpTokenTreePtr truth = NewConstantToken(at, "TRUE");
  truth->DataType = dtBoolean;
  SetBooleanValue(*truth, true);
  return truth;
}

// The node becomes TRUE = TRUE (always) or TRUE <> TRUE (never).
void MakeConstantCondition(TExpToken& node, bool always) {
  node.TokenType = etBINARY;
  node.TokenOperator = always ? eoEQ : eoNE;
  node.TokenLiteral = always ? "=" : "<>";
  node.PartialLength = 0;
  SetOperand(node, node.LeftExpToken, TrueConstant(node));
  SetOperand(node, node.RightExpToken, TrueConstant(node));
}

// The literal characters a LIKE pattern requires before its trailing "%" run: escapes resolved.
// False when the pattern has no such plain prefix form.
bool LikePrefix(std::string_view pattern, char escape, std::string& prefix) {
  prefix.clear();
  size_t wildcards = 0;  // the unescaped "%" run after the prefix
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%') {
      ++wildcards;
      continue;
    }
    if (wildcards > 0) return false;  // a literal after a "%"
    if (escape != '\0' && c == escape) {
      if (i + 1 == pattern.size()) return false;  // a lone escape at the end matches nothing
      // Stepping over the escape takes the next character literally, so an escaped "%" joins the
      // prefix instead of counting as a wildcard.
      prefix += pattern[++i];
    } else {
      prefix += c;
    }
  }
  return wildcards > 0;
}

// Walks the verified tree from the top and builds a new tree beside it. The methods hand finished
// subtrees upward as owning pointers, so an error thrown by an evaluation releases the nodes not
// yet attached. The members are the call's options and do not change during the walk.
class TPreparation {
 public:
  TPreparation(void* clientData, pEvaluateFieldCallback fieldCallback, bool noPartialMatch,
               bool caseInsensitive, int32_t localeID)
      : FClientData(clientData),
        FFieldCallback(fieldCallback),
        FNoPartialMatch(noPartialMatch),
        FCaseInsensitive(caseInsensitive),
        FLocaleID(localeID) {}

  TExpTokenTreePtr Prepare(TExpToken* token) const {
    if (token == nullptr) return nullptr;
    switch (token->TokenType) {
      case etUNARY:
        return PrepareUnary(*token);
      case etBINARY:
        return IsComparison(token->TokenOperator) ? PrepareComparison(*token)
                                                  : PrepareOperands(*token);
      case etEXTBINARY:
        return PrepareExtBinary(*token);
      case etFUNC:
        return PrepareFunction(*token);
      case etFIELD:
      case etCONST:
        return NodeCopy(*token);
      default:
        // Already prepared parts are copied as they are.
        return TExpTokenTreePtr(CopyExpTokenTree(token));
    }
  }

 private:
  TExpTokenTreePtr Raw(TExpToken* source) const {
    return EvaluateRawConstant(source, nullptr, FLocaleID, FFieldCallback, FClientData);
  }

  // The template decides the resulting type. Passing the source as its own template keeps the type
  // it already has.
  TExpTokenTreePtr Fold(const TExpToken& templateToken, TExpToken* source) const {
    TExpTokenTreePtr constant = Raw(source);
    ConvertToTemplateType(*constant, templateToken);
    return constant;
  }

  // Prepared when it reads a field, otherwise folded as itself.
  TExpTokenTreePtr PrepareOrFold(TExpToken* operand) const {
    if (operand == nullptr) return nullptr;
    return ContainsFieldReference(operand) ? Prepare(operand) : Fold(*operand, operand);
  }

  // Prepared when it reads a field, otherwise folded exactly into the type of templateToken.
  TExpTokenTreePtr PrepareOrFoldListed(TExpToken* item, const TExpToken& templateToken) const {
    if (item == nullptr) return nullptr;
    if (ContainsFieldReference(item)) return Prepare(item);
    // A list item that does not fit the template exactly keeps its own type. With 2.5 in the list
    // of an integer field, IndexedComparison then refuses the whole list and no index is used for
    // it.
    return FoldListedConstant(templateToken, Raw(item));
  }

  // If the operand reads no field, the operator is computed along with it: -(2 + 3) becomes the
  // constant -5.
  TExpTokenTreePtr PrepareUnary(TExpToken& token) const {
    if (token.LeftExpToken == nullptr || !ContainsFieldReference(token.LeftExpToken))
      return Fold(token, &token);
    TExpTokenTreePtr node = NodeCopy(token);
    SetOperand(*node, node->LeftExpToken, Prepare(token.LeftExpToken));
    return node;
  }

  // Serves AND, OR and the other binary operators that are not comparisons. Each side is treated
  // separately, so F + 2 * 3 becomes F + 6.
  TExpTokenTreePtr PrepareOperands(TExpToken& token) const {
    TExpTokenTreePtr node = NodeCopy(token);
    SetOperand(*node, node->LeftExpToken, PrepareOrFold(token.LeftExpToken));
    SetOperand(*node, node->RightExpToken, PrepareOrFold(token.RightExpToken));
    return node;
  }

  TExpTokenTreePtr PrepareComparison(TExpToken& token) const {
    TExpToken* left = token.LeftExpToken;
    TExpToken* right = token.RightExpToken;
    TExpTokenTreePtr node = NodeCopy(token);
    if (left == nullptr || right == nullptr) return node;
    // This must look at the original operands: in UPPER(NAME) = UPPER('abc') the right side is
    // folded below, and its function is gone afterwards.
    node->CaseInsensitive = SameCaseFunctions(left, right);
    SetOperand(*node, node->LeftExpToken, Prepare(left));
    if (ContainsFieldReference(right)) {
      SetOperand(*node, node->RightExpToken, Prepare(right));
      return node;
    }
    TComparedConstant folded = FoldComparedConstant(token.TokenOperator, *left, Raw(right));
    // The constant is attached before the answer is looked at, so the node owns it and
    // MakeConstantCondition can free it with the left operand.
    SetOperand(*node, node->RightExpToken, std::move(folded.Constant));
    if (folded.Answer != TConstantAnswer::None) {
      MakeConstantCondition(*node, folded.Answer == TConstantAnswer::Always);
      return node;
    }
    if (folded.Operator != node->TokenOperator) {
      node->TokenOperator = folded.Operator;
      node->TokenLiteral = OperatorLiteral(folded.Operator);
    }
    const TExpToken& constant = *node->RightExpToken;
    // The operator is tested on the node, not on the source token, because folding may just have
    // replaced it.
    if ((node->TokenOperator == eoEQ || node->TokenOperator == eoNE) &&
        constant.TokenType == etCONST && constant.DataType == dtString)
      PrepareTextEquality(*node);
    return node;
  }

  // Covers the four ordering operators; any other value comes out as "<=", so it must not be
  // called for = or <>.
  static std::string OperatorLiteral(TExpOperator op) {
    switch (op) {
      case eoGT:
        return ">";
      case eoLT:
        return "<";
      case eoGE:
        return ">=";
      default:
        return "<=";
    }
  }

  // FIELD = 'text': case-insensitive by the filter option; a trailing "*" compares the prefix.
  void PrepareTextEquality(TExpToken& node) const {
    TExpToken& constant = *node.RightExpToken;
    // A copy is needed: SetTextResult below overwrites the constant while reading from a view of
    // this text.
    const std::string text(TextOf(constant));
    const bool wildcard = IsTrailingWildcard(text, '*', '\0');
    node.PartialLength = 0;
    if (FCaseInsensitive || wildcard) {
      node.TokenType = etCOMPARE;
      node.CaseInsensitive = FCaseInsensitive;
    }
    // When partial matching is off, the node is still an etCOMPARE, but with length 0 and the "*"
    // kept as part of the text.
    if (!wildcard || FNoPartialMatch) return;
    // For 'AB**' the last other character is at index 1, so the length is 2 and the constant
    // becomes 'AB'. A text of nothing but "*" gives 0, and the condition becomes constant; it then
    // holds for NULL fields too, unlike LIKE '%'.
    const size_t length = text.find_last_not_of('*') + 1;  // npos + 1 is 0
    if (length == 0) return MakeConstantCondition(node, node.TokenOperator == eoEQ);
    node.PartialLength = static_cast<int32_t>(length);
    SetTextResult(constant, std::string_view(text).substr(0, length), false);
  }

  TExpTokenTreePtr PrepareExtBinary(TExpToken& token) const {
    TExpTokenTreePtr node = NodeCopy(token);
    TExpToken* value = token.GetArgumentExpToken(0);
    if (value == nullptr) return node;
    switch (token.TokenOperator) {
      case eoLIKE:
      case eoNOTLIKE:
        return PrepareLike(token, std::move(node));
      case eoIN:
      case eoNOTIN:
      case eoBETWEEN:
      case eoNOTBETWEEN: {
        // One item without the same case function clears the flag for the whole node: UPPER(F) IN
        // (UPPER('a'), 'B') is not case-insensitive.
        bool sameCase = IsCaseFunctionOfField(value);
        for (size_t i = 1; i < token.ArgumentExpTokens.size(); ++i)
          sameCase = sameCase && SameCaseFunctions(value, token.ArgumentExpTokens[i]);
        node->CaseInsensitive = sameCase;
        AddArgument(*node, Prepare(value));
        for (size_t i = 1; i < token.ArgumentExpTokens.size(); ++i)
          AddArgument(*node, PrepareOrFoldListed(token.ArgumentExpTokens[i], *value));
        return node;
      }
      default:
        for (TExpToken* argument : token.ArgumentExpTokens) AddArgument(*node, Prepare(argument));
        return node;
    }
  }

  // First builds an ordinary LIKE node, which is returned as it is whenever the pattern has no
  // plain prefix form. Otherwise NAME LIKE 'AB%' becomes an etCOMPARE with eoEQ, the constant 'AB'
  // and PartialLength 2.
  TExpTokenTreePtr PrepareLike(TExpToken& token, TExpTokenTreePtr node) const {
    TExpToken* value = token.GetArgumentExpToken(0);
    TExpToken* pattern = token.GetArgumentExpToken(1);
    node->CaseInsensitive = SameCaseFunctions(value, pattern);
    AddArgument(*node, Prepare(value));
    if (pattern == nullptr) return node;
    AddArgument(*node, ContainsFieldReference(pattern) ? Prepare(pattern) : Fold(*value, pattern));
    if (TExpToken* escape = token.GetArgumentExpToken(2)) AddArgument(*node, Prepare(escape));

    const TExpToken& prepared = *node->ArgumentExpTokens[1];
    if (prepared.TokenType != etCONST || prepared.DataType != dtString) return node;
    const TExpToken* escape = node->GetArgumentExpToken(2);
    const char escapeChar =
        escape != nullptr && escape->Value() != nullptr ? escape->Value()[0] : '\0';
    const std::string text(TextOf(prepared));
    std::string prefix;
    // Any underscore keeps the LIKE, even an escaped one, so the prefix form is used just for
    // patterns without that character.
    if (!IsTrailingWildcard(text, '%', escapeChar) || text.find('_') != std::string::npos ||
        !LikePrefix(text, escapeChar, prefix))
      return node;

    // value LIKE 'prefix%' compares the prefix; NOT LIKE its inequality.
    const bool isLike = node->TokenOperator == eoLIKE;
    // The vector holds plain pointers and clear() frees none of them, so ownership moves to these
    // locals first. The escape token is not attached again and is released on return.
    TExpTokenTreePtr left(node->ArgumentExpTokens[0]);
    TExpTokenTreePtr right(node->ArgumentExpTokens[1]);
    TExpTokenTreePtr escapeToken(node->GetArgumentExpToken(2));
    node->ArgumentExpTokens.clear();
    node->TokenOperator = isLike ? eoEQ : eoNE;
    SetOperand(*node, node->LeftExpToken, std::move(left));
    if (prefix.empty()) {
      // LIKE '%' matches every value that is not NULL, as unprepared: value <> NULL; NOT LIKE
      // '%' only NULL: value = NULL.
      node->TokenType = etBINARY;
      // This reverses the operator set above, since the comparison is now with NULL instead of a
      // prefix.
      node->TokenOperator = isLike ? eoNE : eoEQ;
      TExpTokenTreePtr null = NewConstantToken(*right, "NULL");
      null->DataType = dtString;
      null->IsNull = true;
      SetOperand(*node, node->RightExpToken, std::move(null));
      return node;
    }
    node->TokenType = etCOMPARE;
    node->PartialLength = static_cast<int32_t>(prefix.size());
    SetTextResult(*right, prefix, false);
    SetOperand(*node, node->RightExpToken, std::move(right));
    return node;
  }

  // The call itself stays, and just its field-free arguments become constants. A call without any
  // field is normally folded by PrepareOrFold before it gets here.
  TExpTokenTreePtr PrepareFunction(TExpToken& token) const {
    TExpTokenTreePtr node = NodeCopy(token);
    for (TExpToken* argument : token.ArgumentExpTokens) AddArgument(*node, PrepareOrFold(argument));
    return node;
  }

  void* FClientData;
  pEvaluateFieldCallback FFieldCallback;
  bool FNoPartialMatch;
  bool FCaseInsensitive;
  int32_t FLocaleID;
};

}  // namespace

TExpTokenTreePtr BuildFilterTokens(TExpToken* token, void* clientData,
                                   pEvaluateFieldCallback fieldCallback, bool noPartialMatch,
                                   bool caseInsensitive, int32_t localeID) {
  // Just the root is tested; an etCOMPARE deeper in the tree is copied by Prepare. A null token
  // gives null as well, so callers cannot tell the two cases apart by the result.
  if (token == nullptr || token->TokenType == etCOMPARE || token->TokenType == etTUPLE ||
      token->TokenType == etNULL)
    return nullptr;
  return TPreparation(clientData, fieldCallback, noPartialMatch, caseInsensitive, localeID)
      .Prepare(token);
}

}  // namespace arca
