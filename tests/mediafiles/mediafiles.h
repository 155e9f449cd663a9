// mediafiles.h: the image files the media tests read, as the fixture program write-mediafiles
// writes them with OpenImageIO into the build tree (tests/mediafiles/), and the pixels each
// one holds. Tests compare what the library decodes with these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pixels.h"

namespace gxmedia {

using gxpix::Image;
using gxpix::rgba;

// ---- the files (names inside the fixture's directory) ----

inline constexpr char kRgb8[] = "rgb8.png";            // rgb8(), three channels
inline constexpr char kRgba8[] = "rgba8.png";          // rgba8(), partial alpha stored as given
inline constexpr char kGrey8[] = "grey8.png";          // one channel
inline constexpr char kGreyAlpha8[] = "greya8.png";    // two channels
inline constexpr char kRgb16[] = "rgb16.png";          // rgb8()'s values times 257, 16 bits
inline constexpr char kFloatExr[] = "float.exr";       // kFloatValues, grey, 32-bit floats
inline constexpr char kRgbBmp[] = "rgb.bmp";           // rgb8()
inline constexpr char kRgbaBmp[] = "rgba.bmp";         // rgba_opaque()
inline constexpr char kBlocksJpeg[] = "blocks.jpg";    // blocks()
inline constexpr char kFiveTiff[] = "five.tif";        // five channels
inline constexpr char kCutPng[] = "cut.png";           // a noisy PNG cut to 3000 bytes
inline constexpr char kCutJpeg[] = "cut.jpg";          // a JPEG cut to a quarter
inline constexpr char kEmpty[] = "empty.png";          // zero bytes
inline constexpr char kThreeGif[] = "three.gif";       // red, green, blue; kGifDelays
inline constexpr char kHundredGif[] = "hundred.gif";   // hundred_colour(0..99)
inline constexpr char kGradPng[] = "grad.png";         // gradient()
inline constexpr char kHolePng[] = "hole.png";         // hole(), four channels
inline constexpr char kCutGif[] = "cutframe.gif";      // checks(0..2), cut inside frame 3
inline constexpr char kPagesTiff[] = "pages.tif";      // page(0..2)
inline constexpr char kVt4x2[] = "vt4x2.png";          // vt4x2()
inline constexpr char kUniform16[] = "uniform16.png";  // kUniform16Values, 16 bits
inline constexpr char kUniformExr[] = "uniform.exr";   // kUniformFloats, 32-bit floats

// "P6" headers without pixels: sizes past the library's limit, and one under it.
struct PpmHeader {
  const char* name;
  unsigned side;  // width and height
};
inline constexpr PpmHeader kPpmHeaders[] = {
    {"head65536.ppm", 65536},
    {"head46341.ppm", 46341},
    {"head23171.ppm", 23171},
    {"head23000.ppm", 23000},
};

// ---- what they hold ----

// 5x3: red across, green down, blue mixed.
inline Image rgb8() {
  Image img(3, 5);
  for (unsigned y = 0; y < img.rows; ++y) {
    for (unsigned x = 0; x < img.cols; ++x) {
      img.set(y, x, rgba(40 * x + 10, 60 * y + 20, (x * 37 + y * 91) % 256));
    }
  }
  return img;
}

// 4x2, alpha from 0 to 255, (255,199,99) at alphas 200 and 128.
inline Image rgba8() {
  Image img(2, 4);
  img.px = {rgba(255, 199, 99, 200),  rgba(255, 199, 99, 128), rgba(10, 20, 30, 255),
            rgba(9, 8, 7, 0),         rgba(1, 2, 3, 64),       rgba(200, 100, 50, 255),
            rgba(255, 255, 255, 199), rgba(17, 34, 51, 1)};
  return img;
}

// 4x3 with alpha 255 and 128 (a BMP of four channels).
inline Image rgba_opaque() {
  Image img(3, 4);
  for (unsigned y = 0; y < img.rows; ++y) {
    for (unsigned x = 0; x < img.cols; ++x) {
      img.set(y, x, rgba(50 * x + 5, 70 * y + 9, 200 - 30 * x, x % 2 ? 128 : 255));
    }
  }
  return img;
}

// Grey values of the float EXR and what they read as in 8 bits.
inline constexpr float kFloatValues[] = {0.0f, 0.5f, 1.0f, 2.0f};
inline constexpr unsigned kFloatBytes[] = {0, 128, 255, 255};

// 64x64 of 16x16 solid blocks.
inline constexpr unsigned kBlock = 16;
inline Image blocks() {
  static constexpr uint32_t kColours[] = {0xc03020, 0x20a040, 0x3050d0, 0xe0e040,
                                          0x808080, 0x40c0c0, 0xa040a0, 0xf0a060};
  Image img(64, 64);
  for (unsigned y = 0; y < img.rows; ++y) {
    for (unsigned x = 0; x < img.cols; ++x) {
      img.set(y, x, gxpix::from_rgb(kColours[(y / kBlock * 3 + x / kBlock) % 8]));
    }
  }
  return img;
}

// The three frames of three.gif and their delays in centiseconds.
inline constexpr unsigned kGifSide = 32;
inline constexpr uint32_t kGifColours[] = {0xff0000, 0x00ff00, 0x0000ff};
inline constexpr unsigned kGifDelays[] = {10, 50, 200};

// Frame i of hundred.gif, as large as three.gif's: one colour.
inline constexpr unsigned kHundredFrames = 100;
inline constexpr uint32_t hundred_colour(unsigned i) {
  return (40 + 2 * i) << 16u | (250 - 2 * i) << 8u | (i * 37 % 200 + 30);
}

// 20x60: red across, green down, blue along the diagonal.
inline Image gradient() { return gxpix::gradient(20, 60); }

// 12x30 checks of single pixels in two colours, one pixel transparent.
inline Image hole() {
  Image img = gxpix::checkerboard(12, 30, 1, rgba(250, 240, 10), rgba(5, 10, 200));
  img.set(6, 10, rgba(90, 90, 90, 0));
  return img;
}

// Frame i of cutframe.gif: 64x64 checks of 8 pixels in two colours.
inline Image checks(unsigned i) {
  static constexpr uint32_t kA[] = {0xff0000, 0x00ff00, 0x0000ff};
  static constexpr uint32_t kB[] = {0x202020, 0xffffff, 0x808000};
  return gxpix::checkerboard(64, 64, 8, gxpix::from_rgb(kA[i % 3]), gxpix::from_rgb(kB[i % 3]));
}

// Page i of pages.tif: 8x6 of three channels, 4x4 of four, 2x2 of three.
struct Page {
  unsigned rows, cols, channels;
};
inline constexpr Page kPages[] = {{6, 8, 3}, {4, 4, 4}, {2, 2, 3}};
inline Image page(unsigned i) {
  const Page& p = kPages[i];
  Image img(p.rows, p.cols);
  for (unsigned y = 0; y < p.rows; ++y) {
    for (unsigned x = 0; x < p.cols; ++x) {
      img.set(y, x, rgba(30 * x + 10 * i, 40 * y + 3, 100 + 50 * i, p.channels == 4 ? 210 : 255));
    }
  }
  return img;
}

// 4x2 for the terminal: every column two colours, (255,199,99) among them.
inline Image vt4x2() {
  Image img(2, 4);
  img.px = {rgba(255, 199, 99), rgba(10, 200, 30),   rgba(0, 0, 255),   rgba(128, 64, 32),
            rgba(20, 20, 20),   rgba(255, 255, 255), rgba(200, 0, 100), rgba(1, 2, 3)};
  return img;
}

// The uniform images: 64x48, these 8-bit values stored times 257, and these floats with
// the bytes they read as.
inline constexpr unsigned kUniformRows = 48;
inline constexpr unsigned kUniformCols = 64;
inline constexpr unsigned kUniform16Values[] = {123, 45, 200};
inline constexpr float kUniformFloats[] = {0.25f, 0.5f, 0.75f};
inline constexpr unsigned kUniformFloatBytes[] = {64, 128, 191};

}  // namespace gxmedia
