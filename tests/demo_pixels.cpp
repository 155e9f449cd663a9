// The picture demos on the test terminal scripted as a sixel terminal (its replies to the
// sixel, cell-size and device-attribute queries): box's ships, kiosk's pixel row, intro's
// picture, trans's image and yield's maps go out as sixel images that decode, and the whole
// default sequence ends 0 there. libvterm draws no graphics; the images are read from the
// raw output with the tests' own decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "command.h"
#include "demoseq.h"
#include "demotest.h"
#include "graphics.h"
#include "screen.h"
#include "vtpty.h"

namespace {

using gxtest::demo_argv;
using gxtest::kDemo;
using gxtest::Millis;
using gxtest::Vt;

const std::string kData = GX_TEST_BINARY_DIR "/../data";

// 10 x 20 pixel cells at 80x24, 256 colour registers, DA1 with the sixel attribute.
const std::vector<std::pair<std::string, std::string>> kSixelReplies = {
    {"\x1b[?1;1;0S", "\x1b[?1;0;256S"},
    {"\x1b[14t", "\x1b[4;480;800t"},
    {"\x1b[18t", "\x1b[8;24;80t"},
    {"\x1b[c", "\x1b[?62;4c"}};

void script_sixel(Vt& vt) {
  for (const auto& [q, a] : kSixelReplies) {
    vt.script(q, a);
  }
}

// The sixel images in the output: those that paint something, the largest of them in
// pixels, and those that do not decode.
struct SixelCount {
  int good = 0;
  int bad = 0;
  int widest = 0, tallest = 0;
  std::string first_error;
};

SixelCount count_sixels(const std::string& out) {
  SixelCount c;
  for (const std::string& dcs : gxgfx::dcs_strings(out)) {
    // DCS strings that are not sixel (a terminal query's answer is never written) start
    // with other final bytes; a sixel string's parameters end in 'q'.
    const size_t q = dcs.find('q');
    if (q == std::string::npos || dcs.find_first_not_of("0123456789;", 2) != q) {
      continue;
    }
    const gxgfx::Sixel s = gxgfx::decode_sixel(dcs);
    if (!s.error.empty()) {
      if (c.bad++ == 0) {
        c.first_error = s.error + " in " + gxtest::escape_bytes(dcs.substr(0, 80));
      }
      continue;
    }
    // An image whose cells above it all hide (a ship under the boxes) paints nothing.
    bool painted = false;
    for (int r : s.reg) {
      painted = painted || r >= 0;
    }
    if (!painted) {
      continue;
    }
    ++c.good;
    c.widest = std::max(c.widest, s.cols);
    c.tallest = std::max(c.tallest, s.rows);
  }
  return c;
}

// Each demo alone: its images are sixel, decode, and are at least the given size in pixels.
TEST(DemoPixels, PicturesGoOutAsSixel) {
  struct Case {
    char letter;
    const char* name;
    int min_images;
    int min_cols, min_rows;  // the largest image's least size
  };
  // box: three ships of 12 x 6 cells; kiosk: each picture once through the pixel blitter;
  // intro: the glow beside the title; trans: glyphane.png on the panel; yield: the map.
  const Case cases[] = {{'b', "box", 3, 100, 100},
                        {'k', "kiosk", 4, 200, 200},
                        {'i', "intro", 1, 100, 100},
                        {'t', "trans", 1, 100, 20},
                        {'y', "yield", 1, 400, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxtest::ReportDir dir;
    Vt vt({.rows = 24, .cols = 80, .timeout = Millis{60000}});
    script_sixel(vt);
    ASSERT_TRUE(vt.start(
        demo_argv({"-c", "-d", "0.1", "-p", kData, "-J", dir.path(), std::string(1, c.letter)})));
    ASSERT_TRUE(vt.finish(0, Millis{120000}));
    const SixelCount n = count_sixels(vt.output());
    EXPECT_EQ(n.bad, 0) << n.first_error;
    EXPECT_GE(n.good, c.min_images);
    EXPECT_GE(n.widest, c.min_cols);
    EXPECT_GE(n.tallest, c.min_rows);
    EXPECT_NE(gxtest::read_file(dir.path()).find("\"" + std::string(c.name) + "\""),
              std::string::npos);
  }
}

// Kiosk's last stage of each picture is the pixel blitter's, drawn: its caption comes with
// the picture's size and scale rather than "not available" (the sextant stage before it has
// none, so no scale line is left over from it).
TEST(DemoPixels, KioskPixelRowAvailable) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{60000}});
  script_sixel(vt);
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0.1", "-p", kData, "k"})));
  ASSERT_TRUE(vt.finish(0, Millis{120000}));
  gxtest::Screen s(24, 80);
  const std::string& out = vt.output();
  bool drawn = false;
  for (size_t at = 0; at < out.size() && !drawn; at += 64) {
    s.feed(std::string_view(out).substr(at, 64));
    drawn = s.row_text(9).find("pixelblitter") != std::string::npos &&
            s.row_text(13).find("pixels -> cell") != std::string::npos;
  }
  EXPECT_TRUE(drawn);
}

// The whole default sequence on the sixel terminal at -d 0: status 0 and the table's rows.
TEST(DemoPixels, DefaultSequenceEndsZero) {
  gxtest::ReportDir dir;
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{120000}, .stty = true});
  script_sixel(vt);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0", "-p", kData, "-J", dir.path()})));
  ASSERT_TRUE(vt.finish(0, Millis{300000}));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(vt.stty(), vt.initial_stty());
  std::string text;
  for (const std::string& line : vt.scrollback()) {
    text += line + "\n";
  }
  text += vt.screen_text();
  EXPECT_TRUE(gxtest::default_sequence_ok(gxtest::summary_table(text), dir.path(), wall)) << text;
  EXPECT_EQ(count_sixels(vt.output()).bad, 0);
}

}  // namespace
