/*
 * Checks the file layer on real files: names found without regard to ASCII case, DOS-style file
 * times, creation, moving, deletion, positioned transfers and listings. Most tests build their
 * files in a temporary folder with the standard library, call one OS function and compare the
 * result with the folder itself. Failures show as false or -1, and the cause is then read from the
 * last error, so that check has to follow the failing call directly.
 */
#include "dbengine/storage/os/os_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/dbengine/support/file_test_folder.h"

namespace arca {
namespace {

void WriteFile(const std::string& path, const std::string& contents) {
  // The temporary stream closes at the end of the statement, so the contents are on file before
  // the next call looks at them.
  std::ofstream(path, std::ios::binary) << contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Several system errors share one engine code, and those without a counterpart, such as EIO and
// ENOSPC, become ARCA_OSUNKNOWN.
TEST(OSFiles, ErrorNumbersMapToEngineCodes) {
  const std::pair<int, TEngineErrorCode> cases[] = {
      {ENOENT, ARCA_OSENOENT},      {ENOTDIR, ARCA_OSENOENT}, {EMFILE, ARCA_OSEMFILE},
      {ENFILE, ARCA_OSEMFILE},      {EACCES, ARCA_OSEACCES},  {EPERM, ARCA_OSEACCES},
      {EWOULDBLOCK, ARCA_OSEACCES}, {EEXIST, ARCA_OSEACCES},  {EROFS, ARCA_OSEACCES},
      {EBADF, ARCA_OSEBADF},        {ENOMEM, ARCA_OSENOMEM},  {ENODEV, ARCA_OSENODEV},
      {EXDEV, ARCA_OSENOTSAM},      {EIO, ARCA_OSUNKNOWN},    {ENOSPC, ARCA_OSUNKNOWN},
  };
  for (const auto& [number, code] : cases) EXPECT_EQ(OSErrorToEngineCode(number), code) << number;
}

class OSFilesInFolder : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FFolder.Valid()); }
  TFileTestFolder FFolder;
};

TEST_F(OSFilesInFolder, NamesResolveIgnoringAsciiCase) {
  WriteFile(FFolder / "Dati.dat", "1");
  EXPECT_EQ(OSFindFileName(FFolder / "DATI.DAT"), FFolder / "Dati.dat");
  EXPECT_EQ(OSFindFileName(FFolder / "Dati.dat"), FFolder / "Dati.dat");
  // A name with no match comes back unchanged, so a caller can go on to create it.
  EXPECT_EQ(OSFindFileName(FFolder / "missing.dat"), FFolder / "missing.dat");
  // The exact name wins over a case variant.
  WriteFile(FFolder / "DATI.DAT", "2");
  EXPECT_EQ(OSFindFileName(FFolder / "DATI.DAT"), FFolder / "DATI.DAT");
  // Neither file matches exactly. "DATI.DAT" wins over "Dati.dat" because "A" sorts before "a" in
  // byte order, which makes the choice independent of the folder's own order.
  EXPECT_EQ(OSFindFileName(FFolder / "dati.DAT"), FFolder / "DATI.DAT");  // first in byte order
  EXPECT_TRUE(OSFileExists(FFolder / "dAtI.dAt"));
  // Only ASCII letters fold: a Windows-1252 accented letter must match exactly.
  WriteFile(FFolder / "citt\xe0.dat", "3");
  EXPECT_TRUE(OSFileExists(FFolder / "CITT\xe0.DAT"));
  EXPECT_FALSE(OSFileExists(FFolder / "CITT\xc0.DAT"));
}

TEST_F(OSFilesInFolder, ExistenceComesFromTheFileStatus) {
  const std::string old = FFolder / "old.dat";
  WriteFile(old, "x");
  const struct utimbuf epoch = {0, 0};
  ASSERT_EQ(utime(old.c_str(), &epoch), 0);
  EXPECT_TRUE(OSFileExists(old));
  // The DOS form holds years since 1980 above bit 25, the month from bit 21 and the day from bit
  // 16. A file time of 1970 cannot be stored, so the earliest date is given: year 0, month 1, day
  // 1. The result stays positive and cannot be taken for the -1 of a missing file.
  EXPECT_EQ(OSFileAge(old), (1 << 21) | (1 << 16));  // clamped to 1980-01-01
  EXPECT_FALSE(OSFileExists(FFolder.Path()));        // a folder is no file
  EXPECT_EQ(OSFileAge(FFolder.Path()), -1);
  EXPECT_FALSE(OSFileExists(FFolder / "none.dat"));
  EXPECT_EQ(OSFileAge(FFolder / "none.dat"), -1);
}

TEST_F(OSFilesInFolder, FileAgeIsTheLocalTimeInDosForm) {
  const std::string name = FFolder / "new.dat";
  WriteFile(name, "x");
  struct tm when = {};
  when.tm_year = 2021 - 1900;
  when.tm_mon = 5;
  when.tm_mday = 17;
  when.tm_hour = 13;
  when.tm_min = 45;
  when.tm_sec = 31;
  // Lets mktime decide whether daylight saving applies, so the local hour stays 13 in any time
  // zone.
  when.tm_isdst = -1;
  const time_t stamp = mktime(&when);
  const struct utimbuf times = {stamp, stamp};
  ASSERT_EQ(utime(name.c_str(), &times), 0);
  const uint32_t age = static_cast<uint32_t>(OSFileAge(name));
  // 2021 - 1980 = 41. The month is stored from 1, so tm_mon 5 becomes 6 in the next check.
  EXPECT_EQ(age >> 25, 41u);
  EXPECT_EQ((age >> 21) & 15, 6u);
  EXPECT_EQ((age >> 16) & 31, 17u);
  EXPECT_EQ((age >> 11) & 31, 13u);
  EXPECT_EQ((age >> 5) & 63, 45u);
  // Seconds are kept in steps of two to fit five bits: 31 / 2 gives 15.
  EXPECT_EQ(age & 31, 15u);
}

TEST_F(OSFilesInFolder, ReadOnlyAttributeIsTheLackOfWriteBits) {
  const std::string name = FFolder / "ro.dat";
  WriteFile(name, "x");
  EXPECT_EQ(OSFileIsReadOnly(name), 0);
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  EXPECT_EQ(OSFileIsReadOnly(name), 1);
  // The answer has three values, so a missing file is not mistaken for a writable one.
  EXPECT_EQ(OSFileIsReadOnly(FFolder / "none.dat"), -1);
  EXPECT_EQ(OSGetLastError(), ENOENT);
  // Deleting such a file is refused, as for a read-only file elsewhere.
  EXPECT_FALSE(OSDeleteFile(name));
  EXPECT_EQ(OSErrorToEngineCode(), ARCA_OSEACCES);
  EXPECT_TRUE(std::filesystem::exists(name));
}

TEST_F(OSFilesInFolder, DeleteRemovesTheFileItResolvesTo) {
  WriteFile(FFolder / "gone.dat", "x");
  EXPECT_TRUE(OSDeleteFile(FFolder / "GONE.DAT"));
  EXPECT_FALSE(std::filesystem::exists(FFolder / "gone.dat"));
  EXPECT_FALSE(OSDeleteFile(FFolder / "gone.dat"));
  EXPECT_EQ(OSErrorToEngineCode(), ARCA_OSENOENT);
  // A folder is refused too; just files can be deleted this way.
  EXPECT_FALSE(OSDeleteFile(FFolder.Path()));
}

TEST_F(OSFilesInFolder, MoveNeverReplacesAnExistingFile) {
  const std::string source = FFolder / "a.dat";
  WriteFile(source, "a");
  WriteFile(FFolder / "b.dat", "b");
  // A plain rename would silently replace the target, so the existing file has to be noticed and
  // reported as EEXIST.
  EXPECT_FALSE(OSMoveFile(source, FFolder / "b.dat"));
  EXPECT_EQ(OSGetLastError(), EEXIST);
  EXPECT_EQ(OSErrorToEngineCode(), ARCA_OSEACCES);
  // The target is looked up without regard to case as well, so "B.DAT" counts as the existing
  // "b.dat".
  EXPECT_FALSE(OSMoveFile(source, FFolder / "B.DAT"));
  EXPECT_EQ(ReadFile(source), "a");
  EXPECT_EQ(ReadFile(FFolder / "b.dat"), "b");
  EXPECT_FALSE(OSMoveFile(FFolder / "none.dat", FFolder / "c.dat"));
  EXPECT_EQ(OSErrorToEngineCode(), ARCA_OSENOENT);
  EXPECT_FALSE(OSMoveFile(source, FFolder / "no-folder/c.dat"));
  EXPECT_EQ(OSErrorToEngineCode(), ARCA_OSENOENT);
}

TEST_F(OSFilesInFolder, MoveMayChangeTheCaseOfAName) {
  WriteFile(FFolder / "dati.dat", "d");
  // Here the target name resolves to the source itself, which must not count as an existing file
  // in the way.
  ASSERT_TRUE(OSMoveFile(FFolder / "dati.dat", FFolder / "DATI.dat"));
  EXPECT_EQ(ReadFile(FFolder / "DATI.dat"), "d");
  EXPECT_FALSE(std::filesystem::exists(FFolder / "dati.dat"));
  // Moving a file to its own exact name succeeds and changes nothing.
  EXPECT_TRUE(OSMoveFile(FFolder / "DATI.dat", FFolder / "DATI.dat"));
}

TEST_F(OSFilesInFolder, MoveAcrossFileSystemsCopiesAndDeletes) {
  TFileTestFolder other("/dev/shm");
  struct stat here = {};
  struct stat there = {};
  // A rename cannot cross file systems, so the copying path is reached only when the two folders
  // lie on different devices.
  if (!other.Valid() || stat(FFolder.Path().c_str(), &here) != 0 ||
      stat(other.Path().c_str(), &there) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  const std::string source = FFolder / "moving.dat";
  std::string contents(200000, 'm');
  // One odd byte deep inside the contents would show a block that was copied twice, left out or
  // put in the wrong place.
  contents[123456] = 'z';
  WriteFile(source, contents);
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  ASSERT_TRUE(OSMoveFile(source, other / "moved.dat"));
  EXPECT_FALSE(std::filesystem::exists(source));
  EXPECT_EQ(ReadFile(other / "moved.dat"), contents);
  struct stat moved = {};
  ASSERT_EQ(stat((other / "moved.dat").c_str(), &moved), 0);
  // The new file must carry the source's permissions, not those that the umask would give it.
  EXPECT_EQ(moved.st_mode & 07777, 0640u);
  // The copy never replaces either.
  WriteFile(source, "again");
  // A refused copy also has to leave the source in place, which the last check confirms.
  EXPECT_FALSE(OSMoveFile(source, other / "moved.dat"));
  EXPECT_EQ(ReadFile(other / "moved.dat"), contents);
  EXPECT_EQ(ReadFile(source), "again");
}

TEST_F(OSFilesInFolder, TemporaryCreationIsExclusive) {
  const std::string name = FFolder / "t0.dat";
  const int32_t first = OSCreateFile(name, true, false);
  ASSERT_GE(first, 0);
  struct stat status = {};
  ASSERT_EQ(fstat(first, &status), 0);
  // No rights for group or others: a temporary file is readable by its owner alone.
  EXPECT_EQ(status.st_mode & 077, 0u);
  EXPECT_EQ(OSCreateFile(name, true, false), -1);
  EXPECT_EQ(OSGetLastError(), EEXIST);
  EXPECT_EQ(OSCreateFile(FFolder / "T0.DAT", true, false), -1);  // a case variant exists
  EXPECT_TRUE(OSCloseFile(first));
  // A link at the name is not followed: nothing appears where it points.
  const std::string target = FFolder / "elsewhere.dat";
  // The link points to a file that does not exist, so a creation that followed it would make that
  // file.
  ASSERT_EQ(symlink(target.c_str(), (FFolder / "t1.dat").c_str()), 0);
  EXPECT_EQ(OSCreateFile(FFolder / "t1.dat", true, false), -1);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(OSFilesInFolder, PlainCreationReplacesTheFileOfThatName) {
  WriteFile(FFolder / "Data.dat", "old");
  // The lookup finds "Data.dat", so that file is emptied and keeps its spelling. A second file
  // under the other spelling would make later lookups ambiguous.
  const int32_t handle = OSCreateFile(FFolder / "DATA.DAT", false, false);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(OSGetFileSize(handle), 0);
  EXPECT_TRUE(OSCloseFile(handle));
  EXPECT_FALSE(std::filesystem::exists(FFolder / "DATA.DAT"));
  EXPECT_EQ(ReadFile(FFolder / "Data.dat"), "");
  // A name that matches nothing is taken as given.
  const int32_t fresh = OSCreateFile(FFolder / "NewTable.dat", false, false);
  ASSERT_GE(fresh, 0);
  EXPECT_TRUE(OSCloseFile(fresh));
  EXPECT_TRUE(std::filesystem::exists(FFolder / "NewTable.dat"));
}

TEST_F(OSFilesInFolder, TransfersArePositioned) {
  const int32_t handle = OSCreateFile(FFolder / "io.dat", false, false);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(OSWriteFile(handle, "hello", 5, 10), 5);
  // Writing 5 bytes at offset 10 extends the file to 15, with the gap before them filled by zeros.
  EXPECT_EQ(OSGetFileSize(handle), 15);
  char got[8] = {};
  // Eight bytes are asked for at offset 12, but the file ends at 15, so three come back: "llo". A
  // short read is no error, and a read wholly past the end gives 0.
  EXPECT_EQ(OSReadFile(handle, got, 8, 12), 3);
  EXPECT_EQ(std::string(got, 3), "llo");
  EXPECT_EQ(OSReadFile(handle, got, 8, 100), 0);
  EXPECT_TRUE(OSTruncateFile(handle, 11));
  EXPECT_EQ(OSGetFileSize(handle), 11);
  EXPECT_TRUE(OSFlushFile(handle));
  EXPECT_TRUE(OSCloseFile(handle));
  EXPECT_EQ(OSReadFile(handle, got, 1, 0), -1);
  EXPECT_EQ(OSErrorToEngineCode(), ARCA_OSEBADF);
}

TEST_F(OSFilesInFolder, ListFilesMatchesTheMaskIgnoringCase) {
  for (const char* name : {"b.DAT", "a.dat", "c.idx", "ab.dat", "x.data"})
    WriteFile(FFolder / name, "");
  // Its name fits the mask, but folders must not appear in the list.
  std::filesystem::create_directory(FFolder / "folder.dat");
  // The old entry shows that a call replaces the list and does not add to it.
  std::vector<std::string> list = {"stale"};
  OSListFiles(list, FFolder / "*.dat", true);
  EXPECT_EQ(list, (std::vector<std::string>{"a.dat", "ab.dat", "b.DAT"}));
  // With the flag false the extension is cut off. "?" stands for exactly one character, so
  // "ab.dat" drops out.
  OSListFiles(list, FFolder / "?.DAT", false);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  OSListFiles(list, FFolder / "*", false);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "ab", "b", "c", "x"}));
  OSListFiles(list, FFolder / "no-folder/*", true);
  EXPECT_TRUE(list.empty());
}

TEST(OSFiles, TemporaryFolderIsPrivate) {
  TFileTestFolder base;
  ASSERT_TRUE(base.Valid());
  const char* saved = getenv("TMPDIR");
  // Copied at once, because changing the variable can invalidate the pointer that getenv returned.
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("TMPDIR", base.Path().c_str(), 1);
  const std::string folder = OSGetTempPath();
  const std::string stem = base / ("arca-" + std::to_string(geteuid()));
  struct stat status = {};
  // Evaluated now, because the folder is removed below to make room for the second case.
  const bool privateFolder = lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                             (status.st_mode & 0777) == 0700;
  // A folder of that name that others may enter is passed over.
  rmdir(stem.c_str());
  mkdir(stem.c_str(), 0777);
  // mkdir's mode is reduced by the umask, so the open rights have to be set separately.
  chmod(stem.c_str(), 0777);
  const std::string second = OSGetTempPath();
  // The variable is put back before the first check, so a failing one cannot leave later tests
  // with the wrong temporary folder.
  if (saved != nullptr)
    setenv("TMPDIR", savedValue.c_str(), 1);
  else
    unsetenv("TMPDIR");

  EXPECT_EQ(folder, stem + "/");
  EXPECT_TRUE(privateFolder);
  // The name with "-1" is the next choice when the plain one is taken by a folder open to others.
  EXPECT_EQ(second, stem + "-1/");
  ASSERT_EQ(lstat(second.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(OSFiles, ProcessFacts) {
  EXPECT_EQ(OSGetProcessID(), static_cast<int32_t>(getpid()));
  EXPECT_GT(OSGetThreadID(), 0);
  EXPECT_LE(OSGetComputerName().size(), 15u);
  EXPECT_FALSE(OSGetCurrentDirectory().empty());
}

}  // namespace
}  // namespace arca
