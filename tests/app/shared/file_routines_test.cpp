#include "app/shared/file_routines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "platform/rtl/sysutils.h"
#include "platform/win/shell.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

class FileRoutinesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return FRoot.filePath(QString::fromStdString(name)).toStdString();
  }
  void Write(const std::string& name, const QByteArray& data = "x") const {
    QDir(FRoot.path()).mkpath(QFileInfo(QString::fromStdString(Path(name))).path());
    QFile file(QString::fromStdString(Path(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
  }

  QTemporaryDir FRoot;
};

// A shell that answers every open with a fixed result.
class TShellAnswer : public platform::IShell {
 public:
  explicit TShellAnswer(int32_t result) : Result(result), FPrevious(platform::SetShell(this)) {}
  ~TShellAnswer() override { platform::SetShell(FPrevious); }
  int32_t Open(const std::string&) override { return Result; }
  int32_t StartProgram(const std::string&, const std::vector<std::string>&,
                       const std::string&) override {
    return Result;
  }
  int32_t Result;

 private:
  platform::IShell* FPrevious;
};

TEST_F(FileRoutinesTest, FileAndFolderTestsTellTheKindsApart) {
  Write("a.txt");
  EXPECT_TRUE(EsisteFile(Path("a.txt")));
  EXPECT_FALSE(EsisteCartella(Path("a.txt")));
  EXPECT_TRUE(EsisteCartella(FRoot.path().toStdString()));
  EXPECT_FALSE(EsisteFile(FRoot.path().toStdString()));
  EXPECT_FALSE(EsisteFile(Path("none")));
  EXPECT_FALSE(EsisteFile(""));
}

TEST_F(FileRoutinesTest, EliminaCartellaDeletesTheTreeButNeitherShortPathsNorLinkTargets) {
  Write("keep/target.txt");
  Write("gone/sub/deep/a.txt");
  Write("gone/b.txt");
  ASSERT_EQ(::symlink(Path("keep").c_str(), Path("gone/link").c_str()), 0);
  EliminaCartella(Path("gone"));
  EXPECT_FALSE(EsisteCartella(Path("gone")));
  EXPECT_TRUE(EsisteFile(Path("keep/target.txt")));
  EliminaCartella("/");
  EliminaCartella("/tm");
  EXPECT_TRUE(EsisteCartella("/tmp"));
}

TEST_F(FileRoutinesTest, CercaFileMatchesMasksWithoutCaseAndWalksSubfoldersAfterTheFolder) {
  Write("t/Uno.NRV");
  Write("t/due.nrv");
  Write("t/tre.rtf");
  Write("t/sub/quattro.Nrv");
  std::vector<std::string> found;
  CercaFile(Path("t"), "*.NRV", found, false);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{Path("t") + "/Uno.NRV", Path("t") + "/due.nrv"}));
  found.clear();
  CercaFile(Path("t"), "*.nrv", found, true);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found.back(), Path("t") + "/sub/quattro.Nrv");
  found.clear();
  CercaFile(Path("t"), "*.*", found, false);
  EXPECT_EQ(found.size(), 6u);  // three files, the subfolder, "." and ".."
  EXPECT_NE(std::find(found.begin(), found.end(), Path("t") + "/.."), found.end());
}

TEST_F(FileRoutinesTest, FileContieneTestoFindsALineAndRaisesForAMissingFile) {
  Write("f.txt", "prima riga\r\nseconda Riga con $CAMPO$\r\n");
  EXPECT_TRUE(FileContieneTesto("$CAMPO$", Path("f.txt")));
  EXPECT_FALSE(FileContieneTesto("seconda riga", Path("f.txt")));  // case-sensitive
  EXPECT_FALSE(FileContieneTesto("riga\r\nseconda", Path("f.txt")));
  EXPECT_THROW(FileContieneTesto("x", Path("none.txt")), platform::Exception);
}

TEST_F(FileRoutinesTest, ApriFileExplainsTheShellsFailure) {
  const std::pair<int32_t, std::string> cases[] = {
      {2, "Impossibile avviare il file\r\nFile non trovato."},
      {31, "Impossibile avviare il file\r\nPenndra non installato correttamente."},
      {0, "Impossibile avviare il file\r\nRisorse di sistema esaurite."},
  };
  for (const auto& [result, shown] : cases) {
    platform::TDialogsRecorder dialogs;
    TShellAnswer shell(result);
    ApriFile("/t/Nomina.nrv");
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, shown);
    EXPECT_EQ(dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
  }
  platform::TDialogsRecorder dialogs;
  TShellAnswer shell(platform::kShellSuccess);
  ApriFile("/t/a.pdf");
  EXPECT_TRUE(dialogs.Messages.empty());
  EXPECT_EQ(MotivoErroreApertura(31, "/t/lista.xyz"),
            "Nessun programma associato a questo tipo di file (.XYZ)");
  EXPECT_EQ(MotivoErroreApertura(31, "/t.d/senza"),
            "Nessun programma associato a questo tipo di file ()");
  EXPECT_EQ(MotivoErroreApertura(31, "/t/x.Pdf"), "Acrobat Reader non installato correttamente");
  EXPECT_EQ(MotivoErroreApertura(99, "/t/x.pdf"), "");
}

TEST_F(FileRoutinesTest, NomeFileDocumentoReplacesADeletableFileAndNumbersALockedOne) {
  Write("Alfa - Nomina.RTF", "old");
  EXPECT_EQ(NomeFileDocumento(Path("Alfa - Nomina"), "RTF"), Path("Alfa - Nomina.RTF"));
  EXPECT_FALSE(EsisteFile(Path("Alfa - Nomina.RTF")));

  // A file that cannot be deleted: its folder is read-only.
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes in read-only folders";
  Write("ro/Beta.RTF");
  Write("ro/Beta (1).RTF");
  ASSERT_EQ(::chmod(Path("ro").c_str(), 0500), 0);
  EXPECT_EQ(NomeFileDocumento(Path("ro/Beta"), "RTF"), Path("ro/Beta (2).RTF"));
  ::chmod(Path("ro").c_str(), 0700);
}

TEST_F(FileRoutinesTest, NomeFileDocumentoTurnsQuotesIntoGuillemetsThenApostrophes) {
  EXPECT_EQ(NomeFileDocumento(Path("Ditta \"Alfa\" e \"Beta"), "DOC"),
            Path("Ditta «Alfa» e 'Beta.DOC"));
}

TEST_F(FileRoutinesTest, ParteNomeFileKeepsAPracticesNameInsideItsFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"Rossi & C. s.n.c.", "Rossi & C. s.n.c."},
      {"../../etc/passwd", "..-..-etc-passwd"},
      {"a\\b", "a-b"},
      {"..", "_"},
      {"", "_"},
      {"riga\r\nnuova", "riganuova"},
  };
  for (const auto& [text, part] : cases) {
    EXPECT_EQ(ParteNomeFile(text), part) << text;
    EXPECT_EQ(ParteNomeFile(text).find('/'), std::string::npos);
  }
}

TEST_F(FileRoutinesTest, VersioneProgrammaHasFourNumbers) {
  EXPECT_EQ(VersioneProgramma(), "2.1.0.0");
}

}  // namespace
}  // namespace tessaro
