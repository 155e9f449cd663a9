// realterm: the program the real-terminal tests run in xterm, kitty, mlterm and foot. It
// starts a context, reports what it found, draws a scene whose colours and shapes the test
// finds on a screenshot, logs every input event, changes a palette entry on request, stops,
// and then shows what stop left on the normal screen until it is killed.
//
//   realterm DIR
//
// Files in DIR (each written whole, then renamed into place, so the test never reads half a
// file): "info" (what start-up found), "ready" (the scene is on the screen), "events" (one
// line per event, appended as they come), "palette" (entry 1 changed and drawn), "stopped"
// (the context stopped; the normal screen shows its marks), "stty-before" and "stty-after"
// (`stty -g` around the context). The test asks through keys typed into the terminal ('p'
// changes the palette, 'q' stops) or, where it cannot type (foot), through a file "cmd"
// holding the letter.
//
// The scene, in cells (row, column), on the terminal's default background:
//   (0,0)-(1,3)   background 0xff8000: the mark the test finds the cell grid by
//   (3,0)-(3,31)  eight bars of four cells: BARS below
//   (5,0)-(5,15)  "bold italic under" in 0xffff00, each word in its style
//   (7,2)-(11,21) a rounded box in 0x00ffff
//   (13,0)-(13,3) background palette entry 1
// On the normal screen before start and after stop: (0,0)-(0,5) background 0xff00ff; after
// stop also (2,0)-(2,3) background palette entry 1.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "reports.h"

namespace {

constexpr uint32_t BARS[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00,
                             0x00ffff, 0xff00ff, 0xffffff, 0x808080};
constexpr unsigned PALETTE_ENTRY = 1;
constexpr unsigned PALETTE_NEW[] = {0x20, 0x80, 0xff};

std::string stty_g() {
  std::string s;
  if (FILE* p = popen("stty -g", "r")) {
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) {
      s += buf;
    }
    pclose(p);
  }
  return s;
}

// A command from DIR/cmd, which is then removed; 0 without one.
char take_command() {
  const std::string path = report_dir + "/cmd";
  FILE* fp = fopen(path.c_str(), "r");
  if (fp == nullptr) {
    return 0;
  }
  const int c = fgetc(fp);
  fclose(fp);
  unlink(path.c_str());
  return c == EOF ? 0 : static_cast<char>(c);
}

int fill(gxplane* n, int y, int x, int len, uint32_t rgb) {
  gxplane_set_bg_rgb(n, rgb);
  for (int i = 0; i < len; ++i) {
    if (gxplane_putchar_yx(n, y, x + i, ' ') < 0) {
      return -1;
    }
  }
  gxplane_set_bg_default(n);
  return 0;
}

int draw_scene(gxplane* n) {
  if (fill(n, 0, 0, 4, 0xff8000) || fill(n, 1, 0, 4, 0xff8000)) {
    return -1;
  }
  for (int i = 0; i < 8; ++i) {
    if (fill(n, 3, i * 4, 4, BARS[i])) {
      return -1;
    }
  }
  gxplane_set_fg_rgb(n, 0xffff00);
  const struct {
    const char* word;
    unsigned style;
  } words[] = {{"bold", GXSTYLE_BOLD}, {"italic", GXSTYLE_ITALIC}, {"under", GXSTYLE_UNDERLINE}};
  int x = 0;
  for (const auto& w : words) {
    gxplane_set_styles(n, w.style);
    if (gxplane_putstr_yx(n, 5, x, w.word) < 0) {
      return -1;
    }
    x += static_cast<int>(strlen(w.word)) + 1;
  }
  gxplane_set_styles(n, 0);
  gxplane_set_fg_default(n);
  uint64_t channels = 0;
  gxchannels_set_fg_rgb8(&channels, 0x00, 0xff, 0xff);
  if (gxplane_cursor_move_yx(n, 7, 2) || gxplane_rounded_box(n, 0, channels, 11, 21, 0) < 0) {
    return -1;
  }
  gxplane_set_bg_palindex(n, PALETTE_ENTRY);
  for (int i = 0; i < 4; ++i) {
    if (gxplane_putchar_yx(n, 13, i, ' ') < 0) {
      return -1;
    }
  }
  gxplane_set_bg_default(n);
  return 0;
}

int change_palette(glyphane* gx) {
  gxpalette* p = gxpalette_new(gx);
  if (p == nullptr) {
    return -1;
  }
  gxpalette_set_rgb8(p, PALETTE_ENTRY, PALETTE_NEW[0], PALETTE_NEW[1], PALETTE_NEW[2]);
  const int r = gxpalette_use(gx, p);
  gxpalette_free(p);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: realterm DIR\n");
    return 64;
  }
  report_dir = argv[1];
  wait_for_settled_size();
  put_file("stty-before", stty_g());
  // The normal screen's mark, which stop must bring back.
  printf("\x1b[H\x1b[2J\x1b[48;2;255;0;255m      \x1b[0m\n");
  fflush(stdout);
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    put_file("info", "failed\n");
    return 2;
  }
  unsigned pxy = 0, pxx = 0, celly = 0, cellx = 0;
  gxplane* stdn = glyphane_stdplane(gx);
  gxplane_pixel_geom(stdn, &pxy, &pxx, &celly, &cellx, nullptr, nullptr);
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(stdn, &rows, &cols);
  char* name = glyphane_detected_terminal(gx);
  char info[512];
  snprintf(info, sizeof(info),
           "kind %d\nname %s\npixels %ux%u\ncell %ux%u\ncells %ux%u\npalette %d\nkbd %u\n"
           "bitmaps %d\n",
           gx->tcache.qterm, name ? name : "(none)", gx->tcache.pixy, gx->tcache.pixx, celly, cellx,
           rows, cols, glyphane_canchangecolor(gx), gx->tcache.kbdlevel,
           glyphane_check_pixel_support(gx));
  free(name);
  if (draw_scene(stdn) || glyphane_render(gx) || glyphane_mice_enable(gx, GXMICE_BUTTONS)) {
    glyphane_stop(gx);
    put_file("info", "failed to draw\n");
    return 3;
  }
  put_file("info", info);
  put_file("ready", "");
  std::string events;
  bool quit = false;
  while (!quit) {
    const timespec deadline = deadline_in_ms(20);
    gxinput ni;
    const uint32_t id = glyphane_get(gx, &deadline, &ni);
    char cmd = take_command();
    if (id == static_cast<uint32_t>(-1) || id == GXKEY_EOF) {
      break;
    }
    if (id) {
      char line[96];
      snprintf(line, sizeof(line), "0x%x a%d s%d c%d t%d y%d x%d\n", id, ni.alt, ni.shift, ni.ctrl,
               static_cast<int>(ni.evtype), ni.y, ni.x);
      events += line;
      put_file("events", events);
      const bool press = ni.evtype != GXTYPE_RELEASE && ni.evtype != GXTYPE_REPEAT;
      if (press && !ni.alt && !ni.ctrl && (id == 'p' || id == 'q')) {
        cmd = static_cast<char>(id);
      }
    }
    if (cmd == 'p') {
      if (change_palette(gx) || glyphane_render(gx)) {
        put_file("palette", "failed\n");
      } else {
        put_file("palette", "");
      }
    } else if (cmd == 'q') {
      quit = true;
    }
  }
  const int stopped = glyphane_stop(gx);
  // What stop left: the normal screen (its mark above), and a cell in palette entry 1, which
  // shows the terminal's own colour once the palette is reset.
  printf("\x1b[3;1H\x1b[41m    \x1b[0m\n");
  fflush(stdout);
  put_file("stty-after", stty_g());
  put_file("stopped", stopped ? "failed\n" : "");
  // Held until the test has looked at the screen and kills the terminal.
  for (int i = 0; i < 600; ++i) {
    usleep(50000);
  }
  return 0;
}
