// TExpressionParser: the tokenizer of filter and SQL texts and the grammar that turns them into
// TExpToken trees.
//
// One parser serves one owner (a cursor for its filters, a statement handle for its SQL) and is
// reused: SetExpression loads a private copy of a text, NextToken reads the first token, and the
// owner either calls a ParseExpression level or reads keywords with the token routines. Every
// error raises EArcaEngineError through the engine object with ErrorCode, ErrorDBName,
// ErrorTableName, the message and the line and column of the token concerned; messages end with
// " in " + ErrorContext. A failed parse frees every node it made.
//
// Tokens (Token()): 0 end of text; tkIdentifier; tkBracketName "[...]"; tkString '...' (''
// stands for one quote); tkQuotedName "..." ("" stands for one); tkCharCode "#" and digits;
// tkInteger; tkFloat; any other character is a token of its own, by its code. Blanks (codes 1 to
// 32), "--" line comments and "/* */" block comments separate tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/expr/exp_token.h"
#include "dbengine/storage/errors/engine_error_codes.h"

namespace arca {

class TExpressionParser;

// What the SQL front end adds to the grammar: the parameter list of the statement and the
// sub-query of an IN (SELECT ...) predicate. A cursor's filter parser has none.
class TStatementParseHooks {
 public:
  virtual ~TStatementParseHooks() = default;
  // A "?" parameter node, appended to the statement's parameters in text order; not owned: it is
  // freed with its tree, also by a parse that fails after it.
  virtual void AddParameterToken(TExpToken* token) = 0;
  // A new query object for an IN sub-select of outerQuery, owned by the statement handle,
  // registered as a sub-query of outerQuery, asked for a live result and marked as a sub-select.
  // The object is the sub-query's TSubSelectLink (evaluation_links.h), which the evaluator asks.
  virtual void* NewSubQuery(void* outerQuery) = 0;
  // Parses the SELECT statement at the parser's current token into subQuery (the parser's
  // ObjectContext is subQuery meanwhile), leaving the first token after it current.
  virtual void ParseSubQuery(TExpressionParser& parser, void* subQuery, void* outerQuery) = 0;
  // The sub-query's statement text.
  virtual std::string SubQueryText(void* subQuery) = 0;
};

class TExpressionParser {
 public:
  // Token codes below the character tokens.
  static constexpr uint8_t tkEnd = 0;
  static constexpr uint8_t tkIdentifier = 1;
  static constexpr uint8_t tkBracketName = 2;
  static constexpr uint8_t tkString = 3;
  static constexpr uint8_t tkQuotedName = 4;
  static constexpr uint8_t tkCharCode = 5;
  static constexpr uint8_t tkInteger = 6;
  static constexpr uint8_t tkFloat = 7;

  // Nesting of parentheses and function arguments deeper than this is refused, so that no input
  // exhausts the stack of the parser or of the walks over its trees.
  static constexpr int32_t kMaxNestingDepth = 200;

  // owner: the cursor or statement handle (not owned); hooks: the statement's (not owned), or
  // null for a filter parser.
  explicit TExpressionParser(void* owner, TStatementParseHooks* hooks = nullptr);
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  void* Owner() const { return FOwner; }

  // Set by the owner before parsing.
  TEngineErrorCode ErrorCode = 0;
  std::string ErrorDBName;
  std::string ErrorTableName;
  std::string ErrorContext;
  // Stored into every new node's SourceObject.
  void* ObjectContext = nullptr;

  // --- Loading ---
  // Loads a copy of the text up to its first NUL. Line and column of the first character are
  // lineOffset and columnOffset; later lines count columns from 1. Call NextToken next.
  void SetExpression(std::string_view text, int32_t lineOffset, int32_t columnOffset);
  void ClearExpression();
  const std::string& Expression() const { return FExpression; }

  // --- Scanning ---
  // Skips blanks and comments and reads one token; returns its code. An unterminated block
  // comment, string, quoted or bracketed name raises the expected-token error for its closing
  // character.
  uint8_t NextToken();
  uint8_t Token() const { return FToken; }
  // Line and column of the current token's first character; of the saved token.
  int32_t CurLine() const { return FTokenLine; }
  int32_t CurColumn() const { return FTokenColumn; }
  int32_t CurSaveTokenLine() const { return FSaveTokenLine; }
  int32_t CurSaveTokenColumn() const { return FSaveTokenColumn; }

  // --- Token text ---
  // The raw text of the current token, delimiters included.
  std::string_view TokenLiteralString() const;
  // The raw text from the saved token's start to the end of the current token.
  std::string_view SaveTokenLiteralString() const;
  // The token's value: the text between the delimiters of names and strings, else the raw text;
  // doubled quotes collapsed (for a string '' only, for other tokens '' and "").
  std::string TokenAsString() const;

  // --- Predicates ---
  bool TokenIsSymbol() const;  // identifier, bracketed or quoted name
  bool TokenIsString() const;  // string literal
  // An identifier (only) equal to the keyword ignoring case: keywords in brackets or quotes are
  // names.
  bool CheckTokenSymbol(std::string_view keyword) const;
  // A string literal equal to the text ignoring case.
  bool CheckTokenString(std::string_view text) const;
  bool CheckToken(uint8_t code) const { return FToken == code; }
  // Reads past a token of that code and returns true; false otherwise.
  bool SkipToken(uint8_t code);
  void ErrorIfNotToken(uint8_t code);
  void ErrorIfNotSkipToken(uint8_t code);
  void ErrorIfNotSymbol(std::string_view keyword);

  // --- Marks ---
  void MarkStatement();
  // From the statement mark to the end of the previous token.
  std::string_view StatementAsString() const;
  void MarkExpression();
  // From the expression mark to the end of the previous token, without CR and LF.
  std::string ExpressionAsString() const;
  // Saves the current token as the start of the next node.
  void MarkSaveToken();
  // A new node: literal SaveTokenLiteralString, position of the saved token, SourceObject
  // ObjectContext.
  TExpTokenTreePtr GetNewExpToken() const;

  // --- Errors (none returns) ---
  // "Missing c in ..." at the end of a line or text, else "Expected c but instead found <token>
  // in ...", at the current token.
  [[noreturn]] void ExpectedTokenError(char c) const;
  // "Missing X in ..." at the end of the text, else "Expected X but instead found <text> in ...",
  // text and position of the saved token (saved) or of the current one.
  [[noreturn]] void ExpectedExpressionError(std::string_view expected, bool saved) const;
  // "Invalid expression <text> found  in ...".
  [[noreturn]] void InvalidExpressionError(bool saved) const;
  // message + " in " + ErrorContext at the current token.
  [[noreturn]] void GeneralError(std::string_view message) const;

  // --- Grammar (levels from the lowest precedence: OR, AND, NOT, comparisons and predicates,
  // + - ||, * / MOD, unary signs, primaries). Each returns at the first token that cannot
  // continue it and leaves that token current; none checks the end of the text. ---
  TExpTokenTreePtr ParseExpression1(TParseOptions options);
  TExpTokenTreePtr ParseExpression2(TParseOptions options);
  TExpTokenTreePtr ParseExpression3(TParseOptions options);
  TExpTokenTreePtr ParseExpression4(TParseOptions options);
  TExpTokenTreePtr ParseExpression5(TParseOptions options);
  TExpTokenTreePtr ParseExpression6(TParseOptions options);
  TExpTokenTreePtr ParseExpression7(TParseOptions options);
  TExpTokenTreePtr ParseExpression8(TParseOptions options);

  // Reads an SQL data type into fieldToken (a CAST node or a column-definition node): DataType,
  // SubType and, for types with a length or precision, arguments 1 and 2. False when no type word
  // stands here and ignoreMissing is set; otherwise that is the expected-expression error.
  bool ParseDataTypeExpression(TExpToken& fieldToken, TParseOptions options, bool ignoreMissing);

  // Raises the invalid-expression error on the saved token when token is the "*" field.
  void CheckNotAllFields(const TExpToken& token) const;

 private:
  void AdvanceChar();
  void NewLine();
  void SkipBlanks();
  bool SkipComment();
  void SkipComments();
  void ScanToken();
  void ScanDelimited(char closing, uint8_t code);
  void ScanNumber();
  int32_t ColumnOf(const char* ptr) const;
  [[noreturn]] void RaiseParseError(const std::string& message, int32_t line, int32_t column) const;

  using TLevel = TExpTokenTreePtr (TExpressionParser::*)(TParseOptions);
  // Levels 1 and 2: a left-associative chain of OR or AND over the next level.
  TExpTokenTreePtr ParseBooleanChain(TParseOptions options, TExpOperator op, TLevel operandLevel);
  // Levels 5 and 6: a left-associative chain of the operators that choose finds (eoNOTDEFINED
  // for none) over the next level.
  using TOperatorChoice = TExpOperator (TExpressionParser::*)() const;
  TExpTokenTreePtr ParseOperatorChain(TParseOptions options, TLevel operandLevel,
                                      TOperatorChoice choose);
  TExpOperator AdditiveOperator() const;        // + - ||
  TExpOperator MultiplicativeOperator() const;  // * / MOD
  // Level 4 predicates after their left operand.
  TExpTokenTreePtr ParseComparison(TExpTokenTreePtr left, TParseOptions options);
  TExpTokenTreePtr ParsePredicate(TExpTokenTreePtr node, TExpOperator predicate, bool isNot,
                                  TParseOptions options);
  void ParseInList(TExpToken& node, bool isNot, TParseOptions options);
  TExpTokenTreePtr ParseIsNull(TExpTokenTreePtr left, TParseOptions options);
  // Level 8 operands.
  TExpTokenTreePtr ParseIdentifier(TParseOptions options);
  TExpTokenTreePtr ParseColumnReference(TParseOptions options);
  TExpTokenTreePtr ParseConstant();
  TExpTokenTreePtr ParseSubSelect();
  // Function words (expression_functions.cpp): null when the identifier is none of them.
  TExpTokenTreePtr ParseAggregate(TParseOptions options);
  TExpTokenTreePtr ParseFunctionWord(TParseOptions options);
  TExpTokenTreePtr ParseCustomFunction(TParseOptions options);

  void* FOwner;
  TStatementParseHooks* FHooks;
  std::string FExpression;
  bool FLoaded = false;
  const char* FPtr = nullptr;  // read position
  const char* FTokenPtr = nullptr;
  const char* FStringPtr = nullptr;  // after the closing delimiter of a delimited token
  const char* FLastPtr = nullptr;    // end of the previous token
  const char* FStatementPtr = nullptr;
  const char* FExpressionPtr = nullptr;
  const char* FLinePtr = nullptr;  // first character of the read position's line
  int32_t FLine = 0;               // line of the read position
  int32_t FColumnOffset = 0;       // column of the first character of the read position's line
  uint8_t FToken = tkEnd;
  int32_t FTokenLine = 0;
  int32_t FTokenColumn = 0;
  const char* FSaveTokenPtr = nullptr;
  int32_t FSaveTokenLine = 0;
  int32_t FSaveTokenColumn = 0;
  int32_t FNestingDepth = 0;
};

}  // namespace arca
