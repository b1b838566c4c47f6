/*
 * Turns references by title into keys in two passes: the first gathers the titles and keys of all
 * tables, the second looks up each reference and overwrites it in place. Gathering first lets a
 * row refer to a table later in the list, or to its own. The first bad reference throws, and those
 * before it are then already replaced.
 */
#include "tools/archive_seed/seed_references.h"

#include <map>
#include <optional>
#include <string>

#include "tools/archive_seed/seed_error.h"
#include "tools/archive_seed/seed_values.h"

namespace archive_seed {
namespace {

// The keys of one table by title; a title held by several rows maps to no key.
struct TitleKeys {
  std::map<std::string, std::optional<int32_t>> Keys;
  bool Usable = false;  // the table has a title field and a key
};

TitleKeys CollectTitleKeys(const SeedTable& table) {
  TitleKeys result;
  const int32_t title = table.Layout.FieldIndex(table.TitleField);
  int32_t key = -1;
  for (size_t f = 0; f < table.Layout.Fields.size(); ++f)
    if (table.Layout.Fields[f].Type == FieldType::AutoIncrement) key = static_cast<int32_t>(f);
  if (title < 0 || key < 0) return result;
  result.Usable = true;
  for (const SeedRow& row : table.Rows) {
    const std::string* text = std::get_if<std::string>(&row.Values[title]);
    // A title that is NULL, or itself still a reference, cannot be referred to.
    if (text == nullptr) continue;
    // Every row with a title must already have an int32_t key, since std::get throws
    // std::bad_variant_access otherwise.
    const auto [at, inserted] = result.Keys.emplace(*text, std::get<int32_t>(row.Values[key]));
    // emplace keeps the first entry and a repeat clears its key: with keys 3 and 7 under one title
    // neither is chosen, and a third such row changes nothing.
    if (!inserted) at->second.reset();
  }
  return result;
}

}  // namespace

void ResolveReferences(std::vector<SeedTable>& tables) {
  std::map<std::string, TitleKeys> byTable;
  for (const SeedTable& table : tables) byTable[table.Layout.Name] = CollectTitleKeys(table);

  for (SeedTable& table : tables)
    for (SeedRow& row : table.Rows)
      for (size_t f = 0; f < row.Values.size(); ++f) {
        const Reference* reference = std::get_if<Reference>(&row.Values[f]);
        if (reference == nullptr) continue;
        const int32_t line = row.ValueLines[f];
        const auto target = byTable.find(reference->Table);
        if (target == byTable.end())
          throw SeedError(table.File, line, "no source holds the table " + reference->Table);
        if (!target->second.Usable)
          throw SeedError(table.File, line,
                          reference->Table + " has no title field and key to refer to");
        const auto key = target->second.Keys.find(reference->Title);
        if (key == target->second.Keys.end())
          throw SeedError(
              table.File, line,
              "no row of " + reference->Table + " is titled \"" + reference->Title + "\"");
        if (!key->second)
          throw SeedError(
              table.File, line,
              "several rows of " + reference->Table + " are titled \"" + reference->Title + "\"");
        const FieldLayout& field = table.Layout.Fields[f];
        if (field.Type == FieldType::Text) {
          const std::string text = std::to_string(*key->second);
          CheckTextSize(field, text, table.File, line);
          // The assignment destroys the Reference that reference points to, so it must not be used
          // afterwards; key points into byTable and stays valid.
          row.Values[f] = text;
        } else {
          // A key of 40000 fits an integer field but is refused for a small integer one.
          CheckIntegerRange(field, *key->second, table.File, line);
          row.Values[f] = *key->second;
        }
      }
}

}  // namespace archive_seed
