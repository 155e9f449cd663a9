// The picture demos as glyphane-demo shows them in the test terminal (libvterm) at 80x24:
// their frame counts at -d 0, the screens they fix (kiosk's captions, box's target,
// intro's title, outro's farewell, yield's label, zoo's selector and text), a data
// directory without pictures and a map without seeds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "demotest.h"
#include "screen.h"
#include "vtpty.h"

namespace {

using gxtest::demo_argv;
using gxtest::find_col;
using gxtest::find_row;
using gxtest::kDemo;
using gxtest::Millis;
using gxtest::Rgb;
using gxtest::rgb;
using gxtest::Vt;

const std::string kData = GX_TEST_BINARY_DIR "/../data";

bool row_has(const Vt& vt, int row, const std::string& needle) {
  return vt.row_text(row).find(needle) != std::string::npos;
}

// Whether some moment of the output, fed to a fresh screen a few bytes at a time, satisfied
// cond: what a demo shows for one frame only.
bool ever_shows(const std::string& output, int rows, int cols,
                const std::function<bool(const gxtest::Screen&)>& cond) {
  gxtest::Screen s(rows, cols);
  for (size_t at = 0; at < output.size(); at += 16) {
    s.feed(std::string_view(output).substr(at, 16));
    if (cond(s)) {
      return true;
    }
  }
  return false;
}

// A private directory, removed at the end.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/gxdemo-XXXXXX";
    const char* d = mkdtemp(tmpl);
    path = d ? d : "";
  }
  ~TempDir() {
    if (!path.empty()) {
      (void)gxtest::run_command({"rm", "-rf", path}, Millis{10000});
    }
  }
};

// Hides the HUD and the plot, so that nothing covers the demo's rows.
testing::AssertionResult bare(Vt& vt) {
  if (auto r = vt.unichar('H'); !r) {
    return r;
  }
  return vt.unichar('P');
}

// At -d 0 each demo renders a fixed number of frames: box's 100 (no pixels here), the eight
// cube bitmaps and sixteen numbered frames, kiosk's four pictures through six blitters,
// view's three, and lurcher's 113 steps at 80 columns.
TEST(DemoPictures, FramesAtNoDelay) {
  gxtest::ReportDir dir;
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{60000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0", "-p", kData, "-J", dir.path(), "bckvl"})));
  ASSERT_TRUE(vt.finish(0, Millis{120000}));
  const std::string q =
      "[.\"glyphane-demo\".runs | .box.frames, .cobalt.frames, .kiosk.frames, .view.frames,"
      " .lurcher.frames] | join(\" \")";
  const gxtest::CommandResult jq = gxtest::run_command({"jq", "-r", q, dir.path()}, Millis{5000});
  ASSERT_TRUE(jq.ok()) << jq.describe() << gxtest::read_file(dir.path());
  EXPECT_EQ(jq.out, "100 24 24 3 113\n");
}

// Each picture through each blitter: its caption, the picture's size and pixels per cell;
// the sextant and pixel blitters this terminal lacks say so in italic.
TEST(DemoPictures, KioskCaptions) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "1", "-p", kData, "k"})));
  ASSERT_TRUE(vt.wait_text("brailleblitter"));
  ASSERT_TRUE(bare(vt));
  struct Caption {
    const char* name;
    const char* size;  // null: not available
    const char* scale;
  };
  const Caption captions[] = {
      {"brailleblitter", "768x1024", "4:2 pixels -> cell"},
      {"asciiblitter", "768x1024", "1:1 pixels -> cell"},
      {"halfblitter", "768x1024", "2:1 pixels -> cell"},
      {"quadblitter", "768x1024", "2:2 pixels -> cell"},
      {"sexblitter", nullptr, nullptr},
      {"pixelblitter", nullptr, nullptr},
  };
  for (const Caption& c : captions) {
    SCOPED_TRACE(c.name);
    // The caption on row 9 (R/2 - 3), centred.
    ASSERT_TRUE(vt.wait_until(
        [&](const Vt& v) {
          return row_has(v, 9, c.name) &&
                 (c.size ? row_has(v, 11, c.size) && row_has(v, 13, c.scale)
                         : row_has(v, 11, "not available"));
        },
        c.name));
    const int len = static_cast<int>(std::string(c.name).size());
    EXPECT_EQ(find_col(vt, 9, c.name), (80 - len) / 2);
    if (c.size) {
      EXPECT_EQ(find_col(vt, 11, c.size), (80 - 8) / 2);
      EXPECT_EQ(find_col(vt, 13, c.scale), (80 - 18) / 2);
    } else {
      const int col = find_col(vt, 11, "not available");
      ASSERT_GE(col, 0);
      EXPECT_TRUE(vt.cell(11, col).italic);
      EXPECT_TRUE(vt.cell(11, col).bold);
    }
  }
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// The target in the middle of the boxes, in (180, 40, 180), inside six concentric boxes.
TEST(DemoPictures, BoxTarget) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "3", "-p", kData, "b"})));
  ASSERT_TRUE(vt.wait_text("glyphane"));
  vt.pump_for(Millis{300});
  ASSERT_TRUE(bare(vt));
  const char* lines[] = {"┏━━┳━━┓", "┃┌─╂─┐┃", "┃│╲╿╱│┃", "┣┿╾╳╼┿┫",
                         "┃│╱╽╲│┃", "┃└─╂─┘┃", "┗━━┻━━┛"};
  ASSERT_TRUE(vt.wait_until(
      [&](const Vt& v) {
        for (int i = 0; i < 7; ++i) {  // rows (24 - 7) / 2 on, columns (80 - 7) / 2
          if (find_col(v, 8 + i, lines[i]) != 36) {
            return false;
          }
        }
        return true;
      },
      "the whole target, the HUD hidden"));
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vt.cell(8 + i, 36).fg, (Rgb{180, 40, 180}));
  }
  // The boxes: the outermost from (1, 0), the sixth from (6, 5).
  EXPECT_EQ(vt.cell(1, 0).text, "╔");
  EXPECT_EQ(vt.cell(6, 5).text, "╔");
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// The title: the version line centred on row 11 (R/2 - 1), the notice on row 2.
TEST(DemoPictures, IntroTitle) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "3", "-p", kData, "i"})));
  const std::string version = "glyphane 2.4.97. press 'q' to quit.";
  const std::string notice = "demo runs best with at least 45 lines";
  ASSERT_TRUE(vt.wait_until(
      [&](const Vt& v) {
        return row_has(v, 11, version) && row_has(v, 2, notice) &&
               row_has(v, 8, " Die Welt ist alles, was der Fall ist. ");
      },
      "the title"));
  EXPECT_EQ(find_col(vt, 11, version), (80 - static_cast<int>(version.size())) / 2);
  EXPECT_EQ(vt.cell(11, 22).fg, rgb(0xffffff));
  EXPECT_TRUE(vt.cell(11, 22).bold);
  EXPECT_EQ(find_col(vt, 2, notice), (80 - static_cast<int>(notice.size())) / 2);
  EXPECT_EQ(vt.cell(2, 21).fg, (Rgb{192, 128, 128}));
  EXPECT_GE(find_col(vt, 8, " Die Welt ist alles, was der Fall ist. "), 0);
  // The glyph rows, 15 and 5 on 24 rows, from column 5 to 74, each the other's opposite.
  const auto glyph = [](const Vt& v, int y, int x) {
    return v.cell(y, x).text == "◪" || v.cell(y, x).text == "◩";
  };
  ASSERT_TRUE(vt.wait_until([&](const Vt& v) { return glyph(v, 15, 5) && glyph(v, 5, 74); },
                            "the glyph rows"));
  for (int x : {5, 6, 40, 74}) {  // the glow comes in over row 15's right end
    SCOPED_TRACE(x);
    EXPECT_TRUE(glyph(vt, 15, x) || x == 74);
    EXPECT_TRUE(glyph(vt, 5, x));
    EXPECT_TRUE(vt.cell(15, x).text != vt.cell(5, x).text || x == 74);
  }
  EXPECT_FALSE(glyph(vt, 5, 4));
  EXPECT_FALSE(glyph(vt, 5, 75));
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// The farewell box at the bottom: its first line on row 19.
TEST(DemoPictures, OutroFarewell) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "5", "-p", kData, "o"})));
  ASSERT_TRUE(vt.wait_text(" ATL, baby! ATL! "));
  ASSERT_TRUE(bare(vt));
  // The whole box drawn (a frame can be read part-way through).
  ASSERT_TRUE(vt.wait_until(
      [](const Vt& v) {
        return row_has(v, 19, " ATL, baby! ATL! ") &&
               row_has(v, 20, " throw your hands in the air ") && v.cell(21, 30).italic;
      },
      "the box's first line on row 19, the others below"));
  EXPECT_EQ(find_col(vt, 19, " ATL, baby! ATL! "), 23 + (33 - 17) / 2);  // the box at 23
  EXPECT_TRUE(vt.cell(19, 32).bold);
  EXPECT_TRUE(row_has(vt, 20, " throw your hands in the air "));
  EXPECT_TRUE(vt.cell(21, 30).italic);
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// The label over the map counts up to 100%: caught in the output, since the demo paints
// unpaced and tears down at once.
TEST(DemoPictures, YieldReachesAHundred) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "1", "-p", kData, "y"})));
  ASSERT_TRUE(vt.finish(0));
  const auto label = [](const gxtest::Screen& s) { return s.row_text(3); };
  EXPECT_TRUE(ever_shows(vt.output(), 24, 80, [&](const gxtest::Screen& s) {
    return label(s).find("Yield: 0.0%") != std::string::npos;
  }));
  EXPECT_TRUE(ever_shows(vt.output(), 24, 80, [&](const gxtest::Screen& s) {
    const std::string text = label(s);
    return text.find("Yield: 100.0%") == (80 - 13) / 2;
  }));
}

// A q while the threads fill and show the map always ends the demo: the turns are handed
// over under their mutexes, so no thread misses the wake-up that ends it (a hang fails at the
// time limit). The q goes in at several moments after the label first shows; at least one
// comes before the map is full.
TEST(DemoPictures, QuitDuringYield) {
  int aborted = 0;
  for (int ms : {0, 1, 2, 5, 10, 20, 40, 80}) {
    SCOPED_TRACE(ms);
    Vt vt({.rows = 60, .cols = 200, .timeout = Millis{30000}});
    ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "1", "-p", kData, "y"})));
    ASSERT_TRUE(vt.wait_text("Yield: "));
    vt.pump_for(Millis{ms});
    (void)vt.unichar('q');  // the demo may have ended already at the later moments
    ASSERT_TRUE(vt.finish(0, Millis{60000}));
    EXPECT_GE(find_row(vt, " 1│   yield│"), 0) << vt.screen_text();
    // The demo itself returns 0 when stopped; a q that came in time left the label short.
    aborted += !ever_shows(vt.output(), 60, 200, [](const gxtest::Screen& sc) {
      return sc.row_text(3).find("Yield: 100.0%") != std::string::npos;
    });
  }
  EXPECT_GE(aborted, 1) << "no q arrived while the threads ran";
}

// The selector's title at the top and the panel's first words.
TEST(DemoPictures, ZooSelectorAndText) {
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{20000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "1", "-p", kData, "z"})));
  ASSERT_TRUE(vt.wait_text("single-item selector"));
  ASSERT_TRUE(bare(vt));
  ASSERT_TRUE(vt.wait_text("Glyphane provides several"));
  const int title = find_row(vt, "single-item selector");
  EXPECT_GE(title, 2);
  EXPECT_LE(title, 3);
  EXPECT_EQ(vt.cell(title, find_col(vt, title, "single-item selector")).fg, rgb(0xffff80));
  const int text = find_row(vt, "Glyphane provides several");
  EXPECT_EQ(vt.cell(text, find_col(vt, text, "Glyphane")).fg, rgb(0x20e0e0));
  ASSERT_TRUE(vt.unichar('q'));
  ASSERT_TRUE(vt.finish(0));
}

// With no pictures in the data directory, each demo that needs one fails in 0xff303c with
// the hint naming the directory; trans and normal, whose pictures are optional, end 0.
TEST(DemoPictures, MissingFiles) {
  TempDir empty;
  ASSERT_FALSE(empty.path.empty());
  struct Case {
    char letter;
    const char* name;
    int status;
  };
  const Case cases[] = {{'c', "cobalt", 1},  {'k', "kiosk", 1}, {'e', "eagle", 1},
                        {'f', "fission", 1}, {'i', "intro", 1}, {'y', "yield", 1},
                        {'o', "outro", 1},   {'v', "view", 1},  {'z', "zoo", 1},
                        {'l', "lurcher", 1}, {'t', "trans", 0}, {'n', "normal", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt({.rows = 24, .cols = 80, .timeout = Millis{30000}});
    ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0", "-p", empty.path, std::string(1, c.letter)})));
    ASSERT_TRUE(vt.finish(c.status, Millis{60000}));
    std::string key = std::string(8 - strlen(c.name), ' ') + c.name;
    const int row = find_row(vt, " 1│" + key + "│");
    ASSERT_GE(row, 0) << vt.screen_text();
    const std::string text = vt.row_text(row);
    if (c.status) {
      EXPECT_EQ(text.substr(text.size() - 6), "FAILED");
      EXPECT_EQ(vt.cell(row, 1).fg, rgb(0xff303c));
      EXPECT_EQ(vt.cell(row, 5).fg, rgb(0xff303c));
      EXPECT_GE(find_row(vt, "Is \"" + empty.path + "\" the correct data path? Supply it with -p."),
                0)
          << vt.screen_text();
    } else {
      EXPECT_EQ(text.find("FAILED"), std::string::npos);
      EXPECT_EQ(find_row(vt, "the correct data path"), -1);
    }
  }
}

// Every picture of the data directory replaced by text of the same name: each demo that
// needs one fails (status 1, FAILED), having freed what it made (the sanitizers' build
// fails the run on a leak).
TEST(DemoPictures, UndecodableFiles) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const gxtest::CommandResult ls = gxtest::run_command({"ls", kData}, Millis{5000});
  ASSERT_TRUE(ls.ok()) << ls.describe();
  std::istringstream names(ls.out);
  int written = 0;
  for (std::string name; std::getline(names, name);) {
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp") {
      FILE* f = fopen((dir.path + "/" + name).c_str(), "w");
      ASSERT_NE(f, nullptr);
      fputs("not a picture\n", f);
      fclose(f);
      ++written;
    }
  }
  ASSERT_GE(written, 40);
  for (const char* spec : {"c", "k", "e", "f", "i", "y", "o", "v", "z", "l"}) {
    SCOPED_TRACE(spec);
    Vt vt({.rows = 24, .cols = 80, .timeout = Millis{30000}});
    ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0", "-p", dir.path, spec})));
    ASSERT_TRUE(vt.finish(1, Millis{60000}));
    EXPECT_GE(find_row(vt, "FAILED"), 0) << vt.screen_text();
  }
}

// The driver checks the terminal's size only at start-up: a resize during dragon (which draws
// on whatever plane it has) leaves the next demo a plane where its divisors would reach zero
// (eagle's (R - 16) / 2 at 17 rows, trans's dimx - dimx / 3 - 2 at 3 columns, lurcher's
// cols - 17 at 17 columns). Each takes them as at least 1: the program ends normally with
// status 0, by no signal, the q stopping the demo.
TEST(DemoPictures, SmallPlaneAfterAResize) {
  struct Case {
    const char* spec;
    int rows, cols;
  };
  const Case cases[] = {{"de", 17, 40}, {"dt", 24, 3}, {"dl", 24, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    gxtest::ReportDir dir;
    Vt vt({.rows = 24, .cols = 80, .timeout = Millis{30000}});
    ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0.5", "-p", kData, "-J", dir.path(), c.spec})));
    ASSERT_TRUE(vt.wait_text("glyphane"));
    vt.pump_for(Millis{300});
    ASSERT_TRUE(vt.resize(c.rows, c.cols));
    vt.pump_for(Millis{2500});  // dragon's end and the next demo's start on the small plane
    (void)vt.unichar('q');
    ASSERT_TRUE(vt.wait_exit(Millis{60000}));
    EXPECT_TRUE(vt.exited()) << "signal " << vt.term_signal();
    EXPECT_EQ(vt.exit_code(), 0) << gxtest::read_file(dir.path());  // no demo failed
  }
}

// A map without seed pixels: each thread spends its picks, and yield ends with 0.
TEST(DemoPictures, MapWithoutSeeds) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const gxtest::CommandResult r = gxtest::run_command(
      {"oiiotool", kData + "/worldmap.png", "--mulc", "1,0.45,1", "-o", dir.path + "/worldmap.png"},
      Millis{30000});
  ASSERT_TRUE(r.ok()) << r.describe();
  Vt vt({.rows = 24, .cols = 80, .timeout = Millis{30000}});
  ASSERT_TRUE(vt.start(demo_argv({"-c", "-d", "0", "-p", dir.path, "y"})));
  ASSERT_TRUE(vt.finish(0));
  const int row = find_row(vt, " 1│   yield│");
  ASSERT_GE(row, 0) << vt.screen_text();
  EXPECT_EQ(vt.row_text(row).find("FAILED"), std::string::npos);
  EXPECT_EQ(vt.cell(row, 1).fg, rgb(0x32cd32));  // it rendered: the map shown unpainted
}

}  // namespace
