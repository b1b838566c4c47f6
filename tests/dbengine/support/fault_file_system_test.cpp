// The fault file system under the engine's file layer: counting, injected errors, and what a
// crash keeps (synced writes, entries made durable by a folder sync) and undoes (the rest).
#include "tests/dbengine/support/fault_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dbengine/storage/os/os_files.h"
#include "tests/dbengine/support/crash_test_tables.h"
#include "tests/dbengine/support/file_test_folder.h"

namespace arca::test_support {
namespace {

std::string Text(const std::string& Path) {
  const std::vector<uint8_t> bytes = CrashFileBytes(Path);
  return {bytes.begin(), bytes.end()};
}

bool Write(int32_t Handle, const std::string& Text, int64_t Position) {
  return OSWriteFile(Handle, Text.data(), static_cast<int32_t>(Text.size()), Position) ==
         static_cast<int32_t>(Text.size());
}

class FaultFileSystemTest : public ::testing::Test {
 protected:
  // A file of the folder with Contents, created and synced before the faults are installed.
  std::string Durable(const std::string& Name, const std::string& Contents) {
    const std::string path = FFolder / Name;
    const int32_t handle = OSCreateFile(path, false, false);
    EXPECT_GE(handle, 0);
    EXPECT_TRUE(Write(handle, Contents, 0));
    EXPECT_TRUE(OSFlushFile(handle));
    OSCloseFile(handle);
    return path;
  }

  TFileTestFolder FFolder;
};

TEST_F(FaultFileSystemTest, CountsChangesAndFailsTheChosenOneOnce) {
  const std::string path = Durable("a.dat", "0123456789");
  TFaultFileSystem files(FFolder.Path());
  const int32_t handle = OSOpenFile(path, false, true, false, false);
  ASSERT_GE(handle, 0);
  files.FailNth(TOSFileOperation::Write, 1, ENOSPC);
  EXPECT_TRUE(Write(handle, "a", 0));
  EXPECT_FALSE(Write(handle, "b", 1));
  EXPECT_EQ(ENOSPC, OSGetLastError());
  EXPECT_TRUE(files.FailureInjected());
  EXPECT_TRUE(Write(handle, "c", 2));
  files.FailChange(1, EIO);
  EXPECT_TRUE(OSTruncateFile(handle, 5));
  EXPECT_FALSE(OSFlushFile(handle));
  EXPECT_EQ(EIO, OSGetLastError());
  EXPECT_TRUE(OSFlushFile(handle));
  EXPECT_TRUE(OSSyncFolder(FFolder.Path()));
  EXPECT_EQ(3, files.Count(TOSFileOperation::Write));
  EXPECT_EQ(2, files.Count(TOSFileOperation::Sync));
  EXPECT_EQ(7, files.Changes());
  OSCloseFile(handle);
  EXPECT_EQ("a1c34", Text(path));
  // Files outside the folder pass untouched and uncounted.
  TFileTestFolder other;
  files.FailChange(0, EIO);
  const int32_t outside = OSCreateFile(other / "x.dat", false, false);
  EXPECT_GE(outside, 0);
  EXPECT_TRUE(Write(outside, "x", 0));
  OSCloseFile(outside);
  EXPECT_FALSE(files.FailureInjected());
}

TEST_F(FaultFileSystemTest, ACrashUndoesWhatWasNotSyncedAndKeepsWhatWas) {
  const std::string synced = Durable("synced.dat", "aaaaaaaa");
  const std::string unsynced = Durable("unsynced.dat", "bbbbbbbb");
  const std::string gone = Durable("gone.dat", "cccc");
  const std::string moved = Durable("moved.dat", "dddd");
  TFaultFileSystem files(FFolder.Path());
  const int32_t first = OSOpenFile(synced, false, true, false, false);
  const int32_t second = OSOpenFile(unsynced, false, true, false, false);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_TRUE(Write(first, "XX", 2));
  EXPECT_TRUE(Write(first, "YYYY", 6));
  EXPECT_TRUE(OSFlushFile(first));
  EXPECT_TRUE(Write(first, "ZZ", 0));
  EXPECT_TRUE(Write(second, "QQQQ", 6));
  EXPECT_TRUE(OSTruncateFile(second, 3));
  // A create made durable by its folder sync, one that is not, a delete, and a rename.
  const int32_t created = OSCreateFile(FFolder / "created.dat", false, false);
  EXPECT_TRUE(Write(created, "new", 0));
  EXPECT_TRUE(OSFlushFile(created));
  OSCloseFile(created);
  const int32_t unsyncedCreate = OSCreateFile(FFolder / "later.dat", true, false);
  OSCloseFile(unsyncedCreate);
  EXPECT_TRUE(OSDeleteFile(gone, false));
  // The rename's folder sync is the point of the crash: the rename, the delete and the second
  // create are undone.
  files.CrashAtChange(1);
  EXPECT_TRUE(OSMoveFile(moved, FFolder / "renamed.dat"));
  EXPECT_TRUE(files.Dead());
  files.Crash();
  EXPECT_FALSE(Write(first, "!", 0));
  EXPECT_LT(OSOpenFile(synced, false, false, false, false), 0);
  OSCloseFile(first);
  OSCloseFile(second);
  files.Reset();
  EXPECT_EQ("aaXXaaYYYY", Text(synced));
  EXPECT_EQ("bbbbbbbb", Text(unsynced));
  EXPECT_EQ("new", Text(FFolder / "created.dat"));
  EXPECT_FALSE(OSFileExists(FFolder / "later.dat"));
  EXPECT_EQ("cccc", Text(gone));
  EXPECT_EQ("dddd", Text(moved));
  EXPECT_FALSE(OSFileExists(FFolder / "renamed.dat"));
}

TEST_F(FaultFileSystemTest, ACrashCanTearTheLastWrite) {
  const std::string path = Durable("torn.dat", "........");
  TFaultFileSystem files(FFolder.Path());
  const int32_t handle = OSOpenFile(path, false, true, false, false);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(Write(handle, "ab", 0));
  EXPECT_TRUE(Write(handle, "123456", 4));
  files.Crash(3);
  OSCloseFile(handle);
  files.Reset();
  EXPECT_EQ("....123.", Text(path));
}

TEST(OSSyncFolderTest, SyncsAFolderAndFailsForAMissingOne) {
  TFileTestFolder folder;
  EXPECT_TRUE(OSSyncFolder(folder.Path()));
  EXPECT_FALSE(OSSyncFolder(folder / "missing"));
  EXPECT_EQ(ENOENT, OSGetLastError());
}

}  // namespace
}  // namespace arca::test_support
