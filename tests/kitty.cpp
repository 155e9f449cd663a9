// The kitty graphics back end on memory, at its three levels: the commands byte for byte, the
// transmission decoded (base64, zlib) back to the pixels under the alpha rule, the cell
// states, wipes and rebuilds as a kitty terminal applies them (the tests' model of its images
// and frames, graphics.h), pixel offsets, blending, bad strides and sizes, and the placing,
// moving, removing and scrubbing around them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "graphics.h"
#include "pixeltest.h"
#include "render.h"

namespace {

using gxpix::Image;
using gxpix::rgba;
using pixeltest::filled;
using pixeltest::glyph_text;

constexpr uint32_t RED = rgba(255, 0, 0);
constexpr uint32_t CLEAR = rgba(0, 0, 0, 0);

// Random colours with alphas either side of 192, the transparent colour among them.
Image mixed(unsigned rows, unsigned cols, uint32_t seed) {
  std::mt19937 rng(seed);
  Image img(rows, cols);
  for (uint32_t& p : img.px) {
    const unsigned a = rng() % 4 == 0 ? rng() % 192 : 192 + rng() % 64;
    p = rgba(rng() % 256, rng() % 256, rng() % 256, rng() % 5 == 0 ? 255 : a);
  }
  return img;
}

enum class Level { Static, Animated, Selfref };

gxpixelimpl_e impl_of(Level l) {
  return l == Level::Static     ? GXPIXEL_KITTY_STATIC
         : l == Level::Animated ? GXPIXEL_KITTY_ANIMATED
                                : GXPIXEL_KITTY_SELFREF;
}

const char* name_of(Level l) {
  return l == Level::Static ? "static" : l == Level::Animated ? "animated" : "self-referencing";
}

// What the terminal shows of a pixel sent as `want` in a cell that is wiped: the static level
// zeroes its alpha, the other levels write the cell over with transparent black unless it
// was covered when the image was made (then its colour is sent with alpha 0).
uint32_t hidden(uint32_t want, Level l, bool covered_when_made = false) {
  return l == Level::Static || (l == Level::Animated && covered_when_made) ? want & 0xffffffu : 0;
}

// The pixel as the level sends it: transparent ones (alpha below 192, or the transparent
// colour) with alpha 0; under BLEND the alpha halved; at the static level the second and
// third pixel of each group of three with the group's forced alpha (255, halved 127).
uint32_t sent(uint32_t px, uint64_t p, Level l, bool blend = false, uint32_t transcolor = 0) {
  const unsigned a = px >> 24;
  const uint32_t rgb = px & 0xffffffu;
  const bool trans = a < 192 || (transcolor && ((px & 0xff) << 16 | (px & 0xff00) |
                                                ((px >> 16) & 0xff)) == (transcolor & 0xffffff));
  if (trans) {
    return rgb;
  }
  unsigned out = blend ? a >> 1 : a;
  if (l == Level::Static && p % 3 != 0) {
    out = blend ? 127 : 255;
  }
  return rgb | out << 24;
}

class Kitty : public pixeltest::BackEnd {
 protected:
  // Installs the level with cells of celly x cellx and makes a plane for rows x cols pixels at
  // the offsets.
  sprixel* plane_for(Level l, unsigned rows, unsigned cols, int celly, int cellx, int offy = 0,
                     int offx = 0) {
    install(impl_of(l), celly, cellx);
    return bitmap((static_cast<int>(rows) + offy + celly - 1) / celly,
                  (static_cast<int>(cols) + offx + cellx - 1) / cellx, 1, 2);
  }
  int blit(sprixel* s, const Image& img, uint64_t flags = 0, uint32_t transcolor = 0, int offy = 0,
           int offx = 0) {
    blitterargs b{};
    b.flags = flags;
    b.transcolor = transcolor;
    b.u.pixel.pxoffy = offy;
    b.u.pixel.pxoffx = offx;
    return encode(s, img, b);
  }
  // Sends what the rasterizer would: the glyph (kitty_draw) and the placement.
  std::string draw(sprixel* s) {
    fbuf f{};
    EXPECT_EQ(fbuf_init_small(&f), 0);
    EXPECT_GE(kitty_draw(ti, nullptr, s, &f, 0, 0), 0);
    EXPECT_EQ(s->invalidated, SPRIXEL_LOADED);
    EXPECT_EQ(kitty_commit(&f, s, 1), 0);
    std::string out(f.buf, f.used);
    fbuf_free(&f);
    return out;
  }
};

// ---- bytes ----

TEST_F(Kitty, TransmissionBytes) {
  sprixel* s = plane_for(Level::Static, 1, 2, 10, 5);
  s->id = 5;
  ASSERT_EQ(blit(s, filled(1, 2, RED)), 1);
  const std::string t = glyph_text(s);
  const std::string head = "\x1b_Gf=32,s=2,v=1,i=5,p=1,a=t,q=2;";
  ASSERT_EQ(t.substr(0, head.size()), head) << gxtest::escape_bytes(t);
  EXPECT_EQ(t.size(), head.size() + 12 + 2);
  EXPECT_EQ(t.substr(head.size() + 11), "=\x1b\\");
  EXPECT_EQ(s->parse_start, static_cast<int>(head.size()));
  EXPECT_EQ(s->invalidated, SPRIXEL_UNSEEN);
  EXPECT_FALSE(s->animating);
  EXPECT_EQ(s->pixy, 1);
  EXPECT_EQ(s->pixx, 2);
}

// 768 pixels are one chunk; one more makes two, the last introduced by "q=2,m=0".
TEST_F(Kitty, ChunksOf768Pixels) {
  struct Case {
    unsigned rows, cols;
    size_t chunks;
  };
  for (const Case& c : {Case{24, 32, 1}, Case{1, 769, 2}, Case{3, 769, 4}}) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
    sprixel* s = plane_for(Level::Static, c.rows, c.cols, 24, 800);
    ASSERT_EQ(blit(s, filled(c.rows, c.cols, RED)), 1);
    const std::vector<std::string> apcs = gxgfx::apc_strings(glyph_text(s));
    ASSERT_EQ(apcs.size(), c.chunks);
    const std::string first = "\x1b_Gf=32,s=" + std::to_string(c.cols) +
                              ",v=" + std::to_string(c.rows) + ",i=" + std::to_string(s->id) +
                              ",p=1,a=t," + (c.chunks > 1 ? "m=1;" : "q=2;");
    EXPECT_EQ(apcs[0].substr(0, first.size()), first);
    for (size_t i = 1; i < apcs.size(); ++i) {
      const char* head = i + 1 == apcs.size() ? "\x1b_Gq=2,m=0;" : "\x1b_Gm=1;";
      EXPECT_EQ(apcs[i].rfind(head, 0), 0u) << i;
    }
    for (size_t i = 0; i + 1 < apcs.size(); ++i) {
      EXPECT_EQ(apcs[i].size() - apcs[i].find(';') - 1 - 2, 4096u) << i;
    }
    ASSERT_EQ(gxplane_destroy(s->n), 0);
  }
}

TEST_F(Kitty, PlacementRemovalAndClearing) {
  sprixel* s = plane_for(Level::Static, 1, 1, 10, 5);
  s->id = 7;
  struct Case {
    const char* name;
    int offy, offx;
    unsigned noscroll;
    const char* want;
  };
  const Case kCases[] = {
      {"plain, cursor kept", 0, 0, 1, "\x1b_Ga=p,i=7,p=1,q=2,C=1\x1b\\"},
      {"plain", 0, 0, 0, "\x1b_Ga=p,i=7,p=1,q=2\x1b\\"},
      {"offsets, cursor kept", 3, 2, 1, "\x1b_Ga=p,i=7,p=1,X=2,Y=3,C=1,q=2\x1b\\"},
      {"offsets", 0, 4, 0, "\x1b_Ga=p,i=7,p=1,X=4,Y=0,q=2\x1b\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    s->pxoffy = c.offy;
    s->pxoffx = c.offx;
    fbuf f{};
    ASSERT_EQ(fbuf_init_small(&f), 0);
    s->invalidated = SPRIXEL_LOADED;
    ASSERT_EQ(kitty_commit(&f, s, c.noscroll), 0);
    EXPECT_EQ(std::string(f.buf, f.used), c.want);
    EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);
    fbuf_free(&f);
  }
  fbuf f{};
  ASSERT_EQ(fbuf_init_small(&f), 0);
  ASSERT_EQ(kitty_remove(7, &f), 0);
  EXPECT_EQ(std::string(f.buf, f.used), "\x1b_Ga=d,d=I,i=7\x1b\\");
  fbuf_reset(&f);
  ASSERT_EQ(kitty_clear_all(&f), 0);
  EXPECT_EQ(std::string(f.buf, f.used), "\x1b_Ga=d,q=2\x1b\\");
  EXPECT_EQ(f.used, 12u);
  fbuf_free(&f);
}

// A move goes to the plane's place (margins added) and places the image there again.
TEST_F(Kitty, MoveGoesThereAndPlaces) {
  ASSERT_EQ(offline_console_terminal(ti), 0);
  sprixel* s = plane_for(Level::Animated, 1, 1, 10, 5);
  s->id = 9;
  fbuf f{};
  ASSERT_EQ(fbuf_init_small(&f), 0);
  s->invalidated = SPRIXEL_MOVED;
  ASSERT_EQ(kitty_move(s, &f, 1, 2, 3), 0);
  EXPECT_EQ(std::string(f.buf, f.used), "\x1b[4;6H\x1b_Ga=p,i=9,p=1,q=2,C=1\x1b\\")
      << gxtest::escape_bytes(std::string(f.buf, f.used));
  EXPECT_EQ(s->invalidated, SPRIXEL_QUIESCENT);
  fbuf_free(&f);
}

// ---- pixels ----

// Every level sends the source's pixels under the alpha rule, whatever the position in a
// group, chunk or row; red bytes as small as 3 come through in every position.
TEST_F(Kitty, TransmissionDecodesToTheSource) {
  Image img = mixed(23, 41, 3);
  for (unsigned x = 0; x < 6; ++x) {
    img.set(0, x, rgba(3, 3, 3, 255));
  }
  img.set(1, 0, rgba(9, 9, 9, 200));
  img.set(1, 1, rgba(9, 9, 9, 200));
  img.set(1, 3, rgba(9, 9, 9, 191));
  for (Level l : {Level::Static, Level::Animated, Level::Selfref}) {
    SCOPED_TRACE(name_of(l));
    sprixel* s = plane_for(l, img.rows, img.cols, 7, 5);
    ASSERT_EQ(blit(s, img), 1);
    gxgfx::KittyTerm term;
    term.feed(draw(s));
    EXPECT_EQ(term.errors(), std::vector<std::string>{});
    const gxgfx::KittyImage* k = term.image(s->id);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->placed);
    ASSERT_EQ(k->w, 41);
    ASSERT_EQ(k->h, 23);
    for (size_t p = 0; p < img.px.size(); ++p) {
      ASSERT_EQ(k->shown()[p], sent(img.px[p], p, l)) << "pixel " << p;
    }
    // The static level keeps its transmission; the others send theirs once.
    EXPECT_EQ(s->glyph.used != 0, l == Level::Static);
    ASSERT_EQ(gxplane_destroy(s->n), 0);
  }
}

// The animated levels compress; a payload longer than 3072 bytes goes in chunks of 4096
// characters, the first saying ",o=z,m=1".
TEST_F(Kitty, AnimatedPayloadIsCompressedAndChunked) {
  const Image img = gxpix::photo(40, 60, 4);
  sprixel* s = plane_for(Level::Animated, img.rows, img.cols, 10, 5);
  ASSERT_EQ(blit(s, img), 1);
  const std::string t = glyph_text(s);
  const std::string head = "\x1b_Gf=32,s=60,v=40,i=" + std::to_string(s->id) + ",p=1,a=t,q=2,o=z";
  ASSERT_EQ(t.rfind(head, 0), 0u) << gxtest::escape_bytes(t.substr(0, 80));
  const std::vector<std::string> apcs = gxgfx::apc_strings(t);
  std::string payload;
  for (size_t i = 0; i < apcs.size(); ++i) {
    const std::string& a = apcs[i];
    const size_t semi = a.find(';');
    if (i == 0) {
      EXPECT_EQ(a.substr(0, semi), apcs.size() > 1 ? head + ",m=1" : head);
    } else {
      EXPECT_EQ(a.substr(0, semi + 1), i + 1 == apcs.size() ? "\x1b_Gm=0;" : "\x1b_Gm=1;");
    }
    if (i + 1 < apcs.size()) {
      EXPECT_EQ(a.size() - semi - 3, 4096u);
    }
    payload += a.substr(semi + 1, a.size() - semi - 3);
  }
  EXPECT_GT(apcs.size(), 1u);
  EXPECT_EQ(s->parse_start, static_cast<int>(t.find(';') + 1));
  const auto z = gxgfx::base64_decode(payload);
  ASSERT_TRUE(z);
  EXPECT_LT(z->size(), img.px.size() * 4);
}

// Pixels that do not compress (four bytes are shorter than any zlib stream) go raw: no
// ",o=z".
TEST_F(Kitty, IncompressiblePixelsGoRaw) {
  const Image img = filled(1, 1, RED);
  sprixel* s = plane_for(Level::Animated, img.rows, img.cols, 10, 5);
  LogCapture log(GXLOGLEVEL_INFO);
  ASSERT_EQ(blit(s, img), 1);
  EXPECT_NE(log.text().find("deflated in vain; using original 4B"), std::string::npos);
  EXPECT_EQ(glyph_text(s).find("o=z"), std::string::npos);
  gxgfx::KittyTerm term;
  term.feed(draw(s));
  EXPECT_EQ(term.errors(), std::vector<std::string>{});
  ASSERT_NE(term.image(s->id), nullptr);
}

// Blending halves the alphas it sends, after transparency was decided on the pixel's own
// alpha: an opaque image stays visible, with 127 as the forced alpha.
TEST_F(Kitty, BlendHalvesAlphaAfterClassifying) {
  const Image img = mixed(9, 14, 8);
  for (Level l : {Level::Static, Level::Animated}) {
    SCOPED_TRACE(name_of(l));
    sprixel* s = plane_for(l, img.rows, img.cols, 3, 2);
    ASSERT_EQ(blit(s, img, GXVISUAL_OPTION_BLEND), 1);
    gxgfx::KittyTerm term;
    term.feed(draw(s));
    const gxgfx::KittyImage* k = term.image(s->id);
    ASSERT_NE(k, nullptr);
    int visible = 0;
    for (size_t p = 0; p < img.px.size(); ++p) {
      ASSERT_EQ(k->shown()[p], sent(img.px[p], p, l, true)) << p;
      visible += (k->shown()[p] >> 24) != 0;
    }
    EXPECT_GT(visible, 50);
    // Cells keep the states of the unhalved alphas.
    for (uint32_t i = 0; i < s->dimy * s->dimx; ++i) {
      EXPECT_NE(s->n->tam[i].state, SPRIXCELL_TRANSPARENT);
    }
    ASSERT_EQ(gxplane_destroy(s->n), 0);
  }
}

TEST_F(Kitty, TransparentColourIsSentTransparent) {
  Image img = filled(4, 6, RED);
  img.set(1, 1, rgba(0, 0, 0));
  img.set(2, 4, rgba(0, 0, 0));
  sprixel* s = plane_for(Level::Static, 4, 6, 2, 3);
  ASSERT_EQ(blit(s, img, 0, 0x1000000), 1);  // black, flagged so that it counts
  gxgfx::KittyTerm term;
  term.feed(draw(s));
  const gxgfx::KittyImage* k = term.image(s->id);
  ASSERT_NE(k, nullptr);
  for (size_t p = 0; p < img.px.size(); ++p) {
    EXPECT_EQ(k->shown()[p], sent(img.px[p], p, Level::Static, false, 0x1000000)) << p;
  }
  EXPECT_EQ(cell(s, 0, 0).state, SPRIXCELL_MIXED_KITTY);
  EXPECT_EQ(cell(s, 0, 1).state, SPRIXCELL_OPAQUE_KITTY);
}

// ---- cells ----

TEST_F(Kitty, CellStates) {
  Image img = filled(6, 9, RED);  // cells of 3x3: two rows, three columns
  img.set(0, 4, CLEAR);           // cell (0,1) mixed
  for (unsigned y = 3; y < 6; ++y) {
    for (unsigned x = 6; x < 9; ++x) {
      img.set(y, x, CLEAR);  // cell (1,2) transparent
    }
  }
  for (Level l : {Level::Static, Level::Animated, Level::Selfref}) {
    SCOPED_TRACE(name_of(l));
    sprixel* s = plane_for(l, 6, 9, 3, 3);
    ASSERT_EQ(blit(s, img), 1);
    const sprixcell_e want[2][3] = {
        {SPRIXCELL_OPAQUE_KITTY, SPRIXCELL_MIXED_KITTY, SPRIXCELL_OPAQUE_KITTY},
        {SPRIXCELL_OPAQUE_KITTY, SPRIXCELL_OPAQUE_KITTY, SPRIXCELL_TRANSPARENT}};
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(cell(s, y, x).state, want[y][x]) << y << "/" << x;
      }
    }
    ASSERT_EQ(gxplane_destroy(s->n), 0);
  }
  // An image cut by its cells' edge, or placed at an offset, leaves the cut cells mixed.
  sprixel* s = plane_for(Level::Static, 5, 5, 3, 3, 1, 0);
  ASSERT_EQ(blit(s, filled(5, 5, RED), 0, 0, 1, 0), 1);
  EXPECT_EQ(cell(s, 0, 0).state, SPRIXCELL_MIXED_KITTY);  // its top row is the offset
  EXPECT_EQ(cell(s, 0, 1).state, SPRIXCELL_MIXED_KITTY);  // and its right edge is cut
  EXPECT_EQ(cell(s, 1, 0).state, SPRIXCELL_OPAQUE_KITTY);
  EXPECT_EQ(cell(s, 1, 1).state, SPRIXCELL_MIXED_KITTY);
}

// Wiping hides exactly the cell's pixels, as the terminal shows them; rebuilding shows them
// again, and the static level's text is the first one byte for byte.
TEST_F(Kitty, WipeHidesTheCellAndRebuildShowsIt) {
  const Image img = mixed(14, 17, 11);
  for (Level l : {Level::Static, Level::Animated, Level::Selfref}) {
    SCOPED_TRACE(name_of(l));
    sprixel* s = plane_for(l, img.rows, img.cols, 4, 3);  // 4x6 cells, the last ones cut
    ASSERT_EQ(blit(s, img), 1);
    const std::string first = glyph_text(s);
    gxgfx::KittyTerm term;
    term.feed(draw(s));
    struct Cell {
      int y, x;
    };
    for (const Cell c : {Cell{1, 2}, Cell{3, 5}, Cell{0, 0}}) {
      SCOPED_TRACE(std::to_string(c.y) + "/" + std::to_string(c.x));
      if (cell(s, c.y, c.x).state == SPRIXCELL_TRANSPARENT) {
        continue;
      }
      const int w = s->pixx;
      const tinfo* t = ti;
      ASSERT_EQ(t->pixel_wipe(s, c.y, c.x), 1);
      cell(s, c.y, c.x).state = SPRIXCELL_ANNIHILATED;
      EXPECT_EQ(s->invalidated, SPRIXEL_INVALIDATED);
      term.feed(draw(s));
      const gxgfx::KittyImage* k = term.image(s->id);
      ASSERT_NE(k, nullptr);
      for (size_t p = 0; p < img.px.size(); ++p) {
        const int py = static_cast<int>(p) / w;
        const int px = static_cast<int>(p) % w;
        const bool inside = py / 4 == c.y && px / 3 == c.x;
        const uint32_t want = sent(img.px[p], p, l);
        ASSERT_EQ(k->shown()[p], inside ? hidden(want, l) : want) << "pixel " << py << "/" << px;
      }
      const int r = t->pixel_rebuild(s, c.y, c.x, cell(s, c.y, c.x).auxvector);
      ASSERT_EQ(r, l == Level::Static ? 1 : 0);
      if (r > 0) {
        free(cell(s, c.y, c.x).auxvector);
        cell(s, c.y, c.x).auxvector = nullptr;
      }
      EXPECT_NE(cell(s, c.y, c.x).state, SPRIXCELL_ANNIHILATED);
      term.feed(draw(s));
      k = term.image(s->id);
      ASSERT_NE(k, nullptr);
      for (size_t p = 0; p < img.px.size(); ++p) {
        ASSERT_EQ(k->shown()[p], sent(img.px[p], p, l)) << "pixel " << p;
      }
      if (l == Level::Static) {
        EXPECT_EQ(glyph_text(s), first);
      }
    }
    EXPECT_EQ(term.errors(), std::vector<std::string>{});
    ASSERT_EQ(gxplane_destroy(s->n), 0);
  }
}

// A static wipe zeroes exactly the alpha bytes, and keeps the bits their characters share.
TEST_F(Kitty, StaticWipeZeroesOnlyAlphas) {
  const Image img = mixed(4, 7, 12);
  sprixel* s = plane_for(Level::Static, 4, 7, 2, 2);
  ASSERT_EQ(blit(s, img), 1);
  ASSERT_EQ(kitty_wipe(s, 1, 1), 1);
  const std::vector<gxgfx::KittyCommand> cmds = gxgfx::kitty_commands(glyph_text(s));
  ASSERT_EQ(cmds.size(), 1u);
  const auto bytes = gxgfx::base64_decode(cmds[0].payload);
  ASSERT_TRUE(bytes);
  for (size_t p = 0; p < img.px.size(); ++p) {
    const unsigned y = static_cast<unsigned>(p / 7);
    const unsigned x = static_cast<unsigned>(p % 7);
    uint32_t got;
    memcpy(&got, bytes->data() + p * 4, 4);
    const uint32_t want = sent(img.px[p], p, Level::Static);
    const bool inside = y / 2 == 1 && x / 2 == 1;
    EXPECT_EQ(got, inside ? want & 0xffffffu : want) << y << "/" << x;
  }
  // The vector keeps the alphas as sent.
  const uint8_t* aux = cell(s, 1, 1).auxvector;
  ASSERT_NE(aux, nullptr);
  EXPECT_EQ(aux[0], sent(img.at(2, 2), 2 * 7 + 2, Level::Static) >> 24);
  EXPECT_EQ(aux[3], sent(img.at(3, 3), 3 * 7 + 3, Level::Static) >> 24);
}

// A cell covered while the image is made is sent hidden; nothing covering it any more, the
// rebuild shows it as an uncovered blit would have.
TEST_F(Kitty, CellCoveredWhileMadeComesBack) {
  const Image img = mixed(12, 12, 13);
  for (Level l : {Level::Static, Level::Animated, Level::Selfref}) {
    SCOPED_TRACE(name_of(l));
    sprixel* s = plane_for(l, 12, 12, 4, 4);
    cell(s, 1, 1).state = SPRIXCELL_ANNIHILATED;
    cell(s, 2, 0).state = SPRIXCELL_ANNIHILATED;
    ASSERT_EQ(blit(s, img), 1);
    EXPECT_EQ(cell(s, 1, 1).state, SPRIXCELL_ANNIHILATED);
    gxgfx::KittyTerm term;
    term.feed(draw(s));
    const gxgfx::KittyImage* k = term.image(s->id);
    ASSERT_NE(k, nullptr);
    for (size_t p = 0; p < img.px.size(); ++p) {
      const int y = static_cast<int>(p / 12);
      const int x = static_cast<int>(p % 12);
      const bool covered = (y / 4 == 1 && x / 4 == 1) || (y / 4 == 2 && x / 4 == 0);
      const uint32_t want = sent(img.px[p], p, l);
      ASSERT_EQ(k->shown()[p], covered ? hidden(want, l, true) : want) << y << "/" << x;
    }
    // Another cell is wiped before the first comes back (a second frame exists then).
    ASSERT_EQ(ti->pixel_wipe(s, 0, 2), 1);
    cell(s, 0, 2).state = SPRIXCELL_ANNIHILATED;
    for (const auto& [y, x] : {std::pair{1, 1}, std::pair{2, 0}, std::pair{0, 2}}) {
      const int r = ti->pixel_rebuild(s, y, x, cell(s, y, x).auxvector);
      ASSERT_GE(r, 0);
      if (r > 0) {
        free(cell(s, y, x).auxvector);
        cell(s, y, x).auxvector = nullptr;
      }
    }
    term.feed(draw(s));
    k = term.image(s->id);
    ASSERT_NE(k, nullptr);
    for (size_t p = 0; p < img.px.size(); ++p) {
      ASSERT_EQ(k->shown()[p], sent(img.px[p], p, l)) << "pixel " << p;
    }
    EXPECT_LT(cell(s, 1, 1).state, SPRIXCELL_ANNIHILATED);
    EXPECT_EQ(term.errors(), std::vector<std::string>{});
    ASSERT_EQ(gxplane_destroy(s->n), 0);
  }
}

// With pixel offsets a pixel's cell counts the offset in: a cell's wipe hides the pixels that
// lie in it on the screen, and edge cells' wipes stay inside the image.
TEST_F(Kitty, OffsetsPlacePixelsInTheirCells) {
  const Image img = mixed(10, 13, 14);
  const int offy = 3;
  const int offx = 2;
  for (Level l : {Level::Static, Level::Animated, Level::Selfref}) {
    SCOPED_TRACE(name_of(l));
    sprixel* s = plane_for(l, 10, 13, 4, 5, offy, offx);  // 4x3 cells
    ASSERT_EQ(blit(s, img, 0, 0, offy, offx), 1);
    EXPECT_EQ(s->pixy, 13);
    EXPECT_EQ(s->pixx, 15);
    EXPECT_EQ(s->pxoffy, offy);
    gxgfx::KittyTerm term;
    term.feed(draw(s));
    const gxgfx::KittyImage* k = term.image(s->id);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->placey, offy);
    EXPECT_EQ(k->placex, offx);
    for (const auto& [cy, cx] : {std::pair{0, 0}, std::pair{3, 2}, std::pair{1, 1}}) {
      SCOPED_TRACE(std::to_string(cy) + "/" + std::to_string(cx));
      ASSERT_EQ(ti->pixel_wipe(s, cy, cx), 1);
      cell(s, cy, cx).state = SPRIXCELL_ANNIHILATED;
      term.feed(draw(s));
      k = term.image(s->id);
      ASSERT_NE(k, nullptr);
      for (size_t p = 0; p < img.px.size(); ++p) {
        const int y = static_cast<int>(p / 13);
        const int x = static_cast<int>(p % 13);
        const bool inside = (y + offy) / 4 == cy && (x + offx) / 5 == cx;
        const uint32_t want = sent(img.px[p], p, l);
        ASSERT_EQ(k->shown()[p], inside ? hidden(want, l) : want) << y << "/" << x;
      }
      const int r = ti->pixel_rebuild(s, cy, cx, cell(s, cy, cx).auxvector);
      ASSERT_GE(r, 0);
      if (r > 0) {
        free(cell(s, cy, cx).auxvector);
        cell(s, cy, cx).auxvector = nullptr;
      }
      term.feed(draw(s));
    }
    EXPECT_EQ(term.errors(), std::vector<std::string>{});
    ASSERT_EQ(gxplane_destroy(s->n), 0);
  }
}

// ---- refusals ----

TEST_F(Kitty, BadStridesAndSizesFailBeforeTouchingTheCells) {
  const Image img = filled(4, 6, RED);
  sprixel* s = plane_for(Level::Static, 4, 6, 2, 3);
  for (int i = 0; i < 4; ++i) {
    s->n->tam[i].state = SPRIXCELL_MIXED_KITTY;
  }
  struct Case {
    const char* name;
    int linesize, leny, lenx;
    const char* log;
  };
  const Case kCases[] = {
      {"stride not a multiple of 4", 25, 4, 6, "stride (25) badly aligned"},
      {"stride shorter than a row", 20, 4, 6, "stride 20"},
      {"too tall for the cells", 24, 5, 6, "bad pixy"},
      {"too wide for the cells", 28, 4, 7, "bad pixx"},
      {"past the pixel limit", 24, GX_MAX_PIXEL_DIM + 1, 6, "bad bitmap size"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    blitterargs b{};
    b.u.pixel.spx = s;
    LogCapture log(GXLOGLEVEL_ERROR);
    std::vector<uint32_t> px(64 * 8, RED);
    EXPECT_EQ(kitty_blit(s->n, c.linesize, px.data(), c.leny, c.lenx, &b), -1);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << c.log;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(s->n->tam[i].state, SPRIXCELL_MIXED_KITTY);
    }
  }
}

// ---- scrubbing and the transparent vector ----

TEST_F(Kitty, ScrubDamagesWhatTheHiddenImageLeaves) {
  sprixel* s = plane_for(Level::Static, 4, 6, 2, 3);  // 2x2 cells at (1,2)
  ASSERT_EQ(blit(s, filled(4, 6, RED)), 1);
  gxpile* p = gx->stdplane->pile;
  ASSERT_EQ(gxpile_render(gx->stdplane), 0);
  for (size_t i = 0; i < p->crenderlen; ++i) {
    p->crender[i].s.damaged = 0;
    p->crender[i].sprixel = nullptr;
  }
  sprixel_hide(s);
  EXPECT_EQ(kitty_scrub(p, s), 0);
  int damaged = 0;
  for (size_t i = 0; i < p->crenderlen; ++i) {
    damaged += p->crender[i].s.damaged;
  }
  EXPECT_EQ(damaged, 4);
  EXPECT_EQ(p->crender[1 * p->dimx + 2].s.damaged, 1u);
  EXPECT_EQ(p->crender[2 * p->dimx + 3].s.damaged, 1u);
  sprixel_unlink(p, s);
  sprixel_free(s);
}

TEST_F(Kitty, TransparentVectorAndRecycling) {
  install(GXPIXEL_KITTY_STATIC, 5, 3);
  uint8_t* v = kitty_trans_auxvec(ti);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v), 15), std::string(15, '\0'));
  free(v);
  sprixel* s = bitmap(2, 3, 4, 4);
  const uint32_t id = s->id;
  sprixel* t = kitty_recycle(s->n);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->id, id);
  EXPECT_EQ(t->dimy, 2u);
  EXPECT_EQ(t->dimx, 3u);
  EXPECT_EQ(s->invalidated, SPRIXEL_HIDE);
  t->n->sprite = t;
}

}  // namespace
