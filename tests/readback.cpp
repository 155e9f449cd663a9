// Reading planes back: clusters and cells at a position, region text, region validation and
// the conversion of cells back to pixels.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "textplanes.h"

using namespace textplanes;

namespace {

using Readback = PlaneTest;

// U+4E2D takes two columns, which is why the put returns 2. Reading column 1 has to find the glyph
// stored for column 0, so both columns give the same whole cluster rather than half of it or an
// empty string.
TEST_F(Readback, RightHalfOfAWideGlyphYieldsTheGlyph) {
  auto n = make_plane(1, 4);
  ASSERT_EQ(gxplane_putegc_yx(n.get(), 0, 0, "\u4e2d", nullptr), 2);
  EXPECT_EQ(at(n.get(), 0, 1), "\u4e2d");
  EXPECT_EQ(at(n.get(), 0, 0), "\u4e2d");
}

// An orphaned right half in column 0 reads as empty: the walk stops there.
TEST_F(Readback, WalkToTheGlyphStopsAtColumnZero) {
  auto n = make_plane(1, 4);
  // the tail of a glyph cut off at the left, as no writer leaves it
  plane_cell(n.get(), 0, 0)->width = 2;
  // Both cells now claim width 2 while neither holds a glyph, so a read at column 1 steps left to
  // column 0 and must end there instead of indexing column -1. The base is set to "~" so that
  // "empty" is visible in the result.
  plane_cell(n.get(), 0, 1)->width = 2;
  ASSERT_EQ(gxplane_set_base(n.get(), "~", 0, 0), 1);
  EXPECT_EQ(at(n.get(), 0, 1), "~");
}

// A cell without a glyph borrows cluster and style from the base cell, but not its channels. Once
// a glyph is written, the cell's own cluster and style are what a read gives.
TEST_F(Readback, EmptyCellShowsTheBaseCell) {
  auto n = make_plane(2, 2);
  uint64_t green = 0;
  ASSERT_EQ(gxchannels_set_bg_rgb8(&green, 0, 200, 0), 0);
  ASSERT_EQ(gxplane_set_base(n.get(), "x", GXSTYLE_BOLD, green), 1);
  uint16_t style = 0;
  // Starts at a nonzero value so that the check for 0 below proves the read wrote it.
  uint64_t chans = 7;
  EXPECT_EQ(at(n.get(), 1, 1, &style, &chans), "x");
  EXPECT_EQ(style, GXSTYLE_BOLD);
  EXPECT_EQ(chans, 0u);  // the cell's own channels
  n->stylemask = GXSTYLE_ITALIC;
  ASSERT_EQ(gxplane_putegc_yx(n.get(), 0, 0, "y", nullptr), 1);
  EXPECT_EQ(at(n.get(), 0, 0, &style), "y");
  EXPECT_EQ(style, GXSTYLE_ITALIC);
  // The put left the cursor after the "y", so it has to go back to column 0 before a read at the
  // cursor can find the glyph.
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 0), 0);
  char* s = gxplane_at_cursor(n.get(), nullptr, nullptr);
  EXPECT_STREQ(s, "y");
  free(s);
}

// A position outside a plane of 3 rows and 4 columns, with the text the log must contain. -1 is
// not among the negatives because the region tests below use it for "the cursor's position".
struct BadPos {
  int y, x;
  const char* message;
};

// Negative values are reported one axis at a time, values that are too large as a row/column pair.
// Row 3 and column 4 are the first ones outside; the INT_MIN and INT_MAX rows cover the extremes.
constexpr BadPos kBadPositions[] = {
    {-2, 0, "invalid y: -2"},
    {0, -2, "invalid x: -2"},
    {INT_MIN, 0, "invalid y: -2147483648"},
    {3, 0, "invalid coordinates: 3/0"},
    {0, 4, "invalid coordinates: 0/4"},
    {INT_MAX, INT_MAX, "invalid coordinates: 2147483647/2147483647"},
};

TEST_F(Readback, BadPositions) {
  auto n = make_plane(3, 4);
  for (const BadPos& b : kBadPositions) {
    SCOPED_TRACE(b.message);
    {
      // The inner block ends this capture before the next one opens, so each message is matched
      // against the one call that should have logged it.
      logcapture log;
      EXPECT_EQ(gxplane_at_yx(n.get(), b.y, b.x, nullptr, nullptr), nullptr);
      const std::string msg = log.text();
      EXPECT_NE(msg.find(std::string("gxplane_at_yx:")), std::string::npos) << msg;
      EXPECT_NE(msg.find(b.message), std::string::npos) << msg;
    }
    logcapture log;
    gxcell c{};
    EXPECT_EQ(gxplane_at_yx_cell(n.get(), b.y, b.x, &c), -1);
    const std::string msg = log.text();
    EXPECT_NE(msg.find("gxplane_at_yx_cell:"), std::string::npos) << msg;
    EXPECT_NE(msg.find(b.message), std::string::npos) << msg;
  }
  // the cursor past the last column is outside the plane too
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "abcd"), 4);
  logcapture log;
  EXPECT_EQ(gxplane_at_cursor(n.get(), nullptr, nullptr), nullptr);
  gxcell c{};
  EXPECT_EQ(gxplane_at_cursor_cell(n.get(), &c), -1);
  char* text = nullptr;
  EXPECT_EQ(gxplane_cursor_at(n.get(), &c, &text), -1);
  // Null planes and a null output cell must give the ordinary failure values, nullptr or -1.
  EXPECT_EQ(gxplane_at_yx(nullptr, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(gxplane_at_yx_cell(nullptr, 0, 0, &c), -1);
  EXPECT_EQ(gxplane_at_yx_cell(n.get(), 0, 0, nullptr), -1);
}

TEST_F(Readback, CellCopiesStoreLongClustersAgain) {
  auto n = make_plane(1, 3);
  const char* accented = "e\u0301\u0302";
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, accented), 1);
  const int used = n->pool.poolused;
  gxcell c{};
  // The result is the cluster's length in bytes: 1 for "e" and 2 for each of the two combining
  // marks, 5 in all.
  EXPECT_EQ(gxplane_at_yx_cell(n.get(), 0, 0, &c), 5);
  EXPECT_STREQ(gxcell_extended_gcluster(n.get(), &c), accented);
  // The copied cell has its own copy of the cluster in the plane's pool, so usage doubles until
  // the release below gives that share back.
  EXPECT_EQ(n->pool.poolused, 2 * used);
  gxcell_release(n.get(), &c);
  EXPECT_EQ(n->pool.poolused, used);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 0), 0);
  char* text = nullptr;
  EXPECT_EQ(gxplane_cursor_at(n.get(), &c, &text), 0);
  EXPECT_STREQ(text, accented);
  free(text);
  // Column 2 was never written. Reading it succeeds with length 0, and the text comes back as null
  // rather than as an empty string.
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 2), 0);
  EXPECT_EQ(gxplane_at_cursor_cell(n.get(), &c), 0);
  EXPECT_EQ(gxplane_cursor_at(n.get(), &c, &text), 0);
  EXPECT_EQ(text, nullptr);
}

// Rows are joined without a separator and empty cells add nothing, so "abc" and "d" read as
// "abcd". A length of 0 takes everything from the start to the plane's edge.
TEST_F(Readback, ContentsConcatenatesRows) {
  auto n = make_plane(3, 4);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "abc"), 3);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 1, 0, "d"), 1);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 2, 0, "\u4e2d\u00e9"), 3);
  EXPECT_EQ(contents(n.get(), 0, 0, 2, 3), "abcd");
  EXPECT_EQ(contents(n.get(), 0, 0, 0, 0), "abcd\u4e2d\u00e9");
  EXPECT_EQ(contents(n.get(), 2, 1, 1, 2), "\u00e9");  // the wide glyph's right half adds nothing
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 1), 0);
  // -1/-1 starts at the cursor, here (0,1); one row and the remaining columns give "bc".
  EXPECT_EQ(contents(n.get(), -1, -1, 1, 0), "bc");
}

TEST_F(Readback, ReadingManyTimesDoesNotGrowThePool) {
  auto n = make_plane(4, 50);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 50; ++x) {
      ASSERT_EQ(gxplane_putegc_yx(n.get(), y, x, "e\u0301\u0302", nullptr), 1);
    }
  }
  const int size = n->pool.poolsize;
  const int used = n->pool.poolused;
  for (int i = 0; i < 50; ++i) {
    // 4 rows of 50 cells with 5 bytes each make 1000 bytes. Clusters this long are kept in the
    // pool, so a read that left copies behind would show in the two counters afterwards.
    ASSERT_EQ(contents(n.get(), 0, 0, 0, 0).size(), 1000u);
  }
  EXPECT_EQ(n->pool.poolsize, size);
  EXPECT_EQ(n->pool.poolused, used);
}

// Each row gives a requested region, the expected result and, on success, the resolved lengths and
// start. From (3,2) in a 10x8 plane, zero lengths become 10-3=7 rows and 8-2=6 columns.
TEST_F(Readback, RegionValidation) {
  auto n = make_plane(10, 8);
  struct Region {
    const char* name;
    int y, x;
    unsigned ylen, xlen;
    int result;
    unsigned wylen, wxlen, wy, wx;
    const char* message;
  } const kRegions[] = {
      {"length 0 takes the rest", 3, 2, 0, 0, 0, 7, 6, 3, 2, nullptr},
      {"whole plane", 0, 0, 10, 8, 0, 10, 8, 0, 0, nullptr},
      {"cursor start", -1, -1, 1, 1, 0, 1, 1, 4, 5, nullptr},
      {"negative row", -2, 0, 1, 1, -1, 0, 0, 0, 0, "invalid y: -2"},
      {"negative column", 0, -3, 1, 1, -1, 0, 0, 0, 0, "invalid x: -3"},
      {"start outside", 10, 0, 1, 1, -1, 0, 0, 0, 0, "invalid starting coordinates: 10/0"},
      {"too tall", 0, 0, 11, 1, -1, 0, 0, 0, 0, "ylen > dimy 11 > 10"},
      {"too wide", 0, 0, 1, 9, -1, 0, 0, 0, 0, "xlen > dimx 9 > 8"},
      {"past the bottom", 5, 0, 6, 1, -1, 0, 0, 0, 0, "y + ylen > ymax 5 + 6 > 10"},
      {"past the right", 0, 4, 1, 5, -1, 0, 0, 0, 0, "x + xlen > xmax 4 + 5 > 8"},
      {"huge lengths", 1, 1, UINT_MAX, UINT_MAX, -1, 0, 0, 0, 0, "ylen > dimy"},
  };
  // The "cursor start" row depends on this position: -1/-1 must resolve to 4/5.
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 4, 5), 0);
  for (const Region& r : kRegions) {
    SCOPED_TRACE(r.name);
    // The lengths are both input and output, so each case works on copies of the table's values.
    // In the last case 1 + UINT_MAX would wrap to 0, which is why a length has to be checked by
    // itself before it is added to the start.
    unsigned ylen = r.ylen, xlen = r.xlen, ystart = 0, xstart = 0;
    logcapture log;
    EXPECT_EQ(check_geometry_args(n.get(), r.y, r.x, &ylen, &xlen, &ystart, &xstart), r.result);
    const std::string msg = log.text();
    if (r.message) {
      EXPECT_NE(msg.find(std::string("check_geometry_args:")), std::string::npos) << msg;
      EXPECT_NE(msg.find(r.message), std::string::npos) << msg;
      // Reading the same region as text must be refused too.
      EXPECT_EQ(contents(n.get(), r.y, r.x, r.ylen, r.xlen), "<null>");
    } else {
      EXPECT_EQ(ylen, r.wylen);
      EXPECT_EQ(xlen, r.wxlen);
      EXPECT_EQ(ystart, r.wy);
      EXPECT_EQ(xstart, r.wx);
    }
  }
  EXPECT_EQ(gxplane_contents(nullptr, 0, 0, 0, 0), nullptr);
}

TEST_F(Readback, PixelsNeedAnExactUsableBlitter) {
  auto n = make_plane(2, 2);
  struct {
    gxblitter_e blit;
    const char* message;
  } const kRefused[] = {
      {GXBLIT_DEFAULT, "must specify exact blitter, not GXBLIT_DEFAULT"},
      {GXBLIT_PIXEL, "pixel blitter 6 not yet supported"},
      {GXBLIT_2x1, "blitter 2 invalid in current environment"},  // no half blocks
      {GXBLIT_4x1, "blitter 7 invalid in current environment"},  // no glyph table
      {static_cast<gxblitter_e>(15), "blitter 15 invalid in current environment"},
  };
  // Quadrants are enabled but half blocks are not, so GXBLIT_2x1 is refused for its own missing
  // capability even though UTF-8 is on.
  gx->tcache.caps.utf8 = true;
  gx->tcache.caps.quadrants = true;
  for (const auto& r : kRefused) {
    SCOPED_TRACE(r.message);
    logcapture log;
    EXPECT_EQ(gxplane_as_rgba(n.get(), r.blit, 0, 0, 0, 0, nullptr, nullptr), nullptr);
    const std::string msg = log.text();
    EXPECT_NE(msg.find("gxplane_as_rgba_internal:"), std::string::npos) << msg;
    EXPECT_NE(msg.find(r.message), std::string::npos) << msg;
  }
  logcapture log;
  EXPECT_EQ(gxplane_as_rgba(n.get(), GXBLIT_2x1, 0, 0, 3, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(gxplane_as_rgba(nullptr, GXBLIT_2x1, 0, 0, 0, 0, nullptr, nullptr), nullptr);
}

// With this blitter a cell becomes two pixels, one above the other, so 1 row of 3 cells gives 2
// rows of 3 pixels. The glyph decides which half takes the foreground and which the background.
TEST_F(Readback, HalfBlocksBecomeTwoPixels) {
  gx->tcache.caps.utf8 = true;
  gx->tcache.caps.halfblocks = true;
  auto n = make_plane(1, 3);
  uint64_t chans = 0;
  ASSERT_EQ(gxchannels_set_fg_rgb8(&chans, 255, 0, 0), 0);
  ASSERT_EQ(gxchannels_set_bg_rgb8(&chans, 0, 0, 255), 0);
  n->channels = chans;
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "\u2580\u2584"), 2);
  // Only the third cell is written with a transparent background; the first two keep the opaque
  // blue.
  ASSERT_EQ(gxchannels_set_bg_alpha(&chans, GXALPHA_TRANSPARENT), 0);
  n->channels = chans;
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 2, "\u2584"), 1);
  unsigned py = 0, px = 0;
  uint32_t* pixels = gxplane_as_rgba(n.get(), GXBLIT_2x1, 0, 0, 0, 0, &py, &px);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(py, 2u);
  EXPECT_EQ(px, 3u);
  const uint32_t red = 0xff0000ffu;  // bytes R, G, B, A
  const uint32_t blue = 0xffff0000u;
  // Row by row: on top, the upper half block shows red, the lower half block its blue background,
  // and the transparent background gives 0. Below, the same cells show blue, red and red.
  const uint32_t want[] = {red, blue, 0, blue, red, red};
  for (unsigned i = 0; i < 6; ++i) {
    EXPECT_EQ(pixels[i], want[i]) << i;
  }
  free(pixels);
  // an empty cell shows its background; a glyph outside the table cannot be drawn
  pixels = gxplane_as_rgba(n.get(), GXBLIT_2x1, 0, 0, 1, 1, nullptr, nullptr);
  ASSERT_NE(pixels, nullptr);
  free(pixels);
  // One glyph that has no pixel form makes the conversion of the whole region fail, although the
  // cells beside it could be converted.
  ASSERT_EQ(gxplane_putegc_yx(n.get(), 0, 1, "x", nullptr), 1);
  EXPECT_EQ(gxplane_as_rgba(n.get(), GXBLIT_2x1, 0, 0, 0, 0, nullptr, nullptr), nullptr);
}

}  // namespace
