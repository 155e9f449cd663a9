// Random text written onto small planes: the string, bounded, stained and laid-out writers,
// region erasing and read-back. Every cell must hold valid text without control characters,
// each wide glyph's continuation cells must stay in its row, and the pool must agree with
// its cells.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistr.h>

#include "internal.h"
#include "offline-context.h"

namespace {

void check(bool ok) {
  if (!ok) {
    abort();
  }
}

glyphane* context() {
  static glyphane* gx = [] {
    glyphane* g = offline_context(24, 80);
    check(g != nullptr);
    return g;
  }();
  return gx;
}

void check_plane(gxplane* n) {
  int pooled = 0;
  for (unsigned y = 0; y < n->leny; ++y) {
    for (unsigned x = 0; x < n->lenx; ++x) {
      const gxcell* c = plane_cell(n, y, x);
      const char* egc = gxcell_extended_gcluster(n, c);
      const size_t len = strlen(egc);
      check(u8_check(reinterpret_cast<const uint8_t*>(egc), len) == nullptr);
      check(!egc_has_control(egc, static_cast<int>(len)));
      if (cell_extended_p(c)) {
        check(cell_egc_idx(c) < static_cast<uint32_t>(n->pool.poolsize));
        pooled += static_cast<int>(len) + 1;
      }
      if (gxcell_wide_left_p(c)) {
        check(x + c->width <= n->lenx);
      }
    }
  }
  check(pooled + (cell_extended_p(&n->basecell)
                      ? static_cast<int>(strlen(gxcell_extended_gcluster(n, &n->basecell))) + 1
                      : 0) ==
        n->pool.poolused);
  char* all = gxplane_contents(n, 0, 0, 0, 0);
  check(all != nullptr);
  check(u8_check(reinterpret_cast<const uint8_t*>(all), strlen(all)) == nullptr);
  free(all);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

// Byte 0: rows, columns and scrolling; byte 1: the writer; the rest: the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  gxplane_options opts{};
  opts.rows = 1 + (data[0] & 3u);
  opts.cols = 1 + ((data[0] >> 2) & 7u);
  gxplane* n = gxpile_create(context(), &opts);
  check(n != nullptr);
  (void)gxplane_set_scrolling(n, data[0] & 0x80u);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const unsigned op = data[1];
  const auto align = static_cast<gxalign_e>(op & 3u);
  const int y = static_cast<int>((op >> 2) & 3u) - 1;
  const int x = static_cast<int>((op >> 4) & 7u) - 1;
  (void)gxplane_set_base(n, "e\u0301\u0302", 0, 0);
  for (int pass = 0; pass < 2; ++pass) {
    switch (op >> 7) {
      case 0:
        (void)gxplane_putstr_yx(n, y, x, text.c_str());
        (void)gxplane_putnstr_aligned(n, y < 0 ? 0 : y, align, text.size() / 2, text.c_str());
        (void)gxplane_putstr_stained(n, text.c_str());
        break;
      default: {
        size_t bytes = 0;
        (void)gxplane_puttext(n, y, align, text.c_str(), &bytes);
        check(bytes <= text.size());
        break;
      }
    }
    check_plane(n);
    (void)gxplane_erase_region(n, y, x, static_cast<int>(op & 7u) - 3, static_cast<int>(op % 5) - 2);
    check_plane(n);
  }
  check(gxplane_destroy(n) == 0);
  return 0;
}
