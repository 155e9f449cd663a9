// kitty.cpp: the kitty graphics back end at its three levels: the static one keeps the
// transmission and edits its alpha characters in place to hide and show cells, the animated
// one sends the image compressed once and patches cells with frames, the self-referencing one
// copies cells back from the image's first frame. Sprixels themselves live in sprite.cpp.
#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base64.h"
#include "blitset.h"
#include "fbuf.h"
#include "internal.h"
#include "logging.h"
#include "render.h"
#include "sprite.h"
#include "termdesc.h"

namespace {

constexpr int CHUNK_PIXELS = 768;                         // 3072 bytes, 4096 characters
constexpr size_t CHUNK_BYTES = size_t{CHUNK_PIXELS} * 4;  // raw bytes a chunk carries
constexpr size_t CHUNK_CHARS = base64_len(CHUNK_BYTES);   // 4096
constexpr int DEFLATE_LEVEL = 2;

// The static level's headers of the chunks after the first (their lengths place the pixels
// of a stored transmission).
constexpr char STATIC_MIDDLE[] = "\x1b_Gm=1;";
constexpr char STATIC_LAST[] = "\x1b_Gq=2,m=0;";
constexpr char ST[] = "\x1b\\";

typedef enum {
  LEVEL_STATIC,
  LEVEL_ANIMATED,
  LEVEL_SELFREF,
} kitty_level;

[[nodiscard]] bool annihilated(sprixcell_e st) {
  return st == SPRIXCELL_ANNIHILATED || st == SPRIXCELL_ANNIHILATED_TRANS;
}

[[nodiscard]] uint32_t load_px(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof(v));
  return v;
}

[[nodiscard]] uint32_t with_alpha(uint32_t px, uint32_t a) { return (px & 0xffffffu) | a << 24u; }

// A cell's pixels within the image, whose origin lies pxoffy, pxoffx into the first cell:
// rows [y0, y1), columns [x0, x1), and whether the image's edge or offset cuts the cell.
struct cellrect {
  int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
  bool clipped = false;
  [[nodiscard]] bool empty() const { return y0 >= y1 || x0 >= x1; }
  [[nodiscard]] int h() const { return y1 - y0; }
  [[nodiscard]] int w() const { return x1 - x0; }
};

// The sprixel's image size without the offsets.
[[nodiscard]] int image_rows(const sprixel* s) { return s->pixy - s->pxoffy; }
[[nodiscard]] int image_cols(const sprixel* s) { return s->pixx - s->pxoffx; }

// The cell's rectangle in an image of rows x cols placed at the sprixel's offsets.
[[nodiscard]] cellrect cell_rect(const sprixel* s, int ycell, int xcell, int rows, int cols) {
  cellrect r;
  const int top = ycell * s->cellpxy - s->pxoffy;
  const int left = xcell * s->cellpxx - s->pxoffx;
  r.y0 = std::max(0, top);
  r.x0 = std::max(0, left);
  r.y1 = std::min(rows, top + s->cellpxy);
  r.x1 = std::min(cols, left + s->cellpxx);
  r.clipped = r.y0 != top || r.x0 != left || r.y1 != top + s->cellpxy || r.x1 != left + s->cellpxx;
  return r;
}
[[nodiscard]] cellrect cell_rect(const sprixel* s, int ycell, int xcell) {
  return cell_rect(s, ycell, xcell, image_rows(s), image_cols(s));
}

// Index of image pixel (y, x) in its cell's vector, whose rows are cellpxx pixels.
[[nodiscard]] size_t in_cell(const sprixel* s, int y, int x) {
  const int cy = (y + s->pxoffy) % s->cellpxy;
  const int cx = (x + s->pxoffx) % s->cellpxx;
  return static_cast<size_t>(cy) * static_cast<size_t>(s->cellpxx) + static_cast<size_t>(cx);
}

[[nodiscard]] size_t cell_pixels(const sprixel* s) {
  return static_cast<size_t>(s->cellpxy) * static_cast<size_t>(s->cellpxx);
}

// Appends the base64 of len bytes. 0 or -1.
[[nodiscard]] int put_base64(fbuf* f, const uint8_t* src, size_t len) {
  const size_t chars = base64_len(len);
  if (fbuf_reserve(f, chars)) {
    return -1;
  }
  f->used += base64_encode(src, len, f->buf + f->used);
  return 0;
}

// The payload of a command whose header the caller began: ",o=z" when compressed, ",m=1"
// and 3072-byte chunks when it is longer than that, each chunk ended by ST.
[[nodiscard]] int encode_and_chunkify(fbuf* f, const uint8_t* buf, size_t blen, bool compressed) {
  if (compressed && fbuf_puts(f, ",o=z") < 0) {
    return -1;
  }
  if (blen > CHUNK_BYTES && fbuf_puts(f, ",m=1") < 0) {
    return -1;
  }
  if (fbuf_putc(f, ';') < 0) {
    return -1;
  }
  if (blen > CHUNK_BYTES) {
    while (true) {
      if (put_base64(f, buf, CHUNK_BYTES) || fbuf_puts(f, ST) < 0) {
        return -1;
      }
      buf += CHUNK_BYTES;
      blen -= CHUNK_BYTES;
      if (blen > CHUNK_BYTES) {
        if (fbuf_puts(f, "\x1b_Gm=1;") < 0) {
          return -1;
        }
        continue;
      }
      if (fbuf_puts(f, "\x1b_Gm=0;") < 0) {
        return -1;
      }
      break;
    }
  }
  if (put_base64(f, buf, blen) || fbuf_puts(f, ST) < 0) {
    return -1;
  }
  return 0;
}

// The glyph holds one-shot commands from here (a fresh buffer when it held none).
[[nodiscard]] int make_animating(sprixel* s) {
  if (s->animating) {
    return 0;
  }
  if (s->glyph.buf == nullptr) {
    if (fbuf_init(&s->glyph)) {
      return -1;
    }
  } else {
    fbuf_reset(&s->glyph);
  }
  s->animating = true;
  return 0;
}

// Zlib at level 2 into a buffer of the raw size; null (logged) when it does not fit, which
// sends the raw bytes, or when no compressor could be made (*failed).
[[nodiscard]] uint8_t* deflate_buf(const uint8_t* raw, size_t len, size_t* outlen, bool* failed) {
  *failed = false;
  libdeflate_compressor* c = libdeflate_alloc_compressor(DEFLATE_LEVEL);
  if (c == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "deflate_buf", "couldn't get libdeflate context");
    *failed = true;
    return nullptr;
  }
  auto* out = static_cast<uint8_t*>(malloc(len));
  size_t clen = 0;
  if (out != nullptr) {
    clen = libdeflate_zlib_compress(c, raw, len, out, len);
  }
  libdeflate_free_compressor(c);
  if (clen == 0) {
    free(out);
    GX_LOG_AS(GXLOGLEVEL_INFO, "deflate_buf", "deflated in vain; using original %lluB",
              static_cast<unsigned long long>(len));
    return nullptr;
  }
  GX_LOG_AS(GXLOGLEVEL_INFO, "deflate_buf", "deflated %lluB to %lluB",
            static_cast<unsigned long long>(len), static_cast<unsigned long long>(clen));
  *outlen = clen;
  return out;
}

// The one-cell wipe of the animated and self-referencing levels: frame 2 (made from frame 1
// when it does not exist yet) gets the cell's rectangle fully transparent and is shown.
[[nodiscard]] int write_cell_wipe(fbuf* f, const sprixel* s, const cellrect& r) {
  const size_t bytes = static_cast<size_t>(r.h()) * static_cast<size_t>(r.w()) * 4;
  const std::unique_ptr<uint8_t, void (*)(void*)> zeros(static_cast<uint8_t*>(calloc(bytes, 1)),
                                                        free);
  if (!zeros) {
    return -1;
  }
  if (fbuf_printf(f, "\x1b_Ga=f,x=%d,y=%d,s=%d,v=%d,i=%u,X=1,r=2,c=1,q=2", r.x0, r.y0, r.w(), r.h(),
                  s->id) < 0 ||
      encode_and_chunkify(f, zeros.get(), bytes, false) ||
      fbuf_printf(f, "\x1b_Ga=a,i=%u,c=2,q=2\x1b\\", s->id) < 0) {
    return -1;
  }
  return 0;
}

// ---- the blit ----

// One encoding's state.
struct kitty_blit_state {
  kitty_level level;
  sprixel* s;
  tament* tam;
  const uint8_t* data;
  int linesize, begy, begx, leny, lenx, pxoffy, pxoffx;
  uint32_t transcolor;
  bool blend;
  uint32_t forced;  // the alpha of the second and third pixel of a group: 255, halved 127
  fbuf* f;
  uint8_t* raw = nullptr;      // animated, self-referencing: the image as sent
  uint32_t* rowbuf = nullptr;  // static: a row as sent, on its way to the chunks
  uint8_t* later = nullptr;    // animated, per cell: 1 when its copy is taken from the image
                               // as sent once the walk is done
  // Static: one chunk of pixels as sent, flushed as base64 between its headers.
  uint32_t stage[CHUNK_PIXELS];
  int staged = 0;
  unsigned group = 0;  // the next pixel's place in its group of three (static)
  int chunk = 0;
  int chunks = 0;
  int parse_start = 0;
  bool any_annihilated = false;

  [[nodiscard]] const uint8_t* row(int y) const {
    return data + static_cast<int64_t>(begy + y) * linesize + static_cast<int64_t>(begx) * 4;
  }
  // The alpha a pixel is sent with, classified on its own alpha (halved under BLEND only
  // when sent).
  [[nodiscard]] uint32_t sent_alpha(uint32_t px) const {
    if (rgba_trans_p(px, transcolor)) {
      return 0;
    }
    return blend ? (px >> 24u) >> 1u : px >> 24u;
  }
};

[[nodiscard]] int flush_chunk(kitty_blit_state* k);

// A row's pixels as sent, when nothing covers any of its cells (static and animated levels):
// the common case, kept free of per-cell work. Transparent pixels get alpha 0 and no other
// pixel does (opaque alphas are at least 192, halved at least 96), which is how the cells'
// states are read back from the row afterwards.
void plain_row(kitty_blit_state* k, const uint8_t* src, uint32_t* out) {
  const bool keyed = k->transcolor != 0;
  // The transparent colour as the low three bytes of a pixel (R, G, B in memory order).
  const uint32_t key =
      (k->transcolor >> 16u & 0xffu) | (k->transcolor & 0xff00u) | (k->transcolor & 0xffu) << 16u;
  const unsigned shift = k->blend ? 1 : 0;
  const uint32_t forced = k->forced << 24u;
  const bool grouped = k->level == LEVEL_STATIC;
  auto own = [&](uint32_t px) {
    const uint32_t a = px >> 24u;
    const bool trans = a < 192u || (keyed && (px & 0xffffffu) == key);
    return trans ? px & 0xffffffu : (px & 0xffffffu) | (a >> shift) << 24u;
  };
  auto force = [&](uint32_t px) {
    const bool trans = (px >> 24u) < 192u || (keyed && (px & 0xffffffu) == key);
    return trans ? px & 0xffffffu : (px & 0xffffffu) | forced;
  };
  const int n = k->lenx;
  int x = 0;
  if (!grouped) {
    for (; x < n; ++x) {
      uint32_t px;
      memcpy(&px, src + static_cast<size_t>(x) * 4, 4);
      out[x] = own(px);
    }
    return;
  }
  // Groups of three run on across rows: the first of each keeps its alpha.
  unsigned g = k->group;
  for (; x < n && g != 0; ++x) {
    uint32_t px;
    memcpy(&px, src + static_cast<size_t>(x) * 4, 4);
    out[x] = force(px);
    g = g == 2 ? 0 : g + 1;
  }
  for (; x + 3 <= n; x += 3) {
    uint32_t px[3];
    memcpy(px, src + static_cast<size_t>(x) * 4, 12);
    out[x] = own(px[0]);
    out[x + 1] = force(px[1]);
    out[x + 2] = force(px[2]);
  }
  for (; x < n; ++x) {
    uint32_t px;
    memcpy(&px, src + static_cast<size_t>(x) * 4, 4);
    out[x] = g == 0 ? own(px) : force(px);
    g = g == 2 ? 0 : g + 1;
  }
  k->group = static_cast<unsigned>((k->group + static_cast<unsigned>(n)) % 3);
}

// The static level's pixels as sent, appended to the chunks.
[[nodiscard]] int stage_pixels(kitty_blit_state* k, const uint32_t* px, int n) {
  while (n > 0) {
    const int take = std::min(n, CHUNK_PIXELS - k->staged);
    memcpy(k->stage + k->staged, px, static_cast<size_t>(take) * 4);
    k->staged += take;
    px += take;
    n -= take;
    if (k->staged == CHUNK_PIXELS && flush_chunk(k)) {
      return -1;
    }
  }
  return 0;
}

[[nodiscard]] int flush_chunk(kitty_blit_state* k) {
  fbuf* f = k->f;
  const bool last = k->chunk == k->chunks - 1;
  if (k->chunk == 0) {
    if (fbuf_printf(f, "\x1b_Gf=32,s=%d,v=%d,i=%u,p=1,a=t,%s", k->lenx, k->leny, k->s->id,
                    last ? "q=2;" : "m=1;") < 0) {
      return -1;
    }
    k->parse_start = static_cast<int>(f->used);
  } else if (fbuf_puts(f, last ? STATIC_LAST : STATIC_MIDDLE) < 0) {
    return -1;
  }
  if (put_base64(f, reinterpret_cast<const uint8_t*>(k->stage), size_t(k->staged) * 4) ||
      fbuf_puts(f, ST) < 0) {
    return -1;
  }
  k->staged = 0;
  ++k->chunk;
  return 0;
}

// The animated level's copy of a cell: its pixels as sent (stride cellpxx) and a trailing
// byte, 1 while the cell was covered when the image was made.
[[nodiscard]] int save_cell_pixels(kitty_blit_state* k, tament* t, int ycell, int xcell) {
  const sprixel* s = k->s;
  const size_t cellpx = cell_pixels(s);
  free(t->auxvector);
  t->auxvector = static_cast<uint8_t*>(calloc(cellpx * 4 + 1, 1));
  if (t->auxvector == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "kitty_blit_core", "got a NULL auxvec at %d/%d", ycell, xcell);
    return -1;
  }
  const int top = ycell * s->cellpxy - k->pxoffy;
  const int left = xcell * s->cellpxx - k->pxoffx;
  const int y0 = std::max(0, top);
  const int x0 = std::max(0, left);
  const int y1 = std::min(k->leny, top + s->cellpxy);
  const int x1 = std::min(k->lenx, left + s->cellpxx);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* src = k->row(y);
    for (int x = x0; x < x1; ++x) {
      const uint32_t px = load_px(src + static_cast<size_t>(x) * 4);
      const uint32_t out = with_alpha(px, k->sent_alpha(px));
      memcpy(t->auxvector + ((static_cast<size_t>(y - top) * s->cellpxx) + (x - left)) * 4, &out,
             4);
    }
  }
  return 0;
}

// The state a self-referencing cell shows when nothing covers it, kept in its 4-byte vector.
[[nodiscard]] int selfref_state_get(const tament* t) {
  int st = 0;
  memcpy(&st, t->auxvector, sizeof(st));
  return st;
}
void selfref_state_set(tament* t, int st) { memcpy(t->auxvector, &st, sizeof(st)); }

// A row of cells nothing covers: its pixels as sent (plain_row), then each cell's state
// from what its run of the row holds, and at the cell's first row the animated level's copy.
[[nodiscard]] int plain_cells(kitty_blit_state* k, const uint8_t* src, int y, int cy,
                              bool firstrow) {
  sprixel* s = k->s;
  uint32_t* out = k->level == LEVEL_STATIC
                      ? k->rowbuf
                      : reinterpret_cast<uint32_t*>(k->raw) + static_cast<size_t>(y) * k->lenx;
  plain_row(k, src, out);
  if (k->level == LEVEL_STATIC && stage_pixels(k, out, k->lenx)) {
    return -1;
  }
  int cx = k->pxoffx / s->cellpxx;
  for (int x0 = 0; x0 < k->lenx; ++cx) {
    const int x1 = std::min(k->lenx, (cx + 1) * s->cellpxx - k->pxoffx);
    tament* t = &k->tam[static_cast<size_t>(cy) * s->dimx + static_cast<size_t>(cx)];
    if (firstrow && k->level == LEVEL_ANIMATED) {
      k->later[static_cast<size_t>(cy) * s->dimx + static_cast<size_t>(cx)] = 1;
    }
    bool anytrans = false;
    bool anyopaque = false;
    for (int x = x0 + (firstrow ? 1 : 0); x < x1; ++x) {
      const bool trans = (out[x] >> 24u) == 0;
      anytrans |= trans;
      anyopaque |= !trans;
    }
    if (firstrow) {
      t->state = (out[x0] >> 24u) == 0 ? SPRIXCELL_TRANSPARENT : SPRIXCELL_OPAQUE_KITTY;
    }
    if (anytrans && t->state == SPRIXCELL_OPAQUE_KITTY) {
      t->state = SPRIXCELL_MIXED_KITTY;
    }
    if (anyopaque && t->state == SPRIXCELL_TRANSPARENT) {
      t->state = SPRIXCELL_MIXED_KITTY;
    }
    x0 = x1;
  }
  return 0;
}

// The animated level's copies of the cells marked later, out of the image as sent (rows of
// lenx pixels).
[[nodiscard]] int copy_cells(kitty_blit_state* k, const uint8_t* image) {
  const sprixel* s = k->s;
  const size_t cellpx = cell_pixels(s);
  for (uint32_t cy = 0; cy < s->dimy; ++cy) {
    const int top = static_cast<int>(cy) * s->cellpxy - k->pxoffy;
    const int y0 = std::max(0, top);
    const int y1 = std::min(k->leny, top + s->cellpxy);
    for (uint32_t cx = 0; cx < s->dimx; ++cx) {
      const size_t i = static_cast<size_t>(cy) * s->dimx + cx;
      if (!k->later[i]) {
        continue;
      }
      tament* t = &k->tam[i];
      free(t->auxvector);
      t->auxvector = static_cast<uint8_t*>(malloc(cellpx * 4 + 1));
      if (t->auxvector == nullptr) {
        GX_LOG_AS(GXLOGLEVEL_ERROR, "kitty_blit_core", "got a NULL auxvec at %u/%u", cy, cx);
        return -1;
      }
      const int left = static_cast<int>(cx) * s->cellpxx - k->pxoffx;
      // Only a cell the image's edge or offset cuts has pixels to zero.
      if (y0 != top || y1 != top + s->cellpxy || left < 0 || left + s->cellpxx > k->lenx) {
        memset(t->auxvector, 0, cellpx * 4);
      }
      t->auxvector[cellpx * 4] = 0;
    }
    // Row by row, each row's pieces go to the cells it crosses.
    for (int y = y0; y < y1; ++y) {
      const uint8_t* row = image + static_cast<size_t>(y) * k->lenx * 4;
      for (uint32_t cx = 0; cx < s->dimx; ++cx) {
        const size_t i = static_cast<size_t>(cy) * s->dimx + cx;
        if (!k->later[i]) {
          continue;
        }
        const int left = static_cast<int>(cx) * s->cellpxx - k->pxoffx;
        const int x0 = std::max(0, left);
        const int x1 = std::min(k->lenx, left + s->cellpxx);
        if (x1 > x0) {
          memcpy(
              k->tam[i].auxvector + (static_cast<size_t>(y - top) * s->cellpxx + (x0 - left)) * 4,
              row + static_cast<size_t>(x0) * 4, static_cast<size_t>(x1 - x0) * 4);
        }
      }
    }
  }
  return 0;
}

// Cell states straight from the source, and whether any pixel would go out other than as it
// is (a transparent one with some alpha), for the animated level with nothing covered, no
// blending and no transparent colour.
[[nodiscard]] bool classify_cells(kitty_blit_state* k) {
  sprixel* s = k->s;
  bool changed = false;
  for (int y = 0; y < k->leny; ++y) {
    const int cy = (y + k->pxoffy) / s->cellpxy;
    const bool firstrow = y == 0 || (y + k->pxoffy) % s->cellpxy == 0;
    const uint8_t* src = k->row(y);
    // Every alpha at least 192 (both top bits set in each): the row's cells are all opaque.
    uint64_t all = ~uint64_t{0};
    int x = 0;
    for (; x + 8 <= k->lenx; x += 8) {
      uint64_t w[4];
      memcpy(w, src + static_cast<size_t>(x) * 4, sizeof(w));
      all &= w[0] & w[1] & w[2] & w[3];
    }
    for (; x < k->lenx; ++x) {
      uint32_t px;
      memcpy(&px, src + static_cast<size_t>(x) * 4, 4);
      all &= px | 0xffffffff00000000ull;
      all &= uint64_t{px} << 32u | 0xffffffffu;
    }
    const bool opaque = (all & 0xc0000000c0000000ull) == 0xc0000000c0000000ull;
    int cx = k->pxoffx / s->cellpxx;
    for (int x0 = 0; x0 < k->lenx; ++cx) {
      const int x1 = std::min(k->lenx, (cx + 1) * s->cellpxx - k->pxoffx);
      tament* t = &k->tam[static_cast<size_t>(cy) * s->dimx + static_cast<size_t>(cx)];
      bool anytrans = false;
      bool anyopaque = opaque && x1 - x0 > 1;
      bool firsttrans = false;
      for (int x = opaque ? x1 : x0; x < x1; ++x) {
        const uint32_t a = src[static_cast<size_t>(x) * 4 + 3];
        const bool trans = a < 192u;
        changed |= trans && a != 0;
        if (x == x0) {
          firsttrans = trans;
        } else {
          anytrans |= trans;
          anyopaque |= !trans;
        }
      }
      if (firstrow) {
        k->later[static_cast<size_t>(cy) * s->dimx + static_cast<size_t>(cx)] = 1;
        t->state = firsttrans ? SPRIXCELL_TRANSPARENT : SPRIXCELL_OPAQUE_KITTY;
      } else {
        anytrans |= firsttrans;
        anyopaque |= !firsttrans;
      }
      if (anytrans && t->state == SPRIXCELL_OPAQUE_KITTY) {
        t->state = SPRIXCELL_MIXED_KITTY;
      }
      if (anyopaque && t->state == SPRIXCELL_TRANSPARENT) {
        t->state = SPRIXCELL_MIXED_KITTY;
      }
      x0 = x1;
    }
  }
  return changed;
}

// Walks the pixels row by row, a cell's run of columns at a time: cell states and vectors,
// and each pixel as it is sent, into the static chunks or the raw image.
[[nodiscard]] int walk_pixels(kitty_blit_state* k) {
  sprixel* s = k->s;
  const int cellpxy = s->cellpxy;
  const int cellpxx = s->cellpxx;
  const size_t cellpx = cell_pixels(s);
  int covered_row = -1;  // the cell row last asked whether a plane covers any of its cells
  bool covered = false;
  for (int y = 0; y < k->leny; ++y) {
    const int cy = (y + k->pxoffy) / cellpxy;
    const int yin = (y + k->pxoffy) % cellpxy;
    const bool firstrow = y == 0 || yin == 0;
    const uint8_t* src = k->row(y);
    if (cy != covered_row) {
      covered_row = cy;
      covered = false;
      for (uint32_t x = 0; x < s->dimx; ++x) {
        covered |= annihilated(k->tam[static_cast<size_t>(cy) * s->dimx + x].state);
      }
    }
    if (!covered && k->level != LEVEL_SELFREF) {
      if (plain_cells(k, src, y, cy, firstrow)) {
        return -1;
      }
      continue;
    }
    int cx = k->pxoffx / cellpxx;
    int x0 = 0;
    while (x0 < k->lenx) {
      const int x1 = std::min(k->lenx, (cx + 1) * cellpxx - k->pxoffx);
      tament* t = &k->tam[static_cast<size_t>(cy) * s->dimx + static_cast<size_t>(cx)];
      const bool wiped = annihilated(t->state);
      if (firstrow) {
        // The cell's first pixel: its vector, as the level keeps it.
        if (k->level == LEVEL_ANIMATED) {
          if (save_cell_pixels(k, t, cy, cx)) {
            return -1;
          }
        } else if (k->level == LEVEL_SELFREF) {
          if (t->auxvector == nullptr) {
            t->auxvector = static_cast<uint8_t*>(calloc(4, 1));
            if (t->auxvector == nullptr) {
              GX_LOG_AS(GXLOGLEVEL_ERROR, "kitty_blit_core", "got a NULL auxvec at %d", cy);
              return -1;
            }
          }
        } else if (wiped) {
          free(t->auxvector);
          t->auxvector = static_cast<uint8_t*>(calloc(cellpx, 1));
          if (t->auxvector == nullptr) {
            return -1;
          }
        }
      }
      for (int x = x0; x < x1; ++x) {
        const uint32_t px = load_px(src + static_cast<size_t>(x) * 4);
        const bool trans = rgba_trans_p(px, k->transcolor);
        const bool first = firstrow && x == x0;
        uint32_t alpha = k->sent_alpha(px);
        if (k->level == LEVEL_STATIC) {
          if (!trans && k->group != 0) {
            alpha = k->forced;
          }
          k->group = k->group == 2 ? 0 : k->group + 1;
        }
        if (k->level == LEVEL_SELFREF) {
          // What the cell shows when nothing covers it, for the copy that brings it back.
          const int prev = first ? -1 : selfref_state_get(t);
          const sprixcell_e visible =
              trans ? (first || prev == SPRIXCELL_TRANSPARENT ? SPRIXCELL_TRANSPARENT
                                                              : SPRIXCELL_MIXED_KITTY)
                    : (first || prev == SPRIXCELL_OPAQUE_KITTY ? SPRIXCELL_OPAQUE_KITTY
                                                               : SPRIXCELL_MIXED_KITTY);
          selfref_state_set(t, visible);
        }
        if (!wiped) {
          if (trans) {
            if (first) {
              t->state = SPRIXCELL_TRANSPARENT;
            } else if (t->state == SPRIXCELL_OPAQUE_KITTY) {
              t->state = SPRIXCELL_MIXED_KITTY;
            }
          } else if (first) {
            t->state = SPRIXCELL_OPAQUE_KITTY;
          } else if (t->state == SPRIXCELL_TRANSPARENT) {
            t->state = SPRIXCELL_MIXED_KITTY;
          }
        } else {
          // A plane above covers the cell: the pixel is sent hidden and kept for later.
          if (k->level == LEVEL_STATIC) {
            t->auxvector[in_cell(s, y, x)] = static_cast<uint8_t>(alpha);
            alpha = 0;
          } else if (k->level == LEVEL_ANIMATED) {
            t->auxvector[cellpx * 4] = 1;
            alpha = 0;
          } else {
            // Frame 1 keeps the pixel for the copies back; frame 2 gets the cell wiped.
            k->any_annihilated = true;
          }
          if (trans) {
            if (first) {
              t->state = SPRIXCELL_ANNIHILATED_TRANS;
            }
          } else {
            t->state = SPRIXCELL_ANNIHILATED;
          }
        }
        const uint32_t out = with_alpha(px, alpha);
        if (k->level == LEVEL_STATIC) {
          k->stage[k->staged++] = out;
          if (k->staged == CHUNK_PIXELS && flush_chunk(k)) {
            return -1;
          }
        } else {
          memcpy(k->raw + (static_cast<size_t>(y) * static_cast<size_t>(k->lenx) + x) * 4, &out, 4);
        }
      }
      x0 = x1;
      ++cx;
    }
  }
  if (k->level == LEVEL_STATIC && k->staged != 0 && flush_chunk(k)) {
    return -1;
  }
  return 0;
}

// The animated and self-referencing transmission: the raw image, compressed when that helps.
[[nodiscard]] int write_multiframe(kitty_blit_state* k, const uint8_t* image) {
  fbuf* f = k->f;
  if (fbuf_printf(f, "\x1b_Gf=32,s=%d,v=%d,i=%u,p=1,a=t,q=2", k->lenx, k->leny, k->s->id) < 0) {
    return -1;
  }
  const size_t rawlen = static_cast<size_t>(k->leny) * static_cast<size_t>(k->lenx) * 4;
  size_t clen = 0;
  bool failed = false;
  const std::unique_ptr<uint8_t, void (*)(void*)> z(deflate_buf(image, rawlen, &clen, &failed),
                                                    free);
  if (failed) {
    return -1;
  }
  const size_t header = f->used;
  if (z ? encode_and_chunkify(f, z.get(), clen, true)
        : encode_and_chunkify(f, image, rawlen, false)) {
    return -1;
  }
  // The payload begins after the header's ";".
  const char* semi = static_cast<const char*>(memchr(f->buf + header, ';', f->used - header));
  k->parse_start = semi ? static_cast<int>(semi - f->buf) + 1 : static_cast<int>(header);
  return 0;
}

// Self-referencing: the cells covered while the image was made are wiped out of frame 2.
[[nodiscard]] int finalize_multiframe_selfref(kitty_blit_state* k) {
  sprixel* s = k->s;
  int wiped = 0;
  for (uint32_t y = 0; y < s->dimy; ++y) {
    for (uint32_t x = 0; x < s->dimx; ++x) {
      const tament* t = &k->tam[static_cast<size_t>(y) * s->dimx + x];
      if (t->state <= SPRIXCELL_MIXED_KITTY) {
        continue;
      }
      const cellrect r = cell_rect(s, static_cast<int>(y), static_cast<int>(x), k->leny, k->lenx);
      if (!r.empty()) {
        if (write_cell_wipe(k->f, s, r)) {
          return -1;
        }
        ++wiped;
      }
    }
  }
  GX_LOG_AS(GXLOGLEVEL_INFO, "finalize_multiframe_selfref", "transitively wiped %d/%u", wiped,
            s->dimy * s->dimx);
  return 0;
}

[[nodiscard]] int kitty_blit_core(gxplane* n, int linesize, const void* data, int leny, int lenx,
                                  const blitterargs* bargs, kitty_level level) {
  sprixel* s = bargs->u.pixel.spx;
  if (s == nullptr || n == nullptr || n->tam == nullptr || data == nullptr) {
    logerror("no sprixel to blit into");
    return -1;
  }
  const int pxoffy = bargs->u.pixel.pxoffy;
  const int pxoffx = bargs->u.pixel.pxoffx;
  if (!sprixel_fits(s, leny, lenx, pxoffy, pxoffx)) {
    return -1;
  }
  if (linesize % 4 != 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "write_kitty_data", "stride (%d) badly aligned", linesize);
    return -1;
  }
  if (bargs->begy < 0 || bargs->begx < 0 || linesize < 0 ||
      int64_t{linesize} < (int64_t{bargs->begx} + lenx) * 4) {
    logerror("bad source %d/%d stride %d for %d pixels", bargs->begy, bargs->begx, linesize, lenx);
    return -1;
  }
  s->animating = false;
  if (make_animating(s)) {
    return -1;
  }
  // Cells map to image pixels through the offsets from here on.
  s->pxoffy = pxoffy;
  s->pxoffx = pxoffx;
  sprixel_clear_unreached(s, n->tam, leny, lenx, nullptr);
  auto k = std::make_unique<kitty_blit_state>();
  k->level = level;
  k->s = s;
  k->tam = n->tam;
  k->data = static_cast<const uint8_t*>(data);
  k->linesize = linesize;
  k->begy = bargs->begy;
  k->begx = bargs->begx;
  k->leny = leny;
  k->lenx = lenx;
  k->pxoffy = pxoffy;
  k->pxoffx = pxoffx;
  k->transcolor = bargs->transcolor;
  k->blend = (bargs->flags & GXVISUAL_OPTION_BLEND) != 0;
  k->forced = k->blend ? 127 : 255;
  k->f = &s->glyph;
  const uint64_t pixels = uint64_t(leny) * uint64_t(lenx);
  k->chunks = static_cast<int>((pixels + CHUNK_PIXELS - 1) / CHUNK_PIXELS);
  std::unique_ptr<uint8_t, void (*)(void*)> raw(nullptr, free);
  std::unique_ptr<uint8_t, void (*)(void*)> later(nullptr, free);
  const std::unique_ptr<uint32_t, void (*)(void*)> rowbuf(
      static_cast<uint32_t*>(malloc(static_cast<size_t>(lenx) * 4)), free);
  if (!rowbuf) {
    fbuf_free(&s->glyph);
    s->animating = false;
    return -1;
  }
  k->rowbuf = rowbuf.get();
  int r = 0;
  // The image as sent: the raw buffer, or the source itself when every pixel goes out as it
  // is (animated, nothing covered, nothing blended or keyed, rows back to back).
  const uint8_t* image = nullptr;
  if (level == LEVEL_ANIMATED) {
    later.reset(static_cast<uint8_t*>(calloc(size_t{s->dimy} * s->dimx, 1)));
    k->later = later.get();
    r = later ? 0 : -1;
    bool covered = false;
    for (size_t i = 0; i < size_t{s->dimy} * s->dimx; ++i) {
      covered |= annihilated(n->tam[i].state);
    }
    if (r == 0 && !covered && !k->blend && k->transcolor == 0 &&
        int64_t{linesize} == int64_t{lenx} * 4 && !classify_cells(k.get())) {
      image = k->row(0);
    }
  }
  if (r == 0 && level != LEVEL_STATIC && image == nullptr) {
    raw.reset(static_cast<uint8_t*>(malloc(pixels * 4)));
    k->raw = raw.get();
    image = raw.get();
    r = raw ? walk_pixels(k.get()) : -1;
  } else if (r == 0 && level == LEVEL_STATIC) {
    r = walk_pixels(k.get());
  }
  if (r == 0 && level == LEVEL_ANIMATED) {
    r = copy_cells(k.get(), image);
  }
  if (r == 0 && level != LEVEL_STATIC) {
    r = write_multiframe(k.get(), image);
  }
  if (r == 0 && level == LEVEL_SELFREF && k->any_annihilated) {
    r = finalize_multiframe_selfref(k.get());
  }
  if (r == 0) {
    sprixel_mark_edges(s, leny, lenx, pxoffy, pxoffx);
    if (level == LEVEL_STATIC) {
      s->animating = false;  // the transmission stays for later edits and redraws
    }
    r = sprixel_load(s, &s->glyph, static_cast<unsigned>(leny + pxoffy),
                     static_cast<unsigned>(lenx + pxoffx), k->parse_start, SPRIXEL_UNSEEN);
  }
  if (r) {
    logerror("failed blitting kitty graphics");
    fbuf_free(&s->glyph);
    s->animating = false;
    return -1;
  }
  return 1;
}

// ---- the static level's stored transmission ----

// Where the group holding image pixel p lies in the stored transmission; null when the text
// is not as long as the image needs.
[[nodiscard]] char* static_group(sprixel* s, uint64_t p) {
  const uint64_t pixels = uint64_t(image_rows(s)) * uint64_t(image_cols(s));
  const uint64_t chunks = (pixels + CHUNK_PIXELS - 1) / CHUNK_PIXELS;
  const uint64_t c = p / CHUNK_PIXELS;
  uint64_t at = static_cast<uint64_t>(s->parse_start) + c * (CHUNK_CHARS + sizeof(ST) - 1);
  if (c > 0) {
    at += (c - 1) * (sizeof(STATIC_MIDDLE) - 1) +
          (c == chunks - 1 ? sizeof(STATIC_LAST) - 1 : sizeof(STATIC_MIDDLE) - 1);
  }
  at += (p % CHUNK_PIXELS) / 3 * 16;
  // Pixel j's alpha ends at the group's 6th, 11th or 16th character.
  constexpr uint64_t ALPHA_END[3] = {6, 11, 16};
  const uint64_t need = at + ALPHA_END[p % 3];
  if (s->glyph.buf == nullptr || need > s->glyph.used) {
    return nullptr;
  }
  return s->glyph.buf + at;
}

}  // namespace

// ==== blits ====

int kitty_blit(gxplane* n, int linesize, const void* data, int leny, int lenx,
               const blitterargs* bargs) {
  return kitty_blit_core(n, linesize, data, leny, lenx, bargs, LEVEL_STATIC);
}

int kitty_blit_animated(gxplane* n, int linesize, const void* data, int leny, int lenx,
                        const blitterargs* bargs) {
  return kitty_blit_core(n, linesize, data, leny, lenx, bargs, LEVEL_ANIMATED);
}

int kitty_blit_selfref(gxplane* n, int linesize, const void* data, int leny, int lenx,
                       const blitterargs* bargs) {
  return kitty_blit_core(n, linesize, data, leny, lenx, bargs, LEVEL_SELFREF);
}

// ==== wipes and rebuilds ====

int kitty_wipe(sprixel* s, int ycell, int xcell) {
  tament* t = sprixel_cell(s, ycell, xcell);
  const cellrect r = cell_rect(s, ycell, xcell);
  if (t == nullptr || r.empty()) {
    logerror("no kitty cell %d/%d", ycell, xcell);
    return -1;
  }
  auto* aux = static_cast<uint8_t*>(calloc(cell_pixels(s), 1));
  if (aux == nullptr) {
    return -1;
  }
  const auto cols = static_cast<uint64_t>(image_cols(s));
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      const uint64_t p = static_cast<uint64_t>(y) * cols + static_cast<uint64_t>(x);
      char* g = static_group(s, p);
      if (g == nullptr) {
        free(aux);
        logerror("transmission of sprixel %u too short for pixel %llu", s->id,
                 static_cast<unsigned long long>(p));
        return -1;
      }
      aux[in_cell(s, y, x)] = base64_alpha_get(g, static_cast<unsigned>(p % 3));
      base64_alpha_set(g, static_cast<unsigned>(p % 3), 0);
    }
  }
  free(t->auxvector);
  t->auxvector = aux;
  s->invalidated = SPRIXEL_INVALIDATED;
  return 1;
}

int kitty_rebuild(sprixel* s, int ycell, int xcell, uint8_t* auxvec) {
  tament* t = sprixel_cell(s, ycell, xcell);
  const cellrect r = cell_rect(s, ycell, xcell);
  if (t == nullptr || r.empty() || auxvec == nullptr) {
    logerror("no kitty cell %d/%d", ycell, xcell);
    return -1;
  }
  const auto cols = static_cast<uint64_t>(image_cols(s));
  bool mixed = r.clipped;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      const uint64_t p = static_cast<uint64_t>(y) * cols + static_cast<uint64_t>(x);
      char* g = static_group(s, p);
      if (g == nullptr) {
        return -1;
      }
      const uint8_t a = auxvec[in_cell(s, y, x)];
      base64_alpha_set(g, static_cast<unsigned>(p % 3), a);
      mixed |= a == 0;
    }
  }
  t->state = mixed ? SPRIXCELL_MIXED_KITTY : SPRIXCELL_OPAQUE_KITTY;
  s->invalidated = SPRIXEL_INVALIDATED;
  return 1;
}

int kitty_wipe_animation(sprixel* s, int ycell, int xcell) {
  logdebug("wiping sprixel %u at %d/%d", s->id, ycell, xcell);
  tament* t = sprixel_cell(s, ycell, xcell);
  const cellrect r = cell_rect(s, ycell, xcell);
  if (t == nullptr || r.empty()) {
    logerror("no kitty cell %d/%d", ycell, xcell);
    return -1;
  }
  if (make_animating(s) || write_cell_wipe(&s->glyph, s, r)) {
    return -1;
  }
  if (t->auxvector != nullptr) {
    t->auxvector[cell_pixels(s) * 4] = 0;
  }
  s->invalidated = SPRIXEL_INVALIDATED;
  return 1;
}

namespace {

// One frame edit putting the cell's saved pixels back into frame `edit` (made from frame
// `base` when it does not exist yet), in chunks of 768 pixels.
[[nodiscard]] int write_cell_rebuild(fbuf* f, const sprixel* s, const cellrect& r,
                                     const uint8_t* auxvec, int base, int edit) {
  const size_t w = static_cast<size_t>(r.w());
  const size_t total = static_cast<size_t>(r.h()) * w;
  // The rectangle's pixels in order, out of the vector's rows of cellpxx.
  const std::unique_ptr<uint8_t, void (*)(void*)> px(static_cast<uint8_t*>(malloc(total * 4)),
                                                     free);
  if (!px) {
    return -1;
  }
  for (int y = r.y0; y < r.y1; ++y) {
    memcpy(px.get() + static_cast<size_t>(y - r.y0) * w * 4, auxvec + in_cell(s, y, r.x0) * 4,
           w * 4);
  }
  const size_t chunks = (total + CHUNK_PIXELS - 1) / CHUNK_PIXELS;
  for (size_t c = 0; c < chunks; ++c) {
    const bool last = c == chunks - 1;
    int hr = 0;
    if (c == 0) {
      hr = fbuf_printf(f, "\x1b_Ga=f,x=%d,y=%d,s=%d,v=%d,i=%u,X=1,c=%d,r=%d,%s;", r.x0, r.y0, r.w(),
                       r.h(), s->id, base, edit, last ? "q=2" : "m=1");
    } else {
      hr = fbuf_printf(f, "\x1b_G%sm=%d;", last ? "q=2," : "", last ? 0 : 1);
    }
    const size_t from = c * CHUNK_PIXELS;
    const size_t count = std::min<size_t>(CHUNK_PIXELS, total - from);
    if (hr < 0 || put_base64(f, px.get() + from * 4, count * 4) || fbuf_puts(f, ST) < 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace

int kitty_rebuild_animation(sprixel* s, int ycell, int xcell, uint8_t* auxvec) {
  logdebug("rebuilding sprixel %u %d at %d/%d", s->id, static_cast<int>(s->invalidated), ycell,
           xcell);
  tament* t = sprixel_cell(s, ycell, xcell);
  if (t == nullptr || auxvec == nullptr || make_animating(s)) {
    return -1;
  }
  const cellrect r = cell_rect(s, ycell, xcell);
  if (r.empty()) {
    s->invalidated = SPRIXEL_INVALIDATED;
    return 0;
  }
  logdebug("placing %d/%d at %d/%d", r.h(), r.w(), r.y0, r.x0);
  const size_t cellpx = cell_pixels(s);
  // Covered when the image was made, the cell is missing from frame 1 too: both frames get
  // it back (frame 2 is made from frame 1 when no wipe has made it yet).
  if (auxvec[cellpx * 4] != 0 && write_cell_rebuild(&s->glyph, s, r, auxvec, 2, 1)) {
    return -1;
  }
  if (write_cell_rebuild(&s->glyph, s, r, auxvec, 1, 2)) {
    return -1;
  }
  auxvec[cellpx * 4] = 0;
  sprixcell_e st = SPRIXCELL_TRANSPARENT;
  bool first = true;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      const bool opaque = auxvec[in_cell(s, y, x) * 4 + 3] != 0;
      if (first) {
        st = opaque ? SPRIXCELL_OPAQUE_KITTY : SPRIXCELL_TRANSPARENT;
        first = false;
      } else if ((st == SPRIXCELL_OPAQUE_KITTY) != opaque) {
        st = SPRIXCELL_MIXED_KITTY;
      }
    }
  }
  if (st == SPRIXCELL_OPAQUE_KITTY && r.clipped) {
    st = SPRIXCELL_MIXED_KITTY;
  }
  t->state = st;
  s->invalidated = SPRIXEL_INVALIDATED;
  return 0;
}

int kitty_wipe_selfref(sprixel* s, int ycell, int xcell) {
  tament* t = sprixel_cell(s, ycell, xcell);
  const cellrect r = cell_rect(s, ycell, xcell);
  if (t == nullptr || r.empty() || make_animating(s)) {
    logerror("no kitty cell %d/%d", ycell, xcell);
    return -1;
  }
  logdebug("Wiping sprixel %u at %d/%d auxvec: %p state: %d", s->id, ycell, xcell,
           static_cast<void*>(t->auxvector), static_cast<int>(t->state));
  if (t->auxvector == nullptr) {
    t->auxvector = static_cast<uint8_t*>(calloc(4, 1));
    if (t->auxvector == nullptr) {
      return -1;
    }
  }
  if (write_cell_wipe(&s->glyph, s, r)) {
    return -1;
  }
  selfref_state_set(t, t->state);
  s->invalidated = SPRIXEL_INVALIDATED;
  return 1;
}

int kitty_rebuild_selfref(sprixel* s, int ycell, int xcell, uint8_t* auxvec) {
  tament* t = sprixel_cell(s, ycell, xcell);
  const cellrect r = cell_rect(s, ycell, xcell);
  if (t == nullptr || auxvec == nullptr || make_animating(s)) {
    return -1;
  }
  logdebug("rematerializing %u at %d/%d (%dx%d)", s->id, ycell, xcell, r.h(), r.w());
  if (!r.empty() &&
      fbuf_printf(&s->glyph, "\x1b_Ga=c,x=%d,y=%d,X=%d,Y=%d,w=%d,h=%d,i=%u,r=1,c=2,q=2;\x1b\\",
                  r.x0, r.y0, r.x0, r.y0, r.w(), r.h(), s->id) < 0) {
    return -1;
  }
  const int st = selfref_state_get(t);
  t->state = st >= SPRIXCELL_TRANSPARENT && st <= SPRIXCELL_MIXED_KITTY
                 ? static_cast<sprixcell_e>(st)
                 : SPRIXCELL_MIXED_KITTY;
  s->invalidated = SPRIXEL_INVALIDATED;
  return 0;
}

uint8_t* kitty_trans_auxvec(const tinfo* ti) {
  const size_t cellpx = size_t{ti->cellpixy} * ti->cellpixx;
  return static_cast<uint8_t*>(calloc(cellpx ? cellpx : 1, 1));
}

// ==== drawing, placing, removing ====

int kitty_draw(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff) {
  // The transmission only uploads the image: commit or move places it.
  (void)ti;
  (void)p;
  logdebug("dumping %llub for %u at %d %d", static_cast<unsigned long long>(s->glyph.used), s->id,
           yoff, xoff);
  if (s->glyph.used > INT_MAX || fbuf_putn(f, s->glyph.buf, s->glyph.used) < 0) {
    return -1;
  }
  const auto bytes = static_cast<int>(s->glyph.used);
  if (s->animating) {
    // One-shot commands are sent once.
    s->animating = false;
    fbuf_free(&s->glyph);
  }
  s->invalidated = SPRIXEL_LOADED;
  return bytes;
}

namespace {

// "a=p" for the sprixel's image: placed at the cursor, its pixel offsets within the cell,
// without moving the cursor (C=1) when noscroll.
[[nodiscard]] int write_placement(fbuf* f, const sprixel* s, unsigned noscroll) {
  const char* c1 = noscroll ? ",C=1" : "";
  if (s->pxoffx || s->pxoffy) {
    return fbuf_printf(f, "\x1b_Ga=p,i=%u,p=1,X=%u,Y=%u%s,q=2\x1b\\", s->id,
                       static_cast<unsigned>(s->pxoffx), static_cast<unsigned>(s->pxoffy), c1) < 0
               ? -1
               : 0;
  }
  return fbuf_printf(f, "\x1b_Ga=p,i=%u,p=1,q=2%s\x1b\\", s->id, c1) < 0 ? -1 : 0;
}

}  // namespace

int kitty_commit(fbuf* f, sprixel* s, unsigned noscroll) {
  loginfo("Committing Kitty graphic id %u", s->id);
  const int r = write_placement(f, s, noscroll);
  s->invalidated = SPRIXEL_QUIESCENT;
  return r;
}

int kitty_move(sprixel* s, fbuf* f, unsigned noscroll, int yoff, int xoff) {
  s->invalidated = SPRIXEL_QUIESCENT;
  if (s->n == nullptr || s->n->pile == nullptr || s->n->pile->gx == nullptr) {
    return -1;
  }
  const int y = s->n->absy + yoff;
  const int x = s->n->absx + xoff;
  logdebug("moving %u to %d %d", s->id, y, x);
  if (goto_location(s->n->pile->gx, f, y, x, nullptr)) {
    return -1;
  }
  return write_placement(f, s, noscroll);
}

int kitty_remove(int id, fbuf* f) {
  loginfo("Removing graphic %u", static_cast<unsigned>(id));
  return fbuf_printf(f, "\x1b_Ga=d,d=I,i=%d\x1b\\", id) < 0 ? -1 : 0;
}

int kitty_scrub(gxpile* p, sprixel* s) {
  sprixel_old_area(p, s, [s](crender* r, int, int, int row, int col) {
    if (r->sprixel != nullptr) {
      return;
    }
    const tament* t = sprixel_cell(s, row, col);
    if (s->n == nullptr || s->invalidated == SPRIXEL_MOVED ||
        (t != nullptr && t->state == SPRIXCELL_OPAQUE_KITTY)) {
      r->s.damaged = 1;
    }
  });
  return 0;
}

int kitty_clear_all(fbuf* f) { return fbuf_puts(f, "\x1b_Ga=d,q=2\x1b\\") < 0 ? -1 : 0; }

sprixel* kitty_recycle(gxplane* n) {
  sprixel* old = n->sprite;
  const glyphane* gx = plane_context(n);
  if (old == nullptr || gx == nullptr) {
    return nullptr;
  }
  // The terminal still shows the old image under its identifier: the next frame removes
  // it, while the new bitmap gets an identifier of its own.
  const auto dimy = static_cast<int>(old->dimy);
  const auto dimx = static_cast<int>(old->dimx);
  sprixel_hide(old);
  return sprixel_alloc(&gx->tcache, n, dimy, dimx);
}
