/*
 * Runs one source through four steps, lines, header, rows and derivation, each of which needs the
 * results of the one before, and then moves those results into the table.
 */
#include "tools/archive_seed/seed_parser.h"

#include "tools/archive_seed/seed_derivation.h"
#include "tools/archive_seed/seed_header.h"
#include "tools/archive_seed/seed_lines.h"
#include "tools/archive_seed/seed_rows.h"

namespace archive_seed {

SeedTable ParseSeedTable(std::string_view text, const std::string& file) {
  const std::vector<SourceLine> lines = SplitSourceLines(text, file);
  SeedHeader header;
  const size_t first = ParseSeedHeader(lines, file, header);
  std::vector<ParsedRow> rows = ParseSeedRows(lines, first, header, file);
  DeriveSeedValues(header, rows, file);

  SeedTable table;
  table.File = file;
  // The title's name is copied here because the next line moves the layout away.
  if (header.Title >= 0) table.TitleField = header.Layout.Fields[header.Title].Name;
  table.Layout = std::move(header.Layout);
  table.Rows.reserve(rows.size());
  for (ParsedRow& row : rows) table.Rows.push_back(std::move(row.Row));
  return table;
}

}  // namespace archive_seed
