// Keys and mouse reports as libvterm encodes them, read by the input layer of a program
// running in the test terminal.
#include <glyphane/gxkeys.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vtpty.h"

namespace {

const std::string kProgram = GX_TEST_BINARY_DIR "/progs/inputkeys";

// Builds the line the report must hold for one event: the id in hex, three modifier flags, then
// the event type and cell. Ctrl+K with no type or position, event_line('K', 0, 0, 1), gives "0x4b
// a0s0c1 t0 y0 x0". A change to this format has to be matched by the program that writes the
// report.
std::string event_line(uint32_t id, bool alt, bool shift, bool ctrl, int evtype = 0, int y = 0,
                       int x = 0) {
  char buf[96];
  snprintf(buf, sizeof(buf), "0x%x a%ds%dc%d t%d y%d x%d", id, alt, shift, ctrl, evtype, y, x);
  return buf;
}

// Gives each test its own temporary directory, so a report left by one run can't be read as the
// result of another.
class InputVt : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/gxinputvt-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override {
    // The report goes first: rmdir removes only an empty directory.
    unlink(report().c_str());
    rmdir(dir.c_str());
  }
  [[nodiscard]] std::string report() const { return dir + "/report"; }
  [[nodiscard]] std::vector<std::string> lines() const {
    // A report that was never written opens as a failed stream and gives no lines, so the caller's
    // comparison fails rather than this helper.
    std::ifstream in(report());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(InputVt, KeysAsTheTerminalEncodesThem) {
  struct Case {
    const char* name;
    VTermKey key;  // VTERM_KEY_NONE: the character c
    uint32_t c;
    VTermModifier mod;
    uint32_t id;
    bool alt, shift, ctrl;
  };
  // The expected id is not always the character sent: ctrl+k arrives as the control byte 0x0b,
  // which carries no letter case, and is expected back as 'K'. Alt+v keeps its lower case.
  const Case cases[] = {
      {"up", VTERM_KEY_UP, 0, VTERM_MOD_NONE, GXKEY_UP, 0, 0, 0},
      {"ctrl up", VTERM_KEY_UP, 0, VTERM_MOD_CTRL, GXKEY_UP, 0, 0, 1},
      {"shift left", VTERM_KEY_LEFT, 0, VTERM_MOD_SHIFT, GXKEY_LEFT, 0, 1, 0},
      {"alt down", VTERM_KEY_DOWN, 0, VTERM_MOD_ALT, GXKEY_DOWN, 1, 0, 0},
      {"home", VTERM_KEY_HOME, 0, VTERM_MOD_NONE, GXKEY_HOME, 0, 0, 0},
      {"ctrl end", VTERM_KEY_END, 0, VTERM_MOD_CTRL, GXKEY_END, 0, 0, 1},
      {"insert", VTERM_KEY_INS, 0, VTERM_MOD_NONE, GXKEY_INS, 0, 0, 0},
      {"delete", VTERM_KEY_DEL, 0, VTERM_MOD_NONE, GXKEY_DEL, 0, 0, 0},
      {"page down", VTERM_KEY_PAGEDOWN, 0, VTERM_MOD_NONE, GXKEY_PGDOWN, 0, 0, 0},
      {"shift page up", VTERM_KEY_PAGEUP, 0, VTERM_MOD_SHIFT, GXKEY_PGUP, 0, 1, 0},
      {"F1", static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)), 0, VTERM_MOD_NONE, GXKEY_F01, 0, 0, 0},
      {"shift F2", static_cast<VTermKey>(VTERM_KEY_FUNCTION(2)), 0, VTERM_MOD_SHIFT, GXKEY_F02, 0,
       1, 0},
      {"ctrl F4", static_cast<VTermKey>(VTERM_KEY_FUNCTION(4)), 0, VTERM_MOD_CTRL, GXKEY_F04, 0, 0,
       1},
      {"F5", static_cast<VTermKey>(VTERM_KEY_FUNCTION(5)), 0, VTERM_MOD_NONE, GXKEY_F05, 0, 0, 0},
      {"alt F12", static_cast<VTermKey>(VTERM_KEY_FUNCTION(12)), 0, VTERM_MOD_ALT, GXKEY_F12, 1, 0,
       0},
      {"enter", VTERM_KEY_ENTER, 0, VTERM_MOD_NONE, GXKEY_ENTER, 0, 0, 0},
      {"backspace", VTERM_KEY_BACKSPACE, 0, VTERM_MOD_NONE, GXKEY_BACKSPACE, 0, 0, 0},
      {"tab", VTERM_KEY_TAB, 0, VTERM_MOD_NONE, 9, 0, 0, 0},
      {"letter", VTERM_KEY_NONE, 'w', VTERM_MOD_NONE, 'w', 0, 0, 0},
      {"ctrl letter", VTERM_KEY_NONE, 'k', VTERM_MOD_CTRL, 'K', 0, 0, 1},
      {"alt letter", VTERM_KEY_NONE, 'v', VTERM_MOD_ALT, 'v', 1, 0, 0},
      {"non-ascii letter", VTERM_KEY_NONE, 0x3bb, VTERM_MOD_NONE, 0x3bb, 0, 0, 0},
  };
  gxtest::Vt vt({.rows = 12, .cols = 50});
  ASSERT_TRUE(vt.start(std::vector<std::string>{kProgram, report()}));
  // Nothing is typed until the program says it is ready to read.
  ASSERT_TRUE(vt.wait_text("ready"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.key == VTERM_KEY_NONE ? vt.unichar(c.c, c.mod) : vt.key(c.key, c.mod));
  }
  // 'q' ends the program and is itself reported, so it adds a line to the report.
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish());
  const std::vector<std::string> got = lines();
  // The 22 keys lie between the startup line and the closing 'q', so 24 lines are due. The
  // assertion also keeps the indexing below within bounds.
  ASSERT_EQ(std::size(cases) + 2, got.size()) << vt.describe();
  EXPECT_EQ("startup 0 0", got[0]);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(event_line(c.id, c.alt, c.shift, c.ctrl), got[i + 1]) << c.name;
  }
}

TEST_F(InputVt, MouseReports) {
  gxtest::Vt vt({.rows = 12, .cols = 50});
  ASSERT_TRUE(vt.start(std::vector<std::string>{kProgram, report(), "-m"}));
  ASSERT_TRUE(vt.wait_text("ready"));
  ASSERT_TRUE(vt.mouse_move(3, 7));
  ASSERT_TRUE(vt.mouse_button(1, true));
  ASSERT_TRUE(vt.mouse_move(4, 9));
  // Button calls carry no position: the release is expected at 4, 9, where the last move left the
  // pointer.
  ASSERT_TRUE(vt.mouse_button(1, false, VTERM_MOD_CTRL));
  ASSERT_TRUE(vt.mouse_button(4, true));
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish());
  // Mode 1003 asks the terminal for every pointer motion, even with no button down, and 1006 for
  // the SGR form of the reports.
  EXPECT_NE(std::string::npos, vt.output().find("\x1b[?1003;1006h"));
  const std::vector<std::string> got = lines();
  const std::vector<std::string> want = {
      "startup 0 0",
      event_line(GXKEY_MOTION, 0, 0, 0, GXTYPE_RELEASE, 3, 7),
      event_line(GXKEY_BUTTON1, 0, 0, 0, GXTYPE_PRESS, 3, 7),
      event_line(GXKEY_BUTTON1, 0, 0, 0, GXTYPE_PRESS, 4, 9),  // dragged
      event_line(GXKEY_BUTTON1, 0, 0, 1, GXTYPE_RELEASE, 4, 9),
      event_line(GXKEY_SCROLL_UP, 0, 0, 0, GXTYPE_PRESS, 4, 9),
      event_line('q', 0, 0, 0),
  };
  // Comparing whole lists also catches an extra, missing or reordered event.
  EXPECT_EQ(want, got) << vt.describe();
}

}  // namespace
