// The benchmark program: Google Benchmark's registrations of every bench file, then the SQLite
// comparisons, and at the end the comparisons' side-by-side tables.
#include <benchmark/benchmark.h>

#include <iostream>

#include "bench/comparison_report.h"

int main(int argc, char** argv) {
  if (const int writer = arca_bench::RunProcessWriter(argc, argv); writer >= 0) return writer;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  arca_bench::TComparisonReport report;
  arca_bench::RegisterTableComparisons(report);
  arca_bench::RegisterIndexBuildComparisons(report);
  arca_bench::RegisterCommitComparisons(report);
  arca_bench::RegisterMaintenanceComparisons(report);
  arca_bench::RegisterConditionComparisons(report);
  arca_bench::RegisterFilterComparisons(report);
  arca_bench::RegisterSelectComparisons(report);
  arca_bench::RegisterProcessComparisons(report);
  arca_bench::RegisterChangeComparisons(report);
  benchmark::RunSpecifiedBenchmarks();
  report.Print(std::cout);
  benchmark::Shutdown();
  return 0;
}
