/*
 * Prepares DROP TABLE statements through the execution layer and looks at the cursor each one sets
 * up for its target. The statements are not executed, so only the mapping from a written name to
 * folder and table name is tested.
 */
#include "dbengine/sql/sql_execution.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/dbengine/sql/sql_test_support.h"

namespace arca::test_support {
namespace {

class SqlExecutionTest : public SqlTest {
 protected:
  // The cursor is reached through the statement, which the fixture's Statements list holds until
  // TearDown, so the returned reference can be used for the rest of the test.
  TDataCursor& TargetOf(const std::string& text) {
    TQueryStatement& statement = NewStatement(&TSqlExecution::Instance());
    statement.PrepareStatement(text, 1, 1);
    TDataCursor* target = statement.ResultTable();
    EXPECT_NE(target, nullptr) << text;
    return *target;
  }
};

// A statement's target table lands in the folder its name gives.
TEST_F(SqlExecutionTest, TargetTableFolderFollowsTheName) {
  TDataCursor& own = TargetOf("DROP TABLE Clienti");
  // A bare name must resolve to the very same folder object, hence the comparison of addresses.
  EXPECT_EQ(&own.DataDirectory(), Folder);
  EXPECT_EQ(own.TableName(), "Clienti");

  // The memory folder is recognised in any of these letter cases, with or without a leading
  // separator and with either slash; a .dat extension is dropped from the table name.
  for (const char* text : {"DROP TABLE \"\\memory\\x\"", "DROP TABLE \"\\MEMORY\\x\"",
                           "DROP TABLE \"memory\\x\"", "DROP TABLE \"/Memory/x.dat\""}) {
    TDataCursor& memory = TargetOf(text);
    EXPECT_TRUE(memory.DataDirectory().InMemory()) << text;
    EXPECT_EQ(memory.TableName(), "x") << text;
  }

  TDataCursor& path = TargetOf("DROP TABLE \"" + FolderPath() + "Altra.dat\"");
  // For a full path only the directory text is compared, not the identity of the folder object.
  EXPECT_EQ(path.DataDirectory().Directory(), Folder->Directory());
  EXPECT_EQ(path.TableName(), "Altra");
}

}  // namespace
}  // namespace arca::test_support
