// signal.cpp: the one live context's registration and the fatal-signal handlers that put the
// terminal back (prepared bytes and the saved settings) before the signal takes its course.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>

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
handled_signal handled[std::size(QUIT_SIGNALS) + std::size(FATAL_SIGNALS)];
size_t handled_count = 0;

// The bytes a handler writes, double-buffered: a writer fills the slot not published and
// then publishes it, so a handler always reads a complete text.
constexpr size_t RESTORE_MAX = 256;
struct restore_text {
  int fd;  // -1: nothing to write
  size_t len;
  char bytes[RESTORE_MAX];
};
restore_text restore_slots[2];
std::atomic<int> restore_current{-1};  // the published slot; -1: none
std::mutex restore_lock;               // serialises writers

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
void restore_and_reraise(int signo) {
  const int saved_errno = errno;
  const int idx = restore_current.load(std::memory_order_acquire);
  if (idx >= 0 && restore_slots[idx].fd >= 0) {
    write_all_signalsafe(restore_slots[idx].fd, restore_slots[idx].bytes, restore_slots[idx].len);
  }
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

void install_handler(int signo, const sigset_t& mask) {
  handled_signal& h = handled[handled_count];
  h.signo = signo;
  h.installed = false;
  struct sigaction sa = {};
  sa.sa_handler = restore_and_reraise;
  sa.sa_mask = mask;
  if (sigaction(signo, nullptr, &h.old)) {
    return;
  }
  // An ignored signal stays ignored (nohup's SIGHUP): restoring the terminal for a signal
  // that does not end the program would break it.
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
      install_handler(s, mask);
    }
  }
  for (int s : FATAL_SIGNALS) {
    install_handler(s, mask);
  }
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

void signal_set_restore(int fd, const char* bytes, size_t len) {
  std::lock_guard guard(restore_lock);
  const int idx = restore_current.load(std::memory_order_relaxed) == 0 ? 1 : 0;
  restore_text& t = restore_slots[idx];
  t.fd = fd;
  t.len = len < RESTORE_MAX ? len : RESTORE_MAX;
  memcpy(t.bytes, bytes, t.len);
  restore_current.store(idx, std::memory_order_release);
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
  return pthread_sigmask(SIG_BLOCK, &mask, old) ? -1 : 0;
}

int unblock_signals(const sigset_t* old) {
  return pthread_sigmask(SIG_SETMASK, old, nullptr) ? -1 : 0;
}
