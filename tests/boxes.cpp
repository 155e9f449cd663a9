// Lines, boxes, erasing and the base cell: colour interpolation along lines, which edges and
// corners a box draws, the erase rules and a base cell that survives erasing.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "textplanes.h"

using namespace textplanes;

namespace {

using Boxes = PlaneTest;

// The background half stays zero, that is default, so a line drawn between two such pairs changes
// only the foreground. EXPECT is used because ASSERT needs a function that returns void.
uint64_t fg_pair(unsigned r, unsigned g, unsigned b) {
  uint64_t ch = 0;
  EXPECT_EQ(gxchannels_set_fg_rgb8(&ch, r, g, b), 0);
  return ch;
}

struct rgbv {
  unsigned r, g, b;
};

// Reads count cells from (y, x0), downward when down is true and rightward otherwise. Nothing is
// clipped here, so the caller keeps the whole run inside the plane.
std::vector<rgbv> row_fg(gxplane* n, unsigned y, unsigned x0, unsigned count, bool down) {
  std::vector<rgbv> v;
  for (unsigned i = 0; i < count; ++i) {
    const gxcell& c = down ? cell(n, y + i, x0) : cell(n, y, x0 + i);
    unsigned r, g, b;
    gxchannels_fg_rgb8(c.channels, &r, &g, &b);
    v.push_back({r, g, b});
  }
  return v;
}

TEST_F(Boxes, HorizontalLineInterpolatesTowardTheSecondColour) {
  auto n = make_plane(2, 6);
  gxcell c{};
  ASSERT_EQ(gxcell_load(n.get(), &c, "-"), 1);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 1), 0);
  // Four cells from column 1 end at column 4. Cell i has moved i/4 of the way, with the change
  // truncated: at i = 1 it is 255 * 1 / 4 = 63, giving red 255 - 63 = 192 and blue 63. The first
  // cell has the exact first colour, and the second colour is never reached.
  EXPECT_EQ(gxplane_hline_interp(n.get(), &c, 4, fg_pair(255, 0, 0), fg_pair(0, 0, 255)), 4);
  const auto v = row_fg(n.get(), 0, 1, 4, false);
  const unsigned reds[] = {255, 192, 128, 64};
  const unsigned blues[] = {0, 63, 127, 191};
  for (unsigned i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].r, reds[i]);
    EXPECT_EQ(v[i].b, blues[i]);
  }
  // Column 0 was not drawn and does not show up in the text: row() leaves blank cells out, which
  // the expected strings of the box tests rely on too.
  EXPECT_EQ(row(n.get(), 0), "----");
}

TEST_F(Boxes, VerticalLineStartsOneStepPastTheFirstColour) {
  auto n = make_plane(5, 2);
  gxcell c{};
  ASSERT_EQ(gxcell_load(n.get(), &c, "|"), 1);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 1, 1), 0);
  EXPECT_EQ(gxplane_vline_interp(n.get(), &c, 4, fg_pair(255, 0, 0), fg_pair(0, 0, 255)), 4);
  const auto v = row_fg(n.get(), 1, 1, 4, true);
  // Unlike the horizontal line, cell i is (i + 1)/5 of the way, the divisor being the length plus
  // one. The first cell has red 255 - 51 = 204 and blue 51, the last red 51 and blue 204, so
  // neither end colour is drawn.
  const unsigned reds[] = {204, 153, 102, 51};
  for (unsigned i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].r, reds[i]);
    EXPECT_EQ(v[i].b, 51 * (i + 1));
  }
}

TEST_F(Boxes, DefaultAndPaletteHalvesKeepTheCellsOwnColour) {
  auto n = make_plane(3, 4);
  gxcell c{};
  ASSERT_EQ(gxcell_load(n.get(), &c, "="), 1);
  ASSERT_EQ(gxcell_set_fg_palindex(&c, 17), 0);
  ASSERT_EQ(gxcell_set_bg_rgb8(&c, 1, 2, 3), 0);
  // Only the background is set, so the foreground half is default at both ends. The line must then
  // keep palette entry 17 from the cell but replace its background 1, 2, 3 with 9, 9, 9.
  uint64_t bgonly = 0;
  ASSERT_EQ(gxchannels_set_bg_rgb8(&bgonly, 9, 9, 9), 0);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 0), 0);
  EXPECT_EQ(gxplane_hline_interp(n.get(), &c, 3, bgonly, bgonly), 3);
  EXPECT_EQ(gxchannels_fg_palindex(cell(n.get(), 0, 2).channels), 17u);
  EXPECT_EQ(gxchannels_bg_rgb(cell(n.get(), 0, 2).channels), 0x090909u);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 1, 0), 0);
  // A length equal to the row's width is still accepted. The last cell is checked because it is
  // the furthest from the start, where a drifting colour would show.
  EXPECT_EQ(gxplane_hline(n.get(), &c, 4), 4);
  EXPECT_TRUE(gxchannels_fg_palindex_p(cell(n.get(), 1, 3).channels));
  EXPECT_EQ(gxchannels_fg_palindex(cell(n.get(), 1, 3).channels), 17u);
  EXPECT_EQ(gxchannels_bg_rgb(cell(n.get(), 1, 3).channels), 0x010203u);
}

TEST_F(Boxes, LineErrors) {
  auto n = make_plane(2, 3);
  gxcell c{};
  ASSERT_EQ(gxcell_load(n.get(), &c, "-"), 1);
  {
    logcapture log;
    EXPECT_EQ(gxplane_hline(n.get(), &c, 0), -1);
    EXPECT_NE(log.text().find("passed invalid length 0"), std::string::npos);
  }
  logcapture log;
  EXPECT_EQ(gxplane_vline(n.get(), &c, 0), -1);
  EXPECT_EQ(gxplane_hline(n.get(), &c, 4), -1);  // runs off the row
  // A line that fails at the edge keeps the cells it had already drawn, so -1 does not mean that
  // the plane is unchanged.
  EXPECT_EQ(row(n.get(), 0), "---");
  // Back to the top row, so that a length of 3 passes the bottom of this two-row plane by exactly
  // one cell.
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 0), 0);
  EXPECT_EQ(gxplane_vline(n.get(), &c, 3), -1);  // runs off the plane
  EXPECT_EQ(gxplane_hline(nullptr, &c, 1), -1);
  EXPECT_EQ(gxplane_hline_interp(n.get(), nullptr, 1, 0, 0), -1);
  // UINT_MAX + 1 wraps to 0 in unsigned arithmetic, which makes this the extreme case for the
  // vertical line's divisor of length plus one.
  EXPECT_EQ(gxplane_vline_interp(n.get(), &c, UINT_MAX, 0, 0), -1);
}

// Six cells whose glyphs name their place: the read-back shows which were drawn.
struct BoxCells {
  gxcell ul{}, ur{}, ll{}, lr{}, hl{}, vl{};
  // The string gives the glyphs in argument order: a, b, c and d for the corners, then the
  // horizontal and the vertical edge. The cells are loaded for plane n, so draw() is called with
  // the same plane. A constructor cannot use ASSERT, hence EXPECT.
  explicit BoxCells(gxplane* n) {
    EXPECT_EQ(gxcells_load_box(n, 0, 0, &ul, &ur, &ll, &lr, &hl, &vl, "abcd-|"), 0);
  }
  // Draws from the cursor, so move that first. ystop and xstop are the last row and column of the
  // box, not its size: a 3 by 4 box at (0, 0) has stops 2 and 3.
  int draw(gxplane* n, unsigned ystop, unsigned xstop, unsigned ctl) {
    return gxplane_box(n, &ul, &ur, &ll, &lr, &hl, &vl, ystop, xstop, ctl);
  }
};

// want holds one string for each row from the top, with blanks left out: the sides of a
// four-column box read "||".
struct BoxCase {
  const char* name;
  unsigned rows, cols;  // the box, drawn from (0, 0)
  unsigned ctl;
  std::vector<std::string> want;
};

// A corner is drawn when enough of its two edges are. Without left and bottom and with two edges
// needed, the upper right corner has both top and right and is drawn, while the upper left has
// only the top and the lower right only the right side. That leaves "--b", "|" and an empty row.
const BoxCase kBoxes[] = {
    {"full box", 3, 4, 0, {"a--b", "||", "c--d"}},
    {"two rows: no vertical edges", 2, 4, 0, {"a--b", "c--d"}},
    {"two columns: no horizontal edges", 3, 2, 0, {"ab", "||", "cd"}},
    {"no top, corners need two edges", 3, 4, GXBOX_NO_TOP | 0x200, {"", "||", "c--d"}},
    {"no top, corners need one edge", 3, 4, GXBOX_NO_TOP | 0x100, {"ab", "||", "c--d"}},
    {"no left or bottom, corners need two",
     3,
     4,
     GXBOX_NO_LEFT | GXBOX_NO_BOTTOM | 0x200,
     {"--b", "|", ""}},
    {"no edges, corners always", 3, 4, 0xf, {"ab", "", "cd"}},
    {"no edges, corners need one", 3, 4, 0xf | 0x100, {"", "", ""}},
};

TEST_F(Boxes, EdgesAndCorners) {
  for (const BoxCase& b : kBoxes) {
    SCOPED_TRACE(b.name);
    // A new plane for each case, since glyphs left by an earlier box would show up in the rows
    // read back.
    auto n = make_plane(4, 5);
    BoxCells cells(n.get());
    ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 0), 0);
    EXPECT_EQ(cells.draw(n.get(), b.rows - 1, b.cols - 1, b.ctl), 0);
    for (unsigned y = 0; y < b.want.size(); ++y) {
      EXPECT_EQ(row(n.get(), y), b.want[y]) << "row " << y;
    }
  }
}

TEST_F(Boxes, GradientEdgesTakeTheirCornersColours) {
  auto n = make_plane(3, 6);
  gxcell ul{}, ur{}, ll{}, lr{}, hl{}, vl{};
  ASSERT_EQ(gxcells_ascii_box(n.get(), 0, 0, &ul, &ur, &ll, &lr, &hl, &vl), 0);
  ASSERT_EQ(gxcell_set_fg_rgb8(&ul, 250, 0, 0), 0);
  ASSERT_EQ(gxcell_set_fg_rgb8(&ur, 0, 0, 250), 0);
  // Green differs from both corner colours, so a cell's colour tells whether it came from the
  // gradient or from the edge cell.
  ASSERT_EQ(gxcell_set_fg_rgb8(&hl, 0, 99, 0), 0);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 0), 0);
  ASSERT_EQ(gxplane_box(n.get(), &ul, &ur, &ll, &lr, &hl, &vl, 2, 5, GXBOX_GRAD_TOP), 0);
  EXPECT_EQ(row(n.get(), 0), "/----\\");
  EXPECT_EQ(row(n.get(), 2), "\\----/");
  // the top edge runs from the corner colour; the bottom keeps the edge cell's own
  EXPECT_EQ(gxchannels_fg_rgb(cell(n.get(), 0, 1).channels), 0xfa0000u);
  EXPECT_EQ(gxchannels_fg_rgb(cell(n.get(), 2, 1).channels), 0x006300u);
  unsigned y, x;
  gxplane_cursor_yx(n.get(), &y, &x);
  // The cursor ends just after the lower right corner: column 6 is one past the last column of
  // this six-column plane.
  EXPECT_EQ(y, 2u);
  EXPECT_EQ(x, 6u);
}

TEST_F(Boxes, BoxErrors) {
  auto n = make_plane(4, 5);
  BoxCells cells(n.get());
  // With the cursor at (1, 1), each stop has to be at least 2, and at most 3 for rows and 4 for
  // columns. The table tries the values just outside these limits, then UINT_MAX, where adding one
  // to get a size would wrap to 0.
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 1, 1), 0);
  struct {
    unsigned ystop, xstop;
    const char* message;
  } const kErrors[] = {
      {1, 3, "ystop (1) insufficient for yoff (1)"},
      {3, 1, "xstop (1) insufficient for xoff (1)"},
      {4, 3, "Boundary (4x3) beyond plane (4x5)"},
      {3, 5, "Boundary (3x5) beyond plane (4x5)"},
      {UINT_MAX, UINT_MAX, "Boundary (4294967295x4294967295) beyond plane (4x5)"},
  };
  for (const auto& e : kErrors) {
    SCOPED_TRACE(e.message);
    logcapture log;
    EXPECT_EQ(cells.draw(n.get(), e.ystop, e.xstop, 0), -1);
    EXPECT_NE(log.text().find(e.message), std::string::npos);
  }
  logcapture log;
  EXPECT_EQ(gxplane_box(nullptr, &cells.ul, &cells.ur, &cells.ll, &cells.lr, &cells.hl, &cells.vl,
                        2, 2, 0),
            -1);
  // The stops are valid here, so the null upper right cell is the only reason to refuse.
  EXPECT_EQ(
      gxplane_box(n.get(), &cells.ul, nullptr, &cells.ll, &cells.lr, &cells.hl, &cells.vl, 3, 3, 0),
      -1);
  // Unlike a line that runs off the edge, a refused box draws nothing at all.
  for (unsigned y = 0; y < 4; ++y) {
    EXPECT_EQ(row(n.get(), y), "");
  }
}

TEST_F(Boxes, BoxHelpers) {
  auto n = make_plane(5, 6);
  ASSERT_EQ(gxplane_perimeter_rounded(n.get(), 0, 0, 0), 0);
  EXPECT_EQ(row(n.get(), 0), "\u256d\u2500\u2500\u2500\u2500\u256e");
  EXPECT_EQ(row(n.get(), 2), "\u2502\u2502");
  EXPECT_EQ(row(n.get(), 4), "\u2570\u2500\u2500\u2500\u2500\u256f");
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 1, 1), 0);
  ASSERT_EQ(gxplane_double_box(n.get(), 0, 0, 3, 3, 0), 0);
  EXPECT_EQ(row(n.get(), 1), "\u2502\u2554\u2550\u2557\u2502");
  EXPECT_EQ(row(n.get(), 3), "\u2502\u255a\u2550\u255d\u2502");
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 1, 1), 0);
  // This variant takes a size: five rows from row 1 would end at row 5, but the last row is 4.
  EXPECT_EQ(gxplane_rounded_box_sized(n.get(), 0, 0, 5, 5, 0), -1);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 0), 0);
  // Stops of (1, 1) from the origin give the smallest box, two by two, which is nothing but
  // corners.
  EXPECT_EQ(gxplane_rounded_box(n.get(), 0, 0, 1, 1, 0), 0);
  EXPECT_EQ(n->pool.poolused, 0);  // the helpers release their cells
  gxcell ul{}, ur{}, ll{}, lr{}, hl{}, vl{};
  logcapture log;
  // The literal is split because a hex escape takes every hex digit that follows: "\x01ef" would
  // be one escape, not a control character and two letters. The control character falls on the
  // lower right corner.
  EXPECT_EQ(gxcells_load_box(n.get(), 0, 0, &ul, &ur, &ll, &lr, &hl, &vl,
                             "abc\x01"
                             "ef"),
            -1);
  // The glyph for ul was valid, yet the cell is empty: a failed load leaves no half-loaded set
  // behind.
  EXPECT_EQ(ul.gcluster, 0u);
}

TEST_F(Boxes, EraseRegionRules) {
  struct Erase {
    const char* name;
    // A negative length runs back from the start cell and includes it: column 10 with -3 covers
    // columns 8 to 10. An xlen of 0 takes the full width, whatever x is.
    int y, x, ylen, xlen;
    unsigned y0, x0, y1, x1;  // the rectangle expected empty, end exclusive
  } const kErases[] = {
      {"upward whole width", 2, 5, -3, 0, 0, 0, 3, 20},
      {"leftward past column 0", 4, 3, 1, -10, 4, 0, 5, 4},
      {"leftward", 4, 10, 2, -3, 4, 8, 6, 11},
      {"cut at the edges", 8, 15, 100, 100, 8, 15, 10, 20},
      {"one cell", 9, 19, 1, 1, 9, 19, 10, 20},
  };
  for (const Erase& e : kErases) {
    SCOPED_TRACE(e.name);
    auto n = make_plane(10, 20);
    for (unsigned y = 0; y < 10; ++y) {
      ASSERT_EQ(gxplane_putstr_yx(n.get(), static_cast<int>(y), 0, "abcdefghijklmnopqrst"), 20);
    }
    ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 3, 3), 0);
    EXPECT_EQ(gxplane_erase_region(n.get(), e.y, e.x, e.ylen, e.xlen), 0);
    for (unsigned y = 0; y < 10; ++y) {
      for (unsigned x = 0; x < 20; ++x) {
        const bool gone = y >= e.y0 && y < e.y1 && x >= e.x0 && x < e.x1;
        // Every row was filled, so comparing both ways catches cells that were missed as well as
        // cells wrongly erased.
        EXPECT_EQ(cell(n.get(), y, x).gcluster == 0, gone) << y << "/" << x;
      }
    }
    unsigned cy, cx;
    gxplane_cursor_yx(n.get(), &cy, &cx);
    EXPECT_EQ(cy, 3u);
    EXPECT_EQ(cx, 3u);
  }
}

TEST_F(Boxes, EraseWholeKeepsTheCursorEraseHomesIt) {
  auto n = make_plane(3, 4);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "e\u0301\u0302bcd"), 4);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 2, 1), 0);
  // Here -1 is an accepted start, while -2 is refused in EraseRegionRefusesBadStarts. Two zero
  // lengths clear the whole plane, including row 0 above the cursor.
  EXPECT_EQ(gxplane_erase_region(n.get(), -1, -1, 0, 0), 0);
  EXPECT_EQ(row(n.get(), 0), "");
  unsigned y, x;
  gxplane_cursor_yx(n.get(), &y, &x);
  EXPECT_EQ(y, 2u);
  EXPECT_EQ(x, 1u);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 1, 0, "zz"), 2);
  gxplane_erase(n.get());
  gxplane_cursor_yx(n.get(), &y, &x);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(row(n.get(), 1), "");
}

TEST_F(Boxes, EraseRegionRefusesBadStarts) {
  auto n = make_plane(3, 4);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "abcd"), 4);
  struct {
    int y, x;
    const char* message;
  } const kBad[] = {
      {-2, 0, "Illegal start of erase (-2, 0)"},    {0, -5, "Illegal start of erase (0, -5)"},
      {3, 0, "Illegal start of erase (3, 0)"},      {0, 4, "Illegal start of erase (0, 4)"},
      {INT_MAX, INT_MAX, "Illegal start of erase"}, {INT_MIN, 0, "Illegal start of erase"},
  };
  for (const auto& b : kBad) {
    SCOPED_TRACE(b.message);
    logcapture log;
    EXPECT_EQ(gxplane_erase_region(n.get(), b.y, b.x, 1, 1), -1);
    EXPECT_NE(log.text().find(b.message), std::string::npos);
  }
  // INT_MIN has no positive counterpart in int, so it cannot simply be negated. Nothing lies above
  // or left of (0, 0), so only the "a" goes.
  EXPECT_EQ(gxplane_erase_region(n.get(), 0, 0, INT_MIN, INT_MIN), 0);
  EXPECT_EQ(row(n.get(), 0), "bcd");
  // Adding INT_MAX to the start would overflow int; the region is expected to be cut at the
  // plane's last cell instead.
  EXPECT_EQ(gxplane_erase_region(n.get(), 2, 3, INT_MAX, INT_MAX), 0);
  EXPECT_EQ(gxplane_erase_region(nullptr, 0, 0, 1, 1), -1);
  gxplane_erase(nullptr);
}

TEST_F(Boxes, LongBaseClusterSurvivesErasing) {
  auto n = make_plane(2, 3);
  const char* base = "e\u0301\u0302\u0303";  // 7 bytes
  // The result is a count of bytes, not columns: one for the letter and two for each of three
  // combining marks.
  EXPECT_EQ(gxplane_set_base(n.get(), base, GXSTYLE_BOLD, fg_pair(1, 2, 3)), 7);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "e\u0301\u0302x"), 2);
  gxplane_erase(n.get());
  gxcell c{};
  ASSERT_EQ(gxplane_base(n.get(), &c), 0);
  EXPECT_STREQ(gxcell_extended_gcluster(n.get(), &c), base);
  EXPECT_EQ(c.stylemask, GXSTYLE_BOLD);
  EXPECT_EQ(gxchannels_fg_rgb(c.channels), 0x010203u);
  gxcell_release(n.get(), &c);
  // Eight is the 7 bytes plus the terminating zero. It holds only once the erase has freed the
  // written cluster and c has been released.
  EXPECT_EQ(n->pool.poolused, 8);  // the base cell's text alone
}

TEST_F(Boxes, BaseCellCopies) {
  auto n = make_plane(2, 3);
  gxcell wide{};
  wide.width = 2;
  // A cell that claims two columns but has no text is refused as a base.
  EXPECT_EQ(gxplane_set_base_cell(n.get(), &wide), -1);
  gxcell c{};
  ASSERT_EQ(gxcell_prime(n.get(), &c, "\u4e2d", GXSTYLE_ITALIC, 0), 3);
  EXPECT_EQ(gxplane_set_base_cell(n.get(), &c), 0);
  EXPECT_EQ(at(n.get(), 1, 2), "\u4e2d");
  // Source and destination are the same cell here, so releasing the old text before copying it
  // would destroy the source.
  EXPECT_EQ(gxplane_set_base_cell(n.get(), &n->basecell), 0);
  logcapture log;
  EXPECT_EQ(gxplane_set_base(n.get(), "\t", 0, 0), -1);
  EXPECT_EQ(gxplane_set_base(n.get(), "\xff", 0, 0), -1);
  EXPECT_EQ(gxplane_set_base(nullptr, "x", 0, 0), -1);
  EXPECT_EQ(gxplane_set_base(n.get(), nullptr, 0, 0), -1);
  EXPECT_EQ(gxplane_set_base_cell(nullptr, &c), -1);
  EXPECT_EQ(gxplane_set_base_cell(n.get(), nullptr), -1);
  EXPECT_EQ(gxplane_base(nullptr, &c), -1);
  EXPECT_EQ(gxplane_base(n.get(), nullptr), -1);
}

}  // namespace
