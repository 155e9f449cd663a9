// Direct mode outside the test terminal: streams that are no terminal refuse to start before
// writing a byte; a whole program under tmux writes styled lines, a box and a gradient in
// place, prints plainly into pipes and files, and reads edited lines from keys tmux sends,
// leaving the shell's terminal as it found it after a normal end and after Ctrl+C.
#include <glyphane/direct.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "internal.h"
#include "tmux.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;
using gxtest::Tmux;
using gxtest::Vt;
using gxtest::VtInput;

// ---- streams that are no terminal ----

struct redirect_case {
  const char* name;
  VtInput in;
  bool stdout_is_pty;
  bool caller_file;  // the caller hands a stream on a file
  bool full;         // a full context instead of direct mode
  const char* message;
};

TEST(DirectPrograms, StreamsThatAreNoTerminalRefuseBeforeAnyByte) {
  const redirect_case cases[] = {
      {"output to /dev/null", VtInput::Pty, false, false, false, "couldn't get output handle"},
      {"input from /dev/null", VtInput::DevNull, true, false, false,
       "couldn't get input console mode"},
      {"input from a pipe", VtInput::Pipe, true, false, false, "couldn't get input console mode"},
      {"a caller's stream on a file", VtInput::Pty, true, true, false,
       "couldn't get output handle"},
      {"a full context on a file", VtInput::Pty, true, true, true, "couldn't get output handle"},
  };
  for (const redirect_case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt({.input = c.in, .stdout_to_pty = c.stdout_is_pty, .stty = true});
    ASSERT_TRUE(vt.start([c] {
      FILE* f = c.caller_file ? tmpfile() : nullptr;
      bool refused = false;
      if (c.full) {
        glyphane_options opts{};
        opts.loglevel = GXLOGLEVEL_ERROR;
        opts.flags = GXOPTION_SUPPRESS_BANNER;
        refused = glyphane_core_init(&opts, f) == nullptr;
      } else {
        refused = gxdirect_core_init(nullptr, f, GXDIRECT_OPTION_LOG_WARNINGS) == nullptr;
      }
      // Nothing went into the caller's file either.
      const long written = f ? ftell(f) : 0;
      if (f != nullptr) {
        fclose(f);
      }
      return refused && written == 0 ? 0 : 1;
    }));
    EXPECT_TRUE(vt.finish());
    EXPECT_NE(vt.stderr_output().find(c.message), std::string::npos) << vt.stderr_output();
    EXPECT_EQ(vt.output(), "");
    EXPECT_EQ(vt.stty(), vt.initial_stty());
  }
}

// A signal in the middle of reading a line: the handlers put the terminal back (settings,
// attributes, the cursor shown, the key modifiers reset exactly once) before it takes its
// course.
TEST(DirectPrograms, SignalsInAReadlineRestoreTheTerminal) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    // The test answers as a terminal itself (libvterm's answers muted): the cursor report,
    // then the device attributes.
    Vt vt({.mute = true, .stty = true});
    ASSERT_TRUE(vt.start([] {
      gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);
      if (d == nullptr) {
        return 2;
      }
      (void)gxdirect_readline(d, "> ");
      return 3;  // never reached: the signal ends the program
    }));
    const std::string before = vt.initial_stty();
    ASSERT_TRUE(vt.wait_output("\x1b[c"));
    ASSERT_TRUE(vt.send("\x1b[1;1R\x1b[?62c"));
    ASSERT_TRUE(vt.wait_output("> \x1b[6n"));
    ASSERT_TRUE(vt.send("\x1b[1;3Rx"));
    ASSERT_TRUE(vt.wait_output("\x1b[1;3Hx"));
    ASSERT_EQ(kill(vt.pid(), sig), 0);
    ASSERT_TRUE(vt.wait_exit());
    EXPECT_EQ(vt.term_signal(), sig) << vt.describe();
    EXPECT_EQ(vt.stty(), before);
    const std::string& out = vt.output();
    const size_t restore = out.rfind("\x1b[39;49m\x1b[0m");
    ASSERT_NE(restore, std::string::npos) << gxtest::escape_bytes(out);
    EXPECT_NE(out.find("\x1b[?25h", restore), std::string::npos) << gxtest::escape_bytes(out);
    size_t resets = 0;
    for (size_t at = out.find("\x1b[>2m\x1b[>4m"); at != std::string::npos;
         at = out.find("\x1b[>2m\x1b[>4m", at + 1)) {
      ++resets;
    }
    EXPECT_EQ(resets, 1u) << gxtest::escape_bytes(out);
  }
}

// ---- whole programs under tmux ----

const std::string kProg = std::string(GX_TEST_BINARY_DIR) + "/progs/directlines";

// A private directory for the files a test's commands write.
class scratch_dir {
 public:
  scratch_dir() {
    char tmpl[] = "/tmp/gxdirect.XXXXXX";
    path_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~scratch_dir() {
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  [[nodiscard]] std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(DirectPrograms, StyledLinesABoxAndAGradientInTmux) {
  scratch_dir dir;
  Tmux tm({.rows = 20, .cols = 60});
  ASSERT_TRUE(tm.start({"seq 1 3; stty -g > " + dir.file("a") + "; " + kProg +
                        " print; stty -g > " + dir.file("b")}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
  EXPECT_EQ(tm.screen(), "1\n2\n3\nred plain\nbold\n╭────╮\n│    │\n╰────╯\n########\nend");
  const std::string esc = tm.screen(true);
  EXPECT_NE(esc.find("\x1b[38;2;255;0;0mred"), std::string::npos) << gxtest::escape_bytes(esc);
  EXPECT_NE(esc.find("\x1b[1m"), std::string::npos) << gxtest::escape_bytes(esc);
  EXPECT_NE(esc.find("48;2;0;0;128"), std::string::npos) << gxtest::escape_bytes(esc);
  // The gradient's last step falls one short of pure red.
  EXPECT_NE(esc.find("38;2;223;0;0m#"), std::string::npos) << gxtest::escape_bytes(esc);
  const std::string a = gxtest::read_file(dir.file("a"));
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(gxtest::read_file(dir.file("b")), a);
}

// Where direct mode cannot start, the program prints plainly: nothing but its text reaches a
// pipe or a file, and the terminal sees nothing of start-up.
TEST(DirectPrograms, PlainTextIntoPipesAndFiles) {
  scratch_dir dir;
  Tmux tm({.rows = 10, .cols = 60});
  ASSERT_TRUE(tm.start({kProg + " print | cat -v; " + kProg + " print > " + dir.file("out")}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
  EXPECT_EQ(tm.screen(), "plain: red\nplain: bold\nplain: end");
  EXPECT_EQ(gxtest::read_file(dir.file("out")), "plain: red\nplain: bold\nplain: end\n");
}

// The cursor's push and pop, as a real terminal takes them.
TEST(DirectPrograms, PushAndPopInTmux) {
  Tmux tm({.rows = 10, .cols = 40});
  ASSERT_TRUE(tm.start({kProg, "pushpop"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
  EXPECT_EQ(tm.screen(), "start\n     away\n\n   back");
}

// ---- reading lines under tmux ----

// Starts `directlines read` below three lines of earlier output, with the terminal settings
// saved before and after; Ctrl+C ends only the program.
testing::AssertionResult start_reader(Tmux& tm, const scratch_dir& dir, int blank_rows = 0) {
  std::string cmd = "seq 1 3; ";
  for (int i = 0; i < blank_rows; ++i) {
    cmd += "echo; ";
  }
  cmd += "stty -g > " + dir.file("a") + "; trap true INT; " + kProg + " read " + dir.file("r") +
         "; stty -g > " + dir.file("b");
  if (auto r = tm.start({cmd}); !r) {
    return r;
  }
  return tm.wait_text("\n>");  // the prompt "> " at the start of a row
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    const size_t nl = s.find('\n', at);
    out.push_back(s.substr(at, nl - at));
    at = nl == std::string::npos ? s.size() : nl + 1;
  }
  return out;
}

TEST(DirectPrograms, EditedLinesFromTmuxKeys) {
  scratch_dir dir;
  Tmux tm({.rows = 24, .cols = 80});
  ASSERT_TRUE(start_reader(tm, dir));
  struct Step {
    std::vector<std::string> keys;  // tmux key names
    const char* text;               // or literal text
  };
  const Step steps[] = {
      {{}, "abc"},
      {{"Left", "Left", "BSpace", "Home", "Right", "Right", "Right", "Right", "Right"}, nullptr},
      {{"C-a"}, nullptr},
      {{}, "<"},
      {{"C-e"}, nullptr},
      {{}, ">"},
      {{"Up", "Down", "IC", "DC", "C-d", "Tab"}, nullptr},
      {{"Enter"}, nullptr},
      {{}, "\xc3\xa9"},
      {{}, "\xe4\xb8\x96\xe7\x95\x8c"},
      {{"Left"}, nullptr},
      {{}, "|"},
      {{"Enter"}, nullptr},
      {{}, "gone"},
      {{"BSpace", "BSpace", "BSpace", "BSpace", "Enter"}, nullptr},
      {{"C-d"}, nullptr},
  };
  for (const Step& s : steps) {
    if (s.text) {
      ASSERT_TRUE(tm.send_text(s.text));
    } else {
      ASSERT_TRUE(tm.send_keys(s.keys));
    }
  }
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
  EXPECT_EQ(gxtest::read_file(dir.file("r")), "<bc>\n\xc3\xa9\xe4\xb8\x96|\xe7\x95\x8c\n\nEND\n");
  const std::vector<std::string> screen = lines_of(tm.screen());
  ASSERT_GE(screen.size(), 7u) << tm.screen();
  EXPECT_EQ(screen[0], "1");
  EXPECT_EQ(screen[2], "3");
  EXPECT_EQ(screen[3], "> <bc>");
  EXPECT_EQ(screen[4], "> \xc3\xa9\xe4\xb8\x96|\xe7\x95\x8c");
  EXPECT_EQ(screen[5], ">");  // the erased word left nothing behind
  EXPECT_EQ(gxtest::read_file(dir.file("b")), gxtest::read_file(dir.file("a")));
}

// Between é and 世界 the cursor stands in the column after é, and after Left before 界.
TEST(DirectPrograms, TheCursorColumnInTmux) {
  scratch_dir dir;
  Tmux tm({.rows = 10, .cols = 40});
  ASSERT_TRUE(start_reader(tm, dir));
  ASSERT_TRUE(tm.send_text("\xc3\xa9\xe4\xb8\x96\xe7\x95\x8c"));
  ASSERT_TRUE(tm.wait_text("> \xc3\xa9\xe4\xb8\x96\xe7\x95\x8c"));
  // The pane's cursor, polled until it is `want` or five seconds pass.
  auto cursor_becomes = [&tm](const std::string& want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string at;
    while ((at = tm.tmux({"display", "-p", "-t", "gx", "#{cursor_y} #{cursor_x}"}).out) != want &&
           std::chrono::steady_clock::now() < deadline) {
      usleep(10000);
    }
    return at;
  };
  ASSERT_TRUE(tm.send_keys({"Left"}));
  EXPECT_EQ(cursor_becomes("3 5\n"), "3 5\n");
  ASSERT_TRUE(tm.send_keys({"Left", "Left"}));
  EXPECT_EQ(cursor_becomes("3 2\n"), "3 2\n");
  ASSERT_TRUE(tm.send_keys({"Enter", "C-d"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(gxtest::read_file(dir.file("r")), "\xc3\xa9\xe4\xb8\x96\xe7\x95\x8c\nEND\n");
}

// A paste of 1000 characters (past both growths of the line's first buffer): with room below
// and from the last row, the result is exact and the prompt and the rows above stay whole.
TEST(DirectPrograms, AThousandCharacterPaste) {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += static_cast<char>('a' + i % 26);
  }
  for (const int blank : {0, 20}) {
    SCOPED_TRACE(blank ? "from the last row" : "with room below");
    scratch_dir dir;
    Tmux tm({.rows = 24, .cols = 80});
    ASSERT_TRUE(start_reader(tm, dir, blank));
    ASSERT_TRUE(tm.send_text(text));
    ASSERT_TRUE(tm.wait_text(text.substr(990), Millis{20000}));
    ASSERT_TRUE(tm.send_keys({"Enter", "C-d"}));
    ASSERT_TRUE(tm.wait_exit(Millis{20000}));
    EXPECT_EQ(gxtest::read_file(dir.file("r")), text + "\nEND\n");
    // The screen: (earlier lines,) the prompt and the text over 13 rows, the next prompt.
    std::string joined;
    const std::vector<std::string> screen = lines_of(tm.screen());
    size_t row = 0;
    while (row < screen.size() && screen[row].rfind("> ", 0) != 0) {
      ++row;
    }
    ASSERT_LT(row, screen.size()) << tm.screen();
    if (blank == 0) {
      EXPECT_EQ(row, 3u);
      EXPECT_EQ(screen[0], "1");
      EXPECT_EQ(screen[2], "3");
    }
    for (size_t r = row; r < row + 13 && r < screen.size(); ++r) {
      joined += screen[r];
    }
    EXPECT_EQ(joined, "> " + text);
    ASSERT_GT(screen.size(), row + 13);
    EXPECT_EQ(screen[row + 13], ">");
    EXPECT_EQ(gxtest::read_file(dir.file("b")), gxtest::read_file(dir.file("a")));
  }
}

// Ctrl+C ends the program; the terminal is restored and the shell goes on.
TEST(DirectPrograms, CtrlCEndsTheProgramAndRestoresTheTerminal) {
  scratch_dir dir;
  Tmux tm({.rows = 10, .cols = 60});
  ASSERT_TRUE(start_reader(tm, dir));
  ASSERT_TRUE(tm.send_text("half"));
  ASSERT_TRUE(tm.wait_text("> half"));
  ASSERT_TRUE(tm.send_keys({"C-c"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(gxtest::read_file(dir.file("r")), "");
  const std::string a = gxtest::read_file(dir.file("a"));
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(gxtest::read_file(dir.file("b")), a);
}

}  // namespace
