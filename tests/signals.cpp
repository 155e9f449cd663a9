// The signal layer: one live context at a time, and handlers that put a raw-mode terminal back
// as it was found before the signal ends the program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "logging.h"
#include "termdesc.h"
#include "vtpty.h"
#include "windows.h"

namespace {

using gxtest::Vt;

int stop_stub(void*) { return 0; }

TEST(Signals, OneLiveContext) {
  int a = 0;
  int b = 0;
  ASSERT_EQ(setup_signals(&a, true, true, stop_stub), 0);
  testing::internal::CaptureStderr();
  loglevel = GXLOGLEVEL_PANIC;
  EXPECT_EQ(setup_signals(&b, true, true, stop_stub), -1);
  loglevel = GXLOGLEVEL_SILENT;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("is already registered for signals (provided"), std::string::npos) << err;
  EXPECT_EQ(drop_signals(&b), -1);  // not the registered one
  EXPECT_EQ(drop_signals(&a), 0);
  EXPECT_EQ(drop_signals(&a), -1);  // nothing registered any more
  EXPECT_EQ(setup_signals(&b, true, true, stop_stub), 0);
  EXPECT_EQ(drop_signals(&b), 0);
}

[[nodiscard]] void (*disposition(int signo))(int) {
  struct sigaction sa;
  sigaction(signo, nullptr, &sa);
  return sa.sa_handler;
}

TEST(Signals, HandlersInstalledAndDropped) {
  int ctx = 0;
  struct sigaction ign = {};
  ign.sa_handler = SIG_IGN;
  struct sigaction oldhup;
  ASSERT_EQ(sigaction(SIGHUP, &ign, &oldhup), 0);
  void (*oldterm)(int) = disposition(SIGTERM);
  void (*oldsegv)(int) = disposition(SIGSEGV);

  ASSERT_EQ(setup_signals(&ctx, false, false, stop_stub), 0);
  EXPECT_NE(disposition(SIGTERM), oldterm);
  EXPECT_NE(disposition(SIGSEGV), oldsegv);
  EXPECT_EQ(disposition(SIGHUP), SIG_IGN);  // an ignored signal stays ignored
  EXPECT_EQ(disposition(SIGWINCH), SIG_DFL);
  ASSERT_EQ(drop_signals(&ctx), 0);
  EXPECT_EQ(disposition(SIGTERM), oldterm);
  EXPECT_EQ(disposition(SIGSEGV), oldsegv);

  // Without the quit signals only the fatal ones are handled.
  ASSERT_EQ(setup_signals(&ctx, true, false, stop_stub), 0);
  EXPECT_EQ(disposition(SIGTERM), oldterm);
  EXPECT_EQ(disposition(SIGINT), SIG_DFL);
  EXPECT_NE(disposition(SIGABRT), SIG_DFL);
  ASSERT_EQ(drop_signals(&ctx), 0);
  ASSERT_EQ(sigaction(SIGHUP, &oldhup, nullptr), 0);
}

TEST(Signals, BlockedAroundWrites) {
  sigset_t old;
  ASSERT_EQ(block_signals(&old), 0);
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  EXPECT_TRUE(sigismember(&now, SIGTERM));
  EXPECT_TRUE(sigismember(&now, SIGINT));
  EXPECT_FALSE(sigismember(&now, SIGSEGV));
  ASSERT_EQ(unblock_signals(&old), 0);
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGTERM), sigismember(&old, SIGTERM));
}

// How the raw-mode program is ended.
enum class ending { sigterm, typed_ctrl_c, abort_call, sigsegv };

struct raw_exit {
  const char* name;
  ending how;
  int signo;
};
constexpr raw_exit RAW_EXITS[] = {
    {"SIGTERM", ending::sigterm, SIGTERM},
    {"Ctrl+C typed at the terminal", ending::typed_ctrl_c, SIGINT},
    {"abort", ending::abort_call, SIGABRT},
    {"SIGSEGV", ending::sigsegv, SIGSEGV},
};

// A program in raw mode on the alternate screen with the mouse on dies by a signal: the
// terminal's settings and modes come back, and the signal still ends the program.
TEST(Signals, RawModeProgramKilledRestoresTerminal) {
  for (const raw_exit& e : RAW_EXITS) {
    SCOPED_TRACE(e.name);
    const ending how = e.how;
    Vt vt({.stty = true});
    ASSERT_TRUE(vt.start([how] {
      tinfo ti;
      size_t tablelen = 0;
      size_t tableused = 0;
      if (prepare_windows_terminal(&ti, &tablelen, &tableused) || cbreak_mode(&ti)) {
        return 10;
      }
      int ctx = 0;
      if (setup_signals(&ctx, false, false, stop_stub)) {
        return 11;
      }
      ti.ttyfd = STDOUT_FILENO;
      ti.kbdlevel = 0;
      if (enter_alternate_screen(stdout, &ti, true) || mouse_setup(&ti, GXMICE_ALL)) {
        return 12;
      }
      printf("READY\n");
      fflush(stdout);
      if (how == ending::abort_call) {
        char ch;
        if (read(STDIN_FILENO, &ch, 1) == 1) {
          abort();
        }
      } else if (how == ending::sigsegv) {
        char ch;
        if (read(STDIN_FILENO, &ch, 1) == 1) {
          raise(SIGSEGV);
        }
      }
      while (true) {
        pause();
      }
    }));
    const std::string& before = vt.initial_stty();
    ASSERT_TRUE(vt.wait_output("READY"));
    ASSERT_NE(vt.stty(), before);
    switch (how) {
      case ending::sigterm:
        kill(vt.pid(), SIGTERM);
        break;
      case ending::typed_ctrl_c:
        ASSERT_TRUE(vt.send("\x03"));
        break;
      case ending::abort_call:
      case ending::sigsegv:
        ASSERT_TRUE(vt.send("x"));
        break;
    }
    ASSERT_TRUE(vt.wait_exit());
    if (how == ending::sigsegv && vt.term_signal() != SIGSEGV) {
      // A sanitizer's own SIGSEGV handler runs after ours and ends the program its own way.
      EXPECT_TRUE(vt.term_signal() != 0 || vt.exit_code() != 0) << vt.describe();
    } else {
      EXPECT_EQ(vt.term_signal(), e.signo) << vt.describe();
    }
    EXPECT_EQ(vt.stty(), before);
    const std::string& out = vt.output();
    const size_t ready = out.find("READY");
    const std::string after = out.substr(ready);
    // Mouse off, modifiers back to their defaults, the normal screen, cursor keys normal.
    EXPECT_NE(after.find("\x1b[>1s\x1b[?1003;1006l"), std::string::npos)
        << gxtest::escape_bytes(after);
    EXPECT_NE(after.find("\x1b[>2m\x1b[>4m"), std::string::npos);
    EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos);
    EXPECT_NE(after.find("\x1b[?1l"), std::string::npos);
    EXPECT_NE(after.find("\x1b[?25h"), std::string::npos);
  }
}

}  // namespace
