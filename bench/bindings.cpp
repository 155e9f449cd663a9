// bindings.cpp: the C++ bindings against the C interface they wrap. The same plane work (a
// 60x200 plane filled row by row with coloured, styled text, then read back) through gxpp and
// through the C calls, best of several runs each, and the ratio; map_plane lookups over 1000
// planes; and glyphane-input's event path (the line, the dimming of 200x60 cells, the plot's
// sample, the frame) in events per second: without the plot, with the plot in cells, and with
// the plot as a sixel bitmap. No terminal: frames go to a stream that counts their bytes.
// Times are this thread's CPU time.
#include <pty.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gxpp/Plane.hh>
#include <string>
#include <string_view>
#include <vector>

#include "blitset.h"
#include "offline-context.h"
#include "termdesc.h"
#include "view.h"
#ifdef GX_HAVE_PLOTS
#include <gxpp/Plot.hh>
#endif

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

// A terminal-less context of kRows x kCols with the console's escapes, its frames written to
// a file in memory; with sixel, also
// 10x20-pixel cells, 256 colour registers and the sixel back end, as xterm as a VT340 has.
struct Offline {
  explicit Offline(bool sixel = false) {
    setlocale(LC_ALL, "C.UTF-8");
    gx = offline_context(kRows, kCols);
    if (gx == nullptr || offline_console_terminal(&gx->tcache) != 0) {
      abort();
    }
    if (sixel) {
      tinfo* ti = &gx->tcache;
      ti->caps.rgb = true;
      ti->cellpixy = 20;
      ti->cellpixx = 10;
      ti->color_registers = 256;
      ti->sixel_maxy = ti->sixel_maxx = 4096;
      if (install_pixel_backend(ti, GXPIXEL_SIXEL, false) != 0) {
        abort();
      }
      // Each frame reads the terminal's size from its descriptor, and without one the cell
      // size is taken as unknown: a pseudo-terminal of the same size stands in, nothing is
      // written to it (the context closes its side).
      winsize ws{};
      ws.ws_row = kRows;
      ws.ws_col = kCols;
      int slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        abort();
      }
      ti->ttyfd = slave;
    }
    // Frames are written to the stream's descriptor: a file in memory, emptied after each
    // measurement.
    const int fd = memfd_create("frames", 0);
    out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (out == nullptr || offline_frames_to(gx, kRows, kCols, out) != 0) {
      abort();
    }
    stdn = glyphane_stdplane(gx);
  }
  ~Offline() {
    offline_context_free(gx);
    (void)set_pixel_blitter(nullptr);
    fclose(out);
    if (master >= 0) {
      close(master);
    }
  }
  Offline(const Offline&) = delete;
  Offline& operator=(const Offline&) = delete;
  glyphane* gx = nullptr;
  gxplane* stdn = nullptr;
  FILE* out = nullptr;
  int master = -1;  // the pseudo-terminal's other side, with sixel

  // What the frames wrote since the last call, which empties the file.
  std::string take_written() const {
    (void)fflush(out);
    const int fd = fileno(out);
    std::string s(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
    if (pread(fd, s.data(), s.size(), 0) != static_cast<ssize_t>(s.size()) ||
        ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
      abort();
    }
    return s;
  }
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

#ifdef GX_HAVE_PLOTS
using Plot = gxpp::PlotU;
#else
struct Plot;
#endif

// glyphane-input's event path on o's standard plane stdp (the line and the dimming, the plot's
// sample when there is a plot, the frame): prints events per second, the bytes an event's
// frame writes and the parts' times; returns the rate, 0 when a step fails. *sixel (when
// given) tells whether the timed frames wrote a sixel.
double event_path(Offline& o, const gxpp::Plane& stdp, const Plot* plot, const char* what,
                  bool* sixel = nullptr) {
  gxinput ni{};
  ni.id = 'a';
  int line = 0;
  gxinput_view::Lines lines;
  const int rows = gxinput_view::line_rows(static_cast<int>(stdp.get_dim_y()));
  bool failed = false;
  for (int y = 0; y < rows; ++y) {  // every line written once
    failed = failed || gxinput_view::show_event(stdp, y, ni, lines) != 0;
  }
  uint64_t event = 0;
  // The sample of the event's second: a second per 1000 events, so the window moves too.
  auto sample = [&] {
#ifdef GX_HAVE_PLOTS
    failed = failed || (plot != nullptr && !plot->add_sample(event / 1000, 1));
#else
    (void)plot;
#endif
    ++event;
  };
  auto frame = [&] {
    failed = failed || gxpile_render(o.stdn) != 0 || gxpile_rasterize(o.stdn) != 0;
  };
  (void)o.take_written();
  const uint64_t event0 = event;
  const double event_ns = best_ns(5, 200, [&] {
    failed = failed || gxinput_view::show_event(stdp, line, ni, lines) != 0;
    sample();
    frame();
    line = (line + 1) % rows;
    ni.id = 'a' + (ni.id - 'a' + 1) % 26;
  });
  const std::string written = o.take_written();
  const double bytes = static_cast<double>(written.size()) / static_cast<double>(event - event0);
  if (sixel != nullptr) {
    *sixel = written.find("\x1bP") != std::string::npos;
  }
  const double show_ns =
      best_ns(5, 200, [&] { failed = failed || gxinput_view::show_event(stdp, 3, ni, lines); });
  const double sample_ns = best_ns(5, 200, [&] { sample(); });
  const double dim_ns = best_ns(5, 200, [&] { (void)gxinput_view::dim_rows(stdp, lines); });
  const double dimframe_ns = best_ns(5, 200, [&] {
    (void)gxinput_view::dim_rows(stdp, lines);
    frame();
  });
  if (failed) {
    printf("glyphane-input event path, %s: a step failed\n", what);
    return 0;
  }
  printf(
      "glyphane-input event path (line, dimming of 200x60, %sframe), %s: %.0f events/s "
      "(%s), %.0f bytes a frame\n",
      plot != nullptr ? "the plot's sample, " : "", what, 1e9 / event_ns,
      sixel != nullptr ? "no target" : "target >= 2000", bytes);
  printf("  the line with its dimming %.0f us, of which the dimming %.0f us\n", show_ns / 1000,
         dim_ns / 1000);
  printf("  the frame after a dimming %.0f us", (dimframe_ns - dim_ns) / 1000);
  if (plot != nullptr) {
    printf(", the plot's sample %.0f us", sample_ns / 1000);
  }
  printf("\n");
  return 1e9 / event_ns;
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

  event_path(o, stdp, nullptr, "cells, no plot");
#ifdef GX_HAVE_PLOTS
  {
    // The program's plot asks for a bitmap: on this terminal without one it falls back to the
    // best cell blitter.
    gxpp::Plane pplane(&stdp, gxinput_view::plot_plane_options(kRows));
    const gxplot_options opts = gxinput_view::plot_options();
    gxpp::PlotU plot(&pplane, &opts);
    event_path(o, stdp, &plot, "cells, with the plot");
  }
  {
    Offline sixel(true);
    gxpp::Plane sstdp(sixel.stdn);
    gxpp::Plane pplane(&sstdp, gxinput_view::plot_plane_options(kRows));
    const gxplot_options opts = gxinput_view::plot_options();
    gxpp::PlotU plot(&pplane, &opts);
    bool drew = false;
    const double rate = event_path(sixel, sstdp, &plot, "sixel, with the plot", &drew);
    if (rate > 0 && !drew) {  // the figure would be a cell plot's
      printf("  the sixel run wrote no sixel: its figure is not the bitmap's\n");
      return 1;
    }
  }
#else
  printf("  the plot's sample is not measured: this build has no plot widget\n");
#endif
  return sink == 0xdeadbeef ? 1 : 0;
}
