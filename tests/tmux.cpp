// The tmux harness: a program's output in the pane, keys and text reaching it, exit
// status, resizing, time limits, and the server always cleaned up.
#include "tmux.h"

#include <signal.h>

#include <filesystem>
#include <string>

namespace {

using gxtest::Millis;
using gxtest::Tmux;

// Reads keys byte by byte and shows each as cat -v does (^A, ^[, ^?), with signals on so
// that C-c ends it.
const std::vector<std::string> kShowKeys = {
    "sh", "-c", "stty -icanon -echo -icrnl && echo ready && exec cat -v"};

// The example at the top of tmux.h.
TEST(Tmux, HeaderExample) {
  gxtest::Tmux tm({.rows = 10, .cols = 40});
  ASSERT_TRUE(tm.start({"cat", "-v"}));
  ASSERT_TRUE(tm.send_text("hi"));
  ASSERT_TRUE(tm.send_keys({"C-a", "Enter"}));
  ASSERT_TRUE(tm.wait_text("hi^A"));
  // Enter has left the input line empty, so C-d reads as end of file and cat ends by itself with
  // status 0.
  ASSERT_TRUE(tm.send_keys({"C-d"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
}

TEST(Tmux, ProgramOutputShowsInThePane) {
  Tmux tm({.rows = 5, .cols = 30});
  // The doubled backslashes leave \n and \033 for the printf program to turn into bytes, so the
  // pane gets a real line break and a real bold escape.
  ASSERT_TRUE(tm.start({"printf", "hello\\n\\033[1mworld\\033[m"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_TRUE(tm.ended());
  EXPECT_EQ(tm.exit_status(), 0);
  EXPECT_EQ(tm.screen(), "hello\nworld");
  EXPECT_NE(tm.screen(true).find("\x1b[1mworld"), std::string::npos) << tm.screen(true);
}

TEST(Tmux, TextAndKeysReachTheProgram) {
  Tmux tm({.rows = 5, .cols = 60});
  ASSERT_TRUE(tm.start(kShowKeys));
  // Keys sent before stty has run would be echoed and Enter turned into a newline, so nothing is
  // sent until the program says it is ready.
  ASSERT_TRUE(tm.wait_text("ready"));
  struct Case {
    const char* key;
    const char* shown;
  };
  const Case cases[] = {
      {"C-a", "^A"},   {"M-x", "^[x"},   {"Up", "^[[A"},   {"F1", "^[OP"},
      {"Enter", "^M"}, {"BSpace", "^?"}, {"Escape", "^["},
  };
  std::string want;
  // Each round adds the key's form and a bar and waits for the whole text so far: ^A| and then
  // ^A|^[x|. A lost, doubled or reordered key therefore fails in its own round. All of it, with
  // the text below, is 43 characters and fits the 60 columns without wrapping.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(tm.send_keys({c.key}));
    ASSERT_TRUE(tm.send_text("|"));
    want += std::string(c.shown) + "|";
    ASSERT_TRUE(tm.wait_text(want));
  }
  // A leading -l is an option of tmux's own send-keys and a semicolon separates its commands, so
  // this text shows that send_text passes both on literally.
  ASSERT_TRUE(tm.send_text("-l text; not keys"));
  ASSERT_TRUE(tm.wait_text(want + "-l text; not keys"));
  ASSERT_TRUE(tm.send_keys({"C-c"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), -1);
  EXPECT_EQ(tm.exit_signal(), SIGINT);
}

TEST(Tmux, ExitStatusAndEnvironment) {
  Tmux tm({.rows = 3, .cols = 40, .env = {{"GXTEST_WORD", "carried"}}});
  ASSERT_TRUE(tm.start({"echo $GXTEST_WORD $TERM; exit 7"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 7);
  EXPECT_EQ(tm.screen(), "carried tmux-256color");
}

TEST(Tmux, ResizeReachesTheProgram) {
  Tmux tm({.rows = 10, .cols = 40});
  // A shell runs a trap only after its foreground command ends, but a signal interrupts wait at
  // once. Sleeping in the background lets the resize be answered without delay, and kill $p leaves
  // no sleep behind.
  ASSERT_TRUE(
      tm.start({"trap 'stty size; kill $p; exit 0' WINCH; echo ready; "
                "while :; do sleep 5 & p=$!; wait $p; done"}));
  ASSERT_TRUE(tm.wait_text("ready"));
  ASSERT_TRUE(tm.resize(8, 30));
  ASSERT_TRUE(tm.wait_text("8 30"));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
}

TEST(Tmux, HungWaitFailsWithTheLastScreenAndKillsTheServer) {
  Tmux tm({.rows = 4, .cols = 30});
  ASSERT_TRUE(tm.start({"echo visible; exec sleep 30"}));
  ASSERT_TRUE(tm.wait_text("visible"));
  const testing::AssertionResult r = tm.wait_text("never", Millis{200});
  EXPECT_FALSE(r);
  // The limit is put through scaled() before it is used, so the message is built from the scaled
  // number and not from 200.
  const std::string want = "timed out after " +
                           std::to_string(gxtest::scaled(Millis{200}).count()) +
                           " ms waiting for \"never\"";
  EXPECT_PRED_FORMAT2(testing::IsSubstring, want, r.message());
  EXPECT_PRED_FORMAT2(testing::IsSubstring, "0|visible|", r.message());
  EXPECT_FALSE(tm.server_running());
}

TEST(Tmux, ServerAndSocketGoAway) {
  std::string socket;
  {
    Tmux tm({.rows = 4, .cols = 20});
    ASSERT_TRUE(tm.start({"sleep", "30"}));
    socket = tm.socket();
    EXPECT_TRUE(tm.server_running());
    EXPECT_TRUE(std::filesystem::exists(socket));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(socket).parent_path()));
  const gxtest::CommandResult r =
      gxtest::run_command({"tmux", "-S", socket, "list-sessions"}, Millis{5000});
  EXPECT_FALSE(r.ok()) << r.out;
}

// ---- running commands ----

TEST(RunCommand, CapturesOutputStatusAndEnvironment) {
  // The form ${GXTEST_B-gone} falls back only for an unset variable, not an empty one, so it shows
  // that nullopt removes the variable.
  const gxtest::CommandResult r =
      gxtest::run_command({"sh", "-c", "echo out $GXTEST_A ${GXTEST_B-gone}; echo err >&2; exit 4"},
                          Millis{5000}, {{"GXTEST_A", "set"}, {"GXTEST_B", std::nullopt}});
  EXPECT_EQ(r.exit_code(), 4);
  EXPECT_EQ(r.out, "out set gone\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(r.timed_out);
}

TEST(RunCommand, KilledAtItsLimit) {
  const gxtest::CommandResult r = gxtest::run_command({"sleep", "30"}, Millis{100});
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.exited());
  EXPECT_PRED_FORMAT2(testing::IsSubstring, "killed by signal 9 at the time limit", r.describe());
}

TEST(RunCommand, MissingProgram) {
  const gxtest::CommandResult r = gxtest::run_command({"/nonexistent/gxtest"}, Millis{5000});
  EXPECT_FALSE(r.ok());
}

}  // namespace
