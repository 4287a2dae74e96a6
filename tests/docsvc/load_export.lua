-- wrk script: every request is a document export of the full test case.
-- Shared by the load test and the load bench (bench/docsvc).
local path = os.getenv("DOCSVC_LOAD_BODY")
local f = assert(io.open(path, "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Origin"] = "selvaro://localhost"

local statuses = {}
response = function(status, headers, body)
  statuses[status] = (statuses[status] or 0) + 1
end

done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("completed=%d connect=%d read=%d write=%d timeout=%d status=%d\n",
    summary.requests, e.connect, e.read, e.write, e.timeout, e.status))
  io.write(string.format("latency p50_ms=%.1f p99_ms=%.1f max_ms=%.1f seconds=%.1f\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000, summary.duration / 1e6))
end
