// sprite.h: sprixels (bitmaps drawn with a terminal graphics protocol, one per plane), the
// per-cell bitmap matrix of their planes, their identifiers, and the calls through the pixel
// back end's slots of the terminal description. The encoders live with their back ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "fbuf.h"
#include "internal.h"

struct blitterargs;

// The sixel encoder's colour-separated image, kept in its sprixel (smap) so that cells can be
// wiped out of it and put back without encoding the pixels again.
struct sixelmap {
  int colors = 0;            // colours in use; their indices are 0 to colors - 1
  int sixelcount = 0;        // bytes per colour: the image width times its six-row bands
  uint8_t* data = nullptr;   // colors planes of sixelcount bytes: byte band * width + x of
                             // colour k has bit i set when row 6 * band + i of column x has it
  uint8_t* table = nullptr;  // 4 bytes per colour: its coarse red, green, blue key and its
                             // index into data; an entry's position is its colour register
  int bands = 0;             // six-row bands: sixelcount is the width times these
  // Per colour and band (colour k's band b at 2 * (k * bands + b)): the first column holding
  // a bit and one past the last, as encoded; wipes only clear bits within, so they stay
  // bounds. The payload is written from them without scanning empty columns.
  uint16_t* spans = nullptr;
};

// A sprixel's state, telling the rasterizer what the terminal needs.
typedef enum {
  SPRIXEL_QUIESCENT = 0,    // drawn and current
  SPRIXEL_UNSEEN = 1,       // must be drawn
  SPRIXEL_LOADED = 2,       // transmitted, waiting to be placed
  SPRIXEL_INVALIDATED = 3,  // drawn but must be redrawn
  SPRIXEL_HIDE = 4,         // detached: must be removed from the screen, then freed
  SPRIXEL_MOVED = 5,        // its plane moved; movedfromy, movedfromx hold the old place
} sprixel_e;

// The bitmap's state in one cell of its plane.
typedef enum {
  SPRIXCELL_TRANSPARENT = 0,
  SPRIXCELL_OPAQUE_SIXEL = 1,
  SPRIXCELL_OPAQUE_KITTY = 2,
  SPRIXCELL_MIXED_SIXEL = 3,
  SPRIXCELL_MIXED_KITTY = 4,
  SPRIXCELL_ANNIHILATED = 5,        // an opaque or mixed cell wiped by a glyph above
  SPRIXCELL_ANNIHILATED_TRANS = 6,  // a transparent cell under a glyph above
} sprixcell_e;

// One cell of a sprixel plane's matrix (the plane's tam, leny x lenx entries row by row).
struct tament {
  sprixcell_e state;   // SPRIXCELL_TRANSPARENT (0) in a fresh matrix
  uint8_t* auxvector;  // owned: what restores a wiped cell; null: none
};

// A bitmap bound to one plane, listed in its pile's sprixelcache.
struct sprixel {
  fbuf glyph;            // the encoded escape text that draws the bitmap
  uint32_t id = 0;       // 1 to SPRIXEL_ID_MAX
  gxplane* n = nullptr;  // the plane it is bound to; null once hidden
  sprixel_e invalidated = SPRIXEL_QUIESCENT;
  sprixel* next = nullptr;  // links in the pile's list; null at either end
  sprixel* prev = nullptr;
  uint32_t dimy = 0, dimx = 0;         // size in cells, both positive
  int pixy = 0, pixx = 0;              // size of the encoded image in pixels
  int cellpxy = 0, cellpxx = 0;        // the terminal's cell size in pixels; never 0
  int movedfromy = 0, movedfromx = 0;  // absolute place it was drawn at before a move or hide
  int parse_start = 0;                 // offset in glyph where the pixel payload starts
  int pxoffy = 0, pxoffx = 0;          // pixel offsets within the first cell
  uint8_t* needs_refresh = nullptr;    // owned, one byte per cell: cells to damage; null: none
  sixelmap* smap = nullptr;        // owned: the sixel encoder's colour-separated image; null: none
  bool wipes_outstanding = false;  // cells wiped or rebuilt since glyph was encoded
  bool animating = false;          // glyph holds one-shot commands (kitty)
};

// Identifiers run from 1 to this and wrap back to 1.
inline constexpr uint32_t SPRIXEL_ID_MAX = 0xffffff;

// The process-wide counter identifiers are drawn from: several contexts and direct mode
// share it, so it is only ever changed atomically.
extern std::atomic<uint32_t> sprixelid_nonce;

// ==== the per-cell matrix ====

// A zeroed matrix of rows x cols entries (all transparent, no vectors); null when a side is
// not positive, the size overflows or memory runs out.
[[nodiscard]] tament* create_tam(int rows, int cols);
// Frees every entry's vector (count entries) and clears it.
void cleanup_tam(tament* tam, uint64_t count);
// Frees the plane's matrix with its vectors (one entry per cell of the plane); tam is null
// afterwards.
void destroy_tam(gxplane* n);
// Resizes a matrix from oldcount to newcount entries: the vectors of dropped entries are
// freed, added entries are zeroed. A newcount of 0 frees the matrix. 0, or -1 with the
// matrix unchanged.
[[nodiscard]] int realloc_tam(tament** tam, uint64_t oldcount, uint64_t newcount);

// ==== life cycle ====

// Seeds the identifiers with a pseudo-random value, then runs the back end's start-up on the
// terminal descriptor (when it has one and fd is valid). 0, or the start-up's failure.
[[nodiscard]] int sprite_init(const tinfo* ti, int fd);

// The next identifier: 1 after SPRIXEL_ID_MAX. Safe from any thread.
[[nodiscard]] uint32_t sprixel_next_id();

// A new quiescent sprixel of dimy x dimx cells bound to n, with an empty 2 MiB glyph, linked
// at the head of n's pile's list. The plane does not carry it until the caller sets
// n->sprite. Null (logged) for a null plane, a size that is not positive, a terminal without
// a cell size in pixels, or no memory; nothing is left allocated.
[[nodiscard]] sprixel* sprixel_alloc(const tinfo* ti, gxplane* n, int dimy, int dimx);

// Gives the sprixel its encoded image: f (taken over when it is not the sprixel's own glyph;
// the caller's record is emptied), its pixel size, payload offset and state. -1 (logged, the
// sprixel and f unchanged) when the image does not fit the sprixel's cells.
[[nodiscard]] int sprixel_load(sprixel* s, fbuf* f, unsigned pixy, unsigned pixx, int parse_start,
                               sprixel_e state);

// The sprixel a new blit on n fills: with kitty graphics the old one is hidden and a new one
// of the same size is made; otherwise the old one is reused, its colour map dropped. Null
// (logged) when n carries none or has no pile, or when the new one cannot be made.
[[nodiscard]] sprixel* sprixel_recycle(gxplane* n);

// Detaches the sprixel from its plane for removal by the rasterizer, recording where it was
// drawn. A plane without a pile cannot be rasterized, so its sprixel is freed at once. A
// sprixel already hidden (or null) is left alone.
void sprixel_hide(sprixel* s);

// Hides every sprixel bound to n before n is freed: the one it carries, and any of its pile's
// list not attached to it (a blit that never finished), so that none keeps a stale plane.
void sprixels_release(gxplane* n);

// Its plane moves from absolute (y, x): unless hidden, already moved or not yet drawn, the
// sprixel becomes SPRIXEL_MOVED and remembers the old place.
void sprixel_movefrom(sprixel* s, int y, int x);

// A glyph above changed over absolute (y, x): a quiescent sprixel with a plane whose cell
// there shows bitmap becomes SPRIXEL_INVALIDATED.
void sprixel_invalidate(sprixel* s, int y, int x);

// Frees the sprixel and what it owns, clearing its plane's sprite. The caller has unlinked
// it from its pile's list. Null is ignored.
void sprixel_free(sprixel* s);

// Takes s out of p's list.
void sprixel_unlink(gxpile* p, sprixel* s);

// Frees every sprixel of p's list.
void free_sprixels(gxpile* p);

// The state of the sprixel's cell at absolute screen position (y, x); transparent where the
// sprixel has no cell (outside its matrix, or no plane).
[[nodiscard]] sprixcell_e sprixel_state(const sprixel* s, int y, int x);

// Writes a diagnostic dump of the sprixel to out.
void sprixel_debug(const sprixel* s, FILE* out);

// ==== calls through the back end ====

// A glyph above lands on the sprixel's cell (ycell, xcell): 0 when already wiped, 1 when a
// transparent cell was marked, else the back end's wipe result (the cell is marked only when
// that succeeded); -1 on failure.
[[nodiscard]] int sprite_wipe(const glyphane* gx, sprixel* s, int ycell, int xcell);

// Nothing covers the wiped cell (ycell, xcell) any more: restores it (through the back end
// for an opaque or mixed cell). 0, or -1 when the back end failed or the cell's vector is
// missing.
[[nodiscard]] int sprite_rebuild(const glyphane* gx, sprixel* s, int ycell, int xcell);

// The back end's clear-all into f when it has one, else 0.
[[nodiscard]] int sprite_clear_all(const tinfo* ti, fbuf* f);

// Places a transmitted image; the back end's result, or 0 without the slot.
[[nodiscard]] int sprite_commit(const tinfo* ti, fbuf* f, sprixel* s, unsigned forcescroll);

// Draws the sprixel into f at its plane's position plus (yoff, xoff): the bytes appended,
// 0 without a draw slot, or -1.
[[nodiscard]] int sprite_draw(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff);

// Redraws a sprixel of the pile rasterized last: a moved one with a move slot is moved,
// anything else drawn (after which the cursor position is no longer known). Counts the
// emission. What the back end reports, or -1.
[[nodiscard]] int sprite_redraw(glyphane* gx, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff);

// Damages what a hidden or moved sprixel leaves: 1 when it can be freed now, 0 when it must
// stay (also without a scrub slot), -1 on failure.
[[nodiscard]] int sprite_scrub(const glyphane* gx, gxpile* p, sprixel* s);

// Removes a hidden sprixel from the terminal by identifier into f (when the back end has a
// remove slot), then unlinks it from p's list and frees it. -1 when the removal failed (the
// sprixel is kept), else what the removal reported.
[[nodiscard]] int sprite_destroy(const tinfo* ti, gxpile* p, fbuf* f, sprixel* s);

// ==== the back ends (sixel.cpp, kitty.cpp, fbcon.cpp) ====
// Each fills some of the description's pixel slots (termdesc.cpp's PIXEL_BACKENDS) and
// supplies the pixel row's blit function. A blit draws leny x lenx pixels read from row
// bargs->begy and column bargs->begx of data (linesize bytes a row) into bargs'
// sprixel, whose plane's matrix holds the sprixel's dimy x dimx cells: 1, or -1 when the
// image does not fit the sprixel's cells, a size overflows or memory runs out.

// Sixel: the colour map and the escape text; cells are wiped out of the map and put back.
[[nodiscard]] int sixel_blit(gxplane* n, int linesize, const void* data, int leny, int lenx,
                             const blitterargs* bargs);
[[nodiscard]] int sixel_wipe(sprixel* s, int ycell, int xcell);
[[nodiscard]] int sixel_rebuild(sprixel* s, int ycell, int xcell, uint8_t* auxvec);
void sixel_refresh(gxpile* p, sprixel* s);
[[nodiscard]] int sixel_scrub(gxpile* p, sprixel* s);
[[nodiscard]] int sixel_draw(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff);
// The start-up escapes: scrolling sixels with the cursor left beside the image (the inverted
// form for terminals that read the scrolling mode the other way round). 0 or -1.
[[nodiscard]] int sixel_init(int fd);
[[nodiscard]] int sixel_init_inverted(int fd);
[[nodiscard]] uint8_t* sixel_trans_auxvec(const tinfo* ti);
// Nothing to release at stop: 0.
int sixel_shutdown(void);
// Frees a colour map; null is ignored.
void sixelmap_free(sixelmap* s);

// The kitty graphics protocol at its three levels: the static one edits the stored
// transmission, the animated one patches cells with frames, the self-referencing one copies
// cells back from the image's first frame.
[[nodiscard]] int kitty_blit(gxplane* n, int linesize, const void* data, int leny, int lenx,
                             const blitterargs* bargs);
[[nodiscard]] int kitty_blit_animated(gxplane* n, int linesize, const void* data, int leny,
                                      int lenx, const blitterargs* bargs);
[[nodiscard]] int kitty_blit_selfref(gxplane* n, int linesize, const void* data, int leny, int lenx,
                                     const blitterargs* bargs);
[[nodiscard]] int kitty_wipe(sprixel* s, int ycell, int xcell);
[[nodiscard]] int kitty_wipe_animation(sprixel* s, int ycell, int xcell);
[[nodiscard]] int kitty_wipe_selfref(sprixel* s, int ycell, int xcell);
[[nodiscard]] int kitty_rebuild(sprixel* s, int ycell, int xcell, uint8_t* auxvec);
[[nodiscard]] int kitty_rebuild_animation(sprixel* s, int ycell, int xcell, uint8_t* auxvec);
[[nodiscard]] int kitty_rebuild_selfref(sprixel* s, int ycell, int xcell, uint8_t* auxvec);
[[nodiscard]] uint8_t* kitty_trans_auxvec(const tinfo* ti);
[[nodiscard]] int kitty_draw(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff);
[[nodiscard]] int kitty_commit(fbuf* f, sprixel* s, unsigned noscroll);
[[nodiscard]] int kitty_move(sprixel* s, fbuf* f, unsigned noscroll, int yoff, int xoff);
[[nodiscard]] int kitty_remove(int id, fbuf* f);
[[nodiscard]] int kitty_scrub(gxpile* p, sprixel* s);
[[nodiscard]] int kitty_clear_all(fbuf* f);
// Hides the plane's sprixel and makes a new one of the same cells; null when that fails.
[[nodiscard]] sprixel* kitty_recycle(gxplane* n);

// The framebuffer console: bitmaps prepared as BGRA in the glyph, never drawn.
[[nodiscard]] int fbcon_blit(gxplane* n, int linesize, const void* data, int leny, int lenx,
                             const blitterargs* bargs);
[[nodiscard]] int fbcon_wipe(sprixel* s, int ycell, int xcell);
[[nodiscard]] int fbcon_rebuild(sprixel* s, int ycell, int xcell, uint8_t* auxvec);
[[nodiscard]] int fbcon_scrub(gxpile* p, sprixel* s);
[[nodiscard]] int fbcon_draw(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff);
void fbcon_scroll(gxpile* p, tinfo* ti, int rows);
// The framebuffer's size in pixels: no framebuffer is ever opened here, so always -1.
[[nodiscard]] int get_linux_fb_pixelgeom(tinfo* ti, unsigned* ypix, unsigned* xpix);

// ==== helpers the back ends share ====

// The matrix entry of the sprixel's cell (ycell, xcell); null outside its cells or
// without a plane or matrix.
[[nodiscard]] tament* sprixel_cell(const sprixel* s, int ycell, int xcell);

// Fails (logged) unless the encoder's image of pixy x pixx pixels, placed pxoffy, pxoffx
// into the first cell, fits the sprixel's cells and every size stays within
// GX_MAX_PIXEL_DIM: what sprixel_load would refuse, checked before any cell is touched.
[[nodiscard]] bool sprixel_fits(const sprixel* s, int64_t pixy, int64_t pixx, int pxoffy,
                                int pxoffx);

// The cells of the matrix that an image of pixy x pixx pixels at the sprixel's offsets does
// not reach keep nothing of an earlier image: transparent (still covered when they were
// annihilated), without vectors. With refresh, those that showed bitmap are flagged there.
void sprixel_clear_unreached(sprixel* s, tament* tam, int pixy, int pixx, uint8_t* refresh);

// Calls f(element, y, x, row, col) for each element of p's render vector under the area the
// sprixel was drawn on before it moved or was hidden (its dimy x dimx cells from movedfromy,
// movedfromx), clipped to the pile; (y, x) is the element's place, (row, col) its place in
// the area. Nothing without a render vector.
template <typename F>
void sprixel_old_area(gxpile* p, const sprixel* s, F&& f) {
  if (p->crender == nullptr) {
    return;
  }
  for (uint32_t row = 0; row < s->dimy; ++row) {
    const int64_t y = int64_t{s->movedfromy} + row;
    if (y < 0 || y >= p->dimy) {
      continue;
    }
    for (uint32_t col = 0; col < s->dimx; ++col) {
      const int64_t x = int64_t{s->movedfromx} + col;
      if (x < 0 || x >= p->dimx) {
        continue;
      }
      f(&p->crender[static_cast<size_t>(y) * p->dimx + static_cast<size_t>(x)], static_cast<int>(y),
        static_cast<int>(x), static_cast<int>(row), static_cast<int>(col));
    }
  }
}

// Marks the cells of the image's last column (when its width is not a multiple of the cell
// width) and last row (likewise) as mixed: the bitmap covers them only in part.
void sprixel_mark_edges(sprixel* s, int pixy, int pixx, int pxoffy, int pxoffx);
