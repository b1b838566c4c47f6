/*
 * Follows a session from its start to its end: defaults and settings, hooks, the counting of open
 * databases, and the order in which everything is freed. Fake databases and callback objects write
 * their resets and their destruction to the fixture's Log, and comparing the whole log checks the
 * order as well as the events. OpenFake combines the session's path, find and add calls into one
 * open. Sessions belong to the engine that started them and last until it closes them or is reset.
 */
#include "dbengine/storage/data_session.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/os/os_files.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

// Records its own end in a shared log.
class LoggingCallbackObject : public TCallbackObject {
 public:
  // The log is kept by reference and written to by the destructor, so it must outlive this object.
  LoggingCallbackObject(std::string name, std::vector<std::string>& log)
      : FName(std::move(name)), FLog(log) {}
  ~LoggingCallbackObject() override { FLog.push_back("free " + FName); }

 private:
  std::string FName;
  std::vector<std::string>& FLog;
};

// A database that logs its resets and its end; a reset can be made to fail.
class FakeDirectory : public TDataDirectoryBase {
 public:
  FakeDirectory(std::string name, std::string directory, std::vector<std::string>& log)
      : FName(std::move(name)), FDirectory(std::move(directory)), FLog(log) {}
  ~FakeDirectory() override { FLog.push_back("free " + FName); }

  const std::string& Name() const override { return FName; }
  const std::string& Directory() const override { return FDirectory; }
  uint16_t UseCount() const override { return FUseCount; }
  void IncUseCount() override { ++FUseCount; }
  void DecUseCount() override {
    // The count is unsigned; without this check a decrement at 0 would wrap to 65535.
    if (FUseCount > 0) --FUseCount;
  }
  bool KeepTablesOpen() const override { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) override { FKeepTablesOpen = Value; }
  bool Resetting() const override { return FResetting; }
  void Reset(bool ResetCursors) override {
    // Logged before the failure is raised, so a reset that throws still shows in the log.
    FLog.push_back("reset " + FName + (ResetCursors ? " with cursors" : ""));
    if (FailReset) throw std::runtime_error("reset of " + FName + " failed");
  }

  // Tests set these two switches directly: one makes Reset throw, the other is what Resetting
  // reports.
  bool FailReset = false;
  bool FResetting = false;

 private:
  std::string FName;
  std::string FDirectory;
  std::vector<std::string>& FLog;
  uint16_t FUseCount = 0;
  bool FKeepTablesOpen = false;
};

// Opens a database the way the session's database operations compose.
FakeDirectory* OpenFake(TDataSession& session, const std::string& name, const std::string& folder,
                        bool keepSharedTablesOpen, bool compareNames,
                        std::vector<std::string>& log) {
  // The folder is normalised before the search because folders are compared exactly: "
  // /data/sales/ " and "/data/sales" both become "/data/sales/".
  const std::string path = TDataSession::DataDirectoryPathFor(name, folder);
  if (TDataDirectoryBase* open = session.FindDataDirectory(path, name, compareNames)) {
    // An open database gains a use and nothing else; keepSharedTablesOpen has no effect on it.
    open->IncUseCount();
    // The cast holds because the tests that call this register nothing but FakeDirectory objects
    // in their sessions.
    return static_cast<FakeDirectory*>(open);
  }
  auto* directory = new FakeDirectory(name, path, log);
  // The session takes ownership here and counts the first use: the fake starts at 0 and stands at
  // 1 after this call.
  session.AddDataDirectory(directory, keepSharedTablesOpen);
  return directory;
}

std::string CurrentDirectory() {
  return AddTrailingPathDelimiter(OSGetCurrentDirectory());
}

class DataSessionTest : public test_support::ArcaEngineTest {
 protected:
  TDataSession& Start(const std::string& name = std::string()) {
    TDataSession* session = nullptr;
    Engine().StartDataSession(session);
    EXPECT_NE(session, nullptr);
    // The name is set after the start, since StartDataSession takes no name. The returned
    // reference is valid until the session is closed or the engine is reset.
    session->SetName(name);
    return *session;
  }

  std::vector<std::string> Log;
};

// --- Start, close and settings ---

TEST_F(DataSessionTest, NewSessionHasItsDefaults) {
  TDataSession& session = Start();
  EXPECT_EQ(session.DataEngine(), &Engine());
  EXPECT_EQ(session.Name(), "");
  EXPECT_EQ(session.PrivateDirectory(), OSGetTempPath());
  EXPECT_EQ(session.PrivateDirectory().back(), '/');
  EXPECT_EQ(session.Progress(), 20);
  // Follows from the 20 progress steps above: 100 / 20 = 5.
  EXPECT_EQ(session.ProgressPercent(), 5);
  EXPECT_EQ(session.LockRetries(), 15);
  EXPECT_EQ(session.LockWait(), 100);
  EXPECT_EQ(session.LockProtocol(), lpPessimistic);
  EXPECT_FALSE(session.ForceBufferFlush());
  EXPECT_FALSE(session.StrictChangeDetection());
  EXPECT_FALSE(session.InsideEngine());
  EXPECT_FALSE(session.IsServer());
  EXPECT_FALSE(session.HasOpenDirectories());
  EXPECT_EQ(session.CallbackSessionObject(), nullptr);
  EXPECT_EQ(session.SessionLastAutoInc(), 0);
  // With no password hook installed the answer is false at once, which ends a password search.
  EXPECT_FALSE(session.AskForPassword());
}

TEST_F(DataSessionTest, SettingsAreStoredAsGiven) {
  // What the data-access layer copies into a session it starts.
  TDataSession& session = Start("Default_-1");
  session.SetStrictChangeDetection(true);
  session.SetForceBufferFlush(true);
  session.SetLockRetries(255);
  session.SetLockWait(0);
  session.SetLockProtocol(lpOptimistic);
  session.SetProgress(7);
  // The largest value a signed 32-bit integer can hold, so it must pass through without being
  // narrowed.
  session.SetSessionLastAutoInc(2147483647);

  EXPECT_EQ(session.Name(), "Default_-1");
  EXPECT_TRUE(session.StrictChangeDetection());
  EXPECT_TRUE(session.ForceBufferFlush());
  EXPECT_EQ(session.LockRetries(), 255);
  EXPECT_EQ(session.LockWait(), 0);
  EXPECT_EQ(session.LockProtocol(), lpOptimistic);
  EXPECT_EQ(session.Progress(), 7);
  EXPECT_EQ(session.SessionLastAutoInc(), 2147483647);
}

TEST_F(DataSessionTest, ProgressPercentIsHundredDividedBySteps) {
  TDataSession& session = Start();
  // The division drops the remainder: 3 steps give 33, and 101 steps give 0. Zero steps cannot be
  // divided by and count as one step, giving 100.
  const struct {
    uint16_t Steps;
    uint16_t Percent;
  } cases[] = {{20, 5}, {3, 33}, {0, 100}, {1, 100}, {100, 1}, {101, 0}};
  for (const auto& c : cases) {
    session.SetProgress(c.Steps);
    EXPECT_EQ(session.ProgressPercent(), c.Percent) << c.Steps;
  }
}

TEST_F(DataSessionTest, PrivateDirectoryIsTrimmedWithOneTrailingDelimiter) {
  TDataSession& session = Start();
  // Blanks at both ends are removed, then a delimiter is added only where none is present, so "/"
  // stays a single character.
  const struct {
    const char* Value;
    const char* Expected;
  } cases[] = {
      {"  /var/tmp/arca  ", "/var/tmp/arca/"},
      {"/var/tmp/arca/", "/var/tmp/arca/"},
      {"/", "/"},
      {"work\\temp", "work/temp/"},  // typed with the alternative delimiter
  };
  for (const auto& c : cases) {
    session.SetPrivateDirectory(c.Value);
    EXPECT_EQ(session.PrivateDirectory(), c.Expected) << c.Value;
  }

  // Cleared, it is the current directory with its delimiter.
  session.SetPrivateDirectory("");
  EXPECT_EQ(session.PrivateDirectory(), CurrentDirectory());
  // Sets another value in between; otherwise the check for the blank text could pass on what the
  // empty text left behind.
  session.SetPrivateDirectory("/var/tmp/arca");
  // Blanks trim to nothing, so this takes the same path as an empty text.
  session.SetPrivateDirectory("   ");
  EXPECT_EQ(session.PrivateDirectory(), CurrentDirectory());
}

TEST_F(DataSessionTest, CloseDataSessionFreesOnlyItsOwnSessions) {
  TDataSession& first = Start("Work_0");
  TDataSession& second = Start("Work_1");
  EXPECT_NE(&first, &second);
  // A session frees its callback object when it ends, so these objects show in the log which
  // session was closed.
  first.SetCallbackSessionObject(new LoggingCallbackObject("Work_0", Log));
  second.SetCallbackSessionObject(new LoggingCallbackObject("Work_1", Log));

  // A session of another engine object is not this engine's to close.
  TDataEngine otherEngine;
  TDataSession* foreign = nullptr;
  otherEngine.StartDataSession(foreign);
  foreign->SetCallbackSessionObject(new LoggingCallbackObject("foreign", Log));
  // This engine does not hold the session in its own list and leaves it untouched; the empty log
  // shows that its callback object is still alive.
  Engine().CloseDataSession(foreign);
  EXPECT_TRUE(Log.empty());
  otherEngine.CloseDataSession(foreign);
  EXPECT_EQ(Log, std::vector<std::string>{"free foreign"});

  Engine().CloseDataSession(&first);
  EXPECT_EQ(Log, (std::vector<std::string>{"free foreign", "free Work_0"}));
  // The other session must remain usable after its neighbour has been freed.
  EXPECT_EQ(second.Name(), "Work_1");
  // A null session is accepted and does nothing.
  Engine().CloseDataSession(nullptr);
}

TEST_F(DataSessionTest, ResetFreesEverySessionLastStartedFirst) {
  for (const char* name : {"A", "B", "C"})
    Start(name).SetCallbackSessionObject(new LoggingCallbackObject(name, Log));
  // Reset closes the sessions and also deactivates the engine, so Initialize has to come before
  // the next start.
  Engine().Reset();
  EXPECT_EQ(Log, (std::vector<std::string>{"free C", "free B", "free A"}));
  EXPECT_FALSE(Engine().Initialized());

  // The engine starts sessions again after a new activation.
  Engine().Initialize("arca.lck");
  Start("D").SetCallbackSessionObject(new LoggingCallbackObject("D", Log));
  Engine().Reset();
  EXPECT_EQ(Log.back(), "free D");
}

TEST_F(DataSessionTest, ADetachedCallbackObjectIsNotFreed) {
  TDataSession& session = Start();
  // Lives on the stack, so the session must never delete it. Its own destructor logs only after
  // the last check of this test has run.
  LoggingCallbackObject kept("kept", Log);
  session.SetCallbackSessionObject(&kept);
  // Replacing the object with null lets go of it without freeing it; the caller owns it again.
  session.SetCallbackSessionObject(nullptr);
  Engine().CloseDataSession(&session);
  EXPECT_TRUE(Log.empty());
}

// --- Hooks ---

struct HookCalls {
  int Password = 0;
  // What the hook answers; the count rises either way.
  bool PasswordAnswer = true;
};

bool CountingPasswordHook(void* ClientData) {
  auto* calls = static_cast<HookCalls*>(ClientData);
  ++calls->Password;
  return calls->PasswordAnswer;
}

// Refuses and counts nothing, so an unchanged HookCalls counter shows that this hook was the one
// asked.
bool OtherPasswordHook(void*) {
  return false;
}

TEST_F(DataSessionTest, InsideEngineSavesAndRestoresThePasswordHook) {
  TDataSession& session = Start();
  HookCalls calls;
  session.SetPasswordCallback(&calls, CountingPasswordHook);

  // Entering the engine saves the current hook together with its client data, here
  // CountingPasswordHook and calls.
  session.SetInsideEngine(true);
  EXPECT_TRUE(session.InsideEngine());
  session.SetPasswordCallback(nullptr, OtherPasswordHook);  // installed during a callback
  EXPECT_FALSE(session.AskForPassword());
  EXPECT_EQ(calls.Password, 0);
  // If this saved again, it would overwrite the saved pair with OtherPasswordHook, and leaving
  // would bring back the wrong hook.
  session.SetInsideEngine(true);  // unchanged: saves nothing

  // Leaving puts the saved pair back and drops OtherPasswordHook, so the next question reaches the
  // counter.
  session.SetInsideEngine(false);
  EXPECT_TRUE(session.AskForPassword());
  EXPECT_EQ(calls.Password, 1);

  // Leaving again changes nothing; the saved pair is gone once restored.
  session.SetInsideEngine(false);
  EXPECT_TRUE(session.AskForPassword());
  // Called with nothing saved, this installs an empty pair: the hook is gone, the answer is false
  // and the count stays at 2.
  session.RestorePasswordCallbackData();
  EXPECT_FALSE(session.AskForPassword());
  EXPECT_EQ(calls.Password, 2);
}

TEST_F(DataSessionTest, DispatchersLeaveTheArgumentsWithoutHooksAndPassThemToHooks) {
  TDataSession& session = Start();
  // Starting values that differ from what the hooks below will set, so an untouched argument can
  // be told from a changed one.
  std::string path = "/given/";
  int32_t rights = 7;
  bool abort = false;
  session.DoGetPath("Sales", path);
  session.DoGetRights("Sales", rights);
  session.DoCheckRights(nullptr, 1);
  session.DoProcedureProgress("Working", 50, abort);
  EXPECT_EQ(path, "/given/");
  EXPECT_EQ(rights, 7);
  EXPECT_FALSE(abort);

  std::vector<std::string> seen;
  // The first argument of SetGetPathCallback comes back to the hook as client, here the list of
  // calls seen. The lambdas capture nothing, so they can be passed as plain function pointers.
  session.SetGetPathCallback(&seen, [](void* client, std::string_view name, std::string& p) {
    static_cast<std::vector<std::string>*>(client)->push_back("path " + std::string(name));
    p = "/from/hook/";
    return true;
  });
  session.SetGetRightsCallback(&seen, [](void* client, std::string_view name, int32_t& r) {
    static_cast<std::vector<std::string>*>(client)->push_back("rights " + std::string(name));
    r = 3;
    // Answers false, yet the caller still receives 3: the dispatcher does not take back what the
    // hook wrote to its argument.
    return false;
  });
  session.SetCheckRightsCallback(&seen, [](void* client, TDataDirectoryBase*, uint8_t right) {
    static_cast<std::vector<std::string>*>(client)->push_back("check " + std::to_string(right));
    return true;
  });
  session.SetProcedureProgressCallback(
      &seen, [](void* client, std::string_view status, uint16_t percent, bool& a) {
        static_cast<std::vector<std::string>*>(client)->push_back(std::string(status) + " " +
                                                                  std::to_string(percent));
        a = true;
        return true;
      });
  session.DoGetPath("Sales", path);
  session.DoGetRights("Sales", rights);
  // A null directory is passed on to the hook as it is; this hook ignores it and records only the
  // right.
  session.DoCheckRights(nullptr, 4);
  session.DoProcedureProgress("Working", 50, abort);
  EXPECT_EQ(path, "/from/hook/");
  EXPECT_EQ(rights, 3);
  EXPECT_TRUE(abort);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"path Sales", "rights Sales", "check 4", "Working 50"}));
}

// --- Databases ---

TEST_F(DataSessionTest, DataDirectoryPathForNamesAndEmptyPaths) {
  // The name "Memory", in any case, keeps an empty path empty. With a path it is treated like
  // other names, and other names with an empty path get the current directory.
  const struct {
    const char* Name;
    const char* Path;
    std::string Expected;
  } cases[] = {
      {"Memory", "", ""},
      {"mEMORY", "", ""},
      {"Memory", " /mem/db ", "/mem/db/"},
      {"Sales", "  /data/sales", "/data/sales/"},
      {"Sales", "/data/sales/", "/data/sales/"},
      {"Sales", "", CurrentDirectory()},
      {"", "", CurrentDirectory()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TDataSession::DataDirectoryPathFor(c.Name, c.Path), c.Expected)
        << c.Name << " / " << c.Path;
}

TEST_F(DataSessionTest, OpeningTheSameFolderTwiceCountsUses) {
  TDataSession& session = Start();
  FakeDirectory* first = OpenFake(session, "Sales", "/data/sales", true, false, Log);
  EXPECT_EQ(first->UseCount(), 1);
  EXPECT_TRUE(first->KeepTablesOpen());
  EXPECT_EQ(first->Handle(), 1);
  EXPECT_TRUE(session.HasOpenDirectories());

  // Without CompareNames the name does not matter; KeepTablesOpen stays as it was.
  FakeDirectory* again = OpenFake(session, "Other", " /data/sales/ ", false, false, Log);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_TRUE(first->KeepTablesOpen());

  // Two uses are open. This close only lowers the count to 1, with no reset; the next one reaches
  // 0, resets the database and frees it, so first must not be used after that.
  session.CloseDataDirectory(first, false);
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(first->UseCount(), 1);
  session.CloseDataDirectory(first, false);
  EXPECT_EQ(Log, (std::vector<std::string>{"reset Sales", "free Sales"}));
  EXPECT_FALSE(session.HasOpenDirectories());
}

TEST_F(DataSessionTest, FindDataDirectoryMatchesNamesIgnoringCaseAndFoldersExactly) {
  TDataSession& session = Start();
  FakeDirectory* sales = OpenFake(session, "Sales", "/data/sales", false, true, Log);

  // The blanks reach FindDataDirectory untrimmed, so its name comparison ignores outer blanks as
  // well as case.
  EXPECT_EQ(OpenFake(session, " SALES ", "/data/sales", false, true, Log), sales);
  EXPECT_EQ(sales->UseCount(), 2);

  // With names compared, one folder can be open under two names, each as its own database with its
  // own handle.
  FakeDirectory* archive = OpenFake(session, "Archive", "/data/sales", false, true, Log);
  EXPECT_NE(archive, sales);
  EXPECT_EQ(archive->Handle(), 2);

  // Folders whose names differ in case are different folders.
  FakeDirectory* upper = OpenFake(session, "Sales", "/data/SALES", false, true, Log);
  EXPECT_NE(upper, sales);
  EXPECT_EQ(session.FindDataDirectory("/data/SALES/", "", false), upper);
  EXPECT_EQ(session.FindDataDirectory("/data/none/", "", false), nullptr);

  // The first in handle order wins.
  EXPECT_EQ(session.FindDataDirectory("/data/sales/", "", false), sales);
}

TEST_F(DataSessionTest, CloseDataDirectoryIgnoresWhatIsNotItsOwnToClose) {
  TDataSession& session = Start();
  TDataSession& other = Start();
  FakeDirectory* mine = OpenFake(session, "Mine", "/data/mine", false, false, Log);
  FakeDirectory* theirs = OpenFake(other, "Theirs", "/data/theirs", false, false, Log);
  // Handles are numbered per session, so both databases have handle 1. Without this the next check
  // would prove little.
  ASSERT_EQ(mine->Handle(), theirs->Handle());

  // The handle alone would lead to mine. The session has to compare the object itself, and so
  // changes neither database.
  session.CloseDataDirectory(theirs, false);
  EXPECT_EQ(theirs->UseCount(), 1);
  EXPECT_EQ(session.DataDirectories().FindObject(1), mine);

  // Never added to a session and living on the stack, so closing it must neither lower its count
  // nor free it.
  FakeDirectory unregistered("Loose", "/data/loose/", Log);
  unregistered.IncUseCount();
  session.CloseDataDirectory(&unregistered, false);
  EXPECT_EQ(unregistered.UseCount(), 1);

  // No use left: nothing happens.
  mine->DecUseCount();
  session.CloseDataDirectory(mine, false);
  EXPECT_EQ(session.DataDirectories().FindObject(1), mine);
  EXPECT_TRUE(Log.empty());
}

TEST_F(DataSessionTest, ADatabaseBeingResetStaysAfterItsLastClose) {
  TDataSession& session = Start();
  FakeDirectory* directory = OpenFake(session, "Sales", "/data/sales", false, false, Log);
  // Stands for a reset in progress. The last close still lowers the count to 0, but freeing the
  // object now would pull it away from the running reset.
  directory->FResetting = true;
  session.CloseDataDirectory(directory, false);
  EXPECT_EQ(directory->UseCount(), 0);
  EXPECT_EQ(session.DataDirectories().FindObject(1), directory);
  EXPECT_TRUE(Log.empty());
}

TEST_F(DataSessionTest, AFailingResetOnCloseStillFreesTheDatabase) {
  TDataSession& session = Start();
  FakeDirectory* directory = OpenFake(session, "Sales", "/data/sales", false, false, Log);
  directory->FailReset = true;
  // The error reaches the caller only after the database is removed and freed, so directory is
  // invalid once this line has run.
  EXPECT_THROW(session.CloseDataDirectory(directory, false), std::runtime_error);
  EXPECT_EQ(Log, (std::vector<std::string>{"reset Sales", "free Sales"}));
  EXPECT_FALSE(session.HasOpenDirectories());
}

TEST_F(DataSessionTest, RegisteringBeyondTheCapacityFreesTheNewDatabase) {
  TDataSession& session = Start();
  // Each number gives a different folder, so each call registers a new database and fills the list
  // exactly.
  for (int i = 1; i <= kSessionDataDirectoryCapacity; ++i)
    OpenFake(session, "db", "/data/" + std::to_string(i), false, false, Log);
  // A failed add frees the new object, so the caller must not delete it as well. The log has no
  // other entry, so the registered databases are left alone.
  EXPECT_THROW(session.AddDataDirectory(new FakeDirectory("extra", "/data/extra/", Log), false),
               std::exception);
  EXPECT_EQ(Log, std::vector<std::string>{"free extra"});
}

TEST_F(DataSessionTest, ClosingTheSessionResetsEveryDatabaseTwiceThenFreesThem) {
  TDataSession& session = Start();
  OpenFake(session, "A", "/data/a", false, false, Log);
  // A second use on B shows that closing the session ignores use counts: B is still freed, and
  // only once.
  OpenFake(session, "B", "/data/b", false, false, Log)->IncUseCount();
  session.SetCallbackSessionObject(new LoggingCallbackObject("session object", Log));

  // Both databases go through the plain reset before either is reset with cursors. The callback
  // object is freed next and the databases last.
  Engine().CloseDataSession(&session);
  EXPECT_EQ(Log, (std::vector<std::string>{"reset A", "reset B", "reset A with cursors",
                                           "reset B with cursors", "free session object", "free A",
                                           "free B"}));
}

TEST_F(DataSessionTest, AFailingDatabaseResetIsRaisedAfterEverySessionIsFreed) {
  TDataSession& first = Start();
  // Throws on both of its resets; the log below shows that the second reset and the freeing still
  // follow the first failure.
  OpenFake(first, "A", "/data/a", false, false, Log)->FailReset = true;
  TDataSession& second = Start();
  OpenFake(second, "B", "/data/b", false, false, Log);

  // The session started last is closed first, so B ends before A fails. The error is kept until no
  // session is left.
  EXPECT_THROW(Engine().Reset(), std::runtime_error);
  EXPECT_EQ(Log, (std::vector<std::string>{"reset B", "reset B with cursors", "free B", "reset A",
                                           "reset A with cursors", "free A"}));
}

}  // namespace
}  // namespace arca
