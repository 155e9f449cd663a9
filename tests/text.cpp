// Writing text: the one cell writer and its refusals, wide glyphs, the string, aligned,
// stained and formatted writers, widths and UTF-32 conversion.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "textplanes.h"

using namespace textplanes;

namespace {

using Text = PlaneTest;

// The write returns the columns it used, 1, and leaves the cursor at x 1, which is the plane's
// width: it rests past the last column instead of wrapping. The next write starts from there and
// finds no room, hence the 0/1 position in the logged message.
TEST_F(Text, OneCellPlaneTakesOneClusterThenRefuses) {
  auto n = make_plane(1, 1);
  EXPECT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "a"), 1);
  unsigned y, x;
  gxplane_cursor_yx(n.get(), &y, &x);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(x, 1u);
  logcapture log;
  EXPECT_LT(gxplane_putstr(n.get(), "b"), 0);
  EXPECT_NE(log.text().find("No room to output [b] 0/1"), std::string::npos);
  EXPECT_EQ(row(n.get(), 0), "a");
}

// The same start as on a fixed plane, with the cursor at x 1 of 1 after "a". With scrolling on
// (the third argument) the next glyph wraps to row 1, and its return counts only its own column.
TEST_F(Text, ScrollingPlaneContinuesOnTheNextRow) {
  auto n = make_plane(3, 1, true);
  EXPECT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "a"), 1);
  EXPECT_EQ(gxplane_putstr(n.get(), "b"), 1);
  EXPECT_EQ(at(n.get(), 1, 0), "b");
}

TEST_F(Text, NewlineOnlyOnScrollingPlanes) {
  auto fixed = make_plane(2, 4);
  {
    logcapture log;
    // -1, -1 writes at the cursor. A fixed plane refuses the newline even though row 1 is still
    // free below.
    EXPECT_EQ(gxplane_putegc_yx(fixed.get(), -1, -1, "\n", nullptr), -1);
    EXPECT_NE(log.text().find("Rejecting newline on non-scrolling plane"), std::string::npos);
  }
  auto scrolling = make_plane(2, 4, true);
  ASSERT_EQ(gxplane_putstr(scrolling.get(), "ab"), 2);
  // A newline succeeds with 0 because it takes no column, so a caller must test for a negative
  // result and not for zero. The cursor goes to the start of the next row.
  EXPECT_EQ(gxplane_putegc_yx(scrolling.get(), -1, -1, "\n", nullptr), 0);
  unsigned y, x;
  gxplane_cursor_yx(scrolling.get(), &y, &x);
  EXPECT_EQ(y, 1u);
  EXPECT_EQ(x, 0u);
  // on the last row the plane scrolls: "ab" leaves the top
  ASSERT_EQ(gxplane_putstr(scrolling.get(), "cd\nef"), 4);
  // "cd" went onto row 1, where the cursor stood; its newline scrolled that row up to row 0, and
  // "ef" took the emptied row 1. The return of 4 counts the four letters and nothing for the
  // newline.
  EXPECT_EQ(row(scrolling.get(), 0), "cd");
  EXPECT_EQ(row(scrolling.get(), 1), "ef");
}

// "abc" leaves the cursor at x 3 of 3 with the wrap still pending. The newline must use up that
// wrap: if both took effect, "d" would land on row 2 with row 1 left blank.
TEST_F(Text, NewlineAfterAFullRowEndsOnlyThatRow) {
  auto n = make_plane(3, 3, true);
  EXPECT_EQ(gxplane_putstr(n.get(), "abc\nd"), 4);
  EXPECT_EQ(row(n.get(), 0), "abc");
  EXPECT_EQ(row(n.get(), 1), "d");
}

// One refused input: `egc` goes to the cluster writer and `message` must appear somewhere in the
// log.
struct Refusal {
  const char* name;
  const char* egc;
  const char* message;
};

// Control characters are told apart from malformed text by the message. The C1 codes are valid
// two-byte UTF-8, so they are refused as controls, while e4 b8 lacks its third byte and ed a0 80
// would encode U+D800, which UTF-8 forbids. The carriage return is refused although a newline
// follows it in the input.
constexpr Refusal kRefusals[] = {
    {"tab", "\t", "Rejecting 1B control character"},
    {"bell", "\a", "Rejecting 1B control character"},
    {"delete", "\x7f", "Rejecting 1B control character"},
    {"carriage return", "\r\n", "Rejecting 1B control character"},
    {"C1 CSI", "\xc2\x9b", "Rejecting 2B control character"},
    {"C1 NEL", "\xc2\x85", "Rejecting 2B control character"},
    {"invalid UTF-8", "\xff", "invalid UTF8"},
    {"truncated sequence", "\xe4\xb8", "invalid UTF8"},
    {"surrogate", "\xed\xa0\x80", "invalid UTF8"},
};

TEST_F(Text, ControlCharactersAndInvalidTextAreRefused) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    auto n = make_plane(2, 4);
    // The bad text is aimed at column 0 of "xy", so a writer that cleared its target before
    // checking the input would lose the "x".
    ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "xy"), 2);
    logcapture log;
    EXPECT_EQ(gxplane_putegc_yx(n.get(), 0, 0, r.egc, nullptr), -1);
    EXPECT_NE(log.text().find(r.message), std::string::npos);
    EXPECT_EQ(row(n.get(), 0), "xy");
  }
}

TEST_F(Text, TooWideAtAnExplicitColumnFailsAndLeavesTheCursor) {
  auto n = make_plane(2, 5);
  // The cursor is parked away from the target at 1, 2, so a writer that moved it before checking
  // for room would be caught below.
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 1, 2), 0);
  logcapture log;
  // Columns run from 0 to 4, and one equal to the width is already out: 5 + 1 > 5.
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 0, 5, "a", nullptr), -1);
  const std::string msg = log.text();
  EXPECT_NE(msg.find("Target x 5 + 1 cols [a] > length 5"), std::string::npos) << msg;
  unsigned y, x;
  gxplane_cursor_yx(n.get(), &y, &x);
  EXPECT_EQ(y, 1u);
  EXPECT_EQ(x, 2u);
}

TEST_F(Text, WideGlyphsTakeTwoColumns) {
  auto n = make_plane(1, 6);
  // Two wide glyphs and a letter use 2 + 2 + 1 = 5 columns. The right halves are cells of their
  // own, at columns 1 and 3, and add no text to the row.
  EXPECT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "\u4e2d\U0001f600a"), 5);
  EXPECT_EQ(cell(n.get(), 0, 0).width, 2);
  EXPECT_TRUE(gxcell_wide_right_p(&cell(n.get(), 0, 1)));
  EXPECT_TRUE(gxcell_wide_right_p(&cell(n.get(), 0, 3)));
  EXPECT_EQ(row(n.get(), 0), "\u4e2d\U0001f600a");
  // a wide glyph does not fit in the last column
  logcapture log;
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 0, 5, "\u4e2d", nullptr), -1);
}

// Zero-width format characters take no cell: the text around them lands where a terminal
// shows it, and a mark written alone moves the cursor only to the position it was given.
TEST_F(Text, ZeroWidthFormatCharactersTakeNoCell) {
  // `cols` is both the expected return value and the final cursor column, since each case starts
  // writing at column 0.
  struct Case {
    const char* name;
    unsigned width;  // of the plane
    const char* in;
    int cols;
    const char* rowtext;
  };
  const Case cases[] = {
      {"right-to-left mark in Hebrew", 4, "\u05e9\u200f\u05dc\u05d5\u05dd", 4,
       "\u05e9\u05dc\u05d5\u05dd"},
      {"left-to-right mark", 4, "a\u200eb", 2, "ab"},
      {"zero width space", 4, "a\u200bb", 2, "ab"},
      {"word joiner", 4, "a\u2060b", 2, "ab"},
      {"byte order mark first", 4, "\ufeffab", 2, "ab"},
      {"joiner alone", 4, "\u200da", 1, "a"},
      {"marks after the row is full", 3, "abc\u200e\u200f", 3, "abc"},
  };
  // In the last case the cursor is already at x 3 of 3 when the marks come; they must be accepted
  // all the same, because they need no room.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = make_plane(1, c.width);
    EXPECT_EQ(gxplane_putstr_yx(n.get(), 0, 0, c.in), c.cols);
    EXPECT_EQ(row(n.get(), 0), c.rowtext);
    unsigned y, x;
    gxplane_cursor_yx(n.get(), &y, &x);
    EXPECT_EQ(x, static_cast<unsigned>(c.cols));
  }
  auto n = make_plane(2, 4);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "xy"), 2);
  size_t bytes = 0;
  // Only the mark is consumed: U+200E is three bytes in UTF-8, so `bytes` is 3 and the "q" is left
  // for the caller. The result is 0 columns, yet the cursor does go to the given 1, 3.
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 1, 3, "\u200eq", &bytes), 0);
  EXPECT_EQ(bytes, 3u);
  unsigned y, x;
  gxplane_cursor_yx(n.get(), &y, &x);
  EXPECT_EQ(y, 1u);
  EXPECT_EQ(x, 3u);
  EXPECT_EQ(gxplane_putegc_yx(n.get(), -1, -1, "\u200f", nullptr), 0);
  gxplane_cursor_yx(n.get(), &y, &x);
  EXPECT_EQ(x, 3u);
  EXPECT_EQ(row(n.get(), 1), "");
}

// The wide glyph covers columns 3 and 4. Once "z" takes column 4, column 3 must lose both its text
// and its width, or it would still claim two columns with only one left to it.
TEST_F(Text, NarrowGlyphOnTheRightHalfEmptiesTheLeftHalf) {
  auto n = make_plane(1, 6);
  ASSERT_EQ(gxplane_putegc_yx(n.get(), 0, 3, "\u4e2d", nullptr), 2);
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 0, 4, "z", nullptr), 1);
  EXPECT_EQ(cell(n.get(), 0, 3).gcluster, 0u);
  EXPECT_EQ(cell(n.get(), 0, 3).width, 0);
  EXPECT_EQ(at(n.get(), 0, 4), "z");
  // The row text leaves out empty cells, so this shows that no other glyph remains, while the
  // check before it fixes the column.
  EXPECT_EQ(row(n.get(), 0), "z");
}

// The mirror case: "z" replaces the glyph's start at column 2, and column 3 must not stay behind
// as a right half with no glyph to its left.
TEST_F(Text, NarrowGlyphOnTheLeftHalfEmptiesTheRightHalf) {
  auto n = make_plane(1, 6);
  ASSERT_EQ(gxplane_putegc_yx(n.get(), 0, 2, "\u4e2d", nullptr), 2);
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 0, 2, "z", nullptr), 1);
  EXPECT_EQ(cell(n.get(), 0, 3).width, 0);
  EXPECT_EQ(row(n.get(), 0), "z");
}

// The old glyphs cover columns 0-1 and 2-3 and the new one 1-2, so a single write has to clean up
// on both sides: column 0 to its left and column 3 to its right.
TEST_F(Text, WideGlyphOverWideGlyphsClearsBothOldOnes) {
  auto n = make_plane(1, 6);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "\u4e2d\u6587"), 4);
  // lands on the right half of the first and the left half of the second
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 0, 1, "\U0001f600", nullptr), 2);
  EXPECT_EQ(cell(n.get(), 0, 0).width, 0);
  EXPECT_EQ(cell(n.get(), 0, 3).width, 0);
  EXPECT_EQ(row(n.get(), 0), "\U0001f600");
}

// An orphaned right half in column 0 (its glyph began off the plane) stops the walk left
// there; the sanitizer run shows that nothing before the row is touched.
TEST_F(Text, WalkLeftStopsAtColumnZero) {
  auto n = make_plane(1, 4);
  // the tail of a glyph cut off at the left, as no writer leaves it
  plane_cell(n.get(), 0, 0)->width = 2;
  // A cell with a width of 2 and no text reads as a right half. Writing at column 1 therefore
  // walks left looking for the glyph's start and meets another right half in column 0, where it
  // has to give up.
  plane_cell(n.get(), 0, 1)->width = 2;
  ASSERT_TRUE(gxcell_wide_right_p(&cell(n.get(), 0, 0)));
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 0, 1, "q", nullptr), 1);
  EXPECT_EQ(cell(n.get(), 0, 0).width, 0);
  EXPECT_EQ(row(n.get(), 0), "q");
}

// A glyph left wider than the rest of its row (a resize cut it) is cleared up to the row's
// end only; on the matrix's last row anything further would be past the allocation.
TEST_F(Text, ClearingRightStopsAtTheRowEnd) {
  auto n = make_plane(2, 3);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 1, 0, "xyz"), 3);
  // Row 1, column 2 of a plane three wide is index 5, the last of its six cells. A width of 3
  // claims columns 2 to 4, so clearing by width alone would reach indexes 6 and 7.
  gxcell* last = &n->fb[1 * 3 + 2];
  last->width = 3;
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 1, 2, "w", nullptr), 1);
  EXPECT_EQ(row(n.get(), 1), "xyw");
  EXPECT_EQ(row(n.get(), 0), "");
}

TEST_F(Text, RoomIsCheckedWhenOnlyTheRowIsGiven) {
  auto n = make_plane(2, 4, true);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 3), 0);
  logcapture log;
  // An x of -1 keeps the cursor's column, 3, so the wide glyph would need 3 + 2 = 5 of 4 columns.
  // Scrolling doesn't help here: with the row given, the write is refused instead of wrapping.
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 1, -1, "\u4e2d", nullptr), -1);
  EXPECT_NE(log.text().find("No room to output"), std::string::npos);
  EXPECT_EQ(row(n.get(), 1), "");
  // The refused write must have left the cursor at column 3, as this one takes its column from
  // there again.
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 1, -1, "a", nullptr), 1);
  EXPECT_EQ(at(n.get(), 1, 3), "a");
}

// Wrapping can't help a glyph that is wider than every row, so the writer has to refuse it and
// must not go on looking for room on the next one.
TEST_F(Text, GlyphWiderThanAScrollingPlaneIsRefused) {
  auto n = make_plane(2, 1, true);
  logcapture log;
  EXPECT_EQ(gxplane_putegc_yx(n.get(), -1, -1, "\u4e2d", nullptr), -1);
  EXPECT_EQ(row(n.get(), 0), "");
  EXPECT_EQ(row(n.get(), 1), "");
}

TEST_F(Text, LongClustersLiveInThePool) {
  auto n = make_plane(1, 4);
  const char* accented = "e\u0301\u0302";  // 5 bytes, one column
  EXPECT_EQ(gxplane_putstr_yx(n.get(), 0, 0, accented), 1);
  EXPECT_TRUE(cell_extended_p(&cell(n.get(), 0, 0)));
  EXPECT_EQ(at(n.get(), 0, 0), accented);
  // overwriting gives its pool entry back
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 0, 0, "a", nullptr), 1);
  // No bytes in use means that the five of the old cluster were released, and also that the short
  // "a" is kept in the cell itself and not in the pool.
  EXPECT_EQ(n->pool.poolused, 0);
}

// The source cell shares its pool entry with the cell being overwritten. The writer has to secure
// the text before it releases the target, or it would read an entry it has just given up.
TEST_F(Text, CellCopiedFromTheSamePlaneKeepsItsText) {
  auto n = make_plane(1, 4);
  const char* accented = "e\u0301\u0302";
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, accented), 1);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 0), 0);
  gxcell raw;
  char* text = nullptr;
  ASSERT_EQ(gxplane_cursor_at(n.get(), &raw, &text), 0);
  EXPECT_STREQ(text, accented);
  free(text);
  // the raw copy points at the very entry the write releases first
  EXPECT_EQ(gxplane_putc_yx(n.get(), 0, 0, &raw), 1);
  EXPECT_EQ(at(n.get(), 0, 0), accented);
}

TEST_F(Text, StringWriterCountsColumnsAndStopsAtBadText) {
  auto n = make_plane(2, 10);
  EXPECT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "h\u00e9llo"), 5);
  logcapture log;
  // On failure the result is the negated count of columns already written: "a" and "b" give -2,
  // and "cd" is never reached. The literal is split because \xff would otherwise take in the hex
  // digits "cd".
  EXPECT_EQ(gxplane_putstr_yx(n.get(), 1, 0,
                              "ab\xff"
                              "cd"),
            -2);
  EXPECT_EQ(row(n.get(), 1), "ab");
  // a failure before any column never reads as success
  EXPECT_EQ(gxplane_putstr_yx(n.get(), 1, 0, "\tx"), -1);
}

// The limit counts bytes, while the return counts columns.
TEST_F(Text, BoundedStringStopsBeforeAClusterPastTheLimit) {
  auto n = make_plane(1, 10);
  // "e" plus a combining accent is one three-byte cluster: four bytes end before it
  EXPECT_EQ(gxplane_putnstr_yx(n.get(), 0, 0, 4, "abce\u0301f"), 3);
  EXPECT_EQ(row(n.get(), 0), "abc");
  // 3 + 3 = 6 bytes now take in the accented cluster whole, which adds one column; "f" would be
  // the seventh byte.
  EXPECT_EQ(gxplane_putnstr_yx(n.get(), 0, 0, 6, "abce\u0301f"), 4);
  EXPECT_EQ(gxplane_putnstr_yx(n.get(), 0, 0, 0, "abc"), 0);
}

TEST_F(Text, AlignedWriter) {
  auto n = make_plane(3, 10);
  // Centred text starts at (10 - 3) / 2, rounded down to 3; right-aligned text starts at 10 - 3 =
  // 7.
  EXPECT_EQ(gxplane_putstr_aligned(n.get(), 0, GXALIGN_CENTER, "abc"), 3);
  EXPECT_EQ(at(n.get(), 0, 3), "a");
  EXPECT_EQ(gxplane_putstr_aligned(n.get(), 1, GXALIGN_RIGHT, "abc"), 3);
  EXPECT_EQ(at(n.get(), 1, 7), "a");
  EXPECT_EQ(gxplane_putstr_aligned(n.get(), 2, GXALIGN_LEFT, "\u4e2d"), 2);
  // Twelve columns don't fit in ten, so right alignment would have to start at -2; the writer
  // fails and writes no part of the text.
  EXPECT_EQ(gxplane_putstr_aligned(n.get(), 2, GXALIGN_RIGHT, "abcdefghijkl"), -1);
  EXPECT_EQ(gxplane_putstr_aligned(n.get(), 2, GXALIGN_UNALIGNED, "abc"), -1);
  // Alignment goes by the text within the limit, not the whole string: "ab" is two columns and
  // starts at 10 - 2 = 8.
  EXPECT_EQ(gxplane_putnstr_aligned(n.get(), 2, GXALIGN_RIGHT, 2, "abcdef"), 2);
  EXPECT_EQ(at(n.get(), 2, 8), "a");
  EXPECT_EQ(row(n.get(), 2), "\u4e2dab");
}

TEST_F(Text, PrintfWritesLongExpansionsWhole) {
  auto n = make_plane(1, 2100);
  const std::string big(2000, 'z');
  // 2000 letters and two digits must come back as one write of 2002 columns, with nothing cut off
  // in formatting.
  EXPECT_EQ(gxplane_printf_yx(n.get(), 0, 0, "%s%d", big.c_str(), 42), 2002);
  EXPECT_EQ(row(n.get(), 0), big + "42");
  EXPECT_EQ(gxplane_printf(n.get(), "%s", ""), 0);
  EXPECT_EQ(gxplane_printf_aligned(n.get(), 0, GXALIGN_RIGHT, "%c", 'r'), 1);
  EXPECT_EQ(at(n.get(), 0, 2099), "r");
}

// The preparation reads its arguments twice for long text: through a copy of the list.
char* prep(const char* fmt, ...) {
  va_list va;
  va_start(va, fmt);
  // The result is a heap string that the caller releases with free().
  char* r = gxplane_vprintf_prep(fmt, va);
  va_end(va);
  return r;
}

TEST_F(Text, PrintfPrepFormatsTwiceFromACopy) {
  const std::string big(700, 'q');
  char* r = prep("%s-%s-%d", big.c_str(), "tail", 7);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r), big + "-tail-7");
  free(r);
  r = prep("%d", 5);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "5");
  free(r);
}

// A stained write takes colours and style from the cell it lands on and leaves the plane's own
// settings alone. These are zeroed after "ab" is written, so red and bold can then come only from
// the cells.
TEST_F(Text, StainedWritesTakeTheColoursUnderTheCursor) {
  auto n = make_plane(1, 4);
  uint64_t red = 0;
  ASSERT_EQ(gxchannels_set_fg_rgb8(&red, 255, 0, 0), 0);
  n->channels = red;
  n->stylemask = GXSTYLE_BOLD;
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "ab"), 2);
  n->channels = 0;
  n->stylemask = 0;
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 0), 0);
  EXPECT_EQ(gxplane_putchar_stained(n.get(), 'x'), 1);
  uint16_t style;
  uint64_t chans;
  EXPECT_EQ(at(n.get(), 0, 0, &style, &chans), "x");
  EXPECT_EQ(chans, red);
  EXPECT_EQ(style, GXSTYLE_BOLD);
  EXPECT_EQ(n->channels, 0u);
  EXPECT_EQ(n->stylemask, 0);
  // Each cluster takes the colours of its own cell: "y" lands on the red "b" in column 1, while
  // the accented letter lands on an untouched cell in column 2 and stays default.
  EXPECT_EQ(gxplane_putwstr_stained(n.get(), L"y\u00e9z"), 3);
  EXPECT_EQ(row(n.get(), 0), "xy\u00e9z");
  EXPECT_EQ(gxchannels_fg_rgb(cell(n.get(), 0, 1).channels), 0xff0000u);
  EXPECT_TRUE(gxchannels_fg_default_p(cell(n.get(), 0, 2).channels));
  // the cursor is now past the last column
  EXPECT_EQ(gxplane_putegc_stained(n.get(), "w", nullptr), -1);
  EXPECT_EQ(gxplane_printf_stained(n.get(), "%s", ""), 0);
}

TEST_F(Text, WideWriters) {
  auto n = make_plane(2, 8);
  EXPECT_EQ(gxplane_putwstr_yx(n.get(), 0, 0, L"\u4e2dx"), 3);
  EXPECT_EQ(gxplane_putwc(n.get(), L'y'), 1);
  // Two columns at the right of eight start at 6 and leave the cursor at x 8, which is why the
  // next write fails until the cursor is moved.
  EXPECT_EQ(gxplane_putwstr_aligned(n.get(), 1, GXALIGN_RIGHT, L"ab"), 2);
  size_t bytes = 0;
  EXPECT_EQ(gxplane_putwegc(n.get(), L"\u00e9t\u00e9", &bytes), -1);  // cursor past the end
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 1, 0), 0);
  // Only the first cluster of the string is written. `bytes` counts its UTF-8 length, 2 for the
  // accented letter, and not the wide characters read.
  EXPECT_EQ(gxplane_putwegc(n.get(), L"\u00e9t\u00e9", &bytes), 1);
  EXPECT_EQ(bytes, 2u);
  EXPECT_EQ(gxplane_putwegc_stained(n.get(), L"e\u0301!", &bytes), 1);
  EXPECT_EQ(bytes, 3u);
  EXPECT_EQ(row(n.get(), 0), "\u4e2dxy");
  EXPECT_EQ(row(n.get(), 1), "\u00e9e\u0301ab");
  logcapture log;
  const wchar_t bad[] = {static_cast<wchar_t>(0xd800), 0};
  EXPECT_EQ(gxplane_putwstr_stained(n.get(), bad), -1);
  EXPECT_NE(log.text().find("error converting wide string"), std::string::npos);
  EXPECT_EQ(gxplane_putwstr_stained(n.get(), L""), 0);
}

TEST_F(Text, CodePointsUpToTheLastScalarValue) {
  auto n = make_plane(1, 8);
  EXPECT_EQ(gxplane_pututf32_yx(n.get(), 0, 0, 0x1f600), 2);
  EXPECT_EQ(gxplane_pututf32_yx(n.get(), 0, 2, 0x10ffff), 1);
  // The two refused values aim at column 2, which holds U+10FFFF; that glyph must survive, and the
  // cursor must stay at 3 for the write that follows.
  EXPECT_EQ(gxplane_pututf32_yx(n.get(), 0, 2, 0x110000), -1);
  EXPECT_EQ(gxplane_pututf32_yx(n.get(), 0, 2, 0xdfff), -1);
  const wchar_t w[] = {L'\u00e9', L'x', 0};
  unsigned used = 0;
  EXPECT_EQ(gxplane_putwc_utf32(n.get(), w, &used), 1);
  // Here the count is in wide characters consumed, 1, although the letter is two bytes in UTF-8.
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(row(n.get(), 0), "\U0001f600\U0010ffff\u00e9");
}

TEST_F(Text, CharacterAndCellWriters) {
  auto n = make_plane(1, 6);
  n->stylemask = GXSTYLE_ITALIC;
  EXPECT_EQ(gxplane_putchar_yx(n.get(), 0, 0, 'a'), 1);
  EXPECT_EQ(gxplane_putchar(n.get(), 'b'), 1);
  EXPECT_EQ(cell(n.get(), 0, 1).stylemask, GXSTYLE_ITALIC);
  logcapture log;
  EXPECT_EQ(gxplane_putchar(n.get(), '\x80'), -1);  // not UTF-8 on its own
  EXPECT_EQ(gxplane_putchar(n.get(), '\n'), -1);
  gxcell c{};
  // Loading a cell returns the bytes of its text, 3, whereas writing it returns the columns, 2.
  ASSERT_EQ(gxcell_load(n.get(), &c, "\u6587"), 3);
  EXPECT_EQ(gxplane_putc(n.get(), &c), 2);
  gxcell junk{};
  junk.gcluster = 0x00ffc3e9;  // bytes e9 c3 ff: not UTF-8
  EXPECT_EQ(gxplane_putc(n.get(), &junk), -1);
  EXPECT_EQ(row(n.get(), 0), "ab\u6587");
}

// `width` is the return value; `bytes` and `cols` are the two outputs, which on failure describe
// the valid text before the bad byte.
struct Width {
  const char* name;
  const char* in;
  int width, bytes, cols;
};

// For the empty string the one column shows in both the return and `cols`, with 0 bytes read. The
// direction marks add bytes but no columns: 3 + 1 + 3 = 7 bytes, one column.
constexpr Width kWidths[] = {
    {"empty string counts one column", "", 1, 0, 1},
    {"ASCII", "ab", 2, 2, 2},
    {"accent", "e\u0301a", 2, 4, 2},
    {"wide ideographs", "\u4e2d\u6587", 4, 6, 4},
    {"emoji", "\U0001f600", 2, 4, 2},
    {"direction marks take no column", "\u200ea\u200f", 1, 7, 1},
    {"invalid after two", "ab\xff", -1, 2, 2},
    {"invalid first", "\xc3", -1, 0, 0},
};

TEST_F(Text, StringWidths) {
  for (const Width& w : kWidths) {
    SCOPED_TRACE(w.name);
    // No case expects -7, so an output that the function failed to set would show.
    int bytes = -7, cols = -7;
    EXPECT_EQ(gxstrwidth_valid(w.in, &bytes, &cols), w.width);
    EXPECT_EQ(bytes, w.bytes);
    EXPECT_EQ(cols, w.cols);
  }
  EXPECT_EQ(gxstrwidth("abc"), 3);
}

TEST_F(Text, Ucs32ToUtf8) {
  const uint32_t text[] = {'a', 0xe9, 0x4e2d, 0x1f600};
  unsigned char buf[16];
  memset(buf, 0xaa, sizeof(buf));
  // The four code points take 1 + 2 + 3 + 4 = 10 bytes.
  EXPECT_EQ(glyphane_ucs32_to_utf8(text, 4, buf, sizeof(buf)), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "a\u00e9\u4e2d\U0001f600");
  // too small: refused, and nothing is written past the buffer
  memset(buf, 0xaa, sizeof(buf));
  // The first two code points fill 3 of the 5 bytes and the third needs 3 more. The bytes within
  // the limit may have changed, so only those from index 5 on are compared with the fill pattern.
  EXPECT_EQ(glyphane_ucs32_to_utf8(text, 4, buf, 5), -1);
  for (size_t i = 5; i < sizeof(buf); ++i) {
    EXPECT_EQ(buf[i], 0xaa) << i;
  }
  const uint32_t surrogate[] = {0xd800};
  EXPECT_EQ(glyphane_ucs32_to_utf8(surrogate, 1, buf, sizeof(buf)), -1);
  const uint32_t huge[] = {0x110000};
  EXPECT_EQ(glyphane_ucs32_to_utf8(huge, 1, buf, sizeof(buf)), -1);
  EXPECT_EQ(glyphane_ucs32_to_utf8(text, 0, buf, sizeof(buf)), 0);
  EXPECT_EQ(glyphane_ucs32_to_utf8(nullptr, 1, buf, sizeof(buf)), -1);
}

// Every writer refuses what it cannot use and leaves the plane as it was.
TEST_F(Text, BadArguments) {
  auto n = make_plane(2, 4);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "abcd"), 4);
  logcapture log;
  gxcell c{};
  size_t sb;
  EXPECT_EQ(gxplane_putc_yx(nullptr, 0, 0, &c), -1);
  EXPECT_EQ(gxplane_putc_yx(n.get(), 0, 0, nullptr), -1);
  EXPECT_EQ(gxplane_putegc_yx(nullptr, 0, 0, "a", &sb), -1);
  EXPECT_EQ(gxplane_putegc_yx(n.get(), 0, 0, nullptr, &sb), -1);
  EXPECT_EQ(gxplane_putegc_stained(nullptr, "a", &sb), -1);
  EXPECT_EQ(gxplane_putwegc_stained(nullptr, L"a", &sb), -1);
  EXPECT_EQ(gxplane_putchar_stained(nullptr, 'a'), -1);
  EXPECT_EQ(gxplane_putwstr_stained(nullptr, L"a"), -1);
  EXPECT_EQ(gxplane_putnstr_yx(nullptr, 0, 0, 3, "a"), -1);
  EXPECT_EQ(gxplane_putnstr_aligned(nullptr, 0, GXALIGN_LEFT, 3, "a"), -1);
  EXPECT_EQ(gxplane_putnstr_aligned(n.get(), 0, GXALIGN_LEFT, 3, nullptr), -1);
  EXPECT_EQ(gxplane_printf_yx(nullptr, 0, 0, "%d", 1), -1);
  EXPECT_EQ(gxstrwidth_valid(nullptr, nullptr, nullptr), -1);
  // -1 stands for the cursor's row or column, so -2 is the first bad negative, while 2 and 4 are
  // just past the last row and column. The INT_MAX columns would overflow if a glyph's width were
  // added to them before the range check.
  const struct {
    int y, x;
  } kPositions[] = {{-2, 0},      {0, -2},      {2, 0},       {0, 4},       {INT_MAX, 0},
                    {0, INT_MAX}, {INT_MIN, 0}, {0, INT_MIN}, {-1, INT_MAX}};
  for (const auto& p : kPositions) {
    SCOPED_TRACE(std::to_string(p.y) + "," + std::to_string(p.x));
    EXPECT_EQ(gxplane_putegc_yx(n.get(), p.y, p.x, "z", nullptr), -1);
    EXPECT_EQ(gxplane_putc_yx(n.get(), p.y, p.x, &c), -1);
    // Only the sign is checked for the string writer, whose failures are negated column counts.
    EXPECT_LT(gxplane_putstr_yx(n.get(), p.y, p.x, "zz"), 0);
  }
  EXPECT_EQ(row(n.get(), 0), "abcd");
  EXPECT_EQ(row(n.get(), 1), "");
}

}  // namespace
