// gxstart.h: how the bindings and the programs start a full context: through the media
// library (glyphane_init) when the build has one, else through the core alone.
#pragma once

#include <glyphane/glyphane.h>
#include <stdio.h>

static inline glyphane* gx_start_context(const glyphane_options* opts, FILE* fp) {
#ifdef GX_WITH_MEDIA
  return glyphane_init(opts, fp);
#else
  return glyphane_core_init(opts, fp);
#endif
}
