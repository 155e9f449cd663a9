// Widgets on a real terminal: tests/progs/inputwidgets runs one widget in the test terminal
// (libvterm) or in tmux, takes keys, wheel and clicks, and reports the widget's state after
// each event; the screen must say what the widget says, event after event.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "tmux.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;
using gxtest::ReportDir;
using gxtest::Vt;

// Drives each widget program through a terminal and, after every input, compares the screen with
// the state the program reports. run_widget starts the program with a report directory, sends one
// Input at a time, waits until the report has grown by events_of lines and hands the newest line
// to check_screen. That splits the line with fields and num, then applies the rules of the widget
// under test; the two list widgets share check_list. The tests supply either fixed scripts or
// seeded random inputs. The line count is the only link between an input and its report, so
// events_of has to agree with what the program writes.
const std::string kProgram = GX_TEST_BINARY_DIR "/progs/inputwidgets";

// The key=value fields of a report line.
std::map<std::string, std::string> fields(const std::string& line) {
  std::map<std::string, std::string> f;
  std::istringstream in(line);
  for (std::string w; in >> w;) {
    const size_t eq = w.find('=');
    if (eq != std::string::npos) {
      f[w.substr(0, eq)] = w.substr(eq + 1);
    }
  }
  // A text value may hold blanks, and the loop above kept only its first word. It is replaced here
  // by the rest of the line after the 6 characters of " text=", which is why text has to be the
  // last field.
  const size_t t = line.find(" text=");
  if (t != std::string::npos) {
    f["text"] = line.substr(t + 6);
  }
  return f;
}

// A missing field gives -1, the same as a reported -1, so callers can treat any negative value as
// "none".
int num(const std::map<std::string, std::string>& f, const char* k) {
  const auto it = f.find(k);
  return it == f.end() ? -1 : std::atoi(it->second.c_str());
}

// The row of the screen holding needle inside columns [x0, x1); -1 when none does.
int find_row(const Vt& vt, const std::string& needle, int x0 = 0) {
  for (int r = 0; r < vt.rows(); ++r) {
    const std::string t = vt.row_text(r);
    const size_t at = t.find(needle);
    // Only the first occurrence in a row is compared with x0; a second one further right does not
    // make the row match.
    if (at != std::string::npos && static_cast<int>(at) >= x0) {
      return r;
    }
  }
  return -1;
}

// Joins the text of cells instead of searching row_text, so the result is a cell column even when
// multi-byte characters stand to the left. The needle's size counts bytes, so for a box corner of
// 3 bytes three cells are joined and the prefix test ignores the surplus.
int find_col(const Vt& vt, int row, const std::string& needle) {
  for (int c = 0; c < vt.cols(); ++c) {
    std::string s;
    for (int k = 0; k < static_cast<int>(needle.size()) && c + k < vt.cols(); ++k) {
      s += vt.cell(row, c + k).text;
    }
    if (s.rfind(needle, 0) == 0) {
      return c;
    }
  }
  return -1;
}

// The number of "itemNN" starting in column c.
int item_number(const Vt& vt, int row, int c) {
  // Skips the four cells of "item" and reads two digits: "item07" gives 7.
  return std::atoi((vt.cell(row, c + 4).text + vt.cell(row, c + 5).text).c_str());
}

const gxtest::Rgb kWhite{255, 255, 255};
const gxtest::Rgb kItemBg{0x20, 0x20, 0xa0};

// The list widgets: the selected (or current) option's row in swapped colours, every other
// shown item in the list's own, the shown items in window order between the two arrows.
testing::AssertionResult check_list(const Vt& vt, const std::map<std::string, std::string>& f,
                                    const std::string& want) {
  const int y0 = num(f, "y");
  int first = -1;
  int last = -1;
  int prev = -1;
  // Starts at the widget's top row and runs to the bottom of the screen; rows without an item,
  // such as those with the arrows, are passed over.
  for (int r = y0; r < vt.rows(); ++r) {
    const int c = find_col(vt, r, "item");
    if (c < 0) {
      continue;
    }
    const int n = item_number(vt, r, c);
    // The list is a ring of 30 items: after item 29 the only accepted successor is (29 + 1) % 30 =
    // 0.
    if (prev >= 0 && n != (prev + 1) % 30) {
      return testing::AssertionFailure() << "item " << n << " follows " << prev;
    }
    prev = n;
    first = first < 0 ? r : first;
    last = r;
    // The blank-delimited form also works behind a multi-byte tick box, where the column c is no
    // longer the byte offset that substr needs. The second form covers a name without blanks
    // around it.
    const bool selected = vt.row_text(r).find(" " + want + " ") != std::string::npos ||
                          vt.row_text(r).substr(static_cast<size_t>(c), 6) == want;
    const gxtest::Cell cell = vt.cell(r, c);
    // Checks both directions: the selected row must be white, and a white row must be the selected
    // one, so a highlight left behind by an earlier frame fails too.
    if (selected != (cell.bg == kWhite)) {
      return testing::AssertionFailure() << "row " << r << " (item " << n << ") has background "
                                         << cell.bg << " selected " << selected << "\n"
                                         << vt.screen_text();
    }
    if (!selected && cell.bg != kItemBg) {
      return testing::AssertionFailure() << "row " << r << " background " << cell.bg;
    }
  }
  // Has to come before the arrow check, which would otherwise look up rows next to first = -1.
  if (first < 0 || find_row(vt, want) < 0) {
    return testing::AssertionFailure() << want << " is not shown\n" << vt.screen_text();
  }
  // Both arrows are required in every state, directly above the first item row and directly below
  // the last.
  if (vt.row_text(first - 1).find("\u2191") == std::string::npos ||
      vt.row_text(last + 1).find("\u2193") == std::string::npos) {
    return testing::AssertionFailure() << "no arrows around the window\n" << vt.screen_text();
  }
  return testing::AssertionSuccess();
}

// Fields read with at() are mandatory for their widget: a report without one throws, and does not
// pass as a default value.
testing::AssertionResult check_screen(const Vt& vt, const std::string& widget,
                                      const std::string& line) {
  const auto f = fields(line);
  const int y0 = num(f, "y");
  const int x0 = num(f, "x");
  if (widget == "selector") {
    return check_list(vt, f, f.at("sel"));
  }
  if (widget == "multiselector") {
    testing::AssertionResult r = check_list(vt, f, f.at("cur"));
    if (!r) {
      return r;
    }
    // One character per item, indexed by the item's number and not by its row, so the marks hold
    // however far the list has scrolled.
    const std::string& marks = f.at("marks");
    for (int row = y0; row < vt.rows(); ++row) {
      const int c = find_col(vt, row, "item");
      // Covers rows without an item (-1) and keeps c - 2, the column of the tick box, from going
      // negative.
      if (c < 2) {
        continue;
      }
      const int n = item_number(vt, row, c);
      const std::string box = vt.cell(row, c - 2).text;
      if (box != (marks[static_cast<size_t>(n)] == '1' ? "\u2612" : "\u2610")) {
        return testing::AssertionFailure() << "item " << n << " shows " << box;
      }
    }
    return testing::AssertionSuccess();
  }
  if (widget == "menu") {
    const int unrolled = num(f, "unrolled");
    if (vt.row_text(0).find("File") == std::string::npos ||
        vt.row_text(0).find("Help") == std::string::npos) {
      return testing::AssertionFailure() << "no header\n" << vt.screen_text();
    }
    const bool boxed = vt.row_text(1).find("\u256d") != std::string::npos;
    // Fails when an open menu has no box and also when a closed one leaves its box on the screen.
    if (boxed != (unrolled >= 0)) {
      return testing::AssertionFailure() << "box shown " << boxed << " unrolled " << unrolled;
    }
    if (unrolled < 0) {
      return testing::AssertionSuccess();
    }
    const std::string title = unrolled == 0 ? "File" : unrolled == 1 ? "Tools" : "Help";
    const int tc = find_col(vt, 0, title);
    const int bc = find_col(vt, 1, "\u256d");
    // The box may start left of its title but not right of it, and by 20 columns at most: with the
    // title at column 74, a corner at 60 passes and one at 50 does not.
    if (bc < 0 || bc > tc || tc - bc > 20) {
      return testing::AssertionFailure() << "box at " << bc << " under title at " << tc;
    }
    const std::string& sel = f.at("sel");
    const int sr = find_row(vt, sel, bc);
    // Row 0 is the header and row 1 the box's top border, so items start at row 2; the test also
    // catches the -1 of a name not found.
    if (sr < 2) {
      return testing::AssertionFailure() << sel << " not in the box\n" << vt.screen_text();
    }
    const gxtest::Cell c = vt.cell(sr, find_col(vt, sr, sel));
    if (c.bg != kWhite) {
      return testing::AssertionFailure() << "selected item background " << c.bg;
    }
    if (unrolled == 0) {
      const int qr = find_row(vt, "Quit", bc);
      // find_col returns the column of the word's first letter, so this is the cell of the Q.
      const gxtest::Cell q = vt.cell(qr, find_col(vt, qr, "Quit"));
      if (!q.bold || q.underline == 0) {
        return testing::AssertionFailure() << "the shortcut Q is not bold and underlined";
      }
    }
    return testing::AssertionSuccess();
  }
  if (widget == "reel") {
    std::istringstream in(f.at("tablets"));
    const int focus = num(f, "focus");
    for (std::string t; std::getline(in, t, ',');) {
      int id = 0;
      int row = 0;
      int rows = 0;
      // Each entry reads id@row+rows, with the row counted from y0. "3@5+4" is tablet 3 on rows 5
      // to 8, so row 9 must be blank. Entries that do not parse, such as an empty list, are
      // skipped.
      if (sscanf(t.c_str(), "%d@%d+%d", &id, &row, &rows) != 3) {
        continue;
      }
      const gxtest::Cell corner = vt.cell(y0 + row, x0 + 1);
      const gxtest::Rgb want =
          id == focus ? gxtest::Rgb{0xff, 0x40, 0x40} : gxtest::Rgb{0x40, 0xff, 0x40};
      // The top tablet may have lost its top rows (border first) to the reel's edge.
      const bool cut = row == 1 && corner.text == "\u2502";
      if ((corner.text != "\u256d" && !cut) || corner.fg != want) {
        return testing::AssertionFailure() << "tablet " << id << " at " << row << ": corner "
                                           << corner.text << " in " << corner.fg << "\n"
                                           << vt.screen_text();
      }
      const std::string below = vt.cell(y0 + row + rows, x0 + 1).text;
      // Below row 18 of the reel the gap is not checked. A blank cell may hold either no text or a
      // space.
      if (row + rows < 19 && !below.empty() && below != " ") {
        return testing::AssertionFailure() << "no blank row below tablet " << id << "\n"
                                           << vt.screen_text();
      }
      // The full stop after the number keeps "tablet 1" from matching "tablet 12". A tablet of one
      // or two rows is excused from showing its text.
      if (vt.row_text(y0 + row + 1).find("tablet " + std::to_string(id) + ".") ==
              std::string::npos &&
          rows > 2) {
        return testing::AssertionFailure() << "tablet " << id << " lacks its text";
      }
    }
    return testing::AssertionSuccess();
  }
  if (widget == "tree") {
    const int r = y0 + num(f, "row");
    const std::string want = "node " + f.at("focus");
    // Each level of depth indents by two columns: with x0 = 2 and depth 3 the label starts at
    // column 8.
    const std::string shown = vt.row_text(r).substr(static_cast<size_t>(x0 + 2 * num(f, "depth")));
    if (shown.rfind(want, 0) != 0) {
      return testing::AssertionFailure() << "row " << r << " shows [" << shown << "], not " << want;
    }
    return testing::AssertionSuccess();
  }
  // reader: the terminal cursor on the view's cursor, the text on the screen.
  int cy = 0;
  int cx = 0;
  // Here cur is "row,column" relative to the view; in the multiselector's report the same key
  // holds an item name.
  sscanf(f.at("cur").c_str(), "%d,%d", &cy, &cx);
  const gxtest::Pos want{y0 + cy, x0 + cx};
  if (vt.cursor() != want) {
    return testing::AssertionFailure()
           << "cursor at " << vt.cursor() << ", the reader's at " << want;
  }
  // The view's first row, as far as it shows anything, starts the reader's contents.
  const std::string text = f.count("text") ? f.at("text") : "";
  std::string shown;
  for (int c = x0; c < x0 + 20; ++c) {
    const std::string t = vt.cell(y0, c).text;
    // An empty cell counts as a blank unless its width is 0, in which case it adds nothing, so a
    // wide character is not followed by a false blank.
    shown += t.empty() && vt.cell(y0, c).width != 0 ? " " : t;
  }
  // The contents skip empty cells, so compare without blanks.
  const auto squeeze = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  // Only a prefix is required, because the contents may go on past the first row. A blank first
  // row squeezes to nothing and matches any text.
  if (squeeze(text).rfind(squeeze(shown), 0) != 0) {
    return testing::AssertionFailure() << "text [" << text << "] but [" << shown << "] shown";
  }
  return testing::AssertionSuccess();
}

// One input for the terminal: keys, or a click (press and release, two events).
struct Input {
  // Keys and characters use code and mod, the wheel uses code, row and col, a click only row and
  // col. In the brace lists the order is kind, code, mod, row, col, so {kClick, 0, 0, 7, 10}
  // clicks row 7, column 10, both counted from 0.
  enum Kind { kKey, kChar, kClick, kWheel } kind;
  int code;     // VTermKey, a character, or the wheel's direction (0 up, 1 down)
  int mod = 0;  // VTermModifier
  int row = 0, col = 0;
};

int events_of(const Input& in) { return in.kind == Input::kClick ? 2 : 1; }

testing::AssertionResult send(Vt& vt, const Input& in) {
  char buf[64];
  switch (in.kind) {
    case Input::kKey:
      return vt.key(static_cast<VTermKey>(in.code), static_cast<VTermModifier>(in.mod));
    case Input::kChar:
      return vt.unichar(static_cast<uint32_t>(in.code), static_cast<VTermModifier>(in.mod));
    case Input::kWheel:
      // SGR mouse reports count from 1 and put the column first; button 64 is wheel up and 65
      // wheel down. Direction 1 at row 8, column 10 is sent as 65;11;9.
      snprintf(buf, sizeof(buf), "\x1b[<%d;%d;%dM", 64 + in.code, in.col + 1, in.row + 1);
      return vt.send(buf);
    case Input::kClick:
      // The final M is the press and the final m the release of button 0, both at the same cell.
      snprintf(buf, sizeof(buf), "\x1b[<0;%d;%dM\x1b[<0;%d;%dm", in.col + 1, in.row + 1, in.col + 1,
               in.row + 1);
      return vt.send(buf);
  }
  return testing::AssertionFailure();
}

// Random inputs for a widget: its keys, the wheel and clicks anywhere near it.
std::vector<Input> random_inputs(const std::string& widget, uint32_t seed, int count) {
  // The generator's sequence is fixed by the standard and reduced with a plain modulo, so a seed
  // gives the same inputs everywhere. Adding, removing or reordering a draw changes every input
  // after it.
  std::mt19937 rng(seed);
  std::vector<Input> out;
  const int keys[] = {VTERM_KEY_UP,     VTERM_KEY_DOWN,     VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN,
                      VTERM_KEY_LEFT,   VTERM_KEY_RIGHT,    VTERM_KEY_HOME,   VTERM_KEY_END,
                      VTERM_KEY_ESCAPE, VTERM_KEY_BACKSPACE};
  for (int i = 0; i < count; ++i) {
    // Of ten picks, five are special keys, two characters, one the wheel and two clicks.
    const unsigned pick = rng() % 10;
    if (pick < 5) {
      out.push_back({Input::kKey, keys[rng() % 10]});
    } else if (pick < 7) {
      const char chars[] = " abcxyz";
      // Seven characters, the blank included; the modulo leaves out the terminating null.
      out.push_back({Input::kChar, chars[rng() % 7]});
    } else if (pick < 8) {
      out.push_back(
          {Input::kWheel, static_cast<int>(rng() % 2), 0, 2 + static_cast<int>(rng() % 10), 10});
    } else {
      out.push_back(
          {Input::kClick, 0, 0, static_cast<int>(rng() % 22), static_cast<int>(rng() % 40)});
    }
    // The draw is made for the menu only, so the other widgets' sequences do not depend on it. The
    // extra Alt key makes the list longer than count.
    if (widget == "menu" && rng() % 6 == 0) {
      out.push_back({Input::kChar, rng() % 2 ? 'f' : 'h', VTERM_MOD_ALT});
    }
  }
  return out;
}

void run_widget(const std::string& widget, const std::vector<Input>& inputs, uint32_t seed) {
  ReportDir dir;
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{10000}});
  ASSERT_TRUE(vt.start({kProgram, dir.path(), widget}));
  ASSERT_TRUE(vt.wait_until([&](const Vt&) { return !dir.lines().empty(); }, "the first frame"));
  // A failed ASSERT returns from this function only, so the calling test still goes on to its next
  // widget.
  ASSERT_TRUE(check_screen(vt, widget, dir.lines()[0])) << dir.lines()[0];
  size_t want = 1;
  for (size_t step = 0; step < inputs.size(); ++step) {
    SCOPED_TRACE(testing::Message() << widget << " seed " << seed << " step " << step);
    ASSERT_TRUE(send(vt, inputs[step]));
    want += static_cast<size_t>(events_of(inputs[step]));
    // The screen is compared as soon as the line is there, with no further wait, so the program's
    // frame has to reach the terminal before its report does.
    ASSERT_TRUE(vt.wait_until([&](const Vt&) { return dir.lines().size() >= want; },
                              "the report of the event"));
    const std::string line = dir.lines()[want - 1];
    ASSERT_TRUE(check_screen(vt, widget, line)) << line;
  }
  ASSERT_TRUE(vt.unichar('q', VTERM_MOD_CTRL));
  EXPECT_TRUE(vt.finish(0));
  // Nothing of the widget is left on the screen once the program has stopped.
  EXPECT_EQ(vt.row_text(3).find("item"), std::string::npos);
}

struct Scripted {
  const char* widget;
  std::vector<Input> inputs;
};

TEST(InputWidgetsVt, ScriptedSequences) {
  const std::vector<Scripted> scripts = {
      {"selector",
       {{Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_PAGEDOWN},
        {Input::kWheel, 1, 0, 8, 10},
        {Input::kClick, 0, 0, 7, 10},
        {Input::kKey, VTERM_KEY_UP},
        {Input::kKey, VTERM_KEY_PAGEUP},
        {Input::kKey, VTERM_KEY_PAGEUP},
        {Input::kClick, 0, 0, 5, 10}}},
      {"multiselector",
       {{Input::kChar, ' '},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kChar, ' '},
        {Input::kKey, VTERM_KEY_PAGEDOWN},
        {Input::kChar, ' '},
        {Input::kClick, 0, 0, 9, 10},
        {Input::kWheel, 0, 0, 9, 10}}},
      {"menu",
       {{Input::kChar, 'f', VTERM_MOD_ALT},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_RIGHT},
        {Input::kKey, VTERM_KEY_ESCAPE},
        {Input::kClick, 0, 0, 0, 3},
        {Input::kClick, 0, 0, 0, 75},
        {Input::kClick, 0, 0, 0, 75}}},
      {"reel",
       {{Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_UP},
        {Input::kWheel, 0, 0, 5, 5},
        {Input::kWheel, 1, 0, 5, 5}}},
      {"tree",
       {{Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_END},
        {Input::kKey, VTERM_KEY_UP},
        {Input::kKey, VTERM_KEY_HOME}}},
      {"reader",
       {{Input::kChar, 'h'},
        {Input::kChar, 'i'},
        {Input::kChar, ' '},
        {Input::kChar, 0x4e16},
        {Input::kKey, VTERM_KEY_LEFT},
        {Input::kKey, VTERM_KEY_BACKSPACE},
        {Input::kChar, 'a', VTERM_MOD_CTRL},
        {Input::kChar, 'e', VTERM_MOD_CTRL},
        {Input::kChar, 'w', VTERM_MOD_CTRL},
        {Input::kKey, VTERM_KEY_DOWN},
        {Input::kKey, VTERM_KEY_BACKSPACE},
        {Input::kChar, 'z'}}},
  };
  // Every script gets a fresh program; the seed 0 only labels the trace.
  for (const Scripted& s : scripts) {
    run_widget(s.widget, s.inputs, 0);
  }
}

TEST(InputWidgetsVt, SeededRandomSequences) {
  const char* widgets[] = {"selector", "multiselector", "menu", "reel", "tree", "reader"};
  for (const char* w : widgets) {
    // Derived from the first letter, so it is stable between runs: 's' is 115 and gives 1115.
    // Widgets with the same initial share a seed, and reel and reader therefore receive identical
    // inputs.
    const uint32_t seed = 1000 + static_cast<uint32_t>(w[0]);
    run_widget(w, random_inputs(w, seed, 40), seed);
  }
}

}  // namespace
