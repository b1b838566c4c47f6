// TImportParser: cuts the text of a delimited import file into tokens (field texts, quoted
// strings, field delimiters, line breaks and the end) without copying it.
//
// The parser walks pointers over a NUL-terminated buffer that the caller owns and keeps alive.
// The driver calls NextToken until the end, and IncLine after each line break it consumed. Errors
// are raised as engine errors with ErrorCode, the message, the current line and the column of the
// current token, and the table and database names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/storage/errors/engine_error_codes.h"

namespace arca {

// Token kinds other than these are the character itself: the field delimiter, CR or LF.
inline constexpr char kImportTokenEnd = 0;
inline constexpr char kImportTokenText = 1;
inline constexpr char kImportTokenSingleQuoted = 3;
inline constexpr char kImportTokenDoubleQuoted = 4;

class TImportParser {
 public:
  explicit TImportParser(void* Owner);
  ~TImportParser();
  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  void* Owner() const { return FOwner; }

  char FieldDelimiter() const { return FFieldDelimiter; }
  void SetFieldDelimiter(char Value) { FFieldDelimiter = Value; }
  TEngineErrorCode ErrorCode() const { return FErrorCode; }
  void SetErrorCode(TEngineErrorCode Value) { FErrorCode = Value; }
  const std::string& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(std::string_view Value) { FErrorDBName = Value; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value) { FErrorTableName = Value; }
  // Appended to every error message after " in ".
  const std::string& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(std::string_view Value) { FErrorContext = Value; }

  // Starts on a new NUL-terminated text: line 1, no token yet.
  void SetExpression(const char* Buffer);
  // The next line starts at the scan position.
  void IncLine();
  // Passes over blanks (character 32 only).
  void SkipBlanks();
  // Reads the next token and returns its kind. At the end of the text the kind is
  // kImportTokenEnd, again on every further call. A quoted string that a line break or the end
  // cuts short raises ExpectedTokenError with its quote character.
  char NextToken();

  char Token() const { return FToken; }
  const char* TokenPtr() const { return FTokenPtr; }
  int32_t CurLine() const { return FCurLine; }
  // Column of the current token in its line, from 1.
  int32_t CurColumn() const;

  // The token's characters exactly as in the input, quotes included.
  std::string TokenLiteralString() const;
  // A quoted string without its quotes and with each doubled quote of its kind made single; any
  // other token with each doubled ' or " made single.
  std::string TokenAsString() const;

  bool CheckToken(char Kind) const { return FToken == Kind; }
  // A field text equal to Text, ignoring case.
  bool CheckTokenSymbol(std::string_view Text) const;
  // A quoted string equal to Text, ignoring case.
  bool CheckTokenString(std::string_view Text) const;

  // "Missing <c> in <context>" at a line break or the end, otherwise
  // "Expected <c> but instead found <token> in <context>".
  [[noreturn]] void ExpectedTokenError(char Expected) const;
  // The same with a text, "Missing" only at the end of the text.
  [[noreturn]] void ExpectedExpressionError(std::string_view Expected) const;
  // "Invalid expression <token> found  in <context>".
  [[noreturn]] void InvalidExpressionError() const;
  // "<message> in <context>".
  [[noreturn]] void InvalidError(std::string_view Message) const;

 private:
  [[noreturn]] void RaiseParseError(const std::string& Message) const;

  void* FOwner;
  char FFieldDelimiter = 0;  // none until set
  TEngineErrorCode FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
  const char* FExpression = nullptr;
  const char* FPtr = nullptr;
  const char* FTokenPtr = nullptr;
  char FToken = kImportTokenEnd;
  const char* FStringPtr = nullptr;
  int32_t FCurLine = 0;
  const char* FLinePtr = nullptr;
};

}  // namespace arca
