// visual.cpp: visuals (constructors from memory and planes, pixel access, flood fill,
// destruction), the dispatch through the media operation table, the blit geometry, drawing
// visuals with the blitters of blit.cpp, and the transforms that replace a visual's pixels.
// Every dispatcher reads the exported table when it is called, so a table installed later is
// seen at once.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "blitset.h"
#include "sprite.h"
#include "visual-details.h"

// Turns caller memory, planes and media files into visuals, edits their pixels and draws them onto
// planes as cells or as a bitmap. A blit runs in two stages: the geometry picks a blitter and
// works out the source rectangle, pixel size and cell counts, then a cell or pixel renderer passes
// these through one scaling step to the blitter's function. The table defined here is the shared
// state that routes work to the media library, with core code or a failure result where a slot is
// empty. Code that replaces a visual's pixels stores buffer, size and stride together, then seeds
// the media details.
gxvisual_implementation visual_implementation = {};

namespace {

// ---- sizes of caller buffers ----

// Bytes of rows rows of stride bytes; 0 (logged) when the product passes the limit.
[[nodiscard]] size_t buffer_bytes(int64_t rows, int64_t stride) {
  // The sign test has to come before the casts, since a negative count cast to unsigned would
  // become a huge positive one. The multiplication is checked for wrap-around before the limit is
  // compared, so a wrapped product can't pass as a small size.
  size_t bytes = 0;
  if (rows <= 0 || stride <= 0 ||
      __builtin_mul_overflow(static_cast<uint64_t>(rows), static_cast<uint64_t>(stride), &bytes) ||
      bytes > GX_MAX_PIXEL_BYTES) {
    logerror("can't hold %lld rows of %lld bytes", static_cast<long long>(rows),
             static_cast<long long>(stride));
    return 0;
  }
  return bytes;
}

// A size a caller gave for a new visual: rows and columns positive, a row of 4-byte pixels
// within the int range.
[[nodiscard]] bool visual_size_ok(int rows, int cols) {
  // The column limit is 536870911, for which cols * 4 is 2147483644 and still fits an int. Callers
  // rely on this when they compute row sizes in plain int arithmetic after this check.
  if (rows <= 0 || cols <= 0 || cols > INT_MAX / 4) {
    logerror("invalid visual size %dx%d", rows, cols);
    return false;
  }
  return true;
}

// A new visual of rows x cols owning a fresh buffer (its stride from pad_for_image of the
// caller's stride), or null with nothing left allocated. The pixels are the caller's to fill.
[[nodiscard]] gxvisual* visual_alloc(int rows, int cols, int srcstride) {
  if (!visual_size_ok(rows, cols)) {
    return nullptr;
  }
  // The caller's stride serves just as a hint for the new buffer's padding; the two strides may
  // differ, so source and target rows must be stepped separately. A result of -1 for an oversized
  // row becomes a byte count of 0 and is refused with the other bad sizes.
  const int stride = pad_for_image(srcstride, cols);
  const size_t bytes = stride > 0 ? buffer_bytes(rows, stride) : 0;
  if (bytes == 0) {
    return nullptr;
  }
  // The record is made before the pixels, so a failed malloc must undo it through
  // gxvisual_destroy: the record may come from the media library, and a plain delete would be the
  // wrong counterpart.
  gxvisual* ncv = gxvisual_create();
  if (ncv == nullptr) {
    return nullptr;
  }
  auto* data = static_cast<uint32_t*>(malloc(bytes));
  if (data == nullptr) {
    gxvisual_destroy(ncv);
    return nullptr;
  }
  ncv->pixx = static_cast<unsigned>(cols);
  ncv->pixy = static_cast<unsigned>(rows);
  ncv->rowstride = static_cast<unsigned>(stride);
  // Marking the buffer as owned makes gxvisual_set_data and gxvisual_destroy release it with free,
  // which is why it comes from malloc and not from new.
  gxvisual_set_data(ncv, data, true);
  return ncv;
}

// The start of row y of the visual's pixels.
[[nodiscard]] inline uint32_t* visual_row(const gxvisual* ncv, unsigned y) {
  // The index counts 32-bit words, so the stride must be a multiple of 4. With a rowstride of 64,
  // row 2 starts at word 32. The row number is widened first so that the product can't wrap at 32
  // bits.
  return ncv->data + static_cast<size_t>(y) * (ncv->rowstride / 4);
}

// Builds a visual of rows x cols from a caller's buffer, each pixel made by convert(source
// row, x); the media library is told of the new data.
template <typename Convert>
gxvisual* visual_from(const void* src, int rows, int rowstride, int cols, Convert convert) {
  // Callers must have validated the source stride already: it is used below to step through their
  // buffer, and visual_alloc doesn't check it against the width.
  gxvisual* ncv = visual_alloc(rows, cols, rowstride);
  if (ncv == nullptr) {
    return nullptr;
  }
  const auto* base = static_cast<const uint8_t*>(src);
  for (int y = 0; y < rows; ++y) {
    // The source offset is computed in 64 bits because row times stride can exceed an int even
    // when both factors fit one.
    const uint8_t* row = base + int64_t{y} * rowstride;
    uint32_t* out = visual_row(ncv, static_cast<unsigned>(y));
    for (int x = 0; x < cols; ++x) {
      out[x] = convert(row, x);
    }
  }
  gxvisual_details_seed(ncv);
  return ncv;
}

// Strides of 4-byte source pixels: a multiple of 4 (said so when loud) holding a whole row.
[[nodiscard]] bool stride4_ok(const void* src, int rowstride, int cols, bool loud) {
  if (src == nullptr) {
    logerror("no pixels");
    return false;
  }
  if (rowstride % 4 != 0) {
    if (loud) {
      logerror("Rowstride %d not a multiple of 4", rowstride);
    }
    return false;
  }
  // The width is widened before the multiplication, so the comparison holds for large column
  // counts too. Seven pixels need a stride of at least 28.
  if (int64_t{rowstride} < int64_t{cols} * 4) {
    logerror("rowstride %d too short for %d pixels", rowstride, cols);
    return false;
  }
  return true;
}

// The pixel of palette index i: an explicit-colour entry gives transparent black; any other
// gives a colour of the index alone.
[[nodiscard]] uint32_t palette_pixel(uint32_t entry, unsigned i) {
  if (entry & GXCHANNEL_NOTDEFAULT_BIT) {
    return 0;
  }
  return i | (220u - i / 2) << 8u | i << 16u | (255u - i) << 24u;
}

// ---- the geometry ----

[[nodiscard]] unsigned ceil_div(uint64_t a, unsigned b) {
  // The sum is formed in 64 bits, so adding b - 1 can't wrap. A partly covered cell counts as a
  // whole one: 17 pixels in cells of 8 give (17 + 7) / 8 = 3. b must not be 0.
  return static_cast<unsigned>((a + b - 1) / b);
}

}  // namespace

void scale_visual(unsigned leny, unsigned lenx, unsigned* dispy, unsigned* dispx) {
  // The width is tried first, and the height takes over if the result is too tall. A source 200
  // high and 100 wide in a 100 x 100 box first gets ratio 1 and height 200, then ratio 0.5 and a
  // size of 100 x 50. Both source lengths must be non-zero. Truncation can leave a dimension of 0
  // for a very thin source, which the geometry functions test for afterwards.
  const auto availy = static_cast<float>(*dispy);
  const auto availx = static_cast<float>(*dispx);
  float ratio = availx / static_cast<float>(lenx);
  float y = ratio * static_cast<float>(leny);
  if (y > availy) {
    ratio = availy / static_cast<float>(leny);
    y = static_cast<float>(leny) * ratio;
  }
  const float x = static_cast<float>(lenx) * ratio;
  *dispy = static_cast<unsigned>(std::min(y, availy));
  *dispx = static_cast<unsigned>(std::min(x, availx));
}

namespace {

// The source rectangle: inside the visual, lengths of 0 completed to its edges.
[[nodiscard]] int check_visual_source(const gxvisual* ncv, gxvgeom* geom) {
  if (ncv->data == nullptr) {
    logerror("no data in visual");
    return -1;
  }
  // With the origin strictly inside the visual, the subtractions below can't go under zero and a
  // completed length is at least 1. That also excludes a visual without rows or columns, and it is
  // what lets scale_visual divide by these lengths.
  if (geom->begx >= ncv->pixx || geom->begy >= ncv->pixy) {
    logerror("visual too large %u > %d or %u > %d", geom->begx, ncv->pixx, geom->begy, ncv->pixy);
    return -1;
  }
  if (geom->lenx == 0) {
    geom->lenx = ncv->pixx - geom->begx;
  }
  if (geom->leny == 0) {
    geom->leny = ncv->pixy - geom->begy;
  }
  // Compared against what remains: begx + lenx could wrap.
  if (geom->lenx > ncv->pixx - geom->begx || geom->leny > ncv->pixy - geom->begy) {
    logerror("geometry too large %d > %d or %d > %d", geom->begx + geom->lenx, ncv->pixx,
             geom->begy + geom->leny, ncv->pixy);
    return -1;
  }
  return 0;
}

// Areas in pixels are kept within 32 bits.
[[nodiscard]] unsigned pixels_of(int64_t cells, unsigned scale) {
  // An area too large for 32 bits is capped at the maximum instead of wrapping to a small number,
  // which would pass later checks with a wrong size.
  const int64_t px = cells * scale;
  return px > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(px);
}

// The cell blitters' rules: the rendered size, alignment onto the target, the cells.
[[nodiscard]] int cell_geometry(const tinfo* ti, const gxvisual_options* vopts, gxvgeom* geom,
                                int* placey, int* placex) {
  if (vopts->pxoffy != 0 || vopts->pxoffx != 0) {
    logerror("pixel offsets cannot be used with cell blitting");
    return -1;
  }
  const bool child = (vopts->flags & GXVISUAL_OPTION_CHILD_PLANE) != 0;
  const bool halign = (vopts->flags & GXVISUAL_OPTION_HALIGN) != 0;
  const bool valign = (vopts->flags & GXVISUAL_OPTION_VALIGN) != 0;
  // True when drawing goes straight onto the caller's plane. Just then does the placement use up
  // room on that plane, and just then is an alignment resolved to a cell position here; a child
  // plane receives its alignment through its creation options.
  const bool ontarget = vopts->n != nullptr && !child;
  // Unscaled drawing takes the source size as it is, with no comparison against the room on the
  // target. The other modes start from the available cells.
  if (unscaled(vopts->scaling)) {
    geom->rpixy = geom->leny;
    geom->rpixx = geom->lenx;
  } else {
    int64_t rows = 0;
    int64_t cols = 0;
    if (vopts->n == nullptr) {
      rows = ti->dimy;
      cols = ti->dimx;
    } else {
      rows = vopts->n->leny;
      cols = vopts->n->lenx;
      // Under vertical alignment placey holds an alignment value and not a row, so subtracting it
      // would shrink the area by a meaningless amount. Otherwise the rows above the placement are
      // lost: 24 rows with a placement at 4 leave 20.
      if (ontarget && !valign) {
        rows -= *placey;
      }
      if (ontarget && !halign) {
        cols -= *placex;
      }
    }
    if (rows <= 0 || cols <= 0) {
      logerror("no room to draw at %d/%d", *placey, *placex);
      return -1;
    }
    geom->rpixy = pixels_of(rows, geom->scaley);
    geom->rpixx = pixels_of(cols, geom->scalex);
    // The available area acts as a bounding box here and is reduced to the source's proportions.
    // Stretching leaves it as it is and fills the whole area.
    if (aspect_kept(vopts->scaling)) {
      scale_visual(geom->leny, geom->lenx, &geom->rpixy, &geom->rpixx);
    }
  }
  // Catches a size that scale_visual truncated to nothing, such as a source 1000 high and 1 wide
  // fitted into 100 x 100, whose width comes out as 0.1.
  if (geom->rpixy == 0 || geom->rpixx == 0) {
    logerror("nothing to draw (%ux%u pixels)", geom->rpixy, geom->rpixx);
    return -1;
  }
  if (ontarget && halign) {
    *placex = glyphane_align(static_cast<int>(vopts->n->lenx), vopts->x,
                             static_cast<int>(geom->rpixx / geom->scalex));
  }
  if (ontarget && valign) {
    *placey = glyphane_align(static_cast<int>(vopts->n->leny), vopts->y,
                             static_cast<int>(geom->rpixy / geom->scaley));
  }
  // Cell counts round up so that a partly filled last cell is included: 5 pixels at 2 per cell
  // take 3 columns.
  geom->rcellx = ceil_div(geom->rpixx, geom->scalex);
  geom->rcelly = ceil_div(geom->rpixy, geom->scaley);
  return 0;
}

}  // namespace

void clamp_to_sixelmax(const tinfo* ti, unsigned* disppixy, unsigned* disppixx, unsigned* outy,
                       gxscale_e scaling) {
  // The height granularity is raised to at least 1, because it is used as a divisor below. A
  // maximum of 0 for either dimension means that no limit applies.
  const unsigned step = std::max(ti->sprixel_scale_height, 1u);
  if (ti->sixel_maxy != 0 && ti->sixel_maxy < *disppixy) {
    *disppixy = ti->sixel_maxy;
  }
  *outy = *disppixy;
  // The height rounds up to the granularity, then drops back while it exceeds the maximum. With
  // step 6, a height of 100 and a maximum of 100, outy goes to 102 and back to 96, and the drawn
  // height follows down to 96. Without a maximum outy stays at 102, and the drawn height stays 100
  // unless the mode is stretching.
  if (*outy % step != 0) {
    *outy += step - *outy % step;
    // The last condition keeps at least one full step, so a maximum smaller than the granularity
    // can't reduce the height to 0.
    while (ti->sixel_maxy != 0 && *outy > ti->sixel_maxy && *outy > step) {
      *outy -= step;
    }
    if (scaling == GXSCALE_STRETCH || *outy < *disppixy) {
      *disppixy = *outy;
    }
  }
  // The width is cut to its limit without rounding, as the granularity concerns rows alone.
  if (ti->sixel_maxx != 0 && ti->sixel_maxx < *disppixx) {
    *disppixx = ti->sixel_maxx;
  }
}

namespace {

// The pixel blitter's rules. The cell size is known: the pixel row is not chosen without.
[[nodiscard]] int bitmap_geometry(const tinfo* ti, const gxvisual_options* vopts, gxvgeom* geom,
                                  unsigned* disppixy, unsigned* disppixx, unsigned* outy,
                                  unsigned* outx, int* placey, int* placex) {
  const unsigned cdimy = ti->cellpixy;
  const unsigned cdimx = ti->cellpixx;
  const bool child = (vopts->flags & GXVISUAL_OPTION_CHILD_PLANE) != 0;
  const bool halign = (vopts->flags & GXVISUAL_OPTION_HALIGN) != 0;
  const bool valign = (vopts->flags & GXVISUAL_OPTION_VALIGN) != 0;
  const unsigned pxoffy = vopts->pxoffy;
  const unsigned pxoffx = vopts->pxoffx;
  // The offset moves the bitmap within its first cell, so it must be smaller than the cell. The
  // same test refuses a cell height of 0, since 0 >= 0 holds, and so protects the divisions by the
  // cell size further down.
  if (pxoffy >= cdimy) {
    logerror("pixel y-offset %d too tall for cell %d", pxoffy, cdimy);
    return -1;
  }
  if (pxoffx >= cdimx) {
    logerror("pixel x-offset %d too wide for cell %d", pxoffx, cdimx);
    return -1;
  }
  const gxplane* n = vopts->n;
  if (n != nullptr) {
    if (plane_is_std(n) && !child) {
      logerror("won't blit bitmaps to the standard plane");
      return -1;
    }
    // A bitmap drawn on the caller's own plane starts at that plane's origin, so y must be 0
    // unless it carries an alignment. A child plane or a new root plane may be placed freely, as
    // the plane itself takes the position.
    if (vopts->y != 0 && !(valign || child)) {
      logerror("non-origin y placement %d for sprixel", vopts->y);
      return -1;
    }
    if (vopts->x != 0 && !(halign || child)) {
      logerror("non-origin x placement %d for sprixel", vopts->x);
      return -1;
    }
    // Unscaled bitmaps can't be shrunk to fit, so their need is compared with the plane
    // beforehand. A non-zero offset counts as one further row or column: 40 pixels in cells of 20
    // with an offset of 5 need 2 + 1 = 3 rows.
    if (unscaled(vopts->scaling)) {
      const uint64_t rows = ceil_div(geom->leny, cdimy) + (pxoffy ? 1u : 0u);
      if (rows > n->leny) {
        logerror("sprixel too tall %d for plane %d", geom->leny + pxoffy, n->leny * cdimy);
        return -1;
      }
      const uint64_t cols = ceil_div(geom->lenx, cdimx) + (pxoffx ? 1u : 0u);
      if (cols > n->lenx) {
        logerror("sprixel too wide %d for plane %d", geom->lenx + pxoffx, n->lenx * cdimx);
        return -1;
      }
    }
  }
  const unsigned step = std::max(ti->sprixel_scale_height, 1u);
  if (n == nullptr || child) {
    // A new plane shaped to the bitmap.
    if (unscaled(vopts->scaling)) {
      *disppixx = geom->lenx + pxoffx;
      *disppixy = geom->leny + pxoffy;
      *outx = *disppixx;
      // The offset is already part of the height passed in, so the limits apply to picture and
      // offset together. The offset is taken off again at the end of the function.
      clamp_to_sixelmax(ti, disppixy, disppixx, outy, vopts->scaling);
    } else {
      const unsigned termrows = ti->dimy;
      const unsigned termcols = ti->dimx;
      int64_t rows = child ? n->leny : termrows;
      int64_t cols = child ? n->lenx : termcols;
      // What the terminal shows below the placement, the placement subtracted once.
      rows = std::min<int64_t>(rows, termrows);
      // An alignment value is no distance, so it is left out of the subtraction. A plain placement
      // at row 5 of a 24-row area leaves 19 rows for the bitmap.
      if (!valign) {
        rows -= *placey;
      }
      if (!halign) {
        cols -= *placex;
      }
      if (rows <= 0 || cols <= 0) {
        logerror("no room for a bitmap at %d/%d", *placey, *placex);
        return -1;
      }
      *disppixy = pixels_of(rows, cdimy) + pxoffy;
      *disppixx = pixels_of(cols, cdimx) + pxoffx;
      *outx = *disppixx;
      // The limits apply once to the box, so that the picture is fitted into something that can be
      // drawn, and once more after the fitting. Without the second pass outy would still hold the
      // height of the box, and the plane would get too many rows.
      clamp_to_sixelmax(ti, disppixy, disppixx, outy, vopts->scaling);
      if (aspect_kept(vopts->scaling)) {
        scale_visual(geom->leny, geom->lenx, disppixy, disppixx);
        *outx = *disppixx;
        clamp_to_sixelmax(ti, disppixy, disppixx, outy, vopts->scaling);
      }
    }
  } else {
    // Onto the target plane itself.
    if (unscaled(vopts->scaling)) {
      *disppixx = pxoffx + geom->lenx;
      *disppixy = pxoffy + geom->leny;
    } else {
      *disppixy = pixels_of(n->leny, cdimy) + pxoffy;
      *disppixx = pixels_of(n->lenx, cdimx) + pxoffx;
      clamp_to_sixelmax(ti, disppixy, disppixx, outy, vopts->scaling);
      if (!halign) {
        *disppixx -= std::min<uint64_t>(*disppixx, uint64_t(std::max(*placex, 0)) * cdimx);
      }
      if (!valign) {
        *disppixy -= std::min<uint64_t>(*disppixy, uint64_t(std::max(*placey, 0)) * cdimy);
      }
      if (aspect_kept(vopts->scaling)) {
        clamp_to_sixelmax(ti, disppixy, disppixx, outy, vopts->scaling);
        scale_visual(geom->leny, geom->lenx, disppixy, disppixx);
      }
    }
    // Recomputes outy from the final height, which for unscaled drawing is its first computation.
    // The loop below depends on it being current.
    clamp_to_sixelmax(ti, disppixy, disppixx, outy, vopts->scaling);
    // Rounding up to the granularity can spill into one cell row too many. With step 6 and cells
    // of 20 pixels on a 5-row plane, a height of 100 gives outy 102, which is 6 rows; one step
    // less gives 96 and fits in 5. Both heights shrink together, and the test inside stops them
    // from reaching 0.
    while (ceil_div(*outy, cdimy) > n->leny) {
      if (*outy <= step || *disppixy <= step) {
        logerror("bitmap of %u rows can't fit %u cells", *outy, n->leny);
        return -1;
      }
      *outy -= step;
      *disppixy -= step;
    }
    *outx = *disppixx;
  }
  // Both sizes still include the pixel offsets. They must exceed them, or the unsigned
  // subtractions below would wrap to huge values.
  if (*disppixy <= pxoffy || *disppixx <= pxoffx) {
    logerror("nothing to draw (%ux%u pixels)", *disppixy, *disppixx);
    return -1;
  }
  *disppixy -= pxoffy;
  *disppixx -= pxoffx;
  // The rendered size is the picture alone, without offsets, while the cell counts come from outy
  // and outx, which include them. A picture of 38 pixels shifted by 5 in cells of 20 therefore
  // gets 3 cells, not 2.
  geom->rpixy = *disppixy;
  geom->rpixx = *disppixx;
  geom->rcellx = ceil_div(*outx, cdimx);
  geom->rcelly = ceil_div(*outy, cdimy);
  return 0;
}

// ---- rendering ----

// For each of dn target indices, the source index (of sn) whose scaled span covers it, as
// resize_bitmap takes them: source i spans up to min((i + 1) x dn / sn, dn), in single
// precision; when shrinking, sources whose span holds no index are skipped.
void span_map(int sn, int dn, int* map) {
  // Enlarging 2 to 5 gives a ratio of 2.5: source 0 covers targets 0 to 2 and source 1 covers 3
  // and 4. Shrinking 4 to 2 gives 0.5: source 0 takes target 0, source 1 ends at 1.0 and holds no
  // index, and source 2 takes target 1. Both counts must be positive.
  const float rat = static_cast<float>(dn) / static_cast<float>(sn);
  int d = 0;
  for (int s = 0; s < sn && d < dn; ++s) {
    const float targ = std::min(static_cast<float>(s + 1) * rat, static_cast<float>(dn));
    while (d < dn && static_cast<float>(d) < targ) {
      map[d++] = s;
    }
  }
  // Rounding can end the last span slightly short of dn. The remaining targets take the last
  // source, so no entry of the map is left unset.
  while (d < dn) {
    map[d++] = sn - 1;
  }
}

// Where an aligned bitmap's column (or row) lands in a parent of avail cells of cellpx
// pixels: signed, so a bitmap wider than its parent never wraps to a far column. -1 in
// *ok for a negative centred or right-aligned place.
[[nodiscard]] int bitmap_align(int align, int64_t avail, unsigned cellpx, unsigned rpix,
                               int current, bool* ok) {
  // In pixels, a parent of 80 cells of 10 with a bitmap of 300 leaves 500: centred gives 250 / 10
  // = column 25, right-aligned gives column 50. The flag is cleared on failure but not set on
  // success, so the caller must start it as true.
  const int64_t room = avail * cellpx - int64_t{rpix};
  switch (align) {
    case GXALIGN_LEFT:
      return 0;
    case GXALIGN_CENTER:
    case GXALIGN_RIGHT:
      if (room < 0) {
        *ok = false;
        return 0;
      }
      return static_cast<int>((align == GXALIGN_CENTER ? room / 2 : room) / cellpx);
    default:
      return current;
  }
}

// Gives up the bitmap of a failed pixel render: the matrix (count entries) freed and the
// sprixel hidden, so that the next frame removes whatever it drew.
void drop_bitmap(gxplane* n, sprixel* s, uint64_t count) {
  // The matrix entries are cleaned up before the matrix itself is freed, and count must be the
  // size it was created with, not the plane's current size. The sprixel is attached to the plane
  // again before it is hidden, because the caller may have detached it for a resize.
  cleanup_tam(n->tam, count);
  free(n->tam);
  n->tam = nullptr;
  n->sprite = s;
  sprixel_hide(s);
}

}  // namespace

// ==== dispatch through the media table ====

int gxvisual_init(int loglevel) {
  if (visual_implementation.visual_init == nullptr) {
    return 0;
  }
  return visual_implementation.visual_init(loglevel);
}

void gxvisual_printbanner(fbuf* f) {
  if (visual_implementation.visual_printbanner != nullptr) {
    visual_implementation.visual_printbanner(f);
  }
}

// Creation and destruction form a pair: a record from the media library goes back through its
// visual_destroy slot, and one made here with new is released with delete.
gxvisual* gxvisual_create(void) {
  if (visual_implementation.visual_create != nullptr) {
    return visual_implementation.visual_create();
  }
  return new (std::nothrow) gxvisual{};
}

void gxvisual_details_seed(gxvisual* ncv) {
  if (visual_implementation.visual_details_seed != nullptr) {
    visual_implementation.visual_details_seed(ncv);
  }
}

int pad_for_image(int stride, int cols) {
  // With an alignment of 64 and 10 columns, a row is 40 bytes: a caller stride of 40 becomes 64,
  // and a stride of 128 is kept because it is already a multiple. Without an alignment the
  // caller's stride is ignored and the result is 40.
  const int64_t row = int64_t{cols} * 4;
  const int64_t align = visual_implementation.rowalign;
  int64_t padded = row;
  if (align > 0) {
    if (stride < row) {
      padded = (align + row) / align * align;
    } else if (stride % align == 0) {
      padded = stride;
    } else {
      padded = (stride + align) / align * align;
    }
  }
  // The sums above are 64-bit, so an oversized row is still seen here and reported as -1. Callers
  // have to test for that before they use the result as a size.
  return padded > INT_MAX ? -1 : static_cast<int>(padded);
}

extern "C" GXAPI int gxvisual_decode(gxvisual* ncv) noexcept {
  if (visual_implementation.visual_decode == nullptr) {
    return -1;
  }
  return visual_implementation.visual_decode(ncv);
}

extern "C" GXAPI int gxvisual_decode_loop(gxvisual* ncv) noexcept {
  if (visual_implementation.visual_decode_loop == nullptr) {
    return -1;
  }
  return visual_implementation.visual_decode_loop(ncv);
}

extern "C" GXAPI gxvisual* gxvisual_from_file(const char* file) noexcept {
  if (visual_implementation.visual_from_file == nullptr) {
    return nullptr;
  }
  return visual_implementation.visual_from_file(file);
}

extern "C" GXAPI int gxvisual_stream(glyphane* gx, gxvisual* ncv, float timescale,
                                     gxstreamcb streamer, const gxvisual_options* vopts,
                                     void* curry) noexcept {
  if (visual_implementation.visual_stream == nullptr) {
    return -1;
  }
  // A caller without a frame callback gets the simple streamer, so the media library receives a
  // non-null function in either case.
  if (streamer == nullptr) {
    streamer = gxvisual_simple_streamer;
  }
  return visual_implementation.visual_stream(gx, ncv, timescale, streamer, vopts, curry);
}

extern "C" GXAPI gxplane* gxvisual_subtitle_plane(gxplane* parent, const gxvisual* ncv) noexcept {
  if (visual_implementation.visual_subtitle == nullptr) {
    return nullptr;
  }
  return visual_implementation.visual_subtitle(parent, ncv);
}

extern "C" GXAPI bool glyphane_canopen_images(const glyphane*) noexcept {
  return visual_implementation.canopen_images;
}

extern "C" GXAPI bool glyphane_canopen_videos(const glyphane*) noexcept {
  return visual_implementation.canopen_videos;
}

// ==== constructors ====

extern "C" GXAPI gxvisual* gxvisual_from_rgba(const void* rgba, int rows, int rowstride,
                                              int cols) noexcept {
  // The size test runs first, so the stride test can rely on a positive column count.
  if (!visual_size_ok(rows, cols) || !stride4_ok(rgba, rowstride, cols, true)) {
    return nullptr;
  }
  gxvisual* ncv = visual_alloc(rows, cols, rowstride);
  if (ncv == nullptr) {
    return nullptr;
  }
  const auto* base = static_cast<const uint8_t*>(rgba);
  for (int y = 0; y < rows; ++y) {
    // Copies the visible pixels of a row and steps each side by its own stride. Padding at the end
    // of the new rows keeps whatever malloc returned and must not be read as pixels.
    memcpy(visual_row(ncv, static_cast<unsigned>(y)), base + int64_t{y} * rowstride,
           static_cast<size_t>(cols) * 4);
  }
  gxvisual_details_seed(ncv);
  return ncv;
}

extern "C" GXAPI gxvisual* gxvisual_from_rgb_packed(const void* rgba, int rows, int rowstride,
                                                    int cols, int alpha) noexcept {
  if (!visual_size_ok(rows, cols)) {
    return nullptr;
  }
  // Packed pixels are 3 bytes each, so the stride needs no multiple of 4: three pixels fit in 9
  // bytes.
  if (rgba == nullptr || int64_t{rowstride} < int64_t{cols} * 3) {
    logerror("rowstride %d too short for %d pixels", rowstride, cols);
    return nullptr;
  }
  const uint32_t a = alpha_byte(alpha);
  return visual_from(rgba, rows, rowstride, cols,
                     [a](const uint8_t* row, int x) { return rgba_of_rgb(row + x * 3, a); });
}

extern "C" GXAPI gxvisual* gxvisual_from_rgb_loose(const void* rgba, int rows, int rowstride,
                                                   int cols, int alpha) noexcept {
  if (!visual_size_ok(rows, cols) || !stride4_ok(rgba, rowstride, cols, true)) {
    return nullptr;
  }
  return visual_from(rgba, rows, rowstride, cols, [alpha](const uint8_t* row, int x) {
    return rgba_of_rgbx(row + x * 4, alpha);
  });
}

extern "C" GXAPI gxvisual* gxvisual_from_bgra(const void* bgra, int rows, int rowstride,
                                              int cols) noexcept {
  // Passes false for the last argument, so a stride that isn't a multiple of 4 is refused here
  // without a log line.
  if (!visual_size_ok(rows, cols) || !stride4_ok(bgra, rowstride, cols, false)) {
    return nullptr;
  }
  return visual_from(bgra, rows, rowstride, cols, [](const uint8_t* row, int x) {
    const uint8_t* p = row + x * 4;
    return rgba_of_bgr(p, p[3]);
  });
}

extern "C" GXAPI gxvisual* gxvisual_from_palidx(const void* data, int rows, int rowstride, int cols,
                                                int palsize, int pstride,
                                                const uint32_t* palette) noexcept {
  if (!visual_size_ok(rows, cols)) {
    return nullptr;
  }
  // The positive test on pstride also prevents a division by zero in the remainder. Indices may
  // lie apart: with 3 columns and a pstride of 2 the last index is at byte 4, so 5 bytes are the
  // minimum and the divisibility rule makes it 6.
  if (pstride <= 0 || rowstride <= 0 || rowstride % pstride != 0) {
    logerror("bad pstride (%d) for rowstride (%d)", pstride, rowstride);
    return nullptr;
  }
  if (palsize < 1 || palsize > 256) {
    logerror("palettes size (%d) is unsupported", palsize);
    return nullptr;
  }
  // The last index of a row lies (cols - 1) x pstride bytes in.
  if (data == nullptr || palette == nullptr ||
      int64_t{rowstride} < (int64_t{cols} - 1) * pstride + 1) {
    logerror("rowstride %d too short for %d indices %d apart", rowstride, cols, pstride);
    return nullptr;
  }
  gxvisual* ncv = visual_alloc(rows, cols, rowstride);
  if (ncv == nullptr) {
    return nullptr;
  }
  const auto* base = static_cast<const uint8_t*>(data);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = base + int64_t{y} * rowstride;
    uint32_t* out = visual_row(ncv, static_cast<unsigned>(y));
    for (int x = 0; x < cols; ++x) {
      const unsigned idx = row[int64_t{x} * pstride];
      // Indices are checked while converting, as the palette may hold fewer than 256 entries and a
      // larger index would read past its end. The half-filled visual is destroyed before
      // returning.
      if (idx >= static_cast<unsigned>(palsize)) {
        gxvisual_destroy(ncv);
        logerror("invalid palette idx %d >= %d", idx, palsize);
        return nullptr;
      }
      out[x] = palette_pixel(palette[idx], idx);
    }
  }
  gxvisual_details_seed(ncv);
  return ncv;
}

extern "C" GXAPI gxvisual* gxvisual_from_plane(const gxplane* n, gxblitter_e blit, int begy,
                                               int begx, unsigned leny, unsigned lenx) noexcept {
  unsigned pxdimy = 0;
  unsigned pxdimx = 0;
  // The plane's pixels arrive in a temporary buffer that px releases on return. This is sound
  // because gxvisual_from_rgba copies them into a buffer of its own.
  const pixel_buffer px =
      pixel_buffer_own(gxplane_as_rgba(n, blit, begy, begx, leny, lenx, &pxdimy, &pxdimx));
  if (!px || pxdimy > INT_MAX || pxdimx > INT_MAX / 4) {
    return nullptr;
  }
  return gxvisual_from_rgba(px.get(), static_cast<int>(pxdimy), static_cast<int>(pxdimx) * 4,
                            static_cast<int>(pxdimx));
}

extern "C" GXAPI void gxvisual_destroy(gxvisual* ncv) noexcept {
  if (ncv == nullptr) {
    return;
  }
  // With a media library the whole release is left to it, buffer included. Freeing the data here
  // as well would release it twice.
  if (visual_implementation.visual_destroy != nullptr) {
    visual_implementation.visual_destroy(ncv);
    return;
  }
  if (ncv->owndata) {
    free(ncv->data);
  }
  delete ncv;
}

// ==== pixel access ====

extern "C" GXAPI int gxvisual_at_yx(const gxvisual* ncv, unsigned y, unsigned x,
                                    uint32_t* pixel) noexcept {
  if (ncv == nullptr || ncv->data == nullptr || y >= ncv->pixy || x >= ncv->pixx) {
    logerror("invalid coordinates %u/%u", y, x);
    return -1;
  }
  // A null pixel pointer is accepted, which turns the call into a mere test of the coordinates.
  if (pixel != nullptr) {
    *pixel = visual_row(ncv, y)[x];
  }
  return 0;
}

// The visual may be const because the write goes through its data pointer: the record stays
// unchanged, but the shared pixels do not.
extern "C" GXAPI int gxvisual_set_yx(const gxvisual* ncv, unsigned y, unsigned x,
                                     uint32_t pixel) noexcept {
  if (ncv == nullptr || ncv->data == nullptr || y >= ncv->pixy || x >= ncv->pixx) {
    logerror("invalid coordinates %u/%u", y, x);
    return -1;
  }
  visual_row(ncv, y)[x] = pixel;
  return 0;
}

extern "C" GXAPI int gxvisual_polyfill_yx(gxvisual* ncv, unsigned y, unsigned x,
                                          uint32_t rgba) noexcept {
  if (ncv == nullptr || ncv->data == nullptr || y >= ncv->pixy || x >= ncv->pixx) {
    logerror("invalid coordinates %u/%u", y, x);
    return -1;
  }
  // The colour to replace is read before the first write, since the start pixel itself is
  // overwritten at once.
  const uint32_t match = visual_row(ncv, y)[x];
  int filled = 0;
  // An explicit stack on the heap replaces recursion, so a large area can't exhaust the call
  // stack. If it can't grow, the guard returns false and the pixels painted so far stay painted.
  const bool whole = guarded(false, [&] {
    // A stack of pending pixels, each neighbour pushed above, below, left, right.
    std::vector<std::pair<unsigned, unsigned>> pending{{y, x}};
    while (!pending.empty()) {
      const auto [py, px] = pending.back();
      pending.pop_back();
      uint32_t* p = visual_row(ncv, py) + px;
      // A pixel can be pushed by several neighbours before its turn comes; once painted it no
      // longer matches and is skipped. The second test covers a fill with the colour already
      // there: without it painted pixels would still match and the loop would not end. Such a call
      // returns 0.
      if (*p != match || *p == rgba) {
        continue;
      }
      *p = rgba;
      ++filled;
      if (py > 0) {
        pending.emplace_back(py - 1, px);
      }
      if (py + 1 < ncv->pixy) {
        pending.emplace_back(py + 1, px);
      }
      if (px > 0) {
        pending.emplace_back(py, px - 1);
      }
      if (px + 1 < ncv->pixx) {
        pending.emplace_back(py, px + 1);
      }
    }
    return true;
  });
  if (!whole) {
    logerror("stopped after filling %d pixels", filled);
    return -1;
  }
  return filled;
}

// ==== the geometry ====

int gxvisual_geom_inner(const tinfo* ti, const gxvisual* ncv, const gxvisual_options* vopts,
                        gxvgeom* geom, const blitset** bset, unsigned* disppixy, unsigned* disppixx,
                        unsigned* outy, unsigned* outx, int* placey, int* placex) {
  // Either source may be missing, but not both. A visual alone yields its pixel size, terminal
  // data alone yields the blitter and its scale, and the two together yield the full geometry.
  if (ti == nullptr && ncv == nullptr) {
    logerror("got NULL for both sources");
    return -1;
  }
  const gxvisual_options zero{};
  if (vopts == nullptr) {
    vopts = &zero;
  } else {
    // Bits above the highest known flag lead to a warning and not to a failure, so such a call
    // goes on with the flags that are understood.
    if (vopts->flags >= GXVISUAL_OPTION_NOINTERPOLATE * 2) {
      logwarn("warning: unknown gxvisual options %016llx",
              static_cast<unsigned long long>(vopts->flags));
    }
    if ((vopts->flags & GXVISUAL_OPTION_CHILD_PLANE) && vopts->n == nullptr) {
      logerror("requested child plane with NULL n");
      return -1;
    }
    // The cast turns a negative value into a very large one, so a single comparison rejects both
    // ends of the range. The same trick serves the vertical alignment and the scaling mode.
    if ((vopts->flags & GXVISUAL_OPTION_HALIGN) &&
        static_cast<unsigned>(vopts->x) > GXALIGN_RIGHT) {
      logerror("bad x %d for horizontal alignment", vopts->x);
      return -1;
    }
    if ((vopts->flags & GXVISUAL_OPTION_VALIGN) &&
        static_cast<unsigned>(vopts->y) > GXALIGN_RIGHT) {
      logerror("bad y %d for vertical alignment", vopts->y);
      return -1;
    }
    if (static_cast<unsigned>(vopts->scaling) > GXSCALE_SCALE_HIRES) {
      logerror("bad scaling %d", vopts->scaling);
      return -1;
    }
  }
  if (ncv != nullptr) {
    geom->pixy = ncv->pixy;
    geom->pixx = ncv->pixx;
  }
  // Returns with the blitter and all the size outputs untouched, so a caller in this mode may use
  // nothing but the pixel size and what it initialised itself.
  if (ti == nullptr) {
    return 0;
  }
  const blitset* b = rgba_blitter_low(ti, vopts->scaling,
                                      !(vopts->flags & GXVISUAL_OPTION_NODEGRADE), vopts->blitter);
  if (b == nullptr) {
    logerror("couldn't get a blitter for %d", vopts->blitter);
    return -1;
  }
  *bset = b;
  geom->cdimy = ti->cellpixy;
  geom->cdimx = ti->cellpixx;
  geom->blitter = b->geom;
  const bool pixel = b->geom == GXBLIT_PIXEL;
  // The bitmap limits are filled in for the pixel blitter alone; with another blitter the record
  // keeps the values the caller put there.
  if (pixel) {
    geom->maxpixely = ti->sixel_maxy;
    geom->maxpixelx = ti->sixel_maxx;
  }
  geom->scaley = encoding_y_scale(ti, b);
  geom->scalex = encoding_x_scale(ti, b);
  if (ncv == nullptr) {
    return 0;
  }
  geom->begy = vopts->begy;
  geom->begx = vopts->begx;
  geom->leny = vopts->leny;
  geom->lenx = vopts->lenx;
  *placey = vopts->y;
  *placex = vopts->x;
  // This check has to precede both geometry branches, because it replaces lengths of 0 with real
  // ones. The branches divide by these lengths when they keep the aspect.
  if (check_visual_source(ncv, geom)) {
    return -1;
  }
  if (pixel) {
    return bitmap_geometry(ti, vopts, geom, disppixy, disppixx, outy, outx, placey, placex);
  }
  if (cell_geometry(ti, vopts, geom, placey, placex)) {
    return -1;
  }
  *disppixy = *outy = geom->rpixy;
  *disppixx = *outx = geom->rpixx;
  return 0;
}

extern "C" GXAPI int gxvisual_geom(const glyphane* gx, const gxvisual* ncv,
                                   const gxvisual_options* vopts, gxvgeom* geom) noexcept {
  if (geom == nullptr) {
    logerror("no geometry record");
    return -1;
  }
  // The public call reports through geom alone. These locals take the outputs that a blit would
  // need, and are dropped on return.
  const blitset* bset = nullptr;
  unsigned disppixy = 0, disppixx = 0, outy = 0, outx = 0;
  int placey = 0, placex = 0;
  return gxvisual_geom_inner(gx ? &gx->tcache : nullptr, ncv, vopts, geom, &bset, &disppixy,
                             &disppixx, &outy, &outx, &placey, &placex);
}

// ==== rendering ====

uint32_t* resize_bitmap(const uint32_t* src, int srows, int scols, size_t sstride, int drows,
                        int dcols, size_t dstride) {
  if (srows <= 0 || scols <= 0 || drows <= 0 || dcols <= 0 || dstride < size_t(dcols) * 4 ||
      sstride < size_t(scols) * 4) {
    logerror("can't scale %dx%d to %dx%d", srows, scols, drows, dcols);
    return nullptr;
  }
  const size_t bytes = buffer_bytes(drows, static_cast<int64_t>(dstride));
  if (bytes == 0) {
    return nullptr;
  }
  // The column map is allocated before the target buffer, so a failure here leaves nothing to
  // free. The exception is caught on the spot because callers expect null when memory runs out.
  std::vector<int> xmap;
  try {
    xmap.resize(static_cast<size_t>(dcols));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  auto* dst = static_cast<uint32_t*>(malloc(bytes));
  if (dst == nullptr) {
    return nullptr;
  }
  // The columns map the same way in all rows, so the map is worked out once and reused instead of
  // repeating the float arithmetic for every row.
  span_map(scols, dcols, xmap.data());
  // Rows as the columns: each source row fills the target rows its span covers; repeats
  // of a row are copies of the first.
  const float yrat = static_cast<float>(drows) / static_cast<float>(srows);
  const auto* srcbytes = reinterpret_cast<const uint8_t*>(src);
  auto* dstbytes = reinterpret_cast<uint8_t*>(dst);
  int dy = 0;
  for (int y = 0; y < srows && dy < drows; ++y) {
    const float ytarg = std::min(static_cast<float>(y + 1) * yrat, static_cast<float>(drows));
    const int first = dy;
    const auto* srow = reinterpret_cast<const uint32_t*>(srcbytes + size_t(y) * sstride);
    while (dy < drows && static_cast<float>(dy) < ytarg) {
      auto* drow = reinterpret_cast<uint32_t*>(dstbytes + size_t(dy) * dstride);
      // The first row of a span is built pixel by pixel through the map, and the others are copied
      // from it. Scaling 2 rows to 5, target row 0 is built and rows 1 and 2 copy it, then row 3
      // is built and row 4 copies that.
      if (dy == first) {
        for (int dx = 0; dx < dcols; ++dx) {
          drow[dx] = srow[xmap[static_cast<size_t>(dx)]];
        }
      } else {
        memcpy(drow, dstbytes + size_t(first) * dstride, size_t(dcols) * 4);
      }
      ++dy;
    }
  }
  // Single precision may end the last span a hair short: the last row covers the rest.
  for (; dy < drows; ++dy) {
    memcpy(dstbytes + size_t(dy) * dstride, dstbytes + size_t(dy - 1) * dstride, size_t(dcols) * 4);
  }
  return dst;
}

int rgba_blit_dispatch(gxplane* n, const blitset* bset, int linesize, const void* data, int rows,
                       int cols, const blitterargs* bargs) {
  if (bset->blit == nullptr) {
    logerror("blitter %s has no function", bset->name);
    return -1;
  }
  return bset->blit(n, linesize, data, rows, cols, bargs);
}

int gxvisual_blit_internal(const gxvisual* ncv, int rows, int cols, gxplane* n, const blitset* bset,
                           const blitterargs* bargs) {
  // The media library's blit scales and draws in a single call, so nothing below runs when it is
  // used. Asking for no interpolation forces the core's nearest-neighbour path even with the
  // library installed.
  if (!(bargs->flags & GXVISUAL_OPTION_NOINTERPOLATE) &&
      visual_implementation.visual_blit != nullptr) {
    const int r =
        visual_implementation.visual_blit(const_cast<gxvisual*>(ncv), static_cast<unsigned>(rows),
                                          static_cast<unsigned>(cols), n, bset, bargs);
    return r < 0 ? -1 : 0;
  }
  // The upper bound on the stride is there because the blitters take the line size as an int. The
  // lower bound keeps reads of a full row inside that row.
  if (ncv->data == nullptr || ncv->rowstride < size_t{ncv->pixx} * 4 || ncv->rowstride > INT_MAX) {
    logerror("visual's rows are shorter than its width");
    return -1;
  }
  // The source rectangle, checked by the geometry to lie inside the visual.
  if (bargs->begy < 0 || bargs->begx < 0 || bargs->leny <= 0 || bargs->lenx <= 0 ||
      int64_t{bargs->begy} + bargs->leny > ncv->pixy ||
      int64_t{bargs->begx} + bargs->lenx > ncv->pixx) {
    logerror("source %d/%d %dx%d outside the visual", bargs->begy, bargs->begx, bargs->leny,
             bargs->lenx);
    return -1;
  }
  const auto stride = static_cast<int>(ncv->rowstride);
  // The visual's own buffer and the unchanged arguments go to the blitter, which therefore has to
  // apply begy and begx itself. The scaled path below differs in that the rectangle has already
  // been cut out.
  if (rows == bargs->leny && cols == bargs->lenx) {
    // Drawn at its own size, the rectangle needs no copy.
    return rgba_blit_dispatch(n, bset, stride, ncv->data, rows, cols, bargs) < 0 ? -1 : 0;
  }
  // Only the source rectangle is scaled; the blitter then reads the copy from its origin.
  const uint32_t* origin = visual_row(ncv, static_cast<unsigned>(bargs->begy)) + bargs->begx;
  if (cols > INT_MAX / 4) {
    return -1;
  }
  // The source step is still the visual's full stride, since origin points into the middle of its
  // buffer and the next row of the rectangle lies one full row further on. The copy is tightly
  // packed and released when the function returns.
  const pixel_buffer scaled = pixel_buffer_own(resize_bitmap(
      origin, bargs->leny, bargs->lenx, ncv->rowstride, rows, cols, size_t(cols) * 4));
  if (!scaled) {
    return -1;
  }
  // A copy is changed because the caller's arguments are const. Keeping the old origin would apply
  // the source offset twice and read outside the scaled buffer.
  blitterargs b = *bargs;
  b.begy = 0;
  b.begx = 0;
  b.leny = rows;
  b.lenx = cols;
  return rgba_blit_dispatch(n, bset, cols * 4, scaled.get(), rows, cols, &b) < 0 ? -1 : 0;
}

namespace {

// The blitter arguments of a geometry's source rectangle.
[[nodiscard]] blitterargs source_args(const gxvgeom* geom, uint64_t flags, uint32_t transcolor) {
  blitterargs b{};
  b.begy = static_cast<int>(geom->begy);
  b.begx = static_cast<int>(geom->begx);
  b.leny = static_cast<int>(geom->leny);
  b.lenx = static_cast<int>(geom->lenx);
  b.flags = flags;
  b.transcolor = transcolor;
  return b;
}

// Must pass before source_args and the renderers cast these unsigned values to int, where anything
// above INT_MAX would turn negative.
[[nodiscard]] bool rendered_fits_int(const gxvgeom* geom) {
  if (geom->rpixy > INT_MAX || geom->rpixx > INT_MAX || geom->begy > INT_MAX ||
      geom->begx > INT_MAX || geom->leny > INT_MAX || geom->lenx > INT_MAX) {
    logerror("%ux%u pixels are too many to draw", geom->rpixy, geom->rpixx);
    return false;
  }
  return true;
}

}  // namespace

gxplane* gxvisual_render_cells(const gxvisual* ncv, const blitset* bset, int placey, int placex,
                               const gxvgeom* geom, gxplane* n, uint64_t flags,
                               uint32_t transcolor) {
  if (!rendered_fits_int(geom)) {
    return nullptr;
  }
  blitterargs b = source_args(geom, flags, transcolor);
  // The placement goes into the cell member of the union u; the pixel renderer fills the pixel
  // member instead, so each renderer must match the kind of blitter it was given.
  b.u.cell.placey = placey;
  b.u.cell.placex = placex;
  if (gxvisual_blit_internal(ncv, static_cast<int>(geom->rpixy), static_cast<int>(geom->rpixx), n,
                             bset, &b)) {
    return nullptr;
  }
  return n;
}

gxplane* gxvisual_render_pixels(glyphane* gx, const gxvisual* ncv, const blitset* bset, int placey,
                                int placex, const gxvgeom* geom, gxplane* n, uint64_t flags,
                                uint32_t transcolor, unsigned pxoffy, unsigned pxoffx) {
  const tinfo* ti = &gx->tcache;
  if (!rendered_fits_int(geom) || geom->rcelly > INT_MAX || geom->rcellx > INT_MAX) {
    return nullptr;
  }
  const auto rows = static_cast<int>(geom->rcelly);
  const auto cols = static_cast<int>(geom->rcellx);
  const uint64_t count = uint64_t{geom->rcelly} * geom->rcellx;
  sprixel* s = nullptr;
  // A plane that already carries a bitmap has its sprixel recycled, and the matrix is kept if the
  // cell size is unchanged. With a different size the matrix is rebuilt, since its length is rows
  // times columns of the bitmap.
  if (n->sprite != nullptr) {
    s = sprixel_recycle(n);
    if (s == nullptr) {
      destroy_tam(n);
      return nullptr;
    }
    n->sprite = s;
    if (s->dimy != geom->rcelly || s->dimx != geom->rcellx) {
      destroy_tam(n);
      n->tam = create_tam(rows, cols);
      s->dimy = geom->rcelly;
      s->dimx = geom->rcellx;
    }
  } else {
    s = sprixel_alloc(ti, n, rows, cols);
    if (s == nullptr) {
      return nullptr;
    }
    n->sprite = s;
    destroy_tam(n);
    n->tam = create_tam(rows, cols);
  }
  // Covers both branches above. The sprixel is attached to the plane by now, so a missing matrix
  // has to go through drop_bitmap and not through a bare return.
  if (n->tam == nullptr) {
    drop_bitmap(n, s, count);
    return nullptr;
  }
  // From here until the plane takes the bitmap's size, its matrix holds count entries.
  blitterargs b = source_args(geom, flags, transcolor);
  b.u.pixel.colorregs = ti->color_registers;
  b.u.pixel.spx = s;
  b.u.pixel.pxoffy = static_cast<int>(pxoffy);
  b.u.pixel.pxoffx = static_cast<int>(pxoffx);
  if (gxvisual_blit_internal(ncv, static_cast<int>(geom->rpixy), static_cast<int>(geom->rpixx), n,
                             bset, &b)) {
    drop_bitmap(n, s, count);
    return nullptr;
  }
  // The place the plane ends at, relative to its parent: aligned, or moved by the placement.
  const gxplane* parent = n->boundto;
  int y = 0;
  int x = 0;
  gxplane_yx(n, &y, &x);  // relative to the parent (absolute for a root)
  bool ok = true;
  // An alignment replaces the plane's column with one computed from the bitmap's pixel width,
  // while a plain placement is a shift relative to where the plane already is: a plane at column
  // 10 with placex 3 ends at 13.
  if (flags & GXVISUAL_OPTION_HALIGN) {
    x = bitmap_align(placex, parent->lenx, ti->cellpixx, geom->rpixx, x, &ok);
  } else {
    x += placex;
  }
  if (flags & GXVISUAL_OPTION_VALIGN) {
    y = bitmap_align(placey, parent->leny, ti->cellpixy, geom->rpixy, y, &ok);
  } else {
    y += placey;
  }
  if (!ok) {
    logerror("bitmap of %ux%u pixels can't be aligned in %ux%u cells", geom->rpixy, geom->rpixx,
             parent->leny, parent->lenx);
    drop_bitmap(n, s, count);
    return nullptr;
  }
  // Resizing or moving a plane hides its bitmap and reshapes its matrix: both are held apart
  // meanwhile.
  tament* tam = n->tam;
  // Nulling both pointers keeps the resize and the move from touching them. From here on the local
  // tam is the sole reference in this function, so each way out has to put it back on the plane.
  n->tam = nullptr;
  n->sprite = nullptr;
  // The kept area can't be larger than either the old plane or the new size. A plane of 10 x 40
  // cells taking a bitmap of 5 x 50 keeps 5 x 40 and grows to 5 x 50.
  const unsigned keepy = std::min(n->leny, s->dimy);
  const unsigned keepx = std::min(n->lenx, s->dimx);
  if (gxplane_resize(n, 0, 0, keepy, keepx, 0, 0, s->dimy, s->dimx) != 0 ||
      gxplane_move_yx(n, y, x) != 0) {
    // The matrix returns to the plane first because drop_bitmap frees it from there; otherwise it
    // would leak.
    n->tam = tam;
    drop_bitmap(n, s, count);
    return nullptr;
  }
  n->tam = tam;
  n->sprite = s;
  return n;
}

extern "C" GXAPI gxplane* gxvisual_blit(glyphane* gx, gxvisual* ncv,
                                        const gxvisual_options* vopts) noexcept {
  if (gx == nullptr || ncv == nullptr) {
    logerror("needs a context and a visual");
    return nullptr;
  }
  const gxvisual_options zero{};
  if (vopts == nullptr) {
    vopts = &zero;
  }
  gxvgeom geom{};
  const blitset* bset = nullptr;
  unsigned disppixy = 0, disppixx = 0, outy = 0, outx = 0;
  int placey = 0, placex = 0;
  if (gxvisual_geom_inner(&gx->tcache, ncv, vopts, &geom, &bset, &disppixy, &disppixx, &outy, &outx,
                          &placey, &placex)) {
    return nullptr;
  }
  const uint64_t flags = vopts->flags;
  // The added bit makes an enabled key non-zero even for black: a transcolor of 0 becomes
  // 0x1000000, which the blitters can tell from the 0 passed when the option is off.
  const uint32_t transcolor =
      (flags & GXVISUAL_OPTION_TRANSCOLOR) ? (vopts->transcolor | 0x1000000u) : 0;
  const bool pixel = bset->geom == GXBLIT_PIXEL;
  gxplane* n = vopts->n;
  gxplane* made = nullptr;
  // Without a plane, or when a child is requested, the bitmap or cells get a plane of exactly the
  // computed cell size. It is remembered in made so that a failed draw can remove it again.
  if (n == nullptr || (flags & GXVISUAL_OPTION_CHILD_PLANE)) {
    gxplane_options nopts{};
    nopts.y = placey;
    nopts.x = placex;
    nopts.rows = geom.rcelly;
    nopts.cols = geom.rcellx;
    nopts.name = pixel ? "bmap" : "cvis";
    if (flags & GXVISUAL_OPTION_HALIGN) {
      nopts.flags |= GXPLANE_OPTION_HALIGN;
      nopts.x = vopts->x;
    }
    if (flags & GXVISUAL_OPTION_VALIGN) {
      nopts.flags |= GXPLANE_OPTION_VALIGN;
      nopts.y = vopts->y;
    }
    // A given plane becomes the parent of the new one; without one the new plane is the root of a
    // pile of its own.
    made = n ? gxplane_create(n, &nopts) : gxpile_create(gx, &nopts);
    if (made == nullptr) {
      return nullptr;
    }
    n = made;
    // The blit draws from the new plane's origin; a bitmap keeps its alignment to place the
    // plane by its pixels.
    placey = pixel && (flags & GXVISUAL_OPTION_VALIGN) ? vopts->y : 0;
    placex = pixel && (flags & GXVISUAL_OPTION_HALIGN) ? vopts->x : 0;
  }
  gxplane* drawn =
      pixel ? gxvisual_render_pixels(gx, ncv, bset, placey, placex, &geom, n, flags, transcolor,
                                     vopts->pxoffy, vopts->pxoffx)
            : gxvisual_render_cells(ncv, bset, placey, placex, &geom, n, flags, transcolor);
  // A plane made by this call would be unreachable for the caller after a failure, so it is
  // destroyed. A plane the caller passed in is left to the caller.
  if (drawn == nullptr && made != nullptr) {
    (void)gxplane_destroy(made);
  }
  return drawn;
}

// ==== transforms ====

extern "C" GXAPI int gxvisual_resize_noninterpolative(gxvisual* ncv, int rows, int cols) noexcept {
  if (ncv == nullptr || !visual_size_ok(rows, cols)) {
    return -1;
  }
  if (ncv->data == nullptr || ncv->rowstride < size_t{ncv->pixx} * 4 || ncv->pixy > INT_MAX ||
      ncv->pixx > INT_MAX) {
    logerror("visual's rows are shorter than its width");
    return -1;
  }
  const int stride = pad_for_image(cols * 4, cols);
  if (stride < 0) {
    return -1;
  }
  // The new buffer is complete before the old one is released, so a failure up to this point
  // leaves the visual as it was.
  uint32_t* fresh =
      resize_bitmap(ncv->data, static_cast<int>(ncv->pixy), static_cast<int>(ncv->pixx),
                    ncv->rowstride, rows, cols, static_cast<size_t>(stride));
  if (fresh == nullptr) {
    return -1;
  }
  // Frees the old buffer if the visual owned it, and takes ownership of the new one even if the
  // old pixels belonged to the caller. Size and stride must follow before anything reads the
  // pixels, and the seeding comes last so that it sees a consistent record.
  gxvisual_set_data(ncv, fresh, true);
  ncv->pixy = static_cast<unsigned>(rows);
  ncv->pixx = static_cast<unsigned>(cols);
  ncv->rowstride = static_cast<unsigned>(stride);
  gxvisual_details_seed(ncv);
  return 0;
}

extern "C" GXAPI int gxvisual_resize(gxvisual* ncv, int rows, int cols) noexcept {
  if (ncv == nullptr || !visual_size_ok(rows, cols)) {
    return -1;
  }
  if (visual_implementation.visual_resize == nullptr) {
    return gxvisual_resize_noninterpolative(ncv, rows, cols);
  }
  return visual_implementation.visual_resize(ncv, static_cast<unsigned>(rows),
                                             static_cast<unsigned>(cols))
             ? -1
             : 0;
}

int gxvisual_bounding_box(const gxvisual* ncv, int* leny, int* lenx, int* offy, int* offx) {
  // The start values stand for nothing found: top stays -1 for a visual without data or with all
  // pixels zero. Non-zero pixels at (2, 3) and (4, 7) give offsets 2 and 3, a height of 3, a width
  // of 5 and an area of 15.
  int64_t top = -1, bottom = -1, left = INT64_MAX, right = -1;
  for (unsigned y = 0; ncv->data != nullptr && y < ncv->pixy; ++y) {
    const uint32_t* row = visual_row(ncv, y);
    for (unsigned x = 0; x < ncv->pixx; ++x) {
      // The whole word is tested, so a pixel with colour but zero alpha still counts as part of
      // the picture.
      if (row[x] != 0) {
        if (top < 0) {
          top = y;
        }
        bottom = y;
        left = std::min<int64_t>(left, x);
        right = std::max<int64_t>(right, x);
      }
    }
  }
  if (top < 0) {
    *leny = *lenx = *offy = *offx = 0;
    return 0;
  }
  *offy = static_cast<int>(top);
  *offx = static_cast<int>(left);
  *leny = static_cast<int>(bottom - top + 1);
  *lenx = static_cast<int>(right - left + 1);
  return *leny * *lenx;
}

namespace {

// Rotates (y, x) by the angle whose sine and cosine are s and c, rounding half away from 0.
void rotate_point(int* y, int* x, double s, double c) {
  // Both results are computed before either is stored, because the second still needs the old x.
  // With s = 1 and c = 0, the point y = 0, x = 2 moves to y = 2, x = 0.
  const double px = *x * c - *y * s;
  const double py = *x * s + *y * c;
  *x = static_cast<int>(std::lround(px));
  *y = static_cast<int>(std::lround(py));
}

// The box of leny x lenx rotated about its centre: its new size, and in offy, offx where
// its top left lies relative to the centre.
void rotate_bounding_box(double s, double c, int* leny, int* lenx, int* offy, int* offx) {
  // A box 3 high and 5 wide reaches from -1 to 1 and from -2 to 2 around its centre. With s = 1
  // and c = 0 it becomes 5 high and 3 wide, with offsets -2 and -1. For an even length the centre
  // is the lower of the two middle pixels, so a width of 4 reaches from -1 to 2.
  const int d = (*lenx - 1) / 2;
  const int f = (*leny - 1) / 2;
  int miny = INT_MAX, maxy = INT_MIN, minx = INT_MAX, maxx = INT_MIN;
  for (const int cx : {-d, *lenx - d - 1}) {
    for (const int cy : {-f, *leny - f - 1}) {
      // Corners go through the same rounding function as the pixels later do, so the size of the
      // box agrees with where the outermost pixels land.
      int y = cy;
      int x = cx;
      rotate_point(&y, &x, s, c);
      miny = std::min(miny, y);
      maxy = std::max(maxy, y);
      minx = std::min(minx, x);
      maxx = std::max(maxx, x);
    }
  }
  *offy = miny;
  *offx = minx;
  *leny = maxy - miny + 1;
  *lenx = maxx - minx + 1;
}

}  // namespace

extern "C" GXAPI int gxvisual_rotate(gxvisual* ncv, double rads) noexcept {
  if (ncv == nullptr) {
    return -1;
  }
  // The sine and cosine of an infinite or undefined angle are not numbers, and rounding them to
  // coordinates would have no defined result.
  if (!std::isfinite(rads)) {
    logerror("can't rotate by %f", rads);
    return -1;
  }
  if (ncv->rowstride < size_t{ncv->pixx} * 4) {
    logerror("visual's rows are shorter than its width");
    return -1;
  }
  // Rows count downwards, so the angle is negated to make positive angles turn counter-clockwise
  // on screen. For a quarter turn s is -1, and a pixel one column right of the centre goes to one
  // row above it.
  const double s = sin(-rads);
  const double c = cos(-rads);
  int bby = 0, bbx = 0, bboffy = 0, bboffx = 0;
  // Zero pixels around the picture are left out of the rotation, so the result is as small as the
  // turned content allows. A visual without data has an area of 0 and fails here as well, before
  // its pixels are read.
  if (gxvisual_bounding_box(ncv, &bby, &bbx, &bboffy, &bboffx) <= 0) {
    logerror("Couldn't find a bounding box");
    return -1;
  }
  // The pixels turn about the box's own centre, the point the rotated box is built around.
  const int centy = bboffy + (bby - 1) / 2;
  const int centx = bboffx + (bbx - 1) / 2;
  int leny = bby, lenx = bbx, offy = 0, offx = 0;
  rotate_bounding_box(s, c, &leny, &lenx, &offy, &offx);
  if (leny <= 0 || lenx <= 0 || lenx > INT_MAX / 4) {
    logerror("Couldn't rotate the visual (%d, %d, %d, %d)", leny, lenx, offy, offx);
    return -1;
  }
  const size_t bytes = buffer_bytes(leny, int64_t{lenx} * 4);
  // The buffer starts zeroed because the loop writes just the positions that source pixels map to;
  // the corners around a tilted picture stay transparent black.
  auto* fresh = bytes ? static_cast<uint32_t*>(calloc(1, bytes)) : nullptr;
  if (fresh == nullptr) {
    return -1;
  }
  for (int y = bboffy; y < bboffy + bby; ++y) {
    const uint32_t* row = visual_row(ncv, static_cast<unsigned>(y));
    for (int x = bboffx; x < bboffx + bbx; ++x) {
      int ty = y - centy;
      int tx = x - centx;
      rotate_point(&ty, &tx, s, c);
      // Coordinates relative to the centre can be negative, and subtracting the box's top left
      // makes them indices from 0. With offy = -2, a pixel two rows below the centre lands in row
      // 4.
      ty -= offy;
      tx -= offx;
      if (ty >= 0 && ty < leny && tx >= 0 && tx < lenx) {
        fresh[static_cast<size_t>(ty) * static_cast<size_t>(lenx) + static_cast<size_t>(tx)] =
            row[x];
      }
    }
  }
  // The old pixels are released here at the earliest, since the loop above reads them while it
  // fills the new buffer.
  gxvisual_set_data(ncv, fresh, true);
  ncv->pixy = static_cast<unsigned>(leny);
  ncv->pixx = static_cast<unsigned>(lenx);
  ncv->rowstride = static_cast<unsigned>(lenx) * 4;
  gxvisual_details_seed(ncv);
  return 0;
}

// ==== streaming ====

extern "C" GXAPI int gxvisual_simple_streamer(gxvisual* ncv, gxvisual_options* vopts,
                                              const struct timespec* tspec, void* curry) noexcept {
  if (vopts == nullptr || vopts->n == nullptr) {
    logerror("needs options with a plane");
    return -1;
  }
  glyphane* gx = gxplane_glyphane(vopts->n);
  if (gx == nullptr) {
    return -1;
  }
  // Only the subtitle made here is ever destroyed: every other plane is the caller's.
  gxplane* subtitle = nullptr;
  // Here curry is the plane that subtitles hang from, and null means none are wanted. The subtitle
  // is made before rendering so that it can be part of this frame; failing to get one is not an
  // error.
  if (curry != nullptr) {
    subtitle = gxvisual_subtitle_plane(static_cast<gxplane*>(curry), ncv);
  }
  int ret = 0;
  gxplane* stdn = glyphane_stdplane(gx);
  // Renders and rasterizes the pile of the standard plane, whichever plane the options name:
  // vopts->n serves just to find the context.
  if (gxpile_render(stdn) != 0 || gxpile_rasterize(stdn) != 0) {
    ret = -1;
  }
  // The frame goes out first and the wait follows, so the time is how long the frame stays up.
  // Without a time the function returns at once.
  if (ret == 0 && tspec != nullptr) {
    int r = 0;
    // The deadline is absolute, so a sleep broken off by a signal can be restarted with the same
    // value and doesn't get longer. The function returns its error code directly and doesn't set
    // errno, hence the use of r.
    while ((r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, tspec, nullptr)) == EINTR) {
    }
    if (r != 0) {
      logerror("couldn't sleep until the frame's time (%s)", strerror(r));
      ret = -1;
    }
  }
  // Reached after a failure too, so a subtitle doesn't outlive its frame or pile up from one frame
  // to the next.
  if (subtitle != nullptr) {
    (void)gxplane_destroy(subtitle);
  }
  return ret;
}
