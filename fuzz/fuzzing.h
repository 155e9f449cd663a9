// fuzzing.h: what the fuzzers share: the check that ends a run, a reader of the input, a
// terminal-less context and the invariants of a plane's cells.
#pragma once

#include <unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "offline-context.h"

namespace fuzzing {

// Ends the run, so that libFuzzer keeps the input, when a property does not hold.
inline void check(bool ok) {
  if (!ok) {
    abort();
  }
}

// Reads the input a byte at a time; zeros once it runs out.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (size == 0) {
      return 0;
    }
    --size;
    return *data++;
  }
  int8_t signed_byte() { return static_cast<int8_t>(byte()); }
  // Four bytes, the first the most significant.
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      v = v << 8u | byte();
    }
    return v;
  }
};

// A 24x80 context without a terminal, made once and kept for the whole run.
inline glyphane* shared_context() {
  static glyphane* gx = [] {
    glyphane* g = offline_context(24, 80);
    check(g != nullptr);
    g->tcache.caps.utf8 = true;
    return g;
  }();
  return gx;
}

// Every cell of n holds valid UTF-8 without control characters, every pooled cluster lies
// in the pool and the pool counts exactly the clusters of the cells and the base cell. A
// wide glyph always fits in its row; with whole_wide each one is followed by exactly its
// continuation cells and no continuation cell stands alone.
inline void check_plane_cells(gxplane* n, bool whole_wide) {
  int pooled = 0;
  auto count = [&](const gxcell* c) {
    const char* egc = gxcell_extended_gcluster(n, c);
    const size_t len = strlen(egc);
    check(u8_check(reinterpret_cast<const uint8_t*>(egc), len) == nullptr);
    check(!egc_has_control(egc, static_cast<int>(len)));
    if (cell_extended_p(c)) {
      check(cell_egc_idx(c) < static_cast<uint32_t>(n->pool.poolsize));
      pooled += static_cast<int>(len) + 1;
    }
  };
  for (unsigned y = 0; y < n->leny; ++y) {
    unsigned owed = 0;  // continuation cells the last wide glyph still covers
    for (unsigned x = 0; x < n->lenx; ++x) {
      const gxcell* c = plane_cell(n, y, x);
      count(c);
      if (gxcell_wide_left_p(c)) {
        check(x + c->width <= n->lenx);
      }
      if (!whole_wide) {
        continue;
      }
      if (owed > 0) {
        check(gxcell_wide_right_p(c));
        --owed;
      } else {
        check(!gxcell_wide_right_p(c));
        if (gxcell_wide_left_p(c)) {
          owed = c->width - 1u;
        }
      }
    }
    check(owed == 0);
  }
  count(&n->basecell);
  check(pooled == n->pool.poolused);
}

}  // namespace fuzzing
