// tmux.cpp: whole programs under a private, detached tmux server; running the tmux
// client itself is command.cpp's.
#include "tmux.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "bytes.h"

namespace gxtest {

namespace {

using Clock = std::chrono::steady_clock;

// The one session (and so the one pane) every command targets.
constexpr const char* kTarget = "gx";
// Pause between two looks at the pane while polling.
constexpr Millis kPoll{10};
// Runs "$@", then marks the pane with its status and holds the pty open until the
// harness signals the channel; see tmux.h. CAN first ends any escape sequence the
// command left unfinished, so that the title sequence is parsed as one.
constexpr const char* kWrapper =
    "trap : INT QUIT; \"$@\"; s=$?; "
    "printf '\\030\\033]2;gx-ended:%s\\007' \"$s\"; "
    "tmux wait-for gx-ack; exit \"$s\"";
constexpr std::string_view kEndMark = "gx-ended:";

// The client's environment: never a nested client, and a TERM, which some tmux builds
// want even for detached sessions.
EnvChanges client_env() {
  EnvChanges env = {{"TMUX", std::nullopt}, {"TMUX_PANE", std::nullopt}};
  if (std::getenv("TERM") == nullptr) {
    env.emplace_back("TERM", "xterm-256color");
  }
  return env;
}

std::string private_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/gxtmux.XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    return {};
  }
  return tmpl;
}

// The pane's lines for a failure message, each between bars.
std::string framed(const std::string& capture) {
  std::ostringstream o;
  std::istringstream in(capture);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    o << "  " << n++ << "|" << escape_bytes(line) << "|\n";
  }
  return o.str();
}

// Whether process `pid` exists and has not ended: a daemon's parent may leave it a
// zombie for a while, which signal 0 still reaches.
bool alive(long pid) {
  if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0) {
    return false;
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return false;
  }
  // "pid (comm) S ...": the state follows the last ')'.
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------

Tmux::Tmux(TmuxOptions opts) : opts_(std::move(opts)), dir_(private_dir()) {
  if (dir_.empty()) {
    ADD_FAILURE() << "cannot make a directory for the tmux socket: " << std::strerror(errno);
    return;
  }
  socket_ = dir_ + "/sock";
}

Tmux::~Tmux() {
  if (started_) {
    (void)kill_server();
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

Millis Tmux::limit_or_default(Millis limit) const {
  return scaled(limit < Millis{0} ? opts_.timeout : limit);
}

CommandResult Tmux::tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"tmux", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, opts_.timeout, client_env());
}

testing::AssertionResult Tmux::start(const std::vector<std::string>& argv) {
  if (socket_.empty()) {
    return testing::AssertionFailure() << "no directory for the tmux socket";
  }
  if (started_) {
    return testing::AssertionFailure() << "this tmux harness already started a command";
  }
  if (argv.empty()) {
    return testing::AssertionFailure() << "start() needs a command";
  }
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  // Global options first, so that they hold for the pane from its first byte: a pane
  // exactly rows x cols (no status line) that keeps its screen, unmarked, once dead.
  std::vector<std::string> args = {"-f", "/dev/null", "start-server"};
  const auto then = [&args](std::initializer_list<std::string> command) {
    args.emplace_back(";");
    args.insert(args.end(), command);
  };
  then({"set-option", "-g", "default-terminal", opts_.term});
  then({"set-option", "-g", "status", "off"});
  then({"set-option", "-g", "remain-on-exit", "on"});
  then({"set-option", "-g", "remain-on-exit-format", ""});
  then({"new-session", "-d", "-s", kTarget, "-x", std::to_string(opts_.cols), "-y",
        std::to_string(opts_.rows)});
  if (!cwd.empty()) {
    args.insert(args.end(), {"-c", cwd});
  }
  for (const auto& [name, value] : opts_.env) {
    args.insert(args.end(), {"-e", name + "=" + value});
  }
  args.insert(args.end(), {"sh", "-c", kWrapper, "sh"});
  if (argv.size() == 1) {
    args.insert(args.end(), {"sh", "-c"});
  }
  args.insert(args.end(), argv.begin(), argv.end());
  const CommandResult r = tmux(args);
  if (!r.ok()) {
    // It may have started a server before failing.
    started_ = true;
    return testing::AssertionFailure() << "tmux new-session " << r.describe();
  }
  started_ = true;
  const CommandResult pid = tmux({"display-message", "-p", "-t", kTarget, "#{pid}"});
  if (pid.ok()) {
    server_pid_ = std::strtol(pid.out.c_str(), nullptr, 10);
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult Tmux::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", kTarget};
  args.insert(args.end(), keys.begin(), keys.end());
  const CommandResult r = tmux(args);
  if (!r.ok()) {
    return testing::AssertionFailure() << "tmux send-keys " << r.describe();
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult Tmux::send_text(std::string_view text) {
  const CommandResult r = tmux({"send-keys", "-t", kTarget, "-l", "--", std::string(text)});
  if (!r.ok()) {
    return testing::AssertionFailure()
           << "tmux send-keys -l " << escape_bytes(text) << " " << r.describe();
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult Tmux::resize(int rows, int cols) {
  const CommandResult r = tmux(
      {"resize-window", "-t", kTarget, "-x", std::to_string(cols), "-y", std::to_string(rows)});
  if (!r.ok()) {
    return testing::AssertionFailure() << "tmux resize-window " << r.describe();
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult Tmux::capture(std::string& into, bool escapes) {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", kTarget};
  if (escapes) {
    args.emplace_back("-e");
  }
  const CommandResult r = tmux(args);
  if (!r.ok()) {
    return testing::AssertionFailure() << "tmux capture-pane " << r.describe();
  }
  into = r.out;
  if (!escapes) {
    last_capture_ = r.out;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult Tmux::capture_screen(Screen& into) {
  const CommandResult r = tmux({"capture-pane", "-e", "-p", "-N", "-t", kTarget});
  if (!r.ok()) {
    return testing::AssertionFailure() << "tmux capture-pane " << r.describe();
  }
  // Each row is placed with CUP (ECMA-48 8.3.21); its escapes apply to the characters after
  // them, as they did when the pane was written, and the last row ends without a line feed
  // that would scroll.
  size_t from = 0;
  for (int row = 0; from < r.out.size(); ++row) {
    size_t nl = r.out.find('\n', from);
    if (nl == std::string::npos) {
      nl = r.out.size();
    }
    into.feed("\x1b[" + std::to_string(row + 1) + ";1H");
    into.feed(std::string_view(r.out).substr(from, nl - from));
    from = nl + 1;
  }
  return testing::AssertionSuccess();
}

std::string Tmux::screen(bool escapes) {
  std::string s;
  const testing::AssertionResult r = capture(s, escapes);
  if (!r) {
    ADD_FAILURE() << r.message();
    return {};
  }
  s.erase(s.find_last_not_of('\n') + 1);
  return s;
}

std::string Tmux::history() {
  const CommandResult r = tmux({"capture-pane", "-p", "-S", "-", "-t", kTarget});
  if (!r.ok()) {
    ADD_FAILURE() << "tmux capture-pane " << r.describe();
    return {};
  }
  std::string s = r.out;
  s.erase(s.find_last_not_of('\n') + 1);
  return s;
}

testing::AssertionResult Tmux::fail_timeout(std::string_view what, Millis limit) {
  std::ostringstream o;
  o << "timed out after " << limit.count() << " ms waiting for " << what
    << "; the tmux server was killed\nlast capture of the pane:\n"
    << framed(last_capture_);
  (void)kill_server();
  return testing::AssertionFailure() << o.str();
}

testing::AssertionResult Tmux::wait_text(std::string_view text, Millis limit) {
  const Millis used = limit_or_default(limit);
  const auto until = Clock::now() + used;
  for (;;) {
    std::string s;
    testing::AssertionResult r = capture(s);
    if (!r) {
      return r;
    }
    if (s.find(text) != std::string::npos) {
      return testing::AssertionSuccess();
    }
    if (Clock::now() >= until) {
      return fail_timeout("\"" + escape_bytes(text) + "\" in the pane", used);
    }
    std::this_thread::sleep_for(kPoll);
  }
}

testing::AssertionResult Tmux::wait_exit(Millis limit) {
  const Millis used = limit_or_default(limit);
  const auto until = Clock::now() + used;
  // The wrapper's mark: every byte the command wrote is in the pane.
  for (;;) {
    const CommandResult r = tmux({"display-message", "-p", "-t", kTarget, "#{pane_title}"});
    if (!r.ok()) {
      return testing::AssertionFailure() << "tmux display-message " << r.describe();
    }
    if (r.out.rfind(kEndMark, 0) == 0) {
      const int st = std::atoi(r.out.c_str() + kEndMark.size());
      exit_status_ = st > 128 ? -1 : st;
      exit_signal_ = st > 128 ? st - 128 : 0;
      break;
    }
    if (Clock::now() >= until) {
      std::string s;
      (void)capture(s);
      return fail_timeout("the command to end", used);
    }
    std::this_thread::sleep_for(kPoll);
  }
  ended_ = true;
  std::string s;
  testing::AssertionResult got = capture(s);  // the final screen
  if (!got) {
    return got;
  }
  const CommandResult ack = tmux({"wait-for", "-S", "gx-ack"});
  if (!ack.ok()) {
    return testing::AssertionFailure() << "tmux wait-for " << ack.describe();
  }
  for (;;) {
    const CommandResult r = tmux({"display-message", "-p", "-t", kTarget, "#{pane_dead}"});
    if (!r.ok()) {
      return testing::AssertionFailure() << "tmux display-message " << r.describe();
    }
    if (r.out.rfind("1", 0) == 0) {
      return testing::AssertionSuccess();
    }
    if (Clock::now() >= until) {
      return fail_timeout("the pane to close after its command ended", used);
    }
    std::this_thread::sleep_for(kPoll);
  }
}

bool Tmux::server_running() const { return started_ && tmux({"list-sessions"}).ok(); }

testing::AssertionResult Tmux::kill_server() {
  if (!started_) {
    return testing::AssertionSuccess();
  }
  (void)tmux({"kill-server"});
  started_ = false;
  // kill-server returns before the server has gone; wait for it, and make sure.
  const auto until = Clock::now() + scaled(opts_.timeout);
  while (alive(server_pid_) && Clock::now() < until) {
    std::this_thread::sleep_for(kPoll);
  }
  if (alive(server_pid_)) {
    // Still alive: only when our socket still answers is that pid surely our server.
    started_ = true;
    if (server_running()) {
      (void)kill(static_cast<pid_t>(server_pid_), SIGKILL);
    }
    started_ = false;
    return testing::AssertionFailure()
           << "the tmux server " << server_pid_ << " outlived kill-server";
  }
  return testing::AssertionSuccess();
}

}  // namespace gxtest
