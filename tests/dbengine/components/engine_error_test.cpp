/*
 * Raises errors through the engine and checks the exception that arrives: its code, its context
 * values, the composed message and its place among the data framework's exceptions. RaiseError
 * takes the code, then the context in a fixed order, and each value comes back through its own
 * accessor.
 */
#include "dbengine/components/engine_error.h"

#include <gtest/gtest.h>

#include "platform/data/database_error.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

using EngineErrorTest = test_support::ArcaEngineTest;

TEST_F(EngineErrorTest, MessageIsCodeBlankAndEngineText) {
  try {
    Engine().RaiseError(ARCA_NOCURRREC, "", "", "", "DATI");
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 8709);
    EXPECT_EQ(e.ErrorTableName(), "DATI");
    EXPECT_EQ(e.Message, "Arca Engine Error # 8709 No current record in the table 'DATI'");
    EXPECT_STREQ(e.what(), e.Message.c_str());
  }

  // A code without a text of its own, such as the SQL-trigger failure.
  try {
    Engine().RaiseError(11316, "", "", "Archivio", "", "", "", "handler failed");
  } catch (const EArcaEngineError& e) {
    // The handler's text stays out of Message and is reached only through ErrorMessage().
    EXPECT_EQ(e.Message, "Arca Engine Error # 11316 An unknown error occurred");
    EXPECT_EQ(e.ErrorDatabaseName(), "Archivio");
    EXPECT_EQ(e.ErrorMessage(), "handler failed");
  }
}

TEST_F(EngineErrorTest, EveryContextFieldIsCopied) {
  try {
    // Each text differs from the others, so two swapped fields would show.
    Engine().RaiseError(ARCA_SQLPARSE, "remote", "user", "db", "tab", "fld", "idx", "msg", "proc",
                        "evt", 12, 34, 0);
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorRemoteName(), "remote");
    EXPECT_EQ(e.ErrorUserName(), "user");
    EXPECT_EQ(e.ErrorDatabaseName(), "db");
    EXPECT_EQ(e.ErrorTableName(), "tab");
    EXPECT_EQ(e.ErrorFieldName(), "fld");
    EXPECT_EQ(e.ErrorIndexName(), "idx");
    EXPECT_EQ(e.ErrorMessage(), "msg");
    EXPECT_EQ(e.ErrorProcedureName(), "proc");
    EXPECT_EQ(e.ErrorEventName(), "evt");
    EXPECT_EQ(e.ErrorLine(), 12);
    EXPECT_EQ(e.ErrorColumn(), 34);
    EXPECT_EQ(e.SocketErrorCode(), 0);
    // The text for this code draws on the message, line and column passed in.
    EXPECT_EQ(e.Message, "Arca Engine Error # 11949 SQL parsing error - msg at line 12, column 34");
  }
}

TEST_F(EngineErrorTest, TextsAreUtf8AboveAndEightBitForTheEngine) {
  try {
    // The byte E0 is "à" in the engine's eight-bit text; the component's accessors and Message
    // give it as UTF-8.
    Engine().RaiseError(ARCA_NOCURRREC, "", "", "", "Attivit\xE0", "Citt\xE0", "Per citt\xE0");
    FAIL();
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorTableName(), "Attività");
    EXPECT_EQ(e.ErrorFieldName(), "Città");
    EXPECT_EQ(e.Message, "Arca Engine Error # 8709 No current record in the table 'Attività'");
    // The same exception seen through its engine base, whose accessors keep the original bytes.
    const EEngineError& engineSide = e;
    EXPECT_EQ(engineSide.EngineFieldName(), "Citt\xE0");
    EXPECT_EQ(engineSide.EngineIndexName(), "Per citt\xE0");
  }
}

TEST_F(EngineErrorTest, IsADatabaseErrorOfTheDataFramework) {
  // Handlers written for either framework base class also catch engine errors.
  EXPECT_THROW(Engine().RaiseError(ARCA_TABLEEXISTS, "", "", "", "DATI"), platform::EDatabaseError);
  EXPECT_THROW(Engine().RaiseError(ARCA_TABLEEXISTS, "", "", "", "DATI"), platform::Exception);
}

}  // namespace
}  // namespace arca
