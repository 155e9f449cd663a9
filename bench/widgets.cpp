// widgets.cpp: the list-widget benchmark. A selector and a multiselector of 10,000 items
// against ncurses' menu library with the same items in a 20-row window (single-valued, and
// multi-valued with Space toggling), each side in a child process of its own on a 200x60
// pseudo-terminal that this process drains. Reports build time, CPU and bytes per key (the
// widget's work and the frame apart), heap bytes per item, and gxreel_next on 10,000 tablets.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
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

std::string mark(char what, int key) {
  return std::string("\x1b_gxbench;") + what + static_cast<char>('0' + key) + "\x1b\\";
}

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

template <class Side>
child_report run_child_side(bool multi) {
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
  for (int k = 0; k < kKeyCount; ++k) {
    if (k == kSpace && !multi) {
      continue;
    }
    (void)gxtest::write_all(STDOUT_FILENO, mark('b', k));
    for (int i = 0; i < kPresses; ++i) {
      const int64_t w0 = cpu_ns();
      side.key(static_cast<key_e>(k));
      const int64_t w1 = cpu_ns();
      if (!side.frame()) {
        snprintf(rep.err, sizeof(rep.err), "a frame failed");
      }
      rep.widget_ns[k] += w1 - w0;
      rep.frame_ns[k] += cpu_ns() - w1;
      if (k == kSpace) {  // toggle, then move on, as a user checking items does
        side.key(kDown);
        (void)side.frame();
      }
    }
    (void)gxtest::write_all(STDOUT_FILENO, mark('e', k));
  }
  side.destroy();
  rep.reel_next_ns = side.reel_next();
  side.stop();
  rep.ok = rep.err[0] == '\0';
  return rep;
}

// ---- the parent: one child per side on a fresh pty ----

constexpr std::string_view kQueries[][2] = {
    {"\x1b[c", "\x1b[?62;22c"},
    {"\x1b[6n", "\x1b[1;1R"},
};

struct run_result {
  bool ok = false;
  std::string err;
  child_report rep;
  int64_t bytes[kKeyCount] = {};
};

// Counts the bytes between each key's marks and answers start-up queries.
struct watcher {
  std::string window;
  std::string kept;  // everything, when GXBENCH_DUMP is set
  int64_t total = 0;
  int64_t begin[kKeyCount] = {-1, -1, -1};
  int64_t end[kKeyCount] = {-1, -1, -1};
  void feed(std::string_view chunk, int master) {
    const size_t tail = window.size();
    window.append(chunk);
    for (size_t at = window.find('\x1b'); at != std::string::npos;
         at = window.find('\x1b', at + 1)) {
      const std::string_view rest = std::string_view(window).substr(at);
      const auto fresh = [&](std::string_view p) {
        return rest.starts_with(p) && at + p.size() > tail;
      };
      const int64_t off = total - static_cast<int64_t>(tail) + static_cast<int64_t>(at);
      for (int k = 0; k < kKeyCount; ++k) {
        if (fresh(mark('b', k))) {
          begin[k] = off + static_cast<int64_t>(mark('b', k).size());
        } else if (fresh(mark('e', k))) {
          end[k] = off;
        }
      }
      for (const auto& q : kQueries) {
        if (fresh(q[0])) {
          (void)gxtest::write_all(master, q[1]);
        }
      }
    }
    total += static_cast<int64_t>(chunk.size());
    if (getenv("GXBENCH_DUMP") != nullptr) {
      kept.append(chunk);
    }
    if (window.size() > 32) {
      window.erase(0, window.size() - 32);
    }
  }
};

template <class Side>
run_result run_side(bool multi) {
  run_result res;
  int m = -1;
  int s = -1;
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  int resp[2];
  if (openpty(&m, &s, nullptr, nullptr, &ws) != 0 || pipe2(resp, O_CLOEXEC) != 0) {
    res.err = strerror(errno);
    return res;
  }
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(m);
    close(resp[0]);
    setsid();
    ioctl(s, TIOCSCTTY, 0);
    termios t{};
    if (tcgetattr(s, &t) == 0) {
      t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      tcsetattr(s, TCSANOW, &t);
    }
    dup2(s, STDIN_FILENO);
    dup2(s, STDOUT_FILENO);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    setlocale(LC_ALL, "C.UTF-8");
    const child_report rep = run_child_side<Side>(multi);
    (void)gxtest::write_all(resp[1],
                            std::string_view(reinterpret_cast<const char*>(&rep), sizeof(rep)));
    _exit(rep.ok ? 0 : 1);
  }
  close(s);
  close(resp[1]);
  watcher w;
  std::string reptext;
  std::vector<char> buf(1 << 16);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  bool master_open = true;
  bool res_open = true;
  while (master_open || res_open) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      res.err = "the child overstayed its time limit";
      break;
    }
    pollfd pfd[2] = {{master_open ? m : -1, POLLIN, 0}, {res_open ? resp[0] : -1, POLLIN, 0}};
    if (poll(pfd, 2, 100) < 0 && errno != EINTR) {
      break;
    }
    if (pfd[0].revents != 0) {
      const ssize_t n = read(m, buf.data(), buf.size());
      if (n > 0) {
        w.feed(std::string_view(buf.data(), static_cast<size_t>(n)), m);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        master_open = false;
      }
    }
    if (pfd[1].revents != 0) {
      const ssize_t n = read(resp[0], buf.data(), buf.size());
      if (n > 0) {
        reptext.append(buf.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        res_open = false;
      }
    }
  }
  close(m);
  close(resp[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (reptext.size() == sizeof(child_report)) {
    memcpy(&res.rep, reptext.data(), sizeof(child_report));
  }
  if (!res.rep.ok) {
    res.err = res.rep.err[0] ? res.rep.err : "the child ended without a report";
    return res;
  }
  if (getenv("GXBENCH_DUMP") != nullptr && w.begin[0] >= 0) {
    fwrite(w.kept.data() + w.begin[0], 1, 6000, stderr);
  }
  for (int k = 0; k < kKeyCount; ++k) {
    res.bytes[k] = w.begin[k] >= 0 && w.end[k] >= w.begin[k] ? w.end[k] - w.begin[k] : 0;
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
