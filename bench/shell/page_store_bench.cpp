// What the shell's page store costs, sent what the page sends: registers of
// 5,000 and 20,000 cases shaped like a division's (tests/docsvc/register_fixture.h,
// the cases the page's own form makes), and
// - a save: one case replaced by its edited text, a length-changing span,
//   applied, appended to the journal and flushed before it is answered;
// - a start: the store made on a folder and the page's read answered, freshly
//   folded and after 2,000 unfolded case-sized saves;
// - a read-back: the register read by its key, as the page reads a long value;
// - a fold: the full file written from memory.
// Real time and the process's CPU time (the store's thread included).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "framework/storage/page_store.h"
#include "framework/storage/storage_commands.h"
#include "framework/storage/utf16_text.h"
#include "register_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Register {
  std::vector<std::string> cases;  // each case's text
  std::vector<std::uint64_t> units;  // and its length in UTF-16 code units
  std::string text() const {
    std::string out = "{\"ho_so\":[";
    for (std::size_t i = 0; i < cases.size(); ++i) out += (i ? "," : "") + cases[i];
    return out + "]}";
  }
};

Register realistic(std::size_t count) {
  const nlohmann::json cases = testing_register::realistic_register(count, DOCSVC_BENCH_FIXTURES "/form_case.json")["ho_so"];
  Register made;
  for (const auto& h : cases) {
    made.cases.push_back(h.dump());
    made.units.push_back(fw::utf16_length(made.cases.back()));
  }
  return made;
}

struct Scratch {
  fs::path path;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "selvaro-store-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(path); }
  fs::path store() const { return path / "page-storage"; }
};

fw::Status settle(const std::function<void(fw::PageStore::Done)>& call) {
  std::promise<fw::Status> outcome;
  call([&outcome](fw::Status status) { outcome.set_value(status); });
  return outcome.get_future().get();
}

// The span that replaces case `i` of `reg` by `edited`, worked out from the
// cases' lengths as the page does; `reg` then holds the edited case.
fw::PageStore::Span replace_case(Register& reg, std::size_t i, std::string edited) {
  std::uint64_t at = fw::utf16_length("{\"ho_so\":[");
  for (std::size_t j = 0; j < i; ++j) at += reg.units[j] + 1;
  fw::PageStore::Span span{at, reg.units[i], edited};
  reg.units[i] = fw::utf16_length(edited);
  reg.cases[i] = std::move(edited);
  return span;
}

// Case `i` as the form leaves it after a field is committed: the name gets
// longer or shorter by a few characters.
std::string edited_case(const std::string& text, int round) {
  std::string out = text;
  const std::size_t at = out.find("\"ten_dn\":\"") + 10;
  out.insert(at, round % 2 ? "Chi nhánh " : "CN ");
  return out;
}

// `saves` case-sized saves on a folded store of `count` cases, leaving the
// journal unfolded as a killed window leaves it.
void make_store(const fs::path& folder, Register& reg, int saves) {
  {
    fw::PageStore store(folder);
    (void)store.read_now();
    settle([&](auto done) { store.set("svo_v3", reg.text(), done); });
  }
  fw::PageStore store(folder, {.fold_at_close = false});
  (void)store.read_now();
  std::uint64_t length = fw::utf16_length(reg.text());
  for (int round = 0; round < saves; ++round) {
    const std::size_t i = static_cast<std::size_t>(round * 7919) % reg.cases.size();
    const fw::PageStore::Span span = replace_case(reg, i, edited_case(reg.cases[i], round));
    settle([&](auto done) { store.splices("svo_v3", {span}, length, done); });
    length = length - span.removed + reg.units[i];
  }
}

// A store of `count` realistic cases, opened and read as a page's start reads it.
struct OpenStore {
  Scratch scratch;
  Register reg;
  std::optional<fw::PageStore> store;
  explicit OpenStore(std::size_t count) : reg(realistic(count)) {
    make_store(scratch.store(), reg, 0);
    store.emplace(scratch.store());
    (void)store->read_now();
  }
};

void BM_CaseSave(benchmark::State& state) {
  OpenStore open(static_cast<std::size_t>(state.range(0)));
  fw::PageStore& store = *open.store;
  Register& reg = open.reg;
  std::uint64_t length = fw::utf16_length(reg.text());
  int round = 0;
  for (auto _ : state) {
    const std::size_t i = static_cast<std::size_t>(round * 7919) % reg.cases.size();
    const fw::PageStore::Span span = replace_case(reg, i, edited_case(reg.cases[i], round++));
    if (!settle([&](auto done) { store.splices("svo_v3", {span}, length, done); })) state.SkipWithError("refused");
    length = length - span.removed + reg.units[i];
  }
}
BENCHMARK(BM_CaseSave)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Made once per size and kind, then started again and again.
void BM_Start(benchmark::State& state) {
  Scratch scratch;
  Register reg = realistic(static_cast<std::size_t>(state.range(0)));
  make_store(scratch.store(), reg, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    fw::PageStore store(scratch.store(), {.fold_at_close = false});
    std::promise<std::size_t> answered;
    store.read([&](fw::Result<fw::PageStore::View> view) { answered.set_value(fw::read_answer(*view).size()); });
    benchmark::DoNotOptimize(answered.get_future().get());
  }
}
BENCHMARK(BM_Start)->ArgsProduct({{5000, 20000}, {0, 2000}})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ReadBack(benchmark::State& state) {
  OpenStore open(static_cast<std::size_t>(state.range(0)));
  fw::PageStore& store = *open.store;
  // Piece by piece, as the page reads a long value.
  for (auto _ : state) {
    std::uint64_t from = 0, length = 1;
    while (from < length) {
      std::promise<std::pair<std::uint64_t, std::uint64_t>> answered;
      store.read([&](fw::Result<fw::PageStore::View> view) {
        const std::string answer = *fw::read_item_answer(*view, "svo_v3", from);
        const auto head = nlohmann::json::parse(answer.substr(0, answer.find('\n')));
        answered.set_value({head["units"].get<std::uint64_t>(), head["length"].get<std::uint64_t>()});
      }, false);
      const auto [units, total] = answered.get_future().get();
      from += units;
      length = total;
    }
  }
}
BENCHMARK(BM_ReadBack)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Fold(benchmark::State& state) {
  OpenStore open(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!open.store->fold_now()) state.SkipWithError("the fold failed");
  }
}
BENCHMARK(BM_Fold)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
