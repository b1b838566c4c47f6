// Filters over prepared evaluation trees: comparisons of a field with a constant that an index of
// the cursor serves are answered from index ranges, AND and OR of answered parts combine their
// bitmaps, and everything else is evaluated record by record.
#include "dbengine/sql/sql_filters.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/expr/filter_preparation.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/field_values.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

bool IsComparison(const TExpToken& node) {
  return (node.TokenType == etBINARY || node.TokenType == etCOMPARE) &&
         node.TokenOperator >= eoEQ && node.TokenOperator <= eoLE;
}

bool OwnField(const TExpToken& Field, const TSourceTable* Table) {
  return Table == nullptr || Field.DataSource == Table;
}

// The field of a comparison that an index of the cursor serves; 0 when none does.
uint16_t IndexedField(TDataCursor& Cursor, const TExpToken& Node, const TSourceTable* Table) {
  if (!IsComparison(Node)) return 0;
  const TExpToken* field = Node.LeftExpToken;
  const TExpToken* value = Node.RightExpToken;
  if (field == nullptr || value == nullptr || field->TokenType != etFIELD ||
      value->TokenType != etCONST || !OwnField(*field, Table) || field->FieldNumber == 0 ||
      field->FieldNumber > Cursor.FieldCount())
    return 0;
  const TFieldDefinition& definition = *Cursor.GetFieldDefinition(field->FieldNumber);
  if (definition.DataType == dtBlob || definition.DataType != value->DataType) return 0;
  const uint8_t active = Cursor.IndexPos();
  const bool served =
      Cursor.ChangeToIndexForFields(field->FieldNumber, Node.CaseInsensitive, false);
  if (served) Cursor.SelectIndex(active);
  return served ? field->FieldNumber : 0;
}

TOptimizeLevel Grade(TDataCursor& Cursor, const TExpToken* Node, const TSourceTable* Table) {
  if (Node == nullptr) return olNone;
  if (Node->TokenType == etBINARY && Node->TokenOperator == eoAND)
    return EvaluateAndOptimizeLevels(Grade(Cursor, Node->LeftExpToken, Table),
                                     Grade(Cursor, Node->RightExpToken, Table));
  if (Node->TokenType == etBINARY && Node->TokenOperator == eoOR) {
    const TOptimizeLevel left = Grade(Cursor, Node->LeftExpToken, Table);
    const TOptimizeLevel right = Grade(Cursor, Node->RightExpToken, Table);
    return left == olFull && right == olFull ? olFull : olNone;
  }
  return IndexedField(Cursor, *Node, Table) != 0 ? olFull : olNone;
}

class TSqlFilterCondition final : public TFilterCondition {
 public:
  TSqlFilterCondition(TExpTokenTreePtr Tree, TDataQuery& Query, const TSourceTable* Table)
      : FTree(std::move(Tree)), FQuery(Query), FTable(Table) {}

  TExpToken* Tree() const { return FTree.get(); }

  TOptimizeLevel Optimize(TDataCursor& Cursor, bool) override {
    return Grade(Cursor, FTree.get(), FTable);
  }

  void BuildBitmap(TDataCursor& Cursor, TDataBitmap& Bitmap, bool Restricted) override {
    Build(Cursor, FTree.get(), Bitmap, Restricted);
  }

  bool Evaluate(TDataCursor& Cursor, std::span<const uint8_t> RecordBuffer, int32_t) override {
    return Holds(Cursor, FTree.get(), RecordBuffer);
  }

  // The node's answer for the record.
  bool Holds(TDataCursor& Cursor, TExpToken* Node, std::span<const uint8_t> Record) {
    FCursor = &Cursor;
    FRecord = Record;
    EvaluateExpression(Node, Record.data(), this, FQuery.FLocaleID, &FieldValue);
    return !Node->IsNull && LoadFieldValue<uint16_t>(Node->Value()) != 0;
  }

 private:
  static void FieldValue(void* ClientData, const void*, TExpToken* FieldToken) {
    auto& condition = *static_cast<TSqlFilterCondition*>(ClientData);
    if (OwnField(*FieldToken, condition.FTable)) {
      LoadFieldToken(*condition.FCursor, FieldToken->FieldNumber,
                     std::span<uint8_t>(const_cast<uint8_t*>(condition.FRecord.data()),
                                        condition.FRecord.size()),
                     *FieldToken);
      return;
    }
    TDataQuery::ReadSourceFieldValue(&condition.FQuery, nullptr, FieldToken);
  }

  void Scan(TDataCursor& Cursor, TExpToken* Node, TDataBitmap& Bitmap, bool Restricted) {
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

  void Build(TDataCursor& Cursor, TExpToken* Node, TDataBitmap& Bitmap, bool Restricted) {
    if (Node->TokenType == etBINARY && Node->TokenOperator == eoAND) {
      if (Grade(Cursor, Node->RightExpToken, FTable) == olFull &&
          Grade(Cursor, Node->LeftExpToken, FTable) != olFull) {
        Build(Cursor, Node->RightExpToken, Bitmap, Restricted);
        Build(Cursor, Node->LeftExpToken, Bitmap, true);
        return;
      }
      Build(Cursor, Node->LeftExpToken, Bitmap, Restricted);
      Build(Cursor, Node->RightExpToken, Bitmap, true);
      return;
    }
    if (Node->TokenType == etBINARY && Node->TokenOperator == eoOR &&
        Grade(Cursor, Node, FTable) == olFull) {
      TDataBitmap right;
      right.SetBitCount(Bitmap.BitCount());
      right.Assign(Bitmap);
      Build(Cursor, Node->LeftExpToken, Bitmap, Restricted);
      Build(Cursor, Node->RightExpToken, right, Restricted);
      Bitmap.OrBits(right);
      return;
    }
    const uint16_t field = IndexedField(Cursor, *Node, FTable);
    if (field == 0) {
      Scan(Cursor, Node, Bitmap, Restricted);
      return;
    }
    const TFieldDefinition& definition = *Cursor.GetFieldDefinition(field);
    const TExpToken& constant = *Node->RightExpToken;
    std::vector<uint8_t> value(std::max<size_t>(definition.DataSize, 1), 0);
    if (!constant.IsNull)
      std::memcpy(value.data(), constant.Value(),
                  std::min<size_t>(definition.DataSize,
                                   static_cast<size_t>(std::max(constant.DataSize(), 0))));
    const uint8_t active = Cursor.IndexPos();
    Cursor.ChangeToIndexForFields(field, Node->CaseInsensitive, false);
    TDataBitmap answer;
    answer.SetBitCount(Bitmap.BitCount());
    try {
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

  TExpTokenTreePtr FTree;
  TDataQuery& FQuery;
  const TSourceTable* FTable;
  TDataCursor* FCursor = nullptr;
  std::span<const uint8_t> FRecord;
};

TSqlFilterCondition& ConditionOf(TDataCursor& Cursor, int32_t FilterHandle) {
  return *static_cast<TSqlFilterCondition*>(Cursor.FindFilter(FilterHandle).Condition());
}

// Constants that stand for other tables' values: their source holds a field.
void RecomputeConstants(TExpToken* Node, TDataQuery& Query) {
  std::vector<TExpToken*> pending{Node};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenType == etCONST) {
      if (node->ParamExpToken != nullptr && ContainsFieldReference(node->ParamExpToken)) {
        TExpTokenTreePtr fresh =
            EvaluateToConstant(*node, node->ParamExpToken, nullptr, Query.FLocaleID,
                               &TDataQuery::ReadSourceFieldValue, &Query);
        node->CopyValue(*fresh);
      }
      continue;
    }
    pending.push_back(node->LeftExpToken);
    pending.push_back(node->RightExpToken);
    for (TExpToken* argument : node->ArgumentExpTokens) pending.push_back(argument);
  }
}

}  // namespace

int32_t AddConditionFilter(TDataCursor& Cursor, TExpTokenTreePtr Tree, TDataQuery& Query,
                           const TSourceTable* Table, bool CalculateCosts) {
  auto condition = std::make_unique<TSqlFilterCondition>(std::move(Tree), Query, Table);
  return Cursor.AddFilter(std::move(condition), nullptr, nullptr, false, CalculateCosts);
}

void ResetConditionFilter(TDataCursor& Cursor, int32_t FilterHandle, TDataQuery& Query) {
  RecomputeConstants(ConditionOf(Cursor, FilterHandle).Tree(), Query);
  Cursor.ResetFilter(FilterHandle);
}

TOptimizeLevel ConditionOptimizeLevel(TDataCursor& Cursor, TExpToken* Tree,
                                      const TSourceTable* Table) {
  if (Tree == nullptr) return olNone;
  TDataCursor::TReadScope read(Cursor);
  return Grade(Cursor, Tree, Table);
}

TExpToken* ConditionFilterTree(TDataCursor& Cursor, int32_t FilterHandle) {
  return ConditionOf(Cursor, FilterHandle).Tree();
}

int64_t ConditionFilterCost(TDataCursor& Cursor, int32_t FilterHandle) {
  const TExpToken* tree = ConditionOf(Cursor, FilterHandle).Tree();
  return tree != nullptr ? tree->OptimizeCost : 0;
}

}  // namespace arca
