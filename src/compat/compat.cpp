// compat.cpp: the portability shims declared in compat.h.
#include "compat.h"

#include <fcntl.h>

namespace {

// Sets or clears one bit of the word fcntl reads with getcmd and writes with setcmd.
[[nodiscard]] int set_fd_flag(int fd, int getcmd, int setcmd, int bit, unsigned state,
                              unsigned* oldstate) {
  const int flags = fcntl(fd, getcmd, 0);
  if (flags < 0) {
    return -1;
  }
  if (oldstate) {
    *oldstate = (flags & bit) ? 1 : 0;
  }
  const int want = state ? (flags | bit) : (flags & ~bit);
  if (want != flags && fcntl(fd, setcmd, want) < 0) {
    return -1;
  }
  return 0;
}

}  // namespace

// ==== exported ====

extern "C" int set_fd_nonblocking(int fd, unsigned state, unsigned* oldstate) {
  return set_fd_flag(fd, F_GETFL, F_SETFL, O_NONBLOCK, state, oldstate);
}

extern "C" int set_fd_cloexec(int fd, unsigned state, unsigned* oldstate) {
  return set_fd_flag(fd, F_GETFD, F_SETFD, FD_CLOEXEC, state, oldstate);
}

extern "C" int pthread_condmonotonic_init(pthread_cond_t* cond) {
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr)) {
    return -1;
  }
  int ret = 0;
  if (pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) || pthread_cond_init(cond, &attr)) {
    ret = -1;
  }
  pthread_condattr_destroy(&attr);
  return ret;
}
