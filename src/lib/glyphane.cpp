// glyphane.cpp: the context (start-up, stop and its input and terminal calls), its planes
// and their cells; the logging sink.
//
// Where things are, in the order a program's calls reach them (each name is a banner below;
// compositing and frames live in render.cpp):
//  1. "the context: exported": glyphane_core_init checks the options, builds the record
//     (locks, render buffer, signal registration), interrogates the terminal and hands over to
//     start_on_terminal ("the context: start-up and stop": cursor, size, standard plane,
//     banner, screen); glyphane_release (there too) unwinds a failed start-up and is
//     glyphane_stop's body. Also margins, versions, the alternate screen.
//  2. "planes and piles" with its helpers ("planes and piles: helpers": bitmap hooks, the
//     binding tree, the z-order, piles, reparenting, geometry): gxplane_new_internal, the
//     standard plane, destroying planes and piles. Their exported calls follow in "exported:
//     planes and piles", "exported: z-order and binding", "exported: geometry" and
//     "exported: scrolling and the cursor" (with the cell calls).
//  3. "checking a caller's cell": cell_checked_cols, which every call taking a caller's cell
//     asks first. "writing text": gxplane_put, the one cell writer, and put_clusters; the
//     exported writers in "writing text: exported".
//  4. "lines, boxes and erasing; the base cell", with their exported calls after.
//  5. "reading planes back", with their exported calls after.
//  6. "palettes, capabilities and context queries" and "a plane's current colours and styles".
//  7. "the context: input": glyphane_get, glyphane_getvec and the line signals, over the
//     input layer of in.cpp.
//  "exported" holds gxlog, the logging sink every message goes through.
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>
#include <unistr.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "banner.h"
#include "in.h"
#include "internal.h"
#include "logging.h"
#include "render.h"
#include "sprite.h"
#include "visual-details.h"

int loglevel = GXLOGLEVEL_SILENT;

// ==== planes and piles: helpers ====

namespace {

[[nodiscard]] bool fits_int(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

[[nodiscard]] int clamp_int(int64_t v) {
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Bytes of a rows x cols cell matrix; 0 when a side is 0 or passes INT_MAX (a size of 0 or
// less once read as a signed value), or when the byte count overflows.
[[nodiscard]] size_t matrix_bytes(uint64_t rows, uint64_t cols) {
  if (rows == 0 || cols == 0 || rows > INT_MAX || cols > INT_MAX) {
    return 0;
  }
  size_t cells = 0;
  size_t bytes = 0;
  if (__builtin_mul_overflow(rows, cols, &cells) ||
      __builtin_mul_overflow(cells, sizeof(gxcell), &bytes) || bytes > PTRDIFF_MAX) {
    return 0;
  }
  return bytes;
}

[[nodiscard]] size_t plane_bytes(const gxplane* n) {
  return static_cast<size_t>(n->leny) * n->lenx * sizeof(gxcell);
}

// Position relative to the parent (absolute for a root), saturated to the int range.
[[nodiscard]] int rel_y(const gxplane* n) {
  return plane_is_root(n) ? n->absy : clamp_int(int64_t{n->absy} - n->boundto->absy);
}
[[nodiscard]] int rel_x(const gxplane* n) {
  return plane_is_root(n) ? n->absx : clamp_int(int64_t{n->absx} - n->boundto->absx);
}

// ---- bitmap hooks ----
// A plane carries a bitmap (sprite, tam) only once the pixel layer draws one; these are the
// points where that layer hides, moves and frees them. Without a bitmap they do nothing.

void plane_sprite_hide(gxplane* n) {
  if (n->sprite == nullptr) {
    return;
  }
  sprixel_hide(n->sprite);
}

void plane_sprite_movefrom(gxplane* n) {
  if (n->sprite == nullptr) {
    return;
  }
  sprixel_movefrom(n->sprite, n->absy, n->absx);
}

void plane_tam_destroy(gxplane* n) {
  if (n->tam == nullptr) {
    return;
  }
  destroy_tam(n);
}

// Gives the bitmap state one entry per cell of a ylen x xlen matrix. 0 or -1.
[[nodiscard]] int plane_tam_resize(gxplane* n, unsigned ylen, unsigned xlen) {
  if (n->tam == nullptr) {
    return 0;
  }
  loginfo("TAM realloc to %d entries", static_cast<int>(ylen * xlen));
  return realloc_tam(&n->tam, uint64_t{n->leny} * n->lenx, uint64_t{ylen} * xlen);
}

// Detaches n's bitmap from its pile's list, chaining it after prev; the chain's new end.
[[nodiscard]] sprixel* plane_sprite_detach(gxplane* n, sprixel* prev) {
  sprixel* s = n->sprite;
  if (s == nullptr) {
    return prev;
  }
  sprixel_unlink(n->pile, s);
  s->prev = prev;
  if (prev != nullptr) {
    prev->next = s;
  }
  return s;
}

// Moves a detached chain of bitmaps (given by its last one) to the front of p's list.
void pile_take_sprixels(gxpile* p, sprixel* last) {
  if (last == nullptr || p == nullptr) {
    return;
  }
  sprixel* first = last;
  while (first->prev != nullptr) {
    first = first->prev;
  }
  last->next = p->sprixelcache;
  if (last->next != nullptr) {
    last->next->prev = last;
  }
  p->sprixelcache = first;
}

void pile_free_sprixels(gxpile* p) {
  if (p->sprixelcache == nullptr) {
    return;
  }
  free_sprixels(p);
}

// ---- the binding tree ----

// Links n at the head of the chain *head (a parent's blist or a pile's roots).
void bind_link(gxplane* n, gxplane** head) {
  n->bnext = *head;
  if (n->bnext != nullptr) {
    n->bnext->bprev = &n->bnext;
  }
  *head = n;
  n->bprev = head;
}

// Takes n out of its sibling (or root) chain.
void bind_unlink(gxplane* n) {
  if (n->bprev != nullptr) {
    *n->bprev = n->bnext;
  }
  if (n->bnext != nullptr) {
    n->bnext->bprev = n->bprev;
  }
  n->bnext = nullptr;
  n->bprev = nullptr;
}

// Moves n's whole child chain to the head of *head, binding each child to newparent (each
// child to itself when newparent is null).
void bind_move_children(gxplane* n, gxplane** head, gxplane* newparent) {
  gxplane* first = n->blist;
  if (first == nullptr) {
    return;
  }
  gxplane* last = first;
  for (gxplane* c = first; c != nullptr; c = c->bnext) {
    c->boundto = newparent ? newparent : c;
    last = c;
  }
  n->blist = nullptr;
  last->bnext = *head;
  if (last->bnext != nullptr) {
    last->bnext->bprev = &last->bnext;
  }
  *head = first;
  first->bprev = head;
}

// Calls fn on every plane bound below n, parents before their children. fn must leave the
// binding links alone.
template <typename F>
void for_each_descendant(gxplane* n, F fn) {
  gxplane* cur = n->blist;
  while (cur != nullptr) {
    fn(cur);
    if (cur->blist != nullptr) {
      cur = cur->blist;
      continue;
    }
    while (cur != n && cur->bnext == nullptr) {
      cur = cur->boundto;
    }
    if (cur == n) {
      break;
    }
    cur = cur->bnext;
  }
}

// True when following the bindings up from p reaches n before a root (p itself excluded).
[[nodiscard]] bool bound_below(const gxplane* p, const gxplane* n) {
  if (p == n) {
    return false;
  }
  for (const gxplane* q = p->boundto;; q = q->boundto) {
    if (q == n) {
      return true;
    }
    if (q->boundto == q) {
      return false;
    }
  }
}

// ---- the z-order ----

void zunlink(gxplane* n) {
  gxpile* p = n->pile;
  plane_changed(n);
  if (n->above != nullptr) {
    n->above->below = n->below;
  } else if (p != nullptr && p->top == n) {
    p->top = n->below;
  }
  if (n->below != nullptr) {
    n->below->above = n->above;
  } else if (p != nullptr && p->bottom == n) {
    p->bottom = n->above;
  }
  n->above = nullptr;
  n->below = nullptr;
}

// Puts n (out of the z-order) directly above target.
void zinsert_above(gxplane* n, gxplane* target) {
  plane_changed(n);
  n->below = target;
  n->above = target->above;
  if (target->above != nullptr) {
    target->above->below = n;
  } else {
    n->pile->top = n;
  }
  target->above = n;
}

// Puts n (out of the z-order) directly below target.
void zinsert_below(gxplane* n, gxplane* target) {
  plane_changed(n);
  n->above = target;
  n->below = target->below;
  if (target->below != nullptr) {
    target->below->above = n;
  } else {
    n->pile->bottom = n;
  }
  target->below = n;
}

void zpush_top(gxplane* n, gxpile* p) {
  p->changed = true;
  n->above = nullptr;
  n->below = p->top;
  if (p->top != nullptr) {
    p->top->above = n;
  } else {
    p->bottom = n;
  }
  p->top = n;
}

void zappend_bottom(gxplane* n, gxpile* p) {
  p->changed = true;
  n->below = nullptr;
  n->above = p->bottom;
  if (p->bottom != nullptr) {
    p->bottom->below = n;
  } else {
    p->top = n;
  }
  p->bottom = n;
}

// ---- piles ----

// Makes p the pile of the root n, linked into the ring just before the standard plane's pile
// (alone in a ring of its own while the context has no standard plane).
void make_gxpile(gxpile* p, glyphane* gx, gxplane* n) {
  *p = gxpile{};
  p->gx = gx;
  p->top = n;
  p->bottom = n;
  n->above = nullptr;
  n->below = nullptr;
  n->pile = p;
  bind_link(n, &p->roots);
  gxpile* sp = gx->stdplane ? gx->stdplane->pile : nullptr;
  if (sp != nullptr) {
    p->next = sp;
    p->prev = sp->prev;
    sp->prev->next = p;
    sp->prev = p;
  } else {
    p->next = p;
    p->prev = p;
  }
}

// ---- reparenting ----

// Binds n (not the standard plane, newparent not bound below n) with its descendants to
// newparent. spare is the pile record for newparent == n, which makes n a new root.
gxplane* reparent_family_inner(gxplane* n, gxplane* newparent, gxpile* spare) {
  if (newparent == n->boundto && newparent != n) {
    delete spare;
    return n;
  }
  gxpile* old = n->pile;
  glyphane* gx = old->gx;
  bind_unlink(n);
  if (newparent->pile == old && newparent != n) {
    n->boundto = newparent;
    bind_link(n, &newparent->blist);
    delete spare;
    return n;
  }
  sprixel* chain = unsplice_sprixels_recursive(n, nullptr);
  unsplice_zaxis_recursive(n);
  mutex_guard pl(&gx->pilelock);
  if (newparent == n) {
    n->boundto = n;
    logdebug("reparenting new root plane %p", static_cast<void*>(n));
    if (old->top == nullptr) {
      gxpile_destroy(old);
    }
    make_gxpile(spare, gx, n);
    splice_zaxis_recursive(n, spare);
  } else {
    delete spare;
    n->boundto = newparent;
    bind_link(n, &newparent->blist);
    if (old->top == nullptr) {
      gxpile_destroy(old);
    }
    splice_zaxis_recursive(n, newparent->pile);
  }
  pile_take_sprixels(n->pile, chain);
  return n;
}

// The common checks of both reparenting calls; true when n may be bound to newparent.
[[nodiscard]] bool reparent_allowed(const gxplane* n, const gxplane* newparent, const char* func) {
  if (plane_missing(n, func) || plane_missing(newparent, func)) {
    return false;
  }
  if (plane_is_std(n)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "Won't reparent standard plane");
    return false;
  }
  if (plane_context(n) != plane_context(newparent)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "won't bind to a plane of another context");
    return false;
  }
  return true;
}

// Destroys n, binding its children to its parent; the children of a root become roots of
// n's own pile (no allocation, so this cannot fail). Used when every plane goes anyway.
void plane_destroy_inpile(gxplane* n) {
  bind_unlink(n);
  if (plane_is_root(n)) {
    bind_move_children(n, &n->pile->roots, nullptr);
  } else {
    bind_move_children(n, &n->boundto->blist, n->boundto);
  }
  free_plane(n);
}

// A plane other than the standard plane that carries a widget; null when there is none.
[[nodiscard]] gxplane* find_widget_plane(const glyphane* gx) {
  const gxpile* sp = gx->stdplane->pile;
  const gxpile* p = sp;
  do {
    for (gxplane* n = p->top; n != nullptr; n = n->below) {
      if (n->widget != nullptr && n != gx->stdplane) {
        return n;
      }
    }
    p = p->next;
  } while (p != sp);
  return nullptr;
}

// ---- geometry ----

// Shifts n and everything bound below it by (dy, dx). -1 (nothing moved) when a plane would
// leave the coordinate range.
[[nodiscard]] int move_family_by(gxplane* n, int64_t dy, int64_t dx) {
  bool fits = fits_int(n->absy + dy) && fits_int(n->absx + dx);
  for_each_descendant(
      n, [&](gxplane* d) { fits = fits && fits_int(d->absy + dy) && fits_int(d->absx + dx); });
  if (!fits) {
    logerror("move by %lld/%lld leaves the coordinate range", static_cast<long long>(dy),
             static_cast<long long>(dx));
    return -1;
  }
  plane_changed(n);  // the family shares n's pile
  plane_sprite_movefrom(n);
  n->absy = static_cast<int>(n->absy + dy);
  n->absx = static_cast<int>(n->absx + dx);
  // move_bound_planes: every descendant, fixed or not, moves with it
  for_each_descendant(n, [&](gxplane* d) {
    plane_sprite_movefrom(d);
    d->absy = static_cast<int>(d->absy + dy);
    d->absx = static_cast<int>(d->absx + dx);
  });
  return 0;
}

// Releases the clusters of every cell of a leny x lenx matrix (read through logrow) outside
// the rows [r0, r1) and columns [c0, c1).
void release_outside(gxplane* n, int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
  for (unsigned r = 0; r < n->leny; ++r) {
    const bool rowkept = r >= r0 && r < r1;
    for (unsigned c = 0; c < n->lenx; ++c) {
      if (!rowkept || c < c0 || c >= c1) {
        gxcell* cell = plane_cell(n, r, c);
        if (cell_extended_p(cell)) {
          egcpool_release(&n->pool, cell_egc_idx(cell));
        }
      }
    }
  }
}

// After a copy of the columns [lo, hi) into row, no wide glyph may be cut: continuation
// cells at lo whose head was left behind, and a head at the end whose continuation was, are
// emptied.
void mend_cut_glyphs(egcpool* pool, gxcell* row, unsigned lo, unsigned hi) {
  for (unsigned c = lo; c < hi && row[c].gcluster == 0 && row[c].width >= 2; ++c) {
    row[c] = gxcell{};
  }
  if (hi == lo) {
    return;
  }
  unsigned head = hi - 1;
  while (head > lo && row[head].gcluster == 0 && row[head].width >= 2) {
    --head;
  }
  if (row[head].gcluster != 0 && row[head].width >= 2 && head + row[head].width > hi) {
    cell_release_pool(pool, &row[head]);
    for (unsigned c = head; c < hi; ++c) {
      row[c] = gxcell{};
    }
  }
}

// True when a and b (absolute rectangles) share a cell.
[[nodiscard]] bool planes_overlap(const gxplane* a, const gxplane* b) {
  return int64_t{a->absy} < int64_t{b->absy} + b->leny &&
         int64_t{b->absy} < int64_t{a->absy} + a->leny &&
         int64_t{a->absx} < int64_t{b->absx} + b->lenx &&
         int64_t{b->absx} < int64_t{a->absx} + a->lenx;
}

// True when some plane bound to n would still move up with a scroll of n.
[[nodiscard]] bool scroll_moves_children(const gxplane* n) {
  for (const gxplane* c = n->blist; c != nullptr; c = c->bnext) {
    if (!c->fixedbound && planes_overlap(c, n)) {
      return true;
    }
  }
  return false;
}

// Moves n with move, then gathers its descendants next to it: those above n (nearest
// first) stack up above it, those below it stack down below, each group in its old order.
int move_family(gxplane* n, gxplane* bpoint, int (*move)(gxplane*, gxplane*)) {
  std::vector<gxplane*> up;
  std::vector<gxplane*> down;
  const bool gathered = guarded(false, [&] {
    for (gxplane* p = n->above; p != nullptr; p = p->above) {
      if (bound_below(p, n)) {
        up.push_back(p);
      }
    }
    for (gxplane* p = n->below; p != nullptr; p = p->below) {
      if (bound_below(p, n)) {
        down.push_back(p);
      }
    }
    return true;
  });
  if (!gathered) {
    return -1;
  }
  if (move(n, bpoint) != 0) {
    return -1;
  }
  gxplane* last = n;
  for (gxplane* d : up) {
    (void)gxplane_move_above(d, last);
    last = d;
  }
  last = n;
  for (gxplane* d : down) {
    (void)gxplane_move_below(d, last);
    last = d;
  }
  return 0;
}

}  // namespace

// ==== planes and piles ====

int pilelock_init(pthread_mutex_t* lock) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) {
    return -1;
  }
  int ret = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (ret == 0) {
    ret = pthread_mutex_init(lock, &attr);
  }
  pthread_mutexattr_destroy(&attr);
  return ret == 0 ? 0 : -1;
}

gxplane* gxplane_new_internal(glyphane* gx, gxplane* parent, const gxplane_options* nopts) {
  if (nopts == nullptr) {
    logerror("plane creation requires options");
    return nullptr;
  }
  // Without a context and a parent the plane stands alone: it belongs to no pile (a
  // direct-mode frame). A child always needs its parent's context.
  const bool freestanding = gx == nullptr && parent == nullptr;
  if (gx == nullptr && !freestanding) {
    logerror("no context for the new plane");
    return nullptr;
  }
  if (nopts->flags > 0xf) {
    logwarn("provided unsupported flags %016llx", static_cast<unsigned long long>(nopts->flags));
  }
  const bool halign = (nopts->flags & GXPLANE_OPTION_HALIGN) != 0;
  const bool valign = (nopts->flags & GXPLANE_OPTION_VALIGN) != 0;
  if ((halign || valign) && parent == nullptr) {
    logerror("alignment requires a parent plane");
    return nullptr;
  }
  int64_t rows = nopts->rows;
  int64_t cols = nopts->cols;
  int margin_b = 0;
  int margin_r = 0;
  if (nopts->flags & GXPLANE_OPTION_MARGINALIZED) {
    if (nopts->rows != 0 || nopts->cols != 0) {
      logerror("geometry specified with margins (r=%d, c=%d)", static_cast<int>(nopts->rows),
               static_cast<int>(nopts->cols));
      return nullptr;
    }
    const gxplane* ref = parent ? parent : gx ? gx->stdplane : nullptr;
    if (ref == nullptr) {
      logerror("margins need a parent plane");
      return nullptr;
    }
    margin_b = nopts->margin_b;
    margin_r = nopts->margin_r;
    rows = (int64_t{margin_b} == ref->leny) ? 1 : int64_t{ref->leny} - margin_b;
    cols = (int64_t{margin_r} == ref->lenx) ? 1 : int64_t{ref->lenx} - margin_r;
    if (margin_b < 0 || margin_r < 0 || rows < 1 || cols < 1) {
      logerror("margins %d/%d don't fit a %ux%u parent", margin_b, margin_r, ref->leny, ref->lenx);
      return nullptr;
    }
  } else if (rows == 0 || cols == 0 || rows > INT_MAX || cols > INT_MAX) {
    logerror("won't create denormalized plane (r=%d, c=%d)", static_cast<int>(nopts->rows),
             static_cast<int>(nopts->cols));
    return nullptr;
  }
  const size_t bytes = matrix_bytes(static_cast<uint64_t>(rows), static_cast<uint64_t>(cols));
  if (bytes == 0) {
    logerror("error allocating cellmatrix (r=%d, c=%d)", static_cast<int>(rows),
             static_cast<int>(cols));
    return nullptr;
  }
  int64_t absy = nopts->y;
  int64_t absx = nopts->x;
  if (parent != nullptr) {
    const int offy =
        valign ? glyphane_align(static_cast<int>(parent->leny), nopts->y, static_cast<int>(rows))
               : nopts->y;
    const int offx =
        halign ? glyphane_align(static_cast<int>(parent->lenx), nopts->x, static_cast<int>(cols))
               : nopts->x;
    absy = int64_t{parent->absy} + offy;
    absx = int64_t{parent->absx} + offx;
  }
  if (!fits_int(absy) || !fits_int(absx)) {
    logerror("position %lld/%lld is out of range", static_cast<long long>(absy),
             static_cast<long long>(absx));
    return nullptr;
  }
  std::unique_ptr<gxplane, void (*)(gxplane*)> p(
      fault_at(FAULT_PLANE) ? nullptr : new (std::nothrow) gxplane{}, [](gxplane* q) {
        free(q->fb);
        free(q->name);
        delete q;
      });
  const bool ownpile = parent == nullptr && !freestanding;
  std::unique_ptr<gxpile> pile(ownpile ? new (std::nothrow) gxpile{} : nullptr);
  if (p == nullptr || (ownpile && pile == nullptr)) {
    logerror("couldn't allocate a plane");
    return nullptr;
  }
  p->fb = static_cast<gxcell*>(calloc(1, bytes));
  if (p->fb == nullptr) {
    logerror("error allocating cellmatrix (r=%d, c=%d)", static_cast<int>(rows),
             static_cast<int>(cols));
    return nullptr;
  }
  p->name = strdup(nopts->name ? nopts->name : "");
  if (p->name == nullptr) {
    logerror("couldn't copy the plane's name");
    return nullptr;
  }
  p->leny = static_cast<unsigned>(rows);
  p->lenx = static_cast<unsigned>(cols);
  p->fixedbound = (nopts->flags & GXPLANE_OPTION_FIXED) != 0;
  p->userptr = nopts->userptr;
  p->resizecb = nopts->resizecb;
  p->margin_b = margin_b;
  p->margin_r = margin_r;
  p->halign = halign ? nopts->x : GXALIGN_UNALIGNED;
  p->valign = valign ? nopts->y : GXALIGN_UNALIGNED;
  p->absy = static_cast<int>(absy);
  p->absx = static_cast<int>(absx);
  gxplane* n = p.release();
  if (freestanding) {
    n->boundto = n;
  } else {
    mutex_guard pl(&gx->pilelock);
    if (parent != nullptr) {
      n->boundto = parent;
      bind_link(n, &parent->blist);
      n->pile = parent->pile;
      zpush_top(n, n->pile);
    } else {
      n->boundto = n;
      make_gxpile(pile.release(), gx, n);
    }
    mutex_guard sl(&gx->stats.lock);
    gx->stats.s.fbbytes += bytes;
    ++gx->stats.s.planes;
  }
  loginfo("created new %dx%d plane \"%s\" @ %dx%d", n->leny, n->lenx, n->name, n->absy, n->absx);
  return n;
}

void gxpile_destroy(gxpile* p) {
  if (p == nullptr) {
    return;
  }
  p->prev->next = p->next;
  p->next->prev = p->prev;
  pile_free_sprixels(p);
  frame_checks_forget(p);
  free(p->crender);
  if (p->gx != nullptr && p->gx->last_pile == p) {
    p->gx->last_pile = nullptr;
  }
  delete p;
}

void free_plane(gxplane* n) {
  if (n == nullptr) {
    return;
  }
  // The widget goes first, while the plane still holds its place in the pile: a destructor
  // that destroys planes of its own can then never empty and free this pile under us.
  if (n->widget != nullptr) {
    void* w = n->widget;
    void (*destruct)(void*) = n->wdestruct;
    n->widget = nullptr;
    n->wdestruct = nullptr;
    logdebug("calling widget destructor %p(%p)", reinterpret_cast<void*>(destruct), w);
    if (destruct != nullptr) {
      destruct(w);
    }
    logdebug("got the widget");
  }
  // The bitmaps are hidden while the plane still has its pile: they stay in the pile's list
  // for the rasterizer to remove, or go with the pile when this was its last plane.
  sprixels_release(n);
  gxpile* p = n->pile;
  if (p != nullptr) {
    glyphane* gx = p->gx;
    {
      mutex_guard sl(&gx->stats.lock);
      --gx->stats.s.planes;
      gx->stats.s.fbbytes -= plane_bytes(n);
    }
    zunlink(n);
    n->pile = nullptr;
    if (p->top == nullptr) {
      mutex_guard pl(&gx->pilelock);
      gxpile_destroy(p);
    }
  }
  plane_tam_destroy(n);
  egcpool_dump(&n->pool);
  free(n->name);
  free(n->fb);
  delete n;
}

int gxplane_destroy_family(gxplane* n) {
  if (n == nullptr) {
    return 0;
  }
  if (plane_is_std(n)) {
    logerror("Won't destroy standard plane");
    return -1;
  }
  int ret = 0;
  while (n->blist != nullptr) {
    ret |= gxplane_destroy_family(n->blist);
  }
  ret |= gxplane_destroy(n);
  return ret;
}

int gxplane_set_widget(gxplane* n, void* w, void (*destructor)(void*)) {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  if (n->widget != nullptr) {
    logerror("plane is already bound to a widget");
    return -1;
  }
  n->widget = w;
  n->wdestruct = destructor;
  return 0;
}

void unsplice_zaxis_recursive(gxplane* n) {
  zunlink(n);
  for_each_descendant(n, [](gxplane* d) { zunlink(d); });
}

void splice_zaxis_recursive(gxplane* n, gxpile* p) {
  n->pile = p;
  if (!plane_is_root(n)) {
    zinsert_above(n, n->boundto);
  }
  for_each_descendant(n, [p](gxplane* d) {
    d->pile = p;
    zinsert_above(d, d->boundto);
  });
}

sprixel* unsplice_sprixels_recursive(gxplane* n, sprixel* prev) {
  prev = plane_sprite_detach(n, prev);
  for_each_descendant(n, [&prev](gxplane* d) { prev = plane_sprite_detach(d, prev); });
  return prev;
}

gxplane* create_initial_plane(glyphane* gx, int termrows, int termcols) {
  const int64_t rows = int64_t{termrows} - gx->margin_t - gx->margin_b;
  const int64_t cols = int64_t{termcols} - gx->margin_l - gx->margin_r;
  gxplane* stdn = nullptr;
  if (rows > 0 && cols > 0 && rows <= INT_MAX && cols <= INT_MAX) {
    gxplane_options opts{};
    opts.rows = static_cast<unsigned>(rows);
    opts.cols = static_cast<unsigned>(cols);
    opts.name = "std";
    stdn = gxplane_new_internal(gx, nullptr, &opts);
  }
  if (stdn == nullptr) {
    logpanic("Couldn't create the initial plane (bad margins?)");
    return nullptr;
  }
  gx->stdplane = stdn;
  return stdn;
}

void glyphane_drop_planes(glyphane* gx) noexcept {
  if (gx == nullptr) {
    logerror("invalid NULL context");
    return;
  }
  logdebug("we have some planes");
  gxplane* stdn = gx->stdplane;
  if (stdn != nullptr) {
    mutex_guard pl(&gx->pilelock);
    gxpile* sp = stdn->pile;
    // Planes with widgets go first: a widget's destructor may destroy planes of its own,
    // which must still be alive then. Each destruction can change every pile, so the search
    // starts again after it.
    for (gxplane* victim = find_widget_plane(gx); victim != nullptr;
         victim = find_widget_plane(gx)) {
      GX_LOG_AS(GXLOGLEVEL_DEBUG, "gxpile_drop", "killing plane %p, next is %p",
                static_cast<void*>(victim), static_cast<void*>(victim->below));
      plane_destroy_inpile(victim);
    }
    // The other piles: each goes when its last plane does.
    while (sp->next != sp) {
      gxplane* victim = sp->next->top;
      GX_LOG_AS(GXLOGLEVEL_DEBUG, "gxpile_drop", "killing plane %p, next is %p",
                static_cast<void*>(victim), static_cast<void*>(victim->below));
      plane_destroy_inpile(victim);
    }
    for (;;) {
      gxplane* victim = sp->top != stdn ? sp->top : stdn->below;
      if (victim == nullptr) {
        break;
      }
      GX_LOG_AS(GXLOGLEVEL_DEBUG, "gxpile_drop", "killing plane %p, next is %p",
                static_cast<void*>(victim), static_cast<void*>(victim->below));
      plane_destroy_inpile(victim);
    }
  }
  logdebug("all planes dropped");
}

void glyphane_free_planes(glyphane* gx) {
  if (gx->stdplane == nullptr) {
    return;
  }
  glyphane_drop_planes(gx);
  logdebug("say goodbye to the standard plane");
  gxplane* stdn = gx->stdplane;
  gx->stdplane = nullptr;
  bind_unlink(stdn);
  free_plane(stdn);
  logdebug("get outta here");
}

int gxplane_resize_internal(gxplane* n, int keepy, int keepx, unsigned keepleny, unsigned keeplenx,
                            int yoff, int xoff, unsigned ylen, unsigned xlen) {
  if (keepy < 0 || keepx < 0) {
    logerror("can't retain negative offset %dx%d", keepy, keepx);
    return -1;
  }
  if ((keepleny == 0) != (keeplenx == 0)) {
    logerror("can't retain null dimension %dx%d", static_cast<int>(keepleny),
             static_cast<int>(keeplenx));
    return -1;
  }
  if (ylen < keepleny) {
    logerror("can't map in y dimension: %u < %d", ylen, static_cast<int>(keepleny));
    return -1;
  }
  if (xlen < keeplenx) {
    logerror("can't map in x dimension: %u < %d", xlen, static_cast<int>(keeplenx));
    return -1;
  }
  if (ylen == 0 || xlen == 0 || ylen > INT_MAX || xlen > INT_MAX) {
    logerror("can't achieve meaningless size %ux%u", ylen, xlen);
    return -1;
  }
  if (int64_t{keepy} + keepleny > n->leny) {
    logerror("can't keep %d@%d rows from %d", static_cast<int>(keepleny), keepy,
             static_cast<int>(n->leny));
    return -1;
  }
  if (int64_t{keepx} + keeplenx > n->lenx) {
    logerror("can't keep %d@%d cols from %d", static_cast<int>(keeplenx), keepx,
             static_cast<int>(n->lenx));
    return -1;
  }
  const int64_t dy = int64_t{keepy} + yoff;
  const int64_t dx = int64_t{keepx} + xoff;
  const int64_t newabsy = n->absy + dy;
  const int64_t newabsx = n->absx + dx;
  if (!fits_int(newabsy) || !fits_int(newabsx)) {
    logerror("new origin %lld/%lld is out of range", static_cast<long long>(newabsy),
             static_cast<long long>(newabsx));
    return -1;
  }
  loginfo("%dx%d @ %d/%d → %u/%u @ %d/%d (want %ux%u@%d/%d)", n->leny, n->lenx, n->absy, n->absx,
          ylen, xlen, static_cast<int>(newabsy), static_cast<int>(newabsx), keepleny, keeplenx,
          keepy, keepx);
  if (n->leny == ylen && n->lenx == xlen && keepy == 0 && keepx == 0) {
    return 0;
  }
  const size_t bytes = matrix_bytes(ylen, xlen);
  if (bytes == 0) {
    logerror("error allocating cellmatrix (r=%u, c=%u)", ylen, xlen);
    return -1;
  }
  plane_sprite_hide(n);
  auto* fb = static_cast<gxcell*>(calloc(1, bytes));
  if (fb == nullptr) {
    logerror("error allocating cellmatrix (r=%u, c=%u)", ylen, xlen);
    return -1;
  }
  // With nothing kept the pool empties; a long base cluster moves into a fresh pool first,
  // so a failure leaves everything as it was.
  egcpool fresh{};
  gxcell base = n->basecell;
  if (keepleny == 0 && cell_extended_p(&base)) {
    const char* egc = egcpool_extended_gcluster(&n->pool, &base);
    const int off = egcpool_stash(&fresh, egc, strlen(egc));
    if (off < 0) {
      logerror("couldn't keep the base cell");
      free(fb);
      return -1;
    }
    base.gcluster = CELL_POOLED_MARK + static_cast<uint32_t>(off);
  }
  if (plane_tam_resize(n, ylen, xlen) != 0) {
    egcpool_dump(&fresh);
    free(fb);
    return -1;
  }
  if (n->y >= ylen) {
    n->y = ylen - 1;
  }
  if (n->x >= xlen) {
    n->x = xlen - 1;
  }
  if (glyphane* gx = plane_context(n)) {
    mutex_guard sl(&gx->stats.lock);
    gx->stats.s.fbbytes += bytes;
    gx->stats.s.fbbytes -= plane_bytes(n);
  }
  plane_changed(n);
  n->absy = static_cast<int>(newabsy);
  n->absx = static_cast<int>(newabsx);
  if (keepleny == 0) {
    egcpool_dump(&n->pool);
    n->pool = fresh;
    n->basecell = base;
  } else {
    // New cell (i, j) shows old cell (keepy + yoff + i, keepx + xoff + j) when that lies in
    // the kept region: the kept cells stay where they were on the screen, and whatever
    // would land outside the new matrix is clipped.
    const int64_t ilo = std::max<int64_t>(0, -int64_t{yoff});
    const int64_t ihi = std::min<int64_t>(ylen, int64_t{keepleny} - yoff);
    const int64_t jlo = std::max<int64_t>(0, -int64_t{xoff});
    const int64_t jhi = std::min<int64_t>(xlen, int64_t{keeplenx} - xoff);
    const bool any = ilo < ihi && jlo < jhi;
    if (any) {
      for (int64_t i = ilo; i < ihi; ++i) {
        gxcell* row = fb + static_cast<size_t>(i) * xlen;
        const gxcell* from =
            plane_cell(n, static_cast<unsigned>(dy + i), static_cast<unsigned>(dx + jlo));
        memcpy(row + jlo, from, static_cast<size_t>(jhi - jlo) * sizeof(gxcell));
      }
      release_outside(n, dy + ilo, dy + ihi, dx + jlo, dx + jhi);
      for (int64_t i = ilo; i < ihi; ++i) {
        mend_cut_glyphs(&n->pool, fb + static_cast<size_t>(i) * xlen, static_cast<unsigned>(jlo),
                        static_cast<unsigned>(jhi));
      }
    } else {
      release_outside(n, 0, 0, 0, 0);
    }
  }
  free(n->fb);
  n->fb = fb;
  n->logrow = 0;
  n->leny = ylen;
  n->lenx = xlen;
  return resize_callbacks_children(n);
}

int resize_callbacks_children(gxplane* n) {
  int ret = 0;
  for (gxplane* c = n->blist; c != nullptr;) {
    gxplane* next = c->bnext;
    if (c->resizecb != nullptr) {
      ret |= c->resizecb(c);
    }
    c = next;
  }
  return ret;
}

void scroll_down(gxplane* n) {
  n->x = 0;
  if (n->y + 1 < n->leny) {
    ++n->y;
    return;
  }
  if (plane_is_std(n) && n->pile->scrolls < INT_MAX) {
    ++n->pile->scrolls;
  }
  plane_changed(n);
  n->logrow = static_cast<int>((static_cast<unsigned>(n->logrow) + 1) % n->leny);
  gxcell* row = plane_cell(n, n->leny - 1, 0);
  for (unsigned c = 0; c < n->lenx; ++c) {
    plane_cell_clear(n, &row[c]);
  }
  for (gxplane* c = n->blist; c != nullptr; c = c->bnext) {
    if (!c->fixedbound && planes_overlap(c, n)) {
      (void)gxplane_move_rel(c, -1, 0);
    }
  }
}

// ==== exported ====

extern "C" GXAPI int gxlog(const char* fmt, ...) noexcept {
  va_list va;
  va_start(va, fmt);
  const int r = vfprintf(stderr, fmt, va);
  va_end(va);
  return r;
}

// ==== exported: planes and piles ====

extern "C" GXAPI gxplane* gxplane_create(gxplane* n, const gxplane_options* nopts) noexcept {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  return gxplane_new_internal(plane_context(n), n, nopts);
}

extern "C" GXAPI gxplane* gxpile_create(glyphane* gx, const gxplane_options* nopts) noexcept {
  if (gx == nullptr) {
    logerror("no context for the new plane");
    return nullptr;
  }
  return gxplane_new_internal(gx, nullptr, nopts);
}

extern "C" GXAPI int gxplane_destroy(gxplane* n) noexcept {
  if (n == nullptr) {
    return 0;
  }
  if (plane_is_std(n)) {
    logerror("Won't destroy standard plane");
    return -1;
  }
  loginfo("Destroying %dx%d plane \"%s\" @ %dx%d", n->leny, n->lenx, n->name ? n->name : "",
          n->absy, n->absx);
  // Each child of a root starts a pile of its own: every record is had before anything
  // changes, so running out of memory leaves the tree as it was.
  std::vector<std::unique_ptr<gxpile>> spares;
  if (plane_is_root(n)) {
    const bool had = guarded(false, [&] {
      for (gxplane* c = n->blist; c != nullptr; c = c->bnext) {
        spares.emplace_back(new gxpile{});
      }
      return true;
    });
    if (!had) {
      return -1;
    }
  }
  bind_unlink(n);
  while (n->blist != nullptr) {
    gxplane* c = n->blist;
    if (plane_is_root(n)) {
      reparent_family_inner(c, c, spares.back().release());
      spares.pop_back();
    } else {
      reparent_family_inner(c, n->boundto, nullptr);
    }
  }
  free_plane(n);
  return 0;
}

extern "C" GXAPI gxplane* gxplane_dup(const gxplane* n, void* opaque) noexcept {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  gxplane* parent = n->boundto;
  gxplane_options opts{};
  // The copy sits where its source does: its offset from the parent is the source's.
  opts.y = clamp_int(int64_t{n->absy} - parent->absy);
  opts.x = clamp_int(int64_t{n->absx} - parent->absx);
  opts.rows = n->leny;
  opts.cols = n->lenx;
  opts.userptr = opaque;
  opts.name = n->name;
  opts.resizecb = n->resizecb;
  gxplane* d = gxplane_new_internal(plane_context(n), parent, &opts);
  if (d == nullptr) {
    return nullptr;
  }
  if (egcpool_dup(&d->pool, &n->pool) != 0) {
    logerror("couldn't copy the cluster pool");
    (void)gxplane_destroy(d);
    return nullptr;
  }
  for (unsigned r = 0; r < n->leny; ++r) {
    memcpy(d->fb + static_cast<size_t>(r) * d->lenx, plane_cell(n, r, 0), n->lenx * sizeof(gxcell));
  }
  // Same size, so the source's cursor (which may sit just past the last column after a
  // write) is the copy's too.
  d->y = n->y;
  d->x = n->x;
  d->halign = n->halign;
  d->valign = n->valign;
  d->stylemask = n->stylemask;
  d->basecell = n->basecell;
  d->channels = n->channels;
  return d;
}

extern "C" GXAPI gxplane* glyphane_stdplane(glyphane* gx) noexcept {
  return gx ? gx->stdplane : nullptr;
}

extern "C" GXAPI const gxplane* glyphane_stdplane_const(const glyphane* gx) noexcept {
  return gx ? gx->stdplane : nullptr;
}

extern "C" GXAPI glyphane* gxplane_glyphane(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? nullptr : plane_context(n);
}

extern "C" GXAPI const glyphane* gxplane_glyphane_const(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? nullptr : plane_context(n);
}

extern "C" GXAPI gxplane* gxplane_parent(gxplane* n) noexcept {
  return plane_missing(n, __func__) ? nullptr : n->boundto;
}

extern "C" GXAPI const gxplane* gxplane_parent_const(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? nullptr : n->boundto;
}

extern "C" GXAPI gxplane* gxplane_above(gxplane* n) noexcept {
  return plane_missing(n, __func__) ? nullptr : n->above;
}

extern "C" GXAPI gxplane* gxplane_below(gxplane* n) noexcept {
  return plane_missing(n, __func__) ? nullptr : n->below;
}

extern "C" GXAPI gxplane* gxpile_top(gxplane* n) noexcept {
  return plane_missing(n, __func__) ? nullptr : n->pile->top;
}

extern "C" GXAPI gxplane* gxpile_bottom(gxplane* n) noexcept {
  return plane_missing(n, __func__) ? nullptr : n->pile->bottom;
}

extern "C" GXAPI void gxplane_dim_yx(const gxplane* n, unsigned* rows, unsigned* cols) noexcept {
  const bool missing = plane_missing(n, __func__);
  if (rows != nullptr) {
    *rows = missing ? 0 : n->leny;
  }
  if (cols != nullptr) {
    *cols = missing ? 0 : n->lenx;
  }
}

extern "C" GXAPI int gxplane_set_name(gxplane* n, const char* name) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  char* copy = nullptr;
  if (name != nullptr && (copy = strdup(name)) == nullptr) {
    logerror("couldn't copy the name");
    return -1;
  }
  free(n->name);
  n->name = copy;
  return 0;
}

extern "C" GXAPI char* gxplane_name(const gxplane* n) noexcept {
  if (plane_missing(n, __func__) || n->name == nullptr) {
    return nullptr;
  }
  char* copy = strdup(n->name);
  if (copy == nullptr) {
    logerror("couldn't copy the name");
  }
  return copy;
}

extern "C" GXAPI void* gxplane_set_userptr(gxplane* n, void* p) noexcept {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  void* old = n->userptr;
  n->userptr = p;
  return old;
}

extern "C" GXAPI void* gxplane_userptr(gxplane* n) noexcept {
  return plane_missing(n, __func__) ? nullptr : n->userptr;
}

extern "C" GXAPI const void* gxplane_userptr_const(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? nullptr : n->userptr;
}

extern "C" GXAPI void gxplane_set_resizecb(gxplane* n, int (*resizecb)(gxplane*)) noexcept {
  if (!plane_missing(n, __func__)) {
    n->resizecb = resizecb;
  }
}

extern "C" GXAPI int (*gxplane_resizecb(const gxplane* n) noexcept)(gxplane*) {
  return plane_missing(n, __func__) ? nullptr : n->resizecb;
}

extern "C" GXAPI bool gxplane_set_scrolling(gxplane* n, unsigned scrollp) noexcept {
  if (plane_missing(n, __func__)) {
    return false;
  }
  const bool old = n->scrolling;
  n->scrolling = scrollp != 0;
  return old;
}

extern "C" GXAPI bool gxplane_scrolling_p(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? false : n->scrolling;
}

// ==== exported: z-order and binding ====

extern "C" GXAPI int gxplane_move_above(gxplane* n, gxplane* above) noexcept {
  if (plane_missing(n, __func__) || n == above) {
    return -1;
  }
  if (above == nullptr) {
    if (n->pile->bottom != n) {
      zunlink(n);
      zappend_bottom(n, n->pile);
    }
    return 0;
  }
  if (n->below == above) {
    return 0;
  }
  if (above->pile != n->pile) {
    return -1;
  }
  zunlink(n);
  zinsert_above(n, above);
  return 0;
}

extern "C" GXAPI int gxplane_move_below(gxplane* n, gxplane* below) noexcept {
  if (plane_missing(n, __func__) || n == below) {
    return -1;
  }
  if (below == nullptr) {
    if (n->pile->top != n) {
      zunlink(n);
      zpush_top(n, n->pile);
    }
    return 0;
  }
  if (n->above == below) {
    return 0;
  }
  if (below->pile != n->pile) {
    return -1;
  }
  zunlink(n);
  zinsert_below(n, below);
  return 0;
}
extern "C" GXAPI int gxplane_move_family_above(gxplane* n, gxplane* bpoint) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  return move_family(n, bpoint, gxplane_move_above);
}

extern "C" GXAPI int gxplane_move_family_below(gxplane* n, gxplane* bpoint) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  return move_family(n, bpoint, gxplane_move_below);
}

extern "C" GXAPI gxplane* gxplane_reparent_family(gxplane* n, gxplane* newparent) noexcept {
  if (!reparent_allowed(n, newparent, __func__)) {
    return nullptr;
  }
  for (const gxplane* p = newparent->boundto;; p = p->boundto) {
    if (p == n) {
      logerror("won't bind plane %p below itself", static_cast<void*>(n));
      return nullptr;
    }
    if (plane_is_root(p)) {
      break;
    }
  }
  if (newparent == n->boundto) {
    return n;
  }
  gxpile* spare = nullptr;
  if (newparent == n && (spare = new (std::nothrow) gxpile{}) == nullptr) {
    logerror("couldn't allocate a pile");
    return nullptr;
  }
  return reparent_family_inner(n, newparent, spare);
}

extern "C" GXAPI gxplane* gxplane_reparent(gxplane* n, gxplane* newparent) noexcept {
  if (!reparent_allowed(n, newparent, __func__)) {
    return nullptr;
  }
  if (newparent == n->boundto) {
    loginfo("Won't reparent plane to itself");
    return n;
  }
  gxpile* spare = nullptr;
  if (newparent == n && (spare = new (std::nothrow) gxpile{}) == nullptr) {
    logerror("couldn't allocate a pile");
    return nullptr;
  }
  // n's children take its old place: roots of its pile, or bound to its parent.
  if (plane_is_root(n)) {
    bind_move_children(n, &n->pile->roots, nullptr);
  } else {
    bind_move_children(n, &n->boundto->blist, n->boundto);
  }
  return reparent_family_inner(n, newparent, spare);
}

// ==== exported: geometry ====

extern "C" GXAPI int gxplane_move_yx(gxplane* n, int y, int x) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  if (plane_is_std(n)) {
    logerror("won't move the standard plane");
    return -1;
  }
  int64_t ty = y;
  int64_t tx = x;
  if (!plane_is_root(n)) {
    ty += n->boundto->absy;
    tx += n->boundto->absx;
  }
  if (ty == n->absy && tx == n->absx) {
    return 0;
  }
  return move_family_by(n, ty - n->absy, tx - n->absx);
}

extern "C" GXAPI int gxplane_y(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? 0 : rel_y(n);
}

extern "C" GXAPI int gxplane_x(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? 0 : rel_x(n);
}

extern "C" GXAPI void gxplane_yx(const gxplane* n, int* y, int* x) noexcept {
  const bool missing = plane_missing(n, __func__);
  if (y != nullptr) {
    *y = missing ? 0 : rel_y(n);
  }
  if (x != nullptr) {
    *x = missing ? 0 : rel_x(n);
  }
}

extern "C" GXAPI int gxplane_abs_y(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? 0 : n->absy;
}

extern "C" GXAPI int gxplane_abs_x(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? 0 : n->absx;
}

extern "C" GXAPI void gxplane_abs_yx(const gxplane* n, int* y, int* x) noexcept {
  const bool missing = plane_missing(n, __func__);
  if (y != nullptr) {
    *y = missing ? 0 : n->absy;
  }
  if (x != nullptr) {
    *x = missing ? 0 : n->absx;
  }
}

extern "C" GXAPI void gxplane_translate(const gxplane* src, const gxplane* dst, int* y,
                                        int* x) noexcept {
  if (plane_missing(src, __func__)) {
    return;
  }
  if (dst == nullptr) {
    dst = glyphane_stdplane_const(plane_context(src));
    if (dst == nullptr) {
      return;
    }
  }
  if (y != nullptr) {
    *y = clamp_int(int64_t{*y} + src->absy - dst->absy);
  }
  if (x != nullptr) {
    *x = clamp_int(int64_t{*x} + src->absx - dst->absx);
  }
}

extern "C" GXAPI bool gxplane_translate_abs(const gxplane* n, int* y, int* x) noexcept {
  if (plane_missing(n, __func__)) {
    return false;
  }
  const gxplane* stdn = glyphane_stdplane_const(plane_context(n));
  const int stdy = stdn ? stdn->absy : 0;
  const int stdx = stdn ? stdn->absx : 0;
  bool inside = true;
  if (y != nullptr) {
    *y = clamp_int(int64_t{*y} + stdy - n->absy);
    inside = inside && *y >= 0 && static_cast<unsigned>(*y) < n->leny;
  }
  if (x != nullptr) {
    *x = clamp_int(int64_t{*x} + stdx - n->absx);
    inside = inside && *x >= 0 && static_cast<unsigned>(*x) < n->lenx;
  }
  return inside;
}

extern "C" GXAPI void gxplane_center_abs(const gxplane* n, int* y, int* x) noexcept {
  const bool missing = plane_missing(n, __func__);
  if (y != nullptr) {
    *y = missing ? 0 : clamp_int(int64_t{n->absy} + (n->leny - 1) / 2);
  }
  if (x != nullptr) {
    *x = missing ? 0 : clamp_int(int64_t{n->absx} + (n->lenx - 1) / 2);
  }
}

extern "C" GXAPI int gxplane_resize(gxplane* n, int keepy, int keepx, unsigned keepleny,
                                    unsigned keeplenx, int yoff, int xoff, unsigned ylen,
                                    unsigned xlen) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  if (plane_is_std(n)) {
    logerror("won't resize the standard plane");
    return -1;
  }
  return gxplane_resize_internal(n, keepy, keepx, keepleny, keeplenx, yoff, xoff, ylen, xlen);
}

extern "C" GXAPI int gxplane_resize_maximize(gxplane* n) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  const unsigned dimy = n->pile->dimy;
  const unsigned dimx = n->pile->dimx;
  return gxplane_resize_internal(n, 0, 0, std::min(n->leny, dimy), std::min(n->lenx, dimx), 0, 0,
                                 dimy, dimx);
}

extern "C" GXAPI int gxplane_resize_placewithin(gxplane* n) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  if (plane_is_root(n)) {
    return 0;
  }
  // Compared in the parent's own coordinates, so any parent works, not only one at the
  // pile's origin.
  const gxplane* parent = n->boundto;
  int64_t y = int64_t{n->absy} - parent->absy;
  int64_t x = int64_t{n->absx} - parent->absx;
  int ret = 0;
  const int64_t bottom = y + n->leny;
  if (bottom > parent->leny) {
    const int64_t excess = bottom - parent->leny;
    logdebug("moving up %d", clamp_int(excess));
    y -= excess;
    ret |= gxplane_move_yx(n, clamp_int(y), clamp_int(x));
  }
  const int64_t right = x + n->lenx;
  if (right > parent->lenx) {
    logdebug("moving left %d", clamp_int(int64_t{parent->lenx} - right));
    x -= right - parent->lenx;
    ret |= gxplane_move_yx(n, clamp_int(y), clamp_int(x));
  }
  if (y < 0) {
    logdebug("moving down %d", clamp_int(-y));
    y = 0;
    ret |= gxplane_move_yx(n, 0, clamp_int(x));
  }
  if (x < 0) {
    logdebug("moving right %d", clamp_int(-x));
    x = 0;
    ret |= gxplane_move_yx(n, clamp_int(y), 0);
  }
  return ret ? -1 : 0;
}

extern "C" GXAPI int gxplane_resize_marginalized(gxplane* n) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  const bool root = plane_is_root(n);
  const int64_t refy = root ? n->pile->dimy : n->boundto->leny;
  const int64_t refx = root ? n->pile->dimx : n->boundto->lenx;
  const int y = rel_y(n);
  const int x = rel_x(n);
  const int64_t rows = std::max<int64_t>(1, refy - (int64_t{y} + n->margin_b));
  const int64_t cols = std::max<int64_t>(1, refx - (int64_t{x} + n->margin_r));
  const unsigned ylen = static_cast<unsigned>(std::min<int64_t>(rows, INT_MAX));
  const unsigned xlen = static_cast<unsigned>(std::min<int64_t>(cols, INT_MAX));
  if (gxplane_resize_internal(n, 0, 0, std::min(n->leny, ylen), std::min(n->lenx, xlen), 0, 0, ylen,
                              xlen) < 0) {
    return -1;
  }
  // The size came from the plane's own offset, so that offset stays where it is.
  loginfo("marg %d/%d, pdim %d/%d, move %d/%d", n->margin_b, n->margin_r, static_cast<int>(ylen),
          static_cast<int>(xlen), y, x);
  return gxplane_move_yx(n, y, x);
}

extern "C" GXAPI int gxplane_resize_realign(gxplane* n) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  if (plane_is_root(n)) {
    logerror("Can't realign a root plane");
    return 0;
  }
  if (n->halign == GXALIGN_UNALIGNED && n->valign == GXALIGN_UNALIGNED) {
    logerror("Passed a non-aligned plane");
    return -1;
  }
  const gxplane* parent = n->boundto;
  const int x =
      n->halign != GXALIGN_UNALIGNED
          ? glyphane_align(static_cast<int>(parent->lenx), n->halign, static_cast<int>(n->lenx))
          : rel_x(n);
  const int y =
      n->valign != GXALIGN_UNALIGNED
          ? glyphane_align(static_cast<int>(parent->leny), n->valign, static_cast<int>(n->leny))
          : rel_y(n);
  return gxplane_move_yx(n, y, x);
}

// ==== exported: scrolling and the cursor ====

extern "C" GXAPI int gxplane_scrollup(gxplane* n, int r) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  if (!n->scrolling) {
    logerror("can't scroll %d on non-scrolling plane", r);
    return -1;
  }
  if (r < 0) {
    logerror("can't scroll %d lines", r);
    return -1;
  }
  unsigned scrolled = 0;
  for (int i = 0; i < r; ++i) {
    // Once every row has scrolled out and no bound plane overlaps any more, further scrolls
    // only turn the ring: do the rest at once.
    if (scrolled >= n->leny && !scroll_moves_children(n)) {
      const unsigned rest = static_cast<unsigned>(r - i);
      plane_changed(n);
      n->logrow = static_cast<int>((static_cast<unsigned>(n->logrow) + rest % n->leny) % n->leny);
      n->x = 0;
      if (plane_is_std(n)) {
        n->pile->scrolls = clamp_int(int64_t{n->pile->scrolls} + rest);
      }
      break;
    }
    if (n->y + 1 == n->leny) {
      ++scrolled;
    }
    scroll_down(n);
  }
  return 0;
}

extern "C" GXAPI int gxplane_scrollup_child(gxplane* n, const gxplane* child) noexcept {
  if (plane_missing(n, __func__) || plane_missing(child, __func__)) {
    return -1;
  }
  if (child->boundto != n || child == n) {
    logerror("not a child of specified plane");
    return -1;
  }
  if (child->fixedbound) {
    logerror("child plane is fixed");
    return -1;
  }
  const int64_t over = (int64_t{child->absy} + child->leny) - (int64_t{n->absy} + n->leny);
  if (over > 0) {
    return gxplane_scrollup(n, clamp_int(over));
  }
  return 0;
}

extern "C" GXAPI int gxplane_cursor_move_yx(gxplane* n, int y, int x) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  // Compared as signed values: -1 keeps a coordinate.
  if (int64_t{x} >= n->lenx) {
    logerror("target x %d >= width %u", x, n->lenx);
    return -1;
  }
  if (x < -1) {
    logerror("Negative target x %d", x);
    return -1;
  }
  if (x >= 0) {
    n->x = static_cast<unsigned>(x);
  }
  if (y < -1) {
    logerror("Negative target y %d", y);
    return -1;
  }
  if (int64_t{y} >= n->leny) {
    logerror("target y %d >= height %u", y, n->leny);
    return -1;
  }
  if (y >= 0) {
    n->y = static_cast<unsigned>(y);
  }
  if (n->x >= n->lenx || n->y >= n->leny) {
    logerror("invalid cursor following move (%d/%d)", static_cast<int>(n->y),
             static_cast<int>(n->x));
    return -1;
  }
  return 0;
}

extern "C" GXAPI int gxplane_cursor_move_rel(gxplane* n, int y, int x) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  const int ty = clamp_int(int64_t{n->y} + y);
  const int tx = clamp_int(int64_t{n->x} + x);
  if (ty == -1) {
    logerror("invalid target y -1");
    return -1;
  }
  if (tx == -1) {
    logerror("invalid target x -1");
    return -1;
  }
  return gxplane_cursor_move_yx(n, ty, tx);
}

extern "C" GXAPI void gxplane_cursor_yx(const gxplane* n, unsigned* y, unsigned* x) noexcept {
  const bool missing = plane_missing(n, __func__);
  if (y != nullptr) {
    *y = missing ? 0 : n->y;
  }
  if (x != nullptr) {
    *x = missing ? 0 : n->x;
  }
}

extern "C" GXAPI void gxplane_home(gxplane* n) noexcept {
  if (!plane_missing(n, __func__)) {
    n->x = 0;
    n->y = 0;
  }
}

extern "C" GXAPI int gxcell_load(gxplane* n, gxcell* c, const char* gcluster) noexcept {
  return c ? cell_load(n, c, gcluster) : -1;
}

extern "C" GXAPI void gxcell_release(gxplane* n, gxcell* c) noexcept {
  if (c != nullptr) {
    cell_release_pool(n ? &n->pool : nullptr, c);
  }
}

int cell_duplicate(gxplane* n, gxcell* targ, const gxcell* c) {
  if (targ == c) {
    return 0;  // already a copy of itself; releasing first would lose a pooled text
  }
  egcpool* pool = n ? &n->pool : nullptr;
  cell_release_pool(pool, targ);
  targ->stylemask = c->stylemask;
  targ->channels = c->channels;
  if (cell_simple_p(c)) {
    targ->gcluster = c->gcluster;
    targ->width = c->width;
    return 0;
  }
  // The source text lives in this same pool: stashing copies it before any growth moves it.
  const char* egc = egcpool_extended_gcluster(pool, c);
  const int offset = pool ? egcpool_stash(pool, egc, strlen(egc)) : -1;
  if (offset < 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "gxcell_duplicate", "Failed duplicating cell");
    return -1;
  }
  targ->gcluster = CELL_POOLED_MARK + static_cast<uint32_t>(offset);
  targ->width = c->width;
  return 0;
}

extern "C" GXAPI int gxcell_duplicate(gxplane* n, gxcell* targ, const gxcell* c) noexcept {
  if (targ == nullptr || cell_checked_cols(n, c, cell_use::copy, __func__) < 0) {
    return -1;
  }
  return cell_duplicate(n, targ, c);
}

extern "C" GXAPI const char* gxcell_extended_gcluster(const gxplane* n, const gxcell* c) noexcept {
  return c ? cell_extended_gcluster(n, c) : "";
}

// ==== checking a caller's cell ====

namespace {

// Why a caller's cell cannot be used, or null when it can; *text receives its text.
[[nodiscard]] const char* cell_fault(const gxplane* n, const gxcell* c, const char** text) {
  if (c == nullptr) {
    return "NULL cell";
  }
  if (cell_extended_p(c)) {
    const uint32_t idx = cell_egc_idx(c);
    // A pooled text starts an entry of n's pool: at its start, or after another's NUL.
    if (n == nullptr || n->pool.pool == nullptr || idx >= static_cast<uint32_t>(n->pool.poolsize) ||
        n->pool.pool[idx] == 0 || (idx > 0 && n->pool.pool[idx - 1] != 0)) {
      return "cluster outside the plane's pool";
    }
    *text = n->pool.pool + idx;
    return nullptr;
  }
  // Inline bytes run to the first NUL, and the backstop ends them; nothing follows the NUL.
  if (c->gcluster_backstop != 0) {
    return "backstop not zero";
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(&c->gcluster);
  const size_t len = strnlen(reinterpret_cast<const char*>(bytes), sizeof(c->gcluster));
  for (size_t i = len; i < sizeof(c->gcluster); ++i) {
    if (bytes[i] != 0) {
      return "bytes after the cluster's end";
    }
  }
  *text = reinterpret_cast<const char*>(bytes);
  return nullptr;
}

}  // namespace

int cell_checked_cols(const gxplane* n, const gxcell* c, cell_use use, const char* func) {
  const char* text = "";
  const char* fault = cell_fault(n, c, &text);
  int cols = 0;
  if (fault == nullptr) {
    const size_t bytes = strlen(text);
    if (u8_check(reinterpret_cast<const uint8_t*>(text), bytes) != nullptr) {
      fault = "invalid UTF-8";
    } else if (egc_has_control(text, static_cast<int>(bytes))) {
      fault = "control character";
    } else if (bytes == 0) {
      // An empty cell; a wide one is the right half of a wide glyph, which only a copy takes.
      cols = gxcell_cols(c);
      if (cols > 1 && use != cell_use::copy) {
        fault = "right half of a wide glyph";
      }
    } else if (utf8_egc_len(text, &cols) != static_cast<int>(bytes)) {
      fault = "more than one cluster";
    } else if (c->width != 0 && c->width != cols) {
      fault = "width is not the cluster's";
    } else if (cols == 0 && use == cell_use::draw) {
      fault = "cluster takes no column";
    }
  }
  if (fault != nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid cell (%s): [%s]", fault,
              egcpool_detail::logtext(text).text);
    return -1;
  }
  return cols;
}

// ==== writing text: the one cell writer, gxplane_put, and the writers around it ====

namespace {

// The cell's cluster text, or null when a pooled offset lies outside n's pool (a cell that
// does not belong to n).
[[nodiscard]] const char* cell_text_checked(const gxplane* n, const gxcell* c) {
  if (cell_extended_p(c) && cell_egc_idx(c) >= static_cast<uint32_t>(n->pool.poolsize)) {
    return nullptr;
  }
  return cell_extended_gcluster(n, c);
}

// Frees the old glyph at the end of a run starting at column x of row y: after the cell at x
// is released, the continuation cells its glyph covered to the right are emptied, farthest
// first, never past the row's end.
void clear_right_of(gxplane* n, unsigned y, unsigned x, unsigned oldcols) {
  unsigned last = x + oldcols - 1;
  if (last >= n->lenx) {
    last = n->lenx - 1;
  }
  for (unsigned col = last; col > x; --col) {
    plane_cell_clear(n, plane_cell(n, y, col));
  }
}

// Clears whatever the glyph about to land at the cursor overlaps: a wide glyph it hits the
// right-hand part of is emptied back to its start (never left of column 0), and the rest of
// an old wide glyph starting under the cursor is emptied to its right.
void clear_overlap(gxplane* n) {
  const unsigned y = n->y;
  unsigned start = n->x;
  while (start > 0 && gxcell_wide_right_p(plane_cell(n, y, start))) {
    plane_cell_clear(n, plane_cell(n, y, start));
    --start;
  }
  gxcell* reached = plane_cell(n, y, start);
  if (gxcell_wide_right_p(reached)) {
    // the orphaned tail of a glyph that began left of column 0 covers only itself
    plane_cell_clear(n, reached);
    return;
  }
  const unsigned oldcols = gxcell_cols(reached);
  gxcell_release(n, reached);
  if (start + oldcols > n->x + 1) {
    clear_right_of(n, y, n->x, start + oldcols - n->x);
  }
}

// The common case of the cell writer, one printable ASCII character at (y, x) (-1: the
// cursor's) inside a plane without a bitmap, over a cell that is no part of a wide glyph:
// nothing to check, to clear or to measure, and the cluster goes inline. False, with
// nothing done, for anything else.
[[nodiscard]] inline bool put_ascii(gxplane* n, int y, int x, unsigned char ch, uint16_t stylemask,
                                    uint64_t channels) {
  if (ch < 0x20 || ch >= 0x7f || y < -1 || x < -1 || n->sprite != nullptr) {
    return false;
  }
  const unsigned ty = y < 0 ? n->y : static_cast<unsigned>(y);
  const unsigned tx = x < 0 ? n->x : static_cast<unsigned>(x);
  if (ty >= n->leny || tx >= n->lenx) {
    return false;
  }
  gxcell* targ = plane_cell(n, ty, tx);
  if (targ->width >= 2) {
    return false;
  }
  cell_release_pool(&n->pool, targ);
  targ->stylemask = stylemask;
  targ->channels = channels & ~GXCHANNELS_NOBACKGROUND_MASK;
  targ->gcluster = ch;
  targ->width = 1;
  n->y = ty;
  n->x = tx + 1;
  return true;
}

// gxplane_putc_yx for any cell: its text checked, measured and written.
[[gnu::noinline]] int putc_checked(gxplane* n, int y, int x, const gxcell* c) {
  if (plane_missing(n, "gxplane_putc_yx")) {
    return -1;
  }
  const int cols = cell_checked_cols(n, c, cell_use::write, "gxplane_putc_yx");
  if (cols < 0) {
    return -1;
  }
  const char* egc = cell_extended_gcluster(n, c);
  const auto bytes = static_cast<int>(strlen(egc));
  return guarded(-1,
                 [&] { return gxplane_put(n, y, x, egc, cols, c->stylemask, c->channels, bytes); });
}

// A long cluster read out of n's own pool moves when the pool grows or its entry is released
// on the way, so it is copied first.
[[nodiscard]] bool in_pool_p(const gxplane* n, const char* egc) {
  return n->pool.pool && egc >= n->pool.pool && egc < n->pool.pool + n->pool.poolsize;
}

// Restores a plane's current styles and channels when a stained write ends, however it ends.
class stain_guard {
 public:
  explicit stain_guard(gxplane* n) : n_(n), channels_(n->channels), stylemask_(n->stylemask) {}
  stain_guard(const stain_guard&) = delete;
  stain_guard& operator=(const stain_guard&) = delete;
  ~stain_guard() {
    n_->channels = channels_;
    n_->stylemask = stylemask_;
  }

 private:
  gxplane* n_;
  uint64_t channels_;
  uint16_t stylemask_;
};

}  // namespace

int gxplane_put(gxplane* n, int y, int x, const char* egc, int cols, uint16_t stylemask,
                uint64_t channels, int bytes) {
  if (plane_missing(n, __func__) || egc == nullptr || bytes < 0 || cols < 0) {
    return -1;
  }
  if (n->sprite) {
    logerror("Can't write [%s] to sprixelated plane", egcpool_detail::logtext(egc).text);
    return -1;
  }
  if (bytes == 1 && cols == 1 &&
      put_ascii(n, y, x, static_cast<unsigned char>(egc[0]), stylemask, channels)) {
    return 1;
  }
  const bool newline = egc[0] == '\n';
  if (newline) {
    if (!n->scrolling) {
      logerror("Rejecting newline on non-scrolling plane");
      return -1;
    }
  } else if (egc_has_control(egc, bytes)) {
    logerror("Rejecting %dB control character", bytes);
    return -1;
  } else if (cols == 0) {
    // Zero-width format characters get no cell, as terminals give them none: the text is
    // consumed and the cursor stays (at the position given, if one is).
    return (y != -1 || x != -1) && gxplane_cursor_move_yx(n, y, x) ? -1 : 0;
  }
  std::string pooled;  // a cluster that lives in n's own pool, copied out of harm's way
  if (bytes > 4 && in_pool_p(n, egc)) {
    pooled.assign(egc, static_cast<size_t>(bytes));
    egc = pooled.c_str();
  }
  // A newline takes no column: it needs no room on the row it ends.
  if (!newline) {
    if (x != -1) {
      if (static_cast<int64_t>(x) + cols > n->lenx) {
        logerror("Target x %d + %d cols [%.*s] > length %d", x, cols, bytes, egc,
                 static_cast<int>(n->lenx));
        (void)gxplane_cursor_move_yx(n, y, x);
        return -1;
      }
    } else if (static_cast<int64_t>(n->x) + cols > n->lenx) {
      // With the row given, the cluster must fit there; only a write at the cursor may
      // continue on the next line.
      if (!n->scrolling || y != -1 || static_cast<unsigned>(cols) > n->lenx) {
        logerror("No room to output [%.*s] %d/%d", bytes, egc, static_cast<int>(n->y),
                 static_cast<int>(n->x));
        return -1;
      }
      scroll_down(n);
    }
  }
  // A newline at the cursor ends the row even when the cursor has passed its last column.
  if ((!newline || y != -1 || x != -1) && gxplane_cursor_move_yx(n, y, x)) {
    return -1;
  }
  if (newline) {
    scroll_down(n);
    return 0;
  }
  clear_overlap(n);
  gxcell* targ = plane_cell(n, n->y, n->x);
  targ->stylemask = stylemask;
  targ->channels = channels & ~GXCHANNELS_NOBACKGROUND_MASK;
  if (cell_load_measured(&n->pool, targ, egc, bytes, cols) < 0) {
    return -1;
  }
  const uint64_t contchannels = targ->channels;
  ++n->x;
  for (int i = 1; i < cols; ++i) {
    gxcell* cand = plane_cell(n, n->y, n->x);
    const unsigned oldcols = gxcell_wide_left_p(cand) ? gxcell_cols(cand) : 1;
    gxcell_release(n, cand);
    if (oldcols > 1) {
      clear_right_of(n, n->y, n->x, oldcols);
    }
    cand->gcluster = 0;
    cand->width = static_cast<uint8_t>(cols);
    cand->stylemask = stylemask;
    cand->channels = contchannels;
    ++n->x;
  }
  return cols;
}

putresult put_clusters(gxplane* n, int y, int x, size_t s, const char* gclusters) {
  putresult r;
  size_t used = 0;
  while (gclusters[used]) {
    int cols = 0;
    const int bytes = utf8_egc_len(gclusters + used, &cols);
    if (bytes < 0) {
      r.failed = true;
      return r;
    }
    if (bytes == 0) {
      break;
    }
    if (static_cast<size_t>(bytes) > s - used) {
      break;
    }
    const int w = gxplane_put(n, y, x, gclusters + used, cols, n->stylemask, n->channels, bytes);
    if (w < 0) {
      r.failed = true;
      return r;
    }
    y = -1;
    x = -1;
    used += static_cast<size_t>(bytes);
    r.cols += w;
    ++r.clusters;
  }
  return r;
}

namespace {

// Columns written, or after a failure the negated columns written before it; a failure
// before any column is -1, so it never reads as success.
[[nodiscard]] int put_total(const putresult& r) {
  if (!r.failed) {
    return r.cols;
  }
  return r.cols ? -r.cols : -1;
}

// The wide-string converters' one failure message.
[[nodiscard]] char* wide_to_utf8(const wchar_t* w) {
  char* s = w ? gxwcsrtombs(w) : nullptr;
  if (s == nullptr) {
    logerror("error converting wide string");
  }
  return s;
}

struct free_deleter {
  void operator()(void* p) const { free(p); }
};
using heap_string = std::unique_ptr<char, free_deleter>;

}  // namespace

// ==== writing text: exported ====

extern "C" GXAPI int gxplane_putc_yx(gxplane* n, int y, int x, const gxcell* c) noexcept {
  // One printable ASCII character is valid, measured and inline already.
  if (n != nullptr && c != nullptr && c->gcluster >= 0x20 && c->gcluster < 0x7f && c->width <= 1 &&
      c->gcluster_backstop == 0 &&
      put_ascii(n, y, x, static_cast<unsigned char>(c->gcluster), c->stylemask, c->channels)) {
    return 1;
  }
  return putc_checked(n, y, x, c);
}

extern "C" GXAPI int gxplane_putegc_yx(gxplane* n, int y, int x, const char* gclust,
                                       size_t* sbytes) noexcept {
  if (plane_missing(n, __func__) || gclust == nullptr) {
    return -1;
  }
  int cols = 0;
  const int bytes = utf8_egc_len(gclust, &cols);
  if (bytes < 0) {
    return -1;
  }
  if (sbytes) {
    *sbytes = static_cast<size_t>(bytes);
  }
  return guarded(
      -1, [&] { return gxplane_put(n, y, x, gclust, cols, n->stylemask, n->channels, bytes); });
}

extern "C" GXAPI int gxplane_putegc_stained(gxplane* n, const char* gclust,
                                            size_t* sbytes) noexcept {
  if (plane_missing(n, __func__) || gclust == nullptr) {
    return -1;
  }
  if (n->y >= n->leny || n->x >= n->lenx) {
    return -1;
  }
  const stain_guard keep(n);
  const gxcell* under = plane_cell(n, n->y, n->x);
  n->channels = under->channels;
  n->stylemask = under->stylemask;
  return gxplane_putegc_yx(n, -1, -1, gclust, sbytes);
}

extern "C" GXAPI int gxplane_putwegc_stained(gxplane* n, const wchar_t* gclust,
                                             size_t* sbytes) noexcept {
  const heap_string mbstr(wide_to_utf8(gclust));
  if (!mbstr) {
    return -1;
  }
  return gxplane_putegc_stained(n, mbstr.get(), sbytes);
}

extern "C" GXAPI int gxplane_putchar_stained(gxplane* n, char c) noexcept {
  const char s[2] = {c, '\0'};
  return gxplane_putegc_stained(n, s, nullptr);
}

extern "C" GXAPI int gxplane_putwstr_stained(gxplane* n, const wchar_t* gclustarr) noexcept {
  const heap_string mbstr(wide_to_utf8(gclustarr));
  if (!mbstr) {
    return -1;
  }
  return gxplane_putstr_stained(n, mbstr.get());
}

extern "C" GXAPI int gxplane_putnstr_yx(gxplane* n, int y, int x, size_t s,
                                        const char* gclusters) noexcept {
  if (plane_missing(n, __func__) || gclusters == nullptr) {
    return -1;
  }
  return guarded(-1, [&] { return put_total(put_clusters(n, y, x, s, gclusters)); });
}

extern "C" GXAPI int gxplane_putnstr_aligned(gxplane* n, int y, gxalign_e align, size_t s,
                                             const char* str) noexcept {
  if (plane_missing(n, __func__) || str == nullptr) {
    return -1;
  }
  const heap_string chopped(strndup(str, s));
  if (!chopped) {
    return -1;
  }
  return gxplane_putstr_aligned(n, y, align, chopped.get());
}

extern "C" GXAPI char* gxplane_vprintf_prep(const char* format, va_list ap) noexcept {
  if (format == nullptr) {
    return nullptr;
  }
  constexpr size_t first = 512;
  auto* buf = static_cast<char*>(malloc(first));
  if (buf == nullptr) {
    return nullptr;
  }
  va_list again;
  va_copy(again, ap);
  const int len = vsnprintf(buf, first, format, ap);
  if (len < 0) {
    va_end(again);
    free(buf);
    return nullptr;
  }
  if (static_cast<size_t>(len) >= first) {
    auto* big = static_cast<char*>(realloc(buf, static_cast<size_t>(len) + 1));
    if (big == nullptr || vsnprintf(big, static_cast<size_t>(len) + 1, format, again) != len) {
      free(big ? big : buf);
      va_end(again);
      return nullptr;
    }
    buf = big;
  }
  va_end(again);
  return buf;
}

extern "C" GXAPI int gxplane_vprintf_yx(gxplane* n, int y, int x, const char* format,
                                        va_list ap) noexcept {
  const heap_string r(gxplane_vprintf_prep(format, ap));
  if (!r) {
    return -1;
  }
  return gxplane_putstr_yx(n, y, x, r.get());
}

extern "C" GXAPI int gxplane_vprintf_aligned(gxplane* n, int y, gxalign_e align, const char* format,
                                             va_list ap) noexcept {
  const heap_string r(gxplane_vprintf_prep(format, ap));
  if (!r) {
    return -1;
  }
  return gxplane_putstr_aligned(n, y, align, r.get());
}

extern "C" GXAPI int gxplane_vprintf_stained(gxplane* n, const char* format, va_list ap) noexcept {
  const heap_string r(gxplane_vprintf_prep(format, ap));
  if (!r) {
    return -1;
  }
  return gxplane_putstr_stained(n, r.get());
}

extern "C" GXAPI int gxstrwidth_valid(const char* egcs, int* validbytes, int* validwidth) noexcept {
  int bytes = 0;
  int width = 0;
  if (validbytes) {
    *validbytes = 0;
  }
  if (validwidth) {
    *validwidth = 0;
  }
  if (egcs == nullptr) {
    return -1;
  }
  do {
    int cols = 0;
    const int len = utf8_egc_len(egcs + bytes, &cols);
    if (len < 0) {
      return -1;
    }
    bytes += len;
    width += cols;
    if (validbytes) {
      *validbytes = bytes;
    }
    if (validwidth) {
      *validwidth = width;
    }
  } while (egcs[bytes]);
  return width;
}

extern "C" GXAPI int glyphane_ucs32_to_utf8(const uint32_t* ucs32, unsigned ucs32count,
                                            unsigned char* resultbuf, size_t buflen) noexcept {
  if (ucs32 == nullptr || resultbuf == nullptr) {
    return -1;
  }
  size_t len = buflen;
  uint8_t* r = u32_to_u8(ucs32, ucs32count, resultbuf, &len);
  if (r == nullptr) {
    return -1;
  }
  // A result that did not fit the caller's buffer comes back in a new allocation.
  if (r != resultbuf) {
    free(r);
    return -1;
  }
  if (len > buflen || len > static_cast<size_t>(INT_MAX)) {
    return -1;
  }
  return static_cast<int>(len);
}

// ==== lines, boxes and erasing; the base cell ====

namespace {

// The 8-bit components of one channel.
struct rgb {
  int r = 0, g = 0, b = 0;
};

[[nodiscard]] rgb channel_rgb(uint32_t chan) {
  unsigned r, g, b;
  gxchannel_rgb8(chan, &r, &g, &b);
  return {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
}

// A half of a line is interpolated only between two explicit RGB colours; a half that is
// default at both ends, or names a palette index, keeps the drawn cell's own.
[[nodiscard]] bool interp_half_p(uint32_t a, uint32_t b) {
  if (gxchannel_default_p(a) && gxchannel_default_p(b)) {
    return false;
  }
  return !gxchannel_palindex_p(a) && !gxchannel_palindex_p(b);
}

// The colour ends of a line: start components and their differences per half.
struct line_colours {
  rgb fg, bg, dfg, dbg;
  bool dofg, dobg;
  line_colours(uint64_t c1, uint64_t c2)
      : fg(channel_rgb(gxchannels_fchannel(c1))),
        bg(channel_rgb(gxchannels_bchannel(c1))),
        dofg(interp_half_p(gxchannels_fchannel(c1), gxchannels_fchannel(c2))),
        dobg(interp_half_p(gxchannels_bchannel(c1), gxchannels_bchannel(c2))) {
    const rgb fg2 = channel_rgb(gxchannels_fchannel(c2));
    const rgb bg2 = channel_rgb(gxchannels_bchannel(c2));
    dfg = {fg2.r - fg.r, fg2.g - fg.g, fg2.b - fg.b};
    dbg = {bg2.r - bg.r, bg2.g - bg.g, bg2.b - bg.b};
  }
};

[[nodiscard]] bool rgb_valid_p(const rgb& c) {
  return c.r >= 0 && c.r <= 255 && c.g >= 0 && c.g <= 255 && c.b >= 0 && c.b <= 255;
}

// A working copy of a caller's cell, released however the drawing ends.
class scratch_cell {
 public:
  explicit scratch_cell(gxplane* n) : n_(n) { gxcell_init(&c_); }
  scratch_cell(const scratch_cell&) = delete;
  scratch_cell& operator=(const scratch_cell&) = delete;
  ~scratch_cell() { gxcell_release(n_, &c_); }
  gxcell* get() { return &c_; }

 private:
  gxplane* n_;
  gxcell c_;
};

// Makes dup a working copy of the caller's cell c for drawing on n, with the columns its
// cluster measures. -1 (logged as func's) when c cannot be drawn or copied.
[[nodiscard]] int scratch_copy(gxplane* n, const gxcell* c, gxcell* dup, const char* func) {
  const int cols = cell_checked_cols(n, c, cell_use::draw, func);
  if (cols < 0 || cell_duplicate(n, dup, c) < 0) {
    return -1;
  }
  dup->width = static_cast<uint8_t>(cols);
  return 0;
}

[[nodiscard]] int draw_corner(gxplane* n, const gxcell* c, bool drawn, unsigned y, unsigned x) {
  if (!drawn) {
    return 0;
  }
  if (gxplane_cursor_move_yx(n, static_cast<int>(y), static_cast<int>(x))) {
    return -1;
  }
  return gxplane_putc_yx(n, -1, -1, c) <= 0 ? -1 : 0;
}

// One edge of a box from (y, x): len cells of edge along the row, or down the column, coloured
// between the two corners' channels when grad is set, else in the edge cell's own.
[[nodiscard]] int draw_edge(gxplane* n, unsigned y, unsigned x, bool down, const gxcell* edge,
                            unsigned len, bool grad, const gxcell* from, const gxcell* to) {
  const uint64_t c1 = grad ? from->channels : edge->channels;
  const uint64_t c2 = grad ? to->channels : edge->channels;
  if (gxplane_cursor_move_yx(n, static_cast<int>(y), static_cast<int>(x))) {
    return -1;
  }
  const auto line = down ? gxplane_vline_interp : gxplane_hline_interp;
  return line(n, edge, len, c1, c2) < 0 ? -1 : 0;
}

// One axis of an erased region: start and length after the erase rules (a
// negative length reaches back from the start inclusive, 0 takes the whole axis, and a
// length past the edge is cut to it).
void erase_span(int64_t start, int64_t len, int64_t dim, int64_t* from, int64_t* count) {
  if (len < 0) {
    if (start + len + 1 < 0) {
      *from = 0;
      *count = start + 1;
    } else {
      *from = start + len + 1;
      *count = -len;
    }
  } else if (len == 0) {
    *from = 0;
    *count = dim;
  } else {
    *from = start;
    *count = len;
  }
  if (*from + *count > dim) {
    *count = dim - *from;
  }
}

}  // namespace

// ==== lines, boxes and erasing: exported ====

extern "C" GXAPI int gxplane_hline_interp(gxplane* n, const gxcell* c, unsigned len, uint64_t c1,
                                          uint64_t c2) noexcept {
  if (len == 0 || len > static_cast<unsigned>(INT_MAX)) {
    logerror("passed invalid length %u", len);
    return -1;
  }
  if (plane_missing(n, __func__)) {
    return -1;
  }
  const line_colours lc(c1, c2);
  const auto ilen = static_cast<int>(len);
  // No guard: the cell calls below are exported ones, which never throw.
  scratch_cell dup(n);
  if (scratch_copy(n, c, dup.get(), __func__)) {
    return -1;
  }
  for (int i = 0; i < ilen; ++i) {
    if (lc.dofg) {
      (void)gxcell_set_fg_rgb8(dup.get(), lc.fg.r + lc.dfg.r * i / ilen,
                               lc.fg.g + lc.dfg.g * i / ilen, lc.fg.b + lc.dfg.b * i / ilen);
    }
    if (lc.dobg) {
      (void)gxcell_set_bg_rgb8(dup.get(), lc.bg.r + lc.dbg.r * i / ilen,
                               lc.bg.g + lc.dbg.g * i / ilen, lc.bg.b + lc.dbg.b * i / ilen);
    }
    if (gxplane_putc_yx(n, -1, -1, dup.get()) <= 0) {
      return -1;
    }
  }
  return ilen;
}

extern "C" GXAPI int gxplane_vline_interp(gxplane* n, const gxcell* c, unsigned len, uint64_t c1,
                                          uint64_t c2) noexcept {
  if (len == 0 || len > static_cast<unsigned>(INT_MAX)) {
    logerror("passed invalid length %u", len);
    return -1;
  }
  if (plane_missing(n, __func__)) {
    return -1;
  }
  const line_colours lc(c1, c2);
  const int steps = static_cast<int>(len) + 1;
  const rgb sfg = {lc.dfg.r / steps, lc.dfg.g / steps, lc.dfg.b / steps};
  const rgb sbg = {lc.dbg.r / steps, lc.dbg.g / steps, lc.dbg.b / steps};
  rgb fg = lc.fg;
  rgb bg = lc.bg;
  const int64_t y0 = n->y;
  const int x0 = static_cast<int>(n->x);
  // No guard: the cell calls below are exported ones, which never throw.
  scratch_cell dup(n);
  if (scratch_copy(n, c, dup.get(), __func__)) {
    return -1;
  }
  for (unsigned i = 0; i < len; ++i) {
    if (y0 + i > INT_MAX || gxplane_cursor_move_yx(n, static_cast<int>(y0 + i), x0)) {
      return -1;
    }
    fg = {fg.r + sfg.r, fg.g + sfg.g, fg.b + sfg.b};
    bg = {bg.r + sbg.r, bg.g + sbg.g, bg.b + sbg.b};
    if (lc.dofg && rgb_valid_p(fg)) {
      (void)gxcell_set_fg_rgb8(dup.get(), fg.r, fg.g, fg.b);
    }
    if (lc.dobg && rgb_valid_p(bg)) {
      (void)gxcell_set_bg_rgb8(dup.get(), bg.r, bg.g, bg.b);
    }
    if (gxplane_putc_yx(n, -1, -1, dup.get()) <= 0) {
      return -1;
    }
  }
  return static_cast<int>(len);
}

extern "C" GXAPI int gxplane_box(gxplane* n, const gxcell* ul, const gxcell* ur, const gxcell* ll,
                                 const gxcell* lr, const gxcell* hl, const gxcell* vl,
                                 unsigned ystop, unsigned xstop, unsigned ctlword) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  for (const gxcell* c : {ul, ur, ll, lr, hl, vl}) {
    if (cell_checked_cols(n, c, cell_use::draw, __func__) < 0) {
      return -1;
    }
  }
  const unsigned y0 = n->y;
  const unsigned x0 = n->x;
  if (ystop < static_cast<uint64_t>(y0) + 1) {
    logerror("ystop (%u) insufficient for yoff (%d)", ystop, static_cast<int>(y0));
    return -1;
  }
  if (xstop < static_cast<uint64_t>(x0) + 1) {
    logerror("xstop (%u) insufficient for xoff (%d)", xstop, static_cast<int>(x0));
    return -1;
  }
  if (ystop >= n->leny || xstop >= n->lenx) {
    logerror("Boundary (%ux%u) beyond plane (%dx%d)", ystop, xstop, static_cast<int>(n->leny),
             static_cast<int>(n->lenx));
    return -1;
  }
  if (ctlword & ~0x3ffu) {
    logwarn("provided unsupported box bits %08x", ctlword & ~0x3ffu);
  }
  const bool top = !(ctlword & GXBOX_NO_TOP);
  const bool right = !(ctlword & GXBOX_NO_RIGHT);
  const bool bottom = !(ctlword & GXBOX_NO_BOTTOM);
  const bool left = !(ctlword & GXBOX_NO_LEFT);
  const unsigned need = box_corner_needs(ctlword);
  const auto corner = [need](bool a, bool b) { return unsigned(a) + unsigned(b) >= need; };
  const unsigned hlen = xstop - x0 - 1;  // cells between the corners across
  const unsigned vlen = ystop - y0 - 1;  // and down
  const bool failed =
      draw_corner(n, ul, corner(top, left), y0, x0) ||
      (top && hlen &&
       draw_edge(n, y0, x0 + 1, false, hl, hlen, ctlword & GXBOX_GRAD_TOP, ul, ur)) ||
      draw_corner(n, ur, corner(top, right), y0, xstop) ||
      (left && vlen &&
       draw_edge(n, y0 + 1, x0, true, vl, vlen, ctlword & GXBOX_GRAD_LEFT, ul, ll)) ||
      (right && vlen &&
       draw_edge(n, y0 + 1, xstop, true, vl, vlen, ctlword & GXBOX_GRAD_RIGHT, ur, lr)) ||
      draw_corner(n, ll, corner(bottom, left), ystop, x0) ||
      (bottom && hlen &&
       draw_edge(n, ystop, x0 + 1, false, hl, hlen, ctlword & GXBOX_GRAD_BOTTOM, ll, lr)) ||
      draw_corner(n, lr, corner(bottom, right), ystop, xstop);
  return failed ? -1 : 0;
}

extern "C" GXAPI void gxplane_erase(gxplane* n) noexcept {
  if (plane_missing(n, __func__)) {
    return;
  }
  loginfo("erasing plane");
  plane_changed(n);
  plane_sprite_hide(n);
  plane_tam_destroy(n);
  // The base cell's cluster may live in the pool about to be emptied: keep its text aside.
  char* basetext = gxcell_strdup(n, &n->basecell);
  memset(n->fb, 0, sizeof(*n->fb) * n->leny * n->lenx);
  egcpool_dump(&n->pool);
  n->basecell.gcluster = 0;
  n->basecell.width = 0;
  if (basetext) {
    (void)gxcell_load(n, &n->basecell, basetext);
    free(basetext);
  }
  n->y = 0;
  n->x = 0;
}

extern "C" GXAPI int gxplane_erase_region(gxplane* n, int ystart, int xstart, int ylen,
                                          int xlen) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  if (ystart == -1) {
    ystart = static_cast<int>(n->y);
  }
  if (xstart == -1) {
    xstart = static_cast<int>(n->x);
  }
  if (ystart < 0 || xstart < 0 || static_cast<unsigned>(ystart) >= n->leny ||
      static_cast<unsigned>(xstart) >= n->lenx) {
    logerror("Illegal start of erase (%d, %d)", ystart, xstart);
    return -1;
  }
  int64_t y0, rows, x0, cols;
  erase_span(ystart, ylen, n->leny, &y0, &rows);
  erase_span(xstart, xlen, n->lenx, &x0, &cols);
  if (y0 == 0 && x0 == 0 && rows == n->leny && cols == n->lenx) {
    const unsigned cy = n->y;
    const unsigned cx = n->x;
    gxplane_erase(n);
    n->y = cy;
    n->x = cx;
    return 0;
  }
  loginfo("erasing %d/%d - %d/%d", static_cast<int>(y0), static_cast<int>(x0),
          static_cast<int>(y0 + rows), static_cast<int>(x0 + cols));
  for (int64_t y = y0; y < y0 + rows; ++y) {
    for (int64_t x = x0; x < x0 + cols; ++x) {
      plane_cell_clear(n, plane_cell(n, static_cast<unsigned>(y), static_cast<unsigned>(x)));
    }
  }
  return 0;
}

extern "C" GXAPI int gxplane_set_base(gxplane* n, const char* egc, uint16_t stylemask,
                                      uint64_t channels) noexcept {
  if (plane_missing(n, __func__) || egc == nullptr) {
    return -1;
  }
  // Measured first, so that a cluster no cell can show leaves the base cell as it was.
  int cols = 0;
  const int bytes = utf8_egc_len(egc, &cols);
  if (bytes < 0 || egc_has_control(egc, bytes) || (bytes > 0 && cols == 0)) {
    logerror("invalid base cell text [%s]", egcpool_detail::logtext(egc).text);
    return -1;
  }
  plane_changed(n);
  n->basecell.stylemask = stylemask;
  n->basecell.channels = channels;
  return gxcell_load(n, &n->basecell, egc);
}

extern "C" GXAPI int gxplane_set_base_cell(gxplane* n, const gxcell* c) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  if (c == &n->basecell) {
    return 0;
  }
  const int cols = cell_checked_cols(n, c, cell_use::draw, __func__);
  if (cols < 0) {
    return -1;
  }
  plane_changed(n);
  if (cell_duplicate(n, &n->basecell, c) < 0) {
    return -1;
  }
  // An empty cell keeps its width (0 or 1); a cluster gets the columns it measures.
  if (n->basecell.gcluster != 0) {
    n->basecell.width = static_cast<uint8_t>(cols);
  }
  return 0;
}

extern "C" GXAPI int gxplane_base(gxplane* n, gxcell* c) noexcept {
  if (plane_missing(n, __func__) || c == nullptr) {
    return -1;
  }
  return cell_duplicate(n, c, &n->basecell);
}

// ==== reading planes back ====

int check_geometry_args(const gxplane* n, int y, int x, unsigned* ylen, unsigned* xlen,
                        unsigned* ystart, unsigned* xstart) {
  if (y == -1) {
    y = static_cast<int>(n->y);
  } else if (y < 0) {
    logerror("invalid y: %d", y);
    return -1;
  }
  if (x == -1) {
    x = static_cast<int>(n->x);
  } else if (x < 0) {
    logerror("invalid x: %d", x);
    return -1;
  }
  *ystart = static_cast<unsigned>(y);
  *xstart = static_cast<unsigned>(x);
  if (*ystart >= n->leny || *xstart >= n->lenx) {
    logerror("invalid starting coordinates: %u/%u", *ystart, *xstart);
    return -1;
  }
  if (*ylen == 0) {
    *ylen = n->leny - *ystart;
  }
  if (*xlen == 0) {
    *xlen = n->lenx - *xstart;
  }
  if (*ylen > n->leny) {
    logerror("ylen > dimy %u > %u", *ylen, n->leny);
    return -1;
  }
  if (*xlen > n->lenx) {
    logerror("xlen > dimx %u > %u", *xlen, n->lenx);
    return -1;
  }
  if (*ystart > n->leny - *ylen) {
    logerror("y + ylen > ymax %u + %u > %u", *ystart, *ylen, n->leny);
    return -1;
  }
  if (*xstart > n->lenx - *xlen) {
    logerror("x + xlen > xmax %u + %u > %u", *xstart, *xlen, n->lenx);
    return -1;
  }
  return 0;
}

int gxplane_cursor_at(const gxplane* n, gxcell* c, char** gclust) {
  if (n->y >= n->leny || n->x >= n->lenx) {
    return -1;
  }
  const gxcell* src = plane_cell(n, n->y, n->x);
  memcpy(c, src, sizeof(*c));
  *gclust = nullptr;
  if (cell_extended_p(src)) {
    *gclust = strdup(cell_extended_gcluster(n, src));
    if (*gclust == nullptr) {
      return -1;
    }
  }
  return 0;
}

namespace {

// Resolves -1 (the cursor's) and refuses other negative or outside positions, with the
// messages of the function named.
[[nodiscard]] int position_checked(const gxplane* n, const char* func, int* y, int* x) {
  if (*y == -1) {
    *y = static_cast<int>(n->y);
  } else if (*y < 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid y: %d", *y);
    return -1;
  }
  if (*x == -1) {
    *x = static_cast<int>(n->x);
  } else if (*x < 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid x: %d", *x);
    return -1;
  }
  if (static_cast<unsigned>(*y) >= n->leny || static_cast<unsigned>(*x) >= n->lenx) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid coordinates: %d/%d", *y, *x);
    return -1;
  }
  return 0;
}

// One pixel of a colour half: opaque colours as R, G, B, A bytes; anything else transparent.
[[nodiscard]] uint32_t half_pixel(uint32_t chan) {
  if (gxchannel_alpha(chan) != GXALPHA_OPAQUE) {
    return 0;
  }
  unsigned r, g, b;
  gxchannel_rgb8(chan, &r, &g, &b);
  return 0xff000000u + b * 0x10000u + g * 0x100u + r;
}

uint32_t* gxplane_as_rgba_internal(const gxplane* n, gxblitter_e blit, int begy, int begx,
                                   unsigned leny, unsigned lenx, unsigned* pxdimy,
                                   unsigned* pxdimx) {
  unsigned ystart, xstart;
  if (check_geometry_args(n, begy, begx, &leny, &lenx, &ystart, &xstart)) {
    return nullptr;
  }
  if (blit == GXBLIT_PIXEL) {
    logerror("pixel blitter %d not yet supported", blit);
    return nullptr;
  }
  if (blit == GXBLIT_DEFAULT) {
    logerror("must specify exact blitter, not GXBLIT_DEFAULT");
    return nullptr;
  }
  blitter_glyphs bg;
  const glyphane* gx = gxplane_glyphane_const(n);
  if (blitter_glyphs_lookup(&gx->tcache, blit, &bg) || bg.width == 0 || bg.height == 0 ||
      bg.egcs == nullptr) {
    logerror("blitter %d invalid in current environment", blit);
    return nullptr;
  }
  const uint64_t rows = static_cast<uint64_t>(leny) * bg.height;
  const uint64_t cols = static_cast<uint64_t>(lenx) * bg.width;
  if (rows > UINT32_MAX || cols > UINT32_MAX || rows * cols > SIZE_MAX / sizeof(uint32_t)) {
    return nullptr;
  }
  std::unique_ptr<uint32_t, free_deleter> px(
      static_cast<uint32_t*>(malloc(static_cast<size_t>(rows * cols) * sizeof(uint32_t))));
  if (!px) {
    return nullptr;
  }
  for (unsigned y = 0; y < leny; ++y) {
    for (unsigned x = 0; x < lenx; ++x) {
      uint16_t stylemask;
      uint64_t channels;
      const heap_string egc(gxplane_at_yx(n, static_cast<int>(ystart + y),
                                          static_cast<int>(xstart + x), &stylemask, &channels));
      if (!egc) {
        return nullptr;
      }
      // an empty cell shows only its background, as the blank glyph does
      ucs4_t wc = L' ';
      if (egc.get()[0] &&
          u8_mbtoucr(&wc, reinterpret_cast<const uint8_t*>(egc.get()), strlen(egc.get())) <= 0) {
        return nullptr;
      }
      const wchar_t* found = wcsrchr(bg.egcs, static_cast<wchar_t>(wc));
      if (found == nullptr || wc == 0) {
        return nullptr;
      }
      const auto mask = static_cast<unsigned>(found - bg.egcs);
      const uint32_t fg = half_pixel(gxchannels_fchannel(channels));
      const uint32_t bgpx = half_pixel(gxchannels_bchannel(channels));
      for (unsigned py = 0; py < bg.height; ++py) {
        for (unsigned pxx = 0; pxx < bg.width; ++pxx) {
          const bool on = mask & (1u << (pxx + py * bg.width));
          const uint64_t idx = (static_cast<uint64_t>(y) * bg.height + py) * cols +
                               static_cast<uint64_t>(x) * bg.width + pxx;
          px.get()[idx] = on ? fg : bgpx;
        }
      }
    }
  }
  if (pxdimy) {
    *pxdimy = static_cast<unsigned>(rows);
  }
  if (pxdimx) {
    *pxdimx = static_cast<unsigned>(cols);
  }
  return px.release();
}

}  // namespace

// ==== reading planes back: exported ====

extern "C" GXAPI char* gxplane_at_yx(const gxplane* n, int y, int x, uint16_t* stylemask,
                                     uint64_t* channels) noexcept {
  if (plane_missing(n, __func__) || position_checked(n, "gxplane_at_yx", &y, &x)) {
    return nullptr;
  }
  auto col = static_cast<unsigned>(x);
  while (col > 0 && gxcell_wide_right_p(plane_cell(n, static_cast<unsigned>(y), col))) {
    --col;
  }
  const gxcell* c = plane_cell(n, static_cast<unsigned>(y), col);
  if (stylemask) {
    *stylemask = c->stylemask;
  }
  if (channels) {
    *channels = c->channels;
  }
  const char* text = cell_text_checked(n, c);
  if (text == nullptr) {
    return nullptr;
  }
  if (text[0] == '\0') {
    if (stylemask) {
      *stylemask = n->basecell.stylemask;
    }
    text = cell_text_checked(n, &n->basecell);
    if (text == nullptr) {
      return nullptr;
    }
  }
  return strdup(text);
}

extern "C" GXAPI char* gxplane_at_cursor(const gxplane* n, uint16_t* stylemask,
                                         uint64_t* channels) noexcept {
  return gxplane_at_yx(n, -1, -1, stylemask, channels);
}

extern "C" GXAPI int gxplane_at_yx_cell(gxplane* n, int y, int x, gxcell* c) noexcept {
  if (plane_missing(n, __func__) || c == nullptr ||
      position_checked(n, "gxplane_at_yx_cell", &y, &x)) {
    return -1;
  }
  const gxcell* src = plane_cell(n, static_cast<unsigned>(y), static_cast<unsigned>(x));
  if (cell_duplicate(n, c, src)) {
    return -1;
  }
  return static_cast<int>(strlen(cell_extended_gcluster(n, c)));
}

extern "C" GXAPI int gxplane_at_cursor_cell(gxplane* n, gxcell* c) noexcept {
  return gxplane_at_yx_cell(n, -1, -1, c);
}

extern "C" GXAPI char* gxplane_contents(gxplane* n, int begy, int begx, unsigned leny,
                                        unsigned lenx) noexcept {
  unsigned ystart, xstart;
  if (plane_missing(n, __func__) ||
      check_geometry_args(n, begy, begx, &leny, &lenx, &ystart, &xstart)) {
    return nullptr;
  }
  return guarded<char*>(nullptr, [&]() -> char* {
    // Empty cells and the right-hand parts of wide glyphs add nothing. The text is read in
    // place: copying each cell would stash long clusters in the pool just to read them.
    std::string text;
    for (unsigned y = ystart; y < ystart + leny; ++y) {
      for (unsigned x = xstart; x < xstart + lenx; ++x) {
        const char* egc = cell_text_checked(n, plane_cell(n, y, x));
        if (egc == nullptr) {
          return nullptr;
        }
        text += egc;
      }
    }
    return strdup(text.c_str());
  });
}

extern "C" GXAPI uint32_t* gxplane_as_rgba(const gxplane* n, gxblitter_e blit, int begy, int begx,
                                           unsigned leny, unsigned lenx, unsigned* pxdimy,
                                           unsigned* pxdimx) noexcept {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  return gxplane_as_rgba_internal(n, blit, begy, begx, leny, lenx, pxdimy, pxdimx);
}

// ==== palettes, capabilities and context queries ====

namespace {

// Scaling-mode names, in the order they are tried when parsing ("scalehi" before "scale").
struct scalename {
  const char* name;
  gxscale_e mode;
};
constexpr scalename kScaleLex[] = {
    {"stretch", GXSCALE_STRETCH}, {"scalehi", GXSCALE_SCALE_HIRES}, {"hires", GXSCALE_NONE_HIRES},
    {"scale", GXSCALE_SCALE},     {"none", GXSCALE_NONE},
};
// The name of each mode, indexed by its value.
constexpr const char* kScaleNames[] = {"none", "scale", "stretch", "hires", "scalehi"};

}  // namespace

extern "C" GXAPI gxpalette* gxpalette_new(glyphane* gx) noexcept {
  if (gx == nullptr) {
    return nullptr;
  }
  auto* p = static_cast<gxpalette*>(malloc(sizeof(gxpalette)));
  if (p) {
    memcpy(p, &gx->palette, sizeof(*p));
  }
  return p;
}

extern "C" GXAPI int gxpalette_use(glyphane* gx, const gxpalette* p) noexcept {
  if (gx == nullptr || p == nullptr) {
    return -1;
  }
  if (!gxcapability_canchangecolor(&gx->tcache.caps)) {
    return -1;
  }
  for (size_t i = 0; i < std::size(p->chans); ++i) {
    if (gx->palette.chans[i] != p->chans[i]) {
      gx->palette.chans[i] = p->chans[i];
      gx->palette_damage[i] = true;
    }
  }
  return 0;
}

extern "C" GXAPI void gxpalette_free(gxpalette* p) noexcept { free(p); }

extern "C" GXAPI const gxcapabilities* glyphane_capabilities(const glyphane* gx) noexcept {
  return gx ? &gx->tcache.caps : nullptr;
}

extern "C" GXAPI unsigned glyphane_palette_size(const glyphane* gx) noexcept {
  return gx ? gx->tcache.caps.colors : 0;
}

extern "C" GXAPI uint16_t glyphane_supported_styles(const glyphane* gx) noexcept {
  return gx ? static_cast<uint16_t>(gx->tcache.supported_styles) : 0;
}

extern "C" GXAPI char* glyphane_detected_terminal(const glyphane* gx) noexcept {
  return gx ? termdesc_longterm(&gx->tcache) : nullptr;
}

extern "C" GXAPI gxpixelimpl_e glyphane_check_pixel_support(const glyphane* gx) noexcept {
  return gx ? gx->tcache.pixel_implementation : GXPIXEL_NONE;
}

extern "C" GXAPI void gxplane_pixel_geom(const gxplane* n, unsigned* pxy, unsigned* pxx,
                                         unsigned* celldimy, unsigned* celldimx, unsigned* maxbmapy,
                                         unsigned* maxbmapx) noexcept {
  if (plane_missing(n, __func__)) {
    return;
  }
  const tinfo* ti = &gxplane_glyphane_const(n)->tcache;
  const unsigned py = ti->cellpixy * n->leny;
  const unsigned px = ti->cellpixx * n->lenx;
  if (celldimy) {
    *celldimy = ti->cellpixy;
  }
  if (celldimx) {
    *celldimx = ti->cellpixx;
  }
  if (pxy) {
    *pxy = py;
  }
  if (pxx) {
    *pxx = px;
  }
  const bool pixel = ti->pixel_implementation != GXPIXEL_NONE;
  if (maxbmapy) {
    *maxbmapy = !pixel ? 0 : (ti->sixel_maxy && py > ti->sixel_maxy) ? ti->sixel_maxy : py;
  }
  if (maxbmapx) {
    *maxbmapx = !pixel ? 0 : (ti->sixel_maxx && px > ti->sixel_maxx) ? ti->sixel_maxx : px;
  }
}

extern "C" GXAPI int glyphane_mice_enable(glyphane* gx, unsigned eventmask) noexcept {
  if (gx == nullptr) {
    return -1;
  }
  return mouse_setup(&gx->tcache, eventmask);
}

extern "C" GXAPI int glyphane_inputready_fd(glyphane* gx) noexcept {
  if (gx == nullptr) {
    return -1;
  }
  return inputready_fd(gx->tcache.ictx);
}

extern "C" GXAPI int glyphane_lex_scalemode(const char* op, gxscale_e* scalemode) noexcept {
  if (op == nullptr || scalemode == nullptr) {
    return -1;
  }
  for (const scalename& s : kScaleLex) {
    if (strcasecmp(op, s.name) == 0) {
      *scalemode = s.mode;
      return 0;
    }
  }
  return -1;
}

extern "C" GXAPI const char* glyphane_str_scalemode(gxscale_e scalemode) noexcept {
  const auto i = static_cast<unsigned>(scalemode);
  return i < std::size(kScaleNames) ? kScaleNames[i] : nullptr;
}

// ==== a plane's current colours and styles ====

namespace {

// Applies a channel-pair setter to n's current pair; the pair is unchanged when the setter
// refuses. 0 or -1.
template <typename F>
[[nodiscard]] int plane_set_pair(gxplane* n, const char* func, F set) {
  if (plane_missing(n, func)) {
    return -1;
  }
  uint64_t channels = n->channels;
  if (set(&channels) < 0) {
    return -1;
  }
  n->channels = channels;
  return 0;
}

}  // namespace

extern "C" GXAPI uint64_t gxplane_channels(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? 0 : n->channels;
}

extern "C" GXAPI uint16_t gxplane_styles(const gxplane* n) noexcept {
  return plane_missing(n, __func__) ? 0 : n->stylemask;
}

extern "C" GXAPI void gxplane_set_channels(gxplane* n, uint64_t channels) noexcept {
  if (!plane_missing(n, __func__)) {
    n->channels = channels;
  }
}

extern "C" GXAPI uint64_t gxplane_set_fchannel(gxplane* n, uint32_t channel) noexcept {
  return plane_missing(n, __func__) ? 0 : gxchannels_set_fchannel(&n->channels, channel);
}

extern "C" GXAPI uint64_t gxplane_set_bchannel(gxplane* n, uint32_t channel) noexcept {
  return plane_missing(n, __func__) ? 0 : gxchannels_set_bchannel(&n->channels, channel);
}

extern "C" GXAPI int gxplane_set_fg_rgb8(gxplane* n, unsigned r, unsigned g, unsigned b) noexcept {
  return plane_set_pair(n, __func__,
                        [=](uint64_t* c) { return gxchannels_set_fg_rgb8(c, r, g, b); });
}

extern "C" GXAPI int gxplane_set_bg_rgb8(gxplane* n, unsigned r, unsigned g, unsigned b) noexcept {
  return plane_set_pair(n, __func__,
                        [=](uint64_t* c) { return gxchannels_set_bg_rgb8(c, r, g, b); });
}

extern "C" GXAPI void gxplane_set_fg_rgb8_clipped(gxplane* n, int r, int g, int b) noexcept {
  if (!plane_missing(n, __func__)) {
    gxchannels_set_fg_rgb8_clipped(&n->channels, r, g, b);
  }
}

extern "C" GXAPI void gxplane_set_bg_rgb8_clipped(gxplane* n, int r, int g, int b) noexcept {
  if (!plane_missing(n, __func__)) {
    gxchannels_set_bg_rgb8_clipped(&n->channels, r, g, b);
  }
}

extern "C" GXAPI int gxplane_set_fg_rgb(gxplane* n, uint32_t rgb) noexcept {
  return plane_set_pair(n, __func__, [=](uint64_t* c) { return gxchannels_set_fg_rgb(c, rgb); });
}

extern "C" GXAPI int gxplane_set_bg_rgb(gxplane* n, uint32_t rgb) noexcept {
  return plane_set_pair(n, __func__, [=](uint64_t* c) { return gxchannels_set_bg_rgb(c, rgb); });
}

extern "C" GXAPI int gxplane_set_fg_alpha(gxplane* n, unsigned alpha) noexcept {
  return plane_set_pair(n, __func__,
                        [=](uint64_t* c) { return gxchannels_set_fg_alpha(c, alpha); });
}

extern "C" GXAPI int gxplane_set_bg_alpha(gxplane* n, unsigned alpha) noexcept {
  return plane_set_pair(n, __func__,
                        [=](uint64_t* c) { return gxchannels_set_bg_alpha(c, alpha); });
}

extern "C" GXAPI int gxplane_set_fg_palindex(gxplane* n, unsigned idx) noexcept {
  return plane_set_pair(n, __func__,
                        [=](uint64_t* c) { return gxchannels_set_fg_palindex(c, idx); });
}

extern "C" GXAPI int gxplane_set_bg_palindex(gxplane* n, unsigned idx) noexcept {
  return plane_set_pair(n, __func__,
                        [=](uint64_t* c) { return gxchannels_set_bg_palindex(c, idx); });
}

extern "C" GXAPI uint64_t gxplane_set_fg_default(gxplane* n) noexcept {
  return plane_missing(n, __func__) ? 0 : gxchannels_set_fg_default(&n->channels);
}

extern "C" GXAPI uint64_t gxplane_set_bg_default(gxplane* n) noexcept {
  return plane_missing(n, __func__) ? 0 : gxchannels_set_bg_default(&n->channels);
}

extern "C" GXAPI void gxplane_set_styles(gxplane* n, unsigned stylebits) noexcept {
  if (!plane_missing(n, __func__)) {
    n->stylemask = static_cast<uint16_t>(stylebits);
  }
}

extern "C" GXAPI void gxplane_on_styles(gxplane* n, unsigned stylebits) noexcept {
  if (!plane_missing(n, __func__)) {
    n->stylemask = static_cast<uint16_t>(n->stylemask | stylebits);
  }
}

extern "C" GXAPI void gxplane_off_styles(gxplane* n, unsigned stylebits) noexcept {
  if (!plane_missing(n, __func__)) {
    n->stylemask = static_cast<uint16_t>(n->stylemask & ~stylebits);
  }
}

// ==== the context: start-up and stop ====

namespace {

static_assert(sizeof(gxloglevel_e) == sizeof(int));

// The log level of the options, read as the int a C caller may have stored there: a level
// outside the enumeration must be refused, not assumed away.
[[nodiscard]] int options_loglevel(const glyphane_options* opts) {
  int level;
  memcpy(&level, &opts->loglevel, sizeof(level));
  return level;
}

// The restore routine handed to the signal registration.
int stop_minimal_cb(void* ctx) { return glyphane_stop_minimal(static_cast<glyphane*>(ctx)); }

// Asks the terminal where its cursor is; 0, or -1 (the reason logged).
[[nodiscard]] int locate_cursor_int(tinfo* ti, int* y, int* x) {
  unsigned uy;
  unsigned ux;
  if (locate_cursor(ti, &uy, &ux)) {
    return -1;
  }
  *y = uy > INT_MAX ? INT_MAX : static_cast<int>(uy);
  *x = ux > INT_MAX ? INT_MAX : static_cast<int>(ux);
  return 0;
}

// Moves the standard plane's cursor over the terminal cursor at screen (y, x); a position
// outside the plane leaves it where it is.
void stdplane_cursor_to(glyphane* gx, int y, int x) {
  if (gx->stdplane != nullptr) {
    (void)gxplane_cursor_move_yx(gx->stdplane, y - gx->margin_t, x - gx->margin_l);
  }
}

// Finishes start-up once the terminal is interrogated: the cursor, the size, the media back
// end, the standard plane, the banner and the screen. 0, or -1 (the caller releases gx).
[[nodiscard]] int start_on_terminal(glyphane* gx, int* cursory, int* cursorx) {
  const bool keepcursor = gx->flags & GXOPTION_KEEP_CURSOR_POSITION;
  tinfo* ti = &gx->tcache;
  fbuf* f = &gx->rstate.f;
  if (keepcursor || !gx->suppress_banner) {
    if ((*cursory < 0 || *cursorx < 0) && locate_cursor_int(ti, cursory, cursorx)) {
      GX_LOG_AS(GXLOGLEVEL_WARNING, "glyphane_core_init", "couldn't preserve cursor");
    }
    if (*cursory >= 0 && *cursorx >= 0 && goto_location(gx, f, *cursory, *cursorx, nullptr)) {
      return -1;
    }
  }
  unsigned rows;
  unsigned cols;
  (void)update_term_dimensions(&rows, &cols, ti, gx->margin_b);
  if (fault_at(FAULT_MEDIA) || gxvisual_init(gx->loglevel)) {
    return -1;
  }
  if (fault_at(FAULT_STDPLANE) ||
      create_initial_plane(gx, static_cast<int>(rows), static_cast<int>(cols)) == nullptr) {
    return -1;
  }
  if (reset_term_attributes(ti, f)) {
    return -1;
  }
  for (escape_e e : {ESCAPE_CIVIS, ESCAPE_SAVECOLORS}) {
    if (const char* esc = get_escape(ti, e); esc && fbuf_emit(f, esc)) {
      return -1;
    }
  }
  if (!gx->suppress_banner) {
    (void)init_banner(gx, f);
    // The banner moved the cursor by its own lines: the next move must be absolute.
    gx->rstate.hardcursorpos = true;
  }
  if (fault_at(FAULT_SCREEN_WRITE) || fbuf_flush(f, gx->ttyfp)) {
    return -1;
  }
  rasterstate* rs = &gx->rstate;
  if (rs->logendy >= 0) {
    if (!gx->suppress_banner && ti->ttyfd >= 0) {
      if (fault_at(FAULT_CURSOR_REPORT) || locate_cursor_int(ti, &rs->logendy, &rs->logendx)) {
        return -1;
      }
      rs->y = rs->logendy;
      rs->x = rs->logendx;
      rs->hardcursorpos = false;
    }
    if (keepcursor) {
      stdplane_cursor_to(gx, rs->logendy, rs->logendx);
    }
  }
  if (!(gx->flags & GXOPTION_NO_ALTSCREEN) &&
      (fault_at(FAULT_CLEAR) || clear_and_home(gx, ti, f))) {
    return -1;
  }
  if (!(gx->flags & GXOPTION_KEEP_BITMAPS) && sprite_clear_all(ti, f) < 0) {
    return -1;
  }
  if (f->used && fbuf_flush(f, gx->ttyfp)) {
    return -1;
  }
  return 0;
}

// Reads one margin of a margin string at *s, advancing past its digits. False, with the
// message on standard error, when it is not a base-10 number (negative, too large, no
// digits) followed by ',' or the end.
[[nodiscard]] bool lex_margin(const char** s, int* out) {
  const char* start = *s;
  char* end = nullptr;
  long v = -1;
  if (isdigit(static_cast<unsigned char>(*start))) {
    errno = 0;
    v = strtol(start, &end, 10);
    if (errno == ERANGE || v > INT_MAX) {
      v = -1;
    }
  }
  if (v < 0 || (*end != ',' && *end != '\0')) {
    fprintf(stderr, "Invalid margin: %s\n", start);
    return false;
  }
  *out = static_cast<int>(v);
  *s = end;
  return true;
}

}  // namespace

int glyphane_stop_minimal(glyphane* gx) {
  int ret = drop_signals(gx) ? -1 : 0;
  tinfo* ti = &gx->tcache;
  fbuf* f = &gx->rstate.f;
  fbuf_reset(f);
  // Once, and before the pop: the user's colours pushed at start-up come back.
  if (ti->palette_changed) {
    ret |= fbuf_puts(f, GX_PALETTE_RESET) < 0 ? -1 : 0;
    ti->palette_changed = false;
  }
  if (const char* esc = get_escape(ti, ESCAPE_RESTORECOLORS)) {
    ret |= fbuf_emit(f, esc);
  }
  ret |= reset_term_attributes(ti, f);
  // Cursor keys back to the terminal's default mode, not the application mode.
  ret |= fbuf_puts(f, GX_CURSOR_KEYS_NORMAL) < 0 ? -1 : 0;
  if (const char* esc = get_escape(ti, ESCAPE_CNORM)) {
    ret |= fbuf_emit(f, esc);
  }
  if (f->used && fbuf_flush(f, gx->ttyfp)) {
    ret = -1;
  }
  // Mouse reporting, keyboard modes, the normal screen and the terminal's settings.
  if (termdesc_restore_terminal(&gx->tcache)) {
    ret = -1;
  }
  logdebug("restored terminal, returning %d", ret);
  return ret;
}

int reset_term_attributes(const tinfo* ti, fbuf* f) {
  int ret = 0;
  for (escape_e e : {ESCAPE_OP, ESCAPE_SGR0, ESCAPE_OC}) {
    if (const char* esc = get_escape(ti, e)) {
      ret |= fbuf_emit(f, esc);
    }
  }
  return ret;
}

int update_term_dimensions(unsigned* rows, unsigned* cols, tinfo* ti, int margin_b) {
  if (ti->ttyfd < 0) {
    if (rows) {
      *rows = static_cast<unsigned>(ti->default_rows);
    }
    if (cols) {
      *cols = static_cast<unsigned>(ti->default_cols);
    }
    ti->cellpixy = 0;
    ti->cellpixx = 0;
    return 0;
  }
  int r;
  int c;
  if (console_screen_size(ti->ttyfd, &r, &c)) {
    termdesc_reread_pixels(ti, r, c);
  } else {
    r = ti->default_rows;
    c = ti->default_cols;
  }
  ti->dimy = static_cast<uint32_t>(r);
  ti->dimx = static_cast<uint32_t>(c);
  if (ti->sixel_maxy_pristine) {
    // Without a bottom margin a bitmap on the last row would scroll the screen.
    const uint64_t usable = static_cast<uint64_t>(margin_b ? r : r - 1) * ti->cellpixy;
    ti->sixel_maxy = static_cast<uint32_t>(std::min<uint64_t>(usable, ti->sixel_maxy_pristine));
  }
  if (rows) {
    *rows = static_cast<unsigned>(r);
  }
  if (cols) {
    *cols = static_cast<unsigned>(c);
  }
  return 0;
}

void init_lang(void) {
  if (setlocale(LC_ALL, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0) {
      return;
    }
  }
  if (setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_WARNING, "init_lang", "couldn't set LC_ALL to utf8");
  }
}

namespace {

// Output that stays on the normal screen: the cursor goes to the start of the line below it.
// Nothing was written when the furthest position is unknown; the cursor stays put then.
void leave_cursor_below_output(glyphane* gx) {
  rasterstate* rs = &gx->rstate;
  if (rs->logendy < 0) {
    return;
  }
  fbuf* f = &gx->rstate.f;
  fbuf_reset(f);
  // Before any frame the screen's rows bound the output.
  const unsigned screenrows = gx->lfdimy ? gx->lfdimy : gx->tcache.dimy.load();
  int targy = rs->logendy + 1;
  if (static_cast<unsigned>(targy) >= screenrows) {
    (void)fbuf_putc(f, '\n');
    targy = rs->logendy;
  }
  rs->hardcursorpos = true;  // the line feed moved the cursor behind the model's back
  if (goto_location(gx, f, targy, 0, nullptr) == 0) {
    (void)fbuf_flush(f, stdout);
  }
}

}  // namespace

int glyphane_release(glyphane* gx) noexcept {
  if (gx == nullptr) {
    return 0;
  }
  const startup_stage built = gx->built;
  int ret = 0;
  if (built >= startup_stage::terminal) {
    if (built < startup_stage::running) {
      GX_LOG_AS(GXLOGLEVEL_PANIC, "glyphane_core_init",
                "Alas, you will not be going to space today.");
    }
    ret |= glyphane_stop_minimal(gx);  // drops the signal registration too
    if (built == startup_stage::running && ((gx->flags & GXOPTION_KEEP_CURSOR_POSITION) ||
                                            get_escape(&gx->tcache, ESCAPE_SMCUP) == nullptr)) {
      leave_cursor_below_output(gx);
    }
  } else if (built >= startup_stage::signals) {
    (void)drop_signals(gx);
  }
  glyphane_free_planes(gx);
  if (gx->tcache.ttyfd >= 0) {
    if (close(gx->tcache.ttyfd)) {
      ret = -1;
    }
    gx->tcache.ttyfd = -1;
  }
  egcpool_dump(&gx->pool);
  free(gx->lastframe);
  gx->lastframe = nullptr;
  if (built == startup_stage::running) {
    glyphane_stats_reset(gx, nullptr);
    if (!gx->suppress_banner) {
      summarize_stats(gx);
    }
  }
  // The input thread counts under the statistics lock: it is joined (with the terminal
  // description) before that lock goes.
  free_terminfo_cache(&gx->tcache);
  if (built >= startup_stage::statslock && pthread_mutex_destroy(&gx->stats.lock)) {
    ret = -1;
  }
  if (built >= startup_stage::pilelock && pthread_mutex_destroy(&gx->pilelock)) {
    ret = -1;
  }
  fbuf_free(&gx->rstate.f);
  delete gx;
  return ret ? -1 : 0;
}

// ==== the context: exported ====

extern "C" GXAPI glyphane* glyphane_core_init(const glyphane_options* opts, FILE* outfp) noexcept {
  const glyphane_options zeroed{};
  if (opts == nullptr) {
    opts = &zeroed;
  }
  if (outfp == nullptr) {
    outfp = stdout;
  }
  if (opts->margin_t < 0 || opts->margin_b < 0 || opts->margin_l < 0 || opts->margin_r < 0) {
    fprintf(stderr, "Provided an illegal negative margin, refusing to start\n");
    return nullptr;
  }
  if (opts->flags > 0x1ff) {
    fprintf(stderr, "Warning: unknown Glyphane options %016llu\n",
            static_cast<unsigned long long>(opts->flags));
  }
  if (opts->termtype != nullptr && putenv_term(opts->termtype)) {
    return nullptr;
  }
  // Whatever is built is held here, so that every failure below releases it.
  std::unique_ptr<glyphane, glyphane_releaser> gx(
      fault_at(FAULT_CONTEXT) ? nullptr : new (std::nothrow) glyphane{});
  if (gx == nullptr) {
    return nullptr;
  }
  gx->loglevel = options_loglevel(opts);
  (void)set_loglevel_from_env(&gx->loglevel);  // an invalid value is reported there
  if (!(opts->flags & GXOPTION_KEEP_LOCALE)) {
    init_lang();
  }
  gx->flags = opts->flags;
  gx->margin_t = opts->margin_t;
  gx->margin_r = opts->margin_r;
  gx->margin_b = opts->margin_b;
  gx->margin_l = opts->margin_l;
  reset_stats(&gx->stats.s);
  reset_stats(&gx->stashed_stats);
  gx->ttyfp = outfp;
  if (gx->loglevel < GXLOGLEVEL_SILENT || gx->loglevel > GXLOGLEVEL_TRACE) {
    fprintf(stderr, "Invalid loglevel %d\n", gx->loglevel);
    return nullptr;
  }
  if (fault_at(FAULT_PILE_LOCK) || pilelock_init(&gx->pilelock)) {
    logfatal("Couldn't initialize pile mutex");
    return nullptr;
  }
  gx->built = startup_stage::pilelock;
  if (fault_at(FAULT_STATS_LOCK) || pthread_mutex_init(&gx->stats.lock, nullptr)) {
    return nullptr;
  }
  gx->built = startup_stage::statslock;
  if (fault_at(FAULT_RENDER_BUFFER) || fbuf_init(&gx->rstate.f)) {
    return nullptr;
  }
  if (fault_at(FAULT_SIGNALS) ||
      setup_signals(gx.get(), opts->flags & GXOPTION_NO_QUIT_SIGS,
                    opts->flags & GXOPTION_NO_WINCH_SIGS, stop_minimal_cb)) {
    return nullptr;
  }
  gx->built = startup_stage::signals;
  loglevel = gx->loglevel;
  gx->suppress_banner = opts->flags & GXOPTION_SUPPRESS_BANNER;
  // The cursor found at start-up is where output ends when the caller keeps the cursor;
  // otherwise it only places the banner.
  int cy = -1;
  int cx = -1;
  const bool keepcursor = opts->flags & GXOPTION_KEEP_CURSOR_POSITION;
  int* cursory = keepcursor ? &gx->rstate.logendy : &cy;
  int* cursorx = keepcursor ? &gx->rstate.logendx : &cx;
  if (interrogate_terminfo(&gx->tcache, gx->ttyfp, 1, opts->flags & GXOPTION_NO_ALTSCREEN, 0,
                           opts->flags & GXOPTION_NO_NEW_FONTS, cursory, cursorx, &gx->stats,
                           gx->margin_l, gx->margin_t, gx->margin_r, gx->margin_b,
                           opts->flags & GXOPTION_DRAIN_INPUT)) {
    return nullptr;  // the terminal layer logged why and put the terminal back
  }
  gx->built = startup_stage::terminal;
  if (start_on_terminal(gx.get(), cursory, cursorx)) {
    return nullptr;
  }
  gx->built = startup_stage::running;
  return gx.release();
}

extern "C" GXAPI int glyphane_stop(glyphane* gx) noexcept {
  logdebug("stopping glyphane");
  return glyphane_release(gx);
}

extern "C" GXAPI int glyphane_lex_margins(const char* op, glyphane_options* opts) noexcept {
  if (op == nullptr || opts == nullptr) {
    logerror("invalid NULL %s", op ? "options" : "margin string");
    return -1;
  }
  int m[4];
  const char* s = op;
  if (!lex_margin(&s, &m[0])) {
    return -1;
  }
  if (*s == '\0') {
    m[1] = m[2] = m[3] = m[0];
  } else {
    // Exactly four, in the order top, right, bottom, left.
    for (int i = 1; i < 4; ++i) {
      if (*s != ',') {
        return -1;
      }
      ++s;
      if (!lex_margin(&s, &m[i])) {
        return -1;
      }
    }
    if (*s != '\0') {
      return -1;
    }
  }
  opts->margin_t = m[0];
  opts->margin_r = m[1];
  opts->margin_b = m[2];
  opts->margin_l = m[3];
  return 0;
}

extern "C" GXAPI const char* glyphane_version(void) noexcept { return GX_LIBRARY_VERSION; }

extern "C" GXAPI void glyphane_version_components(int* major, int* minor, int* patch,
                                                  int* tweak) noexcept {
  if (major) {
    *major = GX_VERSION_MAJOR;
  }
  if (minor) {
    *minor = GX_VERSION_MINOR;
  }
  if (patch) {
    *patch = GX_VERSION_PATCH;
  }
  if (tweak) {
    *tweak = GX_VERSION_TWEAK;
  }
}

extern "C" GXAPI int glyphane_enter_alternate_screen(glyphane* gx) noexcept {
  if (gx == nullptr) {
    logerror("invalid NULL context");
    return -1;
  }
  if (enter_alternate_screen(gx->ttyfp, &gx->tcache, true)) {
    return -1;
  }
  if (gx->stdplane != nullptr) {
    (void)gxplane_set_scrolling(gx->stdplane, false);
  }
  return 0;
}

extern "C" GXAPI int glyphane_leave_alternate_screen(glyphane* gx) noexcept {
  if (gx == nullptr) {
    logerror("invalid NULL context");
    return -1;
  }
  if (leave_alternate_screen(gx->ttyfp, &gx->tcache)) {
    return -1;
  }
  if (gx->rstate.logendy >= 0) {
    stdplane_cursor_to(gx, gx->rstate.logendy, gx->rstate.logendx);
  }
  return 0;
}

// ==== the context: input ====

extern "C" GXAPI uint32_t glyphane_get(glyphane* gx, const struct timespec* absdl,
                                       gxinput* ni) noexcept {
  uint32_t id = static_cast<uint32_t>(-1);
  if (gx == nullptr || gx->tcache.ictx == nullptr) {
    logerror("no input for %s", gx ? "this context" : "a NULL context");
  } else {
    id = internal_get(gx->tcache.ictx, absdl, ni);
  }
  if (id == static_cast<uint32_t>(-1) && ni != nullptr) {
    ni->id = id;
  }
  return id;
}

extern "C" GXAPI int glyphane_getvec(glyphane* gx, const struct timespec* absdl, gxinput* ni,
                                     int vcount) noexcept {
  if (ni == nullptr || vcount < 0) {
    logerror("invalid event vector (%d)", vcount);
    return -1;
  }
  for (int i = 0; i < vcount; ++i) {
    const uint32_t id = glyphane_get(gx, absdl, &ni[i]);
    if (id == static_cast<uint32_t>(-1)) {
      return i ? i : -1;
    }
    if (id == 0) {
      return i;
    }
  }
  return vcount;
}

namespace {

[[nodiscard]] int set_linesigs(glyphane* gx, bool enable) {
  if (gx == nullptr || gx->tcache.ictx == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, enable ? "glyphane_linesigs_enable" : "glyphane_linesigs_disable",
              "no input for %s", gx ? "this context" : "a NULL context");
    return -1;
  }
  return linesigs_set(&gx->tcache, &gx->tcache.ictx->linesigs, enable);
}

}  // namespace

extern "C" GXAPI int glyphane_linesigs_disable(glyphane* gx) noexcept {
  return set_linesigs(gx, false);
}

extern "C" GXAPI int glyphane_linesigs_enable(glyphane* gx) noexcept {
  return set_linesigs(gx, true);
}
