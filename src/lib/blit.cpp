// blit.cpp: the blitter table, its lookups and names, the five cell blitters (one pixel per
// cell, half blocks, quadrants, sextants, braille dots) and the one-shot blits of caller
// memory. Scaling and placing visuals live in visual.cpp; the pixel row's function comes
// from the pixel back end.
#include <strings.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "blitset.h"
#include "render.h"

namespace {

// ---- glyph tables ----

// The glyph of each sextant pattern (bits 0 to 5: top left, top right, middle left, middle
// right, bottom left, bottom right). Unicode's sextant block lists every pattern but the
// empty, full and half-column ones, which the block elements already have.
constexpr std::array<wchar_t, 65> make_sextants() {
  std::array<wchar_t, 65> t{};
  for (unsigned m = 0; m < 64; ++m) {
    if (m == 0) {
      t[m] = L' ';
    } else if (m == 63) {
      t[m] = 0x2588;  // full block
    } else if (m == 21) {
      t[m] = 0x258c;  // left half block
    } else if (m == 42) {
      t[m] = 0x2590;  // right half block
    } else {
      t[m] = static_cast<wchar_t>(0x1fb00 + m - 1 - (m > 21 ? 1 : 0) - (m > 42 ? 1 : 0));
    }
  }
  return t;
}

// Braille dot bit of each pixel of a 4x2 cell in row-major order: rows 0 to 2 are dots 1 to
// 3 (left) and 4 to 6 (right), row 3 dots 7 and 8.
constexpr unsigned BRAILLE_DOTS[8] = {0x01, 0x08, 0x02, 0x10, 0x04, 0x20, 0x40, 0x80};

constexpr std::array<wchar_t, 257> make_braille() {
  std::array<wchar_t, 257> t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned dots = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (m & (1u << bit)) {
        dots |= BRAILLE_DOTS[bit];
      }
    }
    t[m] = static_cast<wchar_t>(0x2800 + dots);
  }
  return t;
}

constexpr wchar_t ASCII_EGCS[] = L" \u2588";
constexpr wchar_t HALF_EGCS[] = L" \u2580\u2584\u2588";
// bit 0 upper left, 1 upper right, 2 lower left, 3 lower right
constexpr wchar_t QUAD_EGCS[] =
    L" \u2598\u259d\u2580\u2596\u258c\u259e\u259b\u2597\u259a\u2590\u259c\u2584\u2599\u259f\u2588";
constexpr std::array<wchar_t, 65> SEX_EGCS = make_sextants();
constexpr std::array<wchar_t, 257> BRAILLE_EGCS = make_braille();

// Plot bars: a two-column row indexed by left level x levels + right level.
constexpr wchar_t ASCII_PLOT[] = L" \u2588";
constexpr wchar_t HALF_PLOT[] = L" \u2584\u2588";
constexpr wchar_t QUAD_PLOT[] = L" \u2597\u2590\u2596\u2584\u259f\u258c\u2599\u2588";
constexpr wchar_t SEX_PLOT[] =
    L" \U0001fb1e\U0001fb26\u2590\U0001fb0f\U0001fb2d\U0001fb35\U0001fb37\U0001fb13\U0001fb31"
    L"\U0001fb39\U0001fb3b\u258c\U0001fb32\U0001fb3a\u2588";
constexpr wchar_t BRAILLE_PLOT[] =
    L"\u2800\u2880\u28a0\u28b0\u28b8\u2840\u28c0\u28e0\u28f0\u28f8\u2844\u28c4\u28e4\u28f4\u28fc"
    L"\u2846\u28c6\u28e6\u28f6\u28fe\u2847\u28c7\u28e7\u28f7\u28ff";
constexpr wchar_t FOURSTEP_PLOT[] = L" \u2582\u2584\u2586\u2588";
constexpr wchar_t EIGHTSTEP_PLOT[] = L" \u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588";

// A code point's UTF-8 bytes as a cell's inline cluster word (bytes in memory order). The
// library encodes its glyphs itself: a program keeping its own locale may not run in UTF-8.
constexpr uint32_t utf8_word(wchar_t wc) {
  const auto c = static_cast<uint32_t>(wc);
  if (c < 0x80) {
    return c;
  }
  if (c < 0x800) {
    return (0xc0u | c >> 6u) | (0x80u | (c & 0x3fu)) << 8u;
  }
  if (c < 0x10000) {
    return (0xe0u | c >> 12u) | (0x80u | (c >> 6u & 0x3fu)) << 8u | (0x80u | (c & 0x3fu)) << 16u;
  }
  return (0xf0u | c >> 18u) | (0x80u | (c >> 12u & 0x3fu)) << 8u |
         (0x80u | (c >> 6u & 0x3fu)) << 16u | (0x80u | (c & 0x3fu)) << 24u;
}

template <size_t N>
constexpr std::array<uint32_t, N> glyph_words(const wchar_t* egcs) {
  std::array<uint32_t, N> w{};
  for (size_t i = 0; i < N; ++i) {
    w[i] = utf8_word(egcs[i]);
  }
  return w;
}

constexpr std::array<uint32_t, 16> QUAD_WORDS = glyph_words<16>(QUAD_EGCS);
constexpr std::array<uint32_t, 64> SEX_WORDS = glyph_words<64>(SEX_EGCS.data());
constexpr std::array<uint32_t, 256> BRAILLE_WORDS = glyph_words<256>(BRAILLE_EGCS.data());
constexpr uint32_t SPACE_WORD = ' ';
constexpr uint32_t UPPER_HALF_WORD = utf8_word(0x2580);
constexpr uint32_t LOWER_HALF_WORD = utf8_word(0x2584);

static_assert(utf8_word(0x2580) == 0x008096e2u, "U+2580 is E2 96 80");
static_assert(SEX_EGCS[1] == 0x1fb00 && SEX_EGCS[62] == 0x1fb3b, "sextants span U+1FB00..3B");

// ---- colours ----

// The blitted-quadrant marks of a channel pair: which quadrants the cell's glyph covers.
constexpr uint64_t MARK_UL = 0x8000000000000000ull;
constexpr uint64_t MARK_UR = 0x0400000000000000ull;
constexpr uint64_t MARK_LL = 0x0200000000000000ull;
constexpr uint64_t MARK_LR = 0x0100000000000000ull;
constexpr uint64_t MARKS_ALL = MARK_UL | MARK_UR | MARK_LL | MARK_LR;
static_assert(MARKS_ALL == GXCHANNELS_NOBACKGROUND_MASK);

// Both channels transparent, with the explicit-colour bit: the cell shows what lies below.
constexpr uint64_t TRANSPARENT_PAIR = 0x6000000060000000ull;
// Both channels explicit with blend alpha, before their colours are set.
constexpr uint64_t BLEND_PAIR = 0x5000000050000000ull;

struct rgb {
  unsigned r, g, b;
};

[[nodiscard]] inline rgb pixel_rgb(uint32_t p) {
  return {p & 0xffu, (p >> 8u) & 0xffu, (p >> 16u) & 0xffu};
}

[[nodiscard]] inline bool same_rgb(uint32_t a, uint32_t b) { return ((a ^ b) & 0xffffffu) == 0; }

[[nodiscard]] inline unsigned rgb_diff(rgb a, rgb b) {
  const auto d = [](unsigned x, unsigned y) { return x > y ? x - y : y - x; };
  return d(a.r, b.r) + d(a.g, b.g) + d(a.b, b.b);
}

// The averages the blitters colour cells with, rounded up; with nointerp, the first colour.
[[nodiscard]] inline rgb lerp(rgb a, rgb b, bool nointerp) {
  if (nointerp) {
    return a;
  }
  return {(a.r + b.r + 1) / 2, (a.g + b.g + 1) / 2, (a.b + b.b + 1) / 2};
}

[[nodiscard]] inline rgb trilerp(rgb a, rgb b, rgb c, bool nointerp) {
  if (nointerp) {
    return a;
  }
  return {(a.r + b.r + c.r + 2) / 3, (a.g + b.g + c.g + 2) / 3, (a.b + b.b + c.b + 2) / 3};
}

// The channel-pair word of a colour.
[[nodiscard]] inline uint32_t rgb_word(rgb c) { return c.r << 16u | c.g << 8u | c.b; }

// Foreground and background colours keep each channel's alpha.
inline void set_fg(uint64_t* ch, rgb c) { (void)gxchannels_set_fg_rgb(ch, rgb_word(c)); }
inline void set_bg(uint64_t* ch, rgb c) { (void)gxchannels_set_bg_rgb(ch, rgb_word(c)); }
inline void set_bg_transparent(uint64_t* ch) {
  (void)gxchannels_set_bg_alpha(ch, GXALPHA_TRANSPARENT);
}

// ---- writing cells ----

// What a cell kernel decided for one cell.
struct cellfate {
  uint64_t channels;  // the new channel pair, marks included
  uint32_t glyph;     // the glyph's word; 0: keep the old glyph (a wholly transparent cell)
  bool counted;       // the cell counts in the blit's result
};

[[nodiscard]] inline cellfate transparent_cell(bool counted) {
  return {TRANSPARENT_PAIR, 0, counted};
}

// Empties every cell of the wide glyph that covers (y, x), so that a narrow glyph can take
// one of them without leaving half a glyph behind.
void clear_wide(gxplane* n, unsigned y, unsigned x) {
  unsigned start = x;
  while (start > 0 && gxcell_wide_right_p(plane_cell(n, y, start))) {
    --start;
  }
  const unsigned cols = gxcell_cols(plane_cell(n, y, start));
  for (unsigned col = start; col < start + cols && col < n->lenx; ++col) {
    plane_cell_clear(n, plane_cell(n, y, col));
  }
}

// Rewrites cell (y, x): styles cleared, the kernel's channels and glyph (one column wide,
// always inline: every blitter glyph fits in four bytes).
inline void write_cell(gxplane* n, unsigned y, unsigned x, const cellfate& f) {
  gxcell* c = plane_cell(n, y, x);
  if (f.glyph != 0) {
    if (c->width >= 2) {
      clear_wide(n, y, x);
    }
    cell_release_pool(&n->pool, c);
    c->gcluster = f.glyph;
    c->width = 1;
  }
  c->stylemask = 0;
  c->channels = f.channels;
}

// The frame every cell blitter shares: cell rows from placey while source rows remain and
// the plane has rows, the cursor moved to each row's first cell; cells from placex while
// source columns remain and the plane has columns, those left of column 0 skipped with their
// pixels. Pixels past the rectangle read as 0, which is transparent. kernel(px, args) gets
// the H x W pixels of a cell in row-major order. The cells counted, or -1.
template <unsigned H, unsigned W, typename Kernel>
int blit_cells(gxplane* n, int linesize, const void* data, int leny, int lenx,
               const blitterargs* bargs, Kernel kernel) {
  const int placey = bargs->u.cell.placey;
  const int placex = bargs->u.cell.placex;
  if (placey < 0) {
    // The cursor move would keep the current row; nothing may land above the plane.
    logerror("placement row %d above the plane", placey);
    return -1;
  }
  if (leny <= 0 || lenx <= 0) {
    return 0;
  }
  const auto* base = static_cast<const uint8_t*>(data);
  const int64_t cellrows = (int64_t{leny} + H - 1) / H;
  const int64_t cellcols = (int64_t{lenx} + W - 1) / W;
  const int64_t firstcell = placex < 0 ? -int64_t{placex} : 0;
  int total = 0;
  for (int64_t r = 0; r < cellrows && placey + r < n->leny; ++r) {
    const auto y = static_cast<unsigned>(placey + r);
    if (gxplane_cursor_move_yx(n, static_cast<int>(y), std::max(placex, 0))) {
      return -1;
    }
    const uint8_t* rows[H];
    for (unsigned py = 0; py < H; ++py) {
      const int64_t sy = r * H + py;
      rows[py] = sy < leny ? base + (bargs->begy + sy) * int64_t{linesize} : nullptr;
    }
    for (int64_t c = firstcell; c < cellcols && placex + c < n->lenx; ++c) {
      uint32_t px[H * W];
      for (unsigned py = 0; py < H; ++py) {
        for (unsigned pxx = 0; pxx < W; ++pxx) {
          const int64_t sx = c * W + pxx;
          uint32_t p = 0;
          if (rows[py] != nullptr && sx < lenx) {
            memcpy(&p, rows[py] + (bargs->begx + sx) * 4, sizeof(p));
          }
          px[py * W + pxx] = p;
        }
      }
      const cellfate f = kernel(px, bargs);
      write_cell(n, y, static_cast<unsigned>(placex + c), f);
      total += f.counted ? 1 : 0;
    }
  }
  return total;
}

[[nodiscard]] inline uint64_t fresh_channels(uint64_t flags) {
  return (flags & GXVISUAL_OPTION_BLEND) ? BLEND_PAIR : 0;
}

// ---- the kernels ----

// One pixel per cell: its colour on both halves of a space.
cellfate ascii_cell(const uint32_t* px, const blitterargs* a) {
  if (rgba_trans_p(px[0], a->transcolor)) {
    return transparent_cell(false);
  }
  uint64_t ch = fresh_channels(a->flags);
  set_fg(&ch, pixel_rgb(px[0]));
  set_bg(&ch, pixel_rgb(px[0]));
  return {ch | MARKS_ALL, SPACE_WORD, true};
}

// Two pixels per cell, top and bottom.
cellfate half_cell(const uint32_t* px, const blitterargs* a) {
  const bool toptrans = rgba_trans_p(px[0], a->transcolor);
  const bool bottrans = rgba_trans_p(px[1], a->transcolor);
  uint64_t ch = fresh_channels(a->flags);
  if (toptrans && bottrans) {
    return transparent_cell(false);
  }
  if (bottrans) {
    set_fg(&ch, pixel_rgb(px[0]));
    set_bg_transparent(&ch);
    return {ch | MARK_UL | MARK_UR, UPPER_HALF_WORD, true};
  }
  if (toptrans) {
    set_fg(&ch, pixel_rgb(px[1]));
    set_bg_transparent(&ch);
    return {ch | MARK_LL | MARK_LR, LOWER_HALF_WORD, true};
  }
  if (same_rgb(px[0], px[1])) {
    set_fg(&ch, pixel_rgb(px[1]));
    set_bg(&ch, pixel_rgb(px[1]));
    return {ch, SPACE_WORD, true};
  }
  set_fg(&ch, pixel_rgb(px[0]));
  set_bg(&ch, pixel_rgb(px[1]));
  return {ch | MARKS_ALL, UPPER_HALF_WORD, true};
}

// Marks of the quadrants in a mask (bit 0 upper left, 1 upper right, 2 lower left, 3 lower
// right).
[[nodiscard]] uint64_t quad_marks(unsigned mask) {
  return ((mask & 1u) ? MARK_UL : 0) | ((mask & 2u) ? MARK_UR : 0) | ((mask & 4u) ? MARK_LL : 0) |
         ((mask & 8u) ? MARK_LR : 0);
}

// The six ways to pair a cell's quadrants (0 upper left, 1 upper right, 2 lower left, 3
// lower right), with the glyphs of the pair alone and of the pair joined by either other.
struct qdriver {
  unsigned pair[2];
  unsigned others[2];
  unsigned egc;      // quadrant mask of the pair's glyph
  unsigned oth0egc;  // ... of the pair with others[0]
  unsigned oth1egc;  // ... of the pair with others[1]
};
constexpr qdriver quadrant_drivers[6] = {
    {{0, 1}, {2, 3}, 0x3, 0x7, 0xb},  // ▀ ▛ ▜
    {{0, 2}, {1, 3}, 0x5, 0x7, 0xd},  // ▌ ▛ ▙
    {{0, 3}, {1, 2}, 0x9, 0xb, 0xd},  // ▚ ▜ ▙
    {{1, 2}, {0, 3}, 0x6, 0x7, 0xe},  // ▞ ▛ ▟
    {{1, 3}, {0, 2}, 0xa, 0xb, 0xe},  // ▐ ▜ ▟
    {{2, 3}, {0, 1}, 0xc, 0xd, 0xe},  // ▄ ▙ ▟
};

// Four opaque pixels: the closest pair against the other two, then, when it lowers the
// error, one of the others joining the pair.
cellfate quadrant_solver(const rgb* q, uint64_t ch, bool nointerp) {
  unsigned dist[6];
  bool alleq = true;
  for (unsigned i = 0; i < 6; ++i) {
    dist[i] = rgb_diff(q[quadrant_drivers[i].pair[0]], q[quadrant_drivers[i].pair[1]]);
    alleq = alleq && dist[i] == 0;
  }
  if (alleq) {
    set_fg(&ch, q[0]);
    set_bg(&ch, q[0]);
    return {ch | MARKS_ALL, SPACE_WORD, true};
  }
  unsigned best = 0;
  for (unsigned i = 1; i < 6; ++i) {
    if (dist[i] < dist[best]) {
      best = i;
    }
  }
  const qdriver& d = quadrant_drivers[best];
  const rgb p0 = q[d.pair[0]];
  const rgb p1 = q[d.pair[1]];
  const rgb o0 = q[d.others[0]];
  const rgb o1 = q[d.others[1]];
  rgb fore = lerp(p0, p1, nointerp);
  rgb back = lerp(o0, o1, nointerp);
  unsigned glyph = d.egc;
  const unsigned err =
      rgb_diff(back, o0) + rgb_diff(back, o1) + rgb_diff(fore, p0) + rgb_diff(fore, p1);
  if (rgb_diff(fore, o0) < rgb_diff(fore, o1)) {
    const rgb t = trilerp(p0, p1, o0, nointerp);
    if (rgb_diff(t, p0) + rgb_diff(t, p1) + rgb_diff(t, o0) < err) {
      fore = t;
      back = o1;
      glyph = d.oth0egc;
    }
  } else {
    const rgb t = trilerp(p0, o1, p1, nointerp);
    if (rgb_diff(t, p0) + rgb_diff(t, p1) + rgb_diff(t, o1) < err) {
      fore = t;
      back = o0;
      glyph = d.oth1egc;
    }
  }
  set_fg(&ch, fore);
  set_bg(&ch, back);
  return {ch | MARKS_ALL, QUAD_WORDS[glyph], true};
}

// Four pixels per cell: upper left, upper right, lower left, lower right.
cellfate quadrant_cell(const uint32_t* px, const blitterargs* a) {
  const bool nointerp = (a->flags & GXVISUAL_OPTION_NOINTERPOLATE) != 0;
  unsigned opaque = 0;
  rgb q[4];
  for (unsigned i = 0; i < 4; ++i) {
    q[i] = pixel_rgb(px[i]);
    if (!rgba_trans_p(px[i], a->transcolor)) {
      opaque |= 1u << i;
    }
  }
  uint64_t ch = fresh_channels(a->flags);
  if (opaque == 0xf) {
    return quadrant_solver(q, ch, nointerp);
  }
  if (opaque == 0) {
    return transparent_cell(false);
  }
  // The opaque pixels' average on the glyph covering exactly them.
  rgb seen[3];
  unsigned count = 0;
  for (unsigned i = 0; i < 4; ++i) {
    if (opaque & (1u << i)) {
      seen[count++] = q[i];
    }
  }
  const rgb fore = count == 1   ? seen[0]
                   : count == 2 ? lerp(seen[0], seen[1], nointerp)
                                : trilerp(seen[0], seen[1], seen[2], nointerp);
  set_fg(&ch, fore);
  set_bg_transparent(&ch);
  return {ch | quad_marks(opaque), QUAD_WORDS[opaque], true};
}

// The average of the pixels of mask, rounded up (the first of them with nointerp); the
// default colour (black, unset) for an empty mask. *count receives how many there were.
[[nodiscard]] rgb generalerp(const rgb* px, unsigned npx, unsigned mask, bool nointerp,
                             unsigned* count) {
  unsigned r = 0, g = 0, b = 0, n = 0;
  for (unsigned i = 0; i < npx; ++i) {
    if (mask & (1u << i)) {
      if (nointerp && n == 0) {
        *count = 1;
        return px[i];
      }
      r += px[i].r;
      g += px[i].g;
      b += px[i].b;
      ++n;
    }
  }
  *count = n;
  if (n == 0) {
    return {0, 0, 0};
  }
  return {(r + n - 1) / n, (g + n - 1) / n, (b + n - 1) / n};
}

// Every split of six pixels into two sets, up to swapping the sets, in the order tried.
constexpr unsigned SEX_PARTITIONS[32] = {0,  1,  2,  4,  8,  16, 32, 3,  5,  9,  17,
                                         33, 6,  10, 18, 34, 12, 20, 36, 24, 40, 48,
                                         7,  11, 19, 35, 13, 21, 37, 25, 41, 14};

// The split of six opaque pixels a sextant draws: the set with bit 0 as foreground.
struct sexsplit {
  unsigned part;
  rgb fg, bg;
  bool operator==(const sexsplit& o) const {
    return part == o.part && fg.r == o.fg.r && fg.g == o.fg.g && fg.b == o.fg.b && bg.r == o.bg.r &&
           bg.g == o.bg.g && bg.b == o.bg.b;
  }
};

// Each split's colours are its sets' averages; the split with the smallest error (the sum
// of every pixel's distance to its set's colour) wins, the first on ties; an error of 0 ends
// the search. The plain form, which the fast one below is checked against.
sexsplit sextant_split_plain(const rgb* s, bool nointerp) {
  sexsplit best{0, {}, {}};
  unsigned besterr = UINT_MAX;
  for (unsigned part : SEX_PARTITIONS) {
    unsigned n0 = 0, n1 = 0;
    const rgb l0 = generalerp(s, 6, part, nointerp, &n0);
    const rgb l1 = generalerp(s, 6, ~part & 0x3fu, nointerp, &n1);
    unsigned err = 0;
    for (unsigned i = 0; i < 6; ++i) {
      err += rgb_diff(s[i], (part & (1u << i)) ? l0 : l1);
    }
    if (err < besterr) {
      besterr = err;
      best = {part, l0, l1};
      if (err == 0) {
        break;
      }
    }
  }
  return best;
}

// x / n rounded down for x below 2048 and n from 1 to 6, by a multiply: (x * m) >> 16 with
// m = ceil(65536 / n) errs by less than the distance from x / n to the next integer.
constexpr unsigned SMALL_RECIPROCALS[7] = {0, 65536, 32768, 21846, 16384, 13108, 10923};
[[nodiscard]] inline unsigned small_div(unsigned x, unsigned n) {
  return (x * SMALL_RECIPROCALS[n]) >> 16u;
}

// The same split as sextant_split_plain: the sets' sums come from a table of every subset's
// sum, and the error of a split is one sum of absolute byte differences over the six
// pixels (SSE2 PSADBW), alpha bytes zero on both sides.
sexsplit sextant_split_fast(const rgb* s, bool nointerp) {
  unsigned sums[64][3];
  sums[0][0] = sums[0][1] = sums[0][2] = 0;
  for (unsigned m = 1; m < 64; ++m) {
    const unsigned low = static_cast<unsigned>(__builtin_ctz(m));
    const unsigned* rest = sums[m & (m - 1)];
    sums[m][0] = rest[0] + s[low].r;
    sums[m][1] = rest[1] + s[low].g;
    sums[m][2] = rest[2] + s[low].b;
  }
  const auto average = [&](unsigned m) -> rgb {
    if (m == 0) {
      return {0, 0, 0};
    }
    if (nointerp) {
      return s[__builtin_ctz(m)];
    }
    const auto n = static_cast<unsigned>(__builtin_popcount(m));
    return {small_div(sums[m][0] + n - 1, n), small_div(sums[m][1] + n - 1, n),
            small_div(sums[m][2] + n - 1, n)};
  };
#ifdef __SSE2__
  const __m128i px0 = _mm_setr_epi32(int(rgb_word(s[0])), int(rgb_word(s[1])), int(rgb_word(s[2])),
                                     int(rgb_word(s[3])));
  const __m128i px1 = _mm_setr_epi32(int(rgb_word(s[4])), int(rgb_word(s[5])), 0, 0);
  const __m128i used1 = _mm_setr_epi32(-1, -1, 0, 0);
#endif
  sexsplit best{0, {}, {}};
  unsigned besterr = UINT_MAX;
  for (unsigned part : SEX_PARTITIONS) {
    const rgb l0 = average(part);
    const rgb l1 = average(~part & 0x3fu);
#ifdef __SSE2__
    const __m128i c0 = _mm_set1_epi32(int(rgb_word(l0)));
    const __m128i c1 = _mm_set1_epi32(int(rgb_word(l1)));
    const auto in = [part](unsigned i) { return (part & (1u << i)) ? -1 : 0; };
    const __m128i m0 = _mm_setr_epi32(in(0), in(1), in(2), in(3));
    const __m128i m1 = _mm_setr_epi32(in(4), in(5), 0, 0);
    const __m128i ref0 = _mm_or_si128(_mm_and_si128(m0, c0), _mm_andnot_si128(m0, c1));
    const __m128i ref1 =
        _mm_and_si128(used1, _mm_or_si128(_mm_and_si128(m1, c0), _mm_andnot_si128(m1, c1)));
    const __m128i sad = _mm_add_epi64(_mm_sad_epu8(px0, ref0), _mm_sad_epu8(px1, ref1));
    const auto err =
        static_cast<unsigned>(_mm_cvtsi128_si32(sad) + _mm_cvtsi128_si32(_mm_srli_si128(sad, 8)));
#else
    unsigned err = 0;
    for (unsigned i = 0; i < 6; ++i) {
      err += rgb_diff(s[i], (part & (1u << i)) ? l0 : l1);
    }
#endif
    if (err < besterr) {
      besterr = err;
      best = {part, l0, l1};
      if (err == 0) {
        break;
      }
    }
  }
  return best;
}

// Six opaque pixels: the best split drawn as its sextant.
cellfate sextant_solver(const rgb* s, uint64_t ch, bool nointerp) {
  const sexsplit best = sextant_split_fast(s, nointerp);
  if (frame_checks && !(best == sextant_split_plain(s, nointerp))) {
    fprintf(stderr, "sextant split %u differs from the plain search's\n", best.part);
    abort();
  }
  if (best.part != 0) {
    set_fg(&ch, best.fg);  // the empty set keeps the default foreground
  }
  set_bg(&ch, best.bg);
  return {ch | MARKS_ALL, SEX_WORDS[best.part], true};
}

// Six pixels per cell, two across and three down.
cellfate sextant_cell(const uint32_t* px, const blitterargs* a) {
  const bool nointerp = (a->flags & GXVISUAL_OPTION_NOINTERPOLATE) != 0;
  rgb s[6];
  unsigned transmask = 0;
  for (unsigned i = 0; i < 6; ++i) {
    s[i] = pixel_rgb(px[i]);
    if (rgba_trans_p(px[i], a->transcolor)) {
      transmask |= 1u << i;
    }
  }
  uint64_t ch = fresh_channels(a->flags);
  if (transmask == 0) {
    return sextant_solver(s, ch, nointerp);
  }
  if (transmask == 0x3f) {
    return transparent_cell(false);
  }
  const unsigned opaque = 0x3fu & ~transmask;
  unsigned count = 0;
  set_fg(&ch, generalerp(s, 6, opaque, nointerp, &count));
  set_bg_transparent(&ch);
  const auto both = [opaque](unsigned a0, unsigned a1) {
    return (opaque & (1u << a0)) && (opaque & (1u << a1));
  };
  const uint64_t marks = (both(0, 2) ? MARK_UL : 0) | (both(1, 3) ? MARK_UR : 0) |
                         (both(2, 4) ? MARK_LL : 0) | (both(3, 5) ? MARK_LR : 0);
  return {ch | marks, SEX_WORDS[opaque], true};
}

// Eight pixels per cell, two across and four down: a dot for every opaque pixel in their
// truncated average, on a transparent background.
cellfate braille_cell(const uint32_t* px, const blitterargs* a) {
  const bool nointerp = (a->flags & GXVISUAL_OPTION_NOINTERPOLATE) != 0;
  unsigned lit = 0, n = 0, r = 0, g = 0, b = 0;
  rgb first{};
  for (unsigned i = 0; i < 8; ++i) {
    if (rgba_trans_p(px[i], a->transcolor)) {
      continue;
    }
    const rgb c = pixel_rgb(px[i]);
    if (n == 0) {
      first = c;
    }
    lit |= 1u << i;
    r += c.r;
    g += c.g;
    b += c.b;
    ++n;
  }
  if (n == 0) {
    return transparent_cell(true);
  }
  uint64_t ch = fresh_channels(a->flags);
  set_fg(&ch, nointerp ? first : rgb{r / n, g / n, b / n});
  set_bg_transparent(&ch);
  return {ch, BRAILLE_WORDS[lit], true};
}

// ---- lookups ----

[[nodiscard]] const blitset* row_of(gxblitter_e blit) { return &glyphane_blitters[blit - 1]; }

// Whether the terminal shows the row's glyphs (or, for the pixel row, its bitmaps).
[[nodiscard]] bool usable(const tinfo* ti, gxblitter_e blit) {
  const gxcapabilities& caps = ti->caps;
  switch (blit) {
    case GXBLIT_1x1:
      return true;
    case GXBLIT_2x1:
      return caps.utf8 && caps.halfblocks;
    case GXBLIT_2x2:
    case GXBLIT_4x1:
    case GXBLIT_8x1:
      return caps.utf8 && caps.quadrants;
    case GXBLIT_3x2:
      return caps.utf8 && caps.sextants;
    case GXBLIT_BRAILLE:
      return caps.utf8 && caps.braille;
    case GXBLIT_PIXEL:
      // Every bitmap path divides by the cell size: without one there are no bitmaps.
      return (ti->pixel_draw != nullptr || ti->pixel_draw_late != nullptr) &&
             row_of(GXBLIT_PIXEL)->blit != nullptr && ti->cellpixy != 0 && ti->cellpixx != 0;
    default:
      return false;
  }
}

// What each blitter falls back to, best first, when the terminal lacks its own glyphs.
struct degradation {
  gxblitter_e blit;
  gxblitter_e lesser[4];  // GXBLIT_DEFAULT ends the list
};
constexpr degradation DEGRADATIONS[] = {
    {GXBLIT_1x1, {}},
    {GXBLIT_2x1, {GXBLIT_1x1}},
    {GXBLIT_2x2, {GXBLIT_2x1, GXBLIT_1x1}},
    {GXBLIT_3x2, {GXBLIT_2x2, GXBLIT_2x1, GXBLIT_1x1}},
    {GXBLIT_BRAILLE, {GXBLIT_3x2, GXBLIT_2x2, GXBLIT_2x1, GXBLIT_1x1}},
    {GXBLIT_PIXEL, {GXBLIT_3x2, GXBLIT_2x2, GXBLIT_2x1, GXBLIT_1x1}},
    {GXBLIT_4x1, {GXBLIT_2x1, GXBLIT_1x1}},
    {GXBLIT_8x1, {GXBLIT_2x1, GXBLIT_1x1}},
};

// The converting one-shots: leny rows (linesize bytes apart, a multiple of 4 for 4-byte
// pixels, each holding lenx pixels of bpp bytes) turned into a new RGBA buffer with
// convert(pixel bytes), then gxblit_rgba of the copy. -1 for an empty or refused size.
template <typename Convert>
int blit_converted(const void* data, int linesize, const gxvisual_options* vopts, int bpp,
                   Convert convert) {
  if (vopts == nullptr || vopts->leny == 0 || vopts->lenx == 0 || vopts->leny > INT_MAX ||
      vopts->lenx > INT_MAX / 4) {
    logerror("bad source size");
    return -1;
  }
  const auto leny = static_cast<int>(vopts->leny);
  const auto lenx = static_cast<int>(vopts->lenx);
  if (data == nullptr || (bpp == 4 && linesize % 4 != 0) ||
      int64_t{linesize} < int64_t{lenx} * bpp) {
    logerror("bad linesize %d for %d pixels", linesize, lenx);
    return -1;
  }
  size_t bytes = 0;
  if (__builtin_mul_overflow(size_t(leny), size_t(lenx) * 4, &bytes) ||
      bytes > GX_MAX_PIXEL_BYTES) {
    logerror("can't copy %dx%d pixels", leny, lenx);
    return -1;
  }
  const pixel_buffer px = pixel_buffer_own(static_cast<uint32_t*>(malloc(bytes)));
  if (!px) {
    return -1;
  }
  const auto* src = static_cast<const uint8_t*>(data);
  for (int y = 0; y < leny; ++y) {
    const uint8_t* row = src + int64_t{y} * linesize;
    uint32_t* out = px.get() + int64_t{y} * lenx;
    for (int x = 0; x < lenx; ++x) {
      out[x] = convert(row + int64_t{x} * bpp);
    }
  }
  return gxblit_rgba(px.get(), lenx * 4, vopts);
}

// Every cell blitter: the frame over one kernel.
template <unsigned H, unsigned W, cellfate (*Kernel)(const uint32_t*, const blitterargs*)>
int cell_blitter(gxplane* n, int linesize, const void* data, int leny, int lenx,
                 const blitterargs* bargs) {
  return blit_cells<H, W>(n, linesize, data, leny, lenx, bargs, Kernel);
}

}  // namespace

// ==== the table ====

namespace {

// The blit functions of the table. The four- and eight-step rows draw half blocks too, with
// two source rows a cell.
constexpr gxblitter tria_blit_ascii = cell_blitter<1, 1, ascii_cell>;
constexpr gxblitter tria_blit = cell_blitter<2, 1, half_cell>;
constexpr gxblitter quadrant_blit = cell_blitter<2, 2, quadrant_cell>;
constexpr gxblitter sextant_blit = cell_blitter<3, 2, sextant_cell>;
constexpr gxblitter braille_blit = cell_blitter<4, 2, braille_cell>;

}  // namespace

blitset glyphane_blitters[] = {
    {GXBLIT_1x1, 1, 1, ASCII_EGCS, ASCII_PLOT, tria_blit_ascii, "ascii", false},
    {GXBLIT_2x1, 1, 2, HALF_EGCS, HALF_PLOT, tria_blit, "half", false},
    {GXBLIT_2x2, 2, 2, QUAD_EGCS, QUAD_PLOT, quadrant_blit, "quad", false},
    {GXBLIT_3x2, 2, 3, SEX_EGCS.data(), SEX_PLOT, sextant_blit, "sex", false},
    {GXBLIT_BRAILLE, 2, 4, BRAILLE_EGCS.data(), BRAILLE_PLOT, braille_blit, "braille", true},
    {GXBLIT_PIXEL, 1, 1, L"", nullptr, nullptr, "pixel", true},
    {GXBLIT_4x1, 1, 4, nullptr, FOURSTEP_PLOT, tria_blit, "fourstep", false},
    {GXBLIT_8x1, 1, 8, nullptr, EIGHTSTEP_PLOT, tria_blit, "eightstep", false},
    {GXBLIT_DEFAULT, 0, 0, nullptr, nullptr, nullptr, nullptr, false},
};

const blitset* lookup_blitset(const tinfo* ti, gxblitter_e blit, bool may_degrade) {
  for (const degradation& d : DEGRADATIONS) {
    if (d.blit != blit) {
      continue;
    }
    if (usable(ti, blit)) {
      return row_of(blit);
    }
    if (!may_degrade) {
      return nullptr;
    }
    for (gxblitter_e lesser : d.lesser) {
      if (lesser != GXBLIT_DEFAULT && usable(ti, lesser)) {
        return row_of(lesser);
      }
    }
    return nullptr;
  }
  return nullptr;  // GXBLIT_DEFAULT and values that are no blitter
}

const blitset* set_pixel_blitter(gxblitter blit) {
  blitset* row = &glyphane_blitters[GXBLIT_PIXEL - 1];
  row->blit = blit;
  return row;
}

gxblitter_e rgba_blitter_default(const tinfo* ti, gxscale_e scale) {
  if (!ti->caps.utf8) {
    return GXBLIT_1x1;
  }
  if (scale == GXSCALE_NONE || scale == GXSCALE_SCALE) {
    return GXBLIT_2x1;
  }
  if (ti->caps.sextants) {
    return GXBLIT_3x2;
  }
  if (ti->caps.quadrants) {
    return GXBLIT_2x2;
  }
  return GXBLIT_2x1;
}

const blitset* rgba_blitter_low(const tinfo* ti, gxscale_e scale, bool may_degrade,
                                gxblitter_e blit) {
  if (blit == GXBLIT_DEFAULT) {
    blit = rgba_blitter_default(ti, scale);
  }
  return lookup_blitset(ti, blit, may_degrade);
}

unsigned encoding_y_scale(const tinfo* ti, const blitset* bset) {
  return bset->geom == GXBLIT_PIXEL ? ti->cellpixy : bset->height;
}

unsigned encoding_x_scale(const tinfo* ti, const blitset* bset) {
  return bset->geom == GXBLIT_PIXEL ? ti->cellpixx : bset->width;
}

int blitter_glyphs_lookup(const tinfo* ti, gxblitter_e blit, blitter_glyphs* out) {
  const blitset* bset = lookup_blitset(ti, blit, false);
  if (bset == nullptr) {
    return -1;
  }
  *out = {bset->width, bset->height, bset->egcs};
  return 0;
}

// ==== exported ====

extern "C" GXAPI int gxblit_rgba(const void* data, int linesize,
                                 const gxvisual_options* vopts) noexcept {
  if (vopts == nullptr || vopts->n == nullptr) {
    logerror("requires a target plane");
    return -1;
  }
  uint64_t flags = vopts->flags;
  if (flags > GXVISUAL_OPTION_BLEND * 2 - 1) {
    fprintf(stderr, "Warning: unknown gxvisual options %016llx\n",
            static_cast<unsigned long long>(flags));
    flags &= GXVISUAL_OPTION_NODEGRADE | GXVISUAL_OPTION_BLEND;
  }
  if (data == nullptr || linesize <= 0 ||
      static_cast<uint64_t>(linesize) < uint64_t{vopts->lenx} * 4) {
    logerror("invalid linesize %d for %u pixels", linesize, vopts->lenx);
    return -1;
  }
  if (vopts->begy > INT_MAX || vopts->begx > INT_MAX) {
    logerror("invalid origin %u/%u", vopts->begy, vopts->begx);
    return -1;
  }
  // Lengths are counts of rows and columns to read: anything past the int range (-1 among
  // them) would read beyond the caller's buffer.
  if (vopts->leny > INT_MAX || vopts->lenx > INT_MAX) {
    logerror("invalid lengths %d/%d", static_cast<int>(vopts->leny), static_cast<int>(vopts->lenx));
    return -1;
  }
  const glyphane* gx = gxplane_glyphane_const(vopts->n);
  if (gx == nullptr) {
    return -1;
  }
  const tinfo* ti = &gx->tcache;
  gxblitter_e blit = vopts->blitter;
  if (blit == GXBLIT_DEFAULT) {
    blit = ti->caps.utf8 ? GXBLIT_2x1 : GXBLIT_1x1;
  }
  const blitset* bset = lookup_blitset(ti, blit, !(flags & GXVISUAL_OPTION_NODEGRADE));
  if (bset == nullptr || bset->geom == GXBLIT_PIXEL || bset->blit == nullptr) {
    logerror("no cell blitter for %d", blit);
    return -1;
  }
  blitterargs bargs{};
  bargs.flags = flags;
  bargs.u.cell.placey = vopts->y;
  bargs.u.cell.placex = vopts->x;
  return bset->blit(vopts->n, linesize, data, static_cast<int>(vopts->leny),
                    static_cast<int>(vopts->lenx), &bargs);
}

extern "C" GXAPI int gxblit_bgrx(const void* data, int linesize,
                                 const gxvisual_options* vopts) noexcept {
  return blit_converted(data, linesize, vopts, 4,
                        [](const uint8_t* p) { return rgba_of_bgr(p, 255); });
}

extern "C" GXAPI int gxblit_rgb_loose(const void* data, int linesize, const gxvisual_options* vopts,
                                      int alpha) noexcept {
  return blit_converted(data, linesize, vopts, 4,
                        [alpha](const uint8_t* p) { return rgba_of_rgbx(p, alpha); });
}

extern "C" GXAPI int gxblit_rgb_packed(const void* data, int linesize,
                                       const gxvisual_options* vopts, int alpha) noexcept {
  const uint32_t a = alpha_byte(alpha);
  return blit_converted(data, linesize, vopts, 3,
                        [a](const uint8_t* p) { return rgba_of_rgb(p, a); });
}

extern "C" GXAPI gxblitter_e gxvisual_media_defblitter(const glyphane* gx,
                                                       gxscale_e scale) noexcept {
  if (gx == nullptr) {
    return GXBLIT_1x1;
  }
  return rgba_blitter_default(&gx->tcache, scale);
}

extern "C" GXAPI int glyphane_lex_blitter(const char* op, gxblitter_e* blitter) noexcept {
  if (op == nullptr || blitter == nullptr) {
    return -1;
  }
  for (const blitset* b = glyphane_blitters; b->name != nullptr; ++b) {
    if (strcasecmp(b->name, op) == 0) {
      *blitter = b->geom;
      return 0;
    }
  }
  if (strcasecmp("default", op) == 0) {
    *blitter = GXBLIT_DEFAULT;
    return 0;
  }
  return -1;
}

extern "C" GXAPI const char* glyphane_str_blitter(gxblitter_e blitter) noexcept {
  if (blitter == GXBLIT_DEFAULT) {
    return "default";
  }
  for (const blitset* b = glyphane_blitters; b->name != nullptr; ++b) {
    if (b->geom == blitter) {
      return b->name;
    }
  }
  return nullptr;
}
