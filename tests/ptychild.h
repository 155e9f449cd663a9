// ptychild.h: runs a piece of a test in a child process whose standard input and output are a
// new pseudo-terminal (its controlling terminal), with standard error on a pipe. The parent
// keeps the terminal's slave side open, so `stty -F` can read its settings after the child
// ends. Every wait has a time limit; a child that overstays is killed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "bytes.h"

namespace ptytest {

using clock = std::chrono::steady_clock;
inline constexpr auto LIMIT = std::chrono::seconds(10);

// Where the child's standard input comes from.
enum class stdin_from { pty, devnull, pipe };

class child {
 public:
  // Starts fn in the child; its result is the exit status.
  explicit child(const std::function<int()>& fn, stdin_from in = stdin_from::pty,
                 bool stdout_is_pty = true) {
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    char name[128];
    if (openpty(&master_, &slave_, name, nullptr, &ws)) {
      ADD_FAILURE() << "openpty: " << strerror(errno);
      return;
    }
    slave_name_ = name;
    initial_stty_ = stty();
    int errpipe[2];
    if (pipe2(errpipe, O_CLOEXEC)) {
      ADD_FAILURE() << "pipe: " << strerror(errno);
      return;
    }
    int inpipe[2] = {-1, -1};
    if (in == stdin_from::pipe && pipe2(inpipe, O_CLOEXEC)) {
      ADD_FAILURE() << "pipe: " << strerror(errno);
      return;
    }
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      struct rlimit nocore = {0, 0};
      setrlimit(RLIMIT_CORE, &nocore);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      int infd = slave_;
      if (in == stdin_from::devnull) {
        infd = open("/dev/null", O_RDONLY);
      } else if (in == stdin_from::pipe) {
        infd = inpipe[0];
      }
      dup2(infd, STDIN_FILENO);
      dup2(stdout_is_pty ? slave_ : open("/dev/null", O_WRONLY), STDOUT_FILENO);
      dup2(errpipe[1], STDERR_FILENO);
      close(master_);
      close(slave_);
      _exit(fn());
    }
    close(errpipe[1]);
    errfd_ = errpipe[0];
    if (inpipe[0] >= 0) {
      close(inpipe[0]);
      inwrite_ = inpipe[1];
    }
  }

  ~child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, errfd_, inwrite_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }

  child(const child&) = delete;
  child& operator=(const child&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& slave_name() const { return slave_name_; }
  const std::string& output() const { return out_; }  // bytes the child wrote to the terminal
  const std::string& errors() const { return err_; }  // the child's standard error
  // `stty -g` of the terminal before the child started.
  const std::string& initial_stty() const { return initial_stty_; }

  // Types bytes at the terminal.
  void type(const std::string& s) {
    ASSERT_EQ(write(master_, s.data(), s.size()), (ssize_t)s.size());
  }

  // Reads until the terminal output holds `want`; false at the time limit.
  bool wait_for_output(const std::string& want) {
    const auto deadline = clock::now() + LIMIT;
    while (out_.find(want) == std::string::npos) {
      if (!pump(deadline)) {
        return false;
      }
    }
    return true;
  }

  // Waits for the child to end (killing it at the time limit) and reads what remains.
  // The wait status, or -1 when the child had to be killed.
  int wait() {
    const auto deadline = clock::now() + LIMIT;
    int status = 0;
    while (!reaped_) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        break;
      }
      if (clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
        ADD_FAILURE() << "child timed out; terminal output so far: " << gxtest::escape_bytes(out_);
        return -1;
      }
      pump(clock::now() + std::chrono::milliseconds(20));
    }
    while (pump(clock::now())) {
    }
    return status;
  }

  // `stty -g` of the terminal, run from outside.
  std::string stty() const {
    const std::string cmd = "stty -g -F " + slave_name_;
    FILE* p = popen(cmd.c_str(), "r");
    std::string s;
    if (p) {
      char buf[512];
      while (fgets(buf, sizeof(buf), p)) {
        s += buf;
      }
      pclose(p);
    }
    return s;
  }

 private:
  // One poll of the terminal and the error pipe until the deadline; false when nothing came.
  bool pump(clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    struct pollfd pfds[2] = {{master_, POLLIN, 0}, {errfd_, POLLIN, 0}};
    const int r = poll(pfds, 2, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (r <= 0) {
      return false;
    }
    bool got = false;
    char buf[4096];
    if (pfds[0].revents & POLLIN) {
      const ssize_t n = read(master_, buf, sizeof(buf));
      if (n > 0) {
        out_.append(buf, static_cast<size_t>(n));
        got = true;
      }
    }
    if (pfds[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = read(errfd_, buf, sizeof(buf));
      if (n > 0) {
        err_.append(buf, static_cast<size_t>(n));
        got = true;
      } else if (n == 0) {
        close(errfd_);
        errfd_ = -1;
      }
    }
    return got;
  }

  int master_ = -1;
  int slave_ = -1;
  int errfd_ = -1;
  int inwrite_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string slave_name_;
  std::string initial_stty_;
  std::string out_;
  std::string err_;
};

}  // namespace ptytest
