// Random scenes rendered into the context's buffer without a terminal: planes placed
// anywhere, wide and long clusters, every alpha mode, blitter marks, scrolls, terminal
// resizes, merges, z-order moves, rebinding, destruction, erasing, plane resizes, fills and
// cells changed in place. Frames must never touch memory they do not own, and a frame that
// follows an unchanged one must be empty. In this build every frame that skips work is checked
// against the full work: each change made here must reach the marks of the rows it changes,
// or the check of the render that painted only the marked rows stops the run. Terminals wider
// than 64 columns make the marks' chunks more than a column wide.
#include "render.h"

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzzing.h"

namespace {

// The input, read as small signed offsets among other things.
struct Input : fuzzing::Input {
  int small() { return signed_byte() / 8; }
};

constexpr const char* kClusters[] = {
    "a",
    "Z",
    " ",
    "\xe2\x94\x80",
    "\xe6\xbc\xa2",
    "\xe5\xad\x97",
    "e\xcc\x81\xcc\xa3",
    "\xc3\xa9",
    "\xe2\x80\x8d",
    "\xf0\x9f\x98\x80",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{{data, size}};
  const int rows = 1 + in.byte() % 12;
  const uint8_t wide = in.byte();
  const int cols = (wide & 0x80) != 0 ? 60 + wide % 100 : 1 + wide % 24;
  const int mt = in.byte() % 3;
  const int mb = in.byte() % 3;
  const int ml = in.byte() % 3;
  const int mr = in.byte() % 3;
  glyphane* gx = offline_context(rows + mt + mb, cols + ml + mr, mt, mr, mb, ml);
  if (gx == nullptr || fbuf_init(&gx->rstate.f) != 0 ||
      offline_console_terminal(&gx->tcache) != 0) {
    abort();
  }
  gx->tcache.default_rows = rows + mt + mb;
  gx->tcache.default_cols = cols + ml + mr;
  std::vector<gxplane*> planes{gx->stdplane};
  bool unchanged = false;  // nothing happened since the last frame of `shown`
  gxplane* shown = gx->stdplane;
  for (int step = 0; step < 120 && in.size > 0; ++step) {
    gxplane* n = planes[in.byte() % planes.size()];
    const uint8_t op = in.byte() % 19;
    if (op != 9) {
      unchanged = false;
    }
    switch (op) {
      case 0:
        if (planes.size() < 12) {
          gxplane_options o{};
          o.y = in.small();
          o.x = in.small();
          o.rows = 1 + in.byte() % 8;
          o.cols = 1 + in.byte() % 12;
          gxplane* m = in.byte() & 1 ? gxplane_create(n, &o) : gxpile_create(gx, &o);
          if (m != nullptr) {
            planes.push_back(m);
          }
        }
        break;
      case 1:
      case 2: {
        n->channels = (uint64_t{in.word()} << 32) | in.word();
        n->stylemask = in.byte();
        const char* egc = kClusters[in.byte() % (sizeof(kClusters) / sizeof(*kClusters))];
        (void)gxplane_putstr_yx(n, in.byte() % n->leny, in.byte() % n->lenx, egc);
        if (in.byte() % 8 == 0) {
          // Blitter marks, as the cell blitters leave them.
          plane_cell(n, in.byte() % n->leny, in.byte() % n->lenx)->channels |=
              uint64_t{in.byte() & 0x87u} << 56;
        }
        break;
      }
      case 3:
        if (n != gx->stdplane) {
          (void)gxplane_move_yx(n, in.small(), in.small());
        }
        break;
      case 4:
        (void)gxplane_set_base(n, kClusters[in.byte() % 4], in.byte(),
                               (uint64_t{in.word()} << 32) | in.word());
        break;
      case 5: {
        gxplane* s = gx->stdplane;
        (void)gxplane_set_scrolling(s, true);
        (void)gxplane_putstr_yx(s, static_cast<int>(s->leny) - 1, 0, "\n\nx");
        break;
      }
      case 6:
        gx->tcache.default_rows = 1 + in.byte() % 14;
        gx->tcache.default_cols = 1 + in.byte() % 28;
        break;
      case 7: {
        gxplane* m = planes[in.byte() % planes.size()];
        if (m != n) {
          (void)gxplane_mergedown_simple(n, m);
        }
        break;
      }
      case 8:
        shown = n;
        break;
      case 9: {
        char* buf = nullptr;
        size_t len = 0;
        if (gxpile_render_to_buffer(shown, &buf, &len) != 0) {
          abort();
        }
        if (unchanged && len != 0) {
          abort();  // nothing changed, yet the frame wrote something
        }
        unchanged = true;
        break;
      }
      case 10: {
        // the z-order: above or below another plane of the pile, or to either end
        gxplane* m = planes[in.byte() % planes.size()];
        const uint8_t how = in.byte() % 4;
        (void)(how == 0   ? gxplane_move_above(n, m)
               : how == 1 ? gxplane_move_below(n, m)
               : how == 2 ? gxplane_move_above(n, nullptr)
                          : gxplane_move_below(n, nullptr));
        break;
      }
      case 11: {
        // binding: to another plane (perhaps of another pile), or the root of a new pile
        gxplane* m = planes[in.byte() % planes.size()];
        (void)(in.byte() & 1 ? gxplane_reparent(n, m) : gxplane_reparent_family(n, m));
        break;
      }
      case 12:
        if (n != gx->stdplane) {
          if (shown == n) {
            shown = gx->stdplane;
          }
          std::erase(planes, n);
          (void)gxplane_destroy(n);
        }
        break;
      case 13:
        if (in.byte() & 1) {
          (void)gxplane_erase_region(n, in.byte() % n->leny, in.byte() % n->lenx, in.small(),
                                     in.small());
        } else {
          gxplane_erase(n);
        }
        break;
      case 14:
        if (n != gx->stdplane) {
          (void)gxplane_resize(n, 0, 0, std::min(n->leny, 1u + in.byte() % 4u),
                               std::min(n->lenx, 1u + in.byte() % 4u), in.small(), in.small(),
                               1 + in.byte() % 8, 1 + in.byte() % 12);
        }
        break;
      case 15:
        (void)gxplane_set_scrolling(n, true);
        (void)gxplane_scrollup(n, in.byte() % 20);
        if (in.byte() & 1) {
          gxplane_greyscale(n);
        }
        break;
      case 16: {
        const uint64_t a = (uint64_t{in.word()} << 32) | in.word();
        const uint64_t b = (uint64_t{in.word()} << 32) | in.word();
        (void)gxplane_stain(n, in.byte() % n->leny, in.byte() % n->lenx, in.byte() % 4,
                            in.byte() % 8, a, b, b, a);
        break;
      }
      case 17: {
        // A cell changed in place through the plane's cell accessor, as the library's own
        // fills do.
        gxcell* c = plane_cell(n, in.byte() % n->leny, in.byte() % n->lenx);
        if (c->width < 2) {
          c->channels = (uint64_t{in.word()} << 32) | in.word();
          c->stylemask = in.byte();
        }
        break;
      }
      case 18:
        // The standard plane scrolled under the others, with a write in the same frame.
        (void)gxplane_set_scrolling(gx->stdplane, true);
        (void)gxplane_scrollup(gx->stdplane, 1 + in.byte() % 3);
        (void)gxplane_putstr_yx(n, in.byte() % n->leny, in.byte() % n->lenx,
                                kClusters[in.byte() % (sizeof(kClusters) / sizeof(*kClusters))]);
        break;
    }
  }
  offline_context_free(gx);
  return 0;
}
