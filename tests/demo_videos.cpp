// The video parts of outro and view, which never run with the media library here (it opens
// no video): a media table of the test's own over the installed one makes every .avi and
// .mkv a stream of a few generated frames, images still going to the media library. Each
// demo runs in a context on the test terminal with the generated data directory: outro
// cross-fades into the video, plays it under its caption and ends 0; view plays its video
// after the pictures; a stop during the stream ends both early.
#include <glyphane/glyphane.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "demo.h"
#include "visual-details.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;
using gxtest::Vt;

const std::string kData = GX_TEST_BINARY_DIR "/../data";

// ---- the fake videos ----

constexpr int kRows = 48;
constexpr int kCols = 64;

struct FakeStreams {
  gxvisual_implementation saved{};  // the table underneath
  int frames = 6;                   // frames each stream yields
  int interrupt_at = -1;            // before this frame's streamer call the demo is stopped
  std::atomic<int> streamed{0};     // streamer calls so far
  std::atomic<int> opened{0};       // videos opened
};

FakeStreams fake;

bool is_video(const char* name) {
  const size_t n = strlen(name);
  return n > 4 && (strcmp(name + n - 4, ".avi") == 0 || strcmp(name + n - 4, ".mkv") == 0);
}

// Frame k: a diagonal gradient whose hue turns with k, opaque.
void paint(gxvisual* v, int k) {
  for (unsigned y = 0; y < kRows; ++y) {
    for (unsigned x = 0; x < kCols; ++x) {
      const unsigned char px[4] = {static_cast<unsigned char>((x * 4 + 40 * k) & 0xff),
                                   static_cast<unsigned char>((y * 5 + 16) & 0xff),
                                   static_cast<unsigned char>((255 - 40 * k) & 0xff), 255};
      uint32_t pixel;
      memcpy(&pixel, px, sizeof(pixel));
      (void)gxvisual_set_yx(v, y, x, pixel);
    }
  }
}

gxvisual* fake_from_file(const char* name) {
  if (!is_video(name)) {
    return fake.saved.visual_from_file ? fake.saved.visual_from_file(name) : nullptr;
  }
  std::vector<uint32_t> px(size_t{kRows} * kCols, 0xff000000u);
  gxvisual* v = gxvisual_from_rgba(px.data(), kRows, kCols * 4, kCols);
  if (v) {
    paint(v, 0);
    ++fake.opened;
  }
  return v;
}

// As the media library streams: each frame blitted through the core's geometry, the first
// into a new plane when asked, then handed to the streamer with the time of the call.
int fake_stream(glyphane* gx, gxvisual* ncv, float, gxstreamcb streamer,
                const gxvisual_options* vopts, void* curry) {
  gxvisual_options active = vopts ? *vopts : gxvisual_options{};
  for (int k = 0; k < fake.frames; ++k) {
    paint(ncv, k);
    gxvgeom geom{};
    if (gxvisual_geom(gx, ncv, &active, &geom)) {
      return -1;
    }
    active.blitter = geom.blitter;
    gxplane* drawn = gxvisual_blit(gx, ncv, &active);
    if (drawn == nullptr) {
      return -1;
    }
    if (drawn != active.n) {
      active.n = drawn;
      active.flags &= ~static_cast<uint64_t>(GXVISUAL_OPTION_CHILD_PLANE | GXVISUAL_OPTION_HALIGN |
                                             GXVISUAL_OPTION_VALIGN);
      active.y = 0;
      active.x = 0;
    }
    if (k == fake.interrupt_at) {
      interrupt_demo();
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    ++fake.streamed;
    if (const int r = streamer ? streamer(ncv, &active, &now, curry) : 0) {
      return r;
    }
  }
  return 0;
}

// Puts the fake videos over the media library's table.
void install_fake_streams(int frames, int interrupt_at) {
  fake.saved = visual_implementation;
  fake.frames = frames;
  fake.interrupt_at = interrupt_at;
  visual_implementation.visual_from_file = fake_from_file;
  visual_implementation.visual_stream = fake_stream;
  visual_implementation.canopen_videos = true;
}

// ---- in the child ----

// Runs one demo in a context with the fake videos; reports its result and the streams'
// counts on standard error as "result R opened O streamed S".
int run_demo(int (*demo)(glyphane*), int frames, int interrupt_at) {
  datadir = GX_TEST_BINARY_DIR "/../data";
  demodelay = ns_to_ts(20000000);  // 20 ms
  delaymultiplier = 0.02f;
  glyphane_options opts{};
  glyphane* gx = glyphane_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  install_fake_streams(frames, interrupt_at);
  const int r = demo(gx);
  if (fake.saved.visual_from_file) {
    visual_implementation = fake.saved;
  }
  (void)gxplane_erase(glyphane_stdplane(gx));
  const bool stopped = glyphane_stop(gx) == 0;
  fprintf(stderr, "result %d opened %d streamed %d\n", r, fake.opened.load(), fake.streamed.load());
  return stopped ? 0 : 3;
}

struct Case {
  const char* name;
  int (*demo)(glyphane*);
  int interrupt_at;  // -1: none
  const char* want;  // the child's report
  const char* seen;  // text the demo shows during the video
};

TEST(DemoVideos, OutroAndViewPlayTheirVideos) {
  const Case cases[] = {
      {"outro", outro, -1, "result 0 opened 1 streamed 6", "Apia"},
      {"outro stopped at frame 2", outro, 2, "result 1 opened 1 streamed 3", "Apia"},
      {"view", view_demo, -1, "result 0 opened 1 streamed 6", "RIM-161 SM-3 v. Aries TTV"},
      {"view stopped at frame 2", view_demo, 2, "result 1 opened 1 streamed 3",
       "RIM-161 SM-3 v. Aries TTV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt({.rows = 24, .cols = 80, .timeout = Millis{60000}});
    auto* demo = c.demo;
    const int at = c.interrupt_at;
    ASSERT_TRUE(vt.start([demo, at] { return run_demo(demo, 6, at); }));
    ASSERT_TRUE(vt.wait_text(c.seen));
    ASSERT_TRUE(vt.finish(0, Millis{120000}));
    EXPECT_NE(vt.stderr_output().find(c.want), std::string::npos) << vt.stderr_output();
  }
}

}  // namespace
