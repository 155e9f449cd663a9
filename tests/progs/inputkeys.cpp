// inputkeys: a test program for whole-terminal key tests. It prepares the console, starts
// the input layer, sets the keyboard mode a context sets where the terminal reports no
// keyboard protocol (xterm's modifyCursorKeys and modifyOtherKeys), ends its start-up with a
// cursor request and the primary device attributes, then writes one line per input event to
// the report file until it reads a plain 'q' or the input ends.
//
//   inputkeys REPORT [-m]     (-m: turn on mouse reporting first)
//
// Report lines: "startup Y X" (the cursor report, 0-based), then for each event
// "ID ASC" with the id in hex and the flags alt, shift, ctrl as 0/1, the event type
// and the cell: "0x110385 a0s0c1 t0 y0 x0".
#include <cstdio>
#include <cstring>

#include "fbuf.h"
#include "in.h"
#include "termdesc.h"
#include "windows.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: inputkeys REPORT [-m]\n");
    return 64;
  }
  const bool mouse = argc > 2 && strcmp(argv[2], "-m") == 0;
  FILE* report = fopen(argv[1], "w");
  if (report == nullptr) {
    perror(argv[1]);
    return 65;
  }
  tinfo ti;
  size_t tablelen = 0;
  size_t tableused = 0;
  ti.ttyfd = get_tty_fd(stdout);
  if (ti.ttyfd < 0 || prepare_windows_terminal(&ti, &tablelen, &tableused) || cbreak_mode(&ti)) {
    fprintf(stderr, "inputkeys: couldn't prepare the terminal\n");
    return 2;
  }
  int rows = 0;
  int cols = 0;
  if (console_screen_size(ti.ttyfd, &rows, &cols)) {
    ti.dimy = static_cast<uint32_t>(rows);
    ti.dimx = static_cast<uint32_t>(cols);
  }
  int status = 0;
  if (init_inputlayer(&ti, stdin, 0, 0, 0, 0, nullptr, 0, 0)) {
    status = 3;
  } else if (linesigs_set(&ti, &ti.ictx->linesigs, false)) {  // Ctrl+C arrives as a key
    status = 4;
  } else if (blocking_write(ti.ttyfd, "\x1b[>2;1m\x1b[>4;1m\x1b[6n\x1b[c", 21)) {
    status = 5;
  } else if (initial_responses* ir = inputlayer_get_responses(ti.ictx); ir == nullptr) {
    status = 6;
  } else {
    fprintf(report, "startup %d %d\n", ir->cursory, ir->cursorx);
    fflush(report);
    free_initial_responses(ir);
    // libvterm 0.1.4 takes only the first mode of a list: ask for SGR reports again alone
    if (mouse && (mouse_setup(&ti, GXMICE_ALL) || blocking_write(ti.ttyfd, "\x1b[?1006h", 8))) {
      status = 7;
    }
  }
  if (status == 0) {
    printf("ready\n");
    fflush(stdout);
    for (;;) {
      gxinput ni{};
      const uint32_t id = internal_get(ti.ictx, nullptr, &ni);
      fprintf(report, "0x%x a%ds%dc%d t%d y%d x%d\n", id, ni.alt, ni.shift, ni.ctrl,
              static_cast<int>(ni.evtype), ni.y, ni.x);
      fflush(report);
      if ((id == 'q' && !ni.alt && !ni.ctrl) || id == GXKEY_EOF ||
          id == static_cast<uint32_t>(-1)) {
        break;
      }
    }
    if (mouse) {
      (void)mouse_setup(&ti, GXMICE_NONE);
    }
  }
  (void)blocking_write(ti.ttyfd, GX_XTMODKEYS_RESET, sizeof(GX_XTMODKEYS_RESET) - 1);
  stop_inputlayer(&ti);
  (void)console_restore();
  free_terminfo_cache(&ti);
  fclose(report);
  printf("done %d\n", status);
  return status;
}
