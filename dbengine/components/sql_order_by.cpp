/*
 * Finds a statement's own ORDER BY and reads its columns, directions and NOCASE mark. The text is
 * first split into tokens that carry their parenthesis depth, which drops comments and reduces
 * literals to a symbol, so words inside them cannot match. The last ORDER BY at depth 0 is then
 * chosen, and a TReader walks the list from there. Reading ends after the list; whatever follows
 * it is not examined.
 */
#include "dbengine/components/sql_order_by.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace arca {

namespace {

// A word, a quoted name ("..." or [...]) or one other character; string literals stand as the
// symbol "'". Depth counts the parentheses around the token.
struct TToken {
  enum TKind : uint8_t { Word, Name, Symbol } Kind;
  std::string Text;
  int32_t Depth;
};

bool IsWordChar(char c) {
  // Bytes from 0x80 up count as word characters, so names in UTF-8 stay whole. Digits count too,
  // which makes a column number a Word.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Past the closing Quote of a quoted text starting at From; '' inside a literal is a quote.
size_t QuotedEnd(const std::string& Text, size_t From, char Quote) {
  size_t at = From;
  for (;;) {
    at = Text.find(Quote, at);
    if (at == std::string::npos) return Text.size();
    // Only single quotes are doubled here: in 'it''s' the search steps over the pair and ends
    // after the last quote. Without a closing quote the text's end is returned.
    if (Quote == '\'' && at + 1 < Text.size() && Text[at + 1] == '\'') {
      at += 2;
      continue;
    }
    return at + 1;
  }
}

std::vector<TToken> Tokens(const std::string& Text) {
  std::vector<TToken> tokens;
  int32_t depth = 0;
  size_t i = 0;
  while (i < Text.size()) {
    const char c = Text[i];
    const char next = i + 1 < Text.size() ? Text[i + 1] : '\0';
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && next == '-') {
      i = std::min(Text.find('\n', i), Text.size());
    } else if (c == '/' && next == '*') {
      const size_t end = Text.find("*/", i + 2);
      i = end == std::string::npos ? Text.size() : end + 2;
    } else if (c == '\'') {
      tokens.push_back({TToken::Symbol, "'", depth});
      i = QuotedEnd(Text, i + 1, '\'');
    } else if (c == '"' || c == '[') {
      const size_t end = QuotedEnd(Text, i + 1, c == '[' ? ']' : '"');
      // Drops both delimiters: for [ab] at 0, end is 4 and the length 4 - 0 - 2 = 2.
      tokens.push_back({TToken::Name, Text.substr(i + 1, end - i - 2), depth});
      i = end;
    } else if (IsWordChar(c)) {
      const size_t start = i;
      while (i < Text.size() && IsWordChar(Text[i])) ++i;
      tokens.push_back({TToken::Word, Text.substr(start, i - start), depth});
    } else {
      // Lowered before the push and raised after it, so both parentheses carry the outer depth:
      // "(a)" gives 0, 1, 0.
      if (c == ')') --depth;
      tokens.push_back({TToken::Symbol, std::string(1, c), depth});
      if (c == '(') ++depth;
      ++i;
    }
  }
  return tokens;
}

// Word must be given in upper case, as only the token is folded. A quoted name never matches, so a
// column called "ORDER" is not taken for the keyword.
bool IsWord(const TToken& Token, std::string_view Word) {
  if (Token.Kind != TToken::Word || Token.Text.size() != Word.size()) return false;
  for (size_t i = 0; i < Word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(Token.Text[i])) != Word[i]) return false;
  return true;
}

class TReader {
 public:
  TReader(std::vector<TToken> Tokens, size_t Start) : FTokens(std::move(Tokens)), FAt(Start) {}

  bool AtEnd() const { return FAt >= FTokens.size(); }
  // Valid only while AtEnd is false; the Skip methods test that first.
  const TToken& Current() const { return FTokens[FAt]; }
  void Skip() { ++FAt; }
  bool SkipWord(std::string_view Word) {
    if (AtEnd() || !IsWord(Current(), Word)) return false;
    ++FAt;
    return true;
  }
  bool SkipSymbol(char Symbol) {
    if (AtEnd() || Current().Kind != TToken::Symbol || Current().Text[0] != Symbol) return false;
    ++FAt;
    return true;
  }

 private:
  std::vector<TToken> FTokens;
  size_t FAt;
};

// A name or qualifier.name...; false for anything else.
bool ReadColumn(TReader& Reader, TOrderByColumn& Column) {
  bool quoted = false;
  for (;;) {
    if (Reader.AtEnd() || Reader.Current().Kind == TToken::Symbol) return false;
    // Overwritten for each part, so t.Name leaves just Name.
    Column.Name = Reader.Current().Text;
    quoted = Reader.Current().Kind == TToken::Name;
    Reader.Skip();
    if (!Reader.SkipSymbol('.')) break;
  }
  const std::string& name = Column.Name;
  // Unquoted 2 is a column number, while "2" in quotes is a name.
  if (quoted || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(c) != 0; }))
    return true;
  // At most four digits, which keeps stoi within range; the last line rejects 0.
  if (name.size() > 4) return false;
  Column.Number = std::stoi(name);
  Column.Name.clear();
  return Column.Number > 0;
}

}  // namespace

bool ParseOrderByColumns(const std::string& Text, TOrderByColumns& Result) {
  // On a false return Result may still hold the columns read before the failing item.
  Result = {};
  std::vector<TToken> tokens = Tokens(Text);
  size_t start = tokens.size();
  // Runs to the end so that a later match replaces an earlier one. With no match, or with nothing
  // after BY, start equals the token count and the test below fails.
  for (size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].Depth == 0 && IsWord(tokens[i], "ORDER") && IsWord(tokens[i + 1], "BY"))
      start = i + 2;
  if (start >= tokens.size()) return false;
  TReader reader(std::move(tokens), start);
  do {
    TOrderByColumn column;
    if (!ReadColumn(reader, column)) return false;
    if (reader.SkipWord("DESC") || reader.SkipWord("DESCENDING"))
      column.Descending = true;
    else if (!reader.SkipWord("ASC"))
      reader.SkipWord("ASCENDING");
    Result.Columns.push_back(std::move(column));
  } while (reader.SkipSymbol(','));
  // Read once, after the last item, and valid for the whole list, as in ORDER BY Name DESC NOCASE.
  Result.CaseInsensitive = reader.SkipWord("NOCASE");
  return true;
}

}  // namespace arca
