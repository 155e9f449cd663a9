// fbcon.cpp: the framebuffer-console back end. It keeps a sprixel's bitmap as BGRA pixels in
// the glyph and hides covered cells by zeroing their alphas; no terminal here selects it and
// nothing ever draws, so no framebuffer is opened. Sprixels live in sprite.cpp.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "blitset.h"
#include "fbuf.h"
#include "internal.h"
#include "logging.h"
#include "sprite.h"
#include "termdesc.h"

namespace {

// In these two states a blit keeps the cell's real alphas in its auxvector and writes alpha 0 into
// the glyph, so new pixels stay hidden.
[[nodiscard]] bool annihilated(sprixcell_e st) {
  return st == SPRIXCELL_ANNIHILATED || st == SPRIXCELL_ANNIHILATED_TRANS;
}

[[nodiscard]] size_t cell_pixels(const sprixel* s) {
  return static_cast<size_t>(s->cellpxy) * static_cast<size_t>(s->cellpxx);
}

}  // namespace

// Converts the source pixels row by row into the glyph while working out each touched cell's
// state. Returns 1 on success and -1 on failure; the plane gets the sprixel only after the load
// succeeds.
int fbcon_blit(gxplane* n, int linesize, const void* data, int leny, int lenx,
               const blitterargs* bargs) {
  sprixel* s = bargs->u.pixel.spx;
  if (s == nullptr || n == nullptr || n->tam == nullptr || data == nullptr) {
    logerror("no sprixel to blit into");
    return -1;
  }
  if (!sprixel_fits(s, leny, lenx, 0, 0)) {
    return -1;
  }
  // The stride is in bytes and must cover the skipped pixels as well as the copied ones: begx 2
  // and lenx 10 need at least 48. The sum is done in 64 bits so that it cannot overflow an int.
  if (bargs->begy < 0 || bargs->begx < 0 || linesize < 0 ||
      int64_t{linesize} < (int64_t{bargs->begx} + lenx) * 4) {
    logerror("bad source %d/%d stride %d for %d pixels", bargs->begy, bargs->begx, linesize, lenx);
    return -1;
  }
  const size_t bytes = static_cast<size_t>(leny) * static_cast<size_t>(lenx) * 4;
  // The glyph holds this image alone: its pixels start at offset 0.
  fbuf_reset(&s->glyph);
  if (fbuf_reserve(&s->glyph, bytes)) {
    return -1;
  }
  sprixel_clear_unreached(s, n->tam, leny, lenx, nullptr);
  const size_t cellpx = cell_pixels(s);
  auto* out = reinterpret_cast<uint8_t*>(s->glyph.buf);
  const auto* src = static_cast<const uint8_t*>(data);
  for (int y = 0; y < leny; ++y) {
    const uint8_t* row = src + static_cast<int64_t>(bargs->begy + y) * linesize +
                         static_cast<int64_t>(bargs->begx) * 4;
    const int cy = y / s->cellpxy;
    for (int x = 0; x < lenx; ++x) {
      const int cx = x / s->cellpxx;
      tament* t = &n->tam[static_cast<size_t>(cy) * s->dimx + static_cast<size_t>(cx)];
      // Rows run top to bottom, so a cell's top-left pixel is met before its others. It replaces
      // the state left by an earlier image; later pixels can only refine it.
      const bool first = y % s->cellpxy == 0 && x % s->cellpxx == 0;
      uint32_t px;
      // Copied rather than read through a pointer, because neither the source address nor the
      // stride has to be a multiple of 4.
      memcpy(&px, row + static_cast<size_t>(x) * 4, sizeof(px));
      // The caller's pixels stay as they are: only the stored copy loses its alpha.
      const bool trans = rgba_trans_p(px, bargs->transcolor);
      uint8_t alpha = trans ? 0 : static_cast<uint8_t>(px >> 24u);
      if (!annihilated(t->state)) {
        if (first) {
          t->state = trans ? SPRIXCELL_TRANSPARENT : SPRIXCELL_OPAQUE_SIXEL;
        } else if (trans && t->state == SPRIXCELL_OPAQUE_SIXEL) {
          t->state = SPRIXCELL_MIXED_SIXEL;
        } else if (!trans && t->state == SPRIXCELL_TRANSPARENT) {
          t->state = SPRIXCELL_MIXED_SIXEL;
        }
      } else {
        // A transparent cell under a glyph has no vector yet: it gets one here.
        if (first || t->auxvector == nullptr) {
          free(t->auxvector);
          t->auxvector = static_cast<uint8_t*>(calloc(cellpx, 1));
          if (t->auxvector == nullptr) {
            return -1;
          }
        }
        // The vector holds one alpha per cell pixel, row by row: with cellpxx 10, the pixel at row
        // 3, column 4 of its cell goes to index 34. Pixels the image does not reach keep calloc's
        // 0.
        t->auxvector[static_cast<size_t>(y % s->cellpxy) * s->cellpxx + x % s->cellpxx] = alpha;
        alpha = 0;
        if (!trans) {
          // One visible pixel is enough for this state, and since only the first pixel may set the
          // transparent one, a later transparent pixel cannot undo it.
          t->state = SPRIXCELL_ANNIHILATED;
        } else if (first) {
          t->state = SPRIXCELL_ANNIHILATED_TRANS;
        }
      }
      uint8_t* o = out + (static_cast<size_t>(y) * static_cast<size_t>(lenx) + x) * 4;
      o[0] = static_cast<uint8_t>(px >> 16u);  // blue
      o[1] = static_cast<uint8_t>(px >> 8u);   // green
      o[2] = static_cast<uint8_t>(px);         // red
      o[3] = alpha;
    }
  }
  // Set only once every pixel is written, so an allocation failure inside the loop leaves the
  // glyph empty.
  s->glyph.used = bytes;
  sprixel_mark_edges(s, leny, lenx, 0, 0);
  if (sprixel_load(s, &s->glyph, static_cast<unsigned>(leny), static_cast<unsigned>(lenx), 0,
                   SPRIXEL_INVALIDATED)) {
    fbuf_free(&s->glyph);
    return -1;
  }
  n->sprite = s;
  return 1;
}

// Moves the cell's alphas from the glyph into a new auxvector, leaving the colour bytes in place
// and t->state unchanged.
int fbcon_wipe(sprixel* s, int ycell, int xcell) {
  tament* t = sprixel_cell(s, ycell, xcell);
  if (t == nullptr) {
    logerror("no framebuffer cell %d/%d", ycell, xcell);
    return -1;
  }
  auto* aux = static_cast<uint8_t*>(calloc(cell_pixels(s), 1));
  if (aux == nullptr) {
    return -1;
  }
  const int y0 = ycell * s->cellpxy;
  const int x0 = xcell * s->cellpxx;
  // A cell on the right or bottom edge may be partial: with cellpxx 10 and pixx 25, cell 2 covers
  // only columns 20 to 24.
  const int y1 = std::min(y0 + s->cellpxy, s->pixy);
  const int x1 = std::min(x0 + s->cellpxx, s->pixx);
  auto* px = reinterpret_cast<uint8_t*>(s->glyph.buf);
  for (int y = y0; y < y1 && px != nullptr; ++y) {
    for (int x = x0; x < x1; ++x) {
      // The 3 selects the alpha byte of a BGRA pixel: with pixx 25, row 1, column 2 gives (25 + 2)
      // * 4 + 3 = 111.
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(s->pixx) + x) * 4 + 3;
      if (at >= s->glyph.used) {
        continue;
      }
      aux[static_cast<size_t>(y - y0) * s->cellpxx + (x - x0)] = px[at];
      px[at] = 0;
    }
  }
  // The old vector is released only now, so a failed calloc above leaves the cell as it was.
  free(t->auxvector);
  t->auxvector = aux;
  return 0;
}

int fbcon_rebuild(sprixel* s, int ycell, int xcell, uint8_t* auxvec) {
  (void)s;
  (void)ycell;
  (void)xcell;
  (void)auxvec;
  return 0;
}

int fbcon_scrub(gxpile* p, sprixel* s) { return sixel_scrub(p, s); }

int fbcon_draw(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff) {
  (void)ti;
  (void)p;
  (void)s;
  (void)f;
  (void)yoff;
  (void)xoff;
  return 0;
}

void fbcon_scroll(gxpile* p, tinfo* ti, int rows) {
  (void)p;
  (void)ti;
  (void)rows;
}

// Both outputs are left unwritten, so a caller must not read them after the -1.
int get_linux_fb_pixelgeom(tinfo* ti, unsigned* ypix, unsigned* xpix) {
  (void)ti;
  (void)ypix;
  (void)xpix;
  return -1;
}
