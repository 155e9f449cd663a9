// Visuals on a real terminal: a child starts the library on a 200x60 pseudo-terminal read by
// libvterm and draws generated images with every cell blitter, unscaled, scaled, cropped,
// blended and over a solid plane; the parent decodes each of libvterm's cells back into the
// pixels its glyph and colours show (with the tests' own glyph decoder) and compares them
// with the source pixels.
#include <glyphane/glyphane.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "pixels.h"
#include "vtpty.h"

namespace {

using gxpix::Image;
using gxtest::Millis;
using gxtest::Vt;

constexpr int kRows = 60;
constexpr int kCols = 200;
// What the plane beneath the drawn one shows: its colour on both channels.
constexpr uint32_t kBeneath = 0x112233;

// How a case is judged.
enum class Judge {
  Exact,    // every pixel shows its source (transparent ones what lies beneath)
  Mean,     // transparent pixels show what lies beneath; each cell's other pixels average
            // within 1 of their sources
  Braille,  // dots lit exactly for the opaque pixels, in their truncated average
  Blend,    // each pixel shows the average of its source and what lies beneath, within 1
  Scaled,   // each cell within 3 of the mean of the source area it covers
};

struct Blitter {
  gxblitter_e blit;
  const char* name;
  unsigned cellh, cellw;  // source pixels one drawn cell shows
  unsigned scaleh;        // pixel rows per cell the geometry scales to (4 and 8 for the steps)
};
constexpr Blitter k1x1{GXBLIT_1x1, "1x1", 1, 1, 1};
constexpr Blitter kHalf{GXBLIT_2x1, "half", 2, 1, 2};
constexpr Blitter kQuad{GXBLIT_2x2, "quad", 2, 2, 2};
constexpr Blitter kSex{GXBLIT_3x2, "sextant", 3, 2, 3};
constexpr Blitter kBraille{GXBLIT_BRAILLE, "braille", 4, 2, 4};
constexpr Blitter kFour{GXBLIT_4x1, "fourstep", 2, 1, 4};
constexpr Blitter kEight{GXBLIT_8x1, "eightstep", 2, 1, 8};

struct Case {
  std::string name;
  Blitter b;
  Image img;  // the visual's pixels
  Judge judge;
  gxscale_e scaling = GXSCALE_NONE;
  uint64_t flags = 0;
  uint32_t transcolor = 0;
  unsigned begy = 0, begx = 0, leny = 0, lenx = 0;  // source rectangle
  int x = 0;                                        // placement column
  unsigned skip_bar_edges = 0;                      // bars: skip cells across an edge
};

constexpr uint32_t kTransColour = 0x102030;

// The images every blitter draws at the plane's pixel size.
std::vector<Case> unscaled_cases() {
  std::vector<Case> cases;
  for (const Blitter& b : {k1x1, kHalf, kQuad, kSex, kBraille, kFour, kEight}) {
    const unsigned rows = kRows * b.scaleh;
    const unsigned cols = kCols * b.cellw;
    const bool exact = b.cellw == 1;  // one column: two colours per cell at most
    const Judge smooth = b.blit == GXBLIT_BRAILLE ? Judge::Braille
                         : exact                  ? Judge::Exact
                                                  : Judge::Mean;
    const Judge sharp = b.blit == GXBLIT_BRAILLE ? Judge::Braille : Judge::Exact;
    const std::string n = b.name;
    cases.push_back({n + " gradient", b, gxpix::gradient(rows, cols), smooth});
    cases.push_back({n + " photo", b, gxpix::photo(rows, cols, 7), smooth});
    cases.push_back({n + " bars", b, gxpix::colour_bars(rows, cols, 8), smooth});
    cases.push_back(
        {n + " checkerboard 1", b,
         gxpix::checkerboard(rows, cols, 1, gxpix::rgba(250, 240, 10), gxpix::rgba(5, 10, 200)),
         sharp});
    cases.push_back(
        {n + " checkerboard 2", b,
         gxpix::checkerboard(rows, cols, 2, gxpix::rgba(0, 0, 0), gxpix::rgba(255, 255, 255)),
         b.blit == GXBLIT_BRAILLE ? Judge::Braille : Judge::Exact});
    cases.push_back({n + " two colours a cell", b,
                     gxpix::two_colour_cells(rows, cols, b.cellh, b.cellw, 11), sharp});
    cases.push_back({n + " alpha about 192", b, gxpix::alpha_split(rows, cols, 13), smooth});
    Case tc{n + " transparent colour", b, gxpix::with_colour(rows, cols, kTransColour, 17), smooth};
    tc.flags = GXVISUAL_OPTION_TRANSCOLOR;
    tc.transcolor = kTransColour;
    cases.push_back(tc);
  }
  return cases;
}

// Scaled, cropped, placed left of the edge and blended.
std::vector<Case> other_cases() {
  std::vector<Case> cases;
  for (const Blitter& b : {kHalf, kQuad, kSex}) {
    Case g{std::string(b.name) + " stretched gradient", b, gxpix::gradient(1080, 1920),
           Judge::Scaled, GXSCALE_STRETCH};
    cases.push_back(g);
  }
  Case bars{"quad stretched bars", kQuad, gxpix::colour_bars(1080, 1920, 8), Judge::Scaled,
            GXSCALE_STRETCH};
  bars.skip_bar_edges = 8;
  cases.push_back(bars);
  Case crop{"half crop", kHalf, gxpix::photo(300, 500, 23), Judge::Exact};
  crop.begy = 37;
  crop.begx = 51;
  crop.leny = kRows * 2;
  crop.lenx = kCols;
  cases.push_back(crop);
  Case quadcrop{"quad crop", kQuad, gxpix::two_colour_cells(300, 500, 1, 1, 29), Judge::Exact};
  quadcrop.begy = 41;  // odd: the cells don't line up with the visual's own pairs
  quadcrop.begx = 77;
  quadcrop.leny = kRows * 2;
  quadcrop.lenx = kCols * 2;
  // Each cell's four pixels from two colours, as seen from the crop's origin.
  quadcrop.img = gxpix::two_colour_cells(kRows * 2, kCols * 2, 2, 2, 31);
  Image shifted(300, 500);
  for (unsigned y = 0; y < quadcrop.img.rows; ++y) {
    for (unsigned x = 0; x < quadcrop.img.cols; ++x) {
      shifted.set(y + quadcrop.begy, x + quadcrop.begx, quadcrop.img.at(y, x));
    }
  }
  quadcrop.img = shifted;
  cases.push_back(quadcrop);
  Case left{"half at column -3", kHalf, gxpix::photo(kRows * 2, kCols + 3, 37), Judge::Exact};
  left.x = -3;
  cases.push_back(left);
  Case blend{"half blended", kHalf, gxpix::photo(kRows * 2, kCols, 41), Judge::Blend};
  blend.flags = GXVISUAL_OPTION_BLEND;
  cases.push_back(blend);
  return cases;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases = unscaled_cases();
  for (Case& c : other_cases()) {
    cases.push_back(std::move(c));
  }
  return cases;
}

// Written after each frame: a window title, which libvterm takes without drawing anything.
std::string marker(size_t i) { return "\x1b]2;gxvisual " + std::to_string(i) + "\x07"; }

// ---- the child's side ----

bool wait_key(glyphane* gx, uint32_t want) {
  const timespec dl = deadline_in_ms(20000);
  gxinput ni{};
  return glyphane_get(gx, &dl, &ni) == want;
}

// The plane read back as pixels, and as a visual made from it, match the source of a case
// drawn exactly at the plane's pixel size.
void check_read_back(gxplane* t, const Case& c) {
  unsigned py = 0, px = 0;
  uint32_t* back = gxplane_as_rgba(t, c.b.blit, 0, 0, 0, 0, &py, &px);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(py, c.img.rows);
  ASSERT_EQ(px, c.img.cols);
  size_t bad = 0;
  for (size_t i = 0; i < c.img.px.size(); ++i) {
    bad += back[i] != c.img.px[i];
  }
  free(back);
  EXPECT_EQ(bad, 0u) << c.name;
  gxvisual* v = gxvisual_from_plane(t, c.b.blit, 0, 0, 0, 0);
  ASSERT_NE(v, nullptr);
  for (unsigned y = 0; y < c.img.rows; y += 7) {
    for (unsigned x = 0; x < c.img.cols; x += 13) {
      uint32_t p = 0;
      ASSERT_EQ(gxvisual_at_yx(v, y, x, &p), 0);
      EXPECT_EQ(p, c.img.at(y, x)) << y << "/" << x;
    }
  }
  gxvisual_destroy(v);
}

int run_child() {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  // libvterm draws sextants; the console host's description lacks them.
  gx->tcache.caps.sextants = true;
  gxplane* stdn = glyphane_stdplane(gx);
  uint64_t solid = 0;
  gxchannels_set_fg_rgb(&solid, kBeneath);
  gxchannels_set_bg_rgb(&solid, kBeneath);
  int status = 0;
  gxplane_options to{};
  to.rows = kRows;
  to.cols = kCols;
  to.name = "target";
  gxplane* t = nullptr;
  if (gxplane_set_base(stdn, " ", 0, solid) < 0 || (t = gxplane_create(stdn, &to)) == nullptr) {
    status = 3;
  }
  const std::vector<Case> cases = all_cases();
  for (size_t i = 0; i < cases.size() && status == 0; ++i) {
    const Case& c = cases[i];
    gxplane_erase(t);
    gxvisual* v = gxvisual_from_rgba(c.img.data(), static_cast<int>(c.img.rows), c.img.stride(),
                                     static_cast<int>(c.img.cols));
    gxvisual_options vo{};
    vo.n = t;
    vo.blitter = c.b.blit;
    vo.scaling = c.scaling;
    vo.flags = c.flags | GXVISUAL_OPTION_NODEGRADE;
    vo.transcolor = c.transcolor;
    vo.begy = c.begy;
    vo.begx = c.begx;
    vo.leny = c.leny;
    vo.lenx = c.lenx;
    vo.x = c.x;
    if (v == nullptr || gxvisual_blit(gx, v, &vo) != t) {
      status = 4;
    }
    gxvisual_destroy(v);
    const bool opaque = std::all_of(c.img.px.begin(), c.img.px.end(),
                                    [](uint32_t p) { return gxpix::alpha(p) == 255; });
    if (status == 0 && opaque && c.judge == Judge::Exact && c.scaling == GXSCALE_NONE &&
        c.begy == 0 && c.x == 0 && c.b.cellh == c.b.scaleh && c.flags == 0) {
      check_read_back(t, c);
    }
    if (status == 0 && glyphane_render(gx) != 0) {
      status = 5;
    }
    if (status == 0 && (!gxtest::write_all(1, marker(i)) || !wait_key(gx, 'n'))) {
      status = 6;
    }
  }
  if (glyphane_stop(gx) != 0 && status == 0) {
    status = 7;
  }
  return status;
}

// ---- the parent's side ----

uint32_t rgb_of(const gxtest::Rgb& c) { return uint32_t{c.r} << 16u | uint32_t{c.g} << 8u | c.b; }

// The pixels (0xRRGGBB, row by row) a cell of libvterm's screen shows on a grid of h x w;
// empty when its glyph is no block, sextant or braille glyph.
std::vector<uint32_t> decode(const Vt& vt, int row, int col, unsigned h, unsigned w) {
  const gxtest::Cell cell = vt.cell(row, col);
  const char32_t glyph = cell.text.empty() ? U' ' : gxpix::first_code_point(cell.text);
  const auto cover = gxpix::coverage(glyph, h, w);
  if (!cover) {
    return {};
  }
  const uint32_t fg = cell.fg_default ? rgb_of(vt.default_fg()) : rgb_of(cell.fg);
  const uint32_t bg = cell.bg_default ? rgb_of(vt.default_bg()) : rgb_of(cell.bg);
  std::vector<uint32_t> out;
  for (double f : *cover) {
    out.push_back(gxpix::mix(fg, bg, f));
  }
  return out;
}

bool transparent(uint32_t p, const Case& c) {
  return gxpix::alpha(p) < 192 ||
         ((c.flags & GXVISUAL_OPTION_TRANSCOLOR) && gxpix::rgb_of(p) == c.transcolor);
}

int channel_diff(uint32_t a, uint32_t b, int shift) {
  return std::abs(static_cast<int>((a >> shift) & 0xffu) - static_cast<int>((b >> shift) & 0xffu));
}

int max_diff(uint32_t a, uint32_t b) {
  return std::max({channel_diff(a, b, 16), channel_diff(a, b, 8), channel_diff(a, b, 0)});
}

// Sums of 0xRRGGBB colours.
struct Sum {
  uint64_t r = 0, g = 0, b = 0, n = 0;
  void add(uint32_t c) {
    r += c >> 16u;
    g += (c >> 8u) & 0xffu;
    b += c & 0xffu;
    ++n;
  }
  // The mean, each channel as a double.
  [[nodiscard]] double at(int shift) const {
    return static_cast<double>(shift == 16 ? r : shift == 8 ? g : b) / static_cast<double>(n);
  }
};

double mean_diff(const Sum& a, const Sum& b) {
  double worst = 0;
  for (int shift : {16, 8, 0}) {
    worst = std::max(worst, std::abs(a.at(shift) - b.at(shift)));
  }
  return worst;
}

// The case's source pixel (y, x) of the drawn grid, as the library reads it: the rectangle's
// origin and the placement column applied. Pixels past the source read as transparent.
uint32_t source_at(const Case& c, unsigned y, unsigned x) {
  const int64_t sy = int64_t{c.begy} + y;
  const int64_t sx = int64_t{c.begx} + x - int64_t{c.x} * c.b.cellw;
  const int64_t endy = c.leny ? c.begy + c.leny : c.img.rows;
  const int64_t endx = c.lenx ? c.begx + c.lenx : c.img.cols;
  if (sy >= endy || sx < 0 || sx >= endx) {
    return 0;
  }
  return c.img.at(static_cast<unsigned>(sy), static_cast<unsigned>(sx));
}

testing::AssertionResult judge_unscaled(const Vt& vt, const Case& c) {
  std::ostringstream out;
  int bad = 0;
  const unsigned h = c.b.cellh;
  const unsigned w = c.b.cellw;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const std::vector<uint32_t> got = decode(vt, row, col, h, w);
      std::ostringstream why;
      if (got.empty()) {
        why << "unknown glyph \"" << vt.cell(row, col).text << "\"";
      } else {
        Sum src, shown;
        Sum lit;
        for (unsigned py = 0; py < h; ++py) {
          for (unsigned px = 0; px < w; ++px) {
            const uint32_t s = source_at(c, row * h + py, col * w + px);
            const uint32_t g = got[py * w + px];
            const bool clear = transparent(s, c);
            if (c.judge == Judge::Braille) {
              // A lit dot shows the foreground, an unlit one what lies beneath.
              const auto cover =
                  gxpix::coverage(gxpix::first_code_point(vt.cell(row, col).text), h, w);
              const bool on = cover && (*cover)[py * w + px] > 0.5;
              if (on == clear) {
                why << "dot " << py << "/" << px << (on ? " lit" : " dark") << "; ";
              }
              if (!clear) {
                lit.add(gxpix::rgb_of(s));
                shown.add(g);
              } else if (g != kBeneath) {
                why << "beneath " << py << "/" << px << " " << std::hex << g << std::dec << "; ";
              }
              continue;
            }
            if (clear) {
              if (g != kBeneath) {
                why << "transparent " << py << "/" << px << " shows " << std::hex << g << std::dec
                    << "; ";
              }
              continue;
            }
            const uint32_t want = gxpix::rgb_of(s);
            if (c.judge == Judge::Exact && g != want) {
              why << "pixel " << py << "/" << px << " " << std::hex << g << " for " << want
                  << std::dec << "; ";
            }
            if (c.judge == Judge::Blend) {
              const uint32_t avg = gxpix::mix(want, kBeneath, 0.5);
              if (max_diff(g, avg) > 1) {
                why << "blend " << py << "/" << px << " " << std::hex << g << " for " << avg
                    << std::dec << "; ";
              }
            }
            src.add(want);
            shown.add(g);
          }
        }
        if (c.judge == Judge::Mean && src.n > 0 && mean_diff(src, shown) > 1.0) {
          why << "mean off by " << mean_diff(src, shown);
        }
        if (c.judge == Judge::Braille && lit.n > 0) {
          // Every lit dot shows the same colour: the truncated average.
          const uint32_t want = static_cast<uint32_t>(lit.r / lit.n) << 16u |
                                static_cast<uint32_t>(lit.g / lit.n) << 8u |
                                static_cast<uint32_t>(lit.b / lit.n);
          if (shown.r != uint64_t{want >> 16u} * shown.n ||
              shown.g != uint64_t{(want >> 8u) & 0xffu} * shown.n ||
              shown.b != uint64_t{want & 0xffu} * shown.n) {
            why << "dots not in " << std::hex << want << std::dec;
          }
        }
      }
      if (!why.str().empty() && bad++ < 6) {
        out << "  cell " << row << "/" << col << " \"" << vt.cell(row, col).text
            << "\": " << why.str() << "\n";
      }
    }
  }
  if (bad == 0) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << bad << " cells differ\n" << out.str();
}

testing::AssertionResult judge_scaled(const Vt& vt, const Case& c) {
  std::ostringstream out;
  int bad = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const unsigned y0 = row * c.img.rows / kRows, y1 = (row + 1) * c.img.rows / kRows;
      const unsigned x0 = col * c.img.cols / kCols,
                     x1 = ((col + 1) * c.img.cols + kCols - 1) / kCols;
      if (c.skip_bar_edges &&
          (x0 * c.skip_bar_edges / c.img.cols) != ((x1 - 1) * c.skip_bar_edges / c.img.cols)) {
        continue;
      }
      Sum area;
      for (unsigned y = y0; y < y1; ++y) {
        for (unsigned x = x0; x < x1; ++x) {
          area.add(gxpix::rgb_of(c.img.at(y, x)));
        }
      }
      const std::vector<uint32_t> got = decode(vt, row, col, c.b.cellh, c.b.cellw);
      Sum shown;
      for (uint32_t g : got) {
        shown.add(g);
      }
      if (got.empty() || mean_diff(area, shown) > 3.0) {
        if (bad++ < 6) {
          out << "  cell " << row << "/" << col << " \"" << vt.cell(row, col).text << "\" off by "
              << (got.empty() ? -1.0 : mean_diff(area, shown)) << "\n";
        }
      }
    }
  }
  if (bad == 0) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << bad << " cells differ\n" << out.str();
}

TEST(VisualsInTheTerminal, CellsShowTheirPixels) {
  const std::vector<Case> cases = all_cases();
  Vt vt({.rows = kRows, .cols = kCols, .timeout = Millis{30000}});
  ASSERT_TRUE(vt.start(run_child));
  size_t from = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string m = marker(i);
    ASSERT_TRUE(vt.wait_output(m, from, Millis{30000}));
    from = vt.output().find(m, from) + m.size();
    EXPECT_TRUE(c.judge == Judge::Scaled ? judge_scaled(vt, c) : judge_unscaled(vt, c));
    ASSERT_TRUE(vt.send("n"));
  }
  EXPECT_TRUE(vt.finish(0, Millis{30000}));
}

}  // namespace
