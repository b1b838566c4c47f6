#!/usr/bin/env bash
# Shows the processing-activity wizard on its purposes and risk pages under a virtual X display and
# saves both as PNG (the artefacts of the wizard's screenshot test).
# Usage: screenshot_wizard.sh BUILD_FOLDER OUTPUT_FOLDER
set -euo pipefail
bash "$(dirname "$0")/install_deps.sh" screenshot
build="$(cd "$1" && pwd)"
output="$(realpath -m "$2")"
mkdir -p "$output"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb \
  "$build/app_register_tests" --gtest_filter='*ScreenshotsOfThePurposesAndRiskPages'
cp "$build/artefacts/activity_wizard_purposes.png" "$build/artefacts/activity_wizard_risks.png" \
  "$output/"
echo "saved in $output"
