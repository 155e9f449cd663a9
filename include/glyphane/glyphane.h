/* glyphane: fast, rich text-mode user interfaces on character terminals.
 * The core library's public interface. Compiles as C11 and as C++. */
#ifndef GLYPHANE_GLYPHANE_H
#define GLYPHANE_GLYPHANE_H

#include <glyphane/gxkeys.h>
#include <limits.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Symbols of the shared library's interface; everything else stays hidden. */
#define GXAPI __attribute__((visibility("default")))
#define GXPRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
/* No exported call lets an exception out: C++ callers see each as noexcept. */
#ifdef __cplusplus
#define GX_NOEXCEPT noexcept
#else
#define GX_NOEXCEPT
#endif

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
GXAPI int gxlog(const char* fmt, ...) GX_NOEXCEPT GXPRINTF(1, 2);

/* ==== channels, styles and cells ==== */

/* One cell of a plane: 16 bytes, so a plane's matrix is one contiguous allocation. */
typedef struct gxcell {
  /* Up to four UTF-8 bytes inline in memory order (unused bytes 0), or, for a longer
   * cluster, 0x01000000 plus its 24-bit offset in the owning plane's pool. 0: empty. */
  uint32_t gcluster;
  uint8_t gcluster_backstop; /* always 0: four inline bytes still read as a C string */
  uint8_t width;             /* columns the glyph occupies; 0 in a cleared cell */
  uint16_t stylemask;        /* GXSTYLE_* bits */
  uint64_t channels;         /* foreground channel in the high 32 bits, background in the low */
} gxcell;

/* Bits of one 32-bit channel. */
#define GXCHANNEL_NOTDEFAULT_BIT 0x40000000u /* clear: the terminal's default colour */
#define GXCHANNEL_ALPHA_MASK 0x30000000u
#define GXCHANNEL_PALETTE_BIT 0x08000000u /* the low 8 bits are a palette index */
#define GXCHANNEL_RGB_MASK 0x00ffffffu    /* red 16..23, green 8..15, blue 0..7 */

/* Alpha modes (within GXCHANNEL_ALPHA_MASK). High contrast is for foregrounds only. */
#define GXALPHA_OPAQUE 0x00000000u
#define GXALPHA_BLEND 0x10000000u
#define GXALPHA_TRANSPARENT 0x20000000u
#define GXALPHA_HIGHCONTRAST 0x30000000u

/* Bits of a channel pair owned by the blitters (which quadrants their glyph covers);
 * every cell write through the plane interface clears them. */
#define GXCHANNELS_NOBACKGROUND_MASK 0x8700000000000000ull

/* Style bits of a cell's 16-bit mask. */
#define GXSTYLE_STRUCK 0x0001u
#define GXSTYLE_BOLD 0x0002u
#define GXSTYLE_UNDERCURL 0x0004u
#define GXSTYLE_UNDERLINE 0x0008u
#define GXSTYLE_ITALIC 0x0010u

/* ---- one channel, read ---- */

static inline unsigned gxchannel_r(uint32_t channel) { return (channel & 0xff0000u) >> 16u; }
static inline unsigned gxchannel_g(uint32_t channel) { return (channel & 0x00ff00u) >> 8u; }
static inline unsigned gxchannel_b(uint32_t channel) { return channel & 0x0000ffu; }

/* Stores the three components through r, g and b (none may be null); returns the 24 colour bits. */
static inline uint32_t gxchannel_rgb8(uint32_t channel, unsigned* r, unsigned* g, unsigned* b) {
  *r = gxchannel_r(channel);
  *g = gxchannel_g(channel);
  *b = gxchannel_b(channel);
  return channel & GXCHANNEL_RGB_MASK;
}

static inline uint32_t gxchannel_alpha(uint32_t channel) { return channel & GXCHANNEL_ALPHA_MASK; }
static inline unsigned gxchannel_palindex(uint32_t channel) { return channel & 0xffu; }
static inline bool gxchannel_default_p(uint32_t channel) {
  return (channel & GXCHANNEL_NOTDEFAULT_BIT) == 0;
}
static inline bool gxchannel_palindex_p(uint32_t channel) {
  return !gxchannel_default_p(channel) && (channel & GXCHANNEL_PALETTE_BIT) != 0;
}

/* ---- one channel, write ---- */

/* Replaces the colour with an explicit RGB one, keeping alpha. -1 (channel unchanged) when a
 * component exceeds 255. */
static inline int gxchannel_set_rgb8(uint32_t* channel, unsigned r, unsigned g, unsigned b) {
  if (r > 255u || g > 255u || b > 255u) {
    return -1;
  }
  *channel = (*channel & ~(GXCHANNEL_RGB_MASK | GXCHANNEL_PALETTE_BIT)) | GXCHANNEL_NOTDEFAULT_BIT |
             (r << 16u) | (g << 8u) | b;
  return 0;
}

/* As gxchannel_set_rgb8 with the colour packed as 0xRRGGBB; -1 above 0xffffff. */
static inline int gxchannel_set(uint32_t* channel, uint32_t rgb) {
  if (rgb > GXCHANNEL_RGB_MASK) {
    return -1;
  }
  *channel =
      (*channel & ~(GXCHANNEL_RGB_MASK | GXCHANNEL_PALETTE_BIT)) | GXCHANNEL_NOTDEFAULT_BIT | rgb;
  return 0;
}

/* As gxchannel_set_rgb8, each component clamped to 0..255; cannot fail. */
static inline void gxchannel_set_rgb8_clipped(uint32_t* channel, int r, int g, int b) {
  r = r < 0 ? 0 : r > 255 ? 255 : r;
  g = g < 0 ? 0 : g > 255 ? 255 : g;
  b = b < 0 ? 0 : b > 255 ? 255 : b;
  (void)gxchannel_set_rgb8(channel, (unsigned)r, (unsigned)g, (unsigned)b);
}

/* Sets the alpha mode (a GXALPHA_* value); any other bit gives -1. A non-opaque alpha also
 * marks the channel as not default. */
static inline int gxchannel_set_alpha(uint32_t* channel, unsigned alpha) {
  if ((alpha & ~GXCHANNEL_ALPHA_MASK) != 0) {
    return -1;
  }
  *channel = (uint32_t)alpha | (*channel & ~GXCHANNEL_ALPHA_MASK);
  if (alpha != GXALPHA_OPAQUE) {
    *channel |= GXCHANNEL_NOTDEFAULT_BIT;
  }
  return 0;
}

/* Selects palette index idx (0..255, else -1) with opaque alpha. */
static inline int gxchannel_set_palindex(uint32_t* channel, unsigned idx) {
  if (idx > 255u) {
    return -1;
  }
  *channel = (*channel & ~(GXCHANNEL_ALPHA_MASK | GXCHANNEL_RGB_MASK)) | GXCHANNEL_NOTDEFAULT_BIT |
             GXCHANNEL_PALETTE_BIT | idx;
  return 0;
}

/* Back to the terminal's default colour, opaque. Returns the new channel. */
static inline uint32_t gxchannel_set_default(uint32_t* channel) {
  *channel &= ~(GXCHANNEL_NOTDEFAULT_BIT | GXCHANNEL_ALPHA_MASK);
  return *channel;
}

/* ---- channel pair, read ---- */

static inline uint32_t gxchannels_fchannel(uint64_t channels) {
  return (uint32_t)(channels >> 32u);
}
static inline uint32_t gxchannels_bchannel(uint64_t channels) {
  return (uint32_t)(channels & 0xffffffffull);
}
static inline uint32_t gxchannels_fg_rgb(uint64_t channels) {
  return gxchannels_fchannel(channels) & GXCHANNEL_RGB_MASK;
}
static inline uint32_t gxchannels_bg_rgb(uint64_t channels) {
  return gxchannels_bchannel(channels) & GXCHANNEL_RGB_MASK;
}
static inline uint32_t gxchannels_fg_rgb8(uint64_t channels, unsigned* r, unsigned* g,
                                          unsigned* b) {
  return gxchannel_rgb8(gxchannels_fchannel(channels), r, g, b);
}
static inline uint32_t gxchannels_bg_rgb8(uint64_t channels, unsigned* r, unsigned* g,
                                          unsigned* b) {
  return gxchannel_rgb8(gxchannels_bchannel(channels), r, g, b);
}
static inline uint32_t gxchannels_fg_alpha(uint64_t channels) {
  return gxchannel_alpha(gxchannels_fchannel(channels));
}
static inline uint32_t gxchannels_bg_alpha(uint64_t channels) {
  return gxchannel_alpha(gxchannels_bchannel(channels));
}
static inline unsigned gxchannels_fg_palindex(uint64_t channels) {
  return gxchannel_palindex(gxchannels_fchannel(channels));
}
static inline unsigned gxchannels_bg_palindex(uint64_t channels) {
  return gxchannel_palindex(gxchannels_bchannel(channels));
}
static inline bool gxchannels_fg_default_p(uint64_t channels) {
  return gxchannel_default_p(gxchannels_fchannel(channels));
}
static inline bool gxchannels_bg_default_p(uint64_t channels) {
  return gxchannel_default_p(gxchannels_bchannel(channels));
}
static inline bool gxchannels_fg_palindex_p(uint64_t channels) {
  return gxchannel_palindex_p(gxchannels_fchannel(channels));
}
static inline bool gxchannels_bg_palindex_p(uint64_t channels) {
  return gxchannel_palindex_p(gxchannels_bchannel(channels));
}

/* ---- channel pair, write ---- */

/* Replace one half whole; return the new pair. */
static inline uint64_t gxchannels_set_fchannel(uint64_t* channels, uint32_t channel) {
  *channels = ((uint64_t)channel << 32u) | (*channels & 0xffffffffull);
  return *channels;
}
static inline uint64_t gxchannels_set_bchannel(uint64_t* channels, uint32_t channel) {
  *channels = (*channels & 0xffffffff00000000ull) | channel;
  return *channels;
}
static inline uint64_t gxchannels_combine(uint32_t fchan, uint32_t bchan) {
  return ((uint64_t)fchan << 32u) | bchan;
}

/* The one-channel writes applied to one half; the pair is unchanged on -1. */
static inline int gxchannels_set_fg_rgb8(uint64_t* channels, unsigned r, unsigned g, unsigned b) {
  uint32_t channel = gxchannels_fchannel(*channels);
  if (gxchannel_set_rgb8(&channel, r, g, b) < 0) {
    return -1;
  }
  gxchannels_set_fchannel(channels, channel);
  return 0;
}
static inline int gxchannels_set_bg_rgb8(uint64_t* channels, unsigned r, unsigned g, unsigned b) {
  uint32_t channel = gxchannels_bchannel(*channels);
  if (gxchannel_set_rgb8(&channel, r, g, b) < 0) {
    return -1;
  }
  gxchannels_set_bchannel(channels, channel);
  return 0;
}
static inline void gxchannels_set_fg_rgb8_clipped(uint64_t* channels, int r, int g, int b) {
  uint32_t channel = gxchannels_fchannel(*channels);
  gxchannel_set_rgb8_clipped(&channel, r, g, b);
  gxchannels_set_fchannel(channels, channel);
}
static inline void gxchannels_set_bg_rgb8_clipped(uint64_t* channels, int r, int g, int b) {
  uint32_t channel = gxchannels_bchannel(*channels);
  gxchannel_set_rgb8_clipped(&channel, r, g, b);
  gxchannels_set_bchannel(channels, channel);
}
static inline int gxchannels_set_fg_rgb(uint64_t* channels, uint32_t rgb) {
  uint32_t channel = gxchannels_fchannel(*channels);
  if (gxchannel_set(&channel, rgb) < 0) {
    return -1;
  }
  gxchannels_set_fchannel(channels, channel);
  return 0;
}
static inline int gxchannels_set_bg_rgb(uint64_t* channels, uint32_t rgb) {
  uint32_t channel = gxchannels_bchannel(*channels);
  if (gxchannel_set(&channel, rgb) < 0) {
    return -1;
  }
  gxchannels_set_bchannel(channels, channel);
  return 0;
}
static inline int gxchannels_set_fg_alpha(uint64_t* channels, unsigned alpha) {
  uint32_t channel = gxchannels_fchannel(*channels);
  if (gxchannel_set_alpha(&channel, alpha) < 0) {
    return -1;
  }
  gxchannels_set_fchannel(channels, channel);
  return 0;
}
/* The background refuses GXALPHA_HIGHCONTRAST. */
static inline int gxchannels_set_bg_alpha(uint64_t* channels, unsigned alpha) {
  if (alpha == GXALPHA_HIGHCONTRAST) {
    return -1;
  }
  uint32_t channel = gxchannels_bchannel(*channels);
  if (gxchannel_set_alpha(&channel, alpha) < 0) {
    return -1;
  }
  gxchannels_set_bchannel(channels, channel);
  return 0;
}
static inline int gxchannels_set_fg_palindex(uint64_t* channels, unsigned idx) {
  uint32_t channel = gxchannels_fchannel(*channels);
  if (gxchannel_set_palindex(&channel, idx) < 0) {
    return -1;
  }
  gxchannels_set_fchannel(channels, channel);
  return 0;
}
static inline int gxchannels_set_bg_palindex(uint64_t* channels, unsigned idx) {
  uint32_t channel = gxchannels_bchannel(*channels);
  if (gxchannel_set_palindex(&channel, idx) < 0) {
    return -1;
  }
  gxchannels_set_bchannel(channels, channel);
  return 0;
}
static inline uint64_t gxchannels_set_fg_default(uint64_t* channels) {
  uint32_t channel = gxchannels_fchannel(*channels);
  gxchannel_set_default(&channel);
  return gxchannels_set_fchannel(channels, channel);
}
static inline uint64_t gxchannels_set_bg_default(uint64_t* channels) {
  uint32_t channel = gxchannels_bchannel(*channels);
  gxchannel_set_default(&channel);
  return gxchannels_set_bchannel(channels, channel);
}

/* Swaps the halves' colours (default, palette and RGB bits); each half keeps its own alpha
 * and blitter bits. */
static inline uint64_t gxchannels_reverse(uint64_t channels) {
  const uint64_t colour = 0x48ffffff48ffffffull;
  const uint64_t swapped = (channels << 32u) | (channels >> 32u);
  return (channels & ~colour) | (swapped & colour);
}

/* ---- cells ----
 *
 * Every call that takes a cell made by its caller (gxcell_duplicate's source, gxplane_putc_yx,
 * the lines and boxes, gxplane_set_base_cell, gxplane_polyfill_yx) checks it as gxcell_load
 * checks text: one cluster of valid UTF-8 without control characters, inline with nothing
 * after it or pooled in n's pool, and a width that is the cluster's columns (0 is taken as
 * the cluster's own). A cell that fails is refused with -1 and a logged message, and nothing
 * changes. */

/* Loads the first grapheme cluster of the UTF-8 string gcluster into c, whose cluster text
 * belongs to plane n (its pool holds clusters over four bytes; with a null n those fail).
 * Returns the bytes taken from gcluster. -1 on invalid UTF-8, a control character or a full
 * pool; the cell is then left empty (width 0), its styles and channels kept. */
GXAPI int gxcell_load(gxplane* n, gxcell* c, const char* gcluster) GX_NOEXCEPT;

/* Frees c's pool entry in n, if any, and empties the cell; styles and channels stay. */
GXAPI void gxcell_release(gxplane* n, gxcell* c) GX_NOEXCEPT;

/* Makes targ a copy of c, both cells of plane n (targ's old cluster is released first).
 * -1 for a bad c (targ unchanged), or when a long cluster cannot be stored (targ is then
 * empty). targ may be c. */
GXAPI int gxcell_duplicate(gxplane* n, gxcell* targ, const gxcell* c) GX_NOEXCEPT;

/* The cell's cluster text. Stays valid until the cell or n's pool next changes. */
GXAPI const char* gxcell_extended_gcluster(const gxplane* n, const gxcell* c) GX_NOEXCEPT;

/* All 16 bytes zero: an empty cell in default colours, no styles. */
static inline void gxcell_init(gxcell* c) { memset(c, 0, sizeof(*c)); }

/* Sets styles and channels, then loads gcluster as gxcell_load does; -1 for a null cell. */
static inline int gxcell_prime(gxplane* n, gxcell* c, const char* gcluster, uint16_t stylemask,
                               uint64_t channels) {
  if (c == NULL) {
    return -1;
  }
  c->stylemask = stylemask;
  c->channels = channels;
  return gxcell_load(n, c, gcluster);
}

/* Loads the one-byte string ch. */
static inline int gxcell_load_char(gxplane* n, gxcell* c, char ch) {
  char gcluster[2];
  gcluster[0] = ch;
  gcluster[1] = '\0';
  return gxcell_load(n, c, gcluster);
}

/* A heap copy of the cluster text (the caller frees it); null for a null cell or on
 * allocation failure. */
static inline char* gxcell_strdup(const gxplane* n, const gxcell* c) {
  const char* egc;
  size_t len;
  char* copy;
  if (c == NULL) {
    return NULL;
  }
  egc = gxcell_extended_gcluster(n, c);
  len = strlen(egc) + 1;
  copy = (char*)malloc(len);
  if (copy != NULL) {
    memcpy(copy, egc, len);
  }
  return copy;
}

/* Stores style and channels through the pointers that are not null; returns gxcell_strdup
 * (null, with nothing stored, for a null cell). */
static inline char* gxcell_extract(const gxplane* n, const gxcell* c, uint16_t* stylemask,
                                   uint64_t* channels) {
  if (c == NULL) {
    return NULL;
  }
  if (stylemask != NULL) {
    *stylemask = c->stylemask;
  }
  if (channels != NULL) {
    *channels = c->channels;
  }
  return gxcell_strdup(n, c);
}

/* A wide glyph is a cell with the cluster (left part) and width - 1 cells with none. */
static inline bool gxcell_double_wide_p(const gxcell* c) { return c->width >= 2; }
static inline bool gxcell_wide_right_p(const gxcell* c) {
  return gxcell_double_wide_p(c) && c->gcluster == 0;
}
static inline bool gxcell_wide_left_p(const gxcell* c) {
  return gxcell_double_wide_p(c) && c->gcluster != 0;
}
/* Columns the cell takes: its width, or 1 for a cleared cell. */
static inline unsigned gxcell_cols(const gxcell* c) { return c->width ? c->width : 1u; }

/* Style masks are truncated to 16 bits. */
static inline void gxcell_set_styles(gxcell* c, unsigned stylebits) {
  c->stylemask = (uint16_t)(stylebits & 0xffffu);
}
static inline void gxcell_on_styles(gxcell* c, unsigned stylebits) {
  c->stylemask = (uint16_t)(c->stylemask | (stylebits & 0xffffu));
}
static inline uint16_t gxcell_styles(const gxcell* c) { return c->stylemask; }

/* The channel-pair operations on the cell's channels. */
static inline uint32_t gxcell_fg_rgb8(const gxcell* c, unsigned* r, unsigned* g, unsigned* b) {
  return gxchannels_fg_rgb8(c->channels, r, g, b);
}
static inline uint32_t gxcell_bg_rgb8(const gxcell* c, unsigned* r, unsigned* g, unsigned* b) {
  return gxchannels_bg_rgb8(c->channels, r, g, b);
}
static inline uint32_t gxcell_fg_rgb(const gxcell* c) { return gxchannels_fg_rgb(c->channels); }
static inline uint32_t gxcell_bg_rgb(const gxcell* c) { return gxchannels_bg_rgb(c->channels); }
static inline uint32_t gxcell_fg_alpha(const gxcell* c) { return gxchannels_fg_alpha(c->channels); }
static inline uint32_t gxcell_bg_alpha(const gxcell* c) { return gxchannels_bg_alpha(c->channels); }
static inline unsigned gxcell_fg_palindex(const gxcell* c) {
  return gxchannels_fg_palindex(c->channels);
}
static inline unsigned gxcell_bg_palindex(const gxcell* c) {
  return gxchannels_bg_palindex(c->channels);
}
static inline bool gxcell_fg_default_p(const gxcell* c) {
  return gxchannels_fg_default_p(c->channels);
}
static inline bool gxcell_bg_default_p(const gxcell* c) {
  return gxchannels_bg_default_p(c->channels);
}
static inline bool gxcell_fg_palindex_p(const gxcell* c) {
  return gxchannels_fg_palindex_p(c->channels);
}
static inline bool gxcell_bg_palindex_p(const gxcell* c) {
  return gxchannels_bg_palindex_p(c->channels);
}
static inline int gxcell_set_fg_rgb8(gxcell* c, unsigned r, unsigned g, unsigned b) {
  return gxchannels_set_fg_rgb8(&c->channels, r, g, b);
}
static inline int gxcell_set_bg_rgb8(gxcell* c, unsigned r, unsigned g, unsigned b) {
  return gxchannels_set_bg_rgb8(&c->channels, r, g, b);
}
static inline void gxcell_set_fg_rgb8_clipped(gxcell* c, int r, int g, int b) {
  gxchannels_set_fg_rgb8_clipped(&c->channels, r, g, b);
}
static inline void gxcell_set_bg_rgb8_clipped(gxcell* c, int r, int g, int b) {
  gxchannels_set_bg_rgb8_clipped(&c->channels, r, g, b);
}
static inline int gxcell_set_fg_rgb(gxcell* c, uint32_t rgb) {
  return gxchannels_set_fg_rgb(&c->channels, rgb);
}
static inline int gxcell_set_bg_rgb(gxcell* c, uint32_t rgb) {
  return gxchannels_set_bg_rgb(&c->channels, rgb);
}
static inline int gxcell_set_fg_alpha(gxcell* c, unsigned alpha) {
  return gxchannels_set_fg_alpha(&c->channels, alpha);
}
static inline int gxcell_set_bg_alpha(gxcell* c, unsigned alpha) {
  return gxchannels_set_bg_alpha(&c->channels, alpha);
}
static inline int gxcell_set_fg_palindex(gxcell* c, unsigned idx) {
  return gxchannels_set_fg_palindex(&c->channels, idx);
}
static inline int gxcell_set_bg_palindex(gxcell* c, unsigned idx) {
  return gxchannels_set_bg_palindex(&c->channels, idx);
}
static inline uint64_t gxcell_set_fg_default(gxcell* c) {
  return gxchannels_set_fg_default(&c->channels);
}
static inline uint64_t gxcell_set_bg_default(gxcell* c) {
  return gxchannels_set_bg_default(&c->channels);
}

/* ==== planes and piles ==== */

/* Alignment of a plane (or text) within the space its parent offers. */
typedef enum {
  GXALIGN_UNALIGNED = 0, /* placed by coordinates */
  GXALIGN_LEFT = 1,
  GXALIGN_CENTER = 2,
  GXALIGN_RIGHT = 3,
} gxalign_e;

/* A 256-entry palette: each entry a channel (its colour bits and the not-default bit). The
 * context keeps the palette as last set. */
typedef struct gxpalette {
  uint32_t chans[256];
} gxpalette;

/* Creation flags of a plane. Bits from 0x10 up are unknown (warned about, ignored). */
#define GXPLANE_OPTION_HALIGN 0x0001ull       /* x holds a gxalign_e relative to the parent */
#define GXPLANE_OPTION_VALIGN 0x0002ull       /* y holds a gxalign_e relative to the parent */
#define GXPLANE_OPTION_MARGINALIZED 0x0004ull /* size = parent's less margin_b, margin_r */
#define GXPLANE_OPTION_FIXED 0x0008ull        /* stays put when the parent scrolls */

/* Creation options of a plane; plane creation requires a record. */
typedef struct gxplane_options {
  int y;         /* row relative to the parent (absolute for a root), or a gxalign_e */
  int x;         /* column relative to the parent, or a gxalign_e */
  unsigned rows; /* both 0 with GXPLANE_OPTION_MARGINALIZED */
  unsigned cols;
  void* userptr;             /* stored in the plane */
  const char* name;          /* copied; NULL means no name */
  int (*resizecb)(gxplane*); /* stored in the plane */
  uint64_t flags;            /* GXPLANE_OPTION_* */
  int margin_b;              /* margins for GXPLANE_OPTION_MARGINALIZED */
  int margin_r;
} gxplane_options;

/* Offset of an item of size u aligned (a gxalign_e) within avail; -2147483647 for an
 * unknown alignment. */
static inline int glyphane_align(int avail, int align, int u) {
  if (align == GXALIGN_LEFT) {
    return 0;
  }
  if (align == GXALIGN_CENTER) {
    return (int)(((int64_t)avail - u) / 2); /* within the int range for any avail and u */
  }
  if (align == GXALIGN_RIGHT) {
    int64_t off = (int64_t)avail - u;
    return off < INT32_MIN ? INT32_MIN : off > INT32_MAX ? INT32_MAX : (int)off;
  }
  return -INT32_MAX;
}

/* A new plane bound to n, on top of n's pile. NULL on bad options or allocation failure. */
GXAPI gxplane* gxplane_create(gxplane* n, const gxplane_options* nopts) GX_NOEXCEPT;
/* A new root plane alone in a new pile of the context. NULL on failure. */
GXAPI gxplane* gxpile_create(glyphane* gx, const gxplane_options* nopts) GX_NOEXCEPT;
/* Destroys n; the planes bound to it go to its parent (those of a root each start a new
 * pile). 0 for NULL; -1 for the standard plane or when a new pile cannot be made (nothing
 * changes then). Every pointer to n is stale afterwards. */
GXAPI int gxplane_destroy(gxplane* n) GX_NOEXCEPT;
/* A copy of n (cells, cursor, colours, styles, base cell) bound to n's parent at n's own
 * absolute position, with opaque as its user pointer. NULL on failure. */
GXAPI gxplane* gxplane_dup(const gxplane* n, void* opaque) GX_NOEXCEPT;

/* The standard plane: the terminal's size less the margins; never destroy it. */
GXAPI gxplane* glyphane_stdplane(glyphane* gx) GX_NOEXCEPT;
GXAPI const gxplane* glyphane_stdplane_const(const glyphane* gx) GX_NOEXCEPT;
GXAPI glyphane* gxplane_glyphane(const gxplane* n) GX_NOEXCEPT;
GXAPI const glyphane* gxplane_glyphane_const(const gxplane* n) GX_NOEXCEPT;
/* The plane n is bound to; a root is bound to itself. */
GXAPI gxplane* gxplane_parent(gxplane* n) GX_NOEXCEPT;
GXAPI const gxplane* gxplane_parent_const(const gxplane* n) GX_NOEXCEPT;
/* Neighbours in the z-order of n's pile; NULL at the top and the bottom. */
GXAPI gxplane* gxplane_above(gxplane* n) GX_NOEXCEPT;
GXAPI gxplane* gxplane_below(gxplane* n) GX_NOEXCEPT;
/* Top and bottom planes of n's pile. */
GXAPI gxplane* gxpile_top(gxplane* n) GX_NOEXCEPT;
GXAPI gxplane* gxpile_bottom(gxplane* n) GX_NOEXCEPT;

static inline gxplane* glyphane_top(glyphane* gx) { return gxpile_top(glyphane_stdplane(gx)); }
static inline gxplane* glyphane_bottom(glyphane* gx) {
  return gxpile_bottom(glyphane_stdplane(gx));
}

/* Rows and columns of n; either output may be NULL. */
GXAPI void gxplane_dim_yx(const gxplane* n, unsigned* rows, unsigned* cols) GX_NOEXCEPT;

static inline unsigned gxplane_dim_y(const gxplane* n) {
  unsigned dimy;
  gxplane_dim_yx(n, &dimy, NULL);
  return dimy;
}

static inline unsigned gxplane_dim_x(const gxplane* n) {
  unsigned dimx;
  gxplane_dim_yx(n, NULL, &dimx);
  return dimx;
}

/* The standard plane and its size (outputs may be NULL). */
static inline gxplane* glyphane_stddim_yx(glyphane* gx, unsigned* y, unsigned* x) {
  gxplane* s = glyphane_stdplane(gx);
  gxplane_dim_yx(s, y, x);
  return s;
}

/* The usable terminal size: the standard plane's. */
static inline void glyphane_term_dim_yx(const glyphane* gx, unsigned* rows, unsigned* cols) {
  gxplane_dim_yx(glyphane_stdplane_const(gx), rows, cols);
}

/* Replaces the name with a copy (NULL clears it). -1 when the copy fails (old name kept). */
GXAPI int gxplane_set_name(gxplane* n, const char* name) GX_NOEXCEPT;
/* A heap copy of the name for the caller to free; NULL when the plane has none. */
GXAPI char* gxplane_name(const gxplane* n) GX_NOEXCEPT;
/* Replaces the user pointer, returning the old one. */
GXAPI void* gxplane_set_userptr(gxplane* n, void* p) GX_NOEXCEPT;
GXAPI void* gxplane_userptr(gxplane* n) GX_NOEXCEPT;
GXAPI const void* gxplane_userptr_const(const gxplane* n) GX_NOEXCEPT;
GXAPI void gxplane_set_resizecb(gxplane* n, int (*resizecb)(gxplane*)) GX_NOEXCEPT;
/* The resize callback, called when the parent is resized; non-zero reports an error. */
GXAPI int (*gxplane_resizecb(const gxplane* n) GX_NOEXCEPT)(gxplane*);
/* Turns scrolling on or off; returns the previous setting. */
GXAPI bool gxplane_set_scrolling(gxplane* n, unsigned scrollp) GX_NOEXCEPT;
GXAPI bool gxplane_scrolling_p(const gxplane* n) GX_NOEXCEPT;

/* True when following the bindings up from n reaches ancestor before a root. */
static inline bool gxplane_descendant_p(const gxplane* n, const gxplane* ancestor) {
  const gxplane* parent;
  for (parent = gxplane_parent_const(n); parent != ancestor;
       parent = gxplane_parent_const(parent)) {
    if (gxplane_parent_const(parent) == parent) {
      return false;
    }
  }
  return true;
}

/* ---- z-order and binding ---- */

/* Puts n directly above `above` (NULL: at the bottom of the pile). -1 when above is n or in
 * another pile. */
GXAPI int gxplane_move_above(gxplane* n, gxplane* above) GX_NOEXCEPT;
/* Puts n directly below `below` (NULL: at the top of the pile). -1 as above. */
GXAPI int gxplane_move_below(gxplane* n, gxplane* below) GX_NOEXCEPT;

static inline int gxplane_move_top(gxplane* n) { return gxplane_move_below(n, NULL); }
static inline int gxplane_move_bottom(gxplane* n) { return gxplane_move_above(n, NULL); }

/* Moves n as gxplane_move_above/below do, then gathers its bound descendants next to it:
 * those that were above n stay above it, those below stay below, each in its old order. */
GXAPI int gxplane_move_family_above(gxplane* n, gxplane* bpoint) GX_NOEXCEPT;
GXAPI int gxplane_move_family_below(gxplane* n, gxplane* bpoint) GX_NOEXCEPT;

static inline int gxplane_move_family_top(gxplane* n) { return gxplane_move_family_below(n, NULL); }

/* Binds n alone to newparent; n's own children go to its old parent. n, or NULL when
 * refused (standard plane, newparent bound below n, allocation failure: nothing changes). */
GXAPI gxplane* gxplane_reparent(gxplane* n, gxplane* newparent) GX_NOEXCEPT;
/* Binds n and its descendants to newparent; newparent == n makes n the root of a new pile.
 * n, or NULL when refused (as gxplane_reparent). */
GXAPI gxplane* gxplane_reparent_family(gxplane* n, gxplane* newparent) GX_NOEXCEPT;

/* ---- geometry, scrolling and the cursor ---- */

/* Moves n to (y, x) relative to its parent (absolute for a root), with everything bound to
 * it. -1 for the standard plane, or when a plane would leave the coordinate range. */
GXAPI int gxplane_move_yx(gxplane* n, int y, int x) GX_NOEXCEPT;
/* Position relative to the parent (absolute for a root); outputs may be NULL. */
GXAPI int gxplane_y(const gxplane* n) GX_NOEXCEPT;
GXAPI int gxplane_x(const gxplane* n) GX_NOEXCEPT;
GXAPI void gxplane_yx(const gxplane* n, int* y, int* x) GX_NOEXCEPT;
/* Position relative to the pile's origin; outputs may be NULL. */
GXAPI int gxplane_abs_y(const gxplane* n) GX_NOEXCEPT;
GXAPI int gxplane_abs_x(const gxplane* n) GX_NOEXCEPT;
GXAPI void gxplane_abs_yx(const gxplane* n, int* y, int* x) GX_NOEXCEPT;

static inline int gxplane_move_rel(gxplane* n, int y, int x) {
  int64_t ty = (int64_t)gxplane_y(n) + y;
  int64_t tx = (int64_t)gxplane_x(n) + x;
  if (ty < INT32_MIN || ty > INT32_MAX || tx < INT32_MIN || tx > INT32_MAX) {
    return -1;
  }
  return gxplane_move_yx(n, (int)ty, (int)tx);
}

/* Adds src's absolute position less dst's (NULL dst: the standard plane) to *y and *x
 * (either may be NULL). */
GXAPI void gxplane_translate(const gxplane* src, const gxplane* dst, int* y, int* x) GX_NOEXCEPT;
/* Turns standard-plane coordinates into n's; true when each one given lies inside n. */
GXAPI bool gxplane_translate_abs(const gxplane* n, int* y, int* x) GX_NOEXCEPT;
/* Absolute position of n's centre cell; outputs may be NULL. */
GXAPI void gxplane_center_abs(const gxplane* n, int* y, int* x) GX_NOEXCEPT;

/* Resizes n to ylen x xlen, keeping keepleny x keeplenx cells from (keepy, keepx); the kept
 * cells land at (-yoff, -xoff) of the new plane, whose origin moves by (keepy + yoff,
 * keepx + xoff). Then runs the resize callbacks of the planes bound to n. 0, -1 (nothing
 * changed), or the callbacks' results ORed. The standard plane is refused. */
GXAPI int gxplane_resize(gxplane* n, int keepy, int keepx, unsigned keepleny, unsigned keeplenx,
                         int yoff, int xoff, unsigned ylen, unsigned xlen) GX_NOEXCEPT;

/* Resizes to ylen x xlen keeping the top-left cells that fit. */
static inline int gxplane_resize_simple(gxplane* n, unsigned ylen, unsigned xlen) {
  unsigned oldy, oldx;
  gxplane_dim_yx(n, &oldy, &oldx);
  return gxplane_resize(n, 0, 0, oldy > ylen ? ylen : oldy, oldx > xlen ? xlen : oldx, 0, 0, ylen,
                        xlen);
}

/* Resize callbacks for gxplane_options.resizecb. */
GXAPI int gxplane_resize_maximize(gxplane* n) GX_NOEXCEPT;     /* take the pile's size */
GXAPI int gxplane_resize_placewithin(gxplane* n) GX_NOEXCEPT;  /* move back inside the parent */
GXAPI int gxplane_resize_marginalized(gxplane* n) GX_NOEXCEPT; /* keep the margins to the parent */
GXAPI int gxplane_resize_realign(gxplane* n) GX_NOEXCEPT;      /* re-apply the creation alignment */

/* Scrolls a scrolling plane by r rows (the cursor first walks down to the last row). */
GXAPI int gxplane_scrollup(gxplane* n, int r) GX_NOEXCEPT;
/* Scrolls n until child's bottom is not below n's. -1 when child is not bound to n or
 * fixed. */
GXAPI int gxplane_scrollup_child(gxplane* n, const gxplane* child) GX_NOEXCEPT;

/* Moves the cursor; -1 keeps a coordinate. -1 when the target lies outside the plane. */
GXAPI int gxplane_cursor_move_yx(gxplane* n, int y, int x) GX_NOEXCEPT;
/* Moves the cursor by an offset. */
GXAPI int gxplane_cursor_move_rel(gxplane* n, int y, int x) GX_NOEXCEPT;
/* The cursor; outputs may be NULL. */
GXAPI void gxplane_cursor_yx(const gxplane* n, unsigned* y, unsigned* x) GX_NOEXCEPT;
GXAPI void gxplane_home(gxplane* n) GX_NOEXCEPT;

/* ==== rendering ==== */

/* Composites the pile of n into its render vector (polling the terminal size first, which
 * may resize the pile, the standard plane and run resize callbacks). -1 when the pile has no
 * area or memory runs out. Callers drawing from several threads serialise themselves. */
GXAPI int gxpile_render(gxplane* n) GX_NOEXCEPT;
/* Writes the rendered pile of n to the terminal: only what changed since the last frame,
 * in one write. 0 or -1. */
GXAPI int gxpile_rasterize(gxplane* n) GX_NOEXCEPT;

/* Renders and rasterizes the standard pile. */
static inline int glyphane_render(glyphane* gx) {
  gxplane* s = glyphane_stdplane(gx);
  if (gxpile_render(s) != 0) {
    return -1;
  }
  return gxpile_rasterize(s);
}

/* Clears the screen and writes the whole last frame again (after the terminal lost it).
 * dimy and dimx (either may be NULL) receive the usable size. 0 or -1. */
GXAPI int glyphane_refresh(glyphane* gx, unsigned* dimy, unsigned* dimx) GX_NOEXCEPT;
/* Renders the pile of p and rasterizes it into the context's buffer without writing it:
 * *buf (owned by the context, valid until the next frame) and *buflen receive it. Later
 * frames take it as written. 0 or -1. */
GXAPI int gxpile_render_to_buffer(gxplane* p, char** buf, size_t* buflen) GX_NOEXCEPT;
/* Writes the whole last frame to the terminal and the same bytes to fp. 0 (also when nothing
 * was rendered yet) or -1. */
GXAPI int gxpile_render_to_file(gxplane* n, FILE* fp) GX_NOEXCEPT;

/* The cluster the last frame shows at (yoff, xoff) of the standard pile's area (the glyph
 * itself for the right part of a wide one), as a heap copy the caller frees; its styles and
 * channels through the pointers that are not NULL. NULL before the first frame, outside the
 * frame, or when memory runs out. */
GXAPI char* glyphane_at_yx(glyphane* gx, unsigned yoff, unsigned xoff, uint16_t* stylemask,
                           uint64_t* channels) GX_NOEXCEPT;

/* Shows the terminal cursor at (y, x) of the standard pile's area after every frame. -1 for
 * negative coordinates or when it cannot be written. */
GXAPI int glyphane_cursor_enable(glyphane* gx, int y, int x) GX_NOEXCEPT;
/* Hides the terminal cursor. -1 when it is not shown or cannot be hidden. */
GXAPI int glyphane_cursor_disable(glyphane* gx) GX_NOEXCEPT;
/* Where frames left the terminal cursor, in screen coordinates (margins included); -1 each
 * before anything was written. Both pointers are required; 0 or -1. */
GXAPI int glyphane_cursor_yx(const glyphane* gx, int* y, int* x) GX_NOEXCEPT;

/* Writes into dst what rendering src above dst shows: src is composited over dst at their
 * relative position, clipped to dst (the area arguments are validated only: -1 for a row or
 * column takes the plane's cursor, 0 lengths the rest of src). src is unchanged. -1 (both
 * unchanged) for invalid arguments, planes with bitmaps, or no memory. */
GXAPI int gxplane_mergedown(gxplane* src, gxplane* dst, int begsrcy, int begsrcx, unsigned leny,
                            unsigned lenx, int dsty, int dstx) GX_NOEXCEPT;
/* gxplane_mergedown with every area argument defaulted. */
GXAPI int gxplane_mergedown_simple(gxplane* src, gxplane* dst) GX_NOEXCEPT;

/* ==== statistics ==== */

/* What a context has done since its statistics were last reset. Counters are unsigned; the
 * minimum and maximum fields marked signed start from the sentinels noted. */
typedef struct gxstats {
  uint64_t renders;   /* successful renders */
  uint64_t writeouts; /* successful write-outs of rasterized frames */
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
GXAPI gxstats* glyphane_stats_alloc(void) GX_NOEXCEPT;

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
                      uint64_t mult, int uprefix) GX_NOEXCEPT;

/* val / decimal with a decimal prefix; buf holds at least GXPREFIXSTRLEN bytes. */
static inline char* gxqprefix(uint64_t val, uint64_t decimal, char* buf, int omitdec) {
  return gxnmetric(val, GXPREFIXSTRLEN, decimal, buf, omitdec, 1000, 0);
}

/* val / decimal with a binary prefix ("Ki", "Mi", ...); buf holds GXBPREFIXSTRLEN bytes. */
static inline char* gxbprefix(uint64_t val, uint64_t decimal, char* buf, int omitdec) {
  return gxnmetric(val, GXBPREFIXSTRLEN, decimal, buf, omitdec, 1024, 'i');
}

/* ==== terminal capabilities ==== */

/* What the terminal can show, as the library found it at start-up. */
typedef struct gxcapabilities {
  uint32_t colors;        /* palette size: 256 */
  bool utf8;              /* UTF-8 output (a full context always asks for it) */
  bool rgb;               /* 24-bit colour */
  bool can_change_colors; /* palette entries can be reprogrammed */
  bool halfblocks;        /* upper and lower half blocks */
  bool quadrants;         /* quadrant blocks */
  bool sextants;          /* sextant blocks */
  bool braille;           /* braille patterns */
} gxcapabilities;

/* The pixel graphics protocol chosen at start-up. */
typedef enum {
  GXPIXEL_NONE = 0,           /* no pixel graphics: the pixel blitter degrades */
  GXPIXEL_SIXEL = 1,          /* sixel device-control strings */
  GXPIXEL_LINUXFB = 2,        /* framebuffer console */
  GXPIXEL_ITERM2 = 3,         /* iTerm2 inline images */
  GXPIXEL_KITTY_STATIC = 4,   /* kitty graphics, images redrawn whole */
  GXPIXEL_KITTY_ANIMATED = 5, /* kitty graphics with frame composition */
  GXPIXEL_KITTY_SELFREF = 6,  /* kitty graphics composing from its own frames */
} gxpixelimpl_e;

/* ==== mouse ==== */

/* Mouse events a context can ask the terminal to report. */
#define GXMICE_NONE 0x0u    /* reporting off */
#define GXMICE_MOTION 0x1u  /* every movement, buttons held or not */
#define GXMICE_BUTTONS 0x2u /* presses and releases */
#define GXMICE_DRAG 0x4u    /* movement while a button is held */
#define GXMICE_ALL (GXMICE_MOTION | GXMICE_BUTTONS | GXMICE_DRAG)

/* ==== platform names ==== */

/* The effective user's account name. A new string the caller frees; null on failure. */
GXAPI char* glyphane_accountname(void) GX_NOEXCEPT;

/* The host's name. A new string the caller frees; null on failure. */
GXAPI char* glyphane_hostname(void) GX_NOEXCEPT;

/* The operating system's name and version (its release's pretty name, else the kernel's name
 * and release). A new string the caller frees; null on failure. */
GXAPI char* glyphane_osversion(void) GX_NOEXCEPT;

/* ==== writing text ==== */

/* Writes the cluster of cell c (its text in n's pool or inline) at (y, x) with c's styles
 * and channels; -1 for either coordinate keeps the cursor's. Columns written, or -1 (also
 * for a bad cell, or the right half of a wide glyph). */
GXAPI int gxplane_putc_yx(gxplane* n, int y, int x, const gxcell* c) GX_NOEXCEPT;

/* Writes the first cluster of gclust with the plane's styles and channels. *sbytes (may be
 * null) receives the bytes that cluster took. Columns written, or -1. A cluster of
 * zero-width format characters (U+200B, U+200E, U+200F, U+2060, U+FEFF, a lone joiner)
 * takes no cell: it gives 0, and the cursor only moves to the position given. */
GXAPI int gxplane_putegc_yx(gxplane* n, int y, int x, const char* gclust,
                            size_t* sbytes) GX_NOEXCEPT;

/* As gxplane_putegc_yx at the cursor, with the styles and channels of the cell under the
 * cursor; the plane's own are unchanged afterwards. -1 when the cursor is outside. */
GXAPI int gxplane_putegc_stained(gxplane* n, const char* gclust, size_t* sbytes) GX_NOEXCEPT;

/* The first cluster of a wide string, stained. *sbytes receives its UTF-8 bytes. */
GXAPI int gxplane_putwegc_stained(gxplane* n, const wchar_t* gclust, size_t* sbytes) GX_NOEXCEPT;

/* The one-byte string c, stained. */
GXAPI int gxplane_putchar_stained(gxplane* n, char c) GX_NOEXCEPT;

/* A whole wide string, each cluster stained where it lands. Columns written; after a
 * failure the negated columns written before it (-1 when none were). */
GXAPI int gxplane_putwstr_stained(gxplane* n, const wchar_t* gclustarr) GX_NOEXCEPT;

/* Writes at most s bytes of gclusters from (y, x), stopping before a cluster that would pass
 * s. Columns written; after a failure the negated columns written before it (-1 when none). */
GXAPI int gxplane_putnstr_yx(gxplane* n, int y, int x, size_t s, const char* gclusters) GX_NOEXCEPT;

/* Writes at most s bytes of str aligned on row y; as gxplane_putstr_aligned. */
GXAPI int gxplane_putnstr_aligned(gxplane* n, int y, gxalign_e align, size_t s,
                                  const char* str) GX_NOEXCEPT;

/* Formats, then writes as gxplane_putstr_yx; -1 when formatting fails. */
GXAPI int gxplane_vprintf_yx(gxplane* n, int y, int x, const char* format, va_list ap) GX_NOEXCEPT
    GXPRINTF(4, 0);

/* Formats, then writes as gxplane_putstr_aligned. */
GXAPI int gxplane_vprintf_aligned(gxplane* n, int y, gxalign_e align, const char* format,
                                  va_list ap) GX_NOEXCEPT GXPRINTF(4, 0);

/* Formats, then writes as gxplane_putstr_stained. */
GXAPI int gxplane_vprintf_stained(gxplane* n, const char* format, va_list ap) GX_NOEXCEPT
    GXPRINTF(2, 0);

/* The formatted text as a heap string the caller frees; null when formatting or memory
 * fails. ap is not consumed. */
GXAPI char* gxplane_vprintf_prep(const char* format, va_list ap) GX_NOEXCEPT GXPRINTF(1, 0);

/* Columns of a string, cluster by cluster (the empty string counts one column). -1 on
 * invalid UTF-8; *validbytes and *validwidth (each may be null) then hold the valid
 * prefix's bytes and columns. */
GXAPI int gxstrwidth_valid(const char* egcs, int* validbytes, int* validwidth) GX_NOEXCEPT;

/* Converts ucs32count code points to UTF-8 in resultbuf (buflen bytes, not terminated).
 * Bytes written, or -1 when the conversion fails or does not fit. */
GXAPI int glyphane_ucs32_to_utf8(const uint32_t* ucs32, unsigned ucs32count,
                                 unsigned char* resultbuf, size_t buflen) GX_NOEXCEPT;

/* A wide string as a heap UTF-8 string the caller frees; null on failure. */
static inline char* gxwcsrtombs(const wchar_t* src) {
  mbstate_t ps;
  memset(&ps, 0, sizeof(ps));
  const wchar_t* walk = src;
  size_t mbytes = wcsrtombs(NULL, &walk, 0, &ps);
  if (mbytes == (size_t)-1) {
    return NULL;
  }
  ++mbytes;
  char* mbstr = (char*)malloc(mbytes);
  if (mbstr == NULL) {
    return NULL;
  }
  memset(&ps, 0, sizeof(ps));
  walk = src;
  if (wcsrtombs(mbstr, &walk, mbytes, &ps) == (size_t)-1) {
    free(mbstr);
    return NULL;
  }
  return mbstr;
}

static inline int gxplane_putc(gxplane* n, const gxcell* c) {
  return gxplane_putc_yx(n, -1, -1, c);
}

/* The one-byte cluster c with the plane's styles and channels. */
static inline int gxplane_putchar_yx(gxplane* n, int y, int x, char c) {
  const char s[2] = {c, '\0'};
  return gxplane_putegc_yx(n, y, x, s, NULL);
}

static inline int gxplane_putchar(gxplane* n, char c) { return gxplane_putchar_yx(n, -1, -1, c); }

static inline int gxplane_putegc(gxplane* n, const char* gclust, size_t* sbytes) {
  return gxplane_putegc_yx(n, -1, -1, gclust, sbytes);
}

/* The first cluster of a wide string; *sbytes receives its UTF-8 bytes. */
static inline int gxplane_putwegc(gxplane* n, const wchar_t* gclust, size_t* sbytes) {
  char* mbstr = gxwcsrtombs(gclust);
  if (mbstr == NULL) {
    return -1;
  }
  int ret = gxplane_putegc(n, mbstr, sbytes);
  free(mbstr);
  return ret;
}

/* Writes gclusters from (y, x). Columns written; after a failure the negated columns
 * written before it (-1 when none were). */
static inline int gxplane_putstr_yx(gxplane* n, int y, int x, const char* gclusters) {
  return gxplane_putnstr_yx(n, y, x, (size_t)-1, gclusters);
}

static inline int gxplane_putstr(gxplane* n, const char* gclustarr) {
  return gxplane_putstr_yx(n, -1, -1, gclustarr);
}

static inline int gxplane_putnstr(gxplane* n, size_t s, const char* gclustarr) {
  return gxplane_putnstr_yx(n, -1, -1, s, gclustarr);
}

/* Writes s on row y at column 0 (GXALIGN_LEFT), centred, or flush right. -1 for any other
 * alignment, text wider than the plane or invalid UTF-8; else as gxplane_putstr_yx. */
static inline int gxplane_putstr_aligned(gxplane* n, int y, gxalign_e align, const char* s) {
  int validbytes, validwidth;
  const int width = gxstrwidth_valid(s, &validbytes, &validwidth);
  if (width < 0) {
    return -1;
  }
  unsigned cols = 0;
  gxplane_dim_yx(n, NULL, &cols);
  int xpos;
  if (align == GXALIGN_LEFT) {
    xpos = 0;
  } else if (align == GXALIGN_CENTER) {
    xpos = (int)(((long long)cols - width) / 2);
  } else if (align == GXALIGN_RIGHT) {
    xpos = (int)((long long)cols - width);
  } else {
    return -1;
  }
  if (xpos < 0) {
    return -1;
  }
  return gxplane_putstr_yx(n, y, xpos, s);
}

/* Writes gclusters from the cursor, each cluster with the styles and channels of the cell
 * it lands on. Columns written; after a failure the negated columns (-1 when none). */
static inline int gxplane_putstr_stained(gxplane* n, const char* gclusters) {
  int ret = 0;
  while (*gclusters) {
    size_t wcs = 0;
    const int cols = gxplane_putegc_stained(n, gclusters, &wcs);
    if (cols < 0) {
      return ret ? -ret : -1;
    }
    if (wcs == 0) {
      break;
    }
    gclusters += wcs;
    ret += cols;
  }
  return ret;
}

static inline int gxplane_putwstr_yx(gxplane* n, int y, int x, const wchar_t* gclustarr) {
  char* mbstr = gxwcsrtombs(gclustarr);
  if (mbstr == NULL) {
    return -1;
  }
  int ret = gxplane_putstr_yx(n, y, x, mbstr);
  free(mbstr);
  return ret;
}

static inline int gxplane_putwstr_aligned(gxplane* n, int y, gxalign_e align,
                                          const wchar_t* gclustarr) {
  char* mbstr = gxwcsrtombs(gclustarr);
  if (mbstr == NULL) {
    return -1;
  }
  int ret = gxplane_putstr_aligned(n, y, align, mbstr);
  free(mbstr);
  return ret;
}

static inline int gxplane_putwstr(gxplane* n, const wchar_t* gclustarr) {
  return gxplane_putwstr_yx(n, -1, -1, gclustarr);
}

static inline int gxplane_putwc_yx(gxplane* n, int y, int x, wchar_t c) {
  const wchar_t warr[2] = {c, L'\0'};
  return gxplane_putwstr_yx(n, y, x, warr);
}

static inline int gxplane_putwc(gxplane* n, wchar_t c) { return gxplane_putwc_yx(n, -1, -1, c); }

/* Writes one Unicode scalar value; -1 for a surrogate or a value above 0x10FFFF. */
static inline int gxplane_pututf32_yx(gxplane* n, int y, int x, uint32_t u) {
  if (u > 0x10FFFFu || (u >= 0xD800u && u <= 0xDFFFu)) {
    return -1;
  }
  mbstate_t ps;
  memset(&ps, 0, sizeof(ps));
  char utf8c[MB_LEN_MAX + 1];
  const size_t s = wcrtomb(utf8c, (wchar_t)u, &ps);
  if (s == (size_t)-1) {
    return -1;
  }
  utf8c[s] = '\0';
  return gxplane_putegc_yx(n, y, x, utf8c, NULL);
}

/* Writes the wide character at w at the cursor; *wchars (may be null) receives the wide
 * characters consumed. Wide characters are whole code points here. */
static inline int gxplane_putwc_utf32(gxplane* n, const wchar_t* w, unsigned* wchars) {
  if (w == NULL) {
    return -1;
  }
  if (wchars) {
    *wchars = 1;
  }
  return gxplane_pututf32_yx(n, -1, -1, (uint32_t)w[0]);
}

static inline int gxplane_vprintf(gxplane* n, const char* format, va_list ap) GXPRINTF(2, 0);
static inline int gxplane_vprintf(gxplane* n, const char* format, va_list ap) {
  return gxplane_vprintf_yx(n, -1, -1, format, ap);
}

static inline int gxplane_printf(gxplane* n, const char* format, ...) GXPRINTF(2, 3);
static inline int gxplane_printf(gxplane* n, const char* format, ...) {
  va_list va;
  va_start(va, format);
  int ret = gxplane_vprintf(n, format, va);
  va_end(va);
  return ret;
}

static inline int gxplane_printf_yx(gxplane* n, int y, int x, const char* format, ...)
    GXPRINTF(4, 5);
static inline int gxplane_printf_yx(gxplane* n, int y, int x, const char* format, ...) {
  va_list va;
  va_start(va, format);
  int ret = gxplane_vprintf_yx(n, y, x, format, va);
  va_end(va);
  return ret;
}

static inline int gxplane_printf_aligned(gxplane* n, int y, gxalign_e align, const char* format,
                                         ...) GXPRINTF(4, 5);
static inline int gxplane_printf_aligned(gxplane* n, int y, gxalign_e align, const char* format,
                                         ...) {
  va_list va;
  va_start(va, format);
  int ret = gxplane_vprintf_aligned(n, y, align, format, va);
  va_end(va);
  return ret;
}

static inline int gxplane_printf_stained(gxplane* n, const char* format, ...) GXPRINTF(2, 3);
static inline int gxplane_printf_stained(gxplane* n, const char* format, ...) {
  va_list va;
  va_start(va, format);
  int ret = gxplane_vprintf_stained(n, format, va);
  va_end(va);
  return ret;
}

static inline int gxstrwidth(const char* mbs) { return gxstrwidth_valid(mbs, NULL, NULL); }

/* ==== lines, boxes and erasing ==== */

/* Box control word: edges to leave out, edges to interpolate between their corners' colours,
 * and in GXBOX_CORNER_MASK (shifted right by GXBOX_CORNER_SHIFT) how many of its two edges a
 * corner needs before it is drawn. */
#define GXBOX_NO_TOP 0x0001u
#define GXBOX_NO_RIGHT 0x0002u
#define GXBOX_NO_BOTTOM 0x0004u
#define GXBOX_NO_LEFT 0x0008u
#define GXBOX_GRAD_TOP 0x0010u
#define GXBOX_GRAD_RIGHT 0x0020u
#define GXBOX_GRAD_BOTTOM 0x0040u
#define GXBOX_GRAD_LEFT 0x0080u
#define GXBOX_CORNER_MASK 0x0300u
#define GXBOX_CORNER_SHIFT 8u

/* Draws len copies of c's glyph rightward from the cursor, colours interpolated from the
 * pair c1 to c2 (a half that is default at both ends, or a palette index, keeps c's).
 * len, or -1. */
GXAPI int gxplane_hline_interp(gxplane* n, const gxcell* c, unsigned len, uint64_t c1,
                               uint64_t c2) GX_NOEXCEPT;

/* Draws len copies downward from the cursor, colours interpolated. len, or -1. */
GXAPI int gxplane_vline_interp(gxplane* n, const gxcell* c, unsigned len, uint64_t c1,
                               uint64_t c2) GX_NOEXCEPT;

static inline int gxplane_hline(gxplane* n, const gxcell* c, unsigned len) {
  const uint64_t channels = c ? c->channels : 0;
  return gxplane_hline_interp(n, c, len, channels, channels);
}

static inline int gxplane_vline(gxplane* n, const gxcell* c, unsigned len) {
  const uint64_t channels = c ? c->channels : 0;
  return gxplane_vline_interp(n, c, len, channels, channels);
}

/* Draws a box from the cursor to (ystop, xstop) inclusive; the cursor is left after the last
 * cell written. 0, or -1 (what was drawn stays). */
GXAPI int gxplane_box(gxplane* n, const gxcell* ul, const gxcell* ur, const gxcell* ll,
                      const gxcell* lr, const gxcell* hline, const gxcell* vline, unsigned ystop,
                      unsigned xstop, unsigned ctlword) GX_NOEXCEPT;

/* A box of ylen rows by xlen columns from the cursor. */
static inline int gxplane_box_sized(gxplane* n, const gxcell* ul, const gxcell* ur,
                                    const gxcell* ll, const gxcell* lr, const gxcell* hline,
                                    const gxcell* vline, unsigned ylen, unsigned xlen,
                                    unsigned ctlword) {
  unsigned y = 0, x = 0;
  gxplane_cursor_yx(n, &y, &x);
  return gxplane_box(n, ul, ur, ll, lr, hline, vline, y + ylen - 1, x + xlen - 1, ctlword);
}

/* A box around the whole plane; the cursor is homed first. */
static inline int gxplane_perimeter(gxplane* n, const gxcell* ul, const gxcell* ur,
                                    const gxcell* ll, const gxcell* lr, const gxcell* hline,
                                    const gxcell* vline, unsigned ctlword) {
  if (gxplane_cursor_move_yx(n, 0, 0)) {
    return -1;
  }
  unsigned dimy = 0, dimx = 0;
  gxplane_dim_yx(n, &dimy, &dimx);
  return gxplane_box_sized(n, ul, ur, ll, lr, hline, vline, dimy, dimx, ctlword);
}

/* Loads six consecutive clusters of gclusters into the six cells with the given styles and
 * channels. 0, or -1 with every cell released; -1 with nothing loaded when a cell is null. */
static inline int gxcells_load_box(gxplane* n, uint16_t styles, uint64_t channels, gxcell* ul,
                                   gxcell* ur, gxcell* ll, gxcell* lr, gxcell* hl, gxcell* vl,
                                   const char* gclusters) {
  gxcell* cells[6];
  int i;
  cells[0] = ul;
  cells[1] = ur;
  cells[2] = ll;
  cells[3] = lr;
  cells[4] = hl;
  cells[5] = vl;
  for (i = 0; i < 6; ++i) {
    if (cells[i] == NULL) {
      return -1;
    }
  }
  for (i = 0; i < 6; ++i) {
    const int ulen = gxcell_prime(n, cells[i], gclusters, styles, channels);
    if (ulen <= 0) {
      while (i-- > 0) {
        gxcell_release(n, cells[i]);
      }
      return -1;
    }
    gclusters += ulen;
  }
  return 0;
}

static inline int gxcells_ascii_box(gxplane* n, uint16_t attr, uint64_t channels, gxcell* ul,
                                    gxcell* ur, gxcell* ll, gxcell* lr, gxcell* hl, gxcell* vl) {
  return gxcells_load_box(n, attr, channels, ul, ur, ll, lr, hl, vl, "/\\\\/-|");
}

static inline int gxcells_rounded_box(gxplane* n, uint16_t attr, uint64_t channels, gxcell* ul,
                                      gxcell* ur, gxcell* ll, gxcell* lr, gxcell* hl, gxcell* vl) {
  return gxcells_load_box(n, attr, channels, ul, ur, ll, lr, hl, vl,
                          "\u256d\u256e\u2570\u256f\u2500\u2502");
}

static inline int gxcells_double_box(gxplane* n, uint16_t attr, uint64_t channels, gxcell* ul,
                                     gxcell* ur, gxcell* ll, gxcell* lr, gxcell* hl, gxcell* vl) {
  return gxcells_load_box(n, attr, channels, ul, ur, ll, lr, hl, vl,
                          "\u2554\u2557\u255a\u255d\u2550\u2551");
}

/* Six box cells, released again after drawing. */
typedef int (*gxcells_box_loader)(gxplane*, uint16_t, uint64_t, gxcell*, gxcell*, gxcell*, gxcell*,
                                  gxcell*, gxcell*);

static inline int gxplane_loaded_box_(gxplane* n, gxcells_box_loader load, uint16_t styles,
                                      uint64_t channels, int sized, unsigned ylen, unsigned xlen,
                                      unsigned ctlword) {
  gxcell ul, ur, ll, lr, hl, vl;
  gxcell_init(&ul);
  gxcell_init(&ur);
  gxcell_init(&ll);
  gxcell_init(&lr);
  gxcell_init(&hl);
  gxcell_init(&vl);
  if (load(n, styles, channels, &ul, &ur, &ll, &lr, &hl, &vl)) {
    return -1;
  }
  int ret;
  if (sized < 0) {
    ret = gxplane_perimeter(n, &ul, &ur, &ll, &lr, &hl, &vl, ctlword);
  } else if (sized) {
    ret = gxplane_box_sized(n, &ul, &ur, &ll, &lr, &hl, &vl, ylen, xlen, ctlword);
  } else {
    ret = gxplane_box(n, &ul, &ur, &ll, &lr, &hl, &vl, ylen, xlen, ctlword);
  }
  gxcell_release(n, &ul);
  gxcell_release(n, &ur);
  gxcell_release(n, &ll);
  gxcell_release(n, &lr);
  gxcell_release(n, &hl);
  gxcell_release(n, &vl);
  return ret;
}

static inline int gxplane_rounded_box(gxplane* n, uint16_t styles, uint64_t channels,
                                      unsigned ystop, unsigned xstop, unsigned ctlword) {
  return gxplane_loaded_box_(n, gxcells_rounded_box, styles, channels, 0, ystop, xstop, ctlword);
}

static inline int gxplane_rounded_box_sized(gxplane* n, uint16_t styles, uint64_t channels,
                                            unsigned ylen, unsigned xlen, unsigned ctlword) {
  return gxplane_loaded_box_(n, gxcells_rounded_box, styles, channels, 1, ylen, xlen, ctlword);
}

static inline int gxplane_perimeter_rounded(gxplane* n, uint16_t stylemask, uint64_t channels,
                                            unsigned ctlword) {
  return gxplane_loaded_box_(n, gxcells_rounded_box, stylemask, channels, -1, 0, 0, ctlword);
}

static inline int gxplane_double_box(gxplane* n, uint16_t styles, uint64_t channels, unsigned ylen,
                                     unsigned xlen, unsigned ctlword) {
  return gxplane_loaded_box_(n, gxcells_double_box, styles, channels, 1, ylen, xlen, ctlword);
}

/* Empties the plane (its base cell is kept) and homes the cursor. */
GXAPI void gxplane_erase(gxplane* n) GX_NOEXCEPT;

/* Empties a region: -1 for a start takes the cursor's; a negative length reaches left (or
 * up) from the start inclusive; 0 means the whole width (or height). 0, or -1. */
GXAPI int gxplane_erase_region(gxplane* n, int ystart, int xstart, int ylen, int xlen) GX_NOEXCEPT;

/* Sets the base cell (what empty cells show) to egc with these styles and channels.
 * Bytes taken from egc, or -1 (the base cell unchanged) for text no cell can show. */
GXAPI int gxplane_set_base(gxplane* n, const char* egc, uint16_t stylemask,
                           uint64_t channels) GX_NOEXCEPT;

/* Copies c (whose cluster belongs to n) into the base cell; -1 for a bad cell, the
 * right-hand part of a wide glyph or a cluster that takes no column. */
GXAPI int gxplane_set_base_cell(gxplane* n, const gxcell* c) GX_NOEXCEPT;

/* Copies the base cell into c, which must be initialised; release it when done. 0, or -1. */
GXAPI int gxplane_base(gxplane* n, gxcell* c) GX_NOEXCEPT;

/* ==== reading planes back ==== */

/* Blitters: how many pixels of a visual one cell shows, and with which glyphs. */
typedef enum {
  GXBLIT_DEFAULT = 0, /* let the library choose */
  GXBLIT_1x1 = 1,     /* space and full block */
  GXBLIT_2x1 = 2,     /* half blocks */
  GXBLIT_2x2 = 3,     /* quadrants */
  GXBLIT_3x2 = 4,     /* sextants */
  GXBLIT_BRAILLE = 5, /* 4 rows, 2 columns of braille dots */
  GXBLIT_PIXEL = 6,   /* pixel graphics (sixel or kitty) */
  GXBLIT_4x1 = 7,     /* four vertical steps */
  GXBLIT_8x1 = 8,     /* eight vertical steps */
} gxblitter_e;

/* The cluster at (y, x) as a heap string the caller frees; -1 for a coordinate takes the
 * cursor's. The right-hand part of a wide glyph yields the glyph; an empty cell yields the
 * base cell's cluster and styles. *stylemask and *channels may be null. Null on bad
 * coordinates. */
GXAPI char* gxplane_at_yx(const gxplane* n, int y, int x, uint16_t* stylemask,
                          uint64_t* channels) GX_NOEXCEPT;

/* As gxplane_at_yx at the cursor. */
GXAPI char* gxplane_at_cursor(const gxplane* n, uint16_t* stylemask,
                              uint64_t* channels) GX_NOEXCEPT;

/* Copies the cell at (y, x) into c (initialised; a long cluster is stored again in n's pool,
 * so release c when done). The cluster's length in bytes, or -1. */
GXAPI int gxplane_at_yx_cell(gxplane* n, int y, int x, gxcell* c) GX_NOEXCEPT;

/* As gxplane_at_yx_cell at the cursor. */
GXAPI int gxplane_at_cursor_cell(gxplane* n, gxcell* c) GX_NOEXCEPT;

/* The clusters of a region concatenated row by row, as a heap string the caller frees.
 * -1 for a start takes the cursor's; a length of 0 reaches to the plane's edge. Null on a
 * bad region or when memory runs out. */
GXAPI char* gxplane_contents(gxplane* n, int begy, int begx, unsigned leny,
                             unsigned lenx) GX_NOEXCEPT;

/* The region as 32-bit RGBA pixels (bytes R, G, B, A) drawn as blitter blit would, as a heap
 * array the caller frees; *pxdimy and *pxdimx (may be null) receive its size in pixels.
 * Null on a bad region, for GXBLIT_DEFAULT and GXBLIT_PIXEL, for a blitter this terminal
 * cannot use, and for a cell whose glyph is not one of the blitter's. */
GXAPI uint32_t* gxplane_as_rgba(const gxplane* n, gxblitter_e blit, int begy, int begx,
                                unsigned leny, unsigned lenx, unsigned* pxdimy,
                                unsigned* pxdimx) GX_NOEXCEPT;

/* ==== palettes and queries ==== */

/* Scaling modes of visuals. */
typedef enum {
  GXSCALE_NONE = 0,        /* no scaling */
  GXSCALE_SCALE = 1,       /* scale, keeping the aspect ratio */
  GXSCALE_STRETCH = 2,     /* fill the target */
  GXSCALE_NONE_HIRES = 3,  /* no scaling, best blitter */
  GXSCALE_SCALE_HIRES = 4, /* scale, best blitter */
} gxscale_e;

/* A heap copy of the context's palette; free it with gxpalette_free. Null on failure. */
GXAPI gxpalette* gxpalette_new(glyphane* gx) GX_NOEXCEPT;

/* Installs p; the changed entries are reprogrammed at the next rasterization. -1 (and
 * nothing changes) when the terminal cannot change palette entries. */
GXAPI int gxpalette_use(glyphane* gx, const gxpalette* p) GX_NOEXCEPT;

GXAPI void gxpalette_free(gxpalette* p) GX_NOEXCEPT;

/* Sets entry idx to (r, g, b); -1 for an index of 256 or more or a component above 255. */
static inline int gxpalette_set_rgb8(gxpalette* p, int idx, unsigned r, unsigned g, unsigned b) {
  if (p == NULL || idx < 0 || idx >= 256) {
    return -1;
  }
  return gxchannel_set_rgb8(&p->chans[idx], r, g, b);
}

/* Reads entry idx's components; -1 for an index of 256 or more. */
static inline int gxpalette_get_rgb8(const gxpalette* p, int idx, unsigned* r, unsigned* g,
                                     unsigned* b) {
  if (p == NULL || idx < 0 || idx >= 256) {
    return -1;
  }
  gxchannel_rgb8(p->chans[idx], r, g, b);
  return 0;
}

/* What the terminal can show; the pointer lives as long as the context. */
GXAPI const gxcapabilities* glyphane_capabilities(const glyphane* gx) GX_NOEXCEPT;

/* Colours the terminal offers. */
GXAPI unsigned glyphane_palette_size(const glyphane* gx) GX_NOEXCEPT;

/* GXSTYLE_* bits the terminal can show. */
GXAPI uint16_t glyphane_supported_styles(const glyphane* gx) GX_NOEXCEPT;

/* The identified terminal's name and version as a heap string the caller frees; null when
 * memory runs out. */
GXAPI char* glyphane_detected_terminal(const glyphane* gx) GX_NOEXCEPT;

/* The pixel back end chosen at start-up; GXPIXEL_NONE when there is none. */
GXAPI gxpixelimpl_e glyphane_check_pixel_support(const glyphane* gx) GX_NOEXCEPT;

/* Pixel geometry of n: its size in pixels, one cell's, and the largest bitmap it can carry
 * (0 x 0 without a pixel back end). Every output may be null. */
GXAPI void gxplane_pixel_geom(const gxplane* n, unsigned* pxy, unsigned* pxx, unsigned* celldimy,
                              unsigned* celldimx, unsigned* maxbmapy,
                              unsigned* maxbmapx) GX_NOEXCEPT;

/* Asks the terminal to report the GXMICE_* events of eventmask. 0, or -1. */
GXAPI int glyphane_mice_enable(glyphane* gx, unsigned eventmask) GX_NOEXCEPT;

static inline int glyphane_mice_disable(glyphane* gx) {
  return glyphane_mice_enable(gx, GXMICE_NONE);
}

/* A descriptor readable when input is waiting; -1 here, where there is none. */
GXAPI int glyphane_inputready_fd(glyphane* gx) GX_NOEXCEPT;

/* Parses a scaling-mode name (any case) into *scalemode; -1 leaves it unchanged. */
GXAPI int glyphane_lex_scalemode(const char* op, gxscale_e* scalemode) GX_NOEXCEPT;

/* The name of a scaling mode (a constant), or null. */
GXAPI const char* glyphane_str_scalemode(gxscale_e scalemode) GX_NOEXCEPT;

static inline bool gxcapability_canchangecolor(const gxcapabilities* caps) {
  return caps && caps->can_change_colors && caps->colors >= 256;
}

static inline bool glyphane_canutf8(const glyphane* gx) {
  const gxcapabilities* caps = glyphane_capabilities(gx);
  return caps && caps->utf8;
}

static inline bool glyphane_cantruecolor(const glyphane* gx) {
  const gxcapabilities* caps = glyphane_capabilities(gx);
  return caps && caps->rgb;
}

static inline bool glyphane_canchangecolor(const glyphane* gx) {
  return gxcapability_canchangecolor(glyphane_capabilities(gx));
}

static inline bool glyphane_canfade(const glyphane* gx) {
  return glyphane_canchangecolor(gx) || glyphane_cantruecolor(gx);
}

static inline bool glyphane_canhalfblock(const glyphane* gx) { return glyphane_canutf8(gx); }

/* canutf8 is false for a null context, so the capabilities are there to read. */
static inline bool glyphane_canquadrant(const glyphane* gx) {
  return glyphane_canutf8(gx) && glyphane_capabilities(gx)->quadrants;
}

static inline bool glyphane_cansextant(const glyphane* gx) {
  return glyphane_canutf8(gx) && glyphane_capabilities(gx)->sextants;
}

static inline bool glyphane_canbraille(const glyphane* gx) {
  return glyphane_canutf8(gx) && glyphane_capabilities(gx)->braille;
}

static inline bool glyphane_canpixel(const glyphane* gx) {
  return glyphane_check_pixel_support(gx) != GXPIXEL_NONE;
}

/* ==== visuals and blitting ==== */

/* A visual: an RGBA pixel buffer (bytes R, G, B, A per pixel) the caller owns and destroys
 * with gxvisual_destroy. Its contents are private to the library. */
typedef struct gxvisual gxvisual;

/* Flags of gxvisual_options. Bits from 0x80 up are unknown (warned about, ignored). */
#define GXVISUAL_OPTION_NODEGRADE 0x0001ull     /* fail rather than use a lesser blitter */
#define GXVISUAL_OPTION_BLEND 0x0002ull         /* drawn colours get blend alpha */
#define GXVISUAL_OPTION_HALIGN 0x0004ull        /* x holds a gxalign_e */
#define GXVISUAL_OPTION_VALIGN 0x0008ull        /* y holds a gxalign_e */
#define GXVISUAL_OPTION_TRANSCOLOR 0x0010ull    /* pixels of colour transcolor are transparent */
#define GXVISUAL_OPTION_CHILD_PLANE 0x0020ull   /* draw on a new plane bound to n */
#define GXVISUAL_OPTION_NOINTERPOLATE 0x0040ull /* nearest-neighbour scaling, first colours */

/* How a visual is drawn; a null record means all zero. */
typedef struct gxvisual_options {
  gxplane* n;          /* target plane; null: a new pile's root ("cvis", or "bmap" for pixels) */
  gxscale_e scaling;   /* how the source rectangle is fitted to the target */
  int y, x;            /* cell placement, or a gxalign_e under the alignment flags */
  unsigned begy, begx; /* source rectangle in pixels */
  unsigned leny, lenx; /* 0 reaches to the visual's edge */
  gxblitter_e blitter; /* GXBLIT_DEFAULT lets the library choose */
  uint64_t flags;      /* GXVISUAL_OPTION_* */
  uint32_t transcolor; /* RGB in the low 24 bits, with GXVISUAL_OPTION_TRANSCOLOR */
  unsigned pxoffy, pxoffx; /* pixel offsets within the first cell (pixel blitter only) */
} gxvisual_options;

/* Called for each frame of a stream with the frame's absolute time on the monotonic clock
 * and the caller's pointer; non-zero stops the stream. */
typedef int (*gxstreamcb)(gxvisual*, gxvisual_options*, const struct timespec*, void*);

/* What a blit would do: sizes in pixels and cells, the source rectangle, the blitter. */
typedef struct gxvgeom {
  unsigned pixy, pixx;           /* the visual's size in pixels */
  unsigned cdimy, cdimx;         /* one terminal cell in pixels */
  unsigned rpixy, rpixx;         /* the size the source is scaled to, in pixels */
  unsigned rcelly, rcellx;       /* the size drawn, in cells */
  unsigned scaley, scalex;       /* pixels per cell the blitter encodes */
  unsigned begy, begx;           /* source rectangle in pixels */
  unsigned leny, lenx;           /* its size, filled in when given as 0 */
  unsigned maxpixely, maxpixelx; /* largest bitmap (pixel blitter only; 0: no limit) */
  gxblitter_e blitter;           /* the blitter finally chosen */
} gxvgeom;

/* A new visual from rows of RGBA pixels, rowstride bytes apart (a multiple of 4, at least
 * 4 x cols). Null on bad sizes or when memory runs out. */
GXAPI gxvisual* gxvisual_from_rgba(const void* rgba, int rows, int rowstride, int cols) GX_NOEXCEPT;
/* From 3-byte RGB pixels (rowstride at least 3 x cols), every pixel with this alpha (clamped
 * to 0..255). */
GXAPI gxvisual* gxvisual_from_rgb_packed(const void* rgba, int rows, int rowstride, int cols,
                                         int alpha) GX_NOEXCEPT;
/* From 4-byte RGBx pixels; an alpha in 0..255 replaces the fourth byte, any other keeps it. */
GXAPI gxvisual* gxvisual_from_rgb_loose(const void* rgba, int rows, int rowstride, int cols,
                                        int alpha) GX_NOEXCEPT;
/* From BGRA pixels, alpha kept. */
GXAPI gxvisual* gxvisual_from_bgra(const void* bgra, int rows, int rowstride, int cols) GX_NOEXCEPT;
/* From palette indices, one byte every pstride bytes (rowstride a multiple of pstride and
 * at least (cols - 1) x pstride + 1); palsize entries (1 to 256). Null for an index at or
 * past palsize. */
GXAPI gxvisual* gxvisual_from_palidx(const void* data, int rows, int rowstride, int cols,
                                     int palsize, int pstride, const uint32_t* palette) GX_NOEXCEPT;
/* The region's cells as blitter blit would have drawn them (see gxplane_as_rgba). */
GXAPI gxvisual* gxvisual_from_plane(const gxplane* n, gxblitter_e blit, int begy, int begx,
                                    unsigned leny, unsigned lenx) GX_NOEXCEPT;
/* From an image or video file, through the media library; null without one. */
GXAPI gxvisual* gxvisual_from_file(const char* file) GX_NOEXCEPT;
/* Frees the visual; null does nothing. */
GXAPI void gxvisual_destroy(gxvisual* ncv) GX_NOEXCEPT;

/* Decodes the next frame through the media library: 0 a frame, 1 the end (for the loop: it
 * wrapped around), -1 on error or without a media library. */
GXAPI int gxvisual_decode(gxvisual* ncv) GX_NOEXCEPT;
GXAPI int gxvisual_decode_loop(gxvisual* ncv) GX_NOEXCEPT;
/* Plays the visual's frames through the media library, calling streamer (null:
 * gxvisual_simple_streamer) per frame. 0 after the last frame, the streamer's non-zero
 * value, or -1 (also without a media library). */
GXAPI int gxvisual_stream(glyphane* gx, gxvisual* ncv, float timescale, gxstreamcb streamer,
                          const gxvisual_options* vopts, void* curry) GX_NOEXCEPT;
/* The default streamer: renders the standard pile, then sleeps until the frame's time.
 * curry, when not null, is a plane the frame's subtitle is drawn on (and removed after).
 * 0, or -1 (also for null options or a null target plane). */
GXAPI int gxvisual_simple_streamer(gxvisual* ncv, gxvisual_options* vopts,
                                   const struct timespec* tspec, void* curry) GX_NOEXCEPT;
/* A new plane bound to parent holding the current frame's subtitle; null without one. */
GXAPI gxplane* gxvisual_subtitle_plane(gxplane* parent, const gxvisual* ncv) GX_NOEXCEPT;
/* Whether the media library can open images, videos; false without one. */
GXAPI bool glyphane_canopen_images(const glyphane* gx) GX_NOEXCEPT;
GXAPI bool glyphane_canopen_videos(const glyphane* gx) GX_NOEXCEPT;

/* Pixel (y, x): 0, or -1 outside the visual (nothing changed). */
GXAPI int gxvisual_set_yx(const gxvisual* ncv, unsigned y, unsigned x, uint32_t pixel) GX_NOEXCEPT;
GXAPI int gxvisual_at_yx(const gxvisual* ncv, unsigned y, unsigned x, uint32_t* pixel) GX_NOEXCEPT;
/* Flood-fills the 4-connected area of (y, x)'s colour with rgba: the pixels changed, or -1
 * (bad coordinates, or memory ran out part way). */
GXAPI int gxvisual_polyfill_yx(gxvisual* ncv, unsigned y, unsigned x, uint32_t rgba) GX_NOEXCEPT;

/* Scales the visual to rows x cols (through the media library when it has a resize, else
 * nearest neighbour). 0, or -1 with the visual unchanged. */
GXAPI int gxvisual_resize(gxvisual* ncv, int rows, int cols) GX_NOEXCEPT;
GXAPI int gxvisual_resize_noninterpolative(gxvisual* ncv, int rows, int cols) GX_NOEXCEPT;
/* Rotates the visual's non-zero pixels by rads about their bounding box's centre; the visual
 * becomes the rotated box. -1 for a visual without such pixels or an angle not finite. */
GXAPI int gxvisual_rotate(gxvisual* ncv, double rads) GX_NOEXCEPT;

/* What gxvisual_blit would do, in *geom. gx and ncv may be null: without a context only the
 * visual's size is filled, without a visual only the blitter and cell facts. 0, or -1. */
GXAPI int gxvisual_geom(const glyphane* gx, const gxvisual* ncv, const gxvisual_options* vopts,
                        gxvgeom* geom) GX_NOEXCEPT;
/* Draws the visual: on vopts->n, or on a new plane (a new pile's root without n, a plane
 * bound to n with GXVISUAL_OPTION_CHILD_PLANE). The plane drawn on, or null (a plane made
 * for the blit is destroyed again). */
GXAPI gxplane* gxvisual_blit(glyphane* gx, gxvisual* ncv,
                             const gxvisual_options* vopts) GX_NOEXCEPT;

/* Draws leny x lenx RGBA pixels of caller memory (rows linesize bytes apart) with a cell
 * blitter onto vopts->n at (y, x), unscaled. The cells drawn, or -1. */
GXAPI int gxblit_rgba(const void* data, int linesize, const gxvisual_options* vopts) GX_NOEXCEPT;
/* The same from BGRx (alpha 255), RGBx and packed RGB pixels with this alpha. */
GXAPI int gxblit_bgrx(const void* data, int linesize, const gxvisual_options* vopts) GX_NOEXCEPT;
GXAPI int gxblit_rgb_loose(const void* data, int linesize, const gxvisual_options* vopts,
                           int alpha) GX_NOEXCEPT;
GXAPI int gxblit_rgb_packed(const void* data, int linesize, const gxvisual_options* vopts,
                            int alpha) GX_NOEXCEPT;

/* The blitter GXBLIT_DEFAULT chooses for a scaling mode on this terminal. */
GXAPI gxblitter_e gxvisual_media_defblitter(const glyphane* gx, gxscale_e scale) GX_NOEXCEPT;
/* Parses a blitter's name (any case; "default" too) into *blitter; -1 leaves it unchanged. */
GXAPI int glyphane_lex_blitter(const char* op, gxblitter_e* blitter) GX_NOEXCEPT;
/* A blitter's name (a constant), or null. */
GXAPI const char* glyphane_str_blitter(gxblitter_e blitter) GX_NOEXCEPT;

/* ==== text layout ==== */

/* Writes running text from row y (-1: the cursor's), wrapping at the last space that fits,
 * breaking words wider than a row before the cluster that would pass it (columns are the
 * clusters' widths), each line aligned. *bytes (may be null) receives the bytes consumed,
 * so a caller can resume when a non-scrolling plane fills. The columns laid out, or -1;
 * also -1 for a control character other than a line break, whose line is not written. */
GXAPI int gxplane_puttext(gxplane* n, int y, gxalign_e align, const char* text,
                          size_t* bytes) GX_NOEXCEPT;

/* ==== the context: start-up and stop ==== */

/* Start-up flags of a context. Bits from 0x200 up are unknown (warned about, ignored). */
#define GXOPTION_KEEP_LOCALE 0x0001ull   /* leave the program's locale alone */
#define GXOPTION_KEEP_BITMAPS 0x0002ull  /* don't clear the terminal's bitmaps */
#define GXOPTION_NO_WINCH_SIGS 0x0004ull /* no handler for resize signals */
#define GXOPTION_NO_QUIT_SIGS 0x0008ull  /* no handlers for SIGINT, SIGQUIT, ... */
#define GXOPTION_KEEP_CURSOR_POSITION                                               \
  0x0010ull                                /* start at the terminal's cursor; leave \
                                            * the cursor below the output at stop */
#define GXOPTION_SUPPRESS_BANNER 0x0020ull /* no banner, no statistics at stop */
#define GXOPTION_NO_ALTSCREEN 0x0040ull    /* stay on the normal screen, don't clear */
#define GXOPTION_NO_NEW_FONTS 0x0080ull
#define GXOPTION_DRAIN_INPUT 0x0100ull /* count and discard all input */

/* Start-up options of a context; a null record means all zero. */
typedef struct glyphane_options {
  const char* termtype;  /* exported as TERM when not null */
  gxloglevel_e loglevel; /* GLYPHANE_LOGLEVEL in the environment overrides it */
  int margin_t;          /* rows left free at the top; no margin may be negative */
  int margin_r;          /* columns left free at the right */
  int margin_b;          /* rows left free at the bottom */
  int margin_l;          /* columns left free at the left */
  uint64_t flags;        /* GXOPTION_* */
} glyphane_options;

/* Starts a context on the terminal of outfp (standard output when null): interrogates the
 * terminal, starts the input thread, makes the standard plane the terminal's size less the
 * margins and prepares the screen. Only one context lives at a time. Null on failure, with
 * the terminal as it was. */
GXAPI glyphane* glyphane_core_init(const glyphane_options* opts, FILE* outfp) GX_NOEXCEPT;
/* The same from the media library (libglyphane), which first installs its media table, so
 * that the context's visuals can come from image files. The table stays installed when
 * start-up fails. */
GXAPI glyphane* glyphane_init(const glyphane_options* opts, FILE* outfp) GX_NOEXCEPT;
/* Restores the terminal, destroys every plane, prints the statistics (unless the banner was
 * suppressed) and frees the context, also when restoring fails. 0, or -1 when something
 * failed; 0 for NULL. Every pointer into the context is stale afterwards. */
GXAPI int glyphane_stop(glyphane* gx) GX_NOEXCEPT;
/* Destroys every plane but the standard plane (and every pile but its own). */
GXAPI void glyphane_drop_planes(glyphane* gx) GX_NOEXCEPT;
/* Parses "N" (all four margins) or "T,R,B,L" into opts. -1 on a malformed string (an invalid
 * number is also reported on standard error); opts is then unchanged. */
GXAPI int glyphane_lex_margins(const char* op, glyphane_options* opts) GX_NOEXCEPT;
/* The library's version, a constant string. */
GXAPI const char* glyphane_version(void) GX_NOEXCEPT;
/* The version's numbers; any pointer may be null. */
GXAPI void glyphane_version_components(int* major, int* minor, int* patch, int* tweak) GX_NOEXCEPT;
/* Enter or leave the alternate screen. 0 (also when already there), or -1. */
GXAPI int glyphane_enter_alternate_screen(glyphane* gx) GX_NOEXCEPT;
GXAPI int glyphane_leave_alternate_screen(glyphane* gx) GX_NOEXCEPT;
/* Writes a description of every pile and plane, with consistency warnings, to debugfp. */
GXAPI void glyphane_debug(const glyphane* gx, FILE* debugfp) GX_NOEXCEPT;

/* ==== the context: input ==== */

/* The oldest input event: its id; GXKEY_EOF once input has ended; 0 when the absolute
 * deadline absdl (monotonic clock; null: wait without limit) passes; (uint32_t)-1 on error and
 * while input is drained, with ni->id set to all ones. ni (may be null) receives the event. */
GXAPI uint32_t glyphane_get(glyphane* gx, const struct timespec* absdl, gxinput* ni) GX_NOEXCEPT;
/* Up to vcount events into ni[0..], each as glyphane_get, stopping at the first timeout: the
 * number filled. An error stops it too (that element's id is all ones): the number filled
 * before it, or -1 when none was. */
GXAPI int glyphane_getvec(glyphane* gx, const struct timespec* absdl, gxinput* ni,
                          int vcount) GX_NOEXCEPT;

static inline uint32_t glyphane_get_blocking(glyphane* gx, gxinput* ni) {
  return glyphane_get(gx, NULL, ni);
}

/* Turn the terminal's own handling of Ctrl+C and Ctrl+\ off or on. 0 or -1. */
GXAPI int glyphane_linesigs_disable(glyphane* gx) GX_NOEXCEPT;
GXAPI int glyphane_linesigs_enable(glyphane* gx) GX_NOEXCEPT;

/* ==== the context: statistics ==== */

/* Copies the statistics since the last reset into stats (required). */
GXAPI void glyphane_stats(glyphane* gx, gxstats* stats) GX_NOEXCEPT;
/* Copies them into stats (may be null), adds them to the running totals printed at stop and
 * starts them afresh. */
GXAPI void glyphane_stats_reset(glyphane* gx, gxstats* stats) GX_NOEXCEPT;

/* ==== a plane's current colours and styles ==== */

/* Every later write on the plane uses these. The setters follow the channel-pair rules: -1
 * (nothing changed) for a component above 255, an RGB value above 0xffffff, an alpha outside
 * GXCHANNEL_ALPHA_MASK (high contrast only for the foreground) or a palette index above 255,
 * and for a null plane. */
GXAPI uint64_t gxplane_channels(const gxplane* n) GX_NOEXCEPT;
GXAPI uint16_t gxplane_styles(const gxplane* n) GX_NOEXCEPT;
GXAPI void gxplane_set_channels(gxplane* n, uint64_t channels) GX_NOEXCEPT;
/* Replace one half of the pair; the new pair (0 for a null plane). */
GXAPI uint64_t gxplane_set_fchannel(gxplane* n, uint32_t channel) GX_NOEXCEPT;
GXAPI uint64_t gxplane_set_bchannel(gxplane* n, uint32_t channel) GX_NOEXCEPT;
GXAPI int gxplane_set_fg_rgb8(gxplane* n, unsigned r, unsigned g, unsigned b) GX_NOEXCEPT;
GXAPI int gxplane_set_bg_rgb8(gxplane* n, unsigned r, unsigned g, unsigned b) GX_NOEXCEPT;
GXAPI void gxplane_set_fg_rgb8_clipped(gxplane* n, int r, int g, int b) GX_NOEXCEPT;
GXAPI void gxplane_set_bg_rgb8_clipped(gxplane* n, int r, int g, int b) GX_NOEXCEPT;
GXAPI int gxplane_set_fg_rgb(gxplane* n, uint32_t rgb) GX_NOEXCEPT;
GXAPI int gxplane_set_bg_rgb(gxplane* n, uint32_t rgb) GX_NOEXCEPT;
GXAPI int gxplane_set_fg_alpha(gxplane* n, unsigned alpha) GX_NOEXCEPT;
GXAPI int gxplane_set_bg_alpha(gxplane* n, unsigned alpha) GX_NOEXCEPT;
GXAPI int gxplane_set_fg_palindex(gxplane* n, unsigned idx) GX_NOEXCEPT;
GXAPI int gxplane_set_bg_palindex(gxplane* n, unsigned idx) GX_NOEXCEPT;
/* Back to the terminal's default colour; the new pair (0 for a null plane). */
GXAPI uint64_t gxplane_set_fg_default(gxplane* n) GX_NOEXCEPT;
GXAPI uint64_t gxplane_set_bg_default(gxplane* n) GX_NOEXCEPT;
/* Replace the style mask, turn bits on, turn bits off (GXSTYLE_*; truncated to 16 bits). */
GXAPI void gxplane_set_styles(gxplane* n, unsigned stylebits) GX_NOEXCEPT;
GXAPI void gxplane_on_styles(gxplane* n, unsigned stylebits) GX_NOEXCEPT;
GXAPI void gxplane_off_styles(gxplane* n, unsigned stylebits) GX_NOEXCEPT;

/* ==== fills and gradients ==== */

/* Rectangles are given by a start (y, x; -1 takes the cursor's row or column) and a size
 * (ylen, xlen; 0 runs to the plane's edge). The calls below return the number of cells of
 * the rectangle, or -1 (logged) on bad arguments, before any cell changes. A failure while
 * writing (a full cluster pool) also gives -1, with the cells written so far kept. */

/* Fills the rectangle with egc in stylemask, both channels interpolated between the four
 * corner channel pairs. The corners' foregrounds (and their backgrounds) must be all default
 * or none, share one alpha, and hold no palette index. A glyph wider than one column takes
 * its columns; columns too few for another one at the rectangle's end get a space. */
GXAPI int gxplane_gradient(gxplane* n, int y, int x, unsigned ylen, unsigned xlen, const char* egc,
                           uint16_t stylemask, uint64_t ul, uint64_t ur, uint64_t bl,
                           uint64_t br) GX_NOEXCEPT;
/* Fills the rectangle with upper half blocks whose halves are interpolated between four
 * corner channels over 2 x ylen pixel rows; styles are kept. Needs a UTF-8 terminal. */
GXAPI int gxplane_gradient2x1(gxplane* n, int y, int x, unsigned ylen, unsigned xlen, uint32_t ul,
                              uint32_t ur, uint32_t ll, uint32_t lr) GX_NOEXCEPT;
/* A ylen x xlen half-block gradient at the cursor (a background gradient of spaces without
 * UTF-8). -1 for a size below 1. */
GXAPI int gxplane_highgradient_sized(gxplane* n, uint32_t ul, uint32_t ur, uint32_t ll, uint32_t lr,
                                     int ylen, int xlen) GX_NOEXCEPT;
/* Recolours the cells of the rectangle that hold a glyph, as gxplane_gradient would colour
 * them; glyphs and styles stay. Empty cells are left alone but counted. */
GXAPI int gxplane_stain(gxplane* n, int y, int x, unsigned ylen, unsigned xlen, uint64_t tl,
                        uint64_t tr, uint64_t bl, uint64_t br) GX_NOEXCEPT;
/* Sets the style mask of every cell of the rectangle. */
GXAPI int gxplane_format(gxplane* n, int y, int x, unsigned ylen, unsigned xlen,
                         uint16_t stylemask) GX_NOEXCEPT;
/* Turns every cell's foreground and background into explicit grey RGB (luma of the stored
 * colour bits, whatever the default and palette bits say). The base cell stays. */
GXAPI void gxplane_greyscale(gxplane* n) GX_NOEXCEPT;
/* Flood fill from (ystart, xstart) (-1: the cursor's): every cell connected through its four
 * neighbours that holds the start cell's text becomes a copy of c (a cell of n, one column
 * wide). The cells filled: 0 when the start already holds c's text, -1 on bad arguments or
 * a failed copy (cells filled so far stay). */
GXAPI int gxplane_polyfill_yx(gxplane* n, int ystart, int xstart, const gxcell* c) GX_NOEXCEPT;
/* Rotates a plane drawn with spaces, half and full blocks by 90 degrees: a rows x cols plane
 * (cols even) becomes cols/2 x 2*rows. 0, or -1 with the plane unchanged (odd width, another
 * glyph, allocation failure, the standard plane); a resize callback's failure is passed on
 * after the rotation. */
GXAPI int gxplane_rotate_cw(gxplane* n) GX_NOEXCEPT;
GXAPI int gxplane_rotate_ccw(gxplane* n) GX_NOEXCEPT;
/* QR codes are not built in: always -1, touching nothing. */
GXAPI int gxplane_qrcode(gxplane* n, unsigned* ymax, unsigned* xmax, const void* data,
                         size_t len) GX_NOEXCEPT;

/* ==== fades ==== */

/* A fade in progress: the plane's colours when it started and the step timing. */
typedef struct gxfadectx gxfadectx;

/* Runs after each step of a fade with the absolute monotonic deadline of the next step
 * (normally it renders and sleeps until then). Non-zero stops the fade and becomes its
 * result. */
typedef int (*fadecb)(glyphane* gx, gxplane* n, const struct timespec* deadline, void* curry);

/* A fade context holding the plane's colours now, with steps of 1 ns. NULL when the terminal
 * can neither show RGB nor change palette entries, or on allocation failure. Free it with
 * gxfadectx_free. */
GXAPI gxfadectx* gxfadectx_setup(gxplane* n) GX_NOEXCEPT;
/* The number of steps of a fade: one per unit of the largest colour component, at least 1. */
GXAPI int gxfadectx_iterations(const gxfadectx* ctx) GX_NOEXCEPT;
/* Frees the context; NULL is accepted. */
GXAPI void gxfadectx_free(gxfadectx* ctx) GX_NOEXCEPT;
/* Step iter (1 to gxfadectx_iterations) of a fade-out or fade-in, then the fader (or, with
 * none, a render of the standard pile and a sleep to the step's deadline). 0, the fader's
 * non-zero result, -1 for a bad step or a failed render. */
GXAPI int gxplane_fadeout_iteration(gxplane* n, gxfadectx* ctx, int iter, fadecb fader,
                                    void* curry) GX_NOEXCEPT;
GXAPI int gxplane_fadein_iteration(gxplane* n, gxfadectx* ctx, int iter, fadecb fader,
                                   void* curry) GX_NOEXCEPT;
/* Fades every explicit colour of the plane to black over ts (NULL: as fast as the steps
 * run). Late steps are skipped, but the last one always runs. 0, the fader's non-zero
 * result, or -1. */
GXAPI int gxplane_fadeout(gxplane* n, const struct timespec* ts, fadecb fader,
                          void* curry) GX_NOEXCEPT;
/* Fades the plane's colours up from black to what they are now, over ts. 0, the fader's
 * non-zero result, or -1 (after one render, or one fader call, when no fade is possible). */
GXAPI int gxplane_fadein(gxplane* n, const struct timespec* ts, fadecb fader,
                         void* curry) GX_NOEXCEPT;
/* Fades in and out, each over ts, until the fader returns non-zero or a render fails; that
 * result. -1 when the terminal cannot fade. */
GXAPI int gxplane_pulse(gxplane* n, const struct timespec* ts, fadecb fader,
                        void* curry) GX_NOEXCEPT;

/* ==== input widgets: reels, menus, selectors, the text reader, trees ==== */

/* Each widget draws into planes only (the caller renders) and sees input only through its
 * offer-input call, which tells whether the event was used. Constructors that take a plane
 * own it from then on (the tree included) and destroy it when they fail after taking it;
 * destroying the widget destroys its plane, and destroying the plane destroys the widget
 * (all but the tree, which the caller destroys before glyphane_stop). */

/* ---- reel and tablets ---- */

typedef struct gxreel gxreel;
typedef struct gxtablet gxtablet;

#define GXREEL_OPTION_INFINITESCROLL 0x0001ull
#define GXREEL_OPTION_CIRCULAR 0x0002ull /* needs GXREEL_OPTION_INFINITESCROLL */

typedef struct gxreel_options {
  unsigned bordermask;  /* GXBOX_NO_* edges of the reel's border to leave out, 0 to 0xf */
  uint64_t borderchan;  /* channels of the reel's border */
  unsigned tabletmask;  /* GXBOX_NO_* edges of every tablet's border to leave out */
  uint64_t tabletchan;  /* border of the tablets without the focus */
  uint64_t focusedchan; /* border of the focused tablet */
  uint64_t flags;       /* GXREEL_OPTION_* */
} gxreel_options;

/* Draws a tablet's content into gxtablet_plane(t) from its top row; the rows used (0 to the
 * plane's rows; more are clipped). drawfromtop is false for tablets above the focus. A
 * negative result fails the layout. */
typedef int (*tabletcb)(gxtablet* t, bool drawfromtop);

/* A reel on n, laid out at once. NULL options mean all
 * zero. NULL on bad options or no memory (n untouched), or when the binding or the first
 * layout fails (n destroyed). */
GXAPI gxreel* gxreel_create(gxplane* n, const gxreel_options* popts) GX_NOEXCEPT;
GXAPI gxplane* gxreel_plane(gxreel* nr) GX_NOEXCEPT;
/* A new tablet between after and before (which must be neighbours), after after, before
 * before, or with neither at the far end of the ring from the focus. NULL on bad
 * neighbours or no memory. The reel is laid out again. */
GXAPI gxtablet* gxreel_add(gxreel* nr, gxtablet* after, gxtablet* before, tabletcb cb,
                           void* opaque) GX_NOEXCEPT;
GXAPI int gxreel_tabletcount(const gxreel* nr) GX_NOEXCEPT;
/* Removes and frees a tablet (its planes go with it); the focus moves to the next one. 0, or
 * -1 for a NULL tablet. */
GXAPI int gxreel_del(gxreel* nr, gxtablet* t) GX_NOEXCEPT;
/* Lays the reel out again: 0, or -1 when a draw or a callback failed (nothing of the failed
 * layout stays drawn). */
GXAPI int gxreel_redraw(gxreel* nr) GX_NOEXCEPT;
/* Up, Down and the wheel move the focus. */
GXAPI bool gxreel_offer_input(gxreel* nr, const gxinput* ni) GX_NOEXCEPT;
/* The focused tablet; NULL when the reel is empty. */
GXAPI gxtablet* gxreel_focused(gxreel* nr) GX_NOEXCEPT;
/* Moves the focus and lays out: the newly focused tablet, NULL when the reel is empty. */
GXAPI gxtablet* gxreel_next(gxreel* nr) GX_NOEXCEPT;
GXAPI gxtablet* gxreel_prev(gxreel* nr) GX_NOEXCEPT;
/* Frees every tablet and destroys the reel's plane; NULL is ignored. */
GXAPI void gxreel_destroy(gxreel* nr) GX_NOEXCEPT;
GXAPI void* gxtablet_userptr(gxtablet* t) GX_NOEXCEPT;
/* The tablet's content plane; NULL while the tablet is not drawn or has no room inside. */
GXAPI gxplane* gxtablet_plane(gxtablet* t) GX_NOEXCEPT;

/* ---- menu bar ---- */

typedef struct gxmenu gxmenu;

typedef struct gxmenu_item {
  const char* desc; /* UTF-8; NULL makes the item a separator */
  gxinput shortcut; /* id 0: none; a character or a GXKEY_* key, with alt and ctrl shown */
} gxmenu_item;

typedef struct gxmenu_section {
  const char* name; /* NULL: the spacer, after which titles are right-aligned (at most one) */
  int itemcount;
  gxmenu_item* items;
  gxinput shortcut; /* the event that unrolls the section; id 0: none */
} gxmenu_section;

#define GXMENU_OPTION_BOTTOM 0x0001ull /* the bar on the parent's last row, boxes above it */

typedef struct gxmenu_options {
  gxmenu_section* sections;
  int sectioncount;
  uint64_t headerchannels;  /* the header and the section boxes */
  uint64_t sectionchannels; /* enabled items */
  uint64_t flags;           /* GXMENU_OPTION_*; 0x2 is accepted and does nothing */
} gxmenu_options;

/* A menu on a child plane of parent ("menu"), as wide as the parent (or the menu, when
 * wider), following the parent's width. Options are required. NULL on bad options or text. */
GXAPI gxmenu* gxmenu_create(gxplane* parent, const gxmenu_options* opts) GX_NOEXCEPT;
/* Unrolls a section (rolling up the one shown); a section without an enabled item stays
 * rolled up (0). -1 for a bad index or a failed draw. */
GXAPI int gxmenu_unroll(gxmenu* n, int sectionidx) GX_NOEXCEPT;
GXAPI int gxmenu_rollup(gxmenu* n) GX_NOEXCEPT;
/* Unrolls the next or previous section that has an enabled item; -1 when none has. */
GXAPI int gxmenu_nextsection(gxmenu* n) GX_NOEXCEPT;
GXAPI int gxmenu_prevsection(gxmenu* n) GX_NOEXCEPT;
/* Moves the selection to the next or previous enabled item (unrolling section 0 when none
 * is unrolled); -1 when nothing is unrolled or no item qualifies. */
GXAPI int gxmenu_nextitem(gxmenu* n) GX_NOEXCEPT;
GXAPI int gxmenu_previtem(gxmenu* n) GX_NOEXCEPT;
/* Enables or disables the first item named item of the first section named section. */
GXAPI int gxmenu_item_set_status(gxmenu* n, const char* section, const char* item,
                                 bool enabled) GX_NOEXCEPT;
/* The selected item's text in the unrolled section (NULL when none is unrolled); its
 * shortcut into ni when ni is not NULL. Stale once the menu is destroyed. */
GXAPI const char* gxmenu_selected(const gxmenu* n, gxinput* ni) GX_NOEXCEPT;
/* The item under a button-1 release in the unrolled box, or NULL; its shortcut into ni. */
GXAPI const char* gxmenu_mouse_selected(const gxmenu* n, const gxinput* click,
                                        gxinput* ni) GX_NOEXCEPT;
GXAPI gxplane* gxmenu_plane(gxmenu* n) GX_NOEXCEPT;
/* Clicks on titles, section shortcuts, arrows, the wheel and Escape. */
GXAPI bool gxmenu_offer_input(gxmenu* n, const gxinput* ni) GX_NOEXCEPT;
/* Frees the menu and destroys its plane; NULL is ignored. */
GXAPI void gxmenu_destroy(gxmenu* n) GX_NOEXCEPT;

/* ---- selector and multiselector ---- */

typedef struct gxselector gxselector;
typedef struct gxmultiselector gxmultiselector;

typedef struct gxselector_item {
  const char* option; /* the array ends at the first NULL option */
  const char* desc;   /* NULL counts as empty */
} gxselector_item;

typedef struct gxselector_options {
  const char* title;     /* each optional */
  const char* secondary; /* on the top edge */
  const char* footer;    /* on the bottom edge */
  const gxselector_item* items;
  unsigned defidx;     /* the item selected at first */
  unsigned maxdisplay; /* most items shown at once; 0: no limit but the plane */
  uint64_t opchannels, descchannels, titlechannels, footchannels, boxchannels;
  uint64_t flags; /* none defined */
} gxselector_options;

/* A selector on n (not the standard plane), resized to fit. NULL options mean all zero. NULL
 * when refused (the standard plane and no memory leave n alone; later failures destroy n). */
GXAPI gxselector* gxselector_create(gxplane* n, const gxselector_options* opts) GX_NOEXCEPT;
/* Appends a copy of the item; -1 for invalid UTF-8 or no memory. */
GXAPI int gxselector_additem(gxselector* n, const gxselector_item* item) GX_NOEXCEPT;
/* Removes every item whose option is item; the selection stays on its item (or the next
 * one). -1 when none matched. */
GXAPI int gxselector_delitem(gxselector* n, const char* item) GX_NOEXCEPT;
/* The selected option; NULL when the selector is empty. Stale after delitem or destroy. */
GXAPI const char* gxselector_selected(const gxselector* n) GX_NOEXCEPT;
GXAPI gxplane* gxselector_plane(gxselector* n) GX_NOEXCEPT;
/* Selects the previous or next item (wrapping): its option, NULL when empty. */
GXAPI const char* gxselector_previtem(gxselector* n) GX_NOEXCEPT;
GXAPI const char* gxselector_nextitem(gxselector* n) GX_NOEXCEPT;
/* Arrows, PgUp, PgDn, the wheel and clicks on the arrows and items. */
GXAPI bool gxselector_offer_input(gxselector* n, const gxinput* nc) GX_NOEXCEPT;
/* Destroys the selector and its plane; with item, the selected option as a heap string
 * the caller frees (NULL when empty). NULL n is ignored. */
GXAPI void gxselector_destroy(gxselector* n, char** item) GX_NOEXCEPT;

typedef struct gxmselector_item {
  const char* option; /* the array ends at the first NULL option */
  const char* desc;   /* NULL counts as empty */
  bool selected;      /* checked at first */
} gxmselector_item;

typedef struct gxmultiselector_options {
  const char* title;
  const char* secondary;
  const char* footer;
  const gxmselector_item* items;
  unsigned maxdisplay;
  uint64_t opchannels, descchannels, titlechannels, footchannels, boxchannels;
  uint64_t flags; /* none defined */
} gxmultiselector_options;

/* A multiselector on n; as gxselector_create, and NULL (n destroyed) when the parent is too
 * small for it. */
GXAPI gxmultiselector* gxmultiselector_create(gxplane* n,
                                              const gxmultiselector_options* opts) GX_NOEXCEPT;
/* Every item's state into selected[0..count-1]; -1 (nothing written) when count is not the
 * item count or there is no item. */
GXAPI int gxmultiselector_selected(gxmultiselector* n, bool* selected, unsigned count) GX_NOEXCEPT;
GXAPI gxplane* gxmultiselector_plane(gxmultiselector* n) GX_NOEXCEPT;
/* Moves the cursor: the option now under it, NULL when empty. */
GXAPI const char* gxmultiselector_previtem(gxmultiselector* n) GX_NOEXCEPT;
GXAPI const char* gxmultiselector_nextitem(gxmultiselector* n) GX_NOEXCEPT;
/* As the selector's; Space toggles the item under the cursor. */
GXAPI bool gxmultiselector_offer_input(gxmultiselector* n, const gxinput* nc) GX_NOEXCEPT;
GXAPI void gxmultiselector_destroy(gxmultiselector* n) GX_NOEXCEPT;

/* ---- text reader ---- */

typedef struct gxreader gxreader;

#define GXREADER_OPTION_HORSCROLL 0x0001ull     /* the text grows to the right */
#define GXREADER_OPTION_NO_CMD_KEYS 0x0004ull   /* no Ctrl and Alt editing commands */
#define GXREADER_OPTION_MANAGE_CURSOR 0x0008ull /* destroying the reader hides the cursor */

typedef struct gxreader_options {
  uint64_t tchannels; /* channels of the view */
  uint32_t tattrword; /* styles of the view */
  uint64_t flags;     /* GXREADER_OPTION_*; 0x2 is accepted and does nothing */
} gxreader_options;

/* A reader showing its text in n; NULL options mean all zero. Every failure destroys n. */
GXAPI gxreader* gxreader_create(gxplane* n, const gxreader_options* opts) GX_NOEXCEPT;
/* Erases the text: 0. */
GXAPI int gxreader_clear(gxreader* n) GX_NOEXCEPT;
GXAPI gxplane* gxreader_plane(gxreader* n) GX_NOEXCEPT;
/* Characters, Backspace, arrows and (unless NO_CMD_KEYS) Ctrl+A/B/E/F/U/W, Alt+B/F. */
GXAPI bool gxreader_offer_input(gxreader* n, const gxinput* ni) GX_NOEXCEPT;
/* Moves the cursor: 0, or -1 at the edge of the text. */
GXAPI int gxreader_move_left(gxreader* n) GX_NOEXCEPT;
GXAPI int gxreader_move_right(gxreader* n) GX_NOEXCEPT;
GXAPI int gxreader_move_up(gxreader* n) GX_NOEXCEPT;
GXAPI int gxreader_move_down(gxreader* n) GX_NOEXCEPT;
/* Writes one cluster at the cursor over what is there: 0, or -1 for invalid UTF-8. */
GXAPI int gxreader_write_egc(gxreader* n, const char* egc) GX_NOEXCEPT;
/* What the view shows, as a heap string the caller frees. */
GXAPI char* gxreader_contents(const gxreader* n) GX_NOEXCEPT;
/* Destroys the reader and its plane; with contents, what gxreader_contents would return.
 * NULL n is ignored. */
GXAPI void gxreader_destroy(gxreader* n, char** contents) GX_NOEXCEPT;

/* ---- tree ---- */

typedef struct gxtree gxtree;

typedef struct gxtree_item {
  void* curry; /* the caller's, never NULL */
  struct gxtree_item* subs;
  unsigned subcount;
} gxtree_item;

/* Draws the item of curry into n (which it may resize): the item's distance from the focus
 * in pre-order (negative above). A negative result fails the redraw. With a NULL n the item
 * has just left the view and lost its plane. */
typedef int (*gxtreecb)(gxplane* n, void* curry, int distance);

typedef struct gxtree_options {
  const gxtree_item* items; /* the top-level items, copied */
  unsigned count;
  gxtreecb gxtreecb;
  int indentcols; /* columns of indentation per level, not negative */
  uint64_t flags; /* none defined */
} gxtree_options;

/* A tree on n, which it owns from the call on (every failure destroys it). The tree is not
 * bound to n: destroy it with gxtree_destroy before glyphane_stop. Options are required. */
GXAPI gxtree* gxtree_create(gxplane* n, const gxtree_options* opts) GX_NOEXCEPT;
GXAPI gxplane* gxtree_plane(gxtree* n) GX_NOEXCEPT;
/* Draws the items around the focus: 0, or -1 when a plane or a callback failed. */
GXAPI int gxtree_redraw(gxtree* n) GX_NOEXCEPT;
/* Up, Down, PgUp, PgDn, Home and End move the focus; nothing is redrawn. */
GXAPI bool gxtree_offer_input(gxtree* n, const gxinput* ni) GX_NOEXCEPT;
GXAPI void* gxtree_focused(gxtree* n) GX_NOEXCEPT;
/* Focuses the next or previous item in pre-order: its curry (the same item's at the end). */
GXAPI void* gxtree_next(gxtree* n) GX_NOEXCEPT;
GXAPI void* gxtree_prev(gxtree* n) GX_NOEXCEPT;
/* Not supported yet: puts the focus's row back to 0 and returns NULL. */
GXAPI void* gxtree_goto(gxtree* n, const unsigned* spec, int* failspec) GX_NOEXCEPT;
/* Destroys every item plane, the tree's plane and the tree; NULL is ignored. */
GXAPI void gxtree_destroy(gxtree* n) GX_NOEXCEPT;

/* ==== drawing widgets: progress bars, plots, descriptor and subprocess planes, tabs ==== */

/* ---- progress bar ---- */

/* A bar filling the whole plane it is given, along its longer side: left to right when the
 * plane has more columns than rows, else bottom to top (the other way with RETROGRADE). The
 * filled part is a four-corner gradient, the leading cell a partial block in eighths. */
typedef struct gxprogbar gxprogbar;

#define GXPROGBAR_OPTION_RETROGRADE 0x0001ull /* fill from the other end */

typedef struct gxprogbar_options {
  /* The gradient's corners as seen with the fill running upward. */
  uint32_t ulchannel;
  uint32_t urchannel;
  uint32_t blchannel;
  uint32_t brchannel;
  uint64_t flags; /* GXPROGBAR_OPTION_* */
} gxprogbar_options;

/* A bar on n (null opts: all zero), which it owns from now on and destroys with itself. Draws
 * nothing until the progress is set. NULL when n is null, already carries a widget, or memory
 * runs out; n is destroyed in the last two cases. */
GXAPI gxprogbar* gxprogbar_create(gxplane* n, const gxprogbar_options* opts) GX_NOEXCEPT;
GXAPI gxplane* gxprogbar_plane(gxprogbar* n) GX_NOEXCEPT;
/* Stores p (0 to 1) and redraws the bar. -1 for anything else (NaN too), progress and drawing
 * unchanged; -1 also when drawing fails. */
GXAPI int gxprogbar_set_progress(gxprogbar* n, double p) GX_NOEXCEPT;
/* The progress last set; 0 before the first. */
GXAPI double gxprogbar_progress(const gxprogbar* n) GX_NOEXCEPT;
/* Destroys the bar and its plane. NULL is ignored. */
GXAPI void gxprogbar_destroy(gxprogbar* n) GX_NOEXCEPT;

/* ---- plots ---- */

/* Histograms over a sliding window of samples: gxuplot of unsigned 64-bit samples, gxdplot of
 * doubles. A sample belongs to an x (a time step, say; taken as signed 64-bit); the window
 * holds the newest x seen and the ones just before it, and slides on as newer x arrive. The
 * plot fills its plane with a column per group of samples, newest at the right, in the
 * sub-cell glyphs of a blitter (or, with GXBLIT_PIXEL, as a bitmap on a plane bound below the
 * plot's), coloured by a vertical gradient from minchannels at the bottom to maxchannels at
 * the top. Every accepted change redraws the plot; the caller renders. */
typedef struct gxuplot gxuplot;
typedef struct gxdplot gxdplot;

#define GXPLOT_OPTION_LABELAXISD 0x0001ull   /* label the dependent axis in 7 columns at the left */
#define GXPLOT_OPTION_EXPONENTIALI 0x0002ull /* exponential dependent axis */
#define GXPLOT_OPTION_VERTICAL_INDEP 0x0004ull /* stored only: the drawing ignores it */
#define GXPLOT_OPTION_NODEGRADE 0x0008ull      /* fail rather than draw with a lesser blitter */
#define GXPLOT_OPTION_DETECTMAXONLY 0x0010ull  /* domain detection raises the maximum only */
#define GXPLOT_OPTION_PRINTSAMPLE 0x0020ull    /* the newest sample right-aligned on the top row */

typedef struct gxplot_options {
  uint64_t maxchannels; /* channel pair at the top of the gradient */
  uint64_t minchannels; /* and at the bottom */
  uint16_t legendstyle; /* styles of the labels, the title and the printed sample */
  gxblitter_e gridtype; /* GXBLIT_DEFAULT: eight steps with UTF-8, else whole cells */
  int rangex;           /* samples in the window; 0: as many as the plane shows */
  const char* title;    /* UTF-8 on the top row (copied); NULL: none */
  uint64_t flags;       /* GXPLOT_OPTION_* */
} gxplot_options;

/* A plot on n (null opts: all zero) over the domain miny to maxy; miny = maxy = 0 follows the
 * samples instead. From the call on n belongs to the plot and goes with it: every failure but
 * a null n destroys it (a fixed domain of one value, maxy < miny, a negative rangex,
 * DETECTMAXONLY with a fixed domain, non-finite bounds, an invalid title, no blitter this
 * terminal can draw (with NODEGRADE: not the one asked for; GXBLIT_PIXEL needs a pixel back
 * end and the cell size in pixels), a plane that carries a widget, no memory). NULL then. */
GXAPI gxuplot* gxuplot_create(gxplane* n, const gxplot_options* opts, uint64_t miny,
                              uint64_t maxy) GX_NOEXCEPT;
GXAPI gxdplot* gxdplot_create(gxplane* n, const gxplot_options* opts, double miny,
                              double maxy) GX_NOEXCEPT;
GXAPI gxplane* gxuplot_plane(gxuplot* n) GX_NOEXCEPT;
GXAPI gxplane* gxdplot_plane(gxdplot* n) GX_NOEXCEPT;
/* Adds y to the sample at x (sums saturate), sliding the window up to x. -1 for an x older
 * than the window, a sum outside a fixed domain (stored, not drawn), a NaN or infinite y, or
 * a failed redraw. Adding 0 inside the window changes nothing. */
GXAPI int gxuplot_add_sample(gxuplot* n, uint64_t x, uint64_t y) GX_NOEXCEPT;
GXAPI int gxdplot_add_sample(gxdplot* n, uint64_t x, double y) GX_NOEXCEPT;
/* Replaces the sample at x; -1 as gxuplot_add_sample. */
GXAPI int gxuplot_set_sample(gxuplot* n, uint64_t x, uint64_t y) GX_NOEXCEPT;
GXAPI int gxdplot_set_sample(gxdplot* n, uint64_t x, double y) GX_NOEXCEPT;
/* The sample at x into *y (y may be NULL); -1 when x lies outside the window. */
GXAPI int gxuplot_sample(const gxuplot* n, uint64_t x, uint64_t* y) GX_NOEXCEPT;
GXAPI int gxdplot_sample(const gxdplot* n, uint64_t x, double* y) GX_NOEXCEPT;
/* Destroys the plot with its planes. NULL is ignored. */
GXAPI void gxuplot_destroy(gxuplot* n) GX_NOEXCEPT;
GXAPI void gxdplot_destroy(gxdplot* n) GX_NOEXCEPT;

/* ---- descriptor and subprocess planes ---- */

/* A plane fed by a reader thread of its own: each chunk read from a descriptor goes to a data
 * callback (typically writing it onto the plane, which is set to scroll), the end of input or
 * an error to a done callback. The plane stays the caller's: destroy the descriptor plane
 * before the plane. Both callbacks run on the reader thread; serialise rendering against
 * them with a lock of your own. */
typedef struct gxfdplane gxfdplane;
/* A program whose output and error feed a descriptor plane. */
typedef struct gxsubproc gxsubproc;

typedef struct gxfdplane_options {
  void* curry; /* handed to both callbacks */
  bool follow; /* at the end of input keep waiting for more instead of finishing */
  uint64_t flags;
} gxfdplane_options;

/* buf holds len bytes and a NUL after them. A chunk never ends inside a UTF-8 sequence that
 * the next bytes may complete; every byte arrives once, in order. Return 0 to read on,
 * non-zero to wait for the descriptor to be readable again first; the reader waits for
 * readiness before every read (so that a destroy always reaches it), which makes the two
 * alike. */
typedef int (*gxfdplane_callback)(gxfdplane* n, const void* buf, size_t len, void* curry);
/* Called once when reading ends: 0 at the end of input, else the error number. Not called
 * after the plane was destroyed. Its result is ignored. */
typedef int (*gxfdplane_done_cb)(gxfdplane* n, int fderrno, void* curry);

/* Starts a reader thread on fd (which the descriptor plane owns and closes when destroyed)
 * and turns scrolling on for n (null opts: all zero). NULL when n or a callback is null, fd
 * is negative, or memory or the thread runs out; fd and n are then still the caller's. A
 * descriptor that is not open gives done(EBADF) at once. */
GXAPI gxfdplane* gxfdplane_create(gxplane* n, const gxfdplane_options* opts, int fd,
                                  gxfdplane_callback cbfxn,
                                  gxfdplane_done_cb donecbfxn) GX_NOEXCEPT;
GXAPI gxplane* gxfdplane_plane(gxfdplane* n) GX_NOEXCEPT;
/* Stops the reader and frees the descriptor plane; the plane stays. From another thread it
 * waits for a callback in progress to return (hold no lock the callbacks take); from a
 * callback it returns at once and the reader finishes after the callback. 0, or -1 when the
 * descriptor could not be closed or the thread joined. 0 for NULL. A subprocess's descriptor
 * plane is refused (-1): destroy the subprocess. */
GXAPI int gxfdplane_destroy(gxfdplane* n) GX_NOEXCEPT;

typedef struct gxsubproc_options {
  void* curry;             /* handed to both callbacks */
  uint64_t restart_period; /* no effect */
  uint64_t flags;
} gxsubproc_options;

/* Runs bin with the arguments arg (arg[0] first, NULL-terminated, at least one) in a new
 * session, with /dev/null as input and one pipe as output and error, default signal
 * dispositions and an empty signal mask; its output feeds a descriptor plane on n, and done(0)
 * comes once at the end of the output, when the child has exited too (a destroy after it gets
 * the exit code). The child is reaped as soon as it exits. _createv runs
 * bin as a path, _createvp searches PATH, _createvpe also gives the child the environment env.
 * NULL (with nothing left behind) on bad arguments or when the program cannot start. */
GXAPI gxsubproc* gxsubproc_createv(gxplane* n, const gxsubproc_options* opts, const char* bin,
                                   const char* const arg[], gxfdplane_callback cbfxn,
                                   gxfdplane_done_cb donecbfxn) GX_NOEXCEPT;
GXAPI gxsubproc* gxsubproc_createvp(gxplane* n, const gxsubproc_options* opts, const char* bin,
                                    const char* const arg[], gxfdplane_callback cbfxn,
                                    gxfdplane_done_cb donecbfxn) GX_NOEXCEPT;
GXAPI gxsubproc* gxsubproc_createvpe(gxplane* n, const gxsubproc_options* opts, const char* bin,
                                     const char* const arg[], const char* const env[],
                                     gxfdplane_callback cbfxn,
                                     gxfdplane_done_cb donecbfxn) GX_NOEXCEPT;
GXAPI gxplane* gxsubproc_plane(gxsubproc* n) GX_NOEXCEPT;
/* Kills the child's process group (SIGKILL) if the child has not been reaped, stops the
 * reader, reaps the child and frees everything; the plane stays. The exit code, 128 + the
 * signal number when a signal ended it, -1 when it could not be reaped. From one of its own
 * callbacks it returns 0 and the reader thread finishes the work. 0 for NULL. */
GXAPI int gxsubproc_destroy(gxsubproc* n) GX_NOEXCEPT;

/* ---- tabbed view ---- */

/* A plane split into a one-row header showing the names of a ring of tabs and a content
 * plane, drawn by the selected tab's callback on every redraw. The view takes no input and
 * does not render: the caller selects and redraws. */
typedef struct gxtabbed gxtabbed;
typedef struct gxtab gxtab;

/* Draws tab t's content into the content plane ncp. */
typedef void (*tabcb)(gxtab* t, gxplane* ncp, void* curry);

#define GXTABBED_OPTION_BOTTOM 0x0001ull /* the header below the content */

typedef struct gxtabbed_options {
  uint64_t selchan;      /* channels of the selected tab's name */
  uint64_t hdrchan;      /* channels of the header row and the other names */
  uint64_t sepchan;      /* channels of the separator */
  const char* separator; /* UTF-8 written between names (copied); NULL: none */
  uint64_t flags;        /* GXTABBED_OPTION_* */
} gxtabbed_options;

/* A view on n (null opts: all zero), which belongs to the view from the call on: every
 * failure destroys it with the planes bound to it. NULL on failure (a plane of one row, an
 * invalid separator, a plane that already carries a widget, no memory). */
GXAPI gxtabbed* gxtabbed_create(gxplane* n, const gxtabbed_options* opts) GX_NOEXCEPT;
/* Destroys the view, its tabs and its planes. NULL is ignored. */
GXAPI void gxtabbed_destroy(gxtabbed* nt) GX_NOEXCEPT;
/* Lays out the header from the leftmost tab and runs the selected tab's callback; without
 * tabs it only erases the header. */
GXAPI void gxtabbed_redraw(gxtabbed* nt) GX_NOEXCEPT;
/* Moves the leftmost tab forward until the tabs before the selected one fit the header. */
GXAPI void gxtabbed_ensure_selected_header_visible(gxtabbed* nt) GX_NOEXCEPT;
GXAPI gxtab* gxtabbed_selected(gxtabbed* nt) GX_NOEXCEPT; /* NULL without tabs */
GXAPI gxtab* gxtabbed_leftmost(gxtabbed* nt) GX_NOEXCEPT; /* NULL without tabs */
GXAPI int gxtabbed_tabcount(gxtabbed* nt) GX_NOEXCEPT;
GXAPI gxplane* gxtabbed_plane(gxtabbed* nt) GX_NOEXCEPT;
GXAPI gxplane* gxtabbed_content_plane(gxtabbed* nt) GX_NOEXCEPT;
/* Any pointer may be null. */
GXAPI void gxtabbed_channels(gxtabbed* nt, uint64_t* hdrchan, uint64_t* selchan,
                             uint64_t* sepchan) GX_NOEXCEPT;
GXAPI void gxtabbed_set_hdrchan(gxtabbed* nt, uint64_t chan) GX_NOEXCEPT;
GXAPI void gxtabbed_set_selchan(gxtabbed* nt, uint64_t chan) GX_NOEXCEPT;
GXAPI void gxtabbed_set_sepchan(gxtabbed* nt, uint64_t chan) GX_NOEXCEPT;
/* The view's own copy; stale after gxtabbed_set_separator. NULL without one. */
GXAPI const char* gxtabbed_separator(gxtabbed* nt) GX_NOEXCEPT;
GXAPI int gxtabbed_separator_width(gxtabbed* nt) GX_NOEXCEPT;
/* Replaces the separator (NULL: none). -1 on invalid UTF-8 or no memory, the old one kept. */
GXAPI int gxtabbed_set_separator(gxtabbed* nt, const char* separator) GX_NOEXCEPT;

/* A new tab between after and before (which must then be neighbours), after after or before
 * before when only one is given, after the selected tab when neither is. The first tab is
 * selected and leftmost. Does not redraw. NULL on invalid UTF-8 in name, tabs of another
 * view, neighbours that are not, or no memory. */
GXAPI gxtab* gxtabbed_add(gxtabbed* nt, gxtab* after, gxtab* before, tabcb tcb, const char* name,
                          void* opaque) GX_NOEXCEPT;
/* Unlinks and frees t; a selected or leftmost t passes its role to its next tab. -1 for a
 * NULL tab or one of another view. Does not redraw. */
GXAPI int gxtabbed_del(gxtabbed* nt, gxtab* t) GX_NOEXCEPT;
/* Moves t after after (or before before; both given: between them, which must be
 * neighbours). -1 for bad neighbours, t itself, or tabs of another view. */
GXAPI int gxtab_move(gxtabbed* nt, gxtab* t, gxtab* after, gxtab* before) GX_NOEXCEPT;
/* Swap t with its next or previous tab as the header shows them. -1 with a single tab
 * ("Cannot move") or a tab of another view. */
GXAPI int gxtab_move_right(gxtabbed* nt, gxtab* t) GX_NOEXCEPT;
GXAPI int gxtab_move_left(gxtabbed* nt, gxtab* t) GX_NOEXCEPT;
/* amt > 0 moves the leftmost tab amt tabs backward, amt < 0 -amt tabs forward. */
GXAPI void gxtabbed_rotate(gxtabbed* nt, int amt) GX_NOEXCEPT;
/* Select the next or previous tab and return it; NULL without tabs. */
GXAPI gxtab* gxtabbed_next(gxtabbed* nt) GX_NOEXCEPT;
GXAPI gxtab* gxtabbed_prev(gxtabbed* nt) GX_NOEXCEPT;
/* Selects t and returns the tab selected before. NULL (nothing changed) for a NULL tab or
 * one of another view. */
GXAPI gxtab* gxtabbed_select(gxtabbed* nt, gxtab* t) GX_NOEXCEPT;

GXAPI tabcb gxtab_cb(gxtab* t) GX_NOEXCEPT;
GXAPI const char* gxtab_name(gxtab* t)
    GX_NOEXCEPT; /* the tab's own copy; stale after gxtab_set_name */
GXAPI int gxtab_name_width(gxtab* t) GX_NOEXCEPT;
GXAPI void* gxtab_userptr(gxtab* t) GX_NOEXCEPT;
GXAPI gxtab* gxtab_next(gxtab* t) GX_NOEXCEPT;
GXAPI gxtab* gxtab_prev(gxtab* t) GX_NOEXCEPT;
/* Each returns the previous value. */
GXAPI tabcb gxtab_set_cb(gxtab* t, tabcb newcb) GX_NOEXCEPT;
GXAPI void* gxtab_set_userptr(gxtab* t, void* newopaque) GX_NOEXCEPT;
/* Replaces the name. -1 on invalid UTF-8 or no memory, the old name kept. */
GXAPI int gxtab_set_name(gxtab* t, const char* name) GX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
