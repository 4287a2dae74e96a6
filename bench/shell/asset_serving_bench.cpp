// Serving each embedded file (lookup, decompression through 4096-byte
// chunks, UTF-8 check of pages, content type) against bare one-shot brotli
// decompression of the same bytes into a buffer of the known size. The
// difference is what the table adds to a request.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>
#include <vector>

#include "config/embedded_files.h"
#include "framework/assets/asset_server.h"
#include "framework/assets/brotli_unpack.h"

namespace {

void serve(benchmark::State& state, const fw::AssetRecord* record) {
  const std::string url = "selvaro://localhost" + std::string(record->key);
  for (auto _ : state) {
    fw::AssetResponse r = fw::serve_asset(selvaro_embedded_files(), url, "selvaro://localhost");
    benchmark::DoNotOptimize(r.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(record->bytes.size()));
}

void bare_brotli(benchmark::State& state, const fw::AssetRecord* record) {
  const std::size_t size = fw::brotli_unpack(record->bytes)->size();
  for (auto _ : state) {
    std::vector<std::uint8_t> out(size);
    std::size_t out_size = size;
    BrotliDecoderDecompress(record->bytes.size(), record->bytes.data(), &out_size, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(record->bytes.size()));
}

void chunked_unpack(benchmark::State& state, const fw::AssetRecord* record) {
  for (auto _ : state) {
    auto out = fw::brotli_unpack(record->bytes);
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(record->bytes.size()));
}

void lookup_only(benchmark::State& state, const fw::AssetRecord* record) {
  for (auto _ : state) benchmark::DoNotOptimize(fw::find_asset(selvaro_embedded_files(), record->key));
}

const bool registered = [] {
  for (const fw::AssetRecord& record : selvaro_embedded_files().records) {
    // The library splits names at "/", so keys are shown without it.
    std::string key(record.key.substr(1));
    for (char& c : key) c = c == '/' ? ':' : c;
    benchmark::RegisterBenchmark(("serve " + key).c_str(), serve, &record)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("brotli " + key).c_str(), bare_brotli, &record)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("unpack " + key).c_str(), chunked_unpack, &record)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("lookup " + key).c_str(), lookup_only, &record);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
