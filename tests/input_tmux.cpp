// Keys typed into a real terminal: tmux sends them to a program that prepares the console,
// runs the input layer and reports every event it reads.
#include <glyphane/gxkeys.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command.h"
#include "recorded_keys.h"
#include "tmux.h"

namespace {

const std::string kProgram = GX_TEST_BINARY_DIR "/progs/inputkeys";

std::string event_line(uint32_t id, bool alt, bool shift, bool ctrl) {
  char buf[80];
  snprintf(buf, sizeof(buf), "0x%x a%ds%dc%d t0 y0 x0", id, alt, shift, ctrl);
  return buf;
}

using gxtest::ReportDir;

TEST(InputTmux, KeysArriveAsTheirEvents) {
  struct Case {
    std::string key;  // a tmux key name, or literal text when `text`
    bool text;
    uint32_t id;
    bool alt, shift, ctrl;
  };
  const Case cases[] = {
      {"Up", false, GXKEY_UP, 0, 0, 0},
      {"Down", false, GXKEY_DOWN, 0, 0, 0},
      {"Left", false, GXKEY_LEFT, 0, 0, 0},
      {"Right", false, GXKEY_RIGHT, 0, 0, 0},
      {"F1", false, GXKEY_F01, 0, 0, 0},
      {"F2", false, GXKEY_F02, 0, 0, 0},
      {"F3", false, GXKEY_F03, 0, 0, 0},
      {"F4", false, GXKEY_F04, 0, 0, 0},
      {"F5", false, GXKEY_F05, 0, 0, 0},
      {"F6", false, GXKEY_F06, 0, 0, 0},
      {"F7", false, GXKEY_F07, 0, 0, 0},
      {"F8", false, GXKEY_F08, 0, 0, 0},
      {"F9", false, GXKEY_F09, 0, 0, 0},
      {"F10", false, GXKEY_F10, 0, 0, 0},
      {"F11", false, GXKEY_F11, 0, 0, 0},
      {"F12", false, GXKEY_F12, 0, 0, 0},
      {"Home", false, GXKEY_HOME, 0, 0, 0},
      {"End", false, GXKEY_END, 0, 0, 0},
      {"PPage", false, GXKEY_PGUP, 0, 0, 0},
      {"NPage", false, GXKEY_PGDOWN, 0, 0, 0},
      {"S-Up", false, GXKEY_UP, 0, 1, 0},
      {"C-Right", false, GXKEY_RIGHT, 0, 0, 1},
      {"C-Home", false, GXKEY_HOME, 0, 0, 1},
      {"S-F1", false, GXKEY_F01, 0, 1, 0},
      {"C-a", false, 'A', 0, 0, 1},
      {"C-e", false, 'E', 0, 0, 1},
      {"C-c", false, 'C', 0, 0, 1},
      {"M-x", false, 'x', 1, 0, 0},
      {"M-a", false, 'a', 1, 0, 0},
      {"Enter", false, GXKEY_ENTER, 0, 0, 0},
      {"BSpace", false, GXKEY_BACKSPACE, 0, 0, 0},
      {"\xc3\xa9", true, 0xe9, 0, 0, 0},   // é
      {"\xd0\x96", true, 0x416, 0, 0, 0},  // Ж
  };
  ReportDir dir;
  gxtest::Tmux tm({.rows = 10, .cols = 60});
  ASSERT_TRUE(tm.start({kProgram, dir.path()}));
  ASSERT_TRUE(tm.wait_text("ready"));
  std::vector<std::string> want;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(c.text ? tm.send_text(c.key) : tm.send_keys({c.key}));
    want.push_back(c.key + " " + event_line(c.id, c.alt, c.shift, c.ctrl));
  }
  ASSERT_TRUE(tm.send_keys({"q"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(0, tm.exit_status()) << tm.screen();
  const std::vector<std::string> lines = dir.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("startup 0 0", lines[0]);  // tmux answered the cursor request
  ASSERT_EQ(want.size() + 2, lines.size()) << tm.screen();
  for (size_t i = 0; i < want.size(); ++i) {
    const std::string& w = want[i];
    EXPECT_EQ(w.substr(w.find(' ') + 1), lines[i + 1]) << "after " << w.substr(0, w.find(' '));
  }
  EXPECT_EQ(event_line('q', 0, 0, 0), lines.back());
}

// Whether the key's bytes alone leave the decoder waiting for more (a lone Escape, Alt+[):
// it decides after the escape grace, and a key right behind it would become part of it.
[[nodiscard]] bool waits_for_more(std::string_view b) {
  return b == "\x1b" || b == "\x1b\x1b" ||
         (b.size() == 2 && b[0] == '\x1b' && std::string_view("[]_PO").find(b[1]) != b.npos);
}

// The same keys sent by a real tmux, by name, to a program that runs the input thread: each
// arrives as its one event. Keys go in batches of one tmux command, as fast typing would send
// them; a key that leaves the decoder waiting goes alone, once the keys before it arrived.
TEST(InputTmux, RecordedKeysSentByName) {
  ReportDir dir;
  gxtest::Tmux tm({.rows = 10, .cols = 60});
  ASSERT_TRUE(tm.start({kProgram, dir.path()}));
  ASSERT_TRUE(tm.wait_text("ready"));
  // The events reported so far: the lines after the start-up line.
  const auto lines = [&dir] {
    std::vector<std::string> out = dir.lines();
    if (!out.empty()) {
      out.erase(out.begin());
    }
    return out;
  };
  std::vector<const gxtest::Recorded*> sent;
  std::vector<std::string> batch;
  // Sends the batch and waits (at most 2 s) until every key sent so far was reported.
  const auto flush = [&]() -> testing::AssertionResult {
    if (!batch.empty()) {
      if (testing::AssertionResult r = tm.send_keys(batch); !r) {
        return r;
      }
      batch.clear();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (lines().size() < sent.size()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return testing::AssertionFailure() << lines().size() << " events for " << sent.size()
                                           << " keys, the last " << sent.back()->name;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return testing::AssertionSuccess();
  };
  for (const gxtest::Recorded& r : gxtest::RECORDED) {
    const std::string_view name(r.name);
    if (!name.starts_with("tmux ")) {
      continue;
    }
    if (waits_for_more(r.bytes)) {
      ASSERT_TRUE(flush());
      batch.emplace_back(name.substr(5));
      sent.push_back(&r);
      ASSERT_TRUE(flush());
    } else {
      batch.emplace_back(name.substr(5));
      sent.push_back(&r);
    }
  }
  ASSERT_TRUE(flush());
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i]->name);
    char want[80];
    snprintf(want, sizeof(want), "0x%x a%ds%dc%d t0 y0 x0", sent[i]->id, sent[i]->alt,
             sent[i]->shift, sent[i]->ctrl);
    EXPECT_EQ(got[i], want);
  }
  EXPECT_GT(sent.size(), 300u);
  ASSERT_TRUE(tm.send_keys({"q"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
}

}  // namespace
