// command.cpp: running a program to completion with captured output and a time limit.
#include "command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>

#include "bytes.h"

// Starts child programs with posix_spawnp in one of two ways: run_command waits for the end and
// collects both outputs through pipes, while Background leaves the program running with its output
// in a log. Both build their argument and environment arrays with spawn_arrays and give the child
// /dev/null as standard input. The raw waitpid status is kept, with -1 for none yet, and is
// decoded only when asked for. The remaining functions read back what children wrote, all through
// read_file, which turns a missing file into an empty string.
extern char** environ;

namespace gxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Longest single poll, so that the exit is seen even while a descendant holds a pipe.
constexpr Millis kSlice{20};

// The current environment with `changes` applied, as NAME=value strings.
std::vector<std::string> changed_environment(const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An entry without '=' is its own name: find gives npos and substr then takes everything.
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(changes.begin(), changes.end(),
                                      [name](const auto& c) { return c.first == name; });
    if (!replaced) {
      env.emplace_back(entry);
    }
  }
  // The old entries of these names are already gone, so a nullopt value needs no work here: not
  // adding the name again is the removal.
  for (const auto& [name, value] : changes) {
    if (value) {
      env.push_back(name + "=" + *value);
    }
  }
  return env;
}

// argv and the changed environment as the NULL-terminated arrays posix_spawnp takes; valid
// while the record and argv live.
struct spawn_arrays {
  std::vector<char*> args;
  std::vector<std::string> envs;
  std::vector<char*> envp;
  // envs is complete before any pointer into it is taken, since a growing vector could move its
  // strings and leave envp dangling. args points into the caller's argv, which must therefore
  // outlive the record.
  spawn_arrays(const std::vector<std::string>& argv, const EnvChanges& env)
      : envs(changed_environment(env)) {
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    for (std::string& e : envs) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
  }
};

// Reads what is available now; closes `fd` at end of file.
void drain(int& fd, std::string& into) {
  char buf[16384];
  // Needs a non-blocking descriptor, or the last read would wait instead of ending with EAGAIN. An
  // fd of -1 makes the call do nothing, so callers may drain a pipe that is already closed.
  while (fd >= 0) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r > 0) {
      into.append(buf, static_cast<size_t>(r));
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        (void)close(fd);
        fd = -1;
      }
      return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------

bool CommandResult::exited() const { return status != -1 && WIFEXITED(status); }

// A program killed by a signal or never started gives -1, so ok() is false for both.
int CommandResult::exit_code() const { return exited() ? WEXITSTATUS(status) : -1; }

std::string CommandResult::describe() const {
  std::ostringstream o;
  if (status == -1) {
    o << "could not be started";
  } else if (WIFEXITED(status)) {
    o << "exited with status " << WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    o << "killed by signal " << WTERMSIG(status);
  }
  if (timed_out) {
    o << " at the time limit";
  }
  if (!err.empty()) {
    o << "; standard error:\n" << escape_text(err);
  }
  return o.str();
}

CommandResult run_command(const std::vector<std::string>& argv, Millis limit,
                          const EnvChanges& env) {
  CommandResult res;
  if (argv.empty()) {
    res.err = "no program given";
    return res;
  }
  int outp[2];
  int errp[2];
  // O_CLOEXEC keeps the pipe ends themselves out of the child; the dup2 copies below lose the flag
  // and survive as its standard output and error.
  if (pipe2(outp, O_CLOEXEC) != 0) {
    res.err = std::string("pipe2: ") + std::strerror(errno);
    return res;
  }
  if (pipe2(errp, O_CLOEXEC) != 0) {
    res.err = std::string("pipe2: ") + std::strerror(errno);
    (void)close(outp[0]);
    (void)close(outp[1]);
    return res;
  }
  spawn_arrays sa(argv, env);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outp[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, errp[1], STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so the message below uses rc and not errno.
  const int rc = posix_spawnp(&pid, sa.args[0], &fa, nullptr, sa.args.data(), sa.envp.data());
  // The parent's write ends are closed next, on success and failure alike: while one is open here,
  // the read ends never report end of file.
  posix_spawn_file_actions_destroy(&fa);
  (void)close(outp[1]);
  (void)close(errp[1]);
  int outfd = outp[0];
  int errfd = errp[0];
  if (rc != 0) {
    res.err = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
    (void)close(outfd);
    (void)close(errfd);
    return res;
  }
  (void)fcntl(outfd, F_SETFL, fcntl(outfd, F_GETFL) | O_NONBLOCK);
  (void)fcntl(errfd, F_SETFL, fcntl(errfd, F_GETFL) | O_NONBLOCK);

  // The deadline is fixed once, after the spawn, so time spent draining counts against it. A limit
  // of 5000 ms becomes 20000 ms where kTimeScale is 4.
  const auto until = Clock::now() + scaled(limit);
  for (;;) {
    int st = 0;
    // The end is taken from waitpid and not from end of file, because a program may close its
    // outputs early or leave them open in a descendant.
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      res.status = st;
      break;
    }
    if (Clock::now() >= until) {
      (void)kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon; it is repeated when a signal
      // interrupts it. A program that ended just before the kill keeps its own exit status, with
      // timed_out set as well.
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      res.status = st;
      res.timed_out = true;
      break;
    }
    pollfd fds[2] = {{outfd, POLLIN, 0}, {errfd, POLLIN, 0}};
    // Rounding up makes a remaining 0.4 ms a wait of 1 ms instead of a busy loop of zero waits.
    // The clamp turns a deadline that has just passed into 0, since a negative timeout would make
    // poll wait without end.
    const auto left = std::chrono::ceil<Millis>(until - Clock::now());
    const int ms = static_cast<int>(std::clamp(left, Millis{0}, kSlice).count());
    // With both pipes closed there is nothing to watch, and poll serves as a sleep until the next
    // waitpid. If just one is closed, poll ignores its entry of -1.
    if (outfd < 0 && errfd < 0) {
      (void)poll(nullptr, 0, ms);
    } else if (poll(fds, 2, ms) > 0) {
      drain(outfd, res.out);
      drain(errfd, res.err);
    }
  }
  // Output written between the last poll and the end is still in the pipes. A descendant holding a
  // write end cannot block this, as the descriptors are non-blocking.
  drain(outfd, res.out);
  drain(errfd, res.err);
  if (outfd >= 0) {
    (void)close(outfd);
  }
  if (errfd >= 0) {
    (void)close(errfd);
  }
  return res;
}

bool Background::start(const std::vector<std::string>& argv, const std::string& log,
                       const EnvChanges& env, std::string* error) {
  // pid_ is not reset when the program ends, so an object starts one program in its life; after a
  // failed spawn start() may be called again.
  if (argv.empty() || pid_ != -1) {
    *error = argv.empty() ? "no program given" : "already started";
    return false;
  }
  log_ = log;
  spawn_arrays sa(argv, env);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  // Standard error shares the open log of standard output, so this action must follow the one that
  // opens it.
  posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose number is the child's pid, which is why stop() can signal
  // -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, sa.args[0], &fa, &attr, sa.args.data(), sa.envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    *error = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  return true;
}

bool Background::running() {
  // An ended program has been reaped, and its pid may belong to another process by now, so waitpid
  // is not called again.
  if (pid_ == -1 || status_ != -1) {
    return false;
  }
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = st;
    return false;
  }
  return true;
}

std::string Background::describe() {
  std::ostringstream o;
  if (pid_ == -1) {
    // The call to running() also stores status_ when the program has just ended, so it has to come
    // before the branches that decode it.
    o << "not started";
  } else if (running()) {
    o << "running";
  } else if (WIFEXITED(status_)) {
    o << "exited with status " << WEXITSTATUS(status_);
  } else if (WIFSIGNALED(status_)) {
    o << "killed by signal " << WTERMSIG(status_);
  }
  const std::string text = read_file(log_);
  if (!text.empty()) {
    // Only the last 4000 bytes are shown: a log of 10000 bytes is cut at offset 6000.
    o << "; its log:\n" << escape_text(text.size() > 4000 ? text.substr(text.size() - 4000) : text);
  }
  return o.str();
}

void Background::stop() {
  if (!running()) {
    return;
  }
  (void)kill(-pid_, SIGTERM);
  // 100 tries with 10 ms between them; the wait ends as soon as the program is reaped.
  int st = 0;
  for (int i = 0; i < 100; ++i) {  // a second to go
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      break;
    }
    usleep(10000);
  }
  (void)kill(-pid_, SIGKILL);  // whatever of the group is left
  if (status_ == -1) {
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    status_ = st;
  }
}

std::string read_file(const std::string& path) {
  std::string out;
  if (FILE* fp = fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) {
      out.append(buf, n);
    }
    fclose(fp);
  }
  return out;
}

std::map<std::string, std::string> read_info(const std::string& path) {
  std::map<std::string, std::string> m;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) {
    // "a b c" gives key "a" with value "b c". A line without a space is skipped, and a repeated
    // key keeps its last value.
    const size_t sp = line.find(' ');
    if (sp != std::string::npos) {
      m[line.substr(0, sp)] = line.substr(sp + 1);
    }
  }
  return m;
}

ReportDir::ReportDir() {
  char tmpl[] = "/tmp/gxreport-XXXXXX";
  // mkdtemp writes the chosen name over the X's in tmpl, so the array must be writable and is
  // copied only on success.
  if (mkdtemp(tmpl) != nullptr) {
    dir_ = tmpl;
  }
}

ReportDir::~ReportDir() {
  // With an empty dir_, path() would be "/report" at the root, which must not be unlinked. rmdir
  // removes only an empty directory, so the report goes first.
  if (!dir_.empty()) {
    unlink(path().c_str());
    rmdir(dir_.c_str());
  }
}

std::vector<std::string> ReportDir::lines() const {
  std::vector<std::string> out;
  std::istringstream in(read_file(path()));
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

std::string stty_g() {
  std::string s;
  if (FILE* p = popen("stty -g", "r")) {
    char buf[512];
    // The text keeps its trailing newline; fgets may deliver a long line in several pieces, which
    // are joined here.
    while (fgets(buf, sizeof(buf), p)) {
      s += buf;
    }
    pclose(p);
  }
  return s;
}

}  // namespace gxtest
