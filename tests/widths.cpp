// Cluster widths against real terminals: emoji sequences, zero-width format characters and
// wide glyphs take as many columns in the library as libvterm and tmux move their cursor.
#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "rendertest.h"
#include "tmux.h"

namespace {

const std::string kProgram = GX_TEST_BINARY_DIR "/progs/columns";

struct WidthCase {
  const char* name;
  const char* text;
  int clusters;  // clusters the library cuts the text into
  int cols;      // columns the library gives the text
  int vterm;     // columns libvterm 0.1.4 moves its cursor over the text
  int tmux;      // columns tmux 3.3a moves its cursor
};

// The library gives a cluster the width of its first code point (or none, for zero-width
// format characters). Where a terminal moves otherwise, the row records what it does:
// libvterm knows no emoji sequences and adds up the widths of their parts; tmux joins
// sequences with a joiner into one glyph but gives a skin tone modifier, and each regional
// indicator of a flag, columns of their own.
const WidthCase kWidths[] = {
    {"ASCII", "ab", 2, 2, 2, 2},
    {"ideograph", "\u65e5", 1, 2, 2, 2},
    {"emoji", "\U0001f600", 1, 2, 2, 2},
    {"heart with VS16", "\u2764\ufe0f", 1, 1, 1, 1},
    {"heart with VS15", "\u2764\ufe0e", 1, 1, 1, 1},
    {"combining accent", "e\u0301", 1, 1, 1, 1},
    {"letter, joiner, letter", "a\u200db", 2, 2, 2, 2},
    {"zero width space", "a\u200bb", 3, 2, 2, 2},
    {"left-to-right mark", "a\u200eb", 3, 2, 2, 2},
    {"right-to-left mark", "a\u200fb", 3, 2, 2, 2},
    {"word joiner", "a\u2060b", 3, 2, 2, 2},
    {"byte order mark", "a\ufeffb", 3, 2, 2, 2},
    {"Hebrew with a right-to-left mark", "\u05e9\u200f\u05dc", 3, 2, 2, 2},
    // one cluster each; the terminals disagree with the library and with each other
    {"family", "\U0001f468\u200d\U0001f469\u200d\U0001f467", 1, 2, 6, 2},
    {"technologist", "\U0001f9d1\u200d\U0001f4bb", 1, 2, 3, 2},
    {"rainbow flag", "\U0001f3f3\ufe0f\u200d\U0001f308", 1, 1, 3, 1},
    {"skin tone", "\U0001f44d\U0001f3fd", 1, 2, 4, 4},
    {"flag", "\U0001f1fa\U0001f1f8", 1, 1, 2, 2},
};

// The library's clusters and columns for a text.
void measure(const char* text, int* clusters, int* cols) {
  *clusters = 0;
  *cols = 0;
  for (const char* s = text; *s;) {
    int c = 0;
    const int bytes = utf8_egc_len(s, &c);
    ASSERT_GT(bytes, 0);
    ++*clusters;
    *cols += c;
    s += bytes;
  }
}

TEST(Widths, LibraryMeasures) {
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  for (const WidthCase& w : kWidths) {
    SCOPED_TRACE(w.name);
    int clusters = 0, cols = 0;
    measure(w.text, &clusters, &cols);
    EXPECT_EQ(clusters, w.clusters);
    EXPECT_EQ(cols, w.cols);
    EXPECT_EQ(gxstrwidth(w.text), w.cols);
  }
}

TEST(Widths, LibvtermColumns) {
  for (const WidthCase& w : kWidths) {
    SCOPED_TRACE(w.name);
    gxtest::Screen s(2, 20);
    s.feed(w.text);
    EXPECT_EQ(s.cursor().col, w.vterm);
  }
}

TEST(Widths, TmuxColumns) {
  gxtest::Tmux tm({.rows = 4, .cols = 60});
  std::vector<std::string> argv = {kProgram};
  for (const WidthCase& w : kWidths) {
    argv.emplace_back(w.text);
  }
  ASSERT_TRUE(tm.start(argv));
  ASSERT_TRUE(tm.wait_text(" done"));
  ASSERT_TRUE(tm.wait_exit());
  const std::string screen = tm.screen();
  const size_t at = screen.find("columns:");
  ASSERT_NE(at, std::string::npos) << screen;
  std::istringstream in(screen.substr(at + 8));
  for (const WidthCase& w : kWidths) {
    SCOPED_TRACE(w.name);
    int col = -2;
    in >> col;
    EXPECT_EQ(col, w.tmux);
  }
}

}  // namespace
