#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers and runs each for a bounded time
# over its committed corpus (new inputs go to a scratch folder, not into the corpus).
# Usage: fuzz.sh [seconds per target, default 60]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
bash "$root/scripts/install_deps.sh" fuzz
build="${TESSARO_FUZZ_BUILD_DIR:-$root/build/fuzz}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSARO_SANITIZE=ON -DTESSARO_TESTS=OFF -DTESSARO_FUZZ=ON
cmake --build "$build" --parallel "${TESSARO_JOBS:-6}" --target expression_fuzzer stream_backup_fuzzer
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS="detect_leaks=1"
"$build/expression_fuzzer" -max_total_time="$seconds" -max_len=2048 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "$scratch" "$root/fuzz/corpus/expression"
mkdir -p "$scratch/streams"
"$build/stream_backup_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "$scratch/streams" "$root/fuzz/corpus/streams"
