// Direct mode's images in the test terminal, below 40 lines of earlier output: visuals made in
// memory drawn by each cell blitter (at their own size, fitted, stretched, limited, aligned),
// every cell libvterm shows against the cell the same blitter puts on a plane of a context
// without a terminal; the sizes that leave nothing to draw refused; bitmaps through a pixel
// back end of the test's own that records its calls; files and streams through a media table
// of the test's own.
#include <glyphane/direct.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "blitset.h"
#include "directtest.h"
#include "internal.h"
#include "offline-context.h"
#include "pixels.h"
#include "sprite.h"
#include "visual-details.h"
#include "vtpty.h"
#include "watch.h"

// The test's media library keeps a visual's frame count and the frame it shows.
struct gxvisual_details {
  unsigned frame = 0;
  unsigned frames = 1;
  int fail_at = -1;  // the frame whose decoding fails; -1: none
};

namespace {

using gxpix::Image;
using gxtest::Vt;
using namespace gxtest::direct;

// ---- the images ----

// The checkerboard with its one transparent pixel.
Image checkerboard_with_hole(unsigned rows, unsigned cols) {
  Image img =
      gxpix::checkerboard(rows, cols, 1, gxpix::rgba(250, 240, 10), gxpix::rgba(5, 10, 200));
  img.set(rows / 2, cols / 3, gxpix::rgba(90, 90, 90, 0));
  return img;
}

// Frame k of a stream: a gradient whose colours change with k, so that each frame differs.
Image stream_frame(unsigned k, unsigned rows, unsigned cols) {
  Image img(rows, cols);
  for (unsigned y = 0; y < rows; ++y) {
    for (unsigned x = 0; x < cols; ++x) {
      img.set(y, x, gxpix::rgba(40 * k + 10, 20 * y + 5, 8 * x + 3));
    }
  }
  return img;
}

// What the child reports after drawing a frame: its size and where the cursor ended.
struct FrameReport {
  unsigned rows = 0, cols = 0, cury = 0, curx = 0;
};
bool parse_report(const std::string& err, FrameReport* r) {
  const size_t at = err.find("frame ");
  return at != std::string::npos && sscanf(err.c_str() + at, "frame %u %u at %u %u", &r->rows,
                                           &r->cols, &r->cury, &r->curx) == 4;
}

// In the child: renders the visual of img with o and writes it aligned; reports the frame.
void draw_and_report(gxdirect* d, const Image& img, const gxvisual_options& o, gxalign_e align) {
  gxcapabilities& caps = d->tcache.caps;
  caps.quadrants = caps.sextants = true;  // libvterm shows every glyph
  gxvisual* v = visual_of(img);
  gxdirectv* f = gxdirectf_render(d, v, &o);
  gxvisual_destroy(v);  // the frame keeps nothing of it
  if (f == nullptr) {
    ADD_FAILURE() << "no frame";
    return;
  }
  const unsigned rows = f->leny;
  const unsigned cols = f->lenx;
  EXPECT_EQ(f->pile, nullptr);
  EXPECT_STREQ(f->name, "fake");
  EXPECT_EQ(gxdirect_raster_frame(d, f, align), 0);
  unsigned y = 0;
  unsigned x = 0;
  EXPECT_EQ(gxdirect_cursor_yx(d, &y, &x), 0);
  fprintf(stderr, "frame %u %u at %u %u\n", rows, cols, y, x);
}

// ---- cell frames ----

TEST(DirectImages, CellFramesShowWhatTheBlitterPutsOnAPlane) {
  struct Case {
    const char* name;
    gxblitter_e blit;
    Image img;
    gxscale_e scaling;
    unsigned leny, lenx;  // the options' limits in pixels
    gxalign_e align;
    unsigned rows, cols;    // the frame
    unsigned rpixy, rpixx;  // the pixels the image is scaled to; 0: its own size
    int col;                // where the frame starts
    uint64_t flags = 0;
    uint32_t transcolor = 0;
  };
  const Case cases[] = {
      {"1x1 gradient", GXBLIT_1x1, gxpix::gradient(8, 30), GXSCALE_NONE, 0, 0, GXALIGN_LEFT, 8, 30,
       0, 0, 0},
      {"half gradient, odd rows", GXBLIT_2x1, gxpix::gradient(15, 30), GXSCALE_NONE, 0, 0,
       GXALIGN_LEFT, 8, 30, 0, 0, 0},
      {"half checkerboard with a hole", GXBLIT_2x1, checkerboard_with_hole(12, 30), GXSCALE_NONE, 0,
       0, GXALIGN_LEFT, 6, 30, 0, 0, 0},
      {"quadrant checkerboard with a hole", GXBLIT_2x2, checkerboard_with_hole(12, 30),
       GXSCALE_NONE, 0, 0, GXALIGN_LEFT, 6, 15, 0, 0, 0},
      {"sextant gradient", GXBLIT_3x2, gxpix::gradient(12, 30), GXSCALE_NONE, 0, 0, GXALIGN_LEFT, 4,
       15, 0, 0, 0},
      {"braille checkerboard with a hole", GXBLIT_BRAILLE, checkerboard_with_hole(16, 30),
       GXSCALE_NONE, 0, 0, GXALIGN_LEFT, 4, 15, 0, 0, 0},
      {"1x1 centred", GXBLIT_1x1, gxpix::gradient(6, 20), GXSCALE_NONE, 0, 0, GXALIGN_CENTER, 6, 20,
       0, 0, 30},
      {"half on the right", GXBLIT_2x1, gxpix::gradient(6, 20), GXSCALE_NONE, 0, 0, GXALIGN_RIGHT,
       3, 20, 0, 0, 60},
      // Stretched over the terminal, one row short of it: 47 pixel rows, 23 cell rows.
      {"half stretched", GXBLIT_2x1, gxpix::gradient(15, 30), GXSCALE_STRETCH, 0, 0, GXALIGN_LEFT,
       23, 80, 47, 80, 0},
      // 10x40 fitted into 47x80 pixels: twice its size.
      {"half fitted", GXBLIT_2x1, gxpix::gradient(10, 40), GXSCALE_SCALE, 0, 0, GXALIGN_LEFT, 10,
       80, 20, 80, 0},
      {"half limited to 5x20 cells", GXBLIT_2x1, gxpix::gradient(16, 30), GXSCALE_NONE, 10, 20,
       GXALIGN_LEFT, 5, 20, 0, 0, 0},
      // Stretched over the 5x20 cells the limits give, one row short: 9 pixel rows by 40.
      {"quadrant stretched over its limits", GXBLIT_2x2, gxpix::gradient(16, 30), GXSCALE_STRETCH,
       10, 40, GXALIGN_LEFT, 4, 20, 9, 40, 0},
      {"1x1 wider than the terminal", GXBLIT_1x1, gxpix::gradient(4, 100), GXSCALE_NONE, 0, 0,
       GXALIGN_LEFT, 4, 80, 0, 0, 0},
      {"half with a transparent colour", GXBLIT_2x1, gxpix::with_colour(8, 20, 0x102030, 5),
       GXSCALE_NONE, 0, 0, GXALIGN_LEFT, 4, 20, 0, 0, 0, GXVISUAL_OPTION_TRANSCOLOR, 0x102030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start(direct_scenario(3, [&c](gxdirect* d) {
      gxvisual_options o{};
      o.blitter = c.blit;
      o.scaling = c.scaling;
      o.leny = c.leny;
      o.lenx = c.lenx;
      o.flags = c.flags | GXVISUAL_OPTION_NODEGRADE;
      o.transcolor = c.transcolor;
      draw_and_report(d, c.img, o, c.align);
    })));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    FrameReport r;
    ASSERT_TRUE(parse_report(vt.stderr_output(), &r)) << vt.stderr_output();
    EXPECT_EQ(r.rows, c.rows);
    EXPECT_EQ(r.cols, c.cols);
    // The cursor ends on the line below the frame, in its first column.
    EXPECT_EQ(r.curx, static_cast<unsigned>(c.col));
    const int top = static_cast<int>(r.cury) - static_cast<int>(r.rows);
    EXPECT_EQ(top, std::min(3, 23 - static_cast<int>(c.rows)));
    expect_cells(vt, top, c.col,
                 plane_cells(c.img, c.blit, c.rpixy, c.rpixx, c.flags, c.transcolor), c.rows,
                 c.cols);
    // Nothing beside it: the rows keep the frame's columns only.
    if (c.col + c.cols < 80) {
      EXPECT_EQ(vt.cell(top, c.col + static_cast<int>(c.cols)).text, "");
    }
    expect_earlier_output(vt, top);
  }
}

// Sizes that leave nothing to draw, and requests no blitter can serve: no frame, the reason
// logged, nothing written.
TEST(DirectImages, FramesOfNothingAreRefused) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(3, [](gxdirect* d) {
    loglevel = GXLOGLEVEL_ERROR;
    const Image small = gxpix::gradient(8, 8);
    const Image sliver = gxpix::gradient(1, 1000);
    struct Case {
      const char* name;
      const Image* img;
      gxvisual_options o;
      std::function<void()> setup;
    };
    auto opts = [](gxblitter_e b, gxscale_e s, unsigned leny = 0, unsigned lenx = 0,
                   uint64_t flags = 0) {
      gxvisual_options o{};
      o.blitter = b;
      o.scaling = s;
      o.leny = leny;
      o.lenx = lenx;
      o.flags = flags;
      return o;
    };
    // A recorded pixel back end whose cells are 5 pixels high and whose bitmaps grow in steps
    // of 6 rows.
    auto steps_of_six = [d] {
      d->tcache.cellpixy = 5;
      d->tcache.cellpixx = 5;
      d->tcache.sprixel_scale_height = 6;
      d->tcache.pixel_draw = [](const tinfo*, gxpile*, sprixel*, fbuf*, int, int) { return 0; };
      (void)set_pixel_blitter(
          [](gxplane*, int, const void*, int, int, const blitterargs*) { return 1; });
    };
    const Case cases[] = {
        // One row of space, less the row the cursor keeps, is none.
        {"stretched into one row", &small, opts(GXBLIT_2x1, GXSCALE_STRETCH, 2, 8), nullptr},
        {"fitted into no row", &sliver, opts(GXBLIT_2x1, GXSCALE_SCALE), nullptr},
        {"an unknown scaling", &small, opts(GXBLIT_2x1, static_cast<gxscale_e>(7)), nullptr},
        {"an unknown blitter", &small, opts(static_cast<gxblitter_e>(15), GXSCALE_NONE), nullptr},
        {"pixels without a back end", &small,
         opts(GXBLIT_PIXEL, GXSCALE_NONE, 0, 0, GXVISUAL_OPTION_NODEGRADE), nullptr},
        // 8 rows round up to 12, more than one cell of 5: trimmed by steps of 6, none is left.
        {"a bitmap trimmed to nothing", &small,
         opts(GXBLIT_PIXEL, GXSCALE_NONE, 5, 0, GXVISUAL_OPTION_NODEGRADE), steps_of_six},
    };
    mark(d, "a");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.setup) {
        c.setup();
      }
      gxvisual* v = visual_of(*c.img);
      EXPECT_EQ(gxdirectf_render(d, v, &c.o), nullptr);
      gxvisual_destroy(v);
    }
    gxvisual* v = visual_of(small);
    EXPECT_EQ(gxdirectf_render(nullptr, v, nullptr), nullptr);
    EXPECT_EQ(gxdirectf_render(d, nullptr, nullptr), nullptr);
    gxvgeom geom{};
    EXPECT_EQ(gxdirectf_geom(d, v, nullptr, nullptr), -1);
    EXPECT_EQ(gxdirectf_geom(nullptr, v, nullptr, &geom), -1);
    gxvisual_destroy(v);
    mark(d, "b");
    loglevel = GXLOGLEVEL_SILENT;
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(gxtest::escape_bytes(between(vt, "a", "b")), "");
  const std::string& err = vt.stderr_output();
  for (const char* msg : {":can't draw ", ":bad scaling 7\n", ":couldn't get a blitter for 15\n",
                          ":couldn't get a blitter for 6\n"}) {
    EXPECT_NE(err.find(msg), std::string::npos) << msg << "\n" << err;
  }
}

TEST(DirectImages, TheGeometryIsTheBlitsOnTheTerminal) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(3, [](gxdirect* d) {
    const Image img = gxpix::gradient(10, 40);
    gxvisual* v = visual_of(img);
    gxvisual_options o{};
    o.blitter = GXBLIT_2x1;
    o.scaling = GXSCALE_NONE;
    gxvgeom g{};
    EXPECT_EQ(gxdirectf_geom(d, v, &o, &g), 0);
    fprintf(stderr, "%u %u %u %u %u %d\n", g.pixy, g.pixx, g.rcelly, g.rcellx, g.scaley, g.blitter);
    gxvisual_destroy(v);
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.stderr_output(), "10 40 5 40 2 " + std::to_string(GXBLIT_2x1) + "\n");
}

// ---- bitmaps ----

// A pixel back end of the test's own: its encoder records what it was given, its draw what it
// was asked, and neither writes anything.
std::vector<std::string>* pixel_calls = nullptr;
void record(const std::string& s) {
  if (pixel_calls) {
    pixel_calls->push_back(s);
  }
}
int record_blit(gxplane* n, int linesize, const void* data, int leny, int lenx,
                const blitterargs* bargs) {
  (void)linesize;
  (void)data;
  const sprixel* s = bargs->u.pixel.spx;
  const bool carried = s != nullptr && n->sprite == s && n->tam != nullptr && s->n == n;
  record("blit " + std::to_string(leny) + "x" + std::to_string(lenx) + " into " +
         std::to_string(n->leny) + "x" + std::to_string(n->lenx) + (carried ? "" : " loose"));
  return 1;
}
int record_draw(const tinfo*, gxpile* p, sprixel* s, fbuf*, int yoff, int xoff) {
  record("draw " + std::to_string(yoff) + "/" + std::to_string(xoff) + (p ? " pile" : "") + " " +
         std::to_string(s->dimy) + "x" + std::to_string(s->dimx));
  return 0;
}
int record_remove(int id, fbuf* f) {
  record("remove " + std::to_string(id));
  return fbuf_puts(f, "") < 0 ? -1 : 0;
}

void recorded_back_end(gxdirect* d, unsigned scale_height) {
  d->tcache.cellpixy = 20;
  d->tcache.cellpixx = 10;
  d->tcache.sprixel_scale_height = scale_height;
  d->tcache.pixel_draw = record_draw;
  d->tcache.pixel_remove = record_remove;
  (void)set_pixel_blitter(record_blit);
}

// A visual drawn as a bitmap: sized in the terminal's cells of 20x10 pixels, its rows fitted to
// the screen's, encoded by the back end into the frame's own sprixel, and drawn where the
// cursor ends up after the screen made room.
TEST(DirectImages, BitmapFramesFromVisuals) {
  struct Case {
    const char* name;
    Image img;
    gxscale_e scaling;
    unsigned scale_height;  // the back end's row granularity
    int start_row;
    std::string calls;
  };
  const Case cases[] = {
      {"at its own size", gxpix::gradient(100, 60), GXSCALE_NONE, 1, 4,
       "blit 100x60 into 5x6;draw 4/0 5x6;at 9 0"},
      // 100 rows round up to 102, six cells of 20.
      {"rows in steps of six", gxpix::gradient(100, 60), GXSCALE_NONE, 6, 4,
       "blit 100x60 into 6x6;draw 4/0 6x6;at 10 0"},
      // As tall as the screen: drawn from its top once the screen scrolled the row.
      {"stretched", gxpix::gradient(100, 60), GXSCALE_STRETCH, 1, 4,
       "blit 480x800 into 24x80;draw 0/0 24x80;at 23 0"},
      {"fitted", gxpix::gradient(100, 60), GXSCALE_SCALE, 1, 4,
       "blit 480x288 into 24x29;draw 0/0 24x29;at 23 0"},
      // Taller than the screen: trimmed to its 480 pixel rows.
      {"taller than the screen", gxpix::gradient(600, 60), GXSCALE_NONE, 6, 4,
       "blit 480x60 into 24x6;draw 0/0 24x6;at 23 0"},
      {"near the bottom", gxpix::gradient(100, 60), GXSCALE_NONE, 1, 20,
       "blit 100x60 into 5x6;draw 18/0 5x6;at 23 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start(direct_scenario(c.start_row, [&c](gxdirect* d) {
      std::vector<std::string> calls;
      pixel_calls = &calls;
      recorded_back_end(d, c.scale_height);
      gxvisual* v = visual_of(c.img);
      gxvisual_options o{};
      o.blitter = GXBLIT_PIXEL;
      o.scaling = c.scaling;
      o.flags = GXVISUAL_OPTION_NODEGRADE;
      gxdirectv* f = gxdirectf_render(d, v, &o);
      gxvisual_destroy(v);
      ASSERT_NE(f, nullptr);
      EXPECT_NE(f->sprite, nullptr);
      EXPECT_EQ(gxdirect_raster_frame(d, f, GXALIGN_LEFT), 0);
      unsigned y = 0;
      unsigned x = 0;
      EXPECT_EQ(gxdirect_cursor_yx(d, &y, &x), 0);
      calls.push_back("at " + std::to_string(y) + " " + std::to_string(x));
      std::string all;
      for (const std::string& s : calls) {
        all += (all.empty() ? "" : ";") + s;
      }
      fprintf(stderr, "%s\n", all.c_str());
      pixel_calls = nullptr;
    })));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    EXPECT_EQ(vt.stderr_output(), c.calls + "\n");
    expect_earlier_output(vt, std::min(c.start_row, 23 - 5));
  }
}

// ---- files and streams, through a media table of the test's own ----

// The files the test's media library knows: their frames and the frame that fails to decode.
struct test_file {
  const char* name;
  unsigned frames;
  int fail_at;
  unsigned rows, cols;
};
constexpr test_file TEST_FILES[] = {
    {"gradient.png", 1, -1, 16, 30},
    {"three.gif", 3, -1, 4, 10},
    {"hundred.gif", 100, -1, 4, 10},
    {"broken.gif", 3, 1, 4, 10},
};

void show_frame(gxvisual* v) {
  const Image img = v->details->frames == 1 ? gxpix::gradient(v->pixy, v->pixx)
                                            : stream_frame(v->details->frame, v->pixy, v->pixx);
  memcpy(v->data, img.data(), img.px.size() * 4);
}

gxvisual* test_from_file(const char* fname) {
  for (const test_file& t : TEST_FILES) {
    if (strcmp(t.name, fname) != 0) {
      continue;
    }
    Image blank(t.rows, t.cols);
    gxvisual* v = visual_of(blank);
    if (v != nullptr) {
      v->details = new gxvisual_details{0, t.frames, t.fail_at};
      show_frame(v);
    }
    return v;
  }
  return nullptr;
}

int test_decode(gxvisual* v) {
  gxvisual_details* dt = v->details;
  if (dt == nullptr || dt->frame + 1 >= dt->frames) {
    return 1;
  }
  if (static_cast<int>(dt->frame + 1) == dt->fail_at) {
    return -1;
  }
  ++dt->frame;
  show_frame(v);
  return 0;
}

void test_destroy(gxvisual* v) {
  delete v->details;
  if (v->owndata) {
    free(v->data);
  }
  delete v;
}

void install_media() {
  visual_implementation.visual_from_file = test_from_file;
  visual_implementation.visual_decode = test_decode;
  visual_implementation.visual_destroy = test_destroy;
  visual_implementation.canopen_images = true;
}

// What a streamer saw.
struct stream_record {
  int calls = 0;
  int null_times = 0;
  const gxvisual_options* vopts = nullptr;
  bool same_options = true;
};
int record_streamer(gxvisual* v, gxvisual_options* vopts, const timespec* t, void* curry) {
  auto* r = static_cast<stream_record*>(curry);
  ++r->calls;
  r->null_times += t == nullptr ? 1 : 0;
  r->same_options &= vopts == r->vopts && v != nullptr;
  return 1;  // a request to stop, which direct mode's stream ignores
}

TEST(DirectImages, FilesBecomeFramesThroughTheMediaTable) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(2, [](gxdirect* d) {
    install_media();
    EXPECT_EQ(gxdirect_render_image(d, "gradient.png", GXALIGN_LEFT, GXBLIT_2x1, GXSCALE_NONE), 0);
    // Limits in cells of the blitter; a limit beyond the image is none.
    gxdirectv* f = gxdirect_render_frame(d, "gradient.png", GXBLIT_2x1, GXSCALE_NONE, 4, 10);
    ASSERT_NE(f, nullptr);
    fprintf(stderr, "%u %u\n", f->leny, f->lenx);
    EXPECT_EQ(gxdirect_raster_frame(d, f, GXALIGN_RIGHT), 0);
    EXPECT_EQ(gxdirect_cursor_move_yx(d, -1, 0), 0);
    f = gxdirect_render_frame(d, "gradient.png", GXBLIT_2x1, GXSCALE_NONE, 100, 100);
    ASSERT_NE(f, nullptr);
    fprintf(stderr, "%u %u\n", f->leny, f->lenx);
    (void)gxdirect_raster_frame(d, f, GXALIGN_LEFT);
    gxdirectf* v = gxdirectf_from_file(d, "three.gif");
    EXPECT_NE(v, nullptr);
    gxdirectf_free(v);
    mark(d, "a");
    EXPECT_EQ(gxdirect_render_frame(d, "missing.png", GXBLIT_2x1, GXSCALE_NONE, 0, 0), nullptr);
    EXPECT_EQ(gxdirectf_from_file(d, "missing.png"), nullptr);
    mark(d, "b");
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.stderr_output(), "4 10\n8 30\n");
  const RefCells ref = plane_cells(gxpix::gradient(16, 30), GXBLIT_2x1, 0, 0);
  expect_cells(vt, 2, 0, ref, 8, 30);
  expect_cells(vt, 10, 70, ref, 4, 10);
  expect_cells(vt, 14, 0, ref, 8, 30);
  EXPECT_EQ(between(vt, "a", "b"), "");
  expect_earlier_output(vt, 2);
}

// Each frame of a stream is drawn where the first was: the cursor goes back up all of its
// rows, the previous bitmap is removed once the next is drawn, the streamer is called after
// each frame with no time, and the end of the file ends the stream with 0.
TEST(DirectImages, StreamsDrawEveryFrameInPlace) {
  struct Case {
    const char* name;
    const char* file;
    bool streamer;
    uint64_t flags;
    int x;
    int result;
    int frames;  // frames drawn
    int col;
  };
  const Case cases[] = {
      {"three frames", "three.gif", true, 0, 0, 0, 3, 0},
      {"no streamer", "three.gif", false, 0, 0, 0, 3, 0},
      {"centred", "three.gif", true, GXVISUAL_OPTION_HALIGN, GXALIGN_CENTER, 0, 3, 35},
      // The second frame cannot be decoded: the first stays, the stream fails.
      {"a frame that fails to decode", "broken.gif", true, 0, 0, -1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start(direct_scenario(5, [&c](gxdirect* d) {
      install_media();
      stream_record r;
      gxvisual_options o{};
      o.blitter = GXBLIT_1x1;
      o.flags = c.flags;
      o.x = c.x;
      r.vopts = &o;
      mark(d, "a");
      EXPECT_EQ(gxdirect_stream(d, c.file, c.streamer ? record_streamer : nullptr, &o, &r),
                c.result);
      mark(d, "b");
      unsigned y = 0;
      unsigned x = 0;
      EXPECT_EQ(gxdirect_cursor_yx(d, &y, &x), 0);
      fprintf(stderr, "%d %d %d at %u %u\n", r.calls, r.null_times, r.same_options ? 1 : 0, y, x);
    })));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    const int calls = c.streamer ? c.frames : 0;
    EXPECT_EQ(vt.stderr_output(), std::to_string(calls) + " " + std::to_string(calls) + " 1 at 9 " +
                                      std::to_string(c.col) + "\n");
    // The last frame drawn shows at the first's rows; nothing below it.
    expect_cells(vt, 5, c.col, plane_cells(stream_frame(c.frames - 1, 4, 10), GXBLIT_1x1, 0, 0), 4,
                 10);
    EXPECT_EQ(vt.row_text(9), "");
    const std::string bytes = between(vt, "a", "b");
    EXPECT_EQ(count_of(bytes, "\x1b[4A"), static_cast<size_t>(c.frames - 1))
        << gxtest::escape_bytes(bytes);
    expect_earlier_output(vt, 5);
  }
}

TEST(DirectImages, BitmapStreamsRemoveThePreviousBitmap) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(5, [](gxdirect* d) {
    install_media();
    std::vector<std::string> calls;
    pixel_calls = &calls;
    recorded_back_end(d, 1);
    d->tcache.pixel_draw = [](const tinfo*, gxpile*, sprixel* s, fbuf*, int yoff, int) {
      record("draw " + std::to_string(s->id) + " " + std::to_string(yoff));
      return 0;
    };
    gxvisual_options o{};
    o.blitter = GXBLIT_PIXEL;
    o.flags = GXVISUAL_OPTION_NODEGRADE;
    EXPECT_EQ(gxdirect_stream(d, "three.gif", nullptr, &o, nullptr), 0);
    // Identifiers as counted from the first drawn.
    long first = -1;
    std::string all;
    for (const std::string& s : calls) {
      char verb[8];
      long id = 0;
      int row = 0;
      if (sscanf(s.c_str(), "%7s %ld %d", verb, &id, &row) >= 2 &&
          (strcmp(verb, "draw") == 0 || strcmp(verb, "remove") == 0)) {
        first = first < 0 ? id : first;
        all += std::string(verb) + " #" + std::to_string(id - first) +
               (verb[0] == 'd' ? " at " + std::to_string(row) : "") + ";";
      } else {
        all += s + ";";
      }
    }
    fprintf(stderr, "%s\n", all.c_str());
    pixel_calls = nullptr;
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  // Frames of 4x10 pixels in cells of 20x10: one row of one cell each.
  EXPECT_EQ(vt.stderr_output(),
            "blit 4x10 into 1x1;draw #0 at 5;blit 4x10 into 1x1;draw #1 at 5;remove #0;"
            "blit 4x10 into 1x1;draw #2 at 5;remove #1;\n");
}

// A stream holds nothing once it ended: each frame's plane, bitmap and buffers go before the
// next, and a second stream of 100 frames leaves the heap as the first did.
TEST(DirectImages, ALongStreamKeepsItsMemoryFlat) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    gxtest::single_arena();
    earlier_output(5);
    gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);
    if (d == nullptr) {
      return 2;
    }
    install_media();
    gxvisual_options o{};
    o.blitter = GXBLIT_2x1;
    // Counted once the allocator's caches hold what a stream frees.
    size_t bytes[3] = {};
    for (size_t& b : bytes) {
      EXPECT_EQ(gxdirect_stream(d, "hundred.gif", nullptr, &o, nullptr), 0);
      b = gxtest::allocated_bytes();
    }
    EXPECT_EQ(bytes[2], bytes[1]);
    return gxdirect_stop(d);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
}

// Without a media library no file is opened: the calls fail and write nothing.
TEST(DirectImages, NoMediaLibraryNoFiles) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(5, [](gxdirect* d) {
    loglevel = GXLOGLEVEL_ERROR;
    mark(d, "a");
    EXPECT_EQ(gxdirectf_from_file(d, "gradient.png"), nullptr);
    EXPECT_EQ(gxdirect_render_frame(d, "gradient.png", GXBLIT_2x1, GXSCALE_NONE, 0, 0), nullptr);
    EXPECT_EQ(gxdirect_render_image(d, "gradient.png", GXALIGN_LEFT, GXBLIT_2x1, GXSCALE_NONE), -1);
    EXPECT_EQ(gxdirect_stream(d, "three.gif", nullptr, nullptr, nullptr), -1);
    mark(d, "b");
    loglevel = GXLOGLEVEL_SILENT;
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(between(vt, "a", "b"), "");
  EXPECT_NE(vt.stderr_output().find(":can't open gradient.png: no media library\n"),
            std::string::npos)
      << vt.stderr_output();
}

}  // namespace
