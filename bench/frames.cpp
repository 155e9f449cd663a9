// frames.cpp: the frame benchmark. The same scenes are drawn on a 200x60 pseudo-terminal through
// glyphane and through ncurses, each in a child process of its own, while this process drains the
// terminal; one table gives per scene the bytes written and the CPU time spent per frame by each,
// and whether glyphane keeps within its targets against ncurses (with the margin).
// `bench-frames --verify` instead checks in libvterm that both sides draw what the scene says.
#include <signal.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "internal.h"
#include "ptyrun.h"
#include "render.h"
#include "vtpty.h"

// The wide-character interface of ncursesw, as real functions rather than macros (the macros'
// names, such as erase and move, would rewrite ordinary C++ calls).
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace {

constexpr int kRows = 60;
constexpr int kCols = 200;
constexpr int kCells = kRows * kCols;
constexpr int kColours = 24;  // RGB colours in each of the foreground and background sets
constexpr int kWarmup = 3;    // frames drawn before measuring, the first one the whole screen
constexpr int kVerifyFrames = 12;
constexpr int kSparseCells = kCells / 100;

// ==== scenes ====

// One cell as a scene describes it: a letter and indices into the two colour sets.
struct look {
  char ch = ' ';
  uint8_t fg = 0;
  uint8_t bg = 0;
  friend bool operator==(const look&, const look&) = default;
};

// One cell write.
struct cellput {
  uint8_t y = 0;
  uint8_t x = 0;
  look v;
};

// What an application does between two frames: maybe scroll the screen by one line, write these
// cells, maybe put its window somewhere else and write cells into the window.
struct frame {
  bool scroll = false;
  std::vector<cellput> puts;
  int winy = -1;  // where the window stands from this frame on; -1: where it stood
  int winx = -1;
  std::vector<cellput> winputs;  // in the window's coordinates
};

enum class kind { every, text, sparse, none, scroll, menu, moving };

struct scene_def {
  kind k;
  const char* name;
  int frames;        // measured frames
  double bytes_max;  // the targets: glyphane's bytes and CPU time at most these times ncurses'
  double cpu_max;
};

constexpr scene_def kScenes[] = {
    {kind::every, "every cell changes (text, RGB)", 300, 0.85, 0.2},
    {kind::text, "every cell's text, one colour", 300, 0.97, 0.4},
    {kind::sparse, "1% of cells change", 1000, 0.8, 0.15},
    {kind::none, "nothing changes", 2000, 0, 0.15},
    {kind::scroll, "a plane scrolls by one line", 500, 0.9, 0.5},
    {kind::menu, "a menu's highlight moves a line", 1000, 0.9, 0.5},
    {kind::moving, "a 5x30 plane moves a column", 1000, 0.9, 0.5},
};

// The window of the scenes that have one: a 20-row menu in the middle of the screen, or a 5x30
// plane moving over a screen of text.
struct window_def {
  int rows, cols, y, x;
};
constexpr window_def kMenu = {20, 40, 20, 80};
constexpr window_def kMoving = {5, 30, 27, 0};
constexpr int kMovingSpan = kCols - kMoving.cols + 1;  // the columns the moving plane starts at

[[nodiscard]] constexpr const window_def* scene_window(kind k) {
  return k == kind::menu ? &kMenu : k == kind::moving ? &kMoving : nullptr;
}

struct palette {
  std::array<uint32_t, kColours> fg{};  // 0xRRGGBB
  std::array<uint32_t, kColours> bg{};
};

struct scene {
  const scene_def* def = nullptr;
  std::vector<frame> frames;  // kWarmup warm-up frames, then the measured ones
  std::vector<look> final;    // the screen after the last frame, row-major, the window on top
};

// splitmix64: the same scenes on every run.
class rng {
 public:
  explicit rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30u)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27u)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31u);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }

 private:
  uint64_t s_;
};

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr unsigned kLetterCount = sizeof(kLetters) - 1;

// Components from 16 up: no colour falls among the eight that direct-colour terminal entries
// send as palette indices.
palette make_palette() {
  rng r(0x5eedc0105ull);
  palette p;
  auto colour = [&r] {
    const uint32_t red = 16 + r.below(240), green = 16 + r.below(240), blue = 16 + r.below(240);
    return (red << 16u) | (green << 8u) | blue;
  };
  for (int i = 0; i < kColours; ++i) {
    p.fg[i] = colour();
    p.bg[i] = colour();
  }
  return p;
}

char other_letter(rng& r, char old) {
  char c = old;
  while (c == old) {
    c = kLetters[r.below(kLetterCount)];
  }
  return c;
}

uint8_t other_colour(rng& r, uint8_t old) {
  return static_cast<uint8_t>((old + 1 + r.below(kColours - 1)) % kColours);
}

look random_look(rng& r) {
  return {kLetters[r.below(kLetterCount)], static_cast<uint8_t>(r.below(kColours)),
          static_cast<uint8_t>(r.below(kColours))};
}

// Writes v at (y, x) in both the frame and the model of the screen.
void put_cell(frame& f, std::vector<look>& grid, int y, int x, look v) {
  grid[y * kCols + x] = v;
  f.puts.push_back({static_cast<uint8_t>(y), static_cast<uint8_t>(x), v});
}

// The frames of a scene: a first frame drawing the whole screen, the other warm-up frames and
// `measured` frames, each made against the model of the screen so that a changed cell really
// changes.
scene make_scene(const scene_def& def, int measured) {
  rng r(0xf4a3e5ull + static_cast<uint64_t>(def.k));
  scene sc;
  sc.def = &def;
  std::vector<look> grid(kCells);
  frame first;
  first.puts.reserve(kCells);
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      look v = random_look(r);
      if (def.k == kind::text) {
        v.fg = 0;
        v.bg = 0;
      }
      put_cell(first, grid, y, x, v);
    }
  }
  sc.frames.push_back(std::move(first));
  std::vector<int> order(kCells);
  for (int i = 0; i < kCells; ++i) {
    order[i] = i;
  }
  const window_def* win = scene_window(def.k);
  std::vector<look> wingrid(win ? static_cast<size_t>(win->rows) * win->cols : 0);
  auto put_win = [&](frame& f, int y, int x, look v) {
    wingrid[static_cast<size_t>(y) * win->cols + x] = v;
    f.winputs.push_back({static_cast<uint8_t>(y), static_cast<uint8_t>(x), v});
  };
  // A menu's items: the same text every frame, in the item colours or, on the highlighted
  // row, the highlight's; the whole menu is drawn again each frame, as menus draw themselves.
  auto draw_menu = [&](frame& f, int highlight) {
    for (int y = 0; y < win->rows; ++y) {
      const std::string item = " item " + std::to_string(y + 1) + " of the menu";
      for (int x = 0; x < win->cols; ++x) {
        const char ch = x < static_cast<int>(item.size()) ? item[x] : ' ';
        put_win(f, y, x,
                {ch, static_cast<uint8_t>(y == highlight ? 3 : 1),
                 static_cast<uint8_t>(y == highlight ? 4 : 2)});
      }
    }
  };
  if (def.k == kind::menu || def.k == kind::moving) {
    // A screen of text in one colour under the window.
    for (cellput& c : sc.frames[0].puts) {
      c.v.fg = 0;
      c.v.bg = 0;
      grid[c.y * kCols + c.x] = c.v;
    }
    if (def.k == kind::menu) {
      draw_menu(sc.frames[0], 0);
    } else {
      for (int y = 0; y < win->rows; ++y) {
        for (int x = 0; x < win->cols; ++x) {
          put_win(sc.frames[0], y, x, {kLetters[r.below(kLetterCount)], 5, 6});
        }
      }
    }
  }
  int winx = win ? win->x : 0;
  for (int n = 1; n < kWarmup + measured; ++n) {
    frame f;
    switch (def.k) {
      case kind::every:
      case kind::text:
        f.puts.reserve(kCells);
        for (int y = 0; y < kRows; ++y) {
          for (int x = 0; x < kCols; ++x) {
            look v = grid[y * kCols + x];
            v.ch = other_letter(r, v.ch);
            if (def.k == kind::every) {
              v.fg = other_colour(r, v.fg);
              v.bg = other_colour(r, v.bg);
            }
            put_cell(f, grid, y, x, v);
          }
        }
        break;
      case kind::sparse:
        // a partial shuffle picks distinct cells
        for (int i = 0; i < kSparseCells; ++i) {
          std::swap(order[i], order[i + static_cast<int>(r.below(kCells - i))]);
          const int y = order[i] / kCols, x = order[i] % kCols;
          look v = grid[order[i]];
          v = {other_letter(r, v.ch), other_colour(r, v.fg), other_colour(r, v.bg)};
          put_cell(f, grid, y, x, v);
        }
        break;
      case kind::none:
        break;
      case kind::scroll:
        f.scroll = true;
        std::move(grid.begin() + kCols, grid.end(), grid.begin());
        for (int x = 0; x < kCols; ++x) {
          put_cell(f, grid, kRows - 1, x, random_look(r));
        }
        break;
      case kind::menu:
        draw_menu(f, n % win->rows);
        break;
      case kind::moving:
        winx = n % kMovingSpan;
        f.winy = win->y;
        f.winx = winx;
        break;
    }
    sc.frames.push_back(std::move(f));
  }
  if (win != nullptr) {
    for (int y = 0; y < win->rows; ++y) {
      for (int x = 0; x < win->cols; ++x) {
        grid[(win->y + y) * kCols + winx + x] = wingrid[static_cast<size_t>(y) * win->cols + x];
      }
    }
  }
  sc.final = std::move(grid);
  return sc;
}

// ==== the two sides ====

// ncurses on its direct-colour terminal entry: every colour combination is a colour pair made
// at start-up, so drawing measures drawing, not pair allocation.
class curses_side {
 public:
  static constexpr const char* kName = "ncurses";
  static constexpr const char* kTerm = "xterm-direct";

  bool start(const palette& pal, bool /*scrolls*/, const window_def* win, std::string& err) {
    scr_ = newterm(kTerm, stdout, stdin);
    if (scr_ == nullptr) {
      err = "newterm failed: no xterm-direct terminal entry (Debian package ncurses-term)";
      return false;
    }
    set_term(scr_);
    if (start_color() == ERR || COLORS < 0x1000000 || COLOR_PAIRS <= kColours * kColours) {
      err = "xterm-direct gives no direct colour";
      return false;
    }
    if (LINES != kRows || COLS != kCols) {
      err = "ncurses sees " + std::to_string(LINES) + "x" + std::to_string(COLS);
      return false;
    }
    cbreak();
    noecho();
    nonl();                 // frees the line feed for cursor motion
    curs_set(0);            // the cursor stays hidden, as on the other side
    leaveok(stdscr, TRUE);  // and is not put back after each frame
    idlok(stdscr, TRUE);    // scrolling by the terminal's own line operations
    for (int f = 0; f < kColours; ++f) {
      for (int b = 0; b < kColours; ++b) {
        if (init_extended_pair(pair(f, b), static_cast<int>(pal.fg[f]),
                               static_cast<int>(pal.bg[b])) == ERR) {
          err = "init_extended_pair failed";
          return false;
        }
      }
    }
    if (win != nullptr) {
      win_ = newwin(win->rows, win->cols, win->y, win->x);
      if (win_ == nullptr) {
        err = "newwin failed";
        return false;
      }
      leaveok(win_, TRUE);
      winy_ = win->y;
      winrows_ = win->rows;
    }
    return true;
  }

  void put(const cellput& p) { put_in(stdscr, p); }
  void put_window(const cellput& p) { put_in(win_, p); }

  // The window is put elsewhere: the lines of the screen it leaves are drawn again under it.
  void move_window(int y, int x) {
    (void)touchline(stdscr, winy_, winrows_);
    (void)mvwin(win_, y, x);
    (void)touchwin(win_);
    winy_ = y;
  }

  void scroll_one() {
    // Scrolling stays off otherwise: with it on, writing the bottom-right cell scrolls too.
    scrollok(stdscr, TRUE);
    wscrl(stdscr, 1);
    scrollok(stdscr, FALSE);
  }

  bool frame() {
    if (win_ == nullptr) {
      return wrefresh(stdscr) != ERR;
    }
    return wnoutrefresh(stdscr) != ERR && wnoutrefresh(win_) != ERR && doupdate() != ERR;
  }

  void stop() {
    if (win_ != nullptr) {
      delwin(win_);
      win_ = nullptr;
    }
    endwin();
    delscreen(scr_);
    scr_ = nullptr;
  }

  [[nodiscard]] int64_t own_bytes() const { return -1; }
  [[nodiscard]] int64_t own_cells() const { return -1; }

 private:
  static int pair(int f, int b) { return 1 + f * kColours + b; }
  static void put_in(WINDOW* w, const cellput& p) {
    const wchar_t wch[2] = {static_cast<wchar_t>(p.v.ch), L'\0'};
    int pairno = pair(p.v.fg, p.v.bg);
    cchar_t cc;
    setcchar(&cc, wch, A_NORMAL, 0, &pairno);
    // The bottom-right cell reports the wrap it cannot make, but is written.
    (void)mvwadd_wch(w, p.y, p.x, &cc);
  }
  SCREEN* scr_ = nullptr;
  WINDOW* win_ = nullptr;  // the scene's window; null: none
  int winy_ = 0;
  int winrows_ = 0;
};

// glyphane drawing on its standard plane, which scrolls in the scrolling scene.
class glyphane_side {
 public:
  static constexpr const char* kName = "glyphane";
  static constexpr const char* kTerm = "xterm-256color";

  bool start(const palette& pal, bool scrolls, const window_def* win, std::string& err) {
    glyphane_options opts{};
    opts.loglevel = GXLOGLEVEL_SILENT;
    opts.flags = GXOPTION_SUPPRESS_BANNER | GXOPTION_NO_QUIT_SIGS;
    gx_ = glyphane_core_init(&opts, stdout);
    if (gx_ == nullptr) {
      err = "glyphane_core_init failed";
      return false;
    }
    std_ = glyphane_stdplane(gx_);
    unsigned rows = 0, cols = 0;
    gxplane_dim_yx(std_, &rows, &cols);
    if (rows != kRows || cols != kCols) {
      err = "the standard plane is " + std::to_string(rows) + "x" + std::to_string(cols);
      return false;
    }
    if (scrolls) {
      (void)gxplane_set_scrolling(std_, true);
    }
    if (win != nullptr) {
      gxplane_options wo{};
      wo.y = win->y;
      wo.x = win->x;
      wo.rows = static_cast<unsigned>(win->rows);
      wo.cols = static_cast<unsigned>(win->cols);
      win_ = gxplane_create(std_, &wo);
      if (win_ == nullptr) {
        err = "gxplane_create failed";
        return false;
      }
    }
    for (int f = 0; f < kColours; ++f) {
      for (int b = 0; b < kColours; ++b) {
        uint64_t ch = 0;
        (void)gxchannels_set_fg_rgb(&ch, pal.fg[f]);
        (void)gxchannels_set_bg_rgb(&ch, pal.bg[b]);
        channels_[f][b] = ch;
      }
    }
    return true;
  }

  void put(const cellput& p) { put_in(std_, p); }
  void put_window(const cellput& p) { put_in(win_, p); }
  void move_window(int y, int x) { (void)gxplane_move_yx(win_, y, x); }

  void scroll_one() {
    // a line feed from the last row scrolls the plane
    (void)gxplane_cursor_move_yx(std_, kRows - 1, 0);
    (void)gxplane_scrollup(std_, 1);
  }

  bool frame() { return glyphane_render(gx_) == 0; }

  void stop() {
    (void)glyphane_stop(gx_);
    gx_ = nullptr;
  }

  // The frames' bytes as the library's own statistics count them (without the cursor's park
  // after each frame).
  [[nodiscard]] int64_t own_bytes() const {
    mutex_guard g(&gx_->stats.lock);
    return static_cast<int64_t>(gx_->stats.s.raster_bytes);
  }
  // The cells the rasterizer wrote.
  [[nodiscard]] int64_t own_cells() const {
    return static_cast<int64_t>(gx_->stats.s.cellemissions);
  }

 private:
  void put_in(gxplane* n, const cellput& p) {
    gxcell c{};
    c.gcluster = static_cast<unsigned char>(p.v.ch);
    c.width = 1;
    c.channels = channels_[p.v.fg][p.v.bg];
    (void)gxplane_putc_yx(n, p.y, p.x, &c);
  }
  glyphane* gx_ = nullptr;
  gxplane* std_ = nullptr;
  gxplane* win_ = nullptr;  // the scene's window; null: none
  uint64_t channels_[kColours][kColours] = {};
};

// ==== the child ====

// What a child reports through its result pipe.
struct child_report {
  int ok = 0;           // 1: the frames were drawn
  int64_t cpu_ns = 0;   // CPU time of the whole process over the measured frames
  int64_t wall_ns = 0;  // their wall-clock time
  int64_t frames = 0;
  int64_t own_bytes = -1;  // the library's own count of the measured frames' bytes; -1: none
  int64_t own_cells = -1;  // the cells the library says it wrote in them; -1: not counted
  char err[240] = {};
};

int64_t clock_ns(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return timespec_to_ns(ts);
}

template <class Side>
void apply(Side& side, const frame& f) {
  if (f.scroll) {
    side.scroll_one();
  }
  for (const cellput& p : f.puts) {
    side.put(p);
  }
  if (f.winy >= 0) {
    side.move_window(f.winy, f.winx);
  }
  for (const cellput& p : f.winputs) {
    side.put_window(p);
  }
}

template <class Side>
child_report draw_scene(const scene& sc, const palette& pal) {
  child_report rep;
  auto fail = [&rep](const std::string& why) {
    snprintf(rep.err, sizeof(rep.err), "%s", why.c_str());
    return rep;
  };
  Side side;
  std::string err;
  if (!side.start(pal, sc.def->k == kind::scroll, scene_window(sc.def->k), err)) {
    return fail(err);
  }
  const auto warm_end = sc.frames.begin() + kWarmup;
  for (auto f = sc.frames.begin(); f != warm_end; ++f) {
    apply(side, *f);
    if (!side.frame()) {
      side.stop();
      return fail("a warm-up frame failed");
    }
  }
  const int64_t own0 = side.own_bytes();
  const int64_t cells0 = side.own_cells();
  if (!gxtest::write_all(STDOUT_FILENO, gxtest::kBeginMark)) {
    side.stop();
    return fail("writing the begin mark failed");
  }
  const int64_t cpu0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
  const int64_t wall0 = clock_ns(CLOCK_MONOTONIC);
  bool ok = true;
  for (auto f = warm_end; f != sc.frames.end(); ++f) {
    apply(side, *f);
    ok = side.frame() && ok;
  }
  rep.cpu_ns = clock_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  rep.wall_ns = clock_ns(CLOCK_MONOTONIC) - wall0;
  rep.frames = sc.frames.end() - warm_end;
  if (own0 >= 0) {
    rep.own_bytes = side.own_bytes() - own0;
  }
  if (cells0 >= 0) {
    rep.own_cells = side.own_cells() - cells0;
  }
  if (!gxtest::write_all(STDOUT_FILENO, gxtest::kEndMark)) {
    ok = false;
  }
  side.stop();
  if (!ok) {
    return fail("a measured frame failed");
  }
  rep.ok = 1;
  return rep;
}

struct run_result {
  bool ok = false;
  std::string err;
  int64_t bytes = 0;  // counted on the master side between the marks
  child_report rep;
  std::string stream;  // what the terminal received up to the end mark, when kept
};

// One side drawing one scene in a fresh child on a fresh 200x60 pty.
template <class Side>
run_result run_side(const scene& sc, const palette& pal, bool keep) {
  const gxtest::PtyRun r = gxtest::run_on_pty(
      {.rows = kRows, .cols = kCols, .term = Side::kTerm, .keep = keep}, [&sc, &pal](int resfd) {
        const child_report rep = draw_scene<Side>(sc, pal);
        const bool sent = gxtest::write_all(
            resfd, std::string_view(reinterpret_cast<const char*>(&rep), sizeof(rep)));
        return sent ? 0 : 1;
      });
  run_result res;
  if (r.report.size() == sizeof(child_report)) {
    memcpy(&res.rep, r.report.data(), sizeof(child_report));
  }
  if (!res.rep.ok) {
    res.err = res.rep.err[0] ? res.rep.err : r.ok ? "the child ended without a report" : r.err;
    if (!r.errtext.empty()) {
      res.err += "; its standard error: " + r.errtext.substr(0, 2000);
    }
    return res;
  }
  if (!r.ok) {
    res.err = r.err;
    return res;
  }
  res.bytes = r.bytes;
  res.stream = r.stream;
  res.ok = true;
  return res;
}

// ==== checking what the terminal shows ====

// Feeds what a side wrote into libvterm and compares its screen with the scene's final one.
// Empty when they agree, else the first differences.
std::string screen_differences(std::string_view stream, const scene& sc, const palette& pal) {
  // libvterm 0.1.4 misreads the empty colour-space field of "38:2::r:g:b", which the
  // direct-colour terminal entry writes; drop the field.
  std::string fed;
  fed.reserve(stream.size());
  for (size_t at = 0; at < stream.size(); ++at) {
    fed += stream[at];
    const std::string_view rest = std::string_view(stream).substr(at);
    if (rest.starts_with("38:2::") || rest.starts_with("48:2::")) {
      fed.append("8:2:");
      at += 5;
    }
  }
  VTerm* vt = vterm_new(kRows, kCols);
  if (vt == nullptr) {
    return "vterm_new failed";
  }
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  // in pieces as a terminal reads them: one very large write crashes libvterm 0.1.4
  for (size_t at = 0; at < fed.size(); at += 4096) {
    vterm_input_write(vt, fed.data() + at, std::min<size_t>(4096, fed.size() - at));
  }
  std::string diffs;
  int count = 0;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{y, x}, &cell);
      vterm_screen_convert_color_to_rgb(screen, &cell.fg);
      vterm_screen_convert_color_to_rgb(screen, &cell.bg);
      const look want = sc.final[y * kCols + x];
      const uint32_t fg =
          (uint32_t{cell.fg.rgb.red} << 16u) | (cell.fg.rgb.green << 8u) | cell.fg.rgb.blue;
      const uint32_t bg =
          (uint32_t{cell.bg.rgb.red} << 16u) | (cell.bg.rgb.green << 8u) | cell.bg.rgb.blue;
      // An erased cell holds no character: it shows a space.
      const uint32_t ch = cell.chars[0] != 0 ? cell.chars[0] : ' ';
      if (ch != static_cast<uint32_t>(want.ch) || fg != pal.fg[want.fg] || bg != pal.bg[want.bg]) {
        if (++count <= 5) {
          char line[160];
          snprintf(line, sizeof(line), "  (%d,%d): '%c' #%06x on #%06x, want '%c' #%06x on #%06x\n",
                   y, x, cell.chars[0] ? static_cast<int>(cell.chars[0]) : ' ', fg, bg, want.ch,
                   pal.fg[want.fg], pal.bg[want.bg]);
          diffs += line;
        }
      }
    }
  }
  vterm_free(vt);
  if (count > 5) {
    diffs += "  ... " + std::to_string(count) + " cells differ\n";
  }
  return diffs;
}

int verify(const palette& pal) {
  frame_checks = true;  // each frame that skips work is checked against the full work
  int failures = 0;
  for (const scene_def& def : kScenes) {
    const scene sc = make_scene(def, kVerifyFrames);
    struct named {
      const char* name;
      run_result r;
    };
    const named sides[] = {{glyphane_side::kName, run_side<glyphane_side>(sc, pal, true)},
                           {curses_side::kName, run_side<curses_side>(sc, pal, true)}};
    for (const named& s : sides) {
      std::string why = s.r.ok ? screen_differences(s.r.stream, sc, pal) : s.r.err + "\n";
      printf("%-32s %-8s %s\n", def.name, s.name, why.empty() ? "ok" : "DIFFERS");
      if (!why.empty()) {
        fputs(why.c_str(), stdout);
        ++failures;
      }
    }
  }
  printf("%d passed, %d failed\n", 2 * static_cast<int>(std::size(kScenes)) - failures, failures);
  return failures ? 1 : 0;
}

// ==== measuring ====

struct side_figures {
  bool ok = false;
  std::string err;
  double bytes = 0;       // per frame
  double cpu_us = 0;      // per frame, the median of the runs
  double own_bytes = -1;  // per frame, by the library's own count
  double own_cells = -1;  // per frame, cells the library wrote by its own count
};

template <class Side>
side_figures measure(const scene& sc, const palette& pal, int runs) {
  side_figures fig;
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    const run_result r = run_side<Side>(sc, pal, false);
    if (!r.ok) {
      fig.err = r.err;
      return fig;
    }
    const double frames = static_cast<double>(r.rep.frames);
    const double bytes = static_cast<double>(r.bytes) / frames;
    if (i > 0 && bytes != fig.bytes) {
      fprintf(stderr, "%s, %s: %.1f bytes per frame in one run, %.1f in another\n", Side::kName,
              sc.def->name, fig.bytes, bytes);
    }
    fig.bytes = bytes;
    fig.own_bytes = r.rep.own_bytes >= 0 ? static_cast<double>(r.rep.own_bytes) / frames : -1;
    fig.own_cells = r.rep.own_cells >= 0 ? static_cast<double>(r.rep.own_cells) / frames : -1;
    cpu.push_back(static_cast<double>(r.rep.cpu_ns) / frames / 1000.0);
  }
  std::sort(cpu.begin(), cpu.end());
  fig.cpu_us = cpu[cpu.size() / 2];
  fig.ok = true;
  return fig;
}

std::string ratio(double a, double b) {
  char s[32];
  if (a == 0 && b == 0) {
    return "-";
  }
  if (b == 0) {
    return "inf";
  }
  snprintf(s, sizeof(s), "%.3f", a / b);
  return s;
}

// "met" or "MISSED", with the margin to the target: how far below it (met) or above it.
std::string against(double value, double target) {
  char s[48];
  snprintf(s, sizeof(s), "%s %+.3f", value <= target ? "met" : "MISSED", value - target);
  return s;
}

int bench(const palette& pal, int runs) {
  printf(
      "frames on a %dx%d pseudo-terminal; each side in its own process, %d run%s per scene, "
      "median CPU time (user+sys)\n",
      kCols, kRows, runs, runs == 1 ? "" : "s");
  printf("%-32s | %16s | %15s | %6s | %16s | %17s | %16s | %6s | %16s\n", "scene",
         "glyphane B/frame", "ncurses B/frame", "ratio", "bytes target", "glyphane \xc2\xb5s/frame",
         "ncurses \xc2\xb5s/frame", "ratio", "CPU target");
  printf("%s\n", std::string(164, '-').c_str());
  std::vector<std::string> notes;
  std::vector<std::string> facts;
  bool failed = false;
  for (const scene_def& def : kScenes) {
    const scene sc = make_scene(def, def.frames);
    const side_figures g = measure<glyphane_side>(sc, pal, runs);
    const side_figures n = measure<curses_side>(sc, pal, runs);
    if (!g.ok || !n.ok) {
      printf("%-32s | %s\n", def.name, (g.ok ? "ncurses: " + n.err : "glyphane: " + g.err).c_str());
      failed = true;
      continue;
    }
    // With nothing changed the target is no byte at all, and no cell written.
    const bool none = def.k == kind::none;
    const double bytes_ratio = n.bytes > 0 ? g.bytes / n.bytes : g.bytes > 0 ? 1e9 : 0;
    const double cpu_ratio = n.cpu_us > 0 ? g.cpu_us / n.cpu_us : 0;
    char target[48];
    if (none) {
      snprintf(target, sizeof(target), "%s",
               g.bytes == 0 && g.own_cells == 0 ? "met (0 B)" : "MISSED");
    } else {
      snprintf(target, sizeof(target), "%s", against(bytes_ratio, def.bytes_max).c_str());
    }
    const std::string cpu_target = against(cpu_ratio, def.cpu_max);
    printf("%-32s | %16.1f | %15.1f | %6s | %16s | %16.1f | %16.1f | %6s | %16s\n", def.name,
           g.bytes, n.bytes, ratio(g.bytes, n.bytes).c_str(), target, g.cpu_us, n.cpu_us,
           ratio(g.cpu_us, n.cpu_us).c_str(), cpu_target.c_str());
    char line[256];
    if (none) {
      snprintf(line, sizeof(line), "%s: glyphane wrote %.1f cells and %.1f bytes per frame",
               def.name, g.own_cells, g.bytes);
      facts.emplace_back(line);
    }
    if (none ? g.bytes != 0 || g.own_cells != 0 : bytes_ratio > def.bytes_max) {
      snprintf(line, sizeof(line),
               "%s: glyphane writes %.1f bytes per frame, ncurses %.1f (%.3f, target %.2f)",
               def.name, g.bytes, n.bytes, bytes_ratio, def.bytes_max);
      notes.emplace_back(line);
    }
    if (cpu_ratio > def.cpu_max) {
      snprintf(line, sizeof(line),
               "%s: glyphane spends %.1f \xc2\xb5s per frame, ncurses %.1f (%.3f, target %.2f)",
               def.name, g.cpu_us, n.cpu_us, cpu_ratio, def.cpu_max);
      notes.emplace_back(line);
    }
  }
  printf(
      "ratios are glyphane / ncurses: below 1 glyphane is ahead; targets are at most the ratio "
      "given\n");
  for (const std::string& s : facts) {
    printf("%s\n", s.c_str());
  }
  if (notes.empty() && !failed) {
    printf("every target is met\n");
  }
  for (const std::string& s : notes) {
    printf("target missed: %s\n", s.c_str());
  }
  return failed ? 1 : 0;
}

// One side of one scene, once: for a profiler following the child.
int profile(const palette& pal, const std::string_view which, int measured) {
  const size_t colon = which.find(':');
  const int k = atoi(std::string(which.substr(0, colon)).c_str());
  const std::string_view side = colon == std::string_view::npos ? "" : which.substr(colon + 1);
  if (k < 1 || k > static_cast<int>(std::size(kScenes)) ||
      (side != glyphane_side::kName && side != curses_side::kName)) {
    fprintf(stderr, "--only=N:glyphane or --only=N:ncurses, N a scene from 1 to %zu\n",
            std::size(kScenes));
    return 2;
  }
  const scene sc = make_scene(kScenes[k - 1], measured > 0 ? measured : kScenes[k - 1].frames);
  const run_result r = side == glyphane_side::kName ? run_side<glyphane_side>(sc, pal, false)
                                                    : run_side<curses_side>(sc, pal, false);
  if (!r.ok) {
    fprintf(stderr, "%s\n", r.err.c_str());
    return 1;
  }
  const double frames = static_cast<double>(r.rep.frames);
  printf("%s, %.*s: %.1f B/frame, %.1f \xc2\xb5s/frame", sc.def->name,
         static_cast<int>(side.size()), side.data(), static_cast<double>(r.bytes) / frames,
         static_cast<double>(r.rep.cpu_ns) / frames / 1000.0);
  if (r.rep.own_bytes >= 0) {
    // the library's own counts leave out the cursor's move to its rest after each frame
    printf("; by its own count %.1f B/frame in %.1f cells/frame",
           static_cast<double>(r.rep.own_bytes) / frames,
           static_cast<double>(r.rep.own_cells) / frames);
  }
  printf("\n");
  return 0;
}

// The bytes one side writes for the measured frames of one scene (one frame unless --frames
// says otherwise), in printable form: where the bytes go.
int dump(const palette& pal, const std::string_view which, int measured) {
  const size_t colon = which.find(':');
  const int k = atoi(std::string(which.substr(0, colon)).c_str());
  const std::string_view side = colon == std::string_view::npos ? "" : which.substr(colon + 1);
  if (k < 1 || k > static_cast<int>(std::size(kScenes)) ||
      (side != glyphane_side::kName && side != curses_side::kName)) {
    fprintf(stderr, "--dump=N:glyphane or --dump=N:ncurses, N a scene from 1 to %zu\n",
            std::size(kScenes));
    return 2;
  }
  const scene sc = make_scene(kScenes[k - 1], measured > 0 ? measured : 1);
  const run_result r = side == glyphane_side::kName ? run_side<glyphane_side>(sc, pal, true)
                                                    : run_side<curses_side>(sc, pal, true);
  if (!r.ok) {
    fprintf(stderr, "%s\n", r.err.c_str());
    return 1;
  }
  const std::string_view frames = std::string_view(r.stream).substr(r.stream.size() - r.bytes);
  printf("%s\n", gxtest::escape_bytes(frames).c_str());
  return 0;
}

}  // namespace

// ==== entry point ====

int main(int argc, char** argv) {
  int runs = 3;
  bool check = false;
  std::string_view only;
  std::string_view dumped;
  int frames = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--verify") {
      check = true;
    } else if (a.starts_with("--only=")) {
      only = a.substr(7);
    } else if (a.starts_with("--dump=")) {
      dumped = a.substr(7);
    } else if (a.starts_with("--frames=") && atoi(argv[i] + 9) > 0) {
      frames = atoi(argv[i] + 9);
    } else if (a.starts_with("--runs=") && atoi(argv[i] + 7) > 0) {
      runs = atoi(argv[i] + 7);
    } else {
      fprintf(stderr,
              "usage: %s [--runs=N] [--verify] [--only=SCENE:SIDE | --dump=SCENE:SIDE] "
              "[--frames=N]\n",
              argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  const palette pal = make_palette();
  if (!only.empty()) {
    return profile(pal, only, frames);
  }
  if (!dumped.empty()) {
    return dump(pal, dumped, frames);
  }
  return check ? verify(pal) : bench(pal, runs);
}
