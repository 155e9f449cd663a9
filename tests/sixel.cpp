// The sixel back end on memory: the escape text byte for byte, the colour map and the cell
// states it records, wiping cells out of the map and putting them back, the redraw that keeps
// header and registers, what it damages in a pile, its start-up escapes and their undoing.
// Pixels are read back with the tests' own decoder (graphics.h), which records what is
// painted; libsixel's decoding is in sixel_libsixel.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bytes.h"
#include "graphics.h"
#include "pixeltest.h"
#include "termdesc.h"

namespace {

using gxpix::Image;
using gxpix::rgba;
using pixeltest::filled;
using pixeltest::glyph_text;

constexpr uint32_t RED = rgba(255, 0, 0);
constexpr uint32_t BLACK = rgba(0, 0, 0);
constexpr uint32_t WHITE = rgba(255, 255, 255);
constexpr uint32_t CLEAR = rgba(0, 0, 0, 0);

// Blocks of cellh x cellw, each one colour of a spread of eight, so that every cell differs.
Image blocks(unsigned rows, unsigned cols, unsigned cellh, unsigned cellw) {
  static const uint32_t kColours[] = {rgba(255, 0, 0),   rgba(0, 200, 0),    rgba(0, 0, 255),
                                      rgba(250, 250, 0), rgba(0, 220, 220),  rgba(200, 0, 200),
                                      rgba(90, 90, 90),  rgba(255, 255, 255)};
  Image img(rows, cols);
  for (unsigned y = 0; y < rows; ++y) {
    for (unsigned x = 0; x < cols; ++x) {
      img.set(y, x, kColours[(y / cellh * 3 + x / cellw) % 8]);
    }
  }
  return img;
}

class Sixels : public pixeltest::BackEnd {
 protected:
  // Installs sixel with cells of celly x cellx and makes a bitmap plane for img.
  sprixel* plane_for(const Image& img, int celly, int cellx) {
    install(GXPIXEL_SIXEL, celly, cellx);
    const int rounded = (static_cast<int>(img.rows) + 5) / 6 * 6;
    return bitmap((rounded + celly - 1) / celly, (static_cast<int>(img.cols) + cellx - 1) / cellx);
  }
};

// ---- the text ----

TEST_F(Sixels, TextOfSmallImages) {
  Image two_columns(6, 2);
  Image two_reds(1, 2);
  for (unsigned y = 0; y < 6; ++y) {
    two_columns.set(y, 0, BLACK);
    two_columns.set(y, 1, WHITE);
  }
  two_reds.set(0, 0, BLACK);
  two_reds.set(0, 1, rgba(60, 0, 0));
  struct Case {
    const char* name;
    Image img;
    std::string want;
  };
  const Case kCases[] = {
      // The height 1 rounds to a band of 6, which leaves rows unpainted: P2 1.
      {"one red pixel", filled(1, 1, RED), "\x1bP0;1;0q\"1;1;1;6#0;2;100;0;0#0@\x1b\\"},
      // Registers in key order; black's trailing empty sixel is left out, white's leading one
      // is written as "?".
      {"black and white columns", two_columns,
       "\x1bP0;0;0q\"1;1;2;6#0;2;0;0;0#1;2;100;100;100#0~$#1?~\x1b\\"},
      {"twelve rows: two bands", filled(12, 1, RED),
       "\x1bP0;0;0q\"1;1;1;12#0;2;100;0;0#0~-#0~\x1b\\"},
      {"a run of five", filled(6, 5, RED), "\x1bP0;0;0q\"1;1;5;6#0;2;100;0;0#0!5~\x1b\\"},
      {"a run of two", filled(6, 2, RED), "\x1bP0;0;0q\"1;1;2;6#0;2;100;0;0#0~~\x1b\\"},
      {"a run of three", filled(6, 3, RED), "\x1bP0;0;0q\"1;1;3;6#0;2;100;0;0#0!3~\x1b\\"},
      // One coarse key; red spreads over 23 percent, so refinement splits it at 11.
      {"refined", two_reds, "\x1bP0;1;0q\"1;1;2;6#0;2;0;0;0#1;2;23;0;0#0@$#1?@\x1b\\"},
      // Nothing painted at all: the bands are still there.
      {"transparent", filled(12, 2, CLEAR), "\x1bP0;1;0q\"1;1;2;12-\x1b\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sprixel* s = plane_for(c.img, 6, 2);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(encode(s, c.img), 1);
    EXPECT_EQ(glyph_text(s), c.want) << gxtest::escape_bytes(glyph_text(s));
    EXPECT_EQ(s->invalidated, SPRIXEL_INVALIDATED);
    EXPECT_EQ(static_cast<size_t>(s->parse_start), gxgfx::decode_sixel(c.want).payload_at);
    ASSERT_EQ(gxplane_destroy(s->n), 0);
  }
}

// The payload starts after the last register definition.
TEST_F(Sixels, PayloadStartsAfterTheRegisters) {
  const Image img = blocks(12, 6, 6, 2);
  sprixel* s = plane_for(img, 6, 2);
  ASSERT_EQ(encode(s, img), 1);
  const std::string text = glyph_text(s);
  const gxgfx::Sixel d = gxgfx::decode_sixel(text);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(static_cast<size_t>(s->parse_start), d.payload_at) << gxtest::escape_bytes(text);
  EXPECT_EQ(d.width, 6);
  EXPECT_EQ(d.height, 12);
}

// Every pixel decodes to its block's colour, and the registers hold the blocks' colours.
TEST_F(Sixels, BlocksDecodeToTheirColours) {
  const Image img = blocks(18, 12, 6, 4);
  sprixel* s = plane_for(img, 6, 4);
  ASSERT_EQ(encode(s, img), 1);
  const gxgfx::Sixel d = gxgfx::decode_sixel(glyph_text(s));
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.p2, 0);
  for (unsigned y = 0; y < img.rows; ++y) {
    for (unsigned x = 0; x < img.cols; ++x) {
      const int reg = d.at(static_cast<int>(y), static_cast<int>(x));
      ASSERT_GE(reg, 0) << y << "/" << x;
      // Percent and back loses at most one step of 2.55.
      const uint32_t got = d.rgb.at(reg);
      const uint32_t want = gxpix::rgb_of(img.at(y, x));
      for (int sh = 0; sh <= 16; sh += 8) {
        EXPECT_NEAR(static_cast<int>((got >> sh) & 0xff), static_cast<int>((want >> sh) & 0xff), 3)
            << y << "/" << x;
      }
    }
  }
}

// ---- cell states ----

TEST_F(Sixels, CellStatesFollowThePixels) {
  Image img = filled(12, 6, RED);
  // Cell (0,1) half transparent, cell (1,2) wholly transparent.
  for (unsigned y = 0; y < 3; ++y) {
    img.set(y, 2, CLEAR);
  }
  for (unsigned y = 6; y < 12; ++y) {
    img.set(y, 4, CLEAR);
    img.set(y, 5, CLEAR);
  }
  sprixel* s = plane_for(img, 6, 2);
  ASSERT_EQ(encode(s, img), 1);
  const sprixcell_e want[2][3] = {
      {SPRIXCELL_OPAQUE_SIXEL, SPRIXCELL_MIXED_SIXEL, SPRIXCELL_OPAQUE_SIXEL},
      {SPRIXCELL_OPAQUE_SIXEL, SPRIXCELL_OPAQUE_SIXEL, SPRIXCELL_TRANSPARENT}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(cell(s, y, x).state, want[y][x]) << y << "/" << x;
    }
  }
  const gxgfx::Sixel d = gxgfx::decode_sixel(glyph_text(s));
  EXPECT_EQ(d.p2, 1);
  EXPECT_EQ(d.at(0, 2), -1);
  EXPECT_EQ(d.at(3, 2), 0);
  EXPECT_EQ(d.at(11, 5), -1);
}

// An image cut by the edge of its last column and row leaves those cells mixed.
TEST_F(Sixels, CellsCutByTheEdgeAreMixed) {
  const Image img = filled(12, 5, RED);  // 5 columns in cells of 2; 12 rows in cells of 5
  install(GXPIXEL_SIXEL, 5, 2);
  sprixel* s = bitmap(3, 3);
  ASSERT_EQ(encode(s, img), 1);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      const bool cut = y == 2 || x == 2;
      EXPECT_EQ(cell(s, y, x).state, cut ? SPRIXCELL_MIXED_SIXEL : SPRIXCELL_OPAQUE_SIXEL)
          << y << "/" << x;
    }
  }
}

// ---- wiping and rebuilding ----

class SixelWipes : public Sixels {
 protected:
  void SetUp() override {
    Sixels::SetUp();
    img = blocks(12, 6, 6, 2);
    s = plane_for(img, 6, 2);
    ASSERT_EQ(encode(s, img), 1);
    first = glyph_text(s);
    map = map_bytes();
  }
  std::string map_bytes() const {
    const sixelmap* m = s->smap;
    return std::string(reinterpret_cast<const char*>(m->data),
                       static_cast<size_t>(m->colors) * static_cast<size_t>(m->sixelcount));
  }
  Image img;
  sprixel* s = nullptr;
  std::string first;
  std::string map;
};

TEST_F(SixelWipes, WipeKeepsTheCellAndRebuildPutsItBack) {
  s->invalidated = SPRIXEL_QUIESCENT;
  ASSERT_EQ(sixel_wipe(s, 1, 1), 0);
  EXPECT_TRUE(s->wipes_outstanding);
  EXPECT_EQ(s->glyph.buf[4], '1');
  EXPECT_EQ(s->invalidated, SPRIXEL_INVALIDATED);
  const uint8_t* aux = cell(s, 1, 1).auxvector;
  ASSERT_NE(aux, nullptr);
  // Every pixel of the cell had a colour: its register, and presence 0.
  const gxgfx::Sixel before = gxgfx::decode_sixel(first);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(aux[y * 2 + x], before.at(6 + y, 2 + x));
      EXPECT_EQ(aux[12 + y * 2 + x], 0);
    }
  }
  EXPECT_NE(map_bytes(), map);
  cell(s, 1, 1).state = SPRIXCELL_ANNIHILATED;
  EXPECT_EQ(sixel_rebuild(s, 1, 1, cell(s, 1, 1).auxvector), 1);
  EXPECT_EQ(map_bytes(), map);
  EXPECT_EQ(cell(s, 1, 1).state, SPRIXCELL_OPAQUE_SIXEL);
}

// After a wipe the redraw writes the payload again from the map: the wiped cell is left
// unpainted, everything else as before; header and registers are the old bytes but for P2.
TEST_F(SixelWipes, RedrawAfterAWipeLeavesTheCellUnpainted) {
  ASSERT_EQ(sixel_wipe(s, 0, 2), 0);
  fbuf f{};
  ASSERT_EQ(fbuf_init_small(&f), 0);
  const int n = sixel_draw(ti, nullptr, s, &f, 0, 0);
  ASSERT_GT(n, 0);
  const std::string drawn(f.buf, f.used);
  fbuf_free(&f);
  EXPECT_EQ(drawn, glyph_text(s));
  EXPECT_FALSE(s->wipes_outstanding);
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);
  std::string header = first.substr(0, static_cast<size_t>(s->parse_start));
  header[4] = '1';
  EXPECT_EQ(drawn.substr(0, static_cast<size_t>(s->parse_start)), header);
  const gxgfx::Sixel a = gxgfx::decode_sixel(first);
  const gxgfx::Sixel b = gxgfx::decode_sixel(drawn);
  ASSERT_EQ(b.error, "");
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool wiped = y < 6 && x >= 4;
      EXPECT_EQ(b.at(y, x), wiped ? -1 : a.at(y, x)) << y << "/" << x;
    }
  }
  // Rebuilt, the next draw is the first payload again.
  cell(s, 0, 2).state = SPRIXCELL_ANNIHILATED;
  ASSERT_EQ(sixel_rebuild(s, 0, 2, cell(s, 0, 2).auxvector), 1);
  ASSERT_EQ(fbuf_init_small(&f), 0);
  ASSERT_GT(sixel_draw(ti, nullptr, s, &f, 0, 0), 0);
  const std::string again(f.buf, f.used);
  fbuf_free(&f);
  EXPECT_EQ(again.substr(static_cast<size_t>(s->parse_start)),
            first.substr(static_cast<size_t>(s->parse_start)));
}

// A cell partly transparent comes back mixed; one the image never painted comes back
// transparent.
TEST_F(Sixels, RebuildStateFromWhatWasPainted) {
  Image img = filled(6, 4, RED);
  img.set(0, 0, CLEAR);
  img.set(0, 2, CLEAR);
  img.set(0, 3, CLEAR);
  for (unsigned y = 1; y < 6; ++y) {
    img.set(y, 2, CLEAR);
    img.set(y, 3, CLEAR);
  }
  sprixel* s = plane_for(img, 6, 2);
  ASSERT_EQ(encode(s, img), 1);
  EXPECT_EQ(cell(s, 0, 0).state, SPRIXCELL_MIXED_SIXEL);
  EXPECT_EQ(cell(s, 0, 1).state, SPRIXCELL_TRANSPARENT);
  for (int x = 0; x < 2; ++x) {
    ASSERT_EQ(sixel_wipe(s, 0, x), 0);
    ASSERT_EQ(sixel_rebuild(s, 0, x, cell(s, 0, x).auxvector), 1);
  }
  EXPECT_EQ(cell(s, 0, 0).state, SPRIXCELL_MIXED_SIXEL);
  EXPECT_EQ(cell(s, 0, 1).state, SPRIXCELL_TRANSPARENT);
}

// A glyph still covers a cell when the plane is blitted again: the new image is wiped there
// at once.
TEST_F(SixelWipes, ReblitWipesCellsStillCovered) {
  cell(s, 1, 0).state = SPRIXCELL_ANNIHILATED;
  sixelmap_free(s->smap);
  s->smap = nullptr;
  ASSERT_EQ(encode(s, img), 1);
  EXPECT_EQ(cell(s, 1, 0).state, SPRIXCELL_ANNIHILATED);
  ASSERT_NE(cell(s, 1, 0).auxvector, nullptr);
  const gxgfx::Sixel d = gxgfx::decode_sixel(glyph_text(s));
  EXPECT_EQ(d.p2, 1);
  fbuf f{};
  ASSERT_EQ(fbuf_init_small(&f), 0);
  ASSERT_GT(sixel_draw(ti, nullptr, s, &f, 0, 0), 0);
  const gxgfx::Sixel drawn = gxgfx::decode_sixel(std::string(f.buf, f.used));
  fbuf_free(&f);
  for (int y = 6; y < 12; ++y) {
    EXPECT_EQ(drawn.at(y, 0), -1);
    EXPECT_EQ(drawn.at(y, 1), -1);
    EXPECT_NE(drawn.at(y, 2), -1);
  }
}

// ---- mended faults ----

// A source rectangle whose origin lies beyond its own width: the map is sized by the
// rectangle and indexed from its origin, so the text is that of the cropped image.
TEST_F(Sixels, SourceOriginIsCountedFromTheRectangle) {
  const Image big = gxpix::photo(40, 50, 7);
  struct Case {
    int begy, begx, leny, lenx;
  };
  for (const Case& c : {Case{13, 27, 12, 6}, Case{0, 44, 18, 6}, Case{31, 3, 9, 40}}) {
    SCOPED_TRACE(std::to_string(c.begy) + "/" + std::to_string(c.begx));
    const Image crop = big.crop(static_cast<unsigned>(c.begy), static_cast<unsigned>(c.begx),
                                static_cast<unsigned>(c.leny), static_cast<unsigned>(c.lenx));
    sprixel* a = plane_for(crop, 6, 2);
    ASSERT_EQ(encode(a, crop), 1);
    sprixel* b = plane_for(crop, 6, 2);
    blitterargs args{};
    args.begy = c.begy;
    args.begx = c.begx;
    args.leny = c.leny;
    args.lenx = c.lenx;
    ASSERT_EQ(encode(b, big, args), 1);
    EXPECT_EQ(glyph_text(b), glyph_text(a));
    ASSERT_EQ(gxplane_destroy(a->n), 0);
    ASSERT_EQ(gxplane_destroy(b->n), 0);
  }
}

// A blit that fails (the registers run out) leaves covered cells alone: no wipe runs on a
// sprixel left without a map, and the old text keeps its header.
TEST_F(SixelWipes, FailedBlitWipesNothing) {
  cell(s, 0, 0).state = SPRIXCELL_ANNIHILATED;
  free(cell(s, 0, 0).auxvector);
  cell(s, 0, 0).auxvector = nullptr;
  const std::string old = glyph_text(s);
  sixelmap_free(s->smap);
  s->smap = nullptr;
  blitterargs args{};
  args.u.pixel.colorregs = 2;  // eight colours do not fit
  LogCapture log(GXLOGLEVEL_ERROR);
  EXPECT_EQ(encode(s, img, args), -1);
  EXPECT_NE(log.text(), "");
  EXPECT_EQ(glyph_text(s), old);
  EXPECT_EQ(cell(s, 0, 0).auxvector, nullptr);
  EXPECT_EQ(s->smap, nullptr);
  EXPECT_EQ(s->needs_refresh, nullptr);
}

// Images that do not fit the sprixel's cells, or whose sides are past the limit, fail before
// any cell or refresh flag changes.
TEST_F(Sixels, OversizedImagesFailBeforeTouchingTheCells) {
  install(GXPIXEL_SIXEL, 6, 2);
  sprixel* s = bitmap(2, 3);
  for (int i = 0; i < 6; ++i) {
    s->n->tam[i].state = SPRIXCELL_OPAQUE_SIXEL;
  }
  const Image tall = filled(13, 6, RED);  // 18 rows once rounded: three cells
  const Image wide = filled(12, 7, RED);
  const Image ok = filled(12, 6, RED);
  struct Case {
    const char* name;
    const Image* img;
    int leny, lenx;
  };
  const Case kCases[] = {
      {"too tall", &tall, 0, 0},
      {"too wide", &wide, 0, 0},
      {"past the pixel limit", &ok, GX_MAX_PIXEL_DIM + 1, 6},
      {"no rows", &ok, -1, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    blitterargs args{};
    args.leny = c.leny;
    args.lenx = c.lenx;
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(encode(s, *c.img, args), -1);
    EXPECT_NE(log.text(), "");
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(s->n->tam[i].state, SPRIXCELL_OPAQUE_SIXEL);
    }
    EXPECT_EQ(s->needs_refresh, nullptr);
    EXPECT_EQ(s->glyph.used, 0u);
  }
}

// ---- the pile ----

// Blitted again, a cell that showed bitmap and now shows none is damaged before the draw, so
// the text beneath is written again; cells that stay covered are not.
TEST_F(Sixels, RefreshDamagesCellsTheNewImageNoLongerCovers) {
  install(GXPIXEL_SIXEL, 6, 2);
  sprixel* s = bitmap(1, 3, 2, 5);
  ASSERT_EQ(encode(s, filled(6, 6, RED)), 1);
  Image holed = filled(6, 6, RED);
  for (unsigned y = 0; y < 6; ++y) {
    holed.set(y, 2, CLEAR);
    holed.set(y, 3, CLEAR);
  }
  sixelmap_free(s->smap);
  s->smap = nullptr;
  ASSERT_EQ(encode(s, holed), 1);
  gxpile* p = gx->stdplane->pile;
  ASSERT_EQ(gxpile_render(gx->stdplane), 0);
  for (size_t i = 0; i < p->crenderlen; ++i) {
    p->crender[i].s.damaged = 0;
  }
  ASSERT_NE(s->needs_refresh, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s->needs_refresh), 3), std::string("\0\1\0", 3));
  sixel_refresh(p, s);
  EXPECT_EQ(s->needs_refresh, nullptr);
  for (int x = 5; x < 8; ++x) {
    EXPECT_EQ(p->crender[2 * p->dimx + x].s.damaged, x == 6 ? 1u : 0u) << x;
  }
}

// A hidden sprixel damages the cells it was drawn on, and may always be freed at once.
TEST_F(Sixels, ScrubDamagesWhereTheBitmapWas) {
  install(GXPIXEL_SIXEL, 6, 2);
  sprixel* s = bitmap(2, 2, 3, 4);
  ASSERT_EQ(encode(s, filled(12, 4, RED)), 1);
  gxpile* p = gx->stdplane->pile;
  ASSERT_EQ(gxpile_render(gx->stdplane), 0);
  for (size_t i = 0; i < p->crenderlen; ++i) {
    p->crender[i].s.damaged = 0;
  }
  sprixel_hide(s);
  EXPECT_EQ(sixel_scrub(p, s), 1);
  int damaged = 0;
  for (size_t i = 0; i < p->crenderlen; ++i) {
    damaged += p->crender[i].s.damaged;
  }
  EXPECT_EQ(damaged, 4);
  for (int y = 3; y < 5; ++y) {
    for (int x = 4; x < 6; ++x) {
      EXPECT_EQ(p->crender[static_cast<size_t>(y) * p->dimx + x].s.damaged, 1u);
    }
  }
  for (size_t i = 0; i < p->crenderlen; ++i) {
    if (p->crender[i].sprixel == s) {
      p->crender[i].sprixel = nullptr;
    }
  }
  sprixel_unlink(p, s);
  sprixel_free(s);
}

// ---- start-up ----

std::string drain(int fd) {
  std::string got;
  char buf[256];
  ssize_t r;
  while ((r = read(fd, buf, sizeof(buf))) > 0) {
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

TEST(SixelInit, EscapesOnTheDescriptor) {
  struct Case {
    int (*init)(int);
    const char* want;
  };
  for (const Case& c : {Case{sixel_init, "\x1b[?80l\x1b[?8452h"},
                        Case{sixel_init_inverted, "\x1b[?80h\x1b[?8452h"}}) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    EXPECT_EQ(c.init(fds[1]), 0);
    close(fds[1]);
    EXPECT_EQ(drain(fds[0]), c.want);
    close(fds[0]);
  }
  EXPECT_EQ(sixel_init(-1), -1);
}

// The start-up's cursor mode is put back at stop (and by the signal restore, which writes the
// same undo text): the terminal is left as it was found.
TEST_F(Sixels, StopResetsTheSixelCursorMode) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  ti->ttyfd = fds[1];
  install(GXPIXEL_SIXEL, 6, 2);
  ti->ttyfd = -1;
  close(fds[1]);
  EXPECT_EQ(drain(fds[0]), "\x1b[?80l\x1b[?8452h");
  close(fds[0]);
  fbuf f{};
  ASSERT_EQ(termdesc_undo_text(ti, &f), 0);
  const std::string undo(f.buf, f.used);
  fbuf_free(&f);
  EXPECT_NE(undo.find("\x1b[?8452l"), std::string::npos) << gxtest::escape_bytes(undo);
  // Without a descriptor nothing was set, and nothing is reset.
  tinfo other{};
  other.kbdlevel = 0;
  ASSERT_EQ(install_pixel_backend(&other, GXPIXEL_SIXEL, false), 0);
  ASSERT_EQ(termdesc_undo_text(&other, &f), 0);
  EXPECT_EQ(std::string(f.buf, f.used).find("8452"), std::string::npos);
  fbuf_free(&f);
}

TEST_F(Sixels, TransparentCellVectorIsZeroed) {
  install(GXPIXEL_SIXEL, 5, 3);
  uint8_t* v = sixel_trans_auxvec(ti);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v), 30), std::string(30, '\0'));
  free(v);
  EXPECT_EQ(sixel_shutdown(), 0);
}

}  // namespace
