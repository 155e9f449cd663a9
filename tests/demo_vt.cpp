// glyphane-demo as a user runs it, in the test terminal (libvterm): the usage text, the
// screens of the HUD, the windows and the demos, input through the real path (q, Ctrl+R,
// the toggles, a drag), the summary table on the normal screen and the JSON summary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "demoseq.h"
#include "demotest.h"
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

// The first row whose text begins with start; -1 when none does.
int row_starting(const Vt& vt, const std::string& start) {
  for (int r = 0; r < vt.rows(); ++r) {
    if (vt.row_text(r).rfind(start, 0) == 0) {
      return r;
    }
  }
  return -1;
}

// The HUD's top-left corner at (y, x), and the demo it names on its first line.
bool hud_at(const Vt& vt, int y, int x, const std::string& name) {
  const gxtest::Cell corner = vt.cell(y, x);
  if (corner.text != "╭" || corner.fg != rgb(0xf0c0c0) || vt.cell(y + 4, x + 24).text != "╯") {
    return false;
  }
  return find_col(vt, y + 1, name) == x + 16;
}

// Waits until the HUD's first line names the demo.
testing::AssertionResult wait_demo(Vt& vt, const std::string& name) {
  return vt.wait_until([&](const Vt& v) { return find_row(v, name) >= 0; }, "demo " + name,
                       Millis{20000});
}

TEST(DemoVt, UsageWithColoursAndCircledLetters) {
  Vt vt({.rows = 24, .cols = 120});
  ASSERT_TRUE(vt.start(demo_argv({"-h"})));
  ASSERT_TRUE(vt.finish(0));
  const int usage = find_row(vt, "usage: ");
  ASSERT_GE(usage, 0) << vt.screen_text();
  EXPECT_EQ(vt.cell(usage, 0).fg, rgb(0x00c0c0));
  EXPECT_EQ(vt.cell(usage, find_col(vt, usage, kDemo)).fg, rgb(0x80ff80));
  EXPECT_EQ(vt.cell(usage, find_col(vt, usage, "-hVkc")).fg, rgb(0xffff80));
  EXPECT_EQ(vt.cell(usage, find_col(vt, usage, "[")).fg, rgb(0x808080));
  const int list = find_row(vt, "ⓐ nimate");
  ASSERT_GE(list, 0) << vt.screen_text();
  EXPECT_EQ(vt.row_text(list), " ⓐ nimate  ⓑ ox      ⓒ obalt   ⓓ ragon   ⓔ agle");
  EXPECT_EQ(vt.cell(list, 1).fg, rgb(0xffff80));
  EXPECT_EQ(vt.cell(list, 3).fg, rgb(0xffffff));
  const int help = find_row(vt, " -h|--help: this message");
  ASSERT_GE(help, 0);
  EXPECT_EQ(vt.cell(help, 1).fg, rgb(0xffff80));
  EXPECT_EQ(vt.cell(help, find_col(vt, help, "this")).fg, rgb(0xffffff));
  EXPECT_GE(find_row(vt, " ⓥ iew     ⓦ hiteout ⓧ ray     ⓨ ield    ⓩ oo"), 0);
  EXPECT_GE(find_row(vt, " default spec: ixetunchmdbkywjgarvlsfqzo"), 0);
}

TEST(DemoVt, TooSmallTerminals) {
  struct Case {
    const char* name;
    int rows, cols;
    const char* message;
  };
  const Case cases[] = {
      {"23 rows", 23, 80, "At least a 24x76 terminal is required (current: 23x80)\n"},
      {"75 columns", 24, 75, "At least a 24x76 terminal is required (current: 24x75)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt({.rows = c.rows, .cols = c.cols});
    ASSERT_TRUE(vt.start(demo_argv({"-d", "0", "g"})));
    ASSERT_TRUE(vt.finish(1));
    EXPECT_NE(vt.stderr_output().find(c.message), std::string::npos) << vt.stderr_output();
    EXPECT_FALSE(vt.altscreen());
    EXPECT_TRUE(vt.cursor_visible());
  }
}

// During sliders' first pause: the HUD naming it, chunk 01's corner, the about window and
// the debug window, each shown and then removed.
TEST(DemoVt, OverlaysDuringAPause) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{10000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "30", "s"})));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return hud_at(v, 12, 27, "sliders"); },
                            "the HUD at (12, 27) naming sliders"));
  // Chunk 01 at (wastey + 1, wastex + 1): its frame's corner in its upper-left colour.
  EXPECT_EQ(vt.cell(3, 4).text, "╔");
  EXPECT_EQ(vt.cell(3, 4).fg, (Rgb{64, 225, 64}));
  EXPECT_EQ(find_col(vt, 4, "01"), 6);  // centred in the 3 x 6 chunk

  ASSERT_TRUE(vt.unichar('u', VTERM_MOD_CTRL));
  // The whole window: its text, and the frame's last corner, which comes out last.
  ASSERT_TRUE(vt.wait_until(
      [](const Vt& v) {
        return find_col(v, 4, "glyphane-demo 2.4.97") >= 0 && v.cell(11, 59).text == "╯";
      },
      "the about window"));
  EXPECT_EQ(find_col(vt, 4, "glyphane-demo 2.4.97"), 30);  // centred in columns 20 to 59
  EXPECT_EQ(vt.cell(4, 30).fg, rgb(0x11ffff));
  EXPECT_EQ(vt.cell(3, 20).text, "╭");
  EXPECT_EQ(vt.cell(3, 20).fg, rgb(0xc020c0));
  EXPECT_EQ(vt.cell(11, 59).text, "╯");
  EXPECT_GE(find_col(vt, 8, "q quit"), 0);
  ASSERT_TRUE(vt.unichar('u', VTERM_MOD_CTRL));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return find_row(v, "glyphane-demo 2.4.97") < 0; },
                            "the about window removed"));

  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// Alt+d shows the debug dump of piles and planes in a window as tall as the dump, ending
// in its hint; Alt+d again removes it. During dragon's first pause the dump is short.
TEST(DemoVt, DebugWindow) {
  Vt vt({.rows = 40, .cols = 90, .timeout = Millis{10000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "30", "d"})));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return hud_at(v, 28, 32, "dragon"); },
                            "the HUD naming dragon"));
  ASSERT_TRUE(vt.unichar('d', VTERM_MOD_ALT));
  ASSERT_TRUE(vt.wait_text("Press Alt+d to hide this window"));
  const int last = find_row(vt, "Press Alt+d to hide this window");
  const int first = find_row(vt, "glyphane debug state");
  EXPECT_EQ(first, 3);  // the window's row
  EXPECT_GT(last, first);
  EXPECT_NE(find_row(vt, " hud"), -1);
  EXPECT_EQ(vt.cell(first, 10).bg, rgb(0xffffe5));
  EXPECT_EQ(vt.cell(first, 10).fg, rgb(0x0a0a0a));
  ASSERT_TRUE(vt.unichar('d', VTERM_MOD_ALT));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return find_row(v, "Press Alt+d") < 0; },
                            "the debug window removed"));
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// H and P hide the HUD and the plot and bring them back; a press on the HUD, drags and a
// release move it by the pointer's offset.
TEST(DemoVt, TogglesAndDrag) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{10000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "30", "s"})));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return hud_at(v, 12, 27, "sliders"); },
                            "the HUD naming sliders"));
  ASSERT_TRUE(vt.unichar('H'));
  ASSERT_TRUE(
      vt.wait_until([](const Vt& v) { return v.cell(12, 27).text != "╭"; }, "the HUD hidden"));
  ASSERT_TRUE(vt.unichar('H'));
  ASSERT_TRUE(
      vt.wait_until([](const Vt& v) { return hud_at(v, 12, 27, "sliders"); }, "the HUD back"));

  // The plot's plane blends 0x201040 over the bottom six rows, columns 4 to 75; with the
  // plot widgets its title stands on the plane's top row.
#if GX_HAVE_PLOTS
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return find_col(v, 18, "frames per second") > 4; },
                            "the plot's title"));
#endif
  const Rgb shown = vt.cell(23, 2 + 4 + 10).bg;
  ASSERT_TRUE(vt.unichar('P'));
  ASSERT_TRUE(
      vt.wait_until([&](const Vt& v) { return v.cell(23, 16).bg != shown; }, "the plot hidden"));
  EXPECT_EQ(find_row(vt, "frames per second"), -1);
  ASSERT_TRUE(vt.unichar('P'));
  ASSERT_TRUE(
      vt.wait_until([&](const Vt& v) { return v.cell(23, 16).bg == shown; }, "the plot back"));

  // libvterm applies only the first mode of "\e[?1002;1006h", so the SGR reports are written
  // here: press on the HUD's frame at (13, 30), drag to (10, 20), release there.
  ASSERT_TRUE(vt.send("\x1b[<0;31;14M"));
  ASSERT_TRUE(vt.send("\x1b[<32;26;12M"));
  ASSERT_TRUE(vt.send("\x1b[<32;21;11M"));
  ASSERT_TRUE(vt.send("\x1b[<0;21;11m"));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return hud_at(v, 9, 17, "sliders"); },
                            "the HUD moved by (-3, -10)"));
  // Released: further motion moves nothing.
  ASSERT_TRUE(vt.send("\x1b[<32;41;16M"));
  vt.pump_for(Millis{100});
  EXPECT_TRUE(hud_at(vt, 9, 17, "sliders"));
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// q during the third demo of "ghsa": the third ABORTED, the fourth SKIPPED with zero time,
// status 0; the table on the normal screen with the colours of each result.
TEST(DemoVt, QuitDuringTheThirdDemo) {
  gxtest::ReportDir dir;
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0.02", "-J", dir.path(), "ghsa"})));
  ASSERT_TRUE(wait_demo(vt, "sliders"));
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
  EXPECT_FALSE(vt.altscreen());
  EXPECT_TRUE(vt.cursor_visible());
  const int header =
      find_row(vt, "             runtime│ frames│output(B)│    FPS│%r│%a│%w│TheoFPS║");
  ASSERT_GE(header, 0) << vt.screen_text();
  EXPECT_EQ(vt.cell(header, 13).fg, rgb(0xffffff));
  EXPECT_EQ(vt.cell(header, 20).fg, (Rgb{178, 102, 255}));
  EXPECT_EQ(vt.row_text(header + 1),
            "══╤════════╤════════╪═══════╪═════════╪═══════╪══╪══╪══╪═══════╣");
  struct Row {
    const char* start;
    const char* status;
    uint32_t colour;
  };
  const Row rows[] = {{" 1│    grid│", "", 0x32cd32},
                      {" 2│ highcon│", "", 0x32cd32},
                      {" 3│ sliders│", "ABORTED", 0xffaa22},
                      {" 4│ animate│   0.00s│      0│", "SKIPPED", 0xbbbbbb}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.start);
    const int y = find_row(vt, r.start);
    ASSERT_GE(y, 0) << vt.screen_text();
    const std::string text = vt.row_text(y);
    EXPECT_EQ(text.substr(text.size() - std::string(r.status).size()), r.status);
    EXPECT_EQ(vt.cell(y, 1).fg, rgb(r.colour));
    EXPECT_EQ(vt.cell(y, 2).fg, (Rgb{178, 102, 255}));
    EXPECT_EQ(vt.cell(y, 5).fg, rgb(r.colour));
  }
  EXPECT_GE(find_row(vt, "══╧════════╧════════╪═══════╪═════════╪═══════╧══╧══╧══╧═══════╝"), 0);
  const int totals = find_row(vt, "            ");
  EXPECT_GE(totals, 0);
  // Only the demos that finished and rendered are in the JSON.
  const gxtest::CommandResult jq =
      gxtest::run_command({"jq", "-c", ".\"glyphane-demo\".runs | keys", dir.path()}, Millis{5000});
  ASSERT_TRUE(jq.ok()) << jq.describe();
  EXPECT_EQ(jq.out, "[\"grid\",\"highcon\"]\n");
}

// Ctrl+R stops the run and starts it again; the table shows the last run only.
TEST(DemoVt, RestartShowsOneRun) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0.5", "ds"})));
  ASSERT_TRUE(wait_demo(vt, "sliders"));
  ASSERT_TRUE(vt.unichar('r', VTERM_MOD_CTRL));
  // The new run starts with dragon again; the HUD keeps the aborted sliders below it.
  ASSERT_TRUE(vt.wait_until(
      [](const Vt& v) {
        const int d = find_row(v, "dragon");
        const int s = find_row(v, "sliders");
        return d >= 0 && s > d;
      },
      "dragon running again above the aborted sliders", Millis{20000}));
  ASSERT_TRUE(vt.finish(0, Millis{30000}));
  EXPECT_GE(find_row(vt, " 1│  dragon│"), 0) << vt.screen_text();
  const int s = find_row(vt, " 2│ sliders│");
  ASSERT_GE(s, 0) << vt.screen_text();
  EXPECT_EQ(vt.row_text(s).find("ABORTED"), std::string::npos);
  EXPECT_EQ(row_starting(vt, " 3│"), -1);
}

// Grid's last frame: every cell of its double grid in (127, 255, 127), left where sliders
// does not draw (row 1, and column 0 beside the plot).
TEST(DemoVt, GridsLastFrame) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "30", "gs"})));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return hud_at(v, 12, 27, "sliders"); },
                            "sliders after grid", Millis{20000}));
  struct Probe {
    int y, x;
    const char* glyph;
  };
  const Probe probes[] = {{1, 0, "╔"}, {1, 1, "╦"}, {1, 79, "╗"}, {10, 0, "╠"}, {23, 0, "╚"}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.glyph);
    EXPECT_EQ(vt.cell(p.y, p.x).text, p.glyph);
    EXPECT_EQ(vt.cell(p.y, p.x).fg, (Rgb{127, 255, 127}));
  }
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// At -d 0 the frame counts are exact: grid 768, high-contrast N / 2 + 1 (921 for
// N = 23 x 80 at 80x24), sliders 201; qrcode never renders and is left out. At 200x60 grid
// and high-contrast write more than libvterm reads in a test's time under the sanitizers;
// the benchmark counts them there.
TEST(DemoVt, JsonAtNoDelay) {
  struct Case {
    const char* name;
    int rows, cols;
    const char* spec;
    const char* want;
  };
  const Case cases[] = {
      {"80x24", 24, 80, "ghsq", "ghsq xterm-256color 24 80 grid,highcon,sliders 768 921 201\n"},
      {"200x60", 60, 200, "sq", "sq xterm-256color 60 200 sliders null null 201\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxtest::ReportDir dir;
    Vt vt({.rows = c.rows,
           .cols = c.cols,
           .timeout = Millis{30000},
           .env = {{"TERM", "xterm-256color"}}});
    ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0", "-J", dir.path(), c.spec})));
    ASSERT_TRUE(vt.finish(0, Millis{60000}));
    const std::string q =
        "[.\"glyphane-demo\" | .spec, .TERM, .rows, .cols, (.runs | keys_unsorted | join(\",\")),"
        " .runs.grid.frames // \"null\", .runs.highcon.frames // \"null\", .runs.sliders.frames] | "
        "join(\" \")";
    const gxtest::CommandResult jq = gxtest::run_command({"jq", "-r", q, dir.path()}, Millis{5000});
    ASSERT_TRUE(jq.ok()) << jq.describe() << gxtest::read_file(dir.path());
    EXPECT_EQ(jq.out, c.want);
  }
}

}  // namespace

namespace {

// The whole sequence of this tree's demos with a restart and a quit: under the sanitizer
// build this is the run whose leaks and faults fail the test.
TEST(DemoVt, SequenceWithRestartAndQuit) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{60000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0.05", "adghsq"})));
  ASSERT_TRUE(wait_demo(vt, "dragon"));
  ASSERT_TRUE(vt.unichar('r', VTERM_MOD_CTRL));
  ASSERT_TRUE(vt.wait_until(
      [](const Vt& v) {
        const int a = find_row(v, "animate");
        const int d = find_row(v, "dragon");
        return a >= 0 && d > a;
      },
      "animate again above the aborted dragon"));
  ASSERT_TRUE(wait_demo(vt, "highcon"));
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
  EXPECT_GE(find_row(vt, "ABORTED"), 0) << vt.screen_text();
  EXPECT_EQ(row_starting(vt, " 7│"), -1);
}

}  // namespace

namespace {

// The whole default sequence with every picture of the data directory, paced and unpaced
// (under the sanitizers the unpaced run is the one whose leaks and faults fail the test):
// status 0, the terminal's settings as they were, 25 rows that add up (the first ones in the
// scrollback) and the JSON of the demos that ran.
void default_sequence(const char* delay) {
  gxtest::ReportDir dir;
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{120000}, .stty = true});
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(vt.start(
      demo_argv({"-c", "-d", delay, "-p", GX_TEST_BINARY_DIR "/../data", "-J", dir.path()})));
  ASSERT_TRUE(vt.finish(0, Millis{300000}));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(vt.stty(), vt.initial_stty());
  EXPECT_FALSE(vt.altscreen());
  EXPECT_TRUE(vt.cursor_visible());
  std::string text;
  for (const std::string& line : vt.scrollback()) {
    text += line + "\n";
  }
  text += vt.screen_text();
  EXPECT_TRUE(gxtest::default_sequence_ok(gxtest::summary_table(text), dir.path(), wall)) << text;
}

TEST(DemoVt, DefaultSequencePaced) {
  if (gxtest::kSanitizedBuild) {
    GTEST_SKIP() << "the unpaced run is the sanitizers' one";
  }
  default_sequence("0.05");
}

TEST(DemoVt, DefaultSequenceUnpaced) { default_sequence("0"); }

}  // namespace
