// directtest.h: what the direct-mode tests share: earlier output for the scrollback, marks
// around a call's bytes, a scenario running a body on a started context, the checks of the
// screen around it, and the cells a blitter puts on a plane, which an image's frame must show.
#pragma once

#include <glyphane/direct.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "internal.h"
#include "offline-context.h"
#include "pixels.h"
#include "visual-details.h"
#include "vtpty.h"

namespace gxtest::direct {

// A visual of the image's pixels; null when it cannot be made.
[[nodiscard]] inline gxvisual* visual_of(const gxpix::Image& img) {
  return gxvisual_from_rgba(img.data(), static_cast<int>(img.rows), img.stride(),
                            static_cast<int>(img.cols));
}

// ---- helpers that run in the child ----

// Earlier output: 40 numbered lines, so that the scrollback holds some. Then the cursor goes
// to column 0 of `row` and the screen below it is erased, as where a program's output ends.
inline void earlier_output(int row) {
  std::string lines;
  for (int i = 1; i <= 40; ++i) {
    char line[24];
    snprintf(line, sizeof(line), "line %02d\n", i);
    lines += line;
  }
  lines += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[J";
  gxtest::write_all(1, lines);
}

// A mark in the output around the bytes of a call: an operating-system command of a number
// no terminal uses, which libvterm ignores. Everything the context holds is written first.
inline std::string mark_text(const std::string& name) { return "\x1b]59123;" + name + "\x1b\\"; }
inline void mark(gxdirect* d, const char* name) {
  gxdirect_flush(d);
  gxtest::write_all(1, mark_text(name));
}

// Runs body on a direct-mode context started with the cursor on `row`, after the earlier
// output; the stop is checked too. The child's exit status: 0, 2 when start-up failed.
inline std::function<int()> direct_scenario(int row, std::function<void(gxdirect*)> body,
                                            uint64_t flags = 0) {
  return [row, body, flags] {
    earlier_output(row);
    gxdirect* d = gxdirect_core_init(nullptr, nullptr, flags);
    if (d == nullptr) {
      return 2;
    }
    body(d);
    mark(d, "stop");
    EXPECT_EQ(gxdirect_stop(d), 0);
    return 0;
  };
}

inline uint64_t fg_rgb(unsigned rgb) {
  uint64_t c = 0;
  gxchannels_set_fg_rgb(&c, rgb);
  return c;
}
inline uint64_t bg_rgb(unsigned rgb) {
  uint64_t c = 0;
  gxchannels_set_bg_rgb(&c, rgb);
  return c;
}

// ---- helpers in the parent ----

// The bytes between two marks of the child's output.
inline std::string between(const Vt& vt, const std::string& from, const std::string& to) {
  const std::string& out = vt.output();
  const std::string a = mark_text(from);
  const std::string b = mark_text(to);
  const size_t start = out.find(a);
  if (start == std::string::npos) {
    return "<no mark " + from + ">";
  }
  const size_t end = out.find(b, start + a.size());
  if (end == std::string::npos) {
    return "<no mark " + to + ">";
  }
  return out.substr(start + a.size(), end - start - a.size());
}

inline size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) {
    ++n;
  }
  return n;
}

// The earlier output is where it was: 17 lines in the scrollback, lines 18 on above `row`.
inline void expect_earlier_output(const Vt& vt, int row) {
  ASSERT_GE(vt.scrollback().size(), 17u);
  for (int i = 0; i < 17; ++i) {
    char line[24];
    snprintf(line, sizeof(line), "line %02d", i + 1);
    EXPECT_EQ(vt.scrollback()[i], line);
  }
  const int scrolled = static_cast<int>(vt.scrollback().size()) - 17;
  for (int r = 0; r < row - scrolled; ++r) {
    char line[24];
    snprintf(line, sizeof(line), "line %02d", r + 18 + scrolled);
    EXPECT_EQ(vt.row_text(r), line) << "row " << r;
  }
  EXPECT_FALSE(vt.altscreen());
}

// Rows of the screen from `row` on, as text.
inline void expect_rows(const Vt& vt, int row, const std::vector<std::string>& want) {
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(vt.row_text(row + static_cast<int>(i)), want[i]) << "row " << row + i;
  }
}

inline gxtest::Rgb rgb_of(unsigned v) {
  return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// ---- the reference: the same blitter on a plane ----

struct RefCell {
  std::string egc;
  uint64_t channels = 0;
};
using RefCells = std::vector<std::vector<RefCell>>;

// The cells blit puts on a plane of a context without a terminal (that draws every glyph) for
// img scaled to rpixy x rpixx pixels (its own size for 0), placed at the plane's origin.
inline RefCells plane_cells(const gxpix::Image& img, gxblitter_e blit, unsigned rpixy,
                            unsigned rpixx, uint64_t flags = 0, uint32_t transcolor = 0) {
  RefCells cells;
  glyphane* gx = offline_context(24, 80);
  if (gx == nullptr || offline_console_terminal(&gx->tcache)) {
    ADD_FAILURE() << "no offline context";
    offline_context_free(gx);
    return cells;
  }
  gxcapabilities& caps = gx->tcache.caps;
  caps.halfblocks = caps.quadrants = caps.sextants = caps.braille = true;
  gxvisual* v = visual_of(img);
  if (v != nullptr && rpixy != 0) {
    EXPECT_EQ(gxvisual_resize_noninterpolative(v, static_cast<int>(rpixy), static_cast<int>(rpixx)),
              0);
  }
  gxvisual_options o{};
  o.blitter = blit;
  o.flags = flags | GXVISUAL_OPTION_NODEGRADE;
  o.transcolor = transcolor;
  gxplane* n = v ? gxvisual_blit(gx, v, &o) : nullptr;
  EXPECT_NE(n, nullptr);
  for (unsigned y = 0; n != nullptr && y < n->leny; ++y) {
    cells.emplace_back();
    for (unsigned x = 0; x < n->lenx; ++x) {
      RefCell c;
      char* egc = gxplane_at_yx(n, static_cast<int>(y), static_cast<int>(x), nullptr, &c.channels);
      c.egc = egc ? egc : "?";
      free(egc);
      cells.back().push_back(c);
    }
  }
  gxvisual_destroy(v);
  offline_context_free(gx);
  return cells;
}

// One side of a screen cell shows the channel: the terminal's default for a default or a
// transparent channel, else its RGB.
inline testing::AssertionResult shows(bool isdefault, gxtest::Rgb rgb, uint32_t chan) {
  const bool wantdefault =
      gxchannel_default_p(chan) || gxchannel_alpha(chan) == GXALPHA_TRANSPARENT;
  if (wantdefault) {
    return isdefault ? testing::AssertionSuccess()
                     : testing::AssertionFailure() << "an explicit colour, not the default";
  }
  const gxtest::Rgb want = rgb_of(chan & GXCHANNEL_RGB_MASK);
  if (isdefault || !(rgb == want)) {
    return testing::AssertionFailure()
           << (isdefault ? std::string("the default") : "another colour") << ", not " << std::hex
           << (chan & GXCHANNEL_RGB_MASK);
  }
  return testing::AssertionSuccess();
}

// The frame of rows x cols on the screen (a Vt or a Screen) from (row, col) shows the
// reference's cells.
template <class Scr>
void expect_cells(const Scr& vt, int row, int col, const RefCells& want, unsigned rows,
                  unsigned cols) {
  ASSERT_GE(want.size(), rows);
  for (unsigned y = 0; y < rows; ++y) {
    ASSERT_GE(want[y].size(), cols);
    for (unsigned x = 0; x < cols; ++x) {
      const RefCell& w = want[y][x];
      const gxtest::Cell c = vt.cell(row + static_cast<int>(y), col + static_cast<int>(x));
      SCOPED_TRACE(std::to_string(y) + "/" + std::to_string(x));
      EXPECT_EQ(c.text.empty() ? " " : c.text, w.egc.empty() ? " " : w.egc);
      EXPECT_TRUE(shows(c.fg_default, c.fg, gxchannels_fchannel(w.channels)));
      EXPECT_TRUE(shows(c.bg_default, c.bg, gxchannels_bchannel(w.channels)));
    }
  }
}

}  // namespace gxtest::direct
