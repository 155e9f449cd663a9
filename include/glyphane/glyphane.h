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
