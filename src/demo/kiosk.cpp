// kiosk.cpp: demo k, four pictures from the data directory each drawn through six blitters
// in turn, captioned with the blitter's name, the picture's size in pixels and the pixels
// each cell holds, or "not available" where the terminal lacks the blitter.
#include <cstdio>
#include <cstdlib>

#include "demo.h"

namespace {

constexpr const char* pictures[] = {"covid19.jpg", "atma.png", "fonts.jpg", "aidsrobots.jpeg"};

bool truefxn(const glyphane*) { return true; }

// Each blitter with the test that says whether its failure is expected.
struct kiosk_blitter {
  gxblitter_e blitter;
  bool (*available)(const glyphane*);
};
constexpr kiosk_blitter blitters[] = {
    {GXBLIT_BRAILLE, glyphane_canbraille}, {GXBLIT_1x1, truefxn},
    {GXBLIT_2x1, glyphane_canhalfblock},   {GXBLIT_2x2, glyphane_canquadrant},
    {GXBLIT_3x2, glyphane_cansextant},     {GXBLIT_PIXEL, glyphane_canpixel},
};

int centred(gxplane* n, int y, const char* text) {
  return gxplane_putstr_aligned(n, y, GXALIGN_CENTER, text);
}

// The picture on the standard plane through one blitter, its captions, one frame time.
// 0; -1 when an available blitter fails; else a render's or sleep's non-zero result.
int show_blitter(glyphane* gx, gxvisual* v, const kiosk_blitter& kb, const timespec* frametime) {
  gxplane* n = glyphane_stdplane(gx);
  unsigned urows = 0;
  gxplane_dim_yx(n, &urows, nullptr);
  const int rows = static_cast<int>(urows);
  gxplane_erase(n);
  gxvisual_options vopts{};
  vopts.n = n;
  vopts.scaling = GXSCALE_SCALE_HIRES;
  vopts.y = GXALIGN_CENTER;
  vopts.x = GXALIGN_CENTER;
  vopts.blitter = kb.blitter;
  vopts.flags = GXVISUAL_OPTION_NODEGRADE | GXVISUAL_OPTION_HALIGN | GXVISUAL_OPTION_VALIGN |
                GXVISUAL_OPTION_CHILD_PLANE;
  gxvgeom geom{};
  gxplane* bn = nullptr;
  if (gxvisual_geom(gx, v, &vopts, &geom) == 0 && (bn = gxvisual_blit(gx, v, &vopts))) {
    (void)gxplane_move_below(bn, n);
    char buf[64];
    snprintf(buf, sizeof(buf), "%03dx%03d", static_cast<int>(geom.pixy),
             static_cast<int>(geom.pixx));
    (void)centred(n, rows / 2 - 1, buf);
    snprintf(buf, sizeof(buf), "%d:%d pixels -> cell", static_cast<int>(geom.scaley),
             static_cast<int>(geom.scalex));
    (void)centred(n, rows / 2 + 1, buf);
  } else if (kb.available(gx)) {
    return -1;
  } else {
    gxplane_on_styles(n, GXSTYLE_ITALIC);
    (void)centred(n, rows / 2 - 1, "not available");
    gxplane_off_styles(n, GXSTYLE_ITALIC);
  }
  char caption[64];
  const char* name = glyphane_str_blitter(kb.blitter);
  snprintf(caption, sizeof(caption), "%sblitter", name ? name : "");
  (void)centred(n, rows / 2 - 3, caption);
  int r = demo_render(gx);
  if (r == 0) {
    r = demo_nanosleep(gx, frametime);
  }
  gxplane_destroy(bn);
  return r;
}

}  // namespace

int kiosk_demo(glyphane* gx) {
  if (!glyphane_canopen_images(gx)) {
    return 0;
  }
  const timespec frametime = ns_to_ts(demodelay_ns() / 2);
  gxplane* n = glyphane_stdplane(gx);
  gxplane_erase(n);
  for (const char* picture : pictures) {
    char* path = find_data(picture);
    if (path == nullptr) {
      return -1;
    }
    gxvisual* v = gxvisual_from_file(path);
    free(path);  // kept by nothing, whether the load worked or not
    if (v == nullptr) {
      return -1;
    }
    gxplane_set_fg_rgb(n, 0xffffff);
    gxplane_set_bg_rgb(n, 0);
    gxplane_set_styles(n, GXSTYLE_BOLD);
    uint64_t channels = 0;
    gxchannels_set_fg_rgb(&channels, 0);
    gxchannels_set_bg_rgb(&channels, 0);
    gxchannels_set_fg_alpha(&channels, GXALPHA_TRANSPARENT);
    gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
    (void)gxplane_set_base(n, "", 0, channels);
    for (const kiosk_blitter& kb : blitters) {
      if (const int r = show_blitter(gx, v, kb, &frametime)) {
        gxvisual_destroy(v);
        return r;
      }
    }
    gxvisual_destroy(v);
  }
  return 0;
}
