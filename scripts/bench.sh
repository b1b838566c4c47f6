#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release and runs them; arguments go to the
# benchmark program (Google Benchmark's flags). The SQLite comparisons are the benchmarks named
# Compare/...; their side-by-side tables are printed at the end. A quick run of them only:
#   ARCA_BENCH_ROWS=10000 ARCA_BENCH_INDEX_ROWS=50000 scripts/bench.sh --benchmark_filter=Compare
# Sizes: ARCA_BENCH_ROWS, ARCA_BENCH_COMMIT_ROWS, ARCA_BENCH_RANGES, ARCA_BENCH_BLOB_ROWS,
# ARCA_BENCH_INDEX_ROWS, ARCA_BENCH_MICRO_ROWS, ARCA_BENCH_MAINTENANCE_ROWS; ARCA_BENCH_CACHE_KB sets the engine's per-table
# cache budgets, ARCA_BENCH_INDEX_CACHE_KB the index cache's alone. TESSARO_JOBS bounds the
# build's parallel jobs (default: every processor).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install_deps.sh" bench
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_TESTS=OFF -DTESSARO_BENCH=ON
cmake --build "$build" --parallel "${TESSARO_JOBS:-$(nproc)}" --target arca_bench
"$build/arca_bench" "$@"
