// plot.cpp: the plots, one template over the sample type (gxuplot: uint64_t, gxdplot: double):
// the sliding window of samples, the domain, the gradient, and drawing as cells in a blitter's
// plot glyphs or as a bitmap on a plane of its own. The blitter table lives in blit.cpp,
// bitmaps in visual.cpp.
#include "plot.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>

#include "visual-details.h"
#include "widget.h"

namespace {

// Flags the plots know; the rest draw a warning.
constexpr uint64_t kKnownFlags = 0x3f;

// Columns of the dependent axis's labels.
constexpr int kLabelCols = 7;

// gxnmetric's buffer for a label: at most "999.99K" and its NUL fit.
constexpr size_t kLabelBuf = 9;

// The widest cell blitter (quadrants, sextants, braille) has two pixels across a cell, and
// braille the most plot glyphs: 5 levels by 5.
constexpr unsigned kMaxCellScale = 2;
constexpr unsigned kMaxPlotGlyphs = 32;

// Both channels transparent: the plot plane's base cell over its bitmap.
constexpr uint64_t kTransparentPair = 0x6000000060000000ull;

// What differs between the sample types.
template <typename T>
struct sample_type;

template <>
struct sample_type<uint64_t> {
  static constexpr const char* kCreate = "create_uint64_t";
  // Detection starts with a domain above every sample and below every one.
  static constexpr uint64_t kDetectMin = UINT64_MAX;
  static constexpr uint64_t kDetectMax = 0;
  static bool valid(uint64_t) { return true; }
  // Sums saturate: a counter that passed the top stays at the top.
  static uint64_t sum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
  // How far v lies above lo (v >= lo), exact before the conversion.
  static double above(uint64_t v, uint64_t lo) { return static_cast<double>(v - lo); }
  static unsigned long long printed(uint64_t v) { return v; }
};

template <>
struct sample_type<double> {
  static constexpr const char* kCreate = "create_double";
  static constexpr double kDetectMin = DBL_MAX;
  static constexpr double kDetectMax = -DBL_MAX;
  static bool valid(double v) { return std::isfinite(v); }
  static double sum(double a, double b) {
    const double s = a + b;
    return s > DBL_MAX ? DBL_MAX : s < -DBL_MAX ? -DBL_MAX : s;
  }
  // Infinite when the domain spans more than a double holds; the levels take that.
  static double above(double v, double lo) { return v - lo; }
  // Clamped into the unsigned range before the conversion (2^64 is exact in double).
  static unsigned long long printed(double v) {
    if (!(v > 0)) {
      return 0;
    }
    return v >= 18446744073709551616.0 ? ULLONG_MAX : static_cast<unsigned long long>(v);
  }
};

// Logs a null plot handed to func; true when p is null.
[[nodiscard]] bool plot_missing(const void* p, const char* func) {
  if (p == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid NULL plot");
    return true;
  }
  return false;
}

// ---- the window ----

// Whether x lies before the window's oldest sample (slotx - slotcount + 1). slotx never goes
// below 0, so neither side overflows.
[[nodiscard]] bool older(const gxplot& pl, int64_t x) {
  return x < pl.slotx - static_cast<int64_t>(pl.slotcount - 1);
}

// The slot of x, which lies in the window (not older, not past slotx): slotstart stepped back
// by slotx - x, never more than slotcount - 1.
[[nodiscard]] unsigned slot_of(const gxplot& pl, int64_t x) {
  int64_t s = pl.slotstart + (x - pl.slotx);
  if (s < 0) {
    s += pl.slotcount;
  }
  return static_cast<unsigned>(s);
}

// Slides the window forward so that x is its newest sample, zeroing the slots it enters.
template <typename T>
void window_slide(gxplot_of<T>* p, int64_t x) {
  gxplot& pl = p->plot;
  if (x <= pl.slotx) {
    return;
  }
  const uint64_t d = static_cast<uint64_t>(x) - static_cast<uint64_t>(pl.slotx);
  pl.slotx = x;
  if (d >= pl.slotcount) {
    std::fill(p->slots.get(), p->slots.get() + pl.slotcount, T{});
    pl.slotstart = 0;
    return;
  }
  auto start = static_cast<unsigned>(pl.slotstart);
  for (uint64_t i = 0; i < d; ++i) {
    if (++start == pl.slotcount) {
      start = 0;
    }
    p->slots[start] = T{};
  }
  pl.slotstart = static_cast<int>(start);
}

// Takes the stored sample v into the domain: a detected domain grows to hold it, a fixed
// one refuses it with -1 (it stays stored).
template <typename T>
[[nodiscard]] int update_domain(gxplot_of<T>* p, T v) {
  if (p->plot.detectdomain) {
    if (v > p->maxy) {
      p->maxy = v;
    }
    if (!p->plot.detectonlymax && v < p->miny) {
      p->miny = v;
    }
    return 0;
  }
  return v < p->miny || v > p->maxy ? -1 : 0;
}

// ---- the gradient ----

// Entry i of count of one channel's gradient: each component from lo's (the bottom) to hi's,
// with lo's alpha; the default colour when lo is the default.
[[nodiscard]] uint32_t gradient_channel(uint32_t lo, uint32_t hi, unsigned i, unsigned count) {
  if (gxchannel_default_p(lo)) {
    return 0;
  }
  const auto mix = [i, count](unsigned a, unsigned b) -> uint32_t {
    if (count == 1) {
      return a;
    }
    const uint64_t v = (uint64_t{a} * (count - 1 - i) + uint64_t{b} * i) / (count - 1);
    return v > 255 ? 255 : static_cast<uint32_t>(v);
  };
  return GXCHANNEL_NOTDEFAULT_BIT | gxchannel_alpha(lo) |
         mix(gxchannel_r(lo), gxchannel_r(hi)) << 16u |
         mix(gxchannel_g(lo), gxchannel_g(hi)) << 8u | mix(gxchannel_b(lo), gxchannel_b(hi));
}

// Builds the gradient of count entries (cell rows, or pixel rows of a bitmap) unless it has
// that many already. 0 or -1.
[[nodiscard]] int calculate_gradient_vector(gxplot* pl, uint64_t count) {
  if (count == pl->chancount) {
    return 0;
  }
  if (count > UINT_MAX) {
    logerror("no gradient of %llu rows", static_cast<unsigned long long>(count));
    return -1;
  }
  auto c = static_cast<unsigned>(count);
  std::unique_ptr<uint64_t[]> v(new (std::nothrow) uint64_t[c]);
  if (v == nullptr) {
    logerror("couldn't allocate the gradient of %u rows", c);
    return -1;
  }
  const uint32_t fglo = gxchannels_fchannel(pl->minchannels);
  const uint32_t bglo = gxchannels_bchannel(pl->minchannels);
  const uint32_t fghi = gxchannels_fchannel(pl->maxchannels);
  const uint32_t bghi = gxchannels_bchannel(pl->maxchannels);
  for (unsigned i = 0; i < c; ++i) {
    v[i] =
        gxchannels_combine(gradient_channel(fglo, fghi, i, c), gradient_channel(bglo, bghi, i, c));
  }
  pl->channels = std::move(v);
  pl->chancount = c;
  return 0;
}

// ---- levels ----

// How the samples of a column become levels of its rows.
struct scaling {
  unsigned states = 0;       // levels a row spans: the blitter's height + 1, or pixels down a cell
  unsigned top = 0;          // the highest level a row draws: states - 1 in cells, states in pixels
  bool exponential = false;  // levels grow by a ratio rather than a step
  bool flat = false;         // exponential with a ratio of 1 or less: every step the whole range
  double interval = 1;       // one level's step (linear) or ratio (exponential); never 0
  double loginterval = 0;    // log(interval), exponential only
};

// How many levels a sample lying off above miny stands above the bottom of the domain: off
// over the step, or the log of off over the log of the ratio. Its level in row y is that less
// the row's start.
[[nodiscard]] double levels_up(const scaling& sc, double off) {
  if (!sc.exponential) {
    return off / sc.interval;
  }
  return off > 0 && !sc.flat ? std::log(off) / sc.loginterval : -HUGE_VAL;
}

// Where row y (from the bottom) starts, in levels: y x states. On the exponential scale a row
// above the bottom one starts a level lower, its base lying at interval^(y x states - 1).
[[nodiscard]] double row_start(const scaling& sc, unsigned y) {
  if (y == 0) {
    return 0;
  }
  const double start = static_cast<double>(y) * sc.states;
  return sc.exponential ? start - 1 : start;
}

// The level in row y of a sample lying off above miny, q levels up. A sample that passes the
// row clears *done. The level is found in double and clamped before it becomes an integer;
// on a flat exponential scale (a domain of one unit or less, whose log ratio is 0 or below)
// a sample above the row's base fills the row.
[[nodiscard]] inline unsigned level(const scaling& sc, double off, double q, unsigned y,
                                    bool* done) {
  double lv = 0;
  if (sc.flat) {
    const double base = y == 0 ? 0 : std::pow(sc.interval, row_start(sc, y));
    if (!(off > base)) {
      return 0;
    }
    lv = HUGE_VAL;
  } else {
    lv = q - row_start(sc, y);
    if (!(lv > 0)) {
      return 0;
    }
  }
  if (lv >= sc.states) {
    *done = false;
    return sc.top;
  }
  const auto l = static_cast<unsigned>(lv);
  return l > sc.top ? sc.top : l;
}

// The step (or ratio) of one level: the domain spread over dimy rows of states levels. 0 for
// an empty domain (before the first detected sample, or a single value).
template <typename T>
[[nodiscard]] double plot_interval(const gxplot_of<T>* p, unsigned states, unsigned dimy) {
  const double levels = static_cast<double>(states) * dimy;
  if (p->plot.exponentiali) {
    return p->miny < p->maxy ? std::pow(sample_type<T>::above(p->maxy, p->miny), 1.0 / levels) : 0;
  }
  return p->maxy < p->miny ? 0 : sample_type<T>::above(p->maxy, p->miny) / levels;
}

// Sample v clamped into the domain, as an offset above miny.
template <typename T>
[[nodiscard]] double sample_offset(const gxplot_of<T>* p, T v) {
  if (v < p->miny) {
    v = p->miny;
  }
  if (v > p->maxy) {
    v = p->maxy;
  }
  // An empty domain (miny above maxy) leaves nothing to draw.
  return v < p->miny ? 0 : sample_type<T>::above(v, p->miny);
}

// ---- labels and text ----

// A label's text: v in hundredths through gxnmetric (two decimals and a prefix); below 0 as 0.
// Values too large for hundredths in 64 bits are formatted whole, which reads the same.
void label_text(double v, char* buf) {
  if (!(v > 0)) {
    v = 0;
  }
  if (v * 100 < 18446744073709551616.0) {
    (void)gxnmetric(static_cast<uint64_t>(v * 100), kLabelBuf, 100, buf, 0, 1000, 0);
  } else {
    const uint64_t whole = v < 18446744073709551616.0 ? static_cast<uint64_t>(v) : UINT64_MAX;
    (void)gxnmetric(whole, kLabelBuf, 1, buf, 0, 1000, 0);
  }
}

// The labels' texts, bottom row first: each row's value (its top) through label_text. Made
// again only when the rows, the domain or the step changed. 0 or -1.
template <typename T>
[[nodiscard]] int label_texts(gxplot_of<T>* p, unsigned dimy, unsigned states, double interval) {
  gxplot& pl = p->plot;
  const double key[3] = {static_cast<double>(p->miny), static_cast<double>(p->maxy), interval};
  if (pl.labelrows == dimy && memcmp(key, pl.labelkey, sizeof(key)) == 0) {
    return 0;
  }
  if (pl.labelrows != dimy) {
    pl.labelrows = 0;
    pl.labeltexts.reset(new (std::nothrow) char[size_t{dimy} * kLabelBuf]);
    if (pl.labeltexts == nullptr) {
      logerror("couldn't allocate %u labels", dimy);
      return -1;
    }
  }
  for (unsigned y = 0; y < dimy; ++y) {
    double v = 0;
    if (pl.exponentiali) {
      v = y == dimy - 1 ? static_cast<double>(p->maxy)
                        : static_cast<double>(p->miny) +
                              std::pow(interval, static_cast<double>(y + 1) * states);
    } else {
      v = static_cast<double>(p->maxy) - static_cast<double>(dimy - 1 - y) * states * interval;
    }
    label_text(v, &pl.labeltexts[size_t{y} * kLabelBuf]);
  }
  memcpy(pl.labelkey, key, sizeof(key));
  pl.labelrows = dimy;
  return 0;
}

// The labels of the dependent axis (each row's value in its gradient entry, ending at column
// 6, the title after the top one), or the title alone at the top left. gstride: gradient
// entries per cell row (1 in cells, the cell height in pixels in a bitmap). 0 or -1.
template <typename T>
[[nodiscard]] int draw_labels(gxplot_of<T>* p, unsigned dimy, unsigned states, double interval,
                              unsigned gstride) {
  gxplot& pl = p->plot;
  gxplane* n = pl.gxp;
  const char* title = pl.title.get();
  if (pl.labelaxisd && label_texts(p, dimy, states, interval) < 0) {
    return -1;
  }
  gxplane_set_styles(n, pl.legendstyle);
  if (pl.labelaxisd) {
    for (unsigned y = 0; y < dimy; ++y) {
      gxplane_set_channels(n, pl.channels[y * gstride]);
      const char* text = &pl.labeltexts[size_t{y} * kLabelBuf];
      const int row = static_cast<int>(dimy - 1 - y);
      (void)gxplane_putstr_yx(n, row, kLabelCols - static_cast<int>(strlen(text)), text);
      if (row == 0 && title[0] != '\0') {
        (void)gxplane_putstr(n, " ");
        (void)gxplane_putstr(n, title);
      }
    }
  } else if (title[0] != '\0') {
    gxplane_set_channels(n, pl.channels[(dimy - 1) * gstride]);
    // Ends at column 6 like a label; a longer title starts at the left edge.
    const int col = kLabelCols - text_cols(title);
    (void)gxplane_putstr_yx(n, 0, col < 0 ? 0 : col, title);
  }
  gxplane_set_styles(n, 0);
  return 0;
}

// The newest sample right-aligned on the top row, in the top of the gradient.
template <typename T>
void print_sample(gxplot_of<T>* p) {
  gxplot& pl = p->plot;
  gxplane_set_styles(pl.gxp, pl.legendstyle);
  gxplane_set_channels(pl.gxp, pl.maxchannels);
  (void)gxplane_printf_aligned(pl.gxp, 0, GXALIGN_RIGHT, "%llu",
                               sample_type<T>::printed(p->slots[pl.slotstart]));
  gxplane_set_styles(pl.gxp, 0);
}

// ---- drawing ----

// Where the columns go: from startx (after the labels) to finalx, which is the last column,
// or fewer when the window holds fewer samples than the columns show.
struct columns {
  int startx = 0;
  int finalx = -1;
};

[[nodiscard]] columns plot_columns(const gxplot& pl, unsigned dimx, unsigned scale) {
  columns c;
  c.startx = pl.labelaxisd ? kLabelCols : 0;
  c.finalx = static_cast<int>(dimx) - 1;
  const int64_t room = int64_t{scale} * (static_cast<int64_t>(dimx) - c.startx);
  if (int64_t{pl.slotcount} < room) {
    c.finalx = c.startx + static_cast<int>(pl.slotcount / scale) - 1;
  }
  return c;
}

// Fills offs[scale - 1] down to offs[0] with the samples from slot *idx backwards, each as an
// offset above miny; *idx is left at the slot before the last one taken.
template <typename T>
void take_samples(const gxplot_of<T>* p, unsigned* idx, unsigned scale, double* offs) {
  const gxplot& pl = p->plot;
  for (unsigned i = scale; i-- > 0;) {
    offs[i] = sample_offset(p, p->slots[*idx]);
    *idx = *idx == 0 ? pl.slotcount - 1 : *idx - 1;
  }
}

// The plot glyph of each index, as a cell stores it inline (UTF-8 of at most three bytes), or
// a space without UTF-8. Its bytes, 0 past the table, or -1.
[[nodiscard]] int glyph_bytes(const blitset* bset, unsigned idx, bool utf8, char buf[5]) {
  if (!utf8) {
    buf[0] = ' ';
    buf[1] = '\0';
    return 1;
  }
  return utf8_encode_scalar(static_cast<uint32_t>(bset->plotegcs[idx]), buf);
}

// The columns in the blitter's plot glyphs: each cell's glyph indexes the levels of its
// sub-columns, left first, from the bottom row up to the first that no sample passes. The levels
// are found column by column and the cells written row by row, in the order the plane stores them.
// Without UTF-8 a glyph is a space in reversed colours (its background shows the bar). 0 or -1.
template <typename T>
[[nodiscard]] int draw_cells(gxplot_of<T>* p, const scaling& sc, unsigned dimy, columns cols,
                             bool utf8) {
  gxplot& pl = p->plot;
  gxplane* n = pl.gxp;
  const unsigned scale = pl.bset->width;
  unsigned nglyphs = 1;
  for (unsigned i = 0; i < scale; ++i) {
    nglyphs *= sc.states;
  }
  if (scale > kMaxCellScale || nglyphs > kMaxPlotGlyphs || wcslen(pl.bset->plotegcs) < nglyphs) {
    logerror("no plot glyphs for %s", pl.bset->name);
    return -1;
  }
  const auto ncols = static_cast<size_t>(cols.finalx - cols.startx + 1);
  const size_t need = ncols * dimy;
  if (pl.cellglyphslen < need) {
    pl.cellglyphslen = 0;
    pl.cellglyphs.reset(new (std::nothrow) uint8_t[need]);
    if (pl.cellglyphs == nullptr) {
      logerror("couldn't allocate %zu cells", need);
      return -1;
    }
    pl.cellglyphslen = need;
  }
  uint8_t* glyphs = pl.cellglyphs.get();
  memset(glyphs, 0, need);
  double offs[kMaxCellScale] = {};
  double qs[kMaxCellScale] = {};
  unsigned idx = static_cast<unsigned>(pl.slotstart);
  for (int x = cols.finalx; x >= cols.startx; --x) {
    take_samples(p, &idx, scale, offs);
    for (unsigned i = 0; i < scale; ++i) {
      qs[i] = levels_up(sc, offs[i]);
    }
    uint8_t* col = glyphs + (x - cols.startx);
    for (unsigned y = 0; y < dimy; ++y) {
      // Once no sample passes a row, every row above it is empty too, filling blitters' rows
      // as well: the column ends there.
      bool done = true;
      unsigned sumidx = 0;
      for (unsigned i = 0; i < scale; ++i) {
        sumidx = sumidx * sc.states + level(sc, offs[i], qs[i], y, &done);
      }
      col[(dimy - 1 - y) * ncols] = static_cast<uint8_t>(sumidx);
      if (done) {
        break;
      }
    }
  }
  // Each glyph as a cell's inline word, and its bytes for a cell that holds text already.
  uint32_t words[kMaxPlotGlyphs] = {};
  char bytes[kMaxPlotGlyphs][5] = {};
  int lens[kMaxPlotGlyphs] = {};
  for (unsigned i = 1; i < nglyphs; ++i) {
    lens[i] = glyph_bytes(pl.bset, i, utf8, bytes[i]);
    if (lens[i] < 0 || lens[i] > 4) {
      logerror("couldn't encode plot glyph %u of %s", i, pl.bset->name);
      return -1;
    }
    memcpy(&words[i], bytes[i], static_cast<size_t>(lens[i]));
  }
  // A blank between two bars shows only its background: with no base glyph to show, it takes
  // its row's foreground too, so that the terminal's colour needs no switch away and back
  // around it (the rasterizer writes a blank's foreground like any other).
  const bool tintblanks = utf8 && n->basecell.gcluster == 0;
  plane_changed(n);
  for (unsigned row = 0; row < dimy; ++row) {
    const uint64_t gradient = pl.channels[dimy - 1 - row];
    const uint64_t channels = utf8 ? gradient : gxchannels_reverse(gradient);
    const uint64_t blank = gradient & 0xffffffff00000000ull;
    gxcell* cells = &n->fb[nfbcellidx(n, row, 0)];
    const uint8_t* line = glyphs + row * ncols;
    for (size_t c = 0; c < ncols; ++c) {
      const unsigned g = line[c];
      if (g == 0) {
        gxcell* cell = cells + cols.startx + c;
        if (tintblanks && cell->gcluster == 0 && cell->width == 0) {
          cell->channels = blank;
        }
        continue;
      }
      const int x = cols.startx + static_cast<int>(c);
      gxcell* cell = cells + x;
      // Labels and titles may lie under the bars: a glyph over them goes through the writer,
      // which clears what it overlaps (a wide glyph's other half).
      if (cell->gcluster != 0 || cell->width != 0) {
        if (gxplane_put(n, static_cast<int>(row), x, bytes[g], 1, 0, channels, lens[g]) < 0) {
          return -1;
        }
        continue;
      }
      cell->gcluster = words[g];
      cell->width = 1;
      cell->stylemask = 0;
      cell->channels = channels;
    }
  }
  return 0;
}

// A gradient channel's colour as a pixel: bytes R, G, B and an opaque A in memory order.
[[nodiscard]] uint32_t pixel_of(uint32_t channel) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(gxchannel_r(channel)),
                            static_cast<uint8_t>(gxchannel_g(channel)),
                            static_cast<uint8_t>(gxchannel_b(channel)), 0xff};
  uint32_t px = 0;
  memcpy(&px, bytes, sizeof(px));
  return px;
}

// The columns as a bitmap of dimy x dimx cells of states x scale pixels: each sub-column of
// a cell row is level pixels tall from the row's bottom, each pixel row in its own gradient
// entry. Drawn onto the bitmap plane; 0 or -1.
template <typename T>
[[nodiscard]] int draw_pixels(gxplot_of<T>* p, const scaling& sc, unsigned dimy, unsigned dimx,
                              unsigned scale, columns cols) {
  gxplot& pl = p->plot;
  if (pl.pixelp == nullptr) {
    logerror("the plot's bitmap plane is gone");
    return -1;
  }
  const uint64_t rows = uint64_t{dimy} * sc.states;
  const uint64_t width = uint64_t{dimx} * scale;
  if (rows > INT_MAX || width * 4 > INT_MAX || rows * width * 4 > GX_MAX_PIXEL_BYTES) {
    logerror("no bitmap of %llux%llu pixels", static_cast<unsigned long long>(rows),
             static_cast<unsigned long long>(width));
    return -1;
  }
  pixel_buffer buf = pixel_buffer_own(static_cast<uint32_t*>(calloc(rows * width, 4)));
  std::unique_ptr<double[]> offs(new (std::nothrow) double[scale]);
  if (buf == nullptr || offs == nullptr) {
    logerror("couldn't allocate a bitmap of %llux%llu pixels",
             static_cast<unsigned long long>(rows), static_cast<unsigned long long>(width));
    return -1;
  }
  unsigned idx = static_cast<unsigned>(pl.slotstart);
  for (int x = cols.finalx; x >= cols.startx; --x) {
    take_samples(p, &idx, scale, offs.get());
    for (unsigned i = 0; i < scale; ++i) {
      const double q = levels_up(sc, offs[i]);
      bool done = false;
      for (unsigned y = 0; y < dimy && !done; ++y) {
        done = true;  // unless the sample passes this row
        const unsigned lv = level(sc, offs[i], q, y, &done);
        const uint64_t col = uint64_t{static_cast<unsigned>(x)} * scale + i;
        for (unsigned k = 0; k < lv; ++k) {
          const uint64_t prow = rows - 1 - (uint64_t{y} * sc.states + k);
          buf.get()[prow * width + col] =
              pixel_of(gxchannels_fchannel(pl.channels[y * sc.states + k]));
        }
      }
    }
  }
  if (pl.printsample) {
    print_sample(p);
  }
  // A back end drawing bitmaps in bands (sixel's six pixel rows) would shrink a bitmap whose
  // height is no whole number of bands to fit the plane: it gets the buffer's bottom rows that
  // make whole bands instead, every bar at its height, the highest levels cut off.
  const uint64_t step = std::max(plane_context(pl.gxp)->tcache.sprixel_scale_height, 1u);
  const uint64_t cut = rows > step ? rows % step : 0;
  gxvisual* ncv = gxvisual_from_rgba(buf.get() + cut * width, static_cast<int>(rows - cut),
                                     static_cast<int>(width * 4), static_cast<int>(width));
  if (ncv == nullptr) {
    return -1;
  }
  gxvisual_options vopts{};
  vopts.n = pl.pixelp;
  vopts.scaling = GXSCALE_NONE;
  vopts.blitter = GXBLIT_PIXEL;
  vopts.flags = GXVISUAL_OPTION_NODEGRADE;
  const gxplane* drawn = gxvisual_blit(plane_context(pl.gxp), ncv, &vopts);
  gxvisual_destroy(ncv);
  return drawn != nullptr ? 0 : -1;
}

// Redraws the whole plot from its samples. 0 or -1.
template <typename T>
[[nodiscard]] int redraw(gxplot_of<T>* p) {
  gxplot& pl = p->plot;
  gxplane* n = pl.gxp;
  const glyphane* gx = plane_context(n);
  const bool pixel = pl.bset->geom == GXBLIT_PIXEL;
  const unsigned dimy = n->leny;
  const unsigned dimx = n->lenx;
  unsigned scale = pl.bset->width;
  scaling sc;
  sc.exponential = pl.exponentiali;
  if (pixel) {
    // The cell size can be lost (a terminal answering no size after a resize): without it
    // there are no pixels to count.
    scale = gx->tcache.cellpixx;
    sc.states = gx->tcache.cellpixy;
    sc.top = sc.states;
    if (scale == 0 || sc.states == 0) {
      logerror("the terminal's cell size in pixels is unknown");
      return -1;
    }
  } else {
    sc.states = pl.bset->height + 1;
    sc.top = sc.states - 1;
  }
  const unsigned gstride = pixel ? sc.states : 1;
  if (calculate_gradient_vector(&pl, uint64_t{dimy} * gstride) < 0) {
    return -1;
  }
  gxplane_erase(n);
  const double interval = plot_interval(p, sc.states, dimy);
  const columns cols = plot_columns(pl, dimx, scale);
  int ret = draw_labels(p, dimy, sc.states, interval, gstride);
  if (ret == 0 && cols.finalx >= cols.startx) {
    sc.interval = interval == 0 ? 1 : interval;
    sc.loginterval = sc.exponential ? std::log(sc.interval) : 0;
    sc.flat = sc.exponential && !(sc.loginterval > 0);
    if (pixel) {
      ret = draw_pixels(p, sc, dimy, dimx, scale, cols);
    } else {
      ret = draw_cells(p, sc, dimy, cols, gx->tcache.caps.utf8);
      if (ret == 0 && pl.printsample) {
        print_sample(p);
      }
    }
  }
  gxplane_home(n);
  return ret;
}

// ---- creation and destruction ----

// The bitmap plane's widget forgets it when something else destroys it.
void pixelp_gone(void* w) { static_cast<gxplot*>(w)->pixelp = nullptr; }

// The bitmap plane: a copy of the plot's plane named "pmap", emptied, bound to it and directly
// below it; the plot's plane gets a transparent base so that the bitmap shows through. 0 or
// -1 (a copy already made is the plot's to destroy).
[[nodiscard]] int create_pixelp(gxplot* pl) {
  gxplane* d = gxplane_dup(pl->gxp, nullptr);
  if (d == nullptr) {
    logerror("couldn't duplicate the plot's plane");
    return -1;
  }
  if (gxplane_set_widget(d, pl, pixelp_gone) < 0) {
    (void)gxplane_destroy(d);
    return -1;
  }
  pl->pixelp = d;
  gxplane_erase(d);
  if (gxplane_set_name(d, "pmap") < 0 || gxplane_reparent(d, pl->gxp) == nullptr ||
      gxplane_move_below(d, pl->gxp) < 0 ||
      gxplane_set_base(pl->gxp, "", 0, kTransparentPair) < 0) {
    logerror("couldn't set up the bitmap plane");
    return -1;
  }
  return 0;
}

// Everything creation does after binding the plot to its plane. 0 or -1 (logged as func).
template <typename T>
[[nodiscard]] int plot_build(gxplot_of<T>* p, const gxplot_options* opts, T miny, T maxy) {
  using st = sample_type<T>;
  const char* const func = st::kCreate;
  gxplot& pl = p->plot;
  gxplane* n = pl.gxp;
  const gxplot_options none{};
  if (opts == nullptr) {
    opts = &none;
  }
  if (opts->flags & ~kKnownFlags) {
    GX_LOG_AS(GXLOGLEVEL_WARNING, func, "Provided unsupported flags %016llx",
              static_cast<unsigned long long>(opts->flags));
  }
  if (!st::valid(miny) || !st::valid(maxy)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "error: supplied a non-finite domain");
    return -1;
  }
  if (miny == maxy && miny != T{}) {
    return -1;
  }
  if (opts->rangex < 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "error: supplied negative independent range %d",
              opts->rangex);
    return -1;
  }
  if (maxy < miny) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "error: supplied maxy < miny");
    return -1;
  }
  const bool detect = miny == T{} && maxy == T{};
  if ((opts->flags & GXPLOT_OPTION_DETECTMAXONLY) && !detect) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "Supplied DETECTMAXONLY without domain detection");
    return -1;
  }
  const glyphane* gx = plane_context(n);
  if (gx == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "the plane belongs to no context");
    return -1;
  }
  const tinfo* ti = &gx->tcache;
  gxblitter_e grid = opts->gridtype;
  if (grid == GXBLIT_DEFAULT) {
    grid = ti->caps.utf8 ? GXBLIT_8x1 : GXBLIT_1x1;
  }
  pl.bset = lookup_blitset(ti, grid, !(opts->flags & GXPLOT_OPTION_NODEGRADE));
  if (pl.bset == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "couldn't find a blitter for %d", static_cast<int>(grid));
    return -1;
  }
  const unsigned dimx = n->lenx;
  if (dimx == 0) {
    return -1;
  }
  const char* title = opts->title != nullptr ? opts->title : "";
  if (text_cols(title) < 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "error: invalid UTF-8 in the title");
    return -1;
  }
  const size_t tlen = strlen(title);
  pl.title.reset(new (std::nothrow) char[tlen + 1]);
  if (pl.title == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "couldn't copy the title");
    return -1;
  }
  memcpy(pl.title.get(), title, tlen + 1);
  const bool pixel = pl.bset->geom == GXBLIT_PIXEL;
  // Samples across: pixels for a bitmap, the blitter's sub-columns for cells.
  const uint64_t scale = pixel ? ti->cellpixx : pl.bset->width;
  const uint64_t scaleddim = dimx * scale;
  const uint64_t prefix = kLabelCols * scale;
  uint64_t slotcount = opts->rangex == 0 || static_cast<unsigned>(opts->rangex) > dimx
                           ? scaleddim
                           : static_cast<uint64_t>(opts->rangex);
  const bool labels = (opts->flags & GXPLOT_OPTION_LABELAXISD) != 0;
  if (labels && scaleddim < prefix + slotcount && prefix < scaleddim) {
    slotcount = scaleddim - prefix;
  }
  if (slotcount == 0 || slotcount > INT_MAX) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "error: no window of %llu samples",
              static_cast<unsigned long long>(slotcount));
    return -1;
  }
  p->slots.reset(new (std::nothrow) T[slotcount]());
  if (p->slots == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "couldn't allocate %llu samples",
              static_cast<unsigned long long>(slotcount));
    return -1;
  }
  pl.slotcount = static_cast<unsigned>(slotcount);
  pl.rangex = static_cast<unsigned>(opts->rangex);
  pl.maxchannels = opts->maxchannels;
  pl.minchannels = opts->minchannels;
  pl.legendstyle = opts->legendstyle;
  pl.vertical_indep = (opts->flags & GXPLOT_OPTION_VERTICAL_INDEP) != 0;
  pl.labelaxisd = labels;
  pl.exponentiali = (opts->flags & GXPLOT_OPTION_EXPONENTIALI) != 0;
  pl.printsample = (opts->flags & GXPLOT_OPTION_PRINTSAMPLE) != 0;
  pl.detectdomain = detect;
  pl.detectonlymax = (opts->flags & GXPLOT_OPTION_DETECTMAXONLY) != 0;
  p->miny = miny;
  p->maxy = maxy;
  if (detect) {
    p->maxy = st::kDetectMax;
    p->miny = pl.detectonlymax ? T{} : st::kDetectMin;
  }
  if (pixel && create_pixelp(&pl) < 0) {
    return -1;
  }
  return 0;
}

// Frees the plot with its bitmap plane, and with its own plane when still bound to it (a
// direct destroy; run by the plane's destruction, the binding is already gone).
template <typename P>
void plot_destroy(P* p) {
  if (p == nullptr) {
    return;
  }
  gxplot& pl = p->plot;
  if (pl.pixelp != nullptr) {
    (void)widget_take_plane(pl.pixelp, &pl);
    (void)gxplane_destroy(pl.pixelp);
    pl.pixelp = nullptr;
  }
  if (widget_take_plane(pl.gxp, p)) {
    (void)gxplane_destroy(pl.gxp);
  }
  delete p;
}

template <typename P>
void plot_destruct(void* w) {
  plot_destroy(static_cast<P*>(w));
}

template <typename P, typename T>
[[nodiscard]] P* plot_create(gxplane* n, const gxplot_options* opts, T miny, T maxy) {
  const char* const func = sample_type<T>::kCreate;
  if (plane_missing(n, func)) {
    return nullptr;
  }
  auto* p = new (std::nothrow) P{};
  if (p == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "couldn't allocate the plot");
    (void)gxplane_destroy(n);
    return nullptr;
  }
  p->plot.gxp = n;
  if (gxplane_set_widget(n, p, plot_destruct<P>) < 0) {
    delete p;
    (void)gxplane_destroy(n);  // with the widget bound to it
    return nullptr;
  }
  if (plot_build(p, opts, miny, maxy) < 0) {
    plot_destroy(p);
    return nullptr;
  }
  (void)redraw(p);
  return p;
}

// ---- samples ----

// How a sample change treats the slot's value.
enum class change { add, set };

// Adds y to the sample at x or replaces it, sliding the window up to x, then redraws. -1 for
// a null plot, a refused sample, an x older than the window, a value outside a fixed domain
// (stored, not drawn) or a failed redraw.
template <typename T>
[[nodiscard]] int plot_change(gxplot_of<T>* p, uint64_t ux, T y, change how, const char* func) {
  if (plot_missing(p, func)) {
    return -1;
  }
  if (!sample_type<T>::valid(y)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid sample %g", static_cast<double>(y));
    return -1;
  }
  gxplot& pl = p->plot;
  const auto x = static_cast<int64_t>(ux);
  if (older(pl, x)) {
    return -1;
  }
  // Adding nothing inside the window changes nothing.
  if (how == change::add && y == T{} && x <= pl.slotx) {
    return 0;
  }
  window_slide(p, x);
  T& s = p->slots[slot_of(pl, x)];
  s = how == change::add ? sample_type<T>::sum(s, y) : y;
  if (update_domain(p, s) < 0) {
    return -1;
  }
  return redraw(p);
}

template <typename T>
[[nodiscard]] int plot_sample(const gxplot_of<T>* p, uint64_t ux, T* y, const char* func) {
  if (plot_missing(p, func)) {
    return -1;
  }
  const gxplot& pl = p->plot;
  const auto x = static_cast<int64_t>(ux);
  if (x > pl.slotx || older(pl, x)) {
    return -1;
  }
  if (y != nullptr) {
    *y = p->slots[slot_of(pl, x)];
  }
  return 0;
}

}  // namespace

// ==== exported entry points ====

extern "C" GXAPI gxuplot* gxuplot_create(gxplane* n, const gxplot_options* opts, uint64_t miny,
                                         uint64_t maxy) noexcept {
  return plot_create<gxuplot>(n, opts, miny, maxy);
}

extern "C" GXAPI gxdplot* gxdplot_create(gxplane* n, const gxplot_options* opts, double miny,
                                         double maxy) noexcept {
  return plot_create<gxdplot>(n, opts, miny, maxy);
}

extern "C" GXAPI gxplane* gxuplot_plane(gxuplot* n) noexcept { return n ? n->plot.gxp : nullptr; }

extern "C" GXAPI gxplane* gxdplot_plane(gxdplot* n) noexcept { return n ? n->plot.gxp : nullptr; }

extern "C" GXAPI int gxuplot_add_sample(gxuplot* n, uint64_t x, uint64_t y) noexcept {
  return plot_change<uint64_t>(n, x, y, change::add, __func__);
}

extern "C" GXAPI int gxdplot_add_sample(gxdplot* n, uint64_t x, double y) noexcept {
  return plot_change<double>(n, x, y, change::add, __func__);
}

extern "C" GXAPI int gxuplot_set_sample(gxuplot* n, uint64_t x, uint64_t y) noexcept {
  return plot_change<uint64_t>(n, x, y, change::set, __func__);
}

extern "C" GXAPI int gxdplot_set_sample(gxdplot* n, uint64_t x, double y) noexcept {
  return plot_change<double>(n, x, y, change::set, __func__);
}

extern "C" GXAPI int gxuplot_sample(const gxuplot* n, uint64_t x, uint64_t* y) noexcept {
  return plot_sample<uint64_t>(n, x, y, __func__);
}

extern "C" GXAPI int gxdplot_sample(const gxdplot* n, uint64_t x, double* y) noexcept {
  return plot_sample<double>(n, x, y, __func__);
}

extern "C" GXAPI void gxuplot_destroy(gxuplot* n) noexcept { plot_destroy(n); }

extern "C" GXAPI void gxdplot_destroy(gxdplot* n) noexcept { plot_destroy(n); }
