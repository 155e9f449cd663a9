// The pixel back ends' encoders on random small images: sizes, strides, source rectangles,
// alphas, transparent colours, blending, pixel offsets, cell sizes and register counts, cells
// covered before the blit, then random wipes and rebuilds. Nothing may be read or written
// outside its buffer, and once every wiped cell is rebuilt the sixel payload and the static
// kitty transmission are their first encoding again, while the animated and
// self-referencing levels' commands, applied to the tests' model of a kitty terminal, show
// the image as first sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "blitset.h"
#include "fuzzing.h"
#include "graphics.h"
#include "sprite.h"

namespace {

using fuzzing::check;

constexpr gxpixelimpl_e kBackEnds[] = {GXPIXEL_SIXEL, GXPIXEL_KITTY_STATIC, GXPIXEL_KITTY_ANIMATED,
                                       GXPIXEL_KITTY_SELFREF, GXPIXEL_LINUXFB};

struct Case {
  gxpixelimpl_e impl = GXPIXEL_NONE;
  int rows = 0, cols = 0;  // the image drawn
  int begy = 0, begx = 0;  // its place in the source
  int stride = 0;          // bytes per source row
  int offy = 0, offx = 0;  // pixel offsets (kitty)
  blitterargs args;
  std::vector<uint8_t> src;
};

std::string text_of(const sprixel* s) {
  return s->glyph.buf ? std::string(s->glyph.buf, s->glyph.used) : std::string();
}

// The back end's draw into a buffer: what it would send.
std::string drawn(const tinfo* ti, sprixel* s) {
  fbuf f{};
  check(fbuf_init_small(&f) == 0);
  const int r = ti->pixel_draw(ti, nullptr, s, &f, 0, 0);
  std::string out = r >= 0 ? std::string(f.buf, f.used) : std::string();
  if (r >= 0 && ti->pixel_commit) {
    check(ti->pixel_commit(&f, s, 1) == 0);
    out = std::string(f.buf, f.used);
  }
  fbuf_free(&f);
  check(r >= 0);
  return out;
}

bool is_kitty(gxpixelimpl_e impl) { return impl >= GXPIXEL_KITTY_STATIC; }

void run(fuzzing::Input* in) {
  glyphane* gx = fuzzing::shared_context();
  tinfo* ti = &gx->tcache;
  Case c;
  c.impl = kBackEnds[in->byte() % 5];
  ti->cellpixy = 1 + in->byte() % 12;
  ti->cellpixx = 1 + in->byte() % 9;
  ti->color_registers = in->byte() % 8 == 0 ? 1 + in->byte() % 8 : 256;
  check(install_pixel_backend(ti, c.impl, false) == 0);
  c.rows = 1 + in->byte() % 30;
  c.cols = 1 + in->byte() % 30;
  c.begy = in->byte() % 4;
  c.begx = in->byte() % 4;
  c.stride = (c.begx + c.cols) * 4 + in->byte() % 9;
  if (!is_kitty(c.impl) || in->byte() % 4) {
    c.stride &= ~3;  // mostly aligned: a badly aligned stride is a kitty refusal
  }
  if (is_kitty(c.impl)) {
    c.offy = in->byte() % static_cast<int>(ti->cellpixy);
    c.offx = in->byte() % static_cast<int>(ti->cellpixx);
  }
  // The source holds exactly the rows the blit reads.
  c.src.resize(static_cast<size_t>(c.begy + c.rows) * static_cast<size_t>(c.stride));
  const uint8_t palette[4][4] = {
      {255, 0, 0, 255}, {0, 0, 0, 255}, {9, 200, 30, 250}, {1, 2, 3, 40}};
  for (size_t i = 0; i + 4 <= c.src.size(); i += 4) {
    const uint8_t b = in->byte();
    if (b < 128) {
      memcpy(&c.src[i], palette[b % 4], 4);
    } else {
      c.src[i] = in->byte();
      c.src[i + 1] = b;
      c.src[i + 2] = in->byte();
      c.src[i + 3] = in->byte();
    }
  }
  c.args.begy = c.begy;
  c.args.begx = c.begx;
  c.args.flags = in->byte() % 3 == 0 ? GXVISUAL_OPTION_BLEND : 0;
  c.args.transcolor = in->byte() % 3 == 0 ? 0x1000000u | (in->word() & 0xff0000u) : 0;
  c.args.u.pixel.colorregs = ti->color_registers;
  c.args.u.pixel.pxoffy = c.offy;
  c.args.u.pixel.pxoffx = c.offx;

  // The plane and sprixel a pixel blit prepares; sometimes a cell short of the image.
  const int hy = is_kitty(c.impl) || c.impl == GXPIXEL_LINUXFB ? c.rows : (c.rows + 5) / 6 * 6;
  int dimy = (hy + c.offy + static_cast<int>(ti->cellpixy) - 1) / static_cast<int>(ti->cellpixy);
  int dimx =
      (c.cols + c.offx + static_cast<int>(ti->cellpixx) - 1) / static_cast<int>(ti->cellpixx);
  if (in->byte() % 16 == 0) {
    dimy = dimy > 1 ? dimy - 1 : dimy + 1;
  }
  gxplane_options o{};
  o.rows = static_cast<unsigned>(dimy);
  o.cols = static_cast<unsigned>(dimx);
  o.y = in->byte() % 10;
  o.x = in->byte() % 40;
  gxplane* n = gxplane_create(gx->stdplane, &o);
  check(n != nullptr);
  n->tam = create_tam(dimy, dimx);
  sprixel* s = sprixel_alloc(ti, n, dimy, dimx);
  check(n->tam != nullptr && s != nullptr);
  n->sprite = s;
  c.args.u.pixel.spx = s;
  const gxblitter blit = glyphane_blitters[GXBLIT_PIXEL - 1].blit;
  const int cells = dimy * dimx;

  const int first = blit(n, c.stride, c.src.data(), c.rows, c.cols, &c.args);
  check(first == 1 || first == -1);
  if (first == 1) {
    const std::string text = text_of(s);
    const int parse_start = s->parse_start;
    gxgfx::KittyTerm term;
    const bool model = c.impl == GXPIXEL_KITTY_ANIMATED || c.impl == GXPIXEL_KITTY_SELFREF;
    if (model) {
      term.feed(drawn(ti, s));
      check(term.errors().empty());
    }
    const gxgfx::KittyImage* k = term.image(s->id);
    const std::vector<uint32_t> shown = model && k ? k->shown() : std::vector<uint32_t>{};
    // Random covers, then a second blit with some cells still covered.
    auto shuffle = [&](int steps) {
      for (int i = 0; i < steps; ++i) {
        const int y = in->byte() % dimy;
        const int x = in->byte() % dimx;
        if (in->byte() % 2) {
          (void)sprite_wipe(gx, s, y, x);
        } else {
          (void)sprite_rebuild(gx, s, y, x);
        }
        if (model && in->byte() % 4 == 0) {
          term.feed(drawn(ti, s));
        }
      }
    };
    shuffle(in->byte() % 16);
    if (in->byte() % 2) {
      if (c.impl == GXPIXEL_SIXEL) {
        sixelmap_free(s->smap);
        s->smap = nullptr;
      }
      const int again = blit(n, c.stride, c.src.data(), c.rows, c.cols, &c.args);
      check(again == 1);
      if (model) {
        term.feed(drawn(ti, s));
      }
      shuffle(in->byte() % 8);
    }
    // Nothing covers anything any more.
    for (int i = 0; i < cells; ++i) {
      const sprixcell_e st = n->tam[i].state;
      if (st == SPRIXCELL_ANNIHILATED || st == SPRIXCELL_ANNIHILATED_TRANS) {
        check(sprite_rebuild(gx, s, i / dimx, i % dimx) == 0);
      }
      check(n->tam[i].state != SPRIXCELL_ANNIHILATED || c.impl == GXPIXEL_LINUXFB);
    }
    if (c.impl == GXPIXEL_SIXEL) {
      const std::string now = drawn(ti, s);
      check(s->parse_start == parse_start);
      check(now.compare(static_cast<size_t>(parse_start), std::string::npos, text,
                        static_cast<size_t>(parse_start), std::string::npos) == 0);
    } else if (c.impl == GXPIXEL_KITTY_STATIC) {
      check(text_of(s) == text);
    } else if (model) {
      term.feed(drawn(ti, s));
      check(term.errors().empty());
      const gxgfx::KittyImage* after = term.image(s->id);
      check(after != nullptr && after->shown().size() == shown.size());
      for (size_t i = 0; i < shown.size(); ++i) {
        // A pixel without alpha shows nothing, whatever its colour.
        const uint32_t a = after->shown()[i];
        check(a == shown[i] || ((a >> 24) == 0 && (shown[i] >> 24) == 0));
      }
    }
  }
  // The scrub of the hidden bitmap, on a rendered pile.
  check(gxpile_render(gx->stdplane) == 0);
  gxpile* p = gx->stdplane->pile;
  for (size_t i = 0; i < p->crenderlen; ++i) {
    p->crender[i].sprixel = nullptr;
  }
  sprixel_hide(s);
  if (ti->pixel_scrub) {
    check(ti->pixel_scrub(p, s) >= 0);
  }
  sprixel_unlink(p, s);
  sprixel_free(s);
  check(gxplane_destroy(n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  run(&in);
  return 0;
}
