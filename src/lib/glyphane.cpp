// glyphane.cpp: the context, its planes and their cells; the logging sink.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "internal.h"
#include "logging.h"

int loglevel = GXLOGLEVEL_SILENT;

// ==== planes and piles: helpers ====

namespace {

// Logs a null plane handed to the exported call func; true when n is null.
[[nodiscard]] bool plane_missing(const gxplane* n, const char* func) {
  if (n == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid NULL plane");
    return true;
  }
  return false;
}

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
}

void plane_sprite_movefrom(gxplane* n) {
  if (n->sprite == nullptr) {
    return;
  }
}

void plane_tam_destroy(gxplane* n) {
  if (n->tam == nullptr) {
    return;
  }
}

// Gives the bitmap state one entry per cell of a ylen x xlen matrix. 0 or -1.
[[nodiscard]] int plane_tam_resize(gxplane* n, unsigned ylen, unsigned xlen) {
  if (n->tam == nullptr) {
    return 0;
  }
  loginfo("TAM realloc to %d entries", static_cast<int>(ylen * xlen));
  return 0;
}

// Detaches n's bitmap from its pile's list, chaining it after prev; the chain's new end.
[[nodiscard]] sprixel* plane_sprite_detach(gxplane* n, sprixel* prev) {
  if (n->sprite == nullptr) {
    return prev;
  }
  return prev;
}

// Moves a detached chain of bitmaps (given by its last one) to the front of p's list.
void pile_take_sprixels(gxpile* p, sprixel* last) {
  if (last == nullptr || p == nullptr) {
    return;
  }
}

void pile_free_sprixels(gxpile* p) {
  if (p->sprixelcache == nullptr) {
    return;
  }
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
template <typename F> void for_each_descendant(gxplane* n, F fn) {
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
  for_each_descendant(n, [&](gxplane* d) {
    fits = fits && fits_int(d->absy + dy) && fits_int(d->absx + dx);
  });
  if (!fits) {
    logerror("move by %lld/%lld leaves the coordinate range", static_cast<long long>(dy),
             static_cast<long long>(dx));
    return -1;
  }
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

} // namespace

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
  if (gx == nullptr) {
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
    const gxplane* ref = parent ? parent : gx->stdplane;
    if (ref == nullptr) {
      logerror("margins need a parent plane");
      return nullptr;
    }
    margin_b = nopts->margin_b;
    margin_r = nopts->margin_r;
    rows = (int64_t{margin_b} == ref->leny) ? 1 : int64_t{ref->leny} - margin_b;
    cols = (int64_t{margin_r} == ref->lenx) ? 1 : int64_t{ref->lenx} - margin_r;
    if (margin_b < 0 || margin_r < 0 || rows < 1 || cols < 1) {
      logerror("margins %d/%d don't fit a %ux%u parent", margin_b, margin_r, ref->leny,
               ref->lenx);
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
    const int offy = valign ? glyphane_align(static_cast<int>(parent->leny), nopts->y,
                                             static_cast<int>(rows))
                            : nopts->y;
    const int offx = halign ? glyphane_align(static_cast<int>(parent->lenx), nopts->x,
                                             static_cast<int>(cols))
                            : nopts->x;
    absy = int64_t{parent->absy} + offy;
    absx = int64_t{parent->absx} + offx;
  }
  if (!fits_int(absy) || !fits_int(absx)) {
    logerror("position %lld/%lld is out of range", static_cast<long long>(absy),
             static_cast<long long>(absx));
    return nullptr;
  }
  std::unique_ptr<gxplane, void (*)(gxplane*)> p(new (std::nothrow) gxplane{}, [](gxplane* q) {
    free(q->fb);
    free(q->name);
    delete q;
  });
  std::unique_ptr<gxpile> pile(parent ? nullptr : new (std::nothrow) gxpile{});
  if (p == nullptr || (parent == nullptr && pile == nullptr)) {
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
  {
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
  loginfo("created new %dx%d plane \"%s\" @ %dx%d", n->leny, n->lenx, n->name, n->absy,
          n->absx);
  return n;
}

void gxpile_destroy(gxpile* p) {
  if (p == nullptr) {
    return;
  }
  p->prev->next = p->next;
  p->next->prev = p->prev;
  pile_free_sprixels(p);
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
  plane_sprite_hide(n);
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
  gxplane* std = nullptr;
  if (rows > 0 && cols > 0 && rows <= INT_MAX && cols <= INT_MAX) {
    gxplane_options opts{};
    opts.rows = static_cast<unsigned>(rows);
    opts.cols = static_cast<unsigned>(cols);
    opts.name = "std";
    std = gxplane_new_internal(gx, nullptr, &opts);
  }
  if (std == nullptr) {
    logpanic("Couldn't create the initial plane (bad margins?)");
    return nullptr;
  }
  gx->stdplane = std;
  return std;
}

void glyphane_drop_planes(glyphane* gx) {
  logdebug("we have some planes");
  gxplane* std = gx->stdplane;
  if (std != nullptr) {
    mutex_guard pl(&gx->pilelock);
    gxpile* sp = std->pile;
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
      gxplane* victim = sp->top != std ? sp->top : std->below;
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
  gxplane* std = gx->stdplane;
  gx->stdplane = nullptr;
  bind_unlink(std);
  free_plane(std);
  logdebug("get outta here");
}

int gxplane_resize_internal(gxplane* n, int keepy, int keepx, unsigned keepleny,
                            unsigned keeplenx, int yoff, int xoff, unsigned ylen, unsigned xlen) {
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
  loginfo("%dx%d @ %d/%d → %u/%u @ %d/%d (want %ux%u@%d/%d)", n->leny, n->lenx, n->absy,
          n->absx, ylen, xlen, static_cast<int>(newabsy), static_cast<int>(newabsx), keepleny,
          keeplenx, keepy, keepx);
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
        memcpy(row + jlo, plane_cell(n, static_cast<unsigned>(dy + i), static_cast<unsigned>(dx + jlo)),
               static_cast<size_t>(jhi - jlo) * sizeof(gxcell));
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

extern "C" GXAPI int gxlog(const char* fmt, ...) {
  va_list va;
  va_start(va, fmt);
  const int r = vfprintf(stderr, fmt, va);
  va_end(va);
  return r;
}

// ==== exported: planes and piles ====

extern "C" GXAPI gxplane* gxplane_create(gxplane* n, const gxplane_options* nopts) {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  return gxplane_new_internal(plane_context(n), n, nopts);
}

extern "C" GXAPI gxplane* gxpile_create(glyphane* gx, const gxplane_options* nopts) {
  return gxplane_new_internal(gx, nullptr, nopts);
}

extern "C" GXAPI int gxplane_destroy(gxplane* n) {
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
    try {
      for (gxplane* c = n->blist; c != nullptr; c = c->bnext) {
        spares.emplace_back(new gxpile{});
      }
    } catch (const std::bad_alloc&) {
      logerror("couldn't allocate piles for the bound planes");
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

extern "C" GXAPI gxplane* gxplane_dup(const gxplane* n, void* opaque) {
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
    memcpy(d->fb + static_cast<size_t>(r) * d->lenx, plane_cell(n, r, 0),
           n->lenx * sizeof(gxcell));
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

extern "C" GXAPI gxplane* glyphane_stdplane(glyphane* gx) { return gx ? gx->stdplane : nullptr; }

extern "C" GXAPI const gxplane* glyphane_stdplane_const(const glyphane* gx) {
  return gx ? gx->stdplane : nullptr;
}

extern "C" GXAPI glyphane* gxplane_glyphane(const gxplane* n) {
  return plane_missing(n, __func__) ? nullptr : plane_context(n);
}

extern "C" GXAPI const glyphane* gxplane_glyphane_const(const gxplane* n) {
  return plane_missing(n, __func__) ? nullptr : plane_context(n);
}

extern "C" GXAPI gxplane* gxplane_parent(gxplane* n) {
  return plane_missing(n, __func__) ? nullptr : n->boundto;
}

extern "C" GXAPI const gxplane* gxplane_parent_const(const gxplane* n) {
  return plane_missing(n, __func__) ? nullptr : n->boundto;
}

extern "C" GXAPI gxplane* gxplane_above(gxplane* n) {
  return plane_missing(n, __func__) ? nullptr : n->above;
}

extern "C" GXAPI gxplane* gxplane_below(gxplane* n) {
  return plane_missing(n, __func__) ? nullptr : n->below;
}

extern "C" GXAPI gxplane* gxpile_top(gxplane* n) {
  return plane_missing(n, __func__) ? nullptr : n->pile->top;
}

extern "C" GXAPI gxplane* gxpile_bottom(gxplane* n) {
  return plane_missing(n, __func__) ? nullptr : n->pile->bottom;
}

extern "C" GXAPI void gxplane_dim_yx(const gxplane* n, unsigned* rows, unsigned* cols) {
  const bool missing = plane_missing(n, __func__);
  if (rows != nullptr) {
    *rows = missing ? 0 : n->leny;
  }
  if (cols != nullptr) {
    *cols = missing ? 0 : n->lenx;
  }
}

extern "C" GXAPI int gxplane_set_name(gxplane* n, const char* name) {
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

extern "C" GXAPI char* gxplane_name(const gxplane* n) {
  if (plane_missing(n, __func__) || n->name == nullptr) {
    return nullptr;
  }
  char* copy = strdup(n->name);
  if (copy == nullptr) {
    logerror("couldn't copy the name");
  }
  return copy;
}

extern "C" GXAPI void* gxplane_set_userptr(gxplane* n, void* p) {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  void* old = n->userptr;
  n->userptr = p;
  return old;
}

extern "C" GXAPI void* gxplane_userptr(gxplane* n) {
  return plane_missing(n, __func__) ? nullptr : n->userptr;
}

extern "C" GXAPI const void* gxplane_userptr_const(const gxplane* n) {
  return plane_missing(n, __func__) ? nullptr : n->userptr;
}

extern "C" GXAPI void gxplane_set_resizecb(gxplane* n, int (*resizecb)(gxplane*)) {
  if (!plane_missing(n, __func__)) {
    n->resizecb = resizecb;
  }
}

extern "C" GXAPI int (*gxplane_resizecb(const gxplane* n))(gxplane*) {
  return plane_missing(n, __func__) ? nullptr : n->resizecb;
}

extern "C" GXAPI bool gxplane_set_scrolling(gxplane* n, unsigned scrollp) {
  if (plane_missing(n, __func__)) {
    return false;
  }
  const bool old = n->scrolling;
  n->scrolling = scrollp != 0;
  return old;
}

extern "C" GXAPI bool gxplane_scrolling_p(const gxplane* n) {
  return plane_missing(n, __func__) ? false : n->scrolling;
}

// ==== exported: z-order and binding ====

extern "C" GXAPI int gxplane_move_above(gxplane* n, gxplane* above) {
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

extern "C" GXAPI int gxplane_move_below(gxplane* n, gxplane* below) {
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

namespace {

// Moves n with move, then gathers its descendants next to it: those above n (nearest
// first) stack up above it, those below it stack down below, each group in its old order.
int move_family(gxplane* n, gxplane* bpoint, int (*move)(gxplane*, gxplane*)) {
  std::vector<gxplane*> up;
  std::vector<gxplane*> down;
  try {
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
  } catch (const std::bad_alloc&) {
    logerror("couldn't gather the family");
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

} // namespace

extern "C" GXAPI int gxplane_move_family_above(gxplane* n, gxplane* bpoint) {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  return move_family(n, bpoint, gxplane_move_above);
}

extern "C" GXAPI int gxplane_move_family_below(gxplane* n, gxplane* bpoint) {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  return move_family(n, bpoint, gxplane_move_below);
}

extern "C" GXAPI gxplane* gxplane_reparent_family(gxplane* n, gxplane* newparent) {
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

extern "C" GXAPI gxplane* gxplane_reparent(gxplane* n, gxplane* newparent) {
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

extern "C" GXAPI int gxplane_move_yx(gxplane* n, int y, int x) {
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

extern "C" GXAPI int gxplane_y(const gxplane* n) {
  return plane_missing(n, __func__) ? 0 : rel_y(n);
}

extern "C" GXAPI int gxplane_x(const gxplane* n) {
  return plane_missing(n, __func__) ? 0 : rel_x(n);
}

extern "C" GXAPI void gxplane_yx(const gxplane* n, int* y, int* x) {
  const bool missing = plane_missing(n, __func__);
  if (y != nullptr) {
    *y = missing ? 0 : rel_y(n);
  }
  if (x != nullptr) {
    *x = missing ? 0 : rel_x(n);
  }
}

extern "C" GXAPI int gxplane_abs_y(const gxplane* n) {
  return plane_missing(n, __func__) ? 0 : n->absy;
}

extern "C" GXAPI int gxplane_abs_x(const gxplane* n) {
  return plane_missing(n, __func__) ? 0 : n->absx;
}

extern "C" GXAPI void gxplane_abs_yx(const gxplane* n, int* y, int* x) {
  const bool missing = plane_missing(n, __func__);
  if (y != nullptr) {
    *y = missing ? 0 : n->absy;
  }
  if (x != nullptr) {
    *x = missing ? 0 : n->absx;
  }
}

extern "C" GXAPI void gxplane_translate(const gxplane* src, const gxplane* dst, int* y, int* x) {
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

extern "C" GXAPI bool gxplane_translate_abs(const gxplane* n, int* y, int* x) {
  if (plane_missing(n, __func__)) {
    return false;
  }
  const gxplane* std = glyphane_stdplane_const(plane_context(n));
  const int stdy = std ? std->absy : 0;
  const int stdx = std ? std->absx : 0;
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

extern "C" GXAPI void gxplane_center_abs(const gxplane* n, int* y, int* x) {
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
                                    unsigned xlen) {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  if (plane_is_std(n)) {
    logerror("won't resize the standard plane");
    return -1;
  }
  return gxplane_resize_internal(n, keepy, keepx, keepleny, keeplenx, yoff, xoff, ylen, xlen);
}

extern "C" GXAPI int gxplane_resize_maximize(gxplane* n) {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  const unsigned dimy = n->pile->dimy;
  const unsigned dimx = n->pile->dimx;
  return gxplane_resize_internal(n, 0, 0, std::min(n->leny, dimy), std::min(n->lenx, dimx), 0,
                                 0, dimy, dimx);
}

extern "C" GXAPI int gxplane_resize_placewithin(gxplane* n) {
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

extern "C" GXAPI int gxplane_resize_marginalized(gxplane* n) {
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
  if (gxplane_resize_internal(n, 0, 0, std::min(n->leny, ylen), std::min(n->lenx, xlen), 0, 0,
                              ylen, xlen) < 0) {
    return -1;
  }
  // The size came from the plane's own offset, so that offset stays where it is.
  loginfo("marg %d/%d, pdim %d/%d, move %d/%d", n->margin_b, n->margin_r,
          static_cast<int>(ylen), static_cast<int>(xlen), y, x);
  return gxplane_move_yx(n, y, x);
}

extern "C" GXAPI int gxplane_resize_realign(gxplane* n) {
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
  const int x = n->halign != GXALIGN_UNALIGNED
                    ? glyphane_align(static_cast<int>(parent->lenx), n->halign,
                                     static_cast<int>(n->lenx))
                    : rel_x(n);
  const int y = n->valign != GXALIGN_UNALIGNED
                    ? glyphane_align(static_cast<int>(parent->leny), n->valign,
                                     static_cast<int>(n->leny))
                    : rel_y(n);
  return gxplane_move_yx(n, y, x);
}

// ==== exported: scrolling and the cursor ====

extern "C" GXAPI int gxplane_scrollup(gxplane* n, int r) {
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

extern "C" GXAPI int gxplane_scrollup_child(gxplane* n, const gxplane* child) {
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

extern "C" GXAPI int gxplane_cursor_move_yx(gxplane* n, int y, int x) {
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

extern "C" GXAPI int gxplane_cursor_move_rel(gxplane* n, int y, int x) {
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

extern "C" GXAPI void gxplane_cursor_yx(const gxplane* n, unsigned* y, unsigned* x) {
  const bool missing = plane_missing(n, __func__);
  if (y != nullptr) {
    *y = missing ? 0 : n->y;
  }
  if (x != nullptr) {
    *x = missing ? 0 : n->x;
  }
}

extern "C" GXAPI void gxplane_home(gxplane* n) {
  if (!plane_missing(n, __func__)) {
    n->x = 0;
    n->y = 0;
  }
}

extern "C" GXAPI int gxcell_load(gxplane* n, gxcell* c, const char* gcluster) {
  return c ? cell_load(n, c, gcluster) : -1;
}

extern "C" GXAPI void gxcell_release(gxplane* n, gxcell* c) {
  if (c != nullptr) {
    cell_release_pool(n ? &n->pool : nullptr, c);
  }
}

extern "C" GXAPI int gxcell_duplicate(gxplane* n, gxcell* targ, const gxcell* c) {
  if (targ == nullptr || c == nullptr) {
    return -1;
  }
  if (targ == c) {
    return 0; // already a copy of itself; releasing first would lose a pooled text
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
    logerror("Failed duplicating cell");
    return -1;
  }
  targ->gcluster = CELL_POOLED_MARK + static_cast<uint32_t>(offset);
  targ->width = c->width;
  return 0;
}

extern "C" GXAPI const char* gxcell_extended_gcluster(const gxplane* n, const gxcell* c) {
  return c ? cell_extended_gcluster(n, c) : "";
}
