// The demonstration program's arithmetic and its guarded conversions: the spiral and the
// spinner strings of animate, dragon's turtle and pixel, high-contrast's colour walk, the
// sliders' geometry, and the driver's delay, JSON and frame-rate figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "demo.h"

namespace {

// Checks the demo's pure calculations against literal expected values, without starting a
// terminal. Tests that need several inputs walk a local table of cases, and SCOPED_TRACE puts the
// current row into a failure message. Stepping functions keep their state in a walker or
// colour_walk that the test owns, so call order matters within a test but not between tests. The
// last test is the exception: it swaps the global datadir and puts it back.
enum class Move { Up, Down, Left, Right };

// Rows grow downwards, so a smaller y is Up. Rows are compared first, and a step that moves
// nothing reads as Right.
Move between(const walker& a, const walker& b) {
  if (b.y < a.y) {
    return Move::Up;
  }
  if (b.y > a.y) {
    return Move::Down;
  }
  return b.x < a.x ? Move::Left : Move::Right;
}

TEST(DemoAnimate, SpiralWindsOutFromTheCentre) {
  struct Case {
    const char* name;
    int rows, cols;
  };
  const Case cases[] = {{"80x24", 24, 80}, {"200x60", 60, 200}};
  // Runs lengthen by one after every second turn: Down 1, Right 1, Up 2, Left 2, Down 3, then the
  // first two steps of the next Right.
  const std::vector<Move> want = {Move::Down, Move::Right, Move::Up,   Move::Up,
                                  Move::Left, Move::Left,  Move::Down, Move::Down,
                                  Move::Down, Move::Right, Move::Right};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    walker w;
    // The first call on a fresh walker only places it at the centre, (12, 40) for 24x80; moves
    // start with the second call.
    spiral_step(c.rows, c.cols, 3, &w);
    EXPECT_EQ(w.y, c.rows / 2);
    EXPECT_EQ(w.x, c.cols / 2);
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      const walker before = w;
      spiral_step(c.rows, c.cols, 3, &w);
      EXPECT_EQ(between(before, w), want[i]);
      EXPECT_EQ(w.phase, PHASE_SPIRAL);
    }
  }
}

TEST(DemoAnimate, SpiralStopsAboveTheBarRightOfCentre) {
  walker w;
  int steps = 0;
  // The cap turns a spiral that never finishes into a failed assertion below instead of a hang.
  while (w.phase != PHASE_DONE && steps < 100000) {
    spiral_step(24, 80, 3, &w);
    ++steps;
  }
  ASSERT_EQ(w.phase, PHASE_DONE);
  EXPECT_LT(w.y, 3);
  EXPECT_GT(w.x, 40);
  const walker done = w;
  spiral_step(24, 80, 3, &w);  // a finished walker stays put
  EXPECT_EQ(w.y, done.y);
  EXPECT_EQ(w.x, done.x);
  // steps counts every call, including the placing one and the one that ended the spiral, and the
  // total must still be larger.
  EXPECT_GT(determine_totalmoves(24, 80, 3), steps);
}

TEST(DemoAnimate, SpinCycleOffsets) {
  struct Case {
    const char* name;
    const char* s;
    uint64_t k;
    int want;
  };
  // The result is a byte offset, not a glyph index. With four glyphs of three bytes, k = 5 picks
  // glyph 5 mod 4 = 1, at byte 3; with twelve letters only ten count, so 11 mod 10 = 1.
  const Case cases[] = {
      {"first glyph", "◐◓◑◒", 0, 0},
      {"fifth wraps to the second", "◐◓◑◒", 5, 3},
      {"last", "◐◓◑◒", 3, 9},
      {"four-byte glyphs", "\U0001F7AF\U0001F7B0\U0001F7B1", 2, 8},
      {"at most ten glyphs count", "abcdefghijkl", 11, 1},
      {"empty", "", 3, -1},
      {"invalid UTF-8", "\xff\xfe", 1, -1},
      {"truncated sequence", "\xe2\x97", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spin_cycle(c.s, c.k), c.want);
  }
}

TEST(DemoAnimate, ReferenceArea) {
  struct Case {
    const char* name;
    int rows, cols;
    int ret, top, height, width;
  };
  // The figures fit height = min(rows - 5, 40), width = min(cols - 8, 40) and top = (rows -
  // height) / 2 + 1. For 60 rows that is 40 and 11; eight columns or five rows leave nothing,
  // hence -1.
  const Case cases[] = {
      {"smallest screen", 24, 76, 0, 3, 19, 40}, {"80x24", 24, 80, 0, 3, 19, 40},
      {"60 rows", 60, 200, 0, 11, 40, 40},       {"narrow", 30, 30, 0, 3, 25, 22},
      {"eight columns", 24, 8, -1, 0, 0, 0},     {"five rows", 5, 80, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int top = 0, height = 0, width = 0;
    ASSERT_EQ(animate_reference_area(c.rows, c.cols, &top, &height, &width), c.ret);
    if (c.ret == 0) {
      EXPECT_EQ(top, c.top);
      EXPECT_EQ(height, c.height);
      EXPECT_EQ(width, c.width);
    }
  }
}

TEST(DemoDragon, FirstStroke) {
  struct Case {
    const char* name;
    int h, w;
    dragon_start want;
  };
  // 80x24 cells make 71 x 160 pixels: wide, so the stroke goes down; 24 columns by 40 rows
  // make 119 x 48: tall, so it goes right.
  const Case cases[] = {
      {"wide", 71, 160, {1, 0, 23, 80}},
      {"tall", 119, 48, {0, 1, 39, 24}},
      {"square goes down", 60, 60, {1, 0, 20, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stroke starts a third of the way down and halfway across, rounded down: 71 x 160 gives
    // 71 / 3 = 23 and 160 / 2 = 80.
    const dragon_start s = dragon_turtle_start(c.h, c.w);
    EXPECT_EQ(std::tie(s.dy, s.dx, s.y, s.x), std::tie(c.want.dy, c.want.dx, c.want.y, c.want.x));
  }
}

TEST(DemoDragon, PixelRedOnlyWithinAByte) {
  struct Case {
    int depth;
    unsigned red;
  };
  // From depth 12 on (11 - depth) x 16 is negative: the pixel is opaque black, never a red
  // wrapped from a negative number (240, 224 ...).
  const Case cases[] = {{1, 160}, {10, 16}, {11, 0}, {12, 0}, {13, 0}, {30, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const uint32_t px = dragon_pixel(c.depth);
    // Channels are checked by their place in memory, red first and alpha last, so the test doesn't
    // depend on the machine's byte order.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&px);
    EXPECT_EQ(bytes[0], c.red);
    EXPECT_EQ(bytes[1], 0u);
    EXPECT_EQ(bytes[2], 0u);
    EXPECT_EQ(bytes[3], 255u);
  }
}

TEST(DemoHighcon, ColourWalk) {
  colour_walk w;
  // Colours come in order of their channel sum: black, the three with sum 16 from blue to red,
  // then sum 32 starting at blue again.
  const uint32_t first[] = {0x000000, 0x000010, 0x001000, 0x100000, 0x000020};
  for (uint32_t want : first) {
    SCOPED_TRACE(want);
    EXPECT_EQ(generate_next_color(&w), want);
  }
  // One whole cycle from the start holds 4777 colours, every one of them distinct, the last
  // white; then the walk starts again at black.
  colour_walk c;
  std::set<uint32_t> seen;
  uint32_t last = 0;
  for (int i = 0; i < 4777; ++i) {
    last = generate_next_color(&c);
    seen.insert(last);
  }
  // The set drops repeats, so a size equal to the number of calls proves that no colour came
  // twice.
  EXPECT_EQ(seen.size(), 4777u);
  EXPECT_EQ(last, 0xffffffu);
  EXPECT_EQ(generate_next_color(&c), 0u);
  EXPECT_EQ(generate_next_color(&c), 0x10u);
}

// The cycle length fits this rule: 17 levels a channel make 4913 colours, less the 136 with no red
// whose green and blue add up to more than 256, which leaves 4777.
TEST(DemoHighcon, RedStartsAtSixteenForTheMiddleSums) {
  colour_walk w;
  for (int i = 0; i < 4777; ++i) {
    const int sum = w.r + w.g + w.b;
    if (sum > 256 && sum <= 512) {
      ASSERT_GE(w.r, 16) << i;
    }
    (void)generate_next_color(&w);
  }
}

TEST(DemoSliders, Geometry) {
  struct Case {
    const char* name;
    int maxy, maxx;
    int ret;
    slider_geometry want;
  };
  // The figures fit 6 chunks down and 12 across after two cells are taken off each dimension. For
  // 24x80, 22 / 6 = 3 and 78 / 12 = 6, and half of the 4 and 6 cells left over gives the wastes 2
  // and 3. At 14x200 chunkx drops from 16 to 4, so wastex grows to (198 - 48) / 2 = 75.
  const Case cases[] = {
      {"80x24", 24, 80, 0, {3, 6, 2, 3}},
      {"200x60", 60, 200, 0, {9, 16, 2, 3}},
      {"wide and short: chunkx at most twice chunky", 14, 200, 0, {2, 4, 0, 75}},
      {"tall and narrow: chunky one more than chunkx", 60, 30, 0, {3, 2, 20, 2}},
      {"eleven rows", 11, 80, -1, {}},
      {"23 columns", 24, 23, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slider_geometry g{};
    ASSERT_EQ(sliders_geometry(c.maxy, c.maxx, &g), c.ret);
    if (c.ret == 0) {
      EXPECT_EQ(std::tie(g.chunky, g.chunkx, g.wastey, g.wastex),
                std::tie(c.want.chunky, c.want.chunkx, c.want.wastey, c.want.wastex));
    }
  }
}

TEST(DemoDriver, DelayMultiplier) {
  // A ret of -1 means the text is no number, -2 a number that is refused. 2e10 seconds are 2e19
  // ns, above the 64-bit limit of about 1.84e19, while 1.8e10 still fits.
  struct Case {
    const char* arg;
    int ret;
    uint64_t ns;
  };
  // Not finite, negative, or more nanoseconds than 64 bits hold: refused before conversion.
  const Case cases[] = {
      {"1", 0, 1000000000ull},
      {"2.5", 0, 2500000000ull},
      {"0", 0, 0},
      {"0.05", 0, 50000000},
      {"-1", -2, 0},
      {"nan", -2, 0},
      {"inf", -2, 0},
      {"-inf", -2, 0},
      {"2e10", -2, 0},
      {"1.8e10", 0, 0},
      {"x", -1, 0},
      {"", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    float mult = -1;
    uint64_t ns = 1;
    EXPECT_EQ(parse_multiplier(c.arg, &mult, &ns), c.ret);
    // A zero ns in an accepted row means that only the return code is checked, as for 1.8e10.
    if (c.ret == 0 && c.ns) {
      // The multiplier passes through a float, which can't hold 0.05 exactly, so the nanoseconds
      // may be slightly off.
      EXPECT_NEAR(static_cast<double>(ns), static_cast<double>(c.ns), 64.0);
    }
  }
}

std::string escaped(const char* s) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&buf, &len);
  EXPECT_EQ(json_write_escaped(fp, s), 0);
  // Closing comes first because buf and len are only valid after a flush or close; the buffer then
  // belongs to the caller and needs free.
  fclose(fp);
  std::string out(buf, len);
  free(buf);
  return out;
}

TEST(DemoDriver, JsonEscapesTerm) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Quotes, backslashes and control characters are escaped, while UTF-8 passes unchanged. The row
  // with rows in it shows that a TERM value can't end its string and add a key of its own.
  const Case cases[] = {
      {"xterm-256color", "xterm-256color"},
      {"(null)", "(null)"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"tab\there", "tab\\u0009here"},
      {"\x1b[", "\\u001b["},
      {"x\",\"rows\":\"9", "x\\\",\\\"rows\\\":\\\"9"},
      {"ünï", "ünï"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escaped(c.in), c.want);
  }
}

TEST(DemoDriver, JsonWriteFailureIsSeen) {
  FILE* fp = fopen("/dev/full", "wb");
  ASSERT_NE(fp, nullptr);
  // Without buffering the write reaches the full device at once; otherwise the few bytes would
  // wait in the buffer and the error would only show at fclose.
  setvbuf(fp, nullptr, _IONBF, 0);
  EXPECT_EQ(json_write_escaped(fp, "xterm"), -1);
  fclose(fp);
}

TEST(DemoDriver, TheoreticalFrameRate) {
  struct Case {
    const char* name;
    uint64_t writeouts, render, raster, write;
    uint64_t want;
  };
  // Rates are in thousandths of a frame per second: 1000 write-outs in 10^9 ns total give 1000 x
  // 10^12 / 10^9 = 1000000, or 1000 frames/s. Zero time yields 0 instead of a division by zero.
  const Case cases[] = {
      {"no time", 10, 0, 0, 0, 0},
      {"one frame a millisecond", 1000, 400000000, 300000000, 300000000, 1000000},
      // 20 million write-outs x 10^12 overflows 64 bits; in 128 bits it is 20000 frames/s
      {"beyond 64 bits", 20000000, 1000000000000ull, 0, 0, 20000000},
      {"clamped", UINT64_MAX, 0, 0, 1, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(theoretical_fps(c.writeouts, c.render, c.raster, c.write), c.want);
  }
}

TEST(DemoDriver, FindDataJoinsWithASlash) {
  const char* saved = datadir;
  datadir = "/some/dir";
  char* p = find_data("backdrop2.bmp");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "/some/dir/backdrop2.bmp");
  // The joined path is allocated for the caller, who must free it.
  free(p);
  datadir = saved;
  // These tests run no demo and open no input, so lookups find no result, even at index 0, and the
  // descriptor is -1.
  EXPECT_EQ(demoresult_lookup(0), nullptr);
  EXPECT_EQ(demoresult_lookup(-1), nullptr);
  EXPECT_EQ(demo_input_fd(), -1);
}

}  // namespace
