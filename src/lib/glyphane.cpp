// glyphane.cpp: the context, its planes and their cells; the logging sink.
#include <cstdarg>
#include <cstdio>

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
