// tmux.h: whole programs under tmux. A command runs in a detached tmux session of a given
// size on a private server; tests type keys into it and read its pane.
//
//   gxtest::Tmux tm({.rows = 10, .cols = 40});
//   ASSERT_TRUE(tm.start({"cat", "-v"}));
//   ASSERT_TRUE(tm.send_text("hi"));
//   ASSERT_TRUE(tm.send_keys({"C-a", "Enter"}));
//   ASSERT_TRUE(tm.wait_text("hi^A"));
//   ASSERT_TRUE(tm.send_keys({"C-d"}));
//   ASSERT_TRUE(tm.wait_exit());
//   EXPECT_EQ(tm.exit_status(), 0);
//
// The server listens on a socket in a private temporary directory and reads no
// configuration file, so the user's tmux is never touched; it needs no controlling
// terminal and no TERM. The pane keeps its last screen after the command ends
// (remain-on-exit, with no "Pane is dead" line), so it can be captured then. The
// destructor always kills the server and removes the directory.
//
// tmux can drop what a program writes just before it exits (the pty closes before tmux
// has read it). So the command runs under a small sh wrapper: when the command ends, the
// wrapper writes a mark (CAN, then a pane title "gx-ended:<status>") and keeps the pty
// open until wait_exit() has seen the mark, which tmux parses only after everything
// written before it. The mark changes the pane's title, nothing on its screen. The
// wrapper catches SIGINT and SIGQUIT (the command does not), so C-c ends only the command.
//
// Every tmux call and wait has a time limit (TmuxOptions::timeout unless given). A wait
// that runs out kills the server and fails with the last capture of the pane.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command.h"
#include "screen.h"

namespace gxtest {

struct TmuxOptions {
  int rows = 24;
  int cols = 80;
  Millis timeout{5000};                // limit of each tmux call and of each wait
  std::string term = "tmux-256color";  // TERM inside the pane (default-terminal)
  // Set in the pane's environment (new-session -e).
  std::vector<std::pair<std::string, std::string>> env = {};
};

class Tmux {
 public:
  explicit Tmux(TmuxOptions opts = {});
  ~Tmux();  // kills the server and removes its directory
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Starts the server with one session running `argv` in the current directory. One
  // element is a shell command (run by sh -c); several are executed directly. An element
  // that is exactly ";" would end tmux's command and cannot be passed.
  testing::AssertionResult start(const std::vector<std::string>& argv);

  // Sends keys by tmux's names: "Up", "F1", "C-a", "M-x", "Enter", "BSpace", "Escape",
  // or plain characters ("q").
  testing::AssertionResult send_keys(const std::vector<std::string>& keys);
  // Types `text` literally (send-keys -l).
  testing::AssertionResult send_text(std::string_view text);
  // Resizes the window; the command gets SIGWINCH.
  testing::AssertionResult resize(int rows, int cols);

  // The pane as tmux prints it (capture-pane -p): every row followed by "\n", trailing
  // blanks of each row trimmed; with `escapes`, colours and attributes as escape
  // sequences (-e). Fails when tmux does.
  testing::AssertionResult capture(std::string& into, bool escapes = false);
  // Feeds the pane, with its colours and attributes (capture-pane -e -p -N), to `into`, a
  // fresh screen of the pane's size, row by row: its cells then read as the test terminal's
  // do. Fails when tmux does.
  testing::AssertionResult capture_screen(Screen& into);
  // The pane's rows joined with "\n", trailing empty rows removed (as Vt::screen_text);
  // "" when capturing fails (the failure is reported).
  [[nodiscard]] std::string screen(bool escapes = false);
  // As screen(), from the oldest line the pane's history keeps (what scrolled off the top
  // of its normal screen) down to its last row.
  [[nodiscard]] std::string history();

  // Polls the pane until its text contains `text`.
  testing::AssertionResult wait_text(std::string_view text, Millis limit = Millis{-1});
  // Polls until the command has ended and its output is all in the pane; then lets the
  // wrapper exit and waits for the pane to be dead.
  testing::AssertionResult wait_exit(Millis limit = Millis{-1});
  [[nodiscard]] bool ended() const { return ended_; }
  // The command's exit status once ended; -1 before, and when a signal ended it. As in
  // the shell, a status above 128 is read as signal status - 128.
  [[nodiscard]] int exit_status() const { return exit_status_; }
  // The signal that ended the command; 0 when none did.
  [[nodiscard]] int exit_signal() const { return exit_signal_; }

  // Runs "tmux -S <socket> args..." with this harness's environment and time limit.
  [[nodiscard]] CommandResult tmux(const std::vector<std::string>& args) const;
  // Kills the server now (the destructor does it otherwise). Fails when a running
  // server would not die.
  testing::AssertionResult kill_server();
  [[nodiscard]] const std::string& socket() const { return socket_; }
  [[nodiscard]] long server_pid() const { return server_pid_; }  // -1 when unknown
  [[nodiscard]] bool server_running() const;

 private:
  testing::AssertionResult fail_timeout(std::string_view what, Millis limit);
  [[nodiscard]] Millis limit_or_default(Millis limit) const;

  TmuxOptions opts_;
  std::string dir_;  // private directory holding the socket; "" when it could not be made
  std::string socket_;
  bool started_ = false;
  std::string last_capture_;
  long server_pid_ = -1;  // -1: unknown
  bool ended_ = false;
  int exit_status_ = -1;  // -1: running, or ended by a signal
  int exit_signal_ = 0;   // 0: running, or ended by exit()
};

}  // namespace gxtest
