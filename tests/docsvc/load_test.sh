#!/bin/bash
# Load on loopback: 64 connections export documents for a few seconds; the
# test fails on any socket error, timeout or non-2xx answer.
#   load_test.sh SERVICE_BINARY FIXTURES_DIR
set -euo pipefail
binary=$1
fixtures=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/docsvc-load-XXXXXX)
trap 'kill -9 $pid 2>/dev/null || true; rm -rf "$work"' EXIT

/usr/bin/python3 -c "import json,sys; h=json.load(open(sys.argv[1])); print(json.dumps({'template_key':'qd_kiem_tra','ho_so':h}))" \
  "$fixtures/full_case.json" > "$work/body.json"
source "$here/start_docsvc.sh"
# Each answer is logged, to be counted against what the client saw.
SELVARO_VERBOSE=1 start_docsvc "$binary" "$work"

DOCSVC_LOAD_BODY="$work/body.json" wrk -t2 -c64 -d4s --timeout 5s -s "$here/load_export.lua" \
  "http://127.0.0.1:$port/api/export" | tee "$work/wrk.txt"

summary=$(grep '^completed=' "$work/wrk.txt")
completed=$(sed 's/.*completed=\([0-9]*\).*/\1/' <<< "$summary")
errors=$(sed 's/.*connect=\([0-9]*\) read=\([0-9]*\) write=\([0-9]*\) timeout=\([0-9]*\) status=\([0-9]*\).*/\1 \2 \3 \4 \5/' <<< "$summary")
answered=$(grep -c 'POST /api/export 200' "$work/log" || true)
kill -TERM $pid
wait $pid
status=$?
echo "completed=$completed answered_by_service=$answered errors(connect read write timeout status)=$errors exit=$status"
[ "$completed" -gt 0 ] || { echo "no request completed"; exit 1; }
[ "$errors" = "0 0 0 0 0" ] || { echo "errors under load"; exit 1; }
# Every answer the client counted was logged as a 200 by the service.
[ "$answered" -ge "$completed" ] || { echo "answers lost"; exit 1; }
[ "$status" -eq 0 ] || { echo "service did not stop cleanly"; exit 1; }
