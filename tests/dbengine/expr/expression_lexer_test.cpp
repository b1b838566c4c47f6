/*
 * Drives the tokenizer of the expression parser directly, without building trees, and checks token
 * codes and texts, positions, keyword matching, source marks and errors. Every test loads a text
 * with SetExpression and then calls NextToken, after which the accessors describe the current
 * token. The marks and positions depend on how many tokens have been read, so the number of
 * NextToken calls in a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dbengine/expr/expr_test_support.h"

namespace arca::test_support {
namespace {

using P = TExpressionParser;

class ExpressionLexer : public ExprTest {
 protected:
  struct TToken {
    uint8_t Code;
    std::string Value;
    // Lets whole token vectors be compared, so one check covers the number, order, code and text
    // of the tokens.
    bool operator==(const TToken&) const = default;
  };

  std::vector<TToken> Tokens(std::string_view text) {
    Parser.SetExpression(text, 1, 1);
    std::vector<TToken> tokens;
    // The end token stops the loop and is not stored, so an empty text gives an empty vector.
    while (Parser.NextToken() != P::tkEnd)
      tokens.push_back({Parser.Token(), Parser.TokenAsString()});
    return tokens;
  }
};

TEST_F(ExpressionLexer, TokenKindsAndValues) {
  struct TCase {
    std::string Text;
    std::vector<TToken> Expected;
  };
  // A symbol has its own character as code, and >= arrives as two tokens. Doubled quotes collapse
  // to one, but a doubled ] does not: the first closes the name. Digits may take further points
  // once started (1.5.2 is one token), while a number that starts with a point ends at the next
  // one (.5.5 is two). A comment separates tokens as a blank would.
  const TCase cases[] = {
      {"a >= 1", {{P::tkIdentifier, "a"}, {'>', ">"}, {'=', "="}, {P::tkInteger, "1"}}},
      {"[Order Date]", {{P::tkBracketName, "Order Date"}}},
      {"[a]]", {{P::tkBracketName, "a"}, {']', "]"}}},
      {"'It''s'", {{P::tkString, "It's"}}},
      {"\"say \"\"hi\"\"\"", {{P::tkQuotedName, "say \"hi\""}}},
      {"x.5", {{P::tkIdentifier, "x"}, {P::tkFloat, ".5"}}},
      {"1.5.2 12. 1E3 1e-3",
       {{P::tkFloat, "1.5.2"}, {P::tkFloat, "12."}, {P::tkFloat, "1E3"}, {P::tkFloat, "1e-3"}}},
      {"1+2", {{P::tkInteger, "1"}, {'+', "+"}, {P::tkInteger, "2"}}},
      {".5.5", {{P::tkFloat, ".5"}, {P::tkFloat, ".5"}}},
      {"#65 # x", {{P::tkCharCode, "#65"}, {P::tkCharCode, "#"}, {P::tkIdentifier, "x"}}},
      {"p!$@q", {{P::tkIdentifier, "p!$@q"}}},
      {"\xC9t\xE0 \xFF", {{P::tkIdentifier, "\xC9t\xE0"}, {0xFF, "\xFF"}}},
      {"a/*c*/b--x\nc", {{P::tkIdentifier, "a"}, {P::tkIdentifier, "b"}, {P::tkIdentifier, "c"}}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Tokens(c.Text), c.Expected) << c.Text;
}

TEST_F(ExpressionLexer, LinesAndColumns) {
  Parser.SetExpression("a -- note\n= 1", 1, 1);
  Parser.NextToken();
  EXPECT_EQ(Parser.CurLine(), 1);
  EXPECT_EQ(Parser.CurColumn(), 1);
  Parser.NextToken();
  Parser.NextToken();
  EXPECT_EQ(Parser.TokenAsString(), "1");
  EXPECT_EQ(Parser.CurLine(), 2);
  EXPECT_EQ(Parser.CurColumn(), 3);

  // CR LF is one line break; the first line counts from the column offset.
  Parser.SetExpression("x\r\n/* a\rb */ y", 5, 10);
  Parser.NextToken();
  EXPECT_EQ(Parser.CurLine(), 5);
  EXPECT_EQ(Parser.CurColumn(), 10);
  Parser.NextToken();
  EXPECT_EQ(Parser.CurLine(), 7);
  EXPECT_EQ(Parser.CurColumn(), 6);
}

TEST_F(ExpressionLexer, KeywordsOnlyAsPlainIdentifiers) {
  Parser.SetExpression("and [AND] \"And\" 'and'", 1, 1);
  Parser.NextToken();
  // Matches regardless of case. Bracketed and quoted names below are symbols too but never match a
  // keyword, which lets a field be called AND; a string constant is not a symbol and has its own
  // check.
  EXPECT_TRUE(Parser.CheckTokenSymbol("AND"));
  Parser.NextToken();
  EXPECT_TRUE(Parser.TokenIsSymbol());
  EXPECT_FALSE(Parser.CheckTokenSymbol("AND"));
  Parser.NextToken();
  EXPECT_TRUE(Parser.TokenIsSymbol());
  EXPECT_FALSE(Parser.CheckTokenSymbol("AND"));
  Parser.NextToken();
  EXPECT_TRUE(Parser.CheckTokenString("AND"));
  EXPECT_FALSE(Parser.TokenIsSymbol());
}

TEST_F(ExpressionLexer, MarksGiveTheSourceText) {
  Parser.SetExpression("SELECT a +\n b FROM t", 1, 1);
  Parser.NextToken();
  Parser.MarkStatement();
  Parser.NextToken();
  Parser.MarkExpression();
  Parser.NextToken();
  Parser.NextToken();
  Parser.NextToken();  // FROM
  // The marked text runs up to the current token, FROM, without including it, and comes back on
  // one line. The statement text further down keeps its line break.
  EXPECT_EQ(Parser.ExpressionAsString(), "a + b");
  Parser.NextToken();
  Parser.NextToken();  // end
  EXPECT_EQ(Parser.StatementAsString(), "SELECT a +\n b FROM t");
}

TEST_F(ExpressionLexer, UnterminatedTextsAreExpectedTokenErrors) {
  struct TCase {
    std::string Text;
    std::string Message;
    int32_t Line, Column;
  };
  // Quoted texts have to close on their own line, whereas a comment may run over several. An open
  // comment that follows a token is reported at that token: the second case gives column 3, the
  // equals sign, although the comment starts in column 5.
  const TCase cases[] = {
      {"/* note", "Expected / but instead found /* note in filter expression", 1, 1},
      {"a = /* x\ny", "Expected / but instead found = /* x\ny in filter expression", 1, 3},
      {"'abc", "Expected ' but instead found 'ab in filter expression", 1, 1},
      {"A = 'x\n'", "Expected ' but instead found ' in filter expression", 1, 5},
      {"[abc", "Expected ] but instead found [ab in filter expression", 1, 1},
      {"\"ab", "Expected \" but instead found \"a in filter expression", 1, 1},
  };
  for (const TCase& c : cases) {
    // The whole scan runs inside the step, because the error can come from a later token than the
    // first, as in the cases that begin with a or A.
    const TErrorReport e = CatchEngineError([&] {
      Parser.SetExpression(c.Text, 1, 1);
      while (Parser.NextToken() != P::tkEnd) {
      }
    });
    EXPECT_EQ(e.Message, c.Message) << c.Text;
    EXPECT_EQ(e.Line, c.Line) << c.Text;
    EXPECT_EQ(e.Column, c.Column) << c.Text;
    EXPECT_EQ(e.Code, ARCA_INVALIDFILTER);
  }
}

TEST_F(ExpressionLexer, TextStopsAtItsFirstNul) {
  // The explicit length of 3 puts the zero byte and the b into the view; built from the bare
  // literal, it would end before them and test nothing. Reading on past the end keeps giving the
  // end token.
  Parser.SetExpression(std::string_view("a\0b", 3), 1, 1);
  EXPECT_EQ(Parser.Expression(), "a");
  Parser.NextToken();
  EXPECT_EQ(Parser.NextToken(), P::tkEnd);
  EXPECT_EQ(Parser.NextToken(), P::tkEnd);
}

}  // namespace
}  // namespace arca::test_support
