// visual-details.h: the visual record, the media operation table through which the core
// reaches the media library, and the core's visual internals shared with that library: the
// dispatch, the blit geometry and the rendering steps. All of it lives in visual.cpp.
#pragma once

#include <ctime>

#include "internal.h"

struct blitset;
struct blitterargs;
struct gxvisual_details;  // the media library's state of a visual, opaque to the core

// A visual: pixy rows of rowstride bytes, each pixel 32 bits in memory order R, G, B, A.
// Pixel (y, x) is the word at y * (rowstride / 4) + x.
struct gxvisual {
  gxvisual_details* details = nullptr;  // null when made without the media table
  uint32_t* data = nullptr;             // null: no pixels
  unsigned pixx = 0, pixy = 0;          // size in pixels
  unsigned rowstride = 0;               // bytes from one row to the next, at least 4 * pixx
  bool owndata = false;                 // the visual frees data when it replaces or destroys it
};

// Replaces the visual's buffer, freeing the old one when owned and different.
inline void gxvisual_set_data(gxvisual* ncv, uint32_t* data, bool owned) {
  if (ncv->owndata && ncv->data != data) {
    free(ncv->data);
  }
  ncv->data = data;
  ncv->owndata = owned;
}

// The media operation table. The media library copies its own over the core's exported
// visual_implementation before a context starts; a program that starts the core directly
// runs with every slot empty, and each dispatcher then does what its comment says.
struct gxvisual_implementation {
  int (*visual_init)(int loglevel);     // empty: start-up succeeds
  void (*visual_printbanner)(fbuf* f);  // empty: no banner line
  // Scales and blits in one (empty: the core's nearest-neighbour scaling); 0 or -1.
  int (*visual_blit)(gxvisual* ncv, unsigned rows, unsigned cols, gxplane* n, const blitset* bset,
                     const blitterargs* barg);
  gxvisual* (*visual_create)(void);  // empty: a zeroed record
  gxvisual* (*visual_from_file)(const char* fname);
  void (*visual_details_seed)(gxvisual* ncv);  // told that data was replaced
  int (*visual_decode)(gxvisual* ncv);         // 0 a frame, 1 the end, -1 error
  int (*visual_decode_loop)(gxvisual* ncv);    // 0 a frame, 1 wrapped around, -1 error
  int (*visual_stream)(glyphane* gx, gxvisual* ncv, float timescale, gxstreamcb streamer,
                       const gxvisual_options* vopts, void* curry);
  gxplane* (*visual_subtitle)(gxplane* parent, const gxvisual* ncv);
  int rowalign;  // 0: rows are exactly 4 x width bytes
  int (*visual_resize)(gxvisual* ncv, unsigned rows, unsigned cols);  // 0 or -1
  void (*visual_destroy)(gxvisual* ncv);  // empty: the core frees the buffer and record
  bool canopen_images;
  bool canopen_videos;
};

// The core's one exported datum: all empty at load.
extern "C" GXAPI gxvisual_implementation visual_implementation;

// The media library's start-up at the given log level: its result, 0 without one.
[[nodiscard]] int gxvisual_init(int loglevel);

// The media library's line of the start-up banner; nothing without one.
void gxvisual_printbanner(fbuf* f);

// An empty visual (with the media library's details when it is installed), or null.
[[nodiscard]] gxvisual* gxvisual_create(void);

// Tells the media library that the visual's data was replaced.
void gxvisual_details_seed(gxvisual* ncv);

// The row stride of a new buffer of cols pixels, given the stride a caller supplied.
[[nodiscard]] int pad_for_image(int stride, int cols);

// The scaling modes that draw the source at its own pixel size, and those that keep its aspect.
[[nodiscard]] inline bool unscaled(gxscale_e s) {
  return s == GXSCALE_NONE || s == GXSCALE_NONE_HIRES;
}
[[nodiscard]] inline bool aspect_kept(gxscale_e s) {
  return s == GXSCALE_SCALE || s == GXSCALE_SCALE_HIRES;
}

// Fits leny x lenx pixels, keeping their aspect, into the available *dispy x *dispx.
void scale_visual(unsigned leny, unsigned lenx, unsigned* dispy, unsigned* dispx);

// Bitmap limits: the height within the largest sixel and rounded to the bitmap's row
// granularity (outy, what decides the cells), the width within the largest sixel.
void clamp_to_sixelmax(const tinfo* ti, unsigned* disppixy, unsigned* disppixx, unsigned* outy,
                       gxscale_e scaling);

// Validates the options and decides everything a blit does: the blitter row, the source
// rectangle, the rendered size in pixels (disppixy, disppixx) and cells, the pixel extent
// that decides the cell count (outy, outx) and the placement in cells. ti or ncv may be null
// (see gxvisual_geom). 0, or -1 with the reason logged.
[[nodiscard]] int gxvisual_geom_inner(const tinfo* ti, const gxvisual* ncv,
                                      const gxvisual_options* vopts, gxvgeom* geom,
                                      const blitset** bset, unsigned* disppixy, unsigned* disppixx,
                                      unsigned* outy, unsigned* outx, int* placey, int* placex);

// Scales the source rectangle of bargs to rows x cols (through the media library's blit
// when it has one and interpolation is allowed) and blits it onto n. 0 or -1.
[[nodiscard]] int gxvisual_blit_internal(const gxvisual* ncv, int rows, int cols, gxplane* n,
                                         const blitset* bset, const blitterargs* bargs);

// Draws the visual's scaled pixels as cells of n from (placey, placex); n, or null.
[[nodiscard]] gxplane* gxvisual_render_cells(const gxvisual* ncv, const blitset* bset, int placey,
                                             int placex, const gxvgeom* geom, gxplane* n,
                                             uint64_t flags, uint32_t transcolor);

// Draws the visual as a bitmap carried by n, then gives n exactly the bitmap's cells at its
// place: aligned within its parent under the alignment flags (placey and placex then hold
// the gxalign_e), else moved by (placey, placex). n, or null with the bitmap given up.
[[nodiscard]] gxplane* gxvisual_render_pixels(glyphane* gx, const gxvisual* ncv,
                                              const blitset* bset, int placey, int placex,
                                              const gxvgeom* geom, gxplane* n, uint64_t flags,
                                              uint32_t transcolor, unsigned pxoffy,
                                              unsigned pxoffx);

// Calls the row's blit function on rows x cols pixels; its result.
[[nodiscard]] int rgba_blit_dispatch(gxplane* n, const blitset* bset, int linesize,
                                     const void* data, int rows, int cols,
                                     const blitterargs* bargs);

// Nearest-neighbour scaling of srows x scols pixels (sstride bytes a row) into a new buffer
// of drows x dcols (dstride bytes a row). Null on bad sizes or when memory runs out.
[[nodiscard]] uint32_t* resize_bitmap(const uint32_t* src, int srows, int scols, size_t sstride,
                                      int drows, int dcols, size_t dstride);

// The smallest rectangle holding every non-zero pixel: its area, 0 (all four outputs 0)
// when there is none.
int gxvisual_bounding_box(const gxvisual* ncv, int* leny, int* lenx, int* offy, int* offx);
