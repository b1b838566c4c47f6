// The AND-chain rewrite of an expression filter: in every chain of conditions joined by AND the
// cheapest condition moves to the front, so that it is evaluated first and the others read only
// the records it lets through. The tree's depth is bounded by the grading before this runs.
#include <vector>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/filter_condition.h"
#include "dbengine/expr/filter_preparation.h"

namespace arca {

namespace {

bool IsAnd(const TExpToken* Node) {
  return Node != nullptr && Node->TokenType == etBINARY && Node->TokenOperator == eoAND;
}

}  // namespace

// Ties go to Left, which keeps the existing order. A cheaper Right still loses if it is olNone and
// Left is not, because its low cost may assume that the other side has already filtered the
// records.
TExpToken* TExpressionFilterCondition::CompareCosts(TExpToken* Left, TExpToken* Right,
                                                    bool UseCosts) {
  if (UseCosts && Left->OptimizeCost != Right->OptimizeCost) {
    if (Left->OptimizeCost < Right->OptimizeCost) return Left;
    return Right->OptimizeLevel == olNone && Left->OptimizeLevel != olNone ? Left : Right;
  }
  const bool rightBetter = (Left->OptimizeLevel == olNone && Right->OptimizeLevel != olNone) ||
                           (Left->OptimizeLevel == olPartial && Right->OptimizeLevel == olFull);
  return rightBetter ? Right : Left;
}

// Returns the best single condition of an AND subtree; an OR or NOT counts as one condition and is
// not entered. The caller must set Node's Level first, since the levels below are counted from it.
// Parent links are renewed on the way.
TExpToken* TExpressionFilterCondition::GetSmallestCost(TExpToken* UpperToken, TExpToken* Node,
                                                       bool UseCosts) {
  Node->UpperExpToken = UpperToken;
  if (!IsAnd(Node)) return Node;
  Node->LeftExpToken->Level = Node->Level + 1;
  Node->RightExpToken->Level = Node->Level + 1;
  TExpToken* left = GetSmallestCost(Node, Node->LeftExpToken, UseCosts);
  TExpToken* right = GetSmallestCost(Node, Node->RightExpToken, UseCosts);
  return CompareCosts(left, right, UseCosts);
}

bool TExpressionFilterCondition::RewriteExpression(TExpToken* Node, bool UseCosts) {
  Node->Level = 1;
  if (!IsAnd(Node)) return false;
  Node->LeftExpToken->Level = 2;
  Node->RightExpToken->Level = 2;
  TExpToken* left = GetSmallestCost(Node, Node->LeftExpToken, UseCosts);
  TExpToken* right = GetSmallestCost(Node, Node->RightExpToken, UseCosts);
  bool changed = false;
  // In (a AND b) AND c with b best, b is at level 3 and c at level 2: the exchange gives (a AND c)
  // AND b, and the swap b AND (a AND c). If b is no deeper than the right side's best, the
  // recursion brings it forward.
  if (CompareCosts(left, right, UseCosts) == left) {
    if (left->Level > right->Level) {
      ExchangeExpTokens(left, right);
      SwapOperands(Node);
      changed = true;
    }
  } else {
    changed = true;
    // In a AND (b AND c) with c best, the exchange alone gives c AND (b AND a). In (a AND b) AND
    // c, swapping the operands is enough.
    if (right->Level > left->Level)
      ExchangeExpTokens(left, right);
    else
      SwapOperands(Node);
  }
  // Both results are stored before they are combined, because a short-circuiting || would leave
  // the right chain unordered.
  const bool leftChanged = RewriteExpression(Node->LeftExpToken, UseCosts);
  const bool rightChanged = RewriteExpression(Node->RightExpToken, UseCosts);
  return changed || leftChanged || rightChanged;
}

void TExpressionFilterCondition::ResetFilterExpression(void* ClientData,
                                                       pFilterFieldCallback FieldCallback,
                                                       int32_t LocaleID) {
  // An explicit stack replaces recursion. Null operands may be pushed, as they are skipped when
  // popped.
  std::vector<TExpToken*> pending{FTree.get()};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    switch (node->TokenType) {
      case etCONST:
        // ParamExpToken is the expression the constant was computed from. It is evaluated again
        // and converted to the type the node already has; a constant without one keeps its value.
        if (node->ParamExpToken != nullptr)
          node->CopyValue(*EvaluateToConstant(*node, node->ParamExpToken, nullptr, LocaleID,
                                              FieldCallback, ClientData));
        break;
      case etUNARY:
        pending.push_back(node->LeftExpToken);
        break;
      case etBINARY:
        pending.push_back(node->LeftExpToken);
        pending.push_back(node->RightExpToken);
        break;
      case etEXTBINARY:
      case etFUNC:
        for (TExpToken* argument : node->ArgumentExpTokens) pending.push_back(argument);
        break;
      default:
        break;
    }
  }
}

}  // namespace arca
