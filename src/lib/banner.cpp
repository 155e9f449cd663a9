// banner.cpp: the start-up banner. The versions it reports are this build's: the compiler
// and the library headers it was built against, and ncurses as loaded at run time; the media
// library adds its own line.
#include "banner.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>

#include "gpm.h"
#include "render.h"
#include "visual-details.h"

// From ncurses' terminfo layer; declared here rather than through <curses.h>, whose macros
// would claim ordinary names.
extern "C" const char* curses_version(void);

namespace {

#define GX_STR2(x) #x
#define GX_STR(x) GX_STR2(x)
#if defined(__clang__)
constexpr char COMPILER[] = "clang-";
constexpr char COMPILER_VERSION[] =
    GX_STR(__clang_major__) "." GX_STR(__clang_minor__) "." GX_STR(__clang_patchlevel__);
#elif defined(__GNUC__)
constexpr char COMPILER[] = "gcc-";
constexpr char COMPILER_VERSION[] =
    GX_STR(__GNUC__) "." GX_STR(__GNUC_MINOR__) "." GX_STR(__GNUC_PATCHLEVEL__);
#else
constexpr char COMPILER[] = "cc-";
constexpr char COMPILER_VERSION[] = "unknown";
#endif
#undef GX_STR
#undef GX_STR2

constexpr char BYTE_ORDER_NAME[] =
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    "LE";
#else
    "BE";
#endif

// Selects palette entry idx as the foreground, when the terminal has the escape.
void banner_palette_fg(const tinfo* ti, fbuf* f, unsigned idx) {
  if (const char* setaf = get_escape(ti, ESCAPE_SETAF)) {
    if (const char* text = expand_escape(setaf, static_cast<int>(idx))) {
      (void)fbuf_puts(f, text);
    }
  }
}

// The colour of the banner's second line: entry 14, or an RGB value past 256 colours.
void banner_geometry_fg(const tinfo* ti, fbuf* f) {
  const unsigned colors = ti->caps.colors ? ti->caps.colors : 1;
  banner_palette_fg(ti, f, colors > 256 ? 0x2080e0 : 14 % colors);
}

// The ncurses version without its leading name ("ncurses 6.4.20221231" gives "6.4.20221231").
const char* ncurses_version_number() {
  const char* v = curses_version();
  if (v == nullptr) {
    return "?";
  }
  const char* blank = strchr(v, ' ');
  return blank ? blank + 1 : v;
}

}  // namespace

int init_banner(const glyphane* gx, fbuf* f) {
  const tinfo* ti = &gx->tcache;
  const char* el = get_escape(ti, ESCAPE_EL);
  const char* clreol = el ? el : "";
  const unsigned colors = ti->caps.colors ? ti->caps.colors : 1;
  banner_palette_fg(ti, f, 50 % colors);
  char* osver = glyphane_osversion();
  (void)fbuf_printf(f, "%sglyphane %s on %s %s%s(%s)\r\n", clreol, glyphane_version(),
                    ti->termname ? ti->termname : "?", ti->termversion ? ti->termversion : "",
                    ti->termversion ? " " : "", osver ? osver : "unknown");
  free(osver);
  banner_geometry_fg(ti, f);
  const unsigned rows = gx->stdplane ? gx->stdplane->leny : 0;
  const unsigned cols = gx->stdplane ? gx->stdplane->lenx : 0;
  if (ti->cellpixy && ti->cellpixx) {
    (void)fbuf_printf(f, "%s%u rows (%upx) %u cols (%upx) %ux%u ", clreol, rows, ti->cellpixy, cols,
                      ti->cellpixx, ti->pixy, ti->pixx);
  } else {
    (void)fbuf_printf(f, "%u rows %u cols ", rows, cols);
  }
  if (ti->caps.rgb && get_escape(ti, ESCAPE_SETAF)) {
    (void)term_fg_rgb8(ti, f, 224, 96, 96);
    (void)fbuf_putc(f, 'r');
    (void)term_fg_rgb8(ti, f, 96, 224, 96);
    (void)fbuf_putc(f, 'g');
    (void)term_fg_rgb8(ti, f, 32, 128, 255);
    (void)fbuf_putc(f, 'b');
    banner_geometry_fg(ti, f);
    (void)fbuf_putc(f, '+');
  }
  (void)fbuf_printf(f, "%u colors\r\n%s%s%s (%s)\r\n%sterminfo %s libdeflate %s GPM %s\r\n",
                    ti->caps.colors, clreol, COMPILER, COMPILER_VERSION, BYTE_ORDER_NAME, clreol,
                    ncurses_version_number(), LIBDEFLATE_VERSION_STRING, gpm_version());
  // The media library names itself, when one is installed.
  (void)fbuf_puts(f, clreol);
  gxvisual_printbanner(f);
  banner_palette_fg(ti, f, ti->caps.colors < 89 ? 1 : 203);
  if (!ti->caps.utf8) {
    (void)fbuf_printf(f, "%s Warning! Encoding is not UTF-8; output may be degraded.\r\n", clreol);
  }
  if (get_escape(ti, ESCAPE_HPA) == nullptr) {
    (void)fbuf_printf(f, "%s Warning! No absolute horizontal placement.\r\n", clreol);
  }
  if (const char* sgr0 = get_escape(ti, ESCAPE_SGR0)) {
    (void)fbuf_puts(f, sgr0);
  } else if (const char* op = get_escape(ti, ESCAPE_OP)) {
    (void)fbuf_puts(f, op);
  }
  return 0;
}
