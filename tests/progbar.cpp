// Progress bars: the gradient, the leading cell's eighths and the cleared cells, in every
// orientation and direction, offline and on the test terminal.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "offline.h"
#include "vtpty.h"

namespace {

uint32_t Rgb(uint32_t rgb) { return GXCHANNEL_NOTDEFAULT_BIT | rgb; }

// Four distinct corners, so that a swapped corner shows.
gxprogbar_options Colours(uint64_t flags = 0) {
  gxprogbar_options o{};
  o.ulchannel = Rgb(0x0000ff);
  o.urchannel = Rgb(0xffffff);
  o.blchannel = Rgb(0xff0000);
  o.brchannel = Rgb(0x00ff00);
  o.flags = flags;
  return o;
}

constexpr char kUpper[] = "\u2580";

// What a cell of a bar must be.
enum class Want { Gradient, Glyph, Cleared };

class Progbar : public OfflineTest {
 protected:
  void SetUp() override {
    OfflineTest::SetUp();
    gx->tcache.caps.utf8 = true;
    gx->tcache.caps.rgb = true;
  }
  gxplane* Plane(unsigned rows, unsigned cols, int y = 0) {
    const gxplane_options o = offline_opts(rows, cols, y, 0);
    return gxplane_create(stdn, &o);
  }
  // The gradient a bar's plane is filled with, made on a plane of its own: the corners as the
  // plane sees them.
  gxplane* Twin(const gxplane* n, uint32_t ul, uint32_t ur, uint32_t ll, uint32_t lr) {
    gxplane* t = Plane(n->leny, n->lenx, 12);
    EXPECT_GT(gxplane_gradient2x1(t, 0, 0, 0, 0, ul, ur, ll, lr), 0);
    return t;
  }
  // Checks every cell of line `line` (a column when horizontal, else a row) of n against the
  // twin gradient plane.
  static void ExpectLine(const gxplane* n, const gxplane* twin, bool horizontal, unsigned line,
                         Want want, const std::string& glyph = "") {
    const unsigned len = horizontal ? n->leny : n->lenx;
    for (unsigned i = 0; i < len; ++i) {
      const unsigned y = horizontal ? i : line;
      const unsigned x = horizontal ? line : i;
      SCOPED_TRACE(testing::Message() << "cell " << y << "," << x);
      const gxcell* c = plane_cell(n, y, x);
      const gxcell* g = plane_cell(twin, y, x);
      switch (want) {
        case Want::Gradient:
          EXPECT_EQ(offline_text(n, y, x), kUpper);
          EXPECT_EQ(c->channels, g->channels);
          break;
        case Want::Glyph:
          EXPECT_EQ(offline_text(n, y, x), glyph);
          EXPECT_EQ(c->width, 1);
          EXPECT_EQ(gxchannels_fchannel(c->channels), gxchannels_fchannel(g->channels));
          EXPECT_EQ(gxchannels_bchannel(c->channels), 0u);
          break;
        case Want::Cleared:
          EXPECT_EQ(c->gcluster, 0u);
          EXPECT_EQ(c->channels, 0u);
          break;
      }
    }
  }
};

TEST_F(Progbar, TenColumnsAtKnownProgress) {
  struct Case {
    const char* name;
    double p;
    int edge;           // column of the partial glyph; -1: none (a full bar)
    const char* glyph;  // its glyph
  };
  const Case cases[] = {
      {"0.99: seven eighths from 7.2", 0.99, 9, "\u2589"},
      {"0.5: a space after five cells", 0.5, 5, " "},
      {"0.25: index 3 from 3.999..., not 4", 0.25, 2, "\u258d"},
      {"1: the full gradient", 1.0, -1, ""},
      {"0: a space at the start", 0.0, 0, " "},
      {"0.05: half a cell", 0.05, 0, "\u258c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxplane* n = Plane(1, 10);
    const gxprogbar_options o = Colours();
    gxprogbar* pb = gxprogbar_create(n, &o);
    ASSERT_NE(pb, nullptr);
    ASSERT_EQ(gxprogbar_set_progress(pb, c.p), 0);
    EXPECT_EQ(gxprogbar_progress(pb), c.p);
    // Horizontal: the upper-left corner is the bottom-left channel, and so on round.
    gxplane* twin = Twin(n, o.blchannel, o.ulchannel, o.brchannel, o.urchannel);
    for (int x = 0; x < 10; ++x) {
      SCOPED_TRACE(x);
      const Want want = c.edge < 0 || x < c.edge ? Want::Gradient
                        : x == c.edge            ? Want::Glyph
                                                 : Want::Cleared;
      ExpectLine(n, twin, true, static_cast<unsigned>(x), want, c.glyph);
    }
    gxprogbar_destroy(pb);
    ASSERT_EQ(gxplane_destroy(twin), 0);
  }
}

TEST_F(Progbar, GradientCornersAtTheEnds) {
  gxplane* n = Plane(1, 10);
  const gxprogbar_options o = Colours();
  gxprogbar* pb = gxprogbar_create(n, &o);
  ASSERT_NE(pb, nullptr);
  ASSERT_EQ(gxprogbar_set_progress(pb, 1.0), 0);
  // A horizontal bar starts at its bottom edge (left: bl over br) and ends at its top.
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, gxchannels_combine(o.blchannel, o.brchannel));
  EXPECT_EQ(plane_cell(n, 0, 9)->channels, gxchannels_combine(o.ulchannel, o.urchannel));
  gxprogbar_destroy(pb);
}

TEST_F(Progbar, OrientationsAndDirections) {
  struct Case {
    const char* name;
    unsigned rows, cols;
    bool retrograde;
    bool horizontal;
    int first, step;    // the line filled first and the direction of filling
    const char* glyph;  // half a cell
  };
  const Case cases[] = {
      {"1x10 rightward", 1, 10, false, true, 0, 1, "\u258c"},
      {"1x10 leftward", 1, 10, true, true, 9, -1, "\u2590"},
      {"10x1 upward", 10, 1, false, false, 9, -1, "\u2584"},
      {"10x1 downward", 10, 1, true, false, 0, 1, "\u2580"},
      {"2x10 rightward, every row", 2, 10, false, true, 0, 1, "\u258c"},
      {"10x10 square: vertical", 10, 10, false, false, 9, -1, "\u2584"},
      {"10x2: vertical", 10, 2, false, false, 9, -1, "\u2584"},
      {"2x10 leftward", 2, 10, true, true, 9, -1, "\u2590"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxplane* n = Plane(c.rows, c.cols);
    gxprogbar_options o = Colours(c.retrograde ? GXPROGBAR_OPTION_RETROGRADE : 0);
    // One column can only show a vertical gradient.
    if (c.cols == 1) {
      o.urchannel = o.ulchannel;
      o.brchannel = o.blchannel;
    }
    gxprogbar* pb = gxprogbar_create(n, &o);
    ASSERT_NE(pb, nullptr);
    ASSERT_EQ(gxprogbar_set_progress(pb, 0.55), 0);  // 5.5 cells of 10
    gxplane* twin = nullptr;
    if (c.horizontal) {
      twin = c.retrograde ? Twin(n, o.urchannel, o.brchannel, o.ulchannel, o.blchannel)
                          : Twin(n, o.blchannel, o.ulchannel, o.brchannel, o.urchannel);
    } else {
      twin = c.retrograde ? Twin(n, o.brchannel, o.blchannel, o.urchannel, o.ulchannel)
                          : Twin(n, o.ulchannel, o.urchannel, o.blchannel, o.brchannel);
    }
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      const int line = c.first + c.step * i;
      const Want want = i < 5 ? Want::Gradient : i == 5 ? Want::Glyph : Want::Cleared;
      ExpectLine(n, twin, c.horizontal, static_cast<unsigned>(line), want, c.glyph);
    }
    gxprogbar_destroy(pb);
    ASSERT_EQ(gxplane_destroy(twin), 0);
  }
}

TEST_F(Progbar, EveryEighthOfEveryTable) {
  struct Case {
    const char* name;
    unsigned rows, cols;
    bool retrograde;
    const char* glyphs[8];
  };
  const Case cases[] = {
      {"upward",
       8,
       1,
       false,
       {" ", "\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587"}},
      {"downward",
       8,
       1,
       true,
       {" ", "\u2594", "\U0001FB82", "\U0001FB83", "\u2580", "\U0001FB84", "\U0001FB85",
        "\U0001FB86"}},
      {"rightward",
       1,
       8,
       false,
       {" ", "\u258f", "\u258e", "\u258d", "\u258c", "\u258b", "\u258a", "\u2589"}},
      {"leftward",
       1,
       8,
       true,
       {" ", "\u2595", "\U0001FB87", "\U0001FB88", "\u2590", "\U0001FB89", "\U0001FB8A",
        "\U0001FB8B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxplane* n = Plane(c.rows, c.cols);
    gxprogbar_options o = Colours(c.retrograde ? GXPROGBAR_OPTION_RETROGRADE : 0);
    o.urchannel = o.ulchannel;
    o.brchannel = o.blchannel;
    gxprogbar* pb = gxprogbar_create(n, &o);
    ASSERT_NE(pb, nullptr);
    const unsigned edge = c.retrograde ? 0 : c.rows - 1;  // the first line of 8 filled
    for (int e = 0; e < 8; ++e) {
      SCOPED_TRACE(e);
      // A sixteenth past each eighth: well inside, whatever the rounding.
      ASSERT_EQ(gxprogbar_set_progress(pb, (e + 0.5) / 64.0), 0);
      const unsigned y = c.rows > 1 ? edge : 0;
      const unsigned x = c.rows > 1 ? 0 : (c.retrograde ? c.cols - 1 : 0);
      EXPECT_EQ(offline_text(n, y, x), c.glyphs[e]);
    }
    gxprogbar_destroy(pb);
  }
}

TEST_F(Progbar, TheEighthsNeverPassTheTable) {
  // 55 x (15/55) is 14.999... in double, so 14 whole cells and (p - 14/55) x 440 = 8.000...:
  // one past the table. It is clamped to the last eighth.
  gxplane* n = Plane(1, 55);
  const gxprogbar_options o = Colours();
  gxprogbar* pb = gxprogbar_create(n, &o);
  ASSERT_NE(pb, nullptr);
  ASSERT_EQ(gxprogbar_set_progress(pb, 15.0 / 55.0), 0);
  EXPECT_EQ(offline_text(n, 0, 13), kUpper);
  EXPECT_EQ(offline_text(n, 0, 14), "\u2589");
  EXPECT_EQ(plane_cell(n, 0, 15)->gcluster, 0u);
  gxprogbar_destroy(pb);
}

TEST_F(Progbar, ProgressOutsideZeroToOneIsRefused) {
  gxplane* n = Plane(1, 10);
  const gxprogbar_options o = Colours();
  gxprogbar* pb = gxprogbar_create(n, &o);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(gxprogbar_progress(pb), 0.0);  // before the first set
  ASSERT_EQ(gxprogbar_set_progress(pb, 0.5), 0);
  std::vector<gxcell> before(n->fb, n->fb + 10);
  const double inf = std::numeric_limits<double>::infinity();
  for (double p : {-0.1, 1.5, std::nan(""), inf, -inf, -std::nan("")}) {
    SCOPED_TRACE(p);
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxprogbar_set_progress(pb, p), -1);
    EXPECT_NE(log.text().find("Invalid progress"), std::string::npos);
    EXPECT_EQ(gxprogbar_progress(pb), 0.5);
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(memcmp(&before[x], plane_cell(n, 0, x), sizeof(gxcell)), 0) << x;
    }
  }
  EXPECT_EQ(gxprogbar_set_progress(nullptr, 0.5), -1);
  EXPECT_EQ(gxprogbar_progress(nullptr), 0.0);
  gxprogbar_destroy(pb);
}

TEST_F(Progbar, SmallPlanes) {
  // 1x1: vertical, one line; a single corner colour is all one cell can show.
  gxplane* one = Plane(1, 1);
  gxprogbar_options o = Colours();
  o.urchannel = o.ulchannel;
  o.brchannel = o.blchannel;
  gxprogbar* pb = gxprogbar_create(one, &o);
  ASSERT_NE(pb, nullptr);
  ASSERT_EQ(gxprogbar_set_progress(pb, 0.5), 0);
  EXPECT_EQ(offline_text(one, 0, 0), "\u2584");
  ASSERT_EQ(gxprogbar_set_progress(pb, 1.0), 0);
  EXPECT_EQ(offline_text(one, 0, 0), kUpper);
  gxprogbar_destroy(pb);
  // One column with two colours across has no room for them: the gradient refuses.
  gxplane* col = Plane(5, 1);
  const gxprogbar_options wide = Colours();
  pb = gxprogbar_create(col, &wide);
  ASSERT_NE(pb, nullptr);
  LogCapture log(GXLOGLEVEL_ERROR);
  EXPECT_EQ(gxprogbar_set_progress(pb, 0.5), -1);
  EXPECT_NE(log.text().find("horizontal channel variation"), std::string::npos);
  gxprogbar_destroy(pb);
}

TEST_F(Progbar, DefaultColoursWithoutOptions) {
  gxplane* n = Plane(1, 4);
  gxprogbar* pb = gxprogbar_create(n, nullptr);
  ASSERT_NE(pb, nullptr);
  ASSERT_EQ(gxprogbar_set_progress(pb, 0.5), 0);
  EXPECT_EQ(offline_text(n, 0, 0), kUpper);
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, 0u);
  EXPECT_EQ(offline_text(n, 0, 2), " ");
  EXPECT_EQ(plane_cell(n, 0, 3)->gcluster, 0u);
  gxprogbar_destroy(pb);
}

TEST_F(Progbar, WithoutUtf8SpacesCarryTheGradient) {
  gx->tcache.caps.utf8 = false;
  gxplane* n = Plane(1, 10);
  gxprogbar_options o = Colours();
  // One row: the gradient runs along it only.
  o.urchannel = o.ulchannel;
  o.brchannel = o.blchannel;
  gxplane_set_channels(n, gxchannels_combine(Rgb(0x123456), Rgb(0x654321)));
  gxplane_set_styles(n, GXSTYLE_BOLD);
  gxprogbar* pb = gxprogbar_create(n, &o);
  ASSERT_NE(pb, nullptr);
  ASSERT_EQ(gxprogbar_set_progress(pb, 1.0), 0);
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, gxchannels_combine(0, o.blchannel));
  EXPECT_EQ(plane_cell(n, 0, 9)->channels, gxchannels_combine(0, o.ulchannel));
  ASSERT_EQ(gxprogbar_set_progress(pb, 0.55), 0);
  for (unsigned x = 0; x < 5; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(offline_text(n, 0, x), " ");
    EXPECT_EQ(gxchannels_fchannel(plane_cell(n, 0, x)->channels), 0u);
    EXPECT_FALSE(gxchannels_bg_default_p(plane_cell(n, 0, x)->channels));
  }
  // The edge: a space in the plane's styles and colours.
  EXPECT_EQ(offline_text(n, 0, 5), " ");
  EXPECT_EQ(plane_cell(n, 0, 5)->channels, gxplane_channels(n));
  EXPECT_EQ(plane_cell(n, 0, 5)->stylemask, GXSTYLE_BOLD);
  EXPECT_EQ(plane_cell(n, 0, 6)->gcluster, 0u);
  gxprogbar_destroy(pb);
}

TEST_F(Progbar, OwnsItsPlane) {
  const int planes = static_cast<int>(gx->stats.s.planes);
  // A direct destroy takes the plane along.
  gxprogbar* pb = gxprogbar_create(Plane(1, 5), nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(static_cast<int>(gx->stats.s.planes), planes + 1);
  gxprogbar_destroy(pb);
  EXPECT_EQ(static_cast<int>(gx->stats.s.planes), planes);
  // Destroying the plane destroys the bar (the leak check sees it freed).
  gxplane* n = Plane(1, 5);
  pb = gxprogbar_create(n, nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(gxprogbar_plane(pb), n);
  ASSERT_EQ(gxplane_destroy(n), 0);
  EXPECT_EQ(static_cast<int>(gx->stats.s.planes), planes);
  // A plane that already carries a widget: creation fails and the plane goes.
  n = Plane(1, 5);
  gxprogbar* first = gxprogbar_create(n, nullptr);
  ASSERT_NE(first, nullptr);
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxprogbar_create(n, nullptr), nullptr);
    EXPECT_NE(log.text().find("already bound to a widget"), std::string::npos);
  }
  EXPECT_EQ(static_cast<int>(gx->stats.s.planes), planes);
  EXPECT_EQ(gxprogbar_create(nullptr, nullptr), nullptr);
  gxprogbar_destroy(nullptr);
}

TEST_F(Progbar, UnknownFlagsAreWarnedAbout) {
  gxprogbar_options o = Colours(0x4);
  LogCapture log(GXLOGLEVEL_WARNING);
  gxprogbar* pb = gxprogbar_create(Plane(1, 5), &o);
  ASSERT_NE(pb, nullptr);
  EXPECT_NE(log.text().find("Invalid flags 0000000000000004"), std::string::npos);
  gxprogbar_destroy(pb);
  LogCapture quiet(GXLOGLEVEL_WARNING);
  o.flags = GXPROGBAR_OPTION_RETROGRADE | 0x2;
  pb = gxprogbar_create(Plane(1, 5), &o);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(quiet.text(), "");
  gxprogbar_destroy(pb);
}

// ---- on the test terminal ----

// Four bars on one screen: where each stands and how it fills.
struct BarSpec {
  int y, x;
  unsigned rows, cols;
  uint64_t flags;
};
constexpr BarSpec kBars[] = {
    {0, 0, 1, 10, 0},                            // rightward
    {2, 0, 1, 10, GXPROGBAR_OPTION_RETROGRADE},  // leftward
    {4, 0, 8, 1, 0},                             // upward
    {4, 3, 8, 1, GXPROGBAR_OPTION_RETROGRADE},   // downward
};
constexpr double kSteps[] = {0.99, 0.5, 0.25};

// The bars on the standard plane of gx, at progress p; their planes into planes.
void BuildBars(glyphane* gx, double p, std::vector<gxprogbar*>* bars) {
  for (const BarSpec& b : kBars) {
    const gxplane_options po = offline_opts(b.rows, b.cols, b.y, b.x);
    gxprogbar_options o = Colours(b.flags);
    if (b.cols == 1) {
      o.urchannel = o.ulchannel;
      o.brchannel = o.blchannel;
    }
    gxprogbar* pb = gxprogbar_create(gxplane_create(glyphane_stdplane(gx), &po), &o);
    ASSERT_NE(pb, nullptr);
    ASSERT_EQ(gxprogbar_set_progress(pb, p), 0);
    bars->push_back(pb);
  }
}

// Whether libvterm's screen shows every cell of the bars as the offline planes hold them; the
// first difference into why.
bool ScreenShows(const gxtest::Vt& vt, const std::vector<gxprogbar*>& bars, std::string* why) {
  for (size_t i = 0; i < bars.size(); ++i) {
    const gxplane* n = gxprogbar_plane(bars[i]);
    for (unsigned y = 0; y < n->leny; ++y) {
      for (unsigned x = 0; x < n->lenx; ++x) {
        const gxcell* c = plane_cell(n, y, x);
        const gxtest::Cell v =
            vt.cell(kBars[i].y + static_cast<int>(y), kBars[i].x + static_cast<int>(x));
        std::string want = c->gcluster == 0 ? " " : offline_text(n, y, x);
        const std::string got = v.text.empty() ? " " : v.text;
        const uint32_t fg = gxchannels_fchannel(c->channels);
        const uint32_t bg = gxchannels_bchannel(c->channels);
        const gxtest::Rgb wfg{static_cast<uint8_t>(gxchannel_r(fg)),
                              static_cast<uint8_t>(gxchannel_g(fg)),
                              static_cast<uint8_t>(gxchannel_b(fg))};
        const gxtest::Rgb wbg{static_cast<uint8_t>(gxchannel_r(bg)),
                              static_cast<uint8_t>(gxchannel_g(bg)),
                              static_cast<uint8_t>(gxchannel_b(bg))};
        bool ok =
            got == want && v.bg_default == gxchannel_default_p(bg) && (v.bg_default || v.bg == wbg);
        // A space's foreground shows nothing.
        if (want != " ") {
          ok = ok && v.fg_default == gxchannel_default_p(fg) && (v.fg_default || v.fg == wfg);
        }
        if (!ok) {
          *why = "bar " + std::to_string(i) + " cell " + std::to_string(y) + "," +
                 std::to_string(x) + ": want '" + want + "', got '" + got + "'";
          return false;
        }
      }
    }
  }
  return true;
}

TEST(ProgbarOnScreen, EachCellsGlyphAndColours) {
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  gxtest::Vt vt;
  ASSERT_TRUE(vt.start([] {
    glyphane_options opts{};
    opts.flags = GXOPTION_SUPPRESS_BANNER;
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    std::vector<gxprogbar*> bars;
    BuildBars(gx, 0.0, &bars);
    const timespec dl = deadline_in_ms(10000);
    for (double p : kSteps) {
      for (gxprogbar* pb : bars) {
        EXPECT_EQ(gxprogbar_set_progress(pb, p), 0);
      }
      EXPECT_EQ(glyphane_render(gx), 0);
      gxinput ni{};
      EXPECT_EQ(glyphane_get(gx, &dl, &ni), static_cast<uint32_t>('n'));
    }
    return glyphane_stop(gx) == 0 ? 0 : 3;
  }));
  for (double p : kSteps) {
    SCOPED_TRACE(p);
    glyphane* off = offline_context(24, 80);
    ASSERT_NE(off, nullptr);
    off->tcache.caps.utf8 = true;
    off->tcache.caps.rgb = true;
    std::vector<gxprogbar*> want;
    BuildBars(off, p, &want);
    std::string why;
    EXPECT_TRUE(
        vt.wait_until([&](const gxtest::Vt& v) { return ScreenShows(v, want, &why); }, "the bars"))
        << why;
    offline_context_free(off);
    ASSERT_TRUE(vt.send("n"));
  }
  // The named cells of the 1x10 bar at the last step, 0.25: two cells, then index 3.
  EXPECT_EQ(vt.cell(0, 2).text, "\u258d");
  EXPECT_TRUE(vt.cell(0, 2).bg_default);
  EXPECT_TRUE(vt.finish()) << vt.describe();
}

}  // namespace
