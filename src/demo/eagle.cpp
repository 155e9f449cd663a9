// eagle.cpp: demo e, a terrain map zoomed in from the screen's size to its natural size
// (when images can be opened), then three cell-art eagles flying from the left edge to the
// right at random heights and speeds.
#include <cstdlib>

#include "demo.h"

namespace {

// 16 rows of 16: '0' leaves the cell to the plane's base, '1' (252, 252, 252), '2'
// (188, 188, 188), '3' black.
constexpr char eagle1[] =
    "0000000000000000"
    "0000000110000000"
    "0000001331000000"
    "0000000110000000"
    "1100000220000011"
    "1211000220001121"
    "0222110222011220"
    "0022222222222200"
    "0002222222222000"
    "0000022222200000"
    "0000002222000000"
    "0000002112000000"
    "0000021111200000"
    "0000211111120000"
    "0000000000000000"
    "0000000000000000";
// The 1 is the string's terminating NUL, which ends the loop in make_eagle; that loop also derives
// row and column from the index, so each row needs exactly 16 characters.
static_assert(sizeof(eagle1) == 16 * 16 + 1, "the eagle is 16 x 16 cells");
constexpr int EAGLE_SIZE = 16;

struct eagle {
  int yoff = 0;       // row
  unsigned xoff = 0;  // column
  // Null until make_eagle creates it; eagle_demo destroys it.
  gxplane* n = nullptr;
};

uint64_t transparent_channels() {
  uint64_t channels = 0;
  gxchannels_set_fg_rgb(&channels, 0);
  gxchannels_set_bg_rgb(&channels, 0);
  gxchannels_set_fg_alpha(&channels, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
  return channels;
}

}  // namespace

// Returns 0, -1 on failure, or demo_render's non-zero result. Once the first blit succeeds, *zoomn
// holds the current plane, which the caller destroys even when a later step fails.
int eagle_zoom(glyphane* gx, gxplane** zoomn) {
  char* path = find_data("eagles.png");
  gxvisual* v = path ? gxvisual_from_file(path) : nullptr;
  free(path);
  if (v == nullptr) {
    return -1;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  gxvisual_options vopts{};
  vopts.blitter = GXBLIT_2x2;
  vopts.flags = GXVISUAL_OPTION_NOINTERPOLATE;
  vopts.y = 1;
  gxvgeom geom{};
  // Queried before stretching is set and before a plane is given, since the plan needs the
  // picture's own pixel size and the blitter's pixels per cell.
  if (gxvisual_geom(gx, v, &vopts, &geom)) {
    gxvisual_destroy(v);
    return -1;
  }
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(stdn, &urows, &ucols);
  const zoom_plan plan = eagle_zoom_plan(static_cast<int>(urows), static_cast<int>(ucols),
                                         geom.pixy, geom.pixx, geom.scaley, geom.scalex);
  // Stretching fills whatever plane is given, so the zoom comes from blitting the same visual onto
  // ever larger planes.
  vopts.scaling = GXSCALE_STRETCH;
  vopts.n = gxplane_dup(stdn, nullptr);
  if (vopts.n == nullptr || gxvisual_blit(gx, v, &vopts) == nullptr) {
    gxplane_destroy(vopts.n);
    gxvisual_destroy(v);
    return -1;
  }
  *zoomn = vopts.n;
  int r = demo_render(gx);
  float vheight = static_cast<float>(urows), vwidth = static_cast<float>(ucols);
  while (r == 0 && (plan.targy > vheight || plan.targx > vwidth)) {
    gxplane_destroy(*zoomn);
    gxplane_options nopts{};
    nopts.rows = static_cast<unsigned>(vheight);
    nopts.cols = static_cast<unsigned>(vwidth);
    *zoomn = gxplane_create(stdn, &nopts);
    // Clamping to the target is what ends the loop: once both sides equal their targets, neither
    // is greater. The step comes after the plane's creation, so the first pass still uses the
    // screen's size.
    vheight = vheight + plan.vstep > plan.targy ? plan.targy : vheight + plan.vstep;
    vwidth = vwidth + plan.hstep > plan.targx ? plan.targx : vwidth + plan.hstep;
    vopts.n = *zoomn;
    if (*zoomn == nullptr || gxvisual_blit(gx, v, &vopts) == nullptr) {
      // Leaves by break rather than return, so that the visual is still destroyed below.
      r = -1;
      break;
    }
    r = demo_render(gx);
  }
  gxvisual_destroy(v);
  return r;
}

namespace {

// On failure e->n may already be set; it is left for eagle_demo to destroy.
int make_eagle(gxplane* stdn, eagle* e) {
  gxplane_options nopts{};
  nopts.y = e->yoff;
  nopts.rows = EAGLE_SIZE;
  nopts.cols = EAGLE_SIZE;
  e->n = gxplane_create(stdn, &nopts);
  if (e->n == nullptr || gxplane_set_base(e->n, "", 0, transparent_channels())) {
    return -1;
  }
  // Index 71, for example, is row 71 / 16 = 4, column 71 % 16 = 7, a '2' drawn in 0xbcbcbc.
  for (int i = 0; eagle1[i]; ++i) {
    uint32_t rgb;
    switch (eagle1[i]) {
      case '1':
        rgb = 0xfcfcfc;
        break;
      case '2':
        rgb = 0xbcbcbc;
        break;
      case '3':
        rgb = 0;
        break;
      default:
        // Continues the for loop, so nothing is written and the transparent base stays.
        continue;
    }
    // The colour is set on the plane only for this one cell, then put back. A space is printed, so
    // just the background shows.
    const uint64_t saved = gxplane_channels(e->n);
    gxplane_set_bg_rgb(e->n, rgb);
    const int r = gxplane_putchar_yx(e->n, i / EAGLE_SIZE, i % EAGLE_SIZE, ' ');
    gxplane_set_channels(e->n, saved);
    if (r < 0) {
      return -1;
    }
  }
  return 0;
}

int eagles(glyphane* gx, eagle* flock) {
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(stdn, &urows, &ucols);
  const int rows = static_cast<int>(urows), cols = static_cast<int>(ucols);
  // A plane resized below two columns, or to under 18 rows, still gets divisors of 1.
  const int halfcols = cols / 2 > 0 ? cols / 2 : 1;
  // At 80 columns each pause is a fortieth of the demo delay.
  const timespec period = ns_to_ts(demodelay_ns() / static_cast<uint64_t>(halfcols));
  const int span = (rows - EAGLE_SIZE) / 2 > 0 ? (rows - EAGLE_SIZE) / 2 : 1;
  for (int i = 0; i < 3; ++i) {
    flock[i].xoff = 0;
    flock[i].yoff = rand() % span;
    if (make_eagle(stdn, &flock[i])) {
      return -1;
    }
  }
  for (;;) {
    if (const int r = demo_render(gx)) {
      return r;
    }
    int moved = 0;
    for (int k = 0; k < 3; ++k) {
      eagle& e = flock[k];
      // An eagle past the right edge is no longer moved; when all three are, moved stays 0 and the
      // flight ends.
      if (e.xoff >= static_cast<unsigned>(cols)) {
        continue;
      }
      // Each eagle drifts differently: the first by -1 or 0 rows a step, the second by -1 to 1,
      // the third by -1 to 2.
      const int m = k + 2;
      e.yoff += rand() % m - 1;
      if (e.yoff < 0) {
        e.yoff = 0;
      } else if (e.yoff + EAGLE_SIZE >= rows) {
        // Keeps a row free below the eagle: with 40 rows the largest offset is 23.
        e.yoff = rows - EAGLE_SIZE - 1;
      }
      e.xoff += static_cast<unsigned>(eagle_advance(cols));
      (void)gxplane_move_yx(e.n, e.yoff, static_cast<int>(e.xoff));
      ++moved;
    }
    if (moved == 0) {
      return 0;
    }
    if (const int r = demo_nanosleep(gx, &period)) {
      return r;
    }
  }
}

}  // namespace

zoom_plan eagle_zoom_plan(int rows, int cols, unsigned pixy, unsigned pixx, unsigned scaley,
                          unsigned scalex) {
  zoom_plan p{};
  const float r = static_cast<float>(rows), w = static_cast<float>(cols);
  p.vstep = static_cast<float>(scaley) + 2;
  p.hstep = static_cast<float>(scalex) + 2;
  // The longer side grows faster, in proportion to the screen. With 24 rows, 80 columns and a
  // scale of 2 both ways, the steps are 4 rows and about 13.3 columns.
  if (r > w) {
    p.vstep *= r / w;
  } else {
    p.hstep *= w / r;
  }
  // A scale of 0 gives a target of 0 instead of a division by zero, and the zoom loop then has
  // nothing to grow towards on that side.
  p.targy = static_cast<float>(scaley ? pixy / scaley : 0);
  p.targx = static_cast<float>(scalex ? pixx / scalex : 0);
  return p;
}

// Returns 1 to cols / 80 columns, so 200 columns give 1 or 2. It is at least 1, which guarantees
// that every eagle eventually leaves the screen.
int eagle_advance(int cols) {
  const int s = cols >= 80 ? cols / 80 : 1;
  return rand() % s + 1;
}

int eagle_demo(glyphane* gx) {
  gxplane* zoomn = nullptr;
  int r = 0;
  if (glyphane_canopen_images(gx)) {
    r = eagle_zoom(gx, &zoomn);
  }
  eagle flock[3];
  // Without image support r is still 0 and the eagles fly alone; a failed or interrupted zoom
  // skips them.
  if (r == 0) {
    r = eagles(gx, flock);
  }
  for (eagle& e : flock) {
    gxplane_destroy(e.n);
  }
  // Kept until now so that the map stays up during the flight.
  gxplane_destroy(zoomn);
  return r;
}
