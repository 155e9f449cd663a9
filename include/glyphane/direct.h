/* direct.h: direct mode: styled text, cursor motion, boxes, line input and images written in
 * line with the terminal's normal, scrolling output, without planes of the caller's and
 * without the alternate screen. Compiles as C11 and as C++. */
#ifndef GLYPHANE_DIRECT_H
#define GLYPHANE_DIRECT_H

#include <glyphane/glyphane.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A direct-mode context; its contents are private to the library. */
typedef struct gxdirect gxdirect;

/* A direct-mode image source is a visual; a rendered frame is a plane of its own, outside
 * every pile, that gxdirect_raster_frame writes and frees. */
struct gxvisual;
struct gxvisual_options;
struct gxvgeom;
typedef struct gxvisual gxdirectf;
typedef struct gxplane gxdirectv;

/* ==== the context ==== */

/* Start-up flags. Bits above 0x20 are warned about and ignored. */
#define GXDIRECT_OPTION_KEEP_LOCALE 0x0001ull  /* leave the program's locale alone */
#define GXDIRECT_OPTION_NO_CBREAK 0x0002ull    /* accepted; input stays unbuffered for replies */
#define GXDIRECT_OPTION_DRAIN_INPUT 0x0004ull  /* input is discarded: gxdirect_get fails */
#define GXDIRECT_OPTION_NO_QUIT_SIGS 0x0008ull /* no handlers for SIGINT, SIGQUIT, SIGTERM... */
#define GXDIRECT_OPTION_LOG_WARNINGS 0x0010ull /* log level warning */
#define GXDIRECT_OPTION_LOG_TRACE 0x0020ull    /* log level trace (over LOG_WARNINGS) */

/* Starts direct mode on fp (NULL: the standard output), which must be a terminal, as must
 * the standard input. termtype (may be NULL) is exported as TERM. Nothing on the screen
 * changes. NULL when the terminal cannot be used (the reason logged) or another context is
 * live. */
GXAPI gxdirect* gxdirect_core_init(const char* termtype, FILE* fp, uint64_t flags) GX_NOEXCEPT;
/* The same from the media library (libglyphane), which first installs its media table, so
 * that images can come from files. The table stays installed when start-up fails. */
GXAPI gxdirect* gxdirect_init(const char* termtype, FILE* fp, uint64_t flags) GX_NOEXCEPT;

/* Puts the terminal back as start-up found it and frees the context. 0, or -1 when a step
 * failed (every step is still taken). NULL gives 0. */
GXAPI int gxdirect_stop(gxdirect* gx) GX_NOEXCEPT;

/* ==== queries (none writes to the terminal) ==== */

/* The terminal's size in cells: 80 columns and 24 rows without a terminal. */
GXAPI unsigned gxdirect_dim_x(gxdirect* gx) GX_NOEXCEPT;
GXAPI unsigned gxdirect_dim_y(gxdirect* gx) GX_NOEXCEPT;
GXAPI unsigned gxdirect_palette_size(const gxdirect* gx) GX_NOEXCEPT;
GXAPI uint16_t gxdirect_supported_styles(const gxdirect* gx) GX_NOEXCEPT;
/* The terminal's name and version as a new string the caller frees; NULL on failure. */
GXAPI char* gxdirect_detected_terminal(const gxdirect* gx) GX_NOEXCEPT;
GXAPI const gxcapabilities* gxdirect_capabilities(const gxdirect* gx) GX_NOEXCEPT;
GXAPI bool gxdirect_canutf8(const gxdirect* gx) GX_NOEXCEPT;
GXAPI bool gxdirect_canget_cursor(const gxdirect* gx) GX_NOEXCEPT;
/* 1 when the terminal draws pixel graphics, else 0. */
GXAPI int gxdirect_check_pixel_support(const gxdirect* gx) GX_NOEXCEPT;
/* The styles and the channel pair last put into effect. */
GXAPI uint16_t gxdirect_styles(const gxdirect* gx) GX_NOEXCEPT;
GXAPI uint64_t gxdirect_channels(const gxdirect* gx) GX_NOEXCEPT;
/* Flushes the output stream; 0 or -1. */
GXAPI int gxdirect_flush(const gxdirect* gx) GX_NOEXCEPT;

/* ==== input ==== */

/* The next input event's id, as glyphane_get: GXKEY_EOF after the input ended, 0 when the
 * absolute deadline absdl (monotonic clock; NULL: none) passes, (uint32_t)-1 on error and
 * while input is drained. ni (may be NULL) receives the event. */
GXAPI uint32_t gxdirect_get(gxdirect* gx, const struct timespec* absdl, gxinput* ni) GX_NOEXCEPT;

/* No readiness descriptor is offered: -1. */
GXAPI int gxdirect_inputready_fd(gxdirect* gx) GX_NOEXCEPT;

static inline uint32_t gxdirect_get_blocking(gxdirect* gx, gxinput* ni) {
  return gxdirect_get(gx, NULL, ni);
}

/* Reads one line, editing it in place after prompt: Enter ends it, Left, Right, Up, Down,
 * Backspace, Ctrl+A and Ctrl+E edit. A new UTF-8 string the caller frees; NULL without
 * cursor reports, on failure, at the end of input on an empty line and for Ctrl+D on one. */
GXAPI char* gxdirect_readline(gxdirect* gx, const char* prompt) GX_NOEXCEPT;

/* ==== the cursor ==== */

/* Relative moves of num cells (0 moves nothing; negative fails). Down scrolls at the bottom. */
GXAPI int gxdirect_cursor_up(gxdirect* gx, int num) GX_NOEXCEPT;
GXAPI int gxdirect_cursor_down(gxdirect* gx, int num) GX_NOEXCEPT;
GXAPI int gxdirect_cursor_left(gxdirect* gx, int num) GX_NOEXCEPT;
GXAPI int gxdirect_cursor_right(gxdirect* gx, int num) GX_NOEXCEPT;
/* To row y and column x (0-based); -1 keeps that coordinate (both -1: nothing to do). */
GXAPI int gxdirect_cursor_move_yx(gxdirect* gx, int y, int x) GX_NOEXCEPT;
/* Where the cursor is, 0-based, by asking the terminal; y and x may be NULL. */
GXAPI int gxdirect_cursor_yx(gxdirect* gx, unsigned* y, unsigned* x) GX_NOEXCEPT;
/* Saves and restores the cursor's position (one level). */
GXAPI int gxdirect_cursor_push(gxdirect* gx) GX_NOEXCEPT;
GXAPI int gxdirect_cursor_pop(gxdirect* gx) GX_NOEXCEPT;
GXAPI int gxdirect_cursor_enable(gxdirect* gx) GX_NOEXCEPT;
GXAPI int gxdirect_cursor_disable(gxdirect* gx) GX_NOEXCEPT;
/* Clears the screen. */
GXAPI int gxdirect_clear(gxdirect* gx) GX_NOEXCEPT;

/* ==== styles and colours ==== */

/* GXSTYLE_* bits: on and set fail (nothing written) for a style the terminal lacks. */
GXAPI int gxdirect_on_styles(gxdirect* gx, unsigned stylebits) GX_NOEXCEPT;
GXAPI int gxdirect_off_styles(gxdirect* gx, unsigned stylebits) GX_NOEXCEPT;
GXAPI int gxdirect_set_styles(gxdirect* gx, unsigned stylebits) GX_NOEXCEPT;

/* rgb is 0xRRGGBB; above 0xffffff fails. A colour already in effect is not written again. */
GXAPI int gxdirect_set_fg_rgb(gxdirect* gx, unsigned rgb) GX_NOEXCEPT;
GXAPI int gxdirect_set_bg_rgb(gxdirect* gx, unsigned rgb) GX_NOEXCEPT;
/* A palette index from 0 to 255, written every time. */
GXAPI int gxdirect_set_fg_palindex(gxdirect* gx, int idx) GX_NOEXCEPT;
GXAPI int gxdirect_set_bg_palindex(gxdirect* gx, int idx) GX_NOEXCEPT;
GXAPI int gxdirect_set_fg_default(gxdirect* gx) GX_NOEXCEPT;
GXAPI int gxdirect_set_bg_default(gxdirect* gx) GX_NOEXCEPT;

static inline int gxdirect_set_fg_rgb8(gxdirect* gx, unsigned r, unsigned g, unsigned b) {
  if (r > 255 || g > 255 || b > 255) {
    return -1;
  }
  return gxdirect_set_fg_rgb(gx, (r << 16u) | (g << 8u) | b);
}
static inline int gxdirect_set_bg_rgb8(gxdirect* gx, unsigned r, unsigned g, unsigned b) {
  if (r > 255 || g > 255 || b > 255) {
    return -1;
  }
  return gxdirect_set_bg_rgb(gx, (r << 16u) | (g << 8u) | b);
}
static inline bool gxdirect_fg_default_p(const gxdirect* gx) {
  return gxchannels_fg_default_p(gxdirect_channels(gx));
}
static inline bool gxdirect_bg_default_p(const gxdirect* gx) {
  return gxchannels_bg_default_p(gxdirect_channels(gx));
}
static inline bool gxdirect_fg_palindex_p(const gxdirect* gx) {
  return gxchannels_fg_palindex_p(gxdirect_channels(gx));
}
static inline bool gxdirect_bg_palindex_p(const gxdirect* gx) {
  return gxchannels_bg_palindex_p(gxdirect_channels(gx));
}

/* ==== text ==== */

/* Writes utf8 in the colours of channels; non-negative, or -1. */
GXAPI int gxdirect_putstr(gxdirect* gx, uint64_t channels, const char* utf8) GX_NOEXCEPT;
/* Writes the first cluster of utf8 in the colours of channels; *sbytes (may be NULL) gets
 * its length in bytes. Its columns (2 for a wide cluster), or -1 (invalid UTF-8: nothing
 * written). */
GXAPI int gxdirect_putegc(gxdirect* gx, uint64_t channels, const char* utf8,
                          int* sbytes) GX_NOEXCEPT;
/* Formats a line and writes it with a newline on row y (-1: the cursor's), aligned against
 * the terminal's width. Non-negative, or -1. */
GXAPI int gxdirect_printf_aligned(gxdirect* gx, int y, gxalign_e align, const char* fmt,
                                  ...) GX_NOEXCEPT GXPRINTF(4, 5);
GXAPI int gxdirect_vprintf_aligned(gxdirect* gx, int y, gxalign_e align, const char* fmt,
                                   va_list ap) GX_NOEXCEPT;

/* ==== lines and boxes ==== */

/* egc len times rightwards (hline) or downwards (vline) from the cursor, the colours going
 * from c1 towards c2. len, or -1 (len 0 fails). */
GXAPI int gxdirect_hline_interp(gxdirect* gx, const char* egc, unsigned len, uint64_t c1,
                                uint64_t c2) GX_NOEXCEPT;
GXAPI int gxdirect_vline_interp(gxdirect* gx, const char* egc, unsigned len, uint64_t c1,
                                uint64_t c2) GX_NOEXCEPT;
/* A box of ylen rows and xlen columns (each at least 2) with its upper-left corner at the
 * cursor. wchars: the upper-left, upper-right, lower-left and lower-right corners, the
 * horizontal and the vertical line. ctlword: GXBOX_NO_* and the corner rule. The edges are
 * gradients between the corners' channel pairs. The cursor ends after the lower-right corner.
 * 0 or -1. */
GXAPI int gxdirect_box(gxdirect* gx, uint64_t ul, uint64_t ur, uint64_t ll, uint64_t lr,
                       const wchar_t* wchars, unsigned ylen, unsigned xlen,
                       unsigned ctlword) GX_NOEXCEPT;
GXAPI int gxdirect_rounded_box(gxdirect* gx, uint64_t ul, uint64_t ur, uint64_t ll, uint64_t lr,
                               unsigned ylen, unsigned xlen, unsigned ctlword) GX_NOEXCEPT;
GXAPI int gxdirect_double_box(gxdirect* gx, uint64_t ul, uint64_t ur, uint64_t ll, uint64_t lr,
                              unsigned ylen, unsigned xlen, unsigned ctlword) GX_NOEXCEPT;

/* ==== images ==== */

/* Renders an image file into a frame for gxdirect_raster_frame; ymax and xmax (when
 * positive) limit it to that many cells. NULL on failure, for negative limits, and without
 * a media library. */
GXAPI gxdirectv* gxdirect_render_frame(gxdirect* gx, const char* file, gxblitter_e blitfxn,
                                       gxscale_e scale, int ymax, int xmax) GX_NOEXCEPT;
/* Renders an image file and writes it at the cursor. 0 or -1. */
GXAPI int gxdirect_render_image(gxdirect* gx, const char* file, gxalign_e align,
                                gxblitter_e blitfxn, gxscale_e scale) GX_NOEXCEPT;
/* Writes a frame at the cursor, placed by align against its width, and frees it (also on
 * failure). The cursor ends at the start of the line below it. 0 or -1. */
GXAPI int gxdirect_raster_frame(gxdirect* gx, gxdirectv* frame, gxalign_e align) GX_NOEXCEPT;
/* A visual from a file; NULL without a media library. */
GXAPI gxdirectf* gxdirectf_from_file(gxdirect* gx, const char* file) GX_NOEXCEPT;
GXAPI void gxdirectf_free(gxdirectf* frame) GX_NOEXCEPT;
/* Renders a visual into a frame; NULL on failure. */
GXAPI gxdirectv* gxdirectf_render(gxdirect* gx, gxdirectf* frame,
                                  const struct gxvisual_options* vopts) GX_NOEXCEPT;
/* The geometry a blit of the visual would have, into geom. 0 or -1. */
GXAPI int gxdirectf_geom(gxdirect* gx, gxdirectf* frame, const struct gxvisual_options* vopts,
                         struct gxvgeom* geom) GX_NOEXCEPT;
/* Plays every frame of a media file in place, calling streamer (may be NULL) after each with
 * the visual, vopts, a NULL time and curry. 0, or -1 on failure and without a media library. */
GXAPI int gxdirect_stream(gxdirect* gx, const char* file,
                          int (*streamer)(struct gxvisual*, struct gxvisual_options*,
                                          const struct timespec*, void*),
                          struct gxvisual_options* vopts, void* curry) GX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
