// fill.cpp: rewrites rectangles of a plane in place: colour gradients, stains, styles,
// greyscale, flood fill and the rotation of half-block planes. Fades live in fade.cpp.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "internal.h"

namespace {

// The glyphs of half-block drawing.
constexpr char UPPER_HALF_BLOCK[] = "\u2580";
constexpr char LOWER_HALF_BLOCK[] = "\u2584";
constexpr char FULL_BLOCK[] = "\u2588";

// A channel with the blitter's marker bits (bit 31, bits 24 to 26) cleared.
constexpr uint32_t CHANNEL_UNMARKED = 0x78ffffffu;

// The cells of a ylen x xlen rectangle, as the fills report them (at most INT_MAX).
[[nodiscard]] int area_cells(unsigned ylen, unsigned xlen) {
  const uint64_t cells = uint64_t{ylen} * xlen;
  return cells > INT_MAX ? INT_MAX : static_cast<int>(cells);
}

// Calls fn(cell, i, j) for every cell (ystart + i, xstart + j) of a rectangle of n.
template <typename F>
void for_each_cell(gxplane* n, unsigned ystart, unsigned xstart, unsigned ylen, unsigned xlen,
                   F fn) {
  for (unsigned i = 0; i < ylen; ++i) {
    for (unsigned j = 0; j < xlen; ++j) {
      fn(plane_cell(n, ystart + i, xstart + j), i, j);
    }
  }
}

// Four corner channels can be interpolated when all or none are the default, their alphas
// agree and none is a palette index.
[[nodiscard]] int check_gradient_channel_args(uint32_t ul, uint32_t ur, uint32_t bl, uint32_t br) {
  const int defaults = gxchannel_default_p(ul) + gxchannel_default_p(ur) + gxchannel_default_p(bl) +
                       gxchannel_default_p(br);
  if (defaults != 0 && defaults != 4) {
    logerror("some (not all) channels were defaults");
    return -1;
  }
  const uint32_t alpha = gxchannel_alpha(ul);
  if (gxchannel_alpha(ur) != alpha || gxchannel_alpha(bl) != alpha ||
      gxchannel_alpha(br) != alpha) {
    logerror("channel alphas didn't match");
    return -1;
  }
  if (gxchannel_palindex_p(ul) || gxchannel_palindex_p(ur) || gxchannel_palindex_p(bl) ||
      gxchannel_palindex_p(br)) {
    logerror("can't blend palette-indexed color");
    return -1;
  }
  return 0;
}

[[nodiscard]] int check_gradient_args(uint64_t ul, uint64_t ur, uint64_t bl, uint64_t br) {
  if (check_gradient_channel_args(gxchannels_fchannel(ul), gxchannels_fchannel(ur),
                                  gxchannels_fchannel(bl), gxchannels_fchannel(br)) < 0) {
    return -1;
  }
  return check_gradient_channel_args(gxchannels_bchannel(ul), gxchannels_bchannel(ur),
                                     gxchannels_bchannel(bl), gxchannels_bchannel(br));
}

// One 8-bit component at row y, column x of a ylen x xlen area whose corners hold tl, tr, bl
// and br: linear along a single row or column (truncated), bilinear otherwise (rounded to
// nearest). The bilinear sum is at most 255 x d (its four weights add up to d), which 64
// bits hold while d stays below 2^56; beyond that it is taken in 128 bits.
[[nodiscard]] unsigned calc_gradient_component(unsigned tl, unsigned tr, unsigned bl, unsigned br,
                                               uint64_t y, uint64_t x, uint64_t ylen,
                                               uint64_t xlen) {
  if (xlen <= 1 && ylen <= 1) {
    return tl;
  }
  if (xlen <= 1) {
    return static_cast<unsigned>((tl * (ylen - y - 1) + bl * y) / (ylen - 1));
  }
  if (ylen <= 1) {
    return static_cast<unsigned>((tl * (xlen - x - 1) + tr * x) / (xlen - 1));
  }
  using u128 = unsigned __int128;
  const uint64_t a = ylen - y - 1;
  const uint64_t b = xlen - x - 1;
  const u128 d = u128{ylen - 1} * (xlen - 1);
  if (d < (u128{1} << 56)) {
    const auto d64 = static_cast<uint64_t>(d);
    return static_cast<unsigned>((tl * a * b + bl * y * b + tr * a * x + br * y * x + d64 / 2) /
                                 d64);
  }
  const u128 sum = tl * u128{a} * b + bl * u128{y} * b + tr * u128{a} * x + br * u128{y} * x;
  return static_cast<unsigned>((sum + d / 2) / d);
}

// The channel at (y, x) of the area: interpolated colour, the upper-left corner's alpha.
[[nodiscard]] uint32_t calc_gradient_channel(uint32_t ul, uint32_t ur, uint32_t ll, uint32_t lr,
                                             uint64_t y, uint64_t x, uint64_t ylen, uint64_t xlen) {
  const unsigned r = calc_gradient_component(gxchannel_r(ul), gxchannel_r(ur), gxchannel_r(ll),
                                             gxchannel_r(lr), y, x, ylen, xlen);
  const unsigned g = calc_gradient_component(gxchannel_g(ul), gxchannel_g(ur), gxchannel_g(ll),
                                             gxchannel_g(lr), y, x, ylen, xlen);
  const unsigned b = calc_gradient_component(gxchannel_b(ul), gxchannel_b(ur), gxchannel_b(ll),
                                             gxchannel_b(lr), y, x, ylen, xlen);
  return gxchannel_alpha(ul) | GXCHANNEL_NOTDEFAULT_BIT | (r << 16u) | (g << 8u) | b;
}

// A channel pair's foreground and background at (y, x) of the area. A default upper-left
// corner (all four are then default) makes that half default, keeping its colour bits. The
// blitter's marks are cleared, as by every write.
void calc_gradient_channels(uint64_t* channels, uint64_t ul, uint64_t ur, uint64_t bl, uint64_t br,
                            uint64_t y, uint64_t x, uint64_t ylen, uint64_t xlen) {
  constexpr uint32_t DEFAULTED = ~(GXCHANNEL_NOTDEFAULT_BIT | GXCHANNEL_ALPHA_MASK);
  *channels &= ~GXCHANNELS_NOBACKGROUND_MASK;
  if (!gxchannels_fg_default_p(ul)) {
    gxchannels_set_fchannel(
        channels,
        calc_gradient_channel(gxchannels_fchannel(ul), gxchannels_fchannel(ur),
                              gxchannels_fchannel(bl), gxchannels_fchannel(br), y, x, ylen, xlen));
  } else {
    gxchannels_set_fchannel(channels, gxchannels_fchannel(*channels) & DEFAULTED);
  }
  if (!gxchannels_bg_default_p(ul)) {
    gxchannels_set_bchannel(
        channels,
        calc_gradient_channel(gxchannels_bchannel(ul), gxchannels_bchannel(ur),
                              gxchannels_bchannel(bl), gxchannels_bchannel(br), y, x, ylen, xlen));
  } else {
    gxchannels_set_bchannel(channels, gxchannels_bchannel(*channels) & DEFAULTED);
  }
}

// Before columns [x0, x1) of row y are overwritten: empties the parts outside the span of
// any wide glyph the span cuts, so no half glyph is left behind. The walk left to a cut
// glyph's first column stops at column 0.
void clear_cut_glyphs(gxplane* n, unsigned y, unsigned x0, unsigned x1) {
  if (gxcell_wide_right_p(plane_cell(n, y, x0))) {
    unsigned head = x0;
    while (head > 0 && gxcell_wide_right_p(plane_cell(n, y, head))) {
      --head;
    }
    for (unsigned k = head; k < x0; ++k) {
      gxcell* c = plane_cell(n, y, k);
      if (gxcell_double_wide_p(c)) {
        plane_cell_clear(n, c);
      }
    }
  }
  for (unsigned k = x1; k < n->lenx && gxcell_wide_right_p(plane_cell(n, y, k)); ++k) {
    plane_cell_clear(n, plane_cell(n, y, k));
  }
}

// A half-block cell as the colours of its two halves. Empty cells and spaces show their
// background in both; an upper half block its foreground above the background, a lower one
// below it; a full block its foreground in both. False (logged) for any other glyph.
[[nodiscard]] bool rotate_channels(const gxplane* n, const gxcell* c, uint32_t* top,
                                   uint32_t* bottom) {
  const uint32_t fg = gxchannels_fchannel(c->channels) & CHANNEL_UNMARKED;
  const uint32_t bg = gxchannels_bchannel(c->channels) & CHANNEL_UNMARKED;
  const char* egc = cell_extended_gcluster(n, c);
  if (egc[0] == '\0' || strcmp(egc, " ") == 0) {
    *top = *bottom = bg;
  } else if (strcmp(egc, UPPER_HALF_BLOCK) == 0) {
    *top = fg;
    *bottom = bg;
  } else if (strcmp(egc, LOWER_HALF_BLOCK) == 0) {
    *top = bg;
    *bottom = fg;
  } else if (strcmp(egc, FULL_BLOCK) == 0) {
    *top = *bottom = fg;
  } else {
    logerror("Invalid EGC for rotation [%s]", egc);
    return false;
  }
  return true;
}

// The cell that shows top above bottom: an upper half block when they differ, a full block
// when both are one explicit colour, else an empty cell in the default colours.
[[nodiscard]] gxcell rotate_output(uint32_t top, uint32_t bottom) {
  gxcell c{};
  c.channels = gxchannels_combine(top, bottom);
  const char* glyph = top != bottom               ? UPPER_HALF_BLOCK
                      : !gxchannel_default_p(top) ? FULL_BLOCK
                                                  : nullptr;
  if (glyph != nullptr) {
    memcpy(&c.gcluster, glyph, strlen(glyph));  // three bytes: stored inline
    c.width = 1;
  }
  return c;
}

enum class turn { clockwise, counterclockwise };

// Rotates a half-block plane by 90 degrees. The plane's rows x cols cells show a
// 2 rows x cols pixel image (each cell a pixel above a pixel); the rotated image is
// cols x 2 rows pixels, drawn in cols/2 x 2 rows cells. The new cells are built apart and
// replace the plane's only once every glyph has been read, so a failure changes nothing.
[[nodiscard]] int rotate_plane(gxplane* n, turn dir) {
  if (n->lenx % 2 != 0) {
    logerror("can't rotate a plane of odd width %u", n->lenx);
    return -1;
  }
  if (plane_is_std(n)) {
    logerror("can't rotate the standard plane: it keeps the terminal's size");
    return -1;
  }
  const uint64_t prows = uint64_t{n->leny} * 2;  // pixel rows of the source
  const uint64_t pcols = n->lenx;
  const uint64_t srccells = uint64_t{n->leny} * n->lenx;
  // Each source cell's two halves, then the rotated cells.
  std::unique_ptr<uint32_t[]> pix(new (std::nothrow) uint32_t[srccells * 2]);
  std::unique_ptr<gxcell[]> out(new (std::nothrow) gxcell[srccells]);
  if (pix == nullptr || out == nullptr) {
    logerror("couldn't allocate %llu cells for rotation",
             static_cast<unsigned long long>(srccells));
    return -1;
  }
  for (unsigned y = 0; y < n->leny; ++y) {
    for (unsigned x = 0; x < n->lenx; ++x) {
      uint32_t* top = &pix[(uint64_t{y} * 2) * pcols + x];
      uint32_t* bottom = &pix[(uint64_t{y} * 2 + 1) * pcols + x];
      if (!rotate_channels(n, plane_cell(n, y, x), top, bottom)) {
        return -1;
      }
    }
  }
  // The rotated image has pcols rows and prows columns. Clockwise, its pixel (r, c) is the
  // source's (prows - 1 - c, r); counter-clockwise, the source's (c, pcols - 1 - r).
  auto source = [&](uint64_t r, uint64_t c) {
    return dir == turn::clockwise ? pix[(prows - 1 - c) * pcols + r]
                                  : pix[c * pcols + (pcols - 1 - r)];
  };
  const unsigned newrows = n->lenx / 2;
  const unsigned newcols = n->leny * 2;
  for (unsigned k = 0; k < newrows; ++k) {
    for (unsigned col = 0; col < newcols; ++col) {
      out[uint64_t{k} * newcols + col] =
          rotate_output(source(uint64_t{k} * 2, col), source(uint64_t{k} * 2 + 1, col));
    }
  }
  // Nothing is kept: every cell is replaced below. A resize callback of a bound plane may
  // fail after the resize itself; the rotation then completes and passes that result on.
  const int ret = gxplane_resize(n, 0, 0, 0, 0, 0, 0, newrows, newcols);
  if (n->leny != newrows || n->lenx != newcols) {
    return ret < 0 ? ret : -1;
  }
  for (unsigned k = 0; k < newrows; ++k) {
    for (unsigned col = 0; col < newcols; ++col) {
      gxcell* c = plane_cell(n, k, col);
      plane_cell_clear(n, c);
      *c = out[uint64_t{k} * newcols + col];
    }
  }
  return ret;
}

// A cell the flood fill may take: one that holds the target text, other than the right-hand
// part of a wide glyph (which belongs to the glyph on its left).
[[nodiscard]] bool polyfill_target_p(const gxplane* n, const gxcell* c, const char* target) {
  return !gxcell_wide_right_p(c) && strcmp(cell_extended_gcluster(n, c), target) == 0;
}

// Fills from (y, x), four-neighbour connected; the cells filled, or -1 on a failed copy or
// allocation (cells filled so far stay).
[[nodiscard]] int gxplane_polyfill_inner(gxplane* n, int y, int x, const gxcell* c) {
  // The start cell's text may live in the pool and be released by the first copy.
  std::unique_ptr<char, decltype(&free)> target(
      strdup(cell_extended_gcluster(
          n, plane_cell(n, static_cast<unsigned>(y), static_cast<unsigned>(x)))),
      &free);
  topolyfill* stack = nullptr;
  if (target == nullptr || create_polyfill_op(y, x, &stack) == nullptr) {
    logerror("couldn't allocate flood fill state");
    return -1;
  }
  const int rows = static_cast<int>(n->leny);
  const int cols = static_cast<int>(n->lenx);
  int filled = 0;
  int cy = 0;
  int cx = 0;
  while (polyfill_take(&stack, &cy, &cx)) {
    gxcell* cell = plane_cell(n, static_cast<unsigned>(cy), static_cast<unsigned>(cx));
    if (!polyfill_target_p(n, cell, target.get())) {
      continue;
    }
    // A wide glyph replaced by c (one column) leaves its other columns empty.
    if (gxcell_wide_left_p(cell)) {
      const auto row = static_cast<unsigned>(cy);
      for (auto k = static_cast<unsigned>(cx) + 1;
           k < n->lenx && gxcell_wide_right_p(plane_cell(n, row, k)); ++k) {
        plane_cell_clear(n, plane_cell(n, row, k));
      }
    }
    if (cell_duplicate(n, cell, c) < 0) {
      polyfill_free(&stack);
      return -1;
    }
    if (cell->gcluster != 0) {
      cell->width = 1;  // c was checked to take one column (its own width may be 0)
    }
    ++filled;
    // Pushed above, below, left, right: the right neighbour is taken next.
    const int neighbours[4][2] = {{cy - 1, cx}, {cy + 1, cx}, {cy, cx - 1}, {cy, cx + 1}};
    for (const auto& nb : neighbours) {
      if (nb[0] >= 0 && nb[0] < rows && nb[1] >= 0 && nb[1] < cols &&
          create_polyfill_op(nb[0], nb[1], &stack) == nullptr) {
        logerror("couldn't allocate flood fill state");
        polyfill_free(&stack);
        return -1;
      }
    }
  }
  return filled;
}

// The columns of a cluster, or -1 (logged) when it cannot be stored in a cell: invalid, a
// control character, or zero-width format characters that no cell shows.
[[nodiscard]] int measure_glyph(const char* egc, int* bytes) {
  int cols = 0;
  *bytes = egc ? utf8_egc_len(egc, &cols) : -1;
  if (*bytes < 0 || egc_has_control(egc, *bytes) || (*bytes > 0 && cols == 0)) {
    logerror("invalid glyph for a gradient");
    return -1;
  }
  return cols;
}

}  // namespace

// ==== flood-fill stack ====

topolyfill* create_polyfill_op(int y, int x, topolyfill** stack) {
  auto* op = new (std::nothrow) topolyfill{y, x, *stack};
  if (op != nullptr) {
    *stack = op;
  }
  return op;
}

bool polyfill_take(topolyfill** stack, int* y, int* x) {
  topolyfill* op = *stack;
  if (op == nullptr) {
    return false;
  }
  *y = op->y;
  *x = op->x;
  *stack = op->next;
  delete op;
  return true;
}

void polyfill_free(topolyfill** stack) {
  int y = 0;
  int x = 0;
  while (polyfill_take(stack, &y, &x)) {
  }
}

// ==== exported: fills and gradients ====

extern "C" GXAPI int gxplane_gradient(gxplane* n, int y, int x, unsigned ylen, unsigned xlen,
                                      const char* egc, uint16_t stylemask, uint64_t ul, uint64_t ur,
                                      uint64_t bl, uint64_t br) noexcept {
  if (plane_missing(n, __func__) || check_gradient_args(ul, ur, bl, br) < 0) {
    return -1;
  }
  unsigned ystart = 0;
  unsigned xstart = 0;
  if (check_geometry_args(n, y, x, &ylen, &xlen, &ystart, &xstart) < 0) {
    return -1;
  }
  if (ylen == 1 && xlen == 1) {
    if (ul != ur || ur != bl || bl != br) {
      logerror("channel variation in 1x1 area");
      return -1;
    }
  } else if (ylen == 1) {
    if (ul != bl || ur != br) {
      logerror("vertical channel variation in single row");
      return -1;
    }
  } else if (xlen == 1) {
    if (ul != ur || bl != br) {
      logerror("horizontal channel variation in single column");
      return -1;
    }
  }
  int bytes = 0;
  const int cols = measure_glyph(egc, &bytes);
  if (cols < 0) {
    return -1;
  }
  const unsigned step = cols > 1 ? static_cast<unsigned>(cols) : 1u;
  for (unsigned i = 0; i < ylen; ++i) {
    const unsigned row = ystart + i;
    clear_cut_glyphs(n, row, xstart, xstart + xlen);
    for (unsigned j = 0; j < xlen; ++j) {
      gxcell* c = plane_cell(n, row, xstart + j);
      c->channels = 0;
      const unsigned into = j % step;  // column within the current glyph
      if (into != 0 && j - into + step <= xlen) {
        // A continuation column of the wide glyph on its left: its styles and colours.
        const gxcell* head = c - into;
        plane_cell_clear(n, c);
        c->width = head->width;
        c->stylemask = head->stylemask;
        c->channels = head->channels;
        continue;
      }
      // The glyph itself, or a space where too few columns remain for a wide one.
      const bool fits = j + step <= xlen;
      if (cell_load_measured(&n->pool, c, fits ? egc : " ", fits ? bytes : 1, fits ? cols : 1) <
          0) {
        return -1;
      }
      c->stylemask = stylemask;
      calc_gradient_channels(&c->channels, ul, ur, bl, br, i, j, ylen, xlen);
    }
  }
  return area_cells(ylen, xlen);
}

extern "C" GXAPI int gxplane_gradient2x1(gxplane* n, int y, int x, unsigned ylen, unsigned xlen,
                                         uint32_t ul, uint32_t ur, uint32_t ll,
                                         uint32_t lr) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  const glyphane* gx = plane_context(n);
  if (gx == nullptr || !gx->tcache.caps.utf8) {
    logerror("highdef gradients require utf8");
    return -1;
  }
  if (check_gradient_channel_args(ul, ur, ll, lr) < 0) {
    return -1;
  }
  unsigned ystart = 0;
  unsigned xstart = 0;
  if (check_geometry_args(n, y, x, &ylen, &xlen, &ystart, &xstart) < 0) {
    return -1;
  }
  if (xlen == 1 && (ul != ur || ll != lr)) {
    logerror("horizontal channel variation in single column");
    return -1;
  }
  const uint64_t pixrows = uint64_t{ylen} * 2;
  for (unsigned r = 0; r < ylen; ++r) {
    const unsigned row = ystart + r;
    clear_cut_glyphs(n, row, xstart, xstart + xlen);
    for (unsigned j = 0; j < xlen; ++j) {
      gxcell* c = plane_cell(n, row, xstart + j);
      c->channels = 0;
      if (pool_blit_direct(&n->pool, c, UPPER_HALF_BLOCK, 3, 1) < 0) {
        return -1;
      }
      if (!gxchannel_default_p(ul)) {
        const uint32_t top =
            calc_gradient_channel(ul, ur, ll, lr, uint64_t{r} * 2, j, pixrows, xlen);
        const uint32_t bottom =
            calc_gradient_channel(ul, ur, ll, lr, uint64_t{r} * 2 + 1, j, pixrows, xlen);
        c->channels = gxchannels_combine(top, bottom);
      }
    }
  }
  return area_cells(ylen, xlen);
}

extern "C" GXAPI int gxplane_highgradient_sized(gxplane* n, uint32_t ul, uint32_t ur, uint32_t ll,
                                                uint32_t lr, int ylen, int xlen) noexcept {
  if (ylen < 1 || xlen < 1) {
    logerror("invalid size %dx%d", ylen, xlen);
    return -1;
  }
  if (plane_missing(n, __func__)) {
    return -1;
  }
  const glyphane* gx = plane_context(n);
  if (gx != nullptr && gx->tcache.caps.utf8) {
    return gxplane_gradient2x1(n, -1, -1, static_cast<unsigned>(ylen), static_cast<unsigned>(xlen),
                               ul, ur, ll, lr);
  }
  return gxplane_gradient(n, -1, -1, static_cast<unsigned>(ylen), static_cast<unsigned>(xlen), " ",
                          0, ul, ur, ll, lr);
}

extern "C" GXAPI int gxplane_stain(gxplane* n, int y, int x, unsigned ylen, unsigned xlen,
                                   uint64_t tl, uint64_t tr, uint64_t bl, uint64_t br) noexcept {
  if (plane_missing(n, __func__) || check_gradient_args(tl, tr, bl, br) < 0) {
    return -1;
  }
  unsigned ystart = 0;
  unsigned xstart = 0;
  if (check_geometry_args(n, y, x, &ylen, &xlen, &ystart, &xstart) < 0) {
    return -1;
  }
  for_each_cell(n, ystart, xstart, ylen, xlen, [&](gxcell* c, unsigned i, unsigned j) {
    if (c->gcluster != 0) {
      calc_gradient_channels(&c->channels, tl, tr, bl, br, i, j, ylen, xlen);
    }
  });
  return area_cells(ylen, xlen);
}

extern "C" GXAPI int gxplane_format(gxplane* n, int y, int x, unsigned ylen, unsigned xlen,
                                    uint16_t stylemask) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  unsigned ystart = 0;
  unsigned xstart = 0;
  if (check_geometry_args(n, y, x, &ylen, &xlen, &ystart, &xstart) < 0) {
    return -1;
  }
  for_each_cell(n, ystart, xstart, ylen, xlen,
                [stylemask](gxcell* c, unsigned, unsigned) { c->stylemask = stylemask; });
  return area_cells(ylen, xlen);
}

namespace {

// Luma of an RGB colour, as a grey level.
[[nodiscard]] unsigned rgb_greyscale(unsigned r, unsigned g, unsigned b) {
  const double sum = r * 0.299 / 255 + g * 0.587 / 255 + b * 0.114 / 255;
  return static_cast<unsigned>(static_cast<float>(sum) * 255.0);
}

// The channel as explicit grey: alpha and marker bits kept, the palette bit dropped.
[[nodiscard]] uint32_t grey_channel(uint32_t chan) {
  const unsigned grey = rgb_greyscale(gxchannel_r(chan), gxchannel_g(chan), gxchannel_b(chan));
  return (chan & ~(GXCHANNEL_PALETTE_BIT | GXCHANNEL_RGB_MASK)) | GXCHANNEL_NOTDEFAULT_BIT |
         (grey << 16u) | (grey << 8u) | grey;
}

}  // namespace

extern "C" GXAPI void gxplane_greyscale(gxplane* n) noexcept {
  if (plane_missing(n, __func__)) {
    return;
  }
  for_each_cell(n, 0, 0, n->leny, n->lenx, [](gxcell* c, unsigned, unsigned) {
    gxchannels_set_fchannel(&c->channels, grey_channel(gxchannels_fchannel(c->channels)));
    gxchannels_set_bchannel(&c->channels, grey_channel(gxchannels_bchannel(c->channels)));
  });
}

extern "C" GXAPI int gxplane_polyfill_yx(gxplane* n, int ystart, int xstart,
                                         const gxcell* c) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  const int cols = cell_checked_cols(n, c, cell_use::draw, __func__);
  if (cols < 0) {
    return -1;
  }
  if (ystart < 0) {
    if (ystart != -1) {
      logerror("invalid y: %d", ystart);
      return -1;
    }
    ystart = static_cast<int>(n->y);
  }
  if (xstart < 0) {
    if (xstart != -1) {
      logerror("invalid x: %d", xstart);
      return -1;
    }
    xstart = static_cast<int>(n->x);
  }
  if (static_cast<unsigned>(ystart) >= n->leny || static_cast<unsigned>(xstart) >= n->lenx) {
    logerror("invalid start: %u/%u (%u/%u)", static_cast<unsigned>(ystart),
             static_cast<unsigned>(xstart), n->leny, n->lenx);
    return -1;
  }
  if (cols > 1) {
    logerror("can't flood fill with a glyph %d columns wide", cols);
    return -1;
  }
  // Starting on the right-hand part of a wide glyph starts on the glyph.
  while (xstart > 0 && gxcell_wide_right_p(plane_cell(n, static_cast<unsigned>(ystart),
                                                      static_cast<unsigned>(xstart)))) {
    --xstart;
  }
  const char* target = cell_extended_gcluster(
      n, plane_cell(n, static_cast<unsigned>(ystart), static_cast<unsigned>(xstart)));
  if (strcmp(target, cell_extended_gcluster(n, c)) == 0) {
    return 0;
  }
  return gxplane_polyfill_inner(n, ystart, xstart, c);
}

extern "C" GXAPI int gxplane_rotate_cw(gxplane* n) noexcept {
  return plane_missing(n, __func__) ? -1 : rotate_plane(n, turn::clockwise);
}

extern "C" GXAPI int gxplane_rotate_ccw(gxplane* n) noexcept {
  return plane_missing(n, __func__) ? -1 : rotate_plane(n, turn::counterclockwise);
}

extern "C" GXAPI int gxplane_qrcode(gxplane* n, unsigned* ymax, unsigned* xmax, const void* data,
                                    size_t len) noexcept {
  (void)n;
  (void)ymax;
  (void)xmax;
  (void)data;
  (void)len;
  return -1;
}
