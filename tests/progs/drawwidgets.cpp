// drawwidgets: a test program for whole-terminal widget tests. It shows a tabbed view (rows 0
// to 9, tabs "alpha", "beta" and "gamma", each writing "content of <name>"), a progress bar at
// 0.765625 (row 11, 40 columns), a pane running a shell command (rows 13 to 20) and an
// eight-step plot (rows 13 to 16, columns 62 to 79) over 0..36 of the samples (5 x) mod 37 for
// x = 1 to 18, green at the bottom, magenta at the top. Right and Left switch tabs; once the
// command has ended, row 22 says "shell exited with N". 'q' ends the program.
//
//   drawwidgets
#include <glyphane/glyphane.h>
#include <pthread.h>

#include <cstdio>
#include <ctime>
#include <initializer_list>

namespace {

// Everything the reader thread and the main thread share, under lock.
struct Shared {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  glyphane* gx = nullptr;
  bool done = false;
};

uint64_t Pair(uint32_t fg, uint32_t bg) {
  return gxchannels_combine(GXCHANNEL_NOTDEFAULT_BIT | fg, GXCHANNEL_NOTDEFAULT_BIT | bg);
}

gxplane* Child(gxplane* parent, int y, int x, unsigned rows, unsigned cols) {
  gxplane_options o{};
  o.y = y;
  o.x = x;
  o.rows = rows;
  o.cols = cols;
  return gxplane_create(parent, &o);
}

void DrawTab(gxtab* t, gxplane* ncp, void*) {
  gxplane_erase(ncp);
  (void)gxplane_printf_yx(ncp, 1, 1, "content of %s", gxtab_name(t));
}

int OnOutput(gxfdplane* f, const void* buf, size_t, void* curry) {
  auto* s = static_cast<Shared*>(curry);
  pthread_mutex_lock(&s->lock);
  (void)gxplane_putstr(gxfdplane_plane(f), static_cast<const char*>(buf));
  (void)glyphane_render(s->gx);
  pthread_mutex_unlock(&s->lock);
  return 0;
}

int OnDone(gxfdplane*, int, void* curry) {
  auto* s = static_cast<Shared*>(curry);
  pthread_mutex_lock(&s->lock);
  s->done = true;
  pthread_mutex_unlock(&s->lock);
  return 0;
}

}  // namespace

int main() {
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    fprintf(stderr, "drawwidgets: no context\n");
    return 2;
  }
  Shared shared;
  shared.gx = gx;
  gxplane* stdn = glyphane_stdplane(gx);
  pthread_mutex_lock(&shared.lock);

  gxtabbed_options to{};
  to.selchan = Pair(0xff0000, 0x000000);
  to.hdrchan = Pair(0xffffff, 0x0000ff);
  to.sepchan = Pair(0x00ff00, 0x0000ff);
  to.separator = "|";
  gxtabbed* nt = gxtabbed_create(Child(stdn, 0, 0, 10, 60), &to);
  gxtab* last = nullptr;
  for (const char* name : {"alpha", "beta", "gamma"}) {
    last = gxtabbed_add(nt, last, nullptr, DrawTab, name, nullptr);
  }

  gxprogbar_options po{};
  po.ulchannel = po.blchannel = GXCHANNEL_NOTDEFAULT_BIT | 0x00ff00;
  po.urchannel = po.brchannel = GXCHANNEL_NOTDEFAULT_BIT | 0x00ff00;
  gxprogbar* bar = gxprogbar_create(Child(stdn, 11, 0, 1, 40), &po);

  gxplot_options plo{};
  plo.minchannels = gxchannels_combine(GXCHANNEL_NOTDEFAULT_BIT | 0x00ff00, 0);
  plo.maxchannels = gxchannels_combine(GXCHANNEL_NOTDEFAULT_BIT | 0xff00ff, 0);
  plo.gridtype = GXBLIT_8x1;
  gxuplot* plot = gxuplot_create(Child(stdn, 13, 62, 4, 18), &plo, 0, 36);
  for (uint64_t x = 1; plot != nullptr && x <= 18; ++x) {
    if (gxuplot_add_sample(plot, x, x * 5 % 37) != 0) {
      gxuplot_destroy(plot);
      plot = nullptr;
    }
  }

  gxplane* pane = Child(stdn, 13, 0, 8, 60);
  gxsubproc_options so{};
  so.curry = &shared;
  const char* const argv[] = {"sh", "-c", "echo hello from the shell; printf '%s\\n' one two three",
                              nullptr};
  gxsubproc* sp = gxsubproc_createvp(pane, &so, "sh", argv, OnOutput, OnDone);
  if (nt == nullptr || last == nullptr || bar == nullptr || plot == nullptr || pane == nullptr ||
      sp == nullptr || gxprogbar_set_progress(bar, 0.765625) != 0) {
    pthread_mutex_unlock(&shared.lock);
    glyphane_stop(gx);
    fprintf(stderr, "drawwidgets: couldn't build the screen\n");
    return 3;
  }
  gxtabbed_redraw(nt);
  (void)glyphane_render(gx);
  pthread_mutex_unlock(&shared.lock);

  int status = 0;
  for (;;) {
    timespec dl{};
    clock_gettime(CLOCK_MONOTONIC, &dl);
    dl.tv_nsec += 50000000;
    if (dl.tv_nsec >= 1000000000) {
      dl.tv_nsec -= 1000000000;
      ++dl.tv_sec;
    }
    gxinput ni{};
    const uint32_t id = glyphane_get(gx, &dl, &ni);
    if (id == 'q' || id == GXKEY_EOF || id == static_cast<uint32_t>(-1)) {
      break;
    }
    pthread_mutex_lock(&shared.lock);
    if (id == GXKEY_RIGHT) {
      gxtabbed_next(nt);
    } else if (id == GXKEY_LEFT) {
      gxtabbed_prev(nt);
    }
    if (shared.done && sp != nullptr) {
      pthread_mutex_unlock(&shared.lock);  // the reader has finished with the lock
      const int code = gxsubproc_destroy(sp);
      sp = nullptr;
      pthread_mutex_lock(&shared.lock);
      (void)gxplane_printf_yx(stdn, 22, 0, "shell exited with %d", code);
      status = code;
    }
    gxtabbed_redraw(nt);
    (void)glyphane_render(gx);
    pthread_mutex_unlock(&shared.lock);
  }
  if (sp != nullptr) {
    (void)gxsubproc_destroy(sp);
  }
  return glyphane_stop(gx) == 0 ? status : 4;
}
