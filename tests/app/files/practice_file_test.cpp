/*
 * Saves work folders into practice files and opens them again, checking both the contents and what
 * is left on disk. A save packs a folder's ordinary files into a ZIP archive and keeps the
 * previous archive as a backup; an open unpacks into a new numbered folder under the temp root.
 * The tests share the fixture's temp and data folders and compare name-to-bytes maps read back
 * from disk. Failures must raise an exception and leave the earlier file as it was.
 */
#include "app/files/practice_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <QFileInfo>

#include "platform/rtl/sysutils.h"
#include "platform/zip/zip_archive.h"
#include "tests/app/files/practice_folder_fixture.h"

namespace tessaro {
namespace {

// lstat looks at the entry itself and does not follow a link; the mask drops the file-type bits
// and leaves the permissions.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(PracticeFileNamesTest, TheBackupTakesTildeAndTheFirstTwoLettersOfTheExtension) {
  EXPECT_EQ(NomeBackupPratica("/home/u/Pratiche/Alfa.TQ5"), "/home/u/Pratiche/Alfa.~TQ");
  // The letters keep their case and the third one is dropped: "tq5" gives "~tq".
  EXPECT_EQ(NomeBackupPratica("Beta.tq5"), "Beta.~tq");
  EXPECT_EQ(NomeBackupPratica("vecchio.196"), "vecchio.~19");
}

TEST_F(PracticeFolderTest, SaveAndOpenRoundTripThroughPrivateWorkFolders) {
  const TFolderContents tables = TableFiles(1, 5000);
  const std::string work = MakeWorkFolder("work", tables);
  QDir(QString::fromStdString(work)).mkpath("subfolder");
  // Were links followed, the contents of the target would turn up in the archive and the
  // comparison below would fail.
  ASSERT_EQ(::symlink("/etc/passwd", (work + "/link").c_str()), 0);
  const std::string file = Path("data/Alfa.TQ5");
  SalvaFilePratica(Folders, work, file);

  const std::string first = ApriFilePratica(Folders, file);
  const std::string second = ApriFilePratica(Folders, file);
  // Each open takes its own number, so the second one does not touch the first folder, which is
  // still in use.
  EXPECT_EQ(first, Path("temp/1"));
  EXPECT_EQ(second, Path("temp/2"));
  for (const std::string& folder : {first, second}) {
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(Read(folder), tables);  // subfolders and links are not packed
    for (const auto& entry : tables) EXPECT_EQ(ModeOf(folder + "/" + entry.first), 0600u);
  }
  const platform::TZipReader archive(file);
  EXPECT_EQ(archive.Count(), static_cast<int64_t>(tables.size()));
  EXPECT_EQ(archive.Name(0), "DATI.BLB");  // bare names
}

TEST_F(PracticeFolderTest, OpeningAMissingFileGivesAnEmptyFolder) {
  // A file that does not exist counts as a new, empty practice and is no error. A temp root that
  // does not exist does raise, as checked below.
  const std::string folder = ApriFilePratica(Folders, Path("data/Nuovo documento.TQ5"));
  EXPECT_EQ(folder, Path("temp/1"));
  EXPECT_TRUE(Read(folder).empty());
  EXPECT_EQ(ModeOf(folder), 0700u);
  Folders.cTempPath = Path("absent");
  EXPECT_THROW(ApriFilePratica(Folders, Path("data/x.TQ5")), platform::Exception);
}

TEST_F(PracticeFolderTest, SavingTwiceKeepsThePreviousSaveAsBackup) {
  const std::string file = Path("data/Alfa.TQ5");
  SalvaFilePratica(Folders, MakeWorkFolder("v1", TableFiles(1, 100)), file);
  ::chmod(file.c_str(), 0640);
  SalvaFilePratica(Folders, MakeWorkFolder("v2", TableFiles(2, 100)), file);
  // The third save moves v2 into the backup and v1 is gone. The mode 0640, set on the first file,
  // has to pass through both replacements.
  SalvaFilePratica(Folders, MakeWorkFolder("v3", TableFiles(3, 100)), file);
  EXPECT_EQ(Read(ApriFilePratica(Folders, file)), TableFiles(3, 100));
  EXPECT_EQ(Read(ApriFilePratica(Folders, Path("data/Alfa.~TQ"))), TableFiles(2, 100));
  EXPECT_EQ(ModeOf(file), 0640u);  // the file keeps its mode
  // Nothing else is left in the data folder.
  EXPECT_EQ(QDir(QString::fromStdString(Path("data"))).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"Alfa.TQ5", "Alfa.~TQ"}));
}

TEST_F(PracticeFolderTest, AnEmptyFolderSavesAsAnEmptyArchive) {
  const std::string file = Path("data/Vuoto.TQ5");
  SalvaFilePratica(Folders, MakeWorkFolder("empty", {}), file);
  // By default libzip leaves no file behind for an archive without entries, so this case needs a
  // check of its own.
  EXPECT_EQ(platform::TZipReader(file).Count(), 0);
  EXPECT_TRUE(Read(ApriFilePratica(Folders, file)).empty());
}

TEST_F(PracticeFolderTest, AFailedSaveLeavesThePreviousFileAndNoTemporaryFile) {
  const std::string file = Path("data/Alfa.TQ5");
  SalvaFilePratica(Folders, MakeWorkFolder("v1", TableFiles(1, 100)), file);
  EXPECT_THROW(SalvaFilePratica(Folders, Path("no-such-folder"), file), platform::Exception);
  EXPECT_EQ(Read(ApriFilePratica(Folders, file)), TableFiles(1, 100));
  // No backup appears either: the failed save has not moved the existing file.
  EXPECT_EQ(QDir(QString::fromStdString(Path("data"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{"Alfa.TQ5"});
}

TEST_F(PracticeFolderTest, TheWorkingFolderGoesBackToTheProgramFolder) {
  Folders.cBinPath = Path("data");
  // Starts from another folder, so that the return to cBinPath is a visible change. It must happen
  // after a successful open and also when the save throws.
  ASSERT_EQ(::chdir("/"), 0);
  ApriFilePratica(Folders, Path("data/x.TQ5"));
  EXPECT_EQ(QDir::currentPath().toStdString(), Folders.cBinPath);
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_THROW(SalvaFilePratica(Folders, Path("no-such-folder"), Path("data/x.TQ5")),
               platform::Exception);
  EXPECT_EQ(QDir::currentPath().toStdString(), Folders.cBinPath);
}

// An archive with one entry of this name, written by the ZIP library itself.
void WriteArchive(const std::string& file, const std::string& entry) {
  int code = 0;
  // Truncation lets the loop below reuse one file name, with a single entry each time.
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  // Static because zip_source_buffer does not copy the bytes, which are read as late as zip_close.
  // The size minus one leaves out the closing zero, so five bytes are stored.
  static const char kData[] = "owned";
  zip_source_t* source = zip_source_buffer(archive, kData, sizeof kData - 1, 0);
  ASSERT_GE(zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  ASSERT_EQ(zip_close(archive), 0);
}

TEST_F(PracticeFolderTest, EntriesThatNameAnotherPlaceAreRefused) {
  // Practices unpack into temp/N: "../evil" would land in temp/evil and "../../evil" at this path,
  // which is also tried as an absolute name. Both places are checked after each refusal.
  const std::string outside = Path("evil");
  for (const std::string& entry : std::vector<std::string>{"../evil", "../../evil", outside,
                                                           "sub/evil", "sub\\evil", "..", "."}) {
    const std::string file = Path("data/Hostile.TQ5");
    WriteArchive(file, entry);
    EXPECT_THROW(ApriFilePratica(Folders, file), platform::EZipError) << entry;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(outside))) << entry;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("temp/evil")))) << entry;
  }
  // An ordinary entry is unpacked.
  WriteArchive(Path("data/Ok.TQ5"), "DATI.DAT");
  EXPECT_EQ(Read(ApriFilePratica(Folders, Path("data/Ok.TQ5")))["DATI.DAT"], "owned");
}

TEST_F(PracticeFolderTest, ADamagedFileRaisesTheZipError) {
  const std::string file = Path("data/Rotto.TQ5");
  QFile out(QString::fromStdString(file));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // Begins with the signature of a ZIP entry but has no central directory, so recognising the
  // first bytes is not enough to accept it.
  out.write("PK\x03\x04 this is no archive");
  out.close();
  EXPECT_THROW(ApriFilePratica(Folders, file), platform::EZipError);
}

}  // namespace
}  // namespace tessaro
