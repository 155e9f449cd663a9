// render.cpp: compositing piles and rasterizing them into escapes; here the cursor
// placement, scrolling and clearing that start-up, stop and the frame code share.
#include "render.h"

#include <climits>

#include "logging.h"

// tiparm expands parameterised escapes (ncurses' terminfo layer); declared here rather than
// through <term.h>, whose capability macros would claim ordinary names.
extern "C" char* tiparm(const char* str, ...);

namespace {

// Appends esc expanded with its parameters; -1 when the expansion or the append fails.
template <typename... Args>
[[nodiscard]] int emit_expanded(fbuf* f, const char* esc, Args... args) {
  if (esc == nullptr) {
    return -1;
  }
  const char* text = tiparm(esc, args...);
  if (text == nullptr) {
    return -1;
  }
  return fbuf_puts(f, text) < 0 ? -1 : 0;
}

}  // namespace

int goto_location(glyphane* gx, fbuf* f, int y, int x, const gxplane* srcp) {
  if (y < 0 || x < 0) {
    logerror("won't move the cursor to %d/%d", y, x);
    return -1;
  }
  rasterstate* rs = &gx->rstate;
  const tinfo* ti = &gx->tcache;
  const char* hpa = get_escape(ti, ESCAPE_HPA);
  int r;
  if (hpa != nullptr && rs->y == y && !rs->hardcursorpos) {
    if (rs->x == x) {
      if (rs->lastsrcp == srcp || ti->gratuitous_hpa == 0) {
        return 0;
      }
      ++gx->stats.s.hpa_gratuitous;  // a plain increment: only the rasterizing thread counts
    }
    r = emit_expanded(f, hpa, x);  // CHA: ECMA-48 8.3.9
  } else {
    r = emit_expanded(f, get_escape(ti, ESCAPE_CUP), y, x);  // CUP: ECMA-48 8.3.21
  }
  if (r) {
    return -1;
  }
  if (y > rs->logendy || (y == rs->logendy && x > rs->logendx)) {
    rs->logendy = y;
    rs->logendx = x;
  }
  rs->y = y;
  rs->x = x;
  rs->hardcursorpos = false;
  rs->lastsrcp = srcp;
  return 0;
}

int emit_scrolls(const tinfo* ti, int count, fbuf* f) {
  if (count >= 2) {
    if (const char* indn = get_escape(ti, ESCAPE_INDN)) {
      return emit_expanded(f, indn, count);
    }
  }
  const char* ind = get_escape(ti, ESCAPE_IND);
  for (int i = 0; i < count; ++i) {
    // Without IND a vertical tab scrolls from the last row just as a line feed does.
    if (ind ? fbuf_emit(f, ind) : (fbuf_putc(f, '\v') < 0 ? -1 : 0)) {
      return -1;
    }
  }
  return 0;
}

int clear_and_home(glyphane* gx, tinfo* ti, fbuf* f) {
  rasterstate* rs = &gx->rstate;
  const char* clear = get_escape(ti, ESCAPE_CLEAR);
  if (clear != nullptr && fbuf_emit(f, clear) == 0) {
    // ED 2 erases the screen but leaves the cursor where it was (xterm, tmux, libvterm):
    // home it too, or the next frame's first row lands wherever the cursor happened to be.
    if (emit_expanded(f, get_escape(ti, ESCAPE_CUP), 0, 0)) {
      return -1;
    }
    rs->y = 0;
    rs->x = 0;
    rs->hardcursorpos = false;
    return 0;
  }
  const int rows = gx->stdplane ? static_cast<int>(gx->stdplane->leny) : 0;
  if (emit_scrolls(ti, rows, f) || goto_location(gx, f, 0, 0, nullptr)) {
    return -1;
  }
  rs->y = 0;
  rs->x = 0;
  return 0;
}
