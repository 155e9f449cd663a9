// reel, whiteout, mojibake, uniblock, xray and jungle as a user runs them: glyphane-demo in
// the test terminal (libvterm) at 80x24 and under tmux at 200x60, each alone and all six
// together, with their exit, the terminal's settings, the summary and the JSON; then what
// each draws: reel's tablets and keys, whiteout's first screen, mojibake's title,
// uniblock's headers and bar (in-process, so the last frame stays to be read), and jungle
// where the terminal takes palette changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "demo.h"
#include "demotest.h"
#include "tmux.h"
#include "vtpty.h"

namespace {

using gxtest::demo_argv;
using gxtest::find_col;
using gxtest::find_row;
using gxtest::kDemo;
using gxtest::Millis;
using gxtest::Rgb;
using gxtest::rgb;
using gxtest::Vt;

// The demos of the JSON's runs, in order.
std::string json_runs(const std::string& path) {
  const gxtest::CommandResult jq = gxtest::run_command(
      {"jq", "-r", ".\"glyphane-demo\".runs | keys_unsorted | join(\",\")", path}, Millis{5000});
  EXPECT_TRUE(jq.ok()) << jq.describe() << gxtest::read_file(path);
  std::string out = jq.out;
  while (!out.empty() && out.back() == '\n') {
    out.pop_back();
  }
  return out;
}

struct DemoRun {
  const char* letters;  // the demos named on the command line
  const char* runs;     // what the JSON holds: xray and jungle are skipped here
  const char* skipped;  // the rows that read SKIPPED
};
const DemoRun kRuns[] = {
    {"r", "reel", ""},
    {"w", "whiteout", ""},
    {"m", "mojibake", ""},
    {"u", "uniblock", ""},
    {"x", "", "xray"},
    {"j", "", "jungle"},
    {"rwmuxj", "reel,whiteout,mojibake,uniblock", "xray,jungle"},
};

// Each alone and all six together at -d 0: status 0, the terminal's settings back, xray
// and jungle (no palette changes here) SKIPPED in grey and left out of the JSON.
TEST(DemoTableDemos, EachAndAllInTheTestTerminal) {
  for (const DemoRun& s : kRuns) {
    SCOPED_TRACE(s.letters);
    gxtest::ReportDir dir;
    Vt vt({.rows = 24, .cols = 80, .timeout = Millis{30000}, .stty = true});
    ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0", "-J", dir.path(), s.letters})));
    ASSERT_TRUE(vt.finish(0, Millis{60000}));
    EXPECT_EQ(vt.stty(), vt.initial_stty());
    EXPECT_EQ(json_runs(dir.path()), s.runs);
    if (strchr(s.letters, 'u')) {
      // one frame a chunk
      const gxtest::CommandResult jq = gxtest::run_command(
          {"jq", "-r", ".\"glyphane-demo\".runs.uniblock.frames", dir.path()}, Millis{5000});
      EXPECT_EQ(jq.out, "70\n") << jq.describe();
    }
    for (const std::string name : {"xray", "jungle"}) {
      if (std::string(s.skipped).find(name) == std::string::npos) {
        continue;
      }
      const int y = find_row(vt, "│" + std::string(8 - name.size(), ' ') + name + "│");
      ASSERT_GE(y, 0) << vt.screen_text();
      EXPECT_NE(vt.row_text(y).find("SKIPPED"), std::string::npos);
      EXPECT_EQ(vt.cell(y, 5).fg, rgb(0xbbbbbb));
    }
  }
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
    s.pop_back();
  }
  return s;
}

// The same under tmux at 200x60, started from a shell: stty -g before and after.
TEST(DemoTableDemos, EachAndAllUnderTmux) {
  for (const DemoRun& s : kRuns) {
    SCOPED_TRACE(s.letters);
    gxtest::ReportDir dir;
    const std::string base = dir.path();
    const std::string line = "stty -g > " + base + ".before; " + kDemo + " -c -d 0 -J " + base +
                             " " + s.letters + " 2> " + base + ".err; echo $? > " + base +
                             ".status; stty -g > " + base + ".after";
    gxtest::Tmux tm(
        {.rows = 60, .cols = 200, .timeout = Millis{30000}, .env = {{"LANG", "C.UTF-8"}}});
    ASSERT_TRUE(tm.start({line}));
    ASSERT_TRUE(tm.wait_exit(Millis{60000}));
    EXPECT_EQ(trimmed(gxtest::read_file(base + ".status")), "0")
        << gxtest::read_file(base + ".err");
    EXPECT_FALSE(gxtest::read_file(base + ".before").empty());
    EXPECT_EQ(gxtest::read_file(base + ".before"), gxtest::read_file(base + ".after"));
    EXPECT_EQ(json_runs(base), s.runs);
    const std::string screen = tm.screen();
    for (const std::string name : {"xray", "jungle"}) {
      if (std::string(s.skipped).find(name) != std::string::npos) {
        const size_t at = screen.find("│" + std::string(8 - name.size(), ' ') + name + "│");
        ASSERT_NE(at, std::string::npos) << screen;
        EXPECT_NE(screen.substr(at, screen.find('\n', at) - at).find("SKIPPED"), std::string::npos);
      }
    }
  }
}

// Reel at 24 rows: the count at (2, 2) and the tablets' headers; q ends it ABORTED.
TEST(DemoTableDemos, ReelAbortedByQ) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "30", "r"})));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return find_col(v, 2, "3 tablets") == 2; },
                            "3 tablets at (2, 2)"));
  ASSERT_TRUE(vt.wait_text("[#"));
  ASSERT_TRUE(gxtest::press_until(
      vt, [&] { return static_cast<bool>(vt.unichar('a')); },
      [](const Vt& v) { return find_col(v, 2, "4 tablets") == 2; }, "4 tablets"));
  ASSERT_TRUE(gxtest::press_until(
      vt, [&] { return static_cast<bool>(vt.key(VTERM_KEY_DEL)); },
      [](const Vt& v) { return find_col(v, 2, "3 tablets") == 2; }, "3 tablets after DEL"));
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
  const int y = find_row(vt, "│    reel│");
  ASSERT_GE(y, 0) << vt.screen_text();
  EXPECT_NE(vt.row_text(y).find("ABORTED"), std::string::npos);
}

// At -d 0.5 reel runs out by itself (5 x 0.5 s): status 0, the row neither aborted nor
// skipped.
TEST(DemoTableDemos, ReelRunsOutByItself) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0.5", "r"})));
  ASSERT_TRUE(vt.finish(0));
  const int y = find_row(vt, "│    reel│");
  ASSERT_GE(y, 0) << vt.screen_text();
  EXPECT_EQ(vt.row_text(y).find("ABORTED"), std::string::npos);
  EXPECT_EQ(vt.row_text(y).find("SKIPPED"), std::string::npos);
}

// The number of rows and columns of a screen model or test terminal whose text cells are
// black, and brighter, on (20, 20, 20): whiteout's text where no worm passed, and where one did.
template <typename S>
std::pair<int, int> black_and_lit(const S& screen) {
  std::pair<int, int> black_lit{0, 0};
  for (int r = 1; r < screen.rows(); ++r) {
    for (int c = 0; c < screen.cols(); ++c) {
      const gxtest::Cell cell = screen.cell(r, c);
      if (cell.text.empty() || cell.bg != (Rgb{20, 20, 20})) {
        continue;
      }
      (cell.fg == (Rgb{0, 0, 0}) ? black_lit.first : black_lit.second)++;
    }
  }
  return black_lit;
}

// Whiteout's first screen at 80x24, read under tmux: tmux draws some of its clusters over
// more columns than the library counts (the spacing marks of Indic scripts, skin tones), and
// after each the library sets the cursor's whole position again, so no row drifts onto the
// next and the screen never scrolls. The text is black on
// (20, 20, 20) where no worm passed, brighter where one did; the statistics panel at (2, 4)
// with " 080x024 (1/5) " in its upper tab. A row's columns still move right by what the text
// to their left gained in the capture's model.
TEST(DemoTableDemos, WhiteoutFirstScreen) {
  gxtest::Tmux tm({.rows = 24, .cols = 80, .timeout = Millis{30000}, .env = {{"LANG", "C.UTF-8"}}});
  ASSERT_TRUE(tm.start({kDemo + " -c -d 3 w"}));
  ASSERT_TRUE(tm.wait_text("080x024 (1/5) "));
  // The worms' first trails, waited for capture by capture.
  gxtest::Screen screen(24, 80);
  std::pair<int, int> counts{0, 0};
  for (int tries = 0; tries < 50 && counts.second == 0; ++tries) {
    ASSERT_TRUE(tm.capture_screen(screen));
    counts = black_and_lit(screen);
  }
  EXPECT_GT(counts.first, 100) << screen.screen_text();
  EXPECT_GT(counts.second, 0) << screen.screen_text();
  const int tabrow = 3;
  ASSERT_EQ(find_row(screen, "080x024 (1/5) "), tabrow) << screen.screen_text();
  const int tab = find_col(screen, tabrow, "080x024 (1/5) ") - 1;
  EXPECT_GE(tab, 8);
  EXPECT_EQ(screen.cell(tabrow, tab + 1).fg, (Rgb{64, 128, 240}));
  EXPECT_TRUE(screen.cell(tabrow, tab + 1).italic);
  EXPECT_GE(find_col(screen, tabrow - 1, "╔═══════════════╗"), 7);
  EXPECT_GE(find_col(screen, tabrow + 1, "╭──"), 4);
}

// In the test terminal: five screens, each as long as the delay, then 0.
TEST(DemoTableDemos, WhiteoutScreens) {
  gxtest::ReportDir dir;
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0.6", "-J", dir.path(), "w"})));
  ASSERT_TRUE(vt.finish(0));
  const gxtest::CommandResult jq = gxtest::run_command(
      {"jq", "-r", ".\"glyphane-demo\".runs.whiteout.ns", dir.path()}, Millis{5000});
  ASSERT_TRUE(jq.ok()) << jq.describe();
  const double secs = std::stod(jq.out) / 1e9;
  EXPECT_GE(secs, 5 * 0.6);
  EXPECT_LT(secs, 5 * 0.6 + 2.0);
}

// Mojibake's title: three centred lines in their colours, over the panels passing by; every
// panel passes and the demo ends with 0.
TEST(DemoTableDemos, MojibakeTitle) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0.1", "m"})));
  ASSERT_TRUE(vt.wait_text("Not all symbols are emoji"));
  struct Line {
    int row;
    const char* text;
    uint32_t colour;
  };
  const Line lines[] = {
      {2, "mojibake", 0xe0b0b0},
      {3, "Display of emoji depends upon terminal, font, and font rendering engine.", 0xa0ffff},
      {4, "Not all symbols are emoji, and not all emoji map to a single code point.", 0xe0a0a0},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.text);
    const int x = find_col(vt, l.row, l.text);
    EXPECT_EQ(vt.cell(l.row, x).fg, rgb(l.colour));
    EXPECT_TRUE(vt.cell(l.row, x).bold);
    if (l.row > 2) {
      EXPECT_EQ(x, 4);  // 72 columns centred in the 74 of the title at column 3
    }
  }
  ASSERT_TRUE(vt.finish(0, Millis{60000}));
  const int y = find_row(vt, "│mojibake│");
  ASSERT_GE(y, 0) << vt.screen_text();
  EXPECT_EQ(vt.row_text(y).find("FAILED"), std::string::npos);
}

// In-process, with a HUD so that q ends the chunk's pause: the first header in its colour,
// then q.
TEST(DemoTableDemos, UniblockFirstHeader) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start([] {
    glyphane_options opts{};
    opts.flags = GXOPTION_SUPPRESS_BANNER;
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr || input_dispatcher(gx)) {
      return 2;
    }
    demodelay = timespec{30, 0};
    EXPECT_NE(hud_create(gx), nullptr);
    EXPECT_EQ(unicodeblocks_demo(gx), 1);
    (void)hud_destroy();
    (void)stop_input();
    return glyphane_stop(gx);
  }));
  const std::string first = "Unicode points 0x00000—0x00200 (0—512)";
  const std::string names = "Basic Latin, Latin 1 Supplement, Latin Extended";
  // The header may show before the rest of its frame has arrived: both are waited for.
  ASSERT_TRUE(
      vt.wait_until([&](const Vt& v) { return find_row(v, first) >= 0 && find_row(v, names) >= 0; },
                    "the first chunk's header and names"));
  const int x = find_col(vt, 3, first);
  EXPECT_EQ(x, (80 - 38) / 2);
  EXPECT_EQ(vt.cell(3, x).fg, rgb(0xbde8f6));
  EXPECT_GE(find_row(vt, names), 22);
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// In-process at no delay, the last frame left on the screen: 70 renders, the last header,
// and the bar full: vertical, 19 by 1 at (4, 1) on 24 rows; horizontal, 20 columns at row 24
// on 60.
TEST(DemoTableDemos, UniblockLastChunkAndBar) {
  struct Case {
    int rows, cols;
    int bary, barx, barrows, barcols;
  };
  const Case cases[] = {{24, 80, 4, 1, 19, 1}, {60, 200, 24, 90, 1, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    Vt vt({.rows = c.rows, .cols = c.cols, .timeout = Millis{20000}});
    ASSERT_TRUE(vt.start([] {
      glyphane_options opts{};
      opts.flags = GXOPTION_SUPPRESS_BANNER;
      glyphane* gx = glyphane_core_init(&opts, nullptr);
      if (gx == nullptr || input_dispatcher(gx)) {
        return 2;
      }
      demodelay = timespec{0, 0};
      EXPECT_EQ(unicodeblocks_demo(gx), 0);
      gxstats st{};
      glyphane_stats(gx, &st);
      EXPECT_EQ(st.renders, 70u);
      // libvterm's older width tables draw some of the newer emoji a column narrower or
      // wider than the library counts them, which can scroll the test terminal; a frame
      // that writes only what changed leaves that as it is. The last frame is written
      // whole once more.
      EXPECT_EQ(glyphane_refresh(gx, nullptr, nullptr), 0);
      (void)gxtest::write_all(STDOUT_FILENO, "\x1b]2;done\x07");
      gxinput ni{};
      const timespec limit = ns_to_ts(now_ns() + 10000000000ull);
      (void)glyphane_get(gx, &limit, &ni);  // the terminal reads the last frame meanwhile
      (void)stop_input();
      return glyphane_stop(gx);
    }));
    ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.title() == "done"; }, "the last chunk"));
    const std::string last = "Unicode points 0x1fa00—0x1fc00";
    const int y = find_row(vt, last);
    ASSERT_EQ(y, 3) << vt.screen_text();
    EXPECT_EQ(vt.cell(3, find_col(vt, 3, last)).fg, rgb(0xbde8f6));
    EXPECT_GE(find_row(vt, "Chess Symbols, Symbols and Pictographs Extended-A"), 22);
    // Full: every cell the gradient's halves. libvterm's older width tables wrap some rows
    // of this chunk's newer emoji into the next row's first columns, over the vertical bar;
    // the bar's ends stand clear of that.
    const auto full = [&](int r, int k) {
      const std::string t = vt.cell(c.bary + r, c.barx + k).text;
      return t == "█" || t == "▀";
    };
    int filled = 0;
    for (int r = 0; r < c.barrows; ++r) {
      for (int k = 0; k < c.barcols; ++k) {
        filled += full(r, k);
      }
    }
    EXPECT_TRUE(full(0, 0)) << vt.screen_text();
    EXPECT_TRUE(full(c.barrows - 1, c.barcols - 1)) << vt.screen_text();
    EXPECT_GE(filled, c.barrows * c.barcols - 2) << vt.screen_text();
    EXPECT_EQ(vt.cell(c.bary - 1, c.barx - 1).text, "╭");
    EXPECT_EQ(vt.cell(c.bary - 1, c.barx - 1).fg, rgb(0x00dede));
    EXPECT_EQ(vt.cell(c.bary + c.barrows, c.barx + c.barcols).text, "╯");
    ASSERT_TRUE(vt.send("q"));
    ASSERT_TRUE(vt.finish(0));
  }
}

// With xterm's answers scripted the palette can change: jungle runs, programs entries with
// OSC 4 frame by frame, and the palette is reset (OSC 104) once at the end.
TEST(DemoTableDemos, JungleWhereThePaletteChanges) {
  gxtest::ReportDir dir;
  Vt vt({.rows = 24, .cols = 80, .mute = true, .timeout = Millis{20000}, .stty = true});
  vt.script("\x1b[>0q", "\x1bP>|XTerm(379)\x1b\\");
  vt.script("\x1b[c", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
  vt.script("\x1b[6n", "\x1b[1;1R");  // the banner's cursor location
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0.2", "-J", dir.path(), "j"})));
  ASSERT_TRUE(vt.finish(0));
  EXPECT_EQ(vt.stty(), vt.initial_stty());
  EXPECT_EQ(json_runs(dir.path()), "jungle");
  const std::string& out = vt.output();
  const size_t first = out.find("\x1b]4;");
  const size_t reset = out.find("\x1b]104\x1b\\");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(reset, std::string::npos);
  EXPECT_GT(reset, out.rfind("\x1b]4;"));
  EXPECT_EQ(out.find("\x1b]104\x1b\\", reset + 1), std::string::npos);
  // The rain's first range turns: entry 141 is programmed in more than one colour.
  size_t programs = 0;
  for (size_t at = out.find("\x1b]4;141;"); at != std::string::npos;
       at = out.find("\x1b]4;141;", at + 1)) {
    ++programs;
  }
  EXPECT_GT(programs, 1u);
}

}  // namespace
