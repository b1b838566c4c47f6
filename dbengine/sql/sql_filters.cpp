// Filters over prepared evaluation trees: comparisons of a field with a constant that an index of
// the cursor serves are answered from index ranges, AND and OR of answered parts combine their
// bitmaps, and everything else is evaluated record by record.
#include "dbengine/sql/sql_filters.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/expr/filter_condition.h"
#include "dbengine/expr/filter_preparation.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/field_values.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// The range test relies on the comparison operators standing together from eoEQ to eoLE. An
// operator inserted between them would be taken for a comparison.
bool IsComparison(const TExpToken& node) {
  return (node.TokenType == etBINARY || node.TokenType == etCOMPARE) &&
         node.TokenOperator >= eoEQ && node.TokenOperator <= eoLE;
}

// A null Table claims every field as the cursor's own.
bool OwnField(const TExpToken& Field, const TSourceTable* Table) {
  return Table == nullptr || Field.DataSource == Table;
}

// The index position that serves a comparison of a field with a constant; kNoIndexPos when none
// does. The cursor's active index is the same afterwards.
uint8_t ServingIndex(TDataCursor& Cursor, const TExpToken& Node, const TSourceTable* Table) {
  // Only the form field, operator, constant is served. With 5 < a the constant is on the left, so
  // the comparison is left to the record scan.
  if (!IsComparison(Node)) return kNoIndexPos;
  const TExpToken* field = Node.LeftExpToken;
  const TExpToken* value = Node.RightExpToken;
  if (field == nullptr || value == nullptr || field->TokenType != etFIELD ||
      value->TokenType != etCONST || !OwnField(*field, Table) || field->FieldNumber == 0 ||
      field->FieldNumber > Cursor.PhysicalFieldCount())
    return kNoIndexPos;
  const TFieldDefinition& definition = *Cursor.GetPhysicalFieldDefinition(field->FieldNumber);
  // Types must be equal because Build copies the constant's bytes into the key value without
  // converting them.
  if (definition.DataType == dtBlob || definition.DataType != value->DataType) return kNoIndexPos;
  const uint8_t active = Cursor.IndexPos();
  if (!Cursor.ChangeToIndexForFields(field->FieldNumber, Node.CaseInsensitive, false))
    return kNoIndexPos;
  const uint8_t serving = Cursor.IndexPos();
  // ChangeToIndexForFields has moved the cursor to the index it found, so the former one is put
  // back.
  Cursor.SelectIndex(active);
  return serving;
}

// The grade of a tree whose comparisons Serving answers with their index positions.
template <typename TServing>
TOptimizeLevel Grade(const TExpToken* Node, TServing&& Serving) {
  if (Node == nullptr) return olNone;
  if (Node->TokenType == etBINARY && Node->TokenOperator == eoAND)
    return EvaluateAndOptimizeLevels(Grade(Node->LeftExpToken, Serving),
                                     Grade(Node->RightExpToken, Serving));
  if (Node->TokenType == etBINARY && Node->TokenOperator == eoOR) {
    const TOptimizeLevel left = Grade(Node->LeftExpToken, Serving);
    const TOptimizeLevel right = Grade(Node->RightExpToken, Serving);
    // One side without an index already forces a look at every candidate record, so an index on
    // the other side would save nothing. OR is therefore full or none, never between.
    return left == olFull && right == olFull ? olFull : olNone;
  }
  return Serving(*Node) != kNoIndexPos ? olFull : olNone;
}

// Used when a condition reads other tables or asks a sub-query. Optimize has to run before
// BuildBitmap: it fills FServing, and a node without an entry there is scanned record by record.
class TSqlFilterCondition final : public TFilterCondition {
 public:
  TSqlFilterCondition(TExpTokenTreePtr Tree, TDataQuery& Query, const TSourceTable* Table)
      : FTree(std::move(Tree)), FQuery(Query), FTable(Table) {}

  TExpToken* Tree() const { return FTree.get(); }

  // The serving indexes are found once; the tree keeps its shape and types when its constants
  // are computed again.
  TOptimizeLevel Optimize(TDataCursor& Cursor, bool) override {
    // The map is keyed by node address, so entries of an earlier pass must go.
    FServing.clear();
    std::vector<const TExpToken*> pending{FTree.get()};
    while (!pending.empty()) {
      const TExpToken* node = pending.back();
      pending.pop_back();
      if (node == nullptr) continue;
      // AND and OR nodes get an entry too, always kNoIndexPos, because they are no comparisons.
      // Only their children are visited further.
      FServing[node] = ServingIndex(Cursor, *node, FTable);
      if (node->TokenType == etBINARY &&
          (node->TokenOperator == eoAND || node->TokenOperator == eoOR)) {
        pending.push_back(node->LeftExpToken);
        pending.push_back(node->RightExpToken);
      }
    }
    return Grade(FTree.get(), [&](const TExpToken& node) { return Serving(node); });
  }

  void BuildBitmap(TDataCursor& Cursor, TDataBitmap& Bitmap, bool Restricted) override {
    Build(Cursor, FTree.get(), Bitmap, Restricted);
  }

  bool Evaluate(TDataCursor& Cursor, std::span<const uint8_t> RecordBuffer, int32_t) override {
    return Holds(Cursor, FTree.get(), RecordBuffer);
  }

  // The node's answer for the record.
  bool Holds(TDataCursor& Cursor, TExpToken* Node, std::span<const uint8_t> Record) {
    // The static FieldValue callback receives nothing but this object, so cursor and record are
    // left here for it. They are valid only for the evaluation that follows.
    FCursor = &Cursor;
    FRecord = Record;
    EvaluateExpression(Node, Record.data(), this, FQuery.FLocaleID, &FieldValue);
    // An unknown answer refuses the record just as false does.
    return !Node->IsNull && LoadFieldValue<uint16_t>(Node->Value()) != 0;
  }

 private:
  // Fields of the filtered table come from the record being tested; all others come from the
  // query's current source records, so those must be in place before the filter is evaluated.
  static void FieldValue(void* ClientData, const void*, TExpToken* FieldToken) {
    auto& condition = *static_cast<TSqlFilterCondition*>(ClientData);
    if (OwnField(*FieldToken, condition.FTable)) {
      LoadFieldToken(*condition.FCursor, FieldToken->FieldNumber, condition.FRecord, *FieldToken);
      return;
    }
    TDataQuery::ReadSourceFieldValue(&condition.FQuery, nullptr, FieldToken);
  }

  void Scan(TDataCursor& Cursor, TExpToken* Node, TDataBitmap& Bitmap, bool Restricted) {
    // The filter takes a plain function and one pointer, so the lambda can capture nothing and
    // finds its node through this struct. Both struct and filter are local and end with the call.
    struct TScan {
      TSqlFilterCondition* Condition;
      TExpToken* Node;
    } scan{this, Node};
    TFilter filter(
        Cursor, &scan,
        [](void* ClientData, TDataCursor& Owner, int32_t Size, const uint8_t* Record, int32_t) {
          auto& s = *static_cast<TScan*>(ClientData);
          return s.Condition->Holds(Owner, s.Node,
                                    std::span<const uint8_t>(Record, static_cast<size_t>(Size)));
        },
        false);
    Cursor.ScanFilterBitmap(Bitmap, filter, Restricted);
  }

  // Leaves the node's answer in Bitmap. With Restricted, the bits that come in are a limit and the
  // answer is intersected with them; without it they are overwritten.
  void Build(TDataCursor& Cursor, TExpToken* Node, TDataBitmap& Bitmap, bool Restricted) {
    const auto serving = [&](const TExpToken& node) { return Serving(node); };
    if (Node->TokenType == etBINARY && Node->TokenOperator == eoAND) {
      // The side that indexes answer completely goes first, whichever side it is written on. In a
      // condition with an unindexed test on the left and id = 5 on the right, the scan then starts
      // from the rows with id 5.
      if (Grade(Node->RightExpToken, serving) == olFull &&
          Grade(Node->LeftExpToken, serving) != olFull) {
        Build(Cursor, Node->RightExpToken, Bitmap, Restricted);
        Build(Cursor, Node->LeftExpToken, Bitmap, true);
        return;
      }
      Build(Cursor, Node->LeftExpToken, Bitmap, Restricted);
      // Always restricted, since Bitmap now holds the answer of the left side.
      Build(Cursor, Node->RightExpToken, Bitmap, true);
      return;
    }
    // An OR that is not served on both sides falls through. Its own node has no serving index, so
    // the whole OR is evaluated in a single scan.
    if (Node->TokenType == etBINARY && Node->TokenOperator == eoOR &&
        Grade(Node, serving) == olFull) {
      TDataBitmap right;
      right.SetBitCount(Bitmap.BitCount());
      // The incoming bits are copied before the left side changes them, because each side must be
      // limited by the same rows. With 1, 2, 3 coming in, a left answer of 1, 5 and a right one of
      // 3, 6 reduce to 1 and 3, and the union is 1, 3.
      right.Assign(Bitmap);
      Build(Cursor, Node->LeftExpToken, Bitmap, Restricted);
      Build(Cursor, Node->RightExpToken, right, Restricted);
      Bitmap.OrBits(right);
      return;
    }
    const uint8_t index = Serving(*Node);
    if (index == kNoIndexPos) {
      Scan(Cursor, Node, Bitmap, Restricted);
      return;
    }
    const TFieldDefinition& definition =
        *Cursor.GetPhysicalFieldDefinition(Node->LeftExpToken->FieldNumber);
    const TExpToken& constant = *Node->RightExpToken;
    // Sized to the field and filled with zeros, with at least one byte so that data() is usable. A
    // 3-byte constant for a 20-byte field copies 3 bytes and leaves 17 zeros; a longer one is cut
    // to the field.
    std::vector<uint8_t> value(std::max<size_t>(definition.DataSize, 1), 0);
    if (!constant.IsNull)
      std::memcpy(value.data(), constant.Value(),
                  std::min<size_t>(definition.DataSize,
                                   static_cast<size_t>(std::max(constant.DataSize(), 0))));
    // The comparison runs on the serving index. The former index is selected again on both the
    // normal and the error path, as the cursor belongs to the caller.
    const uint8_t active = Cursor.IndexPos();
    Cursor.SelectIndex(index);
    TDataBitmap answer;
    answer.SetBitCount(Bitmap.BitCount());
    try {
      // The cast relies on both operator enumerations numbering the comparisons alike. A null
      // constant is passed as a null pointer, so the zeros in the buffer cannot be mistaken for a
      // value, and a negative PartialLength becomes 0.
      Cursor.BuildCompareBitmap(answer, static_cast<TConditionOperator>(Node->TokenOperator),
                                constant.IsNull ? nullptr : value.data(),
                                static_cast<uint16_t>(std::max(Node->PartialLength, 0)));
    } catch (...) {
      Cursor.SelectIndex(active);
      throw;
    }
    Cursor.SelectIndex(active);
    if (Restricted)
      Bitmap.AndBits(answer);
    else
      Bitmap.Assign(answer);
  }

  // A node that Optimize never reached counts as not served, which leads to a scan.
  uint8_t Serving(const TExpToken& Node) const {
    const auto found = FServing.find(&Node);
    return found != FServing.end() ? found->second : kNoIndexPos;
  }

  TExpTokenTreePtr FTree;
  // Held by reference, so the query must outlive any filter that owns this condition.
  TDataQuery& FQuery;
  const TSourceTable* FTable;
  std::unordered_map<const TExpToken*, uint8_t> FServing;
  TDataCursor* FCursor = nullptr;
  std::span<const uint8_t> FRecord;
};

// The tree of either kind of condition.
TExpToken* TreeOf(TDataCursor& Cursor, int32_t FilterHandle) {
  // The cast below accepts whatever is not an expression condition, so the handle must come from
  // AddConditionFilter, which creates only these two kinds.
  TFilterCondition* condition = Cursor.FindFilter(FilterHandle).Condition();
  if (auto* own = dynamic_cast<TExpressionFilterCondition*>(condition)) return own->Tree();
  return static_cast<TSqlFilterCondition*>(condition)->Tree();
}

// Every field of the tree is a field of the cursor's records and no node asks a sub-query: the
// cursor's own expression filter can read and grade it.
bool OnlyOwnFields(const TExpToken* Tree, const TSourceTable* Table) {
  // Walks with its own stack over both operands and all arguments. The source expression behind a
  // constant is not visited, so a constant that stands for another table's value does not count as
  // a foreign field.
  std::vector<const TExpToken*> pending{Tree};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenOperator == eoSUBIN || node->TokenOperator == eoNOTSUBIN ||
        node->TokenOperator == eoSUBEXISTS || node->TokenOperator == eoNOTSUBEXISTS)
      return false;
    if (node->TokenType == etFIELD && Table != nullptr && node->DataSource != Table) return false;
    pending.push_back(node->LeftExpToken);
    pending.push_back(node->RightExpToken);
    for (const TExpToken* argument : node->ArgumentExpTokens) pending.push_back(argument);
  }
  return true;
}

// Constants that stand for other tables' values: their source holds a field.
void RecomputeConstants(TExpToken* Node, TDataQuery& Query) {
  std::vector<TExpToken*> pending{Node};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenType == etCONST) {
      // Plain literals have no source with a field in it and keep their value.
      if (node->ParamExpToken != nullptr && ContainsFieldReference(node->ParamExpToken)) {
        TExpTokenTreePtr fresh =
            EvaluateToConstant(*node, node->ParamExpToken, nullptr, Query.FLocaleID,
                               &TDataQuery::ReadSourceFieldValue, &Query);
        // Only the value is copied into the existing node. Its address stays the same, which the
        // FServing map depends on.
        node->CopyValue(*fresh);
      }
      continue;
    }
    pending.push_back(node->LeftExpToken);
    pending.push_back(node->RightExpToken);
    for (TExpToken* argument : node->ArgumentExpTokens) pending.push_back(argument);
  }
}

// Owned: Tree itself, which the grading of a condition on Cursor's own fields may then rewrite;
// null to grade a copy of Tree.
TOptimizeLevel GradeCondition(TDataCursor& Cursor, TExpToken* Tree, TExpTokenTreePtr Owned,
                              const TSourceTable* Table) {
  if (Tree == nullptr) return olNone;
  TDataCursor::TReadScope read(Cursor);
  if (OnlyOwnFields(Tree, Table)) {
    // Grading may rewrite the tree, so a caller who handed over no ownership has a copy graded
    // instead.
    if (Owned == nullptr) Owned.reset(CopyExpTokenTree(Tree));
    TExpressionFilterCondition grading(Cursor, std::move(Owned));
    return grading.Optimize(Cursor, false);
  }
  // Reads the tree without changing it, so no copy is needed. Each comparison is matched against
  // the cursor's indexes directly, as no condition object holds the answers yet.
  return Grade(Tree, [&](const TExpToken& node) { return ServingIndex(Cursor, node, Table); });
}

}  // namespace

// Hands the tree to the new filter and returns the filter's handle, which the functions below
// take. A tree on own fields gets the general expression condition; any other gets
// TSqlFilterCondition, which also keeps Query and Table.
int32_t AddConditionFilter(TDataCursor& Cursor, TExpTokenTreePtr Tree, TDataQuery& Query,
                           const TSourceTable* Table, bool CalculateCosts) {
  if (OnlyOwnFields(Tree.get(), Table))
    return Cursor.AddFilter(std::make_unique<TExpressionFilterCondition>(Cursor, std::move(Tree)),
                            nullptr, nullptr, false, CalculateCosts);
  auto condition = std::make_unique<TSqlFilterCondition>(std::move(Tree), Query, Table);
  return Cursor.AddFilter(std::move(condition), nullptr, nullptr, false, CalculateCosts);
}

// To be called when the source records behind the constants have changed. The constants are
// renewed first, so that the reset filter works with them: if b.id is compared with a constant
// taken from a.id and a now stands on 7, the constant becomes 7 before the reset.
void ResetConditionFilter(TDataCursor& Cursor, int32_t FilterHandle, TDataQuery& Query) {
  RecomputeConstants(TreeOf(Cursor, FilterHandle), Query);
  Cursor.ResetFilter(FilterHandle);
}

// Grades without touching the caller's tree, at the price of a copy when all fields are the
// cursor's own.
TOptimizeLevel ConditionOptimizeLevel(TDataCursor& Cursor, TExpToken* Tree,
                                      const TSourceTable* Table) {
  return GradeCondition(Cursor, Tree, nullptr, Table);
}

TOptimizeLevel ConditionOptimizeLevel(TDataCursor& Cursor, TExpTokenTreePtr Tree,
                                      const TSourceTable* Table) {
  // The pointer is taken before the call because the order in which arguments are evaluated is
  // unspecified, and the move could empty Tree first. The tree is gone when this returns.
  TExpToken* tree = Tree.get();
  return GradeCondition(Cursor, tree, std::move(Tree), Table);
}

// The tree still belongs to the filter, so the pointer must not be freed or kept beyond it.
TExpToken* ConditionFilterTree(TDataCursor& Cursor, int32_t FilterHandle) {
  return TreeOf(Cursor, FilterHandle);
}

// Reads the cost stored on the root node; a filter without a tree costs 0.
int64_t ConditionFilterCost(TDataCursor& Cursor, int32_t FilterHandle) {
  const TExpToken* tree = TreeOf(Cursor, FilterHandle);
  return tree != nullptr ? tree->OptimizeCost : 0;
}

}  // namespace arca
