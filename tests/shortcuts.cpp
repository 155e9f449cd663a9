// The shortcuts of the per-cell paths against what the general steps give: one ASCII cell
// written straight into a plane, and parameterised escapes expanded without the terminfo
// expander. (Painting, comparing and writing cells are checked against the general steps by
// the frame checks in every rendering test.)
#include <gtest/gtest.h>

#include <string>

#include "bytes.h"
#include "render.h"
#include "textplanes.h"

// Runs gxplane_putc_yx and append_escape through small tables of cases. The plane tests put a
// hand-built cell into a fresh plane, then look at the return value and at what the plane holds
// afterwards: row text, stored cell, cursor or pool use. Their expected results are written out in
// the tables. The escape test has no such literals, because tiparm supplies the wanted bytes for
// each case at run time.
extern "C" char* tiparm(const char* str, ...);

namespace {

using namespace textplanes;
using Shortcuts = PlaneTest;

// The character's code itself goes into gcluster, so the cell needs no plane or pool; the fields
// not set here stay zero.
gxcell ascii(char ch, uint16_t styles = 0, uint64_t channels = 0) {
  gxcell c{};
  c.gcluster = static_cast<unsigned char>(ch);
  c.width = 1;
  c.stylemask = styles;
  c.channels = channels;
  return c;
}

// A coordinate of -1 keeps the cursor's own: with the cursor at 1/0, a write to -1/1 lands at 1/1
// and leaves the cursor at 1/2. A row of -2 is refused.
TEST_F(Shortcuts, AsciiCellWrittenStraightIntoThePlane) {
  struct Case {
    const char* name;
    const char* before;     // row 1 of a 3x6 plane before the write (from column 0)
    unsigned cy, cx;        // the cursor before
    int y, x;               // where the cell goes
    int ret;                // what the writer returns
    const char* after;      // row 1 after
    // Compared only when ret is 1.
    unsigned wanty, wantx;  // the cursor after
  };
  // The wide glyph covers columns 1 and 2, and overwriting either half removes all of it. Both
  // cases read back as "aZdef", so the cursor, 2 or 3, tells them apart. The literals are split
  // before "def" because those letters are hex digits and would extend the \x escape.
  const Case cases[] = {
      {"at a given place", "abcdef", 0, 0, 1, 2, 1, "abZdef", 1, 3},
      {"at the cursor", "abcdef", 1, 4, -1, -1, 1, "abcdZf", 1, 5},
      {"in the cursor's row", "abcdef", 1, 0, -1, 1, 1, "aZcdef", 1, 2},
      {"in the cursor's column", "abcdef", 0, 5, 1, -1, 1, "abcdeZ", 1, 6},
      {"over the left half of a wide glyph",
       "a\xe5\xad\x97"
       "def",
       0, 0, 1, 1, 1, "aZdef", 1, 2},
      {"over the right half of a wide glyph",
       "a\xe5\xad\x97"
       "def",
       0, 0, 1, 2, 1, "aZdef", 1, 3},
      {"over a long cluster",
       "a\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
       "def",
       0, 0, 1, 1, 1, "aZdef", 1, 2},
      {"past the last column", "abcdef", 0, 0, 1, 6, -1, "abcdef", 0, 0},
      {"at a cursor past the last column", "abcdef", 1, 6, -1, -1, -1, "abcdef", 1, 6},
      {"below the last row", "abcdef", 0, 0, 3, 0, -1, "abcdef", 0, 0},
      {"at a negative place", "abcdef", 0, 0, -2, 0, -1, "abcdef", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = make_plane(3, 6);
    ASSERT_GT(gxplane_putstr_yx(n.get(), 1, 0, c.before), 0);
    // Set after the row is filled and straight into the fields, which also allows x = 6, one past
    // the last column of this plane.
    n->y = c.cy;
    n->x = c.cx;
    // The write must keep these channels except for the bits of GXCHANNELS_NOBACKGROUND_MASK.
    const uint64_t marked = 0x8700000000000000ull | 0x4012345640abcdefull;
    const gxcell z = ascii('Z', GXSTYLE_BOLD, marked);
    EXPECT_EQ(gxplane_putc_yx(n.get(), c.y, c.x, &z), c.ret);
    EXPECT_EQ(row(n.get(), 1), c.after);
    if (c.ret == 1) {
      const gxcell& w = cell(n.get(), n->y, n->x - 1);
      EXPECT_EQ(w.gcluster, static_cast<uint32_t>('Z'));
      EXPECT_EQ(w.width, 1u);
      EXPECT_EQ(w.stylemask, GXSTYLE_BOLD);
      EXPECT_EQ(w.channels, marked & ~GXCHANNELS_NOBACKGROUND_MASK);  // the marks are the blitters'
      EXPECT_EQ(n->y, c.wanty);
      EXPECT_EQ(n->x, c.wantx);
    }
  }
}

TEST_F(Shortcuts, AsciiCellReleasesTheLongClusterItReplaces) {
  auto n = make_plane(1, 4);
  ASSERT_GT(gxplane_putstr_yx(n.get(), 0, 0, "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"), 0);
  const int used = n->pool.poolused;
  // Shows that the eight-byte cluster really occupies the pool; without this the final zero would
  // prove nothing.
  ASSERT_GT(used, 0);
  const gxcell a = ascii('a');
  EXPECT_EQ(gxplane_putc_yx(n.get(), 0, 0, &a), 1);
  EXPECT_EQ(n->pool.poolused, 0);
}

TEST_F(Shortcuts, CharactersTheShortcutLeavesToTheGeneralPath) {
  struct Case {
    const char* name;
    uint32_t gcluster;
    uint8_t width;
    int ret;
  };
  // Space and tilde are the ends of printable ASCII, and delete lies just past them. A width of 0
  // is accepted for the tilde, but 2 for 'w' is refused.
  const Case cases[] = {
      {"delete", 0x7f, 1, -1},
      {"a control character", 0x07, 1, -1},
      {"an ASCII character given two columns", 'w', 2, -1},
      {"a space", ' ', 1, 1},
      {"a tilde", '~', 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = make_plane(1, 4);
    gxcell cell{};
    cell.gcluster = c.gcluster;
    cell.width = c.width;
    EXPECT_EQ(gxplane_putc_yx(n.get(), 0, 0, &cell), c.ret);
  }
}

TEST(AppendEscape, WritesWhatTheTerminfoExpanderWrites) {
  struct Case {
    const char* esc;
    int params;  // 1 or 2
    int p1, p2;
  };
  // %i adds one to both parameters, so 59 and 199 give "60;200", and 2147483646 becomes the
  // largest int. In the conditional, 3 is below 8 and gives "33", while 100 gives "38;5;100".
  const Case cases[] = {
      {"\x1b[%i%p1%d;%p2%dH", 2, 0, 0},
      {"\x1b[%i%p1%d;%p2%dH", 2, 59, 199},
      {"\x1b[%i%p1%dG", 1, 12, 0},
      {"\x1b[38;5;%p1%dm", 1, 255, 0},
      {"\x1b[%p1%dS", 1, 3, 0},
      {"\x1b[%p2%d;%p1%dR", 2, 4, 5},
      {"100%% %p1%d$<5>", 1, -42, 0},
      {"\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", 1, 3, 0},
      {"\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", 1, 100, 0},
      {"\x1b[%p1%c", 1, 65, 0},
      {"\x1b[%p1%{1}%+%dG", 1, 9, 0},
      {"\x1b[%d", 1, 1, 0},
      {"%", 1, 1, 0},
      {"\x1b[%i%p1%d;%p2%dH", 2, 2147483646, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << gxtest::escape_bytes(c.esc) << " " << c.p1 << " " << c.p2);
    fbuf f{};
    ASSERT_EQ(fbuf_init_small(&f), 0);
    const char* want = c.params == 1 ? tiparm(c.esc, c.p1) : tiparm(c.esc, c.p1, c.p2);
    // Copied at once, since tiparm's result lives in storage that a later expansion may overwrite.
    const std::string wanted = want ? want : "";
    const int r =
        c.params == 1 ? append_escape(&f, c.esc, c.p1) : append_escape(&f, c.esc, c.p1, c.p2);
    if (want == nullptr) {
      EXPECT_EQ(r, -1);
      // A refused escape must leave no partial bytes in the buffer.
      EXPECT_EQ(f.used, 0u);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(std::string(f.buf, f.used), wanted);
    }
    fbuf_free(&f);
  }
}

}  // namespace
