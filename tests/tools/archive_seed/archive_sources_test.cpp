/*
 * Tests reading a folder of seed sources into tables. Each test writes its files into a fresh
 * temporary folder, then ReadArchiveSources parses them and replaces references between tables
 * with keys.
 */
#include "tools/archive_seed/archive_sources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "tools/archive_seed/seed_error.h"

namespace archive_seed {
namespace {

class ArchiveSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps parallel or aborted runs from sharing a folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("archive_seed_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void Write(const std::string& name, const std::string& text) {
    // Binary mode keeps the line ends as given, and the temporary stream is closed at the end of
    // the statement, before the folder is read.
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  std::filesystem::path folder_;
};

TEST_F(ArchiveSources, ReadsEveryTableInNameOrderAndResolvesReferences) {
  Write("software.txt",
        "table SOFTWARE\nfield IDUNICO auto-increment\nfield DESCRIZIONE text(20)\n"
        "title DESCRIZIONE\nrows\n- Alfa\n- Beta\n");
  Write("idsoftware.txt", "table IDSOFTWARE\nfield ID integer\nrows\n- ID: {SOFTWARE: Beta}\n");
  Write("README.md", "not a source\n");
  const std::vector<SeedTable> tables = ReadArchiveSources(folder_);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].Layout.Name, "IDSOFTWARE");
  EXPECT_EQ(tables[0].File, "idsoftware.txt");
  // Alfa and Beta get the keys 1 and 2, so the reference to Beta becomes 2, although SOFTWARE
  // comes after the table that refers to it.
  EXPECT_EQ(tables[0].Rows[0].Values[0], Value(int32_t{2}));
  EXPECT_EQ(tables[1].Layout.Name, "SOFTWARE");
}

TEST_F(ArchiveSources, AFileIsNamedAfterItsTable) {
  Write("lista.txt", "table FINALITA\nfield A flag\nrows\n");
  try {
    ReadArchiveSources(folder_);
    FAIL();
  } catch (const SeedError& error) {
    // The expected file name is the table name in lowercase.
    EXPECT_STREQ(error.what(), "lista.txt: the table FINALITA belongs in finalita.txt");
  }
}

TEST_F(ArchiveSources, AMissingFolderIsAnError) {
  EXPECT_THROW(ReadArchiveSources(folder_ / "absent"), SeedError);
}

}  // namespace
}  // namespace archive_seed
