// write.cpp: write-mediafiles DIR, the media tests' fixture. Writes every image file of
// mediafiles.h into DIR with OpenImageIO's ImageOutput, then makes the damaged ones from
// them (cut short, GIF delays patched) and the bare "P6" headers. Exit status 0, or 1 with
// the reason on standard error.
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mediafiles.h"

namespace {

namespace fs = std::filesystem;
using gxpix::Image;

std::string dir;

std::string at(const char* name) { return dir + "/" + name; }

[[noreturn]] void fail(const std::string& what) {
  fprintf(stderr, "write-mediafiles: %s\n", what.c_str());
  exit(1);
}

// One subimage: its ImageSpec and pixels (of spec.format, channels interleaved).
struct Sub {
  OIIO::ImageSpec spec;
  std::vector<uint8_t> bytes;
};

// The image's first `channels` channels as 8-bit values.
Sub sub8(const Image& img, int channels) {
  Sub s{OIIO::ImageSpec(static_cast<int>(img.cols), static_cast<int>(img.rows), channels,
                        OIIO::TypeDesc::UINT8),
        {}};
  for (const uint32_t p : img.px) {
    for (int c = 0; c < channels; ++c) {
      s.bytes.push_back(static_cast<uint8_t>(p >> (8 * c)));
    }
  }
  return s;
}

// Values of type T, interleaved as given.
template <typename T>
Sub sub_of(int rows, int cols, int channels, OIIO::TypeDesc type, const std::vector<T>& values) {
  Sub s{OIIO::ImageSpec(cols, rows, channels, type), {}};
  const auto* b = reinterpret_cast<const uint8_t*>(values.data());
  s.bytes.assign(b, b + values.size() * sizeof(T));
  return s;
}

// Writes the subimages into one file; partial alpha is stored as given, not as if
// premultiplied.
void write(const char* name, std::vector<Sub> subs) {
  const std::string path = at(name);
  auto out = OIIO::ImageOutput::create(path);
  if (!out) {
    fail("no writer for " + path + ": " + OIIO::geterror());
  }
  std::vector<OIIO::ImageSpec> specs;
  for (Sub& s : subs) {
    s.spec.attribute("oiio:UnassociatedAlpha", 1);
    specs.push_back(s.spec);
  }
  const bool ok = subs.size() == 1 ? out->open(path, specs[0])
                                   : out->open(path, static_cast<int>(specs.size()), specs.data());
  if (!ok) {
    fail("can't open " + path + ": " + out->geterror());
  }
  for (size_t i = 0; i < subs.size(); ++i) {
    if (i > 0 && !out->open(path, specs[i], OIIO::ImageOutput::AppendSubimage)) {
      fail("can't append to " + path + ": " + out->geterror());
    }
    if (!out->write_image(subs[i].spec.format, subs[i].bytes.data())) {
      fail("can't write " + path + ": " + out->geterror());
    }
  }
  if (!out->close()) {
    fail("can't close " + path + ": " + out->geterror());
  }
}

std::vector<uint8_t> slurp(const char* name) {
  std::ifstream in(at(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const char* name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(at(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    fail(std::string("can't write ") + name);
  }
}

// Where the blocks of a GIF start: each Graphic Control Extension and each image
// descriptor, in file order, found by walking the block structure (never by searching
// the compressed data).
struct GifBlocks {
  std::vector<size_t> controls;  // offset of each 0x21 0xF9
  std::vector<size_t> images;    // offset of each 0x2C
};

GifBlocks gif_blocks(const std::vector<uint8_t>& g) {
  GifBlocks out;
  auto table = [](uint8_t packed) { return (packed & 0x80) ? 3u * (2u << (packed & 7)) : 0u; };
  size_t p = 13 + table(g.at(10));  // header, logical screen descriptor, global table
  auto skip_subblocks = [&] {
    while (g.at(p) != 0) {
      p += 1 + g.at(p);
    }
    ++p;
  };
  while (p < g.size() && g.at(p) != 0x3b) {
    if (g[p] == 0x21) {
      if (g.at(p + 1) == 0xf9) {
        out.controls.push_back(p);
      }
      p += 2;
      skip_subblocks();
    } else if (g[p] == 0x2c) {
      out.images.push_back(p);
      p += 10 + table(g.at(p + 9)) + 1;  // descriptor, local table, LZW code size
      skip_subblocks();
    } else {
      fail("unexpected GIF block");
    }
  }
  return out;
}

void write_gifs() {
  std::vector<Sub> frames;
  for (const uint32_t c : gxmedia::kGifColours) {
    frames.push_back(sub8(Image(gxmedia::kGifSide, gxmedia::kGifSide), 3));
    for (size_t i = 0; i < frames.back().bytes.size(); i += 3) {
      frames.back().bytes[i] = static_cast<uint8_t>(c >> 16);
      frames.back().bytes[i + 1] = static_cast<uint8_t>(c >> 8);
      frames.back().bytes[i + 2] = static_cast<uint8_t>(c);
    }
  }
  write(gxmedia::kThreeGif, frames);
  // The writer gives every frame one delay: each Graphic Control Extension gets its own.
  std::vector<uint8_t> g = slurp(gxmedia::kThreeGif);
  const GifBlocks b = gif_blocks(g);
  if (b.controls.size() != 3) {
    fail("three.gif has " + std::to_string(b.controls.size()) + " control blocks");
  }
  for (size_t i = 0; i < 3; ++i) {
    g.at(b.controls[i] + 4) = static_cast<uint8_t>(gxmedia::kGifDelays[i] & 0xff);
    g.at(b.controls[i] + 5) = static_cast<uint8_t>(gxmedia::kGifDelays[i] >> 8);
  }
  spit(gxmedia::kThreeGif, g);

  std::vector<Sub> hundred;
  for (unsigned i = 0; i < gxmedia::kHundredFrames; ++i) {
    Image img(gxmedia::kGifSide, gxmedia::kGifSide);
    img.px.assign(img.px.size(), gxpix::from_rgb(gxmedia::hundred_colour(i)));
    hundred.push_back(sub8(img, 3));
  }
  write(gxmedia::kHundredGif, hundred);

  write(gxmedia::kCutGif,
        {sub8(gxmedia::checks(0), 3), sub8(gxmedia::checks(1), 3), sub8(gxmedia::checks(2), 3)});
  std::vector<uint8_t> c = slurp(gxmedia::kCutGif);
  const GifBlocks cb = gif_blocks(c);
  if (cb.images.size() != 3) {
    fail("cutframe.gif has " + std::to_string(cb.images.size()) + " images");
  }
  // Halfway through the third frame's compressed pixels.
  c.resize(cb.images[2] + (c.size() - cb.images[2]) / 2);
  spit(gxmedia::kCutGif, c);
}

void cut(const char* name, size_t bytes) {
  if (fs::file_size(at(name)) <= bytes) {
    fail(std::string(name) + " is too small to cut");
  }
  fs::resize_file(at(name), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fail("usage: write-mediafiles DIR");
  }
  dir = argv[1];
  fs::create_directories(dir);
  using namespace gxmedia;

  write(kRgb8, {sub8(rgb8(), 3)});
  write(kRgba8, {sub8(rgba8(), 4)});
  write(kGrey8, {sub8(rgb8(), 1)});
  write(kGreyAlpha8, {sub8(rgb8(), 2)});
  {
    std::vector<uint16_t> v;
    for (const uint8_t b : sub8(rgb8(), 3).bytes) {
      v.push_back(static_cast<uint16_t>(b * 257));
    }
    write(kRgb16, {sub_of(3, 5, 3, OIIO::TypeDesc::UINT16, v)});
  }
  {
    std::vector<float> v;
    for (const float f : kFloatValues) {
      v.insert(v.end(), {f, f, f});
    }
    write(kFloatExr, {sub_of(1, 4, 3, OIIO::TypeDesc::FLOAT, v)});
  }
  write(kGradPng, {sub8(gradient(), 3)});
  write(kHolePng, {sub8(hole(), 4)});
  write(kRgbBmp, {sub8(rgb8(), 3)});
  write(kRgbaBmp, {sub8(rgba_opaque(), 4)});
  {
    Sub jpeg = sub8(blocks(), 3);
    jpeg.spec.attribute("Compression", "jpeg:95");
    write(kBlocksJpeg, {jpeg});
  }
  {
    std::vector<uint8_t> v(4 * 4 * 5);
    for (size_t i = 0; i < v.size(); ++i) {
      v[i] = static_cast<uint8_t>(i * 7);
    }
    write(kFiveTiff, {sub_of(4, 4, 5, OIIO::TypeDesc::UINT8, v)});
  }
  // Noise does not compress: the PNG stays well over the 3000 bytes it is cut to.
  write(kCutPng, {sub8(gxpix::two_colour_cells(64, 64, 1, 1, 7), 3)});
  cut(kCutPng, 3000);
  {
    Sub jpeg = sub8(gxpix::photo(128, 128, 3), 3);
    jpeg.spec.attribute("Compression", "jpeg:90");
    write(kCutJpeg, {jpeg});
    cut(kCutJpeg, fs::file_size(at(kCutJpeg)) / 4);
  }
  spit(kEmpty, {});
  write_gifs();
  {
    std::vector<Sub> pages;
    for (unsigned i = 0; i < 3; ++i) {
      pages.push_back(sub8(page(i), static_cast<int>(kPages[i].channels)));
    }
    write(kPagesTiff, pages);
  }
  write(kVt4x2, {sub8(vt4x2(), 3)});
  {
    std::vector<uint16_t> v;
    std::vector<float> f;
    for (unsigned i = 0; i < kUniformRows * kUniformCols; ++i) {
      for (int c = 0; c < 3; ++c) {
        v.push_back(static_cast<uint16_t>(kUniform16Values[c] * 257));
        f.push_back(kUniformFloats[c]);
      }
    }
    write(kUniform16, {sub_of(kUniformRows, kUniformCols, 3, OIIO::TypeDesc::UINT16, v)});
    write(kUniformExr, {sub_of(kUniformRows, kUniformCols, 3, OIIO::TypeDesc::FLOAT, f)});
  }
  for (const PpmHeader& h : kPpmHeaders) {
    const std::string head =
        "P6\n" + std::to_string(h.side) + " " + std::to_string(h.side) + "\n255\n";
    spit(h.name, std::vector<uint8_t>(head.begin(), head.end()));
  }
  return 0;
}
