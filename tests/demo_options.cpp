// glyphane-demo's command line: what each option refuses, with its message, the usage on
// standard error and status 1; what it accepts runs (an empty demo string runs nothing).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "demotest.h"
#include "vtpty.h"

namespace {

using gxtest::kDemo;
using gxtest::Millis;

TEST(DemoOptions, Refused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-d", "-1"}, "Invalid multiplier: -1.000000\n"},
      {{"-d", "nan"}, "Invalid multiplier: nan\n"},
      {{"-d", "inf"}, "Invalid multiplier: inf\n"},
      {{"-d", "2e10"}, "Invalid multiplier: 20000000000.000000\n"},
      {{"-d", "fast"}, "Couldn't get a float from fast\n"},
      {{"-l", "8"}, "Invalid log level: 8\n"},
      {{"-l", "-2"}, "Invalid log level: -2\n"},
      {{"-l", "loud"}, "Couldn't get an int from loud\n"},
      {{"-m", "1", "-m", "2"}, "Provided margins twice!\n"},
      {{"ab", "cd"}, "Extra argument: cd\n"},
      {{"ab", "cd", "ef"}, "Extra argument: cd\n"},
      {{"p"}, "Invalid demo letter: p\n"},
      {{"aA"}, "Invalid demo letter: A\n"},
      {{"1"}, "Invalid demo letter: 1\n"},
      {{"-J", "/nonexistent/dir/out.json"},
       "Error opening /nonexistent/dir/out.json for JSON (No such file or directory?)\n"},
      {{"-J", "/dev/null", "-J", "/dev/null"}, "Supplied -J twice: /dev/null\n"},
      {{"-z"}, "invalid option -- 'z'\n"},
      {{"-m", "-1"}, ""},  // the library names the bad margin
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kDemo};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    const gxtest::CommandResult r = gxtest::run_command(argv, Millis{10000});
    EXPECT_EQ(r.exit_code(), 1) << r.describe();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;  // the usage follows
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);  // plain: standard error is no terminal
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST(DemoOptions, Accepted) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"-d", "2.5", ""}, 0},
      {{"-d", "0", ""}, 0},
      {{"-l", "-1", ""}, 0},
      {{"-l", "7", "-d", "0", "q"}, 0},
      {{"-m", "0", "-m", "2", ""}, 0},
      {{"-m", "1,1,1,1", "-d", "0", "q"}, 0},
      {{"-c", "-d", "0", "qqq"}, 0},
      // a full disk is a failed JSON summary, seen when the file is flushed and closed
      {{"-J", "/dev/full", ""}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kDemo};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    gxtest::Vt vt({.rows = 30, .cols = 90});  // room for the standard plane inside margins
    ASSERT_TRUE(vt.start(argv));
    EXPECT_TRUE(vt.finish(c.status, Millis{15000})) << vt.stderr_output();
    EXPECT_EQ(vt.stderr_output().find("usage: "), std::string::npos) << vt.stderr_output();
  }
}

// TERM goes into the JSON summary escaped: quotes, backslashes and control characters would
// otherwise end the string or add keys. Unset, it reads "(null)".
TEST(DemoOptions, JsonTerm) {
  struct Case {
    const char* name;
    std::optional<std::string> term;
    const char* want;
  };
  const Case cases[] = {
      {"plain", "xterm-256color", "xterm-256color"},
      {"quotes and keys", "x\",\"rows\":\"1", "x\",\"rows\":\"1"},
      {"backslash", "back\\slash", "back\\slash"},
      {"control character", "tab\there", "tab\there"},
      {"unset", std::nullopt, "(null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxtest::ReportDir dir;
    gxtest::Vt vt({.rows = 24, .cols = 80, .env = {{"TERM", c.term}}});
    ASSERT_TRUE(vt.start({kDemo, "-J", dir.path(), "-d", "0", "q"}));
    ASSERT_TRUE(vt.finish(0, Millis{15000}));
    const gxtest::CommandResult jq = gxtest::run_command(
        {"jq", "-j", ".\"glyphane-demo\" | .TERM, \" \", .rows", dir.path()}, Millis{5000});
    ASSERT_TRUE(jq.ok()) << jq.describe() << gxtest::read_file(dir.path());
    EXPECT_EQ(jq.out, std::string(c.want) + " 24");
  }
}

TEST(DemoOptions, VersionAndPlainUsage) {
  const gxtest::CommandResult v = gxtest::run_command({kDemo, "-V"}, Millis{5000});
  EXPECT_TRUE(v.ok()) << v.describe();
  EXPECT_EQ(v.out, "glyphane-demo version 2.4.97\n");
  const gxtest::CommandResult lv = gxtest::run_command({kDemo, "--version"}, Millis{5000});
  EXPECT_EQ(lv.out, v.out);
  // Piped through cat in the C locale: no colours, the circled letters all the same.
  const gxtest::CommandResult h =
      gxtest::run_command({"sh", "-c", "LANG=C LC_ALL=C \"$0\" -h | cat", kDemo}, Millis{5000});
  ASSERT_TRUE(h.ok()) << h.describe();
  EXPECT_EQ(h.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(h.out.rfind("usage: " + kDemo + "  [ -hVkc ]  [ -m margins ] ", 0), 0u) << h.out;
  EXPECT_NE(h.out.find("\n ⓐ nimate  ⓑ ox      ⓒ obalt   ⓓ ragon   ⓔ agle    \n"),
            std::string::npos)
      << h.out;
  EXPECT_NE(h.out.find(" -d: delay multiplier (non-negative float)\n"), std::string::npos);
  EXPECT_NE(h.out.find(" -p: data file path (default: "), std::string::npos);
  const gxtest::CommandResult lh =
      gxtest::run_command({"sh", "-c", "\"$0\" --help | cat", kDemo}, Millis{5000});
  EXPECT_EQ(lh.out, h.out);
}

}  // namespace
