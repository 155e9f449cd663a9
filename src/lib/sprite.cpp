// sprite.cpp: sprixels, their planes' per-cell matrices, the identifier counter, and the
// calls through the pixel back end's slots. Compositing and frame output drive the states
// (render.cpp); the encoders belong to the back ends.
#include "sprite.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>

#include "termdesc.h"

// Tracks bitmap images drawn over text planes: one matrix per plane records which cells show, lack
// or have had erased their part of the image, and each sprixel carries a redraw state. A sprixel
// is normally allocated onto its pile's list, loaded with an encoded payload, then moved,
// invalidated or hidden, which only changes its state. The sprite_ functions hand the work to
// terminal-specific hooks, and most treat an empty hook as a successful no-op. Hiding cuts the
// link to the plane but leaves a listed sprixel in place until sprite_destroy or free_sprixels
// releases it. The shared counter here supplies the ids.
std::atomic<uint32_t> sprixelid_nonce{0};

namespace {

// Entries in a rows x cols matrix; 0 when a side is not positive or the bytes overflow.
[[nodiscard]] size_t tam_count(int64_t rows, int64_t cols) {
  // Signs are checked before the unsigned casts below, which would turn a negative side into a
  // huge one.
  if (rows <= 0 || cols <= 0) {
    return 0;
  }
  size_t count = 0;
  size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(rows), static_cast<uint64_t>(cols), &count) ||
      __builtin_mul_overflow(count, sizeof(tament), &bytes) || bytes > PTRDIFF_MAX) {
    return 0;
  }
  return count;
}

// The matrix entry of the sprixel's cell (row, col), counted from its plane's origin with
// dimx entries per row; null where the sprixel or its plane's matrix has no such cell.
[[nodiscard]] tament* tam_entry(const sprixel* s, int64_t row, int64_t col) {
  // Two limits apply: the sprixel's own rectangle, and the number of entries the plane's matrix
  // holds, since the two sizes are kept separately. With dimx 4, row 2 and col 3 give index 11,
  // which a 2x5 plane would refuse.
  if (s == nullptr || s->n == nullptr || s->n->tam == nullptr) {
    return nullptr;
  }
  if (row < 0 || col < 0 || row >= s->dimy || col >= s->dimx) {
    return nullptr;
  }
  const uint64_t idx = static_cast<uint64_t>(row) * s->dimx + static_cast<uint64_t>(col);
  if (idx >= uint64_t{s->n->leny} * s->n->lenx) {
    return nullptr;
  }
  return &s->n->tam[idx];
}

// Both wiped states count: one for a cell that held image pixels, one for a cell that was already
// transparent.
[[nodiscard]] bool annihilated(sprixcell_e state) {
  return state == SPRIXCELL_ANNIHILATED || state == SPRIXCELL_ANNIHILATED_TRANS;
}

// Cells needed for px pixels at cellpx pixels per cell (cellpx positive).
[[nodiscard]] uint64_t cells_for(unsigned px, int cellpx) {
  // Rounds up by adding the remainder test rather than cellpx - 1, so a px near the unsigned limit
  // can't wrap. 45 pixels in cells of 20 give 2 + 1 = 3, and 40 give 2.
  const auto c = static_cast<unsigned>(cellpx);
  return px / c + (px % c != 0);
}

// A seed for the identifiers that differs from run to run.
[[nodiscard]] uint32_t random_seed() {
  try {
    std::random_device rd;
    return rd();
  } catch (...) {
    // std::random_device may throw when no entropy source can be opened, so the clock's two parts
    // are mixed instead.
    const timespec ts = monotonic_now();
    return static_cast<uint32_t>(ts.tv_nsec) ^ static_cast<uint32_t>(ts.tv_sec);
  }
}

}  // namespace

// ==== the per-cell matrix ====

tament* create_tam(int rows, int cols) {
  const size_t count = tam_count(rows, cols);
  if (count == 0) {
    logerror("can't make a %dx%d bitmap matrix", rows, cols);
    return nullptr;
  }
  return static_cast<tament*>(calloc(count, sizeof(tament)));
}

// Frees the entries' vectors but not the block itself. The pointers are nulled, so the block can
// be cleaned again or reused without a double free.
void cleanup_tam(tament* tam, uint64_t count) {
  if (tam == nullptr) {
    return;
  }
  for (uint64_t i = 0; i < count; ++i) {
    free(tam[i].auxvector);
    tam[i].auxvector = nullptr;
  }
}

void destroy_tam(gxplane* n) {
  if (n == nullptr || n->tam == nullptr) {
    return;
  }
  // The count comes from the plane's present size, so this has to run while leny and lenx still
  // describe the allocated matrix.
  cleanup_tam(n->tam, uint64_t{n->leny} * n->lenx);
  free(n->tam);
  n->tam = nullptr;
}

// Resizes the flat array by entry count, without rearranging rows for a new width. Returns -1 with
// *tam untouched when the size is too large or memory runs out.
int realloc_tam(tament** tam, uint64_t oldcount, uint64_t newcount) {
  if (newcount == 0) {
    cleanup_tam(*tam, oldcount);
    free(*tam);
    *tam = nullptr;
    return 0;
  }
  if (newcount > PTRDIFF_MAX / sizeof(tament)) {
    return -1;
  }
  // A fresh block rather than realloc: a shrink must free the dropped entries' vectors, and
  // may only do so once nothing can fail any more.
  auto* fresh = static_cast<tament*>(malloc(newcount * sizeof(tament)));
  if (fresh == nullptr) {
    return -1;
  }
  const uint64_t kept = *tam == nullptr ? 0 : std::min(oldcount, newcount);
  if (kept) {
    // The copy carries the auxvector pointers over, so ownership passes to the new block and the
    // kept entries' vectors must not be freed below. Going from 6 entries to 4 copies 0 to 3 and
    // frees the vectors of 4 and 5.
    memcpy(fresh, *tam, kept * sizeof(tament));
  }
  for (uint64_t i = kept; i < newcount; ++i) {
    fresh[i] = tament{SPRIXCELL_TRANSPARENT, nullptr};
  }
  if (*tam != nullptr) {
    for (uint64_t i = kept; i < oldcount; ++i) {
      free((*tam)[i].auxvector);
    }
  }
  free(*tam);
  *tam = fresh;
  return 0;
}

// ==== life cycle ====

int sprite_init(const tinfo* ti, int fd) {
  // The remainder keeps the start below SPRIXEL_ID_MAX, so the first id handed out lies between 1
  // and that maximum.
  sprixelid_nonce.exchange(random_seed() % SPRIXEL_ID_MAX);
  if (ti->pixel_init == nullptr || fd < 0) {
    return 0;
  }
  return ti->pixel_init(fd);
}

// Ids run from 1 to SPRIXEL_ID_MAX and then start again at 1, so 0 is never returned. After a wrap
// an id may repeat one still held by a long-lived sprixel.
uint32_t sprixel_next_id() {
  // Compare-and-swap rather than increment-then-reset: two threads crossing the wrap at once
  // must not both come away with 1.
  uint32_t cur = sprixelid_nonce.load(std::memory_order_relaxed);
  uint32_t next = 0;
  do {
    // A failed exchange reloads cur, so next has to be worked out again on each pass.
    next = cur >= SPRIXEL_ID_MAX ? 1 : cur + 1;
  } while (!sprixelid_nonce.compare_exchange_weak(cur, next, std::memory_order_relaxed));
  return next;
}

// The caller still has to attach the result to n->sprite; only the link from sprixel to plane is
// set here. Returns null on a bad size, an unknown cell size or lack of memory, with nothing left
// allocated.
sprixel* sprixel_alloc(const tinfo* ti, gxplane* n, int dimy, int dimx) {
  if (n == nullptr || tam_count(dimy, dimx) == 0) {
    logerror("can't make a %dx%d sprixel", dimy, dimx);
    return nullptr;
  }
  // Every back end divides pixel positions by the cell size.
  if (ti->cellpixy == 0 || ti->cellpixx == 0 || ti->cellpixy > INT_MAX || ti->cellpixx > INT_MAX) {
    logerror("no cell size in pixels (%ux%u)", ti->cellpixy, ti->cellpixx);
    return nullptr;
  }
  auto* s = new (std::nothrow) sprixel{};
  if (s == nullptr) {
    return nullptr;
  }
  if (fbuf_init(&s->glyph)) {
    delete s;
    return nullptr;
  }
  s->n = n;
  s->dimy = static_cast<uint32_t>(dimy);
  s->dimx = static_cast<uint32_t>(dimx);
  s->cellpxy = static_cast<int>(ti->cellpixy);
  s->cellpxx = static_cast<int>(ti->cellpixx);
  s->id = sprixel_next_id();
  // New sprixels go to the head of the pile's list. Without a pile the sprixel is in no list,
  // which is why sprixel_hide frees such a one directly.
  if (gxpile* p = n->pile) {
    s->next = p->sprixelcache;
    if (s->next != nullptr) {
      s->next->prev = s;
    }
    p->sprixelcache = s;
  }
  return s;
}

// All checks come before the first write, so on -1 both the sprixel and the caller's buffer are as
// they were. On success the sprixel owns the payload and f is left empty, unless f already was the
// sprixel's own buffer.
int sprixel_load(sprixel* s, fbuf* f, unsigned pixy, unsigned pixx, int parse_start,
                 sprixel_e state) {
  if (s->cellpxy > 0 && cells_for(pixy, s->cellpxy) > s->dimy) {
    logerror("bad pixy %u (cellpxy %d dimy %u)", pixy, s->cellpxy, s->dimy);
    return -1;
  }
  if (s->cellpxx > 0 && cells_for(pixx, s->cellpxx) > s->dimx) {
    logerror("bad pixx %u (cellpxx %d dimx %u)", pixx, s->cellpxx, s->dimx);
    return -1;
  }
  if (pixy > INT_MAX || pixx > INT_MAX) {
    logerror("bad pixel size %ux%u", pixy, pixx);
    return -1;
  }
  if (parse_start < 0 || static_cast<uint64_t>(parse_start) > f->used) {
    logerror("bad payload offset %d in %llu bytes", parse_start,
             static_cast<unsigned long long>(f->used));
    return -1;
  }
  if (f != &s->glyph) {
    fbuf_free(&s->glyph);
    // A plain struct copy moves the buffer; resetting *f afterwards leaves a single owner, so the
    // memory is freed once.
    s->glyph = *f;
    *f = fbuf{};
  }
  s->pixx = static_cast<int>(pixx);
  s->pixy = static_cast<int>(pixy);
  s->invalidated = state;
  s->parse_start = parse_start;
  return 0;
}

// Prepares the plane's sprixel for a new image. Back ends from GXPIXEL_KITTY_STATIC upwards decide
// for themselves through kitty_recycle, so the caller must use the returned pointer; the others
// get the same object back, with its id and list position kept.
sprixel* sprixel_recycle(gxplane* n) {
  sprixel* s = n->sprite;
  if (s == nullptr || n->pile == nullptr || n->pile->gx == nullptr) {
    logerror("no sprixel to recycle on %p", static_cast<void*>(n));
    return nullptr;
  }
  const tinfo* ti = &n->pile->gx->tcache;
  if (ti->pixel_implementation >= GXPIXEL_KITTY_STATIC) {
    return kitty_recycle(n);
  }
  // The map describes the old image, so it is dropped before new data is loaded.
  sixelmap_free(s->smap);
  s->smap = nullptr;
  // The new image is laid out in the terminal's cells as they are now.
  if (ti->cellpixy != 0 && ti->cellpixx != 0 && ti->cellpixy <= INT_MAX &&
      ti->cellpixx <= INT_MAX) {
    s->cellpxy = static_cast<int>(ti->cellpixy);
    s->cellpxx = static_cast<int>(ti->cellpixx);
  }
  return s;
}

void sprixel_hide(sprixel* s) {
  // A hidden sprixel no longer knows its plane, which may be gone by a second call.
  if (s == nullptr || s->n == nullptr) {
    return;
  }
  gxplane* n = s->n;
  // Outside a pile there is no list to wait in, so the sprixel is destroyed at once and the
  // caller's pointer is dead.
  if (n->pile == nullptr) {
    sprixel_free(s);
    return;
  }
  // Already marked (with its plane still set): only the first place is kept.
  if (s->invalidated != SPRIXEL_HIDE) {
    loginfo("Marking sprixel %u hidden", s->id);
    s->invalidated = SPRIXEL_HIDE;
    // The plane's position must be saved before s->n is cleared below, since afterwards the
    // sprixel can't find where it was shown.
    s->movedfromy = n->absy;
    s->movedfromx = n->absx;
  }
  if (n->sprite == s) {
    n->sprite = nullptr;
  }
  s->n = nullptr;
}

// Detaches the plane from its current sprixel and from older ones in the pile that still point at
// it, so none keeps a pointer to a plane about to go away.
void sprixels_release(gxplane* n) {
  sprixel_hide(n->sprite);
  if (n->pile == nullptr) {
    return;
  }
  // Hiding leaves each sprixel in the list, so the walk stays valid.
  for (sprixel* s = n->pile->sprixelcache; s != nullptr; s = s->next) {
    if (s->n == n) {
      sprixel_hide(s);
    }
  }
}

// Repeated moves keep the first origin: moving from row 2 to 5 and then to 9 before a redraw
// leaves 2. Hidden and unseen sprixels keep their state too.
void sprixel_movefrom(sprixel* s, int y, int x) {
  if (s->invalidated == SPRIXEL_HIDE || s->invalidated == SPRIXEL_MOVED ||
      s->invalidated == SPRIXEL_UNSEEN) {
    return;
  }
  s->invalidated = SPRIXEL_MOVED;
  s->movedfromy = y;
  s->movedfromx = x;
}

// y and x use the same coordinates as the plane's absy and absx. Only a quiescent sprixel changes,
// and only when the cell shows part of the image: a transparent or wiped cell has nothing to
// redraw.
void sprixel_invalidate(sprixel* s, int y, int x) {
  if (s->invalidated != SPRIXEL_QUIESCENT || s->n == nullptr) {
    return;
  }
  const tament* t = tam_entry(s, int64_t{y} - s->n->absy, int64_t{x} - s->n->absx);
  if (t != nullptr && t->state != SPRIXCELL_TRANSPARENT && !annihilated(t->state)) {
    s->invalidated = SPRIXEL_INVALIDATED;
  }
}

// Clears the plane's pointer to this sprixel but doesn't mend the list, so a listed sprixel must
// be unlinked first, or the whole list be given up as in free_sprixels.
void sprixel_free(sprixel* s) {
  if (s == nullptr) {
    return;
  }
  loginfo("Destroying sprixel %u", s->id);
  if (s->n != nullptr && s->n->sprite == s) {
    s->n->sprite = nullptr;
  }
  sixelmap_free(s->smap);
  free(s->needs_refresh);
  fbuf_free(&s->glyph);
  delete s;
}

// A sprixel with no predecessor moves the head only if it is the head, so one that was never
// listed passes through harmlessly.
void sprixel_unlink(gxpile* p, sprixel* s) {
  if (s->prev != nullptr) {
    s->prev->next = s->next;
  } else if (p != nullptr && p->sprixelcache == s) {
    p->sprixelcache = s->next;
  }
  if (s->next != nullptr) {
    s->next->prev = s->prev;
  }
  s->next = nullptr;
  s->prev = nullptr;
}

void free_sprixels(gxpile* p) {
  sprixel* s = p->sprixelcache;
  p->sprixelcache = nullptr;
  while (s != nullptr) {
    // The link is read before the sprixel holding it is deleted.
    sprixel* next = s->next;
    sprixel_free(s);
    s = next;
  }
}

sprixcell_e sprixel_state(const sprixel* s, int y, int x) {
  if (s == nullptr || s->n == nullptr) {
    return SPRIXCELL_TRANSPARENT;
  }
  // The standard plane's origin is the screen's.
  int64_t stdy = 0;
  int64_t stdx = 0;
  if (const glyphane* gx = plane_context(s->n); gx != nullptr && gx->stdplane != nullptr) {
    stdy = gx->stdplane->absy;
    stdx = gx->stdplane->absx;
  }
  // Both origins are absolute, so their difference is the plane's place on the screen. With the
  // standard plane at row 10 and this plane at 13, screen row 5 is matrix row 5 - 3 = 2.
  const tament* t =
      tam_entry(s, int64_t{y} - (s->n->absy - stdy), int64_t{x} - (s->n->absx - stdx));
  return t == nullptr ? SPRIXCELL_TRANSPARENT : t->state;
}

// Prints one character per cell, '-' where the matrix has no entry, then lists the saved vector of
// each wiped cell by its flat index.
void sprixel_debug(const sprixel* s, FILE* out) {
  fprintf(out, "Sprixel %d (%p) %lluB %dx%d (%dx%d) @%d/%d state: %d\n", static_cast<int>(s->id),
          static_cast<const void*>(s), static_cast<unsigned long long>(s->glyph.used),
          static_cast<int>(s->dimy), static_cast<int>(s->dimx), s->pixy, s->pixx,
          s->n ? s->n->absy : 0, s->n ? s->n->absx : 0, static_cast<int>(s->invalidated));
  if (s->n == nullptr || s->dimy == 0 || s->n->tam == nullptr) {
    return;
  }
  for (uint32_t y = 0; y < s->dimy; ++y) {
    for (uint32_t x = 0; x < s->dimx; ++x) {
      const tament* t = tam_entry(s, y, x);
      fputc(t ? '0' + static_cast<int>(t->state) : '-', out);
    }
    fputc('\n', out);
  }
  for (uint32_t y = 0; y < s->dimy; ++y) {
    for (uint32_t x = 0; x < s->dimx; ++x) {
      const tament* t = tam_entry(s, y, x);
      if (t == nullptr || !annihilated(t->state)) {
        continue;
      }
      const int idx = static_cast<int>(y * s->dimx + x);
      if (t->auxvector != nullptr) {
        fprintf(out, "%03d] %p\n", idx, static_cast<const void*>(t->auxvector));
      } else {
        fprintf(out, "%03d] missing!\n", idx);
      }
    }
  }
}

// ==== calls through the back end ====

int sprite_wipe(const glyphane* gx, sprixel* s, int ycell, int xcell) {
  // Returns -1 on failure and 0 for a cell already wiped, so repeated calls don't call the back
  // end again.
  tament* t = tam_entry(s, ycell, xcell);
  if (t == nullptr) {
    logerror("no bitmap cell %d/%d", ycell, xcell);
    return -1;
  }
  const tinfo* ti = &gx->tcache;
  if (annihilated(t->state)) {
    return 0;
  }
  if (t->state == SPRIXCELL_TRANSPARENT) {
    // The vector is made before the state changes, so a failed allocation leaves the cell
    // transparent and the wipe can be retried. An existing vector is kept.
    if (t->auxvector == nullptr && ti->pixel_trans_auxvec != nullptr) {
      t->auxvector = ti->pixel_trans_auxvec(ti);
      if (t->auxvector == nullptr) {
        return -1;
      }
    }
    t->state = SPRIXCELL_ANNIHILATED_TRANS;
    return 1;
  }
  logdebug("wiping %p %d %d/%d", static_cast<void*>(s), static_cast<int>(t->state), ycell, xcell);
  const int r = ti->pixel_wipe ? ti->pixel_wipe(s, ycell, xcell) : 0;
  // A failed wipe left the bitmap showing and stored nothing to rebuild from: the cell keeps
  // its state, so the next composition tries again.
  if (r < 0) {
    return -1;
  }
  t->state = SPRIXCELL_ANNIHILATED;
  return r;
}

int sprite_rebuild(const glyphane* gx, sprixel* s, int ycell, int xcell) {
  tament* t = tam_entry(s, ycell, xcell);
  if (t == nullptr) {
    logerror("no bitmap cell %d/%d", ycell, xcell);
    return -1;
  }
  logdebug("rebuilding %d %d/%d", static_cast<int>(s->id), ycell, xcell);
  // Such a cell never showed image pixels, so undoing the wipe needs only the state change. Its
  // vector stays in the entry for a later wipe to reuse.
  if (t->state == SPRIXCELL_ANNIHILATED_TRANS) {
    t->state = SPRIXCELL_TRANSPARENT;
    return 0;
  }
  const tinfo* ti = &gx->tcache;
  if (t->state != SPRIXCELL_ANNIHILATED || ti->pixel_rebuild == nullptr) {
    return 0;
  }
  if (t->auxvector == nullptr) {
    logerror("no saved bitmap for cell %d/%d of sprixel %u", ycell, xcell, s->id);
    return -1;
  }
  const int r = ti->pixel_rebuild(s, ycell, xcell, t->auxvector);
  if (r < 0) {
    return -1;
  }
  // A positive result means the saved vector is no longer needed; on zero the entry keeps it.
  if (r > 0) {
    free(t->auxvector);
    t->auxvector = nullptr;
  }
  // The state is read again because the hook, not this function, takes the cell out of its wiped
  // state. A redraw is requested only if the cell now shows part of the image.
  if (s->invalidated == SPRIXEL_QUIESCENT && t->state != SPRIXCELL_TRANSPARENT &&
      !annihilated(t->state)) {
    s->invalidated = SPRIXEL_INVALIDATED;
  }
  return 0;
}

int sprite_clear_all(const tinfo* ti, fbuf* f) {
  return ti->pixel_clear_all ? ti->pixel_clear_all(f) : 0;
}

int sprite_commit(const tinfo* ti, fbuf* f, sprixel* s, unsigned forcescroll) {
  return ti->pixel_commit ? ti->pixel_commit(f, s, forcescroll) : 0;
}

int sprite_draw(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff) {
  logdebug("sprixel %u state %d", s->id, static_cast<int>(s->invalidated));
  return ti->pixel_draw ? ti->pixel_draw(ti, p, s, f, yoff, xoff) : 0;
}

int sprite_redraw(glyphane* gx, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff) {
  logdebug("sprixel %u state %d", s->id, static_cast<int>(s->invalidated));
  const tinfo* ti = &gx->tcache;
  int r = 0;
  // A moved sprixel uses the move hook where the back end has one; without it, the image is drawn
  // afresh like one in any other state.
  if (s->invalidated == SPRIXEL_MOVED && ti->pixel_move != nullptr) {
    r = ti->pixel_move(s, f, ti->sixel_maxy_pristine == 0, yoff, xoff);
  } else {
    if (ti->pixel_draw != nullptr) {
      r = ti->pixel_draw(ti, p, s, f, yoff, xoff);
    }
    gx->rstate.hardcursorpos = true;
  }
  if (r < 0) {
    return -1;
  }
  ++gx->stats.s.sprixelemissions;
  return r;
}

int sprite_scrub(const glyphane* gx, gxpile* p, sprixel* s) {
  logdebug("sprixel %u state %d", s->id, static_cast<int>(s->invalidated));
  const tinfo* ti = &gx->tcache;
  return ti->pixel_scrub ? ti->pixel_scrub(p, s) : 0;
}

// The removal hook runs first, so on -1 the sprixel is still linked and alive for another try. On
// success s is freed and must not be used again.
int sprite_destroy(const tinfo* ti, gxpile* p, fbuf* f, sprixel* s) {
  int r = 0;
  if (ti->pixel_remove != nullptr) {
    r = ti->pixel_remove(static_cast<int>(s->id), f);
    if (r < 0) {
      return -1;
    }
  }
  // Unlinking has to come before freeing, because sprixel_free leaves neighbours pointing at the
  // deleted object.
  sprixel_unlink(p, s);
  sprixel_free(s);
  return r;
}

// ==== helpers the back ends share ====

tament* sprixel_cell(const sprixel* s, int ycell, int xcell) {
  // Negative indexes are refused before the unsigned casts, which would make them large positive
  // numbers.
  if (s == nullptr || s->n == nullptr || s->n->tam == nullptr || ycell < 0 || xcell < 0 ||
      static_cast<uint32_t>(ycell) >= s->dimy || static_cast<uint32_t>(xcell) >= s->dimx) {
    return nullptr;
  }
  return &s->n->tam[static_cast<size_t>(ycell) * s->dimx + static_cast<size_t>(xcell)];
}

// An offset shifts the image inside its first cell, so it must be smaller than a cell and can cost
// an extra one. At 20 pixels per cell, 40 pixels need 2 rows, but with an offset of 5 they become
// 45 and need 3.
bool sprixel_fits(const sprixel* s, int64_t pixy, int64_t pixx, int pxoffy, int pxoffx) {
  if (pixy <= 0 || pixx <= 0 || pixy > GX_MAX_PIXEL_DIM || pixx > GX_MAX_PIXEL_DIM) {
    logerror("bad bitmap size %lldx%lld", static_cast<long long>(pixy),
             static_cast<long long>(pixx));
    return false;
  }
  if (s->cellpxy <= 0 || s->cellpxx <= 0 || pxoffy < 0 || pxoffx < 0 || pxoffy >= s->cellpxy ||
      pxoffx >= s->cellpxx) {
    logerror("bad offsets %d/%d in cells of %dx%d", pxoffy, pxoffx, s->cellpxy, s->cellpxx);
    return false;
  }
  const int64_t ty = pixy + pxoffy;
  const int64_t tx = pixx + pxoffx;
  if (cells_for(static_cast<unsigned>(ty), s->cellpxy) > s->dimy) {
    logerror("bad pixy %d (cellpxy %d dimy %u)", static_cast<int>(ty), s->cellpxy, s->dimy);
    return false;
  }
  if (cells_for(static_cast<unsigned>(tx), s->cellpxx) > s->dimx) {
    logerror("bad pixx %d (cellpxx %d dimx %u)", static_cast<int>(tx), s->cellpxx, s->dimx);
    return false;
  }
  return true;
}

// Empties the entries beyond the image's last row and column; tam must hold dimy x dimx entries.
// With 45 rows of pixels, offset included, and 20 per cell, rows 0 to 2 are left alone where a
// column reaches them, and rows from 3 on are cleared. Entries of refresh for reached cells aren't
// written.
void sprixel_clear_unreached(sprixel* s, tament* tam, int pixy, int pixx, uint8_t* refresh) {
  const auto ry =
      static_cast<uint32_t>(cells_for(static_cast<unsigned>(pixy + s->pxoffy), s->cellpxy));
  const auto rx =
      static_cast<uint32_t>(cells_for(static_cast<unsigned>(pixx + s->pxoffx), s->cellpxx));
  for (uint32_t y = 0; y < s->dimy; ++y) {
    for (uint32_t x = 0; x < s->dimx; ++x) {
      if (y < ry && x < rx) {
        continue;
      }
      const size_t i = static_cast<size_t>(y) * s->dimx + x;
      tament* t = &tam[i];
      if (refresh != nullptr) {
        // Taken before the state is overwritten: 1 for a cell that held image pixels, wiped or
        // not, and 0 for one that was already empty.
        refresh[i] = t->state != SPRIXCELL_TRANSPARENT && t->state != SPRIXCELL_ANNIHILATED_TRANS;
      }
      free(t->auxvector);
      t->auxvector = nullptr;
      // A wiped cell stays wiped, but as a transparent one, so a later sprite_rebuild won't look
      // for the vector just freed.
      t->state = annihilated(t->state) ? SPRIXCELL_ANNIHILATED_TRANS : SPRIXCELL_TRANSPARENT;
    }
  }
}

namespace {

// Transparent, wiped and already mixed cells pass through unchanged.
void mark_mixed(tament* t) {
  if (t->state == SPRIXCELL_OPAQUE_SIXEL) {
    t->state = SPRIXCELL_MIXED_SIXEL;
  } else if (t->state == SPRIXCELL_OPAQUE_KITTY) {
    t->state = SPRIXCELL_MIXED_KITTY;
  }
}

}  // namespace

// Downgrades opaque cells that the image covers only in part. Expects positive cell sizes and a
// non-empty image, as sprixel_fits checks.
void sprixel_mark_edges(sprixel* s, int pixy, int pixx, int pxoffy, int pxoffx) {
  const int ty = pixy + pxoffy;
  const int tx = pixx + pxoffx;
  // Subtracting 1 gives the row of the last pixel: 45 pixels at 20 per cell end in row 2, which is
  // cut, while 40 end in row 1, which is filled to its edge.
  const int lastrow = (ty - 1) / s->cellpxy;
  const int lastcol = (tx - 1) / s->cellpxx;
  for (int y = 0; y <= lastrow; ++y) {
    for (int x = 0; x <= lastcol; ++x) {
      // Cut at the image's far edges, or left empty above and left of an offset image.
      const bool cut = (y == lastrow && ty % s->cellpxy != 0) ||
                       (x == lastcol && tx % s->cellpxx != 0) || (y == 0 && pxoffy != 0) ||
                       (x == 0 && pxoffx != 0);
      if (cut) {
        if (tament* t = sprixel_cell(s, y, x)) {
          mark_mixed(t);
        }
      }
    }
  }
}
