// render.cpp: composites piles into render vectors, rasterizes them into escapes against the
// last frame, writes frames, keeps the terminal cursor, and merges planes. Bitmaps themselves
// (sprixels and the pixel back ends) live in sprite.cpp.
//
// One frame, in the order this file defines its steps (each after the step that calls it, its
// own helpers just before it):
//  1. gxpile_render (n): composes the pile of n into its render vector.
//     a. glyphane_resize_internal polls the terminal size; a new size restripes the last frame.
//     b. engorge_crender_vector gives the vector one element per cell of the pile, and the
//        pile one rowdamage per row: the chunks of columns changes marked since the last
//        render (pile_damage and plane_changed, internal.h) and those painted since the last
//        frame.
//     c. gxpile_render_internal paints the planes, top first: paint_top for the topmost, then
//        paint, which hands each cell to paint_cell (paint_sprixel for a plane with a bitmap).
//     d. Rows that changed: when the marks hold every change (rows_paintable),
//        paint_damaged_rows paints the marked chunks alone, widened until no glyph crosses
//        their ends, after moving the vector's rows up as the standard plane scrolled
//        (pile_scrolled moves the marks at each scroll).
//     A pile that did not change keeps the vector its last good frame left (paint_reusable).
//  2. gxpile_rasterize (n): turns the render vector into one write to the terminal; the
//     first frame after the program continued from a suspension redraws the whole screen
//     first (redraw_after_resume).
//     a. prepare_frame scrolls the last frame as the standard plane scrolled, then postpaint
//        hands each element to postpaint_cell, which finishes it, compares it with the last
//        frame and marks the damage; postpaint_rows does so for the painted chunks alone when
//        the rest is the last frame's already (rows_comparable). A frame with nothing to
//        compare skips this (frame_quiet).
//     b. glyphane_rasterize keeps the terminal cursor around raster_and_write, which brackets
//        the frame in a synchronized update and writes it in one write.
//     c. glyphane_rasterize_inner builds the frame: palette, scrolls, bitmap phase 1
//        (clean_sprixels), glyph phase 1 (rasterize_core), bitmap phase 2 (rasterize_sprixels)
//        and glyph phase 2 (rasterize_core again).
//     d. rasterize_core walks the rows (or only their painted chunks) and writes each damaged
//        cell: move_to, which takes the cheapest move (cheapest_motion) or writes the cells
//        in between again, term_setpen (styles and colours in one SGR) and term_putc, or
//        only its bytes when the glyph stands alone (glyph_alone_p).
//     e. settle_pile lets the next frame of an unchanged pile skip its work.
//  3. Escape text: the parameterised escapes and colours the steps append.
//  4. The whole last frame again: glyphane_refresh, gxpile_render_to_buffer,
//     gxpile_render_to_file; glyphane_at_yx reads it.
//  5. The terminal cursor: glyphane_cursor_enable, glyphane_cursor_disable, glyphane_cursor_yx.
//  6. Merging planes: gxplane_mergedown paints two planes into a private render vector.
//  7. The frame checks: each shortcut above calls its check here through a one-line hook.
#include "render.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "sprite.h"

// ncurses' parameter expansion; term.h itself would bring a macro for every capability name.
extern "C" char* tiparm(const char* str, ...);

namespace {

// ---- shared pieces ----

constexpr uint32_t CHANNEL_KEEP_MARKS = 0x87000000u;  // top bit and blitter marks of a channel
constexpr uint64_t FRESH_CHANNELS = 0x6000000060000000ull;  // both transparent: open to all
// Channels no composed cell can have (compositing turns a transparent alpha into the default
// colour): a last-frame cell holding them matches nothing, so it is written next frame.
constexpr uint64_t UNKNOWN_CHANNELS = 0x2000000020000000ull;

[[nodiscard]] constexpr crender fresh_element() {
  crender c{};
  c.c.channels = FRESH_CHANNELS;
  return c;
}

// Quadrants a blitted glyph covers, from the blitter marks of its channel pair.
[[nodiscard]] unsigned cell_blittedquadrants(const gxcell* c) {
  return ((c->channels & 0x8000000000000000ull) ? 1u : 0u) |
         ((c->channels & 0x0400000000000000ull) ? 2u : 0u) |
         ((c->channels & 0x0200000000000000ull) ? 4u : 0u) |
         ((c->channels & 0x0100000000000000ull) ? 8u : 0u);
}

// Appends an escape of the description; an absent one appends nothing. 0 or -1.
[[nodiscard]] int emit_if(fbuf* f, const char* esc) { return esc ? fbuf_emit(f, esc) : 0; }

// ---- steps and checks defined further down ----

[[nodiscard]] int engorge_crender_vector(gxpile* p);
void gxpile_render_internal(gxpile* p, sprixel** stack);
[[nodiscard]] bool paint_reusable(const gxpile* p, const glyphane* gx);
[[nodiscard]] bool rows_paintable(const gxpile* p, const glyphane* gx);
void paint_damaged_rows(gxpile* p);
void damage_every_row(gxpile* p);
[[nodiscard]] int prepare_frame(gxplane* n, bool* stored);
[[nodiscard]] int glyphane_rasterize(glyphane* gx, gxpile* p, fbuf* f);
void settle_pile(glyphane* gx, gxpile* p, bool whole);
[[nodiscard]] int term_setstyles(glyphane* gx, fbuf* f, uint16_t wanted);
[[nodiscard]] int term_setpen(glyphane* gx, fbuf* f, const gxcell* c);
[[nodiscard]] int snprintf_int(char* digits, int v);
[[nodiscard]] int expand_plain(const char* esc, int nparams, int p1, int p2, char* out,
                               size_t room);

// The frame checks (section 7). They run only with frame_checks set: kept out of line, so
// that the paths they check compile as they would without them.
[[nodiscard]] bool frame_checks_ready(const gxpile* p);
[[gnu::cold, gnu::noinline]] void check_unchanged_paint(glyphane* gx, gxpile* p);
[[gnu::cold, gnu::noinline]] void check_painting(gxpile* p);
[[gnu::cold, gnu::noinline]] void check_row_painting(const glyphane* gx, gxpile* p);
[[gnu::cold, gnu::noinline]] void check_row_postpaint(const glyphane* gx, const gxpile* p);
[[gnu::cold, gnu::noinline]] void check_walked_row(const gxpile* p, int y, unsigned cols);
[[gnu::cold, gnu::noinline]] void check_quiet_frame(const glyphane* gx, const gxpile* p);
[[gnu::cold, gnu::noinline]] void check_postpaint_cell(const tinfo* ti, const egcpool* pool,
                                                       const gxcell* lf, const crender* cr,
                                                       bool locked, int y, int x);
[[gnu::cold, gnu::noinline]] void check_glyph_shortcut(glyphane* gx, const crender* cr,
                                                       const gxcell* srccell, int ty, int tx,
                                                       const rasterstate& before, const char* bytes,
                                                       size_t len);
[[gnu::cold, gnu::noinline]] void snapshot_frame(const glyphane* gx, const gxpile* p);
[[gnu::cold, gnu::noinline]] void check_merge_painting(gxplane* src, gxplane* dst,
                                                       const crender* rvec);

}  // namespace

// ==== 1. compositing a pile ====

extern "C" GXAPI int gxpile_render(gxplane* n) noexcept {
  if (n == nullptr || n->pile == nullptr || n->pile->gx == nullptr) {
    logerror("no plane to render");
    return -1;
  }
  gxpile* p = n->pile;
  glyphane* gx = p->gx;
  const timespec start = monotonic_now();
  bool lffailed = false;
  (void)glyphane_resize_internal(n, nullptr, nullptr, &lffailed);
  if (lffailed) {
    return -1;
  }
  if (paint_reusable(p, gx)) {
    // Painting again would compose the vector the last good frame left.
    if (frame_checks) {
      check_unchanged_paint(gx, p);
    }
    const timespec end = monotonic_now();
    mutex_guard sl(&gx->stats.lock);
    update_render_stats(&end, &start, &gx->stats.s);
    return 0;
  }
  p->settled = false;
  if (engorge_crender_vector(p)) {
    return -1;
  }
  p->changed = false;  // before painting: whatever changes from here on is seen next time
  if (rows_paintable(p, gx)) {
    // Only the marked rows changed: they are painted again, the others keep their elements.
    ++gx->paths.rowpaints;
    gx->paths.vecshifts += p->vecshift > 0;
    paint_damaged_rows(p);
    if (frame_checks) {
      check_row_painting(gx, p);
    }
    const timespec end = monotonic_now();
    mutex_guard sl(&gx->stats.lock);
    update_render_stats(&end, &start, &gx->stats.s);
    return 0;
  }
  sprixel* stack = nullptr;
  gxpile_render_internal(p, &stack);
  damage_every_row(p);
  if (stack != nullptr) {
    // The painted planes' bitmaps, lowest first, then those no plane carries any more.
    sprixel* last = stack;
    while (last->next != nullptr) {
      last = last->next;
    }
    last->next = p->sprixelcache;
    if (p->sprixelcache != nullptr) {
      p->sprixelcache->prev = last;
    }
    p->sprixelcache = stack;
  }
  p->unbitmapped = p->sprixelcache == nullptr;
  if (frame_checks && p->unbitmapped) {
    check_painting(p);
  }
  const timespec end = monotonic_now();
  mutex_guard sl(&gx->stats.lock);
  update_render_stats(&end, &start, &gx->stats.s);
  return 0;
}

// ---- 1a. the size poll ----

namespace {

// Gives the context a last frame of rows x cols. The first one is blank, as the screen is
// after start-up; a later one (the terminal changed size, and terminals move, cut or reflow
// their contents when they do) holds cells that match nothing, so the next frame writes every
// cell. -1 when the matrix cannot be allocated; the old frame is then kept.
[[nodiscard]] int restripe_lastframe(glyphane* gx, unsigned rows, unsigned cols) {
  const size_t cells = size_t{rows} * cols;
  auto* fresh = static_cast<gxcell*>(calloc(cells, sizeof(gxcell)));
  if (fresh == nullptr) {
    return -1;
  }
  if (gx->lastframe != nullptr) {
    for (size_t i = 0; i < cells; ++i) {
      fresh[i].channels = UNKNOWN_CHANNELS;
    }
    free(gx->lastframe);
    egcpool_dump(&gx->pool);
  }
  gx->lastframe = fresh;
  gx->lfdimy = rows;
  gx->lfdimx = cols;
  ++gx->lfgen;
  return 0;
}

}  // namespace

int glyphane_resize_internal(gxplane* pp, unsigned* rows, unsigned* cols, bool* lffailed) {
  gxpile* p = pp->pile;
  glyphane* gx = p->gx;
  bool ignored = false;
  if (lffailed == nullptr) {
    lffailed = &ignored;
  }
  *lffailed = false;
  unsigned termrows = 0;
  unsigned termcols = 0;
  (void)update_term_dimensions(&termrows, &termcols, &gx->tcache, gx->margin_b);
  const int64_t usabley =
      std::max<int64_t>(1, int64_t{termrows} - (int64_t{gx->margin_t} + gx->margin_b));
  const int64_t usablex =
      std::max<int64_t>(1, int64_t{termcols} - (int64_t{gx->margin_l} + gx->margin_r));
  const auto dimy = static_cast<unsigned>(usabley);
  const auto dimx = static_cast<unsigned>(usablex);
  if (rows != nullptr) {
    *rows = dimy;
  }
  if (cols != nullptr) {
    *cols = dimx;
  }
  if (dimy != gx->lfdimy || dimx != gx->lfdimx) {
    if (restripe_lastframe(gx, dimy, dimx)) {
      logerror("couldn't allocate a %ux%u frame", dimy, dimx);
      *lffailed = true;
      return -1;
    }
    // A terminal may move its cursor when it changes size: the next move is absolute, and
    // the end of the output lies inside the screen.
    rasterstate* rs = &gx->rstate;
    rs->hardcursorpos = true;
    // Every cell is written again anyway: scrolling the terminal first would gain nothing.
    if (gx->stdplane != nullptr && gx->stdplane->pile != nullptr) {
      gx->stdplane->pile->scrolls = 0;
    }
    if (termrows > 0 && rs->logendy >= static_cast<int64_t>(termrows)) {
      rs->logendy = static_cast<int>(termrows) - 1;
    }
    if (termcols > 0 && rs->logendx >= static_cast<int64_t>(termcols)) {
      rs->logendx = static_cast<int>(termcols) - 1;
    }
  }
  if (dimy == p->dimy && dimx == p->dimx) {
    return 0;
  }
  p->changed = true;
  p->dimy = dimy;
  p->dimx = dimx;
  p->damagerows = 0;  // the marks were for the old size: the next render sizes them anew
  int ret = 0;
  if (gx->stdplane != nullptr && gx->stdplane->pile == p) {
    ret |= gxplane_resize_maximize(gx->stdplane);
  }
  for (gxplane* r = p->roots; r != nullptr;) {
    gxplane* next = r->bnext;  // a callback may rebind r
    if (r->resizecb != nullptr) {
      ret |= r->resizecb(r);
    }
    r = next;
  }
  return ret;
}

// ---- 1b. the render vector ----

namespace {

// Makes p's render vector one element per cell of the pile (painting makes them fresh).
// -1 for a pile without area or when the vector cannot grow (the old one is kept).
[[nodiscard]] int engorge_crender_vector(gxpile* p) {
  if (p->dimy == 0 || p->dimx == 0) {
    return -1;
  }
  const size_t len = size_t{p->dimy} * p->dimx;
  if (len != p->crenderlen) {
    loginfo("Resizing rvec (%zu) for %p to %zu", p->crenderlen, static_cast<void*>(p), len);
    auto* grown = static_cast<crender*>(realloc(p->crender, len * sizeof(crender)));
    if (grown == nullptr) {
      return -1;
    }
    p->crender = grown;
    p->crenderlen = len;
    p->wholly = true;
  }
  if (p->damagerows != static_cast<int>(p->dimy) || p->damage == nullptr) {
    // Without room for the marks every render paints the whole pile.
    free(p->damage);
    p->damage = static_cast<rowdamage*>(malloc(p->dimy * sizeof(rowdamage)));
    p->damagerows = p->damage == nullptr ? 0 : static_cast<int>(p->dimy);
    std::fill_n(p->damage, p->damagerows, rowdamage{});
    p->wholly = true;
  }
  if (p->wholly) {
    // 64 chunks cover the row.
    p->chunkshift = 0;
    while ((uint64_t{64} << p->chunkshift) < p->dimx) {
      ++p->chunkshift;
    }
  }
  return 0;
}

// ---- 1c. painting ----

// Takes a palette-indexed channel over an accumulated one that is still transparent.
[[nodiscard]] uint32_t take_palindex(uint32_t acc, uint32_t pal) {
  return (acc & CHANNEL_KEEP_MARKS) | GXCHANNEL_NOTDEFAULT_BIT | GXCHANNEL_PALETTE_BIT |
         (pal & 0xffu);
}

// One contribution to an accumulated channel: a palette index replaces a still transparent
// accumulation (and is otherwise ignored), anything else blends. *blends is the element's
// blend count for the channel, which saturates in its 8 bits.
[[nodiscard]] inline uint32_t contribute(uint32_t acc, uint32_t chan, unsigned* blends) {
  if (gxchannel_palindex_p(chan)) {
    return gxchannel_alpha(acc) == GXALPHA_TRANSPARENT ? take_palindex(acc, chan) : acc;
  }
  acc = channels_blend(acc, chan, blends);
  *blends = std::min(*blends, 255u);
  return acc;
}

// The channel a cell shows for a plane: its own, or the base cell's when its own is default.
[[nodiscard]] inline uint32_t vis_fchannel(const gxplane* p, const gxcell* vis) {
  const uint32_t f = gxchannels_fchannel(vis->channels);
  return gxchannel_default_p(f) ? gxchannels_fchannel(p->basecell.channels) : f;
}

[[nodiscard]] inline uint32_t vis_bchannel(const gxplane* p, const gxcell* vis) {
  const uint32_t b = gxchannels_bchannel(vis->channels);
  return gxchannel_default_p(b) ? gxchannels_bchannel(p->basecell.channels) : b;
}

// An element's bit fields, worked on in a local copy: each bit-field store into the vector
// would otherwise stall the load of its neighbours.
using crender_bits = decltype(crender::s);

// The foreground a plane adds to an element whose foreground is not yet opaque.
[[nodiscard]] inline uint32_t paint_foreground(crender* cr, crender_bits* st, uint32_t acc,
                                               const gxplane* p, const gxcell* vis) {
  const uint32_t chan = vis_fchannel(p, vis);
  if (!gxchannel_palindex_p(chan) && gxchannel_alpha(chan) == GXALPHA_HIGHCONTRAST) {
    st->highcontrast = 1;
    st->hcfgblends = st->fgblends;
    cr->hcfg = acc;
  }
  unsigned blends = st->fgblends;
  acc = contribute(acc, chan, &blends);
  st->fgblends = blends;
  if (st->highcontrast) {
    acc &= ~GXCHANNEL_ALPHA_MASK;  // nothing below changes a contrasting foreground
  }
  return acc;
}

// The background a plane adds to an element whose background is not yet opaque.
[[nodiscard]] inline uint32_t paint_background(crender_bits* st, uint32_t acc, const gxplane* p,
                                               const gxcell* vis) {
  unsigned blends = st->bgblends;
  if (st->blittedquads != 0 && (cell_blittedquadrants(vis) & ~st->blittedquads) != 0) {
    // This plane's glyph shows beside the quadrants the glyph above covers: its foreground
    // is what the uncovered part of the cell shows.
    acc = contribute(acc, vis_fchannel(p, vis), &blends);
    st->blittedquads = 0;
  } else {
    acc = contribute(acc, vis_bchannel(p, vis), &blends);
  }
  st->bgblends = blends;
  return acc;
}

// The glyph of a cell, for an element no plane above has supplied one to. targx is the
// element's column in the vector; the plane's glyphs end before column edge (its right edge
// or the vector's, whichever comes first).
void paint_glyph(crender* cr, const gxplane* p, const gxcell* vis, int targx, int edge) {
  gxcell* targc = &cr->c;
  const gxcell* chosen = vis;
  if (vis->gcluster == 0 && vis->width < 2) {
    chosen = &p->basecell;
  }
  if (chosen->gcluster != 0) {
    targc->gcluster = chosen->gcluster;
    // The blitter's marks travel with its glyph: they tell the rasterizer which colours the
    // glyph leaves visible.
    targc->channels = (targc->channels & ~GXCHANNELS_NOBACKGROUND_MASK) |
                      (chosen->channels & GXCHANNELS_NOBACKGROUND_MASK);
    if (cr->sprixel != nullptr && cr->sprixel->invalidated == SPRIXEL_HIDE) {
      cr->s.damaged = 1;
    }
    cr->s.blittedquads = cell_blittedquadrants(chosen) & 0xfu;
    if (gxcell_double_wide_p(chosen) && (targx + chosen->width > edge || cr[1].c.gcluster != 0)) {
      // No room for the glyph's right half, in the plane or past a glyph above: a space
      // stands in, so that the plane changes no cell outside its own.
      targc->gcluster = ' ';
      targc->width = 1;
    } else {
      targc->stylemask = chosen->stylemask;
      targc->width = chosen->width;
    }
    cr->p = p;
  } else if (gxcell_double_wide_p(chosen)) {
    cr->p = p;  // the right half of this plane's wide glyph
    targc->width = 0;
  }
}

// True for a channel that is opaque and no palette index: its first contribution to an
// element simply becomes the element's colour.
[[nodiscard]] inline bool opaque_colour_p(uint32_t chan) {
  return gxchannel_alpha(chan) == GXALPHA_OPAQUE && !gxchannel_palindex_p(chan);
}

// True when the element is as fresh as it was made: nothing has contributed to it.
[[nodiscard]] inline bool element_fresh_p(const crender* cr) {
  uint32_t bits = 0;
  memcpy(&bits, &cr->s, sizeof(bits));
  uint64_t cellword = 0;  // cluster word, backstop, width and styles
  memcpy(&cellword, &cr->c, sizeof(cellword));
  return bits == 0 && cellword == 0 && cr->c.channels == FRESH_CHANNELS && cr->p == nullptr &&
         cr->sprixel == nullptr;
}

// True when no plane below can add to an element: a plane's glyph took it and both its
// colours are opaque.
[[nodiscard]] inline bool element_closed(const crender* cr) {
  return cr->p != nullptr &&
         gxchannel_alpha(gxchannels_fchannel(cr->c.channels)) == GXALPHA_OPAQUE &&
         gxchannel_alpha(gxchannels_bchannel(cr->c.channels)) == GXALPHA_OPAQUE;
}

// Writes into cr (whatever it held) the fresh element that plane p's cell vis makes of it
// as its first contribution, when both colours the cell shows are opaque colours and its
// glyph takes at most one column: what the general steps would make of a fresh element,
// stored field by field. False, with nothing written, otherwise.
[[nodiscard]] inline bool paint_fresh(crender* cr, const gxplane* p, const gxcell* vis) {
  const uint32_t fchan = vis_fchannel(p, vis);
  const uint32_t bchan = vis_bchannel(p, vis);
  if (!opaque_colour_p(fchan) || !opaque_colour_p(bchan)) {
    return false;
  }
  const gxcell* chosen = vis->gcluster == 0 && vis->width < 2 ? &p->basecell : vis;
  if (gxcell_double_wide_p(chosen)) {
    return false;
  }
  const auto colour = [](uint32_t chan) {
    return gxchannel_default_p(chan) ? 0u : GXCHANNEL_NOTDEFAULT_BIT | (chan & GXCHANNEL_RGB_MASK);
  };
  uint64_t channels = gxchannels_combine(colour(fchan), colour(bchan));
  crender_bits st{};
  st.fgblends = 1;
  st.bgblends = 1;
  cr->hcfg = 0;
  cr->sprixel = nullptr;
  cr->c.gcluster_backstop = 0;
  if (chosen->gcluster != 0) {
    channels |= chosen->channels & GXCHANNELS_NOBACKGROUND_MASK;
    st.blittedquads = cell_blittedquadrants(chosen) & 0xfu;
    cr->p = p;
    cr->c.gcluster = chosen->gcluster;
    cr->c.width = chosen->width;
    cr->c.stylemask = chosen->stylemask;
  } else {
    cr->p = nullptr;
    cr->c.gcluster = 0;
    cr->c.width = 0;
    cr->c.stylemask = 0;
  }
  cr->c.channels = channels;
  cr->s = st;
  return true;
}

// What plane p's cell vis adds to the element cr (at column targx of the vector, the plane's
// glyphs ending before column edge), in the general case: colours while they are not
// opaque, the glyph while none is taken.
inline void paint_cell(crender* cr, const gxplane* p, const gxcell* vis, int targx, int edge) {
  if (gxcell_wide_right_p(&cr->c)) {
    return;
  }
  uint32_t fg = gxchannels_fchannel(cr->c.channels);
  uint32_t bg = gxchannels_bchannel(cr->c.channels);
  const bool fgopen = gxchannel_alpha(fg) != GXALPHA_OPAQUE;
  const bool bgopen = gxchannel_alpha(bg) != GXALPHA_OPAQUE;
  if (fgopen || bgopen) {
    crender_bits st = cr->s;
    if (fgopen) {
      fg = paint_foreground(cr, &st, fg, p, vis);
    }
    if (bgopen) {
      bg = paint_background(&st, bg, p, vis);
    }
    cr->s = st;
    cr->c.channels = gxchannels_combine(fg, bg);
  }
  if (cr->p == nullptr) {
    paint_glyph(cr, p, vis, targx, edge);
  }
}

// A plane carrying a bitmap: it contributes the bitmap only.
void paint_sprixel(gxplane* p, crender* rvec, int starty, int startx, int offy, int offx,
                   int dstleny, int dstlenx, sprixel** sprixelstack) {
  sprixel* s = p->sprite;
  if (s->invalidated != SPRIXEL_HIDE) {
    glyphane* gx = plane_context(p);
    for (int y = starty; y < static_cast<int>(s->dimy) && offy + y < dstleny; ++y) {
      for (int x = startx; x < static_cast<int>(s->dimx) && offx + x < dstlenx; ++x) {
        crender* cr = &rvec[static_cast<size_t>(offy + y) * dstlenx + (offx + x)];
        if (cr->p != nullptr || cr->s.bgblends != 0) {
          // A plane's content lies above the bitmap here.
          if (sprite_wipe(gx, s, y, x) < 0) {
            cr->s.damaged = 1;
          }
          cr->s.p_beats_sprixel = 1;
        } else {
          if (cr->sprixel == nullptr) {
            cr->sprixel = s;
          }
          const sprixcell_e state = sprixel_state(s, offy + y, offx + x);
          if (state == SPRIXCELL_ANNIHILATED || state == SPRIXCELL_ANNIHILATED_TRANS) {
            (void)sprite_rebuild(gx, s, y, x);  // a failure leaves the cell wiped
          }
        }
      }
    }
  }
  sprixel_unlink(p->pile, s);
  s->prev = nullptr;
  s->next = *sprixelstack;
  if (*sprixelstack != nullptr) {
    (*sprixelstack)->prev = s;
  }
  *sprixelstack = s;
}

}  // namespace

void paint(gxplane* p, crender* rvec, int dstleny, int dstlenx, int dstabsy, int dstabsx,
           sprixel** sprixelstack, bool shortcuts) {
  const int64_t offy64 = int64_t{p->absy} - dstabsy;
  const int64_t offx64 = int64_t{p->absx} - dstabsx;
  if (offy64 >= dstleny || offx64 >= dstlenx || offy64 + p->leny <= 0 || offx64 + p->lenx <= 0) {
    if (p->sprite == nullptr) {
      return;  // nothing of the plane lies inside the vector
    }
  }
  const int offy = static_cast<int>(std::clamp<int64_t>(offy64, INT_MIN / 2, INT_MAX / 2));
  const int offx = static_cast<int>(std::clamp<int64_t>(offx64, INT_MIN / 2, INT_MAX / 2));
  const int starty = offy < 0 ? -offy : 0;
  const int startx = offx < 0 ? -offx : 0;
  if (p->sprite != nullptr) {
    paint_sprixel(p, rvec, starty, startx, offy, offx, dstleny, dstlenx, sprixelstack);
    return;
  }
  const int leny = static_cast<int>(p->leny);
  const int lenx = static_cast<int>(p->lenx);
  const int edge = static_cast<int>(std::min<int64_t>(dstlenx, offx64 + lenx));
  for (int y = starty; y < leny && offy + y < dstleny; ++y) {
    crender* row = rvec + static_cast<size_t>(offy + y) * dstlenx;
    const gxcell* visrow = &p->fb[nfbcellidx(p, static_cast<unsigned>(y), 0)];
    for (int x = startx; x < lenx && offx + x < dstlenx; ++x) {
      crender* cr = &row[offx + x];
      const gxcell* vis = &visrow[x];
      if (!shortcuts) {
        paint_cell(cr, p, vis, offx + x, edge);
      } else if (!element_closed(cr) && (!element_fresh_p(cr) || !paint_fresh(cr, p, vis))) {
        paint_cell(cr, p, vis, offx + x, edge);
      }
    }
  }
}

namespace {

// The rows [y0, y1) and columns [x0, x1) of a pile's vector that a plane covers; empty (y0
// == y1) when it covers none.
struct cover {
  int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
};

[[nodiscard]] cover plane_cover(const gxplane* n, int dimy, int dimx) {
  cover c;
  const int64_t y0 = std::max<int64_t>(n->absy, 0);
  const int64_t y1 = std::min<int64_t>(int64_t{n->absy} + n->leny, dimy);
  const int64_t x0 = std::max<int64_t>(n->absx, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{n->absx} + n->lenx, dimx);
  if (y0 < y1 && x0 < x1) {
    c = {static_cast<int>(y0), static_cast<int>(y1), static_cast<int>(x0), static_cast<int>(x1)};
  }
  return c;
}

// paint of the pile's topmost plane (with no bitmap) into the pile's vector, whose elements
// under the plane are not yet initialised: each is made fresh and painted in one step, with
// a single store where the fresh element's first contribution is taken at once.
// True when every element the topmost plane painted is closed.
inline bool paint_top_row(const gxplane* n, crender* row, int y, int x0, int x1, int edge) {
  const auto planey = static_cast<unsigned>(int64_t{y} - n->absy);
  // the plane's cell under the first covered column
  const gxcell* vis = &n->fb[nfbcellidx(n, planey, 0)] + (int64_t{x0} - n->absx);
  bool closed = true;
  for (int x = x0; x < x1; ++x, ++vis) {
    if (paint_fresh(&row[x], n, vis)) {
      closed = closed && row[x].p != nullptr;
      continue;
    }
    row[x] = fresh_element();
    if (x + 1 < x1) {
      row[x + 1] = fresh_element();  // a wide glyph looks at its right neighbour, fresh here
    }
    paint_cell(&row[x], n, vis, x, edge);
    closed = closed && element_closed(&row[x]);
  }
  return closed;
}

void paint_top(const gxplane* n, crender* rvec, int dimx, const cover& c) {
  for (int y = c.y0; y < c.y1; ++y) {
    paint_top_row(n, rvec + static_cast<size_t>(y) * dimx, y, c.x0, c.x1, c.x1);
  }
}

// Paints every plane of p into its vector, top first, each element starting fresh. What the
// topmost plane covers is made fresh as it is painted; only the rest is filled beforehand.
void gxpile_render_internal(gxpile* p, sprixel** stack) {
  const int dimy = static_cast<int>(p->dimy);
  const int dimx = static_cast<int>(p->dimx);
  const gxplane* top = p->top;
  cover c;
  if (top != nullptr && top->sprite == nullptr) {
    c = plane_cover(top, dimy, dimx);
  }
  const crender fresh = fresh_element();
  for (int y = 0; y < dimy; ++y) {
    crender* row = p->crender + static_cast<size_t>(y) * dimx;
    if (y < c.y0 || y >= c.y1) {
      std::fill_n(row, dimx, fresh);
    } else {
      std::fill_n(row, c.x0, fresh);
      std::fill_n(row + c.x1, dimx - c.x1, fresh);
    }
  }
  gxplane* z = p->top;
  if (c.y0 < c.y1) {
    paint_top(top, p->crender, dimx, c);
    z = z->below;
  } else if (top != nullptr && top->sprite == nullptr) {
    z = z->below;  // it covers nothing
  }
  for (; z != nullptr; z = z->below) {
    paint(z, p->crender, dimy, dimx, 0, 0, stack);
  }
}

// ---- rows that changed ----

// Every change to what a pile composites marks the columns it touches in the row it touches
// (pile_damage, plane_changed); a scroll of the standard plane moves the marks and the
// vector's rows up with it. A render then paints again only the marked columns of the marked
// rows, the frame compares and writes only those rows, and the other rows keep what the last
// frame left: the elements composed then, equal to the last frame. With frame_checks set, each
// such render is checked against a painting of the whole pile and each such comparison against
// the last frame.

// True when the pile's render can paint the marked rows alone: the marks describe every change
// since the vector was painted at this size, and no bitmap takes part (painting a bitmap's
// plane acts on the bitmap, not only on the vector).
[[nodiscard]] bool rows_paintable(const gxpile* p, const glyphane* gx) {
  // The unmarked elements were finished against the terminal's default background then.
  if (p->wholly || p->damage == nullptr || p->damagerows != static_cast<int>(p->dimy) ||
      !p->unbitmapped || p->sprixelcache != nullptr ||
      p->bgdefault != gx->tcache.bg_collides_default) {
    return false;
  }
  for (const gxplane* z = p->top; z != nullptr; z = z->below) {
    if (z->sprite != nullptr) {
      return false;
    }
  }
  return true;
}

// Every row of the pile is painted: a render that painted everything is compared and written
// everywhere, and each row's glyphs are counted again by that walk.
void damage_every_row(gxpile* p) {
  for (int y = 0; y < p->damagerows; ++y) {
    p->damage[y] = rowdamage{0, ~uint64_t{0}, 0};
  }
  p->wholly = false;
  p->vecshift = 0;
}

// The chunks [lo, hi) of a row's marks as a mask (hi at most 64).
[[nodiscard]] constexpr uint64_t chunk_mask(unsigned lo, unsigned hi) {
  return (hi >= 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1) & (~uint64_t{0} << lo);
}

// The first run of set bits [lo, hi) of mask m; false when m is 0.
[[nodiscard]] inline bool next_run(uint64_t m, unsigned* lo, unsigned* hi) {
  if (m == 0) {
    return false;
  }
  *lo = static_cast<unsigned>(__builtin_ctzll(m));
  const uint64_t clear = ~(m >> *lo);  // its lowest set bit ends the run
  *hi = clear == 0 ? 64 : *lo + static_cast<unsigned>(__builtin_ctzll(clear));
  return true;
}

// The chunks one of p's rows has.
[[nodiscard]] inline unsigned row_chunks(const gxpile* p) {
  return static_cast<unsigned>((p->dimx - 1) >> p->chunkshift) + 1;
}

// The first column of chunk i of p's rows, never past the last column.
[[nodiscard]] inline int chunk_column(const gxpile* p, unsigned i) {
  return static_cast<int>(std::min<uint64_t>(uint64_t{i} << p->chunkshift, p->dimx));
}

// True when plane z has a glyph crossing the boundary before pile column b of pile row y:
// a wide glyph starting left of b and continuing at b.
[[nodiscard]] bool glyph_crosses(const gxplane* z, int y, int b) {
  const int64_t c = int64_t{b} - z->absx;  // the plane's column at b
  if (c < 1 || c >= z->lenx) {
    return false;
  }
  const gxcell* row = &z->fb[nfbcellidx(z, static_cast<unsigned>(y - z->absy), 0)];
  return gxcell_wide_right_p(&row[c]) || gxcell_wide_left_p(&row[c - 1]);
}

// Widens the chunks [*lo, *hi) of pile row y by whole chunks until no plane's glyph crosses
// either end: a glyph is painted and compared with all its columns, and a wide glyph's room
// depends on the column right of it. A plane whose base cell is wide may show it in any
// column: the whole row then.
void widen_chunks(const gxpile* p, int y, unsigned* lo, unsigned* hi) {
  const unsigned last = row_chunks(p);
  for (bool widened = true; widened;) {
    widened = false;
    for (const gxplane* z = p->top; z != nullptr; z = z->below) {
      if (y < z->absy || int64_t{y} >= int64_t{z->absy} + z->leny) {
        continue;
      }
      if (gxcell_double_wide_p(&z->basecell)) {
        *lo = 0;
        *hi = last;
        return;
      }
      if (*lo > 0 && glyph_crosses(z, y, chunk_column(p, *lo))) {
        --*lo;
        widened = true;
      }
      if (*hi < last && glyph_crosses(z, y, chunk_column(p, *hi))) {
        ++*hi;
        widened = true;
      }
    }
  }
}

// The glyphs the cell writer meets in the columns [x0, x1) of a row of the vector (no glyph
// crosses either end).
[[nodiscard]] unsigned glyphs_met(const crender* row, int x0, int x1) {
  unsigned met = 0;
  for (int x = x0; x < x1; ++x) {
    ++met;
    if (gxcell_wide_left_p(&row[x].c)) {
      x += std::min(row[x].c.width - 1, x1 - 1 - x);
    }
  }
  return met;
}

// True when plane z covers some of the columns [x0, x1) of pile row y.
[[nodiscard]] bool plane_covers(const gxplane* z, int y, int x0, int x1) {
  return y >= z->absy && int64_t{y} < int64_t{z->absy} + z->leny && z->absx < x1 &&
         int64_t{z->absx} + z->lenx > x0;
}

// paint for the columns [x0, x1) of pile row y alone, into that row of the vector, whose
// elements there planes above z have painted.
void paint_span(const gxplane* z, crender* row, int cols, int y, int x0, int x1) {
  if (y < z->absy || int64_t{y} >= int64_t{z->absy} + z->leny) {
    return;
  }
  const int64_t right = int64_t{z->absx} + z->lenx;
  const int64_t from = std::max<int64_t>(x0, z->absx);
  const int64_t to = std::min<int64_t>(x1, right);
  const int edge = static_cast<int>(std::min<int64_t>(cols, right));
  const gxcell* vis =
      &z->fb[nfbcellidx(z, static_cast<unsigned>(y - z->absy), 0)] + (from - z->absx);
  for (int64_t x = from; x < to; ++x, ++vis) {
    crender* cr = &row[x];
    if (!element_closed(cr) && (!element_fresh_p(cr) || !paint_fresh(cr, z, vis))) {
      paint_cell(cr, z, vis, static_cast<int>(x), edge);
    }
  }
}

// Paints the columns [x0, x1) of pile row y from fresh elements, as gxpile_render_internal
// paints the whole pile: the topmost plane over the columns makes its elements fresh as it
// paints them, the rest is filled beforehand.
void paint_columns(const gxpile* p, int y, int x0, int x1) {
  const int cols = static_cast<int>(p->dimx);
  crender* row = p->crender + static_cast<size_t>(y) * cols;
  const crender fresh = fresh_element();
  const gxplane* z = p->top;
  while (z != nullptr && !plane_covers(z, y, x0, x1)) {
    z = z->below;
  }
  if (z == nullptr) {
    std::fill(row + x0, row + x1, fresh);
    return;
  }
  const int64_t right = int64_t{z->absx} + z->lenx;
  const int from = static_cast<int>(std::max<int64_t>(x0, z->absx));
  const int to = static_cast<int>(std::min<int64_t>(x1, right));
  std::fill(row + x0, row + from, fresh);
  std::fill(row + to, row + x1, fresh);
  const bool closed =
      paint_top_row(z, row, y, from, to, static_cast<int>(std::min<int64_t>(cols, right)));
  if (closed && from == x0 && to == x1) {
    return;  // an opaque plane over all the columns: the planes below show nothing there
  }
  for (z = z->below; z != nullptr; z = z->below) {
    paint_span(z, row, cols, y, x0, x1);
  }
}

// Paints the marked chunks of each row again, widened so that no glyph crosses their ends,
// after the vector's rows moved up as far as the standard plane scrolled. A chunk painted for
// the first time since the last frame no longer counts in its row's glyphs: the frame's walk
// counts it again.
void paint_damaged_rows(gxpile* p) {
  const int rows = static_cast<int>(p->dimy);
  const int cols = static_cast<int>(p->dimx);
  if (p->vecshift > 0) {
    // The rows that enter at the bottom are marked whole: they are painted below.
    const int k = std::min(p->vecshift, rows);
    memmove(p->crender, p->crender + static_cast<size_t>(k) * cols,
            static_cast<size_t>(rows - k) * cols * sizeof(crender));
    p->vecshift = 0;
  }
  const uint64_t chunks = chunk_mask(0, row_chunks(p));
  for (int y = 0; y < rows; ++y) {
    rowdamage* r = &p->damage[y];
    const crender* row = p->crender + static_cast<size_t>(y) * cols;
    unsigned lo = 0;
    unsigned hi = 0;
    for (uint64_t left = r->marked & chunks; next_run(left, &lo, &hi);) {
      widen_chunks(p, y, &lo, &hi);
      const uint64_t span = chunk_mask(lo, hi);
      left &= ~span;
      unsigned flo = 0;
      unsigned fhi = 0;
      if ((chunks & ~(span & ~r->painted)) == 0) {
        r->starts = 0;  // every chunk of the row counts anew
      }
      for (uint64_t fresh = span & ~r->painted; r->starts != 0 && next_run(fresh, &flo, &fhi);) {
        r->starts -= glyphs_met(row, chunk_column(p, flo), chunk_column(p, fhi));
        fresh &= ~chunk_mask(flo, fhi);
      }
      r->painted |= span;
      paint_columns(p, y, chunk_column(p, lo), chunk_column(p, hi));
    }
    r->marked = 0;
  }
}

// ---- frames of unchanged piles ----

// A pile none of whose planes changed since its last good frame composes the same vector
// again: its render keeps the vector that frame left. When the terminal still shows that
// frame (the last frame kept the generation the frame gave it), nothing is damaged either:
// the frame skips the comparison and the cell walks, counting the elisions the walk would
// have made, and writes what any frame without damage writes (frame_quiet). With
// frame_checks set each such skip is checked against the full work, which must find nothing
// to do.

// True when the pile's vector stands for a fresh painting: nothing it composites changed
// since it was painted and the frame made of that painting went out whole.
[[nodiscard]] bool paint_reusable(const gxpile* p, const glyphane* gx) {
  return !p->changed && p->settled && p->sprixelcache == nullptr && p->crender != nullptr &&
         p->dimy > 0 && p->dimx > 0 && p->crenderlen == size_t{p->dimy} * p->dimx &&
         p->bgdefault == gx->tcache.bg_collides_default && frame_checks_ready(p);
}

}  // namespace

namespace {

// Marks the rows every plane of p but s covers: those stay where they are while s scrolls.
void damage_other_planes(gxpile* p, const gxplane* s) {
  for (const gxplane* z = p->top; z != nullptr; z = z->below) {
    if (z != s) {
      plane_changed(z);
    }
  }
}

}  // namespace

void pile_scrolled(gxplane* s, int rows) {
  gxpile* p = s->pile;
  p->changed = true;
  if (rows <= 0) {
    return;
  }
  const int dimy = p->damagerows;
  if (p->damage == nullptr || dimy != static_cast<int>(p->dimy) || s->absy != 0 || s->absx != 0 ||
      s->leny != p->dimy || s->lenx != p->dimx) {
    // The plane does not cover the pile as its rows do: the terminal's scroll would move
    // rows the plane does not hold, so every row is painted and compared again.
    p->wholly = true;
    return;
  }
  // What other planes put in the rows they cover moves up with the vector's rows: those rows
  // change, and the rows those planes cover now, where the scrolled rows arrive.
  damage_other_planes(p, s);
  const int k = std::min(rows, dimy);
  memmove(p->damage, p->damage + k, static_cast<size_t>(dimy - k) * sizeof(rowdamage));
  for (int y = dimy - k; y < dimy; ++y) {
    // Painted whole: nothing of what the vector holds there now counts.
    p->damage[y] = rowdamage{~uint64_t{0}, ~uint64_t{0}, 0};
  }
  damage_other_planes(p, s);
  p->vecshift = std::min(dimy, p->vecshift + k);
}

// ==== 2. rasterizing a pile ====

namespace {

// The first frame after the program continued from a suspension: the terminal lost the
// screen, the hidden cursor and the palette while the user's shell had it (the input thread
// set the modes again). The palette is pushed and programmed again, and the screen redrawn
// as glyphane_refresh redraws it.
[[nodiscard]] int redraw_after_resume(glyphane* gx) {
  const tinfo* ti = &gx->tcache;
  fbuf* f = &gx->rstate.f;
  fbuf_reset(f);
  if (const char* push = get_escape(ti, ESCAPE_SAVECOLORS); push && fbuf_emit(f, push)) {
    return -1;
  }
  if (gx->cursory < 0 && emit_if(f, get_escape(ti, ESCAPE_CIVIS))) {
    return -1;
  }
  if (fbuf_flush(f, gx->ttyfp)) {
    return -1;
  }
  if (ti->palette_changed) {
    std::fill(std::begin(gx->palette_damage), std::end(gx->palette_damage), true);
  }
  return glyphane_refresh(gx, nullptr, nullptr);
}

}  // namespace

extern "C" GXAPI int gxpile_rasterize(gxplane* n) noexcept {
  if (n == nullptr || n->pile == nullptr || n->pile->gx == nullptr) {
    logerror("no plane to rasterize");
    return -1;
  }
  gxpile* p = n->pile;
  glyphane* gx = p->gx;
  if (gx->tcache.resumed.exchange(false)) {
    (void)redraw_after_resume(gx);
  }
  const timespec start = monotonic_now();
  bool stored = true;
  if (prepare_frame(n, &stored)) {
    p->settled = false;
    return -1;
  }
  const timespec rasterdone = monotonic_now();
  const int bytes = glyphane_rasterize(gx, p, &gx->rstate.f);
  const timespec writedone = monotonic_now();
  settle_pile(gx, p, bytes >= 0 && stored);
  mutex_guard sl(&gx->stats.lock);
  update_raster_bytes(&gx->stats.s, bytes);
  update_raster_stats(&rasterdone, &start, &gx->stats.s);
  update_write_stats(&writedone, &rasterdone, &gx->stats.s, bytes);
  return bytes < 0 ? -1 : 0;
}

// ---- 2a. the damage ----

namespace {

// The standard plane scrolled k rows since the last frame: the terminal is about to be
// scrolled to match, so the model scrolls with it. The rows that leave release their
// clusters. The rows that enter are blank lines from the terminal, or with a bottom margin
// the margin's rows, which hold whatever they hold: those are written again.
void scroll_lastframe(glyphane* gx, int k) {
  if (k <= 0 || gx->lastframe == nullptr) {
    return;
  }
  ++gx->lfgen;
  const unsigned rows = std::min(static_cast<unsigned>(k), gx->lfdimy);
  const size_t rowcells = gx->lfdimx;
  for (size_t i = 0; i < rows * rowcells; ++i) {
    cell_release_pool(&gx->pool, &gx->lastframe[i]);
  }
  memmove(gx->lastframe, gx->lastframe + rows * rowcells,
          (gx->lfdimy - rows) * rowcells * sizeof(gxcell));
  gxcell* entering = gx->lastframe + (gx->lfdimy - rows) * rowcells;
  memset(entering, 0, rows * rowcells * sizeof(gxcell));
  if (gx->margin_b > 0) {
    for (size_t i = 0; i < rows * rowcells; ++i) {
      entering[i].channels = UNKNOWN_CHANNELS;
    }
  }
}

// The pile's render vector must describe the last frame's size before it is compared with
// it; a pile rendered before the terminal last changed size is rendered again.
[[nodiscard]] bool pile_matches_lastframe(const gxpile* p, const glyphane* gx) {
  return p->crender != nullptr && p->dimy == gx->lfdimy && p->dimx == gx->lfdimx &&
         p->crenderlen == size_t{p->dimy} * p->dimx;
}

// Transparent channels become the default colour; a high-contrast foreground takes white or
// black, whichever stands out against the background, weighted 3 to 1 with its own colour.
void lock_in_highcontrast(const tinfo* ti, crender* cr) {
  gxcell* c = &cr->c;
  uint32_t fg = gxchannels_fchannel(c->channels);
  uint32_t bg = gxchannels_bchannel(c->channels);
  if (gxchannel_alpha(fg) == GXALPHA_TRANSPARENT) {
    fg &= ~(GXCHANNEL_NOTDEFAULT_BIT | GXCHANNEL_ALPHA_MASK);
  }
  if (gxchannel_alpha(bg) == GXALPHA_TRANSPARENT) {
    bg &= ~(GXCHANNEL_NOTDEFAULT_BIT | GXCHANNEL_ALPHA_MASK);
  }
  if (cr->s.highcontrast && !gxchannel_default_p(fg)) {
    const uint32_t bgrgb = gxchannel_default_p(bg) ? ti->bg_collides_default & GXCHANNEL_RGB_MASK
                                                   : bg & GXCHANNEL_RGB_MASK;
    const unsigned sum = (bgrgb >> 16u) + ((bgrgb >> 8u) & 0xffu) + (bgrgb & 0xffu);
    const unsigned contrast = sum < 320 ? 0xffu : 0u;
    const unsigned r = (3 * contrast + gxchannel_r(fg)) / 4;
    const unsigned g = (3 * contrast + gxchannel_g(fg)) / 4;
    const unsigned b = (3 * contrast + gxchannel_b(fg)) / 4;
    fg = (fg & ~GXCHANNEL_RGB_MASK) | (r << 16u) | (g << 8u) | b;
    unsigned blends = cr->s.hcfgblends;
    fg = channels_blend(fg, cr->hcfg, &blends);
    // Done: a second pass over the same vector must not contrast the result again.
    cr->s.highcontrast = 0;
  }
  c->channels = gxchannels_combine(fg, bg);
}

// The text of a composed cell: its long clusters live in the pool of the plane that won it.
[[nodiscard]] const char* composed_text(const crender* cr) {
  return cell_extended_gcluster(cr->p, &cr->c);
}

// True when the last-frame cell (its long cluster in pool) already shows the composed one:
// the same styles, channels, width and text. Widths are compared too: an empty cell and the
// right part of a wide glyph hold the same (empty) text, but writing the glyph's left part
// blanks both on a terminal.
[[nodiscard]] bool cells_agree(const egcpool* pool, const gxcell* lf, const crender* cr) {
  const gxcell* c = &cr->c;
  if (lf->stylemask != c->stylemask || lf->channels != c->channels || lf->width != c->width) {
    return false;
  }
  if (cell_simple_p(lf) && cell_simple_p(c)) {
    return lf->gcluster == c->gcluster;
  }
  return strcmp(egcpool_extended_gcluster(pool, lf), composed_text(cr)) == 0;
}

// Copies the composed cell into the last-frame cell unless they already agree; true when
// they differed. A long cluster that cannot be stored leaves the cell empty and clears
// *stored.
[[nodiscard]] bool cellcmp_and_dupfar(egcpool* pool, gxcell* lf, const crender* cr, bool* stored) {
  const gxcell* c = &cr->c;
  if (cells_agree(pool, lf, cr)) {
    return false;
  }
  cell_release_pool(pool, lf);
  lf->stylemask = c->stylemask;
  lf->channels = c->channels;
  lf->width = c->width;
  if (cell_simple_p(c)) {
    lf->gcluster = c->gcluster;
  } else {
    const char* egc = composed_text(cr);
    const int off = egcpool_stash(pool, egc, strlen(egc));
    lf->gcluster = off < 0 ? 0 : CELL_POOLED_MARK + static_cast<uint32_t>(off);
    if (off < 0) {
      *stored = false;
    }
  }
  return true;
}

// True when a channel pair holds a transparent channel.
[[nodiscard]] inline bool transparent_channel_p(uint64_t channels) {
  constexpr uint64_t alphas = (uint64_t{GXCHANNEL_ALPHA_MASK} << 32u) | GXCHANNEL_ALPHA_MASK;
  constexpr uint64_t transparent = (uint64_t{GXALPHA_TRANSPARENT} << 32u) | GXALPHA_TRANSPARENT;
  const uint64_t a = channels & alphas;
  return (a & 0xffffffff00000000ull) == (transparent & 0xffffffff00000000ull) ||
         (a & 0xffffffffull) == (transparent & 0xffffffffull);
}

// cells_agree for two inline clusters, which need no pool (the backstop byte, always 0,
// aside).
[[nodiscard]] inline bool cells_agree_simple(const gxcell* lf, const gxcell* c) {
  uint64_t wl = 0;
  uint64_t wc = 0;
  memcpy(&wl, lf, sizeof(wl));  // cluster word, backstop, width and styles
  memcpy(&wc, c, sizeof(wc));
  constexpr uint64_t backstop = uint64_t{0xff} << 32u;
  return ((wl ^ wc) & ~backstop) == 0 && lf->channels == c->channels;
}

// cellcmp_and_dupfar for two inline clusters: the last-frame cell takes the composed one
// unless they agree.
[[nodiscard]] inline bool cellcmp_simple(gxcell* lf, const gxcell* c) {
  if (cells_agree_simple(lf, c)) {
    return false;
  }
  lf->gcluster = c->gcluster;
  lf->width = c->width;
  lf->stylemask = c->stylemask;
  lf->channels = c->channels;
  return true;
}

// The columns of a wide glyph show its colours and styles whatever the planes composed for
// them; the terminal cannot show anything else there. Each is compared on its own.
void postpaint_wide(gxcell* lastframe, int dimx, crender* rvec, size_t idx, int* x, egcpool* pool,
                    bool* stored) {
  const crender* cr = &rvec[idx];
  const unsigned width = cr->c.width;
  for (unsigned i = 1; i < width && *x + 1 < dimx; ++i) {
    ++*x;
    crender* cont = &rvec[idx + i];
    cont->p = cr->p;
    cont->c.stylemask = cr->c.stylemask;
    cont->c.channels = cr->c.channels;
    cont->c.gcluster = 0;
    cont->c.width = cr->c.width;
    if (cellcmp_and_dupfar(pool, &lastframe[idx + i], cont, stored)) {
      cont->s.damaged = 1;
    }
  }
}

// One element of postpaint: finished, compared with its last-frame cell and marked damaged
// when they differ; a wide glyph takes its other columns with it (*x moves past them).
[[gnu::always_inline]] inline void postpaint_cell(const tinfo* ti, gxcell* lastframe, int dimx,
                                                  crender* rvec, int y, int* x, egcpool* pool,
                                                  bool* stored, bool checks) {
  const size_t idx = static_cast<size_t>(y) * dimx + *x;
  crender* cr = &rvec[idx];
  gxcell* lf = &lastframe[idx];
  const bool locked = cr->s.highcontrast || transparent_channel_p(cr->c.channels);
  if (locked) {
    lock_in_highcontrast(ti, cr);  // otherwise it would leave the channels as they are
  }
  if (checks) {
    check_postpaint_cell(ti, pool, lf, cr, locked, y, *x);
  }
  const bool differs = cell_simple_p(lf) && cell_simple_p(&cr->c)
                           ? cellcmp_simple(lf, &cr->c)
                           : cellcmp_and_dupfar(pool, lf, cr, stored);
  if (differs) {
    if (cr->sprixel == nullptr) {
      cr->s.damaged = 1;
    } else if (!cr->s.p_beats_sprixel &&
               sprixel_state(cr->sprixel, y, *x) != SPRIXCELL_OPAQUE_SIXEL) {
      cr->s.damaged = 1;
    }
  }
  if (gxcell_wide_left_p(&cr->c)) {
    postpaint_wide(lastframe, dimx, rvec, idx, x, pool, stored);
  }
}

}  // namespace

namespace {

// postpaint of the marked columns of the marked rows of p alone: the other elements are the
// last frame's already.
void postpaint_rows(const tinfo* ti, gxcell* lastframe, const gxpile* p, egcpool* pool,
                    bool* stored) {
  bool allstored = true;
  const bool checks = frame_checks;
  const int dimx = static_cast<int>(p->dimx);
  for (int y = 0; y < p->damagerows; ++y) {
    unsigned lo = 0;
    unsigned hi = 0;
    for (uint64_t left = p->damage[y].painted; next_run(left, &lo, &hi);) {
      left &= ~chunk_mask(lo, hi);
      const int x1 = chunk_column(p, hi);
      for (int x = chunk_column(p, lo); x < x1; ++x) {
        postpaint_cell(ti, lastframe, dimx, p->crender, y, &x, pool, &allstored, checks);
      }
    }
  }
  *stored = allstored;
}

// True when the frame about to be made of p needs to compare only the marked rows: the
// pile's last frame went out whole, the last frame is still the one it left, and the marks
// hold every change since.
[[nodiscard]] bool rows_comparable(const gxpile* p, const glyphane* gx) {
  return p->lastgood && p->lfgen == gx->lfgen && gx->last_pile == p && !p->wholly &&
         p->damage != nullptr && p->damagerows == static_cast<int>(p->dimy) && p->unbitmapped &&
         p->sprixelcache == nullptr && p->bgdefault == gx->tcache.bg_collides_default;
}

}  // namespace

void postpaint(const tinfo* ti, gxcell* lastframe, int dimy, int dimx, crender* rvec, egcpool* pool,
               bool* stored) {
  bool allstored = true;
  const bool checks = frame_checks;
  for (int y = 0; y < dimy; ++y) {
    for (int x = 0; x < dimx; ++x) {
      postpaint_cell(ti, lastframe, dimx, rvec, y, &x, pool, &allstored, checks);
    }
  }
  if (stored != nullptr) {
    *stored = allstored;
  }
}

namespace {

// True when the frame about to be made of p finds nothing damaged: its vector is settled, the
// last frame is still the one its last good frame left, and nothing else is pending.
[[nodiscard]] bool frame_quiet(const gxpile* p, const glyphane* gx) {
  return p->settled && p->lfgen == gx->lfgen && gx->last_pile == p && p->scrolls == 0 &&
         p->sprixelcache == nullptr && p->bgdefault == gx->tcache.bg_collides_default &&
         frame_checks_ready(p);
}

// Brings the last frame in step with the rendered pile before its cells are written: the
// pending scroll first (the frame scrolls the terminal likewise), then the comparison, unless
// the frame is quiet. *stored is cleared when a long cluster could not be stored.
[[nodiscard]] int prepare_frame(gxplane* n, bool* stored) {
  gxpile* p = n->pile;
  glyphane* gx = p->gx;
  *stored = true;
  if (!pile_matches_lastframe(p, gx)) {
    if (gxpile_render(n) || !pile_matches_lastframe(p, gx)) {
      logerror("pile %p doesn't match the %ux%u frame", static_cast<void*>(p), gx->lfdimy,
               gx->lfdimx);
      p->quiet = false;
      return -1;
    }
  }
  p->quiet = frame_quiet(p, gx);
  if (p->quiet) {
    if (frame_checks) {
      check_quiet_frame(gx, p);
    }
    return 0;
  }
  p->rowframe = rows_comparable(p, gx);  // before the scroll renews the last frame
  scroll_lastframe(gx, p->scrolls);
  if (p->rowframe) {
    ++gx->paths.rowframes;
    postpaint_rows(&gx->tcache, gx->lastframe, p, &gx->pool, stored);
    if (frame_checks) {
      check_row_postpaint(gx, p);
    }
  } else {
    postpaint(&gx->tcache, gx->lastframe, static_cast<int>(p->dimy), static_cast<int>(p->dimx),
              p->crender, &gx->pool, stored);
  }
  p->lfgen = ++gx->lfgen;
  return 0;
}

// ---- 2b. the write ----

// Writes the frame of p with the terminal cursor kept; p becomes the pile rasterized last.
[[nodiscard]] int glyphane_rasterize(glyphane* gx, gxpile* p, fbuf* f) {
  const int ret = raster_and_write(gx, p, f, true);
  fbuf_reset(f);
  gx->last_pile = p;
  return ret;
}

// Draws the bitmaps that want drawing after the frame was written; the first failure ends
// the loop.
void draw_late_sprixels(glyphane* gx, gxpile* p) {
  const tinfo* ti = &gx->tcache;
  if (ti->pixel_draw_late == nullptr) {
    return;
  }
  for (sprixel* s = p->sprixelcache; s != nullptr; s = s->next) {
    if ((s->invalidated == SPRIXEL_UNSEEN || s->invalidated == SPRIXEL_INVALIDATED) &&
        s->n != nullptr) {
      if (ti->pixel_draw_late(ti, s, s->n->absy + gx->margin_t, s->n->absx + gx->margin_l) < 0) {
        return;
      }
    }
  }
}

}  // namespace

int raster_and_write(glyphane* gx, gxpile* p, fbuf* f, bool cursor) {
  const tinfo* ti = &gx->tcache;
  fbuf_reset(f);
  const char* bsum = get_escape(ti, ESCAPE_BSUM);
  unsigned asu = 0;
  if (bsum != nullptr) {
    if (fbuf_emit(f, bsum)) {
      return -1;
    }
    asu = 1;
  }
  const bool shown = cursor && gx->cursory >= 0 && gx->cursorx >= 0;
  if (shown && emit_if(f, get_escape(ti, ESCAPE_CIVIS))) {
    return -1;
  }
  if (glyphane_rasterize_inner(gx, p, f, &asu) < 0) {
    return -1;
  }
  if (shown) {
    // Whether or not the cursor could be hidden, it goes back to its place.
    if (goto_location(gx, f, gx->cursory + gx->margin_t, gx->cursorx + gx->margin_l,
                      gx->rstate.lastsrcp) ||
        emit_if(f, get_escape(ti, ESCAPE_CNORM))) {
      return -1;
    }
  } else if (cursor && gx->rstate.logendy >= 0) {
    if (goto_location(gx, f, gx->rstate.logendy, gx->rstate.logendx, gx->rstate.lastsrcp)) {
      return -1;
    }
  }
  size_t start = 0;
  if (bsum != nullptr) {
    if (asu) {
      ++gx->stats.s.appsync_updates;
    } else {
      start = strlen(bsum);  // a small frame goes without the bracket
    }
  }
  int ret = 0;
  if (f->used > start) {
    sigset_t old;
    const bool blocked = block_signals(&old) == 0;
    if (blocking_write(fileno(gx->ttyfp), f->buf + start, f->used - start)) {
      ret = -1;
    }
    if (blocked) {
      unblock_signals(&old);
    }
  }
  draw_late_sprixels(gx, p);
  if (ret < 0) {
    return -1;
  }
  const uint64_t written = f->used - start;
  return written > INT_MAX ? INT_MAX : static_cast<int>(written);
}

// ---- 2c. the frame ----

namespace {

// Default colours and no styles, before the terminal erases or scrolls in blank cells.
[[nodiscard]] int plain_pen(glyphane* gx, fbuf* f) {
  const gxcell plain{};
  return term_setpen(gx, f, &plain);
}

// Reprograms the palette entries the application changed, when the terminal allows it. A
// failure ends the step without failing the frame.
void update_palette(glyphane* gx, fbuf* f) {
  tinfo* ti = &gx->tcache;
  const char* initc = get_escape(ti, ESCAPE_INITC);
  if (!ti->caps.can_change_colors || initc == nullptr) {
    return;
  }
  bool changed = false;
  for (int i = 0; i < 256; ++i) {
    if (!gx->palette_damage[i]) {
      continue;
    }
    const uint32_t ch = gx->palette.chans[i];
    const char* seq = tiparm(initc, i, gxchannel_r(ch) * 1000 / 255, gxchannel_g(ch) * 1000 / 255,
                             gxchannel_b(ch) * 1000 / 255);
    if (seq == nullptr || fbuf_emit(f, seq)) {
      return;
    }
    gx->palette_damage[i] = false;
    changed = true;
    if (!ti->palette_changed) {
      // From now on giving the terminal back resets its palette.
      ti->palette_changed = true;
      termdesc_prepare_restore(ti);
    }
  }
  // xterm 379 shows the new colours of the cells on screen only when more output follows
  // the OSC 4 in the same write. A frame that changes nothing else gets the cursor hiding
  // already in force (when the cursor is shown, the frame ends with its own escapes).
  if (changed && gx->cursory < 0) {
    (void)emit_if(f, get_escape(ti, ESCAPE_CIVIS));
  }
}

}  // namespace

int emit_scrolls(const tinfo* ti, int count, fbuf* f) {
  const char* indn = get_escape(ti, ESCAPE_INDN);
  if (count >= 2 && indn != nullptr) {
    return append_escape(f, indn, count);
  }
  const char* ind = get_escape(ti, ESCAPE_IND);
  for (int i = 0; i < count; ++i) {
    // Without IND a vertical tab scrolls from the last row just as a line feed does.
    if (ind ? fbuf_emit(f, ind) : (fbuf_putc(f, '\v') < 0 ? -1 : 0)) {
      return -1;
    }
  }
  return 0;
}

namespace {

// Scrolls the terminal by the rows the standard plane scrolled since the last frame (the
// last frame was scrolled to match just before it was compared). The count is consumed here,
// whatever happens next, so that the model never scrolls twice.
[[nodiscard]] int rasterize_scrolls(glyphane* gx, gxpile* p, fbuf* f) {
  const int k = p->scrolls;
  p->scrolls = 0;
  if (k <= 0) {
    return 0;
  }
  logdebug("order-%d scroll", k);
  rasterstate* rs = &gx->rstate;
  if (rs->logendy >= 0) {
    rs->logendy -= k;
    if (rs->logendy < 0) {
      rs->logendy = 0;
      rs->logendx = 0;
    }
  }
  if (gx->tcache.pixel_scroll != nullptr) {
    gx->tcache.pixel_scroll(p, &gx->tcache, k);
  }
  // Line feeds scroll only on the terminal's last row, which lies below the bottom margin.
  int64_t lastrow = int64_t{gx->margin_t} + p->dimy + gx->margin_b - 1;
  if (gx->tcache.dimy > 0) {
    lastrow = std::min<int64_t>(lastrow, int64_t{gx->tcache.dimy} - 1);
  }
  if (goto_location(gx, f, static_cast<int>(std::max<int64_t>(lastrow, 0)), 0, nullptr)) {
    return -1;
  }
  // Terminals fill the lines that scroll in with the current background (some with the
  // current styles too), whether or not they admit to it: make both plain, as the model's new
  // rows are.
  if (plain_pen(gx, f)) {
    return -1;
  }
  return emit_scrolls(&gx->tcache, k, f);
}

// The render vector outlives the bitmaps it points at: a pile rasterized again without a new
// render must not find a freed one there.
void forget_sprixel(gxpile* p, const sprixel* s) {
  for (size_t i = 0; i < p->crenderlen; ++i) {
    if (p->crender[i].sprixel == s) {
      p->crender[i].sprixel = nullptr;
    }
  }
}

// Bitmaps before the glyphs: hidden ones scrubbed and freed, invalidated ones refreshed,
// new, moved and redrawn ones drawn. scrolled is the rows the terminal scrolled in this
// frame. The bytes appended, or -1.
[[nodiscard]] int64_t clean_sprixels(glyphane* gx, gxpile* p, fbuf* f, int scrolled) {
  int64_t bytes = 0;
  const tinfo* ti = &gx->tcache;
  sprixel* s = p->sprixelcache;
  while (s != nullptr) {
    sprixel* next = s->next;
    loginfo("Phase 1 sprixel %u state %d loc %d/%d", s->id, s->invalidated, s->n ? s->n->absy : -1,
            s->n ? s->n->absx : -1);
    if (s->invalidated == SPRIXEL_HIDE) {
      const int r = sprite_scrub(gx, p, s);
      if (r < 0) {
        return -1;
      }
      if (r > 0) {
        forget_sprixel(p, s);
        sprixel_unlink(p, s);
        sprixel_free(s);
        s = next;
        continue;
      }
    }
    if (s->invalidated == SPRIXEL_MOVED) {
      if (p != gx->last_pile) {
        s->invalidated = SPRIXEL_UNSEEN;
      } else if (s->n != nullptr && s->n->absx == s->movedfromx &&
                 s->movedfromy - s->n->absy == scrolled) {
        // The move was only the scroll the terminal has already made.
        s->invalidated = SPRIXEL_INVALIDATED;
      }
    }
    bool redraw = false;
    switch (s->invalidated) {
      case SPRIXEL_INVALIDATED:
        if (ti->pixel_refresh != nullptr) {
          ti->pixel_refresh(p, s);
        } else {
          redraw = true;
        }
        break;
      case SPRIXEL_QUIESCENT:
        if (p == gx->last_pile) {
          ++gx->stats.s.sprixelelisions;
        } else {
          s->invalidated = SPRIXEL_UNSEEN;
          redraw = true;
        }
        break;
      case SPRIXEL_MOVED:
      case SPRIXEL_UNSEEN:
        redraw = true;
        break;
      default:
        ++gx->stats.s.sprixelelisions;
        break;
    }
    if (redraw) {
      const int r = sprite_redraw(gx, p, s, f, gx->margin_t, gx->margin_l);
      if (r < 0) {
        return -1;
      }
      bytes += r;
    }
    s = next;
  }
  return bytes;
}

// Bitmaps after the first glyphs: invalidated ones drawn, loaded ones placed, hidden ones
// removed. The bytes appended, or -1.
[[nodiscard]] int64_t rasterize_sprixels(glyphane* gx, gxpile* p, fbuf* f) {
  int64_t bytes = 0;
  const tinfo* ti = &gx->tcache;
  sprixel* s = p->sprixelcache;
  while (s != nullptr) {
    sprixel* next = s->next;
    if (s->invalidated == SPRIXEL_INVALIDATED && ti->pixel_draw != nullptr) {
      const int r = sprite_draw(ti, p, s, f, gx->margin_t, gx->margin_l);
      if (r < 0) {
        return -1;
      }
      if (r > 0) {
        bytes += r;
        gx->rstate.hardcursorpos = true;
      }
    } else if (s->invalidated == SPRIXEL_LOADED && ti->pixel_commit != nullptr) {
      if (s->n == nullptr ||
          goto_location(gx, f, s->n->absy + gx->margin_t, s->n->absx + gx->margin_l, nullptr)) {
        return -1;
      }
      if (sprite_commit(ti, f, s, ti->sixel_maxy_pristine == 0) < 0) {
        return -1;
      }
      gx->rstate.hardcursorpos = true;
    } else if (s->invalidated == SPRIXEL_HIDE && ti->pixel_remove != nullptr) {
      if (sprite_destroy(ti, p, f, s) < 0) {
        return -1;
      }
    }
    s = next;
  }
  return bytes;
}

}  // namespace

int glyphane_rasterize_inner(glyphane* gx, gxpile* p, fbuf* f, unsigned* asu) {
  logdebug("pile %p ymax: %d xmax: %d", static_cast<void*>(p),
           static_cast<int>(p->dimy) + gx->margin_t, static_cast<int>(p->dimx) + gx->margin_l);
  update_palette(gx, f);
  const int scrolled = std::max(p->scrolls, 0);
  if (rasterize_scrolls(gx, p, f)) {
    return -1;
  }
  logdebug("Sprixel phase 1");
  const int64_t bytes1 = clean_sprixels(gx, p, f, scrolled);
  if (bytes1 < 0) {
    return -1;
  }
  logdebug("Glyph phase 1");
  bool deferred = false;
  uint64_t visited = 0;
  if (rasterize_core(gx, p, f, 0, &deferred, &visited)) {
    return -1;
  }
  p->elisions = visited;
  logdebug("Sprixel phase 2");
  const int64_t bytes2 = rasterize_sprixels(gx, p, f);
  if (bytes2 < 0) {
    return -1;
  }
  if (bytes1 + bytes2 > 0) {
    mutex_guard sl(&gx->stats.lock);
    gx->stats.s.sprixelbytes += static_cast<uint64_t>(bytes1 + bytes2);
  }
  logdebug("Glyph phase 2");
  // Only cells where a plane beats a bitmap wait for this phase (a bitmap drawn in phase 2
  // may also have damaged cells through its back end).
  if ((deferred || bytes2 > 0) && rasterize_core(gx, p, f, 1)) {
    return -1;
  }
  if (*asu && f->used > 511) {
    const char* esum = get_escape(&gx->tcache, ESCAPE_ESUM);
    if (esum == nullptr || fbuf_emit(f, esum)) {
      *asu = 0;
    }
  } else {
    *asu = 0;
  }
  return f->used > INT_MAX ? -1 : static_cast<int>(f->used);
}

// ---- 2d. the cell writer ----

namespace {

// The styles the terminal can show: those whose escape to turn them on it has.
[[nodiscard]] unsigned showable_styles(const tinfo* ti) {
  struct style_on {
    unsigned style;
    escape_e on;
  };
  static constexpr style_on kStyles[] = {
      {GXSTYLE_BOLD, ESCAPE_BOLD},       {GXSTYLE_ITALIC, ESCAPE_SITM},
      {GXSTYLE_STRUCK, ESCAPE_SMXX},     {GXSTYLE_UNDERLINE, ESCAPE_SMUL},
      {GXSTYLE_UNDERCURL, ESCAPE_SMULX},
  };
  unsigned shown = 0;
  for (const style_on& s : kStyles) {
    if (get_escape(ti, s.on) != nullptr) {
      shown |= s.style;
    }
  }
  return shown;
}

// The styles of one cell. A style the terminal cannot show is taken as off, so that (say) a
// curly underline after a plain one turns the plain one off rather than leaving it on.
[[nodiscard]] int term_setstyles(glyphane* gx, fbuf* f, uint16_t wanted) {
  if (wanted == gx->rstate.curattr) {
    return 0;  // the styles in effect are all shown ones, so nothing changes
  }
  const tinfo* ti = &gx->tcache;
  const unsigned targ = wanted & showable_styles(ti);
  const unsigned cur = gx->rstate.curattr;
  const unsigned changed = cur ^ targ;
  int ret = 0;
  if (changed & GXSTYLE_BOLD) {
    ret |= emit_if(f, get_escape(ti, (targ & GXSTYLE_BOLD) ? ESCAPE_BOLD : ESCAPE_NOBOLD));
  }
  // Italic and struck: with no escape to turn the style on, only turning it off is written.
  struct onoff {
    unsigned style;
    escape_e on, off;
  };
  for (const onoff& s : {onoff{GXSTYLE_ITALIC, ESCAPE_SITM, ESCAPE_RITM},
                         onoff{GXSTYLE_STRUCK, ESCAPE_SMXX, ESCAPE_RMXX}}) {
    if ((changed & s.style) == 0) {
      continue;
    }
    if (get_escape(ti, s.on) != nullptr) {
      ret |= emit_if(f, get_escape(ti, (targ & s.style) ? s.on : s.off));
    } else if ((targ & s.style) == 0) {
      ret |= emit_if(f, get_escape(ti, s.off));
    }
  }
  if (targ & GXSTYLE_UNDERLINE) {
    ret |= term_setstyle(f, cur, targ, GXSTYLE_UNDERLINE, get_escape(ti, ESCAPE_SMUL),
                         get_escape(ti, ESCAPE_RMUL));
  } else if (targ & GXSTYLE_UNDERCURL) {
    ret |= term_setstyle(f, cur, targ, GXSTYLE_UNDERCURL, get_escape(ti, ESCAPE_SMULX),
                         get_escape(ti, ESCAPE_SMULNOX));
  } else {
    ret |= term_setstyle(f, cur, targ, GXSTYLE_UNDERLINE | GXSTYLE_UNDERCURL, nullptr,
                         get_escape(ti, ESCAPE_RMUL));
  }
  gx->rstate.curattr = static_cast<uint16_t>(targ);
  return ret ? -1 : 0;
}

}  // namespace

int term_setstyle(fbuf* f, unsigned cur, unsigned targ, unsigned stylebit, const char* ton,
                  const char* toff) {
  if ((targ & stylebit) == (cur & stylebit)) {
    return 0;
  }
  return emit_if(f, (targ & stylebit) ? ton : toff);
}

int raster_defaults(glyphane* gx, bool fgdef, bool bgdef, fbuf* f) {
  const tinfo* ti = &gx->tcache;
  const char* op = get_escape(ti, ESCAPE_OP);
  if (op == nullptr) {
    return 0;
  }
  rasterstate* rs = &gx->rstate;
  const bool mustsetfg = fgdef && !rs->fgdefelidable;
  const bool mustsetbg = bgdef && !rs->bgdefelidable;
  if (!mustsetfg && !mustsetbg) {
    ++gx->stats.s.defaultelisions;
    return 0;
  }
  const char* fgop = get_escape(ti, ESCAPE_FGOP);
  const char* bgop = get_escape(ti, ESCAPE_BGOP);
  if ((mustsetfg && mustsetbg) || fgop == nullptr || bgop == nullptr) {
    if (fbuf_emit(f, op)) {
      return -1;
    }
    rs->fgdefelidable = true;
    rs->bgdefelidable = true;
    rs->fgelidable = false;
    rs->bgelidable = false;
    rs->fgpalelidable = false;
    rs->bgpalelidable = false;
  } else if (mustsetfg) {
    if (fbuf_emit(f, fgop)) {
      return -1;
    }
    rs->fgdefelidable = true;
    rs->fgelidable = false;
    rs->fgpalelidable = false;
  } else {
    if (fbuf_emit(f, bgop)) {
      return -1;
    }
    rs->bgdefelidable = true;
    rs->bgelidable = false;
    rs->bgpalelidable = false;
  }
  ++gx->stats.s.defaultemissions;
  return 0;
}

namespace {

[[nodiscard]] int emit_fg_palindex(glyphane* gx, fbuf* f, unsigned idx) {
  rasterstate* rs = &gx->rstate;
  if (rs->fgpalelidable && rs->lastr == idx) {
    ++gx->stats.s.fgelisions;
  } else {
    if (const char* setaf = get_escape(&gx->tcache, ESCAPE_SETAF)) {
      if (append_escape(f, setaf, static_cast<int>(idx))) {
        return -1;
      }
    }
    ++gx->stats.s.fgemissions;
    rs->fgpalelidable = true;
  }
  rs->lastr = idx;
  rs->fgdefelidable = false;
  rs->fgelidable = false;
  return 0;
}

[[nodiscard]] int emit_bg_palindex(glyphane* gx, fbuf* f, unsigned idx) {
  rasterstate* rs = &gx->rstate;
  if (rs->bgpalelidable && rs->lastbr == idx) {
    ++gx->stats.s.bgelisions;
  } else {
    if (const char* setab = get_escape(&gx->tcache, ESCAPE_SETAB)) {
      if (append_escape(f, setab, static_cast<int>(idx))) {
        return -1;
      }
    }
    ++gx->stats.s.bgemissions;
    rs->bgpalelidable = true;
  }
  rs->lastbr = idx;
  rs->bgdefelidable = false;
  rs->bgelidable = false;
  return 0;
}

// True when the terminal's foreground (background) is the RGB colour of chan already.
[[nodiscard]] inline bool fg_rgb_in_effect(const rasterstate* rs, uint32_t chan) {
  return rs->fgelidable && rs->lastr == gxchannel_r(chan) && rs->lastg == gxchannel_g(chan) &&
         rs->lastb == gxchannel_b(chan);
}
[[nodiscard]] inline bool bg_rgb_in_effect(const rasterstate* rs, uint32_t chan) {
  return rs->bgelidable && rs->lastbr == gxchannel_r(chan) && rs->lastbg == gxchannel_g(chan) &&
         rs->lastbb == gxchannel_b(chan);
}

// The raster state once the terminal's foreground (background) is the RGB colour of chan.
inline void fg_rgb_now(rasterstate* rs, uint32_t chan) {
  rs->lastr = gxchannel_r(chan);
  rs->lastg = gxchannel_g(chan);
  rs->lastb = gxchannel_b(chan);
  rs->fgelidable = true;
  rs->fgdefelidable = false;
  rs->fgpalelidable = false;
}
inline void bg_rgb_now(rasterstate* rs, uint32_t chan) {
  rs->lastbr = gxchannel_r(chan);
  rs->lastbg = gxchannel_g(chan);
  rs->lastbb = gxchannel_b(chan);
  rs->bgelidable = true;
  rs->bgdefelidable = false;
  rs->bgpalelidable = false;
}

[[nodiscard]] int emit_fg_rgb(glyphane* gx, fbuf* f, uint32_t chan) {
  rasterstate* rs = &gx->rstate;
  if (fg_rgb_in_effect(rs, chan)) {
    ++gx->stats.s.fgelisions;
  } else {
    if (term_fg_rgb8(&gx->tcache, f, gxchannel_r(chan), gxchannel_g(chan), gxchannel_b(chan))) {
      return -1;
    }
    ++gx->stats.s.fgemissions;
  }
  fg_rgb_now(rs, chan);
  return 0;
}

[[nodiscard]] int emit_bg_rgb(glyphane* gx, fbuf* f, uint32_t chan) {
  rasterstate* rs = &gx->rstate;
  if (bg_rgb_in_effect(rs, chan)) {
    ++gx->stats.s.bgelisions;
  } else {
    if (term_bg_rgb8(&gx->tcache, f, gxchannel_r(chan), gxchannel_g(chan), gxchannel_b(chan))) {
      return -1;
    }
    ++gx->stats.s.bgemissions;
  }
  bg_rgb_now(rs, chan);
  return 0;
}

// True for a channel that is an RGB colour (neither the default nor a palette index).
[[nodiscard]] inline bool rgb_channel_p(uint32_t chan) {
  return !gxchannel_default_p(chan) && !gxchannel_palindex_p(chan);
}

// True when a blitted glyph covers the whole cell and hides its background. The blitters mark
// every quadrant their cell paints, with its background too (a half block over another
// colour), so only the full block's marks mean that nothing of the background shows.
[[nodiscard]] inline bool cell_hides_background(const gxcell* c) {
  constexpr uint32_t FULL_BLOCK = 0x8896e2;  // U+2588 inline: E2 96 88
  return (c->channels & GXCHANNELS_NOBACKGROUND_MASK) == GXCHANNELS_NOBACKGROUND_MASK &&
         c->gcluster == FULL_BLOCK;
}

// The colours of one cell, after its styles.
[[nodiscard]] int term_setcolors(glyphane* gx, fbuf* f, const gxcell* c) {
  const uint32_t fg = gxchannels_fchannel(c->channels);
  const uint32_t bg = gxchannels_bchannel(c->channels);
  const bool nobackground = cell_hides_background(c);
  rasterstate* rs = &gx->rstate;
  const tinfo* ti = &gx->tcache;
  if (ti->caps.rgb && !nobackground && rgb_channel_p(fg) && rgb_channel_p(bg) &&
      !fg_rgb_in_effect(rs, fg) && !bg_rgb_in_effect(rs, bg)) {
    // Both change: one escape for both.
    const unsigned br = gxchannel_r(bg);
    const unsigned bgreen = gxchannel_g(bg);
    if (term_esc_rgb_pair(f, gxchannel_r(fg), gxchannel_g(fg), gxchannel_b(fg), br, bgreen,
                          bg_blue(ti, br, bgreen, gxchannel_b(bg)))) {
      return -1;
    }
    ++gx->stats.s.fgemissions;
    ++gx->stats.s.bgemissions;
    ++gx->paths.pairs;
    fg_rgb_now(rs, fg);
    bg_rgb_now(rs, bg);
    return 0;
  }
  const bool fgdef = gxchannel_default_p(fg);
  const bool bgdef = gxchannel_default_p(bg) && !nobackground;
  if ((fgdef || bgdef) && raster_defaults(gx, fgdef, bgdef, f)) {
    return -1;
  }
  if (!fgdef) {
    if (gxchannel_palindex_p(fg) ? emit_fg_palindex(gx, f, gxchannel_palindex(fg))
                                 : emit_fg_rgb(gx, f, fg)) {
      return -1;
    }
  }
  if (nobackground) {
    ++gx->stats.s.bgelisions;
  } else if (gxchannel_palindex_p(bg)) {
    return emit_bg_palindex(gx, f, gxchannel_palindex(bg));
  } else if (!gxchannel_default_p(bg)) {
    return emit_bg_rgb(gx, f, bg);
  }
  return 0;
}

// The glyph of a last-frame cell: its text, or a space for an empty cell.
[[nodiscard]] int term_putc(glyphane* gx, fbuf* f, const gxcell* c) {
  if (c->gcluster == 0) {
    return fbuf_putc(f, ' ') < 0 ? -1 : 0;
  }
  if (cell_simple_p(c)) {
    const char* text = reinterpret_cast<const char*>(&c->gcluster);
    return fbuf_putn(f, text, strnlen(text, 4)) < 0 ? -1 : 0;
  }
  const char* egc = egcpool_extended_gcluster(&gx->pool, c);
  if (*egc == '\0') {
    return fbuf_putc(f, ' ') < 0 ? -1 : 0;
  }
  return fbuf_puts(f, egc) < 0 ? -1 : 0;
}

// The cell writer's counts, kept in registers through the walk and added to the statistics
// however the walk ends.
struct raster_counts {
  explicit raster_counts(gxstats* s) : stats(s) {}
  raster_counts(const raster_counts&) = delete;
  raster_counts& operator=(const raster_counts&) = delete;
  ~raster_counts() {
    stats->cellelisions += elided;
    stats->cellemissions += emitted;
    stats->fgelisions += fgelided;
    stats->bgelisions += bgelided;
  }
  gxstats* stats;
  uint64_t elided = 0;
  uint64_t emitted = 0;
  uint64_t fgelided = 0;
  uint64_t bgelided = 0;
};

// The bits of a channel pair that say which colours it holds: both kinds and both RGB values.
constexpr uint64_t COLOUR_BITS =
    (uint64_t{GXCHANNEL_NOTDEFAULT_BIT | GXCHANNEL_PALETTE_BIT | GXCHANNEL_RGB_MASK} << 32u) |
    GXCHANNEL_NOTDEFAULT_BIT | GXCHANNEL_PALETTE_BIT | GXCHANNEL_RGB_MASK;

// A value no channel pair's COLOUR_BITS can have.
constexpr uint64_t NO_COLOURS = uint64_t{1} << 63u;

// The COLOUR_BITS of a channel pair whose colours writing would elide both (two RGB colours
// the terminal already shows), or NO_COLOURS when there is none.
[[nodiscard]] inline uint64_t colours_in_effect(const rasterstate* rs) {
  if (!rs->fgelidable || !rs->bgelidable || rs->lastr > 0xff || rs->lastg > 0xff ||
      rs->lastb > 0xff || rs->lastbr > 0xff || rs->lastbg > 0xff || rs->lastbb > 0xff) {
    return NO_COLOURS;
  }
  const uint64_t fg = GXCHANNEL_NOTDEFAULT_BIT | (rs->lastr << 16u) | (rs->lastg << 8u) | rs->lastb;
  const uint64_t bg =
      GXCHANNEL_NOTDEFAULT_BIT | (rs->lastbr << 16u) | (rs->lastbg << 8u) | rs->lastbb;
  return (fg << 32u) | bg;
}

// Appends an inline cluster: its bytes up to the first NUL, or a space for an empty cell.
[[nodiscard]] inline int put_inline_glyph(fbuf* f, uint32_t gcluster) {
  if (gcluster < 0x100) {
    return fbuf_putc(f, gcluster ? static_cast<char>(gcluster) : ' ') < 0 ? -1 : 0;
  }
  const size_t len = (gcluster & 0xffu) == 0         ? 0
                     : (gcluster & 0xff00u) == 0     ? 1
                     : (gcluster & 0xff0000u) == 0   ? 2
                     : (gcluster & 0xff000000u) == 0 ? 3
                                                     : 4;
  return fbuf_putn(f, reinterpret_cast<const char*>(&gcluster), len) < 0 ? -1 : 0;
}

// True when the glyph of srccell, written where the cursor stands from the raster state rs,
// is its bytes alone: a one-column glyph in the styles and colours in effect
// (colours_in_effect), for which no move, no style and no colour escape would be written.
[[nodiscard]] inline bool glyph_alone_p(const rasterstate* rs, const tinfo* ti, const crender* cr,
                                        const gxcell* srccell, uint64_t colours) {
  return (rs->lastsrcp == cr->p || ti->gratuitous_hpa == 0) && cr->sprixel == nullptr &&
         srccell->stylemask == rs->curattr && cell_simple_p(srccell) &&
         (srccell->width == 1 || (srccell->width == 0 && srccell->gcluster == 0)) &&
         (srccell->channels & COLOUR_BITS) == colours &&
         (srccell->channels & GXCHANNELS_NOBACKGROUND_MASK) != GXCHANNELS_NOBACKGROUND_MASK;
}

// ---- one SGR for a cell ----

// The most parameters one SGR carries: libvterm reads 16 (each subparameter after a colon
// counts), tmux 24 and xterm 30.
constexpr int SGR_MAX_FIELDS = 16;

// The length of the SGR escape (ESC [ parameters m: ECMA-48 8.3.117) that text (len bytes)
// opens, with the length of its parameters in *plen and their count in *fields; 0 when text
// opens anything else.
[[nodiscard]] size_t sgr_length(const char* text, size_t len, size_t* plen, int* fields) {
  if (len < 3 || text[0] != '\x1b' || text[1] != '[') {
    return 0;
  }
  int n = 1;
  for (size_t i = 2; i < len; ++i) {
    const char c = text[i];
    if (c == 'm') {
      *plen = i - 2;
      *fields = n;
      return i + 1;
    }
    if (c == ';' || c == ':') {
      ++n;
    } else if (c < '0' || c > '9') {
      return 0;
    }
  }
  return 0;
}

// Joins the SGR escapes appended to f from offset `from` on (a cell's styles and colours) into
// as few as the parameter limit allows: "\e[1m\e[38;2;1;2;3m" becomes "\e[1;38;2;1;2;3m".
// Anything else among them stays as it is and ends a join. The text only shrinks.
void join_sgrs(fbuf* f, size_t from) {
  char* buf = f->buf;
  const size_t end = f->used;
  size_t w = from;
  size_t r = from;
  bool open = false;  // buf[w - 1] ends an SGR that takes more parameters
  int fields = 0;
  while (r < end) {
    size_t plen = 0;
    int count = 0;
    const size_t len = sgr_length(buf + r, end - r, &plen, &count);
    if (len == 0) {
      size_t n = 1;
      while (r + n < end && buf[r + n] != '\x1b') {
        ++n;
      }
      memmove(buf + w, buf + r, n);
      w += n;
      r += n;
      open = false;
      continue;
    }
    if (open && fields + count <= SGR_MAX_FIELDS) {
      buf[w - 1] = ';';
      if (plen == 0) {
        buf[w++] = '0';  // an SGR without parameters is SGR 0
      } else {
        memmove(buf + w, buf + r + 2, plen);
        w += plen;
      }
      buf[w++] = 'm';
      fields += count;
    } else {
      memmove(buf + w, buf + r, len);
      w += len;
      open = true;
      fields = count;
    }
    r += len;
  }
  f->used = w;
}

// The styles and colours of one cell, in one SGR where their escapes allow it.
[[nodiscard]] int term_setpen(glyphane* gx, fbuf* f, const gxcell* c) {
  const size_t from = f->used;
  if (term_setstyles(gx, f, c->stylemask) || term_setcolors(gx, f, c)) {
    return -1;
  }
  // Joined only when there are two escapes (both colours changing go as one already).
  const size_t len = f->used - from;
  if (len > 4 && memchr(f->buf + from + 1, '\x1b', len - 1) != nullptr) {
    ++gx->paths.joins;
    join_sgrs(f, from);
  }
  return 0;
}

// True when a channel's colour is the one the raster state has in effect: the default, a
// palette index or an RGB colour (defel, palel and rgbel say which is, in r, g and b).
[[nodiscard]] inline bool colour_in_effect(uint32_t ch, bool defel, bool palel, bool rgbel,
                                           unsigned r, unsigned g, unsigned b) {
  if (gxchannel_default_p(ch)) {
    return defel;
  }
  if (gxchannel_palindex_p(ch)) {
    return palel && r == gxchannel_palindex(ch);
  }
  return rgbel && r == gxchannel_r(ch) && g == gxchannel_g(ch) && b == gxchannel_b(ch);
}

// True when writing c would write no style and no colour: its styles (of the showable ones)
// and colours are those in effect.
[[nodiscard]] inline bool pen_in_effect(const rasterstate* rs, unsigned showable, const gxcell* c) {
  if ((c->stylemask & showable) != rs->curattr ||
      !colour_in_effect(gxchannels_fchannel(c->channels), rs->fgdefelidable, rs->fgpalelidable,
                        rs->fgelidable, rs->lastr, rs->lastg, rs->lastb)) {
    return false;
  }
  return cell_hides_background(c) ||
         colour_in_effect(gxchannels_bchannel(c->channels), rs->bgdefelidable, rs->bgpalelidable,
                          rs->bgelidable, rs->lastbr, rs->lastbg, rs->lastbb);
}

// True when the last-frame cell holds one character whose width every terminal gives it, so
// that the cursor's column after it is certain: ASCII, the letters and signs up to U+02FF,
// box drawing and block elements (U+2500 to U+259F) and braille (U+2800 to U+28FF) in one
// column, the unified ideographs (U+4E00 to U+9FFF) in two. Combining marks, emoji and newer
// or ambiguous characters take other widths on some terminals.
[[nodiscard]] inline bool sure_width(const gxcell* c) {
  const uint32_t g = c->gcluster;
  if (g < 0x80) {
    return c->width <= 1;
  }
  if (!cell_simple_p(c)) {
    return false;
  }
  const unsigned b0 = g & 0xffu;
  const unsigned b1 = (g >> 8u) & 0xffu;
  const unsigned b2 = (g >> 16u) & 0xffu;
  if (b0 >= 0xc2 && b0 <= 0xcb) {
    return (g >> 16u) == 0 && c->width == 1;
  }
  if ((g >> 24u) != 0) {
    return false;
  }
  if (b0 == 0xe2) {
    return c->width == 1 &&
           (b1 == 0x94 || b1 == 0x95 || (b1 == 0x96 && b2 <= 0x9f) || (b1 >= 0xa0 && b1 <= 0xa3));
  }
  return c->width == 2 && ((b0 == 0xe4 && b1 >= 0xb8) || (b0 >= 0xe5 && b0 <= 0xe9));
}

// True when terminals count the cluster text over other columns than the library does: one
// whose later characters have widths of their own (terminals that add up a cluster's parts
// draw a spacing mark, a skin tone, a second regional indicator or what a joiner joins
// apart), or an emoji or pictograph whose width changed between Unicode versions (U+231A to
// U+23FF, U+2600 to U+27BF, U+2B00 to U+2BFF, and from U+1F000). After one, where the
// terminal left its cursor is unknown, on which row as well: one counted wider at the right
// edge wraps.
[[nodiscard]] bool width_disputed(const char* text) {
  wchar_t first = 0;
  int at = egcpool_detail::decode(text, &first);
  if (at <= 0) {
    return true;
  }
  const auto cp = static_cast<uint32_t>(first);
  if (cp >= 0x1f000 || (cp >= 0x231a && cp <= 0x23ff) || (cp >= 0x2600 && cp <= 0x27bf) ||
      (cp >= 0x2b00 && cp <= 0x2bff)) {
    return true;
  }
  for (;;) {
    wchar_t wc = 0;
    const int r = egcpool_detail::decode(text + at, &wc);
    if (r == 0) {
      return false;
    }
    if (r < 0 || wcwidth(wc) != 0) {
      return true;
    }
    at += r;
  }
}

// The raster state after the glyph of c was written at the cursor: the cursor moved on by its
// columns (an empty cell goes as a space), or to a place unknown after a zero-width glyph or
// one whose width terminals dispute. The column stays exact only after a glyph of a width
// every terminal agrees on.
inline void glyph_written(glyphane* gx, const gxcell* c) {
  rasterstate* rs = &gx->rstate;
  if (c->width == 0 && c->gcluster != 0) {
    rs->x = -1;
    rs->xexact = false;
    return;
  }
  rs->x += c->width ? c->width : 1;
  if (!sure_width(c)) {
    rs->xexact = false;
    char inline_text[5] = {};
    const char* text = inline_text;
    if (cell_simple_p(c)) {
      memcpy(inline_text, &c->gcluster, sizeof(c->gcluster));
    } else {
      text = egcpool_extended_gcluster(&gx->pool, c);
    }
    if (width_disputed(text)) {
      rs->hardcursorpos = true;
    }
  }
}

// ---- cursor motion ----

// A parameterised move escape as its shape: literal bytes and the numbers it prints, so that
// the length of a move is known without expanding it.
struct numbered {
  const char* esc = nullptr;  // null: the terminal lacks it
  int fixed = -1;             // literal bytes; -1: not a plain shape (expanded to be measured)
  int base = 0;               // 1 when the numbers count from one (%i)
  int uses[2] = {0, 0};       // how often each parameter is printed
};

// The shape of esc: plain when it only pushes parameters, prints them in decimal, adds one to
// them and writes percent signs (as expand_plain takes them).
[[nodiscard]] numbered read_numbered(const char* esc) {
  numbered n;
  n.esc = esc;
  if (esc == nullptr) {
    return n;
  }
  int fixed = 0;
  int pushed = -1;
  for (const char* c = esc; *c != '\0'; ++c) {
    if (*c != '%') {
      ++fixed;
      continue;
    }
    ++c;
    if (*c == '%') {
      ++fixed;
    } else if (*c == 'i') {
      n.base = 1;
    } else if (*c == 'p' && (c[1] == '1' || c[1] == '2')) {
      pushed = c[1] - '1';
      ++c;
    } else if (*c == 'd' && pushed >= 0) {
      ++n.uses[pushed];
      pushed = -1;
    } else {
      return n;  // fixed stays -1
    }
  }
  n.fixed = fixed;
  return n;
}

[[nodiscard]] constexpr int decimal_digits(int v) {
  return v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : v < 10000 ? 4 : v < 100000 ? 5 : 10;
}

constexpr int NO_MOVE = INT_MAX / 4;  // the cost of a move that cannot be made

// The bytes e expanded with p1 and p2 takes; NO_MOVE when it cannot be expanded.
[[nodiscard]] int numbered_cost(const numbered& e, int p1, int p2 = 0) {
  if (e.esc == nullptr) {
    return NO_MOVE;
  }
  if (e.fixed >= 0) {
    return e.fixed + e.uses[0] * decimal_digits(p1 + e.base) +
           e.uses[1] * decimal_digits(p2 + e.base);
  }
  const char* text = e.uses[1] ? expand_escape(e.esc, p1, p2) : expand_escape(e.esc, p1);
  return text ? static_cast<int>(strlen(text)) : NO_MOVE;
}

// A single-step move (CUF, CUB, CUD, CUU: "\e[C"), which moves by a count given as its
// parameter ("\e[5C": ECMA-48 8.3.20) when it is a CSI with its final byte alone.
struct stepping {
  const char* esc = nullptr;  // null: the terminal lacks it
  int len = 0;
  bool counts = false;
};

[[nodiscard]] stepping read_stepping(const char* esc) {
  stepping s;
  s.esc = esc;
  if (esc != nullptr) {
    s.len = static_cast<int>(strlen(esc));
    s.counts = s.len == 3 && esc[0] == '\x1b' && esc[1] == '[' && esc[2] >= 0x40 && esc[2] <= 0x7e;
  }
  return s;
}

// The bytes of a move by n (1 or more) through s; NO_MOVE when it cannot be made.
[[nodiscard]] int stepping_cost(const stepping& s, int n) {
  if (s.esc == nullptr || n < 1) {
    return NO_MOVE;
  }
  if (n == 1) {
    return s.len;
  }
  return s.counts ? 2 + decimal_digits(n) + 1 : NO_MOVE;
}

// What a walk of the cell writer knows of the terminal's moves, read once.
struct motion_kit {
  explicit motion_kit(const tinfo* ti)
      : cup(read_numbered(get_escape(ti, ESCAPE_CUP))),
        hpa(read_numbered(get_escape(ti, ESCAPE_HPA))),
        vpa(read_numbered(get_escape(ti, ESCAPE_VPA))),
        cuf(read_stepping(get_escape(ti, ESCAPE_CUF))),
        cub(read_stepping(get_escape(ti, ESCAPE_CUB))),
        cud(read_stepping(get_escape(ti, ESCAPE_CUD))),
        cuu(read_stepping(get_escape(ti, ESCAPE_CUU))),
        cr(ti->cr_returns),
        nl(ti->nl_returns   ? "\n"
           : ti->cr_returns ? "\r\n"
                            : nullptr),
        nllen(nl ? static_cast<int>(strlen(nl)) : NO_MOVE) {}
  numbered cup, hpa, vpa;
  stepping cuf, cub, cud, cuu;
  bool cr;         // a return reaches column 0
  const char* nl;  // a new line: a line feed after a return, or alone where the driver adds
                   // the return; null: none can be written
  int nllen;
};

// One move of the cursor: a part that reaches the row, then a part that reaches the column.
struct motion {
  enum class row : uint8_t { none, cup, vpa, down, up, newline } rowpart = row::none;
  enum class col : uint8_t { none, hpa, cr, crforward, forward, back } colpart = col::none;
  int rows = 0;  // the count of down and up
  int cols = 0;  // the count of forward, back and crforward
  int cost = NO_MOVE;
};

// The column part of a move from column c (exact; -1 when unknown) to column x on a row
// already reached, into *m (which holds the row part, costing rowcost): the cheapest of
// none, the column alone (CHA: ECMA-48 8.3.9), a return (then forward to x), or forward or
// back by a count from a known column; of equal ones the first.
void column_motion(const motion_kit& k, int c, int x, int rowcost, motion* m) {
  motion best = *m;
  best.cost = NO_MOVE;
  const auto consider = [&](motion::col part, int n, int cost) {
    if (rowcost + cost < best.cost) {
      best.colpart = part;
      best.cols = n;
      best.cost = rowcost + cost;
    }
  };
  if (c == x) {
    consider(motion::col::none, 0, 0);
  }
  consider(motion::col::hpa, 0, numbered_cost(k.hpa, x));
  if (k.cr) {
    consider(x == 0 ? motion::col::cr : motion::col::crforward, x,
             1 + (x == 0 ? 0 : stepping_cost(k.cuf, x)));
  }
  if (c >= 0 && c != x) {
    consider(x > c ? motion::col::forward : motion::col::back, x > c ? x - c : c - x,
             stepping_cost(x > c ? k.cuf : k.cub, x > c ? x - c : c - x));
  }
  *m = best;
}

// The terminal's columns; 0 when unknown.
[[nodiscard]] unsigned terminal_cols(const glyphane* gx) {
  return gx->tcache.dimx.load(std::memory_order_relaxed);
}

// The cursor's column when it is known exactly and no wrap is pending after a write to the
// last column (where terminals keep the cursor on that column until the next glyph); -1
// otherwise, and while the terminal's width is unknown.
[[nodiscard]] int exact_column(const glyphane* gx) {
  const rasterstate* rs = &gx->rstate;
  const unsigned cols = terminal_cols(gx);
  if (rs->hardcursorpos || !rs->xexact || rs->x < 0 || static_cast<unsigned>(rs->x) >= cols) {
    return -1;
  }
  return rs->x;
}

// The cheapest move of the cursor from where the raster state has it to (y, x), screen
// coordinates: the full position (CUP: ECMA-48 8.3.21), and where the row is known, a
// column part on it, a row part keeping the column (VPA: ECMA-48 8.3.158, or down or up by a
// count) followed by a column part, or for the next row a new line followed by a column
// part from column 0. Its cost is NO_MOVE when no move can be made.
[[nodiscard]] motion cheapest_motion(const glyphane* gx, const motion_kit& k, int y, int x) {
  const rasterstate* rs = &gx->rstate;
  motion best;
  best.rowpart = motion::row::cup;
  best.cost = numbered_cost(k.cup, y, x);
  if (rs->hardcursorpos || rs->y < 0) {
    return best;
  }
  const auto keep = [&best](const motion& m) {
    if (m.cost < best.cost) {
      best = m;
    }
  };
  const int c = exact_column(gx);
  motion m;
  if (rs->y == y) {
    column_motion(k, c, x, 0, &m);
    keep(m);
    return best;
  }
  const int vpa = numbered_cost(k.vpa, y);
  const int steps = stepping_cost(y > rs->y ? k.cud : k.cuu, y > rs->y ? y - rs->y : rs->y - y);
  if (steps < vpa) {
    m.rowpart = y > rs->y ? motion::row::down : motion::row::up;
    m.rows = y > rs->y ? y - rs->y : rs->y - y;
  } else {
    m.rowpart = motion::row::vpa;
  }
  column_motion(k, c, x, std::min(vpa, steps), &m);
  keep(m);
  if (y == rs->y + 1 && k.nl != nullptr) {
    motion nl;
    nl.rowpart = motion::row::newline;
    column_motion(k, 0, x, k.nllen, &nl);
    keep(nl);
  }
  return best;
}

// Appends a move by n through s (stepping_cost said it can be made).
[[nodiscard]] int append_steps(fbuf* f, const stepping& s, int n) {
  if (n == 1) {
    return fbuf_putn(f, s.esc, static_cast<size_t>(s.len)) < 0 ? -1 : 0;
  }
  char text[16] = "\x1b[";
  const int digits = snprintf_int(text + 2, n);
  text[2 + digits] = s.esc[2];
  return fbuf_putn(f, text, static_cast<size_t>(digits) + 3) < 0 ? -1 : 0;
}

// Appends the bytes of m, a move to (y, x). 0 or -1.
[[nodiscard]] int append_motion(fbuf* f, const motion_kit& k, const motion& m, int y, int x) {
  if (m.cost >= NO_MOVE) {
    return -1;
  }
  int ret = 0;
  switch (m.rowpart) {
    case motion::row::cup:
      return append_escape(f, k.cup.esc, y, x);
    case motion::row::vpa:
      ret = append_escape(f, k.vpa.esc, y);
      break;
    case motion::row::down:
      ret = append_steps(f, k.cud, m.rows);
      break;
    case motion::row::up:
      ret = append_steps(f, k.cuu, m.rows);
      break;
    case motion::row::newline:
      ret = fbuf_emit(f, k.nl);
      break;
    case motion::row::none:
      break;
  }
  if (ret) {
    return -1;
  }
  switch (m.colpart) {
    case motion::col::hpa:
      return append_escape(f, k.hpa.esc, x);
    case motion::col::cr:
      return fbuf_putc(f, '\r') < 0 ? -1 : 0;
    case motion::col::crforward:
      return fbuf_putc(f, '\r') < 0 ? -1 : append_steps(f, k.cuf, m.cols);
    case motion::col::forward:
      return append_steps(f, k.cuf, m.cols);
    case motion::col::back:
      return append_steps(f, k.cub, m.cols);
    case motion::col::none:
      break;
  }
  return 0;
}

// Counts the kind of a move made.
void note_motion(frame_paths* paths, const motion& m) {
  paths->newlines += m.rowpart == motion::row::newline;
  paths->counted += m.rowpart == motion::row::down || m.rowpart == motion::row::up ||
                    m.colpart == motion::col::forward || m.colpart == motion::col::back ||
                    m.colpart == motion::col::crforward;
}

// The raster state once the cursor stands at (y, x), exactly, for a cell of srcp.
void cursor_moved(rasterstate* rs, int y, int x, const gxplane* srcp) {
  if (y > rs->logendy || (y == rs->logendy && x > rs->logendx)) {
    rs->logendy = y;
    rs->logendx = x;
  }
  rs->y = y;
  rs->x = x;
  rs->hardcursorpos = false;
  rs->lastsrcp = srcp;
  rs->xexact = true;
}

// Moves the cursor to (y, x) by the cheapest move (goto_location's moves). 0 or -1.
[[nodiscard]] int move_cursor(glyphane* gx, fbuf* f, const motion_kit& k, int y, int x,
                              const gxplane* srcp) {
  rasterstate* rs = &gx->rstate;
  const tinfo* ti = &gx->tcache;
  bool gratuitous = false;
  if (!rs->hardcursorpos && rs->y == y && rs->x == x) {
    if (rs->lastsrcp == srcp || ti->gratuitous_hpa == 0 || k.hpa.esc == nullptr) {
      return 0;
    }
    // Another plane wrote here last, and the terminal wants the move anyway.
    if (append_escape(f, k.hpa.esc, x)) {
      return -1;
    }
    gratuitous = true;
  } else {
    const motion m = cheapest_motion(gx, k, y, x);
    if (append_motion(f, k, m, y, x)) {
      return -1;
    }
    note_motion(&gx->paths, m);
  }
  if (gratuitous) {
    ++gx->stats.s.hpa_gratuitous;
  }
  cursor_moved(rs, y, x, srcp);
  return 0;
}

// ---- moves that write cells again ----

// The raster state and the colour counters before a trial: a trial writes into f and is
// then undone.
struct raster_trial {
  raster_trial(const glyphane* gx, const fbuf* f) : rs(gx->rstate), used(f->used) {
    const gxstats* st = &gx->stats.s;
    counts = {st->fgelisions,  st->fgemissions,     st->bgelisions,
              st->bgemissions, st->defaultelisions, st->defaultemissions};
  }
  // Puts gx and f back as they were; the render buffer keeps its (perhaps grown) memory.
  void undo(glyphane* gx, fbuf* f) const {
    const fbuf kept = gx->rstate.f;
    gx->rstate = rs;
    gx->rstate.f = kept;
    f->used = used;
    gxstats* st = &gx->stats.s;
    st->fgelisions = counts[0];
    st->fgemissions = counts[1];
    st->bgelisions = counts[2];
    st->bgemissions = counts[3];
    st->defaultelisions = counts[4];
    st->defaultemissions = counts[5];
  }
  rasterstate rs;
  size_t used;
  std::array<uint64_t, 6> counts{};
};

// What a cell writer's moves know: the terminal's moves, the pile and what the walk allows.
struct rewrite_view {
  const motion_kit& moves;
  const gxpile* p;
  unsigned showable;  // the styles the terminal shows
  bool allowed;       // this walk may write cells again to move
};

// The glyph bytes that write the cells [from, to) of pile row y again as the last frame holds
// them: each undamaged, without a bitmap, one column of a width every terminal agrees on;
// -1 when one of them cannot be written so, or when they pass limit bytes. *samepen is
// cleared when one of them shows other styles or colours than those in effect.
[[nodiscard]] int rewrite_bytes(const glyphane* gx, const rewrite_view& v, int y, int from, int to,
                                int limit, bool* samepen) {
  *samepen = true;
  int bytes = 0;
  for (int x = from; x < to; ++x) {
    const size_t idx = static_cast<size_t>(y) * gx->lfdimx + x;
    const crender* cr = &v.p->crender[idx];
    const gxcell* c = &gx->lastframe[idx];
    if (cr->s.damaged || cr->s.p_beats_sprixel || cr->sprixel != nullptr ||
        gxcell_double_wide_p(c) || !sure_width(c)) {
      return -1;
    }
    const uint32_t g = c->gcluster;
    bytes += g < 0x100 ? 1 : (g >> 16u) == 0 ? 2 : (g >> 24u) == 0 ? 3 : 4;
    if (bytes > limit) {
      return -1;
    }
    if (*samepen && !pen_in_effect(&gx->rstate, v.showable, c)) {
      *samepen = false;
    }
  }
  return bytes;
}

// Writes the cells [from, to) of pile row y again (rewrite_bytes found them fit), each with
// its styles and colours unless samepen says those are in effect.
[[nodiscard]] int rewrite_cells(glyphane* gx, fbuf* f, int y, int from, int to, bool samepen) {
  for (int x = from; x < to; ++x) {
    const gxcell* c = &gx->lastframe[static_cast<size_t>(y) * gx->lfdimx + x];
    if ((!samepen && term_setpen(gx, f, c)) || put_inline_glyph(f, c->gcluster)) {
      return -1;
    }
  }
  return 0;
}

// One way to reach a cell by writing the cells before it again: prefix moves the cursor to
// screen column `from` of the cell's row (nothing, a return or a new line).
struct rewrite_move {
  const char* prefix;
  int plen;  // NO_MOVE: this way is not open
  int from;
  int bytes = -1;  // prefix and glyphs; -1: not possible
  bool samepen = true;
};

// Moves the cursor to the cell srccell of pile row y, column x (a cell of srcp) for the cell
// writer: by the cheapest move, or by writing the cells before it again where that costs no
// more bytes. Those cells are those from the cursor on its row, from column 0 after a return
// or a new line, or from column 0 of the next row when writing the last column left a wrap
// pending (the first glyph written then wraps). Where the cells show other styles or colours,
// both ways are tried with the cell's own and the shorter is written.
[[nodiscard]] int move_to(glyphane* gx, fbuf* f, const rewrite_view& v, int y, int x,
                          const gxplane* srcp, const gxcell* srccell) {
  rasterstate* rs = &gx->rstate;
  const int ty = y + gx->margin_t;
  const int tx = x + gx->margin_l;
  const motion_kit& k = v.moves;
  if (!rs->hardcursorpos && rs->y == ty && rs->x == tx) {
    return move_cursor(gx, f, k, ty, tx, srcp);  // there already, perhaps for another plane
  }
  const motion best = cheapest_motion(gx, k, ty, tx);
  if (best.cost >= NO_MOVE) {
    logerror("can't move the cursor to %d/%d", ty, tx);
    return -1;
  }
  rewrite_move chosen{nullptr, NO_MOVE, 0};
  if (v.allowed && !rs->hardcursorpos && rs->y >= 0 && rs->xexact) {
    const int c = exact_column(gx);
    const unsigned cols = terminal_cols(gx);
    const bool wrapping = cols > 0 && rs->x >= 0 && static_cast<unsigned>(rs->x) == cols;
    const rewrite_move ways[] = {
        {"", rs->y == ty && c >= 0 && c < tx ? 0 : NO_MOVE, c},
        {"", rs->y + 1 == ty && wrapping ? 0 : NO_MOVE, 0},
        {k.nl, rs->y + 1 == ty ? k.nllen : NO_MOVE, 0},
        {"\r", rs->y == ty && k.cr ? 1 : NO_MOVE, 0},
    };
    for (rewrite_move w : ways) {
      if (w.plen >= NO_MOVE || w.from < gx->margin_l || w.plen > best.cost) {
        continue;
      }
      const int limit = best.cost - w.plen;
      const int glyphs = rewrite_bytes(gx, v, y, w.from - gx->margin_l, x, limit, &w.samepen);
      if (glyphs < 0) {
        continue;
      }
      w.bytes = static_cast<int>(w.plen) + glyphs;
      // The same styles and colours win ties; other ones are tried below.
      if (chosen.bytes < 0 || w.bytes < chosen.bytes ||
          (w.bytes == chosen.bytes && w.samepen && !chosen.samepen)) {
        chosen = w;
      }
    }
  }
  if (chosen.bytes >= 0 && !chosen.samepen) {
    // Changing to the cells' styles and colours and back to the cell's: both ways in full.
    const raster_trial trial(gx, f);
    const size_t at = f->used;
    if (append_motion(f, k, best, ty, tx) || term_setpen(gx, f, srccell)) {
      return -1;
    }
    const size_t moving = f->used - at;
    trial.undo(gx, f);
    if (fbuf_putn(f, chosen.prefix, static_cast<size_t>(chosen.plen)) < 0 ||
        rewrite_cells(gx, f, y, chosen.from - gx->margin_l, x, false) ||
        term_setpen(gx, f, srccell)) {
      return -1;
    }
    const size_t rewriting = f->used - at;
    trial.undo(gx, f);
    if (rewriting > moving) {
      chosen.bytes = -1;
    }
  }
  if (chosen.bytes >= 0) {
    if (fbuf_putn(f, chosen.prefix, static_cast<size_t>(chosen.plen)) < 0 ||
        rewrite_cells(gx, f, y, chosen.from - gx->margin_l, x, chosen.samepen)) {
      return -1;
    }
    gx->paths.rewrites += chosen.from - gx->margin_l < x;
    gx->paths.newlines += chosen.prefix == k.nl;
    gx->paths.wraps += chosen.plen == 0 && chosen.from == 0 && rs->y + 1 == ty;
  } else if (append_motion(f, k, best, ty, tx)) {
    return -1;
  } else {
    note_motion(&gx->paths, best);
  }
  cursor_moved(rs, ty, tx, srcp);
  return 0;
}

}  // namespace

int rasterize_core(glyphane* gx, const gxpile* p, fbuf* f, unsigned phase, bool* deferred,
                   uint64_t* visited) {
  if (p->quiet) {
    // Nothing is damaged: the walk would only elide every cell it visits.
    if (phase == 0) {
      gx->stats.s.cellelisions += p->elisions;
    }
    if (visited != nullptr) {
      *visited = p->elisions;
    }
    return 0;
  }
  const int dimy = static_cast<int>(p->dimy);
  const int dimx = static_cast<int>(p->dimx);
  rasterstate* rs = &gx->rstate;
  const tinfo* ti = &gx->tcache;
  const motion_kit moves(ti);
  const rewrite_view view{moves, p, showable_styles(ti), phase == 0 && ti->gratuitous_hpa == 0};
  uint64_t colours = colours_in_effect(rs);  // changed only by the escapes written
  const bool checks = frame_checks;
  raster_counts counts(&gx->stats.s);
  rasterstate before;  // the frame checks' copy of the state a shortcut started from
  uint64_t visits = 0;
  // The rows' marks, where they describe this vector: a frame comparing only the chunks
  // painted since the last frame walks only those, counting the glyphs the rest of each row
  // holds from its count; a walk of a whole row counts them anew.
  rowdamage* marks = p->damagerows == dimy ? p->damage : nullptr;
  const bool rowwise = p->rowframe && marks != nullptr;
  for (int y = 0; y < dimy; ++y) {
    const size_t rowidx = static_cast<size_t>(y) * gx->lfdimx;
    uint64_t left = rowwise ? marks[y].painted : 0;
    unsigned lo = 0;
    unsigned hi = 0;
    if (rowwise && !next_run(left, &lo, &hi)) {
      if (checks) {
        check_walked_row(p, y, marks[y].starts);
      }
      visits += marks[y].starts;
      if (phase == 0) {
        counts.elided += marks[y].starts;
      }
      continue;
    }
    const uint64_t rowstart = visits;
    // The stretches of the row walked: the whole row, or each run of painted chunks.
    int x0 = rowwise ? chunk_column(p, lo) : 0;
    int x1 = rowwise ? chunk_column(p, hi) : dimx;
    for (;;) {
      for (int x = x0; x < x1; ++x) {
        crender* cr = &p->crender[rowidx + x];
        ++visits;
        if (!cr->s.damaged) {
          // The composed cell is the last frame's (postpaint copied it): its width says how
          // many columns an unchanged glyph covers, without reading the last frame.
          if (phase == 0) {
            ++counts.elided;
          }
          if (gxcell_wide_left_p(&cr->c)) {
            // Its other columns go with it, damaged or not: nothing is left marked behind.
            const int cols = cr->c.width;
            for (int i = 1; i < cols && x + 1 < x1; ++i) {
              p->crender[rowidx + ++x].s.damaged = 0;
            }
          }
          continue;
        }
        if (phase == 0 && cr->s.p_beats_sprixel) {
          if (deferred != nullptr) {
            *deferred = true;
          }
          continue;  // written after the bitmaps
        }
        const gxcell* srccell = &gx->lastframe[rowidx + x];
        ++counts.emitted;
        const int ty = y + gx->margin_t;
        const int tx = x + gx->margin_l;
        if (rs->hardcursorpos || rs->y != ty || rs->x != tx) {
          if (move_to(gx, f, view, y, x, cr->p, srccell)) {
            return -1;
          }
          colours = colours_in_effect(rs);
        }
        if (glyph_alone_p(rs, ti, cr, srccell, colours)) {
          if (checks) {
            before = *rs;
          }
          const size_t from = checks ? f->used : 0;
          if (put_inline_glyph(f, srccell->gcluster)) {
            return -1;
          }
          ++counts.fgelided;
          ++counts.bgelided;
          rs->fgdefelidable = false;
          rs->fgpalelidable = false;
          rs->bgdefelidable = false;
          rs->bgpalelidable = false;
          cr->s.damaged = 0;
          cr->s.p_beats_sprixel = 0;
          glyph_written(gx, srccell);
          if (checks) {
            check_glyph_shortcut(gx, cr, srccell, ty, tx, before, f->buf + from, f->used - from);
          }
          continue;
        }
        const int cols = gxcell_wide_left_p(srccell) ? srccell->width : 1;
        if (move_cursor(gx, f, moves, ty, tx, cr->p) || term_setpen(gx, f, srccell)) {
          return -1;
        }
        colours = colours_in_effect(rs);
        if (cr->sprixel != nullptr && !cr->s.p_beats_sprixel) {
          const sprixcell_e state = sprixel_state(cr->sprixel, y, x);
          if (state == SPRIXCELL_OPAQUE_SIXEL || state == SPRIXCELL_MIXED_SIXEL) {
            sprixel_invalidate(cr->sprixel, y, x);
          }
        }
        if (term_putc(gx, f, srccell)) {
          return -1;
        }
        cr->s.damaged = 0;
        cr->s.p_beats_sprixel = 0;
        glyph_written(gx, srccell);
        for (int i = 1; i < cols && x + 1 < x1; ++i) {
          ++x;
          p->crender[rowidx + x].s.damaged = 0;
        }
      }
      left &= ~chunk_mask(lo, hi);
      if (!rowwise || !next_run(left, &lo, &hi)) {
        break;
      }
      x0 = chunk_column(p, lo);
      x1 = chunk_column(p, hi);
    }
    if (marks != nullptr) {
      // The glyphs met, and in a frame walking painted chunks those the row held besides.
      const uint64_t met = visits - rowstart;
      marks[y].starts = static_cast<uint32_t>(rowwise ? marks[y].starts + met : met);
      if (rowwise) {
        if (phase == 0) {
          counts.elided += marks[y].starts - met;
        }
        visits += marks[y].starts - met;
        if (checks) {
          check_walked_row(p, y, marks[y].starts);
        }
      }
    }
  }
  if (visited != nullptr) {
    *visited = visits;
  }
  return 0;
}

int goto_location(glyphane* gx, fbuf* f, int y, int x, const gxplane* srcp) {
  if (y < 0 || x < 0) {
    logerror("won't move the cursor to %d/%d", y, x);
    return -1;
  }
  const rasterstate* rs = &gx->rstate;
  if (!rs->hardcursorpos && rs->y == y && rs->x == x &&
      (rs->lastsrcp == srcp || gx->tcache.gratuitous_hpa == 0)) {
    return 0;  // there already: no move to measure
  }
  return move_cursor(gx, f, motion_kit(&gx->tcache), y, x, srcp);
}

// ---- 2e. after the write ----

namespace {

// After a frame of p: a frame that went out whole, of a vector painted and kept without
// bitmaps, settles the pile.
void settle_pile(glyphane* gx, gxpile* p, bool whole) {
  if (!p->quiet) {
    // A quiet frame followed a render that painted nothing.
    for (int y = 0; y < p->damagerows; ++y) {
      p->damage[y].painted = 0;  // written: the row's count holds all its glyphs again
    }
  }
  p->quiet = false;
  p->rowframe = false;
  p->settled = whole && p->unbitmapped && p->sprixelcache == nullptr;
  p->lastgood = p->settled;
  p->bgdefault = gx->tcache.bg_collides_default;
  if (p->settled && frame_checks) {
    snapshot_frame(gx, p);
  }
}

}  // namespace

// ==== 3. escape text ====

namespace {

// The decimal forms of 0 to 255, each followed by a semicolon, for RGB escapes.
struct number_text {
  char text[4];
  uint8_t len;
};

constexpr std::array<number_text, 256> NUMBERS = [] {
  std::array<number_text, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int n = 0;
    if (i >= 100) {
      t[i].text[n++] = static_cast<char>('0' + i / 100);
    }
    if (i >= 10) {
      t[i].text[n++] = static_cast<char>('0' + i / 10 % 10);
    }
    t[i].text[n++] = static_cast<char>('0' + i % 10);
    t[i].text[n++] = ';';
    t[i].len = static_cast<uint8_t>(n);
  }
  return t;
}();

// The decimal form of v in digits (room for 11 characters); its length.
[[nodiscard]] int snprintf_int(char* digits, int v) {
  char rev[12];
  int len = 0;
  int64_t m = v;
  const bool negative = m < 0;
  if (negative) {
    m = -m;
  }
  do {
    rev[len++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  int n = 0;
  if (negative) {
    digits[n++] = '-';
  }
  while (len > 0) {
    digits[n++] = rev[--len];
  }
  return n;
}

// Expands a parameterised escape that only pushes its parameters (%p1, %p2), prints them in
// decimal (%d), adds one to both (%i) and writes percent signs (%%): the cursor moves,
// palette colours and scrolls of the common terminal descriptions, which need no general
// expander. The expansion's length in out, or -1 when the escape needs more (or names a
// parameter it was not given) or the expansion passes room.
[[nodiscard]] int expand_plain(const char* esc, int nparams, int p1, int p2, char* out,
                               size_t room) {
  int params[2] = {p1, p2};
  int stack[4];
  int depth = 0;
  size_t n = 0;
  for (const char* c = esc; *c != '\0'; ++c) {
    if (*c != '%') {
      if (n == room) {
        return -1;
      }
      out[n++] = *c;
      continue;
    }
    ++c;
    if (*c == '%') {
      if (n == room) {
        return -1;
      }
      out[n++] = '%';
    } else if (*c == 'i') {
      ++params[0];
      ++params[1];
    } else if (*c == 'p') {
      const int k = c[1] - '1';
      if (k < 0 || k >= nparams || depth == 4) {
        return -1;
      }
      ++c;
      stack[depth++] = params[k];
    } else if (*c == 'd') {
      if (depth == 0) {
        return -1;
      }
      char digits[12];
      const int len = snprintf_int(digits, stack[--depth]);
      if (room - n < static_cast<size_t>(len)) {
        return -1;
      }
      memcpy(out + n, digits, static_cast<size_t>(len));
      n += static_cast<size_t>(len);
    } else {
      return -1;
    }
  }
  return static_cast<int>(n);
}

}  // namespace

const char* expand_escape(const char* esc, int p1) { return tiparm(esc, p1); }

const char* expand_escape(const char* esc, int p1, int p2) { return tiparm(esc, p1, p2); }

int append_escape(fbuf* f, const char* esc, int p1) {
  char out[64];
  const int n = expand_plain(esc, 1, p1, 0, out, sizeof(out));
  if (n >= 0) {
    return fbuf_putn(f, out, static_cast<size_t>(n)) < 0 ? -1 : 0;
  }
  return fbuf_emit(f, expand_escape(esc, p1));
}

int append_escape(fbuf* f, const char* esc, int p1, int p2) {
  char out[64];
  const int n = expand_plain(esc, 2, p1, p2, out, sizeof(out));
  if (n >= 0) {
    return fbuf_putn(f, out, static_cast<size_t>(n)) < 0 ? -1 : 0;
  }
  return fbuf_emit(f, expand_escape(esc, p1, p2));
}

namespace {

// Puts "r;g;b" at esc + n from the number strings; the new length.
[[nodiscard]] inline size_t put_rgb(char* esc, size_t n, unsigned r, unsigned g, unsigned b) {
  for (unsigned comp : {r & 0xffu, g & 0xffu}) {
    memcpy(esc + n, NUMBERS[comp].text, NUMBERS[comp].len);
    n += NUMBERS[comp].len;
  }
  const number_text& last = NUMBERS[b & 0xffu];
  memcpy(esc + n, last.text, last.len - 1u);
  return n + last.len - 1u;
}

}  // namespace

int term_esc_rgb(fbuf* f, bool foreground, unsigned r, unsigned g, unsigned b) {
  // ESC [ 3/4 8 ; 2 ; r ; g ; b m: ITU T.416 direct colour, as xterm takes it.
  char esc[24];
  memcpy(esc, foreground ? "\x1b[38;2;" : "\x1b[48;2;", 7);
  size_t n = put_rgb(esc, 7, r, g, b);
  esc[n++] = 'm';
  return fbuf_putn(f, esc, n) < 0 ? -1 : 0;
}

int term_esc_rgb_pair(fbuf* f, unsigned r, unsigned g, unsigned b, unsigned br, unsigned bg,
                      unsigned bb) {
  char esc[48];
  memcpy(esc, "\x1b[38;2;", 7);
  size_t n = put_rgb(esc, 7, r, g, b);
  memcpy(esc + n, ";48;2;", 6);
  n = put_rgb(esc, n + 6, br, bg, bb);
  esc[n++] = 'm';
  return fbuf_putn(f, esc, n) < 0 ? -1 : 0;
}

int rgb_quantize_256(unsigned r, unsigned g, unsigned b) {
  if ((((r ^ g) | (b ^ g)) & 0xf8u) == 0) {
    if (r < 8) {
      return 0;
    }
    if (r > 238) {
      return 15;
    }
    return static_cast<int>(232 + (r - 8) / 10);
  }
  return static_cast<int>(16 + 36 * (r / 43) + 6 * (g / 43) + b / 43);
}

int rgb_quantize_8(unsigned r, unsigned g, unsigned b) {
  if ((((r ^ g) | (b ^ g)) & 0xf8u) == 0) {
    return r >= 64 ? 7 : 0;
  }
  return (r >= 128 ? 1 : 0) + (g >= 128 ? 2 : 0) + (b >= 128 ? 4 : 0);
}

int term_fg_rgb8(const tinfo* ti, fbuf* f, unsigned r, unsigned g, unsigned b) {
  if (ti->caps.rgb) {
    return term_esc_rgb(f, true, r, g, b);
  }
  const char* setaf = get_escape(ti, ESCAPE_SETAF);
  if (setaf == nullptr || ti->caps.colors < 8) {
    return 0;
  }
  const int idx = ti->caps.colors >= 256 ? rgb_quantize_256(r, g, b) : rgb_quantize_8(r, g, b);
  return append_escape(f, setaf, idx);
}

// ==== 4. the whole last frame again ====

int clear_and_home(glyphane* gx, tinfo* ti, fbuf* f) {
  if (const char* clear = get_escape(ti, ESCAPE_CLEAR)) {
    // ED 2 (ECMA-48 8.3.39) erases but leaves the cursor where it was in xterm, tmux and
    // libvterm, so the cursor is homed explicitly.
    const char* cup = get_escape(ti, ESCAPE_CUP);
    const char* home = cup ? expand_escape(cup, 0, 0) : nullptr;
    if (fbuf_emit(f, clear) == 0 && home != nullptr && fbuf_emit(f, home) == 0) {
      gx->rstate.y = 0;
      gx->rstate.x = 0;
      gx->rstate.hardcursorpos = false;
      gx->rstate.lastsrcp = nullptr;
      gx->rstate.xexact = true;
      return 0;
    }
  }
  const int rows = gx->stdplane ? static_cast<int>(gx->stdplane->leny) : 0;
  if (emit_scrolls(ti, rows, f)) {
    return -1;
  }
  gx->rstate.hardcursorpos = true;
  if (goto_location(gx, f, 0, 0, nullptr)) {
    return -1;
  }
  gx->rstate.y = 0;
  gx->rstate.x = 0;
  return 0;
}

namespace {

// A pile of the last frame's size without planes whose every cell is damaged, so that a
// frame of it writes the whole last frame. The vector is the caller's to free.
[[nodiscard]] bool lastframe_pile(glyphane* gx, gxpile* tmp) {
  *tmp = gxpile{};
  const size_t len = size_t{gx->lfdimy} * gx->lfdimx;
  auto* vec = static_cast<crender*>(malloc(len * sizeof(crender)));
  if (vec == nullptr) {
    return false;
  }
  crender damaged = fresh_element();
  damaged.s.damaged = 1;
  std::fill_n(vec, len, damaged);
  tmp->crender = vec;
  tmp->crenderlen = len;
  tmp->gx = gx;
  tmp->prev = tmp;
  tmp->next = tmp;
  tmp->dimy = gx->lfdimy;
  tmp->dimx = gx->lfdimx;
  return true;
}

}  // namespace

extern "C" GXAPI int glyphane_refresh(glyphane* gx, unsigned* dimy, unsigned* dimx) noexcept {
  if (gx == nullptr || gx->stdplane == nullptr) {
    logerror("no context to refresh");
    return -1;
  }
  {
    mutex_guard pl(&gx->pilelock);
    if (glyphane_resize_internal(gx->stdplane, dimy, dimx) != 0) {
      return -1;
    }
  }
  fbuf* f = &gx->rstate.f;
  fbuf_reset(f);
  // Terminals erase with the current background (and some with the current styles).
  if (plain_pen(gx, f) || clear_and_home(gx, &gx->tcache, f) || fbuf_flush(f, gx->ttyfp)) {
    return -1;
  }
  if (gx->lfdimy == 0 || gx->lfdimx == 0) {
    return 0;
  }
  gxpile tmp;
  if (!lastframe_pile(gx, &tmp)) {
    return -1;
  }
  const int ret = glyphane_rasterize(gx, &tmp, f);
  free(tmp.crender);
  // Every bitmap of the next frame is drawn again.
  gx->last_pile = nullptr;
  if (ret < 0) {
    return -1;
  }
  ++gx->stats.s.refreshes;
  return 0;
}

extern "C" GXAPI int gxpile_render_to_buffer(gxplane* p, char** buf, size_t* buflen) noexcept {
  if (p == nullptr || buf == nullptr || buflen == nullptr) {
    logerror("invalid arguments");
    return -1;
  }
  bool stored = true;
  if (gxpile_render(p)) {
    return -1;
  }
  if (prepare_frame(p, &stored)) {
    p->pile->settled = false;
    return -1;
  }
  glyphane* gx = p->pile->gx;
  fbuf* f = &gx->rstate.f;
  fbuf_reset(f);
  unsigned asu = 0;
  const int bytes = glyphane_rasterize_inner(gx, p->pile, f, &asu);
  gx->last_pile = p->pile;
  settle_pile(gx, p->pile, bytes >= 0 && stored);
  {
    mutex_guard sl(&gx->stats.lock);
    update_raster_bytes(&gx->stats.s, bytes);
  }
  if (bytes < 0) {
    return -1;
  }
  *buf = f->buf;
  *buflen = f->used;
  fbuf_reset(f);
  return 0;
}

extern "C" GXAPI int gxpile_render_to_file(gxplane* n, FILE* fp) noexcept {
  if (n == nullptr || n->pile == nullptr || fp == nullptr) {
    logerror("invalid arguments");
    return -1;
  }
  glyphane* gx = n->pile->gx;
  if (gx->lastframe == nullptr || gx->lfdimy == 0 || gx->lfdimx == 0) {
    return 0;
  }
  fbuf f{};
  if (fbuf_init(&f)) {
    return -1;
  }
  // The frame is the last frame itself, every cell of it, whatever size the pile has.
  gxpile tmp;
  if (!lastframe_pile(gx, &tmp)) {
    fbuf_free(&f);
    return -1;
  }
  const int bytes = raster_and_write(gx, &tmp, &f);
  free(tmp.crender);
  int ret = bytes < 0 ? -1 : 0;
  if (bytes > 0) {
    const size_t start = f.used - static_cast<size_t>(bytes);  // without a skipped bracket
    if (fwrite(f.buf + start, 1, static_cast<size_t>(bytes), fp) != static_cast<size_t>(bytes)) {
      ret = -1;
    }
  }
  fbuf_free(&f);
  return ret;
}

extern "C" GXAPI char* glyphane_at_yx(glyphane* gx, unsigned yoff, unsigned xoff,
                                      uint16_t* stylemask, uint64_t* channels) noexcept {
  if (gx == nullptr) {
    logerror("no context");
    return nullptr;
  }
  if (gx->lastframe == nullptr) {
    logerror("haven't yet rendered");
    return nullptr;
  }
  if (yoff >= gx->lfdimy || xoff >= gx->lfdimx) {
    logerror("invalid coordinates: %u/%u", yoff, xoff);
    return nullptr;
  }
  const gxcell* row = &gx->lastframe[size_t{yoff} * gx->lfdimx];
  while (xoff > 0 && gxcell_wide_right_p(&row[xoff])) {
    --xoff;  // the glyph whose right part this is
  }
  const gxcell* c = &row[xoff];
  if (stylemask != nullptr) {
    *stylemask = c->stylemask;
  }
  if (channels != nullptr) {
    *channels = c->channels;
  }
  return strdup(egcpool_extended_gcluster(&gx->pool, c));
}

// ==== 5. the terminal cursor ====

extern "C" GXAPI int glyphane_cursor_enable(glyphane* gx, int y, int x) noexcept {
  if (gx == nullptr) {
    logerror("no context");
    return -1;
  }
  if (y < 0 || x < 0) {
    logerror("Illegal cursor placement: %d, %d", y, x);
    return -1;
  }
  if (y == gx->cursory && x == gx->cursorx) {
    return 0;
  }
  fbuf f{};
  if (fbuf_init_small(&f)) {
    return -1;
  }
  if (goto_location(gx, &f, y + gx->margin_t, x + gx->margin_l, gx->rstate.lastsrcp)) {
    fbuf_free(&f);
    return -1;
  }
  if (gx->cursory < 0 && fbuf_emit(&f, get_escape(&gx->tcache, ESCAPE_CNORM))) {
    fbuf_free(&f);
    return -1;
  }
  if (fbuf_finalize(&f, gx->ttyfp)) {
    return -1;
  }
  gx->cursory = y;
  gx->cursorx = x;
  return 0;
}

extern "C" GXAPI int glyphane_cursor_disable(glyphane* gx) noexcept {
  if (gx == nullptr) {
    logerror("no context");
    return -1;
  }
  if (gx->cursory < 0 || gx->cursorx < 0) {
    logerror("Cursor is not enabled");
    return -1;
  }
  const char* civis = get_escape(&gx->tcache, ESCAPE_CIVIS);
  if (civis == nullptr) {
    return -1;
  }
  if (tty_emit(civis, gx->tcache.ttyfd) || gxflush(gx->ttyfp)) {
    return -1;
  }
  gx->cursory = -1;
  gx->cursorx = -1;
  return 0;
}

extern "C" GXAPI int glyphane_cursor_yx(const glyphane* gx, int* y, int* x) noexcept {
  if (gx == nullptr || y == nullptr || x == nullptr) {
    logerror("invalid arguments");
    return -1;
  }
  *y = gx->rstate.y;
  *x = gx->rstate.x;
  return 0;
}

// ==== 6. merging planes ====

namespace {

// Gives a merged plane its new matrix: every long cluster it keeps was stored into pool,
// which replaces the plane's own (with the base cell's cluster moved over).
[[nodiscard]] int install_merged(gxplane* dst, gxcell* fb, egcpool* pool) {
  plane_changed(dst);
  if (cell_extended_p(&dst->basecell)) {
    const char* egc = cell_extended_gcluster(dst, &dst->basecell);
    const int off = egcpool_stash(pool, egc, strlen(egc));
    if (off < 0) {
      return -1;
    }
    dst->basecell.gcluster = CELL_POOLED_MARK + static_cast<uint32_t>(off);
  }
  free(dst->fb);
  dst->fb = fb;
  dst->logrow = 0;
  egcpool_dump(&dst->pool);
  dst->pool = *pool;
  return 0;
}

}  // namespace

extern "C" GXAPI int gxplane_mergedown(gxplane* src, gxplane* dst, int begsrcy, int begsrcx,
                                       unsigned leny, unsigned lenx, int dsty, int dstx) noexcept {
  if (src == nullptr || dst == nullptr) {
    logerror("invalid planes");
    return -1;
  }
  if (dsty == -1) {
    dsty = static_cast<int>(dst->y);
  } else if (dsty < 0) {
    logerror("invalid dsty %d", dsty);
    return -1;
  }
  if (dstx == -1) {
    dstx = static_cast<int>(dst->x);
  } else if (dstx < 0) {
    logerror("invalid dstx %d", dstx);
    return -1;
  }
  if (static_cast<unsigned>(dsty) >= dst->leny || static_cast<unsigned>(dstx) >= dst->lenx) {
    logerror("dest origin %u/%u ≥ dest dimensions %d/%d", dsty, dstx, dst->leny, dst->lenx);
    return -1;
  }
  if (begsrcy == -1) {
    begsrcy = static_cast<int>(src->y);
  } else if (begsrcy < 0) {
    logerror("invalid begsrcy %d", begsrcy);
    return -1;
  }
  if (begsrcx == -1) {
    begsrcx = static_cast<int>(src->x);
  } else if (begsrcx < 0) {
    logerror("invalid begsrcx %d", begsrcx);
    return -1;
  }
  if (static_cast<unsigned>(begsrcy) >= src->leny || static_cast<unsigned>(begsrcx) >= src->lenx) {
    logerror("source origin %u/%u ≥ source dimensions %d/%d", begsrcy, begsrcx, src->leny,
             src->lenx);
    return -1;
  }
  if (leny == 0) {
    leny = src->leny - static_cast<unsigned>(begsrcy);
  }
  if (lenx == 0) {
    lenx = src->lenx - static_cast<unsigned>(begsrcx);
  }
  if (static_cast<unsigned>(dsty) > dst->leny - leny ||
      static_cast<unsigned>(dstx) > dst->lenx - lenx) {
    logerror("dest len %u/%u ≥ dest dimensions %d/%d", leny, lenx, dst->leny, dst->lenx);
    return -1;
  }
  if (static_cast<unsigned>(begsrcy) > src->leny - leny ||
      static_cast<unsigned>(begsrcx) > src->lenx - lenx) {
    logerror("source len %u/%u ≥ source dimensions %d/%d", leny, lenx, src->leny, src->lenx);
    return -1;
  }
  if (src->sprite != nullptr || dst->sprite != nullptr) {
    logerror("can't merge sprixel planes");
    return -1;
  }
  const size_t cells = size_t{dst->leny} * dst->lenx;
  auto* fb = static_cast<gxcell*>(calloc(cells, sizeof(gxcell)));
  auto* rvec = static_cast<crender*>(malloc(cells * sizeof(crender)));
  if (fb == nullptr || rvec == nullptr) {
    logerror("error allocating render state for %ux%u", leny, lenx);
    free(fb);
    free(rvec);
    return -1;
  }
  std::fill_n(rvec, cells, fresh_element());
  const int rows = static_cast<int>(dst->leny);
  const int cols = static_cast<int>(dst->lenx);
  sprixel* stack = nullptr;
  paint(src, rvec, rows, cols, dst->absy, dst->absx, &stack);
  paint(dst, rvec, rows, cols, dst->absy, dst->absx, &stack);
  if (frame_checks) {
    check_merge_painting(src, dst, rvec);
  }
  // The merged cells' long clusters go into a pool of their own: the destination's pool is
  // still being read (its clusters are among those merged).
  egcpool pool{};
  const glyphane* gx = plane_context(dst);
  static const tinfo notinfo{};
  postpaint(gx ? &gx->tcache : &notinfo, fb, rows, cols, rvec, &pool);
  free(rvec);
  if (install_merged(dst, fb, &pool)) {
    logerror("error allocating render state for %ux%u", leny, lenx);
    free(fb);
    egcpool_dump(&pool);
    return -1;
  }
  return 0;
}

extern "C" GXAPI int gxplane_mergedown_simple(gxplane* src, gxplane* dst) noexcept {
  return gxplane_mergedown(src, dst, 0, 0, 0, 0, 0, 0);
}

// ==== 7. the frame checks ====

// Each shortcut above is run again here against the general steps when frame_checks is set,
// and the first difference aborts the process with a message.

namespace {

[[nodiscard]] bool frame_checks_default() {
#ifdef GX_FRAME_CHECKS
  return true;
#else
  const char* e = getenv("GX_FRAME_CHECKS");
  return e != nullptr && strcmp(e, "1") == 0;
#endif
}

// A check of pile p found what: the message names the element (y, x) or the sizes.
[[noreturn]] void frame_check_failed(const gxpile* p, const char* what, int64_t y, int64_t x) {
  fprintf(stderr, "frame check: an unchanged frame of pile %p %s at %lld/%lld\n",
          static_cast<const void*>(p), what, static_cast<long long>(y), static_cast<long long>(x));
  abort();
}

// ---- painting ----

// Two paintings of the same planes, one with the shortcuts and one by the general steps
// alone, must agree in every element (cols wide).
[[nodiscard]] bool same_element(const crender& a, const crender& b) {
  uint32_t sa = 0;
  uint32_t sb = 0;
  memcpy(&sa, &a.s, sizeof(sa));
  memcpy(&sb, &b.s, sizeof(sb));
  return a.p == b.p && memcmp(&a.c, &b.c, sizeof(a.c)) == 0 && a.hcfg == b.hcfg &&
         a.sprixel == b.sprixel && sa == sb;
}

void check_same_painting(const crender* a, const crender* b, size_t len, unsigned cols) {
  for (size_t i = 0; i < len; ++i) {
    if (!same_element(a[i], b[i])) {
      fprintf(stderr, "frame check: element %zu/%zu painted otherwise than by the general steps\n",
              i / cols, i % cols);
      abort();
    }
  }
}

// Paints every plane of p into vec (of the pile's size, fresh), top first, by the general
// steps alone.
void paint_planes(gxpile* p, crender* vec, sprixel** stack) {
  for (gxplane* z = p->top; z != nullptr; z = z->below) {
    paint(z, vec, static_cast<int>(p->dimy), static_cast<int>(p->dimx), 0, 0, stack, false);
  }
}

// The pile's fresh painting against the plain one: a fresh vector painted plane by plane.
// Only for a pile without bitmaps, whose painting has no effects beyond the vector.
void check_painting(gxpile* p) {
  const size_t len = size_t{p->dimy} * p->dimx;
  try {
    std::vector<crender> plain(len, fresh_element());
    sprixel* stack = nullptr;
    paint_planes(p, plain.data(), &stack);
    check_same_painting(p->crender, plain.data(), len, p->dimx);
  } catch (const std::bad_alloc&) {
    frame_check_failed(p, "ran out of memory", -1, -1);
  }
}

// ---- rows that changed ----

// A check of the marked rows of pile p found what at element (y, x).
[[noreturn]] void row_check_failed(const gxpile* p, const char* what, int64_t y, int64_t x) {
  fprintf(stderr, "frame check: pile %p %s at %lld/%lld\n", static_cast<const void*>(p), what,
          static_cast<long long>(y), static_cast<long long>(x));
  abort();
}

// True when element i of the pile's vector lies in the marked columns of its row.
[[nodiscard]] bool element_marked(const gxpile* p, size_t i) {
  const rowdamage& r = p->damage[i / p->dimx];
  return (r.painted >> ((i % p->dimx) >> p->chunkshift)) & 1u;
}

// A render that painted the marked rows alone, against a painting of the whole pile by the
// general steps: the marked columns must hold what that painting holds, and every other
// element must show the cell that painting composes there once finished (those elements
// were finished and compared by an earlier frame). A change the marks missed differs here.
void check_row_painting(const glyphane* gx, gxpile* p) {
  const size_t len = size_t{p->dimy} * p->dimx;
  try {
    std::vector<crender> plain(len, fresh_element());
    sprixel* stack = nullptr;
    paint_planes(p, plain.data(), &stack);
    if (stack != nullptr) {
      row_check_failed(p, "painted a bitmap", -1, -1);
    }
    for (size_t i = 0; i < len; ++i) {
      if (element_marked(p, i) && !same_element(p->crender[i], plain[i])) {
        row_check_failed(p, "painted a marked element otherwise than the general steps",
                         i / p->dimx, i % p->dimx);
      }
    }
    // Finished as a frame finishes them: the cells they compose, with their long clusters.
    std::vector<gxcell> cells(len);
    egcpool pool{};
    postpaint(&gx->tcache, cells.data(), static_cast<int>(p->dimy), static_cast<int>(p->dimx),
              plain.data(), &pool);
    for (size_t i = 0; i < len; ++i) {
      if (!element_marked(p, i) && !cells_agree(&pool, &cells[i], &p->crender[i])) {
        egcpool_dump(&pool);
        row_check_failed(p, "kept an unmarked element that changed", i / p->dimx, i % p->dimx);
      }
    }
    egcpool_dump(&pool);
  } catch (const std::bad_alloc&) {
    row_check_failed(p, "ran out of memory", -1, -1);
  }
}

// A frame that compared the marked rows alone: every other element must be undamaged and
// equal to its last-frame cell, as a comparison of the whole pile would have found it.
void check_row_postpaint(const glyphane* gx, const gxpile* p) {
  const size_t len = size_t{p->dimy} * p->dimx;
  for (size_t i = 0; i < len; ++i) {
    if (element_marked(p, i)) {
      continue;
    }
    const crender* cr = &p->crender[i];
    if (cr->s.damaged || !cells_agree(&gx->pool, &gx->lastframe[i], cr)) {
      row_check_failed(p, "left an unmarked cell that differs from the last frame", i / p->dimx,
                       i % p->dimx);
    }
  }
}

// A row the cell writer skips: nothing in it may be damaged, and its walk would meet as many
// glyphs as the row's count says.
void check_walked_row(const gxpile* p, int y, unsigned starts) {
  const crender* row = p->crender + static_cast<size_t>(y) * p->dimx;
  unsigned met = 0;
  for (unsigned x = 0; x < p->dimx; ++x) {
    if (row[x].s.damaged) {
      row_check_failed(p, "left a damaged cell", y, x);
    }
    ++met;
    if (gxcell_wide_left_p(&row[x].c)) {
      x += std::min<unsigned>(row[x].c.width - 1u, p->dimx - 1 - x);
    }
  }
  if (met != starts) {
    row_check_failed(p, "counted another number of glyphs in a row", y, met);
  }
}

// ---- frames of unchanged piles ----

// The last frame, with its long clusters, as a pile's last good frame left it.
struct frame_snapshot {
  std::vector<gxcell> cells;
  egcpool pool{};
  frame_snapshot() = default;
  frame_snapshot(const frame_snapshot&) = delete;
  frame_snapshot& operator=(const frame_snapshot&) = delete;
  ~frame_snapshot() { egcpool_dump(&pool); }
};

struct snapshot_registry {
  std::mutex lock;
  std::map<const gxpile*, std::unique_ptr<frame_snapshot>> piles;
};

// Never destroyed: piles may still go away while the process exits.
[[nodiscard]] snapshot_registry& snapshots() {
  static auto* r = new snapshot_registry;
  return *r;
}

// The snapshot of p; null when there is none.
[[nodiscard]] frame_snapshot* snapshot_of(const gxpile* p) {
  snapshot_registry& r = snapshots();
  std::lock_guard<std::mutex> g(r.lock);
  const auto it = r.piles.find(p);
  return it == r.piles.end() ? nullptr : it->second.get();
}

// True unless the checks are on and hold no snapshot of p: a skip they could not check.
bool frame_checks_ready(const gxpile* p) { return !frame_checks || snapshot_of(p) != nullptr; }

void snapshot_frame(const glyphane* gx, const gxpile* p) {
  try {
    auto snap = std::make_unique<frame_snapshot>();
    snap->cells.assign(gx->lastframe, gx->lastframe + size_t{gx->lfdimy} * gx->lfdimx);
    if (egcpool_dup(&snap->pool, &gx->pool)) {
      frame_check_failed(p, "could not copy its clusters", -1, -1);
    }
    snapshot_registry& r = snapshots();
    std::lock_guard<std::mutex> g(r.lock);
    r.piles[p] = std::move(snap);
  } catch (const std::bad_alloc&) {
    frame_check_failed(p, "ran out of memory", -1, -1);
  }
}

// A render keeping the vector: painting afresh and comparing with the last frame as the
// pile's last good frame left it must find every cell equal.
void check_unchanged_paint(glyphane* gx, gxpile* p) {
  frame_snapshot* snap = snapshot_of(p);
  const size_t len = size_t{p->dimy} * p->dimx;
  if (snap == nullptr || snap->cells.size() != len) {
    frame_check_failed(p, "has no snapshot of its size", p->dimy, p->dimx);
  }
  try {
    std::vector<crender> fresh(len, fresh_element());
    sprixel* stack = nullptr;
    paint_planes(p, fresh.data(), &stack);
    if (stack != nullptr) {
      frame_check_failed(p, "found a bitmap", -1, -1);
    }
    postpaint(&gx->tcache, snap->cells.data(), static_cast<int>(p->dimy), static_cast<int>(p->dimx),
              fresh.data(), &snap->pool);
    for (size_t i = 0; i < len; ++i) {
      if (fresh[i].s.damaged) {
        frame_check_failed(p, "composed a changed cell", static_cast<int64_t>(i / p->dimx),
                           static_cast<int64_t>(i % p->dimx));
      }
    }
  } catch (const std::bad_alloc&) {
    frame_check_failed(p, "ran out of memory", -1, -1);
  }
}

// A frame skipping its cell walks: the last frame must be the one the pile's last good frame
// left, no element may be damaged, and the walk would elide as many cells as it counts.
void check_quiet_frame(const glyphane* gx, const gxpile* p) {
  const frame_snapshot* snap = snapshot_of(p);
  const size_t len = size_t{gx->lfdimy} * gx->lfdimx;
  if (snap == nullptr || snap->cells.size() != len) {
    frame_check_failed(p, "has no snapshot of the last frame's size", gx->lfdimy, gx->lfdimx);
  }
  for (size_t i = 0; i < len; ++i) {
    const gxcell* a = &gx->lastframe[i];
    const gxcell* b = &snap->cells[i];
    if (a->stylemask != b->stylemask || a->channels != b->channels || a->width != b->width ||
        strcmp(egcpool_extended_gcluster(&gx->pool, a),
               egcpool_extended_gcluster(&snap->pool, b)) != 0) {
      frame_check_failed(p, "found the last frame changed", static_cast<int64_t>(i / gx->lfdimx),
                         static_cast<int64_t>(i % gx->lfdimx));
    }
  }
  uint64_t visits = 0;
  for (unsigned y = 0; y < p->dimy; ++y) {
    for (unsigned x = 0; x < p->dimx; ++x) {
      const crender* cr = &p->crender[size_t{y} * gx->lfdimx + x];
      if (cr->s.damaged) {
        frame_check_failed(p, "found a damaged cell", y, x);
      }
      ++visits;
      if (gxcell_wide_left_p(&cr->c)) {
        x += cr->c.width - 1u;
      }
    }
  }
  if (visits != p->elisions) {
    frame_check_failed(p, "would elide another number of cells", static_cast<int64_t>(visits),
                       static_cast<int64_t>(p->elisions));
  }
}

// ---- postpaint ----

// A shortcut of postpaint decided otherwise than the general steps would have.
[[noreturn]] void postpaint_check_failed(int y, int x) {
  fprintf(stderr, "frame check: postpaint compared %d/%d otherwise than in full\n", y, x);
  abort();
}

// Before the comparison of the element cr at (y, x) with its last-frame cell lf: an element
// not locked (locked false) is one lock_in_highcontrast would leave as it is, and the
// comparison without the pool decides as cells_agree does.
void check_postpaint_cell(const tinfo* ti, const egcpool* pool, const gxcell* lf, const crender* cr,
                          bool locked, int y, int x) {
  if (!locked) {
    crender copy = *cr;
    lock_in_highcontrast(ti, &copy);
    if (copy.c.channels != cr->c.channels) {
      postpaint_check_failed(y, x);
    }
  }
  if (cell_simple_p(lf) && cell_simple_p(&cr->c) &&
      cells_agree_simple(lf, &cr->c) != cells_agree(pool, lf, cr)) {
    postpaint_check_failed(y, x);
  }
}

// ---- the cell writer ----

// The raster state's description of the terminal, the render buffer aside. Every field is
// compared: one added to the record changes its size and stops the build here until it is
// compared too (and the size below updated).
static_assert(sizeof(rasterstate) == 88, "compare the new field of rasterstate here");
[[nodiscard]] bool rasterstates_agree(const rasterstate& a, const rasterstate& b) {
  return a.y == b.y && a.x == b.x && a.lastsrcp == b.lastsrcp && a.lastr == b.lastr &&
         a.lastg == b.lastg && a.lastb == b.lastb && a.lastbr == b.lastbr && a.lastbg == b.lastbg &&
         a.lastbb == b.lastbb && a.logendy == b.logendy && a.logendx == b.logendx &&
         a.curattr == b.curattr && a.fgelidable == b.fgelidable && a.bgelidable == b.bgelidable &&
         a.fgpalelidable == b.fgpalelidable && a.bgpalelidable == b.bgpalelidable &&
         a.fgdefelidable == b.fgdefelidable && a.bgdefelidable == b.bgdefelidable &&
         a.hardcursorpos == b.hardcursorpos && a.xexact == b.xexact;
}

// A cell the cell writer's shortcut wrote as `bytes` (len of them) from
// the raster state `before`, against what the general steps write for it from there. The
// raster state and the statistics stay as the shortcut left them.
void check_glyph_shortcut(glyphane* gx, const crender* cr, const gxcell* srccell, int ty, int tx,
                          const rasterstate& before, const char* bytes, size_t len) {
  rasterstate* rs = &gx->rstate;
  const rasterstate after = *rs;
  gxstats* st = &gx->stats.s;
  uint64_t* const counters[] = {&st->fgelisions,    &st->fgemissions,     &st->bgelisions,
                                &st->bgemissions,   &st->defaultelisions, &st->defaultemissions,
                                &st->hpa_gratuitous};
  uint64_t saved[std::size(counters)];
  for (size_t i = 0; i < std::size(counters); ++i) {
    saved[i] = *counters[i];
  }
  *rs = before;
  fbuf scratch{};
  bool ok = fbuf_init_small(&scratch) == 0 && goto_location(gx, &scratch, ty, tx, cr->p) == 0 &&
            term_setpen(gx, &scratch, srccell) == 0 && term_putc(gx, &scratch, srccell) == 0;
  glyph_written(gx, srccell);
  // The shortcut counts both colours as elided (in its own counters, added later).
  ok = ok && scratch.used == len && memcmp(scratch.buf, bytes, len) == 0 &&
       rasterstates_agree(*rs, after) && st->fgelisions == saved[0] + 1 &&
       st->bgelisions == saved[2] + 1;
  for (size_t i = 0; i < std::size(counters); ++i) {
    ok = ok && (i == 0 || i == 2 || *counters[i] == saved[i]);
    *counters[i] = saved[i];
  }
  *rs = after;
  fbuf_free(&scratch);
  if (!ok) {
    fprintf(stderr, "frame check: the cell at %d/%d was written otherwise than in full\n", ty, tx);
    abort();
  }
}

// ---- merging ----

// A merge's painting of src and dst into rvec against the general steps.
void check_merge_painting(gxplane* src, gxplane* dst, const crender* rvec) {
  const size_t cells = size_t{dst->leny} * dst->lenx;
  const int rows = static_cast<int>(dst->leny);
  const int cols = static_cast<int>(dst->lenx);
  try {
    std::vector<crender> plain(cells, fresh_element());
    sprixel* stack = nullptr;
    paint(src, plain.data(), rows, cols, dst->absy, dst->absx, &stack, false);
    paint(dst, plain.data(), rows, cols, dst->absy, dst->absx, &stack, false);
    check_same_painting(rvec, plain.data(), cells, dst->lenx);
  } catch (const std::bad_alloc&) {
    abort();  // the checks cannot run
  }
}

}  // namespace

bool frame_checks = frame_checks_default();

void frame_checks_forget(const gxpile* p) {
  snapshot_registry& r = snapshots();
  std::lock_guard<std::mutex> g(r.lock);
  r.piles.erase(p);
}
