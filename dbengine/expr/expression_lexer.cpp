// Loading, token scanning, token text, predicates and marks of TExpressionParser.
#include "dbengine/expr/expression_parser.h"

#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/util/engine_strings.h"
#include "platform/rtl/text_utils.h"

namespace arca {

namespace {

// Turns the loaded text into one current token at a time. NextToken skips blanks and comments,
// records where the token starts with its line and column, and lets ScanToken move the read
// position past it, so a token's text is the range between that start and the read position. The
// pointers refer to FExpression, whose terminating NUL marks the end in place of a length.
// SetExpression has to come first, then NextToken; the marks remember a token's start so that a
// longer stretch of source can be fetched after more tokens were read.
bool IsLineEnd(char c) {
  return c == 0 || c == '\n' || c == '\r';
}

bool IsExponent(char c) {
  return c == 'E' || c == 'e';
}

}  // namespace

TExpressionParser::TExpressionParser(void* owner, TStatementParseHooks* hooks)
    : FOwner(owner), FHooks(hooks) {}

// The text must not be a view of this parser's own copy, because that copy is cleared before the
// text is read. Views handed out for an earlier text end their life here.
void TExpressionParser::SetExpression(std::string_view text, int32_t lineOffset,
                                      int32_t columnOffset) {
  ClearExpression();
  const size_t end = text.find('\0');
  FExpression.assign(text.substr(0, end));
  FLoaded = true;
  // Set only after the assignment, which may move the buffer. FExpression must stay unchanged from
  // here until the next load or clear.
  FPtr = FTokenPtr = FStringPtr = FLinePtr = FExpression.c_str();
  FLastPtr = FStatementPtr = FExpressionPtr = FSaveTokenPtr = nullptr;
  FToken = tkEnd;
  FLine = FTokenLine = FSaveTokenLine = lineOffset;
  FColumnOffset = FTokenColumn = FSaveTokenColumn = columnOffset;
  FNestingDepth = 0;
}

void TExpressionParser::ClearExpression() {
  if (!FLoaded) return;
  FExpression.clear();
  FLoaded = false;
  FPtr = FTokenPtr = FStringPtr = FLastPtr = FStatementPtr = FExpressionPtr = FLinePtr = nullptr;
  FSaveTokenPtr = nullptr;
  FToken = tkEnd;
  FLine = 0;
}

// Call it with FPtr already past the line break, since FPtr becomes the first character of the new
// line.
void TExpressionParser::NewLine() {
  ++FLine;
  FColumnOffset = 1;
  FLinePtr = FPtr;
}

// CR LF counts as one line break, a lone CR or LF as one each. At the NUL nothing moves, so a
// caller cannot step over the end.
void TExpressionParser::AdvanceChar() {
  const char c = *FPtr;
  if (c == '\n') {
    ++FPtr;
    NewLine();
  } else if (c == '\r') {
    ++FPtr;
    if (*FPtr == '\n') ++FPtr;
    NewLine();
  } else if (c != 0) {
    ++FPtr;
  }
}

void TExpressionParser::SkipBlanks() {
  for (;;) {
    const auto c = static_cast<unsigned char>(*FPtr);
    if (c < 1 || c > 32) return;
    AdvanceChar();
  }
}

bool TExpressionParser::SkipComment() {
  if (FPtr[0] == '-' && FPtr[1] == '-') {
    FPtr += 2;
    while (!IsLineEnd(*FPtr)) ++FPtr;
    // The line break stays unread, so that the next SkipBlanks passes it through AdvanceChar and
    // the line gets counted.
    return true;
  }
  if (FPtr[0] != '/' || FPtr[1] != '*') return false;
  FPtr += 2;
  while (*FPtr != 0 && !(FPtr[0] == '*' && (FPtr[1] == '/' || FPtr[1] == 0))) AdvanceChar();
  // The loop also stops at the NUL and at a star right before it; both fail this test.
  if (FPtr[0] != '*' || FPtr[1] != '/') ExpectedTokenError('/');
  FPtr += 2;
  return true;
}

void TExpressionParser::SkipComments() {
  do {
    SkipBlanks();
  } while (SkipComment());
}

// Counts bytes. With a columnOffset of 5 the fourth character of the text is at 3 + 5 = 8; on
// later lines the offset is 1, so the third character is at 2 + 1 = 3.
int32_t TExpressionParser::ColumnOf(const char* ptr) const {
  return static_cast<int32_t>(ptr - FLinePtr) + FColumnOffset;
}

uint8_t TExpressionParser::NextToken() {
  if (!FLoaded) return FToken = tkEnd;
  // Taken before blanks and comments are skipped, so text fetched from a mark ends right behind
  // the previous token.
  FLastPtr = FPtr;
  SkipComments();
  FTokenPtr = FPtr;
  FTokenLine = FLine;
  FTokenColumn = ColumnOf(FPtr);
  ScanToken();
  return FToken;
}

void TExpressionParser::ScanToken() {
  const char c = *FPtr;
  if (IsIdentStartChar(c)) {
    ++FPtr;
    while (IsIdentChar(*FPtr) || IsIdentSymbolChar(*FPtr)) ++FPtr;
    FToken = tkIdentifier;
  } else if (c == '#') {
    // A "#" without digits still becomes a tkCharCode; ParseConstant refuses it.
    ++FPtr;
    while (IsDigitChar(*FPtr)) ++FPtr;
    FToken = tkCharCode;
  } else if (c == '\'') {
    ScanDelimited('\'', tkString);
  } else if (c == '"') {
    ScanDelimited('"', tkQuotedName);
  } else if (c == '[') {
    ScanDelimited(']', tkBracketName);
  } else if (IsDigitChar(c) || (c == '.' && IsDigitChar(FPtr[1]))) {
    ScanNumber();
  } else if (c == 0) {
    FToken = tkEnd;
  } else {
    ++FPtr;
    // A character's code cannot collide with the tk codes 1 to 7, because SkipBlanks has already
    // consumed the codes 1 to 32.
    FToken = static_cast<uint8_t>(c);
  }
}

void TExpressionParser::ScanDelimited(char closing, uint8_t code) {
  // Quotes stand for themselves when doubled; a bracketed name has no escape.
  const bool doubling = closing != ']';
  const char* p = FPtr + 1;
  for (;;) {
    // Tested before the closing character, so a delimited token cannot span lines and a forgotten
    // quote does not swallow the lines below.
    if (IsLineEnd(*p)) {
      FPtr = FStringPtr = p - 1;
      FToken = code;
      ExpectedTokenError(closing);
    }
    if (*p == closing) {
      if (doubling && p[1] == closing) {
        // Both quotes are stepped over and stay in the raw text: 'it''s' is one token, and
        // TokenAsString later collapses the pair.
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    ++p;
  }
  FPtr = FStringPtr = p;
  FToken = code;
}

void TExpressionParser::ScanNumber() {
  // Digits alone make an integer. A number continues with digits, periods (only the first when it
  // starts with one), exponents and a sign right after an exponent, and is then a float, which the
  // grammar converts (and rejects when it does not convert).
  const bool periodStart = *FPtr == '.';
  FToken = periodStart ? tkFloat : tkInteger;
  if (periodStart) ++FPtr;
  // The first character is a digit or a period already passed, so looking back at FPtr[-1] stays
  // inside the token. "1.5E+3" is one float, while "1+2" stops at the plus sign, which does not
  // follow an exponent. "1.2.3" is also one token, but ".5.2" ends before its second period.
  for (;;) {
    const char c = *FPtr;
    if (IsDigitChar(c)) {
      ++FPtr;
    } else if (IsExponent(c) || (c == '.' && !periodStart) ||
               ((c == '+' || c == '-') && IsExponent(FPtr[-1]))) {
      ++FPtr;
      FToken = tkFloat;
    } else {
      return;
    }
  }
}

std::string_view TExpressionParser::TokenLiteralString() const {
  if (FTokenPtr == nullptr || FPtr < FTokenPtr) return {};
  return {FTokenPtr, static_cast<size_t>(FPtr - FTokenPtr)};
}

std::string_view TExpressionParser::SaveTokenLiteralString() const {
  if (FSaveTokenPtr == nullptr || FPtr < FSaveTokenPtr) return {};
  return {FSaveTokenPtr, static_cast<size_t>(FPtr - FSaveTokenPtr)};
}

std::string TExpressionParser::TokenAsString() const {
  std::string_view text = TokenLiteralString();
  if (FToken == tkBracketName || FToken == tkString || FToken == tkQuotedName) {
    const char* first = FTokenPtr + 1;
    const char* last = FStringPtr - 1;
    // Between the delimiters; for '' both pointers meet and the value is empty.
    text = last > first ? std::string_view(first, static_cast<size_t>(last - first))
                        : std::string_view();
  }
  return RemoveDoubledQuotes(FToken == tkString ? '\'' : ' ', text);
}

bool TExpressionParser::TokenIsSymbol() const {
  return FToken == tkIdentifier || FToken == tkBracketName || FToken == tkQuotedName;
}

bool TExpressionParser::TokenIsString() const {
  return FToken == tkString;
}

bool TExpressionParser::CheckTokenSymbol(std::string_view keyword) const {
  // Keywords are ASCII, and identifiers hold no quotes: the raw text is the token's value.
  return FToken == tkIdentifier && platform::SameText(TokenLiteralString(), keyword);
}

bool TExpressionParser::CheckTokenString(std::string_view text) const {
  return FToken == tkString && CompareTextInsensitive(TokenAsString(), text) == 0;
}

// On a mismatch nothing is read, so callers can test several alternatives in turn.
bool TExpressionParser::SkipToken(uint8_t code) {
  if (FToken != code) return false;
  NextToken();
  return true;
}

void TExpressionParser::ErrorIfNotToken(uint8_t code) {
  if (FToken != code) ExpectedTokenError(static_cast<char>(code));
}

void TExpressionParser::ErrorIfNotSkipToken(uint8_t code) {
  ErrorIfNotToken(code);
  NextToken();
}

// Unlike ErrorIfNotSkipToken, this leaves the keyword current.
void TExpressionParser::ErrorIfNotSymbol(std::string_view keyword) {
  if (!CheckTokenSymbol(keyword)) ExpectedExpressionError(keyword, false);
}

void TExpressionParser::MarkStatement() {
  FStatementPtr = FTokenPtr;
}

// Empty until a token has been read past since the mark. The view points into FExpression and
// lasts only as long as the loaded text.
std::string_view TExpressionParser::StatementAsString() const {
  if (FStatementPtr == nullptr || FLastPtr == nullptr || FLastPtr < FStatementPtr) return {};
  return {FStatementPtr, static_cast<size_t>(FLastPtr - FStatementPtr)};
}

void TExpressionParser::MarkExpression() {
  FExpressionPtr = FTokenPtr;
}

std::string TExpressionParser::ExpressionAsString() const {
  if (FExpressionPtr == nullptr || FLastPtr == nullptr || FLastPtr < FExpressionPtr) return {};
  return RemoveLineBreaks({FExpressionPtr, static_cast<size_t>(FLastPtr - FExpressionPtr)});
}

void TExpressionParser::MarkSaveToken() {
  FSaveTokenPtr = FTokenPtr;
  FSaveTokenLine = FTokenLine;
  FSaveTokenColumn = FTokenColumn;
}

// The literal runs through the current token, so a caller that reads further tokens into the node
// must assign TokenLiteral again, as ParseColumnReference does.
TExpTokenTreePtr TExpressionParser::GetNewExpToken() const {
  TExpTokenTreePtr token(new TExpToken);
  token->TokenLiteral = SaveTokenLiteralString();
  token->Line = FSaveTokenLine;
  token->Column = FSaveTokenColumn;
  token->SourceObject = ObjectContext;
  return token;
}

}  // namespace arca
