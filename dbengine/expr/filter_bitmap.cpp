// The bitmap of an expression filter: index ranges for the nodes the grades allow, AND, OR and
// NOT of their bitmaps, and records read and evaluated for the rest.
#include <string_view>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/key_compare.h"
#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/filter_condition.h"
#include "dbengine/storage/format/index_definition.h"

namespace arca {

void TExpressionFilterCondition::BuildBitmap(TDataCursor& /*Cursor*/, TDataBitmap& Bitmap,
                                             bool Restricted) {
  // Building selects indexes on the cursor as it goes; the scope brings the earlier one back on
  // each way out, exceptions included.
  TActiveIndexScope index(FCursor);
  Build(FTree.get(), Bitmap, !Restricted);
}

void TExpressionFilterCondition::Build(TExpToken* Node, TDataBitmap& Bitmap, bool Full) {
  if (Bitmap.BitCount() == 0) return;
  // Without a field the answer is the same for every record, so it is computed once with an empty
  // record. False or NULL clears all candidates; true keeps those that are live.
  if (!ContainsFieldReference(Node)) {
    if (!EvaluateNode(Node, {})) {
      Bitmap.ClearBits();
      return;
    }
    TDataBitmap live;
    live.SetBitCount(Bitmap.BitCount());
    FCursor.BuildLiveRecordsBitmap(live);
    Bitmap.AndBits(live);
    return;
  }
  if (Node->OptimizeLevel == olNone) {
    Scan(Node, Bitmap);
    return;
  }
  switch (Node->TokenType) {
    case etUNARY: {
      // With candidates 1 to 4, record 3 deleted and an operand that passes 2, the inverted bits
      // leave 1, 3 and 4 among the candidates, and the live records reduce them to 1 and 4.
      // Without the last step NOT would bring deleted records into the result.
      TDataBitmap other;
      other.Assign(Bitmap);
      Build(Node->LeftExpToken, other, Full);
      if (Node->TokenOperator == eoNOT) {
        // The live records among the candidates that the operand refused.
        other.NotBits();
        Bitmap.AndBits(other);
        FCursor.BuildLiveRecordsBitmap(other);
        Bitmap.AndBits(other);
      } else {
        Bitmap.Assign(other);
      }
      return;
    }
    case etBINARY:
      if (Node->TokenOperator == eoAND) {
        // The left side narrows Bitmap first, and what remains is the candidate set of the right
        // side. The right side therefore gets Full as false, even when the AND itself started with
        // every bit set.
        Build(Node->LeftExpToken, Bitmap, Full);
        Build(Node->RightExpToken, Bitmap, false);
        return;
      }
      if (Node->TokenOperator == eoOR) {
        // The right side decides only the candidates the left one refused.
        TDataBitmap other;
        other.Assign(Bitmap);
        Build(Node->LeftExpToken, other, Full);
        // With candidates 1 to 5 and a left side that passes 1 and 2, rest starts as 3, 4 and 5.
        // If the right side passes 4, the union is 1, 2 and 4.
        TDataBitmap rest;
        rest.Assign(other);
        rest.NotBits();
        rest.AndBits(Bitmap);
        Build(Node->RightExpToken, rest, false);
        Bitmap.Assign(other);
        Bitmap.OrBits(rest);
        return;
      }
      break;
    default:
      break;
  }
  BuildComparison(*Node, Bitmap, Full);
}

void TExpressionFilterCondition::BuildComparison(const TExpToken& Node, TDataBitmap& Bitmap,
                                                 bool Full) {
  TDataBitmap own;
  // When records are already restricted, the index result goes into a separate bitmap of the same
  // size and is intersected at the end, so that candidates refused earlier do not come back.
  TDataBitmap& found = Full ? Bitmap : own;
  if (!Full) own.SetBitCount(Bitmap.BitCount());
  if (IndexedTextSearch(Node)) {
    const TExpToken& search = *Node.LeftExpToken->GetArgumentExpToken(0);
    const TExpToken& field = *Node.LeftExpToken->GetArgumentExpToken(1);
    FCursor.SelectIndex(kTextIndexPos);
    // A search without words (or of stop words only) holds for every record, as per record.
    if (!FCursor.BuildTextSearchBitmap(
            found, field.FieldNumber,
            FCursor.GetPhysicalFieldDefinition(field.FieldNumber)->FieldName,
            std::string_view(search.Value())))
      FCursor.BuildLiveRecordsBitmap(found);
    if (!Full) Bitmap.AndBits(found);
    return;
  }
  TIndexedComparison comparison;
  // The result is not tested, yet Field is dereferenced on the next line. A node may reach this
  // point only if its grade was given for a shape that IndexedComparison accepts.
  IndexedComparison(Node, comparison);
  FCursor.ChangeToIndexForFields(comparison.Field->FieldNumber, comparison.CaseInsensitive, false);
  const auto op = static_cast<TConditionOperator>(Node.TokenOperator);
  switch (Node.TokenOperator) {
    case eoIN:
    case eoNOTIN: {
      // IN is any of the equalities, NOT IN all of the inequalities.
      const bool in = Node.TokenOperator == eoIN;
      TDataBitmap one;
      one.SetBitCount(Bitmap.BitCount());
      // The first value is built straight into found and the later ones into one, then combined.
      // For QTY IN (3, 5), found takes the records equal to 3 and is ORed with those equal to 5.
      // ORing the first value too would be wrong when found is Bitmap with every bit set, as
      // nothing would ever be removed.
      for (size_t i = 0; i < comparison.Values.size(); ++i) {
        FCursor.BuildCompareBitmap(i == 0 ? found : one, in ? coEQ : coNE,
                                   KeyValue(comparison.Values[i]), 0);
        if (i == 0) continue;
        if (in)
          found.OrBits(one);
        else
          found.AndBits(one);
      }
      break;
    }
    case eoBETWEEN:
    case eoNOTBETWEEN:
      FCursor.BuildBetweenBitmap(found, op, KeyValue(comparison.Values[0]),
                                 KeyValue(comparison.Values[1]));
      break;
    default:
      // A prefix length applies to etCOMPARE nodes alone; other comparisons pass 0.
      FCursor.BuildCompareBitmap(found, op, KeyValue(comparison.Values[0]),
                                 uint16_t(Node.TokenType == etCOMPARE ? Node.PartialLength : 0));
      break;
  }
  if (!Full) Bitmap.AndBits(found);
}

// Needs no index: the whole subtree is evaluated against each record read, and EvaluateNode counts
// a NULL answer as a refusal.
void TExpressionFilterCondition::Scan(TExpToken* Node, TDataBitmap& Bitmap) {
  FCursor.ScanRecords(
      Bitmap,
      [&](std::span<const uint8_t> Record, int32_t /*RecordNumber*/) {
        return EvaluateNode(Node, Record);
      },
      true);
}

}  // namespace arca
