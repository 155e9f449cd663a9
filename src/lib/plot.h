// plot.h: the records of the plots (gxuplot over unsigned 64-bit samples, gxdplot over
// doubles), which the tests read. Everything they do lives in plot.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "blitset.h"
#include "internal.h"

// What both plots keep besides their samples.
struct gxplot {
  gxplane* gxp = nullptr;     // the plot's plane
  gxplane* pixelp = nullptr;  // the bitmap plane "pmap", bound to gxp; null for cell plots
                              // and once destroyed
  int64_t slotx = 0;          // the newest x the window has slid to
  uint64_t maxchannels = 0;   // channel pairs at the top and the bottom of the gradient
  uint64_t minchannels = 0;
  uint16_t legendstyle = 0;  // styles of labels, title and printed sample
  bool vertical_indep = false;
  unsigned chancount = 0;                // entries in channels; 0: none built yet
  std::unique_ptr<uint64_t[]> channels;  // the gradient, entry 0 at the bottom
  const blitset* bset = nullptr;         // the blitter drawn with
  std::unique_ptr<char[]> title;         // own copy, "" when none
  unsigned rangex = 0;                   // samples asked for; 0: as many as fit
  unsigned slotcount = 0;                // the window's size, at least 1
  int slotstart = 0;                     // slot of the sample at slotx
  bool labelaxisd = false;               // labels in 7 columns at the left
  bool exponentiali = false;             // exponential dependent axis
  bool detectdomain = false;             // the domain follows the samples
  bool detectonlymax = false;            // only the maximum follows them
  bool printsample = false;              // the newest sample at the top right
  // What redraws keep between them: the plot glyph of each cell the columns cover (row-major,
  // an index into the blitter's plot glyphs; 0: none), and the labels' texts with the domain
  // and step they were made from.
  std::unique_ptr<uint8_t[]> cellglyphs;
  size_t cellglyphslen = 0;
  std::unique_ptr<char[]> labeltexts;  // 9 bytes a row, the bottom row first
  unsigned labelrows = 0;              // rows in labeltexts; 0: none made
  double labelkey[3] = {};             // miny, maxy and the step of those texts
};

// One plot over samples of type T: a ring of slotcount samples and the domain.
template <typename T>
struct gxplot_of {
  std::unique_ptr<T[]> slots;  // slot (slotstart + x - slotx) mod slotcount holds x
  T miny{}, maxy{};            // the domain
  gxplot plot;
};

struct gxuplot : gxplot_of<uint64_t> {};
struct gxdplot : gxplot_of<double> {};
