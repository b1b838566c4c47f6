/*
 * Creates each seed table through the table component and fills it row by row. Define first turns
 * the layout into field and index definitions, because CreateTable builds from them; the table is
 * then opened, and a row is one Append, a Store per field and a Post. Store picks the setter by
 * the type that the value holds, not by the field's declared type. An exception ends the run, and
 * nothing here removes the tables already written.
 */
#include "tools/archive_seed/archive_writer.h"

#include <type_traits>

#include "dbengine/components/arca_table.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "tools/archive_seed/seed_error.h"

namespace archive_seed {
namespace {

// There is no default case: a FieldType added later comes out as ftUnknown until it gets its own
// case.
platform::TFieldType FrameworkType(FieldType type) {
  switch (type) {
    case FieldType::Text:
      return platform::ftString;
    case FieldType::SmallInteger:
      return platform::ftSmallint;
    case FieldType::Integer:
      return platform::ftInteger;
    case FieldType::AutoIncrement:
      return platform::ftAutoInc;
    case FieldType::Flag:
      return platform::ftBoolean;
    case FieldType::Date:
      return platform::ftDate;
    case FieldType::Memo:
      return platform::ftMemo;
    case FieldType::Float:
      return platform::ftFloat;
    case FieldType::Graphic:
      return platform::ftGraphic;
  }
  return platform::ftUnknown;
}

void Define(arca::TArcaTable& table, const TableLayout& layout) {
  for (const FieldLayout& field : layout.Fields)
    table.FieldDefs().Add(field.Name, FrameworkType(field.Type), field.Size);
  for (const IndexLayout& index : layout.Indexes) {
    std::string fields;
    // Joins the names with semicolons: A and B become "A;B".
    for (const std::string& name : index.Fields) fields += (fields.empty() ? "" : ";") + name;
    // An empty name marks the primary index, which gets both the unique and the primary option.
    const bool primary = index.Name.empty();
    platform::TIndexOptions options = primary || index.Unique ? platform::ixUnique : 0;
    if (primary) options |= platform::ixPrimary;
    table.IndexDefs().Add(index.Name, fields, options);
  }
}

// Texts are UTF-8: the fields store them in the engine's code page.
void Store(platform::TField& field, const Value& value, const SeedTable& table,
           const SeedRow& row) {
  std::visit(
      [&](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          field.Clear();
        } else if constexpr (std::is_same_v<T, std::string>) {
          field.SetAsString(item);
        } else if constexpr (std::is_same_v<T, int32_t>) {
          field.SetAsInteger(item);
        } else if constexpr (std::is_same_v<T, bool>) {
          field.SetAsBoolean(item);
        } else if constexpr (std::is_same_v<T, double>) {
          field.SetAsFloat(item);
        } else if constexpr (std::is_same_v<T, Date>) {
          field.SetAsDateTime(platform::EncodeDate(item.Year, item.Month, item.Day));
        } else {
          // The alternative left over is a reference. References are resolved before the tables
          // get here, so one that remains stops the write and reports its row's line.
          throw SeedError(table.File, row.Line,
                          "unresolved reference to " + item.Table + ": " + item.Title);
        }
      },
      value);
}

}  // namespace

void WriteArchiveTables(const std::vector<SeedTable>& tables, const std::string& folder) {
  for (const SeedTable& seed : tables) {
    arca::TArcaTable table;
    table.SetDatabaseName(folder);
    table.SetTableName(seed.Layout.Name);
    Define(table, seed.Layout);
    table.CreateTable(0, seed.Layout.MajorVersion, seed.Layout.MinorVersion);
    table.Open();
    for (const SeedRow& row : seed.Rows) {
      table.Append();
      // Values[i] belongs to Layout.Fields[i], so a row must hold at least one value per field.
      for (size_t i = 0; i < seed.Layout.Fields.size(); ++i)
        Store(*table.FieldByName(seed.Layout.Fields[i].Name), row.Values[i], seed, row);
      table.Post();
    }
    table.Close();
  }
}

}  // namespace archive_seed
