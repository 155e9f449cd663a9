// vtpty.h: the test terminal. A child process runs on a pseudo-terminal whose output feeds
// libvterm, a real terminal emulator; tests read its screen and talk to the child.
//
// Typical use:
//
//   gxtest::Vt vt({.rows = 10, .cols = 40, .raw_input = true});
//   vt.script("\x1b[c", "\x1b[?62;4c");                 // answer DA1 ourselves
//   ASSERT_TRUE(vt.start([] {                            // runs in the child, on the pty
//     gxtest::write_all(1, "\x1b[1mhello\x1b[m\x1b[c");
//     EXPECT_EQ(gxtest::read_until(0, "c", gxtest::Millis{2000}), "\x1b[?62;4c");
//     return gxtest::read_until(0, "q", gxtest::Millis{2000}) == "q" ? 0 : 1;
//   }));
//   ASSERT_TRUE(vt.wait_text("hello"));
//   ASSERT_TRUE(vt.send("q"));
//   EXPECT_TRUE(vt.finish());                            // exited with status 0 in time
//   EXPECT_TRUE(vt.cell(0, 0).bold);
//
// Model. Everything runs on the calling thread: the terminal reads the child's output,
// feeds libvterm and writes replies and input to the child only while one of its calls
// runs (start, send, the waits, pump_for, resize, finish). Between calls the child can
// block on a full pty or on an unanswered query; it resumes at the next call. The screen
// and the records show what has been read so far.
//
// Time limits. Every call that waits has a limit (the `limit` argument, or
// VtOptions::timeout when it is kDefaultLimit). When a limit passes, the child and its
// process group are killed with SIGKILL, what it wrote up to then is read, and the call
// returns a failed testing::AssertionResult whose message shows the child's state, the
// bytes it wrote (escaped: \e, \r, \n, \xNN), the screen and its standard error. Check
// every result: ASSERT_TRUE(vt.wait_text("x")), EXPECT_TRUE(vt.finish()).
//
// Replies. libvterm answers the queries it knows (DA1 "\e[c" with "\e[?1;2c", the cursor
// position report "\e[6n" with "\e[<row>;<col>R", DA2, DECRQM, DECRQSS) and those answers
// go to the child at once. script() overrides a query with fixed reply bytes: its matches are found
// in the output stream even when split across reads, libvterm still parses the query (so its state
// stays right) but its answer to it is dropped, and the scripted bytes go to the child instead.
// VtOptions::mute drops every answer of libvterm, so only scripted queries are answered (a terminal
// that knows nothing). answers() records what was sent.
//
// The child. A scenario (std::function<int()>) runs in a forked copy of the test process
// with the pty as its controlling terminal and as descriptors 0 and 1 (and 2 when
// stderr_to_pty), in a new session whose foreground process group it leads; its return
// value is the exit status. stdout is line-buffered as in a fresh process on a terminal;
// everything stdio holds is flushed when the scenario returns. GoogleTest assertions
// (EXPECT_*, and ASSERT_* inside void helpers) work in the scenario: their failures are
// reported to the parent and fail the parent's current test at the place they were
// written. An exception escaping the scenario is reported the same way and gives exit
// status 125. Under AddressSanitizer the child runs a leak check after the scenario and a
// leak fails the test (its report is in stderr_output()). An external program (argv,
// searched in PATH) runs the same way; when it cannot be started the status is 127.
//
// The pty starts in the usual cooked mode (canonical input, echo, ONLCR), as a real
// terminal does: input that arrives before the child changes the mode is echoed into its
// output and held until a newline, and so are replies to its queries. A scenario that
// reads replies or keys itself sets VtOptions::raw_input (applied before the child
// exists) or calls set_raw_input() before it writes a query.
//
// What libvterm 0.1.4 does not do, so tests script or avoid it: it answers no OSC 10/11
// colour query, no keyboard-protocol query ("\e[?u"), no window report ("\e[14t",
// "\e[18t") and no sixel query; DECRQM of a mode it lacks (2026) reports 0, "not
// recognised"; a DECSET or DECRST with several modes ("\e[?1000;1006h") applies only the
// first; it draws no sixel or kitty graphics. Its screen takes the application program
// commands (APC, as kitty graphics are sent) out before libvterm sees them (screen.h);
// output() still holds them.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.h"
#include "command.h"
#include "screen.h"

namespace gxtest {

// As a limit: use the terminal's VtOptions::timeout.
inline constexpr Millis kDefaultLimit{-1};

// How often a scripted reply fires.
enum class Times {
  Once,    // the first match only; later ones are handled as if unscripted
  Always,  // every match
};

// One reply written to the child.
struct Answer {
  std::string query;  // scripted: the query; libvterm's: the piece of output (from one
                      // ESC to the next) during which libvterm produced the reply
  std::string reply;  // the bytes written to the child (may be empty for a script)
  bool scripted = false;
  size_t offset = 0;  // position in output() just past the query
};

// Where the child's standard input comes from.
enum class VtInput {
  Pty,      // the pty, as for a program run on a terminal
  DevNull,  // /dev/null: reads end at once
  Pipe,     // a pipe nothing writes to, held open by the terminal
};

struct VtOptions {
  int rows = 24;
  int cols = 80;
  bool stderr_to_pty = false;    // false: the child's descriptor 2 is a pipe read into
                                 // stderr_output(); true: it is the pty, like stdout
  bool mute = false;             // true: drop every libvterm reply; only scripts answer
  bool raw_input = false;        // true: the child starts with canonical mode and echo off
                                 // (set_raw_input); false: the pty's usual cooked mode
  Millis timeout{5000};          // the limit of every wait given kDefaultLimit
  EnvChanges env = {};           // applied to the child's environment before it runs
  VtInput input = VtInput::Pty;  // the child's descriptor 0
  bool stdout_to_pty = true;     // false: the child's descriptor 1 is /dev/null
  bool stty = false;  // true: initial_stty() holds the pty's settings from before the child
                      // started, and stty() reads them even after the child ended (the
                      // terminal keeps the pty until it is destroyed)
};

class Vt {
 public:
  explicit Vt(VtOptions opts = {});
  ~Vt();  // kills a child that still runs (SIGKILL) without failing the test
  Vt(const Vt&) = delete;
  Vt& operator=(const Vt&) = delete;

  // ---- scripting: may be called before start() or while the child runs ----

  // From now on, `query` (exact bytes) in the child's output is answered with `reply`
  // instead of libvterm's answer. An empty reply swallows the query: nothing is sent.
  // When several scripts match, the earliest match in the output wins, then the longest.
  void script(std::string query, std::string reply, Times times = Times::Always);

  // ---- starting ----

  // Forks the child on a new pty of the configured size and runs `scenario` there.
  // Fails when the pty or the pipes cannot be made or a child already ran.
  testing::AssertionResult start(std::function<int()> scenario);
  // Runs an external program the same way (argv[0] is searched in PATH).
  testing::AssertionResult start(const std::vector<std::string>& argv);

  // ---- talking to the child ----

  // Writes `bytes` to the child's input (keys, mouse reports, answers), reading its
  // output meanwhile so that neither side blocks.
  testing::AssertionResult send(std::string_view bytes, Millis limit = kDefaultLimit);
  // Sends what libvterm encodes for a key, a character or a mouse event, according to the
  // modes the child set (cursor-key mode, mouse tracking and its encoding). A mouse event
  // sends nothing while the child has no mouse tracking on. Rows and columns are 0-based.
  testing::AssertionResult key(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  testing::AssertionResult unichar(uint32_t c, VTermModifier mod = VTERM_MOD_NONE);
  testing::AssertionResult mouse_move(int row, int col, VTermModifier mod = VTERM_MOD_NONE);
  testing::AssertionResult mouse_button(int button, bool pressed,
                                        VTermModifier mod = VTERM_MOD_NONE);
  // Reads what the child wrote for the old size, then sets the new size on the pty
  // (TIOCSWINSZ: the kernel sends SIGWINCH to the child) and on libvterm.
  testing::AssertionResult resize(int rows, int cols);

  // ---- waiting (each fails, killing the child, when its limit passes) ----

  // Until output() from position `from` on contains `needle`.
  testing::AssertionResult wait_output(std::string_view needle, size_t from = 0,
                                       Millis limit = kDefaultLimit);
  // Until stderr_output() contains `needle`.
  testing::AssertionResult wait_stderr(std::string_view needle, Millis limit = kDefaultLimit);
  // Until some row of the screen contains `text`.
  testing::AssertionResult wait_text(std::string_view text, Millis limit = kDefaultLimit);
  // Until `cond` holds; `what` names the condition in the failure message. Also fails
  // (without waiting for the limit) when the child ended and its output was read.
  testing::AssertionResult wait_until(const std::function<bool(const Vt&)>& cond,
                                      std::string_view what, Millis limit = kDefaultLimit);
  // Until the child has exited and everything it wrote was read. Succeeds whatever its
  // exit status.
  testing::AssertionResult wait_exit(Millis limit = kDefaultLimit);
  // wait_exit, then checks that the child exited normally with status `want`.
  testing::AssertionResult finish(int want = 0, Millis limit = kDefaultLimit);
  // Reads and answers for `duration` without any condition; never fails.
  void pump_for(Millis duration);

  // ---- the child ----

  [[nodiscard]] pid_t pid() const { return pid_; }             // -1 before start()
  [[nodiscard]] bool running() const;                          // started and not yet reaped
  [[nodiscard]] bool exited() const;                           // reaped after a normal exit
  [[nodiscard]] int exit_code() const;                         // the status when exited(), else -1
  [[nodiscard]] int term_signal() const;                       // the signal that ended it, else 0
  [[nodiscard]] bool timed_out() const { return timed_out_; }  // killed at a limit

  // ---- the screen (as read so far): Screen's calls (screen.h) on the child's output ----

  [[nodiscard]] int rows() const;
  [[nodiscard]] int cols() const;
  [[nodiscard]] Cell cell(int row, int col) const;
  [[nodiscard]] std::string row_text(int row) const;
  [[nodiscard]] std::string screen_text() const;
  [[nodiscard]] Pos cursor() const;
  [[nodiscard]] bool cursor_visible() const { return cursor_visible_; }
  [[nodiscard]] bool altscreen() const { return altscreen_; }
  [[nodiscard]] const std::string& title() const { return title_; }  // OSC 0/2
  [[nodiscard]] int bells() const { return bells_; }
  // The text of each line scrolled off the top of the normal screen, oldest first.
  [[nodiscard]] const std::vector<std::string>& scrollback() const { return scrollback_; }
  [[nodiscard]] Rgb default_fg() const;
  [[nodiscard]] Rgb default_bg() const;
  // With VtOptions::stty: `stty -g` of the pty now, read from outside (stty -F), and as it was
  // before the child started. "" without the option or before start().
  [[nodiscard]] std::string stty() const;
  [[nodiscard]] const std::string& initial_stty() const { return initial_stty_; }
  [[nodiscard]] VTerm* vterm() const { return term_.vterm(); }  // for what this interface lacks

  // ---- records ----

  // Every byte the child wrote to the pty, in order (stdout, and stderr when it goes to
  // the pty, and the pty's echo of input in cooked mode).
  [[nodiscard]] const std::string& output() const { return output_; }
  // What the child wrote to descriptor 2 when it is captured.
  [[nodiscard]] const std::string& stderr_output() const { return stderr_; }
  [[nodiscard]] const std::vector<Answer>& answers() const { return answers_; }
  // The child's state, its escaped output, the screen and its standard error: what the
  // failure messages show.
  [[nodiscard]] std::string describe() const;

 private:
  struct Script {
    std::string query;
    std::string reply;
    Times times = Times::Always;
    int fired = 0;  // replies sent so far
  };
  using Clock = std::chrono::steady_clock;

  testing::AssertionResult launch(const std::function<int()>& body);
  [[nodiscard]] Clock::time_point deadline(Millis limit) const;
  [[nodiscard]] bool io_open() const;
  bool pump(Clock::time_point until);  // one round of I/O; true when anything moved
  bool read_master();
  bool read_pipe(int& fd, std::string& into);
  bool write_input();
  void parse_results();
  void report_leak();
  void reap(bool block);
  void take(std::string_view chunk);
  [[nodiscard]] static bool active(const Script& s);
  [[nodiscard]] size_t held_prefix(size_t from) const;
  [[nodiscard]] size_t utf8_tail(size_t from) const;
  void scan(bool final);
  void feed(std::string_view bytes);
  void feed_scripted(Script& s);
  void kill_child();
  testing::AssertionResult fail_timeout(std::string_view what, Millis limit);
  testing::AssertionResult send_encoded();

  static int on_settermprop(VTermProp prop, VTermValue* val, void* user);
  static int on_bell(void* user);
  static int on_pushline(int cols, const VTermScreenCell* cells, void* user);
  static void on_vterm_output(const char* s, size_t len, void* user);

  VtOptions opts_;
  Screen term_;      // what the child's output shows
  pid_t pid_ = -1;   // -1: not started
  int status_ = -1;  // waitpid status; -1: not reaped
  bool timed_out_ = false;
  int master_ = -1;           // pty master; -1: closed or not started
  int errfd_ = -1;            // read end of the child's stderr pipe; -1: closed
  int resfd_ = -1;            // read end of the child's assertion reports; -1: closed
  int inpipe_ = -1;           // write end of the child's input pipe (VtInput::Pipe); -1: none
  int keptpty_ = -1;          // a copy of the master keeping the pty for stty(); -1: none
  std::string slave_name_;    // the pty's device, for stty()
  std::string initial_stty_;  // stty() before the child started
  std::string output_;        // everything read from the master
  std::string pending_;       // output not yet fed to libvterm: a possible scripted-query prefix
  size_t fed_ = 0;            // bytes of output_ fed to libvterm
  std::string stderr_;
  std::string results_;  // unparsed assertion-report bytes
  std::string inq_;      // bytes waiting to be written to the child
  std::string vtreply_;  // libvterm's output during the current feed
  std::vector<Script> scripts_;
  std::vector<Answer> answers_;
  std::vector<std::string> scrollback_;
  std::string title_;
  bool cursor_visible_ = true;
  bool altscreen_ = false;
  int bells_ = 0;
  bool leaked_ = false;  // the child's leak check found leaks
  bool leak_reported_ = false;
};

// ---- helpers for scenarios (they run in the child) ----

// Turns off canonical mode and echo on terminal `fd` (VMIN 1, VTIME 0), leaving output
// processing and signals as they are, so that replies and keys arrive byte by byte.
// 0 or -1.
int set_raw_input(int fd = 0);
// Writes all of `bytes` to `fd`, retrying short writes and EINTR. false on error.
bool write_all(int fd, std::string_view bytes);
// Reads `fd` byte by byte until what was read contains `end`, or until `limit` passes;
// returns what was read (not ending with `end` when time ran out or input ended).
std::string read_until(int fd, std::string_view end, Millis limit);

}  // namespace gxtest
