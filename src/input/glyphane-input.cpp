// glyphane-input.cpp: shows every input event the library delivers, one line per event with
// older lines dimmed, and the events per second along the bottom; ctrl+d or the end of input
// ends it. A ticker thread adds a zero sample every 100 ms so the rate falls when idle.
#include <glyphane/glyphane.h>
#include <langinfo.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <gxpp/Glyphane.hh>
#include <gxpp/Plane.hh>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#ifdef GX_HAVE_PLOTS
#include <gxpp/Plot.hh>
#endif

#include "view.h"

namespace {

std::mutex mtx;  // the plot and every render, between the event loop and the ticker
uint64_t start;  // nanoseconds on the monotonic clock
std::atomic<bool> done{false};
unsigned dimy;
unsigned dimx;
#ifdef GX_HAVE_PLOTS
gxpp::PlotU* plot;
#endif
// An error raised on the ticker, handed to the event loop, which ends on it.
std::exception_ptr ticker_error;
std::atomic<bool> ticker_failed{false};

uint64_t now_ns() {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts)) {
    throw std::runtime_error("error retrieving time");
  }
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t seconds_since_start() { return (now_ns() - start) / 1000000000ull; }

int usage(const char* argv0) {
  fprintf(stderr, "usage: %s [ -v ]\n", argv0);
  return 1;
}

// One tick: a zero sample for this second, and a render.
void Tick(gxpp::Glyphane& gx, uint64_t sec) {
  const std::lock_guard<std::mutex> lock(mtx);
  if (done.load()) {
    return;  // the event loop is ending: it may be waiting to join this thread
  }
#ifdef GX_HAVE_PLOTS
  if (plot->add_sample(sec, 0) == false) {
    throw std::runtime_error("couldn't register timetick");
  }
#else
  (void)sec;
#endif
  if (!gx.render()) {
    throw std::runtime_error("error rendering");
  }
}

void Ticker(gxpp::Glyphane* gx) {
  try {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done.load()) {
        return;
      }
      Tick(*gx, seconds_since_start());
    }
  } catch (...) {
    ticker_error = std::current_exception();
    ticker_failed.store(true);
  }
}

// Stops the ticker when the event loop leaves, by any way: mtx is never held then, since a
// tick takes it.
struct TickerGuard {
  std::thread& ticker;
  ~TickerGuard() {
    done.store(true);
    if (ticker.joinable()) {
      ticker.join();
    }
  }
};

int input_demo(gxpp::Glyphane& gx) {
  gxpp::Plane* stdn = gx.get_stdplane(&dimy, &dimx);
  const gxplane_options popts = gxinput_view::plot_plane_options(static_cast<int>(dimy));
  gxpp::Plane pplane(stdn, popts);
  if (!pplane.is_valid()) {
    return 1;
  }
#ifdef GX_HAVE_PLOTS
  const gxplot_options opts = gxinput_view::plot_options();
  gxpp::PlotU theplot(&pplane, &opts);
  plot = &theplot;
#endif
  stdn->set_fg_rgb8(0, 0, 0);
  stdn->set_bg_rgb8(187, 100, 187);
  stdn->styles_on(gxpp::CellStyle::Underline);
  const char* banner = "mash keys, yo. give that mouse some waggle! ctrl+d exits.";
  const int bcol = (static_cast<int>(dimx) - gxstrwidth(banner)) / 2;
  if (stdn->putstr(static_cast<int>(dimy) - 1, bcol > 0 ? bcol : 0, banner) <= 0) {
    return -1;
  }
  stdn->styles_set(gxpp::CellStyle::None);
  stdn->set_bg_default();
  if (!gx.render()) {
    return -1;
  }
  done.store(false);
  start = now_ns();
  std::thread ticker(Ticker, &gx);
  const TickerGuard guard{ticker};
  int line = 0;
  gxinput_view::Lines lines;
  uint32_t r = 0;
  gxinput ni;
  for (;;) {
    errno = 0;
    // A bounded wait, so that an error on the ticker ends the loop too.
    const timespec dl = [] {
      timespec ts;
      clock_gettime(CLOCK_MONOTONIC, &ts);
      ts.tv_nsec += 200000000;
      if (ts.tv_nsec >= 1000000000) {
        ts.tv_nsec -= 1000000000;
        ++ts.tv_sec;
      }
      return ts;
    }();
    r = gx.get(&dl, &ni);
    if (ticker_failed.load()) {
      std::rethrow_exception(ticker_error);
    }
    if (r == static_cast<uint32_t>(-1)) {
      break;
    }
    if (r == 0) {
      continue;
    }
    if (((r == 'd' || r == 'D') && ni.ctrl) || r == GXKEY_EOF) {
      break;
    }
    if ((r == 'l' || r == 'L') && ni.ctrl) {
      const std::lock_guard<std::mutex> lock(mtx);
      if (!gx.refresh(&dimy, &dimx)) {
        break;
      }
    }
    if (r == GXKEY_RESIZE) {
      const std::lock_guard<std::mutex> lock(mtx);
      gxpp::Glyphane::get_instance().refresh(&dimy, &dimx);
    }
    bool ended = false;
    bool unrendered = false;
    {
      const std::lock_guard<std::mutex> lock(mtx);
      // The terminal may have shrunk since the last event, with no event to say so.
      stdn->get_dim(&dimy, &dimx);
      const int rows = gxinput_view::line_rows(static_cast<int>(dimy));
      line = line < rows ? line : rows - 1;
      ended = gxinput_view::show_event(*stdn, line, ni, lines) != 0;
#ifdef GX_HAVE_PLOTS
      ended = ended || plot->add_sample(seconds_since_start(), 1) == false;
#endif
      unrendered = !ended && !gx.render();
    }
    if (unrendered) {
      throw std::runtime_error("error rendering");  // the guard joins the ticker first
    }
    if (ended) {
      break;
    }
    line = line + 1 < gxinput_view::line_rows(static_cast<int>(dimy)) ? line + 1 : 0;
  }
  if (r == static_cast<uint32_t>(-1) && errno) {
    fprintf(stderr, "Error reading from terminal (%s?)\n", strerror(errno));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (setlocale(LC_ALL, "") == nullptr || strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    if (setlocale(LC_ALL, "C.UTF-8") == nullptr) {
      fprintf(stderr, "%s: couldn't set a UTF-8 locale\n", argv[0]);
      return 1;
    }
  }
  glyphane_options opts{};
  opts.loglevel = GXLOGLEVEL_ERROR;
  if (argc > 2 || (argc == 2 && strcmp(argv[1], "-v") != 0)) {
    return usage(argv[0]);
  }
  if (argc == 2) {
    opts.loglevel = GXLOGLEVEL_TRACE;
  }
  opts.margin_t = opts.margin_r = opts.margin_b = opts.margin_l = 2;
  opts.flags = GXOPTION_KEEP_LOCALE;
  try {
    gxpp::Glyphane gx(opts);
    gx.mouse_enable(GXMICE_ALL);
    const int r = input_demo(gx);
    const bool stopped = gx.stop();
    return stopped && r == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    // The context object was destroyed on the way here, which gave the terminal back.
    fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
}
