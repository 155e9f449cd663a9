// fission.cpp: demo f, what the previous demo left on the screen turned grey and cut into
// small bricks (planes holding copies of its cells), which then fly off the top and bottom
// of the screen, faster and faster, a few at a time in random order, over a stretched
// blueprint.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "demo.h"

namespace {

// Copies the standard plane's cell at (y, x) into the brick at (by, bx), marking it used.
// 0, -1 on failure; a wide glyph that would reach past the brick's edge is left out.
int copy_cell(gxplane* stdn, gxplane* brick, int y, int x, int by, int bx, unsigned char* used,
              int cols) {
  uint16_t styles = 0;
  uint64_t channels = 0;
  char* egc = gxplane_at_yx(stdn, y, x, &styles, &channels);
  if (egc == nullptr) {
    return -1;
  }
  used[y * cols + x] = 1;
  int ret = 0;
  if (*egc) {
    gxcell c{};
    if (gxcell_prime(brick, &c, egc, styles, channels) < 0) {
      ret = -1;
    } else if (gxplane_putc_yx(brick, by, bx, &c) < 0) {
      unsigned brows = 0, bcols = 0;
      gxplane_dim_yx(brick, &brows, &bcols);
      const int width = gxstrwidth_valid(egc, nullptr, nullptr);
      if (width <= 1 || bx + width <= static_cast<int>(bcols)) {
        ret = -1;
      }
    }
    gxcell_release(brick, &c);
  }
  free(egc);
  return ret;
}

struct flight {
  std::vector<gxplane*>& bricks;
  size_t oldest = 0;        // the oldest brick in flight
  size_t next = 0;          // the next brick to release
  std::vector<int> speeds;  // rows a step, per brick in flight, by index mod FALLINGMAX
};

// Moves or removes every brick in flight once, sleeping a step after each: 0, or the
// sleep's non-zero result.
int fly_pass(glyphane* gx, flight* f, int rows, const timespec* stepsleep) {
  const size_t window = f->speeds.size();
  bool leading = true;  // every brick examined so far this pass has left
  for (size_t i = f->oldest; i < f->next; ++i) {
    gxplane* b = f->bricks[i];
    int& speed = f->speeds[i % window];
    (void)gxplane_move_top(b);
    int y = 0, x = 0;
    unsigned h = 0;
    gxplane_yx(b, &y, &x);
    gxplane_dim_yx(b, &h, nullptr);
    const int ny = y + speed;
    if (leading && (ny >= rows || ny + static_cast<int>(h) - 1 < 0)) {
      gxplane_destroy(b);
      f->bricks[i] = nullptr;
      ++f->oldest;
      if (f->oldest == f->next) {
        return 0;
      }
    } else {
      leading = false;
      (void)gxplane_move_yx(b, ny, x);
      speed += speed < 0 ? -1 : 1;
    }
    if (const int r = demo_nanosleep(gx, stepsleep)) {
      return r;
    }
  }
  return 0;
}

int drop_bricks(glyphane* gx, std::vector<gxplane*>& bricks) {
  const size_t count = bricks.size();
  if (count == 0) {
    return -1;
  }
  unsigned urows = 0;
  gxplane_dim_yx(glyphane_stdplane(gx), &urows, nullptr);
  const int rows = static_cast<int>(urows);
  const timespec stepsleep = ns_to_ts(demodelay_ns() / count / 2);
  flight f{bricks, 0, 0, {}};
  f.speeds.assign(static_cast<size_t>(fission_fallingmax(static_cast<int>(count))), 0);
  const size_t inflight = static_cast<size_t>(fission_release_below(static_cast<int>(count)));
  while (f.oldest < count) {
    if (f.next - f.oldest < inflight && f.next < count) {
      const size_t idx = f.next++;
      int oy = 0;
      gxplane_yx(bricks[f.oldest], &oy, nullptr);
      f.speeds[idx % f.speeds.size()] = oy < rows / 2 ? 1 : -1;
    }
    if (const int r = demo_render(gx)) {
      return r;
    }
    if (const int r = fly_pass(gx, &f, rows, &stepsleep)) {
      return r;
    }
  }
  return 0;
}

}  // namespace

int fission_fallingmax(int bricks) { return bricks >= 10 ? bricks / 10 : 1; }

int fission_release_below(int bricks) {
  const int m = fission_fallingmax(bricks) - 1;
  return m > 1 ? m : 1;
}

int fission_brick(gxplane* stdn, int y, int x, int h, int w, unsigned char* used, gxplane** out) {
  unsigned ucols = 0;
  gxplane_dim_yx(stdn, nullptr, &ucols);
  const int cols = static_cast<int>(ucols);
  gxplane_options nopts{};
  nopts.y = y;
  nopts.x = x;
  nopts.rows = static_cast<unsigned>(h);
  nopts.cols = static_cast<unsigned>(w);
  gxplane* brick = gxplane_create(stdn, &nopts);
  if (brick == nullptr) {
    return -1;
  }
  for (int by = 0; by < h; ++by) {
    for (int bx = 0; bx < w; ++bx) {
      if (used[(y + by) * cols + x + bx]) {
        // The cells copied on earlier rows right of this column leave with the resize, so
        // they are unmarked: the scan cuts them into later bricks instead of losing them.
        for (int ry = 0; ry < by; ++ry) {
          for (int rx = bx; rx < w; ++rx) {
            used[(y + ry) * cols + x + rx] = 0;
          }
        }
        if (bx == 0 ||
            gxplane_resize_simple(brick, static_cast<unsigned>(h), static_cast<unsigned>(bx))) {
          gxplane_destroy(brick);
          return -1;
        }
        w = bx;
        break;
      }
      if (copy_cell(stdn, brick, y + by, x + bx, by, bx, used, cols)) {
        gxplane_destroy(brick);
        return -1;
      }
    }
  }
  *out = brick;
  return w;
}

int fission_cut(gxplane* stdn, std::vector<gxplane*>* bricks) {
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(stdn, &urows, &ucols);
  const int rows = static_cast<int>(urows), cols = static_cast<int>(ucols);
  std::vector<unsigned char> used(static_cast<size_t>(rows) * cols);
  const int maxx = cols >= 40 ? cols / 10 : 2;
  const int maxy = rows >= 20 ? rows / 10 : 2;
  gxplane_greyscale(stdn);
  for (int y = 1; y < rows; ++y) {
    for (int x = 0; x < cols;) {
      if (used[static_cast<size_t>(y) * cols + x]) {
        ++x;
        continue;
      }
      int h = 2 + rand() % (maxy - 1);
      if (y + h >= rows) {
        h = rows - y;
      }
      int w = 2 + rand() % (maxx - 1);
      if (x + w >= cols) {
        w = cols - x;
      }
      gxplane* brick = nullptr;
      const int width = fission_brick(stdn, y, x, h, w, used.data(), &brick);
      if (width < 0) {
        return -1;
      }
      const size_t at = static_cast<size_t>(rand()) % (bricks->size() + 1);
      bricks->insert(bricks->begin() + static_cast<long>(at), brick);
      x += width;
    }
  }
  return 0;
}

int fission_demo(glyphane* gx) {
  gxplane* stdn = glyphane_stdplane(gx);
  std::vector<gxplane*> bricks;
  gxplane* backdrop = nullptr;
  int ret = fission_cut(stdn, &bricks);
  if (ret == 0) {
    gxplane_erase(stdn);
    if (glyphane_canopen_images(gx)) {
      char* path = find_data("lamepatents.jpg");
      gxvisual* v = path ? gxvisual_from_file(path) : nullptr;
      free(path);
      if (v) {
        gxvisual_options vopts{};
        vopts.n = stdn;
        vopts.scaling = GXSCALE_STRETCH;
        vopts.flags = GXVISUAL_OPTION_CHILD_PLANE;
        backdrop = gxvisual_blit(gx, v, &vopts);
        gxvisual_destroy(v);
      }
      if (backdrop == nullptr) {
        ret = -1;
      } else {
        (void)gxplane_move_above(backdrop, stdn);
      }
    }
  }
  if (ret == 0) {
    ret = drop_bricks(gx, bricks);
  }
  // Bricks still in flight or never released when the demo stops early.
  for (gxplane* b : bricks) {
    gxplane_destroy(b);
  }
  gxplane_destroy(backdrop);
  return ret;
}
