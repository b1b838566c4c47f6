#!/usr/bin/env bash
# Installs what is missing, builds the program (Release), installs it with its default data under
# the build folder and starts it. At its first start the program copies the default data into the
# user's folders ($XDG_DATA_HOME/tessaro) and writes its configuration ($XDG_CONFIG_HOME/tessaro).
# Arguments are passed to the program (a practice file to open).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install_deps.sh" run
build="${TESSARO_BUILD_DIR:-$root/build/run}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_TESTS=OFF > /dev/null
cmake --build "$build" --parallel 6 --target tessaro default_data
cmake --install "$build" --prefix "$build/install" > /dev/null
exec "$build/install/bin/tessaro" "$@"
