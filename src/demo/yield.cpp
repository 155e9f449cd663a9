// yield.cpp: demo y, a world map repainted by random flood fills that two threads make in
// turn, each on its own copy, until the painted area reaches 22% of the map; after each fill
// the thread that made it shows its copy under a label with the progress. The threads hand
// over two turns (filling, showing) through two mutex and condition-variable pairs.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo.h"

namespace {

constexpr int PICK_BUDGET = 512;

// One thread's view of the shared state, and what it owns.
struct marsh {
  int id = 0;            // 0 or 1
  int* turn = nullptr;   // whose fill it is
  int* rturn = nullptr;  // whose show it is
  int* polyy = nullptr;  // seed of the last fill
  int* polyx = nullptr;
  int maxy = 0, maxx = 0;         // the visual's size after resizing
  uint32_t* polypixel = nullptr;  // the last fill's colour
  long* filled = nullptr;         // pixels painted so far, at most the threshold
  std::atomic<unsigned>* done = nullptr;
  gxvisual* ncv = nullptr;  // this thread's copy of the map
  gxplane* label = nullptr;
  glyphane* gx = nullptr;
  gxvisual_options vopts{};  // n: this thread's map plane
};

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;  // the fill turn
pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
pthread_mutex_t rlock = PTHREAD_MUTEX_INITIALIZER;  // the show turn
pthread_cond_t rcond = PTHREAD_COND_INITIALIZER;

// Sets done and wakes the waiters of one turn, under that turn's mutex: a waiter that has
// just tested done under the mutex is then inside its wait when the signal comes.
void stop_turn(std::atomic<unsigned>* done, pthread_mutex_t* m, pthread_cond_t* c) {
  pthread_mutex_lock(m);
  done->store(1);
  pthread_cond_broadcast(c);
  pthread_mutex_unlock(m);
}

// The way out of a thread, entered holding lock: both turns are stopped.
void finish(marsh* m) {
  m->done->store(1);
  pthread_cond_broadcast(&cond);
  pthread_mutex_unlock(&lock);
  stop_turn(m->done, &rlock, &rcond);
}

void wait_turn(pthread_mutex_t* mtx, pthread_cond_t* c, const int* turn, int id,
               const std::atomic<unsigned>* done) {
  while (*turn != id && !done->load()) {
    pthread_cond_wait(c, mtx);
  }
}

// Shows this thread's copy under the label (entered holding rlock). 0, returning holding
// lock at the thread's next fill turn; -1, still holding rlock, when the blit failed or the
// render asked to stop.
int display(marsh* m, long filledcopy, long threshold) {
  char text[32];
  snprintf(text, sizeof(text), "Yield: %3.1f%%", yield_percent(filledcopy, threshold));
  (void)gxplane_putstr_aligned(m->label, 0, GXALIGN_CENTER, text);
  gxplane* map = m->vopts.n;
  (void)gxplane_reparent(map, m->label);
  (void)gxplane_move_below(map, m->label);
  if (gxvisual_blit(m->gx, m->ncv, &m->vopts) == nullptr || demo_render(m->gx)) {
    return -1;
  }
  *m->rturn = !*m->rturn;
  (void)gxplane_reparent(map, map);
  pthread_mutex_unlock(&rlock);
  pthread_cond_broadcast(&rcond);
  pthread_mutex_lock(&lock);
  wait_turn(&lock, &cond, m->turn, m->id, m->done);
  return 0;
}

// A new colour for a fill from pixel: the blue quartered, red 128 and up, no green, alpha
// 0xfe, so that a painted pixel is never a seed again.
uint32_t fill_colour(uint32_t pixel) {
  unsigned char px[4];
  memcpy(px, &pixel, sizeof(px));  // memory order red, green, blue, alpha
  px[2] = static_cast<unsigned char>(px[2] / 4);
  px[0] = static_cast<unsigned char>(128 + rand() % 128);
  px[1] = 0;
  px[3] = 0xfe;
  memcpy(&pixel, px, sizeof(pixel));
  return pixel;
}

void yielder(marsh* m) {
  const long threshold = yield_threshold(m->maxy, m->maxx);
  if (m->id == 1) {
    pthread_mutex_lock(&rlock);
    if (display(m, 0, threshold)) {
      pthread_mutex_unlock(&rlock);
      pthread_mutex_lock(&lock);
      finish(m);
      return;
    }
  } else {
    pthread_mutex_lock(&lock);
    wait_turn(&lock, &cond, m->turn, m->id, m->done);
  }
  // Holding lock from here on at every test of the loop.
  bool firstpass = m->id == 0;
  int picks = 0;
  while (!m->done->load() && *m->filled < threshold && picks < PICK_BUDGET) {
    if (!firstpass) {
      (void)gxvisual_polyfill_yx(m->ncv, static_cast<unsigned>(*m->polyy),
                                 static_cast<unsigned>(*m->polyx), *m->polypixel);
    }
    firstpass = false;
    int count = 0, x = 0, y = 0;
    while (count == 0 && picks < PICK_BUDGET) {
      ++picks;
      x = rand() % m->maxx;
      y = rand() % m->maxy;
      uint32_t pixel = 0;
      if (gxvisual_at_yx(m->ncv, static_cast<unsigned>(y), static_cast<unsigned>(x), &pixel)) {
        continue;
      }
      unsigned char px[4];
      memcpy(px, &pixel, sizeof(px));
      if (px[3] != 255 || !(px[1] & 0x80)) {
        continue;
      }
      *m->polypixel = fill_colour(pixel);
      count = gxvisual_polyfill_yx(m->ncv, static_cast<unsigned>(y), static_cast<unsigned>(x),
                                   *m->polypixel);
      if (count < 0) {
        break;
      }
    }
    if (count <= 0) {
      break;  // a failed fill, or the budget spent without one
    }
    *m->polyy = y;
    *m->polyx = x;
    *m->turn = !*m->turn;
    *m->filled = *m->filled + count < threshold ? *m->filled + count : threshold;
    const long filledcopy = *m->filled;
    pthread_mutex_unlock(&lock);
    pthread_cond_broadcast(&cond);
    pthread_mutex_lock(&rlock);
    wait_turn(&rlock, &rcond, m->rturn, m->id, m->done);
    if (display(m, filledcopy, threshold)) {
      pthread_mutex_unlock(&rlock);
      pthread_mutex_lock(&lock);
      break;
    }
  }
  finish(m);
}

void* yielder_thread(void* vmarsh) {
  yielder(static_cast<marsh*>(vmarsh));
  return nullptr;
}

gxvisual* open_map() {
  char* path = find_data("worldmap.png");
  gxvisual* v = path ? gxvisual_from_file(path) : nullptr;
  free(path);
  return v;
}

// What the demo made, torn down in one place.
struct yield_state {
  gxvisual* maps[2] = {nullptr, nullptr};
  gxplane* label = nullptr;
  gxplane* mapplanes[2] = {nullptr, nullptr};
};

void teardown(gxplane* stdn, yield_state* s) {
  gxplane_destroy(s->label);
  for (int i = 0; i < 2; ++i) {
    if (s->mapplanes[i]) {
      (void)gxplane_reparent(s->mapplanes[i], stdn);
      gxplane_destroy(s->mapplanes[i]);
    }
    gxvisual_destroy(s->maps[i]);
  }
  gxplane_erase(stdn);
}

int make_label(gxplane* stdn, yield_state* s) {
  gxplane_options nopts{};
  nopts.y = 3;
  nopts.x = GXALIGN_CENTER;
  nopts.rows = 1;
  nopts.cols = 13;
  nopts.name = "pcnt";
  nopts.flags = GXPLANE_OPTION_HALIGN;
  if ((s->label = gxplane_create(stdn, &nopts)) == nullptr) {
    return -1;
  }
  uint64_t channels = 0;
  gxchannels_set_fg_alpha(&channels, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
  (void)gxplane_set_base(s->label, "", 0, channels);
  (void)gxplane_set_bg_alpha(s->label, GXALPHA_TRANSPARENT);
  (void)gxplane_set_fg_rgb8(s->label, 255, 255, 255);
  gxplane_set_styles(s->label, GXSTYLE_BOLD);
  char text[32];
  snprintf(text, sizeof(text), "Yield: %03.1f%%", 0.0);
  (void)gxplane_putstr_aligned(s->label, 0, GXALIGN_CENTER, text);
  return 0;
}

}  // namespace

long yield_threshold(int maxy, int maxx) { return static_cast<long>(maxy) * maxx * 11 / 50; }

double yield_percent(long filled, long threshold) {
  return threshold > 0 ? static_cast<double>(filled) * 100.0 / static_cast<double>(threshold)
                       : 100.0;
}

int yield_demo(glyphane* gx) {
  if (!glyphane_canopen_images(gx)) {
    return 0;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(stdn, &rows, &cols);
  gxplane_erase(stdn);
  yield_state s;
  s.maps[0] = open_map();
  s.maps[1] = s.maps[0] ? open_map() : nullptr;
  if (s.maps[1] == nullptr || make_label(stdn, &s)) {
    teardown(stdn, &s);
    return -1;
  }
  gxplane_options mapopts{};
  mapopts.y = 1;
  mapopts.rows = glyphane_canpixel(gx) ? rows - 2 : rows - 1;
  mapopts.cols = cols;
  mapopts.name = "wmap";
  int turn = 0, rturn = 1, polyy = 0, polyx = 0;
  uint32_t polypixel = 0;
  long filled = 0;
  std::atomic<unsigned> done{0};
  marsh m[2];
  for (int i = 0; i < 2; ++i) {
    m[i].id = i;
    m[i].turn = &turn;
    m[i].rturn = &rturn;
    m[i].polyy = &polyy;
    m[i].polyx = &polyx;
    m[i].polypixel = &polypixel;
    m[i].filled = &filled;
    m[i].done = &done;
    m[i].ncv = s.maps[i];
    m[i].label = s.label;
    m[i].gx = gx;
    if ((s.mapplanes[i] = gxpile_create(gx, &mapopts)) == nullptr) {
      teardown(stdn, &s);
      return -1;
    }
    m[i].vopts.n = s.mapplanes[i];
    m[i].vopts.scaling = GXSCALE_STRETCH;
    m[i].vopts.blitter = GXBLIT_PIXEL;
  }
  gxvgeom geom{};
  if (gxvisual_geom(gx, s.maps[0], &m[0].vopts, &geom) || geom.rpixy == 0 || geom.rpixx == 0 ||
      gxvisual_resize_noninterpolative(s.maps[0], static_cast<int>(geom.rpixy),
                                       static_cast<int>(geom.rpixx)) ||
      gxvisual_resize_noninterpolative(s.maps[1], static_cast<int>(geom.rpixy),
                                       static_cast<int>(geom.rpixx))) {
    teardown(stdn, &s);
    return -1;
  }
  for (marsh& mm : m) {
    mm.maxy = static_cast<int>(geom.rpixy);
    mm.maxx = static_cast<int>(geom.rpixx);
  }
  pthread_t tids[2];
  int ret = 0;
  if (pthread_create(&tids[0], nullptr, yielder_thread, &m[0]) == 0) {
    if (pthread_create(&tids[1], nullptr, yielder_thread, &m[1])) {
      stop_turn(&done, &lock, &cond);
      stop_turn(&done, &rlock, &rcond);
      pthread_join(tids[0], nullptr);
      ret = -1;
    } else {
      ret = pthread_join(tids[0], nullptr) | pthread_join(tids[1], nullptr);
    }
  } else {
    ret = -1;
  }
  teardown(stdn, &s);
  return ret;
}
