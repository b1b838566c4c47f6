/*
 * Fills in the values that rows leave open, in an order that matters. NumberKeys runs first
 * because PlaceInTree copies parent keys, and ComputeProducts runs last so that a factor can be a
 * key or a tree field. Each step runs only when the header names its field, a negative position
 * meaning none.
 */
#include "tools/archive_seed/seed_derivation.h"

#include <charconv>
#include <map>
#include <optional>

#include "tools/archive_seed/seed_error.h"
#include "tools/archive_seed/seed_values.h"

namespace archive_seed {
namespace {

// Rows in the order their keys are numbered: source order, or a tree level by level.
std::vector<size_t> NumberingOrder(const SeedHeader& header, const std::vector<ParsedRow>& rows) {
  // A tree goes breadth first, with order serving as the queue too. If row 1 is under row 0, row 2
  // is a root and row 3 is under row 1, the order is 0, 2, 1, 3. Children are looked for only
  // after their parent, so a parent must come before them in the source.
  std::vector<size_t> order;
  for (size_t i = 0; i < rows.size(); ++i)
    if (header.TreeParent < 0 || rows[i].Parent < 0) order.push_back(i);
  for (size_t next = 0; header.TreeParent >= 0 && next < order.size(); ++next)
    for (size_t i = order[next] + 1; i < rows.size(); ++i)
      if (rows[i].Parent == static_cast<int32_t>(order[next])) order.push_back(i);
  return order;
}

void NumberKeys(const SeedHeader& header, std::vector<ParsedRow>& rows, const std::string& file) {
  const size_t key = static_cast<size_t>(header.Key);
  std::map<int32_t, int32_t> used;  // key -> line of its row
  int32_t highest = 0;
  for (const size_t i : NumberingOrder(header, rows)) {
    SeedRow& row = rows[i].Row;
    // Keys given as none, 5, none become 1, 5, 6. A given key equal to one numbered earlier is
    // refused below.
    if (std::holds_alternative<std::monostate>(row.Values[key])) row.Values[key] = highest + 1;
    const int32_t value = std::get<int32_t>(row.Values[key]);
    const auto [at, inserted] = used.emplace(value, row.Line);
    if (!inserted)
      throw SeedError(file, row.Line,
                      header.Layout.Fields[key].Name + " " + std::to_string(value) +
                          " is already the key of the row at line " + std::to_string(at->second));
    highest = std::max(highest, value);
  }
}

void PlaceInTree(const SeedHeader& header, std::vector<ParsedRow>& rows) {
  std::map<int32_t, int32_t> children;  // parent position -> siblings so far
  for (ParsedRow& row : rows) {
    const int32_t parentKey =
        row.Parent < 0 ? 0 : std::get<int32_t>(rows[row.Parent].Row.Values[header.Key]);
    row.Row.Values[header.TreeParent] = parentKey;
    row.Row.Values[header.TreeOrder] = ++children[row.Parent];
  }
}

std::optional<int64_t> IntegerOf(const Value& value) {
  if (const int32_t* number = std::get_if<int32_t>(&value)) return *number;
  if (const std::string* text = std::get_if<std::string>(&value)) {
    int64_t number = 0;
    const auto result = std::from_chars(text->data(), text->data() + text->size(), number);
    // Nine characters at most keep a text factor within 32 bits, so the product of two factors
    // fits in 64.
    if (!text->empty() && text->size() <= 9 && result.ec == std::errc() &&
        result.ptr == text->data() + text->size())
      return number;
  }
  return std::nullopt;
}

void ComputeProducts(const SeedHeader& header, std::vector<ParsedRow>& rows,
                     const std::string& file) {
  const FieldLayout& target = header.Layout.Fields[header.Product];
  for (ParsedRow& row : rows) {
    std::vector<Value>& values = row.Row.Values;
    const std::optional<int64_t> left = IntegerOf(values[header.ProductLeft]);
    const std::optional<int64_t> right = IntegerOf(values[header.ProductRight]);
    // Cleared after both factors are read, so a value from the source is replaced even when the
    // product stays NULL.
    values[header.Product] = std::monostate();
    if (!left || !right) continue;
    // Checked while still 64 bits wide, before the cast could cut the value.
    CheckIntegerRange(target, *left * *right, file, row.Row.Line);
    values[header.Product] = static_cast<int32_t>(*left * *right);
  }
}

}  // namespace

void DeriveSeedValues(const SeedHeader& header, std::vector<ParsedRow>& rows,
                      const std::string& file) {
  if (header.Key >= 0) NumberKeys(header, rows, file);
  if (header.TreeParent >= 0) PlaceInTree(header, rows);
  if (header.Product >= 0) ComputeProducts(header, rows, file);
}

}  // namespace archive_seed
