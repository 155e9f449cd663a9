// The signal layer: one live context at a time, and handlers that put a raw-mode terminal back
// as it was found before the signal ends the program.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "internal.h"
#include "logging.h"
#include "termdesc.h"
#include "tmux.h"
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
  EXPECT_NE(disposition(SIGTSTP), SIG_DFL);
  EXPECT_EQ(disposition(SIGHUP), SIG_IGN);  // an ignored signal stays ignored
  EXPECT_EQ(disposition(SIGWINCH), SIG_DFL);
  ASSERT_EQ(drop_signals(&ctx), 0);
  EXPECT_EQ(disposition(SIGTERM), oldterm);
  EXPECT_EQ(disposition(SIGSEGV), oldsegv);
  EXPECT_EQ(disposition(SIGTSTP), SIG_DFL);

  // A shell without job control ignores SIGTSTP: then Ctrl+Z must not suspend either.
  struct sigaction oldtstp;
  ASSERT_EQ(sigaction(SIGTSTP, &ign, &oldtstp), 0);
  ASSERT_EQ(setup_signals(&ctx, false, false, stop_stub), 0);
  EXPECT_EQ(disposition(SIGTSTP), SIG_IGN);
  ASSERT_EQ(drop_signals(&ctx), 0);
  ASSERT_EQ(sigaction(SIGTSTP, &oldtstp, nullptr), 0);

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
  EXPECT_TRUE(sigismember(&now, SIGTSTP));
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

// ---- suspending (Ctrl+Z) and resuming (fg) in a shell ----

namespace suspend_run {

// The program's role, when the test binary runs in the shell with GX_SUSPEND_DIR set: a
// context that draws a frame and renders it again every 20 ms, and writes each key it reads
// to DIR/keys, until 'q'.
int program(const std::string& dir) {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  if (gxplane_putstr_yx(stdn, 1, 2, "glyphane frame") < 0) {
    (void)glyphane_stop(gx);
    return 3;
  }
  FILE* keys = fopen((dir + "/keys").c_str(), "w");
  uint32_t id = 0;
  while (keys && id != 'q') {
    if (glyphane_render(gx)) {
      break;
    }
    const timespec deadline = deadline_in_ms(20);
    gxinput ni;
    id = glyphane_get(gx, &deadline, &ni);
    if (id && id != static_cast<uint32_t>(-1)) {
      fprintf(keys, "%u\n", id);
      fflush(keys);
    }
  }
  if (keys) {
    fclose(keys);
  }
  return glyphane_stop(gx) || id != 'q' ? 1 : 0;
}

}  // namespace suspend_run

// Waits (at most five seconds) for a file to exist and to end in a line feed.
[[nodiscard]] std::string wait_file(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    std::string s = gxtest::read_file(path);
    if (!s.empty() && s.back() == '\n') {
      return s;
    }
    usleep(10000);
  }
  return {};
}

// The pane's screen mode and cursor: "1 0" on the alternate screen with the cursor hidden.
[[nodiscard]] std::string pane_modes(gxtest::Tmux& tm) {
  const gxtest::CommandResult r =
      tm.tmux({"display-message", "-p", "#{alternate_on} #{cursor_flag}"});
  return r.ok() ? r.out : "?";
}

// Ctrl+Z in an interactive bash gives the terminal back as stop would (the prompt on the
// normal screen, the cursor shown, the shell's settings); fg brings the program's screen back
// and its keys arrive again.
TEST(Signals, SuspendAndResumeInAShell) {
  if (const char* dir = getenv("GX_SUSPEND_DIR")) {
    // The status goes to a file: the shell reports a stopped job's status at once.
    const int status = suspend_run::program(dir);
    if (FILE* fp = fopen((std::string(dir) + "/status").c_str(), "w")) {
      fprintf(fp, "%d\n", status);
      fclose(fp);
    }
    _exit(status);
  }
  char dir[] = "/tmp/gx-suspend-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  char self[PATH_MAX];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(len, 0);
  self[len] = '\0';
  gxtest::Tmux tm({.rows = 12, .cols = 70, .env = {{"PS1", "prompt$ "}}});
  ASSERT_TRUE(tm.start({"bash", "--norc", "--noprofile", "-i"}));
  ASSERT_TRUE(tm.wait_text("prompt$"));
  ASSERT_TRUE(tm.send_text("stty -g > " + d + "/before; GX_SUSPEND_DIR=" + d + " " + self +
                           " --gtest_filter=Signals.SuspendAndResumeInAShell\r"));
  ASSERT_TRUE(tm.wait_text("glyphane frame"));
  EXPECT_EQ(pane_modes(tm), "1 0\n");

  ASSERT_TRUE(tm.send_keys({"C-z"}));
  ASSERT_TRUE(tm.wait_text("Stopped"));
  EXPECT_EQ(pane_modes(tm), "0 1\n");  // the normal screen, the cursor shown
  EXPECT_EQ(tm.screen().find("glyphane frame"), std::string::npos) << tm.screen();
  ASSERT_TRUE(tm.send_text("stty -g > " + d + "/during\r"));
  const std::string before = wait_file(d + "/before");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(wait_file(d + "/during"), before);

  ASSERT_TRUE(tm.send_text("fg\r"));
  ASSERT_TRUE(tm.wait_text("glyphane frame"));
  EXPECT_EQ(pane_modes(tm), "1 0\n");
  ASSERT_TRUE(tm.send_text("a"));
  EXPECT_EQ(wait_file(d + "/keys"), "97\n");
  ASSERT_TRUE(tm.send_text("q"));
  EXPECT_EQ(wait_file(d + "/status"), "0\n") << tm.screen();
  ASSERT_TRUE(tm.send_text("stty -g > " + d + "/after\r"));
  EXPECT_EQ(wait_file(d + "/after"), before);
  for (const char* f : {"/before", "/during", "/after", "/keys", "/status"}) {
    unlink((d + f).c_str());
  }
  rmdir(dir);
}

}  // namespace
