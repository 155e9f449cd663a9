// offline-context.cpp: the terminal-less context shared by tests, benchmarks and fuzzers.
#include "offline-context.h"

#include <memory>
#include <new>

#include "windows.h"

// Builds a context in steps, noting in built each lock that has been initialised before going on
// to the next, and creates the first plane last. Until release() hands the record to the caller,
// every early return passes it to the releaser as far as it was built. The other functions fill in
// what a started terminal would supply: escapes, capabilities, default size and output stream.
glyphane* offline_context(int rows, int cols, int margin_t, int margin_r, int margin_b,
                          int margin_l) {
  std::unique_ptr<glyphane, glyphane_releaser> gx(new (std::nothrow) glyphane{});
  if (gx == nullptr) {
    return nullptr;
  }
  gx->margin_t = margin_t;
  gx->margin_r = margin_r;
  gx->margin_b = margin_b;
  gx->margin_l = margin_l;
  if (pilelock_init(&gx->pilelock) != 0) {
    return nullptr;
  }
  gx->built = startup_stage::pilelock;
  if (pthread_mutex_init(&gx->stats.lock, nullptr) != 0) {
    return nullptr;
  }
  gx->built = startup_stage::statslock;
  if (create_initial_plane(gx.get(), rows, cols) == nullptr) {
    return nullptr;
  }
  return gx.release();
}

void offline_context_free(glyphane* gx) { (void)glyphane_release(gx); }

int offline_console_terminal(tinfo* ti, bool appsync) {
  size_t len = 0;
  size_t used = 0;
  // A nonzero result means failure, and || stops at the first. len and used carry the table's
  // state from one call to the next, so the later additions continue where these end.
  if (load_console_escapes(ti, &len, &used) || add_composed_escapes(ti, &len, &used)) {
    return -1;
  }
  if (appsync && (grow_esc_table(ti, "\x1b[?2026h", ESCAPE_BSUM, &len, &used) ||
                  grow_esc_table(ti, "\x1b[?2026l", ESCAPE_ESUM, &len, &used))) {
    return -1;
  }
  ti->caps.utf8 = true;
  ti->supported_styles = GXSTYLE_BOLD | GXSTYLE_ITALIC | GXSTYLE_UNDERLINE;
  return 0;
}

int offline_frames_to(glyphane* gx, int rows, int cols, FILE* out) {
  gx->tcache.default_rows = rows;
  gx->tcache.default_cols = cols;
  gx->ttyfp = out;
  return fbuf_init(&gx->rstate.f);
}
