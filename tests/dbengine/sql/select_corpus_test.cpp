// The SELECT corpus: every query of corpus/corpus_queries.txt over the data of
// corpus/corpus_tables.txt gives the rows that corpus/make_expected.py wrote from SQLite (or by
// hand where the dialects differ), asked for a result table and for a live result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/storage/values/data_types.h"
#include "platform/rtl/ansi_text.h"
#include "tests/dbengine/sql/select_test_support.h"

namespace arca::test_support {
namespace {

// Built from the path the compiler was given for this source, so the corpus is read from the
// source tree at run time and not from the build folder.
const std::filesystem::path kCorpus = std::filesystem::path(__FILE__).parent_path() / "corpus";

struct TCorpusQuery {
  std::string Text;
  std::vector<std::string> Rows;
};

std::vector<std::string> Lines(const std::string& File) {
  std::ifstream in(kCorpus / File);
  // A file that cannot be opened is recorded as a failure, and the caller goes on with an empty
  // list.
  EXPECT_TRUE(in.good()) << File;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> parts;
  std::stringstream stream(Text);
  for (std::string part; std::getline(stream, part, Separator);) parts.push_back(part);
  // getline gives no empty part after a final separator, so it is added here: "1|" becomes "1" and
  // "", which keeps a row's last empty cell. Empty text gives no parts at all.
  if (!Text.empty() && Text.back() == Separator) parts.emplace_back();
  return parts;
}

class SelectCorpus : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    LoadTables();
  }

  void LoadTables() {
    std::string table;
    std::vector<TColumnShape> columns;
    TTableIndex primary;
    std::vector<TTableIndex> secondary;
    std::vector<TRow> rows;
    // A table is created once its description is complete, that is at the next table line or at
    // the end of the file. The first table line finds no name yet and creates nothing.
    auto flush = [&] {
      if (table.empty()) return;
      MakeTable(table, columns, rows, primary, secondary);
      columns.clear();
      primary = {};
      secondary.clear();
      rows.clear();
    };
    const std::map<std::string, uint8_t> types{{"INTEGER", dtInteger},
                                               {"SMALLINT", dtSmallInt},
                                               {"FLOAT", dtFloat},
                                               {"STRING", dtString},
                                               {"DATE", dtDate}};
    for (const std::string& line : Lines("corpus_tables.txt")) {
      if (line.empty() || line[0] == '#') continue;
      const std::string word = line.substr(0, line.find(' '));
      // Expects a space after the keyword; substr throws on a line that is a lone word.
      const std::string rest = line.substr(word.size() + 1);
      if (word == "table") {
        flush();
        table = rest;
      } else if (word == "column") {
        const std::vector<std::string> parts = Split(rest, ' ');
        // The third part is the size, so "NOME STRING 20" gives 20, and columns without one get 0.
        // An unknown type name makes at() throw.
        columns.push_back({parts[0], types.at(parts[1]),
                           static_cast<uint16_t>(parts.size() > 2 ? std::stoi(parts[2]) : 0)});
      } else if (word == "primary" || word == "index") {
        TTableIndex index;
        for (const std::string& field : Split(rest, ' '))
          index.Fields.push_back(static_cast<uint16_t>(std::stoi(field)));
        if (word == "primary")
          primary = index;
        else
          secondary.push_back(index);
      } else if (word == "row") {
        TRow row;
        // A row such as 1|\N| has three cells: the text 1, a default cell for the \N, and an empty
        // text.
        for (const std::string& value : Split(rest, '|'))
          row.push_back(value == "\\N" ? TCell() : TCell(platform::Utf8ToAnsi(value)));
        rows.push_back(row);
      }
    }
    // No table line follows the last table, so it is created here.
    flush();
  }

  static std::vector<TCorpusQuery> Queries() {
    std::vector<TCorpusQuery> queries;
    for (const std::string& line : Lines("corpus_expected.txt")) {
      // A "Q " line opens a query and the lines up to the next one are its rows. The first line
      // with content must therefore be a query, since back() needs an element. Blank lines are
      // skipped and cannot stand for a row.
      if (line.rfind("Q ", 0) == 0)
        queries.push_back({line.substr(2), {}});
      else if (!line.empty())
        queries.back().Rows.push_back(line);
    }
    return queries;
  }

  std::vector<std::string> Run(const TCorpusQuery& Query, bool Live) {
    TQueryStatement& statement = NewStatement(&TSqlExecution::Instance());
    // Set before preparing, so that the choice is known when the query is prepared.
    statement.SetWantLiveResult(Live);
    statement.PrepareStatement(platform::Utf8ToAnsi(Query.Text), 1, 1);
    std::vector<std::string> rows;
    for (const std::string& row : Execute(statement)) rows.push_back(platform::AnsiToUtf8(row));
    // Without ORDER BY the order of rows is open, so they are sorted by bytes. The expected rows
    // are compared as read and must already be in that order in the file. The words count anywhere
    // in the text, even in a sub-query.
    if (Query.Text.find("ORDER BY") == std::string::npos) std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(SelectCorpus, EveryQueryAgreesWithTheReference) {
  const std::vector<TCorpusQuery> queries = Queries();
  // Keeps the test from passing on an empty or truncated file, where the loop would have little or
  // nothing to compare.
  ASSERT_GT(queries.size(), 90u);
  for (const TCorpusQuery& query : queries) {
    for (const bool live : {false, true}) {
      std::vector<std::string> rows;
      try {
        rows = Run(query, live);
      } catch (const std::exception& e) {
        // An exception is recorded against its query and the loop goes on, so one run reports the
        // failures of the whole corpus.
        ADD_FAILURE() << query.Text << ": " << e.what();
        continue;
      }
      EXPECT_EQ(rows, query.Rows) << query.Text << (live ? " (live)" : "");
    }
  }
}

}  // namespace
}  // namespace arca::test_support
