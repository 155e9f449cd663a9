// bitmaps: the program the real-terminal bitmap tests run in xterm, kitty, mlterm and foot.
// It starts a context (installing another kitty level when asked), draws a generated image
// as a bitmap, covers one of its cells with a green plane, moves the plane away, and stops,
// writing a marker file after each frame and waiting for the test between them.
//
//   bitmaps DIR [static|selfref|cells]
//
// "cells" (for tmux, which has no pixel back end) lets the pixel blit degrade to a cell
// blitter, and waits for a command 'g' before it starts, so that the test can watch every
// byte the program writes.
//
// Files in DIR (each written whole, then renamed into place): "info" (what start-up found:
// "bitmaps N", "cell HxW"), "frame-0", "frame-1", "frame-2" (each frame is on the screen),
// "stopped". The test asks for the next step with a file "cmd" holding 'n' (next frame) or
// 'q' (stop), which the program removes.
//
// The scene, in cells (row, column), on a black background:
//   (0,0)-(1,3)   background 0xff8000: the mark the test finds the cell grid by
//   (2,3)         the image, 120x80 pixels, drawn unscaled: on its left six flat blocks of
//                 20x40 pixels, three across and two down (BLOCKS below), on its right a
//                 gradient from red at the top to blue at the bottom. The blocks' colours share no
//                 coarse sixel key (the top two bits of each channel) with each other or with the
//                 gradient.
//   frame 1       a 1x1 plane of background 0x00ff00 over cell (3,4), the image's cell (1,1)
//   frame 2       the plane moved to (12,40), away from the image
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "reports.h"
#include "termdesc.h"

namespace {

constexpr uint32_t BLOCKS[] = {0x2060e0, 0xe06020, 0x60a060, 0xa0e020, 0xe0e0e0, 0x20a0a0};
constexpr int kRows = 80;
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

uint32_t pixel(uint32_t rgb) {
  return (rgb >> 16) | (rgb & 0xff00u) | (rgb & 0xffu) << 16 | 0xff000000u;
}

std::vector<uint32_t> image() {
  std::vector<uint32_t> px(static_cast<size_t>(kRows) * kCols);
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      uint32_t rgb;
      if (x < 60) {
        rgb = BLOCKS[(y / 40) * 3 + x / 20];
      } else {
        const int b = y * 255 / (kRows - 1);
        rgb = static_cast<uint32_t>(255 - b) << 16 | static_cast<uint32_t>(b);
      }
      px[static_cast<size_t>(y) * kCols + x] = pixel(rgb);
    }
  }
  return px;
}

int fill(gxplane* n, int y, int x, int rows, int cols, uint32_t rgb) {
  gxplane_set_bg_rgb(n, rgb);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (gxplane_putchar_yx(n, y + r, x + c, ' ') < 0) {
        return -1;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bitmaps DIR [static|selfref|cells]\n");
    return 64;
  }
  report_dir = argv[1];
  wait_for_settled_size();
  const bool cells = argc > 2 && strcmp(argv[2], "cells") == 0;
  if (cells && wait_command() != 'g') {
    return 5;
  }
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    put_file("info", "failed\n");
    return 2;
  }
  if (argc > 2 && !cells) {
    const gxpixelimpl_e impl =
        strcmp(argv[2], "static") == 0 ? GXPIXEL_KITTY_STATIC : GXPIXEL_KITTY_SELFREF;
    if (install_pixel_backend(&gx->tcache, impl, false)) {
      glyphane_stop(gx);
      put_file("info", "failed to install the level\n");
      return 3;
    }
  }
  gxplane* std = glyphane_stdplane(gx);
  uint64_t base = 0;
  gxchannels_set_bg_rgb(&base, 0);
  gxchannels_set_fg_rgb(&base, 0);
  gxplane_set_base(std, " ", 0, base);
  unsigned celly = 0, cellx = 0;
  gxplane_pixel_geom(std, nullptr, nullptr, &celly, &cellx, nullptr, nullptr);
  char info[128];
  snprintf(info, sizeof(info), "bitmaps %d\ncell %ux%u\n", glyphane_check_pixel_support(gx), celly,
           cellx);
  const std::vector<uint32_t> px = image();
  gxvisual* v = gxvisual_from_rgba(px.data(), kRows, kCols * 4, kCols);
  gxvisual_options vo{};
  vo.n = std;
  vo.flags = GXVISUAL_OPTION_CHILD_PLANE | (cells ? 0 : GXVISUAL_OPTION_NODEGRADE);
  vo.y = 2;
  vo.x = 3;
  vo.blitter = GXBLIT_PIXEL;
  gxplane* bmap = v ? gxvisual_blit(gx, v, &vo) : nullptr;
  gxvisual_destroy(v);
  gxplane_options po{};
  po.rows = 1;
  po.cols = 1;
  po.y = 3;
  po.x = 4;
  gxplane* cover = nullptr;
  if (bmap == nullptr || fill(std, 0, 0, 2, 4, 0xff8000) || glyphane_render(gx)) {
    glyphane_stop(gx);
    put_file("info", "failed to draw\n");
    return 4;
  }
  put_file("info", info);
  put_file("frame-0", "");
  bool ok = true;
  for (int frame = 1; frame <= 2 && ok; ++frame) {
    ok = wait_command() == 'n';
    if (!ok) {
      break;
    }
    if (frame == 1) {
      cover = gxplane_create(std, &po);
      ok = cover != nullptr && fill(cover, 0, 0, 1, 1, 0x00ff00) == 0;
    } else {
      ok = gxplane_move_yx(cover, 12, 40) == 0;
    }
    ok = ok && glyphane_render(gx) == 0;
    put_file(frame == 1 ? "frame-1" : "frame-2", ok ? "" : "failed\n");
  }
  if (ok) {
    (void)wait_command();
  }
  const int stopped = glyphane_stop(gx);
  put_file("stopped", stopped ? "failed\n" : "");
  for (int i = 0; i < 600; ++i) {
    usleep(50000);
  }
  return 0;
}
