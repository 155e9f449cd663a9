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

#include "egcpool.h"

struct gxpile;
struct sprixel;
struct tament;

// A plane: a matrix of cells with a cursor, a place in its pile's z-order and binding tree,
// and the pool that holds its long clusters.
struct gxplane {
  gxcell* fb = nullptr;    // leny x lenx cells, one allocation
  int logrow = 0;          // logical row r is stored at matrix row (r + logrow) % leny
  unsigned x = 0, y = 0;   // the cursor (column, row)
  int absx = 0, absy = 0;  // absolute position of the top-left cell
  unsigned lenx = 0, leny = 0;
  egcpool pool{};          // long clusters of fb and basecell
  uint64_t channels = 0;   // current channel pair used by writes
  gxpile* pile = nullptr;
  gxplane* above = nullptr; // z-order neighbours; null at the top / the bottom
  gxplane* below = nullptr;
  gxplane* bnext = nullptr;   // next plane bound to the same parent (or next root of the pile)
  gxplane** bprev = nullptr;  // the link that points at this plane
  gxplane* blist = nullptr;   // first plane bound to this one; null when none
  gxplane* boundto = nullptr; // the parent; the plane itself for a root
  sprixel* sprite = nullptr;  // the bitmap drawn on this plane; null when none
  tament* tam = nullptr;      // per-cell bitmap state; null without a bitmap
  void* userptr = nullptr;    // the caller's
  int (*resizecb)(gxplane*) = nullptr; // called when the parent is resized; null: none
  gxcell basecell{};          // what empty cells show
  char* name = nullptr;       // owned; an empty string when none was given
  int halign = 0, valign = 0; // gxalign_e; 0 (GXALIGN_UNALIGNED) when placed by coordinates
  uint16_t stylemask = 0;     // current styles used by writes
  int margin_b = 0, margin_r = 0; // margins of a marginalized plane; 0 for others
  bool scrolling = false;     // output past the last row scrolls the plane
  bool fixedbound = false;    // the plane stays put when its parent scrolls
  void* widget = nullptr;     // the widget bound to this plane; null when none
  void (*wdestruct)(void*) = nullptr; // the widget's destructor, taking the widget
};

// Loads the first cluster of gcluster into c, a cell of n (as gxcell_load).
[[nodiscard]] inline int cell_load(gxplane* n, gxcell* c, const char* gcluster) {
  c->channels &= ~GXCHANNELS_NOBACKGROUND_MASK;
  int cols = 0;
  const int bytes = gcluster ? utf8_egc_len(gcluster, &cols) : -1;
  return cell_load_measured(n ? &n->pool : nullptr, c, gcluster, bytes, cols);
}

// The text of c, a cell of n (as gxcell_extended_gcluster).
[[nodiscard]] inline const char* cell_extended_gcluster(const gxplane* n, const gxcell* c) {
  return egcpool_extended_gcluster(n ? &n->pool : nullptr, c);
}
