// glyphane-demo under tmux, from a shell as a user starts it: the terminal's settings before
// and after (also after Ctrl+C in the middle of a demo), and the summary table and JSON at
// 80x24 and 200x60, whose figures must add up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "demoseq.h"
#include "demotest.h"
#include "summary.h"
#include "tmux.h"

namespace {

using gxtest::kDemo;
using gxtest::Millis;

const std::string kData = GX_TEST_BINARY_DIR "/../data";

// A private directory for what the shell wrapper writes.
struct Files {
  gxtest::ReportDir dir;
  std::string path(const char* name) const {
    std::string p = dir.path();
    return p.substr(0, p.rfind('/') + 1) + name;
  }
};

// The shell line: stty -g before and after the program, its status and its standard error
// kept in files. The trap keeps the shell alive through Ctrl+C without ignoring SIGINT in
// the program.
std::string wrapped(const Files& f, const std::string& args) {
  return "trap : INT; stty -g > " + f.path("before") + "; " + kDemo + " " + args + " 2> " +
         f.path("stderr") + "; echo $? > " + f.path("status") + "; stty -g > " + f.path("after");
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
    s.pop_back();
  }
  return s;
}

struct Size {
  const char* name;
  int rows, cols;
  const char* spec;  // at 200x60 grid and high-contrast write more than tmux reads in a
                     // test's time under the sanitizers
  const char* runs;
};

TEST(DemoTmux, SummaryAndJsonAddUp) {
  const Size sizes[] = {{"80x24", 24, 80, "adghsq", "animate,dragon,grid,highcon,sliders"},
                        {"200x60", 60, 200, "adsq", "animate,dragon,sliders"}};
  for (const Size& sz : sizes) {
    SCOPED_TRACE(sz.name);
    Files f;
    gxtest::Tmux tm(
        {.rows = sz.rows, .cols = sz.cols, .timeout = Millis{60000}, .env = {{"LANG", "C.UTF-8"}}});
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(tm.start({wrapped(f, "-c -d 0.05 -J " + f.path("json") + " " + sz.spec)}));
    ASSERT_TRUE(tm.wait_exit(Millis{120000}));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(trimmed(gxtest::read_file(f.path("status"))), "0");
    EXPECT_EQ(gxtest::read_file(f.path("before")), gxtest::read_file(f.path("after")));
    ASSERT_FALSE(gxtest::read_file(f.path("before")).empty());

    const gxtest::CommandResult jq = gxtest::run_command(
        {"jq", "-r",
         ".\"glyphane-demo\" | [.rows, .cols, (.runs | keys_unsorted | join(\",\"))] | join(\" \")",
         f.path("json")},
        Millis{5000});
    ASSERT_TRUE(jq.ok()) << jq.describe() << gxtest::read_file(f.path("json"));
    EXPECT_EQ(jq.out,
              std::to_string(sz.rows) + " " + std::to_string(sz.cols) + " " + sz.runs + "\n");

    // The table: one row per letter; no share above 100; the totals the sums of the rows.
    const std::string screen = tm.screen();
    const gxtest::SummaryTable t = gxtest::summary_table(screen);
    ASSERT_EQ(t.rows.size(), strlen(sz.spec)) << screen;
    double rowtime = 0;
    unsigned long rowframes = 0;
    for (const gxtest::SummaryRow& r : t.rows) {
      rowtime += r.seconds;
      rowframes += r.frames;
      for (int share : r.shares) {
        EXPECT_LE(share, 100) << r.name;
      }
    }
    ASSERT_TRUE(t.totals) << screen;
    EXPECT_EQ(t.total_frames, rowframes) << screen;
    EXPECT_NEAR(t.total_seconds, rowtime, 0.02 * t.total_seconds + 0.02) << screen;
    EXPECT_LE(t.total_seconds, wall) << screen;
    EXPECT_NE(screen.find("│  qrcode│"), std::string::npos) << screen;
  }
}

// The whole default sequence as a user starts it, with every picture of the data directory:
// status 0, the terminal as it was, 25 rows that add up (the first ones in the pane's
// history) and the JSON of the demos that ran.
void default_sequence(int rows, int cols) {
  Files f;
  gxtest::Tmux tm(
      {.rows = rows, .cols = cols, .timeout = Millis{120000}, .env = {{"LANG", "C.UTF-8"}}});
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(tm.start({wrapped(f, "-c -d 0.05 -p " + kData + " -J " + f.path("json"))}));
  ASSERT_TRUE(tm.wait_exit(Millis{300000}));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(trimmed(gxtest::read_file(f.path("status"))), "0")
      << gxtest::read_file(f.path("stderr"));
  EXPECT_EQ(gxtest::read_file(f.path("before")), gxtest::read_file(f.path("after")));
  ASSERT_FALSE(gxtest::read_file(f.path("before")).empty());
  const std::string text = tm.history();
  EXPECT_TRUE(gxtest::default_sequence_ok(gxtest::summary_table(text), f.path("json"), wall))
      << text;
}

TEST(DemoTmux, DefaultSequence80x24) { default_sequence(24, 80); }

// grid alone writes some 280 MiB here, which tmux takes about half a minute to read.
TEST(DemoTmux, DefaultSequence200x60) {
  if (gxtest::kSanitizedBuild) {
    GTEST_SKIP() << "three minutes under the sanitizers; the plain build runs it";
  }
  default_sequence(60, 200);
}

TEST(DemoTmux, CtrlCInTheMiddleOfADemo) {
  Files f;
  gxtest::Tmux tm({.rows = 24, .cols = 80, .timeout = Millis{20000}, .env = {{"LANG", "C.UTF-8"}}});
  ASSERT_TRUE(tm.start({wrapped(f, "-c -d 30 s")}));
  ASSERT_TRUE(tm.wait_text("sliders"));
  ASSERT_TRUE(tm.send_keys({"C-c"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(trimmed(gxtest::read_file(f.path("status"))), "130");  // ended by SIGINT
  EXPECT_EQ(gxtest::read_file(f.path("before")), gxtest::read_file(f.path("after")));
  ASSERT_FALSE(gxtest::read_file(f.path("before")).empty());
  // The normal screen is back: nothing of the demo is left on it.
  EXPECT_EQ(tm.screen().find("sliders"), std::string::npos) << tm.screen();
}

}  // namespace
