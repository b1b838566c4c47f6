// Filters against SQLite on the same rows in the same run: counts of an indexed equality and of
// an indexed range, a selective indexed range ANDed with a condition no index answers, the first
// 50 rows of a filtered grid page in index order, and full-text searches of one word, two words
// and a prefix against FTS5. The engine adds an expression filter to a cursor, activates it and
// reads its count (or its first rows); SQLite runs the matching SELECT. Each workload runs a
// number of different values; the checksum is the sum of the counts (or of the IDs read).
//
// Sizes: ARCA_BENCH_FILTER_ROWS (200000) rows, ARCA_BENCH_TEXT_ROWS (50000) documents.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/comparison_report.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/expr/filter_condition.h"

namespace arca_bench {
namespace {

// Evaluated anew on each call. The table fill, the page limits and the section title all depend on
// it, so the setting must stay the same for the whole run.
int32_t FilterRowCount() {
  return EnvCount("ARCA_BENCH_FILTER_ROWS", 200000);
}
int32_t TextRowCount() {
  return EnvCount("ARCA_BENCH_TEXT_ROWS", 50000);
}

constexpr uint16_t kDocId = 1;
constexpr uint16_t kDocBody = 2;
constexpr int32_t kVocabulary = 5000;

// A document of 8 to 15 words "w0" .. "w4999", the lower words more frequent.
std::vector<std::string> GenerateDocuments(int32_t Count) {
  std::mt19937_64 random(kSeed);
  std::uniform_int_distribution<int32_t> length(8, 15);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::string> documents(static_cast<size_t>(Count));
  for (std::string& document : documents)
    for (int32_t i = length(random); i > 0; --i) {
      // The product of two uniform draws favours low numbers: 0.5 and 0.5 give word 1250, and
      // about half of all draws fall below 1000, the range from which TextQueries takes its words.
      const auto word = static_cast<int32_t>(kVocabulary * unit(random) * unit(random));
      document += (document.empty() ? "w" : " w") + std::to_string(word);
    }
  return documents;
}

// Both databases, filled once for every workload.
struct TFilterTables {
  // The declaration order matters. The folder must exist before the engine and SQLite members that
  // use its path, and since members are destroyed in reverse, the cursors and the database go
  // before the folder.
  TScratchFolder Folder;
  TEngineFolder Engine{Folder.Path(), false};
  std::unique_ptr<arca::TDataCursor> Rows;
  std::unique_ptr<arca::TDataCursor> Documents;
  TSqliteDatabase Sqlite{Folder.Path() + "bench.db", "OFF"};
  std::vector<TBenchRow> RowValues;

  TFilterTables() {
    // One vector fills both databases, so their rows match. It is kept as a member because
    // SampleNumbers later picks query values from it.
    RowValues = GenerateRows(FilterRowCount());
    Rows = CreateEngineRowTable(Engine.Directory(), "rows", true);
    AppendEngineRows(*Rows, RowValues);
    FlushEngineTable(*Rows);
    CreateSqliteRowTable(Sqlite, true);
    InsertSqliteRows(Sqlite, RowValues);

    const std::vector<std::string> documents = GenerateDocuments(TextRowCount());
    arca::TIndexDefinitions indexes{};
    indexes[arca::kPrimaryIndexPos] = EngineIndex("", kDocId, true);
    indexes[arca::kTextIndexPos].KeyFields[0] = kDocBody;
    indexes[arca::kTextIndexPos].KeyFieldCount = 1;
    Documents = std::make_unique<arca::TDataCursor>(Engine.Directory());
    Documents->SetTableName("docs");
    Documents->SetExclusive(true);
    std::vector<arca::TFieldDefinition> fields = {
        EngineField(kDocId, "ID", arca::dtInteger, arca::stAutoInc),
        EngineField(kDocBody, "BODY", arca::dtString, 0, 250)};
    Documents->CreateTable(0, 1, 0, false, "", "sqlite comparison", kIndexPageSize, kBlobBlockSize,
                           -1, nullptr, {}, {}, true, fields, 0, indexes, true);
    // One buffer serves all documents; InitRecord runs again before each body is put in.
    std::vector<uint8_t> record(Documents->RecordSize());
    for (const std::string& document : documents) {
      Documents->InitRecord(record);
      PutText(*Documents, record, kDocBody, document);
      AppendEngineRecord(*Documents, record);
    }
    FlushEngineTable(*Documents);
    Sqlite.Exec("CREATE VIRTUAL TABLE docs USING fts5(body)");
    // Prepared after the virtual table is created, since the statement refers to it. The single
    // transaction around the inserts spares a commit per document.
    TSqliteStatement insert(Sqlite.Get(), "INSERT INTO docs (body) VALUES (?)");
    Sqlite.Exec("BEGIN");
    for (const std::string& document : documents) {
      insert.BindText(1, document);
      insert.Run();
    }
    Sqlite.Exec("COMMIT");
  }
};

// The tables are built on the first call, by whichever workload runs first, and then shared. Each
// measuring function calls this before it starts its stopwatch; otherwise the first workload would
// be charged for the fill.
TFilterTables& Tables() {
  static TFilterTables tables;
  return tables;
}

// The records that pass the filter text.
int64_t EngineCount(arca::TDataCursor& Cursor, const std::string& Text) {
  // Adding and dropping the filter belong to the measured time, as preparing the statement does in
  // SqliteCount. The drop leaves the shared cursor free of this filter for the next text.
  const int32_t handle = arca::AddExpressionFilter(Cursor, Text, false, false, false, false);
  Cursor.ActivateFilter(handle);
  const int64_t count = Cursor.RecordCount();
  Cursor.DropFilter(handle);
  return count;
}

int64_t SqliteCount(TSqliteDatabase& Database, const std::string& Sql) {
  TSqliteStatement count(Database.Get(), Sql.c_str());
  // A count(*) without GROUP BY yields exactly one row, so the result of Step needs no check.
  count.Step();
  return count.Int(0);
}

// A workload: the filter texts and the SQLite statements that ask the same, run one after the
// other.
struct TQueries {
  // The two lists run in parallel: entry i of one asks the same as entry i of the other. Equal
  // lengths keep the operation counts equal, and equal meaning keeps the checksums equal.
  std::vector<std::string> Engine;
  std::vector<std::string> Sqlite;
};

TMeasured RunEngineCounts(bool Documents, const TQueries& Queries) {
  arca::TDataCursor& cursor = Documents ? *Tables().Documents : *Tables().Rows;
  // The cursor is shared between workloads, and EnginePage moves it to another index, so the
  // position is set here before timing.
  cursor.SetIndexPos(arca::kPrimaryIndexPos);
  TMeasured measured;
  TStopwatch watch;
  for (const std::string& text : Queries.Engine) measured.Checksum += EngineCount(cursor, text);
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(Queries.Engine.size());
  return measured;
}

TMeasured RunSqliteCounts(const TQueries& Queries) {
  TSqliteDatabase& database = Tables().Sqlite;
  TMeasured measured;
  TStopwatch watch;
  for (const std::string& sql : Queries.Sqlite) measured.Checksum += SqliteCount(database, sql);
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(Queries.Sqlite.size());
  return measured;
}

// The numbers of rows spread over the table.
std::vector<int32_t> SampleNumbers(int32_t Count) {
  const std::vector<TBenchRow>& rows = Tables().RowValues;
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < Count; ++i)
    numbers.push_back(rows[size_t(i) * rows.size() / size_t(Count)].Number);
  return numbers;
}

TQueries EqualityQueries() {
  TQueries queries;
  // The values come from existing rows, so each query finds at least one row.
  for (const int32_t number : SampleNumbers(200)) {
    queries.Engine.push_back("NUM = " + std::to_string(number));
    queries.Sqlite.push_back("SELECT count(*) FROM rows WHERE num = " + std::to_string(number));
  }
  return queries;
}

TQueries RangeQueries() {
  TQueries queries;
  for (const int32_t number : SampleNumbers(50)) {
    const std::string low = std::to_string(number);
    // BETWEEN includes both ends, so a range spans 10001 numbers. The expected 1000 or so matches
    // correspond to about one row per ten numbers, the same density PageLimits assumes.
    const std::string high = std::to_string(number + 10000);
    queries.Engine.push_back("NUM BETWEEN " + low + " AND " + high);
    queries.Sqlite.push_back("SELECT count(*) FROM rows WHERE num BETWEEN " + low + " AND " + high);
  }
  return queries;
}

TQueries MixedQueries() {
  TQueries queries;
  for (const int32_t number : SampleNumbers(50)) {
    const std::string low = std::to_string(number);
    // A narrower range than in RangeQueries, about 200 rows at the same density, is left for the
    // LIKE. Its leading wildcard rules out an index search on the text.
    const std::string high = std::to_string(number + 2000);
    queries.Engine.push_back("NUM BETWEEN " + low + " AND " + high + " AND TXT LIKE '%ab%'");
    queries.Sqlite.push_back("SELECT count(*) FROM rows WHERE num BETWEEN " + low + " AND " + high +
                             " AND txt LIKE '%ab%'");
  }
  return queries;
}

// Words of the vocabulary that the documents hold in various numbers.
TQueries TextQueries(int32_t Words, bool Prefix) {
  TQueries queries;
  // 97 shares no factor with 1000, so the 50 first words all differ. For i = 11 the first is 1067
  // % 1000, "w67", and a second word would be "w80". FTS5 reads words separated by a space as both
  // required.
  for (int32_t i = 0; i < 50; ++i) {
    std::string search;
    for (int32_t w = 0; w < Words; ++w)
      search += (w == 0 ? "w" : " w") + std::to_string((i * 97 + w * 13) % 1000);
    // The star applies to the last word alone: "w97*" finds w97 and w970 to w979. The search holds
    // only letters, digits, spaces and the star, so it needs no escaping inside the quotes below.
    if (Prefix) search += "*";
    queries.Engine.push_back("TEXTSEARCH('" + search + "' IN BODY)");
    queries.Sqlite.push_back("SELECT count(*) FROM docs WHERE docs MATCH '" + search + "'");
  }
  return queries;
}

constexpr int32_t kPageRows = 50;

// The first rows of a filtered grid page in the order of the text index.
TMeasured EnginePage(const std::vector<int32_t>& Limits) {
  arca::TDataCursor& cursor = *Tables().Rows;
  std::vector<uint8_t> record(cursor.RecordSize());
  TMeasured measured;
  TStopwatch watch;
  for (const int32_t limit : Limits) {
    // Selects the order that SqlitePage requests with ORDER BY txt, id; both sides must agree on
    // it to read the same 50 rows.
    cursor.SetIndexPos(kByTextPos);
    const int32_t handle = arca::AddExpressionFilter(cursor, "NUM < " + std::to_string(limit),
                                                     false, false, false, false);
    cursor.ActivateFilter(handle);
    cursor.SetToBegin();
    // The row limit is tested first, so no 51st record is fetched. A nonzero result ends the page
    // early when fewer rows pass.
    for (int32_t i = 0; i < kPageRows && cursor.GetNextRecord(record) == 0; ++i)
      measured.Checksum += GetInt(cursor, record, kRowId);
    cursor.DropFilter(handle);
  }
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(Limits.size());
  // Puts the shared cursor back in primary order, outside the measured time.
  cursor.SetIndexPos(arca::kPrimaryIndexPos);
  return measured;
}

TMeasured SqlitePage(const std::vector<int32_t>& Limits) {
  TSqliteDatabase& database = Tables().Sqlite;
  TMeasured measured;
  TStopwatch watch;
  for (const int32_t limit : Limits) {
    // The id in ORDER BY settles ties between equal texts. Without it SQLite could choose other
    // rows at the edge of the page, and the sum of IDs would differ from the engine's.
    TSqliteStatement page(database.Get(),
                          ("SELECT id FROM rows WHERE num < " + std::to_string(limit) +
                           " ORDER BY txt, id LIMIT " + std::to_string(kPageRows))
                              .c_str());
    while (page.Step()) measured.Checksum += page.Int(0);
  }
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(Limits.size());
  return measured;
}

// Limits that let 1%, 10% and 50% of the rows through.
std::vector<int32_t> PageLimits() {
  // The numbers are taken to spread over ten times the row count. With 200000 rows the top is
  // 2000000, and the limits start at 20000, 200000 and 1000000. Adding i makes all 30 filter texts
  // differ. Dividing before multiplying keeps the intermediate value small.
  const int32_t top = 10 * FilterRowCount();
  std::vector<int32_t> limits;
  for (int32_t i = 0; i < 10; ++i)
    for (const int32_t share : {1, 10, 50}) limits.push_back(top / 100 * share + i);
  return limits;
}

// Queries is a plain function pointer, so a lambda passed for it must capture nothing. It is
// called when the benchmark runs, not at registration, because SampleNumbers would otherwise build
// the tables even for benchmarks that are not selected.
void RegisterCounts(TComparisonReport& Report, const std::string& Section, const char* Workload,
                    bool Documents, TQueries (*Queries)()) {
  const TComparisonReport::TKey key{Section, Workload, "filter count / SELECT count(*)"};
  RegisterComparison(Report, key, TFigure::PerOperation, TSide::Engine,
                     [Documents, Queries] { return RunEngineCounts(Documents, Queries()); });
  RegisterComparison(Report, key, TFigure::PerOperation, TSide::Sqlite,
                     [Queries] { return RunSqliteCounts(Queries()); });
}

}  // namespace

void RegisterFilterComparisons(TComparisonReport& Report) {
  // The counts follow a colon, so they show in the printed heading while BenchmarkName drops them.
  const std::string section = "Filters: " + std::to_string(FilterRowCount()) + " rows, " +
                              std::to_string(TextRowCount()) + " documents";
  RegisterCounts(Report, section, "indexed equality", false, EqualityQueries);
  RegisterCounts(Report, section, "indexed range (~1000 rows)", false, RangeQueries);
  RegisterCounts(Report, section, "indexed range AND unindexed LIKE", false, MixedQueries);
  // One operation is a whole page of up to 50 rows, so the figure is time per page, averaged over
  // the three shares.
  const TComparisonReport::TKey page{section, "first 50 rows, index order, 1/10/50% pass",
                                     "filtered cursor / ORDER BY LIMIT"};
  RegisterComparison(Report, page, TFigure::PerOperation, TSide::Engine,
                     [] { return EnginePage(PageLimits()); });
  RegisterComparison(Report, page, TFigure::PerOperation, TSide::Sqlite,
                     [] { return SqlitePage(PageLimits()); });
  // The flag selects the document cursor for the engine; the SQLite side needs none, since its
  // statements name their table.
  RegisterCounts(Report, section, "full text: one word", true,
                 [] { return TextQueries(1, false); });
  RegisterCounts(Report, section, "full text: two words", true,
                 [] { return TextQueries(2, false); });
  RegisterCounts(Report, section, "full text: prefix", true, [] { return TextQueries(1, true); });
}

}  // namespace arca_bench
