// Drawing visuals: the planes a blit makes, crops, scaling, bitmaps through a pixel back end of
// the test's own (its blit records the call and fills the sprixel), alignment of bitmaps, the
// visual transforms (resizes, bounding box, rotation) and the simple streamer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "blitset.h"
#include "pixels.h"
#include "rendertest.h"
#include "sprite.h"
#include "visual-details.h"

namespace {

using gxpix::rgba;

struct visual_deleter {
  void operator()(gxvisual* v) const { gxvisual_destroy(v); }
};
using visualptr = std::unique_ptr<gxvisual, visual_deleter>;

// The constructor copies the pixels, so img may be a temporary, as in visual_of(gxpix::gradient(2,
// 2)). A refused image gives a null pointer, which this does not check.
visualptr visual_of(const gxpix::Image& img) {
  return visualptr(gxvisual_from_rgba(img.data(), int(img.rows), img.stride(), int(img.cols)));
}

uint32_t pixel(const gxvisual* v, unsigned y, unsigned x) {
  uint32_t p = 0;
  EXPECT_EQ(gxvisual_at_yx(v, y, x, &p), 0) << y << "/" << x;
  return p;
}

int children(const gxplane* n) {
  int count = 0;
  for (const gxplane* c = n->blist; c != nullptr; c = c->bnext) {
    ++count;
  }
  return count;
}

// The pixel back end's calls.
struct Recorder {
  struct Call {
    int leny, lenx, begy, begx, pxoffy, pxoffx;
    sprixel* spx;
  };
  std::vector<Call> calls;
  int result = 0;  // -1 makes the blit fail
};
// rec_blit is installed as a plain function pointer, so it finds the running test's recorder here.
// Set in SetUp and null again after TearDown.
Recorder* rec = nullptr;

// Records the call, marks every cell opaque and loads a placeholder image of the rendered
// size into the sprixel.
int rec_blit(gxplane* n, int, const void*, int leny, int lenx, const blitterargs* b) {
  sprixel* s = b->u.pixel.spx;
  rec->calls.push_back({leny, lenx, b->begy, b->begx, b->u.pixel.pxoffy, b->u.pixel.pxoffx, s});
  if (rec->result < 0) {
    return -1;
  }
  // The matrix has one entry per cell, dimy * dimx row by row, and the caller must have allocated
  // it and set the sprixel's size before the blit.
  for (uint64_t i = 0; i < uint64_t{s->dimy} * s->dimx; ++i) {
    n->tam[i].state = SPRIXCELL_OPAQUE_SIXEL;
  }
  fbuf f{};
  if (fbuf_init(&f) || fbuf_puts(&f, "<bitmap>") < 0) {
    return -1;
  }
  // The pixel offsets count towards the size that is loaded: 40 rows drawn at an offset of 5 load
  // as 45.
  const int r = sprixel_load(s, &f, unsigned(leny + b->u.pixel.pxoffy),
                             unsigned(lenx + b->u.pixel.pxoffx), 0, SPRIXEL_INVALIDATED);
  fbuf_free(&f);
  return r < 0 ? -1 : 1;
}
int rec_draw(const tinfo*, gxpile*, sprixel* s, fbuf* f, int, int) {
  s->invalidated = SPRIXEL_QUIESCENT;
  return fbuf_puts(f, "<bitmap>");
}
int rec_scrub(gxpile*, sprixel*) { return 1; }

class Drawing : public testing::Test {
 protected:
  // The offline context has no terminal to ask, so the glyph sets and the terminal's size are set
  // by hand; 24 x 80 matches fr. The pixel back end is added only by the tests that call pixels().
  void SetUp() override {
    rec = &recorder;
    tinfo* ti = &fr.gx->tcache;
    ti->caps.halfblocks = true;
    ti->caps.quadrants = true;
    ti->caps.braille = true;
    ti->dimy = 24;
    ti->dimx = 80;
    gx = fr.gx;
    stdn = gx->stdplane;
  }
  void TearDown() override {
    (void)set_pixel_blitter(nullptr);
    // The blitter and the media table are global and would carry over into the next test. The
    // blitter above goes before rec is cleared, because rec_blit uses it. The context is then
    // checked with the test's remaining planes still in it.
    visual_implementation = {};
    rec = nullptr;
    EXPECT_EQ(offline_check(gx), "");
  }
  // The test's pixel back end, cells of 20 x 10 pixels.
  void pixels() {
    // Called by the tests that need bitmaps. At 20 x 10 pixels a cell, a 100 x 250 image takes 5 x
    // 25 cells. The blitter is global, so TearDown takes it out.
    tinfo* ti = &gx->tcache;
    ti->cellpixy = 20;
    ti->cellpixx = 10;
    ti->pixel_draw = rec_draw;
    ti->pixel_scrub = rec_scrub;
    ti->pixel_implementation = GXPIXEL_SIXEL;
    (void)set_pixel_blitter(rec_blit);
  }
  gxplane* plane(gxplane* parent, unsigned rows, unsigned cols, int y = 0, int x = 0) {
    const gxplane_options o = offline_opts(rows, cols, y, x);
    gxplane* n = gxplane_create(parent, &o);
    EXPECT_NE(n, nullptr);
    return n;
  }

  rendertest::Frames fr{24, 80};
  Recorder recorder;
  glyphane* gx = nullptr;
  gxplane* stdn = nullptr;
};

TEST_F(Drawing, RefusesMissingContextOrVisual) {
  const visualptr v = visual_of(gxpix::gradient(2, 2));
  EXPECT_EQ(gxvisual_blit(nullptr, v.get(), nullptr), nullptr);
  EXPECT_EQ(gxvisual_blit(gx, nullptr, nullptr), nullptr);
}

TEST_F(Drawing, NewPlanesForBlitsWithoutATarget) {
  const visualptr v = visual_of(gxpix::gradient(7, 9));
  const int piles = offline_pile_count(gx);
  gxvisual_options vo{};
  vo.blitter = GXBLIT_2x1;
  gxplane* n = gxvisual_blit(gx, v.get(), &vo);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->name, "cvis");
  // The root of a pile is its own parent, so a blit without a target makes a new pile and not a
  // child of the standard plane.
  EXPECT_EQ(gxplane_parent(n), n);
  EXPECT_EQ(offline_pile_count(gx), piles + 1);
  // One cell holds two image rows, so 7 rows take 4 cells and the last is half used; each of the 9
  // columns has a cell.
  EXPECT_EQ(n->leny, 4u);
  EXPECT_EQ(n->lenx, 9u);
  EXPECT_EQ(offline_text(n, 0, 0), "\u2580");
  ASSERT_EQ(gxplane_destroy(n), 0);
  pixels();
  vo.blitter = GXBLIT_PIXEL;
  n = gxvisual_blit(gx, v.get(), &vo);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->name, "bmap");
  EXPECT_NE(n->sprite, nullptr);
  EXPECT_NE(n->tam, nullptr);
  ASSERT_EQ(gxplane_destroy(n), 0);
}

TEST_F(Drawing, ChildPlaneAlignedByThePlaneLayer) {
  gxplane* parent = plane(stdn, 10, 80);
  const visualptr v = visual_of(gxpix::gradient(4, 20));
  gxvisual_options vo{};
  vo.n = parent;
  vo.blitter = GXBLIT_1x1;
  vo.x = GXALIGN_CENTER;
  vo.flags = GXVISUAL_OPTION_CHILD_PLANE | GXVISUAL_OPTION_HALIGN;
  gxplane* n = gxvisual_blit(gx, v.get(), &vo);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(gxplane_parent(n), parent);
  int y = -1, x = -1;
  gxplane_yx(n, &y, &x);
  EXPECT_EQ(y, 0);
  // (80 - 20) / 2 = 30: centred in the parent. Without vertical alignment y stays 0.
  EXPECT_EQ(x, 30);
  EXPECT_EQ(n->lenx, 20u);
}

TEST_F(Drawing, FailedRenderLeavesNoNewPlane) {
  gxplane* parent = plane(stdn, 10, 80);
  // A media library whose blit fails. Only this slot is set, so visuals are still made and
  // destroyed by the core itself.
  visual_implementation.visual_blit = [](gxvisual*, unsigned, unsigned, gxplane*, const blitset*,
                                         const blitterargs*) { return -1; };
  const visualptr v = visual_of(gxpix::gradient(4, 4));
  const int piles = offline_pile_count(gx);
  gxvisual_options vo{};
  vo.blitter = GXBLIT_2x1;
  EXPECT_EQ(gxvisual_blit(gx, v.get(), &vo), nullptr);
  // A plane made for a blit must go away again when the drawing fails: no pile more here, no child
  // more below.
  EXPECT_EQ(offline_pile_count(gx), piles);
  vo.n = parent;
  vo.flags = GXVISUAL_OPTION_CHILD_PLANE;
  EXPECT_EQ(gxvisual_blit(gx, v.get(), &vo), nullptr);
  EXPECT_EQ(children(parent), 0);
  // Without interpolation the core scales and draws whatever the media library would do.
  vo.flags |= GXVISUAL_OPTION_NOINTERPOLATE;
  EXPECT_NE(gxvisual_blit(gx, v.get(), &vo), nullptr);
}

TEST_F(Drawing, CropsShowOnlyTheirPixels) {
  // Four 2x2 quarters of colours A, B (top), C, D (bottom).
  constexpr uint32_t kA = rgba(10, 0, 0), kB = rgba(0, 20, 0), kC = rgba(0, 0, 30),
                     kD = rgba(40, 40, 40);
  gxpix::Image img(4, 4);
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 4; ++x) {
      img.set(y, x, y < 2 ? (x < 2 ? kA : kB) : (x < 2 ? kC : kD));
    }
  }
  const visualptr v = visual_of(img);
  struct Case {
    const char* name;
    unsigned begy, begx, leny, lenx;
    gxscale_e scaling;
    unsigned rows, cols;
    std::vector<uint32_t> want;  // each cell's colour, row by row
  };
  // Each quarter has one colour, so a cell that took a pixel from outside the crop shows it. The
  // middle crop, (1, 1) to (2, 2), has one pixel of each quarter; the strip is row 3, CCDD,
  // stretched to two rows; leny and lenx of 0 mean the rest of the visual, and its 4 x 4 pixels
  // shrink to one cell per quarter.
  const Case kCases[] = {
      {"a corner stretched", 2, 2, 2, 2, GXSCALE_STRETCH, 3, 3, std::vector<uint32_t>(9, kD)},
      {"a corner at the origin, scaled", 0, 0, 2, 2, GXSCALE_SCALE, 3, 3,
       std::vector<uint32_t>(9, kA)},
      {"the middle, unscaled", 1, 1, 2, 2, GXSCALE_NONE, 2, 2, {kA, kB, kC, kD}},
      {"a strip stretched", 3, 0, 1, 4, GXSCALE_STRETCH, 2, 4, {kC, kC, kD, kD, kC, kC, kD, kD}},
      {"the whole visual, scaled", 0, 0, 0, 0, GXSCALE_SCALE, 2, 2, {kA, kB, kC, kD}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gxplane* n = plane(stdn, c.rows, c.cols);
    gxvisual_options vo{};
    vo.n = n;
    vo.blitter = GXBLIT_1x1;
    vo.scaling = c.scaling;
    vo.begy = c.begy;
    vo.begx = c.begx;
    vo.leny = c.leny;
    vo.lenx = c.lenx;
    ASSERT_EQ(gxvisual_blit(gx, v.get(), &vo), n);
    for (unsigned y = 0; y < c.rows; ++y) {
      for (unsigned x = 0; x < c.cols; ++x) {
        EXPECT_EQ(gxchannels_bg_rgb(plane_cell(n, y, x)->channels),
                  gxpix::rgb_of(c.want[y * c.cols + x]))
            << y << "/" << x;
      }
    }
    ASSERT_EQ(gxplane_destroy(n), 0);
  }
}

TEST_F(Drawing, FourStepsDrawTheTopHalf) {
  gxpix::Image img(8, 1);
  for (unsigned y = 0; y < 8; ++y) {
    img.set(y, 0, rgba(y * 10 + 5, 0, 0));
  }
  const visualptr v = visual_of(img);
  gxplane* n = plane(stdn, 2, 1);
  gxvisual_options vo{};
  vo.n = n;
  vo.blitter = GXBLIT_4x1;
  ASSERT_EQ(gxvisual_blit(gx, v.get(), &vo), n);
  // Two cells of four rows each, each drawn from two rows: rows 0 to 3 of the image.
  for (unsigned y = 0; y < 2; ++y) {
    const uint64_t ch = plane_cell(n, y, 0)->channels;
    EXPECT_EQ(offline_text(n, y, 0), "\u2580");
    // Red sits in bits 16 to 23. Image row r has red r * 10 + 5: cell 0 shows 5 over 15 (rows 0
    // and 1) and cell 1 shows 25 over 35 (rows 2 and 3).
    EXPECT_EQ(gxchannels_fg_rgb(ch), (y * 20 + 5) << 16u) << y;
    EXPECT_EQ(gxchannels_bg_rgb(ch), (y * 20 + 15) << 16u) << y;
  }
}

// The nearest-neighbour scaling as a double loop over every source pixel.
std::vector<uint32_t> naive_resize(const gxpix::Image& src, int drows, int dcols) {
  // Filled with a marker, so that an output pixel the loops miss can't pass for a source pixel.
  std::vector<uint32_t> out(size_t(drows) * dcols, 0xdeadbeef);
  const float yrat = float(drows) / float(src.rows);
  const float xrat = float(dcols) / float(src.cols);
  int dy = 0;
  for (unsigned y = 0; y < src.rows; ++y) {
    // Source row y fills the output rows below (y + 1) * yrat. From 4 rows to 2 the rate is 0.5:
    // row 0 reaches 0.5 and fills output row 0, row 1 reaches 1.0 and fills none, row 2 reaches
    // 1.5 and fills output row 1. The cap keeps rounding from leading past the end of out.
    const float ytarg = std::min(float(y + 1) * yrat, float(drows));
    while (dy < ytarg) {
      int dx = 0;
      for (unsigned x = 0; x < src.cols; ++x) {
        const float xtarg = std::min(float(x + 1) * xrat, float(dcols));
        while (dx < xtarg) {
          out[size_t(dy) * dcols + dx] = src.at(y, x);
          ++dx;
        }
      }
      ++dy;
    }
  }
  return out;
}

TEST_F(Drawing, NearestNeighbourResizes) {
  gxpix::Image two(2, 2);
  two.px = {1, 2, 3, 4};
  const visualptr v = visual_of(two);
  ASSERT_EQ(gxvisual_resize(v.get(), 4, 4), 0);
  const uint32_t want4[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
  for (unsigned i = 0; i < 16; ++i) {
    EXPECT_EQ(pixel(v.get(), i / 4, i % 4), want4[i]) << i;
  }
  gxpix::Image four(4, 4);
  for (unsigned i = 0; i < 16; ++i) {
    four.px[i] = i;
  }
  const visualptr w = visual_of(four);
  // Halving keeps source rows and columns 0 and 2. A pixel's value is its index in the 4 x 4
  // image, so what is left is 0, 2, 8 and 10.
  ASSERT_EQ(gxvisual_resize_noninterpolative(w.get(), 2, 2), 0);
  EXPECT_EQ(pixel(w.get(), 0, 0), 0u);
  EXPECT_EQ(pixel(w.get(), 0, 1), 2u);
  EXPECT_EQ(pixel(w.get(), 1, 0), 8u);
  EXPECT_EQ(pixel(w.get(), 1, 1), 10u);
  // The same size: the same pixels in a buffer of the visual's own.
  const uint32_t* before = w->data;
  // Copying needs the old and the new buffer at once, so a new buffer can't have the old address.
  ASSERT_EQ(gxvisual_resize_noninterpolative(w.get(), 2, 2), 0);
  EXPECT_NE(w->data, before);
  EXPECT_TRUE(w->owndata);
  EXPECT_EQ(pixel(w.get(), 1, 1), 10u);
  // Every size pair as the double loop over the source does it.
  const gxpix::Image src = gxpix::photo(37, 53, 3);
  for (const auto& [rows, cols] : {std::pair{20, 70}, std::pair{37, 53}, std::pair{111, 13},
                                   std::pair{1, 1}, std::pair{74, 106}, std::pair{36, 52}}) {
    SCOPED_TRACE(testing::Message() << rows << "x" << cols);
    const visualptr r = visual_of(src);
    ASSERT_EQ(gxvisual_resize(r.get(), rows, cols), 0);
    const std::vector<uint32_t> want = naive_resize(src, rows, cols);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        ASSERT_EQ(pixel(r.get(), unsigned(y), unsigned(x)), want[size_t(y) * cols + x])
            << y << "/" << x;
      }
    }
  }
}

TEST_F(Drawing, ResizeRefusalsLeaveTheVisual) {
  const visualptr v = visual_of(gxpix::gradient(3, 3));
  struct Case {
    int rows, cols;
  };
  // 65536 rows of 16385 * 4 = 65540 bytes are 262144 bytes more than 32 bits can count, and
  // INT_MAX columns make even one row too long.
  for (const Case& c :
       {Case{0, 3}, Case{3, 0}, Case{-1, 3}, Case{3, -5}, Case{65536, 16385}, Case{1, INT_MAX}}) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
    EXPECT_EQ(gxvisual_resize(v.get(), c.rows, c.cols), -1);
    EXPECT_EQ(gxvisual_resize_noninterpolative(v.get(), c.rows, c.cols), -1);
    EXPECT_EQ(v->pixy, 3u);
    EXPECT_EQ(v->pixx, 3u);
  }
}

TEST_F(Drawing, BoundingBox) {
  gxpix::Image img(5, 6);
  const visualptr empty = visual_of(img);
  int leny = 9, lenx = 9, offy = 9, offx = 9;
  // An image of zeros has no box: the result is 0 and the four outputs are still set, which their
  // starting 9s show.
  EXPECT_EQ(gxvisual_bounding_box(empty.get(), &leny, &lenx, &offy, &offx), 0);
  EXPECT_EQ(leny + lenx + offy + offx, 0);
  img.set(1, 4, 0x00000001);  // transparent, but not all zero
  img.set(3, 2, rgba(1, 1, 1));
  const visualptr v = visual_of(img);
  // The box spans rows 1 to 3 and columns 2 to 4, and the result is its area, 3 * 3 = 9.
  EXPECT_EQ(gxvisual_bounding_box(v.get(), &leny, &lenx, &offy, &offx), 9);
  EXPECT_EQ(offy, 1);
  EXPECT_EQ(offx, 2);
  EXPECT_EQ(leny, 3);
  EXPECT_EQ(lenx, 3);
}

TEST_F(Drawing, Rotation) {
  // By 0: the visual becomes its bounding box.
  gxpix::Image img(6, 7);
  img.set(2, 3, 11);
  img.set(3, 5, 12);
  const visualptr v = visual_of(img);
  // The two pixels at (2, 3) and (3, 5) give a box of 2 x 3 with its corner at (2, 3), so the
  // second ends up at (1, 2).
  ASSERT_EQ(gxvisual_rotate(v.get(), 0.0), 0);
  EXPECT_EQ(v->pixy, 2u);
  EXPECT_EQ(v->pixx, 3u);
  EXPECT_EQ(pixel(v.get(), 0, 0), 11u);
  EXPECT_EQ(pixel(v.get(), 1, 2), 12u);
  // A pixel far from the visual's centre survives: it turns about its box's own centre.
  gxpix::Image corner(10, 10);
  corner.set(0, 0, 77);
  const visualptr c = visual_of(corner);
  ASSERT_EQ(gxvisual_rotate(c.get(), 0.0), 0);
  EXPECT_EQ(c->pixy, 1u);
  EXPECT_EQ(c->pixx, 1u);
  EXPECT_EQ(pixel(c.get(), 0, 0), 77u);
  // A quarter turn of a 2x3 box: (y, x) lands at (2 - x, y).
  gxpix::Image box(2, 3);
  for (unsigned i = 0; i < 6; ++i) {
    box.px[i] = i + 1;
  }
  const visualptr q = visual_of(box);
  ASSERT_EQ(gxvisual_rotate(q.get(), M_PI / 2), 0);
  ASSERT_EQ(q->pixy, 3u);
  ASSERT_EQ(q->pixx, 2u);
  for (unsigned y = 0; y < 2; ++y) {
    for (unsigned x = 0; x < 3; ++x) {
      // Pixel (0, 2), the box's top right, holds 3 and lands at (0, 0); (1, 0) holds 4 and lands
      // at (2, 1): a turn against the clock.
      EXPECT_EQ(pixel(q.get(), 2 - x, y), y * 3 + x + 1) << y << "/" << x;
    }
  }
  // Nothing to turn, or no angle to turn by.
  const visualptr blank = visual_of(gxpix::Image(3, 3));
  LogCapture log(GXLOGLEVEL_ERROR);
  EXPECT_EQ(gxvisual_rotate(blank.get(), 1.0), -1);
  EXPECT_NE(log.text().find("Couldn't find a bounding box"), std::string::npos);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(gxvisual_rotate(q.get(), bad), -1);
    EXPECT_EQ(q->pixy, 3u);
  }
}

// ---- bitmaps ----

TEST_F(Drawing, BitmapsFillTheSprixelAndTheMatrix) {
  pixels();
  gxplane* n = plane(stdn, 10, 30, 1, 2);
  const visualptr v = visual_of(gxpix::gradient(100, 250));
  gxvisual_options vo{};
  vo.n = n;
  vo.blitter = GXBLIT_PIXEL;
  // NODEGRADE turns a fallback to cell glyphs into a failure, so the test can't pass without a
  // bitmap.
  vo.flags = GXVISUAL_OPTION_NODEGRADE;
  ASSERT_EQ(gxvisual_blit(gx, v.get(), &vo), n);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].leny, 100);
  EXPECT_EQ(recorder.calls[0].lenx, 250);
  ASSERT_NE(n->sprite, nullptr);
  EXPECT_EQ(recorder.calls[0].spx, n->sprite);
  // The plane takes the bitmap's cells and keeps its place.
  EXPECT_EQ(n->leny, 5u);
  EXPECT_EQ(n->lenx, 25u);
  EXPECT_EQ(n->sprite->dimy, 5u);
  EXPECT_EQ(n->sprite->dimx, 25u);
  int y = 0, x = 0;
  gxplane_yx(n, &y, &x);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(x, 2);
  // The same size again keeps the matrix; another size replaces it.
  const tament* tam = n->tam;
  const sprixel* s = n->sprite;
  ASSERT_EQ(gxvisual_blit(gx, v.get(), &vo), n);
  EXPECT_EQ(n->tam, tam);
  EXPECT_EQ(n->sprite, s);  // sixel reuses its sprixel
  const visualptr small = visual_of(gxpix::gradient(40, 50));
  ASSERT_EQ(gxvisual_blit(gx, small.get(), &vo), n);
  EXPECT_NE(n->tam, nullptr);
  EXPECT_EQ(n->leny, 2u);
  EXPECT_EQ(n->lenx, 5u);
  EXPECT_EQ(n->tam[9].state, SPRIXCELL_OPAQUE_SIXEL);
  // The frame draws it.
  const std::string bytes = fr.frame();
  EXPECT_NE(bytes.find("<bitmap>"), std::string::npos) << gxtest::escape_bytes(bytes);
}

TEST_F(Drawing, FailedBitmapIsGivenUp) {
  pixels();
  gxplane* n = plane(stdn, 10, 30);
  const visualptr v = visual_of(gxpix::gradient(100, 250));
  gxvisual_options vo{};
  vo.n = n;
  vo.blitter = GXBLIT_PIXEL;
  recorder.result = -1;
  EXPECT_EQ(gxvisual_blit(gx, v.get(), &vo), nullptr);
  // The plane given outlives the failure, only without sprite and matrix; a child plane made for
  // the blit is destroyed, as the count below shows.
  EXPECT_EQ(n->sprite, nullptr);
  EXPECT_EQ(n->tam, nullptr);
  vo.flags = GXVISUAL_OPTION_CHILD_PLANE;
  EXPECT_EQ(gxvisual_blit(gx, v.get(), &vo), nullptr);
  EXPECT_EQ(children(n), 0);
  (void)fr.frame();  // the hidden sprixels are scrubbed and freed
}

// A bitmap 300 pixels wide aligned right in a parent of 80 columns of 10 pixels lands at
// column 50, whether the blit made its plane or drew on a plane it was given, and stays there
// when drawn again.
TEST_F(Drawing, AlignedBitmapsLandWhereAligned) {
  pixels();
  gxplane* parent = plane(stdn, 10, 80);
  const visualptr v = visual_of(gxpix::gradient(40, 300));
  gxvisual_options vo{};
  vo.n = parent;
  vo.blitter = GXBLIT_PIXEL;
  vo.x = GXALIGN_RIGHT;
  vo.flags = GXVISUAL_OPTION_HALIGN | GXVISUAL_OPTION_CHILD_PLANE;
  gxplane* made = gxvisual_blit(gx, v.get(), &vo);
  ASSERT_NE(made, nullptr);
  // Starts at column 3, so column 50 can only come from the alignment.
  gxplane* given = plane(parent, 2, 30, 0, 3);
  for (gxplane* n : {made, given}) {
    vo.n = n;
    // Without CHILD_PLANE n is drawn on directly, and the alignment is still taken within its
    // parent. In round 0 the made plane isn't drawn again, so its position from the first blit is
    // checked.
    vo.flags = GXVISUAL_OPTION_HALIGN;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(testing::Message() << (n == made ? "made" : "given") << " " << round);
      if (round > 0 || n == given) {
        ASSERT_EQ(gxvisual_blit(gx, v.get(), &vo), n);
      }
      int y = -1, x = -1;
      gxplane_yx(n, &y, &x);
      EXPECT_EQ(x, 50);
      EXPECT_EQ(y, 0);
      EXPECT_EQ(n->lenx, 30u);
    }
  }
  // A plane as wide as the bitmap in a parent narrower than it: centred or flush right, the
  // bitmap would start left of the parent.
  gxplane* narrow = plane(stdn, 10, 20);
  gxplane* wide = plane(narrow, 2, 30, 0, 1);
  vo.n = wide;
  vo.flags = GXVISUAL_OPTION_HALIGN;
  for (const int align : {GXALIGN_CENTER, GXALIGN_RIGHT}) {
    SCOPED_TRACE(align);
    vo.x = align;
    // 30 columns in 20 would start at (20 - 30) / 2 = -5 centred or at -10 flush right. The blit
    // is refused, and the plane keeps its column and gets no sprixel.
    EXPECT_EQ(gxvisual_blit(gx, v.get(), &vo), nullptr);
    int y = -1, x = -1;
    gxplane_yx(wide, &y, &x);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(wide->sprite, nullptr);
  }
  (void)fr.frame();
}

TEST_F(Drawing, BitmapsWithoutACellSizeDegrade) {
  pixels();
  // Comes after pixels(), which sets it to 10. Without a cell width a bitmap can't be measured in
  // cells, so the blit falls back to glyphs and the recorder sees no call; NODEGRADE turns that
  // into null.
  gx->tcache.cellpixx = 0;
  gxplane* n = plane(stdn, 4, 4);
  const visualptr v = visual_of(gxpix::gradient(8, 8));
  gxvisual_options vo{};
  vo.n = n;
  vo.blitter = GXBLIT_PIXEL;
  ASSERT_EQ(gxvisual_blit(gx, v.get(), &vo), n);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(n->sprite, nullptr);
  vo.flags = GXVISUAL_OPTION_NODEGRADE;
  EXPECT_EQ(gxvisual_blit(gx, v.get(), &vo), nullptr);
}

// ---- streaming ----

TEST_F(Drawing, SimpleStreamerTouchesOnlyItsOwnSubtitle) {
  const visualptr v = visual_of(gxpix::gradient(2, 2));
  // The streamer needs options with a plane in them; either missing gives -1.
  EXPECT_EQ(gxvisual_simple_streamer(v.get(), nullptr, nullptr, nullptr), -1);
  gxvisual_options vo{};
  EXPECT_EQ(gxvisual_simple_streamer(v.get(), &vo, nullptr, nullptr), -1);
  gxplane* caller = plane(stdn, 4, 20);
  gxplane* kept = plane(caller, 1, 5);  // the caller's own plane on the subtitle plane
  vo.n = caller;
  for (int frame = 0; frame < 2; ++frame) {
    // The last argument is the plane subtitles go on. With no media library no subtitle is made,
    // and a plane the caller put there must not be taken for one.
    EXPECT_EQ(gxvisual_simple_streamer(v.get(), &vo, nullptr, caller), 0);
    ASSERT_EQ(children(caller), 1);
    EXPECT_EQ(caller->blist, kept);
  }
  // With a media library each frame's subtitle comes and goes.
  visual_implementation.visual_subtitle = [](gxplane* parent, const gxvisual*) {
    const gxplane_options o = offline_opts(1, 3, 3, 0);
    gxplane* n = gxplane_create(parent, &o);
    if (n != nullptr) {
      (void)gxplane_putstr_yx(n, 0, 0, "sub");
    }
    return n;
  };
  // Drops the output so far, so that sub can only come from the next call.
  fr.written();
  EXPECT_EQ(gxvisual_simple_streamer(v.get(), &vo, nullptr, caller), 0);
  // One child again, and yet sub was written: the subtitle was rendered and then destroyed within
  // the call.
  EXPECT_EQ(children(caller), 1);
  EXPECT_EQ(caller->blist, kept);
  EXPECT_NE(fr.written().find("sub"), std::string::npos);
}

TEST_F(Drawing, SimpleStreamerSleepsUntilTheFrameTime) {
  const visualptr v = visual_of(gxpix::gradient(2, 2));
  gxvisual_options vo{};
  vo.n = stdn;
  // A frame time is a point on the monotonic clock, not a length of time, so it can be compared
  // with the clock directly. One already reached, as below, is no error.
  const timespec deadline = deadline_in_ms(30);
  EXPECT_EQ(gxvisual_simple_streamer(v.get(), &vo, &deadline, nullptr), 0);
  EXPECT_GE(timespec_to_ns(monotonic_now()), timespec_to_ns(deadline));
  const timespec past = deadline_in_ms(0);
  EXPECT_EQ(gxvisual_simple_streamer(v.get(), &vo, &past, nullptr), 0);
}

}  // namespace
