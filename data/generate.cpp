// generate.cpp: writes the project's images into a data directory at build time, with
// OpenImageIO. One generator for every image the programs read, each drawn from code
// (shapes, noise, flat-colour maps, lettering in the project's own block letters) with a
// fixed seed, so that every build writes the same pictures:
//   glyphane-generate DIR
// The table at the end names each file with what it shows and what its reader relies on.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "artsource.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ==== pixels ====

struct Rgb {
  double r, g, b;  // 0..255
};

Rgb mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

uint8_t byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

// RGBA, row by row. Written with 3 channels (the alpha dropped) or 4.
struct Image {
  int w, h;
  std::vector<uint8_t> px;
  Image(int width, int height, Rgb fill = {0, 0, 0}, uint8_t alpha = 255)
      : w(width), h(height), px(static_cast<size_t>(width) * height * 4) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        set(x, y, fill, alpha);
      }
    }
  }
  uint8_t* at(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  void set(int x, int y, Rgb c, uint8_t a = 255) {
    if (!inside(x, y)) {
      return;
    }
    uint8_t* p = at(x, y);
    p[0] = byte(c.r);
    p[1] = byte(c.g);
    p[2] = byte(c.b);
    p[3] = a;
  }
  Rgb get(int x, int y) const {
    const uint8_t* p = at(x, y);
    return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
  }
  // Paints c over the pixel with coverage k (0..1), keeping its alpha.
  void blend(int x, int y, Rgb c, double k) {
    if (inside(x, y)) {
      uint8_t* p = at(x, y);
      const Rgb m = mix(get(x, y), c, k);
      p[0] = byte(m.r);
      p[1] = byte(m.g);
      p[2] = byte(m.b);
    }
  }
};

// ==== randomness: a fixed-seed generator and value noise over a hashed lattice ====

struct Rng {
  uint64_t s;
  uint64_t next() {  // splitmix64
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

double lattice(int x, int y, uint32_t seed) {
  uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(x)) * 0x8da6b343ull ^
               static_cast<uint64_t>(static_cast<uint32_t>(y)) * 0xd8163841ull ^
               static_cast<uint64_t>(seed) * 0xcb1ab31full;
  Rng r{h};
  return r.uniform();
}

double smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise in 0..1.
double noise(double x, double y, uint32_t seed) {
  const int ix = static_cast<int>(std::floor(x));
  const int iy = static_cast<int>(std::floor(y));
  const double fx = smooth(x - ix), fy = smooth(y - iy);
  const double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  const double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Fractal noise in about 0..1: octaves of halving amplitude and doubling frequency.
double fbm(double x, double y, int octaves, uint32_t seed) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * noise(x, y, seed + static_cast<uint32_t>(o) * 101);
    norm += amp;
    amp *= 0.5;
    x *= 2.03;
    y *= 2.03;
  }
  return sum / norm;
}

// ==== shapes ====

void fill_rect(Image& img, int x0, int y0, int x1, int y1, Rgb c, uint8_t a = 255) {
  for (int y = std::max(y0, 0); y < std::min(y1, img.h); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, img.w); ++x) {
      img.set(x, y, c, a);
    }
  }
}

void fill_circle(Image& img, double cx, double cy, double r, Rgb c, uint8_t a = 255) {
  for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r) + 1; ++y) {
    for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r) + 1; ++x) {
      if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) {
        img.set(x, y, c, a);
      }
    }
  }
}

// An anti-aliased ring (line width w) of radius r.
void ring(Image& img, double cx, double cy, double r, double w, Rgb c) {
  for (int y = static_cast<int>(cy - r - w); y <= static_cast<int>(cy + r + w) + 1; ++y) {
    for (int x = static_cast<int>(cx - r - w); x <= static_cast<int>(cx + r + w) + 1; ++x) {
      const double d = std::fabs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r);
      img.blend(x, y, c, w / 2 + 0.5 - d);
    }
  }
}

// An anti-aliased segment of width w.
void line(Image& img, double x0, double y0, double x1, double y1, double w, Rgb c) {
  const int minx = static_cast<int>(std::min(x0, x1) - w) - 1;
  const int maxx = static_cast<int>(std::max(x0, x1) + w) + 1;
  const int miny = static_cast<int>(std::min(y0, y1) - w) - 1;
  const int maxy = static_cast<int>(std::max(y0, y1) + w) + 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double len2 = dx * dx + dy * dy;
  for (int y = miny; y <= maxy; ++y) {
    for (int x = minx; x <= maxx; ++x) {
      const double px = x + 0.5 - x0, py = y + 0.5 - y0;
      const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
      const double d = std::hypot(px - t * dx, py - t * dy);
      img.blend(x, y, c, w / 2 + 0.5 - d);
    }
  }
}

struct Pt {
  double x, y;
};

// Even-odd rule over the polygon's edges.
bool in_polygon(const std::vector<Pt>& p, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    if ((p[i].y > y) != (p[j].y > y) &&
        x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x) {
      in = !in;
    }
  }
  return in;
}

void fill_polygon(Image& img, const std::vector<Pt>& p, Rgb c, uint8_t a = 255) {
  double minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
  for (const Pt& q : p) {
    minx = std::min(minx, q.x);
    maxx = std::max(maxx, q.x);
    miny = std::min(miny, q.y);
    maxy = std::max(maxy, q.y);
  }
  for (int y = static_cast<int>(miny); y <= static_cast<int>(maxy); ++y) {
    for (int x = static_cast<int>(minx); x <= static_cast<int>(maxx); ++x) {
      if (in_polygon(p, x + 0.5, y + 0.5)) {
        img.set(x, y, c, a);
      }
    }
  }
}

// ==== lettering: the project's block letters, each block a square of `block` pixels ====

const artsource::Letter* letter_of(char c) {
  for (const artsource::Letter& l : artsource::letters) {
    if (l.c == c) {
      return &l;
    }
  }
  return nullptr;
}

int text_width(std::string_view text, int block) {
  return static_cast<int>(text.size()) * 6 * block - block;
}

void draw_text(Image& img, int x0, int y0, std::string_view text, int block, Rgb c) {
  for (size_t i = 0; i < text.size(); ++i) {
    const artsource::Letter* l = letter_of(text[i]);
    for (int row = 0; row < 5 && l; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (l->rows[row][col] == '#') {
          const int x = x0 + (static_cast<int>(i) * 6 + col) * block;
          fill_rect(img, x, y0 + row * block, x + block, y0 + (row + 1) * block, c);
        }
      }
    }
  }
}

void draw_text_centred(Image& img, int y0, std::string_view text, int block, Rgb c) {
  draw_text(img, (img.w - text_width(text, block)) / 2, y0, text, block, c);
}

// ==== the pictures ====

// glyphane.png: the logo, 4:1, a rounded gradient plate (its corners and edge partly
// transparent) carrying the name.
uint8_t plate_alpha(int x, int y, int w, int h, int radius) {
  const int cx = x < radius ? radius : x >= w - radius ? w - radius - 1 : x;
  const int cy = y < radius ? radius : y >= h - radius ? h - radius - 1 : y;
  const double d = std::hypot(x - cx, y - cy);
  const double a = (radius - d) / 2.0;
  return static_cast<uint8_t>(a >= 1 ? 255 : a <= 0 ? 0 : a * 255);
}

Image logo() {
  Image img(512, 128);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const Rgb c{0x19 + (0xdb - 0x19) * static_cast<double>(x) / img.w,  // midnight to magenta
                  0x19 + (0x88 - 0x19) * static_cast<double>(y) / img.h,
                  0x70 + (0x8e - 0x70) * static_cast<double>(x) / img.w};
      img.set(x, y, c, plate_alpha(x, y, img.w, img.h, 27));
    }
  }
  draw_text_centred(img, (img.h - 50) / 2, "GLYPHANE", 10, {255, 255, 255});
  return img;
}

// spaceship.png: a ship pointing up, fully opaque, on alpha 0.
Image spaceship() {
  Image img(128, 128, {0, 0, 0}, 0);
  const Rgb hull{200, 205, 215}, wing{120, 125, 150}, stripe{200, 40, 50};
  fill_polygon(img, {{64, 100}, {8, 104}, {8, 96}, {64, 44}, {120, 96}, {120, 104}}, wing);
  fill_polygon(img, {{64, 58}, {22, 97}, {26, 99}, {64, 66}, {102, 99}, {106, 97}}, stripe);
  fill_polygon(img, {{64, 112}, {42, 122}, {46, 108}, {64, 96}, {82, 108}, {86, 122}}, wing);
  // The fuselage, shaded across.
  for (int y = 6; y < 116; ++y) {
    const double t = (y - 6) / 110.0;
    const double halfw = 14 * std::sqrt(std::min(1.0, t * 3.0)) * (1 - 0.2 * t);
    for (int x = static_cast<int>(64 - halfw); x <= static_cast<int>(64 + halfw); ++x) {
      const double u = (x - 64) / (halfw + 1);
      img.set(x, y, scale(hull, 1.05 - 0.45 * u * u - 0.15 * u));
    }
  }
  fill_circle(img, 64, 40, 7, {60, 200, 255});
  fill_circle(img, 62, 38, 2.5, {210, 245, 255});
  for (int i = 0; i < 3; ++i) {  // the engines' flames
    const double cx = 52 + 12 * i;
    fill_polygon(img, {{cx - 5, 116}, {cx + 5, 116}, {cx, 127}}, {255, 150, 30});
    fill_polygon(img, {{cx - 2.5, 116}, {cx + 2.5, 116}, {cx, 122}}, {255, 240, 120});
  }
  return img;
}

// The turning cube: frame k of 24 turns it k/24 of a quarter turn (so the frames loop)
// about the vertical axis, tilted towards the viewer; its faces shaded blue by a light from
// the upper left, its edges lighter; outside it the background.
Image cube_frame(int k, Rgb bg, uint8_t bgalpha) {
  Image img(64, 40, bg, bgalpha);
  const double a = k * (kPi / 2) / 24.0;
  const double tilt = 0.45;
  const double s = 11.0;
  auto project = [&](double x, double y, double z, double* px, double* py, double* pz) {
    const double x1 = x * std::cos(a) + z * std::sin(a);
    const double z1 = -x * std::sin(a) + z * std::cos(a);
    const double y2 = y * std::cos(tilt) - z1 * std::sin(tilt);
    const double z2 = y * std::sin(tilt) + z1 * std::cos(tilt);
    *px = 32 + s * x1;
    *py = 20 - s * y2;
    *pz = z2;
  };
  struct Face {
    int v[4];
    double nx, ny, nz;
  };
  constexpr double c[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                              {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  const Face faces[6] = {{{0, 1, 2, 3}, 0, 0, -1}, {{5, 4, 7, 6}, 0, 0, 1},
                         {{4, 0, 3, 7}, -1, 0, 0}, {{1, 5, 6, 2}, 1, 0, 0},
                         {{3, 2, 6, 7}, 0, 1, 0},  {{4, 5, 1, 0}, 0, -1, 0}};
  double px[8], py[8], pz[8];
  for (int i = 0; i < 8; ++i) {
    project(c[i][0], c[i][1], c[i][2], &px[i], &py[i], &pz[i]);
  }
  for (const Face& f : faces) {
    double nx, ny, nz;
    project(f.nx, f.ny, f.nz, &nx, &ny, &nz);
    nx -= 32;
    ny = 20 - ny;
    if (nz <= 0) {  // faces away from the viewer, who looks from +z
      continue;
    }
    const double light = std::max(0.0, -0.5 * nx / s + 0.6 * ny / s + 0.6 * nz);
    const Rgb shade = scale(Rgb{40, 90, 230}, 0.35 + 0.65 * std::min(1.0, light));
    std::vector<Pt> quad;
    for (int v : f.v) {
      quad.push_back({px[v], py[v]});
    }
    fill_polygon(img, quad, shade);
    for (int i = 0; i < 4; ++i) {
      const int v0 = f.v[i], v1 = f.v[(i + 1) % 4];
      line(img, px[v0], py[v0], px[v1], py[v1], 1.0, {150, 190, 255});
    }
  }
  return img;
}

// covid19.jpg: shaded spheres, the largest studded with knobs, on a dark gradient.
Image spheres() {
  Image img(1024, 768);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      img.set(x, y, mix({10, 30, 40}, {40, 10, 50}, (x + y) / 1792.0));
    }
  }
  struct Sphere {
    double x, y, z, r;
    Rgb c;
  };
  std::vector<Sphere> balls = {{512, 384, 0, 220, {200, 60, 60}}};
  for (int i = 0; i < 24; ++i) {  // the knobs around the largest
    const double t = 2 * kPi * i / 24;
    balls.push_back({512 + 232 * std::cos(t), 384 + 232 * std::sin(t), 10, 22, {230, 170, 60}});
  }
  Rng rng{19};
  for (int i = 0; i < 14; ++i) {
    const double r = 30 + rng.uniform() * 70;
    balls.push_back({rng.uniform() * 1024, rng.uniform() * 768, -300 - rng.uniform() * 100, r,
                     mix({60, 120, 220}, {120, 220, 160}, rng.uniform())});
  }
  std::vector<double> depth(static_cast<size_t>(img.w) * img.h, -1e9);
  for (const Sphere& s : balls) {
    for (int y = static_cast<int>(s.y - s.r); y <= static_cast<int>(s.y + s.r); ++y) {
      for (int x = static_cast<int>(s.x - s.r); x <= static_cast<int>(s.x + s.r); ++x) {
        const double dx = (x - s.x) / s.r, dy = (y - s.y) / s.r;
        const double d2 = dx * dx + dy * dy;
        if (!img.inside(x, y) || d2 > 1) {
          continue;
        }
        const double dz = std::sqrt(1 - d2);
        const double z = s.z + dz * s.r;
        double& zb = depth[static_cast<size_t>(y) * img.w + x];
        if (z <= zb) {
          continue;
        }
        zb = z;
        // Light from the upper left, towards the viewer; a white highlight.
        const double lx = -0.45, ly = -0.55, lz = 0.7;
        const double diff = std::max(0.0, dx * lx + dy * ly + dz * lz);
        const double spec = std::pow(std::max(0.0, dz * (lz + 1) / std::sqrt(2 * (1 + lz)) +
                                                       (dx * lx + dy * ly) / std::sqrt(2 + 2 * lz)),
                                     40);
        img.set(x, y, mix(scale(s.c, 0.15 + 0.85 * diff), {255, 255, 255}, spec));
      }
    }
  }
  return img;
}

// Hue (0..1), saturation and value to RGB.
Rgb hsv(double h, double s, double v) {
  h = (h - std::floor(h)) * 6;
  const int i = static_cast<int>(h) % 6;
  const double f = h - std::floor(h);
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  const double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  return {rgb[i][0] * 255, rgb[i][1] * 255, rgb[i][2] * 255};
}

// atma.png: a colour wheel, hue round it and saturation out from its centre, its rim fading
// to transparent.
Image colour_wheel() {
  Image img(768, 768, {0, 0, 0}, 0);
  const double c = 384, radius = 376;
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const double dx = x + 0.5 - c, dy = y + 0.5 - c;
      const double r = std::hypot(dx, dy) / radius;
      if (r >= 1) {
        continue;
      }
      const double a = r < 0.9 ? 1.0 : (1 - r) / 0.1;
      img.set(x, y, hsv(std::atan2(dy, dx) / (2 * kPi) + 0.5, std::min(1.0, r * 1.1), 1.0),
              byte(a * 255));
    }
  }
  return img;
}

// fonts.jpg: a resolution chart: block letters from large to one pixel a block, line pairs
// from 8 pixels apart to 1, a star of 72 spokes and rings closing in.
Image resolution_chart() {
  Image img(1200, 800, {250, 250, 245});
  const Rgb ink{10, 10, 10};
  fill_rect(img, 0, 0, 1200, 6, ink);
  fill_rect(img, 0, 794, 1200, 800, ink);
  fill_rect(img, 0, 0, 6, 800, ink);
  fill_rect(img, 1194, 0, 1200, 800, ink);
  draw_text(img, 40, 30, "GLYPHANE RESOLUTION CHART", 6, ink);
  int y = 100;
  for (int block = 5; block >= 1; --block) {
    draw_text(img, 40, y, "THE QUICK BLUE CUBE TURNS 0123456789", block, ink);
    y += 8 * block + 12;
  }
  // Line pairs: groups of five bars, each bar and gap `gap` pixels wide.
  int x = 40;
  for (int gap = 8; gap >= 1; --gap) {
    for (int i = 0; i < 5; ++i) {
      fill_rect(img, x + 2 * i * gap, 420, x + (2 * i + 1) * gap, 560, ink);
      fill_rect(img, x, 580 + 2 * i * gap, x + 10 * gap, 580 + (2 * i + 1) * gap, ink);
    }
    x += 10 * gap + 16;
  }
  // The star.
  const double sx = 930, sy = 520, sr = 230;
  for (int yy = static_cast<int>(sy - sr); yy <= static_cast<int>(sy + sr); ++yy) {
    for (int xx = static_cast<int>(sx - sr); xx <= static_cast<int>(sx + sr); ++xx) {
      const double dx = xx + 0.5 - sx, dy = yy + 0.5 - sy;
      if (std::hypot(dx, dy) <= sr &&
          static_cast<int>(std::floor((std::atan2(dy, dx) + kPi) * 36 / kPi)) % 2 == 0) {
        img.set(xx, yy, ink);
      }
    }
  }
  for (int i = 0; i < 12; ++i) {
    ring(img, 520, 660, 8 + i * (10 - 0.6 * i), 1.5, ink);
  }
  return img;
}

// aidsrobots.jpeg: a Julia set, smoothly coloured by escape time; the inside deep blue.
Image julia() {
  Image img(1024, 1024);
  const double cr = -0.7269, ci = 0.1889;
  constexpr int kMax = 200;
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      double zr = (x - 512) / 400.0, zi = (y - 512) / 400.0;
      int n = 0;
      while (n < kMax && zr * zr + zi * zi < 64) {
        const double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        ++n;
      }
      if (n == kMax) {
        img.set(x, y, {10, 10, 60});
        continue;
      }
      const double mu = n + 1 - std::log2(std::log2(zr * zr + zi * zi) / 2);
      const double t = 3 * std::log(mu + 1);
      img.set(x, y,
              {127.5 + 127.5 * std::sin(t * 2.0 + 0.0), 127.5 + 127.5 * std::sin(t * 2.3 + 2.1),
               127.5 + 127.5 * std::sin(t * 2.7 + 4.2)});
    }
  }
  return img;
}

// eagles.png: a terrain map from fractal noise: sea, beaches, lowlands, hills and snow,
// lit from the north-west.
Image terrain() {
  Image img(1024, 576);
  std::vector<double> e(static_cast<size_t>(img.w) * img.h);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      e[static_cast<size_t>(y) * img.w + x] = fbm(x / 180.0, y / 180.0, 7, 1108);
    }
  }
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const double h = e[static_cast<size_t>(y) * img.w + x];
      Rgb c;
      if (h < 0.45) {
        c = mix({10, 30, 90}, {40, 110, 170}, h / 0.45);
      } else if (h < 0.47) {
        c = {210, 200, 150};
      } else if (h < 0.6) {
        c = mix({60, 140, 50}, {120, 150, 60}, (h - 0.47) / 0.13);
      } else if (h < 0.7) {
        c = mix({120, 110, 70}, {110, 90, 70}, (h - 0.6) / 0.1);
      } else {
        c = mix({170, 170, 170}, {250, 250, 255}, (h - 0.7) / 0.1);
      }
      if (h >= 0.45 && x > 0 && y > 0) {
        const double slope = (h - e[static_cast<size_t>(y - 1) * img.w + x - 1]) * 60;
        c = scale(c, std::clamp(1.0 + slope, 0.6, 1.3));
      }
      img.set(x, y, c);
    }
  }
  return img;
}

// lamepatents.jpg: a blueprint: a grid, a gear, a crank and their dimension lines, a title.
Image blueprint() {
  Image img(1024, 768, {20, 60, 140});
  // The grid faint and two pixels wide, so that it stays a grid when scaled down.
  const Rgb faint{28, 72, 155}, grid{40, 88, 175}, ink{235, 240, 255};
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      if (x % 128 < 2 || y % 128 < 2) {
        img.set(x, y, grid);
      } else if (x % 32 < 2 || y % 32 < 2) {
        img.set(x, y, faint);
      }
    }
  }
  const double gx = 330, gy = 360;  // the gear
  for (int i = 0; i < 24; ++i) {
    const double t = 2 * kPi * i / 24;
    std::vector<Pt> tooth;
    for (const auto& [dr, dt] :
         {std::pair{150.0, -0.07}, {185.0, -0.04}, {185.0, 0.04}, std::pair{150.0, 0.07}}) {
      tooth.push_back({gx + dr * std::cos(t + dt), gy + dr * std::sin(t + dt)});
    }
    fill_polygon(img, tooth, ink);
  }
  ring(img, gx, gy, 150, 5, ink);
  ring(img, gx, gy, 60, 4, ink);
  ring(img, gx, gy, 20, 3, ink);
  for (int i = 0; i < 6; ++i) {
    const double t = 2 * kPi * i / 6;
    line(img, gx + 60 * std::cos(t), gy + 60 * std::sin(t), gx + 150 * std::cos(t),
         gy + 150 * std::sin(t), 4, ink);
  }
  line(img, 620, 300, 880, 300, 3, ink);  // the crank
  line(img, 620, 420, 880, 420, 3, ink);
  ring(img, 620, 360, 60, 3, ink);
  ring(img, 880, 360, 60, 3, ink);
  line(img, gx, gy, 880, 360, 2, ink);
  line(img, 600, 520, 900, 520, 1.5, ink);  // a dimension line with its arrows and ticks
  line(img, 600, 510, 600, 530, 1.5, ink);
  line(img, 900, 510, 900, 530, 1.5, ink);
  fill_polygon(img, {{600, 520}, {616, 514}, {616, 526}}, ink);
  fill_polygon(img, {{900, 520}, {884, 514}, {884, 526}}, ink);
  draw_text(img, 690, 540, "300", 4, ink);
  fill_rect(img, 560, 620, 1000, 624, ink);  // the title block
  fill_rect(img, 560, 620, 564, 750, ink);
  draw_text(img, 584, 640, "LAME PATENT", 6, ink);
  draw_text(img, 584, 700, "NO 1 GEAR TRAIN", 3, ink);
  return img;
}

// glimmet-blur.png: a soft glow, white at its heart through gold to a transparent rim: fully
// opaque out to half its radius, then fading.
Image glow() {
  Image img(512, 512, {0, 0, 0}, 0);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const double r = std::hypot(x + 0.5 - 256, y + 0.5 - 256) / 256;
      const double fall = (r - 0.5) / 0.5;
      const double a = r < 0.5 ? 1.0 : r >= 1 ? 0.0 : std::exp(-fall * fall * 4) * (1 - fall);
      const Rgb c = r < 0.5 ? mix({255, 255, 240}, {255, 200, 80}, r / 0.5)
                            : mix({255, 200, 80}, {230, 90, 30}, fall);
      img.set(x, y, c, byte(a * 255));
    }
  }
  return img;
}

// worldmap.png: flat colours without anti-aliasing: an ocean, continents each of one colour
// and each 4-connected, and mountains inside them. Ocean and mountains have green below
// 128; continents 128 and above, so that each continent pixel is a seed of the flood fills.
constexpr Rgb kOcean{20, 40, 110};
constexpr Rgb kMountain{120, 100, 80};
constexpr Rgb kContinents[] = {
    {60, 160, 60},  {200, 180, 80},  {150, 200, 90},  {90, 180, 140},
    {210, 150, 70}, {170, 140, 90},  {120, 210, 120}, {220, 200, 140},
    {100, 140, 60}, {180, 220, 100}, {140, 170, 110}, {200, 160, 120},
};

// The value below which the given share of the values lies.
double quantile(std::vector<double> v, double share) {
  const size_t k = static_cast<size_t>(share * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

// The 4-connected components of the pixels whose mask is set, largest first.
std::vector<std::vector<size_t>> components(const std::vector<uint8_t>& mask, int w, int h) {
  std::vector<uint8_t> seen(mask.size());
  std::vector<std::vector<size_t>> comps;
  for (size_t start = 0; start < mask.size(); ++start) {
    if (!mask[start] || seen[start]) {
      continue;
    }
    std::vector<size_t> comp{start};
    seen[start] = 1;
    for (size_t k = 0; k < comp.size(); ++k) {
      const int x = static_cast<int>(comp[k] % w), y = static_cast<int>(comp[k] / w);
      const std::array<std::pair<int, int>, 4> nb = {
          {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}};
      for (const auto& [nx, ny] : nb) {
        const size_t j = static_cast<size_t>(ny) * w + nx;
        if (nx >= 0 && ny >= 0 && nx < w && ny < h && mask[j] && !seen[j]) {
          seen[j] = 1;
          comp.push_back(j);
        }
      }
    }
    comps.push_back(std::move(comp));
  }
  std::stable_sort(comps.begin(), comps.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return comps;
}

// Continents grow around a dozen scattered centres, each the land nearest its centre (in
// coordinates warped by noise), with a channel of ocean wherever two centres are about as
// near, so that no two continents touch. Each continent keeps its largest connected lowland
// in its colour; what mountains cut off from it turns to mountain too.
Image worldmap() {
  constexpr int kW = 1024, kH = 512;
  constexpr int kCentres = static_cast<int>(std::size(kContinents));
  Rng rng{2024};
  std::vector<Pt> centres;
  for (int i = 0; i < kCentres; ++i) {  // a jittered 6 x 2 grid
    centres.push_back({(i % 6 + 0.2 + 0.6 * rng.uniform()) * kW / 6.0,
                       (i / 6 + 0.25 + 0.5 * rng.uniform()) * kH / 2.0});
  }
  const size_t npx = static_cast<size_t>(kW) * kH;
  std::vector<double> e(npx, -1);
  std::vector<int> owner(npx, -1);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const double wx = x + 90 * (fbm(x / 160.0, y / 160.0, 4, 11) - 0.5);
      const double wy = y + 90 * (fbm(x / 160.0, y / 160.0, 4, 12) - 0.5);
      double d1 = 1e9, d2 = 1e9;
      int best = 0;
      for (int c = 0; c < kCentres; ++c) {
        const double d = std::hypot(wx - centres[static_cast<size_t>(c)].x,
                                    wy - centres[static_cast<size_t>(c)].y);
        if (d < d1) {
          d2 = d1;
          d1 = d;
          best = c;
        } else if (d < d2) {
          d2 = d;
        }
      }
      const size_t i = static_cast<size_t>(y) * kW + x;
      if (d2 - d1 > 14) {  // a channel between neighbours
        owner[i] = best;
        e[i] = fbm(x / 110.0, y / 110.0, 5, 4711) + 0.55 * (1 - d1 / 160.0);
      }
    }
  }
  const double sea = quantile(e, 0.55);  // about 45% land
  std::vector<double> land;
  for (double v : e) {
    if (v > sea) {
      land.push_back(v);
    }
  }
  const double peak = quantile(land, 0.93);  // its highest fourteenth mountains
  Image img(kW, kH, kOcean);
  for (int c = 0; c < kCentres; ++c) {
    std::vector<uint8_t> lowland(npx);
    for (size_t i = 0; i < npx; ++i) {
      if (owner[i] == c && e[i] > sea) {
        const bool mountain = e[i] > peak;
        lowland[i] = !mountain;
        if (mountain) {
          img.set(static_cast<int>(i % kW), static_cast<int>(i / kW), kMountain);
        }
      }
    }
    const std::vector<std::vector<size_t>> comps = components(lowland, kW, kH);
    for (size_t k = 0; k < comps.size(); ++k) {
      for (size_t i : comps[k]) {
        img.set(static_cast<int>(i % kW), static_cast<int>(i / kW),
                k == 0 ? kContinents[c] : kMountain);
      }
    }
  }
  return img;
}

// vellum-purp.png: mottled purple parchment with four transparent windows (soft-edged) and a
// border, so that what lies beneath shows through them.
Image vellum() {
  Image img(1024, 768);
  struct Window {
    double x0, y0, x1, y1, r;
  };
  const Window windows[] = {{80, 80, 420, 330, 30},
                            {600, 80, 944, 330, 30},
                            {80, 440, 420, 688, 30},
                            {600, 440, 944, 688, 124}};
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const double n = fbm(x / 90.0, y / 90.0, 5, 77);
      const double edge = std::min({x, y, img.w - 1 - x, img.h - 1 - y}) / 60.0;
      Rgb c = mix({150, 110, 170}, {220, 195, 230}, n);
      c = scale(c, 0.75 + 0.25 * std::min(1.0, edge));
      double alpha = 1.0;
      for (const Window& w : windows) {
        // Signed distance to a rounded rectangle.
        const double qx =
            std::max(std::fabs(x + 0.5 - (w.x0 + w.x1) / 2) - (w.x1 - w.x0) / 2 + w.r, 0.0);
        const double qy =
            std::max(std::fabs(y + 0.5 - (w.y0 + w.y1) / 2) - (w.y1 - w.y0) / 2 + w.r, 0.0);
        const double d = std::hypot(qx, qy) - w.r;
        if (d < 4) {
          alpha = std::min(alpha, std::max(0.0, d / 4));
        }
        if (d >= 4 && d < 10) {
          c = {90, 40, 110};  // the window's frame
        }
      }
      img.set(x, y, c, byte(alpha * 255));
    }
  }
  return img;
}

// PurpleDrank.jpg: a purple swirl turning tighter towards its centre.
Image swirl() {
  Image img(1024, 768);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const double dx = x - 512.0, dy = y - 384.0;
      const double r = std::hypot(dx, dy) / 512;
      const double a = std::atan2(dy, dx);
      const double t =
          0.5 + 0.5 * std::sin(5 * a + 18 * std::sqrt(r) + 3 * fbm(x / 200.0, y / 200.0, 3, 9));
      img.set(x, y, scale(mix({70, 10, 110}, {230, 130, 255}, t), 1.1 - 0.4 * std::min(1.0, r)));
    }
  }
  return img;
}

// changes.jpg: a sunset over four ranges of hills, each nearer one darker.
Image sunset() {
  Image img(1280, 720);
  const double horizon = 470;
  for (int y = 0; y < img.h; ++y) {
    const Rgb sky = y < horizon ? mix({40, 20, 90}, {255, 140, 60}, y / horizon)
                                : mix({255, 140, 60}, {120, 40, 60}, (y - horizon) / 250);
    for (int x = 0; x < img.w; ++x) {
      const double d = std::hypot(x - 900.0, y - 420.0);
      Rgb c = sky;
      c = mix(c, {255, 200, 120}, std::exp(-d / 160) * 0.8);
      if (d < 70) {
        c = {255, 225, 140};
      }
      img.set(x, y, c);
    }
  }
  const Rgb hills[] = {{150, 70, 110}, {100, 40, 90}, {60, 20, 60}, {25, 10, 30}};
  for (int layer = 0; layer < 4; ++layer) {
    const double base = 440 + layer * 70;
    for (int x = 0; x < img.w; ++x) {
      const double top = base - 140 * fbm(x / (300.0 - 40 * layer), layer * 7.0, 4, 31) +
                         30 * layer * std::sin(x / 170.0 + layer);
      for (int y = std::max(0, static_cast<int>(top)); y < img.h; ++y) {
        img.set(x, y, mix(hills[layer], {10, 5, 15}, (y - top) / 900.0));
      }
    }
  }
  return img;
}

// normal.png: a dark gradient under stars, some with a faint cross of light.
Image starfield() {
  Image img(1024, 768);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      img.set(x, y, mix({4, 4, 18}, {28, 12, 46}, (y + 0.3 * x) / 1075.0));
    }
  }
  Rng rng{42};
  for (int i = 0; i < 900; ++i) {
    const int x = rng.below(img.w), y = rng.below(img.h);
    const double b = 0.3 + 0.7 * rng.uniform();
    const Rgb c = mix({180, 190, 255}, {255, 230, 200}, rng.uniform());
    img.blend(x, y, c, b);
    if (b > 0.9) {
      for (int d = 1; d <= 3; ++d) {
        const double k = b * (1 - d / 4.0) * 0.6;
        img.blend(x - d, y, c, k);
        img.blend(x + d, y, c, k);
        img.blend(x, y - d, c, k);
        img.blend(x, y + d, c, k);
      }
    }
  }
  return img;
}

// backdrop2.bmp: pixel art in a few flat colours: banded sky, a sun, stepped mountains,
// trees and a path over grass.
Image backdrop() {
  Image img(160, 100);
  const Rgb bands[] = {{40, 40, 120}, {70, 60, 160}, {120, 90, 190}, {200, 120, 170}};
  for (int y = 0; y < 60; ++y) {
    // Dithered edges between the bands: every other pixel of a band's last row.
    const int band = std::min(3, y / 15);
    for (int x = 0; x < 160; ++x) {
      const bool dither = y % 15 == 14 && x % 2 == 0 && band < 3;
      img.set(x, y, bands[dither ? band + 1 : band]);
    }
  }
  fill_circle(img, 120, 22, 9, {250, 220, 120});
  const int peaks[][3] = {{20, 28, 40}, {60, 22, 50}, {105, 30, 36}, {145, 25, 44}};
  for (const auto& p : peaks) {
    for (int y = p[1]; y < 70; ++y) {
      const int half = (y - p[1]) * p[2] / 40;
      for (int x = p[0] - half; x <= p[0] + half; ++x) {
        img.set(x, y, y - p[1] < 6 ? Rgb{235, 235, 245} : Rgb{90, 80, 110});
      }
    }
  }
  for (int y = 60; y < 100; ++y) {
    for (int x = 0; x < 160; ++x) {
      img.set(x, y, (x / 4 + y / 3) % 5 == 0 ? Rgb{60, 140, 50} : Rgb{80, 170, 60});
    }
  }
  for (int y = 70; y < 100; ++y) {  // the path, widening towards the viewer
    const int half = 2 + (y - 70) / 3;
    fill_rect(img, 80 - half + (y - 70) / 4, y, 80 + half + (y - 70) / 4, y + 1, {170, 140, 90});
  }
  const int trees[][2] = {{15, 78}, {40, 70}, {128, 74}, {150, 86}};
  for (const auto& t : trees) {
    fill_rect(img, t[0] - 1, t[1], t[0] + 2, t[1] + 8, {90, 60, 30});
    fill_polygon(img,
                 {{t[0] - 7.0, t[1] + 1.0}, {t[0] + 8.0, t[1] + 1.0}, {t[0] + 0.5, t[1] - 14.0}},
                 {30, 100, 40});
  }
  return img;
}

// strider.bmp: a two-legged walker mid-stride, on alpha 0.
Image strider() {
  Image img(48, 40, {0, 0, 0}, 0);
  const Rgb body{200, 90, 40}, dark{110, 50, 30}, glass{120, 220, 255};
  fill_rect(img, 12, 6, 38, 18, body);
  fill_rect(img, 12, 16, 38, 18, dark);
  fill_rect(img, 30, 9, 36, 13, glass);
  fill_rect(img, 38, 10, 46, 12, dark);  // its gun
  line(img, 18, 18, 10, 28, 3, dark);    // the rear leg
  line(img, 10, 28, 14, 38, 3, dark);
  line(img, 32, 18, 38, 28, 3, body);  // the front leg
  line(img, 38, 28, 34, 38, 3, body);
  fill_rect(img, 9, 37, 19, 40, dark);
  fill_rect(img, 30, 37, 40, 40, body);
  // Lines paint colour only; the walker's pixels are those that differ from the background.
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      uint8_t* p = img.at(x, y);
      if (p[0] || p[1] || p[2]) {
        p[3] = 255;
      }
    }
  }
  return img;
}

// ==== writing ====

bool write_image(const std::string& dir, const char* name, const Image& img, int channels) {
  const std::string path = dir + "/" + name;
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  if (!out) {
    fprintf(stderr, "%s: no writer for this format\n", path.c_str());
    return false;
  }
  OIIO::ImageSpec spec(img.w, img.h, channels, OIIO::TypeDesc::UINT8);
  if (channels == 4) {
    spec.alpha_channel = 3;
    // The colours are stored as drawn, not divided by alpha.
    spec.attribute("oiio:UnassociatedAlpha", 1);
  }
  if (path.ends_with(".jpg") || path.ends_with(".jpeg")) {
    spec.attribute("Compression", "jpeg:92");
  }
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(img.w) * img.h * channels);
  for (size_t i = 0; i < img.px.size(); i += 4) {
    data.insert(data.end(), img.px.begin() + static_cast<long>(i),
                img.px.begin() + static_cast<long>(i) + channels);
  }
  if (!out->open(path, spec) || !out->write_image(OIIO::TypeDesc::UINT8, data.data()) ||
      !out->close()) {
    fprintf(stderr, "%s: %s\n", path.c_str(), out->geterror().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 1;
  }
  const std::string dir = argv[1];
  bool ok = true;
  auto put = [&](const char* name, const Image& img, int channels) {
    ok = write_image(dir, name, img, channels) && ok;
  };
  put("glyphane.png", logo(), 4);        // glyphane-info, trans: 4:1, alpha below 192
  put("spaceship.png", spaceship(), 4);  // box's ships: alpha 0 around the ship
  for (int i = 1; i <= 8; ++i) {         // cobalt: 24-bit, 20 rows by 64 columns at 2x1
    put(("cobalt" + std::to_string(i) + ".bmp").c_str(), cube_frame(i - 1, {0, 0, 0}, 255), 3);
  }
  for (int j = 1; j <= 16; ++j) {  // cobalt's numbered frames: none after the sixteenth
    char name[20];
    snprintf(name, sizeof(name), "cobalt%02d.png", j);
    put(name, cube_frame(7 + j, {0, 0, 0}, 0), 4);
  }
  put("covid19.jpg", spheres(), 3);         // kiosk: "768x1024"
  put("atma.png", colour_wheel(), 4);       // kiosk: soft alpha edges
  put("fonts.jpg", resolution_chart(), 3);  // kiosk: fine detail
  put("aidsrobots.jpeg", julia(), 3);       // kiosk: dense colour
  put("eagles.png", terrain(), 3);          // eagle's zoom: larger than the screen
  put("lamepatents.jpg", blueprint(), 3);   // fission's opaque backdrop
  put("glimmet-blur.png", glow(), 4);       // intro: about square
  put("worldmap.png", worldmap(), 3);       // yield: flat colours, seeds of green >= 128
  put("vellum-purp.png", vellum(), 4);      // view: transparent windows
  put("PurpleDrank.jpg", swirl(), 3);       // view: opaque
  put("changes.jpg", sunset(), 3);          // outro, zoo: opaque
  put("normal.png", starfield(), 3);        // normal's background
  put("backdrop2.bmp", backdrop(), 3);      // lurcher: 24-bit, chunky when stretched
  put("strider.bmp", strider(), 4);         // lurcher: 32-bit, alpha around the walker
  return ok ? 0 : 1;
}
