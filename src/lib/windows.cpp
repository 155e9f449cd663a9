// windows.cpp: the console layer over termios, ioctl and poll, and the console preparation
// that loads the console's fixed escapes. The escape table itself lives in termdesc.cpp.
#include "windows.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "logging.h"
#include "termdesc.h"

namespace {

// The console's fixed escapes, in the order they are loaded (which fixes their offsets).
struct console_escape {
  escape_e esc;
  const char* text;
};
constexpr console_escape CONSOLE_ESCAPES[] = {
    {ESCAPE_CUP, "\x1b[%i%p1%d;%p2%dH"},  // CUP: ECMA-48 8.3.21, 1-based
    {ESCAPE_RMKX, "\x1b[?1h"},            // DECCKM set
    {ESCAPE_SMKX, "\x1b[?1l"},            // DECCKM reset: cursor keys as CSI A..D
    {ESCAPE_VPA, "\x1b[%i%p1%dd"},        // VPA: ECMA-48 8.3.158
    {ESCAPE_HPA, "\x1b[%i%p1%dG"},        // CHA: ECMA-48 8.3.9
    {ESCAPE_SC, "\x1b[s"},                // SCOSC
    {ESCAPE_RC, "\x1b[u"},                // SCORC
    {ESCAPE_CLEAR, "\x1b[2J"},            // ED 2: ECMA-48 8.3.39
    {ESCAPE_SMCUP, "\x1b[?1049h"},        // alternate screen, cursor saved
    {ESCAPE_RMCUP, "\x1b[?1049l"},
    {ESCAPE_SETAF, "\x1b[38;5;%p1%dm"},  // SGR 38;5: palette index unchanged
    {ESCAPE_SETAB, "\x1b[48;5;%p1%dm"},
    {ESCAPE_OP, "\x1b[39;49m"},   // SGR 39, 49: default colours
    {ESCAPE_CIVIS, "\x1b[?25l"},  // DECTCEM reset
    {ESCAPE_CNORM, "\x1b[?25h"},
    {ESCAPE_U7, "\x1b[6n"},  // DSR 6: cursor position report
    {ESCAPE_CUU, "\x1b[A"},
    {ESCAPE_CUB, "\x1b[D"},
    {ESCAPE_CUD, "\x1b[B"},
    {ESCAPE_CUF, "\x1b[C"},
    {ESCAPE_BOLD, "\x1b[1m"},
    {ESCAPE_SITM, "\x1b[3m"},
    {ESCAPE_RITM, "\x1b[23m"},
    {ESCAPE_SMUL, "\x1b[4m"},
    {ESCAPE_RMUL, "\x1b[24m"},
    {ESCAPE_SGR0, "\x1b[0m"},
};
static_assert(std::size(CONSOLE_ESCAPES) == 26);

// Input translation that virtual-terminal input turns off.
constexpr tcflag_t VT_INPUT_IFLAGS = ICRNL | INLCR | IGNCR | IXON;

// The terminal's settings as they were before the first change. Written under lock by the
// thread that changes modes; `saved` publishes them to the signal handlers.
struct saved_console {
  std::mutex lock;
  std::atomic<bool> saved{false};
  int fd = -1;
  struct termios orig = {};
  struct termios applied = {};             // the library's settings, last set
  unsigned inextra = 0;                    // input-mode bits without a Linux meaning
  unsigned outmode = CONSOLE_OUTPUT_MODE;  // output mode last set
};
saved_console console;

[[nodiscard]] bool is_terminal(int fd) {
  struct termios t;
  return fd >= 0 && tcgetattr(fd, &t) == 0;
}

[[nodiscard]] unsigned mode_from_termios(const struct termios& t, unsigned extra) {
  unsigned mode = extra;
  if (t.c_lflag & ISIG) {
    mode |= CONSOLE_PROCESSED_INPUT;
  }
  if (t.c_lflag & ICANON) {
    mode |= CONSOLE_LINE_INPUT;
  }
  if (t.c_lflag & ECHO) {
    mode |= CONSOLE_ECHO_INPUT;
  }
  if (!(t.c_iflag & VT_INPUT_IFLAGS)) {
    mode |= CONSOLE_VIRTUAL_TERMINAL_INPUT;
  }
  return mode;
}

void set_lflag(struct termios* t, tcflag_t flag, bool on) {
  t->c_lflag = on ? (t->c_lflag | flag) : (t->c_lflag & ~flag);
}

// The mode bits apply on top of t; without virtual-terminal input the translation flags go
// back to what they were before the first change.
void apply_input_mode(struct termios* t, unsigned mode, const struct termios& orig) {
  set_lflag(t, ISIG, mode & CONSOLE_PROCESSED_INPUT);
  set_lflag(t, ICANON, mode & CONSOLE_LINE_INPUT);
  set_lflag(t, ECHO, mode & CONSOLE_ECHO_INPUT);
  if (mode & CONSOLE_VIRTUAL_TERMINAL_INPUT) {
    t->c_iflag &= ~VT_INPUT_IFLAGS;
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
  } else {
    t->c_iflag = (t->c_iflag & ~VT_INPUT_IFLAGS) | (orig.c_iflag & VT_INPUT_IFLAGS);
  }
}

// The steps that talk to the console, stopping at the first failure with its message.
[[nodiscard]] int set_console_modes(tinfo* ti) {
  if (ti->inhandle == CONSOLE_INVALID_HANDLE) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "prepare_windows_terminal", "couldn't get input handle");
    return -1;
  }
  if (ti->outhandle == CONSOLE_INVALID_HANDLE) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "prepare_windows_terminal", "couldn't get output handle");
    return -1;
  }
  if (!console_set_output_cp(CONSOLE_CP_UTF8)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "prepare_windows_terminal", "couldn't set output page to utf8");
    return -1;
  }
  if (!console_set_input_cp(CONSOLE_CP_UTF8)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "prepare_windows_terminal", "couldn't set input page to utf8");
    return -1;
  }
  unsigned mode;
  if (!console_get_input_mode(ti->inhandle, &mode)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "prepare_windows_terminal", "couldn't get input console mode");
    return -1;
  }
  mode = (mode & ~CONSOLE_INSERT_MODE) | CONSOLE_PROCESSED_INPUT | CONSOLE_WINDOW_INPUT |
         CONSOLE_MOUSE_INPUT | CONSOLE_QUICK_EDIT_MODE | CONSOLE_EXTENDED_FLAGS |
         CONSOLE_VIRTUAL_TERMINAL_INPUT;
  if (!console_set_input_mode(ti->inhandle, mode)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "prepare_windows_terminal", "couldn't set input console mode");
    return -1;
  }
  if (!console_set_output_mode(ti->outhandle, CONSOLE_OUTPUT_MODE)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "prepare_windows_terminal", "couldn't set output console mode");
    return -1;
  }
  return 0;
}

}  // namespace

// ==== console stand-ins ====

console_handle console_std_handle(int fd) {
  if (fd == STDOUT_FILENO) {
    return isatty(fd) ? fd : CONSOLE_INVALID_HANDLE;
  }
  return fcntl(fd, F_GETFD) >= 0 ? fd : CONSOLE_INVALID_HANDLE;
}

bool console_set_output_cp(unsigned cp) { return cp == CONSOLE_CP_UTF8; }

bool console_set_input_cp(unsigned cp) { return cp == CONSOLE_CP_UTF8; }

bool console_get_input_mode(console_handle h, unsigned* mode) {
  struct termios t;
  if (h < 0 || tcgetattr(h, &t)) {
    return false;
  }
  std::lock_guard guard(console.lock);
  *mode = mode_from_termios(t, console.inextra);
  return true;
}

bool console_set_input_mode(console_handle h, unsigned mode) {
  struct termios t;
  if (h < 0 || tcgetattr(h, &t)) {
    return false;
  }
  std::lock_guard guard(console.lock);
  if (!console.saved.load(std::memory_order_relaxed)) {
    console.orig = t;
    console.fd = h;
    console.saved.store(true, std::memory_order_release);
  }
  apply_input_mode(&t, mode, console.orig);
  if (tcsetattr(h, TCSANOW, &t)) {
    return false;
  }
  console.applied = t;
  console.inextra = mode & ~(CONSOLE_PROCESSED_INPUT | CONSOLE_LINE_INPUT | CONSOLE_ECHO_INPUT |
                             CONSOLE_VIRTUAL_TERMINAL_INPUT);
  return true;
}

bool console_get_output_mode(console_handle h, unsigned* mode) {
  if (!is_terminal(h)) {
    return false;
  }
  std::lock_guard guard(console.lock);
  *mode = console.outmode;
  return true;
}

bool console_set_output_mode(console_handle h, unsigned mode) {
  if (!is_terminal(h)) {
    return false;
  }
  std::lock_guard guard(console.lock);
  console.outmode = mode;
  return true;
}

bool console_screen_size(int fd, int* rows, int* cols) {
  struct winsize ws;
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) || ws.ws_row == 0 || ws.ws_col == 0) {
    return false;
  }
  *rows = ws.ws_row > GX_MAX_CELL_DIM ? GX_MAX_CELL_DIM : ws.ws_row;
  *cols = ws.ws_col > GX_MAX_CELL_DIM ? GX_MAX_CELL_DIM : ws.ws_col;
  return true;
}

void console_output_translation(int fd, bool* nl_returns, bool* cr_returns) {
  *nl_returns = false;
  *cr_returns = true;
  struct termios t;
  if (fd < 0 || tcgetattr(fd, &t) != 0 || (t.c_oflag & OPOST) == 0) {
    return;  // no terminal driver between us and the terminal, or one that passes bytes on
  }
  *nl_returns = (t.c_oflag & ONLCR) != 0;
  // OCRNL turns a carriage return into a line feed; ONOCR and ONLRET drop it where the
  // driver, which cannot see the terminal's cursor, believes it to be at column 0.
  *cr_returns = (t.c_oflag & (OCRNL | ONOCR | ONLRET)) == 0;
}

bool console_pixel_size(int fd, int* ypx, int* xpx) {
  struct winsize ws;
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) || ws.ws_ypixel == 0 || ws.ws_xpixel == 0) {
    return false;
  }
  *ypx = ws.ws_ypixel;
  *xpx = ws.ws_xpixel;
  return true;
}

int console_restore(void) {
  std::lock_guard guard(console.lock);
  if (!console.saved.load(std::memory_order_relaxed)) {
    return 0;
  }
  // TCSADRAIN: what was written under the program's settings leaves under them.
  const int r = tcsetattr(console.fd, TCSADRAIN, &console.orig);
  console.saved.store(false, std::memory_order_release);
  console.inextra = 0;
  console.outmode = CONSOLE_OUTPUT_MODE;
  if (r) {
    logerror("couldn't restore terminal settings (%s)", strerror(errno));
    return -1;
  }
  return 0;
}

int console_reapply(void) {
  std::lock_guard guard(console.lock);
  if (!console.saved.load(std::memory_order_relaxed)) {
    return 0;
  }
  if (tcsetattr(console.fd, TCSANOW, &console.applied)) {
    logerror("couldn't set terminal settings again (%s)", strerror(errno));
    return -1;
  }
  return 0;
}

void console_restore_signalsafe(void) {
  if (console.saved.load(std::memory_order_acquire)) {
    (void)tcsetattr(console.fd, TCSANOW, &console.orig);
  }
}

int console_wait_input(console_handle in, int wakefd, int timeout_ms) {
  struct pollfd pfds[2] = {{in, POLLIN, 0}, {wakefd, POLLIN, 0}};
  const int r = poll(pfds, 2, timeout_ms);
  if (r < 0) {
    return errno == EINTR ? 0 : -1;
  }
  int ready = 0;
  // POLLHUP and POLLERR count as readable: the read then sees end of input or the error.
  if (pfds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    ready |= CONSOLE_READY_INPUT;
  }
  if (pfds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
    ready |= CONSOLE_READY_WAKE;
  }
  if (r > 0 && ready == 0) {
    return -1;  // POLLNVAL: a descriptor that is not open
  }
  return ready;
}

int console_pipe(int fds[2]) { return pipe2(fds, O_NONBLOCK | O_CLOEXEC) ? -1 : 0; }

// ==== console preparation ====

int get_tty_fd(FILE* fp) {
  if (fp) {
    const int fd = fileno(fp);
    if (fd < 0) {
      logwarn("no file descriptor was available in outfp %p", static_cast<void*>(fp));
    } else {
      const int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (dup >= 0) {
        loginfo("returning TTY fd %d", dup);
        return dup;
      }
    }
  }
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    loginfo("couldn't open /dev/tty (%s)", strerror(errno));
    return -1;
  }
  loginfo("returning TTY fd %d", fd);
  return fd;
}

int load_console_escapes(tinfo* ti, size_t* tablelen, size_t* tableused) {
  for (const console_escape& e : CONSOLE_ESCAPES) {
    if (grow_esc_table(ti, e.text, e.esc, tablelen, tableused)) {
      return -1;
    }
  }
  ti->caps.rgb = true;
  ti->caps.colors = 256;
  return 0;
}

int prepare_windows_terminal(tinfo* ti, size_t* tablelen, size_t* tableused) {
  if (load_console_escapes(ti, tablelen, tableused)) {
    return -1;
  }
  ti->inhandle = console_std_handle(STDIN_FILENO);
  // Queries and escapes go to the terminal descriptor, a duplicate of the caller's stream when
  // it has one: that must be a terminal, or the queries land in a file and the answers never
  // come.
  ti->outhandle = ti->ttyfd < 0       ? console_std_handle(STDOUT_FILENO)
                  : isatty(ti->ttyfd) ? ti->ttyfd
                                      : CONSOLE_INVALID_HANDLE;
  if (set_console_modes(ti)) {
    (void)console_restore();
    return -1;
  }
  loginfo("verified Windows ConPTY");
  ti->qterm = TERMINAL_MSTERMINAL;
  return 0;
}

int cbreak_mode(tinfo* ti) {
  unsigned mode;
  if (!console_get_input_mode(ti->inhandle, &mode)) {
    logerror("error acquiring input mode");
    return 0;
  }
  if (!console_set_input_mode(ti->inhandle, mode & ~(CONSOLE_LINE_INPUT | CONSOLE_ECHO_INPUT))) {
    logerror("error setting input mode");
    return -1;
  }
  return 0;
}

int linesigs_set(const tinfo* ti, unsigned* linesigs, bool enable) {
  const char* func = enable ? "glyphane_linesigs_enable" : "glyphane_linesigs_disable";
  if ((std::atomic_ref<unsigned>(*linesigs).load(std::memory_order_relaxed) != 0) == enable) {
    GX_LOG_AS(GXLOGLEVEL_WARNING, func, "linedisc signals already %s",
              enable ? "enabled" : "disabled");
  }
  unsigned mode;
  if (!console_get_input_mode(ti->inhandle, &mode)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "error acquiring input mode");
    return -1;
  }
  mode = enable ? (mode | CONSOLE_PROCESSED_INPUT) : (mode & ~CONSOLE_PROCESSED_INPUT);
  if (!console_set_input_mode(ti->inhandle, mode)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "error setting input mode");
    return -1;
  }
  std::atomic_ref<unsigned>(*linesigs).store(enable, std::memory_order_relaxed);
  GX_LOG_AS(GXLOGLEVEL_INFO, func, "%s line discipline signals", enable ? "enabled" : "disabled");
  return 0;
}
