// Direct mode's bitmaps from files, through the media library, on the test terminal scripted
// as a sixel terminal and as kitty at its animated and static levels (pixelterms.h: cells of
// 20x10 pixels). gxdirect_render_image,
// gxdirect_render_frame and gxdirect_stream write generated PNGs and a GIF below earlier
// output, with room below and near the bottom; the parent cuts the DCS and APC strings out of
// the bytes between marks and decodes them (the tests' sixel decoder, their model of a kitty
// terminal) back to the pixels the files hold, and finds each image where the cursor was when
// it began and the cursor where a cell frame of as many rows leaves it.
#include <glyphane/direct.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "directtest.h"
#include "graphics.h"
#include "internal.h"
#include "mediafiles.h"
#include "pixels.h"
#include "pixelterms.h"
#include "screen.h"
#include "vtpty.h"

namespace {

using gxpix::Image;
using gxtest::Millis;
using gxtest::Vt;
using namespace gxtest::direct;

std::string media_path(const char* name) {
  return std::string(GX_TEST_BINARY_DIR "/mediafiles/") + name;
}

using gxtest::PixelTerminal;
const PixelTerminal* const kTerminals[] = {&gxtest::SIXEL_TERMINAL, &gxtest::KITTY_TERMINAL,
                                           &gxtest::KITTY_STATIC_TERMINAL};

// Runs body on a direct-mode context of the media library started on `row` after the
// earlier output, and checks that it found the terminal's pixel back end.
std::function<int()> pixel_scenario(const PixelTerminal& t, int row,
                                    std::function<void(gxdirect*)> body) {
  const gxpixelimpl_e impl = t.impl;
  return [row, body, impl] {
    earlier_output(row);
    gxdirect* d = gxdirect_init(nullptr, nullptr, 0);
    if (d == nullptr) {
      return 2;
    }
    EXPECT_EQ(gxdirect_check_pixel_support(d), 1);
    EXPECT_EQ(d->tcache.pixel_implementation, impl);
    body(d);
    mark(d, "stop");
    EXPECT_EQ(gxdirect_stop(d), 0);
    return 0;
  };
}

void report_cursor(gxdirect* d) {
  unsigned y = 0;
  unsigned x = 0;
  EXPECT_EQ(gxdirect_cursor_yx(d, &y, &x), 0);
  fprintf(stderr, "at %u %u\n", y, x);
}

// What the scenario wrote to standard error, less the sanitizer runtime's own notes (lines
// opening with "=="): a child forked from this threaded process is told at its leak check
// that the parent's threads were not suspended.
std::string reported(const Vt& vt) {
  std::string kept;
  const std::string& err = vt.stderr_output();
  for (size_t at = 0; at < err.size();) {
    const size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    if (err.compare(at, 2, "==") != 0) {
      kept.append(err, at, end - at);
    }
    at = end;
  }
  return kept;
}

// The output up to the end of a mark.
std::string_view until_mark(const Vt& vt, const std::string& name) {
  const std::string m = mark_text(name);
  const size_t at = vt.output().find(m);
  return std::string_view(vt.output()).substr(0, at == std::string::npos ? 0 : at + m.size());
}

// Where the cursor is, as libvterm takes the output, when the first graphics string after
// the mark begins.
gxtest::Pos drawn_at(const Vt& vt, const PixelTerminal& t, const std::string& name) {
  const std::string& out = vt.output();
  const size_t from = out.find(mark_text(name));
  const std::string intro = t.impl == GXPIXEL_SIXEL ? "\x1bP" : "\x1b_G";
  const size_t at = from == std::string::npos ? from : out.find(intro, from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << gxtest::escape_bytes(intro) << " after " << name;
    return {-1, -1};
  }
  gxtest::Screen s(vt.rows(), vt.cols());
  s.feed(std::string_view(out).substr(0, at));
  return s.cursor();
}

// A sixel's height in cells of 20 pixel rows: its bands of 6 rows round it up first.
int sixel_rows(unsigned px) { return static_cast<int>((px + 5) / 6 * 6 + 19) / 20; }
int kitty_rows(unsigned px) { return static_cast<int>(px + 19) / 20; }

// Files written whole with the pixel blitter at their own size: each decodes to its pixels,
// drawn where the cursor was (aligned), or, on the last rows, where a cell frame of as many
// rows would go once the screen scrolled; the cursor ends on the line below it.
TEST(MediaPixels, ImagesDecodeToTheirPixels) {
  struct Case {
    const char* name;
    const char* file;
    Image img;
    gxalign_e align;
    int start_row;
    int col;  // the image's column: aligned against its 6 or 3 cells
  };
  const Case cases[] = {
      {"a gradient, room below", gxmedia::kGradPng, gxmedia::gradient(), GXALIGN_LEFT, 4, 0},
      {"checks with a hole, centred", gxmedia::kHolePng, gxmedia::hole(), GXALIGN_CENTER, 4, 38},
      {"a gradient from the last row", gxmedia::kGradPng, gxmedia::gradient(), GXALIGN_RIGHT, 23,
       74},
  };
  for (const PixelTerminal* t : kTerminals) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t->name) + ", " + c.name);
      Vt vt({.timeout = Millis{10000}});
      gxtest::script_terminal(vt, *t);
      ASSERT_TRUE(vt.start(pixel_scenario(*t, c.start_row, [&c](gxdirect* d) {
        mark(d, "a");
        EXPECT_EQ(gxdirect_render_image(d, media_path(c.file).c_str(), c.align, GXBLIT_PIXEL,
                                        GXSCALE_NONE),
                  0);
        mark(d, "b");
        report_cursor(d);
      })));
      ASSERT_TRUE(vt.finish()) << vt.describe();
      EXPECT_TRUE(gxtest::bytes_show(*t, between(vt, "a", "b"), c.img));
      const int rows = t->impl == GXPIXEL_SIXEL ? sixel_rows(c.img.rows) : kitty_rows(c.img.rows);
      // From the last row, the screen scrolls what the rows and the line below need.
      const int row = std::min(c.start_row, 23 - rows);
      const gxtest::Pos at = drawn_at(vt, *t, "a");
      EXPECT_EQ(at.row, row);
      EXPECT_EQ(at.col, c.col);
      EXPECT_EQ(reported(vt),
                "at " + std::to_string(row + rows) + " " + std::to_string(c.col) + "\n");
      expect_earlier_output(vt, row);
      // libvterm draws no graphics: no text leaks where the image is.
      for (int r = row; r < 24; ++r) {
        EXPECT_EQ(vt.row_text(r), "") << "row " << r;
      }
    }
  }
}

// A frame of a file limited to cells of the pixel blitter: at most that many cells, the
// image's own size under a larger limit; it decodes to the file's colour.
TEST(MediaPixels, FileFramesTakeTheirLimits) {
  struct Case {
    int ymax, xmax;
    unsigned rows, cols;  // the frame's cells
    unsigned pixy, pixx;  // the image drawn
    unsigned sixel_pixy;  // its rows as a sixel: whole bands that fit the limit
  };
  // three.gif's first frame, 32x32 of red.
  const Case cases[] = {
      {0, 0, 2, 4, 32, 32, 32},
      {1, 2, 1, 2, 20, 20, 18},
      {100, 100, 2, 4, 32, 32, 32},
  };
  for (const PixelTerminal* t : {&gxtest::SIXEL_TERMINAL, &gxtest::KITTY_TERMINAL}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t->name) + ", limits " + std::to_string(c.ymax) + "x" +
                   std::to_string(c.xmax));
      Vt vt({.timeout = Millis{10000}});
      gxtest::script_terminal(vt, *t);
      ASSERT_TRUE(vt.start(pixel_scenario(*t, 2, [&c](gxdirect* d) {
        gxdirectv* f = gxdirect_render_frame(d, media_path(gxmedia::kThreeGif).c_str(),
                                             GXBLIT_PIXEL, GXSCALE_NONE, c.ymax, c.xmax);
        ASSERT_NE(f, nullptr);
        fprintf(stderr, "%u %u\n", f->leny, f->lenx);
        mark(d, "a");
        EXPECT_EQ(gxdirect_raster_frame(d, f, GXALIGN_LEFT), 0);
        mark(d, "b");
      })));
      ASSERT_TRUE(vt.finish()) << vt.describe();
      EXPECT_EQ(reported(vt), std::to_string(c.rows) + " " + std::to_string(c.cols) + "\n");
      const bool sixel = t->impl == GXPIXEL_SIXEL;
      Image red(sixel ? c.sixel_pixy : c.pixy, c.pixx);
      red.px.assign(red.px.size(), gxpix::from_rgb(gxmedia::kGifColours[0]));
      EXPECT_TRUE(gxtest::bytes_show(*t, between(vt, "a", "b"), red));
    }
  }
}

// What the streamer is given: the context, to mark the output after each frame.
struct stream_watch {
  gxdirect* d = nullptr;
  int frames = 0;
};
int watch_frames(gxvisual*, gxvisual_options*, const timespec*, void* curry) {
  auto* w = static_cast<stream_watch*>(curry);
  mark(w->d, ("frame" + std::to_string(w->frames++)).c_str());
  return 0;
}

// three.gif's frames (red, green, blue, 32x32: 2x4 cells) streamed as bitmaps: each frame
// decodes to its colour where the first was drawn, with room below and from the last row;
// in kitty's model the previous frame's image is gone once the next is drawn.
TEST(MediaPixels, AGifStreamsInPlace) {
  for (const PixelTerminal* t : kTerminals) {
    for (const int start : {4, 23}) {
      SCOPED_TRACE(std::string(t->name) + ", from row " + std::to_string(start));
      Vt vt({.timeout = Millis{10000}});
      gxtest::script_terminal(vt, *t);
      ASSERT_TRUE(vt.start(pixel_scenario(*t, start, [](gxdirect* d) {
        stream_watch w{d};
        gxvisual_options o{};
        o.blitter = GXBLIT_PIXEL;
        o.flags = GXVISUAL_OPTION_NODEGRADE;
        mark(d, "a");
        EXPECT_EQ(gxdirect_stream(d, media_path(gxmedia::kThreeGif).c_str(), watch_frames, &o, &w),
                  0);
        EXPECT_EQ(w.frames, 3);
        report_cursor(d);
      })));
      ASSERT_TRUE(vt.finish()) << vt.describe();
      const int row = std::min(start, 23 - 2);
      EXPECT_EQ(reported(vt), "at " + std::to_string(row + 2) + " 0\n");
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        Image solid(gxmedia::kGifSide, gxmedia::kGifSide);
        solid.px.assign(solid.px.size(), gxpix::from_rgb(gxmedia::kGifColours[i]));
        const std::string from = i == 0 ? "a" : "frame" + std::to_string(i - 1);
        if (t->impl == GXPIXEL_SIXEL) {
          EXPECT_TRUE(gxtest::sixel_shows(between(vt, from, "frame" + std::to_string(i)), solid));
        } else {
          gxgfx::KittyTerm term;
          term.feed(until_mark(vt, "frame" + std::to_string(i)));
          EXPECT_TRUE(gxtest::kitty_shows(term, solid));
        }
        const gxtest::Pos at = drawn_at(vt, *t, from);
        EXPECT_EQ(at.row, row);
        EXPECT_EQ(at.col, 0);
      }
      expect_earlier_output(vt, row);
    }
  }
}

}  // namespace
