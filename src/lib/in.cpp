// in.cpp: the input layer: the input context and its thread, the key escapes and reply
// patterns with their decoders, plain-character decoding, and event and cursor retrieval.
// The automaton's machinery lives in automaton.cpp, the console waits in windows.cpp.
#include "in.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compat.h"
#include "fbuf.h"
#include "internal.h"
#include "logging.h"
#include "windows.h"

namespace {

constexpr unsigned char ESC = 0x1b;

// ==== statistics ====

void count_input(gxsharedstats* st, bool error) {
  if (st == nullptr) {
    return;
  }
  pthread_mutex_lock(&st->lock);
  if (error) {
    ++st->s.input_errors;
  } else {
    ++st->s.input_events;
  }
  pthread_mutex_unlock(&st->lock);
}

// ==== small helpers ====

int clamp_int(unsigned v, int lo, int hi) {
  if (v > static_cast<unsigned>(hi)) {
    return hi;
  }
  return static_cast<int>(v) < lo ? lo : static_cast<int>(v);
}

// Writes one byte to a non-blocking pipe; a full pipe drops it (the reader is awake anyway).
void pipe_signal(int fd) {
  const char c = 0;
  while (write(fd, &c, 1) < 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      logwarn("error writing to pipe");
    }
    return;
  }
}

// Empties a non-blocking pipe without waiting for more.
void pipe_drain(int fd) {
  char buf[256];
  for (;;) {
    const ssize_t r = read(fd, buf, sizeof(buf));
    if (r > 0) {
      continue;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    return;
  }
}

// Milliseconds from now until ts, rounded up; 0 when it has passed.
int ms_until(const timespec& ts) {
  const int64_t ns = timespec_to_ns(ts) - timespec_to_ns(monotonic_now());
  if (ns <= 0) {
    return 0;
  }
  return static_cast<int>((ns + 999999) / 1000000);
}

// ==== events from key reports ====

// tmux 3.3a reports a modified key without a Unicode code (Shift+Tab, the keypad) by its own
// internal key number ("\e[1106343;5u" for Ctrl+Shift+Tab). The numbers, from 0x10e1a7 on:
struct tmux_key {
  uint32_t code;
  uint32_t id;
  bool shift;  // the key itself implies shift (tmux's BTab)
};
constexpr tmux_key tmux_keys[] = {
    {0x10e1a7, '\t', true},  // BTab
    {0x10e1a8, GXKEY_UP, false},    {0x10e1a9, GXKEY_DOWN, false}, {0x10e1aa, GXKEY_LEFT, false},
    {0x10e1ab, GXKEY_RIGHT, false}, {0x10e1ac, '/', false},  // the keypad, in tmux's order
    {0x10e1ad, '*', false},         {0x10e1ae, '-', false},        {0x10e1af, '7', false},
    {0x10e1b0, '8', false},         {0x10e1b1, '9', false},        {0x10e1b2, '+', false},
    {0x10e1b3, '4', false},         {0x10e1b4, '5', false},        {0x10e1b5, '6', false},
    {0x10e1b6, '1', false},         {0x10e1b7, '2', false},        {0x10e1b8, '3', false},
    {0x10e1b9, GXKEY_ENTER, false}, {0x10e1ba, '0', false},        {0x10e1bb, '.', false},
};

[[nodiscard]] const tmux_key* find_tmux_key(uint32_t code) {
  for (const tmux_key& t : tmux_keys) {
    if (t.code == code) {
      return &t;
    }
  }
  return nullptr;
}

// With line signals on, a terminal that reports keys as escapes (kitty once the start-up
// batch pushed its keyboard flags) hides Ctrl+C, Ctrl+\ and Ctrl+Z from the line discipline:
// such a report raises the signal the line discipline would have raised, and is no key.
// True when the event was one of them.
[[nodiscard]] bool line_signal(inputctx* ictx, const gxinput& ni) {
  if (!std::atomic_ref<uint32_t>(ictx->linesigs).load(std::memory_order_relaxed) || !ni.ctrl ||
      ni.alt || ictx->altprefix) {
    return false;
  }
  int signo = 0;
  switch (ni.id) {
    case 'C':
      signo = SIGINT;
      break;
    case '\\':
      signo = SIGQUIT;
      break;
    case 'Z':
      signo = SIGTSTP;
      break;
    default:
      return false;
  }
  // A press or a repeat raises it, as the line discipline would for each byte; the release
  // is swallowed with it.
  if (ni.evtype != GXTYPE_RELEASE) {
    loginfo("raising signal %d for a reported key", signo);
    kill(getpid(), signo);
  }
  return true;
}

// Builds and queues a key event from a kitty-style report: the key, the modifier field
// (1 + a bit mask of shift 1, alt 2, ctrl 4; 0 when absent) and the event type.
void kitty_kbd(inputctx* ictx, uint32_t val, unsigned mods, unsigned evtype) {
  logtrace("v/m/e %u %u %u", val, mods, evtype);
  gxinput ni{};
  ni.id = kitty_functional(val);
  if (const tmux_key* t = find_tmux_key(val)) {
    ni.id = t->id;
    ni.shift = t->shift;
  }
  if (mods) {
    const unsigned m = mods - 1;
    ni.shift = ni.shift || (m & 0x1);
    ni.alt = m & 0x2;
    ni.ctrl = m & 0x4;
    if (ni.ctrl && ni.id >= 'a' && ni.id <= 'z') {
      ni.id -= 'a' - 'A';
    }
  }
  switch (evtype) {
    case 1:
      ni.evtype = GXTYPE_PRESS;
      break;
    case 2:
      ni.evtype = GXTYPE_REPEAT;
      break;
    case 3:
      ni.evtype = GXTYPE_RELEASE;
      break;
    default:
      ni.evtype = GXTYPE_UNKNOWN;
      break;
  }
  if (!valid_key_id(ni.id)) {
    logdebug("dropping key report with id %u", ni.id);
    return;
  }
  if (line_signal(ictx, ni)) {
    return;
  }
  load_gxinput(ictx, &ni);
}

// CSI code u
int kitty_cb_simple(inputctx* ictx) {
  const unsigned code = amata_next_numeric(&ictx->amata, "\x1b[", 'u');
  kitty_kbd(ictx, kitty_functional(code), 0, 0);
  return 2;
}

// CSI code ; mods u
int kitty_cb(inputctx* ictx) {
  const unsigned code = amata_next_numeric(&ictx->amata, "\x1b[", ';');
  const unsigned mods = amata_next_numeric(&ictx->amata, "", 'u');
  kitty_kbd(ictx, code, mods, 0);
  return 2;
}

// CSI code ; mods : event u
int kitty_cb_complex(inputctx* ictx) {
  const unsigned code = amata_next_numeric(&ictx->amata, "\x1b[", ';');
  const unsigned mods = amata_next_numeric(&ictx->amata, "", ':');
  const unsigned ev = amata_next_numeric(&ictx->amata, "", 'u');
  kitty_kbd(ictx, kitty_functional(code), mods, ev);
  return 2;
}

// CSI n ; mods ~ (modified legacy function keys)
int wezterm_cb(inputctx* ictx) {
  const unsigned n = amata_next_numeric(&ictx->amata, "\x1b[", ';');
  const unsigned mods = amata_next_numeric(&ictx->amata, "", '~');
  kitty_kbd(ictx, legacy_functional(n), mods, 0);
  return 2;
}

// CSI n ; mods : event ~. The number is a legacy function key first ("\e[13;1:3~" is an F3
// release, not Enter); only a number the legacy table leaves alone is a kitty code.
int kitty_cb_functional(inputctx* ictx) {
  const unsigned n = amata_next_numeric(&ictx->amata, "\x1b[", ';');
  const unsigned mods = amata_next_numeric(&ictx->amata, "", ':');
  const unsigned ev = amata_next_numeric(&ictx->amata, "", '~');
  uint32_t val = legacy_functional(n);
  if (val == n) {
    val = kitty_functional(n);
  }
  kitty_kbd(ictx, val, mods, ev);
  return 2;
}

// CSI 1 ; mods : event X, for the cursor keys, Home, End, Begin and F1-F4.
template <uint32_t KEY, char FINAL>
int kitty_cb_key(inputctx* ictx) {
  (void)amata_next_numeric(&ictx->amata, "\x1b[", ';');
  const unsigned mods = amata_next_numeric(&ictx->amata, "", ':');
  const unsigned ev = amata_next_numeric(&ictx->amata, "", FINAL);
  kitty_kbd(ictx, KEY, mods, ev);
  return 2;
}

// CSI 1 ; mods X: the same keys modified, without an event type (xterm's form).
template <uint32_t KEY, char FINAL>
int modified_cb_key(inputctx* ictx) {
  (void)amata_next_numeric(&ictx->amata, "\x1b[", ';');
  const unsigned mods = amata_next_numeric(&ictx->amata, "", FINAL);
  kitty_kbd(ictx, KEY, mods, 0);
  return 2;
}

// CSI mods X: F1-F4 with the modifier as the only number, as xterm and mlterm send them
// ("\e[3P" is Alt+F1).
template <uint32_t KEY, char FINAL>
int modifier_only_cb(inputctx* ictx) {
  const unsigned mods = amata_next_numeric(&ictx->amata, "\x1b[", FINAL);
  kitty_kbd(ictx, KEY, mods, 0);
  return 2;
}

constexpr triefunc kitty_cb_f1 = kitty_cb_key<GXKEY_F01, 'P'>;
constexpr triefunc kitty_cb_f2 = kitty_cb_key<GXKEY_F02, 'Q'>;
constexpr triefunc kitty_cb_f3 = kitty_cb_key<GXKEY_F03, 'R'>;
constexpr triefunc kitty_cb_f4 = kitty_cb_key<GXKEY_F04, 'S'>;
constexpr triefunc kitty_cb_left = kitty_cb_key<GXKEY_LEFT, 'D'>;
constexpr triefunc kitty_cb_right = kitty_cb_key<GXKEY_RIGHT, 'C'>;
constexpr triefunc kitty_cb_down = kitty_cb_key<GXKEY_DOWN, 'B'>;
constexpr triefunc kitty_cb_up = kitty_cb_key<GXKEY_UP, 'A'>;
constexpr triefunc kitty_cb_begin = kitty_cb_key<GXKEY_BEGIN, 'E'>;
constexpr triefunc kitty_cb_end = kitty_cb_key<GXKEY_END, 'F'>;
constexpr triefunc kitty_cb_home = kitty_cb_key<GXKEY_HOME, 'H'>;

// CSI 27 ; mods ; code ~ (modify-other-keys). Every modifier is kept.
int xtmodkey_cb(inputctx* ictx) {
  (void)amata_next_numeric(&ictx->amata, "\x1b[", ';');
  const unsigned mods = amata_next_numeric(&ictx->amata, "", ';');
  const unsigned code = amata_next_numeric(&ictx->amata, "", '~');
  logtrace("v/m %u %u", code, mods);
  kitty_kbd(ictx, code, mods, 0);
  return 2;
}

// ==== mouse ====

// SGR mouse report: CSI < b ; x ; y M (press or motion) or m (release).
int mouse_click(inputctx* ictx, bool release) {
  const unsigned b = amata_next_numeric(&ictx->amata, "\x1b[<", ';');
  const unsigned x = amata_next_numeric(&ictx->amata, "", ';');
  const unsigned y = amata_next_numeric(&ictx->amata, "", release ? 'm' : 'M');
  const long lx = static_cast<long>(x) - (ictx->lmargin + 1);
  const long ly = static_cast<long>(y) - (ictx->tmargin + 1);
  long dimx = 0;
  long dimy = 0;
  if (ictx->ti) {
    dimx = ictx->ti->dimx.load(std::memory_order_relaxed);
    dimy = ictx->ti->dimy.load(std::memory_order_relaxed);
  }
  if (lx < 0 || ly < 0 || lx >= dimx - ictx->lmargin - ictx->rmargin ||
      ly >= dimy - ictx->tmargin - ictx->bmargin) {
    logwarn("dropping click in margins %ld/%ld", ly, lx);
    return 2;
  }
  gxinput ni{};
  ni.ctrl = b & 0x10;
  ni.alt = b & 0x08;
  ni.shift = b & 0x04;
  ni.evtype = release ? GXTYPE_RELEASE : GXTYPE_PRESS;
  if ((b & 0x3) == 3) {
    ni.id = GXKEY_MOTION;
    ni.evtype = GXTYPE_RELEASE;
  } else if (b < 64) {
    ni.id = GXKEY_BUTTON1 + (b & 0x3);
  } else if (b < 128) {
    ni.id = GXKEY_BUTTON4 + (b & 0x3);
  } else if (b < 192) {
    ni.id = GXKEY_BUTTON8 + (b & 0x3);
  } else {
    logdebug("unknown mouse button %u", b);  // an event with id 0 would read as a timeout
    return 2;
  }
  ni.y = static_cast<int>(ly);
  ni.x = static_cast<int>(lx);
  load_gxinput(ictx, &ni);
  return 2;
}

int mouse_press_cb(inputctx* ictx) { return mouse_click(ictx, false); }
int mouse_release_cb(inputctx* ictx) { return mouse_click(ictx, true); }

// ==== answers to the start-up batch ====

// CSI row ; col R. A report nobody asked for is the legacy form of a modified F3
// ("\e[1;5R"): delivered as that key, so the outstanding count never goes negative.
int cursor_location_cb(inputctx* ictx) {
  const unsigned y = amata_next_numeric(&ictx->amata, "\x1b[", ';');
  const unsigned x = amata_next_numeric(&ictx->amata, "", 'R');
  pthread_mutex_lock(&ictx->clock);
  if (ictx->coutstanding <= 0) {
    pthread_mutex_unlock(&ictx->clock);
    if (y == 1) {
      kitty_kbd(ictx, GXKEY_F03, x, 0);
    } else {
      logwarn("dropping unrequested cursor location report");
    }
    return 2;
  }
  --ictx->coutstanding;
  const int row = clamp_int(y, 1, GX_MAX_CELL_DIM) - 1;
  const int col = clamp_int(x, 1, GX_MAX_CELL_DIM) - 1;
  if (ictx->initdata) {
    ictx->initdata->cursory = row;
    ictx->initdata->cursorx = col;
  } else if (ictx->cvalid == ictx->csize) {
    logwarn("dropping cursor location report %d/%d", row, col);
    count_input(ictx->stats, true);
  } else {
    ictx->csrs[ictx->cwrite] = cursorloc{row, col};
    ictx->cwrite = (ictx->cwrite + 1) % ictx->csize;
    ++ictx->cvalid;
    pthread_cond_broadcast(&ictx->ccond);
    loginfo("cursor location: %d/%d", row, col);
  }
  pthread_mutex_unlock(&ictx->clock);
  return 2;
}

// CSI ? flags u
int kitty_keyboard_cb(inputctx* ictx) {
  const unsigned level = amata_next_numeric(&ictx->amata, "\x1b[?", 'u');
  if (ictx->initdata) {
    ictx->initdata->kbdlevel = level;
    loginfo("kitty keyboard protocol level %u", level);
  }
  return 2;
}

// CSI ? 2026 ; Ps $ y: Ps 2 (reset) says the terminal knows synchronized update.
int decrpm_asu_cb(inputctx* ictx) {
  const unsigned ps = amata_next_numeric(&ictx->amata, "\x1b[?2026;", '$');
  if (ictx->initdata) {
    loginfo("received decrpm 2026 %u", ps);
    if (ps == 2) {
      ictx->initdata->appsync_supported = 1;
    }
  }
  return 2;
}

// CSI ? 1 ; 0 ; n S
int xtsmgraphics_cregs_cb(inputctx* ictx) {
  const unsigned n = amata_next_numeric(&ictx->amata, "\x1b[?1;0;", 'S');
  if (ictx->initdata) {
    ictx->initdata->color_registers = clamp_int(n, 0, GX_MAX_COLOR_REGISTERS);
    loginfo("sixel color registers: %d", ictx->initdata->color_registers);
  }
  return 2;
}

// CSI ? 2 ; 0 ; w ; h S
int xtsmgraphics_sixel_cb(inputctx* ictx) {
  const unsigned w = amata_next_numeric(&ictx->amata, "\x1b[?2;0;", ';');
  const unsigned h = amata_next_numeric(&ictx->amata, "", 'S');
  if (ictx->initdata) {
    ictx->initdata->sixelx = clamp_int(w, 0, GX_MAX_PIXEL_DIM);
    ictx->initdata->sixely = clamp_int(h, 0, GX_MAX_PIXEL_DIM);
    loginfo("max sixel geometry: %dx%d", ictx->initdata->sixely, ictx->initdata->sixelx);
  }
  return 2;
}

// CSI kind ; y ; x t: kind 4 is the text area in pixels, kind 8 in cells.
int geom_cb(inputctx* ictx) {
  const unsigned kind = amata_next_numeric(&ictx->amata, "\x1b[", ';');
  const unsigned y = amata_next_numeric(&ictx->amata, "", ';');
  const unsigned x = amata_next_numeric(&ictx->amata, "", 't');
  if (kind != 4 && kind != 8) {
    logerror("invalid geom report type: %u", kind);
    return -1;
  }
  initial_responses* ir = ictx->initdata;
  if (ir == nullptr) {
    return 2;
  }
  if (kind == 4) {
    ir->pixy = clamp_int(y, 0, GX_MAX_PIXEL_DIM);
    ir->pixx = clamp_int(x, 0, GX_MAX_PIXEL_DIM);
    loginfo("pixel geom report %d/%d", ir->pixy, ir->pixx);
  } else {
    ir->dimy = clamp_int(y, 0, GX_MAX_CELL_DIM);
    ir->dimx = clamp_int(x, 0, GX_MAX_CELL_DIM);
    loginfo("cell geom report %d/%d", ir->dimy, ir->dimx);
  }
  return 2;
}

// OSC 11 ; rgb: r/g/b, each component in two or four hex digits.
int bgdef_cb(inputctx* ictx) {
  initial_responses* ir = ictx->initdata;
  if (ir == nullptr) {
    return 2;
  }
  char* text = amata_next_string(&ictx->amata, "\x1b]11;rgb:");
  if (text == nullptr || text[0] == '\0') {
    logerror("empty bg string");
  } else {
    unsigned r = 0;
    unsigned g = 0;
    unsigned b = 0;
    int consumed = 0;
    if (sscanf(text, "%02x/%02x/%02x%n", &r, &g, &b, &consumed) == 3 && text[consumed] == '\0') {
      ir->bg = (r << 16u) | (g << 8u) | b;
    } else if (sscanf(text, "%04x/%04x/%04x", &r, &g, &b) == 3) {
      ir->bg = ((r / 256) << 16u) | ((g / 256) << 8u) | (b / 256);
    } else {
      logerror("couldn't extract rgb from %s", text);
      ir->bg = 0;
    }
    loginfo("default background 0x%06x", ir->bg);
  }
  ir->got_bg = true;
  free(text);
  return 2;
}

// APC G ...: the terminal speaks the kitty graphics protocol.
int kittygraph_cb(inputctx* ictx) {
  loginfo("kitty graphics message");
  if (ictx->initdata) {
    ictx->initdata->kitty_graphics = 1;
  }
  return 2;
}

// Primary device attributes without sixel: answers about sixel were not meant.
void discard_sixel(initial_responses* ir) {
  if (ir->color_registers || ir->sixely) {
    logwarn("answered XTSMGRAPHICS, but no sixel in DA1");
  }
  ir->color_registers = 0;
  ir->sixely = 0;
}

// CSI ? n ; attributes c: attribute 4 is sixel.
int da1_attrs_cb(inputctx* ictx) {
  loginfo("read primary device attributes");
  const unsigned first = amata_next_numeric(&ictx->amata, "\x1b[?", ';');
  char* attrs = amata_next_kleene(&ictx->amata, "", 'c');
  initial_responses* ir = ictx->initdata;
  if (ir) {
    logdebug("DA1: %u [%s]", first, attrs ? attrs : "");
    bool sixel = false;
    for (const char* p = attrs; p && *p;) {
      char* end = nullptr;
      const unsigned long attr = strtoul(p, &end, 10);
      if (end != p && attr == 4 && (*end == ';' || *end == '\0')) {
        sixel = true;
      }
      p = strchr(p, ';');
      p = p ? p + 1 : nullptr;
    }
    if (sixel) {
      if (ir->color_registers <= 0) {
        ir->color_registers = 256;
      }
    } else {
      discard_sixel(ir);
    }
    handoff_initial_responses(ictx);
  }
  free(attrs);
  return 1;
}

// The fixed forms without sixel, and a bare "CSI ? n c".
int da1_cb(inputctx* ictx) {
  loginfo("read primary device attributes");
  if (ictx->initdata) {
    discard_sixel(ictx->initdata);
    handoff_initial_responses(ictx);
  }
  return 1;
}

// CSI ? 6 c: a VT102, which knows no sixel (Alacritty says so and may still have it).
int da1_vt102_cb(inputctx* ictx) {
  loginfo("read primary device attributes");
  if (ictx->initdata) {
    if (ictx->initdata->qterm != TERMINAL_ALACRITTY) {
      discard_sixel(ictx->initdata);
    }
    handoff_initial_responses(ictx);
  }
  return 1;
}

// Replaces the version text; false when memory runs out.
bool set_version(initial_responses* ir, const char* text, size_t len) {
  char* v = strndup(text, len);
  if (v == nullptr) {
    return false;
  }
  free(ir->version);
  ir->version = v;
  return true;
}

struct versionprefix {
  const char* prefix;
  char suffix;  // the character that must end the text; 0: none
  queried_terminals_e kind;
};

constexpr versionprefix xtversion_prefixes[] = {
    {"XTerm(", ')', TERMINAL_XTERM},   {"WezTerm ", 0, TERMINAL_WEZTERM},
    {"contour ", 0, TERMINAL_CONTOUR}, {"kitty(", ')', TERMINAL_KITTY},
    {"foot(", ')', TERMINAL_FOOT},     {"mlterm(", ')', TERMINAL_MLTERM},
    {"tmux ", 0, TERMINAL_TMUX},       {"iTerm2 ", 0, TERMINAL_ITERM},
    {"mintty ", 0, TERMINAL_MINTTY},
};

// DCS > | name version ST
int xtversion_cb(inputctx* ictx) {
  initial_responses* ir = ictx->initdata;
  if (ir == nullptr) {
    return 2;
  }
  char* text = amata_next_string(&ictx->amata, "\x1bP>|");
  if (text == nullptr || text[0] == '\0') {
    logwarn("empty xtversion");
    free(text);
    return 2;
  }
  bool matched = false;
  for (const versionprefix& vp : xtversion_prefixes) {
    const size_t plen = strlen(vp.prefix);
    if (strncmp(text, vp.prefix, plen) != 0) {
      continue;
    }
    matched = true;
    const char* rest = text + plen;
    size_t len = strlen(rest);
    if (vp.suffix) {
      if (len == 0 || rest[len - 1] != vp.suffix) {
        break;
      }
      --len;
    }
    if (len == 0) {
      logwarn("empty version in xtversion");
      break;
    }
    if (set_version(ir, rest, len)) {
      ir->qterm = vp.kind;
      loginfo("found terminal type %d version %s", ir->qterm, ir->version);
    }
    break;
  }
  if (!matched) {
    logwarn("unknown xtversion [%s]", text);
  }
  free(text);
  return 2;
}

struct tcapterm {
  const char* hexname;
  queried_terminals_e kind;
};

constexpr tcapterm tcap_terminals[] = {
    {"787465726d", TERMINAL_XTERM},                    // xterm
    {"787465726d2d323536636f6c6f72", TERMINAL_XTERM},  // xterm-256color
    {"6D6C7465726D", TERMINAL_MLTERM},                 // mlterm
    {"787465726d2d6b69747479", TERMINAL_KITTY},        // xterm-kitty
};

// DCS 1 + r name=value;... ST (XTGETTCAP, hex-encoded)
int tcap_cb(inputctx* ictx) {
  initial_responses* ir = ictx->initdata;
  if (ir == nullptr) {
    return 2;
  }
  char* text = amata_next_string(&ictx->amata, "\x1bP1+r");
  if (text == nullptr) {
    return 2;
  }
  loginfo("xtgettcap [%s]", text);
  char* save = nullptr;
  for (char* tok = strtok_r(text, ";", &save); tok; tok = strtok_r(nullptr, ";", &save)) {
    if (strncasecmp(tok, "524742=", 7) == 0) {
      ir->rgb = true;
      loginfo("got rgb (%s)", tok);
    } else if (strncasecmp(tok, "544e=", 5) == 0) {
      if (ir->qterm != TERMINAL_UNKNOWN) {
        continue;
      }
      const char* val = tok + 5;
      bool known = false;
      for (const tcapterm& t : tcap_terminals) {
        if (strcasecmp(val, t.hexname) == 0) {
          ir->qterm = t.kind;
          known = true;
          break;
        }
      }
      if (!known) {
        logdebug("unknown terminal name %s", val);
      }
    } else {
      logdebug("unknown capability=val %s", tok);
    }
  }
  free(text);
  return 2;
}

// DCS ! | hex ST (tertiary device attributes)
int tda_cb(inputctx* ictx) {
  initial_responses* ir = ictx->initdata;
  if (ir == nullptr) {
    return 2;
  }
  char* text = amata_next_string(&ictx->amata, "\x1bP!|");
  if (text == nullptr || text[0] == '\0') {
    logwarn("empty ternary device attribute");
    free(text);
    return 2;
  }
  if (ir->qterm == TERMINAL_UNKNOWN) {
    if (strcasecmp(text, "7E565445") == 0) {
      ir->qterm = TERMINAL_VTE;
    } else if (strcasecmp(text, "7E7E5459") == 0) {
      ir->qterm = TERMINAL_TERMINOLOGY;
    } else if (strcasecmp(text, "464F4F54") == 0) {
      ir->qterm = TERMINAL_FOOT;
    }
    loginfo("got TDA: %s, terminal type %d", text, ir->qterm);
  }
  free(text);
  return 2;
}

// CSI > 83 ; version ; 0 c (GNU screen)
int da2_screen_cb(inputctx* ictx) {
  const unsigned ver = amata_next_numeric(&ictx->amata, "\x1b[>83;", ';');
  initial_responses* ir = ictx->initdata;
  if (ir == nullptr) {
    return 2;
  }
  if (ir->qterm != TERMINAL_UNKNOWN) {
    logwarn("already identified term (%d)", ir->qterm);
    return 2;
  }
  if (ver <= 9999) {
    logwarn("version %u doesn't look like GNU screen", ver);
    return 2;
  }
  char buf[32];
  const int len =
      snprintf(buf, sizeof(buf), "%u.%02u.%02u", ver / 10000, ver / 100 % 100, ver % 100);
  if (len < 0 || len > 8) {
    logwarn("bad screen version %u", ver);
    return 2;
  }
  if (set_version(ir, buf, static_cast<size_t>(len))) {
    ir->qterm = TERMINAL_GNUSCREEN;
  }
  return 2;
}

// CSI > a ; version ; b c (secondary device attributes)
int da2_cb(inputctx* ictx) {
  loginfo("read secondary device attributes");
  (void)amata_next_numeric(&ictx->amata, "\x1b[>", ';');
  const unsigned ver = amata_next_numeric(&ictx->amata, "", ';');
  initial_responses* ir = ictx->initdata;
  if (ir == nullptr || ver == 0) {
    return 2;
  }
  char buf[32];
  if (ir->qterm == TERMINAL_XTERM && ir->version == nullptr) {
    const int len = snprintf(buf, sizeof(buf), "%u", ver);
    if (len < 0 || len > 7) {
      logerror("bad version: %u", ver);
    } else {
      (void)set_version(ir, buf, static_cast<size_t>(len));
    }
    return 2;
  }
  if (ir->qterm == TERMINAL_UNKNOWN && ir->version == nullptr) {
    const char* term = getenv("TERM");
    if (term && strstr(term, "alacritty") && ver <= 999999) {
      const int len =
          snprintf(buf, sizeof(buf), "%u.%u.%u", ver / 10000, ver % 10000 / 100, ver % 100);
      if (len > 0 && set_version(ir, buf, static_cast<size_t>(len))) {
        ir->qterm = TERMINAL_ALACRITTY;
        loginfo("might be alacritty %s", ir->version);
      }
    } else {
      loginfo("termname was [%s], probably not alacritty", term ? term : "unset");
    }
    return 2;
  }
  loginfo("termtype was %d %s, not alacritty", ir->qterm, ir->version ? ir->version : "");
  return 2;
}

// CSI = ... c (tertiary device attributes, as some terminals send them)
int da3_cb(inputctx* ictx) {
  if (ictx->initdata) {
    loginfo("read ternary device attributes");
  }
  return 2;
}

// ==== the automaton's vocabulary ====

struct keyescape {
  const char* esc;
  uint32_t id;
  bool shift, ctrl, alt;
};

// The console's cursor, editing and function keys.
constexpr keyescape windows_special_keys[] = {
    {"\x1b[A", GXKEY_UP, 0, 0, 0},       {"\x1b[B", GXKEY_DOWN, 0, 0, 0},
    {"\x1b[C", GXKEY_RIGHT, 0, 0, 0},    {"\x1b[D", GXKEY_LEFT, 0, 0, 0},
    {"\x1b[1;5A", GXKEY_UP, 0, 1, 0},    {"\x1b[1;5B", GXKEY_DOWN, 0, 1, 0},
    {"\x1b[1;5C", GXKEY_RIGHT, 0, 1, 0}, {"\x1b[1;5D", GXKEY_LEFT, 0, 1, 0},
    {"\x1b[H", GXKEY_HOME, 0, 0, 0},     {"\x1b[F", GXKEY_END, 0, 0, 0},
    {"\x1b[2~", GXKEY_INS, 0, 0, 0},     {"\x1b[3~", GXKEY_DEL, 0, 0, 0},
    {"\x1b[5~", GXKEY_PGUP, 0, 0, 0},    {"\x1b[6~", GXKEY_PGDOWN, 0, 0, 0},
    {"\x1bOP", GXKEY_F01, 0, 0, 0},      {"\x1bOQ", GXKEY_F02, 0, 0, 0},
    {"\x1bOR", GXKEY_F03, 0, 0, 0},      {"\x1bOS", GXKEY_F04, 0, 0, 0},
    {"\x1b[15~", GXKEY_F05, 0, 0, 0},    {"\x1b[17~", GXKEY_F06, 0, 0, 0},
    {"\x1b[18~", GXKEY_F07, 0, 0, 0},    {"\x1b[19~", GXKEY_F08, 0, 0, 0},
    {"\x1b[20~", GXKEY_F09, 0, 0, 0},    {"\x1b[21~", GXKEY_F10, 0, 0, 0},
    {"\x1b[23~", GXKEY_F11, 0, 0, 0},    {"\x1b[24~", GXKEY_F12, 0, 0, 0},
};

// The Linux console's and rxvt's Home and End, the Linux console's F1-F5, and Shift+Tab
// (CBT, "back tab": xterm, tmux, mlterm, foot and the Linux console).
constexpr keyescape linux_special_keys[] = {
    {"\x1b[1~", GXKEY_HOME, 0, 0, 0}, {"\x1b[4~", GXKEY_END, 0, 0, 0},
    {"\x1b[7~", GXKEY_HOME, 0, 0, 0}, {"\x1b[8~", GXKEY_END, 0, 0, 0},
    {"\x1b[[A", GXKEY_F01, 0, 0, 0},  {"\x1b[[B", GXKEY_F02, 0, 0, 0},
    {"\x1b[[C", GXKEY_F03, 0, 0, 0},  {"\x1b[[D", GXKEY_F04, 0, 0, 0},
    {"\x1b[[E", GXKEY_F05, 0, 0, 0},  {"\x1b[Z", '\t', 1, 0, 0},
};

// The kitty keyboard protocol's F1-F4 and modified Backspace.
constexpr keyescape kitty_special_keys[] = {
    {"\x1b[P", GXKEY_F01, 0, 0, 0},
    {"\x1b[Q", GXKEY_F02, 0, 0, 0},
    {"\x1b[R", GXKEY_F03, 0, 0, 0},
    {"\x1b[S", GXKEY_F04, 0, 0, 0},
    {"\x1b[127;2u", GXKEY_BACKSPACE, 1, 0, 0},
    {"\x1b[127;3u", GXKEY_BACKSPACE, 0, 0, 1},
    {"\x1b[127;5u", GXKEY_BACKSPACE, 0, 1, 0},
};

// Alt+Backspace, and F1-F4 with the modifier as the only parameter (CSI 2 P: shift+F1).
constexpr keyescape xtmodkeys[] = {
    {"\x1b\b", GXKEY_BACKSPACE, 0, 0, 1}, {"\x1b[2P", GXKEY_F01, 1, 0, 0},
    {"\x1b[5P", GXKEY_F01, 0, 1, 0},      {"\x1b[6P", GXKEY_F01, 1, 1, 0},
    {"\x1b[2Q", GXKEY_F02, 1, 0, 0},      {"\x1b[5Q", GXKEY_F02, 0, 1, 0},
    {"\x1b[6Q", GXKEY_F02, 1, 1, 0},      {"\x1b[2R", GXKEY_F03, 1, 0, 0},
    {"\x1b[5R", GXKEY_F03, 0, 1, 0},      {"\x1b[6R", GXKEY_F03, 1, 1, 0},
    {"\x1b[2S", GXKEY_F04, 1, 0, 0},      {"\x1b[5S", GXKEY_F04, 0, 1, 0},
    {"\x1b[6S", GXKEY_F04, 1, 1, 0},
};

struct cflowpattern {
  const char* pattern;
  triefunc fxn;  // null: consumed silently
};

// Reply and key-report patterns, in insertion order (order decides shared prefixes).
constexpr cflowpattern cflow_patterns[] = {
    {"[<\\N;\\N;\\NM", mouse_press_cb},
    {"[<\\N;\\N;\\Nm", mouse_release_cb},
    {"[\\N;\\N;\\Nt", geom_cb},
    {"[\\Nu", kitty_cb_simple},
    {"[\\N;\\N~", wezterm_cb},
    {"[\\N;\\Nu", kitty_cb},
    {"[\\N;\\N:\\Nu", kitty_cb_complex},
    {"[\\N;\\N;\\N~", xtmodkey_cb},
    {"[\\N;\\N:\\N~", kitty_cb_functional},
    {"[1;\\N:\\NP", kitty_cb_f1},
    {"[1;\\N:\\NQ", kitty_cb_f2},
    {"[1;\\N:\\NR", kitty_cb_f3},
    {"[1;\\N:\\NS", kitty_cb_f4},
    {"[1;\\N:\\ND", kitty_cb_left},
    {"[1;\\N:\\NC", kitty_cb_right},
    {"[1;\\N:\\NB", kitty_cb_down},
    {"[1;\\N:\\NA", kitty_cb_up},
    {"[1;\\N:\\NE", kitty_cb_begin},
    {"[1;\\N:\\NF", kitty_cb_end},
    {"[1;\\N:\\NH", kitty_cb_home},
    // xterm's modified keys without an event type ("\e[1;2A"). F3's "\e[1;mR" shares its
    // form with the cursor report, whose decoder tells them apart.
    {"[1;\\NP", modified_cb_key<GXKEY_F01, 'P'>},
    {"[1;\\NQ", modified_cb_key<GXKEY_F02, 'Q'>},
    {"[1;\\NS", modified_cb_key<GXKEY_F04, 'S'>},
    {"[1;\\ND", modified_cb_key<GXKEY_LEFT, 'D'>},
    {"[1;\\NC", modified_cb_key<GXKEY_RIGHT, 'C'>},
    {"[1;\\NB", modified_cb_key<GXKEY_DOWN, 'B'>},
    {"[1;\\NA", modified_cb_key<GXKEY_UP, 'A'>},
    {"[1;\\NE", modified_cb_key<GXKEY_BEGIN, 'E'>},
    {"[1;\\NF", modified_cb_key<GXKEY_END, 'F'>},
    {"[1;\\NH", modified_cb_key<GXKEY_HOME, 'H'>},
    {"[\\NP", modifier_only_cb<GXKEY_F01, 'P'>},
    {"[\\NQ", modifier_only_cb<GXKEY_F02, 'Q'>},
    {"[\\NR", modifier_only_cb<GXKEY_F03, 'R'>},
    {"[\\NS", modifier_only_cb<GXKEY_F04, 'S'>},
    {"[?\\Nu", kitty_keyboard_cb},
    {"[?2026;\\N$y", decrpm_asu_cb},
    {"[\\N;\\NR", cursor_location_cb},
    // sixel status answers that carry nothing we use, xterm's status-only ones included
    {"[?1;1S", nullptr},
    {"[?1;2S", nullptr},
    {"[?1;3S", nullptr},
    {"[?1;3;0S", nullptr},
    {"[?2;1S", nullptr},
    {"[?2;2S", nullptr},
    {"[?2;3S", nullptr},
    {"[?2;3;0S", nullptr},
    {"[?6c", da1_vt102_cb},
    {"[?7c", da1_cb},
    {"[?1;0c", da1_cb},
    {"[?1;2c", da1_cb},
    {"[?4;6c", da1_cb},
    {"[?\\N;\\Dc", da1_attrs_cb},
    {"[?\\Nc", da1_cb},  // any other single-number answer must end start-up too
    {"[?1;0;\\NS", xtsmgraphics_cregs_cb},
    {"[?2;0;\\N;\\NS", xtsmgraphics_sixel_cb},
    {"[>83;\\N;0c", da2_screen_cb},
    {"[>\\N;\\N;\\Nc", da2_cb},
    {"[=\\Sc", da3_cb},
    {"P1+r\\S", tcap_cb},
    {"P0+r\\S", nullptr},
    {"P!|\\S", tda_cb},
    {"P>|\\S", xtversion_cb},
    {"_G\\S", kittygraph_cb},
    {"]11;rgb:\\S", bgdef_cb},
};

template <size_t N>
[[nodiscard]] int add_keys(automaton* a, const keyescape (&keys)[N]) {
  for (const keyescape& k : keys) {
    if (inputctx_add_input_escape(a, k.esc, k.id, k.shift, k.ctrl, k.alt)) {
      return -1;
    }
    logdebug("added %s %u", k.esc + 1, k.id);
  }
  return 0;
}

// ==== plain characters ====

// The length of the UTF-8 sequence a lead byte starts, or 0 for a byte that starts none.
int utf8_length(unsigned char c) {
  if (c >= 0xc2 && c <= 0xdf) {
    return 2;
  }
  if (c >= 0xe0 && c <= 0xef) {
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    return 4;
  }
  return 0;
}

// Whether the i-th byte (i >= 1) of a sequence led by lead is valid there: continuation
// bytes, with the second byte bounded to refuse overlong forms, surrogates and values
// beyond U+10FFFF.
bool utf8_valid_at(unsigned char lead, int i, unsigned char c) {
  unsigned char lo = 0x80;
  unsigned char hi = 0xbf;
  if (i == 1) {
    if (lead == 0xe0) {
      lo = 0xa0;
    } else if (lead == 0xed) {
      hi = 0x9f;
    } else if (lead == 0xf0) {
      lo = 0x90;
    } else if (lead == 0xf4) {
      hi = 0x8f;
    }
  }
  return c >= lo && c <= hi;
}

enum class plain { event, invalid, incomplete };

// Decodes the character at buf into ni; *used is the bytes it takes.
plain decode_plain(const unsigned char* buf, int buflen, uint8_t erase, gxinput* ni, int* used) {
  const unsigned char c = buf[0];
  *used = 1;
  if (c == 0x0a || c == 0x0d) {
    ni->id = GXKEY_ENTER;
  } else if (c == 0x08 || c == 0x7f || (erase && c == erase)) {
    ni->id = GXKEY_BACKSPACE;
  } else if ((c >= 0x01 && c <= 0x1a && c != 0x09) || (c >= 0x1c && c <= 0x1f)) {
    // Ctrl+A-Z, and Ctrl+\, Ctrl+], Ctrl+^ and Ctrl+_ as every terminal sends them
    ni->id = c + 64;
    ni->ctrl = true;
  } else if (c == 0x00) {
    // Ctrl+Space (and Ctrl+@): as a space with ctrl, the way kitty reports it, never as an
    // id of 0, which reads as glyphane_get's timeout
    ni->id = ' ';
    ni->ctrl = true;
  } else if (const int len = utf8_length(c)) {
    const int have = buflen < len ? buflen : len;
    for (int i = 1; i < have; ++i) {
      if (!utf8_valid_at(c, i, buf[i])) {
        *used = len;
        return plain::invalid;
      }
    }
    if (buflen < len) {
      *used = len;
      return plain::incomplete;
    }
    uint32_t cp = c & (0xff >> (len + 1));
    for (int i = 1; i < len; ++i) {
      cp = (cp << 6) | (buf[i] & 0x3f);
    }
    ni->id = cp;
    *used = len;
  } else {
    ni->id = c;
  }
  return plain::event;
}

// Decodes the plain key at buf and queues it with Alt: the bytes it took, 0 when its bytes are
// not all here yet, -1 when they are no key.
int queue_with_alt(inputctx* ictx, const unsigned char* buf, int buflen) {
  gxinput ni{};
  int used = 0;
  const plain kind = decode_plain(buf, buflen, ictx->backspace, &ni, &used);
  if (kind == plain::incomplete) {
    return 0;
  }
  if (kind == plain::invalid) {
    return -1;
  }
  ni.alt = true;
  load_gxinput(ictx, &ni);
  return used;
}

// ==== the thread ====

// End of input is written under both locks, so that the event getters (under ilock) and
// the cursor query (under clock) read it without a race, and both kinds of waiter wake.
void set_stdin_eof(inputctx* ictx) {
  pthread_mutex_lock(&ictx->ilock);
  pthread_mutex_lock(&ictx->clock);
  ictx->stdineof = 1;
  pthread_cond_broadcast(&ictx->icond);
  pthread_cond_broadcast(&ictx->ccond);
  pthread_mutex_unlock(&ictx->clock);
  pthread_mutex_unlock(&ictx->ilock);
  // no answer can arrive any more: let start-up go on with what it has
  if (ictx->initdata) {
    handoff_initial_responses(ictx);
  }
}

// One read into the free part of ibuf; true when bytes arrived.
bool read_input(inputctx* ictx) {
  const ssize_t r = read(ictx->stdinfd, ictx->ibuf + ictx->ibufvalid,
                         sizeof(ictx->ibuf) - static_cast<size_t>(ictx->ibufvalid));
  if (r > 0) {
    ictx->ibufvalid += static_cast<int>(r);
    loginfo("read %lldB from %d (%lluB left)", static_cast<long long>(r), ictx->stdinfd,
            static_cast<unsigned long long>(sizeof(ictx->ibuf) - ictx->ibufvalid));
    return true;
  }
  if (r == 0) {
    logwarn("got EOF on %d", ictx->stdinfd);
    set_stdin_eof(ictx);
  } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
    // a hang-up reads as an error for ever: nothing more will come
    logwarn("couldn't read from %d (%s)", ictx->stdinfd, strerror(errno));
    set_stdin_eof(ictx);
  }
  return false;
}

// Decodes what ibuf holds and moves the undecoded rest to its front.
void decode_ibuf(inputctx* ictx, bool gotbytes) {
  if (ictx->ibufvalid == 0) {
    return;
  }
  const bool waiting = ictx->midescape;
  const bool final =
      ictx->stdineof || (waiting && !gotbytes && ms_until(ictx->escape_deadline) == 0);
  int used = ictx->ibufvalid;
  process_melange(ictx, ictx->ibuf, &used, final);
  if (used) {
    memmove(ictx->ibuf, ictx->ibuf + used, static_cast<size_t>(ictx->ibufvalid - used));
    ictx->ibufvalid -= used;
  }
  if (ictx->midescape && (!waiting || gotbytes)) {
    int grace = ictx->escape_grace_ms.load();
    if (ictx->initdata && grace < STARTUP_GRACE_MS) {
      grace = STARTUP_GRACE_MS;
    }
    ictx->escape_deadline = deadline_in_ms(grace);
  }
}

// Reads and decodes standard input until the context stops.
void input_loop(inputctx* ictx) {
  while (!ictx->stopping.load()) {
    // With ibuf full (the ring full too) or after end of input, only a freed slot or the
    // stop request can change anything: standard input is left out of the wait.
    const bool readable = !ictx->stdineof && ictx->ibufvalid < INPUT_BUFSIZE;
    int timeout = -1;
    if (ictx->midescape) {
      loginfo("nonblocking read to check for completion");
      timeout = ms_until(ictx->escape_deadline);
    }
    const int ready = console_wait_input(readable ? ictx->stdinhandle : CONSOLE_INVALID_HANDLE,
                                         ictx->ipipes[0], timeout);
    if (ictx->stopping.load()) {
      break;
    }
    if (ready < 0) {
      if (!readable) {
        logerror("couldn't wait for input (%s)", strerror(errno));
        break;
      }
      set_stdin_eof(ictx);
      continue;
    }
    if (ready & CONSOLE_READY_WAKE) {
      pipe_drain(ictx->ipipes[0]);
      // the suspension handler woke us: the program was continued after Ctrl+Z
      if (signal_take_resumed() && ictx->ti) {
        (void)termdesc_resume(ictx->ti);
      }
    }
    bool got = false;
    if (readable && (ready & CONSOLE_READY_INPUT)) {
      got = read_input(ictx);
    }
    decode_ibuf(ictx, got);
  }
}

// Fails start-up, which waits for the answers this hands over, unless they went already.
void fail_startup(inputctx* ictx) {
  if (ictx->initdata != nullptr) {
    ictx->failed = true;
    handoff_initial_responses(ictx);
  }
}

void* input_thread(void* vctx) {
  auto* ictx = static_cast<inputctx*>(vctx);
  // The automaton is built here, beside the rest of start-up; a failure to build it (a
  // container that could not grow among them) fails start-up.
  if (!guarded(false,
               [ictx] { return prep_all_keys(ictx) == 0 && build_cflow_automaton(ictx) == 0; })) {
    fail_startup(ictx);
  }
  if (!guarded(false, [ictx] {
        input_loop(ictx);
        return true;
      })) {
    fail_startup(ictx);
  }
  return nullptr;
}

void free_responses(initial_responses* ir) {
  if (ir) {
    free(ir->version);
    delete ir;
  }
}

}  // namespace

// ==== the input context ====

inputctx* create_inputctx(tinfo* ti, FILE* infp, int lmargin, int tmargin, int rmargin, int bmargin,
                          gxsharedstats* stats, unsigned drain, int linesigs_enabled) {
  auto* ictx = fault_at(FAULT_INPUT_CONTEXT) ? nullptr : new (std::nothrow) inputctx;
  if (ictx == nullptr) {
    return nullptr;
  }
  ictx->csrs = static_cast<cursorloc*>(calloc(CURSOR_RING, sizeof(cursorloc)));
  ictx->inputs = static_cast<gxinput*>(calloc(INPUT_RING, sizeof(gxinput)));
  if (fault_at(FAULT_INPUT_RINGS) || ictx->csrs == nullptr || ictx->inputs == nullptr) {
    free(ictx->csrs);
    free(ictx->inputs);
    delete ictx;
    return nullptr;
  }
  int made = 0;  // how many of the locks and condition variables exist
  if (pthread_mutex_init(&ictx->ilock, nullptr) == 0) {
    ++made;
    if (pthread_condmonotonic_init(&ictx->icond) == 0) {
      ++made;
      if (pthread_mutex_init(&ictx->clock, nullptr) == 0) {
        ++made;
        if (pthread_condmonotonic_init(&ictx->ccond) == 0) {
          ++made;
        }
      }
    }
  }
  ictx->stdinfd = infp ? fileno(infp) : -1;
  ictx->initdata = new (std::nothrow) initial_responses;
  bool ok = made == 4 && ictx->stdinfd >= 0 && ictx->initdata;
  if (ok && (fault_at(FAULT_INPUT_PIPES) || console_pipe(ictx->ipipes) ||
             console_pipe(ictx->readypipes))) {
    logerror("couldn't get pipes");
    ok = false;
  }
  if (!ok) {
    for (int fd : {ictx->ipipes[0], ictx->ipipes[1], ictx->readypipes[0], ictx->readypipes[1]}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    if (made > 3) {
      pthread_cond_destroy(&ictx->ccond);
    }
    if (made > 2) {
      pthread_mutex_destroy(&ictx->clock);
    }
    if (made > 1) {
      pthread_cond_destroy(&ictx->icond);
    }
    if (made > 0) {
      pthread_mutex_destroy(&ictx->ilock);
    }
    delete ictx->initdata;
    free(ictx->csrs);
    free(ictx->inputs);
    delete ictx;
    return nullptr;
  }
  ictx->initdata->qterm = ti ? ti->qterm : TERMINAL_UNKNOWN;
  ictx->coutstanding = 1;  // the start-up batch's cursor request
  ictx->stats = stats;
  ictx->stdinhandle = ictx->stdinfd;  // a console handle is the descriptor it reads
  ictx->linesigs = linesigs_enabled;
  ictx->ti = ti;
  ictx->lmargin = lmargin;
  ictx->tmargin = tmargin;
  ictx->rmargin = rmargin;
  ictx->bmargin = bmargin;
  ictx->drain = drain;
  logdebug("input descriptors: %d/%d", ictx->stdinfd, ictx->termfd);
  return ictx;
}

void free_inputctx(inputctx* ictx) {
  if (ictx == nullptr) {
    return;
  }
  if (ictx->termfd >= 0) {
    close(ictx->termfd);
  }
  pthread_mutex_destroy(&ictx->ilock);
  pthread_cond_destroy(&ictx->icond);
  pthread_mutex_destroy(&ictx->clock);
  pthread_cond_destroy(&ictx->ccond);
  input_free_esctrie(&ictx->amata);
  free_responses(ictx->initdata);
  free_responses(ictx->initdata_complete);
  for (int fd : {ictx->ipipes[0], ictx->ipipes[1], ictx->readypipes[0], ictx->readypipes[1]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  free(ictx->csrs);
  free(ictx->inputs);
  delete ictx;
}

int prep_all_keys(inputctx* ictx) {
  automaton* a = &ictx->amata;
  if (add_keys(a, windows_special_keys)) {
    return -1;
  }
  loginfo("added all windows special keys");
  if (add_keys(a, linux_special_keys)) {
    return -1;
  }
  if (add_keys(a, kitty_special_keys)) {
    return -1;
  }
  loginfo("added all kitty special keys");
  for (const keyescape& k : xtmodkeys) {
    if (inputctx_add_input_escape(a, k.esc, k.id, k.shift, k.ctrl, k.alt)) {
      return -1;
    }
    logdebug("added %u", k.id);
  }
  loginfo("added all xtmodkeys");
  return 0;
}

int build_cflow_automaton(inputctx* ictx) {
  for (const cflowpattern& c : cflow_patterns) {
    if (inputctx_add_cflow(&ictx->amata, c.pattern, c.fxn)) {
      logerror("failed adding %p via %s", reinterpret_cast<void*>(c.fxn), c.pattern);
      return -1;
    }
    loginfo("added %p via %s", reinterpret_cast<void*>(c.fxn), c.pattern);
  }
  return 0;
}

int init_inputlayer(tinfo* ti, FILE* infp, int lmargin, int tmargin, int rmargin, int bmargin,
                    gxsharedstats* stats, unsigned drain, int linesigs_enabled) {
  inputctx* ictx =
      create_inputctx(ti, infp, lmargin, tmargin, rmargin, bmargin, stats, drain, linesigs_enabled);
  if (ictx == nullptr) {
    return -1;
  }
  if (fault_at(FAULT_INPUT_THREAD) || pthread_create(&ictx->tid, nullptr, input_thread, ictx)) {
    logerror("couldn't start the input thread");
    free_inputctx(ictx);
    return -1;
  }
  ti->ictx = ictx;
  signal_set_wake(ictx->ipipes[1]);
  loginfo("spun up input thread");
  return 0;
}

int stop_inputlayer(tinfo* ti) {
  if (ti == nullptr || ti->ictx == nullptr) {
    return 0;
  }
  inputctx* ictx = ti->ictx;
  signal_clear_wake(ictx->ipipes[1]);
  ictx->stopping.store(true);
  pipe_signal(ictx->ipipes[1]);
  pthread_join(ictx->tid, nullptr);
  free_inputctx(ictx);
  ti->ictx = nullptr;
  return 0;
}

initial_responses* inputlayer_get_responses(inputctx* ictx) {
  pthread_mutex_lock(&ictx->ilock);
  while (ictx->initdata_complete == nullptr) {
    pthread_cond_wait(&ictx->icond, &ictx->ilock);
  }
  initial_responses* ir = ictx->initdata_complete;
  ictx->initdata_complete = nullptr;
  pthread_mutex_unlock(&ictx->ilock);
  if (ictx->failed) {
    logpanic("aborting after automaton construction failure");
    free_responses(ir);
    return nullptr;
  }
  return ir;
}

void free_initial_responses(initial_responses* ir) { free_responses(ir); }

void handoff_initial_responses(inputctx* ictx) {
  pthread_mutex_lock(&ictx->ilock);
  ictx->initdata_complete = ictx->initdata;
  ictx->initdata = nullptr;
  pthread_cond_broadcast(&ictx->icond);
  pthread_mutex_unlock(&ictx->ilock);
  loginfo("handing off initial responses");
}

// ==== decoding ====

bool valid_key_id(uint32_t id) {
  struct range {
    uint32_t lo, hi;  // offsets from GXKEY_BASE
  };
  static constexpr range named[] = {
      {1, 12},     // resize, cursor and editing keys
      {20, 80},    // F0-F60
      {121, 135},  // Enter and the rarer named keys
      {150, 155},  // locks, print screen, pause, menu
      {158, 182},  // media keys and the modifier keys
      {200, 211},  // mouse motion and buttons
      {400, 400},  // signal
      {500, 500},  // end of input
  };
  if (id < GXKEY_BASE) {
    return id != 0 && id <= 0x10ffff && (id < 0xd800 || id > 0xdfff);
  }
  for (const range& r : named) {
    if (id >= GXKEY_BASE + r.lo && id <= GXKEY_BASE + r.hi) {
      return true;
    }
  }
  return false;
}

uint32_t kitty_functional(uint32_t val) {
  struct range {
    uint32_t lo, hi, first;  // codes lo..hi become first + (code - lo)
  };
  static constexpr range ranges[] = {
      {57358, 57363, GXKEY_CAPS_LOCK},  // caps, scroll and num lock, print screen, pause, menu
      {57376, 57398, GXKEY_F13},        // F13-F35
      {57399, 57408, '0'},              // keypad digits
      {57409, 57409, '.'},
      {57410, 57410, '/'},
      {57411, 57411, '*'},
      {57412, 57412, '-'},
      {57413, 57413, '+'},
      {57414, 57414, GXKEY_ENTER},  // keypad Enter
      {57415, 57415, '='},
      {57417, 57417, GXKEY_LEFT},
      {57418, 57418, GXKEY_RIGHT},
      {57419, 57419, GXKEY_UP},
      {57420, 57420, GXKEY_DOWN},
      {57421, 57421, GXKEY_PGUP},
      {57422, 57422, GXKEY_PGDOWN},
      {57423, 57423, GXKEY_HOME},
      {57424, 57424, GXKEY_END},
      {57425, 57425, GXKEY_INS},
      {57426, 57426, GXKEY_DEL},
      {57427, 57427, GXKEY_BEGIN},
      {57428, 57452, GXKEY_MEDIA_PLAY},  // media keys, then the left and right modifiers
  };
  if (val == 13) {
    return GXKEY_ENTER;
  }
  if (val < 0xe000 || val > 0xf8ff) {
    return val;
  }
  for (const range& r : ranges) {
    if (val >= r.lo && val <= r.hi) {
      return r.first + (val - r.lo);
    }
  }
  return val;
}

uint32_t legacy_functional(uint32_t id) {
  struct entry {
    uint32_t n, key;
  };
  static constexpr entry table[] = {
      {1, GXKEY_HOME},   {2, GXKEY_INS},  {3, GXKEY_DEL},  {4, GXKEY_END},  {5, GXKEY_PGUP},
      {6, GXKEY_PGDOWN}, {7, GXKEY_HOME}, {8, GXKEY_END},  {11, GXKEY_F01}, {12, GXKEY_F02},
      {13, GXKEY_F03},   {14, GXKEY_F04}, {15, GXKEY_F05}, {17, GXKEY_F06}, {18, GXKEY_F07},
      {19, GXKEY_F08},   {20, GXKEY_F09}, {21, GXKEY_F10}, {23, GXKEY_F11}, {24, GXKEY_F12},
  };
  for (const entry& e : table) {
    if (e.n == id) {
      return e.key;
    }
  }
  return id;
}

void load_gxinput(inputctx* ictx, const gxinput* ni) {
  count_input(ictx->stats, false);
  if (ictx->drain) {
    return;
  }
  pthread_mutex_lock(&ictx->ilock);
  if (ictx->ivalid == ictx->isize) {
    pthread_mutex_unlock(&ictx->ilock);
    // a text character's value stays out of the log unless tracing
    if (ni->id >= GXKEY_BASE) {
      logerror("dropping input 0x%08x", ni->id);
    } else {
      logerror("dropping input");
      logtrace("dropped 0x%08x", ni->id);
    }
    count_input(ictx->stats, true);
    return;
  }
  gxinput* slot = &ictx->inputs[ictx->iwrite];
  *slot = *ni;
  if (slot->id == 0x7f || slot->id == 0x08) {
    slot->id = GXKEY_BACKSPACE;
  }
  if (ictx->altprefix) {
    slot->alt = true;
  }
  ictx->iwrite = (ictx->iwrite + 1) % ictx->isize;
  ++ictx->ivalid;
  pipe_signal(ictx->readypipes[1]);
  pthread_cond_broadcast(&ictx->icond);
  pthread_mutex_unlock(&ictx->ilock);
}

int process_gxinput(inputctx* ictx, const unsigned char* buf, int buflen) {
  pthread_mutex_lock(&ictx->ilock);
  if (ictx->ivalid == ictx->isize) {
    const int queued = ictx->ivalid;
    pthread_mutex_unlock(&ictx->ilock);
    logwarn("blocking on input output queue (%d+%d)", queued, ictx->ibufvalid);
    return 0;
  }
  gxinput ni{};
  int used = 0;
  const plain kind = decode_plain(buf, buflen, ictx->backspace, &ni, &used);
  if (kind == plain::incomplete) {
    pthread_mutex_unlock(&ictx->ilock);
    logwarn("utf8 character (%dB) broken across read", used);
    return 0;
  }
  if (kind == plain::invalid) {
    pthread_mutex_unlock(&ictx->ilock);
    logerror("invalid utf8 prefix (%dB) on input", used);
    count_input(ictx->stats, true);
    return 1;
  }
  ictx->inputs[ictx->iwrite] = ni;
  count_input(ictx->stats, false);
  if (!ictx->drain) {
    ictx->iwrite = (ictx->iwrite + 1) % ictx->isize;
    ++ictx->ivalid;
  }
  pthread_cond_broadcast(&ictx->icond);
  pthread_mutex_unlock(&ictx->ilock);
  return used;
}

int process_escape(inputctx* ictx, const unsigned char* buf, int buflen) {
  automaton* a = &ictx->amata;
  gxinput ni{};
  while (a->used < buflen) {
    const unsigned char candidate = buf[a->used];
    // ESC, then a control character, DEL or a UTF-8 character: that key with Alt, as
    // terminals send Alt when meta sends an Escape prefix ("\e\r" Alt+Enter, "\e\x01"
    // Ctrl+Alt+A, "\e" + "é" Alt+é).
    if (a->used == 1 && !a->instring &&
        (candidate >= 0x80 || candidate == 0x7f || (candidate < 0x20 && candidate != ESC))) {
      const int r = queue_with_alt(ictx, buf + 1, buflen - 1);
      if (r > 0) {
        a->used = 0;
        return r + 1;
      }
      if (r == 0) {  // the character's bytes are not all here yet
        ictx->midescape = 1;
        return -a->used;
      }
    }
    if (candidate >= 0x80) {
      const int walked = a->used;
      a->used = 0;
      a->instring = 0;
      return -walked;
    }
    if (candidate == ESC && !a->instring) {
      if (a->used) {  // a new sequence begins: the bytes before it are given up
        const int walked = a->used;
        a->used = 0;
        return -walked;
      }
      a->state = a->escapes;
      a->used = 1;
      logtrace("initialized automaton to %u", a->state);
      continue;
    }
    ++a->used;
    a->matchstart = buf;
    a->matchend = buf + a->used;
    const int w = walk_automaton(a, ictx, candidate, &ni);
    logtrace("walk result on 0x%02x: %d %u", candidate, w, a->state);
    if (w > 0) {
      if (ni.id) {
        load_gxinput(ictx, &ni);
      }
      const int walked = a->used;
      a->used = 0;
      a->instring = 0;
      return walked;
    }
    if (w < 0) {
      const int walked = a->used;
      a->used = 0;
      a->instring = 0;
      return -walked;
    }
  }
  ictx->midescape = 1;
  return -a->used;
}

void process_melange(inputctx* ictx, const unsigned char* buf, int* bufused, bool final) {
  const int valid = *bufused;
  int offset = 0;
  while (offset < valid) {
    // the byte itself may be typed text: only its value, and only when tracing
    logtrace("input %d/%d [0x%02x]", offset, valid, buf[offset]);
    if (buf[offset] == ESC) {
      ictx->midescape = 0;
      // ESC ESC: Alt with the key the second ESC begins (tmux's M-BTab "\e\e[Z", rxvt's
      // Alt+Up "\e\e[A"), or Alt+Escape alone.
      const int skip = offset + 1 < valid && buf[offset + 1] == ESC ? 1 : 0;
      ictx->altprefix = skip;
      const int r = process_escape(ictx, buf + offset + skip, valid - offset - skip);
      ictx->altprefix = false;
      if (r > 0) {
        offset += r + skip;
        continue;
      }
      if (ictx->midescape) {
        // an incomplete sequence that fills the buffer can never complete
        const bool fills = offset == 0 && valid == INPUT_BUFSIZE;
        if (!final && !fills) {
          break;  // kept: the bytes stay, the automaton keeps its progress
        }
        ictx->midescape = 0;
        ictx->amata.used = 0;
        ictx->amata.instring = 0;
      }
      // Given up. ESC and one more byte (Alt+Escape, or Alt+[ and the other keys that begin
      // escapes: "\e[" alone is Alt+[) are that key with Alt.
      const int walked = -r;
      if (walked == 1 + (skip ? 0 : 1) && offset + 1 < valid &&
          (skip || (buf[offset + 1] >= 0x20 && buf[offset + 1] < 0x7f))) {
        if (queue_with_alt(ictx, buf + offset + 1, 1) > 0) {
          offset += 2;
          continue;
        }
      }
      // otherwise the ESC alone is the Escape key, the rest is decoded afresh
      if (process_gxinput(ictx, buf + offset, 1) == 0) {
        break;
      }
      ++offset;
      continue;
    }
    const int r = process_gxinput(ictx, buf + offset, valid - offset);
    if (r == 0) {
      break;
    }
    offset += r;
  }
  *bufused = offset;
}

// ==== retrieval ====

uint32_t internal_get(inputctx* ictx, const struct timespec* ts, gxinput* ni) {
  if (ictx->drain) {
    logerror("input is being drained");
    return static_cast<uint32_t>(-1);
  }
  pthread_mutex_lock(&ictx->ilock);
  while (ictx->ivalid == 0) {
    if (ictx->stdineof) {
      pthread_mutex_unlock(&ictx->ilock);
      logwarn("read eof on stdin");
      if (ni) {
        *ni = gxinput{};
        ni->id = GXKEY_EOF;
      }
      return GXKEY_EOF;
    }
    if (ts) {
      const int r = pthread_cond_timedwait(&ictx->icond, &ictx->ilock, ts);
      if (r == ETIMEDOUT) {
        pthread_mutex_unlock(&ictx->ilock);
        return 0;
      }
      if (r) {
        pthread_mutex_unlock(&ictx->ilock);
        count_input(ictx->stats, true);
        return static_cast<uint32_t>(-1);
      }
    } else {
      pthread_cond_wait(&ictx->icond, &ictx->ilock);
    }
  }
  const gxinput* ev = &ictx->inputs[ictx->iread];
  const uint32_t id = ev->id;
  if (ni) {
    *ni = *ev;
  }
  const bool wasfull = ictx->ivalid == ictx->isize;
  ictx->iread = (ictx->iread + 1) % ictx->isize;
  --ictx->ivalid;
  if (ictx->ivalid == 0) {
    logtrace("draining event readiness pipe");
    pipe_drain(ictx->readypipes[0]);
  }
  pthread_mutex_unlock(&ictx->ilock);
  if (wasfull) {  // the thread may hold keys it could not queue
    pipe_signal(ictx->ipipes[1]);
  }
  return id;
}

int get_cursor_location(inputctx* ictx, const char* u7, unsigned* y, unsigned* x) {
  pthread_mutex_lock(&ictx->clock);
  while (ictx->cvalid == 0) {
    if (ictx->stdineof) {  // no report can arrive any more
      pthread_mutex_unlock(&ictx->clock);
      logwarn("read eof on stdin");
      return -1;
    }
    if (ictx->coutstanding == 0) {
      const int fd = ictx->ti ? ictx->ti->ttyfd : -1;
      if (fd < 0 || blocking_write(fd, u7, strlen(u7))) {
        pthread_mutex_unlock(&ictx->clock);
        return -1;
      }
      ++ictx->coutstanding;
    }
    pthread_cond_wait(&ictx->ccond, &ictx->clock);
  }
  const cursorloc loc = ictx->csrs[ictx->cread];
  ictx->cread = (ictx->cread + 1) % ictx->csize;
  --ictx->cvalid;
  pthread_mutex_unlock(&ictx->clock);
  if (y) {
    *y = static_cast<unsigned>(loc.y);
  }
  if (x) {
    *x = static_cast<unsigned>(loc.x);
  }
  return 0;
}

int inputready_fd(const inputctx* ictx) {
  (void)ictx;
  logerror("readiness descriptor unavailable on windows");
  return -1;
}
