// textplanes.h: what the text, box, read-back, palette and layout tests share: a context
// without a terminal per test, planes destroyed at scope end, the text of a row, and log
// lines captured at error level.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "internal.h"
#include "offline.h"

namespace textplanes {

struct plane_deleter {
  void operator()(gxplane* n) const { (void)gxplane_destroy(n); }
};
using planeptr = std::unique_ptr<gxplane, plane_deleter>;

struct context_deleter {
  void operator()(glyphane* gx) const { offline_context_free(gx); }
};
using contextptr = std::unique_ptr<glyphane, context_deleter>;

inline contextptr make_context() { return contextptr(offline_context(24, 80)); }

// Every test runs in a UTF-8 locale, as the cluster measure needs, with a context of its own
// whose new planes are roots of piles of their own.
struct PlaneTest : testing::Test {
  contextptr gx;
  void SetUp() override {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    gx = make_context();
    ASSERT_NE(gx, nullptr);
  }
  planeptr make_plane(unsigned rows, unsigned cols, bool scrolling = false) {
    gxplane_options opts{};
    opts.rows = rows;
    opts.cols = cols;
    gxplane* n = gxpile_create(gx.get(), &opts);
    EXPECT_NE(n, nullptr);
    if (n) {
      (void)gxplane_set_scrolling(n, scrolling);
    }
    return planeptr(n);
  }
};

// The text of a region, freed here.
inline std::string contents(gxplane* n, int y, int x, unsigned leny, unsigned lenx) {
  char* s = gxplane_contents(n, y, x, leny, lenx);
  if (s == nullptr) {
    return "<null>";
  }
  std::string r(s);
  free(s);
  return r;
}

inline std::string row(gxplane* n, unsigned y) { return contents(n, static_cast<int>(y), 0, 1, 0); }

// The cluster at (y, x) as read back, freed here.
inline std::string at(gxplane* n, int y, int x, uint16_t* style = nullptr,
                      uint64_t* channels = nullptr) {
  char* s = gxplane_at_yx(n, y, x, style, channels);
  if (s == nullptr) {
    return "<null>";
  }
  std::string r(s);
  free(s);
  return r;
}

// The cell at logical (y, x), straight from the matrix.
inline const gxcell& cell(const gxplane* n, unsigned y, unsigned x) {
  return *plane_cell(n, y, x);
}

// Captures what is logged at error level while it lives.
struct logcapture : LogCapture {
  logcapture() : LogCapture(GXLOGLEVEL_ERROR) {}
};

}  // namespace textplanes
