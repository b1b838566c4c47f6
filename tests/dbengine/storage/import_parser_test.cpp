#include "dbengine/storage/import_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

// A token as the tests write it: kind, TokenAsString, column.
struct Tok {
  int Kind;
  std::string Text;
  int Column;
  bool operator==(const Tok&) const = default;
};

// Found by GoogleTest through the namespace of Tok, so a failed comparison of two token lists
// prints kinds, texts and columns instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Tok& t) {
  return out << "{" << t.Kind << ", \"" << t.Text << "\", " << t.Column << "}";
}

class ImportParserTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    // The texts in these tests use the comma as the field separator. The error context set below
    // becomes the tail of each message, as in "Missing field in import data".
    FParser.SetFieldDelimiter(',');
    FParser.SetErrorCode(ARCA_IMPORTERROR);
    FParser.SetErrorContext("import data");
    FParser.SetErrorTableName("SOGGETTI");
    FParser.SetErrorDBName("/tmp/pratica");
  }

  // Every token up to the first end, with the line count advanced after each LF as the driver
  // does.
  std::vector<Tok> Tokens(const std::string& text) {
    // Kept in a member because the parser points into this buffer; a pointer into a temporary
    // argument would dangle while the test still asks for the current token.
    FText = text;
    FParser.SetExpression(FText.c_str());
    std::vector<Tok> tokens;
    while (true) {
      const char kind = FParser.NextToken();
      // The end token is recorded too, so each expected list closes with kind 0 and the column
      // where reading stopped.
      tokens.push_back({kind, FParser.TokenAsString(), FParser.CurColumn()});
      if (kind == kImportTokenEnd) return tokens;
      // The LF is recorded before the count moves and so keeps its column on the line it ends: 18
      // in the first case below, while the end token after it is at column 1.
      if (kind == '\n') FParser.IncLine();
    }
  }

  // The engine error that reading the whole text raises.
  EArcaEngineError ErrorOf(const std::string& text) {
    try {
      Tokens(text);
    } catch (const EArcaEngineError& e) {
      return e;
    }
    // ADD_FAILURE does not leave the function, so an error with code 0 is returned and the
    // caller's comparisons can still run.
    ADD_FAILURE() << "no error for " << text;
    return EArcaEngineError(0);
  }

  // Declared before the parser and so destroyed after it, which keeps the parsed text alive as
  // long as the parser.
  std::string FText;
  TImportParser FParser{nullptr};
};

TEST_F(ImportParserTest, CutsLinesIntoTokens) {
  struct Case {
    std::string Text;
    std::vector<Tok> Expected;
  };
  // Kind 1 is plain text, 3 a single-quoted and 4 a double-quoted string; delimiters, CR and LF
  // use their own character as kind. In the first text the string starts at column 4, where its
  // quote stands. Its inner comma is content, and the blank at column 9 between the closing quote
  // and the delimiter gives no token.
  const Case cases[] = {
      {"a, 'b,c' ,\"d\"\"e\"\r\n",
       {{1, "a", 1},
        {',', ",", 2},
        {3, "b,c", 4},
        {',', ",", 10},
        {4, "d\"e", 11},
        {'\r', "\r", 17},
        {'\n', "\n", 18},
        {0, "", 1}}},
      // Two delimiters in a row: no field text between them.
      {",,x", {{',', ",", 1}, {',', ",", 2}, {1, "x", 3}, {0, "", 4}}},
      // Blanks before a field are skipped; inside and after it they stay.
      {"   ab c  ,  d", {{1, "ab c  ", 4}, {',', ",", 10}, {1, "d", 13}, {0, "", 14}}},
      // Quotes inside field text are not strings; doubled ones become single.
      {"O''Brien \"\"x\"\"", {{1, "O'Brien \"x\"", 1}, {0, "", 15}}},
      // A doubled quote of the other kind stays as it is inside a string.
      {"'a\"\"b''c'", {{3, "a\"\"b'c", 1}, {0, "", 10}}},
      {"''", {{3, "", 1}, {0, "", 3}}},
      // Columns count from the start of the current line.
      {"a\nbb,c",
       {{1, "a", 1}, {'\n', "\n", 2}, {1, "bb", 1}, {',', ",", 3}, {1, "c", 4}, {0, "", 5}}},
      {"", {{0, "", 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.Text), c.Expected) << c.Text;
}

// TokenLiteralString keeps the outer and doubled quotes that TokenAsString removes, and TokenPtr
// points at the opening quote in the caller's buffer. After the trailing blank, further NextToken
// calls keep answering with the end.
TEST_F(ImportParserTest, EndRepeatsAndLiteralKeepsQuotes) {
  FText = "'it''s' ";
  FParser.SetExpression(FText.c_str());
  EXPECT_EQ(FParser.NextToken(), kImportTokenSingleQuoted);
  EXPECT_EQ(FParser.TokenLiteralString(), "'it''s'");
  EXPECT_EQ(FParser.TokenAsString(), "it's");
  EXPECT_EQ(FParser.TokenPtr(), FText.c_str());
  EXPECT_EQ(FParser.NextToken(), kImportTokenEnd);
  EXPECT_EQ(FParser.NextToken(), kImportTokenEnd);
  EXPECT_EQ(FParser.CurLine(), 1);
}

// CheckTokenSymbol accepts plain text and CheckTokenString accepts quoted text, so the same word
// passes one and fails the other depending on how it was written.
TEST_F(ImportParserTest, ChecksTokensIgnoringCase) {
  FText = "Nome,'Cognome'";
  FParser.SetExpression(FText.c_str());
  FParser.NextToken();
  EXPECT_TRUE(FParser.CheckToken(kImportTokenText));
  EXPECT_TRUE(FParser.CheckTokenSymbol("NOME"));
  EXPECT_FALSE(FParser.CheckTokenString("nome"));
  FParser.NextToken();
  EXPECT_TRUE(FParser.CheckToken(','));
  FParser.NextToken();
  EXPECT_TRUE(FParser.CheckTokenString("cognome"));
  EXPECT_FALSE(FParser.CheckTokenSymbol("cognome"));
}

TEST_F(ImportParserTest, UnterminatedStringNamesTheQuoteLineAndColumn) {
  struct Case {
    std::string Text;
    std::string Message;
    int Line;
    int Column;
  };
  const Case cases[] = {
      // The text shown stops one character short of the line break.
      {"x,'abc\r\n", "Expected ' but instead found 'ab in import data", 1, 3},
      {"a\r\n  \"abc\nz", "Expected \" but instead found \"ab in import data", 2, 3},
      {"'abc", "Expected ' but instead found 'ab in import data", 1, 1},
  };
  for (const Case& c : cases) {
    const EArcaEngineError e = ErrorOf(c.Text);
    EXPECT_EQ(e.ErrorCode(), ARCA_IMPORTERROR) << c.Text;
    EXPECT_EQ(e.ErrorMessage(), c.Message) << c.Text;
    EXPECT_EQ(e.ErrorLine(), c.Line) << c.Text;
    EXPECT_EQ(e.ErrorColumn(), c.Column) << c.Text;
    EXPECT_EQ(e.ErrorTableName(), "SOGGETTI");
    EXPECT_EQ(e.ErrorDatabaseName(), "/tmp/pratica");
    // Message is the longer text that includes the table name, whereas ErrorMessage holds just the
    // parser's own sentence.
    EXPECT_NE(e.Message.find("SOGGETTI"), std::string::npos) << e.Message;
  }
}

TEST_F(ImportParserTest, ErrorTexts) {
  // Steps a given number of tokens into the text before raising, because the wording depends on
  // the token the parser stands on.
  auto messageOf = [&](const std::string& text, int tokens, auto raise) {
    FText = text;
    FParser.SetExpression(FText.c_str());
    for (int i = 0; i < tokens; ++i) FParser.NextToken();
    try {
      raise();
    } catch (const EArcaEngineError& e) {
      return e.ErrorMessage();
    }
    return std::string("no error");
  };
  // After two tokens the parser stands on the CR, and a lacking LF is then called missing. The
  // message carries the line feed character itself, not a backslash and a letter.
  EXPECT_EQ(messageOf("a\r\n", 2, [&] { FParser.ExpectedTokenError('\n'); }),
            "Missing \n in import data");
  EXPECT_EQ(messageOf("a b,", 1, [&] { FParser.ExpectedTokenError(','); }),
            "Expected , but instead found a b in import data");
  // The second token is the end, so there is nothing to name as found; in the next case a CR is
  // there and gets named.
  EXPECT_EQ(messageOf("a", 2, [&] { FParser.ExpectedExpressionError("field"); }),
            "Missing field in import data");
  EXPECT_EQ(messageOf("a\r", 2, [&] { FParser.ExpectedExpressionError("field"); }),
            "Expected field but instead found \r in import data");
  // The two blanks after "found" belong to the expected text.
  EXPECT_EQ(messageOf("abc", 1, [&] { FParser.InvalidExpressionError(); }),
            "Invalid expression abc found  in import data");
  EXPECT_EQ(messageOf("", 1, [&] { FParser.InvalidError("No fields specified"); }),
            "No fields specified in import data");
}

}  // namespace
}  // namespace arca
