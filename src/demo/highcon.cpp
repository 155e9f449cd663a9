// highcon.cpp: demo h, a motto over a walk of background colours with high-contrast text,
// whose cells then take an explicit, slowly changing foreground from both ends inward.
#include <cstdlib>
#include <ctime>

#include "demo.h"

namespace {

constexpr const char motto[] = " high contrast text is evaluated relative to the solved background";
constexpr int MOTTO_LEN = sizeof(motto) - 1;  // 66
constexpr int STEP = 16;
constexpr int TOP = 256;

int component(int v) { return v > 255 ? 255 : v; }

// Sums above 256 and up to 512 leave out red 0.
int first_red(int sum) { return sum > TOP && sum <= 2 * TOP ? STEP : 0; }

}  // namespace

uint32_t generate_next_color(colour_walk* w) {
  const uint32_t rgb = (static_cast<uint32_t>(component(w->r)) << 16) |
                       (static_cast<uint32_t>(component(w->g)) << 8) |
                       static_cast<uint32_t>(component(w->b));
  // The next (r, g, b) of the same sum, ordered by red and then green; then the next sum.
  int sum = w->r + w->g + w->b;
  int r = w->r, g = w->g;
  for (;;) {
    g += STEP;
    if (g > TOP) {
      r += STEP;
      g = 0;
    }
    if (r > TOP) {
      sum += STEP;
      if (sum > 3 * TOP) {
        sum = 0;
      }
      r = first_red(sum);
      g = 0;
    }
    const int b = sum - r - g;
    if (b >= 0 && b <= TOP) {
      w->r = r;
      w->g = g;
      w->b = b;
      return rgb;
    }
    if (b < 0) {
      g = TOP;  // no green this large fits: on to the next red
    }
  }
}

int highcontrast_demo(glyphane* gx) {
  gxplane* n = glyphane_stdplane(gx);
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(n, &urows, &ucols);
  const int cols = static_cast<int>(ucols);
  const int total = (static_cast<int>(urows) - 1) * cols;
  if (total <= 1) {
    return -1;
  }
  auto* scrcolors = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * total));
  if (scrcolors == nullptr) {
    return -1;
  }
  colour_walk walk;
  gxcell c{};
  for (int i = 0; i < total; ++i) {
    scrcolors[i] = generate_next_color(&walk);
    c.channels = 0;
    (void)gxcell_load_char(n, &c, motto[i % MOTTO_LEN]);
    gxcell_set_fg_alpha(&c, GXALPHA_HIGHCONTRAST);
    gxcell_set_bg_rgb(&c, scrcolors[i]);
    gxcell_set_bg_alpha(&c, GXALPHA_OPAQUE);
    if (gxplane_putc_yx(n, 1 + i / cols, i % cols, &c) < 0) {
      gxcell_release(n, &c);
      free(scrcolors);
      return -1;
    }
  }
  free(scrcolors);
  const int half = total / 2;
  const uint64_t period = 2 * demodelay_ns() / static_cast<uint64_t>(half);
  uint32_t v = 0x004010;
  const uint64_t start = now_ns();
  int ret = 0;
  for (int k = 0;; ++k) {
    if ((ret = demo_render(gx))) {
      break;
    }
    const uint64_t due = start + static_cast<uint64_t>(k) * period;
    if (now_ns() < due && (ret = demo_nanosleep_abstime_ns(gx, due))) {
      break;
    }
    if (k == half) {
      break;
    }
    const int idx[2] = {k, total - 1 - k};
    for (int i : idx) {
      const int y = 1 + i / cols, x = i % cols;
      if (gxplane_at_yx_cell(n, y, x, &c) < 0) {
        ret = -1;
        break;
      }
      gxcell_set_fg_rgb(&c, v);
      gxcell_set_fg_alpha(&c, GXALPHA_OPAQUE);
      if (gxplane_putc_yx(n, y, x, &c) < 0) {
        ret = -1;
        break;
      }
    }
    if (ret) {
      break;
    }
    v += STEP;
  }
  gxcell_release(n, &c);
  return ret;
}
