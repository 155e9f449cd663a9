// cobalt.cpp: demo c, a turning cube's frames from the data directory: eight bitmaps centred
// one after another, then the numbered pictures up to the first one missing.
#include <cstdio>
#include <cstdlib>

#include "demo.h"

namespace {

// The base of every frame's plane: nothing of its own, so the cube stands on what is below.
int transparent_base(gxplane* n) {
  uint64_t channels = 0;
  gxchannels_set_fg_rgb(&channels, 0);
  gxchannels_set_bg_rgb(&channels, 0);
  gxchannels_set_fg_alpha(&channels, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
  return gxplane_set_base(n, "", 0, channels);
}

gxvisual* load(const char* name) {
  char* path = find_data(name);
  gxvisual* v = path ? gxvisual_from_file(path) : nullptr;
  free(path);
  return v;
}

// Shows one frame for the frame time: 0, or the render's or sleep's non-zero result. The
// visual and the frame's plane are gone afterwards in every case.
int show(glyphane* gx, gxvisual* v, gxplane* n, const timespec* frametime) {
  int r = demo_render(gx);
  if (r == 0) {
    r = demo_nanosleep(gx, frametime);
  }
  gxvisual_destroy(v);
  gxplane_destroy(n);
  return r;
}

// The eight bitmaps, each blitted at its natural size and moved to the centre.
int cobalt_draw(glyphane* gx, const timespec* frametime) {
  gxplane* stdn = glyphane_stdplane(gx);
  for (int i = 1; i <= 8; ++i) {
    char name[20];
    snprintf(name, sizeof(name), "cobalt%d.%s", i, "bmp");
    gxvisual* v = load(name);
    if (v == nullptr) {
      return -1;
    }
    gxvisual_options vopts{};
    vopts.n = stdn;
    vopts.flags = GXVISUAL_OPTION_CHILD_PLANE;
    gxplane* n = gxvisual_blit(gx, v, &vopts);
    if (n == nullptr) {
      gxvisual_destroy(v);
      return -1;
    }
    unsigned rows = 0, cols = 0, frows = 0, fcols = 0;
    gxplane_dim_yx(stdn, &rows, &cols);
    gxplane_dim_yx(n, &frows, &fcols);
    if (transparent_base(n) ||
        gxplane_move_yx(n, (static_cast<int>(rows) - static_cast<int>(frows)) / 2,
                        (static_cast<int>(cols) - static_cast<int>(fcols)) / 2)) {
      gxvisual_destroy(v);
      gxplane_destroy(n);
      return -1;
    }
    if (const int r = show(gx, v, n, frametime)) {
      return r;
    }
  }
  return 0;
}

}  // namespace

int cobalt_demo(glyphane* gx) {
  if (!glyphane_canopen_images(gx)) {
    return 0;
  }
  const timespec frametime = ns_to_ts(demodelay_ns() / 10);
  if (const int r = cobalt_draw(gx, &frametime)) {
    return r;
  }
  for (int j = 1; j <= 99; ++j) {
    char name[20];
    snprintf(name, sizeof(name), "cobalt%02d.png", j);
    gxvisual* v = load(name);
    if (v == nullptr) {
      return 0;  // the numbered frames end at the first gap
    }
    gxvisual_options vopts{};
    vopts.n = glyphane_stdplane(gx);
    vopts.y = GXALIGN_CENTER;
    vopts.x = GXALIGN_CENTER;
    vopts.flags = GXVISUAL_OPTION_VALIGN | GXVISUAL_OPTION_HALIGN | GXVISUAL_OPTION_CHILD_PLANE;
    gxplane* n = gxvisual_blit(gx, v, &vopts);
    if (n == nullptr || transparent_base(n)) {
      gxvisual_destroy(v);
      gxplane_destroy(n);
      return -1;
    }
    if (const int r = show(gx, v, n, &frametime)) {
      return r;
    }
  }
  return 0;
}
