// Filling speed against the floor of the work (unzipping the parts that
// change and deflating them again with zlib at its default level), side by
// side in one run; documents per second on every core; the spreadsheet of
// 5,000 cases.
#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "process_tuning.h"
#include "sheet/case_sheet.h"
#include "fill/case_values.h"
#include "fill/docx_fill.h"
#include "store/standard_catalogue.h"
#include "sheet/xls_workbook.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const nlohmann::json& full_case() {
  static const nlohmann::json h = nlohmann::json::parse(read_file(DOCSVC_BENCH_FIXTURES "/full_case.json"));
  return h;
}

std::string_view bench_template() { return docsvc::find_standard_template(DOCSVC_BENCH_TEMPLATE)->docx; }

// Our whole export work: values from the record, then the fill.
void BM_FillDocx(benchmark::State& state) {
  std::string_view docx = bench_template();
  for (auto _ : state) {
    auto filled = docsvc::fill_docx(docx, docsvc::case_values(full_case()));
    if (!filled) state.SkipWithError("fill failed");
    benchmark::DoNotOptimize(filled);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillDocx)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FillDocx)->Unit(benchmark::kMicrosecond)->UseRealTime()->ThreadPerCpu();

// The floor: unzip the parts the fill changes, deflate them again with
// zlib at its default level into one buffer each, and copy the package's
// bytes once (what writing the untouched entries costs at least); no XML.
void BM_Floor(benchmark::State& state) {
  std::string_view docx = bench_template();
  for (auto _ : state) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(docx.data(), docx.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    std::string out(docx);
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(archive, i, 0);
      if (!docsvc::is_fillable_part(name)) continue;
      zip_stat_t st;
      zip_stat_index(archive, i, 0, &st);
      std::string data(st.size, '\0');
      zip_file_t* f = zip_fopen_index(archive, i, 0);
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
      if (data.find("&lt;") == std::string::npos) continue;  // the fill leaves these alone too
      z_stream z{};
      deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      std::string packed(deflateBound(&z, data.size()), '\0');
      z.next_in = reinterpret_cast<Bytef*>(data.data());
      z.avail_in = static_cast<uInt>(data.size());
      z.next_out = reinterpret_cast<Bytef*>(packed.data());
      z.avail_out = static_cast<uInt>(packed.size());
      deflate(&z, Z_FINISH);
      packed.resize(z.total_out);
      deflateEnd(&z);
      uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
      benchmark::DoNotOptimize(crc);
      out += packed;
    }
    zip_close(archive);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The general way for comparison: libzip rewriting the package with the
// same parts replaced (what the fill did before it copied entries itself).
void BM_UnzipRezip(benchmark::State& state) {
  std::string_view docx = bench_template();
  for (auto _ : state) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(docx.data(), docx.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, 0, &error);
    zip_source_keep(source);
    std::vector<std::unique_ptr<std::string>> parts;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(archive, i, 0);
      if (!docsvc::is_fillable_part(name)) continue;
      zip_stat_t st;
      zip_stat_index(archive, i, 0, &st);
      auto data = std::make_unique<std::string>(st.size, '\0');
      zip_file_t* f = zip_fopen_index(archive, i, 0);
      zip_fread(f, data->data(), st.size);
      zip_fclose(f);
      if (data->find("&lt;") == std::string::npos) continue;  // the fill leaves these alone too
      zip_source_t* s = zip_source_buffer(archive, data->data(), data->size(), 0);
      zip_file_replace(archive, i, s, 0);
      zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 6);
      parts.push_back(std::move(data));
    }
    zip_close(archive);
    zip_stat_t st;
    zip_source_stat(source, &st);
    std::string out(st.size, '\0');
    zip_source_open(source);
    zip_source_read(source, out.data(), st.size);
    zip_source_close(source);
    zip_source_free(source);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnzipRezip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The spreadsheet export of a register of 5,000 cases, from the parsed body.
void BM_Spreadsheet5000(benchmark::State& state) {
  nlohmann::json cases = nlohmann::json::array();
  for (int i = 0; i < 5000; ++i) {
    nlohmann::json h = full_case();
    h["ten_dn"] = "Công ty số " + std::to_string(i);
    h["mst"] = "0" + std::to_string(300000000 + i);
    cases.push_back(std::move(h));
  }
  for (auto _ : state) {
    auto sheet = docsvc::case_sheet(cases);
    auto xls = docsvc::build_xls(*sheet);
    if (!xls) state.SkipWithError("xls failed");
    benchmark::DoNotOptimize(xls);
  }
}
BENCHMARK(BM_Spreadsheet5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The service's own process settings, so the figures are the service's.
int main(int argc, char** argv) {
  docsvc::tune_process();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
