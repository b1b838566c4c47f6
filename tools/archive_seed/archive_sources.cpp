/*
 * Loads a folder of seed tables in two passes. The first reads, parses and name-checks each file
 * on its own; the second resolves references over the complete list. The first error thrown ends
 * the load, so a caller gets all the tables or none.
 */
#include "tools/archive_seed/archive_sources.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/archive_seed/seed_error.h"
#include "tools/archive_seed/seed_parser.h"
#include "tools/archive_seed/seed_references.h"

namespace archive_seed {

std::vector<SeedTable> ReadArchiveSources(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file() && entry.path().extension() == ".txt")
      files.push_back(entry.path());
  if (error) throw SeedError(folder.string(), 0, "cannot read the folder: " + error.message());
  // Directory iteration has no set order; sorting makes the table order the same on each run.
  std::sort(files.begin(), files.end());

  std::vector<SeedTable> tables;
  for (const std::filesystem::path& path : files) {
    const std::string name = path.filename().string();
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open()) throw SeedError(name, 0, "cannot open the file");
    const std::string text((std::istreambuf_iterator<char>(stream)),
                           std::istreambuf_iterator<char>());
    if (stream.bad()) throw SeedError(name, 0, "cannot read the file");
    SeedTable table = ParseSeedTable(text, name);

    // File names in one folder differ, so this check also keeps two files from defining the same
    // table.
    std::string expected = table.Layout.Name + ".txt";
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name != expected)
      throw SeedError(name, 0, "the table " + table.Layout.Name + " belongs in " + expected);
    tables.push_back(std::move(table));
  }
  // Waits for the last file, since a reference may name a table that sorts later.
  ResolveReferences(tables);
  return tables;
}

}  // namespace archive_seed
