/*
 * Reads the rows section line by line, keeping track of what is open. A line goes first to an open
 * memo block; otherwise it sets a group value, starts a row or fills a field of the innermost open
 * row. Open rows and the open memo are held as positions in rows_, because the vector may move its
 * elements as it grows. Lines must arrive in source order, and Finish comes last: it closes a memo
 * that runs to the end and gives the rows away.
 */
#include "tools/archive_seed/seed_rows.h"

#include <optional>
#include <string_view>

#include "tools/archive_seed/seed_error.h"
#include "tools/archive_seed/seed_values.h"

namespace archive_seed {
namespace {

// "NAME: value" (or "NAME:") where NAME is a field of the table.
struct FieldText {
  int32_t Field = -1;
  std::string_view Text;
};

// The first colon ends the name, so later ones stay in the text. "A:" gives an empty text, while
// "A:b" or an unknown name gives nothing. One blank after the colon is dropped. The returned text
// is a view into content.
std::optional<FieldText> SplitFieldText(std::string_view content, const TableLayout& layout) {
  const size_t colon = content.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const int32_t field = layout.FieldIndex(content.substr(0, colon));
  std::string_view rest = content.substr(colon + 1);
  if (field < 0 || (!rest.empty() && rest.front() != ' ')) return std::nullopt;
  rest.remove_prefix(rest.empty() ? 0 : 1);
  return FieldText{field, rest};
}

class RowReader {
 public:
  RowReader(const SeedHeader& header, const std::string& file)
      : header_(header), layout_(header.Layout), file_(file), groups_(layout_.Fields.size()) {}

  void Read(const SourceLine& line) {
    line_ = line.Number;
    // The memo is asked first, so that blank lines, comments and "- " lines inside a block become
    // its text. A line that ends the block is then handled like any other.
    if (memo_ && ContinueMemo(line)) return;
    if (line.IsBlank() || line.IsComment()) return;
    const std::string_view content = line.Content;
    if (content == "group" || content.starts_with("group ")) return Group(line);
    if (content == "-" || content.starts_with("- ")) return Row(line);
    if (open_.empty()) Fail("a field line follows the row (\"- \") it belongs to");
    const int32_t expected = static_cast<int32_t>(open_.size()) * 2;
    // With two rows open a field needs 4 blanks; 2 would mean the parent, whose fields are closed
    // once a child has started.
    if (line.Indent < expected && line.Indent >= 2 && line.Indent % 2 == 0)
      Fail("the fields of a row come before its child rows");
    if (line.Indent != expected) Fail("a field line is indented two blanks more than its row");
    Assign(open_.back(), content, line.Indent);
  }

  std::vector<ParsedRow> Finish() {
    if (memo_) EndMemo();
    return std::move(rows_);
  }

 private:
  struct OpenMemo {
    size_t Row;
    int32_t Field;
    int32_t Indent;  // of the field line
    std::vector<std::string> Lines;
  };

  [[noreturn]] void Fail(const std::string& what) const { throw SeedError(file_, line_, what); }

  void CheckWritable(int32_t field) const {
    const std::string& name = layout_.Fields[field].Name;
    if (field == header_.TreeParent || field == header_.TreeOrder)
      Fail(name + " is derived from the rows' indentation");
    if (field == header_.Product) Fail(name + " is computed");
  }

  void Group(const SourceLine& line) {
    if (line.Indent != 0) Fail("group lines are not indented");
    // The word "group" alone has 5 characters, and substr(6) would throw std::out_of_range on it.
    const std::optional<FieldText> group =
        line.Content.size() > 6 ? SplitFieldText(line.Content.substr(6), layout_) : std::nullopt;
    if (!group) Fail("a group line is written \"group NAME: value\" with a field of the table");
    CheckWritable(group->Field);
    if (group->Text == "|") Fail("a group value is one line");
    // The value holds for the rows that follow, until another group line for the same field
    // replaces it.
    groups_[group->Field] =
        Given{ParseFieldValue(layout_.Fields[group->Field], group->Text, file_, line_), line_};
    // No row stays open, so the next one must start at depth 0.
    open_.clear();
  }

  void Row(const SourceLine& line) {
    if (line.Indent % 2 != 0) Fail("rows are indented by two blanks per tree level");
    const size_t depth = static_cast<size_t>(line.Indent / 2);
    if (depth > 0 && header_.TreeParent < 0) Fail("only the rows of a tree are indented");
    if (depth > open_.size()) Fail("a row is indented two blanks more than its parent, no more");
    // Closes earlier siblings and everything below them: for a row at depth 1 only the root stays
    // open, and that is its parent.
    open_.resize(depth);

    ParsedRow row;
    row.Row.Line = line_;
    row.Parent = depth == 0 ? -1 : static_cast<int32_t>(open_.back());
    for (const FieldLayout& field : layout_.Fields) row.Row.Values.push_back(field.Default);
    row.Row.ValueLines.assign(layout_.Fields.size(), 0);
    // Group values replace the defaults but are not marked in written_, so a row may still give
    // its own value.
    for (size_t f = 0; f < groups_.size(); ++f)
      if (groups_[f]) {
        row.Row.Values[f] = groups_[f]->Parsed;
        row.Row.ValueLines[f] = groups_[f]->Line;
      }
    rows_.push_back(std::move(row));
    written_.emplace_back(layout_.Fields.size(), false);
    open_.push_back(rows_.size() - 1);

    if (line.Content.size() <= 2) return;
    const std::string_view rest = line.Content.substr(2);
    // The field begins after the "- ", hence the two extra blanks of indent. Text such as "Foo:
    // bar" is taken as a title when Foo is no field of the table.
    if (SplitFieldText(rest, layout_)) return Assign(open_.back(), rest, line.Indent + 2);
    if (header_.Title < 0) Fail("a row written \"- text\" needs a title field (\"title NAME\")");
    SetValue(open_.back(), header_.Title, rest);
  }

  void Assign(size_t row, std::string_view content, int32_t indent) {
    const std::optional<FieldText> given = SplitFieldText(content, layout_);
    if (!given) Fail("a field line is written \"NAME: value\" with a field of the table");
    if (given->Text != "|") return SetValue(row, given->Field, given->Text);
    if (layout_.Fields[given->Field].Type != FieldType::Memo)
      Fail("only a memo field takes a block (\"|\")");
    // The text only comes with later lines, but the field counts as given from here and keeps this
    // line's number.
    MarkWritten(row, given->Field);
    memo_ = OpenMemo{row, given->Field, indent, {}};
  }

  void MarkWritten(size_t row, int32_t field) {
    CheckWritable(field);
    if (written_[row][field]) Fail(layout_.Fields[field].Name + " is given twice");
    written_[row][field] = true;
    rows_[row].Row.ValueLines[field] = line_;
  }

  void SetValue(size_t row, int32_t field, std::string_view text) {
    MarkWritten(row, field);
    rows_[row].Row.Values[field] = ParseFieldValue(layout_.Fields[field], text, file_, line_);
  }

  // Takes the line into the open memo block; false when the line ends the block.
  bool ContinueMemo(const SourceLine& line) {
    if (line.IsBlank()) {
      memo_->Lines.emplace_back();
      return true;
    }
    if (line.Indent <= memo_->Indent) {
      EndMemo();
      return false;
    }
    const int32_t base = memo_->Indent + 2;
    if (line.Indent < base)
      Fail("the lines of a memo block are indented two blanks more than its field");
    // For a field at indent 2 the text starts at 4, so a line at 6 keeps two leading blanks.
    memo_->Lines.push_back(std::string(line.Indent - base, ' ') + std::string(line.Content));
    return true;
  }

  void EndMemo() {
    // Blank lines at the end of the block are dropped; those before its last line of text stay.
    std::vector<std::string>& lines = memo_->Lines;
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) text += "\r\n";
      text += lines[i];
    }
    rows_[memo_->Row].Row.Values[memo_->Field] = std::move(text);
    memo_.reset();
  }

  struct Given {
    archive_seed::Value Parsed;
    int32_t Line;
  };

  const SeedHeader& header_;
  // Must be declared before groups_, whose initial size is taken from it.
  const TableLayout& layout_;
  const std::string& file_;
  std::vector<std::optional<Given>> groups_;
  std::vector<ParsedRow> rows_;
  // Per row of rows_, the fields that the row itself has given.
  std::vector<std::vector<bool>> written_;
  std::vector<size_t> open_;  // the rows that a deeper line may still belong to, by depth
  std::optional<OpenMemo> memo_;
  int32_t line_ = 0;
};

}  // namespace

std::vector<ParsedRow> ParseSeedRows(const std::vector<SourceLine>& lines, size_t first,
                                     const SeedHeader& header, const std::string& file) {
  RowReader reader(header, file);
  for (size_t i = first; i < lines.size(); ++i) reader.Read(lines[i]);
  return reader.Finish();
}

}  // namespace archive_seed
