// Backup, backup information and restore of a folder's tables: byte-equal round trips raw and
// compressed, partial restores, the log and progress texts, crafted names that would leave the
// folder, damaged and cut backups, failures that leave the tables and an earlier backup as they
// were, and the refusal to run inside the caller's transaction.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/util/md5_digest.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/table_rows_fixture.h"

namespace arca::test_support {
namespace {

// Collects what the two callbacks deliver so that a test can check it after the call. The
// callbacks receive it as an untyped ClientData pointer.
struct TReports {
  std::vector<std::string> Log;
  // Percentages are grouped by step text and kept in order of arrival. Reading an unreported step
  // with operator[] adds an empty entry, so absence has to be tested with count.
  std::map<std::string, std::vector<uint16_t>> Progress;
};

// The cast holds only because SetUp registers the address of a TReports together with this
// function. Line is copied into the log, so the view need not outlive the call.
bool KeepLog(void* ClientData, std::string_view Line) {
  static_cast<TReports*>(ClientData)->Log.emplace_back(Line);
  return true;
}
// The first report of a step creates its list, so front() is the first percentage ever reported
// for it and back() the latest.
bool KeepProgress(void* ClientData, std::string_view Step, uint16_t Percent) {
  static_cast<TReports*>(ClientData)->Progress[std::string(Step)].push_back(Percent);
  return true;
}

platform::TStringList Names(std::initializer_list<const char*> Items) {
  platform::TStringList list;
  for (const char* item : Items) list.Add(item);
  return list;
}

// ID integer, NAME string of 20 and, with Notes, a memo; the primary index on ID.
TTableDefinitionSet BackupDefinitions(bool Notes) {
  TTableDefinitionSet set;
  // With 512-byte blob blocks the 3000-character memo that SetUp stores cannot fit into one block,
  // so the backup has to carry a BLOB file of several blocks.
  set.Params.IndexPageSize = 1024;
  set.Params.BlobBlockSize = 512;
  set.Fields = {MakeField(1, "ID", dtInteger), MakeField(2, "NAME", dtString, 0, 20)};
  if (Notes) set.Fields.push_back(MakeField(3, "NOTES", dtBlob, stMemo));
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1});
  return set;
}

// Gives each test two unlike tables: alpha has a memo and therefore three files, beta has no memo
// and only the data and index files.
class DatabaseBackupTest : public TableRowsTest {
 protected:
  void SetUp() override {
    // The base goes first because the lines below use its folder and directory object. The
    // callbacks are set after the inserts, so FReports starts without anything from building the
    // tables.
    TableRowsTest::SetUp();
    Create(BackupDefinitions(true), "alpha");
    InsertRows({{"1", "one", std::string(3000, 'n')}, {"2", "two", "null"}}, "alpha");
    Create(BackupDefinitions(false), "beta");
    InsertRows({{"7", "seven"}}, "beta");
    FDirectory->SetLogCallback(&FReports, KeepLog);
    FDirectory->SetSteppedProgressCallback(&FReports, KeepProgress);
    fs::create_directory(FFolder / "backups");
  }

  std::string BackupPath(const std::string& Name = "db.bak") const {
    return FFolder.Path() + "/backups/" + Name;
  }
  // The table files of the folder by name (no lock, journal or work files).
  std::map<std::string, std::vector<uint8_t>> TableFiles() const {
    std::map<std::string, std::vector<uint8_t>> files;
    // The iterator does not descend into subfolders, so nothing under backups is picked up. Keying
    // by file name makes two snapshots comparable whatever order the folder is listed in.
    for (const auto& entry : fs::directory_iterator(FFolder.Path())) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".dat" || extension == ".idx" || extension == ".blb")
        files[entry.path().filename().string()] = FileBytes(entry.path().string());
    }
    return files;
  }
  bool Logged(const std::string& Start) const {
    // With a start position of 0, rfind can match only at the beginning of the line, so this is a
    // prefix test.
    for (const std::string& line : FReports.Log)
      if (line.rfind(Start, 0) == 0) return true;
    return false;
  }

  TReports FReports;
};

TEST_F(DatabaseBackupTest, RestoreGivesBackTheFilesOfBackupTimeRawAndCompressed) {
  // The second round starts from the tables the first one restored and writes over the same backup
  // file, so a flaw in the first restore would carry over.
  for (const uint8_t level : {0, 6}) {
    SCOPED_TRACE(int(level));
    const auto files = TableFiles();
    const double before = platform::Now();
    // A name may be given with its extension: "beta.dat" is stored and later listed as "beta".
    ASSERT_TRUE(FDirectory->Backup(BackupPath(), "nightly", level, Names({"alpha", "beta.dat"})));
    EXPECT_FALSE(fs::exists(BackupPath() + ".part"));

    std::string description;
    double stamp = 0;
    platform::TStringList names;
    ASSERT_TRUE(FDirectory->BackupInfo(BackupPath(), description, stamp, names));
    EXPECT_EQ(description, "nightly");
    EXPECT_GE(stamp, before - 1e-6);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names.Strings(0), "alpha");
    EXPECT_EQ(names.Strings(1), "beta");

    // A raw backup holds each file's bytes as they are; a compressed one its marker and level.
    const std::vector<uint8_t> backup = FileBytes(BackupPath());
    const std::vector<uint8_t>& data = files.at("alpha.dat");
    const bool raw =
        std::search(backup.begin(), backup.end(), data.begin(), data.end()) != backup.end();
    EXPECT_EQ(raw, level == 0);

    // One table is changed and the other deleted, so the restore has to overwrite existing files
    // as well as create absent ones.
    InsertRows({{"3", "three", "later"}}, "alpha");
    auto beta = NewCursor("beta");
    beta->DeleteTable();
    // Names match without regard to case. The log repeats the spelling of the request ("ALPHA"),
    // while the files keep their stored name, as the comparison of the file maps shows.
    ASSERT_TRUE(FDirectory->Restore(BackupPath(), Names({"ALPHA", "beta"})));
    EXPECT_EQ(TableFiles(), files);
    EXPECT_EQ(Rows("alpha").size(), 2u);
  }
  EXPECT_TRUE(Logged("Backup of database "));
  EXPECT_TRUE(Logged("Backing up table alpha (BLOBs) "));
  EXPECT_TRUE(Logged("Restoring table ALPHA (indexes) "));
  EXPECT_TRUE(Logged("Restore of database "));
  // The lists have grown over both levels, so only the very first and very last percentage of each
  // step are checked here.
  for (const char* step : {"alpha (data)", "alpha (indexes)", "alpha (BLOBs)", "beta (data)"}) {
    SCOPED_TRACE(step);
    ASSERT_FALSE(FReports.Progress[step].empty());
    EXPECT_EQ(FReports.Progress[step].front(), 0);
    EXPECT_EQ(FReports.Progress[step].back(), 100);
  }
  // Uses count because operator[] would insert the step. A table without BLOB fields must not
  // report a BLOB step at all.
  EXPECT_EQ(FReports.Progress.count("beta (BLOBs)"), 0u);
}

TEST_F(DatabaseBackupTest, RestoreOfOneTableSkipsTheOthersExactly) {
  const auto files = TableFiles();
  // Alpha is stored ahead of beta, so restoring beta alone works only if alpha's content is passed
  // over by exactly its stored length.
  ASSERT_TRUE(FDirectory->Backup(BackupPath(), "", 0, Names({"alpha", "beta"})));
  InsertRows({{"3", "three", "later"}}, "alpha");
  InsertRows({{"8", "eight"}}, "beta");
  const auto alphaNow = FileBytes(FilePath("alpha.dat"));
  // A requested name that the backup does not hold is ignored and the restore still succeeds. A
  // backup, in contrast, fails when a listed table is missing.
  ASSERT_TRUE(FDirectory->Restore(BackupPath(), Names({"beta", "missing"})));
  EXPECT_EQ(FileBytes(FilePath("beta.dat")), files.at("beta.dat"));
  EXPECT_EQ(FileBytes(FilePath("alpha.dat")), alphaNow);
}

TEST_F(DatabaseBackupTest, AFailedBackupLeavesTheEarlierOneAndNoFileOfItsOwn) {
  ASSERT_TRUE(FDirectory->Backup(BackupPath(), "first", 0, Names({"beta"})));
  const auto earlier = FileBytes(BackupPath());
  // Clearing the log ensures that the error line found below comes from the second backup.
  FReports.Log.clear();
  EXPECT_FALSE(FDirectory->Backup(BackupPath(), "second", 0, Names({"beta", "missing"})));
  EXPECT_TRUE(Logged("Error during backup of database "));
  EXPECT_EQ(FileBytes(BackupPath()), earlier);
  // The distance to a default-constructed end iterator counts the folder's entries. One entry
  // means that only db.bak is left and the failed run's working file is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(FFolder / "backups"), fs::directory_iterator()),
            1);
}

TEST_F(DatabaseBackupTest, NeitherRunsInsideTheCallersTransaction) {
  // A good backup is made first, so the later refusal to restore cannot be blamed on a missing
  // file.
  ASSERT_TRUE(FDirectory->Backup(BackupPath(), "", 0, Names({"beta"})));
  FDirectory->StartTransaction(nullptr);
  EXPECT_FALSE(FDirectory->Backup(BackupPath("other.bak"), "", 0, Names({"beta"})));
  EXPECT_FALSE(FDirectory->Restore(BackupPath(), Names({"beta"})));
  // The refusals must not end the caller's transaction; it is still open and is rolled back by the
  // caller.
  EXPECT_TRUE(FDirectory->InTransaction());
  FDirectory->RollbackTransaction();
  EXPECT_FALSE(fs::exists(BackupPath("other.bak")));
}

TEST_F(DatabaseBackupTest, ATableInUseIsNotReplacedAndNoOtherTableIsEither) {
  ASSERT_TRUE(FDirectory->Backup(BackupPath(), "", 0, Names({"alpha", "beta"})));
  InsertRows({{"3", "three", "later"}}, "alpha");
  InsertRows({{"8", "eight"}}, "beta");
  // Taken after the inserts, so it differs from the backup in both tables and a replacement of
  // either one would show.
  const auto files = TableFiles();
  TDataDirectory& other = OpenFolder(*FOtherSession);
  auto user = std::make_unique<TDataCursor>(other);
  user->SetTableName("beta");
  // The other session holds beta open during the restore. Alpha is free and listed first, so the
  // test also catches a restore that replaces tables one by one before meeting the one in use.
  user->OpenCursor(false, false);
  FReports.Log.clear();
  EXPECT_FALSE(FDirectory->Restore(BackupPath(), Names({"alpha", "beta"})));
  EXPECT_TRUE(Logged("Error during restore of database "));
  user->CloseCursor(true);
  EXPECT_EQ(TableFiles(), files);
  EXPECT_TRUE(NoWorkTables());
}

TEST_F(DatabaseBackupTest, ADamagedOrCutBackupRestoresNothing) {
  ASSERT_TRUE(FDirectory->Backup(BackupPath(), "cut", 6, Names({"alpha", "beta"})));
  const std::vector<uint8_t> whole = FileBytes(BackupPath());
  InsertRows({{"3", "three", "later"}}, "alpha");
  const auto files = TableFiles();
  std::string description;
  double stamp = 0;
  platform::TStringList names;
  // Cuts at each byte up to 64, then every 97 bytes (64, 161, 258 and so on): dense over the
  // header, sparse over the table content to keep the run short.
  for (size_t cut = 0; cut < whole.size(); cut += cut < 64 ? 1 : 97) {
    SCOPED_TRACE(cut);
    std::ofstream(BackupPath("cut.bak"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(cut));
    EXPECT_FALSE(FDirectory->Restore(BackupPath("cut.bak"), Names({"alpha", "beta"})));
    // In the layout that CraftedBackup writes, the part before the table names takes 16 + 8 + 8 +
    // 4 + 4 = 40 bytes when the description is "cut". Any shorter file lacks some of it, so even
    // the information cannot be read.
    if (cut < 40) {
      EXPECT_FALSE(FDirectory->BackupInfo(BackupPath("cut.bak"), description, stamp, names));
    }
    ASSERT_EQ(TableFiles(), files);
  }
  std::vector<uint8_t> foreign = whole;
  // Changes one bit in the leading signature digest and leaves the rest intact, so the refusal
  // rests on the signature alone.
  foreign[0] ^= 1;
  std::ofstream(BackupPath("foreign.bak"), std::ios::binary)
      .write(reinterpret_cast<const char*>(foreign.data()), std::streamsize(foreign.size()));
  EXPECT_FALSE(FDirectory->BackupInfo(BackupPath("foreign.bak"), description, stamp, names));
  EXPECT_EQ(names.Count(), 0);
  FReports.Log.clear();
  EXPECT_FALSE(FDirectory->Restore(BackupPath("foreign.bak"), Names({"alpha"})));
  EXPECT_TRUE(Logged("Error during restore of database "));
  EXPECT_NE(FReports.Log.back().find("is not valid"), std::string::npos) << FReports.Log.back();
}

// A raw backup of one table whose names are replaced by Name: the header's name and the three
// stored file names.
std::vector<uint8_t> CraftedBackup(TDataEngine& Engine, const std::string& Folder,
                                   const std::string& Name) {
  // Layout: digest, version, stamp, description, table count and table names, then for each file
  // its name, the BLOB field count (data file only), the size and the bytes. Fields follow each
  // other without padding, which is why they are appended one at a time.
  std::vector<uint8_t> out(16);
  const TMD5Digest& digest = Engine.SignatureDigest();
  // Using the engine's own digest gets the file past the signature check, so that the names are
  // what decides.
  std::memcpy(out.data(), &digest, 16);
  auto put = [&out](const void* Data, size_t Size) {
    const auto* bytes = static_cast<const uint8_t*>(Data);
    out.insert(out.end(), bytes, bytes + Size);
  };
  auto putString = [&](const std::string& Text) {
    // The length prefix is a single byte, so a text may have at most 255 characters; a longer one
    // would get a wrapped length.
    out.push_back(uint8_t(Text.size()));
    put(Text.data(), Text.size());
  };
  const int64_t version = 44400;
  const double stamp = 45000;
  put(&version, 8);
  put(&stamp, 8);
  putString("crafted");
  const int32_t count = 1;
  put(&count, 4);
  putString(Name);
  // Zero BLOB fields agrees with beta, whose bytes are used, and means that no BLOB file follows
  // the index file.
  const int32_t blobFields = 0;
  for (const char* extension : {".dat", ".idx"}) {
    putString(Name + extension);
    if (std::string(extension) == ".dat") put(&blobFields, 4);
    const std::vector<uint8_t> bytes = FileBytes(Folder + "/beta" + extension);
    const int64_t size = int64_t(bytes.size());
    put(&size, 8);
    put(bytes.data(), bytes.size());
  }
  return out;
}

TEST_F(DatabaseBackupTest, NamesThatLeaveTheFolderRestoreNothing) {
  const auto files = TableFiles();
  const std::string outside = FFolder.Path() + "/backups";
  for (const std::string& name :
       std::vector<std::string>{"../x", outside + "/x", "/etc/x", "a/b", "..", "a\\b"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> crafted = CraftedBackup(Engine(), FFolder.Path(), name);
    std::ofstream(BackupPath("crafted.bak"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(crafted.data()), std::streamsize(crafted.size()));
    std::string description;
    double stamp = 0;
    platform::TStringList names;
    EXPECT_FALSE(FDirectory->BackupInfo(BackupPath("crafted.bak"), description, stamp, names));
    // Takes what follows the last slash or backslash: "../x" gives "x" and "a\b" gives "b". For
    // ".." nothing is found, npos + 1 wraps to 0 and the whole name stays.
    const std::string bare = name.substr(name.find_last_of("/\\") + 1);
    // Both spellings are requested because names that match nothing are skipped with success. A
    // false result therefore means that the stored name itself was refused.
    EXPECT_FALSE(
        FDirectory->Restore(BackupPath("crafted.bak"), Names({name.c_str(), bare.c_str()})));
    EXPECT_EQ(TableFiles(), files);
    EXPECT_FALSE(fs::exists(FFolder / "x.dat"));
    EXPECT_FALSE(fs::exists(outside + "/x.dat"));
    EXPECT_FALSE(fs::exists(FFolder.Path() + "/a/b.dat"));
  }
  // The same file with a bare name restores.
  const std::vector<uint8_t> crafted = CraftedBackup(Engine(), FFolder.Path(), "gamma");
  std::ofstream(BackupPath("crafted.bak"), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(crafted.data()), std::streamsize(crafted.size()));
  // Proves that the crafted layout is acceptable, so the refusals above come from the names. No
  // gamma existed before; its files are created from beta's bytes.
  EXPECT_TRUE(FDirectory->Restore(BackupPath("crafted.bak"), Names({"gamma"})));
  EXPECT_EQ(FileBytes(FilePath("gamma.dat")), files.at("beta.dat"));
}

}  // namespace
}  // namespace arca::test_support
