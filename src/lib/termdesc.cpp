// termdesc.cpp: the terminal description: its escape table, composed escapes, supported
// styles, the alternate screen, the terminal's restoration, and the interrogation that fills
// the description at start-up. The console's fixed escapes are loaded by windows.cpp.
#include "termdesc.h"

#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "blitset.h"
#include "fbuf.h"
#include "in.h"
#include "internal.h"
#include "logging.h"
#include "sprite.h"

namespace {

// Added when the terminal needs them (the pair of each row; the first decides presence).
struct escape_pair {
  escape_e first, second;
  const char* ftext;
  const char* stext;
};
constexpr escape_pair APPSYNC_DCS = {ESCAPE_BSUM, ESCAPE_ESUM, "\x1bP=1s\x1b\\", "\x1bP=2s\x1b\\"};
constexpr escape_pair PUSHCOLORS = {ESCAPE_SAVECOLORS, ESCAPE_RESTORECOLORS, "\x1b[#P",
                                    "\x1b[#Q"};  // XTPUSHCOLORS, XTPOPCOLORS
constexpr escape_pair SMULX = {ESCAPE_SMULX, ESCAPE_SMULNOX, "\x1b[4:3m", "\x1b[4:0m"};

[[nodiscard]] int add_escape_pair(tinfo* ti, const escape_pair& p, size_t* tablelen,
                                  size_t* tableused) {
  if (get_escape(ti, p.first)) {
    return 0;
  }
  if (grow_esc_table(ti, p.ftext, p.first, tablelen, tableused) ||
      grow_esc_table(ti, p.stext, p.second, tablelen, tableused)) {
    return -1;
  }
  return 0;
}

// Styles and the no-colour-video bit that forbids each with colour.
struct style_escape {
  unsigned style;
  escape_e esc;
  int ncvbit;
};
constexpr style_escape STYLE_ESCAPES[] = {
    {GXSTYLE_BOLD, ESCAPE_BOLD, 0x200000},
    {GXSTYLE_UNDERLINE, ESCAPE_SMUL, 0x20000},
    {GXSTYLE_ITALIC, ESCAPE_SITM, static_cast<int>(0x80000000u)},
    {GXSTYLE_STRUCK, ESCAPE_SMXX, 0},
    {GXSTYLE_UNDERCURL, ESCAPE_SMULX, 0},
};

// Keyboard modes: the kitty protocol's flags pushed and set to 11 (disambiguate, report
// events, report all keys), or xterm's modifyCursorKeys and modifyOtherKeys at 1.
constexpr char KITTY_KBD_PUSH[] = "\x1b[>u\x1b[=11u";
constexpr char XTMODKEYS_SET[] = "\x1b[>2;1m\x1b[>4;1m";
constexpr char XTMODKEYS_DISABLE[] = "\x1b[>2n\x1b[>4n";

[[nodiscard]] int emit_all(FILE* fp, std::initializer_list<const char*> texts) {
  for (const char* t : texts) {
    if (term_emit(t, fp, false)) {
      return -1;
    }
  }
  return 0;
}

// ---- interrogation ----

constexpr escape_pair APPSYNC_CSI = {ESCAPE_BSUM, ESCAPE_ESUM, "\x1b[?2026h",
                                     "\x1b[?2026l"};  // DECSET 2026

// The start-up batch, written in one go; its answers arrive on standard input.
constexpr char STARTUP_BATCH[] =
    "\x1b[?1049h"      // enter the alternate screen; left out when it is declined
    "\x1b[6n"          // DSR 6: cursor position, answered CSI row;col R
    "\x1b[>u"          // push the kitty keyboard flags
    "\x1b[=11u"        // set them to 11
    "\x1b]11;?\x1b\\"  // OSC 11: default background, answered OSC 11;rgb:...
    "\x1b[?u"          // the keyboard flags in force, answered CSI ? flags u
    "\x1b[?2026$p"     // DECRQM 2026: synchronized update, answered CSI ? 2026;Ps $ y
    "\x1b[?1;3;256S"   // XTSMGRAPHICS: ask for 256 colour registers
    "\x1b[?2;1;0S"     // XTSMGRAPHICS: largest sixel, answered CSI ? 2;0;w;h S
    "\x1b[?1;1;0S"     // XTSMGRAPHICS: colour registers, answered CSI ? 1;0;n S
    "\x1b[14t"         // XTWINOPS 14: text area in pixels, answered CSI 4;h;w t
    "\x1b[18t"         // XTWINOPS 18: text area in cells, answered CSI 8;rows;cols t
    "\x1b[>0q"         // XTVERSION: the terminal's name and version, answered DCS >| text ST
                       // (xterm, kitty, foot, tmux; mlterm and libvterm stay silent)
    "\x1b[c";          // DA1, asked last: its answer ends the collection
constexpr size_t STARTUP_SMCUP_LEN = 8;
static_assert(sizeof(STARTUP_BATCH) - 1 == 90);

// The heuristics' adjustments for one kind of terminal; they may add escapes.
struct heuristics_ctx {
  tinfo* ti;
  size_t* tablelen;
  size_t* tableused;
  bool invert_sixel;
  bool meta_escape;  // the terminal needs its meta-sends-escape mode set
};

// OSC 4: palette entry N as rgb:RR/GG/BB. The library passes each component scaled to
// 0-1000; scaling back with rounding gives every 8-bit value exactly.
constexpr char PALETTE_CHANGE[] =
    "\x1b]4;%p1%d;rgb:%p2%{255}%*%{500}%+%{1000}%/%2.2x/%p3%{255}%*%{500}%+%{1000}%/%2.2x/"
    "%p4%{255}%*%{500}%+%{1000}%/%2.2x\x1b\\";

// xterm, kitty and foot take OSC 4 (and OSC 104 to reset): their palette can change.
[[nodiscard]] int add_palette_change(heuristics_ctx* h) {
  if (get_escape(h->ti, ESCAPE_INITC) == nullptr &&
      grow_esc_table(h->ti, PALETTE_CHANGE, ESCAPE_INITC, h->tablelen, h->tableused)) {
    return -1;
  }
  h->ti->caps.can_change_colors = true;
  return 0;
}

[[nodiscard]] bool version_below(const tinfo* ti, const char* v) {
  return compare_versions(ti->termversion, v) < 0;
}

void set_quadrants_sextants(tinfo* ti) {
  ti->caps.quadrants = true;
  ti->caps.sextants = true;
}

[[nodiscard]] int adjust_xterm(heuristics_ctx* h) {
  h->invert_sixel = version_below(h->ti, "369");
  // With its default resources xterm sets the eighth bit for Alt ("ø" for Alt+x).
  h->meta_escape = true;
  if (!version_below(h->ti, "357") && add_pushcolors_escapes(h->ti, h->tablelen, h->tableused)) {
    return -1;
  }
  return add_palette_change(h);
}

[[nodiscard]] int adjust_vte(heuristics_ctx* h) {
  set_quadrants_sextants(h->ti);
  return add_smulx_escapes(h->ti, h->tablelen, h->tableused);
}

[[nodiscard]] int adjust_kitty(heuristics_ctx* h) {
  tinfo* ti = h->ti;
  ti->bg_collides_default |= 0x1000000u;
  set_quadrants_sextants(ti);
  ti->caps.rgb = true;
  if (add_smulx_escapes(ti, h->tablelen, h->tableused)) {
    return -1;
  }
  if (install_pixel_backend(
          ti, version_below(ti, "0.20.0") ? GXPIXEL_KITTY_STATIC : GXPIXEL_KITTY_ANIMATED, false)) {
    return -1;
  }
  if (add_pushcolors_escapes(ti, h->tablelen, h->tableused) || add_palette_change(h)) {
    return -1;
  }
  // kitty draws without the synchronized-update bracket.
  ti->escindices[ESCAPE_BSUM] = 0;
  ti->escindices[ESCAPE_ESUM] = 0;
  ti->gratuitous_hpa = 1;
  return 0;
}

[[nodiscard]] int adjust_foot(heuristics_ctx* h) {
  h->ti->caps.rgb = true;
  set_quadrants_sextants(h->ti);
  h->invert_sixel = version_below(h->ti, "1.8.2");
  return add_palette_change(h);
}

[[nodiscard]] int adjust_mlterm(heuristics_ctx* h) {
  h->ti->caps.quadrants = true;
  return 0;
}

[[nodiscard]] int adjust_nothing(heuristics_ctx*) { return 0; }

[[nodiscard]] int adjust_screen(heuristics_ctx* h) {
  if (version_below(h->ti, "5.0")) {
    h->ti->caps.rgb = false;
  }
  return 0;
}

[[nodiscard]] int adjust_wezterm(heuristics_ctx* h) {
  tinfo* ti = h->ti;
  ti->caps.rgb = true;
  ti->caps.quadrants = true;
  // Its versions are dates: compared as strings.
  if (ti->termversion && strcmp(ti->termversion, "20210610") >= 0) {
    ti->caps.sextants = true;
    return add_smulx_escapes(ti, h->tablelen, h->tableused);
  }
  return 0;
}

[[nodiscard]] int adjust_alacritty(heuristics_ctx* h) {
  h->ti->caps.quadrants = true;
  h->ti->caps.rgb = true;
  h->invert_sixel = version_below(h->ti, "0.15.1");
  return add_appsync_escapes_dcs(h->ti, h->tablelen, h->tableused);
}

[[nodiscard]] int adjust_contour(heuristics_ctx* h) {
  h->ti->caps.rgb = true;
  set_quadrants_sextants(h->ti);
  h->invert_sixel = true;
  return 0;
}

[[nodiscard]] int adjust_iterm(heuristics_ctx* h) {
  h->ti->caps.quadrants = true;
  h->ti->caps.rgb = true;
  return add_appsync_escapes_dcs(h->ti, h->tablelen, h->tableused);
}

[[nodiscard]] int adjust_terminology(heuristics_ctx* h) {
  h->ti->caps.rgb = false;
  h->ti->caps.quadrants = true;
  return 0;
}

// Also tmux's: tmux 3.3a passes 24-bit colours through and draws quadrants.
[[nodiscard]] int adjust_console(heuristics_ctx* h) {
  h->ti->caps.rgb = true;
  h->ti->caps.quadrants = true;
  return 0;
}

[[nodiscard]] int adjust_mintty(heuristics_ctx* h) {
  h->ti->bce = true;
  h->invert_sixel = version_below(h->ti, "3.5.2");
  return add_smulx_escapes(h->ti, h->tablelen, h->tableused);
}

struct terminal_row {
  queried_terminals_e kind;
  const char* name;
  int (*adjust)(heuristics_ctx*);
};
constexpr terminal_row TERMINALS[] = {
    {TERMINAL_XTERM, "XTerm", adjust_xterm},
    {TERMINAL_VTE, "VTE", adjust_vte},
    {TERMINAL_KITTY, "Kitty", adjust_kitty},
    {TERMINAL_FOOT, "foot", adjust_foot},
    {TERMINAL_MLTERM, "MLterm", adjust_mlterm},
    {TERMINAL_TMUX, "tmux", adjust_console},
    {TERMINAL_GNUSCREEN, "GNU screen", adjust_screen},
    {TERMINAL_WEZTERM, "WezTerm", adjust_wezterm},
    {TERMINAL_ALACRITTY, "Alacritty", adjust_alacritty},
    {TERMINAL_CONTOUR, "Contour", adjust_contour},
    {TERMINAL_ITERM, "iTerm2", adjust_iterm},
    {TERMINAL_TERMINOLOGY, "Terminology", adjust_terminology},
    {TERMINAL_APPLE, "Terminal.app", adjust_nothing},
    // A terminal that did not identify itself: named by TERM (see name_by_term).
    {TERMINAL_MSTERMINAL, nullptr, adjust_console},
    {TERMINAL_MINTTY, "MinTTY", adjust_mintty},
};

// A terminal that did not identify itself is named by TERM, or "unknown" without one (or
// when memory runs out).
void name_by_term(tinfo* ti) {
  const char* term = getenv("TERM");
  free(ti->termenv);
  ti->termenv = term && *term ? strdup(term) : nullptr;
  ti->termname = ti->termenv ? ti->termenv : "unknown";
}

// Names the terminal and adjusts the description for its kind; a kind not yet identified
// is taken as the console host. *h receives what the adjustments ask beyond the description.
[[nodiscard]] int apply_term_heuristics(tinfo* ti, size_t* tablelen, size_t* tableused,
                                        heuristics_ctx* h) {
  ti->caps.braille = true;
  ti->caps.halfblocks = true;
  const queried_terminals_e kind = ti->qterm == TERMINAL_UNKNOWN ? TERMINAL_MSTERMINAL : ti->qterm;
  *h = {ti, tablelen, tableused, false, false};
  ti->termname = "unknown";
  for (const terminal_row& row : TERMINALS) {
    if (row.kind == kind) {
      if (row.name) {
        ti->termname = row.name;
      } else {
        name_by_term(ti);
      }
      return row.adjust(h);
    }
  }
  return 0;
}

// The kitty levels share their drawing, placing and removing; they differ in how cells are
// hidden and brought back, and in their encoders.
constexpr pixel_backend kitty_backend(gxpixelimpl_e impl, const char* name,
                                      decltype(pixel_backend::wipe) wipe,
                                      decltype(pixel_backend::rebuild) rebuild,
                                      decltype(pixel_backend::trans_auxvec) trans_auxvec,
                                      decltype(pixel_backend::blit) blit, uint32_t pristine) {
  pixel_backend b{};
  b.impl = impl;
  b.name = name;
  b.wipe = wipe;
  b.rebuild = rebuild;
  b.remove = kitty_remove;
  b.draw = kitty_draw;
  b.move = kitty_move;
  b.scrub = kitty_scrub;
  b.clear_all = kitty_clear_all;
  b.commit = kitty_commit;
  b.trans_auxvec = trans_auxvec;
  b.blit = blit;
  b.sixel_maxy_pristine = pristine;
  b.sprixel_scale_height = 1;
  return b;
}

// The pixel back ends: their operations and the pixel row's encoder. Interrogation picks
// sixel and the static and animated kitty levels; the self-referencing level and the
// framebuffer console are installed by no terminal (tests install them).
constexpr pixel_backend PIXEL_BACKENDS[] = {
    {.impl = GXPIXEL_SIXEL,
     .name = "sixel",
     .wipe = sixel_wipe,
     .rebuild = sixel_rebuild,
     .refresh = sixel_refresh,
     .init = sixel_init,
     .init_inverted = sixel_init_inverted,
     .draw = sixel_draw,
     .scrub = sixel_scrub,
     .trans_auxvec = sixel_trans_auxvec,
     .blit = sixel_blit,
     .sixel_maxy_pristine = 0,
     .sprixel_scale_height = 6},
    kitty_backend(GXPIXEL_KITTY_STATIC, "kitty (static)", kitty_wipe, kitty_rebuild,
                  kitty_trans_auxvec, kitty_blit, INT_MAX),
    kitty_backend(GXPIXEL_KITTY_ANIMATED, "kitty (animated)", kitty_wipe_animation,
                  kitty_rebuild_animation, nullptr, kitty_blit_animated, 0),
    kitty_backend(GXPIXEL_KITTY_SELFREF, "kitty (self-referencing)", kitty_wipe_selfref,
                  kitty_rebuild_selfref, nullptr, kitty_blit_selfref, 0),
    {.impl = GXPIXEL_LINUXFB,
     .name = "framebuffer console",
     .wipe = fbcon_wipe,
     .rebuild = fbcon_rebuild,
     .draw = fbcon_draw,
     .scrub = fbcon_scrub,
     .scroll = fbcon_scroll,
     .blit = fbcon_blit,
     .sixel_maxy_pristine = 0,
     .sprixel_scale_height = 1},
};

// The answers clamped to sane ranges: a garbled or hostile reply never yields a geometry
// whose products overflow, nor registers beyond any terminal's.
[[nodiscard]] int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Default geometry from LINES and COLUMNS, else 24 rows and 80 columns.
void default_geometry(tinfo* ti) {
  const char* envrows = getenv("LINES");
  const char* envcols = getenv("COLUMNS");
  const int rows = envrows ? atoi(envrows) : 0;
  const int cols = envcols ? atoi(envcols) : 0;
  ti->default_rows = rows >= 1 ? clamp_int(rows, 1, GX_MAX_CELL_DIM) : 24;
  ti->default_cols = cols >= 1 ? clamp_int(cols, 1, GX_MAX_CELL_DIM) : 80;
  GX_LOG_AS(GXLOGLEVEL_INFO, "interrogate_terminfo", "default geometry: %d row%s, %d column%s",
            ti->default_rows, ti->default_rows != 1 ? "s" : "", ti->default_cols,
            ti->default_cols != 1 ? "s" : "");
  ti->dimy = static_cast<uint32_t>(ti->default_rows);
  ti->dimx = static_cast<uint32_t>(ti->default_cols);
}

}  // namespace

// ==== escape table ====

int add_composed_escapes(tinfo* ti, size_t* tablelen, size_t* tableused) {
  if (get_escape(ti, ESCAPE_BOLD) &&
      grow_esc_table(ti, "\x1b[22m", ESCAPE_NOBOLD, tablelen, tableused)) {
    return -1;
  }
  const char* op = get_escape(ti, ESCAPE_OP);
  if (op && strcmp(op, "\x1b[39;49m") == 0) {
    if (grow_esc_table(ti, "\x1b[39m", ESCAPE_FGOP, tablelen, tableused) ||
        grow_esc_table(ti, "\x1b[49m", ESCAPE_BGOP, tablelen, tableused)) {
      return -1;
    }
  }
  return 0;
}

int grow_esc_table(tinfo* ti, const char* tstr, escape_e esc, size_t* tablelen, size_t* tableused) {
  if (fault_at(FAULT_ESCAPE_TABLE)) {
    return -1;
  }
  // Offsets are 16 bits and 1-based: the last usable start is 65534.
  if (*tableused >= 65535) {
    fprintf(stderr, "Can't add escape %d to full table\n", esc);
    return -1;
  }
  if (ti->escindices[esc]) {
    fprintf(stderr, "Already defined escape %d (%s)\n", esc, get_escape(ti, esc));
    return -1;
  }
  const size_t slen = strlen(tstr) + 1;
  if (*tablelen - *tableused < slen) {
    const size_t newlen = *tablelen + slen + 4020;
    char* tmp = static_cast<char*>(realloc(ti->esctable, newlen));
    if (tmp == nullptr) {
      return -1;
    }
    ti->esctable = tmp;
    *tablelen = newlen;
  }
  memcpy(ti->esctable + *tableused, tstr, slen);
  ti->escindices[esc] = static_cast<uint16_t>(*tableused + 1);
  *tableused += slen;
  return 0;
}

int add_appsync_escapes_dcs(tinfo* ti, size_t* tablelen, size_t* tableused) {
  return add_escape_pair(ti, APPSYNC_DCS, tablelen, tableused);
}

int add_pushcolors_escapes(tinfo* ti, size_t* tablelen, size_t* tableused) {
  return add_escape_pair(ti, PUSHCOLORS, tablelen, tableused);
}

int add_smulx_escapes(tinfo* ti, size_t* tablelen, size_t* tableused) {
  return add_escape_pair(ti, SMULX, tablelen, tableused);
}

void build_supported_styles(tinfo* ti, int ncv) {
  for (const style_escape& s : STYLE_ESCAPES) {
    if (get_escape(ti, s.esc) == nullptr) {
      continue;
    }
    if (ncv > 0 && (ncv & s.ncvbit)) {
      ti->escindices[s.esc] = 0;
    } else {
      ti->supported_styles |= s.style;
    }
  }
}

// ==== description operations ====

int enter_alternate_screen(FILE* fp, tinfo* ti, bool flush) {
  if (ti->in_alt_screen) {
    return 0;
  }
  const char* smcup = get_escape(ti, ESCAPE_SMCUP);
  if (smcup == nullptr) {
    logerror("alternate screen is unavailable");
    return -1;
  }
  if (term_emit(smcup, fp, false) ||
      term_emit(ti->kbdlevel ? KITTY_KBD_PUSH : XTMODKEYS_SET, fp, flush)) {
    return -1;
  }
  ti->in_alt_screen = true;
  termdesc_prepare_restore(ti);
  return 0;
}

int leave_alternate_screen(FILE* fp, tinfo* ti) {
  if (!ti->in_alt_screen) {
    return 0;
  }
  const char* rmcup = get_escape(ti, ESCAPE_RMCUP);
  if (rmcup == nullptr) {
    logerror("can't leave alternate screen");
    return -1;
  }
  // The keyboard mode belongs to each screen: undo it on the alternate screen, set it again
  // on the normal one.
  const int r = ti->kbdlevel ? emit_all(fp, {GX_KITTY_KBD_POP, rmcup, KITTY_KBD_PUSH})
                             : emit_all(fp, {XTMODKEYS_DISABLE, rmcup, XTMODKEYS_SET});
  if (r || gxflush(fp)) {
    return -1;
  }
  ti->in_alt_screen = false;
  termdesc_prepare_restore(ti);
  return 0;
}

char* termdesc_longterm(const tinfo* ti) {
  if (ti->termname == nullptr) {
    return nullptr;
  }
  if (ti->termversion == nullptr) {
    return strdup(ti->termname);
  }
  const size_t len = strlen(ti->termname) + 1 + strlen(ti->termversion) + 1;
  char* ret = static_cast<char*>(malloc(len));
  if (ret) {
    snprintf(ret, len, "%s %s", ti->termname, ti->termversion);
  }
  return ret;
}

int compare_versions(const char* first, const char* second) {
  if (first == nullptr) {
    return second ? -1 : 0;
  }
  if (second == nullptr) {
    return 1;
  }
  while (true) {
    char* fend;
    char* send;
    const long f = strtol(first, &fend, 10);
    const long s = strtol(second, &send, 10);
    if (f != s) {
      return f < s ? -1 : 1;
    }
    const bool fmore = *fend == '.';
    const bool smore = *send == '.';
    if (!fmore || !smore) {
      // Equal so far: the version with more components is the greater.
      return fmore - smore;
    }
    first = fend + 1;
    second = send + 1;
  }
}

void free_terminfo_cache(tinfo* ti) {
  stop_inputlayer(ti);
  free(ti->termversion);
  ti->termversion = nullptr;
  if (ti->termenv && ti->termname == ti->termenv) {
    ti->termname = nullptr;
  }
  free(ti->termenv);
  ti->termenv = nullptr;
  free(ti->esctable);
  ti->esctable = nullptr;
  memset(ti->escindices, 0, sizeof(ti->escindices));
  free(ti->tpreserved);
  ti->tpreserved = nullptr;
}

// ==== restoring the terminal ====

int termdesc_undo_text(const tinfo* ti, fbuf* f) {
  if (ti->mouseproto) {
    char text[MOUSE_CONTROL_TEXT_MAX];
    if (fbuf_putn(f, text, mouse_control_text(ti->mouseproto, false, text)) < 0) {
      return -1;
    }
  }
  if (ti->meta_escape && fbuf_puts(f, GX_XTERM_META_RESTORE) < 0) {
    return -1;
  }
  if (ti->sixel_cursor_mode && fbuf_puts(f, GX_SIXEL_CURSOR_RESET) < 0) {
    return -1;
  }
  // A level, or none known yet (the start-up batch pushed the flags): pop them. No level:
  // the key modifiers were set, put them back to the terminal's defaults.
  if (fbuf_puts(f, ti->kbdlevel ? GX_KITTY_KBD_POP : GX_XTMODKEYS_RESET) < 0) {
    return -1;
  }
  if (ti->in_alt_screen && fbuf_emit(f, get_escape(ti, ESCAPE_RMCUP))) {
    return -1;
  }
  return 0;
}

int termdesc_redo_text(const tinfo* ti, fbuf* f) {
  // The keyboard flags belong to each screen (kitty): the screen first.
  if (ti->in_alt_screen && fbuf_emit(f, get_escape(ti, ESCAPE_SMCUP))) {
    return -1;
  }
  if (fbuf_puts(f, ti->kbdlevel ? KITTY_KBD_PUSH : XTMODKEYS_SET) < 0) {
    return -1;
  }
  if (ti->meta_escape && fbuf_puts(f, GX_XTERM_META_SET) < 0) {
    return -1;
  }
  if (ti->mouseproto) {
    char text[MOUSE_CONTROL_TEXT_MAX];
    if (fbuf_putn(f, text, mouse_control_text(ti->mouseproto, true, text)) < 0) {
      return -1;
    }
  }
  if (const char* smkx = get_escape(ti, ESCAPE_SMKX); smkx && fbuf_emit(f, smkx)) {
    return -1;
  }
  return 0;
}

void termdesc_prepare_restore(const tinfo* ti) {
  fbuf f = {};
  fbuf redo = {};
  int r = 0;
  // Reset before the pop: a palette pushed at start-up (the user's own colours) comes back.
  if (ti->palette_changed) {
    r |= fbuf_puts(&f, GX_PALETTE_RESET) < 0;
  }
  for (escape_e e : {ESCAPE_RESTORECOLORS, ESCAPE_OP, ESCAPE_SGR0}) {
    if (const char* esc = get_escape(ti, e)) {
      r |= fbuf_puts(&f, esc) < 0;
    }
  }
  r |= fbuf_puts(&f, GX_CURSOR_KEYS_NORMAL) < 0;
  if (const char* cnorm = get_escape(ti, ESCAPE_CNORM)) {
    r |= fbuf_puts(&f, cnorm) < 0;
  }
  r |= termdesc_undo_text(ti, &f);
  r |= termdesc_redo_text(ti, &redo);
  if (r == 0) {
    signal_set_restore(ti->ttyfd, f.buf, f.used, redo.buf, redo.used);
  } else {
    logerror("couldn't prepare the terminal's restore text");
  }
  fbuf_free(&f);
  fbuf_free(&redo);
}

int termdesc_resume(tinfo* ti) {
  int ret = console_reapply();
  if (signal_write_redo()) {
    ret = -1;
  }
  ti->resumed.store(true, std::memory_order_release);
  loginfo("terminal set up again after a suspension");
  return ret;
}

int termdesc_restore_terminal(tinfo* ti) {
  int ret = 0;
  if (ti->ttyfd >= 0) {
    fbuf f = {};
    if (termdesc_undo_text(ti, &f) || blocking_write(ti->ttyfd, f.buf, f.used)) {
      ret = -1;
    }
    fbuf_free(&f);
    ti->mouseproto = 0;
    ti->in_alt_screen = false;
  }
  if (console_restore()) {
    ret = -1;
  }
  termdesc_prepare_restore(ti);
  return ret;
}

// ==== interrogation ====

namespace {

// Undoes what start-up did: with `undo`, writes what reverses the terminal changes the
// start-up batch may have made; stops the input layer, frees the description's memory,
// closes the terminal descriptor and puts the terminal's settings back.
void abandon_interrogation(tinfo* ti, bool undo) {
  if (undo && ti->ttyfd >= 0) {
    fbuf f = {};
    if (termdesc_undo_text(ti, &f) == 0) {
      (void)blocking_write(ti->ttyfd, f.buf, f.used);
    }
    fbuf_free(&f);
  }
  ti->in_alt_screen = false;
  free_terminfo_cache(ti);
  if (ti->ttyfd >= 0) {
    close(ti->ttyfd);
    ti->ttyfd = -1;
  }
  (void)console_restore();
  termdesc_prepare_restore(ti);
}

// Holds an interrogation in progress: unless dismissed once everything succeeded, its end
// undoes what the interrogation did (abandon_interrogation), the terminal's modes too once
// the start-up batch may have changed them.
class interrogation_guard {
 public:
  explicit interrogation_guard(tinfo* ti) : ti_(ti) {}
  interrogation_guard(const interrogation_guard&) = delete;
  interrogation_guard& operator=(const interrogation_guard&) = delete;
  ~interrogation_guard() {
    if (ti_ != nullptr) {
      abandon_interrogation(ti_, modes_);
    }
  }
  // From here on the terminal's modes may have changed: undoing writes their inverses.
  void modes_changed() { modes_ = true; }
  void dismiss() { ti_ = nullptr; }

 private:
  tinfo* ti_;
  bool modes_ = false;
};

// The answers applied to the description, every number clamped to a sane range.
[[nodiscard]] int apply_responses(tinfo* ti, initial_responses* iresp, size_t* tablelen,
                                  size_t* tableused, int* cursor_y, int* cursor_x,
                                  bool* kitty_graphics) {
  ti->termversion = iresp->version;
  iresp->version = nullptr;
  if (iresp->appsync_supported && add_escape_pair(ti, APPSYNC_CSI, tablelen, tableused)) {
    return -1;
  }
  ti->kbdlevel = iresp->kbdlevel;
  termdesc_prepare_restore(ti);  // with a level known, a restore pops it or resets modifiers
  if (ti->kbdlevel == 0 && tty_emit(XTMODKEYS_SET, ti->ttyfd)) {
    return -1;
  }
  ti->qterm = iresp->qterm;
  *cursor_y = iresp->cursory;
  *cursor_x = iresp->cursorx;
  int rows = 0;
  int cols = 0;
  if (iresp->dimy > 0 && iresp->dimx > 0) {
    rows = clamp_int(iresp->dimy, 1, GX_MAX_CELL_DIM);
    cols = clamp_int(iresp->dimx, 1, GX_MAX_CELL_DIM);
  }
  const int replyrows = rows;
  const int replycols = cols;
  // The descriptor's size is the terminal's own; a reply can be wrong (tmux 3.3a swaps
  // rows and columns in its "\e[18t" answer).
  int trows;
  int tcols;
  if (console_screen_size(ti->ttyfd, &trows, &tcols)) {
    if (rows && (rows != trows || cols != tcols)) {
      loginfo("terminal reported %dx%d cells, its descriptor %dx%d", rows, cols, trows, tcols);
    }
    rows = trows;
    cols = tcols;
  }
  if (rows) {
    ti->default_rows = rows;
    ti->default_cols = cols;
    ti->dimy = static_cast<uint32_t>(rows);
    ti->dimx = static_cast<uint32_t>(cols);
  }
  if (iresp->rgb) {
    ti->caps.rgb = true;
  }
  int pixy = iresp->pixy;
  int pixx = iresp->pixx;
  // Without an answer (xterm allows no window reports by default) the descriptor's size.
  if (pixy <= 0 || pixx <= 0) {
    ti->pixels_from_tty = console_pixel_size(ti->ttyfd, &pixy, &pixx);
    if (!ti->pixels_from_tty) {
      pixy = 0;
      pixx = 0;
    }
  }
  if (pixy > 0 && pixx > 0) {
    ti->pixy = static_cast<uint32_t>(clamp_int(pixy, 1, GX_MAX_PIXEL_DIM));
    ti->pixx = static_cast<uint32_t>(clamp_int(pixx, 1, GX_MAX_PIXEL_DIM));
    // Only a known cell geometry divides; the defaults are guesses. The two window reports
    // were made at the same moment: a window still being resized while the answers came
    // (foot, tiled by its compositor) may already have another size on its descriptor.
    const bool paired = !ti->pixels_from_tty && replyrows != 0;
    const int divy = paired ? replyrows : rows;
    const int divx = paired ? replycols : cols;
    if (divy) {
      ti->cellpixy = ti->pixy / static_cast<uint32_t>(divy);
      ti->cellpixx = ti->pixx / static_cast<uint32_t>(divx);
    }
  }
  if (iresp->got_bg) {
    ti->bg_collides_default = iresp->bg & 0xffffffu;
  }
  *kitty_graphics = iresp->kitty_graphics;
  if (!*kitty_graphics) {
    ti->color_registers = clamp_int(iresp->color_registers, 0, GX_MAX_COLOR_REGISTERS);
    ti->sixel_maxy = static_cast<uint32_t>(clamp_int(iresp->sixely, 0, GX_MAX_PIXEL_DIM));
    ti->sixel_maxx = static_cast<uint32_t>(clamp_int(iresp->sixelx, 0, GX_MAX_PIXEL_DIM));
  }
  return 0;
}

// Picks the pixel back end from the answers: one the heuristics installed stays, then kitty
// graphics when it answered, then sixel with at least 64 colour registers.
[[nodiscard]] int choose_pixel_backend(tinfo* ti, bool kitty_graphics, bool invert_sixel) {
  if (ti->pixel_implementation != GXPIXEL_NONE) {
    return 0;
  }
  if (kitty_graphics) {
    return install_pixel_backend(ti, GXPIXEL_KITTY_STATIC, false);
  }
  if (ti->color_registers > 63) {
    return install_pixel_backend(ti, GXPIXEL_SIXEL, invert_sixel);
  }
  return 0;
}

// The start-up batch, then the input layer that collects its answers.
[[nodiscard]] int send_startup_batch(tinfo* ti, unsigned noaltscreen) {
  const char* batch = STARTUP_BATCH + (noaltscreen ? STARTUP_SMCUP_LEN : 0);
  const size_t len = strlen(batch);
  loginfo("sending %lluB", static_cast<unsigned long long>(len));
  // From its first byte the batch may have entered the alternate screen and pushed the
  // keyboard flags: a restore from here on undoes both.
  ti->in_alt_screen = !noaltscreen;
  termdesc_prepare_restore(ti);
  return blocking_write(ti->ttyfd, batch, len);
}

[[nodiscard]] int enable_keypad(const tinfo* ti) {
  const char* smkx = get_escape(ti, ESCAPE_SMKX);
  if (smkx == nullptr) {
    return 0;
  }
  const char* text = tiparm(smkx);
  if (text == nullptr || tty_emit(text, ti->ttyfd)) {
    GX_LOG_AS(GXLOGLEVEL_PANIC, "interrogate_terminfo", "Error enabling keypad transmit mode");
    return -1;
  }
  return 0;
}

}  // namespace

int install_pixel_backend(tinfo* ti, gxpixelimpl_e impl, bool inverted) {
  for (const pixel_backend& b : PIXEL_BACKENDS) {
    if (b.impl != impl) {
      continue;
    }
    ti->pixel_wipe = b.wipe;
    ti->pixel_rebuild = b.rebuild;
    ti->pixel_refresh = b.refresh;
    ti->pixel_remove = b.remove;
    ti->pixel_init = inverted && b.init_inverted ? b.init_inverted : b.init;
    ti->pixel_draw = b.draw;
    ti->pixel_draw_late = b.draw_late;
    ti->pixel_move = b.move;
    ti->pixel_scrub = b.scrub;
    ti->pixel_clear_all = b.clear_all;
    ti->pixel_commit = b.commit;
    ti->pixel_scroll = b.scroll;
    ti->pixel_trans_auxvec = b.trans_auxvec;
    ti->sixel_maxy_pristine = b.sixel_maxy_pristine;
    ti->sprixel_scale_height = b.sprixel_scale_height;
    ti->pixel_implementation = impl;
    (void)set_pixel_blitter(b.blit);
    loginfo("pixel back end: %s%s", b.name, inverted ? " (inverted)" : "");
    if (ti->pixel_init == sixel_init || ti->pixel_init == sixel_init_inverted) {
      // Before the write: a partial one may have set the mode already.
      ti->sixel_cursor_mode = ti->ttyfd >= 0;
      termdesc_prepare_restore(ti);
    }
    return sprite_init(ti, ti->ttyfd);
  }
  logerror("no pixel back end %d", impl);
  return -1;
}

int interrogate_terminfo(tinfo* ti, FILE* out, unsigned utf8, unsigned noaltscreen,
                         unsigned nocbreak, unsigned nonewfonts, int* cursor_y, int* cursor_x,
                         gxsharedstats* stats, int lmargin, int tmargin, int rmargin, int bmargin,
                         unsigned draininput) {
  // Line input always goes off, and no fonts are ever loaded.
  (void)nocbreak;
  (void)nonewfonts;
  int cy;
  int cx;
  cursor_y = cursor_y ? cursor_y : &cy;
  cursor_x = cursor_x ? cursor_x : &cx;
  *cursor_y = -1;
  *cursor_x = -1;
  std::construct_at(ti);
  ti->ttyfd = get_tty_fd(out);
  if (const char* term = getenv("TERM")) {
    logwarn("termtype (%s) ignored on windows", term);
  }
  interrogation_guard undo(ti);
  size_t tablelen = 0;
  size_t tableused = 0;
  if (fault_at(FAULT_CONSOLE) || prepare_windows_terminal(ti, &tablelen, &tableused)) {
    logpanic("failed opening Windows ConPTY");
    return -1;
  }
  if (ti->ttyfd >= 0) {
    ti->tpreserved = fault_at(FAULT_TERMIOS)
                         ? nullptr
                         : static_cast<struct termios*>(calloc(1, sizeof(struct termios)));
    if (ti->tpreserved == nullptr || fault_at(FAULT_CBREAK) || cbreak_mode(ti)) {
      return -1;
    }
    undo.modes_changed();
    if (fault_at(FAULT_BATCH) || send_startup_batch(ti, noaltscreen)) {
      return -1;
    }
  }
  // Line signals start on: the console's preparation left processed input (ISIG) on.
  if (init_inputlayer(ti, stdin, lmargin, tmargin, rmargin, bmargin, stats, draininput, 1)) {
    return -1;
  }
  // From here the input thread collects the answers while the table is finished.
  ti->sprixel_scale_height = 1;
  default_geometry(ti);
  ti->caps.utf8 = utf8;
  if (get_escape(ti, ESCAPE_CUP) == nullptr) {
    logpanic("Required terminfo capability 'cup' not defined");
    return -1;
  }
  if (ti->ttyfd >= 0 && (fault_at(FAULT_KEYPAD) || enable_keypad(ti))) {
    return -1;
  }
  if (ti->caps.colors < 2) {
    ti->escindices[ESCAPE_INITC] = 0;
  }
  if (noaltscreen) {
    ti->escindices[ESCAPE_SMCUP] = 0;
    ti->escindices[ESCAPE_RMCUP] = 0;
  } else if (const char* smcup = get_escape(ti, ESCAPE_SMCUP)) {
    if (strcmp(smcup, "\x1b[?1049h")) {
      logwarn("warning: non-standard smcup!");
    }
  }
  bool kitty_graphics = false;
  if (add_composed_escapes(ti, &tablelen, &tableused)) {
    return -1;
  }
  if (ti->ttyfd < 0) {
    ti->kbdlevel = 0;
  } else {
    initial_responses* iresp = inputlayer_get_responses(ti->ictx);
    if (iresp == nullptr) {
      return -1;
    }
    const int r = fault_at(FAULT_RESPONSES) ? -1
                                            : apply_responses(ti, iresp, &tablelen, &tableused,
                                                              cursor_y, cursor_x, &kitty_graphics);
    free_initial_responses(iresp);
    if (r) {
      return -1;
    }
  }
  if (*cursor_y >= 0 && *cursor_x >= 0 && get_escape(ti, ESCAPE_U7) == nullptr &&
      grow_esc_table(ti, "\x1b[6n", ESCAPE_U7, &tablelen, &tableused)) {
    return -1;
  }
  heuristics_ctx h;
  if (fault_at(FAULT_HEURISTICS) || apply_term_heuristics(ti, &tablelen, &tableused, &h)) {
    return -1;
  }
  if (h.meta_escape && ti->ttyfd >= 0) {
    ti->meta_escape = true;  // before the write: a partial write may have set the mode
    termdesc_prepare_restore(ti);
    if (tty_emit(GX_XTERM_META_SET, ti->ttyfd)) {
      return -1;
    }
  }
  build_supported_styles(ti, -1);  // no terminal entry supplies a no-colour-video mask
  if (fault_at(FAULT_PIXEL_BACKEND) || choose_pixel_backend(ti, kitty_graphics, h.invert_sixel)) {
    return -1;
  }
  undo.dismiss();
  termdesc_prepare_restore(ti);
  return 0;
}

void termdesc_reread_pixels(tinfo* ti, int rows, int cols) {
  int pixy = 0;
  int pixx = 0;
  if (!ti->pixels_from_tty || rows <= 0 || cols <= 0 ||
      !console_pixel_size(ti->ttyfd, &pixy, &pixx)) {
    return;
  }
  ti->pixy = static_cast<uint32_t>(clamp_int(pixy, 1, GX_MAX_PIXEL_DIM));
  ti->pixx = static_cast<uint32_t>(clamp_int(pixx, 1, GX_MAX_PIXEL_DIM));
  ti->cellpixy = ti->pixy / static_cast<uint32_t>(rows);
  ti->cellpixx = ti->pixx / static_cast<uint32_t>(cols);
}

int putenv_term(const char* termname) {
  const char* oldterm = getenv("TERM");
  if (oldterm) {
    logdebug("replacing %s value %s with %s", "TERM", oldterm, termname);
    if (strcmp(oldterm, termname) == 0) {
      return 0;
    }
  } else {
    loginfo("provided %s value %s", "TERM", termname);
  }
  // setenv copies: the environment never points into memory freed here.
  if (setenv("TERM", termname, 1)) {
    logerror("couldn't export %s", termname);
    return -1;
  }
  return 0;
}

int locate_cursor(tinfo* ti, unsigned* y, unsigned* x) {
  const char* u7 = get_escape(ti, ESCAPE_U7);
  if (u7 == nullptr) {
    logwarn("No support in terminfo");
    return -1;
  }
  if (ti->ttyfd < 0) {
    logwarn("No valid path for cursor report");
    return -1;
  }
  unsigned yval;
  unsigned xval;
  if (get_cursor_location(ti->ictx, u7, &yval, &xval)) {
    return -1;
  }
  loginfo("got a report from %d %d/%d", ti->ttyfd, yval, xval);
  if (y) {
    *y = yval;
  }
  if (x) {
    *x = xval;
  }
  return 0;
}
