// The sixel back end's text decoded by libsixel (sixel_decode_raw), a decoder of its own: the
// colours come back, a photo-like image keeps its detail, and the tests' own decoder (which
// also tells unpainted pixels apart) agrees with it on opaque images.
#include <gtest/gtest.h>
#include <sixel.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bytes.h"
#include "graphics.h"
#include "pixeltest.h"

namespace {

using gxpix::Image;
using gxpix::rgba;

// An image as libsixel decodes it: 0xRRGGBB per pixel.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
};

testing::AssertionResult libsixel_decode(const std::string& text, Decoded* out) {
  unsigned char* px = nullptr;
  unsigned char* palette = nullptr;
  int ncolors = 0;
  std::string copy = text;
  const SIXELSTATUS st =
      sixel_decode_raw(reinterpret_cast<unsigned char*>(copy.data()), static_cast<int>(copy.size()),
                       &px, &out->width, &out->height, &palette, &ncolors, nullptr);
  if (SIXEL_FAILED(st) || px == nullptr || palette == nullptr) {
    free(px);
    free(palette);
    return testing::AssertionFailure()
           << "libsixel could not decode " << gxtest::escape_bytes(text.substr(0, 80));
  }
  out->rgb.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
  for (size_t i = 0; i < out->rgb.size(); ++i) {
    const unsigned idx = px[i];
    const unsigned char* c = palette + idx * 3;
    out->rgb[i] = idx < 256 ? (uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]) : 0;
  }
  free(px);
  free(palette);
  return testing::AssertionSuccess();
}

class LibSixel : public pixeltest::BackEnd {
 protected:
  std::string encoded(const Image& img, int celly = 12, int cellx = 6) {
    install(GXPIXEL_SIXEL, celly, cellx);
    const int rounded = (static_cast<int>(img.rows) + 5) / 6 * 6;
    sprixel* s =
        bitmap((rounded + celly - 1) / celly, (static_cast<int>(img.cols) + cellx - 1) / cellx);
    if (s == nullptr || encode(s, img) != 1) {
      ADD_FAILURE() << "the blit failed";
      return "";
    }
    return pixeltest::glyph_text(s);
  }
};

// Colours that are each alone in their coarse key (the top two bits of each channel) get a
// register of their own, whose value is their own colour in percent.
TEST_F(LibSixel, ColoursAloneInAKeyComeBack) {
  const uint32_t kColours[] = {0x102030, 0x50e0a0, 0xc04080, 0xf0f0f0, 0x305fc0,
                               0x9b1111, 0x20b0f7, 0xe77f3c, 0x7a7a7a, 0x000000};
  Image img(24, 60);
  for (unsigned y = 0; y < img.rows; ++y) {
    for (unsigned x = 0; x < img.cols; ++x) {
      img.set(y, x, gxpix::from_rgb(kColours[x / 6]));
    }
  }
  Decoded d;
  ASSERT_TRUE(libsixel_decode(encoded(img), &d));
  ASSERT_EQ(d.width, 60);
  ASSERT_EQ(d.height, 24);
  for (unsigned y = 0; y < img.rows; ++y) {
    for (unsigned x = 0; x < img.cols; ++x) {
      const uint32_t got = d.rgb[y * 60 + x];
      const uint32_t want = kColours[x / 6];
      for (int sh = 0; sh <= 16; sh += 8) {
        ASSERT_NEAR(static_cast<int>((got >> sh) & 0xff), static_cast<int>((want >> sh) & 0xff), 3)
            << "pixel " << y << "/" << x << " #" << std::hex << got << " for #" << want;
      }
    }
  }
}

// A photo-like image: a misplaced band or register would fall far below.
TEST_F(LibSixel, PhotoKeepsItsDetail) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const Image img = gxpix::photo(150, 200, seed);
    Decoded d;
    ASSERT_TRUE(libsixel_decode(encoded(img), &d));
    ASSERT_EQ(d.width, 200);
    ASSERT_EQ(d.height, 150);
    const double db = pixeltest::psnr(
        img.px.size(), [&](size_t i) { return gxpix::rgb_of(img.px[i]); },
        [&](size_t i) { return d.rgb[i]; });
    EXPECT_GE(db, 28.0);
  }
}

// The tests' own decoder reads opaque images as libsixel does.
TEST_F(LibSixel, OwnDecoderAgrees) {
  const Image img = gxpix::photo(60, 90, 9);
  const std::string text = encoded(img, 10, 5);
  Decoded d;
  ASSERT_TRUE(libsixel_decode(text, &d));
  const gxgfx::Sixel own = gxgfx::decode_sixel(text);
  ASSERT_EQ(own.error, "");
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 90; ++x) {
      const int reg = own.at(y, x);
      ASSERT_GE(reg, 0) << y << "/" << x;
      const uint32_t a = own.rgb.at(reg);
      const uint32_t b = d.rgb[static_cast<size_t>(y) * 90 + x];
      for (int sh = 0; sh <= 16; sh += 8) {
        ASSERT_NEAR(static_cast<int>((a >> sh) & 0xff), static_cast<int>((b >> sh) & 0xff), 1)
            << y << "/" << x;
      }
    }
  }
}

}  // namespace
