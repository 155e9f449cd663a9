// internal.h: the core's private records (context, piles, planes, render vector, raster state)
// and the small stream helpers shared by every area of the library.
#pragma once

#include <glyphane/glyphane.h>

#include "fbuf.h"
#include "logging.h"

#include "egcpool.h"

struct gxpile;
struct sprixel;
struct tament;

// A plane: a matrix of cells with a cursor, a place in its pile's z-order and binding tree,
// and the pool that holds its long clusters.
struct gxplane {
  gxcell* fb = nullptr;    // leny x lenx cells, one allocation
  int logrow = 0;          // logical row r is stored at matrix row (r + logrow) % leny
  unsigned x = 0, y = 0;   // the cursor (column, row)
  int absx = 0, absy = 0;  // absolute position of the top-left cell
  unsigned lenx = 0, leny = 0;
  egcpool pool{};          // long clusters of fb and basecell
  uint64_t channels = 0;   // current channel pair used by writes
  gxpile* pile = nullptr;
  gxplane* above = nullptr; // z-order neighbours; null at the top / the bottom
  gxplane* below = nullptr;
  gxplane* bnext = nullptr;   // next plane bound to the same parent (or next root of the pile)
  gxplane** bprev = nullptr;  // the link that points at this plane
  gxplane* blist = nullptr;   // first plane bound to this one; null when none
  gxplane* boundto = nullptr; // the parent; the plane itself for a root
  sprixel* sprite = nullptr;  // the bitmap drawn on this plane; null when none
  tament* tam = nullptr;      // per-cell bitmap state; null without a bitmap
  void* userptr = nullptr;    // the caller's
  int (*resizecb)(gxplane*) = nullptr; // called when the parent is resized; null: none
  gxcell basecell{};          // what empty cells show
  char* name = nullptr;       // owned; an empty string when none was given
  int halign = 0, valign = 0; // gxalign_e; 0 (GXALIGN_UNALIGNED) when placed by coordinates
  uint16_t stylemask = 0;     // current styles used by writes
  int margin_b = 0, margin_r = 0; // margins of a marginalized plane; 0 for others
  bool scrolling = false;     // output past the last row scrolls the plane
  bool fixedbound = false;    // the plane stays put when its parent scrolls
  void* widget = nullptr;     // the widget bound to this plane; null when none
  void (*wdestruct)(void*) = nullptr; // the widget's destructor, taking the widget
};

// Loads the first cluster of gcluster into c, a cell of n (as gxcell_load).
[[nodiscard]] inline int cell_load(gxplane* n, gxcell* c, const char* gcluster) {
  c->channels &= ~GXCHANNELS_NOBACKGROUND_MASK;
  int cols = 0;
  const int bytes = gcluster ? utf8_egc_len(gcluster, &cols) : -1;
  return cell_load_measured(n ? &n->pool : nullptr, c, gcluster, bytes, cols);
}

// The text of c, a cell of n (as gxcell_extended_gcluster).
[[nodiscard]] inline const char* cell_extended_gcluster(const gxplane* n, const gxcell* c) {
  return egcpool_extended_gcluster(n ? &n->pool : nullptr, c);
}
