// The side-by-side figures of the SQLite comparisons: each comparison benchmark records the time
// its side (the engine or SQLite) took for a workload, and the program prints a table per
// section at the end, with the ratio engine / SQLite (above 1 the engine is slower).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace arca_bench {

enum class TSide { Engine, Sqlite };

// How a workload's figure reads: the whole time, the time per operation, or operations per
// second.
enum class TFigure { Total, PerOperation, Rate };

// What one side of a comparison measured: its time, the operations it timed and a checksum of
// what it read or wrote, which both sides must agree on.
struct TMeasured {
  double Seconds = 0;
  int64_t Operations = 0;
  int64_t Checksum = 0;
};

class TComparisonReport {
 public:
  // A workload of a section; Pairing names the settings the two sides ran with.
  struct TKey {
    std::string Section;
    std::string Workload;
    std::string Pairing;
    auto operator<=>(const TKey&) const = default;
  };

  void Record(const TKey& Key, TFigure Figure, TSide Side, const TMeasured& Measured);
  // A line printed under the tables (workloads skipped and why).
  void AddNote(const std::string& Note) { FNotes.push_back(Note); }
  void Print(std::ostream& Out) const;

 private:
  struct TEntry {
    TFigure Figure = TFigure::Total;
    bool HasEngine = false;
    bool HasSqlite = false;
    TMeasured Engine;
    TMeasured Sqlite;
  };
  // In the order of the first record of each key.
  std::vector<TKey> FOrder;
  std::map<TKey, TEntry> FEntries;
  std::vector<std::string> FNotes;
};

// Registers a comparison benchmark that runs one side of a workload once ("Compare/<Section>/
// <Workload>/<Pairing>/engine" or ".../sqlite"), reports the time Run measured as its manual
// time and records it in Report. A failure of Run skips the benchmark with its message, which
// also goes into the report's notes.
void RegisterComparison(TComparisonReport& Report, const TComparisonReport::TKey& Key,
                        TFigure Figure, TSide Side, std::function<TMeasured()> Run);

// The registrations of the comparison programs.
void RegisterTableComparisons(TComparisonReport& Report);
void RegisterIndexBuildComparisons(TComparisonReport& Report);
void RegisterCommitComparisons(TComparisonReport& Report);
void RegisterMaintenanceComparisons(TComparisonReport& Report);
void RegisterConditionComparisons(TComparisonReport& Report);
void RegisterFilterComparisons(TComparisonReport& Report);
void RegisterSelectComparisons(TComparisonReport& Report);
void RegisterProcessComparisons(TComparisonReport& Report);
void RegisterChangeComparisons(TComparisonReport& Report);
// Runs a writer process of the process comparisons when the arguments ask for one (its exit
// code), else -1.
int RunProcessWriter(int argc, char** argv);

}  // namespace arca_bench
