// oiio-indep.cpp: the media operations that need no OpenImageIO: a new visual with its media
// state, handing scaled pixels to a blitter, and playing a visual's frames through the core's
// geometry, blit and streamer. Decoding and scaling live in oiio.cpp.
#include <new>

#include "blitset.h"
#include "oiio.h"

gxvisual* oiio_create(void) {
  // Allocated as the core allocates visuals, so that either side may free one.
  auto* ncv = new (std::nothrow) gxvisual{};
  if (ncv == nullptr) {
    return nullptr;
  }
  ncv->details = oiio_details_init();
  if (ncv->details == nullptr) {
    delete ncv;
    return nullptr;
  }
  return ncv;
}

int oiio_blit_dispatch(gxplane* n, const blitset* bset, int linesize, const void* data, int leny,
                       int lenx, const blitterargs* bargs) {
  if (bset->blit == nullptr) {
    return -1;
  }
  return bset->blit(n, linesize, data, leny, lenx, bargs) < 0 ? -1 : 0;
}

int oiio_stream(glyphane* gx, gxvisual* ncv, float timescale, gxstreamcb streamer,
                const gxvisual_options* vopts, void* curry) {
  (void)timescale;
  if (gx == nullptr || ncv == nullptr) {
    return -1;
  }
  if (streamer == nullptr) {
    streamer = gxvisual_simple_streamer;
  }
  gxvisual_options active = vopts ? *vopts : gxvisual_options{};
  gxplane* const given = active.n;
  int ret = 0;
  for (;;) {
    gxvgeom geom{};
    if (gxvisual_geom(gx, ncv, &active, &geom) != 0) {
      ret = -1;
      break;
    }
    active.blitter = geom.blitter;
    gxplane* drawn = gxvisual_blit(gx, ncv, &active);
    if (drawn == nullptr) {
      ret = -1;
      break;
    }
    if (drawn != active.n) {
      // The first frame made the stream's plane: every later frame is drawn into it, at its
      // origin, rather than into a new child of it at the caller's offsets.
      active.n = drawn;
      active.flags &= ~static_cast<uint64_t>(GXVISUAL_OPTION_CHILD_PLANE | GXVISUAL_OPTION_HALIGN |
                                             GXVISUAL_OPTION_VALIGN);
      active.y = 0;
      active.x = 0;
    }
    // The moment of the call: frames are paced by the streamer alone.
    const timespec now = monotonic_now();
    const int r = streamer(ncv, &active, &now, curry);
    if (r != 0) {
      ret = r;
      break;
    }
    const int d = oiio_decode(ncv);
    if (d != 0) {
      ret = d == 1 ? 0 : -1;
      break;
    }
  }
  if (active.n != given && active.n != nullptr) {
    (void)gxplane_destroy(active.n);
  }
  return ret;
}
