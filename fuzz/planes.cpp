// Random sequences of plane operations (create, destroy, bind, stack, move, resize, scroll,
// copy) on a context without a terminal; the piles must stay consistent throughout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzzing.h"

namespace {

// The input, read as plane sizes and positions: small signed numbers and, now and then, the
// ends of the int range.
struct Input : fuzzing::Input {
  int small() { return signed_byte(); }
  // Two byte values are set aside for the extremes, so a plane can land where adding its size or
  // its parent's offset would overflow an int.
  int wide() {
    const uint8_t b = byte();
    if (b == 0xff) {
      return INT32_MAX;
    }
    if (b == 0xfe) {
      return INT32_MIN;
    }
    // The remaining bytes give -32 to 31: 0x80 is -128 and yields -32, 0x7f yields 31. Most
    // positions thus stay near the 12 by 20 context, where planes overlap.
    return static_cast<int8_t>(b) / 4;
  }
};

// Every plane of every pile, and a check that z-orders and plane counts agree.
std::vector<gxplane*> Planes(glyphane* gx) {
  std::vector<gxplane*> all;
  const gxpile* sp = gx->stdplane->pile;
  const gxpile* p = sp;
  // Piles form a ring, so the walk starts at the standard plane's pile and stops on coming back to
  // it; testing first would visit nothing.
  do {
    if (p->next->prev != p || p->top == nullptr || p->top->above != nullptr) {
      abort();
    }
    for (gxplane* n = p->top; n != nullptr; n = n->below) {
      // Each plane must name this pile, its lower neighbour must point back up to it, and the last
      // one reached must be the pile's bottom.
      if (n->pile != p || (n->below != nullptr && n->below->above != n) ||
          (n->below == nullptr && p->bottom != n)) {
        abort();
      }
      if (!plane_is_root(n) && n->boundto->pile != p) {
        abort();
      }
      all.push_back(n);
    }
    p = p->next;
  } while (p != sp);
  // A plane lost from its pile, or destroyed without being uncounted, shows up as a difference
  // here.
  if (all.size() != gx->stats.s.planes) {
    abort();
  }
  return all;
}

// Blocks a plane has accepted and WidgetFree has not yet released; it must be back at zero once
// the planes are gone.
int widgets_alive = 0;

void WidgetFree(void* w) {
  --widgets_alive;
  free(w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glyphane* gx = offline_context(12, 20);
  if (gx == nullptr) {
    abort();
  }
  Input in{{data, size}};
  for (int step = 0; step < 200 && in.size > 0; ++step) {
    // Collected afresh each step, since the previous operation may have freed planes; this also
    // checks the piles after each operation. The list is never empty, as Planes() aborts on a pile
    // without a top.
    std::vector<gxplane*> all = Planes(gx);
    gxplane* n = all[in.byte() % all.size()];
    gxplane* m = all[in.byte() % all.size()];
    gxplane_options o{};
    switch (in.byte() % 16) {
      case 0:
      case 1:
        if (all.size() < 48) {
          o.y = in.wide();
          o.x = in.wide();
          // A negative value turns into a huge unsigned size, -1 into 4294967295, so creation also
          // has to cope with absurd dimensions.
          o.rows = static_cast<unsigned>(in.small());
          o.cols = static_cast<unsigned>(in.small());
          o.flags = in.byte() & 0x1f;
          o.margin_b = in.small();
          o.margin_r = in.small();
          (void)(in.byte() & 1 ? gxplane_create(n, &o) : gxpile_create(gx, &o));
        }
        break;
      case 2:
        (void)gxplane_destroy(n);
        break;
      case 3:
        (void)gxplane_destroy_family(n);
        break;
      case 4:
        (void)gxplane_reparent(n, m);
        break;
      case 5:
        (void)gxplane_reparent_family(n, m);
        break;
      case 6:
        (void)(in.byte() & 1 ? gxplane_move_above(n, m) : gxplane_move_below(n, m));
        break;
      case 7:
        (void)(in.byte() & 1 ? gxplane_move_family_above(n, m) : gxplane_move_family_below(n, m));
        break;
      case 8:
        (void)gxplane_move_yx(n, in.wide(), in.wide());
        break;
      case 9: {
        const int keepy = in.small() / 16;
        const int keepx = in.small() / 16;
        const auto keepleny = static_cast<unsigned>(in.small() / 8);
        const auto keeplenx = static_cast<unsigned>(in.small() / 8);
        const int yoff = in.small() / 8;
        const int xoff = in.small() / 8;
        const auto ylen = static_cast<unsigned>(in.small() / 4);
        const auto xlen = static_cast<unsigned>(in.small() / 4);
        (void)gxplane_resize(n, keepy, keepx, keepleny, keeplenx, yoff, xoff, ylen, xlen);
        break;
      }
      case 10:
        gxplane_set_scrolling(n, 1);
        (void)gxplane_scrollup(n, in.small());
        break;
      case 11:
        (void)gxplane_cursor_move_yx(n, in.small(), in.small());
        if (in.byte() & 1) {
          scroll_down(n);
        }
        break;
      case 12:
        if (all.size() < 48) {
          (void)gxplane_dup(n, nullptr);
        }
        break;
      case 13: {
        void* w = malloc(1);
        // On success the plane owns the block and hands it to WidgetFree later; on failure it is
        // still ours and is freed here, uncounted.
        if (gxplane_set_widget(n, w, WidgetFree) == 0) {
          ++widgets_alive;
        } else {
          free(w);
        }
        break;
      }
      case 14:
        n->resizecb = (in.byte() & 1) ? gxplane_resize_placewithin : gxplane_resize_realign;
        break;
      case 15: {
        const char cluster[] = {static_cast<char>('a' + in.byte() % 26), 0};
        const unsigned y = in.byte() % n->leny;
        const unsigned x = in.byte() % n->lenx;
        (void)cell_load(n, plane_cell(n, y, x), cluster);
        break;
      }
    }
  }
  (void)Planes(gx);
  // The planes go first and the context last, because the counters compared below live in the
  // context.
  glyphane_free_planes(gx);
  if (widgets_alive != 0 || gx->stats.s.planes != 0 || gx->stats.s.fbbytes != 0) {
    abort();
  }
  offline_context_free(gx);
  return 0;
}
