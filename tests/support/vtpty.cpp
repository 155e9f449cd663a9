// vtpty.cpp: the test terminal: a child on a pseudo-terminal whose output libvterm reads,
// with scripted replies, input, resizing and bounded waits. Byte escaping is in bytes.cpp.
#include "vtpty.h"

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#define GXTEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GXTEST_LEAK_CHECK 1
#endif
#endif
#ifdef GXTEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace gxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Longest single poll: an exit is noticed this soon even while a grandchild keeps the
// pty or a pipe open, so no end-of-file ever comes.
constexpr Millis kSlice{20};
// How long to keep reading after the child ended, for what it wrote last.
constexpr Millis kDrain{1000};
// Most of the child's standard error a failure message shows (its end).
constexpr size_t kStderrShown = 8192;
// Exit status of a scenario that threw, and of a program that could not be started.
constexpr int kStatusException = 125;
constexpr int kStatusNoExec = 127;

// Kinds of report the child sends over its report pipe.
enum Report : char {
  kReportFailure = 'F',    // a GoogleTest assertion failed in the child
  kReportException = 'X',  // the scenario threw
  kReportLeak = 'L',       // LeakSanitizer found leaks after the scenario
};

void set_flags(int fd, int fl_add, int fd_add) {
  if (fl_add != 0) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) {
      (void)fcntl(fd, F_SETFL, fl | fl_add);
    }
  }
  if (fd_add != 0) {
    const int f = fcntl(fd, F_GETFD);
    if (f >= 0) {
      (void)fcntl(fd, F_SETFD, f | fd_add);
    }
  }
}

void close_fd(int& fd) {
  if (fd >= 0) {
    (void)close(fd);
    fd = -1;
  }
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out += static_cast<char>((v >> (8 * i)) & 0xff);
  }
}

uint32_t get_u32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  }
  return v;
}

// Record layout: kind, line (u32, two's complement), file length and bytes, message
// length and bytes; little-endian.
void send_report(int fd, Report kind, std::string_view file, int line, std::string_view msg) {
  std::string rec(1, static_cast<char>(kind));
  put_u32(rec, static_cast<uint32_t>(line));
  put_u32(rec, static_cast<uint32_t>(file.size()));
  rec += file;
  put_u32(rec, static_cast<uint32_t>(msg.size()));
  rec += msg;
  (void)write_all(fd, rec);
}

// Holds the result array for the reporter below; constructed before it.
struct ResultHolder {
  testing::TestPartResultArray results;
};

// In the child: every GoogleTest failure from any thread goes to the parent as a report.
class ChildReporter : private ResultHolder, public testing::ScopedFakeTestPartResultReporter {
 public:
  ChildReporter(int fd, InterceptMode mode)
      : ScopedFakeTestPartResultReporter(mode, &results), fd_(fd) {}
  void ReportTestPartResult(const testing::TestPartResult& r) override {
    if (!r.failed()) {
      return;
    }
    std::string msg = r.fatally_failed() ? "(fatal) " : "";
    msg += r.message();
    send_report(fd_, kReportFailure, r.file_name() != nullptr ? r.file_name() : "", r.line_number(),
                msg);
  }

 private:
  int fd_;
};

struct ChildSetup {
  int errw = -1;  // write end of the stderr pipe, or -1 when stderr stays on the pty
  int errr = -1;
  int resw = -1;  // write end of the report pipe (close-on-exec)
  int resr = -1;
  int inr = -1;  // read end of the input pipe (VtInput::Pipe)
  const VtOptions* opts = nullptr;
};

// The child after the fork and login_tty: descriptors, environment, then the body;
// never returns.
[[noreturn]] void child_main(const ChildSetup& cs, const std::function<int()>& body) {
  sigset_t none;
  sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);
  if (cs.errw >= 0) {
    (void)dup2(cs.errw, STDERR_FILENO);
    (void)close(cs.errw);
    (void)close(cs.errr);
  }
  (void)close(cs.resr);
  if (cs.opts->input == VtInput::DevNull) {
    const int fd = open("/dev/null", O_RDONLY);
    (void)dup2(fd, STDIN_FILENO);
    (void)close(fd);
  } else if (cs.opts->input == VtInput::Pipe) {
    (void)dup2(cs.inr, STDIN_FILENO);
    (void)close(cs.inr);
  }
  if (!cs.opts->stdout_to_pty) {
    const int fd = open("/dev/null", O_WRONLY);
    (void)dup2(fd, STDOUT_FILENO);
    (void)close(fd);
  }
  for (const auto& [name, value] : cs.opts->env) {
    if (value) {
      (void)setenv(name.c_str(), value->c_str(), 1);
    } else {
      (void)unsetenv(name.c_str());
    }
  }
  // A fresh process finds its stdout on a terminal line-buffered.
  (void)setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  int status = 0;
  {
    // The thread-local reporter is the one a failure on this thread meets first (it may
    // be an EXPECT_NONFATAL_FAILURE of the parent's, copied by the fork); the global one
    // takes failures on the scenario's other threads.
    ChildReporter all_threads(cs.resw,
                              testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS);
    ChildReporter this_thread(
        cs.resw, testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD);
    try {
      status = body();
    } catch (const std::exception& e) {
      send_report(cs.resw, kReportException, "", -1, e.what());
      status = kStatusException;
    } catch (...) {
      send_report(cs.resw, kReportException, "", -1,
                  "an exception not derived from std::exception");
      status = kStatusException;
    }
  }
  (void)fflush(nullptr);
#ifdef GXTEST_LEAK_CHECK
  if (__lsan_do_recoverable_leak_check() != 0) {
    send_report(cs.resw, kReportLeak, "", -1, "");
  }
#endif
  _exit(status & 0xff);
}

std::string status_text(int status) {
  std::ostringstream o;
  if (WIFEXITED(status)) {
    o << "exited with status " << WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    o << "killed by signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status)) << ")";
  } else {
    o << "ended with wait status " << status;
  }
  return o.str();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The terminal
// ---------------------------------------------------------------------------------------

namespace {
constexpr VTermScreenCallbacks kScreenCallbacks = {
    nullptr,  // damage
    nullptr,  // moverect
    nullptr,  // movecursor: the position is read from the state when asked
    nullptr,  // settermprop, set in the constructor
    nullptr,  // bell, set in the constructor
    nullptr,  // resize
    nullptr,  // sb_pushline, set in the constructor
    nullptr,  // sb_popline
};
}  // namespace

Vt::Vt(VtOptions opts) : opts_(std::move(opts)), term_(opts_.rows, opts_.cols) {
  if (!term_.valid()) {
    return;
  }
  vterm_output_set_callback(term_.vterm(), &Vt::on_vterm_output, this);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb = kScreenCallbacks;
    cb.settermprop = &Vt::on_settermprop;
    cb.bell = &Vt::on_bell;
    cb.sb_pushline = &Vt::on_pushline;
    return cb;
  }();
  vterm_screen_set_callbacks(term_.vscreen(), &callbacks, this);
  vterm_screen_reset(term_.vscreen(), 1);
}

Vt::~Vt() {
  if (running()) {
    (void)kill(-pid_, SIGKILL);
    (void)kill(pid_, SIGKILL);
    reap(true);
  }
  if (leaked_ && !leak_reported_) {
    report_leak();
  }
  close_fd(master_);
  close_fd(errfd_);
  close_fd(resfd_);
  close_fd(inpipe_);
  close_fd(keptpty_);
}

void Vt::script(std::string query, std::string reply, Times times) {
  if (query.empty()) {
    ADD_FAILURE() << "a scripted query needs at least one byte";
    return;
  }
  scripts_.push_back(Script{std::move(query), std::move(reply), times, 0});
  // Output held back for earlier scripts may now contain this query.
  if (!pending_.empty()) {
    scan(master_ < 0);
  }
}

// ---- callbacks from libvterm ----

int Vt::on_settermprop(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<Vt*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      self->cursor_visible_ = val->boolean != 0;
      break;
    case VTERM_PROP_ALTSCREEN:
      self->altscreen_ = val->boolean != 0;
      break;
    case VTERM_PROP_TITLE:
      self->title_ = val->string != nullptr ? val->string : "";
      break;
    default:
      break;
  }
  return 1;
}

int Vt::on_bell(void* user) {
  ++static_cast<Vt*>(user)->bells_;
  return 1;
}

int Vt::on_pushline(int cols, const VTermScreenCell* cells, void* user) {
  static_cast<Vt*>(user)->scrollback_.push_back(cells_text(cells, cols));
  return 1;
}

void Vt::on_vterm_output(const char* s, size_t len, void* user) {
  static_cast<Vt*>(user)->vtreply_.append(s, len);
}

// ---- starting ----

testing::AssertionResult Vt::start(std::function<int()> scenario) {
  if (!scenario) {
    return testing::AssertionFailure() << "start() needs a scenario";
  }
  return launch(scenario);
}

testing::AssertionResult Vt::start(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    return testing::AssertionFailure() << "start() needs a program to run";
  }
  // Built before the fork, so the child only execs.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  return launch([&args] {
    execvp(args[0], args.data());
    const int err = errno;
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(err));
    return kStatusNoExec;
  });
}

testing::AssertionResult Vt::launch(const std::function<int()>& body) {
  if (!term_.valid()) {
    return testing::AssertionFailure() << "libvterm could not be set up";
  }
  if (pid_ != -1) {
    return testing::AssertionFailure() << "this terminal already ran a child";
  }
  ChildSetup cs;
  cs.opts = &opts_;
  int p[2];
  if (!opts_.stderr_to_pty) {
    if (pipe2(p, O_CLOEXEC) != 0) {
      return testing::AssertionFailure() << "pipe2: " << std::strerror(errno);
    }
    cs.errr = p[0];
    cs.errw = p[1];
  }
  if (pipe2(p, O_CLOEXEC) != 0) {
    const int err = errno;
    close_fd(cs.errr);
    close_fd(cs.errw);
    return testing::AssertionFailure() << "pipe2: " << std::strerror(err);
  }
  cs.resr = p[0];
  cs.resw = p[1];
  if (opts_.input == VtInput::Pipe) {
    if (pipe2(p, O_CLOEXEC) != 0) {
      const int err = errno;
      close_fd(cs.errr);
      close_fd(cs.errw);
      close_fd(cs.resr);
      close_fd(cs.resw);
      return testing::AssertionFailure() << "pipe2: " << std::strerror(err);
    }
    cs.inr = p[0];
    inpipe_ = p[1];
  }
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(opts_.rows);
  ws.ws_col = static_cast<unsigned short>(opts_.cols);
  int master = -1;
  int slave = -1;
  char name[256];
  if (openpty(&master, &slave, name, nullptr, &ws) != 0) {
    const int err = errno;
    close_fd(cs.errr);
    close_fd(cs.errw);
    close_fd(cs.resr);
    close_fd(cs.resw);
    close_fd(cs.inr);
    return testing::AssertionFailure() << "openpty: " << std::strerror(err);
  }
  // Set before the child exists, so that no input can meet the cooked mode first.
  if (opts_.raw_input) {
    (void)set_raw_input(slave);
  }
  if (opts_.stty) {
    slave_name_ = name;
    keptpty_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
    initial_stty_ = stty();
  }
  // Whatever stdio holds now would otherwise be written a second time by the child.
  (void)fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    (void)close(master);
    // A new session with the pty as controlling terminal and as descriptors 0, 1 and 2.
    if (login_tty(slave) != 0) {
      _exit(kStatusNoExec);
    }
    child_main(cs, body);
  }
  const int err = errno;
  close_fd(slave);
  close_fd(cs.errw);
  close_fd(cs.resw);
  close_fd(cs.inr);
  if (pid < 0) {
    close_fd(master);
    close_fd(cs.errr);
    close_fd(cs.resr);
    return testing::AssertionFailure() << "fork: " << std::strerror(err);
  }
  pid_ = pid;
  master_ = master;
  // Only the master's side is non-blocking; the child's side of the pty is untouched.
  set_flags(master_, O_NONBLOCK, FD_CLOEXEC);
  errfd_ = cs.errr;
  if (errfd_ >= 0) {
    set_flags(errfd_, O_NONBLOCK, 0);
  }
  resfd_ = cs.resr;
  set_flags(resfd_, O_NONBLOCK, 0);
  return testing::AssertionSuccess();
}

// ---- reading and answering ----

Vt::Clock::time_point Vt::deadline(Millis limit) const {
  return Clock::now() + scaled(limit < Millis{0} ? opts_.timeout : limit);
}

bool Vt::io_open() const { return master_ >= 0 || errfd_ >= 0 || resfd_ >= 0; }

bool Vt::running() const { return pid_ > 0 && status_ == -1; }

bool Vt::exited() const { return status_ != -1 && WIFEXITED(status_); }

int Vt::exit_code() const { return exited() ? WEXITSTATUS(status_) : -1; }

int Vt::term_signal() const {
  return status_ != -1 && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

void Vt::reap(bool block) {
  if (!running()) {
    return;
  }
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = st;
  } else if (r < 0 && errno == ECHILD) {
    // Someone else reaped it; its status is lost.
    status_ = 0xff00;
  }
}

bool Vt::pump(Clock::time_point until) {
  pollfd fds[3];
  int n = 0;
  int im = -1;
  int ie = -1;
  int ir = -1;
  if (master_ >= 0) {
    im = n;
    fds[n++] = pollfd{master_, static_cast<short>(POLLIN | (inq_.empty() ? 0 : POLLOUT)), 0};
  }
  if (errfd_ >= 0) {
    ie = n;
    fds[n++] = pollfd{errfd_, POLLIN, 0};
  }
  if (resfd_ >= 0) {
    ir = n;
    fds[n++] = pollfd{resfd_, POLLIN, 0};
  }
  const auto left = std::chrono::ceil<Millis>(until - Clock::now());
  const int ms = static_cast<int>(std::clamp(left, Millis{0}, kSlice).count());
  bool progressed = false;
  if (n == 0) {
    if (running() && ms > 0) {
      (void)poll(nullptr, 0, ms);
    }
  } else if (poll(fds, static_cast<nfds_t>(n), ms) > 0) {
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
    if (im >= 0 && (fds[im].revents & kReadable) != 0) {
      progressed |= read_master();
    }
    if (im >= 0 && master_ >= 0 && (fds[im].revents & POLLOUT) != 0) {
      progressed |= write_input();
    }
    if (ie >= 0 && (fds[ie].revents & kReadable) != 0) {
      progressed |= read_pipe(errfd_, stderr_);
    }
    if (ir >= 0 && (fds[ir].revents & kReadable) != 0) {
      progressed |= read_pipe(resfd_, results_);
      parse_results();
    }
  }
  reap(false);
  return progressed;
}

bool Vt::read_master() {
  char buf[65536];
  bool got = false;
  // Bounded, so that a child writing without pause cannot starve the other descriptors.
  for (int round = 0; round < 16 && master_ >= 0; ++round) {
    const ssize_t r = read(master_, buf, sizeof buf);
    if (r > 0) {
      take(std::string_view(buf, static_cast<size_t>(r)));
      got = true;
      continue;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    }
    // End of file or EIO: every descriptor of the child's side is closed.
    close_fd(master_);
    inq_.clear();
    scan(true);
    got = true;
  }
  return got;
}

bool Vt::read_pipe(int& fd, std::string& into) {
  char buf[65536];
  bool got = false;
  for (int round = 0; round < 16 && fd >= 0; ++round) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r > 0) {
      into.append(buf, static_cast<size_t>(r));
      got = true;
      continue;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    }
    close_fd(fd);
    got = true;
  }
  return got;
}

bool Vt::write_input() {
  bool wrote = false;
  while (!inq_.empty() && master_ >= 0) {
    const ssize_t w = write(master_, inq_.data(), inq_.size());
    if (w > 0) {
      inq_.erase(0, static_cast<size_t>(w));
      wrote = true;
      continue;
    }
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    }
    // EIO: the child's side is gone; nobody will read this.
    inq_.clear();
  }
  return wrote;
}

void Vt::parse_results() {
  // Each record: kind, line, file length, file, message length, message.
  for (;;) {
    if (results_.size() < 9) {
      return;
    }
    const uint32_t flen = get_u32(results_, 5);
    if (results_.size() < 9 + size_t{flen} + 4) {
      return;
    }
    const uint32_t mlen = get_u32(results_, 9 + flen);
    const size_t total = 9 + size_t{flen} + 4 + mlen;
    if (results_.size() < total) {
      return;
    }
    const char kind = results_[0];
    const int line = static_cast<int>(get_u32(results_, 1));
    const std::string file = results_.substr(9, flen);
    const std::string msg = results_.substr(13 + flen, mlen);
    results_.erase(0, total);
    if (kind == kReportLeak) {
      leaked_ = true;
    } else if (kind == kReportException) {
      ADD_FAILURE() << "the terminal's child threw: " << msg;
    } else if (file.empty()) {
      ADD_FAILURE() << "in the terminal's child: " << msg;
    } else {
      ADD_FAILURE_AT(file.c_str(), line) << "in the terminal's child: " << msg;
    }
  }
}

void Vt::report_leak() {
  leak_reported_ = true;
  ADD_FAILURE() << "the terminal's child leaked memory; LeakSanitizer reported:\n"
                << escape_text(stderr_);
}

void Vt::take(std::string_view chunk) {
  output_.append(chunk);
  pending_.append(chunk);
  scan(false);
  if (!inq_.empty()) {
    (void)write_input();
  }
}

bool Vt::active(const Script& s) { return s.times == Times::Always || s.fired == 0; }

size_t Vt::held_prefix(size_t from) const {
  const size_t avail = pending_.size() - from;
  size_t longest = 0;
  for (const Script& s : scripts_) {
    if (!active(s)) {
      continue;
    }
    // Longest proper prefix of the query that ends the pending output.
    for (size_t k = std::min(avail, s.query.size() - 1); k > longest; --k) {
      if (pending_.compare(pending_.size() - k, k, s.query, 0, k) == 0) {
        longest = k;
        break;
      }
    }
  }
  return longest;
}

size_t Vt::utf8_tail(size_t from) const {
  // libvterm 0.1.4 turns a UTF-8 character split across two writes into U+FFFD when text
  // precedes it in the first write: hold back a character the output has only begun.
  const size_t avail = pending_.size() - from;
  for (size_t k = 1; k <= std::min<size_t>(3, avail); ++k) {
    const auto b = static_cast<unsigned char>(pending_[pending_.size() - k]);
    if ((b & 0xc0) == 0x80) {
      continue;  // a continuation byte: the lead is further back
    }
    const size_t need = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
    return need > k ? k : 0;
  }
  return 0;
}

void Vt::scan(bool final) {
  size_t pos = 0;
  for (;;) {
    size_t best = std::string::npos;
    Script* chosen = nullptr;
    for (Script& s : scripts_) {
      if (!active(s)) {
        continue;
      }
      const size_t at = pending_.find(s.query, pos);
      if (at == std::string::npos) {
        continue;
      }
      if (at < best || (at == best && s.query.size() > chosen->query.size())) {
        best = at;
        chosen = &s;
      }
    }
    if (chosen != nullptr) {
      feed(std::string_view(pending_).substr(pos, best - pos));
      feed_scripted(*chosen);
      pos = best + chosen->query.size();
      continue;
    }
    const size_t hold = final ? 0 : std::max(held_prefix(pos), utf8_tail(pos));
    const size_t upto = pending_.size() - hold;
    feed(std::string_view(pending_).substr(pos, upto - pos));
    pending_.erase(0, upto);
    return;
  }
}

void Vt::feed(std::string_view bytes) {
  // Fed in pieces that each start at an ESC, so that a reply of libvterm's is tied to the
  // sequence that asked for it.
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = bytes.find('\x1b', i + 1);
    if (j == std::string_view::npos) {
      j = bytes.size();
    }
    const std::string_view piece = bytes.substr(i, j - i);
    term_.feed(piece);
    fed_ += piece.size();
    if (!vtreply_.empty()) {
      if (!opts_.mute) {
        inq_ += vtreply_;
        answers_.push_back(Answer{std::string(piece), vtreply_, false, fed_});
      }
      vtreply_.clear();
    }
    i = j;
  }
}

void Vt::feed_scripted(Script& s) {
  // libvterm still sees the query, so that its parser and modes stay in step with the
  // child; only its answer is replaced.
  term_.feed(s.query);
  fed_ += s.query.size();
  vtreply_.clear();
  inq_ += s.reply;
  answers_.push_back(Answer{s.query, s.reply, true, fed_});
  ++s.fired;
}

void Vt::kill_child() {
  if (pid_ > 0 && (running() || io_open())) {
    // The child leads its own session and process group: take its descendants too.
    (void)kill(-pid_, SIGKILL);
  }
  if (running()) {
    (void)kill(pid_, SIGKILL);
    reap(true);
    timed_out_ = true;
  }
  // What the child wrote before it died is still in the pty and the pipes.
  const auto until = Clock::now() + Millis{300};
  while (io_open() && Clock::now() < until) {
    (void)pump(until);
  }
  if (!pending_.empty()) {
    scan(true);
  }
}

testing::AssertionResult Vt::fail_timeout(std::string_view what, Millis limit) {
  kill_child();
  const Millis used = scaled(limit < Millis{0} ? opts_.timeout : limit);
  return testing::AssertionFailure() << "timed out after " << used.count() << " ms waiting for "
                                     << what << "; the child was killed\n"
                                     << describe();
}

// ---- talking to the child ----

testing::AssertionResult Vt::send(std::string_view bytes, Millis limit) {
  if (master_ < 0) {
    return testing::AssertionFailure()
           << "cannot send " << escape_bytes(bytes) << ": the child's terminal is closed\n"
           << describe();
  }
  inq_.append(bytes);
  (void)write_input();
  const auto until = deadline(limit);
  while (!inq_.empty()) {
    if (master_ < 0) {
      return testing::AssertionFailure()
             << "the child's terminal closed before it read " << escape_bytes(bytes) << "\n"
             << describe();
    }
    if (Clock::now() >= until) {
      return fail_timeout("the child to take its input " + escape_bytes(bytes), limit);
    }
    (void)pump(until);
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult Vt::send_encoded() {
  std::string bytes;
  bytes.swap(vtreply_);
  if (bytes.empty()) {
    return testing::AssertionSuccess();
  }
  return send(bytes);
}

testing::AssertionResult Vt::key(VTermKey key, VTermModifier mod) {
  vterm_keyboard_key(term_.vterm(), key, mod);
  return send_encoded();
}

testing::AssertionResult Vt::unichar(uint32_t c, VTermModifier mod) {
  vterm_keyboard_unichar(term_.vterm(), c, mod);
  return send_encoded();
}

testing::AssertionResult Vt::mouse_move(int row, int col, VTermModifier mod) {
  vterm_mouse_move(term_.vterm(), row, col, mod);
  return send_encoded();
}

testing::AssertionResult Vt::mouse_button(int button, bool pressed, VTermModifier mod) {
  vterm_mouse_button(term_.vterm(), button, pressed, mod);
  return send_encoded();
}

testing::AssertionResult Vt::resize(int rows, int cols) {
  if (rows < 1 || cols < 1) {
    return testing::AssertionFailure() << "cannot resize to " << rows << "x" << cols;
  }
  // Output written for the old size is read at the old size.
  for (int round = 0; round < 64 && pump(Clock::now()); ++round) {
  }
  if (master_ >= 0) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (ioctl(master_, TIOCSWINSZ, &ws) != 0) {
      return testing::AssertionFailure() << "TIOCSWINSZ: " << std::strerror(errno);
    }
  }
  term_.resize(rows, cols);
  return testing::AssertionSuccess();
}

// ---- waiting ----

testing::AssertionResult Vt::wait_until(const std::function<bool(const Vt&)>& cond,
                                        std::string_view what, Millis limit) {
  if (pid_ < 0) {
    return testing::AssertionFailure() << "waiting for " << what << ": no child was started";
  }
  const auto until = deadline(limit);
  for (;;) {
    if (cond(*this)) {
      return testing::AssertionSuccess();
    }
    if (!running() && !io_open()) {
      return testing::AssertionFailure() << "the child ended before " << what << "\n" << describe();
    }
    if (Clock::now() >= until) {
      return fail_timeout(what, limit);
    }
    (void)pump(until);
  }
}

testing::AssertionResult Vt::wait_output(std::string_view needle, size_t from, Millis limit) {
  const std::string want(needle);
  return wait_until(
      [&want, from](const Vt& v) {
        return from <= v.output().size() && v.output().find(want, from) != std::string::npos;
      },
      "output \"" + escape_bytes(needle) + "\"", limit);
}

testing::AssertionResult Vt::wait_stderr(std::string_view needle, Millis limit) {
  const std::string want(needle);
  return wait_until(
      [&want](const Vt& v) { return v.stderr_output().find(want) != std::string::npos; },
      "\"" + escape_bytes(needle) + "\" on standard error", limit);
}

testing::AssertionResult Vt::wait_text(std::string_view text, Millis limit) {
  const std::string want(text);
  return wait_until(
      [&want](const Vt& v) {
        for (int r = 0; r < v.rows(); ++r) {
          if (v.row_text(r).find(want) != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      "\"" + escape_bytes(text) + "\" on the screen", limit);
}

testing::AssertionResult Vt::wait_exit(Millis limit) {
  if (pid_ < 0) {
    return testing::AssertionFailure() << "waiting for an exit: no child was started";
  }
  const auto until = deadline(limit);
  while (running()) {
    if (Clock::now() >= until) {
      return fail_timeout("the child to exit", limit);
    }
    (void)pump(until);
  }
  // What it wrote last may still be in the pty and the pipes; a descendant holding them
  // open delays this by kDrain at most.
  const auto drained = std::min(until, Clock::now() + kDrain);
  while (io_open() && Clock::now() < drained) {
    (void)pump(drained);
  }
  if (!pending_.empty()) {
    scan(true);
  }
  if (leaked_ && !leak_reported_) {
    report_leak();
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult Vt::finish(int want, Millis limit) {
  testing::AssertionResult r = wait_exit(limit);
  if (!r) {
    return r;
  }
  if (!exited() || exit_code() != want) {
    return testing::AssertionFailure() << "the child " << status_text(status_)
                                       << ", expected an exit with status " << want << "\n"
                                       << describe();
  }
  return testing::AssertionSuccess();
}

void Vt::pump_for(Millis duration) {
  const auto until = Clock::now() + duration;
  while (Clock::now() < until && (running() || io_open())) {
    (void)pump(until);
  }
}

// ---- the screen ----

int Vt::rows() const { return term_.rows(); }

int Vt::cols() const { return term_.cols(); }

Cell Vt::cell(int row, int col) const { return term_.cell(row, col); }

std::string Vt::row_text(int row) const { return term_.row_text(row); }

std::string Vt::screen_text() const { return term_.screen_text(); }

Pos Vt::cursor() const { return term_.cursor(); }

Rgb Vt::default_fg() const { return term_.default_fg(); }

Rgb Vt::default_bg() const { return term_.default_bg(); }

std::string Vt::stty() const {
  if (slave_name_.empty()) {
    return {};
  }
  const CommandResult r = run_command({"stty", "-g", "-F", slave_name_}, Millis{5000});
  return r.ok() ? r.out : std::string();
}

std::string Vt::describe() const {
  std::ostringstream o;
  o << "child: ";
  if (pid_ < 0) {
    o << "not started";
  } else if (running()) {
    o << "running (pid " << pid_ << ")";
  } else {
    o << status_text(status_) << (timed_out_ ? " at the time limit" : "");
  }
  o << "\noutput (" << output_.size() << " bytes): " << escape_tail(output_) << "\n";
  o << "screen " << rows() << "x" << cols() << ", cursor " << cursor()
    << (cursor_visible_ ? "" : " hidden") << (altscreen_ ? ", alternate screen" : "") << ":\n";
  for (int r = 0; r < rows(); ++r) {
    const std::string t = row_text(r);
    if (!t.empty()) {
      o << "  " << std::setw(3) << r << "|" << t << "|\n";
    }
  }
  if (!stderr_.empty()) {
    const std::string_view err(stderr_);
    o << "standard error (" << err.size() << " bytes"
      << (err.size() > kStderrShown ? ", the last shown" : "") << "):\n"
      << escape_text(err.substr(err.size() > kStderrShown ? err.size() - kStderrShown : 0)) << "\n";
  }
  o << answers_.size() << " replies sent";
  return o.str();
}

// ---------------------------------------------------------------------------------------
// Helpers for scenarios
// ---------------------------------------------------------------------------------------

int set_raw_input(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    return -1;
  }
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

std::string read_until(int fd, std::string_view end, Millis limit) {
  std::string got;
  const auto until = Clock::now() + limit;
  while (end.empty() || got.find(end) == std::string::npos) {
    const auto left = std::chrono::ceil<Millis>(until - Clock::now());
    if (left <= Millis{0}) {
      break;
    }
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      break;
    }
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += c;
  }
  return got;
}

}  // namespace gxtest
