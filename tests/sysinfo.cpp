// gxsysinfo in the test terminal: its card shows the machine's own facts with the
// environment's variables set and unset, the swatch is four rows of the palette from column 8
// at 80 columns and absent at 63, a shell name carrying an escape fails the card without the
// escape reaching the terminal, unknown names print "?", every key has art within its bounds,
// and the terminal is left as it was found (normal end, SIGTERM during start-up, no terminal).
#include "sysinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "programs.h"
#include "tmux.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;
using gxtest::Vt;

const std::string kProg = progtest::program("gxsysinfo");

// What a command prints, without its trailing newline.
std::string output_of(const std::string& script) {
  const gxtest::CommandResult r = gxtest::run_command({"sh", "-c", script}, Millis{5000});
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') {
    out.pop_back();
  }
  return out;
}

struct Machine {
  std::string kernel = output_of("uname -s");
  std::string kernver = output_of("uname -r | cut -d. -f1,2");
  std::string machine = output_of("uname -m");
  std::string pretty = output_of(". /etc/os-release; printf %s \"$PRETTY_NAME\"");
  std::string cores = output_of("getconf _NPROCESSORS_ONLN");
  std::string user = output_of("id -un");
  std::string host = output_of("hostname");
};

// The row of the screen holding `text`, or -1.
int row_with(const Vt& vt, const std::string& text) {
  for (int r = 0; r < vt.rows(); ++r) {
    if (vt.row_text(r).find(text) != std::string::npos) {
      return r;
    }
  }
  return -1;
}

TEST(Sysinfo, TheCardShowsTheMachinesFacts) {
  const Machine m;
  ASSERT_EQ(m.machine, "x86_64") << "the architecture names below are amd64's";
  struct Case {
    const char* name;
    std::optional<std::string> shell, lang, desktop, term;
  };
  const Case cases[] = {
      {"every variable set", "/bin/testsh", "xx_YY.UTF-8", "TestDesk", "xterm-256color"},
      {"every variable unset", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt({.rows = 40,
           .env = {{"SHELL", c.shell},
                   {"LANG", c.lang},
                   {"XDG_CURRENT_DESKTOP", c.desktop},
                   {"TERM", c.term}}});
    ASSERT_TRUE(vt.start(progtest::checked(kProg)));
    ASSERT_TRUE(progtest::restored(vt, 0));
    const int top = row_with(vt, "[ " + m.user + "@" + m.host + " ]");
    ASSERT_GE(top, 0) << vt.screen_text();
    const std::string r1 = vt.row_text(top + 1);
    EXPECT_NE(r1.find(m.kernel + " " + m.kernver), std::string::npos) << r1;
    EXPECT_NE(r1.find(m.pretty), std::string::npos) << r1;
    const std::string r3 = vt.row_text(top + 3);
    EXPECT_NE(r3.find("DM: " + c.desktop.value_or("n/a")), std::string::npos) << r3;
    EXPECT_NE(r3.find("Shell: " + c.shell.value_or("n/a")), std::string::npos) << r3;
    const std::string r4 = vt.row_text(top + 4);
    // libvterm does not name itself: the terminal's name is TERM's, else "unknown".
    EXPECT_NE(r4.find("RGB TERM: " + c.term.value_or("unknown")), std::string::npos) << r4;
    EXPECT_NE(r4.find("LANG: " + c.lang.value_or("UTF-8")), std::string::npos) << r4;
    EXPECT_NE(vt.row_text(top + 5).find("amd64 (" + m.cores + " cores)"), std::string::npos);
    // The card's styles: the kernel underlined, the TERM letters bold in their colours.
    const int left = (80 - 72) / 2;
    EXPECT_EQ(vt.cell(top + 1, left + 1).underline, 1);
    const gxtest::Cell g = vt.cell(top + 4, left + 2);
    EXPECT_EQ(g.text, "G");
    EXPECT_TRUE(g.bold);
    EXPECT_EQ(g.fg, (gxtest::Rgb{160, 240, 160}));
  }
}

TEST(Sysinfo, TheSwatchIsFourRowsOfThePaletteAtEightyColumnsAndNoneAtSixtyThree) {
  {
    Vt vt({.rows = 40, .cols = 80});
    ASSERT_TRUE(vt.start(progtest::checked(kProg)));
    ASSERT_TRUE(progtest::restored(vt, 0));
    for (int row = 0; row < 4; ++row) {
      SCOPED_TRACE(row);
      EXPECT_TRUE(vt.cell(row, 7).bg_default);
      EXPECT_TRUE(vt.cell(row, 72).bg_default);
      for (int col = 8; col < 72; ++col) {
        EXPECT_EQ(vt.cell(row, col).bg_index, row * 64 + col - 8) << col;
      }
    }
  }
  Vt vt({.rows = 40, .cols = 63});
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(progtest::restored(vt, 0));
  for (int row = 0; row < vt.rows(); ++row) {
    for (int col = 0; col < vt.cols(); ++col) {
      ASSERT_EQ(vt.cell(row, col).bg_index, -1) << row << "," << col;
    }
  }
}

TEST(Sysinfo, AShellWithAnEscapeFailsTheCardAndTheEscapeStaysOut) {
  Vt vt({.rows = 40, .env = {{"SHELL", "/bin/\x1b[31mred"}}});
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(progtest::restored(vt, 1));
  EXPECT_EQ(vt.output().find("\x1b[31mred"), std::string::npos);
  EXPECT_EQ(vt.output().find("red"), std::string::npos);
}

TEST(Sysinfo, UnknownNamesPrintAQuestionMark) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as a user without an account";
  }
  Vt vt({.rows = 40});
  ASSERT_TRUE(vt.start(
      progtest::checked("setpriv", {"--reuid=54321", "--regid=54321", "--clear-groups", kProg})));
  ASSERT_TRUE(progtest::restored(vt, 0));
  EXPECT_GE(row_with(vt, "[ ?@"), 0) << vt.screen_text();
}

TEST(Sysinfo, EveryKeyHasArtWithinItsBounds) {
  int keys = 0;
  for (const sysinfo_art* a = gxarts; a->oskey; ++a, ++keys) {
    SCOPED_TRACE(a->oskey);
    ASSERT_NE(a->gxart, nullptr);
    std::string art = a->gxart;
    ASSERT_FALSE(art.empty());
    EXPECT_EQ(art.back(), '\n');
    int lines = 0;
    size_t start = 0;
    for (size_t nl = art.find('\n'); nl != std::string::npos; nl = art.find('\n', start)) {
      const std::string line = art.substr(start, nl - start);
      int cols = 0;
      for (unsigned char ch : line) {
        cols += (ch & 0xc0) != 0x80;  // every code point of the art is one column
      }
      EXPECT_LE(cols, 146) << line;
      ++lines;
      start = nl + 1;
    }
    EXPECT_LE(lines, 29);
  }
  EXPECT_EQ(keys, 228);
  const char* windows = get_sysinfo_art("WINDOWS");
  ASSERT_NE(windows, nullptr);
  EXPECT_EQ(windows, get_sysinfo_art("Windows"));
  const std::string w = windows;
  EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 16);
  EXPECT_EQ(get_sysinfo_art("no such system"), nullptr);
  EXPECT_NE(get_sysinfo_art("debian"), nullptr);
}

TEST(Sysinfo, WiderArtThanThePlaneIsClippedAtTheLeftEdge) {
  // The release's art is wider than 15 columns: it starts at column 0, clipped, and the
  // program ends normally.
  Vt vt({.rows = 40, .cols = 15});
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(progtest::restored(vt, 0));
  EXPECT_NE(vt.screen_text(), "");
}

TEST(Sysinfo, StopsCleanlyOnSigtermDuringStartUp) {
  EXPECT_TRUE(progtest::sigterm_during_startup(kProg));
}

TEST(Sysinfo, Usage) { progtest::refuses_bad_arguments(kProg); }

TEST(Sysinfo, RefusesWithoutATerminal) { progtest::refuses_without_a_terminal(kProg); }

TEST(Sysinfo, InTmux) {
  const Machine m;
  gxtest::Tmux tm({.rows = 40, .cols = 80});
  ASSERT_TRUE(tm.start({kProg}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
  EXPECT_NE(tm.screen().find("[ " + m.user + "@" + m.host + " ]"), std::string::npos);
}

}  // namespace
