#!/bin/bash
# Load on loopback, bounded in count and time:
#   1. 256 keep-alive connections export documents for DURATION seconds;
#   2. the same, beside 600 slow clients that send one header byte every
#      10 s (started first, from the same address as the exports);
#   3. one spreadsheet export of a register of about 60 MiB.
# Prints p50/p99 of the exports, what the slow clients could hold, and the
# service's peak and settled resident memory.
#   run_load_bench.sh BUILD_DIR [DURATION_SECONDS]
set -euo pipefail
build=$(cd "$1" && pwd)
duration=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/docsvc-loadbench-XXXXXX)
pid=""
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT

/usr/bin/python3 -c "import json,sys; h=json.load(open(sys.argv[1])); print(json.dumps({'template_key':'qd_kiem_tra','ho_so':h}))" \
  "$root/tests/docsvc/fixtures/full_case.json" > "$work/body.json"

source "$root/tests/docsvc/start_docsvc.sh"
start_service() { start_docsvc "$build/docsvc/selvaro-docsvc" "$work"; }
stop_service() {
  kill -TERM $pid
  wait $pid || true
  pid=""
}
memory() { grep -E '^(VmHWM|VmRSS)' /proc/$pid/status | tr -s ' ' | tr '\n' ' '; echo; }
exports() {
  DOCSVC_LOAD_BODY="$work/body.json" wrk -t4 -c256 -d"${duration}s" --timeout 30s \
    -s "$root/tests/docsvc/load_export.lua" "http://127.0.0.1:$port/api/export" | grep -E '^(completed|latency)'
}

echo "== 256 keep-alive exports, ${duration} s"
start_service
exports
echo "memory: $(memory)"
stop_service

echo "== 256 keep-alive exports beside 600 slow clients, ${duration} s"
start_service
/usr/bin/python3 "$here/slow_clients.py" "$port" 600 10 $((duration + 10)) > "$work/slow.json" &
slow=$!
sleep 5
exports
wait $slow
echo "slow clients: $(cat "$work/slow.json")"
echo "memory: $(memory)"
sleep 3
echo "memory after 3 s quiet: $(memory)"

echo "== one spreadsheet of about 60 MiB"
/usr/bin/python3 - "$work/register.json" <<'PY'
import json, sys
case = {"ten_dn": "Công ty TNHH Thương mại Đông Á & Cộng sự", "mst": "0312345678", "dia_chi": "Số 1 đường Lê Lợi, Quận 1",
        "loai_kt": "ke_hoach", "so_qd_kt": "1501/QĐ-CCT", "ngay_ky_qd": "30 tháng 4 năm 2026", "ket_qua": "co_vi_pham",
        "log": [{"time": "30/4/2026 09:00:00", "msg": "Xuất: Quyết định kiểm tra thuế"}] * 20}
size = len(json.dumps(case, ensure_ascii=False).encode())
json.dump({"ho_so": [dict(case, id=i) for i in range((60 << 20) // size)]}, open(sys.argv[1], "w"), ensure_ascii=False)
PY
ls -l "$work/register.json" | awk '{printf "register: %.1f MiB\n", $5 / 1048576}'
/usr/bin/time -f "%e s" curl -s -o "$work/register.xls" -w "status %{http_code}, %{size_download} bytes, " \
  -H "Content-Type: application/json" -H "Origin: selvaro://localhost" --data-binary @"$work/register.json" \
  "http://127.0.0.1:$port/api/export-excel"
echo "memory: $(memory)"
sleep 3
echo "memory after 3 s quiet: $(memory)"
stop_service
