/*
 * Reads the directives above the "rows" line into a SeedHeader. ParseSeedHeader skips blank and
 * comment lines and hands the others one at a time to a HeaderReader, which splits off the first
 * word and calls the method for that directive. These methods write straight into the caller's
 * header and also read it back, to find earlier fields and to refuse a directive given twice. So
 * the caller must pass a fresh header, and a field must be declared before an index, tree, title
 * or compute line names it.
 */
#include "tools/archive_seed/seed_header.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "tools/archive_seed/seed_error.h"
#include "tools/archive_seed/seed_values.h"

namespace archive_seed {
namespace {

constexpr uint16_t kMaxTextSize = 512;  // the engine's longest string field
constexpr size_t kMaxNameLength = 60;

// The first character must be a letter, so "2A" and "_A" fail while "A_2" passes.
bool IsName(std::string_view text) {
  return !text.empty() && text.size() <= kMaxNameLength && text[0] >= 'A' && text[0] <= 'Z' &&
         text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string_view::npos;
}

bool IsIndexName(std::string_view text) {
  const auto isStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return !text.empty() && text.size() <= kMaxNameLength && isStart(text[0]) &&
         std::all_of(text.begin(), text.end(),
                     [&](char c) { return isStart(c) || (c >= '0' && c <= '9') || c == '_'; });
}

// Splits at blanks and drops the empty pieces, so several blanks in a row count as one. The views
// point into text.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const size_t end = text.find(' ');
    if (end != 0) words.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return words;
}

// Keeps references to the file name and the header, so both must outlive it. line_ is the line
// that Fail reports; Read and Finish set it before they check anything.
class HeaderReader {
 public:
  HeaderReader(const std::string& file, SeedHeader& header) : file_(file), header_(header) {}

  void Read(const SourceLine& line) {
    line_ = line.Number;
    // Only the first blank is cut off. Directives that go through Words accept more; for the
    // others a second blank ends up in the name or value and is refused.
    const size_t blank = line.Content.find(' ');
    const std::string_view directive = line.Content.substr(0, blank);
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : line.Content.substr(blank + 1);
    if (directive != "table" && header_.Layout.Name.empty())
      Fail("the header begins with \"table NAME\"");
    if (directive == "table") return Table(rest);
    if (directive == "version") return Version(rest);
    if (directive == "field") return Field(rest);
    if (directive == "index") return Index(rest);
    if (directive == "tree") return Tree(rest);
    if (directive == "title") return Title(rest);
    if (directive == "compute") return Compute(rest);
    Fail("unknown directive \"" + std::string(directive) + "\"");
  }

  // Checks what only the whole header shows.
  void Finish(int32_t rowsLine) {
    // Errors found from here on point at the "rows" line.
    line_ = rowsLine;
    if (header_.Layout.Fields.empty()) Fail("the table has no field");
    // Checked only now because the auto-increment field may be declared after the tree line.
    if (header_.TreeParent >= 0 && header_.Key < 0)
      Fail("a tree needs an auto-increment field for its keys");
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw SeedError(file_, line_, what); }

  void Once(bool already, std::string_view directive) const {
    if (already) Fail("\"" + std::string(directive) + "\" is given twice");
  }

  // Gives a position in Layout.Fields, which stays valid because fields are only appended. An
  // unknown name throws, so callers can index with the result unchecked.
  int32_t FieldOf(std::string_view name) const {
    const int32_t index = header_.Layout.FieldIndex(name);
    if (index < 0) Fail("unknown field \"" + std::string(name) + "\"");
    return index;
  }

  // Auto-increment does not count as an integer here, so neither a tree's two fields nor a product
  // can be the key that NumberKeys fills.
  bool IsIntegerField(int32_t index) const {
    const FieldType type = header_.Layout.Fields[index].Type;
    return type == FieldType::SmallInteger || type == FieldType::Integer;
  }

  void Table(std::string_view rest) {
    Once(!header_.Layout.Name.empty(), "table");
    if (!IsName(rest)) Fail("a table name is upper-case letters, digits and \"_\"");
    header_.Layout.Name = std::string(rest);
  }

  void Version(std::string_view rest) {
    // Needs its own flag, since 0.0 can be written as a version and the numbers alone could not
    // show whether the line was given.
    Once(versionGiven_, "version");
    versionGiven_ = true;
    const size_t point = rest.find('.');
    uint16_t major = 0, minor = 0;
    const auto number = [](std::string_view text, uint16_t& out) {
      // Four characters at most keep the value within 16 bits, and the parse must reach the end of
      // the text, so "4x" fails. "4.10" is major 4, minor 10.
      return !text.empty() && text.size() <= 4 &&
             std::from_chars(text.data(), text.data() + text.size(), out).ptr ==
                 text.data() + text.size();
    };
    if (point == std::string_view::npos || !number(rest.substr(0, point), major) ||
        !number(rest.substr(point + 1), minor))
      Fail("a version is written MAJOR.MINOR");
    header_.Layout.MajorVersion = major;
    header_.Layout.MinorVersion = minor;
  }

  void Field(std::string_view rest) {
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) Fail("a field is written \"field NAME TYPE\"");
    FieldLayout field;
    field.Name = std::string(rest.substr(0, blank));
    if (!IsName(field.Name)) Fail("a field name is upper-case letters, digits and \"_\"");
    if (header_.Layout.FieldIndex(field.Name) >= 0) Fail("field " + field.Name + " is given twice");

    std::string_view type = rest.substr(blank + 1);
    std::string_view defaultText;
    // The first " = " divides type from default: "text(9) = a = b" gives the type "text(9)" and
    // the default "a = b".
    const size_t equals = type.find(" = ");
    const bool hasDefault = equals != std::string_view::npos;
    if (hasDefault) {
      defaultText = type.substr(equals + 3);
      type = type.substr(0, equals);
    }
    field.Type = ParseType(type, field.Size);
    if (field.Type == FieldType::AutoIncrement) {
      if (header_.Key >= 0) Fail("a table has one auto-increment field");
      // The field is appended at the end of this method, so the current count is its position.
      header_.Key = static_cast<int32_t>(header_.Layout.Fields.size());
    }
    if (hasDefault) {
      if (field.Type == FieldType::AutoIncrement) Fail("an auto-increment field has no default");
      field.Default = ParseFieldValue(field, defaultText, file_, line_);
      if (std::holds_alternative<Reference>(field.Default)) Fail("a default is no reference");
    }
    header_.Layout.Fields.push_back(std::move(field));
  }

  FieldType ParseType(std::string_view type, uint16_t& size) const {
    if (type == "small integer") return FieldType::SmallInteger;
    if (type == "integer") return FieldType::Integer;
    if (type == "auto-increment") return FieldType::AutoIncrement;
    if (type == "flag") return FieldType::Flag;
    if (type == "date") return FieldType::Date;
    if (type == "memo") return FieldType::Memo;
    if (type == "float") return FieldType::Float;
    if (type == "graphic") return FieldType::Graphic;
    if (type.starts_with("text(") && type.ends_with(")")) {
      // Leaves out "text(" and ")": for "text(40)" that is 8 - 6 = 2 characters from position 5,
      // "40". The two tests above ensure at least six characters, so the length cannot wrap.
      const std::string_view digits = type.substr(5, type.size() - 6);
      const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), size);
      if (result.ptr == digits.data() + digits.size() && !digits.empty() && size >= 1 &&
          size <= kMaxTextSize)
        return FieldType::Text;
      Fail("a text field holds 1 to " + std::to_string(kMaxTextSize) + " characters");
    }
    Fail("unknown type \"" + std::string(type) +
         "\" (text(n), small integer, integer, auto-increment, flag, date, memo, float, graphic)");
  }

  void Index(std::string_view rest) {
    const std::vector<std::string_view> words = Words(rest);
    if (words.size() < 2 || words.size() > 3 || (words.size() == 3 && words[2] != "unique"))
      Fail("an index is written \"index NAME FIELD;FIELD [unique]\"");
    IndexLayout index;
    // The word "primary" stands for an index without a name; an empty Name marks the primary index
    // from here on, also for the writer.
    const bool primary = words[0] == "primary";
    if (!primary) {
      if (!IsIndexName(words[0])) Fail("an index name is letters, digits and \"_\"");
      index.Name = std::string(words[0]);
    }
    // Two empty names compare equal, so the same test finds a second primary index.
    for (const IndexLayout& other : header_.Layout.Indexes)
      if (other.Name == index.Name)
        Fail(primary ? "the table has one primary index"
                     : "index " + index.Name + " is given twice");
    // A primary index is unique with or without the word.
    index.Unique = primary || words.size() == 3;

    std::string_view fields = words[1];
    while (true) {
      const size_t semicolon = fields.find(';');
      const std::string_view name = fields.substr(0, semicolon);
      // An empty piece, as in "A;;B", fails here, since no field has an empty name.
      const FieldType type = header_.Layout.Fields[FieldOf(name)].Type;
      if (type == FieldType::Memo || type == FieldType::Graphic)
        Fail("a memo or graphic field is no index key");
      if (std::find(index.Fields.begin(), index.Fields.end(), name) != index.Fields.end())
        Fail("field " + std::string(name) + " is twice in the index");
      index.Fields.emplace_back(name);
      if (semicolon == std::string_view::npos) break;
      fields.remove_prefix(semicolon + 1);
    }
    // The primary index goes first wherever the header declares it, so Define adds it before the
    // others.
    if (primary)
      header_.Layout.Indexes.insert(header_.Layout.Indexes.begin(), std::move(index));
    else
      header_.Layout.Indexes.push_back(std::move(index));
  }

  void Tree(std::string_view rest) {
    Once(header_.TreeParent >= 0, "tree");
    const std::vector<std::string_view> words = Words(rest);
    if (words.size() != 2) Fail("a tree is written \"tree PARENT ORDER\"");
    header_.TreeParent = FieldOf(words[0]);
    header_.TreeOrder = FieldOf(words[1]);
    if (header_.TreeParent == header_.TreeOrder || !IsIntegerField(header_.TreeParent) ||
        !IsIntegerField(header_.TreeOrder))
      Fail("a tree's parent and order are two integer fields");
  }

  void Title(std::string_view rest) {
    Once(header_.Title >= 0, "title");
    header_.Title = FieldOf(rest);
    if (header_.Layout.Fields[header_.Title].Type != FieldType::Text)
      Fail("the title is a text field");
  }

  void Compute(std::string_view rest) {
    Once(header_.Product >= 0, "compute");
    const std::vector<std::string_view> words = Words(rest);
    if (words.size() != 5 || words[1] != "=" || words[3] != "*")
      Fail("a computed field is written \"compute FIELD = FIELD * FIELD\"");
    // The factors may have any type: ComputeProducts leaves the product NULL where one holds no
    // integer.
    header_.Product = FieldOf(words[0]);
    header_.ProductLeft = FieldOf(words[2]);
    header_.ProductRight = FieldOf(words[4]);
    if (!IsIntegerField(header_.Product)) Fail("a computed field is an integer field");
  }

  const std::string& file_;
  SeedHeader& header_;
  int32_t line_ = 0;
  bool versionGiven_ = false;
};

}  // namespace

size_t ParseSeedHeader(const std::vector<SourceLine>& lines, const std::string& file,
                       SeedHeader& header) {
  HeaderReader reader(file, header);
  for (size_t i = 0; i < lines.size(); ++i) {
    const SourceLine& line = lines[i];
    if (line.IsBlank() || line.IsComment()) continue;
    if (line.Indent != 0) throw SeedError(file, line.Number, "header lines are not indented");
    if (line.Content == "rows") {
      // The "rows" line does not pass through Read, so the check for a missing table line is
      // repeated.
      if (header.Layout.Name.empty())
        throw SeedError(file, line.Number, "the header begins with \"table NAME\"");
      reader.Finish(line.Number);
      return i + 1;
    }
    reader.Read(line);
  }
  throw SeedError(file, lines.empty() ? 1 : lines.back().Number,
                  "the header ends with a line \"rows\"");
}

}  // namespace archive_seed
