// The picture demos' arithmetic: box's boxes and bounces, eagle's zoom and advance, fission's
// bricks over a context without a terminal, yield's threshold, trans's colour walk and panel,
// zoo's passes, normal's pixels and region, lurcher's walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "demo.h"
#include "offline.h"

namespace {

TEST(DemoBox, BoxesOn24x76) {
  box_rect boxes[16];
  const int n = box_layout(24, 76, boxes, 16);
  // From (1, 0) to (23, 75) inward, a cell closer each box, until the next would fall under
  // seven rows after the shrink.
  struct Want {
    int y, x, h, w;
  };
  const Want want[] = {{1, 0, 23, 76}, {2, 1, 21, 74}, {3, 2, 19, 72},
                       {4, 3, 17, 70}, {5, 4, 15, 68}, {6, 5, 13, 66}};
  ASSERT_EQ(n, 6);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boxes[i].y, want[i].y);
    EXPECT_EQ(boxes[i].x, want[i].x);
    EXPECT_EQ(boxes[i].h, want[i].h);
    EXPECT_EQ(boxes[i].w, want[i].w);
  }
  EXPECT_EQ(box_layout(7, 76, boxes, 16), 0);  // h - 1 = 5: no box at all
  EXPECT_EQ(box_layout(24, 76, boxes, 2), 2);  // the caller's room
}

TEST(DemoBox, ShipsBounce) {
  struct Case {
    const char* name;
    ship_motion in, want;
  };
  // 24 x 80: columns 0 to 80 - 12 - 1, rows 2 to 24 - 6 - 1.
  const Case cases[] = {
      {"free", {10, 30, 2, -3}, {12, 27, 2, -3}},
      {"left edge", {10, 2, 1, -3}, {11, 0, 1, 3}},
      {"at column 0 exactly", {10, 3, 1, -3}, {11, 0, 1, 3}},
      {"right edge", {10, 66, 1, 2}, {11, 67, 1, -2}},
      {"top: row 1 goes to 2", {3, 30, -2, 1}, {2, 31, 2, 1}},
      {"bottom", {17, 30, 2, 1}, {17, 31, -2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ship_motion m = c.in;
    ship_bounce(24, 80, &m);
    EXPECT_EQ(m.y, c.want.y);
    EXPECT_EQ(m.x, c.want.x);
    EXPECT_EQ(m.vely, c.want.vely);
    EXPECT_EQ(m.velx, c.want.velx);
  }
}

TEST(DemoEagle, ZoomToTheMapsNaturalSize) {
  // eagles.png is 1024 x 576; 2x2 cells: 288 rows by 512 columns. On 80 x 24 the columns
  // grow faster (the screen is wider than tall).
  const zoom_plan p = eagle_zoom_plan(24, 80, 576, 1024, 2, 2);
  EXPECT_FLOAT_EQ(p.targy, 288);
  EXPECT_FLOAT_EQ(p.targx, 512);
  EXPECT_FLOAT_EQ(p.vstep, 4);
  EXPECT_FLOAT_EQ(p.hstep, 4 * 80.0f / 24.0f);
  int steps = 0;
  for (float h = 24, w = 80; p.targy > h || p.targx > w; ++steps) {
    h = h + p.vstep > p.targy ? p.targy : h + p.vstep;
    w = w + p.hstep > p.targx ? p.targx : w + p.hstep;
  }
  EXPECT_EQ(steps, 66);
  const zoom_plan tall = eagle_zoom_plan(80, 24, 576, 1024, 2, 2);
  EXPECT_FLOAT_EQ(tall.vstep, 4 * 80.0f / 24.0f);
  EXPECT_FLOAT_EQ(tall.hstep, 4);
}

TEST(DemoEagle, AdvanceByWidth) {
  struct Case {
    int cols;
    std::set<int> want;
  };
  const Case cases[] = {{40, {1}},  {79, {1}},     {80, {1}},
                        {159, {1}}, {160, {1, 2}}, {240, {1, 2, 3}}};
  srand(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cols);
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
      seen.insert(eagle_advance(c.cols));
    }
    EXPECT_EQ(seen, c.want);
  }
}

TEST(DemoFission, ReleasedWhileFewInFlight) {
  struct Case {
    int bricks, fallingmax, release_below;
  };
  // Under 20 bricks the window holds one brick, and one is still released at a time.
  const Case cases[] = {{1, 1, 1}, {5, 1, 1}, {19, 1, 1}, {20, 2, 1}, {30, 3, 2}, {184, 18, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bricks);
    EXPECT_EQ(fission_fallingmax(c.bricks), c.fallingmax);
    EXPECT_EQ(fission_release_below(c.bricks), c.release_below);
  }
}

class DemoFissionPlanes : public OfflineTest {
 protected:
  // Letters in colours over the whole standard plane (row 0 too), a few cells left empty.
  void fill() {
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 80; ++x) {
        if ((x * 7 + y * 3) % 17 == 0) {
          continue;
        }
        gxplane_set_fg_rgb8(stdn, (x * 3) & 0xff, (y * 10) & 0xff, 200);
        ASSERT_EQ(gxplane_putchar_yx(stdn, y, x, static_cast<char>('a' + (x + y) % 26)), 1);
      }
    }
  }
  struct Held {
    std::string text;
    uint64_t channels;
  };
  Held at(gxplane* n, int y, int x) {
    uint64_t channels = 0;
    char* egc = gxplane_at_yx(n, y, x, nullptr, &channels);
    Held h{egc ? egc : "?", channels};
    free(egc);
    return h;
  }
};

// Every cell of rows 1 and on, greyed, is held by exactly one brick at its own place; the
// empty cells are held by none.
TEST_F(DemoFissionPlanes, BricksHoldEveryCellInItsPlace) {
  fill();
  srand(21);
  std::vector<gxplane*> bricks;
  ASSERT_EQ(fission_cut(stdn, &bricks), 0);
  ASSERT_GT(bricks.size(), 100u);
  std::vector<int> holders(24 * 80, 0);
  for (gxplane* b : bricks) {
    int by = 0, bx = 0;
    unsigned rows = 0, cols = 0;
    gxplane_yx(b, &by, &bx);
    gxplane_dim_yx(b, &rows, &cols);
    EXPECT_GE(by, 1);
    for (int r = 0; r < static_cast<int>(rows); ++r) {
      for (int c = 0; c < static_cast<int>(cols); ++c) {
        const Held brick = at(b, r, c);
        if (brick.text.empty()) {
          continue;
        }
        const Held screen = at(stdn, by + r, bx + c);
        EXPECT_EQ(brick.text, screen.text) << by + r << "," << bx + c;
        EXPECT_EQ(brick.channels, screen.channels) << by + r << "," << bx + c;
        ++holders[(by + r) * 80 + bx + c];
      }
    }
  }
  for (int y = 1; y < 24; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool empty = (x * 7 + y * 3) % 17 == 0;
      EXPECT_EQ(holders[y * 80 + x], empty ? 0 : 1) << y << "," << x;
    }
  }
  for (gxplane* b : bricks) {
    gxplane_destroy(b);
  }
}

// A brick meeting a used cell on its second row is narrowed there; the cells its first row
// loses are unmarked, so that the next brick takes them instead of their vanishing.
TEST_F(DemoFissionPlanes, NarrowedBrickUnmarksWhatItDrops) {
  fill();
  std::vector<unsigned char> used(24 * 80, 0);
  used[6 * 80 + 12] = 1;  // (6, 12)
  gxplane* brick = nullptr;
  ASSERT_EQ(fission_brick(stdn, 5, 10, 3, 5, used.data(), &brick), 2);
  ASSERT_NE(brick, nullptr);
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(brick, &rows, &cols);
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(cols, 2u);
  struct Mark {
    int y, x;
    bool used;
  };
  const Mark marks[] = {{5, 10, true},  {5, 11, true}, {5, 12, false}, {5, 13, false},
                        {5, 14, false}, {6, 10, true}, {6, 11, true},  {6, 12, true},
                        {7, 10, true},  {7, 11, true}, {7, 12, false}};
  for (const Mark& m : marks) {
    SCOPED_TRACE(std::to_string(m.y) + "," + std::to_string(m.x));
    EXPECT_EQ(used[m.y * 80 + m.x] != 0, m.used);
  }
  gxplane* next = nullptr;
  ASSERT_EQ(fission_brick(stdn, 5, 12, 1, 3, used.data(), &next), 3);
  EXPECT_EQ(at(next, 0, 0).text, at(stdn, 5, 12).text);
  gxplane_destroy(next);
  gxplane_destroy(brick);
}

TEST(DemoYield, ThresholdAndLabel) {
  EXPECT_EQ(yield_threshold(50, 100), 1100);
  EXPECT_EQ(yield_threshold(1, 4), 0);
  char text[32];
  snprintf(text, sizeof(text), "Yield: %3.1f%%", yield_percent(1100, 1100));
  EXPECT_STREQ(text, "Yield: 100.0%");
  EXPECT_EQ(std::string(text).size(), 13u);  // the label's width
  EXPECT_DOUBLE_EQ(yield_percent(550, 1100), 50.0);
  EXPECT_DOUBLE_EQ(yield_percent(0, 0), 100.0);  // a map too small to paint
}

TEST(DemoTrans, ColourWalk) {
  struct Case {
    uint32_t in, want;
  };
  const Case cases[] = {
      // Up: blue, then green, then red catches up.
      {0x000000, 0x000001},
      {0x000001, 0x000101},
      {0x000101, 0x010101},
      {0x010101, 0x010102},
      {0xfeffff, 0xffffff},
      // The turn at white, and back down in the same order.
      {0xffffff, 0x80ffffff},
      {0x80ffffff, 0x80fffffe},
      {0x80010101, 0x80010100},
      {0x80010100, 0x80010000},
      {0x80010000, 0x80000000},
      {0x80000000, 0x00000000},
      // The other high bits stay.
      {0x12000000, 0x12000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(grow_rgb8(c.in), c.want);
  }
  // The background's digits on 80 columns: the colour after the third is 0x010101.
  uint32_t rgb = 0;
  for (int i = 0; i < 3; ++i) {
    rgb = grow_rgb8(rgb);
  }
  EXPECT_EQ(rgb, 0x010101u);
}

TEST(DemoTrans, PanelKeepsOffTheTopRowsAndLeftColumn) {
  struct Case {
    int dimy, dimx;
  };
  const Case cases[] = {{24, 80}, {24, 76}, {60, 200}, {8, 10}};
  srand(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dimy) + "x" + std::to_string(c.dimx));
    for (int run = 0; run < 50; ++run) {
      const trans_start s = trans_panel_start(c.dimy, c.dimx);
      EXPECT_GE(s.y, 1);
      EXPECT_GE(s.x, 1);
      panel_motion m{s.y, s.x, rand() % 4 + 1, rand() % 4 + 1};
      for (int step = 0; step < 500; ++step) {
        trans_bounce(c.dimy, c.dimx, s.rows, s.cols, &m);
        ASSERT_GE(m.y, 2) << step;
        ASSERT_GE(m.x, 1) << step;
      }
    }
  }
  const trans_start tiny = trans_panel_start(3, 3);  // no divisor reaches zero
  EXPECT_EQ(tiny.y, 1);
  EXPECT_EQ(tiny.x, 1);
}

TEST(DemoZoo, WordsAndPasses) {
  EXPECT_EQ(get_word_count(zoo_selector_text), 45);
  EXPECT_EQ(get_word_count(zoo_mselector_text), 53);  // its last word ends the text
  EXPECT_EQ(get_word_count(""), 0);
  EXPECT_EQ(get_word_count("  a b "), 2);
  // 80 x 24: the selector from column 80, the panel from row 24.
  const zoo_pass first = zoo_selector_pass(24, 80, 24, 45);
  EXPECT_EQ(first.xiters, 78);
  EXPECT_EQ(first.yiters, 8);
  EXPECT_EQ(first.iters, 78);
  EXPECT_EQ(first.iterdiv, 19);
  EXPECT_EQ(1000000000ull / first.iterdiv, 52631578ull);
  // 77 moves left (column 3), 7 rows up (row 17), 44 words before the run-out.
  int x = 0, y = 0, t = 0;
  for (int i = 0; i < first.iters; ++i) {
    x += i == static_cast<int>((x + 1) * first.eachx);
    y += i == static_cast<int>((y + 1) * first.eachy);
    t += i == static_cast<int>((t + 1) * first.eacht);
  }
  EXPECT_EQ(80 - x, 3);
  EXPECT_EQ(24 - y, 17);
  EXPECT_EQ(t, 44);
  // A plane shrunk to almost nothing: no step divides by zero.
  const zoo_pass tiny = zoo_make_pass(0, -1, 0);
  EXPECT_EQ(tiny.iters, 0);
  EXPECT_EQ(tiny.iterdiv, 1);
}

TEST_F(OfflineTest, ZooWritesAWordAndItsSpaces) {
  gxplane_options o = offline_opts(4, 20);
  gxplane* p = gxplane_create(stdn, &o);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(gxplane_set_scrolling(p, true), false);
  size_t pos = 0;
  const char* text = "one  two\nthree";
  for (size_t want : {5u, 9u, 14u, 14u}) {
    EXPECT_EQ(layout_next_text(p, text, &pos), 0);
    EXPECT_EQ(pos, want);
  }
  gxplane_destroy(p);
}

TEST(DemoNormal, MandelbrotPixels) {
  uint32_t c = 0;
  // The top-left corner of a 48 x 80 buffer escapes at once: grey 15.
  EXPECT_EQ(mcell(&c, 0, 0, 48, 80), 0);
  EXPECT_EQ(c, 0xff0f0f0fu);
  // The origin never escapes: white.
  EXPECT_EQ(mcell(&c, 24, 40, 48, 80), 0);
  EXPECT_EQ(c, 0xffffffffu);
}

TEST(DemoNormal, CapturedRegion) {
  struct Case {
    int rows, cols;
    normal_region want;
  };
  const Case cases[] = {
      {24, 80, {0, 16, 24, 48}},  // wider than two columns a row: centred
      {40, 48, {16, 0, 24, 48}},  // taller: from the middle to the last row
      {24, 48, {0, 0, 24, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
    const normal_region r = normal_capture_region(c.rows, c.cols);
    EXPECT_EQ(r.begy, c.want.begy);
    EXPECT_EQ(r.begx, c.want.begx);
    EXPECT_EQ(r.leny, c.want.leny);
    EXPECT_EQ(r.lenx, c.want.lenx);
  }
}

TEST(DemoLurcher, WalkOn80x24) {
  const lurcher_plan p = lurcher_plan_for(24, 80, 1000000000ull);
  EXPECT_EQ(p.yoff, -12);
  EXPECT_EQ(p.steps, 113);
  EXPECT_EQ(p.lastpose, 47);
  EXPECT_EQ(p.endrow, -78);
  EXPECT_EQ(p.stepdelay, 15873015ull);
  // On a plane resized to 17 columns or fewer the step divides by 1.
  EXPECT_EQ(lurcher_plan_for(24, 17, 1000).stepdelay, 1000u);
  EXPECT_EQ(lurcher_plan_for(24, 5, 1000).stepdelay, 1000u);
}

}  // namespace
