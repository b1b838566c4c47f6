/*
 * Exercises the file object on real files: opening, creating, reading, locking, renaming and
 * deleting. Handles of one object share a descriptor and a position, while separate objects
 * compete for the file through the share mode and byte range locks, within one process and against
 * a helper process. A refused open, create, rename or delete comes back as a negated engine code,
 * so a handle is good only when it is above zero. The fixture supplies the path and unopened
 * objects on it; the derived fixture adds the helper, which is driven by text commands.
 */
#include "dbengine/storage/io/physical_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/os/os_files.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/lock_peer.h"

namespace arca {
namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so later opens see the full contents. An existing file is truncated first.
void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Reads through a stream of its own, so the result shows what reached the file and not what the
// file object reports. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PhysicalFile : public testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so no test starts with an
    // empty FPath.
    ASSERT_TRUE(FFolder.Valid());
    FPath = FFolder / "table.dat";
  }

  // A new file object named FPath (not opened).
  std::unique_ptr<TPhysicalFile> NewFile(bool exclusive = false) {
    auto file = std::make_unique<TPhysicalFile>(nullptr);
    file->SetFileName(FPath);
    file->SetExclusive(exclusive);
    return file;
  }

  TFileTestFolder FFolder;
  std::string FPath;
};

TEST_F(PhysicalFile, HandlesShareOnePosition) {
  auto file = NewFile();
  const int32_t first = file->CreateNew();
  const int32_t second = file->Open();
  ASSERT_EQ(file->Write(first, "abcdef", 6), 6);
  // The last argument of Seek is the origin: 0 is the start and 1 the current position. Moving by
  // 0 from the current position reports 6, where the write through the other handle ended.
  EXPECT_EQ(file->Seek(second, 0, 1), 6);
  ASSERT_EQ(file->Seek(second, 2, 0), 2);
  char got[2] = {};
  // The second handle has just moved the shared position to 2, so this read through the first one
  // gets bytes 2 and 3.
  ASSERT_EQ(file->Read(first, got, 2), 2);
  EXPECT_EQ(std::string(got, 2), "cd");
  file->Close(first);
  // Closing one handle leaves the descriptor open for the other; it goes away with the last one.
  EXPECT_GE(file->PhysicalHandle(), 0);
  file->Close(second);
  EXPECT_EQ(file->PhysicalHandle(), -1);
  EXPECT_EQ(ReadFile(FPath), "abcdef");
}

TEST_F(PhysicalFile, OpenOfAMissingFileGivesNotFound) {
  auto file = NewFile();
  // A failed open must not count as a use, and the system's own error number stays readable beside
  // the engine code.
  EXPECT_EQ(file->Open(), -ARCA_OSENOENT);
  EXPECT_EQ(file->UseCount(), 0);
  EXPECT_EQ(OSGetLastError(), ENOENT);
}

TEST_F(PhysicalFile, FailureLeavesTheSystemErrorPendingInTheEngine) {
  TDataEngine engine;
  TPhysicalFile file(&engine);
  file.SetFileName(FFolder / "missing.dat");
  EXPECT_EQ(file.Open(), -ARCA_OSENOENT);
  EXPECT_EQ(engine.OSErrorNumber(), ENOENT);
}

TEST_F(PhysicalFile, NameResolvesIgnoringCase) {
  WriteFile(FFolder / "dati.dat", "x");
  auto file = std::make_unique<TPhysicalFile>(nullptr);
  // The file on disk is in lower case, so the open works only if the name is looked up without
  // regard to case. The size of 1 shows that the existing file was found.
  file->SetFileName(FFolder / "DATI.DAT");
  const int32_t handle = file->Open();
  ASSERT_GT(handle, 0);
  EXPECT_EQ(file->FileSize(), 1);
  file->Close(handle);
}

TEST_F(PhysicalFile, ReadOnlyAttributeOpensForReading) {
  WriteFile(FPath, "data");
  ASSERT_EQ(chmod(FPath.c_str(), 0444), 0);
  auto file = NewFile();
  const int32_t handle = file->Open();
  ASSERT_GT(handle, 0);
  // Both flags are set because the file's mode is the reason for opening it read-only. The busy
  // program below sets the first flag without the second.
  EXPECT_TRUE(file->ReadOnly());
  EXPECT_TRUE(file->MarkedReadOnly());
  EXPECT_EQ(file->Write(handle, "zz", 2), -1);
  // A write of no bytes is refused too, so a zero length does not hide the read-only state.
  EXPECT_EQ(file->Write(handle, nullptr, 0), -1);
  file->Close(handle);
  EXPECT_EQ(ReadFile(FPath), "data");
}

TEST_F(PhysicalFile, FileThatCannotBeWrittenIsOpenedOnceMoreForReading) {
  // A running program cannot be opened for writing.
  const std::string program = FFolder / "busy";
  // A copy is run, so the busy file lies in the test folder and the system's own program is left
  // alone.
  std::filesystem::copy_file("/bin/sleep", program);
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    // Reached only if exec fails. Using _exit ends the child without running the exit handlers or
    // flushing the buffers it copied from the test process.
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // exec has happened once the program can no longer be opened for writing.
  bool busy = false;
  for (int attempt = 0; attempt < 500 && !busy; ++attempt) {
    const int fd = open(program.c_str(), O_RDWR | O_CLOEXEC);
    // ETXTBSY is the answer to opening a running program for writing. With 500 tries 10 ms apart
    // the wait is about five seconds at most.
    busy = fd < 0 && errno == ETXTBSY;
    if (fd >= 0) close(fd);
    if (!busy) usleep(10000);
  }
  if (busy) {
    auto file = std::make_unique<TPhysicalFile>(nullptr);
    file->SetFileName(program);
    const int32_t handle = file->Open();
    EXPECT_GT(handle, 0);
    EXPECT_TRUE(file->ReadOnly());
    EXPECT_FALSE(file->MarkedReadOnly());
    file->Close(handle);
  }
  // The child is ended and reaped before the skip below, so it is cleaned up whether or not the
  // busy state was seen.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (!busy) GTEST_SKIP() << "this system lets running programs be opened for writing";
}

TEST_F(PhysicalFile, TwoObjectsOfOneProcessExcludeEachOthersRanges) {
  WriteFile(FPath, "x");
  auto first = NewFile();
  auto second = NewFile();
  const int32_t a = first->Open();
  const int32_t b = second->Open();
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_TRUE(first->Lock(1000, 10));
  // The first object holds bytes 1000 to 1009, so 1005 lies inside and 1010 is the first free
  // byte.
  EXPECT_FALSE(second->Lock(1005, 1));
  EXPECT_FALSE(second->Lock(1000, 10));
  EXPECT_TRUE(second->Lock(1010, 1));
  EXPECT_FALSE(second->Unlock(1000, 10));  // held by the other object
  EXPECT_FALSE(first->Lock(1010, 1));
  // Closing the last handle drops the object's locks with the descriptor.
  first->Close(a);
  EXPECT_TRUE(second->Lock(1000, 10));
  const int32_t again = first->Open();
  ASSERT_GT(again, 0);
  // Reopening does not bring the old lock back, and the range now belongs to the second object.
  EXPECT_FALSE(first->Unlock(1000, 10));
  first->Close(again);
  second->Close(b);
}

TEST_F(PhysicalFile, TheShareByteCannotBeLocked) {
  auto file = NewFile();
  const int32_t handle = file->CreateNew();
  EXPECT_FALSE(file->Lock(OSShareLockOffset, 1));
  // Twenty bytes from 10 below the share offset reach into it. Ten bytes end just before it, and a
  // range that starts OSShareLockLength further on begins just after it.
  EXPECT_FALSE(file->Lock(OSShareLockOffset - 10, 20));
  EXPECT_TRUE(file->Lock(OSShareLockOffset - 10, 10));
  EXPECT_TRUE(file->Lock(OSShareLockOffset + OSShareLockLength, 10));
  file->Close(handle);
}

TEST_F(PhysicalFile, LocksNeedAnOpenFile) {
  auto file = NewFile();
  EXPECT_FALSE(file->Lock(10, 1));
  char byte = 0;
  // Handle 1 was not given out by this object, so each call has to report its own failure value.
  EXPECT_EQ(file->Read(1, &byte, 1), -1);
  EXPECT_EQ(file->Write(1, &byte, 1), -1);
  EXPECT_EQ(file->Seek(1, 0, 2), -1);
  EXPECT_EQ(file->GetFileSize(), -1);
  EXPECT_FALSE(file->Flush(1));
}

TEST_F(PhysicalFile, ExclusiveOpenShutsOutOtherOpeners) {
  WriteFile(FPath, "x");
  auto holder = NewFile(true);
  const int32_t handle = holder->Open();
  ASSERT_GT(handle, 0);
  // The temporary object dies at the end of the statement, so one refused attempt leaves no object
  // behind for the next.
  EXPECT_EQ(NewFile(false)->Open(), -ARCA_OSEACCES);
  EXPECT_EQ(NewFile(true)->Open(), -ARCA_OSEACCES);
  EXPECT_EQ(NewFile()->CreateNew(), -ARCA_OSEACCES);
  holder->Close(handle);
  auto shared = NewFile(false);
  const int32_t sharedHandle = shared->Open();
  ASSERT_GT(sharedHandle, 0);
  auto other = NewFile(false);
  const int32_t otherHandle = other->Open();
  EXPECT_GT(otherHandle, 0);
  EXPECT_EQ(NewFile(true)->Open(), -ARCA_OSEACCES);
  other->Close(otherHandle);
  shared->Close(sharedHandle);
}

TEST_F(PhysicalFile, CreateNewReplacesTheFileUnlessItIsMarkedReadOnly) {
  WriteFile(FPath, "old contents");
  auto file = NewFile(true);
  const int32_t handle = file->CreateNew();
  ASSERT_GT(handle, 0);
  // A size of 0 shows that the twelve old bytes are gone.
  EXPECT_EQ(file->FileSize(), 0);
  file->Close(handle);
  ASSERT_EQ(chmod(FPath.c_str(), 0444), 0);
  EXPECT_EQ(NewFile(true)->CreateNew(), -ARCA_OSEACCES);
}

TEST_F(PhysicalFile, DeleteAndRenameRefuseAFileInUse) {
  WriteFile(FPath, "x");
  auto holder = NewFile();
  const int32_t handle = holder->Open();
  ASSERT_GT(handle, 0);
  EXPECT_EQ(NewFile()->Delete(), -ARCA_OSEACCES);
  EXPECT_EQ(NewFile()->Rename(FFolder / "moved.dat"), -ARCA_OSEACCES);
  holder->Close(handle);
  auto mover = NewFile();
  EXPECT_EQ(mover->Rename(FFolder / "moved.dat"), 0);
  // The object takes on the new name, so the first Delete removes moved.dat and the second finds
  // nothing there.
  EXPECT_EQ(mover->FileName(), FFolder / "moved.dat");
  EXPECT_EQ(mover->Delete(), 0);
  EXPECT_FALSE(std::filesystem::exists(FFolder / "moved.dat"));
  EXPECT_EQ(mover->Delete(), -ARCA_OSENOENT);
}

TEST_F(PhysicalFile, RenameNeverReplaces) {
  WriteFile(FPath, "source");
  WriteFile(FFolder / "target.dat", "target");
  auto file = NewFile();
  EXPECT_EQ(file->Rename(FFolder / "target.dat"), -ARCA_OSEACCES);
  // The target is looked up without regard to case, so TARGET.DAT collides with the existing
  // target.dat.
  EXPECT_EQ(file->Rename(FFolder / "TARGET.DAT"), -ARCA_OSEACCES);
  EXPECT_EQ(file->FileName(), FPath);
  EXPECT_EQ(ReadFile(FPath), "source");
  EXPECT_EQ(ReadFile(FFolder / "target.dat"), "target");
}

TEST_F(PhysicalFile, TemporaryFileIsNeverCreatedOverAnExistingOne) {
  WriteFile(FPath, "keep");
  auto file = NewFile(true);
  // Without this flag an exclusive CreateNew replaces an existing file, as
  // CreateNewReplacesTheFileUnlessItIsMarkedReadOnly shows.
  file->SetTemporary(true);
  EXPECT_EQ(file->CreateNew(), -ARCA_OSEACCES);
  EXPECT_EQ(ReadFile(FPath), "keep");
}

class PhysicalFileAcrossProcesses : public PhysicalFile {
 protected:
  void SetUp() override {
    PhysicalFile::SetUp();
    ASSERT_TRUE(FPeer.Started());
  }
  // The commands "open 0" and "open 1" ask for shared and exclusive use. The lock commands take an
  // offset and a length and answer 1 or 0, while a refused open answers the negated engine code.
  TLockPeer FPeer;
};

TEST_F(PhysicalFileAcrossProcesses, RangeHeldInOneProcessFailsAtOnceInTheOther) {
  WriteFile(FPath, "x");
  ASSERT_EQ(FPeer.Ask("open 0 " + FPath), "1");
  ASSERT_EQ(FPeer.Ask("lock 4294901760 65535"), "1");
  auto file = NewFile();
  const int32_t handle = file->Open();
  ASSERT_GT(handle, 0);
  EXPECT_FALSE(file->Lock(4294901760 + 100, 1));
  // The peer holds 4294901760 to 4294967294. A hundred bytes from 4294901700 run 40 bytes into
  // that, while sixty end at 4294901759, just below it.
  EXPECT_FALSE(file->Lock(4294901700, 100));
  EXPECT_TRUE(file->Lock(4294901700, 60));
  EXPECT_EQ(FPeer.Ask("lock 4294901700 1"), "0");
  EXPECT_EQ(FPeer.Ask("unlock 4294901700 1"), "0");  // not the peer's range
  EXPECT_EQ(FPeer.Ask("unlock 4294901760 65535"), "1");
  EXPECT_TRUE(file->Lock(4294901760 + 100, 1));
  EXPECT_EQ(FPeer.Ask("lock 4294901760 65535"), "0");
  file->Close(handle);
  EXPECT_EQ(FPeer.Ask("lock 4294901760 65535"), "1");
}

TEST_F(PhysicalFileAcrossProcesses, LargeFileLockBytesConflictAcrossProcesses) {
  constexpr int64_t MaxOffset = std::numeric_limits<int64_t>::max();
  WriteFile(FPath, "x");
  ASSERT_EQ(FPeer.Ask("open 0 " + FPath), "1");
  // Covers the billion bytes that end at MaxOffset - 1, so MaxOffset - 1000000001 is the nearest
  // free byte below.
  ASSERT_EQ(FPeer.Ask("lock " + std::to_string(MaxOffset - 1000000000) + " 1000000000"), "1");
  auto file = NewFile();
  const int32_t handle = file->Open();
  ASSERT_GT(handle, 0);
  EXPECT_FALSE(file->Lock(MaxOffset - 1, 1));
  EXPECT_TRUE(file->Lock(MaxOffset - 1000000001, 1));
  file->Close(handle);
}

TEST_F(PhysicalFileAcrossProcesses, ExclusiveOpenInOneProcessFailsTheOthersOpen) {
  WriteFile(FPath, "x");
  ASSERT_EQ(FPeer.Ask("open 1 " + FPath), "1");
  EXPECT_EQ(NewFile(false)->Open(), -ARCA_OSEACCES);
  // The system error left by the refused open has to translate to the same engine code.
  EXPECT_EQ(OSErrorToEngineCode(), ARCA_OSEACCES);
  EXPECT_EQ(NewFile(true)->Open(), -ARCA_OSEACCES);
  EXPECT_EQ(NewFile()->Delete(), -ARCA_OSEACCES);
  EXPECT_EQ(NewFile()->Rename(FFolder / "other.dat"), -ARCA_OSEACCES);
  ASSERT_EQ(FPeer.Ask("close"), "0");

  // Shared opens live side by side; an exclusive one waits for both to end.
  ASSERT_EQ(FPeer.Ask("open 0 " + FPath), "1");
  auto shared = NewFile(false);
  const int32_t handle = shared->Open();
  ASSERT_GT(handle, 0);
  EXPECT_EQ(NewFile(true)->Open(), -ARCA_OSEACCES);
  EXPECT_LT(std::stoi(FPeer.Ask("create " + FPath)), 0);
  shared->Close(handle);
  ASSERT_EQ(FPeer.Ask("close"), "0");

  auto exclusive = NewFile(true);
  const int32_t exclusiveHandle = exclusive->Open();
  ASSERT_GT(exclusiveHandle, 0);
  EXPECT_EQ(FPeer.Ask("open 0 " + FPath), std::to_string(-ARCA_OSEACCES));
  exclusive->Close(exclusiveHandle);
}

TEST_F(PhysicalFileAcrossProcesses, LocksVanishWhenTheHolderIsKilled) {
  WriteFile(FPath, "x");
  ASSERT_EQ(FPeer.Ask("open 1 " + FPath), "1");
  ASSERT_EQ(FPeer.Ask("lock 4294967294 1"), "1");
  EXPECT_EQ(NewFile()->Open(), -ARCA_OSEACCES);
  // The killed peer gets no chance to unlock or close. The system drops the locks of a dead
  // process, so an exclusive open can follow.
  FPeer.Kill();
  auto file = NewFile(true);
  const int32_t handle = file->Open();
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(file->Lock(4294967294, 1));
  file->Close(handle);
}

}  // namespace
}  // namespace arca
