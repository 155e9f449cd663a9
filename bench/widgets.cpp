// widgets.cpp: the list-widget benchmark. A selector and a multiselector of 10,000 items
// against ncurses' menu library with the same items in a 20-row window (single-valued, and
// multi-valued with Space toggling), each side in a child process of its own on a 200x60
// pseudo-terminal that this process drains (tests/support/ptyrun). Reports build time, CPU
// and bytes per key (the widget's work and the frame apart), heap bytes per item, and
// gxreel_next on 10,000 tablets.
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "ptyrun.h"
#include "vtpty.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <menu.h>

namespace {

constexpr int kRows = 60;
constexpr int kCols = 200;
constexpr int kItems = 10000;
constexpr int kWindow = 20;
constexpr int kPresses = 300;  // presses of each key measured
constexpr int kTablets = 10000;
constexpr int kReelMoves = 2000;

// The keys measured, each between marks of its own that this process counts bytes between.
enum key_e { kDown, kPgDn, kSpace, kKeyCount };
constexpr const char* kKeyNames[kKeyCount] = {"Down", "PgDn", "Space"};

struct child_report {
  int ok = 0;
  int64_t build_cpu_ns = 0;           // create with the items (and post), and the first frame
  int64_t widget_ns[kKeyCount] = {};  // CPU in the widget's own work, all presses
  int64_t frame_ns[kKeyCount] = {};   // CPU in the frames after them
  int64_t heap_bytes = 0;             // heap the built widget holds
  int64_t text_bytes = 0;             // of which the item texts would take as copies
  int64_t reel_next_ns = 0;           // CPU of kReelMoves gxreel_next calls (glyphane only)
  char err[200] = {};
};

int64_t cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return timespec_to_ns(ts);
}

int64_t heap_now() { return static_cast<int64_t>(mallinfo2().uordblks); }

// The items, made before anything is measured: the callers own their strings on both sides.
struct texts {
  std::vector<std::string> names, descs;
  texts() {
    char buf[64];
    for (int i = 0; i < kItems; ++i) {
      snprintf(buf, sizeof(buf), "item%05d", i);
      names.emplace_back(buf);
      snprintf(buf, sizeof(buf), "a description of item %05d...", i);  // 30 characters
      descs.emplace_back(buf);
    }
  }
  [[nodiscard]] int64_t bytes() const {
    int64_t n = 0;
    for (int i = 0; i < kItems; ++i) {
      n += static_cast<int64_t>(names[static_cast<size_t>(i)].size() +
                                descs[static_cast<size_t>(i)].size() + 2);
    }
    return n;
  }
};

// ---- the two sides ----

class glyphane_side {
 public:
  bool start(std::string& err) {
    glyphane_options opts{};
    opts.flags = GXOPTION_SUPPRESS_BANNER | GXOPTION_NO_QUIT_SIGS;
    gx_ = glyphane_core_init(&opts, stdout);
    if (gx_ == nullptr) {
      err = "glyphane_core_init failed";
    }
    return gx_ != nullptr;
  }
  bool build(const texts& t, bool multi) {
    multi_ = multi;
    gxplane_options po{};
    po.rows = 1;
    po.cols = 1;
    gxplane* n = gxplane_create(glyphane_stdplane(gx_), &po);
    uint64_t op = 0;
    (void)gxchannels_set_fg_rgb(&op, 0xffffff);
    (void)gxchannels_set_bg_rgb(&op, 0x2020a0);
    if (multi) {
      std::vector<gxmselector_item> items;
      for (int i = 0; i < kItems; ++i) {
        items.push_back({t.names[static_cast<size_t>(i)].c_str(),
                         t.descs[static_cast<size_t>(i)].c_str(), false});
      }
      items.push_back({nullptr, nullptr, false});
      gxmultiselector_options o{};
      o.items = items.data();
      o.maxdisplay = kWindow;
      o.opchannels = op;
      o.descchannels = op;  // the menu paints a whole item in one colour pair
      ms_ = gxmultiselector_create(n, &o);
    } else {
      std::vector<gxselector_item> items;
      for (int i = 0; i < kItems; ++i) {
        items.push_back(
            {t.names[static_cast<size_t>(i)].c_str(), t.descs[static_cast<size_t>(i)].c_str()});
      }
      items.push_back({nullptr, nullptr});
      gxselector_options o{};
      o.items = items.data();
      o.maxdisplay = kWindow;
      o.opchannels = op;
      o.descchannels = op;
      sel_ = gxselector_create(n, &o);
    }
    return (multi ? static_cast<void*>(ms_) : static_cast<void*>(sel_)) != nullptr;
  }
  void key(key_e k) {
    gxinput ni{};
    ni.id = k == kDown ? GXKEY_DOWN : k == kPgDn ? GXKEY_PGDOWN : ' ';
    ni.evtype = GXTYPE_PRESS;
    if (multi_) {
      (void)gxmultiselector_offer_input(ms_, &ni);
    } else {
      (void)gxselector_offer_input(sel_, &ni);
    }
  }
  bool frame() { return glyphane_render(gx_) == 0; }
  void destroy() {
    gxselector_destroy(sel_, nullptr);
    gxmultiselector_destroy(ms_);
    sel_ = nullptr;
    ms_ = nullptr;
  }
  // gxreel_next on a reel of kTablets tablets filling the screen.
  int64_t reel_next() {
    gxplane_options po{};
    po.rows = kRows;
    po.cols = kCols;
    gxreel* r = gxreel_create(gxplane_create(glyphane_stdplane(gx_), &po), nullptr);
    if (r == nullptr) {
      return -1;
    }
    for (uintptr_t i = 0; i < kTablets; ++i) {
      (void)gxreel_add(r, nullptr, nullptr, tablet_cb, reinterpret_cast<void*>(i));
    }
    const int64_t t0 = cpu_ns();
    for (int i = 0; i < kReelMoves; ++i) {
      (void)gxreel_next(r);
    }
    const int64_t t = cpu_ns() - t0;
    gxreel_destroy(r);
    return t;
  }
  void stop() { (void)glyphane_stop(gx_); }

 private:
  static int tablet_cb(gxtablet* t, bool) {
    gxplane* p = gxtablet_plane(t);
    const int rows = 1 + static_cast<int>(reinterpret_cast<uintptr_t>(gxtablet_userptr(t)) % 3);
    for (int y = 0; p != nullptr && y < rows && y < static_cast<int>(gxplane_dim_y(p)); ++y) {
      (void)gxplane_putstr_yx(p, y, 0, "a tablet line");
    }
    return rows;
  }
  glyphane* gx_ = nullptr;
  gxselector* sel_ = nullptr;
  gxmultiselector* ms_ = nullptr;
  bool multi_ = false;
};

class curses_side {
 public:
  bool start(std::string& err) {
    scr_ = newterm("xterm-256color", stdout, stdin);
    if (scr_ == nullptr) {
      err = "newterm failed";
      return false;
    }
    set_term(scr_);
    cbreak();
    noecho();
    nonl();
    curs_set(0);
    leaveok(stdscr, TRUE);
    start_color();
    init_pair(1, COLOR_WHITE, COLOR_BLUE);
    return true;
  }
  bool build(const texts& t, bool multi) {
    items_.resize(kItems + 1);
    for (int i = 0; i < kItems; ++i) {
      items_[static_cast<size_t>(i)] = new_item(t.names[static_cast<size_t>(i)].c_str(),
                                                t.descs[static_cast<size_t>(i)].c_str());
    }
    items_[kItems] = nullptr;
    menu_ = new_menu(items_.data());
    if (menu_ == nullptr) {
      return false;
    }
    if (multi) {
      menu_opts_off(menu_, O_ONEVALUE);
    }
    set_menu_fore(menu_, COLOR_PAIR(1) | A_REVERSE);
    set_menu_back(menu_, COLOR_PAIR(1));
    set_menu_format(menu_, kWindow, 1);
    set_menu_mark(menu_, multi ? "*" : " ");
    if (post_menu(menu_) != E_OK) {
      return false;
    }
    return true;
  }
  void key(key_e k) {
    (void)menu_driver(menu_, k == kDown   ? REQ_DOWN_ITEM
                             : k == kPgDn ? REQ_SCR_DPAGE
                                          : REQ_TOGGLE_ITEM);
  }
  bool frame() { return wrefresh(stdscr) != ERR; }
  void destroy() {
    unpost_menu(menu_);
    free_menu(menu_);
    for (ITEM* it : items_) {
      if (it != nullptr) {
        free_item(it);
      }
    }
    items_.clear();
  }
  int64_t reel_next() { return -1; }
  void stop() {
    endwin();
    delscreen(scr_);
  }

 private:
  SCREEN* scr_ = nullptr;
  MENU* menu_ = nullptr;
  std::vector<ITEM*> items_;
};

// In the child: builds the widget, then presses one key kPresses times between the marks
// (key kKeyCount: none, for the build and the reel figures alone).
template <class Side>
child_report run_child_side(bool multi, int key) {
  child_report rep;
  const texts t;
  Side side;
  std::string err;
  if (!side.start(err)) {
    snprintf(rep.err, sizeof(rep.err), "%s", err.c_str());
    return rep;
  }
  const int64_t heap0 = heap_now();
  const int64_t c0 = cpu_ns();
  if (!side.build(t, multi) || !side.frame()) {
    side.stop();
    snprintf(rep.err, sizeof(rep.err), "building failed");
    return rep;
  }
  rep.build_cpu_ns = cpu_ns() - c0;
  rep.heap_bytes = heap_now() - heap0;
  rep.text_bytes = t.bytes();
  (void)gxtest::write_all(STDOUT_FILENO, gxtest::kBeginMark);
  for (int i = 0; key < kKeyCount && i < kPresses; ++i) {
    const int64_t w0 = cpu_ns();
    side.key(static_cast<key_e>(key));
    const int64_t w1 = cpu_ns();
    if (!side.frame()) {
      snprintf(rep.err, sizeof(rep.err), "a frame failed");
    }
    rep.widget_ns[key] += w1 - w0;
    rep.frame_ns[key] += cpu_ns() - w1;
    if (key == kSpace) {  // toggle, then move on, as a user checking items does
      side.key(kDown);
      (void)side.frame();
    }
  }
  (void)gxtest::write_all(STDOUT_FILENO, gxtest::kEndMark);
  side.destroy();
  if (key == kKeyCount) {
    rep.reel_next_ns = side.reel_next();
  }
  side.stop();
  rep.ok = rep.err[0] == '\0';
  return rep;
}

// The figures of one side: the build and the reel from a run without keys, each key from a
// run of its own (the bytes between its marks).
struct run_result {
  bool ok = false;
  std::string err;
  child_report rep;
  int64_t bytes[kKeyCount] = {};
};

template <class Side>
bool run_once(bool multi, int key, child_report* rep, int64_t* bytes, std::string* err) {
  const gxtest::PtyRun r =
      gxtest::run_on_pty({.rows = kRows, .cols = kCols}, [multi, key](int report) {
        const child_report c = run_child_side<Side>(multi, key);
        const bool sent = gxtest::write_all(
            report, std::string_view(reinterpret_cast<const char*>(&c), sizeof(c)));
        return sent && c.ok ? 0 : 1;
      });
  if (r.report.size() == sizeof(child_report)) {
    memcpy(rep, r.report.data(), sizeof(child_report));
  }
  if (!r.ok) {
    *err = rep->err[0] ? rep->err : r.err;
    return false;
  }
  *bytes = r.bytes;
  return true;
}

template <class Side>
run_result run_side(bool multi) {
  run_result res;
  int64_t unused = 0;
  if (!run_once<Side>(multi, kKeyCount, &res.rep, &unused, &res.err)) {
    return res;
  }
  for (int k = 0; k < kKeyCount; ++k) {
    if (k == kSpace && !multi) {
      continue;
    }
    child_report one;
    if (!run_once<Side>(multi, k, &one, &res.bytes[k], &res.err)) {
      return res;
    }
    res.rep.widget_ns[k] = one.widget_ns[k];
    res.rep.frame_ns[k] = one.frame_ns[k];
  }
  res.ok = true;
  return res;
}

std::string ratio(double a, double b) {
  char buf[32];
  if (b <= 0) {
    return "-";
  }
  snprintf(buf, sizeof(buf), "%.2fx", a / b);
  return buf;
}

// One table row: glyphane's figure, ncurses', their ratio, and whether glyphane is below.
void row(const char* what, double g, double c, const char* unit, int* missed) {
  const bool met = g < c;
  *missed += met ? 0 : 1;
  printf("  %-28s %12.2f %12.2f %s  %7s  %s\n", what, g, c, unit, ratio(g, c).c_str(),
         met ? "met" : "MISSED");
}

int compare(bool multi) {
  const run_result g = run_side<glyphane_side>(multi);
  const run_result c = run_side<curses_side>(multi);
  if (!g.ok || !c.ok) {
    fprintf(stderr, "bench-widgets: %s\n", (!g.ok ? g.err : c.err).c_str());
    return 1;
  }
  int missed = 0;
  printf("%s of %d items, window %d (glyphane, ncurses, ratio)\n",
         multi ? "multiselector against a multi-valued menu" : "selector against a menu", kItems,
         kWindow);
  row("build (create, post, frame)", static_cast<double>(g.rep.build_cpu_ns) / 1e6,
      static_cast<double>(c.rep.build_cpu_ns) / 1e6, "ms CPU", &missed);
  for (int k = 0; k < kKeyCount; ++k) {
    if (k == kSpace && !multi) {
      continue;
    }
    const std::string name = kKeyNames[k];
    const auto per = [](int64_t ns) { return static_cast<double>(ns) / kPresses / 1e3; };
    const double gw = per(g.rep.widget_ns[k]);
    const double gf = per(g.rep.frame_ns[k]);
    const double cw = per(c.rep.widget_ns[k]);
    const double cf = per(c.rep.frame_ns[k]);
    row((name + " per key").c_str(), gw + gf, cw + cf, "us CPU", &missed);
    printf(
        "    widget's work %8.2f us against menu_driver %8.2f us; frame %8.2f us against "
        "wrefresh %8.2f us\n",
        gw, cw, gf, cf);
    const int presses = k == kSpace ? 2 * kPresses : kPresses;  // Space is followed by Down
    row((name + " bytes per key").c_str(), static_cast<double>(g.bytes[k]) / presses,
        static_cast<double>(c.bytes[k]) / presses, "B     ", &missed);
  }
  const double gh = static_cast<double>(g.rep.heap_bytes) / kItems;
  const double ch = static_cast<double>(c.rep.heap_bytes) / kItems;
  const double text = static_cast<double>(g.rep.text_bytes) / kItems;
  const bool heap_met = gh <= ch + text;
  missed += heap_met ? 0 : 1;
  printf("  %-28s %12.2f %12.2f B per item (+%.0f B of copied text allowed)  %s\n", "heap", gh, ch,
         text, heap_met ? "met" : "MISSED");
  if (g.rep.reel_next_ns > 0 && !multi) {
    printf("  gxreel_next on %d tablets: %.2f us CPU per call\n", kTablets,
           static_cast<double>(g.rep.reel_next_ns) / kReelMoves / 1e3);
  }
  return missed;
}

}  // namespace

int main() {
  const int missed = compare(false) + compare(true);
  printf("targets missed: %d\n", missed);
  return 0;
}
