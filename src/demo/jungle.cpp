// jungle.cpp: demo j, an embedded 640 x 480 picture of palette indices drawn with upper
// half blocks, animated by rotating ranges of palette entries (colour cycling: falling
// rain). The picture and its palette are generated into demotables.h. It runs only where
// the terminal can change palette entries.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "demo.h"
#include "demotables.h"

namespace {

constexpr int ORIGWIDTH = 640;
constexpr int ORIGHEIGHT = 480;
constexpr size_t PIXELS = static_cast<size_t>(ORIGWIDTH) * ORIGHEIGHT;
constexpr uint64_t FRAME_NS = 33333333;  // 30 frames a second
static_assert(std::size(jungle_palette) == 256 * 3 + 1);

// The cycling ranges of palette indices, first and last inclusive.
constexpr int sets[][2] = {{141, 145}, {146, 150}, {151, 155}, {156, 160}, {161, 165},
                           {166, 170}, {171, 175}, {190, 194}, {195, 199}, {200, 204},
                           {205, 209}, {210, 214}, {215, 219}};

gxpalette* load_palette(glyphane* gx) {
  gxpalette* p = gxpalette_new(gx);
  if (p == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < 256; ++i) {
    (void)gxpalette_set_rgb8(p, i, jungle_palette[i * 3], jungle_palette[i * 3 + 1],
                             jungle_palette[i * 3 + 2]);
  }
  if (gxpalette_use(gx, p)) {
    gxpalette_free(p);
    return nullptr;
  }
  return p;
}

// In each range every entry takes its predecessor's colour, the first the last's.
void cycle_palettes(gxpalette* p) {
  for (const auto& s : sets) {
    const uint32_t last = p->chans[s[1]];
    for (int i = s[1]; i > s[0]; --i) {
      p->chans[i] = p->chans[i - 1];
    }
    p->chans[s[0]] = last;
  }
}

int draw_picture(gxplane* n, const unsigned char* pixels) {
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(n, &urows, &ucols);
  const int rows = static_cast<int>(urows);
  const jungle_sampling g = jungle_geometry(rows, static_cast<int>(ucols));
  gxplane_erase(n);
  for (int y = 0; y < ORIGHEIGHT; y += 2 * g.v) {
    const int row = y / (2 * g.v) + 2;
    if (row >= rows) {
      break;
    }
    if (gxplane_cursor_move_yx(n, row, g.margin)) {
      return -1;
    }
    for (int x = 1; x < ORIGWIDTH; x += g.u) {
      const unsigned top = pixels[static_cast<size_t>(y) * ORIGWIDTH + x];
      const unsigned bottom =
          y + g.v < ORIGHEIGHT ? pixels[static_cast<size_t>(y + g.v) * ORIGWIDTH + x] : 0;
      (void)gxplane_set_fg_palindex(n, top);
      (void)gxplane_set_bg_palindex(n, bottom);
      if (gxplane_putstr(n, "▀") <= 0) {
        return -1;
      }
    }
  }
  return 0;
}

}  // namespace

jungle_sampling jungle_geometry(int rows, int cols) {
  jungle_sampling g{};
  // The picture's rows spread over the screen's rows from row 2 on, two pixels a cell;
  // rounding up keeps the last sampled row on the screen.
  const int pixrows = 2 * rows - 2;
  g.v = pixrows > 0 ? (ORIGHEIGHT + pixrows - 1) / pixrows : ORIGHEIGHT;
  g.u = ORIGWIDTH / cols + (ORIGWIDTH % cols ? 1 : 0);
  g.margin = (cols - ORIGWIDTH / g.u) / 2;
  return g;
}

int jungle_unpack(const unsigned char* in, size_t inlen, unsigned char* out, size_t outlen) {
  size_t i = 0, o = 0;
  while (o < outlen && i < inlen) {
    const unsigned h = in[i++];
    if (h > 128) {
      if (i >= inlen) {
        break;
      }
      // a repeat of 257 - h, cut to the room left
      size_t run = 257 - h;
      run = run > outlen - o ? outlen - o : run;
      memset(out + o, in[i++], run);
      o += run;
    } else if (h < 128) {
      // a literal run of h + 1, cut to what is left of both
      size_t run = h + 1;
      run = run > outlen - o ? outlen - o : run;
      run = run > inlen - i ? inlen - i : run;
      memcpy(out + o, in + i, run);
      o += run;
      i += run;
    }
    // 128 is skipped
  }
  return o == outlen ? 0 : -1;
}

int jungle_demo(glyphane* gx) {
  if (!glyphane_canchangecolor(gx) || !glyphane_canutf8(gx)) {
    return 0;
  }
  const uint64_t start = now_ns();
  gxpalette* pal = load_palette(gx);
  if (pal == nullptr) {
    return -1;
  }
  auto* pixels = static_cast<unsigned char*>(malloc(PIXELS));
  if (pixels == nullptr || jungle_unpack(junglerain, std::size(junglerain), pixels, PIXELS) ||
      draw_picture(glyphane_stdplane(gx), pixels)) {
    free(pixels);
    gxpalette_free(pal);
    return -1;
  }
  free(pixels);
  int ret = 0;
  const uint64_t span = 5 * demodelay_ns();
  for (uint64_t k = 0;; ++k) {
    if ((ret = demo_render(gx)) != 0) {
      break;
    }
    const uint64_t due = start + k * FRAME_NS;
    if (now_ns() < due && (ret = demo_nanosleep_abstime_ns(gx, due)) != 0) {
      break;
    }
    cycle_palettes(pal);
    (void)gxpalette_use(gx, pal);
    if (now_ns() - start >= span) {
      break;
    }
  }
  gxpalette_free(pal);
  return ret;
}
