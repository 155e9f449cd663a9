// Interrogation at start-up in the test terminal: recorded replies of real terminals fed to
// the whole start-up batch, the primary device attributes forms that end it, an unscripted
// run against libvterm, and the failures that must come before any byte is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "in.h"
#include "internal.h"
#include "logging.h"
#include "termdesc.h"
#include "tmux.h"
#include "vtpty.h"
#include "windows.h"

namespace {

using gxtest::Vt;

// The start-up batch as the terminal sees it.
constexpr char BATCH[] =
    "\x1b[?1049h\x1b[6n\x1b[>u\x1b[=11u\x1b]11;?\x1b\\\x1b[?u\x1b[?2026$p\x1b[?1;3;256S"
    "\x1b[?2;1;0S\x1b[?1;1;0S\x1b[14t\x1b[18t\x1b[>0q\x1b[c";

// Queries of the batch, to script replies against.
constexpr char Q_CURSOR[] = "\x1b[6n";
constexpr char Q_BG[] = "\x1b]11;?\x1b\\";
constexpr char Q_KBD[] = "\x1b[?u";
constexpr char Q_SYNC[] = "\x1b[?2026$p";
constexpr char Q_SIXEL_SET[] = "\x1b[?1;3;256S";
constexpr char Q_SIXEL_GEOM[] = "\x1b[?2;1;0S";
constexpr char Q_SIXEL_REGS[] = "\x1b[?1;1;0S";
constexpr char Q_PIXELS[] = "\x1b[14t";
constexpr char Q_CELLS[] = "\x1b[18t";
constexpr char Q_VERSION[] = "\x1b[>0q";
constexpr char Q_DA1[] = "\x1b[c";

struct reply {
  const char* query;
  const char* answer;
};

// What the description must hold after interrogation.
struct expected {
  uint32_t dimy, dimx;
  uint32_t pixy, pixx;
  uint32_t cellpixy, cellpixx;
  uint32_t kbdlevel;
  bool appsync;  // the synchronized-update escapes were added
  int color_registers;
  gxpixelimpl_e impl;
  uint32_t bg;  // bg_collides_default
  int cursory, cursorx;
  // The identification: a terminal that names itself (XTVERSION) brings its kind's row.
  queried_terminals_e qterm = TERMINAL_MSTERMINAL;
  const char* name = nullptr;  // null: named by TERM ("unknown" without one)
  const char* version = nullptr;
  bool quadrants = true;
  bool palette = false;  // OSC 4 palette changes
  bool meta = false;     // xterm's meta-sends-escape mode was set
};

struct terminal_row {
  const char* name;
  int rows, cols;  // the terminal's real size
  std::vector<reply> replies;
  expected want;
};

constexpr uint32_t NO_BG = 0xfe000000u;

const terminal_row TERMINALS[] = {
    {"libvterm 0.1.4",
     24,
     80,
     {{Q_CURSOR, "\x1b[1;1R"}, {Q_SYNC, "\x1b[?2026;0$y"}, {Q_DA1, "\x1b[?1;2c"}},
     {24, 80, 0, 0, 0, 0, 0, false, 0, GXPIXEL_NONE, NO_BG, 0, 0}},
    // Measured with no client attached; its cell report swaps rows and columns, so the
    // size comes from the terminal descriptor.
    // Measured with no client attached; its cell report swaps rows and columns, so the
    // size comes from the terminal descriptor. It keeps the console's RGB and quadrants.
    {"tmux 3.3a",
     23,
     80,
     {{Q_CURSOR, "\x1b[1;1R"},
      {Q_CELLS, "\x1b[8;80;23t"},
      {Q_VERSION, "\x1bP>|tmux 3.3a\x1b\\"},
      {Q_DA1, "\x1b[?1;2c"}},
     {23, 80, 0, 0, 0, 0, 0, false, 0, GXPIXEL_NONE, NO_BG, 0, 0, TERMINAL_TMUX, "tmux", "3.3a"}},
    // Built without sixel: status-only XTSMGRAPHICS failures; window operations disallowed.
    {"xterm 379",
     24,
     80,
     {{Q_CURSOR, "\x1b[1;1R"},
      {Q_BG, "\x1b]11;rgb:ffff/ffff/ffff\x1b\\"},
      {Q_SYNC, "\x1b[?2026;0$y"},
      {Q_SIXEL_SET, "\x1b[?1;3S"},
      {Q_SIXEL_GEOM, "\x1b[?2;3S"},
      {Q_VERSION, "\x1bP>|XTerm(379)\x1b\\"},
      {Q_DA1, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"}},
     {24, 80, 0, 0, 0, 0, 0, false, 0, GXPIXEL_NONE, 0xffffff, 0, 0, TERMINAL_XTERM, "XTerm", "379",
      false, true, true}},
    // The batch pushes the keyboard flags and sets 11 before asking, so kitty reports 11.
    // Identified, kitty gets its animated graphics level (nothing draws pixels yet) and draws
    // without the synchronized-update bracket.
    {"kitty 0.26.5",
     22,
     71,
     {{Q_CURSOR, "\x1b[1;1R"},
      {Q_BG, "\x1b]11;rgb:0000/0000/0000\x1b\\"},
      {Q_KBD, "\x1b[?11u"},
      {Q_SYNC, "\x1b[?2026;2$y"},
      {Q_PIXELS, "\x1b[4;396;639t"},
      {Q_CELLS, "\x1b[8;22;71t"},
      {Q_VERSION, "\x1bP>|kitty(0.26.5)\x1b\\"},
      {Q_DA1, "\x1b[?62;c"}},
     {22, 71, 396, 639, 18, 9, 11, false, 0, GXPIXEL_KITTY_ANIMATED, 0x1000000, 0, 0,
      TERMINAL_KITTY, "Kitty", "0.26.5", true, true}},
    // foot speaks the keyboard protocol too; its geometry at a 1280x720 output.
    {"foot 1.13.1",
     51,
     182,
     {{Q_CURSOR, "\x1b[1;1R"},
      {Q_KBD, "\x1b[?11u"},
      {Q_PIXELS, "\x1b[4;714;1274t"},
      {Q_CELLS, "\x1b[8;51;182t"},
      {Q_SIXEL_REGS, "\x1b[?1;0;1024S"},
      {Q_SIXEL_GEOM, "\x1b[?2;0;1274;714S"},
      {Q_VERSION, "\x1bP>|foot(1.13.1)\x1b\\"},
      {Q_DA1, "\x1b[?62;4;22c"}},
     {51, 182, 714, 1274, 14, 7, 11, false, 1024, GXPIXEL_SIXEL, NO_BG, 0, 0, TERMINAL_FOOT, "foot",
      "1.13.1", true, true}},
    // Silent to XTVERSION: named by TERM.
    {"mlterm 3.9.0",
     24,
     80,
     {{Q_CURSOR, "\x1b[1;1R"},
      {Q_PIXELS, "\x1b[4;456;800t"},
      {Q_CELLS, "\x1b[8;24;80t"},
      {Q_SIXEL_REGS, "\x1b[?1;0;1024S"},
      {Q_SIXEL_GEOM, "\x1b[?1;3;0S"},
      {Q_DA1, "\x1b[?63;1;2;3;4;6;7;15;18;22;29c"}},
     {24, 80, 456, 800, 19, 10, 0, false, 1024, GXPIXEL_SIXEL, NO_BG, 0, 0}},
    {"pixel and cell geometry",
     30,
     100,
     {{Q_CURSOR, "\x1b[5;10R"},
      {Q_PIXELS, "\x1b[4;600;800t"},
      {Q_CELLS, "\x1b[8;30;100t"},
      {Q_DA1, "\x1b[?61;6;7;22c"}},
     {30, 100, 600, 800, 20, 8, 0, false, 0, GXPIXEL_NONE, NO_BG, 4, 9}},
    {"sixel without a register count gets 256",
     24,
     80,
     {{Q_BG, "\x1b]11;rgb:ff/80/00\x1b\\"}, {Q_DA1, "\x1b[?62;4;22c"}},
     {24, 80, 0, 0, 0, 0, 0, false, 256, GXPIXEL_SIXEL, 0xff8000, -1, 0}},
    {"sixel with 32 registers is too few",
     24,
     80,
     {{Q_SIXEL_REGS, "\x1b[?1;0;32S"},
      {Q_SIXEL_GEOM, "\x1b[?2;0;1000;800S"},
      {Q_DA1, "\x1b[?62;4c"}},
     {24, 80, 0, 0, 0, 0, 0, false, 32, GXPIXEL_NONE, NO_BG, -1, 0}},
    {"sixel registers reported without sixel are dropped",
     24,
     80,
     {{Q_SIXEL_REGS, "\x1b[?1;0;256S"}, {Q_DA1, "\x1b[?62;22c"}},
     {24, 80, 0, 0, 0, 0, 0, false, 0, GXPIXEL_NONE, NO_BG, -1, 0}},
    // Numbers no terminal sends are clamped; the cell size still divides sanely.
    {"absurd numbers are clamped",
     24,
     80,
     {{Q_PIXELS, "\x1b[4;4294967295;99999999999t"},
      {Q_SIXEL_REGS, "\x1b[?1;0;4000000000S"},
      {Q_DA1, "\x1b[?62;4c"}},
     {24, 80, 65536, 65536, 2730, 819, 0, false, 65536, GXPIXEL_SIXEL, NO_BG, -1, 0}},
};

[[nodiscard]] gxsharedstats* new_stats() {
  auto* stats = new gxsharedstats{};
  pthread_mutex_init(&stats->lock, nullptr);
  return stats;
}

void free_stats(gxsharedstats* stats) {
  pthread_mutex_destroy(&stats->lock);
  delete stats;
}

// Restores the terminal and frees the description, as a context's stop does.
void release(tinfo* ti) {
  EXPECT_EQ(termdesc_restore_terminal(ti), 0);
  free_terminfo_cache(ti);
  if (ti->ttyfd >= 0) {
    close(ti->ttyfd);
  }
}

// A description interrogated in the child; at the end of its scope the terminal is restored
// and everything freed, as a context's stop does.
struct interrogated {
  tinfo ti;
  gxsharedstats* stats = new_stats();
  int cy = -2;
  int cx = -2;
  int result;
  explicit interrogated(unsigned noaltscreen = 0)
      : result(interrogate_terminfo(&ti, stdout, 1, noaltscreen, 0, 0, &cy, &cx, stats, 0, 0, 0, 0,
                                    0)) {}
  ~interrogated() {
    if (result == 0) {
      release(&ti);
    }
    free_stats(stats);
  }
  interrogated(const interrogated&) = delete;
  interrogated& operator=(const interrogated&) = delete;
};

// Runs in the child: interrogates and checks the description against `want`.
int interrogate_and_check(const expected& want, unsigned noaltscreen) {
  interrogated it(noaltscreen);
  if (it.result) {
    return 1;
  }
  const tinfo& ti = it.ti;
  EXPECT_EQ(ti.dimy.load(), want.dimy);
  EXPECT_EQ(ti.dimx.load(), want.dimx);
  EXPECT_EQ(ti.pixy, want.pixy);
  EXPECT_EQ(ti.pixx, want.pixx);
  EXPECT_EQ(ti.cellpixy, want.cellpixy);
  EXPECT_EQ(ti.cellpixx, want.cellpixx);
  EXPECT_EQ(ti.kbdlevel, want.kbdlevel);
  EXPECT_EQ(get_escape(&ti, ESCAPE_BSUM) != nullptr, want.appsync);
  if (want.appsync) {
    EXPECT_STREQ(get_escape(&ti, ESCAPE_BSUM), "\x1b[?2026h");
    EXPECT_STREQ(get_escape(&ti, ESCAPE_ESUM), "\x1b[?2026l");
  }
  EXPECT_EQ(ti.color_registers, want.color_registers);
  EXPECT_EQ(ti.pixel_implementation, want.impl);
  EXPECT_EQ(ti.sprixel_scale_height, want.impl == GXPIXEL_SIXEL ? 6u : 1u);
  EXPECT_EQ(ti.bg_collides_default, want.bg);
  EXPECT_EQ(it.cy, want.cursory);
  EXPECT_EQ(it.cx, want.cursorx);
  // The identified terminal, or the console host's row named by TERM.
  EXPECT_EQ(ti.qterm, want.qterm);
  const char* term = getenv("TERM");
  EXPECT_STREQ(ti.termname, want.name ? want.name : term && *term ? term : "unknown");
  EXPECT_STREQ(ti.termversion, want.version);
  if (want.qterm == TERMINAL_KITTY) {
    EXPECT_EQ(ti.supported_styles,
              unsigned(GXSTYLE_BOLD | GXSTYLE_UNDERLINE | GXSTYLE_ITALIC | GXSTYLE_UNDERCURL));
  } else {
    EXPECT_EQ(ti.supported_styles, unsigned(GXSTYLE_BOLD | GXSTYLE_UNDERLINE | GXSTYLE_ITALIC));
  }
  EXPECT_TRUE(ti.caps.utf8 && ti.caps.rgb && ti.caps.halfblocks && ti.caps.braille);
  EXPECT_EQ(ti.caps.quadrants, want.quadrants);
  EXPECT_EQ(ti.caps.sextants, want.qterm == TERMINAL_KITTY || want.qterm == TERMINAL_FOOT);
  EXPECT_EQ(ti.caps.can_change_colors, want.palette);
  EXPECT_EQ(get_escape(&ti, ESCAPE_INITC) != nullptr, want.palette);
  EXPECT_EQ(ti.meta_escape, want.meta);
  EXPECT_EQ(ti.caps.colors, 256u);
  EXPECT_STREQ(get_escape(&ti, ESCAPE_NOBOLD), "\x1b[22m");
  EXPECT_STREQ(get_escape(&ti, ESCAPE_FGOP), "\x1b[39m");
  EXPECT_STREQ(get_escape(&ti, ESCAPE_BGOP), "\x1b[49m");
  EXPECT_EQ(ti.in_alt_screen, !noaltscreen);
  EXPECT_EQ(get_escape(&ti, ESCAPE_SMCUP) != nullptr, !noaltscreen);
  // No answer leaked to the program as input.
  const struct timespec past = {0, 0};
  gxinput ni;
  EXPECT_EQ(internal_get(ti.ictx, &past, &ni), 0u) << "queued input " << ni.id;
  return 0;
}

TEST(Interrogation, RecordedTerminals) {
  for (const terminal_row& row : TERMINALS) {
    SCOPED_TRACE(row.name);
    Vt vt({.rows = row.rows, .cols = row.cols, .mute = true});
    for (const reply& r : row.replies) {
      vt.script(r.query, r.answer);
    }
    const expected want = row.want;
    ASSERT_TRUE(vt.start([want] { return interrogate_and_check(want, 0); }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    // One batch, the keypad mode, with no keyboard protocol the key modifiers, and in xterm
    // its meta mode saved and set.
    std::string start = std::string(BATCH) + "\x1b[?1l";
    if (want.kbdlevel == 0) {
      start += "\x1b[>2;1m\x1b[>4;1m";
    }
    if (want.meta) {
      start += "\x1b[?1036s\x1b[?1036h";
    }
    EXPECT_EQ(vt.output().substr(0, start.size()), start) << gxtest::escape_bytes(vt.output());
    EXPECT_FALSE(vt.altscreen());  // left at the end
  }
}

// Every form ends start-up: a form the automaton fails to match would hang here, and the
// terminal's time limit would fail the test.
constexpr struct {
  const char* reply;
  gxpixelimpl_e impl;
} DA1_FORMS[] = {
    {"\x1b[?62;4;22c", GXPIXEL_SIXEL},
    {"\x1b[?65;1;9c", GXPIXEL_NONE},
    {"\x1b[?6c", GXPIXEL_NONE},
    {"\x1b[?1;2;4c", GXPIXEL_SIXEL},
    {"\x1b[?4;1c", GXPIXEL_NONE},
    {"\x1b[?2;4c", GXPIXEL_SIXEL},
    {"\x1b[?63;1;2;4;6;9;15;22c", GXPIXEL_SIXEL},
    {"\x1b[?7c", GXPIXEL_NONE},
    {"\x1b[?1;0c", GXPIXEL_NONE},
    {"\x1b[?4;6c", GXPIXEL_NONE},
    {"\x1b[?61;6;7;22c", GXPIXEL_NONE},
};

TEST(Interrogation, PrimaryDeviceAttributesEndStartup) {
  for (const auto& form : DA1_FORMS) {
    SCOPED_TRACE(gxtest::escape_bytes(form.reply));
    Vt vt({.mute = true});
    vt.script(Q_DA1, form.reply);
    const expected want = {
        24,        80,    0,  0, 0, 0, 0, false, form.impl == GXPIXEL_SIXEL ? 256 : 0,
        form.impl, NO_BG, -1, 0};
    ASSERT_TRUE(vt.start([want] { return interrogate_and_check(want, 0); }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
  }
}

TEST(Interrogation, WithoutAlternateScreen) {
  Vt vt({.mute = true});
  vt.script(Q_CURSOR, "\x1b[3;7R");
  vt.script(Q_DA1, "\x1b[?1;2c");
  const expected want = {24, 80, 0, 0, 0, 0, 0, false, 0, GXPIXEL_NONE, NO_BG, 2, 6};
  ASSERT_TRUE(vt.start([want] { return interrogate_and_check(want, 1); }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  const std::string batch = BATCH + strlen("\x1b[?1049h");
  ASSERT_EQ(batch.size(), 82u);
  EXPECT_EQ(vt.output().substr(0, batch.size()), batch);
  EXPECT_EQ(vt.output().find("\x1b[?1049"), std::string::npos);
}

// libvterm answering on its own: the cursor report, the mode report and DA1.
TEST(Interrogation, UnscriptedLibvterm) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    interrogated it;
    if (it.result) {
      return 1;
    }
    const tinfo& ti = it.ti;
    EXPECT_EQ(it.cy, 0);
    EXPECT_EQ(it.cx, 0);
    EXPECT_EQ(ti.dimy.load(), 24u);
    EXPECT_EQ(ti.dimx.load(), 80u);
    EXPECT_EQ(ti.kbdlevel, 0u);
    EXPECT_EQ(ti.pixel_implementation, GXPIXEL_NONE);
    EXPECT_TRUE(ti.in_alt_screen);
    printf("interrogated\n");
    fflush(stdout);
    // The parent looks at the screen, then sends a key.
    const timespec deadline = deadline_in_ms(5000);
    gxinput ni;
    EXPECT_EQ(internal_get(ti.ictx, &deadline, &ni), uint32_t('x'));
    return 0;
  }));
  ASSERT_TRUE(vt.wait_text("interrogated"));
  EXPECT_TRUE(vt.altscreen());
  ASSERT_TRUE(vt.send("x"));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_FALSE(vt.altscreen());
  // libvterm answered the batch's three queries it knows, and nothing else was sent.
  int answered = 0;
  for (const gxtest::Answer& a : vt.answers()) {
    answered += !a.scripted;
  }
  EXPECT_GE(answered, 3);
}

struct early_failure {
  const char* name;
  int fd;            // the descriptor replaced
  const char* with;  // by this file
  int flags;
  const char* message;
};
constexpr early_failure EARLY_FAILURES[] = {
    {"standard input from a file", STDIN_FILENO, "/dev/null", O_RDONLY,
     "couldn't get input console mode"},
    {"output not a terminal", STDOUT_FILENO, "/dev/null", O_WRONLY, "couldn't get output handle"},
};

// Both fail before any byte reaches the terminal, and neither waits for an answer.
TEST(Interrogation, NonTerminalsFailBeforeWriting) {
  for (const early_failure& f : EARLY_FAILURES) {
    SCOPED_TRACE(f.name);
    Vt vt({.mute = true});
    ASSERT_TRUE(vt.start([f] {
      const int fd = open(f.with, f.flags);
      if (fd < 0 || dup2(fd, f.fd) < 0) {
        return 2;
      }
      loglevel = GXLOGLEVEL_ERROR;
      tinfo ti;
      gxsharedstats* stats = new_stats();
      const int r =
          interrogate_terminfo(&ti, stdout, 1, 0, 0, 0, nullptr, nullptr, stats, 0, 0, 0, 0, 0);
      free_stats(stats);
      EXPECT_EQ(ti.ttyfd, -1);
      EXPECT_EQ(ti.ictx, nullptr);
      EXPECT_EQ(ti.esctable, nullptr);
      return r == -1 ? 0 : 1;
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    EXPECT_EQ(vt.output(), "");
    EXPECT_NE(vt.stderr_output().find(f.message), std::string::npos) << vt.stderr_output();
    EXPECT_NE(vt.stderr_output().find("failed opening Windows ConPTY"), std::string::npos);
  }
}

TEST(Interrogation, ExportsTerm) {
  setenv("TERM", "xterm", 1);
  EXPECT_EQ(putenv_term("xterm"), 0);
  EXPECT_STREQ(getenv("TERM"), "xterm");
  EXPECT_EQ(putenv_term("xterm-256color"), 0);
  EXPECT_STREQ(getenv("TERM"), "xterm-256color");
  unsetenv("TERM");
  EXPECT_EQ(putenv_term("vt100"), 0);
  EXPECT_STREQ(getenv("TERM"), "vt100");
}

// ---- a whole interrogation in tmux ----

namespace tmux_run {

// The program's role: run when the test binary is started inside tmux with GX_TMUX_REPORT
// naming the report file.
int program(const char* report) {
  // The test runner's own lines are on the screen: start from its top-left corner.
  printf("\x1b[H\x1b[2J");
  fflush(stdout);
  uint32_t key;
  {
    interrogated it;
    if (it.result) {
      return 1;
    }
    const tinfo& ti = it.ti;
    const struct timespec past = {0, 0};
    gxinput ni;
    const uint32_t leaked = internal_get(ti.ictx, &past, &ni);
    char line[256];
    snprintf(line, sizeof(line), "report: %ux%u kbd %u impl %d cursor %d,%d alt %d leaked %u",
             ti.dimy.load(), ti.dimx.load(), ti.kbdlevel, ti.pixel_implementation, it.cy, it.cx,
             ti.in_alt_screen, leaked);
    printf("%s\n", line);
    fflush(stdout);
    if (FILE* fp = fopen(report, "w")) {
      fprintf(fp, "%s\n", line);
      fclose(fp);
    }
    // Wait for the test's key, so that the pane can be read meanwhile.
    const timespec deadline = deadline_in_ms(10000);
    key = internal_get(ti.ictx, &deadline, &ni);
  }
  if (FILE* fp = fopen(report, "a")) {
    fprintf(fp, "key %u\n", key);
    fclose(fp);
  }
  return 0;
}

}  // namespace tmux_run

TEST(Interrogation, InTmux) {
  if (const char* report = getenv("GX_TMUX_REPORT")) {
    _exit(tmux_run::program(report));
  }
  char report[] = "/tmp/gx-interrogation-XXXXXX";
  const int fd = mkstemp(report);
  ASSERT_GE(fd, 0);
  close(fd);
  char self[PATH_MAX];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(len, 0);
  self[len] = '\0';
  gxtest::Tmux tm({.rows = 23, .cols = 80, .env = {{"GX_TMUX_REPORT", report}}});
  ASSERT_TRUE(tm.start({self, "--gtest_filter=Interrogation.InTmux"}));
  ASSERT_TRUE(tm.wait_text("report:"));
  // tmux reports its cells with rows and columns swapped; the size is the pane's.
  const std::string want = "report: 23x80 kbd 0 impl 0 cursor 0,0 alt 1 leaked 0";
  EXPECT_NE(tm.screen().find(want), std::string::npos) << tm.screen();
  EXPECT_EQ(gxtest::read_file(report), want + "\n");
  ASSERT_TRUE(tm.send_keys({"q"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
  EXPECT_EQ(gxtest::read_file(report), want + "\nkey 113\n");
  unlink(report);
}

// A failure after the batch went out: the input layer cannot get its pipes. What the batch
// changed is undone (the alternate screen only when it was entered) and the terminal's
// settings are back.
TEST(Interrogation, FailureAfterTheBatchUndoesIt) {
  for (unsigned noaltscreen : {0u, 1u}) {
    SCOPED_TRACE(noaltscreen ? "without the alternate screen" : "on the alternate screen");
    Vt vt({.mute = true});
    ASSERT_TRUE(vt.start([noaltscreen] {
      struct termios before;
      tcgetattr(STDIN_FILENO, &before);
      // Room for the terminal descriptor and nothing more.
      const int probe = dup(STDIN_FILENO);
      close(probe);
      struct rlimit saved;
      getrlimit(RLIMIT_NOFILE, &saved);
      const struct rlimit lim = {static_cast<rlim_t>(probe + 1), saved.rlim_max};
      const int limited = setrlimit(RLIMIT_NOFILE, &lim);
      loglevel = GXLOGLEVEL_ERROR;
      tinfo ti;
      gxsharedstats* stats = new_stats();
      const int r = interrogate_terminfo(&ti, stdout, 1, noaltscreen, 0, 0, nullptr, nullptr, stats,
                                         0, 0, 0, 0, 0);
      setrlimit(RLIMIT_NOFILE, &saved);
      free_stats(stats);
      EXPECT_EQ(limited, 0);
      EXPECT_EQ(r, -1);
      EXPECT_EQ(ti.ttyfd, -1);
      EXPECT_EQ(ti.esctable, nullptr);
      EXPECT_FALSE(ti.in_alt_screen);
      struct termios after;
      tcgetattr(STDIN_FILENO, &after);
      EXPECT_EQ(before.c_iflag, after.c_iflag);
      EXPECT_EQ(before.c_oflag, after.c_oflag);
      EXPECT_EQ(before.c_cflag, after.c_cflag);
      EXPECT_EQ(before.c_lflag, after.c_lflag);
      EXPECT_EQ(memcmp(before.c_cc, after.c_cc, sizeof(before.c_cc)), 0);
      return 0;
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    const std::string batch = BATCH + (noaltscreen ? strlen("\x1b[?1049h") : 0);
    const std::string undo = noaltscreen ? "\x1b[<u" : "\x1b[<u\x1b[?1049l";
    EXPECT_EQ(vt.output(), batch + undo) << gxtest::escape_bytes(vt.output());
    EXPECT_FALSE(vt.altscreen());
    EXPECT_NE(vt.stderr_output().find("couldn't get pipes"), std::string::npos)
        << vt.stderr_output();
  }
}

// A terminal that names itself (XTVERSION) brings its kind's adjustments.
struct identified_row {
  const char* name;
  const char* xtversion;  // sent before the DA1 answer
  const char* da1;
  const char* termname;
  const char* version;
  gxpixelimpl_e impl;
  bool sextants;
  bool pushcolors;
  bool undercurl;
  bool appsync;  // DECRQM 2026 is answered as supported in every row
  bool quadrants;
  bool palette;  // OSC 4 palette changes
};
const identified_row IDENTIFIED[] = {
    {"xterm", "\x1bP>|XTerm(379)\x1b\\", "\x1b[?64;1;2;6;9;15;22c", "XTerm", "379", GXPIXEL_NONE,
     false, true, false, true, false, true},
    {"old xterm", "\x1bP>|XTerm(350)\x1b\\", "\x1b[?64;4c", "XTerm", "350", GXPIXEL_SIXEL, false,
     false, false, true, false, true},
    {"kitty", "\x1bP>|kitty(0.26.5)\x1b\\", "\x1b[?62;c", "Kitty", "0.26.5", GXPIXEL_KITTY_ANIMATED,
     true, true, true, false, true, true},
    {"old kitty", "\x1bP>|kitty(0.19.3)\x1b\\", "\x1b[?62;c", "Kitty", "0.19.3",
     GXPIXEL_KITTY_STATIC, true, true, true, false, true, true},
    {"foot", "\x1bP>|foot(1.13.1)\x1b\\", "\x1b[?62;4;22c", "foot", "1.13.1", GXPIXEL_SIXEL, true,
     false, false, true, true, true},
    {"wezterm", "\x1bP>|WezTerm 20220408-101518-b908e2dd\x1b\\", "\x1b[?65;4;6;18;22c", "WezTerm",
     "20220408-101518-b908e2dd", GXPIXEL_SIXEL, true, false, true, true, true, false},
    {"tmux", "\x1bP>|tmux 3.3a\x1b\\", "\x1b[?1;2c", "tmux", "3.3a", GXPIXEL_NONE, false, false,
     false, true, true, false},
};

TEST(Interrogation, IdentifiedTerminals) {
  for (const identified_row& row : IDENTIFIED) {
    SCOPED_TRACE(row.name);
    Vt vt({.mute = true});
    vt.script(Q_SYNC, "\x1b[?2026;2$y");
    vt.script(Q_DA1, std::string(row.xtversion) + row.da1);
    const identified_row r = row;
    ASSERT_TRUE(vt.start([r] {
      interrogated it;
      if (it.result) {
        return 1;
      }
      const tinfo& ti = it.ti;
      EXPECT_STREQ(ti.termname, r.termname);
      EXPECT_STREQ(ti.termversion, r.version);
      char* longterm = termdesc_longterm(&ti);
      EXPECT_EQ(std::string(longterm), std::string(r.termname) + " " + r.version);
      free(longterm);
      EXPECT_EQ(ti.pixel_implementation, r.impl);
      EXPECT_EQ(ti.caps.sextants, r.sextants);
      EXPECT_EQ(get_escape(&ti, ESCAPE_SAVECOLORS) != nullptr, r.pushcolors);
      EXPECT_EQ((ti.supported_styles & GXSTYLE_UNDERCURL) != 0, r.undercurl);
      EXPECT_EQ(get_escape(&ti, ESCAPE_BSUM) != nullptr, r.appsync);
      EXPECT_EQ(ti.caps.quadrants, r.quadrants);
      EXPECT_EQ(ti.caps.can_change_colors, r.palette);
      if (ti.qterm == TERMINAL_KITTY) {
        // kitty: the default background can be drawn over, and the column is always moved.
        EXPECT_EQ(ti.bg_collides_default & 0x1000000u, 0x1000000u);
        EXPECT_EQ(ti.gratuitous_hpa, 1u);
        EXPECT_EQ(ti.sixel_maxy_pristine, r.impl == GXPIXEL_KITTY_STATIC ? uint32_t(INT_MAX) : 0u);
      }
      return 0;
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
  }
}

// A terminal that does not name itself is named by TERM, or "unknown"; never as the console
// host. One that names itself keeps its own name whatever TERM says.
TEST(Interrogation, NamedByTermUnlessIdentified) {
  struct Case {
    const char* name;
    std::optional<std::string> term;  // nullopt: unset
    const char* version;              // XTVERSION answer; null: silent
    const char* want;
  };
  const Case cases[] = {
      {"TERM names it", "xterm-256color", nullptr, "xterm-256color"},
      {"empty TERM", "", nullptr, "unknown"},
      {"no TERM", std::nullopt, nullptr, "unknown"},
      {"identified", "xterm-256color", "\x1bP>|tmux 3.3a\x1b\\", "tmux 3.3a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt({.mute = true, .env = {{"TERM", c.term}}});
    if (c.version) {
      vt.script(Q_VERSION, c.version);
    }
    vt.script(Q_DA1, "\x1b[?62;c");
    const std::string want = c.want;
    ASSERT_TRUE(vt.start([want] {
      interrogated it;
      if (it.result) {
        return 1;
      }
      char* name = termdesc_longterm(&it.ti);
      EXPECT_EQ(std::string(name ? name : "(null)"), want);
      free(name);
      return 0;
    }));
    ASSERT_TRUE(vt.finish()) << vt.describe();
  }
}

// xterm answers no window report by default: the pixel size comes from the terminal
// descriptor (484x316 for 24x80 cells of 6x13, its 2-pixel border included).
TEST(Interrogation, PixelSizeFromTheDescriptor) {
  Vt vt({.mute = true});
  vt.script(Q_DA1, "\x1b[?64;1;2;6;9;15;22c");
  ASSERT_TRUE(vt.start([] {
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ws.ws_ypixel = 316;
    ws.ws_xpixel = 484;
    if (ioctl(STDOUT_FILENO, TIOCSWINSZ, &ws)) {
      return 2;
    }
    interrogated it;
    if (it.result) {
      return 1;
    }
    EXPECT_EQ(it.ti.pixy, 316u);
    EXPECT_EQ(it.ti.pixx, 484u);
    EXPECT_EQ(it.ti.cellpixy, 13u);
    EXPECT_EQ(it.ti.cellpixx, 6u);
    return 0;
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
}

}  // namespace
