// The media library in the test terminal: started through its own entry points, it names
// itself in the banner, draws a decoded file's pixels as cells in their exact colours, and
// streams an animated GIF frame by frame through a streamer that renders each one.
#include <glyphane/direct.h>
#include <glyphane/glyphane.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "internal.h"
#include "mediafiles.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;
using gxtest::Rgb;
using gxtest::Vt;

std::string media(const char* name) {
  return std::string(GX_TEST_BINARY_DIR "/mediafiles/") + name;
}

// Written after each step: a window title, which libvterm takes without drawing anything.
std::string marker(const std::string& what) { return "\x1b]2;media " + what + "\x07"; }

// Where the stream's plane sits on the standard plane.
constexpr int kStreamRow = 3;

// ---- the child's side ----

bool wait_key(glyphane* gx, uint32_t want) {
  const timespec dl = deadline_in_ms(10000);
  gxinput ni{};
  return glyphane_get(gx, &dl, &ni) == want;
}

// Renders each frame, says so, and waits for the parent to have seen it.
int rendering_streamer(gxvisual*, gxvisual_options* vopts, const timespec*, void* curry) {
  auto* frames = static_cast<int*>(curry);
  glyphane* gx = gxplane_glyphane(vopts->n);
  if (glyphane_render(gx) != 0 ||
      !gxtest::write_all(1, marker("frame " + std::to_string((*frames)++))) || !wait_key(gx, 'n')) {
    return -1;
  }
  return 0;
}

int media_child() {
  glyphane_options opts{};
  glyphane* gx = glyphane_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  int status = 0;
  if (!glyphane_canopen_images(gx) || glyphane_canopen_videos(gx)) {
    status = 3;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  // The 4x2 file at its own size: one row of half blocks.
  gxvisual* v = gxvisual_from_file(media(gxmedia::kVt4x2).c_str());
  gxvisual_options vo{};
  vo.n = stdn;
  vo.blitter = GXBLIT_2x1;
  vo.scaling = GXSCALE_NONE;
  vo.flags = GXVISUAL_OPTION_NODEGRADE;
  if (status == 0 && (v == nullptr || gxvisual_blit(gx, v, &vo) != stdn)) {
    status = 4;
  }
  gxvisual_destroy(v);
  if (status == 0 &&
      (glyphane_render(gx) != 0 || !gxtest::write_all(1, marker("blit")) || !wait_key(gx, 'n'))) {
    status = 5;
  }
  // The GIF, frame by frame, into a plane of its own below the blit.
  gxvisual* gif = gxvisual_from_file(media(gxmedia::kThreeGif).c_str());
  gxvisual_options so{};
  so.n = stdn;
  so.y = kStreamRow;
  so.blitter = GXBLIT_2x1;
  so.flags = GXVISUAL_OPTION_CHILD_PLANE;
  int frames = 0;
  if (status == 0 &&
      (gif == nullptr || gxvisual_stream(gx, gif, 1.0f, rendering_streamer, &so, &frames) != 0)) {
    status = 6;
  }
  gxvisual_destroy(gif);
  if (status == 0 &&
      (glyphane_render(gx) != 0 || !gxtest::write_all(1, marker("after")) || !wait_key(gx, 'q'))) {
    status = 7;
  }
  if (glyphane_stop(gx) != 0 && status == 0) {
    status = 8;
  }
  return status;
}

// ---- the parent's side ----

Rgb rgb(uint32_t p) {
  return Rgb{uint8_t(gxpix::red(p)), uint8_t(gxpix::green(p)), uint8_t(gxpix::blue(p))};
}
Rgb rgb_hex(uint32_t rgb) { return Rgb{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)}; }

// The one colour a cell shows all over: its background under a blank, its foreground under a
// full block, either under a half block of one colour; none otherwise.
std::optional<Rgb> solid_colour(const gxtest::Cell& c) {
  if ((c.text.empty() || c.text == " ") && !c.bg_default) {
    return c.bg;
  }
  if (c.text == "█" && !c.fg_default) {
    return c.fg;
  }
  if ((c.text == "▀" || c.text == "▄") && !c.fg_default && !c.bg_default && c.fg == c.bg) {
    return c.fg;
  }
  return std::nullopt;
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

TEST(MediaInTheTerminal, BannerCellsAndAStream) {
  Vt vt({.timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(media_child));
  size_t from = 0;
  const auto step = [&](const std::string& what) {
    const std::string m = marker(what);
    const testing::AssertionResult seen = vt.wait_output(m, from);
    if (seen) {
      from = vt.output().find(m, from) + m.size();
    }
    return seen;
  };
  ASSERT_TRUE(step("blit"));
  // The media library's own line, once (the pty turns its "\r\n" into "\r\r\n").
  EXPECT_EQ(count(vt.output(), "openimageio"), 1u);
  EXPECT_NE(vt.output().find("\nopenimageio 2.4.7\r"), std::string::npos)
      << gxtest::escape_bytes(vt.output());
  const gxpix::Image img = gxmedia::vt4x2();
  for (int x = 0; x < 4; ++x) {
    SCOPED_TRACE(x);
    const gxtest::Cell c = vt.cell(0, x);
    EXPECT_EQ(c.text, "▀");
    EXPECT_EQ(c.fg, rgb(img.at(0, unsigned(x))));
    EXPECT_EQ(c.bg, rgb(img.at(1, unsigned(x))));
  }
  EXPECT_EQ(vt.cell(0, 4).text, "");
  ASSERT_TRUE(vt.send("n"));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(step("frame " + std::to_string(i)));
    const Rgb want = rgb_hex(gxmedia::kGifColours[i]);
    // The whole 32x32 frame: 16 rows of 32 cells below the blit.
    for (const auto& [y, x] : {std::pair{0, 0}, {15, 31}, {7, 20}}) {
      EXPECT_EQ(solid_colour(vt.cell(kStreamRow + y, x)), want) << y << "/" << x;
    }
    EXPECT_EQ(solid_colour(vt.cell(kStreamRow + 16, 0)), std::nullopt);
    EXPECT_EQ(solid_colour(vt.cell(kStreamRow, 32)), std::nullopt);
    ASSERT_TRUE(vt.send("n"));
  }
  // The stream's plane went with the stream.
  ASSERT_TRUE(step("after"));
  EXPECT_EQ(solid_colour(vt.cell(kStreamRow, 0)), std::nullopt);
  EXPECT_EQ(vt.cell(0, 0).text, "▀");
  ASSERT_TRUE(vt.send("q"));
  EXPECT_TRUE(vt.finish()) << vt.describe();
}

// Direct mode through the media library's entry point: the table is there for its images.
TEST(MediaInTheTerminal, DirectModeStartsWithTheTable) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    gxdirect* d = gxdirect_init(nullptr, nullptr, 0);
    if (d == nullptr) {
      return 2;
    }
    const bool images = glyphane_canopen_images(nullptr);
    const bool videos = glyphane_canopen_videos(nullptr);
    if (gxdirect_stop(d) != 0) {
      return 3;
    }
    return images && !videos ? 0 : 4;
  }));
  EXPECT_TRUE(vt.finish()) << vt.describe();
}

}  // namespace
