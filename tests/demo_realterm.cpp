// The pixel demos in real terminals, once, outside the default run: box, kiosk, intro, trans
// and yield in xterm as a VT340 and in kitty under Xvfb. The program ends 0 with every demo
// in its JSON summary; screenshots taken while it runs show box's ships, which only pixel
// graphics draw (the cockpit's colour, a disc of some pixels across), and the last moments'
// pictures. The screenshots are kept when the test fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "demoseq.h"
#include "demotest.h"
#include "realterm.h"

namespace {

using gxtest::Image;
using gxtest::kDemo;
using gxtest::Millis;
using gxtest::Rgb;

const std::string kData = GX_TEST_BINARY_DIR "/../data";
constexpr Rgb COCKPIT = {60, 200, 255};  // spaceship.png's cockpit (data/generate.cpp)
constexpr Millis kRunLimit{180000};

struct terminal_case {
  const char* name;
  std::vector<std::string> argv;  // the command follows
};

// Distinct colours of the image, counted up to `enough`.
int colours(const Image& img, int enough) {
  std::vector<bool> seen(1u << 18, false);  // 6 bits a component
  int n = 0;
  for (size_t i = 0; i + 2 < img.rgb.size() && n < enough; i += 3) {
    const unsigned key = (img.rgb[i] >> 2) << 12 | (img.rgb[i + 1] >> 2) << 6 | img.rgb[i + 2] >> 2;
    if (!seen[key]) {
      seen[key] = true;
      ++n;
    }
  }
  return n;
}

void run_terminal(const terminal_case& c) {
  char tmpl[] = "/tmp/gx-demo-realterm-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  chmod(dir.c_str(), 0755);
  gxtest::XServer x;
  ASSERT_TRUE(x.start());
  gxtest::Shots scr;
  scr.x = &x;
  scr.path = dir + "/shot.ppm";
  // Box alone first, so that its screenshots are told apart: only they are searched for the
  // ships (kiosk's colour wheel has the cockpit's colour too).
  const std::string run = kDemo + " -d 0.5 -p " + kData + " -J " + dir;
  const std::string cmd = run + "/json-box b 2>" + dir + "/stderr-box; s=$?; touch " + dir +
                          "/box-done; " + run + "/json kity 2>" + dir + "/stderr; echo $s $? > " +
                          dir + "/status.tmp; mv " + dir + "/status.tmp " + dir + "/status";
  std::vector<std::string> argv = c.argv;
  argv.insert(argv.end(), {"sh", "-c", cmd});
  gxtest::Background term;
  ASSERT_TRUE(x.launch(term, argv, dir + "/terminal.log"));

  // Screenshots until the program ends: the ships, and a picture of many colours.
  int ship_pixels = 0, most_colours = 0, shots = 0;
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  while (access((dir + "/status").c_str(), F_OK) != 0 &&
         std::chrono::steady_clock::now() < deadline) {
    Image img;
    if (!scr.shot(&img)) {
      continue;
    }
    const bool box = access((dir + "/box-done").c_str(), F_OK) != 0;
    const int ship =
        box ? gxtest::count_colour(img, COCKPIT, 20, {0, 0, img.width, img.height}) : 0;
    if (ship > ship_pixels) {
      ship_pixels = ship;
      std::filesystem::copy_file(scr.path, dir + "/ships.ppm",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const int n = box ? 0 : colours(img, 4096);
    if (n > most_colours) {
      most_colours = n;
      std::filesystem::copy_file(scr.path, dir + "/colours.ppm",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    ++shots;
  }
  ASSERT_TRUE(gxtest::wait_file(dir + "/status", Millis{1000}))
      << c.name << ": the program did not end: " << term.describe();
  EXPECT_EQ(gxtest::read_file(dir + "/status"), "0 0\n")
      << gxtest::read_file(dir + "/stderr-box") << gxtest::read_file(dir + "/stderr");
  const gxtest::CommandResult jq = gxtest::run_command(
      {"jq", "-r", ".\"glyphane-demo\".runs | keys_unsorted | join(\",\")", dir + "/json"},
      Millis{5000});
  EXPECT_EQ(jq.out, "kiosk,intro,trans,yield\n") << jq.describe();
  EXPECT_GE(ship_pixels, 20) << "no ship in " << shots << " screenshots";
  EXPECT_GE(most_colours, 500) << shots << " screenshots";
  term.stop();
  if (!testing::Test::HasFailure()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  } else {
    ADD_FAILURE() << "the screenshots and logs are in " << dir;
  }
}

TEST(DemoRealTerminals, PixelDemos) {
  if (gxtest::kSanitizedBuild) {
    GTEST_SKIP() << "run once, by the plain build: the terminals run alone, one after another";
  }
  const terminal_case kCases[] = {
      {"xterm as a VT340",
       {"xterm", "-ti", "vt340", "-xrm", "XTerm*allowWindowOps: true", "-geometry", "80x24+0+0",
        "-e"}},
      {"kitty",
       {"kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o",
        "initial_window_width=1000", "-o", "initial_window_height=720"}},
  };
  for (const terminal_case& c : kCases) {
    SCOPED_TRACE(c.name);
    run_terminal(c);
  }
}

}  // namespace
