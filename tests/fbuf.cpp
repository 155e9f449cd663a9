// The output buffer (growth, appends, formatted appends, flushing), the blocking write and the
// stream helpers built on them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "internal.h"

namespace {

// Sets the process-wide log level for one test and puts the old one back.
class LogLevel {
 public:
  explicit LogLevel(int level) : saved_(loglevel) { loglevel = level; }
  ~LogLevel() { loglevel = saved_; }

 private:
  int saved_;
};

// A pipe whose ends close with the test.
struct Pipe {
  int rd = -1;
  int wr = -1;
  explicit Pipe(int flags = 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | flags) == 0) {
      rd = fds[0];
      wr = fds[1];
    }
  }
  ~Pipe() {
    close_rd();
    close_wr();
  }
  void close_rd() {
    if (rd >= 0) {
      close(rd);
      rd = -1;
    }
  }
  void close_wr() {
    if (wr >= 0) {
      close(wr);
      wr = -1;
    }
  }
};

// Everything waiting in a non-blocking descriptor, without waiting for more.
std::string drain(int fd) {
  std::string got;
  char chunk[4096];
  ssize_t r;
  while ((r = read(fd, chunk, sizeof(chunk))) > 0) {
    got.append(chunk, static_cast<size_t>(r));
  }
  return got;
}

// A fully buffered stream over a pipe; what reaches the pipe is read back without waiting.
struct PipeStream {
  Pipe p;
  FILE* fp = nullptr;
  PipeStream() {
    if (p.rd >= 0) {
      fcntl(p.rd, F_SETFL, fcntl(p.rd, F_GETFL) | O_NONBLOCK);
      fp = fdopen(dup(p.wr), "w");
    }
    if (fp != nullptr) {
      setvbuf(fp, nullptr, _IOFBF, 1024);
    }
  }
  ~PipeStream() {
    if (fp != nullptr) {
      fclose(fp);
    }
  }
  std::string arrived() { return drain(p.rd); }
};

// What fn writes to standard error.
template <typename F>
std::string logged(F&& fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// Whether log is exactly one message from func whose text matches the regular expression.
bool one_message(const std::string& log, const std::string& func, const std::string& text) {
  return std::regex_match(log, std::regex(func + ":[0-9]+:" + text + "\n"));
}

// A descriptor of /dev/null numbered well above those in use, so that a number it leaves
// free is not taken again at once (capturing standard error opens a file).
int high_fd(int flags) {
  const int low = open("/dev/null", flags | O_CLOEXEC);
  const int fd = fcntl(low, F_DUPFD_CLOEXEC, 900);
  close(low);
  return fd;
}

// A descriptor number that is certainly not open.
int closed_fd() {
  const int fd = high_fd(O_RDONLY);
  close(fd);
  return fd;
}

// A write stream whose descriptor has gone away beneath it, holding pending text.
FILE* stream_without_fd(int buffering, const char* pending = "") {
  FILE* fp = fdopen(high_fd(O_WRONLY), "w");
  if (fp != nullptr) {
    setvbuf(fp, nullptr, buffering, buffering == _IONBF ? 0 : 1024);
    fputs(pending, fp);
    close(fileno(fp));
  }
  return fp;
}

std::string contents(const fbuf& f) { return std::string(f.buf, f.used); }

// ---- growth ----

struct GrowCase {
  const char* name;
  bool small;
  size_t prefill;  // bytes appended first
  size_t append;   // then these
  uint64_t want_size;
};

constexpr GrowCase GROW_CASES[] = {
    {"10 bytes onto a full small buffer", true, 4096, 10, 8192},
    {"5000 bytes into an empty small buffer", true, 0, 5000, 8192},
    {"exactly the free room", true, 4000, 96, 4096},
    {"one byte past the free room", true, 4000, 97, 8192},
    {"two doublings", true, 0, 9000, 16384},
    {"the render buffer does not grow for a frame", false, 0, 100000, 0x200000},
};

TEST(Fbuf, InitialSizes) {
  fbuf big, small, picked;
  ASSERT_EQ(fbuf_init(&big), 0);
  ASSERT_EQ(fbuf_init_small(&small), 0);
  ASSERT_EQ(fbuf_initgrow(&picked, true), 0);
  EXPECT_EQ(big.size, 0x200000u);
  EXPECT_EQ(small.size, 4096u);
  EXPECT_EQ(picked.size, 4096u);
  EXPECT_EQ(big.used + small.used + picked.used, 0u);
  fbuf_free(&big);
  fbuf_free(&small);
  fbuf_free(&picked);
}

TEST(Fbuf, GrowthDoubles) {
  for (const GrowCase& c : GROW_CASES) {
    SCOPED_TRACE(c.name);
    fbuf f;
    ASSERT_EQ(fbuf_initgrow(&f, c.small), 0);
    const std::string first(c.prefill, 'a');
    const std::string second(c.append, 'b');
    ASSERT_EQ(fbuf_putn(&f, first.data(), first.size()), static_cast<int>(first.size()));
    ASSERT_EQ(fbuf_putn(&f, second.data(), second.size()), static_cast<int>(second.size()));
    EXPECT_EQ(f.size, c.want_size);
    EXPECT_EQ(contents(f), first + second);
    fbuf_free(&f);
  }
}

TEST(Fbuf, FreedBufferGrowsAgain) {
  fbuf f;
  ASSERT_EQ(fbuf_init_small(&f), 0);
  fbuf_free(&f);
  EXPECT_EQ(f.size, 0u);
  EXPECT_EQ(f.used, 0u);
  EXPECT_EQ(f.buf, nullptr);
  ASSERT_EQ(fbuf_putc(&f, 'x'), 1);  // size 0 must not double for ever
  EXPECT_EQ(f.size, 4096u);
  EXPECT_EQ(contents(f), "x");
  fbuf_free(&f);
}

TEST(Fbuf, ImpossibleGrowthFailsAndKeepsTheBuffer) {
  fbuf f;
  ASSERT_EQ(fbuf_init_small(&f), 0);
  ASSERT_EQ(fbuf_puts(&f, "kept"), 4);
  char* const before = f.buf;
  EXPECT_EQ(fbuf_grow(&f, SIZE_MAX), -1);
  EXPECT_EQ(fbuf_reserve(&f, size_t{1} << 63), -1);
  EXPECT_EQ(f.buf, before);
  EXPECT_EQ(f.size, 4096u);
  EXPECT_EQ(contents(f), "kept");
  fbuf_free(&f);
}

// ---- appends ----

TEST(Fbuf, Appends) {
  fbuf f;
  ASSERT_EQ(fbuf_init_small(&f), 0);
  EXPECT_EQ(fbuf_putc(&f, 'a'), 1);
  EXPECT_EQ(fbuf_putn(&f, "bc\0d", 4), 4);
  EXPECT_EQ(fbuf_puts(&f, "ef"), 2);
  EXPECT_EQ(fbuf_puts(&f, ""), 0);
  EXPECT_EQ(fbuf_putint(&f, -42), 3);
  EXPECT_EQ(fbuf_putint(&f, 0), 1);
  EXPECT_EQ(fbuf_emit(&f, "\x1b[0m"), 0);
  EXPECT_EQ(contents(f), std::string("abc\0def-420\x1b[0m", 15));
  fbuf_reset(&f);
  EXPECT_EQ(f.used, 0u);
  EXPECT_EQ(f.size, 4096u);
  fbuf_free(&f);
}

TEST(Fbuf, NullEscapeIsRefused) {
  fbuf f;
  ASSERT_EQ(fbuf_init_small(&f), 0);
  EXPECT_EQ(fbuf_emit(&f, nullptr), -1);
  EXPECT_EQ(f.used, 0u);
  fbuf_free(&f);
}

struct PrintfCase {
  const char* name;
  size_t prefill;  // of a 4096-byte buffer
  size_t length;   // of the expansion
  int want;
  uint64_t want_size;
};

constexpr PrintfCase PRINTF_CASES[] = {
    {"600 characters into an empty buffer", 0, 600, 600, 4096},
    {"600 characters into 520 free bytes", 3576, 600, -1, 4096},
    {"one short of the free room", 3576, 519, 519, 4096},
    {"the free room exactly leaves none for the NUL", 3576, 520, -1, 4096},
    {"under 512 free bytes grows first", 3700, 600, 600, 8192},
};

TEST(Fbuf, PrintfFitsInTheReservedRoomOrFails) {
  for (const PrintfCase& c : PRINTF_CASES) {
    SCOPED_TRACE(c.name);
    fbuf f;
    ASSERT_EQ(fbuf_init_small(&f), 0);
    const std::string first(c.prefill, 'a');
    ASSERT_EQ(fbuf_putn(&f, first.data(), first.size()), static_cast<int>(first.size()));
    const std::string text(c.length, 'z');
    EXPECT_EQ(fbuf_printf(&f, "%s", text.c_str()), c.want);
    EXPECT_EQ(f.size, c.want_size);
    EXPECT_EQ(contents(f), c.want < 0 ? first : first + text);
    fbuf_free(&f);
  }
}

TEST(Fbuf, PrintfFormats) {
  fbuf f;
  ASSERT_EQ(fbuf_init_small(&f), 0);
  EXPECT_EQ(fbuf_printf(&f, "\x1b[%d;%dH%s", 3, 14, "ok"), 9);
  EXPECT_EQ(contents(f), "\x1b[3;14Hok");
  fbuf_free(&f);
}

// ---- blocking write ----

// The state letter of a thread of this process ('R' running, 'S' sleeping, ...).
char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

// The system call a thread is blocked in, or -1 when that cannot be read.
long thread_syscall(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  in >> nr;
  return in ? nr : -1;
}

TEST(BlockingWrite, WaitsForAFullPipeToDrain) {
  signal(SIGPIPE, SIG_IGN);  // a failed reader closes its end; the write must fail, not kill us
  Pipe p(O_NONBLOCK);
  ASSERT_GE(p.wr, 0);
  // Fill the pipe until it refuses more.
  const std::string fill(65536, 'f');
  size_t prefilled = 0;
  for (;;) {
    const ssize_t w = write(p.wr, fill.data(), fill.size());
    if (w < 0) {
      ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << strerror(errno);
      break;
    }
    prefilled += static_cast<size_t>(w);
  }
  std::string payload(1 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<char>('A' + i % 23);
  }
  const pid_t writer = static_cast<pid_t>(syscall(SYS_gettid));
  std::atomic<bool> saw_wait{false};
  long wait_call = -1;
  std::string got;
  // The reader waits until the writer sleeps (it must not spin), then drains everything.
  // On any time-out it closes its end, which fails the write instead of hanging the test.
  std::thread reader([&] {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(20);
    while (clock::now() < deadline) {
      if (thread_state(writer) == 'S') {
        saw_wait = true;
        wait_call = thread_syscall(writer);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    char chunk[65536];
    while (saw_wait && got.size() < prefilled + payload.size() && clock::now() < deadline) {
      struct pollfd pfd = {p.rd, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) {
        continue;
      }
      const ssize_t r = read(p.rd, chunk, sizeof(chunk));
      if (r > 0) {
        got.append(chunk, static_cast<size_t>(r));
      } else if (r == 0 || errno != EAGAIN) {
        break;
      }
    }
    p.close_rd();
  });
  const int r = blocking_write(p.wr, payload.data(), payload.size());
  reader.join();
  ASSERT_TRUE(saw_wait) << "the writer never slept while the pipe was full";
  if (wait_call >= 0) {
    EXPECT_TRUE(wait_call == SYS_poll || wait_call == SYS_ppoll) << "blocked in " << wait_call;
  }
  EXPECT_EQ(r, 0);
  ASSERT_EQ(got.size(), prefilled + payload.size());
  EXPECT_EQ(got.substr(prefilled), payload);
}

TEST(BlockingWrite, BadDescriptorFailsWithOneLogLine) {
  LogLevel level(GXLOGLEVEL_ERROR);
  const int fd = closed_fd();
  const std::string log = logged([&] { EXPECT_EQ(blocking_write(fd, "abc", 3), -1); });
  EXPECT_TRUE(
      one_message(log, "blocking_write",
                  "Error writing out data on " + std::to_string(fd) + " \\(Bad file descriptor\\)"))
      << log;
}

TEST(BlockingWrite, BadDescriptorIsQuietWhenSilent) {
  LogLevel level(GXLOGLEVEL_SILENT);
  EXPECT_EQ(logged([] { EXPECT_EQ(blocking_write(closed_fd(), "abc", 3), -1); }), "");
}

TEST(BlockingWrite, NothingToWriteSucceeds) { EXPECT_EQ(blocking_write(closed_fd(), "abc", 0), 0); }

// ---- flushing a buffer through a stream ----

TEST(FbufFlush, NothingBufferedLeavesTheStreamAlone) {
  PipeStream out;
  ASSERT_NE(out.fp, nullptr);
  fputs("pending", out.fp);
  fbuf f;
  ASSERT_EQ(fbuf_init_small(&f), 0);
  EXPECT_EQ(fbuf_flush(&f, out.fp), 0);
  EXPECT_EQ(out.arrived(), "") << "the stream was flushed";
  ASSERT_EQ(fflush(out.fp), 0);
  EXPECT_EQ(out.arrived(), "pending");
  fbuf_free(&f);
}

TEST(FbufFlush, StreamFirstThenTheBuffer) {
  PipeStream out;
  ASSERT_NE(out.fp, nullptr);
  fputs("stream;", out.fp);
  fbuf f;
  ASSERT_EQ(fbuf_init_small(&f), 0);
  ASSERT_EQ(fbuf_puts(&f, "frame"), 5);
  EXPECT_EQ(fbuf_flush(&f, out.fp), 0);
  EXPECT_EQ(f.used, 0u);
  EXPECT_EQ(out.arrived(), "stream;frame");
  ASSERT_EQ(fbuf_puts(&f, "again"), 5);
  EXPECT_EQ(fbuf_finalize(&f, out.fp), 0);
  EXPECT_EQ(f.buf, nullptr);
  EXPECT_EQ(f.size, 0u);
  EXPECT_EQ(out.arrived(), "again");
}

TEST(FbufFlush, FailedWriteStillEmptiesTheBuffer) {
  LogLevel level(GXLOGLEVEL_SILENT);
  FILE* fp = stream_without_fd(_IOFBF);
  ASSERT_NE(fp, nullptr);
  fbuf f;
  ASSERT_EQ(fbuf_init_small(&f), 0);
  ASSERT_EQ(fbuf_puts(&f, "frame"), 5);
  EXPECT_EQ(fbuf_flush(&f, fp), -1);
  EXPECT_EQ(f.used, 0u) << "a failed frame must not be written twice";
  EXPECT_EQ(f.size, 4096u);
  fbuf_free(&f);
  fclose(fp);
}

// ---- stream helpers ----

TEST(StreamHelpers, FlushWritesPendingText) {
  PipeStream out;
  ASSERT_NE(out.fp, nullptr);
  fputs("abc", out.fp);
  EXPECT_EQ(gxflush(out.fp), 0);
  EXPECT_EQ(out.arrived(), "abc");
}

TEST(StreamHelpers, FlushAfterAnErrorSaysSoAndFlushesAnyway) {
  LogLevel level(GXLOGLEVEL_ERROR);
  FILE* fp = fopen("/dev/null", "re");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fputc('x', fp), EOF);  // writing a read-only stream sets its error indicator
  ASSERT_TRUE(ferror(fp));
  const std::string log = logged([&] { EXPECT_EQ(gxflush(fp), 0); });
  EXPECT_TRUE(one_message(log, "gxflush", "Not attempting a flush following error")) << log;
  fclose(fp);
}

TEST(StreamHelpers, FailedFlushIsLoggedAndFails) {
  LogLevel level(GXLOGLEVEL_ERROR);
  FILE* fp = nullptr;
  // Capturing flushes every stream, so the stream is made after the capture starts.
  const std::string log = logged([&] {
    fp = stream_without_fd(_IOFBF, "pending");
    ASSERT_NE(fp, nullptr);
    ASSERT_FALSE(ferror(fp));
    EXPECT_EQ(gxflush(fp), -1);
  });
  EXPECT_TRUE(
      one_message(log, "gxflush", "Unrecoverable error flushing io \\(Bad file descriptor\\)"))
      << log;
  if (fp != nullptr) {
    fclose(fp);
  }
}

TEST(StreamHelpers, TermEmitWritesTheEscape) {
  PipeStream out;
  ASSERT_NE(out.fp, nullptr);
  EXPECT_EQ(term_emit("\x1b[?25l", out.fp, false), 0);
  EXPECT_EQ(out.arrived(), "") << "without flush the escape waits in the stream";
  EXPECT_EQ(term_emit("\x1b[?25h", out.fp, true), 0);
  EXPECT_EQ(out.arrived(), "\x1b[?25l\x1b[?25h");
  EXPECT_EQ(term_emit(nullptr, out.fp, true), -1);
}

TEST(StreamHelpers, TermEmitFailureIsLogged) {
  LogLevel level(GXLOGLEVEL_ERROR);
  FILE* fp = stream_without_fd(_IONBF);
  ASSERT_NE(fp, nullptr);
  const std::string log = logged([&] { EXPECT_EQ(term_emit("\x1b[?25l", fp, true), -1); });
  EXPECT_TRUE(one_message(log, "term_emit", "Error emitting 6b escape \\(Bad file descriptor\\)"))
      << log;
  fclose(fp);
}

TEST(StreamHelpers, TtyEmitWritesToTheDescriptor) {
  PipeStream out;
  ASSERT_NE(out.fp, nullptr);
  EXPECT_EQ(tty_emit("\x1b[>2m\x1b[>4m", out.p.wr), 0);
  EXPECT_EQ(out.arrived(), "\x1b[>2m\x1b[>4m");
  EXPECT_EQ(tty_emit(nullptr, out.p.wr), -1);
  LogLevel level(GXLOGLEVEL_SILENT);
  EXPECT_EQ(tty_emit("\x1b[?1l", closed_fd()), -1);
}

}  // namespace
