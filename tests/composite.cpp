// Compositing: what the render vector and the last frame hold after planes are painted —
// clipping, alpha blending, palette colours, high contrast, wide glyphs — and merging planes.
#include <gtest/gtest.h>

#include <string>

#include "rendertest.h"
#include "scenes.h"

namespace {

using rendertest::Frames;
using rendertest::screen_matches;

// Only the background half is set; the foreground half stays zero, which is the default colour.
uint64_t bg_alpha(uint32_t rgb, unsigned alpha) {
  uint64_t ch = 0;
  gxchannels_set_bg_rgb(&ch, rgb);
  gxchannels_set_bg_alpha(&ch, alpha);
  return ch;
}

uint64_t fg_alpha(uint32_t rgb, unsigned alpha) {
  uint64_t ch = 0;
  gxchannels_set_fg_rgb(&ch, rgb);
  gxchannels_set_fg_alpha(&ch, alpha);
  return ch;
}

// A plane of rows x cols at (y, x) of the standard pile whose every cell has the channels,
// a space of the given channels as its base cell.
gxplane* make_plane(glyphane* gx, unsigned rows, unsigned cols, int y, int x, uint64_t channels,
                    const char* text = nullptr) {
  gxplane_options o = offline_opts(rows, cols, y, x);
  gxplane* n = gxplane_create(glyphane_stdplane(gx), &o);
  EXPECT_NE(n, nullptr);
  // EXPECT_NE records the failure but lets the function go on, and ASSERT_NE can't be used in a
  // function that returns a value, so the null plane is turned away here.
  if (n == nullptr) {
    return nullptr;
  }
  n->channels = channels;
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned c = 0; c < cols; ++c) {
      gxcell* cell = plane_cell(n, r, c);
      cell->channels = channels;
      // Without text the cells carry colours but no glyph, so a glyph from a plane below shows
      // through. Many tests here rely on that to colour a cell without covering its text.
      if (text != nullptr) {
        EXPECT_GT(cell_load(n, cell, text), 0);
      }
    }
  }
  return n;
}

// Reads the render vector, which is laid out by the pile's width. Unlike the last frame it still
// tells which plane supplied the glyph and how many colours were blended, so it's the place to
// check painting itself.
const crender& element(glyphane* gx, unsigned y, unsigned x) {
  const gxpile* p = gx->stdplane->pile;
  return p->crender[size_t{y} * p->dimx + x];
}

// The last frame is indexed by its own width, lfdimx, not by the pile's. It holds final colours,
// so call this after a frame has been rasterized.
uint32_t composed_bg(glyphane* gx, unsigned y, unsigned x) {
  return gxchannels_bchannel(gx->lastframe[size_t{y} * gx->lfdimx + x].channels);
}
uint32_t composed_fg(glyphane* gx, unsigned y, unsigned x) {
  return gxchannels_fchannel(gx->lastframe[size_t{y} * gx->lfdimx + x].channels);
}

// The returned string is owned by the caller and freed here. A null result becomes "<null>",
// because building a std::string from a null pointer is undefined, and the marker makes a failed
// comparison readable.
std::string composed_text(glyphane* gx, unsigned y, unsigned x) {
  char* t = glyphane_at_yx(gx, y, x, nullptr, nullptr);
  std::string s = t ? t : "<null>";
  free(t);
  return s;
}

// The plane above covers rows -2 to -1 and the left one columns -3 to -1, so both miss the pile
// entirely. The third covers rows -2 to 0 and columns 4 to 5, so just its row 2 lands, on pile row
// 0.
TEST(Paint, PlanesOutsideThePilePaintNothing) {
  Frames fr(4, 6);
  gxplane* above = make_plane(fr.gx, 2, 3, -2, 1, 0, "a");
  gxplane* left = make_plane(fr.gx, 2, 3, 1, -3, 0, "l");
  gxplane* partly = make_plane(fr.gx, 3, 2, -2, 4, 0, "p");
  // Rendering alone fills the vector; nothing is rasterized, so the checks below see painting
  // without any later step.
  ASSERT_EQ(gxpile_render(fr.gx->stdplane), 0);
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 6; ++x) {
      const crender& e = element(fr.gx, y, x);
      if (y == 0 && x >= 4) {
        EXPECT_EQ(e.p, partly) << y << "/" << x;  // only its last row is visible
        // A one-byte glyph is stored in the cell itself as its byte value, and a cell without a
        // glyph holds 0.
        EXPECT_EQ(e.c.gcluster, static_cast<uint32_t>('p'));
      } else {
        EXPECT_NE(e.p, above);
        EXPECT_NE(e.p, left);
        EXPECT_EQ(e.c.gcluster, 0u) << y << "/" << x;
      }
    }
  }
}

TEST(Paint, BlendingAveragesEachContributorEqually) {
  Frames fr(2, 3);
  gxplane* s = fr.gx->stdplane;
  for (unsigned x = 0; x < 3; ++x) {
    plane_cell(s, 0, x)->channels = bg_alpha(0x0000ff, GXALPHA_OPAQUE);  // below all: unused
  }
  // Each new plane lies above the earlier ones and painting goes from the top down: 200,0,0 first,
  // then 0,0,100, then opaque black. The opaque colour closes the background, so the blue of the
  // standard plane never enters the average.
  make_plane(fr.gx, 1, 3, 0, 0, bg_alpha(0x000000, GXALPHA_OPAQUE));
  make_plane(fr.gx, 1, 3, 0, 0, bg_alpha(0x000064, GXALPHA_BLEND));
  make_plane(fr.gx, 1, 3, 0, 0, bg_alpha(0xc80000, GXALPHA_BLEND));
  (void)fr.frame();
  const crender& e = element(fr.gx, 0, 0);
  // Two blending planes and the opaque one that ends the run: the opaque colour counts as a
  // contributor too.
  EXPECT_EQ(e.s.bgblends, 3u);
  EXPECT_EQ(composed_bg(fr.gx, 0, 0) & GXCHANNEL_RGB_MASK, 0x420021u);  // 66,0,33
  EXPECT_EQ(gxchannel_alpha(composed_bg(fr.gx, 0, 0)), GXALPHA_OPAQUE);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

// The same three colours as the test above, fed to channels_blend by hand. The counter is the
// weight of what has been gathered so far, so it has to be carried from call to call; an average
// that ignored it would favour the later colours.
TEST(Paint, BlendStepByStep) {
  unsigned blends = 0;
  uint32_t acc = 0x60000000u;                       // a fresh element's channel
  // With the counter at 0 the colour replaces the fresh channel outright instead of being averaged
  // with its black.
  acc = channels_blend(acc, 0x50c80000u, &blends);  // 200,0,0 blending
  EXPECT_EQ(acc & GXCHANNEL_RGB_MASK, 0xc80000u);
  // One colour is already in, so each component is (old * 1 + new) / 2: 200 gives 100, and 0 with
  // 100 gives 50.
  acc = channels_blend(acc, 0x50000064u, &blends);  // 0,0,100 blending
  EXPECT_EQ(acc & GXCHANNEL_RGB_MASK, 0x640032u);   // 100,0,50
  EXPECT_EQ(gxchannel_alpha(acc), GXALPHA_BLEND);
  // Two colours are in, so it is (old * 2 + new) / 3 with the fraction dropped: 200 / 3 is 66 and
  // 100 / 3 is 33. The opaque alpha replaces the blending one, which marks the channel as
  // finished.
  acc = channels_blend(acc, 0x40000000u, &blends);  // 0,0,0 opaque
  EXPECT_EQ(acc & GXCHANNEL_RGB_MASK, 0x420021u);
  EXPECT_EQ(gxchannel_alpha(acc), GXALPHA_OPAQUE);
  EXPECT_EQ(blends, 3u);
  // Transparent: nothing, not counted.
  EXPECT_EQ(channels_blend(acc, 0x60123456u, &blends), acc);
  EXPECT_EQ(blends, 3u);
}

TEST(Paint, TransparentPlaneContributesNothing) {
  Frames fr(1, 2);
  plane_cell(fr.gx->stdplane, 0, 0)->channels = bg_alpha(0x123456, GXALPHA_OPAQUE);
  uint64_t clear = 0;
  gxchannels_set_fg_alpha(&clear, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&clear, GXALPHA_TRANSPARENT);
  make_plane(fr.gx, 1, 2, 0, 0, clear);
  (void)fr.frame();
  // The count is 1, from the standard plane alone. Had the clear plane been counted, its colour
  // would have darkened the one below.
  EXPECT_EQ(element(fr.gx, 0, 0).s.bgblends, 1u);
  EXPECT_EQ(composed_bg(fr.gx, 0, 0) & GXCHANNEL_RGB_MASK, 0x123456u);
}

TEST(Paint, PaletteForegroundTakenOnlyUnderTransparency) {
  Frames fr(1, 2);
  uint64_t pal = 0;
  gxchannels_set_fg_palindex(&pal, 9);
  gxplane* low = make_plane(fr.gx, 1, 2, 0, 0, pal, "x");
  ASSERT_NE(low, nullptr);
  // Column 0 under a blending foreground, column 1 under a transparent one.
  gxplane* top = make_plane(fr.gx, 1, 2, 0, 0, fg_alpha(0x804020, GXALPHA_BLEND));
  // The colour is the same as in column 0 and just the alpha differs, so the two columns separate
  // the effect of blending from that of transparency.
  plane_cell(top, 0, 1)->channels = fg_alpha(0x804020, GXALPHA_TRANSPARENT);
  (void)fr.frame();
  // A palette index has no components to average with an RGB colour, so it is left out and the
  // blending colour stays exactly as it was given. Column 1 has no colour yet when the index is
  // reached, so the index is taken whole.
  EXPECT_FALSE(gxchannel_palindex_p(composed_fg(fr.gx, 0, 0)));
  EXPECT_EQ(composed_fg(fr.gx, 0, 0) & GXCHANNEL_RGB_MASK, 0x804020u);
  EXPECT_TRUE(gxchannel_palindex_p(composed_fg(fr.gx, 0, 1)));
  EXPECT_EQ(gxchannel_palindex(composed_fg(fr.gx, 0, 1)), 9u);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

TEST(Paint, WideGlyphWithoutRoomBecomesASpace) {
  Frames fr(2, 4);
  gxplane* s = fr.gx->stdplane;
  // Row 0: a wide glyph in the last column. Row 1: its right column taken by a plane above.
  ASSERT_GT(offline_put(s, 0, 3, "\xe5\xad\x97"), 0);
  // The glyph is two columns wide and would fit here, but the plane above owns column 1. Half a
  // glyph can't be shown, so column 0 must fall back to a space.
  ASSERT_GT(offline_put(s, 1, 0, "\xe5\xad\x97"), 0);
  gxplane* above = make_plane(fr.gx, 1, 1, 1, 1, 0, "o");
  ASSERT_NE(above, nullptr);
  (void)fr.frame();
  EXPECT_EQ(composed_text(fr.gx, 0, 3), " ");
  EXPECT_EQ(fr.gx->lastframe[3].width, 1u);
  EXPECT_EQ(composed_text(fr.gx, 1, 0), " ");
  EXPECT_EQ(composed_text(fr.gx, 1, 1), "o");
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

// A plane changes no cell outside itself: a wide glyph that does not fit in its last
// column, as a base cell or as a written cell, is a space in the plane's colours there, and
// the cell to its right shows the plane below.
TEST(Paint, WideGlyphAtAPlanesLastColumnStaysInside) {
  struct Case {
    const char* name;
    unsigned cols;  // of the child, at column 0
    bool base;      // the wide glyph is the child's base cell, else written in its last column
    // The expected row, with each wide glyph written once although it fills two columns. With
    // three columns the base cell gives a glyph in columns 0 and 1 and a space in column 2, and
    // "defgh" follows from the plane below.
    const char* row;
  };
  const Case cases[] = {
      {"wide base cell, three columns", 3, true, "\u65e5 defgh"},
      {"wide base cell, five columns", 5, true, "\u65e5\u65e5 fgh"},
      {"wide base cell, one column", 1, true, " bcdefgh"},
      {"wide base cell, four columns", 4, true, "\u65e5\u65e5efgh"},
      {"wide glyph stored in the last column", 3, false, "ab defgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames fr(2, 8);
    gxplane* s = fr.gx->stdplane;
    // One letter per column, so column n holds 'a' + n; the check of the column right of the child
    // depends on this.
    ASSERT_EQ(gxplane_putstr_yx(s, 0, 0, "abcdefgh"), 8);
    const uint64_t blue = bg_alpha(0x0000c0, GXALPHA_OPAQUE);
    gxplane* child = make_plane(fr.gx, 1, c.cols, 0, 0, blue);
    ASSERT_NE(child, nullptr);
    if (c.base) {
      ASSERT_EQ(gxplane_set_base(child, "\u65e5", 0, blue), 3);
    } else {
      // no writer leaves this, but a cell stored without room must not reach out either
      ASSERT_GT(offline_put(child, 0, c.cols - 1, "\u65e5"), 0);
    }
    (void)fr.frame();
    std::string shown;
    for (unsigned x = 0; x < 8; ++x) {
      // The right half of a wide glyph is skipped so that the glyph appears once in the collected
      // row.
      if (!gxcell_wide_right_p(&fr.gx->lastframe[x])) {
        shown += composed_text(fr.gx, 0, x);
      }
    }
    EXPECT_EQ(shown, c.row);
    EXPECT_EQ(composed_text(fr.gx, 0, c.cols), std::string(1, static_cast<char>('a' + c.cols)))
        << "the first column right of the child";
    EXPECT_EQ(composed_bg(fr.gx, 0, c.cols - 1) & GXCHANNEL_RGB_MASK, 0x0000c0u)
        << "the child's last column";
    EXPECT_EQ(scenes::plane_outside(s), "");
    EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
  }
}

// The choice goes by the sum of the background's components, and the cases sit on either side of
// the switch: 3 * 100 = 300 takes white, 3 * 110 = 330 takes black. The picked colour is weighted
// three to one against the cell's own black, so white gives 255 * 3 / 4 = 191, or 0xbf.
TEST(Paint, HighContrastPicksTheReadableColour) {
  struct Case {
    uint32_t bg;
    uint32_t want;
  };
  const Case cases[] = {
      {0x646464, 0xbfbfbf},  // sum 300: white, three parts to one
      {0x6e6e6e, 0x000000},  // sum 330: black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bg);
    Frames fr(1, 1);
    plane_cell(fr.gx->stdplane, 0, 0)->channels = bg_alpha(c.bg, GXALPHA_OPAQUE);
    gxplane* hc = make_plane(fr.gx, 1, 1, 0, 0, fg_alpha(0x000000, GXALPHA_HIGHCONTRAST), "h");
    // The background is made transparent so that the standard plane's colour is both what shows
    // and what the contrast is measured against.
    gxchannels_set_bg_alpha(&plane_cell(hc, 0, 0)->channels, GXALPHA_TRANSPARENT);
    (void)fr.frame();
    EXPECT_EQ(composed_fg(fr.gx, 0, 0) & GXCHANNEL_RGB_MASK, c.want);
    EXPECT_EQ(composed_bg(fr.gx, 0, 0) & GXCHANNEL_RGB_MASK, c.bg);
    EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
    // Rasterizing again without a render contrasts nothing twice.
    EXPECT_EQ(gxpile_rasterize(fr.gx->stdplane), 0);
    // If contrast were applied to its own result, 0xbf would move closer to white, differ from the
    // last frame and be written out again.
    EXPECT_EQ(fr.written(), "");
  }
}

TEST(Paint, TransparentChannelsBecomeTheDefault) {
  Frames fr(1, 1);
  uint64_t clear = 0;
  gxchannels_set_fg_alpha(&clear, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&clear, GXALPHA_TRANSPARENT);
  plane_cell(fr.gx->stdplane, 0, 0)->channels = clear;
  ASSERT_GT(offline_put(fr.gx->stdplane, 0, 0, "t"), 0);
  (void)fr.frame();
  // The whole value is compared, alpha bits included: transparency with nothing beneath it must
  // not remain in the frame.
  EXPECT_EQ(fr.gx->lastframe[0].channels, 0u);
}

TEST(Paint, BaseCellFillsEmptyCells) {
  Frames fr(1, 3);
  uint64_t ch = 0;
  gxchannels_set_fg_rgb(&ch, 0x00ff00);
  gxchannels_set_bg_rgb(&ch, 0x0000ff);
  ASSERT_EQ(gxplane_set_base(fr.gx->stdplane, "-", 0, ch), 1);
  ASSERT_GT(offline_put(fr.gx->stdplane, 0, 1, "x"), 0);
  (void)fr.frame();
  EXPECT_EQ(composed_text(fr.gx, 0, 0), "-");
  EXPECT_EQ(composed_text(fr.gx, 0, 1), "x");
  // The "x" cell was given a glyph but no colours, so the base cell can still supply the
  // background although its own glyph is not used.
  EXPECT_EQ(composed_bg(fr.gx, 0, 1) & GXCHANNEL_RGB_MASK, 0x0000ffu);  // from the base cell
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

// ---- merging ----

TEST(Merge, BlendingBackgroundAveragesIntoTheDestination) {
  Frames fr(4, 8);
  gxplane* dst = make_plane(fr.gx, 2, 4, 0, 0, bg_alpha(0x000000, GXALPHA_OPAQUE), "d");
  gxplane* src = make_plane(fr.gx, 2, 4, 0, 0, bg_alpha(0xc80064, GXALPHA_BLEND));
  // Both backgrounds count once: (200 + 0) / 2 = 100 and (100 + 0) / 2 = 50, giving 0x640032. The
  // source has no glyph, so the "d" stays.
  ASSERT_EQ(gxplane_mergedown_simple(src, dst), 0);
  for (unsigned x = 0; x < 4; ++x) {
    const gxcell* c = plane_cell(dst, 0, x);
    EXPECT_EQ(gxchannels_bg_rgb(c->channels), 0x640032u) << x;
    EXPECT_EQ(offline_text(dst, 0, x), "d");
  }
  EXPECT_EQ(offline_text(src, 0, 0), "");  // the source is unchanged
}

TEST(Merge, SourcePartlyOutsideContributesItsOverlap) {
  Frames fr(6, 10);
  gxplane* dst = make_plane(fr.gx, 3, 4, 2, 2, 0);
  gxplane* src = make_plane(fr.gx, 3, 3, 1, 4, 0, "s");
  ASSERT_EQ(gxplane_mergedown_simple(src, dst), 0);
  for (unsigned y = 0; y < 3; ++y) {
    for (unsigned x = 0; x < 4; ++x) {
      // In pile coordinates dst covers rows 2 to 4 and columns 2 to 5, src rows 1 to 3 and columns
      // 4 to 6. They share rows 2 to 3 and columns 4 to 5, which are rows 0 to 1 and columns 2 to
      // 3 of dst.
      const bool covered = y <= 1 && x >= 2;  // src rows 1..2 and columns 0..1 overlap dst
      EXPECT_EQ(offline_text(dst, y, x), covered ? "s" : "") << y << "/" << x;
    }
  }
}

TEST(Merge, ScrolledDestinationKeepsItsRowOrder) {
  Frames fr(6, 10);
  gxplane* dst = make_plane(fr.gx, 3, 3, 0, 0, 0);
  (void)gxplane_set_scrolling(dst, true);
  ASSERT_GT(gxplane_putstr_yx(dst, 0, 0, "r0\nr1\nr2\nr3"), 0);
  // Four lines in three rows scroll once, which moves the start of the row ring instead of the
  // cells. Without a nonzero start the test would prove nothing.
  ASSERT_NE(dst->logrow, 0);
  gxplane* src = make_plane(fr.gx, 1, 1, 0, 2, 0, "!");
  ASSERT_EQ(gxplane_mergedown_simple(src, dst), 0);
  // The merge writes the rows back in visible order and so starts the ring at 0 again. Keeping the
  // old start with the reordered cells would show the rows rotated.
  EXPECT_EQ(dst->logrow, 0);
  EXPECT_EQ(offline_text(dst, 0, 0), "r");
  EXPECT_EQ(offline_text(dst, 0, 1), "1");
  EXPECT_EQ(offline_text(dst, 0, 2), "!");
  EXPECT_EQ(offline_text(dst, 2, 1), "3");
}

TEST(Merge, WideGlyphAwayFromTheOriginSurvives) {
  Frames fr(6, 20);
  // Both planes start at column 10, so the glyph is at pile column 11 but plane column 1.
  // Measuring the room for its right half with the two kinds of coordinate mixed up would wrongly
  // cut it in this five-column plane.
  gxplane* dst = make_plane(fr.gx, 2, 5, 1, 10, 0);
  gxplane* src = make_plane(fr.gx, 1, 4, 1, 10, 0);
  ASSERT_GT(offline_put(src, 0, 1, "\xe5\xad\x97"), 0);
  ASSERT_EQ(gxplane_mergedown_simple(src, dst), 0);
  EXPECT_EQ(offline_text(dst, 0, 1), "\xe5\xad\x97");
  EXPECT_EQ(plane_cell(dst, 0, 1)->width, 2u);
  EXPECT_TRUE(gxcell_wide_right_p(plane_cell(dst, 0, 2)));
}

// Merging changes no cell of the destination outside the source: a wide base cell of the
// source is cut at the source's last column as rendering cuts it.
TEST(Merge, WideBaseCellStaysInsideTheSource) {
  Frames fr(4, 10);
  gxplane* dst = make_plane(fr.gx, 1, 6, 2, 0, 0);
  ASSERT_EQ(gxplane_putstr_yx(dst, 0, 0, "012345"), 6);
  gxplane* src = make_plane(fr.gx, 1, 3, 2, 0, 0);
  ASSERT_EQ(gxplane_set_base(src, "\u65e5", 0, 0), 3);
  ASSERT_EQ(gxplane_mergedown_simple(src, dst), 0);
  EXPECT_EQ(offline_text(dst, 0, 0), "\u65e5");
  EXPECT_TRUE(gxcell_wide_right_p(plane_cell(dst, 0, 1)));
  // The base cell fills columns 0 and 1; a second copy would start in column 2 and need column 3,
  // which is outside the source, so a space is stored.
  EXPECT_EQ(offline_text(dst, 0, 2), " ");
  EXPECT_EQ(offline_text(dst, 0, 3), "3");
  EXPECT_EQ(plane_cell(dst, 0, 3)->width, 1u);
  EXPECT_EQ(offline_text(dst, 0, 4), "4");
}

TEST(Merge, LongClustersLandInTheDestinationsOwnPool) {
  Frames fr(4, 10);
  gxplane* dst = make_plane(fr.gx, 1, 4, 0, 0, 0);
  const char* longer = "e\xcc\x81\xcc\xa3";  // five bytes: pooled
  ASSERT_GT(offline_put(dst, 0, 0, longer), 0);
  ASSERT_EQ(gxplane_set_base(dst, "a\xcc\x81\xcc\xa3", 0, 0), 5);
  gxplane* src = make_plane(fr.gx, 1, 4, 0, 0, 0);
  ASSERT_GT(offline_put(src, 0, 2, "o\xcc\x81\xcc\xa3"), 0);
  // Merging repeatedly replaces the destination's cells each time, so text left behind by an
  // earlier round would show up as growth of the pool.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(gxplane_mergedown_simple(src, dst), 0);
  }
  EXPECT_EQ(offline_text(dst, 0, 0), longer);
  EXPECT_EQ(offline_text(dst, 0, 1), "a\xcc\x81\xcc\xa3");  // the base cell, baked in
  EXPECT_EQ(offline_text(dst, 0, 2), "o\xcc\x81\xcc\xa3");
  EXPECT_EQ(offline_text(dst, 0, 3), "a\xcc\x81\xcc\xa3");
  // Four cells and the base cell, six bytes each: no stale copies accumulate.
  EXPECT_EQ(dst->pool.poolused, 5 * 6);
  // The base cell refers to its text by its place in the pool, so it must still resolve correctly
  // after the merges have changed the pool's contents.
  EXPECT_STREQ(cell_extended_gcluster(dst, &dst->basecell), "a\xcc\x81\xcc\xa3");
}

TEST(Merge, ArgumentsAreChecked) {
  Frames fr(8, 10);
  gxplane* dst = make_plane(fr.gx, 3, 3, 0, 0, 0);
  gxplane* src = make_plane(fr.gx, 2, 2, 0, 0, 0);
  struct Case {
    const char* name;
    // The defaults case shows that a length of 0 is accepted for both dimensions, and a dsty of -1
    // stands for the cursor's row. Source and destination are checked separately: a 2x2 area at
    // 2/2 overruns the 3x3 destination, and one at 1/1 overruns the 2x2 source.
    int begsrcy, begsrcx;
    unsigned leny, lenx;
    int dsty, dstx;
    const char* message;  // null: succeeds
  };
  const Case cases[] = {
      {"defaults", 0, 0, 0, 0, 0, 0, nullptr},
      {"cursor row on the last row", 0, 0, 1, 1, -1, 0, nullptr},
      {"dsty -2", 0, 0, 0, 0, -2, 0, "invalid dsty -2"},
      {"dstx -5", 0, 0, 0, 0, 0, -5, "invalid dstx -5"},
      {"dest origin", 0, 0, 0, 0, 3, 0, "dest origin 3/0"},
      {"begsrcy -3", -3, 0, 0, 0, 0, 0, "invalid begsrcy -3"},
      {"begsrcx -2", 0, -2, 0, 0, 0, 0, "invalid begsrcx -2"},
      {"source origin", 2, 0, 0, 0, 0, 0, "source origin 2/0"},
      {"dest length", 0, 0, 2, 2, 2, 2, "dest len 2/2"},
      {"source length", 1, 1, 2, 2, 0, 0, "source len 2/2"},
  };
  // Puts the cursor on the last of three rows, so a dsty of -1 becomes 2 and a length of one row
  // just fits.
  ASSERT_EQ(gxplane_cursor_move_yx(dst, 2, 0), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log(GXLOGLEVEL_ERROR);
    const int r = gxplane_mergedown(src, dst, c.begsrcy, c.begsrcx, c.leny, c.lenx, c.dsty, c.dstx);
    const std::string text = log.text();
    if (c.message == nullptr) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
  }
  int dummy = 0;
  // The pointer needs only to be non-null; it does not lead to a real sprixel, so the merge has to
  // refuse before looking behind it.
  dst->sprite = reinterpret_cast<sprixel*>(&dummy);
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxplane_mergedown_simple(src, dst), -1);
    EXPECT_NE(log.text().find("can't merge sprixel planes"), std::string::npos);
  }
  // Cleared before the planes are torn down at the end of the test, and before the next check, so
  // that its failure comes from the null source and not from the sprite.
  dst->sprite = nullptr;
  EXPECT_EQ(gxplane_mergedown_simple(nullptr, dst), -1);
}

}  // namespace
