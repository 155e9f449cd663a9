// offline-check.cpp: the structure check of a context's piles and planes, without a test
// framework (the fuzzers run it too).
#include "offline-check.h"

#include <set>
#include <sstream>

// Walks a context's ring of piles and, within each pile, the z-order from top through below and
// the binding tree from roots through blist, comparing back links and owners with the path that
// led to each plane. Both walks collect the planes they reach into sets, which have to come out
// equal, and the totals gathered along the z-orders are then compared with the context's
// statistics. A finding is appended as text and the check goes on, except that a repeated plane
// ends the walk it is on. Both ring walks stop at 100000 piles, so a ring that never returns to
// its start still ends.
int offline_pile_count(const glyphane* gx) {
  if (gx->stdplane == nullptr) {
    return 0;
  }
  int count = 0;
  const gxpile* sp = gx->stdplane->pile;
  const gxpile* p = sp;
  do {
    ++count;
    p = p->next;
  } while (p != sp && count < 100000);
  return count;
}

namespace {

// Checks the binding tree below n (children's links, piles, parents) and collects it.
void check_bound(const gxplane* n, const gxpile* p, std::set<const gxplane*>* seen,
                 std::ostringstream* out) {
  // Holds the address of the pointer that led to c: first the parent's blist field, then the
  // previous sibling's bnext. bprev has to equal that address, not the address of a plane.
  const gxplane* const* link = &n->blist;
  for (const gxplane* c = n->blist; c != nullptr; c = c->bnext) {
    // The set is shared by the whole pile, so a cycle or a plane with two parents ends here
    // instead of recursing forever.
    if (!seen->insert(c).second) {
      *out << "plane " << c << " bound twice\n";
      return;
    }
    if (c->bprev != link) {
      *out << "plane " << c << " bprev doesn't point at its link\n";
    }
    if (c->boundto != n) {
      *out << "plane " << c << " in the blist of " << n << " but bound to " << c->boundto << "\n";
    }
    if (c->pile != p) {
      *out << "plane " << c << " not in its parent's pile\n";
    }
    check_bound(c, p, seen, out);
    link = &c->bnext;
  }
}

}  // namespace

std::string offline_check(const glyphane* gx) {
  std::ostringstream out;
  if (gx->stdplane == nullptr) {
    return "no standard plane\n";
  }
  const gxpile* sp = gx->stdplane->pile;
  const gxpile* p = sp;
  unsigned planes = 0;
  uint64_t bytes = 0;
  int piles = 0;
  do {
    if (p->gx != gx) {
      out << "pile " << p << " of another context\n";
    }
    if (p->next->prev != p) {
      out << "pile " << p << " ring links broken\n";
    }
    std::set<const gxplane*> zset;
    const gxplane* prev = nullptr;
    for (const gxplane* n = p->top; n != nullptr; n = n->below) {
      if (!zset.insert(n).second) {
        out << "z-order of pile " << p << " loops\n";
        break;
      }
      if (n->above != prev) {
        out << "plane " << n << " above link broken\n";
      }
      if (n->pile != p) {
        out << "plane " << n << " in the z-order of a pile it doesn't name\n";
      }
      prev = n;
      ++planes;
      // Widened first, so the product is formed in 64 bits.
      bytes += uint64_t{n->leny} * n->lenx * sizeof(gxcell);
    }
    // prev is now the last plane reached, or null for an empty z-order, in which case bottom has
    // to be null as well.
    if (p->bottom != prev) {
      out << "pile " << p << " bottom is wrong\n";
    }
    if (p->top == nullptr) {
      out << "pile " << p << " is empty\n";
    }
    std::set<const gxplane*> bset;
    const gxplane* const* link = &p->roots;
    for (const gxplane* r = p->roots; r != nullptr; r = r->bnext) {
      if (!bset.insert(r).second) {
        out << "root chain of pile " << p << " loops\n";
        break;
      }
      // A root is marked by being bound to itself, not to null.
      if (r->boundto != r) {
        out << "plane " << r << " in the roots but bound to " << r->boundto << "\n";
      }
      if (r->bprev != link) {
        out << "root " << r << " bprev doesn't point at its link\n";
      }
      if (r->pile != p) {
        out << "root " << r << " not in its pile\n";
      }
      check_bound(r, p, &bset, &out);
      link = &r->bnext;
    }
    // Comparing the sets and not their sizes catches {A, B} against {A, C}, where the message
    // shows 2 and 2.
    if (bset != zset) {
      out << "pile " << p << ": " << zset.size() << " planes in the z-order, " << bset.size()
          << " in the binding tree\n";
    }
    p = p->next;
    ++piles;
  } while (p != sp && piles < 100000);
  if (gx->stats.s.planes != planes) {
    out << "statistics count " << gx->stats.s.planes << " planes, the piles hold " << planes
        << "\n";
  }
  if (gx->stats.s.fbbytes != bytes) {
    out << "statistics count " << gx->stats.s.fbbytes << " matrix bytes, the planes hold " << bytes
        << "\n";
  }
  return out.str();
}
