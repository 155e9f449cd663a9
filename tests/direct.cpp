// Direct mode in the test terminal, on the normal screen below 40 lines of earlier output:
// start-up and stop (the bytes, the settings, the screen left alone), cursor moves, styles and
// colours, text and its widths, boxes and gradient lines cell by cell, frames of planes in no
// pile with cells or a bitmap, and one table of refused calls that write nothing.
#include <glyphane/direct.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "directtest.h"
#include "internal.h"
#include "render.h"
#include "sprite.h"
#include "visual-details.h"
#include "vtpty.h"
#include "watch.h"

namespace {

using gxtest::Millis;
using gxtest::Pos;
using gxtest::Rgb;
using gxtest::stty_g;
using gxtest::Vt;
using namespace gxtest::direct;

// What start-up writes on a terminal without a keyboard protocol: the batch without the
// alternate screen, the key modifiers, the cursor keys' normal mode, the cursor where it was.
constexpr char STARTUP_BATCH[] =
    "\x1b[6n\x1b[>u\x1b[=11u\x1b]11;?\x1b\\\x1b[?u\x1b[?2026$p\x1b[?1;3;256S\x1b[?2;1;0S"
    "\x1b[?1;1;0S\x1b[14t\x1b[18t\x1b[>0q\x1b[c";
// The count leaves out the literal's closing NUL, so it is the number of bytes the terminal
// receives. An edit to the batch that adds or drops a byte stops the build here, before a test
// fails on a long line of escapes.
static_assert(sizeof(STARTUP_BATCH) - 1 == 82);
// These are xterm's key modifier options: resource 2 covers the cursor keys and resource 4 the
// other keys, both set to 1. The reset names the same resources without a value, which returns
// them to their initial state. Neither string contains the other, so counting one in the output
// never counts the other by accident.
constexpr char KEYS_SET[] = "\x1b[>2;1m\x1b[>4;1m";
constexpr char KEYS_RESET[] = "\x1b[>2m\x1b[>4m";

// ---- start-up and stop ----

TEST(Direct, StartsAndStopsLeavingTheScreenAndSettings) {
  // The body does its own start-up and stop because the bytes on both sides of the context's life
  // are under test. Ten rows of earlier output leave the cursor on row 10, counted from 0, which
  // is why the expected start-up ends with a move to 11;1 in the terminal's counting from 1.
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    earlier_output(10);
    const std::string before = stty_g();
    // No context exists yet, so this mark goes straight to the descriptor. The same holds for the
    // mark after the stop, while the one in between goes through the context.
    gxtest::write_all(1, mark_text("start"));
    gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);
    if (d == nullptr) {
      return 2;
    }
    mark(d, "started");
    gxdirect_set_fg_rgb(d, 0x102030);  // left in effect, as a program may
    // Bold and the colour are still on when the context stops. The X written afterwards is plain
    // only if the stop resets them, and that is checked at the cell where it lands.
    gxdirect_on_styles(d, GXSTYLE_BOLD);
    EXPECT_EQ(gxdirect_stop(d), 0);
    gxtest::write_all(1, mark_text("stopped") + "X");
    EXPECT_EQ(stty_g(), before);
    return 0;
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  // Start-up: the batch without the alternate screen, the cursor keys' normal mode, the key
  // modifiers (no keyboard protocol here) and a move to where the cursor already was.
  EXPECT_EQ(
      gxtest::escape_bytes(between(vt, "start", "started")),
      gxtest::escape_bytes(std::string(STARTUP_BATCH) + "\x1b[?1l" + KEYS_SET + "\x1b[11;1H"));
  // Stop: attributes reset, the cursor shown, cursor keys normal, key modifiers back.
  const std::string stop = between(vt, "started", "stopped");
  EXPECT_EQ(count_of(stop, KEYS_RESET), 1u) << gxtest::escape_bytes(stop);
  EXPECT_NE(stop.find("\x1b[39;49m\x1b[0m"), std::string::npos) << gxtest::escape_bytes(stop);
  EXPECT_NE(stop.find("\x1b[?25h"), std::string::npos);
  EXPECT_EQ(count_of(vt.output(), "\x1b[?1049"), 0u);  // never the alternate screen
  expect_earlier_output(vt, 10);
  EXPECT_TRUE(vt.cursor_visible());
  // The next character is plain.
  const gxtest::Cell x = vt.cell(10, 0);
  EXPECT_EQ(x.text, "X");
  EXPECT_TRUE(x.fg_default);
  EXPECT_FALSE(x.bold);
}

// The scenario's body calls the minimal stop twice and the helper then ends the context, yet the
// whole output may hold one restore of the key modifiers. The restore must therefore be remembered
// as done. The escape that pops a keyboard protocol must not appear, since this terminal never
// reported one.
TEST(Direct, StopMinimalThenStopRestoresOnce) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(5, [](gxdirect* d) {
    EXPECT_EQ(gxdirect_stop_minimal(d), 0);
    EXPECT_EQ(gxdirect_stop_minimal(d), 0);
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(count_of(vt.output(), KEYS_RESET), 1u) << gxtest::escape_tail(vt.output(), 300);
  EXPECT_EQ(count_of(vt.output(), "\x1b[<u"), 0u);
}

TEST(Direct, FlagsSetTheLogLevel) {
  struct Case {
    const char* name;
    uint64_t flags;
    int level;
    // Kept apart from the level because the unknown bit does not stop start-up: the context is
    // still made and the known bits still count.
    bool warned;  // the unsupported-flags warning was written
  };
  // The warnings flag is 0x10, as the 0x50 in the expected message shows for 0x40 with it. So 0x30
  // holds both the warnings and the trace bit, and trace wins. The fourth case is 0x3f without
  // 0x20, that is 0x1f, which still holds 0x10 and so gives the warning level.
  const Case cases[] = {
      {"none", 0, GXLOGLEVEL_SILENT, false},
      {"warnings", GXDIRECT_OPTION_LOG_WARNINGS, GXLOGLEVEL_WARNING, false},
      {"trace over warnings", 0x30, GXLOGLEVEL_TRACE, false},
      {"all known bits", 0x3f & ~0x20ull, GXLOGLEVEL_WARNING, false},
      {"an unknown bit", 0x40 | GXDIRECT_OPTION_LOG_WARNINGS, GXLOGLEVEL_WARNING, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt({.env = {{"GLYPHANE_LOGLEVEL", std::nullopt}}});
    ASSERT_TRUE(vt.start([c] {
      loglevel = GXLOGLEVEL_WARNING;  // a level at which the flag warning shows
      gxdirect* d = gxdirect_core_init(nullptr, nullptr, c.flags);
      if (d == nullptr) {
        return 2;
      }
      EXPECT_EQ(loglevel, c.level);
      loglevel = GXLOGLEVEL_SILENT;
      return gxdirect_stop(d) == 0 ? 0 : 3;
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    // The message prints the whole flag word and not just the unknown part: 0x40 with 0x10 gives
    // 0x50. The search runs for the other cases too, where it must find nothing.
    const bool warned = vt.stderr_output().find("Passed unsupported flags 0x0000000000000050\n") !=
                        std::string::npos;
    EXPECT_EQ(warned, c.warned) << vt.stderr_output();
  }
}

TEST(Direct, DrainedInputIsNeverHandedOut) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(
      2,
      [](gxdirect* d) {
        // The level is raised just around the refused calls so that their messages reach stderr,
        // then silenced again before the scenario stops the context.
        loglevel = GXLOGLEVEL_ERROR;
        gxinput ni{};
        // The function returns an unsigned value, so its failure is the largest 32-bit number and
        // not a negative one. A test for less than zero would miss it.
        EXPECT_EQ(gxdirect_get(d, nullptr, &ni), static_cast<uint32_t>(-1));
        EXPECT_EQ(gxdirect_readline(d, "> "), nullptr);
        loglevel = GXLOGLEVEL_SILENT;
      },
      GXDIRECT_OPTION_DRAIN_INPUT)));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  // The message is looked for in two pieces, the function's name and the reason, so whatever the
  // logger puts between them is not fixed by the test.
  EXPECT_NE(vt.stderr_output().find("internal_get:"), std::string::npos) << vt.stderr_output();
  EXPECT_NE(vt.stderr_output().find(":input is being drained\n"), std::string::npos);
}

TEST(Direct, ASecondContextIsRefusedAndTheFirstWorks) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(3, [](gxdirect* d) {
    EXPECT_EQ(gxdirect_core_init(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(gxdirect_putstr(d, 0, "still here"), 0);
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.row_text(3), "still here");
  // This query closes the start-up batch. Seeing it once in the whole output shows that the second
  // start-up was refused before it wrote a batch of its own, which would have disturbed the
  // context in use.
  EXPECT_EQ(count_of(vt.output(), "\x1b[c"), 1u);
}

// A failure after the interrogation (here the media start-up) puts the terminal back and
// leaves no descriptor behind.
TEST(Direct, FailureAfterInterrogationRestoresTheTerminal) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    earlier_output(4);
    const std::string before = stty_g();
    // The replaced hook makes the media start-up report failure. It stays in place for one
    // start-up and is cleared below, since the last start-up in this body has to succeed.
    visual_implementation.visual_init = [](int) { return -1; };
    // POSIX gives a new descriptor the lowest free number. Taking one and closing it records that
    // number. If the failed start-up leaves a lower or equal descriptor open, the second dup
    // returns a different number.
    const int fd = dup(0);
    close(fd);  // the lowest free descriptor
    EXPECT_EQ(gxdirect_core_init(nullptr, nullptr, 0), nullptr);
    visual_implementation.visual_init = nullptr;
    EXPECT_EQ(stty_g(), before);
    const int again = dup(0);
    EXPECT_EQ(again, fd) << "a descriptor was left open";
    close(again);
    gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);  // nothing stays registered
    EXPECT_NE(d, nullptr);
    return gxdirect_stop(d);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  // One restore belongs to the start-up that failed and one to the later context's normal stop. A
  // count of one would mean that the failure path left the key modifiers changed.
  EXPECT_EQ(count_of(vt.output(), KEYS_RESET), 2u) << gxtest::escape_tail(vt.output(), 400);
  expect_earlier_output(vt, 4);
}

// ---- every failure of start-up ----

struct startup_fault {
  const char* name;
  fault_site site;
  int skips;  // hits of the site that pass first
};

// A row names a site and how many hits of it pass before the failure. The escape table appears
// twice: with 0 the first hit fails, with 26 the 27th does, so the failure comes after part of the
// table has been filled. A new site that can fail during start-up needs a row here to be covered.
constexpr startup_fault STARTUP_FAULTS[] = {
    {"the context record", FAULT_CONTEXT, 0},
    {"the escape buffer", FAULT_RENDER_BUFFER, 0},
    {"the statistics lock", FAULT_STATS_LOCK, 0},
    {"the signal registration", FAULT_SIGNALS, 0},
    {"preparing the console", FAULT_CONSOLE, 0},
    {"the console's first escape", FAULT_ESCAPE_TABLE, 0},
    {"the first composed escape", FAULT_ESCAPE_TABLE, 26},
    {"the record of the terminal's settings", FAULT_TERMIOS, 0},
    {"line input and echo off", FAULT_CBREAK, 0},
    {"the start-up batch", FAULT_BATCH, 0},
    {"the input context", FAULT_INPUT_CONTEXT, 0},
    {"the input rings", FAULT_INPUT_RINGS, 0},
    {"the input pipes", FAULT_INPUT_PIPES, 0},
    {"the input thread", FAULT_INPUT_THREAD, 0},
    {"the automaton's first node", FAULT_AUTOMATON_NODE, 0},
    {"a container growing in the automaton", FAULT_AUTOMATON_GROWTH, 0},
    {"keypad transmit mode", FAULT_KEYPAD, 0},
    {"the terminal's answers", FAULT_RESPONSES, 0},
    {"the terminal kind's adjustments", FAULT_HEURISTICS, 0},
    {"the pixel back end", FAULT_PIXEL_BACKEND, 0},
    {"the move to where the cursor was", FAULT_SCREEN_WRITE, 0},
    {"the media back end", FAULT_MEDIA, 0},
};

// Each allocation and step of start-up fails in turn: start-up fails, no descriptor, thread
// or byte is left behind, the terminal's settings are as they were and the screen shows
// nothing of it, and the next start-up works.
TEST(Direct, EveryStartupFailureLeavesNothingBehind) {
  // Each fault gets a fresh terminal, so an answer, a setting or a scrolled line left by one
  // failure cannot hide or cause the next one's result.
  for (const startup_fault& f : STARTUP_FAULTS) {
    SCOPED_TRACE(f.name);
    Vt vt;
    ASSERT_TRUE(vt.start([f] {
      gxtest::single_arena();
      earlier_output(6);
      // True means that the context was made and also stopped without error. The same callable
      // serves for the start-ups that must fail and for the one afterwards that must succeed, so
      // the two differ in nothing but the fault.
      const auto start = [] {
        gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);
        return d != nullptr && gxdirect_stop(d) == 0;
      };
      if (!gxtest::expect_startups_fail_cleanly(f.site, f.skips, start, start)) {
        return 2;
      }
      // The fault helper has returned by now, so this is an ordinary start-up. A context is
      // refused while another is registered, so a registration left behind by a failure would show
      // as a failure here.
      EXPECT_TRUE(start()) << "a failed start-up left something registered";
      return 0;
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    EXPECT_TRUE(vt.cursor_visible());
    expect_earlier_output(vt, 6);
    // Every start-up that changed the key modifiers changed them back.
    EXPECT_EQ(count_of(vt.output(), KEYS_SET), count_of(vt.output(), KEYS_RESET))
        << gxtest::escape_tail(vt.output(), 400);
  }
}

TEST(Direct, QueriesDescribeTheTerminal) {
  // The size differs from 80 by 24 on purpose. A query that fell back to the default instead of
  // asking the terminal would give the wrong numbers in the first checks, and the fallback can be
  // told apart further down.
  Vt vt({.rows = 30, .cols = 100});
  ASSERT_TRUE(vt.start(direct_scenario(2, [](gxdirect* d) {
    EXPECT_EQ(gxdirect_dim_y(d), 30u);
    EXPECT_EQ(gxdirect_dim_x(d), 100u);
    EXPECT_EQ(gxdirect_palette_size(d), 256u);
    EXPECT_TRUE(gxdirect_canutf8(d));
    EXPECT_TRUE(gxdirect_canget_cursor(d));
    EXPECT_EQ(gxdirect_check_pixel_support(d), 0);
    // The addresses are compared, not the contents: the caller gets a view into the context and
    // not a copy, so the pointer is good no longer than the context is.
    EXPECT_EQ(gxdirect_capabilities(d), &d->tcache.caps);
    EXPECT_EQ(gxdirect_supported_styles(d), d->tcache.supported_styles);
    EXPECT_EQ(gxdirect_inputready_fd(d), -1);
    // The name is allocated for the caller, who has to free it.
    char* name = gxdirect_detected_terminal(d);
    EXPECT_NE(name, nullptr);
    free(name);
    // Without a terminal descriptor: the default size, no cursor reports.
    const int fd = d->tcache.ttyfd;
    d->tcache.ttyfd = -1;
    EXPECT_EQ(gxdirect_dim_x(d), 80u);
    EXPECT_EQ(gxdirect_dim_y(d), 24u);
    EXPECT_FALSE(gxdirect_canget_cursor(d));
    d->tcache.ttyfd = fd;
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
}

// ---- the cursor ----

TEST(Direct, CursorMovesLandWhereAsked) {
  struct Case {
    const char* name;
    std::function<int(gxdirect*)> move;
    const char* bytes;  // written for the move
    Pos want;           // from (10, 20)
  };
  // Positions count from 0 and the escapes from 1, so row 7 and column 5 become 8;6. A distance of
  // 1 leaves the number out, and -1 leaves an axis alone. Moving down writes one vertical tab per
  // row: from row 10, three of them reach row 13 with the column still 20. The terminal driver's
  // newline translation, which would add a carriage return, does not touch vertical tabs.
  const Case cases[] = {
      {"up 1", [](gxdirect* d) { return gxdirect_cursor_up(d, 1); }, "\x1b[A", {9, 20}},
      {"up 4", [](gxdirect* d) { return gxdirect_cursor_up(d, 4); }, "\x1b[4A", {6, 20}},
      {"left 1", [](gxdirect* d) { return gxdirect_cursor_left(d, 1); }, "\x1b[D", {10, 19}},
      {"left 7", [](gxdirect* d) { return gxdirect_cursor_left(d, 7); }, "\x1b[7D", {10, 13}},
      {"right 9", [](gxdirect* d) { return gxdirect_cursor_right(d, 9); }, "\x1b[9C", {10, 29}},
      {"down 3", [](gxdirect* d) { return gxdirect_cursor_down(d, 3); }, "\v\v\v", {13, 20}},
      {"up 0", [](gxdirect* d) { return gxdirect_cursor_up(d, 0); }, "", {10, 20}},
      {"column", [](gxdirect* d) { return gxdirect_cursor_move_yx(d, -1, 5); }, "\x1b[6G", {10, 5}},
      {"row", [](gxdirect* d) { return gxdirect_cursor_move_yx(d, 7, -1); }, "\x1b[8d", {7, 20}},
      {"both", [](gxdirect* d) { return gxdirect_cursor_move_yx(d, 7, 5); }, "\x1b[8;6H", {7, 5}},
      {"neither", [](gxdirect* d) { return gxdirect_cursor_move_yx(d, -1, -1); }, "", {10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start(direct_scenario(10, [c](gxdirect* d) {
      // The common starting point lies away from the edges, so none of the moves is cut short. It
      // comes before the first mark, which keeps its own escape out of the compared bytes.
      EXPECT_EQ(gxdirect_cursor_move_yx(d, 10, 20), 0);
      mark(d, "a");
      EXPECT_EQ(c.move(d), 0);
      mark(d, "b");
      unsigned y = 0;
      unsigned x = 0;
      // The position is asked for after the second mark, since the query writes to the terminal as
      // well. The answer travels by stderr, apart from the terminal's output.
      EXPECT_EQ(gxdirect_cursor_yx(d, &y, &x), 0);
      fprintf(stderr, "at %u %u\n", y, x);
    })));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    EXPECT_EQ(gxtest::escape_bytes(between(vt, "a", "b")), gxtest::escape_bytes(c.bytes));
    const std::string want =
        "at " + std::to_string(c.want.row) + " " + std::to_string(c.want.col) + "\n";
    // The whole of stderr is compared, so a stray log message fails the case just as a wrong
    // position does.
    EXPECT_EQ(vt.stderr_output(), want);
  }
}

// Push and pop are the console's SCOSC and SCORC, which libvterm 0.1.4 takes for other
// things: the bytes here, their effect in tmux (direct_tmux.cpp).
TEST(Direct, PushPopAndTheCursorsVisibility) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(8, [](gxdirect* d) {
    // Nothing moves between push and pop, and the cursor is hidden and then shown again, so the
    // screen ends as it began. The marks split the bytes so that hiding and showing are checked
    // apart.
    mark(d, "a");
    EXPECT_EQ(gxdirect_cursor_push(d), 0);
    EXPECT_EQ(gxdirect_cursor_pop(d), 0);
    EXPECT_EQ(gxdirect_cursor_disable(d), 0);
    mark(d, "b");
    EXPECT_EQ(gxdirect_cursor_enable(d), 0);
    mark(d, "c");
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(gxtest::escape_bytes(between(vt, "a", "b")), "\\e[s\\e[u\\e[?25l");
  EXPECT_EQ(gxtest::escape_bytes(between(vt, "b", "c")), "\\e[?25h");
  EXPECT_TRUE(vt.cursor_visible());
}

// ---- styles, colours and text ----

TEST(Direct, StyledAndColouredTextShowsAsAsked) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(6, [](gxdirect* d) {
    uint64_t pal = 0;
    gxchannels_set_fg_palindex(&pal, 9);
    gxchannels_set_bg_palindex(&pal, 4);
    EXPECT_EQ(gxdirect_putstr(d, pal, "P"), 0);
    EXPECT_EQ(gxdirect_putstr(d, fg_rgb(0x336699) | bg_rgb(0xccbbaa), "R"), 0);
    EXPECT_EQ(gxdirect_putstr(d, 0, "D"), 0);
    EXPECT_EQ(gxdirect_set_styles(d, GXSTYLE_BOLD), 0);
    EXPECT_EQ(gxdirect_putstr(d, 0, "B"), 0);
    EXPECT_EQ(gxdirect_set_styles(d, GXSTYLE_ITALIC), 0);
    EXPECT_EQ(gxdirect_putstr(d, 0, "I"), 0);
    EXPECT_EQ(gxdirect_set_styles(d, GXSTYLE_UNDERLINE | GXSTYLE_BOLD), 0);
    EXPECT_EQ(gxdirect_putstr(d, 0, "U"), 0);
    EXPECT_EQ(gxdirect_styles(d), GXSTYLE_UNDERLINE | GXSTYLE_BOLD);
    EXPECT_EQ(gxdirect_off_styles(d, GXSTYLE_BOLD), 0);
    EXPECT_EQ(gxdirect_putstr(d, 0, "u"), 0);
    EXPECT_EQ(gxdirect_set_styles(d, 0), 0);
    EXPECT_EQ(gxdirect_set_fg_rgb8(d, 1, 2, 3), 0);
    EXPECT_EQ(gxdirect_set_bg_palindex(d, 200), 0);
    EXPECT_FALSE(gxdirect_fg_default_p(d));
    EXPECT_FALSE(gxdirect_fg_palindex_p(d));
    EXPECT_TRUE(gxdirect_bg_palindex_p(d));
    // Passing the context's own channels writes in the colours in effect. Passing 0, as the next
    // call does, asks for both defaults, and these stay in effect afterwards, which the check
    // after it relies on.
    EXPECT_EQ(gxdirect_putstr(d, gxdirect_channels(d), "C"), 0);
    EXPECT_EQ(gxdirect_putstr(d, 0, "N"), 0);
    EXPECT_TRUE(gxdirect_fg_default_p(d) && gxdirect_bg_default_p(d));
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  // One letter per step, so the column gives the step: P in column 0, B in 3, the lower-case u in
  // 6 and N in 8. Inserting a letter shifts the columns in the checks below.
  EXPECT_EQ(vt.row_text(6), "PRDBIUuCN");
  const gxtest::Cell p = vt.cell(6, 0), r = vt.cell(6, 1), dflt = vt.cell(6, 2);
  EXPECT_EQ(p.fg_index, 9);
  EXPECT_EQ(p.bg_index, 4);
  EXPECT_EQ(r.fg, rgb_of(0x336699));
  EXPECT_EQ(r.bg, rgb_of(0xccbbaa));
  EXPECT_TRUE(dflt.fg_default && dflt.bg_default);
  EXPECT_TRUE(vt.cell(6, 3).bold);
  EXPECT_FALSE(vt.cell(6, 4).bold);
  EXPECT_TRUE(vt.cell(6, 4).italic);
  EXPECT_TRUE(vt.cell(6, 5).bold && vt.cell(6, 5).underline == 1 && !vt.cell(6, 5).italic);
  EXPECT_TRUE(!vt.cell(6, 6).bold && vt.cell(6, 6).underline == 1);
  const gxtest::Cell c = vt.cell(6, 7);
  EXPECT_EQ(c.fg, rgb_of(0x010203));
  EXPECT_EQ(c.bg_index, 200);
  EXPECT_FALSE(c.underline);
  EXPECT_TRUE(vt.cell(6, 8).fg_default && vt.cell(6, 8).bg_default);
  expect_earlier_output(vt, 6);
}

// RGB colours already in effect are not written again; palette colours always are; the default
// of one side with only the joint default escape puts the other side back as it was.
TEST(Direct, ColourChangesWriteWhatTheyMust) {
  struct Case {
    const char* name;
    bool joint_only;  // the description lacks the one-sided default escapes
    std::function<void(gxdirect*)> calls;
    const char* bytes;
  };
  const Case cases[] = {
      {"same RGB twice", false,
       [](gxdirect* d) {
         gxdirect_set_fg_rgb(d, 0x102030);
         gxdirect_set_fg_rgb(d, 0x102030);
       },
       "\x1b[38;2;16;32;48m"},
      {"same palette twice", false,
       [](gxdirect* d) {
         gxdirect_set_fg_palindex(d, 5);
         gxdirect_set_fg_palindex(d, 5);
       },
       "\x1b[38;5;5m\x1b[38;5;5m"},
      {"default when default", false, [](gxdirect* d) { gxdirect_set_bg_default(d); }, ""},
      {"one side default", false,
       [](gxdirect* d) {
         gxdirect_set_fg_rgb(d, 0x010101);
         gxdirect_set_bg_rgb(d, 0x020202);
         gxdirect_set_fg_default(d);
       },
       "\x1b[38;2;1;1;1m\x1b[48;2;2;2;2m\x1b[39m"},
      {"joint default, RGB back", true,
       [](gxdirect* d) {
         gxdirect_set_fg_rgb(d, 0x010101);
         gxdirect_set_bg_rgb(d, 0x020202);
         gxdirect_set_fg_default(d);
       },
       "\x1b[38;2;1;1;1m\x1b[48;2;2;2;2m\x1b[39;49m\x1b[48;2;2;2;2m"},
      {"joint default, palette back", true,
       [](gxdirect* d) {
         gxdirect_set_bg_palindex(d, 17);
         gxdirect_set_fg_rgb(d, 0x010101);
         gxdirect_set_fg_default(d);
       },
       "\x1b[48;5;17m\x1b[38;2;1;1;1m\x1b[39;49m\x1b[48;5;17m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start(direct_scenario(2, [c](gxdirect* d) {
      if (c.joint_only) {
        // Index 0 marks an escape the description does not have. With both one-sided defaults
        // gone, returning the foreground to default must use 39;49, which also clears the
        // background. With the background on palette 17, the output is therefore 39;49 and then
        // 48;5;17 again.
        d->tcache.escindices[ESCAPE_FGOP] = 0;
        d->tcache.escindices[ESCAPE_BGOP] = 0;
      }
      mark(d, "a");
      c.calls(d);
      mark(d, "b");
      gxdirect_putstr(d, gxdirect_channels(d), "x");
    })));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    EXPECT_EQ(gxtest::escape_bytes(between(vt, "a", "b")), gxtest::escape_bytes(c.bytes));
  }
}

TEST(Direct, ClustersAreMeasuredAsTheTerminalShowsThem) {
  struct Case {
    const char* name;
    const char* text;
    int cols;
    int bytes;
  };
  // One call writes a single cluster, however long the string is. From ab it takes one byte. The e
  // with its accent is 1 + 2 = 3 bytes in one column and leaves the x unread. The two wide
  // characters are 3 bytes each, and just the first is taken. A lone joiner takes 3 bytes and no
  // column.
  const Case cases[] = {
      {"ASCII", "ab", 1, 1},
      {"e and a combining accent", "e\xcc\x81x", 1, 3},
      {"wide", "\xe4\xb8\x96\xe7\x95\x8c", 2, 3},
      {"emoji", "\xf0\x9f\x98\x80", 2, 4},
      {"a lone joiner", "\xe2\x80\x8d", 0, 3},
  };
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(1, [&cases](gxdirect* d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Starting from -1 shows that the call really stores the byte count, as no case expects that
      // value.
      int sbytes = -1;
      EXPECT_EQ(gxdirect_putegc(d, 0, c.text, &sbytes), c.cols);
      EXPECT_EQ(sbytes, c.bytes);
      gxdirect_putstr(d, 0, "|");
    }
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  // The wide glyphs took two columns each: the bars land after them.
  EXPECT_EQ(vt.cell(1, 0).text, "a");
  // Columns add up from the left: a at 0 and its bar at 1, the accented e at 2 and its bar at 3,
  // the wide character at 4 and 5 and its bar at 6, the emoji at 7 and 8 and its bar at 9.
  EXPECT_EQ(vt.cell(1, 1).text, "|");
  EXPECT_EQ(vt.cell(1, 3).text, "|");
  EXPECT_EQ(vt.cell(1, 4).width, 2);
  EXPECT_EQ(vt.cell(1, 6).text, "|");
  // The joiner has no width and arrives right after this bar, so the terminal may store it in the
  // same cell. Comparing the first byte alone accepts the bar with or without it.
  EXPECT_EQ(vt.cell(1, 9).text.substr(0, 1), "|");
}

TEST(Direct, AlignedLinesLandInTheirColumns) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(3, [](gxdirect* d) {
    mark(d, "a");
    // On 80 columns the ten characters of centred123 leave 70 free, half of them on the left:
    // column 35, or 36 in the escape. Right alignment puts five characters at 80 - 5 = 75.
    EXPECT_GE(gxdirect_printf_aligned(d, 5, GXALIGN_CENTER, "%s%d", "centred", 123), 0);
    mark(d, "b");
    EXPECT_GE(gxdirect_printf_aligned(d, 6, GXALIGN_RIGHT, "right"), 0);
    EXPECT_GE(gxdirect_printf_aligned(d, 7, GXALIGN_LEFT, "left"), 0);
    // A row of -1 means the row the cursor is on. The line before it was on row 7 and ended with a
    // newline, so this one lands on row 8, at (80 - 4) / 2 = 38.
    EXPECT_GE(gxdirect_printf_aligned(d, -1, GXALIGN_CENTER, "here"), 0);
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(gxtest::escape_bytes(between(vt, "a", "b")),
            gxtest::escape_bytes("\x1b[6;36Hcentred123\r\n"));
  EXPECT_EQ(vt.row_text(5), std::string(35, ' ') + "centred123");
  EXPECT_EQ(vt.row_text(6), std::string(75, ' ') + "right");
  EXPECT_EQ(vt.row_text(7), "left");
  EXPECT_EQ(vt.row_text(8), std::string(38, ' ') + "here");
}

// ---- lines and boxes ----

TEST(Direct, GradientLinesStepTheirColours) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(4, [](gxdirect* d) {
    // The horizontal line starts at its first colour and stops one step short of the second: red
    // goes from 0 to 0x64, which is 100, in four steps, giving 0, 25, 50 and 75. The return value
    // is the number of cells written.
    EXPECT_EQ(gxdirect_hline_interp(d, "=", 4, fg_rgb(0), fg_rgb(0x640000)), 4);
    gxdirect_putstr(d, 0, "\n");
    EXPECT_EQ(gxdirect_vline_interp(d, "|", 4, fg_rgb(0) | bg_rgb(0x000064),
                                    fg_rgb(0x640000) | bg_rgb(0)),
              4);
    // The vertical line leaves the cursor on its last row, 8, so one newline is enough to bring
    // the next line to row 9. The loop below and the final row check depend on these positions.
    gxdirect_putstr(d, 0, "\n");
    mark(d, "a");
    EXPECT_EQ(gxdirect_hline_interp(d, "-", 3, 0, 0), 3);  // default ends: no colours
    mark(d, "b");
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vt.cell(4, i).text, "=");
    EXPECT_EQ(vt.cell(4, i).fg, rgb_of(static_cast<unsigned>(25 * i) << 16));
    EXPECT_TRUE(vt.cell(4, i).bg_default);
    // The vertical line's steps leave out both ends: 20, 40, 60, 80.
    const gxtest::Cell v = vt.cell(5 + i, 0);
    EXPECT_EQ(v.text, "|");
    EXPECT_EQ(v.fg, rgb_of(static_cast<unsigned>(20 * (i + 1)) << 16));
    EXPECT_EQ(v.bg, rgb_of(static_cast<unsigned>(100 - 20 * (i + 1))));
  }
  EXPECT_EQ(between(vt, "a", "b"), "---");
  EXPECT_EQ(vt.row_text(9), "---");
}

struct box_case {
  const char* name;
  int row, col;  // the upper-left corner
  // The lengths count the corners, so 2 by 2 has no edge cells. Besides the bits that drop edges,
  // ctl holds how many drawn edges must meet at a corner for it to appear: 0x100 asks for one and
  // 0x200 for two. Without the top, the upper corners have one side edge each, so they show under
  // rule 1 and vanish under rule 2, while the lower corners show in both.
  unsigned ylen, xlen, ctl;
  std::vector<std::string> rows;  // from the corner's row, as row_text shows them
};

TEST(Direct, BoxesDrawTheirEdgesAndCorners) {
  const std::string pad70(70, ' ');
  const std::string pad76(76, ' ');
  // The expected rows carry no trailing blanks, as row_text gives none: a row without its right
  // edge ends at the left bar, and a top row with neither edge nor corners is empty.
  const box_case cases[] = {
      {"2x2", 2, 3, 2, 2, 0, {"   ╭╮", "   ╰╯"}},
      {"3x3", 2, 0, 3, 3, 0, {"╭─╮", "│ │", "╰─╯"}},
      {"6x4 without its right edge",
       2,
       5,
       6,
       4,
       GXBOX_NO_RIGHT,
       {"     ╭──╮", "     │", "     │", "     │", "     │", "     ╰──╯"}},
      {"no top, corner rule 2", 2, 0, 3, 4, GXBOX_NO_TOP | 0x200, {"", "│  │", "╰──╯"}},
      {"no top, corner rule 1", 2, 0, 3, 4, GXBOX_NO_TOP | 0x100, {"╭  ╮", "│  │", "╰──╯"}},
      {"at the last column",
       2,
       76,
       4,
       4,
       0,
       {pad76 + "╭──╮", pad76 + "│  │", pad76 + "│  │", pad76 + "╰──╯"}},
      {"10 wide at the last column",
       5,
       70,
       3,
       10,
       0,
       {pad70 + "╭────────╮", pad70 + "│        │", pad70 + "╰────────╯"}},
  };
  for (const box_case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start(direct_scenario(c.row, [c](gxdirect* d) {
      EXPECT_EQ(gxdirect_cursor_move_yx(d, c.row, c.col), 0);
      EXPECT_EQ(gxdirect_rounded_box(d, fg_rgb(0xff0000), fg_rgb(0x00ff00), fg_rgb(0x0000ff),
                                     fg_rgb(0xffffff), c.ylen, c.xlen, c.ctl),
                0);
      unsigned y = 0;
      unsigned x = 0;
      EXPECT_EQ(gxdirect_cursor_yx(d, &y, &x), 0);
      fprintf(stderr, "%u %u\n", y, x);
    })));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    expect_rows(vt, c.row, c.rows);
    // The row right under the box must stay empty, so a box drawn one row too tall is caught even
    // though its expected rows match.
    EXPECT_EQ(vt.row_text(c.row + static_cast<int>(c.ylen)), "");
    expect_earlier_output(vt, c.row);
    // The cursor ends after the lower-right corner (on it in the last column).
    const int endcol = std::min(c.col + static_cast<int>(c.xlen), 79);
    EXPECT_EQ(vt.stderr_output(),
              std::to_string(c.row + c.ylen - 1) + " " + std::to_string(endcol) + "\n");
  }
}

TEST(Direct, BoxCornersAndEdgesHaveTheirColours) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(2, [](gxdirect* d) {
    EXPECT_EQ(gxdirect_double_box(d, fg_rgb(0x000000), fg_rgb(0x000060), fg_rgb(0x600000),
                                  fg_rgb(0x606000), 4, 4, 0),
              0);
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  expect_rows(vt, 2, {"╔══╗", "║  ║", "║  ║", "╚══╝"});
  EXPECT_EQ(vt.cell(2, 0).fg, rgb_of(0x000000));
  EXPECT_EQ(vt.cell(2, 3).fg, rgb_of(0x000060));
  EXPECT_EQ(vt.cell(5, 0).fg, rgb_of(0x600000));
  EXPECT_EQ(vt.cell(5, 3).fg, rgb_of(0x606000));
  // With 4 by 4 cells an edge has two inner cells. Along the top they take the steps of a
  // horizontal line, 0 and 1/2, so the second has blue 0x60 / 2 = 0x30. Down the sides they take
  // those of a vertical line, 1/3 and 2/3. On the right, two thirds from 0x000060 to 0x606000
  // gives 0x404020.
  EXPECT_EQ(vt.cell(2, 2).fg, rgb_of(0x000030));  // top: half way from ul to ur
  EXPECT_EQ(vt.cell(3, 0).fg, rgb_of(0x200000));  // left: a third of the way from ul to ll
  EXPECT_EQ(vt.cell(4, 3).fg, rgb_of(0x404020));  // right: two thirds from ur to lr
}

// A box started on the last row scrolls the screen as it goes down: the earlier output moves
// into the scrollback whole.
TEST(Direct, ABoxCrossingTheBottomScrolls) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(22, [](gxdirect* d) {
    EXPECT_EQ(gxdirect_cursor_right(d, 2), 0);
    EXPECT_EQ(gxdirect_rounded_box(d, 0, 0, 0, 0, 5, 3, 0), 0);
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  // Started on row 22, five rows would reach row 26, but the last row is 23. The screen scrolls by
  // 3 and the box ends up on rows 19 to 23, still in column 2.
  expect_rows(vt, 19, {"  ╭─╮", "  │ │", "  │ │", "  │ │", "  ╰─╯"});
  expect_earlier_output(vt, 22);
  // The 40 earlier lines and the row after them make 41 rows, of which 24 fit, so 17 were in the
  // scrollback before the box. Its three scrolls make 20.
  EXPECT_EQ(vt.scrollback().size(), 20u);
}

// ---- frames ----

// A plane in no pile, filled as a test wants it.
gxplane* frame_plane(unsigned rows, unsigned cols) {
  // With neither a parent nor a context passed to it, the new plane belongs to no pile. The check
  // below pins that down, because the frame tests are about drawing such planes. The caller fills
  // the cells.
  gxplane_options o{};
  o.rows = rows;
  o.cols = cols;
  o.name = "fake";
  gxplane* n = gxplane_new_internal(nullptr, nullptr, &o);
  EXPECT_NE(n, nullptr);
  EXPECT_EQ(n->pile, nullptr);
  return n;
}

void fill_frame(gxplane* n) {
  for (unsigned y = 0; y < n->leny; ++y) {
    for (unsigned x = 0; x < n->lenx; ++x) {
      if (y == 1 && x == 2) {
        continue;  // one empty cell
      }
      // Row and column both go into the colours, so a cell drawn in the wrong place shows by more
      // than its letter. At row 2, column 3 the foreground is 0x300030 and the background
      // 0x002000.
      gxplane_set_fg_rgb(n, 0x100000u * (y + 1) + 0x10u * x);
      gxplane_set_bg_rgb(n, 0x000800u * (x + 1));
      // Letters run on across the rows: on a 3 by 4 plane they go from a to l, and the skipped
      // cell would have held g. The letters run out after 26 cells, so a larger plane needs
      // another scheme.
      char egc[2] = {static_cast<char>('a' + y * n->lenx + x), '\0'};
      EXPECT_EQ(gxplane_putstr_yx(n, static_cast<int>(y), static_cast<int>(x), egc), 1);
    }
  }
}

TEST(Direct, CellFramesAreWrittenRowByRow) {
  struct Case {
    const char* name;
    gxalign_e align;
    int col;
  };
  // The columns are for a frame four cells wide on 80: (80 - 4) / 2 = 38 when centred and 80 - 4 =
  // 76 on the right. The unaligned frame is expected where the left one is, as the cursor starts
  // in column 0.
  const Case cases[] = {
      {"left", GXALIGN_LEFT, 0},
      {"unaligned", GXALIGN_UNALIGNED, 0},
      {"centred", GXALIGN_CENTER, 38},
      {"right", GXALIGN_RIGHT, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start(direct_scenario(5, [c](gxdirect* d) {
      gxplane* n = frame_plane(3, 4);
      fill_frame(n);
      EXPECT_EQ(gxdirect_set_fg_palindex(d, 3), 0);  // in effect before, and after
      mark(d, "a");
      EXPECT_EQ(gxdirect_raster_frame(d, n, c.align), 0);
      mark(d, "b");
      unsigned y = 0;
      unsigned x = 0;
      EXPECT_EQ(gxdirect_cursor_yx(d, &y, &x), 0);
      fprintf(stderr, "%u %u\n", y, x);
      // Written where the frame left the cursor, with the colours the context holds by then. A
      // frame that lost the earlier colour, or kept it as RGB, would show in this letter's cell.
      gxdirect_putstr(d, gxdirect_channels(d), "z");
    })));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    const std::string pad(static_cast<size_t>(c.col), ' ');
    expect_rows(vt, 5, {pad + "abcd", pad + "ef h", pad + "ijkl"});
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        if (y == 1 && x == 2) {
          continue;
        }
        const gxtest::Cell cell = vt.cell(5 + y, c.col + x);
        EXPECT_EQ(cell.fg, rgb_of(0x100000u * (y + 1) + 0x10u * x)) << y << "/" << x;
        EXPECT_EQ(cell.bg, rgb_of(0x000800u * (x + 1)));
      }
    }
    // Each row ends with a line feed and the spaces that bring the next to the column.
    const std::string bytes = between(vt, "a", "b");
    // There are three rows and three line feeds, the last of them included. That is why the cursor
    // is expected on row 8, three below the start at row 5, and already in the frame's column. For
    // the left alignment the padding is empty and this counts the line feeds alone.
    EXPECT_EQ(count_of(bytes, "\n" + pad), 3u) << gxtest::escape_bytes(bytes);
    EXPECT_EQ(vt.stderr_output(), "8 " + std::to_string(c.col) + "\n");
    // The palette colour in effect before comes back as the palette colour.
    EXPECT_EQ(vt.cell(8, c.col).text, "z");
    EXPECT_EQ(vt.cell(8, c.col).fg_index, 3);
    expect_earlier_output(vt, 5);
  }
}

// A frame taller than the terminal scrolls by its rows and no more: no blank row inside.
TEST(Direct, AFrameTallerThanTheTerminalHasNoBlankRow) {
  Vt vt({.rows = 10, .cols = 40});
  ASSERT_TRUE(vt.start([] {
    gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);
    if (d == nullptr) {
      return 2;
    }
    gxplane* n = frame_plane(14, 3);
    for (int y = 0; y < 14; ++y) {
      EXPECT_EQ(gxplane_printf_yx(n, y, 0, "%02d", y), 2);
    }
    EXPECT_EQ(gxdirect_raster_frame(d, n, GXALIGN_LEFT), 0);
    return gxdirect_stop(d);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  // Scrollback and screen are joined into one list from oldest to newest, so the frame can be read
  // whole although its first rows have left the screen. A blank row slipped in at the point where
  // scrolling starts would show in the middle of the numbers.
  std::vector<std::string> all = vt.scrollback();
  for (int r = 0; r < vt.rows(); ++r) {
    all.push_back(vt.row_text(r));
  }
  std::vector<std::string> want;
  for (int y = 0; y < 14; ++y) {
    char s[4];
    snprintf(s, sizeof(s), "%02d", y);
    want.push_back(s);
  }
  // The line feed after the last row leaves the cursor on an empty row, so 15 rows are expected.
  // The terminal shows 10, and the first 5 are in the scrollback.
  want.push_back("");
  ASSERT_GE(all.size(), want.size());
  // The comparison takes the last 15 rows, so lines that were above the frame do not matter.
  EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<ptrdiff_t>(want.size()), all.end()),
            want);
}

// A bitmap frame through a pixel back end of the test's own, which records its calls.
std::vector<std::string>* bitmap_calls = nullptr;
// Logs the row and column it is given, and whether a pile came along. These planes have none, so
// the word must not show up in the expected text.
int record_draw(const tinfo*, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff) {
  bitmap_calls->push_back("draw " + std::to_string(yoff) + "/" + std::to_string(xoff) +
                          (p ? " pile" : ""));
  (void)s;
  return fbuf_puts(f, "BMP");  // a marker the screen shows where the image starts
}
int record_commit(fbuf*, sprixel*, unsigned noscroll) {
  bitmap_calls->push_back("commit " + std::to_string(noscroll));
  return 0;
}

TEST(Direct, BitmapFramesGoWhereCellFramesWould) {
  struct Case {
    const char* name;
    int start_row;
    unsigned rows;
    int scrolls;  // vertical tabs written to make room
    int drawn_row;
    int cursor_row;
  };
  // A line is kept free below the image, so the scrolls are what start row plus height exceeds 23
  // by. From row 20 with 10 rows that is 30 - 23 = 7, and the image starts at 13. From 13 with 10
  // rows it is 0. With 24 rows from row 5 the sum asks for 6, but the image cannot start above row
  // 0, so it stops at 5.
  const Case cases[] = {
      {"room below", 4, 5, 0, 4, 9},
      {"near the bottom", 20, 10, 7, 13, 23},
      {"from the last row", 23, 3, 3, 20, 23},
      {"exactly fits", 13, 10, 0, 13, 23},
      // As tall as the screen: no line below it, drawn from the top once the earlier rows
      // scrolled away; the cursor stays on its last row.
      {"as tall as the screen", 5, 24, 5, 0, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start(direct_scenario(c.start_row, [c](gxdirect* d) {
      std::vector<std::string> calls;
      bitmap_calls = &calls;
      // This terminal reports no pixel support, so the test fills in a cell size and its own draw
      // and commit hooks. The check after them shows that the context now counts as able to draw
      // bitmaps.
      d->tcache.cellpixy = 20;
      d->tcache.cellpixx = 10;
      d->tcache.pixel_draw = record_draw;
      d->tcache.pixel_commit = record_commit;
      EXPECT_EQ(gxdirect_check_pixel_support(d), 1);
      gxplane* n = frame_plane(c.rows, 6);
      // A sprite and its table of cells, both of the plane's size, turn the plane into a bitmap
      // one. They are attached by hand since no image is decoded here.
      n->tam = create_tam(static_cast<int>(c.rows), 6);
      n->sprite = sprixel_alloc(&d->tcache, n, static_cast<int>(c.rows), 6);
      ASSERT_NE(n->sprite, nullptr);
      mark(d, "a");
      EXPECT_EQ(gxdirect_raster_frame(d, n, GXALIGN_CENTER), 0);
      mark(d, "b");
      unsigned y = 0;
      unsigned x = 0;
      EXPECT_EQ(gxdirect_cursor_yx(d, &y, &x), 0);
      for (const std::string& s : calls) {
        fprintf(stderr, "%s;", s.c_str());
      }
      fprintf(stderr, "at %u %u\n", y, x);
      // The list lives in this body, so the pointer is cleared before the list goes away.
      bitmap_calls = nullptr;
    })));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    const std::string bytes = between(vt, "a", "b");
    EXPECT_EQ(count_of(bytes, "\v"), static_cast<size_t>(c.scrolls)) << gxtest::escape_bytes(bytes);
    // The text is compared whole, which fixes the order and the number of calls: one draw, then
    // one commit. Six columns centred on 80 start at (80 - 6) / 2 = 37, and the cursor is left in
    // that column too.
    EXPECT_EQ(vt.stderr_output(), "draw " + std::to_string(c.drawn_row) + "/37;commit 0;at " +
                                      std::to_string(c.cursor_row) + " 37\n");
    // The 17 lines were pushed out by the earlier output before the frame. Each vertical tab
    // written on the last row adds one more.
    EXPECT_EQ(vt.scrollback().size(), 17u + static_cast<size_t>(c.scrolls));
    // Back ends draw where the cursor is: the marker lands at the image's top-left cell.
    EXPECT_EQ(vt.row_text(c.drawn_row), std::string(37, ' ') + "BMP");
    expect_earlier_output(vt, c.start_row);
  }
}

// ---- refused calls ----

// Each refused call returns its failure and writes nothing; the messages are logged at the
// error level.
TEST(Direct, RefusedCallsWriteNothing) {
  Vt vt;
  ASSERT_TRUE(vt.start(direct_scenario(3, [](gxdirect* d) {
    loglevel = GXLOGLEVEL_ERROR;
    struct Case {
      const char* name;
      std::function<int()> call;
      int want;
    };
    // A typed variable and not a bare nullptr, so that the calls below read like a program's call
    // with a context it failed to get.
    gxdirect* none = nullptr;
    // Most rows expect -1. Stopping a NULL context expects 0, so a program may stop whatever its
    // start-up returned. Calls that return something other than an int are turned into one: the
    // unsigned failure of the input call becomes -1 by the cast, and a NULL frame is mapped to -1.
    const Case cases[] = {
        {"NULL context stop", [&] { return gxdirect_stop(none); }, 0},
        {"NULL context putstr", [&] { return gxdirect_putstr(none, 0, "x"); }, -1},
        {"NULL context move", [&] { return gxdirect_cursor_move_yx(none, 1, 1); }, -1},
        {"NULL context colour", [&] { return gxdirect_set_fg_rgb(none, 1); }, -1},
        {"NULL context box", [&] { return gxdirect_rounded_box(none, 0, 0, 0, 0, 3, 3, 0); }, -1},
        {"NULL context get", [&] { return static_cast<int>(gxdirect_get(none, nullptr, nullptr)); },
         -1},
        {"NULL context flush", [&] { return gxdirect_flush(none); }, -1},
        {"NULL string", [&] { return gxdirect_putstr(d, 0, nullptr); }, -1},
        {"negative up", [&] { return gxdirect_cursor_up(d, -1); }, -1},
        {"negative left", [&] { return gxdirect_cursor_left(d, -3); }, -1},
        {"negative right", [&] { return gxdirect_cursor_right(d, -1); }, -1},
        {"negative down", [&] { return gxdirect_cursor_down(d, -2); }, -1},
        {"row below -1", [&] { return gxdirect_cursor_move_yx(d, -2, 0); }, -1},
        {"column below -1", [&] { return gxdirect_cursor_move_yx(d, 0, -5); }, -1},
        {"RGB too large", [&] { return gxdirect_set_fg_rgb(d, 0x1000000); }, -1},
        {"RGB8 too large", [&] { return gxdirect_set_bg_rgb8(d, 256, 0, 0); }, -1},
        {"palette index 256", [&] { return gxdirect_set_fg_palindex(d, 256); }, -1},
        {"palette index -1", [&] { return gxdirect_set_bg_palindex(d, -1); }, -1},
        {"struck is unsupported", [&] { return gxdirect_on_styles(d, GXSTYLE_STRUCK); }, -1},
        {"set unsupported", [&] { return gxdirect_set_styles(d, GXSTYLE_UNDERCURL); }, -1},
        {"invalid UTF-8", [&] { return gxdirect_putegc(d, 0, "\xff\xfe", nullptr); }, -1},
        {"empty cluster", [&] { return gxdirect_putegc(d, 0, "", nullptr); }, -1},
        {"zero-length line", [&] { return gxdirect_hline_interp(d, "-", 0, 0, 0); }, -1},
        {"zero-length column", [&] { return gxdirect_vline_interp(d, "|", 0, 0, 0); }, -1},
        {"box of one row", [&] { return gxdirect_rounded_box(d, 0, 0, 0, 0, 1, 5, 0); }, -1},
        {"box of one column", [&] { return gxdirect_double_box(d, 0, 0, 0, 0, 5, 1, 0); }, -1},
        {"box without glyphs", [&] { return gxdirect_box(d, 0, 0, 0, 0, nullptr, 3, 3, 0); }, -1},
        {"negative image limit",
         [&] {
           return gxdirect_render_frame(d, "x.png", GXBLIT_1x1, GXSCALE_NONE, -1, 0) ? 0 : -1;
         },
         -1},
        {"no image file",
         [&] { return gxdirect_render_image(d, "x.png", GXALIGN_LEFT, GXBLIT_1x1, GXSCALE_NONE); },
         -1},
        {"no stream file", [&] { return gxdirect_stream(d, "x.gif", nullptr, nullptr, nullptr); },
         -1},
        {"NULL frame", [&] { return gxdirect_raster_frame(d, nullptr, GXALIGN_LEFT); }, -1},
    };
    mark(d, "a");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.call(), c.want);
    }
    // Kept outside the table because it returns a pointer, but between the marks, so that it too
    // must write nothing to the terminal.
    EXPECT_EQ(gxdirectf_from_file(d, "x.png"), nullptr);
    mark(d, "b");
    loglevel = GXLOGLEVEL_SILENT;
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(gxtest::escape_bytes(between(vt, "a", "b")), "");
  const std::string& err = vt.stderr_output();
  // The numbers tie the messages to their calls: -3 comes from the left move, -2 from the downward
  // one, and -1 from both up and right. The loop looks for pieces and not for whole lines, so
  // neither the order of the messages nor the text between the pieces is fixed.
  for (const char* msg :
       {"gxdirect_cursor_up:", ":requested negative move -1\n", ":requested negative move -3\n",
        ":requested negative move -2\n",
        "utf8_egc_len:", ":invalid UTF8: ", ":passed zero length\n", "gxdirect_vline_interp:"}) {
    EXPECT_NE(err.find(msg), std::string::npos) << msg << "\n" << err;
  }
}

}  // namespace
