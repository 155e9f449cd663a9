// Direct mode with the media library (gxdirect_init) in the test terminal: the image files the
// fixture writes go through gxdirect_render_image and gxdirect_render_frame, every cell libvterm
// shows against the cell the same blitter puts on a plane for the pixels the file holds;
// three.gif streams in place, each frame checked on the screen as it was when the streamer was
// called; a stream of 100 frames keeps the heap and the peak memory flat.
#include <glyphane/direct.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "directtest.h"
#include "internal.h"
#include "mediafiles.h"
#include "screen.h"
#include "vtpty.h"
#include "watch.h"

namespace {

using gxpix::Image;
using gxtest::Vt;
using namespace gxtest::direct;

std::string media_path(const char* name) {
  return std::string(GX_TEST_BINARY_DIR "/mediafiles/") + name;
}

// Runs body on a direct-mode context of the media library started with the cursor on `row`,
// after the earlier output; libvterm shows every blitter's glyphs.
std::function<int()> media_scenario(int row, std::function<void(gxdirect*)> body) {
  return [row, body] {
    earlier_output(row);
    gxdirect* d = gxdirect_init(nullptr, nullptr, 0);
    if (d == nullptr) {
      return 2;
    }
    d->tcache.caps.quadrants = d->tcache.caps.sextants = true;
    body(d);
    EXPECT_EQ(gxdirect_stop(d), 0);
    return 0;
  };
}

void report_cursor(gxdirect* d) {
  unsigned y = 0;
  unsigned x = 0;
  EXPECT_EQ(gxdirect_cursor_yx(d, &y, &x), 0);
  fprintf(stderr, "at %u %u\n", y, x);
}

bool parse_cursor(const std::string& err, unsigned* y, unsigned* x) {
  return sscanf(err.c_str(), "at %u %u", y, x) == 2;
}

Image solid(unsigned rows, unsigned cols, uint32_t rgb) {
  Image img(rows, cols);
  img.px.assign(img.px.size(), gxpix::from_rgb(rgb));
  return img;
}

TEST(MediaDirect, ImageFilesShowTheirPixels) {
  struct Case {
    const char* file;
    Image img;  // what the file holds
    gxblitter_e blit;
    unsigned rows, cols;
  };
  const Case cases[] = {
      {gxmedia::kRgb8, gxmedia::rgb8(), GXBLIT_2x1, 2, 5},
      {gxmedia::kRgb16, gxmedia::rgb8(), GXBLIT_2x1, 2, 5},
      {gxmedia::kRgba8, gxmedia::rgba8(), GXBLIT_2x1, 1, 4},
      {gxmedia::kRgbaBmp, gxmedia::rgba_opaque(), GXBLIT_1x1, 3, 4},
      {gxmedia::kVt4x2, gxmedia::vt4x2(), GXBLIT_2x2, 1, 2},
      {gxmedia::kGradPng, gxmedia::gradient(), GXBLIT_2x1, 10, 60},
      {gxmedia::kGradPng, gxmedia::gradient(), GXBLIT_3x2, 7, 30},
      {gxmedia::kHolePng, gxmedia::hole(), GXBLIT_2x1, 6, 30},
      {gxmedia::kHolePng, gxmedia::hole(), GXBLIT_BRAILLE, 3, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + glyphane_str_blitter(c.blit));
    Vt vt;
    ASSERT_TRUE(vt.start(media_scenario(4, [&c](gxdirect* d) {
      EXPECT_EQ(
          gxdirect_render_image(d, media_path(c.file).c_str(), GXALIGN_LEFT, c.blit, GXSCALE_NONE),
          0);
      report_cursor(d);
    })));
    ASSERT_TRUE(vt.finish()) << vt.describe();
    unsigned y = 0;
    unsigned x = 0;
    ASSERT_TRUE(parse_cursor(vt.stderr_output(), &y, &x)) << vt.stderr_output();
    EXPECT_EQ(y, 4 + c.rows);
    EXPECT_EQ(x, 0u);
    expect_cells(vt, 4, 0, plane_cells(c.img, c.blit, 0, 0), c.rows, c.cols);
    EXPECT_EQ(vt.cell(4, static_cast<int>(c.cols)).text, "");
    expect_earlier_output(vt, 4);
  }
}

// A frame of a file limited to cells of its blitter, written centred; a limit beyond the image
// is none.
TEST(MediaDirect, FileFramesTakeTheirLimits) {
  Vt vt;
  ASSERT_TRUE(vt.start(media_scenario(2, [](gxdirect* d) {
    const std::string grad = media_path(gxmedia::kGradPng);
    for (int limit : {5, 100}) {
      gxdirectv* f = gxdirect_render_frame(d, grad.c_str(), GXBLIT_2x1, GXSCALE_NONE, limit, limit);
      ASSERT_NE(f, nullptr);
      fprintf(stderr, "%u %u;", f->leny, f->lenx);
      EXPECT_EQ(gxdirect_raster_frame(d, f, GXALIGN_CENTER), 0);
    }
    EXPECT_EQ(
        gxdirect_render_frame(d, media_path("none.png").c_str(), GXBLIT_2x1, GXSCALE_NONE, 0, 0),
        nullptr);
    fprintf(stderr, "\n");
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  EXPECT_EQ(vt.stderr_output().substr(0, 11), "5 5;10 60;\n") << vt.stderr_output();
  const RefCells ref = plane_cells(gxmedia::gradient(), GXBLIT_2x1, 0, 0);
  expect_cells(vt, 2, 37, ref, 5, 5);
  expect_cells(vt, 7, 10, ref, 10, 60);
}

// What the streamer is given: the context, to mark the output after each frame.
struct stream_watch {
  gxdirect* d = nullptr;
  int frames = 0;
  int null_times = 0;
};
int watch_frames(gxvisual*, gxvisual_options*, const timespec* t, void* curry) {
  auto* w = static_cast<stream_watch*>(curry);
  w->null_times += t == nullptr ? 1 : 0;
  mark(w->d, ("frame" + std::to_string(w->frames++)).c_str());
  return 0;
}

// The output up to the end of a mark, as libvterm shows it.
void feed_until(gxtest::Screen& s, const std::string& out, const std::string& name) {
  const std::string m = mark_text(name);
  const size_t at = out.find(m);
  ASSERT_NE(at, std::string::npos) << name;
  s.feed(std::string_view(out).substr(0, at + m.size()));
}

// three.gif's 32x32 frames drawn with half blocks: 16 rows of 32 cells, each frame over the
// last at the first's rows, the cursor on the line below after each.
TEST(MediaDirect, AGifStreamsInPlace) {
  Vt vt;
  ASSERT_TRUE(vt.start(media_scenario(3, [](gxdirect* d) {
    stream_watch w{d};
    gxvisual_options o{};
    o.blitter = GXBLIT_2x1;
    EXPECT_EQ(gxdirect_stream(d, media_path(gxmedia::kThreeGif).c_str(), watch_frames, &o, &w), 0);
    fprintf(stderr, "%d %d;", w.frames, w.null_times);
    report_cursor(d);
  })));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  const std::string& err = vt.stderr_output();
  ASSERT_EQ(err.substr(0, 4), "3 3;") << err;
  unsigned y = 0;
  unsigned x = 0;
  ASSERT_TRUE(parse_cursor(err.substr(4), &y, &x)) << err;
  EXPECT_EQ(y, 19u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    gxtest::Screen s(vt.rows(), vt.cols());
    feed_until(s, vt.output(), "frame" + std::to_string(i));
    const Image frame = solid(gxmedia::kGifSide, gxmedia::kGifSide, gxmedia::kGifColours[i]);
    expect_cells(s, 3, 0, plane_cells(frame, GXBLIT_2x1, 0, 0), 16, 32);
    EXPECT_EQ(s.row_text(19), "");
    EXPECT_EQ(s.cursor().row, 19);
    EXPECT_EQ(s.cursor().col, 0);
  }
  expect_earlier_output(vt, 3);
}

// Peak resident memory of the process in KiB.
long peak_rss_kb() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// 100 frames hold no more at their end than three did: each frame's visual data, plane and
// buffers go before the next. OpenImageIO's GIF reader keeps about 100 bytes for each frame it
// reads by subimage (it does so without the library too), so a second stream may leave the
// heap a little larger; a frame direct mode kept would leave it larger by its plane alone (8 KiB
// for 16x32 cells) a hundred times over.
TEST(MediaDirect, AHundredFrameStreamKeepsMemoryFlat) {
  Vt vt({.timeout = gxtest::Millis{60000}});  // 203 frames take seconds under the sanitizers
  ASSERT_TRUE(vt.start([] {
    gxtest::single_arena();
    earlier_output(3);
    gxdirect* d = gxdirect_init(nullptr, nullptr, 0);
    if (d == nullptr) {
      return 2;
    }
    gxvisual_options o{};
    o.blitter = GXBLIT_2x1;
    const std::string three = media_path(gxmedia::kThreeGif);
    const std::string hundred = media_path(gxmedia::kHundredGif);
    EXPECT_EQ(gxdirect_stream(d, three.c_str(), nullptr, &o, nullptr), 0);
    const long peak3 = peak_rss_kb();
    size_t bytes[2] = {};
    stream_watch w{d};
    for (size_t& b : bytes) {
      w.frames = 0;
      EXPECT_EQ(gxdirect_stream(d, hundred.c_str(), watch_frames, &o, &w), 0);
      EXPECT_EQ(w.frames, 100);
      b = gxtest::allocated_bytes();
    }
    EXPECT_LE(bytes[1], bytes[0] + 32 * 1024) << bytes[0] << " then " << bytes[1];
    fprintf(stderr, "peak %ld %ld\n", peak3, peak_rss_kb());
    return gxdirect_stop(d);
  }));
  ASSERT_TRUE(vt.finish()) << vt.describe();
  long peak3 = 0;
  long peak100 = 0;
  ASSERT_EQ(sscanf(vt.stderr_output().c_str(), "peak %ld %ld", &peak3, &peak100), 2)
      << vt.stderr_output();
  // A frame's buffers are about 2 MiB; 197 more frames may add no more than one's worth.
  if (!gxtest::heap_quarantined()) {
    EXPECT_LE(peak100 - peak3, 2048) << peak3 << " KiB after 3 frames, " << peak100 << " after 203";
  }
}

}  // namespace
