// Work in proportion to what changed: a change marks the columns it touches in its row, a
// render paints only those, a frame compares and writes only the rows it painted, and a
// scroll of the standard plane moves the rows with the terminal. A change made behind the
// marks' back is what the frame checks catch.
#include <gtest/gtest.h>

#include <string>

#include "rendertest.h"

namespace {

using rendertest::Frames;
using rendertest::screen_matches;

uint64_t rgb_pair(uint32_t fg, uint32_t bg) {
  uint64_t ch = 0;
  gxchannels_set_fg_rgb(&ch, fg);
  gxchannels_set_bg_rgb(&ch, bg);
  return ch;
}

void put(gxplane* n, int y, int x, const char* text, uint64_t channels = 0) {
  n->channels = channels;
  ASSERT_GT(gxplane_putstr_yx(n, y, x, text), 0) << text;
}

// 10 rows of 40 letters in one colour pair.
void fill_text(gxplane* n) {
  for (int y = 0; y < 10; ++y) {
    std::string row;
    for (int x = 0; x < 40; ++x) {
      row += static_cast<char>('a' + (x + y) % 26);
    }
    put(n, y, 0, row.c_str(), rgb_pair(0x102030, 0x405060));
  }
}

TEST(RowWork, ChangesArePaintedComparedAndWrittenAlone) {
  struct Case {
    const char* name;
    int y, x;
    const char* text;
    uint64_t cells;  // written by the frame
  };
  const Case cases[] = {
      {"one cell", 5, 17, "Z", 1},
      {"a run across chunks", 2, 2, "ZZZZZZZZZZ", 10},
      {"a wide glyph across two chunks", 7, 3, "\xe5\xad\x97", 1},
      {"the last column", 9, 39, "Z", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames fr(10, 40);
    fill_text(fr.gx->stdplane);
    (void)fr.frame();
    (void)fr.frame();
    const frame_paths before = fr.gx->paths;
    fr.gx->stats.s = gxstats{};
    put(fr.gx->stdplane, c.y, c.x, c.text, rgb_pair(0x102030, 0x405060));
    (void)fr.frame();
    EXPECT_EQ(fr.gx->paths.rowpaints, before.rowpaints + 1);
    EXPECT_EQ(fr.gx->paths.rowframes, before.rowframes + 1);
    EXPECT_EQ(fr.gx->stats.s.cellemissions, c.cells);
    // The walk counts what it skips as it would have met it: the wide glyph covers two
    // columns, one glyph.
    const uint64_t glyphs = std::string(c.text).size() == 3 ? 399 : 400;
    EXPECT_EQ(fr.gx->stats.s.cellelisions + fr.gx->stats.s.cellemissions, glyphs);
    EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
  }
}

TEST(RowWork, ScrollMovesTheRowsWithTheTerminal) {
  Frames fr(10, 40);
  gxplane* s = fr.gx->stdplane;
  fill_text(s);
  (void)gxplane_set_scrolling(s, true);
  // A plane that stays put while the standard plane scrolls under it.
  gxplane_options o = offline_opts(2, 6, 3, 10);
  o.flags = GXPLANE_OPTION_FIXED;
  gxplane* fixed = gxplane_create(s, &o);
  ASSERT_NE(fixed, nullptr);
  put(fixed, 0, 0, "FFFFFF", rgb_pair(0xffffff, 0x000000));
  put(fixed, 1, 0, "GGGGGG", rgb_pair(0xffffff, 0x000000));
  (void)fr.frame();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const frame_paths before = fr.gx->paths;
    ASSERT_EQ(gxplane_cursor_move_yx(s, 9, 0), 0);
    put(s, -1, -1, ("\nnew row " + std::to_string(i)).c_str(), rgb_pair(0x0, 0xffffff));
    const std::string bytes = fr.frame();
    EXPECT_EQ(fr.gx->paths.vecshifts, before.vecshifts + 1);
    EXPECT_EQ(fr.gx->paths.rowframes, before.rowframes + 1);
    EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
    // The rows that only moved were not written again.
    EXPECT_EQ(bytes.find("abcdef"), std::string::npos) << gxtest::escape_bytes(bytes);
  }
}

TEST(RowWork, ChangesAfterTheRenderWaitForTheNextRender) {
  Frames fr(4, 10);
  gxplane* s = fr.gx->stdplane;
  put(s, 1, 0, "before");
  (void)fr.frame();
  put(s, 1, 0, "middle");
  ASSERT_EQ(gxpile_render(s), 0);
  put(s, 2, 0, "late");  // after the render: the frame shows the render's painting
  ASSERT_EQ(gxpile_rasterize(s), 0);
  (void)fr.written();
  EXPECT_EQ(fr.screen.cell(1, 0).text, "m");
  EXPECT_EQ(fr.screen.cell(2, 0).text, "");
  (void)fr.frame();
  EXPECT_EQ(fr.screen.cell(2, 0).text, "l");
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

// A cell changed without marking it (straight into the plane's matrix, as no code of the
// library may): the render keeps the element, and the check against a painting of the whole
// pile stops the process.
TEST(RowWorkDeathTest, ChangeTheMarksMissedIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        frame_checks = true;
        Frames fr(4, 10);
        gxplane* s = fr.gx->stdplane;
        put(s, 1, 0, "abc");
        (void)fr.frame();
        put(s, 3, 0, "x");  // a marked change, so that the render paints the marked rows
        s->fb[nfbcellidx(s, 1, 1)].gcluster = 'Z';
        (void)gxpile_render(s);
      },
      "kept an unmarked element that changed");
}

}  // namespace
