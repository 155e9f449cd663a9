// programs.h: what the tests of the utility programs share: running one in the test terminal
// under a shell that compares `stty -g` before and after it, ending one with SIGTERM while
// its start-up waits for an answer that never comes, and running one with its output a pipe
// or a file, or its input /dev/null.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "vtpty.h"

namespace progtest {

using gxtest::Millis;
using gxtest::Vt;

// The built program `name` (gxsysinfo, glyphane-info, glyphane-input).
inline std::string program(const char* name) {
  return std::string(GX_TEST_BINARY_DIR) + "/../" + name;
}

// The shell that runs the program (its arguments follow) and then prints its exit status and
// whether the terminal's settings are as they were: "\nRC=N STTY=same".
inline std::vector<std::string> checked(const std::string& prog,
                                        const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {
      "sh", "-c",
      "b=$(stty -g); \"$@\"; rc=$?; a=$(stty -g); "
      "if [ \"$b\" = \"$a\" ]; then s=same; else s=changed; fi; printf '\\nRC=%d STTY=%s\\n' "
      "$rc $s; read -r _",
      "sh", prog};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// After checked(): the program ended with status rc and left the terminal as it found it:
// settings, normal screen, cursor shown. Sends the key the shell waits for, then finishes.
inline testing::AssertionResult restored(Vt& vt, int rc) {
  const std::string want = "RC=" + std::to_string(rc) + " STTY=same";
  testing::AssertionResult seen = vt.wait_text(want);
  if (!seen) {
    return seen;
  }
  if (vt.altscreen()) {
    return testing::AssertionFailure() << "left on the alternate screen\n" << vt.describe();
  }
  if (!vt.cursor_visible()) {
    return testing::AssertionFailure() << "left the cursor hidden\n" << vt.describe();
  }
  testing::AssertionResult sent = vt.send("\n");
  if (!sent) {
    return sent;
  }
  return vt.finish(0);
}

// Starts prog under a shell and ends it with SIGTERM once its output holds `when`; the
// terminal is then as it was found. On a mute terminal, which answers nothing, start-up waits
// for the device attributes forever: `when` the DA1 query is written, it is still starting.
inline testing::AssertionResult sigterm_when(const std::string& prog, bool mute,
                                             const std::string& when) {
  Vt vt({.mute = mute});
  testing::AssertionResult started = vt.start(
      {"sh", "-c",
       "b=$(stty -g); \"$0\" < /dev/tty & echo \"PID=$!.\"; wait $!; rc=$?; a=$(stty -g); "
       "if [ \"$b\" = \"$a\" ]; then s=same; else s=changed; fi; printf '\\nRC=%d STTY=%s\\n' "
       "$rc $s",
       prog});
  if (!started) {
    return started;
  }
  testing::AssertionResult pid_seen = vt.wait_output(".");
  if (!pid_seen) {
    return pid_seen;
  }
  const size_t at = vt.output().find("PID=");
  if (at == std::string::npos) {
    return testing::AssertionFailure() << "no pid\n" << vt.describe();
  }
  const pid_t pid = static_cast<pid_t>(atol(vt.output().c_str() + at + 4));
  testing::AssertionResult asked = vt.wait_output(when);
  if (!asked) {
    return asked;
  }
  kill(pid, SIGTERM);
  testing::AssertionResult ended = vt.wait_text("RC=143 STTY=same");
  if (!ended) {
    return ended;
  }
  if (!vt.cursor_visible() || vt.altscreen()) {
    return testing::AssertionFailure() << "screen or cursor not restored\n" << vt.describe();
  }
  return vt.finish(0);
}

inline testing::AssertionResult sigterm_during_startup(const std::string& prog) {
  return sigterm_when(prog, true, "\x1b[c");
}

// "-x" and "-v -v": the usage line on standard error, status 1, nothing on standard output.
inline void refuses_bad_arguments(const std::string& prog) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{prog, "-x"}, std::vector<std::string>{prog, "-v", "-v"}}) {
    const gxtest::CommandResult r = gxtest::run_command(args, Millis{5000});
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.err, "usage: " + prog + " [ -v ]\n");
    EXPECT_EQ(r.out, "");
  }
}

// With standard input /dev/null and output a pipe, and with output a file: status 1, a
// message on standard error, nothing on standard output, no hang.
inline void refuses_without_a_terminal(const std::string& prog) {
  const gxtest::CommandResult piped = gxtest::run_command({prog}, Millis{10000});
  EXPECT_EQ(piped.exit_code(), 1) << piped.describe();
  EXPECT_EQ(piped.out, "");
  EXPECT_NE(piped.err, "");

  char path[] = "/tmp/gx-prog-out-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  Vt vt;
  ASSERT_TRUE(vt.start({"sh", "-c", "\"$0\" > \"$1\"; printf 'RC=%d\\n' $?", prog, path}));
  ASSERT_TRUE(vt.wait_text("RC=1"));
  ASSERT_TRUE(vt.finish(0));
  EXPECT_EQ(gxtest::read_file(path), "");
  EXPECT_NE(vt.stderr_output(), "");
  unlink(path);
}

}  // namespace progtest
