/*
 * Checks the scanner that splits SQL scripts into statements and replaces named parameters by
 * question marks, and the collection that receives their names. Each ParseSQLStatement call
 * continues from the position left by the one before, so a script is read by calling it repeatedly
 * with the same position object. Parameters with the same name then act as one, whichever of them
 * is written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/components/sql_param_parser.h"
#include "platform/data/database_error.h"

namespace arca {
namespace {

struct TScanCase {
  std::string SQL;
  std::string Statement;
  std::vector<std::string> Names;
};

// A colon inside quotes, brackets or a comment is plain text, and an unclosed quote runs to the
// end of the input. A repeated name is listed once per use, and a lone colon gives an empty name.
// The semicolon that ends a statement is dropped, but blanks and comments after it stay with that
// statement.
TEST(SQLParamParser, StatementsAndParameterNames) {
  const TScanCase cases[] = {
      {"SELECT * FROM T WHERE A = :A OR B = :A",
       "SELECT * FROM T WHERE A = ? OR B = ?",
       {"A", "A"}},
      {"UPDATE T SET A = :first, B = : , C = :last",
       "UPDATE T SET A = ?, B = ? , C = ?",
       {"first", "", "last"}},
      {"SELECT :\"my name\", :[other one], :\"a\"\"b\"",
       "SELECT ?, ?, ?",
       {"my name", "other one", "a\"b"}},
      {"SELECT ':x', \"c:y\", [t:z] FROM T WHERE A = 'it''s :no'",
       "SELECT ':x', \"c:y\", [t:z] FROM T WHERE A = 'it''s :no'",
       {}},
      {"SELECT 1 -- :comment\n/* :block */ FROM T",
       "SELECT 1 -- :comment\n/* :block */ FROM T",
       {}},
      {"SELECT :a$b!c@d_1\xE8 + :x- 1", "SELECT ? + ?- 1", {"a$b!c@d_1\xE8", "x"}},
      {"DELETE FROM T; SELECT :p FROM U", "DELETE FROM T ", {}},
      {"DELETE FROM T ;  -- done\n", "DELETE FROM T   -- done\n", {}},
      {"SELECT 'open :x", "SELECT 'open :x", {}},
  };
  for (const TScanCase& c : cases) {
    TArcaParams params;
    TSQLPosition position;
    EXPECT_EQ(ParseSQLStatement(c.SQL, position, &params), c.Statement) << c.SQL;
    std::vector<std::string> names;
    for (int32_t i = 0; i < params.Count(); ++i) names.push_back(params.Items(i).Name());
    EXPECT_EQ(names, c.Names) << c.SQL;
  }
}

TEST(SQLParamParser, ScriptPositionsCountLinesAfterCRLF) {
  const std::string script =
      "SELECT 'a\r\nb' FROM T;\r\n  /* x\r\n */ DELETE FROM U WHERE A = :a;\nCOMMIT";
  TArcaParams params;
  TSQLPosition position;
  EXPECT_EQ(ParseSQLStatement(script, position, &params),
            "SELECT 'a\r\nb' FROM T\r\n  /* x\r\n */ ");
  // The line break inside the quoted text is not counted.
  EXPECT_EQ(position.Line, 3);
  EXPECT_EQ(position.Column, 5);
  EXPECT_EQ(script.substr(position.Offset, 6), "DELETE");
  EXPECT_EQ(ParseSQLStatement(script, position, &params), "DELETE FROM U WHERE A = ?\n");
  EXPECT_EQ(params.Count(), 1);
  EXPECT_EQ(position.Line, 4);
  EXPECT_EQ(position.Column, 1);
  EXPECT_EQ(ParseSQLStatement(script, position, nullptr), "COMMIT");
  EXPECT_EQ(params.Count(), 1);  // not collecting: the collection is left as it was
  // At the end the offset equals the script's length, and the column is one past the six letters
  // of COMMIT.
  EXPECT_EQ(position.Offset, script.size());
  EXPECT_EQ(position.Column, 7);
}

// Names match without regard to case, so :A and :a share value and type.
TEST(ArcaParams, SharedNamesShareValueAndType) {
  TArcaParams params("Query1");
  TSQLPosition position;
  ParseSQLStatement("SELECT * FROM T WHERE A = :A OR B = :a OR C = : OR D = :", position, &params);
  ASSERT_EQ(params.Count(), 4);
  params.Items(1).SetAsInteger(5);
  EXPECT_EQ(params.Items(0).AsInteger(), 5);
  EXPECT_EQ(params.Items(0).DataType(), platform::ftInteger);
  EXPECT_TRUE(params.Items(0).Bound());
  // Parameters without a name keep values of their own.
  params.Items(2).SetAsString("x");
  EXPECT_TRUE(params.Items(3).IsNull());
  // For a shared name the lookup returns the first parameter that carries it.
  EXPECT_EQ(&params.ParamByName("a"), &params.Items(0));
  EXPECT_EQ(params.FindParam("Z"), nullptr);
  try {
    params.ParamByName("Z");
    ADD_FAILURE();
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Query1: Parameter 'Z' not found");
  }
  params.Items(0).SetAsBoolean(true);
  EXPECT_EQ(params.Items(0).AsString(), "True");
  params.Items(0).Clear();
  EXPECT_TRUE(params.Items(1).IsNull());
}

}  // namespace
}  // namespace arca
