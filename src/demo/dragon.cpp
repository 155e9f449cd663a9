// dragon.cpp: demo d, the dragon curve drawn pixel by pixel into a visual by an L-system of
// growing depth, each depth blitted over the screen, until a deeper curve sets no more
// pixels than the one before.
#include <cstdlib>
#include <cstring>

#include "demo.h"

namespace {

// The turtle.
int dx, dy;
int x, y;

// 'F' draws one pixel and steps; '+' and '-' turn; X and Y expand below depth 1.
int dragonmayer(gxvisual* v, const char* str, int depth) {
  int total = 0;
  for (char c; (c = *str); ++str) {
    switch (c) {
      case '+': {
        const int t = dx;
        dx = dy;
        dy = -t;
        break;
      }
      case '-': {
        const int t = dx;
        dx = -dy;
        dy = t;
        break;
      }
      case 'F':
        if (gxvisual_set_yx(v, static_cast<unsigned>(y), static_cast<unsigned>(x),
                            dragon_pixel(depth)) == 0) {
          ++total;
        }
        x += dx;
        y += dy;
        break;
      case 'X':
      case 'Y':
        if (depth > 1) {
          const int r = dragonmayer(v, c == 'X' ? "X+YF+" : "-FX-Y", depth - 1);
          if (r < 0) {
            return r;
          }
          total += r;
        }
        break;
      default:
        return -1;
    }
  }
  return total;
}

}  // namespace

dragon_start dragon_turtle_start(int h, int w) {
  dragon_start s{};
  if (w < h) {
    s.dy = 0;
    s.dx = 1;
  } else {
    s.dy = 1;
    s.dx = 0;
  }
  s.y = h / 3;
  s.x = w / 2;
  return s;
}

uint32_t dragon_pixel(int depth) {
  // Red only while the value is a byte: from depth 12 on it would be negative, and the pixel
  // is then opaque black.
  const int red = (11 - depth) * 16;
  const uint32_t r = red >= 0 && red <= 255 ? static_cast<uint32_t>(red) : 0;
  const unsigned char px[4] = {static_cast<unsigned char>(r), 0, 0, 255};
  uint32_t pixel;
  memcpy(&pixel, px, sizeof(pixel));  // memory order red, green, blue, alpha
  return pixel;
}

int dragon_demo(glyphane* gx) {
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(stdn, &rows, &cols);
  const int h = 3 * static_cast<int>(rows) - 1;
  const int w = 2 * static_cast<int>(cols);
  auto* rgba = static_cast<uint32_t*>(calloc(static_cast<size_t>(h) * w, sizeof(uint32_t)));
  if (rgba == nullptr) {
    return -1;
  }
  gxvisual* v = gxvisual_from_rgba(rgba, h, w * 4, w);
  free(rgba);
  if (v == nullptr) {
    return -1;
  }
  const timespec period = ns_to_ts(demodelay_ns() / 8);
  int lastcount = -1;
  for (int depth = 1;; ++depth) {
    const dragon_start s = dragon_turtle_start(h, w);
    dx = s.dx;
    dy = s.dy;
    x = s.x;
    y = s.y;
    const int count = dragonmayer(v, "FX", depth);
    if (count < 0) {
      gxvisual_destroy(v);
      return count;
    }
    gxvisual_options vopts{};
    vopts.n = stdn;
    vopts.scaling = GXSCALE_STRETCH;
    vopts.y = 1;
    if (gxvisual_blit(gx, v, &vopts) == nullptr) {
      gxvisual_destroy(v);
      return -1;
    }
    int r = demo_render(gx);
    if (r == 0) {
      r = demo_nanosleep(gx, &period);
    }
    if (r) {
      gxvisual_destroy(v);
      return r;
    }
    if (count == lastcount) {
      gxvisual_destroy(v);
      return 0;
    }
    lastcount = count;
  }
}
