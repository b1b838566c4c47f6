/*
 * Gathers paired timings of the engine and SQLite and prints them as one table per section.
 * RegisterComparison turns a workload into a Google Benchmark case that runs once, gives the
 * library the time the workload measured itself, and passes the result on to Record. Record joins
 * the two sides under one key, and Print formats the joined entries. The benchmark cases hold the
 * report by reference, so it must outlive the benchmark run, and Print has figures to show only
 * after that run.
 */
#include "bench/comparison_report.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace arca_bench {
namespace {

// For 1.5 seconds and 300 operations this gives "1500.0 ms", "5000.00 us/op" or "200 /s". A count
// of zero is treated as one, so the divisions stay defined.
std::string FormatFigure(TFigure Figure, const TMeasured& Measured) {
  char text[64];
  const double operations = static_cast<double>(std::max<int64_t>(Measured.Operations, 1));
  switch (Figure) {
    case TFigure::Total:
      snprintf(text, sizeof text, "%.1f ms", Measured.Seconds * 1e3);
      break;
    case TFigure::PerOperation:
      snprintf(text, sizeof text, "%.2f us/op", Measured.Seconds * 1e6 / operations);
      break;
    case TFigure::Rate:
      snprintf(text, sizeof text, "%.0f /s",
               Measured.Seconds > 0 ? operations / Measured.Seconds : 0.0);
      break;
  }
  return text;
}

// Time per operation of the engine over that of SQLite.
std::string FormatRatio(const TMeasured& Engine, const TMeasured& Sqlite) {
  // Each side is divided by its own operation count, so the two may run different amounts of work:
  // 2 s over 1000 operations against 1 s over 250 is 0.002 / 0.004, printed as "0.50".
  const double engine =
      Engine.Seconds / static_cast<double>(std::max<int64_t>(Engine.Operations, 1));
  const double sqlite =
      Sqlite.Seconds / static_cast<double>(std::max<int64_t>(Sqlite.Operations, 1));
  if (sqlite <= 0) return "-";
  char text[32];
  snprintf(text, sizeof text, "%.2f", engine / sqlite);
  return text;
}

// The section is cut at its first colon, so row counts in a title stay out of the name: "Filters:
// 200000 rows" becomes "Filters". Without a colon, find returns npos and substr keeps the whole
// section.
std::string BenchmarkName(const TComparisonReport::TKey& Key, TSide Side) {
  std::string name = "Compare/" + Key.Section.substr(0, Key.Section.find(':')) + "/" +
                     Key.Workload + "/" + Key.Pairing + "/" +
                     (Side == TSide::Engine ? "engine" : "sqlite");
  for (char& c : name)
    if (c == ' ' || c == ',' || c == '(' || c == ')') c = '_';
  return name;
}

}  // namespace

void TComparisonReport::Record(const TKey& Key, TFigure Figure, TSide Side,
                               const TMeasured& Measured) {
  // try_emplace leaves an existing entry alone, so the second side joins the first and the key
  // enters FOrder once. Print looks up each key of FOrder with at(), which throws if the two
  // containers ever disagree.
  auto [entry, added] = FEntries.try_emplace(Key);
  if (added) FOrder.push_back(Key);
  entry->second.Figure = Figure;
  if (Side == TSide::Engine) {
    entry->second.HasEngine = true;
    entry->second.Engine = Measured;
  } else {
    entry->second.HasSqlite = true;
    entry->second.Sqlite = Measured;
  }
}

void TComparisonReport::Print(std::ostream& Out) const {
  if (FOrder.empty() && FNotes.empty()) return;
  Out << "\nEngine against SQLite 3 (" << sqlite3_libversion()
      << ", WAL, prepared statements); ratio = engine time per operation / SQLite's\n";
  std::string section;
  char line[256];
  for (const TKey& key : FOrder) {
    const TEntry& entry = FEntries.at(key);
    // A heading is printed whenever the section differs from the previous row's, so a section
    // whose records are interleaved with another's gets several headings.
    if (key.Section != section) {
      section = key.Section;
      Out << "\n== " << section << " ==\n";
      snprintf(line, sizeof line, "%-34s %-34s %14s %14s %8s\n", "workload",
               "engine setting / SQLite setting", "engine", "sqlite", "ratio");
      Out << line;
    }
    const std::string engine = entry.HasEngine ? FormatFigure(entry.Figure, entry.Engine) : "-";
    const std::string sqlite = entry.HasSqlite ? FormatFigure(entry.Figure, entry.Sqlite) : "-";
    const std::string ratio =
        entry.HasEngine && entry.HasSqlite ? FormatRatio(entry.Engine, entry.Sqlite) : "-";
    // The widths are minimums, so a long name shifts the columns after it; snprintf cuts the row
    // at 255 characters.
    snprintf(line, sizeof line, "%-34s %-34s %14s %14s %8s", key.Workload.c_str(),
             key.Pairing.c_str(), engine.c_str(), sqlite.c_str(), ratio.c_str());
    Out << line;
    if (entry.HasEngine && entry.HasSqlite && entry.Engine.Checksum != entry.Sqlite.Checksum)
      Out << "  (results differ: " << entry.Engine.Checksum << " / " << entry.Sqlite.Checksum
          << ")";
    Out << "\n";
  }
  for (const std::string& note : FNotes) Out << "note: " << note << "\n";
  Out.flush();
}

void RegisterComparison(TComparisonReport& Report, const TComparisonReport::TKey& Key,
                        TFigure Figure, TSide Side, std::function<TMeasured()> Run) {
  const std::string name = BenchmarkName(Key, Side);
  benchmark::RegisterBenchmark(name.c_str(),
                               [&Report, Key, Figure, Side, Run, name](benchmark::State& state) {
                                 for (auto _ : state) {
                                   TMeasured measured;
                                   // The earlier workloads' write-back goes first.
                                   sync();
                                   try {
                                     measured = Run();
                                   } catch (const std::exception& error) {
                                     // Returning before Record leaves this side unset, and its
                                     // column shows a dash.
                                     state.SkipWithError(error.what());
                                     Report.AddNote(name + " skipped: " + error.what());
                                     return;
                                   }
                                   state.SetIterationTime(measured.Seconds);
                                   state.counters["ops"] = static_cast<double>(measured.Operations);
                                   Report.Record(Key, Figure, Side, measured);
                                 }
                               })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace arca_bench
