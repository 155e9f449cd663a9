// Subprocess planes running real programs: their output and error, exit codes and signals,
// what a child starts with, programs that cannot start, destruction while a child runs and from
// the callbacks, and a fast writer on a scrolling plane in the test terminal. Every test runs
// with the child watched through a pidfd and through a waiter thread. Afterwards no child is
// left and the descriptor and thread counts are back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "offline.h"
#include "vtpty.h"
#include "watch.h"

namespace {

using gxtest::FdRecord;
using gxtest::Millis;

// Starts real programs on a plane and checks what comes back through the callbacks and from
// gxsubproc_destroy. SetUp selects the way of watching the child and takes descriptor and thread
// counts; a test then creates a subprocess, waits on its FdRecord and destroys it, and TearDown
// compares the counts again. Callbacks can run on another thread, even before creation has
// returned, so records must outlive the child and shared values are atomic or locked. The last
// test runs FastWriter as a program on a test terminal, where a Pane carries the state between its
// callbacks and its main thread.
class Subproc : public OfflineTest, public testing::WithParamInterface<bool> {
 protected:
  // Orphaned descendants are handed to the nearest subreaper instead of init. A background job
  // that outlives its shell thus becomes a child of this process, where TearDown can notice it.
  static void SetUpTestSuite() { gxtest::become_subreaper(); }
  // The watch mode must be set before a subprocess is created. The counts are taken last, after
  // the plane exists, so that a later difference comes from the subprocess alone.
  void SetUp() override {
    OfflineTest::SetUp();
    subproc_use_pidfd = GetParam();
    gx->tcache.caps.utf8 = true;
    const gxplane_options o = offline_opts(10, 40);
    n = gxplane_create(stdn, &o);
    ASSERT_NE(n, nullptr);
    fds = gxtest::open_fds();
    threads = gxtest::thread_count();
  }
  // The checks run before the base class tears down, since that could change the counts they
  // compare. The watch mode is a global, so it goes back to true for tests outside this fixture.
  void TearDown() override {
    EXPECT_TRUE(gxtest::no_children_left());
    EXPECT_EQ(gxtest::wait_threads(threads), threads);
    EXPECT_EQ(gxtest::open_fds(), fds);
    OfflineTest::TearDown();
    subproc_use_pidfd = true;
  }
  // sh -c script, found through PATH.
  gxsubproc* Shell(const std::string& script, FdRecord* rec) {
    gxsubproc_options o{};
    // The callbacks write to rec through this pointer, so rec must stay alive until the subprocess
    // is finished or destroyed.
    o.curry = rec;
    const char* const argv[] = {"sh", "-c", script.c_str(), nullptr};
    return gxsubproc_createvp(n, &o, "sh", argv, FdRecord::data_cb, FdRecord::done_cb);
  }
  gxplane* n = nullptr;
  int fds = 0;
  int threads = 0;
};

// Runs each TEST_P twice, and the lambda puts the mode in the test name so that a failure tells
// which watcher was in use.
INSTANTIATE_TEST_SUITE_P(Watch, Subproc, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "Pidfd" : "WaiterThread";
                         });

// The shells end by themselves here, so destroy reports how they ended: 3 for exit 3, 128 + 15 =
// 143 for SIGTERM and 128 + 9 = 137 for SIGKILL.
TEST_P(Subproc, OutputExitCodesAndSignals) {
  struct Case {
    const char* name;
    const char* script;
    const char* output;
    int code;
  };
  const Case cases[] = {
      {"output and error through one pipe", "echo out; echo err >&2", "out\nerr\n", 0},
      {"an exit code", "echo bye; exit 3", "bye\n", 3},
      {"a signal: 128 + its number", "echo x; kill -TERM $$", "x\n", 128 + SIGTERM},
      {"SIGKILL", "kill -KILL $$", "", 128 + SIGKILL},
      {"nothing written", "exit 0", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FdRecord rec;
    gxsubproc* sp = Shell(c.script, &rec);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(gxsubproc_plane(sp), n);
    // The record is read only after the done callback; before that, more output could still arrive
    // and change data.
    ASSERT_TRUE(rec.wait_done());
    EXPECT_EQ(rec.err, 0);
    EXPECT_EQ(rec.data, c.output);
    EXPECT_EQ(gxsubproc_destroy(sp), c.code);
    // Checked after the destroy, so it also shows that destroying a finished subprocess does not
    // call done a second time.
    EXPECT_EQ(rec.dones, 1);
  }
}

// Destroying a live child kills it, returns the signal's code and makes no done callback.
TEST_P(Subproc, StillRunningAtDestroy) {
  FdRecord rec;
  // A background job too: the whole process group goes.
  gxsubproc* sp = Shell("sleep 1000 & echo started; exec sleep 1000", &rec);
  ASSERT_NE(sp, nullptr);
  // "started\n" is 8 bytes. Waiting for them proves that the shell has already launched its
  // background job, so there is a second process to kill.
  ASSERT_TRUE(rec.wait_bytes(8));
  EXPECT_EQ(rec.data, "started\n");
  EXPECT_EQ(gxsubproc_destroy(sp), 128 + SIGKILL);
  EXPECT_EQ(rec.dones, 0);
}

// The subprocess a callback belongs to, once its creator has stored it: a fast child can
// call back before gxsubproc_createvp has returned.
gxsubproc* Owner(const std::atomic<gxsubproc*>& self) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (self.load() == nullptr && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  return self.load();
}

TEST_P(Subproc, DestroyedFromTheDataCallback) {
  FdRecord rec;
  std::atomic<gxsubproc*> self{nullptr};
  // 99 is a value neither call is expected to return, so a callback that never ran can't be
  // mistaken for a result.
  std::atomic<int> result{99};
  std::atomic<int> fdresult{99};
  rec.on_data = [&](gxfdplane* f, const char*, size_t) {
    fdresult = gxfdplane_destroy(f);  // a subprocess's: refused
    // The call returns 0 here rather than a signal code: it can't wait for the thread it is
    // running on, so the child's end isn't known yet.
    result = gxsubproc_destroy(Owner(self));
    return 0;
  };
  self = Shell("echo x; exec sleep 1000", &rec);
  ASSERT_NE(self.load(), nullptr);
  ASSERT_TRUE(rec.wait_bytes(2));
  // The reader kills, reaps and frees after the callback.
  EXPECT_EQ(gxtest::wait_threads(threads), threads);
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(fdresult.load(), -1);
  EXPECT_EQ(rec.dones, 0);
}

TEST_P(Subproc, DestroyedFromTheDoneCallback) {
  FdRecord rec;
  std::atomic<gxsubproc*> self{nullptr};
  std::atomic<int> result{99};
  // The child exits with 5, yet destroy returns 0 from inside the done callback. Code that needs
  // the exit code has to call it from outside.
  rec.on_done = [&](gxfdplane*, int) { result = gxsubproc_destroy(Owner(self)); };
  self = Shell("echo hi; exit 5", &rec);
  ASSERT_NE(self.load(), nullptr);
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(gxtest::wait_threads(threads), threads);
  EXPECT_EQ(result.load(), 0);
}

// The descriptors of this process a child may inherit: those not closed across exec.
std::set<std::string> InheritableFds() {
  std::set<std::string> out = {"0", "1", "2"};
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      out.insert(std::to_string(fd));
    }
  }
  return out;
}

// A blocked signal and an ignored one both survive exec, unlike a handler, so a child would keep
// them unless the spawn clears them. The script reports stdin, session and signal masks in a fixed
// order, and the parsing below relies on that order.
TEST_P(Subproc, WhatTheChildStartsWith) {
  // The caller ignores SIGPIPE and blocks SIGUSR1: the child must not inherit either.
  sigset_t usr1;
  sigset_t old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &old), 0);
  struct sigaction ign {};
  struct sigaction oldpipe {};
  ign.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ign, &oldpipe), 0);
  // Taken just before the spawn, so that it describes the descriptors the child could really have
  // inherited.
  const std::set<std::string> inheritable = InheritableFds();
  FdRecord rec;
  gxsubproc* sp = Shell(
      "if read x; then echo stdin:data; else echo stdin:end; fi;"
      "echo session:$(cut -d' ' -f6 /proc/$$/stat) pid:$$;"
      // Read by the shell itself: a child would see it blocking signals while it forks.
      "while read -r key value; do case $key in Sig[BI]*) echo \"$key $value\";; esac;"
      "done < /proc/$$/status;"
      "exec ls -l /proc/self/fd",
      &rec);
  // The caller's signal state is restored before the first check on sp, because a failing ASSERT
  // leaves the function at once and would let the changes leak into later tests.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGPIPE, &oldpipe, nullptr);
  ASSERT_NE(sp, nullptr);
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(gxsubproc_destroy(sp), 0);
  std::istringstream lines(rec.data);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "stdin:end");  // /dev/null
  std::getline(lines, line);
  // A session of its own: its session id is its pid.
  const size_t pid = line.find(" pid:");
  ASSERT_NE(pid, std::string::npos) << line;
  // "session:" has 8 characters and " pid:" has 5, so for "session:420 pid:420" both substrings
  // are "420".
  EXPECT_EQ(line.substr(8, pid - 8), line.substr(pid + 5)) << line;
  std::getline(lines, line);
  EXPECT_EQ(line, "SigBlk: 0000000000000000");
  std::getline(lines, line);
  ASSERT_EQ(line.substr(0, 7), "SigIgn:");
  // glibc's spawn leaves its own two signals below SIGRTMIN ignored (its threads library
  // installs their handlers in every glibc program): nothing else.
  uint64_t ignored = std::stoull(line.substr(8), nullptr, 16);
  for (int sig = 32; sig < SIGRTMIN; ++sig) {
    ignored &= ~(1ull << (sig - 1));
  }
  EXPECT_EQ(ignored, 0u) << line;
  // ls's descriptors: "... N -> target". 0 is /dev/null; 1 and 2 one pipe; beyond them only
  // what the caller left inheritable, and the directory ls reads.
  std::map<std::string, std::string> fds;
  while (std::getline(lines, line)) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) {
      continue;  // "total 0"
    }
    // For a line ending in "5 -> /dev/null", the last space before the arrow stands in front of
    // the 5. The key becomes "5" and the target starts 4 characters after the arrow's leading
    // space.
    const size_t space = line.rfind(' ', arrow - 1);
    fds[line.substr(space + 1, arrow - space - 1)] = line.substr(arrow + 4);
  }
  // operator[] gives an empty string for a descriptor that ls didn't list, so a missing one fails
  // these comparisons instead of throwing.
  EXPECT_EQ(fds["0"], "/dev/null");
  EXPECT_EQ(fds["1"].substr(0, 5), "pipe:");
  // The same pipe target on both proves that output and error share one pipe, which is what keeps
  // their order in the first test.
  EXPECT_EQ(fds["1"], fds["2"]);
  for (const auto& [fd, target] : fds) {
    const bool ours = fd == "0" || fd == "1" || fd == "2" || inheritable.count(fd) == 1 ||
                      target.find("/fd") != std::string::npos;
    EXPECT_TRUE(ours) << "the child has descriptor " << fd << " -> " << target;
  }
}

TEST_P(Subproc, PathsAndEnvironments) {
  FdRecord rec;
  gxsubproc_options o{};
  o.curry = &rec;
  o.restart_period = 1000;  // no effect
  // grep counts the lines of env that hold an equals sign, which gives the number of variables the
  // child has.
  const char* const argv[] = {"sh", "-c", "echo FOO=$FOO; env | grep -c =", nullptr};
  const char* const env[] = {"FOO=bar", "PATH=/usr/bin:/bin", nullptr};
  gxsubproc* sp = gxsubproc_createvpe(n, &o, "sh", argv, env, FdRecord::data_cb, FdRecord::done_cb);
  ASSERT_NE(sp, nullptr);
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(gxsubproc_destroy(sp), 0);
  // Only what was given, and what sh adds itself (PWD).
  EXPECT_EQ(rec.data.substr(0, 8), "FOO=bar\n");
  // "FOO=bar\n" takes the first 8 bytes and the count follows. FOO, PATH and PWD make 3; an
  // environment inherited from the caller would normally push it higher.
  EXPECT_LE(std::stoi(rec.data.substr(8)), 3);
  // createv runs a path: "sh" alone is no file here; "/bin/sh" is.
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxsubproc_createv(n, &o, "sh", argv, FdRecord::data_cb, FdRecord::done_cb), nullptr);
    EXPECT_NE(log.text().find("couldn't run sh"), std::string::npos) << log.text();
  }
  FdRecord rec2;
  // A second record, because the first one still holds the output of the earlier child.
  o.curry = &rec2;
  const char* const echo[] = {"sh", "-c", "echo path", nullptr};
  sp = gxsubproc_createv(n, &o, "/bin/sh", echo, FdRecord::data_cb, FdRecord::done_cb);
  ASSERT_NE(sp, nullptr);
  ASSERT_TRUE(rec2.wait_done());
  EXPECT_EQ(rec2.data, "path\n");
  EXPECT_EQ(gxsubproc_destroy(sp), 0);
}

// Each case must give a null pointer, a logged reason and no leftovers. The counts are checked
// inside the loop so that a leak is blamed on the case that caused it.
TEST_P(Subproc, ProgramsThatCannotStartLeaveNothing) {
  FdRecord rec;
  gxsubproc_options o{};
  o.curry = &rec;
  const char* const argv[] = {"x", nullptr};
  const char* const empty[] = {nullptr};
  const char* const env[] = {nullptr};
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. The plane, options
    // and arrays come in as parameters, and a case swaps in null or the empty array where it needs
    // one.
    gxsubproc* (*run)(gxplane*, gxsubproc_options*, const char* const*, const char* const*,
                      const char* const*);
    const char* message;
  };
  const Case cases[] = {
      {"a missing program",
       [](gxplane* n, gxsubproc_options* o, const char* const* a, const char* const*,
          const char* const*) {
         return gxsubproc_createvp(n, o, "gx-no-such-program", a, FdRecord::data_cb,
                                   FdRecord::done_cb);
       },
       "couldn't run gx-no-such-program (No such file or directory)"},
      {"a missing path",
       [](gxplane* n, gxsubproc_options* o, const char* const* a, const char* const*,
          const char* const*) {
         return gxsubproc_createv(n, o, "/nonexistent/x", a, FdRecord::data_cb, FdRecord::done_cb);
       },
       "couldn't run /nonexistent/x"},
      {"not a program",
       [](gxplane* n, gxsubproc_options* o, const char* const* a, const char* const*,
          const char* const*) {
         return gxsubproc_createv(n, o, "/", a, FdRecord::data_cb, FdRecord::done_cb);
       },
       "couldn't run /"},
      {"no program",
       [](gxplane* n, gxsubproc_options* o, const char* const* a, const char* const*,
          const char* const*) {
         return gxsubproc_createvp(n, o, nullptr, a, FdRecord::data_cb, FdRecord::done_cb);
       },
       "a program and at least one argument are required"},
      {"an empty program",
       [](gxplane* n, gxsubproc_options* o, const char* const* a, const char* const*,
          const char* const*) {
         return gxsubproc_createvp(n, o, "", a, FdRecord::data_cb, FdRecord::done_cb);
       },
       "a program and at least one argument are required"},
      {"no arguments",
       [](gxplane* n, gxsubproc_options* o, const char* const*, const char* const*,
          const char* const*) {
         return gxsubproc_createvp(n, o, "true", nullptr, FdRecord::data_cb, FdRecord::done_cb);
       },
       "a program and at least one argument are required"},
      {"an empty argument array",
       [](gxplane* n, gxsubproc_options* o, const char* const*, const char* const* e,
          const char* const*) {
         return gxsubproc_createvp(n, o, "true", e, FdRecord::data_cb, FdRecord::done_cb);
       },
       "a program and at least one argument are required"},
      {"no environment",
       [](gxplane* n, gxsubproc_options* o, const char* const* a, const char* const*,
          const char* const*) {
         return gxsubproc_createvpe(n, o, "true", a, nullptr, FdRecord::data_cb, FdRecord::done_cb);
       },
       "invalid NULL environment"},
      {"no callbacks",
       [](gxplane* n, gxsubproc_options* o, const char* const* a, const char* const*,
          const char* const*) { return gxsubproc_createvp(n, o, "true", a, nullptr, nullptr); },
       "both callbacks are required"},
      {"no plane",
       [](gxplane*, gxsubproc_options* o, const char* const* a, const char* const*,
          const char* const*) {
         return gxsubproc_createvp(nullptr, o, "true", a, FdRecord::data_cb, FdRecord::done_cb);
       },
       "invalid NULL plane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(c.run(n, &o, argv, empty, env), nullptr);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    EXPECT_EQ(gxtest::thread_count(), threads);
    EXPECT_EQ(gxtest::open_fds(), fds);
    // No grace period: by the time creation has failed, a child that was started along the way
    // must already have been reaped.
    EXPECT_TRUE(gxtest::no_children_left(Millis{0}));
  }
  // A failed creation reports through its return value and the log, never through the callbacks.
  // It must not leave the plane scrolling either.
  EXPECT_EQ(rec.dones, 0);
  EXPECT_FALSE(gxplane_scrolling_p(n));
  EXPECT_EQ(gxsubproc_destroy(nullptr), 0);
}

// An unknown flag is no reason to refuse: the program still runs and exits normally, and the log
// shows the flag as 16 hex digits.
TEST_P(Subproc, UnknownFlagsAreWarnedAbout) {
  FdRecord rec;
  gxsubproc_options o{};
  o.curry = &rec;
  o.flags = 0x8;
  const char* const argv[] = {"true", nullptr};
  LogCapture log(GXLOGLEVEL_WARNING);
  gxsubproc* sp = gxsubproc_createvp(n, &o, "true", argv, FdRecord::data_cb, FdRecord::done_cb);
  ASSERT_NE(sp, nullptr);
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(gxsubproc_destroy(sp), 0);
  const std::string text = log.text();
  // The warning names gxexecvpe although the test called gxsubproc_createvp, so the text to look
  // for is not the name of the public function.
  EXPECT_NE(text.find("gxexecvpe"), std::string::npos);
  EXPECT_NE(text.find("Provided unsupported flags 0000000000000008"), std::string::npos);
}

TEST_P(Subproc, InvalidUtf8AndCharactersAcrossEveryChunk) {
  const std::string text = gxtest::straddling_text(400);
  // mkstemp replaces the X characters in this array with the real name, so it has to be writable,
  // and cat is given the same array afterwards.
  char path[] = "/tmp/gxtext-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  FdRecord rec;
  gxsubproc_options o{};
  o.curry = &rec;
  const char* const argv[] = {"cat", path, nullptr};
  gxsubproc* sp = gxsubproc_createvp(n, &o, "cat", argv, FdRecord::data_cb, FdRecord::done_cb);
  ASSERT_NE(sp, nullptr);
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(gxsubproc_destroy(sp), 0);
  // Removed only after cat has finished, since cat opens the file by name at a moment this test
  // can't see.
  unlink(path);
  EXPECT_EQ(rec.data, text);
  // data shows that no byte was lost or changed; this looks at where the chunks were cut, and an
  // empty result means that no character was divided between two of them.
  EXPECT_EQ(gxtest::split_character(text, rec.chunks), "");
  EXPECT_TRUE(rec.framed);
}

// ---- on the test terminal ----

// A fast writer: 20000 numbered lines into a scrolling plane, a frame per chunk, under a lock
// the callbacks and the main thread share.
struct Pane {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  glyphane* gx = nullptr;
  // Start value of the running checksum. The final comparison calls fnv1a without a start value,
  // so this has to equal its default.
  uint64_t sum = 0xcbf29ce484222325ull;
  size_t bytes = 0;
  bool done = false;
  int frames = 0;
  bool failed = false;
};

// Hashes, prints and renders one chunk while holding the lock. The checksum continues from the
// previous chunk, so it doesn't depend on where the stream was cut. gxplane_putstr takes no
// length, so the chunk has to end in a null byte. Errors are kept in failed for the main thread.
int PaneData(gxfdplane* f, const void* buf, size_t len, void* curry) {
  auto* p = static_cast<Pane*>(curry);
  pthread_mutex_lock(&p->lock);
  p->sum = gxtest::fnv1a(buf, len, p->sum);
  p->bytes += len;
  if (gxplane_putstr(gxfdplane_plane(f), static_cast<const char*>(buf)) < 0 ||
      glyphane_render(p->gx) != 0) {
    p->failed = true;
  }
  ++p->frames;
  pthread_mutex_unlock(&p->lock);
  return 0;
}

// done is set under the lock before the signal, so the waiting loop can't miss it. A failure from
// an earlier chunk is kept even when fderrno is 0.
int PaneDone(gxfdplane*, int fderrno, void* curry) {
  auto* p = static_cast<Pane*>(curry);
  pthread_mutex_lock(&p->lock);
  p->done = true;
  p->failed = p->failed || fderrno != 0;
  pthread_cond_signal(&p->cond);
  pthread_mutex_unlock(&p->lock);
  return 0;
}

constexpr int kLines = 20000;

// The program that runs inside the test terminal. Its result serves as an exit status: 0 for
// success, 2 if the library can't start, 3 if it can't stop. Only the first letter of mode
// matters, with p selecting the pidfd.
int FastWriter(const char* mode) {
  subproc_use_pidfd = mode[0] == 'p';
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  Pane pane;
  pane.gx = gx;
  // Ten rows by forty columns at row 2, column 4. The outer test depends on this position when it
  // reads the screen.
  const gxplane_options po = offline_opts(10, 40, 2, 4);
  gxplane* n = gxplane_create(glyphane_stdplane(gx), &po);
  gxsubproc_options so{};
  so.curry = &pane;
  const std::string script = "i=0; while [ $i -lt " + std::to_string(kLines) +
                             " ]; do echo \"line $i\"; i=$((i+1)); done; printf end";
  const char* const argv[] = {"sh", "-c", script.c_str(), nullptr};
  // Held across the creation, so an early callback has to wait until the main thread enters the
  // timed wait, which releases the lock.
  pthread_mutex_lock(&pane.lock);
  gxsubproc* sp = gxsubproc_createvp(n, &so, "sh", argv, PaneData, PaneDone);
  EXPECT_NE(sp, nullptr);
  // Fixed before the writer is waited for, so the time spent there comes off the time left for the
  // key press at the end.
  const timespec dl = deadline_in_ms(60000);
  while (!pane.done && sp != nullptr) {
    timespec rt{};
    clock_gettime(CLOCK_REALTIME, &rt);
    // pthread_cond_timedwait takes an absolute time on the realtime clock by default, so the limit
    // is built from now plus 60 seconds. The loop tests done again because a wait can wake without
    // a signal.
    rt.tv_sec += 60;
    if (pthread_cond_timedwait(&pane.cond, &pane.lock, &rt) != 0) {
      break;
    }
  }
  // Released before the destroy, because a callback that is still running may need this lock to
  // finish.
  pthread_mutex_unlock(&pane.lock);
  EXPECT_TRUE(pane.done);
  EXPECT_EQ(gxsubproc_destroy(sp), 0);
  // Rebuilds what the script prints: 20000 lines of 6 fixed bytes plus 88890 digits, and "end",
  // which makes 208893 bytes.
  std::string want;
  for (int i = 0; i < kLines; ++i) {
    want += "line " + std::to_string(i) + "\n";
  }
  want += "end";
  const bool whole = pane.bytes == want.size() &&
                     pane.sum == gxtest::fnv1a(want.data(), want.size()) && !pane.failed;
  EXPECT_TRUE(whole) << pane.bytes << " bytes of " << want.size();
  // More than one frame shows that the output arrived in several chunks, so the check covered the
  // joins between them.
  EXPECT_GT(pane.frames, 1);
  (void)gxplane_putstr_yx(glyphane_stdplane(gx), 0, 0, whole ? "checksum ok" : "checksum bad");
  EXPECT_EQ(glyphane_render(gx), 0);
  gxinput ni{};
  // Keeps the last frame on the screen until the outer test has read it and sent q.
  EXPECT_EQ(glyphane_get(gx, &dl, &ni), static_cast<uint32_t>('q'));
  return glyphane_stop(gx) == 0 ? 0 : 3;
}

TEST_P(Subproc, AFastWriterOnAScrollingPaneLosesNothing) {
  gxtest::Vt vt({.rows = 14, .cols = 60, .timeout = Millis{60000}});
  const bool pidfd = GetParam();
  ASSERT_TRUE(vt.start([pidfd] { return FastWriter(pidfd ? "pidfd" : "waiter"); }));
  // The text is drawn after the checksum has been compared, so the pane already shows its final
  // rows when this returns.
  ASSERT_TRUE(vt.wait_text("checksum ok"));
  // The pane's last rows: the last lines, then "end" on the row the last newline opened.
  EXPECT_EQ(vt.row_text(2 + 7), "    line 19998");
  EXPECT_EQ(vt.row_text(2 + 8), "    line 19999");
  EXPECT_EQ(vt.row_text(2 + 9), "    end");
  ASSERT_TRUE(vt.send("q"));
  EXPECT_TRUE(vt.finish()) << vt.describe();
}

}  // namespace
