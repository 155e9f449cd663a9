// Random scenes rendered frame after frame into libvterm in-process: after every frame no
// plane shows anything outside itself, each cell of the screen equals the last frame, an
// unchanged frame writes no cell, and the terminal cursor is where the rasterizer believes.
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
}

constexpr Geometry kSetups[] = {
    {"plain", 12, 40, 0, 0, 0, 0},
    {"margins", 14, 44, 1, 3, 2, 2},
    {"narrow", 6, 9, 0, 1, 3, 0},
};

TEST(RandomScenes, ScreenEqualsTheLastFrame) {
  for (const Geometry& su : kSetups) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      run_scene(su, seed, 250);
      if (testing::Test::HasFatalFailure()) {
        return;
      }
    }
  }
}

}  // namespace
