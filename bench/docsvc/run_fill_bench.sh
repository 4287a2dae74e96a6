#!/bin/bash
# Our fill against docxtemplater and against unzip+rezip, one core each
# (taskset; not core 0, which takes the interrupts), then one export over
# keep-alive HTTP against docxtemplater serving the same template, then
# documents per second on every core and the spreadsheet of 5,000 cases.
# Prints the medians and the ratios.
#   run_fill_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/docsvc-bench-XXXXXX)
pid=""
theirs=""
trap '[ -n "$pid" ] && kill $pid; [ -n "$theirs" ] && kill $theirs; rm -rf "$work"' EXIT

"$build/bench/docsvc/docsvc_dump_values" "$work"
taskset -c 2 "$build/bench/docsvc/docsvc_fill_bench" --benchmark_filter='BM_FillDocx/real_time$|BM_Floor|BM_UnzipRezip' \
  --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json > "$work/ours.json"
(cd "$root" && taskset -c 3 node "$here/docxtemplater_bench.js" "$work/template.docx" "$work/values.json" 300) > "$work/dt.json"
/usr/bin/python3 -c "import json,sys; print(json.dumps({'template_key':'qd_kiem_tra','ho_so':json.load(open(sys.argv[1]))}))" \
  "$root/tests/docsvc/fixtures/full_case.json" > "$work/body.json"
source "$root/tests/docsvc/start_docsvc.sh"
mkdir -p "$work/ours"
start_docsvc "$build/docsvc/selvaro-docsvc" "$work/ours"
their_port=$(/usr/bin/python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
(cd "$root" && exec node "$here/docxtemplater_server.js" "$work/template.docx" "$work/values.json" "$their_port") \
  > "$work/theirs.log" &
theirs=$!
for _ in $(seq 100); do grep -q ready "$work/theirs.log" && break; sleep 0.1; done
# Rounds of 1 s on one keep-alive connection, alternating between the two
# servers; wrk is the client, so its own cost per request stays small.
for round in $(seq 12); do
  for side in ours theirs; do
    [ $side = ours ] && p=$port || p=$their_port
    DOCSVC_BENCH_BODY="$work/body.json" wrk -t1 -c1 -d1s --timeout 10s -s "$here/export_round.lua" \
      "http://127.0.0.1:$p/api/export" | tail -1 >> "$work/http_$side.jsonl"
  done
done
"$build/bench/docsvc/docsvc_fill_bench" --benchmark_filter='threads|Spreadsheet' --benchmark_format=json \
  > "$work/all.json"

/usr/bin/python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
ours = {b["name"]: b for b in json.load(open(work + "/ours.json"))["benchmarks"]}
def median_us(prefix):
    for name, b in ours.items():
        if name.startswith(prefix) and b.get("aggregate_name") == "median":
            return b["real_time"]
fill = median_us("BM_FillDocx")
base = median_us("BM_Floor")
libzip = median_us("BM_UnzipRezip")
dt = json.load(open(work + "/dt.json"))["median_ms"] * 1000
print("one core, median per document:")
print("  selvaro-docsvc fill    %8.1f us" % fill)
print("  floor (unzip + zlib)   %8.1f us   (fill / floor = %.2f)" % (base, fill / base))
print("  libzip rewrite         %8.1f us" % libzip)
print("  docxtemplater          %8.1f us   (docxtemplater / fill = %.1fx)" % (dt, dt / fill))
def rounds(side):
    rs = [json.loads(line) for line in open(work + "/http_%s.jsonl" % side)]
    if any(r["failures"] for r in rs):
        sys.exit("an export over HTTP failed (%s)" % side)
    return rs
def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2]
ratios = []
for name, side in (("selvaro-docsvc", "ours"), ("docxtemplater", "theirs")):
    rs = rounds(side)
    m = [r["median_ms"] for r in rs]
    print("keep-alive HTTP, %-15s median %.2f ms (round medians %.2f-%.2f; p10 %.2f, p90 %.2f, min %.2f, max %.2f; %d requests)" %
          (name, median(m), min(m), max(m), median([r["p10_ms"] for r in rs]), median([r["p90_ms"] for r in rs]),
           min(r["min_ms"] for r in rs), max(r["max_ms"] for r in rs), sum(r["requests"] for r in rs)))
pairs = [t["median_ms"] / o["median_ms"] for o, t in zip(rounds("ours"), rounds("theirs"))]
print("keep-alive HTTP, docxtemplater / selvaro-docsvc = %.1fx (per round %.1f-%.1fx)" %
      (median(pairs), min(pairs), max(pairs)))
for b in json.load(open(work + "/all.json"))["benchmarks"]:
    if "threads" in b["name"]:
        print("all cores (%s): %.0f documents/s" % (b["name"], b["items_per_second"]))
    elif "Spreadsheet" in b["name"]:
        print("spreadsheet of 5,000 cases: %.1f ms" % b["real_time"])
PY
