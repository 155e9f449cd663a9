// pixels.h: what the visual tests, the peer checks and the visual benchmark share: RGBA pixels,
// generated test images, and a decoder of block, sextant and braille glyphs into the pixels
// they show, written from the glyphs' shapes rather than from the library's tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gxpix {

// A pixel as the library stores it: bytes R, G, B, A in memory order.
constexpr uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
  return r | g << 8u | b << 16u | a << 24u;
}
constexpr unsigned red(uint32_t p) { return p & 0xffu; }
constexpr unsigned green(uint32_t p) { return (p >> 8u) & 0xffu; }
constexpr unsigned blue(uint32_t p) { return (p >> 16u) & 0xffu; }
constexpr unsigned alpha(uint32_t p) { return p >> 24u; }
// The pixel's colour as 0xRRGGBB.
constexpr uint32_t rgb_of(uint32_t p) { return red(p) << 16u | green(p) << 8u | blue(p); }
// An opaque pixel of the colour 0xRRGGBB.
constexpr uint32_t from_rgb(uint32_t rgb) {
  return rgba(rgb >> 16u, (rgb >> 8u) & 0xffu, rgb & 0xffu);
}

// rows x cols pixels, row by row with no padding.
struct Image {
  unsigned rows = 0;
  unsigned cols = 0;
  std::vector<uint32_t> px;

  Image() = default;
  Image(unsigned r, unsigned c) : rows(r), cols(c), px(size_t{r} * c) {}
  [[nodiscard]] uint32_t at(unsigned y, unsigned x) const { return px[size_t{y} * cols + x]; }
  void set(unsigned y, unsigned x, uint32_t p) { px[size_t{y} * cols + x] = p; }
  [[nodiscard]] const void* data() const { return px.data(); }
  [[nodiscard]] int stride() const { return static_cast<int>(cols) * 4; }
  // The rectangle of rows x cols from (y, x).
  [[nodiscard]] Image crop(unsigned y, unsigned x, unsigned r, unsigned c) const;
  // Each pixel repeated into a by x bx block.
  [[nodiscard]] Image repeated(unsigned by, unsigned bx) const;
};

// Red across, green down, blue along the diagonal.
Image gradient(unsigned rows, unsigned cols);
// Squares of square pixels, alternating a and b.
Image checkerboard(unsigned rows, unsigned cols, unsigned square, uint32_t a, uint32_t b);
// Vertical bars of bars saturated colours.
Image colour_bars(unsigned rows, unsigned cols, unsigned bars);
// Cells of cellh x cellw pixels, each drawn from two random colours picked at random.
Image two_colour_cells(unsigned rows, unsigned cols, unsigned cellh, unsigned cellw, uint32_t seed);
// Photo-like: several octaves of value noise per channel over a gradient.
Image photo(unsigned rows, unsigned cols, uint32_t seed);
// Photo-like at any size, quickly (for 4K sources): photo() at a quarter of each side,
// enlarged smoothly, with a grain of up to 12 levels per pixel and channel.
Image grainy_photo(unsigned rows, unsigned cols, uint32_t seed);
// Random colours, each pixel's alpha at random either side of 192 (0..191 or 192..255).
Image alpha_split(unsigned rows, unsigned cols, uint32_t seed);
// Random opaque colours, about a third of them exactly colour (0xRRGGBB).
Image with_colour(unsigned rows, unsigned cols, uint32_t colour, uint32_t seed);

// What a glyph shows of a cell of h x w pixels: for each pixel, row by row, the fraction of
// its area the glyph's foreground covers. Nothing for a glyph that is no block element, no
// sextant and no braille pattern (or a code point that is no glyph at all).
std::optional<std::vector<double>> coverage(char32_t glyph, unsigned h, unsigned w);

// The first code point of UTF-8 text; 0 for empty or invalid text.
char32_t first_code_point(const std::string& utf8);

// A pixel showing fraction cover of fg (0xRRGGBB) over bg, each channel rounded.
uint32_t mix(uint32_t fg, uint32_t bg, double cover);

}  // namespace gxpix
