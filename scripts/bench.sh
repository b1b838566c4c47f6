#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release and runs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install_deps.sh" bench
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_TESTS=OFF -DTESSARO_BENCH=ON
cmake --build "$build" --parallel "$(nproc)" --target arca_bench
"$build/arca_bench" "$@"
