#!/usr/bin/env bash
# Saves docs/screenshot.png: the real window after a GET INFO against a loopback exchange, rendered
# under Xvfb with the system's fonts (fonts-dejavu-core and fonts-noto-color-emoji). The window test
# that draws it saves it when VELQUIST_SCREENSHOT names a file.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

families=$(fc-list : family)
for font in "DejaVu Sans" "Noto Color Emoji"; do
  grep -qF "$font" <<<"$families" || { echo "missing font: $font" >&2; exit 1; }
done

cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target get_info_test
mkdir -p docs
xvfb-run -a -s "-screen 0 1280x1024x24" \
  env QT_QPA_PLATFORM=xcb VELQUIST_SCREENSHOT="$PWD/docs/screenshot.png" \
  "$build_dir/tests/get_info_test" --gtest_filter=GetInfoTest.TheShownWindowDrawsTheCandlesBesideTheReport
echo "saved docs/screenshot.png"
