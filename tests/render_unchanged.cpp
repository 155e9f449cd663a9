// Frames of unchanged piles: a render and a frame that find nothing changed skip their work
// yet count and write exactly what the full work would, and every way of changing what a
// pile shows brings the next frame back to the screen it should show.
#include <gtest/gtest.h>

#include <string>

#include "rendertest.h"

namespace {

using rendertest::Frames;
using rendertest::screen_matches;

// Sets the frame checks for a scope.
class ChecksSetTo {
 public:
  // Holds the global's earlier value, which the destructor puts back even when a failed ASSERT
  // leaves the test early. Copying is deleted because a second object would restore the value
  // twice.
  explicit ChecksSetTo(bool on) : saved_(frame_checks) { frame_checks = on; }
  ~ChecksSetTo() { frame_checks = saved_; }
  ChecksSetTo(const ChecksSetTo&) = delete;
  ChecksSetTo& operator=(const ChecksSetTo&) = delete;

 private:
  bool saved_;
};

uint64_t rgb_pair(uint32_t fg, uint32_t bg) {
  uint64_t ch = 0;
  gxchannels_set_fg_rgb(&ch, fg);
  gxchannels_set_bg_rgb(&ch, bg);
  return ch;
}

// Writes text at (y, x) of n in the given colours.
void put(gxplane* n, int y, int x, const char* text, uint64_t channels) {
  // The colours stay set on the plane, so later writes to it that bring no channels of their own
  // use them too.
  n->channels = channels;
  // A failed ASSERT returns from this helper only; the caller goes on, with the failure recorded.
  ASSERT_GT(gxplane_putstr_yx(n, y, x, text), 0) << text;
}

// EXPECT rather than ASSERT, since gtest's ASSERT macros work only in functions returning void.
// After a failure the caller gets the null pointer.
gxplane* child(gxplane* parent, unsigned rows, unsigned cols, int y, int x) {
  gxplane_options o = offline_opts(rows, cols, y, x);
  gxplane* n = gxplane_create(parent, &o);
  EXPECT_NE(n, nullptr);
  return n;
}

// The standard plane full of text, two overlapping children (b above a), a plane of half
// blocks, an empty plane above a's corner, and a second pile.
struct Scene {
  // Needs a standard plane of at least 8 rows and 20 columns, as the text below fills exactly
  // that. The children are created in stacking order, which the raise and lower changes rely on.
  explicit Scene(Frames& f) : fr(f) {
    stdn = fr.gx->stdplane;
    for (int y = 0; y < 8; ++y) {
      // Each row gets its own grey, from 0x101010 in row 0 to 0x808080 in row 7, so a row shown in
      // the wrong place differs in colour although the text is the same.
      put(stdn, y, 0, "abcdefghijklmnopqrst", rgb_pair(0x101010 * (y + 1), 0x080808));
    }
    // Takes columns 16 and 17, where the "q" and "r" of the last row stood.
    put(stdn, 7, 16, "\xe5\xad\x97", rgb_pair(0xc0c0c0, 0x202020));  // a wide glyph
    // Covers rows 1 to 3 and columns 2 to 7 of the standard plane.
    a = child(stdn, 3, 6, 1, 2);
    for (int y = 0; y < 3; ++y) {
      put(a, y, 0, "AAAAAA", rgb_pair(0xff0000, 0x000040));
    }
    // Covers rows 2 to 4 and columns 5 to 10, so it shares rows 2 and 3, columns 5 to 7, with a;
    // changes in the order of the two show there.
    b = child(stdn, 3, 6, 2, 5);
    put(b, 0, 0, "BBBBBB", rgb_pair(0x00ff00, 0x004000));  // rows 1 and 2 stay empty
    // The result is the length in bytes of the base text, 1 for a space. The base fills b's two
    // unwritten rows, so replacing it changes what the screen shows.
    EXPECT_EQ(gxplane_set_base(b, " ", 0, rgb_pair(0x00ff00, 0x303000)), 1);
    halves = child(stdn, 2, 4, 5, 12);
    for (int y = 0; y < 2; ++y) {
      put(halves, y, 0, "\xe2\x96\x80\xe2\x96\x80  ", rgb_pair(0xffffff, 0x0000ff));  // ▀▀
    }
    // Meets a only in column 2, rows 1 and 2. Nothing is written to it here; the merge change uses
    // it as its destination.
    empty = child(stdn, 2, 3, 1, 0);
    gxplane_options o = offline_opts(2, 5, 0, 0);
    // A pile of its own, which stays off the screen until a change renders it or binds planes
    // across.
    other = gxpile_create(fr.gx, &o);
    EXPECT_NE(other, nullptr);
    put(other, 0, 0, "OOOOO", rgb_pair(0x0000ff, 0xffff00));
  }
  Frames& fr;
  gxplane* stdn = nullptr;
  gxplane* a = nullptr;
  gxplane* b = nullptr;
  gxplane* halves = nullptr;
  gxplane* empty = nullptr;
  gxplane* other = nullptr;
};

// Stands in for the drawing step of a fade: it reports success and renders nothing, so the faded
// cells can reach the screen only through the frame under test.
int fader_noop(glyphane*, gxplane*, const struct timespec*, void*) { return 0; }

struct Change {
  const char* name;
  bool cells;  // the next frame writes cells
  // A plain function pointer, so the lambdas in the table capture nothing and reach everything
  // through the scene.
  void (*apply)(Scene& s);
};

// Each entry is applied to a newly built scene, so none has to undo its work and their order does
// not matter.
const Change kChanges[] = {
    {"text written to the standard plane", true,
     [](Scene& s) { put(s.stdn, 0, 0, "zz", rgb_pair(0x123456, 0x654321)); }},
    {"a cell written to a child", true,
     [](Scene& s) {
       gxcell c{};
       c.gcluster = 'q';
       c.channels = rgb_pair(0xabcdef, 0x010101);
       EXPECT_EQ(gxplane_putc_yx(s.a, 0, 0, &c), 1);
     }},
    {"a cell written where the cursor is", true,
     [](Scene& s) {
       // The cursor goes to 1/1 first, because the -1/-1 given below stands for its position. The
       // cell written there has zero channels, unlike the red one it replaces.
       ASSERT_EQ(gxplane_cursor_move_yx(s.a, 1, 1), 0);
       gxcell c{};
       c.gcluster = 'w';
       EXPECT_EQ(gxplane_putc_yx(s.a, -1, -1, &c), 1);
     }},
    {"a cell changed in place", true,
     [](Scene& s) { plane_cell(s.a, 2, 0)->channels = rgb_pair(0x00ffff, 0xff00ff); }},
    {"a plane erased", true, [](Scene& s) { gxplane_erase(s.a); }},
    {"a region erased", true,
     [](Scene& s) { EXPECT_EQ(gxplane_erase_region(s.a, 0, 0, 1, 2), 0); }},
    {"a base cell set", true,
     [](Scene& s) { EXPECT_GT(gxplane_set_base(s.b, "x", 0, rgb_pair(0x445566, 0x0)), 0); }},
    {"a base cell copied", true,
     [](Scene& s) {
       gxcell c{};
       c.gcluster = 'y';
       c.channels = rgb_pair(0x778899, 0x111111);
       EXPECT_EQ(gxplane_set_base_cell(s.b, &c), 0);
     }},
    {"a plane moved", true, [](Scene& s) { EXPECT_EQ(gxplane_move_yx(s.a, 4, 7), 0); }},
    {"a plane resized", true,
     [](Scene& s) { EXPECT_EQ(gxplane_resize(s.a, 0, 0, 1, 3, 0, 0, 1, 3), 0); }},
    {"a plane raised above another", true,
     [](Scene& s) { EXPECT_EQ(gxplane_move_above(s.a, s.b), 0); }},
    {"a plane lowered below another", true,
     [](Scene& s) { EXPECT_EQ(gxplane_move_below(s.b, s.a), 0); }},
    {"a plane sent to the bottom", true,
     [](Scene& s) { EXPECT_EQ(gxplane_move_above(s.a, nullptr), 0); }},
    {"a plane raised to the top", true,
     [](Scene& s) { EXPECT_EQ(gxplane_move_below(s.a, nullptr), 0); }},
    {"a family lowered", true, [](Scene& s) { EXPECT_EQ(gxplane_move_family_below(s.b, s.a), 0); }},
    {"a plane bound into another pile", true,
     [](Scene& s) { EXPECT_NE(gxplane_reparent(s.a, s.other), nullptr); }},
    {"a plane made the root of a pile of its own", true,
     [](Scene& s) { EXPECT_NE(gxplane_reparent_family(s.b, s.b), nullptr); }},
    {"another pile's root bound into this pile", true,
     [](Scene& s) { EXPECT_NE(gxplane_reparent(s.other, s.stdn), nullptr); }},
    {"a plane created", true,
     [](Scene& s) { put(child(s.stdn, 1, 3, 0, 8), 0, 0, "new", rgb_pair(0xffffff, 0x0)); }},
    {"a plane destroyed", true, [](Scene& s) { EXPECT_EQ(gxplane_destroy(s.b), 0); }},
    {"a plane duplicated (the copy on top)", true,
     [](Scene& s) { EXPECT_NE(gxplane_dup(s.a, nullptr), nullptr); }},
    // Everything bound to it moves up with it, as the terminal's lines do: no cell changes.
    {"the standard plane scrolled", false,
     [](Scene& s) {
       (void)gxplane_set_scrolling(s.stdn, true);
       ASSERT_EQ(gxplane_cursor_move_yx(s.stdn, 7, 0), 0);
       EXPECT_EQ(gxplane_scrollup(s.stdn, 1), 0);
     }},
    {"a plane scrolled past its height", true,
     [](Scene& s) {
       (void)gxplane_set_scrolling(s.b, true);
       // b has three rows, so ten lines push all of its text out.
       EXPECT_EQ(gxplane_scrollup(s.b, 10), 0);
     }},
    {"a plane stained", true,
     [](Scene& s) {
       const uint64_t c = rgb_pair(0x204060, 0x604020);
       EXPECT_GE(gxplane_stain(s.a, 0, 0, 0, 0, c, c, c, c), 0);
     }},
    {"a plane formatted", true,
     [](Scene& s) { EXPECT_GE(gxplane_format(s.a, 0, 0, 0, 0, GXSTYLE_BOLD), 0); }},
    {"a plane turned grey", true, [](Scene& s) { gxplane_greyscale(s.a); }},
    {"a gradient", true,
     [](Scene& s) {
       const uint64_t c = rgb_pair(0x302010, 0x102030);
       EXPECT_GE(gxplane_gradient(s.a, 0, 0, 0, 0, "g", 0, c, c, c, c), 0);
     }},
    {"a flood fill", true,
     [](Scene& s) {
       // Every cell of a holds the same "A", so the fill started in its corner has all 18 cells to
       // spread over.
       gxcell c{};
       c.gcluster = 'f';
       c.channels = rgb_pair(0x0, 0xffffff);
       EXPECT_GT(gxplane_polyfill_yx(s.a, 0, 0, &c), 0);
     }},
    {"a line", true,
     [](Scene& s) {
       ASSERT_EQ(gxplane_cursor_move_yx(s.a, 1, 0), 0);
       gxcell c{};
       c.gcluster = '-';
       EXPECT_EQ(gxplane_hline_interp(s.a, &c, 3, rgb_pair(0x1, 0x2), rgb_pair(0x3, 0x4)), 3);
     }},
    {"a plane merged into another", true,
     [](Scene& s) { EXPECT_EQ(gxplane_mergedown(s.a, s.empty, 0, 0, 0, 0, 0, 0), 0); }},
    {"a plane rotated", true, [](Scene& s) { EXPECT_EQ(gxplane_rotate_cw(s.halves), 0); }},
    {"a fade to black", true,
     [](Scene& s) {
       gxfadectx* ctx = gxfadectx_setup(s.b);
       ASSERT_NE(ctx, nullptr);
       // Passing the full iteration count asks for the end of the fade in one step.
       EXPECT_EQ(
           gxplane_fadeout_iteration(s.b, ctx, gxfadectx_iterations(ctx), fader_noop, nullptr), 0);
       gxfadectx_free(ctx);
     }},
    {"the terminal grew", true, [](Scene& s) { s.fr.resize(9, 20); }},
    {"another pile written in between", true,
     [](Scene& s) {
       EXPECT_EQ(gxpile_render(s.other), 0);
       EXPECT_EQ(gxpile_rasterize(s.other), 0);
     }},
    {"another pile rendered into the buffer in between", true,
     [](Scene& s) {
       char* buf = nullptr;
       size_t len = 0;
       EXPECT_EQ(gxpile_render_to_buffer(s.other, &buf, &len), 0);
       // The frame came back in a buffer instead of going to the terminal, so it is fed to the
       // test's screen by hand. Otherwise that screen would lack the cells the standard pile must
       // now write over.
       s.fr.screen.feed(std::string(buf, len));
     }},
    {"a new terminal default background under a contrasting cell", true,
     [](Scene& s) {
       gxcell* c = plane_cell(s.a, 0, 1);
       gxchannels_set_fg_alpha(&c->channels, GXALPHA_HIGHCONTRAST);
       gxchannels_set_bg_default(&c->channels);
       // The first render and rasterize bring the edited cell to the screen, the second pair finds
       // it settled. What the next frame writes can then come only from the new background below.
       EXPECT_EQ(gxpile_render(s.stdn), 0);
       EXPECT_EQ(gxpile_rasterize(s.stdn), 0);
       EXPECT_EQ(gxpile_render(s.stdn), 0);
       EXPECT_EQ(gxpile_rasterize(s.stdn), 0);
       // No plane is touched here: the contrasting colour depends on this terminal state, so a
       // render that looked only for changed planes would wrongly skip its work.
       s.fr.gx->tcache.bg_collides_default = 0x01ffffffu;
     }},
    {"a refresh", false,
     [](Scene& s) { EXPECT_EQ(glyphane_refresh(s.fr.gx, nullptr, nullptr), 0); }},
    {"the cursor shown", false,
     [](Scene& s) { EXPECT_EQ(glyphane_cursor_enable(s.fr.gx, 1, 1), 0); }},
    {"only the plane's writing colours changed", false,
     [](Scene& s) {
       // These settings apply to later writes; cells already in the plane keep their own colours
       // and styles, so no cell may be written.
       gxplane_set_channels(s.a, rgb_pair(0x1, 0x2));
       gxplane_set_styles(s.a, GXSTYLE_ITALIC);
       (void)gxplane_cursor_move_yx(s.a, 2, 2);
     }},
};

TEST(UnchangedFrames, EveryChangeReachesTheScreen) {
  // The whole table runs with the frame checks off and on, and both must give the same results.
  for (const bool checks : {false, true}) {
    for (const Change& c : kChanges) {
      SCOPED_TRACE(testing::Message() << c.name << (checks ? ", checked" : ""));
      const ChecksSetTo set(checks);
      Frames fr(8, 20);
      Scene s(fr);
      (void)fr.frame();
      EXPECT_EQ(fr.frame(), "");  // settled: nothing to write
      EXPECT_TRUE(screen_matches(fr.gx, fr.screen, "before"));
      c.apply(s);
      (void)fr.written();  // what the change itself wrote (a refresh, another pile's frame)
      // Read after the change, since rendering another pile inside it can raise this count as
      // well.
      const uint64_t cells = fr.gx->stats.s.cellemissions;
      const std::string bytes = fr.frame();
      // Tested both ways: a false entry fails if even one cell is written. Cells are counted
      // rather than bytes, because a frame can write bytes without any cell.
      EXPECT_EQ(fr.gx->stats.s.cellemissions > cells, c.cells) << gxtest::escape_bytes(bytes);
      EXPECT_TRUE(screen_matches(fr.gx, fr.screen, "after the change"));
      // Settled again: the frame after writes no cell.
      const uint64_t again = fr.gx->stats.s.cellemissions;
      (void)fr.frame();
      EXPECT_EQ(fr.gx->stats.s.cellemissions, again);
      EXPECT_TRUE(screen_matches(fr.gx, fr.screen, "a frame later"));
    }
  }
}

TEST(UnchangedFrames, RenderKeepsTheVectorAndTheFrameSkipsTheWalk) {
  const ChecksSetTo set(false);
  Frames fr(4, 10);
  put(fr.gx->stdplane, 0, 0, "hello", rgb_pair(0x102030, 0x302010));
  (void)fr.frame();
  (void)fr.frame();
  gxpile* p = fr.gx->stdplane->pile;
  // Painting would make every element fresh again: a mark left in one survives only when
  // the render keeps the vector.
  p->crender[3].hcfg = 0xdeadbeefu;
  // Element 3 is row 0, column 3, the second "l" of "hello".
  ASSERT_EQ(gxpile_render(fr.gx->stdplane), 0);
  EXPECT_EQ(p->crender[3].hcfg, 0xdeadbeefu);
  // A change paints its row again, and only its row.
  put(fr.gx->stdplane, 3, 0, "x", rgb_pair(0x1, 0x2));
  ASSERT_EQ(gxpile_render(fr.gx->stdplane), 0);
  EXPECT_EQ(p->crender[3].hcfg, 0xdeadbeefu);
  // Writes in the marked cell's own row, so this time the mark must go.
  put(fr.gx->stdplane, 0, 3, "y", rgb_pair(0x1, 0x2));
  ASSERT_EQ(gxpile_render(fr.gx->stdplane), 0);
  EXPECT_NE(p->crender[3].hcfg, 0xdeadbeefu);
}

TEST(UnchangedFrames, SkippedFrameCountsWhatTheWalkWould) {
  struct Case {
    const char* name;
    const char* row1;  // written at (1, 0)
    // A wide glyph counts once for its two columns: 3 x 8 gives 24, and two of them leave 22. In
    // the last case seven digits leave one column, the glyph does not fit, and the count stays 24.
    uint64_t elided;   // cells of a 3x8 pile the walk visits
  };
  const Case cases[] = {
      {"narrow glyphs", "abc", 24},
      {"two wide glyphs", "\xe5\xad\x97x\xe5\xad\x97", 22},
      {"a wide glyph in the last column", "1234567\xe5\xad\x97", 24},
  };
  for (const bool checks : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (checks ? ", checked" : ""));
      const ChecksSetTo set(checks);
      Frames fr(3, 8);
      gxplane* s = fr.gx->stdplane;
      // The text is written without put(), which would demand a positive result even for the row
      // that does not fit.
      s->channels = rgb_pair(0x0a0b0c, 0x0c0b0a);
      (void)gxplane_putstr_yx(s, 1, 0, c.row1);
      (void)fr.frame();
      (void)fr.frame();
      // Cleared once the screen has settled, so that the counts below belong to a single frame.
      fr.gx->stats.s = gxstats{};
      EXPECT_EQ(fr.frame(), "");
      EXPECT_EQ(fr.gx->stats.s.cellemissions, 0u);
      EXPECT_EQ(fr.gx->stats.s.cellelisions, c.elided);
      EXPECT_EQ(fr.gx->stats.s.renders, 1u);
      EXPECT_TRUE(screen_matches(fr.gx, fr.screen));
    }
  }
}

TEST(UnchangedFrames, TwoPilesTakingTurnsAreEachWrittenWhole) {
  const ChecksSetTo set(false);
  Frames fr(3, 6);
  put(fr.gx->stdplane, 0, 0, "stdstd", rgb_pair(0x111111, 0x222222));
  // The same size and place as the standard plane, so each pile covers the other completely.
  gxplane_options o = offline_opts(3, 6, 0, 0);
  gxplane* other = gxpile_create(fr.gx, &o);
  ASSERT_NE(other, nullptr);
  put(other, 1, 0, "other", rgb_pair(0x333333, 0x444444));
  // The first round would write in any case. The later ones show that a pile with no change of its
  // own is still written when the other was on the screen last.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(fr.frame(), "");
    EXPECT_TRUE(screen_matches(fr.gx, fr.screen, "standard pile"));
    EXPECT_NE(fr.frame(other), "");
    EXPECT_TRUE(screen_matches(fr.gx, fr.screen, "other pile"));
  }
  // The same pile twice running: the terminal already shows it, so nothing is written.
  EXPECT_EQ(fr.frame(other), "");
}

}  // namespace
