// debug.cpp: the debug dump of every pile and plane, with warnings where the z-order, the
// binding links or the pile ring disagree.
#include "internal.h"

namespace {

// Compares the plane's stored links with what the walk in dump_pile found: prev is the plane
// visited just before n, p the pile being walked. A mismatch adds a warning line and the dump goes
// on; nothing is repaired.
void dump_plane(const gxplane* n, const gxplane* prev, const gxpile* p, int planeidx, fbuf* f) {
  // %.4s of a null name would be undefined: a plane whose name was cleared shows "".
  (void)fbuf_printf(f, "%04d off y: %3d x: %3d geom y: %3u x: %3u curs y: %3u x: %3u %p %.4s\n",
                    planeidx, n->absy, n->absx, n->leny, n->lenx, n->y, n->x,
                    static_cast<const void*>(n), n->name ? n->name : "");
  if (n->boundto || n->bprev || n->bnext || n->blist) {
    (void)fbuf_printf(f, " bound %p ← %p → %p binds %p\n", static_cast<const void*>(n->boundto),
                      static_cast<const void*>(n->bprev), static_cast<const void*>(n->bnext),
                      static_cast<const void*>(n->blist));
    // bprev is the address of a pointer, not of a plane: the pointer stored there must lead back
    // to n. A null bprev passes without a warning.
    if (n->bprev && *n->bprev != n) {
      (void)fbuf_printf(f, " WARNING: expected *->bprev %p, got %p\n", static_cast<const void*>(n),
                        static_cast<const void*>(*n->bprev));
    }
  }
  // The top plane is checked against null. With A over B, B's above must be A.
  if (n->above != prev) {
    (void)fbuf_printf(f, " WARNING: expected ->above %p, got %p\n", static_cast<const void*>(prev),
                      static_cast<const void*>(n->above));
  }
  if (n->pile != p) {
    (void)fbuf_printf(f, " WARNING: expected pile %p, got %p\n", static_cast<const void*>(p),
                      static_cast<const void*>(n->pile));
  }
}

// The walk follows below alone, so the above links and the pile's bottom are checked against an
// order they had no part in.
void dump_pile(const gxpile* p, fbuf* f) {
  (void)fbuf_printf(f, "  ************************* %16p pile ****************************\n",
                    static_cast<const void*>(p));
  const gxplane* prev = nullptr;
  int planeidx = 0;
  for (const gxplane* n = p->top; n != nullptr; n = n->below) {
    dump_plane(n, prev, p, planeidx++, f);
    prev = n;
  }
  // prev is now the last plane reached, or null for a pile without planes, whose bottom must then
  // be null too.
  if (p->bottom != prev) {
    (void)fbuf_printf(f, " WARNING: expected ->bottom %p, got %p\n", static_cast<const void*>(prev),
                      static_cast<const void*>(p->bottom));
  }
  // One link of the ring is checked per pile, so a full round covers them all. A lone pile must be
  // its own next and prev.
  if (p->next->prev != p) {
    (void)fbuf_printf(f, "WARNING: expected ->prev %p, got %p\n", static_cast<const void*>(p),
                      static_cast<const void*>(p->next->prev));
  }
}

}  // namespace

// ==== exported ====

extern "C" GXAPI void glyphane_debug_fbuf(const glyphane* gx, fbuf* f) noexcept {
  if (gx == nullptr || f == nullptr) {
    logerror("invalid NULL %s", gx ? "buffer" : "context");
    return;
  }
  (void)fbuf_puts(
      f, " -------------------------- glyphane debug state -----------------------------\n");
  if (gx->stdplane != nullptr && gx->stdplane->pile != nullptr) {
    const gxpile* sp = gx->stdplane->pile;
    const gxpile* p = sp;
    // The test comes after the body because the walk starts on the pile that also ends it.
    do {
      dump_pile(p, f);
      p = p->next;
    } while (p != sp && p != nullptr);
  }
  (void)fbuf_puts(
      f, " ______________________________________________________________________________\n");
}

extern "C" GXAPI void glyphane_debug(const glyphane* gx, FILE* debugfp) noexcept {
  if (gx == nullptr || debugfp == nullptr) {
    logerror("invalid NULL %s", gx ? "stream" : "context");
    return;
  }
  // The whole dump is gathered in memory first, so a failed buffer setup leaves debugfp untouched.
  fbuf f;
  if (fbuf_init_small(&f)) {
    return;
  }
  glyphane_debug_fbuf(gx, &f);
  (void)fbuf_finalize(&f, debugfp);
}
