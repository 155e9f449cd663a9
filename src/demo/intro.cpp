// intro.cpp: demo i, the title screen: nested gradient boxes with a quotation, the library's
// version, two rows of block-element bars, a glow sliding in from the lower right and two
// rows of alternating glyphs, for about two demo delays; then the screen fades out.
#include <cstdio>
#include <cstdlib>

#include "demo.h"

namespace {

constexpr const char quote1[] = " Die Welt ist alles, was der Fall ist. ";
constexpr const char quote2[] = " Wovon man nicht sprechen kann, darüber muss man schweigen. ";
// draw_title shows this on screens of 44 rows or fewer.
constexpr const char notice[] = "demo runs best with at least 45 lines";
// Eighth blocks rising and falling back between the left and right eighth edges.
constexpr const char upper_bar[] = "▏▁ ▂ ▃ ▄ ▅ ▆ ▇ █ █ ▇ ▆ ▅ ▄ ▃ ▂ ▁▕";
constexpr const char lower_bar[] = "▏█ ▇ ▆ ▅ ▄ ▃ ▂ ▁ ▁ ▂ ▃ ▄ ▅ ▆ ▇ █▕";
// The lower bar with sextant-era blocks hanging from the top, where the terminal has them.
constexpr const char lower_bar_sextants[] =
    "▏▔ \U0001FB82 \U0001FB83 ▀ \U0001FB84 \U0001FB85 \U0001FB86 █ █ \U0001FB86 \U0001FB85 "
    "\U0001FB84 ▀ \U0001FB83 \U0001FB82 ▔▕";

// Folds every non-negative result into 0, so callers can chain calls with || and stop at the first
// failure.
int centred(gxplane* n, int y, const char* s) {
  return gxplane_putstr_aligned(n, y, GXALIGN_CENTER, s) < 0 ? -1 : 0;
}

// One set of border cells serves both boxes: loaded once, recoloured by corners between them, and
// released through the plane it was loaded with.
struct boxcells {
  gxcell ul{}, ur{}, ll{}, lr{}, hl{}, vl{};
};

void release(gxplane* n, boxcells* c) {
  for (gxcell* cell : {&c->ul, &c->ur, &c->ll, &c->lr, &c->hl, &c->vl}) {
    gxcell_release(n, cell);
  }
}

// Touches only the foregrounds, so the glyphs and the corner background set earlier survive the
// second call.
void corners(boxcells* c, uint32_t ul, uint32_t ur, uint32_t ll, uint32_t lr) {
  gxcell_set_fg_rgb(&c->ul, ul);
  gxcell_set_fg_rgb(&c->ur, ur);
  gxcell_set_fg_rgb(&c->ll, ll);
  gxcell_set_fg_rgb(&c->lr, lr);
}

uint32_t channel(uint32_t rgb) {
  uint32_t c = 0;
  (void)gxchannel_set(&c, rgb);
  return c;
}

uint64_t pair(uint32_t fg, uint32_t bg) {
  uint64_t channels = 0;
  gxchannels_set_fg_rgb(&channels, fg);
  gxchannels_set_bg_rgb(&channels, bg);
  return channels;
}

// Everything but the animation: the gradients, the two boxes, the texts and the bars.
int draw_title(glyphane* gx, gxplane* n, int rows, int cols) {
  const int cc = intro_centercols(cols);
  const int left = (cols - cc) / 2;
  // Fills the inside of the outer box, whose frame follows: 48 rows by 80 columns give 45 rows
  // from row 2 and 78 columns from column 1.
  if (gxplane_gradient2x1(n, 2, 1, static_cast<unsigned>(rows - 3), static_cast<unsigned>(cols - 2),
                          channel(0x00ffff), channel(0xffff00), channel(0xff0000),
                          channel(0x0000ff)) <= 0) {
    return -1;
  }
  uint64_t base = 0;
  gxchannels_set_bg_rgb(&base, 0x202020);
  (void)gxplane_set_base(n, "", 0, base);
  boxcells c;
  // The six characters stand in the order of the six cell pointers: four corners, then the
  // horizontal and the vertical line.
  if (gxcells_load_box(n, GXSTYLE_BOLD, 0, &c.ul, &c.ur, &c.ll, &c.lr, &c.hl, &c.vl,
                       glyphane_canutf8(gx) ? "╭╮╰╯─│" : "/\\\\/-|")) {
    return -1;
  }
  for (gxcell* corner : {&c.ul, &c.ur, &c.ll, &c.lr}) {
    gxcell_set_bg_rgb(corner, 0x002000);
  }
  corners(&c, 0xff0000, 0x00ff00, 0x0000ff, 0xffffff);
  constexpr unsigned ALL_GRADIENTS = 0xf0;
  // While the cells are loaded, failures are collected in ret instead of returning, so that
  // release is always reached.
  int ret = 0;
  if (gxplane_cursor_move_yx(n, 1, 0) ||
      gxplane_box(n, &c.ul, &c.ur, &c.ll, &c.lr, &c.hl, &c.vl, static_cast<unsigned>(rows - 1),
                  static_cast<unsigned>(cols - 1), ALL_GRADIENTS)) {
    ret = -1;
  }
  // The inner box's width without its borders: 80 columns give 40 + 36 - 4 - 2 = 70. Below 12
  // columns it is 0 or less, and the title fails before the value is cast to unsigned.
  const int gcols = cols / 2 + cc / 2 - left - 2;
  if (ret == 0 &&
      (gcols <= 0 || gxplane_gradient(n, 5, left + 1, static_cast<unsigned>(rows - 13),
                                      static_cast<unsigned>(gcols), "Δ", 0,
                                      pair(0xc800c8, 0x004000), pair(0xc800c8, 0x004000),
                                      pair(0xc800c8, 0x008000), pair(0xc800c8, 0x008000)) <= 0)) {
    ret = -1;
  }
  // The inner frame swaps the outer one's corner colours across both diagonals: red moves from the
  // upper left to the lower right.
  corners(&c, 0xffffff, 0x0000ff, 0x00ff00, 0xff0000);
  if (ret == 0 &&
      (gxplane_cursor_move_yx(n, 4, left) ||
       gxplane_box(n, &c.ul, &c.ur, &c.ll, &c.lr, &c.hl, &c.vl, static_cast<unsigned>(rows - 8),
                   static_cast<unsigned>(left + cc - 1), ALL_GRADIENTS))) {
    ret = -1;
  }
  release(n, &c);
  if (ret) {
    return -1;
  }
  // The texts are placed from the middle row: with 48 rows the quotations are on 20 and 21, the
  // version on 23 and the bars on 18 and 25.
  if (gxplane_set_fg_rgb8(n, 192, 192, 192) || gxplane_set_bg_rgb8(n, 0, 40, 0) ||
      centred(n, rows / 2 - 4, quote1)) {
    return -1;
  }
  gxplane_on_styles(n, GXSTYLE_BOLD | GXSTYLE_ITALIC);
  if (centred(n, rows / 2 - 3, quote2)) {
    return -1;
  }
  // Bold stays on for the version line and is cleared before the bars.
  gxplane_off_styles(n, GXSTYLE_ITALIC);
  gxplane_set_fg_rgb8(n, 255, 255, 255);
  int major = 0, minor = 0, patch = 0, tweak = 0;
  glyphane_version_components(&major, &minor, &patch, &tweak);
  char version[80];
  if (tweak) {
    snprintf(version, sizeof(version), "glyphane %d.%d.%d.%d. press 'q' to quit.", major, minor,
             patch, tweak);
  } else {
    snprintf(version, sizeof(version), "glyphane %d.%d.%d. press 'q' to quit.", major, minor,
             patch);
  }
  if (centred(n, rows / 2 - 1, version)) {
    return -1;
  }
  gxplane_off_styles(n, GXSTYLE_BOLD);
  const bool sextants = glyphane_canutf8(gx) && glyphane_cansextant(gx);
  if (centred(n, rows / 2 - 6, upper_bar) ||
      centred(n, rows / 2 + 1, sextants ? lower_bar_sextants : lower_bar)) {
    return -1;
  }
  // The notice goes on row 2, between the outer frame's top at row 1 and the inner frame's at row
  // 4.
  if (rows <= 44) {
    gxplane_set_fg_rgb8(n, 192, 128, 128);
    gxplane_set_bg_rgb8(n, 32, 32, 32);
    gxplane_on_styles(n, GXSTYLE_BOLD);
    if (centred(n, 2, notice)) {
      return -1;
    }
    gxplane_off_styles(n, GXSTYLE_BOLD);
  }
  return 0;
}

// The glow on a plane of its own at the lower right: the plane, or null.
gxplane* make_orca(glyphane* gx, gxplane* n, int rows, int cols) {
  // A path that was not found leaves v null as well, so one test covers both failures.
  char* path = find_data("glimmet-blur.png");
  gxvisual* v = path ? gxvisual_from_file(path) : nullptr;
  free(path);
  if (v == nullptr) {
    return nullptr;
  }
  gxvisual_options vopts{};
  vopts.scaling = GXSCALE_STRETCH;
  vopts.blitter = GXBLIT_PIXEL;
  gxvgeom geom{};
  gxplane* orca = nullptr;
  // The size is asked for before a plane exists, then capped at half the rows and a quarter of the
  // columns. On 48 by 100 the cap is 24 by 25, which puts the plane at row 23, column 74.
  if (gxvisual_geom(gx, v, &vopts, &geom) == 0) {
    gxplane_options nopts{};
    nopts.rows = geom.rcelly < static_cast<unsigned>(rows / 2) ? geom.rcelly : rows / 2;
    nopts.cols = geom.rcellx < static_cast<unsigned>(cols / 4) ? geom.rcellx : cols / 4;
    nopts.y = rows - static_cast<int>(nopts.rows) - 1;
    nopts.x = cols - static_cast<int>(nopts.cols) - 1;
    nopts.name = "orca";
    // Under 4 columns the cap rounds down to 0, and no plane is created.
    orca = nopts.rows && nopts.cols ? gxplane_create(n, &nopts) : nullptr;
    vopts.n = orca;
    if (orca && gxvisual_blit(gx, v, &vopts) == nullptr) {
      gxplane_destroy(orca);
      orca = nullptr;
    }
  }
  // The visual is needed only for the blit; the plane passes to the caller, which must destroy it.
  gxvisual_destroy(v);
  return orca;
}

// The two rows of alternating glyphs, their phase turning with each step.
void glyph_rows(gxplane* n, int rows, int cols, int step) {
  const int cc = intro_centercols(cols);
  const int first = rows > 25 ? rows - 10 : rows - 9;
  const int second = rows > 25 ? 6 : 5;
  gxplane_set_fg_rgb8(n, 208, 240, 208);
  // The rows stay inside the inner frame: with 80 columns they run from column 5 to 74.
  const int start = (cols - cc + 2) / 2;
  for (int x = start; x <= start + cc - 3; ++x) {
    // Neighbouring columns differ in parity, and so do successive steps, so each cell swaps its
    // glyph every step.
    const bool odd = (step ^ x) & 1;
    (void)gxplane_putstr_yx(n, first, x, odd ? "◪" : "◩");
    (void)gxplane_putstr_yx(n, second, x, odd ? "◩" : "◪");
  }
}

// Returns 0 when the time is up, -1 on a failure, or a sleep's or render's non-zero result
// unchanged. The plane is handed out through orca, so the caller can destroy it after any of
// these.
int animate(glyphane* gx, gxplane* n, int rows, int cols, gxplane** orca) {
  const uint64_t end = now_ns() + 2 * demodelay_ns();
  const timespec step = ns_to_ts(demodelay_ns() / 10);
  for (int iters = 0;;) {
    if (const int r = demo_nanosleep(gx, &step)) {
      return r;
    }
    const uint64_t now = now_ns();
    if (*orca) {
      int y = 0, x = 0;
      gxplane_yx(*orca, &y, &x);
      x -= cols / 20;
      if (gxplane_move_yx(*orca, y, x < 1 ? 1 : x)) {
        return -1;
      }
      if (const int r = demo_render(gx)) {
        return r;
      }
    } else if (glyphane_canopen_images(gx)) {
      // Created on the first step, so the slide begins on the second.
      if ((*orca = make_orca(gx, n, rows, cols)) == nullptr) {
        return -1;
      }
    }
    glyph_rows(n, rows, cols, iters);
    ++iters;
    if (const int r = demo_render(gx)) {
      return r;
    }
    // Two delays in steps of a tenth make about 20 steps; the count keeps that minimum even when
    // slow rendering uses up the time.
    if (now >= end && iters > 19) {
      return 0;
    }
  }
}

}  // namespace

int intro_centercols(int cols) { return cols < 81 ? cols - 8 : 72; }

int intro(glyphane* gx) {
  if (!glyphane_canutf8(gx)) {
    return 0;
  }
  gxplane* n = glyphane_stdplane(gx);
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(n, &urows, &ucols);
  const int rows = static_cast<int>(urows), cols = static_cast<int>(ucols);
  if (draw_title(gx, n, rows, cols)) {
    return -1;
  }
  gxplane* orca = nullptr;
  int r = animate(gx, n, rows, cols, &orca);
  // Destroyed before the fade and on the error paths alike.
  gxplane_destroy(orca);
  if (r || !glyphane_canfade(gx)) {
    return r;
  }
  return gxplane_fadeout(n, &demodelay, demo_fader, nullptr);
}
