// Gradients, stains, styles, greyscale, flood fill and the rotation of half-block planes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "offline.h"
#include "rendertest.h"

namespace {

constexpr char UPPER[] = "\u2580";
constexpr char LOWER[] = "\u2584";
constexpr char FULL[] = "\u2588";
constexpr char WIDE[] = "\u4e2d";  // an ideograph, two columns

// An explicit, opaque RGB channel.
uint32_t Rgb(unsigned r, unsigned g, unsigned b) {
  // Each component must be 0 to 255: nothing is masked, so 256 for g would spill into red. Rgb(10,
  // 20, 30) is 0x0a141e plus the not-default bit. That bit is what keeps Rgb(0, 0, 0), an explicit
  // black, apart from a channel of plain 0, which means the default colour.
  return GXCHANNEL_NOTDEFAULT_BIT | (r << 16u) | (g << 8u) | b;
}
// Foreground first. Passing 0 for either half leaves that half at the default colour, which
// several tests rely on.
uint64_t Pair(uint32_t fg, uint32_t bg) { return gxchannels_combine(fg, bg); }

// Size comes before position: Opts(2, 4, 1, 2) is a plane of 2 rows and 4 columns at row 1, column
// 2 of its parent.
gxplane_options Opts(unsigned rows, unsigned cols, int y = 0, int x = 0) {
  gxplane_options o{};
  o.rows = rows;
  o.cols = cols;
  o.y = y;
  o.x = x;
  return o;
}

// Each test gets its own context, so a test may switch a capability off or leave planes behind
// without affecting the next one.
class Fill : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    gx = offline_context(24, 80);
    ASSERT_NE(gx, nullptr);
    // The capabilities are set by hand. Half-block gradients are refused while utf8 is false, so
    // tests of that refusal clear the flag again after this.
    gx->tcache.caps.utf8 = true;
    gx->tcache.caps.rgb = true;
    stdn = glyphane_stdplane(gx);
  }
  void TearDown() override {
    // The check reads the context, so it has to run before the context is freed. An empty string
    // means that nothing was found wrong.
    EXPECT_EQ(offline_check(gx), "");
    offline_context_free(gx);
  }
  // The plane is a child of the standard plane at its origin and may be larger than it. Tests
  // rarely destroy it themselves, so it normally lives until the context is released.
  gxplane* Plane(unsigned rows, unsigned cols) {
    const gxplane_options o = Opts(rows, cols);
    return gxplane_create(stdn, &o);
  }
  // Writes a cluster with the given colours and styles straight into a cell.
  static void Put(gxplane* n, unsigned y, unsigned x, const char* egc, uint64_t channels = 0,
                  uint16_t styles = 0) {
    // Writing through the cell pointer bypasses the cursor and the handling of wide neighbours, so
    // tests can build exact starting states. The load comes first, and the colours and styles are
    // then stored over whatever the cell held. A failed assertion returns from this helper only;
    // the calling test goes on.
    gxcell* c = plane_cell(n, y, x);
    ASSERT_GE(cell_load(n, c, egc), 0) << egc;
    c->channels = channels;
    c->stylemask = styles;
  }
  // A wide glyph at (y, x) with its continuation cell.
  static void PutWide(gxplane* n, unsigned y, unsigned x) {
    // The right half of a wide glyph is a cell with no text but a width of 2; that is the state
    // built by hand here. The caller must leave room: x + 1 has to be a column of the plane. The
    // width assertion also catches a locale in which the ideograph is not measured as two columns.
    Put(n, y, x, WIDE);
    ASSERT_EQ(plane_cell(n, y, x)->width, 2);
    *plane_cell(n, y, x + 1) = gxcell{};
    plane_cell(n, y, x + 1)->width = 2;
  }
  // Resolves the cluster whether the cell holds it directly or through the plane's pool, and
  // copies it, so the result outlives later writes. A cell with no glyph reads as an empty string.
  static std::string Text(const gxplane* n, unsigned y, unsigned x) {
    return cell_extended_gcluster(n, plane_cell(n, y, x));
  }
  static uint64_t Chans(const gxplane* n, unsigned y, unsigned x) {
    return plane_cell(n, y, x)->channels;
  }
  static uint32_t FgRgb(const gxplane* n, unsigned y, unsigned x) {
    return gxchannels_fg_rgb(Chans(n, y, x));
  }
  static uint32_t BgRgb(const gxplane* n, unsigned y, unsigned x) {
    return gxchannels_bg_rgb(Chans(n, y, x));
  }
  // Counts from the top of the pile downwards, whichever plane of the pile is passed. Rotation
  // tests compare the count before and after to notice a temporary plane left behind.
  static int PlanesInPile(gxplane* n) {
    int count = 0;
    for (gxplane* p = gxpile_top(n); p != nullptr; p = gxplane_below(p)) {
      ++count;
    }
    return count;
  }
  // The fixture owns the context. The standard plane belongs to the context and is not released
  // separately.
  glyphane* gx = nullptr;
  gxplane* stdn = nullptr;
};

// ---- gradients ----

TEST_F(Fill, GradientCornersTakeTheCornerColours) {
  gxplane* n = Plane(5, 8);
  ASSERT_NE(n, nullptr);
  const uint64_t ul = Pair(Rgb(0, 0, 0), Rgb(10, 20, 30));
  const uint64_t ur = Pair(Rgb(255, 0, 0), Rgb(40, 50, 60));
  const uint64_t bl = Pair(Rgb(0, 255, 0), Rgb(70, 80, 90));
  const uint64_t br = Pair(Rgb(0, 0, 255), Rgb(100, 110, 120));
  EXPECT_EQ(gxplane_gradient(n, 1, 2, 3, 4, "x", GXSTYLE_BOLD, ul, ur, bl, br), 12);
  // The area starts at row 1, column 2 and is 3 x 4, so its last row is 1 + 3 - 1 = 3 and its last
  // column 2 + 4 - 1 = 5. The 5 x 8 plane leaves a margin on each side for the checks below.
  EXPECT_EQ(Chans(n, 1, 2), ul);
  EXPECT_EQ(Chans(n, 1, 5), ur);
  EXPECT_EQ(Chans(n, 3, 2), bl);
  EXPECT_EQ(Chans(n, 3, 5), br);
  EXPECT_EQ(Text(n, 2, 3), "x");
  EXPECT_EQ(plane_cell(n, 2, 3)->stylemask, GXSTYLE_BOLD);
  // Bilinear, rounded: red at row 1, column 1 of the 3x4 area is (ur's 255 x 1 x 1 + 6 / 2)
  // / 6, with d = (3 - 1) x (4 - 1) = 6.
  EXPECT_EQ(gxchannel_r(gxchannels_fchannel(Chans(n, 2, 3))), 43u);
  // Outside the rectangle nothing was written.
  EXPECT_EQ(Text(n, 0, 2), "");
  EXPECT_EQ(Text(n, 1, 6), "");
  EXPECT_EQ(Chans(n, 4, 2), 0u);
}

TEST_F(Fill, GradientInterpolatesTruncatedAlongALineAndRoundedOverAnArea) {
  // The same cell, row 0 column 1, is checked under both formulas. A single row gives 127 (0x7f)
  // and two rows give 128 (0x80), so merging the two code paths would change one of the results.
  gxplane* n = Plane(2, 3);
  ASSERT_NE(n, nullptr);
  const uint64_t black = Pair(Rgb(0, 0, 0), Rgb(0, 0, 0));
  const uint64_t red = Pair(Rgb(255, 0, 0), Rgb(255, 0, 0));
  // One row from 0 to 255: the middle is 255 / 2 truncated.
  ASSERT_EQ(gxplane_gradient(n, 0, 0, 1, 3, " ", 0, black, red, black, red), 3);
  EXPECT_EQ(FgRgb(n, 0, 1), 0x7f0000u);
  EXPECT_EQ(BgRgb(n, 0, 1), 0x7f0000u);
  // Two rows: (0 + 0 + 255 + 0 + 1) / 2, rounded.
  ASSERT_EQ(gxplane_gradient(n, 0, 0, 2, 3, " ", 0, black, red, black, red), 6);
  EXPECT_EQ(FgRgb(n, 0, 1), 0x800000u);
  // A corner keeps its exact colour despite the rounding term: with d = (2 - 1) x (3 - 1) = 2 it
  // is (255 x 2 + 1) / 2 = 511 / 2, which truncates to 255.
  EXPECT_EQ(FgRgb(n, 1, 2), 0xff0000u);
}

TEST_F(Fill, GradientDegenerateAreasNeedMatchingCorners) {
  gxplane* n = Plane(4, 4);
  ASSERT_NE(n, nullptr);
  // The two values differ in the foreground only, so a variation in one of the two channels must
  // be enough for a refusal.
  const uint64_t a = Pair(Rgb(1, 2, 3), Rgb(4, 5, 6));
  const uint64_t b = Pair(Rgb(9, 9, 9), Rgb(4, 5, 6));
  // The want field is the number of cells written, or -1 for a refusal. A null message means that
  // the log is not examined.
  struct Case {
    const char* name;
    unsigned ylen, xlen;
    uint64_t ul, ur, bl, br;
    int want;
    const char* message;
  };
  // Colours are in the order upper left, upper right, lower left, lower right. A line may vary
  // along its length but not across it: for one row the lower corners must repeat the upper ones,
  // and for one column the right corners must repeat the left ones.
  const Case cases[] = {
      {"1x1 varied", 1, 1, a, b, a, a, -1, "channel variation in 1x1 area"},
      {"1x1 equal", 1, 1, a, a, a, a, 1, nullptr},
      {"row varied down", 1, 3, a, a, b, a, -1, "vertical channel variation in single row"},
      {"row varied across", 1, 3, a, b, a, b, 3, nullptr},
      {"column varied across", 3, 1, a, b, a, b, -1,
       "horizontal channel variation in single column"},
      {"column varied down", 3, 1, a, a, b, b, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that a message logged by an earlier case cannot satisfy a
    // later one.
    LogCapture log;
    EXPECT_EQ(gxplane_gradient(n, 0, 0, c.ylen, c.xlen, "#", 0, c.ul, c.ur, c.bl, c.br), c.want);
    if (c.message != nullptr) {
      EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
  }
}

TEST_F(Fill, GradientCornerChecksRefuseBeforeWriting) {
  gxplane* n = Plane(4, 4);
  ASSERT_NE(n, nullptr);
  // This marker lies inside the rectangle that the refused calls name. Its text and colours must
  // survive, which shows that the corners are checked before the first cell is written.
  Put(n, 0, 0, "q", Pair(Rgb(1, 1, 1), Rgb(2, 2, 2)));
  const uint64_t rgb = Pair(Rgb(1, 2, 3), Rgb(4, 5, 6));
  // Each odd corner starts as a copy of rgb and changes one property, so only the check for that
  // property can be the cause of the refusal.
  uint64_t deffg = rgb;
  gxchannels_set_fg_default(&deffg);
  uint64_t blendfg = rgb;
  ASSERT_EQ(gxchannels_set_fg_alpha(&blendfg, GXALPHA_BLEND), 0);
  uint64_t palbg = rgb;
  ASSERT_EQ(gxchannels_set_bg_palindex(&palbg, 7), 0);
  struct Case {
    const char* name;
    uint64_t odd;
    const char* message;
  };
  const Case cases[] = {
      {"one default", deffg, "some (not all) channels were defaults"},
      {"one blending", blendfg, "channel alphas didn't match"},
      {"one palette index", palbg, "can't blend palette-indexed color"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // The odd value is the lower right corner here and the upper right one in the stain call
    // below, so the check may not depend on a single position.
    EXPECT_EQ(gxplane_gradient(n, 0, 0, 2, 2, "x", 0, rgb, rgb, rgb, c.odd), -1);
    EXPECT_EQ(gxplane_stain(n, 0, 0, 2, 2, rgb, c.odd, rgb, rgb), -1);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    EXPECT_EQ(Text(n, 0, 0), "q");
    EXPECT_EQ(Chans(n, 0, 0), Pair(Rgb(1, 1, 1), Rgb(2, 2, 2)));
  }
  // All four default is fine: the channels stay default.
  const uint64_t def = 0;
  // Defaults are refused only when mixed with explicit colours. There is nothing to interpolate
  // here, yet the four cells still receive the glyph and are counted.
  EXPECT_EQ(gxplane_gradient(n, 0, 0, 2, 2, "x", 0, def, def, def, def), 4);
  EXPECT_TRUE(gxchannels_fg_default_p(Chans(n, 1, 1)));
  EXPECT_TRUE(gxchannels_bg_default_p(Chans(n, 1, 1)));
}

TEST_F(Fill, RectangleChecks) {
  gxplane* n = Plane(10, 6);
  ASSERT_NE(n, nullptr);
  // The first case passes -1 for both coordinates and therefore starts from this cursor position.
  ASSERT_EQ(gxplane_cursor_move_yx(n, 3, 2), 0);
  struct Case {
    const char* name;
    int y, x;
    unsigned ylen, xlen;
    int want;
    const char* message;
  };
  // A coordinate of -1 means the cursor and a length of 0 means up to the edge. From row 3, column
  // 2 of the 10 x 6 plane that leaves 10 - 3 = 7 rows and 6 - 2 = 4 columns. Lower coordinates are
  // errors. A length can fail alone (11 > 10) or only together with its start (5 + 6 = 11 > 10),
  // and the messages differ.
  const Case cases[] = {
      {"cursor start, to the edges", -1, -1, 0, 0, 7 * 4, nullptr},
      {"row 3 to the bottom", 3, 0, 0, 1, 7, nullptr},
      {"bad y", -2, 0, 1, 1, -1, "invalid y: -2"},
      {"bad x", 0, -3, 1, 1, -1, "invalid x: -3"},
      {"start below", 10, 0, 1, 1, -1, "invalid starting coordinates: 10/0"},
      {"start right", 0, 6, 1, 1, -1, "invalid starting coordinates: 0/6"},
      {"too tall", 0, 0, 11, 1, -1, "ylen > dimy 11 > 10"},
      {"too wide", 0, 0, 1, 7, -1, "xlen > dimx 7 > 6"},
      {"past the bottom", 5, 0, 6, 1, -1, "y + ylen > ymax 5 + 6 > 10"},
      {"past the right", 0, 4, 1, 3, -1, "x + xlen > xmax 4 + 3 > 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(gxplane_format(n, c.y, c.x, c.ylen, c.xlen, GXSTYLE_ITALIC), c.want);
    if (c.message != nullptr) {
      EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
  }
}

TEST_F(Fill, GradientOfAWideGlyphKeepsWholeGlyphs) {
  gxplane* n = Plane(1, 7);
  ASSERT_NE(n, nullptr);
  const uint64_t c = Pair(Rgb(10, 10, 10), Rgb(20, 20, 20));
  // Columns 1 to 5 take two glyphs of two columns and one filler. The result counts columns, not
  // glyphs: 2 + 2 + 1 = 5. Both halves of a glyph must carry the colours and styles.
  ASSERT_EQ(gxplane_gradient(n, 0, 1, 1, 5, WIDE, GXSTYLE_BOLD, c, c, c, c), 5);
  EXPECT_EQ(Text(n, 0, 1), WIDE);
  EXPECT_EQ(plane_cell(n, 0, 1)->width, 2);
  EXPECT_TRUE(gxcell_wide_right_p(plane_cell(n, 0, 2)));
  EXPECT_EQ(Chans(n, 0, 2), c);
  EXPECT_EQ(plane_cell(n, 0, 2)->stylemask, GXSTYLE_BOLD);
  EXPECT_EQ(Text(n, 0, 3), WIDE);
  EXPECT_TRUE(gxcell_wide_right_p(plane_cell(n, 0, 4)));
  // One column left over: a space.
  EXPECT_EQ(Text(n, 0, 5), " ");
  EXPECT_EQ(plane_cell(n, 0, 5)->width, 1);
  EXPECT_EQ(Chans(n, 0, 5), c);
}

TEST_F(Fill, FillingPartOfAWideGlyphEmptiesTheRest) {
  gxplane* n = Plane(2, 6);
  ASSERT_NE(n, nullptr);
  PutWide(n, 0, 0);  // cut on the left edge of the span
  PutWide(n, 0, 4);  // cut on its right edge
  PutWide(n, 1, 0);  // the walk left starts at column 1 and stops at column 0
  const uint64_t c = Pair(Rgb(1, 1, 1), Rgb(2, 2, 2));
  // The span is columns 1 to 4 of both rows, 8 cells. At its left edge it overwrites a right half,
  // so the glyph's first cell in column 0 must be emptied. At its right edge it overwrites a first
  // cell, so the continuation in column 5 must be emptied. Otherwise half a glyph would remain
  // outside the span.
  ASSERT_EQ(gxplane_gradient(n, 0, 1, 2, 4, "-", 0, c, c, c, c), 8);
  EXPECT_EQ(Text(n, 0, 0), "");
  EXPECT_EQ(plane_cell(n, 0, 0)->width, 0);
  EXPECT_EQ(Text(n, 0, 1), "-");
  EXPECT_EQ(Text(n, 0, 4), "-");
  EXPECT_EQ(plane_cell(n, 0, 5)->width, 0);
  EXPECT_EQ(Text(n, 1, 0), "");
  // Stray continuation cells with no glyph to their left: the walk stops at column 0.
  for (unsigned x = 0; x < 2; ++x) {
    *plane_cell(n, 1, x) = gxcell{};
    plane_cell(n, 1, x)->width = 2;
  }
  // One row of cells is two rows of pixels here, so the upper and lower corners may differ
  // although the height is 1; the plain gradient refuses that for a single row.
  ASSERT_EQ(
      gxplane_gradient2x1(n, 1, 1, 1, 2, Rgb(1, 1, 1), Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(2, 2, 2)),
      2);
  EXPECT_EQ(plane_cell(n, 1, 0)->width, 0);
}

TEST_F(Fill, GradientArithmeticHoldsOnLargePlanes) {
  // 2910 x 2910 cells: the half-block area is 5820 x 2910 pixels, whose bilinear products
  // (255 x 5819 x 2909) pass 32 bits.
  gxplane* n = Plane(2910, 2910);
  // The largest product is 255 x 16927471 = 4316505105, just above the 32-bit limit of 4294967295.
  // A much smaller plane would no longer exercise the overflow.
  ASSERT_NE(n, nullptr);
  const uint32_t ul = Rgb(0, 0, 0);
  const uint32_t ur = Rgb(255, 0, 0);
  const uint32_t ll = Rgb(0, 255, 0);
  const uint32_t lr = Rgb(255, 255, 255);
  ASSERT_EQ(gxplane_gradient2x1(n, 0, 0, 0, 0, ul, ur, ll, lr), 2910 * 2910);
  // The upper pixel of a cell is its foreground and the lower pixel its background. The top
  // corners are therefore read from the foreground of row 0 and the bottom corners from the
  // background of the last row.
  EXPECT_EQ(gxchannels_fchannel(Chans(n, 0, 0)), ul);
  EXPECT_EQ(gxchannels_fchannel(Chans(n, 0, 2909)), ur);
  EXPECT_EQ(gxchannels_bchannel(Chans(n, 2909, 0)), ll);
  EXPECT_EQ(gxchannels_bchannel(Chans(n, 2909, 2909)), lr);
  // Blue is 255 only in the lower right corner: (255 x y x x + d / 2) / d.
  const uint64_t y = 2 * 1455 + 1, x = 1455, d = 5819ull * 2909;
  EXPECT_EQ(gxchannel_b(gxchannels_bchannel(Chans(n, 1455, 1455))), (255 * y * x + d / 2) / d);
  EXPECT_EQ(gxplane_destroy(n), 0);
}

TEST_F(Fill, HalfBlockGradientSpansTwicePixelRows) {
  gxplane* n = Plane(3, 2);
  ASSERT_NE(n, nullptr);
  Put(n, 0, 0, "e\u0301\u0302\u0303", 0, GXSTYLE_UNDERLINE);  // pooled; styles survive
  const uint32_t ul = Rgb(0, 0, 0), ur = Rgb(0, 0, 0);
  const uint32_t ll = Rgb(250, 0, 0), lr = Rgb(250, 0, 0);
  // The result counts cells, 3 x 2 = 6; that it equals the number of pixel rows is a coincidence.
  ASSERT_EQ(gxplane_gradient2x1(n, 0, 0, 3, 2, ul, ur, ll, lr), 6);
  for (unsigned r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Text(n, r, 0), UPPER);
    EXPECT_EQ(plane_cell(n, r, 0)->width, 1);
    // Pixel row p of 6 has red 250 x p / 5.
    EXPECT_EQ(gxchannel_r(gxchannels_fchannel(Chans(n, r, 1))), 250 * (2 * r) / 5);
    EXPECT_EQ(gxchannel_r(gxchannels_bchannel(Chans(n, r, 1))), 250 * (2 * r + 1) / 5);
  }
  EXPECT_EQ(gxchannels_bchannel(Chans(n, 2, 0)), ll);
  EXPECT_EQ(gxchannels_bchannel(Chans(n, 2, 1)), lr);
  EXPECT_EQ(plane_cell(n, 0, 0)->stylemask, GXSTYLE_UNDERLINE);
  // The long cluster stored at the start was released when its cell was overwritten, and the six
  // half blocks take no pool space. A gradient that replaced the glyph without releasing it would
  // leave a count here.
  EXPECT_EQ(n->pool.poolused, 0);

  // Default corners give default halves; varied single columns and no UTF-8 are refused.
  ASSERT_EQ(gxplane_gradient2x1(n, 0, 0, 1, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(Chans(n, 0, 0), 0u);
  {
    LogCapture log;
    EXPECT_EQ(gxplane_gradient2x1(n, 0, 0, 2, 1, ul, ll, ul, ll), -1);
    EXPECT_NE(log.text().find("horizontal channel variation in single column"), std::string::npos);
  }
  gx->tcache.caps.utf8 = false;
  LogCapture log;
  EXPECT_EQ(gxplane_gradient2x1(n, 0, 0, 1, 1, ul, ul, ul, ul), -1);
  EXPECT_NE(log.text().find("highdef gradients require utf8"), std::string::npos);
}

TEST_F(Fill, HighGradientWritesAtTheCursor) {
  gxplane* n = Plane(4, 4);
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(gxplane_cursor_move_yx(n, 1, 1), 0);
  const uint32_t c = Rgb(5, 6, 7);
  // Two rows and three columns from the cursor at row 1, column 1, so the last cell written is row
  // 2, column 3.
  EXPECT_EQ(gxplane_highgradient_sized(n, c, c, c, c, 2, 3), 6);
  EXPECT_EQ(Text(n, 1, 1), UPPER);
  EXPECT_EQ(Text(n, 2, 3), UPPER);
  EXPECT_EQ(Text(n, 0, 0), "");
  // Unlike in gxplane_gradient, a length of 0 does not mean up to the edge: sizes below 1 are
  // refused.
  EXPECT_EQ(gxplane_highgradient_sized(n, c, c, c, c, 0, 3), -1);
  EXPECT_EQ(gxplane_highgradient_sized(n, c, c, c, c, 1, -1), -1);
  // Without UTF-8: spaces over a background gradient.
  gx->tcache.caps.utf8 = false;
  // This lands on row 1, column 1 again, where the first call had drawn a half block, so the
  // earlier calls have not moved the cursor.
  EXPECT_EQ(gxplane_highgradient_sized(n, c, c, c, c, 1, 1), 1);
  EXPECT_EQ(Text(n, 1, 1), " ");
  // The background is the low half of the channel pair. Comparing with the widened value therefore
  // also requires the foreground to be default.
  EXPECT_EQ(Chans(n, 1, 1), uint64_t{c});
}

// ---- stain, format, greyscale ----

TEST_F(Fill, StainRecoloursOnlyGlyphsButCountsTheArea) {
  gxplane* n = Plane(2, 3);
  ASSERT_NE(n, nullptr);
  const uint64_t old = Pair(Rgb(9, 9, 9), Rgb(8, 8, 8));
  Put(n, 0, 0, "a", old, GXSTYLE_ITALIC);
  Put(n, 1, 2, "b", old);
  // Colours without a glyph: if the stain touched empty cells, this value would change.
  plane_cell(n, 0, 1)->channels = old;  // empty
  const uint64_t tl = Pair(Rgb(0, 0, 0), Rgb(0, 0, 0));
  const uint64_t tr = Pair(Rgb(200, 0, 0), Rgb(0, 0, 0));
  const uint64_t bl = Pair(Rgb(0, 0, 0), Rgb(0, 0, 100));
  const uint64_t br = Pair(Rgb(200, 0, 0), Rgb(0, 0, 100));
  // Lengths of 0 cover the whole 2 x 3 plane. Only two cells hold a glyph, but the result is the
  // area, 6.
  EXPECT_EQ(gxplane_stain(n, 0, 0, 0, 0, tl, tr, bl, br), 6);
  EXPECT_EQ(Chans(n, 0, 0), tl);
  EXPECT_EQ(Text(n, 0, 0), "a");
  EXPECT_EQ(plane_cell(n, 0, 0)->stylemask, GXSTYLE_ITALIC);
  EXPECT_EQ(Chans(n, 1, 2), br);
  EXPECT_EQ(Chans(n, 0, 1), old);
  EXPECT_EQ(Chans(n, 1, 0), 0u);
}

TEST_F(Fill, FormatSetsEveryStyleOfTheRectangle) {
  gxplane* n = Plane(3, 3);
  ASSERT_NE(n, nullptr);
  Put(n, 1, 1, "z", 0, GXSTYLE_BOLD);
  // The rectangle is rows 1 and 2, columns 0 and 1. The new styles replace the old ones, so bold
  // disappears from the z. Empty cells such as row 2, column 0 are styled too, unlike with a
  // stain.
  EXPECT_EQ(gxplane_format(n, 1, 0, 2, 2, GXSTYLE_UNDERLINE | GXSTYLE_ITALIC), 4);
  EXPECT_EQ(plane_cell(n, 1, 1)->stylemask, GXSTYLE_UNDERLINE | GXSTYLE_ITALIC);
  EXPECT_EQ(plane_cell(n, 2, 0)->stylemask, GXSTYLE_UNDERLINE | GXSTYLE_ITALIC);
  EXPECT_EQ(plane_cell(n, 0, 0)->stylemask, 0);
  EXPECT_EQ(plane_cell(n, 1, 2)->stylemask, 0);
  EXPECT_EQ(Text(n, 1, 1), "z");
}

TEST_F(Fill, GreyscaleTakesTheLumaOfTheStoredColour) {
  gxplane* n = Plane(1, 3);
  ASSERT_NE(n, nullptr);
  uint32_t blended = Rgb(0, 255, 0);
  ASSERT_EQ(gxchannel_set_alpha(&blended, GXALPHA_BLEND), 0);
  uint32_t pal = 0;
  ASSERT_EQ(gxchannel_set_palindex(&pal, 200), 0);
  Put(n, 0, 0, "r", Pair(Rgb(255, 0, 0), blended));
  Put(n, 0, 1, "p", Pair(pal, 0));
  // The base cell is given a colour that a conversion would change, so the last check can show
  // that only the plane's own cells are converted.
  n->basecell.channels = Pair(Rgb(255, 0, 0), Rgb(255, 0, 0));
  gxplane_greyscale(n);
  // Red 255 has luma 0.299 x 255 = 76.245, truncated to 76.
  EXPECT_EQ(gxchannels_fchannel(Chans(n, 0, 0)), Rgb(76, 76, 76));
  // Green 255: 0.587 x 255 = 149.685; the alpha stays.
  EXPECT_EQ(gxchannels_bchannel(Chans(n, 0, 0)), Rgb(149, 149, 149) | GXALPHA_BLEND);
  // A palette index is read as its stored bits (blue 200): 0.114 x 200 = 22.8.
  EXPECT_EQ(gxchannels_fchannel(Chans(n, 0, 1)), Rgb(22, 22, 22));
  // Default channels become explicit black.
  EXPECT_EQ(gxchannels_bchannel(Chans(n, 0, 1)), Rgb(0, 0, 0));
  EXPECT_EQ(Text(n, 0, 0), "r");
  EXPECT_EQ(n->basecell.channels, Pair(Rgb(255, 0, 0), Rgb(255, 0, 0)));
}

// ---- flood fill ----

// A 5x6 plane: 'a' everywhere, a wall of '#' splitting off the right.
//   a a # a a a
//   a a # a a a
//   a a # # # #
//   a a a a a a   <- row 3 joins the left to nothing on the right (the wall closes it)
//   # # # # # #
std::vector<std::string> kWalls = {"aa#aaa", "aa#aaa", "aa####", "aaaaaa", "######"};

TEST_F(Fill, FloodFillFillsExactlyTheConnectedCells) {
  gxplane* n = Plane(5, 6);
  ASSERT_NE(n, nullptr);
  for (unsigned y = 0; y < kWalls.size(); ++y) {
    for (unsigned x = 0; x < kWalls[y].size(); ++x) {
      Put(n, y, x, std::string(1, kWalls[y][x]).c_str());
    }
  }
  gxcell c{};
  const std::string fill = "e\u0301\u0302\u0303";  // seven bytes: pooled
  // The cluster is stored in the pool of n, so this cell is only meaningful together with n and
  // has to be released against the same plane at the end.
  ASSERT_GE(gxcell_prime(n, &c, fill.c_str(), GXSTYLE_BOLD, Pair(Rgb(1, 2, 3), 0)), 0);
  ASSERT_TRUE(cell_extended_p(&c));
  // Three rows of two cells on the left plus the six cells of row 3 make 12. Row 2 has walls from
  // column 2 on, which keeps row 3 from reaching the cells above it on the right.
  EXPECT_EQ(gxplane_polyfill_yx(n, 0, 0, &c), 12);
  for (unsigned y = 0; y < kWalls.size(); ++y) {
    for (unsigned x = 0; x < kWalls[y].size(); ++x) {
      SCOPED_TRACE(testing::Message() << y << "/" << x);
      // States the connected region directly instead of searching for it: the two left columns and
      // all of row 3, without the walls.
      const bool filled = kWalls[y][x] == 'a' && (x < 2 || y == 3);
      EXPECT_EQ(Text(n, y, x), filled ? fill : std::string(1, kWalls[y][x]));
      if (filled) {
        EXPECT_EQ(plane_cell(n, y, x)->stylemask, GXSTYLE_BOLD);
      }
    }
  }
  // The separate region is untouched until filled from inside it.
  EXPECT_EQ(gxplane_polyfill_yx(n, 0, 4, &c), 6);
  EXPECT_EQ(Text(n, 1, 5), fill);
  // Filling with the text already there does nothing.
  EXPECT_EQ(gxplane_polyfill_yx(n, 0, 4, &c), 0);
  gxcell_release(n, &c);
}

TEST_F(Fill, FloodFillStartAndGlyphChecks) {
  gxplane* n = Plane(3, 4);
  ASSERT_NE(n, nullptr);
  gxcell c{};
  ASSERT_GE(gxcell_load(n, &c, "*"), 0);
  ASSERT_EQ(gxplane_cursor_move_yx(n, 2, 3), 0);
  Put(n, 1, 0, "#");
  Put(n, 1, 1, "#");
  Put(n, 1, 2, "#");
  Put(n, 1, 3, "#");
  // From the cursor: the bottom row only.
  EXPECT_EQ(gxplane_polyfill_yx(n, -1, -1, &c), 4);
  EXPECT_EQ(Text(n, 2, 0), "*");
  EXPECT_EQ(Text(n, 0, 0), "");
  struct Case {
    const char* name;
    int y, x;
    const char* message;
  };
  const Case cases[] = {
      {"bad y", -2, 0, "invalid y: -2"},
      {"bad x", 0, -5, "invalid x: -5"},
      {"below", 3, 0, "invalid start: 3/0 (3/4)"},
      {"right", 0, 4, "invalid start: 0/4 (3/4)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LogCapture log;
    EXPECT_EQ(gxplane_polyfill_yx(n, k.y, k.x, &c), -1);
    EXPECT_NE(log.text().find(k.message), std::string::npos) << log.text();
  }
  gxcell wide{};
  ASSERT_GE(gxcell_load(n, &wide, WIDE), 0);
  // A glyph of two columns is refused as filler, and so is a null cell below. The start cell must
  // still be empty afterwards.
  EXPECT_EQ(gxplane_polyfill_yx(n, 0, 0, &wide), -1);
  EXPECT_EQ(Text(n, 0, 0), "");
  EXPECT_EQ(gxplane_polyfill_yx(n, 0, 0, nullptr), -1);
}

TEST_F(Fill, FloodFillTreatsWideGlyphsAsWhole) {
  gxplane* n = Plane(2, 4);
  ASSERT_NE(n, nullptr);
  PutWide(n, 0, 1);  // row 0: empty, wide glyph, empty
  gxcell c{};
  ASSERT_GE(gxcell_load(n, &c, "."), 0);
  // The empty right-hand part of the glyph is not an empty cell.
  EXPECT_EQ(gxplane_polyfill_yx(n, 1, 0, &c), 6);
  EXPECT_EQ(Text(n, 0, 0), ".");
  EXPECT_EQ(Text(n, 0, 1), WIDE);
  EXPECT_TRUE(gxcell_wide_right_p(plane_cell(n, 0, 2)));
  EXPECT_EQ(Text(n, 0, 3), ".");
  // Starting on the right-hand part fills the glyph, whose other column then empties.
  gxcell d{};
  ASSERT_GE(gxcell_load(n, &d, "o"), 0);
  // The fill moves from the right half to the glyph's first cell, so the count is 1 and the new
  // character appears in column 1.
  EXPECT_EQ(gxplane_polyfill_yx(n, 0, 2, &d), 1);
  EXPECT_EQ(Text(n, 0, 1), "o");
  EXPECT_EQ(plane_cell(n, 0, 2)->width, 0);
  EXPECT_EQ(Text(n, 0, 2), "");
}

// ---- rotation ----

// The two pixels (top, bottom) a half-block cell shows.
std::pair<uint32_t, uint32_t> Halves(const gxplane* n, unsigned y, unsigned x) {
  const gxcell* c = plane_cell(n, y, x);
  const std::string t = cell_extended_gcluster(n, c);
  // The mask drops bit 31 and bits 24 to 26, so two cells that differ only there count as the same
  // picture. The round-trip test sets bit 31 in some foregrounds.
  const uint32_t fg = gxchannels_fchannel(c->channels) & 0x78ffffffu;
  const uint32_t bg = gxchannels_bchannel(c->channels) & 0x78ffffffu;
  // With no ink in the cell, both pixels show the background and the foreground is irrelevant.
  if (t.empty() || t == " ") return {bg, bg};
  if (t == UPPER) return {fg, bg};
  if (t == LOWER) return {bg, fg};
  if (t == FULL) return {fg, fg};
  // A non-fatal failure, since a fatal assertion cannot be used in a function that returns a
  // value.
  ADD_FAILURE() << "not a half-block cell: " << t;
  return {0, 0};
}

// The pixel image of a half-block plane, row by row.
std::vector<std::vector<uint32_t>> Pixels(const gxplane* n) {
  // Two image rows for each row of cells: cell row y fills image rows 2y and 2y + 1.
  std::vector<std::vector<uint32_t>> img(n->leny * 2, std::vector<uint32_t>(n->lenx));
  for (unsigned y = 0; y < n->leny; ++y) {
    for (unsigned x = 0; x < n->lenx; ++x) {
      const auto h = Halves(n, y, x);
      img[2 * y][x] = h.first;
      img[2 * y + 1][x] = h.second;
    }
  }
  return img;
}

std::vector<std::vector<uint32_t>> TurnClockwise(const std::vector<std::vector<uint32_t>>& in) {
  const size_t rows = in.size(), cols = in[0].size();
  // Rows and columns change places, and each input column, read upwards, becomes an output row.
  // Rows {1, 2} and {3, 4} turn into {3, 1} and {4, 2}. The input must have at least one row, and
  // its rows must be equally long.
  std::vector<std::vector<uint32_t>> out(cols, std::vector<uint32_t>(rows));
  for (size_t r = 0; r < cols; ++r) {
    for (size_t c = 0; c < rows; ++c) {
      out[r][c] = in[rows - 1 - c][r];
    }
  }
  return out;
}

TEST_F(Fill, RotationTurnsEachGlyph) {
  // One row, two columns: A over B on the left, C throughout on the right.
  gxplane* n = Plane(1, 2);
  ASSERT_NE(n, nullptr);
  const uint32_t A = Rgb(255, 0, 0), B = Rgb(0, 255, 0), C = Rgb(0, 0, 255);
  Put(n, 0, 0, UPPER, Pair(A, B));
  // The foreground A is invisible behind a space and must not turn up in the rotated cells; only C
  // counts.
  Put(n, 0, 1, " ", Pair(A, C));
  ASSERT_EQ(gxplane_rotate_cw(n), 0);
  // Clockwise the left column becomes the top row, read upwards: B then A; C below.
  ASSERT_EQ(gxplane_dim_y(n), 1u);
  ASSERT_EQ(gxplane_dim_x(n), 2u);
  EXPECT_EQ(Text(n, 0, 0), UPPER);
  EXPECT_EQ(Chans(n, 0, 0), Pair(B, C));
  EXPECT_EQ(Text(n, 0, 1), UPPER);
  EXPECT_EQ(Chans(n, 0, 1), Pair(A, C));

  gxplane* m = Plane(1, 2);
  ASSERT_NE(m, nullptr);
  Put(m, 0, 0, LOWER, Pair(B, A));  // the same picture drawn with a lower half block
  // The reverse of the space: the full block hides its background, so only C may appear.
  Put(m, 0, 1, FULL, Pair(C, 0));
  ASSERT_EQ(gxplane_rotate_ccw(m), 0);
  // Counter-clockwise the right column becomes the top row, the left one the bottom row:
  // C C above A B.
  EXPECT_EQ(Text(m, 0, 0), UPPER);
  EXPECT_EQ(Chans(m, 0, 0), Pair(C, A));
  EXPECT_EQ(Text(m, 0, 1), UPPER);
  EXPECT_EQ(Chans(m, 0, 1), Pair(C, B));

  // One colour over both halves is a full block; default over default an empty cell.
  gxplane* f = Plane(1, 2);
  ASSERT_NE(f, nullptr);
  // Both pixels are A and the hidden B must vanish. The result carries A in both channels, not the
  // original pair.
  Put(f, 0, 0, FULL, Pair(A, B));
  Put(f, 0, 1, UPPER, Pair(A, A));
  ASSERT_EQ(gxplane_rotate_cw(f), 0);
  EXPECT_EQ(Text(f, 0, 0), FULL);
  EXPECT_EQ(Chans(f, 0, 0), Pair(A, A));
  EXPECT_EQ(Text(f, 0, 1), FULL);
  gxplane* e = Plane(1, 2);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(gxplane_rotate_ccw(e), 0);
  EXPECT_EQ(Text(e, 0, 0), "");
  EXPECT_EQ(Chans(e, 0, 1), 0u);
}

TEST_F(Fill, RotationMatchesTheTurnedImageAndRoundTrips) {
  // 3 rows x 4 columns of mixed half-block cells: a 6 x 4 pixel image.
  gxplane* n = Plane(3, 4);
  ASSERT_NE(n, nullptr);
  const char* glyphs[] = {UPPER, LOWER, FULL, " ", ""};
  unsigned k = 0;
  for (unsigned y = 0; y < 3; ++y) {
    for (unsigned x = 0; x < 4; ++x, ++k) {
      const char* g = glyphs[k % 5];
      // The glyph, the extra foreground bit and the default background repeat every 5, 3 and 4
      // cells, so the 12 cells mix these cases. Red rises by 20 from cell to cell, which keeps the
      // foregrounds distinct and makes a misplaced pixel visible.
      const uint64_t ch = Pair(Rgb(k * 20, 0, 1) | (k % 3 == 0 ? 0x80000000u : 0),
                               k % 4 == 0 ? 0 : Rgb(0, k * 10, 2));
      if (*g == '\0') {
        plane_cell(n, y, x)->channels = ch;
      } else {
        Put(n, y, x, g, ch);
      }
    }
  }
  const auto before = Pixels(n);
  ASSERT_EQ(gxplane_rotate_cw(n), 0);
  // The 6 x 4 pixels become 4 x 6, and two pixel rows share a cell row: 2 rows of 6 columns.
  ASSERT_EQ(gxplane_dim_y(n), 2u);
  ASSERT_EQ(gxplane_dim_x(n), 6u);
  EXPECT_EQ(Pixels(n), TurnClockwise(before));
  const auto turned = Pixels(n);
  // Two clockwise turns more and one counter-clockwise: the same picture.
  ASSERT_EQ(gxplane_rotate_cw(n), 0);
  ASSERT_EQ(gxplane_rotate_cw(n), 0);
  EXPECT_EQ(Pixels(n), TurnClockwise(TurnClockwise(TurnClockwise(before))));
  ASSERT_EQ(gxplane_rotate_ccw(n), 0);
  ASSERT_EQ(gxplane_rotate_ccw(n), 0);
  EXPECT_EQ(Pixels(n), turned);
  ASSERT_EQ(gxplane_rotate_ccw(n), 0);
  ASSERT_EQ(gxplane_dim_y(n), 3u);
  ASSERT_EQ(gxplane_dim_x(n), 4u);
  EXPECT_EQ(Pixels(n), before);

  // A plane drawn the way rotation draws comes back cell for cell.
  std::vector<gxcell> cells;
  // The original cells could not be compared this way, because rotation may redraw a lower half
  // block as an upper one with the colours exchanged. After the turns above, n already has the
  // form that rotation produces, so glyphs and channels must repeat exactly.
  for (unsigned y = 0; y < 3; ++y) {
    for (unsigned x = 0; x < 4; ++x) {
      cells.push_back(*plane_cell(n, y, x));
    }
  }
  ASSERT_EQ(gxplane_rotate_cw(n), 0);
  ASSERT_EQ(gxplane_rotate_ccw(n), 0);
  for (unsigned y = 0; y < 3; ++y) {
    for (unsigned x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << y << "/" << x);
      EXPECT_EQ(plane_cell(n, y, x)->gcluster, cells[y * 4 + x].gcluster);
      EXPECT_EQ(plane_cell(n, y, x)->channels, cells[y * 4 + x].channels);
    }
  }
}

TEST_F(Fill, RotationRefusalsLeaveThePlaneAlone) {
  // Two columns of pixels turn into one row of cells, so the width must be even; 3 columns would
  // give one and a half rows.
  gxplane* odd = Plane(2, 3);
  ASSERT_NE(odd, nullptr);
  LogCapture log;
  EXPECT_EQ(gxplane_rotate_cw(odd), -1);
  EXPECT_EQ(gxplane_dim_x(odd), 3u);

  gxplane* n = Plane(2, 4);
  ASSERT_NE(n, nullptr);
  Put(n, 0, 0, UPPER, Pair(Rgb(1, 1, 1), Rgb(2, 2, 2)));
  // The offending glyph is in the last cell, after one that can be rotated. A rotation that
  // changed the plane while still checking it would be caught by the comparisons below.
  Put(n, 1, 3, "x", Pair(Rgb(3, 3, 3), 0));
  EXPECT_EQ(gxplane_rotate_cw(n), -1);
  EXPECT_NE(log.text().find("Invalid EGC for rotation [x]"), std::string::npos) << log.text();
  EXPECT_EQ(gxplane_rotate_ccw(n), -1);
  EXPECT_EQ(Text(n, 0, 0), UPPER);
  EXPECT_EQ(Text(n, 1, 3), "x");
  EXPECT_EQ(gxplane_dim_y(n), 2u);
  EXPECT_EQ(gxplane_dim_x(n), 4u);

  // The standard plane cannot take another size: nothing changes, no plane is left over.
  const int planes = PlanesInPile(stdn);
  // Its width of 80 is even and its cells are empty, so only the new size, 40 x 48, stands in the
  // way.
  EXPECT_EQ(gxplane_rotate_cw(stdn), -1);
  EXPECT_EQ(gxplane_dim_y(stdn), 24u);
  EXPECT_EQ(gxplane_dim_x(stdn), 80u);
  EXPECT_EQ(PlanesInPile(stdn), planes);
  EXPECT_EQ(gxplane_rotate_cw(nullptr), -1);
}

TEST_F(Fill, RotationRunsTheChildrensResizeCallbacks) {
  gxplane* n = Plane(2, 6);
  ASSERT_NE(n, nullptr);
  // The child starts at row 5, outside its parent of 2 rows, and stays there until the parent's
  // size changes and the callback runs.
  gxplane_options o = Opts(1, 1, 5, 5);
  o.resizecb = gxplane_resize_placewithin;
  gxplane* child = gxplane_create(n, &o);
  ASSERT_NE(child, nullptr);
  const int planes = PlanesInPile(n);
  // The new height is 6 / 2 = 3 and the new width 2 x 2 = 4. The plane must keep its identity: the
  // child is still bound to n, and no extra plane may remain in the pile.
  ASSERT_EQ(gxplane_rotate_ccw(n), 0);
  EXPECT_EQ(gxplane_dim_y(n), 3u);
  EXPECT_EQ(gxplane_dim_x(n), 4u);
  EXPECT_EQ(PlanesInPile(n), planes);
  EXPECT_EQ(gxplane_parent(child), n);
  // Moved back inside the 3x4 parent.
  EXPECT_EQ(gxplane_y(child), 2);
  EXPECT_EQ(gxplane_x(child), 3);
}

TEST_F(Fill, QrCodesAreNotBuilt) {
  // Arbitrary values that the failed call must leave as they are.
  unsigned y = 7, x = 9;
  EXPECT_EQ(gxplane_qrcode(stdn, &y, &x, "data", 4), -1);
  EXPECT_EQ(y, 7u);
  EXPECT_EQ(x, 9u);
}

// ---- on a terminal ----

// The pixels a screen region shows when drawn in half blocks; default colours read as
// 0xff000000.
std::vector<std::vector<uint32_t>> ScreenPixels(const gxtest::Screen& s, int y0, int x0, int rows,
                                                int cols) {
  std::vector<std::vector<uint32_t>> img(static_cast<size_t>(rows) * 2,
                                         std::vector<uint32_t>(static_cast<size_t>(cols)));
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const gxtest::Cell c = s.cell(y0 + y, x0 + x);
      // The set top byte keeps a default colour apart from explicit colours, which compare here as
      // plain values such as 0x00ff00.
      const uint32_t fg = c.fg_default ? 0xff000000u : c.fg.packed();
      const uint32_t bg = c.bg_default ? 0xff000000u : c.bg.packed();
      // Both pixels begin as background, and the glyph then puts the foreground over the half or
      // halves it covers. Other text is reported but still read as background.
      uint32_t top = bg, bottom = bg;
      if (c.text == UPPER) {
        top = fg;
      } else if (c.text == LOWER) {
        bottom = fg;
      } else if (c.text == FULL) {
        top = bottom = fg;
      } else {
        EXPECT_TRUE(c.text.empty() || c.text == " ") << c.text;
      }
      img[2 * static_cast<size_t>(y)][static_cast<size_t>(x)] = top;
      img[2 * static_cast<size_t>(y) + 1][static_cast<size_t>(x)] = bottom;
    }
  }
  return img;
}

TEST(FillOnScreen, RotatedPlaneShowsTheTurnedPicture) {
  rendertest::Frames fr(8, 12);
  ASSERT_NE(fr.gx, nullptr);
  gxplane_options o = Opts(2, 4, 1, 2);
  gxplane* n = gxplane_create(glyphane_stdplane(fr.gx), &o);
  ASSERT_NE(n, nullptr);
  const char* glyphs[] = {UPPER, LOWER, FULL, " "};
  for (unsigned y = 0; y < 2; ++y) {
    for (unsigned x = 0; x < 4; ++x) {
      const unsigned k = y * 4 + x;
      ASSERT_GE(cell_load(n, plane_cell(n, y, x), glyphs[k % 4]), 0);
      plane_cell(n, y, x)->channels = Pair(Rgb(30 * k, 200, 0), Rgb(0, 20 * k, 250));
    }
  }
  // ScreenPixels reads the terminal screen and not the plane, so each change needs a new frame
  // before the picture is compared.
  fr.frame();
  ASSERT_TRUE(rendertest::screen_matches(fr.gx, fr.screen, "before"));
  // A plane of 2 x 4 cells is 4 x 4 pixels and keeps its size when turned, so the same screen
  // region is read before and after.
  const auto before = ScreenPixels(fr.screen, 1, 2, 2, 4);
  ASSERT_EQ(gxplane_rotate_cw(n), 0);
  fr.frame();
  ASSERT_TRUE(rendertest::screen_matches(fr.gx, fr.screen, "clockwise"));
  EXPECT_EQ(ScreenPixels(fr.screen, 1, 2, 2, 4), TurnClockwise(before));
  ASSERT_EQ(gxplane_rotate_ccw(n), 0);
  fr.frame();
  EXPECT_EQ(ScreenPixels(fr.screen, 1, 2, 2, 4), before);
  // A 1 x 4 plane turns into 2 x 2: the cells it left show the plane below again.
  ASSERT_EQ(gxplane_resize_simple(n, 1, 4), 0);
  fr.frame();
  const auto wide = ScreenPixels(fr.screen, 1, 2, 1, 4);
  ASSERT_EQ(gxplane_rotate_ccw(n), 0);
  fr.frame();
  ASSERT_TRUE(rendertest::screen_matches(fr.gx, fr.screen, "shrunk"));
  // Three clockwise turns equal the one counter-clockwise turn. The 2 x 4 pixels of the single row
  // are now 4 x 2, which is 2 x 2 cells.
  EXPECT_EQ(ScreenPixels(fr.screen, 1, 2, 2, 2), TurnClockwise(TurnClockwise(TurnClockwise(wide))));
  // The plane began at screen column 2 and covered columns 2 to 5; now it ends at column 3. Column
  // 5 must be redrawn from the plane below and not keep the old half block.
  const std::string left = fr.screen.cell(1, 5).text;
  EXPECT_TRUE(left.empty() || left == " ") << left;
  EXPECT_TRUE(fr.screen.cell(1, 5).bg_default);
}

TEST(FillOnScreen, HalfBlockGradientShowsItsCorners) {
  rendertest::Frames fr(4, 8);
  ASSERT_NE(fr.gx, nullptr);
  gxplane* stdn = glyphane_stdplane(fr.gx);
  const uint32_t ul = Rgb(255, 0, 0), ur = Rgb(0, 255, 0), ll = Rgb(0, 0, 255),
                 lr = Rgb(255, 255, 255);
  ASSERT_EQ(gxplane_gradient2x1(stdn, 0, 0, 4, 8, ul, ur, ll, lr), 32);
  fr.frame();
  ASSERT_TRUE(rendertest::screen_matches(fr.gx, fr.screen, "gradient"));
  // Four rows of cells give eight rows of pixels, so the lower corners are in image row 7, the
  // background half of the last cell row.
  const auto img = ScreenPixels(fr.screen, 0, 0, 4, 8);
  EXPECT_EQ(img[0][0], 0xff0000u);
  EXPECT_EQ(img[0][7], 0x00ff00u);
  EXPECT_EQ(img[7][0], 0x0000ffu);
  EXPECT_EQ(img[7][7], 0xffffffu);
}

}  // namespace
