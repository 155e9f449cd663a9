// trans.cpp: demo t, alpha in compositing: over digits in a slow grey colour walk a legend
// pulses, then a panel bounces around while its base cell goes through transparency and
// blending settings, each announced by a legend, and last carries a partly transparent
// image.
#include <cstdlib>
#include <cstring>

#include "demo.h"

namespace {

// Draws a framed field of digits on the standard plane and lays other planes over it to show how
// alpha settings combine. trans_demo paints the field, pulses a first legend where fading is
// possible, then hands over to slidepanel, which stores the screen size here before anything
// bounces. The panel carries its position and velocity from one stage to the next, since the
// stages share one plane and one pair of velocity variables. A non-zero render result ends the
// running stage and is passed up after the planes are destroyed.
int dimy = 0, dimx = 0;

gxplane* legend(glyphane* gx, const char* msg) {
  gxplane_options nopts{};
  nopts.y = 3;
  nopts.x = GXALIGN_CENTER;
  nopts.rows = 3;
  // The text is printed with a space on each side, so four extra columns leave one more of base
  // cell at both ends: a 24-letter message gets 28 columns and prints over 26.
  nopts.cols = static_cast<unsigned>(strlen(msg) + 4);
  nopts.flags = GXPLANE_OPTION_HALIGN;
  gxplane* n = gxplane_create(glyphane_stdplane(gx), &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  uint64_t channels = 0;
  gxchannels_set_fg_rgb(&channels, 0);
  gxchannels_set_fg_alpha(&channels, GXALPHA_BLEND);
  gxchannels_set_bg_alpha(&channels, GXALPHA_TRANSPARENT);
  (void)gxplane_set_base(n, "", 0, channels);
  (void)gxplane_set_fg_rgb(n, 0xd78700);
  (void)gxplane_set_bg_rgb(n, 0);
  gxplane_on_styles(n, GXSTYLE_BOLD | GXSTYLE_ITALIC);
  if (gxplane_printf_aligned(n, 1, GXALIGN_CENTER, " %s ", msg) < 0) {
    gxplane_destroy(n);
    return nullptr;
  }
  return n;
}

int pulser(glyphane* gx, gxplane*, const timespec*, void* curry) {
  const uint64_t start = *static_cast<const uint64_t*>(curry);
  // 2 is this callback's own mark for time being up; trans_demo takes it as the normal end of the
  // pulse and returns anything else as the demo's result.
  if (now_ns() - start >= demodelay_ns()) {
    return 2;
  }
  return demo_render(gx);
}

// Bounces n until the absolute monotonic deadline: 0, or a render's non-zero result.
int slideitslideit(glyphane* gx, gxplane* n, uint64_t deadline, int* vely, int* velx) {
  const timespec step = ns_to_ts(demodelay_ns() / 60);
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(n, &rows, &cols);
  // Rendering comes before moving, so the panel is first shown where the previous stage left it.
  // The body runs once even if the deadline has already passed.
  do {
    if (const int r = demo_render(gx)) {
      return r;
    }
    panel_motion m{};
    gxplane_yx(n, &m.y, &m.x);
    m.vely = *vely;
    m.velx = *velx;
    trans_bounce(dimy, dimx, static_cast<int>(rows), static_cast<int>(cols), &m);
    *vely = m.vely;
    *velx = m.velx;
    (void)gxplane_move_yx(n, m.y, m.x);
    (void)demo_nanosleep(gx, &step);
  } while (now_ns() < deadline);
  return 0;
}

// How a stage changes the panel's base cell before it is shown.
enum stage_e {
  STAGE_AS_MADE,
  STAGE_NO_GLYPH,
  STAGE_FG_TRANSPARENT,
  STAGE_FG_BLENDED,
  STAGE_FG_OPAQUE,
  STAGE_PRINT_GLYPH,
  STAGE_ALL_TRANSPARENT,
  STAGE_ALL_BLENDED,
};

struct stage {
  stage_e change;
  const char* legend;
};

// The order matters, because the changes add up on one cell: what a stage does not set stays as
// earlier ones left it. The "X" loaded for STAGE_PRINT_GLYPH is still there in the two stages
// after it, and so is the foreground colour from STAGE_FG_OPAQUE in STAGE_PRINT_GLYPH.
constexpr stage stages[] = {
    {STAGE_AS_MADE, "default background, all opaque, whitespace glyph"},
    {STAGE_NO_GLYPH, "default background, all opaque, no glyph"},
    {STAGE_FG_TRANSPARENT, "default background, fg transparent, no glyph"},
    {STAGE_FG_BLENDED, "default background, fg blended, no glyph"},
    {STAGE_FG_OPAQUE, "default background, fg colored opaque, no glyph"},
    {STAGE_PRINT_GLYPH, "default colors, fg transparent, print glyph"},
    {STAGE_ALL_TRANSPARENT, "all transparent, print glyph"},
    {STAGE_ALL_BLENDED, "all blended, print glyph"},
};

void change_base(gxplane* n, gxcell* c, stage_e change) {
  switch (change) {
    case STAGE_AS_MADE:
      break;
    case STAGE_NO_GLYPH:
      (void)gxcell_load(n, c, "");
      break;
    case STAGE_FG_TRANSPARENT:
      gxcell_set_fg_alpha(c, GXALPHA_TRANSPARENT);
      break;
    case STAGE_FG_BLENDED:
      gxcell_set_fg_rgb(c, 0x80c080);
      gxcell_set_fg_alpha(c, GXALPHA_BLEND);
      break;
    case STAGE_FG_OPAQUE:
      gxcell_set_fg_rgb(c, 0x80c080);
      gxcell_set_fg_alpha(c, GXALPHA_OPAQUE);
      break;
    case STAGE_PRINT_GLYPH:
      (void)gxcell_load(n, c, "X");
      gxcell_set_fg_alpha(c, GXALPHA_TRANSPARENT);
      gxcell_set_bg_alpha(c, GXALPHA_OPAQUE);
      break;
    case STAGE_ALL_TRANSPARENT:
      gxcell_set_fg_alpha(c, GXALPHA_TRANSPARENT);
      gxcell_set_bg_alpha(c, GXALPHA_TRANSPARENT);
      break;
    case STAGE_ALL_BLENDED:
      gxcell_set_fg_rgb(c, 0x80c080);
      gxcell_set_fg_alpha(c, GXALPHA_BLEND);
      gxcell_set_bg_rgb(c, 0x204080);
      gxcell_set_bg_alpha(c, GXALPHA_BLEND);
      break;
  }
  (void)gxplane_set_base_cell(n, c);
}

// One stage: its legend shown while the panel bounces for the span; 0 or the non-zero
// result that ends the demo (the legend gone either way).
int run_stage(glyphane* gx, gxplane* panel, const char* msg, uint64_t span, int* vely, int* velx) {
  gxplane* l = legend(gx, msg);
  if (l == nullptr) {
    return -1;
  }
  const int r = slideitslideit(gx, panel, now_ns() + span, vely, velx);
  gxplane_destroy(l);
  return r;
}

// The image stage: glyphane.png on the panel in pixels (or what the terminal can draw
// instead); 0 also when the image cannot be loaded or drawn.
int image_stage(glyphane* gx, gxplane* panel, int* vely, int* velx) {
  char* path = find_data("glyphane.png");
  gxvisual* v = path ? gxvisual_from_file(path) : nullptr;
  free(path);
  if (v == nullptr) {
    return 0;
  }
  gxvisual_options vopts{};
  vopts.n = panel;
  vopts.scaling = GXSCALE_STRETCH;
  vopts.blitter = GXBLIT_PIXEL;
  const bool drawn = gxvisual_blit(gx, v, &vopts) != nullptr;
  // The picture is on the panel by now, so the visual is not needed while the panel bounces.
  gxvisual_destroy(v);
  if (!drawn) {
    return 0;
  }
  return run_stage(gx, panel, "partially-transparent image", 2 * demodelay_ns(), vely, velx);
}

int slidepanel(glyphane* gx) {
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(stdn, &rows, &cols);
  dimy = static_cast<int>(rows);
  dimx = static_cast<int>(cols);
  const trans_start s = trans_panel_start(dimy, dimx);
  gxplane_options nopts{};
  nopts.y = s.y;
  nopts.x = s.x;
  nopts.rows = static_cast<unsigned>(s.rows);
  nopts.cols = static_cast<unsigned>(s.cols);
  gxplane* panel = gxplane_create(stdn, &nopts);
  if (panel == nullptr) {
    return -1;
  }
  gxcell c{};
  (void)gxcell_load(panel, &c, " ");
  (void)gxplane_set_base_cell(panel, &c);
  // Both speeds start between 1 and 4 cells a step, so the panel sets off downwards and to the
  // right.
  int vely = rand() % 4 + 1, velx = rand() % 4 + 1;
  int r = 0;
  for (const stage& st : stages) {
    change_base(panel, &c, st.change);
    if ((r = run_stage(gx, panel, st.legend, demodelay_ns(), &vely, &velx))) {
      break;
    }
  }
  // The cell was loaded against the panel, so it is released while that plane still exists.
  gxcell_release(panel, &c);
  if (r == 0) {
    r = image_stage(gx, panel, &vely, &velx);
  }
  gxplane_destroy(panel);
  return r;
}

}  // namespace

// Moves one component by one per call, blue first, then green, then red, so grey comes back at
// every third step: 0x000000, 0x000001, 0x000101, 0x010101. The top bit holds the direction, clear
// for up and set for down. It travels in the returned value, so a caller must feed that value back
// unchanged and mask it to 24 bits before using it as a colour.
uint32_t grow_rgb8(uint32_t rgb) {
  const int delta = (rgb & 0x80000000u) ? -1 : 1;
  int r = static_cast<int>((rgb >> 16) & 0xff);
  int g = static_cast<int>((rgb >> 8) & 0xff);
  int b = static_cast<int>(rgb & 0xff);
  // Red moves last in each round, so comparing the other two with it tells whose turn it is, in
  // both directions.
  if (b == r) {
    b += delta;
  } else if (g == r) {
    g += delta;
  } else {
    r += delta;
  }
  const uint32_t high = rgb & 0xff000000u;
  // At either end a call only turns the walk around and keeps the colour: 0x00ffffff would need
  // blue = 256 and gives 0x80ffffff, and the next call gives 0x80fffffe. Likewise 0x80000000 gives
  // 0.
  if (r > 255 || g > 255 || b > 255) {
    return (high | 0x80000000u) | 0xffffff;
  }
  if (r < 0 || g < 0 || b < 0) {
    return high & ~0x80000000u;
  }
  return high | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
         static_cast<uint32_t>(b);
}

trans_start trans_panel_start(int dimy, int dimx) {
  trans_start s{};
  s.rows = dimy / 4;
  s.cols = dimx / 3;
  // A small plane still leaves divisors of at least 1.
  const int yspan = dimy - dimy / 4 - 2 > 0 ? dimy - dimy / 4 - 2 : 1;
  const int xspan = dimx - dimx / 3 - 2 > 0 ? dimx - dimx / 3 - 2 : 1;
  // On 24 x 80 the panel is 6 x 26, so y falls in 1 to 16 and x in 1 to 52.
  s.y = rand() % yspan + 1;
  s.x = rand() % xspan + 1;
  return s;
}

// Takes one step, then clamps and reverses each axis on its own. The limits keep the panel inside
// the frame that trans_demo draws from row 1 and column 0: a 6 x 26 panel on 24 x 80 is held to x
// from 1 to 53 and y from 2 to 17. From x = 52 with velx = 4 it reaches 56, is put back to 53, and
// velx becomes -4.
void trans_bounce(int dimy, int dimx, int rows, int cols, panel_motion* m) {
  m->y += m->vely;
  m->x += m->velx;
  if (m->x <= 1) {
    m->x = 1;
    m->velx = -m->velx;
  } else if (m->x >= dimx - cols) {
    m->x = dimx - cols - 1;
    m->velx = -m->velx;
  }
  if (m->y <= 2) {
    m->y = 2;
    m->vely = -m->vely;
  } else if (m->y >= dimy - rows) {
    m->y = dimy - rows - 1;
    m->vely = -m->vely;
  }
}

int trans_demo(glyphane* gx) {
  gxplane* n = glyphane_stdplane(gx);
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(n, &rows, &cols);
  const int maxy = static_cast<int>(rows), maxx = static_cast<int>(cols);
  (void)gxplane_set_fg_rgb8(n, 255, 255, 255);
  if (gxplane_cursor_move_yx(n, 1, 0)) {
    return -1;
  }
  uint64_t channels = 0;
  gxchannels_set_fg_rgb(&channels, 0x008080);
  gxchannels_set_bg_rgb(&channels, 0x5a005a);
  // The frame starts at row 1, so it is one row shorter than the plane and ends on the last row.
  if (gxplane_rounded_box_sized(n, 0, channels, rows - 1, cols, 0)) {
    return -1;
  }
  uint32_t rgb = 0;
  for (int y = 2; y < maxy - 1; ++y) {
    if (gxplane_cursor_move_yx(n, y, 1)) {
      return -1;
    }
    for (int x = 1; x < maxx - 1; ++x) {
      (void)gxplane_set_fg_rgb(n, rgb & 0xffffff);
      (void)gxplane_set_bg_rgb8(n, 0, 10, 0);
      (void)gxplane_putchar(n, static_cast<char>('0' + x % 10));
      // Not reset per row, so the colour walk runs on from the end of one row into the next.
      rgb = grow_rgb8(rgb);
    }
  }
  if (glyphane_canfade(gx)) {
    gxplane* l = legend(gx, "what say we explore transparency together?");
    if (l == nullptr) {
      return -1;
    }
    if (const int r = demo_render(gx)) {
      gxplane_destroy(l);
      return r;
    }
    uint64_t start = now_ns();
    const int r = gxplane_pulse(l, &demodelay, pulser, &start);
    gxplane_destroy(l);
    if (r != 2) {
      return r;
    }
  }
  return slidepanel(gx);
}
