// Blitters: the table, its lookups and names, the colour rules of each cell blitter as cells
// of a plane, and the one-shot blits of caller memory.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "blitset.h"
#include "offline.h"
#include "pixels.h"
#include "render.h"
#include "sprite.h"

namespace {

using gxpix::rgba;

constexpr uint32_t kRed = rgba(255, 0, 0);
constexpr uint32_t kBlue = rgba(0, 0, 255);
constexpr uint32_t kWhite = rgba(255, 255, 255);
constexpr uint32_t kBlack = rgba(0, 0, 0);
constexpr uint32_t kClear = rgba(9, 9, 9, 191);  // alpha just below the opaque threshold

// One bit for each quarter of the cell that was drawn, in the same 64-bit word as the two
// channels. The bits are not consecutive: 63 for the upper left, then 58, 57 and 56 for the
// others. A half block's top pixel covers two quarters and so sets kUL and kUR together.
constexpr uint64_t kUL = 0x8000000000000000ull;
constexpr uint64_t kUR = 0x0400000000000000ull;
constexpr uint64_t kLL = 0x0200000000000000ull;
constexpr uint64_t kLR = 0x0100000000000000ull;
constexpr uint64_t kAllMarks = kUL | kUR | kLL | kLR;

// What a blitted cell holds. Colours: 0xRRGGBB, kTrans for a transparent channel, kDefault
// for the default colour.
constexpr int64_t kTrans = -1;
// Both markers are negative, so neither can equal a 24-bit colour, and the fields of CellWant are
// signed 64-bit to hold either kind of value.
constexpr int64_t kDefault = -2;
// Styles have no field because cell_is demands a stylemask of 0 from every cell it checks.
struct CellWant {
  std::string glyph;
  int64_t fg;
  int64_t bg;
  uint64_t marks;
};

// Transparency is tested first, so a channel that is both transparent and default reads as kTrans.
int64_t channel_colour(uint32_t chan) {
  if (gxchannel_alpha(chan) == GXALPHA_TRANSPARENT) {
    return kTrans;
  }
  if (gxchannel_default_p(chan)) {
    return kDefault;
  }
  return chan & GXCHANNEL_RGB_MASK;
}

// Everything is compared at once, so a failure prints the whole cell beside the whole expectation.
// The stream stays in hex after the coordinates, so kTrans shows as sixteen f digits and kDefault
// as the same ending in e.
testing::AssertionResult cell_is(const gxplane* n, unsigned y, unsigned x, const CellWant& w) {
  const gxcell* c = plane_cell(n, y, x);
  const std::string glyph = offline_text(n, y, x);
  const int64_t fg = channel_colour(gxchannels_fchannel(c->channels));
  const int64_t bg = channel_colour(gxchannels_bchannel(c->channels));
  // Only the quarter bits are kept; the rest of the word reaches the comparison through the two
  // channels.
  const uint64_t marks = c->channels & GXCHANNELS_NOBACKGROUND_MASK;
  if (glyph == w.glyph && fg == w.fg && bg == w.bg && marks == w.marks && c->stylemask == 0) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "cell " << y << "/" << x << ": glyph \"" << glyph << "\" fg " << std::hex << fg
         << " bg " << bg << " marks " << marks << " styles " << c->stylemask << ", wanted \""
         << w.glyph << "\" fg " << w.fg << " bg " << w.bg << " marks " << w.marks;
}

// Every test starts from the same capabilities, without sextants, so a test that draws them has to
// switch them on first. The encoder in the pixel row belongs to the global blitter table and not
// to the context, which is why it is cleared separately at the end.
class Blits : public OfflineTest {
 protected:
  void SetUp() override {
    OfflineTest::SetUp();
    // The console host's glyph sets.
    gxcapabilities& caps = gx->tcache.caps;
    caps.utf8 = true;
    caps.halfblocks = true;
    caps.quadrants = true;
    caps.braille = true;
    caps.sextants = false;
  }
  void TearDown() override {
    (void)set_pixel_blitter(nullptr);
    OfflineTest::TearDown();
  }

  // A function that returns a value cannot use ASSERT, so a failed creation is recorded here and
  // the caller still receives the null plane.
  gxplane* plane(unsigned rows, unsigned cols) {
    const gxplane_options o = offline_opts(rows, cols);
    gxplane* n = gxpile_create(gx, &o);
    EXPECT_NE(n, nullptr);
    return n;
  }

  // Blits rows x cols pixels with gxblit_rgba onto n at (y, x).
  static int blit(gxplane* n, gxblitter_e b, const std::vector<uint32_t>& px, unsigned rows,
                  unsigned cols, int y = 0, int x = 0, uint64_t flags = 0) {
    // Value-initialising leaves the origin and the remaining options at zero. Rows are taken as
    // tightly packed, four bytes a pixel, and the result is passed on unchanged: the number of
    // cells drawn, or -1 when the blit is refused.
    gxvisual_options vo{};
    vo.n = n;
    vo.blitter = b;
    vo.leny = rows;
    vo.lenx = cols;
    vo.y = y;
    vo.x = x;
    vo.flags = flags;
    return gxblit_rgba(px.data(), static_cast<int>(cols * 4), &vo);
  }
};

// ---- the table ----

TEST_F(Blits, NamesLexAndPrint) {
  struct Case {
    const char* name;
    int want;  // -1: refused
  };
  // Mixed case in the names shows that letter case is ignored, and the empty string is refused
  // like an unknown word.
  const Case kLex[] = {{"BRAILLE", GXBLIT_BRAILLE},
                       {"Default", GXBLIT_DEFAULT},
                       {"hex", -1},
                       {"ascii", GXBLIT_1x1},
                       {"half", GXBLIT_2x1},
                       {"QUAD", GXBLIT_2x2},
                       {"sex", GXBLIT_3x2},
                       {"pixel", GXBLIT_PIXEL},
                       {"fourstep", GXBLIT_4x1},
                       {"EightStep", GXBLIT_8x1},
                       {"", -1}};
  for (const Case& c : kLex) {
    SCOPED_TRACE(c.name);
    // A value the lexer cannot produce is put in first, so the last check in the loop proves that
    // a refused name leaves the caller's variable alone.
    gxblitter_e b = static_cast<gxblitter_e>(15);  // no blitter
    EXPECT_EQ(glyphane_lex_blitter(c.name, &b), c.want < 0 ? -1 : 0);
    EXPECT_EQ(static_cast<int>(b), c.want < 0 ? 15 : c.want);
  }
  EXPECT_STREQ(glyphane_str_blitter(GXBLIT_8x1), "eightstep");
  EXPECT_STREQ(glyphane_str_blitter(GXBLIT_DEFAULT), "default");
  EXPECT_STREQ(glyphane_str_blitter(GXBLIT_3x2), "sex");
  EXPECT_EQ(glyphane_str_blitter(static_cast<gxblitter_e>(9)), nullptr);
}

TEST_F(Blits, GlyphTablesFollowTheirPatterns) {
  // Table rows are found at the enum value minus one, because the default blitter has no row of
  // its own.
  const blitset* sex = &glyphane_blitters[GXBLIT_3x2 - 1];
  // Six pixels give 2^6 combinations, one glyph each. The length is asserted before the loop
  // indexes the string, so a short table stops the test instead of being read past its end.
  ASSERT_EQ(wcslen(sex->egcs), 64u);
  // Each sextant entry is the glyph whose shape lights exactly the mask's pixels.
  for (unsigned m = 0; m < 64; ++m) {
    SCOPED_TRACE(m);
    const auto cover = gxpix::coverage(static_cast<char32_t>(sex->egcs[m]), 3, 2);
    ASSERT_TRUE(cover.has_value());
    for (unsigned i = 0; i < 6; ++i) {
      // Bit i of the index stands for entry i of the coverage: index 5 is binary 101, so entries 0
      // and 2 must be fully lit and the other four fully dark.
      EXPECT_EQ((*cover)[i], (m & (1u << i)) ? 1.0 : 0.0) << i;
    }
  }
  const blitset* braille = &glyphane_blitters[GXBLIT_BRAILLE - 1];
  // Eight dots give 2^8 glyphs.
  ASSERT_EQ(wcslen(braille->egcs), 256u);
  for (unsigned m = 0; m < 256; ++m) {
    const auto cover = gxpix::coverage(static_cast<char32_t>(braille->egcs[m]), 4, 2);
    ASSERT_TRUE(cover.has_value());
    for (unsigned i = 0; i < 8; ++i) {
      EXPECT_EQ((*cover)[i], (m & (1u << i)) ? 1.0 : 0.0) << m << " " << i;
    }
  }
  const blitset* quad = &glyphane_blitters[GXBLIT_2x2 - 1];
  for (unsigned m = 0; m < 16; ++m) {
    const auto cover = gxpix::coverage(static_cast<char32_t>(quad->egcs[m]), 2, 2);
    ASSERT_TRUE(cover.has_value());
    for (unsigned i = 0; i < 4; ++i) {
      EXPECT_EQ((*cover)[i], (m & (1u << i)) ? 1.0 : 0.0) << m << " " << i;
    }
  }
  struct Plot {
    gxblitter_e b;
    size_t len;
  };
  // A plot glyph shows one fill level per column, from empty to full, so the length is (height +
  // 1) to the power of the width: 3 for 2x1, 3 x 3 = 9 for 2x2, 4 x 4 = 16 for 3x2 and 5 x 5 = 25
  // for braille.
  for (const Plot& p :
       {Plot{GXBLIT_1x1, 2}, Plot{GXBLIT_2x1, 3}, Plot{GXBLIT_2x2, 9}, Plot{GXBLIT_3x2, 16},
        Plot{GXBLIT_BRAILLE, 25}, Plot{GXBLIT_4x1, 5}, Plot{GXBLIT_8x1, 9}}) {
    EXPECT_EQ(wcslen(glyphane_blitters[p.b - 1].plotegcs), p.len) << p.b;
  }
  EXPECT_EQ(glyphane_blitters[GXBLIT_PIXEL - 1].plotegcs, nullptr);
  EXPECT_EQ(glyphane_blitters[8].name, nullptr);  // the table's end
}

// A pixel encoder and a draw function that do nothing. The tests need them only to be installed,
// so neither touches its arguments.
int rec_blit(gxplane*, int, const void*, int, int, const blitterargs*) { return 0; }
int rec_draw(const tinfo*, gxpile*, sprixel*, fbuf*, int, int) { return 0; }

// Each case is looked up twice, once allowing a coarser blitter and once insisting on the one
// asked for. The steps down seen here are braille to sextants, sextants to quadrants, and
// quadrants or fourstep to half blocks, which stay available from SetUp.
TEST_F(Blits, LookupDegradesToWhatTheTerminalShows) {
  struct Case {
    const char* name;
    bool quadrants, sextants, braille, pixel_backend, cellsize;
    gxblitter_e ask;
    int degraded;  // the row's geom, or -1 for none
    int exact;
  };
  const Case kCases[] = {
      {"default is no row", true, false, true, false, true, GXBLIT_DEFAULT, -1, -1},
      {"sextants without them", true, false, true, false, true, GXBLIT_3x2, GXBLIT_2x2, -1},
      {"sextants with them", true, true, true, false, true, GXBLIT_3x2, GXBLIT_3x2, GXBLIT_3x2},
      {"quadrants without them", false, false, true, false, true, GXBLIT_2x2, GXBLIT_2x1, -1},
      {"braille without it", true, true, false, false, true, GXBLIT_BRAILLE, GXBLIT_3x2, -1},
      {"pixel without a back end", true, false, true, false, true, GXBLIT_PIXEL, GXBLIT_2x2, -1},
      {"pixel with a back end", true, false, true, true, true, GXBLIT_PIXEL, GXBLIT_PIXEL,
       GXBLIT_PIXEL},
      {"pixel without a cell size", true, false, true, true, false, GXBLIT_PIXEL, GXBLIT_2x2, -1},
      {"fourstep without quadrants", false, false, true, false, true, GXBLIT_4x1, GXBLIT_2x1, -1},
      {"eightstep", true, false, true, false, true, GXBLIT_8x1, GXBLIT_8x1, GXBLIT_8x1},
      {"not a blitter", true, true, true, true, true, static_cast<gxblitter_e>(9), -1, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    tinfo* ti = &gx->tcache;
    ti->caps.quadrants = c.quadrants;
    ti->caps.sextants = c.sextants;
    ti->caps.braille = c.braille;
    // The pixel row is usable only with a draw function, an encoder and a known cell size
    // together. The cases take these away in turn, and the check after the loop removes the
    // encoder alone.
    ti->pixel_draw = c.pixel_backend ? rec_draw : nullptr;
    (void)set_pixel_blitter(c.pixel_backend ? rec_blit : nullptr);
    ti->cellpixy = c.cellsize ? 20 : 0;
    ti->cellpixx = c.cellsize ? 10 : 0;
    const blitset* d = lookup_blitset(ti, c.ask, true);
    const blitset* e = lookup_blitset(ti, c.ask, false);
    // No row is a valid answer, so a null result is turned into -1 before the comparison.
    EXPECT_EQ(d ? static_cast<int>(d->geom) : -1, c.degraded);
    EXPECT_EQ(e ? static_cast<int>(e->geom) : -1, c.exact);
  }
  // A back end without an encoder yet: its bitmaps can't be drawn.
  gx->tcache.pixel_draw = rec_draw;
  (void)set_pixel_blitter(nullptr);
  EXPECT_EQ(lookup_blitset(&gx->tcache, GXBLIT_PIXEL, false), nullptr);
}

// Each back end's encoder goes to the pixel row when it is installed, so the pixel blitter
// draws with it once the cell size is known.
TEST_F(Blits, InstalledBackEndHandsOverItsEncoder) {
  struct Case {
    gxpixelimpl_e impl;
    gxblitter encoder;
  };
  const Case kCases[] = {
      {GXPIXEL_SIXEL, sixel_blit},
      {GXPIXEL_KITTY_STATIC, kitty_blit},
      {GXPIXEL_KITTY_ANIMATED, kitty_blit_animated},
      {GXPIXEL_KITTY_SELFREF, kitty_blit_selfref},
      {GXPIXEL_LINUXFB, fbcon_blit},
  };
  tinfo* ti = &gx->tcache;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.impl);
    (void)set_pixel_blitter(rec_blit);
    // The line above put rec_blit back in the pixel row, so the encoder check below can hold only
    // if this call replaced it, not because of an earlier pass.
    ASSERT_EQ(install_pixel_backend(ti, c.impl, false), 0);
    EXPECT_EQ(ti->pixel_implementation, c.impl);
    EXPECT_EQ(glyphane_blitters[GXBLIT_PIXEL - 1].blit, c.encoder);
    // A height of zero is enough to hide the pixel row, even on later passes where the width is
    // still 10 from the one before.
    ti->cellpixy = 0;
    EXPECT_EQ(lookup_blitset(ti, GXBLIT_PIXEL, false), nullptr);
    ti->cellpixy = 20;
    ti->cellpixx = 10;
    const blitset* b = lookup_blitset(ti, GXBLIT_PIXEL, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->geom, GXBLIT_PIXEL);
  }
  // An implementation outside the five in the table is turned away with -1.
  EXPECT_EQ(install_pixel_backend(ti, GXPIXEL_ITERM2, false), -1);
}

TEST_F(Blits, DefaultBlitterFollowsScalingAndGlyphs) {
  struct Case {
    bool utf8, quadrants, sextants;
    gxscale_e scale;
    gxblitter_e want;
  };
  // Without UTF-8 the answer is plain cells whatever else is claimed. NONE and SCALE stay with
  // half blocks even when finer glyphs exist, while the stretching and HIRES modes take the finest
  // set available: sextants, then quadrants, then half blocks.
  const Case kCases[] = {
      {false, true, true, GXSCALE_STRETCH, GXBLIT_1x1},
      {true, true, true, GXSCALE_NONE, GXBLIT_2x1},
      {true, true, true, GXSCALE_SCALE, GXBLIT_2x1},
      {true, true, true, GXSCALE_STRETCH, GXBLIT_3x2},
      {true, true, false, GXSCALE_NONE_HIRES, GXBLIT_2x2},
      {true, false, false, GXSCALE_SCALE_HIRES, GXBLIT_2x1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.utf8 << c.quadrants << c.sextants << " " << c.scale);
    gx->tcache.caps.utf8 = c.utf8;
    gx->tcache.caps.quadrants = c.quadrants;
    gx->tcache.caps.sextants = c.sextants;
    EXPECT_EQ(gxvisual_media_defblitter(gx, c.scale), c.want);
  }
}

// ---- the cell blitters ----

struct KernelCase {
  const char* name;
  gxblitter_e blit;
  std::vector<uint32_t> px;  // one cell's pixels, row by row
  unsigned rows, cols;
  uint64_t flags;
  // What the blit returns. The plane has a single cell, so this is 1 when the blitter counts it as
  // drawn and 0 when it does not.
  int counted;
  CellWant want;
};

// Each case draws one cell's pixels onto a fresh 1x1 plane that already holds a bold x, so the
// checks cover both what is written and what is left from before.
TEST_F(Blits, CellColourRules) {
  // With some pixels clear, the opaque ones are averaged into the foreground. Quadrants and
  // sextants round up: 10 and 13 give 11.5, so 12 or 0x0c, and 1, 2 and 4 give 7/3, so 3. Braille
  // truncates, so 1 and 2 give 1. Uniform cells differ by blitter: half blocks leave the marks at
  // 0, and sextants leave the foreground default. The two top braille pixels become U+2809, bits 0
  // and 3, because Unicode numbers the dots down the columns.
  const KernelCase kCases[] = {
      {"1x1 opaque", GXBLIT_1x1, {kRed}, 1, 1, 0, 1, {" ", 0xff0000, 0xff0000, kAllMarks}},
      {"1x1 transparent", GXBLIT_1x1, {kClear}, 1, 1, 0, 0, {"", kTrans, kTrans, 0}},
      {"red over blue",
       GXBLIT_2x1,
       {kRed, kBlue},
       2,
       1,
       0,
       1,
       {"\u2580", 0xff0000, 0x0000ff, kAllMarks}},
      {"red over red", GXBLIT_2x1, {kRed, kRed}, 2, 1, 0, 1, {" ", 0xff0000, 0xff0000, 0}},
      {"red over nothing",
       GXBLIT_2x1,
       {kRed, kClear},
       2,
       1,
       0,
       1,
       {"\u2580", 0xff0000, kTrans, kUL | kUR}},
      {"nothing over blue",
       GXBLIT_2x1,
       {kClear, kBlue},
       2,
       1,
       0,
       1,
       {"\u2584", 0x0000ff, kTrans, kLL | kLR}},
      {"half of nothing", GXBLIT_2x1, {kClear, kClear}, 2, 1, 0, 0, {"", kTrans, kTrans, 0}},
      {"white over black",
       GXBLIT_2x2,
       {kWhite, kWhite, kBlack, kBlack},
       2,
       2,
       0,
       1,
       {"\u2580", 0xffffff, 0x000000, kAllMarks}},
      {"absorbing the nearer other",
       GXBLIT_2x2,
       {rgba(10, 10, 10), rgba(10, 10, 10), rgba(10, 10, 10), rgba(200, 200, 200)},
       2,
       2,
       0,
       1,
       {"\u259b", 0x0a0a0a, 0xc8c8c8, kAllMarks}},
      {"four equal quadrants",
       GXBLIT_2x2,
       {kRed, kRed, kRed, kRed},
       2,
       2,
       0,
       1,
       {" ", 0xff0000, 0xff0000, kAllMarks}},
      {"diagonal pair",
       GXBLIT_2x2,
       {kRed, kBlue, kBlue, kRed},
       2,
       2,
       0,
       1,
       {"\u259a", 0xff0000, 0x0000ff, kAllMarks}},
      {"quadrants, two opaque",
       GXBLIT_2x2,
       {rgba(10, 20, 30), kClear, kClear, rgba(13, 20, 30)},
       2,
       2,
       0,
       1,
       {"\u259a", 0x0c141e, kTrans, kUL | kLR}},
      {"quadrants, three opaque",
       GXBLIT_2x2,
       {kClear, rgba(1, 2, 3), rgba(2, 2, 3), rgba(4, 2, 3)},
       2,
       2,
       0,
       1,
       {"\u259f", 0x030203, kTrans, kUR | kLL | kLR}},
      {"quadrants, none opaque",
       GXBLIT_2x2,
       {kClear, kClear, kClear, kClear},
       2,
       2,
       0,
       0,
       {"", kTrans, kTrans, 0}},
      {"six equal sextants",
       GXBLIT_3x2,
       std::vector<uint32_t>(6, kRed),
       3,
       2,
       0,
       1,
       {" ", kDefault, 0xff0000, kAllMarks}},
      {"left column of sextants",
       GXBLIT_3x2,
       {kRed, kClear, kRed, kClear, kRed, kClear},
       3,
       2,
       0,
       1,
       {"\u258c", 0xff0000, kTrans, kUL | kLL}},
      {"sextants split unevenly",
       GXBLIT_3x2,
       {kRed, kBlue, kBlue, kBlue, kBlue, kBlue},
       3,
       2,
       0,
       1,
       {"\U0001fb00", 0xff0000, 0x0000ff, kAllMarks}},
      {"sextant average rounds up",
       GXBLIT_3x2,
       {rgba(1, 0, 0), kClear, rgba(2, 0, 0), kClear, kClear, kClear},
       3,
       2,
       0,
       1,
       {"\U0001fb04", 0x020000, kTrans, kUL}},
      {"bottom-right braille dot",
       GXBLIT_BRAILLE,
       {kClear, kClear, kClear, kClear, kClear, kClear, kClear, rgba(1, 2, 3)},
       4,
       2,
       0,
       1,
       {"\u2880", 0x010203, kTrans, 0}},
      {"braille average truncates",
       GXBLIT_BRAILLE,
       {rgba(1, 0, 0), rgba(2, 0, 0), kClear, kClear, kClear, kClear, kClear, kClear},
       4,
       2,
       0,
       1,
       {"\u2809", 0x010000, kTrans, 0}},
      {"braille of nothing still counts",
       GXBLIT_BRAILLE,
       std::vector<uint32_t>(8, kClear),
       4,
       2,
       0,
       1,
       {"", kTrans, kTrans, 0}},
  };
  for (const KernelCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // No case sets NODEGRADE, so without this capability the sextant cases would quietly be drawn
    // with quadrants.
    gx->tcache.caps.sextants = c.blit == GXBLIT_3x2;
    gxplane* n = plane(1, 1);
    // A glyph already there: wholly transparent cells keep it, styles always go.
    ASSERT_EQ(gxplane_putstr_yx(n, 0, 0, "x"), 1);
    // Set directly on the cell. As cell_is requires no styles, every case also proves that the
    // bold is dropped, including those that keep the x.
    plane_cell(n, 0, 0)->stylemask = GXSTYLE_BOLD;
    EXPECT_EQ(blit(n, c.blit, c.px, c.rows, c.cols, 0, 0, c.flags), c.counted);
    CellWant w = c.want;
    // An empty glyph in the table means the cell's old text survives; its channels must still have
    // become transparent.
    if (w.glyph.empty()) {
      w.glyph = "x";
    }
    EXPECT_TRUE(cell_is(n, 0, 0, w));
    ASSERT_EQ(gxplane_destroy(n), 0);
  }
}

// The sextant search runs a fast form whose every answer is checked against the plain one
// when the frame checks are on (the process aborts on a difference).
TEST_F(Blits, FastSextantSearchAgreesWithThePlainOne) {
  gx->tcache.caps.sextants = true;
  // The switch is global, so its value is kept and put back after the loop.
  const bool saved = frame_checks;
  frame_checks = true;
  gxplane* n = plane(20, 40);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    // Seeds 3 and 6 give photos, 1 and 4 images made around one grey, and 2 and 5 cells of two
    // colours each, so the search meets both smooth and sharply split input.
    const gxpix::Image img = seed % 3 == 0   ? gxpix::photo(60, 80, seed)
                             : seed % 3 == 1 ? gxpix::with_colour(60, 80, 0x808080, seed)
                                             : gxpix::two_colour_cells(60, 80, 3, 2, seed);
    // 60 rows of 3 and 80 columns of 2 fill the 20 by 40 plane exactly, which makes 800 cells.
    EXPECT_EQ(blit(n, GXBLIT_3x2, img.px, img.rows, img.cols), 800);
    gxvisual* v = gxvisual_from_rgba(img.data(), int(img.rows), img.stride(), int(img.cols));
    ASSERT_NE(v, nullptr);
    gxvisual_options vo{};
    vo.n = n;
    vo.blitter = GXBLIT_3x2;
    // This flag takes first colours instead of averages, so the pass through the visual covers the
    // choice that the direct blit above does not make.
    vo.flags = GXVISUAL_OPTION_NOINTERPOLATE;
    EXPECT_EQ(gxvisual_blit(gx, v, &vo), n);
    gxvisual_destroy(v);
  }
  frame_checks = saved;
}

TEST_F(Blits, BlendAndTransparentColour) {
  gxplane* n = plane(1, 2);
  const std::vector<uint32_t> px = {kRed, kBlue, kBlack, kBlack};  // two half-block columns
  EXPECT_EQ(blit(n, GXBLIT_2x1, px, 2, 2, 0, 0, GXVISUAL_OPTION_BLEND), 2);
  for (unsigned x = 0; x < 2; ++x) {
    const uint64_t ch = plane_cell(n, 0, x)->channels;
    EXPECT_EQ(gxchannels_fg_alpha(ch), GXALPHA_BLEND) << x;
    EXPECT_EQ(gxchannels_bg_alpha(ch), GXALPHA_BLEND) << x;
  }
  // Black named transparent through a visual: the 0x1000000 bit makes 0 a colour.
  gxvisual* v = gxvisual_from_rgba(px.data(), 2, 8, 2);
  ASSERT_NE(v, nullptr);
  gxvisual_options vo{};
  vo.n = n;
  vo.blitter = GXBLIT_2x1;
  vo.flags = GXVISUAL_OPTION_TRANSCOLOR;
  vo.transcolor = 0;
  ASSERT_EQ(gxvisual_blit(gx, v, &vo), n);
  // The black lower pixels now count as clear, so only the upper half is drawn: the background is
  // transparent and the lower marks are absent.
  EXPECT_TRUE(cell_is(n, 0, 0, {"\u2580", 0xff0000, kTrans, kUL | kUR}));
  EXPECT_TRUE(cell_is(n, 0, 1, {"\u2580", 0x0000ff, kTrans, kUL | kUR}));
  gxvisual_destroy(v);
}

TEST_F(Blits, FirstColoursWithoutInterpolation) {
  gxplane* n = plane(1, 1);
  const std::vector<uint32_t> px = {rgba(10, 10, 10), rgba(20, 20, 20), rgba(200, 200, 200),
                                    rgba(210, 210, 210)};
  gxvisual* v = gxvisual_from_rgba(px.data(), 2, 8, 2);
  ASSERT_NE(v, nullptr);
  gxvisual_options vo{};
  vo.n = n;
  vo.blitter = GXBLIT_2x2;
  // Both passes split the cell into a dark top and a light bottom and differ only in the colours.
  // Averaging gives (10 + 20) / 2 = 15 or 0x0f and (200 + 210) / 2 = 205 or 0xcd; without
  // interpolation the first pixel of each group is used, 0x0a and 0xc8.
  for (const uint64_t flags : {uint64_t{0}, uint64_t{GXVISUAL_OPTION_NOINTERPOLATE}}) {
    SCOPED_TRACE(flags);
    vo.flags = flags;
    ASSERT_EQ(gxvisual_blit(gx, v, &vo), n);
    EXPECT_TRUE(cell_is(n, 0, 0,
                        flags ? CellWant{"\u2580", 0x0a0a0a, 0xc8c8c8, kAllMarks}
                              : CellWant{"\u2580", 0x0f0f0f, 0xcdcdcd, kAllMarks}));
  }
  gxvisual_destroy(v);
}

TEST_F(Blits, GlyphsAreUtf8WhateverTheLocale) {
  // The C library's wide character conversions cannot encode U+2580 in this locale, so a blitter
  // that relied on them would not produce the three bytes expected below.
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  gxplane* n = plane(1, 1);
  EXPECT_EQ(blit(n, GXBLIT_2x1, {kRed, kBlue}, 2, 1), 1);
  EXPECT_EQ(offline_text(n, 0, 0), "\xe2\x96\x80");
  // The locale belongs to the whole process, so UTF-8 is restored for the tests that run
  // afterwards.
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
}

TEST_F(Blits, OverwrittenWideGlyphLeavesNoHalf) {
  gxplane* n = plane(1, 3);
  ASSERT_EQ(gxplane_putstr_yx(n, 0, 0, "\u4e2d"), 2);
  // The wide glyph fills columns 0 and 1, and this blit lands on its second half. The first half
  // must then be emptied, or the cell would keep a two-column glyph with only one column left.
  EXPECT_EQ(blit(n, GXBLIT_1x1, {kRed}, 1, 1, 0, 1), 1);
  EXPECT_EQ(plane_cell(n, 0, 0)->gcluster, 0u);
  EXPECT_EQ(plane_cell(n, 0, 0)->width, 0u);
  EXPECT_EQ(offline_text(n, 0, 1), " ");
  EXPECT_EQ(plane_cell(n, 0, 1)->width, 1u);
}

// ---- placement and the one-shot blits ----

TEST_F(Blits, PlacementColumnsLeftOfTheEdgeAreSkipped) {
  gxplane* n = plane(1, 4);
  std::vector<uint32_t> px;
  for (unsigned x = 0; x < 6; ++x) {
    px.push_back(rgba(x * 10, 0, 0));
  }
  // Of the six columns, three fall left of the plane and are dropped. The rest, with reds 30, 40
  // and 50, land in columns 0 to 2, and column 3 stays untouched.
  EXPECT_EQ(blit(n, GXBLIT_1x1, px, 1, 6, 0, -3), 3);
  for (unsigned x = 0; x < 3; ++x) {
    EXPECT_EQ(gxchannels_bg_rgb(plane_cell(n, 0, x)->channels), (x + 3) * 10u << 16u) << x;
  }
  EXPECT_EQ(plane_cell(n, 0, 3)->gcluster, 0u);
  // So far left that nothing remains.
  EXPECT_EQ(blit(n, GXBLIT_1x1, px, 1, 6, 0, -2147483647), 0);
}

TEST_F(Blits, PlacementAboveThePlaneFailsWithNothingWritten) {
  gxplane* n = plane(3, 3);
  // The cursor waits on row 1, so if a y of -1 were taken to mean the current row, a glyph would
  // appear there and the loop below would catch it.
  ASSERT_EQ(gxplane_cursor_move_yx(n, 1, 0), 0);
  // Four pixels in one column make two rows of half blocks. At y = -1 the second would fit on row
  // 0, yet the whole blit is refused; unlike columns, rows are not clipped at the near edge.
  const std::vector<uint32_t> px(4, kRed);
  for (int y : {-1, -2}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(blit(n, GXBLIT_2x1, px, 4, 1, y, 0), -1);
    for (unsigned row = 0; row < 3; ++row) {
      EXPECT_EQ(plane_cell(n, row, 0)->gcluster, 0u) << row;
    }
  }
  // A row below the plane draws nothing; a column past it fails the cursor move.
  EXPECT_EQ(blit(n, GXBLIT_2x1, px, 4, 1, 3, 0), 0);
  EXPECT_EQ(blit(n, GXBLIT_2x1, px, 4, 1, 0, 3), -1);
}

TEST_F(Blits, OneShotRefusals) {
  gxplane* n = plane(2, 2);
  // Forty pixels are 160 bytes, more than the accepted cases need: a row of ten takes 40 bytes.
  const std::vector<uint32_t> px(40, kRed);
  gxvisual_options vo{};
  vo.n = n;
  vo.leny = 1;
  vo.lenx = 10;
  struct Case {
    const char* name;
    int linesize;
    unsigned leny, lenx, begy, begx;
    bool null_plane;
    int want;
  };
  // A linesize of 36 holds only nine of the ten pixels. An origin of 2147483648 is one past the
  // largest int. The row of ten succeeds with 2 because the plane is two columns wide and the rest
  // is cut off, and an empty area is a success that draws nothing.
  const Case kCases[] = {
      {"linesize shorter than the row", 36, 1, 10, 0, 0, false, -1},
      {"linesize zero", 0, 1, 10, 0, 0, false, -1},
      {"negative linesize", -40, 1, 10, 0, 0, false, -1},
      {"no plane", 40, 1, 10, 0, 0, true, -1},
      {"origin past the int range", 40, 1, 10, 2147483648u, 0, false, -1},
      {"rows of -1", 40, static_cast<unsigned>(-1), 10, 0, 0, false, -1},
      {"columns of -1", 40, 1, static_cast<unsigned>(-1), 0, 0, false, -1},
      {"a row of ten", 40, 1, 10, 0, 0, false, 2},
      {"nothing to draw", 40, 0, 0, 0, 0, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    vo.n = c.null_plane ? nullptr : n;
    vo.leny = c.leny;
    vo.lenx = c.lenx;
    vo.begy = c.begy;
    vo.begx = c.begx;
    vo.blitter = GXBLIT_1x1;
    EXPECT_EQ(gxblit_rgba(px.data(), c.linesize, &vo), c.want);
  }
  EXPECT_EQ(gxblit_rgba(px.data(), 40, nullptr), -1);
}

TEST_F(Blits, OneShotBlitterChoice) {
  gxplane* n = plane(2, 2);
  const std::vector<uint32_t> px = {kRed, kBlue, kBlue, kRed};
  gxvisual_options vo{};
  vo.n = n;
  vo.leny = 2;
  vo.lenx = 2;
  // The default is half blocks with UTF-8.
  EXPECT_EQ(gxblit_rgba(px.data(), 8, &vo), 2);
  EXPECT_EQ(offline_text(n, 0, 0), "\u2580");
  // The pixel blitter draws cells only when there are no pixels to draw.
  vo.blitter = GXBLIT_PIXEL;
  // With no back end installed the request falls back to quadrants, which fit all four pixels into
  // one cell as the diagonal glyph.
  EXPECT_EQ(gxblit_rgba(px.data(), 8, &vo), 1);
  EXPECT_EQ(offline_text(n, 0, 0), "\u259a");
  gx->tcache.pixel_draw = rec_draw;
  // Without a cell size the lookup would fall back to quadrants again and return 1, so the refusal
  // below would not be reached.
  gx->tcache.cellpixy = 20;
  gx->tcache.cellpixx = 10;
  (void)set_pixel_blitter(rec_blit);
  EXPECT_EQ(gxblit_rgba(px.data(), 8, &vo), -1);
  // Sextants refused outright under NODEGRADE.
  vo.blitter = GXBLIT_3x2;
  // Sextants are off from SetUp. Without this flag the call would drop to quadrants and draw.
  vo.flags = GXVISUAL_OPTION_NODEGRADE;
  EXPECT_EQ(gxblit_rgba(px.data(), 8, &vo), -1);
}

TEST_F(Blits, UnknownFlagsWarnOnStandardErrorAndDraw) {
  gxplane* n = plane(1, 1);
  const std::vector<uint32_t> px = {kRed, kBlue};
  gxvisual_options vo{};
  vo.n = n;
  vo.leny = 2;
  vo.lenx = 1;
  // An unrecognised option bit is reported but does not stop the blit, so the call still returns
  // its one cell.
  vo.flags = 0x10;
  testing::internal::CaptureStderr();
  const int r = gxblit_rgba(px.data(), 4, &vo);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(err, "Warning: unknown gxvisual options 0000000000000010\n");
}

TEST_F(Blits, ConvertingOneShots) {
  gxplane* n = plane(1, 2);
  gxvisual_options vo{};
  vo.n = n;
  vo.blitter = GXBLIT_1x1;
  vo.leny = 1;
  vo.lenx = 2;
  // BGRx: blue and red swapped, the fourth byte ignored (a zero alpha would be transparent).
  const uint8_t bgrx[] = {0x30, 0x20, 0x10, 0x00, 0x03, 0x02, 0x01, 0x00};
  EXPECT_EQ(gxblit_bgrx(bgrx, 8, &vo), 2);
  EXPECT_EQ(gxchannels_bg_rgb(plane_cell(n, 0, 0)->channels), 0x102030u);
  EXPECT_EQ(gxchannels_bg_rgb(plane_cell(n, 0, 1)->channels), 0x010203u);
  EXPECT_EQ(gxblit_bgrx(bgrx, 6, &vo), -1);  // not a multiple of 4
  // Loose RGB: an alpha outside 0..255 keeps the fourth byte.
  const uint8_t loose[] = {1, 2, 3, 255, 4, 5, 6, 0};
  // With 300 the fourth bytes decide: 255 is opaque and 0 is clear, so one cell is drawn. 200
  // makes both pixels opaque, and 100 falls below the threshold, so neither is drawn.
  EXPECT_EQ(gxblit_rgb_loose(loose, 8, &vo, 300), 1);
  EXPECT_EQ(gxblit_rgb_loose(loose, 8, &vo, 200), 2);
  EXPECT_EQ(gxblit_rgb_loose(loose, 8, &vo, 100), 0);
  // Packed RGB: three bytes a pixel, alpha clamped.
  const uint8_t packed[] = {7, 8, 9, 10, 11, 12};
  // 1000 is clamped to 255 and both pixels are drawn, while -5 below becomes 0 and leaves nothing
  // to draw. Five bytes are refused because they are not a multiple of 3.
  EXPECT_EQ(gxblit_rgb_packed(packed, 6, &vo, 1000), 2);
  EXPECT_EQ(gxchannels_bg_rgb(plane_cell(n, 0, 1)->channels), 0x0a0b0cu);
  EXPECT_EQ(gxblit_rgb_packed(packed, 6, &vo, -5), 0);
  EXPECT_EQ(gxblit_rgb_packed(packed, 5, &vo, 255), -1);
  // The converting calls refuse a width of zero, whereas gxblit_rgba accepts an empty area and
  // returns 0.
  vo.lenx = 0;
  EXPECT_EQ(gxblit_rgb_packed(packed, 6, &vo, 255), -1);
  EXPECT_EQ(gxblit_bgrx(bgrx, 8, &vo), -1);
}

// Drawing and reading back: each blitter's glyphs turn into the pixels drawn.
TEST_F(Blits, ReadBackGivesThePixelsDrawn) {
  // Without sextants the 3x2 case would be drawn with quadrants and could not give its pixels
  // back.
  gx->tcache.caps.sextants = true;
  struct Case {
    gxblitter_e blit;
    unsigned h, w;
  };
  for (const Case& c : {Case{GXBLIT_1x1, 1, 1}, Case{GXBLIT_2x1, 2, 1}, Case{GXBLIT_2x2, 2, 2},
                        Case{GXBLIT_3x2, 3, 2}}) {
    SCOPED_TRACE(c.blit);
    gxplane* n = plane(3, 4);
    // A cell can hold only two colours, so the image has at most two in each cell and nothing is
    // averaged away. Its size is exactly 3 by 4 cells, hence the 12 expected below, and the seed
    // changes with the blitter.
    const gxpix::Image img =
        gxpix::two_colour_cells(3 * c.h, 4 * c.w, c.h, c.w, 17 + static_cast<uint32_t>(c.blit));
    ASSERT_EQ(blit(n, c.blit, img.px, img.rows, img.cols), 12);
    unsigned py = 0, px = 0;
    // Zero lengths read from the origin to the plane's edges, which the size checks below confirm.
    uint32_t* back = gxplane_as_rgba(n, c.blit, 0, 0, 0, 0, &py, &px);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(py, img.rows);
    ASSERT_EQ(px, img.cols);
    for (size_t i = 0; i < img.px.size(); ++i) {
      EXPECT_EQ(back[i], img.px[i]) << i;
    }
    // The pixels come back in a buffer that the caller owns and must free.
    free(back);
    // The same glyphs are read again as a visual; the last pixel is compared, as an error in size
    // or stride would show there.
    gxvisual* v = gxvisual_from_plane(n, c.blit, 0, 0, 0, 0);
    ASSERT_NE(v, nullptr);
    uint32_t p = 0;
    ASSERT_EQ(gxvisual_at_yx(v, img.rows - 1, img.cols - 1, &p), 0);
    EXPECT_EQ(p, img.at(img.rows - 1, img.cols - 1));
    gxvisual_destroy(v);
    ASSERT_EQ(gxplane_destroy(n), 0);
  }
}

}  // namespace
