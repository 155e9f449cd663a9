/* glyphane: fast, rich text-mode user interfaces on character terminals.
 * The core library's public interface. Compiles as C11 and as C++. */
#ifndef GLYPHANE_GLYPHANE_H
#define GLYPHANE_GLYPHANE_H

#include <stdint.h>
#include <stddef.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdarg.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Symbols of the shared library's interface; everything else stays hidden. */
#define GXAPI __attribute__((visibility("default")))
#define GXPRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

/* Records whose contents are private to the library. */
typedef struct glyphane glyphane;
typedef struct gxplane gxplane;
typedef struct gxpile gxpile;

/* ==== logging ==== */

/* Log levels: a message is written when the process-wide level is at or above its own. */
typedef enum {
  GXLOGLEVEL_SILENT = -1, /* nothing, not even panics */
  GXLOGLEVEL_PANIC = 0,   /* the program is about to die */
  GXLOGLEVEL_FATAL = 1,   /* a failure the library cannot recover from */
  GXLOGLEVEL_ERROR = 2,   /* a failed call, invalid arguments */
  GXLOGLEVEL_WARNING = 3, /* something surprising, handled */
  GXLOGLEVEL_INFO = 4,    /* useful facts about the terminal */
  GXLOGLEVEL_VERBOSE = 5,
  GXLOGLEVEL_DEBUG = 6,
  GXLOGLEVEL_TRACE = 7,
} gxloglevel_e;

/* The one logging sink: printf-style to standard error, no level test, no prefix.
 * Returns what vfprintf returns. */
GXAPI int gxlog(const char* fmt, ...) GXPRINTF(1, 2);

/* ==== channels, styles and cells ==== */

/* ==== statistics ==== */

/* What a context has done since its statistics were last reset. Counters are unsigned; the
 * minimum and maximum fields marked signed start from the sentinels noted. */
typedef struct gxstats {
  uint64_t renders;          /* successful renders */
  uint64_t writeouts;        /* successful write-outs of rasterized frames */
  uint64_t failed_renders;
  uint64_t failed_writeouts;
  uint64_t raster_bytes;     /* total bytes rasterized */
  int64_t raster_max_bytes;  /* largest frame; 0 after a reset */
  int64_t raster_min_bytes;  /* smallest frame; 2^62 after a reset, until the first frame */
  uint64_t render_ns;        /* render time, total */
  int64_t render_max_ns;     /* 0 after a reset */
  int64_t render_min_ns;     /* 2^62 after a reset, until the first render */
  uint64_t raster_ns;        /* rasterization time, total */
  int64_t raster_max_ns;     /* 0 after a reset */
  int64_t raster_min_ns;     /* 2^62 after a reset */
  uint64_t writeout_ns;      /* write-out time, total */
  int64_t writeout_max_ns;   /* 0 after a reset */
  int64_t writeout_min_ns;   /* 2^62 after a reset */
  uint64_t cellelisions;     /* cells skipped because unchanged */
  uint64_t cellemissions;    /* cells written */
  uint64_t fgelisions;       /* RGB foreground escapes skipped */
  uint64_t fgemissions;      /* RGB foreground escapes written */
  uint64_t bgelisions;       /* RGB background escapes skipped */
  uint64_t bgemissions;      /* RGB background escapes written */
  uint64_t defaultelisions;  /* default-colour escapes skipped */
  uint64_t defaultemissions; /* default-colour escapes written */
  uint64_t refreshes;        /* full refreshes */
  uint64_t sprixelemissions; /* bitmaps written */
  uint64_t sprixelelisions;  /* bitmaps skipped */
  uint64_t sprixelbytes;     /* bitmap bytes written */
  uint64_t appsync_updates;  /* frames wrapped in synchronized-update escapes */
  uint64_t input_errors;     /* input decoding errors */
  uint64_t input_events;     /* input events delivered */
  uint64_t hpa_gratuitous;   /* column moves written with the cursor already in the column */
  uint64_t fbbytes;          /* bytes of cell matrices allocated now; never reset */
  uint32_t planes;           /* planes alive now; never reset */
} gxstats;

/* A heap record for the statistics calls, not initialised; the caller frees it with free().
 * Null when memory runs out. */
GXAPI gxstats* glyphane_stats_alloc(void);

/* ==== number formatting ==== */

/* Buffer sizes for gxqprefix (steps of 1000) and gxbprefix (steps of 1024, with 'i'), NUL
 * included, and the columns the widest result takes: "1000.00K", or "999.99" and the
 * two-byte micro sign; "1024.00Ki". */
#define GXPREFIXCOLUMNS 8
#define GXPREFIXSTRLEN 9
#define GXBPREFIXCOLUMNS 9
#define GXBPREFIXSTRLEN 11

/* Writes val / decimal into buf (s bytes) as a short number with a prefix: "K" "M" "G" "T"
 * "P" "E" "Z" "Y" for each step of mult above one; "m", the micro sign U+00B5 (in UTF-8),
 * "n" "p" "f" "a" "z" "y" for each step below. With omitdec, a whole number of its unit is
 * written without decimals. A non-zero uprefix is appended when it fits ('i' gives "Ki").
 * Returns buf, or null (buf then holds "" when it has room) when decimal is 0 or above
 * UINT64_MAX / 10, mult is below 2, buf is null or s is 0, or the number does not fit. */
GXAPI char* gxnmetric(uint64_t val, size_t s, uint64_t decimal, char* buf, int omitdec,
                      uint64_t mult, int uprefix);

/* val / decimal with a decimal prefix; buf holds at least GXPREFIXSTRLEN bytes. */
static inline char* gxqprefix(uint64_t val, uint64_t decimal, char* buf, int omitdec) {
  return gxnmetric(val, GXPREFIXSTRLEN, decimal, buf, omitdec, 1000, 0);
}

/* val / decimal with a binary prefix ("Ki", "Mi", ...); buf holds GXBPREFIXSTRLEN bytes. */
static inline char* gxbprefix(uint64_t val, uint64_t decimal, char* buf, int omitdec) {
  return gxnmetric(val, GXBPREFIXSTRLEN, decimal, buf, omitdec, 1024, 'i');
}

/* ==== terminal capabilities ==== */

/* ==== mouse ==== */

/* ==== platform names ==== */

#ifdef __cplusplus
}
#endif

#endif
