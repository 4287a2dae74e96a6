#!/bin/bash
# The service's resident memory around large requests: idle, after each of
# ten spreadsheet requests of a 20,000-case register (shaped like a
# division's, tests/docsvc/register_fixture.h), and 30 s after the last,
# from /proc/PID/status (VmRSS) of a fresh service.
#   run_memory_bench.sh BUILD_DIR [REQUESTS [CASES]]   extra service flags in $DOCSVC_FLAGS
set -euo pipefail
build=$(cd "$1" && pwd)
requests=${2:-10}
cases=${3:-20000}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/docsvc-memory-bench-XXXXXX)
trap 'kill -9 $pid 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/bench/docsvc/docsvc_sheet_bench" --write-body "$cases" "$work/body.json"
source "$root/tests/docsvc/start_docsvc.sh"
# shellcheck disable=SC2086
start_docsvc "$build/docsvc/selvaro-docsvc" "$work" env ${DOCSVC_ENV:-}
rss() { awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status"; }
sleep 2
echo "idle: $(rss) MB"
line=""
for i in $(seq "$requests"); do
  start=$(date +%s.%N)
  status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 300 -H 'Content-Type: application/json' \
    -H 'Origin: selvaro://localhost' --data-binary @"$work/body.json" "http://127.0.0.1:$port/api/export-excel")
  took=$(echo "$(date +%s.%N) - $start" | bc)
  line+=" $(rss)"
  echo "request $i: HTTP $status in ${took}s, RSS $(rss) MB"
done
sleep 1
echo "1 s after the last: $(rss) MB"
sleep 29
echo "30 s after the last: $(rss) MB"
