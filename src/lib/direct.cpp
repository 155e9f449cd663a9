// direct.cpp: direct mode: a context without planes of the caller's that writes styled text,
// cursor moves, boxes, gradient lines and frames at the cursor in the terminal's normal output,
// and reads an edited line there. Interrogation, input and the terminal's restoration belong to
// the terminal layer (termdesc.cpp, in.cpp, signal.cpp); frames are the core's planes.
#include <glyphane/direct.h>
#include <unistd.h>
#include <unistr.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "blitset.h"
#include "in.h"
#include "internal.h"
#include "render.h"
#include "sprite.h"
#include "visual-details.h"

namespace {

constexpr uint64_t GXDIRECT_OPTION_ALL = 0x3f;
constexpr char VTAB = '\v';  // a line feed that keeps the column: down one row, scrolling

// ---- writing ----

// Writes what f holds after everything the stream holds, in one write to the stream's
// descriptor, and empties f. 0 or -1.
[[nodiscard]] int write_fbuf(gxdirect* gx, fbuf* f) {
  return f->used ? fbuf_flush(f, gx->ttyfp) : 0;
}

// The context's scratch buffer, emptied.
[[nodiscard]] fbuf* scratch(gxdirect* gx) {
  fbuf_reset(&gx->scratch);
  return &gx->scratch;
}

// Writes an escape of the description to the stream; -1 when it lacks the escape.
[[nodiscard]] int emit(gxdirect* gx, escape_e e) {
  return term_emit(get_escape(&gx->tcache, e), gx->ttyfp, false);
}

// Appends f to the stream (through its buffer). 0 or -1.
[[nodiscard]] int stream_fbuf(gxdirect* gx, fbuf* f) {
  if (f->used && fwrite(f->buf, 1, f->used, gx->ttyfp) != f->used) {
    logerror("Error emitting %zub escape (%s)", static_cast<size_t>(f->used), strerror(errno));
    return -1;
  }
  return 0;
}

// Writes a parameterised escape expanded with one or two numbers to the stream.
[[nodiscard]] int emit_expanded(gxdirect* gx, const char* esc, int p1) {
  fbuf* f = scratch(gx);
  return esc && append_escape(f, esc, p1) == 0 ? stream_fbuf(gx, f) : -1;
}
[[nodiscard]] int emit_expanded(gxdirect* gx, const char* esc, int p1, int p2) {
  fbuf* f = scratch(gx);
  return esc && append_escape(f, esc, p1, p2) == 0 ? stream_fbuf(gx, f) : -1;
}

[[nodiscard]] bool has_terminal(const gxdirect* gx) { return gx->tcache.ttyfd >= 0; }

// ---- channels ----

[[nodiscard]] uint32_t side_channel(const gxdirect* gx, bool fg) {
  return fg ? gxchannels_fchannel(gx->channels) : gxchannels_bchannel(gx->channels);
}

void set_side_channel(gxdirect* gx, bool fg, uint32_t chan) {
  if (fg) {
    gxchannels_set_fchannel(&gx->channels, chan);
  } else {
    gxchannels_set_bchannel(&gx->channels, chan);
  }
}

// The colour escape for (r, g, b) on one side, by the rasterizer's rule (RGB, or the
// nearest palette entry).
[[nodiscard]] int append_rgb(const tinfo* ti, bool fg, fbuf* f, unsigned rgb) {
  const unsigned r = (rgb >> 16u) & 0xffu;
  const unsigned g = (rgb >> 8u) & 0xffu;
  const unsigned b = rgb & 0xffu;
  return fg ? term_fg_rgb8(ti, f, r, g, b) : term_bg_rgb8(ti, f, r, g, b);
}

[[nodiscard]] int set_rgb_f(gxdirect* gx, bool fg, unsigned rgb, fbuf* f) {
  if (rgb > 0xffffffu) {
    return -1;
  }
  uint32_t chan = side_channel(gx, fg);
  if ((chan & GXCHANNEL_NOTDEFAULT_BIT) && !(chan & GXCHANNEL_PALETTE_BIT) &&
      (chan & GXCHANNEL_RGB_MASK) == rgb) {
    return 0;
  }
  if (append_rgb(&gx->tcache, fg, f, rgb)) {
    return -1;
  }
  chan = (chan & ~(GXCHANNEL_PALETTE_BIT | GXCHANNEL_RGB_MASK)) | GXCHANNEL_NOTDEFAULT_BIT | rgb;
  set_side_channel(gx, fg, chan);
  return 0;
}

// Puts the side's recorded colour back after the joint default escape turned it off: by its
// kind, never elided (the record still says it is in effect).
[[nodiscard]] int restore_side_f(gxdirect* gx, bool fg, fbuf* f) {
  const uint32_t chan = side_channel(gx, fg);
  if (gxchannel_default_p(chan)) {
    return 0;
  }
  const tinfo* ti = &gx->tcache;
  if (gxchannel_palindex_p(chan)) {
    const char* esc = get_escape(ti, fg ? ESCAPE_SETAF : ESCAPE_SETAB);
    return esc ? append_escape(f, esc, static_cast<int>(gxchannel_palindex(chan))) : 0;
  }
  return append_rgb(ti, fg, f, chan & GXCHANNEL_RGB_MASK);
}

[[nodiscard]] int set_default_f(gxdirect* gx, bool fg, fbuf* f) {
  const uint32_t chan = side_channel(gx, fg);
  if (gxchannel_default_p(chan)) {
    return 0;
  }
  const tinfo* ti = &gx->tcache;
  if (const char* own = get_escape(ti, fg ? ESCAPE_FGOP : ESCAPE_BGOP)) {
    if (fbuf_emit(f, own)) {
      return -1;
    }
  } else if (const char* op = get_escape(ti, ESCAPE_OP)) {
    // The joint escape turns both sides to default: the other one comes back.
    if (fbuf_emit(f, op) || restore_side_f(gx, !fg, f)) {
      return -1;
    }
  }
  set_side_channel(gx, fg, chan & ~(GXCHANNEL_NOTDEFAULT_BIT | GXCHANNEL_ALPHA_MASK));
  return 0;
}

[[nodiscard]] int set_palindex_f(gxdirect* gx, bool fg, int idx, fbuf* f) {
  const char* esc = get_escape(&gx->tcache, fg ? ESCAPE_SETAF : ESCAPE_SETAB);
  if (esc == nullptr || idx < 0 || idx > 255) {
    return -1;
  }
  uint32_t chan = side_channel(gx, fg);
  chan = (chan & ~(GXCHANNEL_ALPHA_MASK | GXCHANNEL_RGB_MASK)) | GXCHANNEL_NOTDEFAULT_BIT |
         GXCHANNEL_PALETTE_BIT | static_cast<uint32_t>(idx);
  set_side_channel(gx, fg, chan);
  return append_escape(f, esc, idx);
}

// One colour or style change, built in the scratch buffer and handed to the stream, so that
// it leaves with the text around it in the stream's next write; the stream is flushed before
// every cursor report and every frame.
template <class F>
[[nodiscard]] int write_change(gxdirect* gx, F change) {
  fbuf* f = scratch(gx);
  if (change(f)) {
    fbuf_reset(f);
    return -1;
  }
  return stream_fbuf(gx, f);
}

// Puts one side of a channel pair into effect: default, palette index or RGB.
[[nodiscard]] int activate_side(gxdirect* gx, bool fg, uint32_t chan) {
  if (gxchannel_default_p(chan)) {
    return fg ? gxdirect_set_fg_default(gx) : gxdirect_set_bg_default(gx);
  }
  if (gxchannel_palindex_p(chan)) {
    const int idx = static_cast<int>(gxchannel_palindex(chan));
    return fg ? gxdirect_set_fg_palindex(gx, idx) : gxdirect_set_bg_palindex(gx, idx);
  }
  const unsigned rgb = chan & GXCHANNEL_RGB_MASK;
  return fg ? gxdirect_set_fg_rgb(gx, rgb) : gxdirect_set_bg_rgb(gx, rgb);
}

// Puts a whole channel pair into effect, the foreground first.
[[nodiscard]] int activate_channels(gxdirect* gx, uint64_t channels) {
  if (activate_side(gx, true, gxchannels_fchannel(channels))) {
    return -1;
  }
  return activate_side(gx, false, gxchannels_bchannel(channels));
}

// The same into f, for a frame's cells: a transparent side is the default colour.
[[nodiscard]] int cell_side_f(gxdirect* gx, bool fg, uint32_t chan, fbuf* f) {
  if (gxchannel_default_p(chan) || gxchannel_alpha(chan) == GXALPHA_TRANSPARENT) {
    return set_default_f(gx, fg, f);
  }
  if (gxchannel_palindex_p(chan)) {
    const uint32_t cur = side_channel(gx, fg);
    if (gxchannel_palindex_p(cur) && !gxchannel_default_p(cur) &&
        gxchannel_palindex(cur) == gxchannel_palindex(chan)) {
      return 0;
    }
    return set_palindex_f(gx, fg, static_cast<int>(gxchannel_palindex(chan)), f);
  }
  return set_rgb_f(gx, fg, chan & GXCHANNEL_RGB_MASK, f);
}

// ---- styles ----

// Appends what turns the styles cur into targ, one step per style; absent escapes write
// nothing. 0 or -1.
[[nodiscard]] int coerce_styles(fbuf* f, const tinfo* ti, unsigned cur, unsigned targ) {
  auto esc = [ti](escape_e e) { return get_escape(ti, e); };
  int ret = 0;
  ret |= term_setstyle(f, cur, targ, GXSTYLE_BOLD, esc(ESCAPE_BOLD), esc(ESCAPE_NOBOLD));
  ret |= term_setstyle(f, cur, targ, GXSTYLE_ITALIC, esc(ESCAPE_SITM), esc(ESCAPE_RITM));
  ret |= term_setstyle(f, cur, targ, GXSTYLE_STRUCK, esc(ESCAPE_SMXX), esc(ESCAPE_RMXX));
  if (targ & GXSTYLE_UNDERLINE) {
    ret |= term_setstyle(f, cur, targ, GXSTYLE_UNDERLINE, esc(ESCAPE_SMUL), esc(ESCAPE_RMUL));
  } else if (targ & GXSTYLE_UNDERCURL) {
    ret |= term_setstyle(f, cur, targ, GXSTYLE_UNDERCURL, esc(ESCAPE_SMULX), esc(ESCAPE_SMULNOX));
  } else {
    // Either underline goes off with SGR 24.
    ret |= term_setstyle(f, cur, targ, GXSTYLE_UNDERLINE | GXSTYLE_UNDERCURL, nullptr,
                         esc(ESCAPE_RMUL));
  }
  return ret ? -1 : 0;
}

[[nodiscard]] int style_emit(gxdirect* gx, unsigned target) {
  return write_change(gx, [gx, target](fbuf* f) {
    const int r = coerce_styles(f, &gx->tcache, gx->stylemask, target);
    gx->stylemask = static_cast<uint16_t>(target);
    return r;
  });
}

[[nodiscard]] bool styles_supported(const gxdirect* gx, unsigned stylebits) {
  return (stylebits & ~gx->tcache.supported_styles) == 0;
}

// ---- the cursor ----

// A relative move of num cells with escape e. The console's CUU, CUB and CUF take no count
// ("\e[A"): their CSI form gets the count written in ("\e[5A"); an escape of another shape
// that takes no parameter is repeated.
[[nodiscard]] int move_rel(gxdirect* gx, const char* func, escape_e e, int num) {
  if (num < 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "requested negative move %d", num);
    return -1;
  }
  if (num == 0) {
    return 0;
  }
  const char* esc = get_escape(&gx->tcache, e);
  if (esc == nullptr) {
    return -1;
  }
  if (strstr(esc, "%p1") != nullptr) {
    return emit_expanded(gx, esc, num);
  }
  if (num == 1) {
    return term_emit(esc, gx->ttyfp, false);
  }
  const size_t len = strlen(esc);
  if (len == 3 && esc[0] == '\x1b' && esc[1] == '[') {
    // CUU, CUD, CUF, CUB: ECMA-48 8.3.22, 8.3.19, 8.3.20, 8.3.18 take the count first.
    if (fprintf(gx->ttyfp, "\x1b[%d%c", num, esc[2]) < 0) {
      logerror("Error emitting %zub escape (%s)", len, strerror(errno));
      return -1;
    }
    return 0;
  }
  for (int i = 0; i < num; ++i) {
    if (term_emit(esc, gx->ttyfp, false)) {
      return -1;
    }
  }
  return 0;
}

// The cursor's position from a report, after everything written so far has left.
[[nodiscard]] int cursor_yx_get(gxdirect* gx, const char* u7, unsigned* y, unsigned* x) {
  if (gxflush(gx->ttyfp)) {
    return -1;
  }
  unsigned yval = 0;
  unsigned xval = 0;
  if (gx->tcache.ictx == nullptr || get_cursor_location(gx->tcache.ictx, u7, &yval, &xval)) {
    return -1;
  }
  loginfo("cursor at y=%u x=%u", yval, xval);
  if (y) {
    *y = yval;
  }
  if (x) {
    *x = xval;
  }
  return 0;
}

// The current row or column from a report when the terminal can give one, else 0.
[[nodiscard]] int reported_coordinate(gxdirect* gx, bool row, int* out) {
  const char* u7 = get_escape(&gx->tcache, ESCAPE_U7);
  *out = 0;
  if (!has_terminal(gx) || u7 == nullptr) {
    return 0;
  }
  unsigned y;
  unsigned x;
  if (cursor_yx_get(gx, u7, &y, &x)) {
    return -1;
  }
  *out = static_cast<int>(row ? y : x);
  return 0;
}

// The cursor's column when the terminal can report it; -1 otherwise (or when the report
// fails).
[[nodiscard]] int known_column(gxdirect* gx) {
  const char* u7 = get_escape(&gx->tcache, ESCAPE_U7);
  unsigned x;
  if (!has_terminal(gx) || u7 == nullptr || cursor_yx_get(gx, u7, nullptr, &x)) {
    return -1;
  }
  return x > INT_MAX ? -1 : static_cast<int>(x);
}

[[nodiscard]] int vtabs(gxdirect* gx, int num) {
  for (int i = 0; i < num; ++i) {
    if (putc(VTAB, gx->ttyfp) == EOF) {
      return -1;
    }
  }
  return 0;
}

// ---- lines and boxes ----

// The three components of one side of a channel pair, as a line's gradient steps them.
struct comps {
  int c[3];
};
[[nodiscard]] comps side_comps(uint64_t channels, bool fg) {
  const uint32_t ch = fg ? gxchannels_fchannel(channels) : gxchannels_bchannel(channels);
  return {{static_cast<int>(gxchannel_r(ch)), static_cast<int>(gxchannel_g(ch)),
           static_cast<int>(gxchannel_b(ch))}};
}
[[nodiscard]] bool comps_valid(const comps& v) {
  return std::all_of(std::begin(v.c), std::end(v.c), [](int c) { return c >= 0 && c <= 255; });
}
[[nodiscard]] unsigned comps_rgb(const comps& v) {
  return (static_cast<unsigned>(v.c[0]) << 16u) | (static_cast<unsigned>(v.c[1]) << 8u) |
         static_cast<unsigned>(v.c[2]);
}

// Both ends of a line default on this side: the side is set to default once, not per glyph.
[[nodiscard]] bool ends_default(uint64_t c1, uint64_t c2, bool fg) {
  return fg ? gxchannels_fg_default_p(c1) && gxchannels_fg_default_p(c2)
            : gxchannels_bg_default_p(c1) && gxchannels_bg_default_p(c2);
}

[[nodiscard]] int write_egc(gxdirect* gx, const char* func, const char* egc) {
  if (fputs(egc, gx->ttyfp) == EOF) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "error emitting egc [%s]", egc);
    return -1;
  }
  return 0;
}

// A line's colours: a side whose ends are both default is set to default once; otherwise each
// glyph's colour steps from c1 towards c2.
struct line_colours {
  bool fgdef = false;
  bool bgdef = false;
  comps f1{}, f2{}, b1{}, b2{};

  // The explicit sides of one glyph, each component comp(start, end).
  template <class F>
  void apply(gxdirect* gx, F comp) const {
    comps fc{}, bc{};
    for (int k = 0; k < 3; ++k) {
      fc.c[k] = comp(f1.c[k], f2.c[k]);
      bc.c[k] = comp(b1.c[k], b2.c[k]);
    }
    // A colour that cannot be written leaves the side as it is; the line goes on.
    if (!fgdef && comps_valid(fc)) {
      (void)gxdirect_set_fg_rgb(gx, comps_rgb(fc));
    }
    if (!bgdef && comps_valid(bc)) {
      (void)gxdirect_set_bg_rgb(gx, comps_rgb(bc));
    }
  }
};

// Checks a line's arguments (the messages name func) and puts its default sides into effect.
[[nodiscard]] int begin_line(gxdirect* gx, const char* func, const char* egc, unsigned len,
                             uint64_t c1, uint64_t c2, line_colours* lc) {
  if (egc == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid NULL cluster");
    return -1;
  }
  if (len == 0 || len > INT_MAX) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "passed zero length");
    return -1;
  }
  lc->fgdef = ends_default(c1, c2, true);
  lc->bgdef = ends_default(c1, c2, false);
  lc->f1 = side_comps(c1, true);
  lc->f2 = side_comps(c2, true);
  lc->b1 = side_comps(c1, false);
  lc->b2 = side_comps(c2, false);
  if ((lc->fgdef && gxdirect_set_fg_default(gx)) || (lc->bgdef && gxdirect_set_bg_default(gx))) {
    return -1;
  }
  return 0;
}

// The vertical line; lastcol is the line's column when it is the terminal's last, where a
// glyph leaves the cursor on it (the pending wrap) instead of after it, else -1.
[[nodiscard]] int vline_at(gxdirect* gx, const char* egc, unsigned len, uint64_t c1, uint64_t c2,
                           int lastcol) {
  const char* func = "gxdirect_vline_interp";
  line_colours lc;
  if (begin_line(gx, func, egc, len, c1, c2, &lc)) {
    return -1;
  }
  // Both ends are left out: glyph i has i + 1 steps of (c2 - c1) / (len + 1).
  const int steps = static_cast<int>(len) + 1;
  for (int i = 0; i < static_cast<int>(len); ++i) {
    lc.apply(gx, [&](int a, int b) { return a + (i + 1) * ((b - a) / steps); });
    if (write_egc(gx, func, egc)) {
      return -1;
    }
    if (i + 1 < static_cast<int>(len)) {
      if (vtabs(gx, 1)) {
        return -1;
      }
      // Back over the glyph (taken as one column wide); from the pending wrap of the last
      // column the cursor is still on it, so the column is set absolutely.
      const int r = lastcol >= 0 ? emit_expanded(gx, get_escape(&gx->tcache, ESCAPE_HPA), lastcol)
                                 : move_rel(gx, func, ESCAPE_CUB, 1);
      if (r) {
        return -1;
      }
    }
  }
  return static_cast<int>(len);
}

// The column a glyph at column col of the terminal leaves the cursor at for moves that follow:
// -1 (relative moves hold) unless col is the last column and HPA can set the column.
[[nodiscard]] int lastcol_of(gxdirect* gx, int col) {
  if (col < 0 || get_escape(&gx->tcache, ESCAPE_HPA) == nullptr) {
    return -1;
  }
  return static_cast<unsigned>(col) + 1 == gxdirect_dim_x(gx) ? col : -1;
}

// A wide character as UTF-8 into out (at least 5 bytes), NUL-terminated; false for one that
// is no Unicode scalar value.
[[nodiscard]] bool wchar_utf8(wchar_t wc, char* out) {
  const int n = u8_uctomb(reinterpret_cast<uint8_t*>(out), static_cast<ucs4_t>(wc), 4);
  if (n <= 0) {
    return false;
  }
  out[n] = '\0';
  return true;
}

[[nodiscard]] int write_corner(gxdirect* gx, uint64_t channels, wchar_t wc) {
  char utf8[5];
  if (!wchar_utf8(wc, utf8)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "gxdirect_box", "error converting %lc", static_cast<wint_t>(wc));
    return -1;
  }
  if (activate_channels(gx, channels)) {
    return -1;
  }
  if (fputs(utf8, gx->ttyfp) == EOF) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "gxdirect_box", "error emitting %lc", static_cast<wint_t>(wc));
    return -1;
  }
  return 0;
}

// A move inside a box: its failure is logged where it happens and does not stop the box.
void box_move(gxdirect* gx, escape_e e, int num) { (void)move_rel(gx, "gxdirect_box", e, num); }
void box_down(gxdirect* gx, int num) { (void)vtabs(gx, num); }

// ---- frames ----

// Appends the cells of a frame, row by row from the cursor, each row ended by a line feed and
// xoff spaces so that the next starts in the same column; the colours in effect before come
// back after. Written in one write. 0 or -1.
[[nodiscard]] int dump_cellplane(gxdirect* gx, gxplane* n, fbuf* f, int xoff) {
  const uint64_t before = gx->channels;
  for (unsigned y = 0; y < n->leny; ++y) {
    for (unsigned x = 0; x < n->lenx; ++x) {
      // A wide glyph was written from its left half.
      if (gxcell_wide_right_p(plane_cell(static_cast<const gxplane*>(n), y, x))) {
        continue;
      }
      uint64_t channels = 0;
      char* egc = gxplane_at_yx(n, static_cast<int>(y), static_cast<int>(x), nullptr, &channels);
      if (egc == nullptr) {
        return -1;
      }
      const int r = cell_side_f(gx, true, gxchannels_fchannel(channels), f) ||
                    cell_side_f(gx, false, gxchannels_bchannel(channels), f) ||
                    fbuf_puts(f, egc[0] ? egc : " ") < 0;
      free(egc);
      if (r) {
        return -1;
      }
    }
    if (set_default_f(gx, true, f) || set_default_f(gx, false, f) ||
        fbuf_printf(f, "\n%*.*s", xoff, xoff, "") < 0) {
      return -1;
    }
  }
  // By kind, as they were: a palette index comes back as one.
  if (cell_side_f(gx, true, gxchannels_fchannel(before), f) ||
      cell_side_f(gx, false, gxchannels_bchannel(before), f)) {
    return -1;
  }
  return write_fbuf(gx, f);
}

// Draws a frame's bitmap at the cursor through the pixel back end, which draws where the
// cursor is. A bitmap of D rows goes where a cell frame of D rows would: near the bottom the
// screen first scrolls what its line feeds would have scrolled (a bitmap as tall as the
// screen leaves no line below it), and the cursor ends on the line below it, xoff columns in.
[[nodiscard]] int dump_sprixel(gxdirect* gx, gxplane* n, fbuf* f, int xoff) {
  if (gxflush(gx->ttyfp)) {
    return -1;
  }
  unsigned y;
  if (gxdirect_cursor_yx(gx, &y, nullptr)) {
    return -1;
  }
  const tinfo* ti = &gx->tcache;
  const int t = has_terminal(gx) ? static_cast<int>(gxdirect_dim_y(gx)) : 24;
  const int d = static_cast<int>(n->leny);
  int row = static_cast<int>(y);
  const int scrolls = d > t ? 0 : row + d + (d < t ? 1 : 0) - t;
  if (scrolls > 0) {
    // Line feeds scroll only from the last row; the cursor then goes up to the image's top.
    row -= scrolls;
    if (gxdirect_cursor_move_yx(gx, t - 1, xoff) || emit_scrolls(ti, scrolls, f) ||
        write_fbuf(gx, f) || gxdirect_cursor_move_yx(gx, row, xoff)) {
      return -1;
    }
  }
  sprixel* s = n->sprite;
  if (ti->pixel_draw != nullptr) {
    GX_LOG_AS(GXLOGLEVEL_DEBUG, "sprite_draw", "sprixel %u state %d", s->id, s->invalidated);
    if (ti->pixel_draw(ti, nullptr, s, f, row, xoff) < 0) {
      return -1;
    }
  }
  if (ti->pixel_commit != nullptr && ti->pixel_commit(f, s, 0) < 0) {
    return -1;
  }
  if (write_fbuf(gx, f)) {
    return -1;
  }
  if (ti->pixel_draw_late != nullptr && ti->pixel_draw_late(ti, s, row, xoff) < 0) {
    return -1;
  }
  return gxdirect_cursor_move_yx(gx, std::min(t - 1, row + d), xoff);
}

// ---- rendering visuals into frames ----

// What a frame of a visual is made of: the blitter row, the pixel size the visual is scaled
// to, and the frame's size in cells.
struct frame_geom {
  const blitset* bset = nullptr;
  unsigned disprows = 0, dispcols = 0;  // pixels the whole visual is scaled to
  unsigned rows = 0, cols = 0;          // cells of the frame
};

[[nodiscard]] unsigned cells_of(uint64_t px, unsigned cellpx) {
  return static_cast<unsigned>((px + cellpx - 1) / cellpx);
}

[[nodiscard]] unsigned pixels_in(uint64_t cells, unsigned cellpx) {
  return static_cast<unsigned>(std::min<uint64_t>(cells * cellpx, UINT_MAX));
}

// Sizes a frame. The source's size in the options (leny, lenx) is no crop: it limits the
// frame to as many cells of the blitter as it holds pixels. Without a limit the terminal's
// size is the space; a cell frame keeps the terminal's last row free for the cursor and is
// never wider than the space, and a bitmap is fitted into its rows. 0, or -1 with the reason
// logged.
[[nodiscard]] int frame_geometry(gxdirect* gx, const gxvisual* ncv, const gxvisual_options& vo,
                                 frame_geom* fg) {
  const tinfo* ti = &gx->tcache;
  if (static_cast<unsigned>(vo.scaling) > GXSCALE_SCALE_HIRES) {
    logerror("bad scaling %d", vo.scaling);
    return -1;
  }
  if (ncv->data == nullptr || ncv->pixy == 0 || ncv->pixx == 0) {
    logerror("no pixels in the visual");
    return -1;
  }
  const blitset* bset =
      rgba_blitter_low(ti, vo.scaling, !(vo.flags & GXVISUAL_OPTION_NODEGRADE), vo.blitter);
  if (bset == nullptr) {
    logerror("couldn't get a blitter for %d", vo.blitter);
    return -1;
  }
  const bool pixel = bset->geom == GXBLIT_PIXEL;
  const unsigned cellh = encoding_y_scale(ti, bset);  // source pixels per cell
  const unsigned cellw = encoding_x_scale(ti, bset);
  if (cellh == 0 || cellw == 0) {
    logerror("no cell size in pixels (%ux%u)", cellh, cellw);
    return -1;
  }
  const bool ylimit = vo.leny >= cellh;
  const bool xlimit = vo.lenx >= cellw;
  const unsigned dimy = ylimit ? vo.leny / cellh : gxdirect_dim_y(gx);
  const unsigned dimx = xlimit ? vo.lenx / cellw : gxdirect_dim_x(gx);
  if (dimy == 0 || dimx == 0) {
    logerror("no room for an image (%ux%u cells)", dimy, dimx);
    return -1;
  }
  unsigned disprows = ncv->pixy;
  unsigned dispcols = ncv->pixx;
  unsigned outy = 0;  // a bitmap's height as its back end draws it
  if (!unscaled(vo.scaling)) {
    // A cell frame stretched over the space gets one row less than it: the pixel row short
    // of it leaves the last row to the cursor.
    disprows = pixel ? pixels_in(dimy, cellh) : pixels_in(dimy, cellh) - 1;
    dispcols = pixels_in(dimx, cellw);
  }
  if (pixel) {
    clamp_to_sixelmax(ti, &disprows, &dispcols, &outy, vo.scaling);
  }
  if (aspect_kept(vo.scaling)) {
    scale_visual(ncv->pixy, ncv->pixx, &disprows, &dispcols);
    if (pixel) {
      clamp_to_sixelmax(ti, &disprows, &dispcols, &outy, vo.scaling);
    }
  }
  unsigned rows = 0;
  unsigned cols = 0;
  if (pixel) {
    // The bitmap's rows are trimmed by whole steps of its back end until they fit the space.
    const uint64_t room = uint64_t{dimy} * cellh;
    const unsigned step = std::max(ti->sprixel_scale_height, 1u);
    if (outy > room) {
      const uint64_t trim = (outy - room + step - 1) / step * step;
      outy = trim < outy ? static_cast<unsigned>(outy - trim) : 0;
      disprows = outy;
    }
    rows = cells_of(outy, cellh);
    cols = cells_of(dispcols, cellw);
    if (xlimit && cols > dimx) {
      cols = dimx;
      dispcols = std::min(dispcols, pixels_in(dimx, cellw));
    }
  } else {
    // At its own size an image keeps its last, partly filled cell row; a stretched one ends
    // where the space does.
    rows = unscaled(vo.scaling) ? cells_of(disprows, cellh) : disprows / cellh;
    cols = std::min(unscaled(vo.scaling) ? cells_of(dispcols, cellw) : dispcols / cellw, dimx);
    if (ylimit) {
      rows = std::min(rows, dimy);
    }
  }
  if (rows == 0 || cols == 0 || disprows == 0 || dispcols == 0 || rows > INT_MAX ||
      cols > INT_MAX || disprows > INT_MAX || dispcols > INT_MAX) {
    logerror("can't draw %ux%u pixels into %ux%u cells", disprows, dispcols, rows, cols);
    return -1;
  }
  *fg = {bset, disprows, dispcols, rows, cols};
  return 0;
}

// Renders a visual into a new frame (a plane in no pile named "fake"): cells by a cell
// blitter, or a bitmap the plane carries. Null, with the reason logged, on failure.
[[nodiscard]] gxplane* render_visual(gxdirect* gx, const gxvisual* ncv,
                                     const gxvisual_options* vopts) {
  const gxvisual_options zero{};
  const gxvisual_options& vo = vopts ? *vopts : zero;
  frame_geom fg;
  if (frame_geometry(gx, ncv, vo, &fg)) {
    return nullptr;
  }
  gxplane_options nopts{};
  nopts.rows = fg.rows;
  nopts.cols = fg.cols;
  nopts.name = "fake";
  gxplane* n = gxplane_new_internal(nullptr, nullptr, &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  const uint32_t transcolor =
      (vo.flags & GXVISUAL_OPTION_TRANSCOLOR) ? (vo.transcolor | 0x1000000u) : 0;
  // The whole visual, scaled to the frame's pixels.
  bool drawn = false;
  if (fg.bset->geom != GXBLIT_PIXEL) {
    gxvgeom geom{};
    geom.leny = ncv->pixy;
    geom.lenx = ncv->pixx;
    geom.rpixy = fg.disprows;
    geom.rpixx = fg.dispcols;
    drawn = gxvisual_render_cells(ncv, fg.bset, 0, 0, &geom, n, vo.flags, transcolor) != nullptr;
  } else {
    const tinfo* ti = &gx->tcache;
    const int rows = static_cast<int>(fg.rows);
    const int cols = static_cast<int>(fg.cols);
    n->tam = create_tam(rows, cols);
    n->sprite = n->tam ? sprixel_alloc(ti, n, rows, cols) : nullptr;
    if (n->sprite != nullptr) {
      blitterargs b{};
      b.leny = static_cast<int>(ncv->pixy);
      b.lenx = static_cast<int>(ncv->pixx);
      b.flags = vo.flags;
      b.transcolor = transcolor;
      b.u.pixel.colorregs = ti->color_registers;
      b.u.pixel.spx = n->sprite;
      drawn = gxvisual_blit_internal(ncv, static_cast<int>(fg.disprows),
                                     static_cast<int>(fg.dispcols), n, fg.bset, &b) == 0;
    }
  }
  if (!drawn) {
    (void)gxplane_destroy(n);  // with its bitmap and matrix
    return nullptr;
  }
  return n;
}

// Writes what the back end removes the bitmap of identifier id with, after everything the
// stream holds. 0 or -1.
[[nodiscard]] int remove_bitmap(gxdirect* gx, int id) {
  const tinfo* ti = &gx->tcache;
  if (ti->pixel_remove == nullptr) {
    return 0;
  }
  fbuf f{};
  if (fbuf_init_small(&f)) {
    return -1;
  }
  const int r = ti->pixel_remove(id, &f) < 0 || write_fbuf(gx, &f) ? -1 : 0;
  fbuf_free(&f);
  return r;
}

// ---- reading a line ----

// Whether a key's character goes into the line: printable Unicode scalar values that take
// columns, typed without Ctrl or Alt. Controls (Escape, Tab, NUL, C1), which would act on the
// terminal when echoed, and synthesized keys stay out.
[[nodiscard]] bool insertable(const gxinput& ni) {
  const uint32_t c = ni.id;
  if (ni.ctrl || ni.alt || c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff ||
      (c >= 0xd800 && c <= 0xdfff)) {
    return false;
  }
  return wcwidth(static_cast<wchar_t>(c)) > 0;
}

// The line being read and where it stands on the screen. Positions are linear cells counted
// from column 0 of the row where input began: cell p lies on row tline + p / dimx, column
// p % dimx. Rows that scrolled away put tline above the screen (negative).
struct line_editor {
  gxdirect* gx = nullptr;
  int dimx = 80;               // columns; a width of 0 counts as 80
  int tline = 0;               // screen row of linear row 0
  int xstart = 0;              // the cell where input begins (after the prompt)
  std::vector<uint32_t> text;  // the line, one scalar value each
  size_t wpos = 0;             // editing position, 0 .. text.size()
  std::vector<int> starts;     // linear start of each character, after the last redraw
  int end = 0;                 // linear cell after the last character
  int extent = 0;              // cells from xstart on that the screen shows as the line's
  int lowest = 0;              // lowest linear row known to be on the screen
  bool dirty = true;           // the screen does not show the line as it is
};

[[nodiscard]] int char_cols(const line_editor& le, uint32_t c) {
  return std::min(std::max(wcwidth(static_cast<wchar_t>(c)), 1), le.dimx);
}

// Where each character starts, as the terminal's wrapping places it: a character that does
// not fit in what is left of a row starts the next one, leaving the rest of the row empty.
void layout(line_editor& le) {
  le.starts.resize(le.text.size());
  int pos = le.xstart;
  for (size_t i = 0; i < le.text.size(); ++i) {
    const int w = char_cols(le, le.text[i]);
    if (pos % le.dimx + w > le.dimx) {
      pos += le.dimx - pos % le.dimx;
    }
    le.starts[i] = pos;
    pos += w;
  }
  le.end = pos;
}

[[nodiscard]] int position_of(const line_editor& le, size_t idx) {
  return idx < le.starts.size() ? le.starts[idx] : le.end;
}

// Moves the cursor to linear cell p (a row above the screen to its first row).
[[nodiscard]] int goto_cell(line_editor& le, int p) {
  const int row = std::max(0, le.tline + p / le.dimx);
  return gxdirect_cursor_move_yx(le.gx, row, p % le.dimx);
}

// Writes the line from its first cell on the screen, spaces where the wrapping leaves cells
// empty and over whatever the line showed beyond its new end, then measures how far the screen
// scrolled when the line reached new rows. 0 or -1.
[[nodiscard]] int draw_line(line_editor& le) {
  gxdirect* gx = le.gx;
  layout(le);
  const int first = std::max(le.xstart, le.tline < 0 ? -le.tline * le.dimx : 0);
  // An end on a row's first cell is made to exist: a space there wraps the cursor onto it.
  const int stop = std::max(le.end % le.dimx == 0 ? le.end + 1 : le.end, le.extent);
  if (goto_cell(le, first)) {
    return -1;
  }
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(stop - first) + le.text.size() * 4);
  int cur = first;
  for (size_t i = 0; i < le.text.size(); ++i) {
    if (le.starts[i] < first) {
      continue;
    }
    out.insert(out.end(), static_cast<size_t>(le.starts[i] - cur), ' ');
    uint8_t utf8[4];
    const int n = u8_uctomb(utf8, static_cast<ucs4_t>(le.text[i]), 4);
    if (n <= 0) {
      return -1;
    }
    out.insert(out.end(), utf8, utf8 + n);
    cur = le.starts[i] + char_cols(le, le.text[i]);
  }
  out.insert(out.end(), static_cast<size_t>(std::max(0, stop - cur)), ' ');
  if (!out.empty() && fwrite(out.data(), 1, out.size(), gx->ttyfp) != out.size()) {
    return -1;
  }
  le.extent = le.end % le.dimx == 0 ? le.end + 1 : le.end;
  const int lastrow = (stop - 1) / le.dimx;
  if (lastrow > le.lowest) {
    // The cursor sits after the last cell written, or on it at a row's end (pending wrap):
    // on that cell's row either way.
    const int wanty = le.tline + lastrow;
    unsigned y;
    if (gxdirect_cursor_yx(gx, &y, nullptr)) {
      return -1;
    }
    if (static_cast<int>(y) < wanty) {
      le.tline -= wanty - static_cast<int>(y);
    }
    le.lowest = lastrow;
  }
  return 0;
}

[[nodiscard]] int redraw(line_editor& le) {
  if (draw_line(le) || goto_cell(le, position_of(le, le.wpos)) || gxflush(le.gx->ttyfp)) {
    return -1;
  }
  le.dirty = false;
  return 0;
}

// The character index at linear cell p of the line: the one covering it, or the last one
// starting before it.
[[nodiscard]] size_t index_at(const line_editor& le, int p) {
  if (p >= le.end) {
    return le.text.size();
  }
  const auto it = std::upper_bound(le.starts.begin(), le.starts.end(), p);
  return it == le.starts.begin() ? 0 : static_cast<size_t>(it - le.starts.begin()) - 1;
}

enum class key_result { ignored, edited, enter, end };

// Applies one key to the line.
[[nodiscard]] key_result edit_line(line_editor& le, const gxinput& ni) {
  const uint32_t id = ni.id;
  if (id == GXKEY_ENTER) {
    return key_result::enter;
  }
  if (id == GXKEY_EOF || (ni.ctrl && id == 'D')) {
    // End of input, or Ctrl+D on an empty line; Ctrl+D within a line does nothing.
    return le.text.empty() || id == GXKEY_EOF ? key_result::end : key_result::ignored;
  }
  layout(le);
  if (id == GXKEY_BACKSPACE) {
    if (le.wpos > 0) {
      le.text.erase(le.text.begin() + static_cast<ptrdiff_t>(--le.wpos));
    }
  } else if (id == GXKEY_LEFT) {
    le.wpos -= le.wpos > 0;
  } else if (id == GXKEY_RIGHT) {
    le.wpos += le.wpos < le.text.size();
  } else if (id == GXKEY_UP || id == GXKEY_DOWN) {
    // A row up or down, in columns.
    const int p = position_of(le, le.wpos) + (id == GXKEY_UP ? -le.dimx : le.dimx);
    le.wpos = p < le.xstart ? 0 : index_at(le, p);
  } else if (ni.ctrl && id == 'A') {
    le.wpos = 0;
  } else if (ni.ctrl && id == 'E') {
    le.wpos = le.text.size();
  } else if (insertable(ni)) {
    le.text.insert(le.text.begin() + static_cast<ptrdiff_t>(le.wpos++), id);
  } else {
    return key_result::ignored;
  }
  le.dirty = true;
  return key_result::edited;
}

// The line as a new UTF-8 string; null when memory runs out.
[[nodiscard]] char* line_utf8(const line_editor& le) {
  size_t len = 0;
  uint8_t* s = u32_to_u8(le.text.data(), le.text.size(), nullptr, &len);
  if (s == nullptr && !le.text.empty()) {
    return nullptr;
  }
  auto* out = static_cast<char*>(malloc(len + 1));
  if (out != nullptr) {
    if (len) {
      memcpy(out, s, len);
    }
    out[len] = '\0';
  }
  free(s);
  return out;
}

[[nodiscard]] char* read_line(line_editor& le) {
  gxdirect* gx = le.gx;
  gxinput ni{};
  bool have = false;  // ni holds an event taken while looking for more
  for (;;) {
    if (!have && gxdirect_get(gx, nullptr, &ni) == static_cast<uint32_t>(-1)) {
      return nullptr;
    }
    have = false;
    if (ni.evtype == GXTYPE_RELEASE) {
      continue;
    }
    const key_result r = edit_line(le, ni);
    if (r == key_result::end && le.text.empty()) {
      return nullptr;
    }
    if (r == key_result::enter || r == key_result::end) {
      if (le.dirty && redraw(le)) {
        return nullptr;
      }
      if (r == key_result::enter) {
        // The output goes on below the line's last row, wherever the cursor was in it.
        if (goto_cell(le, std::max(le.xstart, le.end - 1)) || fputc('\n', gx->ttyfp) == EOF ||
            gxflush(gx->ttyfp)) {
          return nullptr;
        }
      }
      return line_utf8(le);
    }
    if (r == key_result::ignored || !le.dirty) {
      continue;
    }
    // Keys already waiting (a paste) are applied before the line is drawn again.
    const struct timespec now = monotonic_now();
    const uint32_t next = gxdirect_get(gx, &now, &ni);
    if (next == static_cast<uint32_t>(-1)) {
      return nullptr;
    }
    if (next != 0) {
      have = true;
      continue;
    }
    if (redraw(le)) {
      return nullptr;
    }
  }
}

// ---- start-up ----

[[nodiscard]] int direct_loglevel(uint64_t flags) {
  if (flags & GXDIRECT_OPTION_LOG_TRACE) {
    return GXLOGLEVEL_TRACE;
  }
  return (flags & GXDIRECT_OPTION_LOG_WARNINGS) ? GXLOGLEVEL_WARNING : GXLOGLEVEL_SILENT;
}

}  // namespace

// ==== internal ====

int gxdirect_stop_minimal(void* ctx) {
  auto* gx = static_cast<gxdirect*>(ctx);
  if (gx->restored) {
    return 0;
  }
  gx->restored = true;
  int ret = drop_signals(gx) ? -1 : 0;
  tinfo* ti = &gx->tcache;
  fbuf f{};
  if (fbuf_init_small(&f) == 0) {
    if (reset_term_attributes(ti, &f) || fbuf_finalize(&f, gx->ttyfp)) {
      ret = -1;
    }
    fbuf_free(&f);
  }
  if (ti->ttyfd >= 0) {
    // The cursor shown and the cursor keys in their normal mode, then what the terminal layer
    // changed: keyboard modes, mouse, the terminal's settings.
    fbuf_reset(&f);
    if (const char* cnorm = get_escape(ti, ESCAPE_CNORM)) {
      ret |= fbuf_puts(&f, cnorm) < 0 ? -1 : 0;
    }
    ret |= fbuf_puts(&f, GX_CURSOR_KEYS_NORMAL) < 0 ? -1 : 0;
    if (f.used && blocking_write(ti->ttyfd, f.buf, f.used)) {
      ret = -1;
    }
    fbuf_free(&f);
  }
  if (termdesc_restore_terminal(ti)) {
    ret = -1;
  }
  if (gxflush(gx->ttyfp)) {
    ret = -1;
  }
  return ret;
}

int gxdirect_release(gxdirect* gx) noexcept {
  if (gx == nullptr) {
    return 0;
  }
  const direct_stage built = gx->built;
  int ret = 0;
  if (built >= direct_stage::terminal) {
    ret |= gxdirect_stop_minimal(gx);  // drops the signal registration too
  } else if (built >= direct_stage::signals) {
    (void)drop_signals(gx);
  }
  // The input thread counts under the statistics lock: it is joined (with the terminal
  // description) before that lock goes.
  free_terminfo_cache(&gx->tcache);
  if (gx->tcache.ttyfd >= 0) {
    if (close(gx->tcache.ttyfd)) {
      ret = -1;
    }
    gx->tcache.ttyfd = -1;
  }
  if (built >= direct_stage::statslock && pthread_mutex_destroy(&gx->stats.lock)) {
    ret = -1;
  }
  fbuf_free(&gx->scratch);
  delete gx;
  return ret ? -1 : 0;
}

int gxdirect_set_fg_rgb_f(gxdirect* gx, unsigned rgb, fbuf* f) {
  return set_rgb_f(gx, true, rgb, f);
}
int gxdirect_set_bg_rgb_f(gxdirect* gx, unsigned rgb, fbuf* f) {
  return set_rgb_f(gx, false, rgb, f);
}
int gxdirect_set_fg_default_f(gxdirect* gx, fbuf* f) { return set_default_f(gx, true, f); }
int gxdirect_set_bg_default_f(gxdirect* gx, fbuf* f) { return set_default_f(gx, false, f); }

int gxdirect_align(gxdirect* gx, int align, int cols) {
  if (align == GXALIGN_LEFT) {
    return 0;
  }
  const int64_t w = gxdirect_dim_x(gx);
  if (cols > w) {
    return 0;
  }
  if (align == GXALIGN_CENTER) {
    return static_cast<int>((w - cols) / 2);
  }
  if (align == GXALIGN_RIGHT) {
    return static_cast<int>(w - cols);
  }
  return 0;
}

// ==== exported: the context ====

extern "C" GXAPI gxdirect* gxdirect_core_init(const char* termtype, FILE* outfp,
                                              uint64_t flags) noexcept {
  if (outfp == nullptr) {
    outfp = stdout;
  }
  if (flags > GXDIRECT_OPTION_ALL) {
    logwarn("Passed unsupported flags 0x%016llx", static_cast<unsigned long long>(flags));
  }
  if (termtype != nullptr && putenv_term(termtype)) {
    return nullptr;
  }
  // Whatever is built is held here, so that every failure below releases it.
  std::unique_ptr<gxdirect, gxdirect_releaser> gx(
      fault_at(FAULT_CONTEXT) ? nullptr : new (std::nothrow) gxdirect{});
  if (gx == nullptr) {
    return nullptr;
  }
  if (fault_at(FAULT_RENDER_BUFFER) || fbuf_init_small(&gx->scratch)) {
    return nullptr;
  }
  if (fault_at(FAULT_STATS_LOCK) || pthread_mutex_init(&gx->stats.lock, nullptr)) {
    return nullptr;
  }
  gx->built = direct_stage::statslock;
  reset_stats(&gx->stats.s);
  gx->flags = flags;
  gx->ttyfp = outfp;
  if (!(flags & GXDIRECT_OPTION_KEEP_LOCALE)) {
    init_lang();
  }
  if (fault_at(FAULT_SIGNALS) ||
      setup_signals(gx.get(), flags & GXDIRECT_OPTION_NO_QUIT_SIGS, true, gxdirect_stop_minimal)) {
    return nullptr;
  }
  gx->built = direct_stage::signals;
  loglevel = direct_loglevel(flags);
  (void)set_loglevel_from_env(&loglevel);  // an invalid value is reported there
  int cursory = -1;
  int cursorx = -1;
  if (interrogate_terminfo(&gx->tcache, gx->ttyfp, 1, 1, flags & GXDIRECT_OPTION_NO_CBREAK, 0,
                           &cursory, &cursorx, &gx->stats, 0, 0, 0, 0,
                           flags & GXDIRECT_OPTION_DRAIN_INPUT)) {
    return nullptr;  // the terminal layer logged why and put the terminal back
  }
  gx->built = direct_stage::terminal;
  if (cursory >= 0 &&
      (fault_at(FAULT_SCREEN_WRITE) || gxdirect_cursor_move_yx(gx.get(), cursory, cursorx))) {
    return nullptr;
  }
  if (fault_at(FAULT_MEDIA) || gxvisual_init(loglevel)) {
    return nullptr;
  }
  (void)update_term_dimensions(nullptr, nullptr, &gx->tcache, 0);
  (void)gxdirect_set_styles(gx.get(), 0);
  gx->built = direct_stage::running;
  return gx.release();
}

extern "C" GXAPI int gxdirect_stop(gxdirect* gx) noexcept { return gxdirect_release(gx); }

// ==== exported: queries ====

extern "C" GXAPI unsigned gxdirect_dim_x(gxdirect* gx) noexcept {
  if (gx == nullptr) {
    return 0;
  }
  if (!has_terminal(gx)) {
    return 80;
  }
  unsigned cols = 0;
  (void)update_term_dimensions(nullptr, &cols, &gx->tcache, 0);
  return cols;
}

extern "C" GXAPI unsigned gxdirect_dim_y(gxdirect* gx) noexcept {
  if (gx == nullptr) {
    return 0;
  }
  if (!has_terminal(gx)) {
    return 24;
  }
  unsigned rows = 0;
  (void)update_term_dimensions(&rows, nullptr, &gx->tcache, 0);
  return rows;
}

extern "C" GXAPI unsigned gxdirect_palette_size(const gxdirect* gx) noexcept {
  return gx ? gx->tcache.caps.colors : 0;
}

extern "C" GXAPI uint16_t gxdirect_supported_styles(const gxdirect* gx) noexcept {
  return gx ? static_cast<uint16_t>(gx->tcache.supported_styles) : 0;
}

extern "C" GXAPI char* gxdirect_detected_terminal(const gxdirect* gx) noexcept {
  return gx ? termdesc_longterm(&gx->tcache) : nullptr;
}

extern "C" GXAPI const gxcapabilities* gxdirect_capabilities(const gxdirect* gx) noexcept {
  return gx ? &gx->tcache.caps : nullptr;
}

extern "C" GXAPI bool gxdirect_canutf8(const gxdirect* gx) noexcept {
  return gx && gx->tcache.caps.utf8;
}

extern "C" GXAPI bool gxdirect_canget_cursor(const gxdirect* gx) noexcept {
  return gx && has_terminal(gx) && get_escape(&gx->tcache, ESCAPE_U7) != nullptr;
}

extern "C" GXAPI int gxdirect_check_pixel_support(const gxdirect* gx) noexcept {
  return gx && (gx->tcache.pixel_draw || gx->tcache.pixel_draw_late) ? 1 : 0;
}

extern "C" GXAPI uint16_t gxdirect_styles(const gxdirect* gx) noexcept {
  return gx ? gx->stylemask : 0;
}

extern "C" GXAPI uint64_t gxdirect_channels(const gxdirect* gx) noexcept {
  return gx ? gx->channels : 0;
}

extern "C" GXAPI int gxdirect_flush(const gxdirect* gx) noexcept {
  return gx ? gxflush(gx->ttyfp) : -1;
}

// ==== exported: input ====

extern "C" GXAPI uint32_t gxdirect_get(gxdirect* gx, const struct timespec* absdl,
                                       gxinput* ni) noexcept {
  if (gx == nullptr || gx->tcache.ictx == nullptr) {
    logerror("no input for %s", gx ? "this context" : "a NULL context");
    return static_cast<uint32_t>(-1);
  }
  return internal_get(gx->tcache.ictx, absdl, ni);
}

extern "C" GXAPI int gxdirect_inputready_fd(gxdirect* gx) noexcept {
  if (gx == nullptr) {
    return -1;
  }
  return inputready_fd(gx->tcache.ictx);
}

extern "C" GXAPI char* gxdirect_readline(gxdirect* gx, const char* prompt) noexcept {
  if (gx == nullptr) {
    logerror("invalid NULL context");
    return nullptr;
  }
  const char* u7 = get_escape(&gx->tcache, ESCAPE_U7);
  if (u7 == nullptr || !has_terminal(gx)) {
    logerror("can't readline without u7");
    return nullptr;
  }
  if (prompt != nullptr && fputs(prompt, gx->ttyfp) == EOF) {
    return nullptr;
  }
  return guarded<char*>(nullptr, [&]() -> char* {
    line_editor le;
    le.gx = gx;
    le.dimx = static_cast<int>(gxdirect_dim_x(gx));
    if (le.dimx <= 0) {
      le.dimx = 80;
    }
    unsigned y;
    unsigned x;
    if (cursor_yx_get(gx, u7, &y, &x)) {
      return nullptr;
    }
    le.tline = static_cast<int>(y);
    le.xstart = static_cast<int>(std::min<unsigned>(x, static_cast<unsigned>(le.dimx) - 1));
    le.extent = le.xstart;
    return read_line(le);
  });
}

// ==== exported: the cursor ====

extern "C" GXAPI int gxdirect_cursor_up(gxdirect* gx, int num) noexcept {
  return gx ? move_rel(gx, __func__, ESCAPE_CUU, num) : -1;
}

extern "C" GXAPI int gxdirect_cursor_left(gxdirect* gx, int num) noexcept {
  return gx ? move_rel(gx, __func__, ESCAPE_CUB, num) : -1;
}

extern "C" GXAPI int gxdirect_cursor_right(gxdirect* gx, int num) noexcept {
  return gx ? move_rel(gx, __func__, ESCAPE_CUF, num) : -1;
}

extern "C" GXAPI int gxdirect_cursor_down(gxdirect* gx, int num) noexcept {
  if (gx == nullptr) {
    return -1;
  }
  if (num < 0) {
    logerror("requested negative move %d", num);
    return -1;
  }
  return vtabs(gx, num);
}

extern "C" GXAPI int gxdirect_cursor_move_yx(gxdirect* gx, int y, int x) noexcept {
  if (gx == nullptr) {
    return -1;
  }
  if (y < -1 || x < -1) {
    logerror("won't move the cursor to %d/%d", y, x);
    return -1;
  }
  if (y == -1 && x == -1) {
    return 0;  // nothing to change
  }
  const tinfo* ti = &gx->tcache;
  const char* hpa = get_escape(ti, ESCAPE_HPA);
  const char* vpa = get_escape(ti, ESCAPE_VPA);
  if (y == -1) {
    if (hpa != nullptr) {
      return emit_expanded(gx, hpa, x);  // CHA: ECMA-48 8.3.9
    }
    if (reported_coordinate(gx, true, &y)) {
      return -1;
    }
  } else if (x == -1) {
    if (vpa != nullptr) {
      return emit_expanded(gx, vpa, y);  // VPA: ECMA-48 8.3.158
    }
    if (reported_coordinate(gx, false, &x)) {
      return -1;
    }
  }
  if (const char* cup = get_escape(ti, ESCAPE_CUP)) {
    return emit_expanded(gx, cup, y, x);  // CUP: ECMA-48 8.3.21
  }
  if (hpa != nullptr && vpa != nullptr) {
    return emit_expanded(gx, hpa, x) || emit_expanded(gx, vpa, y) ? -1 : 0;
  }
  return -1;
}

extern "C" GXAPI int gxdirect_cursor_yx(gxdirect* gx, unsigned* y, unsigned* x) noexcept {
  if (gx == nullptr || !has_terminal(gx)) {
    return -1;
  }
  const char* u7 = get_escape(&gx->tcache, ESCAPE_U7);
  if (u7 == nullptr) {
    fprintf(stderr, "Terminal doesn't support cursor reporting\n");
    return -1;
  }
  return cursor_yx_get(gx, u7, y, x);
}

extern "C" GXAPI int gxdirect_cursor_push(gxdirect* gx) noexcept {
  return gx ? emit(gx, ESCAPE_SC) : -1;
}

extern "C" GXAPI int gxdirect_cursor_pop(gxdirect* gx) noexcept {
  return gx ? emit(gx, ESCAPE_RC) : -1;
}

extern "C" GXAPI int gxdirect_cursor_enable(gxdirect* gx) noexcept {
  return gx && emit(gx, ESCAPE_CNORM) == 0 ? gxflush(gx->ttyfp) : -1;
}

extern "C" GXAPI int gxdirect_cursor_disable(gxdirect* gx) noexcept {
  return gx && emit(gx, ESCAPE_CIVIS) == 0 ? gxflush(gx->ttyfp) : -1;
}

extern "C" GXAPI int gxdirect_clear(gxdirect* gx) noexcept {
  return gx && emit(gx, ESCAPE_CLEAR) == 0 ? gxflush(gx->ttyfp) : -1;
}

// ==== exported: styles and colours ====

extern "C" GXAPI int gxdirect_on_styles(gxdirect* gx, unsigned stylebits) noexcept {
  if (gx == nullptr || !styles_supported(gx, stylebits)) {
    return -1;
  }
  return style_emit(gx, gx->stylemask | stylebits);
}

extern "C" GXAPI int gxdirect_off_styles(gxdirect* gx, unsigned stylebits) noexcept {
  return gx ? style_emit(gx, gx->stylemask & ~stylebits) : -1;
}

extern "C" GXAPI int gxdirect_set_styles(gxdirect* gx, unsigned stylebits) noexcept {
  if (gx == nullptr || !styles_supported(gx, stylebits)) {
    return -1;
  }
  return style_emit(gx, stylebits);
}

extern "C" GXAPI int gxdirect_set_fg_rgb(gxdirect* gx, unsigned rgb) noexcept {
  return gx ? write_change(gx, [&](fbuf* f) { return set_rgb_f(gx, true, rgb, f); }) : -1;
}

extern "C" GXAPI int gxdirect_set_bg_rgb(gxdirect* gx, unsigned rgb) noexcept {
  return gx ? write_change(gx, [&](fbuf* f) { return set_rgb_f(gx, false, rgb, f); }) : -1;
}

extern "C" GXAPI int gxdirect_set_fg_palindex(gxdirect* gx, int idx) noexcept {
  return gx ? write_change(gx, [&](fbuf* f) { return set_palindex_f(gx, true, idx, f); }) : -1;
}

extern "C" GXAPI int gxdirect_set_bg_palindex(gxdirect* gx, int idx) noexcept {
  return gx ? write_change(gx, [&](fbuf* f) { return set_palindex_f(gx, false, idx, f); }) : -1;
}

extern "C" GXAPI int gxdirect_set_fg_default(gxdirect* gx) noexcept {
  return gx ? write_change(gx, [&](fbuf* f) { return set_default_f(gx, true, f); }) : -1;
}

extern "C" GXAPI int gxdirect_set_bg_default(gxdirect* gx) noexcept {
  return gx ? write_change(gx, [&](fbuf* f) { return set_default_f(gx, false, f); }) : -1;
}

// ==== exported: text ====

extern "C" GXAPI int gxdirect_putstr(gxdirect* gx, uint64_t channels, const char* utf8) noexcept {
  if (gx == nullptr || utf8 == nullptr) {
    logerror("invalid NULL %s", gx ? "string" : "context");
    return -1;
  }
  if (activate_channels(gx, channels)) {
    return -1;
  }
  return fputs(utf8, gx->ttyfp) == EOF ? -1 : 0;
}

extern "C" GXAPI int gxdirect_putegc(gxdirect* gx, uint64_t channels, const char* utf8,
                                     int* sbytes) noexcept {
  if (gx == nullptr || utf8 == nullptr) {
    logerror("invalid NULL %s", gx ? "cluster" : "context");
    return -1;
  }
  if (utf8[0] == '\0') {
    logerror("passed an empty cluster");
    return -1;
  }
  int cols = 0;
  const int bytes = utf8_egc_len(utf8, &cols);
  if (bytes <= 0) {
    return -1;
  }
  if (sbytes) {
    *sbytes = bytes;
  }
  if (activate_channels(gx, channels)) {
    return -1;
  }
  if (fwrite(utf8, 1, static_cast<size_t>(bytes), gx->ttyfp) != static_cast<size_t>(bytes)) {
    return -1;
  }
  return cols;
}

extern "C" GXAPI int gxdirect_vprintf_aligned(gxdirect* gx, int y, gxalign_e align, const char* fmt,
                                              va_list ap) noexcept {
  if (gx == nullptr || fmt == nullptr) {
    logerror("invalid NULL %s", gx ? "format" : "context");
    return -1;
  }
  char* s = gxplane_vprintf_prep(fmt, ap);
  if (s == nullptr) {
    return -1;
  }
  int ret = -1;
  const int cols = gxstrwidth_valid(s, nullptr, nullptr);
  if (cols >= 0 && gxdirect_cursor_move_yx(gx, y, gxdirect_align(gx, align, cols)) == 0 &&
      fputs(s, gx->ttyfp) != EOF && fputc('\n', gx->ttyfp) != EOF) {
    ret = static_cast<int>(std::min<size_t>(strlen(s) + 1, INT_MAX));
  }
  free(s);
  return ret;
}

extern "C" GXAPI int gxdirect_printf_aligned(gxdirect* gx, int y, gxalign_e align, const char* fmt,
                                             ...) noexcept {
  va_list va;
  va_start(va, fmt);
  const int r = gxdirect_vprintf_aligned(gx, y, align, fmt, va);
  va_end(va);
  return r;
}

// ==== exported: lines and boxes ====

extern "C" GXAPI int gxdirect_hline_interp(gxdirect* gx, const char* egc, unsigned len, uint64_t c1,
                                           uint64_t c2) noexcept {
  if (gx == nullptr) {
    logerror("invalid NULL context");
    return -1;
  }
  line_colours lc;
  if (begin_line(gx, __func__, egc, len, c1, c2, &lc)) {
    return -1;
  }
  // Glyph i is i / len of the way: the last stops one step short of c2.
  const int n = static_cast<int>(len);
  for (int i = 0; i < n; ++i) {
    lc.apply(gx, [&](int a, int b) { return a + (i * (b - a)) / n; });
    if (write_egc(gx, __func__, egc)) {
      return -1;
    }
  }
  return n;
}

extern "C" GXAPI int gxdirect_vline_interp(gxdirect* gx, const char* egc, unsigned len, uint64_t c1,
                                           uint64_t c2) noexcept {
  if (gx == nullptr) {
    logerror("invalid NULL context");
    return -1;
  }
  const bool valid = egc != nullptr && len != 0;  // else refused before the cursor is asked
  return vline_at(gx, egc, len, c1, c2, valid ? lastcol_of(gx, known_column(gx)) : -1);
}

extern "C" GXAPI int gxdirect_box(gxdirect* gx, uint64_t ul, uint64_t ur, uint64_t ll, uint64_t lr,
                                  const wchar_t* wchars, unsigned ylen, unsigned xlen,
                                  unsigned ctlword) noexcept {
  if (gx == nullptr || wchars == nullptr) {
    logerror("invalid NULL %s", gx ? "glyphs" : "context");
    return -1;
  }
  if (xlen < 2 || ylen < 2 || xlen > INT_MAX || ylen > INT_MAX) {
    return -1;
  }
  const int x = static_cast<int>(xlen);
  const int y = static_cast<int>(ylen);
  // A glyph in the terminal's last column leaves the cursor on it rather than after it: where
  // the right edge is that column, moves back from it are made absolute.
  const int x0 = known_column(gx);
  const int lastcol = x0 >= 0 ? lastcol_of(gx, x0 + x - 1) : -1;
  auto back_to_start = [&](int from_right) {
    if (lastcol >= 0) {
      (void)emit_expanded(gx, get_escape(&gx->tcache, ESCAPE_HPA), x0);
    } else {
      box_move(gx, ESCAPE_CUB, from_right);
    }
  };
  const bool top = !(ctlword & GXBOX_NO_TOP);
  const bool right = !(ctlword & GXBOX_NO_RIGHT);
  const bool bottom = !(ctlword & GXBOX_NO_BOTTOM);
  const bool left = !(ctlword & GXBOX_NO_LEFT);
  const unsigned need = box_corner_needs(ctlword);
  auto drawn = [need](bool a, bool b) { return unsigned(a) + unsigned(b) >= need; };
  char hl[5];
  char vl[5];
  if (drawn(top, left)) {
    if (write_corner(gx, ul, wchars[0])) {
      return -1;
    }
  } else {
    box_move(gx, ESCAPE_CUF, 1);
  }
  for (auto [wc, out] : {std::pair{wchars[4], hl}, std::pair{wchars[5], vl}}) {
    if (!wchar_utf8(wc, out)) {
      logerror("error converting %lc", static_cast<wint_t>(wc));
      return -1;
    }
  }
  if (!top) {
    box_move(gx, ESCAPE_CUF, x - 2);
  } else if (x > 2 && gxdirect_hline_interp(gx, hl, xlen - 2, ul, ur) < 0) {
    return -1;
  }
  if (drawn(top, right)) {
    if (write_corner(gx, ur, wchars[1])) {
      return -1;
    }
    back_to_start(x);
  } else {
    box_move(gx, ESCAPE_CUB, x - 1);
  }
  box_down(gx, 1);
  if (y > 2) {
    if (!left) {
      box_move(gx, ESCAPE_CUF, x - 1);
    } else {
      if (vline_at(gx, vl, ylen - 2, ul, ll, -1) < 0) {
        return -1;
      }
      box_move(gx, ESCAPE_CUF, x - 2);
      box_move(gx, ESCAPE_CUU, y - 3);
    }
    if (!right) {
      box_move(gx, ESCAPE_CUB, x - 1);
      box_down(gx, y - 3);
    } else {
      if (vline_at(gx, vl, ylen - 2, ur, lr, lastcol) < 0) {
        return -1;
      }
      back_to_start(x);
    }
    box_down(gx, 1);
  }
  if (drawn(left, bottom)) {
    if (write_corner(gx, ll, wchars[2])) {
      return -1;
    }
  } else {
    box_move(gx, ESCAPE_CUF, 1);
  }
  if (!bottom) {
    box_move(gx, ESCAPE_CUF, x - 2);
  } else if (x > 2 && gxdirect_hline_interp(gx, hl, xlen - 2, ll, lr) < 0) {
    return -1;
  }
  if (!drawn(right, bottom)) {
    return 0;
  }
  return write_corner(gx, lr, wchars[3]);
}

extern "C" GXAPI int gxdirect_rounded_box(gxdirect* gx, uint64_t ul, uint64_t ur, uint64_t ll,
                                          uint64_t lr, unsigned ylen, unsigned xlen,
                                          unsigned ctlword) noexcept {
  return gxdirect_box(gx, ul, ur, ll, lr, L"╭╮╰╯─│", ylen, xlen, ctlword);
}

extern "C" GXAPI int gxdirect_double_box(gxdirect* gx, uint64_t ul, uint64_t ur, uint64_t ll,
                                         uint64_t lr, unsigned ylen, unsigned xlen,
                                         unsigned ctlword) noexcept {
  return gxdirect_box(gx, ul, ur, ll, lr, L"╔╗╚╝═║", ylen, xlen, ctlword);
}

// ==== exported: images ====
// Files are opened and decoded by the media library through the media table; without it they
// fail before anything is opened. Visuals made in memory are drawn by the core's blitters.

extern "C" GXAPI gxdirectf* gxdirectf_from_file(gxdirect* gx, const char* file) noexcept {
  if (gx == nullptr || file == nullptr) {
    logerror("invalid NULL %s", gx ? "file name" : "context");
    return nullptr;
  }
  gxvisual* v = gxvisual_from_file(file);
  if (v == nullptr) {
    logerror("can't open %s%s", file,
             visual_implementation.visual_from_file ? "" : ": no media library");
  }
  return v;
}

extern "C" GXAPI void gxdirectf_free(gxdirectf* frame) noexcept { gxvisual_destroy(frame); }

extern "C" GXAPI gxdirectv* gxdirectf_render(gxdirect* gx, gxdirectf* frame,
                                             const struct gxvisual_options* vopts) noexcept {
  if (gx == nullptr || frame == nullptr) {
    logerror("invalid NULL %s", gx ? "visual" : "context");
    return nullptr;
  }
  return render_visual(gx, frame, vopts);
}

extern "C" GXAPI int gxdirectf_geom(gxdirect* gx, gxdirectf* frame,
                                    const struct gxvisual_options* vopts,
                                    struct gxvgeom* geom) noexcept {
  if (gx == nullptr || frame == nullptr || geom == nullptr) {
    logerror("invalid NULL %s", gx ? (frame ? "geometry" : "visual") : "context");
    return -1;
  }
  const blitset* bset = nullptr;
  unsigned disppixy = 0, disppixx = 0, outy = 0, outx = 0;
  int placey = 0, placex = 0;
  return gxvisual_geom_inner(&gx->tcache, frame, vopts, geom, &bset, &disppixy, &disppixx, &outy,
                             &outx, &placey, &placex);
}

extern "C" GXAPI gxdirectv* gxdirect_render_frame(gxdirect* gx, const char* file,
                                                  gxblitter_e blitfxn, gxscale_e scale, int ymax,
                                                  int xmax) noexcept {
  if (ymax < 0 || xmax < 0) {
    logerror("invalid limits %d/%d", ymax, xmax);
    return nullptr;
  }
  if (gx == nullptr) {
    logerror("invalid NULL context");
    return nullptr;
  }
  gxdirectf* v = gxdirectf_from_file(gx, file);
  if (v == nullptr) {
    return nullptr;
  }
  gxdirectv* frame = nullptr;
  // The limits count cells of the blitter the frame is drawn with.
  if (const blitset* bset = rgba_blitter_low(&gx->tcache, scale, true, blitfxn)) {
    gxvisual_options vopts{};
    vopts.scaling = scale;
    vopts.blitter = bset->geom;
    vopts.flags = GXVISUAL_OPTION_NODEGRADE;
    const uint64_t leny =
        uint64_t{static_cast<unsigned>(ymax)} * encoding_y_scale(&gx->tcache, bset);
    const uint64_t lenx =
        uint64_t{static_cast<unsigned>(xmax)} * encoding_x_scale(&gx->tcache, bset);
    vopts.leny = leny > v->pixy ? 0 : static_cast<unsigned>(leny);
    vopts.lenx = lenx > v->pixx ? 0 : static_cast<unsigned>(lenx);
    frame = render_visual(gx, v, &vopts);
  } else {
    logerror("couldn't get a blitter for %d", blitfxn);
  }
  gxdirectf_free(v);
  return frame;
}

extern "C" GXAPI int gxdirect_render_image(gxdirect* gx, const char* file, gxalign_e align,
                                           gxblitter_e blitfxn, gxscale_e scale) noexcept {
  gxdirectv* frame = gxdirect_render_frame(gx, file, blitfxn, scale, 0, 0);
  if (frame == nullptr) {
    return -1;
  }
  return gxdirect_raster_frame(gx, frame, align);
}

extern "C" GXAPI int gxdirect_raster_frame(gxdirect* gx, gxdirectv* frame,
                                           gxalign_e align) noexcept {
  if (frame == nullptr) {
    logerror("invalid NULL frame");
    return -1;
  }
  int ret = -1;
  if (gx == nullptr) {
    logerror("invalid NULL context");
  } else if (frame->pile != nullptr) {
    logerror("won't write a plane of a pile as a frame");
    return -1;  // the plane belongs to its context
  } else {
    const int xoff = gxdirect_align(gx, align, static_cast<int>(frame->lenx));
    fbuf f{};
    if ((xoff == 0 || gxdirect_cursor_move_yx(gx, -1, xoff) == 0) && fbuf_init(&f) == 0) {
      ret = frame->sprite ? dump_sprixel(gx, frame, &f, xoff) : dump_cellplane(gx, frame, &f, xoff);
    }
    fbuf_free(&f);
  }
  (void)gxplane_destroy(frame);
  return ret;
}

extern "C" GXAPI int gxdirect_stream(gxdirect* gx, const char* file,
                                     int (*streamer)(struct gxvisual*, struct gxvisual_options*,
                                                     const struct timespec*, void*),
                                     struct gxvisual_options* vopts, void* curry) noexcept {
  gxdirectf* v = gxdirectf_from_file(gx, file);
  if (v == nullptr) {
    return -1;
  }
  gxvisual_options zero{};
  if (vopts == nullptr) {
    vopts = &zero;
  }
  const gxalign_e align = (vopts->flags & GXVISUAL_OPTION_HALIGN) ? static_cast<gxalign_e>(vopts->x)
                                                                  : GXALIGN_UNALIGNED;
  unsigned lastrows = 0;
  unsigned lastcols = 0;
  int lastid = -1;  // the bitmap the previous frame drew; -1: none
  int ret = -1;
  for (;;) {
    if (lastcols != 0 && gxdirect_cursor_left(gx, static_cast<int>(lastcols))) {
      break;
    }
    gxdirectv* frame = render_visual(gx, v, vopts);
    if (frame == nullptr) {
      break;
    }
    lastrows = frame->leny;
    lastcols = frame->lenx;
    const int id = frame->sprite ? static_cast<int>(frame->sprite->id) : lastid;
    if (gxdirect_raster_frame(gx, frame, align)) {
      break;
    }
    if (lastid >= 0 && lastid != id && remove_bitmap(gx, lastid)) {
      break;
    }
    if (streamer != nullptr) {
      (void)streamer(v, vopts, nullptr, curry);
    }
    const int r = gxvisual_decode(v);
    if (r != 0) {
      if (r < 0) {
        logerror("couldn't decode the next frame of %s", file);
      }
      ret = gxflush(gx->ttyfp) == 0 && r > 0 ? 0 : -1;
      break;
    }
    // The next frame is drawn where this one was: its first row, whose columns the cursor
    // left after a frame as wide as the terminal.
    if (gxdirect_cursor_up(gx, static_cast<int>(lastrows))) {
      break;
    }
    if (lastcols == gxdirect_dim_x(gx)) {
      lastcols = 0;
    }
    lastid = id;
  }
  gxdirectf_free(v);
  return ret;
}
