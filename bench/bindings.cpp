// bindings.cpp: the C++ bindings against the C interface they wrap. The same plane work (a
// 60x200 plane filled row by row with coloured, styled text, then read back) through gxpp and
// through the C calls, best of several runs each, and the ratio; map_plane lookups over 1000
// planes; and glyphane-input's event path (the line, the dimming of 200x60 cells, the frame)
// in events per second. No terminal: frames go to /dev/null. Times are this thread's CPU time.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gxpp/Plane.hh>
#include <string_view>
#include <vector>

#include "offline-context.h"
#include "view.h"

namespace {

constexpr int kRows = 60;
constexpr int kCols = 200;

// This thread's CPU time: other processes' load moves it less than the wall clock.
int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return timespec_to_ns(ts);
}

// The best of `runs` timings of `reps` calls of f, in nanoseconds per call.
double best_ns(int runs, int reps, const std::function<void()>& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const int64_t t0 = now_ns();
    for (int i = 0; i < reps; ++i) {
      f();
    }
    const double per = static_cast<double>(now_ns() - t0) / reps;
    best = per < best ? per : best;
  }
  return best;
}

struct Offline {
  Offline() {
    setlocale(LC_ALL, "C.UTF-8");
    gx = offline_context(kRows, kCols);
    if (gx == nullptr || offline_console_terminal(&gx->tcache) != 0) {
      abort();
    }
    out = fopen("/dev/null", "w");
    if (out == nullptr || offline_frames_to(gx, kRows, kCols, out) != 0) {
      abort();
    }
    stdn = glyphane_stdplane(gx);
  }
  ~Offline() {
    offline_context_free(gx);
    fclose(out);
  }
  glyphane* gx = nullptr;
  gxplane* stdn = nullptr;
  FILE* out = nullptr;
};

unsigned sink;  // keeps the read-back from being optimised away

void c_work(gxplane* n) {
  for (int y = 0; y < kRows; ++y) {
    gxplane_cursor_move_yx(n, y, 0);
    gxplane_set_fg_rgb8(n, static_cast<unsigned>(y * 4), 128, 255);
    gxplane_set_styles(n, y % 2 ? GXSTYLE_BOLD : 0);
    for (int x = 0; x < kCols; x += 20) {
      gxplane_putstr(n, "glyphane bindings! ");
      gxplane_putchar(n, '|');
    }
    gxcell c;
    gxcell_init(&c);
    gxplane_at_yx_cell(n, y, 7, &c);
    sink += c.gcluster;
    gxcell_release(n, &c);
  }
}

void cpp_work(const gxpp::Plane& n) {
  for (int y = 0; y < kRows; ++y) {
    n.cursor_move(y, 0);
    n.set_fg_rgb8(static_cast<unsigned>(y * 4), 128, 255);
    n.styles_set(y % 2 ? gxpp::CellStyle::Bold : gxpp::CellStyle::None);
    for (int x = 0; x < kCols; x += 20) {
      n.putstr("glyphane bindings! ");
      n.putc('|');
    }
    gxpp::Cell c;
    n.get_at(y, 7, c);
    sink += c.get().gcluster;
    n.release(c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Offline o;
  gxpp::Plane stdp(o.stdn);
  constexpr int kRuns = 15;
  constexpr int kReps = 100;
  const bool events_only = argc > 1 && std::string_view(argv[1]) == "--events";
  if (!events_only) {
    // Interleaved, so that neither side gets the warmer caches or the quieter moment.
    double c_ns = 1e300;
    double cpp_ns = 1e300;
    // One run of each side in turn, the side going first alternating, so that load, caches
    // and frequency changes fall on both alike. The ratio is the median of the rounds' ratios
    // (each round's two runs share the machine's state); the times are each side's best.
    std::vector<double> ratios;
    for (int round = 0; round < 4 * kRuns; ++round) {
      const bool c_first = round % 2 == 0;
      const double a = best_ns(1, kReps, [&] { c_first ? c_work(o.stdn) : cpp_work(stdp); });
      const double b = best_ns(1, kReps, [&] { c_first ? cpp_work(stdp) : c_work(o.stdn); });
      const double c = c_first ? a : b;
      const double cpp = c_first ? b : a;
      c_ns = c < c_ns ? c : c_ns;
      cpp_ns = cpp < cpp_ns ? cpp : cpp_ns;
      ratios.push_back(cpp / c);
    }
    std::sort(ratios.begin(), ratios.end());
    printf(
        "plane work, 60x200:  C %.1f us  gxpp %.1f us  ratio gxpp/C %.3f, median of %zu rounds "
        "(target <= 1.02)\n",
        c_ns / 1000, cpp_ns / 1000, ratios[ratios.size() / 2], ratios.size());

    std::vector<gxpp::Plane> planes;
    planes.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
      planes.emplace_back(o.stdn == nullptr ? nullptr : &stdp,
                          gxplane_options{0, 0, 1, 1, nullptr, nullptr, nullptr, 0, 0, 0});
    }
    size_t i = 0;
    const double lookup_ns = best_ns(kRuns, 100000, [&] {
      sink += gxpp::Plane::map_plane(planes[i].to_gxplane()) == &planes[i];
      i = (i + 1) % planes.size();
    });
    printf("map_plane over 1000 planes: %.1f ns a lookup\n", lookup_ns);
    planes.clear();
  }

  gxinput ni{};
  ni.id = 'a';
  int line = 0;
  gxinput_view::Lines lines;
  stdp.erase();
  for (int y = 0; y < gxinput_view::line_rows(kRows); ++y) {  // every line written once
    (void)gxinput_view::show_event(stdp, y, ni, lines);
  }
  const double event_ns = best_ns(5, 200, [&] {
    (void)gxinput_view::show_event(stdp, line, ni, lines);
    (void)gxpile_render(o.stdn);
    (void)gxpile_rasterize(o.stdn);
    line = (line + 1) % gxinput_view::line_rows(kRows);
    ni.id = 'a' + (ni.id - 'a' + 1) % 26;
  });
  printf(
      "glyphane-input event path (line, dimming of 200x60, frame), cells: %.0f events/s "
      "(target >= 2000)\n",
      1e9 / event_ns);
  const double dim_ns = best_ns(5, 200, [&] { (void)gxinput_view::dim_rows(stdp, lines); });
  const double dimframe_ns = best_ns(5, 200, [&] {
    (void)gxinput_view::dim_rows(stdp, lines);
    (void)gxpile_render(o.stdn);
    (void)gxpile_rasterize(o.stdn);
  });
  const double show_ns =
      best_ns(5, 200, [&] { (void)gxinput_view::show_event(stdp, 3, ni, lines); });
  printf("  the line with its dimming %.0f us\n", show_ns / 1000);
  printf("  of which the dimming %.0f us, the frame after it %.0f us\n", dim_ns / 1000,
         (dimframe_ns - dim_ns) / 1000);
  printf(
      "  the plot's sample and the sixel plot are not measured: this build has no plot "
      "widget and no pixel back end\n");
  return sink == 0xdeadbeef ? 1 : 0;
}
