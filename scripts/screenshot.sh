#!/usr/bin/env bash
# Starts the built program under a virtual X display with its own configuration, waits until its
# window is up and saves the screen as a PNG.
# Usage: screenshot.sh BUILD_FOLDER OUTPUT.png [seconds to wait, default 4] [program arguments]
set -euo pipefail
bash "$(dirname "$0")/install_deps.sh" screenshot
build="$(cd "$1" && pwd)"
output="$(realpath -m "$2")"
wait="${3:-4}"
shift $(( $# >= 3 ? 3 : 2 ))
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export TESSARO_HOME="$home" TESSARO_RESOURCES="${TESSARO_RESOURCES:-$build/share/tessaro}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0/bin/tessaro" "${@:3}" &
  program=$!
  sleep "$2"
  "$0/screen_grab" "$1"
  kill "$program"
  wait "$program" || true
' "$build" "$output" "$wait" "$@"
echo "saved $output"
