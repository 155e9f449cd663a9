// Random visuals blitted with random options: every constructor with random sizes and
// strides, source rectangles anywhere, every blitter (the pixel one through a back end of the
// fuzzer's own that reads every pixel it is given), placements, alignments, offsets and
// flags, new, child and target planes; the one-shot blits over buffers of exactly the size
// they claim; and the transforms. Nothing may be read or written outside its buffer, and the
// planes drawn on keep valid cells.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "blitset.h"
#include "fuzzing.h"
#include "sprite.h"
#include "visual-details.h"

namespace {

using fuzzing::check;

struct Input : fuzzing::Input {
  int small() { return signed_byte() / 8; }
};

// Reads every pixel of the rectangle the blit was handed (so that a rectangle past the
// buffer is caught), then loads an image of its size into the sprixel and marks its cells.
int fuzz_blit(gxplane* n, int linesize, const void* data, int leny, int lenx,
              const blitterargs* b) {
  const auto* base = static_cast<const uint8_t*>(data);
  volatile uint32_t sum = 0;
  for (int y = 0; y < leny; ++y) {
    const uint8_t* row = base + (int64_t{b->begy} + y) * linesize + int64_t{b->begx} * 4;
    for (int x = 0; x < lenx * 4; ++x) {
      sum = sum + row[x];
    }
  }
  sprixel* s = b->u.pixel.spx;
  check(s != nullptr && n->tam != nullptr);
  for (uint64_t i = 0; i < uint64_t{s->dimy} * s->dimx; ++i) {
    n->tam[i].state = SPRIXCELL_OPAQUE_SIXEL;
  }
  fbuf f{};
  if (fbuf_init(&f) != 0) {
    return -1;
  }
  const int r = sprixel_load(s, &f, unsigned(leny + b->u.pixel.pxoffy),
                             unsigned(lenx + b->u.pixel.pxoffx), 0, SPRIXEL_INVALIDATED);
  fbuf_free(&f);
  return r;
}
int fuzz_draw(const tinfo*, gxpile*, sprixel* s, fbuf* f, int, int) {
  s->invalidated = SPRIXEL_QUIESCENT;
  return fbuf_puts(f, "#");
}
int fuzz_scrub(gxpile*, sprixel*) { return 1; }

// A visual of random size from one of the constructors, over a source of exactly the bytes
// its arguments describe; null when the arguments are refused.
gxvisual* make_visual(Input* in) {
  const int kind = in->byte() % 6;
  const int rows = in->signed_byte() % 24;
  const int cols = in->signed_byte() % 24;
  const int stride = in->signed_byte();
  const int alpha = in->signed_byte() * 3;
  // The source ends exactly where the last row the arguments name ends.
  const int64_t span =
      rows > 0 && cols > 0 && stride > 0 ? int64_t{rows - 1} * stride + cols * 4 : 16;
  std::vector<uint8_t> src(static_cast<size_t>(std::max<int64_t>(span, 1)));
  for (uint8_t& b : src) {
    b = in->byte();
  }
  uint32_t palette[256];
  for (uint32_t& p : palette) {
    p = in->byte() & 1u ? GXCHANNEL_NOTDEFAULT_BIT : 0;
  }
  switch (kind) {
    case 0:
      return gxvisual_from_rgba(src.data(), rows, stride, cols);
    case 1: {
      // Packed rows need only 3 bytes a pixel: shorten the source to what they claim.
      const int64_t packed =
          rows > 0 && cols > 0 && stride > 0 ? int64_t{rows - 1} * stride + cols * 3 : 1;
      src.resize(static_cast<size_t>(std::max<int64_t>(packed, 1)));
      return gxvisual_from_rgb_packed(src.data(), rows, stride, cols, alpha);
    }
    case 2:
      return gxvisual_from_rgb_loose(src.data(), rows, stride, cols, alpha);
    case 3:
      return gxvisual_from_bgra(src.data(), rows, stride, cols);
    case 4: {
      const int pstride = in->signed_byte() % 5;
      const int palsize = in->byte() + 1;
      const int64_t need = rows > 0 && cols > 0 && stride > 0 && pstride > 0
                               ? int64_t{rows - 1} * stride + int64_t{cols - 1} * pstride + 1
                               : 1;
      src.resize(static_cast<size_t>(std::max<int64_t>(need, 1)));
      return gxvisual_from_palidx(src.data(), rows, stride, cols, palsize, pstride, palette);
    }
    default: {
      // Exactly rows x cols pixels in a visual of its own, then transformed.
      if (rows <= 0 || cols <= 0) {
        return nullptr;
      }
      std::vector<uint32_t> px(size_t(rows) * cols);
      for (uint32_t& p : px) {
        p = in->word();
      }
      gxvisual* v = gxvisual_from_rgba(px.data(), rows, cols * 4, cols);
      if (v != nullptr) {
        (void)gxvisual_resize(v, in->signed_byte() % 30, in->signed_byte() % 30);
        if (in->byte() & 1u) {
          (void)gxvisual_rotate(v, in->signed_byte() / 10.0);
        }
        (void)gxvisual_polyfill_yx(v, in->byte() % 32, in->byte() % 32, in->word());
      }
      return v;
    }
  }
}

// One-shot blits over a buffer holding exactly leny rows of linesize bytes, the last one
// exactly lenx pixels long: whatever the arguments (short or negative strides, lengths past
// the int range), a blit reads nothing beyond it.
void one_shot(Input* in, gxplane* n) {
  gxvisual_options vo{};
  vo.n = n;
  vo.leny = static_cast<unsigned>(in->signed_byte() % 20);
  vo.lenx = static_cast<unsigned>(in->signed_byte() % 20);
  vo.y = in->small();
  vo.x = in->small();
  vo.blitter = static_cast<gxblitter_e>(in->byte() % 10);
  vo.flags = in->byte() & 0x3u;
  const int linesize = in->signed_byte();
  const int alpha = in->signed_byte() * 3;
  const int kind = in->byte() % 4;
  const int64_t width = kind == 3 ? 3 : 4;
  int64_t bytes = 1;
  if (vo.leny > 0 && vo.leny < 1000 && vo.lenx < 1000 && linesize > 0) {
    bytes = int64_t{vo.leny - 1} * linesize + vo.lenx * width;
  }
  std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(bytes, 1)));
  for (uint8_t& b : buf) {
    b = in->byte();
  }
  switch (kind) {
    case 0:
      (void)gxblit_rgba(buf.data(), linesize, &vo);
      break;
    case 1:
      (void)gxblit_bgrx(buf.data(), linesize, &vo);
      break;
    case 2:
      (void)gxblit_rgb_loose(buf.data(), linesize, &vo, alpha);
      break;
    default:
      (void)gxblit_rgb_packed(buf.data(), linesize, &vo, alpha);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{{data, size}};
  const int rows = 1 + in.byte() % 16;
  const int cols = 1 + in.byte() % 40;
  glyphane* gx = offline_context(rows, cols);
  check(gx != nullptr && fbuf_init(&gx->rstate.f) == 0 &&
        offline_console_terminal(&gx->tcache) == 0);
  tinfo* ti = &gx->tcache;
  ti->default_rows = rows;
  ti->default_cols = cols;
  ti->dimy = static_cast<unsigned>(rows);
  ti->dimx = static_cast<unsigned>(cols);
  const uint8_t caps = in.byte();
  ti->caps.halfblocks = caps & 1u;
  ti->caps.quadrants = caps & 2u;
  ti->caps.sextants = caps & 4u;
  ti->caps.braille = caps & 8u;
  ti->caps.utf8 = !(caps & 0x80u);
  if (caps & 0x10u) {
    ti->pixel_draw = fuzz_draw;
    ti->pixel_scrub = fuzz_scrub;
    ti->pixel_implementation = GXPIXEL_SIXEL;
    ti->cellpixy = in.byte() % 13;
    ti->cellpixx = in.byte() % 13;
    ti->sprixel_scale_height = (caps & 0x20u) ? 6 : 1;
    ti->sixel_maxy = in.byte() % 4 ? 0 : in.byte();
    ti->sixel_maxx = in.byte() % 4 ? 0 : in.byte();
    (void)set_pixel_blitter(fuzz_blit);
  }
  gxplane_options po{};
  po.rows = 1 + in.byte() % 12;
  po.cols = 1 + in.byte() % 30;
  po.y = in.small();
  po.x = in.small();
  gxplane* target = gxplane_create(gx->stdplane, &po);
  check(target != nullptr);
  for (int ops = 0; ops < 6 && in.size > 0; ++ops) {
    if (in.byte() % 4 == 0) {
      one_shot(&in, in.byte() & 1u ? target : gx->stdplane);
      continue;
    }
    gxvisual* v = make_visual(&in);
    if (v == nullptr) {
      continue;
    }
    gxvisual_options vo{};
    const uint8_t where = in.byte() % 4;
    vo.n = where == 0 ? nullptr : where == 1 ? gx->stdplane : target;
    vo.scaling = static_cast<gxscale_e>(in.byte() % 6);
    vo.y = in.small();
    vo.x = in.small();
    vo.begy = in.byte() % 32;
    vo.begx = in.byte() % 32;
    vo.leny = in.byte() % 4 ? in.byte() % 32 : in.word();
    vo.lenx = in.byte() % 4 ? in.byte() % 32 : in.word();
    vo.blitter = static_cast<gxblitter_e>(in.byte() % 10);
    vo.flags = in.byte();
    vo.transcolor = in.word();
    vo.pxoffy = in.byte() % 16;
    vo.pxoffx = in.byte() % 16;
    gxvgeom geom{};
    (void)gxvisual_geom(gx, v, &vo, &geom);
    gxplane* drawn = gxvisual_blit(gx, v, &vo);
    if (drawn != nullptr) {
      fuzzing::check_plane_cells(drawn, false);
      if (drawn != target && drawn != gx->stdplane && in.byte() & 1u) {
        check(gxplane_destroy(drawn) == 0);
      }
    }
    gxvisual_destroy(v);
  }
  fuzzing::check_plane_cells(target, false);
  char* buf = nullptr;
  size_t len = 0;
  (void)gxpile_render_to_buffer(gx->stdplane, &buf, &len);
  (void)set_pixel_blitter(nullptr);
  offline_context_free(gx);
  return 0;
}
