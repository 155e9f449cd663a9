// directlines: a test program that writes through direct mode in the terminal's normal output,
// or plainly when direct mode cannot start (output to a file or a pipe).
//
//   directlines print           styled lines, a box and a gradient line, then stops
//   directlines pushpop         "start", then "away" and "back" around a saved cursor
//   directlines read REPORT     reads lines after the prompt "> " until the input ends,
//                               writing each to REPORT followed by a newline, then "END"
//
// Exit status: 0, or 2 when reading could not start.
#include <glyphane/direct.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint64_t rgb_pair(unsigned fg, unsigned bg) {
  uint64_t c = 0;
  gxchannels_set_fg_rgb(&c, fg);
  gxchannels_set_bg_rgb(&c, bg);
  return c;
}

int print(gxdirect* d) {
  if (d == nullptr) {
    printf("plain: red\nplain: bold\nplain: end\n");
    return 0;
  }
  uint64_t red = 0;
  gxchannels_set_fg_rgb(&red, 0xff0000);
  gxdirect_putstr(d, red, "red");
  gxdirect_putstr(d, 0, " plain\n");
  gxdirect_on_styles(d, GXSTYLE_BOLD);
  gxdirect_putstr(d, rgb_pair(0x00ff00, 0x000080), "bold");
  gxdirect_off_styles(d, GXSTYLE_BOLD);
  gxdirect_putstr(d, 0, "\n");
  gxdirect_rounded_box(d, rgb_pair(0xff0000, 0), rgb_pair(0x00ff00, 0), rgb_pair(0x0000ff, 0),
                       rgb_pair(0xffffff, 0), 3, 6, 0);
  gxdirect_putstr(d, 0, "\n");
  uint64_t from = 0;
  uint64_t to = 0;
  gxchannels_set_fg_rgb(&from, 0x000000);
  gxchannels_set_fg_rgb(&to, 0xff0000);
  gxdirect_hline_interp(d, "#", 8, from, to);
  gxdirect_putstr(d, 0, "\nend\n");
  return gxdirect_stop(d) ? 1 : 0;
}

int pushpop(gxdirect* d) {
  if (d == nullptr) {
    return 2;
  }
  gxdirect_putstr(d, 0, "start\n");
  gxdirect_cursor_push(d);
  gxdirect_cursor_right(d, 5);
  gxdirect_putstr(d, 0, "away");
  gxdirect_cursor_pop(d);
  gxdirect_cursor_down(d, 2);
  gxdirect_cursor_right(d, 3);
  gxdirect_putstr(d, 0, "back\n");
  return gxdirect_stop(d) ? 1 : 0;
}

int read(gxdirect* d, const char* report) {
  FILE* out = fopen(report, "w");
  if (out == nullptr || d == nullptr) {
    if (out) {
      fputs("NOSTART\n", out);
      fclose(out);
    }
    gxdirect_stop(d);
    return 2;
  }
  while (char* line = gxdirect_readline(d, "> ")) {
    fprintf(out, "%s\n", line);
    fflush(out);
    free(line);
  }
  fputs("END\n", out);
  fclose(out);
  return gxdirect_stop(d) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: directlines print | read REPORT\n");
    return 64;
  }
  gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);
  if (strcmp(argv[1], "print") == 0) {
    return print(d);
  }
  if (strcmp(argv[1], "pushpop") == 0) {
    return pushpop(d);
  }
  if (strcmp(argv[1], "read") == 0 && argc > 2) {
    return read(d, argv[2]);
  }
  gxdirect_stop(d);
  return 64;
}
