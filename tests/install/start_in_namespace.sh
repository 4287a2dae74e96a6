#!/usr/bin/env bash
# Runs inside a fresh network namespace (package_test.sh): starts the given
# program under Xvfb with a home of its own, sees its document service answer
# on the default address and its window open, then ends it with SIGTERM and
# sees the service gone.
set -euo pipefail
program=$1 home=$2
ip link set lo up
mkdir -p "$home"
export HOME=$home NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1400x1000x24" bash -c '
  "$1" 2>"$2/stderr" & app=$!
  # xdotool fails a search when a window goes while it walks the tree, so the
  # window counts as open once one search has found it.
  up=
  for _ in $(seq 300); do
    if xdotool search --name "^Selvaro$" >/dev/null 2>&1 && curl -sf --max-time 2 http://127.0.0.1:47821/api/templates | grep -q "\"key\""; then up=1; break; fi
    kill -0 $app 2>/dev/null || { echo "the program ended: $(cat "$2/stderr")" >&2; exit 1; }
    sleep 0.2
  done
  [ -n "$up" ] || { echo "no window with its service within 60 s: $(cat "$2/stderr")" >&2; exit 1; }
  kill -TERM $app; wait $app || true
  ! curl -sf --max-time 2 http://127.0.0.1:47821/api/templates >/dev/null || { echo "the service outlived the program" >&2; exit 1; }
' start "$program" "$home"
