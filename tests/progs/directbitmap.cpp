// directbitmap: the program the real-terminal test of direct mode's bitmaps runs in xterm as a
// VT340. On a cleared screen it writes a mark, then from row 21 a bitmap of six flat blocks,
// centred, which needs four lines scrolled first, and two green cells where the cursor ends;
// then it waits for the test and stops.
//
//   directbitmap DIR
//
// Files in DIR (each written whole, then renamed into place): "drawn" (the cursor after the
// bitmap, "at ROW COL"; "failed ..." when a step failed), "stopped". The test asks for the
// stop with a file "cmd" holding 'q', which the program removes.
//
// The scene, in cells (row, column), before the scroll:
//   (4,0)-(5,3)   background 0xff8000: the mark the test finds the cell grid by
//   (21,30)       the bitmap, 120x78 pixels: six blocks of 40x39, three across and two down
//                 (BLOCKS below), 6x20 cells of 13x6 pixels; drawn at row 17 once the screen
//                 scrolled 4 lines, the cursor then on row 23, column 30
//   cursor        two cells of background 0x00ff00
#include <glyphane/direct.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reports.h"

namespace {

constexpr uint32_t BLOCKS[] = {0x2060e0, 0xe06020, 0x60a060, 0xa0e020, 0xe0e0e0, 0x20a0a0};
constexpr int kRows = 78;
constexpr int kCols = 120;

// The next command from DIR/cmd, waiting at most a minute; 0 without one.
char wait_command() {
  const std::string path = report_dir + "/cmd";
  for (int i = 0; i < 6000; ++i) {
    if (FILE* fp = fopen(path.c_str(), "r")) {
      const int c = fgetc(fp);
      fclose(fp);
      unlink(path.c_str());
      if (c != EOF) {
        return static_cast<char>(c);
      }
    }
    usleep(10000);
  }
  return 0;
}

std::vector<uint32_t> image() {
  std::vector<uint32_t> px(static_cast<size_t>(kRows) * kCols);
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      const uint32_t rgb = BLOCKS[(y / 39) * 3 + x / 40];
      // Bytes R, G, B, A in memory.
      px[static_cast<size_t>(y) * kCols + x] =
          (rgb >> 16) | (rgb & 0xff00u) | (rgb & 0xffu) << 16 | 0xff000000u;
    }
  }
  return px;
}

// Cells of background rgb at the cursor, the default background after them: lines the
// terminal scrolls in take the background in effect.
int paint(gxdirect* d, int cells, uint32_t rgb) {
  uint64_t channels = 0;
  gxchannels_set_bg_rgb(&channels, rgb);
  return gxdirect_putstr(d, channels, std::string(cells, ' ').c_str()) < 0 ||
                 gxdirect_set_bg_default(d)
             ? -1
             : 0;
}

// The scene; "" or what failed.
std::string draw(gxdirect* d) {
  if (gxdirect_check_pixel_support(d) != 1) {
    return "no bitmaps";
  }
  if (gxdirect_cursor_move_yx(d, 4, 0) || paint(d, 4, 0xff8000) ||
      gxdirect_cursor_move_yx(d, 5, 0) || paint(d, 4, 0xff8000)) {
    return "the mark";
  }
  const std::vector<uint32_t> px = image();
  gxvisual* v = gxvisual_from_rgba(px.data(), kRows, kCols * 4, kCols);
  gxvisual_options o{};
  o.blitter = GXBLIT_PIXEL;
  o.flags = GXVISUAL_OPTION_NODEGRADE;
  gxdirectv* f = v ? gxdirectf_render(d, v, &o) : nullptr;
  gxvisual_destroy(v);
  if (f == nullptr || gxdirect_cursor_move_yx(d, 21, 0) ||
      gxdirect_raster_frame(d, f, GXALIGN_CENTER)) {
    return "the bitmap";
  }
  unsigned y = 0;
  unsigned x = 0;
  if (gxdirect_cursor_yx(d, &y, &x) || paint(d, 2, 0x00ff00) || gxdirect_flush(d)) {
    return "the cursor";
  }
  return "at " + std::to_string(y) + " " + std::to_string(x);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: directbitmap DIR\n");
    return 64;
  }
  report_dir = argv[1];
  wait_for_settled_size();
  gxdirect* d = gxdirect_core_init(nullptr, nullptr, 0);
  if (d == nullptr) {
    put_file("drawn", "failed to start\n");
    return 2;
  }
  const std::string drawn = gxdirect_clear(d) ? "clear" : draw(d);
  put_file("drawn", drawn.rfind("at ", 0) == 0 ? drawn : "failed: " + drawn);
  (void)wait_command();
  const int stopped = gxdirect_stop(d);
  put_file("stopped", stopped ? "failed\n" : "");
  for (int i = 0; i < 600; ++i) {
    usleep(50000);
  }
  return 0;
}
