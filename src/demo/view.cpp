// view.cpp: demo v, two pictures on two planes whose stacking order is swapped, a four-line
// legend and, where videos can be opened, a video across the screen with a small copy of
// each frame drawn in pixels in the top right corner.
#include <cstdlib>

#include "demo.h"

namespace {

// Shows one picture above another, swaps them, then plays a video with a legend over it. view_demo
// stores the screen size and clears marsh before it calls the helpers that depend on them. The
// options in marsh outlive a single streamer call: the first frame creates the small plane, later
// frames reuse it, and view_video_demo destroys it once streaming is over. load and legend hand
// what they make to their caller, who must destroy it.
struct marshal {
  gxvisual_options pipopts;  // n: the "pip" plane once made
};
marshal marsh;

int dimy = 0, dimx = 0;

gxvisual* load(const char* name) {
  char* path = find_data(name);
  // The result is null both when the file is not found and when it cannot be opened; free accepts
  // a null path, so one way out serves both cases.
  gxvisual* v = path ? gxvisual_from_file(path) : nullptr;
  free(path);
  return v;
}

// Blits the named picture stretched from row 1 of n; 0, or -1 (nothing left behind).
int show_picture(glyphane* gx, const char* name, gxplane* n) {
  gxvisual* v = load(name);
  if (v == nullptr) {
    return -1;
  }
  gxvisual_options vopts{};
  vopts.n = n;
  vopts.scaling = GXSCALE_STRETCH;
  vopts.y = 1;
  const bool ok = gxvisual_blit(gx, v, &vopts) != nullptr;
  gxvisual_destroy(v);
  return ok ? 0 : -1;
}

void pause(glyphane* gx) {
  (void)demo_render(gx);
  (void)demo_nanosleep(gx, &demodelay);
}

int view_images(glyphane* gx) {
  gxplane* stdn = glyphane_stdplane(gx);
  gxplane_erase(stdn);
  gxplane_options nopts{};
  nopts.rows = static_cast<unsigned>(dimy);
  nopts.cols = static_cast<unsigned>(dimx);
  nopts.name = "cblt";
  gxplane* dsplane = gxplane_create(stdn, &nopts);
  if (dsplane == nullptr) {
    return -1;
  }
  if (show_picture(gx, "vellum-purp.png", dsplane)) {
    gxplane_destroy(dsplane);
    return -1;
  }
  // The picture starts at row 1, so row 0 of this plane shows its base cell; with both alphas
  // transparent, the plane underneath is seen there.
  uint64_t channels = 0;
  gxchannels_set_fg_alpha(&channels, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
  (void)gxplane_set_base(dsplane, "", 0, channels);
  pause(gx);
  (void)gxplane_move_bottom(dsplane);
  // The first plane is at the bottom now, so the next pause shows this picture. Moving that plane
  // back to the top then swaps the two without drawing either again.
  if (show_picture(gx, "PurpleDrank.jpg", stdn)) {
    gxplane_destroy(dsplane);
    return -1;
  }
  pause(gx);
  (void)gxplane_move_top(dsplane);
  pause(gx);
  gxplane_destroy(dsplane);
  return 0;
}

gxplane* legend(glyphane* gx) {
  gxplane_options nopts{};
  // The size matches the table below: four lines, the longest of them 25 characters. On 24 x 80
  // the plane starts at row 2, column 27.
  nopts.y = dimy / 8 - 1;
  nopts.x = (dimx - 25) / 2;
  nopts.rows = 4;
  nopts.cols = 25;
  nopts.name = "lgd";
  gxplane* n = gxplane_create(glyphane_stdplane(gx), &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  (void)gxplane_set_bg_alpha(n, GXALPHA_TRANSPARENT);
  uint64_t channels = 0;
  gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
  (void)gxplane_set_base(n, " ", 0, channels);
  gxplane_set_styles(n, GXSTYLE_BOLD);
  (void)gxplane_set_fg_rgb8(n, 0xff, 0xff, 0xff);
  (void)gxplane_set_fg_alpha(n, GXALPHA_HIGHCONTRAST);
  struct line {
    const char* text;
    int r, g, b;  // -1: the colour stays
  };
  // A colour carries over to the next line unless r is 0 or more: the first line keeps the white
  // set above, the third keeps the second's black.
  constexpr line lines[] = {{"target launch", -1, 0, 0},
                            {"2003-12-11 FM-6", 0, 0, 0},
                            {"RIM-161 SM-3 v. Aries TTV", -1, 0, 0},
                            {"exo-atmospheric intercept", 0x80, 0xc0, 0x80}};
  for (int i = 0; i < 4; ++i) {
    if (lines[i].r >= 0) {
      (void)gxplane_set_fg_rgb8(n, static_cast<unsigned>(lines[i].r),
                                static_cast<unsigned>(lines[i].g),
                                static_cast<unsigned>(lines[i].b));
    }
    if (gxplane_putstr_aligned(n, i, GXALIGN_CENTER, lines[i].text) <= 0) {
      gxplane_destroy(n);
      return nullptr;
    }
  }
  gxplane_off_styles(n, GXSTYLE_BOLD);
  return n;
}

// Per frame: the frame again in the picture-in-picture plane (with pixel graphics), a
// render and a sleep to the frame's time.
int streamer(gxvisual* ncv, gxvisual_options* vopts, const timespec* tspec, void* pip) {
  glyphane* gx = gxplane_glyphane(vopts->n);
  // Only tested for null here, so it acts as a yes or no for the small copy.
  if (pip) {
    if (marsh.pipopts.n == nullptr) {
      gxplane_options nopts{};
      nopts.y = 1;
      nopts.x = GXALIGN_RIGHT;
      nopts.rows = 12;
      nopts.cols = 18;
      nopts.name = "pip";
      nopts.flags = GXPLANE_OPTION_HALIGN;
      if ((marsh.pipopts.n = gxplane_create(vopts->n, &nopts)) == nullptr) {
        return -1;
      }
      marsh.pipopts.blitter = GXBLIT_PIXEL;
      marsh.pipopts.scaling = GXSCALE_STRETCH;
    }
    (void)gxvisual_blit(gx, ncv, &marsh.pipopts);
    (void)gxplane_move_above(marsh.pipopts.n, vopts->n);
  }
  if (const int r = demo_render(gx)) {
    return r;
  }
  return demo_nanosleep_abstime(gx, tspec);
}

int view_video_demo(glyphane* gx) {
  gxvisual* ncv = load("fm6.mkv");
  if (ncv == nullptr) {
    return -1;
  }
  gxvisual_options vopts{};
  vopts.n = glyphane_stdplane(gx);
  vopts.scaling = GXSCALE_STRETCH;
  vopts.y = 1;
  void* pip = glyphane_check_pixel_support(gx) != GXPIXEL_NONE ? gx : nullptr;
  const int r = gxvisual_stream(gx, ncv, 0.5f * delaymultiplier, streamer, &vopts, pip);
  gxvisual_destroy(ncv);
  // The small plane exists only if a frame was streamed with pixel support. Clearing the pointer
  // afterwards makes a later run create a new one.
  const int d = marsh.pipopts.n ? gxplane_destroy(marsh.pipopts.n) : 0;
  marsh.pipopts.n = nullptr;
  // The bitwise or is zero only when both results are zero, so a failure in either one reaches the
  // caller.
  return r | d;
}

}  // namespace

int view_demo(glyphane* gx) {
  // Returns 0 before anything is rendered, so a terminal that cannot open images skips the demo
  // instead of failing it.
  if (!glyphane_canopen_images(gx)) {
    return 0;
  }
  marsh = marshal{};
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(glyphane_stdplane(gx), &rows, &cols);
  dimy = static_cast<int>(rows);
  dimx = static_cast<int>(cols);
  if (view_images(gx)) {
    return -1;
  }
  gxplane* lgd = legend(gx);
  if (lgd == nullptr) {
    return -1;
  }
  int r = 0;
  if (glyphane_canopen_videos(gx)) {
    r = view_video_demo(gx);
  }
  gxplane_destroy(lgd);
  return r;
}
