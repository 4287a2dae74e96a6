#!/usr/bin/env bash
# Start-up: process start to the page's load event, the application (its test
# build, which ends itself at the load event when SELVARO_TEST_QUIT_ON_LOAD is
# set) against a bare WebKitGTK window loading the same files from disk.
# Prints both medians and their ratio. Usage: bash bench/shell/startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
runs="${2:-15}"
cmake --build "$build" --target selvaro-test selvaro_bare_window >/dev/null

page=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$page" "$home"' EXIT
cp -r dist/. "$page/"
cp node_modules/mammoth/mammoth.browser.min.js "$page/"

run() {
  xvfb-run -a -s "-screen 0 1920x1080x24" env HOME="$home" NO_AT_BRIDGE=1 SELVARO_TEST_QUIT_ON_LOAD=1 \
    hyperfine --style basic --warmup 2 --runs "$runs" --export-json "$home/startup.json" \
    -n selvaro "$build/src/selvaro-test" \
    -n bare-webkitgtk "$build/bench/shell/selvaro_bare_window file://$page/index.html" >&2
}
run
python3 - "$home/startup.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
app, bare = results["selvaro"]["median"], results["bare-webkitgtk"]["median"]
print(f"median selvaro: {app * 1000:.1f} ms, bare WebKitGTK window: {bare * 1000:.1f} ms, ratio {app / bare:.2f}")
PY
