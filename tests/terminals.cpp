// A context in terminals that name themselves, with their answers scripted in the test
// terminal: palette changes where the terminal takes them (xterm, kitty, foot) and their reset
// when the terminal is given back, xterm's meta-sends-escape mode, and the line-signal keys
// kitty reports once its keyboard flags are pushed, and what a suspension gives back and takes
// again.
#include <glyphane/direct.h>
#include <glyphane/glyphane.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bytes.h"
#include "internal.h"
#include "vtpty.h"

namespace {

using gxtest::Vt;

constexpr char Q_VERSION[] = "\x1b[>0q";
constexpr char Q_KBD[] = "\x1b[?u";
constexpr char Q_DA1[] = "\x1b[c";

constexpr char PALETTE_RESET[] = "\x1b]104\x1b\\";
constexpr char META_SET[] = "\x1b[?1036s\x1b[?1036h";
constexpr char META_RESTORE[] = "\x1b[?1036r";

// A terminal's answers to the start-up batch, enough to identify it.
struct terminal {
  const char* name;
  const char* version;  // XTVERSION answer; null: silent
  const char* kbd;      // keyboard level answer; null: silent
  const char* da1;
  bool palette;  // takes OSC 4
};
const terminal XTERM = {"xterm", "\x1bP>|XTerm(379)\x1b\\", nullptr,
                        "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", true};
const terminal KITTY = {"kitty", "\x1bP>|kitty(0.26.5)\x1b\\", "\x1b[?11u", "\x1b[?62;c", true};
const terminal FOOT = {"foot", "\x1bP>|foot(1.13.1)\x1b\\", nullptr, "\x1b[?62;4;22c", true};
const terminal TMUX = {"tmux", "\x1bP>|tmux 3.3a\x1b\\", nullptr, "\x1b[?1;2c", false};
const terminal SILENT = {"a terminal that names itself not", nullptr, nullptr, "\x1b[?62;c", false};

void script(Vt& vt, const terminal& t) {
  if (t.version) {
    vt.script(Q_VERSION, t.version);
  }
  if (t.kbd) {
    vt.script(Q_KBD, t.kbd);
  }
  vt.script(Q_DA1, t.da1);
}

// ---- in the child ----

glyphane* start() {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  return glyphane_core_init(&opts, nullptr);
}

// Waits (at most five seconds) for the parent's key; true when it was `want`.
bool wait_key(glyphane* gx, uint32_t want) {
  const timespec deadline = deadline_in_ms(5000);
  gxinput ni;
  return glyphane_get(gx, &deadline, &ni) == want;
}

// Palette entry 1 becomes 0x123456; the next frame programs it. -1 when the context refuses.
int change_entry(glyphane* gx) {
  gxpalette* p = gxpalette_new(gx);
  if (p == nullptr) {
    return -1;
  }
  gxpalette_set_rgb8(p, 1, 0x12, 0x34, 0x56);
  const int r = gxpalette_use(gx, p);
  gxpalette_free(p);
  if (r == 0 && glyphane_render(gx)) {
    return -1;
  }
  return r;
}

size_t count(const std::string& s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// ---- palettes ----

// Where the terminal takes OSC 4 the entry is programmed at the next frame and the palette is
// reset once, at stop, after it; elsewhere the change is refused and nothing is written.
TEST(Terminals, PaletteChangesWhereTheTerminalTakesThem) {
  for (const terminal* t : {&XTERM, &KITTY, &FOOT, &TMUX, &SILENT}) {
    SCOPED_TRACE(t->name);
    Vt vt({.mute = true});
    script(vt, *t);
    const bool palette = t->palette;
    ASSERT_TRUE(vt.start([palette] {
      glyphane* gx = start();
      if (gx == nullptr) {
        return 2;
      }
      EXPECT_EQ(glyphane_canchangecolor(gx), palette);
      EXPECT_EQ(change_entry(gx), palette ? 0 : -1);
      gxtest::write_all(STDOUT_FILENO, "\x1b[?5;5$p");  // tells the parent it rendered
      EXPECT_TRUE(wait_key(gx, 'q'));
      return glyphane_stop(gx);
    }));
    ASSERT_TRUE(vt.wait_output("\x1b[?5;5$p"));
    const std::string osc4 = "\x1b]4;1;rgb:12/34/56\x1b\\";
    EXPECT_EQ(count(vt.output(), osc4), palette ? 1u : 0u) << gxtest::escape_bytes(vt.output());
    EXPECT_EQ(count(vt.output(), PALETTE_RESET), 0u);  // nothing reset before stop
    const size_t before_stop = vt.output().size();
    ASSERT_TRUE(vt.send("q"));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    const std::string stop = vt.output().substr(before_stop);
    EXPECT_EQ(count(stop, PALETTE_RESET), palette ? 1u : 0u) << gxtest::escape_bytes(stop);
    if (palette && t != &FOOT) {
      // Reset before the palette pushed at start-up is popped: the user's colours return.
      EXPECT_LT(stop.find(PALETTE_RESET), stop.find("\x1b[#Q")) << gxtest::escape_bytes(stop);
    }
  }
}

// A program killed after it changed an entry: the signal handler's prepared bytes reset the
// palette too. Before any change they do not.
TEST(Terminals, PaletteResetWhenKilled) {
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "after a change" : "without a change");
    Vt vt({.mute = true});
    script(vt, XTERM);
    ASSERT_TRUE(vt.start([changed] {
      glyphane* gx = start();
      if (gx == nullptr) {
        return 2;
      }
      if (changed) {
        EXPECT_EQ(change_entry(gx), 0);
      }
      gxtest::write_all(STDOUT_FILENO, "\x1b[?5;5$p");
      while (true) {
        pause();
      }
    }));
    ASSERT_TRUE(vt.wait_output("\x1b[?5;5$p"));
    const size_t at = vt.output().size();
    kill(vt.pid(), SIGTERM);
    ASSERT_TRUE(vt.wait_exit());
    EXPECT_EQ(vt.term_signal(), SIGTERM);
    const std::string restore = vt.output().substr(at);
    EXPECT_EQ(count(restore, PALETTE_RESET), changed ? 1u : 0u) << gxtest::escape_bytes(restore);
    EXPECT_NE(restore.find("\x1b[?1049l"), std::string::npos);
  }
}

// ---- xterm's meta mode ----

// Identified as xterm, the context saves and sets meta-sends-escape, so that Alt+x arrives as
// ESC x, and restores the saved mode at stop; no other terminal is sent either, and nothing
// of it shows on the screen.
TEST(Terminals, XtermMetaSendsEscapeWhileRunning) {
  for (const terminal* t : {&XTERM, &KITTY, &TMUX, &SILENT}) {
    SCOPED_TRACE(t->name);
    Vt vt({.mute = true});
    script(vt, *t);
    ASSERT_TRUE(vt.start([] {
      glyphane* gx = start();
      if (gx == nullptr) {
        return 2;
      }
      gxtest::write_all(STDOUT_FILENO, "\x1b[?5;5$p");
      // Alt+x as xterm then sends it
      EXPECT_TRUE(wait_key(gx, 'x'));
      return glyphane_stop(gx);
    }));
    ASSERT_TRUE(vt.wait_output("\x1b[?5;5$p"));
    EXPECT_EQ(vt.screen_text(), "");
    const size_t before_stop = vt.output().size();
    const bool xterm = t == &XTERM;
    EXPECT_EQ(count(vt.output(), META_SET), xterm ? 1u : 0u) << gxtest::escape_bytes(vt.output());
    ASSERT_TRUE(vt.send("\x1bx"));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    const std::string stop = vt.output().substr(before_stop);
    EXPECT_EQ(count(stop, META_RESTORE), xterm ? 1u : 0u) << gxtest::escape_bytes(stop);
    EXPECT_EQ(count(stop, META_SET), 0u);
    EXPECT_EQ(vt.screen_text(), "");
  }
}

// ---- keys that are line signals ----

// kitty reports Ctrl+C as a key: with line signals on (the default) the context raises
// SIGINT, whose handler gives the terminal back before the program ends; with them off the
// program gets the key.
TEST(Terminals, ReportedCtrlCIsSigintWhileLineSignalsAreOn) {
  for (const bool linesigs : {true, false}) {
    SCOPED_TRACE(linesigs ? "line signals on" : "line signals off");
    Vt vt({.mute = true});
    script(vt, KITTY);
    ASSERT_TRUE(vt.start([linesigs] {
      glyphane* gx = start();
      if (gx == nullptr) {
        return 2;
      }
      if (!linesigs && glyphane_linesigs_disable(gx)) {
        return 3;
      }
      gxtest::write_all(STDOUT_FILENO, "\x1b[?5;5$p");
      const timespec deadline = deadline_in_ms(5000);
      gxinput ni;
      const uint32_t id = glyphane_get(gx, &deadline, &ni);
      EXPECT_EQ(id, uint32_t('C'));
      EXPECT_TRUE(ni.ctrl);
      return glyphane_stop(gx) == 0 && id == 'C' ? 0 : 1;
    }));
    ASSERT_TRUE(vt.wait_output("\x1b[?5;5$p"));
    const size_t at = vt.output().size();
    ASSERT_TRUE(vt.send("\x1b[99;5u"));
    if (linesigs) {
      ASSERT_TRUE(vt.wait_exit());
      EXPECT_EQ(vt.term_signal(), SIGINT) << vt.describe();
      const std::string restore = vt.output().substr(at);
      // The keyboard flags popped and the normal screen back.
      EXPECT_NE(restore.find("\x1b[<u"), std::string::npos) << gxtest::escape_bytes(restore);
      EXPECT_NE(restore.find("\x1b[?1049l"), std::string::npos);
    } else {
      ASSERT_TRUE(vt.finish()) << vt.describe();
    }
    EXPECT_FALSE(vt.altscreen());
  }
}

// ---- suspension ----

// SIGTSTP, as Ctrl+Z sends it: the handler gives the terminal back as stop would (the palette
// reset, the meta mode restored, the normal screen), then the program stops. The test
// terminal's child leads an orphaned process group, which the kernel never stops for SIGTSTP,
// so it goes on at once, as after fg: the input thread sets the terminal up again, and the next
// frame programs the palette again and redraws the whole screen.
TEST(Terminals, SuspensionGivesTheTerminalBackAndTakesItAgain) {
  Vt vt({.mute = true});
  script(vt, XTERM);
  ASSERT_TRUE(vt.start([] {
    glyphane* gx = start();
    if (gx == nullptr) {
      return 2;
    }
    EXPECT_GE(gxplane_putstr_yx(glyphane_stdplane(gx), 2, 3, "frame text"), 0);
    EXPECT_EQ(change_entry(gx), 0);
    gxtest::write_all(STDOUT_FILENO, "\x1b[?5;5$p");
    raise(SIGTSTP);
    // The input thread takes the terminal again once woken.
    for (int i = 0; i < 200 && !gx->tcache.resumed.load(); ++i) {
      usleep(10000);
    }
    EXPECT_TRUE(gx->tcache.resumed.load());
    gxtest::write_all(STDOUT_FILENO, "\x1b[?6;6$p");
    EXPECT_EQ(glyphane_render(gx), 0);
    gxtest::write_all(STDOUT_FILENO, "\x1b[?7;7$p");
    EXPECT_TRUE(wait_key(gx, 'q'));
    return glyphane_stop(gx);
  }));
  ASSERT_TRUE(vt.wait_output("\x1b[?7;7$p"));
  const std::string& out = vt.output();
  const size_t suspended = out.find("\x1b[?5;5$p");
  const size_t resumed = out.find("\x1b[?6;6$p");
  const size_t redrawn = out.find("\x1b[?7;7$p");
  const std::string gone = out.substr(suspended, resumed - suspended);
  const std::string frame = out.substr(resumed, redrawn - resumed);
  // Given back: the palette reset before the pushed palette is popped, the meta mode
  // restored, the cursor shown, the normal screen; then taken again.
  for (const char* want : {PALETTE_RESET, "\x1b[#Q", META_RESTORE, "\x1b[?25h", "\x1b[?1049l",
                           "\x1b[?1049h", "\x1b[>2;1m\x1b[>4;1m", META_SET}) {
    EXPECT_NE(gone.find(want), std::string::npos)
        << gxtest::escape_bytes(want) << " in " << gxtest::escape_bytes(gone);
  }
  EXPECT_LT(gone.find(PALETTE_RESET), gone.find("\x1b[?1049l"));
  EXPECT_LT(gone.find("\x1b[?1049l"), gone.find("\x1b[?1049h"));
  // The next frame: the palette pushed and programmed again, the cursor hidden, the screen
  // cleared and drawn whole.
  for (const char* want :
       {"\x1b[#P", "\x1b]4;1;rgb:12/34/56\x1b\\", "\x1b[?25l", "\x1b[2J", "frame text"}) {
    EXPECT_NE(frame.find(want), std::string::npos)
        << gxtest::escape_bytes(want) << " in " << gxtest::escape_bytes(frame);
  }
  EXPECT_TRUE(vt.altscreen());
  EXPECT_EQ(vt.row_text(2), "   frame text");
  EXPECT_FALSE(vt.cursor_visible());
  ASSERT_TRUE(vt.send("q"));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_FALSE(vt.altscreen());
}

// Direct mode keeps its terminal through the same terminal layer and input thread: a
// suspension gives back its keyboard mode and settings, and continuing takes them again.
TEST(Terminals, DirectModeSuspendsAndContinuesToo) {
  Vt vt({.mute = true});
  script(vt, XTERM);
  ASSERT_TRUE(vt.start([] {
    gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);
    if (d == nullptr) {
      return 2;
    }
    struct termios running;
    tcgetattr(STDIN_FILENO, &running);
    gxtest::write_all(STDOUT_FILENO, "\x1b[?5;5$p");
    raise(SIGTSTP);
    for (int i = 0; i < 200 && !d->tcache.resumed.load(); ++i) {
      usleep(10000);
    }
    EXPECT_TRUE(d->tcache.resumed.load());
    struct termios again;
    tcgetattr(STDIN_FILENO, &again);
    EXPECT_EQ(again.c_lflag, running.c_lflag);
    EXPECT_EQ(again.c_iflag, running.c_iflag);
    gxtest::write_all(STDOUT_FILENO, "\x1b[?6;6$p");
    const timespec deadline = deadline_in_ms(5000);
    gxinput ni;
    EXPECT_EQ(gxdirect_get(d, &deadline, &ni), uint32_t('q'));
    return gxdirect_stop(d);
  }));
  ASSERT_TRUE(vt.wait_output("\x1b[?6;6$p"));
  const std::string& out = vt.output();
  const size_t at = out.find("\x1b[?5;5$p");
  const std::string gone = out.substr(at, out.find("\x1b[?6;6$p") - at);
  // The key modifiers reset and xterm's meta mode restored, then both set again.
  const size_t reset = gone.find("\x1b[>2m\x1b[>4m");
  const size_t set = gone.find("\x1b[>2;1m\x1b[>4;1m");
  EXPECT_NE(reset, std::string::npos) << gxtest::escape_bytes(gone);
  EXPECT_NE(set, std::string::npos) << gxtest::escape_bytes(gone);
  EXPECT_LT(reset, set);
  EXPECT_LT(gone.find(META_RESTORE), gone.find(META_SET));
  EXPECT_EQ(gone.find("\x1b[?1049"), std::string::npos);  // direct mode keeps the normal screen
  ASSERT_TRUE(vt.send("q"));
  ASSERT_TRUE(vt.finish()) << vt.describe();
}

}  // namespace
