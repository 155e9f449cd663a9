// Rasterizing and frames: the exact bytes written for the cases that fix them, the raster
// state's elisions and the statistics, and libvterm's screen after the frames.
#include <gtest/gtest.h>

#include <string>

#include "rendertest.h"

namespace {

using rendertest::Frames;
using rendertest::screen_matches;

// Zero channels mean the default foreground and background, which the frames below write as 39;49.
constexpr uint64_t kOpaque = 0;

// Writes text at (y, x) of n with the given channels and styles.
void put(gxplane* n, int y, int x, const char* text, uint64_t channels = kOpaque,
         uint16_t styles = 0) {
  // Both attributes are set on each call and stay on the plane afterwards, so text written without
  // put takes those of the last put. Coordinates of -1, -1 continue at the plane's cursor.
  n->channels = channels;
  n->stylemask = styles;
  // The assertion returns from put alone; the calling test goes on after a failure here.
  ASSERT_GT(gxplane_putstr_yx(n, y, x, text), 0) << text;
}

// The background stays at the default, so a cell drawn with these channels is written with 49
// beside its 38;2 colour.
uint64_t fg_rgb(uint32_t rgb) {
  uint64_t ch = 0;
  gxchannels_set_fg_rgb(&ch, rgb);
  return ch;
}

uint64_t rgb_pair(uint32_t fg, uint32_t bg) {
  uint64_t ch = 0;
  gxchannels_set_fg_rgb(&ch, fg);
  gxchannels_set_bg_rgb(&ch, bg);
  return ch;
}

TEST(Quantize, PaletteApproximations) {
  struct Case {
    unsigned r, g, b;
    int q256, q8;
  };
  // In the 256-colour palette, 128 grey is entry 244 exactly (8 + 12 * 10), and pure red is 16 +
  // 36 * 5 = 196. The greys at both ends leave the ramp: 7 goes to black, entry 0, and 239 to
  // white, entry 15.
  const Case cases[] = {
      {128, 128, 128, 244, 7}, {255, 0, 0, 196, 1}, {200, 30, 220, 165, 5}, {0, 0, 0, 0, 0},
      {255, 255, 255, 15, 7},  {7, 7, 7, 0, 0},     {239, 239, 239, 15, 7}, {63, 63, 63, 237, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    EXPECT_EQ(rgb_quantize_256(c.r, c.g, c.b), c.q256);
    EXPECT_EQ(rgb_quantize_8(c.r, c.g, c.b), c.q8);
  }
}

TEST(EscRgb, AssemblesFromNumberStrings) {
  fbuf f{};
  ASSERT_EQ(fbuf_init_small(&f), 0);
  // The flag picks the leading number, 38 for the foreground and 48 for the background. The
  // components cover one, two and three digits, zero included.
  EXPECT_EQ(term_esc_rgb(&f, true, 12, 0, 255), 0);
  EXPECT_EQ(term_esc_rgb(&f, false, 1, 22, 3), 0);
  EXPECT_EQ(std::string(f.buf, f.used), "\x1b[38;2;12;0;255m\x1b[48;2;1;22;3m");
  fbuf_free(&f);
}

TEST(EscRgb, FullBufferFailsAndAppendsNothing) {
  // A buffer that can grow no more: every append fails without touching its bytes.
  char byte = 'x';
  fbuf f{};
  f.buf = &byte;
  // Twice 2^63 does not fit in 64 bits, so the size cannot be doubled. The buffer is a single byte
  // on the stack: f must not go to fbuf_free, and a write at used would land far outside it.
  f.size = f.used = 1ull << 63;
  EXPECT_EQ(term_esc_rgb(&f, true, 1, 2, 3), -1);
  EXPECT_EQ(f.used, 1ull << 63);
}

TEST(BgRgb, KnownDefaultBackgroundFlipsBlue) {
  tinfo ti;
  ti.caps.rgb = true;
  // The low three bytes are the default background and the top byte 0x01 marks it as known. Asking
  // for exactly that colour changes blue by one: 0x30 is written as 49 rather than 48, and 0x31 as
  // 48 rather than 49.
  ti.bg_collides_default = 0x01102030;
  fbuf f{};
  ASSERT_EQ(fbuf_init_small(&f), 0);
  EXPECT_EQ(term_bg_rgb8(&ti, &f, 0x10, 0x20, 0x30), 0);  // even blue: one higher
  ti.bg_collides_default = 0x01102031;
  EXPECT_EQ(term_bg_rgb8(&ti, &f, 0x10, 0x20, 0x31), 0);  // odd blue: one lower
  EXPECT_EQ(term_bg_rgb8(&ti, &f, 0x10, 0x20, 0x32), 0);  // any other colour: unchanged
  ti.bg_collides_default = 0xfe102031;                    // no default reported
  EXPECT_EQ(term_bg_rgb8(&ti, &f, 0x10, 0x20, 0x31), 0);
  EXPECT_EQ(std::string(f.buf, f.used),
            "\x1b[48;2;16;32;49m\x1b[48;2;16;32;48m\x1b[48;2;16;32;50m\x1b[48;2;16;32;49m");
  fbuf_free(&f);
}

TEST(BgRgb, WithoutRgbTheNearestPaletteEntry) {
  Frames fr(2, 4);
  tinfo* ti = &fr.gx->tcache;
  ti->caps.rgb = false;
  fbuf f{};
  ASSERT_EQ(fbuf_init_small(&f), 0);
  EXPECT_EQ(term_fg_rgb8(ti, &f, 255, 0, 0), 0);
  // With 8 colours the same call uses the small palette, so 200,30,220 becomes entry 5, where 256
  // colours would give 165. With 4 it still returns 0 but adds no bytes, which the joined string
  // below shows.
  ti->caps.colors = 8;
  EXPECT_EQ(term_bg_rgb8(ti, &f, 200, 30, 220), 0);
  ti->caps.colors = 4;
  EXPECT_EQ(term_bg_rgb8(ti, &f, 200, 30, 220), 0);  // too few colours: nothing
  EXPECT_EQ(std::string(f.buf, f.used), "\x1b[38;5;196m\x1b[48;5;5m");
  fbuf_free(&f);
}

TEST(Styles, OnlyChangedBitsAreWritten) {
  struct Case {
    const char* name;
    unsigned cur, targ, bit;
    const char* want;
  };
  // Only the tested bit of cur and targ counts, and equal states write nothing. With the two-bit
  // mask 0xc, a target of 0x4 is already on, although 0x8 is clear.
  const Case cases[] = {
      {"unchanged on", 0x8, 0x8, 0x8, ""},
      {"turned on", 0x0, 0x8, 0x8, "ON"},
      {"turned off", 0x8, 0x0, 0x8, "OFF"},
      {"other bits ignored", 0x1, 0x2, 0x8, ""},
      {"either bit of a mask counts as on", 0x0, 0x4, 0xc, "ON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fbuf f{};
    ASSERT_EQ(fbuf_init_small(&f), 0);
    EXPECT_EQ(term_setstyle(&f, c.cur, c.targ, c.bit, "ON", "OFF"), 0);
    EXPECT_EQ(std::string(f.buf, f.used), c.want);
    fbuf_free(&f);
  }
}

// ---- cursor moves ----

TEST(Moves, AdjacentCellsMoveOnce) {
  // The first frame sets the position absolutely and the colours explicitly, since nothing has
  // been written yet that it could build on. The b follows the a without a move.
  Frames fr(4, 10);
  put(fr.gx->stdplane, 0, 0, "ab");
  const std::string bytes = fr.frame();
  // The hidden cursor rests where the output began: a return away.
  EXPECT_EQ(bytes, "\x1b[1;1H\x1b[39;49mab\r") << gxtest::escape_bytes(bytes);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

// One cell written before a frame, or a cell of the frame.
struct Put {
  int y, x;
  const char* text;
  uint16_t styles = 0;
};

// Each move takes its cheapest form: the cells in between written again, a count, a column
// or row alone, a return, a new line, or nothing at all after the last column (the terminal
// wraps with the next glyph). The cursor rests after each frame where that frame's last move
// went.
TEST(Moves, EachMoveTakesItsCheapestForm) {
  struct Case {
    const char* name;
    int rows, cols;
    std::vector<Put> before;  // the first frame
    std::vector<Put> change;  // the frame whose bytes are compared
    const char* want;
  };
  // Forms are weighed in bytes. Four cells written again cost the same as a four-byte count and
  // win the tie; a gap of five goes to \x1b[5C. From column 1 to 8, \x1b[7C and \x1b[9G are
  // equally long, and the column form is taken. From column 151 to row 3, column 150, \x1b[4d and
  // \x1b[D take 7 bytes where \x1b[4;151H takes 8. Cells can be written again only if their style
  // is the one in effect or the one the next change needs.
  const Case cases[] = {
      {"two unchanged cells in the pen in effect are written again",
       4,
       10,
       {{1, 0, "abcd"}},
       {{1, 0, "X"}, {1, 3, "Y"}},
       "XbcY\x1b[D"},
      {"a gap of five goes forward by a count, four written again cost no more than a move",
       2,
       20,
       {{0, 0, "abcdefghijklmnop"}},
       {{0, 4, "X"}, {0, 10, "Y"}},
       "abcdX\x1b[5CY\x1b[D"},
      {"a column that its count would not make shorter is set alone",
       2,
       20,
       {{0, 0, "abcdefghijklmnop"}},
       {{0, 0, "X"}, {0, 8, "Y"}},
       "X\x1b[9GY\x1b[D"},
      {"the next row after the last column needs no move",
       3,
       4,
       {},
       {{0, 0, "abcd"}, {1, 0, "efgh"}},
       "\x1b[1;1H\x1b[39;49mabcdefgh\r"},
      {"the next row from inside a row is a new line",
       3,
       6,
       {},
       {{0, 0, "ab"}, {1, 0, "cd"}},
       "\x1b[1;1H\x1b[39;49mab\r\ncd\r"},
      {"after a new line the cells before the change are written again",
       3,
       6,
       {{0, 0, "zz"}, {1, 0, "q"}},
       {{0, 0, "ab"}, {1, 1, "x"}},
       "\x1b[Aab\r\nqx\x1b[D"},
      {"a row alone keeps the column",
       5,
       160,
       {{0, 150, "a"}},
       {{0, 150, "b"}, {3, 150, "c"}},
       "b\x1b[4d\x1b[Dc\x1b[D"},
      {"cells in other styles are moved over",
       2,
       8,
       {{0, 0, "a"}, {0, 1, "B", GXSTYLE_BOLD}, {0, 2, "cd"}},
       {{0, 0, "X"}, {0, 2, "Y"}},
       "X\x1b[CY\x1b[D"},
      {"cells in the styles of the next change are written again in them",
       2,
       8,
       {{0, 0, "ab"}, {0, 2, "CD", GXSTYLE_BOLD}},
       {{0, 0, "X"}, {0, 3, "Z", GXSTYLE_BOLD}},
       "\x1b[22mXb\x1b[1mCZ\x1b[D"},
      {"after an emoji, whose width terminals dispute, the whole position is set again",
       2,
       10,
       {{0, 0, "abcdef"}},
       {{0, 0, "\xf0\x9f\x98\x80"}, {0, 4, "Z"}},
       "\xf0\x9f\x98\x80\x1b[1;5HZ\x1b[D"},
      {"so is the next cell after a pictograph of those, and the next row after it",
       3,
       6,
       {},
       {{0, 0, "\xe2\x9d\xa4z"}, {1, 0, "q"}},
       "\x1b[1;1H\x1b[39;49m\xe2\x9d\xa4\x1b[1;2Hz\r\nq\r"},
      {"a letter and its combining mark take the columns every terminal gives them",
       2,
       6,
       {},
       {{0, 0, "e\xcc\x81z"}},
       "\x1b[1;1H\x1b[39;49me\xcc\x81z\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames fr(c.rows, c.cols);
    gxplane* s = fr.gx->stdplane;
    // These cells become the last frame, so a later gap can be bridged by writing them again. With
    // an empty list, that frame sets neither position nor colours, which is why those cases expect
    // 1;1H and 39;49 in the compared frame.
    for (const Put& p : c.before) {
      put(s, p.y, p.x, p.text, kOpaque, p.styles);
    }
    (void)fr.frame();
    for (const Put& p : c.change) {
      put(s, p.y, p.x, p.text, kOpaque, p.styles);
    }
    const std::string bytes = fr.frame();
    // Both sides are escaped, so a mismatch prints readable sequences and does not steer the
    // terminal running the test.
    EXPECT_EQ(gxtest::escape_bytes(bytes), gxtest::escape_bytes(c.want));
    EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
  }
}

TEST(Moves, AfterPixelOutputTheMoveIsAbsolute) {
  Frames fr(4, 10);
  put(fr.gx->stdplane, 2, 0, "ab");
  (void)fr.frame();
  // The flag says the remembered cursor position can't be relied on. Without it, column 1 would be
  // reached from column 0 by writing the a again, one byte in place of six.
  fr.gx->rstate.hardcursorpos = true;
  put(fr.gx->stdplane, 2, 1, "c");
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes, "\x1b[3;2Hc\x1b[D") << gxtest::escape_bytes(bytes);
}

TEST(Moves, MarginsOffsetEveryMove) {
  // The margins are given as top, right, bottom, left: 6 - 1 - 1 leaves 4 rows and 12 - 2 - 3
  // leaves 7 columns. Plane cell (0, 0) is then terminal cell (1, 3), which the one-based escape
  // writes as 2;4.
  Frames fr(6, 12, 1, 2, 1, 3);
  EXPECT_EQ(gxplane_dim_y(fr.gx->stdplane), 4u);
  EXPECT_EQ(gxplane_dim_x(fr.gx->stdplane), 7u);
  put(fr.gx->stdplane, 0, 0, "m");
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes.substr(0, 6), "\x1b[2;4H") << gxtest::escape_bytes(bytes);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

// ---- colours ----

TEST(Colours, EqualNeighboursShareOneEscape) {
  Frames fr(2, 6);
  put(fr.gx->stdplane, 0, 0, "xy", fg_rgb(0x0a141e));
  // The counters are cleared just before the frame, so they hold this frame alone: x writes the
  // foreground once, and y counts as the one elision.
  fr.gx->stats.s = gxstats{};
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes, "\x1b[1;1H\x1b[49;38;2;10;20;30mxy\r") << gxtest::escape_bytes(bytes);
  EXPECT_EQ(fr.gx->stats.s.fgemissions, 1u);
  EXPECT_EQ(fr.gx->stats.s.fgelisions, 1u);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

TEST(Colours, DefaultAfterColoursIsOneEscapeThenElided) {
  Frames fr(2, 6);
  put(fr.gx->stdplane, 0, 0, "a", rgb_pair(0x102030, 0x405060));
  put(fr.gx->stdplane, 0, 1, "bc", kOpaque);
  fr.gx->stats.s = gxstats{};
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes, "\x1b[1;1H\x1b[38;2;16;32;48;48;2;64;80;96ma\x1b[39;49mbc\r")
      << gxtest::escape_bytes(bytes);
  // The b writes the defaults and the c finds them in effect, hence one emission and one elision.
  EXPECT_EQ(fr.gx->stats.s.defaultemissions, 1u);
  EXPECT_EQ(fr.gx->stats.s.defaultelisions, 1u);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

TEST(Colours, PaletteForegroundNotElidedByBackgroundIndex) {
  Frames fr(2, 6);
  uint64_t c1 = 0;
  gxchannels_set_fg_palindex(&c1, 5);
  gxchannels_set_bg_palindex(&c1, 7);
  uint64_t c2 = c1;
  // The new foreground index equals the background index in effect. If the two were remembered in
  // one place, the change from 5 to 7 would be taken for no change and q would be drawn in the
  // wrong colour.
  gxchannels_set_fg_palindex(&c2, 7);
  put(fr.gx->stdplane, 0, 0, "p", c1);
  put(fr.gx->stdplane, 0, 1, "q", c2);
  fr.gx->stats.s = gxstats{};
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes, "\x1b[1;1H\x1b[38;5;5;48;5;7mp\x1b[38;5;7mq\r") << gxtest::escape_bytes(bytes);
  EXPECT_EQ(fr.gx->stats.s.fgemissions, 2u);
  EXPECT_EQ(fr.gx->stats.s.bgemissions, 1u);
  EXPECT_EQ(fr.gx->stats.s.bgelisions, 1u);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

TEST(Colours, BlitterGlyphCoveringTheCellHidesItsBackground) {
  Frames fr(2, 6);
  gxplane* s = fr.gx->stdplane;
  put(s, 0, 0, "\xe2\x96\x88", rgb_pair(0x112233, 0x445566));  // full block
  // The mark is set on the cell by hand, as put does not go through a blitter. A full block leaves
  // nothing of its background visible, so that colour is left out and counted as elided.
  plane_cell(s, 0, 0)->channels |= GXCHANNELS_NOBACKGROUND_MASK;
  fr.gx->stats.s = gxstats{};
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes, "\x1b[1;1H\x1b[38;2;17;34;51m\xe2\x96\x88\r") << gxtest::escape_bytes(bytes);
  EXPECT_EQ(fr.gx->stats.s.bgelisions, 1u);
}

// The blitters mark every quadrant their cell paints, background included: a half block
// over another colour keeps its background.
TEST(Colours, BlittedHalfBlockKeepsItsBackground) {
  Frames fr(2, 6);
  gxplane* s = fr.gx->stdplane;
  put(s, 0, 0, "\xe2\x96\x80", rgb_pair(0x112233, 0x445566));  // upper half block
  // The same mark as on the full block, but here the lower half of the cell shows the background.
  // Leaving the colour out would paint that half in whatever was in effect before.
  plane_cell(s, 0, 0)->channels |= GXCHANNELS_NOBACKGROUND_MASK;
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes, "\x1b[1;1H\x1b[38;2;17;34;51;48;2;68;85;102m\xe2\x96\x80\r")
      << gxtest::escape_bytes(bytes);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

// ---- styles ----

TEST(StylesOnScreen, BoldItalicUnderlineOnAndOff) {
  Frames fr(2, 10);
  gxplane* s = fr.gx->stdplane;
  put(s, 0, 0, "b", kOpaque, GXSTYLE_BOLD);
  put(s, 0, 1, "i", kOpaque, GXSTYLE_BOLD | GXSTYLE_ITALIC);
  put(s, 0, 2, "u", kOpaque, GXSTYLE_UNDERLINE);
  put(s, 0, 3, "c", kOpaque, GXSTYLE_UNDERCURL | GXSTYLE_STRUCK);
  put(s, 0, 4, "n", kOpaque, 0);
  // From bold italic to underline, the ends and the start share one escape, 22;23;4. The c cell's
  // undercurl and strike write nothing with this terminal's escapes, so it gets only 24 to end the
  // underline, and n then needs no change.
  const std::string bytes = fr.frame();
  // Each cell's style and colour changes go in one escape.
  EXPECT_EQ(bytes, "\x1b[1;1H\x1b[1;39;49mb\x1b[3mi\x1b[22;23;4mu\x1b[24mcn\r")
      << gxtest::escape_bytes(bytes);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

// A cell's escapes go in one SGR while it stays within the 16 parameters every terminal
// reads (libvterm reads no more); past that a second one follows.
TEST(StylesOnScreen, OneEscapeUpToSixteenParameters) {
  struct Case {
    const char* name;
    const char* bold;  // the terminal's escape for bold
    const char* want;
  };
  // Each colour takes five parameters, ten for the pair. A bold escape of six brings the sum to 16
  // and everything fits in one; with seven it is 17, and the colours move to a second escape.
  const Case cases[] = {
      {"bold and both colours in one", "\x1b[1m", "\x1b[1;1H\x1b[1;38;2;1;2;3;48;2;4;5;6mb\r"},
      {"sixteen parameters in one", "\x1b[1;5;25;5;25;5m",
       "\x1b[1;1H\x1b[1;5;25;5;25;5;38;2;1;2;3;48;2;4;5;6mb\r"},
      {"seventeen in two", "\x1b[1;5;25;5;25;5;25m",
       "\x1b[1;1H\x1b[1;5;25;5;25;5;25m\x1b[38;2;1;2;3;48;2;4;5;6mb\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames fr(2, 10);
    tinfo* ti = &fr.gx->tcache;
    ti->caps.rgb = true;
    // Index 0 stands for a missing escape, so the terminal's own bold is dropped before the
    // replacement is added.
    ti->escindices[ESCAPE_BOLD] = 0;
    size_t len = 1;
    size_t used = 1;
    // Finds the end of the used part of the table: the furthest escape's offset, its length and
    // its terminating zero. It starts at 1 because offset 0 is kept for missing escapes.
    for (int e = 0; e < ESCAPE_MAX; ++e) {
      if (const char* esc = get_escape(ti, static_cast<escape_e>(e))) {
        used = std::max(used, static_cast<size_t>(esc - ti->esctable) + strlen(esc) + 1);
      }
    }
    // The length is set to the used size, so no spare room is claimed that the table might not
    // have.
    len = used;
    ASSERT_EQ(grow_esc_table(ti, c.bold, ESCAPE_BOLD, &len, &used), 0);
    put(fr.gx->stdplane, 0, 0, "b", rgb_pair(0x010203, 0x040506), GXSTYLE_BOLD);
    const std::string bytes = fr.frame();
    EXPECT_EQ(gxtest::escape_bytes(bytes), gxtest::escape_bytes(c.want));
    EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
  }
}

// ---- glyphs ----

TEST(Glyphs, EmptyCellIsASpace) {
  Frames fr(1, 4);
  put(fr.gx->stdplane, 0, 0, "abc");
  (void)fr.frame();
  // Only the three columns that held letters differ from the last frame and are written as spaces;
  // the fourth was empty already. The cursor rests in column 0, so no move comes first.
  gxplane_erase(fr.gx->stdplane);
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes, "   \r") << gxtest::escape_bytes(bytes);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

// A terminal that adds up a cluster's parts draws a skin-toned emoji over four columns, not
// two: at the end of a row it wraps the tone onto the next one. The next row is then reached
// by its full position, so its text starts in column 0 there all the same.
TEST(Glyphs, AfterAClusterTerminalsCountWiderTheNextRowStartsInPlace) {
  Frames fr(3, 8);
  gxplane* s = fr.gx->stdplane;
  // Six letters and an emoji of two columns fill the row exactly. Usually the next row would then
  // follow without a move, as the terminal wraps by itself; here the disputed width rules that
  // out.
  put(s, 0, 0, "aaaaaa\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");
  put(s, 1, 0, "next");
  const std::string bytes = fr.frame();
  EXPECT_EQ(gxtest::escape_bytes(bytes),
            gxtest::escape_bytes("\x1b[1;1H\x1b[39;49maaaaaa\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
                                 "\x1b[2;1Hnext\r"));
  EXPECT_EQ(fr.screen.row_text(1).substr(0, 4), "next");
}

TEST(Glyphs, WideGlyphsAndLongClusters) {
  Frames fr(2, 8);
  gxplane* s = fr.gx->stdplane;
  put(s, 0, 0, "\xe6\xbc\xa2\xe5\xad\x97");  // two ideographs, four columns
  put(s, 1, 0, "e\xcc\x81\xcc\xa3x");        // a cluster of five bytes, then x
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes, "\x1b[1;1H\x1b[39;49m\xe6\xbc\xa2\xe5\xad\x97\r\ne\xcc\x81\xcc\xa3x\r")
      << gxtest::escape_bytes(bytes);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
  // Replacing a wide glyph by a narrow one rewrites the column the wide one also covered.
  put(s, 0, 0, "n");
  const std::string again = fr.frame();
  // The previous frame left the cursor at the start of row 1, so one step up reaches the n. The
  // space after it clears the ideograph's right half, which would otherwise stay on the screen.
  EXPECT_EQ(again, "\x1b[An \r\n") << gxtest::escape_bytes(again);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

// ---- frames ----

TEST(Frame, UnchangedFrameEmitsNoCells) {
  Frames fr(3, 10);
  put(fr.gx->stdplane, 1, 2, "hello", rgb_pair(0x010203, 0x040506), GXSTYLE_BOLD);
  (void)fr.frame();
  // Cleared after the first frame, so the second one alone is counted: all 3 * 10 = 30 cells are
  // elided.
  fr.gx->stats.s = gxstats{};
  EXPECT_EQ(fr.frame(), "");
  EXPECT_EQ(fr.gx->stats.s.cellemissions, 0u);
  EXPECT_EQ(fr.gx->stats.s.cellelisions, 30u);
  // The cursor was moved away: only the move back to where the output ended is written.
  fr.gx->rstate.x = 0;
  // The text began in column 2, which the one-based escape writes as 3. No cell is written with
  // it.
  EXPECT_EQ(fr.frame(), "\x1b[3G");
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

TEST(Frame, RenderingTwiceMarksNothingDamaged) {
  Frames fr(3, 5);
  put(fr.gx->stdplane, 0, 0, "abc");
  (void)fr.frame();
  ASSERT_EQ(gxpile_render(fr.gx->stdplane), 0);
  // Running postpaint directly on a pile that is rendered but not rasterized lets its damage marks
  // be read. The pile equals the last frame, so none of the 3 * 5 cells may be marked.
  postpaint(&fr.gx->tcache, fr.gx->lastframe, 3, 5, fr.gx->stdplane->pile->crender, &fr.gx->pool);
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_FALSE(fr.gx->stdplane->pile->crender[i].s.damaged) << i;
  }
}

TEST(Frame, SynchronizedUpdateOnlyAroundLargeFrames) {
  Frames fr(4, 200, 0, 0, 0, 0, true);
  put(fr.gx->stdplane, 0, 0, std::string(150, 'a').c_str());
  fr.gx->stats.s = gxstats{};
  const std::string small = fr.frame();
  // The size is checked first, so that the missing bracket below really speaks for a small frame.
  // The second frame changes 600 cells and so passes 512 bytes.
  EXPECT_LT(small.size(), 512u);
  EXPECT_EQ(small.find("\x1b[?2026"), std::string::npos) << gxtest::escape_bytes(small);
  EXPECT_EQ(fr.gx->stats.s.appsync_updates, 0u);
  put(fr.gx->stdplane, 1, 0, std::string(200, 'b').c_str());
  put(fr.gx->stdplane, 2, 0, std::string(200, 'c').c_str());
  put(fr.gx->stdplane, 3, 0, std::string(200, 'd').c_str());
  const std::string big = fr.frame();
  EXPECT_EQ(big.rfind("\x1b[?2026h", 0), 0u) << gxtest::escape_bytes(big.substr(0, 40));
  // The bracket closes the frame; the hidden cursor's rest move follows it.
  EXPECT_EQ(big.substr(big.size() - 9), "\x1b[?2026l\r") << gxtest::escape_bytes(big);
  EXPECT_EQ(fr.gx->stats.s.appsync_updates, 1u);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

TEST(Frame, StatisticsOfRendersAndRasters) {
  Frames fr(3, 10);
  fr.gx->stats.s = gxstats{};
  put(fr.gx->stdplane, 0, 0, "stats");
  const std::string first = fr.frame();
  const std::string second = fr.frame();
  const gxstats& st = fr.gx->stats.s;
  EXPECT_EQ(st.renders, 2u);
  EXPECT_EQ(st.raster_bytes, first.size() + second.size());
  // The first frame writes the five letters and elides the other 25 of its 30 cells; the unchanged
  // second frame elides all 30.
  EXPECT_EQ(st.cellemissions, 5u);
  EXPECT_EQ(st.cellelisions, 25u + 30u);
  EXPECT_EQ(st.failed_writeouts, 0u);
}

TEST(Frame, ShownCursorHidesAroundTheFrame) {
  Frames fr(3, 10);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Disabling the cursor writes to the terminal's descriptor and not to the output that written()
  // collects, so a pipe takes the terminal's place to catch it.
  fr.gx->tcache.ttyfd = fds[1];
  put(fr.gx->stdplane, 0, 0, "abc");
  (void)fr.frame();
  ASSERT_EQ(glyphane_cursor_enable(fr.gx, 2, 5), 0);
  EXPECT_EQ(fr.written(), "\x1b[3;6H\x1b[?25h");
  put(fr.gx->stdplane, 0, 1, "X");
  const std::string bytes = fr.frame();
  // The cursor is hidden before anything moves, and the frame ends by putting it back at the
  // user's (2, 5) and showing it, so it is never seen travelling over the cells.
  EXPECT_EQ(bytes, "\x1b[?25l\x1b[1;2HX\x1b[3;6H\x1b[?25h") << gxtest::escape_bytes(bytes);
  EXPECT_EQ(fr.screen.cursor().row, 2);
  EXPECT_EQ(fr.screen.cursor().col, 5);
  int y = 0;
  int x = 0;
  EXPECT_EQ(glyphane_cursor_yx(fr.gx, &y, &x), 0);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(glyphane_cursor_disable(fr.gx), 0);
  char civis[16] = {};
  // The six bytes are the hide escape. If nothing had been written, this read would block, since
  // the pipe's write end is still open here.
  EXPECT_EQ(read(fds[0], civis, sizeof(civis)), 6);
  EXPECT_STREQ(civis, "\x1b[?25l");
  close(fds[0]);
  close(fds[1]);
  // The pipe is closed, so its number is taken back before Frames is torn down; otherwise later
  // output could reach whatever descriptor gets that number next.
  fr.gx->tcache.ttyfd = -1;
}

TEST(Frame, CursorIsRestoredEvenWhenItCannotBeHidden) {
  Frames fr(3, 10);
  // Index 0 removes the escape that hides the cursor. The frame then starts with its first move,
  // but it still has to end at the user's position with the cursor shown.
  fr.gx->tcache.escindices[ESCAPE_CIVIS] = 0;
  ASSERT_EQ(glyphane_cursor_enable(fr.gx, 1, 1), 0);
  (void)fr.written();
  put(fr.gx->stdplane, 2, 7, "Z");
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes, "\x1b[3;8H\x1b[39;49mZ\x1b[2;2H\x1b[?25h") << gxtest::escape_bytes(bytes);
  EXPECT_EQ(fr.screen.cursor().row, 1);
  EXPECT_EQ(fr.screen.cursor().col, 1);
}

TEST(Frame, CursorCallsRefuseBadStates) {
  Frames fr(3, 10);
  {
    // Each refusal has a capture in its own scope, so the text searched comes from that call
    // alone.
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(glyphane_cursor_enable(fr.gx, -1, 0), -1);
    EXPECT_NE(log.text().find("Illegal cursor placement: -1, 0"), std::string::npos);
  }
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(glyphane_cursor_disable(fr.gx), -1);
    EXPECT_NE(log.text().find("Cursor is not enabled"), std::string::npos);
  }
  EXPECT_EQ(glyphane_cursor_yx(fr.gx, nullptr, nullptr), -1);
}

TEST(Frame, AtYxReadsTheLastFrame) {
  Frames fr(2, 6);
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(glyphane_at_yx(fr.gx, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_NE(log.text().find("haven't yet rendered"), std::string::npos);
  }
  put(fr.gx->stdplane, 0, 1, "\xe5\xad\x97", rgb_pair(0x111111, 0x222222), GXSTYLE_ITALIC);
  (void)fr.frame();
  uint16_t style = 0;
  uint64_t channels = 0;
  // The ideograph covers columns 1 and 2. Asking for its right half returns the whole glyph with
  // its style and colours, in a string the caller frees.
  char* right = glyphane_at_yx(fr.gx, 0, 2, &style, &channels);
  ASSERT_NE(right, nullptr);
  EXPECT_STREQ(right, "\xe5\xad\x97");
  free(right);
  EXPECT_EQ(style, GXSTYLE_ITALIC);
  EXPECT_EQ(channels, rgb_pair(0x111111, 0x222222));
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(glyphane_at_yx(fr.gx, 2, 0, nullptr, nullptr), nullptr);
    EXPECT_NE(log.text().find("invalid coordinates: 2/0"), std::string::npos);
  }
  // A malformed frame whose first column claims to continue a glyph: the walk left stops.
  gxcell* c = &fr.gx->lastframe[6];
  // With six columns, index 6 is the first cell of row 1. A width of 2 without a glyph is the
  // right half of a wide one, so the search for its left half would step out of the row.
  c->gcluster = 0;
  c->width = 2;
  char* odd = glyphane_at_yx(fr.gx, 1, 0, nullptr, nullptr);
  ASSERT_NE(odd, nullptr);
  EXPECT_STREQ(odd, "");
  free(odd);
}

TEST(Frame, RefreshWritesEveryCellAgain) {
  Frames fr(3, 8);
  put(fr.gx->stdplane, 1, 1, "refresh", fg_rgb(0x336699));
  (void)fr.frame();
  // This goes to the screen alone, so the last frame no longer matches what is shown. An ordinary
  // frame would find nothing changed and leave the garbage standing.
  fr.screen.feed("\x1b[2J\x1b[5;5Hgarbage");
  fr.gx->stats.s = gxstats{};
  unsigned y = 0;
  unsigned x = 0;
  ASSERT_EQ(glyphane_refresh(fr.gx, &y, &x), 0);
  EXPECT_EQ(y, 3u);
  EXPECT_EQ(x, 8u);
  const std::string bytes = fr.written();
  // Default colours first: terminals erase with the current background.
  EXPECT_EQ(bytes.rfind("\x1b[39m\x1b[2J\x1b[1;1H", 0), 0u) << gxtest::escape_bytes(bytes);
  EXPECT_EQ(fr.gx->stats.s.refreshes, 1u);
  // Nothing is elided: all 3 * 8 = 24 cells are written, the empty ones too.
  EXPECT_EQ(fr.gx->stats.s.cellemissions, 24u);
  EXPECT_EQ(fr.gx->last_pile, nullptr);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

TEST(Frame, RenderToBufferHoldsTheFrameThenOnlyChanges) {
  Frames fr(2, 6);
  put(fr.gx->stdplane, 0, 0, "buf");
  char* buf = nullptr;
  size_t len = 0;
  ASSERT_EQ(gxpile_render_to_buffer(fr.gx->stdplane, &buf, &len), 0);
  // Copied at once, because the next call stores its own result in buf and len.
  const std::string first(buf, len);
  // Unlike a frame sent to the terminal, the buffer ends with the last glyph and has no move to a
  // resting place.
  EXPECT_EQ(first, "\x1b[1;1H\x1b[39;49mbuf") << gxtest::escape_bytes(first);
  fr.screen.feed(first);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
  // Rendering to a buffer also takes over the last frame, so an unchanged pile gives zero bytes
  // and a later change only its own cell.
  ASSERT_EQ(gxpile_render_to_buffer(fr.gx->stdplane, &buf, &len), 0);
  EXPECT_EQ(len, 0u);
  put(fr.gx->stdplane, 1, 5, "!");
  ASSERT_EQ(gxpile_render_to_buffer(fr.gx->stdplane, &buf, &len), 0);
  EXPECT_EQ(std::string(buf, len), "\x1b[2;6H!");
  EXPECT_EQ(fr.written(), "");  // nothing went to the terminal
}

TEST(Frame, RenderToFileWritesTheLastFrameWhateverThePileSize) {
  Frames fr(4, 10);
  put(fr.gx->stdplane, 3, 0, "bottom row");
  (void)fr.frame();
  // Another pile rendered at this size, then the terminal shrinks and the standard pile is
  // rendered: the other pile is larger than the last frame.
  gxplane_options o = offline_opts(4, 10);
  gxplane* other = gxpile_create(fr.gx, &o);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(gxpile_render(other), 0);
  fr.resize(2, 5);
  put(fr.gx->stdplane, 0, 0, "small");
  (void)fr.frame();
  FILE* fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  // The pile argument leads to the context, but the content is the last frame: the file holds the
  // standard pile's text at 2 by 5, not the other pile's 4 by 10 cells.
  ASSERT_EQ(gxpile_render_to_file(other, fp), 0);
  // The stream may still hold the bytes in its own buffer, while pread below reads the descriptor.
  // Reading at offset 0 also makes the stream's position irrelevant.
  fflush(fp);
  const std::string term = fr.written();
  // The 16 bytes of slack let a file longer than the terminal output show up as a difference
  // instead of being cut to a match.
  std::string file(term.size() + 16, '\0');
  file.resize(static_cast<size_t>(pread(fileno(fp), file.data(), file.size(), 0)));
  fclose(fp);
  EXPECT_EQ(file, term);
  EXPECT_NE(term.find("small"), std::string::npos) << gxtest::escape_bytes(term);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
  EXPECT_EQ(gxplane_destroy(other), 0);
}

TEST(Frame, RasterizingAPileRenderedBeforeAResizeRendersItAgain) {
  Frames fr(4, 10);
  gxplane_options o = offline_opts(4, 10);
  gxplane* other = gxpile_create(fr.gx, &o);
  ASSERT_NE(other, nullptr);
  put(other, 0, 0, "other");
  ASSERT_EQ(gxpile_render(other), 0);
  fr.resize(3, 6);
  (void)fr.frame();  // the standard pile at the new size
  // The pile's cells were rendered for 4 by 10, but the last frame is now 3 by 6. Rasterizing must
  // notice this and render again first, which the pile's 3 rows below confirm.
  EXPECT_EQ(gxpile_rasterize(other), 0);
  (void)fr.written();
  EXPECT_EQ(other->pile->dimy, 3u);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
  EXPECT_EQ(gxplane_destroy(other), 0);
}

// ---- scrolling ----

TEST(Scrolling, PendingScrollMovesModelAndScreenOnce) {
  Frames fr(4, 6);
  gxplane* s = fr.gx->stdplane;
  (void)gxplane_set_scrolling(s, true);
  put(s, 0, 0, "row0\nrow1\nrow2\nrow3");
  (void)fr.frame();
  // The cursor stands on the last of the four rows, so each of the two line feeds pushes the plane
  // up by one and adds a pending scroll.
  put(s, -1, -1, "\nrow4\nrow5");
  ASSERT_EQ(s->pile->scrolls, 2);
  // Two renders, then the frame: the model scrolls once, with the screen.
  ASSERT_EQ(gxpile_render(s), 0);
  // The pending count must outlive both renders and be spent by the raster. Applied at each
  // render, it would move the last frame by four rows while the screen moves by two.
  ASSERT_EQ(gxpile_render(s), 0);
  ASSERT_EQ(gxpile_rasterize(s), 0);
  const std::string bytes = fr.written();
  // The cursor already rests on the last row: two line feeds scroll the screen.
  EXPECT_EQ(bytes.rfind("\v\v\x1b[Arow4\r\nrow5", 0), 0u) << gxtest::escape_bytes(bytes);
  EXPECT_EQ(s->pile->scrolls, 0);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
  // Only the new rows were written: the scrolled rows moved with the terminal.
  EXPECT_EQ(bytes.find("row2"), std::string::npos) << gxtest::escape_bytes(bytes);
  EXPECT_NE(bytes.find("row5"), std::string::npos);
}

TEST(Scrolling, BottomMarginsScrollFromTheLastRow) {
  for (int mb : {0, 1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "bottom margin " << mb);
    Frames fr(12, 8, 1, 0, mb, 0);
    gxplane* s = fr.gx->stdplane;
    // One row goes to the top margin and mb to the bottom one, so the four rounds have 11, 10, 9
    // and 8 rows.
    const int rows = static_cast<int>(s->leny);
    (void)gxplane_set_scrolling(s, true);
    put(s, 0, 0, "line0");
    for (int i = 1; i < rows; ++i) {
      put(s, -1, -1, ("\nline" + std::to_string(i)).c_str());
    }
    (void)fr.frame();
    for (int i = rows; i < rows + 2; ++i) {
      put(s, -1, -1, ("\nline" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(s->pile->scrolls, 2);
    const std::string bytes = fr.frame();
    EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
    // Only the two new lines were written; the rest moved with the terminal.
    EXPECT_EQ(bytes.find("line2"), std::string::npos) << gxtest::escape_bytes(bytes);
    // Screen row 1 is the pile's first row, below the top margin, and column 4 holds the digit of
    // the line. Two scrolls have pushed out line0 and line1.
    EXPECT_EQ(fr.screen.cell(1, 4).text, "2");  // "line2" now opens the pile
  }
}

// ---- resizing ----

TEST(Resize, NewSizeRewritesTheScreen) {
  Frames fr(4, 10);
  put(fr.gx->stdplane, 0, 0, "first");
  put(fr.gx->stdplane, 3, 0, "last");
  (void)fr.frame();
  fr.resize(6, 12);
  const std::string bytes = fr.frame();
  EXPECT_EQ(gxplane_dim_y(fr.gx->stdplane), 6u);
  EXPECT_EQ(gxplane_dim_x(fr.gx->stdplane), 12u);
  // The last frame has to follow the new size, since the next frame is compared with it cell by
  // cell.
  EXPECT_EQ(fr.gx->lfdimy, 6u);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
  // Shrinking cuts off row 3 with its text, and the frame must stay within the 2 by 3 cells that
  // are left.
  fr.resize(2, 3);
  (void)fr.frame();
  EXPECT_EQ(gxplane_dim_y(fr.gx->stdplane), 2u);
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

TEST(Resize, TerminalNoTallerThanItsMarginsGivesOneRow) {
  Frames fr(8, 10, 3, 0, 2, 0);
  // The margins take 3 + 2 = 5 rows, all the terminal has left. The size is held at one row
  // instead of zero, for the pile, the last frame and the plane alike.
  fr.resize(5, 10);
  (void)fr.frame();
  EXPECT_EQ(fr.gx->stdplane->pile->dimy, 1u);
  EXPECT_EQ(fr.gx->lfdimy, 1u);
  EXPECT_EQ(gxplane_dim_y(fr.gx->stdplane), 1u);
}

// The callback is handed only the plane, so it counts in a global, which the test clears after the
// pile is created.
int g_callbacks = 0;
int count_resize(gxplane*) {
  ++g_callbacks;
  return 0;
}

TEST(Resize, RootCallbacksOfTheRenderedPileRun) {
  Frames fr(4, 10);
  gxplane_options o = offline_opts(2, 2);
  o.resizecb = count_resize;
  gxplane* other = gxpile_create(fr.gx, &o);
  ASSERT_NE(other, nullptr);
  g_callbacks = 0;
  // The plane is created as 2 by 2, so the first render already changes the pile's size and calls
  // back once. The second finds the size unchanged and must not call, and the resize to 5 rows
  // brings the second call.
  ASSERT_EQ(gxpile_render(other), 0);  // the pile takes the terminal's size
  EXPECT_EQ(g_callbacks, 1);
  ASSERT_EQ(gxpile_render(other), 0);
  EXPECT_EQ(g_callbacks, 1);
  fr.resize(5, 10);
  ASSERT_EQ(gxpile_render(other), 0);
  EXPECT_EQ(g_callbacks, 2);
  EXPECT_EQ(gxplane_destroy(other), 0);
}

}  // namespace

namespace {

// ---- refusals ----

TEST(Refusals, InvalidArgumentsFailQuietlyForTheCaller) {
  Frames fr(2, 4);
  char* buf = nullptr;
  size_t len = 0;
  int y = 0;
  int x = 0;
  struct Case {
    const char* name;
    int got;
  };
  // The calls run while the table below is being filled, so the log has to be silenced before it
  // and not in the loop.
  LogCapture log(GXLOGLEVEL_SILENT);
  const Case cases[] = {
      {"render null", gxpile_render(nullptr)},
      {"rasterize null", gxpile_rasterize(nullptr)},
      {"refresh null", glyphane_refresh(nullptr, nullptr, nullptr)},
      {"to buffer null plane", gxpile_render_to_buffer(nullptr, &buf, &len)},
      {"to buffer null buffer", gxpile_render_to_buffer(fr.gx->stdplane, nullptr, &len)},
      {"to buffer null length", gxpile_render_to_buffer(fr.gx->stdplane, &buf, nullptr)},
      {"to file null plane", gxpile_render_to_file(nullptr, stdout)},
      {"to file null stream", gxpile_render_to_file(fr.gx->stdplane, nullptr)},
      {"cursor enable null", glyphane_cursor_enable(nullptr, 0, 0)},
      {"cursor disable null", glyphane_cursor_disable(nullptr)},
      {"cursor yx null", glyphane_cursor_yx(nullptr, &y, &x)},
      {"cursor yx null y", glyphane_cursor_yx(fr.gx, nullptr, &x)},
      {"merge null source", gxplane_mergedown_simple(nullptr, fr.gx->stdplane)},
      {"merge null destination", gxplane_mergedown_simple(fr.gx->stdplane, nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, -1);
  }
  EXPECT_EQ(glyphane_at_yx(nullptr, 0, 0, nullptr, nullptr), nullptr);
  // A refusal must not leave half a frame behind: none of the calls above may have written to the
  // terminal.
  EXPECT_EQ(fr.written(), "");
}

int failing_resize(gxplane*) { return -1; }

TEST(Refusals, RefreshFailsWhenAResizeCallbackFails) {
  Frames fr(3, 6);
  (void)fr.frame();
  // Set after the first frame, so the callback can only be reached through the resize that
  // follows.
  gxplane_set_resizecb(fr.gx->stdplane, failing_resize);
  fr.resize(4, 6);
  EXPECT_EQ(glyphane_refresh(fr.gx, nullptr, nullptr), -1);
  gxplane_set_resizecb(fr.gx->stdplane, nullptr);
  // The size was taken all the same; the next refresh succeeds.
  EXPECT_EQ(glyphane_refresh(fr.gx, nullptr, nullptr), 0);
  (void)fr.written();
  EXPECT_EQ(fr.gx->lfdimy, 4u);
}

TEST(Refusals, RenderInlineRendersTheStandardPile) {
  Frames fr(2, 6);
  ASSERT_GT(gxplane_putstr_yx(fr.gx->stdplane, 1, 1, "std"), 0);
  EXPECT_EQ(glyphane_render(fr.gx), 0);
  // Text at (1, 1) is reached as 2;2 in one-based numbers, and the cursor comes to rest in the
  // column where it began.
  EXPECT_EQ(fr.written(), "\x1b[2;2H\x1b[39;49mstd\x1b[2G");
  EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
}

}  // namespace
