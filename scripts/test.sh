#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the native suite (ctest,
# window tests under Xvfb) and the browser suite (Playwright in Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 || status=1
npx playwright test || status=1
exit $status
