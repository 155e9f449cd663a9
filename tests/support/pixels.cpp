// pixels.cpp: generated test images and the glyph decoder.
#include "pixels.h"

#include <algorithm>
#include <cmath>

namespace gxpix {

namespace {

// A small fast generator; every image is a function of its seed.
struct Rng {
  // The whole state of the generator. Each draw advances it, so adding or removing a draw changes
  // everything generated after it.
  uint64_t s;
  uint32_t next() {
    // The state moves by a fixed step and only a copy is scrambled; the result is bits 16 to 47 of
    // that copy.
    s += 0x9e3779b97f4a7c15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30u)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27u)) * 0x94d049bb133111ebull;
    return static_cast<uint32_t>((z ^ (z >> 31u)) >> 16u);
  }
  // n must not be zero; the result is 0 to n - 1.
  unsigned below(unsigned n) { return next() % n; }
};

uint32_t random_opaque(Rng* r) { return rgba(r->below(256), r->below(256), r->below(256)); }

// Value noise: a hashed value at each lattice point, smoothly interpolated between them.
double lattice(uint32_t seed, int64_t y, int64_t x) {
  // The coordinates become unsigned before multiplying, so negative ones and overflow wrap in a
  // defined way.
  uint64_t h = static_cast<uint64_t>(y) * 0x9e3779b97f4a7c15ull ^
               static_cast<uint64_t>(x) * 0xc2b2ae3d27d4eb4full ^ seed * 0x165667b19e3779f9ull;
  h ^= h >> 33u;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33u;
  // The low 16 bits are scaled to 0..1, both ends included.
  return static_cast<double>(h & 0xffffu) / 65535.0;
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, so no creases show along the
// lattice lines; 0.25 becomes 0.15625.
double smooth(double t) { return t * t * (3 - 2 * t); }

double value_noise(uint32_t seed, double y, double x) {
  // Rounding down, not towards zero, keeps the fractions in 0..1 for negative coordinates too.
  const double fy = std::floor(y);
  const double fx = std::floor(x);
  const auto iy = static_cast<int64_t>(fy);
  const auto ix = static_cast<int64_t>(fx);
  const double ty = smooth(y - fy);
  const double tx = smooth(x - fx);
  const double a = lattice(seed, iy, ix);
  const double b = lattice(seed, iy, ix + 1);
  const double c = lattice(seed, iy + 1, ix);
  const double d = lattice(seed, iy + 1, ix + 1);
  // Blends along x on the upper and the lower lattice row, then between the two along y. The
  // weights sum to 1, so the result stays in 0..1.
  return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Octaves of noise from a lattice of 128 pixels down to 2, each half the weight: -1..1.
double octaves(uint32_t seed, unsigned y, unsigned x) {
  double sum = 0;
  double weight = 0.5;
  double total = 0;
  // Seven rounds, cells 128, 64, 32, 16, 8, 4 and 2, with weights from 1/2 to 1/128. They add up
  // to 127/128, so dividing by the total restores the full range.
  for (double cell = 128; cell >= 2; cell /= 2, weight /= 2) {
    sum += weight * (value_noise(seed, y / cell, x / cell) * 2 - 1);
    total += weight;
    // Each octave gets a lattice of its own; with the same seed the octaves would repeat one
    // pattern at different scales.
    ++seed;
  }
  return sum / total;
}

unsigned clamp_byte(double v) {
  // Rounds to nearest before limiting: 127.5 gives 128, -3.2 gives 0 and 300 gives 255.
  return static_cast<unsigned>(std::clamp(std::lround(v), 0l, 255l));
}

// ---- glyph shapes ----

// A rectangle of the unit cell, rows [y0, y1) and columns [x0, x1).
struct rect {
  // Fractions of the cell's height and width, with y growing downwards.
  double y0, y1, x0, x1;
};

constexpr rect kUpperLeft{0, 0.5, 0, 0.5};
constexpr rect kUpperRight{0, 0.5, 0.5, 1};
constexpr rect kLowerLeft{0.5, 1, 0, 0.5};
constexpr rect kLowerRight{0.5, 1, 0.5, 1};

// The rectangles a glyph's foreground covers; false for an unknown glyph.
bool shape(char32_t g, std::vector<rect>* out) {
  // A space and an unknown glyph both leave the list empty, so only the return value tells them
  // apart.
  out->clear();
  if (g == U' ') {
    return true;
  }
  if (g == 0x2588) {  // FULL BLOCK
    out->push_back({0, 1, 0, 1});
    return true;
  }
  if (g == 0x2580) {  // UPPER HALF BLOCK
    out->push_back({0, 0.5, 0, 1});
    return true;
  }
  if (g >= 0x2581 && g <= 0x2587) {  // LOWER ONE EIGHTH .. SEVEN EIGHTHS BLOCK
    // The block grows from the bottom: 0x2581 starts at 0.875, 0x2584 at 0.5 and 0x2587 at 0.125.
    out->push_back({1 - (g - 0x2580) / 8.0, 1, 0, 1});
    return true;
  }
  if (g == 0x258c) {  // LEFT HALF BLOCK
    out->push_back({0, 1, 0, 0.5});
    return true;
  }
  if (g == 0x2590) {  // RIGHT HALF BLOCK
    out->push_back({0, 1, 0.5, 1});
    return true;
  }
  struct quadrant {
    char32_t glyph;
    bool ul, ur, ll, lr;
  };
  // QUADRANT LOWER LEFT, LOWER RIGHT, UPPER LEFT, UPPER LEFT AND LOWER LEFT AND LOWER RIGHT,
  // UPPER LEFT AND LOWER RIGHT, UPPER LEFT AND UPPER RIGHT AND LOWER LEFT, UPPER LEFT AND
  // UPPER RIGHT AND LOWER RIGHT, UPPER RIGHT, UPPER RIGHT AND LOWER LEFT, UPPER RIGHT AND
  // LOWER LEFT AND LOWER RIGHT.
  constexpr quadrant kQuadrants[] = {
      {0x2596, false, false, true, false}, {0x2597, false, false, false, true},
      {0x2598, true, false, false, false}, {0x2599, true, false, true, true},
      {0x259a, true, false, false, true},  {0x259b, true, true, true, false},
      {0x259c, true, true, false, true},   {0x259d, false, true, false, false},
      {0x259e, false, true, true, false},  {0x259f, false, true, true, true},
  };
  for (const quadrant& q : kQuadrants) {
    if (q.glyph == g) {
      // The quarters don't overlap, which lets coverage() add up their areas without counting any
      // part twice.
      if (q.ul) out->push_back(kUpperLeft);
      if (q.ur) out->push_back(kUpperRight);
      if (q.ll) out->push_back(kLowerLeft);
      if (q.lr) out->push_back(kLowerRight);
      return true;
    }
  }
  if (g >= 0x1fb00 && g <= 0x1fb3b) {
    // BLOCK SEXTANT-n...: the patterns of six positions (1 top left, 2 top right, 3 and 4
    // the middle, 5 and 6 the bottom) in binary order, less the four that are older block
    // elements (none, 1-3-5 the left half, 2-4-6 the right half, all).
    char32_t cp = 0x1fb00;
    // Bit n - 1 of the pattern stands for position n. The code point advances only for patterns
    // that aren't skipped, so 0x1fb13 is pattern 0x14 but 0x1fb14 is 0x16.
    for (unsigned pattern = 1; pattern < 63; ++pattern) {
      if (pattern == 0x15 || pattern == 0x2a) {
        continue;
      }
      // cp moves on even when it doesn't match, keeping it in step with the pattern.
      if (cp++ != g) {
        continue;
      }
      for (unsigned pos = 0; pos < 6; ++pos) {
        if (pattern & (1u << pos)) {
          // The integer division is intended: pos 3 gives row 1 and column 1, the middle third of
          // the right half.
          const double row = pos / 2;
          const double col = pos % 2;
          out->push_back({row / 3, (row + 1) / 3, col / 2, (col + 1) / 2});
        }
      }
      return true;
    }
  }
  if (g >= 0x2800 && g <= 0x28ff) {
    // Braille dots 1-2-3 down the left column, 4-5-6 down the right, 7 and 8 below them.
    struct dot {
      unsigned bit, row, col;
    };
    constexpr dot kDots[] = {{0x01, 0, 0}, {0x02, 1, 0}, {0x04, 2, 0}, {0x08, 0, 1},
                             {0x10, 1, 1}, {0x20, 2, 1}, {0x40, 3, 0}, {0x80, 3, 1}};
    for (const dot& d : kDots) {
      // The offset from 0x2800 is a bit mask of dots: 0x2841 has bits 0x01 and 0x40, the top and
      // bottom of the left column. A dot fills its whole tile, a quarter of the height by half the
      // width, and 0x2800 itself yields no rectangles.
      if ((g - 0x2800) & d.bit) {
        out->push_back({d.row / 4.0, (d.row + 1) / 4.0, d.col / 2.0, (d.col + 1) / 2.0});
      }
    }
    return true;
  }
  return false;
}

}  // namespace

Image Image::crop(unsigned y, unsigned x, unsigned r, unsigned c) const {
  Image out(r, c);
  for (unsigned yy = 0; yy < r; ++yy) {
    for (unsigned xx = 0; xx < c; ++xx) {
      // Nothing is clipped here; source coordinates beyond the image reach at() as they are.
      out.set(yy, xx, at(y + yy, x + xx));
    }
  }
  return out;
}

Image Image::repeated(unsigned by, unsigned bx) const {
  Image out(rows * by, cols * bx);
  for (unsigned y = 0; y < out.rows; ++y) {
    for (unsigned x = 0; x < out.cols; ++x) {
      // Integer division sends each by x bx block to one source pixel: with by 2 and bx 3, output
      // (3, 5) reads (1, 1).
      out.set(y, x, at(y / by, x / bx));
    }
  }
  return out;
}

Image gradient(unsigned rows, unsigned cols) {
  Image img(rows, cols);
  for (unsigned y = 0; y < rows; ++y) {
    for (unsigned x = 0; x < cols; ++x) {
      // Dividing by rows - 1 makes the last row exactly 1; a single row would divide by zero, so
      // it gets 0.
      const double fy = rows > 1 ? double(y) / (rows - 1) : 0;
      const double fx = cols > 1 ? double(x) / (cols - 1) : 0;
      // Red follows the columns, green the rows and blue their average, reaching 255 at the bottom
      // right.
      img.set(y, x,
              rgba(clamp_byte(fx * 255), clamp_byte(fy * 255), clamp_byte((fx + fy) * 127.5)));
    }
  }
  return img;
}

Image checkerboard(unsigned rows, unsigned cols, unsigned square, uint32_t a, uint32_t b) {
  Image img(rows, cols);
  for (unsigned y = 0; y < rows; ++y) {
    for (unsigned x = 0; x < cols; ++x) {
      // square must not be zero. The top left square is a, and squares at the right and bottom
      // edges may be cut short.
      img.set(y, x, ((y / square + x / square) % 2) ? b : a);
    }
  }
  return img;
}

Image colour_bars(unsigned rows, unsigned cols, unsigned bars) {
  constexpr uint32_t kColours[] = {0xc0c0c0, 0xc0c000, 0x00c0c0, 0x00c000,
                                   0xc000c0, 0xc00000, 0x0000c0, 0x101010};
  Image img(rows, cols);
  for (unsigned y = 0; y < rows; ++y) {
    for (unsigned x = 0; x < cols; ++x) {
      // Multiplying before dividing spreads the remainder over the bars: 10 columns in 3 bars give
      // widths 4, 3 and 3.
      const unsigned bar = x * bars / cols;
      // Past the eighth bar the palette repeats with its bits altered, so bar 8 is 0xe0e0e0 where
      // bar 0 is 0xc0c0c0.
      img.set(y, x, from_rgb(kColours[bar % 8] ^ (bar / 8 * 0x202020)));
    }
  }
  return img;
}

Image two_colour_cells(unsigned rows, unsigned cols, unsigned cellh, unsigned cellw,
                       uint32_t seed) {
  Rng rng{seed};
  Image img(rows, cols);
  for (unsigned cy = 0; cy < rows; cy += cellh) {
    for (unsigned cx = 0; cx < cols; cx += cellw) {
      // Drawn once per cell, so no cell holds more than two colours, whatever its pixels pick.
      const uint32_t pair[2] = {random_opaque(&rng), random_opaque(&rng)};
      // The limits cut off cells that reach past the image when its size isn't a multiple of the
      // cell's.
      for (unsigned y = cy; y < std::min(rows, cy + cellh); ++y) {
        for (unsigned x = cx; x < std::min(cols, cx + cellw); ++x) {
          img.set(y, x, pair[rng.below(2)]);
        }
      }
    }
  }
  return img;
}

Image photo(unsigned rows, unsigned cols, uint32_t seed) {
  Image img(rows, cols);
  for (unsigned y = 0; y < rows; ++y) {
    for (unsigned x = 0; x < cols; ++x) {
      const double fy = rows > 1 ? double(y) / (rows - 1) : 0;
      const double fx = cols > 1 ? double(x) / (cols - 1) : 0;
      // A ramp of 60 to 180 plus up to 90 of noise either way can leave the byte range, hence the
      // clamping below.
      const double r = 60 + 120 * fx + 90 * octaves(seed, y, x);
      // octaves() uses seven consecutive seeds, so offsets of 101 and 202 keep the channels' noise
      // apart.
      const double g = 80 + 100 * fy + 90 * octaves(seed + 101, y, x);
      const double b = 150 - 80 * fx * fy + 90 * octaves(seed + 202, y, x);
      img.set(y, x, rgba(clamp_byte(r), clamp_byte(g), clamp_byte(b)));
    }
  }
  return img;
}

Image grainy_photo(unsigned rows, unsigned cols, uint32_t seed) {
  // At least two samples each way, so that there is always a pair to interpolate between.
  const unsigned srows = std::max(rows / 4, 2u);
  const unsigned scols = std::max(cols / 4, 2u);
  const Image base = photo(srows, scols, seed);
  Rng grain{seed ^ 0x5eedu};
  Image img(rows, cols);
  for (unsigned y = 0; y < rows; ++y) {
    // Stretches the small image so that first and last rows coincide: with 24 rows and 6 samples,
    // row 23 lands on 5. The inner max avoids dividing by zero for a single row, and the outer min
    // keeps rounding from passing the last sample.
    const double sy = std::min(double(y) * (srows - 1) / std::max(rows - 1, 1u), srows - 1.0);
    const auto y0 = static_cast<unsigned>(sy);
    // On the last sample there is no row below, so it is paired with itself.
    const unsigned y1 = std::min(y0 + 1, srows - 1);
    const double ty = sy - y0;
    for (unsigned x = 0; x < cols; ++x) {
      const double sx = std::min(double(x) * (scols - 1) / std::max(cols - 1, 1u), scols - 1.0);
      const auto x0 = static_cast<unsigned>(sx);
      const unsigned x1 = std::min(x0 + 1, scols - 1);
      const double tx = sx - x0;
      // Starts with full alpha and no colour; the loop fills the three lower bytes.
      uint32_t p = 0xff000000u;
      for (unsigned shift = 0; shift < 24; shift += 8) {
        const auto at = [&](unsigned yy, unsigned xx) {
          return double((base.at(yy, xx) >> shift) & 0xffu);
        };
        const double top = at(y0, x0) + (at(y0, x1) - at(y0, x0)) * tx;
        const double bottom = at(y1, x0) + (at(y1, x1) - at(y1, x0)) * tx;
        // The grain is -12 to 12, drawn separately for each channel, so it tints pixels as well as
        // changing their brightness.
        const double v = top + (bottom - top) * ty + double(grain.below(25)) - 12;
        p |= clamp_byte(v) << shift;
      }
      img.set(y, x, p);
    }
  }
  return img;
}

Image alpha_split(unsigned rows, unsigned cols, uint32_t seed) {
  Rng rng{seed};
  Image img(rows, cols);
  for (uint32_t& p : img.px) {
    // About half the pixels get alpha 192 to 255 and the rest 0 to 191, so both sides of 192 are
    // well represented whatever the image size.
    const unsigned a = rng.below(2) ? 192 + rng.below(64) : rng.below(192);
    p = rgba(rng.below(256), rng.below(256), rng.below(256), a);
  }
  return img;
}

Image with_colour(unsigned rows, unsigned cols, uint32_t colour, uint32_t seed) {
  Rng rng{seed};
  Image img(rows, cols);
  for (uint32_t& p : img.px) {
    // About a third of the pixels are exactly the given colour, scattered among random ones.
    p = rng.below(3) == 0 ? from_rgb(colour) : random_opaque(&rng);
  }
  return img;
}

std::optional<std::vector<double>> coverage(char32_t glyph, unsigned h, unsigned w) {
  std::vector<rect> rects;
  if (!shape(glyph, &rects)) {
    return std::nullopt;
  }
  std::vector<double> cover(size_t{h} * w, 0.0);
  for (unsigned py = 0; py < h; ++py) {
    for (unsigned px = 0; px < w; ++px) {
      const double y0 = double(py) / h, y1 = double(py + 1) / h;
      const double x0 = double(px) / w, x1 = double(px + 1) / w;
      double area = 0;
      for (const rect& r : rects) {
        const double dy = std::min(y1, r.y1) - std::max(y0, r.y0);
        const double dx = std::min(x1, r.x1) - std::max(x0, r.x0);
        // Both overlaps have to be positive: two negative ones, from a rectangle apart in both
        // directions, would multiply to a positive area.
        if (dy > 0 && dx > 0) {
          area += dy * dx;
        }
      }
      // A pixel's area is 1 / (h * w), so this turns the covered area into a fraction of the
      // pixel. With h 4 and w 1, 0x2581 covers 0.125 of the cell, which is 0.5 of the bottom
      // pixel. The limit absorbs rounding.
      cover[size_t{py} * w + px] = std::min(1.0, area * h * w);
    }
  }
  return cover;
}

char32_t first_code_point(const std::string& s) {
  if (s.empty()) {
    return 0;
  }
  const auto b0 = static_cast<unsigned char>(s[0]);
  const auto cont = [&s](size_t i) {
    // A byte missing from a truncated sequence counts as zero bits instead of being read past the
    // end.
    return i < s.size() ? static_cast<unsigned char>(s[i]) & 0x3fu : 0u;
  };
  if (b0 < 0x80) {
    return b0;
  }
  if ((b0 & 0xe0u) == 0xc0u) {
    return (b0 & 0x1fu) << 6u | cont(1);
  }
  if ((b0 & 0xf0u) == 0xe0u) {
    // For example e2 96 88 gives 0x2000, 0x580 and 0x8, together 0x2588.
    return (b0 & 0x0fu) << 12u | cont(1) << 6u | cont(2);
  }
  if ((b0 & 0xf8u) == 0xf0u) {
    return (b0 & 0x07u) << 18u | cont(1) << 12u | cont(2) << 6u | cont(3);
  }
  // A first byte that can't start a sequence gives 0, the same as an empty string.
  return 0;
}

uint32_t mix(uint32_t fg, uint32_t bg, double cover) {
  const auto ch = [cover](uint32_t f, uint32_t b) {
    return clamp_byte(f * cover + b * (1 - cover));
  };
  // The top channel is shifted without a mask, so both colours must be 0xRRGGBB with nothing above
  // bit 23. With cover 0.25, channels 200 and 100 mix to 125.
  return ch(fg >> 16u, bg >> 16u) << 16u | ch((fg >> 8u) & 0xffu, (bg >> 8u) & 0xffu) << 8u |
         ch(fg & 0xffu, bg & 0xffu);
}

}  // namespace gxpix
