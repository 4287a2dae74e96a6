#!/bin/bash
# The account check's cost beside 4,000 other sockets on the machine, the
# check against the same service with it skipped, in one run (both in one
# process, bench/docsvc/account_check_bench.cpp, on 2 cores):
#   1. the inet_diag lookup alone, and an export on a new connection
#      (3,000 pairs, taken in turns);
#   2. 256 keep-alive clients exporting for DURATION seconds (wrk on other
#      cores), after a warm-up, three times each by turns, in alternating
#      order: requests per second and p99.
#   run_account_bench.sh BUILD_DIR [DURATION_SECONDS]
# (cores: BENCH_CORES, default 0,1, for the services; WRK_CORES, default 2-5)
set -euo pipefail
build=$(cd "$1" && pwd)
duration=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/docsvc-account-bench-XXXXXX)
bench=""
trap '[ -n "$bench" ] && kill $bench 2>/dev/null; rm -rf "$work"' EXIT

/usr/bin/python3 -c "import json,sys; h=json.load(open(sys.argv[1])); print(json.dumps({'template_key':'qd_kiem_tra','ho_so':h}))" \
  "$root/tests/docsvc/fixtures/full_case.json" > "$work/body.json"
mkfifo "$work/hold"
taskset -c "${BENCH_CORES:-0,1}" "$build/bench/docsvc/docsvc_account_bench" --body "$work/body.json" --rounds 3000 \
  < "$work/hold" > "$work/out" &
bench=$!
exec 3> "$work/hold"
for _ in $(seq 600); do grep -q '^ports ' "$work/out" && break; sleep 0.1; done
grep -v '^ports ' "$work/out"
read -r _ checked skipped < <(grep '^ports ' "$work/out")
echo "sockets on the machine: $(ss -tan | tail -n +2 | wc -l)"
load() {  # load PORT SECONDS: one wrk run of 256 keep-alive exporting clients
  DOCSVC_LOAD_BODY="$work/body.json" taskset -c "${WRK_CORES:-2-5}" wrk -t2 -c256 -d"$2s" --timeout 10s \
    -s "$root/tests/docsvc/load_export.lua" "http://127.0.0.1:$1/api/export" > "$work/wrk"
}
# Both services warm (their heaps grown, every thread's first requests
# served) before anything counts.
load "$checked" 5
load "$skipped" 5
for round in 1 2 3; do
  # Each round in the other order.
  order="checked skipped"
  [ $((round % 2)) -eq 0 ] && order="skipped checked"
  for which in $order; do
    load "${!which}" "$duration"
    rps=$(sed -n 's/^Requests\/sec: *//p' "$work/wrk")
    echo "256 keep-alive, $which, round $round: $rps exports/s, $(grep '^latency' "$work/wrk"), $(grep '^completed' "$work/wrk")"
  done
done
exec 3>&-
wait $bench
bench=""
