// fd.cpp: descriptor planes (a reader thread handing a descriptor's input to the caller's
// callbacks) and subprocess planes (a child in a session of its own whose output and error feed
// one). Neither owns its plane; scrolling lives in glyphane.cpp.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "compat.h"
#include "internal.h"
#include "windows.h"

bool subproc_use_pidfd = true;

struct gxsubproc;

struct gxfdplane {
  gxfdplane_callback cb = nullptr;     // data callback
  gxfdplane_done_cb donecb = nullptr;  // end-of-reading callback
  void* curry = nullptr;               // handed to both
  int fd = -1;                         // owned; -1: it was not open at creation
  bool follow = false;                 // at the end of input wait for more
  gxplane* gxp = nullptr;              // the caller's
  pthread_t tid{};                     // the reader thread
  bool destroyed = false;              // destroyed from a callback: the reader frees everything
  std::atomic<bool> stopping{false};   // a destroy on another thread is waiting for the reader
  int wake[2] = {-1, -1};    // the reader polls wake[0]; a destroy writes wake[1], and so does the
                             // waiter thread once it has reaped the child
  gxsubproc* sub = nullptr;  // the subprocess whose output this is; null: the caller's fd
};

struct gxsubproc {
  gxfdplane* nfp = nullptr;  // reads the child's output
  pid_t pid = -1;
  int pidfd = -1;           // polled by the reader; -1: the waiter thread reaps instead
  pthread_t waittid{};      // the waiter thread, when pidfd is -1
  bool has_waiter = false;  // waittid was started and not yet joined
  pthread_mutex_t lock;     // guards waited and status against the reaper
  bool waited = false;      // reaped, or found unreapable: pid is never signalled again
  int status = -1;          // exit code, 128 + the signal number, -1: could not be reaped
};

namespace {

constexpr size_t kChunk = 512;         // bytes per read
constexpr int kFollowPauseMs = 50;     // the wait before reading again at the end of input
constexpr uint64_t kFdplaneFlags = 0;  // none defined

// The descriptor plane whose reader is running on this thread; null on every other thread.
thread_local gxfdplane* reading = nullptr;

// ---- descriptor planes ----

// Bytes at the end of buf[0..len) that begin a UTF-8 sequence the next bytes may complete: a
// lead byte followed by fewer continuation bytes than it announces. 0 when the chunk ends on a
// character boundary or in bytes no continuation can mend (they go on as they are).
[[nodiscard]] size_t utf8_incomplete_tail(const unsigned char* buf, size_t len) {
  for (size_t back = 1; back <= 3 && back <= len; ++back) {
    const unsigned char b = buf[len - back];
    if ((b & 0xc0) == 0x80) {
      continue;  // a continuation byte: its lead is further back
    }
    const size_t need = b >= 0xc2 && b <= 0xdf   ? 2
                        : b >= 0xe0 && b <= 0xef ? 3
                        : b >= 0xf0 && b <= 0xf4 ? 4
                                                 : 0;
    return need > back ? back : 0;
  }
  return 0;
}

// A chunk being put together: bytes held back from the last read, then the new ones.
struct chunk {
  char buf[kChunk + 3 + 1];  // up to three held bytes, a read, the NUL
  size_t held = 0;
};

// Hands buf's complete characters to the data callback, holding an unfinished sequence at its
// end back for the next read (on the final call everything goes). The callback's result; 0
// when nothing went.
int deliver(gxfdplane* f, chunk* ch, size_t len, bool final) {
  const size_t tail =
      final ? 0 : utf8_incomplete_tail(reinterpret_cast<unsigned char*>(ch->buf), len);
  const size_t whole = len - tail;
  int r = 0;
  if (whole > 0) {
    char keep[3];
    memcpy(keep, ch->buf + whole, tail);
    ch->buf[whole] = '\0';
    r = f->cb(f, ch->buf, whole, f->curry);
    memcpy(ch->buf, keep, tail);
  }
  ch->held = tail;
  return r;
}

// The reader must leave at once: its plane was destroyed, from a callback or another thread.
[[nodiscard]] bool leaving(const gxfdplane* f) { return f->destroyed || f->stopping.load(); }

// Waits the follow pause; true when a destroy woke the reader instead.
[[nodiscard]] bool follow_pause(const gxfdplane* f) {
  pollfd p{f->wake[0], POLLIN, 0};
  return poll(&p, 1, kFollowPauseMs) > 0 || f->stopping.load();
}

// ---- subprocesses ----

// The code a child's wait status stands for: its exit code, or 128 + the signal that ended it.
[[nodiscard]] int exit_code(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return -1;
}

// Records the outcome of waitpid's result r with status st; under the lock.
void record_reap(gxsubproc* sp, pid_t r, int st) {
  sp->waited = true;
  sp->status = r == sp->pid ? exit_code(st) : -1;
  if (r != sp->pid) {
    logerror("couldn't reap child %d (%s)", static_cast<int>(sp->pid), strerror(errno));
  }
}

// Reaps the child if it has exited (its pidfd polled readable). Under the lock, so that a
// destroy's kill never reaches a reaped (and perhaps reused) process id.
void reap_exited(gxsubproc* sp) {
  mutex_guard g(&sp->lock);
  if (sp->waited) {
    return;
  }
  int st = 0;
  pid_t r = 0;
  while ((r = waitpid(sp->pid, &st, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r != 0) {
    record_reap(sp, r, st);
  }
}

// Reaps the child, waiting for it; with a waiter thread, joins it instead.
void reap_blocking(gxsubproc* sp) {
  if (sp->has_waiter) {
    pthread_join(sp->waittid, nullptr);
    sp->has_waiter = false;
    return;
  }
  mutex_guard g(&sp->lock);
  if (sp->waited) {
    return;
  }
  int st = 0;
  pid_t r = 0;
  while ((r = waitpid(sp->pid, &st, 0)) < 0 && errno == EINTR) {
  }
  record_reap(sp, r, st);
}

// Kills the child's process group unless the child has been reaped.
void kill_unreaped(gxsubproc* sp) {
  mutex_guard g(&sp->lock);
  if (!sp->waited) {
    // The child leads a session of its own: its group is everything it started.
    (void)kill(-sp->pid, SIGKILL);
  }
}

// Empties the wake pipe; true when a destroy is waiting for the reader.
[[nodiscard]] bool woken_to_stop(gxfdplane* f) {
  char buf[64];
  while (read(f->wake[0], buf, sizeof(buf)) > 0) {
  }
  return f->stopping.load();
}

// Without a pidfd: waits for the child to exit without reaping it, then reaps it under the
// lock, so that the process id stays the child's while a destroy may still signal it. The
// reader, which may be waiting for the child, is woken afterwards.
void* waiter_thread(void* arg) {
  auto* sp = static_cast<gxsubproc*>(arg);
  siginfo_t si{};
  while (waitid(P_PID, static_cast<id_t>(sp->pid), &si, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    mutex_guard g(&sp->lock);
    if (!sp->waited) {
      int st = 0;
      pid_t r = 0;
      while ((r = waitpid(sp->pid, &st, WNOHANG)) < 0 && errno == EINTR) {
      }
      record_reap(sp, r, st);
    }
  }
  const char b = 0;
  (void)!write(sp->nfp->wake[1], &b, 1);
  return nullptr;
}

// After the output ended: waits until the child has been reaped (through its pidfd here, or
// by the waiter thread, which wakes the reader), or a destroy wakes the reader. A program
// often closes its output just before it exits: done then comes with the child reaped, and a
// destroy after done finds the exit code instead of a child to kill.
void wait_for_child(gxfdplane* f) {
  gxsubproc* sp = f->sub;
  while (!leaving(f)) {
    {
      mutex_guard g(&sp->lock);
      if (sp->waited) {
        return;
      }
    }
    // A pidfd of -1 (the waiter thread's case) is left out by poll.
    pollfd p[2] = {{f->wake[0], POLLIN, 0}, {sp->pidfd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) {
      return;
    }
    if (p[0].revents != 0 && woken_to_stop(f)) {
      return;
    }
    if (p[1].revents != 0) {
      reap_exited(sp);
    }
  }
}

// ---- freeing ----

void close_fd(int* fd) {
  if (*fd >= 0) {
    close(*fd);
    *fd = -1;
  }
}

// Closes the descriptor and the wake pipe and frees the record. 0, or -1 when the descriptor
// would not close (or was never open).
int fdplane_free(gxfdplane* f) {
  int ret = 0;
  if (f->fd < 0 || close(f->fd) < 0) {
    ret = -1;
  }
  close_fd(&f->wake[0]);
  close_fd(&f->wake[1]);
  delete f;
  return ret;
}

// Reaps the child and frees the subprocess with its descriptor plane, whose reader has
// stopped. The child's exit code (-1 when it could not be reaped).
int subproc_free(gxsubproc* sp) {
  reap_blocking(sp);
  if (sp->nfp != nullptr) {
    (void)fdplane_free(sp->nfp);
  }
  close_fd(&sp->pidfd);
  const int status = sp->status;
  pthread_mutex_destroy(&sp->lock);
  delete sp;
  return status;
}

// ---- the reader thread ----

// Reads until the end of input, an error or a destroy; 0 at the end of input, else the error.
// ch keeps bytes not yet handed over.
int read_loop(gxfdplane* f, chunk* ch) {
  if (f->fd < 0) {
    return EBADF;
  }
  pollfd fds[3] = {{f->fd, POLLIN, 0},
                   {f->wake[0], POLLIN, 0},
                   {f->sub != nullptr ? f->sub->pidfd : -1, POLLIN, 0}};
  while (!leaving(f)) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (fds[1].revents != 0 && woken_to_stop(f)) {
      return 0;
    }
    if (fds[2].revents != 0) {
      reap_exited(f->sub);
      fds[2].fd = -1;  // reaped, or never will be: stop watching
    }
    if ((fds[0].revents & POLLNVAL) != 0) {
      return EBADF;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      continue;
    }
    const ssize_t n = read(f->fd, ch->buf + ch->held, kChunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        continue;
      }
      return errno;
    }
    if (n == 0) {
      // The end of this input: what was held back goes as it is.
      if (ch->held > 0) {
        (void)deliver(f, ch, ch->held, true);
      }
      if (!f->follow) {
        return 0;
      }
      if (leaving(f) || follow_pause(f)) {
        return 0;
      }
      continue;
    }
    (void)deliver(f, ch, ch->held + static_cast<size_t>(n), false);
  }
  return 0;
}

void* fdplane_thread(void* arg) {
  auto* f = static_cast<gxfdplane*>(arg);
  reading = f;
  chunk ch;
  const int err = read_loop(f, &ch);
  if (!leaving(f) && ch.held > 0) {
    (void)deliver(f, &ch, ch.held, true);
  }
  if (f->sub != nullptr) {
    wait_for_child(f);
  }
  if (!leaving(f)) {
    (void)f->donecb(f, err, f->curry);
  }
  reading = nullptr;
  // Destroyed from a callback: nobody will join this thread, and everything is ours to free.
  if (f->destroyed) {
    pthread_detach(pthread_self());
    if (f->sub != nullptr) {
      (void)subproc_free(f->sub);
    } else {
      (void)fdplane_free(f);
    }
  }
  return nullptr;
}

// A descriptor plane record for fd, not yet reading; null (logged) when memory or the wake
// pipe runs out.
[[nodiscard]] gxfdplane* fdplane_new(gxplane* n, const gxfdplane_options* opts, int fd,
                                     gxfdplane_callback cbfxn, gxfdplane_done_cb donecbfxn) {
  // A closed descriptor is not polled: its number may be handed out again meanwhile (to the
  // wake pipe below, for one), so reading ends with EBADF at once.
  const bool readable = fcntl(fd, F_GETFD) >= 0;
  auto* f = new (std::nothrow) gxfdplane{};
  if (f == nullptr) {
    logerror("couldn't allocate the descriptor plane");
    return nullptr;
  }
  if (console_pipe(f->wake) < 0) {
    logerror("couldn't make the wake pipe (%s)", strerror(errno));
    delete f;
    return nullptr;
  }
  f->cb = cbfxn;
  f->donecb = donecbfxn;
  f->curry = opts->curry;
  f->follow = opts->follow;
  f->gxp = n;
  f->fd = readable ? fd : -1;
  return f;
}

// Turns scrolling on and starts the reader. 0, or -1 (logged; scrolling as it was) when the
// thread cannot start.
[[nodiscard]] int fdplane_start(gxfdplane* f) {
  const bool scrolled = gxplane_set_scrolling(f->gxp, true);
  if (pthread_create(&f->tid, nullptr, fdplane_thread, f) != 0) {
    logerror("couldn't start the fdplane thread");
    (void)gxplane_set_scrolling(f->gxp, scrolled);
    return -1;
  }
  return 0;
}

// Stops a reader running on another thread: the flag, a byte on the wake pipe, the join. A
// callback in progress finishes first. 0, or -1 when the thread could not be joined.
[[nodiscard]] int fdplane_stop(gxfdplane* f) {
  f->stopping.store(true);
  const char b = 0;
  (void)!write(f->wake[1], &b, 1);
  if (pthread_join(f->tid, nullptr) != 0) {
    logerror("error joining %s thread", "fdplane");
    return -1;
  }
  return 0;
}

// ---- starting a child ----

// A descriptor at 3 or above, so that the child's dup2 onto 0, 1 and 2 never meets it; the
// old one is closed. -1 (fd closed) on failure.
[[nodiscard]] int above_stdio(int fd) {
  if (fd > 2) {
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// One pipe for the child's output and error: the read end non-blocking, both closed across
// exec, both above the standard descriptors. 0 or -1.
[[nodiscard]] int output_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) < 0) {
    return -1;
  }
  fds[0] = above_stdio(fds[0]);
  fds[1] = above_stdio(fds[1]);
  if (fds[0] < 0 || fds[1] < 0 || set_fd_nonblocking(fds[0], 1, nullptr) < 0) {
    close_fd(&fds[0]);
    close_fd(&fds[1]);
    return -1;
  }
  return 0;
}

// Starts bin in a new session with /dev/null as input and wfd as output and error, default
// signal dispositions and an empty signal mask. The child's pid, or -1 (logged) when it
// could not start (glibc reaps a child whose exec failed).
[[nodiscard]] pid_t spawn_child(const char* bin, const char* const arg[], const char* const env[],
                                bool usepath, int wfd) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  if (posix_spawn_file_actions_init(&fa) != 0) {
    return -1;
  }
  if (posix_spawnattr_init(&at) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return -1;
  }
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  int rc = posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  rc = rc ? rc : posix_spawn_file_actions_adddup2(&fa, wfd, STDOUT_FILENO);
  rc = rc ? rc : posix_spawn_file_actions_adddup2(&fa, wfd, STDERR_FILENO);
  rc = rc ? rc
          : posix_spawnattr_setflags(
                &at, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  rc = rc ? rc : posix_spawnattr_setsigmask(&at, &none);
  rc = rc ? rc : posix_spawnattr_setsigdefault(&at, &all);
  pid_t pid = -1;
  if (rc == 0) {
    auto* argv = const_cast<char* const*>(arg);
    auto* envp = const_cast<char* const*>(env);
    rc = usepath ? posix_spawnp(&pid, bin, &fa, &at, argv, envp)
                 : posix_spawn(&pid, bin, &fa, &at, argv, envp);
  }
  posix_spawnattr_destroy(&at);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    logerror("couldn't run %s (%s)", egcpool_detail::logtext(bin).text, strerror(rc));
    return -1;
  }
  return pid;
}

// A descriptor that becomes readable when the child exits; -1 where the kernel has none.
[[nodiscard]] int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  if (subproc_use_pidfd) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  }
#endif
  (void)pid;
  return -1;
}

// The three constructors' common road.
[[nodiscard]] gxsubproc* subproc_create(gxplane* n, const gxsubproc_options* opts, const char* bin,
                                        const char* const arg[], const char* const env[],
                                        bool usepath, gxfdplane_callback cbfxn,
                                        gxfdplane_done_cb donecbfxn) {
  const char* func = "gxexecvpe";
  if (plane_missing(n, func)) {
    return nullptr;
  }
  if (cbfxn == nullptr || donecbfxn == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "both callbacks are required");
    return nullptr;
  }
  const gxsubproc_options none{};
  if (opts == nullptr) {
    opts = &none;
  }
  if (opts->flags != 0) {
    GX_LOG_AS(GXLOGLEVEL_WARNING, func, "Provided unsupported flags %016llx",
              static_cast<unsigned long long>(opts->flags));
  }
  if (bin == nullptr || bin[0] == '\0' || arg == nullptr || arg[0] == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "a program and at least one argument are required");
    return nullptr;
  }
  if (env == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid NULL environment");
    return nullptr;
  }
  auto* sp = new (std::nothrow) gxsubproc{};
  if (sp == nullptr || pthread_mutex_init(&sp->lock, nullptr) != 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "couldn't allocate the subprocess");
    delete sp;
    return nullptr;
  }
  sp->waited = true;  // until a child runs there is nothing to reap
  // Everything made so far goes; a child that runs is killed and reaped first.
  const auto fail = [sp]() -> gxsubproc* {
    kill_unreaped(sp);
    (void)subproc_free(sp);
    return nullptr;
  };
  int pipefd[2] = {-1, -1};
  if (output_pipe(pipefd) < 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "couldn't make the output pipe (%s)", strerror(errno));
    return fail();
  }
  gxfdplane_options fo{};
  fo.curry = opts->curry;
  sp->nfp = fdplane_new(n, &fo, pipefd[0], cbfxn, donecbfxn);
  if (sp->nfp == nullptr) {
    close_fd(&pipefd[0]);
    close_fd(&pipefd[1]);
    return fail();
  }
  sp->nfp->sub = sp;
  sp->pid = spawn_child(bin, arg, env, usepath, pipefd[1]);
  close_fd(&pipefd[1]);
  if (sp->pid < 0) {
    return fail();
  }
  sp->waited = false;
  sp->pidfd = open_pidfd(sp->pid);
  if (sp->pidfd < 0) {
    sp->has_waiter = pthread_create(&sp->waittid, nullptr, waiter_thread, sp) == 0;
    if (!sp->has_waiter) {
      GX_LOG_AS(GXLOGLEVEL_ERROR, func, "couldn't start the waiter thread");
      return fail();
    }
  }
  if (fdplane_start(sp->nfp) < 0) {
    return fail();
  }
  loginfo("started %s as %d", egcpool_detail::logtext(bin).text, static_cast<int>(sp->pid));
  return sp;
}

}  // namespace

// ==== exported entry points ====

extern "C" GXAPI gxfdplane* gxfdplane_create(gxplane* n, const gxfdplane_options* opts, int fd,
                                             gxfdplane_callback cbfxn,
                                             gxfdplane_done_cb donecbfxn) noexcept {
  if (plane_missing(n, __func__) || cbfxn == nullptr || donecbfxn == nullptr || fd < 0) {
    return nullptr;
  }
  const gxfdplane_options none{};
  if (opts == nullptr) {
    opts = &none;
  }
  if ((opts->flags & ~kFdplaneFlags) != 0) {
    GX_LOG_AS(GXLOGLEVEL_WARNING, "gxfdplane_create_internal", "Provided unsupported flags %016llx",
              static_cast<unsigned long long>(opts->flags));
  }
  gxfdplane* f = fdplane_new(n, opts, fd, cbfxn, donecbfxn);
  if (f == nullptr) {
    return nullptr;
  }
  if (fdplane_start(f) < 0) {
    f->fd = -1;  // the caller's again
    (void)fdplane_free(f);
    return nullptr;
  }
  return f;
}

extern "C" GXAPI gxplane* gxfdplane_plane(gxfdplane* n) noexcept { return n ? n->gxp : nullptr; }

extern "C" GXAPI int gxfdplane_destroy(gxfdplane* n) noexcept {
  if (n == nullptr) {
    return 0;
  }
  if (n->sub != nullptr) {
    logerror("the descriptor plane belongs to a subprocess: destroy the subprocess");
    return -1;
  }
  if (reading == n) {
    n->destroyed = true;  // the reader stops after this callback and frees everything
    return 0;
  }
  if (fdplane_stop(n) < 0) {
    return -1;  // the thread may still run: the record stays
  }
  return fdplane_free(n);
}

extern "C" GXAPI gxsubproc* gxsubproc_createv(gxplane* n, const gxsubproc_options* opts,
                                              const char* bin, const char* const arg[],
                                              gxfdplane_callback cbfxn,
                                              gxfdplane_done_cb donecbfxn) noexcept {
  return subproc_create(n, opts, bin, arg, environ, false, cbfxn, donecbfxn);
}

extern "C" GXAPI gxsubproc* gxsubproc_createvp(gxplane* n, const gxsubproc_options* opts,
                                               const char* bin, const char* const arg[],
                                               gxfdplane_callback cbfxn,
                                               gxfdplane_done_cb donecbfxn) noexcept {
  return subproc_create(n, opts, bin, arg, environ, true, cbfxn, donecbfxn);
}

extern "C" GXAPI gxsubproc* gxsubproc_createvpe(gxplane* n, const gxsubproc_options* opts,
                                                const char* bin, const char* const arg[],
                                                const char* const env[], gxfdplane_callback cbfxn,
                                                gxfdplane_done_cb donecbfxn) noexcept {
  return subproc_create(n, opts, bin, arg, env, true, cbfxn, donecbfxn);
}

extern "C" GXAPI gxplane* gxsubproc_plane(gxsubproc* n) noexcept {
  return n ? gxfdplane_plane(n->nfp) : nullptr;
}

extern "C" GXAPI int gxsubproc_destroy(gxsubproc* n) noexcept {
  if (n == nullptr) {
    return 0;
  }
  // The reader learns of the destroy before the kill ends the output, so no done follows.
  if (reading == n->nfp) {
    n->nfp->destroyed = true;  // the reader reaps and frees after this callback
    kill_unreaped(n);
    return 0;
  }
  n->nfp->stopping.store(true);
  kill_unreaped(n);
  if (fdplane_stop(n->nfp) < 0) {
    return -1;
  }
  return subproc_free(n);
}
