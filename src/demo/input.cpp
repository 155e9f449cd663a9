// input.cpp: the demo's input dispatcher: a thread that queues every event of the context,
// and demo_getc, which hands them out after the menu, the toggles, the drags and the redraw
// key took theirs. The overlays themselves live in hud.cpp.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "compat.h"
#include "demo.h"

namespace {

// One queued event.
struct gxiqueue {
  gxinput ni;
  gxiqueue* next;
};

constexpr uint64_t SLICE_NS = 12500000;           // the longest wait of one demo_getc
constexpr uint64_t DISPATCH_WAIT_NS = 100000000;  // the thread's bounded waits, for stopping

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;  // guards queue and enqueue
pthread_cond_t cond;                               // monotonic; one signal per queued event
gxiqueue* queue = nullptr;                         // the oldest event; null when empty
gxiqueue** enqueue = &queue;                       // where the next node is linked
pthread_t tid;
bool started = false;               // the thread runs (and cond exists)
std::atomic<bool> stopping{false};  // asks the thread to leave at its next wait
int input_pipefds[2] = {-1, -1};    // no readiness pipe on this platform

// Links a copy of ni at the tail and wakes one waiter; without memory the event is dropped.
void push_event(const gxinput& ni) {
  auto* node = static_cast<gxiqueue*>(malloc(sizeof(gxiqueue)));
  if (node == nullptr) {
    return;
  }
  node->ni = ni;
  node->next = nullptr;
  pthread_mutex_lock(&lock);
  *enqueue = node;
  enqueue = &node->next;
  pthread_cond_signal(&cond);
  pthread_mutex_unlock(&lock);
}

// Frees every event still queued.
void drain_queue() {
  pthread_mutex_lock(&lock);
  while (queue) {
    gxiqueue* next = queue->next;
    free(queue);
    queue = next;
  }
  enqueue = &queue;
  pthread_mutex_unlock(&lock);
}

// The thread body. It waits in bounded slices instead of being cancelled inside the
// library's wait: a cancellation there can leave the input lock held.
void* ultramegaok_demo(void* vgx) {
  auto* gx = static_cast<glyphane*>(vgx);
  while (!stopping.load()) {
    const timespec dl = ns_to_ts(now_ns() + DISPATCH_WAIT_NS);
    gxinput ni{};
    const uint32_t id = glyphane_get(gx, &dl, &ni);
    if (id == static_cast<uint32_t>(-1)) {
      break;
    }
    if (id == 0) {
      continue;
    }
    push_event(ni);
    if (id == GXKEY_EOF) {
      break;  // input has ended: nothing more will come, and waiting again would spin
    }
  }
  return nullptr;
}

// Button 1: a release ends a drag and is consumed; a press or drag that starts or continues
// a drag of the HUD or the plot passes on; one that neither takes is consumed.
bool mouse_consumed(const gxinput& ni) {
  if (ni.evtype == GXTYPE_RELEASE) {
    if (hud_release() != 0) {
      (void)fpsplot_release();
    }
    return true;
  }
  if (hud_grab(ni.y, ni.x) == 0) {
    return false;
  }
  return fpsplot_grab(ni.y) != 0;
}

}  // namespace

// ==== the dispatcher ====

int input_dispatcher(glyphane* gx) {
  if (started) {
    return -1;
  }
  if (pthread_condmonotonic_init(&cond)) {
    fprintf(stderr, "error creating monotonic condvar\n");
    return -1;
  }
  stopping.store(false);
  if (pthread_create(&tid, nullptr, ultramegaok_demo, gx)) {
    pthread_cond_destroy(&cond);
    return -1;
  }
  started = true;
  return 0;
}

int stop_input() {
  if (!started) {
    return 0;
  }
  stopping.store(true);
  int ret = pthread_join(tid, nullptr);
  ret |= pthread_cond_destroy(&cond);
  started = false;
  drain_queue();
  return ret;
}

uint32_t demo_getc(glyphane* gx, const timespec* ts, gxinput* ni) {
  uint64_t span = SLICE_NS;
  if (ts) {
    const uint64_t want = ts_to_ns(*ts);
    if (ts->tv_sec < 0 || want < span) {
      span = ts->tv_sec < 0 ? 0 : want;
    }
  }
  const uint64_t deadline = now_ns() + span;
  const timespec absdl = ns_to_ts(deadline);
  for (;;) {
    pthread_mutex_lock(&lock);
    while (queue == nullptr) {
      if (!started || now_ns() >= deadline) {
        pthread_mutex_unlock(&lock);
        if (!started && now_ns() < deadline) {
          // nothing will ever be queued: wait the slice out without the condition variable
          const timespec rest = ns_to_ts(deadline - now_ns());
          (void)nanosleep(&rest, nullptr);
        }
        return 0;
      }
      pthread_cond_timedwait(&cond, &lock, &absdl);
    }
    gxiqueue* node = queue;
    queue = node->next;
    if (queue == nullptr) {
      enqueue = &queue;
    }
    pthread_mutex_unlock(&lock);
    const gxinput ev = node->ni;
    free(node);
    if (menu_or_hud_key(gx, &ev)) {
      continue;
    }
    if (ev.id == GXKEY_BUTTON1 && mouse_consumed(ev)) {
      continue;
    }
    if (ev.id == 'L' && ev.ctrl) {
      (void)glyphane_refresh(gx, nullptr, nullptr);
      continue;
    }
    if (ni) {
      *ni = ev;
    }
    return ev.id;
  }
}

int demo_input_fd() { return input_pipefds[0]; }
