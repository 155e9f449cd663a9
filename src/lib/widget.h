// widget.h: what the input widgets (reel, menu, selectors, reader, tree) share: text
// widths, box cells for the terminal, key ids and channel swaps; and their records, which the
// tests read. The plane binding on destruction (widget_take_plane) is in internal.h.
#pragma once

#include <glyphane/gxkeys.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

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
  // Negative starts would mean the cursor's to the eraser: refuse them first.
  if (y < 0 || x < 0 || static_cast<unsigned>(y) >= n->leny ||
      static_cast<unsigned>(x) >= n->lenx || gxplane_erase_region(n, y, x, 1, 1) != 0) {
    return -1;
  }
  plane_cell(n, static_cast<unsigned>(y), static_cast<unsigned>(x))->channels = channels;
  return 0;
}

// ==== the reel's records (reel.cpp) ====

struct gxtablet {
  gxplane* p = nullptr;      // the tablet's plane "tab", a child of the reel's; null: not drawn
  gxplane* cbp = nullptr;    // the data plane "tdat" inside the border; null: not drawn or no room
  gxtablet* next = nullptr;  // ring neighbours; the tablet itself in a ring of one
  gxtablet* prev = nullptr;
  tabletcb cbfxn = nullptr;
  void* curry = nullptr;
  gxreel* reel = nullptr;  // the reel whose ring holds the tablet
};

enum lastdirection_e { LASTDIRECTION_UP = 0, LASTDIRECTION_DOWN = 1 };
enum direction_e { DIRECTION_UP = 0, DIRECTION_DOWN = 1 };

struct gxreel {
  gxplane* p = nullptr;         // the reel's plane, owned
  gxtablet* tablets = nullptr;  // the focused tablet and the entry into the ring; null: empty
  gxtablet* vft = nullptr;      // focused when the last layout finished; null: nothing drawn
  int direction = LASTDIRECTION_DOWN;  // of the last focus move
  int tabletcount = 0;
  gxreel_options ropts{};
  int drawn = 0;  // tablets that have a plane; a wipe that leaves some walks the whole ring
};

// ==== the selectors' records (selector.cpp) ====

// What both lists keep: the plane, the window of shown items, the texts around the box and
// where the arrows were drawn.
struct listsel {
  gxplane* gxp = nullptr;
  unsigned selected = 0;    // the selected item (the multiselector's item under the cursor)
  unsigned startdisp = 0;   // the first item of the window
  unsigned maxdisplay = 0;  // 0: no limit but the plane
  std::string title, secondary, footer;
  int titlecols = 0, secondarycols = 0, footercols = 0;
  uint64_t opchannels = 0, descchannels = 0, titlechannels = 0, footchannels = 0, boxchannels = 0;
  int uarrowy = -1, darrowy = -1;  // rows the arrows were last drawn on; -1: not drawn yet
  int arrowx = -1;                 // their column; -1: no arrows shown
  bool framed = false;  // the box and its texts are drawn for framedy x framedx and stand
  unsigned framedy = 0, framedx = 0;
  std::vector<uint64_t> rowshows;  // per plane row, the item (index << 2, highlight 2, mark
                                   // 1) it shows; ~0 when unknown
};

struct gxselector_int {
  std::string option, desc;
  int opcolumns = 0, desccolumns = 0;
};

struct gxmselector_int {
  std::string option, desc;
  int opcolumns = 0, desccolumns = 0;
  bool selected = false;
};

struct gxselector : listsel {
  int longop = 0, longdesc = 0;  // the widest option and description
  std::vector<gxselector_int> items;
};

struct gxmultiselector : listsel {
  int longitem = 0;  // the widest option plus description
  std::vector<gxmselector_int> items;
};

// ==== the menu's records (menu.cpp) ====

struct gxmenu_int_item {
  std::string desc;          // the text; empty for a separator
  bool separator = false;    // the caller gave no description
  gxinput shortcut{};        // all zero for a separator and without a shortcut
  int shortcut_offset = -1;  // display column of the shortcut's character in desc; -1: none
  std::string shortdesc;     // the shortcut as shown ("Ctrl+q", "Alt+F1"); empty: none
  int shortdesccols = 0;
  bool disabled = false;
};

struct gxmenu_int_section {
  std::string name;  // empty with spacer set
  bool spacer = false;
  std::vector<gxmenu_int_item> items;
  gxinput shortcut{};
  int xoff = 0;       // header column of the title; negative: counted back from the right edge
  int titlecol = -1;  // where the header shows the title on the plane's present width
  int namecols = 0;
  int bodycols = 0;          // the widest item line
  int itemselected = 0;      // -1 for the spacer
  int shortcut_offset = -1;  // display column of the shortcut's character in name; -1: none
  int enabled_item_count = 0;
};

struct gxmenu {
  gxplane* gxp = nullptr;  // the menu's own plane, a child of the caller's
  std::vector<gxmenu_int_section> sections;
  int unrolledsection = -1;  // -1: none
  int headerwidth = 0;       // columns the sections need
  uint64_t headerchannels = 0;
  uint64_t dissectchannels = 0;  // titles of sections without an enabled item
  uint64_t sectionchannels = 0;
  uint64_t disablechannels = 0;  // disabled items
  bool bottom = false;
};

// ==== the tree's records (tree.cpp) ====

struct gxtree_int_item {
  void* curry = nullptr;
  gxplane* gxp = nullptr;  // the item's plane while it is drawn; null otherwise
  std::vector<gxtree_int_item> subs;
};

struct gxtree {
  gxtreecb cbfxn = nullptr;
  gxtree_int_item items;  // the root: its plane is the tree's, its children the top level
  gxtree_int_item* curitem = nullptr;  // the focused item
  unsigned maxdepth = 0;               // levels below the root
  std::vector<unsigned> currentpath;   // the focus's index at each level from the top
  int activerow = 0;                   // the tree plane's row of the focused item
  int indentcols = 0;
  uint64_t bchannels = 0;  // not used by any operation
};
