// The framebuffer-console back end on memory buffers, through the sprixel calls: the bitmap
// it prepares (BGRA, transparent pixels without alpha), the caller's pixels left alone, a
// second blit replacing the first, covered cells with their saved alphas, and the drawing
// side that does nothing. No framebuffer is ever opened.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pixeltest.h"

namespace {

using gxpix::Image;
using gxpix::rgba;

class Fbcon : public pixeltest::BackEnd {
 protected:
  void SetUp() override {
    BackEnd::SetUp();
    install(GXPIXEL_LINUXFB, 2, 3);
  }
  // The stored pixel (y, x) as bytes B, G, R, A.
  static std::vector<uint8_t> stored(const sprixel* s, int y, int x) {
    const auto* p =
        reinterpret_cast<const uint8_t*>(s->glyph.buf) + (static_cast<size_t>(y) * s->pixx + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(Fbcon, BlitStoresBgraWithTransparentAlphasCleared) {
  Image img(4, 6);
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 6; ++x) {
      img.set(y, x, rgba(10 + x, 20 + y, 30, 200));
    }
  }
  img.set(0, 1, rgba(1, 2, 3, 100));  // transparent by its alpha
  img.set(3, 5, rgba(7, 7, 7, 255));  // transparent by the colour
  const Image before = img;
  sprixel* s = bitmap(2, 2);
  blitterargs b{};
  b.transcolor = 0x1070707;
  ASSERT_EQ(encode(s, img, b), 1);
  EXPECT_EQ(img.px, before.px) << "the caller's pixels were changed";
  EXPECT_EQ(s->glyph.used, 4u * 6u * 4u);
  EXPECT_EQ(s->parse_start, 0);
  EXPECT_EQ(s->invalidated, SPRIXEL_INVALIDATED);
  EXPECT_EQ(s->n->sprite, s);
  EXPECT_EQ(stored(s, 2, 4), (std::vector<uint8_t>{30, 22, 14, 200}));
  EXPECT_EQ(stored(s, 0, 1), (std::vector<uint8_t>{3, 2, 1, 0}));
  EXPECT_EQ(stored(s, 3, 5), (std::vector<uint8_t>{7, 7, 7, 0}));
  EXPECT_EQ(cell(s, 0, 0).state, SPRIXCELL_MIXED_SIXEL);
  EXPECT_EQ(cell(s, 0, 1).state, SPRIXCELL_OPAQUE_SIXEL);
  EXPECT_EQ(cell(s, 1, 1).state, SPRIXCELL_MIXED_SIXEL);
}

// A second blit into the same sprixel replaces the first: the pixels start at offset 0.
TEST_F(Fbcon, ReblitStartsEmpty) {
  sprixel* s = bitmap(2, 2);
  Image a(4, 6);
  Image b(4, 6);
  for (uint32_t& p : a.px) {
    p = rgba(1, 1, 1);
  }
  for (uint32_t& p : b.px) {
    p = rgba(9, 8, 7);
  }
  ASSERT_EQ(encode(s, a), 1);
  ASSERT_EQ(encode(s, b), 1);
  EXPECT_EQ(s->glyph.used, 4u * 6u * 4u);
  EXPECT_EQ(stored(s, 0, 0), (std::vector<uint8_t>{7, 8, 9, 255}));
}

// Covered cells: alphas saved in the cell's vector and stored as 0, a transparent one given
// a vector of its own (no back end slot makes one for it).
TEST_F(Fbcon, CoveredCellsKeepTheirAlphas) {
  sprixel* s = bitmap(2, 2);
  Image img(4, 6);
  for (uint32_t& p : img.px) {
    p = rgba(5, 5, 5, 230);
  }
  for (unsigned y = 2; y < 4; ++y) {
    for (unsigned x = 3; x < 6; ++x) {
      img.set(y, x, rgba(5, 5, 5, 0));
    }
  }
  cell(s, 0, 0).state = SPRIXCELL_ANNIHILATED;
  cell(s, 1, 1).state = SPRIXCELL_ANNIHILATED_TRANS;
  ASSERT_EQ(encode(s, img), 1);
  EXPECT_EQ(cell(s, 0, 0).state, SPRIXCELL_ANNIHILATED);
  EXPECT_EQ(cell(s, 1, 1).state, SPRIXCELL_ANNIHILATED_TRANS);
  ASSERT_NE(cell(s, 0, 0).auxvector, nullptr);
  ASSERT_NE(cell(s, 1, 1).auxvector, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cell(s, 0, 0).auxvector), 6),
            std::string(6, '\xe6'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cell(s, 1, 1).auxvector), 6), std::string(6, '\0'));
  EXPECT_EQ(stored(s, 0, 0)[3], 0);
  EXPECT_EQ(stored(s, 0, 3)[3], 230);
}

// The compositor's wipe through the sprixel calls zeroes the cell's alphas, keeping them.
TEST_F(Fbcon, WipeThroughTheSpriteCalls) {
  sprixel* s = bitmap(2, 2);
  Image img(4, 5);  // the last column of cells is cut
  for (uint32_t& p : img.px) {
    p = rgba(1, 2, 3, 240);
  }
  ASSERT_EQ(encode(s, img), 1);
  EXPECT_EQ(cell(s, 0, 1).state, SPRIXCELL_MIXED_SIXEL);
  ASSERT_EQ(sprite_wipe(gx, s, 0, 1), 0);
  EXPECT_EQ(cell(s, 0, 1).state, SPRIXCELL_ANNIHILATED);
  const uint8_t* aux = cell(s, 0, 1).auxvector;
  ASSERT_NE(aux, nullptr);
  EXPECT_EQ(aux[0], 240);
  EXPECT_EQ(aux[1], 240);
  EXPECT_EQ(aux[2], 0);  // outside the bitmap
  for (int y = 0; y < 2; ++y) {
    for (int x = 3; x < 5; ++x) {
      EXPECT_EQ(stored(s, y, x)[3], 0);
    }
    EXPECT_EQ(stored(s, y, 2)[3], 240);
  }
  // Nothing draws: the rebuild leaves the cell as the wipe left it.
  EXPECT_EQ(sprite_rebuild(gx, s, 0, 1), 0);
  EXPECT_EQ(cell(s, 0, 1).state, SPRIXCELL_ANNIHILATED);
}

// Sizes past the sprixel's cells or the pixel limit fail before a byte is stored.
TEST_F(Fbcon, OversizedImagesFail) {
  sprixel* s = bitmap(2, 2);
  cell(s, 0, 0).state = SPRIXCELL_MIXED_SIXEL;
  std::vector<uint32_t> px(64, rgba(1, 1, 1));
  struct Case {
    const char* name;
    int leny, lenx;
  };
  for (const Case& c : {Case{"too tall", 5, 6}, Case{"too wide", 4, 7},
                        Case{"past the limit", GX_MAX_PIXEL_DIM + 1, 1}}) {
    SCOPED_TRACE(c.name);
    blitterargs b{};
    b.u.pixel.spx = s;
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(fbcon_blit(s->n, 4 * c.lenx, px.data(), c.leny, c.lenx, &b), -1);
    EXPECT_NE(log.text(), "");
    EXPECT_EQ(cell(s, 0, 0).state, SPRIXCELL_MIXED_SIXEL);
    EXPECT_EQ(s->glyph.used, 0u);
  }
}

TEST_F(Fbcon, NothingDraws) {
  sprixel* s = bitmap(1, 1);
  fbuf f{};
  ASSERT_EQ(fbuf_init_small(&f), 0);
  EXPECT_EQ(fbcon_draw(ti, gx->stdplane->pile, s, &f, 0, 0), 0);
  EXPECT_EQ(f.used, 0u);
  fbcon_scroll(gx->stdplane->pile, ti, 2);
  fbuf_free(&f);
  unsigned y = 1;
  unsigned x = 1;
  EXPECT_EQ(get_linux_fb_pixelgeom(ti, &y, &x), -1);
  EXPECT_EQ(ti->pixel_draw, fbcon_draw);
  EXPECT_EQ(ti->pixel_scrub, fbcon_scrub);
  EXPECT_EQ(ti->pixel_remove, nullptr);
  EXPECT_EQ(ti->pixel_trans_auxvec, nullptr);
}

}  // namespace
