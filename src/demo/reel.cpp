// reel.cpp: demo r, a reel of tablets that grow and shrink under their own threads while
// keys add, delete, focus and move them. One lock (renderlock) serialises every change to
// the reel, every write to the standard plane and every render, from whichever thread.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compat.h"
#include "demo.h"

namespace {

// One tablet and its thread; owned by the demo's list.
struct tabletctx {
  pthread_t tid{};
  gxreel* pr = nullptr;
  gxtablet* t = nullptr;
  int lines = 2;     // the rows the tablet wants, never under 2
  uint32_t rgb = 0;  // the start colour of its rows
  unsigned id = 0;   // 1, 2, 3 ... in creation order within one run
  tabletctx* next = nullptr;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;  // guards lines, stop and the drawing
  pthread_cond_t wake{};  // monotonic: the thread's sleep, which a stop ends at once
  bool stop = false;      // asks the thread to leave at its next sleep
};

// Serialises reel redraws, renders and every change to the reel and the standard plane.
pthread_mutex_t renderlock = PTHREAD_MUTEX_INITIALIZER;
// Tablet threads waiting for renderlock. The demo's loop holds the lock but for a moment
// between its rounds; it hands the lock over while any wait, which the mutex alone (not
// fair) would not: the loop would take it straight back and the tablets would never draw.
std::atomic<int> renderwaiters{0};

constexpr uint64_t NS = 1000000000ull;

// Fills min(maxy, lines) rows of p: each row's hexadecimal digit in the row's colour.
int tabletdraw(gxplane* p, const tabletctx* tctx, int maxy) {
  const int rows = maxy < tctx->lines ? maxy : tctx->lines;
  if (rows < 1) {
    return 0;
  }
  unsigned cols = 0;
  gxplane_dim_yx(p, nullptr, &cols);
  for (int y = 0; y < rows; ++y) {
    char digit[2];
    snprintf(digit, sizeof(digit), "%x", y % 16);
    gxcell c{};
    if (gxcell_load(p, &c, digit) <= 0) {
      return -1;
    }
    const uint32_t rgb = reel_row_rgb(tctx->rgb, y);
    gxcell_set_fg_rgb(&c, rgb);
    for (unsigned x = 0; x < cols; ++x) {
      if (gxplane_putc_yx(p, y, static_cast<int>(x), &c) <= 0) {
        gxcell_release(p, &c);
        return -1;
      }
    }
    gxcell_release(p, &c);
  }
  return rows;
}

// The tablet's draw callback; it runs inside a reel layout, so under renderlock.
int drawcb(gxtablet* t, bool drawfromtop) {
  gxplane* p = gxtablet_plane(t);
  auto* tctx = static_cast<tabletctx*>(gxtablet_userptr(t));
  if (tctx == nullptr || p == nullptr) {
    return -1;
  }
  pthread_mutex_lock(&tctx->lock);
  unsigned maxy = 0;
  gxplane_dim_yx(p, &maxy, nullptr);
  const int ll = tabletdraw(p, tctx, static_cast<int>(maxy));
  if (ll < 0) {
    pthread_mutex_unlock(&tctx->lock);
    return -1;
  }
  gxplane_set_fg_rgb8(p, 242, 242, 242);
  if (ll) {
    gxplane_on_styles(p, GXSTYLE_BOLD);
    if (gxplane_printf_yx(p, drawfromtop ? 0 : ll - 1, 0, "[#%u %d lines] ", tctx->id,
                          tctx->lines) < 0) {
      pthread_mutex_unlock(&tctx->lock);
      return -1;
    }
    gxplane_off_styles(p, GXSTYLE_BOLD);
  }
  pthread_mutex_unlock(&tctx->lock);
  return ll;
}

// The worker: sleeps 0 to 2 s, changes its rows, redraws the reel while it shows. It stops
// only in its sleep, where it holds no lock, so a stop never lands inside a render.
void* tablet_thread(void* vtctx) {
  auto* tctx = static_cast<tabletctx*>(vtctx);
  for (;;) {
    pthread_mutex_lock(&tctx->lock);
    const uint64_t nap =
        static_cast<uint64_t>(rand() % 2) * NS + static_cast<uint64_t>(rand()) % NS;
    const timespec until = ns_to_ts(now_ns() + nap);
    while (!tctx->stop && pthread_cond_timedwait(&tctx->wake, &tctx->lock, &until) != ETIMEDOUT) {
    }
    if (tctx->stop) {
      pthread_mutex_unlock(&tctx->lock);
      return nullptr;
    }
    tctx->lines = reel_lines_after(tctx->lines, rand() % 5);
    pthread_mutex_unlock(&tctx->lock);

    renderwaiters.fetch_add(1);
    pthread_mutex_lock(&renderlock);
    renderwaiters.fetch_sub(1);
    if (gxtablet_plane(tctx->t)) {
      (void)gxreel_redraw(tctx->pr);
      if (gxplane* p = gxtablet_plane(tctx->t)) {
        (void)demo_render(gxplane_glyphane(p));  // the demo's own thread sees the result
      }
    }
    pthread_mutex_unlock(&renderlock);
  }
}

// A tablet with its context and thread; null on failure. Called under renderlock.
tabletctx* new_tabletctx(gxreel* pr, unsigned* id) {
  auto* tctx = new (std::nothrow) tabletctx;
  if (tctx == nullptr) {
    return nullptr;
  }
  if (pthread_condmonotonic_init(&tctx->wake)) {
    delete tctx;
    return nullptr;
  }
  tctx->pr = pr;
  tctx->lines = rand() % 10 + 2;
  tctx->rgb = static_cast<uint32_t>(rand()) & 0xffffffu;
  tctx->id = ++*id;
  tctx->t = gxreel_add(pr, nullptr, nullptr, drawcb, tctx);
  if (tctx->t == nullptr) {
    pthread_cond_destroy(&tctx->wake);
    delete tctx;
    return nullptr;
  }
  if (pthread_create(&tctx->tid, nullptr, tablet_thread, tctx)) {
    (void)gxreel_del(pr, tctx->t);
    pthread_cond_destroy(&tctx->wake);
    delete tctx;
    return nullptr;
  }
  return tctx;
}

// Stops and joins the first tablet of the list at *tctx, deletes it from the reel and frees
// it. Called without renderlock: the worker may be waiting for it.
void kill_tablet(tabletctx** tctx) {
  tabletctx* t = *tctx;
  if (t == nullptr) {
    return;
  }
  pthread_mutex_lock(&t->lock);
  t->stop = true;
  pthread_cond_signal(&t->wake);
  pthread_mutex_unlock(&t->lock);
  // pthread calls return their error and leave errno alone.
  if (const int err = pthread_join(t->tid, nullptr)) {
    fprintf(stderr, "Warning: error joining pthread (%s)\n", strerror(err));
  }
  pthread_mutex_lock(&renderlock);
  (void)gxreel_del(t->pr, t->t);
  pthread_mutex_unlock(&renderlock);
  *tctx = t->next;
  pthread_cond_destroy(&t->wake);
  delete t;
}

// Every tablet stopped, then the reel (with its plane) destroyed. Without renderlock.
void kill_all(tabletctx** list, gxreel* pr) {
  while (*list) {
    kill_tablet(list);
  }
  pthread_mutex_lock(&renderlock);
  gxreel_destroy(pr);
  pthread_mutex_unlock(&renderlock);
}

// Unlinks the focused tablet's context from the list; null when none matches.
tabletctx* unlink_focused(tabletctx** list, gxreel* pr) {
  const gxtablet* focus = gxreel_focused(pr);
  for (tabletctx** at = list; *at; at = &(*at)->next) {
    if ((*at)->t == focus) {
      tabletctx* found = *at;
      *at = found->next;
      found->next = nullptr;
      return found;
    }
  }
  return nullptr;
}

gxreel* make_reel(gxplane* stdn, int dimy, int dimx) {
  gxplane_options nopts{};
  nopts.y = 4;
  nopts.x = 8;
  nopts.rows = static_cast<unsigned>(dimy - 12);
  nopts.cols = static_cast<unsigned>(dimx - 16);
  gxplane* n = gxplane_create(stdn, &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  (void)gxplane_set_base(n, "", 0, demo_channels(0, GXALPHA_TRANSPARENT, 0, GXALPHA_TRANSPARENT));
  gxreel_options popts{};
  popts.bordermask = 0;
  popts.borderchan = demo_channels(0x881798, GXALPHA_OPAQUE, 0, GXALPHA_OPAQUE);
  popts.tabletmask = 0;
  gxchannels_set_fg_rgb(&popts.tabletchan, 0x13a10e);
  popts.focusedchan = demo_channels(0x3a96dd, GXALPHA_OPAQUE, 0x61d6d6, GXALPHA_OPAQUE);
  popts.flags = GXREEL_OPTION_INFINITESCROLL | GXREEL_OPTION_CIRCULAR;
  // A refused reel may already have destroyed n (a failed first layout); a plane it left
  // goes with the run's other planes.
  return gxreel_create(n, &popts);
}

// The tablet count and the key line's colour on the standard plane.
void status_line(gxplane* stdn, gxreel* pr) {
  const int count = gxreel_tabletcount(pr);
  gxplane_set_styles(stdn, 0);
  gxplane_set_fg_rgb8(stdn, 197, 15, 31);
  gxplane_on_styles(stdn, GXSTYLE_BOLD);
  (void)gxplane_printf_yx(stdn, 2, 2, "%d tablet%s", count, count == 1 ? "" : "s");
  gxplane_off_styles(stdn, GXSTYLE_BOLD);
  gxplane_set_fg_rgb8(stdn, 0, 55, 218);
}

// Lets the tablet threads waiting for renderlock take it in turn; called holding it.
void hand_over_renderlock() {
  if (renderwaiters.load() == 0) {
    return;
  }
  pthread_mutex_unlock(&renderlock);
  while (renderwaiters.load() > 0) {
    sched_yield();
  }
  pthread_mutex_lock(&renderlock);
}

// One bounded key wait: 0 once the deadline has passed.
uint32_t handle_input(glyphane* gx, uint64_t deadline, gxinput* ni) {
  const uint64_t now = now_ns();
  if (now >= deadline) {
    return 0;
  }
  const timespec left = ns_to_ts(deadline - now);
  return demo_getc(gx, &left, ni);
}

}  // namespace

uint32_t reel_row_rgb(uint32_t rgb, int y) {
  // Shifts of the whole value, each component taken modulo 255.
  const uint32_t c = rgb + 16u * static_cast<uint32_t>(y);
  return (((c >> 16) % 255) << 16) | (((c >> 8) % 255) << 8) | (c % 255);
}

int reel_lines_after(int lines, int action) {
  constexpr int delta[] = {-1, -2, 0, 1, 2};
  const int l = lines + delta[action % 5];
  return l <= 1 ? 2 : l;
}

int reel_demo(glyphane* gx) {
  gxplane* stdn = glyphane_stdplane(gx);
  pthread_mutex_lock(&renderlock);
  gxplane_greyscale(stdn);
  unsigned udimy = 0, udimx = 0;
  gxplane_dim_yx(stdn, &udimy, &udimx);
  const int dimy = static_cast<int>(udimy), dimx = static_cast<int>(udimx);
  gxreel* pr = make_reel(stdn, dimy, dimx);
  if (pr == nullptr) {
    pthread_mutex_unlock(&renderlock);
    return -1;
  }
  gxplane_on_styles(stdn, GXSTYLE_BOLD | GXSTYLE_ITALIC);
  gxplane_set_fg_rgb8(stdn, 58, 150, 221);
  gxplane_set_bg_default(stdn);
  (void)gxplane_putstr_yx(stdn, 1, 2, "a, b, c create tablets, DEL deletes.");
  gxplane_off_styles(stdn, GXSTYLE_BOLD | GXSTYLE_ITALIC);
  const uint64_t deadline = now_ns() + 5 * demodelay_ns();
  tabletctx* list = nullptr;
  unsigned id = 0;
  while (id < static_cast<unsigned>(dimy / 8)) {
    tabletctx* t = new_tabletctx(pr, &id);
    if (t == nullptr) {
      pthread_mutex_unlock(&renderlock);
      kill_all(&list, pr);
      return -1;
    }
    t->next = list;
    list = t;
  }
  // Everything the demo's thread does to the reel and the standard plane, the waits for
  // keys included (12.5 ms at most each), happens under renderlock; it lets go to stop a
  // tablet, whose thread may be waiting for it, and between rounds to the tablet threads.
  bool aborted = false;
  int ret = 0;
  for (;;) {
    status_line(stdn, pr);
    (void)gxreel_redraw(pr);
    if ((ret = demo_render(gx)) != 0) {
      break;
    }
    gxinput ni{};
    const uint32_t key = handle_input(gx, deadline, &ni);
    if (key == static_cast<uint32_t>(-1) || key == GXKEY_EOF) {
      ret = 0;  // input ended
      break;
    }
    if (ni.evtype == GXTYPE_RELEASE && key != 0) {
      // a key's release (kitty reports them) adds no second tablet
    } else if (key == 'a' || key == 'b' || key == 'c') {
      if (tabletctx* t = new_tabletctx(pr, &id)) {
        t->next = list;
        list = t;
      }
    } else if (key == 'j' || key == GXKEY_DOWN) {
      (void)gxreel_next(pr);
    } else if (key == 'k' || key == GXKEY_UP) {
      (void)gxreel_prev(pr);
    } else if (key == GXKEY_RIGHT || key == GXKEY_LEFT) {
      gxplane* rn = gxreel_plane(pr);
      int y, x;
      gxplane_yx(rn, &y, &x);
      (void)gxplane_move_yx(rn, y, key == GXKEY_RIGHT ? x + 1 : x - 1);
    } else if (key == GXKEY_DEL) {
      if (tabletctx* t = unlink_focused(&list, pr)) {
        pthread_mutex_unlock(&renderlock);
        kill_tablet(&t);
        pthread_mutex_lock(&renderlock);
      }
    } else if (key == GXKEY_RESIZE) {
      if (gxpile_render(stdn) == 0) {
        (void)gxpile_rasterize(stdn);
      }
    } else if (key == 'q') {
      aborted = true;
    } else {
      // The standard plane does not scroll: no newline here.
      (void)gxplane_printf_yx(stdn, 3, 2, "Unknown keycode (0x%lx)",
                              static_cast<unsigned long>(key));
    }
    if (now_ns() >= deadline || aborted) {
      ret = aborted ? 1 : 0;
      break;
    }
    hand_over_renderlock();
  }
  pthread_mutex_unlock(&renderlock);
  kill_all(&list, pr);
  return ret;
}
