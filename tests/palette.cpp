// Palettes, capabilities and context queries: installing palettes where the terminal can and
// cannot change them, the palette helpers, pixel geometry and scaling-mode names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "textplanes.h"

using namespace textplanes;

namespace {

using Palette = PlaneTest;

// Without the ability to change colours an install is refused as a whole: -1, no colour copied
// into the context's palette and no damage flag raised.
TEST_F(Palette, ThisTerminalCannotChangeEntries) {
  gx->tcache.caps.colors = 256;
  gx->tcache.caps.can_change_colors = false;
  gxpalette* p = gxpalette_new(gx);
  ASSERT_NE(p, nullptr);
  // Filling in a palette object works whatever the terminal can do; the capability matters only to
  // gxpalette_use.
  ASSERT_EQ(gxpalette_set_rgb8(p, 3, 10, 20, 30), 0);
  EXPECT_EQ(gxpalette_use(gx, p), -1);
  for (bool d : gx->palette_damage) {
    EXPECT_FALSE(d);
  }
  EXPECT_EQ(gx->palette.chans[3], 0u);
  EXPECT_FALSE(glyphane_canchangecolor(gx));
  gxpalette_free(p);
}

// A damage flag marks an entry whose colour differs from what the context held. A palette fresh
// from gxpalette_new equals the context's, so installing it flags nothing; changing entry 200
// flags that one alone.
TEST_F(Palette, OnlyChangedEntriesAreDamaged) {
  gx->tcache.caps.colors = 256;
  gx->tcache.caps.can_change_colors = true;
  gxpalette* p = gxpalette_new(gx);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(gxpalette_use(gx, p), 0);
  for (bool d : gx->palette_damage) {
    EXPECT_FALSE(d);
  }
  ASSERT_EQ(gxpalette_set_rgb8(p, 200, 1, 2, 3), 0);
  EXPECT_EQ(gxpalette_use(gx, p), 0);
  for (unsigned i = 0; i < 256; ++i) {
    EXPECT_EQ(gx->palette_damage[i], i == 200) << i;
  }
  unsigned r, g, b;
  // The return value packs the components as red << 16 | green << 8 | blue, so 1, 2, 3 gives
  // 0x010203.
  EXPECT_EQ(gxchannel_rgb8(gx->palette.chans[200], &r, &g, &b), 0x010203u);
  gxpalette_free(p);
  // The ability to change colours is still set, so it is the count of 16 that makes this install
  // fail: the flag alone is not enough.
  gx->tcache.caps.colors = 16;
  p = gxpalette_new(gx);
  EXPECT_EQ(gxpalette_use(gx, p), -1);
  gxpalette_free(p);
  gxpalette_free(nullptr);
}

// The helpers need no context, so a zeroed palette on the stack will do. Indices run from 0 to
// 255, and a component of 300 is refused too.
TEST_F(Palette, EntryHelpersRefuseBadIndicesAndComponents) {
  gxpalette p{};
  EXPECT_EQ(gxpalette_set_rgb8(&p, 256, 1, 1, 1), -1);
  EXPECT_EQ(gxpalette_set_rgb8(&p, -1, 1, 1, 1), -1);
  EXPECT_EQ(gxpalette_set_rgb8(&p, 5, 300, 1, 1), -1);
  // The refused call stored nothing, not even the two components that were in range.
  EXPECT_EQ(p.chans[5], 0u);
  EXPECT_EQ(gxpalette_set_rgb8(&p, 255, 7, 8, 9), 0);
  unsigned r = 0, g = 0, b = 0;
  EXPECT_EQ(gxpalette_get_rgb8(&p, 255, &r, &g, &b), 0);
  EXPECT_EQ(r, 7u);
  EXPECT_EQ(g, 8u);
  EXPECT_EQ(b, 9u);
  EXPECT_EQ(gxpalette_get_rgb8(&p, 256, &r, &g, &b), -1);
}

TEST_F(Palette, CapabilityQueries) {
  // The values go to the members by position, so reordering the struct would change which
  // capability each bool sets.
  gx->tcache.caps = {256, true, true, false, true, true, false, true};
  gx->tcache.supported_styles = GXSTYLE_BOLD | GXSTYLE_ITALIC | GXSTYLE_UNDERLINE;
  // The caller gets the context's own struct, not a copy, so it sees later changes.
  EXPECT_EQ(glyphane_capabilities(gx), &gx->tcache.caps);
  EXPECT_EQ(glyphane_palette_size(gx), 256u);
  EXPECT_EQ(glyphane_supported_styles(gx), GXSTYLE_BOLD | GXSTYLE_ITALIC | GXSTYLE_UNDERLINE);
  EXPECT_TRUE(glyphane_canutf8(gx));
  EXPECT_TRUE(glyphane_cantruecolor(gx));
  EXPECT_TRUE(glyphane_canfade(gx));
  EXPECT_TRUE(glyphane_canhalfblock(gx));
  EXPECT_TRUE(glyphane_canquadrant(gx));
  EXPECT_FALSE(glyphane_cansextant(gx));
  EXPECT_TRUE(glyphane_canbraille(gx));
  EXPECT_FALSE(glyphane_canpixel(gx));
  // Pixel support is not one of the caps: it follows pixel_implementation alone, as setting that
  // field shows.
  EXPECT_EQ(glyphane_check_pixel_support(gx), GXPIXEL_NONE);
  gx->tcache.pixel_implementation = GXPIXEL_SIXEL;
  EXPECT_TRUE(glyphane_canpixel(gx));
  EXPECT_EQ(glyphane_inputready_fd(gx), -1);
  EXPECT_EQ(glyphane_capabilities(nullptr), nullptr);
  EXPECT_EQ(glyphane_palette_size(nullptr), 0u);
  EXPECT_EQ(glyphane_detected_terminal(nullptr), nullptr);
  EXPECT_EQ(gxpalette_new(nullptr), nullptr);
  EXPECT_EQ(gxpalette_use(nullptr, nullptr), -1);
  EXPECT_EQ(glyphane_mice_enable(nullptr, GXMICE_ALL), -1);
  EXPECT_EQ(glyphane_inputready_fd(nullptr), -1);
}

// Names match whole and in any letter case: "ScaleHi" is accepted, while "scaled" and "non" are
// not, though each is close to a real name.
TEST_F(Palette, ScalingModeNames) {
  struct {
    const char* name;
    int result;
    gxscale_e mode;
  } const kLex[] = {
      {"stretch", 0, GXSCALE_STRETCH},  {"ScaleHi", 0, GXSCALE_SCALE_HIRES},
      {"HIRES", 0, GXSCALE_NONE_HIRES}, {"scale", 0, GXSCALE_SCALE},
      {"none", 0, GXSCALE_NONE},        {"scaled", -1, GXSCALE_STRETCH},
      {"", -1, GXSCALE_STRETCH},        {"non", -1, GXSCALE_STRETCH},
  };
  for (const auto& l : kLex) {
    SCOPED_TRACE(l.name);
    // A failed lookup must leave the mode alone, so the failing rows expect this preset back.
    gxscale_e mode = GXSCALE_STRETCH;
    EXPECT_EQ(glyphane_lex_scalemode(l.name, &mode), l.result);
    EXPECT_EQ(mode, l.mode);
  }
  gxscale_e mode = GXSCALE_NONE;
  EXPECT_EQ(glyphane_lex_scalemode(nullptr, &mode), -1);
  // Indexed by the enum's value, 0 to 4, so the order here must follow the enum's.
  const char* const kNames[] = {"none", "scale", "stretch", "hires", "scalehi"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(glyphane_str_scalemode(static_cast<gxscale_e>(i)), kNames[i]);
    ASSERT_EQ(glyphane_lex_scalemode(kNames[i], &mode), 0);
    EXPECT_EQ(mode, i);
  }
  EXPECT_EQ(glyphane_str_scalemode(static_cast<gxscale_e>(5)), nullptr);
  EXPECT_EQ(glyphane_str_scalemode(static_cast<gxscale_e>(7)), nullptr);
}

TEST_F(Palette, PixelGeometryOfAPlane) {
  gxplane_options opts{};
  opts.rows = 10;
  opts.cols = 20;
  gxplane* n = gxpile_create(gx, &opts);
  ASSERT_NE(n, nullptr);
  gx->tcache.cellpixy = 16;
  gx->tcache.cellpixx = 8;
  // The limits start at 9 so that the zeros expected later must have been written by the call.
  unsigned pxy = 0, pxx = 0, cy = 0, cx = 0, my = 9, mx = 9;
  gxplane_pixel_geom(n, &pxy, &pxx, &cy, &cx, &my, &mx);
  // 10 rows of 16 pixels and 20 columns of 8 both come to 160.
  EXPECT_EQ(pxy, 160u);
  EXPECT_EQ(pxx, 160u);
  EXPECT_EQ(cy, 16u);
  EXPECT_EQ(cx, 8u);
  EXPECT_EQ(my, 0u);  // no pixel back end
  EXPECT_EQ(mx, 0u);
  gx->tcache.pixel_implementation = GXPIXEL_SIXEL;
  gx->tcache.sixel_maxy = 100;
  gxplane_pixel_geom(n, nullptr, nullptr, nullptr, nullptr, &my, &mx);
  EXPECT_EQ(my, 100u);  // clamped to the back end's limit
  EXPECT_EQ(mx, 160u);  // no limit across
  gxplane_pixel_geom(n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  logcapture log;
  gxplane_pixel_geom(nullptr, &pxy, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(gxplane_destroy(n), 0);
}

TEST_F(Palette, TerminalNameAndMouseWithoutATerminal) {
  EXPECT_EQ(glyphane_detected_terminal(gx), nullptr);  // nothing identified offline
  gx->tcache.termname = "Windows ConHost";
  // The name comes back in heap memory that the caller has to free.
  char* name = glyphane_detected_terminal(gx);
  EXPECT_STREQ(name, "Windows ConHost");
  free(name);
  logcapture log;
  EXPECT_EQ(glyphane_mice_enable(gx, GXMICE_ALL), -1);
  EXPECT_EQ(glyphane_mice_disable(gx), -1);
  EXPECT_NE(log.text().find("no tty"), std::string::npos);
}

}  // namespace
