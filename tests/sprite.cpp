// Tests of sprixels: their states and transitions, the per-cell matrix, the identifier
// counter, and the calls through the pixel slots, with a back end of the tests' own that
// records every call.
#include "sprite.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal.h"
#include "offline.h"

namespace {

// ---- the recording back end ----

// What the back end was asked to do, and what it answers.
struct Recorder {
  // Each entry is the slot's name and its arguments in call order. Tests compare the whole vector,
  // so an extra, missing or reordered call fails them.
  std::vector<std::string> calls;
  int wipe_result = 1;
  int rebuild_result = 1;
  // Written into the cell by rec_rebuild when rebuild_result is not negative. A test sets it to
  // transparent to show that such a rebuild does not ask for a redraw.
  sprixcell_e rebuild_state = SPRIXCELL_OPAQUE_KITTY;
  int remove_result = -2;  // below -1: the length of what was appended
  int init_result = 0;
  int draw_result = -2;  // below -1: the length of what was appended
  // At 0 the move text is still appended but its length is not reported, so callers that redraw by
  // a move compare with ASSERT_GE or EXPECT_GE and not with GT.
  int move_result = 0;
  int scrub_result = 1;
  int commit_result = 0;
  bool trans_null = false;
  // The last_ pointers are borrowed and are for comparing, not for reading through: the vector in
  // last_auxvec may already be freed when a test looks at it.
  const tinfo* last_ti = nullptr;
  gxpile* last_pile = nullptr;
  const uint8_t* last_auxvec = nullptr;
};

// The slots are plain function pointers without a user argument, so they reach the running test's
// recorder through this global. The fixture sets it in SetUp and clears it in TearDown; a slot
// called outside that span would dereference null.
Recorder* rec = nullptr;

std::string str(const char* fmt, ...) GXPRINTF(1, 2);
// Formats into a fixed buffer: vsnprintf cuts the text at 255 characters, so longer expectations
// have to be joined from several calls.
std::string str(const char* fmt, ...) {
  char buf[256];
  va_list va;
  va_start(va, fmt);
  vsnprintf(buf, sizeof(buf), fmt, va);
  va_end(va);
  return buf;
}

// Appends text to f: its length, or the forced result.
int emit(fbuf* f, const std::string& text, int result) {
  const int n = fbuf_puts(f, text.c_str());
  // The text is in the buffer before the result is chosen, so a forced failure of -1 still leaves
  // its bytes there. With -2, "<clear>" returns 7; with 0 or -1 that number comes back as it is.
  return result < -1 ? n : result;
}

// A wipe stores what restores the cell in its vector, as every back end does.
int rec_wipe(sprixel* s, int y, int x) {
  rec->calls.push_back(str("wipe %u %d/%d", s->id, y, x));
  // A negative result stores no vector, so a failed wipe leaves the cell as the caller had it. The
  // cell's state is not set here on success either: that is up to sprite_wipe.
  if (rec->wipe_result >= 0) {
    // Row-major index with the sprixel's width, which equals the plane's in these tests. It goes
    // through s->n, so the sprixel must still be attached to its plane.
    tament* t = &s->n->tam[static_cast<size_t>(y) * s->dimx + x];
    // A vector already there is kept, so wiping the same cell again neither leaks it nor replaces
    // what it holds.
    if (t->auxvector == nullptr) {
      t->auxvector = static_cast<uint8_t*>(calloc(4, 1));
    }
  }
  return rec->wipe_result;
}

int rec_rebuild(sprixel* s, int y, int x, uint8_t* auxvec) {
  rec->calls.push_back(str("rebuild %u %d/%d", s->id, y, x));
  // The vector is noted but not freed: a result of 1 tells sprite_rebuild to free it, a result of
  // 0 to leave it in the cell.
  rec->last_auxvec = auxvec;
  // On failure the state is not touched, which lets a test check that the cell is still marked as
  // wiped.
  if (rec->rebuild_result >= 0) {
    s->n->tam[static_cast<size_t>(y) * s->dimx + x].state = rec->rebuild_state;
  }
  return rec->rebuild_result;
}

void rec_refresh(gxpile* p, sprixel* s) {
  rec->last_pile = p;
  rec->calls.push_back(str("refresh %u", s->id));
}

int rec_remove(int id, fbuf* f) {
  rec->calls.push_back(str("remove %d", id));
  return emit(f, str("<remove %d>", id), rec->remove_result);
}

int rec_init(int fd) {
  rec->calls.push_back(str("init %d", fd));
  return rec->init_result;
}

// Draws as the sixel back end does: the sprixel is current afterwards.
int rec_draw(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff) {
  rec->last_ti = ti;
  rec->last_pile = p;
  rec->calls.push_back(str("draw %u %d/%d", s->id, yoff, xoff));
  const int r = emit(f, str("<draw %u>", s->id), rec->draw_result);
  // A failed draw leaves the state alone, so the sprixel still counts as needing one.
  // RedrawMovesWhatMovedAndDrawsTheRest relies on this: its last call finds the sprixel still
  // unseen.
  if (r >= 0) {
    s->invalidated = SPRIXEL_QUIESCENT;
  }
  return r;
}

int rec_draw_late(const tinfo* ti, sprixel* s, int yoff, int xoff) {
  rec->last_ti = ti;
  rec->calls.push_back(str("draw_late %u %d/%d", s->id, yoff, xoff));
  return 0;
}

// The noscroll flag goes into the recorded text as a number, so a test can check which value
// sprite_redraw chose.
int rec_move(sprixel* s, fbuf* f, unsigned noscroll, int yoff, int xoff) {
  rec->calls.push_back(str("move %u %u %d/%d", s->id, noscroll, yoff, xoff));
  // Unlike rec_draw, this marks the sprixel current whatever move_result says.
  s->invalidated = SPRIXEL_QUIESCENT;
  return emit(f, str("<move %u>", s->id), rec->move_result);
}

int rec_scrub(gxpile* p, sprixel* s) {
  rec->last_pile = p;
  rec->calls.push_back(str("scrub %u", s->id));
  return rec->scrub_result;
}

int rec_clear_all(fbuf* f) {
  rec->calls.push_back("clear_all");
  // The fixed -2 makes this return the length of the text, 7; there is no recorder field to force
  // another result.
  return emit(f, "<clear>", -2);
}

int rec_commit(fbuf* f, sprixel* s, unsigned noscroll) {
  rec->calls.push_back(str("commit %u %u", s->id, noscroll));
  // With the default commit_result of 0 the text is appended although 0 is returned, so tests look
  // at the buffer to see that the slot ran.
  const int r = emit(f, str("<commit %u>", s->id), rec->commit_result);
  s->invalidated = SPRIXEL_QUIESCENT;
  return r;
}

void rec_scroll(gxpile* p, tinfo* ti, int rows) {
  rec->last_pile = p;
  rec->last_ti = ti;
  rec->calls.push_back(str("scroll %d", rows));
}

uint8_t* rec_trans_auxvec(const tinfo* ti) {
  rec->last_ti = ti;
  rec->calls.push_back("trans_auxvec");
  // The caller owns the returned vector and keeps it in the cell; it comes from calloc because it
  // is released with free.
  return rec->trans_null ? nullptr : static_cast<uint8_t*>(calloc(4, 1));
}

// Fills the slots of one context's tinfo. Since the fixture makes a new context per test, a test
// may set a slot to null or swap it without affecting the next one.
void install_recorder(tinfo* ti) {
  ti->pixel_wipe = rec_wipe;
  ti->pixel_rebuild = rec_rebuild;
  ti->pixel_refresh = rec_refresh;
  ti->pixel_remove = rec_remove;
  ti->pixel_init = rec_init;
  ti->pixel_draw = rec_draw;
  ti->pixel_draw_late = rec_draw_late;
  ti->pixel_move = rec_move;
  ti->pixel_scrub = rec_scrub;
  ti->pixel_clear_all = rec_clear_all;
  ti->pixel_commit = rec_commit;
  ti->pixel_scroll = rec_scroll;
  ti->pixel_trans_auxvec = rec_trans_auxvec;
  // sprixel_recycle chooses by this value: with sixel it reuses the plane's sprixel, with the
  // kitty values it makes a new one. The kitty test overwrites it.
  ti->pixel_implementation = GXPIXEL_SIXEL;
}

// The pile's list from its head, checking the back links on the way.
std::vector<sprixel*> pile_list(const gxpile* p) {
  std::vector<sprixel*> out;
  const sprixel* prev = nullptr;
  // The size limit ends the walk if a broken list runs in a circle; the test then fails on the
  // comparison instead of hanging. New sprixels are put at the head, so the result runs from
  // newest to oldest.
  for (sprixel* s = p->sprixelcache; s != nullptr && out.size() < 1000; s = s->next) {
    EXPECT_EQ(s->prev, prev) << "sprixel " << s->id << " has a broken back link";
    out.push_back(s);
    prev = s;
  }
  return out;
}

std::string fbuf_text(const fbuf& f) { return std::string(f.buf, f.used); }

// Gives a test an offline context of 24 rows by 80 columns with cells of 20 by 10 pixels, the
// recording back end in its slots and an empty output buffer. Teardown checks the context as well,
// so a test that leaves planes, piles or sprixels inconsistent can fail after its own last line.
class Sprites : public testing::Test {
 protected:
  void SetUp() override {
    rec = &recorder;
    gx = offline_context(24, 80);
    ASSERT_NE(gx, nullptr);
    ti = &gx->tcache;
    // The cell size has to be known before the first sprixel is made: sprixel_alloc copies it into
    // the sprixel and refuses if either side is 0.
    ti->cellpixy = 20;
    ti->cellpixx = 10;
    install_recorder(ti);
    ASSERT_EQ(fbuf_init_small(&out), 0);
  }

  void TearDown() override {
    fbuf_free(&out);
    // The check needs the context alive, so it comes before the context is freed. An empty string
    // means it found nothing to report.
    EXPECT_EQ(offline_check(gx), "");
    offline_context_free(gx);
    // Cleared last, so that a slot called while the context is being freed still finds its
    // recorder.
    rec = nullptr;
  }

  // A rows x cols plane at (y, x) of the standard plane carrying a quiescent sprixel of its
  // size with a fresh matrix.
  gxplane* sprixel_plane(int y, int x, int rows, int cols, gxplane* parent = nullptr) {
    gxplane_options opts{};
    // The position is relative to the parent: a plane at 1/1 of a parent that is itself at 1/1
    // lies at 2/2 on the screen.
    opts.y = y;
    opts.x = x;
    opts.rows = static_cast<unsigned>(rows);
    opts.cols = static_cast<unsigned>(cols);
    gxplane* n = gxplane_create(parent ? parent : gx->stdplane, &opts);
    if (n == nullptr) {
      ADD_FAILURE() << "no plane";
      return nullptr;
    }
    n->tam = create_tam(rows, cols);
    // sprixel_alloc links the sprixel into the pile and points it at the plane, but does not set
    // the plane's own pointer. That is done here, and code that allocates directly has to do it
    // itself.
    n->sprite = sprixel_alloc(ti, n, rows, cols);
    if (n->tam == nullptr || n->sprite == nullptr) {
      ADD_FAILURE() << "no sprixel";
    }
    return n;
  }

  // The matrix is stored row by row with the plane's width as stride: cell 1/2 of a plane 3
  // columns wide is entry 5. There is no bounds check.
  tament& cell(gxplane* n, int y, int x) { return n->tam[static_cast<size_t>(y) * n->lenx + x]; }

  gxpile* stdpile() { return gx->stdplane->pile; }

  Recorder recorder;
  glyphane* gx = nullptr;
  tinfo* ti = nullptr;
  fbuf out{};
};

// ---- allocation and identifiers ----

TEST_F(Sprites, AllocationMakesAQuiescentSprixelAtTheHeadOfThePileList) {
  gxplane* a = sprixel_plane(1, 2, 3, 4);
  gxplane* b = sprixel_plane(5, 6, 2, 2);
  sprixel* s = a->sprite;
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);
  EXPECT_EQ(s->n, a);
  EXPECT_EQ(s->dimy, 3u);
  EXPECT_EQ(s->dimx, 4u);
  EXPECT_EQ(s->cellpxy, 20);
  EXPECT_EQ(s->cellpxx, 10);
  // 2097152 bytes are 2 MiB, the capacity a new sprixel's buffer starts with; used is 0 until an
  // image is written.
  EXPECT_EQ(s->glyph.size, 2097152u);
  EXPECT_EQ(s->glyph.used, 0u);
  EXPECT_EQ(s->pixy, 0);
  EXPECT_EQ(s->needs_refresh, nullptr);
  EXPECT_EQ(s->smap, nullptr);
  // Identifiers run from 1 to SPRIXEL_ID_MAX, so 0 is not handed out.
  EXPECT_GE(s->id, 1u);
  EXPECT_LE(s->id, SPRIXEL_ID_MAX);
  // The sprixel made last comes first, so b stands before a.
  EXPECT_EQ(pile_list(stdpile()), (std::vector<sprixel*>{b->sprite, a->sprite}));
}

TEST_F(Sprites, AllocationRefusesWhatNoBackEndCouldDraw) {
  gxplane* n = sprixel_plane(0, 0, 2, 2);
  struct Case {
    const char* name;
    gxplane* plane;
    int dimy, dimx;
    uint32_t cellpixy, cellpixx;
  };
  const Case cases[] = {
      {"null plane", nullptr, 2, 2, 20, 10},  {"no rows", n, 0, 2, 20, 10},
      {"negative columns", n, 2, -1, 20, 10}, {"cell height unknown", n, 2, 2, 0, 10},
      {"cell width unknown", n, 2, 2, 20, 0},
  };
  // The plane's own sprixel is already listed. The count must stay the same through the refusals,
  // so a half-made sprixel cannot remain in the list.
  const size_t listed = pile_list(stdpile()).size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case breaks one condition and keeps the others valid, so a refusal can be traced to
    // that condition alone.
    ti->cellpixy = c.cellpixy;
    ti->cellpixx = c.cellpixx;
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(sprixel_alloc(ti, c.plane, c.dimy, c.dimx), nullptr);
    EXPECT_NE(log.text(), "");
    EXPECT_EQ(pile_list(stdpile()).size(), listed);
  }
}

TEST_F(Sprites, IdentifiersAreConsecutiveAfterSeeding) {
  // With the descriptor -1 the counter is seeded but the back end's start-up is not run.
  ASSERT_EQ(sprite_init(ti, -1), 0);
  EXPECT_LT(sprixelid_nonce.load(), SPRIXEL_ID_MAX);
  gxplane* n = sprixel_plane(0, 0, 1, 1);
  sprixel* a = sprixel_alloc(ti, n, 1, 1);
  sprixel* b = sprixel_alloc(ti, n, 1, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The seed may be close to the end of the range, so the successor of the highest identifier is
  // 1.
  EXPECT_EQ(b->id, a->id == SPRIXEL_ID_MAX ? 1 : a->id + 1);
}

TEST_F(Sprites, IdentifiersWrapToOne) {
  gxplane* n = sprixel_plane(0, 0, 1, 1);
  // The counter holds the identifier given out last, not the next one. From SPRIXEL_ID_MAX - 1 the
  // three allocations get the maximum, 1 and 2, and the counter ends at 2.
  sprixelid_nonce = SPRIXEL_ID_MAX - 1;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    sprixel* s = sprixel_alloc(ti, n, 1, 1);
    ASSERT_NE(s, nullptr);
    ids.push_back(s->id);
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{SPRIXEL_ID_MAX, 1, 2}));
  EXPECT_EQ(sprixelid_nonce.load(), 2u);
}

TEST(SpriteIds, TwoThreadsCrossingTheWrapNeverShareAnIdentifier) {
  constexpr int kPerThread = 20000;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // The two threads draw 40000 identifiers together. The first 20000 use up the range to
    // SPRIXEL_ID_MAX and the rest are 1 to 20000, so the wrap falls in the middle of the run,
    // where both threads may meet it.
    sprixelid_nonce = SPRIXEL_ID_MAX - kPerThread;
    std::vector<uint32_t> got[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
      // The index is captured by value because the loop variable changes while the thread runs.
      // Each thread appends to its own vector, so the vectors need no lock; they are read after
      // the joins.
      threads[t] = std::thread([&got, t] {
        got[t].reserve(kPerThread);
        for (int i = 0; i < kPerThread; ++i) {
          got[t].push_back(sprixel_next_id());
        }
      });
    }
    for (std::thread& t : threads) {
      t.join();
    }
    std::set<uint32_t> all(got[0].begin(), got[0].end());
    all.insert(got[1].begin(), got[1].end());
    // The set drops duplicates, so it reaches 40000 entries only if no identifier came twice. The
    // two ends checked next show that the wrap skipped 0 and did not pass the maximum.
    ASSERT_EQ(all.size(), 2u * kPerThread) << "an identifier was handed out twice";
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), SPRIXEL_ID_MAX);
  }
}

TEST_F(Sprites, InitRunsTheBackEndsStartUpOnTheDescriptor) {
  recorder.init_result = -1;
  EXPECT_EQ(sprite_init(ti, 7), -1);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"init 7"}));
  recorder.calls.clear();
  // init_result is still -1 here, so a return of 0 shows in itself that the slot was not
  // consulted.
  EXPECT_EQ(sprite_init(ti, -1), 0);
  EXPECT_TRUE(recorder.calls.empty()) << "no start-up without a terminal";
  // A back end without a start-up slot counts as started, even with a descriptor.
  ti->pixel_init = nullptr;
  EXPECT_EQ(sprite_init(ti, 7), 0);
  EXPECT_TRUE(recorder.calls.empty());
}

// ---- loading an image ----

TEST_F(Sprites, LoadChecksTheImageAgainstTheCells) {
  struct Case {
    const char* name;
    int cellpxy, cellpxx;
    unsigned pixy, pixx;
    int want;
    const char* log;
  };
  // A 4x3 sprixel.
  const Case cases[] = {
      {"fits exactly", 20, 10, 80, 30, 0, ""},
      {"fits with a partial cell", 20, 10, 61, 21, 0, ""},
      {"one pixel too tall", 20, 10, 81, 30, -1, "bad pixy 81 (cellpxy 20 dimy 4)"},
      {"far too tall", 20, 10, 100, 30, -1, "bad pixy 100 (cellpxy 20 dimy 4)"},
      {"one pixel too wide", 20, 10, 80, 31, -1, "bad pixx 31 (cellpxx 10 dimx 3)"},
      {"height unchecked without a cell height", 0, 10, 1000, 30, 0, ""},
      {"width still checked without a cell height", 0, 10, 1000, 31, -1,
       "bad pixx 31 (cellpxx 10 dimx 3)"},
      {"width unchecked without a cell width", 20, 0, 80, 1000, 0, ""},
      {"height still checked without a cell width", 20, 0, 81, 1000, -1,
       "bad pixy 81 (cellpxy 20 dimy 4)"},
  };
  // Cells of 20 by 10 pixels give 4 rows and 3 columns a limit of 80 by 30 pixels. An image of 61
  // by 21 still needs 4 rows and 3 columns, so it fits. A cell side of 0 switches off the check
  // for that direction and leaves the other in force.
  gxplane* n = sprixel_plane(0, 0, 4, 3);
  sprixel* s = n->sprite;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->cellpxy = c.cellpxy;
    s->cellpxx = c.cellpxx;
    // Cleared before each case, so that sizes left by an accepted image cannot hide a refusal that
    // wrote to the sprixel.
    s->pixy = s->pixx = 0;
    s->invalidated = SPRIXEL_QUIESCENT;
    LogCapture log(GXLOGLEVEL_ERROR);
    // The sprixel's own buffer is passed, as when a blit has written straight into it; here
    // loading has no other buffer to take over.
    EXPECT_EQ(sprixel_load(s, &s->glyph, c.pixy, c.pixx, 0, SPRIXEL_INVALIDATED), c.want);
    const std::string text = log.text();
    if (c.want == 0) {
      EXPECT_EQ(s->pixy, static_cast<int>(c.pixy));
      EXPECT_EQ(s->pixx, static_cast<int>(c.pixx));
      EXPECT_EQ(s->invalidated, SPRIXEL_INVALIDATED);
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(s->pixy, 0) << "a refusal leaves the sprixel as it was";
      EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);
      // The line break is part of the search, so the message must end right after the expected
      // text.
      EXPECT_NE(text.find(std::string(c.log) + "\n"), std::string::npos) << text;
    }
  }
}

TEST_F(Sprites, LoadTakesOverAnotherBuffer) {
  gxplane* n = sprixel_plane(0, 0, 4, 3);
  sprixel* s = n->sprite;
  fbuf f{};
  ASSERT_EQ(fbuf_init_small(&f), 0);
  fbuf_puts(&f, "header|payload");
  // The address is kept to show that the buffer itself changes hands and is not copied.
  char* bytes = f.buf;
  // "header|" is 7 bytes long, so offset 7 is the first byte of "payload". The 40 by 30 pixels are
  // within the limit of 80 by 30.
  ASSERT_EQ(sprixel_load(s, &f, 40, 30, 7, SPRIXEL_UNSEEN), 0);
  EXPECT_EQ(s->glyph.buf, bytes);
  EXPECT_EQ(fbuf_text(s->glyph), "header|payload");
  EXPECT_EQ(s->parse_start, 7);
  EXPECT_EQ(s->invalidated, SPRIXEL_UNSEEN);
  EXPECT_EQ(f.buf, nullptr) << "the caller no longer holds the buffer";
  EXPECT_EQ(f.size, 0u);

  // A refusal leaves the offered buffer with the caller.
  fbuf g{};
  ASSERT_EQ(fbuf_init_small(&g), 0);
  fbuf_puts(&g, "xyz");
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(sprixel_load(s, &g, 81, 30, 0, SPRIXEL_INVALIDATED), -1);
    // The text "xyz" has 3 bytes, so offset 4 lies outside it. The call before fails on the height
    // of 81, the one after on the negative offset.
    EXPECT_EQ(sprixel_load(s, &g, 40, 30, 4, SPRIXEL_INVALIDATED), -1) << "offset past the data";
    EXPECT_EQ(sprixel_load(s, &g, 40, 30, -1, SPRIXEL_INVALIDATED), -1);
  }
  EXPECT_EQ(fbuf_text(g), "xyz");
  EXPECT_EQ(s->glyph.buf, bytes);
  // The refused buffer still belongs to the test and must be freed here; f needs no free because
  // the sprixel took it over.
  fbuf_free(&g);
}

// ---- hiding, moving, invalidating, freeing ----

TEST_F(Sprites, HidingDetachesAndRecordsThePosition) {
  gxplane* n = sprixel_plane(3, 5, 2, 2);
  sprixel* s = n->sprite;
  LogCapture log(GXLOGLEVEL_INFO);
  sprixel_hide(s);
  EXPECT_NE(log.text().find(str(":Marking sprixel %u hidden\n", s->id)), std::string::npos);
  EXPECT_EQ(s->invalidated, SPRIXEL_HIDE);
  // The position is read from the plane before the link to it is cut. Once the plane is gone,
  // these two fields are the record of which cells the bitmap covered.
  EXPECT_EQ(s->movedfromy, 3);
  EXPECT_EQ(s->movedfromx, 5);
  EXPECT_EQ(s->n, nullptr);
  EXPECT_EQ(n->sprite, nullptr);
  EXPECT_EQ(pile_list(stdpile()), (std::vector<sprixel*>{s})) << "left for the rasterizer";
}

TEST_F(Sprites, HidingTwiceKeepsTheFirstPositionAndNeverTouchesTheGonePlane) {
  gxplane* n = sprixel_plane(3, 5, 2, 2);
  sprixel* s = n->sprite;
  sprixel_hide(s);
  // The plane no longer carries the sprixel, so this move must not reach the recorded position.
  ASSERT_EQ(gxplane_move_yx(n, 10, 10), 0);
  ASSERT_EQ(gxplane_destroy(n), 0);  // the plane is freed: a second hide must not reach it
  sprixel_hide(s);
  EXPECT_EQ(s->invalidated, SPRIXEL_HIDE);
  EXPECT_EQ(s->movedfromy, 3);
  EXPECT_EQ(s->movedfromx, 5);
  EXPECT_EQ(pile_list(stdpile()), (std::vector<sprixel*>{s}));
}

TEST_F(Sprites, HidingOnAPlaneWithoutAPileFreesAtOnce) {
  // A value-initialised plane has a null pile, so its sprixel is in no list. Nothing would come by
  // later to remove it, which is why hiding has to free it on the spot.
  gxplane loose{};
  loose.leny = loose.lenx = 1;
  sprixel* s = sprixel_alloc(ti, &loose, 1, 1);
  ASSERT_NE(s, nullptr);
  loose.sprite = s;
  LogCapture log(GXLOGLEVEL_INFO);
  sprixel_hide(s);  // the leak check of the sanitizer build sees it freed
  EXPECT_NE(log.text().find("Destroying sprixel"), std::string::npos);
  EXPECT_EQ(loose.sprite, nullptr);
  EXPECT_EQ(stdpile()->sprixelcache, nullptr);
}

TEST_F(Sprites, MovingRecordsTheOldPlaceOnlyFromDrawnStates) {
  struct Case {
    sprixel_e from;
    bool moves;
  };
  const Case cases[] = {
      {SPRIXEL_QUIESCENT, true}, {SPRIXEL_INVALIDATED, true}, {SPRIXEL_LOADED, true},
      {SPRIXEL_UNSEEN, false},   {SPRIXEL_MOVED, false},      {SPRIXEL_HIDE, false},
  };
  gxplane* n = sprixel_plane(0, 0, 1, 1);
  sprixel* s = n->sprite;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.from));
    s->invalidated = c.from;
    // The value -7 differs from the 4 and 9 passed in, so an unwanted write to either field shows.
    s->movedfromy = s->movedfromx = -7;
    sprixel_movefrom(s, 4, 9);
    // Unseen, moved and hidden sprixels keep their state and recorded place. For one already
    // moved, the first recorded place is where the terminal still shows it.
    EXPECT_EQ(s->invalidated, c.moves ? SPRIXEL_MOVED : c.from);
    EXPECT_EQ(s->movedfromy, c.moves ? 4 : -7);
    EXPECT_EQ(s->movedfromx, c.moves ? 9 : -7);
  }
}

TEST_F(Sprites, InvalidationNeedsAQuiescentSprixelOverBitmap) {
  // The plane covers rows 2 to 3 and columns 3 to 4 of the screen, so the absolute position 3/4 is
  // cell 1/1, the one whose state the cases set. Row 5 and column 2 lie outside.
  gxplane* n = sprixel_plane(2, 3, 2, 2);
  sprixel* s = n->sprite;
  struct Case {
    const char* name;
    sprixel_e from;
    sprixcell_e cell;
    int y, x;  // absolute
    sprixel_e want;
  };
  const Case cases[] = {
      {"opaque sixel cell", SPRIXEL_QUIESCENT, SPRIXCELL_OPAQUE_SIXEL, 3, 4, SPRIXEL_INVALIDATED},
      {"mixed kitty cell", SPRIXEL_QUIESCENT, SPRIXCELL_MIXED_KITTY, 3, 4, SPRIXEL_INVALIDATED},
      {"transparent cell", SPRIXEL_QUIESCENT, SPRIXCELL_TRANSPARENT, 3, 4, SPRIXEL_QUIESCENT},
      {"wiped cell", SPRIXEL_QUIESCENT, SPRIXCELL_ANNIHILATED, 3, 4, SPRIXEL_QUIESCENT},
      {"wiped transparent cell", SPRIXEL_QUIESCENT, SPRIXCELL_ANNIHILATED_TRANS, 3, 4,
       SPRIXEL_QUIESCENT},
      {"outside the plane", SPRIXEL_QUIESCENT, SPRIXCELL_OPAQUE_SIXEL, 5, 4, SPRIXEL_QUIESCENT},
      {"left of the plane", SPRIXEL_QUIESCENT, SPRIXCELL_OPAQUE_SIXEL, 3, 2, SPRIXEL_QUIESCENT},
      {"not yet drawn", SPRIXEL_UNSEEN, SPRIXCELL_OPAQUE_SIXEL, 3, 4, SPRIXEL_UNSEEN},
      {"moved", SPRIXEL_MOVED, SPRIXCELL_OPAQUE_SIXEL, 3, 4, SPRIXEL_MOVED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->invalidated = c.from;
    cell(n, 1, 1).state = c.cell;
    sprixel_invalidate(s, c.y, c.x);
    EXPECT_EQ(s->invalidated, c.want);
  }
  cell(n, 1, 1).state = SPRIXCELL_OPAQUE_SIXEL;
  sprixel_hide(s);
  // Hiding set the state to hidden, which would stop the invalidation by itself. Setting it back
  // to quiescent leaves the missing plane as the reason.
  s->invalidated = SPRIXEL_QUIESCENT;
  sprixel_invalidate(s, 3, 4);
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT) << "a sprixel without a plane";
}

TEST_F(Sprites, FreeingClearsThePlaneAndReleasesWhatTheSprixelOwns) {
  gxplane* n = sprixel_plane(0, 0, 2, 2);
  sprixel* s = n->sprite;
  // The refresh flags belong to the sprixel, which has to release them along with its text buffer.
  s->needs_refresh = static_cast<uint8_t*>(calloc(4, 1));
  fbuf_puts(&s->glyph, "payload");
  // The sprixel leaves the list while its links can still be read; after the free they are gone.
  sprixel_unlink(stdpile(), s);
  LogCapture log(GXLOGLEVEL_INFO);
  // Copied now because the sprixel can no longer be read when the log is checked.
  const uint32_t id = s->id;
  sprixel_free(s);
  EXPECT_NE(log.text().find(str(":Destroying sprixel %u\n", id)), std::string::npos);
  EXPECT_EQ(n->sprite, nullptr);
  EXPECT_EQ(stdpile()->sprixelcache, nullptr);
  sprixel_free(nullptr);
}

TEST_F(Sprites, UnlinkKeepsTheListWhole) {
  gxplane* a = sprixel_plane(0, 0, 1, 1);
  gxplane* b = sprixel_plane(1, 0, 1, 1);
  gxplane* c = sprixel_plane(2, 0, 1, 1);
  // head: c, b, a
  sprixel_unlink(stdpile(), b->sprite);
  // The three removals cover a middle entry, the head and the last one left. pile_list also checks
  // the back links after the first two.
  EXPECT_EQ(pile_list(stdpile()), (std::vector<sprixel*>{c->sprite, a->sprite}));
  sprixel_unlink(stdpile(), c->sprite);
  EXPECT_EQ(pile_list(stdpile()), (std::vector<sprixel*>{a->sprite}));
  sprixel_unlink(stdpile(), a->sprite);
  EXPECT_EQ(stdpile()->sprixelcache, nullptr);
  for (gxplane* n : {a, b, c}) {
    sprixel_free(n->sprite);
    EXPECT_EQ(n->sprite, nullptr);
  }
}

// ---- the plane's life and the sprixel ----

TEST_F(Sprites, DestroyingAPlaneLeavesItsSprixelHiddenInThePile) {
  gxplane* n = sprixel_plane(4, 6, 2, 3);
  sprixel* s = n->sprite;
  cell(n, 0, 0).auxvector = static_cast<uint8_t*>(malloc(8));  // freed with the matrix
  sprixel* loose = sprixel_alloc(ti, n, 2, 3);                 // made for a blit but never attached
  ASSERT_NE(loose, nullptr);
  ASSERT_EQ(gxplane_destroy(n), 0);
  // The plane's own pointer leads to s alone. The sprixel called loose is reached through the
  // pile's list, so destroying a plane has to look for sprixels that point at it there too.
  for (sprixel* h : {s, loose}) {
    EXPECT_EQ(h->invalidated, SPRIXEL_HIDE);
    EXPECT_EQ(h->n, nullptr) << "no sprixel keeps the freed plane";
    EXPECT_EQ(h->movedfromy, 4);
    EXPECT_EQ(h->movedfromx, 6);
  }
  EXPECT_EQ(pile_list(stdpile()), (std::vector<sprixel*>{loose, s}));
}

TEST_F(Sprites, TheLastPlaneOfAPileTakesItsSprixelsAlong) {
  gxplane_options opts{};
  opts.rows = 2;
  opts.cols = 2;
  gxplane* root = gxpile_create(gx, &opts);
  ASSERT_NE(root, nullptr);
  gxplane* child = sprixel_plane(0, 0, 1, 1, root);
  // The root of the new pile was not made by sprixel_plane, so its matrix and sprixel are attached
  // by hand.
  root->tam = create_tam(2, 2);
  root->sprite = sprixel_alloc(ti, root, 2, 2);
  ASSERT_EQ(pile_list(root->pile).size(), 2u);
  // The child's sprixel stays hidden in the pile's list after this. It is freed with the pile when
  // the root goes, not by a frame.
  ASSERT_EQ(gxplane_destroy(child), 0);
  ASSERT_EQ(gxplane_destroy(root), 0);  // the pile goes, freeing both (the leak check sees it)
  EXPECT_EQ(offline_pile_count(gx), 1);
}

TEST_F(Sprites, MovingAPlaneMovesItsSprixelAndThoseBoundToIt) {
  gxplane* parent = sprixel_plane(1, 1, 2, 2);
  gxplane* child = sprixel_plane(1, 1, 1, 1, parent);
  // The child moves along although it is not named in the call. Its old place is the absolute 2/2,
  // not its offset 1/1 within the parent.
  ASSERT_EQ(gxplane_move_yx(parent, 5, 7), 0);
  EXPECT_EQ(parent->sprite->invalidated, SPRIXEL_MOVED);
  EXPECT_EQ(parent->sprite->movedfromy, 1);
  EXPECT_EQ(parent->sprite->movedfromx, 1);
  EXPECT_EQ(child->sprite->invalidated, SPRIXEL_MOVED);
  EXPECT_EQ(child->sprite->movedfromy, 2);
  EXPECT_EQ(child->sprite->movedfromx, 2);
  ASSERT_EQ(gxplane_move_yx(parent, 9, 9), 0);
  EXPECT_EQ(parent->sprite->movedfromy, 1) << "the place it is drawn at stays recorded";
  EXPECT_EQ(parent->sprite->movedfromx, 1);
}

TEST_F(Sprites, ReparentingIntoAnotherPileMovesTheSprixels) {
  gxplane_options opts{};
  opts.rows = 4;
  opts.cols = 4;
  gxplane* other = gxpile_create(gx, &opts);
  ASSERT_NE(other, nullptr);
  gxplane* keep = sprixel_plane(0, 0, 1, 1);
  gxplane* parent = sprixel_plane(2, 2, 2, 2);
  gxplane* child = sprixel_plane(0, 0, 1, 1, parent);
  gxplane* mover = sprixel_plane(0, 0, 1, 1, other);
  ASSERT_EQ(gxplane_reparent_family(parent, other), parent);
  EXPECT_EQ(pile_list(stdpile()), (std::vector<sprixel*>{keep->sprite}));
  const std::vector<sprixel*> moved = pile_list(other->pile);
  ASSERT_EQ(moved.size(), 3u);
  // The two moved sprixels are compared as a set: they must stand at the front, but their order
  // between themselves is left open.
  EXPECT_EQ(std::set<sprixel*>(moved.begin(), moved.begin() + 2),
            (std::set<sprixel*>{parent->sprite, child->sprite}))
      << "the moved chain goes to the front";
  EXPECT_EQ(moved[2], mover->sprite);
  // A new root in a pile of its own.
  ASSERT_EQ(gxplane_reparent_family(parent, parent), parent);
  EXPECT_EQ(pile_list(other->pile), (std::vector<sprixel*>{mover->sprite}));
  EXPECT_EQ(pile_list(parent->pile).size(), 2u);
}

TEST_F(Sprites, ResizingAPlaneHidesItsSprixelAndResizesItsMatrix) {
  gxplane* n = sprixel_plane(0, 0, 2, 3);
  sprixel* s = n->sprite;
  cell(n, 0, 1).state = SPRIXCELL_OPAQUE_KITTY;
  // Cell 1/2 is entry 5 of 6. The plane shrinks to 1 by 2, which keeps entries 0 and 1, so this
  // vector has to be freed by the resize.
  cell(n, 1, 2).auxvector = static_cast<uint8_t*>(malloc(4));  // dropped: freed
  ASSERT_EQ(gxplane_resize(n, 0, 0, 1, 2, 0, 0, 1, 2), 0);
  EXPECT_EQ(s->invalidated, SPRIXEL_HIDE);
  EXPECT_EQ(n->sprite, nullptr);
  ASSERT_NE(n->tam, nullptr);
  EXPECT_EQ(n->tam[1].state, SPRIXCELL_OPAQUE_KITTY);
  ASSERT_EQ(gxplane_resize(n, 0, 0, 1, 2, 0, 0, 3, 3), 0);
  // Growing to 3 by 3 makes 9 entries. Entries 2 to 8 are new and must start transparent and
  // without a vector, with nothing left over from the earlier size.
  for (int i = 2; i < 9; ++i) {
    EXPECT_EQ(n->tam[i].state, SPRIXCELL_TRANSPARENT) << i;
    EXPECT_EQ(n->tam[i].auxvector, nullptr) << i;
  }
}

// ---- the matrix ----

TEST_F(Sprites, MatrixLifeCycle) {
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(create_tam(0, 3), nullptr);
    EXPECT_EQ(create_tam(3, -1), nullptr);
    // The product of the sides does not fit in an int, so the size has to be refused before an
    // allocation is based on it.
    EXPECT_EQ(create_tam(INT_MAX, INT_MAX), nullptr);
  }
  tament* t = create_tam(2, 3);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t[i].state, SPRIXCELL_TRANSPARENT);
    EXPECT_EQ(t[i].auxvector, nullptr);
  }
  t[0].auxvector = static_cast<uint8_t*>(malloc(3));
  t[5].auxvector = static_cast<uint8_t*>(malloc(3));
  t[5].state = SPRIXCELL_ANNIHILATED;
  cleanup_tam(t, 6);
  // cleanup_tam frees the vectors and sets them to null but keeps the states and the array, so the
  // matrix can go on being used.
  EXPECT_EQ(t[0].auxvector, nullptr);
  EXPECT_EQ(t[5].auxvector, nullptr);
  EXPECT_EQ(t[5].state, SPRIXCELL_ANNIHILATED);
  t[4].auxvector = static_cast<uint8_t*>(malloc(3));
  ASSERT_EQ(realloc_tam(&t, 6, 4), 0);  // drops entries 4 and 5, freeing 4's vector
  ASSERT_EQ(realloc_tam(&t, 4, 6), 0);
  // The entries gained by growing are fresh: neither the vector once in entry 4 nor the wiped
  // state of entry 5 comes back.
  EXPECT_EQ(t[4].auxvector, nullptr);
  EXPECT_EQ(t[5].state, SPRIXCELL_TRANSPARENT);
  t[1].auxvector = static_cast<uint8_t*>(malloc(3));
  // A size of 0 releases the whole matrix, including the vector of entry 1, and sets the pointer
  // to null, so nothing is left for the test to free.
  ASSERT_EQ(realloc_tam(&t, 6, 0), 0);
  EXPECT_EQ(t, nullptr);
  cleanup_tam(nullptr, 4);
}

// ---- the cell states ----

TEST_F(Sprites, StateIsReadAtScreenPositions) {
  // The plane covers rows 2 to 3 and columns 3 to 6, so cell 0/0 is read at 2/3 and cell 1/3 at
  // 3/6. Positions outside answer as transparent, the same as a cell without bitmap.
  gxplane* n = sprixel_plane(2, 3, 2, 4);
  cell(n, 0, 0).state = SPRIXCELL_OPAQUE_SIXEL;
  cell(n, 1, 3).state = SPRIXCELL_MIXED_KITTY;
  struct Case {
    int y, x;
    sprixcell_e want;
  };
  const Case cases[] = {
      {2, 3, SPRIXCELL_OPAQUE_SIXEL}, {3, 6, SPRIXCELL_MIXED_KITTY},
      {2, 4, SPRIXCELL_TRANSPARENT},  {1, 3, SPRIXCELL_TRANSPARENT},
      {2, 2, SPRIXCELL_TRANSPARENT},  {4, 3, SPRIXCELL_TRANSPARENT},
      {3, 7, SPRIXCELL_TRANSPARENT},  {-100, -100, SPRIXCELL_TRANSPARENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(str("%d/%d", c.y, c.x));
    EXPECT_EQ(sprixel_state(n->sprite, c.y, c.x), c.want);
  }
}

TEST_F(Sprites, WipingATransparentCellMarksItOnce) {
  gxplane* n = sprixel_plane(0, 0, 2, 2);
  sprixel* s = n->sprite;
  // A result of 1 means the cell was wiped by this call, 0 that it already was, and -1 a failure.
  EXPECT_EQ(sprite_wipe(gx, s, 1, 0), 1);
  EXPECT_EQ(cell(n, 1, 0).state, SPRIXCELL_ANNIHILATED_TRANS);
  EXPECT_NE(cell(n, 1, 0).auxvector, nullptr);
  EXPECT_EQ(recorder.last_ti, ti);
  EXPECT_EQ(sprite_wipe(gx, s, 1, 0), 0);
  // One entry for two wipes: the second call stops at the state. No "wipe" appears, because a
  // transparent cell has no bitmap for the back end to take out.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"trans_auxvec"}));

  // Without the slot the cell is marked without a vector.
  ti->pixel_trans_auxvec = nullptr;
  EXPECT_EQ(sprite_wipe(gx, s, 0, 0), 1);
  EXPECT_EQ(cell(n, 0, 0).state, SPRIXCELL_ANNIHILATED_TRANS);
  EXPECT_EQ(cell(n, 0, 0).auxvector, nullptr);

  // A back end that cannot make a vector fails the wipe.
  ti->pixel_trans_auxvec = rec_trans_auxvec;
  recorder.trans_null = true;
  EXPECT_EQ(sprite_wipe(gx, s, 0, 1), -1);
  // The state is changed after the vector has been obtained, so a failure leaves the cell
  // transparent.
  EXPECT_EQ(cell(n, 0, 1).state, SPRIXCELL_TRANSPARENT);
}

TEST_F(Sprites, WipingABitmapCellGoesThroughTheBackEnd) {
  gxplane* n = sprixel_plane(0, 0, 2, 2);
  sprixel* s = n->sprite;
  cell(n, 0, 1).state = SPRIXCELL_MIXED_SIXEL;
  {
    LogCapture log(GXLOGLEVEL_DEBUG);
    EXPECT_EQ(sprite_wipe(gx, s, 0, 1), 1);
    // The logged state is the one before the wipe, mixed and not annihilated.
    EXPECT_NE(log.text().find(str(":wiping %p %d 0/1\n", static_cast<void*>(s),
                                  static_cast<int>(SPRIXCELL_MIXED_SIXEL))),
              std::string::npos);
  }
  // The recorder does not set this state; sprite_wipe does, once the slot has returned without an
  // error.
  EXPECT_EQ(cell(n, 0, 1).state, SPRIXCELL_ANNIHILATED);
  EXPECT_EQ(sprite_wipe(gx, s, 0, 1), 0) << "already wiped";
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{str("wipe %u 0/1", s->id)}));

  // A failed wipe leaves the cell as it was, to be tried again.
  cell(n, 1, 1).state = SPRIXCELL_OPAQUE_KITTY;
  recorder.wipe_result = -1;
  EXPECT_EQ(sprite_wipe(gx, s, 1, 1), -1);
  EXPECT_EQ(cell(n, 1, 1).state, SPRIXCELL_OPAQUE_KITTY);
  // The slot's 0 is passed on as the result, yet the cell is marked as wiped just as with 1; a
  // negative result alone prevents the marking.
  recorder.wipe_result = 0;
  EXPECT_EQ(sprite_wipe(gx, s, 1, 1), 0);
  EXPECT_EQ(cell(n, 1, 1).state, SPRIXCELL_ANNIHILATED);

  LogCapture log(GXLOGLEVEL_ERROR);
  // Row 2 is the first one past a matrix of 2 rows. The bounds must be checked before the matrix
  // is indexed.
  EXPECT_EQ(sprite_wipe(gx, s, 2, 0), -1) << "outside the sprixel";
  EXPECT_EQ(sprite_wipe(gx, s, 0, -1), -1);
}

TEST_F(Sprites, RebuildingRestoresWipedCells) {
  gxplane* n = sprixel_plane(0, 0, 2, 2);
  sprixel* s = n->sprite;
  cell(n, 0, 0).state = SPRIXCELL_OPAQUE_KITTY;
  cell(n, 0, 1).state = SPRIXCELL_OPAQUE_KITTY;
  ASSERT_EQ(sprite_wipe(gx, s, 0, 0), 1);
  ASSERT_EQ(sprite_wipe(gx, s, 0, 1), 1);
  ASSERT_EQ(sprite_wipe(gx, s, 1, 0), 1);  // transparent
  // The wipes above are dropped from the record, so what follows shows the rebuilds alone.
  recorder.calls.clear();

  {
    LogCapture log(GXLOGLEVEL_DEBUG);
    EXPECT_EQ(sprite_rebuild(gx, s, 1, 0), 0);
    EXPECT_NE(log.text().find(str(":rebuilding %u 1/0\n", s->id)), std::string::npos);
  }
  EXPECT_EQ(cell(n, 1, 0).state, SPRIXCELL_TRANSPARENT);
  EXPECT_TRUE(recorder.calls.empty()) << "a transparent cell needs no back end";
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);

  // A result of 1 frees the vector; a rebuilt opaque cell makes the sprixel be redrawn.
  const uint8_t* aux = cell(n, 0, 0).auxvector;
  ASSERT_NE(aux, nullptr);
  // The slot returns 1 here but sprite_rebuild reports 0: the slot's result says what becomes of
  // the vector and is not passed on.
  EXPECT_EQ(sprite_rebuild(gx, s, 0, 0), 0);
  EXPECT_EQ(recorder.last_auxvec, aux);
  EXPECT_EQ(cell(n, 0, 0).state, SPRIXCELL_OPAQUE_KITTY);
  EXPECT_EQ(cell(n, 0, 0).auxvector, nullptr);
  EXPECT_EQ(s->invalidated, SPRIXEL_INVALIDATED);

  // A result of 0 keeps the vector.
  s->invalidated = SPRIXEL_QUIESCENT;
  // The second wiped cell still has its vector, so the same path runs again with the other result
  // and a transparent outcome.
  recorder.rebuild_result = 0;
  recorder.rebuild_state = SPRIXCELL_TRANSPARENT;
  EXPECT_EQ(sprite_rebuild(gx, s, 0, 1), 0);
  EXPECT_NE(cell(n, 0, 1).auxvector, nullptr);
  EXPECT_EQ(cell(n, 0, 1).state, SPRIXCELL_TRANSPARENT);
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT) << "nothing of the bitmap came back";
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{str("rebuild %u 0/0", s->id), str("rebuild %u 0/1", s->id)}));

  // Cells that were never wiped are left alone.
  recorder.calls.clear();
  cell(n, 1, 1).state = SPRIXCELL_OPAQUE_SIXEL;
  EXPECT_EQ(sprite_rebuild(gx, s, 1, 1), 0);
  EXPECT_EQ(cell(n, 1, 1).state, SPRIXCELL_OPAQUE_SIXEL);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Sprites, RebuildFailuresKeepTheCellWiped) {
  gxplane* n = sprixel_plane(0, 0, 1, 2);
  sprixel* s = n->sprite;
  cell(n, 0, 0).state = SPRIXCELL_OPAQUE_SIXEL;
  ASSERT_EQ(sprite_wipe(gx, s, 0, 0), 1);
  recorder.rebuild_result = -1;
  EXPECT_EQ(sprite_rebuild(gx, s, 0, 0), -1);
  EXPECT_EQ(cell(n, 0, 0).state, SPRIXCELL_ANNIHILATED);
  // The vector has to survive a failed rebuild, since it holds what is needed to try again.
  EXPECT_NE(cell(n, 0, 0).auxvector, nullptr);
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);

  // A wiped cell without its saved bitmap is never handed to the back end.
  cell(n, 0, 1).state = SPRIXCELL_ANNIHILATED;
  recorder.calls.clear();
  LogCapture log(GXLOGLEVEL_ERROR);
  EXPECT_EQ(sprite_rebuild(gx, s, 0, 1), -1);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_NE(log.text(), "");
}

// ---- recycling ----

TEST_F(Sprites, RecyclingReusesTheSprixelWithSixel) {
  gxplane* n = sprixel_plane(0, 0, 2, 2);
  sprixel* s = n->sprite;
  EXPECT_EQ(sprixel_recycle(n), s);
  EXPECT_EQ(s->smap, nullptr);
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);
  EXPECT_EQ(pile_list(stdpile()), (std::vector<sprixel*>{s}));
}

TEST_F(Sprites, RecyclingMakesANewSprixelWithKitty) {
  for (gxpixelimpl_e impl : {GXPIXEL_KITTY_STATIC, GXPIXEL_KITTY_ANIMATED}) {
    SCOPED_TRACE(static_cast<int>(impl));
    ti->pixel_implementation = impl;
    gxplane* n = sprixel_plane(1, 1, 2, 3);
    sprixel* old = n->sprite;
    sprixel* s = sprixel_recycle(n);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s, old);
    EXPECT_NE(s->id, old->id);
    EXPECT_EQ(s->dimy, 2u);
    EXPECT_EQ(s->dimx, 3u);
    EXPECT_EQ(s->n, n);
    EXPECT_EQ(old->invalidated, SPRIXEL_HIDE) << "the next frame removes the old image";
    // The new sprixel goes in front and the replaced one stays behind it, hidden and not freed, so
    // reading its fields here is valid.
    EXPECT_EQ(stdpile()->sprixelcache, s);
    EXPECT_EQ(s->next, old);
    // sprixel_recycle returns the new sprixel without attaching it, and hiding the old one has
    // cleared the plane's pointer. The caller makes the link.
    n->sprite = s;
  }
}

TEST_F(Sprites, RecyclingNeedsASprixel) {
  gxplane_options opts{};
  opts.rows = opts.cols = 1;
  gxplane* n = gxplane_create(gx->stdplane, &opts);
  ASSERT_NE(n, nullptr);
  LogCapture log(GXLOGLEVEL_ERROR);
  EXPECT_EQ(sprixel_recycle(n), nullptr);
  EXPECT_NE(log.text(), "");
}

// ---- the slots ----

TEST_F(Sprites, ClearAllAndCommitUseTheirSlotsWhenSet) {
  gxplane* n = sprixel_plane(0, 0, 1, 1);
  sprixel* s = n->sprite;
  // The 7 is the length of "<clear>". The commit on the next line returns 0 although its text is
  // appended too, because commit_result forces it.
  EXPECT_EQ(sprite_clear_all(ti, &out), 7);
  EXPECT_EQ(sprite_commit(ti, &out, s, 1), 0);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"clear_all", str("commit %u 1", s->id)}));
  EXPECT_EQ(fbuf_text(out), str("<clear><commit %u>", s->id));

  // A sixel-like back end has neither: nothing is appended.
  ti->pixel_clear_all = nullptr;
  ti->pixel_commit = nullptr;
  recorder.calls.clear();
  // Emptied first, so that used being 0 below speaks for the two calls without slots.
  fbuf_reset(&out);
  EXPECT_EQ(sprite_clear_all(ti, &out), 0);
  EXPECT_EQ(sprite_commit(ti, &out, s, 0), 0);
  EXPECT_EQ(out.used, 0u);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Sprites, DrawingPassesThePileAndOffsets) {
  gxplane* n = sprixel_plane(0, 0, 1, 1);
  sprixel* s = n->sprite;
  s->invalidated = SPRIXEL_INVALIDATED;
  {
    LogCapture log(GXLOGLEVEL_DEBUG);
    EXPECT_EQ(sprite_draw(ti, stdpile(), s, &out, 2, 3),
              static_cast<int>(str("<draw %u>", s->id).size()));
    // The state is logged before the draw, so it shows invalidated although the sprixel is
    // quiescent by the time the log is read.
    EXPECT_NE(log.text().find(
                  str(":sprixel %u state %d\n", s->id, static_cast<int>(SPRIXEL_INVALIDATED))),
              std::string::npos);
  }
  EXPECT_EQ(recorder.last_pile, stdpile());
  EXPECT_EQ(recorder.last_ti, ti);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{str("draw %u 2/3", s->id)}));
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);
  recorder.draw_result = -1;
  EXPECT_EQ(sprite_draw(ti, nullptr, s, &out, 0, 0), -1);
  ti->pixel_draw = nullptr;
  // A missing draw slot gives 0 and not an error, so a caller adding up bytes can go on.
  EXPECT_EQ(sprite_draw(ti, stdpile(), s, &out, 0, 0), 0);
}

TEST_F(Sprites, RedrawMovesWhatMovedAndDrawsTheRest) {
  gxplane* n = sprixel_plane(0, 0, 1, 1);
  sprixel* s = n->sprite;
  struct Case {
    // The number after the identifier in a move call is the noscroll flag: 1 while
    // sixel_maxy_pristine is 0, and 0 once it holds a height such as 100. A moved sprixel without
    // a move slot falls back to a draw.
    const char* name;
    sprixel_e from;
    bool move_slot;
    uint32_t sixel_maxy_pristine;
    const char* call;  // %u: the id
    bool hardcursor;
  };
  const Case cases[] = {
      {"moved", SPRIXEL_MOVED, true, 0, "move %u 1 1/2", false},
      {"moved, pristine height set", SPRIXEL_MOVED, true, 100, "move %u 0 1/2", false},
      {"moved without a move slot", SPRIXEL_MOVED, false, 0, "draw %u 1/2", true},
      {"unseen", SPRIXEL_UNSEEN, true, 0, "draw %u 1/2", true},
      {"invalidated", SPRIXEL_INVALIDATED, true, 0, "draw %u 1/2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.calls.clear();
    s->invalidated = c.from;
    ti->pixel_move = c.move_slot ? rec_move : nullptr;
    ti->sixel_maxy_pristine = c.sixel_maxy_pristine;
    // Reset for each case because a draw sets it; otherwise a later move would seem to have done
    // so.
    gx->rstate.hardcursorpos = false;
    const uint64_t emissions = gx->stats.s.sprixelemissions;
    EXPECT_GE(sprite_redraw(gx, stdpile(), s, &out, 1, 2), 0);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{str(c.call, s->id)}));
    EXPECT_EQ(gx->rstate.hardcursorpos, c.hardcursor);
    // An emission is counted per successful redraw and not by bytes: a move that reports 0 still
    // adds one.
    EXPECT_EQ(gx->stats.s.sprixelemissions, emissions + 1);
    EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);
  }
  // A failure is the frame's; nothing was emitted.
  recorder.draw_result = -1;
  s->invalidated = SPRIXEL_UNSEEN;
  const uint64_t emissions = gx->stats.s.sprixelemissions;
  EXPECT_EQ(sprite_redraw(gx, stdpile(), s, &out, 0, 0), -1);
  EXPECT_EQ(gx->stats.s.sprixelemissions, emissions);
  // No draw slot counts as 0 bytes.
  ti->pixel_draw = nullptr;
  // The failed draw left the sprixel unseen, so this call goes the way of a draw again. With the
  // slot gone it returns 0, and that counts as an emission.
  EXPECT_EQ(sprite_redraw(gx, stdpile(), s, &out, 0, 0), 0);
  EXPECT_EQ(gx->stats.s.sprixelemissions, emissions + 1);
}

TEST_F(Sprites, ScrubAndDestroyRemoveAHiddenSprixel) {
  gxplane* a = sprixel_plane(0, 0, 1, 1);
  gxplane* b = sprixel_plane(1, 1, 1, 1);
  sprixel* s = a->sprite;
  sprixel_hide(s);
  recorder.scrub_result = 0;
  EXPECT_EQ(sprite_scrub(gx, stdpile(), s), 0);
  EXPECT_EQ(recorder.last_pile, stdpile());
  recorder.remove_result = -1;
  EXPECT_EQ(sprite_destroy(ti, stdpile(), &out, s), -1);
  // The sprixel is unlinked and freed after the back end has written its removal, so a failure
  // leaves it listed and the removal can be tried again.
  EXPECT_EQ(pile_list(stdpile()), (std::vector<sprixel*>{b->sprite, s})) << "kept on failure";
  recorder.remove_result = -2;
  // Copied because a successful destroy frees the sprixel, while the identifier is still needed
  // for the comparisons.
  const uint32_t id = s->id;
  EXPECT_EQ(sprite_destroy(ti, stdpile(), &out, s),
            static_cast<int>(str("<remove %u>", id).size()));
  EXPECT_EQ(pile_list(stdpile()), (std::vector<sprixel*>{b->sprite}));
  // The two removals are the failed attempt and the one that succeeded.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{str("scrub %u", id), str("remove %u", id),
                                                      str("remove %u", id)}));
  ti->pixel_scrub = nullptr;
  EXPECT_EQ(sprite_scrub(gx, stdpile(), b->sprite), 0) << "no slot: the sprixel stays";
}

// ---- a whole life, driven as compositing and frame output drive it ----

TEST_F(Sprites, ALifeFromBlitToRemoval) {
  gxplane* n = sprixel_plane(2, 2, 2, 2);
  sprixel* s = n->sprite;
  // A blit fills it.
  fbuf img{};
  ASSERT_EQ(fbuf_init_small(&img), 0);
  fbuf_puts(&img, "\x1bPq#0~~\x1b\\");
  // The 40 by 20 pixels fill the 2 by 2 cells exactly. Offset 3 skips the escape byte, "P" and
  // "q", so the payload starts at "#0".
  ASSERT_EQ(sprixel_load(s, &img, 40, 20, 3, SPRIXEL_INVALIDATED), 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      // A real blit sets the cell states; here the test does it, since wiping and invalidating go
      // by them.
      cell(n, y, x).state = SPRIXCELL_OPAQUE_SIXEL;
    }
  }
  // The first frame draws it.
  ASSERT_GT(sprite_draw(ti, stdpile(), s, &out, 0, 0), 0);
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);
  // A glyph above covers one cell, and the rasterizer asks for a redraw.
  ASSERT_EQ(sprite_wipe(gx, s, 1, 1), 1);
  // The plane lies at 2/2, so screen position 3/3 is the wiped cell 1/1, and 2/2 on the second try
  // is cell 0/0, which still shows bitmap.
  sprixel_invalidate(s, 3, 3);
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT) << "the covered cell is wiped";
  sprixel_invalidate(s, 2, 2);
  EXPECT_EQ(s->invalidated, SPRIXEL_INVALIDATED);
  ASSERT_GT(sprite_draw(ti, stdpile(), s, &out, 0, 0), 0);
  // The glyph goes away again.
  ASSERT_EQ(sprite_rebuild(gx, s, 1, 1), 0);
  EXPECT_EQ(s->invalidated, SPRIXEL_INVALIDATED);
  ASSERT_GT(sprite_redraw(gx, stdpile(), s, &out, 0, 0), 0);
  // The plane moves: redrawn by a move.
  ASSERT_EQ(gxplane_move_yx(n, 4, 4), 0);
  EXPECT_EQ(s->invalidated, SPRIXEL_MOVED);
  ASSERT_GE(sprite_redraw(gx, stdpile(), s, &out, 0, 0), 0);
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);
  // Erased or destroyed: hidden, scrubbed, freed.
  ASSERT_EQ(gxplane_destroy(n), 0);
  EXPECT_EQ(s->invalidated, SPRIXEL_HIDE);
  // The hidden sprixel records the place it was moved to and last drawn at, not the row 2 where it
  // began.
  EXPECT_EQ(s->movedfromy, 4);
  // A scrub result of 1 means the sprixel may go at once; the two lines after it unlink and free
  // it, in that order.
  ASSERT_EQ(sprite_scrub(gx, stdpile(), s), 1);
  sprixel_unlink(stdpile(), s);
  sprixel_free(s);
  EXPECT_EQ(stdpile()->sprixelcache, nullptr);
  ASSERT_GE(recorder.calls.size(), 6u);
  // Searching backwards from position 0 can match at the very start only, so this tests for a
  // prefix.
  EXPECT_EQ(recorder.calls.back().rfind("scrub ", 0), 0u);
}

// ---- the diagnostic dump ----

TEST_F(Sprites, DebugDumpShowsStatesAndVectors) {
  gxplane* n = sprixel_plane(1, 2, 2, 3);
  sprixel* s = n->sprite;
  s->pixy = 40;
  s->pixx = 30;
  fbuf_puts(&s->glyph, "12345");
  cell(n, 0, 1).state = SPRIXCELL_OPAQUE_SIXEL;
  cell(n, 1, 0).state = SPRIXCELL_ANNIHILATED;
  cell(n, 1, 0).auxvector = static_cast<uint8_t*>(malloc(1));
  // This cell is wiped but gets no vector, which the dump has to report and not print as a
  // pointer.
  cell(n, 1, 2).state = SPRIXCELL_ANNIHILATED;
  char* text = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&text, &len);
  ASSERT_NE(fp, nullptr);
  sprixel_debug(s, fp);
  // The stream sets text and len reliably when it is flushed or closed, so it is closed before
  // they are read. The buffer then belongs to the test.
  fclose(fp);
  // The header gives the identifier, the address, 5 bytes of text, the size in cells and in
  // pixels, the plane's position and the state. Below it stands one digit per cell, row by row: 1
  // for opaque sixel, 5 for wiped. Wiped cells are then listed by index: cell 1/0 is 1 * 3 + 0 =
  // 3, cell 1/2 is 5.
  const std::string want = str("Sprixel %d (%p) 5B 2x3 (40x30) @1/2 state: 0\n",
                               static_cast<int>(s->id), static_cast<void*>(s)) +
                           "010\n505\n" +
                           str("003] %p\n", static_cast<void*>(cell(n, 1, 0).auxvector)) +
                           "005] missing!\n";
  EXPECT_EQ(std::string(text, len), want);
  // Freed before the second dump, since open_memstream puts a new buffer into the same variable.
  free(text);

  sprixel_hide(s);
  fp = open_memstream(&text, &len);
  ASSERT_NE(fp, nullptr);
  sprixel_debug(s, fp);
  fclose(fp);
  // Without a plane there is no position and no matrix to read, so the dump ends after a header
  // with 0/0. State 4 is hidden; the text and sizes are still the sprixel's own.
  EXPECT_EQ(std::string(text, len), str("Sprixel %d (%p) 5B 2x3 (40x30) @0/0 state: 4\n",
                                        static_cast<int>(s->id), static_cast<void*>(s)));
  free(text);
}

}  // namespace
