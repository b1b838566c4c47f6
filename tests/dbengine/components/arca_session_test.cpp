/*
 * Checks how sessions and databases come up, are found by name and are let go. Opening a named
 * session first activates the global engine and the default session, and deactivating the engine
 * stops them again. The engine instance keeps the registry of sessions, and a session hands out
 * database components that are shared and counted per folder. Names are compared without regard to
 * case in both places. Most properties that identify a component are fixed while it is open, so
 * the tests set them first.
 */
#include "dbengine/components/arca_session.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/arca_database.h"
#include "platform/data/database_error.h"
#include "tests/dbengine/components/components_fixture.h"

namespace arca {
namespace {

using test_support::ComponentsTest;

class SessionTest : public ComponentsTest {};

TEST_F(SessionTest, ANamedSessionStartsTheEngineThenDefaultThenItself) {
  std::vector<std::string> order;
  // All three startup hooks write to the same list, so its order shows which of them ran first.
  GlobalEngine()->Instance().SetOnStartup([&](TArcaEngineInstance&) { order.push_back("engine"); });
  TArcaSession session(nullptr);
  // Its own engine session comes after the default one's.
  DefaultSession()->OnStartup = [&](platform::TObject*) {
    // "Default after" would mean that the named session was already active when the default one
    // started. The expected plain "Default" shows that it was not.
    order.push_back(session.Active() ? "Default after" : "Default");
  };
  session.SetSessionName("Pratica");
  session.OnStartup = [&](platform::TObject*) { order.push_back("Pratica"); };
  ASSERT_FALSE(GlobalEngine()->Active());
  session.Open();
  // The named session's event fires before the default session's, although the default session
  // becomes active first.
  EXPECT_EQ(order, (std::vector<std::string>{"engine", "Pratica", "Default"}));
  EXPECT_TRUE(GlobalEngine()->Active());
  EXPECT_TRUE(DefaultSession()->Active());
  // Not auto-named: the engine session is called by the name and -1.
  EXPECT_EQ(session.Handle()->Name(), "Pratica_-1");
  EXPECT_EQ(DefaultSession()->Handle()->Name(), "Default_-1");
  // Deactivating the engine stops every session.
  GlobalEngine()->SetActive(false);
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(DefaultSession()->Active());
}

TEST_F(SessionTest, AFailingEngineStartupLeavesEverythingInactive) {
  GlobalEngine()->Instance().SetOnStartup(
      [](TArcaEngineInstance&) { throw std::runtime_error("no start"); });
  TArcaSession session(nullptr);
  session.SetSessionName("Pratica");
  // The handler's own exception must pass through Open with its type unchanged, and none of the
  // three may be left half started.
  EXPECT_THROW(session.Open(), std::runtime_error);
  EXPECT_FALSE(GlobalEngine()->Active());
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(DefaultSession()->Active());
}

TEST_F(SessionTest, RegistryFindsByNameIgnoringCase) {
  TArcaEngineInstance& engine = GlobalEngine()->Instance();
  EXPECT_TRUE(DefaultSession()->IsDefault());
  // An empty name stands for the default session in both lookups.
  EXPECT_EQ(engine.FindSession(""), DefaultSession());
  EXPECT_EQ(engine.GetSessionByName(""), DefaultSession());
  EXPECT_EQ(engine.FindSession("default"), DefaultSession());
  EXPECT_EQ(engine.FindSession("Other"), nullptr);
  try {
    // For an unknown name FindSession returns null, while GetSessionByName raises an error that
    // repeats the name.
    engine.GetSessionByName("Other");
    FAIL();
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Session name 'Other' is not valid");
  }
  // OpenSession creates and starts a session when the name is unknown. The second call, in other
  // letter case, must return the same object and not a new one.
  TArcaSession* opened = engine.OpenSession("Session_RoutFile");
  EXPECT_TRUE(opened->Active());
  EXPECT_EQ(engine.OpenSession("SESSION_ROUTFILE"), opened);
  platform::TStringList names;
  engine.GetSessionNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(1), "Session_RoutFile");
  // Another session of that name in other letter case is refused.
  TArcaSession second(nullptr);
  EXPECT_THROW(second.SetSessionName("session_routfile"), platform::EDatabaseError);
  // Deleting the component takes it out of the registry. The other session still counts although
  // its naming was refused.
  delete opened;
  EXPECT_EQ(engine.SessionCount(), 2);  // Default and second
}

TEST_F(SessionTest, SettingsReachTheEngineSession) {
  TArcaSession session(nullptr);
  session.SetSessionName("S");
  session.SetProgressSteps(101);
  // 101 is not accepted and the property reads 20, while the 50 set further down is taken as
  // given.
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.Open();
  // Set after Open, these values must be passed on to the running engine session and not merely
  // kept for the next start.
  session.SetLockRetryCount(3);
  session.SetLockWaitTime(7);
  session.SetProgressSteps(50);
  EXPECT_EQ(session.Handle()->LockRetries(), 3);
  EXPECT_EQ(session.Handle()->LockWait(), 7);
  EXPECT_EQ(session.Handle()->Progress(), 50);
  EXPECT_THROW(session.SetSessionName("T"), platform::EDatabaseError);
}

TEST_F(SessionTest, TheSameFolderInOtherCaseGivesTheSameComponent) {
  TArcaSession& session = *DefaultSession();
  TArcaDatabase* first = session.OpenDatabase(Folder());
  std::string upper = Folder();
  // std::toupper is undefined for negative values, which a plain char can hold for letters outside
  // ASCII, so the cast has to come first.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  TArcaDatabase* second = session.OpenDatabase(upper);
  EXPECT_EQ(first, second);
  // Both calls share one component and each adds a use, so each needs its own CloseDatabase. The
  // spelling of the first call is the one that stays.
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_TRUE(first->Temporary());
  EXPECT_EQ(first->DatabaseName(), Folder());
  EXPECT_EQ(first->Directory(), Folder());
  EXPECT_TRUE(first->Connected());
}

TEST_F(SessionTest, KeepConnectionsAndDropConnections) {
  TArcaSession& session = *DefaultSession();
  TArcaDatabase* kept = session.OpenDatabase(Folder());
  session.CloseDatabase(kept);
  ASSERT_EQ(session.DatabaseCount(), 1);
  // With connections kept, a use count of 0 does not close the database, and it waits there for
  // the next OpenDatabase.
  EXPECT_TRUE(kept->Connected());
  EXPECT_EQ(kept->RefCount(), 0);
  // Removes the unused component, so the pointer kept must not be used from here on.
  session.DropConnections();
  EXPECT_EQ(session.DatabaseCount(), 0);

  session.SetKeepConnections(false);
  TArcaDatabase* dropped = session.OpenDatabase(Folder());
  ASSERT_EQ(session.DatabaseCount(), 1);
  // Without kept connections the last close already removes the component, and the pointer is dead
  // at once.
  session.CloseDatabase(dropped);
  EXPECT_EQ(session.DatabaseCount(), 0);
}

TEST_F(SessionTest, TheInMemoryDatabase) {
  TArcaDatabase* memory = DefaultSession()->OpenDatabase("\\memory\\");
  ASSERT_TRUE(memory->Connected());
  EXPECT_TRUE(memory->Handle()->InMemory());
  // The in-memory database has no folder on disk, so its directory is empty.
  EXPECT_EQ(memory->Directory(), "");
  DefaultSession()->CloseDatabase(memory);
}

TEST_F(SessionTest, DatabaseNamesAndErrors) {
  TArcaDatabase named(DefaultSession());
  EXPECT_EQ(named.Session(), DefaultSession());
  // A path is refused as the name of an explicitly created database; the folder belongs in
  // SetDirectory.
  EXPECT_THROW(named.SetDatabaseName(Folder()), platform::EDatabaseError);
  named.SetDatabaseName("Archivio");
  // The trailing slash is dropped, so the directory reads the same however it was written.
  named.SetDirectory(Folder() + "/");
  EXPECT_EQ(named.Directory(), Folder());
  EXPECT_THROW(named.StartTransaction(), platform::EDatabaseError);
  named.Open();
  EXPECT_THROW(named.SetDirectory("/elsewhere"), platform::EDatabaseError);
  bool started = false;
  // The event must run before the transaction begins, so started becomes true only if
  // InTransaction is still false inside it.
  named.OnStartTransaction = [&](platform::TObject*) { started = !named.InTransaction(); };
  named.StartTransaction();
  EXPECT_TRUE(started);
  EXPECT_TRUE(named.InTransaction());
  EXPECT_THROW(named.StartTransaction(), platform::EDatabaseError);
  named.Commit();
  EXPECT_FALSE(named.InTransaction());
  // After Commit there is nothing left to roll back, and that is an error, not a silent no-op.
  EXPECT_THROW(named.Rollback(), platform::EDatabaseError);
  // A second component may not take the name of a non-temporary one.
  TArcaDatabase other(DefaultSession());
  EXPECT_THROW(other.SetDatabaseName("ARCHIVIO"), platform::EDatabaseError);
  platform::TStringList names;
  DefaultSession()->GetDatabaseNames(names);
  // The component whose name was refused is not listed.
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names.Strings(0), "Archivio");
}

TEST_F(SessionTest, CloseDataSetsEndsWhenAClientKeepsAReasonNothingReleases) {
  CreateTable("customer", {test_support::MakeField(1, "ID", dtInteger)});
  auto table = OpenTable("customer");
  TArcaDatabase* database = table->Database();
  ASSERT_NE(database, nullptr);
  // Close lets go of its datasets by their reasons for use. One that stays set must not keep it
  // waiting for ever.
  table->SetDBFlag(TArcaDBDataSet::kTableWorkReason, true);  // never released
  database->Close();
  EXPECT_FALSE(table->Active());
  // The table is detached as well as closed, so it no longer points at the database.
  EXPECT_EQ(table->Database(), nullptr);
  EXPECT_EQ(database->DataSetCount(), 0);
}

}  // namespace
}  // namespace arca
