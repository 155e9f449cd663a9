// xray.cpp: demo x, a video played by two decoder threads that take turns frame by frame:
// each blits its frames into a pile of its own and swaps the finished frame onto the
// standard pile when its turn comes, while a banner slides left beneath. Where videos
// cannot be opened (this build's media library) it returns at once.
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "demo.h"
#include "demotables.h"

namespace {

constexpr int LEG_ROWS = static_cast<int>(std::size(xray_banner));
constexpr int LEG_COLS = 159;

constexpr bool banner_shape() {
  for (const char* line : xray_banner) {
    int n = 0;
    for (const char* p = line; *p; ++p, ++n) {
      if (*p < 0x20 || *p > 0x7e) {
        return false;  // printable ASCII only: one column each
      }
    }
    if (n != LEG_COLS) {
      return false;
    }
  }
  return true;
}
static_assert(LEG_ROWS == 10 && banner_shape());

// The turn hand-over: the frame whose turn it is, the plane shown, whether the run ended.
pthread_mutex_t render_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t cond = PTHREAD_COND_INITIALIZER;

struct marsh {
  glyphane* gx;
  gxvisual* ncv;         // this thread's own open of the video
  gxplane* slider;       // the banner
  float dm;              // not used by the thread
  int next_frame;        // the next frame this thread shows: 0 or 1, then by 2
  int* frame_to_render;  // shared: the frame whose turn it is
  gxplane** lplane;      // shared: the plane now shown
  bool* finished;        // shared: a thread stopped; no further turn will come
};

// Marks the run finished (under render_lock) and wakes the other thread.
void finish(marsh* m) {
  pthread_mutex_lock(&render_lock);
  *m->finished = true;
  pthread_mutex_unlock(&render_lock);
  pthread_cond_broadcast(&cond);
}

gxplane* make_plane(glyphane* gx) {
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(glyphane_stdplane(gx), &rows, &cols);
  gxplane_options nopts{};
  nopts.rows = rows > 1 ? rows - 1 : 1;
  nopts.cols = cols;
  nopts.name = "bmap";
  return gxpile_create(gx, &nopts);
}

// Decodes this thread's next frame (dropping the other thread's before it) and blits it
// into n. The frame's number, or -1 (the end of the video, or a failure) with n destroyed.
int get_next_frame(marsh* m, gxplane* n) {
  if ((m->next_frame != 0 && gxvisual_decode(m->ncv) != 0) || gxvisual_decode(m->ncv) != 0) {
    (void)gxplane_destroy(n);
    return -1;
  }
  gxvisual_options vopts{};
  vopts.n = n;
  vopts.scaling = GXSCALE_SCALE_HIRES;
  vopts.y = GXALIGN_CENTER;
  vopts.x = GXALIGN_CENTER;
  vopts.flags = GXVISUAL_OPTION_HALIGN | GXVISUAL_OPTION_VALIGN | GXVISUAL_OPTION_TRANSCOLOR;
  vopts.transcolor = 0;  // black pixels are transparent
  vopts.blitter = GXBLIT_PIXEL;
  if (gxvisual_blit(m->gx, m->ncv, &vopts) == nullptr) {
    (void)gxplane_destroy(n);
    return -1;
  }
  const int frame = m->next_frame;
  m->next_frame += 2;
  return frame;
}

void* xray_thread(void* vmarsh) {
  auto* m = static_cast<marsh*>(vmarsh);
  for (;;) {
    gxplane* n = make_plane(m->gx);
    if (n == nullptr) {
      finish(m);
      return nullptr;
    }
    const int frame = get_next_frame(m, n);
    if (frame < 0) {
      finish(m);
      return nullptr;
    }
    pthread_mutex_lock(&render_lock);
    while (*m->frame_to_render != frame && !*m->finished) {
      pthread_cond_wait(&cond, &render_lock);
    }
    if (*m->frame_to_render != frame) {
      // The run ended before this frame's turn: it is never shown.
      pthread_mutex_unlock(&render_lock);
      (void)gxplane_destroy(n);
      return nullptr;
    }
    int y, x;
    gxplane_yx(m->slider, &y, &x);
    const bool moved = gxplane_move_yx(m->slider, 1, x - 1) == 0;
    int r = 0;
    if (moved) {
      gxplane* stdn = glyphane_stdplane(m->gx);
      (void)gxplane_reparent(n, stdn);
      (void)gxplane_move_top(n);
      if (*m->lplane) {
        (void)gxplane_destroy(*m->lplane);
      }
      r = demo_render(m->gx);
    } else if (*m->lplane) {
      (void)gxplane_destroy(*m->lplane);  // the slot takes n; the old one would leak
    }
    *m->frame_to_render = frame + 1;
    *m->lplane = n;
    const bool stop = !moved || r != 0;
    if (stop) {
      *m->finished = true;
    }
    pthread_mutex_unlock(&render_lock);
    pthread_cond_broadcast(&cond);
    if (stop) {
      return nullptr;
    }
  }
}

uint64_t transparent_pair() {
  uint64_t channels = 0;
  gxchannels_set_fg_alpha(&channels, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
  return channels;
}

}  // namespace

gxplane* xray_make_slider(gxplane* stdn, int dimx) {
  const int reps = dimx / LEG_COLS + 3;
  gxplane_options nopts{};
  nopts.y = 1;
  nopts.x = 0;
  nopts.rows = LEG_ROWS;
  nopts.cols = static_cast<unsigned>(reps * LEG_COLS);
  nopts.name = "scrl";
  gxplane* n = gxplane_create(stdn, &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  (void)gxplane_set_base(n, " ", 0, transparent_pair());
  (void)gxplane_set_scrolling(n, true);
  gxplane_set_bg_alpha(n, GXALPHA_TRANSPARENT);
  int r = 95, g = 175, b = 132;
  for (int k = 0; k < reps; ++k) {
    for (int l = 0; l < LEG_ROWS; ++l) {
      gxplane_set_fg_rgb8_clipped(n, r + 8 * l, g + 8 * l, b + 8 * l);
      (void)gxplane_set_bg_rgb8(n, static_cast<unsigned>(2 * (l + 1)), 32,
                                static_cast<unsigned>(2 * (l + 1)));
      if (gxplane_putstr_yx(n, l, k * LEG_COLS, xray_banner[l]) != LEG_COLS) {
        (void)gxplane_destroy(n);
        return nullptr;
      }
    }
    const int t = r;  // (r, g, b) becomes (g, b, r)
    r = g;
    g = b;
    b = t;
  }
  return n;
}

int xray_demo(glyphane* gx) {
  if (!glyphane_canopen_videos(gx)) {
    return 0;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned udimy = 0, udimx = 0;
  gxplane_dim_yx(stdn, &udimy, &udimx);
  gxplane_erase(stdn);
  char* path = find_data("glyphaneIII.mkv");
  if (path == nullptr) {
    return -1;
  }
  gxvisual* ncv1 = gxvisual_from_file(path);
  gxvisual* ncv2 = ncv1 ? gxvisual_from_file(path) : nullptr;
  free(path);
  if (ncv2 == nullptr) {
    gxvisual_destroy(ncv1);  // what opened, when the second open failed
    return -1;
  }
  gxplane* slider = xray_make_slider(stdn, static_cast<int>(udimx));
  if (slider == nullptr) {
    gxvisual_destroy(ncv1);
    gxvisual_destroy(ncv2);
    return -1;
  }
  uint64_t base = 0;
  gxchannels_set_bg_rgb(&base, 0);
  (void)gxplane_set_base(stdn, "", 0, base);
  int frame_to_render = 0;
  gxplane* lplane = nullptr;
  bool finished = false;
  const float dm = glyphane_canpixel(gx) ? 0 : 0.5f * delaymultiplier;
  marsh m1{gx, ncv1, slider, dm, 0, &frame_to_render, &lplane, &finished};
  marsh m2{gx, ncv2, slider, dm, 1, &frame_to_render, &lplane, &finished};
  pthread_t t1, t2;
  int ret = 0;
  if (pthread_create(&t1, nullptr, xray_thread, &m1)) {
    ret = -1;
  } else if (pthread_create(&t2, nullptr, xray_thread, &m2)) {
    finish(&m1);
    (void)pthread_join(t1, nullptr);
    ret = -1;
  } else {
    void* r1 = nullptr;
    void* r2 = nullptr;
    ret = pthread_join(t1, &r1) | pthread_join(t2, &r2);
    ret |= static_cast<int>(reinterpret_cast<intptr_t>(r1) | reinterpret_cast<intptr_t>(r2));
  }
  gxvisual_destroy(ncv1);
  gxvisual_destroy(ncv2);
  (void)gxplane_destroy(slider);
  if (lplane) {
    (void)gxplane_destroy(lplane);
  }
  return ret;
}
