# Sourced by the load test and the load bench: starts selvaro-docsvc on a free
# loopback port and waits until it says which one.
#   start_docsvc BINARY WORK_DIR   sets $pid and $port; the log is WORK_DIR/log
start_docsvc() {
  "$1" --listen 127.0.0.1:0 --data "$2/data" --allow-origin selvaro://localhost 2> "$2/log" &
  pid=$!
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/.*serving on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$2/log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "service did not start"; cat "$2/log"; exit 1; }
}
