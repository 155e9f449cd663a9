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

/* ==== terminal capabilities ==== */

/* ==== mouse ==== */

/* ==== platform names ==== */

#ifdef __cplusplus
}
#endif

#endif
