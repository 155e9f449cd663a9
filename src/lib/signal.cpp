// signal.cpp: the one live context's registration, the fatal-signal handlers that put the
// terminal back (prepared bytes and the saved settings) before the signal takes its course, and
// the suspension handler (Ctrl+Z) that does the same before the program stops, then wakes the
// input thread to set the terminal up again once it continues.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>

#include "fbuf.h"
#include "logging.h"
#include "termdesc.h"

namespace {

// The registered context (full or direct mode); changed only by compare-and-exchange.
std::atomic<void*> registered_ctx{nullptr};

// Signals whose default action would leave the terminal in raw mode on the alternate screen.
// The quit signals are left alone on request.
constexpr int QUIT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};

struct handled_signal {
  int signo;
  bool installed;  // our handler is in place and `old` holds what it replaced
  struct sigaction old;
};
handled_signal handled[std::size(QUIT_SIGNALS) + std::size(FATAL_SIGNALS) + 1];
size_t handled_count = 0;

// The bytes a handler writes, double-buffered: a writer fills the slot not published and
// then publishes it, so a handler always reads a complete text. `redo` is written when the
// program continues after a suspension (by the input thread, not by a handler).
constexpr size_t RESTORE_MAX = 256;
struct restore_text {
  int fd;  // -1: nothing to write
  size_t len;
  char bytes[RESTORE_MAX];
  size_t redolen;
  char redo[RESTORE_MAX];
};
restore_text restore_slots[2];
std::atomic<int> restore_current{-1};  // the published slot; -1: none
std::mutex restore_lock;               // serialises writers

// The input thread's wake descriptor, written once the program continues after a
// suspension; and the flag telling it why it woke.
std::atomic<int> wake_fd{-1};
std::atomic<bool> resumed{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void write_all_signalsafe(int fd, const char* buf, size_t len) {
  while (len) {
    const ssize_t w = write(fd, buf, len);
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w <= 0) {
      return;
    }
    buf += w;
    len -= static_cast<size_t>(w);
  }
}

// Only async-signal-safe calls: write, tcsetattr, sigaction, raise.
void write_restore_text();

void restore_and_reraise(int signo) {
  const int saved_errno = errno;
  write_restore_text();
  console_restore_signalsafe();
  // With the previous disposition back, the re-raised signal (blocked until this handler
  // returns) terminates, dumps core or reaches the program's own handler.
  bool restored = false;
  for (size_t i = 0; i < handled_count; ++i) {
    if (handled[i].signo == signo && handled[i].installed) {
      sigaction(signo, &handled[i].old, nullptr);
      handled[i].installed = false;
      restored = true;
    }
  }
  if (!restored) {
    // Never re-raise into this handler.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(signo, &dfl, nullptr);
  }
  raise(signo);
  errno = saved_errno;
}

void write_restore_text() {
  const int idx = restore_current.load(std::memory_order_acquire);
  if (idx >= 0 && restore_slots[idx].fd >= 0) {
    write_all_signalsafe(restore_slots[idx].fd, restore_slots[idx].bytes, restore_slots[idx].len);
  }
}

// SIGTSTP: the terminal goes back to the user's shell, then the program stops as SIGTSTP's
// own action would stop it (so that the shell reports it as suspended, and an orphaned
// process group, which the kernel never stops for SIGTSTP, just goes on). Once continued, the
// input thread is woken to set the terminal up again: the work that is not
// async-signal-safe happens there. Only async-signal-safe calls here.
void suspend_and_wake(int signo) {
  const int saved_errno = errno;
  write_restore_text();
  console_restore_signalsafe();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  struct sigaction ours;
  sigaction(signo, &dfl, &ours);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signo);
  sigset_t old;
  sigprocmask(SIG_UNBLOCK, &mask, &old);
  raise(signo);  // stops here; returns once the program is continued
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(signo, &ours, nullptr);
  resumed.store(true, std::memory_order_release);
  const int fd = wake_fd.load(std::memory_order_acquire);
  if (fd >= 0) {
    const char c = 0;
    (void)!write(fd, &c, 1);
  }
  errno = saved_errno;
}

void install_handler(int signo, const sigset_t& mask, void (*fn)(int)) {
  handled_signal& h = handled[handled_count];
  h.signo = signo;
  h.installed = false;
  struct sigaction sa = {};
  sa.sa_handler = fn;
  sa.sa_mask = mask;
  if (sigaction(signo, nullptr, &h.old)) {
    return;
  }
  // An ignored signal stays ignored (nohup's SIGHUP, a shell without job control's SIGTSTP):
  // restoring the terminal for a signal that does not end or stop the program would break it.
  if (h.old.sa_handler == SIG_IGN && !(h.old.sa_flags & SA_SIGINFO)) {
    return;
  }
  if (sigaction(signo, &sa, nullptr) == 0) {
    h.installed = true;
    ++handled_count;
  }
}

void install_handlers(bool no_quit_sigs) {
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : QUIT_SIGNALS) {
    sigaddset(&mask, s);
  }
  handled_count = 0;
  if (!no_quit_sigs) {
    for (int s : QUIT_SIGNALS) {
      install_handler(s, mask, restore_and_reraise);
    }
  }
  for (int s : FATAL_SIGNALS) {
    install_handler(s, mask, restore_and_reraise);
  }
  install_handler(SIGTSTP, mask, suspend_and_wake);
}

void remove_handlers() {
  for (size_t i = 0; i < handled_count; ++i) {
    if (handled[i].installed) {
      sigaction(handled[i].signo, &handled[i].old, nullptr);
      handled[i].installed = false;
    }
  }
  handled_count = 0;
}

}  // namespace

// ==== internal ====

void signal_set_restore(int fd, const char* restore, size_t restorelen, const char* redo,
                        size_t redolen) {
  std::lock_guard guard(restore_lock);
  const int idx = restore_current.load(std::memory_order_relaxed) == 0 ? 1 : 0;
  restore_text& t = restore_slots[idx];
  t.fd = fd;
  t.len = restorelen < RESTORE_MAX ? restorelen : RESTORE_MAX;
  memcpy(t.bytes, restore, t.len);
  t.redolen = redolen < RESTORE_MAX ? redolen : RESTORE_MAX;
  memcpy(t.redo, redo, t.redolen);
  restore_current.store(idx, std::memory_order_release);
}

void signal_set_wake(int fd) { wake_fd.store(fd, std::memory_order_release); }

void signal_clear_wake(int fd) {
  int expected = fd;
  (void)wake_fd.compare_exchange_strong(expected, -1);
}

bool signal_take_resumed() { return resumed.exchange(false, std::memory_order_acq_rel); }

int signal_write_redo() {
  char buf[RESTORE_MAX];
  size_t len = 0;
  int fd = -1;
  {
    // Copied under the writers' lock: no slot is refilled while it is read.
    std::lock_guard guard(restore_lock);
    const int idx = restore_current.load(std::memory_order_relaxed);
    if (idx >= 0) {
      fd = restore_slots[idx].fd;
      len = restore_slots[idx].redolen;
      memcpy(buf, restore_slots[idx].redo, len);
    }
  }
  if (fd < 0 || len == 0) {
    return 0;
  }
  return blocking_write(fd, buf, len);
}

int setup_signals(void* ctx, bool no_quit_sigs, bool no_winch_sigs, int (*handler)(void*)) {
  // Resizes are found by polling, so SIGWINCH never gets a handler. The context's own stop
  // is never run from a handler: it takes locks and uses streams, which a handler must not;
  // the handlers replay the prepared restore text instead.
  (void)no_winch_sigs;
  (void)handler;
  void* expected = nullptr;
  if (!registered_ctx.compare_exchange_strong(expected, ctx)) {
    logpanic("%p is already registered for signals (provided %p)", expected, ctx);
    return -1;
  }
  install_handlers(no_quit_sigs);
  return 0;
}

int drop_signals(void* ctx) {
  void* expected = ctx;
  if (!registered_ctx.compare_exchange_strong(expected, nullptr)) {
    logerror("%p is not registered for signals (%p is)", ctx, expected);
    return -1;
  }
  remove_handlers();
  return 0;
}

int block_signals(sigset_t* old) {
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : QUIT_SIGNALS) {
    sigaddset(&mask, s);
  }
  sigaddset(&mask, SIGTSTP);
  return pthread_sigmask(SIG_BLOCK, &mask, old) ? -1 : 0;
}

int unblock_signals(const sigset_t* old) {
  return pthread_sigmask(SIG_SETMASK, old, nullptr) ? -1 : 0;
}
