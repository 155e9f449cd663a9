// widgettest.h: what the widget tests share: an offline context whose output stream is
// /dev/null (the reader places the terminal cursor), and readers of plane rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "offline.h"

class WidgetTest : public OfflineTest {
 protected:
  void SetUp() override {
    OfflineTest::SetUp();
    devnull_ = fopen("/dev/null", "w");
    ASSERT_NE(devnull_, nullptr);
    gx->ttyfp = devnull_;
    ASSERT_EQ(offline_console_terminal(&gx->tcache), 0);
  }
  void TearDown() override {
    OfflineTest::TearDown();
    gx = nullptr;
    if (devnull_ != nullptr) {
      fclose(devnull_);
    }
  }
  // A child of the standard plane.
  gxplane* child(unsigned rows, unsigned cols, int y = 0, int x = 0, gxplane* parent = nullptr) {
    const gxplane_options o = offline_opts(rows, cols, y, x);
    return gxplane_create(parent ? parent : stdn, &o);
  }

 private:
  FILE* devnull_ = nullptr;
};

// Row y of n as text, an empty cell as a space and a wide glyph once.
inline std::string row_text(const gxplane* n, unsigned y) {
  std::string s;
  for (unsigned x = 0; x < n->lenx; ++x) {
    const gxcell* c = plane_cell(n, y, x);
    if (gxcell_wide_right_p(c)) {
      continue;
    }
    const std::string t = cell_extended_gcluster(n, c);
    s += t.empty() ? " " : t;
  }
  return s;
}

// Planes in the context's piles.
inline int plane_count(const glyphane* gx) { return static_cast<int>(gx->stats.s.planes); }

inline gxinput key(uint32_t id, bool ctrl = false, bool alt = false) {
  gxinput ni{};
  ni.id = id;
  ni.ctrl = ctrl;
  ni.alt = alt;
  ni.evtype = GXTYPE_PRESS;
  return ni;
}

// A button-1 release at absolute (y, x).
inline gxinput click(int y, int x) {
  gxinput ni{};
  ni.id = GXKEY_BUTTON1;
  ni.evtype = GXTYPE_RELEASE;
  ni.y = y;
  ni.x = x;
  return ni;
}
