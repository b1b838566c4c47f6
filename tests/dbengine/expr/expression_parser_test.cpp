/*
 * Feeds expression texts to the parser and compares the resulting trees, or the errors it throws,
 * with exact expected values. The fixture's helpers do most of the driving; a tree is flattened
 * into a string in which an operator or function wraps its operands and a constant appears as
 * literal, colon and type number, so 1:6 is the integer constant 1. Tests that drive a parser
 * directly call SetExpression, then NextToken to load the first token, then the parse method. A
 * fake statement supplies the hooks through which sub-queries and parameters leave the parser, and
 * the parse options decide which constructs are accepted at all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/expr/expr_test_support.h"

namespace arca::test_support {
namespace {

// One table row: the text to parse, the flattened tree it must give, and the options to parse it
// with. Rows that leave the options out get the filter set, so a row names them just where the
// construct needs something else.
struct TShapeCase {
  std::string Text;
  std::string Shape;
  TParseOptions Options = kFilterOptions;
};

class ExpressionParser : public ExprTest {};

// Precedence and associativity show in the nesting: AND binds tighter than OR, MOD shares a level
// with * and /, and || becomes the same ADD node as +. Comparisons do not chain: "A = 1 = 2"
// yields EQ(A,1:6) and the parser stops before the second =, without an error. Whole numbers
// change type with their size: 2147483647 is type 6, 2147483648 is type 18, and
// 12345678901234567890, too large for a signed 64-bit integer, is type 7 like 1.5.
TEST_F(ExpressionParser, TreeShapes) {
  const TShapeCase cases[] = {
      {"A = 1 OR B = 2 AND C = 3", "OR(EQ(A,1:6),AND(EQ(B,2:6),EQ(C,3:6)))"},
      {"NOT A = 1", "NOT(EQ(A,1:6))"},
      {"NOT NOT", "NOT(NOT)"},
      {"A BETWEEN 1 AND 5 AND B = 2", "AND(BETWEEN(A,1:6,5:6),EQ(B,2:6))"},
      {"A NOT BETWEEN 1 AND 5", "NOTBETWEEN(A,1:6,5:6)"},
      {"A >< 1", "NE(A,1:6)"},
      {"A <> 1 OR A <= 2 OR A >= 3 OR A < 4 OR A > 5",
       "OR(OR(OR(OR(NE(A,1:6),LE(A,2:6)),GE(A,3:6)),LT(A,4:6)),GT(A,5:6))"},
      {"A = 1 = 2", "EQ(A,1:6)"},
      {"A IS NULL", "EQ(A,NULL:0)"},
      {"A IS NOT NULL", "NE(A,NULL:0)"},
      {"A = ''", "EQ(A,NULL:1)"},
      {"A = 2147483647", "EQ(A,2147483647:6)"},
      {"A = 2147483648", "EQ(A,2147483648:18)"},
      {"A = 12345678901234567890", "EQ(A,12345678901234567890:7)"},
      {"A = 1.5 + .5", "EQ(A,ADD(1.5:7,.5:7))"},
      {"A = #65", "EQ(A,#65:1)"},
      {"A = TRUE OR B = false", "OR(EQ(A,TRUE:4),EQ(B,false:4))"},
      {"Name || 'x' + 1 - 2", "SUB(ADD(ADD(Name,'x':1),1:6),2:6)"},
      {"A + B * C / D MOD 2", "ADD(A,MOD(DIV(MUL(B,C),D),2:6))"},
      {"(A + B) * -C", "MUL(ADD(A,B),NEG(C))"},
      {"A LIKE 'a%' ESCAPE '\\'", "LIKE(A,'a%':1,'\\':1)"},
      {"A NOT LIKE 'a%'", "NOTLIKE(A,'a%':1)"},
      {"A IN (1, 2, 3)", "IN(A,1:6,2:6,3:6)"},
      {"A NOT IN (1)", "NOTIN(A,1:6)"},
      {"[t.A] = 1", "EQ(t.A,1:6)"},
      {"\"Order Date\" = 1", "EQ(Order Date,1:6)"},
      {"[LEFT] = 1", "EQ(LEFT,1:6)"},
      {"t.A = [c:\\data\\DATI.dat].B", "EQ(t.A,DATI.B)", {pmAllowTableQualifier}},
      {"t.*", "t.*", {pmAllowTableQualifier, pmAllowAllFields}},
      {"COUNT(*) + SUM(A)", "ADD(F23(*),F21(A))", kAllOptions},
      {"LIST(A, ';')", "F109(A,';':1)", kAllOptions},
      {"? = ?", "EQ(NULL:0,NULL:0)", {pmAllowParameters}},
  };
  // The source text is streamed into the failure message because all rows share this one
  // assertion.
  for (const TShapeCase& c : cases) EXPECT_EQ(ShapeOf(c.Text, c.Options), c.Shape) << c.Text;
}

TEST_F(ExpressionParser, NodeLiteralsPositionsAndValues) {
  // The irregular blanks and the line break are deliberate input: literals and positions must
  // reflect the source as typed. The comparison with B ends the right side of AND, so the trailing
  // IS NOT NULL is left unread and the root stays the AND node.
  TExpTokenTreePtr tree = Parse("A  NOT\n LIKE 'x' AND - 5 <> B IS  NOT NULL");
  ASSERT_EQ(tree->TokenOperator, eoAND);
  const TExpToken* like = tree->LeftExpToken;
  EXPECT_EQ(like->TokenLiteral, "NOT\n LIKE");
  EXPECT_EQ(like->Line, 1);
  EXPECT_EQ(like->Column, 4);
  const TExpToken* ne = tree->RightExpToken;
  EXPECT_EQ(ne->TokenLiteral, "<>");
  // A minus before a number is folded into the constant, dropping the blank between them, so there
  // is no NEG node here as there is for -C.
  EXPECT_EQ(ne->LeftExpToken->TokenLiteral, "-5");
  EXPECT_EQ(ne->LeftExpToken->DataType, dtInteger);
  EXPECT_EQ(ne->Line, 2);
  // Columns restart after the line break: on the second line LIKE begins at column 2 and <> at
  // column 19.
  EXPECT_EQ(ne->Column, 19);

  tree = Parse("A IS  NOT NULL");
  EXPECT_EQ(tree->TokenLiteral, "IS  NOT NULL");
  // The NULL operand of an IS test has no literal of its own, since the word NULL already belongs
  // to the operator's literal. IsNull is what identifies it.
  EXPECT_EQ(tree->RightExpToken->TokenLiteral, "");
  EXPECT_TRUE(tree->RightExpToken->IsNull);

  tree = Parse("'It''s' = #9");
  // The value has the doubled quote reduced to one and the outer quotes removed, while
  // TokenLiteral keeps the source form. The size counts the terminator: four characters plus one
  // gives 5.
  EXPECT_STREQ(tree->LeftExpToken->Value(), "It's");
  EXPECT_EQ(tree->LeftExpToken->DataSize(), 5);
  EXPECT_EQ(tree->LeftExpToken->TokenLiteral, "'It''s'");
  // A # constant is a one-character string, so its size is 2 with the terminator. Code 9 is the
  // tab.
  EXPECT_EQ(tree->RightExpToken->DataSize(), 2);
  EXPECT_EQ(tree->RightExpToken->Value()[0], '\t');

  tree = Parse("X = 2147483648");
  int64_t large = 0;
  // The constant is stored in binary, not as text. 2147483648 is one more than a 32-bit integer
  // can hold, so eight bytes are copied out of the value buffer.
  std::memcpy(&large, tree->RightExpToken->Value(), 8);
  EXPECT_EQ(large, 2147483648LL);
  EXPECT_EQ(tree->RightExpToken->DataSize(), 8);
}

// Positions follow the token that stopped the parser. When the text runs out, the column is one
// past the end: "(A = 1" has six characters and reports column 7. A bracketed word is an
// identifier and not a keyword, so [AND] does not complete BETWEEN. One sign before a number is
// accepted and a second is refused at its own column.
TEST_F(ExpressionParser, MalformedTextsGiveTheExactError) {
  struct TCase {
    std::string Text;
    // Options are spelled out in each row because several errors exist just when a permission is
    // absent. With an empty set, LIKE, NOT IN and IS NULL are refused at the operator itself,
    // column 3.
    TParseOptions Options;
    std::string Message;
    int32_t Line, Column;
  };
  // The suffix starts with a blank, so messages built from "found " plus this suffix contain two
  // blanks in a row. The comparison is exact, so both must stay.
  const std::string in = " in filter expression";
  const TCase cases[] = {
      {"(A = 1", kFilterOptions, "Missing ) in filter expression", 1, 7},
      {"(A = 1 B", kFilterOptions, "Expected ) but instead found B" + in, 1, 8},
      {"A =", kFilterOptions, "Missing expression" + in, 1, 4},
      {"A = )", kFilterOptions, "Expected expression but instead found )" + in, 1, 5},
      {"A BETWEEN 1 [AND] 2", kFilterOptions, "Expected AND but instead found [AND]" + in, 1, 13},
      {"A = #256", kFilterOptions, "Expected character constant but instead found #256" + in, 1, 5},
      {"A = #", kFilterOptions, "Expected character constant but instead found #" + in, 1, 5},
      {"A = 1.5.2", kFilterOptions, "Expected numeric expression but instead found 1.5.2" + in, 1,
       5},
      {"A | B", kFilterOptions, "Expected | but instead found B" + in, 1, 5},
      {"A BETWEEN 1 OR 2", kFilterOptions, "Expected AND but instead found OR" + in, 1, 13},
      {"A NOT 1", kFilterOptions, "Expected expression but instead found 1" + in, 1, 7},
      {"A IS 1", kFilterOptions, "Expected NULL or NOT but instead found 1" + in, 1, 6},
      {"A IS NOT 1", kFilterOptions, "Expected NULL but instead found 1" + in, 1, 10},
      {"A IN 1", kFilterOptions, "Expected ( but instead found 1" + in, 1, 6},
      {"t.A = 1", kFilterOptions, "Invalid expression . found  in filter expression", 1, 2},
      {"t.'x' = 1",
       {pmAllowTableQualifier},
       "Expected identifier but instead found 'x'" + in,
       1,
       3},
      {"t. = 1", {pmAllowTableQualifier}, "Expected identifier but instead found =" + in, 1, 4},
      {"t.* = 1", {pmAllowTableQualifier}, "Invalid expression * found " + in, 1, 3},
      {"A = ?", kFilterOptions, "Invalid expression ? found " + in, 1, 5},
      {"SUM(A) > 1", kFilterOptions, "Invalid expression SUM found " + in, 1, 1},
      {"* = 1", {pmAllowAllFields}, "Invalid expression * = found " + in, 1, 1},
      {"A LIKE 'x'", {}, "Invalid expression LIKE found " + in, 1, 3},
      {"A NOT IN (1)", {}, "Invalid expression NOT IN found " + in, 1, 3},
      {"A IS NULL", {}, "Invalid expression IS NULL found " + in, 1, 3},
      {"A IN (SELECT B FROM T)", kFilterOptions, "Invalid expression SELECT found " + in, 1, 7},
      {"A = - - 1", kFilterOptions, "Expected expression but instead found -" + in, 1, 7},
      {"A = 'x", kFilterOptions, "Expected ' but instead found ' in filter expression", 1, 5},
      {"A = 1 /* x", kFilterOptions, "Expected / but instead found 1 /* x" + in, 1, 5},
  };
  for (const TCase& c : cases) {
    const TErrorReport e = ParseError(c.Text, c.Options);
    EXPECT_EQ(e.Message, c.Message) << c.Text;
    EXPECT_EQ(e.Line, c.Line) << c.Text;
    EXPECT_EQ(e.Column, c.Column) << c.Text;
  }
}

// The error code, context and database name are set on the parser before parsing and must come
// back in the exception. CLIENTI is not set here, so it has to be in place from the fixture.
TEST_F(ExpressionParser, ErrorsCarryTheOwnersCodeAndNames) {
  Parser.ErrorCode = ARCA_SQLPARSE;
  Parser.ErrorContext = "SELECT SQL statement";
  Parser.ErrorDBName = "DATI";
  try {
    Parse("\n  A = ");
    // Reached just when no exception was thrown, which would otherwise let the test pass without
    // checking anything.
    FAIL();
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_SQLPARSE);
    EXPECT_EQ(e.ErrorDatabaseName(), "DATI");
    EXPECT_EQ(e.ErrorTableName(), "CLIENTI");
    EXPECT_EQ(e.ErrorLine(), 2);
    EXPECT_EQ(e.ErrorColumn(), 7);
    // A substring search is used because what() may hold more than the sentence checked here.
    EXPECT_NE(std::string(e.what()).find(
                  "SQL parsing error - Missing expression in SELECT SQL statement at line 2, "
                  "column 7"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(ExpressionParser, NestingIsBounded) {
  // The limit is taken from the parser, but the expected messages below spell out 200, so changing
  // the constant means changing those texts too.
  const int32_t limit = TExpressionParser::kMaxNestingDepth;
  // One parenthesis fewer than the limit must still parse, and the parentheses leave no trace in
  // the tree.
  std::string ok = std::string(limit - 1, '(') + "A" + std::string(limit - 1, ')') + " = 1";
  EXPECT_EQ(ShapeOf(ok), "EQ(A,1:6)");
  const std::string deep(100000, '(');
  // The input is far deeper than the limit, so unbounded recursion would risk exhausting the
  // stack. The error is raised at column 201, after 200 opening parentheses.
  TErrorReport e = ParseError(deep);
  EXPECT_EQ(e.Message, "Expression nested more than 200 levels deep in filter expression");
  EXPECT_EQ(e.Column, limit + 1);
  std::string functions;
  // Function arguments count towards the same limit as parentheses, so nested calls cannot get
  // round it.
  for (int i = 0; i < 5000; ++i) functions += "UPPER(";
  e = ParseError(functions);
  EXPECT_EQ(e.Message, "Expression nested more than 200 levels deep in filter expression");

  // Long operator chains build left-deep trees without nesting.
  std::string chain = "A = 1";
  for (int i = 0; i < 20000; ++i) chain += " OR A = 1";
  EXPECT_EQ(Parse(chain)->TokenOperator, eoOR);
}

// A statement front end that reads "SELECT <name> FROM <name>" as its sub-query.
class TFakeStatement : public TStatementParseHooks {
 public:
  // Records what the parser passed in for one sub-select, so the test can check it afterwards: the
  // enclosing query, the parser's context during the nested parse, and the text that was read.
  struct TQuery {
    void* Outer;
    void* ContextWhileParsing = nullptr;
    std::string Text;
  };
  // Points at nodes owned by the parsed tree, so the entries are valid just as long as that tree
  // lives.
  std::vector<TExpToken*> Parameters;
  // Each query is allocated separately because the parser holds raw pointers to them; growing the
  // vector moves the owners and leaves the queries where they are.
  std::vector<std::unique_ptr<TQuery>> Queries;

  void AddParameterToken(TExpToken* token) override { Parameters.push_back(token); }
  // Creates the record before its text is parsed. The returned address is the opaque handle that
  // the parser passes back to the other hooks, and ownership stays in Queries.
  void* NewSubQuery(void* outerQuery) override {
    Queries.push_back(std::make_unique<TQuery>(TQuery{outerQuery, nullptr, {}}));
    return Queries.back().get();
  }
  // Entered with SELECT as the current token. Marking comes first so that the saved text includes
  // it; two steps then reach FROM, and two more pass the table name. The method stops on the token
  // after that name, leaving the closing parenthesis to the caller.
  void ParseSubQuery(TExpressionParser& parser, void* subQuery, void*) override {
    auto* query = static_cast<TQuery*>(subQuery);
    // Captured during the call because the parser switches ObjectContext to the sub-query for the
    // nested parse and puts the outer one back afterwards.
    query->ContextWhileParsing = parser.ObjectContext;
    parser.MarkStatement();
    parser.NextToken();
    parser.NextToken();
    // Throws when the third word is something else, which the failing sub-query case below depends
    // on.
    parser.ErrorIfNotSymbol("FROM");
    parser.NextToken();
    parser.NextToken();
    query->Text = parser.StatementAsString();
  }
  std::string SubQueryText(void* subQuery) override { return static_cast<TQuery*>(subQuery)->Text; }
};

TEST_F(ExpressionParser, SubSelectsAndParametersGoThroughTheStatement) {
  TFakeStatement statement;
  TExpressionParser parser(&statement, &statement);
  // Only the address matters: it is a recognizable outer context and is not read as a query.
  int outerQuery = 0;
  parser.ObjectContext = &outerQuery;
  parser.ErrorContext = "SQL statement";
  parser.SetExpression("A NOT IN (SELECT B FROM T) AND C = ? AND D IN (SELECT E FROM U)", 1, 1);
  parser.NextToken();
  TExpTokenTreePtr tree = parser.ParseExpression1(kAllOptions);
  EXPECT_EQ(Shape(tree.get()),
            "AND(AND(NOTSUBIN(A,SELECT B FROM T),EQ(C,NULL:0)),SUBIN(D,SELECT "
            "E FROM U))");
  ASSERT_EQ(statement.Queries.size(), 2u);
  EXPECT_EQ(statement.Queries[0]->Outer, &outerQuery);
  EXPECT_EQ(statement.Queries[0]->ContextWhileParsing, statement.Queries[0].get());
  EXPECT_EQ(parser.ObjectContext, &outerQuery);
  // Argument 0 of the NOT IN node is A and argument 1 is the node that holds the sub-query. That
  // node has a field's token type, with SourceObject pointing at the handle from NewSubQuery.
  const TExpToken* holder = tree->LeftExpToken->LeftExpToken->ArgumentExpTokens[1];
  EXPECT_EQ(holder->TokenType, etFIELD);
  EXPECT_EQ(holder->SourceObject, statement.Queries[0].get());
  ASSERT_EQ(statement.Parameters.size(), 1u);
  // The registered parameter must be the very node in the tree, not a copy, so that whatever is
  // later done through the list reaches the expression.
  EXPECT_EQ(statement.Parameters[0], tree->LeftExpToken->RightExpToken->RightExpToken);

  // A failing sub-query parse restores the outer context.
  parser.SetExpression("A IN (SELECT B WHERE)", 1, 1);
  parser.NextToken();
  // The hook throws at WHERE while the sub-query is the current context, so the restoration has to
  // happen during unwinding too.
  const TErrorReport e = CatchEngineError([&] { parser.ParseExpression1(kAllOptions); });
  EXPECT_EQ(e.Message, "Expected FROM but instead found WHERE in SQL statement");
  EXPECT_EQ(parser.ObjectContext, &outerQuery);
}

// Keyword and comma forms must give the same tree, so SUBSTRING(Name FROM 2 FOR 3) and
// SUBSTRING(Name, 2, 3) share one shape. CASE becomes a node with a list of conditions and a list
// of results; the subject X is repeated in an EQ per WHEN, and a missing ELSE adds an untyped NULL
// result. The condition of IF accepts LIKE even with empty options, which refuse it at the top
// level.
TEST_F(ExpressionParser, FunctionWords) {
  const TShapeCase cases[] = {
      {"SUBSTRING(Name FROM 2 FOR 3)", "F38(Name,2:6,3:6)"},
      {"SUBSTRING(Name, 2, 3)", "F38(Name,2:6,3:6)"},
      {"SUBSTRING(Name FROM 2)", "F38(Name,2:6)"},
      {"lower(A) || UCASE(B)", "ADD(F32(A),F31(B))"},
      {"LEFT(A FOR 2) + RIGHT(A, 2) + REPEAT(A, 2) + CONCAT(A WITH B)",
       "ADD(ADD(ADD(F46(A,2:6),F47(A,2:6)),F48(A,2:6)),F49(A,B))"},
      {"REPLACE('a' WITH 'b' IN A)", "F39('a':1,'b':1,A)"},
      {"POSITION('a' IN A) + OCCURS('a', A) + LENGTH(A)",
       "ADD(ADD(F40('a':1,A),F41('a':1,A)),F45(A))"},
      {"TRIM(LEADING 'x' FROM A) + TRIM(BOTH ' ', A)", "ADD(F42('x':1,A),F44(' ':1,A))"},
      {"ALLTRIM(A) + LTRIM(A) + RTRIM(A)", "ADD(ADD(F44( :1,A),F42( :1,A)),F43( :1,A))"},
      {"EXTRACT(DAYOFWEEK FROM D) + EXTRACT(MSECOND, T)", "ADD(F55(D),F60(T))"},
      {"YEARSFROMMSECS(M) + MSECSFROMMSECS(M)", "ADD(F61(M),F66(M))"},
      {"ROUND(A) + ROUND(A TO 2) + TRUNC(A, 1) + MOD(A, 3)",
       "ADD(ADD(ADD(F71(A),F71(A,2:6)),F93(A,1:6)),F72(A,3:6))"},
      {"PI + PI() + RAND + RAND() + RAND(10) + RAND(RANGE 10)",
       "ADD(ADD(ADD(ADD(ADD(F85(),F85()),F88()),F88()),F88(10:6)),F88(10:6))"},
      {"ATAN2(A, B) + POWER(A TO 2) + CEIL(A) + FLOOR(A) + SIGN(A) + LOG10(A)",
       "ADD(ADD(ADD(ADD(ADD(F76(A,B),F86(A,2:6)),F77(A)),F82(A)),F89(A)),F84(A))"},
      {"IF(A LIKE 'x%' THEN 1 ELSE 2)", "F67(LIKE(A,'x%':1),1:6,2:6)", TParseOptions{}},
      {"IFNULL(A, 1, 2) + NULLIF(A, 1) + COALESCE(A, B, 3)",
       "ADD(ADD(F69(A,1:6,2:6),F105(A,1:6)),F68(A,B,3:6))"},
      {"CASE X WHEN 1 THEN 'a' WHEN 2 THEN 'b' END",
       "F106(F107(EQ(X,1:6),EQ(X,2:6)),F108('a':1,'b':1,NULL:0))"},
      {"CASE WHEN A = 1 THEN 'a' ELSE 'z' END", "F106(F107(EQ(A,1:6)),F108('a':1,'z':1))"},
      {"TEXTSEARCH('a b' IN MEMO) AND TEXTOCCURS('a', MEMO) > 1",
       "AND(F94('a b':1,MEMO),GT(F95('a':1,MEMO),1:6))"},
      {"LASTAUTOINC('T') + IDENT_CURRENT('T')", "ADD(F96('T':1),F97('T':1))"},
      {"CURRENT_DATE() + CURRENT_TIME + CURRENT_TIMESTAMP + CURRENT_GUID",
       "ADD(ADD(ADD(F99(),F100()),F101()),F102())"},
      {"CAST(A AS VARCHAR(20))", "F50(A,20:6)"},
      {"CAST(A, DECIMAL(10, 2)) + CAST(A AS DECIMAL)", "ADD(F50(A,10:6,2:6),F50(A))"},
  };
  for (const TShapeCase& c : cases) EXPECT_EQ(ShapeOf(c.Text, c.Options), c.Shape) << c.Text;

  TExpTokenTreePtr cast = Parse("CAST(A AS VARCHAR(20))");
  // The target type of a CAST is put on the function node while parsing, before any verification.
  // The length 20 stays behind as an argument.
  EXPECT_EQ(cast->DataType, dtString);
  EXPECT_EQ(cast->SubType, 0);
  EXPECT_EQ(cast->TokenLiteral, "CAST");
  TExpTokenTreePtr guid = Parse("CURRENT_GUID");
  EXPECT_EQ(guid->DataType, dtString);
  // The size is 38 characters of text plus the terminator.
  EXPECT_EQ(guid->DataSize(), 39);
  TExpTokenTreePtr trim = Parse("ALLTRIM(A)");
  // ALLTRIM is given the character to trim as its first argument: one blank plus the terminator.
  // Its literal is the bare blank, without the quotes a written ' ' would keep.
  EXPECT_EQ(trim->ArgumentExpTokens[0]->DataSize(), 2);
  EXPECT_STREQ(trim->ArgumentExpTokens[0]->Value(), " ");
}

// Type words map to a data type and a subtype, and IDENTITY after INTEGER gives the same pair as
// AUTOINC.
TEST_F(ExpressionParser, SqlDataTypes) {
  struct TCase {
    std::string Type;
    uint8_t DataType, SubType;
    // Counts the operand of the CAST as well, so a plain type gives 1, CHARACTER(3) gives 2, and
    // NUMERIC(8,2) gives 3.
    size_t Arguments;
  };
  const TCase cases[] = {
      {"SMALLINT", dtSmallInt, 0, 1},
      {"word", dtWord, 0, 1},
      {"INT", dtInteger, 0, 1},
      {"INTEGER IDENTITY", dtInteger, stAutoInc, 1},
      {"AUTOINC", dtInteger, stAutoInc, 1},
      {"LARGEINT", dtLargeInt, 0, 1},
      {"NUMERIC(8,2)", dtBCD, 0, 3},
      {"FLOAT", dtFloat, 0, 1},
      {"MONEY", dtFloat, stMoney, 1},
      {"CHARACTER(3)", dtString, stFixedChar, 2},
      {"WIDECHAR(3)", dtString, stWideChar, 2},
      {"GUID", dtString, stGUID, 1},
      {"BINARY(4)", dtBytes, 0, 2},
      {"VARBINARY(4)", dtVarBytes, 0, 2},
      {"DATE", dtDate, 0, 1},
      {"TIME", dtTime, 0, 1},
      {"TIMESTAMP", dtTimeStamp, 0, 1},
      {"BIT", dtBoolean, 0, 1},
      {"LONGVARBINARY", dtBlob, 0, 1},
      {"LONGVARCHAR", dtBlob, stMemo, 1},
      {"GRAPHIC", dtBlob, stGraphic, 1},
  };
  for (const TCase& c : cases) {
    TExpTokenTreePtr cast = Parse("CAST(A AS " + c.Type + ")");
    EXPECT_EQ(cast->DataType, c.DataType) << c.Type;
    EXPECT_EQ(cast->SubType, c.SubType) << c.Type;
    EXPECT_EQ(cast->ArgumentExpTokens.size(), c.Arguments) << c.Type;
  }

  // A column definition: no type word is no error when missing types are ignored.
  TExpToken column;
  Parser.SetExpression("NAME", 1, 1);
  Parser.NextToken();
  // The third argument turns an absent type word into a false result in place of an exception.
  EXPECT_FALSE(Parser.ParseDataTypeExpression(column, {}, true));
  Parser.SetExpression("CHAR(12) NOT NULL", 1, 1);
  Parser.NextToken();
  EXPECT_TRUE(Parser.ParseDataTypeExpression(column, {}, true));
  ASSERT_EQ(column.ArgumentExpTokens.size(), 2u);
  // Slot 0 is where a CAST keeps its operand. A column definition has none, so it is null and the
  // length 12 still sits in slot 1.
  EXPECT_EQ(column.ArgumentExpTokens[0], nullptr);
  // The type parser must stop right after the type, leaving NOT for whoever reads the constraints.
  EXPECT_TRUE(Parser.CheckTokenSymbol("NOT"));
  TExpToken* columnTree = &column;
  // The column is a local object and not a tree from Parse, so its argument nodes are released
  // here by hand. The empty slot 0 is passed as well.
  for (TExpToken*& argument : columnTree->ArgumentExpTokens) FreeExpTokenTree(argument);
}

// Positions are not compared here, just the wording. DECIMAL may omit its parentheses, but once
// opened they need both numbers, while CHAR needs a length. LEFT on its own is read as a function
// and therefore wants a parenthesis; as a column name it has to be bracketed. The star is accepted
// by COUNT and refused by SUM.
TEST_F(ExpressionParser, FunctionWordErrors) {
  struct TCase {
    std::string Text;
    TParseOptions Options;
    std::string Message;
  };
  const std::string in = " in filter expression";
  const TCase cases[] = {
      {"CAST(A AS CHAR)", kFilterOptions, "Expected ( but instead found )" + in},
      {"CAST(A AS DECIMAL(10))", kFilterOptions, "Expected , but instead found )" + in},
      {"CAST(A AS TEXT)", kFilterOptions, "Expected SQL data type but instead found TEXT" + in},
      {"CAST(A)", kFilterOptions, "Expected AS or , but instead found )" + in},
      {"LEFT = 1", kFilterOptions, "Expected ( but instead found =" + in},
      {"LEFT(A 2)", kFilterOptions, "Expected FOR or , but instead found 2" + in},
      {"CONCAT(A B)", kFilterOptions, "Expected WITH or , but instead found B" + in},
      {"SUBSTRING(A 1)", kFilterOptions, "Expected FROM or , but instead found 1" + in},
      {"REPLACE(A, B C)", kFilterOptions, "Expected IN or , but instead found C" + in},
      {"POWER(A B)", kFilterOptions, "Expected TO or , but instead found B" + in},
      {"IF(A 1, 2)", kFilterOptions, "Expected THEN or , but instead found 1" + in},
      {"IF(A, 1 2)", kFilterOptions, "Expected ELSE or , but instead found 2" + in},
      {"NULLIF(A 1)", kFilterOptions, "Expected , but instead found 1" + in},
      {"MOD(A)", kFilterOptions, "Expected , but instead found )" + in},
      {"TRIM(A)", kFilterOptions, "Expected LEADING, TRAILING, or BOTH but instead found A" + in},
      {"EXTRACT(CENTURY FROM A)", kFilterOptions,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND "
       "but instead found CENTURY" +
           in},
      {"CASE X 1", kFilterOptions, "Expected WHEN but instead found 1" + in},
      {"CASE WHEN A 1", kFilterOptions, "Expected THEN but instead found 1" + in},
      {"CASE WHEN A THEN 1", kFilterOptions, "Missing END" + in},
      {"COUNT(X) > 1", kFilterOptions, "Invalid expression COUNT found " + in},
      {"SUM(*)", kAllOptions, "Invalid expression * found " + in},
      {"COUNT(A", kAllOptions, "Missing )" + in},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ParseError(c.Text, c.Options).Message, c.Message) << c.Text;
}

TEST_F(ExpressionParser, CustomFunctionsFromTheEngine) {
  // Must run before parsing, because the parser recognizes PAD and NOW as functions through what
  // this installs.
  InstallCustomFunctions();
  TExpTokenTreePtr tree = Parse("pad(A || 'x', 3) = 'y' AND NOW() > D");
  EXPECT_EQ(Shape(tree.get()), "AND(EQ(F98(ADD(A,'x':1),3:6),'y':1),GT(F98(),D))");
  const TExpToken* pad = tree->LeftExpToken->LeftExpToken;
  // The name is matched without regard to case, but the literal keeps the spelling of the source.
  EXPECT_EQ(pad->TokenLiteral, "pad");
  EXPECT_EQ(pad->DataType, dtString);
  // 512 characters plus the terminator, the same size as a CAST to VARCHAR(512).
  EXPECT_EQ(pad->DataSize(), 513);
  EXPECT_EQ(tree->RightExpToken->LeftExpToken->DataSize(), 4);
  EXPECT_EQ(ParseError("PAD(A)").Message, "Expected , but instead found ) in filter expression");
  // Unlike PI or CURRENT_DATE, a custom function without arguments still needs its parentheses.
  // Brackets turn the same word back into a column name.
  EXPECT_EQ(ParseError("NOW").Message, "Missing ( in filter expression");
  EXPECT_EQ(ShapeOf("[NOW] = 1"), "EQ(NOW,1:6)");
}

}  // namespace
}  // namespace arca::test_support
