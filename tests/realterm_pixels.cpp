// Bitmaps in real terminals: xterm as a VT340 (with window reports, and with its default
// resources, where the pixel size comes from the descriptor), kitty at its interrogated
// animated level and at the static and self-referencing levels the program installs, mlterm
// and foot. tests/progs/bitmaps draws a generated image, covers one of its cells with a green
// plane and moves the plane away; on each screenshot the test finds the image by its pixels,
// compares them with the source (kitty exactly, sixel terminals within their colour steps)
// and checks the covered cell.
#include <glyphane/glyphane.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "realterm.h"

namespace {

using gxtest::Image;
using gxtest::Millis;
using gxtest::Rect;
using gxtest::Rgb;

const std::string kProgram = GX_TEST_BINARY_DIR "/progs/bitmaps";
constexpr Rgb MARK = {0xff, 0x80, 0x00};
constexpr Rgb GREEN = {0x00, 0xff, 0x00};
constexpr uint32_t BLOCKS[] = {0x2060e0, 0xe06020, 0x60a060, 0xa0e020, 0xe0e0e0, 0x20a0a0};
constexpr int kImageRows = 80;
constexpr int kImageCols = 120;
constexpr Millis kStartLimit{20000};
constexpr Millis kLimit{5000};

// The source pixel (y, x) of the program's image (see tests/progs/bitmaps.cpp).
Rgb source(int y, int x) {
  uint32_t rgb;
  if (x < 60) {
    rgb = BLOCKS[(y / 40) * 3 + x / 20];
  } else {
    const int b = y * 255 / (kImageRows - 1);
    rgb = static_cast<uint32_t>(255 - b) << 16 | static_cast<uint32_t>(b);
  }
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
          static_cast<uint8_t>(rgb)};
}

struct terminal_case {
  const char* name;
  bool wayland;
  std::vector<std::string> argv;  // the program and DIR follow
  int bitmaps;                    // gxpixelimpl_e
  bool exact;                     // kitty: pixels exactly the source
};

bool black(Rgb c) { return c.r < 24 && c.g < 24 && c.b < 24; }

// The bounding box of the pixels that are neither black, nor green, nor the mark, within
// the area (inside the cell grid, so no window border counts).
Rect image_box(const Image& img, Rect area) {
  int x0 = area.x + area.w, y0 = area.y + area.h, x1 = area.x - 1, y1 = area.y - 1;
  for (int y = area.y; y < area.y + area.h; ++y) {
    for (int x = area.x; x < area.x + area.w; ++x) {
      const Rgb c = img.at(x, y);
      if (black(c) || gxtest::near(c, GREEN, 24) || gxtest::near(c, MARK, 24)) {
        continue;
      }
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  return x1 < x0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The image at `at` against the source, skipping the pixels `skip` holds (screen
// coordinates): exact, or within 3 on the blocks and at least 28 dB on the gradient.
testing::AssertionResult shows_source(const Image& img, Rect at, bool exact, Rect skip = {}) {
  int bad = 0;
  std::string first;
  double se = 0;
  int n = 0;
  for (int y = 0; y < kImageRows; ++y) {
    for (int x = 0; x < kImageCols; ++x) {
      const int sx = at.x + x;
      const int sy = at.y + y;
      if (!skip.empty() && sx >= skip.x && sx < skip.x + skip.w && sy >= skip.y &&
          sy < skip.y + skip.h) {
        continue;
      }
      const Rgb got = img.at(sx, sy);
      const Rgb want = source(y, x);
      if (x >= 60 && !exact) {
        for (const auto& [a, b] : {std::pair{got.r, want.r}, {got.g, want.g}, {got.b, want.b}}) {
          se += (double(a) - double(b)) * (double(a) - double(b));
        }
        n += 3;
        continue;
      }
      if (exact ? !(got == want) : !gxtest::near(got, want, 3)) {
        if (bad++ == 0) {
          std::ostringstream o;
          o << y << "/" << x << " shows " << got << " for " << want;
          first = o.str();
        }
      }
    }
  }
  if (bad) {
    return testing::AssertionFailure() << bad << " pixels differ, the first " << first;
  }
  if (n) {
    const double db = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / n));
    if (db < 28) {
      return testing::AssertionFailure() << "the gradient at " << db << " dB";
    }
  }
  return testing::AssertionSuccess();
}

void run_terminal(const terminal_case& c) {
  char tmpl[] = "/tmp/gx-bitmaps-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  chmod(dir.c_str(), 0755);
  gxtest::XServer x;
  gxtest::WaylandServer w;
  gxtest::Shots scr;
  scr.path = dir + "/shot.ppm";
  gxtest::Background term;
  std::vector<std::string> argv = c.argv;
  // The program and its directory go where the terminal takes its command.
  for (std::string& a : argv) {
    if (a == "PROG") {
      a = kProgram;
    } else if (a == "DIR") {
      a = dir;
    }
  }
  if (c.wayland) {
    ASSERT_TRUE(w.start(dir));
    ASSERT_TRUE(w.make_writable(dir));
    ASSERT_TRUE(w.launch(term, argv, dir + "/terminal.log"));
    scr.w = &w;
  } else {
    ASSERT_TRUE(x.start());
    ASSERT_TRUE(x.launch(term, argv, dir + "/terminal.log"));
    scr.x = &x;
  }
  ASSERT_TRUE(gxtest::wait_file(dir + "/frame-0", kStartLimit))
      << c.name << " did not start the program: " << term.describe()
      << "\nits report: " << gxtest::read_file(dir + "/info");
  std::map<std::string, std::string> info = gxtest::read_info(dir + "/info");
  EXPECT_EQ(info["bitmaps"], std::to_string(c.bitmaps));

  // The mark gives the grid.
  Image img;
  ASSERT_TRUE(scr.until(
      &img, [](const Image& i) { return !gxtest::find_colour(i, MARK, 4).empty(); }, "the mark",
      kLimit));
  const Rect mark = gxtest::find_colour(img, MARK, 4);
  const gxtest::Grid g = {mark.x, mark.y, mark.w / 4, mark.h / 2};
  ASSERT_GT(g.ch, 0);
  // The image and a cell around it, inside the grid.
  const Rect area = {g.x0 + 2 * g.cw, g.y0 + g.ch, kImageCols + 2 * g.cw, kImageRows + 2 * g.ch};
  const Rect want = {g.x0 + 3 * g.cw, g.y0 + 2 * g.ch, kImageCols, kImageRows};
  auto drawn = [&](const Image& i) { return image_box(i, area).w == kImageCols; };
  ASSERT_TRUE(scr.until(&img, drawn, "the image", kLimit));
  const Rect box = image_box(img, area);
  EXPECT_EQ(box.x, want.x) << box;
  EXPECT_EQ(box.y, want.y) << box;
  EXPECT_EQ(box.w, kImageCols) << box;
  EXPECT_EQ(box.h, kImageRows) << box;
  EXPECT_TRUE(shows_source(img, want, c.exact));

  // The image's cell (1,1), the screen's (3,4), under a green plane.
  const Rect covered = g.cell(3, 4);
  ASSERT_TRUE(gxtest::command_file(dir, 'n'));
  ASSERT_TRUE(gxtest::wait_file(dir + "/frame-1", kLimit));
  EXPECT_TRUE(scr.until(
      &img,
      [&](const Image& i) {
        return gxtest::count_colour(i, GREEN, 8, covered) == covered.w * covered.h;
      },
      "the covered cell green", kLimit))
      << gxtest::count_colour(img, GREEN, 8, covered) << " of " << covered.w * covered.h
      << " green";
  EXPECT_TRUE(shows_source(img, want, c.exact, covered));

  // The plane moved away: the image is whole again, the plane green where it went.
  ASSERT_TRUE(gxtest::command_file(dir, 'n'));
  ASSERT_TRUE(gxtest::wait_file(dir + "/frame-2", kLimit));
  const Rect moved = g.cell(12, 40);
  EXPECT_TRUE(scr.until(
      &img,
      [&](const Image& i) {
        return gxtest::count_colour(i, GREEN, 8, covered) == 0 &&
               gxtest::count_colour(i, GREEN, 8, moved) == moved.w * moved.h;
      },
      "the plane moved away", kLimit));
  EXPECT_TRUE(shows_source(img, want, c.exact));

  ASSERT_TRUE(gxtest::command_file(dir, 'q'));
  ASSERT_TRUE(gxtest::wait_file(dir + "/stopped", kLimit)) << term.describe();
  EXPECT_EQ(gxtest::read_file(dir + "/stopped"), "");
  term.stop();
  if (!testing::Test::HasFailure()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  } else {
    ADD_FAILURE() << "the screenshots and logs are in " << dir;
  }
}

std::vector<std::string> kitty(const char* level = nullptr) {
  std::vector<std::string> a = {"kitty",
                                "--config",
                                "NONE",
                                "-o",
                                "initial_window_width=640",
                                "-o",
                                "initial_window_height=400",
                                "PROG",
                                "DIR"};
  if (level) {
    a.emplace_back(level);
  }
  return a;
}

TEST(RealTerminals, Bitmaps) {
  const terminal_case kCases[] = {
      {"xterm as a VT340, window reports allowed",
       false,
       {"xterm", "-ti", "vt340", "-xrm", "XTerm*allowWindowOps: true", "-geometry", "80x24+0+0",
        "-e", "PROG", "DIR"},
       GXPIXEL_SIXEL,
       false},
      {"xterm as a VT340, default resources",
       false,
       {"xterm", "-ti", "vt340", "-geometry", "80x24+0+0", "-e", "PROG", "DIR"},
       GXPIXEL_SIXEL,
       false},
      {"kitty, animated", false, kitty(), GXPIXEL_KITTY_ANIMATED, true},
      {"kitty, static", false, kitty("static"), GXPIXEL_KITTY_STATIC, true},
      {"kitty, self-referencing", false, kitty("selfref"), GXPIXEL_KITTY_SELFREF, true},
      {"mlterm",
       false,
       {"mlterm", "--sb=false", "-g", "80x24+0+0", "-e", "PROG", "DIR"},
       GXPIXEL_SIXEL,
       false},
      {"foot", true, {"foot", "PROG", "DIR"}, GXPIXEL_SIXEL, false},
  };
  for (const terminal_case& c : kCases) {
    SCOPED_TRACE(c.name);
    run_terminal(c);
  }
}

}  // namespace
