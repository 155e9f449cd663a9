// shim.cpp: the media library's operation table and its two exported start-up entry points,
// which install the table in the core and then start a context exactly as the core does.
#include <glyphane/direct.h>
#include <glyphane/glyphane.h>

#include "oiio.h"

const gxvisual_implementation local_visual_implementation = {
    .visual_init = oiio_init,
    .visual_printbanner = oiio_printbanner,
    .visual_blit = oiio_blit,
    .visual_create = oiio_create,
    .visual_from_file = oiio_from_file,
    .visual_details_seed = oiio_details_seed,
    .visual_decode = oiio_decode,
    .visual_decode_loop = oiio_decode_loop,
    .visual_stream = oiio_stream,
    .visual_subtitle = nullptr,  // no subtitles: only images are decoded
    .rowalign = 0,
    .visual_resize = oiio_resize,
    .visual_destroy = oiio_destroy,
    .canopen_images = true,
    .canopen_videos = false,
};

void oiio_install(void) { visual_implementation = local_visual_implementation; }

// ==== exported ====

// The table goes in before the core starts, so that its start-up already calls the media
// library's init and banner line; a failed start-up leaves it installed.
extern "C" GXAPI glyphane* glyphane_init(const glyphane_options* opts, FILE* fp) noexcept {
  oiio_install();
  return glyphane_core_init(opts, fp);
}

extern "C" GXAPI gxdirect* gxdirect_init(const char* termtype, FILE* fp, uint64_t flags) noexcept {
  oiio_install();
  return gxdirect_core_init(termtype, fp, flags);
}
