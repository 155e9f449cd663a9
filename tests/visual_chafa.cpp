// Half blocks and quadrants against a peer, chafa: both draw the same subpixels (chafa's
// 8x8 cells see each of them as a block of its own, so neither side scales), and each cell of
// either is decoded back into pixels with the tests' glyph decoder. glyphane's mean absolute
// error per channel stays within 5% of chafa's on photo-like and random images, and both are
// exact on images of two colours a cell.
#include <chafa.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "offline.h"
#include "pixels.h"

namespace {

using gxpix::Image;

constexpr unsigned kRows = 30;
constexpr unsigned kCols = 80;

struct Blitter {
  const char* name;
  gxblitter_e blit;
  unsigned h, w;  // subpixels a cell
};
constexpr Blitter kBlitters[] = {{"half", GXBLIT_2x1, 2, 1}, {"quad", GXBLIT_2x2, 2, 2}};

// Mean absolute error per channel of decoded cells against the source subpixels.
struct Error {
  uint64_t sum = 0;
  uint64_t count = 0;
  [[nodiscard]] double mean() const { return count ? double(sum) / double(count) : 0.0; }
  void add(uint32_t shown, uint32_t src) {
    for (int shift : {16, 8, 0}) {
      sum += static_cast<uint64_t>(std::abs(static_cast<int>((shown >> shift) & 0xffu) -
                                            static_cast<int>((src >> shift) & 0xffu)));
      ++count;
    }
  }
};

// Adds the error of one cell showing glyph in fg over bg (0xRRGGBB) against its subpixels;
// false for a glyph the decoder does not know.
bool add_cell(Error* e, const Image& img, const Blitter& b, unsigned row, unsigned col,
              char32_t glyph, uint32_t fg, uint32_t bg) {
  const auto cover = gxpix::coverage(glyph, b.h, b.w);
  if (!cover) {
    return false;
  }
  for (unsigned py = 0; py < b.h; ++py) {
    for (unsigned px = 0; px < b.w; ++px) {
      const uint32_t shown = gxpix::mix(fg, bg, (*cover)[py * b.w + px]);
      e->add(shown, gxpix::rgb_of(img.at(row * b.h + py, col * b.w + px)));
    }
  }
  return true;
}

Error glyphane_error(const Image& img, const Blitter& b) {
  Error e;
  glyphane* gx = offline_context(int(kRows), int(kCols));
  EXPECT_NE(gx, nullptr);
  if (gx == nullptr) {
    return e;
  }
  gx->tcache.caps.utf8 = true;
  gx->tcache.caps.halfblocks = true;
  gx->tcache.caps.quadrants = true;
  gxplane* n = glyphane_stdplane(gx);
  gxvisual_options vo{};
  vo.n = n;
  vo.blitter = b.blit;
  vo.leny = img.rows;
  vo.lenx = img.cols;
  vo.flags = GXVISUAL_OPTION_NODEGRADE;
  EXPECT_EQ(gxblit_rgba(img.data(), img.stride(), &vo), int(kRows * kCols));
  for (unsigned y = 0; y < kRows; ++y) {
    for (unsigned x = 0; x < kCols; ++x) {
      const uint64_t ch = plane_cell(n, y, x)->channels;
      const std::string text = offline_text(n, y, x);
      EXPECT_TRUE(add_cell(&e, img, b, y, x, gxpix::first_code_point(text), gxchannels_fg_rgb(ch),
                           gxchannels_bg_rgb(ch)))
          << "glyph \"" << text << "\"";
    }
  }
  offline_context_free(gx);
  return e;
}

Error chafa_error(const Image& img, const Blitter& b) {
  Error e;
  // Each subpixel a block of chafa's 8x8 cell.
  const Image big = img.repeated(8 / b.h, 8 / b.w);
  ChafaSymbolMap* map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(
      map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF |
                                        CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID));
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, int(kCols), int(kRows));
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_symbol_map(config, map);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                               static_cast<const guint8*>(big.data()), int(big.cols), int(big.rows),
                               big.stride());
  for (unsigned y = 0; y < kRows; ++y) {
    for (unsigned x = 0; x < kCols; ++x) {
      const gunichar c = chafa_canvas_get_char_at(canvas, int(x), int(y));
      gint fg = 0;
      gint bg = 0;
      chafa_canvas_get_colors_at(canvas, int(x), int(y), &fg, &bg);
      EXPECT_TRUE(add_cell(&e, img, b, y, x, c, static_cast<uint32_t>(fg) & 0xffffffu,
                           static_cast<uint32_t>(bg) & 0xffffffu))
          << "chafa glyph U+" << std::hex << c;
    }
  }
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(map);
  return e;
}

Image random_pixels(unsigned rows, unsigned cols, uint32_t seed) {
  Image img(rows, cols);
  uint32_t s = seed;
  for (uint32_t& p : img.px) {
    s = s * 1664525u + 1013904223u;
    p = gxpix::rgba(s >> 24u, (s >> 16u) & 0xffu, (s >> 8u) & 0xffu);
  }
  return img;
}

TEST(ChafaPeer, ErrorWithinFivePercentAndExactOnTwoColours) {
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  chafa_set_n_threads(1);
  for (const Blitter& b : kBlitters) {
    const unsigned rows = kRows * b.h;
    const unsigned cols = kCols * b.w;
    struct Source {
      std::string name;
      Image img;
      bool two_colours;
    };
    const Source kSources[] = {
        {"photo-like", gxpix::photo(rows, cols, 3), false},
        {"random", random_pixels(rows, cols, 5), false},
        {"two colours a cell", gxpix::two_colour_cells(rows, cols, b.h, b.w, 9), true},
    };
    for (const Source& s : kSources) {
      SCOPED_TRACE(std::string(b.name) + " " + s.name);
      const Error ours = glyphane_error(s.img, b);
      const Error theirs = chafa_error(s.img, b);
      RecordProperty(std::string(b.name) + " " + s.name + " glyphane", std::to_string(ours.mean()));
      RecordProperty(std::string(b.name) + " " + s.name + " chafa", std::to_string(theirs.mean()));
      if (s.two_colours) {
        EXPECT_EQ(ours.sum, 0u);
        EXPECT_EQ(theirs.sum, 0u);
      } else {
        EXPECT_LE(ours.mean(), theirs.mean() * 1.05)
            << "glyphane " << ours.mean() << ", chafa " << theirs.mean();
      }
    }
  }
}

}  // namespace
