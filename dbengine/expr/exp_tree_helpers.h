// Operations on whole TExpToken trees shared by the verifier, filter preparation, the cursor's
// filter optimiser and the SQL engine: questions about what a tree holds, finders, rewrites of
// comparisons, AND chains, deep copy and comparison. None keeps state.
//
// Children: LeftExpToken (the operand of a unary node, the left operand of binary and compare
// nodes), RightExpToken, and ArgumentExpTokens of extended-binary and function nodes (entries
// may be null). The walks hold their pending nodes on the heap, so a long chain of operators does
// not deepen the call stack.
#pragma once

#include "dbengine/expr/exp_token.h"

namespace arca {

// Whether a node of the kind is reached, descending through unary operands, both operands of
// binary and compare nodes and every argument of extended-binary and function nodes.
bool ContainsFieldReference(const TExpToken* tree);
bool ContainsConstant(const TExpToken* tree);
bool ContainsTextSearch(const TExpToken* tree);
// A field outside the arguments of the aggregates SUM, RUNSUM, COUNT, MIN, MAX, AVG, STDDEV and
// LIST.
bool ContainsNonAggregateField(const TExpToken* tree);
// One of those aggregates; compare nodes and aggregate arguments are not searched.
bool ContainsAggregate(const TExpToken* tree);
// A unary NOT; a unary minus or plus is not searched further.
bool ContainsNotOperator(const TExpToken* tree);

// The aggregate function operators.
bool IsAggregateToken(const TExpToken* token);

// The first field node depth first (operand, left before right, arguments in order); null when
// there is none.
TExpToken* FindFirstFieldToken(TExpToken* tree);

// The node whose position an error reports: through unary operands; of a binary or compare
// node's operands the one that stands later in the text (line, then column); else the node.
const TExpToken* ErrorPositionToken(const TExpToken* token);

// eoGT and eoLT, eoGE and eoLE exchange; other operators stay.
void MirrorCompareOperator(TExpToken* token);
// Exchanges left and right operands; returns the token.
TExpToken* SwapOperands(TExpToken* token);
// The same comparison with its operands swapped: 5 < QTY becomes QTY > 5.
TExpToken* ReverseComparison(TExpToken* token);
// Two subtrees of one tree exchange their places: each takes the other's parent link and the
// other's operand slot in that parent.
void ExchangeExpTokens(TExpToken* a, TExpToken* b);

// variable := condition when it is null, else a new AND node (Boolean) of the old tree and the
// condition; takes ownership of condition. Repeated calls build a left-deep chain.
void AddAndCondition(TExpToken*& variable, TExpToken* condition);

// A deep copy (each node by TExpToken::Copy; the copies' parent links point into the copy), null
// for null. The caller owns it.
TExpToken* CopyExpTokenTree(const TExpToken* tree);

// Both null, or the same shape with TExpToken::Compare true for every pair of nodes.
bool SameExpTokenTree(const TExpToken* a, const TExpToken* b);

// -1, 0 or 1 by the sign of value.
int NormalizeCompare(int value);

}  // namespace arca
