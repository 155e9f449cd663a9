// Frames of a 60x200 standard plane without a terminal (written to /dev/null): render and
// rasterize when every cell changes, when only text changes, when 1% of cells change, when
// nothing changes, and when the plane scrolls by a line. Reports the bytes per frame.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "offline-context.h"

namespace {

// Every benchmark makes its own Bench before its timing loop, so set-up is not timed. Inside the
// loop it changes the plane, if the case calls for it, and calls frame(), so cell writes count
// towards the time. Cases that start from a settled picture draw one frame first, which keeps the
// initial full paint out of the figures. The bytes summed over the loop go to report().
constexpr int kRows = 60;
constexpr int kCols = 200;

class Bench {
 public:
  Bench() {
    setlocale(LC_ALL, "C.UTF-8");
    gx = offline_context(kRows, kCols);
    if (gx == nullptr || offline_console_terminal(&gx->tcache) != 0) {
      abort();
    }
    out_ = fopen("/dev/null", "w");
    if (out_ == nullptr || offline_frames_to(gx, kRows, kCols, out_) != 0) {
      abort();
    }
    stdn = glyphane_stdplane(gx);
  }
  // The context was handed out_ for its frames, so it is freed before the file is closed.
  ~Bench() {
    offline_context_free(gx);
    fclose(out_);
  }
  // One frame; the bytes rasterized.
  uint64_t frame() {
    // raster_bytes is a running total, so one frame's share is the difference across the two
    // calls.
    const uint64_t before = gx->stats.s.raster_bytes;
    (void)gxpile_render(stdn);
    (void)gxpile_rasterize(stdn);
    return gx->stats.s.raster_bytes - before;
  }
  // Writes the cell in place, without the cursor or the text calls. c must be ASCII, because its
  // value is stored directly as the cluster.
  void put(int y, int x, char c, uint64_t channels) {
    gxcell* cell = plane_cell(stdn, static_cast<unsigned>(y), static_cast<unsigned>(x));
    cell->gcluster = static_cast<uint32_t>(c);
    cell->width = 1;
    cell->channels = channels;
  }

  glyphane* gx = nullptr;
  gxplane* stdn = nullptr;

 private:
  FILE* out_ = nullptr;
};

// The bit marks each colour as explicitly set, so that the RGB value counts rather than the
// default colour.
uint64_t rgbs(uint32_t fg, uint32_t bg) {
  return gxchannels_combine(GXCHANNEL_NOTDEFAULT_BIT | fg, GXCHANNEL_NOTDEFAULT_BIT | bg);
}

// kAvgIterations divides the sum by the iterations: 1500 bytes over 3 frames show as 500.
void report(benchmark::State& state, uint64_t bytes) {
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_EveryCellChanges(benchmark::State& state) {
  Bench b;
  uint64_t bytes = 0;
  unsigned n = 0;
  for (auto _ : state) {
    ++n;
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kCols; ++x) {
        // Unsigned arithmetic, so overflow wraps harmlessly. Cell 0 gets v = 7919 and 'p' in round
        // 1, then 15838 and 'e' in round 2.
        const uint32_t v = (n * 7919u + static_cast<unsigned>(y * kCols + x) * 104729u);
        b.put(y, x, static_cast<char>('a' + v % 26), rgbs(v & 0xffffff, (v >> 5) & 0xffffff));
      }
    }
    bytes += b.frame();
  }
  report(state, bytes);
}
BENCHMARK(BM_EveryCellChanges);

void BM_TextChangesInOneColour(benchmark::State& state) {
  Bench b;
  uint64_t bytes = 0;
  unsigned n = 0;
  for (auto _ : state) {
    ++n;
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kCols; ++x) {
        b.put(y, x, static_cast<char>('a' + (n + static_cast<unsigned>(x + y)) % 26),
              rgbs(0x20c020, 0x101010));
      }
    }
    bytes += b.frame();
  }
  report(state, bytes);
}
BENCHMARK(BM_TextChangesInOneColour);

void BM_OnePercentChanges(benchmark::State& state) {
  Bench b;
  // The fixed seed repeats the same sequence of changes in every run.
  std::mt19937 rng(5);
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      b.put(y, x, 'x', rgbs(0x808080, 0x000040));
    }
  }
  (void)b.frame();
  uint64_t bytes = 0;
  for (auto _ : state) {
    // 60 * 200 / 100 gives 120 writes; positions can repeat, so fewer cells may change.
    for (int i = 0; i < kRows * kCols / 100; ++i) {
      const uint32_t v = rng();
      b.put(static_cast<int>(v % kRows), static_cast<int>((v >> 8) % kCols),
            static_cast<char>('a' + (v >> 16) % 26), rgbs(v & 0xffffff, 0x000040));
    }
    bytes += b.frame();
  }
  report(state, bytes);
}
BENCHMARK(BM_OnePercentChanges);

void BM_NothingChanges(benchmark::State& state) {
  Bench b;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      b.put(y, x, static_cast<char>('a' + (x + y) % 26), rgbs(0x808080, 0x000040));
    }
  }
  (void)b.frame();
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes += b.frame();
  }
  report(state, bytes);
}
BENCHMARK(BM_NothingChanges);

void BM_ScrollByOneLine(benchmark::State& state) {
  Bench b;
  (void)gxplane_set_scrolling(b.stdn, true);
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      b.put(y, x, static_cast<char>('a' + (x + y) % 26), rgbs(0x808080, 0x000040));
    }
  }
  (void)gxplane_cursor_move_yx(b.stdn, kRows - 1, 0);
  (void)b.frame();
  uint64_t bytes = 0;
  unsigned n = 0;
  const std::string line(kCols, 'z');
  for (auto _ : state) {
    ++n;
    b.stdn->channels = rgbs(0x808080, 0x000040);
    // The cursor starts on the bottom row, so the newline scrolls before the text fills the new
    // row.
    std::string text = "\n" + line;
    // Index 0 is the newline; 1 + n % 200 stays within 1 to 200.
    text[1 + n % kCols] = 'A';
    (void)gxplane_putstr(b.stdn, text.c_str());
    bytes += b.frame();
  }
  report(state, bytes);
}
BENCHMARK(BM_ScrollByOneLine);

}  // namespace

BENCHMARK_MAIN();
