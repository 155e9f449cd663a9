// outro.cpp: demo o, the last of the default sequence: a picture across the screen with a
// small boxed farewell at the bottom. Where videos can be opened, a video thread cross-fades
// from the picture to a video's first frame and plays it under a caption while the box
// climbs the screen; the demo ends by fading the box out.
#include <pthread.h>

#include <cstdlib>

#include "demo.h"

namespace {

constexpr const char atl[] = " ATL, baby! ATL! ";
constexpr const char hands[] = " throw your hands in the air ";
constexpr const char signoff_utf8[] = "♥ thanks for watching ♥";
constexpr const char signoff_ascii[] = "<3 thanks for watching <3";
constexpr const char caption_utf8[] =
    "Apia \U0001F87A Atlanta. Samoa, tula'i ma sisi ia lau fu'a, lou pale lea!";
constexpr const char caption_ascii[] =
    "Apia -> Atlanta. Samoa, tula'i ma sisi ia lau fu'a, lou pale lea!";

gxvisual_options vopts;  // the picture's blit; n is its plane ("bnnr") once drawn
gxplane* on = nullptr;   // the message box ("atl")
int y = 0;               // where the box goes during the video
int targy = 0;           // where it stops climbing: 0 until the video starts, then 3
int xstart = 0;          // the box's column
int fadeout_iter = 0;    // changes_fadeout's step; kept across runs

// The thread's results: skipped, aborted, or run to its end.
char aborted_mark;
char completed_mark;

int centred(gxplane* n, int row, const char* s) {
  return gxplane_putstr_aligned(n, row, GXALIGN_CENTER, s) < 0 ? -1 : 0;
}

// Each cross-fade step: one fade-in step of the standard plane (the video's first frame)
// while the picture plane fades out, then a render and a sleep to the deadline.
int changes_fadeout(glyphane* gx, gxplane*, const timespec* deadline, void* curry) {
  auto* ctx = static_cast<gxfadectx*>(curry);
  if (++fadeout_iter > gxfadectx_iterations(ctx)) {
    fadeout_iter = gxfadectx_iterations(ctx);
  }
  if (const int r =
          gxplane_fadein_iteration(glyphane_stdplane(gx), ctx, fadeout_iter, demo_fader, nullptr)) {
    return r;
  }
  if (const int r = demo_render(gx)) {
    return r;
  }
  return demo_nanosleep_abstime(gx, deadline);
}

// Per video frame: a render, then the box climbs a row every third frame until it arrives;
// from then on frames are not waited for.
int perframe(gxvisual*, gxvisual_options* opts, const timespec* tspec, void* vframecount) {
  glyphane* gx = gxplane_glyphane(opts->n);
  if (const int r = demo_render(gx)) {
    return r;
  }
  if (y < targy) {
    return 0;
  }
  auto* framecount = static_cast<int*>(vframecount);
  (void)gxplane_move_yx(on, y, xstart);
  if (--*framecount == 0) {
    --y;
    *framecount = 3;
  }
  (void)demo_nanosleep_abstime(gx, tspec);
  return 0;
}

void* videothread(void* vgx) {
  auto* gx = static_cast<glyphane*>(vgx);
  gxplane* stdn = glyphane_stdplane(gx);
  char* path = find_data("samoa.avi");
  gxvisual* ncv = path ? gxvisual_from_file(path) : nullptr;
  free(path);
  if (ncv == nullptr) {
    return nullptr;
  }
  gxvisual_options ovopts{};
  ovopts.n = stdn;
  ovopts.scaling = GXSCALE_STRETCH;
  ovopts.y = 1;
  if (gxvisual_blit(gx, ncv, &ovopts) == nullptr) {
    gxvisual_destroy(ncv);
    return nullptr;
  }
  const timespec fade = ns_to_ts(2 * demodelay_ns());
  (void)demo_render(gx);
  gxfadectx* ctx = gxfadectx_setup(stdn);
  if (ctx == nullptr) {
    gxvisual_destroy(ncv);
    return nullptr;
  }
  const int faded = gxplane_fadeout(vopts.n, &fade, changes_fadeout, ctx);
  gxfadectx_free(ctx);
  gxplane_destroy(vopts.n);
  vopts.n = nullptr;
  if (faded) {
    gxvisual_destroy(ncv);
    return &aborted_mark;
  }
  unsigned cols = 0;
  gxplane_dim_yx(stdn, nullptr, &cols);
  gxplane_options nopts{};
  nopts.y = 1;
  nopts.rows = 1;
  nopts.cols = cols;
  nopts.name = "apia";
  gxplane* apiap = gxplane_create(stdn, &nopts);
  if (apiap == nullptr) {
    gxvisual_destroy(ncv);
    return &aborted_mark;
  }
  uint64_t channels = 0;
  gxchannels_set_fg_alpha(&channels, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
  (void)gxplane_set_base(apiap, "", 0, channels);
  (void)gxplane_set_fg_rgb8(apiap, 192, 64, 128);
  (void)gxplane_set_bg_rgb8(apiap, 0, 0, 0);
  (void)centred(apiap, 0, glyphane_canutf8(gx) ? caption_utf8 : caption_ascii);
  int framecount = 3;
  const int r = gxvisual_stream(gx, ncv, delaymultiplier, perframe, &ovopts, &framecount);
  gxvisual_destroy(ncv);
  gxplane_destroy(apiap);
  return r == 1 ? static_cast<void*>(&aborted_mark) : static_cast<void*>(&completed_mark);
}

}  // namespace

gxplane* outro_message(glyphane* gx, unsigned* rows, unsigned* cols) {
  gxplane_options nopts{};
  nopts.y = static_cast<int>(*rows) - 6;
  nopts.x = GXALIGN_CENTER;
  nopts.rows = 5;
  nopts.cols = sizeof(hands) - 1 + 4;
  nopts.name = "atl";
  nopts.flags = GXPLANE_OPTION_HALIGN;
  (void)cols;
  gxplane* n = gxplane_create(glyphane_stdplane(gx), &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  uint64_t base = 0;
  gxchannels_set_bg_rgb8(&base, 0x58, 0x36, 0x58);
  bool ok =
      gxplane_set_base(n, " ", 0, base) >= 0 && gxplane_set_bg_alpha(n, GXALPHA_TRANSPARENT) == 0;
  // The corners show what lies beneath.
  for (int row : {0, 4}) {
    for (int col : {0, 1, static_cast<int>(nopts.cols) - 2, static_cast<int>(nopts.cols) - 1}) {
      ok = ok && gxplane_putchar_yx(n, row, col, ' ') == 1;
    }
  }
  ok = ok && gxplane_set_fg_rgb8(n, 0, 0, 0) == 0 && gxplane_set_bg_rgb8(n, 0, 180, 180) == 0 &&
       gxplane_set_bg_alpha(n, GXALPHA_BLEND) == 0;
  if (ok) {
    gxplane_on_styles(n, GXSTYLE_BOLD);
    ok = centred(n, 1, atl) == 0;
    gxplane_off_styles(n, GXSTYLE_BOLD);
    ok = ok && centred(n, 2, hands) == 0;
    gxplane_on_styles(n, GXSTYLE_ITALIC);
    ok = ok && centred(n, 3, glyphane_canutf8(gx) ? signoff_utf8 : signoff_ascii) == 0;
    gxplane_off_styles(n, GXSTYLE_ITALIC);
  }
  if (!ok) {
    gxplane_destroy(n);
    return nullptr;
  }
  return n;
}

int outro(glyphane* gx) {
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(stdn, &rows, &cols);
  gxplane_erase(stdn);
  vopts = gxvisual_options{};
  targy = 0;
  gxvisual* ncv = nullptr;
  if (glyphane_canopen_images(gx)) {
    char* path = find_data("changes.jpg");
    ncv = path ? gxvisual_from_file(path) : nullptr;
    free(path);
    if (ncv == nullptr) {
      return -1;
    }
    vopts.scaling = GXSCALE_STRETCH;
    vopts.n = stdn;
    vopts.flags = GXVISUAL_OPTION_CHILD_PLANE | GXVISUAL_OPTION_BLEND;
    if ((vopts.n = gxvisual_blit(gx, ncv, &vopts)) == nullptr) {
      gxvisual_destroy(ncv);
      return -1;
    }
    (void)gxplane_set_name(vopts.n, "bnnr");
  }
  // Whatever way the demo ends, its planes go: the picture would otherwise cover the
  // summary table the driver writes on the standard plane after the last demo.
  auto done = [&](int r) {
    gxplane_destroy(on);
    on = nullptr;
    gxplane_destroy(vopts.n);
    vopts.n = nullptr;
    gxvisual_destroy(ncv);
    return r;
  };
  if ((on = outro_message(gx, &rows, &cols)) == nullptr) {
    return done(-1);
  }
  xstart = gxplane_x(on);
  y = static_cast<int>(rows) - 7;
  if (const int r = demo_render(gx)) {
    return done(r);
  }
  (void)gxplane_move_top(on);
  if (glyphane_canopen_videos(gx)) {
    targy = 3;
    pthread_t tid;
    void* result = nullptr;
    if (pthread_create(&tid, nullptr, videothread, gx) == 0) {
      pthread_join(tid, &result);
    }
    if (result == &aborted_mark) {
      return done(1);
    }
  }
  (void)gxplane_fadeout(on, &demodelay, demo_fader, nullptr);
  return done(0);
}
