// Line reading in direct mode, in the test terminal: the editing keys, the keys that are
// ignored, the screen showing exactly the line after every key (columns, wide characters,
// wrapped rows), the ends of input, and one seeded random key script against a model of the
// editing rules.
#include <fcntl.h>
#include <glyphane/direct.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wchar.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cuchar>
#include <random>
#include <string>
#include <vector>

#include "internal.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;
using gxtest::Pos;
using gxtest::Vt;

constexpr char LEFT[] = "\x1b[D";
constexpr char RIGHT[] = "\x1b[C";
constexpr char UP[] = "\x1b[A";
constexpr char DOWN[] = "\x1b[B";
constexpr char INS[] = "\x1b[2~";
constexpr char DEL[] = "\x1b[3~";
constexpr char BS[] = "\x7f";
constexpr char ENTER[] = "\r";
constexpr char CTRL_A[] = "\x01";
constexpr char CTRL_D[] = "\x04";
constexpr char CTRL_E[] = "\x05";

// Runs `lines` readlines with the prompt "> " from row `row`, writing each result to standard
// error as "got:TEXT\n", or "got NULL\n". A SIGUSR1 ends the input: standard input becomes
// /dev/null, and "eof\n" says so.
int devnull_fd = -1;
void end_input(int) {
  dup2(devnull_fd, 0);
  (void)!write(2, "eof\n", 4);
}

std::function<int()> reader(int row, int lines) {
  return [row, lines] {
    gxtest::write_all(1, "earlier\n\x1b[" + std::to_string(row + 1) + ";1H");
    devnull_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int terminal = dup(0);
    signal(SIGUSR1, end_input);
    gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);
    if (d == nullptr) {
      return 2;
    }
    for (int i = 0; i < lines; ++i) {
      char* s = gxdirect_readline(d, "> ");
      if (s) {
        fprintf(stderr, "got:%s\n", s);
        free(s);
      } else {
        fprintf(stderr, "got NULL\n");
      }
    }
    dup2(terminal, 0);  // the settings go back on the terminal, wherever the input ended
    return gxdirect_stop(d) == 0 ? 0 : 3;
  };
}

testing::AssertionResult send_keys(Vt& vt, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    if (auto r = vt.send(k); !r) {
      return r;
    }
    if (k == "\x1b") {
      vt.pump_for(Millis{100});  // a lone Escape is given up as a key after its grace
    }
  }
  return testing::AssertionSuccess();
}

struct edit_case {
  const char* name;
  std::vector<std::string> keys;  // sent after the prompt shows
  const char* result;             // "got:..." or "got NULL"
};

TEST(DirectReadline, KeysEditTheLine) {
  const edit_case cases[] = {
      {"typed and entered", {"a", "b", "c", ENTER}, "got:abc"},
      {"insert inside", {"a", "b", "c", LEFT, LEFT, "X", ENTER}, "got:aXbc"},
      {"backspace inside", {"a", "b", "c", LEFT, BS, ENTER}, "got:ac"},
      {"backspace on an empty line", {BS, "x", ENTER}, "got:x"},
      {"ctrl-a and ctrl-e", {"a", "b", "c", CTRL_A, "X", CTRL_E, "Y", ENTER}, "got:XabcY"},
      {"right at the end, left at the start",
       {"a", "b", RIGHT, LEFT, LEFT, LEFT, LEFT, "X", ENTER},
       "got:Xab"},
      {"up on the first row", {"a", "b", "c", UP, "X", ENTER}, "got:Xabc"},
      {"down on the last row", {"a", "b", LEFT, LEFT, DOWN, "X", ENTER}, "got:abX"},
      {"insert and delete ignored", {"a", INS, "b", DEL, ENTER}, "got:ab"},
      {"controls ignored",
       {"a", "\t", "\x02", "\x1b", std::string(1, '\0'), CTRL_D, "b", ENTER},
       "got:ab"},
      {"pasted escapes do not act", {"a\x1b[2Jb", ENTER}, "got:a[2Jb"},
      {"wide and accented",
       {"\xc3\xa9", "\xe4\xb8\x96", "\xe7\x95\x8c", LEFT, "X", ENTER},
       "got:\xc3\xa9\xe4\xb8\x96X\xe7\x95\x8c"},
      {"ctrl-d on an empty line", {CTRL_D}, "got NULL"},
      {"enter on an empty line", {ENTER}, "got:"},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt;
    ASSERT_TRUE(vt.start(reader(3, 1)));
    ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cursor() == Pos{3, 2}; }, "the prompt"));
    ASSERT_TRUE(send_keys(vt, c.keys));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    EXPECT_EQ(vt.stderr_output(), std::string(c.result) + "\n");
    EXPECT_EQ(vt.row_text(0), "earlier");
  }
}

// The cursor stands where the next character goes, counted in columns.
TEST(DirectReadline, TheCursorCountsColumns) {
  Vt vt;
  ASSERT_TRUE(vt.start(reader(2, 1)));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cursor() == Pos{2, 2}; }, "the prompt"));
  struct Step {
    const char* key;
    const char* row;
    int col;
  };
  const Step steps[] = {
      {"\xc3\xa9", "> \xc3\xa9", 3},
      {"\xe4\xb8\x96", "> \xc3\xa9\xe4\xb8\x96", 5},
      {"\xe7\x95\x8c", "> \xc3\xa9\xe4\xb8\x96\xe7\x95\x8c", 7},
      {LEFT, "> \xc3\xa9\xe4\xb8\x96\xe7\x95\x8c", 5},
      {LEFT, "> \xc3\xa9\xe4\xb8\x96\xe7\x95\x8c", 3},
      {BS, "> \xe4\xb8\x96\xe7\x95\x8c", 2},
      {CTRL_E, "> \xe4\xb8\x96\xe7\x95\x8c", 6},
      {BS, "> \xe4\xb8\x96", 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    ASSERT_TRUE(vt.send(s.key));
    ASSERT_TRUE(vt.wait_until(
        [&s](const Vt& v) {
          return v.row_text(2) == s.row && v.cursor() == Pos{2, s.col};
        },
        std::string("row ") + s.row + " and the cursor at column " + std::to_string(s.col)));
  }
  ASSERT_TRUE(vt.send(ENTER));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.stderr_output(), "got:\xe4\xb8\x96\n");
  EXPECT_EQ(vt.cursor(), (Pos{3, 0}));
}

// Backspace takes the character off the screen too, also on a wrapped line.
TEST(DirectReadline, BackspaceClearsWhatItRemoves) {
  Vt vt({.rows = 10, .cols = 10});
  ASSERT_TRUE(vt.start(reader(1, 1)));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cursor() == Pos{1, 2}; }, "the prompt"));
  ASSERT_TRUE(vt.send("abcdefghij"));
  ASSERT_TRUE(vt.wait_until(
      [](const Vt& v) { return v.row_text(1) == "> abcdefgh" && v.row_text(2) == "ij"; },
      "the wrapped line"));
  ASSERT_TRUE(vt.send(std::string(BS) + BS + BS));
  ASSERT_TRUE(vt.wait_until(
      [](const Vt& v) {
        return v.row_text(1) == "> abcdefg" && v.row_text(2).empty() && v.cursor() == Pos{1, 9};
      },
      "three characters gone"));
  ASSERT_TRUE(vt.send(ENTER));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.stderr_output(), "got:abcdefg\n");
  EXPECT_EQ(vt.cursor(), (Pos{2, 0}));
}

// Enter inside a wrapped line: the output goes on below its last row.
TEST(DirectReadline, EnterInsideAWrappedLineEndsBelowIt) {
  Vt vt({.rows = 10, .cols = 10});
  ASSERT_TRUE(vt.start(reader(1, 2)));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cursor() == Pos{1, 2}; }, "the prompt"));
  ASSERT_TRUE(vt.send("abcdefghijklmnopqr"));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cursor() == Pos{3, 0}; }, "a full line"));
  ASSERT_TRUE(vt.send(std::string(CTRL_A) + ENTER));
  ASSERT_TRUE(vt.wait_until(
      [](const Vt& v) {
        return v.cursor() == Pos{3, 2};
      },
      "the next prompt"));
  EXPECT_EQ(vt.row_text(1), "> abcdefgh");
  EXPECT_EQ(vt.row_text(2), "ijklmnopqr");
  EXPECT_EQ(vt.row_text(3), ">");
  ASSERT_TRUE(vt.send(CTRL_D));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.stderr_output(), "got:abcdefghijklmnopqr\ngot NULL\n");
}

// From the last row each wrap scrolls the screen: the line stays whole after the prompt,
// which moves up with it, and the rows above move up as they were.
TEST(DirectReadline, WrappingFromTheLastRowScrolls) {
  Vt vt({.rows = 6, .cols = 10});
  ASSERT_TRUE(vt.start(reader(5, 1)));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cursor() == Pos{5, 2}; }, "the prompt"));
  ASSERT_TRUE(vt.send("abcdefghijklmnopqrstuvwxyz"));
  ASSERT_TRUE(vt.wait_until(
      [](const Vt& v) {
        return v.row_text(3) == "> abcdefgh" && v.row_text(4) == "ijklmnopqr" &&
               v.row_text(5) == "stuvwxyz" && v.cursor() == Pos{5, 8};
      },
      "the line over three rows"));
  EXPECT_EQ(vt.row_text(2), "");
  ASSERT_TRUE(vt.send(std::string(LEFT) + LEFT + LEFT + "-"));
  ASSERT_TRUE(vt.wait_until(
      [](const Vt& v) {
        return v.row_text(3) == "> abcdefgh" && v.row_text(4) == "ijklmnopqr" &&
               v.row_text(5) == "stuvw-xyz" && v.cursor() == Pos{5, 6};
      },
      "an insertion inside the last row"));
  ASSERT_TRUE(vt.send(ENTER));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.stderr_output(), "got:abcdefghijklmnopqrstuvw-xyz\n");
  EXPECT_EQ(vt.scrollback(), std::vector<std::string>({"earlier", "", ""}));
}

// The end of input: NULL on an empty line, the text typed so far otherwise.
TEST(DirectReadline, TheEndOfInputEndsTheLine) {
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "after a, b" : "on an empty line");
    Vt vt;
    ASSERT_TRUE(vt.start(reader(2, 2)));
    ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cursor() == Pos{2, 2}; }, "the prompt"));
    if (typed) {
      ASSERT_TRUE(vt.send("ab"));
      ASSERT_TRUE(vt.wait_text("> ab"));
    }
    ASSERT_EQ(kill(vt.pid(), SIGUSR1), 0);
    ASSERT_TRUE(vt.wait_stderr("eof\n"));
    // Wakes the input thread, which then reads the end of /dev/null. When the signal landed on
    // the input thread itself, its wait was cut short and it has already seen the end: the
    // program may then be gone before the key, which is fine.
    (void)vt.send("z");
    ASSERT_TRUE(vt.finish()) << vt.describe();
    EXPECT_EQ(vt.stderr_output(), typed ? "eof\ngot:ab\ngot NULL\n" : "eof\ngot NULL\ngot NULL\n");
  }
}

TEST(DirectReadline, RefusedWithoutCursorReports) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    gxdirect* d = gxdirect_core_init(nullptr, nullptr, GXDIRECT_OPTION_LOG_WARNINGS);
    if (d == nullptr) {
      return 2;
    }
    d->tcache.escindices[ESCAPE_U7] = 0;
    EXPECT_EQ(gxdirect_readline(d, "never shown"), nullptr);
    loglevel = GXLOGLEVEL_SILENT;
    return gxdirect_stop(d);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.output().find("never shown"), std::string::npos);
  EXPECT_NE(vt.stderr_output().find("gxdirect_readline:"), std::string::npos);
  EXPECT_NE(vt.stderr_output().find(":can't readline without u7\n"), std::string::npos);
}

// ---- a random key script against a model ----

// The editing rules on their own: characters with their widths, wrapped as a terminal wraps
// them after the prompt, and the editing position.
struct model {
  int cols;
  int xstart;
  std::vector<char32_t> text;
  size_t pos = 0;

  static int width(char32_t c) { return c >= 0x1100 ? 2 : 1; }  // the script's wide ones
  // Linear cells (from column 0 of the prompt's row) where each character starts, and the end.
  std::vector<int> starts(int* end) const {
    std::vector<int> s;
    int p = xstart;
    for (char32_t c : text) {
      if (p % cols + width(c) > cols) {
        p += cols - p % cols;
      }
      s.push_back(p);
      p += width(c);
    }
    *end = p;
    return s;
  }
  int cell_of(size_t i) const {
    int end = 0;
    const std::vector<int> s = starts(&end);
    return i < s.size() ? s[i] : end;
  }
  size_t index_at(int p) const {
    int end = 0;
    const std::vector<int> s = starts(&end);
    if (p >= end) {
      return text.size();
    }
    size_t i = 0;
    while (i + 1 < s.size() && s[i + 1] <= p) {
      ++i;
    }
    return i;
  }
  void key(const std::string& k, char32_t c) {
    if (k == LEFT) {
      pos -= pos > 0;
    } else if (k == RIGHT) {
      pos += pos < text.size();
    } else if (k == UP || k == DOWN) {
      const int p = cell_of(pos) + (k == UP ? -cols : cols);
      pos = p < xstart ? 0 : index_at(p);
    } else if (k == BS) {
      if (pos > 0) {
        text.erase(text.begin() + static_cast<ptrdiff_t>(--pos));
      }
    } else if (k == CTRL_A) {
      pos = 0;
    } else if (k == CTRL_E) {
      pos = text.size();
    } else {
      text.insert(text.begin() + static_cast<ptrdiff_t>(pos++), c);
    }
  }
  // The screen's rows from the prompt's, as row_text shows them.
  std::vector<std::string> rows(int count) const {
    std::vector<std::string> cells(static_cast<size_t>(count * cols), " ");
    cells[0] = ">";
    int end = 0;
    const std::vector<int> s = starts(&end);
    for (size_t i = 0; i < text.size(); ++i) {
      std::string u8;
      char buf[8];
      mbstate_t st{};
      const size_t n = c32rtomb(buf, text[i], &st);
      u8.assign(buf, n);
      cells[static_cast<size_t>(s[i])] = u8;
      if (width(text[i]) == 2) {
        cells[static_cast<size_t>(s[i]) + 1] = "";
      }
    }
    std::vector<std::string> out;
    for (int r = 0; r < count; ++r) {
      std::string row;
      for (int c = 0; c < cols; ++c) {
        row += cells[static_cast<size_t>(r * cols + c)];
      }
      while (!row.empty() && row.back() == ' ') {
        row.pop_back();
      }
      out.push_back(row);
    }
    return out;
  }
};

TEST(DirectReadline, ARandomKeyScriptMatchesTheModel) {
  setlocale(LC_ALL, "C.UTF-8");
  constexpr int kRows = 10;
  constexpr int kCols = 13;
  constexpr int kRow = 1;
  Vt vt({.rows = kRows, .cols = kCols});
  ASSERT_TRUE(vt.start(reader(kRow, 1)));
  ASSERT_TRUE(vt.wait_until([](const Vt& v) { return v.cursor() == Pos{kRow, 2}; }, "the prompt"));
  model m{kCols, 2, {}, 0};
  std::mt19937 rng(20240601);
  const char* moves[] = {LEFT, RIGHT, UP, DOWN, BS, CTRL_A, CTRL_E};
  const char32_t wide[] = {U'\u4e16', U'\u754c', U'\uac00'};
  for (int step = 0; step < 160; ++step) {
    std::string k;
    char32_t c = 0;
    const unsigned roll = rng() % 10;
    int end = 0;
    (void)m.starts(&end);
    if (roll < 5 && end < 5 * kCols) {
      if (rng() % 4 == 0) {
        c = wide[rng() % 3];
      } else {
        c = static_cast<char32_t>('a' + rng() % 26);
      }
      char buf[8];
      mbstate_t st{};
      k.assign(buf, c32rtomb(buf, c, &st));
    } else {
      k = moves[rng() % std::size(moves)];
    }
    m.key(k, c);
    SCOPED_TRACE("step " + std::to_string(step) + ": " + gxtest::escape_bytes(k));
    ASSERT_TRUE(vt.send(k));
    const std::vector<std::string> want = m.rows(7);
    const int cell = m.cell_of(m.pos);
    const Pos cursor{kRow + cell / kCols, cell % kCols};
    ASSERT_TRUE(vt.wait_until(
        [&](const Vt& v) {
          for (int r = 0; r < 7; ++r) {
            if (v.row_text(kRow + r) != want[static_cast<size_t>(r)]) {
              return false;
            }
          }
          return v.cursor() == cursor;
        },
        "the model's screen"));
  }
  ASSERT_TRUE(vt.send(ENTER));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  std::string text;
  for (char32_t c : m.text) {
    char buf[8];
    mbstate_t st{};
    text.append(buf, c32rtomb(buf, c, &st));
  }
  EXPECT_EQ(vt.stderr_output(), "got:" + text + "\n");
}

}  // namespace
