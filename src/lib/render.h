// render.h: compositing piles into render vectors, rasterizing them into escapes and writing
// frames; the pieces other areas (start-up and stop, direct mode, the pixel back ends) reuse.
#pragma once

#include "internal.h"

// ==== compositing ====

// Polls the terminal size for the pile of pp: a new usable size reallocates the last frame,
// resizes the pile (and the standard plane when the pile is its own) and runs the resize
// callbacks of the pile's roots. rows and cols (either may be null) receive the usable size.
// 0 or the ORed callback results; -1 when the last frame cannot be reallocated. *lffailed
// (when not null) tells that failure, which stops a render, from failed callbacks, which do
// not.
[[nodiscard]] int glyphane_resize_internal(gxplane* pp, unsigned* rows, unsigned* cols,
                                           bool* lffailed = nullptr);

// Composites plane p into a dstleny x dstlenx render vector whose origin lies at the absolute
// position (dstabsy, dstabsx). A plane with a bitmap contributes only the bitmap, and its
// sprixel moves to the front of *sprixelstack. Without shortcuts every cell goes through the
// general steps (the reference the frame checks compare the shortcuts with).
void paint(gxplane* p, crender* rvec, int dstleny, int dstlenx, int dstabsy, int dstabsx,
           sprixel** sprixelstack, bool shortcuts = true);

// The standard plane s scrolled up `rows` rows (the terminal scrolls with it at the next
// frame): the marks of its pile's rows move up with them, and the next render moves the
// render vector's rows up likewise. The rows other planes cover are painted again, as are the
// rows that enter at the bottom.
void pile_scrolled(gxplane* s, int rows);

// Blends channel c2 into the accumulated channel c1; *blends counts the contributions. The
// first contribution takes c2's colour; later ones average it in, each contributor weighted
// equally; a transparent c2 adds nothing; the top bit and blitter marks of c1 stay.
[[nodiscard]] inline unsigned channels_blend(unsigned c1, unsigned c2, unsigned* blends) {
  const unsigned alpha = c2 & GXCHANNEL_ALPHA_MASK;
  if (alpha == GXALPHA_TRANSPARENT) {
    return c1;
  }
  if (*blends == 0) {
    c1 &= ~(GXCHANNEL_NOTDEFAULT_BIT | GXCHANNEL_ALPHA_MASK);
    if (!gxchannel_default_p(c2)) {
      c1 = (c1 & 0x87000000u) | GXCHANNEL_NOTDEFAULT_BIT | (c2 & GXCHANNEL_RGB_MASK);
    }
  } else {
    if (gxchannel_default_p(c1) || gxchannel_default_p(c2)) {
      ++*blends;
      return c1;
    }
    const unsigned n = *blends;
    const unsigned r = (n * gxchannel_r(c1) + gxchannel_r(c2)) / (n + 1);
    const unsigned g = (n * gxchannel_g(c1) + gxchannel_g(c2)) / (n + 1);
    const unsigned b = (n * gxchannel_b(c1) + gxchannel_b(c2)) / (n + 1);
    c1 = (c1 & 0x87000000u) | GXCHANNEL_NOTDEFAULT_BIT | (r << 16u) | (g << 8u) | b;
  }
  c1 |= alpha;
  if (alpha != GXALPHA_OPAQUE) {
    c1 |= GXCHANNEL_NOTDEFAULT_BIT;
  }
  ++*blends;
  return c1;
}

// Finishes every element of the dimy x dimx vector (transparency, high contrast) and copies
// each composed cell that differs from lastframe into it (long clusters stored into pool),
// marking it damaged. *stored (when not null) becomes false when a long cluster could not be
// stored into pool (its last-frame cell then stays empty and differs from every later
// composition), else true.
void postpaint(const tinfo* ti, gxcell* lastframe, int dimy, int dimx, crender* rvec, egcpool* pool,
               bool* stored = nullptr);

// ==== frames of unchanged piles ====

// When set, every render or frame that skips work because its pile did not change is
// checked against the full work and aborts the process with a message on a difference. On
// in sanitizer and fuzzing builds and wherever GX_FRAME_CHECKS=1 is in the environment at
// start-up (the test suite sets it); tests may set it themselves.
extern bool frame_checks;
// Drops what the checks keep for a pile that is going away.
void frame_checks_forget(const gxpile* p);

// ==== rasterizing ====

// A parameterised escape expanded with one or two numbers; null when the expansion fails.
// The text lives in a buffer the next expansion reuses.
[[nodiscard]] const char* expand_escape(const char* esc, int p1);
[[nodiscard]] const char* expand_escape(const char* esc, int p1, int p2);
// Appends a parameterised escape expanded with one or two numbers. 0, or -1 when the
// expansion or the append fails (nothing is appended then).
[[nodiscard]] int append_escape(fbuf* f, const char* esc, int p1);
[[nodiscard]] int append_escape(fbuf* f, const char* esc, int p1, int p2);

// Appends the damaged cells of the pile to f: phase 0 all but those a plane wins over a
// bitmap, phase 1 those. *deferred (when not null) is set when phase 0 left cells for phase
// 1, and *visited (when not null) receives the elements the walk looked at. 0 or -1.
[[nodiscard]] int rasterize_core(glyphane* gx, const gxpile* p, fbuf* f, unsigned phase,
                                 bool* deferred = nullptr, uint64_t* visited = nullptr);

// Moves the terminal cursor to (y, x), screen coordinates with the margins included, in f:
// a column move within the current row when that is enough, else an absolute move; nothing
// when the cursor is already there (unless the terminal wants the move anyway after another
// plane wrote there). Updates the raster state: position, furthest position written, the
// plane srcp whose cell is written next. 0, or -1 (negative coordinates, a failed expansion
// or append) with nothing changed.
[[nodiscard]] int goto_location(glyphane* gx, fbuf* f, int y, int x, const gxplane* srcp);

// Appends ton or toff when stylebit differs between cur and targ (nothing for a null
// escape). 0 or -1.
[[nodiscard]] int term_setstyle(fbuf* f, unsigned cur, unsigned targ, unsigned stylebit,
                                const char* ton, const char* toff);

// Appends the default-colour escapes the raster state says are needed. 0 or -1.
[[nodiscard]] int raster_defaults(glyphane* gx, bool fgdef, bool bgdef, fbuf* f);

// Appends a 24-bit colour escape, whole or not at all. 0 or -1.
[[nodiscard]] int term_esc_rgb(fbuf* f, bool foreground, unsigned r, unsigned g, unsigned b);
// Appends one escape setting both a 24-bit foreground and a 24-bit background. 0 or -1.
[[nodiscard]] int term_esc_rgb_pair(fbuf* f, unsigned r, unsigned g, unsigned b, unsigned br,
                                    unsigned bg, unsigned bb);

// Palette approximations of an RGB colour.
[[nodiscard]] int rgb_quantize_256(unsigned r, unsigned g, unsigned b);
[[nodiscard]] int rgb_quantize_8(unsigned r, unsigned g, unsigned b);

// Appends the terminal's foreground colour escape for r, g, b: RGB when it has RGB, else the
// nearest palette entry. 0 or -1.
[[nodiscard]] int term_fg_rgb8(const tinfo* ti, fbuf* f, unsigned r, unsigned g, unsigned b);

// The blue a background of r, g, b is written with on an RGB terminal: flipped by one when
// the colour is the terminal's reported default background, so that it is not taken for the
// default.
[[nodiscard]] inline unsigned bg_blue(const tinfo* ti, unsigned r, unsigned g, unsigned b) {
  if ((ti->bg_collides_default & 0xff000000u) == 0x01000000u &&
      (r << 16u | g << 8u | b) == (ti->bg_collides_default & 0xffffffu)) {
    return b ^ 1u;
  }
  return b;
}

// The background twin of term_fg_rgb8.
[[nodiscard]] inline int term_bg_rgb8(const tinfo* ti, fbuf* f, unsigned r, unsigned g,
                                      unsigned b) {
  if (ti->caps.rgb) {
    return term_esc_rgb(f, false, r, g, bg_blue(ti, r, g, b));
  }
  const char* setab = get_escape(ti, ESCAPE_SETAB);
  if (setab == nullptr || ti->caps.colors < 8) {
    return 0;
  }
  const int idx = ti->caps.colors >= 256 ? rgb_quantize_256(r, g, b) : rgb_quantize_8(r, g, b);
  return append_escape(f, setab, idx);
}

// ==== frames ====

// Builds the frame of pile p into f: palette, pending scroll, both bitmap phases and both glyph
// phases. *asu true on entry says f opens with the synchronized-update start; it is cleared
// when the frame gets no closing escape. The bytes in f, or -1.
[[nodiscard]] int glyphane_rasterize_inner(glyphane* gx, gxpile* p, fbuf* f, unsigned* asu);

// Resets f, builds the frame of p and writes it to the terminal in one write. With cursor,
// what keeps the terminal cursor goes into the same write: hidden during the frame and put
// back where the application wants it after, or (while it is hidden) parked after the
// furthest output. The bytes written, or -1.
[[nodiscard]] int raster_and_write(glyphane* gx, gxpile* p, fbuf* f, bool cursor = false);

// Appends what clears the screen and puts the cursor at (0, 0), and records the cursor
// there. 0 or -1.
[[nodiscard]] int clear_and_home(glyphane* gx, tinfo* ti, fbuf* f);

// Appends what scrolls the whole screen up count rows (the cursor on its last row). 0 or -1.
[[nodiscard]] int emit_scrolls(const tinfo* ti, int count, fbuf* f);
