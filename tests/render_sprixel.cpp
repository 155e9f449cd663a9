// Bitmaps in frames: the two bitmap phases around the first glyph phase, what planes above a
// bitmap do to it, scrolls, hiding and late drawing, with a back end of the test's own that
// records its calls and writes a marker for each drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rendertest.h"
#include "sprite.h"

namespace {

using rendertest::Frames;

struct Recorder {
  std::vector<std::string> calls;
  int scrub_result = 1;
};
Recorder* rec = nullptr;

std::string id_text(const char* what, const sprixel* s) {
  return std::string(what) + " " + std::to_string(s->id);
}

// A wipe keeps what restores the cell in its vector, as every back end does.
int rec_wipe(sprixel* s, int y, int x) {
  rec->calls.push_back(id_text("wipe", s) + " " + std::to_string(y) + "/" + std::to_string(x));
  tament* t = &s->n->tam[static_cast<size_t>(y) * s->dimx + x];
  if (t->auxvector == nullptr) {
    t->auxvector = static_cast<uint8_t*>(calloc(4, 1));
  }
  return 0;
}
int rec_rebuild(sprixel* s, int y, int x, uint8_t*) {
  rec->calls.push_back(id_text("rebuild", s) + " " + std::to_string(y) + "/" + std::to_string(x));
  s->n->tam[static_cast<size_t>(y) * s->dimx + x].state = SPRIXCELL_OPAQUE_SIXEL;
  return 1;
}
void rec_refresh(gxpile*, sprixel* s) { rec->calls.push_back(id_text("refresh", s)); }
int rec_draw(const tinfo*, gxpile*, sprixel* s, fbuf* f, int yoff, int xoff) {
  rec->calls.push_back(id_text("draw", s) + " @" + std::to_string(s->n->absy + yoff) + "/" +
                       std::to_string(s->n->absx + xoff));
  s->invalidated = SPRIXEL_QUIESCENT;
  return fbuf_puts(f, "<bitmap>");
}
int rec_draw_late(const tinfo*, sprixel* s, int, int) {
  rec->calls.push_back(id_text("late", s));
  return 0;
}
int rec_scrub(gxpile*, sprixel* s) {
  rec->calls.push_back(id_text("scrub", s));
  return rec->scrub_result;
}
void rec_scroll(gxpile*, tinfo*, int rows) {
  rec->calls.push_back("scroll " + std::to_string(rows));
}
uint8_t* rec_trans_auxvec(const tinfo*) { return static_cast<uint8_t*>(calloc(4, 1)); }

class Bitmaps : public testing::Test {
 protected:
  void SetUp() override {
    rec = &recorder;
    tinfo* ti = &fr.gx->tcache;
    ti->cellpixy = 20;
    ti->cellpixx = 10;
    ti->pixel_wipe = rec_wipe;
    ti->pixel_rebuild = rec_rebuild;
    ti->pixel_refresh = rec_refresh;
    ti->pixel_draw = rec_draw;
    ti->pixel_scrub = rec_scrub;
    ti->pixel_scroll = rec_scroll;
    ti->pixel_trans_auxvec = rec_trans_auxvec;
    ti->pixel_implementation = GXPIXEL_SIXEL;
  }
  void TearDown() override { rec = nullptr; }

  // A plane of rows x cols at (y, x) bound to the standard plane, carrying a bitmap opaque
  // in every cell.
  gxplane* bitmap_plane(int y, int x, int rows, int cols) {
    gxplane_options o =
        offline_opts(static_cast<unsigned>(rows), static_cast<unsigned>(cols), y, x);
    gxplane* n = gxplane_create(fr.gx->stdplane, &o);
    EXPECT_NE(n, nullptr);
    n->tam = create_tam(rows, cols);
    for (int i = 0; i < rows * cols; ++i) {
      n->tam[i].state = SPRIXCELL_OPAQUE_SIXEL;
    }
    n->sprite = sprixel_alloc(&fr.gx->tcache, n, rows, cols);
    EXPECT_NE(n->sprite, nullptr);
    return n;
  }

  std::string calls() {
    std::string out;
    for (const std::string& c : recorder.calls) {
      out += c + ";";
    }
    recorder.calls.clear();
    return out;
  }

  Frames fr{6, 20};
  Recorder recorder;
};

TEST_F(Bitmaps, DrawnOnceThenElided) {
  gxplane* n = bitmap_plane(1, 2, 2, 3);
  const std::string id = std::to_string(n->sprite->id);
  fr.gx->stats.s = gxstats{};
  const std::string first = fr.frame();
  EXPECT_EQ(calls(), "draw " + id + " @1/2;");
  EXPECT_EQ(first.rfind("<bitmap>", 0), 0u) << gxtest::escape_bytes(first);
  EXPECT_EQ(fr.gx->stats.s.sprixelemissions, 1u);
  EXPECT_EQ(fr.gx->stats.s.sprixelbytes, 8u);
  EXPECT_EQ(fr.frame(), "");
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(fr.gx->stats.s.sprixelelisions, 1u);
  // After a refresh no pile was rasterized last: the bitmap is drawn again.
  ASSERT_EQ(glyphane_refresh(fr.gx, nullptr, nullptr), 0);
  (void)fr.written();
  (void)fr.frame();
  EXPECT_EQ(calls(), "draw " + id + " @1/2;");
}

TEST_F(Bitmaps, GlyphAboveIsWrittenAfterTheBitmap) {
  gxplane* n = bitmap_plane(1, 2, 2, 3);
  (void)fr.frame();
  (void)calls();
  gxplane_options o = offline_opts(1, 1, 2, 3);
  gxplane* above = gxplane_create(fr.gx->stdplane, &o);
  ASSERT_NE(above, nullptr);
  ASSERT_GT(gxplane_putstr_yx(above, 0, 0, "G"), 0);
  n->sprite->invalidated = SPRIXEL_INVALIDATED;  // as the wipe of a real back end leaves it
  const std::string bytes = fr.frame();
  const std::string id = std::to_string(n->sprite->id);
  EXPECT_EQ(calls(), "wipe " + id + " 1/1;refresh " + id + ";draw " + id + " @1/2;");
  // The bitmap first, then the glyph over it, addressed absolutely after pixel output.
  EXPECT_EQ(bytes, "<bitmap>\x1b[3;4H\x1b[39;49mG\x1b[D") << gxtest::escape_bytes(bytes);
  EXPECT_EQ(n->tam[4].state, SPRIXCELL_ANNIHILATED);
  // The glyph goes: the wiped cell is rebuilt.
  ASSERT_EQ(gxplane_destroy(above), 0);
  (void)fr.frame();
  const std::string after = calls();
  EXPECT_EQ(after.find("rebuild " + id + " 1/1;"), 0u) << after;
}

TEST_F(Bitmaps, CellsUnderAnOpaqueBitmapAreNotWritten) {
  gxplane* n = bitmap_plane(0, 0, 1, 2);
  (void)n;
  const std::string bytes = fr.frame();
  // The standard plane's cells under the bitmap are blank like the rest: nothing to write.
  EXPECT_EQ(bytes, "<bitmap>") << gxtest::escape_bytes(bytes);
  gxplane* s = fr.gx->stdplane;
  ASSERT_GT(gxplane_putstr_yx(s, 0, 0, "under"), 0);
  const std::string next = fr.frame();
  // Only the cells beside the bitmap are written.
  EXPECT_EQ(next.find("un"), std::string::npos) << gxtest::escape_bytes(next);
  EXPECT_NE(next.find("der"), std::string::npos) << gxtest::escape_bytes(next);
}

TEST_F(Bitmaps, HiddenBitmapIsScrubbedAndFreed) {
  gxplane* n = bitmap_plane(1, 1, 1, 1);
  (void)fr.frame();
  const std::string id = std::to_string(n->sprite->id);
  (void)calls();
  ASSERT_EQ(gxplane_destroy(n), 0);
  (void)fr.frame();
  EXPECT_EQ(calls(), "scrub " + id + ";");
  EXPECT_EQ(fr.gx->stdplane->pile->sprixelcache, nullptr);
}

// A plane destroyed between a render and its rasterize: the vector still points at the
// bitmap that phase 1 scrubs and frees, and the glyph phases must not follow it.
TEST_F(Bitmaps, BitmapHiddenAfterTheRenderIsForgotten) {
  gxplane* n = bitmap_plane(1, 1, 2, 2);
  (void)fr.frame();
  gxplane* s = fr.gx->stdplane;
  ASSERT_GT(gxplane_putstr_yx(s, 1, 0, "abcd"), 0);
  ASSERT_EQ(gxpile_render(s), 0);
  ASSERT_EQ(gxplane_destroy(n), 0);
  ASSERT_EQ(gxpile_rasterize(s), 0);
  EXPECT_EQ(s->pile->sprixelcache, nullptr);
  ASSERT_EQ(gxpile_rasterize(s), 0);
  (void)calls();
}

TEST_F(Bitmaps, ScrollOnlyMoveIsAnInvalidation) {
  gxplane* s = fr.gx->stdplane;
  (void)gxplane_set_scrolling(s, true);
  gxplane* n = bitmap_plane(3, 4, 2, 2);
  (void)fr.frame();
  const std::string id = std::to_string(n->sprite->id);
  (void)calls();
  ASSERT_GT(gxplane_putstr_yx(s, 5, 0, "\nx"), 0);  // one line: the bitmap's plane moves up
  ASSERT_EQ(n->absy, 2);
  ASSERT_EQ(n->sprite->invalidated, SPRIXEL_MOVED);
  (void)fr.frame();
  EXPECT_EQ(calls(), "scroll 1;refresh " + id + ";draw " + id + " @2/4;");
}

TEST_F(Bitmaps, LateDrawingAfterTheWrite) {
  fr.gx->tcache.pixel_draw_late = rec_draw_late;
  fr.gx->tcache.pixel_draw = nullptr;
  gxplane* n = bitmap_plane(0, 0, 1, 1);
  (void)fr.frame();
  EXPECT_EQ(calls(), "late " + std::to_string(n->sprite->id) + ";");
}

}  // namespace
