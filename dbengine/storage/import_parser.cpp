/*
 * Scans delimited text one token at a time by moving pointers through the caller's buffer.
 * NextToken leaves the token's start in FTokenPtr and its end in FPtr, and the text, column and
 * check methods work from what it left there. SetExpression has to come first, and IncLine follows
 * a consumed line break so that errors carry the right line and column. The error methods build a
 * message and hand it to RaiseParseError, which passes it to the engine.
 */
#include "dbengine/storage/import_parser.h"

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/util/engine_strings.h"

namespace arca {
namespace {

bool IsLineEnd(char c) {
  return c == '\0' || c == '\r' || c == '\n';
}

}  // namespace

TImportParser::TImportParser(void* Owner) : FOwner(Owner) {}

TImportParser::~TImportParser() {
  FExpression = FPtr = FTokenPtr = FStringPtr = FLinePtr = nullptr;
}

void TImportParser::SetExpression(const char* Buffer) {
  FExpression = FPtr = FTokenPtr = FStringPtr = FLinePtr = Buffer;
  FToken = kImportTokenEnd;
  FCurLine = 1;
}

void TImportParser::IncLine() {
  ++FCurLine;
  FLinePtr = FPtr;
}

void TImportParser::SkipBlanks() {
  if (FPtr == nullptr) return;
  while (*FPtr == ' ') ++FPtr;
}

char TImportParser::NextToken() {
  if (FPtr == nullptr) return FToken = kImportTokenEnd;  // no text set
  SkipBlanks();
  FTokenPtr = FPtr;
  const char c = *FPtr;
  if (c == '\'' || c == '"') {
    ++FPtr;
    while (true) {
      if (*FPtr == c) {
        // Two quotes in a row stand for one and do not end the string, so both are passed: in
        // 'it''s' the scan stops at the last quote. Reading FPtr[1] stays inside the buffer
        // because *FPtr is a quote, not the NUL.
        if (FPtr[1] != c) break;
        FPtr += 2;
      } else if (IsLineEnd(*FPtr)) {
        // Left on the character before the line break; the token's text ends there.
        --FPtr;
        ExpectedTokenError(c);
      } else {
        ++FPtr;
      }
    }
    FStringPtr = ++FPtr;
    FToken = c == '\'' ? kImportTokenSingleQuoted : kImportTokenDoubleQuoted;
    return FToken;
  }
  if (IsLineEnd(c) || c == FFieldDelimiter) {
    // The closing NUL is not passed, so a further call finds it again and gives the end token. Two
    // delimiters in a row come out as two tokens with no text between them, which is how an empty
    // field shows.
    if (c != '\0') ++FPtr;
    FToken = c;
    return FToken;
  }
  while (!IsLineEnd(*FPtr) && *FPtr != FFieldDelimiter) ++FPtr;
  FToken = kImportTokenText;
  return FToken;
}

int32_t TImportParser::CurColumn() const {
  return static_cast<int32_t>(FTokenPtr - FLinePtr) + 1;
}

std::string TImportParser::TokenLiteralString() const {
  if (FTokenPtr == nullptr || FPtr <= FTokenPtr) return {};
  return std::string(FTokenPtr, FPtr);
}

std::string TImportParser::TokenAsString() const {
  if (FToken == kImportTokenSingleQuoted || FToken == kImportTokenDoubleQuoted) {
    const char quote = *FTokenPtr;
    // FStringPtr is just past the closing quote, so taking off 2 drops both quotes: 'it''s' spans
    // 7 characters, and the 5 inside become it's.
    return RemoveDoubledQuotes(quote, std::string_view(FTokenPtr + 1, FStringPtr - FTokenPtr - 2));
  }
  return RemoveDoubledQuotes('\0', TokenLiteralString());
}

bool TImportParser::CheckTokenSymbol(std::string_view Text) const {
  return FToken == kImportTokenText && CompareTextInsensitive(TokenAsString(), Text) == 0;
}

bool TImportParser::CheckTokenString(std::string_view Text) const {
  return (FToken == kImportTokenSingleQuoted || FToken == kImportTokenDoubleQuoted) &&
         CompareTextInsensitive(TokenAsString(), Text) == 0;
}

void TImportParser::ExpectedTokenError(char Expected) const {
  const std::string expected(1, Expected);
  if (FTokenPtr == nullptr || IsLineEnd(*FTokenPtr))
    RaiseParseError("Missing " + expected + " in " + FErrorContext);
  RaiseParseError("Expected " + expected + " but instead found " + TokenLiteralString() + " in " +
                  FErrorContext);
}

void TImportParser::ExpectedExpressionError(std::string_view Expected) const {
  if (FTokenPtr == nullptr || *FTokenPtr == '\0')
    RaiseParseError("Missing " + std::string(Expected) + " in " + FErrorContext);
  RaiseParseError("Expected " + std::string(Expected) + " but instead found " +
                  TokenLiteralString() + " in " + FErrorContext);
}

void TImportParser::InvalidExpressionError() const {
  RaiseParseError("Invalid expression " + TokenLiteralString() + " found " + " in " +
                  FErrorContext);
}

void TImportParser::InvalidError(std::string_view Message) const {
  RaiseParseError(std::string(Message) + " in " + FErrorContext);
}

void TImportParser::RaiseParseError(const std::string& Message) const {
  // Without a text there is no line start to measure from, so the column is given as 0.
  const int32_t column = FTokenPtr != nullptr ? CurColumn() : 0;
  GetDataEngine()->RaiseError(FErrorCode, {}, {}, FErrorDBName, FErrorTableName, {}, {}, Message,
                              {}, {}, FCurLine, column);
}

}  // namespace arca
