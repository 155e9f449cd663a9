// Writing text: clusters per second into a 200x60 plane, for ASCII and for mixed scripts
// (accented Latin, Cyrillic, Greek, CJK, emoji and combining sequences).
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal.h"
#include "offline-context.h"

namespace {

constexpr unsigned kRows = 60;
constexpr unsigned kCols = 200;

// A 200x60 plane of its own in a context without a terminal.
struct plane {
  glyphane* gx = offline_context(kRows, kCols);
  gxplane* n = nullptr;
  plane() {
    gxplane_options opts{};
    opts.rows = kRows;
    opts.cols = kCols;
    n = gx ? gxpile_create(gx, &opts) : nullptr;
  }
  ~plane() { offline_context_free(gx); }
  plane(const plane&) = delete;
  plane& operator=(const plane&) = delete;
};

// The clusters of a text, each a string of its own.
std::vector<std::string> clusters(const char* text) {
  std::vector<std::string> v;
  while (*text) {
    int cols = 0;
    const int len = utf8_egc_len(text, &cols);
    if (len <= 0) {
      break;
    }
    v.emplace_back(text, static_cast<size_t>(len));
    text += len;
  }
  return v;
}

// Fills whole rows cluster by cluster, starting again at the top when the plane is full.
void fill(benchmark::State& state, const char* text) {
  setlocale(LC_ALL, "C.UTF-8");
  const std::vector<std::string> egcs = clusters(text);
  plane p;
  gxplane* n = p.n;
  if (n == nullptr) {
    state.SkipWithError("no plane");
    return;
  }
  size_t i = 0;
  int64_t written = 0;
  for (auto _ : state) {
    const std::string& egc = egcs[i];
    if (gxplane_putegc_yx(n, -1, -1, egc.c_str(), nullptr) < 0) {
      // the row is full: next row, or back to the top
      const int y = n->y + 1 < n->leny ? static_cast<int>(n->y + 1) : 0;
      if (gxplane_cursor_move_yx(n, y, 0) ||
          gxplane_putegc_yx(n, -1, -1, egc.c_str(), nullptr) < 0) {
        state.SkipWithError("write failed");
        break;
      }
    }
    ++written;
    i = i + 1 == egcs.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(written);
}

void BM_PutAscii(benchmark::State& state) {
  fill(state, "The quick brown fox jumps over the lazy dog, 0123456789 times! ");
}

void BM_PutMixedScripts(benchmark::State& state) {
  fill(state,
       "caf\u00e9 na\u00efve \u0416\u0443\u043a \u03a9\u03bc\u03ad\u03b3\u03b1 "
       "\u4e2d\u6587\u5b57 \U0001f600\U0001f680 e\u0301\u0302 "
       "\U0001f468\u200d\U0001f469\u200d\U0001f467 \u2764\ufe0f ");
}

void BM_PutStrRow(benchmark::State& state) {
  setlocale(LC_ALL, "C.UTF-8");
  plane p;
  if (p.n == nullptr) {
    state.SkipWithError("no plane");
    return;
  }
  const std::string rowtext(kCols, 'x');
  unsigned y = 0;
  for (auto _ : state) {
    if (gxplane_putstr_yx(p.n, static_cast<int>(y), 0, rowtext.c_str()) !=
        static_cast<int>(kCols)) {
      state.SkipWithError("write failed");
      break;
    }
    y = y + 1 == kRows ? 0 : y + 1;
  }
  state.SetItemsProcessed(state.iterations() * kCols);
}

}  // namespace

BENCHMARK(BM_PutAscii);
BENCHMARK(BM_PutMixedScripts);
BENCHMARK(BM_PutStrRow);

BENCHMARK_MAIN();
