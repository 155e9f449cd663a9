// Text layout: wrapping at spaces, breaking long words, explicit line breaks, alignment,
// scrolling and the bytes consumed when a plane fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rendertest.h"
#include "textplanes.h"

using namespace textplanes;

namespace {

using Layout = PlaneTest;

// One row of the table is one gxplane_puttext call on a fresh plane. result counts columns and
// bytes counts UTF-8 bytes consumed, so the two differ for wide glyphs, multi-byte characters and
// line breaks.
struct Case {
  const char* name;
  unsigned rows, cols;
  bool scrolling;
  int y;
  gxalign_e align;
  const char* text;
  int result;
  size_t bytes;
  // Expected text from row 0 down. Spaces that were laid out stay in the text, so a wrapped "hello
  // " keeps its trailing space, while a row nothing was written to is "".
  std::vector<std::string> rowtext;
};

// A line break is consumed but takes no column: "a\nb" gives 2 columns and 3 bytes, and U+2028,
// three bytes long, gives 2 and 5. A no-break space takes one column and two bytes, so "abc", the
// space and "defg" make 3+1+4 = 8 columns and 3+2+4 = 9 bytes. Two ideographs, a space and a third
// ideograph make 2+2+1+2 = 7 columns and 3+3+1+3 = 10 bytes.
const Case kCases[] = {
    {"fits on one row", 2, 20, false, 0, GXALIGN_LEFT, "hello world", 11, 11, {"hello world", ""}},
    {"wraps at the space",
     3,
     8,
     false,
     0,
     GXALIGN_LEFT,
     "hello world",
     11,
     11,
     {"hello ", "world", ""}},
    {"breaks a word wider than a row",
     3,
     6,
     false,
     0,
     GXALIGN_LEFT,
     "abcdefghij",
     10,
     10,
     {"abcdef", "ghij", ""}},
    {"line break first", 3, 6, false, 0, GXALIGN_LEFT, "\nab", 2, 3, {"", "ab", ""}},
    {"line breaks", 3, 3, false, 0, GXALIGN_LEFT, "a\nb", 2, 3, {"a", "b", ""}},
    {"vertical tab and form feed break lines",
     3,
     4,
     false,
     0,
     GXALIGN_LEFT,
     "a\vb\fc",
     3,
     5,
     {"a", "b", "c"}},
    {"line separator", 2, 4, false, 0, GXALIGN_LEFT, "a\u2028b", 2, 5, {"a", "b"}},
    {"no-break space is a word break",
     2,
     6,
     false,
     0,
     GXALIGN_LEFT,
     "abc\u00a0defg",
     8,
     9,
     {"abc\u00a0", "defg"}},
    {"empty text", 2, 4, false, 0, GXALIGN_LEFT, "", 0, 0, {"", ""}},
    {"wide glyphs count two columns",
     2,
     6,
     false,
     0,
     GXALIGN_LEFT,
     "\u4e2d\u6587 \u4e2d",
     7,
     10,
     {"\u4e2d\u6587 ", "\u4e2d"}},
    {"a space past the room still ends its line",
     2,
     6,
     false,
     0,
     GXALIGN_LEFT,
     "aa bb cc dd",
     11,
     11,
     {"aa bb ", "cc dd"}},
    {"scrolling plane scrolls",
     2,
     6,
     true,
     0,
     GXALIGN_LEFT,
     "aa bb cc dd ee",
     14,
     14,
     {"cc dd ", "ee"}},
};

TEST_F(Layout, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto n = make_plane(c.rows, c.cols, c.scrolling);
    // Starts at a value no case expects, so the empty text, which expects 0, passes only if the
    // call stores the count itself.
    size_t bytes = 99;
    EXPECT_EQ(gxplane_puttext(n.get(), c.y, c.align, c.text, &bytes), c.result);
    EXPECT_EQ(bytes, c.bytes);
    for (unsigned y = 0; y < c.rowtext.size(); ++y) {
      EXPECT_EQ(row(n.get(), y), c.rowtext[y]) << "row " << y;
    }
  }
}

// ---- mixed widths, as a terminal shows them ----

struct WideCase {
  const char* name;
  unsigned rows, cols;
  bool scrolling;
  gxalign_e align;
  const char* text;
  int result;
  size_t bytes;
  std::vector<std::string> screen;  // the plane's rows as libvterm shows them, blanks as spaces
};

// With three columns, "ab" leaves one free, too few for the ideograph, so it moves down and shares
// row 1 with "c", and "d" falls to row 2: 2+2+1+1 = 6 columns, 2+3+2 = 7 bytes. An ideographic
// space that does not fit is consumed without being counted: "abcde" and "fg" give 7 columns but
// 5+3+2 = 10 bytes. The same holds for a glyph wider than the plane: its row stays blank, and only
// "a" counts.
const WideCase kWideCases[] = {
    {"ideographs one per row",
     3,
     3,
     false,
     GXALIGN_LEFT,
     "\u65e5\u672c\u8a9e",
     6,
     9,
     {"\u65e5", "\u672c", "\u8a9e"}},
    {"a letter and an ideograph", 2, 2, false, GXALIGN_LEFT, "a\u65e5", 3, 4, {"a", "\u65e5"}},
    {"eight ideographs on eleven columns",
     2,
     11,
     false,
     GXALIGN_LEFT,
     "\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b",
     16,
     24,
     {"\u4e00\u4e8c\u4e09\u56db\u4e94", "\u516d\u4e03\u516b"}},
    {"even width fills each row",
     2,
     4,
     false,
     GXALIGN_LEFT,
     "\u65e5\u672c\u8a9e\u4e2d",
     8,
     12,
     {"\u65e5\u672c", "\u8a9e\u4e2d"}},
    {"ideographs wrap at a space",
     2,
     5,
     false,
     GXALIGN_LEFT,
     "\u65e5\u672c \u8a9e",
     7,
     10,
     {"\u65e5\u672c", "\u8a9e"}},
    {"a wide glyph meets the last column",
     3,
     3,
     false,
     GXALIGN_LEFT,
     "ab\u65e5cd",
     6,
     7,
     {"ab", "\u65e5c", "d"}},
    {"an ideographic space wider than the rest of the row",
     2,
     6,
     false,
     GXALIGN_LEFT,
     "abcde\u3000fg",
     7,
     10,
     {"abcde", "fg"}},
    {"centred on an odd width", 1, 5, false, GXALIGN_CENTER, "\u8a9e", 2, 3, {" \u8a9e"}},
    {"centred on an even width",
     1,
     8,
     false,
     GXALIGN_CENTER,
     "\u65e5\u672c",
     4,
     6,
     {" \u65e5\u672c"}},
    {"right aligned", 1, 7, false, GXALIGN_RIGHT, "\u65e5\u672c", 4, 6, {"  \u65e5\u672c"}},
    {"right aligned after a wrap",
     2,
     5,
     false,
     GXALIGN_RIGHT,
     "\u65e5\u672c \u8a9e",
     7,
     10,
     {"\u65e5\u672c", "  \u8a9e"}},
    {"emoji wrap at a space",
     2,
     5,
     false,
     GXALIGN_LEFT,
     "\U0001f600 \U0001f600\U0001f600",
     7,
     13,
     {"\U0001f600", "\U0001f600\U0001f600"}},
    {"hearts with a variation selector",
     1,
     3,
     false,
     GXALIGN_LEFT,
     "\u2764\ufe0f\u2764\ufe0f",
     2,
     12,
     {"\u2764\ufe0f\u2764\ufe0f"}},
    {"combining marks",
     2,
     3,
     false,
     GXALIGN_LEFT,
     "e\u0301e\u0301e\u0301e\u0301",
     4,
     12,
     {"e\u0301e\u0301e\u0301", "e\u0301"}},
    {"direction marks take no column",
     1,
     8,
     false,
     GXALIGN_LEFT,
     "a\u200eb \u200fc",
     4,
     10,
     {"ab c"}},
    {"scrolling ideographs",
     2,
     3,
     true,
     GXALIGN_LEFT,
     "\u65e5\u672c\u8a9e\u4e2d\u6587",
     10,
     15,
     {"\u4e2d", "\u6587"}},
    {"scrolling, centred, odd width",
     2,
     5,
     true,
     GXALIGN_CENTER,
     "\u65e5 \u672c\u8a9e \u4e2d",
     10,
     14,
     {"\u672c\u8a9e", " \u4e2d"}},
    {"a glyph wider than the plane", 2, 1, false, GXALIGN_LEFT, "\u65e5a", 1, 4, {"", "a"}},
};

// libvterm's row y over columns [0, cols), a space for each blank, trailing blanks dropped.
std::string vterm_row(const gxtest::Screen& s, int y, int cols) {
  std::string out;
  for (int x = 0; x < cols; ++x) {
    const gxtest::Cell c = s.cell(y, x);
    if (c.width == 0) {
      continue;  // a wide glyph's right half
    }
    // A blank cell has no text, so a space stands in for it. Without it, the indent of centred and
    // right-aligned rows would vanish from the comparison.
    out += c.text.empty() ? " " : c.text;
  }
  // This also drops spaces that were part of the text, so the expected screen rows have no
  // trailing space after a wrap, unlike the rowtext of the plain cases.
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out;
}

// Checks the layout from the far end: the text goes onto a plane, a frame is rendered, and the
// rows are read back from libvterm's cells. That catches a glyph whose column count in the layout
// disagrees with the terminal's.
TEST(LayoutScreen, MixedWidthsAsTheTerminalShowsThem) {
  for (const WideCase& c : kWideCases) {
    SCOPED_TRACE(c.name);
    rendertest::Frames fr(8, 16);
    // A failed ASSERT leaves the whole test, so the remaining cases do not run. The EXPECT checks
    // below let the loop go on.
    ASSERT_NE(fr.gx, nullptr);
    gxplane_options o = offline_opts(c.rows, c.cols);
    gxplane* n = gxplane_create(glyphane_stdplane(fr.gx), &o);
    ASSERT_NE(n, nullptr);
    (void)gxplane_set_scrolling(n, c.scrolling);
    size_t bytes = 99;
    LogCapture quiet(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxplane_puttext(n, 0, c.align, c.text, &bytes), c.result);
    EXPECT_EQ(bytes, c.bytes);
    (void)fr.frame();
    // Runs over the plane's rows, not the size of the expected list, so a new case must give one
    // screen string per row, with "" for a blank one.
    for (unsigned y = 0; y < c.rows; ++y) {
      EXPECT_EQ(vterm_row(fr.screen, static_cast<int>(y), static_cast<int>(c.cols)), c.screen[y])
          << "row " << y;
    }
  }
}

TEST_F(Layout, CursorStaysAfterTheLastLine) {
  auto n = make_plane(2, 20);
  ASSERT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_LEFT, "hello world", nullptr), 11);
  unsigned y, x;
  gxplane_cursor_yx(n.get(), &y, &x);
  // The text ends in the middle of row 0 and the cursor stays there, without moving to a new line,
  // which lets a second call carry on the same row.
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(x, 11u);
  // from the cursor's row and column
  EXPECT_EQ(gxplane_puttext(n.get(), -1, GXALIGN_LEFT, " again", nullptr), 6);
  EXPECT_EQ(row(n.get(), 0), "hello world again");
}

TEST_F(Layout, AlignmentUsesTheRoomLeftOfTheLastColumn) {
  auto n = make_plane(3, 10);
  EXPECT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_RIGHT, "ab", nullptr), 2);
  // The last column is kept free when there is room: 10 - 1 - 2 = 7 columns go before a
  // right-aligned "ab".
  EXPECT_EQ(at(n.get(), 0, 7), "a");
  // each row starts at the cursor's column
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 1, 0), 0);
  EXPECT_EQ(gxplane_puttext(n.get(), 1, GXALIGN_CENTER, "ab", nullptr), 2);
  // Centring halves the same room and rounds down: 7 / 2 = 3.
  EXPECT_EQ(at(n.get(), 1, 3), "a");
  // a word filling the whole row starts at column 0 whatever the alignment; on the last
  // row it needs no row after it when the text ends there
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 2, 0), 0);
  size_t bytes = 0;
  // Row -1 takes the cursor's row, which the move above set to 2.
  EXPECT_EQ(gxplane_puttext(n.get(), -1, GXALIGN_RIGHT, "abcdefghij", &bytes), 10);
  EXPECT_EQ(bytes, 10u);
  EXPECT_EQ(row(n.get(), 2), "abcdefghij");
  // more text after it does need the next row
  auto m = make_plane(1, 4);
  bytes = 0;
  EXPECT_EQ(gxplane_puttext(m.get(), 0, GXALIGN_LEFT, "abcdef", &bytes), -1);
  EXPECT_EQ(row(m.get(), 0), "abcd");
  // The call fails, yet the four letters that filled the row stay written and are counted, so a
  // caller can tell where to go on.
  EXPECT_EQ(bytes, 4u);
}

// "abcdef" needs 6 columns and row 0 has 8 - 4 = 4 left. Since the word fits a whole row, it moves
// down unbroken, and the skipped columns are not part of the result.
TEST_F(Layout, WordRetriedOnTheNextRowWhenStartedMidRow) {
  auto n = make_plane(3, 8);
  ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "xxxx"), 4);
  EXPECT_EQ(gxplane_puttext(n.get(), -1, GXALIGN_LEFT, "abcdef", nullptr), 6);
  EXPECT_EQ(row(n.get(), 0), "xxxx");
  EXPECT_EQ(row(n.get(), 1), "abcdef");
}

TEST_F(Layout, FullPlaneReportsTheLinesWritten) {
  auto n = make_plane(2, 6);
  size_t bytes = 0;
  EXPECT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_LEFT, "aaa bbb ccc", &bytes), -1);
  EXPECT_EQ(row(n.get(), 0), "aaa ");
  EXPECT_EQ(row(n.get(), 1), "bbb ");
  // Two finished lines of four bytes each, "aaa " and "bbb ", with the space that ends each line
  // included. The rest therefore starts right at "ccc".
  EXPECT_EQ(bytes, 8u);
  // the caller resumes with the rest on a fresh plane
  auto more = make_plane(2, 6);
  EXPECT_EQ(gxplane_puttext(more.get(), 0, GXALIGN_LEFT, "aaa bbb ccc" + bytes, nullptr), 3);
  EXPECT_EQ(row(more.get(), 0), "ccc");
}

TEST_F(Layout, InvalidTextIsRefused) {
  auto n = make_plane(2, 10);
  size_t bytes = 0;
  logcapture log;
  // The literal is split after \xff because a hex escape takes as many hex digits as follow, and
  // "e" would become part of it. The byte 0xff never occurs in valid UTF-8.
  EXPECT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_LEFT,
                            "ab\nc d\xff"
                            "e",
                            &bytes),
            -1);
  const std::string msg = log.text();
  EXPECT_NE(msg.find("puttext_line:"), std::string::npos) << msg;
  EXPECT_NE(msg.find("Invalid UTF-8 after 3 bytes"), std::string::npos) << msg;
  // Only "ab\n" counts. The valid "c d" before the bad byte belongs to the line that failed, so it
  // is not consumed.
  EXPECT_EQ(bytes, 3u);
  EXPECT_EQ(row(n.get(), 0), "ab");
}

// A control character other than the line breaks fails the layout with a message: nothing
// of its line is written, and the bytes count the lines completed before it.
TEST_F(Layout, ControlCharactersFailTheirLine) {
  struct Case {
    const char* name;
    const char* text;
    size_t bytes;
    std::vector<std::string> rowtext;
  };
  // In "aaaa bbbb\tc" the six columns wrap after "aaaa ", so those 5 bytes are complete before the
  // tab fails the next line. In "ab\r\ncd" the carriage return comes before the line feed has
  // ended the line, so nothing counts. U+0085 is refused as a control character here, unlike
  // U+2028, which breaks a line.
  const Case cases[] = {
      {"a tab first", "\tx", 0, {"", ""}},
      {"a tab inside", "a\tb", 0, {"", ""}},
      {"a tab on the second line", "ab\ncd\tef", 3, {"ab", ""}},
      {"a tab after a wrapped line", "aaaa bbbb\tc", 5, {"aaaa ", ""}},
      {"a carriage return", "ab\r\ncd", 0, {"", ""}},
      {"an escape", "\x1b[2J", 0, {"", ""}},
      {"delete", "a\x7f", 0, {"", ""}},
      {"C1 next line", "a\u0085b", 0, {"", ""}},
      {"C1 CSI", "\u009b2J", 0, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = make_plane(2, 6);
    size_t bytes = 99;
    // Made anew for each case, so a message logged by an earlier case can't satisfy the checks
    // below.
    logcapture log;
    EXPECT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_LEFT, c.text, &bytes), -1);
    EXPECT_EQ(bytes, c.bytes);
    for (unsigned y = 0; y < c.rowtext.size(); ++y) {
      EXPECT_EQ(row(n.get(), y), c.rowtext[y]) << "row " << y;
    }
    const std::string msg = log.text();
    EXPECT_NE(msg.find("puttext_line:"), std::string::npos) << msg;
    EXPECT_NE(msg.find("control character"), std::string::npos) << msg;
  }
}

TEST_F(Layout, BadArguments) {
  auto n = make_plane(2, 10);
  size_t bytes = 5;
  logcapture log;
  EXPECT_EQ(gxplane_puttext(nullptr, 0, GXALIGN_LEFT, "a", &bytes), -1);
  // The count is reset to 0 even when the plane is null, so a caller does not resume from a stale
  // offset.
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_LEFT, nullptr, nullptr), -1);
  // Rows run from 0 to 1 on this plane, so 2 is the first one past the end. Of the negative rows,
  // -1 stands for the cursor's row, while -5 is refused.
  EXPECT_EQ(gxplane_puttext(n.get(), 2, GXALIGN_LEFT, "a", nullptr), -1);
  EXPECT_EQ(gxplane_puttext(n.get(), -5, GXALIGN_LEFT, "a", nullptr), -1);
  EXPECT_EQ(gxplane_puttext(n.get(), INT_MAX, GXALIGN_LEFT, "a", nullptr), -1);
  // The refused calls left row 0 untouched.
  EXPECT_EQ(row(n.get(), 0), "");
  // unaligned text lays out as left-aligned
  EXPECT_EQ(gxplane_puttext(n.get(), 1, GXALIGN_UNALIGNED, "zz", nullptr), 2);
  EXPECT_EQ(row(n.get(), 1), "zz");
}

}  // namespace
