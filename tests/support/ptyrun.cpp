// ptyrun.cpp: the benchmarks' child on a pseudo-terminal; see ptyrun.h.
#include "ptyrun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vtpty.h"

namespace gxtest {
namespace {

// Follows the child's output: counts its bytes, finds the marks and answers queries, all
// across read boundaries. Keeps the bytes when asked.
class stream_watch {
 public:
  stream_watch(bool keep, const std::vector<QueryAnswer>& answers)
      : keep_(keep), answers_(answers) {}

  // Takes one chunk read from the pty's master side; replies go back to `master`.
  void feed(std::string_view chunk, int master) {
    const size_t tail = window_.size();
    window_.append(chunk);
    // A pattern found wholly inside the carried tail was handled with the previous chunk.
    for (size_t at = window_.find('\x1b'); at != std::string::npos;
         at = window_.find('\x1b', at + 1)) {
      const std::string_view rest = std::string_view(window_).substr(at);
      auto fresh = [&](std::string_view pat) {
        return rest.starts_with(pat) && at + pat.size() > tail;
      };
      const int64_t off = total_ - static_cast<int64_t>(tail) + static_cast<int64_t>(at);
      if (fresh(kBeginMark)) {
        begin_ = off + static_cast<int64_t>(kBeginMark.size());
      } else if (fresh(kEndMark)) {
        end_ = off;
      } else {
        for (const QueryAnswer& qa : answers_) {
          if (fresh(qa.query)) {
            (void)write_all(master, qa.answer);
          }
        }
      }
    }
    total_ += static_cast<int64_t>(chunk.size());
    if (keep_) {
      kept_.append(chunk);
    }
    if (window_.size() > kCarry) {
      window_.erase(0, window_.size() - kCarry);
    }
  }

  // Bytes between the marks; -1 when either is missing.
  [[nodiscard]] int64_t measured() const {
    return begin_ >= 0 && end_ >= begin_ ? end_ - begin_ : -1;
  }
  // Everything up to the end mark, without the begin mark, when kept.
  [[nodiscard]] std::string drawn() const {
    if (measured() < 0) {
      return {};
    }
    const size_t begin = static_cast<size_t>(begin_), end = static_cast<size_t>(end_);
    return kept_.substr(0, begin - kBeginMark.size()) + kept_.substr(begin, end - begin);
  }

 private:
  static constexpr size_t kCarry = 32;  // longer than every pattern
  bool keep_;
  const std::vector<QueryAnswer>& answers_;
  std::string window_;  // the carried tail of the previous chunk, then the current chunk
  std::string kept_;
  int64_t total_ = 0;
  int64_t begin_ = -1;  // stream offset just after the begin mark; -1: not seen
  int64_t end_ = -1;    // stream offset of the end mark; -1: not seen
};

// Closes a descriptor once, whatever path leaves the scope.
class fd_holder {
 public:
  explicit fd_holder(int fd = -1) : fd_(fd) {}
  ~fd_holder() { reset(); }
  fd_holder(const fd_holder&) = delete;
  fd_holder& operator=(const fd_holder&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_;
};

// Drains a pipe into `into`; at its end the descriptor is closed.
void drain_pipe(fd_holder& fd, std::string& into) {
  char buf[4096];
  const ssize_t n = read(fd.get(), buf, sizeof(buf));
  if (n > 0) {
    into.append(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    fd.reset();
  }
}

// In the forked child: the pty becomes the controlling terminal and standard input and output.
[[noreturn]] void child_main(const PtyRunOptions& opts, int slave, int errfd, int resfd,
                             const std::function<int(int)>& body) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  // Replies to start-up queries must reach the library byte by byte, not wait for a newline.
  struct termios t;
  if (tcgetattr(slave, &t) == 0) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &t);
  }
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  dup2(errfd, STDERR_FILENO);
  if (slave > STDERR_FILENO) {
    close(slave);
  }
  close(errfd);
  setenv("TERM", opts.term, 1);
  unsetenv("LINES");  // the size comes from the pty alone
  unsetenv("COLUMNS");
  setlocale(LC_ALL, "C.UTF-8");
  const int status = body(resfd);
  fflush(nullptr);
  _exit(status);
}

}  // namespace

PtyRun run_on_pty(const PtyRunOptions& opts, const std::function<int(int)>& body) {
  PtyRun res;
  int m = -1, s = -1;
  struct winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(opts.rows);
  ws.ws_col = static_cast<unsigned short>(opts.cols);
  if (openpty(&m, &s, nullptr, nullptr, &ws) != 0) {
    res.err = std::string("openpty: ") + strerror(errno);
    return res;
  }
  fd_holder master(m), slave(s);
  int errp[2], resp[2];
  if (pipe2(errp, O_CLOEXEC) != 0) {
    res.err = std::string("pipe: ") + strerror(errno);
    return res;
  }
  fd_holder errr(errp[0]), errw(errp[1]);
  if (pipe2(resp, O_CLOEXEC) != 0) {
    res.err = std::string("pipe: ") + strerror(errno);
    return res;
  }
  fd_holder resr(resp[0]), resw(resp[1]);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    res.err = std::string("fork: ") + strerror(errno);
    return res;
  }
  if (pid == 0) {
    close(master.get());
    close(errr.get());
    close(resr.get());
    child_main(opts, slave.get(), errw.get(), resw.get(), body);
  }
  slave.reset();
  errw.reset();
  resw.reset();

  stream_watch watch(opts.keep, opts.answers);
  const auto deadline = std::chrono::steady_clock::now() + opts.limit;
  int status = 0;
  bool reaped = false;
  std::vector<char> buf(1 << 16);
  while (master.get() >= 0 || errr.get() >= 0 || resr.get() >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      res.err = "the child overstayed its time limit";
      break;
    }
    struct pollfd pfd[3] = {
        {master.get(), POLLIN, 0}, {errr.get(), POLLIN, 0}, {resr.get(), POLLIN, 0}};
    if (poll(pfd, 3, 100) < 0 && errno != EINTR) {
      res.err = std::string("poll: ") + strerror(errno);
      kill(pid, SIGKILL);
      break;
    }
    if (pfd[0].revents != 0) {
      const ssize_t n = read(master.get(), buf.data(), buf.size());
      if (n > 0) {
        watch.feed(std::string_view(buf.data(), static_cast<size_t>(n)), master.get());
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        master.reset();  // EIO: every slave descriptor is closed
      }
    }
    if (pfd[1].revents != 0) {
      drain_pipe(errr, res.errtext);
    }
    if (pfd[2].revents != 0) {
      drain_pipe(resr, res.report);
    }
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
    }
  }
  if (!reaped) {
    waitpid(pid, &status, 0);
  }
  if (!res.err.empty()) {
    return res;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    res.err = "the child failed";
    return res;
  }
  res.bytes = watch.measured();
  if (res.bytes < 0) {
    res.err = "the marks around the measured output were not seen";
    return res;
  }
  if (opts.keep) {
    res.stream = watch.drawn();
  }
  res.ok = true;
  return res;
}

}  // namespace gxtest
