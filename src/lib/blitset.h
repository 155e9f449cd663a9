// blitset.h: the blitter table (one row per pixel geometry: its glyphs and its blit function),
// the arguments every blit function receives and the lookups over the table. The cell
// blitters live in blit.cpp; the pixel row's function comes from the pixel back end.
#pragma once

#include <glyphane/glyphane.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "internal.h"

struct sprixel;
struct blitterargs;

// Draws leny rows of lenx pixels, read from row begy and column begx of data (rows linesize
// bytes apart), onto n. The cells written (see each blitter), or -1.
using gxblitter = int (*)(gxplane* n, int linesize, const void* data, int leny, int lenx,
                          const blitterargs* bargs);

// One row of the blitter table.
struct blitset {
  gxblitter_e geom;         // which blitter the row is
  unsigned width;           // source pixels per cell across
  unsigned height;          // source pixels per cell down
  const wchar_t* egcs;      // glyph per pixel mask (bit 0 the top-left pixel); null: none
  const wchar_t* plotegcs;  // glyphs of plot bars growing from the cell's bottom; null: none
  gxblitter blit;           // the blit function; null: none (the pixel row without a back end)
  const char* name;
  bool fill;  // true for braille and pixels: the plots fill rather than step
};

// What a blit function is told besides the pixels.
struct blitterargs {
  int begy = 0, begx = 0;   // first source row and column to read
  int leny = 0, lenx = 0;   // source rectangle as resolved by the geometry; 0 in the one-shots
  uint64_t flags = 0;       // GXVISUAL_OPTION_* bits
  uint32_t transcolor = 0;  // 0: none; else 0x1000000 | the transparent RGB (black can be one)
  union {
    struct {
      int placey, placex;  // the first cell drawn (placex may be negative: columns skipped)
    } cell;
    struct {
      int colorregs;       // colour registers the encoder may use
      sprixel* spx;        // the sprixel to fill
      int pxoffy, pxoffx;  // pixel offsets within the first cell
    } pixel;
  } u{};
};

// The largest pixel buffer a visual, a scaled copy or a converted one may have. Strides and
// byte offsets travel as ints through the blitters and the media table.
inline constexpr size_t GX_MAX_PIXEL_BYTES = INT_MAX;

// A malloc'd pixel buffer that frees itself.
using pixel_buffer = std::unique_ptr<uint32_t, void (*)(void*)>;
[[nodiscard]] inline pixel_buffer pixel_buffer_own(uint32_t* px) { return pixel_buffer(px, free); }

// The table, in gxblitter_e order from GXBLIT_1x1, ended by an all-zero row.
extern blitset glyphane_blitters[];

// The row to draw blit with on this terminal: its own when the terminal can show it, else,
// when may_degrade, the best lesser row it can. Null for GXBLIT_DEFAULT, unknown values and
// when nothing fits. The pixel row needs a pixel back end with a blit function and a known
// cell size in pixels.
[[nodiscard]] const blitset* lookup_blitset(const tinfo* ti, gxblitter_e blit, bool may_degrade);

// Stores the pixel back end's blit function in the pixel row and returns the row.
const blitset* set_pixel_blitter(gxblitter blit);

// The blitter GXBLIT_DEFAULT stands for with this scaling mode.
[[nodiscard]] gxblitter_e rgba_blitter_default(const tinfo* ti, gxscale_e scale);

// lookup_blitset of blit, GXBLIT_DEFAULT first replaced by the scaling mode's default.
[[nodiscard]] const blitset* rgba_blitter_low(const tinfo* ti, gxscale_e scale, bool may_degrade,
                                              gxblitter_e blit);

// Pixels per cell the row encodes: the cell size for the pixel row, else its height, width.
[[nodiscard]] unsigned encoding_y_scale(const tinfo* ti, const blitset* bset);
[[nodiscard]] unsigned encoding_x_scale(const tinfo* ti, const blitset* bset);

// ---- the pixel layouts callers hand over, as RGBA words ----

// An alpha argument clamped into a byte.
[[nodiscard]] inline uint32_t alpha_byte(int alpha) {
  return static_cast<uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
}
// Three bytes R, G, B with the alpha byte a.
[[nodiscard]] inline uint32_t rgba_of_rgb(const uint8_t* p, uint32_t a) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8u | uint32_t{p[2]} << 16u | a << 24u;
}
// Bytes B, G, R (the fourth ignored) with the alpha byte a.
[[nodiscard]] inline uint32_t rgba_of_bgr(const uint8_t* p, uint32_t a) {
  return uint32_t{p[2]} | uint32_t{p[1]} << 8u | uint32_t{p[0]} << 16u | a << 24u;
}
// Bytes R, G, B, x: alpha replaces x when it lies in 0..255, else x stays.
[[nodiscard]] inline uint32_t rgba_of_rgbx(const uint8_t* p, int alpha) {
  return rgba_of_rgb(p, alpha >= 0 && alpha <= 255 ? static_cast<uint32_t>(alpha) : p[3]);
}

// A pixel (bytes R, G, B, A) is transparent when its alpha is below 192, or when transcolor
// (0x1000000 | RGB) names its colour.
[[nodiscard]] inline bool rgba_trans_p(uint32_t p, uint32_t transcolor) {
  if ((p >> 24u) < 192u) {
    return true;
  }
  if (transcolor != 0) {
    const uint32_t rgb = ((p & 0xffu) << 16u) | (p & 0xff00u) | ((p >> 16u) & 0xffu);
    return rgb == (transcolor & 0xffffffu);
  }
  return false;
}
