/*
 * Builds a small imitation of the system's files in a temporary directory and checks what is made
 * of them. The fixture writes the files, each test passes that directory or a path below it as the
 * root to LeggiInfoSistema, and the resulting record goes on to TestoInfoSistema or to
 * TInfoSistemaForm. The files hold no screen size, so the tests check it loosely or overwrite it.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "online/system_info.h"
#include "online/system_info_form.h"

namespace tessaro {
namespace {

// ASSERT_TRUE needs a void function and returns from this helper alone, so after a failed open the
// fixture's constructor still goes on to the next file.
void Write(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

class SystemInfo : public ::testing::Test {
 protected:
  SystemInfo() {
    // NAME stands before PRETTY_NAME, and the expected product name is the value of the second.
    Write(Dir.filePath("etc/os-release"),
          "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    Write(Dir.filePath("proc/cpuinfo"),
          "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\nprocessor\t: 1\n"
          "model name\t: Test CPU @ 3.00GHz\n");
    // 8 GiB, and 1 MiB less one kB available (truncated to 1023).
    Write(Dir.filePath("proc/meminfo"),
          "MemTotal:        8388608 kB\nMemFree:  100 kB\nMemAvailable:    1048575 kB\n");
  }
  // The trailing slash lets a test append a subdirectory name directly.
  std::string Root() const { return Dir.path().toStdString() + "/"; }
  QTemporaryDir Dir;
};

TEST_F(SystemInfo, ReadsTheFactsFromTheSystemFiles) {
  const TInfoSistema info = LeggiInfoSistema(Root());
  EXPECT_EQ(info.ProductName, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(info.Cpu, "Test CPU @ 3.00GHz");
  EXPECT_EQ(info.MemoriaTotaleMb, 8192);
  EXPECT_EQ(info.MemoriaDisponibileMb, 1023);
  EXPECT_GT(info.LarghezzaSchermo, 0);
  EXPECT_EQ(info.ADO, kAssente);
}

TEST_F(SystemInfo, MissingFilesLeaveTheFactsEmpty) {
  // This directory is never created, so no file can be opened below it.
  const TInfoSistema info = LeggiInfoSistema(Root() + "nothing/");
  EXPECT_EQ(info.ProductName, "");
  EXPECT_EQ(info.MemoriaTotaleMb, 0);
}

TEST_F(SystemInfo, TextHasOneLinePerFactWithTheChosenSeparator) {
  TInfoSistema info = LeggiInfoSistema(Root());
  // Fixed values keep the expected text independent of the display the test runs on.
  info.LarghezzaSchermo = 1920;
  info.AltezzaSchermo = 1080;
  const std::string expected =
      "Sistema operativo: Debian GNU/Linux 12 (bookworm)\r\nCPU: Test CPU @ 3.00GHz\r\n"
      "Memoria totale: 8192 Mb.\r\nMemoria disponibile: 1023 Mb.\r\n"
      "Risoluzione schermo: 1920 x 1080\r\nInternet Explorer: non disponibile\r\n"
      "BDE: non disponibile\r\nADO: non disponibile";
  EXPECT_EQ(TestoInfoSistema(info, false), expected);
  info.Cpu = "line\nbreak";  // a value never breaks the mail link's text
  const std::string link = TestoInfoSistema(info, true);
  // The separator is itself percent-encoded here, so a raw CR or LF could come only from a value.
  EXPECT_EQ(link.find_first_of("\r\n"), std::string::npos);
  EXPECT_NE(link.find("%0D%0ACPU: line break%0D%0A"), std::string::npos);
}

TEST_F(SystemInfo, WindowListsTheRowsWithSeparators) {
  TInfoSistemaForm form(LeggiInfoSistema(Root()));
  EXPECT_EQ(form.windowTitle(), "Informazioni di sistema");
  QStringList captions;
  for (int i = 0; i < form.Lista->topLevelItemCount(); ++i)
    captions << form.Lista->topLevelItem(i)->text(0);
  // An empty caption is a separator row and counts as an item, which puts "Memoria totale" at
  // index 4: two rows, a separator, the CPU, then it.
  EXPECT_EQ(captions.join("|"),
            "Sistema operativo|Numero seriale||CPU|Memoria totale|Memoria disponibile||"
            "Risoluzione schermo||Internet Explorer|BDE|ADO");
  EXPECT_EQ(form.Lista->topLevelItem(4)->text(1), "8192 Mb.");
  EXPECT_EQ(form.Lista->topLevelItem(1)->text(1), kAssente);
}

}  // namespace
}  // namespace tessaro
