// box.cpp: demo b, concentric double-line boxes whose gradient corners turn around the screen
// for 100 frames, a target of box-drawing characters in the middle and, where the terminal
// shows pixel graphics, three spaceships bouncing behind the standard plane.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "demo.h"

namespace {

constexpr int FRAMES = 100;

constexpr const char* utf8_target[] = {
    "┏━━┳━━┓", "┃┌─╂─┐┃", "┃│╲╿╱│┃", "┣┿╾╳╼┿┫", "┃│╱╽╲│┃", "┃└─╂─┘┃", "┗━━┻━━┛",
};
constexpr const char* ascii_target[] = {
    "/-----\\", "|/---\\|", "||\\|/||", "||-X-||", "||/|\\||", "|\\---/|", "\\-----/",
};
constexpr int TARGET_LINES = 7;

// The six cells every box is drawn with.
struct boxcells {
  gxcell ul{}, ur{}, ll{}, lr{}, hl{}, vl{};
};

// Every way out of box_demo once the cells are loaded must pass through here, with the plane they
// were loaded for.
void release(gxplane* n, boxcells* c) {
  for (gxcell* cell : {&c->ul, &c->ur, &c->ll, &c->lr, &c->hl, &c->vl}) {
    gxcell_release(n, cell);
  }
}

int draw_target(gxplane* n, bool utf8, int rows, int cols) {
  const char* const* lines = utf8 ? utf8_target : ascii_target;
  gxplane_set_fg_rgb8(n, 180, 40, 180);
  gxplane_set_bg_default(n);
  for (int i = 0; i < TARGET_LINES; ++i) {
    // The width is in display columns, not bytes: a UTF-8 line here has 21 bytes but 7 columns. On
    // 24 by 80 the target starts at row (24 - 7) / 2 = 8 and column 36.
    const int width = gxstrwidth_valid(lines[i], nullptr, nullptr);
    if (gxplane_putstr_yx(n, (rows - TARGET_LINES) / 2 + i, (cols - width) / 2, lines[i]) < 0) {
      return -1;
    }
  }
  return 0;
}

int draw_boxes(gxplane* n, const boxcells& c, int rows, int cols) {
  box_rect boxes[64];
  const int count = box_layout(rows, cols, boxes, 64);
  for (int i = 0; i < count; ++i) {
    const box_rect& b = boxes[i];
    // gxplane_box takes the last row and column, not a size: a box at y 1 with height 23 ends at
    // row 23, hence the -1.
    if (gxplane_cursor_move_yx(n, b.y, b.x) ||
        gxplane_box(n, &c.ul, &c.ur, &c.ll, &c.lr, &c.hl, &c.vl,
                    static_cast<unsigned>(b.y + b.h - 1), static_cast<unsigned>(b.x + b.w - 1),
                    GXBOX_GRAD_TOP | GXBOX_GRAD_RIGHT | GXBOX_GRAD_BOTTOM | GXBOX_GRAD_LEFT)) {
      return -1;
    }
  }
  return 0;
}

// Each corner takes the channels of the cell beside it on the outermost box, so the
// gradients turn clockwise by one cell a frame.
int reload_corners(gxplane* n, boxcells* c, int rows, int cols) {
  struct from {
    gxcell* corner;
    int y, x;
  };
  // The outermost box starts at row 1, as box_layout leaves row 0 free. The upper right corner
  // reads the cell on its left, the upper left the one below it, the lower right the one above it
  // and the lower left the one on its right.
  const from sources[] = {
      {&c->ur, 1, cols - 2}, {&c->ul, 2, 0}, {&c->lr, rows - 2, cols - 1}, {&c->ll, rows - 1, 1}};
  for (const from& f : sources) {
    uint64_t channels = 0;
    char* egc = gxplane_at_yx(n, f.y, f.x, nullptr, &channels);
    if (egc == nullptr) {
      return -1;
    }
    free(egc);
    f.corner->channels = channels;
  }
  return 0;
}

struct ship {
  gxplane* n = nullptr;
  int vely = 0, velx = 0;
};

// The remainder gives -3 to 2, and 0 is turned into 3, so a ship never stands still along either
// axis.
int ship_velocity() {
  const int v = rand() % 6 - 3;
  return v ? v : 3;
}

void destroy_ships(ship* ships) {
  for (int i = 0; i < 3; ++i) {
    gxplane_destroy(ships[i].n);
    ships[i].n = nullptr;
  }
}

// Three copies of the spaceship, each on a plane below the standard plane. Nothing when the
// terminal shows no pixel graphics or images cannot be opened.
int get_ships(glyphane* gx, ship* ships) {
  // Success with all planes null: move_ships passes over such entries, and the boxes are shown
  // without ships.
  if (!glyphane_canopen_images(gx) || glyphane_check_pixel_support(gx) == GXPIXEL_NONE) {
    return 0;
  }
  char* path = find_data("spaceship.png");
  gxvisual* v = path ? gxvisual_from_file(path) : nullptr;
  free(path);
  if (v == nullptr) {
    return -1;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned cdimy = 0, cdimx = 0;
  gxplane_pixel_geom(stdn, nullptr, nullptr, &cdimy, &cdimx, nullptr, nullptr);
  // Scaled in pixels to cover SHIPHEIGHT by SHIPWIDTH cells, the size ship_bounce assumes at the
  // right and bottom edges. A change to one needs the other.
  if (gxvisual_resize(v, static_cast<int>(SHIPHEIGHT * cdimy),
                      static_cast<int>(SHIPWIDTH * cdimx))) {
    gxvisual_destroy(v);
    return -1;
  }
  for (int i = 0; i < 3; ++i) {
    gxvisual_options vopts{};
    vopts.n = stdn;
    // On a screen too small for this start, the first ship_bounce brings the ship back inside.
    vopts.y = 30;
    vopts.x = 30;
    vopts.blitter = GXBLIT_PIXEL;
    vopts.flags = GXVISUAL_OPTION_NODEGRADE | GXVISUAL_OPTION_CHILD_PLANE;
    ships[i].n = gxvisual_blit(gx, v, &vopts);
    if (ships[i].n == nullptr) {
      destroy_ships(ships);
      gxvisual_destroy(v);
      return -1;
    }
    (void)gxplane_move_below(ships[i].n, stdn);
    ships[i].vely = ship_velocity();
    ships[i].velx = ship_velocity();
  }
  gxvisual_destroy(v);
  return 0;
}

void move_ships(ship* ships, int rows, int cols) {
  for (int i = 0; i < 3; ++i) {
    if (ships[i].n == nullptr) {
      continue;
    }
    // The position is read back from the plane each frame; only the velocity is kept in the ship.
    ship_motion m{};
    gxplane_yx(ships[i].n, &m.y, &m.x);
    m.vely = ships[i].vely;
    m.velx = ships[i].velx;
    ship_bounce(rows, cols, &m);
    ships[i].vely = m.vely;
    ships[i].velx = m.velx;
    (void)gxplane_move_yx(ships[i].n, m.y, m.x);
  }
}

}  // namespace

int box_layout(int rows, int cols, box_rect* out, int max) {
  // Row 0 stays free, so the first box has rows - 1 rows and starts at y 1.
  int h = rows - 1, w = cols;
  int count = 0;
  for (int i = 0; h - 1 > 6 && w > 6 && count < max; ++i) {
    out[count++] = box_rect{i + 1, i, h, w};
    // Stops before a box would run into the target. On 24 by 80 there are six boxes, from 23 by 80
    // at y 1, x 0 down to 13 by 70 at y 6, x 5, where h - i - 4 is 13 - 5 - 4 = 4 and ends the
    // loop.
    const bool last = h - i - 4 < 7 || w - i - 3 < 7;
    h -= 2;
    w -= 2;
    if (last) {
      break;
    }
  }
  return count;
}

void ship_bounce(int rows, int cols, ship_motion* s) {
  // A step that reaches an edge is cut back and turned round: x 2 with velocity -3 gives -1, so x
  // becomes 0 and the velocity 3. Vertically the limit is row 2, which keeps ships off the top two
  // rows.
  s->x += s->velx;
  if (s->x <= 0) {
    s->x = 0;
    s->velx = -s->velx;
  } else if (s->x >= cols - SHIPWIDTH) {
    s->x = cols - SHIPWIDTH - 1;
    s->velx = -s->velx;
  }
  s->y += s->vely;
  if (s->y <= 1) {
    s->y = 2;
    s->vely = -s->vely;
  } else if (s->y >= rows - SHIPHEIGHT) {
    s->y = rows - SHIPHEIGHT - 1;
    s->vely = -s->vely;
  }
}

int box_demo(glyphane* gx) {
  gxplane* n = glyphane_stdplane(gx);
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(n, &urows, &ucols);
  const int rows = static_cast<int>(urows), cols = static_cast<int>(ucols);
  gxplane_erase(n);
  // With a transparent base, cells the boxes and the target leave empty show the ships on the
  // planes below.
  uint64_t transparent = 0;
  gxchannels_set_fg_rgb(&transparent, 0);
  gxchannels_set_bg_rgb(&transparent, 0);
  gxchannels_set_fg_alpha(&transparent, GXALPHA_TRANSPARENT);
  gxchannels_set_bg_alpha(&transparent, GXALPHA_TRANSPARENT);
  (void)gxplane_set_base(n, "", 0, transparent);
  boxcells c;
  const bool utf8 = glyphane_canutf8(gx);
  if (gxcells_load_box(n, 0, 0, &c.ul, &c.ur, &c.ll, &c.lr, &c.hl, &c.vl,
                       utf8 ? "╔╗╚╝═║" : "/\\\\/-|")) {
    return -1;
  }
  if (draw_target(n, utf8, rows, cols)) {
    release(n, &c);
    return -1;
  }
  constexpr uint32_t corners[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
  gxcell* cornercells[4] = {&c.ul, &c.ur, &c.ll, &c.lr};
  // These colours serve the first drawing only; after that, reload_corners takes the corners from
  // the plane.
  for (int i = 0; i < 4; ++i) {
    gxcell_set_fg_rgb(cornercells[i], corners[i]);
    gxcell_set_bg_rgb(cornercells[i], 0x142814);
  }
  if (draw_boxes(n, c, rows, cols)) {
    release(n, &c);
    return -1;
  }
  // 100 frames share three delays, so a delay of one second means a pause of 30 ms a frame, on top
  // of the drawing time.
  const timespec period = ns_to_ts(3 * demodelay_ns() / FRAMES);
  ship ships[3];
  if (get_ships(gx, ships)) {
    release(n, &c);
    return -1;
  }
  int ret = 0;
  for (int frame = 0; frame < FRAMES && ret == 0; ++frame) {
    // Must come before draw_boxes: the four cells have to be read from the previous frame, or the
    // colours would not move on by one step.
    if (reload_corners(n, &c, rows, cols)) {
      ret = -1;
      break;
    }
    move_ships(ships, rows, cols);
    if (draw_boxes(n, c, rows, cols)) {
      ret = -1;
      break;
    }
    if ((ret = demo_render(gx)) == 0) {
      (void)nanosleep(&period, nullptr);
    }
  }
  destroy_ships(ships);
  release(n, &c);
  return ret;
}
