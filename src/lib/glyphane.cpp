// glyphane.cpp: the context, its planes and their cells; the logging sink.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "logging.h"

int loglevel = GXLOGLEVEL_SILENT;

// ==== exported ====

extern "C" GXAPI int gxlog(const char* fmt, ...) {
  va_list va;
  va_start(va, fmt);
  const int r = vfprintf(stderr, fmt, va);
  va_end(va);
  return r;
}

extern "C" GXAPI int gxcell_load(gxplane* n, gxcell* c, const char* gcluster) {
  return c ? cell_load(n, c, gcluster) : -1;
}

extern "C" GXAPI void gxcell_release(gxplane* n, gxcell* c) {
  if (c != nullptr) {
    cell_release_pool(n ? &n->pool : nullptr, c);
  }
}

extern "C" GXAPI int gxcell_duplicate(gxplane* n, gxcell* targ, const gxcell* c) {
  if (targ == nullptr || c == nullptr) {
    return -1;
  }
  if (targ == c) {
    return 0; // already a copy of itself; releasing first would lose a pooled text
  }
  egcpool* pool = n ? &n->pool : nullptr;
  cell_release_pool(pool, targ);
  targ->stylemask = c->stylemask;
  targ->channels = c->channels;
  if (cell_simple_p(c)) {
    targ->gcluster = c->gcluster;
    targ->width = c->width;
    return 0;
  }
  // The source text lives in this same pool: stashing copies it before any growth moves it.
  const char* egc = egcpool_extended_gcluster(pool, c);
  const int offset = pool ? egcpool_stash(pool, egc, strlen(egc)) : -1;
  if (offset < 0) {
    logerror("Failed duplicating cell");
    return -1;
  }
  targ->gcluster = CELL_POOLED_MARK + static_cast<uint32_t>(offset);
  targ->width = c->width;
  return 0;
}

extern "C" GXAPI const char* gxcell_extended_gcluster(const gxplane* n, const gxcell* c) {
  return c ? cell_extended_gcluster(n, c) : "";
}
