/*
 * Copies one statement out of a SQL text, writing "?" for each :name and listing the names in
 * Params. The scanner starts at Position and stores its end there, so repeated calls with the same
 * Position walk through a script statement by statement. Quoted texts, bracketed names and
 * comments are copied as units, which keeps a colon or semicolon inside them from being
 * interpreted.
 */
#include "dbengine/components/sql_param_parser.h"

namespace arca {

namespace {

bool IsNameChar(char c) {
  // Plain char may be signed; without the cast, bytes from 128 up could be negative and fail the
  // range tests.
  const auto code = static_cast<unsigned char>(c);
  return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || code == '_' ||
         (code >= '0' && code <= '9') || (code >= 128 && code <= 254) || code == '!' ||
         code == '$' || code == '@';
}

class TSQLScanner {
 public:
  TSQLScanner(std::string_view sql, TSQLPosition& position)
      : FSQL(sql),
        FPos(position.Offset),
        FLine(position.Line),
        FLineStart(position.Offset -
                   std::min<size_t>(position.Offset, size_t(position.Column - 1))) {}

  bool AtEnd() const { return FPos >= FSQL.size(); }
  // Yields a zero character past the end, so two-character marks can be tested without a bounds
  // check.
  char Peek(size_t ahead = 0) const {
    return FPos + ahead < FSQL.size() ? FSQL[FPos + ahead] : '\0';
  }

  // Copies blanks and comments, counting their line breaks.
  void CopyBlanksAndComments(std::string& out) {
    while (!AtEnd()) {
      const char c = Peek();
      if (static_cast<unsigned char>(c) <= 32) {
        CopyBlank(out);
      } else if (c == '-' && Peek(1) == '-') {
        while (!AtEnd() && Peek() != '\n' && Peek() != '\r') out += FSQL[FPos++];
      } else if (c == '/' && Peek(1) == '*') {
        out += "/*";
        FPos += 2;
        while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/')) {
          // Line breaks inside a block comment go through CopyBlank to keep the line count right;
          // a "--" comment stops before its break, which the outer loop then counts.
          if (Peek() == '\n' || Peek() == '\r')
            CopyBlank(out);
          else
            out += FSQL[FPos++];
        }
        CopyUpTo(out, 2);
      } else {
        return;
      }
    }
  }

  // Copies a quoted text whole (a doubled quote stands for itself), or a bracketed name.
  void CopyDelimited(std::string& out, char closing) {
    // The opening mark is copied first, or a quote would be taken for its own end.
    out += FSQL[FPos++];
    while (!AtEnd()) {
      const char c = FSQL[FPos++];
      out += c;
      if (c != closing) continue;
      if (closing != ']' && Peek() == closing) {
        out += FSQL[FPos++];
        continue;
      }
      return;
    }
  }

  // The parameter name after ":": quoted, bracketed, or a run of name characters.
  std::string ReadParameterName() {
    ++FPos;
    std::string name;
    if (Peek() == '"') {
      ++FPos;
      while (!AtEnd()) {
        const char c = FSQL[FPos++];
        if (c == '"') {
          // A doubled quote stands for one: :"a""b" gives the name a"b.
          if (Peek() != '"') break;
          ++FPos;
        }
        name += c;
      }
    } else if (Peek() == '[') {
      ++FPos;
      while (!AtEnd() && Peek() != ']') name += FSQL[FPos++];
      if (!AtEnd()) ++FPos;
    } else {
      while (!AtEnd() && IsNameChar(Peek())) name += FSQL[FPos++];
    }
    return name;
  }

  void CopyChar(std::string& out) { out += FSQL[FPos++]; }
  void Skip() { ++FPos; }

  void Store(TSQLPosition& position) const {
    position.Offset = FPos;
    position.Line = FLine;
    position.Column = static_cast<int32_t>(FPos - FLineStart + 1);
  }

 private:
  void CopyBlank(std::string& out) {
    const char c = FSQL[FPos++];
    out += c;
    // CR followed by LF is a single line break.
    if (c == '\r' && Peek() == '\n') out += FSQL[FPos++];
    if (c == '\r' || c == '\n') {
      ++FLine;
      FLineStart = FPos;
    }
  }
  void CopyUpTo(std::string& out, size_t count) {
    for (size_t i = 0; i < count && !AtEnd(); ++i) out += FSQL[FPos++];
  }

  std::string_view FSQL;
  size_t FPos;
  int32_t FLine;
  size_t FLineStart;
};

}  // namespace

std::string ParseSQLStatement(std::string_view SQL, TSQLPosition& Position, TArcaParams* Params) {
  if (Params != nullptr) Params->Clear();
  TSQLScanner scanner(SQL, Position);
  std::string out;
  while (true) {
    scanner.CopyBlanksAndComments(out);
    if (scanner.AtEnd()) break;
    const char c = scanner.Peek();
    if (c == '\'' || c == '"') {
      scanner.CopyDelimited(out, c);
    } else if (c == '[') {
      scanner.CopyDelimited(out, ']');
    } else if (c == ':') {
      const std::string name = scanner.ReadParameterName();
      // A repeated name gets another parameter each time, so the list matches the "?" marks by
      // position. The type starts as ftUnknown, which EncodeParams refuses.
      if (Params != nullptr) Params->CreateParam(platform::ftUnknown, name);
      out += '?';
    } else if (c == ';') {
      scanner.Skip();
      // The semicolon is dropped, but blanks and comments after it still go to this statement,
      // leaving Position at the next statement's first character or at the end.
      scanner.CopyBlanksAndComments(out);
      break;
    } else {
      scanner.CopyChar(out);
    }
  }
  scanner.Store(Position);
  return out;
}

}  // namespace arca
