// Visuals: the constructors from caller memory and their refusals, pixel access, flood fill,
// and the dispatch through the media operation table, empty and installed.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "offline.h"
#include "pixels.h"
#include "visual-details.h"

namespace {

using gxpix::rgba;

// gxvisual_destroy goes through the installed media table, so a visual should end while the table
// that made it is still in place; the pointers in a test body are gone before TearDown runs.
struct visual_deleter {
  void operator()(gxvisual* v) const { gxvisual_destroy(v); }
};
using visualptr = std::unique_ptr<gxvisual, visual_deleter>;

// A refused read fails the test without stopping it and returns 0, so a caller that expects 0
// still sees the failure.
uint32_t pixel(const gxvisual* v, unsigned y, unsigned x) {
  uint32_t p = 0;
  EXPECT_EQ(gxvisual_at_yx(v, y, x, &p), 0) << y << "/" << x;
  return p;
}

using Visuals = OfflineTest;

TEST_F(Visuals, RowsAreCopiedWithoutTheCallersPadding) {
  // Rows of three pixels, 20 bytes apart: the last 8 bytes of each row are not pixels.
  std::vector<uint32_t> src(10, 0xdeadbeef);
  for (unsigned y = 0; y < 2; ++y) {
    for (unsigned x = 0; x < 3; ++x) {
      // A row takes 20 / 4 = 5 elements, so row 1 begins at element 5. Elements 3, 4, 8 and 9 keep
      // 0xdeadbeef and would show up in the checks below if padding were read as pixels.
      src[y * 5 + x] = rgba(y, x, 7);
    }
  }
  const visualptr v(gxvisual_from_rgba(src.data(), 2, 20, 3));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->pixy, 2u);
  EXPECT_EQ(v->pixx, 3u);
  EXPECT_EQ(v->rowstride, 12u);
  EXPECT_TRUE(v->owndata);
  for (unsigned y = 0; y < 2; ++y) {
    for (unsigned x = 0; x < 3; ++x) {
      EXPECT_EQ(pixel(v.get(), y, x), rgba(y, x, 7));
    }
  }
}

TEST_F(Visuals, ConversionsFromOtherLayouts) {
  const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 0, 0};  // two pixels and padding
  // One row of 8 bytes holds two pixels of 3 bytes, so the second starts at byte 3 and the last
  // two bytes are skipped. The last argument is the alpha of every pixel, as the source has none.
  const visualptr packed(gxvisual_from_rgb_packed(rgb, 1, 8, 2, 128));
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(pixel(packed.get(), 0, 0), rgba(1, 2, 3, 128));
  EXPECT_EQ(pixel(packed.get(), 0, 1), rgba(4, 5, 6, 128));
  // Outside 0..255 the packed alpha is clamped, the loose one keeps the fourth byte.
  const visualptr clamped(gxvisual_from_rgb_packed(rgb, 1, 6, 2, 999));
  ASSERT_NE(clamped, nullptr);
  EXPECT_EQ(pixel(clamped.get(), 0, 1), rgba(4, 5, 6, 255));
  const uint8_t rgbx[] = {1, 2, 3, 40, 5, 6, 7, 80};
  const visualptr kept(gxvisual_from_rgb_loose(rgbx, 1, 8, 2, 300));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(pixel(kept.get(), 0, 0), rgba(1, 2, 3, 40));
  EXPECT_EQ(pixel(kept.get(), 0, 1), rgba(5, 6, 7, 80));
  const visualptr replaced(gxvisual_from_rgb_loose(rgbx, 1, 8, 2, 200));
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(pixel(replaced.get(), 0, 1), rgba(5, 6, 7, 200));
  // BGRA keeps its alpha (the one-shot BGRx blit forces 255).
  const uint8_t bgra[] = {3, 2, 1, 9};
  const visualptr swapped(gxvisual_from_bgra(bgra, 1, 4, 1));
  ASSERT_NE(swapped, nullptr);
  EXPECT_EQ(pixel(swapped.get(), 0, 0), rgba(1, 2, 3, 9));
}

TEST_F(Visuals, PaletteIndices) {
  uint32_t palette[256] = {};
  for (uint32_t& p : palette) {
    p = GXCHANNEL_NOTDEFAULT_BIT | 0x123456;
  }
  // Index bytes two apart; the odd bytes are ignored.
  const uint8_t idx[] = {10, 99, 3, 99};
  {
    // A row of 4 bytes with indices 2 apart gives two pixels, from bytes 0 and 2: indices 10 and
    // 3.
    const visualptr explicitly(gxvisual_from_palidx(idx, 1, 4, 2, 256, 2, palette));
    ASSERT_NE(explicitly, nullptr);
    EXPECT_EQ(pixel(explicitly.get(), 0, 0), 0u);
    EXPECT_EQ(pixel(explicitly.get(), 0, 1), 0u);
  }
  palette[10] = 0x123456;  // a default entry: the colour comes from the index
  const visualptr fromindex(gxvisual_from_palidx(idx, 1, 4, 2, 256, 2, palette));
  ASSERT_NE(fromindex, nullptr);
  EXPECT_EQ(pixel(fromindex.get(), 0, 0), rgba(10, 215, 10, 245));
  LogCapture log(GXLOGLEVEL_ERROR);
  // A palette of 10 entries has indices 0 to 9, so the first index, 10, is just past its end and
  // the whole visual is refused.
  EXPECT_EQ(gxvisual_from_palidx(idx, 1, 4, 2, 10, 2, palette), nullptr);
  EXPECT_NE(log.text().find("invalid palette idx 10 >= 10"), std::string::npos);
}

// Every size and stride that would read past the caller's buffer or overflow is refused.
TEST_F(Visuals, CallerSizesAreChecked) {
  const std::vector<uint8_t> buf(64, 0xff);
  const uint32_t palette[4] = {};
  struct Case {
    const char* name;
    gxvisual* (*make)(const void*, const uint32_t*);
    const char* message;  // logged, or null
  };
  // Captureless lambdas become plain function pointers, so one table covers constructors with
  // different arguments; each takes both the pixels and the palette and uses what it needs. The
  // short strides miss by little: two packed pixels need 6 bytes and get 5. A null message means
  // only the refusal is checked.
  const Case kCases[] = {
      {"rgba rows 0", [](const void* b, const uint32_t*) { return gxvisual_from_rgba(b, 0, 8, 2); },
       "invalid visual size 0x2"},
      {"rgba cols -1",
       [](const void* b, const uint32_t*) { return gxvisual_from_rgba(b, 1, 8, -1); }, nullptr},
      {"rgba stride not a multiple of 4",
       [](const void* b, const uint32_t*) { return gxvisual_from_rgba(b, 1, 10, 2); },
       "Rowstride 10 not a multiple of 4"},
      {"rgba stride shorter than a row",
       [](const void* b, const uint32_t*) { return gxvisual_from_rgba(b, 2, 4, 2); },
       "rowstride 4 too short for 2 pixels"},
      {"loose stride shorter than a row",
       [](const void* b, const uint32_t*) { return gxvisual_from_rgb_loose(b, 2, 4, 2, 255); },
       nullptr},
      {"bgra stride shorter than a row",
       [](const void* b, const uint32_t*) { return gxvisual_from_bgra(b, 2, 4, 2); }, nullptr},
      {"packed stride shorter than a row",
       [](const void* b, const uint32_t*) { return gxvisual_from_rgb_packed(b, 2, 5, 2, 255); },
       nullptr},
      {"palette stride 0",
       [](const void* b, const uint32_t* p) { return gxvisual_from_palidx(b, 1, 4, 2, 4, 0, p); },
       "bad pstride (0) for rowstride (4)"},
      {"palette stride negative",
       [](const void* b, const uint32_t* p) { return gxvisual_from_palidx(b, 1, 4, 2, 4, -2, p); },
       nullptr},
      {"palette row shorter than its indices",
       [](const void* b, const uint32_t* p) { return gxvisual_from_palidx(b, 2, 4, 3, 4, 2, p); },
       "rowstride 4 too short for 3 indices 2 apart"},
      {"palette size 0",
       [](const void* b, const uint32_t* p) { return gxvisual_from_palidx(b, 1, 4, 2, 0, 1, p); },
       "palettes size (0) is unsupported"},
      {"palette size 257",
       [](const void* b, const uint32_t* p) { return gxvisual_from_palidx(b, 1, 4, 2, 257, 1, p); },
       nullptr},
      // 65537 rows of 65536 bytes wrap to 65536 bytes in 32 bits: refused before anything is
      // read from the (small) buffer.
      {"rows times stride past 32 bits",
       [](const void* b, const uint32_t*) { return gxvisual_from_rgba(b, 65537, 65536, 16384); },
       nullptr},
      {"no pixels",
       [](const void*, const uint32_t*) { return gxvisual_from_rgba(nullptr, 1, 4, 1); }, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A capture for each case, so that a message logged by an earlier case can't satisfy this one.
    LogCapture log(GXLOGLEVEL_ERROR);
    gxvisual* v = c.make(buf.data(), palette);
    EXPECT_EQ(v, nullptr);
    gxvisual_destroy(v);
    if (c.message != nullptr) {
      EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
  }
}

TEST_F(Visuals, PixelAccessStaysInside) {
  const uint32_t src[6] = {1, 2, 3, 4, 5, 6};
  const visualptr v(gxvisual_from_rgba(src, 2, 12, 3));
  ASSERT_NE(v, nullptr);
  struct Case {
    unsigned y, x;
    int want;
  };
  // Row 2 and column 3 are the first ones outside a 2x3 visual, and UINT_MAX would wrap round or
  // turn negative in a careless bounds check.
  for (const Case& c :
       {Case{0, 0, 0}, Case{1, 2, 0}, Case{2, 0, -1}, Case{0, 3, -1}, Case{UINT_MAX, 0, -1}}) {
    SCOPED_TRACE(testing::Message() << c.y << "/" << c.x);
    // 77 must survive a refused read: gxvisual_at_yx leaves the output alone when it returns -1.
    uint32_t p = 77;
    EXPECT_EQ(gxvisual_set_yx(v.get(), c.y, c.x, 0xabcdef01u), c.want);
    EXPECT_EQ(gxvisual_at_yx(v.get(), c.y, c.x, &p), c.want);
    EXPECT_EQ(p, c.want == 0 ? 0xabcdef01u : 77u);
  }
  EXPECT_EQ(pixel(v.get(), 1, 1), 5u);  // the refused writes changed nothing
  EXPECT_EQ(gxvisual_set_yx(nullptr, 0, 0, 0), -1);
}

TEST_F(Visuals, FloodFillIsFourConnected) {
  std::vector<uint32_t> src(9, 7);
  const visualptr v(gxvisual_from_rgba(src.data(), 3, 12, 3));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(gxvisual_polyfill_yx(v.get(), 1, 1, 9), 9);
  // The result counts changed pixels. On the second call the start already has the new colour, so
  // nothing is filled.
  EXPECT_EQ(gxvisual_polyfill_yx(v.get(), 1, 1, 9), 0);
  // A diagonal wall: the corner beyond it is not reached.
  const uint32_t walled[9] = {1, 1, 2, 1, 2, 1, 2, 1, 1};
  const visualptr w(gxvisual_from_rgba(walled, 3, 12, 3));
  ASSERT_NE(w, nullptr);
  // From (0, 0) the fill reaches (0, 1) and (1, 0) and stops: 3 pixels. (1, 2), (2, 1) and (2, 2)
  // have the same colour but touch the filled ones only at corners or not at all.
  EXPECT_EQ(gxvisual_polyfill_yx(w.get(), 0, 0, 5), 3);
  EXPECT_EQ(pixel(w.get(), 2, 2), 1u);
  EXPECT_EQ(gxvisual_polyfill_yx(w.get(), 3, 0, 5), -1);
  EXPECT_EQ(gxvisual_polyfill_yx(w.get(), 0, 3, 5), -1);
}

TEST_F(Visuals, EmptyMediaTableGivesEmptySlotResults) {
  // The table is global, so it is emptied here to stand for a program without a media library.
  // Calls that need a slot then give false, null or -1, while visuals from memory still work.
  visual_implementation = {};
  EXPECT_FALSE(glyphane_canopen_images(gx));
  EXPECT_FALSE(glyphane_canopen_videos(gx));
  EXPECT_EQ(gxvisual_from_file("/nonexistent.png"), nullptr);
  const uint32_t src[1] = {rgba(1, 2, 3)};
  const visualptr v(gxvisual_from_rgba(src, 1, 4, 1));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->details, nullptr);
  EXPECT_EQ(gxvisual_decode(v.get()), -1);
  EXPECT_EQ(gxvisual_decode_loop(v.get()), -1);
  EXPECT_EQ(gxvisual_stream(gx, v.get(), 1.0f, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(gxvisual_subtitle_plane(stdn, v.get()), nullptr);
  gxvisual_destroy(nullptr);
}

// A media table of the test's own, recording what the core asks of it.
struct Media {
  int created = 0, destroyed = 0, seeded = 0, resized = 0, streamed = 0;
  gxstreamcb streamer = nullptr;
};
// The table's slots are plain function pointers and can't capture the fixture, so they reach the
// running test's counters through this. It is null outside a MediaTable test.
Media* media = nullptr;

class MediaTable : public OfflineTest {
 protected:
  void SetUp() override {
    OfflineTest::SetUp();
    media = &m;
    gxvisual_implementation t{};
    t.visual_create = [] {
      ++media->created;
      return new gxvisual{};
    };
    // Undoes visual_create: new there needs delete here. The pixel buffer is a separate allocation
    // for free, released only when the visual owns it.
    t.visual_destroy = [](gxvisual* v) {
      ++media->destroyed;
      if (v->owndata) {
        free(v->data);
      }
      delete v;
    };
    t.visual_details_seed = [](gxvisual*) { ++media->seeded; };
    t.visual_decode = [](gxvisual*) { return 1; };
    t.visual_decode_loop = [](gxvisual*) { return 0; };
    t.visual_resize = [](gxvisual*, unsigned, unsigned) {
      ++media->resized;
      return 0;
    };
    t.visual_stream = [](glyphane*, gxvisual*, float, gxstreamcb cb, const gxvisual_options*,
                         void*) {
      ++media->streamed;
      media->streamer = cb;
      return 0;
    };
    // gxvisual_create runs the visual_create slot above, so a visual from a file counts as created
    // too.
    t.visual_from_file = [](const char*) {
      gxvisual* v = gxvisual_create();
      return v;
    };
    t.canopen_images = true;
    t.rowalign = 64;
    visual_implementation = t;
  }
  void TearDown() override {
    // The table goes first: after this no slot can run and use the null media pointer.
    visual_implementation = {};
    media = nullptr;
    OfflineTest::TearDown();
  }
  Media m;
};

TEST_F(MediaTable, VisualsAreMadeAndDestroyedThroughIt) {
  EXPECT_TRUE(glyphane_canopen_images(gx));
  EXPECT_FALSE(glyphane_canopen_videos(gx));
  const uint32_t src[3] = {1, 2, 3};
  gxvisual* v = gxvisual_from_rgba(src, 1, 12, 3);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(m.created, 1);
  EXPECT_EQ(m.seeded, 1);
  // Rows aligned to 64 bytes.
  EXPECT_EQ(v->rowstride, 64u);
  EXPECT_EQ(pixel(v, 0, 2), 3u);
  EXPECT_EQ(gxvisual_decode(v), 1);
  EXPECT_EQ(gxvisual_decode_loop(v), 0);
  EXPECT_EQ(gxvisual_resize(v, 2, 2), 0);
  EXPECT_EQ(m.resized, 1);
  EXPECT_EQ(gxvisual_resize(v, 0, 2), -1);  // refused before the media library sees it
  EXPECT_EQ(m.resized, 1);
  EXPECT_EQ(gxvisual_stream(gx, v, 1.0f, nullptr, nullptr, nullptr), 0);
  // The null callback was replaced before the slot was called, so the slot got a streamer it can
  // call.
  EXPECT_EQ(m.streamer, gxvisual_simple_streamer);
  gxvisual_destroy(v);
  EXPECT_EQ(m.destroyed, 1);
  gxvisual* f = gxvisual_from_file("any");
  ASSERT_NE(f, nullptr);
  gxvisual_destroy(f);
  EXPECT_EQ(m.created, 2);
  EXPECT_EQ(m.destroyed, 2);
}

TEST_F(MediaTable, RowAlignmentOfNewBuffers) {
  struct Case {
    int stride, cols, want;
  };
  // With a rowalign of 64, a stride long enough for its pixels stays if it is already a multiple
  // (128, 256) and otherwise goes up to the next one: 12 gives 64, 100 gives 128.
  for (const Case& c : {Case{12, 3, 64}, Case{128, 3, 128}, Case{100, 3, 128}, Case{4, 16, 128},
                        Case{256, 64, 256}}) {
    SCOPED_TRACE(testing::Message() << c.stride << " " << c.cols);
    EXPECT_EQ(pad_for_image(c.stride, c.cols), c.want);
  }
  visual_implementation.rowalign = 0;
  // Without an alignment the buffer is packed: 3 pixels of 4 bytes are 12, whatever the stride
  // passed in.
  EXPECT_EQ(pad_for_image(100, 3), 12);
}

}  // namespace
