#!/bin/sh
# Saves the preview window's screenshots (a text document of the devserver in the real web
# engine, and a picture) under build/screenshots/, in an X server of its own.
#   tests/disk/preview-screenshot.sh [build folder, default build]
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
cmake --build "$build" --target preview_screenshots
# The program sets the engine's flags itself (no GPU; no sandbox and no zygote as root).
exec xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "$build/tests/disk/preview_screenshots"
