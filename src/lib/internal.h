// internal.h: the core's private records (context, piles, planes, render vector, raster state)
// and the small stream helpers shared by every area of the library.
#pragma once

#include <glyphane/glyphane.h>

#include "fbuf.h"
#include "logging.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

// ==== stream helpers ====

// Flushes a stream. A stream already in error is flushed anyway, after saying so.
[[nodiscard]] inline int gxflush(FILE* out) {
  if (ferror(out)) {
    logerror("Not attempting a flush following error");
  }
  if (fflush(out) == EOF) {
    logerror("Unrecoverable error flushing io (%s)", strerror(errno));
    return -1;
  }
  return 0;
}

// Writes an escape to a stream, flushing it after when asked. A null escape (absent from the
// terminal description) is -1.
[[nodiscard]] inline int term_emit(const char* seq, FILE* out, bool flush) {
  if (seq == nullptr) {
    return -1;
  }
  if (fputs(seq, out) == EOF) {
    logerror("Error emitting %zub escape (%s)", strlen(seq), strerror(errno));
    return -1;
  }
  return flush ? gxflush(out) : 0;
}

// Writes an escape straight to a descriptor, bypassing any stream; a null escape is -1.
[[nodiscard]] inline int tty_emit(const char* seq, int fd) {
  if (seq == nullptr) {
    return -1;
  }
  return blocking_write(fd, seq, strlen(seq));
}
