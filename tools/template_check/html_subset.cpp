/*
 * Parses a template source in one forward pass and collects its title and text blocks, stopping at
 * the first breach of the subset. A table of element rules drives the checks on nesting,
 * attributes and text. Opening tags push onto a stack of open elements and, for paragraph-like
 * elements, onto a parallel stack of text blocks; text goes to the innermost block, and closing
 * tags move finished blocks to the result. A breach is thrown as a Problem from any depth and
 * caught once, at the top. The line counter must follow every move of the position, since messages
 * depend on it.
 */
#include "html_subset.h"

#include <algorithm>
#include <array>

namespace template_check {
namespace {

enum class Content {
  kVoid,      // no content, no closing tag (meta, br)
  kText,      // text only (title)
  kInline,    // text and inline elements
  kFlow,      // inline content and the elements listed as children (table cells)
  kElements,  // only the elements listed as children
};

// Each kind of attribute value has its own test in ValueIsValid; a new kind needs a case there, or
// its values are refused.
enum class Value { kAlign, kVAlign, kPercent, kSmallNumber, kListType, kLanguage, kCharset };

struct AttributeRule {
  std::string_view name;
  Value value;
};

struct ElementRule {
  std::string_view name;
  Content content;
  std::string_view children;  // space-separated names besides inline elements
  std::vector<AttributeRule> attributes;
  bool text_block;  // collects its text as one TextBlock
};

// Open elements keep pointers into this table, which works because it is static and never changes.
// To admit an element, add its row and also name it in the children of its parents, unless
// IsInline covers it.
const std::vector<ElementRule>& Rules() {
  static const std::vector<AttributeRule> kParagraph = {{"align", Value::kAlign}};
  static const std::vector<AttributeRule> kCell = {{"align", Value::kAlign},
                                                   {"valign", Value::kVAlign},
                                                   {"width", Value::kPercent},
                                                   {"colspan", Value::kSmallNumber}};
  static const std::vector<ElementRule> rules = {
      {"html", Content::kElements, "head body", {{"lang", Value::kLanguage}}, false},
      {"head", Content::kElements, "meta title", {}, false},
      {"meta", Content::kVoid, "", {{"charset", Value::kCharset}}, false},
      {"title", Content::kText, "", {}, true},
      {"body", Content::kElements, "h1 h2 h3 p ul ol table", {}, false},
      {"h1", Content::kInline, "", kParagraph, true},
      {"h2", Content::kInline, "", kParagraph, true},
      {"h3", Content::kInline, "", kParagraph, true},
      {"p", Content::kInline, "", kParagraph, true},
      {"b", Content::kInline, "", {}, false},
      {"i", Content::kInline, "", {}, false},
      {"u", Content::kInline, "", {}, false},
      {"br", Content::kVoid, "", {}, false},
      {"ul", Content::kElements, "li", {}, false},
      {"ol", Content::kElements, "li", {{"type", Value::kListType}}, false},
      {"li", Content::kInline, "", {}, true},
      {"table",
       Content::kElements,
       "tr",
       {{"border", Value::kSmallNumber},
        {"cellpadding", Value::kSmallNumber},
        {"cellspacing", Value::kSmallNumber},
        {"width", Value::kPercent}},
       false},
      {"tr", Content::kElements, "td th", {}, false},
      {"td", Content::kFlow, "p ul ol", kCell, true},
      {"th", Content::kFlow, "p ul ol", kCell, true},
  };
  return rules;
}

const ElementRule* FindRule(std::string_view name) {
  for (const ElementRule& rule : Rules())
    if (rule.name == name) return &rule;
  return nullptr;
}

bool IsInline(std::string_view name) {
  return name == "b" || name == "i" || name == "u" || name == "br";
}

// Compares whole words. For "meta title" and "title", the first round reads "meta" at 0 to 4 and
// moves to 5; the second finds no further blank, takes the end of the list and matches. An empty
// list matches nothing.
bool ListsName(std::string_view list, std::string_view name) {
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(' ', start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValueIsValid(Value kind, std::string_view v) {
  switch (kind) {
    case Value::kAlign:
      return v == "left" || v == "center" || v == "right" || v == "justify";
    case Value::kVAlign:
      return v == "top" || v == "middle" || v == "bottom";
    case Value::kPercent:
      // One to three digits and a percent sign: "5%" and "100%" pass, "%" and "1000%" do not.
      return v.size() >= 2 && v.size() <= 4 && v.back() == '%' &&
             AllDigits(v.substr(0, v.size() - 1));
    case Value::kSmallNumber:
      // Numbers from 0 to 99; AllDigits refuses the empty value.
      return v.size() <= 2 && AllDigits(v);
    case Value::kListType:
      return v == "1" || v == "a" || v == "A";
    case Value::kLanguage:
      return v == "it";
    case Value::kCharset:
      return v == "utf-8";
  }
  return false;
}

bool IsBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
}

struct OpenElement {
  const ElementRule* rule;
  int line;
  std::vector<std::string_view> children;
  std::size_t block;  // index into the open text blocks, or npos
};

class Parser {
 public:
  explicit Parser(std::string_view source) : s_(source) {}

  // Keeps what was collected before a breach next to the error. The result is moved out, so a
  // parser is good for one run.
  ParseResult Run() {
    try {
      ParseAll();
    } catch (const Problem& problem) {
      result_.error = problem;
    }
    return std::move(result_);
  }

 private:
  [[noreturn]] void Fail(std::string message) const { FailAt(line_, std::move(message)); }
  [[noreturn]] static void FailAt(int line, std::string message) {
    throw Problem{line, std::move(message)};
  }

  bool StartsWith(std::string_view prefix) const { return s_.substr(pos_).starts_with(prefix); }

  // Counts the line breaks it passes and stops at the end of the source. Moving pos_ any other way
  // needs line_ updated by hand, as Text does.
  void Advance(std::size_t n) {
    for (std::size_t i = 0; i < n && pos_ < s_.size(); ++i, ++pos_)
      if (s_[pos_] == '\n') ++line_;
  }

  void ParseAll() {
    SkipBlank();
    // The doctype is optional, is 15 characters long and is accepted here alone, before anything
    // but blanks.
    if (StartsWith("<!DOCTYPE html>")) Advance(15);
    while (pos_ < s_.size()) {
      // Comments and closing tags also begin with "<", so they must be tested before the opening
      // tag.
      if (StartsWith("<!--")) {
        Comment();
      } else if (StartsWith("</")) {
        CloseTag();
      } else if (s_[pos_] == '<') {
        OpenTag();
      } else {
        Text();
      }
    }
    if (!stack_.empty()) Fail("<" + std::string(stack_.back().rule->name) + "> is not closed");
    // An empty or blank source ends up here, as the loop finds nothing to refuse.
    if (!saw_html_) Fail("the document has no <html> element");
  }

  void SkipBlank() {
    while (pos_ < s_.size() && IsBlank(s_.substr(pos_, 1))) Advance(1);
  }

  void Comment() {
    // The search starts after the four opening characters, so "<!-->" does not close itself.
    const std::size_t end = s_.find("-->", pos_ + 4);
    if (end == std::string_view::npos) Fail("comment is not closed");
    if (s_.substr(pos_ + 4, end - pos_ - 4).find("--") != std::string_view::npos)
      Fail("comment holds \"--\"");
    Advance(end + 3 - pos_);
  }

  // Capitals are not part of a name, so "<P>" fails here. The result is a view into the source.
  std::string_view Name() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() &&
           ((s_[pos_] >= 'a' && s_[pos_] <= 'z') || (s_[pos_] >= '0' && s_[pos_] <= '9')))
      Advance(1);
    if (pos_ == start) Fail("expected a lower-case name");
    return s_.substr(start, pos_ - start);
  }

  void OpenTag() {
    // A tag may span lines, so its first line is kept for the text block before the attributes are
    // read.
    const int line = line_;
    Advance(1);
    const std::string_view name = Name();
    const ElementRule* rule = FindRule(name);
    if (rule == nullptr) Fail("element <" + std::string(name) + "> is not in the template subset");
    CheckPlacement(*rule);
    std::vector<std::string_view> seen;
    for (;;) {
      SkipBlank();
      if (pos_ >= s_.size()) Fail("tag <" + std::string(name) + "> is not finished");
      if (s_[pos_] == '>') break;
      // Skips the slash alone; the ">" is left for the Advance after the loop, which serves both
      // endings.
      if (StartsWith("/>")) {
        if (rule->content != Content::kVoid) Fail("<" + std::string(name) + "/> must have content");
        Advance(1);
        break;
      }
      const std::string_view attribute = Name();
      if (std::find(seen.begin(), seen.end(), attribute) != seen.end())
        Fail("attribute " + std::string(attribute) + " is repeated");
      seen.push_back(attribute);
      if (!StartsWith("=\""))
        Fail("attribute " + std::string(attribute) + " needs a value in double quotes");
      Advance(2);
      const std::size_t end = s_.find('"', pos_);
      if (end == std::string_view::npos) Fail("attribute value is not closed");
      const std::string_view value = s_.substr(pos_, end - pos_);
      Advance(end + 1 - pos_);
      const auto it = std::find_if(rule->attributes.begin(), rule->attributes.end(),
                                   [&](const AttributeRule& a) { return a.name == attribute; });
      if (it == rule->attributes.end())
        Fail("<" + std::string(name) + "> takes no attribute " + std::string(attribute));
      if (!ValueIsValid(it->value, value))
        Fail("value \"" + std::string(value) + "\" of " + std::string(attribute) +
             " is not allowed");
    }
    Advance(1);
    if (rule->name == "html") saw_html_ = true;
    // Recorded before void elements return, because CheckChildren must count <meta>.
    if (!stack_.empty()) stack_.back().children.push_back(rule->name);
    if (rule->name == "br") {
      if (!blocks_.empty()) blocks_.back().text += '\n';
      return;
    }
    if (rule->content == Content::kVoid) return;
    std::size_t block = std::string::npos;
    if (rule->text_block) {
      blocks_.push_back(TextBlock{"", line});
      block = blocks_.size() - 1;
    }
    stack_.push_back(OpenElement{rule, line, {}, block});
  }

  // A child is allowed by name or, in inline and flow content, as an inline element. So <td> takes
  // <p> by its list and <b> by its content, while <li> takes <b> but not <p>.
  void CheckPlacement(const ElementRule& rule) const {
    if (stack_.empty()) {
      if (rule.name != "html" || saw_html_) Fail("only one <html> element may stand at the top");
      return;
    }
    const ElementRule& parent = *stack_.back().rule;
    const bool allowed =
        ListsName(parent.children, rule.name) ||
        ((parent.content == Content::kInline || parent.content == Content::kFlow) &&
         IsInline(rule.name));
    if (!allowed)
      Fail("<" + std::string(rule.name) + "> may not stand in <" + std::string(parent.name) + ">");
  }

  void CloseTag() {
    Advance(2);
    const std::string_view name = Name();
    if (pos_ >= s_.size() || s_[pos_] != '>')
      Fail("closing tag </" + std::string(name) + "> is not finished");
    Advance(1);
    // Only the innermost open element may close, so "<b><i></b>" is refused.
    if (stack_.empty() || stack_.back().rule->name != name)
      Fail("</" + std::string(name) + "> closes no open element");
    const OpenElement element = std::move(stack_.back());
    stack_.pop_back();
    CheckChildren(element);
    if (element.block != std::string::npos) {
      // Blocks nest just as their elements do, so the last open block belongs to the element being
      // closed. A <p> inside a <td> is therefore stored before the cell's own block.
      TextBlock block = std::move(blocks_.back());
      blocks_.pop_back();
      // The title is copied first, since the next line moves the text away.
      if (name == "title") result_.document.title = block.text;
      result_.document.blocks.push_back(std::move(block));
    }
  }

  void CheckChildren(const OpenElement& element) const {
    const auto count = [&](std::string_view n) {
      return std::count(element.children.begin(), element.children.end(), n);
    };
    const std::string_view name = element.rule->name;
    if (name == "html" && element.children != std::vector<std::string_view>{"head", "body"})
      Fail("<html> must hold <head> and then <body>");
    if (name == "head" && (count("meta") != 1 || count("title") != 1))
      Fail("<head> must hold one <meta charset=\"utf-8\"> and one <title>");
  }

  void Text() {
    // Without a further "<", find returns npos, the largest value, and min picks the end of the
    // source.
    const std::size_t end = std::min(s_.find('<', pos_), s_.size());
    const std::string_view raw = s_.substr(pos_, end - pos_);
    // Blanks may stand anywhere, even between table rows. They still go to the open block, so
    // "<b>a</b> <i>b</i>" reads "a b".
    if (IsBlank(raw)) {
      AppendText(std::string(raw));
      Advance(raw.size());
      return;
    }
    const int text_line =
        line_ + static_cast<int>(
                    std::count(raw.begin(), raw.begin() + raw.find_first_not_of(" \t\r\n"), '\n'));
    if (stack_.empty()) FailAt(text_line, "text outside the document");
    const Content content = stack_.back().rule->content;
    if (content == Content::kElements)
      FailAt(text_line, "text may not stand in <" + std::string(stack_.back().rule->name) + ">");
    std::string decoded;
    // Counts lines while decoding, so a stray ">" or unknown entity is reported on its own line.
    for (std::size_t i = 0; i < raw.size();) {
      if (raw[i] == '>') Fail("write \">\" in text as &gt;");
      if (raw[i] != '&') {
        if (raw[i] == '\n') ++line_;
        decoded += raw[i];
        ++i;
        continue;
      }
      // The names include the semicolon, so "&amp" without it is unknown. The non-breaking space
      // becomes its two UTF-8 bytes, which AppendText does not treat as a blank and so never
      // merges.
      static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kEntities = {
          {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xC2\xA0"}}};
      const auto it = std::find_if(kEntities.begin(), kEntities.end(), [&](const auto& e) {
        return raw.substr(i).starts_with(e.first);
      });
      if (it == kEntities.end())
        Fail("unknown entity; only &amp; &lt; &gt; &quot; &nbsp; are allowed");
      decoded += it->second;
      i += it->first.size();
    }
    // Set directly, because the loop has already counted the line breaks and Advance would count
    // them twice.
    pos_ = end;
    AppendText(decoded);
  }

  // Line breaks and runs of blanks in the source read as one blank, as HTML readers do.
  void AppendText(const std::string& text) {
    // Only blanks between structural elements come here without an open block; visible text was
    // refused there.
    if (blocks_.empty()) return;
    std::string& target = blocks_.back().text;
    for (char c : text) {
      const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
      // Looks at what is stored already, so blanks merge across calls too: "a " followed by " b"
      // gives "a b". Blanks at the start of a block or after a <br> vanish, while one at the end
      // stays.
      if (blank && (target.empty() || target.back() == ' ' || target.back() == '\n')) continue;
      target += blank ? ' ' : c;
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool saw_html_ = false;
  std::vector<OpenElement> stack_;
  std::vector<TextBlock> blocks_;  // text blocks still open, innermost last
  ParseResult result_;
};

}  // namespace

// The result owns its strings, so the source need not outlive the call.
ParseResult ParseTemplateSource(std::string_view source) {
  return Parser(source).Run();
}

}  // namespace template_check
