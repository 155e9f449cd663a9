// Random scenes rendered frame after frame into libvterm in-process: after every frame no
// plane shows anything outside itself, each cell of the screen equals the last frame, an
// unchanged frame writes no cell, and the terminal cursor is where the rasterizer believes.
// The seeds take every shortcut of the frames.
#include <gtest/gtest.h>

#include "rendertest.h"
#include "scenes.h"

namespace {

using rendertest::Frames;
using rendertest::screen_matches;

struct Geometry {
  const char* name;
  int rows, cols;
  int mt, mr, mb, ml;
};

// The shortcuts the frames took, summed over every scene run.
frame_paths taken;

void add_paths(const frame_paths& p) {
  taken.rowpaints += p.rowpaints;
  taken.vecshifts += p.vecshifts;
  taken.rowframes += p.rowframes;
  taken.rewrites += p.rewrites;
  taken.wraps += p.wraps;
  taken.newlines += p.newlines;
  taken.counted += p.counted;
  taken.pairs += p.pairs;
  taken.joins += p.joins;
}

void run_scene(const Geometry& su, uint32_t seed, int frames) {
  Frames fr(su.rows, su.cols, su.mt, su.mr, su.mb, su.ml, seed % 2 == 0);
  ASSERT_NE(fr.gx, nullptr);
  scenes::Scene scene(fr.gx, seed);
  scene.build();
  for (int f = 0; f < frames; ++f) {
    SCOPED_TRACE(testing::Message() << su.name << " seed " << seed << " frame " << f);
    if (f > 0) {
      scene.mutate();
    }
    if (scene.range(40) == 0) {
      // The terminal changes size.
      const int rows = std::max(su.mt + su.mb + 1, su.rows - 3 + scene.range(7));
      const int cols = std::max(su.ml + su.mr + 1, su.cols - 5 + scene.range(11));
      fr.resize(rows, cols);
    }
    gxplane* shown = scene.shown();
    ASSERT_EQ(gxpile_render(shown), 0);
    ASSERT_EQ(gxpile_rasterize(shown), 0);
    (void)fr.written();
    ASSERT_EQ(scenes::plane_outside(shown), "");
    ASSERT_TRUE(screen_matches(fr.gx, fr.screen));
    const gxtest::Pos cur = fr.screen.cursor();
    EXPECT_EQ(cur.row, fr.gx->rstate.y);
    EXPECT_EQ(cur.col, fr.gx->rstate.x);
    if (scene.range(8) == 0) {
      // Nothing changed: no cell is written.
      const uint64_t emitted = fr.gx->stats.s.cellemissions;
      ASSERT_EQ(gxpile_render(shown), 0);
      ASSERT_EQ(gxpile_rasterize(shown), 0);
      const std::string again = fr.written();
      EXPECT_EQ(fr.gx->stats.s.cellemissions, emitted) << gxtest::escape_bytes(again);
      EXPECT_EQ(again, "");
    }
    if (scene.range(30) == 0) {
      ASSERT_EQ(glyphane_refresh(fr.gx, nullptr, nullptr), 0);
      (void)fr.written();
      ASSERT_TRUE(screen_matches(fr.gx, fr.screen)) << "after a refresh";
    }
  }
  add_paths(fr.gx->paths);
}

constexpr Geometry kSetups[] = {
    {"plain", 12, 40, 0, 0, 0, 0},
    {"margins", 14, 44, 1, 3, 2, 2},
    {"narrow", 6, 9, 0, 1, 3, 0},
    // Past 64 columns a chunk of a row's marks covers more than a column.
    {"wide", 10, 150, 0, 0, 0, 0},
    {"wide with margins", 9, 133, 1, 2, 0, 3},
};

TEST(RandomScenes, ScreenEqualsTheLastFrame) {
  taken = frame_paths{};
  for (const Geometry& su : kSetups) {
    // The wide screens take longer per frame: fewer seeds there.
    for (uint32_t seed = 1; seed <= (su.cols > 64 ? 3u : 6u); ++seed) {
      run_scene(su, seed, 250);
      if (testing::Test::HasFatalFailure()) {
        return;
      }
    }
  }
  // The seeds take every shortcut of the frames, so that the screen checks above (and the
  // frame checks behind each shortcut) cover them all.
  struct Path {
    const char* name;
    uint64_t count;
  };
  const Path paths[] = {
      {"renders painting marked rows alone", taken.rowpaints},
      {"renders moving the vector's rows with a scroll", taken.vecshifts},
      {"frames comparing and writing painted rows alone", taken.rowframes},
      {"moves writing the cells in between again", taken.rewrites},
      {"moves by the wrap after the last column", taken.wraps},
      {"moves by a new line", taken.newlines},
      {"moves by a count", taken.counted},
      {"cells with both colours in one escape", taken.pairs},
      {"cells with their escapes joined into one", taken.joins},
  };
  for (const Path& p : paths) {
    EXPECT_GT(p.count, 0u) << p.name;
  }
}

}  // namespace
