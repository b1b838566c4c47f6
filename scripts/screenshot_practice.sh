#!/usr/bin/env bash
# Shows the practice window on its subjects page under a virtual X display and saves it as a PNG
# (the test artefact of the practice window's screenshot test).
# Usage: screenshot_practice.sh BUILD_FOLDER OUTPUT.png
set -euo pipefail
bash "$(dirname "$0")/install_deps.sh" screenshot
build="$(cd "$1" && pwd)"
output="$(realpath -m "$2")"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb \
  "$build/app_practice_tests" --gtest_filter='*ScreenshotOfTheSubjectsPage'
cp "$build/artefacts/practice_window_subjects.png" "$output"
echo "saved $output"
