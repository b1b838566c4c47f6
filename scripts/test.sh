#!/usr/bin/env bash
# Installs what is missing, checks the include rule, builds every test binary with the sanitizers
# and runs all tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install_deps.sh" test
# No file may include a header of a layer above its own (docs/architecture.md).
python3 "$root/scripts/check_includes.py" "$root"
build="${TESSARO_BUILD_DIR:-$root/build/test}"
jobs="${TESSARO_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSARO_SANITIZE=ON -DTESSARO_TESTS=ON
cmake --build "$build" --parallel "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600
