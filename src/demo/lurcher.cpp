// lurcher.cpp: demo l, a little figure in coloured cells walking from the left edge over a
// stretched pixel-art backdrop, cycling through three poses; near the right edge it stops
// and rises off the top, while a walker drawn from a bitmap follows sixty columns behind,
// bobbing up and down.
#include <cstdlib>

#include "demo.h"

namespace {

// Each pose string must hold height * width = 512 cells, because draw_lurcher finds a cell's place
// from its index alone.
constexpr int height = 32;  // the sprites' rows
constexpr int width = 16;   // and columns

// Three poses of one walk, 32 rows of 16 cells each: '0' leaves the cell empty, '1' white,
// '2' (227, 157, 37), '3' (58, 132, 0).
constexpr const char* lurchers[] = {
    // pose 1
    "0000000000000000"
    "0000033333300000"
    "0000033333300000"
    "0000022222200000"
    "0000021221200000"
    "0000022222200000"
    "0000022222200000"
    "0000022222200000"
    "0000000220000000"
    "0000000220000000"
    "0000333333330000"
    "0002233333220000"
    "0002233333220000"
    "0022233333222000"
    "0022333333322000"
    "0022333333322000"
    "0022333333322000"
    "0222333333322200"
    "0220333333332200"
    "0220333333332200"
    "0000011111100000"
    "0000011111100000"
    "0000111001110000"
    "0000111001110000"
    "0000111001110000"
    "0001111001111000"
    "0001110000111000"
    "0001110000111000"
    "0001110000111000"
    "0011100000011100"
    "0333300000033330"
    "0333300000033330",
    // pose 2
    "0000000000000000"
    "0000033333300000"
    "0000033333300000"
    "0000022222200000"
    "0000021221200000"
    "0000022222200000"
    "0000022222200000"
    "0000022222200000"
    "0000000220000000"
    "0000000220000000"
    "0000333333330000"
    "0002233333220000"
    "0002233333220000"
    "0002233333220000"
    "0002233333220000"
    "0002233333220000"
    "0002233333220000"
    "0002233333220000"
    "0002233333220000"
    "0002233333220000"
    "0000011111100000"
    "0000011111100000"
    "0000011111100000"
    "0000011111100000"
    "0000011111100000"
    "0000011111100000"
    "0000011111100000"
    "0000011111100000"
    "0000011111100000"
    "0000011111100000"
    "0000333333330000"
    "0000333333330000",
    // pose 3
    "0000000000000000"
    "0000033333300000"
    "0000033333300000"
    "0000022222200000"
    "0000021221200000"
    "0000022222200000"
    "0000022222200000"
    "0000022222200000"
    "0000000220000000"
    "0000000220000000"
    "0000333333330000"
    "0002233333220000"
    "0002233333220000"
    "0002233333220000"
    "0002233333220000"
    "0022233333222000"
    "0022333333322000"
    "0022333333322000"
    "0022333333322000"
    "0022333333322000"
    "0000011111100000"
    "0000011111110000"
    "0000011101110000"
    "0000011101111000"
    "0000011100111000"
    "0000111100111100"
    "0000111000033330"
    "0000111000033330"
    "0000111000000000"
    "0000111000000000"
    "0003333000000000"
    "0003333000000000",
    nullptr,
};

// Paints the sprite's cells with spaces on their colours; '0' stays the (transparent) base.
void draw_lurcher(gxplane* n, const char* sprite) {
  uint64_t channels = 0;
  gxchannels_set_fg_alpha(&channels, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
  (void)gxplane_set_base(n, "", 0, channels);
  (void)gxplane_set_bg_rgb8(n, 0, 0, 0);
  // The index gives the place: s = 70 is row 4, column 6, a white cell in pose 1. The loop ends at
  // the string's terminator.
  for (int s = 0; sprite[s]; ++s) {
    switch (sprite[s]) {
      case '1':
        (void)gxplane_set_bg_rgb8(n, 255, 255, 255);
        break;
      case '2':
        (void)gxplane_set_bg_rgb8(n, 227, 157, 37);
        break;
      case '3':
        (void)gxplane_set_bg_rgb8(n, 58, 132, 0);
        break;
      // A '0' keeps the current colour but is skipped below, so the next painted cell sets its
      // own.
      default:
        break;
    }
    // A failed put ends the drawing silently, leaving the rest of the sprite empty.
    if (sprite[s] != '0' && gxplane_putegc_yx(n, s / width, s % width, " ", nullptr) != 1) {
      return;
    }
  }
}

// Returns null when the file is not found or cannot be loaded; otherwise the caller owns the
// visual.
gxvisual* load(const char* name) {
  char* path = find_data(name);
  gxvisual* v = path ? gxvisual_from_file(path) : nullptr;
  free(path);
  return v;
}

}  // namespace

// Works out the whole walk from the screen size, and lurcher_demo's loop must keep to the same
// arithmetic. With 50 rows and 80 columns, yoff is 40 - 32 + 1 = 9, which puts the sprite's last
// row on row 40; steps is 113 and lastpose 47.
lurcher_plan lurcher_plan_for(int rows, int cols, uint64_t delayns) {
  lurcher_plan p{};
  p.yoff = static_cast<int>(static_cast<unsigned>(rows) * 4 / 5) - height + 1;
  p.steps = cols + 33;
  p.lastpose = cols - 17 - width;  // poses change while step + 16 < cols - 17
  // With fewer than 33 columns there is no room to walk, and the rise starts at step 0.
  if (p.lastpose < 0) {
    p.lastpose = 0;
  }
  // Each step from lastpose on lifts the figure one row: in the 80-column example 9 - (113 - 47) =
  // -57, far enough up to clear all 32 sprite rows.
  p.endrow = p.yoff - (p.steps - p.lastpose);
  // On a plane resized to 17 columns or fewer the step divides by 1.
  p.stepdelay = delayns / static_cast<uint64_t>(cols - 17 > 0 ? cols - 17 : 1);
  return p;
}

int lurcher_demo(glyphane* gx) {
  // Without image support the demo is skipped, which counts as success.
  if (!glyphane_canopen_images(gx)) {
    return 0;
  }
  gxvisual* backdrop = load("backdrop2.bmp");
  if (backdrop == nullptr) {
    return -1;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(stdn, &urows, &ucols);
  const int rows = static_cast<int>(urows), cols = static_cast<int>(ucols);
  gxvisual_options vopts{};
  vopts.n = stdn;
  vopts.scaling = GXSCALE_STRETCH;
  vopts.flags = GXVISUAL_OPTION_NOINTERPOLATE;
  // The backdrop goes straight onto the standard plane. The cleanup helper does not exist yet, so
  // a failure here frees the visual by hand.
  if (gxvisual_blit(gx, backdrop, &vopts) == nullptr) {
    gxvisual_destroy(backdrop);
    return -1;
  }
  const lurcher_plan plan = lurcher_plan_for(rows, cols, demodelay_ns());
  int yoff = plan.yoff;
  // These start as null because done may run before they are created.
  gxplane* lns[3] = {nullptr, nullptr, nullptr};
  gxplane* strider = nullptr;
  gxvisual* sv = nullptr;
  // Releases everything and passes r through, so each later exit is a return done(...). It
  // captures by reference to see the pointers as they are at the time of the call.
  auto done = [&](int r) {
    for (gxplane* n : lns) {
      gxplane_destroy(n);
    }
    gxplane_destroy(strider);
    gxvisual_destroy(sv);
    gxvisual_destroy(backdrop);
    return r;
  };
  // All three poses are drawn up front and put at the bottom, under the backdrop; the walk then
  // only restacks and moves planes.
  for (int i = 0; i < 3; ++i) {
    gxplane_options nopts{};
    nopts.y = yoff;
    nopts.rows = height;
    nopts.cols = width;
    if ((lns[i] = gxplane_create(stdn, &nopts)) == nullptr) {
      return done(-1);
    }
    draw_lurcher(lns[i], lurchers[i]);
    (void)gxplane_move_bottom(lns[i]);
  }
  // Gives the first step a plane to send to the bottom before it raises pose 0.
  gxplane* lastseen = lns[2];
  const timespec stepdelay = ns_to_ts(plan.stepdelay);
  if ((sv = load("strider.bmp")) == nullptr) {
    return done(-1);
  }
  gxvisual_options sopts{};
  sopts.n = stdn;
  // The blit creates a new plane here instead of drawing on the backdrop; done destroys it.
  sopts.flags = GXVISUAL_OPTION_CHILD_PLANE;
  if ((strider = gxvisual_blit(gx, sv, &sopts)) == nullptr) {
    return done(-1);
  }
  uint64_t channels = 0;
  gxchannels_set_fg_alpha(&channels, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
  (void)gxplane_set_base(strider, "", 0, channels);
  for (int i = 0; i < plan.steps; ++i) {
    // At 80 columns steps 0 to 46 change the pose: the old plane goes under the backdrop and the
    // next comes to the top. From step 47 on the last pose stays and yoff falls by one a step,
    // while the column still follows i.
    if (i + width < cols - 17) {
      (void)gxplane_move_bottom(lastseen);
      lastseen = lns[i % 3];
      (void)gxplane_move_top(lastseen);
    } else {
      --yoff;
    }
    (void)gxplane_move_yx(lastseen, yoff, i);
    gxvgeom geom{};
    // The walker's height in cell rows, its pixel height over the pixels per cell: 40 pixels at 2
    // a cell make 20 rows. It puts the walker's feet on the figure's ground line, one row lower on
    // odd steps. A zero scaley is kept out of the division.
    int sheight = 0;
    if (gxvisual_geom(gx, sv, nullptr, &geom) == 0 && geom.scaley) {
      sheight = static_cast<int>(geom.pixy / geom.scaley);
    }
    (void)gxplane_move_yx(
        strider, static_cast<int>(static_cast<unsigned>(rows) * 4 / 5) - sheight + 1 + i % 2,
        i - 60);
    // A non-zero render result ends the walk early and is returned after the cleanup.
    if (const int r = demo_render(gx)) {
      return done(r);
    }
    (void)demo_nanosleep(gx, &stepdelay);
  }
  return done(0);
}
