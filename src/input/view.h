// view.h: glyphane-input's event path, apart from its program so that a benchmark can drive
// it: one line per event, the dimming of every line, the plot's sample, the render.
#pragma once

#include <glyphane/glyphane.h>

#include <cstdint>
#include <gxpp/Plane.hh>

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

// Writes event ni's line on row `line` of n (padded to the plane's width), then dims every
// cell of n. 0, or -1 when a write, a cursor move or a cell read fails.
int show_event(const gxpp::Plane& n, int line, const gxinput& ni);

// Each explicit foreground component c of every cell of n becomes c - c / 32 (a result above
// 247 becomes 0). 0, or -1 when a cell cannot be read or written.
int dim_rows(const gxpp::Plane& n);

}  // namespace gxinput_view
