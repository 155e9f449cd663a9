// hud.cpp: the overlays above the demos (the heads-up display with the recent demos, the
// frames-per-second plot, the menu bar, the about and debug windows), the keys and drags
// that drive them, and the pacing calls every demo draws and waits through. The input queue
// they read lives in input.cpp. The plot itself is drawn when the build has the plot widgets
// (GX_HAVE_PLOTS); without them its plane stands empty.
#include <cstdlib>
#include <cstring>

#include "demo.h"
#include "internal.h"  // fbuf and glyphane_debug_fbuf, for the debug window

namespace {

// One demo in the HUD's list, newest first.
struct elem {
  // A strdup copy owned by the entry; hud_schedule frees it together with the entry.
  char* name = nullptr;
  uint64_t startns = 0;  // monotonic, when the demo was scheduled
  uint64_t totalns = 0;  // the demo's time once finished, else 0
  uint32_t frames = 0;   // renders so far, or the demo's renders once finished
  elem* next = nullptr;
};

constexpr int HUD_ROWS = 5;
constexpr int HUD_COLS = 25;
constexpr int HUD_ENTRIES = 4;  // the list keeps this many; three are shown
constexpr int PLOT_ROWS = 6;
constexpr int PLOT_MAX_COLS = 72;
constexpr uint64_t SLICE_NS = 12500000;  // a sleep's poll, 80 renders a second
constexpr uint64_t LAST_SLICE_NS = 10000000;

gxplane* hud = nullptr;
// The flag outlives the plane: hud_destroy leaves it set, and the next hud_create hides its new
// plane accordingly.
bool hud_hidden = false;  // the HUD lives in a pile of its own while set
// The head is the running demo: render_work counts frames on it and hud_completion_notify stores
// its final figures. The list is kept even while there is no HUD.
elem* elems = nullptr;
// Where the pointer was when the drag began. Both coordinates are set and cleared together.
int hud_grab_y = -1;  // -1: no drag
int hud_grab_x = -1;
// The HUD's own position when the drag began; each move is worked out from it, so rounding or
// skipped events cannot add up.
int hud_pos_y = 0;
int hud_pos_x = 0;

#if GX_HAVE_PLOTS
gxuplot* plot = nullptr;  // the frames-per-second plot
#endif
gxplane* plotplane = nullptr;  // the plot's plane ("fps")
bool plot_hidden = false;
// Second 0 of the plot's time axis; samples are filed under whole seconds since then.
uint64_t plottimestart = 0;
int plot_grab_y = -1;  // -1: no drag
int plot_pos_y = 0;

gxmenu* menu = nullptr;
gxplane* about = nullptr;
gxplane* debugwin = nullptr;

// A channel pair of explicit colours with the given alpha modes.
uint64_t pair(uint32_t fg, uint32_t fgalpha, uint32_t bg, uint32_t bgalpha) {
  uint64_t channels = 0;
  gxchannels_set_fg_rgb(&channels, fg);
  gxchannels_set_fg_alpha(&channels, fgalpha);
  gxchannels_set_bg_rgb(&channels, bg);
  gxchannels_set_bg_alpha(&channels, bgalpha);
  return channels;
}

int hud_standard_bg_rgb(gxplane* n) {
  return gxplane_set_base(n, "", 0, pair(0x808080, GXALPHA_BLEND, 0x808080, GXALPHA_BLEND));
}

// The plane's base background colour, for the HUD's lines.
uint32_t base_bg_rgb(gxplane* n) {
  gxcell c{};
  if (gxplane_base(n, &c)) {
    // A failed read counts as black, since callers use the result as a colour without a test.
    return 0;
  }
  const uint32_t rgb = gxcell_bg_rgb(&c);
  gxcell_release(n, &c);
  return rgb;
}

// A frame over the whole plane: rounded with UTF-8, else the six ASCII characters.
int draw_frame(glyphane* gx, gxplane* n, uint64_t channels) {
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(n, &rows, &cols);
  // The box starts at the cursor, so it has to be at the origin for the frame to cover the whole
  // plane.
  if (gxplane_cursor_move_yx(n, 0, 0)) {
    return -1;
  }
  const gxcells_box_loader load = glyphane_canutf8(gx) ? gxcells_rounded_box : gxcells_ascii_box;
  // The end corner is the last row and column themselves, hence the - 1 on each.
  return gxplane_loaded_box_(n, load, 0, channels, 0, rows - 1, cols - 1, 0);
}

// Erasing also removes the printed lines, so a caller with entries to show must print them again,
// as hud_schedule does.
int hud_refresh(gxplane* n) {
  gxplane_erase(n);
  return draw_frame(gxplane_glyphane(n), n, pair(0xf0c0c0, GXALPHA_OPAQUE, 0, GXALPHA_BLEND));
}

// Line i (1 to 3) of the HUD: frames, time with its "s" in column 14, the name from 16.
int hud_print_line(int line, uint32_t frames, uint64_t ns, const char* name) {
  if (gxplane_printf_yx(hud, line, 1, "%d", static_cast<int>(frames)) < 0) {
    return -1;
  }
  char buf[GXPREFIXSTRLEN + 1];
  if (gxnmetric(ns, sizeof(buf), 1000000000ull, buf, 0, 1000, 0) == nullptr) {
    // With no number to show, the width is 0 and only the "s" is printed, still in column 14.
    buf[0] = '\0';
  }
  // Right-aligns the time: a number 4 columns wide starts in column 10 and its "s" lands in column
  // 14.
  const int start = 14 - gxstrwidth_valid(buf, nullptr, nullptr);
  gxcell blank{};
  // Clears what a wider time left behind on this line; for a start of 10 that is columns 6 to 9.
  // Frame counts of up to five digits end in column 5 and are not touched.
  for (int x = 6; x < start; ++x) {
    (void)gxplane_putc_yx(hud, line, x, &blank);
  }
  if (gxplane_printf_yx(hud, line, start, "%ss", buf) < 0) {
    return -1;
  }
  int x = 16;
  const char* s = name;
  // Writes one character cluster at a time in columns 16 to 23, so a long name is cut before the
  // frame in column 24. The columns and bytes of a cluster can differ, so each is advanced by its
  // own count.
  while (*s && x < HUD_COLS - 1) {
    size_t bytes = 0;
    const int cols = gxplane_putegc_yx(hud, line, x, s, &bytes);
    if (cols < 0) {
      // If even the first cluster cannot be written, the line goes without a name and still
      // succeeds; a failure further on is an error.
      if (x > 16) {
        return -1;
      }
      break;
    }
    x += cols;
    s += bytes;
  }
  return 0;
}

// The render work of demo_render after its interrupt test: raise the overlays, update the
// HUD and plot, poll input once, render. 1 when the polled key was q.
int render_work(glyphane* gx) {
  // Each move puts its plane above those moved before it, so the order here is the stacking order:
  // about at the bottom, then debug, plot, menu, and the HUD topmost. Hidden overlays are skipped
  // because they are not in the standard plane's pile.
  if (about) {
    (void)gxplane_move_top(about);
  }
  if (debugwin) {
    (void)gxplane_move_top(debugwin);
  }
  if (plotplane && !plot_hidden) {
    (void)gxplane_move_family_top(plotplane);
  }
  if (menu) {
    (void)gxplane_move_top(gxmenu_plane(menu));
  }
  if (hud && !hud_hidden) {
    (void)gxplane_move_top(hud);
  }
#if GX_HAVE_PLOTS
  if (plot) {
    // one render, counted in the whole second it falls in: the plot shows renders a second
    (void)gxuplot_add_sample(plot, (now_ns() - plottimestart) / 1000000000ull, 1);
  }
#endif
  if (hud && elems) {
    ++elems->frames;
    gxplane_set_bg_rgb(hud, base_bg_rgb(hud));
    gxplane_set_bg_alpha(hud, GXALPHA_BLEND);
    gxplane_set_fg_rgb(hud, 0x80d0ff);
    gxplane_set_fg_alpha(hud, GXALPHA_OPAQUE);
    gxplane_on_styles(hud, GXSTYLE_BOLD);
    const int r = hud_print_line(1, elems->frames, now_ns() - elems->startns, elems->name);
    // Bold goes off before the result is tested, so a failed print does not leave the style on for
    // later lines.
    gxplane_off_styles(hud, GXSTYLE_BOLD);
    if (r) {
      return -1;
    }
  }
  gxinput ni{};
  // A zero timeout makes this a poll, so drawing does not wait for a key.
  const timespec poll{0, 0};
  const uint32_t id = demo_getc(gx, &poll, &ni);
  gxplane* stdn = glyphane_stdplane(gx);
  if (gxpile_render(stdn)) {
    return -1;
  }
  // A nonzero result is handed on unchanged; a caller should test for nonzero rather than for -1.
  if (const int r = gxpile_rasterize(stdn)) {
    return r;
  }
  // The q is reported only after the frame is out, so the last frame is complete.
  return id == 'q' ? 1 : 0;
}

// After a toggle: one frame unless the run is being interrupted; its result is not used.
void toggle_render(glyphane* gx) {
  if (!interrupted.load()) {
    (void)render_work(gx);
  }
}

void rollup() {
  if (menu) {
    (void)gxmenu_rollup(menu);
  }
}

void toggle_hud(glyphane* gx) {
  // The menu closes even when there is no HUD to toggle, because the request may have come from a
  // menu item.
  rollup();
  if (hud == nullptr) {
    return;
  }
  hud_hidden = !hud_hidden;
  // A plane reparented to itself becomes the root of a separate pile. render_work renders only the
  // standard plane's pile, so the HUD vanishes but keeps its contents until it is put back.
  if (hud_hidden) {
    (void)gxplane_reparent(hud, hud);
  } else {
    (void)gxplane_reparent(hud, glyphane_stdplane(gx));
    (void)gxplane_move_top(hud);
  }
  toggle_render(gx);
}

void toggle_plot(glyphane* gx) {
  rollup();
  if (plotplane == nullptr) {
    return;
  }
  // Works as toggle_hud does, but with the family calls, so that planes bound to the plot's plane
  // move along with it.
  plot_hidden = !plot_hidden;
  if (plot_hidden) {
    (void)gxplane_reparent_family(plotplane, plotplane);
  } else {
    (void)gxplane_reparent_family(plotplane, glyphane_stdplane(gx));
    (void)gxplane_move_family_top(plotplane);
  }
  toggle_render(gx);
}

// Handles one key by id; false when the id or its modifiers are not ours.
bool handle_key(glyphane* gx, const gxinput& ni, bool* consumed) {
  // Shift is not looked at; the capital letter in the id already tells H from h.
  const bool plain = !ni.alt && !ni.ctrl;
  // The return value says whether the key was recognised, while consumed says whether the caller
  // should drop it. They differ for q, which is recognised but not consumed.
  switch (ni.id) {
    case 'H':
      if (plain) {
        toggle_hud(gx);
        *consumed = true;
        return true;
      }
      break;
    case 'P':
      if (plain) {
        toggle_plot(gx);
        *consumed = true;
        return true;
      }
      break;
    case 'U':
      if (ni.ctrl && !ni.alt) {
        (void)about_toggle(gx);
        *consumed = true;
        return true;
      }
      break;
    case 'd':
      if (ni.alt && !ni.ctrl) {
        (void)debug_toggle(gx);
        *consumed = true;
        return true;
      }
      break;
    case 'R':
      if (ni.ctrl && !ni.alt) {
        rollup();
        interrupt_and_restart_demos();
        *consumed = true;
        return true;
      }
      break;
    case 'q':
      if (plain) {
        rollup();
        interrupt_demo();
        *consumed = false;  // the q reaches the caller too
        return true;
      }
      break;
    default:
      break;
  }
  // An unrecognised key leaves consumed untouched, and menu_or_hud_key goes on to offer it to the
  // menu.
  return false;
}

// The about window's text; the frame is drawn over it.
int about_text(gxplane* n) {
  // The chain stops at the first write that fails; about_toggle then destroys the half-written
  // plane.
  if (gxplane_printf_aligned(n, 1, GXALIGN_CENTER, "glyphane-demo %s", glyphane_version()) < 0 ||
      gxplane_putstr_aligned(n, 3, GXALIGN_LEFT, "  P toggle plot") < 0 ||
      gxplane_putstr_aligned(n, 3, GXALIGN_RIGHT, "toggle help Ctrl+U  ") < 0 ||
      gxplane_putstr_aligned(n, 4, GXALIGN_LEFT, "  H toggle HUD") < 0 ||
      gxplane_putstr_aligned(n, 4, GXALIGN_RIGHT, "restart Ctrl+R  ") < 0 ||
      gxplane_putstr_aligned(n, 5, GXALIGN_CENTER, "q quit") < 0 ||
      gxplane_putstr_aligned(n, 7, GXALIGN_CENTER, "made with the glyphane library") < 0) {
    return -1;
  }
  return 0;
}

// The debug window: the library's dump of piles and planes on a light page.
gxplane* make_debug_window(glyphane* gx) {
  // From here on each way out has to free the buffer, the successful one included.
  fbuf f{};
  if (fbuf_init_small(&f)) {
    return nullptr;
  }
  glyphane_debug_fbuf(gx, &f);
  // The text is later passed on as a C string, so it needs its terminator. The newline count below
  // runs over this byte too, without effect.
  if (fbuf_putc(&f, '\0') < 0) {
    fbuf_free(&f);
    return nullptr;
  }
  int lines = 0;
  for (uint64_t i = 0; i < f.used; ++i) {
    lines += f.buf[i] == '\n';
  }
  gxplane_options opts{};
  opts.y = 3;
  opts.x = GXALIGN_CENTER;
  // One row more than there are newlines: a dump with 10 of them gets 11 rows, and row 10 holds
  // the closing hint.
  opts.rows = static_cast<unsigned>(lines + 1);
  // 80 columns of page plus column 80, which is made transparent below.
  opts.cols = 81;
  opts.name = "dbg";
  opts.flags = GXPLANE_OPTION_HALIGN | GXPLANE_OPTION_FIXED;
  gxplane* n = gxplane_create(glyphane_stdplane(gx), &opts);
  if (n == nullptr) {
    fbuf_free(&f);
    return nullptr;
  }
  (void)gxplane_set_base(n, " ", 0, pair(0, GXALPHA_TRANSPARENT, 0xffffe5, GXALPHA_OPAQUE));
  (void)gxplane_set_scrolling(n, true);
  gxplane_set_fg_rgb(n, 0x0a0a0a);
  gxplane_set_bg_rgb(n, 0xffffe5);
  if (gxplane_puttext(n, 0, GXALIGN_LEFT, f.buf, nullptr) < 0) {
    fbuf_free(&f);
    gxplane_destroy(n);
    return nullptr;
  }
  fbuf_free(&f);
  gxcell blank{};
  blank.channels = pair(0, GXALPHA_TRANSPARENT, 0, GXALPHA_TRANSPARENT);
  // Runs to lines inclusive because the plane has lines + 1 rows. Blanking comes after the text,
  // so whatever reached column 80 is overwritten.
  for (int y = 0; y <= lines; ++y) {
    (void)gxplane_putc_yx(n, y, 80, &blank);
  }
  (void)gxplane_putstr_aligned(n, lines, GXALIGN_CENTER, "Press Alt+d to hide this window");
  return n;
}

}  // namespace

// ==== the HUD ====

gxplane* hud_create(glyphane* gx) {
  // Null here means that a HUD already exists, not that creation failed; the existing one is left
  // alone.
  if (hud) {
    return nullptr;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned rows = 0;
  gxplane_dim_yx(stdn, &rows, nullptr);
  gxplane_options opts{};
  // Counts from the bottom: with 24 rows the HUD starts on row 12 and covers rows 12 to 16.
  opts.y = static_cast<int>(rows) - 12;
  opts.x = GXALIGN_CENTER;
  opts.rows = HUD_ROWS;
  opts.cols = HUD_COLS;
  opts.name = "hud";
  opts.resizecb = gxplane_resize_placewithin;
  opts.flags = GXPLANE_OPTION_HALIGN | GXPLANE_OPTION_FIXED;
  gxplane* n = gxplane_create(stdn, &opts);
  if (n == nullptr) {
    return nullptr;
  }
  (void)hud_standard_bg_rgb(n);
  (void)hud_refresh(n);
  gxplane_set_fg_rgb(n, 0xffffff);
  gxplane_set_bg_rgb(n, 0);
  gxplane_set_bg_alpha(n, GXALPHA_BLEND);
  // The HUD was hidden before it was last destroyed, so the new plane also starts in a pile of its
  // own.
  if (hud_hidden) {
    (void)gxplane_reparent(n, n);
  }
  // Published only once it is fully set up; the other functions take a non-null hud as ready to
  // use.
  hud = n;
  hud_grab_y = hud_grab_x = -1;
  return hud;
}

int hud_destroy() {
  if (hud == nullptr) {
    return 0;
  }
  // The pointer and drag state are cleared whatever this returns. The demo list stays, so a later
  // HUD can still show it.
  const int ret = gxplane_destroy(hud);
  hud = nullptr;
  hud_grab_y = hud_grab_x = -1;
  return ret;
}

int hud_schedule(const char* demoname) {
  auto* e = static_cast<elem*>(calloc(1, sizeof(elem)));
  if (e == nullptr) {
    return -1;
  }
  // Copied, so the caller's string need not outlive the call.
  e->name = strdup(demoname);
  if (e->name == nullptr) {
    free(e);
    return -1;
  }
  e->startns = now_ns();
  // The new entry becomes the head, which turns it into the demo that render_work counts for.
  e->next = elems;
  elems = e;
  elem* last = elems;
  // Steps at most three times, from the first entry to the fourth. Each call adds one entry, so at
  // most a fifth can hang behind it, and dropping that one restores the limit.
  for (int kept = 1; kept < HUD_ENTRIES && last; ++kept) {
    last = last->next;
  }
  if (last && last->next) {
    elem* fifth = last->next;
    last->next = nullptr;
    free(fifth->name);
    free(fifth);
  }
  // The list is already updated at this point: a drawing error below returns -1 but the demo stays
  // scheduled.
  if (hud) {
    if (hud_refresh(hud)) {
      return -1;
    }
    int line = 1;
    for (const elem* i = elems; i && line <= 3; i = i->next, ++line) {
      gxplane_set_fg_rgb(hud, 0xffffff);
      gxplane_set_fg_alpha(hud, GXALPHA_OPAQUE);
      gxplane_set_bg_rgb(hud, base_bg_rgb(hud));
      gxplane_set_bg_alpha(hud, GXALPHA_BLEND);
      if (hud_print_line(line, i->frames, i->totalns, i->name)) {
        return -1;
      }
    }
  }
  return 0;
}

int hud_completion_notify(const demoresult* result) {
  // The result goes to the head of the list, so this must run before the next demo is scheduled,
  // or the figures land on the wrong entry.
  if (elems) {
    elems->totalns = result->timens;
    // Replaces the count kept by render_work with the demo's own, narrowed to 32 bits.
    elems->frames = static_cast<uint32_t>(result->stats.renders);
  }
  return 0;
}

int hud_grab(int y, int x) {
  if (hud == nullptr || hud_hidden) {
    return -1;
  }
  // A drag is under way, so this call moves the HUD by the pointer's distance from the grab point.
  // Grabbed at column 30 with the HUD at 27, a pointer now at 35 puts it at 27 + 35 - 30 = 32.
  if (hud_grab_y >= 0 && hud_grab_x >= 0) {
    return gxplane_move_yx(hud, hud_pos_y + y - hud_grab_y, hud_pos_x + x - hud_grab_x);
  }
  // The translation writes through its arguments, so it gets copies; y and x are still needed as
  // the grab point.
  int ty = y, tx = x;
  if (!gxplane_translate_abs(hud, &ty, &tx)) {
    return -1;
  }
  hud_grab_y = y;
  hud_grab_x = x;
  gxplane_yx(hud, &hud_pos_y, &hud_pos_x);
  return 0;
}

int hud_release() {
  // Returning -1 with no drag in progress tells the caller that this release did not belong to the
  // HUD. Testing one coordinate is enough, as both are set together.
  if (hud == nullptr || hud_grab_y < 0) {
    return -1;
  }
  hud_grab_y = hud_grab_x = -1;
  return hud_standard_bg_rgb(hud);
}

bool hud_is_hidden() { return hud_hidden; }

// ==== the frames-per-second plot ====

int fpsgraph_init(glyphane* gx) {
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned cols = 0;
  gxplane_dim_yx(stdn, nullptr, &cols);
  gxplane_options opts{};
  // With the VALIGN flag set below, y is an alignment and not a row number.
  opts.y = GXALIGN_RIGHT;
  opts.x = GXALIGN_CENTER;
  opts.rows = PLOT_ROWS;
  // An 80-column terminal gets a plot 72 columns wide, a 60-column one gets all 60.
  opts.cols = cols < PLOT_MAX_COLS ? cols : PLOT_MAX_COLS;
  opts.name = "fps";
  opts.resizecb = gxplane_resize_realign;
  opts.flags = GXPLANE_OPTION_VALIGN | GXPLANE_OPTION_HALIGN | GXPLANE_OPTION_FIXED;
  gxplane* n = gxplane_create(stdn, &opts);
  if (n == nullptr) {
    return -1;
  }
  (void)gxplane_set_base(n, "", 0, pair(0x201040, GXALPHA_BLEND, 0x201040, GXALPHA_BLEND));
#if GX_HAVE_PLOTS
  gxplot_options popts{};
  popts.maxchannels = pair(0x80ff80, GXALPHA_OPAQUE, 0x201040, GXALPHA_BLEND);
  popts.minchannels = pair(0x8080ff, GXALPHA_OPAQUE, 0x201040, GXALPHA_BLEND);
  popts.legendstyle = GXSTYLE_BOLD | GXSTYLE_ITALIC;
  popts.gridtype = GXBLIT_BRAILLE;
  popts.rangex = 0;
  popts.title = "frames per second";
  popts.flags = GXPLOT_OPTION_LABELAXISD | GXPLOT_OPTION_EXPONENTIALI |
                GXPLOT_OPTION_DETECTMAXONLY | GXPLOT_OPTION_PRINTSAMPLE;
  plot = gxuplot_create(n, &popts, 0, 0);  // the range follows the samples
  // plotplane is still unset here, so the toggle and grab functions treat the plot as absent. The
  // result is 1, against -1 when the plane itself could not be made.
  if (plot == nullptr) {
    return 1;  // the failed plot took its plane with it
  }
#endif
  plottimestart = now_ns();
  plotplane = n;
  plot_grab_y = -1;
  // As with the HUD, the hidden flag is kept from one plot to the next.
  if (plot_hidden) {
    (void)gxplane_reparent_family(n, n);
  }
  return 0;
}

int fpsgraph_stop() {
#if GX_HAVE_PLOTS
  // The plot owns the plane, so destroying plotplane as well would free it twice.
  gxuplot_destroy(plot);  // and its plane
  plot = nullptr;
#else
  if (plotplane) {
    (void)gxplane_destroy(plotplane);
  }
#endif
  plotplane = nullptr;
  plot_grab_y = -1;
  return 0;
}

int fpsplot_grab(int y) {
  if (plotplane == nullptr || plot_hidden) {
    return -1;
  }
  if (plot_grab_y >= 0) {
    // The plot is dragged up and down only; its present column is passed back unchanged.
    return gxplane_move_yx(plotplane, plot_pos_y + y - plot_grab_y, gxplane_x(plotplane));
  }
  unsigned rows = 0;
  gxplane_dim_yx(plotplane, &rows, nullptr);
  const int top = gxplane_abs_y(plotplane);
  // Only the row is tested, so a press beside the plot on one of its rows starts a drag too. Six
  // rows from row 18 accept rows 18 to 23.
  if (y < top || y >= top + static_cast<int>(rows)) {
    return -1;
  }
  plot_grab_y = y;
  plot_pos_y = gxplane_y(plotplane);
  return 0;
}

int fpsplot_release() {
  if (plotplane == nullptr || plot_grab_y < 0) {
    return -1;
  }
  plot_grab_y = -1;
  return 0;
}

bool plot_is_hidden() { return plot_hidden; }

// ==== the menu and the windows ====

gxmenu* menu_create(glyphane* gx) {
  const auto key = [](uint32_t id, bool alt, bool ctrl) {
    gxinput ni{};
    ni.id = id;
    ni.alt = alt;
    ni.ctrl = ctrl;
    return ni;
  };
  // These shortcuts must match the cases in handle_key: choosing an item makes menu_or_hud_key
  // pass the item's shortcut there. The item counts in sections below are written by hand and
  // include the entry with a null name.
  gxmenu_item demo_items[] = {
      {"Toggle HUD", key('H', false, false)}, {"Toggle FPS plot", key('P', false, false)},
      {nullptr, key(0, false, false)},        {"Restart", key('R', false, true)},
      {"Quit", key('q', false, false)},
  };
  gxmenu_item help_items[] = {
      {"About", key('U', false, true)},
      {"Debug info", key('d', true, false)},
  };
  gxmenu_section sections[] = {
      {"glyphane-demo", 5, demo_items, key('o', true, false)},
      {nullptr, 0, nullptr, key(0, false, false)},
      {"help", 2, help_items, key('h', true, false)},
  };
  gxmenu_options opts{};
  opts.sections = sections;
  // Counts the null section in the middle as well.
  opts.sectioncount = 3;
  opts.headerchannels = pair(0xffffff, GXALPHA_OPAQUE, 0x7f347f, GXALPHA_BLEND);
  opts.sectionchannels = pair(0xffffff, GXALPHA_HIGHCONTRAST, 0, GXALPHA_BLEND);
  menu = gxmenu_create(glyphane_stdplane(gx), &opts);
  return menu;
}

bool menu_or_hud_key(glyphane* gx, const gxinput* ni) {
  // A menu choice replaces this copy with the chosen item's key, while ni keeps the original event
  // for the menu.
  gxinput handled = *ni;
  if (menu && ni->id == GXKEY_ENTER) {
    if (gxmenu_selected(menu, &handled) == nullptr) {
      // Enter with nothing selected is left for the caller to use.
      return false;
    }
  } else if (menu && ni->id == GXKEY_BUTTON1 && ni->evtype == GXTYPE_RELEASE) {
    if (gxmenu_mouse_selected(menu, ni, &handled) == nullptr) {
      // The click hit no item, so the original event is put back.
      handled = *ni;
    }
  }
  // Keys act on press, so their release must not toggle a second time. A button release that chose
  // no item ends here as well.
  if (handled.evtype == GXTYPE_RELEASE) {
    return false;
  }
  bool consumed = false;
  if (handle_key(gx, handled, &consumed)) {
    return consumed;
  }
  // The menu gets the event as it came in, since it needs the real key or click to open and move.
  return menu ? gxmenu_offer_input(menu, ni) : false;
}

int about_toggle(glyphane* gx) {
  rollup();
  // Does not render: the window appears or goes with the next frame.
  if (about) {
    (void)gxplane_destroy(about);
    about = nullptr;
    return 0;
  }
  gxplane_options opts{};
  opts.y = 3;
  opts.x = GXALIGN_CENTER;
  opts.rows = ABOUT_ROWS;
  opts.cols = ABOUT_COLS;
  opts.flags = GXPLANE_OPTION_HALIGN | GXPLANE_OPTION_FIXED;
  gxplane* n = gxplane_create(glyphane_stdplane(gx), &opts);
  if (n == nullptr) {
    return -1;
  }
  (void)gxplane_set_base(n, "", 0, pair(0, GXALPHA_BLEND, 0, GXALPHA_BLEND));
  gxplane_set_fg_rgb(n, 0x11ffff);
  gxplane_set_bg_rgb(n, 0);
  gxplane_set_bg_alpha(n, GXALPHA_BLEND);
  // On failure about stays null, so the next toggle tries again from the start.
  if (about_text(n) || draw_frame(gx, n, pair(0xc020c0, GXALPHA_OPAQUE, 0, GXALPHA_OPAQUE))) {
    (void)gxplane_destroy(n);
    return -1;
  }
  about = n;
  return 0;
}

int debug_toggle(glyphane* gx) {
  rollup();
  if (debugwin) {
    (void)gxplane_destroy(debugwin);
    debugwin = nullptr;
    return 0;
  }
  // The dump is taken once, on opening; to see newer state the window has to be closed and opened
  // again.
  debugwin = make_debug_window(gx);
  return debugwin ? 0 : -1;
}

void about_destroy(glyphane* gx) {
  // The toggle is called only for an open window, since on a closed one it would open it.
  if (about) {
    (void)about_toggle(gx);
  }
  if (debugwin) {
    (void)debug_toggle(gx);
  }
}

// ==== pacing ====

int demo_render(glyphane* gx) {
  // Returns 1 without drawing, so a demo that stops on any nonzero result ends at its next render.
  if (interrupted.load()) {
    return 1;
  }
  return render_work(gx);
}

int demo_fader(glyphane* gx, gxplane* n, const timespec* abstime, void* curry) {
  (void)n;
  (void)curry;
  // A nonzero result is passed back at once, without sleeping out the rest of the step.
  if (const int r = demo_render(gx)) {
    return r;
  }
  return demo_nanosleep_abstime(gx, abstime);
}

int demo_nanosleep_abstime_ns(glyphane* gx, uint64_t deadline) {
  for (;;) {
    const uint64_t now = now_ns();
    // A deadline already past returns at once, without polling or drawing, so a demo running late
    // does not lose more time here.
    if (now >= deadline) {
      return 0;
    }
    const uint64_t left = deadline - now;
    // Render time aside, 30 ms left is waited as 12.5, 12.5 and 5 ms. With 10 to 12.5 ms left the
    // full slice is taken, so the wait can end up to 2.5 ms late.
    const uint64_t slice = left < LAST_SLICE_NS ? left : SLICE_NS;
    const timespec ts = ns_to_ts(slice);
    gxinput ni{};
    (void)demo_getc(gx, &ts, &ni);
    // With a HUD, even a hidden one, each slice is followed by a frame, which keeps the time and
    // frame count moving while the demo itself stands still.
    if (hud) {
      if (interrupted.load()) {
        return 1;
      }
      if (const int r = render_work(gx)) {
        return r;
      }
    }
  }
}

int demo_nanosleep(glyphane* gx, const timespec* ts) {
  // Turned into a fixed deadline first, so the time spent drawing between slices counts as part of
  // the wait.
  return demo_nanosleep_abstime_ns(gx, now_ns() + ts_to_ns(*ts));
}

int demo_nanosleep_abstime(glyphane* gx, const timespec* abstime) {
  // The time must be on the same clock as now_ns, because the two are compared directly.
  return demo_nanosleep_abstime_ns(gx, ts_to_ns(*abstime));
}
