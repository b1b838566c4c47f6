// A save killed at any moment leaves the practice file complete: the old or the new version.
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <random>

#include "app/files/practice_file.h"
#include "tests/app/files/practice_folder_fixture.h"

namespace tessaro {
namespace {

constexpr int kRounds = 30;

TEST_F(PracticeFolderTest, AKilledSaveLeavesTheOldOrTheNewFile) {
  // Different seeds give different bytes, so a file mixing the two versions would equal neither.
  const TFolderContents versions[2] = {TableFiles(1, 150000), TableFiles(2, 150000)};
  const std::string work[2] = {MakeWorkFolder("v0", versions[0]),
                               MakeWorkFolder("v1", versions[1])};
  const std::string file = Path("data/Alfa.TQ5");
  const auto start = std::chrono::steady_clock::now();
  SalvaFilePratica(Folders, work[0], file);
  const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();

  // The fixed seed repeats the sequence of delays. Each lies between 0 and twice the measured save
  // time: a 10 ms save gives 0 to 20 ms, so some kills strike midway and others come after the
  // end.
  std::mt19937 random(19);
  int killed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The versions alternate, starting with the second, so each completed save changes the file.
      SalvaFilePratica(Folders, work[(round + 1) % 2], file);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(random() % (saveTime * 2 + 1)));
    ::kill(child, SIGKILL);
    // The child must be reaped before the file is read, or it might still be writing.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++killed;

    // A damaged archive would raise here, before the comparison.
    const TFolderContents contents = Read(ApriFilePratica(Folders, file));
    EXPECT_TRUE(contents == versions[0] || contents == versions[1]) << "round " << round;
    const std::string backup = NomeBackupPratica(file);
    if (QFile::exists(QString::fromStdString(backup))) {
      const TFolderContents previous = Read(ApriFilePratica(Folders, backup));
      EXPECT_TRUE(previous == versions[0] || previous == versions[1]) << "round " << round;
    }
    // Removes the work folders left by this round's opens and by the killed child.
    QDir(QString::fromStdString(Folders.cTempPath)).removeRecursively();
    QDir().mkpath(QString::fromStdString(Folders.cTempPath));
  }
  std::cout << "saves killed before their end: " << killed << " of " << kRounds << "\n";
}

}  // namespace
}  // namespace tessaro
