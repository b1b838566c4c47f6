/*
 * Checks TDataDirectory, the folder object through which a session creates, opens, lists, renames
 * and deletes tables. The fixture supplies two sessions that can open the same folder, and helpers
 * that turn a thrown engine error into a code to compare, with 0 for no error. Some tests run once
 * on disk and once in memory, while those that look at files, permissions or a second process use
 * a disk folder. Tables are opened and closed through the folder that owns them, so use counts and
 * the list of open tables show whether a refused call left anything behind. The last test
 * registers fake cursors and statements with a folder to count which calls reach them and when
 * they are freed.
 */
#include "dbengine/storage/data_directory.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/data_cursor_base.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/query_statement_base.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/data_directory_fixture.h"
#include "tests/dbengine/support/lock_peer.h"

namespace arca::test_support {
namespace {

// Sorts the copied names by byte value, so tests can compare whole lists without depending on the
// order in which the folder reports its tables.
std::vector<std::string> TableNames(TDataDirectory& Directory) {
  platform::TStringList list;
  Directory.ListTableNames(list);
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
  std::sort(names.begin(), names.end());
  return names;
}

using DataDirectoryOps = DataDirectoryTest;

// The parameter selects the storage: true opens an in-memory folder, false a folder on disk. Both
// must meet the same expectations.
class DataDirectoryFolders : public DataDirectoryTest,
                             public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Folders, DataDirectoryFolders, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

TEST_P(DataDirectoryFolders, TablesAreCreatedListedRenamedAndDeleted) {
  TDataDirectory& folder = OpenFolder(*FSession, GetParam());
  EXPECT_EQ(folder.InMemory(), GetParam());
  EXPECT_FALSE(folder.ReadOnly());
  CreateClosed(folder, "Customer");
  CreateClosed(folder, "Orders", true);
  EXPECT_EQ(TableNames(folder), (std::vector<std::string>{"Customer", "Orders"}));

  // The table was created as "Customer", so the lower-case source name also checks that the lookup
  // ignores case.
  folder.RenameDataTable("customer", folder, "Clients", false);
  EXPECT_TRUE(folder.DataTableExists("Clients", false, false));
  // A name is accepted with its extension and in another case, and still finds the table stored as
  // "Clients".
  EXPECT_TRUE(folder.DataTableExists("CLIENTS.dat", false, false));
  EXPECT_FALSE(folder.DataTableExists("Customer", false, false));
  TDataTable* clients = Open(folder, "Clients");
  EXPECT_EQ(clients->FieldCount(), 2);
  Close(folder, clients);

  folder.DeleteDataTable("Orders");
  EXPECT_FALSE(folder.DataTableExists("Orders", false, false));
  EXPECT_EQ(TableNames(folder), (std::vector<std::string>{"Clients"}));
  EXPECT_EQ(ErrorCodeOf([&] { Open(folder, "Orders"); }), ARCA_OSENOENT);
  // Deleting a missing table has to fail, but the test does not fix the code; opening or renaming
  // one must give ARCA_OSENOENT.
  EXPECT_NE(ErrorCodeOf([&] { folder.DeleteDataTable("Orders"); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { folder.RenameDataTable("Orders", folder, "X", false); }),
            ARCA_OSENOENT);
  // Renaming onto a table that exists replaces nothing.
  CreateClosed(folder, "Other");
  // Any nonzero code passes here. The check after it shows that the failed rename left the source
  // under its old name.
  EXPECT_NE(ErrorCodeOf([&] { folder.RenameDataTable("Clients", folder, "Other", false); }), 0);
  EXPECT_TRUE(folder.DataTableExists("Clients", false, false));
}

TEST_P(DataDirectoryFolders, ExclusiveTableRefusesEveryOtherOpener) {
  TDataDirectory& folder = OpenFolder(*FSession, GetParam());
  // A second session on the same storage. In memory too, it must see the tables made through the
  // first one, or the refusals below would be missing-table errors.
  TDataDirectory& other = OpenFolder(*FOtherSession, GetParam());
  CreateClosed(folder, "Customer");

  // One ordinary use is enough to block exclusive opening, re-creation and deletion, from this
  // session as well as from the other.
  TDataTable* shared = Open(folder, "Customer");
  EXPECT_EQ(ErrorCodeOf([&] { Open(folder, "Customer", true); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { Open(other, "Customer", true); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { Create(folder, "Customer"); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { folder.DeleteDataTable("Customer"); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { other.DeleteDataTable("Customer"); }), ARCA_OSEACCES);
  Close(folder, shared);

  TDataTable* exclusive = Open(folder, "Customer", true);
  EXPECT_EQ(ErrorCodeOf([&] { Open(folder, "Customer"); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { Open(other, "Customer"); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { other.DeleteDataTable("Customer"); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { other.RenameDataTable("Customer", other, "Moved", false); }),
            ARCA_OSEACCES);
  // The refused opens must not leave a table object in the other session's list.
  EXPECT_FALSE(other.HasOpenTables());
  Close(folder, exclusive);

  TDataTable* reopened = Open(other, "Customer");
  // A count of 1 shows that the earlier refusals added no uses and that closing the exclusive
  // table released it for other sessions.
  EXPECT_EQ(reopened->UseCount(), 1);
  Close(other, reopened);
}

// Repeats the exclusion rules against a real second process, which is sent text commands and
// answers in text. It needs a path to open, hence the disk folder.
TEST_F(DataDirectoryOps, ExclusiveTableRefusesAnotherProcess) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer");
  TLockPeer peer;
  ASSERT_TRUE(peer.Started());
  const std::string dataFile = FilePath("Customer.dat");

  TDataTable* exclusive = Open(folder, "Customer", true);
  EXPECT_EQ(peer.Ask("open 0 " + dataFile), "-11013");
  Close(folder, exclusive);
  // The peer answers a refused open with a negative number and a successful one with a positive
  // number. From here on it holds the file until told to close it.
  EXPECT_GT(std::stoi(peer.Ask("open 0 " + dataFile)), 0);

  // The other process has the file open: no exclusive open, no delete, no rename here.
  EXPECT_EQ(ErrorCodeOf([&] { Open(folder, "Customer", true); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { folder.DeleteDataTable("Customer"); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { folder.RenameDataTable("Customer", folder, "Moved", false); }),
            ARCA_OSEACCES);
  EXPECT_TRUE(std::filesystem::exists(dataFile));
  // The peer's hold rules out only exclusive use; an ordinary open still succeeds beside it.
  TDataTable* shared = Open(folder, "Customer");
  Close(folder, shared);

  // The peer has to let go first, because the deletion that follows is the same call that was
  // refused above.
  EXPECT_EQ(peer.Ask("close"), "0");
  folder.DeleteDataTable("Customer");
  EXPECT_FALSE(std::filesystem::exists(dataFile));
}

TEST_F(DataDirectoryOps, OneSortedTableObjectPerNameWhateverItsCase) {
  TDataDirectory& folder = OpenFolder(*FSession);
  // Engine text is Windows-1252: "\xC8" is a capital E with grave accent.
  const std::vector<std::string> names = {"alpha", "Beta",   "GAMMA",      "delta",
                                          "zeta",  "Eta",    "\xC8psilon", "theta_",
                                          "_iota", "kappa2", "Lambda",     "mu"};
  for (const std::string& name : names) CreateClosed(folder, name);
  // The fixed seed repeats the same shuffle on each run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 random(7);
  std::vector<std::string> order = names;
  std::shuffle(order.begin(), order.end(), random);
  std::vector<TDataTable*> tables;
  for (const std::string& name : order) tables.push_back(Open(folder, name));

  // Stops the test on a mismatch, because the loop below indexes the open list by the size of the
  // model.
  ASSERT_EQ(folder.DataTableList().size(), names.size());
  std::vector<std::string> model = names;
  // The model is sorted with the engine's own case-insensitive comparison, as byte order would put
  // "Beta" before "alpha".
  std::sort(model.begin(), model.end(), [](const std::string& a, const std::string& b) {
    return CompareTextInsensitive(a, b) < 0;
  });
  for (size_t i = 0; i < model.size(); ++i)
    EXPECT_EQ(folder.DataTableList()[i]->TableName(), model[i]);

  // Another spelling of an open name, blanks around it included, is the same table.
  int32_t index = -1;
  EXPECT_TRUE(folder.FindOpenDataTable("  BETA ", index));
  EXPECT_EQ(folder.DataTableList()[index]->TableName(), "Beta");
  TDataTable* again = Open(folder, "beta");
  // One use comes from the loop above and one from this open, which returned the existing object
  // instead of adding a second.
  EXPECT_EQ(again->UseCount(), 2);
  EXPECT_EQ(again->ClientUseCount(), 2);
  EXPECT_EQ(folder.DataTableList().size(), names.size());
  Close(folder, again);
  EXPECT_EQ(again->UseCount(), 1);
  EXPECT_TRUE(folder.FindOpenDataTable("Beta", index));

  // This also ends the remaining use of the table reached through "again", since that pointer is
  // one of those in the vector.
  for (TDataTable* table : tables) Close(folder, table);
  EXPECT_FALSE(folder.HasOpenTables());
}

TEST_F(DataDirectoryOps, KeptOpenTableKeepsItsFilesUntilDeleted) {
  // The second argument asks for disk storage and the third for tables to be kept open after their
  // last close.
  TDataDirectory& folder = OpenFolder(*FSession, false, true);
  EXPECT_TRUE(folder.KeepTablesOpen());
  CreateClosed(folder, "Customer");
  // Exclusive tables are never kept.
  EXPECT_FALSE(folder.HasOpenTables());

  TDataTable* table = Open(folder, "Customer");
  Close(folder, table);
  ASSERT_TRUE(folder.HasOpenTables());
  // With no users left, the same object stays in the list with its files open, so the pointer is
  // still valid after Close.
  EXPECT_EQ(folder.DataTableList()[0].get(), table);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_EQ(table->UseCount(), 0);
  // A kept table counts as open in ordinary mode, so even its own session cannot take it
  // exclusively while its use count is 0.
  EXPECT_EQ(ErrorCodeOf([&] { Open(folder, "Customer", true); }), ARCA_OSEACCES);
  // Its files are still open: another session cannot have it exclusively either.
  TDataDirectory& other = OpenFolder(*FOtherSession);
  EXPECT_EQ(ErrorCodeOf([&] { Open(other, "Customer", true); }), ARCA_OSEACCES);

  EXPECT_EQ(Open(folder, "Customer"), table);
  Close(folder, table);
  // Deletion closes a kept table that nobody uses, whereas a table with a use count above 0 makes
  // the same call fail.
  folder.DeleteDataTable("Customer");
  EXPECT_FALSE(folder.HasOpenTables());
  EXPECT_TRUE(folder.KeepTablesOpen());
  EXPECT_FALSE(std::filesystem::exists(FilePath("Customer.dat")));

  // A table still kept open when its session ends is closed with its folder.
  CreateClosed(folder, "Orders");
  Close(folder, Open(folder, "Orders"));
  EXPECT_TRUE(folder.HasOpenTables());
}

TEST_F(DataDirectoryOps, ExistenceByBareNameAndTemporaryNames) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer");
  EXPECT_TRUE(folder.DataTableExists("customer.dat", false, false));
  // With the second argument true, only an open table counts as existing: the answer is false here
  // and true once the table is opened below.
  EXPECT_FALSE(folder.DataTableExists("customer.dat", true, false));
  TDataTable* table = Open(folder, "Customer");
  EXPECT_TRUE(folder.DataTableExists("customer.dat", true, false));
  Close(folder, table);

  // The whole thread ID, never a prefix that another thread's ID may share.
  EXPECT_EQ(TDataDirectory::TempDataTableNamePrefix(1234567), "1234567");
  // The sign is dropped, so the prefix consists of digits only.
  EXPECT_EQ(TDataDirectory::TempDataTableNamePrefix(-1234567), "1234567");
  EXPECT_EQ(TDataDirectory::TempDataTableNamePrefix(1234568), "1234568");
  const std::string prefix = std::to_string(gettid());
  const std::string first = folder.GetTempDataTableName();
  // The name is the thread ID followed by a counter that starts at 0: thread 4321 would get
  // "43210.dat".
  EXPECT_EQ(first, prefix + "0.dat");
  TDataTable* temporary = Create(folder, first, false, false, "", true);
  // Asking for a name does not reserve it. The counter moves on to 1 only because a table named
  // with 0 now exists, and falls back to 0 once that table is closed.
  EXPECT_EQ(folder.GetTempDataTableName(), prefix + "1.dat");
  Close(folder, temporary);
  EXPECT_EQ(folder.GetTempDataTableName(), prefix + "0.dat");
}

TEST_F(DataDirectoryOps, TableOfAnotherDirectoryIsNotClosedHere) {
  TDataDirectory& folder = OpenFolder(*FSession);
  TDataDirectory& other = OpenFolder(*FOtherSession);
  CreateClosed(folder, "Customer");
  TDataTable* table = Open(other, "Customer");
  EXPECT_EQ(ErrorCodeOf([&] { Close(folder, table); }), ARCA_OSENOENT);
  TDataTable* mine = Open(folder, "Customer");
  // A table of the same name is now open here, yet the call still fails: Close matches the table
  // object, not its name.
  EXPECT_EQ(ErrorCodeOf([&] { Close(folder, table); }), ARCA_OSENOENT);
  Close(folder, mine);
  Close(other, table);
}

TEST_F(DataDirectoryOps, ReadOnlyLockFileMakesTheFolderReadOnly) {
  {
    TDataDirectory& folder = OpenFolder(*FSession);
    CreateClosed(folder, "Customer");
    // The folder must be closed first, since a session hands out its already open folder again and
    // would not look at the changed lock file.
    FSession->CloseDataDirectory(&folder, false);
  }
  std::filesystem::permissions(FilePath("arca.lck"), std::filesystem::perms::owner_read);
  TDataDirectory& folder = OpenFolder(*FSession);
  EXPECT_TRUE(folder.ReadOnly());
  EXPECT_EQ(ErrorCodeOf([&] { Create(folder, "Other"); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { folder.DeleteDataTable("Customer"); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { folder.RenameDataTable("Customer", folder, "X", false); }),
            ARCA_OSEACCES);
  TDataTable* table = Open(folder, "Customer");
  // Opening still works, but the table takes over the read-only state of its folder.
  EXPECT_TRUE(table->ReadOnly());
  Close(folder, table);
  EXPECT_TRUE(std::filesystem::exists(FilePath("Customer.dat")));
}

TEST_F(DataDirectoryOps, SessionOpensAFolderOnceAndFreesItWithItsLastClose) {
  TDataDirectory* first = OpenDataDirectory(*FSession, "Test", FolderPath(), false, false, false);
  // Another name and a leading blank in the path still lead to the same object. The differing
  // fourth argument does not change it either, as KeepTablesOpen stays false.
  TDataDirectory* second =
      OpenDataDirectory(*FSession, "Another", " " + FolderPath(), true, false, false);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_FALSE(first->KeepTablesOpen());
  // With the last argument true, the same path under another name gives a separate object. It is
  // closed at once so that it does not affect the checks below.
  TDataDirectory* named = OpenDataDirectory(*FSession, "Another", FolderPath(), false, false, true);
  EXPECT_NE(named, first);
  FSession->CloseDataDirectory(named, false);

  // Two opens need two closes: the count goes from 2 to 1 here, and the next close frees the
  // folder, after which neither pointer may be used.
  FSession->CloseDataDirectory(first, false);
  EXPECT_TRUE(FSession->HasOpenDirectories());
  FSession->CloseDataDirectory(first, false);
  EXPECT_FALSE(FSession->HasOpenDirectories());

  // The name "memory", in any case, selects the in-memory folder, which has an empty path.
  TDataDirectory* memory = OpenDataDirectory(*FSession, "mEmOrY", "", false, false, false);
  EXPECT_TRUE(memory->InMemory());
  EXPECT_EQ(memory->Directory(), "");
  const std::string longName(70, 'n');
  TDataDirectory* longNamed =
      OpenDataDirectory(*FOtherSession, longName, FolderPath(), false, false, false);
  // Folder names are cut to 60 characters, so 70 letters come back as 60.
  EXPECT_EQ(longNamed->Name(), std::string(60, 'n'));
  EXPECT_EQ(longNamed->ProperDataDirectoryName(), FFolder.Path());
}

// A cursor and a statement that count what the folder asks of them.
struct Calls {
  // Shared by the fakes through a reference and written from their destructors, so it must outlive
  // each of them.
  int CursorResets = 0;
  int StatementResets = 0;
  int Freed = 0;
  std::vector<void*> ClientData;
};

// Registers itself on construction and unregisters on destruction, so it must not outlive the
// folder it refers to.
class FakeCursor : public TDataCursorBase {
 public:
  FakeCursor(TDataDirectory& Directory, Calls& Seen) : FDirectory(Directory), FSeen(Seen) {
    FDirectory.AddDataCursor(this);
  }
  ~FakeCursor() override {
    // Also runs when the folder itself deletes the cursor, so the folder's list changes while it
    // is being emptied.
    FDirectory.RemoveDataCursor(this);
    ++FSeen.Freed;
  }
  void Reset() override { ++FSeen.CursorResets; }
  void CheckCallbacks(void* NewClientData) override { FSeen.ClientData.push_back(NewClientData); }

 private:
  TDataDirectory& FDirectory;
  Calls& FSeen;
};

// The statement counterpart of FakeCursor, with its own reset counter, so a test can tell which of
// the two kinds a reset reached.
class FakeStatement : public TQueryStatementBase {
 public:
  FakeStatement(TDataDirectory& Directory, Calls& Seen) : FDirectory(Directory), FSeen(Seen) {
    FDirectory.AddQueryStatement(this);
  }
  ~FakeStatement() override {
    FDirectory.RemoveQueryStatement(this);
    ++FSeen.Freed;
  }
  void Reset() noexcept override { ++FSeen.StatementResets; }
  void CheckCallbacks(void* NewClientData) override { FSeen.ClientData.push_back(NewClientData); }

 private:
  TDataDirectory& FDirectory;
  Calls& FSeen;
};

TEST_F(DataDirectoryOps, ResetAndFreeReachTheCursorsAndStatements) {
  Calls seen;
  TDataDirectory& folder = OpenFolder(*FSession, true);
  // Not deleted by the test: the folder owns what is registered with it and frees it on closing.
  new FakeCursor(folder, seen);
  auto* removed = new FakeCursor(folder, seen);
  new FakeStatement(folder, seen);
  // Deleting a cursor early must take it off the folder's list. One cursor and one statement
  // remain for the checks below.
  delete removed;
  ASSERT_EQ(seen.Freed, 1);

  int marker = 0;
  folder.SetSteppedProgressCallback(&seen, [](void*, std::string_view, uint16_t) { return true; });
  folder.CheckCallbacks(&marker);
  // Two entries, one from the remaining cursor and one from the statement; a call to the deleted
  // cursor would have added a third.
  EXPECT_EQ(seen.ClientData, (std::vector<void*>{&marker, &marker}));

  struct Progress {
    std::string Step;
    uint16_t Percent = 0;
  } progress;
  // The lambda captures nothing and reaches its state through the client pointer, which the folder
  // passes back on each call.
  folder.SetSteppedProgressCallback(&progress,
                                    [](void* client, std::string_view step, uint16_t percent) {
                                      static_cast<Progress*>(client)->Step = step;
                                      static_cast<Progress*>(client)->Percent = percent;
                                      return true;
                                    });
  folder.DoSteppedProgress("file.dat", 40);
  EXPECT_EQ(progress.Step, "file.dat");
  EXPECT_EQ(progress.Percent, 40);

  folder.SetCallbackDatabaseObject(new TCallbackObject);
  // With false only statements are reset, with true cursors as well. After both calls the
  // statement has been reset twice and the cursor once.
  folder.Reset(false);
  EXPECT_EQ(folder.CallbackDatabaseObject(), nullptr);
  EXPECT_EQ(seen.StatementResets, 1);
  EXPECT_EQ(seen.CursorResets, 0);
  folder.Reset(true);
  EXPECT_EQ(seen.StatementResets, 2);
  EXPECT_EQ(seen.CursorResets, 1);
  EXPECT_FALSE(folder.Resetting());

  // The folder's last close deletes the cursor and statement still registered: 1 freed earlier
  // plus 2 makes 3. The reference is invalid afterwards.
  FSession->CloseDataDirectory(&folder, false);
  EXPECT_EQ(seen.Freed, 3);
}

}  // namespace
}  // namespace arca::test_support
