// The reel: layouts under random adds, deletions, moves, resizes and callback heights keep
// the tablets apart and inside the border, callbacks run in layout order, failed layouts
// leave nothing drawn, and the reel's plane takes everything with it.
#include <algorithm>
#include <random>
#include <vector>

#include "widget.h"
#include "widgettest.h"

namespace {

// What every tablet's callback does, and the calls it saw.
struct Script {
  // The random-layout test reseeds this generator for each seed, so a failing seed replays the
  // same callback heights.
  std::mt19937 rng{1};
  bool random_heights = false;
  int fixed = 2;
  // Zero switches the failure off. The number is compared with calls, which counts across layouts,
  // so a test sets calls back to zero before it picks the call that should fail.
  int fail_next = 0;  // the next call of this number (1-based) returns -1
  int calls = 0;
  // Each entry pairs the tablet with its drawfromtop flag; false marks a tablet laid out upwards
  // from the focus. Tests clear the list before a layout they check, because check_layout takes it
  // as the calls of one layout.
  std::vector<std::pair<gxtablet*, bool>> seen;
};
// tablet_cb is handed only the tablet and the direction, so it reaches the running test's script
// through this pointer. It does not test it for null: no layout may run outside the fixture's
// SetUp and TearDown.
Script* script = nullptr;

// Records the call before anything can fail, so a failing call is in seen and counted too. The
// return value is the number of rows claimed, and a negative one makes the layout fail.
int tablet_cb(gxtablet* t, bool drawfromtop) {
  ++script->calls;
  script->seen.emplace_back(t, drawfromtop);
  if (script->fail_next != 0 && script->calls == script->fail_next) {
    return -1;
  }
  gxplane* p = gxtablet_plane(t);
  int rows = script->fixed;
  if (script->random_heights) {
    // Of the eight picks, 0 claims no rows, 1 claims 1000, far more than any plane here has, 2
    // fails with -1, and 3 to 7 claim 1 to 5 rows.
    const int pick = static_cast<int>(script->rng() % 8);
    rows = pick == 0 ? 0 : pick == 1 ? 1000 : pick == 2 ? -1 : pick - 2;
  }
  // The callback can be handed a tablet without a data plane, and with no rows claimed there is
  // nothing to draw.
  if (p != nullptr && rows > 0) {
    (void)gxplane_putstr_yx(p, 0, 0, "x");
  }
  return rows;
}

struct Drawn {
  gxtablet* t;
  int row, rows;
};

// The drawn tablets top to bottom, checked against the layout's promises.
testing::AssertionResult check_layout(gxreel* nr) {
  // These bounds assume a border row at the top and at the bottom: a plane of 20 rows has the
  // interior 1..18. A reel whose mask drops the borders can't be checked with this function.
  gxplane* rp = gxreel_plane(nr);
  const int miny = 1;
  const int maxy = static_cast<int>(rp->leny) - 2;
  std::vector<Drawn> drawn;
  gxtablet* f = gxreel_focused(nr);
  gxtablet* t = f;
  // The tablets form a ring, so the walk is ended by the count; the null test only covers a reel
  // without tablets.
  for (int i = 0; t != nullptr && i < gxreel_tabletcount(nr); ++i, t = t->next) {
    if (t->p != nullptr) {
      drawn.push_back({t, gxplane_y(t->p), static_cast<int>(t->p->leny)});
      // The two planes are compared in absolute rows, since their relative positions need not
      // share an origin. Only rows are compared, not columns.
      if (t->cbp != nullptr && (gxplane_abs_y(t->cbp) < gxplane_abs_y(t->p) ||
                                gxplane_abs_y(t->cbp) + static_cast<int>(t->cbp->leny) >
                                    gxplane_abs_y(t->p) + static_cast<int>(t->p->leny))) {
        return testing::AssertionFailure() << "a data plane leaves its tablet";
      }
    }
  }
  // The walk started at the focus, which may sit anywhere on the screen, so the rows have to be
  // sorted before neighbours can be compared.
  std::sort(drawn.begin(), drawn.end(),
            [](const Drawn& a, const Drawn& b) { return a.row < b.row; });
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i].row < miny || drawn[i].row + drawn[i].rows - 1 > maxy) {
      return testing::AssertionFailure() << "tablet at " << drawn[i].row << "+" << drawn[i].rows
                                         << " leaves the interior " << miny << ".." << maxy;
    }
    // Neighbours are exactly one row apart: after a tablet at row 1 with 2 rows, the next has to
    // start at row 4. A larger gap fails just as an overlap does.
    if (i > 0 && drawn[i].row != drawn[i - 1].row + drawn[i - 1].rows + 1) {
      return testing::AssertionFailure() << "tablets at " << drawn[i - 1].row << "+"
                                         << drawn[i - 1].rows << " and " << drawn[i].row;
    }
  }
  if (f != nullptr && !drawn.empty() && f->p == nullptr) {
    return testing::AssertionFailure() << "tablets drawn without the focus";
  }
  // The calls: the focus, then the tablets above nearest first, then those below.
  const auto& seen = script->seen;
  if (!seen.empty() && f != nullptr) {
    if (seen[0].first != f || !seen[0].second) {
      return testing::AssertionFailure() << "the focus was not drawn first";
    }
    // The calls above the focus are the run with drawfromtop false. The first true ends that run,
    // and a later false fails in the second loop, so mixed directions are caught as well.
    size_t i = 1;
    gxtablet* up = f->prev;
    while (i < seen.size() && !seen[i].second) {
      if (seen[i].first != up) {
        return testing::AssertionFailure() << "call " << i << " is not the next tablet above";
      }
      up = up->prev;
      ++i;
    }
    gxtablet* down = f->next;
    for (; i < seen.size(); ++i) {
      if (seen[i].first != down || !seen[i].second) {
        return testing::AssertionFailure() << "call " << i << " is not the next tablet below";
      }
      down = down->next;
    }
  }
  return testing::AssertionSuccess();
}

// Counts the tablets that have a plane; a tablet that did not fit or was wiped has none.
int drawn_count(gxreel* nr) {
  int n = 0;
  gxtablet* t = gxreel_focused(nr);
  for (int i = 0; t != nullptr && i < gxreel_tabletcount(nr); ++i, t = t->next) {
    n += t->p != nullptr;
  }
  return n;
}

class Reel : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    script = &s;
  }
  void TearDown() override {
    WidgetTest::TearDown();
    script = nullptr;
  }
  Script s;
};

TEST_F(Reel, RandomLayoutsKeepTabletsApartInsideTheBorder) {
  int crowded = 0;  // layouts that drew three tablets or more
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    s.rng.seed(seed);
    s.random_heights = true;
    // The operations draw from their own generator, so the number of callbacks a layout makes does
    // not change which operation comes next.
    std::mt19937 rng(seed * 7919);
    gxplane* n = child(10 + rng() % 20, 20);
    ASSERT_NE(n, nullptr);
    gxreel* nr = gxreel_create(n, nullptr);
    ASSERT_NE(nr, nullptr);
    for (int step = 0; step < 200; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      s.seen.clear();
      int r = 0;
      // Adding has two of the six outcomes and deleting one, so the ring tends to grow. Deleting,
      // next and prev also run on an empty reel, and their results are ignored here.
      switch (rng() % 6) {
        case 0:
        case 1:
          (void)gxreel_add(nr, nullptr, nullptr, tablet_cb, nullptr);
          break;
        case 2:
          (void)gxreel_del(nr, gxreel_focused(nr));
          break;
        case 3:
          (void)gxreel_next(nr);
          break;
        case 4:
          (void)gxreel_prev(nr);
          break;
        default:
          // The sizes run from 3 to 27 rows and 3 to 22 columns. Three rows leave an interior of a
          // single row, the smallest that check_layout's bounds still allow.
          ASSERT_EQ(gxplane_resize_simple(n, 3 + rng() % 25, 3 + rng() % 20), 0);
          r = gxreel_redraw(nr);
          break;
      }
      (void)r;
      // Every layout either holds its promises or, failed, leaves nothing drawn.
      s.seen.clear();
      // Failure is expected here, as one callback pick in eight returns -1. The second clear above
      // drops the calls the operation itself made, leaving those of this redraw.
      if (gxreel_redraw(nr) == 0) {
        ASSERT_TRUE(check_layout(nr));
        crowded += drawn_count(nr) >= 3;
      } else {
        ASSERT_EQ(drawn_count(nr), 0);
      }
      ASSERT_EQ(offline_check(gx), "");
    }
    gxreel_destroy(nr);
    EXPECT_EQ(plane_count(gx), 1);
  }
  // Guards against a run that passes because hardly anything was drawn: of the 40 * 200 = 8000
  // redraws, more than 500 must show three tablets or more.
  EXPECT_GT(crowded, 500);
}

TEST_F(Reel, AFailedLayoutWipesWhatItDrewAndTheNextOneWorks) {
  gxplane* n = child(20, 20);
  gxreel* nr = gxreel_create(n, nullptr);
  ASSERT_NE(nr, nullptr);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(gxreel_add(nr, nullptr, nullptr, tablet_cb, nullptr), nullptr);
  }
  // The third call of the next layout (a tablet above the focus) fails.
  s.calls = 0;
  s.fail_next = 3;
  EXPECT_EQ(gxreel_redraw(nr), -1);
  EXPECT_EQ(drawn_count(nr), 0);
  s.fail_next = 0;
  // The failed layout left its three calls in seen; kept, they would be read as the start of the
  // next layout.
  s.seen.clear();
  EXPECT_EQ(gxreel_redraw(nr), 0);
  EXPECT_TRUE(check_layout(nr));
  EXPECT_EQ(drawn_count(nr), 4);
  gxreel_destroy(nr);
}

TEST_F(Reel, ANegativeCallbackResultFailsTheLayout) {
  gxplane* n = child(20, 20);
  gxreel* nr = gxreel_create(n, nullptr);
  // Set before the add, so the very first layout fails; the add still returns its tablet, which a
  // later redraw can draw.
  s.fixed = -1;
  ASSERT_NE(gxreel_add(nr, nullptr, nullptr, tablet_cb, nullptr), nullptr);
  EXPECT_EQ(gxreel_redraw(nr), -1);
  EXPECT_EQ(drawn_count(nr), 0);
  s.fixed = 2;
  EXPECT_EQ(gxreel_redraw(nr), 0);
  EXPECT_EQ(drawn_count(nr), 1);
  gxreel_destroy(nr);
}

TEST_F(Reel, DestroyingItsPlaneTakesEveryTabletAndTheirPlanes) {
  gxplane* parent = child(22, 30);
  gxplane* n = child(20, 20, 1, 1, parent);
  gxreel* nr = gxreel_create(n, nullptr);
  // Twelve tablets need at least 12 rows and 11 gaps, 23 in all, and the interior has 18. Some
  // therefore stay without a plane, and destruction has to free those too.
  for (int i = 0; i < 12; ++i) {
    ASSERT_NE(gxreel_add(nr, nullptr, nullptr, tablet_cb, nullptr), nullptr);
  }
  ASSERT_GT(drawn_count(nr), 1);
  ASSERT_GT(plane_count(gx), 3);
  // This ends the reel as well, so nr must not be used or destroyed after it.
  EXPECT_EQ(gxplane_destroy(n), 0);
  // Only the standard plane and the parent remain; ASan finds any tablet left behind.
  EXPECT_EQ(plane_count(gx), 2);
  EXPECT_EQ(parent->blist, nullptr);
}

TEST_F(Reel, DestroyingATabletPlaneTakesItsTabletOutOfTheRing) {
  gxplane* n = child(20, 20);
  gxreel* nr = gxreel_create(n, nullptr);
  gxtablet* a = gxreel_add(nr, nullptr, nullptr, tablet_cb, nullptr);
  gxtablet* b = gxreel_add(nr, nullptr, nullptr, tablet_cb, nullptr);
  ASSERT_NE(b->p, nullptr);
  // The tablet goes with its plane, so b dangles from here on, while the reel itself stays usable.
  EXPECT_EQ(gxplane_destroy(b->p), 0);
  EXPECT_EQ(gxreel_tabletcount(nr), 1);
  EXPECT_EQ(gxreel_focused(nr), a);
  s.seen.clear();
  EXPECT_EQ(gxreel_redraw(nr), 0);
  EXPECT_TRUE(check_layout(nr));
  gxreel_destroy(nr);
  EXPECT_EQ(plane_count(gx), 1);
}

TEST_F(Reel, BordersOfNarrowPlanes) {
  struct Case {
    const char* name;
    unsigned cols;
    const char* top;
    const char* middle;
  };
  // A single column shows only the left corner and side, two show both sides with nothing between,
  // and three are the first with room for a horizontal stroke.
  const Case cases[] = {
      {"one column", 1, "\u256d", "\u2502"},
      {"two columns", 2, "\u256d\u256e", "\u2502\u2502"},
      {"three columns", 3, "\u256d\u2500\u256e", "\u2502 \u2502"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxplane* n = child(4, c.cols);
    gxreel* nr = gxreel_create(n, nullptr);
    ASSERT_NE(nr, nullptr);
    EXPECT_EQ(row_text(n, 0), c.top);
    EXPECT_EQ(row_text(n, 1), c.middle);
    gxreel_destroy(nr);
  }
}

TEST_F(Reel, EmptyReelsAndTheirKeys) {
  gxplane* n = child(5, 10);
  gxreel* nr = gxreel_create(n, nullptr);
  ASSERT_NE(nr, nullptr);
  EXPECT_EQ(gxreel_next(nr), nullptr);
  EXPECT_EQ(gxreel_prev(nr), nullptr);
  // An empty reel still consumes its navigation keys, though there is nothing to move to. A
  // release of the same key and an unrelated key are left for others.
  for (uint32_t id : {GXKEY_UP, GXKEY_DOWN, GXKEY_SCROLL_UP, GXKEY_SCROLL_DOWN}) {
    const gxinput ni = key(id);
    EXPECT_TRUE(gxreel_offer_input(nr, &ni));
  }
  gxinput rel = key(GXKEY_DOWN);
  rel.evtype = GXTYPE_RELEASE;
  EXPECT_FALSE(gxreel_offer_input(nr, &rel));
  const gxinput other = key('x');
  EXPECT_FALSE(gxreel_offer_input(nr, &other));
  EXPECT_EQ(gxreel_del(nr, nullptr), -1);
  gxreel_destroy(nr);
}

TEST_F(Reel, OptionsAreValidated) {
  struct Case {
    const char* name;
    gxreel_options opts;
    bool ok;
    const char* message;
  };
  // The masks have four bits, so 0x10 is the first value outside them and is refused. An unknown
  // flag is only warned about, and the reel is created all the same.
  const Case cases[] = {
      {"bordermask 0x10", {0x10, 0, 0, 0, 0, 0}, false, "Bad bordermask: 0x0000000000000010"},
      {"tabletmask 0x10", {0, 0, 0x10, 0, 0, 0}, false, "Bad tabletmask: 0x0000000000000010"},
      {"circular alone", {0, 0, 0, 0, 0, 0x2}, false, "Can't set circular without infinitescroll"},
      {"unknown flag", {0, 0, 0, 0, 0, 0x4}, true, "Provided unsupported flags"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxplane* n = child(5, 10);
    LogCapture log(GXLOGLEVEL_WARNING);
    gxreel* nr = gxreel_create(n, &c.opts);
    EXPECT_NE(log.text().find(c.message), std::string::npos);
    EXPECT_EQ(nr != nullptr, c.ok);
    if (nr != nullptr) {
      gxreel_destroy(nr);
    } else {
      EXPECT_EQ(gxplane_destroy(n), 0);  // refused options leave the plane to the caller
    }
  }
}

TEST_F(Reel, FullMaskUsesEveryCell) {
  gxplane* n = child(6, 8);
  // The full masks drop the borders of the reel and of the tablet on all four sides, so the tablet
  // starts at row 0. The 100 rows its callback claims are cut to the plane's 6.
  const gxreel_options o{0xf, 0, 0xf, 0, 0, 0};
  gxreel* nr = gxreel_create(n, &o);
  s.fixed = 100;
  gxtablet* t = gxreel_add(nr, nullptr, nullptr, tablet_cb, nullptr);
  ASSERT_NE(t->p, nullptr);
  EXPECT_EQ(gxplane_y(t->p), 0);
  EXPECT_EQ(t->p->leny, 6u);
  EXPECT_EQ(t->p->lenx, 8u);
  gxreel_destroy(nr);
}

}  // namespace
