/*
 * Tests a registry kept in two text files, one for each root key. The fixture gives every test an
 * empty temporary folder, and Open makes a new TRegistryFiles on the same two paths, so a second
 * object shows what really reached the disk. Some tests go around the class and read or write the
 * files directly, which pins down the format as well as the behaviour.
 */
#include "platform/win/registry_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/rtl/sysutils.h"

namespace platform {
namespace {

constexpr TRootKey HKLM = TRootKey::HKEY_LOCAL_MACHINE;
constexpr TRootKey HKCU = TRootKey::HKEY_CURRENT_USER;

class RegistryFilesTest : public ::testing::Test {
 protected:
  std::string Machine() const { return FFolder.filePath("machine.ini").toStdString(); }
  std::string User() const { return FFolder.filePath("user.ini").toStdString(); }
  // Neither file exists until something is written to its root.
  TRegistryFiles Open() const { return TRegistryFiles(Machine(), User()); }
  static std::string Contents(const std::string& path) {
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
  }

  QTemporaryDir FFolder;
};

TEST_F(RegistryFilesTest, ValuesComeBackVerbatimFromAFreshReader) {
  // These values clash with the file's own syntax: separators, quotes, outer blanks, backslashes,
  // line breaks, and the marks that open a comment or a key.
  const std::vector<std::string> values = {"a,b,c",
                                           "\"quoted\"",
                                           "  blanks around  ",
                                           "C:\\Norvel\\Tessaro\\",
                                           "a\r\nb\r\n\r\nc",
                                           "=x=y",
                                           ";not a comment",
                                           "[not a key]",
                                           "",
                                           "è unicode ü",
                                           "trailing \\"};
  TRegistryFiles writer = Open();
  for (std::size_t i = 0; i < values.size(); ++i)
    writer.WriteString(HKCU, "\\SOFTWARE\\Norvel\\Tessaro", "V" + std::to_string(i), values[i]);
  // A new object has nothing in memory from the writer, so the values must come from the file.
  TRegistryFiles reader = Open();
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(reader.ReadString(HKCU, "\\SOFTWARE\\Norvel\\Tessaro", "V" + std::to_string(i)),
              values[i])
        << i;
  // One line per value: a key line, the values, nothing else.
  const std::string text = Contents(User());
  // The 11 values give 12 lines with the key line. The value with line breaks must therefore be
  // stored escaped on a single line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(values.size() + 1));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find("V0=a,b,c\n"), std::string::npos);
}

TEST_F(RegistryFilesTest, KeysAndNamesIgnoreCaseAndOuterSeparators) {
  TRegistryFiles registry = Open();
  registry.WriteString(HKCU, "\\SOFTWARE\\Norvel\\Tessaro\\MRU", "MAIN", "x");
  EXPECT_TRUE(registry.KeyExists(HKCU, "software\\norvel\\tessaro\\mru\\"));
  EXPECT_TRUE(registry.KeyExists(HKCU, "\\SOFTWARE\\Norvel\\Tessaro"));  // parent of MRU
  // "Tess" is the beginning of "Tessaro" but not a whole part of the path, so comparing plain text
  // prefixes would be wrong here.
  EXPECT_FALSE(registry.KeyExists(HKCU, "\\SOFTWARE\\Norvel\\Tess"));
  EXPECT_TRUE(registry.ValueExists(HKCU, "\\SOFTWARE\\NORVEL\\TESSARO\\MRU", "main"));
  EXPECT_FALSE(registry.ValueExists(HKCU, "\\SOFTWARE\\Norvel\\Tessaro\\MRU", "OTHER"));
  registry.WriteString(HKCU, "\\software\\norvel\\tessaro\\mru", "main", "y");
  EXPECT_EQ(registry.ReadString(HKCU, "\\SOFTWARE\\Norvel\\Tessaro\\MRU", "MAIN"), "y");
  // The second write used lowercase names, yet it replaced the value in place: the spelling of the
  // first write stays and no second key or line appears.
  EXPECT_EQ(Contents(User()), "[SOFTWARE\\Norvel\\Tessaro\\MRU]\nMAIN=y\n");
}

TEST_F(RegistryFilesTest, RootsAreSeparateFilesAndAbsentValuesReadEmpty) {
  TRegistryFiles registry = Open();
  EXPECT_FALSE(registry.KeyExists(HKLM, "\\SOFTWARE\\Norvel\\Tessaro"));
  EXPECT_EQ(registry.ReadString(HKLM, "\\SOFTWARE\\Norvel\\Tessaro", "BinPath"), "");
  registry.WriteString(HKLM, "\\SOFTWARE\\Norvel\\Tessaro", "BinPath", "/usr/lib/tessaro");
  // A key without values still exists, and the BinPath stored under the other root does not show
  // through it.
  registry.CreateKey(HKCU, "\\SOFTWARE\\Norvel\\Tessaro");
  EXPECT_TRUE(registry.KeyExists(HKCU, "\\SOFTWARE\\Norvel\\Tessaro"));
  EXPECT_FALSE(registry.ValueExists(HKCU, "\\SOFTWARE\\Norvel\\Tessaro", "BinPath"));
  EXPECT_EQ(registry.ReadString(HKLM, "\\SOFTWARE\\Norvel\\Tessaro", "BinPath"),
            "/usr/lib/tessaro");
  EXPECT_EQ(registry.ReadString(HKLM, "\\SOFTWARE\\Norvel\\Tessaro", "TempPath"), "");
}

TEST_F(RegistryFilesTest, WritesSeeOtherWritersAndLeaveNoTemporaryFile) {
  TRegistryFiles first = Open();
  TRegistryFiles second = Open();
  first.WriteString(HKCU, "\\A", "One", "1");
  // This object was made before "A" was written. Its write must take in the file's present
  // content, or the value of the first writer would be lost.
  second.WriteString(HKCU, "\\B", "Two", "2");
  EXPECT_EQ(first.ReadString(HKCU, "\\B", "Two"), "2");
  EXPECT_EQ(second.ReadString(HKCU, "\\A", "One"), "1");
  // The machine file is missing from the list because nothing was written to that root.
  EXPECT_EQ(QDir(FFolder.path()).entryList(QDir::Files), QStringList{"user.ini"});
  struct stat info {};
  ASSERT_EQ(::stat(User().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryFilesTest, ReadsAHandWrittenFile) {
  QFile file(QString::fromStdString(Machine()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The file has CRLF line ends, a comment, a line without "=" and a parent key after its child.
  // The unusable line is skipped without losing TipoWP, which follows it, and no value may keep a
  // trailing carriage return.
  file.write(
      "; installed by the setup\r\n[SOFTWARE\\Norvel\\Tessaro]\r\nBinPath=/opt/t\r\n"
      "junk line\r\nTipoWP=2\r\n\r\n[SOFTWARE\\Norvel]\r\nCommonPath=/opt/c\r\n");
  // Closing flushes the text, so the registry below reads the complete file.
  file.close();
  TRegistryFiles registry = Open();
  EXPECT_EQ(registry.ReadString(HKLM, "\\SOFTWARE\\Norvel\\Tessaro", "BinPath"), "/opt/t");
  EXPECT_EQ(registry.ReadString(HKLM, "\\SOFTWARE\\Norvel\\Tessaro", "TipoWP"), "2");
  EXPECT_EQ(registry.ReadString(HKLM, "\\SOFTWARE\\Norvel", "CommonPath"), "/opt/c");
}

TEST_F(RegistryFilesTest, RefusesNamesThatWouldBreakTheFile) {
  TRegistryFiles registry = Open();
  // The first "=" ends the name on a line, so "a=b" with value "x" would be read back as "a" with
  // value "b=x".
  EXPECT_THROW(registry.WriteString(HKCU, "\\A", "a=b", "x"), Exception);
  // A line that starts with "[" would be taken for a key line.
  EXPECT_THROW(registry.WriteString(HKCU, "\\A", "[x", "x"), Exception);
  // A bracket or a line break inside a key would cut its header line short.
  EXPECT_THROW(registry.WriteString(HKCU, "\\A]", "x", "x"), Exception);
  EXPECT_THROW(registry.CreateKey(HKCU, "\\A\nB"), Exception);
}

TEST_F(RegistryFilesTest, CanWriteFollowsTheFileAndItsFolder) {
  TRegistryFiles registry = Open();
  // The file does not exist yet, so the answer depends on whether its folder can be written.
  EXPECT_TRUE(registry.CanWrite(HKLM));
  // Root is not held back by permission bits, so the read-only check below would fail for it.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
  registry.WriteString(HKLM, "\\A", "x", "1");
  ::chmod(Machine().c_str(), 0444);
  // The read-only file decides here even though its folder is still writable; the user file is
  // still absent, so its answer comes from the folder.
  EXPECT_FALSE(registry.CanWrite(HKLM));
  EXPECT_TRUE(registry.CanWrite(HKCU));
}

}  // namespace
}  // namespace platform
