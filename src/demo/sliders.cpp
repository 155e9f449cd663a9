// sliders.cpp: demo s, a sliding puzzle of 6 x 12 numbered chunks inside a rounded border,
// shuffled by random swaps and then played: chunks glide into the hole a cell at a time.
#include <cstdlib>
#include <ctime>

#include "demo.h"

namespace {

// Lays out one plane per chunk in row-major order, shuffles them on screen, then removes one and
// slides its neighbours into the gap. The chunks and the border are placed from the same
// slider_geometry, so sliders_geometry has to run first. From then on chunks[i] is the plane shown
// at cell i, and each swap or finished slide updates the array together with the screen. A
// non-zero render result stops the shuffle or the play and is returned once destroy_chunks has
// run.
constexpr int CHUNKS_VERT = 6;
constexpr int CHUNKS_HORZ = 12;
constexpr int CHUNKS = CHUNKS_VERT * CHUNKS_HORZ;
constexpr int MOVES = 20;

uint32_t rgb_channel(int r, int g, int b) {
  uint32_t c = 0;
  gxchannel_set_rgb8(&c, r, g, b);
  return c;
}

// A chunk's gradient, double frame and number.
int fill_chunk(gxplane* n, int idx) {
  const int h = idx % CHUNKS_HORZ;
  const int v = idx / CHUNKS_HORZ;
  // The factors keep the three components within a byte over the whole grid: h runs to 11 and v to
  // 5, so index 71 gets r = 174, g = 225 - 12 * 16 = 33 and b = 214.
  const int r = 64 + 10 * h;
  const int g = 225 - 12 * (h + v);
  const int b = 64 + 30 * v;
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(n, &rows, &cols);
  if (gxplane_gradient2x1(n, -1, -1, 0, 0, rgb_channel(r, g, b), rgb_channel(g, b, r),
                          rgb_channel(b, r, g), rgb_channel(r, g, b)) < 1) {
    return -1;
  }
  uint64_t channels = 0;
  gxchannels_set_fg_rgb8(&channels, r, g, b);
  gxplane_home(n);
  const gxcells_box_loader load =
      glyphane_canutf8(gxplane_glyphane(n)) ? gxcells_double_box : gxcells_ascii_box;
  if (gxplane_loaded_box_(n, load, 0, channels, 1, rows, cols, 0) < 0) {
    return -1;
  }
  // The number needs room inside the frame: a chunk of 3 rows by 6 columns prints it at row 1,
  // column 2, while one with only 2 rows goes without.
  if (cols > 3 && rows > 2) {
    if (gxplane_printf_yx(n, (static_cast<int>(rows) - 1) / 2, (static_cast<int>(cols) - 1) / 2,
                          "%02d", idx + 1) < 0) {
      return -1;
    }
  }
  return 0;
}

int draw_bounding_box(gxplane* stdn, const slider_geometry& g) {
  uint64_t channels = 0;
  gxchannels_set_fg_rgb(&channels, 0xb450b4);
  if (gxplane_cursor_move_yx(stdn, g.wastey, g.wastex)) {
    return -1;
  }
  // The box ends one cell past the last chunk: on 24 x 80 it runs from (2, 3) to (21, 76) around
  // chunks filling (3, 4) to (20, 75).
  return gxplane_rounded_box(stdn, 0, channels, g.wastey + CHUNKS_VERT * g.chunky + 1,
                             g.wastex + CHUNKS_HORZ * g.chunkx + 1, 0) < 0
             ? -1
             : 0;
}

void destroy_chunks(gxplane** chunks) {
  for (int i = 0; i < CHUNKS; ++i) {
    // Null marks the hole left by play, or a cell not reached when building failed halfway; calloc
    // cleared the array for this.
    if (chunks[i]) {
      (void)gxplane_destroy(chunks[i]);
    }
  }
  free(chunks);
}

int sign(int v) { return (v > 0) - (v < 0); }

// Glides n from where it is to (ty, tx), a cell per step in each axis that still differs.
int move_square(glyphane* gx, gxplane* n, int ty, int tx, uint64_t movens) {
  int y, x;
  gxplane_yx(n, &y, &x);
  const int dy = ty - y, dx = tx - x;
  const int steps = abs(dy) > abs(dx) ? abs(dy) : abs(dx);
  // A chunk already in place returns here, before steps is used as a divisor.
  if (steps == 0) {
    return 0;
  }
  const timespec steptime = ns_to_ts(movens / static_cast<uint64_t>(steps));
  for (int i = 0; i < steps; ++i) {
    if (y != ty) {
      y += sign(dy);
    }
    if (x != tx) {
      x += sign(dx);
    }
    (void)gxplane_move_yx(n, y, x);
    if (const int r = demo_render(gx)) {
      return r;
    }
    (void)demo_nanosleep(gx, &steptime);
  }
  return 0;
}

// The play: up to 20 moves into the hole within five demo delays, none undoing the last.
int play(glyphane* gx, gxplane** chunks) {
  const uint64_t delay = demodelay_ns();
  const uint64_t deadline = now_ns() + 5 * delay;
  // Twenty moves share five delays, so each gets a quarter of one.
  const uint64_t movens = 5 * delay / MOVES;
  int hole = rand() % CHUNKS;
  int holey, holex;
  // Read before the plane is destroyed, because this is where the first glide has to end.
  gxplane_yx(chunks[hole], &holey, &holex);
  (void)gxplane_destroy(chunks[hole]);
  chunks[hole] = nullptr;
  int lastdir = -1;
  for (int m = 0; m < MOVES && now_ns() < deadline; ++m) {
    const int row = hole / CHUNKS_HORZ, col = hole % CHUNKS_HORZ;
    int dir, mover;
    // Draws until a direction fits: 0 brings in the chunk left of the hole, 1 the one below, 2 the
    // one on the right, 3 the one above. The opposite of the last direction is refused. Even a
    // corner has two neighbours, so one choice stays open and the loop can end.
    for (;;) {
      dir = rand() % 4;
      if (dir == 0 && col > 0 && lastdir != 2) {
        mover = hole - 1;
      } else if (dir == 1 && row < CHUNKS_VERT - 1 && lastdir != 3) {
        mover = hole + CHUNKS_HORZ;
      } else if (dir == 2 && col < CHUNKS_HORZ - 1 && lastdir != 0) {
        mover = hole + 1;
      } else if (dir == 3 && row > 0 && lastdir != 1) {
        mover = hole - CHUNKS_HORZ;
      } else {
        continue;
      }
      break;
    }
    gxplane* n = chunks[mover];
    int oldy, oldx;
    gxplane_yx(n, &oldy, &oldx);
    // On an early return the plane is still stored at chunks[mover], where destroy_chunks finds
    // it.
    if (const int r = move_square(gx, n, holey, holex, movens)) {
      return r;
    }
    chunks[hole] = n;
    chunks[mover] = nullptr;
    hole = mover;
    holey = oldy;
    holex = oldx;
    lastdir = dir;
  }
  return 0;
}

}  // namespace

int sliders_geometry(int maxy, int maxx, slider_geometry* g) {
  if (maxy < 12 || maxx < 24) {
    return -1;
  }
  g->chunky = (maxy - 2) / CHUNKS_VERT;
  g->chunkx = (maxx - 2) / CHUNKS_HORZ;
  g->chunkx -= g->chunkx % 2;
  // Bounds the chunk's shape both ways: 24 x 200 gives 3 rows by 16 columns, narrowed to 6
  // columns, and 50 x 80 gives 8 rows by 6 columns, lowered to 7 rows.
  if (g->chunkx + 1 >= g->chunky) {
    if (g->chunkx > 2 * g->chunky) {
      g->chunkx = 2 * g->chunky;
    }
  } else {
    g->chunky = g->chunkx + 1;
  }
  g->wastey = (maxy - 2 - CHUNKS_VERT * g->chunky) / 2;
  g->wastex = (maxx - 2 - CHUNKS_HORZ * g->chunkx) / 2;
  return 0;
}

int sliding_puzzle_demo(glyphane* gx) {
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned maxy = 0, maxx = 0;
  gxplane_dim_yx(stdn, &maxy, &maxx);
  slider_geometry g{};
  if (sliders_geometry(static_cast<int>(maxy), static_cast<int>(maxx), &g)) {
    return -1;
  }
  auto** chunks = static_cast<gxplane**>(calloc(CHUNKS, sizeof(gxplane*)));
  if (chunks == nullptr) {
    return -1;
  }
  for (int cy = 0; cy < CHUNKS_VERT; ++cy) {
    for (int cx = 0; cx < CHUNKS_HORZ; ++cx) {
      const int idx = cy * CHUNKS_HORZ + cx;
      gxplane_options opts{};
      opts.y = g.wastey + 1 + cy * g.chunky;
      opts.x = g.wastex + 1 + cx * g.chunkx;
      opts.rows = static_cast<unsigned>(g.chunky);
      opts.cols = static_cast<unsigned>(g.chunkx);
      chunks[idx] = gxplane_create(stdn, &opts);
      if (chunks[idx] == nullptr || fill_chunk(chunks[idx], idx)) {
        destroy_chunks(chunks);
        return -1;
      }
    }
  }
  if (draw_bounding_box(stdn, g)) {
    destroy_chunks(chunks);
    return -1;
  }
  int ret = demo_render(gx);
  if (ret == 0) {
    (void)demo_nanosleep(gx, &demodelay);
    for (int i = 0; i < 200 && ret == 0; ++i) {
      const int i0 = rand() % CHUNKS;
      int i1;
      do {
        i1 = rand() % CHUNKS;
      } while (i1 == i0);
      int y0, x0, y1, x1;
      gxplane_yx(chunks[i0], &y0, &x0);
      gxplane_yx(chunks[i1], &y1, &x1);
      (void)gxplane_move_yx(chunks[i0], y1, x1);
      (void)gxplane_move_yx(chunks[i1], y0, x0);
      gxplane* t = chunks[i0];
      chunks[i0] = chunks[i1];
      chunks[i1] = t;
      ret = demo_render(gx);
    }
  }
  if (ret == 0) {
    ret = play(gx, chunks);
  }
  destroy_chunks(chunks);
  return ret;
}
