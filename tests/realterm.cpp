// The library in real terminals: xterm, kitty and mlterm under Xvfb, foot under a headless
// sway. In each, tests/progs/realterm starts a context; the test checks what start-up
// identified, finds the scene's colours and shapes on a screenshot, types keys and clicks with
// xdotool (X terminals) and reads the events that arrived, changes a palette entry where the
// terminal takes it, and after stop finds the normal screen back, the palette reset and the
// terminal's settings as they were. A terminal or server that cannot start fails the test
// with the reason.
#include "realterm.h"

#include <glyphane/glyphane.h>
#include <glyphane/gxkeys.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command.h"

namespace {

using gxtest::Image;
using gxtest::Millis;
using gxtest::Rect;
using gxtest::Rgb;

const std::string kProgram = GX_TEST_BINARY_DIR "/progs/realterm";

// The scene tests/progs/realterm draws (see there).
constexpr Rgb MARK = {0xff, 0x80, 0x00};         // (0,0)-(1,3)
constexpr Rgb NORMAL_MARK = {0xff, 0x00, 0xff};  // the normal screen's (0,0)-(0,5)
constexpr Rgb BARS[] = {{0xff, 0, 0},    {0, 0xff, 0},    {0, 0, 0xff},       {0xff, 0xff, 0},
                        {0, 0xff, 0xff}, {0xff, 0, 0xff}, {0xff, 0xff, 0xff}, {0x80, 0x80, 0x80}};
constexpr Rgb TEXT = {0xff, 0xff, 0x00};
constexpr Rgb BOX = {0x00, 0xff, 0xff};
constexpr Rgb PALETTE_NEW = {0x20, 0x80, 0xff};
constexpr Millis kStartLimit{20000};  // a terminal's start, the program's start-up included
constexpr Millis kLimit{5000};        // every other wait

// One key typed with xdotool and the event lines it must produce, as the program writes
// them ("ID aA sS cC tT yY xX").
struct Typed {
  std::string key;
  std::vector<std::string> events;
};

std::string ev(uint32_t id, bool alt, bool shift, bool ctrl, int type = 0, int y = 0, int x = 0) {
  char buf[96];
  snprintf(buf, sizeof(buf), "0x%x a%d s%d c%d t%d y%d x%d", id, alt, shift, ctrl, type, y, x);
  return buf;
}

// The keys, for terminals that send legacy escapes: one event each.
const std::vector<Typed> LEGACY_KEYS = {
    {"shift+Tab", {ev('\t', 0, 1, 0)}},         {"alt+x", {ev('x', 1, 0, 0)}},
    {"ctrl+Right", {ev(GXKEY_RIGHT, 0, 0, 1)}}, {"alt+shift+Up", {ev(GXKEY_UP, 1, 1, 0)}},
    {"F5", {ev(GXKEY_F05, 0, 0, 0)}},           {"alt+F1", {ev(GXKEY_F01, 1, 0, 0)}},
};

// kitty with the keyboard flags the start-up batch pushes: the modifier keys themselves,
// presses and releases (a press carries no event type), in the order kitty reports them. A
// modifier's own press carries no modifier yet; its release does.
const std::vector<Typed> KITTY_KEYS = {
    {"shift+Tab",
     {ev(GXKEY_LEFT_SHIFT, 0, 0, 0), ev('\t', 0, 1, 0), ev(GXKEY_LEFT_SHIFT, 0, 1, 0, 3),
      ev('\t', 0, 0, 0, 3)}},
    {"alt+x",
     {ev(GXKEY_LEFT_ALT, 0, 0, 0), ev('x', 1, 0, 0), ev(GXKEY_LEFT_ALT, 1, 0, 0, 3),
      ev('x', 0, 0, 0, 3)}},
    {"ctrl+Right",
     {ev(GXKEY_LEFT_CTRL, 0, 0, 0), ev(GXKEY_RIGHT, 0, 0, 1), ev(GXKEY_LEFT_CTRL, 0, 0, 1, 3),
      ev(GXKEY_RIGHT, 0, 0, 0, 3)}},
    {"F5", {ev(GXKEY_F05, 0, 0, 0), ev(GXKEY_F05, 0, 0, 0, 3)}},
};

struct terminal_case {
  const char* name;
  bool wayland;  // foot: sway, no xdotool
  std::vector<std::string> (*argv)(const std::string& dir);
  int kind;                        // queried_terminals_e
  const char* name_prefix;         // what glyphane_detected_terminal begins with
  const std::vector<Typed>* keys;  // null: nothing typed
  bool palette;                    // takes OSC 4
  int bitmaps;                     // the pixel back end chosen (gxpixelimpl_e)
};

std::vector<std::string> xterm_argv(const std::string& dir) {
  return {"xterm", "-geometry", "80x24+0+0", "-e", kProgram, dir};
}
std::vector<std::string> kitty_argv(const std::string& dir) {
  return {"kitty",
          "--config",
          "NONE",
          "-o",
          "initial_window_width=640",
          "-o",
          "initial_window_height=400",
          kProgram,
          dir};
}
std::vector<std::string> mlterm_argv(const std::string& dir) {
  return {"mlterm", "--sb=false", "-g", "80x24+0+0", "-e", kProgram, dir};
}
std::vector<std::string> foot_argv(const std::string& dir) { return {"foot", kProgram, dir}; }

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(gxtest::read_file(path));
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

// The file's lines once no new one has come for 300 ms (at most kLimit).
std::vector<std::string> settled_lines(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  std::vector<std::string> lines = read_lines(path);
  auto quiet_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quiet_since < Millis{300} &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(Millis{20});
    std::vector<std::string> now = read_lines(path);
    if (now.size() != lines.size()) {
      lines = std::move(now);
      quiet_since = std::chrono::steady_clock::now();
    }
  }
  return lines;
}

// The scene where the program drew it: bars, styled text, a box, the palette cell.
void check_scene(const Image& img, const gxtest::Grid& g) {
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE("bar " + std::to_string(i));
    EXPECT_TRUE(gxtest::near(g.centre(img, 3, i * 4 + 1), BARS[i], 8))
        << g.centre(img, 3, i * 4 + 1);
    EXPECT_TRUE(gxtest::near(g.centre(img, 3, i * 4 + 2), BARS[i], 8));
  }
  // Text is drawn in yellow, antialiased in some terminals: look for strongly yellow pixels.
  for (const auto& [word, col, len] :
       {std::tuple{"bold", 0, 4}, {"italic", 5, 6}, {"under", 12, 5}}) {
    SCOPED_TRACE(word);
    EXPECT_GE(gxtest::count_colour(img, TEXT, 90, g.cell(5, col, len)), 4 * len);
  }
  // The underline: a row of yellow across most of the word, in the lower half of its cells.
  int widest = 0;
  const Rect under = g.cell(5, 12, 5);
  for (int y = under.y + under.h / 2; y < under.y + under.h; ++y) {
    widest = std::max(widest, gxtest::count_colour(img, TEXT, 90, {under.x, y, under.w, 1}));
  }
  EXPECT_GE(widest, under.w * 6 / 10) << "no underline under \"under\"";
  // The box's edges, and nothing of it inside.
  for (int col = 5; col <= 18; ++col) {
    SCOPED_TRACE("box column " + std::to_string(col));
    EXPECT_GT(gxtest::count_colour(img, BOX, 60, g.cell(7, col)), 0);
    EXPECT_GT(gxtest::count_colour(img, BOX, 60, g.cell(11, col)), 0);
    EXPECT_EQ(gxtest::count_colour(img, BOX, 60, g.cell(9, col)), 0);
  }
  for (int row = 8; row <= 10; ++row) {
    SCOPED_TRACE("box row " + std::to_string(row));
    EXPECT_GT(gxtest::count_colour(img, BOX, 60, g.cell(row, 2)), 0);
    EXPECT_GT(gxtest::count_colour(img, BOX, 60, g.cell(row, 21)), 0);
  }
}

// Sends the program a command: typed into X terminals, through the command file elsewhere.
testing::AssertionResult command(const terminal_case& c, const gxtest::XServer& x,
                                 const std::string& dir, char cmd) {
  if (!c.wayland) {
    return x.xdotool({"key", std::string(1, cmd)});
  }
  return gxtest::command_file(dir, cmd);
}

void run_terminal(const terminal_case& c) {
  char tmpl[] = "/tmp/gx-realterm-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  chmod(dir.c_str(), 0755);  // a terminal run as another user reaches the program's files
  gxtest::XServer x;
  gxtest::WaylandServer w;
  gxtest::Shots scr;
  scr.path = dir + "/shot.ppm";
  gxtest::Background term;
  if (c.wayland) {
    ASSERT_TRUE(w.start(dir));
    ASSERT_TRUE(w.make_writable(dir));
    ASSERT_TRUE(w.launch(term, c.argv(dir), dir + "/terminal.log"));
    scr.w = &w;
  } else {
    ASSERT_TRUE(x.start());
    ASSERT_TRUE(x.launch(term, c.argv(dir), dir + "/terminal.log"));
    scr.x = &x;
  }
  ASSERT_TRUE(gxtest::wait_file(dir + "/ready", kStartLimit))
      << c.name << " did not start the program: " << term.describe()
      << "\nits report: " << gxtest::read_file(dir + "/info");

  // What start-up found.
  std::map<std::string, std::string> info = gxtest::read_info(dir + "/info");
  EXPECT_EQ(info["kind"], std::to_string(c.kind));
  EXPECT_TRUE(info["name"].starts_with(c.name_prefix)) << info["name"];
  EXPECT_EQ(info["palette"], c.palette ? "1" : "0");
  EXPECT_EQ(info["bitmaps"], std::to_string(c.bitmaps));
  int celly = 0;
  int cellx = 0;
  EXPECT_EQ(sscanf(info["cell"].c_str(), "%dx%d", &celly, &cellx), 2) << info["cell"];

  // The scene: the mark gives the grid, which must be the cell size the terminal reported.
  Image img;
  ASSERT_TRUE(scr.until(
      &img, [](const Image& i) { return !gxtest::find_colour(i, MARK, 4).empty(); }, "the mark",
      kLimit));
  const Rect mark = gxtest::find_colour(img, MARK, 4);
  const gxtest::Grid g = {mark.x, mark.y, mark.w / 4, mark.h / 2};
  EXPECT_EQ(g.cw * 4, mark.w) << mark;
  EXPECT_EQ(g.ch * 2, mark.h) << mark;
  EXPECT_EQ(g.ch, celly) << "reported " << info["cell"] << ", the screen shows " << mark;
  EXPECT_EQ(g.cw, cellx);
  check_scene(img, g);
  const Rgb own = g.centre(img, 13, 1);  // palette entry 1 as the terminal has it

  // Keys, then a click on cell (9,10).
  if (c.keys) {
    std::vector<std::string> want;
    const Rect target = g.cell(9, 10);
    ASSERT_TRUE(x.xdotool({"mousemove", std::to_string(target.x + target.w / 2),
                           std::to_string(target.y + target.h / 2)}));
    // A first Shift, not checked: the first modifier pressed on a new X server can come to
    // kitty with that modifier already set, or not at all. Its events, if any, are skipped.
    ASSERT_TRUE(x.xdotool({"key", "shift"}));
    const size_t skipped = settled_lines(dir + "/events").size();
    for (const Typed& t : *c.keys) {
      ASSERT_TRUE(x.xdotool({"key", "--delay", "20", t.key}));
      want.insert(want.end(), t.events.begin(), t.events.end());
    }
    ASSERT_TRUE(x.xdotool({"click", "1"}));
    want.push_back(ev(GXKEY_BUTTON1, 0, 0, 0, 1, 9, 10));
    want.push_back(ev(GXKEY_BUTTON1, 0, 0, 0, 3, 9, 10));
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    std::vector<std::string> got;
    do {
      std::this_thread::sleep_for(Millis{10});
      got = read_lines(dir + "/events");
      got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(skipped));
    } while (got.size() < want.size() && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(got, want);
  }

  // A palette entry changed shows its new colour.
  if (c.palette) {
    ASSERT_TRUE(command(c, x, dir, 'p'));
    ASSERT_TRUE(gxtest::wait_file(dir + "/palette", kLimit));
    EXPECT_EQ(gxtest::read_file(dir + "/palette"), "");
    EXPECT_TRUE(scr.until(
        &img, [&g](const Image& i) { return gxtest::near(g.centre(i, 13, 1), PALETTE_NEW, 8); },
        "palette entry 1 changed", kLimit))
        << "the cell shows " << g.centre(img, 13, 1);
  }

  // After stop: the normal screen with its mark, the palette back, the settings as they were.
  ASSERT_TRUE(command(c, x, dir, 'q'));
  ASSERT_TRUE(gxtest::wait_file(dir + "/stopped", kLimit)) << term.describe();
  EXPECT_EQ(gxtest::read_file(dir + "/stopped"), "");
  ASSERT_TRUE(scr.until(
      &img, [&g](const Image& i) { return gxtest::near(g.centre(i, 0, 2), NORMAL_MARK, 4); },
      "the normal screen", kLimit));
  EXPECT_TRUE(gxtest::find_colour(img, MARK, 4).empty()) << "the scene is still shown";
  if (c.palette) {
    EXPECT_TRUE(gxtest::near(g.centre(img, 2, 1), own, 8))
        << "palette entry 1 shows " << g.centre(img, 2, 1) << ", the terminal's own was " << own;
  }
  const std::string before = gxtest::read_file(dir + "/stty-before");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(gxtest::read_file(dir + "/stty-after"), before);
  term.stop();
  if (!testing::Test::HasFailure()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  } else {
    ADD_FAILURE() << "the screenshots and logs are in " << dir;
  }
}

// xterm as Debian starts it: no sixel (its default terminal type), and Alt sends the eighth
// bit unless the library sets meta-sends-escape.
TEST(RealTerminals, Xterm) {
  run_terminal({"xterm", false, xterm_argv, 3, "XTerm ", &LEGACY_KEYS, true, GXPIXEL_NONE});
}

// kitty, identified, gets its animated graphics level.
TEST(RealTerminals, Kitty) {
  run_terminal(
      {"kitty", false, kitty_argv, 5, "Kitty ", &KITTY_KEYS, true, GXPIXEL_KITTY_ANIMATED});
}

// mlterm does not name itself: it is named by the TERM it sets.
TEST(RealTerminals, Mlterm) {
  run_terminal({"mlterm", false, mlterm_argv, 16, "mlterm", &LEGACY_KEYS, false, GXPIXEL_SIXEL});
}

TEST(RealTerminals, Foot) {
  run_terminal({"foot", true, foot_argv, 6, "foot ", nullptr, true, GXPIXEL_SIXEL});
}

}  // namespace
