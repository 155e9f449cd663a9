// Plane geometry: moving, translating, resizing with the kept region, the resize callbacks,
// scrolling and the cursor.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "offline.h"

namespace {

gxplane_options Opts(unsigned rows, unsigned cols, int y = 0, int x = 0, uint64_t flags = 0) {
  return offline_opts(rows, cols, y, x, flags);
}

// The fatal assertion needs a void function and only leaves Put itself, so after a failed write
// the calling test still runs on.
void Put(gxplane* n, unsigned y, unsigned x, const char* egc) {
  ASSERT_GE(offline_put(n, y, x, egc), 0) << egc;
}

// Each row's text, empty cells as '.'.
std::string Rows(const gxplane* n) {
  // Cells are read by logical row and column, so the string shows what the plane displays. A whole
  // plane can then be compared in one assertion, or before and after a call that must change
  // nothing.
  std::string s;
  for (unsigned y = 0; y < n->leny; ++y) {
    for (unsigned x = 0; x < n->lenx; ++x) {
      const std::string t = offline_text(n, y, x);
      s += t.empty() ? "." : t;
    }
    s += "\n";
  }
  return s;
}

// Fills n with the letters a, b, c... row by row.
void Letters(gxplane* n) {
  // The second element stays 0, so c remains a terminated one-letter string while its letter
  // changes.
  char c[2] = {'a', 0};
  for (unsigned y = 0; y < n->leny; ++y) {
    for (unsigned x = 0; x < n->lenx; ++x) {
      Put(n, y, x, c);
      // The letters wrap from z to a. On a 10-column plane the third row therefore reads
      // uvwxyzabcd, which the expected strings below rely on.
      c[0] = c[0] == 'z' ? 'a' : static_cast<char>(c[0] + 1);
    }
  }
}

class Geometry : public OfflineTest {
 protected:
  // A null parent makes the root of a new pile through gxpile_create. Otherwise the plane is bound
  // to the parent, and y and x count from the parent's origin.
  gxplane* Make(gxplane* parent, unsigned rows, unsigned cols, int y = 0, int x = 0,
                uint64_t flags = 0) {
    gxplane_options o = Opts(rows, cols, y, x, flags);
    gxplane* n = parent ? gxplane_create(parent, &o) : gxpile_create(gx, &o);
    // ASSERT_NE would not compile in a function that returns a value, so a failed creation is
    // reported here and the null pointer still reaches the test.
    EXPECT_NE(n, nullptr);
    return n;
  }
};

TEST_F(Geometry, MovingCarriesTheWholeFamily) {
  // The absolute origins start at (2, 3) for p and (3, 4) for both c and f, since each child's
  // offset is added to its parent's origin.
  gxplane* p = Make(stdn, 5, 5, 2, 3);
  gxplane* c = Make(p, 2, 2, 1, 1);
  gxplane* f = Make(c, 1, 1, 0, 0, GXPLANE_OPTION_FIXED);
  EXPECT_EQ(gxplane_move_yx(c, 1, 1), 0);  // where it is already
  EXPECT_EQ(gxplane_abs_y(c), 3);
  // Every plane below p shifts by (1, 2), the fixed one included: that flag holds a plane still
  // when its parent scrolls, not when it moves. The position of c relative to p stays (1, 1).
  EXPECT_EQ(gxplane_move_rel(p, 1, 2), 0);
  EXPECT_EQ(gxplane_abs_y(p), 3);
  EXPECT_EQ(gxplane_abs_x(p), 5);
  EXPECT_EQ(gxplane_abs_y(c), 4);
  EXPECT_EQ(gxplane_abs_x(c), 6);
  EXPECT_EQ(gxplane_abs_y(f), 4);
  EXPECT_EQ(gxplane_abs_x(f), 6);
  int y = 0, x = 0;
  gxplane_yx(c, &y, &x);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(x, 1);
  // Either output pointer may be null when the caller wants just one coordinate.
  gxplane_abs_yx(f, &y, nullptr);
  EXPECT_EQ(y, 4);
  // A root plane has no parent to count from, so its relative and absolute positions are the same,
  // and negative ones are allowed.
  gxplane* r = Make(nullptr, 2, 2, -3, -4);
  EXPECT_EQ(gxplane_y(r), -3);
  EXPECT_EQ(gxplane_move_yx(r, 7, 8), 0);
  EXPECT_EQ(gxplane_abs_y(r), 7);
  EXPECT_EQ(gxplane_x(r), 8);
}

TEST_F(Geometry, MovesThatCannotBeMadeChangeNothing) {
  gxplane* p = Make(stdn, 5, 5, 2, 3);
  gxplane* c = Make(p, 2, 2, 1, 1);
  {
    LogCapture log;
    EXPECT_EQ(gxplane_move_yx(stdn, 1, 1), -1);
    EXPECT_NE(log.text().find("won't move the standard plane"), std::string::npos);
  }
  LogCapture log;
  // Row INT_MAX would still fit p itself, but c lies one row further down. The whole family has to
  // be checked before any plane is shifted, or p would end up moved without its child.
  EXPECT_EQ(gxplane_move_yx(p, INT_MAX, 0), -1);  // its child would pass INT_MAX
  EXPECT_NE(log.text().find("leaves the coordinate range"), std::string::npos);
  EXPECT_EQ(gxplane_move_yx(c, INT_MAX, 0), -1);  // the parent's offset pushes it past
  // Here the overflow is in the offset: c already sits at row 1 of its parent, and 1 + INT_MAX
  // does not fit an int.
  EXPECT_EQ(gxplane_move_rel(c, INT_MAX, 0), -1);
  EXPECT_EQ(gxplane_move_yx(nullptr, 0, 0), -1);
  EXPECT_EQ(gxplane_abs_y(p), 2);
  EXPECT_EQ(gxplane_abs_y(c), 3);
  EXPECT_EQ(gxplane_abs_x(c), 4);
  gxplane* r = Make(nullptr, 1, 1);
  // Both ends of the int range are valid positions for a plane with no children to push past them.
  EXPECT_EQ(gxplane_move_yx(r, INT_MIN, INT_MAX), 0);
  EXPECT_EQ(gxplane_abs_x(r), INT_MAX);
}

TEST_F(Geometry, TranslatingBetweenPlanes) {
  gxplane* a = Make(stdn, 5, 5, 2, 3);
  gxplane* b = Make(stdn, 4, 6, 10, 20);
  int y = 1, x = 1;
  // The point goes through absolute coordinates: (1, 1) on a is (3, 4) absolute, which is (-7,
  // -16) on b. A result outside the target plane is fine.
  gxplane_translate(a, b, &y, &x);
  EXPECT_EQ(y, 1 + 2 - 10);
  EXPECT_EQ(x, 1 + 3 - 20);
  y = 0;
  // With no destination plane the result is absolute: row 0 of b is row 10.
  gxplane_translate(b, nullptr, &y, nullptr);
  EXPECT_EQ(y, 10);
  y = 12;
  x = 25;
  EXPECT_TRUE(gxplane_translate_abs(b, &y, &x));
  EXPECT_EQ(y, 2);
  EXPECT_EQ(x, 5);
  // Row 14 is row 4 of b, one past its last row. The coordinate is still converted, and the return
  // value alone tells that it lies outside.
  y = 14;
  EXPECT_FALSE(gxplane_translate_abs(b, &y, nullptr));
  EXPECT_EQ(y, 4);
  x = 19;
  EXPECT_FALSE(gxplane_translate_abs(b, nullptr, &x));
  EXPECT_TRUE(gxplane_translate_abs(b, nullptr, nullptr));
  // With an even size there is no middle cell, so the upper or left one of the middle pair is
  // taken: (4 - 1) / 2 = 1 and (6 - 1) / 2 = 2.
  gxplane_center_abs(b, &y, &x);
  EXPECT_EQ(y, 10 + 1);
  EXPECT_EQ(x, 20 + 2);
  gxplane* far = Make(nullptr, 1, 1, INT_MAX, INT_MAX);
  // The exact result would be INT_MAX + INT_MAX - 10, beyond the range of int.
  y = INT_MAX;
  gxplane_translate(far, b, &y, nullptr);
  EXPECT_EQ(y, INT_MAX);  // saturated
  gxplane_center_abs(nullptr, &y, &x);
  EXPECT_EQ(y, 0);
  EXPECT_FALSE(gxplane_translate_abs(nullptr, &y, &x));
}

TEST_F(Geometry, ResizeKeepsTheChosenRegion) {
  gxplane* n = Make(stdn, 10, 10, 3, 4);
  Letters(n);
  // Row 8 is gone after the resize to five rows, so the cursor is pulled up to the last row, 4.
  // Column 3 still exists and is kept.
  n->y = 8;
  n->x = 3;
  // The arguments run in y, x pairs: first kept cell, size of the kept region, offset of the new
  // origin from that cell, new size.
  ASSERT_EQ(gxplane_resize(n, 0, 0, 5, 10, 0, 0, 5, 20), 0);
  EXPECT_EQ(Rows(n),
            "abcdefghij..........\n"
            "klmnopqrst..........\n"
            "uvwxyzabcd..........\n"
            "efghijklmn..........\n"
            "opqrstuvwx..........\n");
  EXPECT_EQ(n->y, 4u);
  EXPECT_EQ(n->x, 3u);
  EXPECT_EQ(gxplane_abs_y(n), 3);
  // xoff -2: two empty columns before the kept ones, origin two columns left.
  gxplane* m = Make(stdn, 2, 3, 0, 5);
  Letters(m);
  ASSERT_EQ(gxplane_resize(m, 0, 0, 2, 3, 0, -2, 2, 5), 0);
  EXPECT_EQ(Rows(m), "..abc\n..def\n");
  EXPECT_EQ(gxplane_abs_x(m), 3);
  // Keeping from (1, 1) with no offsets: the origin moves onto the kept cells.
  gxplane* k = Make(stdn, 3, 3, 0, 0);
  Letters(k);
  ASSERT_EQ(gxplane_resize(k, 1, 1, 2, 2, 0, 0, 2, 2), 0);
  EXPECT_EQ(Rows(k), "ef\nhi\n");
  // The new origin is the old origin plus the first kept cell plus the offset, here 0 + 1 + 0 on
  // both axes, so e stays at the same place on screen.
  EXPECT_EQ(gxplane_abs_y(k), 1);
  EXPECT_EQ(gxplane_abs_x(k), 1);
}

TEST_F(Geometry, ResizeClipsOffsetsThatWouldPassTheNewMatrix) {
  gxplane* n = Make(stdn, 3, 4);
  Letters(n);
  // Kept cells landing at column 3 of a 5-column plane: only two fit.
  ASSERT_EQ(gxplane_resize(n, 0, 0, 3, 4, 0, -3, 3, 5), 0);
  EXPECT_EQ(Rows(n), "...ab\n...ef\n...ij\n");
  gxplane* m = Make(stdn, 3, 4);
  Letters(m);
  // On the last row too: rows landing below the new matrix are dropped.
  ASSERT_EQ(gxplane_resize(m, 0, 0, 3, 4, -2, -1, 3, 5), 0);
  EXPECT_EQ(Rows(m), ".....\n.....\n.abcd\n");
  // Positive offsets: the kept cells keep their place on screen, what lands left of or
  // above the new origin is cut.
  gxplane* p = Make(stdn, 3, 4);
  Letters(p);
  // The origin moves to (1, 2), so old row 0 and old columns 0 and 1 fall outside. The first cell
  // left is g, from old row 1, column 2.
  ASSERT_EQ(gxplane_resize(p, 0, 0, 3, 4, 1, 2, 4, 4), 0);
  EXPECT_EQ(Rows(p), "gh..\nkl..\n....\n....\n");
  EXPECT_EQ(gxplane_abs_y(p), 1);
  EXPECT_EQ(gxplane_abs_x(p), 2);
}

TEST_F(Geometry, ResizeToTheSameSizeWithoutKeepOffsetsChangesNothing) {
  gxplane* n = Make(stdn, 4, 4, 2, 2);
  Letters(n);
  const std::string before = Rows(n);
  // The whole plane is kept at its own size, so the call returns early with success and the row
  // offset 3 is not applied: the origin stays at row 2 instead of going to 5.
  ASSERT_EQ(gxplane_resize(n, 0, 0, 4, 4, 3, 0, 4, 4), 0);
  EXPECT_EQ(Rows(n), before);
  EXPECT_EQ(gxplane_abs_y(n), 2);
}

TEST_F(Geometry, ResizeOfAScrolledPlaneKeepsRowsInOrder) {
  gxplane* n = Make(stdn, 3, 2);
  // Without this flag scroll_down on the last row would not shift the rows, and the test would not
  // reach a scrolled matrix.
  n->scrolling = true;
  Letters(n);  // ab cd ef
  n->y = 2;
  scroll_down(n);  // cd ef ..
  Put(n, 2, 0, "x");
  ASSERT_EQ(Rows(n), "cd\nef\nx.\n");
  ASSERT_EQ(gxplane_resize(n, 0, 0, 3, 2, 0, 0, 4, 3), 0);
  EXPECT_EQ(Rows(n), "cd.\nef.\nx..\n...\n");
  // The rebuilt matrix is stored in logical order from its start, so the index of the top row must
  // be 0. A stale one would make the rows read back rotated.
  EXPECT_EQ(n->logrow, 0);
}

TEST_F(Geometry, ResizeReleasesTheClustersItCuts) {
  const char* longegc = "e\xcc\x81\xcc\x81";  // five bytes: pooled
  gxplane* n = Make(stdn, 2, 3);
  Put(n, 0, 0, longegc);
  Put(n, 0, 2, longegc);
  Put(n, 1, 1, longegc);
  // A pooled cluster takes its five bytes plus a terminator, so three of them use 18.
  ASSERT_EQ(n->pool.poolused, 18);
  // The kept region is columns 0 and 1 of row 0. The clusters at (0, 2) and (1, 1) are cut, and
  // their twelve bytes must be given back.
  ASSERT_EQ(gxplane_resize(n, 0, 0, 1, 2, 0, 0, 1, 2), 0);
  EXPECT_EQ(n->pool.poolused, 6);
  EXPECT_EQ(offline_text(n, 0, 0), longegc);
  // Keeping nothing empties the pool, but a long base cell stays readable.
  ASSERT_GE(cell_load(n, &n->basecell, "a\xcc\x81\xcc\x81"), 0);
  ASSERT_EQ(gxplane_resize(n, 0, 0, 0, 0, 0, 0, 3, 3), 0);
  EXPECT_EQ(Rows(n), "...\n...\n...\n");
  EXPECT_STREQ(cell_extended_gcluster(n, &n->basecell), "a\xcc\x81\xcc\x81");
  EXPECT_EQ(n->pool.poolused, 6);
}

TEST_F(Geometry, ResizeNeverLeavesHalfAWideGlyph) {
  gxplane* n = Make(stdn, 1, 6);
  // A wide glyph over columns 1-2 and another over 4-5.
  Put(n, 0, 0, "a");
  Put(n, 0, 1, "\xe5\xad\x97");
  // Both halves of a wide glyph carry width 2, and the right one has no text of its own. The test
  // marks them by hand.
  plane_cell(n, 0, 2)->width = 2;
  plane_cell(n, 0, 1)->width = 2;
  Put(n, 0, 3, "b");
  Put(n, 0, 4, "\xe5\xad\x97");
  plane_cell(n, 0, 4)->width = 2;
  plane_cell(n, 0, 5)->width = 2;
  // Keep columns 2-4: the right half at 2 and the left half at 4 lose their partners.
  ASSERT_EQ(gxplane_resize(n, 0, 2, 1, 3, 0, 0, 1, 3), 0);
  EXPECT_EQ(Rows(n), ".b.\n");
  // The orphaned halves become plain empty cells. A leftover width of 2 would claim a neighbour
  // that is no longer part of the glyph.
  EXPECT_EQ(plane_cell(n, 0, 0)->width, 0);
  EXPECT_EQ(plane_cell(n, 0, 2)->width, 0);
}

TEST_F(Geometry, ResizeRefusals) {
  gxplane* n = Make(stdn, 4, 5);
  Letters(n);
  const std::string before = Rows(n);
  // The fields follow the argument order of gxplane_resize. The bounds count past the end: keeping
  // 3 rows from row 2 needs 5 rows where the plane has 4. UINT_MAX as a size stands for -1 passed
  // as unsigned.
  struct Case {
    const char* name;
    int keepy, keepx;
    unsigned keepleny, keeplenx;
    int yoff, xoff;
    unsigned ylen, xlen;
    const char* message;
  } const cases[] = {
      {"negative keep", -1, 0, 1, 1, 0, 0, 2, 2, "can't retain negative offset -1x0"},
      {"null dimension", 0, 0, 0, 2, 0, 0, 2, 2, "can't retain null dimension 0x2"},
      {"short in y", 0, 0, 3, 1, 0, 0, 2, 2, "can't map in y dimension: 2 < 3"},
      {"short in x", 0, 0, 1, 3, 0, 0, 2, 2, "can't map in x dimension: 2 < 3"},
      {"zero size", 0, 0, 0, 0, 0, 0, 0, 2, "can't achieve meaningless size 0x2"},
      {"negative size", 0, 0, 0, 0, 0, 0, 2, UINT_MAX, "can't achieve meaningless size"},
      {"overflowing size", 0, 0, 0, 0, 0, 0, INT_MAX, INT_MAX, "error allocating cellmatrix"},
      {"rows past the plane", 2, 0, 3, 1, 0, 0, 5, 5, "can't keep 3@2 rows from 4"},
      {"cols past the plane", 0, 4, 1, 2, 0, 0, 5, 5, "can't keep 2@4 cols from 5"},
      {"huge keep", INT_MAX, 0, UINT_MAX, 1, 0, 0, UINT_MAX, 2, "can't"},
      {"origin out of range", 3, 0, 1, 1, INT_MAX, 0, 2, 2, "out of range"},
  };
  // All cases share one plane, so a refusal that altered it would show up in its own checks and
  // also upset the cases after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(
        gxplane_resize(n, c.keepy, c.keepx, c.keepleny, c.keeplenx, c.yoff, c.xoff, c.ylen, c.xlen),
        -1);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    EXPECT_EQ(Rows(n), before);
    EXPECT_EQ(gxplane_dim_y(n), 4u);
  }
  EXPECT_EQ(gxplane_resize(stdn, 0, 0, 0, 0, 0, 0, 5, 5), -1);
  EXPECT_EQ(gxplane_resize(nullptr, 0, 0, 0, 0, 0, 0, 5, 5), -1);
  EXPECT_EQ(gxplane_resize_simple(nullptr, 5, 5), -1);
}

// The callback receives nothing but the plane, so the count has to live outside the test. Each
// test that uses it must reset it first.
int calls = 0;
int CountingCb(gxplane*) {
  ++calls;
  // A nonzero value lets the test see that the callback's result comes back through the resize of
  // the parent.
  return 4;
}

TEST_F(Geometry, ResizeRunsTheChildrensCallbacks) {
  gxplane* p = Make(stdn, 5, 5);
  gxplane* a = Make(p, 1, 1);
  Make(p, 1, 1);
  gxplane_set_resizecb(a, CountingCb);
  calls = 0;
  // The plane does get its new size; the 4 is what the callback on a returned. The second child
  // has no callback set and adds nothing to the result or the count.
  EXPECT_EQ(gxplane_resize_simple(p, 6, 6), 4);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(gxplane_resize_simple(p, 6, 6), 0);  // nothing to do, no callbacks
  EXPECT_EQ(calls, 1);
}

TEST_F(Geometry, MaximizeTakesThePilesSize) {
  gxplane* r = Make(nullptr, 3, 3);
  Letters(r);
  // The pile's size is set by hand because nothing is rendered here. Going from 3x3 to 2x5 cuts
  // one row and adds two empty columns in the same call.
  r->pile->dimy = 2;
  r->pile->dimx = 5;
  EXPECT_EQ(gxplane_resize_maximize(r), 0);
  EXPECT_EQ(Rows(r), "abc..\ndef..\n");
  r->pile->dimy = 0;  // never rendered
  EXPECT_EQ(gxplane_resize_maximize(r), -1);
}

// The bottom and right edges are corrected before the top and left. A 12-row child at row 3 of a
// 10-row parent first goes up 5 to row -2, then down 2 to row 0, so an oversized child shows its
// top rows and overhangs at the bottom.
TEST_F(Geometry, PlaceWithinMovesAChildBackInsideItsParent) {
  gxplane* p = Make(stdn, 10, 20, 5, 5);
  struct Case {
    const char* name;
    int y, x;
    unsigned rows, cols;
    int wanty, wantx;
    const char* message;
  } const cases[] = {
      {"inside", 2, 3, 4, 4, 2, 3, ""},
      {"off the bottom", 8, 0, 4, 4, 6, 0, "moving up 2"},
      {"off the right", 0, 18, 4, 4, 0, 16, "moving left -2"},
      {"off the top", -3, 0, 4, 4, 0, 0, "moving down 3"},
      {"off the left", 0, -1, 4, 4, 0, 0, "moving right 1"},
      {"taller than the parent", 3, 0, 12, 4, 0, 0, "moving down 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxplane* n = Make(p, c.rows, c.cols, c.y, c.x);
    // The messages about moves are looked for at debug level, which the capture has to ask for.
    LogCapture log(GXLOGLEVEL_DEBUG);
    EXPECT_EQ(gxplane_resize_placewithin(n), 0);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    EXPECT_EQ(gxplane_y(n), c.wanty);
    EXPECT_EQ(gxplane_x(n), c.wantx);
    EXPECT_EQ(gxplane_destroy(n), 0);
  }
  // A root plane has no parent to be placed in, so the call succeeds and leaves it where it is.
  gxplane* r = Make(nullptr, 2, 2, 50, 50);
  EXPECT_EQ(gxplane_resize_placewithin(r), 0);
  EXPECT_EQ(gxplane_abs_y(r), 50);
}

TEST_F(Geometry, MarginalizedKeepsItsMarginsAsTheParentChanges) {
  gxplane* p = Make(stdn, 10, 20, 1, 1);
  // The size is given as 0x0 because the margins decide it: 10 - 2 = 8 rows and 20 - 3 = 17
  // columns.
  gxplane_options o = Opts(0, 0, 0, 0, GXPLANE_OPTION_MARGINALIZED);
  o.margin_b = 2;
  o.margin_r = 3;
  gxplane* n = gxplane_create(p, &o);
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(gxplane_dim_y(n), 8u);
  ASSERT_EQ(gxplane_dim_x(n), 17u);
  // With this callback the child's size is worked out again whenever p is resized: 6 - 2 = 4 rows
  // and 30 - 3 = 27 columns below.
  gxplane_set_resizecb(n, gxplane_resize_marginalized);
  LogCapture log;
  EXPECT_EQ(gxplane_resize_simple(p, 6, 30), 0);
  EXPECT_NE(log.text().find("marg 2/3, pdim 4/27, move 0/0"), std::string::npos) << log.text();
  EXPECT_EQ(gxplane_dim_y(n), 4u);
  EXPECT_EQ(gxplane_dim_x(n), 27u);
  EXPECT_EQ(gxplane_y(n), 0);
  EXPECT_EQ(gxplane_resize_simple(p, 1, 1), 0);  // below 1 becomes 1
  EXPECT_EQ(gxplane_dim_y(n), 1u);
  EXPECT_EQ(gxplane_dim_x(n), 1u);
}

TEST_F(Geometry, RealignReappliesTheCreationAlignment) {
  gxplane* p = Make(stdn, 10, 21);
  // With the HALIGN flag the x argument holds an alignment instead of a column. Centring gives (21
  // - 5) / 2 = 8, and (41 - 5) / 2 = 18 once the parent is wider. The row is not aligned and stays
  // 1.
  gxplane* n = Make(p, 2, 5, 1, GXALIGN_CENTER, GXPLANE_OPTION_HALIGN);
  EXPECT_EQ(gxplane_x(n), 8);
  ASSERT_EQ(gxplane_resize_simple(p, 10, 41), 0);
  EXPECT_EQ(gxplane_resize_realign(n), 0);
  EXPECT_EQ(gxplane_x(n), 18);
  EXPECT_EQ(gxplane_y(n), 1);
  gxplane* plain = Make(p, 1, 1);
  {
    LogCapture log;
    EXPECT_EQ(gxplane_resize_realign(plain), -1);
    EXPECT_NE(log.text().find("Passed a non-aligned plane"), std::string::npos);
  }
  // A root plane is let off with a message and 0, while a bound plane created without an alignment
  // is an error.
  gxplane* r = Make(nullptr, 1, 1);
  LogCapture log;
  EXPECT_EQ(gxplane_resize_realign(r), 0);
  EXPECT_NE(log.text().find("Can't realign a root plane"), std::string::npos);
}

TEST_F(Geometry, LineAdvanceMovesTheCursorUntilTheLastRow) {
  gxplane* n = Make(stdn, 5, 4);
  gxplane* child = Make(n, 1, 1, 2, 0);
  n->y = 2;
  n->x = 3;
  // Row 2 is not the last of five, so this is a plain line feed: down one row, back to column 0.
  // No contents move, hence the child over the plane stays put and logrow remains 0.
  scroll_down(n);
  EXPECT_EQ(n->y, 3u);
  EXPECT_EQ(n->x, 0u);
  EXPECT_EQ(gxplane_y(child), 2);
  EXPECT_EQ(n->logrow, 0);
}

TEST_F(Geometry, ScrollingShiftsRowsAndTheChildrenOverIt) {
  gxplane* n = Make(stdn, 3, 2, 4, 4);
  n->scrolling = true;
  Letters(n);
  Put(n, 0, 0, "e\xcc\x81\xcc\x81");
  gxplane* over = Make(n, 1, 1, 1, 0);
  gxplane* fixed = Make(n, 1, 1, 1, 1, GXPLANE_OPTION_FIXED);
  gxplane* away = Make(n, 1, 1, 10, 0);
  // The cursor must be on the last row for a line to scroll; higher up, the call would just move
  // it down.
  n->y = 2;
  EXPECT_EQ(gxplane_scrollup(n, 1), 0);
  EXPECT_EQ(Rows(n), "cd\nef\n..\n");
  EXPECT_EQ(n->pool.poolused, 0);  // the long cluster scrolled out
  // A child moves up with the text if it overlaps the plane and is not fixed. The one at row 10
  // lies below the three rows, so it is left alone.
  EXPECT_EQ(gxplane_y(over), 0);
  EXPECT_EQ(gxplane_y(fixed), 1);
  EXPECT_EQ(gxplane_y(away), 10);
  EXPECT_EQ(n->pile->scrolls, 0);  // only the standard plane counts
  stdn->scrolling = true;
  // Row 23 has to be the standard plane's last row, or some of the two lines would be spent on
  // moving the cursor and the scroll count would fall short.
  stdn->y = 23;
  EXPECT_EQ(gxplane_scrollup(stdn, 2), 0);
  EXPECT_EQ(stdn->pile->scrolls, 2);
  EXPECT_EQ(gxplane_y(n), 2);  // bound to std and over it
}

TEST_F(Geometry, ScrollupWalksDownFirst) {
  gxplane* n = Make(stdn, 5, 2);
  n->scrolling = true;
  Letters(n);
  const std::string before = Rows(n);
  // Three lines from row 0 take the cursor to row 3 of a five-row plane, so nothing scrolls yet.
  EXPECT_EQ(gxplane_scrollup(n, 3), 0);
  EXPECT_EQ(n->y, 3u);
  EXPECT_EQ(Rows(n), before);
  EXPECT_EQ(gxplane_scrollup(n, 0), 0);
  // A huge count ends with every row scrolled out, without scrolling that often.
  gxplane* child = Make(n, 1, 1, 0, 0);
  // The first line moves the cursor from row 3 to 4, and scrolling starts after that. The child
  // goes from row 0 to -1 with the first scrolled line, no longer overlaps the plane and is not
  // carried further.
  EXPECT_EQ(gxplane_scrollup(n, INT_MAX), 0);
  EXPECT_EQ(Rows(n), "..\n..\n..\n..\n..\n");
  EXPECT_EQ(n->y, 4u);
  EXPECT_EQ(gxplane_y(child), -1);  // moved up while it overlapped
}

TEST_F(Geometry, ScrollRefusals) {
  gxplane* n = Make(stdn, 3, 3);
  gxplane* other = Make(stdn, 1, 1);
  {
    LogCapture log;
    EXPECT_EQ(gxplane_scrollup(n, 1), -1);
    EXPECT_NE(log.text().find("can't scroll 1 on non-scrolling plane"), std::string::npos);
  }
  // The scrolling check has to pass from here on, or it would hide the refusals tested next.
  n->scrolling = true;
  {
    LogCapture log;
    EXPECT_EQ(gxplane_scrollup(n, -1), -1);
    EXPECT_NE(log.text().find("can't scroll -1 lines"), std::string::npos);
  }
  {
    LogCapture log;
    EXPECT_EQ(gxplane_scrollup_child(n, other), -1);
    EXPECT_NE(log.text().find("not a child of specified plane"), std::string::npos);
  }
  gxplane* fixed = Make(n, 1, 1, 0, 0, GXPLANE_OPTION_FIXED);
  {
    LogCapture log;
    EXPECT_EQ(gxplane_scrollup_child(n, fixed), -1);
    EXPECT_NE(log.text().find("child plane is fixed"), std::string::npos);
  }
  EXPECT_EQ(gxplane_scrollup(nullptr, 1), -1);
  EXPECT_EQ(gxplane_scrollup_child(nullptr, n), -1);
  EXPECT_EQ(gxplane_scrollup_child(n, nullptr), -1);
}

TEST_F(Geometry, ScrollupChildBringsTheChildsBottomIn) {
  gxplane* n = Make(stdn, 4, 3);
  n->scrolling = true;
  // The bottoms are counted one past the last row, 3 + 2 = 5 against 4, so one line has to be
  // scrolled.
  gxplane* child = Make(n, 2, 1, 3, 0);  // bottom at row 5, n's at 4
  // On a higher row the line would be used up moving the cursor and the child would not rise.
  n->y = 3;
  EXPECT_EQ(gxplane_scrollup_child(n, child), 0);
  EXPECT_EQ(gxplane_y(child), 2);
  EXPECT_EQ(gxplane_scrollup_child(n, child), 0);  // inside now: nothing
  EXPECT_EQ(gxplane_y(child), 2);
}

TEST_F(Geometry, CursorMoves) {
  gxplane* n = Make(stdn, 5, 4);
  EXPECT_EQ(gxplane_cursor_move_yx(n, 2, 3), 0);
  EXPECT_EQ(gxplane_cursor_move_yx(n, -1, -1), 0);
  unsigned y = 0, x = 0;
  gxplane_cursor_yx(n, &y, &x);
  EXPECT_EQ(y, 2u);
  EXPECT_EQ(x, 3u);
  EXPECT_EQ(gxplane_cursor_move_yx(n, 4, -1), 0);  // -1 keeps the column
  EXPECT_EQ(n->x, 3u);
  EXPECT_EQ(n->y, 4u);
  // The cases run in order on one cursor, so the wanted positions build on each other. Column is
  // handled before row: a bad row is refused after the column has been stored, as in the first
  // case, where (4, 3) becomes (4, 2), while a bad column leaves the row untouched.
  struct Case {
    const char* name;
    int y, x;
    const char* message;
    unsigned wanty, wantx;
  } const cases[] = {
      {"row past the plane", 10, 2, "target y 10 >= height 5", 4, 2},
      {"column past the plane", 0, 4, "target x 4 >= width 4", 4, 2},
      {"negative row", -2, 1, "Negative target y -2", 4, 1},
      {"negative column", 1, -5, "Negative target x -5", 4, 1},
      {"huge", INT_MAX, INT_MIN, "target x", 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(gxplane_cursor_move_yx(n, c.y, c.x), -1);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    EXPECT_EQ(n->y, c.wanty);
    EXPECT_EQ(n->x, c.wantx);
  }
  // A cursor left past the last column by a write is reported by a keeping move.
  n->x = 4;
  {
    LogCapture log;
    EXPECT_EQ(gxplane_cursor_move_yx(n, -1, -1), -1);
    EXPECT_NE(log.text().find("invalid cursor following move (4/4)"), std::string::npos);
  }
  gxplane_home(n);
  EXPECT_EQ(n->y, 0u);
  EXPECT_EQ(n->x, 0u);
  EXPECT_EQ(gxplane_cursor_move_yx(nullptr, 0, 0), -1);
  // A null plane still gets its outputs written: y held 2 from the earlier read and must now be 0.
  gxplane_cursor_yx(nullptr, &y, nullptr);
  EXPECT_EQ(y, 0u);
}

TEST_F(Geometry, RelativeCursorMoves) {
  gxplane* n = Make(stdn, 5, 4);
  EXPECT_EQ(gxplane_cursor_move_rel(n, 2, 1), 0);
  EXPECT_EQ(gxplane_cursor_move_rel(n, 1, 1), 0);
  EXPECT_EQ(n->y, 3u);
  EXPECT_EQ(n->x, 2u);
  gxplane_home(n);
  {
    LogCapture log;
    // The check belongs to the relative move itself, because a target of -1 handed to the absolute
    // one would mean keeping the coordinate and would pass as success.
    EXPECT_EQ(gxplane_cursor_move_rel(n, -1, 0), -1);
    EXPECT_NE(log.text().find("invalid target y -1"), std::string::npos);
  }
  {
    LogCapture log;
    EXPECT_EQ(gxplane_cursor_move_rel(n, 0, -1), -1);
    EXPECT_NE(log.text().find("invalid target x -1"), std::string::npos);
  }
  // From row 0 these targets are INT_MAX and INT_MIN themselves. Both are refused, and the cursor
  // is still at the origin afterwards.
  EXPECT_EQ(gxplane_cursor_move_rel(n, INT_MAX, 0), -1);
  EXPECT_EQ(gxplane_cursor_move_rel(n, INT_MIN, 0), -1);
  EXPECT_EQ(gxplane_cursor_move_rel(nullptr, 0, 0), -1);
  EXPECT_EQ(n->y, 0u);
  EXPECT_EQ(n->x, 0u);
}

}  // namespace
