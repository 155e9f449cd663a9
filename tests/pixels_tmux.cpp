// Bitmaps under tmux, which draws neither sixel nor kitty graphics (it drops the first and
// takes the second's commands for the pane's title): no pixel back end is chosen, the pixel
// blit degrades to cells, and not one device-control or application-program-command string
// reaches the pane.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bytes.h"
#include "realterm.h"
#include "tmux.h"

namespace {

const std::string kProgram = GX_TEST_BINARY_DIR "/progs/bitmaps";

TEST(PixelsTmux, NoBackEndAndNoGraphicsStrings) {
  char tmpl[] = "/tmp/gx-bitmaps-tmux-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  gxtest::Tmux tm({.rows = 24, .cols = 80});
  ASSERT_TRUE(tm.start({kProgram, dir, "cells"}));
  // Every byte the program writes into the pane, from before its first one.
  const std::string raw = dir + "/raw";
  ASSERT_EQ(tm.tmux({"pipe-pane", "-o", "-t", "gx", "cat > " + raw}).status, 0);
  ASSERT_TRUE(gxtest::command_file(dir, 'g'));
  ASSERT_TRUE(gxtest::wait_file(dir + "/frame-0", gxtest::Millis{10000}))
      << gxtest::read_file(dir + "/info");
  EXPECT_EQ(gxtest::read_file(dir + "/info").find("bitmaps 0\n"), 0u)
      << gxtest::read_file(dir + "/info");
  // The image as cells: glyphs in the rows and columns it covers.
  ASSERT_TRUE(tm.wait_text("\xe2\x96"));  // a block element, U+2580 onwards
  std::string screen;
  ASSERT_TRUE(tm.capture(screen));
  for (const auto& [cmd, file] :
       {std::pair{'n', "/frame-1"}, {'n', "/frame-2"}, {'q', "/stopped"}}) {
    ASSERT_TRUE(gxtest::command_file(dir, cmd));
    ASSERT_TRUE(gxtest::wait_file(dir + file, gxtest::Millis{5000}));
  }
  ASSERT_TRUE(tm.kill_server());
  const std::string bytes = gxtest::read_file(raw);
  EXPECT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.find("\x1bP"), std::string::npos) << gxtest::escape_bytes(bytes.substr(0, 400));
  EXPECT_EQ(bytes.find("\x1b_"), std::string::npos) << gxtest::escape_bytes(bytes.substr(0, 400));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
