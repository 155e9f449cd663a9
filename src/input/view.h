// view.h: glyphane-input's event path, apart from its program so that a benchmark can drive
// it: one line per event, the dimming of every line, the plot's sample, the render.
#pragma once

#include <glyphane/glyphane.h>

#include <cstdint>
#include <gxpp/Plane.hh>
#include <vector>

namespace gxinput_view {

// The name of a special key; "unknown" for any other id.
const char* gxkeystr(uint32_t id);
// 'u', 'P', 'R', 'L' by event type, 'X' for any other value.
char evtype_to_char(const gxinput& ni);
// The character shown for id: the control pictures (U+2400 + id, U+2421 for DEL) stand for
// the control characters, which a plane refuses.
uint32_t printutf8(uint32_t id);

// The rows that hold event lines on a standard plane of dimy rows: those above the plot and
// the banner, at least one.
int line_rows(int dimy);

// The plot's plane on a standard plane of dimy rows: 6x56, centred, its top row 7 rows above
// the bottom (row 0 under 8 rows: the difference is signed), realigned on a resize.
gxplane_options plot_plane_options(int dimy);

#ifdef GX_HAVE_PLOTS
// The events-per-second plot: a bitmap where the terminal draws them, else the best cell
// blitter; blue at the top, green at the bottom, the x axis labelled, the newest sample
// printed.
gxplot_options plot_options();
#endif

// One colour of an event line: columns [x, x + len) written in foreground rgb. A run of
// spaces shows no foreground: its colour is kept, its cells are not recoloured.
struct Run {
  int x;
  int len;
  uint32_t rgb;
  bool blank = false;
};

// What the event lines hold, row by row: the runs each line was written in and their colours
// since. Dimming recolours runs instead of reading every cell back.
struct Lines {
  std::vector<std::vector<Run>> rows;
};

// Writes event ni's line on row `line` of n (padded to the plane's width), recording its runs
// in lines, then dims every line. 0, or -1 when a write or a cursor move fails.
int show_event(const gxpp::Plane& n, int line, const gxinput& ni, Lines& lines);

// Each foreground component c of every line becomes c - c / 32 (a result above 247 becomes 0),
// within the plane's current size. 0, or -1 when the plane refuses a recolouring.
int dim_rows(const gxpp::Plane& n, Lines& lines);

// The dimming of one component.
constexpr unsigned dim(unsigned c) {
  const unsigned d = c - c / 32;
  return d > 247 ? 0u : d;
}

}  // namespace gxinput_view
