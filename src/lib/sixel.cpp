// sixel.cpp: the sixel back end: quantising a bitmap to the terminal's colour registers, the
// colour-separated map kept in the sprixel, the DEC sixel text, and the operations that knock
// cells out of the image and put them back. The sprixel machinery lives in sprite.cpp.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "blitset.h"
#include "fbuf.h"
#include "internal.h"
#include "logging.h"
#include "render.h"
#include "sprite.h"
#include "termdesc.h"

namespace {

constexpr int SIXEL_MAX_REGISTERS = 256;
constexpr int COARSE_KEYS = 64;  // two bits of each of red, green and blue

// The header's P2: 1 leaves pixels no colour paints as they were (transparency).
typedef enum {
  SIXEL_P2_ALLOPAQUE = 0,
  SIXEL_P2_TRANS = 1,
} sixel_p2_e;

// What one colour gathered, for its register's value and for splitting it.
struct cdetails {
  int64_t sums[3] = {};  // red, green, blue, 0 to 255 each
  int32_t count = 0;     // pixels
  uint8_t hi[3] = {};    // the highest red, green, blue seen, in percent
  uint8_t lo[3] = {};    // the lowest, in percent
};

// The working set of one encoding.
struct sixeltable {
  sixelmap* map = nullptr;
  cdetails* deets = nullptr;  // one per colour register
  int colorregs = 0;          // registers available
  sixel_p2_e p2 = SIXEL_P2_ALLOPAQUE;
};

// A channel value (0 to 255) in percent, truncated.
constexpr auto PERCENT = [] {
  struct table {
    uint8_t v[256];
  } t{};
  for (int i = 0; i < 256; ++i) {
    t.v[i] = static_cast<uint8_t>(i * 100 / 255);
  }
  return t;
}();

// The coarse key of a channel: its top two bits in percent (0, 25, 50 or 75).
[[nodiscard]] constexpr uint8_t coarse(unsigned c) {
  return static_cast<uint8_t>((c & 0xc0u) * 100 / 255);
}

// The coarse keys in byte-string order are the order of this index.
[[nodiscard]] constexpr unsigned coarse_index(uint32_t px) {
  return (px & 0xc0u) >> 2u | (px & 0xc000u) >> 12u | (px & 0xc00000u) >> 22u;
}

[[nodiscard]] uint32_t load_px(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof(v));
  return v;
}

[[nodiscard]] bool annihilated(sprixcell_e st) {
  return st == SPRIXCELL_ANNIHILATED || st == SPRIXCELL_ANNIHILATED_TRANS;
}

[[nodiscard]] bool opaque_or_mixed(sprixcell_e st) {
  return st == SPRIXCELL_OPAQUE_SIXEL || st == SPRIXCELL_MIXED_SIXEL ||
         st == SPRIXCELL_OPAQUE_KITTY || st == SPRIXCELL_MIXED_KITTY;
}

void update_deets(cdetails* d, uint32_t px) {
  const unsigned c[3] = {px & 0xffu, (px >> 8u) & 0xffu, (px >> 16u) & 0xffu};
  for (int i = 0; i < 3; ++i) {
    d->sums[i] += c[i];
    const uint8_t pc = PERCENT.v[c[i]];
    if (d->count == 0) {
      d->hi[i] = pc;
      d->lo[i] = pc;
    } else if (pc > d->hi[i]) {
      d->hi[i] = pc;
    } else if (pc < d->lo[i]) {
      d->lo[i] = pc;
    }
  }
  ++d->count;
}

// ---- the map ----

// A map of colorregs zeroed planes for lenx x leny pixels; null (logged) when a size
// overflows or memory runs out.
[[nodiscard]] sixelmap* sixelmap_create(int colorregs, int leny, int lenx) {
  const size_t bands = (static_cast<size_t>(leny) + 5) / 6;
  size_t count = 0;
  size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(lenx), bands, &count) || count > INT_MAX ||
      __builtin_mul_overflow(count, static_cast<size_t>(colorregs), &bytes) ||
      bytes > PTRDIFF_MAX) {
    logerror("a sixel map of %dx%d with %d colours is too large", leny, lenx, colorregs);
    return nullptr;
  }
  auto* map = static_cast<sixelmap*>(calloc(1, sizeof(sixelmap)));
  if (map == nullptr) {
    return nullptr;
  }
  map->sixelcount = static_cast<int>(count);
  map->data = static_cast<uint8_t*>(calloc(bytes, 1));
  map->table = static_cast<uint8_t*>(calloc(static_cast<size_t>(colorregs), 4));
  if (map->data == nullptr || map->table == nullptr) {
    sixelmap_free(map);
    return nullptr;
  }
  return map;
}

// Keeps only the planes and table entries of the colours in use.
void sixelmap_trim(sixelmap* map) {
  const size_t bytes = static_cast<size_t>(map->colors) * static_cast<size_t>(map->sixelcount);
  if (void* d = realloc(map->data, bytes)) {
    map->data = static_cast<uint8_t*>(d);
  }
  if (void* t = realloc(map->table, static_cast<size_t>(map->colors) * 4)) {
    map->table = static_cast<uint8_t*>(t);
  }
}

[[nodiscard]] uint8_t* plane_of(const sixelmap* map, unsigned k) {
  return map->data + static_cast<size_t>(k) * static_cast<size_t>(map->sixelcount);
}

// ---- extraction ----

// What one pixel does to its cell's state and refresh flag.
void update_rmatrix(tament* t, uint8_t* refresh, bool first, bool trans, sixeltable* st) {
  if (annihilated(t->state)) {
    if (first) {
      *refresh = t->state == SPRIXCELL_ANNIHILATED;
      free(t->auxvector);
      t->auxvector = nullptr;
    }
    if (!trans) {
      t->state = SPRIXCELL_ANNIHILATED;
    } else if (first) {
      t->state = SPRIXCELL_ANNIHILATED_TRANS;
    }
    st->p2 = SIXEL_P2_TRANS;
    return;
  }
  if (trans) {
    if (first) {
      *refresh = opaque_or_mixed(t->state);
      t->state = SPRIXCELL_TRANSPARENT;
    } else if (t->state == SPRIXCELL_OPAQUE_SIXEL) {
      t->state = SPRIXCELL_MIXED_SIXEL;
    }
    st->p2 = SIXEL_P2_TRANS;
    return;
  }
  if (first) {
    *refresh = opaque_or_mixed(t->state);
    t->state = SPRIXCELL_OPAQUE_SIXEL;
  } else if (t->state == SPRIXCELL_TRANSPARENT) {
    t->state = SPRIXCELL_MIXED_SIXEL;
  }
}

// The pixels the encoder reads.
struct source {
  const uint8_t* data;
  int linesize;
  int begy, begx;
  int leny, lenx;
  uint32_t transcolor;
  [[nodiscard]] const uint8_t* row(int y) const {
    return data + static_cast<int64_t>(begy + y) * linesize + static_cast<int64_t>(begx) * 4;
  }
};

// Puts coarse key idx into the ordered table: its colour index, or -1 when the table is full.
[[nodiscard]] int insert_color(sixeltable* st, unsigned idx) {
  sixelmap* map = st->map;
  if (map->colors >= st->colorregs) {
    logerror("colour table full at %d registers", st->colorregs);
    return -1;
  }
  const uint8_t key[3] = {coarse((idx >> 4u) << 6u), coarse(((idx >> 2u) & 3u) << 6u),
                          coarse((idx & 3u) << 6u)};
  // The table's first colors entries are ordered by their key bytes (binary search).
  int lo = 0;
  int hi = map->colors;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (memcmp(map->table + mid * 4, key, 3) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  memmove(map->table + (lo + 1) * 4, map->table + lo * 4,
          static_cast<size_t>(map->colors - lo) * 4);
  uint8_t* e = map->table + lo * 4;
  memcpy(e, key, 3);
  e[3] = static_cast<uint8_t>(map->colors);
  return map->colors++;
}

// Walks the pixels band by band, column by column, row by row: cell states and refresh
// flags, the coarse colours and their bits. 0, or -1 when the registers run out.
[[nodiscard]] int extract_color_table(const source& src, sixeltable* st, sprixel* s, tament* tam) {
  sixelmap* map = st->map;
  int16_t lut[COARSE_KEYS];  // colour index of each coarse key; -1: none yet
  std::fill(std::begin(lut), std::end(lut), int16_t{-1});
  const int cellpxy = s->cellpxy;
  const int cellpxx = s->cellpxx;
  const uint32_t dimx = s->dimx;
  const int bands = (src.leny + 5) / 6;
  for (int band = 0; band < bands; ++band) {
    const int r0 = band * 6;
    const int rows = std::min(6, src.leny - r0);
    const uint8_t* rowp[6];
    tament* rowcells[6];
    uint8_t* rowrefresh[6];
    bool rowfirst[6];
    for (int i = 0; i < rows; ++i) {
      const int y = r0 + i;
      rowp[i] = src.row(y);
      const size_t cy = static_cast<size_t>(y / cellpxy);
      rowcells[i] = tam + cy * dimx;
      rowrefresh[i] = s->needs_refresh + cy * dimx;
      rowfirst[i] = y % cellpxy == 0;
    }
    const size_t bandoff = static_cast<size_t>(band) * static_cast<size_t>(src.lenx);
    int cx = 0;
    int incell = 0;  // column within the cell
    for (int x = 0; x < src.lenx; ++x) {
      for (int i = 0; i < rows; ++i) {
        const uint32_t px = load_px(rowp[i] + static_cast<size_t>(x) * 4);
        const bool trans = rgba_trans_p(px, src.transcolor);
        update_rmatrix(rowcells[i] + cx, rowrefresh[i] + cx, rowfirst[i] && incell == 0, trans, st);
        if (trans) {
          continue;
        }
        const unsigned idx = coarse_index(px);
        int k = lut[idx];
        if (k < 0) {
          k = insert_color(st, idx);
          if (k < 0) {
            return -1;
          }
          lut[idx] = static_cast<int16_t>(k);
        }
        plane_of(map, static_cast<unsigned>(k))[bandoff + static_cast<size_t>(x)] |=
            static_cast<uint8_t>(1u << i);
        update_deets(&st->deets[k], px);
      }
      if (++incell == cellpxx) {
        incell = 0;
        ++cx;
      }
    }
  }
  return 0;
}

// ---- refinement ----

// Moves the pixels of colour k above thresh in channel ch to the new colour nk, recounting
// both. Only k's own bits are walked.
void split_color(const source& src, sixeltable* st, unsigned k, unsigned nk, int ch,
                 uint8_t thresh) {
  sixelmap* map = st->map;
  uint8_t* from = plane_of(map, k);
  uint8_t* to = plane_of(map, nk);
  st->deets[k] = cdetails{};
  st->deets[nk] = cdetails{};
  const int bands = (src.leny + 5) / 6;
  const int shift = ch * 8;
  for (int band = 0; band < bands; ++band) {
    uint8_t* f = from + static_cast<size_t>(band) * static_cast<size_t>(src.lenx);
    uint8_t* t = to + (f - from);
    int x = 0;
    while (x < src.lenx) {
      // Eight bytes of nothing at a time.
      if (x + 8 <= src.lenx) {
        uint64_t w;
        memcpy(&w, f + x, sizeof(w));
        if (w == 0) {
          x += 8;
          continue;
        }
      }
      uint8_t bits = f[x];
      while (bits) {
        const int i = __builtin_ctz(bits);
        bits &= static_cast<uint8_t>(bits - 1);
        const uint32_t px = load_px(src.row(band * 6 + i) + static_cast<size_t>(x) * 4);
        if (PERCENT.v[(px >> shift) & 0xffu] > thresh) {
          f[x] &= static_cast<uint8_t>(~(1u << i));
          t[x] |= static_cast<uint8_t>(1u << i);
          update_deets(&st->deets[nk], px);
        } else {
          update_deets(&st->deets[k], px);
        }
      }
      ++x;
    }
  }
}

// Splits the most populous colours along their widest channel until the registers are
// used up or nothing more splits.
void refine_color_table(const source& src, sixeltable* st) {
  sixelmap* map = st->map;
  const int64_t crowd = int64_t{src.leny} * src.lenx / st->colorregs;
  while (map->colors < st->colorregs && map->colors > 0) {
    bool split = false;
    const int passend = map->colors;
    for (int pos = 0; pos < passend; ++pos) {
      const unsigned k = map->table[pos * 4 + 3];
      const cdetails* d = &st->deets[k];
      if (d->count <= crowd) {
        continue;
      }
      const int rs = d->hi[0] - d->lo[0];
      const int gs = d->hi[1] - d->lo[1];
      const int bs = d->hi[2] - d->lo[2];
      int ch = 2;
      if (gs >= rs && gs >= bs) {
        ch = 1;
      } else if (rs >= gs && rs >= bs) {
        ch = 0;
      }
      const int spread = d->hi[ch] - d->lo[ch];
      if (spread <= 2) {
        continue;
      }
      const auto thresh = static_cast<uint8_t>(d->lo[ch] + spread / 2);
      const auto nk = static_cast<unsigned>(map->colors);
      uint8_t* e = map->table + nk * 4;
      memcpy(e, map->table + pos * 4, 3);
      e[3] = static_cast<uint8_t>(nk);
      split_color(src, st, k, nk, ch, thresh);
      split = true;
      if (++map->colors == st->colorregs) {
        return;
      }
    }
    if (!split) {
      return;
    }
  }
}

// ---- the text ----

// Appends the decimal n at p; the new end.
char* put_decimal(char* p, unsigned n) {
  char tmp[12];
  int len = 0;
  do {
    tmp[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  while (len) {
    *p++ = tmp[--len];
  }
  return p;
}

// One run of count sixels of value byte: the character once or twice, or "!" and the count.
char* put_run(char* p, uint8_t byte, unsigned count) {
  const char c = static_cast<char>(byte + 63);
  if (count >= 3) {
    *p++ = '!';
    p = put_decimal(p, count);
    *p++ = c;
  } else {
    *p++ = c;
    if (count == 2) {
      *p++ = c;
    }
  }
  return p;
}

[[nodiscard]] int write_sixel_header(fbuf* f, sixel_p2_e p2, int lenx, int leny) {
  // DECSIXEL: P1 0 (aspect 2:1, overridden by the raster attributes), P2, P3 0; then DECGRA
  // with a 1:1 aspect and the image's size.
  return fbuf_printf(f, "\x1bP0;%d;0q\"1;1;%d;%d", static_cast<int>(p2), lenx, leny) < 0 ? -1 : 0;
}

[[nodiscard]] int write_sixel_creg(fbuf* f, const sixeltable* st) {
  const sixelmap* map = st->map;
  for (int n = 0; n < map->colors; ++n) {
    const cdetails* d = &st->deets[map->table[n * 4 + 3]];
    const int64_t count = d->count > 0 ? d->count : 1;
    const auto r = static_cast<int>(d->sums[0] * 100 / count / 255);
    const auto g = static_cast<int>(d->sums[1] * 100 / count / 255);
    const auto b = static_cast<int>(d->sums[2] * 100 / count / 255);
    if (fbuf_printf(f, "#%d;2;%d;%d;%d", n, r, g, b) < 0) {
      return -1;
    }
  }
  return 0;
}

// The sixel bands of the map (none without one), lenx columns each, run-length encoded,
// ended by ST.
[[nodiscard]] int write_sixel_payload(fbuf* f, int lenx, int bands, const sixelmap* map) {
  const int colors = map ? map->colors : 0;
  for (int band = 0; band < bands; ++band) {
    if (band && fbuf_putc(f, '-') < 0) {  // DECGNL: the next band
      return -1;
    }
    bool wrote = false;
    for (int n = 0; n < colors; ++n) {
      const uint8_t* row = plane_of(map, map->table[n * 4 + 3]) +
                           static_cast<size_t>(band) * static_cast<size_t>(lenx);
      int end = lenx;
      while (end >= 8) {
        uint64_t w;
        memcpy(&w, row + end - 8, sizeof(w));
        if (w != 0) {
          break;
        }
        end -= 8;
      }
      while (end > 0 && row[end - 1] == 0) {
        --end;
      }
      if (end == 0) {
        continue;  // the colour's only run would be the omitted final one of nothing
      }
      // Each byte writes at most one character, runs of three or more fewer than three.
      if (fbuf_reserve(f, static_cast<size_t>(end) + 16)) {
        return -1;
      }
      char* p = f->buf + f->used;
      if (wrote) {
        *p++ = '$';  // DECGCR: back to the band's first column for the next colour
      }
      wrote = true;
      *p++ = '#';
      p = put_decimal(p, static_cast<unsigned>(n));
      int x = 0;
      while (x < end) {
        const uint8_t b = row[x];
        int run = 1;
        while (x + run < end && row[x + run] == b) {
          ++run;
        }
        p = put_run(p, b, static_cast<unsigned>(run));
        x += run;
      }
      f->used = static_cast<uint64_t>(p - f->buf);
    }
  }
  return fbuf_puts(f, "\x1b\\") < 0 ? -1 : 0;
}

// The cell's pixel rectangle, clipped to the image: rows [*y0, *y1), columns [*x0, *x1).
void cell_rect(const sprixel* s, int ycell, int xcell, int* y0, int* y1, int* x0, int* x1) {
  *y0 = ycell * s->cellpxy;
  *y1 = std::min((ycell + 1) * s->cellpxy, s->pixy);
  *x0 = xcell * s->cellpxx;
  *x1 = std::min((xcell + 1) * s->cellpxx, s->pixx);
}

[[nodiscard]] int sixel_blit_inner(const source& src, sixeltable* st, sprixel* s, tament* tam,
                                   fbuf* text, int* outleny) {
  if (extract_color_table(src, st, s, tam)) {
    return -1;
  }
  sprixel_clear_unreached(s, tam, src.leny, src.lenx, s->needs_refresh);
  // A cell the image now covers wholly needs nothing redrawn beneath it.
  for (size_t i = 0; i < size_t{s->dimy} * s->dimx; ++i) {
    if (tam[i].state == SPRIXCELL_OPAQUE_SIXEL) {
      s->needs_refresh[i] = 0;
    }
  }
  refine_color_table(src, st);
  int leny = src.leny;
  if (leny % 6 != 0) {
    leny += 6 - leny % 6;
    st->p2 = SIXEL_P2_TRANS;
  }
  if (fbuf_init(text) || write_sixel_header(text, st->p2, src.lenx, leny) ||
      write_sixel_creg(text, st)) {
    return -1;
  }
  const auto parse_start = static_cast<int>(text->used);
  if (write_sixel_payload(text, src.lenx, leny / 6, st->map)) {
    return -1;
  }
  *outleny = leny;
  return parse_start;
}

}  // namespace

// ==== the blit ====

int sixel_blit(gxplane* n, int linesize, const void* data, int leny, int lenx,
               const blitterargs* bargs) {
  sprixel* s = bargs->u.pixel.spx;
  if (s == nullptr || n == nullptr || n->tam == nullptr || data == nullptr) {
    logerror("no sprixel to blit into");
    return -1;
  }
  const int64_t rounded = (int64_t{leny} + 5) / 6 * 6;
  if (!sprixel_fits(s, rounded, lenx, 0, 0)) {
    return -1;
  }
  if (bargs->begy < 0 || bargs->begx < 0 || linesize < 0 ||
      int64_t{linesize} < (int64_t{bargs->begx} + lenx) * 4) {
    logerror("bad source %d/%d stride %d for %d pixels", bargs->begy, bargs->begx, linesize, lenx);
    return -1;
  }
  const int colorregs = std::min(bargs->u.pixel.colorregs, SIXEL_MAX_REGISTERS);
  if (colorregs <= 0) {
    logerror("no colour registers");
    return -1;
  }
  sixeltable st;
  st.colorregs = colorregs;
  st.map = sixelmap_create(colorregs, leny, lenx);
  st.deets = static_cast<cdetails*>(calloc(static_cast<size_t>(colorregs), sizeof(cdetails)));
  const size_t cells = size_t{s->dimy} * s->dimx;
  free(s->needs_refresh);
  s->needs_refresh = static_cast<uint8_t*>(calloc(cells, 1));
  const source src = {static_cast<const uint8_t*>(data),
                      linesize,
                      bargs->begy,
                      bargs->begx,
                      leny,
                      lenx,
                      bargs->transcolor};
  fbuf text{};
  int outleny = 0;
  int parse_start = -1;
  if (st.map != nullptr && st.deets != nullptr && s->needs_refresh != nullptr) {
    parse_start = sixel_blit_inner(src, &st, s, n->tam, &text, &outleny);
  }
  if (parse_start >= 0) {
    sprixel_mark_edges(s, outleny, lenx, 0, 0);
    if (sprixel_load(s, &text, static_cast<unsigned>(outleny), static_cast<unsigned>(lenx),
                     parse_start, SPRIXEL_INVALIDATED)) {
      parse_start = -1;
    }
  }
  free(st.deets);
  if (parse_start < 0) {
    sixelmap_free(st.map);
    fbuf_free(&text);
    free(s->needs_refresh);
    s->needs_refresh = nullptr;
    return -1;
  }
  if (st.map->colors == 0) {
    sixelmap_free(st.map);
    st.map = nullptr;
  } else {
    sixelmap_trim(st.map);
  }
  sixelmap_free(s->smap);
  s->smap = st.map;
  // Glyphs above still cover some cells: the new image must not show through them.
  for (uint32_t y = 0; y < s->dimy; ++y) {
    for (uint32_t x = 0; x < s->dimx; ++x) {
      if (n->tam[static_cast<size_t>(y) * s->dimx + x].state == SPRIXCELL_ANNIHILATED &&
          sixel_wipe(s, static_cast<int>(y), static_cast<int>(x))) {
        return -1;
      }
    }
  }
  return 1;
}

// ==== the back-end operations ====

int sixel_wipe(sprixel* s, int ycell, int xcell) {
  tament* t = sprixel_cell(s, ycell, xcell);
  if (t == nullptr) {
    logerror("no sixel cell %d/%d", ycell, xcell);
    return -1;
  }
  const size_t cellpx = static_cast<size_t>(s->cellpxy) * static_cast<size_t>(s->cellpxx);
  auto* aux = static_cast<uint8_t*>(malloc(cellpx * 2));
  if (aux == nullptr) {
    return -1;
  }
  memset(aux, 0, cellpx);
  memset(aux + cellpx, 0xff, cellpx);
  int y0, y1, x0, x1;
  cell_rect(s, ycell, xcell, &y0, &y1, &x0, &x1);
  const sixelmap* map = s->smap;
  if (map != nullptr && y0 < y1 && x0 < x1 && s->pixx > 0) {
    for (int n = 0; n < map->colors; ++n) {
      uint8_t* plane = plane_of(map, map->table[n * 4 + 3]);
      for (int band = y0 / 6; band <= (y1 - 1) / 6; ++band) {
        // The bits of the band's rows that lie inside the cell.
        uint8_t mask = 0;
        for (int i = 0; i < 6; ++i) {
          const int y = band * 6 + i;
          if (y >= y0 && y < y1) {
            mask |= static_cast<uint8_t>(1u << i);
          }
        }
        uint8_t* row = plane + static_cast<size_t>(band) * static_cast<size_t>(s->pixx);
        for (int x = x0; x < x1; ++x) {
          uint8_t bits = row[x] & mask;
          if (bits == 0) {
            continue;
          }
          row[x] &= static_cast<uint8_t>(~mask);
          s->wipes_outstanding = true;
          while (bits) {
            const int i = __builtin_ctz(bits);
            bits &= static_cast<uint8_t>(bits - 1);
            const size_t idx = static_cast<size_t>(band * 6 + i - y0) * s->cellpxx + (x - x0);
            aux[idx] = static_cast<uint8_t>(n);
            aux[cellpx + idx] = 0;
          }
        }
      }
    }
  }
  // Wiped pixels are left unpainted, showing what lies beneath.
  if (s->glyph.used > 4) {
    s->glyph.buf[4] = '1';
  }
  free(t->auxvector);
  t->auxvector = aux;
  if (s->n != nullptr) {
    sprixel_invalidate(s, s->n->absy, s->n->absx);
  }
  return 0;
}

int sixel_rebuild(sprixel* s, int ycell, int xcell, uint8_t* auxvec) {
  tament* t = sprixel_cell(s, ycell, xcell);
  if (t == nullptr || auxvec == nullptr) {
    logerror("no sixel cell %d/%d", ycell, xcell);
    return -1;
  }
  s->wipes_outstanding = true;
  const size_t cellpx = static_cast<size_t>(s->cellpxy) * static_cast<size_t>(s->cellpxx);
  int y0, y1, x0, x1;
  cell_rect(s, ycell, xcell, &y0, &y1, &x0, &x1);
  const sixelmap* map = s->smap;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t idx = static_cast<size_t>(y - y0) * s->cellpxx + (x - x0);
      const unsigned n = auxvec[idx];
      if (auxvec[cellpx + idx] != 0 || map == nullptr || n >= static_cast<unsigned>(map->colors)) {
        continue;
      }
      uint8_t* plane = plane_of(map, map->table[n * 4 + 3]);
      plane[static_cast<size_t>(y / 6) * static_cast<size_t>(s->pixx) + x] |=
          static_cast<uint8_t>(1u << (y % 6));
    }
  }
  size_t transparent = 0;
  for (size_t i = 0; i < cellpx; ++i) {
    transparent += auxvec[cellpx + i] != 0;
  }
  t->state = transparent == cellpx ? SPRIXCELL_TRANSPARENT
             : transparent         ? SPRIXCELL_MIXED_SIXEL
                                   : SPRIXCELL_OPAQUE_SIXEL;
  return 1;
}

void sixel_refresh(gxpile* p, sprixel* s) {
  if (s->needs_refresh == nullptr) {
    return;
  }
  if (s->n != nullptr && p->crender != nullptr) {
    for (uint32_t y = 0; y < s->dimy; ++y) {
      const int64_t py = int64_t{s->n->absy} + y;
      for (uint32_t x = 0; x < s->dimx; ++x) {
        const int64_t px = int64_t{s->n->absx} + x;
        if (s->needs_refresh[static_cast<size_t>(y) * s->dimx + x] && py >= 0 && px >= 0 &&
            py < p->dimy && px < p->dimx) {
          p->crender[static_cast<size_t>(py) * p->dimx + static_cast<size_t>(px)].s.damaged = 1;
        }
      }
    }
  }
  free(s->needs_refresh);
  s->needs_refresh = nullptr;
}

int sixel_scrub(gxpile* p, sprixel* s) {
  loginfo("%d state %d at %d/%d (%d/%d)", static_cast<int>(s->id), static_cast<int>(s->invalidated),
          s->movedfromy, s->movedfromx, static_cast<int>(s->dimy), static_cast<int>(s->dimx));
  if (p->crender == nullptr) {
    return 1;
  }
  for (uint32_t yy = 0; yy < s->dimy; ++yy) {
    const int64_t y = int64_t{s->movedfromy} + yy;
    for (uint32_t xx = 0; xx < s->dimx; ++xx) {
      const int64_t x = int64_t{s->movedfromx} + xx;
      if (y < 0 || x < 0 || y >= p->dimy || x >= p->dimx) {
        continue;
      }
      crender* r = &p->crender[static_cast<size_t>(y) * p->dimx + static_cast<size_t>(x)];
      bool damage = s->n == nullptr || s->invalidated == SPRIXEL_MOVED;
      if (!damage) {
        const sprixel* t = r->sprixel ? r->sprixel : s;
        const gxplane* tn = t->n;
        if (tn == nullptr || y < tn->absy || x < tn->absx || y >= int64_t{tn->absy} + tn->leny ||
            x >= int64_t{tn->absx} + tn->lenx) {
          damage = true;
        } else {
          const sprixcell_e st = sprixel_state(t, static_cast<int>(y), static_cast<int>(x));
          damage = st == SPRIXCELL_TRANSPARENT || st == SPRIXCELL_MIXED_SIXEL;
        }
      }
      if (damage) {
        r->s.damaged = 1;
      }
    }
  }
  return 1;
}

int sixel_draw(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff) {
  (void)ti;
  if (s->wipes_outstanding) {
    // The header and registers stay; only the payload is written again from the map.
    fbuf text{};
    if (fbuf_init(&text) ||
        fbuf_putn(&text, s->glyph.buf, static_cast<size_t>(s->parse_start)) < 0 ||
        write_sixel_payload(&text, s->pixx, s->pixy / 6, s->smap)) {
      fbuf_free(&text);
      return -1;
    }
    fbuf_free(&s->glyph);
    s->glyph = text;
    s->wipes_outstanding = false;
  }
  if (p != nullptr) {
    if (s->n == nullptr || goto_location(p->gx, f, s->n->absy + yoff, s->n->absx + xoff, nullptr)) {
      return -1;
    }
    if (s->invalidated == SPRIXEL_MOVED && p->crender != nullptr) {
      for (uint32_t yy = 0; yy < s->dimy; ++yy) {
        const int64_t y = int64_t{s->movedfromy} + yy;
        for (uint32_t xx = 0; xx < s->dimx; ++xx) {
          const int64_t x = int64_t{s->movedfromx} + xx;
          if (y < 0 || x < 0 || y >= p->dimy || x >= p->dimx) {
            continue;
          }
          crender* r = &p->crender[static_cast<size_t>(y) * p->dimx + static_cast<size_t>(x)];
          if (r->sprixel == nullptr ||
              sprixel_state(r->sprixel, static_cast<int>(y), static_cast<int>(x)) !=
                  SPRIXCELL_OPAQUE_SIXEL) {
            r->s.damaged = 1;
          }
        }
      }
    }
  }
  if (fbuf_putn(f, s->glyph.buf, s->glyph.used) < 0) {
    return -1;
  }
  s->invalidated = SPRIXEL_QUIESCENT;
  return static_cast<int>(s->glyph.used);
}

namespace {

// DECRST 80 (sixel scrolling on, in the standard reading) or its inverse, then 8452: the
// cursor is left beside the image rather than below it.
constexpr char SIXEL_INIT[] = "\x1b[?80l\x1b[?8452h";
constexpr char SIXEL_INIT_INVERTED[] = "\x1b[?80h\x1b[?8452h";

}  // namespace

int sixel_init(int fd) { return blocking_write(fd, SIXEL_INIT, sizeof(SIXEL_INIT) - 1); }

int sixel_init_inverted(int fd) {
  return blocking_write(fd, SIXEL_INIT_INVERTED, sizeof(SIXEL_INIT_INVERTED) - 1);
}

uint8_t* sixel_trans_auxvec(const tinfo* ti) {
  const size_t cellpx = size_t{ti->cellpixy} * ti->cellpixx;
  return static_cast<uint8_t*>(calloc(cellpx ? cellpx * 2 : 1, 1));
}

int sixel_shutdown(void) { return 0; }

void sixelmap_free(sixelmap* s) {
  if (s == nullptr) {
    return;
  }
  free(s->table);
  free(s->data);
  free(s);
}
