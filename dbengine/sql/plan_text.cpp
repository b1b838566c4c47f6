// The execution plan: the readable account of an execution that the statement collects while its
// plan switch is on.
#include <string>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_text.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/plan_words.h"
#include "dbengine/sql/query_statement.h"
#include "platform/rtl/float_text.h"

namespace arca {

namespace {

// Writes the plan as blocks of text, one section per stage of execution. Text passes through
// AddPlanLine, which wraps it and discards it while the plan switch is off; methods that would do
// costly work test the switch themselves. A condition is printed first, and the sentence after it,
// which has no subject, says how it is applied. The methods report flags, cursors and trees as
// they stand at the call, so each has to run once its facts are settled and before a later stage
// changes them.
constexpr size_t kPlanWidth = 80;
constexpr std::string_view kLineBreak = "\r\n";

bool IsPlanBreakChar(char c) {
  return c == ' ' || c == ',' || c == '-';
}

// One line without breaks wrapped at kPlanWidth: after the last break character that keeps the
// line within the width (after the first one beyond it when there is none), never inside a
// quoted text; the blanks after a break are dropped.
void WrapLine(std::string_view line, std::string& out) {
  // A line of exactly 80 characters is left alone. This keeps the rules of 80 dashes whole,
  // although each dash is a break character.
  while (line.size() > kPlanWidth) {
    size_t lastFit = std::string_view::npos;
    size_t firstBeyond = std::string_view::npos;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // Break characters within quotes are ignored. A doubled quote closes and reopens the text at
      // once, so it does no harm; a quote left open suppresses every later break.
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
        continue;
      }
      // A break at position 0 is passed over, as it would leave a single character on a line of
      // its own.
      if (!IsPlanBreakChar(c) || i == 0) continue;
      // A break character at index 79 still fits, since it stays at the end of its line and makes
      // it exactly 80 long.
      if (i < kPlanWidth) {
        lastFit = i;
      } else {
        firstBeyond = i;
        break;
      }
    }
    const size_t cut = lastFit != std::string_view::npos ? lastFit : firstBeyond;
    // With no usable break, or one that is the last character, the rest is written as it is, even
    // if it is too long.
    if (cut == std::string_view::npos || cut + 1 >= line.size()) break;
    out.append(line.substr(0, cut + 1));
    size_t next = cut + 1;
    while (next < line.size() && line[next] == ' ') ++next;
    line.remove_prefix(next);
    // Only blanks were left after the cut, so no empty line is started for them.
    if (line.empty()) return;
    out.append(kLineBreak);
  }
  out.append(line);
}

// Wraps each line on its own, so breaks already in the text, such as the blank lines of
// DescribeJoins, survive. Only the pair of carriage return and line feed counts as a break; a lone
// line feed is an ordinary character.
std::string WrapPlanText(std::string_view text) {
  std::string out;
  for (;;) {
    const size_t end = text.find(kLineBreak);
    WrapLine(text.substr(0, end), out);
    if (end == std::string_view::npos) break;
    out.append(kLineBreak);
    text.remove_prefix(end + kLineBreak.size());
  }
  return out;
}

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\r' || text[end - 1] == '\n' ||
                     text[end - 1] == '\t'))
    --end;
  return std::string(text.substr(0, end));
}

std::string TableWithAlias(const TSourceTable& Table) {
  return Table.FTableName + " table (" + Table.FAliasName + ")";
}

// Gives a sentence without a subject, which reads on from the expression printed above it.
std::string LevelSentence(TOptimizeLevel Level, bool Rewritten) {
  return std::string(Rewritten ? "has been rewritten and is " : "is ") + OptimizeLevelToStr(Level);
}

// The order that index position Position of Table's cursor gives a result.
std::string IndexOrderSentence(const TSourceTable& Table, uint8_t Position) {
  // The physical and primary positions are named directly; any other must be a valid secondary
  // index, because its definition is looked up for the name.
  if (Position == kPhysicalIndexPos)
    return "Result set will be in physical record order for the table " + Table.FTableName;
  if (Position == kPrimaryIndexPos)
    return "Result set will be ordered by the primary index for the table " + Table.FTableName;
  return "Result set will be ordered by the secondary index " +
         Table.FDataCursor->GetIndexDefinition(Position).IndexName + " for the table " +
         Table.FTableName;
}

}  // namespace

// Does not test the plan switch, so the condition would be turned into text for nothing while it
// is off. Callers test the switch first.
void TDataQuery::DescribeExpression(const TExpToken* Condition) {
  AddPlanLine("The expression:");
  AddPlanLine({});
  AddPlanLine(ExpressionToText(Condition));
  AddPlanLine({});
}

// The two notes are independent: a condition with both features gets both, and one with neither
// adds nothing.
void TDataQuery::DescribeConditionNotes(const TExpToken* Condition) {
  if (ContainsTextSearch(Condition)) {
    AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
        "for any I/O costs");
    AddPlanLine({});
  }
  if (ContainsNotOperator(Condition)) {
    AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be "
        "partially-optimized due to the need for an additional record scan to remove deleted "
        "records");
    AddPlanLine({});
  }
}

bool TDataQuery::GeneratePlan() const {
  return FQueryStatement->GeneratePlan();
}

void TDataQuery::AddPlanLine(std::string_view Text) {
  if (!GeneratePlan()) return;
  // A wrapped text is added as one entry with its line breaks inside. An empty text adds an empty
  // entry, which serves as the blank line between blocks.
  FQueryStatement->Plan().Add(Text.empty() ? std::string() : WrapPlanText(Text));
}

void TDataQuery::AddPlanHeading(std::string_view Heading) {
  AddPlanLine(Heading);
  // The underline is as long as the heading: 15 dashes for Tables Involved. A heading has to stay
  // within kPlanWidth, as a longer row of dashes would itself be wrapped.
  AddPlanLine(std::string(Heading.size(), '-'));
  AddPlanLine({});
}

void TDataQuery::WritePlanHeading() {
  if (!GeneratePlan()) return;
  // The outermost statement is ruled with equal signs and a nested query with dashes, so the
  // levels can be told apart. WritePlanFooter closes with the same character.
  const std::string rule(kPlanWidth, FParentQuery == nullptr ? '=' : '-');
  AddPlanLine(rule);
  if (FParentQuery == nullptr)
    AddPlanLine("SQL statement (Executed with 4.44 Build 3)");
  else if (FMergeType != mtNone)
    AddPlanLine(MergeTypeToStr(FMergeType) + " query");
  else
    AddPlanLine("Sub-query");
  AddPlanLine(rule);
  AddPlanLine({});
  AddPlanLine(TrimRight(FStatementText));
  AddPlanLine({});
}

void TDataQuery::WritePlanFooter() {
  if (!GeneratePlan()) return;
  // A nested query gets only a closing rule. Row count and time are reported for the outermost
  // statement, so both must be set before this call.
  if (FParentQuery != nullptr) {
    AddPlanLine(std::string(kPlanWidth, '-'));
    AddPlanLine({});
    return;
  }
  const std::string rule(kPlanWidth, '=');
  AddPlanLine(rule);
  AddPlanLine(">>>>> " + std::to_string(FRowsAffected) + " rows affected in " +
              platform::FloatToStr(FExecutionTime) + " seconds");
  AddPlanLine(rule);
}

void TDataQuery::DescribeTablesInvolved() {
  if (!GeneratePlan()) return;
  AddPlanHeading("Tables Involved");
  for (const auto& table : FSourceTables) {
    // The cursor is read directly, so it must exist by now; the row count is the one at this
    // moment.
    const TDataCursor& cursor = *table->FDataCursor;
    AddPlanLine(table->FTableName + " (" + table->FAliasName + ") table opened " +
                (cursor.Exclusive() ? "exclusive" : "shared") + ", has " +
                std::to_string(cursor.TotalRecordCount()) + " rows");
  }
  AddPlanLine({});
}

// Returns the text instead of writing it, with the joins listed under their source table in the
// order of FSourceTables. The first table is taken as the driver.
std::string TDataQuery::DescribeJoins() const {
  if (FSourceTables.empty()) return {};
  std::string text = "The driver table is the " + TableWithAlias(*FSourceTables.front());
  for (const auto& table : FSourceTables) {
    for (const auto& join : table->FJoins) {
      const TSourceTable& target = *join->FTargetTable;
      text += "\r\n\r\nThe " + TableWithAlias(*table) + " is joined to the " +
              TableWithAlias(target) + " with ";
      // ReduceJoinExpression may have moved parts of the condition to the target's scan
      // conditions. They are joined on again with AND, so that the reader sees the condition in
      // full.
      const TExpToken* scan = target.FJoinScanTokens;
      // With neither kind of condition left, the join is described as jtNone, whatever its
      // FJoinType says.
      if (join->FJoinTokens == nullptr && scan == nullptr) {
        text += "a " + JoinTypeToStr(jtNone);
        continue;
      }
      text += "the " + JoinTypeToStr(join->FJoinType) + " expression:\r\n\r\n";
      if (join->FJoinTokens != nullptr) {
        text += ExpressionToText(join->FJoinTokens);
        if (scan != nullptr) text += " AND " + ExpressionToText(scan);
      } else {
        text += ExpressionToText(scan);
      }
    }
  }
  return text;
}

// The notes are given once for the whole clause; DescribeWhereFilter does not repeat them for the
// single conditions.
void TDataQuery::DescribeWhereExecution() {
  if (!GeneratePlan()) return;
  AddPlanHeading("WHERE Clause Execution");
  DescribeConditionNotes(FWhereExpressionTokens);
}

void TDataQuery::DescribeWhereFilter(const TExpToken* Condition, const TSourceTable& Table,
                                     TOptimizeLevel Level, bool Rewritten, int64_t Count,
                                     int64_t Cost) {
  if (!GeneratePlan()) return;
  DescribeExpression(Condition);
  AddPlanLine(LevelSentence(Level, Rewritten) + ", covers " + std::to_string(Count) +
              " rows or index keys, costs " + std::to_string(Cost) +
              " bytes, and will be applied to the " + TableWithAlias(Table) + " before any joins");
  AddPlanLine({});
}

// Such a condition has to wait for the joined row. Applied to the target beforehand, it would turn
// a rejected match into a row of NULLs instead of removing it.
void TDataQuery::DescribeOuterJoinCondition(const TExpToken* Condition, const TSourceTable& Table) {
  if (!GeneratePlan()) return;
  DescribeExpression(Condition);
  AddPlanLine(
      "will be applied to each candidate row in the result set as the result set is generated "
      "due to the " +
      TableWithAlias(Table) + " being the target of an OUTER join");
  AddPlanLine({});
}

// Unlike DescribeWhereFilter, this reports a condition that is tested while rows are being
// produced, so there is no count or cost to give.
void TDataQuery::DescribeRowCondition(const TExpToken* Condition, const TSourceTable& Table,
                                      TOptimizeLevel Level) {
  if (!GeneratePlan()) return;
  DescribeExpression(Condition);
  AddPlanLine("is " + OptimizeLevelToStr(Level) +
              " and will be applied to each candidate row in the " + TableWithAlias(Table) +
              " as the result set is generated");
  AddPlanLine({});
}

void TDataQuery::DescribeScanExecution() {
  // Without a scan expression the heading is left out too, so the plan shows no empty section.
  if (!GeneratePlan() || FScanExpressionTokens == nullptr) return;
  AddPlanHeading("Scan Expression Execution");
  DescribeExpression(FScanExpressionTokens);
  AddPlanLine(
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result "
      "set is generated");
  AddPlanLine({});
}

void TDataQuery::DescribeResultSetGeneration() {
  if (!GeneratePlan()) return;
  AddPlanHeading("Result Set Generation");
  // Both references are taken before the kind of result is looked at, so a source table and the
  // result table must exist for live results as well.
  const TSourceTable& driver = *FSourceTables.front();
  TDataCursor& result = *FResultTable;
  if (FInPlaceResult) {
    AddPlanLine("Result set will be live");
    AddPlanLine({});
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine({});
    // A live result is read through the driver's cursor, so its order is that of the index
    // selected now. Grouping, sorting and merging do not apply to it, hence the early return.
    AddPlanLine(IndexOrderSentence(driver, result.IndexPos()));
    AddPlanLine({});
    return;
  }
  AddPlanLine("Result set will be canned");
  AddPlanLine({});
  // A single grouped row needs neither the list of grouping columns nor a remark on order, so it
  // is kept apart from several groups.
  const bool severalGroups = FGroupedResult && !FSingleRowResult;
  if (FSingleRowResult) {
    AddPlanLine("Result set will consist of one grouped row");
  } else if (severalGroups) {
    AddPlanLine("Result set will consist of one or more grouped rows");
    AddPlanLine({});
    AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
    AddPlanLine({});
    uint8_t position = 0;
    // The grouping columns are read back from the result table's GroupBy index. If there is no
    // such index, the heading stands without names.
    if (result.FindIndexPos("GroupBy", position)) {
      const TIndexDefinition& index = result.GetIndexDefinition(position);
      for (uint8_t key = 0; key < index.KeyFieldCount; ++key)
        AddPlanLine(result.GetFieldDefinition(index.KeyFields[key])->FieldName);
    }
    if (FHavingResult) {
      AddPlanLine({});
      DescribeExpression(FHavingExpressionTokens);
      AddPlanLine(
          "will be applied to each grouped row in the result set after the result set is "
          "generated");
    }
  } else if (FDistinctResult) {
    AddPlanLine("Result set will consist of one or more distinct rows");
    AddPlanLine({});
    AddPlanLine(
        "Duplicate result set rows will be removed using a temporary index on all of the result "
        "set columns");
  } else {
    AddPlanLine("Result set will consist of one or more rows");
  }
  AddPlanLine({});
  // The index belongs to the driver table, not to the result, so the sentence names the driver's
  // index.
  if (FOrderedResult && FOrderByExistingIndex) {
    AddPlanLine(IndexOrderSentence(driver, FOrderByIndexPos));
    AddPlanLine({});
  } else if (FOrderedResult) {
    AddPlanLine(std::string("Result set will be ordered by the following column(s) using a ") +
                (FOrderByCaseInsensitive ? "case-insensitive" : "case-sensitive") +
                " temporary index:");
    AddPlanLine({});
    // The sort order is read back from the result table's primary index, with the direction stored
    // for each key part.
    const TIndexDefinition& primary = result.GetIndexDefinition(kPrimaryIndexPos);
    for (uint8_t key = 0; key < primary.KeyFieldCount; ++key) {
      const uint16_t field = primary.KeyFields[key];
      // Record ID and record hash parts are no columns to report: an index on name descending plus
      // the record ID prints only name DESC.
      if (field == kRecordIDKeyField || field == kRecordHashKeyField) continue;
      AddPlanLine(result.GetFieldDefinition(field)->FieldName + " " +
                  (primary.KeyDescendingFields[key] ? "DESC" : "ASC"));
    }
    AddPlanLine({});
  } else if (severalGroups) {
    AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
    AddPlanLine({});
  }
  // Comes last and applies to any canned result, whether single, grouped, distinct or plain.
  if (!FMergeQueries.empty()) {
    AddPlanLine(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index");
    AddPlanLine({});
  }
}

void TDataQuery::DescribeJoinOrdering() {
  if (!GeneratePlan()) return;
  AddPlanHeading("Join Ordering");
  // Shows the joins as they stand at this moment, so it has to run before they are re-ordered.
  AddPlanLine(DescribeJoins());
  AddPlanLine({});
  // Ends the section here; DescribeOptimizedJoinOrder tests the same flag and then writes nothing.
  if (FNoJoinOptimizations) {
    AddPlanLine(
        "The joins have not been attempted to be optimized due to the inclusion of the "
        "NOJOINOPTIMIZE clause");
    AddPlanLine({});
    return;
  }
  AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
  AddPlanLine(
      "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to "
      "leave the joins in their declared order");
  AddPlanLine({});
}

// A null Optimized means that the order did not change. Otherwise it is the finished description,
// printed as given.
void TDataQuery::DescribeOptimizedJoinOrder(const std::string* Optimized) {
  if (!GeneratePlan() || FNoJoinOptimizations) return;
  if (Optimized == nullptr) {
    AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
    AddPlanLine({});
    return;
  }
  AddPlanHeading("Optimized Join Ordering");
  AddPlanLine(*Optimized);
  AddPlanLine({});
}

void TDataQuery::DescribeJoinExecution() {
  if (!GeneratePlan()) return;
  AddPlanHeading("Join Execution");
  // The same flag is passed to AddConditionFilter by BuildJoinFilter, and decides whether
  // DescribeJoinFilter prints a cost.
  if (FJoinOptimizeCosts) {
    AddPlanLine("Costs ARE being taken into account when executing this join");
    AddPlanLine(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to stop considering costs when optimizing this join");
  } else {
    AddPlanLine("Costs ARE NOT being taken into account when executing this join");
    AddPlanLine(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to consider costs when optimizing this join");
  }
  AddPlanLine({});
}

void TDataQuery::DescribeJoinFilter(const TExpToken* Condition, TOptimizeLevel Level,
                                    bool Rewritten, int64_t Cost) {
  if (!GeneratePlan()) return;
  DescribeConditionNotes(Condition);
  DescribeExpression(Condition);
  std::string sentence = LevelSentence(Level, Rewritten);
  // The cost is shown only when costs are considered. For a join served by a key range,
  // BuildJoinFilter passes 0.
  if (FJoinOptimizeCosts)
    sentence += " and is estimated to cost " + std::to_string(Cost) + " bytes per candidate row";
  AddPlanLine(sentence);
  AddPlanLine({});
}

void TDataQuery::DescribeJoinScanConditions(const TExpToken* Conditions) {
  if (!GeneratePlan()) return;
  DescribeExpression(Conditions);
  // The level is fixed, since these conditions are not given to the cursor as a filter.
  AddPlanLine("is " + OptimizeLevelToStr(olNone));
  AddPlanLine({});
}

void TDataQuery::DescribeSubQueryFilter(const TExpToken* Condition, TOptimizeLevel Level,
                                        bool Rewritten, int64_t Cost) {
  if (!GeneratePlan()) return;
  // Each call writes its own heading, so every filter reported here gets a section. The cost is
  // given regardless of FJoinOptimizeCosts.
  AddPlanHeading("Sub-Query Execution");
  DescribeExpression(Condition);
  AddPlanLine(LevelSentence(Level, Rewritten) + " and is estimated to cost " +
              std::to_string(Cost) + " bytes per candidate row");
  AddPlanLine({});
}

}  // namespace arca
