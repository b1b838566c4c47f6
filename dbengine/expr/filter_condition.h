// TExpressionFilterCondition: a cursor filter over a prepared condition tree. It grades the tree
// against the cursor's indexes, builds the filter's bitmap from index ranges where the grades
// allow and by reading records elsewhere, and answers for one record through the evaluator. It is
// the table behind the tree's field nodes, so TEXTSEARCH and TEXTOCCURS reach the cursor.
//
// AddExpressionFilter parses, verifies and prepares a filter text over the cursor's physical
// fields and adds it to the cursor as an inactive filter.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dbengine/cursor/cursor_filter.h"
#include "dbengine/expr/evaluation_links.h"
#include "dbengine/expr/exp_token.h"

namespace arca {

class TDataCursor;

// The cursor's active index, made active again when the scope ends (the optimiser and the bitmap
// walks choose indexes of their own).
class TActiveIndexScope {
 public:
  explicit TActiveIndexScope(TDataCursor& Cursor);
  ~TActiveIndexScope();
  TActiveIndexScope(const TActiveIndexScope&) = delete;
  TActiveIndexScope& operator=(const TActiveIndexScope&) = delete;

 private:
  TDataCursor& FCursor;
  uint8_t FSaved;
};

class TExpressionFilterCondition final : public TFilterCondition, public TSourceTableLink {
 public:
  // Conditions nested deeper than this (a chain of thousands of ORs) are refused when graded,
  // with ARCA_INVALIDFILTER, so that no walk over the tree exhausts the stack.
  static constexpr int32_t kMaxConditionDepth = 1000;

  // Tree: a prepared condition whose field nodes hold the cursor's physical field numbers; owned.
  // The field nodes read the record under evaluation through this condition.
  TExpressionFilterCondition(TDataCursor& Cursor, TExpTokenTreePtr Tree);

  // Grades the tree, reorders its AND chains so that the cheapest condition of each comes first
  // (leftmost, at the least depth) and, when that changed the tree, grades it again.
  TOptimizeLevel Optimize(TDataCursor& Cursor, bool CalculateCosts) override;
  void BuildBitmap(TDataCursor& Cursor, TDataBitmap& Bitmap, bool Restricted) override;
  bool Evaluate(TDataCursor& Cursor, std::span<const uint8_t> RecordBuffer,
                int32_t RecordNumber) override;
  bool Rewritten() const override { return FRewritten; }
  // Constants with a parameter expression take its value again; prefix comparisons (whose
  // prefix length was fixed with their constant) and fields are not descended.
  void ResetFilterExpression(void* ClientData, pFilterFieldCallback FieldCallback,
                             int32_t LocaleID) override;

  std::string_view TableName() const override;
  bool TextSearch(const TExpToken& Field, const char* SearchText) override;
  int32_t TextOccurs(const TExpToken& Field, const char* SearchText) override;
  int32_t GetLastAutoIncID() override;

  TExpToken* Tree() const { return FTree.get(); }

 private:
  // The evaluator's field callback: the field's value in the record under evaluation.
  static void LoadField(void* Condition, const void* RecordBuffer, TExpToken* FieldToken);
  // Node's value for the record (no record for a node without fields): true, not NULL.
  bool EvaluateNode(TExpToken* Node, std::span<const uint8_t> Record);

  // A comparison that an index of its field may answer: the field node, the constants compared
  // with it (all usable as key values) and whether case is ignored.
  struct TIndexedComparison {
    const TExpToken* Field = nullptr;
    std::vector<const TExpToken*> Values;
    bool CaseInsensitive = false;
  };
  // The comparison shape of Node (filter_optimizer.cpp): a field, or UPPER or LOWER of one in a
  // case-insensitive comparison, against constants of the field's own type that a key holds
  // whole; false for any other node.
  bool IndexedComparison(const TExpToken& Node, TIndexedComparison& Comparison) const;
  // TEXTSEARCH of a constant text in a full-text indexed field, compared = TRUE.
  bool IndexedTextSearch(const TExpToken& Node) const;

  // A constant in record-buffer form for the key bounds; null for NULL.
  static const uint8_t* KeyValue(const TExpToken* Value);

  // The grades (filter_optimizer.cpp), stored in every node, with costs its estimated count of
  // records and the bytes read to find them. Inside an AND the dearer side is demoted to a
  // record check of the cheaper side's records when reading those costs less than its own walk.
  TOptimizeLevel Grade(TExpToken* Node, int32_t Depth);
  TOptimizeLevel GradeComparison(TExpToken& Node);
  TOptimizeLevel CombineAnd(TExpToken& Node) const;
  TOptimizeLevel CombineOr(TExpToken& Node) const;
  // The AND-chain rewrite (filter_rewrite.cpp): true when Node's tree changed.
  static bool RewriteExpression(TExpToken* Node, bool UseCosts);
  // The cheapest condition of the AND chain under Node, each node of the chain linked to its
  // parent and given its depth.
  static TExpToken* GetSmallestCost(TExpToken* UpperToken, TExpToken* Node, bool UseCosts);
  // The cheaper of two conditions: by cost when UseCosts and the costs differ (never a
  // condition no index helps over one an index answers), else by grade.
  static TExpToken* CompareCosts(TExpToken* Left, TExpToken* Right, bool UseCosts);

  // Every record read: the table's slots and their bytes.
  void SetScanCost(TExpToken& Node) const;
  // The keys of the comparison's index that satisfy it (0 without key counts).
  int64_t ComparisonCount(const TExpToken& Node, const TIndexedComparison& Comparison);
  // Bitmap keeps the bits of the records that pass Node (filter_bitmap.cpp): only the records
  // whose bit is set are decided. Full: every bit is set (nothing restricts the records yet), so
  // an index range is marked into Bitmap itself.
  void Build(TExpToken* Node, TDataBitmap& Bitmap, bool Full);
  void BuildComparison(const TExpToken& Node, TDataBitmap& Bitmap, bool Full);
  void Scan(TExpToken* Node, TDataBitmap& Bitmap);

  TDataCursor& FCursor;
  TExpTokenTreePtr FTree;
  std::span<const uint8_t> FRecord;
  bool FCosts = false;
  bool FRewritten = false;
};

// The filter text's condition as an inactive filter of the cursor; its handle. Parse and
// verification errors, and a condition that is not Boolean, raise ARCA_INVALIDFILTER with the
// context "filter expression". CaseInsensitive: text equalities with a constant ignore case;
// NoPartialMatch: a trailing "*" is an ordinary character.
int32_t AddExpressionFilter(TDataCursor& Cursor, std::string_view FilterExpr, bool UseExisting,
                            bool CalculateCosts, bool CaseInsensitive, bool NoPartialMatch);

}  // namespace arca
