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

// ==== statistics ====

// A context's statistics under their own lock, shared with its input thread. The context
// creates the lock at start-up and destroys it at stop; nothing takes another lock while
// holding it.
struct gxsharedstats {
  pthread_mutex_t lock;
  gxstats s;
};

// The minimum fields after a reset, so that the first sample replaces them.
inline constexpr int64_t GXSTATS_MIN_SENTINEL = 0x4000000000000000ll;  // 2^62

// The update calls run under the statistics lock. Elapsed times are time1 - time0 on the
// monotonic clock, in nanoseconds; only a positive elapsed time is recorded.

// Counts a render and its time; returns the elapsed nanoseconds.
int64_t update_render_stats(const struct timespec* time1, const struct timespec* time0,
                            gxstats* stats);
// Records a rasterization's time (no count); returns the elapsed nanoseconds.
int64_t update_raster_stats(const struct timespec* time1, const struct timespec* time0,
                            gxstats* stats);
// Negative bytes: a failed write-out. Otherwise a write-out and its time.
void update_write_stats(const struct timespec* time1, const struct timespec* time0,
                        gxstats* stats, int64_t bytes);
// Adds a rasterized frame's size; negative bytes (a failed frame) are ignored.
void update_raster_bytes(gxstats* stats, int64_t bytes);
// Zeroes every field but fbbytes and planes, which describe the present; the four minimums
// become GXSTATS_MIN_SENTINEL.
void reset_stats(gxstats* stats);
// Folds the live record into the running totals: smaller minimums, larger maximums, sums of
// the counts, and the present fbbytes and planes. The live record is left as it was.
void stats_fold(gxstats* stashed, const gxstats* live);
// Writes the summary of the running totals to fp, each line opening with el (the terminal's
// erase-to-end-of-line escape; null or empty when it has none) and ending in "\r\n".
void summarize_stats_to(FILE* fp, const gxstats* stashed, const char* el);
