// Drawing widgets in a real terminal: tmux runs a program with a tabbed view, a progress bar,
// a plot and a pane running a shell command; keys switch tabs, and capture-pane shows the text
// and colours of each.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

#include "screen.h"
#include "tmux.h"

namespace {

const std::string kProgram = GX_TEST_BINARY_DIR "/progs/drawwidgets";
constexpr int kRows = 24;
constexpr int kCols = 80;

using Cells = gxtest::Screen;

std::string RowText(const Cells& cells, int row, int from, int len) {
  std::string out;
  for (int x = from; x < from + len; ++x) {
    const std::string t = cells.cell(row, x).text;
    out += t.empty() ? " " : t;
  }
  return out;
}

// The header row "alpha|beta|gamma": the selected name red on black, the others white on blue,
// separators green on blue.
testing::AssertionResult HeaderShows(const Cells& cells, const std::string& selected) {
  const std::string header = "alpha|beta|gamma";
  if (RowText(cells, 0, 0, static_cast<int>(header.size())) != header) {
    return testing::AssertionFailure() << "header: " << RowText(cells, 0, 0, 20);
  }
  const size_t at = header.find(selected);
  for (size_t x = 0; x < header.size(); ++x) {
    const gxtest::Cell c = cells.cell(0, static_cast<int>(x));
    const uint32_t fg = header[x] == '|'                      ? 0x00ff00
                        : x >= at && x < at + selected.size() ? 0xff0000
                                                              : 0xffffff;
    const uint32_t bg = x >= at && x < at + selected.size() ? 0x000000 : 0x0000ff;
    if (c.fg_default || c.fg.packed() != fg || c.bg_default || c.bg.packed() != bg) {
      return testing::AssertionFailure() << "header cell " << x << " in the wrong colours";
    }
  }
  if (RowText(cells, 2, 1, 20) !=
      "content of " + selected + std::string(9 - selected.size(), ' ')) {
    return testing::AssertionFailure() << "content: " << RowText(cells, 2, 0, 30);
  }
  return testing::AssertionSuccess();
}

// The plot of rows 13 to 16, columns 62 to 79: sample (5 x) mod 37 at column 61 + x, over
// 0..36 in four rows of nine levels; each row's glyphs in its step of the gradient from green
// (bottom) to magenta (top).
testing::AssertionResult PlotShows(const Cells& cells) {
  const char* const eighths[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                 "\u2585", "\u2586", "\u2587", "\u2588"};
  for (int x = 1; x <= 18; ++x) {
    const int v = x * 5 % 37;
    for (int r = 0; r < 4; ++r) {
      const gxtest::Cell c = cells.cell(16 - r, 61 + x);
      const int level = v - 9 * r;
      const std::string want = level <= 0 ? "" : eighths[(level > 8 ? 8 : level) - 1];
      const std::string got = c.text == " " ? "" : c.text;
      if (got != want) {
        return testing::AssertionFailure()
               << "plot column " << x << " row " << r << ": '" << got << "', not '" << want << "'";
      }
      const uint32_t fg = static_cast<uint32_t>(0xff * r / 3) << 16u |
                          static_cast<uint32_t>(0xff * (3 - r) / 3) << 8u |
                          static_cast<uint32_t>(0xff * r / 3);
      if (!want.empty() && (c.fg_default || c.fg.packed() != fg || !c.bg_default)) {
        return testing::AssertionFailure()
               << "plot column " << x << " row " << r << " in the wrong colours";
      }
    }
  }
  return testing::AssertionSuccess();
}

TEST(WidgetsTmux, TabsBarPlotAndShellPane) {
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);  // the capture is read as UTF-8
  gxtest::Tmux tm({.rows = kRows, .cols = kCols});
  ASSERT_TRUE(tm.start({kProgram}));
  ASSERT_TRUE(tm.wait_text("shell exited with 0"));
  const auto capture = [&tm]() {
    auto pane = std::make_unique<Cells>(kRows, kCols);
    EXPECT_TRUE(tm.capture_screen(*pane));
    return pane;
  };
  const std::unique_ptr<Cells> pane = capture();
  const Cells& cells = *pane;
  EXPECT_TRUE(HeaderShows(cells, "alpha"));
  // The bar at 0.765625 (exact in binary): 30 cells of green half blocks, then five eighths
  // of a cell, then nothing.
  for (int x = 0; x < 30; ++x) {
    const gxtest::Cell c = cells.cell(11, x);
    EXPECT_EQ(c.text, "\u2580") << x;
    EXPECT_TRUE(!c.fg_default && c.fg.packed() == 0x00ff00 && !c.bg_default &&
                c.bg.packed() == 0x00ff00)
        << x;
  }
  EXPECT_EQ(cells.cell(11, 30).text, "\u258b");
  EXPECT_EQ(cells.cell(11, 30).fg.packed(), 0x00ff00u);
  EXPECT_TRUE(cells.cell(11, 30).bg_default);
  EXPECT_EQ(RowText(cells, 11, 31, 9), std::string(9, ' '));
  EXPECT_TRUE(PlotShows(cells));
  // The shell's lines in its pane.
  EXPECT_EQ(RowText(cells, 13, 0, 20), "hello from the shell");
  EXPECT_EQ(RowText(cells, 14, 0, 3), "one");
  EXPECT_EQ(RowText(cells, 16, 0, 5), "three");
  // Keys switch tabs.
  struct Step {
    const char* key;
    const char* selected;
  };
  for (const Step& s : {Step{"Right", "beta"}, Step{"Right", "gamma"}, Step{"Right", "alpha"},
                        Step{"Left", "gamma"}}) {
    SCOPED_TRACE(s.key);
    ASSERT_TRUE(tm.send_keys({s.key}));
    ASSERT_TRUE(tm.wait_text(std::string("content of ") + s.selected));
    EXPECT_TRUE(HeaderShows(*capture(), s.selected));
  }
  ASSERT_TRUE(tm.send_keys({"q"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0) << tm.screen();
}

}  // namespace
