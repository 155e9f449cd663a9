// The input thread over a real pseudo-terminal (or a pipe): reads split across writes, end of
// input, full rings, draining, the start-up hand-over and the cursor query.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "in.h"
#include "internal.h"
#include "logging.h"
#include "termdesc.h"

namespace {

using namespace std::chrono_literals;

// Bounds the deadlines in next() and responses(), the polling in wait_events() and the waits on
// futures, so a lost event shows up as a failed expectation instead of a hang.
constexpr int LIMIT_MS = 5000;  // every wait below ends by then

// Each test opens a pty or a pipe, calls start(), and then plays the terminal by writing bytes to
// writefd while the input thread reads the other end. Most tests call end_startup() next, so that
// later bytes are seen as keys. Results come back through next(), or through the counters in
// stats, which the thread shares and which are read under stats.lock. A failed ASSERT inside a
// helper leaves only that helper, and the test body goes on.
class InputThread : public testing::Test {
 protected:
  tinfo ti;
  gxsharedstats stats{};
  int writefd = -1;  // what the terminal (or the pipe's writer) sends
  int readfd = -1;   // the input layer's standard input
  FILE* infp = nullptr;

  void SetUp() override {
    loglevel = GXLOGLEVEL_SILENT;
    pthread_mutex_init(&stats.lock, nullptr);
    ti.dimy = 24;
    ti.dimx = 80;
    ti.qterm = TERMINAL_MSTERMINAL;
  }

  // A pseudo-terminal in raw mode: its slave is standard input and the terminal descriptor.
  void open_pty() {
    // Raw mode matters here: a cooked terminal would hold bytes back until a newline and echo them
    // to the master, where CursorLocationWritesTheRequestAndWaits reads.
    int master = -1;
    int slave = -1;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    termios t{};
    ASSERT_EQ(0, tcgetattr(slave, &t));
    cfmakeraw(&t);
    ASSERT_EQ(0, tcsetattr(slave, TCSANOW, &t));
    writefd = master;
    readfd = slave;
    ti.ttyfd = slave;
    // From here infp owns the slave descriptor, so TearDown closes it through fclose() and never
    // closes readfd itself.
    infp = fdopen(slave, "r");
    ASSERT_NE(nullptr, infp);
  }

  void open_pipe() {
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    readfd = fds[0];
    writefd = fds[1];
    infp = fdopen(readfd, "r");
    ASSERT_NE(nullptr, infp);
  }

  // Needs open_pty() or open_pipe() first, because infp is handed to the input layer. A nonzero
  // `drain` makes the layer count events without queueing them.
  void start(unsigned drain = 0) {
    ASSERT_EQ(0, init_inputlayer(&ti, infp, 0, 0, 0, 0, &stats, drain, 1));
    ASSERT_NE(nullptr, ti.ictx);
  }

  void TearDown() override {
    // The thread must be stopped before its descriptors and stats go away. Tests that already
    // stopped it rely on a second stop returning 0.
    EXPECT_EQ(0, stop_inputlayer(&ti));
    EXPECT_EQ(nullptr, ti.ictx);
    if (infp) {
      fclose(infp);
    }
    if (writefd >= 0) {
      close(writefd);
    }
    loglevel = GXLOGLEVEL_SILENT;
  }

  void send(std::string_view bytes) {
    // write() may accept only part of a long string, so the loop drops what was taken and sends
    // the rest.
    while (!bytes.empty()) {
      const ssize_t w = write(writefd, bytes.data(), bytes.size());
      ASSERT_GT(w, 0);
      bytes.remove_prefix(static_cast<size_t>(w));
    }
  }

  void close_input() {
    close(writefd);
    // Marks the descriptor as closed, so TearDown does not close the same number twice.
    writefd = -1;
  }

  // The next event, waiting at most LIMIT_MS.
  gxinput next() {
    // Zeroed because a timeout returns id 0: the ids then still agree, and the caller's own
    // comparison reports the missing event.
    gxinput ni{};
    const timespec dl = deadline_in_ms(LIMIT_MS);
    const uint32_t id = internal_get(ti.ictx, &dl, &ni);
    EXPECT_EQ(id, ni.id);
    return ni;
  }

  // Waits for the start-up answers without blocking for ever.
  initial_responses* responses() {
    inputctx* ictx = ti.ictx;
    const timespec dl = deadline_in_ms(LIMIT_MS);
    pthread_mutex_lock(&ictx->ilock);
    int r = 0;
    // The condition is tested again after each wakeup, since a condition variable can wake
    // spuriously; a nonzero r, such as a timeout, ends the loop.
    while (ictx->initdata_complete == nullptr && r == 0) {
      r = pthread_cond_timedwait(&ictx->icond, &ictx->ilock, &dl);
    }
    const bool ready = ictx->initdata_complete != nullptr;
    pthread_mutex_unlock(&ictx->ilock);
    EXPECT_TRUE(ready) << "no hand-over of the start-up answers";
    return ready ? inputlayer_get_responses(ictx) : nullptr;
  }

  // The default replies are a cursor report and a device attributes answer. Call it once after
  // start(); the answers belong to the caller and are freed here.
  void end_startup(std::string_view replies = "\x1b[1;1R\x1b[?1;2c") {
    send(replies);
    initial_responses* ir = responses();
    ASSERT_NE(nullptr, ir);
    free_initial_responses(ir);
  }

  // Waits until the thread counted `n` input events.
  void wait_events(uint64_t n) {
    // The count runs from start() and includes events dropped by a full ring, so reaching `n` does
    // not mean that `n` events are queued.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LIMIT_MS);
    for (;;) {
      pthread_mutex_lock(&stats.lock);
      const uint64_t seen = stats.s.input_events;
      pthread_mutex_unlock(&stats.lock);
      if (seen >= n) {
        return;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), until) << seen << " of " << n << " events";
      std::this_thread::sleep_for(1ms);
    }
  }
};

TEST_F(InputThread, StartupAnswersAreHandedOver) {
  open_pty();
  start();
  // The cursor report is one-based, so 1;1 becomes 0,0. In the mode report, 0 after 2026 means the
  // mode is not recognized, hence no appsync support.
  send("\x1b[1;1R\x1b[?2026;0$y\x1b[?1;2c");
  initial_responses* ir = responses();
  ASSERT_NE(nullptr, ir);
  EXPECT_EQ(0, ir->cursory);
  EXPECT_EQ(0, ir->cursorx);
  EXPECT_EQ(0u, ir->appsync_supported);
  free_initial_responses(ir);
  // A deadline long past turns the call into a poll: it returns 0 at once when the ring is empty.
  const timespec past{0, 0};
  EXPECT_EQ(0u, internal_get(ti.ictx, &past, nullptr));  // nothing was queued
}

TEST_F(InputThread, AnswersSplitAcrossWritesStillEndStartup) {
  open_pty();
  start();
  send("\x1b[?64;1;2;6;9;1");  // during start-up a split reply waits long for its rest
  send("5;16;17;18;21;22;28c");
  initial_responses* ir = responses();
  ASSERT_NE(nullptr, ir);
  free_initial_responses(ir);
}

TEST_F(InputThread, SequenceSplitAcrossWritesCompletes) {
  open_pty();
  start();
  end_startup();
  ti.ictx->escape_grace_ms = LIMIT_MS;  // however slow the second write, it is in time
  // Parameter 5 is one plus the modifier bits, so 5 - 1 = 4, which is Ctrl; with the final A this
  // is Ctrl+Up.
  send("\x1b[1;5");
  send("A");
  const gxinput ni = next();
  EXPECT_EQ(GXKEY_UP, ni.id);
  EXPECT_TRUE(ni.ctrl);
  send("x");
  EXPECT_EQ(static_cast<uint32_t>('x'), next().id);
}

TEST_F(InputThread, SequenceLeftIncompleteIsGivenUpAsKeys) {
  open_pty();
  start();
  end_startup();
  // The escape grace keeps its default here, so it runs out and the five bytes come back as five
  // keys. The A sent later can no longer complete Ctrl+Up.
  send("\x1b[1;5");
  const uint32_t want[] = {27, '[', '1', ';', '5'};
  for (uint32_t w : want) {
    EXPECT_EQ(w, next().id);
  }
  send("A");
  EXPECT_EQ(static_cast<uint32_t>('A'), next().id);
}

TEST_F(InputThread, LoneEscapeArrivesWithoutAnotherKey) {
  open_pty();
  start();
  end_startup();
  send("\x1b");
  const gxinput ni = next();
  EXPECT_EQ(27u, ni.id);
  EXPECT_FALSE(ni.alt);
}

TEST_F(InputThread, Utf8SplitAcrossWrites) {
  open_pty();
  start();
  end_startup();
  // The four bytes carry the bits 0, 0x1f, 0x18 and 0, which give 0x1f000 + 0x600 = 0x1f600.
  send("\xf0\x9f");
  send("\x98\x80");
  EXPECT_EQ(0x1f600u, next().id);
}

TEST_F(InputThread, EndOfInputAfterQueuedEvents) {
  open_pipe();
  start();
  send("ab\x1b[A");
  wait_events(3);
  close_input();
  EXPECT_EQ(static_cast<uint32_t>('a'), next().id);
  EXPECT_EQ(static_cast<uint32_t>('b'), next().id);
  EXPECT_EQ(GXKEY_UP, next().id);
  for (int i = 0; i < 3; ++i) {
    gxinput ni;
    // Filling with 0xff proves that the call itself clears the fields; the three rounds show that
    // end of input is reported again on every call.
    memset(&ni, 0xff, sizeof(ni));
    EXPECT_EQ(GXKEY_EOF, internal_get(ti.ictx, nullptr, &ni));
    EXPECT_EQ(GXKEY_EOF, ni.id);
    EXPECT_EQ(0, ni.y);
    EXPECT_EQ(0, ni.x);
    EXPECT_FALSE(ni.alt || ni.shift || ni.ctrl);
    EXPECT_EQ(GXTYPE_UNKNOWN, ni.evtype);
  }
}

TEST_F(InputThread, BlockedGetSeesEndOfInput) {
  open_pipe();
  start();
  end_startup();
  auto got =
      std::async(std::launch::async, [this] { return internal_get(ti.ictx, nullptr, nullptr); });
  EXPECT_EQ(std::future_status::timeout, got.wait_for(20ms));  // really blocked
  close_input();
  ASSERT_EQ(std::future_status::ready, got.wait_for(std::chrono::milliseconds(LIMIT_MS)));
  EXPECT_EQ(GXKEY_EOF, got.get());
}

TEST_F(InputThread, EndOfInputEndsStartup) {
  open_pipe();
  start();
  close_input();
  initial_responses* ir = responses();
  ASSERT_NE(nullptr, ir);
  // No cursor report came before the end, so the row stays at -1, yet the answers are still handed
  // over.
  EXPECT_EQ(-1, ir->cursory);
  free_initial_responses(ir);
}

TEST_F(InputThread, FullRingDropsAutomatonEvents) {
  open_pty();
  start();
  end_startup();
  std::string keys;
  for (int i = 0; i < 600; ++i) {
    keys += "\x1b[A";
  }
  send(keys);
  // Nothing is taken until all 600 are counted, so exactly INPUT_RING events fit and the others
  // count as errors.
  wait_events(600);
  pthread_mutex_lock(&stats.lock);
  const uint64_t errors = stats.s.input_errors;
  pthread_mutex_unlock(&stats.lock);
  EXPECT_EQ(600u - INPUT_RING, errors);
  for (int i = 0; i < INPUT_RING; ++i) {
    ASSERT_EQ(GXKEY_UP, next().id) << i;
  }
  const timespec past{0, 0};
  EXPECT_EQ(0u, internal_get(ti.ictx, &past, nullptr));
}

TEST_F(InputThread, CharactersHeldByAFullRingFollowAsSlotsFree) {
  open_pty();
  start();
  end_startup();
  // Unlike the key sequences in the previous test, plain characters that find no free slot are
  // kept, so all 600 must arrive.
  send(std::string(600, 'a'));
  wait_events(INPUT_RING);
  // no more input arrives: taking events alone lets the rest through
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(static_cast<uint32_t>('a'), next().id) << i;
  }
  const timespec past{0, 0};
  EXPECT_EQ(0u, internal_get(ti.ictx, &past, nullptr));
  send("\x1b[B");
  EXPECT_EQ(GXKEY_DOWN, next().id);
}

TEST_F(InputThread, IncompleteSequenceFillingTheBufferIsGivenUp) {
  open_pty();
  start();
  end_startup();
  ti.ictx->escape_grace_ms = LIMIT_MS;  // only the full buffer may end the wait
  send("\x1b]11;rgb:" + std::string(600, 'x'));
  EXPECT_EQ(27u, next().id);
  EXPECT_EQ(static_cast<uint32_t>(']'), next().id);
  // Skips the rest of the nine-byte prefix: after Escape and ] come 1, 1, ;, r, g, b and the
  // colon.
  for (int i = 0; i < 7; ++i) {
    (void)next();
  }
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(static_cast<uint32_t>('x'), next().id) << i;
  }
  send("\x1b[A");
  EXPECT_EQ(GXKEY_UP, next().id);
}

TEST_F(InputThread, DrainingCountsAndDiscards) {
  open_pty();
  start(1);
  end_startup();
  send("abc\x1b[A");
  // The three letters and the arrow make four events. With draining on, even a get without a
  // deadline returns -1 instead of waiting.
  wait_events(4);
  gxinput ni{};
  EXPECT_EQ(static_cast<uint32_t>(-1), internal_get(ti.ictx, nullptr, &ni));
  EXPECT_EQ(0, ti.ictx->ivalid);
}

TEST_F(InputThread, ReadinessPipeEmptiesWithTheRing) {
  open_pty();
  start();
  end_startup();
  std::string moves;
  for (int i = 1; i <= 100; ++i) {
    // Code 35 is motion (32) with no button (3). The column runs from 2 to 80, then wraps to 1, so
    // it stays within the 80 columns and differs between neighbours.
    moves += "\x1b[<35;" + std::to_string(i % 80 + 1) + ";5M";
  }
  send(moves);
  wait_events(100);
  pollfd pfd{ti.ictx->readypipes[0], POLLIN, 0};
  EXPECT_EQ(1, poll(&pfd, 1, 0));
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(GXKEY_MOTION, next().id);
  }
  pfd.revents = 0;
  // The pipe must be empty once the last event is taken, or a caller polling it would wake with
  // nothing to read.
  EXPECT_EQ(0, poll(&pfd, 1, 0));
}

TEST_F(InputThread, DeadlinesOnAnEmptyRing) {
  open_pty();
  start();
  end_startup();
  const timespec past{0, 0};
  gxinput ni{};
  EXPECT_EQ(0u, internal_get(ti.ictx, &past, &ni));
  const timespec soon = deadline_in_ms(30);
  EXPECT_EQ(0u, internal_get(ti.ictx, &soon, &ni));
  send("k");
  EXPECT_EQ(static_cast<uint32_t>('k'), next().id);
  send("j");
  wait_events(2);
  EXPECT_EQ(static_cast<uint32_t>('j'), internal_get(ti.ictx, &past, &ni));  // queued: taken
}

TEST_F(InputThread, CursorLocationWritesTheRequestAndWaits) {
  open_pty();
  start();
  end_startup();
  unsigned y = 99;
  unsigned x = 99;
  // The call blocks until the reply arrives, so it runs on its own thread while the test answers
  // as the terminal.
  auto got = std::async(std::launch::async,
                        [&] { return get_cursor_location(ti.ictx, "\x1b[6n", &y, &x); });
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LIMIT_MS);
  while (seen.find("\x1b[6n") == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd pfd{writefd, POLLIN, 0};
    if (poll(&pfd, 1, 50) == 1) {
      char buf[64];
      const ssize_t r = read(writefd, buf, sizeof(buf));
      if (r > 0) {
        seen.append(buf, static_cast<size_t>(r));
      }
    }
  }
  ASSERT_EQ("\x1b[6n", seen);
  // One-based 7;9 becomes y 6 and x 8, and the count of outstanding requests must fall back to
  // zero.
  send("\x1b[7;9R");
  ASSERT_EQ(std::future_status::ready, got.wait_for(std::chrono::milliseconds(LIMIT_MS)));
  EXPECT_EQ(0, got.get());
  EXPECT_EQ(6u, y);
  EXPECT_EQ(8u, x);
  EXPECT_EQ(0, ti.ictx->coutstanding);
}

TEST_F(InputThread, StopsWhileWaiting) {
  open_pty();
  start();
  // No start-up replies were sent, so the stop has to work while the thread is still waiting for
  // them.
  EXPECT_EQ(0, stop_inputlayer(&ti));
  EXPECT_EQ(nullptr, ti.ictx);
  EXPECT_EQ(0, stop_inputlayer(&ti));  // a description without input layer is left alone
}

}  // namespace
