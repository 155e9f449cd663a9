// A real context in the test terminal: what start-up leaves on the screen, what stop puts
// back (screen, cursor, attributes, mouse, keyboard modes, terminal settings), the options'
// refusals, repeated starts without leaks, every failure of start-up in turn, and one start
// and stop in tmux.
#include <glyphane/glyphane.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "internal.h"
#include "tmux.h"
#include "visual-details.h"
#include "vtpty.h"
#include "watch.h"

namespace {

using gxtest::Millis;
using gxtest::Pos;
using gxtest::single_arena;
using gxtest::stty_g;
using gxtest::Vt;

// ---- helpers that run in the child ----

glyphane_options options(uint64_t flags, int mt = 0, int mr = 0, int mb = 0, int ml = 0) {
  glyphane_options o{};
  o.flags = flags;
  o.margin_t = mt;
  o.margin_r = mr;
  o.margin_b = mb;
  o.margin_l = ml;
  return o;
}

// Waits for the parent's go-ahead key; true when it was `want`.
bool wait_key(glyphane* gx, uint32_t want) {
  const struct timespec dl = deadline_in_ms(5000);
  gxinput ni;
  return glyphane_get(gx, &dl, &ni) == want;
}

// What stop writes, in order, on a terminal without a keyboard protocol: attributes reset,
// cursor keys normal, the cursor shown; then mouse reporting off (when it was on), the key
// modifiers back to their defaults and the normal screen.
constexpr char STOP_ATTRIBUTES[] = "\x1b[39;49m\x1b[0m\x1b[?1l\x1b[?25h";
constexpr char MOUSE_OFF[] = "\x1b[>1s\x1b[?1003;1006l";
constexpr char KEYS_RESET[] = "\x1b[>2m\x1b[>4m";
constexpr char LEAVE_ALTSCREEN[] = "\x1b[?1049l";

size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) {
    ++n;
  }
  return n;
}

// ---- start-up and stop ----

TEST(Context, StartsOnAClearedAlternateScreenAndStopsRestored) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    const std::string before = stty_g();
    // Something on the normal screen, and the cursor away from home.
    gxtest::write_all(1, "JUNK\x1b[11;21H");
    glyphane_options opts = options(0);  // the banner is written, then cleared away
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    unsigned rows;
    unsigned cols;
    gxplane_dim_yx(glyphane_stdplane(gx), &rows, &cols);
    fprintf(stderr, "started %ux%u\n", rows, cols);
    EXPECT_TRUE(wait_key(gx, 'q'));
    EXPECT_EQ(glyphane_mice_enable(gx, GXMICE_ALL), 0);
    gxtest::write_all(1, "\x1b[1;31m");  // attributes left on, as a program's output may
    EXPECT_EQ(glyphane_stop(gx), 0);
    gxtest::write_all(1, "X");
    EXPECT_EQ(stty_g(), before);
    return 0;
  }));
  ASSERT_TRUE(vt.wait_stderr("started 24x80\n"));
  ASSERT_TRUE(vt.wait_until(
      [](const Vt& v) {
        return v.altscreen() && v.screen_text().empty() && v.cursor() == Pos{0, 0} &&
               !v.cursor_visible();
      },
      "a cleared alternate screen, the hidden cursor at home"));
  ASSERT_TRUE(vt.send("q"));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_FALSE(vt.altscreen());
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(vt.row_text(0), "JUNK");
  // The cursor is back where the program left it, and writes there in plain attributes.
  const gxtest::Cell x = vt.cell(10, 20);
  EXPECT_EQ(x.text, "X");
  EXPECT_FALSE(x.bold);
  EXPECT_TRUE(x.fg_default);
  const std::string stop =
      std::string("\x1b[1;31m") + STOP_ATTRIBUTES + MOUSE_OFF + KEYS_RESET + LEAVE_ALTSCREEN + "X";
  const std::string& out = vt.output();
  ASSERT_GE(out.size(), stop.size());
  EXPECT_EQ(out.substr(out.size() - stop.size()), stop) << gxtest::escape_tail(out, 400);
  // The statistics summary of a context that never rendered: its last four lines.
  const std::string& err = vt.stderr_output();
  EXPECT_NE(err.find("0 failed renders, 0 failed rasters, 0 refreshes, 0 input errors\r\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("RGB emits:elides: def 0:0 fg 0:0 bg 0:0\r\n"), std::string::npos);
  EXPECT_NE(err.find("Cell emits:elides: 0:0 (0.00%) 0.00% 0.00% 0.00%\r\n"), std::string::npos);
  EXPECT_NE(err.find("Bitmap emits:elides: 0:0 (0.00%) 0iB (0.00%) SuM: 0 (0.00%)\r\n"),
            std::string::npos);
}

TEST(Context, MarginsShrinkTheStandardPlane) {
  struct Case {
    const char* name;
    int rows, cols;
    int mt, mr, mb, ml;
    const char* want;
  };
  const Case cases[] = {
      {"none", 24, 80, 0, 0, 0, 0, "std 24x80 at 0,0\n"},
      {"each side", 24, 80, 1, 2, 3, 4, "std 20x74 at 0,0\n"},
      {"all but one cell", 10, 30, 4, 10, 5, 19, "std 1x1 at 0,0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt({.rows = c.rows, .cols = c.cols});
    ASSERT_TRUE(vt.start([c] {
      glyphane_options opts = options(GXOPTION_SUPPRESS_BANNER, c.mt, c.mr, c.mb, c.ml);
      glyphane* gx = glyphane_core_init(&opts, nullptr);
      if (gx == nullptr) {
        return 2;
      }
      unsigned rows;
      unsigned cols;
      gxplane* stdn = glyphane_stdplane(gx);
      gxplane_dim_yx(stdn, &rows, &cols);
      fprintf(stderr, "std %ux%u at %d,%d\n", rows, cols, gxplane_abs_y(stdn), gxplane_abs_x(stdn));
      return glyphane_stop(gx);
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    EXPECT_EQ(vt.stderr_output(), c.want);
  }
}

TEST(Context, ASecondContextIsRefused) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    loglevel = GXLOGLEVEL_SILENT;
    glyphane_options opts = options(GXOPTION_SUPPRESS_BANNER);
    glyphane* first = glyphane_core_init(&opts, nullptr);
    if (first == nullptr) {
      return 2;
    }
    EXPECT_EQ(glyphane_core_init(&opts, nullptr), nullptr);
    EXPECT_EQ(glyphane_stop(first), 0);
    // Once the first has stopped another may start.
    glyphane* again = glyphane_core_init(&opts, nullptr);
    EXPECT_NE(again, nullptr);
    return glyphane_stop(again);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  // Two start-up batches: the refused context wrote nothing.
  EXPECT_EQ(count_of(vt.output(), "\x1b[c"), 2u) << gxtest::escape_tail(vt.output(), 600);
  EXPECT_NE(vt.stderr_output().find("is already registered for signals"), std::string::npos)
      << vt.stderr_output();
}

// Start-up and stop again and again, with keys arriving meanwhile: no descriptor, thread or
// allocation (the sanitizer's leak check of the child) is left behind, and every stop puts
// the terminal's settings back.
TEST(Context, RepeatedStartsLeaveNothingBehind) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    const std::string before = stty_g();
    const int fds = gxtest::open_fds();
    const int tasks = gxtest::thread_count();
    fprintf(stderr, "looping\n");
    for (int i = 0; i < 60; ++i) {
      glyphane_options opts = options(i % 2 ? GXOPTION_SUPPRESS_BANNER : 0);
      glyphane* gx = glyphane_core_init(&opts, nullptr);
      if (gx == nullptr) {
        return 2;
      }
      EXPECT_EQ(gxtest::wait_threads(tasks + 1), tasks + 1) << "the input thread";
      const int r = glyphane_stop(gx);
      EXPECT_EQ(r, 0);  // never a positive error number
      if (r != 0) {
        return 3;
      }
    }
    EXPECT_EQ(gxtest::open_fds(), fds);
    EXPECT_EQ(gxtest::wait_threads(tasks), tasks);
    EXPECT_EQ(stty_g(), before);
    return 0;
  }));
  ASSERT_TRUE(vt.wait_stderr("looping\n"));
  for (int i = 0; i < 40 && vt.running(); ++i) {
    ASSERT_TRUE(vt.send("ab"));
    vt.pump_for(Millis{5});
  }
  ASSERT_TRUE(vt.finish(0, Millis{60000})) << vt.describe();
  EXPECT_FALSE(vt.altscreen());
  EXPECT_TRUE(vt.cursor_visible());
}

// ---- the options ----

struct refusal {
  const char* name;
  glyphane_options opts;
  int loglevel;         // stored as a C caller may, outside the enumeration
  const char* message;  // on standard error, whatever the log level
};

TEST(Context, RefusedOptionsTouchNoTerminal) {
  const refusal cases[] = {
      {"negative left margin", options(0, 0, 0, 0, -1), 0,
       "Provided an illegal negative margin, refusing to start\n"},
      {"negative top margin", options(0, -5), 0,
       "Provided an illegal negative margin, refusing to start\n"},
      {"log level 8", options(0), 8, "Invalid loglevel 8\n"},
      {"log level -2", options(0), -2, "Invalid loglevel -2\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start([c] {
      glyphane_options opts = c.opts;
      memcpy(&opts.loglevel, &c.loglevel, sizeof(int));
      return glyphane_core_init(&opts, nullptr) == nullptr ? 0 : 1;
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    EXPECT_EQ(vt.output(), "");
    EXPECT_EQ(vt.stderr_output(), c.message);
  }
}

TEST(Context, UnknownOptionBitsAreWarnedAbout) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    glyphane_options opts = options(0x200);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    return gx != nullptr && glyphane_stop(gx) == 0 ? 0 : 1;
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.stderr_output().rfind("Warning: unknown Glyphane options 0000000000000512\n", 0), 0u)
      << vt.stderr_output();
}

// Margins that leave no standard plane: both messages, and the terminal as it was.
TEST(Context, MarginsLargerThanTheTerminalRestoreIt) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    const std::string before = stty_g();
    glyphane_options opts = options(0, 20, 0, 10, 0);
    EXPECT_EQ(glyphane_core_init(&opts, nullptr), nullptr);
    EXPECT_EQ(stty_g(), before);
    // No registration survives: another context can start.
    glyphane_options quiet = options(GXOPTION_SUPPRESS_BANNER);
    glyphane* gx = glyphane_core_init(&quiet, nullptr);
    EXPECT_NE(gx, nullptr);
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  const std::string& err = vt.stderr_output();
  const size_t plane = err.find(":Couldn't create the initial plane (bad margins?)\n");
  const size_t space = err.find("glyphane_core_init:");
  EXPECT_NE(plane, std::string::npos) << err;
  ASSERT_NE(space, std::string::npos) << err;
  EXPECT_NE(err.find(":Alas, you will not be going to space today.\n", space), std::string::npos);
  EXPECT_FALSE(vt.altscreen());
  EXPECT_TRUE(vt.cursor_visible());
}

// A media back end whose start-up fails ends start-up the same way.
TEST(Context, FailedMediaStartupRestoresTheTerminal) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    const std::string before = stty_g();
    visual_implementation.visual_init = [](int) { return -1; };
    glyphane_options opts = options(GXOPTION_SUPPRESS_BANNER);
    EXPECT_EQ(glyphane_core_init(&opts, nullptr), nullptr);
    visual_implementation = {};
    EXPECT_EQ(stty_g(), before);
    return 0;
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_NE(vt.stderr_output().find("Alas, you will not be going to space today."),
            std::string::npos)
      << vt.stderr_output();
  EXPECT_FALSE(vt.altscreen());
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(vt.output().substr(vt.output().size() - strlen(LEAVE_ALTSCREEN)), LEAVE_ALTSCREEN);
}

// Input that is not a terminal: the terminal layer's message only, no byte written.
TEST(Context, InputNotATerminalFailsQuietly) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    if (freopen("/dev/null", "r", stdin) == nullptr) {
      return 2;
    }
    glyphane_options opts = options(0);
    return glyphane_core_init(&opts, nullptr) == nullptr ? 0 : 1;
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.output(), "");
  EXPECT_EQ(vt.stderr_output().find("Alas"), std::string::npos) << vt.stderr_output();
}

// ---- every failure of start-up ----

struct startup_fault {
  const char* name;
  fault_site site;
  int skips;       // hits of the site that pass first
  uint64_t flags;  // start-up options
};

constexpr uint64_t QUIET = GXOPTION_SUPPRESS_BANNER;
constexpr startup_fault STARTUP_FAULTS[] = {
    {"the context record", FAULT_CONTEXT, 0, QUIET},
    {"the pile lock", FAULT_PILE_LOCK, 0, QUIET},
    {"the statistics lock", FAULT_STATS_LOCK, 0, QUIET},
    {"the render buffer", FAULT_RENDER_BUFFER, 0, QUIET},
    {"the signal registration", FAULT_SIGNALS, 0, QUIET},
    {"preparing the console", FAULT_CONSOLE, 0, QUIET},
    {"the console's first escape", FAULT_ESCAPE_TABLE, 0, QUIET},
    {"the console's last escape", FAULT_ESCAPE_TABLE, 25, QUIET},
    {"the first composed escape", FAULT_ESCAPE_TABLE, 26, QUIET},
    {"the record of the terminal's settings", FAULT_TERMIOS, 0, QUIET},
    {"line input and echo off", FAULT_CBREAK, 0, QUIET},
    {"the start-up batch", FAULT_BATCH, 0, QUIET},
    {"the input context", FAULT_INPUT_CONTEXT, 0, QUIET},
    {"the input rings", FAULT_INPUT_RINGS, 0, QUIET},
    {"the input pipes", FAULT_INPUT_PIPES, 0, QUIET},
    {"the input thread", FAULT_INPUT_THREAD, 0, QUIET},
    {"the automaton's first node", FAULT_AUTOMATON_NODE, 0, QUIET},
    {"an automaton node further on", FAULT_AUTOMATON_NODE, 100, QUIET},
    {"a container growing in the automaton", FAULT_AUTOMATON_GROWTH, 0, QUIET},
    {"keypad transmit mode", FAULT_KEYPAD, 0, QUIET},
    {"the terminal's answers", FAULT_RESPONSES, 0, QUIET},
    {"the terminal kind's adjustments", FAULT_HEURISTICS, 0, QUIET},
    {"the pixel back end", FAULT_PIXEL_BACKEND, 0, QUIET},
    {"the media back end", FAULT_MEDIA, 0, QUIET},
    {"the standard plane's record", FAULT_PLANE, 0, QUIET},
    {"the standard plane", FAULT_STDPLANE, 0, QUIET},
    {"the start-up escapes", FAULT_SCREEN_WRITE, 0, QUIET},
    {"the start-up escapes and the banner", FAULT_SCREEN_WRITE, 0, 0},
    {"where the banner left the cursor", FAULT_CURSOR_REPORT, 0, 0},
    {"clearing the screen", FAULT_CLEAR, 0, QUIET},
};

// Each allocation and step of start-up fails in turn: start-up fails, and no descriptor,
// thread or byte is left behind, the terminal's settings and screen are as they were.
TEST(Context, EveryStartupFailureLeavesNothingBehind) {
  for (const startup_fault& f : STARTUP_FAULTS) {
    SCOPED_TRACE(f.name);
    Vt vt;
    ASSERT_TRUE(vt.start([f] {
      single_arena();
      const glyphane_options opts = options(f.flags);
      const auto start = [&opts] {
        glyphane* gx = glyphane_core_init(&opts, nullptr);
        return gx != nullptr && glyphane_stop(gx) == 0;
      };
      return gxtest::expect_startups_fail_cleanly(f.site, f.skips, start, start) ? 0 : 2;
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    EXPECT_FALSE(vt.altscreen());
    EXPECT_TRUE(vt.cursor_visible());
  }
}

// The input thread builds the escape automaton; a container that cannot grow there throws.
// Start-up fails with the reason, the terminal as it was, and the process lives on.
TEST(Context, AutomatonOutOfMemoryFailsStartup) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    const std::string before = stty_g();
    glyphane_options opts = options(QUIET);
    opts.loglevel = GXLOGLEVEL_ERROR;
    inject_fault(FAULT_AUTOMATON_GROWTH);
    EXPECT_EQ(glyphane_core_init(&opts, nullptr), nullptr);
    EXPECT_EQ(injected_fault.load(), FAULT_NONE);
    EXPECT_EQ(stty_g(), before);
    return 0;
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  const std::string& err = vt.stderr_output();
  EXPECT_NE(err.find("input_thread:"), std::string::npos) << err;
  EXPECT_NE(err.find(":out of memory\n"), std::string::npos) << err;
  EXPECT_NE(err.find(":aborting after automaton construction failure\n"), std::string::npos) << err;
  // The terminal's answers to the start-up batch may come back after the settings were
  // restored, and are echoed then: the screen shows what was undone.
  EXPECT_NE(vt.output().find(LEAVE_ALTSCREEN), std::string::npos);
  EXPECT_FALSE(vt.altscreen());
  EXPECT_TRUE(vt.cursor_visible());
}

TEST(Context, SuppressedBannerAsksForTheCursorOnlyInTheBatch) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    glyphane_options opts = options(GXOPTION_SUPPRESS_BANNER);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    return gx != nullptr && glyphane_stop(gx) == 0 ? 0 : 1;
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(count_of(vt.output(), "\x1b[6n"), 1u) << gxtest::escape_tail(vt.output(), 600);
  EXPECT_EQ(vt.stderr_output(), "");  // no summary either
}

TEST(Context, LogLevelFromTheEnvironment) {
  Vt vt({.env = {{"GLYPHANE_LOGLEVEL", "6"}}});
  ASSERT_TRUE(vt.start([] {
    glyphane_options opts = options(GXOPTION_SUPPRESS_BANNER);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    EXPECT_EQ(loglevel, GXLOGLEVEL_DEBUG);
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  const std::string& err = vt.stderr_output();
  EXPECT_NE(err.find("glyphane_stop:"), std::string::npos) << err;
  EXPECT_NE(err.find(":stopping glyphane\n"), std::string::npos) << err;
  EXPECT_NE(err.find(":restored terminal, returning 0\n"), std::string::npos) << err;
}

// ---- the normal screen ----

// Without the alternate screen the banner stays, and stop leaves the cursor at the start of
// the line below the output (the banner's last line feed left it at the start of row 4).
// libvterm does not name itself: the banner names it by TERM.
TEST(Context, BannerOnTheNormalScreen) {
  Vt vt({.env = {{"TERM", "vt-test-256color"}}});
  ASSERT_TRUE(vt.start([] {
    gxtest::write_all(1, "\x1b[H\x1b[2J");
    glyphane_options opts = options(GXOPTION_NO_ALTSCREEN);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    fprintf(stderr, "end %d,%d\n", gx->rstate.logendy, gx->rstate.logendx);
    EXPECT_TRUE(wait_key(gx, 'q'));
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.wait_stderr("\n"));
  EXPECT_EQ(vt.stderr_output(), "end 4,0\n");
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return !v.cursor_visible(); }, "start-up"));
  char* os = glyphane_osversion();
  ASSERT_NE(os, nullptr);
  const std::string line0 = std::string("glyphane 2.4.97 on vt-test-256color (") + os + ")";
  free(os);
  EXPECT_EQ(vt.row_text(0), line0);
  EXPECT_EQ(vt.row_text(1), "24 rows 80 cols rgb+256 colors");
#if defined(__clang__)
  const std::string compiler = "clang-" + std::to_string(__clang_major__) + "." +
                               std::to_string(__clang_minor__) + "." +
                               std::to_string(__clang_patchlevel__);
#else
  const std::string compiler = "gcc-" + std::to_string(__GNUC__) + "." +
                               std::to_string(__GNUC_MINOR__) + "." +
                               std::to_string(__GNUC_PATCHLEVEL__);
#endif
  EXPECT_EQ(vt.row_text(2), compiler + " (LE)");
  const std::string libs = vt.row_text(3);
  EXPECT_EQ(libs.rfind("terminfo 6.", 0), 0u) << libs;
  EXPECT_NE(libs.find(" libdeflate 1."), std::string::npos) << libs;
  EXPECT_EQ(libs.find("OpenImageIO"), std::string::npos) << libs;  // not loaded by the core
  EXPECT_NE(libs.find(" GPM n/a"), std::string::npos) << libs;
  EXPECT_EQ(vt.row_text(4), "");  // no warning on this terminal
  // The three colour letters in their colours, the rest in palette colours.
  EXPECT_EQ(vt.cell(1, 16).text, "r");
  EXPECT_EQ(vt.cell(1, 16).fg, (gxtest::Rgb{224, 96, 96}));
  EXPECT_EQ(vt.cell(1, 17).fg, (gxtest::Rgb{96, 224, 96}));
  EXPECT_EQ(vt.cell(1, 18).fg, (gxtest::Rgb{32, 128, 255}));
  EXPECT_EQ(vt.cell(0, 0).fg_index, 50);
  EXPECT_EQ(vt.cell(1, 0).fg_index, 14);
  const size_t before_stop = vt.output().size();
  ASSERT_TRUE(vt.send("q"));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.output().find(LEAVE_ALTSCREEN), std::string::npos);
  // Stop: the restore, then a line feed and the cursor to the start of the row below.
  const std::string tail = vt.output().substr(before_stop);
  EXPECT_EQ(tail, std::string(STOP_ATTRIBUTES) + KEYS_RESET + "\x1b[6;1H")
      << gxtest::escape_bytes(tail);
  EXPECT_EQ(vt.cursor(), (Pos{5, 0}));
  EXPECT_TRUE(vt.cursor_visible());
}

struct normal_stop {
  const char* name;
  int logendy, logendx;  // where output ended; -1: nothing written
  const char* tail;      // written after the restore
};

// Output that ended on the last row: a line feed scrolls, then the start of that last row.
// Nothing written at all: the cursor stays where it is (never a move to row -1).
TEST(Context, StopOnTheNormalScreenPlacesTheCursorBelowTheOutput) {
  const normal_stop cases[] = {
      {"output ended on the last row", 23, 5, "\r\n\x1b[24;1H"},  // ONLCR: the pty adds CR
      {"output ended mid-screen", 7, 30, "\x1b[9;1H"},
      {"nothing written", -1, -1, ""},
  };
  for (const normal_stop& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start([c] {
      glyphane_options opts = options(GXOPTION_NO_ALTSCREEN | GXOPTION_SUPPRESS_BANNER);
      glyphane* gx = glyphane_core_init(&opts, nullptr);
      if (gx == nullptr) {
        return 2;
      }
      gx->rstate.logendy = c.logendy;
      gx->rstate.logendx = c.logendx;
      gxtest::write_all(1, "@@");
      return glyphane_stop(gx);
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    const std::string& out = vt.output();
    const size_t mark = out.rfind("@@");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_EQ(out.substr(mark + 2), std::string(STOP_ATTRIBUTES) + KEYS_RESET + c.tail)
        << gxtest::escape_bytes(out.substr(mark));
  }
}

// The caller's cursor position: the standard plane's cursor starts at the terminal's.
TEST(Context, KeepCursorPositionStartsAtTheTerminalCursor) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    gxtest::write_all(1, "\x1b[H\x1b[2Jabc\r\n\x1b[6;4H");
    glyphane_options opts =
        options(GXOPTION_NO_ALTSCREEN | GXOPTION_SUPPRESS_BANNER | GXOPTION_KEEP_CURSOR_POSITION, 1,
                0, 0, 2);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    unsigned y;
    unsigned x;
    gxplane_cursor_yx(glyphane_stdplane(gx), &y, &x);
    fprintf(stderr, "cursor %u,%u end %d,%d\n", y, x, gx->rstate.logendy, gx->rstate.logendx);
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  // Screen (5,3) less the top and left margins.
  EXPECT_EQ(vt.stderr_output(), "cursor 4,1 end 5,3\n");
  EXPECT_EQ(vt.cursor(), (Pos{6, 0}));
  EXPECT_EQ(vt.row_text(0), "abc");
}

TEST(Context, AlternateScreenCalls) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    glyphane_options opts = options(GXOPTION_SUPPRESS_BANNER);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    gxplane* stdn = glyphane_stdplane(gx);
    EXPECT_EQ(glyphane_leave_alternate_screen(gx), 0);
    fprintf(stderr, "left\n");
    EXPECT_TRUE(wait_key(gx, 'a'));
    (void)gxplane_set_scrolling(stdn, true);
    EXPECT_EQ(glyphane_enter_alternate_screen(gx), 0);
    EXPECT_EQ(glyphane_enter_alternate_screen(gx), 0);  // already there
    EXPECT_FALSE(gxplane_scrolling_p(stdn));
    fprintf(stderr, "entered\n");
    EXPECT_TRUE(wait_key(gx, 'b'));
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.wait_stderr("left\n"));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return !v.altscreen(); }, "the normal screen"));
  ASSERT_TRUE(vt.send("a"));
  ASSERT_TRUE(vt.wait_stderr("entered\n"));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.altscreen(); }, "the alternate screen"));
  ASSERT_TRUE(vt.send("b"));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_FALSE(vt.altscreen());
}

TEST(Context, NoAlternateScreenMeansNoAlternateScreenCalls) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    loglevel = GXLOGLEVEL_SILENT;
    glyphane_options opts = options(GXOPTION_NO_ALTSCREEN | GXOPTION_SUPPRESS_BANNER);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    EXPECT_EQ(glyphane_enter_alternate_screen(gx), -1);
    EXPECT_EQ(glyphane_leave_alternate_screen(gx), 0);  // not there: nothing to leave
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.output().find("\x1b[?1049"), std::string::npos);
}

// ---- the first frames ----

// The first frame lands where the planes say, wherever the program left the cursor before
// start-up.
TEST(Context, TheFirstFrameLandsAtTheTopLeft) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    gxtest::write_all(1, "\x1b[15;40H");
    glyphane_options opts = options(0);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    gxplane* stdn = glyphane_stdplane(gx);
    EXPECT_EQ(gxplane_putstr_yx(stdn, 0, 0, "hi"), 2);
    EXPECT_EQ(gxplane_putstr_yx(stdn, 3, 7, "there"), 5);
    EXPECT_EQ(glyphane_render(gx), 0);
    fprintf(stderr, "rendered\n");
    EXPECT_TRUE(wait_key(gx, 'q'));
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.wait_stderr("rendered\n"));
  ASSERT_TRUE(vt.wait_text("there"));
  EXPECT_EQ(vt.screen_text(), "hi\n\n\n       there");
  ASSERT_TRUE(vt.send("q"));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_FALSE(vt.altscreen());
}

// On the normal screen the output stays, and stop leaves the cursor below it.
TEST(Context, RenderedOutputStaysOnTheNormalScreen) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    gxtest::write_all(1, "\x1b[H\x1b[2J");
    glyphane_options opts = options(GXOPTION_NO_ALTSCREEN | GXOPTION_SUPPRESS_BANNER);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    EXPECT_EQ(gxplane_putstr_yx(glyphane_stdplane(gx), 2, 0, "hello"), 5);
    EXPECT_EQ(glyphane_render(gx), 0);
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.row_text(2), "hello");
  EXPECT_EQ(vt.cursor(), (Pos{3, 0}));
  EXPECT_TRUE(vt.cursor_visible());
}

// ---- input through the context ----

TEST(Context, EventsThroughTheContext) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    glyphane_options opts = options(GXOPTION_SUPPRESS_BANNER);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    const struct timespec past = {0, 0};
    gxinput ni;
    EXPECT_EQ(glyphane_get(gx, &past, &ni), 0u);  // nothing yet: the deadline has passed
    fprintf(stderr, "ready\n");
    gxinput vec[4];
    EXPECT_EQ(glyphane_get_blocking(gx, &vec[0]), uint32_t('a'));
    // Two more keys come; the third element waits for its deadline and is not filled.
    const struct timespec soon = deadline_in_ms(2000);
    EXPECT_EQ(glyphane_getvec(gx, &soon, vec, 4), 2);
    EXPECT_EQ(vec[0].id, uint32_t('b'));
    EXPECT_EQ(vec[1].id, uint32_t('c'));
    EXPECT_EQ(glyphane_linesigs_disable(gx), 0);
    struct termios t;
    tcgetattr(0, &t);
    EXPECT_FALSE(t.c_lflag & ISIG);
    EXPECT_EQ(glyphane_linesigs_enable(gx), 0);
    tcgetattr(0, &t);
    EXPECT_TRUE(t.c_lflag & ISIG);
    EXPECT_EQ(glyphane_linesigs_disable(gx), 0);
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.wait_stderr("ready\n"));
  ASSERT_TRUE(vt.send("a"));
  ASSERT_TRUE(vt.send("bc"));
  ASSERT_TRUE(vt.finish()) << vt.describe();
}

TEST(Context, DrainedInputGivesErrors) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    loglevel = GXLOGLEVEL_SILENT;
    glyphane_options opts = options(GXOPTION_SUPPRESS_BANNER | GXOPTION_DRAIN_INPUT);
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    gxinput ni{};
    EXPECT_EQ(glyphane_get(gx, nullptr, &ni), uint32_t(-1));
    EXPECT_EQ(ni.id, uint32_t(-1));
    gxinput vec[2] = {};
    EXPECT_EQ(glyphane_getvec(gx, nullptr, vec, 2), -1);
    EXPECT_EQ(vec[0].id, uint32_t(-1));
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
}

// ---- the whole program in tmux ----

namespace tmux_run {

// Run inside tmux by the test below (the same binary): start, stop, and report.
int program(const char* report) {
  printf("\x1b[H\x1b[2J");
  fflush(stdout);
  const std::string before = stty_g();
  glyphane_options opts = options(0);
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  unsigned rows;
  unsigned cols;
  gxplane_dim_yx(glyphane_stdplane(gx), &rows, &cols);
  const int stopped = glyphane_stop(gx);
  const std::string after = stty_g();
  if (FILE* fp = fopen(report, "w")) {
    fprintf(fp, "%ux%u stop %d stty %s\n", rows, cols, stopped,
            before == after && !before.empty() ? "same" : "changed");
    fclose(fp);
  }
  printf("done\n");
  return 0;
}

}  // namespace tmux_run

TEST(Context, StartAndStopInTmux) {
  if (const char* report = getenv("GX_CONTEXT_REPORT")) {
    _exit(tmux_run::program(report));
  }
  char report[] = "/tmp/gx-context-XXXXXX";
  const int fd = mkstemp(report);
  ASSERT_GE(fd, 0);
  close(fd);
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(len, 0);
  self[len] = '\0';
  gxtest::Tmux tm({.rows = 20, .cols = 70, .env = {{"GX_CONTEXT_REPORT", report}}});
  ASSERT_TRUE(tm.start({self, "--gtest_filter=Context.StartAndStopInTmux"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0) << tm.screen();
  EXPECT_EQ(gxtest::read_file(report), "20x70 stop 0 stty same\n");
  // Back on the normal screen: the summary and the program's last line are there.
  const std::string screen = tm.screen();
  EXPECT_NE(screen.find("RGB emits:elides"), std::string::npos) << screen;
  EXPECT_NE(screen.find("done"), std::string::npos) << screen;
  unlink(report);
}

}  // namespace
