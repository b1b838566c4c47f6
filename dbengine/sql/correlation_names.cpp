// The sets of correlation names that expressions reference: whether an expression spans tables
// and whether a condition compares two tables.
#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/storage/locale/locale_compare.h"

namespace arca {

namespace {

// Empty pieces are dropped but duplicates stay, so "b;;A" gives {A, b} and an empty text gives an
// empty list. The case-insensitive sort makes a rejoined list independent of the order in which
// the names were met.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> list;
  size_t start = 0;
  // A text ending in ";" leaves start equal to its size, which is still a valid position for
  // substr; that last pass finds an empty piece and breaks.
  while (start <= names.size()) {
    const size_t end = names.find(';', start);
    const std::string name = names.substr(start, end == std::string::npos ? end : end - start);
    if (!name.empty()) list.push_back(name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return CompareTextInsensitive(a, b) < 0;
  });
  return list;
}

std::string JoinNames(const std::vector<std::string>& list) {
  std::string names;
  for (const std::string& name : list) {
    if (!names.empty()) names += ';';
    names += name;
  }
  return names;
}

bool SameName(const std::string& a, const std::string& b) {
  return CompareTextInsensitive(a, b) == 0;
}

// Every name of Small is in Large.
bool Contains(const std::vector<std::string>& large, const std::vector<std::string>& small) {
  // An empty small list passes without a test, so callers that care about empty sets must handle
  // them first.
  for (const std::string& name : small)
    if (std::none_of(large.begin(), large.end(), [&](const auto& n) { return SameName(n, name); }))
      return false;
  return true;
}

// The range test relies on the comparison operators being declared consecutively from eoEQ to
// eoLE.
bool IsComparison(const TExpToken* node) {
  return node != nullptr && (node->TokenType == etBINARY || node->TokenType == etCOMPARE) &&
         node->TokenOperator >= eoEQ && node->TokenOperator <= eoLE;
}

}  // namespace

bool TDataQuery::MergeCorrelationNames(const std::string& First, const std::string& Second,
                                       std::string& Merged) {
  // A side without names, such as a plain literal, never makes the two sides differ; the other
  // side's names pass through.
  if (First.empty()) {
    Merged = Second;
    return false;
  }
  if (Second.empty()) {
    Merged = First;
    return false;
  }
  const std::vector<std::string> first = SplitNames(First);
  const std::vector<std::string> second = SplitNames(Second);
  const bool firstInSecond = Contains(second, first);
  const bool secondInFirst = Contains(first, second);
  // Equality ignores case and order: "A;b" with "B;a" keeps the spelling "A;b" and returns false.
  if (firstInSecond && secondInFirst) {
    Merged = First;
    return false;
  }
  if (first.size() == 1 && second.size() == 1) {
    Merged = JoinNames({first[0], second[0]});
    // Splitting the joined pair again is what sorts it, so "b" with "a" gives "a;b" just as "a"
    // with "b" does.
    Merged = JoinNames(SplitNames(Merged));
    return true;
  }
  // With "a" and "a;b" the larger set already is the union, yet the sets differ, so the result is
  // true.
  if (firstInSecond) {
    Merged = Second;
    return true;
  }
  if (secondInFirst) {
    Merged = First;
    return true;
  }
  Merged.clear();
  return true;
}

bool TDataQuery::GetCorrelationNames(TExpToken* Expression, std::string& Names) const {
  Names.clear();
  if (Expression == nullptr) return false;
  switch (Expression->TokenType) {
    case etFIELD: {
      // A field of another query adds no names here and so acts like a constant in this query's
      // conditions.
      if (Expression->SourceObject != nullptr &&
          FromObjectContext(Expression->SourceObject) != this)
        return false;
      // The lookup result is stored in the node, so although the method is const it changes the
      // tree, and later calls skip the search.
      if (Expression->DataSource == nullptr) {
        uint16_t number = 0;
        TSourceTable* table =
            FindSourceTable(Expression->SourceAlias, Expression->FieldName, number, false);
        if (table != nullptr) Expression->DataSource = table;
      }
      const auto* table = static_cast<const TSourceTable*>(Expression->DataSource);
      Names = table != nullptr ? table->FAliasName : Expression->SourceAlias;
      return false;
    }
    case etCONST:
      Names = Expression->SourceAlias;
      return false;
    case etUNARY:
      return GetCorrelationNames(Expression->LeftExpToken, Names);
    case etBINARY:
    case etCOMPARE: {
      std::string left;
      std::string right;
      const bool spansLeft = GetCorrelationNames(Expression->LeftExpToken, left);
      const bool spansRight = GetCorrelationNames(Expression->RightExpToken, right);
      const bool differ = MergeCorrelationNames(left, right, Names);
      if (spansLeft || spansRight) return true;
      // For a.x = b.y Names becomes "a;b" but the result is false, because each side stays within
      // one table. The same operands under a binary operator that is not a comparison return true.
      if (IsComparison(Expression) && ContainsFieldReference(Expression->LeftExpToken) &&
          ContainsFieldReference(Expression->RightExpToken))
        return false;
      return differ;
    }
    case etEXTBINARY:
    case etFUNC: {
      bool spans = Expression->TokenOperator == eoSUBIN || Expression->TokenOperator == eoNOTSUBIN;
      // Names grows argument by argument: tables a, a, b give "a", "a", "a;b", and only the third
      // merge reports a difference.
      for (TExpToken* argument : Expression->ArgumentExpTokens) {
        std::string names;
        if (GetCorrelationNames(argument, names)) spans = true;
        std::string merged;
        if (MergeCorrelationNames(Names, names, merged)) spans = true;
        Names = merged;
      }
      return spans;
    }
    default:
      return false;
  }
}

bool TDataQuery::ComparesTwoTables(TExpToken* Expression) const {
  if (Expression == nullptr) return false;
  // One qualifying branch under AND or OR is enough. Unary nodes are not descended into, so a
  // comparison beneath one yields false.
  if (Expression->TokenType == etBINARY &&
      (Expression->TokenOperator == eoAND || Expression->TokenOperator == eoOR))
    return ComparesTwoTables(Expression->LeftExpToken) ||
           ComparesTwoTables(Expression->RightExpToken);
  // Only the name sets count here; the spanning results of both calls are ignored.
  auto differ = [&](TExpToken* a, TExpToken* b) {
    std::string first;
    std::string second;
    std::string merged;
    GetCorrelationNames(a, first);
    GetCorrelationNames(b, second);
    return MergeCorrelationNames(first, second, merged);
  };
  if (IsComparison(Expression))
    return ContainsFieldReference(Expression->LeftExpToken) &&
           ContainsFieldReference(Expression->RightExpToken) &&
           differ(Expression->LeftExpToken, Expression->RightExpToken);
  if (Expression->TokenType != etEXTBINARY) return false;
  const TExpOperator op = Expression->TokenOperator;
  if (op != eoLIKE && op != eoNOTLIKE && op != eoIN && op != eoNOTIN && op != eoBETWEEN &&
      op != eoNOTBETWEEN)
    return false;
  TExpToken* first = Expression->GetArgumentExpToken(0);
  if (!ContainsFieldReference(first)) return false;
  // Each later argument is compared with the first, not with its neighbours: a.x BETWEEN a.y AND
  // b.z is true through the last one, while 5 BETWEEN a.x AND b.y was already refused above.
  for (size_t i = 1; i < Expression->ArgumentExpTokens.size(); ++i) {
    TExpToken* argument = Expression->ArgumentExpTokens[i];
    if (ContainsFieldReference(argument) && differ(first, argument)) return true;
  }
  return false;
}

}  // namespace arca
