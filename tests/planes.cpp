// Piles and planes: creation, destruction, widgets, duplication and the plain accessors.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "offline.h"

namespace {

// The name comes before the flags here, but after them in offline_opts: the last two arguments are
// swapped on the way.
gxplane_options Opts(unsigned rows, unsigned cols, int y = 0, int x = 0, const char* name = nullptr,
                     uint64_t flags = 0) {
  return offline_opts(rows, cols, y, x, flags, name);
}

// A failed ASSERT in a helper returns from the helper only, so the calling test records the
// failure and still runs on.
void Put(gxplane* n, unsigned y, unsigned x, const char* egc) {
  ASSERT_GE(offline_put(n, y, x, egc), 0) << egc;
}

using Planes = OfflineTest;

// A root plane is its own parent, which is how the standard plane shows up here, and alone in its
// pile it is both top and bottom.
TEST_F(Planes, StandardPlaneIsTheTerminalLessTheMargins) {
  EXPECT_EQ(gxplane_dim_y(stdn), 24u);
  EXPECT_EQ(gxplane_dim_x(stdn), 80u);
  char* name = gxplane_name(stdn);
  EXPECT_STREQ(name, "std");
  free(name);
  EXPECT_EQ(gxplane_parent(stdn), stdn);
  EXPECT_EQ(gxplane_glyphane(stdn), gx);
  EXPECT_EQ(glyphane_top(gx), stdn);
  EXPECT_EQ(glyphane_bottom(gx), stdn);
  unsigned rows = 0, cols = 0;
  EXPECT_EQ(glyphane_stddim_yx(gx, &rows, &cols), stdn);
  EXPECT_EQ(rows, 24u);
  EXPECT_EQ(cols, 80u);
  // Margins are given as top, right, bottom, left: 30 - (1 + 3) leaves 26 rows and 100 - (2 + 4)
  // leaves 94 columns. This second context is freed by the test itself.
  glyphane* m = offline_context(30, 100, 1, 2, 3, 4);
  ASSERT_NE(m, nullptr);
  glyphane_term_dim_yx(m, &rows, &cols);
  EXPECT_EQ(rows, 26u);
  EXPECT_EQ(cols, 94u);
  offline_context_free(m);
}

// The margins must leave at least one row and one column. Twice INT_MAX wraps to -2 in 32 bits, so
// a careless subtraction would turn 24 rows into 26 and accept the huge margins.
TEST_F(Planes, StandardPlaneRefusesMarginsThatLeaveNothing) {
  struct Case {
    const char* name;
    int rows, cols, t, r, b, l;
  } const cases[] = {
      {"rows used up", 10, 80, 5, 0, 5, 0},  {"rows negative", 10, 80, 8, 0, 8, 0},
      {"cols negative", 24, 10, 0, 6, 0, 6}, {"huge margins wrap", 24, 80, INT_MAX, 0, INT_MAX, 0},
      {"no terminal", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(offline_context(c.rows, c.cols, c.t, c.r, c.b, c.l), nullptr);
    EXPECT_NE(log.text().find("Couldn't create the initial plane (bad margins?)"),
              std::string::npos);
  }
}

// Every refusal in the table has to return null, log its own message and leave the context's
// structures consistent.
TEST_F(Planes, CreationRefusesBadOptions) {
  // Margins determine the size, so rows and columns must be 0 when the flag is set; the 3 rows
  // here conflict with it.
  gxplane_options marg = Opts(3, 0, 0, 0, nullptr, GXPLANE_OPTION_MARGINALIZED);
  gxplane_options marg_big = Opts(0, 0, 0, 0, nullptr, GXPLANE_OPTION_MARGINALIZED);
  marg_big.margin_b = 25;
  gxplane_options marg_neg = Opts(0, 0, 0, 0, nullptr, GXPLANE_OPTION_MARGINALIZED);
  marg_neg.margin_r = -1;
  gxplane_options aligned = Opts(1, 1, GXALIGN_CENTER, 0, nullptr, GXPLANE_OPTION_VALIGN);
  gxplane_options rows0 = Opts(0, 5);
  gxplane_options cols0 = Opts(5, 0);
  // The fields are unsigned, so a negative size arrives as a huge number. It is judged and logged
  // as signed: -3 here, and -1 for the UINT_MAX below.
  gxplane_options negrows = Opts(static_cast<unsigned>(-3), 5);
  gxplane_options negcols = Opts(5, UINT_MAX);
  // Each dimension is a valid positive int, so this gets past the sign check. The product, near
  // 2^62 cells of 16 bytes, does not fit in 64 bits and fails at the allocation.
  gxplane_options overflow = Opts(INT_MAX, INT_MAX);
  gxplane_options farpos = Opts(1, 1, 0, 0);
  struct Case {
    const char* name;
    // Chooses the entry point: gxpile_create for a new root, gxplane_create for a child of the
    // standard plane.
    bool root;
    const gxplane_options* opts;
    const char* message;
  } const cases[] = {
      {"no options", false, nullptr, "plane creation requires options"},
      {"no options, root", true, nullptr, "plane creation requires options"},
      {"rows 0", false, &rows0, "won't create denormalized plane (r=0, c=5)"},
      {"cols 0", false, &cols0, "won't create denormalized plane (r=5, c=0)"},
      {"negative rows", false, &negrows, "won't create denormalized plane (r=-3, c=5)"},
      {"negative cols", true, &negcols, "won't create denormalized plane (r=5, c=-1)"},
      {"overflowing size", false, &overflow, "error allocating cellmatrix"},
      {"size with margins", false, &marg, "geometry specified with margins (r=3, c=0)"},
      {"margins past the parent", false, &marg_big, "margins 25/0 don't fit a 24x80 parent"},
      {"negative margins", false, &marg_neg, "margins 0/-1 don't fit a 24x80 parent"},
      {"alignment without parent", true, &aligned, "alignment requires a parent plane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    gxplane* n = c.root ? gxpile_create(gx, c.opts) : gxplane_create(stdn, c.opts);
    EXPECT_EQ(n, nullptr);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    EXPECT_EQ(offline_check(gx), "");
  }
  // A child whose absolute position would leave the int range.
  gxplane_options edge = Opts(1, 1, INT_MIN + 1, 0);
  gxplane* low = gxpile_create(gx, &edge);
  ASSERT_NE(low, nullptr);
  // The root sits at INT_MIN + 1, which is allowed; two rows further up would be one below
  // INT_MIN.
  farpos.y = -2;
  LogCapture log;
  EXPECT_EQ(gxplane_create(low, &farpos), nullptr);
  EXPECT_NE(log.text().find("is out of range"), std::string::npos);
  EXPECT_EQ(gxplane_create(nullptr, &farpos), nullptr);
  EXPECT_EQ(gxpile_create(nullptr, &farpos), nullptr);
  // Only the standard plane and low are counted: none of the refused creations left a trace in the
  // statistics.
  EXPECT_EQ(gx->stats.s.planes, 2u);
}

// Unknown flag bits are not an error. They are logged as 16 hex digits and the plane is created as
// the rest of the options ask.
TEST_F(Planes, UnknownFlagsWarnAndCreate) {
  gxplane_options o = Opts(2, 2, 0, 0, "odd", 0x30);
  LogCapture log;
  gxplane* n = gxplane_create(stdn, &o);
  ASSERT_NE(n, nullptr);
  const std::string text = log.text();
  EXPECT_NE(text.find("provided unsupported flags 0000000000000030"), std::string::npos);
  EXPECT_NE(text.find("created new 2x2 plane \"odd\" @ 0x0"), std::string::npos);
}

TEST_F(Planes, MarginalizedChildTakesTheParentLessItsMargins) {
  gxplane_options po = Opts(10, 40, 2, 3);
  gxplane* parent = gxplane_create(stdn, &po);
  ASSERT_NE(parent, nullptr);
  gxplane_options o = Opts(0, 0, 0, 0, nullptr, GXPLANE_OPTION_MARGINALIZED);
  o.margin_b = 2;
  // A margin as wide as the parent is still accepted: 40 - 40 leaves nothing, and the width is
  // raised to 1. Only a margin larger than the parent is refused, as 25 of 24 rows is in the test
  // above.
  o.margin_r = 40;
  gxplane* n = gxplane_create(parent, &o);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(gxplane_dim_y(n), 8u);
  EXPECT_EQ(gxplane_dim_x(n), 1u);
  // The margins are kept in the plane as well as being used for its first size.
  EXPECT_EQ(n->margin_b, 2);
  EXPECT_EQ(n->margin_r, 40);
  // Without a parent the standard plane is the reference.
  o.margin_b = 4;
  o.margin_r = 10;
  gxplane* root = gxpile_create(gx, &o);
  // The root takes 24 - 4 = 20 rows and 80 - 10 = 70 columns.
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(gxplane_dim_y(root), 20u);
  EXPECT_EQ(gxplane_dim_x(root), 70u);
}

// Centring halves the free space and rounds down: a 10-wide child in 41 columns gets 31 / 2 = 15,
// and right alignment gets the full 31. An invalid alignment does not stop creation; it gives the
// position -INT_MAX.
TEST_F(Planes, AlignedChildIsPlacedWithinItsParent) {
  gxplane_options po = Opts(10, 41, 1, 1);
  gxplane* parent = gxplane_create(stdn, &po);
  ASSERT_NE(parent, nullptr);
  struct Case {
    const char* name;
    int align;
    int want;
  } const cases[] = {
      {"left", GXALIGN_LEFT, 0},
      {"center", GXALIGN_CENTER, 15},
      {"right", GXALIGN_RIGHT, 31},
      {"invalid", 9, -2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the HALIGN flag the x option carries the alignment instead of a column.
    gxplane_options o = Opts(2, 10, 0, c.align, nullptr, GXPLANE_OPTION_HALIGN);
    gxplane* n = gxplane_create(parent, &o);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(gxplane_x(n), c.want);
    // The parent stands at column 1, hence the one added to each relative position.
    EXPECT_EQ(gxplane_abs_x(n), c.want + 1);
    EXPECT_EQ(n->halign, c.align);
    EXPECT_EQ(n->valign, GXALIGN_UNALIGNED);
    EXPECT_EQ(gxplane_destroy(n), 0);
  }
  // For the vertical direction y carries the alignment and GXALIGN_RIGHT means the bottom: 10 - 4
  // puts the child at row 6.
  gxplane_options o = Opts(4, 2, GXALIGN_RIGHT, 0, nullptr, GXPLANE_OPTION_VALIGN);
  gxplane* n = gxplane_create(parent, &o);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(gxplane_y(n), 6);
  EXPECT_EQ(n->valign, GXALIGN_RIGHT);
  EXPECT_EQ(glyphane_align(10, GXALIGN_CENTER, 3), 3);
  // Content wider than the space starts before its edge: 10 - 12 is -2. In the next call the
  // difference exceeds the int range, and the result stops at INT_MAX instead of wrapping.
  EXPECT_EQ(glyphane_align(10, GXALIGN_RIGHT, 12), -2);
  EXPECT_EQ(glyphane_align(INT_MAX, GXALIGN_RIGHT, INT_MIN), INT_MAX);
}

// Two orders are checked: the stacking of planes within a pile, where a new child goes on top, and
// the ring of piles, where a new pile goes in just before the standard one.
TEST_F(Planes, NewChildTopsItsPileAndNewRootStartsOneBeforeTheStandardPile) {
  gxplane_options o = Opts(2, 2);
  gxplane* a = gxplane_create(stdn, &o);
  gxplane* b = gxplane_create(stdn, &o);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(gxpile_top(stdn), b);
  EXPECT_EQ(gxplane_below(b), a);
  EXPECT_EQ(gxplane_below(a), stdn);
  EXPECT_EQ(gxpile_bottom(b), stdn);
  EXPECT_EQ(gxplane_above(b), nullptr);
  EXPECT_EQ(stdn->blist, b);  // a new child heads its parent's chain
  gxplane* r1 = gxpile_create(gx, &o);
  gxplane* r2 = gxpile_create(gx, &o);
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(gxplane_parent(r1), r1);
  EXPECT_EQ(gxpile_top(r1), r1);
  EXPECT_EQ(gxpile_bottom(r1), r1);
  EXPECT_EQ(offline_pile_count(gx), 3);
  gxpile* sp = stdn->pile;
  // Going backwards from the standard pile meets the newest root first, then the older one, then
  // the standard pile again, which closes the ring.
  EXPECT_EQ(sp->prev, r2->pile);
  EXPECT_EQ(r2->pile->prev, r1->pile);
  EXPECT_EQ(r1->pile->prev, sp);
  EXPECT_EQ(gx->stats.s.planes, 5u);
}

// The root's pile gives way to one pile for each of its two children, so the count goes from 2 to
// 3. The grandchild stays bound to c1 and moves into c1's pile with it.
TEST_F(Planes, DestroyingARootGivesEachChildAPile) {
  gxplane_options o = Opts(3, 3, 5, 5);
  gxplane* root = gxpile_create(gx, &o);
  ASSERT_NE(root, nullptr);
  gxplane* c1 = gxplane_create(root, &o);
  gxplane* c2 = gxplane_create(root, &o);
  gxplane* g = gxplane_create(c1, &o);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(offline_pile_count(gx), 2);
  ASSERT_EQ(gxplane_destroy(root), 0);
  EXPECT_EQ(offline_pile_count(gx), 3);
  EXPECT_EQ(gxplane_parent(c1), c1);
  EXPECT_EQ(gxplane_parent(c2), c2);
  EXPECT_NE(c1->pile, c2->pile);
  EXPECT_EQ(gxplane_parent(g), c1);
  EXPECT_EQ(g->pile, c1->pile);
  EXPECT_EQ(gxpile_bottom(g), c1);
  // The three offsets of 5 add up to 15. Absolute positions must survive the loss of the root,
  // even though the relative ones now have another origin.
  EXPECT_EQ(gxplane_abs_y(g), 15);  // nothing moved
}

// Only a root's children become roots. When a plane in the middle goes, its children stay in the
// pile and move up to their grandparent.
TEST_F(Planes, DestroyingAChildBindsItsChildrenToItsParent) {
  gxplane_options o = Opts(3, 3, 1, 1);
  gxplane* mid = gxplane_create(stdn, &o);
  gxplane* k1 = gxplane_create(mid, &o);
  gxplane* k2 = gxplane_create(mid, &o);
  ASSERT_NE(k2, nullptr);
  ASSERT_EQ(gxplane_destroy(mid), 0);
  EXPECT_EQ(gxplane_parent(k1), stdn);
  EXPECT_EQ(gxplane_parent(k2), stdn);
  EXPECT_EQ(k1->pile, stdn->pile);
  EXPECT_EQ(offline_pile_count(gx), 1);
  EXPECT_EQ(gxplane_abs_y(k1), 2);
  // The relative row changes from 1 to 2: the child keeps its absolute place, now measured from
  // the standard plane.
  EXPECT_EQ(gxplane_y(k1), 2);
}

// Destroying null counts as success and returns 0, so cleanup code needs no check. The standard
// plane is refused by both calls, so a family containing it can't be destroyed this way.
TEST_F(Planes, DestroyRefusesTheStandardPlaneAndIgnoresNull) {
  LogCapture log;
  EXPECT_EQ(gxplane_destroy(stdn), -1);
  EXPECT_NE(log.text().find("Won't destroy standard plane"), std::string::npos);
  EXPECT_EQ(gxplane_destroy(nullptr), 0);
  EXPECT_EQ(gxplane_destroy_family(nullptr), 0);
  EXPECT_EQ(gxplane_destroy_family(stdn), -1);
}

TEST_F(Planes, DestroyMessageNamesANamelessPlaneAsEmpty) {
  gxplane_options o = Opts(1, 2, 3, 4);
  gxplane* n = gxplane_create(stdn, &o);
  ASSERT_NE(n, nullptr);
  // Setting a null name leaves the plane with no name at all, yet the log message has to print it
  // as an empty string.
  EXPECT_EQ(gxplane_set_name(n, nullptr), 0);
  LogCapture log;
  EXPECT_EQ(gxplane_destroy(n), 0);
  EXPECT_NE(log.text().find("Destroying 1x2 plane \"\" @ 3x4"), std::string::npos);
}

TEST_F(Planes, DestroyFamilyTakesEveryDescendant) {
  gxplane_options o = Opts(2, 2);
  gxplane* top = gxplane_create(stdn, &o);
  gxplane* a = gxplane_create(top, &o);
  gxplane_create(a, &o);
  gxplane_create(a, &o);
  gxplane_create(top, &o);
  // The six are the standard plane, top, its two children and the two below a. The three whose
  // pointers are not kept go with the family.
  EXPECT_EQ(gx->stats.s.planes, 6u);
  EXPECT_EQ(gxplane_destroy_family(top), 0);
  EXPECT_EQ(gx->stats.s.planes, 1u);
  EXPECT_EQ(stdn->blist, nullptr);
}

// A stand-in widget following the binding protocol: its destroy operation destroys the
// plane when it is still bound to it, and always frees the widget.
struct DummyWidget {
  gxplane* plane;
  // A counter outside the widget, because the widget itself is gone by the time a test wants to
  // know how often it was destroyed.
  int* freed;
};

void DummyWidgetDestroy(void* w) {
  auto* dw = static_cast<DummyWidget*>(w);
  // The plane may be dying already and calling this operation. In that case it no longer names
  // this widget, and destroying it again from here would be a second destruction.
  if (dw->plane->widget == dw) {
    // Unbinding has to come before gxplane_destroy. Otherwise the plane would call this function
    // again for the same widget, which would then be deleted twice.
    dw->plane->widget = nullptr;
    dw->plane->wdestruct = nullptr;
    EXPECT_EQ(gxplane_destroy(dw->plane), 0);
  }
  ++*dw->freed;
  delete dw;
}

TEST_F(Planes, WidgetDiesWithItsPlaneAndThePlaneWithItsWidget) {
  gxplane_options o = Opts(2, 2);
  int freed = 0;
  gxplane* n = gxplane_create(stdn, &o);
  ASSERT_EQ(gxplane_set_widget(n, new DummyWidget{n, &freed}, DummyWidgetDestroy), 0);
  {
    LogCapture log;
    auto* other = new DummyWidget{n, &freed};
    // A plane holds one widget. The refused one stays the caller's to delete, and its destroy
    // operation is not run: freed is still only 1 after the plane is gone.
    EXPECT_EQ(gxplane_set_widget(n, other, DummyWidgetDestroy), -1);
    EXPECT_NE(log.text().find("gxplane_set_widget:"), std::string::npos);
    EXPECT_NE(log.text().find("plane is already bound to a widget"), std::string::npos);
    delete other;
  }
  EXPECT_EQ(gxplane_destroy(n), 0);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(gx->stats.s.planes, 1u);

  // The same pairing from the other side: destroying the widget first must take the plane with it
  // and free the widget once.
  gxplane* m = gxplane_create(stdn, &o);
  auto* w = new DummyWidget{m, &freed};
  ASSERT_EQ(gxplane_set_widget(m, w, DummyWidgetDestroy), 0);
  DummyWidgetDestroy(w);  // the widget's own destroy operation
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(gx->stats.s.planes, 1u);
  EXPECT_EQ(gxplane_set_widget(nullptr, nullptr, nullptr), -1);
}

// A widget that owns a second plane and destroys it with itself.
struct PairWidget {
  gxplane* extra;
  int* freed;
};

// Unlike DummyWidgetDestroy, this leaves the plane it is bound to alone, so it suits only widgets
// whose plane is destroyed first.
void PairWidgetDestroy(void* w) {
  auto* pw = static_cast<PairWidget*>(w);
  EXPECT_EQ(gxplane_destroy(pw->extra), 0);
  ++*pw->freed;
  delete pw;
}

TEST_F(Planes, DroppingPlanesLeavesOnlyTheStandardPlane) {
  gxplane_options o = Opts(2, 2);
  int freed = 0;
  gxplane* a = gxplane_create(stdn, &o);
  gxplane* b = gxplane_create(a, &o);
  gxplane* r = gxpile_create(gx, &o);
  gxplane* rc = gxplane_create(r, &o);
  gxplane_create(rc, &o);
  gxplane* lone = gxpile_create(gx, &o);
  // These widgets make the drop harder. Destroying b also takes lone, the only plane of another
  // pile, and destroying rc takes a, which is b's parent in the standard pile. The drop therefore
  // has to cope with planes and whole piles vanishing while it runs.
  ASSERT_EQ(gxplane_set_widget(b, new PairWidget{lone, &freed}, PairWidgetDestroy), 0);
  ASSERT_EQ(gxplane_set_widget(rc, new PairWidget{a, &freed}, PairWidgetDestroy), 0);
  EXPECT_EQ(offline_pile_count(gx), 3);
  LogCapture log(GXLOGLEVEL_DEBUG);
  glyphane_drop_planes(gx);
  const std::string text = log.text();
  EXPECT_NE(text.find("we have some planes"), std::string::npos);
  EXPECT_NE(text.find("gxpile_drop:"), std::string::npos);
  EXPECT_NE(text.find("killing plane"), std::string::npos);
  EXPECT_NE(text.find("all planes dropped"), std::string::npos);
  // Each widget was destroyed exactly once, despite planes being removed from two sides.
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(offline_pile_count(gx), 1);
  EXPECT_EQ(gx->stats.s.planes, 1u);
  // No neighbours, no children and no other root: nothing may still point to a dropped plane.
  EXPECT_EQ(stdn->above, nullptr);
  EXPECT_EQ(stdn->below, nullptr);
  EXPECT_EQ(stdn->blist, nullptr);
  EXPECT_EQ(stdn->pile->roots, stdn);
}

TEST_F(Planes, StatisticsCountPlanesAndMatrixBytes) {
  const uint64_t base = gx->stats.s.fbbytes;
  // A cell takes 16 bytes, so the 24 x 80 standard plane accounts for 30720.
  EXPECT_EQ(base, 24u * 80u * 16u);
  gxplane_options o = Opts(3, 7);
  gxplane* n = gxplane_create(stdn, &o);
  EXPECT_EQ(gx->stats.s.fbbytes, base + 3 * 7 * 16);
  // Resizing replaces the plane's share instead of adding to it: the 336 bytes of 3 x 7 cells give
  // way to the 400 of 5 x 5.
  EXPECT_EQ(gxplane_resize_simple(n, 5, 5), 0);
  EXPECT_EQ(gx->stats.s.fbbytes, base + 5 * 5 * 16);
  EXPECT_EQ(gxplane_destroy(n), 0);
  EXPECT_EQ(gx->stats.s.fbbytes, base);
  EXPECT_EQ(gx->stats.s.planes, 1u);
}

// The source is put in an awkward state first, with scrolled rows, a multi-byte cluster and a
// cursor past the last column, so that a copy which only handled a fresh plane would fail.
TEST_F(Planes, CopyIsAtTheSourcesPlaceWithItsContents) {
  gxplane_options po = Opts(10, 10, 2, 3);
  gxplane* parent = gxplane_create(stdn, &po);
  gxplane_options o = Opts(3, 4, 1, 2, "src");
  gxplane* src = gxplane_create(parent, &o);
  ASSERT_NE(src, nullptr);
  src->scrolling = true;
  Put(src, 0, 0, "a");
  Put(src, 1, 1, "e\xcc\x81\xcc\x81");  // a pooled cluster
  Put(src, 2, 3, "z");
  scroll_down(src);  // cursor to row 1
  scroll_down(src);  // row 2
  scroll_down(src);  // scrolls: old row 0 leaves
  // Scrolling moves the starting row instead of the cells, so the first visible row is now stored
  // row 1. A copy has to keep the rows in their visible order, whatever their place in storage.
  ASSERT_EQ(src->logrow, 1);
  src->x = 4;  // just past the last column, as after writing a full row
  src->channels = 0x4000000040000000ull;
  src->stylemask = GXSTYLE_BOLD;
  int user = 0;
  gxplane* d = gxplane_dup(src, &user);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(gxplane_parent(d), parent);
  EXPECT_EQ(gxplane_abs_y(d), gxplane_abs_y(src));
  EXPECT_EQ(gxplane_abs_x(d), gxplane_abs_x(src));
  // The copy carries the user pointer passed to gxplane_dup, while the name is taken from the
  // source.
  EXPECT_EQ(gxplane_userptr(d), &user);
  char* name = gxplane_name(d);
  EXPECT_STREQ(name, "src");
  free(name);
  for (unsigned y = 0; y < 3; ++y) {
    for (unsigned x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(y) + "," + std::to_string(x));
      EXPECT_EQ(offline_text(d, y, x), offline_text(src, y, x));
    }
  }
  // Text put on row 1 is now on row 0, and the "z" from row 2 is on row 1. Fixed values are needed
  // as well, since the loop would pass if both planes were wrong alike.
  EXPECT_EQ(offline_text(d, 0, 1), "e\xcc\x81\xcc\x81");
  EXPECT_EQ(offline_text(d, 1, 3), "z");
  // Column 4 is one past the end of a 4-wide plane and must be kept as it is, not pulled back to
  // 3.
  EXPECT_EQ(d->x, 4u);
  EXPECT_EQ(d->y, 2u);
  EXPECT_EQ(d->channels, src->channels);
  EXPECT_EQ(d->stylemask, src->stylemask);
  // Scrolling is the exception: it was on in the source, but the copy starts with it off.
  EXPECT_FALSE(d->scrolling);
  EXPECT_EQ(gx->stats.s.planes, 4u);
  // A copy of a root is bound to its source, on top of it.
  gxplane_options ro = Opts(2, 2, -4, 7);
  gxplane* root = gxpile_create(gx, &ro);
  gxplane* rd = gxplane_dup(root, nullptr);
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(gxplane_parent(rd), root);
  EXPECT_EQ(gxplane_abs_y(rd), -4);
  EXPECT_EQ(gxplane_abs_x(rd), 7);
  EXPECT_EQ(gxpile_top(root), rd);
  EXPECT_EQ(gxplane_dup(nullptr, nullptr), nullptr);
}

TEST_F(Planes, NamesAndUserPointers) {
  gxplane_options o = Opts(1, 1);
  gxplane* n = gxplane_create(stdn, &o);
  char* name = gxplane_name(n);
  // A plane created without a name reports an empty string, whereas one whose name was set to null
  // reports null.
  EXPECT_STREQ(name, "");
  free(name);
  EXPECT_EQ(gxplane_set_name(n, "hello"), 0);
  name = gxplane_name(n);
  EXPECT_STREQ(name, "hello");
  free(name);
  EXPECT_EQ(gxplane_set_name(n, nullptr), 0);
  EXPECT_EQ(gxplane_name(n), nullptr);
  int a = 0, b = 0;
  // The setters return the previous value: null at first, then &a once &b replaces it.
  EXPECT_EQ(gxplane_set_userptr(n, &a), nullptr);
  EXPECT_EQ(gxplane_set_userptr(n, &b), &a);
  EXPECT_EQ(gxplane_userptr_const(n), &b);
  gxplane_set_resizecb(n, gxplane_resize_placewithin);
  EXPECT_EQ(gxplane_resizecb(n), gxplane_resize_placewithin);
  // Any nonzero argument turns scrolling on. The result is the state before the call, so switching
  // it on returns false and switching it off returns true.
  EXPECT_FALSE(gxplane_set_scrolling(n, 5));
  EXPECT_TRUE(gxplane_scrolling_p(n));
  EXPECT_TRUE(gxplane_set_scrolling(n, 0));
  EXPECT_FALSE(gxplane_scrolling_p(n));
  // The first plane is asked about, the second is the possible ancestor.
  EXPECT_TRUE(gxplane_descendant_p(n, stdn));
  EXPECT_FALSE(gxplane_descendant_p(stdn, n));
}

TEST_F(Planes, AccessorsRefuseANullPlane) {
  LogCapture log;
  // Starting at 9 shows that the zeros are written by the call even though there is no plane to
  // measure.
  unsigned rows = 9, cols = 9;
  gxplane_dim_yx(nullptr, &rows, &cols);
  EXPECT_EQ(rows, 0u);
  EXPECT_EQ(cols, 0u);
  EXPECT_EQ(gxplane_glyphane(nullptr), nullptr);
  EXPECT_EQ(gxplane_glyphane_const(nullptr), nullptr);
  EXPECT_EQ(gxplane_parent(nullptr), nullptr);
  EXPECT_EQ(gxplane_parent_const(nullptr), nullptr);
  EXPECT_EQ(gxplane_above(nullptr), nullptr);
  EXPECT_EQ(gxplane_below(nullptr), nullptr);
  EXPECT_EQ(gxpile_top(nullptr), nullptr);
  EXPECT_EQ(gxpile_bottom(nullptr), nullptr);
  EXPECT_EQ(gxplane_set_name(nullptr, "x"), -1);
  EXPECT_EQ(gxplane_name(nullptr), nullptr);
  EXPECT_EQ(gxplane_set_userptr(nullptr, &rows), nullptr);
  EXPECT_EQ(gxplane_userptr(nullptr), nullptr);
  EXPECT_EQ(gxplane_userptr_const(nullptr), nullptr);
  gxplane_set_resizecb(nullptr, nullptr);
  EXPECT_EQ(gxplane_resizecb(nullptr), nullptr);
  EXPECT_FALSE(gxplane_set_scrolling(nullptr, 1));
  EXPECT_FALSE(gxplane_scrolling_p(nullptr));
  EXPECT_EQ(glyphane_stdplane(nullptr), nullptr);
  EXPECT_EQ(glyphane_stdplane_const(nullptr), nullptr);
  // One capture spans all the calls above, so this shows only that the message was logged at least
  // once. The table in the next test checks it call by call.
  EXPECT_NE(log.text().find("invalid NULL plane"), std::string::npos);
}

TEST_F(Planes, EveryCallRefusesANullPlane) {
  gxplane_options o = Opts(2, 2);
  gxplane* n = gxplane_create(stdn, &o);
  ASSERT_NE(n, nullptr);
  // Reduces a pointer result to 0 for null and 1 otherwise, so that calls returning pointers and
  // calls returning ints fit the same table.
  auto ptr = [](const void* p) { return p == nullptr ? 0L : 1L; };
  struct Case {
    const char* name;
    std::function<long()> call;
    // Pointer calls and position getters want 0, status calls -1. For the getters 0 is also a
    // valid position, so the log message is the only sign that the plane was refused.
    long want;
  } const cases[] = {
      {"create", [&] { return ptr(gxplane_create(nullptr, &o)); }, 0},
      {"dup", [&] { return ptr(gxplane_dup(nullptr, nullptr)); }, 0},
      {"move_above", [&] { return long{gxplane_move_above(nullptr, n)}; }, -1},
      {"move_below", [&] { return long{gxplane_move_below(nullptr, n)}; }, -1},
      {"move_family_above", [&] { return long{gxplane_move_family_above(nullptr, n)}; }, -1},
      {"move_family_below", [&] { return long{gxplane_move_family_below(nullptr, n)}; }, -1},
      {"reparent", [&] { return ptr(gxplane_reparent(nullptr, n)); }, 0},
      {"reparent to null", [&] { return ptr(gxplane_reparent(n, nullptr)); }, 0},
      {"reparent_family", [&] { return ptr(gxplane_reparent_family(nullptr, n)); }, 0},
      {"move_yx", [&] { return long{gxplane_move_yx(nullptr, 1, 1)}; }, -1},
      {"y", [&] { return long{gxplane_y(nullptr)}; }, 0},
      {"x", [&] { return long{gxplane_x(nullptr)}; }, 0},
      {"abs_y", [&] { return long{gxplane_abs_y(nullptr)}; }, 0},
      {"abs_x", [&] { return long{gxplane_abs_x(nullptr)}; }, 0},
      {"resize", [&] { return long{gxplane_resize(nullptr, 0, 0, 0, 0, 0, 0, 1, 1)}; }, -1},
      {"resize_maximize", [&] { return long{gxplane_resize_maximize(nullptr)}; }, -1},
      {"resize_placewithin", [&] { return long{gxplane_resize_placewithin(nullptr)}; }, -1},
      {"resize_marginalized", [&] { return long{gxplane_resize_marginalized(nullptr)}; }, -1},
      {"resize_realign", [&] { return long{gxplane_resize_realign(nullptr)}; }, -1},
      {"scrollup", [&] { return long{gxplane_scrollup(nullptr, 1)}; }, -1},
      {"scrollup_child", [&] { return long{gxplane_scrollup_child(nullptr, n)}; }, -1},
      {"cursor_move_yx", [&] { return long{gxplane_cursor_move_yx(nullptr, 0, 0)}; }, -1},
      {"cursor_move_rel", [&] { return long{gxplane_cursor_move_rel(nullptr, 0, 0)}; }, -1},
      {"set_widget", [&] { return long{gxplane_set_widget(nullptr, nullptr, nullptr)}; }, -1},
      {"set_name", [&] { return long{gxplane_set_name(nullptr, "x")}; }, -1},
      {"translate_abs", [&] { return long{gxplane_translate_abs(nullptr, nullptr, nullptr)}; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case keeps a message logged by one call from passing for the next
    // one's.
    LogCapture log;
    EXPECT_EQ(c.call(), c.want);
    EXPECT_NE(log.text().find("invalid NULL plane"), std::string::npos) << log.text();
    EXPECT_EQ(offline_check(gx), "");
  }
  // The valid plane n was the other argument in many of these calls; it must still have its parent
  // and its place on top.
  EXPECT_EQ(gxplane_parent(n), stdn);
  EXPECT_EQ(gxpile_top(stdn), n);
}

}  // namespace
