// The join tree of a statement, built at preparation from the FROM list, the JOIN ... ON clauses
// and the WHERE comparisons that join two tables: every table but the driver is the target of
// exactly one join whose source comes before it.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/statement_model.h"

namespace arca {

namespace {

// Builds the joins between the tables of a statement and turns them until every source can be read
// before its target. Each source table owns its outgoing joins in FJoins, and FJoinOrder, a
// position counted from 1, decides which side of a comparison becomes the source. Joins of type
// jtNone are placeholders from the FROM list that real joins displace. Condition nodes move from
// the JOIN clauses and the WHERE tree into joins or into the scan expression, so the old owner
// must give up its pointer. Steps that reorder FSourceTables leave FJoinOrder stale until
// RenumberJoinOrders runs.
bool IsComparison(const TExpToken* node) {
  return node != nullptr && node->TokenType == etBINARY && node->TokenOperator >= eoEQ &&
         node->TokenOperator <= eoLE;
}

bool IsLogical(const TExpToken* node) {
  return node != nullptr && node->TokenType == etBINARY &&
         (node->TokenOperator == eoAND || node->TokenOperator == eoOR);
}

TSourceTable* TableOfFirstField(TExpToken* tree) {
  TExpToken* field = FindFirstFieldToken(tree);
  return field != nullptr ? static_cast<TSourceTable*>(field->DataSource) : nullptr;
}

// The links are cleared before the delete because the subtrees already belong to another node or
// condition by the time this is called.
void FreeNodeObject(TExpToken* node) {
  node->LeftExpToken = nullptr;
  node->RightExpToken = nullptr;
  node->ArgumentExpTokens.clear();
  delete node;
}

// The join that targets Table, with its source; null when none.
TJoin* FindJoinTo(const TDataQuery& query, const TSourceTable* table, TJoinType type) {
  for (const auto& source : query.FSourceTables)
    for (const auto& join : source->FJoins)
      if (join->FTargetTable == table && join->FJoinType == type) return join.get();
  return nullptr;
}

TJoin* FindRealJoinTo(const TDataQuery& query, const TSourceTable* table) {
  for (const auto& source : query.FSourceTables)
    for (const auto& join : source->FJoins)
      if (join->FTargetTable == table && join->FJoinType != jtNone) return join.get();
  return nullptr;
}

// A real join wins over a placeholder, so a table that has both is seen under its real source.
TJoin* FindAnyJoinTo(const TDataQuery& query, const TSourceTable* table) {
  TJoin* real = FindRealJoinTo(query, table);
  return real != nullptr ? real : FindJoinTo(query, table, jtNone);
}

// The table of a JOIN condition that the condition joins the target to.
TSourceTable* FindJoinSource(TExpToken* node, const TSourceTable* target) {
  // Besides finding the source, the search may reverse comparisons in place, so that the source's
  // operand stands on the left and the target's on the right.
  if (node == nullptr) return nullptr;
  if (IsLogical(node)) {
    TSourceTable* left = FindJoinSource(node->LeftExpToken, target);
    TSourceTable* right = FindJoinSource(node->RightExpToken, target);
    // The later table wins, because by then both are positioned. With A, B, C in orders 1, 2, 3
    // and C joined ON C.x = A.x AND C.y = B.y, the branches give A and B, and B is returned since
    // 2 > 1.
    if (left != nullptr && right != nullptr)
      return right->FJoinOrder > left->FJoinOrder ? right : left;
    return left != nullptr ? left : right;
  }
  if (IsComparison(node)) {
    const bool left = ContainsFieldReference(node->LeftExpToken);
    const bool right = ContainsFieldReference(node->RightExpToken);
    if (left && right) {
      TSourceTable* leftTable = TableOfFirstField(node->LeftExpToken);
      if (leftTable != nullptr && leftTable != target) return leftTable;
      TSourceTable* rightTable = TableOfFirstField(node->RightExpToken);
      if (rightTable != nullptr && rightTable != target) {
        ReverseComparison(node);
        return rightTable;
      }
      return nullptr;
    }
    // With fields on one side only, a plain field compared to a value names no second table. A
    // function or nested expression on that side may still hold one, so it is searched.
    TExpToken* side = left ? node->LeftExpToken : node->RightExpToken;
    return side != nullptr && side->TokenType != etFIELD ? FindJoinSource(side, target) : nullptr;
  }
  if ((node->TokenType == etEXTBINARY || node->TokenType == etFUNC) &&
      node->ArgumentExpTokens.size() >= 2) {
    for (TExpToken* argument : node->ArgumentExpTokens) {
      TSourceTable* table = TableOfFirstField(argument);
      if (table != nullptr && table != target) return table;
    }
  }
  return nullptr;
}

}  // namespace

// Walks the tree with an explicit stack and tests only fields that belong to this query. Fields of
// another query's context, such as a nested one, are passed over, as are fields with no table
// assigned. An empty tree gives false.
bool TDataQuery::AnyOwnField(const TExpToken* Tree,
                             const std::function<bool(const TSourceTable&)>& Test) const {
  std::vector<const TExpToken*> pending{Tree};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenType == etFIELD && node->DataSource != nullptr &&
        (node->SourceObject == nullptr || FromObjectContext(node->SourceObject) == this) &&
        Test(*static_cast<const TSourceTable*>(node->DataSource)))
      return true;
    pending.push_back(node->LeftExpToken);
    pending.push_back(node->RightExpToken);
    for (const TExpToken* argument : node->ArgumentExpTokens) pending.push_back(argument);
  }
  return false;
}

// Fails as soon as the condition names a table, other than the target itself, whose order is equal
// to or above the target's, since that table has no current record yet when the target is read.
bool TDataQuery::JoinConditionUsesEarlierTables(const TExpToken* Condition,
                                                const TSourceTable* Target) const {
  return !AnyOwnField(Condition, [&](const TSourceTable& table) {
    return &table != Target && table.FJoinOrder >= Target->FJoinOrder;
  });
}

namespace {

// Source reaches Target through real joins.
bool JoinReaches(const TSourceTable* source, const TSourceTable* target) {
  for (const auto& join : source->FJoins) {
    if (join->FJoinType == jtNone) continue;
    if (join->FTargetTable == target || JoinReaches(join->FTargetTable, target)) return true;
  }
  return false;
}

bool IsTargetOfJoinType(const TDataQuery& query, const TSourceTable* table, TJoinType type) {
  return FindJoinTo(query, table, type) != nullptr;
}

// The WHERE extraction (ExtractWhereJoins) of one statement.
class TWhereExtraction {
 public:
  explicit TWhereExtraction(TDataQuery& Query) : FQuery(Query) {}

  // True when the node left the WHERE tree.
  bool Extract(TExpToken* Node) {
    if (Node == nullptr) return false;
    std::string names;
    if (Node->TokenType == etUNARY && Node->TokenOperator == eoNOT) {
      // A negated condition over two tables cannot drive a join, so it moves as a whole to the
      // scan conditions. One on a single table stays in WHERE.
      if (FQuery.GetCorrelationNames(Node->LeftExpToken, names) ||
          FQuery.ComparesTwoTables(Node->LeftExpToken))
        return ToScan(Node);
      return false;
    }
    if (Node->TokenType == etBINARY && Node->TokenOperator == eoOR) {
      // Neither branch of an OR has to hold by itself, so A.x = B.x OR A.y = 1 cannot give a join
      // on A.x = B.x. The OR is therefore moved or kept whole.
      if (FQuery.GetCorrelationNames(Node, names) || FQuery.ComparesTwoTables(Node->LeftExpToken) ||
          FQuery.ComparesTwoTables(Node->RightExpToken))
        return ToScan(Node);
      return false;
    }
    if (Node->TokenType == etBINARY && Node->TokenOperator == eoAND) {
      TExpToken* left = Node->LeftExpToken;
      TExpToken* right = Node->RightExpToken;
      // Both sides are extracted before either result is used. A side that returned true now
      // belongs to a join or to the scan expression and must not be reached from here again.
      const bool leftMoved = Extract(left);
      const bool rightMoved = Extract(right);
      if (leftMoved && rightMoved) {
        FreeNodeObject(Node);
        return true;
      }
      // When one side stays, its content is copied into the AND node, so the parent's pointer to
      // this node remains valid. From A.x = B.x AND A.y = 5 the first part leaves and this same
      // node becomes A.y = 5.
      TExpToken* kept = leftMoved ? right : rightMoved ? left : nullptr;
      if (kept != nullptr) {
        // The copy would otherwise bring the kept child's upper link, which points at this very
        // node.
        TExpToken* parent = Node->UpperExpToken;
        Node->Copy(*kept);
        Node->UpperExpToken = parent;
        FreeNodeObject(kept);
      }
      return false;
    }
    if (IsComparison(Node)) return ExtractComparison(Node);
    if (Node->TokenType == etEXTBINARY || Node->TokenType == etFUNC)
      return FQuery.GetCorrelationNames(Node, names) ? ToScan(Node) : false;
    return false;
  }

 private:
  bool ToScan(TExpToken* Node) {
    FQuery.AddScanCondition(Node);
    return true;
  }

  bool ExtractComparison(TExpToken* Node) {
    const bool leftFields = ContainsFieldReference(Node->LeftExpToken);
    const bool rightFields = ContainsFieldReference(Node->RightExpToken);
    std::string leftNames;
    std::string rightNames;
    if (!(leftFields && rightFields)) {
      if (!leftFields && !rightFields) return false;
      // Puts the fields on the left, so 5 < A.x is handled as A.x > 5.
      if (rightFields) ReverseComparison(Node);
      std::string names;
      return FQuery.GetCorrelationNames(Node, names) ? ToScan(Node) : false;
    }
    const bool leftSpans = FQuery.GetCorrelationNames(Node->LeftExpToken, leftNames);
    const bool rightSpans = FQuery.GetCorrelationNames(Node->RightExpToken, rightNames);
    // An operand that itself draws on several tables has no single source or target, so the
    // comparison is only tested as a scan condition.
    if (leftSpans || rightSpans) return ToScan(Node);
    std::string merged;
    if (!TDataQuery::MergeCorrelationNames(leftNames, rightNames, merged)) return false;
    TSourceTable* s = FQuery.FindSourceTableByAlias(leftNames);
    TSourceTable* t = FQuery.FindSourceTableByAlias(rightNames);
    if (leftNames.empty() || rightNames.empty() || s == nullptr || t == nullptr)
      FQuery.Verifier().GeneralError(
          *Node, "Internal error: cannot validate table correlation names involved in join");
    // From here s is the earlier table and the left operand, t the later one and the right
    // operand. The node and the two pointers must be swapped together to keep that pairing.
    if (t->FJoinOrder < s->FJoinOrder) {
      ReverseComparison(Node);
      std::swap(s, t);
    }
    if (s->IsJoinedTo(jtInner, t)) return AddJoin(Node, *s, *t);
    // A WHERE comparison must not enter an outer join's condition: there a mismatch would yield a
    // row with NULLs, while WHERE has to drop the row.
    if (s->IsJoinedTo(jtLeftOuter, t) || t->IsJoinedTo(jtLeftOuter, s)) return ToScan(Node);
    if (t->IsJoinedTo(jtInner, s)) {
      ReverseComparison(Node);
      return AddJoin(Node, *t, *s);
    }
    if (!IsTargetOfJoinType(FQuery, t, jtInner)) return AddJoin(Node, *s, *t);
    // A table can have one source only. With A joined to B and A to C, B.z = C.z finds both
    // already targets and becomes a scan condition. The reach test also prevents a cycle.
    if (JoinReaches(s, t) || IsTargetOfJoinType(FQuery, s, jtInner)) return ToScan(Node);
    // In a statement other than SELECT the first table has to remain the driver. The joins above t
    // are turned round instead, which frees t to become the target of s.
    if (FQuery.FQueryType != skSelect && s == FQuery.FSourceTables.front().get()) {
      FQuery.FlipJoin(jtInner, *t);
      FQuery.RenumberJoinOrders();
      return AddJoin(Node, *s, *t);
    }
    // Here t already has a source and s has none, so the roles are exchanged. With A joined to C,
    // B.y = C.y makes C the source of B, giving A, C, B.
    ReverseComparison(Node);
    std::swap(s, t);
    s->FJoinOrder = static_cast<uint16_t>(t->FJoinOrder + 1);
    s->BumpJoinOrders();
    return AddJoin(Node, *s, *t);
  }

  bool AddJoin(TExpToken* Node, TSourceTable& Source, TSourceTable& Target) {
    TExpToken* right = Node->RightExpToken;
    // Only the target's operand is tested. A.x = B.x + 1 goes to the scan conditions, while A.x +
    // 1 = B.x can still become a join.
    if (right != nullptr && right->TokenType != etCONST && ContainsConstant(right))
      return ToScan(Node);
    Source.AddJoin(jtInner, Node, &Target);
    FQuery.FJoinedResult = true;
    return true;
  }

  TDataQuery& FQuery;
};

// Extract reads the upper link when it collapses an AND node, so the links have to be set first.
// Function arguments are not linked.
void SetUpperLinks(TExpToken* node, TExpToken* parent) {
  if (node == nullptr) return;
  node->UpperExpToken = parent;
  if (node->TokenType == etBINARY || node->TokenType == etUNARY) {
    SetUpperLinks(node->LeftExpToken, node);
    SetUpperLinks(node->RightExpToken, node);
  }
}

// The tables in the order of the join tree: every root in list order followed by the tables it
// reaches, each after its source.
void OrderByJoinTree(TDataQuery& query) {
  std::vector<std::unique_ptr<TSourceTable>>& tables = query.FSourceTables;
  std::vector<TSourceTable*> order;
  std::vector<TSourceTable*> stack;
  auto visit = [&](TSourceTable* root) {
    stack.push_back(root);
    while (!stack.empty()) {
      TSourceTable* table = stack.back();
      stack.pop_back();
      // A table reached twice keeps its first place, which also ends the walk when placeholders
      // and real joins form a loop.
      if (std::find(order.begin(), order.end(), table) != order.end()) continue;
      order.push_back(table);
      // Pushed in reverse so that the first join is popped first and its whole branch precedes the
      // next join's.
      for (auto it = table->FJoins.rbegin(); it != table->FJoins.rend(); ++it)
        stack.push_back((*it)->FTargetTable);
    }
  };
  for (const auto& table : tables)
    if (FindAnyJoinTo(query, table.get()) == nullptr) visit(table.get());
  // Picks up tables in a loop, where no root exists. Any table left out of the order would be
  // destroyed when the list is replaced below.
  for (const auto& table : tables) visit(table.get());
  std::vector<std::unique_ptr<TSourceTable>> sorted;
  for (TSourceTable* table : order)
    for (auto& owned : tables)
      if (owned.get() == table) sorted.push_back(std::move(owned));
  tables = std::move(sorted);
}

}  // namespace

void TDataQuery::AddWhereCondition(TExpToken* Condition) {
  AddAndCondition(FWhereExpressionTokens, Condition);
  FHasWhereExpression = true;
}

void TDataQuery::AddScanCondition(TExpToken* Condition) {
  AddAndCondition(FScanExpressionTokens, Condition);
  FHasScanExpressions = true;
}

void TDataQuery::AddTempScanCondition(TExpToken* Condition) {
  AddAndCondition(FTempScanExpressionTokens, Condition);
  FHasTempScanExpressions = true;
}

// Chains each table to the next without a condition, so three tables get two placeholders and a
// table that never gains a real join still has a source.
void TDataQuery::AddCartesianJoins() {
  for (size_t i = 0; i + 1 < FSourceTables.size(); ++i)
    FSourceTables[i]->AddJoin(jtNone, nullptr, FSourceTables[i + 1].get());
  if (FSourceTables.size() > 1) FJoinedResult = true;
}

void TDataQuery::AddJoinConditions() {
  for (auto& expression : FJoinExpressions) {
    TExpToken* condition = expression->FJoinTokens;
    if (condition == nullptr) continue;
    TSourceTable* target = expression->FTargetTable;
    VerifyJoinCondition(condition, true);
    // Conditions are verified first, since this search relies on the table assigned to each field.
    TSourceTable* source = FindJoinSource(condition, target);
    // A condition on the target alone joins it to the table before it.
    if (source == nullptr &&
        !AnyOwnField(condition, [&](const TSourceTable& table) { return &table != target; }) &&
        target->FJoinOrder > 1)
      source = FSourceTables[target->FJoinOrder - 2u].get();
    if (source == nullptr)
      Verifier().GeneralError(
          *condition, "JOIN clause expression for table " + target->FAliasName + " is invalid");
    // Rejects a condition that looks ahead, such as joining B ON B.x = C.x when C comes later in
    // the list.
    if (source->FJoinOrder >= target->FJoinOrder ||
        !JoinConditionUsesEarlierTables(condition, target))
      Verifier().GeneralError(*condition, "Table correlation name " + source->FAliasName +
                                              " in JOIN clause expression is invalid");
    // The condition passes to the join, so the expression gives up its pointer first.
    expression->FJoinTokens = nullptr;
    source->AddJoin(expression->FJoinType, condition, target);
    FJoinedResult = true;
  }
}

// Climbs from the table towards the root and passes through inner joins only. If A is right-joined
// to B and B inner-joined to C, both B and C count as reached through jtRightOuter; a left outer
// join in between stops the climb.
bool TDataQuery::IsReachedThroughJoinType(TJoinType JoinType, const TSourceTable* Table) const {
  for (const TSourceTable* table = Table; table != nullptr;) {
    const TJoin* join = FindRealJoinTo(*this, table);
    if (join == nullptr) return false;
    if (join->FJoinType == JoinType) return true;
    if (join->FJoinType != jtInner) return false;
    table = join->FSourceTable;
  }
  return false;
}

TSourceTable* TDataQuery::FindJoinRoot(TSourceTable* Table) const {
  TSourceTable* table = Table;
  // The step limit guards against a loop, which placeholders can close.
  for (size_t steps = 0; steps <= FSourceTables.size(); ++steps) {
    TJoin* join = FindAnyJoinTo(*this, table);
    if (join == nullptr) return table;
    table = join->FSourceTable;
  }
  return table;
}

void TDataQuery::ResolveRightOuterJoins() {
  // Each round turns one chain and then searches afresh, because the flip reorders the list being
  // walked. The round limit keeps this finite.
  for (size_t rounds = 0; rounds <= FSourceTables.size(); ++rounds) {
    TSourceTable* table = nullptr;
    for (const auto& candidate : FSourceTables)
      if (IsReachedThroughJoinType(jtRightOuter, candidate.get())) {
        table = candidate.get();
        break;
      }
    if (table == nullptr) return;
    if (FQueryType != skSelect && FindJoinRoot(table) == FSourceTables.front().get())
      Verifier().GeneralError(
          table->FLine, table->FColumn,
          table->FTableName + " table cannot be the target of a RIGHT OUTER JOIN");
    FlipJoin(jtRightOuter, *table);
    RenumberJoinOrders();
  }
}

// Makes Table the root of its chain by reversing every join above it. With A right-joined to B and
// B inner-joined to C, a call on C first turns A to B into a left outer join from B to A, then
// makes C the source of B. FJoinOrder is not updated here.
void TDataQuery::FlipJoin(TJoinType JoinType, TSourceTable& Table) {
  TJoin* join = FindJoinTo(*this, &Table, JoinType);
  if (join == nullptr && JoinType != jtInner) join = FindJoinTo(*this, &Table, jtInner);
  if (join == nullptr) join = FindJoinTo(*this, &Table, jtNone);
  if (join == nullptr) return;
  TSourceTable& source = *join->FSourceTable;
  // The source must lose its own incoming join first, or it would end up with two. This call may
  // also insert into source.FJoins, so the join's position is looked up only afterwards.
  FlipJoin(JoinType, source);
  auto found = std::find_if(source.FJoins.begin(), source.FJoins.end(),
                            [&](const auto& j) { return j.get() == join; });
  if (found == source.FJoins.end()) ExecuteError("Internal error: join optimization error");
  std::unique_ptr<TJoin> moved = std::move(*found);
  source.FJoins.erase(found);
  moved->FSourceTable = &Table;
  moved->FTargetTable = &source;
  moved->FlipJoinTokens();
  // A RIGHT OUTER JOIN B keeps the same rows as B LEFT OUTER JOIN A; other types keep their type
  // when turned.
  if (moved->FJoinType == jtRightOuter) moved->FJoinType = jtLeftOuter;
  const size_t position = Table.GetJoinPosition(*moved);
  Table.FJoins.insert(Table.FJoins.begin() + static_cast<std::ptrdiff_t>(position),
                      std::move(moved));
  OrderByJoinTree(*this);
}

void TDataQuery::ExtractWhereJoins() {
  if (FWhereExpressionTokens == nullptr) return;
  SetUpperLinks(FWhereExpressionTokens, nullptr);
  // True means the root itself was moved, so the pointer is dropped without freeing anything.
  if (TWhereExtraction(*this).Extract(FWhereExpressionTokens)) FWhereExpressionTokens = nullptr;
  FHasWhereExpression = FWhereExpressionTokens != nullptr;
}

void TDataQuery::SortSourceTables() {
  // The stable sort keeps list order among equal tables; the tree order then puts each table
  // behind its source.
  std::stable_sort(FSourceTables.begin(), FSourceTables.end(), [](const auto& a, const auto& b) {
    return CompareSourceTablesByJoinOrder(a.get(), b.get()) < 0;
  });
  OrderByJoinTree(*this);
}

// Orders start at 1, so order 1 marks the driver and order n sits at index n - 1.
// AddJoinConditions and RemoveRedundantJoins depend on this.
void TDataQuery::RenumberJoinOrders() {
  uint16_t order = 0;
  for (auto& table : FSourceTables) table->FJoinOrder = ++order;
}

void TDataQuery::RemoveRedundantJoins() {
  for (auto& source : FSourceTables) {
    auto& joins = source->FJoins;
    for (size_t i = 0; i < joins.size();) {
      TJoin& join = *joins[i];
      // A placeholder goes when its target has a real join or is the driver. Otherwise it stays,
      // and the table is combined with every row of its source. After an erase the index stays
      // put, as the next join has moved into its place.
      if (join.FJoinType == jtNone) {
        TJoin* real = FindRealJoinTo(*this, join.FTargetTable);
        if ((real != nullptr && real != &join) || join.FTargetTable->FJoinOrder == 1) {
          joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
      } else {
        for (const auto& other : FSourceTables)
          for (const auto& second : other->FJoins)
            if (second.get() != &join && second->FJoinType != jtNone &&
                second->FTargetTable == join.FTargetTable)
              Verifier().GeneralError(join.FTargetTable->FLine, join.FTargetTable->FColumn,
                                      "Table correlation name " + join.FTargetTable->FAliasName +
                                          " is the target of multiple join conditions in the "
                                          "WHERE or JOIN clause");
      }
      ++i;
    }
  }
}

void TDataQuery::VerifySourceJoins(bool AllowUnknownTypes) {
  for (auto& table : FSourceTables) table->VerifyJoins(AllowUnknownTypes);
}

void TDataQuery::ReduceSourceJoins() {
  for (auto& table : FSourceTables) table->ReduceJoins();
}

}  // namespace arca
