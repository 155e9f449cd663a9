// Random scenes in a real context on the test terminal: a child starts the library on a
// pseudo-terminal read by libvterm, renders frame after frame and reports each composited
// frame on its standard error; after every frame the parent compares each of libvterm's cells with
// it (text, colours, bold, italic, underline) and checks the terminal cursor against the
// rasterizer's. Terminal resizes, refreshes, margins, a second pile and scrolling are part
// of the scenes. One scene runs in tmux: its pane's capture is fed to libvterm's screen and
// compared the same way.
#include <glyphane/glyphane.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "internal.h"
#include "rendertest.h"
#include "scenes.h"
#include "termdesc.h"
#include "tmux.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;
using gxtest::Vt;
using rendertest::Expected;

// ---- the child's side ----

// Waits for the parent's go-ahead key; true when it was want.
bool wait_key(glyphane* gx, uint32_t want) {
  const timespec dl = deadline_in_ms(10000);
  gxinput ni{};
  return glyphane_get(gx, &dl, &ni) == want;
}

// One frame's record: a header line, then one line per cell of the last frame (text, right
// half, styles, channels), then "E". Clusters hold no control characters, so tabs and
// newlines separate fields safely.
std::string frame_record(glyphane* gx, int frame, unsigned cury, unsigned curx) {
  int ry = 0;
  int rx = 0;
  (void)glyphane_cursor_yx(gx, &ry, &rx);
  std::ostringstream out;
  out << "F " << frame << " " << gx->lfdimy << " " << gx->lfdimx << " " << cury << " " << curx
      << " " << ry << " " << rx << "\n";
  for (unsigned y = 0; y < gx->lfdimy; ++y) {
    for (unsigned x = 0; x < gx->lfdimx; ++x) {
      const Expected e = rendertest::expected_cell(gx, y, x);
      out << e.text << "\t" << e.right_half << "\t" << e.styles << "\t" << e.channels << "\n";
    }
  }
  out << "E\n";
  return out.str();
}

struct Geometry {
  const char* name;
  int rows, cols;
  int mt, mr, mb, ml;
};

// The scene in the child: frames, each reported, each waiting for the parent's 'n'. A
// terminal resize is asked of the parent with an "R rows cols" line, answered with 'z'.
int run_child(const Geometry& g, uint32_t seed, int frames, bool resizes) {
  const int wfd = 2;
  gxtest::write_all(1, "\x1b[7;9H");  // the cursor away from home
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  opts.margin_t = g.mt;
  opts.margin_r = g.mr;
  opts.margin_b = g.mb;
  opts.margin_l = g.ml;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  scenes::Scene scene(gx, seed);
  scene.build();
  int status = 0;
  for (int f = 0; f < frames && status == 0; ++f) {
    if (f > 0) {
      scene.mutate();
    }
    if (resizes && scene.range(30) == 0) {
      const int rows = std::max(g.mt + g.mb + 2, g.rows - 3 + scene.range(7));
      const int cols = std::max(g.ml + g.mr + 2, g.cols - 6 + scene.range(13));
      const std::string ask = "R " + std::to_string(rows) + " " + std::to_string(cols) + "\n";
      if (!gxtest::write_all(wfd, ask) || !wait_key(gx, 'z')) {
        status = 3;
        break;
      }
    }
    gxplane* shown = scene.shown();
    if (gxpile_render(shown) != 0 || gxpile_rasterize(shown) != 0) {
      status = 4;
      break;
    }
    EXPECT_EQ(scenes::plane_outside(shown), "") << "frame " << f;
    if (scene.range(25) == 0 && glyphane_refresh(gx, nullptr, nullptr) != 0) {
      status = 5;
      break;
    }
    // The cursor report comes back after the terminal has read the whole frame.
    unsigned cy = 0;
    unsigned cx = 0;
    if (locate_cursor(&gx->tcache, &cy, &cx) != 0) {
      status = 6;
      break;
    }
    if (!gxtest::write_all(wfd, frame_record(gx, f, cy, cx)) || !wait_key(gx, 'n')) {
      status = 7;
    }
  }
  if (glyphane_stop(gx) != 0 && status == 0) {
    status = 8;
  }
  return status;
}

// ---- the parent's side ----

struct Record {
  int frame = -1;
  unsigned rows = 0, cols = 0;
  int cury = 0, curx = 0, ry = 0, rx = 0;
  std::vector<Expected> cells;
};

// Takes the next complete record (or resize request) from the child's standard error at
// *pos; false when none is complete yet. Anything else there (a log line) is skipped.
bool take_record(const std::string& err, size_t* pos, Record* rec, int* resize_rows,
                 int* resize_cols) {
  for (;;) {
    const size_t nl = err.find('\n', *pos);
    if (nl == std::string::npos) {
      return false;
    }
    if (err.compare(*pos, 2, "R ") == 0 || err.compare(*pos, 2, "F ") == 0) {
      break;
    }
    *pos = nl + 1;
  }
  if (err.compare(*pos, 2, "R ") == 0) {
    const size_t nl = err.find('\n', *pos);
    std::istringstream in(err.substr(*pos + 2, nl - *pos - 2));
    in >> *resize_rows >> *resize_cols;
    *pos = nl + 1;
    return true;
  }
  const size_t end = err.find("\nE\n", *pos);
  if (end == std::string::npos) {
    return false;
  }
  std::istringstream in(err.substr(*pos, end + 1 - *pos));
  std::string line;
  std::getline(in, line);
  std::istringstream head(line.substr(2));
  head >> rec->frame >> rec->rows >> rec->cols >> rec->cury >> rec->curx >> rec->ry >> rec->rx;
  rec->cells.clear();
  while (std::getline(in, line)) {
    Expected e;
    const size_t t1 = line.find('\t');
    const size_t t2 = line.find('\t', t1 + 1);
    const size_t t3 = line.find('\t', t2 + 1);
    e.text = line.substr(0, t1);
    e.right_half = line.substr(t1 + 1, t2 - t1 - 1) == "1";
    e.styles = static_cast<uint16_t>(std::stoul(line.substr(t2 + 1, t3 - t2 - 1)));
    e.channels = std::stoull(line.substr(t3 + 1));
    rec->cells.push_back(e);
  }
  *pos = end + 3;
  *resize_rows = 0;
  return true;
}

testing::AssertionResult compare(const Vt& vt, const Record& rec, const Geometry& g) {
  std::ostringstream out;
  int bad = 0;
  if (rec.cells.size() != size_t{rec.rows} * rec.cols) {
    return testing::AssertionFailure() << "record of " << rec.cells.size() << " cells";
  }
  for (unsigned y = 0; y < rec.rows; ++y) {
    for (unsigned x = 0; x < rec.cols; ++x) {
      const std::string m = rendertest::cell_mismatch(
          rec.cells[size_t{y} * rec.cols + x],
          vt.cell(static_cast<int>(y) + g.mt, static_cast<int>(x) + g.ml));
      if (!m.empty() && bad++ < 8) {
        out << "  cell " << y << "/" << x << ": " << m << "\n";
      }
    }
  }
  if (rec.cury != rec.ry || rec.curx != rec.rx) {
    out << "  the terminal's cursor is at " << rec.cury << "/" << rec.curx
        << ", the rasterizer has it at " << rec.ry << "/" << rec.rx << "\n";
    ++bad;
  }
  if (bad == 0) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << bad << " differences\n" << out.str();
}

void run_scene(const Geometry& g, uint32_t seed, int frames, bool resizes) {
  SCOPED_TRACE(testing::Message() << g.name << " seed " << seed);
  Vt vt({.rows = g.rows, .cols = g.cols, .timeout = Millis{20000}});
  ASSERT_TRUE(
      vt.start([&g, seed, frames, resizes] { return run_child(g, seed, frames, resizes); }));
  size_t pos = 0;
  Record rec;
  for (int f = 0; f < frames;) {
    int rrows = 0;
    int rcols = 0;
    const bool got = vt.wait_until(
        [&](const Vt& v) { return take_record(v.stderr_output(), &pos, &rec, &rrows, &rcols); },
        "a frame record", Millis{20000});
    ASSERT_TRUE(got) << "waiting for frame " << f;
    if (rrows > 0) {
      ASSERT_TRUE(vt.resize(rrows, rcols));
      ASSERT_TRUE(vt.send("z"));
      continue;
    }
    ASSERT_EQ(rec.frame, f);
    ASSERT_TRUE(compare(vt, rec, g)) << "frame " << f << "\n" << vt.describe().substr(0, 4000);
    ASSERT_TRUE(vt.send("n"));
    ++f;
  }
  EXPECT_TRUE(vt.finish(0, Millis{20000}));
}

// ---- one scene in tmux ----

// Run inside tmux by the test below (the same binary): a scene of many frames, then the last
// frame reported in the file and the screen kept until 'q'.
int tmux_program(const char* report) {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  scenes::Scene scene(gx, 77);
  scene.build();
  int status = 0;
  for (int f = 0; f < 80 && status == 0; ++f) {
    if (f > 0) {
      scene.mutate();
    }
    gxplane* shown = scene.shown();
    if (gxpile_render(shown) != 0 || gxpile_rasterize(shown) != 0) {
      status = 4;
    } else if (!scenes::plane_outside(shown).empty()) {
      status = 9;  // a plane showed something outside itself
    }
  }
  unsigned cy = 0;
  unsigned cx = 0;
  // tmux answers once it has read the whole frame.
  if (status == 0 && locate_cursor(&gx->tcache, &cy, &cx) != 0) {
    status = 6;
  }
  if (FILE* fp = fopen(report, "w")) {
    fputs(frame_record(gx, 79, cy, cx).c_str(), fp);
    fclose(fp);
  }
  if (!wait_key(gx, 'q')) {
    status = 7;
  }
  if (glyphane_stop(gx) != 0 && status == 0) {
    status = 8;
  }
  return status;
}

TEST(ScreenInTheTerminal, SceneInTmux) {
  if (const char* report = getenv("GX_RENDER_TMUX_REPORT")) {
    _exit(tmux_program(report));
  }
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  char report[] = "/tmp/gx-render-XXXXXX";
  const int fd = mkstemp(report);
  ASSERT_GE(fd, 0);
  close(fd);
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(len, 0);
  self[len] = '\0';
  constexpr int kRows = 18;
  constexpr int kCols = 60;
  gxtest::Tmux tm({.rows = kRows,
                   .cols = kCols,
                   .timeout = Millis{20000},
                   .env = {{"GX_RENDER_TMUX_REPORT", report}}});
  ASSERT_TRUE(tm.start({self, "--gtest_filter=ScreenInTheTerminal.SceneInTmux"}));
  Record rec;
  size_t pos = 0;
  int rr = 0;
  int rc = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!take_record(gxtest::read_file(report), &pos, &rec, &rr, &rc)) {
    pos = 0;
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "no report\n" << tm.screen();
    usleep(20000);
  }
  gxtest::Screen pane(kRows, kCols);
  ASSERT_TRUE(tm.capture_screen(pane));
  std::ostringstream diffs;
  int bad = 0;
  ASSERT_EQ(rec.cells.size(), size_t{kRows} * kCols);
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      const std::string m =
          rendertest::cell_mismatch(rec.cells[static_cast<size_t>(y) * kCols + x], pane.cell(y, x));
      if (!m.empty() && bad++ < 8) {
        diffs << "  cell " << y << "/" << x << ": " << m << "\n";
      }
    }
  }
  EXPECT_EQ(bad, 0) << diffs.str() << pane.screen_text();
  EXPECT_EQ(rec.cury, rec.ry);
  EXPECT_EQ(rec.curx, rec.rx);
  ASSERT_TRUE(tm.send_text("q"));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
  unlink(report);
}

// Run inside tmux by the test below: a wide base cell on a plane three columns wide over
// "abcdefgh", and the same plane merged onto "012345"; the screen is kept until 'q'.
int wide_base_program() {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  gxplane* s = glyphane_stdplane(gx);
  gxplane_options o{};
  o.rows = 1;
  o.cols = 3;
  gxplane* child = gxplane_create(s, &o);
  o.y = 1;
  o.cols = 6;
  gxplane* dst = gxplane_create(s, &o);
  o.cols = 3;
  gxplane* src = gxpile_create(gx, &o);
  int status = 0;
  if (child == nullptr || dst == nullptr || src == nullptr ||
      gxplane_putstr_yx(s, 0, 0, "abcdefgh") != 8 || gxplane_putstr_yx(dst, 0, 0, "012345") != 6 ||
      gxplane_set_base(child, "\u65e5", 0, 0) != 3 || gxplane_set_base(src, "\u65e5", 0, 0) != 3 ||
      gxplane_mergedown_simple(src, dst) != 0 || glyphane_render(gx) != 0) {
    status = 3;
  }
  if (!wait_key(gx, 'q')) {
    status = 7;
  }
  if (glyphane_stop(gx) != 0 && status == 0) {
    status = 8;
  }
  return status;
}

// A wide base cell that does not fit in its plane's last column shows a blank there, and
// the cell to its right is the plane below's; a merge keeps it inside the source the same way.
TEST(ScreenInTheTerminal, WideBaseCellStaysInItsPlaneInTmux) {
  if (getenv("GX_WIDE_BASE_TMUX") != nullptr) {
    _exit(wide_base_program());
  }
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(len, 0);
  self[len] = '\0';
  gxtest::Tmux tm({.rows = 4, .cols = 20, .env = {{"GX_WIDE_BASE_TMUX", "1"}}});
  ASSERT_TRUE(
      tm.start({self, "--gtest_filter=ScreenInTheTerminal.WideBaseCellStaysInItsPlaneInTmux"}));
  ASSERT_TRUE(tm.wait_text("gh"));
  EXPECT_EQ(tm.screen(), "\u65e5 defgh\n\u65e5 345");
  ASSERT_TRUE(tm.send_text("q"));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
}

constexpr Geometry kPlain = {"plain", 16, 50, 0, 0, 0, 0};
constexpr Geometry kMargins = {"margins", 18, 56, 2, 3, 2, 4};

// Scenes and their seeds: plain, inside margins, and across terminal resizes.
struct scene_run {
  const Geometry* geometry;
  uint32_t seed;
  bool resizes;
};
constexpr scene_run SCENE_RUNS[] = {
    {&kPlain, 11, false},   {&kPlain, 12, false}, {&kPlain, 13, false},  {&kMargins, 21, false},
    {&kMargins, 22, false}, {&kPlain, 31, true},  {&kMargins, 32, true},
};

TEST(ScreenInTheTerminal, RandomScenes) {
  for (const scene_run& r : SCENE_RUNS) {
    SCOPED_TRACE(r.resizes ? "across resizes" : "one size");
    run_scene(*r.geometry, r.seed, 200, r.resizes);
    if (HasFatalFailure()) {
      return;
    }
  }
}

}  // namespace
