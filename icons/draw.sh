#!/usr/bin/env bash
# Redraws the application icons from tools/icon_drawing.cpp (the same picture
# as the default window icon): the executable's six PNG sizes and the
# installer icons the manifest names. Usage: bash icons/draw.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target selvaro_draw_icon >/dev/null
draw="$build/tools/selvaro_draw_icon"
for size in 16 24 32 48 64 128 256 512; do
  "$draw" png "$size" "icons/${size}x${size}.png"
done
cp icons/256x256.png icons/128x128@2x.png
"$draw" ico icons/icon.ico icons/16x16.png icons/24x24.png icons/32x32.png icons/48x48.png icons/64x64.png icons/256x256.png
"$draw" icns icons/icon.icns ic07=icons/128x128.png ic08=icons/256x256.png ic09=icons/512x512.png
rm icons/512x512.png
