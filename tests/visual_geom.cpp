// Blit geometry: what a blit of a visual would draw, in pixels and cells, with which blitter
// and where, for the cell blitters and for bitmaps, and every refusal.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "blitset.h"
#include "offline.h"
#include "pixels.h"
#include "visual-details.h"

namespace {

// Lets the smart pointer release a visual through gxvisual_destroy, so a test that a failed ASSERT
// ends early still gives it back.
struct visual_deleter {
  void operator()(gxvisual* v) const { gxvisual_destroy(v); }
};
using visualptr = std::unique_ptr<gxvisual, visual_deleter>;

// A visual of rows x cols opaque pixels.
visualptr make_visual(unsigned rows, unsigned cols) {
  const gxpix::Image img = gxpix::gradient(rows, cols);
  return visualptr(gxvisual_from_rgba(img.data(), int(rows), img.stride(), int(cols)));
}

// Callbacks that do nothing and report 0. pixels() installs both, because asking for bitmap
// geometry takes a back end that is present, not one that draws.
int rec_blit(gxplane*, int, const void*, int, int, const blitterargs*) { return 0; }
int rec_draw(const tinfo*, gxpile*, sprixel*, fbuf*, int, int) { return 0; }

// Everything gxvisual_geom_inner decides.
struct Inner {
  // Every output starts at zero or null, so a refused call that leaves one unwritten is not read
  // as garbage.
  int result = 0;
  gxvgeom g{};
  const blitset* bset = nullptr;
  unsigned disppixy = 0, disppixx = 0, outy = 0, outx = 0;
  int placey = 0, placex = 0;
};

// Fixture for a context without a real terminal. The capabilities and the 24 x 80 size are set by
// hand, so the expected numbers below don't depend on where the tests run. Sextants are not
// enabled here, and the degradation cases rely on that.
class Geometry : public OfflineTest {
 protected:
  void SetUp() override {
    // The base class goes first: gx is dereferenced on the next line.
    OfflineTest::SetUp();
    tinfo* ti = &gx->tcache;
    ti->caps.utf8 = true;
    ti->caps.halfblocks = true;
    ti->caps.quadrants = true;
    ti->caps.braille = true;
    // Cases without a target plane are sized from these dimensions, so changing them changes the
    // expected values in the tables.
    ti->dimy = 24;
    ti->dimx = 80;
  }
  // set_pixel_blitter takes no context, so what pixels() installs is not tied to gx and has to be
  // taken out again by hand, or a later test could still find it.
  void TearDown() override {
    (void)set_pixel_blitter(nullptr);
    OfflineTest::TearDown();
  }
  // A pixel back end of the test's own, cells of 20 x 10 pixels.
  void pixels(uint32_t scale_height = 1, uint32_t maxy = 0) {
    // Call this before inner(). Both cell dimensions enter the expected values: a plane of 10 x 30
    // cells measures 10 * 20 by 30 * 10 pixels.
    tinfo* ti = &gx->tcache;
    ti->pixel_draw = rec_draw;
    ti->cellpixy = 20;
    ti->cellpixx = 10;
    ti->sprixel_scale_height = scale_height;
    ti->sixel_maxy = maxy;
    (void)set_pixel_blitter(rec_blit);
  }
  // Makes a child of the standard plane. A failure is only recorded here, since ASSERT can't be
  // used in a function that returns a value, and the caller then gets null.
  gxplane* plane(unsigned rows, unsigned cols) {
    const gxplane_options o = offline_opts(rows, cols);
    gxplane* n = gxplane_create(stdn, &o);
    EXPECT_NE(n, nullptr);
    return n;
  }
  // Calls the inner geometry function directly, which also reports placement and output sizes that
  // gxvgeom alone doesn't carry in these tests. Check result before trusting the other fields.
  Inner inner(const gxvisual* v, const gxvisual_options* vo) {
    Inner r;
    r.result = gxvisual_geom_inner(&gx->tcache, v, vo, &r.g, &r.bset, &r.disppixy, &r.disppixx,
                                   &r.outy, &r.outx, &r.placey, &r.placex);
    return r;
  }
};

TEST_F(Geometry, WithoutAContextOnlyTheVisualsSize) {
  const visualptr v = make_visual(480, 640);
  gxvgeom g{};
  g.rcelly = 1234;  // untouched fields keep what the caller put there
  EXPECT_EQ(gxvisual_geom(nullptr, v.get(), nullptr, &g), 0);
  EXPECT_EQ(g.pixy, 480u);
  EXPECT_EQ(g.pixx, 640u);
  EXPECT_EQ(g.rcelly, 1234u);
  LogCapture log(GXLOGLEVEL_ERROR);
  // With neither a context nor a visual there is nothing to describe, so the call is refused and
  // logged.
  EXPECT_EQ(gxvisual_geom(nullptr, nullptr, nullptr, &g), -1);
  EXPECT_NE(log.text().find("got NULL for both sources"), std::string::npos);
  // A missing output structure is refused even when both sources are good.
  EXPECT_EQ(gxvisual_geom(gx, v.get(), nullptr, nullptr), -1);
}

// With a context but no visual, the scale comes from the blitter, 4 x 2 dots a cell for braille,
// while the pixel size stays 0.
TEST_F(Geometry, WithoutAVisualTheBlittersFacts) {
  gxvisual_options vo{};
  vo.blitter = GXBLIT_BRAILLE;
  gxvgeom g{};
  EXPECT_EQ(gxvisual_geom(gx, nullptr, &vo, &g), 0);
  EXPECT_EQ(g.blitter, GXBLIT_BRAILLE);
  EXPECT_EQ(g.scaley, 4u);
  EXPECT_EQ(g.scalex, 2u);
  EXPECT_EQ(g.pixy, 0u);
}

TEST_F(Geometry, CellBlits) {
  gxplane* n = plane(24, 80);
  struct Case {
    const char* name;
    unsigned vrows, vcols;
    gxblitter_e blit;
    gxscale_e scaling;
    int y, x;
    uint64_t flags;
    // False leaves vo.n null, which asks for the geometry of a new plane.
    bool target;
    unsigned rpixy, rpixx, rcelly, rcellx;
    int placey, placex;
  };
  // Cells are pixels divided by the blitter's scale, rounded up: 61 rows at 2 a cell take 31.
  // Scaling keeps the aspect: 100 x 200 into 48 x 80 is bound by the width, 80 / 200 = 0.4, giving
  // 40 rows. Stretching onto an existing plane subtracts the placement: (24 - 4) * 2 = 40 rows,
  // and 80 - (-3) = 83 columns. New and child planes keep the full 48 x 80 here. Alignment may go
  // negative: centring 40 rows in 24 gives (24 - 40) / 2 = -8.
  const Case kCases[] = {
      {"unscaled quadrants", 60, 100, GXBLIT_2x2, GXSCALE_NONE, 0, 0, 0, true, 60, 100, 30, 50, 0,
       0},
      {"odd sizes round up", 61, 101, GXBLIT_2x2, GXSCALE_NONE, 0, 0, 0, true, 61, 101, 31, 51, 0,
       0},
      {"scaled into the plane", 100, 200, GXBLIT_2x1, GXSCALE_SCALE, 0, 0, 0, true, 40, 80, 20, 80,
       0, 0},
      {"stretched from row 0", 100, 200, GXBLIT_2x1, GXSCALE_STRETCH, 0, 0, 0, true, 48, 80, 24, 80,
       0, 0},
      {"stretched from row 4", 100, 200, GXBLIT_2x1, GXSCALE_STRETCH, 4, 0, 0, true, 40, 80, 20, 80,
       4, 0},
      {"stretched from column -3", 10, 10, GXBLIT_1x1, GXSCALE_STRETCH, 0, -3, 0, true, 24, 83, 24,
       83, 0, -3},
      {"a new plane fills the terminal", 100, 200, GXBLIT_2x1, GXSCALE_STRETCH, 2, 5, 0, false, 48,
       80, 24, 80, 2, 5},
      {"a child plane fills its parent", 100, 200, GXBLIT_2x1, GXSCALE_STRETCH, 2, 5,
       GXVISUAL_OPTION_CHILD_PLANE, true, 48, 80, 24, 80, 2, 5},
      {"aligned right", 40, 20, GXBLIT_1x1, GXSCALE_NONE, 0, GXALIGN_RIGHT, GXVISUAL_OPTION_HALIGN,
       true, 40, 20, 40, 20, 0, 60},
      {"centred", 40, 20, GXBLIT_1x1, GXSCALE_NONE, GXALIGN_CENTER, GXALIGN_CENTER,
       GXVISUAL_OPTION_HALIGN | GXVISUAL_OPTION_VALIGN, true, 40, 20, 40, 20, -8, 30},
      {"unaligned under the flag", 40, 20, GXBLIT_1x1, GXSCALE_NONE, 0, GXALIGN_UNALIGNED,
       GXVISUAL_OPTION_HALIGN, true, 40, 20, 40, 20, 0, -2147483647},
      {"aligned stretch ignores the placement", 100, 200, GXBLIT_2x1, GXSCALE_STRETCH, GXALIGN_LEFT,
       GXALIGN_LEFT, GXVISUAL_OPTION_HALIGN | GXVISUAL_OPTION_VALIGN, true, 48, 80, 24, 80, 0, 0},
      {"four steps scale to four rows a cell", 100, 200, GXBLIT_4x1, GXSCALE_STRETCH, 0, 0, 0, true,
       96, 80, 24, 80, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const visualptr v = make_visual(c.vrows, c.vcols);
    gxvisual_options vo{};
    vo.n = c.target ? n : nullptr;
    vo.blitter = c.blit;
    vo.scaling = c.scaling;
    vo.y = c.y;
    vo.x = c.x;
    vo.flags = c.flags;
    const Inner r = inner(v.get(), &vo);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.g.rpixy, c.rpixy);
    EXPECT_EQ(r.g.rpixx, c.rpixx);
    EXPECT_EQ(r.g.rcelly, c.rcelly);
    EXPECT_EQ(r.g.rcellx, c.rcellx);
    EXPECT_EQ(r.placey, c.placey);
    EXPECT_EQ(r.placex, c.placex);
    // Cell blits show exactly the rows they render; the sixel rounding tested further down doesn't
    // apply.
    EXPECT_EQ(r.disppixy, r.g.rpixy);
    // These report the source area, so they stay 100 x 200 even where the output shrinks to 40 x
    // 80.
    EXPECT_EQ(r.g.leny, c.vrows);
    EXPECT_EQ(r.g.lenx, c.vcols);
  }
}

// The fixture has no sextants, so a 3x2 request falls back to quadrants, or is refused when
// degrading is forbidden.
TEST_F(Geometry, SourceRectangleAndDegradation) {
  gxplane* n = plane(24, 80);
  const visualptr v = make_visual(60, 100);
  struct Case {
    const char* name;
    // A zero length means the rest of the visual from the origin on.
    unsigned begy, begx, leny, lenx;
    gxblitter_e blit;
    uint64_t flags;
    const char* message;  // null: accepted
    gxblitter_e chosen;
  };
  // The visual is 60 x 100, so the last valid origin is 59/99. From column 10, 91 columns would
  // end at 101. In the wrapping case 10 + (UINT_MAX - 5) comes to 4 in 32 bits, which a plain
  // comparison of the sum with 100 would let through. The blitter in a refused row is filler, as
  // it is not compared.
  const Case kCases[] = {
      {"whole visual", 0, 0, 0, 0, GXBLIT_3x2, 0, nullptr, GXBLIT_2x2},
      {"sextants refused outright", 0, 0, 0, 0, GXBLIT_3x2, GXVISUAL_OPTION_NODEGRADE,
       "couldn't get a blitter for 4", GXBLIT_DEFAULT},
      {"origin at the width", 0, 100, 0, 0, GXBLIT_2x2, 0, "visual too large", GXBLIT_DEFAULT},
      {"origin at the height", 60, 0, 0, 0, GXBLIT_2x2, 0, "visual too large", GXBLIT_DEFAULT},
      {"one column too long", 0, 10, 0, 91, GXBLIT_2x2, 0, "geometry too large", GXBLIT_DEFAULT},
      {"a length that wraps", 0, 10, 0, UINT_MAX - 5, GXBLIT_2x2, 0, "geometry too large",
       GXBLIT_DEFAULT},
      {"a crop", 10, 20, 30, 40, GXBLIT_2x2, 0, nullptr, GXBLIT_2x2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gxvisual_options vo{};
    vo.n = n;
    vo.begy = c.begy;
    vo.begx = c.begx;
    vo.leny = c.leny;
    vo.lenx = c.lenx;
    vo.blitter = c.blit;
    vo.flags = c.flags;
    LogCapture log(GXLOGLEVEL_ERROR);
    const Inner r = inner(v.get(), &vo);
    const std::string text = log.text();
    if (c.message != nullptr) {
      EXPECT_EQ(r.result, -1);
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
      continue;
    }
    ASSERT_EQ(r.result, 0) << text;
    EXPECT_EQ(r.g.blitter, c.chosen);
    EXPECT_EQ(r.g.leny, c.leny ? c.leny : 60 - c.begy);
    EXPECT_EQ(r.g.lenx, c.lenx ? c.lenx : 100 - c.begx);
    // Unscaled, a crop is drawn at its own size.
    EXPECT_EQ(r.g.rpixy, r.g.leny);
  }
}

TEST_F(Geometry, OptionRefusals) {
  gxplane* n = plane(24, 80);
  const visualptr v = make_visual(60, 100);
  struct Case {
    const char* name;
    gxvisual_options vo;
    const char* message;
  };
  // The options are filled in by index below, so the order of these rows and of those assignments
  // must stay in step.
  std::vector<Case> cases = {
      {"child of nothing", {}, "requested child plane with NULL n"},
      {"bad horizontal alignment", {}, "bad x 4 for horizontal alignment"},
      {"bad vertical alignment", {}, "bad y -1 for vertical alignment"},
      {"pixel offsets on cells", {}, "pixel offsets cannot be used with cell blitting"},
      {"placement past the plane", {}, "no room to draw at 30/0"},
      {"placement past its width", {}, "no room to draw at 0/80"},
      {"a scaling mode that isn't one", {}, "bad scaling 7"},
  };
  cases[0].vo.flags = GXVISUAL_OPTION_CHILD_PLANE;
  cases[1].vo.n = n;
  cases[1].vo.x = 4;
  cases[1].vo.flags = GXVISUAL_OPTION_HALIGN;
  cases[2].vo.n = n;
  cases[2].vo.y = -1;
  cases[2].vo.flags = GXVISUAL_OPTION_VALIGN;
  cases[3].vo.n = n;
  cases[3].vo.pxoffy = 1;
  // Cell rule 3 subtracts the placement from the plane: past the plane nothing is left.
  cases[4].vo.n = n;
  cases[4].vo.scaling = GXSCALE_STRETCH;
  // 24 - 30 leaves a negative number of rows.
  cases[4].vo.y = 30;
  cases[5].vo.n = n;
  cases[5].vo.scaling = GXSCALE_SCALE;
  // Columns run from 0 to 79, so 80 - 80 leaves exactly none: the boundary case.
  cases[5].vo.x = 80;
  cases[6].vo.n = n;
  cases[6].vo.scaling = static_cast<gxscale_e>(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case keeps an earlier case's message from satisfying this one.
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(inner(v.get(), &c.vo).result, -1);
    const std::string text = log.text();
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  // An unknown flag is not a refusal: the call succeeds and only warns, hence the capture at
  // warning level.
  gxvisual_options vo{};
  vo.n = n;
  vo.flags = 0x80;
  LogCapture log(GXLOGLEVEL_WARNING);
  EXPECT_EQ(inner(v.get(), &vo).result, 0);
  EXPECT_NE(log.text().find("warning: unknown gxvisual options 0000000000000080"),
            std::string::npos);
}

TEST_F(Geometry, Bitmaps) {
  pixels();
  gxplane* n = plane(10, 30);  // 200 x 300 pixels
  struct Case {
    const char* name;
    unsigned vrows, vcols;
    gxscale_e scaling;
    int y, x;
    unsigned pxoffy, pxoffx;
    uint64_t flags;
    // False gives a null plane, except in the case whose message names the standard plane.
    bool target;
    const char* message;
    unsigned rpixy, rpixx, rcelly, rcellx;
  };
  // Pixel offsets add to the cells covered but not to the rendered size: 100 + 5 rows over cells
  // of 20 take 6, and 250 + 3 columns over cells of 10 take 26. They also count against the plane,
  // so 300 + 1 columns no longer fit in 300. Scaling takes the smaller ratio: 200 / 100 = 2 rather
  // than 300 / 100 = 3, giving 200 x 200. Offsets must stay below one cell, at most 19 down and 9
  // across. A child subtracts its placement from the parent: (10 - 4) * 20 = 120 rows.
  const Case kCases[] = {
      {"unscaled onto the plane", 100, 250, GXSCALE_NONE, 0, 0, 0, 0, 0, true, nullptr, 100, 250, 5,
       25},
      {"with pixel offsets", 100, 250, GXSCALE_NONE, 0, 0, 5, 3, 0, true, nullptr, 100, 250, 6, 26},
      {"too tall for the plane", 201, 250, GXSCALE_NONE, 0, 0, 0, 0, 0, true,
       "sprixel too tall 201 for plane 200", 0, 0, 0, 0},
      {"too wide with an offset", 100, 300, GXSCALE_NONE, 0, 0, 0, 1, 0, true,
       "sprixel too wide 301 for plane 300", 0, 0, 0, 0},
      {"stretched over the plane", 100, 250, GXSCALE_STRETCH, 0, 0, 0, 0, 0, true, nullptr, 200,
       300, 10, 30},
      {"scaled into the plane", 100, 100, GXSCALE_SCALE, 0, 0, 0, 0, 0, true, nullptr, 200, 200, 10,
       20},
      {"the standard plane", 10, 10, GXSCALE_NONE, 0, 0, 0, 0, 0, false,
       "won't blit bitmaps to the standard plane", 0, 0, 0, 0},
      {"a row placement", 10, 10, GXSCALE_NONE, 3, 0, 0, 0, 0, true,
       "non-origin y placement 3 for sprixel", 0, 0, 0, 0},
      {"a column placement", 10, 10, GXSCALE_NONE, 0, 2, 0, 0, 0, true,
       "non-origin x placement 2 for sprixel", 0, 0, 0, 0},
      {"an offset taller than a cell", 10, 10, GXSCALE_NONE, 0, 0, 20, 0, 0, true,
       "pixel y-offset 20 too tall for cell 20", 0, 0, 0, 0},
      {"an offset wider than a cell", 10, 10, GXSCALE_NONE, 0, 0, 0, 10, 0, true,
       "pixel x-offset 10 too wide for cell 10", 0, 0, 0, 0},
      // Offsets are checked on the new-plane path too.
      {"a new plane's offset taller than a cell", 10, 10, GXSCALE_NONE, 0, 0, 25, 0, 0, false,
       "pixel y-offset 25 too tall for cell 20", 0, 0, 0, 0},
      {"a new plane, unscaled", 100, 250, GXSCALE_NONE, 0, 0, 5, 0, 0, false, nullptr, 100, 250, 6,
       25},
      // The placement is subtracted once from the terminal's 24 rows.
      {"a new plane below row 4", 10, 10, GXSCALE_STRETCH, 4, 0, 0, 0, 0, false, nullptr, 400, 800,
       20, 80},
      {"a new plane below row 12", 10, 10, GXSCALE_STRETCH, 12, 0, 0, 0, 0, false, nullptr, 240,
       800, 12, 80},
      {"a new plane below the terminal", 10, 10, GXSCALE_STRETCH, 24, 0, 0, 0, 0, false,
       "no room for a bitmap at 24/0", 0, 0, 0, 0},
      {"a child below row 4", 10, 10, GXSCALE_STRETCH, 4, 0, 0, 0, GXVISUAL_OPTION_CHILD_PLANE,
       true, nullptr, 120, 300, 6, 30},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const visualptr v = make_visual(c.vrows, c.vcols);
    gxvisual_options vo{};
    // The standard plane is picked by a word in the expected message, so rewording that message
    // would also change which plane the case tests.
    vo.n = c.target ? n : (c.message && strstr(c.message, "standard") ? stdn : nullptr);
    vo.blitter = GXBLIT_PIXEL;
    vo.scaling = c.scaling;
    vo.y = c.y;
    vo.x = c.x;
    vo.pxoffy = c.pxoffy;
    vo.pxoffx = c.pxoffx;
    // Without this flag a bitmap that can't be made could fall back to a cell blitter instead of
    // being refused.
    vo.flags = c.flags | GXVISUAL_OPTION_NODEGRADE;
    LogCapture log(GXLOGLEVEL_ERROR);
    const Inner r = inner(v.get(), &vo);
    const std::string text = log.text();
    if (c.message != nullptr) {
      EXPECT_EQ(r.result, -1);
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
      continue;
    }
    ASSERT_EQ(r.result, 0) << text;
    EXPECT_EQ(r.g.blitter, GXBLIT_PIXEL);
    // For bitmaps the scale is the size of a cell in pixels.
    EXPECT_EQ(r.g.scaley, 20u);
    EXPECT_EQ(r.g.scalex, 10u);
    EXPECT_EQ(r.g.rpixy, c.rpixy);
    EXPECT_EQ(r.g.rpixx, c.rpixx);
    EXPECT_EQ(r.g.rcelly, c.rcelly);
    EXPECT_EQ(r.g.rcellx, c.rcellx);
  }
}

TEST_F(Geometry, BitmapHeightsRoundToTheSixelLimit) {
  // Heights must be multiples of 6 and at most 1000. 1000 / 6 is 166 with 4 left over, so 166 * 6
  // = 996 rows are put out.
  pixels(6, 1000);
  const visualptr v = make_visual(1000, 10);
  gxvisual_options vo{};
  vo.blitter = GXBLIT_PIXEL;
  const Inner r = inner(v.get(), &vo);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.outy, 996u);
  EXPECT_EQ(r.disppixy, 996u);
  // The limit is reported as configured, not rounded down to 996.
  EXPECT_EQ(r.g.maxpixely, 1000u);
  // 996 rows over cells of 20 make 49.8, rounded up to 50.
  EXPECT_EQ(r.g.rcelly, 50u);
}

TEST_F(Geometry, UnknownCellSizeMakesNoBitmaps) {
  pixels();
  // This has to follow pixels(), which sets the height to 20. The back end stays installed, so
  // only the unknown cell height rules bitmaps out.
  gx->tcache.cellpixy = 0;
  const visualptr v = make_visual(10, 10);
  gxvisual_options vo{};
  vo.blitter = GXBLIT_PIXEL;
  Inner r = inner(v.get(), &vo);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.g.blitter, GXBLIT_2x2);
  // The same request again, now with the fallback to quadrants forbidden, turns into an error.
  vo.flags = GXVISUAL_OPTION_NODEGRADE;
  LogCapture log(GXLOGLEVEL_ERROR);
  r = inner(v.get(), &vo);
  EXPECT_EQ(r.result, -1);
  EXPECT_NE(log.text().find("couldn't get a blitter for 6"), std::string::npos);
}

}  // namespace
