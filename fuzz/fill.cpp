// Random fills on small planes holding narrow, wide, pooled and half-block glyphs: gradients,
// stains, styles, greyscale, flood fill and rotation. After every operation each cell must
// hold valid text, every wide glyph must keep exactly its continuation cells, and the pool
// must agree with its cells.
#include <unistr.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzzing.h"

namespace {

using fuzzing::check;

// Glyphs the plane is drawn with; the first four are all rotation accepts.
constexpr const char* kGlyphs[] = {" ", "\u2580",        "\u2584", "\u2588",
                                   "a", "e\u0301\u0302", "\u4e2d", "#"};
constexpr size_t kGlyphCount = sizeof(kGlyphs) / sizeof(*kGlyphs);

// Writes a glyph at (y, x) with its continuation cells, when it fits.
void draw(gxplane* n, unsigned y, unsigned x, const char* egc, uint64_t channels) {
  int cols = 0;
  const int bytes = utf8_egc_len(egc, &cols);
  if (cols < 1 || x + static_cast<unsigned>(cols) > n->lenx) {
    return;
  }
  gxcell* c = plane_cell(n, y, x);
  check(cell_load_measured(&n->pool, c, egc, bytes, cols) == bytes);
  c->channels = channels;
  for (int k = 1; k < cols; ++k) {
    gxcell* cont = plane_cell(n, y, x + static_cast<unsigned>(k));
    plane_cell_clear(n, cont);
    cont->width = static_cast<uint8_t>(cols);
    cont->channels = channels;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

// Byte 0: rows and columns; byte 1: half blocks only; then one glyph per cell; then
// operations, each an opcode byte and its arguments.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  const uint8_t dims = in.byte();
  gxplane_options opts{};
  opts.rows = 1 + (dims & 3u);
  opts.cols = 1 + ((dims >> 2) & 7u);
  gxplane* n = gxpile_create(fuzzing::shared_context(), &opts);
  check(n != nullptr);
  const size_t alphabet = (in.byte() & 1u) ? 4 : kGlyphCount;
  for (unsigned y = 0; y < n->leny; ++y) {
    for (unsigned x = 0; x < n->lenx; ++x) {
      const uint8_t g = in.byte();
      if (!gxcell_wide_right_p(plane_cell(n, y, x))) {
        draw(n, y, x, kGlyphs[g % alphabet], uint64_t{in.word()} << 32u | in.word());
      }
    }
  }
  fuzzing::check_plane_cells(n, true);
  for (int ops = 0; ops < 16 && in.size > 0; ++ops) {
    const uint8_t op = in.byte();
    const int y = static_cast<int>(in.byte() % 6) - 1;
    const int x = static_cast<int>(in.byte() % 10) - 1;
    const unsigned ylen = in.byte() % 5;
    const unsigned xlen = in.byte() % 9;
    const uint32_t a = in.word();
    const uint32_t b = in.word();
    // Corner channels that usually pass the gradient checks: explicit colours sharing an
    // alpha, unless the top bit of a asks for raw (mostly refused) channels.
    const uint32_t alpha = (a >> 28u & 1u) ? GXALPHA_BLEND : GXALPHA_OPAQUE;
    const bool raw = (a & 0x80000000u) != 0;
    const uint32_t ca = raw ? a & 0x7fffffffu : (a & 0xffffffu) | GXCHANNEL_NOTDEFAULT_BIT | alpha;
    const uint32_t cb = raw ? b & 0x7fffffffu : (b & 0xffffffu) | GXCHANNEL_NOTDEFAULT_BIT | alpha;
    const uint64_t pab = uint64_t{ca} << 32u | cb;
    const uint64_t pba = uint64_t{cb} << 32u | ca;
    switch (op % 9) {
      case 0:
        (void)gxplane_gradient(n, y, x, ylen, xlen, kGlyphs[op / 9 % kGlyphCount], op, pab,
                               (op & 0x80u) ? pab : pba, pab, (op & 0x80u) ? pab : pba);
        break;
      case 1:
        (void)gxplane_gradient2x1(n, y, x, ylen, xlen, ca, cb, ca, cb);
        break;
      case 2:
        (void)gxplane_stain(n, y, x, ylen, xlen, pab, pba, pab, pba);
        break;
      case 3:
        (void)gxplane_format(n, y, x, ylen, xlen, static_cast<uint16_t>(a));
        break;
      case 4:
        gxplane_greyscale(n);
        break;
      case 5: {
        gxcell c{};
        if (gxcell_load(n, &c, kGlyphs[op / 9 % kGlyphCount]) >= 0) {
          c.channels = uint64_t{a} << 32u | b;
          (void)gxplane_polyfill_yx(n, y, x, &c);
        }
        gxcell_release(n, &c);
        break;
      }
      case 6:
        (void)gxplane_rotate_cw(n);
        break;
      case 7:
        (void)gxplane_rotate_ccw(n);
        break;
      default:
        (void)gxplane_highgradient_sized(n, ca, cb, ca, cb, static_cast<int>(ylen),
                                         static_cast<int>(xlen));
        break;
    }
    fuzzing::check_plane_cells(n, true);
  }
  check(gxplane_destroy(n) == 0);
  return 0;
}
