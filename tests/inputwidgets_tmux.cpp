// Widgets in tmux: tests/progs/inputwidgets takes real keys by name, UTF-8 text and mouse
// reports typed as bytes; after each input the pane (capture-pane -e -p) must show what the
// widget reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "tmux.h"

namespace {

using gxtest::Millis;
using gxtest::ReportDir;
using gxtest::Tmux;

// GX_TEST_BINARY_DIR has to be a string literal set by the build, since it is joined to the path
// by literal concatenation.
const std::string kProgram = GX_TEST_BINARY_DIR "/progs/inputwidgets";

// Waits (at most five seconds) for the report to reach count lines.
bool wait_lines(const ReportDir& dir, size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The report is read again on each pass. More lines than count also end the wait, so callers
  // pick their line by index and not as the last one.
  while (dir.lines().size() < count) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Splits a report line into key=value words at whitespace. The cut is at the first '=', so a value
// may hold further ones; words without '=' are dropped and a repeated key keeps its last value.
// "y=2 x=4" gives {x: 4, y: 2}.
std::map<std::string, std::string> fields(const std::string& line) {
  std::map<std::string, std::string> f;
  std::istringstream in(line);
  for (std::string w; in >> w;) {
    const size_t eq = w.find('=');
    if (eq != std::string::npos) {
      f[w.substr(0, eq)] = w.substr(eq + 1);
    }
  }
  // The text value may contain spaces, and the loop above keeps only its first word. It is taken
  // again here as the whole rest of the line, so text has to be the last field; 6 is the length of
  // " text=".
  const size_t t = line.find(" text=");
  if (t != std::string::npos) {
    f["text"] = line.substr(t + 6);
  }
  return f;
}

// A missing key reads as -1, which the menu check relies on: with no unrolled value it expects no
// box. A value that is not a number reads as 0.
int num(const std::map<std::string, std::string>& f, const char* k) {
  const auto it = f.find(k);
  return it == f.end() ? -1 : std::atoi(it->second.c_str());
}

// One cell of a pane captured with escapes: its text and background.
struct PaneCell {
  // Empty for a column nothing was written to, including the second column of a wide character;
  // row_string and find_col read it as a space.
  std::string text;
  std::string fg = "default";  // "r;g;b" of an RGB foreground
  std::string bg = "default";  // "r;g;b" of an RGB background
  bool bold = false;
  bool underline = false;
};

// The cells of capture-pane -e -p: each SGR applies to the characters after it, a wide
// character takes two columns.
std::vector<std::vector<PaneCell>> parse_pane(const std::string& cap, int cols) {
  std::vector<std::vector<PaneCell>> rows;
  std::istringstream in(cap);
  for (std::string line; std::getline(in, line);) {
    std::vector<PaneCell> row(static_cast<size_t>(cols));
    PaneCell pen;
    size_t col = 0;
    for (size_t i = 0; i < line.size() && col < row.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        const size_t m = line.find('m', i);
        if (m == std::string::npos) {
          // An escape sequence without its final 'm' ends the row; the cells after it stay blank
          // with default colours.
          break;
        }
        std::vector<int> p;
        std::istringstream ps(line.substr(i + 2, m - i - 2));
        for (std::string v; std::getline(ps, v, ';');) {
          // An empty parameter counts as 0, as terminals treat it, so "1;;4" sets bold, resets,
          // then underlines.
          p.push_back(v.empty() ? 0 : std::atoi(v.c_str()));
        }
        // Parameters apply from left to right, because one sequence can carry several changes.
        // "1;38;2;255;64;64" sets bold at k = 0, then at k = 1 sets fg to "255;64;64" and moves
        // past the colour.
        for (size_t k = 0; k < p.size(); ++k) {
          if (p[k] == 0) {
            pen = PaneCell{};
          } else if (p[k] == 1) {
            pen.bold = true;
          } else if (p[k] == 22) {
            pen.bold = false;
          } else if (p[k] == 4) {
            pen.underline = true;
          } else if (p[k] == 24) {
            pen.underline = false;
          } else if (p[k] == 39) {
            pen.fg = "default";
          } else if (p[k] == 49) {
            pen.bg = "default";
          } else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
            (p[k] == 48 ? pen.bg : pen.fg) = std::to_string(p[k + 2]) + ";" +
                                             std::to_string(p[k + 3]) + ";" +
                                             std::to_string(p[k + 4]);
            // Steps over the 2 and the three components, with ++k passing the last one. Otherwise
            // the components would be read as codes, and a 0 in "38;2;0;0;0" would reset the pen.
            k += 4;
          } else if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            // An indexed colour is stepped over so that its number is not taken for a code; the
            // pen keeps the colour it had.
            k += 2;
          }
        }
        i = m + 1;
        continue;
      }
      const auto b = static_cast<unsigned char>(line[i]);
      // The lead byte gives the length of the UTF-8 sequence: 0xc3 (as in é) means 2 bytes, 0xe2
      // (as in the box corner) means 3. The whole sequence goes into one cell.
      const size_t len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
      PaneCell c = pen;
      c.text = line.substr(i, len);
      row[col++] = c;
      // The wide characters these widgets show (CJK) take two columns.
      if (len == 3 && b == 0xe4) {
        ++col;
      }
      i += len;
    }
    rows.push_back(row);
  }
  return rows;
}

std::string row_string(const std::vector<PaneCell>& row) {
  std::string s;
  for (const PaneCell& c : row) {
    s += c.text.empty() ? " " : c.text;
  }
  return s;
}

// The column where text starts in row, -1 when it is not there.
int find_col(const std::vector<PaneCell>& row, const std::string& text) {
  // Joins cells from each start column until they are as long as text, then compares. Searching by
  // cell gives a screen column and not a byte offset: in "│ item" the bar is three bytes but one
  // column, so "item" is at 2.
  for (size_t c = 0; c < row.size(); ++c) {
    std::string s;
    for (size_t k = c; k < row.size() && s.size() < text.size(); ++k) {
      s += row[k].text.empty() ? " " : row[k].text;
    }
    if (s == text) {
      return static_cast<int>(c);
    }
  }
  return -1;
}

// Compares one capture, taken without a retry, with the geometry and state in the report line. Any
// widget name without a branch of its own is checked as the reader. The 80 columns must match the
// terminal size set in run().
testing::AssertionResult check_pane(Tmux& tm, const std::string& widget, const std::string& line) {
  std::string cap;
  if (!tm.capture(cap, true)) {
    return testing::AssertionFailure() << "no capture";
  }
  const auto rows = parse_pane(cap, 80);
  const auto f = fields(line);
  const int y0 = num(f, "y");
  const int x0 = num(f, "x");
  // A row outside the capture yields a blank row, so a wrong position fails the comparison instead
  // of indexing past the end. The blank row is static because a reference to it is returned.
  const auto at = [&](int r) -> const std::vector<PaneCell>& {
    static const std::vector<PaneCell> empty(80);
    return r >= 0 && r < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r)] : empty;
  };
  if (widget == "selector" || widget == "multiselector") {
    // The row to be highlighted is named by sel when the report has it, otherwise by cur.
    const std::string want = f.count("sel") ? f.at("sel") : f.at("cur");
    bool found = false;
    for (int r = y0; r < static_cast<int>(rows.size()); ++r) {
      const int c = find_col(at(r), "item");
      if (c < 0) {
        continue;
      }
      const bool selected = find_col(at(r), want) == c;
      found |= selected;
      // Checked both ways: the wanted item must have the white background and every other item row
      // must not. found then makes sure that the wanted item was on screen at all.
      if ((at(r)[static_cast<size_t>(c)].bg == "255;255;255") != selected) {
        return testing::AssertionFailure() << "row " << r << " [" << row_string(at(r))
                                           << "] background " << at(r)[static_cast<size_t>(c)].bg;
      }
    }
    return found ? testing::AssertionSuccess()
                 : testing::AssertionFailure() << want << " not shown\n"
                                               << cap;
  }
  if (widget == "menu") {
    const int unrolled = num(f, "unrolled");
    // An unrolled menu has the top-left corner of its box in row 1, so the corner must be there
    // exactly when the report gives an unrolled index of 0 or more.
    const bool boxed = find_col(at(1), "\u256d") >= 0;
    if (boxed != (unrolled >= 0)) {
      return testing::AssertionFailure() << "box " << boxed << " unrolled " << unrolled;
    }
    if (unrolled >= 0) {
      const std::string& sel = f.at("sel");
      for (int r = 2; r < 10; ++r) {
        const int c = find_col(at(r), sel);
        if (c >= 0) {
          return at(r)[static_cast<size_t>(c)].bg == "255;255;255"
                     ? testing::AssertionSuccess()
                     : testing::AssertionFailure() << sel << " not reversed";
        }
      }
      return testing::AssertionFailure() << sel << " not in the box\n" << cap;
    }
    return testing::AssertionSuccess();
  }
  if (widget == "reel") {
    // Every drawn tablet's top-left corner where the reel says, the focused one in its own
    // colour (the top tablet may have lost its top edge to the reel's border).
    std::istringstream in(f.at("tablets"));
    // Each entry reads id@row+rows, so "3@5+4" is tablet 3 at row 5 of the reel. With y0 = 2 and
    // x0 = 4 its corner is expected at pane row 7, column 5.
    for (std::string t; std::getline(in, t, ',');) {
      int id = 0;
      int row = 0;
      int rows = 0;
      if (sscanf(t.c_str(), "%d@%d+%d", &id, &row, &rows) != 3) {
        continue;
      }
      const PaneCell& c = at(y0 + row)[static_cast<size_t>(x0 + 1)];
      // Only directly under the reel's top border may a vertical edge stand in for the corner.
      const bool cut = row == 1 && c.text == "\u2502";
      const std::string want = id == num(f, "focus") ? "255;64;64" : "64;255;64";
      if ((c.text != "\u256d" && !cut) || c.fg != want) {
        return testing::AssertionFailure()
               << "tablet " << id << " corner " << c.text << " in " << c.fg << "\n"
               << cap;
      }
    }
    return testing::AssertionSuccess();
  }
  if (widget == "tree") {
    const std::string want = "node " + f.at("focus");
    const int c = find_col(at(y0 + num(f, "row")), want);
    // Each level indents by two columns: with x0 = 4, a node at depth 2 must start at column 8. A
    // node that is not found gives -1 and fails.
    return c == x0 + 2 * num(f, "depth") ? testing::AssertionSuccess()
                                         : testing::AssertionFailure()
                                               << want << " at column " << c << "\n"
                                               << cap;
  }
  // reader: tmux's cursor on the reader's
  const gxtest::CommandResult r = tm.tmux({"display-message", "-p", "#{cursor_y},#{cursor_x}"});
  int cy = 0;
  int cx = 0;
  // cur is row,column relative to the reader. With y0 = 2, x0 = 4 and cur=1,5 tmux must print
  // "3,9" and a newline.
  sscanf(f.at("cur").c_str(), "%d,%d", &cy, &cx);
  const std::string want = std::to_string(y0 + cy) + "," + std::to_string(x0 + cx) + "\n";
  return r.out == want ? testing::AssertionSuccess()
                       : testing::AssertionFailure() << "cursor " << r.out << " want " << want;
}

// One input: tmux key names, literal text, or bytes typed in hex (mouse reports), and the
// events it makes.
struct Input {
  enum Kind { kKeys, kText, kHex } kind;
  std::vector<std::string> what;
  // How many lines the report grows by. run() waits for that many, so a wrong count makes it time
  // out or check too early a line.
  int events;
};

Input mouse_click(int row, int col) {
  char buf[64];
  // SGR mouse reports count from 1 and put the column first; 'M' is the press and 'm' the release,
  // hence two events. mouse_click(9, 10) types ESC[<0;11;10M and then ESC[<0;11;10m.
  snprintf(buf, sizeof(buf), "\x1b[<0;%d;%dM\x1b[<0;%d;%dm", col + 1, row + 1, col + 1, row + 1);
  std::vector<std::string> hex;
  for (const char* p = buf; *p != '\0'; ++p) {
    char h[4];
    snprintf(h, sizeof(h), "%02x", static_cast<unsigned char>(*p));
    hex.emplace_back(h);
  }
  return {Input::kHex, hex, 2};
}

// Each call has its own report directory and tmux. A failed ASSERT leaves only this function, so
// the test goes on with the next widget.
void run(const std::string& widget, const std::vector<Input>& inputs) {
  SCOPED_TRACE(widget);
  ReportDir dir;
  Tmux tm({.rows = 24, .cols = 80});
  ASSERT_TRUE(tm.start({kProgram, dir.path(), widget}));
  // The first line is reported before any input; waiting for it keeps keys from being sent before
  // the program is up.
  ASSERT_TRUE(wait_lines(dir, 1));
  ASSERT_TRUE(check_pane(tm, widget, dir.lines()[0]));
  // The running total of lines expected. For the reader it goes from 1 to 6 after the first text
  // and to 9 after the second.
  size_t want = 1;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "input " << i);
    const Input& in = inputs[i];
    if (in.kind == Input::kText) {
      ASSERT_TRUE(tm.send_text(in.what[0]));
    } else if (in.kind == Input::kKeys) {
      ASSERT_TRUE(tm.send_keys(in.what));
    } else {
      std::vector<std::string> args = {"send-keys", "-H"};
      args.insert(args.end(), in.what.begin(), in.what.end());
      ASSERT_EQ(tm.tmux(args).status, 0);
    }
    want += static_cast<size_t>(in.events);
    ASSERT_TRUE(wait_lines(dir, want)) << "report:\n" << gxtest::read_file(dir.path());
    // The line of the input's last event. Lines in between, such as the one for a mouse press, are
    // counted but not compared with the pane.
    const std::string line = dir.lines()[want - 1];
    ASSERT_TRUE(check_pane(tm, widget, line)) << line;
  }
  ASSERT_TRUE(tm.send_keys({"C-q"}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
}

TEST(InputWidgetsTmux, RealKeysAndClicks) {
  run("selector", {{Input::kKeys, {"Down"}, 1},
                   {Input::kKeys, {"PgDn"}, 1},
                   {Input::kKeys, {"PgUp"}, 1},
                   mouse_click(9, 10),
                   {Input::kKeys, {"Up"}, 1}});
  run("multiselector", {{Input::kKeys, {"Space"}, 1},
                        {Input::kKeys, {"Down"}, 1},
                        {Input::kKeys, {"Space"}, 1},
                        mouse_click(8, 10)});
  run("menu", {{Input::kKeys, {"M-f"}, 1},
               {Input::kKeys, {"Down"}, 1},
               {Input::kKeys, {"M-o"}, 1},
               {Input::kKeys, {"Right"}, 1},
               {Input::kKeys, {"Escape"}, 1},
               mouse_click(0, 3)});
  run("reel", {{Input::kKeys, {"Down"}, 1},
               {Input::kKeys, {"Down"}, 1},
               {Input::kKeys, {"Up"}, 1},
               {Input::kKeys, {"Up"}, 1},
               {Input::kKeys, {"Up"}, 1}});
  run("tree", {{Input::kKeys, {"Down"}, 1},
               {Input::kKeys, {"Down"}, 1},
               {Input::kKeys, {"Down"}, 1},
               {Input::kKeys, {"PgDn"}, 1},
               {Input::kKeys, {"Up"}, 1}});
  // Text makes one event per character, not per byte: the first string is six bytes but five
  // events.
  run("reader", {{Input::kText, {"h\u00e9llo"}, 5},
                 {Input::kText, {" \u4e16\u754c"}, 3},
                 {Input::kKeys, {"Left"}, 1},
                 {Input::kKeys, {"BSpace"}, 1},
                 {Input::kKeys, {"C-a"}, 1},
                 {Input::kKeys, {"M-f"}, 1},
                 {Input::kKeys, {"C-e"}, 1},
                 {Input::kKeys, {"M-b"}, 1},
                 {Input::kKeys, {"C-w"}, 1},
                 {Input::kKeys, {"C-u"}, 1}});
}

}  // namespace
