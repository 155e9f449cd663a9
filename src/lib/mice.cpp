// mice.cpp: turning the terminal's mouse reporting on and off (SGR extended reports); the
// reports themselves are decoded by the input layer.
#include <cstdio>

#include "fbuf.h"
#include "termdesc.h"

namespace {

// The tracking mode's character in "\e[?100Xh" for a GXMICE_* mask, tested in this order;
// 0 when the mask names none of them.
[[nodiscard]] char mouse_mode(unsigned eventmask) {
  if (eventmask & GXMICE_MOTION) {
    return '3';  // 1003: all motion
  }
  if (eventmask & GXMICE_DRAG) {
    return '2';  // 1002: motion while a button is held
  }
  if (eventmask & GXMICE_BUTTONS) {
    return '0';  // 1000: presses and releases
  }
  return 0;
}

}  // namespace

// ==== internal ====

size_t mouse_control_text(char mode, bool enable, char* buf) {
  // XTSHIFTESCAPE 1 lets shifted clicks through to the program; 1006 asks for SGR reports.
  const int n =
      snprintf(buf, MOUSE_CONTROL_TEXT_MAX, "\x1b[>1s\x1b[?100%c;1006%c", mode, enable ? 'h' : 'l');
  return static_cast<size_t>(n);
}

int mouse_setup(tinfo* ti, unsigned eventmask) {
  if (ti->ttyfd < 0) {
    logerror("no tty, not emitting mouse control");
    return -1;
  }
  char text[MOUSE_CONTROL_TEXT_MAX];
  size_t len;
  if (eventmask == GXMICE_NONE) {
    if (ti->mouseproto == 0) {
      return 0;
    }
    len = mouse_control_text(ti->mouseproto, false, text);
    if (blocking_write(ti->ttyfd, text, len)) {
      return -1;
    }
    ti->mouseproto = 0;
  } else {
    // A mask without any known event re-sends the mode in force.
    const char mode = mouse_mode(eventmask) ? mouse_mode(eventmask) : ti->mouseproto;
    if (mode == 0) {
      loginfo("no mouse events in mask 0x%x", eventmask);
      return 0;
    }
    // Remembered before the write: a partial write may have turned reporting on.
    ti->mouseproto = mode;
    len = mouse_control_text(mode, true, text);
    if (blocking_write(ti->ttyfd, text, len)) {
      termdesc_prepare_restore(ti);
      return -1;
    }
  }
  termdesc_prepare_restore(ti);
  return 0;
}
