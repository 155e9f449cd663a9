// The console layer on a real pseudo-terminal: modes, the failures when standard input or
// output is not a terminal, and the terminal's settings put back as they were found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "fbuf.h"
#include "logging.h"
#include "termdesc.h"
#include "vtpty.h"
#include "windows.h"

namespace {

using gxtest::Vt;
using gxtest::VtInput;

// A terminal description whose memory goes with it, for scenarios that end by returning.
struct description {
  tinfo ti;
  description() = default;
  description(const description&) = delete;
  description& operator=(const description&) = delete;
  ~description() { free_terminfo_cache(&ti); }
};

// Prepares the console as start-up does, then turns off line input and echo.
int prepare(tinfo* ti) {
  size_t tablelen = 0;
  size_t tableused = 0;
  if (prepare_windows_terminal(ti, &tablelen, &tableused)) {
    return 10;
  }
  return cbreak_mode(ti) ? 11 : 0;
}

TEST(Console, PrepareSetsRawVirtualTerminalInput) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    description d;
    tinfo& ti = d.ti;
    if (int r = prepare(&ti)) {
      return r;
    }
    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t)) {
      return 20;
    }
    // Line input and echo off, Ctrl+C still a signal, no translation, no flow control.
    if ((t.c_lflag & (ICANON | ECHO)) || !(t.c_lflag & ISIG)) {
      return 21;
    }
    if (t.c_iflag & (ICRNL | INLCR | IGNCR | IXON)) {
      return 22;
    }
    if (t.c_cc[VMIN] != 1 || t.c_cc[VTIME] != 0) {
      return 23;
    }
    unsigned mode = 0;
    if (!console_get_input_mode(ti.inhandle, &mode)) {
      return 24;
    }
    // Insert mode cleared; the bits without a Linux meaning read back as they were set.
    if (mode != 0x2d9) {
      return 25;
    }
    if (!console_get_output_mode(ti.outhandle, &mode) || mode != 0x1f) {
      return 26;
    }
    if (ti.qterm != TERMINAL_MSTERMINAL || !ti.caps.rgb || ti.caps.colors != 256) {
      return 27;
    }
    return console_restore() ? 28 : 0;
  }));
  EXPECT_TRUE(vt.finish());
}

TEST(Console, FixedEscapesLoadInOrder) {
  tinfo ti;
  size_t tablelen = 0;
  size_t tableused = 0;
  // The table loads before any console call, so it stands even where the handles fail (as
  // they do without a terminal); on a terminal the settings go back at once.
  (void)prepare_windows_terminal(&ti, &tablelen, &tableused);
  ASSERT_EQ(console_restore(), 0);
  EXPECT_EQ(ti.escindices[ESCAPE_CUP], 1);
  EXPECT_STREQ(get_escape(&ti, ESCAPE_RMKX), "\x1b[?1h");
  EXPECT_EQ(ti.escindices[ESCAPE_RMKX], strlen("\x1b[%i%p1%d;%p2%dH") + 2);
  EXPECT_STREQ(get_escape(&ti, ESCAPE_SMKX), "\x1b[?1l");
  EXPECT_STREQ(get_escape(&ti, ESCAPE_SGR0), "\x1b[0m");
  int present = 0;
  for (int e = 0; e < ESCAPE_MAX; ++e) {
    present += get_escape(&ti, static_cast<escape_e>(e)) != nullptr;
  }
  EXPECT_EQ(present, 26);
  for (escape_e absent : {ESCAPE_FGOP, ESCAPE_BGOP, ESCAPE_OC, ESCAPE_NOBOLD, ESCAPE_EL,
                          ESCAPE_SMXX, ESCAPE_BSUM, ESCAPE_INITC}) {
    EXPECT_EQ(get_escape(&ti, absent), nullptr) << absent;
  }
  free_terminfo_cache(&ti);
}

struct handle_failure {
  const char* name;
  VtInput in;
  bool stdout_is_pty;
  const char* message;
};
constexpr handle_failure HANDLE_FAILURES[] = {
    {"stdin from a file", VtInput::DevNull, true, "couldn't get input console mode"},
    {"stdin from a pipe", VtInput::Pipe, true, "couldn't get input console mode"},
    {"stdout not a terminal", VtInput::Pty, false, "couldn't get output handle"},
};

// Both failures come before any byte reaches the terminal, and neither waits for anything.
TEST(Console, NonTerminalHandlesFailBeforeWriting) {
  for (const handle_failure& f : HANDLE_FAILURES) {
    SCOPED_TRACE(f.name);
    Vt vt({.input = f.in, .stdout_to_pty = f.stdout_is_pty, .stty = true});
    ASSERT_TRUE(vt.start([] {
      loglevel = GXLOGLEVEL_ERROR;
      description d;
      size_t tablelen = 0;
      size_t tableused = 0;
      return prepare_windows_terminal(&d.ti, &tablelen, &tableused) == -1 ? 0 : 1;
    }));
    EXPECT_TRUE(vt.finish());
    EXPECT_NE(vt.stderr_output().find(f.message), std::string::npos) << vt.stderr_output();
    EXPECT_EQ(vt.output(), "");
    EXPECT_EQ(vt.stty(), vt.initial_stty());
  }
}

TEST(Console, CbreakWithoutReadableModeOnlyLogs) {
  Vt vt({.input = VtInput::DevNull});
  ASSERT_TRUE(vt.start([] {
    loglevel = GXLOGLEVEL_ERROR;
    description d;
    d.ti.inhandle = STDIN_FILENO;  // /dev/null: no terminal mode to read
    return cbreak_mode(&d.ti);
  }));
  EXPECT_TRUE(vt.finish());
  EXPECT_NE(vt.stderr_output().find("cbreak_mode:"), std::string::npos);
  EXPECT_NE(vt.stderr_output().find("error acquiring input mode"), std::string::npos);
}

TEST(Console, RestorePutsSettingsBack) {
  Vt vt({.stty = true});
  ASSERT_TRUE(vt.start([] {
    description d;
    tinfo& ti = d.ti;
    if (int r = prepare(&ti)) {
      return r;
    }
    printf("RAW\n");
    fflush(stdout);
    char ch;
    if (read(STDIN_FILENO, &ch, 1) != 1) {  // the parent has looked at the raw settings
      return 30;
    }
    if (console_restore()) {
      return 31;
    }
    printf("RESTORED\n");
    fflush(stdout);
    return read(STDIN_FILENO, &ch, 1) == 1 ? 0 : 32;
  }));
  const std::string& before = vt.initial_stty();
  ASSERT_TRUE(vt.wait_output("RAW"));
  EXPECT_NE(vt.stty(), before);
  ASSERT_TRUE(vt.send("x"));
  ASSERT_TRUE(vt.wait_output("RESTORED"));
  EXPECT_EQ(vt.stty(), before);
  ASSERT_TRUE(vt.send("\n"));  // canonical again: the line completes the child's read
  EXPECT_TRUE(vt.finish());
}

TEST(Console, LinesigsToggleProcessedInput) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    loglevel = GXLOGLEVEL_WARNING;
    description d;
    tinfo& ti = d.ti;
    if (int r = prepare(&ti)) {
      return r;
    }
    unsigned linesigs = 1;
    if (linesigs_set(&ti, &linesigs, false) || linesigs != 0) {
      return 40;
    }
    struct termios t;
    tcgetattr(STDIN_FILENO, &t);
    if (t.c_lflag & ISIG) {
      return 41;
    }
    // A second disable warns and clears the bit again.
    if (linesigs_set(&ti, &linesigs, false) || linesigs != 0) {
      return 42;
    }
    if (linesigs_set(&ti, &linesigs, true) || linesigs != 1) {
      return 43;
    }
    tcgetattr(STDIN_FILENO, &t);
    if (!(t.c_lflag & ISIG)) {
      return 44;
    }
    return console_restore();
  }));
  EXPECT_TRUE(vt.finish());
  const std::string& err = vt.stderr_output();
  const size_t first = err.find("glyphane_linesigs_disable:");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_NE(err.find("linedisc signals already disabled"), std::string::npos) << err;
  EXPECT_EQ(err.find("linedisc signals already enabled"), std::string::npos) << err;
}

TEST(Console, ScreenSizeFromTheTerminal) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    int rows = 0;
    int cols = 0;
    if (!console_screen_size(STDOUT_FILENO, &rows, &cols)) {
      return 50;
    }
    return rows == 24 && cols == 80 ? 0 : 51;
  }));
  EXPECT_TRUE(vt.finish());
  int rows = -1;
  int cols = -1;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(console_screen_size(fds[0], &rows, &cols));  // not a terminal
  EXPECT_FALSE(console_screen_size(-1, &rows, &cols));
  close(fds[0]);
  close(fds[1]);
}

TEST(Console, TtyFdDuplicatesTheStream) {
  FILE* fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  const int fd = get_tty_fd(fp);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fd, fileno(fp));
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  // The same open file: a write through the duplicate lands in the stream's file.
  ASSERT_EQ(write(fd, "ab", 2), 2);
  EXPECT_EQ(lseek(fileno(fp), 0, SEEK_CUR), 2);
  close(fd);
  fclose(fp);
}

// What the terminal driver makes of the frames' returns and line feeds, read from its output
// processing.
TEST(Console, OutputTranslationFromTheDriver) {
  struct Case {
    const char* name;
    tcflag_t oflag;
    bool nl_returns, cr_returns;
  };
  const Case cases[] = {
      {"no output processing", 0, false, true},
      {"processing without translation", OPOST, false, true},
      {"a line feed also returns", OPOST | ONLCR, true, true},
      {"a return becomes a line feed", OPOST | ONLCR | OCRNL, true, false},
      {"no return at column 0", OPOST | ONOCR, false, false},
      {"a line feed does the return's work", OPOST | ONLRET, false, false},
      {"the translations off with processing", ONLCR | OCRNL, false, true},
  };
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    t.c_oflag = c.oflag;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    bool nl = !c.nl_returns;
    bool cr = !c.cr_returns;
    console_output_translation(slave, &nl, &cr);
    EXPECT_EQ(nl, c.nl_returns);
    EXPECT_EQ(cr, c.cr_returns);
  }
  close(slave);
  close(master);
  // A descriptor that is no terminal passes both as they are.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  bool nl = true;
  bool cr = false;
  console_output_translation(fds[1], &nl, &cr);
  EXPECT_FALSE(nl);
  EXPECT_TRUE(cr);
  close(fds[0]);
  close(fds[1]);
}

TEST(Console, CodePagesOnlyUtf8) {
  EXPECT_TRUE(console_set_output_cp(65001));
  EXPECT_TRUE(console_set_input_cp(65001));
  EXPECT_FALSE(console_set_output_cp(437));
  EXPECT_FALSE(console_set_input_cp(1252));
}

TEST(Console, WaitSeesInputWakeAndHangup) {
  int in[2];
  int wake[2];
  ASSERT_EQ(console_pipe(in), 0);
  ASSERT_EQ(console_pipe(wake), 0);
  EXPECT_TRUE(fcntl(in[0], F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(fcntl(in[1], F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(console_wait_input(in[0], wake[0], 0), 0);
  ASSERT_EQ(write(wake[1], "w", 1), 1);
  EXPECT_EQ(console_wait_input(in[0], wake[0], 0), CONSOLE_READY_WAKE);
  ASSERT_EQ(write(in[1], "k", 1), 1);
  EXPECT_EQ(console_wait_input(in[0], wake[0], 0), CONSOLE_READY_INPUT | CONSOLE_READY_WAKE);
  // Standard input left out after its end: only the wake descriptor counts.
  EXPECT_EQ(console_wait_input(-1, wake[0], 0), CONSOLE_READY_WAKE);
  char buf[4];
  ASSERT_EQ(read(in[0], buf, sizeof(buf)), 1);
  close(in[1]);  // hang-up counts as readable, so the reader sees end of input
  EXPECT_EQ(console_wait_input(in[0], -1, 0), CONSOLE_READY_INPUT);
  close(in[0]);
  close(wake[0]);
  close(wake[1]);
}

}  // namespace
