// generate.cpp: writes the project's images into a data directory at build time, with
// OpenImageIO. One generator for every image the programs read:
//   glyphane-generate DIR
// glyphane.png: the logo, 4:1, a rounded gradient plate (its corners and edge partly
// transparent) carrying the name in the project's own block letters.
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "artsource.h"

namespace {

struct Image {
  int w, h;
  std::vector<uint8_t> rgba;
  Image(int width, int height)
      : w(width), h(height), rgba(static_cast<size_t>(width) * height * 4) {}
  uint8_t* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

bool write_png(const std::string& path, const Image& img) {
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  if (!out) {
    fprintf(stderr, "%s: no PNG writer\n", path.c_str());
    return false;
  }
  const OIIO::ImageSpec spec(img.w, img.h, 4, OIIO::TypeDesc::UINT8);
  if (!out->open(path, spec) || !out->write_image(OIIO::TypeDesc::UINT8, img.rgba.data()) ||
      !out->close()) {
    fprintf(stderr, "%s: %s\n", path.c_str(), out->geterror().c_str());
    return false;
  }
  return true;
}

const artsource::Letter* letter_of(char c) {
  for (const artsource::Letter& l : artsource::letters) {
    if (l.c == c) {
      return &l;
    }
  }
  return nullptr;
}

// A plate with rounded corners: alpha 255 inside, falling to 0 across a two-pixel edge.
uint8_t plate_alpha(int x, int y, int w, int h, int radius) {
  const int cx = x < radius ? radius : x >= w - radius ? w - radius - 1 : x;
  const int cy = y < radius ? radius : y >= h - radius ? h - radius - 1 : y;
  const double d = std::hypot(x - cx, y - cy);
  const double a = (radius - d) / 2.0;
  return static_cast<uint8_t>(a >= 1 ? 255 : a <= 0 ? 0 : a * 255);
}

Image logo() {
  constexpr int kW = 384;
  constexpr int kH = 96;
  Image img(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = static_cast<uint8_t>(0x19 + (0xdb - 0x19) * x / kW);  // midnight blue to magenta
      p[1] = static_cast<uint8_t>(0x19 + (0x88 - 0x19) * y / kH);
      p[2] = static_cast<uint8_t>(0x70 + (0x8e - 0x70) * x / kW);
      p[3] = plate_alpha(x, y, kW, kH, 20);
    }
  }
  // The name, each block of a letter 8 pixels square, centred.
  constexpr std::string_view kName = "GLYPHANE";
  constexpr int kBlock = 8;
  const int textw = static_cast<int>(kName.size()) * 6 * kBlock - kBlock;
  const int x0 = (kW - textw) / 2;
  const int y0 = (kH - 5 * kBlock) / 2;
  for (size_t i = 0; i < kName.size(); ++i) {
    const artsource::Letter* l = letter_of(kName[i]);
    for (int row = 0; row < 5 && l; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (l->rows[row][col] != '#') {
          continue;
        }
        for (int dy = 0; dy < kBlock; ++dy) {
          for (int dx = 0; dx < kBlock; ++dx) {
            uint8_t* p =
                img.at(x0 + (static_cast<int>(i) * 6 + col) * kBlock + dx, y0 + row * kBlock + dy);
            p[0] = p[1] = p[2] = 0xff;
          }
        }
      }
    }
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 1;
  }
  const std::string dir = argv[1];
  return write_png(dir + "/glyphane.png", logo()) ? 0 : 1;
}
