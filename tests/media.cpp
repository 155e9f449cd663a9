// The media library without a terminal: files the fixture wrote with OpenImageIO decoded
// into visuals (formats, channel counts, bit depths, damaged files, sizes past the limit),
// multi-image files as frames, streams onto planes of a context without a terminal, and
// scaling checked against OpenImageIO's own resize.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "blitset.h"
#include "mediafiles.h"
#include "offline.h"
#include "oiio.h"
#include "pixels.h"
#include "visual-details.h"

namespace {

using gxpix::Image;
using gxpix::rgba;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string media(const char* name) {
  return std::string(GX_TEST_BINARY_DIR "/mediafiles/") + name;
}

struct visual_deleter {
  void operator()(gxvisual* v) const { gxvisual_destroy(v); }
};
using visualptr = std::unique_ptr<gxvisual, visual_deleter>;

visualptr open(const char* name) { return visualptr(gxvisual_from_file(media(name).c_str())); }

// The visual's pixels as an image.
Image pixels_of(const gxvisual* v) {
  Image img(v->pixy, v->pixx);
  for (unsigned y = 0; y < v->pixy; ++y) {
    memcpy(&img.px[size_t{y} * v->pixx], v->data + size_t{y} * (v->rowstride / 4),
           size_t{v->pixx} * 4);
  }
  return img;
}

// Every pixel of got within tol of want in each channel (pixels for which skip(y, x) holds
// are not compared).
testing::AssertionResult same_pixels(
    const Image& got, const Image& want, unsigned tol = 0,
    const std::function<bool(unsigned, unsigned)>& skip = [](unsigned, unsigned) {
      return false;
    }) {
  if (got.rows != want.rows || got.cols != want.cols) {
    return testing::AssertionFailure()
           << "size " << got.rows << "x" << got.cols << ", want " << want.rows << "x" << want.cols;
  }
  for (unsigned y = 0; y < got.rows; ++y) {
    for (unsigned x = 0; x < got.cols; ++x) {
      if (skip(y, x)) {
        continue;
      }
      const uint32_t g = got.at(y, x);
      const uint32_t w = want.at(y, x);
      for (unsigned s = 0; s < 32; s += 8) {
        const int d = int((g >> s) & 0xffu) - int((w >> s) & 0xffu);
        if (unsigned(std::abs(d)) > tol) {
          return testing::AssertionFailure() << std::hex << "pixel " << std::dec << y << "/" << x
                                             << std::hex << ": 0x" << g << ", want 0x" << w;
        }
      }
    }
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult shows(const gxvisual* v, const Image& want, unsigned tol = 0) {
  if (v == nullptr || v->data == nullptr) {
    return testing::AssertionFailure() << "no visual";
  }
  return same_pixels(pixels_of(v), want, tol);
}

// An image of one colour.
Image solid(unsigned rows, unsigned cols, uint32_t px) {
  Image img(rows, cols);
  std::fill(img.px.begin(), img.px.end(), px);
  return img;
}

// The media table installed, around a context without a terminal.
class Media : public OfflineTest {
 protected:
  void SetUp() override {
    OfflineTest::SetUp();
    oiio_install();
  }
  void TearDown() override {
    OfflineTest::TearDown();
    visual_implementation = {};
  }
};

// ---- the table ----

TEST_F(Media, TheTableAnswersForImagesOnly) {
  EXPECT_TRUE(glyphane_canopen_images(gx));
  EXPECT_FALSE(glyphane_canopen_videos(gx));
  EXPECT_EQ(visual_implementation.visual_subtitle, nullptr);
  EXPECT_EQ(visual_implementation.rowalign, 0);
  EXPECT_EQ(gxvisual_init(GXLOGLEVEL_TRACE), 0);
  fbuf f{};
  ASSERT_EQ(fbuf_init_small(&f), 0);
  gxvisual_printbanner(&f);
  EXPECT_EQ(std::string(f.buf, f.used), "openimageio 2.4.7\r\n");
  fbuf_free(&f);
}

// ---- decoding ----

struct DecodeCase {
  const char* name;
  const char* file;
  bool opens;
  Image want;           // when it opens
  unsigned tol = 0;     // per channel
  bool blocks = false;  // compare only pixels two or more away from a block's edge
};

// The 8-bit bytes the float EXR reads as, alpha 255.
Image float_bytes() {
  Image img(1, 4);
  for (unsigned x = 0; x < 4; ++x) {
    const unsigned b = gxmedia::kFloatBytes[x];
    img.set(0, x, rgba(b, b, b));
  }
  return img;
}

TEST_F(Media, EveryFormatDecodesToStraightRgba) {
  const DecodeCase cases[] = {
      {"PNG, three channels: alpha 255", gxmedia::kRgb8, true, gxmedia::rgb8()},
      // Partial alpha as stored: the reader would premultiply it, (255,199,99,128) reading
      // back as (128,99,49,128).
      {"PNG, four channels: alpha as stored", gxmedia::kRgba8, true, gxmedia::rgba8()},
      {"PNG, one channel", gxmedia::kGrey8, false, {}},
      {"PNG, two channels", gxmedia::kGreyAlpha8, false, {}},
      {"PNG, 16 bits: v x 257 reads as v", gxmedia::kRgb16, true, gxmedia::rgb8()},
      {"EXR floats 0, 0.5, 1, 2", gxmedia::kFloatExr, true, float_bytes()},
      {"BMP, three channels", gxmedia::kRgbBmp, true, gxmedia::rgb8()},
      {"BMP, four channels", gxmedia::kRgbaBmp, true, gxmedia::rgba_opaque()},
      {"JPEG of solid blocks", gxmedia::kBlocksJpeg, true, gxmedia::blocks(), 4, true},
      {"TIFF, five channels", gxmedia::kFiveTiff, false, {}},
      {"PNG cut short", gxmedia::kCutPng, false, {}},
      {"zero bytes", gxmedia::kEmpty, false, {}},
      {"a directory", ".", false, {}},
      {"a missing file", "no-such-file.png", false, {}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // What a failed open leaves behind is found by the leak check of the sanitizer build.
    const visualptr v = open(c.file);
    if (!c.opens) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->owndata);  // the pixels belong to the decoded frame
    EXPECT_EQ(v->rowstride, v->pixx * 4);
    const auto near_edge = [&](unsigned y, unsigned x) {
      const unsigned by = y % gxmedia::kBlock;
      const unsigned bx = x % gxmedia::kBlock;
      return c.blocks &&
             (by < 2 || by >= gxmedia::kBlock - 2 || bx < 2 || bx >= gxmedia::kBlock - 2);
    };
    EXPECT_TRUE(same_pixels(pixels_of(v.get()), c.want, c.tol, near_edge));
  }
  EXPECT_EQ(gxvisual_from_file(nullptr), nullptr);
}

// A JPEG cut to a quarter may decode (the reader fills what is missing) or not; either way
// nothing breaks.
TEST_F(Media, AJpegCutShortGivesNullOrAWholeVisual) {
  const visualptr v = open(gxmedia::kCutJpeg);
  if (v != nullptr) {
    EXPECT_EQ(v->pixy, 128u);
    EXPECT_EQ(v->pixx, 128u);
    EXPECT_EQ(pixels_of(v.get()).px.size(), 128u * 128u);
  }
}

// Peak resident memory of this process in KiB.
long peak_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The current size of this process's address space, in bytes.
size_t address_space() {
  std::ifstream in("/proc/self/statm");
  size_t pages = 0;
  in >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Lets this process grow by at most `more` bytes of address space.
bool limit_growth(size_t more) {
  const size_t room = address_space() + more;
  const rlimit lim{room, room};
  return setrlimit(RLIMIT_AS, &lim) == 0;
}

// Death-test children: each exits 0 when the library behaved.
[[noreturn]] void open_header_child(const std::string& path) {
  oiio_install();
  const long before = peak_kib();
  gxvisual* v = gxvisual_from_file(path.c_str());
  const long grew = peak_kib() - before;
  _exit(v == nullptr && grew < 64 * 1024 ? 0 : 1);
}

[[noreturn]] void open_without_memory_child(const std::string& path) {
  oiio_install();
  if (!limit_growth(size_t{1} << 30)) {
    _exit(2);
  }
  _exit(gxvisual_from_file(path.c_str()) == nullptr ? 0 : 1);
}

[[noreturn]] void resize_without_memory_child(const std::string& path) {
  oiio_install();
  gxvisual* v = gxvisual_from_file(path.c_str());
  if (v == nullptr) {
    _exit(3);
  }
  if (!limit_growth(size_t{1} << 28)) {
    _exit(2);
  }
  const int r = gxvisual_resize(v, 20000, 20000);
  _exit(r == -1 && v->pixy == 3 && v->pixx == 5 ? 0 : 1);
}

// Headers of images too large to hold (4 x width x height past INT_MAX) are refused before
// anything is allocated for their pixels.
TEST_F(Media, HeadersPastTheLimitAreRefusedBeforeAllocating) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const gxmedia::PpmHeader& h : gxmedia::kPpmHeaders) {
    if (uint64_t{h.side} * h.side * 4 <= INT_MAX) {
      continue;
    }
    SCOPED_TRACE(h.name);
    EXPECT_EXIT(open_header_child(media(h.name)), testing::ExitedWithCode(0), "");
  }
}

// Under the limit, but more memory than the process may take: null, not an abort.
TEST_F(Media, AnImageTooLargeForMemoryGivesNull) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(open_without_memory_child(media(gxmedia::kPpmHeaders[3].name)),
              testing::ExitedWithCode(0), "");
}

// A resize whose buffer can't be had: -1, the visual as it was, nothing thrown past the
// library.
TEST_F(Media, AResizeTooLargeForMemoryFails) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(resize_without_memory_child(media(gxmedia::kRgb8)), testing::ExitedWithCode(0), "");
}

// ---- frames ----

TEST_F(Media, AnAnimatedGifPlaysItsFramesThenEnds) {
  const visualptr v = open(gxmedia::kThreeGif);
  ASSERT_NE(v, nullptr);
  const unsigned side = gxmedia::kGifSide;
  const auto frame = [&](unsigned i) {
    return solid(side, side, gxpix::from_rgb(gxmedia::kGifColours[i]));
  };
  EXPECT_TRUE(shows(v.get(), frame(0)));
  EXPECT_EQ(gxvisual_decode(v.get()), 0);
  EXPECT_TRUE(shows(v.get(), frame(1)));
  EXPECT_EQ(gxvisual_decode(v.get()), 0);
  EXPECT_TRUE(shows(v.get(), frame(2)));
  // The end, and the end again: the reader is not asked past it a second time.
  EXPECT_EQ(gxvisual_decode(v.get()), 1);
  EXPECT_TRUE(shows(v.get(), frame(2)));
  EXPECT_EQ(gxvisual_decode(v.get()), 1);
  EXPECT_TRUE(shows(v.get(), frame(2)));
  // Looping starts over at the first frame, then reads on from there.
  EXPECT_EQ(gxvisual_decode_loop(v.get()), 1);
  EXPECT_TRUE(shows(v.get(), frame(0)));
  EXPECT_EQ(gxvisual_decode_loop(v.get()), 0);
  EXPECT_TRUE(shows(v.get(), frame(1)));
}

TEST_F(Media, TiffPagesOfEverySizeAndChannelCount) {
  const visualptr v = open(gxmedia::kPagesTiff);
  ASSERT_NE(v, nullptr);
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      ASSERT_EQ(gxvisual_decode(v.get()), 0);
    }
    EXPECT_EQ(v->pixy, gxmedia::kPages[i].rows);
    EXPECT_EQ(v->pixx, gxmedia::kPages[i].cols);
    EXPECT_EQ(v->rowstride, v->pixx * 4);
    EXPECT_TRUE(shows(v.get(), gxmedia::page(i)));
  }
  EXPECT_EQ(gxvisual_decode(v.get()), 1);
  EXPECT_TRUE(shows(v.get(), gxmedia::page(2)));
  EXPECT_EQ(gxvisual_decode_loop(v.get()), 1);
  EXPECT_TRUE(shows(v.get(), gxmedia::page(0)));
}

TEST_F(Media, ASingleImageIsItsOwnLastFrame) {
  const visualptr v = open(gxmedia::kRgb8);
  ASSERT_NE(v, nullptr);
  const uint32_t* before = v->data;
  EXPECT_EQ(gxvisual_decode(v.get()), 1);
  EXPECT_EQ(v->data, before);
  EXPECT_TRUE(shows(v.get(), gxmedia::rgb8()));
  EXPECT_EQ(gxvisual_decode_loop(v.get()), 1);
  EXPECT_TRUE(shows(v.get(), gxmedia::rgb8()));
}

// A file broken off inside a frame: the frames before it stay whole, the broken one is an
// error, and so is every later decode.
TEST_F(Media, AGifCutInsideAFrameKeepsTheWholeOnes) {
  const visualptr v = open(gxmedia::kCutGif);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(shows(v.get(), gxmedia::checks(0)));
  ASSERT_EQ(gxvisual_decode(v.get()), 0);
  EXPECT_TRUE(shows(v.get(), gxmedia::checks(1)));
  EXPECT_EQ(gxvisual_decode(v.get()), -1);
  EXPECT_TRUE(shows(v.get(), gxmedia::checks(1)));
  EXPECT_EQ(gxvisual_decode(v.get()), -1);
  EXPECT_EQ(gxvisual_decode_loop(v.get()), -1);
  EXPECT_TRUE(shows(v.get(), gxmedia::checks(1)));
}

// Visuals that hold no file: from memory with the table installed, and from before it
// was installed (no media state at all). Decoding fails and changes nothing; resizing
// and blitting work on their pixels where they lie.
TEST_F(Media, VisualsWithoutAFile) {
  const Image img = gxmedia::rgb8();
  visual_implementation = {};
  const visualptr bare(gxvisual_from_rgba(img.data(), int(img.rows), img.stride(), int(img.cols)));
  oiio_install();
  const visualptr made(gxvisual_from_rgba(img.data(), int(img.rows), img.stride(), int(img.cols)));
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(bare->details, nullptr);
  EXPECT_NE(made->details, nullptr);
  for (gxvisual* v : {bare.get(), made.get()}) {
    SCOPED_TRACE(v == bare.get() ? "made before the table" : "made with the table");
    EXPECT_EQ(gxvisual_decode(v), -1);
    EXPECT_EQ(gxvisual_decode_loop(v), -1);
    EXPECT_EQ(gxvisual_stream(gx, v, 1.0f, nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(shows(v, img));
    gxvisual_options vo{};
    vo.n = stdn;
    vo.blitter = GXBLIT_2x1;
    vo.scaling = GXSCALE_STRETCH;
    EXPECT_EQ(gxvisual_blit(gx, v, &vo), stdn);
    ASSERT_EQ(gxvisual_resize(v, 30, 50), 0);
    EXPECT_EQ(v->pixy, 30u);
    EXPECT_EQ(v->pixx, 50u);
  }
}

// ---- streams ----

// What a streamer saw of each frame.
struct Seen {
  gxplane* n;         // the plane the frame was drawn on
  uint32_t pixel;     // the visual's first pixel
  uint64_t channels;  // that plane's cell (0, 0)
  timespec when;      // the frame time handed over
  timespec called;    // the clock at the call
};
struct Watch {
  std::vector<Seen> seen;
  int stop_at = -1;  // the frame (from 0) whose call returns stop_with
  int stop_with = 0;
};

int watch_streamer(gxvisual* ncv, gxvisual_options* vopts, const timespec* when, void* curry) {
  auto* w = static_cast<Watch*>(curry);
  Seen s{vopts->n, ncv->data[0], 0, *when, monotonic_now()};
  if (vopts->n != nullptr) {
    s.channels = vopts->n->fb[0].channels;
  }
  w->seen.push_back(s);
  return int(w->seen.size()) - 1 == w->stop_at ? w->stop_with : 0;
}

uint64_t ns(const timespec& t) { return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec); }

// The colour a half-block cell shows of a solid frame: its foreground.
uint32_t shown(uint64_t channels) { return static_cast<uint32_t>(channels >> 32u) & 0xffffffu; }

// One plane for the whole stream, bound to the given one where the options place it;
// every frame drawn into it at its origin; no plane left when the stream ends.
TEST_F(Media, AStreamDrawsEveryFrameIntoOnePlane) {
  const visualptr v = open(gxmedia::kThreeGif);
  ASSERT_NE(v, nullptr);
  Watch w;
  gxvisual_options vo{};
  vo.n = stdn;
  vo.y = 2;
  vo.x = 3;
  vo.blitter = GXBLIT_2x1;
  vo.flags = GXVISUAL_OPTION_CHILD_PLANE;
  const timespec start = monotonic_now();
  EXPECT_EQ(gxvisual_stream(gx, v.get(), 1.0f, watch_streamer, &vo, &w), 0);
  ASSERT_EQ(w.seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w.seen[i].n, w.seen[0].n);
    EXPECT_EQ(w.seen[i].pixel, gxpix::from_rgb(gxmedia::kGifColours[i]));
    EXPECT_EQ(shown(w.seen[i].channels), gxmedia::kGifColours[i]);
    // The time of the call, whatever the file's delays: the streamer alone paces frames.
    EXPECT_GE(ns(w.seen[i].when), ns(start));
    EXPECT_LE(ns(w.seen[i].when), ns(w.seen[i].called));
  }
  ASSERT_NE(w.seen[0].n, stdn);
  EXPECT_EQ(vo.n, stdn);  // the caller's options stay as they were
  EXPECT_EQ(stdn->blist, nullptr) << "the stream's plane outlived it";
}

// Placed by alignment: the first frame's plane takes the place, the later frames fill it.
TEST_F(Media, AnAlignedStreamKeepsItsPlace) {
  const visualptr v = open(gxmedia::kThreeGif);
  ASSERT_NE(v, nullptr);
  Watch w;
  gxvisual_options vo{};
  vo.n = stdn;
  vo.x = GXALIGN_CENTER;
  vo.blitter = GXBLIT_2x1;
  vo.flags = GXVISUAL_OPTION_CHILD_PLANE | GXVISUAL_OPTION_HALIGN;
  EXPECT_EQ(gxvisual_stream(gx, v.get(), 1.0f, watch_streamer, &vo, &w), 0);
  ASSERT_EQ(w.seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(w.seen[i].n, w.seen[0].n);
    EXPECT_EQ(shown(w.seen[i].channels), gxmedia::kGifColours[i]);
  }
  EXPECT_EQ(stdn->blist, nullptr);
}

struct StopCase {
  const char* name;
  bool target;    // onto the standard plane itself (else a new pile's root)
  int stop_at;    // frame whose streamer call stops the stream, -1: none
  int want;       // the stream's result
  size_t frames;  // streamer calls
};

TEST_F(Media, AStreamEndsWithItsStreamersWord) {
  const StopCase cases[] = {
      {"to the end on the caller's plane", true, -1, 0, 3},
      {"to the end on a plane of its own", false, -1, 0, 3},
      {"stopped with 5 at the second frame", false, 1, 5, 2},
      {"stopped with -7 at the first frame", true, 0, -7, 1},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    const visualptr v = open(gxmedia::kThreeGif);
    ASSERT_NE(v, nullptr);
    Watch w;
    w.stop_at = c.stop_at;
    w.stop_with = c.want;
    gxvisual_options vo{};
    vo.n = c.target ? stdn : nullptr;
    vo.blitter = GXBLIT_2x1;
    EXPECT_EQ(gxvisual_stream(gx, v.get(), 1.0f, watch_streamer, &vo, &w), c.want);
    EXPECT_EQ(w.seen.size(), c.frames);
    // Only the caller's planes are left: the standard one, alone in its pile.
    EXPECT_EQ(stdn->pile->next, stdn->pile);
    EXPECT_EQ(stdn->blist, nullptr);
  }
  // Without options: a new pile's root, gone at the end.
  const visualptr v = open(gxmedia::kRgb8);
  Watch w;
  EXPECT_EQ(gxvisual_stream(gx, v.get(), 1.0f, watch_streamer, nullptr, &w), 0);
  EXPECT_EQ(w.seen.size(), 1u);
  EXPECT_EQ(stdn->pile->next, stdn->pile);
  EXPECT_EQ(gxvisual_stream(gx, nullptr, 1.0f, watch_streamer, nullptr, &w), -1);
  EXPECT_EQ(oiio_stream(nullptr, v.get(), 1.0f, watch_streamer, nullptr, &w), -1);
}

// ---- scaling ----

// OpenImageIO's one default-filter resize of the same pixels: the reference.
Image oracle(const Image& src, unsigned rows, unsigned cols) {
  OIIO::ImageBuf in(OIIO::ImageSpec(int(src.cols), int(src.rows), 4, OIIO::TypeDesc::UINT8),
                    const_cast<void*>(src.data()));
  OIIO::ImageBuf out(OIIO::ImageSpec(int(cols), int(rows), 4, OIIO::TypeDesc::UINT8));
  EXPECT_TRUE(OIIO::ImageBufAlgo::resize(out, in, "", 0.0f,
                                         OIIO::ROI(0, int(cols), 0, int(rows), 0, 1, 0, 4)));
  Image img(rows, cols);
  EXPECT_TRUE(out.get_pixels(OIIO::ROI(0, int(cols), 0, int(rows), 0, 1, 0, 4),
                             OIIO::TypeDesc::UINT8, img.px.data()));
  return img;
}

struct Error {
  double mean = 0;
  unsigned max = 0;
};
Error error(const Image& a, const Image& b) {
  Error e;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.px.size(); ++i) {
    for (unsigned s = 0; s < 32; s += 8) {
      const auto d = unsigned(std::abs(int((a.px[i] >> s) & 0xffu) - int((b.px[i] >> s) & 0xffu)));
      sum += d;
      e.max = std::max(e.max, d);
    }
  }
  e.mean = double(sum) / double(a.px.size() * 4);
  return e;
}

// What a blit function is handed.
struct Handed {
  Image px;
  int linesize = 0;
  const void* data = nullptr;
  blitterargs args{};
};
Handed handed;

int capture_blit(gxplane*, int linesize, const void* data, int leny, int lenx,
                 const blitterargs* b) {
  handed.linesize = linesize;
  handed.data = data;
  handed.args = *b;
  handed.px = Image(unsigned(leny), unsigned(lenx));
  const auto* base = static_cast<const uint8_t*>(data);
  for (int y = 0; y < leny; ++y) {
    memcpy(&handed.px.px[size_t(y) * unsigned(lenx)],
           base + size_t(b->begy + y) * size_t(linesize) + size_t(b->begx) * 4, size_t(lenx) * 4);
  }
  return 1;
}
const blitset kCapture{GXBLIT_1x1, 1, 1, nullptr, nullptr, capture_blit, "capture", false};

blitterargs source(int begy, int begx, int leny, int lenx) {
  blitterargs b{};
  b.begy = begy;
  b.begx = begx;
  b.leny = leny;
  b.lenx = lenx;
  return b;
}

// A 4K photo to the pixels of 200x60 quadrant cells and to other sizes: within a level on
// average of OpenImageIO's single resize, 16 at most.
TEST_F(Media, ScalingFollowsOpenImageIOsResize) {
  const Image photo = gxpix::grainy_photo(2160, 3840, 11);
  struct Size {
    unsigned rows, cols;
  };
  for (const Size s : {Size{120, 400}, Size{60, 200}, Size{700, 1000}, Size{1080, 1920}}) {
    SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.cols));
    const visualptr v(gxvisual_from_rgba(photo.data(), 2160, photo.stride(), 3840));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(gxvisual_resize(v.get(), int(s.rows), int(s.cols)), 0);
    EXPECT_EQ(v->pixy, s.rows);
    EXPECT_EQ(v->pixx, s.cols);
    const Error e = error(pixels_of(v.get()), oracle(photo, s.rows, s.cols));
    EXPECT_LE(e.mean, 1.0);
    EXPECT_LE(e.max, 16u);
    RecordProperty("mean_" + std::to_string(s.rows), std::to_string(e.mean));
  }
}

// Only the source rectangle is scaled, and handed over from its origin; at its own size it
// is handed over where it lies.
TEST_F(Media, BlitsScaleOnlyTheSourceRectangle) {
  const Image photo = gxpix::photo(200, 300, 5);
  const visualptr v(gxvisual_from_rgba(photo.data(), 200, photo.stride(), 300));
  ASSERT_NE(v, nullptr);
  const blitterargs rect = source(40, 60, 100, 150);
  ASSERT_EQ(oiio_blit(v.get(), 30, 50, stdn, &kCapture, &rect), 0);
  EXPECT_EQ(handed.args.begy, 0);
  EXPECT_EQ(handed.args.begx, 0);
  EXPECT_EQ(handed.args.leny, 30);
  EXPECT_EQ(handed.args.lenx, 50);
  const Error e = error(handed.px, oracle(photo.crop(40, 60, 100, 150), 30, 50));
  EXPECT_LE(e.mean, 1.0);
  EXPECT_LE(e.max, 16u);
  ASSERT_EQ(oiio_blit(v.get(), 100, 150, stdn, &kCapture, &rect), 0);
  EXPECT_EQ(handed.data, v->data);
  EXPECT_EQ(handed.args.begy, 40);
  EXPECT_EQ(handed.args.begx, 60);
  EXPECT_TRUE(same_pixels(handed.px, photo.crop(40, 60, 100, 150)));
  // Outside the visual, or to nothing: refused without a call.
  handed = {};
  const blitterargs outside = source(150, 60, 100, 150);
  EXPECT_EQ(oiio_blit(v.get(), 30, 50, stdn, &kCapture, &outside), -1);
  EXPECT_EQ(oiio_blit(v.get(), 0, 50, stdn, &kCapture, &rect), -1);
  EXPECT_EQ(oiio_blit(nullptr, 30, 50, stdn, &kCapture, &rect), -1);
  EXPECT_EQ(handed.data, nullptr);
}

// Deeper sources scale from their 8-bit frames: uniform stays uniform.
TEST_F(Media, UniformDeepImagesStayUniform) {
  struct Deep {
    const char* file;
    const unsigned* bytes;
  };
  for (const Deep d : {Deep{gxmedia::kUniform16, gxmedia::kUniform16Values},
                       Deep{gxmedia::kUniformExr, gxmedia::kUniformFloatBytes}}) {
    SCOPED_TRACE(d.file);
    const Image want = solid(1, 1, rgba(d.bytes[0], d.bytes[1], d.bytes[2]));
    for (const unsigned rows : {7u, 16u, 100u}) {
      const visualptr v = open(d.file);
      ASSERT_NE(v, nullptr);
      ASSERT_EQ(gxvisual_resize(v.get(), int(rows), int(rows * 3 / 2)), 0);
      const Image got = pixels_of(v.get());
      for (const uint32_t p : got.px) {
        ASSERT_TRUE(same_pixels(solid(1, 1, p), want, 1)) << rows;
      }
    }
  }
}

TEST_F(Media, ResizingToNothingOrToTheSameSize) {
  const visualptr v = open(gxmedia::kRgb8);
  ASSERT_NE(v, nullptr);
  const uint32_t* before = v->data;
  EXPECT_EQ(gxvisual_resize(v.get(), 3, 5), 0);
  EXPECT_EQ(v->data, before);
  EXPECT_EQ(gxvisual_resize(v.get(), 0, 5), -1);
  EXPECT_EQ(gxvisual_resize(v.get(), 3, 0), -1);
  EXPECT_EQ(oiio_resize(v.get(), 0, 5), -1);
  EXPECT_EQ(oiio_resize(nullptr, 3, 5), -1);
  EXPECT_EQ(v->data, before);
  EXPECT_TRUE(shows(v.get(), gxmedia::rgb8()));
  // Resized, then decoded on: the next frame replaces the resized pixels.
  const visualptr g = open(gxmedia::kThreeGif);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(gxvisual_resize(g.get(), 8, 8), 0);
  EXPECT_TRUE(shows(g.get(), solid(8, 8, gxpix::from_rgb(gxmedia::kGifColours[0])), 1));
  ASSERT_EQ(gxvisual_decode(g.get()), 0);
  EXPECT_TRUE(shows(g.get(), solid(32, 32, gxpix::from_rgb(gxmedia::kGifColours[1]))));
  // The core's own transforms tell the library their new pixels.
  ASSERT_EQ(gxvisual_rotate(g.get(), M_PI / 2), 0);
  ASSERT_EQ(gxvisual_resize(g.get(), 4, 4), 0);
  EXPECT_TRUE(shows(g.get(), solid(4, 4, gxpix::from_rgb(gxmedia::kGifColours[1])), 1));
}

}  // namespace
