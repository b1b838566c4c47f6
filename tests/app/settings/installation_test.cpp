#include "app/settings/installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/settings/work_folders.h"
#include "platform/win/registry_files.h"

namespace tessaro {
namespace {

using platform::TRootKey;

class InstallationTest : public ::testing::Test {
 protected:
  InstallationTest() {
    ::setenv("TESSARO_HOME", Path("home").c_str(), 1);
    ::setenv("TESSARO_RESOURCES", Path("share").c_str(), 1);
    Write("share/testi/Privacy policy.nrv", "template");
    Write("share/archivio/impostazioni.dat", "table");
  }
  ~InstallationTest() override {
    ::unsetenv("TESSARO_HOME");
    ::unsetenv("TESSARO_RESOURCES");
  }
  std::string Path(const std::string& name) const {
    return FRoot.filePath(QString::fromStdString(name)).toStdString();
  }
  void Write(const std::string& name, const QByteArray& data) const {
    QDir(FRoot.path()).mkpath(QFileInfo(QString::fromStdString(Path(name))).path());
    QFile file(QString::fromStdString(Path(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
  }
  static QByteArray Read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static mode_t Mode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
  }

  QTemporaryDir FRoot;
};

TEST_F(InstallationTest, TheTestHomeHoldsEveryFolder) {
  const TInstallazione folders = CartelleInstallazione("/opt/tessaro/bin");
  EXPECT_EQ(folders.ConfigFolder, Path("home") + "/config");
  EXPECT_EQ(folders.DataFolder, Path("home") + "/data");
  EXPECT_EQ(folders.CacheFolder, Path("home") + "/cache");
  EXPECT_EQ(folders.DocumentsFolder, Path("home") + "/documenti");
  EXPECT_EQ(folders.ResourcesFolder, Path("share"));
  ::unsetenv("TESSARO_HOME");
  ::unsetenv("TESSARO_RESOURCES");
  ::setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  ::setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored
  const TInstallazione xdg = CartelleInstallazione("/opt/tessaro/bin");
  EXPECT_EQ(xdg.ConfigFolder, "/x/conf/tessaro");
  EXPECT_EQ(xdg.CacheFolder, std::string(std::getenv("HOME")) + "/.cache/tessaro");
  EXPECT_EQ(xdg.ResourcesFolder, "/opt/tessaro/share/tessaro");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(InstallationTest, FirstStartWritesTheKeysAndCopiesTheDataWhichIsNeverOverwritten) {
  const TInstallazione folders = CartelleInstallazione("/opt/tessaro/bin");
  platform::TRegistryFiles registry(folders.MachineRegistryFile(), folders.UserRegistryFile());
  InstallaDatiPredefiniti(folders, registry);
  const auto value = [&](const char* name) {
    return registry.ReadString(TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Norvel\\Tessaro", name);
  };
  EXPECT_EQ(value("BinPath"), "/opt/tessaro/bin");
  EXPECT_EQ(value("TempPath"), folders.CacheFolder);
  EXPECT_EQ(value("TestiPath"), folders.DataFolder + "/testi");
  EXPECT_EQ(value("SystemPath"), folders.DataFolder + "/archivio");
  EXPECT_EQ(value("DataPath"), folders.DocumentsFolder);
  EXPECT_EQ(value("StampePath"), folders.DocumentsFolder + "/Stampe");
  EXPECT_EQ(value("TipoWP"), "2");
  EXPECT_EQ(Read(folders.DataFolder + "/testi/Privacy policy.nrv"), "template");
  EXPECT_EQ(Read(folders.DataFolder + "/archivio/impostazioni.dat"), "table");
  EXPECT_TRUE(QDir(QString::fromStdString(folders.DocumentsFolder + "/Stampe")).exists());
  EXPECT_EQ(Mode(folders.ConfigFolder), 0700u);
  EXPECT_EQ(Mode(folders.DataFolder), 0700u);

  // The user's changes stay: a template edited, a key emptied, a new resource not forced in.
  Write("home/data/testi/Privacy policy.nrv", "edited");
  registry.WriteString(TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Norvel\\Tessaro", "TipoWP", "3");
  Write("share/testi/Nuovo.nrv", "new");
  InstallaDatiPredefiniti(folders, registry);
  EXPECT_EQ(Read(folders.DataFolder + "/testi/Privacy policy.nrv"), "edited");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folders.DataFolder + "/testi/Nuovo.nrv")));
  EXPECT_EQ(value("TipoWP"), "3");
}

TEST_F(InstallationTest, AConfigurationWithoutTheKeysIsLeftWithoutThem) {
  const TInstallazione folders = CartelleInstallazione("/opt/tessaro/bin");
  Write("home/config/machine.reg", "[SOFTWARE\\Altro]\nX=1\n");
  platform::TRegistryFiles registry(folders.MachineRegistryFile(), folders.UserRegistryFile());
  InstallaDatiPredefiniti(folders, registry);
  EXPECT_FALSE(registry.KeyExists(TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Norvel\\Tessaro"));
}

TEST_F(InstallationTest, WorkFoldersLeftByACrashGoAtTheNextLoneStart) {
  const std::string temp = Path("home/cache");
  {
    TCartelleLavoro first(temp);
    EXPECT_EQ(Mode(temp), 0700u);
    Write("home/cache/1/DATI.DAT", "practice");
    Write("home/cache/12/x", "");
    Write("home/cache/nota", "kept");
    Write("home/cache/.aperta-0123456789abcdef", "");
    // Another program starting meanwhile deletes nothing: the folders may be the first's.
    TCartelleLavoro second(temp);
    EXPECT_EQ(second.Eliminate(), 0);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(temp + "/1/DATI.DAT")));
  }
  TCartelleLavoro alone(temp);
  EXPECT_EQ(alone.Eliminate(), 2);
  EXPECT_FALSE(QDir(QString::fromStdString(temp + "/1")).exists());
  EXPECT_FALSE(QDir(QString::fromStdString(temp + "/12")).exists());
  EXPECT_EQ(Read(temp + "/nota"), "kept");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(temp + "/.aperta-0123456789abcdef")));
}

}  // namespace
}  // namespace tessaro
