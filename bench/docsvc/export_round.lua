-- wrk script for one round of the side-by-side export figure: every request
-- is the export posted in DOCSVC_BENCH_BODY; prints one JSON line of the
-- round's latencies in ms and its failures (any failure spoils the round).
local f = assert(io.open(os.getenv("DOCSVC_BENCH_BODY"), "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/json"

done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    '{"requests":%d,"failures":%d,"p10_ms":%.3f,"median_ms":%.3f,"p90_ms":%.3f,"min_ms":%.3f,"max_ms":%.3f}\n',
    summary.requests, e.connect + e.read + e.write + e.timeout + e.status,
    latency:percentile(10) / 1000, latency:percentile(50) / 1000, latency:percentile(90) / 1000,
    latency.min / 1000, latency.max / 1000))
end
