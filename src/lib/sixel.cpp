// sixel.cpp: the sixel back end: quantising a bitmap to the terminal's colour registers, the
// colour-separated map kept in the sprixel, the DEC sixel text, and the operations that knock
// cells out of the image and put them back. The sprixel machinery lives in sprite.cpp.
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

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

// The opaque pixels of one percent triple. Refinement sees a pixel only through its percents
// (keys, splits, extremes) and counts, so the pixels that share a triple travel together:
// refinement walks triples rather than pixels. (The sums of the channels give the registers'
// colours only once the colours are settled, so they are gathered pixel by pixel then.)
struct bucket {
  uint8_t pct[3] = {};  // red, green, blue in percent
  uint8_t color = 0;    // the index of the colour it belongs to
  uint32_t count = 0;   // pixels
};

// Percent triples (0 to 100 each) as indices of a dense table.
constexpr size_t TRIPLES = 101 * 101 * 101;

// The working set of one encoding.
struct sixeltable {
  sixelmap* map = nullptr;
  cdetails* deets = nullptr;  // one per colour register
  int colorregs = 0;          // registers available
  sixel_p2_e p2 = SIXEL_P2_ALLOPAQUE;
  uint32_t* triple = nullptr;  // TRIPLES entries: 1 + the bucket of each triple; 0: none
  bucket* buckets = nullptr;   // one per triple seen, at most one per pixel
  uint32_t nbuckets = 0;
  uint32_t bucketcap = 0;  // buckets allocated
  // The buckets grouped by colour: colour k's are the groupn[k] from order[first[k]].
  // Splitting a colour partitions its group.
  uint32_t* order = nullptr;
  uint32_t* first = nullptr;
  uint32_t* groupn = nullptr;
  uint32_t* ids = nullptr;  // per pixel, row by row: 1 + its bucket; 0: transparent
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

// What a group of buckets adds up to: pixels and extremes (the sums come later).
struct tally {
  uint8_t hi[3] = {0, 0, 0};
  uint8_t lo[3] = {100, 100, 100};
  uint64_t n = 0;
  void add(const bucket& b) {
    for (int c = 0; c < 3; ++c) {
      hi[c] = std::max(hi[c], b.pct[c]);
      lo[c] = std::min(lo[c], b.pct[c]);
    }
    n += b.count;
  }
  void store(cdetails* d) const {
    *d = cdetails{};
    if (n == 0) {
      return;
    }
    for (int c = 0; c < 3; ++c) {
      d->hi[c] = hi[c];
      d->lo[c] = lo[c];
    }
    d->count = static_cast<int32_t>(std::min<uint64_t>(n, INT32_MAX));
  }
};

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
  map->bands = static_cast<int>(bands);
  // The planes wait for refinement, which knows how many colours there are.
  map->table = static_cast<uint8_t*>(calloc(static_cast<size_t>(colorregs), 4));
  if (map->table == nullptr) {
    sixelmap_free(map);
    return nullptr;
  }
  return map;
}

// size zero bytes. The pages of large ones are asked to be huge before anything touches
// them, so that first touching them costs a few page faults rather than one every 4 KiB.
[[nodiscard]] void* zeroed(size_t size) {
  constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
  void* p = calloc(size ? size : 1, 1);
  if (p != nullptr && size >= 2 * HUGE_PAGE) {
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(HUGE_PAGE - 1);
    if (end > start) {
      (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
  }
  return p;
}

// The map's planes and spans for the colours refinement left.
[[nodiscard]] int sixelmap_planes(sixelmap* map) {
  const size_t colors = static_cast<size_t>(map->colors);
  map->data = static_cast<uint8_t*>(zeroed(colors * static_cast<size_t>(map->sixelcount)));
  map->spans = static_cast<uint16_t*>(
      calloc(std::max<size_t>(1, colors * static_cast<size_t>(map->bands) * 2), sizeof(uint16_t)));
  return map->data && map->spans ? 0 : -1;
}

// Keeps only the table entries of the colours in use.
void sixelmap_trim(sixelmap* map) {
  if (void* t = realloc(map->table, static_cast<size_t>(map->colors) * 4)) {
    map->table = static_cast<uint8_t*>(t);
  }
}

[[nodiscard]] uint8_t* plane_of(const sixelmap* map, unsigned k) {
  return map->data + static_cast<size_t>(k) * static_cast<size_t>(map->sixelcount);
}

// ---- extraction ----

// What a run of a cell's pixels within one row does to its state and refresh flag: first
// says the run begins with the cell's first (top-left) pixel, whose kind is firsttrans;
// anytrans and anyopaque say what else the run holds. The end state is the same whatever the
// order of the pixels after the first.
void update_rmatrix(tament* t, uint8_t* refresh, bool first, bool firsttrans, bool anytrans,
                    bool anyopaque, sixeltable* st) {
  if (annihilated(t->state)) {
    if (first) {
      *refresh = t->state == SPRIXCELL_ANNIHILATED;
      free(t->auxvector);
      t->auxvector = nullptr;
      t->state = firsttrans ? SPRIXCELL_ANNIHILATED_TRANS : SPRIXCELL_ANNIHILATED;
    }
    if (anyopaque) {
      t->state = SPRIXCELL_ANNIHILATED;
    }
    st->p2 = SIXEL_P2_TRANS;
    return;
  }
  if (first) {
    *refresh = opaque_or_mixed(t->state);
    t->state = firsttrans ? SPRIXCELL_TRANSPARENT : SPRIXCELL_OPAQUE_SIXEL;
    if (firsttrans) {
      st->p2 = SIXEL_P2_TRANS;
    }
  }
  if (anytrans) {
    st->p2 = SIXEL_P2_TRANS;
    if (t->state == SPRIXCELL_OPAQUE_SIXEL) {
      t->state = SPRIXCELL_MIXED_SIXEL;
    }
  }
  if (anyopaque && t->state == SPRIXCELL_TRANSPARENT) {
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

// Room for twice the buckets. 0, or -1 when memory runs out.
[[nodiscard]] int grow_buckets(sixeltable* st) {
  const uint32_t cap = st->bucketcap ? std::min<uint32_t>(st->bucketcap * 2, TRIPLES) : 4096;
  auto* b = static_cast<bucket*>(realloc(st->buckets, size_t{cap} * sizeof(bucket)));
  if (b == nullptr) {
    return -1;
  }
  st->buckets = b;
  st->bucketcap = cap;
  return 0;
}

// The dense index of a pixel's percent triple.
[[nodiscard]] uint32_t triple_of(uint32_t px) {
  return (uint32_t{PERCENT.v[px & 0xffu]} * 101 + PERCENT.v[(px >> 8u) & 0xffu]) * 101 +
         PERCENT.v[(px >> 16u) & 0xffu];
}

// Walks the pixels row by row, a cell's run of columns at a time: cell states and refresh
// flags, the coarse colours in key order, and the opaque pixels gathered into buckets grouped
// by colour. 0, or -1 when the registers run out.
[[nodiscard]] int extract_color_table(const source& src, sixeltable* st, sprixel* s, tament* tam) {
  int16_t lut[COARSE_KEYS];  // colour index of each coarse key; -1: none yet
  std::fill(std::begin(lut), std::end(lut), int16_t{-1});
  const int cellpxy = s->cellpxy;
  const int cellpxx = s->cellpxx;
  const uint32_t dimx = s->dimx;
  constexpr uint32_t CLEAR = UINT32_MAX;  // a transparent pixel's triple
  constexpr int AHEAD = 16;               // pixels whose bucket is fetched ahead
  // A row's triples, worked out (and their table entries fetched) before the row is walked:
  // the table and the buckets are too large for the cache, so their misses overlap.
  const std::unique_ptr<uint32_t, void (*)(void*)> rowtriples(
      static_cast<uint32_t*>(malloc(static_cast<size_t>(src.lenx) * sizeof(uint32_t))), free);
  if (!rowtriples) {
    return -1;
  }
  uint32_t* tr = rowtriples.get();
  uint32_t* ids = st->ids;
  for (int y = 0; y < src.leny; ++y) {
    const uint8_t* row = src.row(y);
    uint32_t prev = 0;
    uint32_t prevt = CLEAR;
    for (int x = 0; x < src.lenx; ++x) {
      const uint32_t px = load_px(row + static_cast<size_t>(x) * 4);
      // Runs of one colour (flat images) skip the work.
      if (x > 0 && px == prev) {
        tr[x] = prevt;
        continue;
      }
      if (rgba_trans_p(px, src.transcolor)) {
        tr[x] = CLEAR;
      } else {
        tr[x] = triple_of(px);
        __builtin_prefetch(&st->triple[tr[x]]);
      }
      prev = px;
      prevt = tr[x];
    }
    const size_t cy = static_cast<size_t>(y / cellpxy);
    const bool firstrow = y % cellpxy == 0;
    tament* cells = tam + cy * dimx;
    uint8_t* refresh = s->needs_refresh + cy * dimx;
    for (int x0 = 0, cx = 0; x0 < src.lenx; x0 += cellpxx, ++cx) {
      const int x1 = std::min(src.lenx, x0 + cellpxx);
      bool anytrans = false;
      bool anyopaque = false;
      bool firsttrans = false;
      for (int x = x0; x < x1; ++x) {
        const uint32_t t = tr[x];
        if (t == CLEAR) {
          if (x == x0) {
            firsttrans = true;
          } else {
            anytrans = true;
          }
          *ids++ = 0;
          continue;
        }
        if (x != x0) {
          anyopaque = true;
        }
        if (x + AHEAD < src.lenx && tr[x + AHEAD] != CLEAR) {
          if (const uint32_t later = st->triple[tr[x + AHEAD]]) {
            __builtin_prefetch(&st->buckets[later - 1], 1);
          }
        }
        uint32_t id = st->triple[t];
        if (id == 0) {
          const uint32_t px = load_px(row + static_cast<size_t>(x) * 4);
          const unsigned idx = coarse_index(px);
          int k = lut[idx];
          if (k < 0) {
            k = insert_color(st, idx);
            if (k < 0) {
              return -1;
            }
            lut[idx] = static_cast<int16_t>(k);
          }
          if (st->nbuckets == st->bucketcap && grow_buckets(st)) {
            return -1;
          }
          bucket* b = &st->buckets[st->nbuckets];
          *b = bucket{};
          b->pct[0] = PERCENT.v[px & 0xffu];
          b->pct[1] = PERCENT.v[(px >> 8u) & 0xffu];
          b->pct[2] = PERCENT.v[(px >> 16u) & 0xffu];
          b->color = static_cast<uint8_t>(k);
          id = ++st->nbuckets;
          st->triple[t] = id;
        }
        *ids++ = id;
        ++st->buckets[id - 1].count;
      }
      if (!firstrow) {
        // The run's first pixel is an ordinary one: it only adds to what the run holds.
        anytrans |= firsttrans;
        anyopaque |= !firsttrans;
      }
      update_rmatrix(cells + cx, refresh + cx, firstrow, firsttrans, anytrans, anyopaque, st);
    }
  }
  // The buckets grouped by colour, and each colour's details.
  st->order = static_cast<uint32_t*>(malloc(std::max<size_t>(1, st->nbuckets) * sizeof(uint32_t)));
  if (st->order == nullptr) {
    return -1;
  }
  const int colors = st->map->colors;
  uint32_t counts[COARSE_KEYS] = {};
  for (uint32_t i = 0; i < st->nbuckets; ++i) {
    ++counts[st->buckets[i].color];
  }
  uint32_t at = 0;
  for (int k = 0; k < colors; ++k) {
    st->first[k] = at;
    st->groupn[k] = counts[k];
    at += counts[k];
  }
  uint32_t next[COARSE_KEYS];
  std::copy(st->first, st->first + colors, next);
  tally tallies[COARSE_KEYS];
  for (uint32_t i = 0; i < st->nbuckets; ++i) {
    const bucket& b = st->buckets[i];
    st->order[next[b.color]++] = i;
    tallies[b.color].add(b);
  }
  for (int k = 0; k < colors; ++k) {
    tallies[k].store(&st->deets[k]);
  }
  return 0;
}

// Sets the map's bits (and the spans) from each pixel's bucket, now that every bucket knows
// its final colour. 0, or -1 when memory runs out.
[[nodiscard]] int fill_map(const source& src, sixeltable* st) {
  sixelmap* map = st->map;
  if (sixelmap_planes(map)) {
    return -1;
  }
  // Each bucket's final colour, small enough to stay in the cache while the pixels pass.
  const std::unique_ptr<uint8_t, void (*)(void*)> colorof(
      static_cast<uint8_t*>(malloc(size_t{st->nbuckets} + 1)), free);
  if (!colorof) {
    return -1;
  }
  for (int k = 0; k < map->colors; ++k) {
    for (uint32_t i = 0; i < st->groupn[k]; ++i) {
      colorof.get()[1 + st->order[st->first[k] + i]] = static_cast<uint8_t>(k);
    }
  }
  const size_t bands = static_cast<size_t>(map->bands);
  const uint32_t* ids = st->ids;
  // The channel sums of every colour, as the pixels pass.
  uint64_t sums[SIXEL_MAX_REGISTERS][3] = {};
  for (int y = 0; y < src.leny; ++y) {
    const size_t band = static_cast<size_t>(y / 6);
    const auto bit = static_cast<uint8_t>(1u << (y % 6));
    uint8_t* bandbytes = map->data + band * static_cast<size_t>(src.lenx);
    const uint8_t* row = src.row(y);
    for (int x = 0; x < src.lenx; ++x) {
      const uint32_t id = *ids++;
      if (id == 0) {
        continue;
      }
      const unsigned k = colorof.get()[id];
      const uint8_t* px = row + static_cast<size_t>(x) * 4;
      sums[k][0] += px[0];
      sums[k][1] += px[1];
      sums[k][2] += px[2];
      bandbytes[static_cast<size_t>(k) * static_cast<size_t>(map->sixelcount) + x] |= bit;
      uint16_t* span = map->spans + (k * bands + band) * 2;
      // An empty span is (0, 0); one past the last column is at most the width.
      span[0] =
          span[1] == 0 ? static_cast<uint16_t>(x) : std::min(span[0], static_cast<uint16_t>(x));
      span[1] = std::max(span[1], static_cast<uint16_t>(x + 1));
    }
  }
  for (int k = 0; k < map->colors; ++k) {
    for (int c = 0; c < 3; ++c) {
      st->deets[k].sums[c] = static_cast<int64_t>(sums[k][c]);
    }
  }
  return 0;
}

// ---- refinement ----

// Moves the buckets of colour k above thresh in channel ch to the new colour nk, recounting
// both. Only k's own buckets are walked.
void split_color(sixeltable* st, unsigned k, unsigned nk, int ch, uint8_t thresh) {
  uint32_t* begin = st->order + st->first[k];
  uint32_t* end = begin + st->groupn[k];
  const bucket* buckets = st->buckets;
  uint32_t* mid = std::partition(
      begin, end, [buckets, ch, thresh](uint32_t id) { return buckets[id].pct[ch] <= thresh; });
  st->first[nk] = static_cast<uint32_t>(mid - st->order);
  st->groupn[nk] = static_cast<uint32_t>(end - mid);
  st->groupn[k] = static_cast<uint32_t>(mid - begin);
  tally stay;
  tally move;
  for (const uint32_t* i = begin; i != mid; ++i) {
    stay.add(buckets[*i]);
  }
  for (const uint32_t* i = mid; i != end; ++i) {
    move.add(buckets[*i]);
  }
  stay.store(&st->deets[k]);
  move.store(&st->deets[nk]);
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
      split_color(st, k, nk, ch, thresh);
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
      const unsigned k = map->table[n * 4 + 3];
      const uint8_t* row = plane_of(map, k) + static_cast<size_t>(band) * static_cast<size_t>(lenx);
      const uint16_t* span = map->spans + (static_cast<size_t>(k) * map->bands + band) * 2;
      int end = span[1];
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
      // Nothing lies before the span.
      int x = 0;
      while (x < end) {
        const uint8_t b = row[x];
        int run = x == 0 ? std::max(1, static_cast<int>(span[0])) : 1;
        if (b == 0) {
          // Most of a colour's band is nothing: eight bytes at a time.
          uint64_t w = 0;
          while (x + run + 8 <= end && (memcpy(&w, row + x + run, 8), w == 0)) {
            run += 8;
          }
        }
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
  if (fill_map(src, st)) {
    return -1;
  }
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
  st.first = static_cast<uint32_t*>(calloc(static_cast<size_t>(colorregs), sizeof(uint32_t)));
  st.groupn = static_cast<uint32_t*>(calloc(static_cast<size_t>(colorregs), sizeof(uint32_t)));
  st.triple = static_cast<uint32_t*>(zeroed(TRIPLES * sizeof(uint32_t)));
  st.ids = static_cast<uint32_t*>(
      malloc(std::max<size_t>(1, static_cast<size_t>(leny) * static_cast<size_t>(lenx)) * 4));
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
  if (st.map != nullptr && st.deets != nullptr && st.first != nullptr && st.groupn != nullptr &&
      st.triple != nullptr && st.ids != nullptr && s->needs_refresh != nullptr) {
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
  free(st.first);
  free(st.groupn);
  free(st.triple);
  free(st.buckets);
  free(st.order);
  free(st.ids);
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
  sprixel_old_area(p, s, [s](crender* r, int y, int x, int, int) {
    bool damage = s->n == nullptr || s->invalidated == SPRIXEL_MOVED;
    if (!damage) {
      const sprixel* t = r->sprixel ? r->sprixel : s;
      const gxplane* tn = t->n;
      if (tn == nullptr || y < tn->absy || x < tn->absx || y >= int64_t{tn->absy} + tn->leny ||
          x >= int64_t{tn->absx} + tn->lenx) {
        damage = true;
      } else {
        const sprixcell_e st = sprixel_state(t, y, x);
        damage = st == SPRIXCELL_TRANSPARENT || st == SPRIXCELL_MIXED_SIXEL;
      }
    }
    if (damage) {
      r->s.damaged = 1;
    }
  });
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
    if (s->invalidated == SPRIXEL_MOVED) {
      // Where it was, cells the bitmap now there does not cover wholly are written again.
      sprixel_old_area(p, s, [](crender* r, int y, int x, int, int) {
        if (r->sprixel == nullptr || sprixel_state(r->sprixel, y, x) != SPRIXCELL_OPAQUE_SIXEL) {
          r->s.damaged = 1;
        }
      });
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
  free(s->spans);
  free(s->table);
  free(s->data);
  free(s);
}
