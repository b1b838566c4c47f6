// The engine component's trigger, error, transaction and SQL events reached through the engine's
// callbacks from real writes.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/arca_record.h"
#include "dbengine/components/engine_error.h"
#include "dbengine/storage/data_directory.h"
#include "platform/data/field.h"
#include "tests/dbengine/components/components_fixture.h"

namespace arca {
namespace {

using test_support::ComponentsTest;
using test_support::MakeField;

// Each test starts with one row, 1 Rossi, and installs its handlers afterwards, so the seed row
// fires none of them. Handlers hang on the engine instance, which the base fixture finalises after
// each test.
class EngineEventsTest : public ComponentsTest {
 protected:
  // The base must run first: creating the table needs the initialised engine and its default
  // session.
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateTable("people", {MakeField(1, "ID", dtInteger), MakeField(2, "NAME", dtString, 0, 20)},
                {1});
    Table = OpenTable("people");
    Add(1, "Rossi");
  }
  // The table is closed and freed before the base finalises the engine it is working on.
  void TearDown() override {
    Table.reset();
    ComponentsTest::TearDown();
  }
  // Post is where triggers run and errors surface. When it throws, the new row is still pending,
  // so the caller has to Cancel before adding again.
  void Add(int32_t Id, const std::string& Name) {
    Table->Append();
    Table->FieldByName("ID")->SetAsInteger(Id);
    Table->FieldByName("NAME")->SetAsString(Name);
    Table->Post();
  }
  void Rename(const std::string& Name) {
    Table->First();
    Table->Edit();
    Table->FieldByName("NAME")->SetAsString(Name);
    Table->Post();
  }
  // Refreshes before reading, so the name comes from the table and not from the buffer that was
  // just posted.
  std::string StoredName() {
    Table->Refresh();
    Table->First();
    return Table->FieldByName("NAME")->AsString();
  }

  static TArcaEngineInstance& Instance() { return *GetEngineInstance(); }

  std::unique_ptr<test_support::TBoundTable> Table;
};

TEST_F(EngineEventsTest, ABeforeUpdateTriggerChangesWhatIsStored) {
  std::vector<std::string> calls;
  TArcaSession* triggerSession = nullptr;
  TArcaDatabase* triggerDatabase = nullptr;
  Instance().BeforeUpdateTrigger = [&](TArcaEngineInstance&, TArcaSession& session,
                                       TArcaDatabase& database, const std::string& table,
                                       TArcaRecord& record) {
    calls.push_back("before " + table + " " + record.GetFieldValue("NAME").AsString());
    EXPECT_TRUE(record.IsRecordEditing());
    // The record already holds the new values, and an edit made here goes into the same write:
    // Verdi is stored as Verdi!.
    record.SetFieldValue("NAME", platform::TVariant(record.GetFieldValue("NAME").AsString() + "!"));
    triggerSession = &session;
    triggerDatabase = &database;
  };
  Instance().AfterUpdateTrigger = [&](TArcaEngineInstance&, TArcaSession& session,
                                      TArcaDatabase& database, const std::string&,
                                      TArcaRecord& record) {
    // The before trigger's edit has ended; the same wrappers stand for the engine's objects.
    EXPECT_FALSE(record.IsRecordEditing());
    EXPECT_EQ(&session, triggerSession);
    EXPECT_EQ(&database, triggerDatabase);
    calls.push_back("after " + record.GetFieldValue("NAME").AsString());
  };
  Rename("Verdi");
  // Shows that the trigger sees the name being written, not the stored one: it gets Bianchi, not
  // Verdi!, and the result carries a single mark.
  Rename("Bianchi");
  EXPECT_EQ(StoredName(), "Bianchi!");
  EXPECT_EQ(calls, (std::vector<std::string>{"before people Verdi", "after Verdi!",
                                             "before people Bianchi", "after Bianchi!"}));
  ASSERT_NE(triggerDatabase, nullptr);
  // The wrapper did not open a database of its own; it stands on the handle the table already
  // uses.
  EXPECT_TRUE(triggerDatabase->AcquiredHandle());
  EXPECT_EQ(triggerDatabase->Handle(), Table->DBHandle());
  EXPECT_TRUE(triggerSession->AcquiredHandle());
}

TEST_F(EngineEventsTest, AFailingTriggerBecomesEngineError11314NamingTheTable) {
  // An exception that is not an engine error gets wrapped: the code becomes 11314, and the message
  // carries both the table name and the handler's text.
  Instance().BeforeInsertTrigger = [](TArcaEngineInstance&, TArcaSession&, TArcaDatabase&,
                                      const std::string&,
                                      TArcaRecord&) { throw std::runtime_error("no new people"); };
  try {
    Add(2, "Neri");
    ADD_FAILURE() << "no error";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11314);
    EXPECT_NE(std::string(e.what()).find("people"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("no new people"), std::string::npos) << e.what();
  }
  Table->Cancel();
  // An engine error of the handler passes unchanged.
  Instance().BeforeInsertTrigger = [](TArcaEngineInstance&, TArcaSession&, TArcaDatabase&,
                                      const std::string&, TArcaRecord&) {
    GetDataEngine()->RaiseError(ARCA_NOCURRREC);
  };
  try {
    Add(2, "Neri");
    ADD_FAILURE() << "no error";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_NOCURRREC);
  }
  Table->Cancel();
  Instance().BeforeInsertTrigger = nullptr;
  Add(2, "Neri");
  // Rossi and Neri only: neither of the refused inserts left a row behind.
  EXPECT_EQ(Table->RecordCount(), 2);
}

TEST_F(EngineEventsTest, AnInsertErrorIsAnsweredByTheErrorEvent) {
  int calls = 0;
  Instance().OnInsertError = [&](TArcaEngineInstance&, TArcaSession&, TArcaDatabase&,
                                 const std::string& table, TArcaRecord& record,
                                 const std::exception& e, TDataAction& action) {
    ++calls;
    EXPECT_EQ(table, "people");
    EXPECT_NE(std::string(e.what()).find("9729"), std::string::npos) << e.what();
    // The first answer retries with another key, which then goes in.
    if (calls == 1) {
      record.SetFieldValue("ID", platform::TVariant(int32_t(9)));
      // Retry makes the engine attempt the insert again with the changed record. Key 9 is free, so
      // it succeeds without a second call.
      action = daRetry;
    }
  };
  Add(1, "Gialli");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Table->RecordCount(), 2);

  // The default answer fails the write with the key violation.
  calls = 1;
  // The counter starts at 1, so this call makes it 2 and the handler leaves both record and action
  // alone. Key 1 is still taken by Rossi, so the insert fails.
  EXPECT_THROW(Add(1, "Viola"), EArcaEngineError);
  EXPECT_EQ(calls, 2);
  Table->Cancel();
}

TEST_F(EngineEventsTest, TransactionTriggersSeeTheTablesAndTheirFailureIs11315) {
  std::vector<std::string> calls;
  Instance().StartTransactionTrigger = [&](TArcaEngineInstance&, TArcaSession&,
                                           TArcaDatabase& database,
                                           const platform::TStringList* tables) {
    // The list is null when the transaction covers the whole database, as with the argument-less
    // StartTransaction below.
    calls.push_back("start " + (tables != nullptr ? tables->Strings(0) : std::string("all")));
    EXPECT_EQ(database.Handle(), Table->DBHandle());
  };
  Instance().CommitTrigger = [&](TArcaEngineInstance&, TArcaSession&, TArcaDatabase&) {
    calls.push_back("commit");
  };
  Instance().RollbackTrigger = [&](TArcaEngineInstance&, TArcaSession&, TArcaDatabase&) {
    throw std::runtime_error("refused");
  };
  TArcaDatabase& database = *Table->Database();
  platform::TStringList tables;
  tables.Add("people");
  database.StartTransaction(&tables);
  database.Commit();
  database.StartTransaction();
  try {
    database.Rollback();
    ADD_FAILURE() << "no error";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11315);
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
  // The rollback handler throws without recording anything, so the list ends with the second
  // start.
  EXPECT_EQ(calls, (std::vector<std::string>{"start people", "commit", "start all"}));
}

TEST_F(EngineEventsTest, TheSQLTriggerGetsTheStatementAndItsFailureIs11316) {
  TDataDirectory* directory = Table->DBHandle();
  std::string seen;
  Instance().SQLTrigger = [&](TArcaEngineInstance&, TArcaSession&, TArcaDatabase& database,
                              TSQLStatementType type, const std::string& sql, double time,
                              int32_t rows) {
    EXPECT_EQ(database.Handle(), directory);
    seen = std::to_string(int(type)) + " " + sql + " " + std::to_string(time) + " " +
           std::to_string(rows);
    if (rows < 0) throw std::runtime_error("bad count");
  };
  // Calls the engine's callback directly, without running a statement. The number 3 must reach the
  // handler as stUpdate, and to_string writes 0.5 with six decimals.
  GetDataEngine()->SQLTrigger(&directory->DataSession(), directory, 3, "UPDATE people SET x = 1",
                              0.5, 7);
  EXPECT_EQ(seen, std::to_string(int(stUpdate)) + " UPDATE people SET x = 1 0.500000 7");
  try {
    // 99 matches no statement type and must arrive as stUnknown. The count of -1 makes the handler
    // throw, but only after it has filled seen, which is checked last.
    GetDataEngine()->SQLTrigger(&directory->DataSession(), directory, 99, "X", 0, -1);
    ADD_FAILURE() << "no error";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11316);
    EXPECT_EQ(e.ErrorMessage(), "bad count");
  }
  // Comparing two characters works as long as stUnknown has a one-digit value.
  EXPECT_EQ(seen.substr(0, 2), std::to_string(int(stUnknown)) + " ");
}

}  // namespace
}  // namespace arca
