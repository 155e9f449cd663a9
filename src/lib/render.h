// render.h: the rasterizer's escape writers that more than one area uses: cursor placement,
// scrolling the terminal, and clearing the screen with the cursor homed.
#pragma once

#include "internal.h"

// Moves the terminal cursor to (y, x), screen coordinates with the margins included, in f:
// a column move within the current row when that is enough, else an absolute move; nothing
// when the cursor is already there (unless the terminal wants the move anyway after another
// plane wrote there). Updates the raster state: position, furthest position written, the
// plane srcp whose cell is written next. 0, or -1 (negative coordinates, a failed expansion
// or append) with nothing changed.
[[nodiscard]] int goto_location(glyphane* gx, fbuf* f, int y, int x, const gxplane* srcp);

// Appends what scrolls the whole screen up count rows. 0 or -1.
[[nodiscard]] int emit_scrolls(const tinfo* ti, int count, fbuf* f);

// Appends what clears the screen and puts the cursor at (0, 0), and records the cursor
// there. 0 or -1.
[[nodiscard]] int clear_and_home(glyphane* gx, tinfo* ti, fbuf* f);
