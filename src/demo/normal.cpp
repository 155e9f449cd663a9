// normal.cpp: demo n, a grey Mandelbrot image computed in memory and revealed from the middle
// rows outwards; a copy of the screen spun through quarter turns, each faster than the last,
// first clockwise and then back; the copy recoloured by a corner gradient, captured into a
// visual and spun in ever smaller steps over an optional stretched background.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "demo.h"

namespace {

constexpr int ROTATIONS = 32;

// The cast comes first so that the product is computed in size_t, not int. Rows are stored one
// after another, dx pixels each; y and x must not be negative.
size_t offset(int y, int x, int dx) { return static_cast<size_t>(y) * dx + x; }

// Sixteen quarter turns, each one two thirds the time of the one before, keeping the copy's
// centre where it was. 0, -1, or a render's non-zero result.
int rotate_plane(glyphane* gx, gxplane* copy) {
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(copy, &rows, &cols);
  // An odd width loses its last column, so the turns start from an even one.
  if (cols % 2 && gxplane_resize_simple(copy, rows, cols - 1)) {
    return -1;
  }
  for (int (*turn)(gxplane*) : {gxplane_rotate_cw, gxplane_rotate_ccw}) {
    // The pause starts again at half the delay for each direction. For a 1 s delay it runs 500,
    // 333, 222 ms and so on, under 1.5 s in total for the sixteen turns.
    uint64_t s = demodelay_ns() / 2;
    for (int i = 0; i < 16; ++i) {
      const timespec ts = ns_to_ts(s);
      (void)demo_nanosleep(gx, &ts);
      int cy = 0, cx = 0, ny = 0, nx = 0;
      gxplane_center_abs(copy, &cy, &cx);
      if (turn(copy)) {
        return -1;
      }
      // A turn can shift the centre, so the origin is moved by the difference: if the centre row
      // goes from 12 to 20, y changes by -8.
      gxplane_center_abs(copy, &ny, &nx);
      int y = 0, x = 0;
      gxplane_yx(copy, &y, &x);
      (void)gxplane_move_yx(copy, y + cy - ny, x + cx - nx);
      if (const int r = demo_render(gx)) {
        return r;
      }
      s = 2 * s / 3;
    }
  }
  return 0;
}

// Takes ownership of copy and destroys it on every path, so the caller must not touch it
// afterwards. The visual holds the picture from then on.
int rotate_visual(glyphane* gx, gxplane* copy, int rows, int cols) {
  const normal_region reg = normal_capture_region(rows, cols);
  gxvisual* ncv =
      gxvisual_from_plane(copy, GXBLIT_2x1, reg.begy, reg.begx, static_cast<unsigned>(reg.leny),
                          static_cast<unsigned>(reg.lenx));
  if (ncv == nullptr) {
    gxplane_destroy(copy);
    return -1;
  }
  gxplane_destroy(copy);
  const timespec step = ns_to_ts(demodelay_ns() / 16);
  gxplane* stdn = glyphane_stdplane(gx);
  gxplane_erase(stdn);
  gxvisual* bg = nullptr;
  auto done = [&](int r) {
    gxvisual_destroy(bg);
    gxvisual_destroy(ncv);
    return r;
  };
  if (glyphane_canopen_images(gx)) {
    char* path = find_data("normal.png");
    // The background is optional: a file that is not found or cannot be opened leaves the erased
    // plane behind the spin. Only a failed blit of an opened one ends the demo.
    if (path) {
      bg = gxvisual_from_file(path);
      free(path);
    }
    if (bg) {
      gxvisual_options vopts{};
      vopts.n = stdn;
      vopts.scaling = GXSCALE_STRETCH;
      if (gxvisual_blit(gx, bg, &vopts) == nullptr) {
        return done(-1);
      }
    }
  }
  for (int i = 0; i < ROTATIONS; ++i) {
    (void)demo_nanosleep(gx, &step);
    // Each turn is applied to the already turned visual, so the angles add up. The step is 90
    // degrees at i = 0, 60 at i = 8, 45 at i = 16 and about 31 at the last.
    if (gxvisual_rotate(ncv, -M_PI / (2 + 0.125 * i))) {
      return done(-1);
    }
    gxvisual_options vopts{};
    vopts.n = stdn;
    vopts.y = GXALIGN_CENTER;
    vopts.x = GXALIGN_CENTER;
    vopts.flags = GXVISUAL_OPTION_CHILD_PLANE | GXVISUAL_OPTION_HALIGN | GXVISUAL_OPTION_VALIGN;
    gxplane* n = gxvisual_blit(gx, ncv, &vopts);
    if (n == nullptr) {
      return done(-1);
    }
    const int r = demo_render(gx);
    // Each pass blits onto a new child plane, so this one goes before the result is examined;
    // otherwise the turned pictures would pile up.
    gxplane_destroy(n);
    if (r) {
      return done(r);
    }
  }
  return done(0);
}

uint64_t fg_only(uint32_t rgb) {
  uint64_t c = 0;
  gxchannels_set_fg_rgb(&c, rgb);
  return c;
}

}  // namespace

int mcell(uint32_t* c, int y, int x, int dy, int dx) {
  // Both axes are divided by dx, which keeps the scale equal in the two directions, and x spans -2
  // to 2. With dx 100, x = 25 maps to (25 - 50) * 4 / 100 = -1.
  const auto x0 = static_cast<float>((x - dx * 0.5) * 4 / dx);
  const auto y0 = static_cast<float>((y - dy * 0.5) * 4 / dx);
  float zr = 0, zi = 0;
  for (int n = 1; n <= ITERMAX; ++n) {
    const float r = zr * zr - zi * zi + x0;
    zi = 2 * zr * zi + y0;
    zr = r;
    // Written as a negation so that a NaN also counts as escaped.
    if (!(zr * zr + zi * zi <= 4)) {
      // The square root brightens the low counts: an escape at n = 1 gives 255 / 16, cut to 15,
      // and at n = 4 gives 31. Points that never escape within ITERMAX steps become white.
      double v = std::sqrt(n * 0.00390625) * 255;
      const uint32_t grey = v > 255 ? 255u : static_cast<uint32_t>(v);
      *c = 0xff000000u | grey << 16 | grey << 8 | grey;
      return 0;
    }
  }
  *c = 0xffffffffu;
  return 0;
}

// The region is twice as many columns as rows. For 40 rows and 100 columns the height is the
// limit: all 40 rows and 80 columns are taken, starting at column 10.
normal_region normal_capture_region(int rows, int cols) {
  normal_region r{};
  if (cols < 2 * rows) {
    r.begy = (2 * rows - cols) / 2;
    r.begx = 0;
    r.leny = cols / 2;
    r.lenx = cols;
  } else {
    r.begy = 0;
    r.begx = (cols - 2 * rows) / 2;
    r.leny = rows;
    r.lenx = 2 * rows;
  }
  return r;
}

int normal_demo(glyphane* gx) {
  if (!glyphane_canutf8(gx)) {
    return 0;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(stdn, &urows, &ucols);
  gxplane_erase(stdn);
  uint64_t black = 0;
  gxchannels_set_fg_rgb(&black, 0);
  gxchannels_set_bg_rgb(&black, 0);
  (void)gxplane_set_base(stdn, "", 0, black);
  gxvisual_options vopts{};
  vopts.n = stdn;
  gxvgeom geom{};
  // No visual is passed, as only the number of pixels per cell is wanted here; it sizes the image
  // to cover the whole plane.
  if (gxvisual_geom(gx, nullptr, &vopts, &geom) || geom.scaley == 0 || geom.scalex == 0) {
    return -1;
  }
  const int rows = static_cast<int>(urows);
  const int dy = rows * static_cast<int>(geom.scaley);
  const int dx = static_cast<int>(ucols) * static_cast<int>(geom.scalex);
  std::vector<uint32_t> rgba;
  try {
    rgba.assign(static_cast<size_t>(dy) * dx, 0xff000000u);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (rows % 2 && rows + 1 < dy) {
    for (int x = 0; x < dx; ++x) {
      (void)mcell(&rgba[offset(rows + 1, x, dx)], rows + 1, x, rows, dx);
    }
  }
  // The loop below makes dy / 2 + 1 passes, so its sleeps add up to about half the delay whatever
  // the height.
  const timespec frame = ns_to_ts(demodelay_ns() / static_cast<uint64_t>(dy > 0 ? dy : 1));
  for (int k = 0; k <= dy / 2; ++k) {
    // With dy 10 the pairs are 5 and 4, 4 and 5, 3 and 6, and so on to 0 and 9. The range test
    // matters for a height under two, where k = 0 gives row -1.
    for (int y : {dy / 2 - k, dy / 2 + k - 1}) {
      if (y < 0 || y >= dy) {
        continue;
      }
      for (int x = 0; x < dx; ++x) {
        (void)mcell(&rgba[offset(y, x, dx)], y, x, dy, dx);
      }
    }
    gxvisual_options bopts{};
    bopts.n = stdn;
    bopts.leny = static_cast<unsigned>(dy);
    bopts.lenx = static_cast<unsigned>(dx);
    // The whole buffer is drawn each time; rows not computed yet are still opaque black.
    if (gxblit_rgba(rgba.data(), 4 * dx, &bopts) < 0) {
      return -1;
    }
    if (const int r = demo_render(gx)) {
      return r;
    }
    (void)demo_nanosleep(gx, &frame);
  }
  // Swapping with an empty vector releases the pixels before the rotations, which clear() would
  // not do.
  std::vector<uint32_t>().swap(rgba);
  gxplane* copy = gxplane_dup(stdn, nullptr);
  if (copy == nullptr) {
    return -1;
  }
  gxplane_erase(stdn);
  gxplane_home(copy);
  if (const int r = rotate_plane(gx, copy)) {
    gxplane_destroy(copy);
    return r;
  }
  gxplane_home(copy);
  // Read again because rotate_plane may have cut a column.
  unsigned crows = 0, ccols = 0;
  gxplane_dim_yx(copy, &crows, &ccols);
  if (gxplane_stain(copy, -1, -1, crows - 1, ccols - 1, fg_only(0x000000), fg_only(0x00ff00),
                    fg_only(0xff00ff), fg_only(0x000000)) < 0) {
    gxplane_destroy(copy);
    return 0;
  }
  if (const int r = demo_render(gx)) {
    gxplane_destroy(copy);
    return r;
  }
  const timespec half = ns_to_ts(demodelay_ns() / 2);
  (void)demo_nanosleep(gx, &half);
  return rotate_visual(gx, copy, static_cast<int>(crows), static_cast<int>(ccols));
}
