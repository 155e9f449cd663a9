// Fades and pulses, observed step by step through the fader callback.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <ctime>
#include <vector>

#include "offline.h"
#include "rendertest.h"
#include "vtpty.h"

namespace {

uint32_t Rgb(unsigned r, unsigned g, unsigned b) {
  return GXCHANNEL_NOTDEFAULT_BIT | (r << 16u) | (g << 8u) | b;
}
uint64_t Pair(uint32_t fg, uint32_t bg) { return gxchannels_combine(fg, bg); }

uint64_t Ns(const timespec& ts) { return static_cast<uint64_t>(timespec_to_ns(ts)); }

// What the fader saw at each step: its deadline and the watched cell's channels.
struct Seen {
  uint64_t deadline;
  uint64_t channels;
};

// A fader that records every call without waiting, and returns `stop` at call `stopat`
// (counting from 1; 0: never). With `sleep_steps` it sleeps until that many steps after
// the deadline, so that the fade skips steps.
struct Watch {
  const gxplane* n = nullptr;
  unsigned y = 0, x = 0;
  std::vector<Seen> seen;
  size_t stopat = 0;
  int stop = 0;
  uint64_t sleep_after_deadline = 0;
  glyphane* gx = nullptr;

  static int Fader(glyphane* gx, gxplane* n, const timespec* deadline, void* curry) {
    auto* w = static_cast<Watch*>(curry);
    EXPECT_EQ(n, w->n);
    EXPECT_EQ(gx, w->gx);
    w->seen.push_back({Ns(*deadline), plane_cell(n, w->y, w->x)->channels});
    if (w->sleep_after_deadline != 0) {
      const uint64_t until = Ns(*deadline) + w->sleep_after_deadline;
      const timespec ts = ns_to_timespec(until);
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
      }
    }
    return w->seen.size() == w->stopat ? w->stop : 0;
  }
};

unsigned FgRed(uint64_t channels) { return gxchannel_r(gxchannels_fchannel(channels)); }

class Fade : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    gx = offline_context(10, 20);
    ASSERT_NE(gx, nullptr);
    gx->tcache.caps.rgb = true;
    gx->tcache.caps.colors = 256;
    gxplane_options o{};
    o.rows = 2;
    o.cols = 3;
    n = gxplane_create(glyphane_stdplane(gx), &o);
    ASSERT_NE(n, nullptr);
    // The brightest component is 200: 200 steps.
    plane_cell(n, 0, 0)->channels = Pair(Rgb(200, 100, 0), Rgb(0, 0, 50));
    plane_cell(n, 0, 1)->channels = Pair(Rgb(10, 0, 0), 0);  // default background
    watch.n = n;
    watch.gx = gx;
  }
  void TearDown() override {
    EXPECT_EQ(offline_check(gx), "");
    offline_context_free(gx);
  }
  glyphane* gx = nullptr;
  gxplane* n = nullptr;
  Watch watch;
};

TEST_F(Fade, StepsComeFromTheBrightestComponent) {
  gxfadectx* ctx = gxfadectx_setup(n);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(gxfadectx_iterations(ctx), 200);
  ASSERT_EQ(gxplane_fadeout_iteration(n, ctx, 100, Watch::Fader, &watch), 0);
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, Pair(Rgb(100, 50, 0), Rgb(0, 0, 25)));
  EXPECT_EQ(plane_cell(n, 0, 1)->channels, Pair(Rgb(5, 0, 0), 0));
  ASSERT_EQ(gxplane_fadein_iteration(n, ctx, 50, Watch::Fader, &watch), 0);
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, Pair(Rgb(50, 25, 0), Rgb(0, 0, 12)));
  // Without a duration every step lasts 1 ns: deadline = start + step.
  ASSERT_EQ(watch.seen.size(), 2u);
  EXPECT_EQ(watch.seen[0].deadline - 100, watch.seen[1].deadline - 50);
  gxfadectx_free(ctx);
  gxfadectx_free(nullptr);
}

TEST_F(Fade, StepsOutsideTheFadeAreRefused) {
  gxfadectx* ctx = gxfadectx_setup(n);
  ASSERT_NE(ctx, nullptr);
  const uint64_t before = plane_cell(n, 0, 0)->channels;
  for (int iter : {0, -1, 201}) {
    SCOPED_TRACE(iter);
    LogCapture log;
    EXPECT_EQ(gxplane_fadeout_iteration(n, ctx, iter, Watch::Fader, &watch), -1);
    EXPECT_EQ(gxplane_fadein_iteration(n, ctx, iter, Watch::Fader, &watch), -1);
    EXPECT_NE(log.text().find("invalid step"), std::string::npos);
  }
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, before);
  EXPECT_TRUE(watch.seen.empty());
  EXPECT_EQ(gxplane_fadeout_iteration(nullptr, ctx, 1, Watch::Fader, &watch), -1);
  EXPECT_EQ(gxplane_fadeout_iteration(n, nullptr, 1, Watch::Fader, &watch), -1);
  gxfadectx_free(ctx);
}

TEST_F(Fade, FadeOutRunsEveryStepAndEndsAtBlack) {
  uint32_t blend = Rgb(40, 40, 40);
  ASSERT_EQ(gxchannel_set_alpha(&blend, GXALPHA_BLEND), 0);
  plane_cell(n, 1, 2)->channels = Pair(0, blend);
  n->basecell.channels = Pair(Rgb(90, 0, 0), Rgb(0, 90, 0));
  // 1000 s over 200 steps: 5 s each. The fader never waits, so no step is ever late.
  const timespec ts{1000, 0};
  ASSERT_EQ(gxplane_fadeout(n, &ts, Watch::Fader, &watch), 0);
  ASSERT_EQ(watch.seen.size(), 200u);
  for (size_t i = 0; i < watch.seen.size(); ++i) {
    SCOPED_TRACE(i);
    const unsigned iter = static_cast<unsigned>(i) + 1;
    EXPECT_EQ(FgRed(watch.seen[i].channels), 200 * (200 - iter) / 200);
    if (i > 0) {
      EXPECT_EQ(watch.seen[i].deadline - watch.seen[i - 1].deadline, 5000000000ull);
    }
  }
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, Pair(Rgb(0, 0, 0), Rgb(0, 0, 0)));
  EXPECT_EQ(plane_cell(n, 0, 1)->channels, Pair(Rgb(0, 0, 0), 0));
  EXPECT_EQ(plane_cell(n, 1, 2)->channels, Pair(0, Rgb(0, 0, 0) | GXALPHA_BLEND));
  EXPECT_EQ(plane_cell(n, 1, 0)->channels, 0u);  // default colours are never touched
  EXPECT_EQ(n->basecell.channels, Pair(Rgb(0, 0, 0), Rgb(0, 0, 0)));
}

TEST_F(Fade, LateStepsAreSkippedButTheLastOneRuns) {
  // 200 ms over 200 steps: 1 ms each. The fader wakes two steps after each deadline, so at
  // least two steps are skipped every time; the last one still runs.
  const timespec ts{0, 200000000};
  watch.sleep_after_deadline = 2000000;
  ASSERT_EQ(gxplane_fadeout(n, &ts, Watch::Fader, &watch), 0);
  ASSERT_GE(watch.seen.size(), 2u);
  std::vector<unsigned> steps;
  for (const Seen& s : watch.seen) {
    steps.push_back(200 - FgRed(s.channels));  // red 200 scaled down: its step
  }
  for (size_t i = 1; i + 1 < steps.size(); ++i) {
    EXPECT_GE(steps[i], steps[i - 1] + 3) << i;
  }
  EXPECT_GT(steps.back(), steps[steps.size() - 2]);
  EXPECT_EQ(steps.back(), 200u);
  // Each deadline is the fade's start plus its step's whole multiple of 1 ms.
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_EQ(watch.seen[i].deadline - watch.seen[i - 1].deadline,
              (steps[i] - steps[i - 1]) * 1000000ull);
  }
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, Pair(Rgb(0, 0, 0), Rgb(0, 0, 0)));
}

TEST_F(Fade, DurationShorterThanTheStepsGivesOneNanosecondSteps) {
  const timespec ts{0, 100};  // 100 ns for 200 steps
  ASSERT_EQ(gxplane_fadeout(n, &ts, Watch::Fader, &watch), 0);
  ASSERT_FALSE(watch.seen.empty());
  const uint64_t start = watch.seen[0].deadline - (200 - FgRed(watch.seen[0].channels));
  for (const Seen& s : watch.seen) {
    EXPECT_EQ(s.deadline - (200 - FgRed(s.channels)), start);
  }
  EXPECT_EQ(FgRed(watch.seen.back().channels), 0u);
}

TEST_F(Fade, FadeInEndsAtTheStartingColours) {
  uint32_t pal = 0;
  ASSERT_EQ(gxchannel_set_palindex(&pal, 9), 0);
  plane_cell(n, 1, 1)->channels = Pair(pal, Rgb(1, 2, 3));
  n->basecell.channels = Pair(Rgb(90, 0, 0), Rgb(0, 90, 0));
  std::vector<uint64_t> before;
  for (unsigned y = 0; y < 2; ++y) {
    for (unsigned x = 0; x < 3; ++x) {
      before.push_back(plane_cell(n, y, x)->channels);
    }
  }
  const timespec ts{1000, 0};
  ASSERT_EQ(gxplane_fadein(n, &ts, Watch::Fader, &watch), 0);
  ASSERT_EQ(watch.seen.size(), 200u);
  // Up from black: step 1 shows 1/200 of each component.
  EXPECT_EQ(watch.seen[0].channels, Pair(Rgb(1, 0, 0), Rgb(0, 0, 0)));
  EXPECT_EQ(watch.seen[99].channels, Pair(Rgb(100, 50, 0), Rgb(0, 0, 25)));
  for (unsigned y = 0; y < 2; ++y) {
    for (unsigned x = 0; x < 3; ++x) {
      EXPECT_EQ(plane_cell(n, y, x)->channels, before[y * 3 + x]) << y << "/" << x;
    }
  }
  // The base cell is left alone by fade-ins.
  EXPECT_EQ(n->basecell.channels, Pair(Rgb(90, 0, 0), Rgb(0, 90, 0)));
}

TEST_F(Fade, FaderResultStopsTheFadeAtThatStep) {
  watch.stopat = 1;
  watch.stop = 7;
  const timespec ts{1, 0};
  EXPECT_EQ(gxplane_fadeout(n, &ts, Watch::Fader, &watch), 7);
  EXPECT_EQ(watch.seen.size(), 1u);
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, Pair(Rgb(199, 99, 0), Rgb(0, 0, 49)));

  Watch in;
  in.n = n;
  in.gx = gx;
  in.stopat = 1;
  in.stop = -3;
  plane_cell(n, 0, 0)->channels = Pair(Rgb(200, 100, 0), Rgb(0, 0, 50));
  EXPECT_EQ(gxplane_fadein(n, &ts, Watch::Fader, &in), -3);
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, Pair(Rgb(1, 0, 0), Rgb(0, 0, 0)));
}

TEST_F(Fade, DefaultColoursAloneMakeOneStepThatChangesNothing) {
  gxplane_options o{};
  o.rows = 2;
  o.cols = 2;
  gxplane* d = gxplane_create(glyphane_stdplane(gx), &o);
  ASSERT_NE(d, nullptr);
  gxfadectx* ctx = gxfadectx_setup(d);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(gxfadectx_iterations(ctx), 1);
  gxfadectx_free(ctx);
  watch.n = d;
  EXPECT_EQ(gxplane_fadeout(d, nullptr, Watch::Fader, &watch), 0);
  EXPECT_EQ(watch.seen.size(), 1u);
  EXPECT_EQ(plane_cell(d, 1, 1)->channels, 0u);
}

TEST_F(Fade, PlaneResizedDuringTheFadeTakesOnlyTheCellsBothHave) {
  gxfadectx* ctx = gxfadectx_setup(n);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(gxplane_resize_simple(n, 1, 1), 0);
  EXPECT_EQ(gxplane_fadeout_iteration(n, ctx, 200, Watch::Fader, &watch), 0);
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, Pair(Rgb(0, 0, 0), Rgb(0, 0, 0)));
  ASSERT_EQ(gxplane_resize_simple(n, 4, 5), 0);
  plane_cell(n, 3, 4)->channels = Pair(Rgb(7, 7, 7), 0);
  EXPECT_EQ(gxplane_fadein_iteration(n, ctx, 200, Watch::Fader, &watch), 0);
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, Pair(Rgb(200, 100, 0), Rgb(0, 0, 50)));
  EXPECT_EQ(plane_cell(n, 3, 4)->channels, Pair(Rgb(7, 7, 7), 0));
  gxfadectx_free(ctx);
}

TEST_F(Fade, PulseStopsWhereTheFaderSaysSo) {
  // Fade in (200 steps), out (200 steps), then stop at the first step of the second fade-in.
  watch.stopat = 401;
  watch.stop = 9;
  const timespec ts{1000, 0};
  EXPECT_EQ(gxplane_pulse(n, &ts, Watch::Fader, &watch), 9);
  ASSERT_EQ(watch.seen.size(), 401u);
  EXPECT_EQ(FgRed(watch.seen[199].channels), 200u);  // the first fade-in completed
  EXPECT_EQ(FgRed(watch.seen[399].channels), 0u);    // the fade-out ended at black
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, Pair(Rgb(1, 0, 0), Rgb(0, 0, 0)));
}

TEST_F(Fade, TerminalsThatCannotFade) {
  gx->tcache.caps.rgb = false;
  {
    LogCapture log;
    EXPECT_EQ(gxfadectx_setup(n), nullptr);
    EXPECT_EQ(gxplane_fadeout(n, nullptr, Watch::Fader, &watch), -1);
    EXPECT_EQ(gxplane_pulse(n, nullptr, Watch::Fader, &watch), -1);
    EXPECT_TRUE(watch.seen.empty());
  }
  // A fade-in that cannot run shows the plane once, with the present as its deadline.
  const uint64_t before = monotonic_ns();
  {
    LogCapture log;
    EXPECT_EQ(gxplane_fadein(n, nullptr, Watch::Fader, &watch), -1);
  }
  ASSERT_EQ(watch.seen.size(), 1u);
  EXPECT_GE(watch.seen[0].deadline, before);
  EXPECT_LE(watch.seen[0].deadline, monotonic_ns());
  EXPECT_EQ(plane_cell(n, 0, 0)->channels, Pair(Rgb(200, 100, 0), Rgb(0, 0, 50)));
  // Palette changes suffice for a fade; a pulse also wants 256 colours.
  gx->tcache.caps.can_change_colors = true;
  gx->tcache.caps.colors = 8;
  gxfadectx* ctx = gxfadectx_setup(n);
  EXPECT_NE(ctx, nullptr);
  gxfadectx_free(ctx);
  LogCapture log;
  EXPECT_EQ(gxplane_pulse(n, nullptr, Watch::Fader, &watch), -1);
  EXPECT_EQ(watch.seen.size(), 1u);
}

// ---- on a terminal ----

// The screen's colours at (y, x) as 0xRRGGBB; the cell must not show a default colour.
uint32_t ScreenFg(const gxtest::Screen& s, int y, int x) {
  const gxtest::Cell c = s.cell(y, x);
  EXPECT_FALSE(c.fg_default);
  return c.fg.packed();
}
uint32_t ScreenBg(const gxtest::Screen& s, int y, int x) {
  const gxtest::Cell c = s.cell(y, x);
  EXPECT_FALSE(c.bg_default);
  return c.bg.packed();
}

TEST(FadeOnScreen, WithoutAFaderTheLibraryRendersEveryStepItRuns) {
  rendertest::Frames fr(4, 10);
  ASSERT_NE(fr.gx, nullptr);
  gxplane* stdn = glyphane_stdplane(fr.gx);
  const char* text[] = {"a", "b", "c"};
  for (unsigned x = 0; x < 3; ++x) {
    gxcell* c = plane_cell(stdn, 1, x);
    ASSERT_GE(cell_load(stdn, c, text[x]), 0);
    c->channels = Pair(Rgb(200, 100, 50), Rgb(0, 0, 120));
  }
  fr.frame();
  ASSERT_TRUE(rendertest::screen_matches(fr.gx, fr.screen, "before"));
  EXPECT_EQ(ScreenFg(fr.screen, 1, 0), 0xc86432u);
  const uint64_t renders = fr.gx->stats.s.renders;
  // 40 ms over 200 steps: however many are skipped, the last one is rendered.
  const timespec ts{0, 40000000};
  ASSERT_EQ(gxplane_fadeout(stdn, &ts, nullptr, nullptr), 0);
  fr.written();
  EXPECT_GT(fr.gx->stats.s.renders, renders);
  EXPECT_TRUE(rendertest::screen_matches(fr.gx, fr.screen, "faded out"));
  EXPECT_EQ(ScreenFg(fr.screen, 1, 2), 0u);
  EXPECT_EQ(ScreenBg(fr.screen, 1, 2), 0u);
  EXPECT_EQ(fr.screen.cell(1, 2).text, "c");
  // A fade-in rises from black to the colours the plane holds when it starts.
  for (unsigned x = 0; x < 3; ++x) {
    plane_cell(stdn, 1, x)->channels = Pair(Rgb(200, 100, 50), Rgb(0, 0, 120));
  }
  ASSERT_EQ(gxplane_fadein(stdn, &ts, nullptr, nullptr), 0);
  fr.written();
  EXPECT_TRUE(rendertest::screen_matches(fr.gx, fr.screen, "faded in"));
  EXPECT_EQ(ScreenFg(fr.screen, 1, 1), 0xc86432u);
  EXPECT_EQ(ScreenBg(fr.screen, 1, 1), 0x000078u);
}

// A fader that renders each step and checks the screen against it.
struct ScreenWatch {
  rendertest::Frames* fr;
  int y, x;                   // the screen cell watched
  std::vector<uint32_t> fgs;  // its foreground after each step
  static int Fader(glyphane* gx, gxplane*, const timespec*, void* curry) {
    auto* w = static_cast<ScreenWatch*>(curry);
    EXPECT_EQ(gx, w->fr->gx);
    w->fr->frame();
    EXPECT_TRUE(rendertest::screen_matches(gx, w->fr->screen, "step"));
    w->fgs.push_back(w->fr->screen.cell(w->y, w->x).fg.packed());
    return 0;
  }
};

TEST(FadeOnScreen, EachStepReachesTheScreen) {
  rendertest::Frames fr(3, 6);
  ASSERT_NE(fr.gx, nullptr);
  gxplane_options o{};
  o.rows = 1;
  o.cols = 2;
  o.y = 1;
  o.x = 2;
  gxplane* n = gxplane_create(glyphane_stdplane(fr.gx), &o);
  ASSERT_NE(n, nullptr);
  ASSERT_GE(cell_load(n, plane_cell(n, 0, 0), "x"), 0);
  plane_cell(n, 0, 0)->channels = Pair(Rgb(0, 40, 0), Rgb(40, 0, 0));
  fr.frame();
  ScreenWatch w{&fr, 1, 2, {}};
  const timespec ts{1000, 0};  // long steps: the fader never falls behind
  ASSERT_EQ(gxplane_fadeout(n, &ts, ScreenWatch::Fader, &w), 0);
  ASSERT_EQ(w.fgs.size(), 40u);
  for (size_t i = 0; i < w.fgs.size(); ++i) {
    EXPECT_EQ(w.fgs[i], (39 - i) << 8u) << i;  // green 40 loses one unit per step
  }
  EXPECT_EQ(ScreenFg(fr.screen, 1, 2), 0u);
  EXPECT_EQ(ScreenBg(fr.screen, 1, 2), 0u);
  plane_cell(n, 0, 0)->channels = Pair(Rgb(0, 40, 0), Rgb(40, 0, 0));
  gxfadectx* ctx = gxfadectx_setup(n);
  ASSERT_NE(ctx, nullptr);
  for (int iter = 1; iter <= gxfadectx_iterations(ctx); ++iter) {
    ASSERT_EQ(gxplane_fadein_iteration(n, ctx, iter, ScreenWatch::Fader, &w), 0);
  }
  gxfadectx_free(ctx);
  EXPECT_EQ(ScreenFg(fr.screen, 1, 2), 0x002800u);
  EXPECT_EQ(ScreenBg(fr.screen, 1, 2), 0x280000u);
}

// ---- in a real context ----

TEST(FadeInTerminal, FadesOutToBlackAndBackIn) {
  gxtest::Vt vt;
  ASSERT_TRUE(vt.start([] {
    glyphane_options opts{};
    opts.flags = GXOPTION_SUPPRESS_BANNER;
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      return 2;
    }
    gxplane* stdn = glyphane_stdplane(gx);
    EXPECT_EQ(gxplane_set_fg_rgb8(stdn, 200, 100, 50), 0);
    EXPECT_EQ(gxplane_set_bg_rgb8(stdn, 0, 0, 120), 0);
    EXPECT_EQ(gxplane_putstr_yx(stdn, 2, 3, "fade"), 4);
    EXPECT_EQ(glyphane_render(gx), 0);
    gxfadectx* ctx = gxfadectx_setup(stdn);  // the colours to come back to
    EXPECT_NE(ctx, nullptr);
    const timespec ts{0, 50000000};
    EXPECT_EQ(gxplane_fadeout(stdn, &ts, nullptr, nullptr), 0);
    const timespec dl = deadline_in_ms(10000);
    gxinput ni{};
    EXPECT_EQ(glyphane_get(gx, &dl, &ni), static_cast<uint32_t>('i'));
    for (int iter = 1; ctx != nullptr && iter <= gxfadectx_iterations(ctx); ++iter) {
      EXPECT_EQ(gxplane_fadein_iteration(stdn, ctx, iter, nullptr, nullptr), 0);
    }
    gxfadectx_free(ctx);
    EXPECT_EQ(glyphane_get(gx, &dl, &ni), static_cast<uint32_t>('q'));
    EXPECT_EQ(glyphane_stop(gx), 0);
    return 0;
  }));
  ASSERT_TRUE(vt.wait_until(
      [](const gxtest::Vt& v) {
        const gxtest::Cell c = v.cell(2, 3);
        return c.text == "f" && !c.fg_default && c.fg == gxtest::Rgb{0, 0, 0} && !c.bg_default &&
               c.bg == gxtest::Rgb{0, 0, 0};
      },
      "the text in black on black"));
  ASSERT_TRUE(vt.send("i"));
  ASSERT_TRUE(vt.wait_until(
      [](const gxtest::Vt& v) {
        const gxtest::Cell c = v.cell(2, 6);
        return c.text == "e" && c.fg == gxtest::Rgb{200, 100, 50} && c.bg == gxtest::Rgb{0, 0, 120};
      },
      "the text in its own colours again"));
  ASSERT_TRUE(vt.send("q"));
  EXPECT_TRUE(vt.finish()) << vt.describe();
}

}  // namespace
