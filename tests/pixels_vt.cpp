// Bitmaps through a real context on the test terminal, whose scripted replies make it a sixel
// terminal, kitty identified by its version (the animated level) or kitty answering a graphics
// query of its own accord (the static level). A child draws a generated image at cell (2,3)
// and moves a text plane across it; the parent cuts each frame's DCS and APC strings out of
// the raw bytes, decodes them (sixel: the tests' decoder; kitty: the model of its images) and
// checks that the covered cells are left out while the text covers them and come back after.
// libvterm draws no graphics and shows only the text.
#include <glyphane/direct.h>
#include <glyphane/glyphane.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bytes.h"
#include "graphics.h"
#include "internal.h"
#include "pixels.h"
#include "vtpty.h"

namespace {

using gxpix::Image;
using gxtest::Millis;
using gxtest::Vt;

constexpr int kCellY = 20;  // 480 / 24
constexpr int kCellX = 10;  // 800 / 80
constexpr int kPlaceY = 2;
constexpr int kPlaceX = 3;
constexpr int kTextRow = 3;
// The text plane's column in each frame: -1 before it exists and after it went.
constexpr int kTextAt[] = {-1, 0, 3, 6, 9, 12, -1};
constexpr size_t kFrames = sizeof(kTextAt) / sizeof(kTextAt[0]);

// 60 x 80 pixels: 3 x 8 cells, blocks of colours in coarse keys of their own.
Image scene() {
  static const uint32_t kColours[] = {0xf01010, 0x10f010, 0x1010f0, 0xf0f010,
                                      0x10f0f0, 0xf010f0, 0x808080, 0xf0f0f0};
  Image img(60, 80);
  for (unsigned y = 0; y < 60; ++y) {
    for (unsigned x = 0; x < 80; ++x) {
      img.set(y, x, gxpix::from_rgb(kColours[(y / 20 + x / 10) % 8]));
    }
  }
  return img;
}

std::string marker(size_t k) { return "\x1b]2;frame " + std::to_string(k) + "\x07"; }

struct terminal {
  const char* name;
  gxpixelimpl_e impl;
  std::vector<std::pair<std::string, std::string>> replies;
};

const terminal SIXEL = {"sixel terminal",
                        GXPIXEL_SIXEL,
                        {{"\x1b[?1;1;0S", "\x1b[?1;0;256S"},
                         {"\x1b[14t", "\x1b[4;480;800t"},
                         {"\x1b[18t", "\x1b[8;24;80t"},
                         {"\x1b[c", "\x1b[?62;4c"}}};
const terminal KITTY = {"kitty, identified",
                        GXPIXEL_KITTY_ANIMATED,
                        {{"\x1b[>0q", "\x1bP>|kitty(0.26.5)\x1b\\"},
                         {"\x1b[14t", "\x1b[4;480;800t"},
                         {"\x1b[18t", "\x1b[8;24;80t"},
                         {"\x1b[c", "\x1b[?62;c"}}};
const terminal KITTY_STATIC = {"kitty, answering a graphics query",
                               GXPIXEL_KITTY_STATIC,
                               {{"\x1b[14t", "\x1b[4;480;800t"},
                                {"\x1b[18t", "\x1b[8;24;80t"},
                                {"\x1b[c", "\x1b_Gi=1;OK\x1b\\\x1b[?62;c"}}};

// ---- in the child ----

int draw_scene(gxpixelimpl_e want) {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  EXPECT_EQ(glyphane_check_pixel_support(gx), want);
  gxplane* std = glyphane_stdplane(gx);
  const Image img = scene();
  gxvisual* v = gxvisual_from_rgba(img.data(), static_cast<int>(img.rows), img.stride(),
                                   static_cast<int>(img.cols));
  gxvisual_options vo{};
  vo.n = std;
  vo.flags = GXVISUAL_OPTION_CHILD_PLANE | GXVISUAL_OPTION_NODEGRADE;
  vo.y = kPlaceY;
  vo.x = kPlaceX;
  vo.blitter = GXBLIT_PIXEL;
  gxplane* bmap = gxvisual_blit(gx, v, &vo);
  EXPECT_NE(bmap, nullptr);
  gxvisual_destroy(v);
  gxplane* text = nullptr;
  for (size_t k = 0; k < kFrames; ++k) {
    if (kTextAt[k] >= 0) {
      if (text == nullptr) {
        gxplane_options to{};
        to.rows = 1;
        to.cols = 3;
        to.y = kTextRow;
        to.x = kTextAt[k];
        text = gxplane_create(std, &to);
        EXPECT_GT(gxplane_putstr_yx(text, 0, 0, "abc"), 0);
      } else {
        EXPECT_EQ(gxplane_move_yx(text, kTextRow, kTextAt[k]), 0);
      }
    } else if (text != nullptr) {
      EXPECT_EQ(gxplane_destroy(text), 0);
      text = nullptr;
    }
    EXPECT_EQ(glyphane_render(gx), 0);
    gxtest::write_all(STDOUT_FILENO, marker(k));
    // The parent looks at the screen before the next frame.
    const timespec deadline = deadline_in_ms(5000);
    gxinput ni;
    EXPECT_EQ(glyphane_get(gx, &deadline, &ni), 'n');
  }
  return glyphane_stop(gx);
}

// ---- in the parent ----

// Whether the text covers the bitmap's cell (row, col) in frame k.
bool covered(size_t k, int row, int col) {
  const int x = kTextAt[k];
  return x >= 0 && row + kPlaceY == kTextRow && col + kPlaceX >= x && col + kPlaceX < x + 3;
}

// A sixel image shows the scene, less the covered cells (unpainted).
testing::AssertionResult sixel_shows(const gxgfx::Sixel& s, size_t k, const Image& img) {
  if (!s.error.empty()) {
    return testing::AssertionFailure() << s.error;
  }
  if (s.width != 80 || s.height != 60) {
    return testing::AssertionFailure() << "a sixel of " << s.width << "x" << s.height;
  }
  int bad = 0;
  std::string first;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) {
      const int reg = s.at(y, x);
      const bool hide = covered(k, y / kCellY, x / kCellX);
      bool ok = hide ? reg < 0 : reg >= 0 && s.rgb.count(reg);
      if (ok && !hide) {
        const uint32_t got = s.rgb.at(reg);
        const uint32_t want =
            gxpix::rgb_of(img.at(static_cast<unsigned>(y), static_cast<unsigned>(x)));
        for (int sh = 0; sh <= 16; sh += 8) {
          ok = ok && std::abs(static_cast<int>((got >> sh) & 0xff) -
                              static_cast<int>((want >> sh) & 0xff)) <= 3;
        }
      }
      if (!ok && bad++ == 0) {
        first = std::to_string(y) + "/" + std::to_string(x) + " register " + std::to_string(reg);
      }
    }
  }
  if (bad) {
    return testing::AssertionFailure() << bad << " pixels wrong, the first " << first;
  }
  return testing::AssertionSuccess();
}

// The kitty image as shown shows the scene, less the covered cells.
testing::AssertionResult kitty_shows(const gxgfx::KittyTerm& term, size_t k, const Image& img) {
  if (term.images().size() != 1) {
    return testing::AssertionFailure() << term.images().size() << " images";
  }
  const gxgfx::KittyImage& i = term.images().begin()->second;
  if (!i.placed || i.w != 80 || i.h != 60) {
    return testing::AssertionFailure()
           << "an image of " << i.w << "x" << i.h << (i.placed ? "" : ", not placed");
  }
  int bad = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) {
      const uint32_t got = i.shown()[static_cast<size_t>(y) * 80 + x];
      const bool hide = covered(k, y / kCellY, x / kCellX);
      const uint32_t want = img.at(static_cast<unsigned>(y), static_cast<unsigned>(x));
      if (hide ? (got >> 24) != 0 : got != want) {
        ++bad;
      }
    }
  }
  if (bad) {
    return testing::AssertionFailure() << bad << " pixels wrong";
  }
  return testing::AssertionSuccess();
}

TEST(PixelsInTheTerminal, TextPassesOverABitmap) {
  const Image img = scene();
  for (const terminal* t : {&SIXEL, &KITTY, &KITTY_STATIC}) {
    SCOPED_TRACE(t->name);
    Vt vt({.mute = true, .timeout = Millis{10000}});
    for (const auto& [q, a] : t->replies) {
      vt.script(q, a);
    }
    const gxpixelimpl_e impl = t->impl;
    ASSERT_TRUE(vt.start([impl] { return draw_scene(impl); }));
    size_t from = 0;
    std::string last_sixel;
    gxgfx::KittyTerm kitty;
    for (size_t k = 0; k < kFrames; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      const std::string m = marker(k);
      ASSERT_TRUE(vt.wait_output(m, from));
      const size_t end = vt.output().find(m, from);
      const std::string frame = vt.output().substr(from, end - from);
      from = end + m.size();
      const std::vector<std::string> dcs = gxgfx::dcs_strings(frame);
      const std::vector<std::string> apc = gxgfx::apc_strings(frame);
      if (impl == GXPIXEL_SIXEL) {
        EXPECT_TRUE(apc.empty());
        std::vector<std::string> sixels;
        for (const std::string& d : dcs) {
          if (d.find('q') != std::string::npos) {
            sixels.push_back(d);
          }
        }
        // Drawn at first, and again whenever a cell was wiped or came back.
        EXPECT_EQ(sixels.size(), k == 0 || k == 2 || k == 3 || k == 4 || k == 5 ? 1u : 0u);
        if (!sixels.empty()) {
          last_sixel = sixels.back();
          EXPECT_TRUE(sixel_shows(gxgfx::decode_sixel(last_sixel), k, img));
        }
      } else {
        EXPECT_TRUE(dcs.empty()) << gxtest::escape_bytes(dcs.empty() ? "" : dcs[0]);
        kitty.feed(frame);
        EXPECT_EQ(kitty.errors(), std::vector<std::string>{});
        EXPECT_TRUE(kitty_shows(kitty, k, img));
      }
      // The glyphs are libvterm's to show; no graphics text leaks onto the screen. Where the
      // text was over an opaque sixel, the sixel drawn again paints over it, so the letters
      // libvterm still holds there are not written again.
      for (int col = 0; col < 80; ++col) {
        const int at = kTextAt[k];
        const std::string got = vt.cell(kTextRow, col).text;
        if (at >= 0 && col >= at && col < at + 3) {
          EXPECT_EQ(got, std::string(1, static_cast<char>('a' + col - at))) << "column " << col;
        } else if (impl != GXPIXEL_SIXEL || col < kPlaceX || col >= kPlaceX + 8) {
          EXPECT_TRUE(got.empty() || got == " ") << "column " << col << ": " << got;
        }
      }
      for (int row = 0; row < 24; ++row) {
        if (row != kTextRow) {
          EXPECT_EQ(vt.row_text(row), "") << "row " << row;
        }
      }
      ASSERT_TRUE(vt.send("n"));
    }
    ASSERT_TRUE(vt.finish()) << vt.describe();
    const std::string stop = vt.output().substr(from);
    // The sixel start-up's cursor mode is put back at stop.
    EXPECT_EQ(stop.find("\x1b[?8452l") != std::string::npos, impl == GXPIXEL_SIXEL)
        << gxtest::escape_bytes(stop);
    if (impl == GXPIXEL_SIXEL) {
      EXPECT_NE(vt.output().find("\x1b[?80l\x1b[?8452h"), std::string::npos);
    }
  }
}

}  // namespace

namespace {

struct geometry_case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> replies;
  unsigned short rows, cols, ypx, xpx;      // the descriptor at start-up
  unsigned celly, cellx;                    // the cell found
  unsigned short rows2, cols2, ypx2, xpx2;  // the descriptor after a resize
  unsigned celly2, cellx2;                  // the cell after the next frame
};

// The cell size in pixels: from the window reports when the terminal answers them (both from
// the same moment, whatever its descriptor says meanwhile), else from the descriptor, read
// again on every resize.
TEST(PixelsInTheTerminal, CellSizeFromReportsOrTheDescriptor) {
  const std::pair<std::string, std::string> da1 = {"\x1b[c", "\x1b[?63;1;2;4;6;9;15;16;22;28c"};
  const geometry_case kCases[] = {
      // xterm with its default resources answers no window report; its descriptor counts its
      // 2-pixel border, which the division drops.
      {"descriptor", {da1}, 24, 80, 316, 484, 13, 6, 30, 100, 394, 604, 13, 6},
      {"descriptor, a new font", {da1}, 24, 80, 316, 484, 13, 6, 24, 80, 412, 724, 17, 9},
      // The reports stand; a descriptor that moves on does not change the cell.
      {"reports",
       {{"\x1b[14t", "\x1b[4;480;800t"}, {"\x1b[18t", "\x1b[8;24;80t"}, da1},
       24,
       80,
       316,
       484,
       20,
       10,
       24,
       80,
       412,
       724,
       20,
       10},
      // Reports made while a compositor was still resizing the window: the descriptor has
      // another size by the time they are read.
      {"reports of an earlier size",
       {{"\x1b[14t", "\x1b[4;490;693t"}, {"\x1b[18t", "\x1b[8;35;99t"}, da1},
       51,
       182,
       714,
       1274,
       14,
       7,
       51,
       182,
       714,
       1274,
       14,
       7},
  };
  for (const geometry_case& c : kCases) {
    SCOPED_TRACE(c.name);
    Vt vt({.rows = c.rows, .cols = c.cols, .mute = true});
    for (const auto& [q, a] : c.replies) {
      vt.script(q, a);
    }
    ASSERT_TRUE(vt.start([&c] {
      winsize ws{c.rows, c.cols, c.xpx, c.ypx};
      EXPECT_EQ(ioctl(STDIN_FILENO, TIOCSWINSZ, &ws), 0);
      glyphane_options opts{};
      opts.flags = GXOPTION_SUPPRESS_BANNER;
      glyphane* gx = glyphane_core_init(&opts, nullptr);
      if (gx == nullptr) {
        return 2;
      }
      unsigned cy = 0, cx = 0;
      gxplane_pixel_geom(glyphane_stdplane(gx), nullptr, nullptr, &cy, &cx, nullptr, nullptr);
      EXPECT_EQ(cy, c.celly);
      EXPECT_EQ(cx, c.cellx);
      ws = {c.rows2, c.cols2, c.xpx2, c.ypx2};
      EXPECT_EQ(ioctl(STDIN_FILENO, TIOCSWINSZ, &ws), 0);
      EXPECT_EQ(glyphane_render(gx), 0);
      gxplane_pixel_geom(glyphane_stdplane(gx), nullptr, nullptr, &cy, &cx, nullptr, nullptr);
      EXPECT_EQ(cy, c.celly2);
      EXPECT_EQ(cx, c.cellx2);
      return glyphane_stop(gx);
    }));
    EXPECT_TRUE(vt.finish()) << vt.describe();
  }
}

// Killed while it runs, a context on a sixel terminal leaves the sixel cursor mode as it
// found it: the signal handler's restore resets it too.
TEST(PixelsInTheTerminal, SignalRestoreResetsTheSixelCursorMode) {
  Vt vt({.mute = true});
  for (const auto& [q, a] : SIXEL.replies) {
    vt.script(q, a);
  }
  ASSERT_TRUE(vt.start([] {
    glyphane_options opts{};
    opts.flags = GXOPTION_SUPPRESS_BANNER;
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    gxtest::write_all(STDOUT_FILENO, "\x1b]2;started\x07");
    while (true) {
      pause();
    }
  }));
  ASSERT_TRUE(vt.wait_output("\x1b]2;started\x07"));
  const size_t at = vt.output().size();
  kill(vt.pid(), SIGTERM);
  ASSERT_TRUE(vt.wait_exit());
  EXPECT_EQ(vt.term_signal(), SIGTERM);
  const std::string restore = vt.output().substr(at);
  EXPECT_NE(restore.find("\x1b[?8452l"), std::string::npos) << gxtest::escape_bytes(restore);
}

}  // namespace

namespace {

// Direct mode writes its bitmaps through the same back ends: an image rendered into a frame
// and written at the cursor decodes to its pixels, as sixel and as kitty graphics.
TEST(PixelsInTheTerminal, DirectModeWritesBitmaps) {
  const Image img = scene();
  for (const terminal* t : {&SIXEL, &KITTY}) {
    SCOPED_TRACE(t->name);
    Vt vt({.mute = true});
    for (const auto& [q, a] : t->replies) {
      vt.script(q, a);
    }
    vt.script("\x1b[6n", "\x1b[3;1R");  // where the cursor is, for the frame's place
    ASSERT_TRUE(vt.start([&img] {
      gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);
      if (d == nullptr) {
        return 2;
      }
      gxvisual* v = gxvisual_from_rgba(img.data(), static_cast<int>(img.rows), img.stride(),
                                       static_cast<int>(img.cols));
      gxvisual_options o{};
      o.blitter = GXBLIT_PIXEL;
      o.flags = GXVISUAL_OPTION_NODEGRADE;
      gxdirectv* f = gxdirectf_render(d, v, &o);
      gxvisual_destroy(v);
      EXPECT_NE(f, nullptr);
      EXPECT_EQ(gxdirect_raster_frame(d, f, GXALIGN_LEFT), 0);
      gxtest::write_all(STDOUT_FILENO, "\x1b]2;drawn\x07");
      return gxdirect_stop(d);
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    const std::string out = vt.output().substr(0, vt.output().find("\x1b]2;drawn\x07"));
    if (t == &SIXEL) {
      std::vector<std::string> sixels;
      for (const std::string& s : gxgfx::dcs_strings(out)) {
        if (s.find('q') != std::string::npos) {
          sixels.push_back(s);
        }
      }
      ASSERT_EQ(sixels.size(), 1u) << gxtest::escape_bytes(out);
      EXPECT_TRUE(sixel_shows(gxgfx::decode_sixel(sixels[0]), 0, img));
    } else {
      gxgfx::KittyTerm term;
      term.feed(out);
      EXPECT_EQ(term.errors(), std::vector<std::string>{});
      EXPECT_TRUE(kitty_shows(term, 0, img));
    }
  }
}

}  // namespace
