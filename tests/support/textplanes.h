// textplanes.h: what the text, box, read-back, palette and layout tests share: planes in the
// offline context destroyed at scope end, the text of a region or cell, and log lines
// captured at error level.
#pragma once

#include <gtest/gtest.h>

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

// A 24x80 context without a terminal per test (in the C.UTF-8 locale, its structures checked
// at the end) whose new planes are roots of piles of their own.
struct PlaneTest : OfflineTest {
  planeptr make_plane(unsigned rows, unsigned cols, bool scrolling = false) {
    const gxplane_options opts = offline_opts(rows, cols);
    gxplane* n = gxpile_create(gx, &opts);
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
inline const gxcell& cell(const gxplane* n, unsigned y, unsigned x) { return *plane_cell(n, y, x); }

// Captures what is logged at error level while it lives.
struct logcapture : LogCapture {
  logcapture() : LogCapture(GXLOGLEVEL_ERROR) {}
};

}  // namespace textplanes
