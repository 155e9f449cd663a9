// Cluster segmentation and cell loading over about 1 MB of mixed-script text: ASCII, Latin
// with combining marks, Cyrillic, Greek, CJK, emoji with joiners and variation selectors.
#include <benchmark/benchmark.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "internal.h"

namespace {

// Words of each script; the generator strings them together with spaces and newlines.
const std::vector<std::string> kWords = {
    "the",
    "quick",
    "brown",
    "fox",
    "jumps",
    "over",
    "lazy",
    "dog",
    "0123456789",
    "{x: y}",
    "e\u0301te\u0301",
    "na\u0303o",
    "u\u0308ber",
    "a\u0300\u0301\u0302",
    "caf\u00e9",
    "\u00e5ngstr\u00f6m",
    "\u041f\u0440\u0438\u0432\u0435\u0442",
    "\u043c\u0438\u0440",
    "\u0419\u043e\u0433\u0443\u0440\u0442",
    "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1",
    "\u03ba\u03cc\u03c3\u03bc\u03b5",
    "\u4e2d\u6587\u5b57\u7b26",
    "\u65e5\u672c\u8a9e",
    "\ud55c\uad6d\uc5b4",
    "\U0001f468\u200d\U0001f469\u200d\U0001f467\u200d\U0001f466",
    "\U0001f3f3\ufe0f\u200d\U0001f308",
    "\u2764\ufe0f",
    "\U0001f44d\U0001f3fd",
    "\U0001f600",
    "\u263a\ufe0e",
    "\U0001f9d1\u200d\U0001f4bb",
};

const std::string& text() {
  static const std::string t = [] {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<size_t> pick(0, kWords.size() - 1);
    std::string s;
    while (s.size() < (1u << 20)) {
      s += kWords[pick(rng)];
      s += (s.size() % 97 == 0) ? '\n' : ' ';
    }
    return s;
  }();
  return t;
}

void set_locale() {
  if (setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    abort();
  }
}

void BM_Segment(benchmark::State& state) {
  set_locale();
  const std::string& t = text();
  int64_t clusters = 0;
  for (auto _ : state) {
    const char* s = t.c_str();
    while (*s) {
      int cols = 0;
      const int bytes = utf8_egc_len(s, &cols);
      if (bytes <= 0) {
        state.SkipWithError("segmentation failed");
        return;
      }
      benchmark::DoNotOptimize(cols);
      s += bytes;
      ++clusters;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
  state.SetItemsProcessed(clusters);
}
BENCHMARK(BM_Segment)->Unit(benchmark::kMillisecond);

// Loads every cluster into a row of 80 cells in turn, as text written over a plane's row
// would; long clusters go through the pool and are released when their cell is reused.
void BM_CellLoad(benchmark::State& state) {
  set_locale();
  const std::string& t = text();
  gxplane n{};
  std::vector<gxcell> row(80);
  int64_t clusters = 0;
  for (auto _ : state) {
    const char* s = t.c_str();
    size_t x = 0;
    while (*s) {
      const int bytes = gxcell_load(&n, &row[x], s);
      if (bytes == -1) {
        s += 1;  // the newlines: control characters are refused
        continue;
      }
      s += bytes;
      x = (x + 1) % row.size();
      ++clusters;
    }
    benchmark::ClobberMemory();
  }
  for (gxcell& c : row) {
    gxcell_release(&n, &c);
  }
  egcpool_dump(&n.pool);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
  state.SetItemsProcessed(clusters);
}
BENCHMARK(BM_CellLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
