// grid.cpp: demo g, a grid of box-drawing cells below the top row recoloured every frame in
// three phases of 256 frames: a background whose red rises, a background swept through a
// scan of colours, and a double-line grid whose foreground brightens.
#include "demo.h"

namespace {

constexpr int FRAMES = 256;

// The nine cells of a grid, by their place in it.
struct gridcells {
  gxcell ul{}, uc{}, ur{};
  gxcell cl{}, cc{}, cr{};
  gxcell ll{}, lc{}, lr{};
};

constexpr const char* kLight[9] = {"┍", "┯", "┑", "┝", "┿", "┥", "┕", "┷", "┙"};
constexpr const char* kDouble[9] = {"╔", "╦", "╗", "╠", "╬", "╣", "╚", "╩", "╝"};

gxcell* cell_at(gridcells* g, int i) {
  gxcell* all[9] = {&g->ul, &g->uc, &g->ur, &g->cl, &g->cc, &g->cr, &g->ll, &g->lc, &g->lr};
  return all[i];
}

void release_cells(gxplane* n, gridcells* g) {
  for (int i = 0; i < 9; ++i) {
    gxcell_release(n, cell_at(g, i));
  }
}

int load_cells(gxplane* n, gridcells* g, const char* const glyphs[9]) {
  for (int i = 0; i < 9; ++i) {
    if (gxcell_load(n, cell_at(g, i), glyphs[i]) < 0) {
      release_cells(n, g);
      return -1;
    }
  }
  return 0;
}

int prep_cells(gxplane* n, gridcells* g) { return load_cells(n, g, kLight); }
int prep_cells2(gxplane* n, gridcells* g) { return load_cells(n, g, kDouble); }

// The cell for (y, x) of a grid on rows 1 to R - 1 and columns 0 to W - 1.
gxcell* grid_cell(gridcells* g, int y, int x, int rows, int cols) {
  const int band = y == 1 ? 0 : y == rows - 1 ? 2 : 1;
  const int col = x == 0 ? 0 : x == cols - 1 ? 2 : 1;
  return cell_at(g, band * 3 + col);
}

int clamp0(int v) { return v < 0 ? 0 : v; }

// The falling gradient (base - x sx, base - (x + y) sd, base - y sy), each base 255 but 0
// for a step of 256.
void falling(gxcell* c, int y, int x, int sx, int sd, int sy, bool fg) {
  const int r = clamp0((sx == 256 ? 0 : 255) - x * sx);
  const int gr = clamp0((sd == 256 ? 0 : 255) - (x + y) * sd);
  const int b = clamp0((sy == 256 ? 0 : 255) - y * sy);
  if (fg) {
    gxcell_set_fg_rgb8(c, r, gr, b);
  } else {
    gxcell_set_bg_rgb8(c, r, gr, b);
  }
}

// The scan generator: sets the background when every component is in range, then steps
// blue back and forth while green climbs.
void bgnext(gxcell* c, int* r, int* g, int* b) {
  if (*r <= 255 && *g <= 255 && *b <= 255) {
    gxcell_set_bg_rgb8(c, clamp0(*r), clamp0(*g), clamp0(*b));
  }
  if (*g % 2 == 0) {
    if (*b >= 255) {
      *g = *g + 1 > 255 ? 255 : *g + 1;
      *b = 255;
    } else {
      ++*b;
    }
  } else {
    if (*b <= 1) {
      *g = *g + 1 > 255 ? 255 : *g + 1;
      *b = 0;
    } else {
      --*b;
    }
  }
}

// One phase: 256 frames, each painting every cell of the grid through paint (frame, row,
// column, cell) in drawing order, then rendering. A failed write of the first cell, or of any
// cell when every_write_counts, ends the phase with -1.
template <class Paint>
int grid_phase(glyphane* gx, gxplane* n, int rows, int cols, bool doubled, bool every_write_counts,
               Paint paint) {
  gridcells g;
  if (doubled ? prep_cells2(n, &g) : prep_cells(n, &g)) {
    return -1;
  }
  int ret = 0;
  for (int f = 0; f < FRAMES && ret == 0; ++f) {
    for (int y = 1; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        gxcell* c = grid_cell(&g, y, x, rows, cols);
        paint(f, y, x, c);
        if (gxplane_putc_yx(n, y, x, c) < 0 && (every_write_counts || (y == 1 && x == 0))) {
          release_cells(n, &g);
          return -1;
        }
      }
    }
    ret = demo_render(gx);
  }
  release_cells(n, &g);
  return ret;
}

// Phase 1: the background's red rises frame by frame.
int grid_phase1(glyphane* gx, gxplane* n, int rows, int cols) {
  const int w = 255 / cols, d = 255 / (cols + rows), a = 255 / rows;
  return grid_phase(gx, n, rows, cols, false, true, [&](int k, int y, int x, gxcell* c) {
    falling(c, y, x, w, d, a, true);
    gxcell_set_bg_rgb8(c, k, x * w, y * a);
  });
}

// Phase 2: the background swept cell by cell through the scan generator.
int gridswitch_demo(glyphane* gx, gxplane* n, int rows, int cols) {
  const int sx = 256 / cols, sd = 256 / (cols + rows), sy = 256 / rows;
  int r = 0, gr = 0, b = 0;
  return grid_phase(gx, n, rows, cols, false, false, [&](int f, int y, int x, gxcell* c) {
    if (y == 1 && x == 0) {
      r = f;
      gr = 128;
      b = f;
    }
    falling(c, y, x, sx, sd, sy, true);
    bgnext(c, &r, &gr, &b);
  });
}

// Phase 3: the double grid's foreground brightens over a falling background.
int gridinv_demo(glyphane* gx, gxplane* n, int rows, int cols) {
  const int sx = 255 / cols, sd = 255 / (cols + rows), sy = 255 / rows;
  return grid_phase(gx, n, rows, cols, true, true, [&](int f, int y, int x, gxcell* c) {
    falling(c, y, x, sx, sd, sy, false);
    gxcell_set_fg_rgb8(c, f / 2, f, f / 2);
  });
}

}  // namespace

int grid_demo(glyphane* gx) {
  gxplane* n = glyphane_stdplane(gx);
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(n, &urows, &ucols);
  const int rows = static_cast<int>(urows), cols = static_cast<int>(ucols);
  if (rows < 3 || cols < 2) {
    return -1;
  }
  gxplane_erase(n);
  int ret = grid_phase1(gx, n, rows, cols);
  if (ret) {
    return ret;
  }
  gxplane_erase(n);
  if ((ret = gridswitch_demo(gx, n, rows, cols))) {
    return ret;
  }
  gxplane_erase(n);
  return gridinv_demo(gx, n, rows, cols);
}
