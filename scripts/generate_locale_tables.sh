#!/usr/bin/env bash
# Builds tools/collation_gen and regenerates dbengine/storage/locale/locale_tables.cpp (collation weights,
# case maps, display names, abbreviations and number and date formats of the supported locales)
# from ICU.
# The generated file is committed: index files store the order it gives, so run this only to change
# the supported locales or their order on purpose.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install_deps.sh" tools
build="${TESSARO_BUILD_DIR:-$root/build/tools}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_TESTS=OFF -DTESSARO_TOOLS=ON
cmake --build "$build" --target collation_gen
"$build/collation_gen" "$root/dbengine/storage/locale/locale_tables.cpp"
