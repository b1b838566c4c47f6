// The archive database's seed tables as read from their source files: each table's layout
// (table version, fields, indexes) and its rows with every derived value filled in. This is what
// the table writer turns into engine tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace archive_seed {

enum class FieldType {
  Text,
  SmallInteger,
  Integer,
  AutoIncrement,
  Flag,
  Date,
  Memo,
  Float,
  Graphic
};

struct Date {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
  bool operator==(const Date&) const = default;
};

// A row of another table named by its title, as written in a source ("{RISCHI: Furto}"); replaced
// by that row's key when the tables of a folder are read together (ResolveReferences).
struct Reference {
  std::string Table;
  std::string Title;
  bool operator==(const Reference&) const = default;
};

// std::monostate is NULL. Text and memo values are UTF-8 that Windows-1252 can hold; text values
// fit their field in Windows-1252 bytes; line breaks inside memos are CR LF.
using Value = std::variant<std::monostate, std::string, int32_t, bool, double, Date, Reference>;

struct FieldLayout {
  std::string Name;
  FieldType Type = FieldType::Text;
  uint16_t Size = 0;  // characters of a text field, 0 for the other types
  Value Default;      // given to every row that has no value of its own
};

struct IndexLayout {
  std::string Name;  // empty for the primary index, which is always unique
  std::vector<std::string> Fields;
  bool Unique = false;
};

struct TableLayout {
  std::string Name;
  uint16_t MajorVersion = 1;  // table user version
  uint16_t MinorVersion = 0;
  std::vector<FieldLayout> Fields;
  std::vector<IndexLayout> Indexes;  // the primary index first when the table has one

  // Position of the named field, -1 when the table has none.
  int32_t FieldIndex(std::string_view name) const;
};

struct SeedRow {
  int32_t Line = 0;                 // line of the row's "-" in its source
  std::vector<Value> Values;        // one per field, in layout order
  std::vector<int32_t> ValueLines;  // line each value was written on, 0 for defaults and derived
};

struct SeedTable {
  std::string File;  // the source file's name, for messages
  TableLayout Layout;
  std::string TitleField;     // the field that references to this table name, empty for none
  std::vector<SeedRow> Rows;  // in source order: a tree's parents before their children

  // The row's value of the named field; throws std::out_of_range for a field the table lacks.
  const Value& ValueOf(const SeedRow& row, std::string_view field) const;
};

}  // namespace archive_seed
