// Plots in pixels, through a pixel back end of the test's own whose blit keeps a copy of the
// pixels it is handed: each pixel column as tall as its sample, the gradient's colours in
// memory order, the bitmap plane below the plot's, labels, the fall-back without a cell size
// in pixels, and who destroys which plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pixels.h"
#include "plot.h"
#include "rendertest.h"
#include "sprite.h"

namespace {

constexpr uint32_t Rgb(uint32_t rgb) { return GXCHANNEL_NOTDEFAULT_BIT | rgb; }
constexpr uint64_t kMin = uint64_t{Rgb(0xff0000)} << 32u;  // red at the bottom
constexpr uint64_t kMax = uint64_t{Rgb(0x0000ff)} << 32u;  // blue at the top

// Cells of 4 x 2 pixels: small enough to check every pixel.
constexpr unsigned kCellY = 4;
constexpr unsigned kCellX = 2;

// The bitmaps the back end was handed.
struct Recorder {
  std::vector<gxpix::Image> images;
  std::vector<gxplane*> planes;
};
Recorder* rec = nullptr;

// Keeps the pixels, marks every cell opaque and loads a placeholder into the sprixel.
int rec_blit(gxplane* n, int linesize, const void* data, int leny, int lenx, const blitterargs* b) {
  gxpix::Image img(static_cast<unsigned>(leny), static_cast<unsigned>(lenx));
  for (int y = 0; y < leny; ++y) {
    const auto* row = static_cast<const uint32_t*>(data) +
                      static_cast<size_t>(y + b->begy) * (static_cast<size_t>(linesize) / 4);
    for (int x = 0; x < lenx; ++x) {
      img.set(static_cast<unsigned>(y), static_cast<unsigned>(x), row[x + b->begx]);
    }
  }
  rec->images.push_back(std::move(img));
  rec->planes.push_back(n);
  sprixel* s = b->u.pixel.spx;
  for (uint64_t i = 0; i < uint64_t{s->dimy} * s->dimx; ++i) {
    n->tam[i].state = SPRIXCELL_OPAQUE_SIXEL;
  }
  fbuf f{};
  if (fbuf_init(&f) || fbuf_puts(&f, "<bitmap>") < 0) {
    return -1;
  }
  const int r = sprixel_load(s, &f, static_cast<unsigned>(leny), static_cast<unsigned>(lenx), 0,
                             SPRIXEL_INVALIDATED);
  fbuf_free(&f);
  return r < 0 ? -1 : 1;
}
int rec_draw(const tinfo*, gxpile*, sprixel* s, fbuf* f, int, int) {
  s->invalidated = SPRIXEL_QUIESCENT;
  return fbuf_puts(f, "<bitmap>");
}
int rec_scrub(gxpile*, sprixel*) { return 1; }

gxplot_options Opts(uint64_t flags = 0, int rangex = 0) {
  gxplot_options o{};
  o.minchannels = kMin;
  o.maxchannels = kMax;
  o.gridtype = GXBLIT_PIXEL;
  o.flags = flags;
  o.rangex = rangex;
  return o;
}

// Opaque pixels from the bottom of column x up to the first transparent one.
unsigned Height(const gxpix::Image& img, unsigned x) {
  unsigned h = 0;
  while (h < img.rows && gxpix::alpha(img.at(img.rows - 1 - h, x)) == 255) {
    ++h;
  }
  return h;
}

class PixelPlot : public testing::Test {
 protected:
  void SetUp() override {
    rec = &recorder;
    gx = fr.gx;
    stdn = gx->stdplane;
    tinfo* ti = &gx->tcache;
    ti->caps.utf8 = true;
    ti->caps.rgb = true;
    ti->caps.halfblocks = true;
    ti->caps.quadrants = true;
    ti->cellpixy = kCellY;
    ti->cellpixx = kCellX;
    ti->pixel_draw = rec_draw;
    ti->pixel_scrub = rec_scrub;
    ti->pixel_implementation = GXPIXEL_SIXEL;
    (void)set_pixel_blitter(rec_blit);
  }
  void TearDown() override {
    (void)set_pixel_blitter(nullptr);
    rec = nullptr;
    EXPECT_EQ(offline_check(gx), "");
  }
  gxplane* Plane(unsigned rows, unsigned cols, gxplane* parent = nullptr) {
    const gxplane_options o = offline_opts(rows, cols, 1, 2);
    gxplane* n = gxplane_create(parent != nullptr ? parent : stdn, &o);
    EXPECT_NE(n, nullptr);
    return n;
  }
  [[nodiscard]] int Planes() const { return static_cast<int>(gx->stats.s.planes); }

  rendertest::Frames fr{24, 80};
  Recorder recorder;
  glyphane* gx = nullptr;
  gxplane* stdn = nullptr;
};

TEST_F(PixelPlot, EachPixelColumnAsTallAsItsSample) {
  const gxplot_options o = Opts();
  // 2 x 5 cells: 8 x 10 pixels, one level a unit over 0..8.
  gxuplot* p = gxuplot_create(Plane(2, 5), &o, 0, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->plot.slotcount, 10u);
  const std::vector<uint64_t> samples = {0, 1, 2, 3, 4, 5, 6, 7, 8, 3};
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(gxuplot_add_sample(p, i + 1, samples[i]), 0);
  }
  ASSERT_FALSE(recorder.images.empty());
  const gxpix::Image& img = recorder.images.back();
  ASSERT_EQ(img.rows, 8u);
  ASSERT_EQ(img.cols, 10u);
  for (unsigned x = 0; x < 10; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Height(img, x), samples[x]);
    for (unsigned y = 0; y + samples[x] < 8; ++y) {
      EXPECT_EQ(img.at(y, x), 0u) << y;  // transparent above the bar
    }
  }
  // Pixels are bytes R, G, B, A: the bottom of the gradient is red, its top blue, and the rows
  // between step from one to the other.
  EXPECT_EQ(img.at(7, 8), gxpix::rgba(255, 0, 0));
  EXPECT_EQ(img.at(0, 8), gxpix::rgba(0, 0, 255));
  for (unsigned k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const uint32_t px = img.at(7 - k, 8);
    EXPECT_EQ(gxpix::red(px), 255 * (7 - k) / 7);
    EXPECT_EQ(gxpix::green(px), 0u);
    EXPECT_EQ(gxpix::blue(px), 255 * k / 7);
  }
  EXPECT_EQ(p->plot.chancount, 8u);
  // Every frame draws the bitmap.
  EXPECT_NE(fr.frame().find("<bitmap>"), std::string::npos);
  gxuplot_destroy(p);
}

TEST_F(PixelPlot, TheBitmapPlaneLiesBelowThePlots) {
  const int planes = Planes();
  const gxplot_options o = Opts();
  gxplane* n = Plane(2, 5);
  gxuplot* p = gxuplot_create(n, &o, 0, 0);
  ASSERT_NE(p, nullptr);
  gxplane* pm = p->plot.pixelp;
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(Planes(), planes + 2);
  EXPECT_STREQ(pm->name, "pmap");
  EXPECT_EQ(gxplane_parent(pm), n);
  EXPECT_EQ(gxplane_below(n), pm);
  EXPECT_EQ(pm->leny, 2u);
  EXPECT_EQ(pm->lenx, 5u);
  int y = -1, x = -1;
  gxplane_abs_yx(pm, &y, &x);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(x, 2);
  // The plot's plane lets the bitmap through.
  EXPECT_EQ(n->basecell.channels, 0x6000000060000000ull);
  EXPECT_EQ(n->basecell.gcluster, 0u);
  // Creation drew once, onto the bitmap plane.
  ASSERT_EQ(recorder.planes.size(), 1u);
  EXPECT_EQ(recorder.planes[0], pm);
  gxuplot_destroy(p);
  EXPECT_EQ(Planes(), planes);
  (void)fr.frame();
}

TEST_F(PixelPlot, LabelsLeaveTheirColumnsClear) {
  const gxplot_options o = Opts(GXPLOT_OPTION_LABELAXISD);
  gxuplot* p = gxuplot_create(Plane(2, 10), &o, 0, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->plot.slotcount, 6u);  // 20 pixels across less 7 columns of 2
  for (uint64_t x = 1; x <= 6; ++x) {
    ASSERT_EQ(gxuplot_add_sample(p, x, 8), 0);
  }
  const gxpix::Image& img = recorder.images.back();
  for (unsigned x = 0; x < 20; ++x) {
    EXPECT_EQ(Height(img, x), x < 14 ? 0u : 8u) << x;
  }
  // The labels are cells of the plot's plane, ending before the bars: 4 at the bottom (each
  // cell row holds 4 levels), 8 at the top.
  gxplane* n = gxuplot_plane(p);
  EXPECT_EQ(offline_text(n, 1, 3), "4");
  EXPECT_EQ(offline_text(n, 1, 6), "0");
  EXPECT_EQ(offline_text(n, 0, 3), "8");
  EXPECT_EQ(offline_text(n, 0, 7), "");
  EXPECT_EQ(plane_cell(n, 1, 3)->channels, p->plot.channels[0]);
  EXPECT_EQ(plane_cell(n, 0, 3)->channels, p->plot.channels[kCellY]);
  gxuplot_destroy(p);
}

TEST_F(PixelPlot, DoublePlotAndItsPrintedSample) {
  const gxplot_options o = Opts(GXPLOT_OPTION_PRINTSAMPLE);
  gxdplot* d = gxdplot_create(Plane(1, 3), &o, 0, 0);
  ASSERT_NE(d, nullptr);
  for (uint64_t x = 1; x <= 6; ++x) {
    ASSERT_EQ(gxdplot_add_sample(d, x, 0.5 * static_cast<double>(x)), 0);
  }
  // Detected 0.5..3: 2.5 over 4 pixels.
  const gxpix::Image& img = recorder.images.back();
  const unsigned want[] = {0, 0, 1, 2, 3, 4};
  for (unsigned x = 0; x < 6; ++x) {
    EXPECT_EQ(Height(img, x), want[x]) << x;
  }
  EXPECT_EQ(offline_text(gxdplot_plane(d), 0, 2), "3");
  EXPECT_EQ(plane_cell(gxdplot_plane(d), 0, 2)->channels, kMax);
  gxdplot_destroy(d);
}

// Fewer samples than a cell is wide: nothing to draw, no bitmap, no failure.
TEST_F(PixelPlot, WindowNarrowerThanACell) {
  const gxplot_options o = Opts(0, 1);
  gxuplot* p = gxuplot_create(Plane(1, 3), &o, 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(gxuplot_add_sample(p, 1, 5), 0);
  EXPECT_TRUE(recorder.images.empty());
  gxuplot_destroy(p);
}

// A sixel terminal known from its device attributes alone has no cell size in pixels: the
// plot draws with the best cell blitter, or fails when it may not degrade.
TEST_F(PixelPlot, WithoutACellSizeInPixels) {
  gx->tcache.cellpixy = 0;
  gx->tcache.cellpixx = 0;
  const int planes = Planes();
  gxplot_options o = Opts();
  gxuplot* p = gxuplot_create(Plane(2, 5), &o, 0, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->plot.bset->geom, GXBLIT_2x2);
  EXPECT_EQ(p->plot.pixelp, nullptr);
  EXPECT_EQ(p->plot.slotcount, 10u);
  ASSERT_EQ(gxuplot_add_sample(p, 1, 8), 0);
  EXPECT_NE(offline_text(gxuplot_plane(p), 1, 4), "");
  gxuplot_destroy(p);
  o.flags = GXPLOT_OPTION_NODEGRADE;
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxuplot_create(Plane(2, 5), &o, 0, 8), nullptr);
    EXPECT_NE(log.text().find("couldn't find a blitter"), std::string::npos);
  }
  EXPECT_EQ(Planes(), planes);
  EXPECT_TRUE(recorder.images.empty());
}

// The cell size lost after creation: the redraw fails instead of dividing by 0.
TEST_F(PixelPlot, CellSizeLostLater) {
  const gxplot_options o = Opts();
  gxuplot* p = gxuplot_create(Plane(2, 5), &o, 0, 8);
  ASSERT_NE(p, nullptr);
  gx->tcache.cellpixx = 0;
  LogCapture log(GXLOGLEVEL_ERROR);
  EXPECT_EQ(gxuplot_add_sample(p, 1, 4), -1);
  EXPECT_NE(log.text().find("cell size in pixels is unknown"), std::string::npos);
  uint64_t y = 0;
  EXPECT_EQ(gxuplot_sample(p, 1, &y), 0);
  EXPECT_EQ(y, 4u);
  gxuplot_destroy(p);
}

TEST_F(PixelPlot, WhoDestroysWhichPlane) {
  const int planes = Planes();
  const gxplot_options o = Opts();
  // The plot's plane destroyed: the bitmap plane goes with the plot.
  gxuplot* p = gxuplot_create(Plane(2, 5), &o, 0, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(gxplane_destroy(gxuplot_plane(p)), 0);
  EXPECT_EQ(Planes(), planes);
  // A parent's family: the bitmap plane first, then the plot's.
  gxplane* parent = Plane(5, 10);
  p = gxuplot_create(Plane(2, 5, parent), &o, 0, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(gxplane_destroy_family(parent), 0);
  EXPECT_EQ(Planes(), planes);
  // The bitmap plane destroyed by the caller: the plot can no longer draw, and its destroy
  // leaves the gone plane alone.
  p = gxuplot_create(Plane(2, 5), &o, 0, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(gxplane_destroy(p->plot.pixelp), 0);
  EXPECT_EQ(p->plot.pixelp, nullptr);
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxuplot_add_sample(p, 1, 3), -1);
    EXPECT_NE(log.text().find("bitmap plane is gone"), std::string::npos);
  }
  gxuplot_destroy(p);
  EXPECT_EQ(Planes(), planes);
  // A plot on a root plane of its own pile.
  const gxplane_options ro = offline_opts(2, 5);
  gxplane* root = gxpile_create(gx, &ro);
  ASSERT_NE(root, nullptr);
  p = gxuplot_create(root, &o, 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(gxplane_parent(p->plot.pixelp), root);
  ASSERT_EQ(gxplane_destroy(root), 0);
  EXPECT_EQ(Planes(), planes);
  (void)fr.frame();
}

}  // namespace
