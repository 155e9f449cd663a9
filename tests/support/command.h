// command.h: running a program to completion with its output captured and a time limit,
// for tests that drive tools (tmux) or run built programs without a terminal, and reading
// back the files such programs write.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gxtest {

using Millis = std::chrono::milliseconds;

// Sanitizer builds run programs several times slower, and CI runs them with the whole suite
// at once: every time limit a test waits under is stretched by this factor there. Limits
// bound waits on conditions, so a passing test takes no longer for it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kTimeScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kTimeScale = 4;
#else
inline constexpr int kTimeScale = 1;
#endif
#else
inline constexpr int kTimeScale = 1;
#endif

// A time limit as this build waits it.
[[nodiscard]] constexpr Millis scaled(Millis limit) { return limit * kTimeScale; }

// Environment changes for a child: each name is set to its value, or removed with nullopt.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct CommandResult {
  int status = -1;                      // waitpid status; -1: the program could not be started
  bool timed_out = false;               // killed (SIGKILL) at the time limit
  std::string out;                      // its standard output
  std::string err;                      // its standard error
  [[nodiscard]] bool exited() const;    // ended by exit() (not by a signal, not unstarted)
  [[nodiscard]] int exit_code() const;  // the status when exited(), else -1
  [[nodiscard]] bool ok() const { return exit_code() == 0; }
  // "exited with status 1", "killed by signal 9 at the time limit", ... with the
  // program's standard error: for failure messages.
  [[nodiscard]] std::string describe() const;
};

// Runs argv (argv[0] searched in PATH) with standard input from /dev/null and standard
// output and error read into the result, in the given environment changes. Kills it with
// SIGKILL when `limit` passes. Returns when the program has ended; output still held by
// a process it left behind is read only as far as already written.
[[nodiscard]] CommandResult run_command(const std::vector<std::string>& argv, Millis limit,
                                        const EnvChanges& env = {});

// A program left running in the background, in a process group of its own, with standard
// input from /dev/null and its standard output and error appended to a log file. stop() and
// the destructor end the group (SIGTERM, then SIGKILL when it lingers) and reap the program.
class Background {
 public:
  Background() = default;
  ~Background() { stop(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Starts argv (argv[0] searched in PATH) in the given environment changes; false, with the
  // reason in *error, when it cannot be started.
  [[nodiscard]] bool start(const std::vector<std::string>& argv, const std::string& log,
                           const EnvChanges& env, std::string* error);
  // Started, and not ended yet (an ended program is reaped here).
  [[nodiscard]] bool running();
  // "exited with status 1", "killed by signal 9", "running", with the log's last lines.
  [[nodiscard]] std::string describe();
  [[nodiscard]] int pid() const { return pid_; }
  void stop();

 private:
  int pid_ = -1;     // -1: not started
  int status_ = -1;  // waitpid status once ended; -1 before
  std::string log_;
};

// The whole contents of the file at `path` (a report a child program wrote); "" when it
// cannot be read.
[[nodiscard]] std::string read_file(const std::string& path);

// The "key value" lines of such a report as a map (the first space divides them); empty when
// the file cannot be read.
[[nodiscard]] std::map<std::string, std::string> read_info(const std::string& path);

// A private directory under /tmp for a child program's report file, removed with it.
class ReportDir {
 public:
  ReportDir();
  ~ReportDir();
  ReportDir(const ReportDir&) = delete;
  ReportDir& operator=(const ReportDir&) = delete;
  [[nodiscard]] std::string path() const { return dir_ + "/report"; }
  // The report's lines so far.
  [[nodiscard]] std::vector<std::string> lines() const;

 private:
  std::string dir_;  // "" when it could not be made
};

// `stty -g` of the terminal on this process's standard input ("" when it cannot be run): a
// scenario compares it before and after a context to see the settings put back.
[[nodiscard]] std::string stty_g();

}  // namespace gxtest
