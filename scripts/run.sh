#!/usr/bin/env bash
# Builds what running needs (the window and the document service it starts)
# and runs Selvaro from the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${SELVARO_BUILD_DIR:-build}"
bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target selvaro -j"$(nproc)"
exec "./$build/src/selvaro"
