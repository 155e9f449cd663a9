// pixeltest.h: what the tests of the pixel back ends share: an offline context with a back
// end installed and a known cell size, planes carrying fresh sprixels as a pixel blit prepares
// them, the encoders run on generated images, and comparisons of decoded pixels.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "blitset.h"
#include "internal.h"
#include "offline.h"
#include "pixels.h"
#include "sprite.h"

namespace pixeltest {

// rows x cols pixels, every one px.
inline gxpix::Image filled(unsigned rows, unsigned cols, uint32_t px) {
  gxpix::Image img(rows, cols);
  for (uint32_t& p : img.px) {
    p = px;
  }
  return img;
}

// The escape text a sprixel holds.
inline std::string glyph_text(const sprixel* s) {
  return s->glyph.buf ? std::string(s->glyph.buf, s->glyph.used) : std::string();
}

// Peak signal-to-noise ratio in dB over the RGB of n pixel pairs (0xRRGGBB each), 99 when
// they are equal.
template <typename A, typename B>
double psnr(size_t n, A want, B got) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t w = want(i);
    const uint32_t g = got(i);
    for (int sh = 0; sh <= 16; sh += 8) {
      const double d = double((w >> sh) & 0xff) - double((g >> sh) & 0xff);
      se += d * d;
    }
  }
  if (se == 0) {
    return 99;
  }
  const double mse = se / (3.0 * double(n));
  return 10 * std::log10(255.0 * 255.0 / mse);
}

// An offline context whose terminal has a pixel back end and cells of the given size.
class BackEnd : public testing::Test {
 protected:
  void SetUp() override {
    gx = offline_context(24, 80);
    ASSERT_NE(gx, nullptr);
    ti = &gx->tcache;
    ti->color_registers = 256;
    ti->default_rows = 24;  // what a render finds without a terminal
    ti->default_cols = 80;
  }
  void TearDown() override {
    (void)set_pixel_blitter(nullptr);
    EXPECT_EQ(offline_check(gx), "");
    offline_context_free(gx);
  }

  // Installs impl with cells of celly x cellx pixels.
  void install(gxpixelimpl_e impl, int celly, int cellx) {
    ti->cellpixy = static_cast<uint32_t>(celly);
    ti->cellpixx = static_cast<uint32_t>(cellx);
    ASSERT_EQ(install_pixel_backend(ti, impl, false), 0);
  }

  // A plane of rows x cols cells at (y, x) of the standard plane carrying a fresh sprixel of
  // its size and a zeroed matrix.
  sprixel* bitmap(int rows, int cols, int y = 0, int x = 0) {
    gxplane_options o =
        offline_opts(static_cast<unsigned>(rows), static_cast<unsigned>(cols), y, x);
    gxplane* n = gxplane_create(gx->stdplane, &o);
    if (n == nullptr) {
      ADD_FAILURE() << "no plane";
      return nullptr;
    }
    n->tam = create_tam(rows, cols);
    n->sprite = sprixel_alloc(ti, n, rows, cols);
    if (n->tam == nullptr || n->sprite == nullptr) {
      ADD_FAILURE() << "no sprixel";
    }
    return n->sprite;
  }

  // The sprixel's matrix entry of cell (y, x).
  static tament& cell(sprixel* s, int y, int x) {
    return s->n->tam[static_cast<size_t>(y) * s->dimx + static_cast<size_t>(x)];
  }

  // Runs the back end's encoder (the pixel row's) on img into s: the whole image unless b
  // names a rectangle.
  int encode(sprixel* s, const gxpix::Image& img, blitterargs b = {}) {
    b.u.pixel.spx = s;
    if (b.u.pixel.colorregs == 0) {
      b.u.pixel.colorregs = ti->color_registers;
    }
    const int leny = b.leny ? b.leny : static_cast<int>(img.rows);
    const int lenx = b.lenx ? b.lenx : static_cast<int>(img.cols);
    const gxblitter blit = glyphane_blitters[GXBLIT_PIXEL - 1].blit;
    if (blit == nullptr) {
      ADD_FAILURE() << "no encoder installed";
      return -1;
    }
    return blit(s->n, img.stride(), img.data(), leny, lenx, &b);
  }

  glyphane* gx = nullptr;
  tinfo* ti = nullptr;
};

}  // namespace pixeltest
