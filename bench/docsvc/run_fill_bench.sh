#!/bin/bash
# Our fill against docxtemplater and against unzip+rezip, one core each
# (taskset), then documents per second on every core and the spreadsheet of
# 5,000 cases. Prints the medians and the ratios.
#   run_fill_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/docsvc-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$build/bench/docsvc/docsvc_dump_values" "$work"
taskset -c 0 "$build/bench/docsvc/docsvc_fill_bench" --benchmark_filter='BM_FillDocx/real_time$|BM_Floor|BM_UnzipRezip' \
  --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json > "$work/ours.json"
(cd "$root" && taskset -c 1 node "$here/docxtemplater_bench.js" "$work/template.docx" "$work/values.json" 300) > "$work/dt.json"
(cd "$root" && node "$here/http_compare.js" "$build/docsvc/selvaro-docsvc" "$work/template.docx" "$work/values.json" \
  "$root/tests/docsvc/fixtures/full_case.json" 400) > "$work/http.json"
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
h = json.load(open(work + "/http.json"))
for side in ("selvaro_docsvc", "docxtemplater"):
    s = h[side]
    print("keep-alive HTTP, %-15s median %.2f ms (p10 %.2f, p90 %.2f, min %.2f, max %.2f)" %
          (side, s["median_ms"], s["p10_ms"], s["p90_ms"], s["min_ms"], s["max_ms"]))
print("keep-alive HTTP, docxtemplater / selvaro-docsvc = %.1fx" % h["docxtemplater_over_selvaro_median"])
for b in json.load(open(work + "/all.json"))["benchmarks"]:
    if "threads" in b["name"]:
        print("all cores (%s): %.0f documents/s" % (b["name"], b["items_per_second"]))
    elif "Spreadsheet" in b["name"]:
        print("spreadsheet of 5,000 cases: %.1f ms" % b["real_time"])
PY
