// glyphane-input in the test terminal and in tmux: the line of each event (characters,
// control pictures, special keys, mouse reports in margin-relative cells, wide characters),
// the dimming of every line once per event, the wrap above the plot, the plot as a sixel on a
// sixel terminal, small and shrinking terminals, a locale that is not UTF-8, its usage, and the
// terminal left as it was found.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "graphics.h"
#include "offline-context.h"
#include "pixels.h"
#include "pixelterms.h"
#include "programs.h"
#include "screen.h"
#include "tmux.h"
#include "view.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;
using gxtest::Vt;

const std::string kProg = progtest::program("glyphane-input");

// The banner is the last thing drawn before the loop starts.
constexpr char kBanner[] = "mash keys, yo.";

TEST(InputView, EachEventsLine) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;  // on the first event row (row 2: the top margin)
  };
  const Case cases[] = {
      {"a letter", "a", "acsu ASCII: [0x61 (097)] 'a'"},
      {"tab", "\t", "acsu ASCII: [0x09 (009)] '\u2409'"},
      {"escape", "\x1b", "acsu ASCII: [0x1b (027)] '\u241b'"},
      // The input layer reports Ctrl+] as ']' with ctrl, as it does Ctrl+A as 'A'.
      {"ctrl+]", "\x1d", "aCsu ASCII: [0x5d (093)] ']'"},
      {"a wide character", "\xf0\x9f\x98\x80", "acsu Unicode: [0x0001f600] '\U0001F600'"},
      {"up", "\x1b[A", "acsu Special: [0x11037a (1115002)] 'up'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start(progtest::checked(kProg)));
    ASSERT_TRUE(vt.wait_text(kBanner));
    ASSERT_TRUE(vt.send(c.bytes));
    ASSERT_TRUE(vt.wait_until([&](const Vt& v) { return v.row_text(2) == "  " + c.want; }, c.want));
    ASSERT_TRUE(vt.send("\x04"));
    ASSERT_TRUE(progtest::restored(vt, 0));
  }
}

TEST(InputView, AMouseClickInCellsInsideTheMargins) {
  Vt vt;
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(vt.wait_text(kBanner));
  ASSERT_TRUE(vt.send("\x1b[<0;11;6M"));
  ASSERT_TRUE(vt.wait_text("'mouse (button 1)'"));
  EXPECT_NE(vt.row_text(2).find("Special: [0x110441 (1115201)]"), std::string::npos)
      << vt.row_text(2);
  const std::string row = vt.row_text(2);
  EXPECT_EQ(row.substr(row.size() - 10), " x: 8 y: 3");
  EXPECT_EQ(row.size(), 78u);  // right-aligned on the plane, which ends at column 77
  ASSERT_TRUE(vt.send("\x04"));
  ASSERT_TRUE(progtest::restored(vt, 0));
}

TEST(InputView, EveryRowDimsOncePerEvent) {
  Vt vt;
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(vt.wait_text(kBanner));
  ASSERT_TRUE(vt.send("a"));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cell(2, 2).fg.r == 202; }, "202"));
  ASSERT_TRUE(vt.send("b"));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cell(3, 2).text == "a"; }, "line 2"));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cell(3, 2).fg.r == 202; }, "202"));
  EXPECT_EQ(vt.cell(3, 2).fg, (gxtest::Rgb{202, 202, 202}));
  EXPECT_EQ(vt.cell(2, 2).fg, (gxtest::Rgb{196, 196, 196}));
  ASSERT_TRUE(vt.send("\x04"));
  ASSERT_TRUE(progtest::restored(vt, 0));
}

TEST(InputView, LinesWrapAboveThePlot) {
  // 16 rows less the margins: a plane of 12, lines on its first 12 - 7 = 5 rows.
  Vt vt({.rows = 16});
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(vt.wait_text(kBanner));
  ASSERT_TRUE(vt.send("abcde"));
  ASSERT_TRUE(
      vt.wait_until([](const Vt& v) { return v.row_text(6).find("'e'") != std::string::npos; },
                    "the fifth line"));
  ASSERT_TRUE(vt.send("f"));
  ASSERT_TRUE(
      vt.wait_until([](const Vt& v) { return v.row_text(2).find("'f'") != std::string::npos; },
                    "the sixth line at the top"));
  // Row 7 is the plot's top row (its top label and printed sample): no event line there.
  EXPECT_EQ(vt.row_text(7).find('\''), std::string::npos) << vt.row_text(7);
  ASSERT_TRUE(vt.send("\x04"));
  ASSERT_TRUE(progtest::restored(vt, 0));
}

TEST(InputView, ASmallTerminalKeepsEveryLineOnItsFirstRow) {
  Vt vt({.rows = 9});  // a plane of 5 rows: every line on its first row
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  // The plot, at the top of so small a plane, covers the banner's row: its labels hide "keys".
  ASSERT_TRUE(vt.wait_text("waggle"));
  ASSERT_TRUE(vt.send("xy"));
  ASSERT_TRUE(vt.wait_text("'y'"));
  EXPECT_NE(vt.row_text(2).find("'y'"), std::string::npos);
  ASSERT_TRUE(vt.send("\x04"));
  ASSERT_TRUE(progtest::restored(vt, 0));
}

// The size is found when a frame is rendered; the ticker renders within 100 ms, and the next
// event's line is then clamped to the smaller plane, where it shows.
TEST(InputView, AShrinkingTerminalKeepsRunning) {
  Vt vt({.rows = 30});
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(vt.wait_text(kBanner));
  ASSERT_TRUE(vt.send("abcdefghijklmnop"));
  ASSERT_TRUE(vt.wait_text("'p'"));
  const size_t before = vt.output().size();
  ASSERT_TRUE(vt.resize(12, 60));
  // The frame at the new size ends on its last row (the 30-row frames ended on row 28).
  ASSERT_TRUE(vt.wait_output("\x1b[12;", before));
  ASSERT_TRUE(vt.send("q"));
  ASSERT_TRUE(vt.wait_text("'q'"));
  ASSERT_TRUE(vt.send("r"));
  ASSERT_TRUE(vt.wait_text("'r'"));
  ASSERT_TRUE(vt.send("\x04"));
  ASSERT_TRUE(progtest::restored(vt, 0));
}

TEST(InputView, ALocaleThatIsNotUtf8FallsBackToCUtf8) {
  Vt vt({.env = {{"LC_ALL", "C"}, {"LANG", "C"}}});
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(vt.wait_text(kBanner));
  ASSERT_TRUE(vt.send("\xc3\xa9"));
  ASSERT_TRUE(vt.wait_text("Unicode: [0x000000e9] '\u00e9'"));
  ASSERT_TRUE(vt.send("\x04"));
  ASSERT_TRUE(progtest::restored(vt, 0));
}

TEST(InputView, ControlCharactersShowAsTheirPictures) {
  // Ids 28 to 31 and 127 are control characters too: a plane refuses them raw, which would
  // end the view on one key.
  struct Case {
    uint32_t id;
    uint32_t shown;
  };
  const Case cases[] = {{1, 0x2401},  {9, 0x2409},  {27, 0x241b},  {28, 0x241c},
                        {29, 0x241d}, {31, 0x241f}, {127, 0x2421}, {'a', 'a'}};
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);  // %lc writes the pictures in UTF-8
  glyphane* gx = offline_context(20, 80);
  ASSERT_NE(gx, nullptr);
  ASSERT_EQ(offline_console_terminal(&gx->tcache), 0);
  gxpp::Plane stdn(glyphane_stdplane(gx));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(gxinput_view::printutf8(c.id), c.shown);
    gxinput ni{};
    ni.id = c.id;
    gxinput_view::Lines lines;
    EXPECT_EQ(gxinput_view::show_event(stdn, 0, ni, lines), 0);
  }
  EXPECT_STREQ(gxinput_view::gxkeystr(GXKEY_F59), "F59");
  EXPECT_STREQ(gxinput_view::gxkeystr(GXKEY_F60), "unknown");
  EXPECT_STREQ(gxinput_view::gxkeystr(GXKEY_BUTTON11), "mouse (button 11)");
  EXPECT_STREQ(gxinput_view::gxkeystr(GXKEY_MEDIA_PAUSE), "pause");
  EXPECT_EQ(gxinput_view::line_rows(3), 1);
  offline_context_free(gx);
}

// The last number on the plot's top row (the sample it prints), or -1.
double printed_sample(const Vt& vt, int row) {
  const std::string text = vt.row_text(row);
  const size_t end = text.find_last_of("0123456789");
  if (end == std::string::npos) {
    return -1;
  }
  size_t start = end;
  while (start > 0 &&
         (isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.')) {
    --start;
  }
  return atof(text.substr(start, end - start + 1).c_str());
}

TEST(InputView, ThePlotsSampleRisesAfterABurstAndFallsWhenIdle) {
#ifndef GX_HAVE_PLOTS
  GTEST_SKIP() << "this build has no plot widget";
#endif
  Vt vt;
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(vt.wait_text(kBanner));
  // 24 rows less the margins: a plane of 20, the plot's top row at its row 13 (screen 15).
  constexpr int kPlotRow = 2 + 20 - 7;
  ASSERT_TRUE(vt.send("abcdefghijklmnopqrst"));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return printed_sample(v, kPlotRow) > 0; },
                            "a sample above 0 after the burst"));
  // The ticker's zero samples take over once a second passes without events.
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return printed_sample(v, kPlotRow) == 0; },
                            "the sample back at 0", Millis{5000}));
  ASSERT_TRUE(vt.send("\x04"));
  ASSERT_TRUE(progtest::restored(vt, 0));
}

// The painted height of column x of a decoded sixel: its pixels from the bottom row up to the
// first unpainted one; -1 when one above that is painted (the bar has a gap).
int bar_height(const gxgfx::Sixel& s, int x) {
  int h = 0;
  while (h < s.rows && s.at(s.rows - 1 - h, x) >= 0) {
    ++h;
  }
  for (int y = 0; y < s.rows - h; ++y) {
    if (s.at(y, x) >= 0) {
      return -1;
    }
  }
  return h;
}

// Each channel of got within tolerance of want's.
testing::AssertionResult near_rgb(uint32_t got, uint32_t want, int tolerance) {
  for (int sh = 0; sh <= 16; sh += 8) {
    if (std::abs(static_cast<int>((got >> sh) & 0xff) - static_cast<int>((want >> sh) & 0xff)) >
        tolerance) {
      return testing::AssertionFailure() << std::hex << got << " is not near " << want;
    }
  }
  return testing::AssertionSuccess();
}

// On a sixel terminal (cells of 20x10 pixels) the plot is a bitmap: every frame's sixel is
// the plot plane's 6x56 cells (560x120 pixels) drawn at its top left (row 2 + 13, column
// 2 + 10, centred in the 76 columns within the margins); its bars rise from the bottom at the
// right edge, in the gradient from 0x4050b0 at the bottom to 0x40ffd0 at the top (channels in
// their order: blue above red at the bottom).
TEST(InputView, OnASixelTerminalThePlotIsASixel) {
#ifndef GX_HAVE_PLOTS
  GTEST_SKIP() << "this build has no plot widget";
#endif
  Vt vt({.timeout = Millis{20000}});  // a sixel a frame, slow under the sanitizers
  gxtest::script_terminal(vt, gxtest::SIXEL_TERMINAL);
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(vt.wait_text(kBanner));
  ASSERT_TRUE(vt.send("abcdefghij"));
  ASSERT_TRUE(
      vt.wait_until([](const Vt& v) { return v.row_text(11).find("'j'") != std::string::npos; },
                    "the tenth event's line"));
  const std::string out = vt.output();
  std::vector<std::string> sixels;
  for (const std::string& d : gxgfx::dcs_strings(out)) {
    if (d.find('q') != std::string::npos) {
      sixels.push_back(d);
    }
  }
  ASSERT_FALSE(sixels.empty()) << gxtest::escape_tail(out, 400);
  size_t from = 0;
  for (size_t i = 0; i < sixels.size(); ++i) {
    SCOPED_TRACE(i);
    const size_t at = out.find(sixels[i], from);
    ASSERT_NE(at, std::string::npos);
    from = at + sixels[i].size();
    gxtest::Screen screen(vt.rows(), vt.cols());
    screen.feed(std::string_view(out).substr(0, at));
    EXPECT_EQ(screen.cursor(), (gxtest::Pos{15, 12}));
  }
  const gxgfx::Sixel s = gxgfx::decode_sixel(sixels.back());
  ASSERT_EQ(s.error, "");
  EXPECT_EQ(s.width, 560);
  EXPECT_EQ(s.height, 120);
  // The ten events fell in one second or two, and the window moves a column a second: the
  // bars in the last ten columns, whole from the bottom, nothing left of them.
  int tallest = 550;
  for (int x = 0; x < 560; ++x) {
    const int bar = bar_height(s, x);
    if (x < 550) {
      EXPECT_EQ(bar, 0) << x;
    } else {
      EXPECT_GE(bar, 0) << x;
      tallest = bar > bar_height(s, tallest) ? x : tallest;
    }
  }
  const int h = bar_height(s, tallest);
  ASSERT_GT(h, 20) << "the tallest bar, a whole cell row at least";
  const uint32_t bottom = s.rgb.at(s.at(s.rows - 1, tallest));
  const uint32_t top = s.rgb.at(s.at(s.rows - h, tallest));
  // Sixel colours are percents, quantised into few registers here: near, not equal.
  EXPECT_TRUE(near_rgb(bottom, 0x4050b0, 40));
  EXPECT_TRUE(near_rgb(top, 0x40ffd0, 40));
  EXPECT_GT(bottom & 0xff, bottom >> 16) << std::hex << bottom;
  ASSERT_TRUE(vt.send("\x04"));
  ASSERT_TRUE(progtest::restored(vt, 0));
}

TEST(InputView, Usage) { progtest::refuses_bad_arguments(kProg); }

TEST(InputView, StopsCleanlyOnSigterm) {
  EXPECT_TRUE(progtest::sigterm_when(kProg, false, "ctrl+d exits."));
}

TEST(InputView, RefusesWithoutATerminal) { progtest::refuses_without_a_terminal(kProg); }

TEST(InputView, InTmux) {
  gxtest::Tmux tm;
  ASSERT_TRUE(tm.start({kProg}));
  ASSERT_TRUE(tm.wait_text(kBanner));
  ASSERT_TRUE(tm.send_keys({"a"}));
  ASSERT_TRUE(tm.wait_text("ASCII: [0x61 (097)] 'a'"));
  ASSERT_TRUE(tm.send_keys({"Up"}));
  ASSERT_TRUE(tm.wait_text("'up'"));
  ASSERT_TRUE(tm.send_keys({"F1"}));
  ASSERT_TRUE(tm.wait_text("'F1'"));
  ASSERT_TRUE(tm.send_keys({"C-]"}));
  ASSERT_TRUE(tm.wait_text("aCsu ASCII: [0x5d (093)] ']'"));
  ASSERT_TRUE(tm.send_text("\u00e9"));
  ASSERT_TRUE(tm.wait_text("Unicode: [0x000000e9] '\u00e9'"));
  ASSERT_TRUE(tm.send_keys({"C-d"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
}

}  // namespace
