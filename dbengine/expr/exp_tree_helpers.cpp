/*
 * Searches, rewrites, copies and compares expression trees, walking them with explicit stacks
 * instead of recursion. The Contains questions and FindFirstFieldToken run on FindNode, where a
 * small visitor decides at each node whether it is the answer, whether to look below it or whether
 * to leave its children out. The rewriting functions relink nodes in place and free nothing;
 * ExchangeExpTokens depends on UpperExpToken being set, which AddAndCondition does not do for the
 * nodes it joins.
 */
#include "dbengine/expr/exp_tree_helpers.h"

#include <utility>
#include <vector>

#include "dbengine/expr/exp_token_predicates.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

enum class TVisit : uint8_t { kHit, kDescend, kSkip };

// Pushes the children that the questions descend into, last first, so they pop in order.
void PushChildren(const TExpToken* token, std::vector<const TExpToken*>& pending) {
  // Fields, constants and tuples fall to the default, so nothing below them is visited. Null links
  // are pushed too, and the loops that pop them skip them.
  switch (token->TokenType) {
    case etUNARY:
      pending.push_back(token->LeftExpToken);
      break;
    case etBINARY:
    case etCOMPARE:
      pending.push_back(token->RightExpToken);
      pending.push_back(token->LeftExpToken);
      break;
    case etEXTBINARY:
    case etFUNC:
      for (auto it = token->ArgumentExpTokens.rbegin(); it != token->ArgumentExpTokens.rend(); ++it)
        pending.push_back(*it);
      break;
    default:
      break;
  }
}

// The first node depth first for which visit answers kHit; kSkip leaves a node's children out.
template <typename Visit>
const TExpToken* FindNode(const TExpToken* tree, Visit visit) {
  std::vector<const TExpToken*> pending{tree};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    switch (visit(token)) {
      case TVisit::kHit:
        return token;
      case TVisit::kDescend:
        PushChildren(token, pending);
        break;
      case TVisit::kSkip:
        break;
    }
  }
  return nullptr;
}

TVisit HitWhen(bool hit) {
  return hit ? TVisit::kHit : TVisit::kDescend;
}

// Looks only at the two operand links, so a child held in an argument list gives null.
TExpToken** OperandSlot(TExpToken* parent, const TExpToken* child) {
  if (parent == nullptr) return nullptr;
  if (parent->LeftExpToken == child) return &parent->LeftExpToken;
  if (parent->RightExpToken == child) return &parent->RightExpToken;
  return nullptr;
}

bool IsLaterInText(const TExpToken* a, const TExpToken* b) {
  return a->Line > b->Line || (a->Line == b->Line && a->Column > b->Column);
}

}  // namespace

bool IsAggregateToken(const TExpToken* token) {
  if (token == nullptr || token->TokenType != etFUNC) return false;
  // The range test rests on the order of the enum, where eoSUM to eoSTDDEV are 21 to 27; eoLIST is
  // 109 and needs its own test.
  return (token->TokenOperator >= eoSUM && token->TokenOperator <= eoSTDDEV) ||
         token->TokenOperator == eoLIST;
}

bool ContainsFieldReference(const TExpToken* tree) {
  return FindNode(tree, [](const TExpToken* t) { return HitWhen(t->TokenType == etFIELD); });
}

bool ContainsConstant(const TExpToken* tree) {
  return FindNode(tree, [](const TExpToken* t) { return HitWhen(t->TokenType == etCONST); });
}

bool ContainsTextSearch(const TExpToken* tree) {
  return FindNode(tree, [](const TExpToken* t) { return HitWhen(IsTextSearchToken(t)); });
}

bool ContainsNonAggregateField(const TExpToken* tree) {
  return FindNode(tree, [](const TExpToken* t) {
    // In SUM(A) + B the walk passes over SUM with its argument and hits B; SUM(A) alone gives
    // false.
    if (IsAggregateToken(t)) return TVisit::kSkip;
    return HitWhen(t->TokenType == etFIELD);
  });
}

bool ContainsAggregate(const TExpToken* tree) {
  return FindNode(tree, [](const TExpToken* t) {
    // Aggregates below an etCOMPARE node do not count, while those below an etBINARY comparison
    // do.
    if (t->TokenType == etCOMPARE) return TVisit::kSkip;
    return HitWhen(IsAggregateToken(t));
  });
}

bool ContainsNotOperator(const TExpToken* tree) {
  return FindNode(tree, [](const TExpToken* t) {
    if (t->TokenType != etUNARY) return TVisit::kDescend;
    // The operand of another unary operator is left out, so a NOT below a minus sign is not found.
    return t->TokenOperator == eoNOT ? TVisit::kHit : TVisit::kSkip;
  });
}

TExpToken* FindFirstFieldToken(TExpToken* tree) {
  return const_cast<TExpToken*>(
      FindNode(tree, [](const TExpToken* t) { return HitWhen(t->TokenType == etFIELD); }));
}

const TExpToken* ErrorPositionToken(const TExpToken* token) {
  // The latest of the nodes reached through unary operands and binary and compare operands.
  const TExpToken* latest = nullptr;
  std::vector<const TExpToken*> pending{token};
  while (!pending.empty()) {
    const TExpToken* t = pending.back();
    pending.pop_back();
    if (t == nullptr) continue;
    const bool unary = t->TokenType == etUNARY && t->LeftExpToken != nullptr;
    const bool binary = (t->TokenType == etBINARY || t->TokenType == etCOMPARE) &&
                        t->LeftExpToken != nullptr && t->RightExpToken != nullptr;
    // Functions and extended predicates stand for themselves and their arguments are not entered:
    // in A + UPPER(B) the candidates are A and the UPPER node. An operator with a missing operand
    // is a candidate too.
    if (unary || binary) {
      PushChildren(t, pending);
    } else if (latest == nullptr || IsLaterInText(t, latest)) {
      latest = t;
    }
  }
  return latest;
}

// This mirrors for exchanged operands and does not negate: 5 < X needs > once it reads X > 5.
// Equality and inequality hold both ways and stay. ReverseComparison also moves the operands.
void MirrorCompareOperator(TExpToken* token) {
  switch (token->TokenOperator) {
    case eoGT:
      token->TokenOperator = eoLT;
      break;
    case eoLT:
      token->TokenOperator = eoGT;
      break;
    case eoGE:
      token->TokenOperator = eoLE;
      break;
    case eoLE:
      token->TokenOperator = eoGE;
      break;
    default:
      break;
  }
}

TExpToken* SwapOperands(TExpToken* token) {
  std::swap(token->LeftExpToken, token->RightExpToken);
  return token;
}

TExpToken* ReverseComparison(TExpToken* token) {
  MirrorCompareOperator(token);
  return SwapOperands(token);
}

// Neither node may lie below the other, or the links would form a cycle. A root or an argument has
// no operand slot, so its holder must be updated by the caller.
void ExchangeExpTokens(TExpToken* a, TExpToken* b) {
  TExpToken* parentA = a->UpperExpToken;
  TExpToken* parentB = b->UpperExpToken;
  // Both slots are found before either is written: under a shared parent, a lookup after the first
  // write would find b in a's old slot.
  TExpToken** slotA = OperandSlot(parentA, a);
  TExpToken** slotB = OperandSlot(parentB, b);
  // Equal slots mean that a and b are the same node or that neither sits in an operand link.
  if (slotA == slotB) return;
  if (slotA != nullptr) *slotA = b;
  if (slotB != nullptr) *slotB = a;
  a->UpperExpToken = parentB;
  b->UpperExpToken = parentA;
}

// The variable's tree takes over condition. Adding A, B and C in turn gives (A AND B) AND C.
void AddAndCondition(TExpToken*& variable, TExpToken* condition) {
  if (variable == nullptr) {
    variable = condition;
    return;
  }
  auto* node = new TExpToken;
  node->TokenLiteral = "AND";
  node->TokenType = etBINARY;
  node->TokenOperator = eoAND;
  node->DataType = dtBoolean;
  node->SetDataSize(2);
  node->LeftExpToken = variable;
  node->RightExpToken = condition;
  variable = node;
}

TExpToken* CopyExpTokenTree(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  // Each copy drops the source's links at once, so a copy that fails half-way frees only copies.
  auto copyNode = [](const TExpToken& source, TExpToken* parent) {
    auto* copy = new TExpToken;
    copy->Copy(source);
    copy->LeftExpToken = copy->RightExpToken = nullptr;
    copy->ArgumentExpTokens.assign(source.ArgumentExpTokens.size(), nullptr);
    // The root copy keeps the source's UpperExpToken; nodes below it point to their copied parent.
    if (parent != nullptr) copy->UpperExpToken = parent;
    return copy;
  };
  TExpTokenTreePtr root(copyNode(*tree, nullptr));
  std::vector<std::pair<const TExpToken*, TExpToken*>> pending{{tree, root.get()}};
  while (!pending.empty()) {
    const auto [source, copy] = pending.back();
    pending.pop_back();
    if (source->LeftExpToken != nullptr) {
      copy->LeftExpToken = copyNode(*source->LeftExpToken, copy);
      pending.emplace_back(source->LeftExpToken, copy->LeftExpToken);
    }
    if (source->RightExpToken != nullptr) {
      copy->RightExpToken = copyNode(*source->RightExpToken, copy);
      pending.emplace_back(source->RightExpToken, copy->RightExpToken);
    }
    for (size_t i = 0; i < source->ArgumentExpTokens.size(); ++i) {
      const TExpToken* argument = source->ArgumentExpTokens[i];
      if (argument == nullptr) continue;
      copy->ArgumentExpTokens[i] = copyNode(*argument, copy);
      pending.emplace_back(argument, copy->ArgumentExpTokens[i]);
    }
  }
  return root.release();
}

// Operand order counts, so A AND B differs from B AND A. Two null links match, but null against a
// node does not.
bool SameExpTokenTree(const TExpToken* a, const TExpToken* b) {
  std::vector<std::pair<const TExpToken*, const TExpToken*>> pending{{a, b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x == nullptr || y == nullptr) {
      if (x != y) return false;
      continue;
    }
    // Equal argument counts are required first, so the index below is valid for both lists.
    if (!x->Compare(*y) || x->ArgumentExpTokens.size() != y->ArgumentExpTokens.size()) return false;
    pending.emplace_back(x->LeftExpToken, y->LeftExpToken);
    pending.emplace_back(x->RightExpToken, y->RightExpToken);
    for (size_t i = 0; i < x->ArgumentExpTokens.size(); ++i)
      pending.emplace_back(x->ArgumentExpTokens[i], y->ArgumentExpTokens[i]);
  }
  return true;
}

int NormalizeCompare(int value) {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

}  // namespace arca
