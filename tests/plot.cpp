// Plots in cells: the window of samples and its slots, the domain, creation's refusals, the
// columns each blitter's glyphs give, linear and exponential scales, labels, title and printed
// sample, the gradient, and who owns which plane.
#include "plot.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "offline.h"

namespace {

constexpr uint32_t Rgb(uint32_t rgb) { return GXCHANNEL_NOTDEFAULT_BIT | rgb; }

// Foreground red at the bottom, blue at the top; default backgrounds.
constexpr uint64_t kMin = uint64_t{Rgb(0xff0000)} << 32u;
constexpr uint64_t kMax = uint64_t{Rgb(0x0000ff)} << 32u;

// The eight-step glyphs by level.
const char* const kEighths[] = {"",       "\u2581", "\u2582", "\u2583", "\u2584",
                                "\u2585", "\u2586", "\u2587", "\u2588"};

// A braille glyph of left and right levels (0 to 4, from the bottom), from the dots' layout:
// dots 7, 3, 2, 1 up the left column, 8, 6, 5, 4 up the right.
std::string Braille(unsigned left, unsigned right) {
  constexpr unsigned kLeft[] = {0x40, 0x04, 0x02, 0x01};
  constexpr unsigned kRight[] = {0x80, 0x20, 0x10, 0x08};
  unsigned cp = 0x2800;
  for (unsigned i = 0; i < left; ++i) {
    cp |= kLeft[i];
  }
  for (unsigned i = 0; i < right; ++i) {
    cp |= kRight[i];
  }
  if (cp == 0x2800) {
    return "";  // no dots: nothing drawn
  }
  std::string s;
  s += static_cast<char>(0xe0 | (cp >> 12));
  s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
  s += static_cast<char>(0x80 | (cp & 0x3f));
  return s;
}

gxplot_options Opts(gxblitter_e grid = GXBLIT_DEFAULT, uint64_t flags = 0, int rangex = 0,
                    const char* title = nullptr) {
  gxplot_options o{};
  o.minchannels = kMin;
  o.maxchannels = kMax;
  o.gridtype = grid;
  o.flags = flags;
  o.rangex = rangex;
  o.title = title;
  return o;
}

class Plot : public OfflineTest {
 protected:
  void SetUp() override {
    OfflineTest::SetUp();
    tinfo* ti = &gx->tcache;
    ti->caps.utf8 = true;
    ti->caps.rgb = true;
    ti->caps.halfblocks = true;
    ti->caps.quadrants = true;
    ti->caps.braille = true;
  }
  gxplane* Plane(unsigned rows, unsigned cols, int y = 0, int x = 0) {
    const gxplane_options o = offline_opts(rows, cols, y, x);
    gxplane* n = gxplane_create(stdn, &o);
    EXPECT_NE(n, nullptr);
    return n;
  }
  gxuplot* U(unsigned rows, unsigned cols, const gxplot_options& o, uint64_t miny, uint64_t maxy) {
    gxuplot* p = gxuplot_create(Plane(rows, cols), &o, miny, maxy);
    EXPECT_NE(p, nullptr);
    return p;
  }
  [[nodiscard]] int Planes() const { return static_cast<int>(gx->stats.s.planes); }
  // Adds values[i] at x = first + i.
  template <typename P, typename T>
  static void Feed(P* p, int (*add)(P*, uint64_t, T), const std::vector<T>& values,
                   uint64_t first = 1) {
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(add(p, first + i, values[i]), 0) << i;
    }
  }
};

// ---- the window ----

TEST_F(Plot, WindowOfTenSlotsFromAFarSample) {
  gxuplot* p = U(1, 10, Opts(), 0, 0);
  EXPECT_EQ(p->plot.slotcount, 10u);
  ASSERT_EQ(gxuplot_add_sample(p, 25, 4), 0);
  EXPECT_EQ(p->plot.slotstart, 0);
  EXPECT_EQ(p->slots[0], 4u);
  uint64_t y = 0;
  EXPECT_EQ(gxuplot_sample(p, 25, &y), 0);
  EXPECT_EQ(y, 4u);
  struct Case {
    uint64_t x;
    int want;
  };
  for (const Case& c : {Case{16, 0}, Case{15, -1}, Case{26, -1}, Case{24, 0}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(gxuplot_sample(p, c.x, nullptr), c.want);
  }
  gxuplot_destroy(p);
}

TEST_F(Plot, WindowSlidesAndZeroesWhatItEnters) {
  gxuplot* p = U(1, 10, Opts(), 0, 0);
  for (uint64_t x = 1; x <= 15; ++x) {
    ASSERT_EQ(gxuplot_add_sample(p, x, x * 10), 0);
  }
  for (uint64_t x = 6; x <= 15; ++x) {
    uint64_t y = 0;
    ASSERT_EQ(gxuplot_sample(p, x, &y), 0) << x;
    EXPECT_EQ(y, x * 10);
  }
  EXPECT_EQ(gxuplot_sample(p, 5, nullptr), -1);
  // Three steps on: the three entered slots read 0, the rest stay.
  ASSERT_EQ(gxuplot_add_sample(p, 18, 1), 0);
  uint64_t y = 99;
  EXPECT_EQ(gxuplot_sample(p, 16, &y), 0);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(gxuplot_sample(p, 17, &y), 0);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(gxuplot_sample(p, 9, &y), 0);
  EXPECT_EQ(y, 90u);
  EXPECT_EQ(gxuplot_sample(p, 8, &y), -1);
  // Older than the window: refused, nothing changes.
  EXPECT_EQ(gxuplot_add_sample(p, 8, 5), -1);
  EXPECT_EQ(gxuplot_set_sample(p, 8, 5), -1);
  gxuplot_destroy(p);
}

TEST_F(Plot, AddingZeroInsideTheWindowDrawsNothing) {
  gxuplot* p = U(1, 10, Opts(), 0, 0);
  ASSERT_EQ(gxuplot_add_sample(p, 3, 8), 0);
  gxplane* n = gxuplot_plane(p);
  ASSERT_GT(offline_put(n, 0, 0, "x"), 0);  // a redraw would erase it
  EXPECT_EQ(gxuplot_add_sample(p, 3, 0), 0);
  EXPECT_EQ(gxuplot_add_sample(p, 1, 0), 0);
  EXPECT_EQ(offline_text(n, 0, 0), "x");
  // Past the window's newest x, 0 slides it and redraws.
  EXPECT_EQ(gxuplot_add_sample(p, 4, 0), 0);
  EXPECT_EQ(offline_text(n, 0, 0), "");
  gxuplot_destroy(p);
}

TEST_F(Plot, SamplesOutsideAFixedDomainStayStoredUndrawn) {
  gxuplot* p = U(1, 10, Opts(), 0, 100);
  gxplane* n = gxuplot_plane(p);
  ASSERT_EQ(gxuplot_add_sample(p, 1, 50), 0);
  ASSERT_GT(offline_put(n, 0, 0, "x"), 0);
  EXPECT_EQ(gxuplot_add_sample(p, 2, 150), -1);
  EXPECT_EQ(offline_text(n, 0, 0), "x");
  uint64_t y = 0;
  EXPECT_EQ(gxuplot_sample(p, 2, &y), 0);
  EXPECT_EQ(y, 150u);
  EXPECT_EQ(gxuplot_set_sample(p, 2, 101), -1);
  EXPECT_EQ(gxuplot_set_sample(p, 2, 100), 0);
  gxuplot_destroy(p);
}

TEST_F(Plot, DetectionFollowsTheSamples) {
  struct Case {
    const char* name;
    uint64_t flags;
    uint64_t miny, maxy;  // after 7, then 3
    uint64_t miny1, maxy1;
  };
  const Case cases[] = {
      {"both ends", 0, 7, 7, 3, 7},
      {"maximum only", GXPLOT_OPTION_DETECTMAXONLY, 0, 7, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxuplot* p = U(1, 10, Opts(GXBLIT_DEFAULT, c.flags), 0, 0);
    EXPECT_TRUE(p->plot.detectdomain);
    ASSERT_EQ(gxuplot_add_sample(p, 1, 7), 0);
    EXPECT_EQ(p->miny, c.miny);
    EXPECT_EQ(p->maxy, c.maxy);
    ASSERT_EQ(gxuplot_add_sample(p, 2, 3), 0);
    EXPECT_EQ(p->miny, c.miny1);
    EXPECT_EQ(p->maxy, c.maxy1);
    gxuplot_destroy(p);
  }
  gxplot_options o = Opts();
  gxdplot* d = gxdplot_create(Plane(1, 10), &o, 0, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->miny, DBL_MAX);
  EXPECT_EQ(d->maxy, -DBL_MAX);
  ASSERT_EQ(gxdplot_add_sample(d, 1, -2.5), 0);
  EXPECT_EQ(d->miny, -2.5);
  EXPECT_EQ(d->maxy, -2.5);
  gxdplot_destroy(d);
}

// x is signed: the largest x works, and the slot is found without overflow (a sum of x and
// the window's size would pass INT64_MAX).
TEST_F(Plot, LargestXAndXFarInThePast) {
  gxuplot* p = U(1, 10, Opts(), 0, 0);
  const auto top = static_cast<uint64_t>(INT64_MAX);
  ASSERT_EQ(gxuplot_add_sample(p, top, 5), 0);
  ASSERT_EQ(gxuplot_add_sample(p, top - 3, 2), 0);
  uint64_t y = 0;
  EXPECT_EQ(gxuplot_sample(p, top, &y), 0);
  EXPECT_EQ(y, 5u);
  EXPECT_EQ(gxuplot_sample(p, top - 3, &y), 0);
  EXPECT_EQ(y, 2u);
  EXPECT_EQ(gxuplot_sample(p, top - 9, &y), 0);
  EXPECT_EQ(gxuplot_sample(p, top - 10, &y), -1);
  // 2^63 and above read as negative: far in the past.
  EXPECT_EQ(gxuplot_add_sample(p, top + 1, 1), -1);
  EXPECT_EQ(gxuplot_add_sample(p, UINT64_MAX, 1), -1);
  EXPECT_EQ(gxuplot_sample(p, UINT64_MAX, &y), -1);
  gxuplot_destroy(p);
  // A fresh window holds x from -9 to 0.
  p = U(1, 10, Opts(), 0, 0);
  EXPECT_EQ(gxuplot_set_sample(p, UINT64_MAX, 3), 0);  // x = -1
  EXPECT_EQ(gxuplot_sample(p, UINT64_MAX, &y), 0);
  EXPECT_EQ(y, 3u);
  EXPECT_EQ(gxuplot_add_sample(p, UINT64_MAX - 9, 1), -1);  // x = -10
  gxuplot_destroy(p);
}

TEST_F(Plot, SumsSaturate) {
  gxuplot* p = U(1, 10, Opts(), 0, 0);
  ASSERT_EQ(gxuplot_add_sample(p, 1, UINT64_MAX - 1), 0);
  ASSERT_EQ(gxuplot_add_sample(p, 1, 5), 0);
  uint64_t y = 0;
  EXPECT_EQ(gxuplot_sample(p, 1, &y), 0);
  EXPECT_EQ(y, UINT64_MAX);
  gxuplot_destroy(p);
  gxplot_options o = Opts();
  gxdplot* d = gxdplot_create(Plane(1, 10), &o, 0, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(gxdplot_add_sample(d, 1, DBL_MAX), 0);
  ASSERT_EQ(gxdplot_add_sample(d, 1, DBL_MAX), 0);
  double v = 0;
  EXPECT_EQ(gxdplot_sample(d, 1, &v), 0);
  EXPECT_EQ(v, DBL_MAX);
  ASSERT_EQ(gxdplot_add_sample(d, 2, -DBL_MAX), 0);
  ASSERT_EQ(gxdplot_add_sample(d, 2, -DBL_MAX), 0);
  EXPECT_EQ(gxdplot_sample(d, 2, &v), 0);
  EXPECT_EQ(v, -DBL_MAX);
  gxdplot_destroy(d);
}

TEST_F(Plot, NonFiniteSamplesAreRefused) {
  gxplot_options o = Opts();
  gxdplot* d = gxdplot_create(Plane(1, 10), &o, 0, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(gxdplot_add_sample(d, 1, 2.0), 0);
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {std::nan(""), inf, -inf}) {
    SCOPED_TRACE(bad);
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxdplot_add_sample(d, 1, bad), -1);
    EXPECT_EQ(gxdplot_set_sample(d, 1, bad), -1);
    EXPECT_EQ(gxdplot_add_sample(d, 5, bad), -1);
    EXPECT_NE(log.text().find("invalid sample"), std::string::npos);
    double v = 0;
    EXPECT_EQ(gxdplot_sample(d, 1, &v), 0);
    EXPECT_EQ(v, 2.0);
    EXPECT_EQ(d->plot.slotx, 1);  // the window did not move
  }
  gxdplot_destroy(d);
}

TEST_F(Plot, NullHandles) {
  uint64_t y = 0;
  double v = 0;
  LogCapture log(GXLOGLEVEL_ERROR);
  EXPECT_EQ(gxuplot_create(nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(gxdplot_create(nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(gxuplot_add_sample(nullptr, 1, 1), -1);
  EXPECT_EQ(gxdplot_add_sample(nullptr, 1, 1), -1);
  EXPECT_EQ(gxuplot_set_sample(nullptr, 1, 1), -1);
  EXPECT_EQ(gxdplot_set_sample(nullptr, 1, 1), -1);
  EXPECT_EQ(gxuplot_sample(nullptr, 1, &y), -1);
  EXPECT_EQ(gxdplot_sample(nullptr, 1, &v), -1);
  EXPECT_EQ(gxuplot_plane(nullptr), nullptr);
  EXPECT_EQ(gxdplot_plane(nullptr), nullptr);
  gxuplot_destroy(nullptr);
  gxdplot_destroy(nullptr);
  EXPECT_NE(log.text().find("invalid NULL plot"), std::string::npos);
}

// ---- creation ----

TEST_F(Plot, CreationRefusals) {
  struct Case {
    const char* name;
    gxplot_options o;
    uint64_t miny, maxy;
    const char* message;  // "": none at all
  };
  const Case cases[] = {
      {"one value", Opts(), 5, 5, ""},
      {"negative range", Opts(GXBLIT_DEFAULT, 0, -1), 0, 0, "create_uint64_t:"},
      {"maxy < miny", Opts(), 10, 5, "error: supplied maxy < miny"},
      {"max only, fixed domain", Opts(GXBLIT_DEFAULT, GXPLOT_OPTION_DETECTMAXONLY), 0, 10,
       "Supplied DETECTMAXONLY without domain detection"},
      {"no such blitter", Opts(static_cast<gxblitter_e>(9)), 0, 0, "couldn't find a blitter"},
      {"invalid title", Opts(GXBLIT_DEFAULT, 0, 0, "ab\xff"), 0, 0, "invalid UTF-8 in the title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int planes = Planes();
    gxplane* n = Plane(2, 10);
    LogCapture log(GXLOGLEVEL_TRACE);
    EXPECT_EQ(gxuplot_create(n, &c.o, c.miny, c.maxy), nullptr);
    const std::string text = log.text();
    if (c.message[0] == '\0') {
      EXPECT_EQ(text.find("error"), std::string::npos) << text;
      EXPECT_EQ(text.find("create_uint64_t"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    EXPECT_EQ(Planes(), planes);  // the plane went with the plot
  }
  // The negative range's own words, and the double plot's name in its messages.
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    gxplot_options o = Opts(GXBLIT_DEFAULT, 0, -3);
    EXPECT_EQ(gxdplot_create(Plane(1, 10), &o, 0, 0), nullptr);
    const std::string text = log.text();
    EXPECT_NE(text.find("create_double:"), std::string::npos) << text;
    EXPECT_NE(text.find("error: supplied negative independent range -3"), std::string::npos);
  }
  // Bounds a double plot cannot work with.
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [lo, hi] :
       {std::pair{std::nan(""), std::nan("")}, std::pair{0.0, inf}, std::pair{-inf, 1.0}}) {
    SCOPED_TRACE(lo);
    LogCapture log(GXLOGLEVEL_ERROR);
    gxplot_options o = Opts();
    EXPECT_EQ(gxdplot_create(Plane(1, 10), &o, lo, hi), nullptr);
    EXPECT_NE(log.text().find("non-finite domain"), std::string::npos);
  }
  EXPECT_EQ(gxdplot_create(Plane(1, 10), nullptr, 2.5, 2.5), nullptr);
}

TEST_F(Plot, NullOptionsAreAllZero) {
  gxuplot* p = gxuplot_create(Plane(2, 10), nullptr, 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->plot.bset->geom, GXBLIT_8x1);
  EXPECT_TRUE(p->plot.detectdomain);
  EXPECT_STREQ(p->plot.title.get(), "");
  EXPECT_EQ(p->plot.slotcount, 10u);
  EXPECT_EQ(gxuplot_add_sample(p, 1, 5), 0);
  EXPECT_EQ(offline_text(gxuplot_plane(p), 1, 9), "");  // a lone sample: an empty domain
  EXPECT_EQ(gxuplot_add_sample(p, 2, 10), 0);
  EXPECT_EQ(offline_text(gxuplot_plane(p), 0, 9), "\u2588");
  gxuplot_destroy(p);
}

TEST_F(Plot, UnsupportedFlagsAreWarnedAbout) {
  LogCapture log(GXLOGLEVEL_WARNING);
  gxplot_options o = Opts(GXBLIT_DEFAULT, 0x40 | GXPLOT_OPTION_PRINTSAMPLE);
  gxuplot* p = gxuplot_create(Plane(1, 10), &o, 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(log.text().find("create_uint64_t:"), std::string::npos);
  EXPECT_NE(log.text().find("Provided unsupported flags 0000000000000060"), std::string::npos);
  EXPECT_TRUE(p->plot.printsample);
  gxuplot_destroy(p);
}

TEST_F(Plot, PlaneAlreadyCarryingAWidget) {
  const int planes = Planes();
  gxplane* n = Plane(1, 10);
  gxplot_options o = Opts();
  gxuplot* first = gxuplot_create(n, &o, 0, 0);
  ASSERT_NE(first, nullptr);
  LogCapture log(GXLOGLEVEL_ERROR);
  EXPECT_EQ(gxdplot_create(n, &o, 0, 0), nullptr);
  EXPECT_NE(log.text().find("already bound to a widget"), std::string::npos);
  EXPECT_EQ(Planes(), planes);  // the plane went, and the first plot with it
}

TEST_F(Plot, BlittersAndWhatTheyFallBackTo) {
  struct Case {
    const char* name;
    gxblitter_e ask;
    bool utf8, braille;
    bool nodegrade;
    gxblitter_e got;  // GXBLIT_DEFAULT: creation fails
  };
  const Case cases[] = {
      {"default with UTF-8", GXBLIT_DEFAULT, true, true, false, GXBLIT_8x1},
      {"default without UTF-8", GXBLIT_DEFAULT, false, true, false, GXBLIT_1x1},
      {"braille", GXBLIT_BRAILLE, true, true, false, GXBLIT_BRAILLE},
      {"braille lacking, degraded", GXBLIT_BRAILLE, true, false, false, GXBLIT_2x2},
      {"braille lacking, no degrading", GXBLIT_BRAILLE, true, false, true, GXBLIT_DEFAULT},
      {"half blocks", GXBLIT_2x1, true, true, false, GXBLIT_2x1},
      {"four steps", GXBLIT_4x1, true, true, false, GXBLIT_4x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gx->tcache.caps.utf8 = c.utf8;
    gx->tcache.caps.braille = c.braille;
    gxplot_options o = Opts(c.ask, c.nodegrade ? GXPLOT_OPTION_NODEGRADE : 0);
    gxuplot* p = gxuplot_create(Plane(1, 10), &o, 0, 0);
    if (c.got == GXBLIT_DEFAULT) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->plot.bset->geom, c.got);
    gxuplot_destroy(p);
  }
}

TEST_F(Plot, SlotCounts) {
  struct Case {
    const char* name;
    unsigned cols;
    gxblitter_e grid;
    uint64_t flags;
    int rangex;
    unsigned slots;
  };
  const Case cases[] = {
      {"eight steps, every column", 10, GXBLIT_8x1, 0, 0, 10},
      {"braille, two a column", 10, GXBLIT_BRAILLE, 0, 0, 20},
      {"range asked for", 10, GXBLIT_8x1, 0, 5, 5},
      {"range past the columns", 10, GXBLIT_8x1, 0, 11, 10},
      {"labels take seven columns", 20, GXBLIT_8x1, GXPLOT_OPTION_LABELAXISD, 0, 13},
      {"labels, braille", 20, GXBLIT_BRAILLE, GXPLOT_OPTION_LABELAXISD, 0, 26},
      {"labels wider than the plane", 5, GXBLIT_8x1, GXPLOT_OPTION_LABELAXISD, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxuplot* p = U(2, c.cols, Opts(c.grid, c.flags, c.rangex), 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->plot.slotcount, c.slots);
    gxuplot_destroy(p);
  }
}

// ---- columns ----

// One row of eight steps over 0..9: one level per unit, 9 and above clamped to the top.
TEST_F(Plot, EightStepsByLevel) {
  gxuplot* p = U(1, 10, Opts(GXBLIT_8x1), 0, 9);
  Feed(p, gxuplot_add_sample, std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0});
  gxplane* n = gxuplot_plane(p);
  const char* want[] = {"\u2581", "\u2582", "\u2583", "\u2584", "\u2585",
                        "\u2586", "\u2587", "\u2588", "\u2588", ""};
  for (unsigned x = 0; x < 10; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(offline_text(n, 0, x), want[x]);
  }
  gxuplot_destroy(p);
}

// Two rows: the bottom row full in the bottom colour, the rest above it in the top colour.
TEST_F(Plot, TwoRowsInTheGradientsEnds) {
  gxuplot* p = U(2, 4, Opts(GXBLIT_8x1), 0, 18);
  Feed(p, gxuplot_add_sample, std::vector<uint64_t>{3, 9, 12, 18});
  gxplane* n = gxuplot_plane(p);
  struct Cell {
    unsigned y, x;
    const char* glyph;
  };
  const Cell cells[] = {{1, 0, "\u2583"}, {0, 0, ""},       {1, 1, "\u2588"}, {0, 1, ""},
                        {1, 2, "\u2588"}, {0, 2, "\u2583"}, {1, 3, "\u2588"}, {0, 3, "\u2588"}};
  for (const Cell& c : cells) {
    SCOPED_TRACE(testing::Message() << c.y << "," << c.x);
    EXPECT_EQ(offline_text(n, c.y, c.x), c.glyph);
    if (c.glyph[0] != '\0') {
      EXPECT_EQ(plane_cell(n, c.y, c.x)->channels, c.y == 1 ? kMin : kMax);
      EXPECT_EQ(plane_cell(n, c.y, c.x)->stylemask, 0);
    }
  }
  gxuplot_destroy(p);
}

TEST_F(Plot, BrailleColumnsHoldTwoSamples) {
  // One row over 0..5: one dot per unit; the older sample on the left.
  gxuplot* p = U(1, 4, Opts(GXBLIT_BRAILLE), 0, 5);
  Feed(p, gxuplot_add_sample, std::vector<uint64_t>{0, 1, 4, 4, 2, 5, 3, 0});
  gxplane* n = gxuplot_plane(p);
  EXPECT_EQ(offline_text(n, 0, 0), Braille(0, 1));
  EXPECT_EQ(offline_text(n, 0, 1), Braille(4, 4));
  EXPECT_EQ(offline_text(n, 0, 2), Braille(2, 4));
  EXPECT_EQ(offline_text(n, 0, 3), Braille(3, 0));
  gxuplot_destroy(p);
}

TEST_F(Plot, OtherBlittersGlyphs) {
  struct Case {
    const char* name;
    gxblitter_e grid;
    uint64_t maxy;  // one level per unit on one row
    std::vector<uint64_t> samples;
    std::vector<const char*> want;
  };
  const Case cases[] = {
      {"four steps", GXBLIT_4x1, 5, {1, 2, 3, 4}, {"\u2582", "\u2584", "\u2586", "\u2588"}},
      {"half blocks", GXBLIT_2x1, 3, {0, 1, 2}, {"", "\u2584", "\u2588"}},
      {"quadrants", GXBLIT_2x2, 3, {2, 1, 0, 2}, {"\u2599", "\u2590"}},
      {"whole cells", GXBLIT_1x1, 2, {0, 1}, {"", "\u2588"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxuplot* p = U(1, static_cast<unsigned>(c.want.size()), Opts(c.grid), 0, c.maxy);
    Feed(p, gxuplot_add_sample, c.samples);
    for (unsigned x = 0; x < c.want.size(); ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(offline_text(gxuplot_plane(p), 0, x), c.want[x]);
    }
    gxuplot_destroy(p);
  }
}

// Nine slots on ten columns draw nine columns, the newest in column 8: the tenth column stays
// empty rather than showing the newest sample again as the oldest.
TEST_F(Plot, FewerSlotsThanColumns) {
  gxuplot* p = U(1, 10, Opts(GXBLIT_8x1, 0, 9), 0, 9);
  ASSERT_EQ(p->plot.slotcount, 9u);
  Feed(p, gxuplot_add_sample, std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 8});
  gxplane* n = gxuplot_plane(p);
  for (unsigned x = 0; x < 9; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(offline_text(n, 0, x), kEighths[x == 8 ? 8 : x + 1]);
  }
  EXPECT_EQ(offline_text(n, 0, 9), "");
  gxuplot_destroy(p);
}

// The step of a level is found in double: 59 over 30 levels is 1.97, not 1 (with which every
// sample from 30 up would fill the column).
TEST_F(Plot, LinearStepInDouble) {
  gxuplot* p = U(6, 1, Opts(GXBLIT_4x1), 0, 59);
  gxplane* n = gxuplot_plane(p);
  ASSERT_EQ(gxuplot_add_sample(p, 1, 30), 0);
  for (unsigned y = 0; y < 6; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(offline_text(n, y, 0), y >= 3 ? "\u2588" : "");
  }
  ASSERT_EQ(gxuplot_add_sample(p, 2, 59), 0);
  for (unsigned y = 0; y < 6; ++y) {
    EXPECT_EQ(offline_text(n, y, 0), "\u2588") << y;
  }
  gxuplot_destroy(p);
}

TEST_F(Plot, ExponentialLevels) {
  // One row over 0..512: a level per doubling (512^(1/9) = 2).
  gxuplot* p = U(1, 9, Opts(GXBLIT_8x1, GXPLOT_OPTION_EXPONENTIALI), 0, 512);
  Feed(p, gxuplot_add_sample, std::vector<uint64_t>{1, 3, 6, 12, 24, 48, 96, 192, 384});
  for (unsigned x = 0; x < 9; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(offline_text(gxuplot_plane(p), 0, x), kEighths[x]);
  }
  gxuplot_destroy(p);
}

// A domain one unit wide has a ratio of 1 and a log of 0: a sample above a row's base fills
// that row, and nothing divides by 0 (NaN would index the glyphs far out of bounds). The top
// of the domain is the base of the second row.
TEST_F(Plot, ExponentialOverOneUnit) {
  struct Case {
    const char* name;
    uint64_t miny, maxy;  // 0, 0: detected
    std::vector<uint64_t> samples;
    std::vector<bool> bottom;  // per column: the bottom row full, else empty
  };
  const Case cases[] = {
      {"fixed 0..1", 0, 1, {1, 0, 1}, {true, false, true}},
      {"detected, first sample alone", 0, 0, {7}, {false}},
      {"detected 7..8", 0, 0, {7, 8, 7}, {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cols = static_cast<unsigned>(c.bottom.size());
    gxuplot* p = U(2, cols, Opts(GXBLIT_8x1, GXPLOT_OPTION_EXPONENTIALI), c.miny, c.maxy);
    Feed(p, gxuplot_add_sample, c.samples);
    for (unsigned x = 0; x < cols; ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(offline_text(gxuplot_plane(p), 1, x), c.bottom[x] ? "\u2588" : "");
      EXPECT_EQ(offline_text(gxuplot_plane(p), 0, x), "");
    }
    gxuplot_destroy(p);
  }
  // Two units: the top fills both rows.
  gxuplot* p = U(2, 1, Opts(GXBLIT_8x1, GXPLOT_OPTION_EXPONENTIALI), 0, 2);
  ASSERT_EQ(gxuplot_add_sample(p, 1, 2), 0);
  EXPECT_EQ(offline_text(gxuplot_plane(p), 0, 0), "\u2588");
  EXPECT_EQ(offline_text(gxuplot_plane(p), 1, 0), "\u2588");
  gxuplot_destroy(p);
}

// Levels count from the bottom of the domain: over 1000..2000 the top sample fills the column
// and the bottom one draws nothing.
TEST_F(Plot, ExponentialAboveZero) {
  gxuplot* p = U(2, 3, Opts(GXBLIT_8x1, GXPLOT_OPTION_EXPONENTIALI), 1000, 2000);
  Feed(p, gxuplot_add_sample, std::vector<uint64_t>{2000, 1000, 1030});
  gxplane* n = gxuplot_plane(p);
  EXPECT_EQ(offline_text(n, 0, 0), "\u2588");
  EXPECT_EQ(offline_text(n, 1, 0), "\u2588");
  EXPECT_EQ(offline_text(n, 0, 1), "");
  EXPECT_EQ(offline_text(n, 1, 1), "");
  // 30 = 1000^(8.9/18): level 8 of the bottom row, nothing above it.
  EXPECT_EQ(offline_text(n, 1, 2), "\u2588");
  EXPECT_EQ(offline_text(n, 0, 2), "");
  gxuplot_destroy(p);
}

TEST_F(Plot, DoublePlotColumns) {
  gxplot_options o = Opts(GXBLIT_8x1);
  gxdplot* d = gxdplot_create(Plane(1, 4), &o, -1.0, 0.8);
  ASSERT_NE(d, nullptr);
  // 1.8 over 9 levels: 0.2 a level from -1.
  Feed(d, gxdplot_add_sample, std::vector<double>{-1.0, -0.7, 0.1, 0.8});
  gxplane* n = gxdplot_plane(d);
  EXPECT_EQ(offline_text(n, 0, 0), "");
  EXPECT_EQ(offline_text(n, 0, 1), "\u2581");
  EXPECT_EQ(offline_text(n, 0, 2), "\u2585");
  EXPECT_EQ(offline_text(n, 0, 3), "\u2588");
  gxdplot_destroy(d);
  // Detecting the maximum only keeps the bottom at 0: a negative sample draws nothing.
  o.flags = GXPLOT_OPTION_DETECTMAXONLY;
  d = gxdplot_create(Plane(1, 2), &o, 0, 0);
  ASSERT_NE(d, nullptr);
  Feed(d, gxdplot_add_sample, std::vector<double>{-4.0, 9.0});
  EXPECT_EQ(offline_text(gxdplot_plane(d), 0, 0), "");
  EXPECT_EQ(offline_text(gxdplot_plane(d), 0, 1), "\u2588");
  gxdplot_destroy(d);
}

// ---- labels, title, printed sample ----

TEST_F(Plot, LabelsAndTitle) {
  gxplot_options o = Opts(GXBLIT_8x1, GXPLOT_OPTION_LABELAXISD, 0, "load");
  o.legendstyle = GXSTYLE_BOLD;
  gxuplot* p = U(3, 20, o, 0, 2700);
  gxplane* n = gxuplot_plane(p);
  // 100 a level, 900 a row: 900, 1800 and 2700 up the rows.
  struct Row {
    unsigned y;
    const char* text;
    unsigned x;
  };
  for (const Row& r : {Row{2, "900.00", 1}, Row{1, "1.80K", 2}, Row{0, "2.70K load", 2}}) {
    SCOPED_TRACE(r.text);
    std::string got;
    for (unsigned x = r.x; x < r.x + strlen(r.text); ++x) {
      const std::string t = offline_text(n, r.y, x);
      got += t.empty() ? " " : t;
      EXPECT_EQ(plane_cell(n, r.y, x)->stylemask, GXSTYLE_BOLD) << x;
      EXPECT_EQ(plane_cell(n, r.y, x)->channels, p->plot.channels[2 - r.y]) << x;
    }
    EXPECT_EQ(got, r.text);
    EXPECT_EQ(offline_text(n, r.y, r.x - 1), "");
  }
  // The bars begin after the labels.
  ASSERT_EQ(gxuplot_add_sample(p, 1, 2700), 0);
  EXPECT_EQ(offline_text(n, 2, 19), "\u2588");
  EXPECT_EQ(offline_text(n, 0, 19), "\u2588");
  EXPECT_EQ(offline_text(n, 2, 18), "");
  gxuplot_destroy(p);
}

TEST_F(Plot, ExponentialLabels) {
  // Two rows over 0..2^18: a doubling a level, 9 levels a row.
  gxuplot* p =
      U(2, 20, Opts(GXBLIT_8x1, GXPLOT_OPTION_LABELAXISD | GXPLOT_OPTION_EXPONENTIALI), 0, 262144);
  gxplane* n = gxuplot_plane(p);
  EXPECT_EQ(offline_text(n, 1, 1), "5");  // 512.00
  EXPECT_EQ(offline_text(n, 1, 6), "0");
  EXPECT_EQ(offline_text(n, 0, 0), "2");  // 262.14K
  EXPECT_EQ(offline_text(n, 0, 6), "K");
  gxuplot_destroy(p);
}

TEST_F(Plot, TitleWithoutLabels) {
  struct Case {
    const char* title;
    unsigned x;  // where it starts
  };
  for (const Case& c : {Case{"fps", 4}, Case{"frames per second", 0}}) {
    SCOPED_TRACE(c.title);
    gxuplot* p = U(2, 30, Opts(GXBLIT_8x1, 0, 0, c.title), 0, 0);
    gxplane* n = gxuplot_plane(p);
    EXPECT_EQ(offline_text(n, 0, c.x), std::string(1, c.title[0]));
    EXPECT_EQ(plane_cell(n, 0, c.x)->channels, p->plot.channels[1]);
    if (c.x > 0) {
      EXPECT_EQ(offline_text(n, 0, c.x - 1), "");
    }
    gxuplot_destroy(p);
  }
}

TEST_F(Plot, PrintedSample) {
  gxplot_options o = Opts(GXBLIT_8x1, GXPLOT_OPTION_PRINTSAMPLE);
  gxuplot* p = U(2, 10, o, 0, 0);
  ASSERT_EQ(gxuplot_add_sample(p, 1, 3), 0);
  ASSERT_EQ(gxuplot_add_sample(p, 2, 1234), 0);
  gxplane* n = gxuplot_plane(p);
  EXPECT_EQ(offline_text(n, 0, 6), "1");
  EXPECT_EQ(offline_text(n, 0, 9), "4");
  EXPECT_EQ(plane_cell(n, 0, 9)->channels, kMax);
  EXPECT_EQ(n->y, 0u);  // the cursor home
  EXPECT_EQ(n->x, 0u);
  gxuplot_destroy(p);
  // The double plot prints the sample as an unsigned integer, clamped into that range.
  struct Case {
    double v;
    const char* want;
  };
  for (const Case& c : {Case{2.7, "2"}, Case{-3.5, "0"}, Case{1e30, "18446744073709551615"}}) {
    SCOPED_TRACE(c.want);
    gxdplot* d = gxdplot_create(Plane(1, 30), &o, 0, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(gxdplot_add_sample(d, 1, c.v), 0);
    std::string got;
    for (unsigned x = 30 - static_cast<unsigned>(strlen(c.want)); x < 30; ++x) {
      got += offline_text(gxdplot_plane(d), 0, x);
    }
    EXPECT_EQ(got, c.want);
    gxdplot_destroy(d);
  }
}

// The printed sample is the newest, also when the columns show fewer samples than the window
// holds (nine on braille's two a column).
TEST_F(Plot, PrintedSampleIsTheNewest) {
  gxuplot* p = U(1, 10, Opts(GXBLIT_BRAILLE, GXPLOT_OPTION_PRINTSAMPLE, 9), 0, 0);
  Feed(p, gxuplot_add_sample, std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(offline_text(gxuplot_plane(p), 0, 9), "9");
  gxuplot_destroy(p);
}

// ---- colours ----

TEST_F(Plot, GradientFromBottomToTop) {
  gxplot_options o = Opts();
  o.minchannels = gxchannels_combine(Rgb(0x000000) | GXALPHA_BLEND, 0);
  o.maxchannels = gxchannels_combine(Rgb(0xc86432), Rgb(0xffffff));
  gxuplot* p = U(3, 5, o, 0, 0);
  ASSERT_EQ(p->plot.chancount, 3u);
  const uint32_t want[] = {0x000000, 0x643219, 0xc86432};
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gxchannels_fchannel(p->plot.channels[i]), Rgb(want[i]) | GXALPHA_BLEND);
    EXPECT_EQ(gxchannels_bchannel(p->plot.channels[i]), 0u);  // the bottom's is the default
  }
  gxuplot_destroy(p);
  // One row: the bottom's colour alone.
  p = U(1, 5, o, 0, 0);
  EXPECT_EQ(gxchannels_fchannel(p->plot.channels[0]), Rgb(0) | GXALPHA_BLEND);
  gxuplot_destroy(p);
}

TEST_F(Plot, WithoutUtf8SpacesInReversedColours) {
  gx->tcache.caps.utf8 = false;
  gxuplot* p = U(2, 3, Opts(), 0, 4);
  EXPECT_EQ(p->plot.bset->geom, GXBLIT_1x1);
  Feed(p, gxuplot_add_sample, std::vector<uint64_t>{1, 3, 4});
  gxplane* n = gxuplot_plane(p);
  // One level a row, a unit a level: 1 fills the bottom row, 3 and 4 both.
  struct Cell {
    unsigned y, x;
    bool drawn;
  };
  for (const Cell& c : {Cell{1, 0, true}, Cell{0, 0, false}, Cell{1, 1, true}, Cell{0, 1, true},
                        Cell{1, 2, true}, Cell{0, 2, true}}) {
    SCOPED_TRACE(testing::Message() << c.y << "," << c.x);
    EXPECT_EQ(offline_text(n, c.y, c.x), c.drawn ? " " : "");
    if (c.drawn) {
      EXPECT_EQ(plane_cell(n, c.y, c.x)->channels, gxchannels_reverse(c.y == 1 ? kMin : kMax));
    }
  }
  gxuplot_destroy(p);
}

// Blanks between and above the bars carry their row's foreground (no glyph shows it), so that
// a frame's run of a row's colour need not switch to the default for them; not with a base
// glyph, which would show it, and not in the labels' columns.
TEST_F(Plot, BlanksTakeTheirRowsForeground) {
  gxuplot* p = U(2, 20, Opts(GXBLIT_8x1, GXPLOT_OPTION_LABELAXISD), 0, 18);
  Feed(p, gxuplot_add_sample, std::vector<uint64_t>{3, 0, 12});
  gxplane* n = gxuplot_plane(p);
  EXPECT_EQ(offline_text(n, 1, 17), "\u2583");
  for (const auto& [y, x] :
       {std::pair{1u, 18u}, std::pair{0u, 17u}, std::pair{0u, 18u}, std::pair{1u, 8u}}) {
    SCOPED_TRACE(testing::Message() << y << "," << x);
    EXPECT_EQ(plane_cell(n, y, x)->gcluster, 0u);
    EXPECT_EQ(plane_cell(n, y, x)->channels, y == 1 ? kMin : kMax);
  }
  EXPECT_EQ(plane_cell(n, 1, 0)->channels, 0u);  // left of the labels
  ASSERT_GT(gxplane_set_base(n, ".", 0, 0), 0);
  ASSERT_EQ(gxuplot_add_sample(p, 4, 1), 0);
  EXPECT_EQ(offline_text(n, 0, 18), "\u2583");
  EXPECT_EQ(plane_cell(n, 1, 17)->channels, 0u);
  EXPECT_EQ(plane_cell(n, 0, 19)->channels, 0u);
  gxuplot_destroy(p);
}

// Planes too small for what they are asked to show draw what fits and fail nothing.
TEST_F(Plot, SmallPlanes) {
  struct Case {
    const char* name;
    unsigned rows, cols;
    gxblitter_e grid;
    uint64_t flags;
  };
  const Case cases[] = {
      {"1x1", 1, 1, GXBLIT_8x1, 0},
      {"1x1 braille", 1, 1, GXBLIT_BRAILLE, 0},
      {"1x1 with labels and the sample", 1, 1, GXBLIT_8x1,
       GXPLOT_OPTION_LABELAXISD | GXPLOT_OPTION_PRINTSAMPLE},
      {"one row with labels", 1, 8, GXBLIT_BRAILLE, GXPLOT_OPTION_LABELAXISD},
      {"one column, exponential", 5, 1, GXBLIT_8x1, GXPLOT_OPTION_EXPONENTIALI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxplot_options o = Opts(c.grid, c.flags, 0, "a title wider than the plane");
    gxuplot* p = U(c.rows, c.cols, o, 0, 0);
    for (uint64_t x = 1; x <= 20; ++x) {
      ASSERT_EQ(gxuplot_add_sample(p, x, x * x), 0);
    }
    gxuplot_destroy(p);
  }
  gxuplot* p = U(1, 1, Opts(GXBLIT_8x1), 0, 9);
  ASSERT_EQ(gxuplot_add_sample(p, 1, 9), 0);
  EXPECT_EQ(offline_text(gxuplot_plane(p), 0, 0), "\u2588");
  gxuplot_destroy(p);
}

// ---- ownership ----

TEST_F(Plot, OwnsItsPlane) {
  const int planes = Planes();
  gxuplot* p = U(2, 10, Opts(), 0, 0);
  EXPECT_EQ(Planes(), planes + 1);
  gxuplot_destroy(p);
  EXPECT_EQ(Planes(), planes);
  // Destroying the plane frees the plot (the sanitizers see it freed).
  gxplot_options o = Opts();
  gxdplot* d = gxdplot_create(Plane(2, 10), &o, 0, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(gxplane_destroy(gxdplot_plane(d)), 0);
  EXPECT_EQ(Planes(), planes);
  // With its parent's family.
  gxplane* parent = Plane(5, 20);
  const gxplane_options po = offline_opts(2, 10);
  p = gxuplot_create(gxplane_create(parent, &po), &o, 0, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(gxplane_destroy_family(parent), 0);
  EXPECT_EQ(Planes(), planes);
}

}  // namespace
