// The demo's input dispatcher and pacing over a real context in the test terminal: keys
// reach the readers in order and once each, the waits are bounded, Ctrl+L redraws, stopping
// twice is harmless, and the sleeps render at a bounded rate and end at a q.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "demo.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;
using gxtest::Vt;
using Clock = std::chrono::steady_clock;

constexpr const char* kReady = "dispatcher ready";

// Starts a context with the dispatcher and shows kReady, so the terminal knows when to type.
glyphane* start_context() {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    ADD_FAILURE() << "no context";
    return nullptr;
  }
  EXPECT_EQ(input_dispatcher(gx), 0);
  EXPECT_EQ(input_dispatcher(gx), -1);  // already running
  (void)gxplane_putstr_yx(glyphane_stdplane(gx), 0, 0, kReady);
  EXPECT_EQ(glyphane_render(gx), 0);
  return gx;
}

int finish_context(glyphane* gx) {
  EXPECT_EQ(stop_input(), 0);
  EXPECT_EQ(stop_input(), 0);  // a second stop does nothing
  return glyphane_stop(gx) == 0 ? 0 : 1;
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

uint64_t renders(glyphane* gx) {
  gxstats s{};
  glyphane_stats(gx, &s);
  return s.renders;
}

TEST(DemoDispatch, FiveKeysThreeReaders) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{10000}});
  ASSERT_TRUE(vt.start([] {
    glyphane* gx = start_context();
    if (gx == nullptr) {
      return 1;
    }
    std::mutex m;
    std::vector<std::vector<uint32_t>> seen(3);
    std::atomic<int> total{0};
    auto reader = [&](int i) {
      const auto t0 = Clock::now();
      while (total.load() < 5 && ms_since(t0) < 5000) {
        gxinput ni{};
        const uint32_t id = demo_getc(gx, nullptr, &ni);
        if (id) {
          EXPECT_EQ(ni.id, id);
          std::lock_guard<std::mutex> g(m);
          seen[static_cast<size_t>(i)].push_back(id);
          ++total;
        }
      }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
      threads.emplace_back(reader, i);
    }
    for (std::thread& t : threads) {
      t.join();
    }
    std::multiset<uint32_t> all;
    for (const auto& s : seen) {
      all.insert(s.begin(), s.end());
      // Each reader takes its keys in the order they were typed.
      for (size_t k = 1; k < s.size(); ++k) {
        EXPECT_LT(s[k - 1], s[k]);
      }
    }
    EXPECT_EQ(all, (std::multiset<uint32_t>{'a', 'b', 'c', 'd', 'e'}));
    return finish_context(gx);
  }));
  ASSERT_TRUE(vt.wait_text(kReady));
  ASSERT_TRUE(vt.send("abcde"));
  EXPECT_TRUE(vt.finish(0));
}

TEST(DemoDispatch, BoundedWaitsAndTheRedrawKey) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{10000}});
  ASSERT_TRUE(vt.start([] {
    glyphane* gx = start_context();
    if (gx == nullptr) {
      return 1;
    }
    // No wait at all with 0; never more than a slice however long the span asked.
    const timespec zero{0, 0};
    auto t0 = Clock::now();
    EXPECT_EQ(demo_getc(gx, &zero, nullptr), 0u);
    EXPECT_LT(ms_since(t0), 10.0);
    const timespec second{1, 0};
    t0 = Clock::now();
    EXPECT_EQ(demo_getc(gx, &second, nullptr), 0u);
    const double waited = ms_since(t0);
    EXPECT_GE(waited, 10.0);
    EXPECT_LT(waited, 500.0);
    // Ctrl+L is taken here and redraws the screen; the x after it comes out.
    gxstats before{};
    glyphane_stats(gx, &before);
    (void)gxplane_putstr_yx(glyphane_stdplane(gx), 1, 0, "send keys");
    EXPECT_EQ(glyphane_render(gx), 0);
    uint32_t id = 0;
    gxinput ni{};
    for (t0 = Clock::now(); id == 0 && ms_since(t0) < 5000;) {
      id = demo_getc(gx, nullptr, &ni);
    }
    EXPECT_EQ(id, static_cast<uint32_t>('x'));
    gxstats after{};
    glyphane_stats(gx, &after);
    EXPECT_EQ(after.refreshes, before.refreshes + 1);
    return finish_context(gx);
  }));
  ASSERT_TRUE(vt.wait_text("send keys"));
  ASSERT_TRUE(vt.send("\x0c"));
  ASSERT_TRUE(vt.send("x"));
  EXPECT_TRUE(vt.finish(0));
}

// Once input has ended the library answers every wait with GXKEY_EOF at once: the
// dispatcher queues it once and ends, instead of queueing end after end for ever.
TEST(DemoDispatch, EndOfInputIsQueuedOnce) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{10000}});
  ASSERT_TRUE(vt.start([] {
    glyphane* gx = start_context();
    if (gx == nullptr) {
      return 1;
    }
    // Standard input becomes a pipe with no writer; the next key wakes the input thread,
    // whose read then finds the end.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    close(fds[1]);
    const int saved = dup(0);
    EXPECT_EQ(dup2(fds[0], 0), 0);
    close(fds[0]);
    (void)gxplane_putstr_yx(glyphane_stdplane(gx), 1, 0, "input ends");
    EXPECT_EQ(glyphane_render(gx), 0);
    int eofs = 0;
    const auto t0 = Clock::now();
    while (eofs == 0 && ms_since(t0) < 5000) {
      eofs += demo_getc(gx, nullptr, nullptr) == GXKEY_EOF;
    }
    EXPECT_EQ(eofs, 1);
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(demo_getc(gx, nullptr, nullptr), 0u);
    }
    EXPECT_EQ(stop_input(), 0);
    (void)dup2(saved, 0);
    close(saved);
    (void)glyphane_stop(gx);
    return 0;
  }));
  ASSERT_TRUE(vt.wait_text("input ends"));
  ASSERT_TRUE(vt.send("x"));
  EXPECT_TRUE(vt.finish(0));
}

TEST(DemoDispatch, StopWithoutStart) {
  EXPECT_EQ(stop_input(), 0);
  EXPECT_EQ(stop_input(), 0);
  const timespec zero{0, 0};
  EXPECT_EQ(demo_getc(nullptr, &zero, nullptr), 0u);  // nothing runs: nothing comes
}

TEST(DemoDispatch, SleepsRenderAtABoundedRateAndStopAtQ) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{10000}});
  ASSERT_TRUE(vt.start([] {
    glyphane* gx = start_context();
    if (gx == nullptr) {
      return 1;
    }
    EXPECT_NE(hud_create(gx), nullptr);
    EXPECT_EQ(hud_schedule("pacing"), 0);
    uint64_t r0 = renders(gx);
    const timespec zero{0, 0};
    EXPECT_EQ(demo_nanosleep(gx, &zero), 0);
    EXPECT_EQ(renders(gx), r0);  // a sleep of nothing renders nothing
    const timespec fifth{0, 200000000};
    const auto t0 = Clock::now();
    EXPECT_EQ(demo_nanosleep(gx, &fifth), 0);
    EXPECT_GE(ms_since(t0), 199.0);
    // About 80 frames a second: 16 slices and a remainder. A spin would render thousands.
    const uint64_t slept = renders(gx) - r0;
    EXPECT_GE(slept, 1u);
    EXPECT_LE(slept, 17u);
    (void)gxplane_putstr_yx(glyphane_stdplane(gx), 1, 0, "sleeping");
    EXPECT_EQ(demo_render(gx), 0);
    const timespec long_sleep{10, 0};
    const auto t1 = Clock::now();
    EXPECT_EQ(demo_nanosleep(gx, &long_sleep), 1);
    EXPECT_LT(ms_since(t1), 5000.0);
    EXPECT_TRUE(interrupted.load());
    EXPECT_EQ(demo_render(gx), 1);  // an interrupted run renders no more
    EXPECT_EQ(hud_destroy(), 0);
    return finish_context(gx);
  }));
  ASSERT_TRUE(vt.wait_text("sleeping"));
  ASSERT_TRUE(vt.send("q"));
  EXPECT_TRUE(vt.finish(0));
}

}  // namespace
