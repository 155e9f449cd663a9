// The demos that draw from threads of their own, run in-process in the test terminal: reel,
// whose tablet threads redraw the reel while keys add, delete and move tablets, and xray's
// two decoder threads taking turns over a video of the tests' own (fakevideo.h). The
// ThreadSanitizer build runs these (make test-tsan).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "demo.h"
#include "demotables.h"
#include "demotest.h"
#include "fakevideo.h"
#include "internal.h"
#include "vtpty.h"

namespace {

using gxtest::find_row;
using gxtest::Millis;
using gxtest::Rgb;
using gxtest::rgb;
using gxtest::Vt;

// A context with the dispatcher, logging errors to standard error.
glyphane* start_context() {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  opts.loglevel = GXLOGLEVEL_ERROR;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    ADD_FAILURE() << "no context";
    return nullptr;
  }
  EXPECT_EQ(input_dispatcher(gx), 0);
  return gx;
}

int finish_context(glyphane* gx) {
  EXPECT_EQ(stop_input(), 0);
  return glyphane_stop(gx) == 0 ? 0 : 1;
}

// The ids of the tablets whose headers show now.
std::set<int> headers(const Vt& vt) {
  std::set<int> ids;
  for (int r = 0; r < vt.rows(); ++r) {
    const std::string row = vt.row_text(r);
    for (size_t at = row.find("[#"); at != std::string::npos; at = row.find("[#", at + 1)) {
      ids.insert(atoi(row.c_str() + at + 2));
    }
  }
  return ids;
}

// Presses j until every id has shown a header (each focus shows its tablet whole). The
// terminal is pumped, not waited on: a wait that runs out ends the child.
testing::AssertionResult see_headers(Vt& vt, const std::set<int>& want) {
  std::set<int> seen;
  for (int tries = 0; tries < 12; ++tries) {
    for (int i = 0; i < 6; ++i) {
      vt.pump_for(Millis{100});
      for (int id : headers(vt)) {
        seen.insert(id);
      }
    }
    bool all = true;
    for (int id : want) {
      all &= seen.count(id) > 0;
    }
    if (all) {
      return testing::AssertionSuccess();
    }
    if (!vt.running()) {
      break;
    }
    (void)vt.unichar('j');
  }
  std::string got;
  for (int id : seen) {
    got += std::to_string(id) + " ";
  }
  return testing::AssertionFailure() << "headers seen: " << got << "\n" << vt.screen_text();
}

// Where the frame's turn shows: the first output position of each frame's colour.
size_t colour_at(const std::string& out, uint32_t c) {
  const std::string sgr = std::to_string(c >> 16) + ";" + std::to_string((c >> 8) & 0xff) + ";" +
                          std::to_string(c & 0xff) + "m";
  return out.find(sgr);
}

std::atomic<bool> held{false};
glyphane* held_gx = nullptr;  // the context the held decoder reads keys from

// Holds the decoder of frame 3 until the demo is interrupted, telling the terminal first.
void hold_frame_three(int k) {
  if (k != 3 || held.exchange(true)) {
    return;
  }
  (void)gxtest::write_all(STDOUT_FILENO, "\x1b]2;frame3\x07");
  const uint64_t until = now_ns() + 5000000000ull;
  while (!interrupted.load() && now_ns() < until) {
    gxinput ni{};
    const timespec slice{0, 10000000};
    (void)demo_getc(held_gx, &slice, &ni);  // the q sets interrupted on its way through
  }
}

// ==== the scenarios, each run in a process of its own on the test terminal ====

int reel_keys() {
  glyphane* gx = start_context();
  if (gx == nullptr) {
    return 2;
  }
  demodelay = timespec{60, 0};
  EXPECT_EQ(reel_demo(gx), 1);
  return finish_context(gx);
}

int reel_runs_out() {
  glyphane* gx = start_context();
  if (gx == nullptr) {
    return 2;
  }
  demodelay = timespec{0, 300000000};
  EXPECT_EQ(reel_demo(gx), 0);
  EXPECT_EQ(reel_demo(gx), 0);  // a second run numbers its tablets from 1 again
  return finish_context(gx);
}

int xray_turns() {
  gxtest::install_fake_video({});
  glyphane* gx = start_context();
  if (gx == nullptr) {
    return 2;
  }
  EXPECT_EQ(xray_demo(gx), 0);
  gxstats st{};
  glyphane_stats(gx, &st);
  EXPECT_EQ(st.renders, 6u);
  EXPECT_EQ(gxtest::fake_visuals_open(), 0);
  return finish_context(gx);
}

int xray_q() {
  gxtest::FakeVideo v;
  v.before_frame = hold_frame_three;
  gxtest::install_fake_video(v);
  glyphane* gx = start_context();
  if (gx == nullptr) {
    return 2;
  }
  held_gx = gx;
  EXPECT_EQ(xray_demo(gx), 0);
  EXPECT_TRUE(interrupted.load());
  gxstats st{};
  glyphane_stats(gx, &st);
  EXPECT_LT(st.renders, 6u);
  EXPECT_EQ(gxtest::fake_visuals_open(), 0);
  return finish_context(gx);
}

int xray_second_open() {
  gxtest::FakeVideo v;
  v.fail_open = 2;
  gxtest::install_fake_video(v);
  glyphane* gx = start_context();
  if (gx == nullptr) {
    return 2;
  }
  EXPECT_EQ(xray_demo(gx), -1);
  EXPECT_EQ(gxtest::fake_visuals_open(), 0);
  return finish_context(gx);
}

int xray_banner() {
  glyphane* gx = start_context();
  if (gx == nullptr) {
    return 2;
  }
  struct Case {
    int dimx;
    unsigned cols;
  };
  for (const Case& c : {Case{80, 477}, Case{318, 795}}) {
    gxplane* s = xray_make_slider(glyphane_stdplane(gx), c.dimx);
    EXPECT_NE(s, nullptr);
    if (s == nullptr) {
      continue;
    }
    unsigned rows = 0, cols = 0;
    gxplane_dim_yx(s, &rows, &cols);
    EXPECT_EQ(rows, 10u);
    EXPECT_EQ(cols, c.cols);
    gxcell cell{};
    const struct {
      int x;
      uint32_t rgb;
    } blocks[] = {{0, 0x5faf84}, {159, 0xaf845f}, {318, 0x845faf}};
    for (const auto& b : blocks) {
      EXPECT_GE(gxplane_at_yx_cell(s, 0, b.x, &cell), 0);
      EXPECT_EQ(gxcell_fg_rgb(&cell), b.rgb) << b.x;
      gxcell_release(s, &cell);
    }
    EXPECT_EQ(gxplane_destroy(s), 0);
  }
  return finish_context(gx);
}

struct scenario {
  const char* name;
  int (*run)();
};
const scenario kScenarios[] = {
    {"reel_keys", reel_keys}, {"reel_runs_out", reel_runs_out},       {"xray_turns", xray_turns},
    {"xray_q", xray_q},       {"xray_second_open", xray_second_open}, {"xray_banner", xray_banner},
};

// Starts scenario `name` in a new process of this program (see main below) on the test
// terminal. Forking this process instead would copy into the child the threads that a
// library it loads starts before main (log4cplus' pool, under OpenImageIO), which
// ThreadSanitizer cannot follow into a child that starts threads of its own.
testing::AssertionResult start_scenario(Vt& vt, const char* name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) {
    return testing::AssertionFailure() << "cannot find this program";
  }
  self[n] = '\0';
  return vt.start({self, "--gtest_filter=Scenarios.Run", std::string("--scenario=") + name});
}

// 24 rows make three tablets, numbered 1 to 3; a makes the fourth, DEL takes the focused one
// away, q ends the demo with 1. The key line's "Unknown keycode (0x0)" of every empty wait
// is written without a newline, which the standard plane (not scrolling) would refuse with
// an error each time.
TEST(DemoThreads, ReelTabletsAndKeys) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{15000}});
  ASSERT_TRUE(start_scenario(vt, "reel_keys"));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.row_text(2).rfind("  3 tablets", 0) == 0; },
                            "3 tablets"));
  EXPECT_EQ(vt.cell(2, 2).fg, (Rgb{197, 15, 31}));
  EXPECT_TRUE(vt.cell(2, 2).bold);
  EXPECT_EQ(vt.row_text(1).substr(2), "a, b, c create tablets, DEL deletes.");
  EXPECT_TRUE(vt.cell(1, 2).italic);
  ASSERT_TRUE(vt.wait_text("Unknown keycode (0x0)"));
  EXPECT_EQ(find_row(vt, "Unknown keycode (0x0)"), 3);
  ASSERT_TRUE(see_headers(vt, {1, 2, 3}));

  ASSERT_TRUE(gxtest::press_until(
      vt, [&] { return static_cast<bool>(vt.unichar('a')); },
      [](const Vt& v) { return v.row_text(2).rfind("  4 tablets", 0) == 0; }, "4 tablets"));
  ASSERT_TRUE(see_headers(vt, {4}));

  // DEL: the focused tablet goes; its header never shows again.
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return !headers(v).empty(); }, "a header"));
  ASSERT_TRUE(gxtest::press_until(
      vt, [&] { return static_cast<bool>(vt.key(VTERM_KEY_DEL)); },
      [](const Vt& v) { return v.row_text(2).rfind("  3 tablets", 0) == 0; }, "3 tablets again"));
  // The tablets' own threads change their rows and redraw while the keys' loop runs: some
  // tablet's header shows two row counts.
  std::map<int, std::set<std::string>> counts;
  bool changed = false;
  for (int i = 0; i < 100 && !changed && vt.running(); ++i) {
    vt.pump_for(Millis{100});
    for (int r = 0; r < vt.rows(); ++r) {
      const std::string row = vt.row_text(r);
      const size_t at = row.find("[#");
      const size_t end = at == std::string::npos ? at : row.find(']', at);
      if (end != std::string::npos) {
        auto& seen = counts[atoi(row.c_str() + at + 2)];
        seen.insert(row.substr(at, end - at));
        changed |= seen.size() > 1;
      }
    }
  }
  EXPECT_TRUE(changed) << vt.screen_text();
  // the reel plane moves with the arrows
  const int before = find_row(vt, "╭");
  ASSERT_TRUE(vt.key(VTERM_KEY_RIGHT));
  vt.pump_for(Millis{100});
  EXPECT_EQ(find_row(vt, "╭"), before);

  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
  EXPECT_EQ(vt.stderr_output().find("Rejecting newline"), std::string::npos)
      << vt.stderr_output().substr(0, 400);
}

// At a short delay the reel runs out by itself, its threads all joined: 0.
TEST(DemoThreads, ReelRunsOut) {
  Vt vt({.rows = 30, .cols = 90, .timeout = Millis{15000}});
  ASSERT_TRUE(start_scenario(vt, "reel_runs_out"));
  ASSERT_TRUE(vt.finish(0));
  EXPECT_NE(vt.output().find("[#1 "), std::string::npos);
}

// Six frames: the threads take turns (0, 1, 2 ... show in order), each shown frame replaces
// the last, the banner slides a column per frame, and the demo returns 0.
TEST(DemoThreads, XrayTakesTurns) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{15000}});
  ASSERT_TRUE(start_scenario(vt, "xray_turns"));
  ASSERT_TRUE(vt.finish(0));
  size_t last = 0;
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const size_t at = colour_at(vt.output(), gxtest::fake_frame_rgb(k));
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, last);
    last = at;
  }
}

// q in the middle: the thread whose render saw it stops after its turn, the other at its
// next one; both are joined and the demo returns 0 (the driver learns of the stop).
TEST(DemoThreads, XrayStopsAtQ) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{15000}});
  ASSERT_TRUE(start_scenario(vt, "xray_q"));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.title() == "frame3"; }, "frame 3 held"));
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// A second open that fails gives -1 and leaves no visual open (the first is destroyed).
TEST(DemoThreads, XraySecondOpenFails) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{15000}});
  ASSERT_TRUE(start_scenario(vt, "xray_second_open"));
  ASSERT_TRUE(vt.finish(0));
}

// The banner: three blocks of 159 columns at 80 columns, five at 318; the colour triple
// rotates per block, the third's first line in (132, 95, 175).
TEST(DemoThreads, XrayBanner) {
  Vt vt({.rows = 24, .cols = 80});
  ASSERT_TRUE(start_scenario(vt, "xray_banner"));
  ASSERT_TRUE(vt.finish(0));
}

const char* scenario_name = nullptr;  // --scenario=NAME: this process runs that scenario

// The scenario's process: one test, whose assertions go to standard error (the terminal is
// the scenario's own), failing the process's exit status.
TEST(Scenarios, Run) {
  if (scenario_name == nullptr) {
    GTEST_SKIP() << "runs only in a scenario's process";
  }
  for (const scenario& s : kScenarios) {
    if (strcmp(s.name, scenario_name) == 0) {
      EXPECT_EQ(s.run(), 0) << s.name;
      return;
    }
  }
  ADD_FAILURE() << "no scenario " << scenario_name;
}

class FailuresToStderr : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& r) override {
    if (r.failed()) {
      fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
              r.message());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--scenario=", 11) == 0) {
      scenario_name = argv[i] + 11;
    }
  }
  if (scenario_name) {
    testing::TestEventListeners& l = testing::UnitTest::GetInstance()->listeners();
    delete l.Release(l.default_result_printer());
    l.Append(new FailuresToStderr);
  }
  return RUN_ALL_TESTS();
}
