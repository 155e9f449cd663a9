// widget.h: what the input widgets (reel, menu, selectors, reader, tree) share: the plane
// binding protocol, text widths, box cells for the terminal, key ids and channel swaps.
#pragma once

#include <glyphane/gxkeys.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal.h"

// Takes a widget's plane back from it on a direct destroy: true when n still carries w, and
// then the binding is cleared so that destroying n does not run the widget's destructor. False
// when the plane is already going (its destruction runs the destructor with the binding
// cleared), and then the widget must leave the plane alone.
[[nodiscard]] inline bool widget_take_plane(gxplane* n, const void* w) {
  if (n == nullptr || n->widget != w) {
    return false;
  }
  n->widget = nullptr;
  n->wdestruct = nullptr;
  return true;
}

// Columns of a UTF-8 string as the widgets lay it out: 0 for NULL or "", -1 for invalid
// UTF-8.
[[nodiscard]] inline int text_cols(const char* s) {
  if (s == nullptr || *s == '\0') {
    return 0;
  }
  return gxstrwidth_valid(s, nullptr, nullptr);
}

// A heap copy of s; null for a null s. *failed is set when memory ran out.
[[nodiscard]] inline char* text_dup(const char* s, bool* failed) {
  if (s == nullptr) {
    return nullptr;
  }
  char* d = strdup(s);
  if (d == nullptr) {
    *failed = true;
  }
  return d;
}

// True when the terminal of n's context draws UTF-8 (widgets fall back to ASCII otherwise);
// a plane without a context is taken as UTF-8.
[[nodiscard]] inline bool widget_utf8(const gxplane* n) {
  const glyphane* gx = plane_context(n);
  return gx == nullptr || gx->tcache.caps.utf8;
}

// The six box glyphs (upper-left, upper-right, lower-left, lower-right, horizontal,
// vertical) of a rounded box, or their ASCII stand-ins.
[[nodiscard]] inline const char* widget_box_glyphs(const gxplane* n) {
  return widget_utf8(n) ? "\u256d\u256e\u2570\u256f\u2500\u2502" : "/\\\\/-|";
}

// A rounded box (ASCII without UTF-8) from the cursor to (ystop, xstop) in channels. 0 or -1.
[[nodiscard]] inline int widget_box(gxplane* n, uint64_t channels, unsigned ystop, unsigned xstop,
                                    unsigned ctlword) {
  gxcell c[6] = {};
  if (gxcells_load_box(n, 0, channels, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5],
                       widget_box_glyphs(n)) != 0) {
    return -1;
  }
  const int ret = gxplane_box(n, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], ystop, xstop, ctlword);
  for (gxcell& cell : c) {
    gxcell_release(n, &cell);
  }
  return ret;
}

// The two halves of a channel pair exchanged whole (foreground and background with their
// alpha), as the list widgets highlight a row.
[[nodiscard]] inline uint64_t channels_swap_halves(uint64_t channels) {
  return (channels << 32u) | (channels >> 32u);
}

// True for the ids that are Unicode scalar values (not surrogates, not above U+10FFFF).
[[nodiscard]] inline bool scalar_value_p(uint32_t id) {
  return id <= 0x10ffffu && (id < 0xd800u || id > 0xdfffu);
}

// True for the synthesized keys of gxkeys.h (GXKEY_BASE to GXKEY_EOF).
[[nodiscard]] inline bool synthesized_key_p(uint32_t id) {
  return id >= GXKEY_BASE && id <= GXKEY_EOF;
}

// UTF-8 of a scalar value into buf (NUL-terminated); its bytes, or -1 for any other id.
[[nodiscard]] inline int utf8_encode_scalar(uint32_t cp, char buf[5]) {
  if (!scalar_value_p(cp)) {
    return -1;
  }
  int n = 0;
  if (cp < 0x80u) {
    buf[n++] = static_cast<char>(cp);
  } else if (cp < 0x800u) {
    buf[n++] = static_cast<char>(0xc0u | (cp >> 6u));
    buf[n++] = static_cast<char>(0x80u | (cp & 0x3fu));
  } else if (cp < 0x10000u) {
    buf[n++] = static_cast<char>(0xe0u | (cp >> 12u));
    buf[n++] = static_cast<char>(0x80u | ((cp >> 6u) & 0x3fu));
    buf[n++] = static_cast<char>(0x80u | (cp & 0x3fu));
  } else {
    buf[n++] = static_cast<char>(0xf0u | (cp >> 18u));
    buf[n++] = static_cast<char>(0x80u | ((cp >> 12u) & 0x3fu));
    buf[n++] = static_cast<char>(0x80u | ((cp >> 6u) & 0x3fu));
    buf[n++] = static_cast<char>(0x80u | (cp & 0x3fu));
  }
  buf[n] = '\0';
  return n;
}

// True for a release of button 1, the event the widgets take as a click.
[[nodiscard]] inline bool click_p(const gxinput* ni) {
  return ni->id == GXKEY_BUTTON1 && ni->evtype == GXTYPE_RELEASE;
}

// Writes a cell with no glyph in the given channels at (y, x) of n, as the widgets pad and
// clear rows (a wide glyph it cuts is emptied whole). 0 or -1.
[[nodiscard]] inline int put_empty_cell(gxplane* n, int y, int x, uint64_t channels) {
  if (gxplane_erase_region(n, y, x, 1, 1) != 0) {
    return -1;
  }
  plane_cell(n, static_cast<unsigned>(y), static_cast<unsigned>(x))->channels = channels;
  return 0;
}

// ==== the reel's records (reel.cpp) ====

struct gxtablet {
  gxplane* p = nullptr;    // the tablet's plane "tab", a child of the reel's; null: not drawn
  gxplane* cbp = nullptr;  // the data plane "tdat" inside the border; null: not drawn or no room
  gxtablet* next = nullptr;  // ring neighbours; the tablet itself in a ring of one
  gxtablet* prev = nullptr;
  tabletcb cbfxn = nullptr;
  void* curry = nullptr;
  gxreel* reel = nullptr;  // the reel whose ring holds the tablet
};

enum lastdirection_e { LASTDIRECTION_UP = 0, LASTDIRECTION_DOWN = 1 };
enum direction_e { DIRECTION_UP = 0, DIRECTION_DOWN = 1 };

struct gxreel {
  gxplane* p = nullptr;        // the reel's plane, owned
  gxtablet* tablets = nullptr;  // the focused tablet and the entry into the ring; null: empty
  gxtablet* vft = nullptr;      // focused when the last layout finished; null: nothing drawn
  int direction = LASTDIRECTION_DOWN;  // of the last focus move
  int tabletcount = 0;
  gxreel_options ropts{};
  int drawn = 0;  // tablets that have a plane; a wipe that leaves some walks the whole ring
};
