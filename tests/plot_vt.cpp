// Plots on the test terminal: an eight-step plot with labels, a title and the printed sample,
// and a braille plot, fed known samples; every column's glyph as its samples give it, in the
// colours of its row, worked out here from the samples alone. A pixel plot with the terminal
// answering as a sixel terminal and as kitty (pixelterms.h): its bitmap decoded back to
// pixels, each pixel column as tall as its sample, in the gradient's colours.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "graphics.h"
#include "internal.h"
#include "pixels.h"
#include "pixelterms.h"
#include "screen.h"
#include "vtpty.h"

namespace {

constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kBlue = 0x0000ff;

uint64_t Fg(uint32_t rgb) { return uint64_t{GXCHANNEL_NOTDEFAULT_BIT | rgb} << 32u; }

// The eight-step plot: 2 rows by 30 columns at the top left over 0..18, one level a unit; with
// the labels' 7 columns it holds 23 samples, x = 1 to 23, drawn in columns 7 to 29.
constexpr int kStepCols = 30;
constexpr int kStepFirst = 7;
constexpr uint64_t StepSample(uint64_t x) { return x * 7 % 19; }

// The braille plot: 1 row by 12 columns at row 4 over 0..5, one dot a unit; 24 samples, two a
// column, the older on the left.
constexpr int kBrailleRow = 4;
constexpr int kBrailleCols = 12;
constexpr uint64_t BrailleSample(uint64_t x) { return x * 5 % 6; }

const char* const kEighths[] = {"",       "\u2581", "\u2582", "\u2583", "\u2584",
                                "\u2585", "\u2586", "\u2587", "\u2588"};

std::string Utf8(unsigned cp) {
  std::string s;
  s += static_cast<char>(0xe0 | (cp >> 12));
  s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
  s += static_cast<char>(0x80 | (cp & 0x3f));
  return s;
}

// Dots 7, 3, 2, 1 up the left column, 8, 6, 5, 4 up the right.
std::string Braille(unsigned left, unsigned right) {
  constexpr unsigned kLeft[] = {0x40, 0x04, 0x02, 0x01};
  constexpr unsigned kRight[] = {0x80, 0x20, 0x10, 0x08};
  unsigned cp = 0x2800;
  for (unsigned i = 0; i < left && i < 4; ++i) {
    cp |= kLeft[i];
  }
  for (unsigned i = 0; i < right && i < 4; ++i) {
    cp |= kRight[i];
  }
  return cp == 0x2800 ? "" : Utf8(cp);
}

int DrawPlots() {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  gxplane_options po{};
  po.rows = 2;
  po.cols = kStepCols;
  gxplot_options o{};
  o.minchannels = Fg(kRed);
  o.maxchannels = Fg(kBlue);
  o.legendstyle = GXSTYLE_BOLD;
  o.gridtype = GXBLIT_8x1;
  o.title = "load";
  o.flags = GXPLOT_OPTION_LABELAXISD | GXPLOT_OPTION_PRINTSAMPLE;
  gxuplot* steps = gxuplot_create(gxplane_create(stdn, &po), &o, 0, 18);
  po.y = kBrailleRow;
  po.rows = 1;
  po.cols = kBrailleCols;
  o.gridtype = GXBLIT_BRAILLE;
  o.title = nullptr;
  o.flags = 0;
  gxuplot* dots = gxuplot_create(gxplane_create(stdn, &po), &o, 0, 5);
  if (steps == nullptr || dots == nullptr) {
    return 3;
  }
  for (uint64_t x = 1; x <= 23; ++x) {
    if (gxuplot_add_sample(steps, x, StepSample(x)) != 0) {
      return 4;
    }
  }
  for (uint64_t x = 1; x <= 24; ++x) {
    if (gxuplot_set_sample(dots, x, BrailleSample(x)) != 0) {
      return 5;
    }
  }
  (void)gxplane_putstr_yx(stdn, 10, 0, "ready");
  if (glyphane_render(gx) != 0) {
    return 6;
  }
  const timespec dl = deadline_in_ms(10000);
  gxinput ni{};
  (void)glyphane_get(gx, &dl, &ni);
  gxuplot_destroy(steps);
  gxuplot_destroy(dots);
  return glyphane_stop(gx) == 0 ? 0 : 7;
}

testing::AssertionResult Coloured(const gxtest::Cell& c, uint32_t rgb) {
  const gxtest::Rgb want{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                         static_cast<uint8_t>(rgb)};
  if (c.fg_default || !(c.fg == want)) {
    return testing::AssertionFailure()
           << "foreground of '" << c.text << "' is not " << std::hex << rgb;
  }
  if (!c.bg_default) {
    return testing::AssertionFailure() << "background of '" << c.text << "' is set";
  }
  return testing::AssertionSuccess();
}

// A cell's glyph, "" for a blank (never written, or a space).
std::string Glyph(const gxtest::Cell& c) { return c.text == " " ? "" : c.text; }

// The text libvterm shows from (row, col) over len columns, blanks as spaces.
std::string Text(const gxtest::Vt& vt, int row, int col, int len) {
  std::string s;
  for (int x = col; x < col + len; ++x) {
    const std::string t = vt.cell(row, x).text;
    s += t.empty() ? " " : t;
  }
  return s;
}

TEST(PlotOnScreen, EachColumnsGlyphAndColours) {
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  gxtest::Vt vt;
  ASSERT_TRUE(vt.start(DrawPlots));
  ASSERT_TRUE(vt.wait_text("ready")) << vt.describe();

  // The labels: 9 at the top of the bottom row, 18 and the title on the top row, bold, in
  // their rows' colours.
  EXPECT_EQ(Text(vt, 1, 0, 7), "   9.00");
  EXPECT_EQ(Text(vt, 0, 0, 7), "  18.00");
  for (int x = 3; x < 7; ++x) {
    EXPECT_TRUE(vt.cell(1, x).bold) << x;
    EXPECT_TRUE(Coloured(vt.cell(1, x), kRed)) << x;
    EXPECT_TRUE(vt.cell(0, x).bold) << x;
    EXPECT_TRUE(Coloured(vt.cell(0, x), kBlue)) << x;
  }
  const std::string title = " load";  // columns 7 to 11, under the bars
  // The bars: the bottom row up to 8 levels in red, what passes 9 on the top row in blue.
  for (int col = kStepFirst; col < kStepCols; ++col) {
    SCOPED_TRACE(col);
    const uint64_t v = StepSample(static_cast<uint64_t>(col - kStepFirst + 1));
    const gxtest::Cell bottom = vt.cell(1, col);
    EXPECT_EQ(Glyph(bottom), kEighths[v > 8 ? 8 : v]);
    if (v > 0) {
      EXPECT_TRUE(Coloured(bottom, kRed));
      EXPECT_FALSE(bottom.bold);
    }
    const gxtest::Cell top = vt.cell(0, col);
    const uint64_t up = v > 9 ? v - 9 : 0;
    if (col == kStepCols - 1) {
      // The newest sample printed over its column, in the top's colours.
      EXPECT_EQ(top.text, std::to_string(v));
      EXPECT_TRUE(Coloured(top, kBlue));
      EXPECT_TRUE(top.bold);
    } else if (up > 0) {
      EXPECT_EQ(Glyph(top), kEighths[up > 8 ? 8 : up]);
      EXPECT_TRUE(Coloured(top, kBlue));
      EXPECT_FALSE(top.bold);
    } else if (col - kStepFirst < static_cast<int>(title.size())) {
      const std::string want(1, title[static_cast<size_t>(col - kStepFirst)]);
      EXPECT_EQ(top.text.empty() ? " " : top.text, want);
    } else {
      EXPECT_EQ(Glyph(top), "");
    }
  }
  // The braille plot: one row, so all of it in the bottom's colour.
  for (int col = 0; col < kBrailleCols; ++col) {
    SCOPED_TRACE(col);
    const uint64_t left = BrailleSample(static_cast<uint64_t>(2 * col + 1));
    const uint64_t right = BrailleSample(static_cast<uint64_t>(2 * col + 2));
    const gxtest::Cell c = vt.cell(kBrailleRow, col);
    EXPECT_EQ(Glyph(c), Braille(static_cast<unsigned>(left), static_cast<unsigned>(right)));
    if (!Glyph(c).empty()) {
      EXPECT_TRUE(Coloured(c, kRed));
    }
  }
  ASSERT_TRUE(vt.send("q"));
  EXPECT_TRUE(vt.finish()) << vt.describe();
}

// The pixel plot: 2 rows by 5 columns at (3, 4) over 0..40, in cells of 20x10 pixels: 40
// pixel rows, one a unit, and 50 pixel columns, one a sample, x = 1 to 50.
constexpr int kPixelRow = 3;
constexpr int kPixelCol = 4;
constexpr unsigned kPixelRows = 40;
constexpr unsigned kPixelCols = 50;
constexpr uint64_t PixelSample(uint64_t x) { return x * 7 % 41; }
const char kDrawn[] = "\x1b]2;drawn\x07";

int DrawPixelPlot(gxpixelimpl_e want) {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  EXPECT_EQ(glyphane_check_pixel_support(gx), want);
  gxplane_options po{};
  po.y = kPixelRow;
  po.x = kPixelCol;
  po.rows = 2;
  po.cols = 5;
  gxplot_options o{};
  o.minchannels = Fg(kRed);
  o.maxchannels = Fg(kBlue);
  o.gridtype = GXBLIT_PIXEL;
  o.flags = GXPLOT_OPTION_NODEGRADE;
  gxuplot* p = gxuplot_create(gxplane_create(glyphane_stdplane(gx), &po), &o, 0, 40);
  if (p == nullptr) {
    return 3;
  }
  for (uint64_t x = 1; x <= kPixelCols; ++x) {
    if (gxuplot_add_sample(p, x, PixelSample(x)) != 0) {
      return 4;
    }
  }
  if (glyphane_render(gx) != 0) {
    return 6;
  }
  gxtest::write_all(STDOUT_FILENO, kDrawn);
  const timespec dl = deadline_in_ms(10000);
  gxinput ni{};
  (void)glyphane_get(gx, &dl, &ni);
  gxuplot_destroy(p);
  return glyphane_stop(gx) == 0 ? 0 : 7;
}

// What the plot's samples give: column x as tall as sample x + 1 from the bottom, pixel row k
// from the bottom in gradient entry k (red at the bottom to blue at the top), transparent
// above.
gxpix::Image PixelPlotImage() {
  gxpix::Image img(kPixelRows, kPixelCols);
  const unsigned top = kPixelRows - 1;
  for (unsigned x = 0; x < kPixelCols; ++x) {
    const uint64_t h = PixelSample(x + 1);
    for (unsigned k = 0; k < h; ++k) {
      img.set(top - k, x, gxpix::rgba(255 * (top - k) / top, 0, 255 * k / top));
    }
  }
  return img;
}

TEST(PlotOnScreen, PixelPlotDecodesToItsSamples) {
  const gxpix::Image want = PixelPlotImage();
  // The bottom pixel row is the gradient's red end.
  ASSERT_EQ(want.at(kPixelRows - 1, 0), gxpix::rgba(255, 0, 0));
  for (const gxtest::PixelTerminal* t : {&gxtest::SIXEL_TERMINAL, &gxtest::KITTY_TERMINAL}) {
    SCOPED_TRACE(t->name);
    gxtest::Vt vt({.mute = true, .timeout = gxtest::Millis{10000}});
    gxtest::script_terminal(vt, *t);
    const gxpixelimpl_e impl = t->impl;
    ASSERT_TRUE(vt.start([impl] { return DrawPixelPlot(impl); }));
    ASSERT_TRUE(vt.wait_output(kDrawn)) << vt.describe();
    const std::string out = vt.output().substr(0, vt.output().find(kDrawn));
    // A sixel holds whole bands of six pixel rows: the 36 bottom rows, the bars unshrunk.
    const bool sixel = t->impl == GXPIXEL_SIXEL;
    EXPECT_TRUE(gxtest::bytes_show(*t, out, sixel ? want.crop(4, 0, 36, kPixelCols) : want));
    // Drawn at the plot's plane: where the cursor is when the sixel, or the kitty placement,
    // begins.
    const size_t at = sixel ? out.find("\x1bP") : out.find("a=p");
    ASSERT_NE(at, std::string::npos) << gxtest::escape_bytes(out);
    gxtest::Screen s(vt.rows(), vt.cols());
    s.feed(std::string_view(out).substr(0, sixel ? at : out.rfind("\x1b_G", at)));
    EXPECT_EQ(s.cursor(), (gxtest::Pos{kPixelRow, kPixelCol}));
    // libvterm shows no text where the bitmap is: the plot's cells let it through.
    for (int r = kPixelRow; r < kPixelRow + 2; ++r) {
      EXPECT_EQ(vt.row_text(r), "") << r;
    }
    ASSERT_TRUE(vt.send("q"));
    EXPECT_TRUE(vt.finish()) << vt.describe();
  }
}

}  // namespace
