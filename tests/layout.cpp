// Text layout: wrapping at spaces, breaking long words, explicit line breaks, alignment,
// scrolling and the bytes consumed when a plane fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textplanes.h"

using namespace textplanes;

namespace {

using Layout = PlaneTest;

struct Case {
  const char* name;
  unsigned rows, cols;
  bool scrolling;
  int y;
  gxalign_e align;
  const char* text;
  int result;
  size_t bytes;
  std::vector<std::string> rowtext;
};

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
    size_t bytes = 99;
    EXPECT_EQ(gxplane_puttext(n.get(), c.y, c.align, c.text, &bytes), c.result);
    EXPECT_EQ(bytes, c.bytes);
    for (unsigned y = 0; y < c.rowtext.size(); ++y) {
      EXPECT_EQ(row(n.get(), y), c.rowtext[y]) << "row " << y;
    }
  }
}

TEST_F(Layout, CursorStaysAfterTheLastLine) {
  auto n = make_plane(2, 20);
  ASSERT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_LEFT, "hello world", nullptr), 11);
  unsigned y, x;
  gxplane_cursor_yx(n.get(), &y, &x);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(x, 11u);
  // from the cursor's row and column
  EXPECT_EQ(gxplane_puttext(n.get(), -1, GXALIGN_LEFT, " again", nullptr), 6);
  EXPECT_EQ(row(n.get(), 0), "hello world again");
}

TEST_F(Layout, AlignmentUsesTheRoomLeftOfTheLastColumn) {
  auto n = make_plane(3, 10);
  EXPECT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_RIGHT, "ab", nullptr), 2);
  EXPECT_EQ(at(n.get(), 0, 7), "a");
  // each row starts at the cursor's column
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 1, 0), 0);
  EXPECT_EQ(gxplane_puttext(n.get(), 1, GXALIGN_CENTER, "ab", nullptr), 2);
  EXPECT_EQ(at(n.get(), 1, 3), "a");
  // a word filling the whole row starts at column 0 whatever the alignment; moving on past
  // the last row fails once it is written
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 2, 0), 0);
  EXPECT_EQ(gxplane_puttext(n.get(), -1, GXALIGN_RIGHT, "abcdefghij", nullptr), -1);
  EXPECT_EQ(row(n.get(), 2), "abcdefghij");
}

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
  EXPECT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_LEFT,
                            "ab\nc d\xff"
                            "e",
                            &bytes),
            -1);
  const std::string msg = log.text();
  EXPECT_NE(msg.find("puttext_line:"), std::string::npos) << msg;
  EXPECT_NE(msg.find("Invalid UTF-8 after 3 bytes"), std::string::npos) << msg;
  EXPECT_EQ(bytes, 3u);
  EXPECT_EQ(row(n.get(), 0), "ab");
}

TEST_F(Layout, ControlCharactersStopTheLayout) {
  auto n = make_plane(2, 10);
  logcapture log;
  // the tab is written with the rest of its line, and refused there
  EXPECT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_LEFT, "a\tb", nullptr), -1);
  EXPECT_EQ(row(n.get(), 0), "a");
}

TEST_F(Layout, BadArguments) {
  auto n = make_plane(2, 10);
  size_t bytes = 5;
  logcapture log;
  EXPECT_EQ(gxplane_puttext(nullptr, 0, GXALIGN_LEFT, "a", &bytes), -1);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(gxplane_puttext(n.get(), 0, GXALIGN_LEFT, nullptr, nullptr), -1);
  EXPECT_EQ(gxplane_puttext(n.get(), 2, GXALIGN_LEFT, "a", nullptr), -1);
  EXPECT_EQ(gxplane_puttext(n.get(), -5, GXALIGN_LEFT, "a", nullptr), -1);
  EXPECT_EQ(gxplane_puttext(n.get(), INT_MAX, GXALIGN_LEFT, "a", nullptr), -1);
  EXPECT_EQ(row(n.get(), 0), "");
  // unaligned text lays out as left-aligned
  EXPECT_EQ(gxplane_puttext(n.get(), 1, GXALIGN_UNALIGNED, "zz", nullptr), 2);
  EXPECT_EQ(row(n.get(), 1), "zz");
}

}  // namespace
