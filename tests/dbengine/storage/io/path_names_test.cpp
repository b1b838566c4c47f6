/*
 * Pins down the string functions that take file paths apart and rebuild them, for names written in
 * the backslash or the slash style. The inputs are literals, so the cases need no files and no
 * order. Read together they show when a backslash counts as a delimiter: a path that begins with a
 * slash keeps it as an ordinary character, while other names accept both signs.
 */
#include "dbengine/storage/io/path_names.h"

#include <gtest/gtest.h>

namespace arca {
namespace {

TEST(PathNames, NormalizeKeepsNativePaths) {
  EXPECT_EQ(NormalizePathDelimiters("data\\pratiche\\DATI"), "data/pratiche/DATI");
  EXPECT_EQ(NormalizePathDelimiters("\\MEMORY\\"), "/MEMORY/");
  EXPECT_EQ(NormalizePathDelimiters("/home/u/dati"), "/home/u/dati");
  // A backslash in a native path is part of a file name.
  EXPECT_EQ(NormalizePathDelimiters("/home/u/a\\b"), "/home/u/a\\b");
  EXPECT_EQ(NormalizePathDelimiters("DATI"), "DATI");
}

TEST(PathNames, TrailingDelimiter) {
  // Adding a delimiter also trims blanks and converts the others, while stripping trims blanks but
  // leaves inner delimiters as written: "C:\dati\" becomes "C:/dati/" one way and "C:\dati" the
  // other. Stripping takes off one delimiter at most and spares a lone "/".
  const struct {
    const char* path;
    const char* added;
    const char* stripped;
  } cases[] = {
      {"/tmp/w", "/tmp/w/", "/tmp/w"},
      {" /tmp/w/ ", "/tmp/w/", "/tmp/w"},
      {"/tmp/w//", "/tmp/w//", "/tmp/w/"},
      {"C:\\dati", "C:/dati/", "C:\\dati"},
      {"C:\\dati\\", "C:/dati/", "C:\\dati"},
      {"/a/b\\", "/a/b\\/", "/a/b\\"},
      {"/", "/", "/"},
      {"", "", ""},
      {"   ", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddTrailingPathDelimiter(c.path), c.added) << '"' << c.path << '"';
    EXPECT_EQ(StripTrailingPathDelimiter(c.path), c.stripped) << '"' << c.path << '"';
  }
  EXPECT_EQ(StripTrailingPathDelimiters("/tmp/w///"), "/tmp/w");
  // The plural form removes the whole run, yet a name made only of delimiters keeps one, so the
  // root does not become empty.
  EXPECT_EQ(StripTrailingPathDelimiters("///"), "/");
  EXPECT_EQ(StripTrailingPathDelimiters("dati\\\\"), "dati");
}

TEST(PathNames, LeadingAndBothEnds) {
  EXPECT_EQ(StripLeadingPathDelimiter("//DATI"), "/DATI");
  EXPECT_EQ(StripLeadingPathDelimiters(" //DATI"), "DATI");
  EXPECT_EQ(StripLeadingPathDelimiters("\\\\DATI"), "DATI");
  EXPECT_EQ(StripPathDelimiters(" \\memory\\ "), "memory");
  EXPECT_EQ(StripPathDelimiters("//memory//"), "memory");
  // Stripping both ends does not spare the root, unlike the trailing form.
  EXPECT_EQ(StripPathDelimiters("/"), "");
}

TEST(PathNames, FileExtensions) {
  EXPECT_EQ(StripFileExt("DATI.dat", ""), "DATI");
  // The extension is matched without regard to case.
  EXPECT_EQ(StripFileExt("DATI.DAT", ".dat"), "DATI");
  EXPECT_EQ(StripFileExt("DATI.idx", ".dat"), "DATI.idx");
  EXPECT_EQ(StripFileExt("DATI", ".dat"), "DATI");
  EXPECT_EQ(StripFileExt("a.b.c", ""), "a.b");
  // No extension after the last delimiter.
  EXPECT_EQ(StripFileExt("/a.b/c", ""), "/a.b/c");
  EXPECT_EQ(StripFileExt("C:\\a.b\\c", ""), "C:\\a.b\\c");
  EXPECT_EQ(StripFileExt("/tmp/a.b/DATI.dat", ".dat"), "/tmp/a.b/DATI");

  EXPECT_EQ(ReplaceFileExt("DATI", ".dat", ".dat"), "DATI.dat");
  EXPECT_EQ(ReplaceFileExt(" DATI.DAT ", ".dat", ".idx"), "DATI.idx");
  // An extension other than the expected one counts as part of the name, so the new one is
  // appended.
  EXPECT_EQ(ReplaceFileExt("DATI.txt", ".dat", ".idx"), "DATI.txt.idx");
  EXPECT_EQ(ReplaceFileExt("/tmp/a.b/DATI", ".dat", ".blb"), "/tmp/a.b/DATI.blb");

  EXPECT_EQ(ExtractFileNameNoExt("/home/u/pratica/DATI.dat", ".dat"), "DATI");
  EXPECT_EQ(ExtractFileNameNoExt("pratica\\DATI.DAT", ".dat"), "DATI");
  EXPECT_EQ(ExtractFileNameNoExt("DATI.txt", ".dat"), "DATI.txt");
  EXPECT_EQ(ExtractFileNameNoExt("/home/u/a\\b.dat", ".dat"), "a\\b");
  EXPECT_EQ(ExtractFileNameNoExt("/home/u/", ".dat"), "");
}

TEST(PathNames, ContainsPathAndMemory) {
  EXPECT_FALSE(ContainsPath("DATI"));
  EXPECT_TRUE(ContainsPath(".\\DATI"));
  EXPECT_TRUE(ContainsPath("./DATI"));
  // A drive prefix is a path even without a delimiter after it.
  EXPECT_TRUE(ContainsPath("C:DATI"));
  EXPECT_TRUE(ContainsPath("/tmp/1"));

  EXPECT_TRUE(IsMemoryDatabaseName("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabaseName("Memory\\"));
  EXPECT_TRUE(IsMemoryDatabaseName("/MEMORY/"));
  EXPECT_TRUE(IsMemoryDatabaseName(" Memory "));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));
  EXPECT_FALSE(IsMemoryDatabaseName("/tmp/Memory"));
  EXPECT_FALSE(IsMemoryDatabaseName(""));
}

}  // namespace
}  // namespace arca
