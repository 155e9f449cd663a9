// view.cpp: glyphane-input's event line, its key names and the dimming of older lines.
#include "view.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <gxpp/Cell.hh>
#include <gxpp/GXAlign.hh>

namespace gxinput_view {

namespace {

// Turns one input event into a coloured text line and keeps older lines fading. show_event writes
// the line in segments, each logged as a Run with its column, width and colour, then pads the row
// and hands over to dim_rows. That pass darkens the stored colours and stains the cells with them,
// so the Run list must match what is on the plane. gxkeystr, evtype_to_char and printutf8 supply
// the text, while line_rows and plot_plane_options split the screen between event lines and plot.
struct key_name {
  uint32_t id;
  const char* name;
};

// Names of the special keys; the function keys and mouse buttons are numbered below.
constexpr key_name key_names[] = {
    {GXKEY_INVALID, "invalid"},
    {GXKEY_RESIZE, "resize event"},
    {GXKEY_UP, "up"},
    {GXKEY_RIGHT, "right"},
    {GXKEY_DOWN, "down"},
    {GXKEY_LEFT, "left"},
    {GXKEY_INS, "insert"},
    {GXKEY_DEL, "delete"},
    {GXKEY_BACKSPACE, "backspace"},
    {GXKEY_PGDOWN, "pgdown"},
    {GXKEY_PGUP, "pgup"},
    {GXKEY_HOME, "home"},
    {GXKEY_END, "end"},
    {GXKEY_ENTER, "enter"},
    {GXKEY_CLS, "clear"},
    {GXKEY_DLEFT, "down+left"},
    {GXKEY_DRIGHT, "down+right"},
    {GXKEY_ULEFT, "up+left"},
    {GXKEY_URIGHT, "up+right"},
    {GXKEY_CENTER, "center"},
    {GXKEY_BEGIN, "begin"},
    {GXKEY_CANCEL, "cancel"},
    {GXKEY_CLOSE, "close"},
    {GXKEY_COMMAND, "command"},
    {GXKEY_COPY, "copy"},
    {GXKEY_EXIT, "exit"},
    {GXKEY_PRINT, "print"},
    {GXKEY_REFRESH, "refresh"},
    {GXKEY_CAPS_LOCK, "caps lock"},
    {GXKEY_SCROLL_LOCK, "scroll lock"},
    {GXKEY_NUM_LOCK, "num lock"},
    {GXKEY_PRINT_SCREEN, "print screen"},
    {GXKEY_PAUSE, "pause"},
    {GXKEY_MEDIA_PAUSE, "pause"},
    {GXKEY_MENU, "menu"},
    {GXKEY_MEDIA_PLAY, "play"},
    {GXKEY_MEDIA_PLAY_PAUSE, "play-pause"},
    {GXKEY_MEDIA_REVERSE, "reverse"},
    {GXKEY_MEDIA_STOP, "stop"},
    {GXKEY_MEDIA_FAST_FORWARD, "fast-forward"},
    {GXKEY_MEDIA_REWIND, "rewind"},
    {GXKEY_MEDIA_NEXT_TRACK, "next track"},
    {GXKEY_MEDIA_PREVIOUS_TRACK, "previous track"},
    {GXKEY_MEDIA_RECORD, "record"},
    {GXKEY_MEDIA_LOWER_VOLUME, "lower volume"},
    {GXKEY_MEDIA_RAISE_VOLUME, "raise volume"},
    {GXKEY_MEDIA_MUTE, "mute"},
    {GXKEY_LEFT_SHIFT, "left shift"},
    {GXKEY_LEFT_CTRL, "left ctrl"},
    {GXKEY_LEFT_ALT, "left alt"},
    {GXKEY_LEFT_SUPER, "left super"},
    {GXKEY_LEFT_HYPER, "left hyper"},
    {GXKEY_LEFT_META, "left meta"},
    {GXKEY_RIGHT_SHIFT, "right shift"},
    {GXKEY_RIGHT_CTRL, "right ctrl"},
    {GXKEY_RIGHT_ALT, "right alt"},
    {GXKEY_RIGHT_SUPER, "right super"},
    {GXKEY_RIGHT_HYPER, "right hyper"},
    {GXKEY_RIGHT_META, "right meta"},
    {GXKEY_MOTION, "mouse (no buttons pressed)"},
};

// "F0" ... "F59" and "mouse (button 1)" ... "mouse (button 11)", made once.
struct numbered_names {
  // Sized for the longest text plus its terminator: "F59" takes 4 bytes, "mouse (button 11)" takes
  // 18.
  char fkeys[60][4];
  char buttons[11][20];
  numbered_names() {
    for (int i = 0; i < 60; ++i) {
      snprintf(fkeys[i], sizeof(fkeys[i]), "F%d", i);
    }
    for (int i = 0; i < 11; ++i) {
      snprintf(buttons[i], sizeof(buttons[i]), "mouse (button %d)", i + 1);
    }
  }
};
const numbered_names numbered;

// The rest of the row, from the cursor, in the plane's current styles and colours: what an
// earlier line left there goes.
void pad_row(const gxpp::Plane& n, int line) {
  unsigned y = 0;
  unsigned x = 0;
  n.get_cursor_yx(&y, &x);
  // A cursor on another row means the text has already left this one; filling from there would
  // blank part of the wrong row.
  if (static_cast<int>(y) != line) {
    return;
  }
  for (unsigned c = x; c < n.get_dim_x(); ++c) {
    if (n.putc(' ') < 0) {
      return;
    }
  }
}

}  // namespace

// Indexing by id - GXKEY_F00 needs consecutive ids whose ranges match the array sizes.
// GXKEY_BUTTON1 gives index 0, which holds "mouse (button 1)". The returned pointer refers to
// static storage, so callers must not free it.
const char* gxkeystr(uint32_t id) {
  if (id >= GXKEY_F00 && id <= GXKEY_F59) {
    return numbered.fkeys[id - GXKEY_F00];
  }
  if (id >= GXKEY_BUTTON1 && id <= GXKEY_BUTTON11) {
    return numbered.buttons[id - GXKEY_BUTTON1];
  }
  for (const key_name& k : key_names) {
    if (k.id == id) {
      return k.name;
    }
  }
  return "unknown";
}

char evtype_to_char(const gxinput& ni) {
  switch (ni.evtype) {
    case GXTYPE_UNKNOWN:
      return 'u';
    case GXTYPE_PRESS:
      return 'P';
    case GXTYPE_REPEAT:
      return 'R';
    case GXTYPE_RELEASE:
      return 'L';
  }
  return 'X';
}

uint32_t printutf8(uint32_t id) {
  // Escape, 0x1b, becomes 0x241b. DEL needs its own case, since adding 0x2400 to 127 would give
  // 0x247f instead of 0x2421.
  if (id < 32) {
    return 0x2400 + id;
  }
  return id == 127 ? 0x2421 : id;
}

// With 24 rows this gives 17, rows 0 to 16, and the plot starts at row 17. Change the 7 here and
// in plot_plane_options together, or the two areas overlap or leave a gap.
int line_rows(int dimy) { return dimy - 7 > 1 ? dimy - 7 : 1; }

gxplane_options plot_plane_options(int dimy) {
  gxplane_options popts{};
  popts.y = dimy - 7 > 0 ? dimy - 7 : 0;
  // An alignment, not a column number; it goes with the HALIGN flag below.
  popts.x = GXALIGN_CENTER;
  popts.rows = 6;
  popts.cols = 56;
  popts.name = "plot";
  popts.resizecb = gxplane_resize_realign;
  popts.flags = GXPLANE_OPTION_HALIGN;
  return popts;
}

#ifdef GX_HAVE_PLOTS
gxplot_options plot_options() {
  gxplot_options opts{};
  opts.maxchannels = 0x4040FFD000000000ull;
  opts.minchannels = 0x404050B000000000ull;
  opts.gridtype = GXBLIT_PIXEL;
  opts.title = "";
  opts.flags = GXPLOT_OPTION_LABELAXISD | GXPLOT_OPTION_PRINTSAMPLE;
  return opts;
}
#endif

namespace {

unsigned cursor_x(const gxpp::Plane& n) {
  unsigned x = 0;
  n.get_cursor_yx(nullptr, &x);
  return x;
}

// Writes a segment of the line in one colour and records its run; false on failure.
template <class... Args>
bool segment(const gxpp::Plane& n, std::vector<Run>& runs, uint32_t rgb, const char* fmt,
             Args... args) {
  n.set_fg_rgb(rgb);
  // The run's length is the distance the cursor moves, so it counts columns rather than bytes. The
  // five characters "acsP " written at column 0 give x 0 and len 5, and the next segment starts at
  // 5.
  const unsigned x = cursor_x(n);
  if (n.printf(fmt, args...) < 0) {
    return false;
  }
  runs.push_back({static_cast<int>(x), static_cast<int>(cursor_x(n) - x), rgb, false});
  return true;
}

}  // namespace

int show_event(const gxpp::Plane& n, int line, const gxinput& ni, Lines& lines) {
  if (n.cursor_move(line, 0)) {
    return -1;
  }
  // Grows before the reference below is taken, because a resize may move the rows and leave it
  // dangling. The line must not be negative: the cast would make it a huge index.
  if (lines.rows.size() <= static_cast<size_t>(line)) {
    lines.rows.resize(static_cast<size_t>(line) + 1);
  }
  std::vector<Run>& runs = lines.rows[static_cast<size_t>(line)];
  // Runs of the previous text here would otherwise recolour the new text at the wrong columns.
  runs.clear();
  if (!segment(n, runs, 0xd0d0d0, "%c%c%c%c ", ni.alt ? 'A' : 'a', ni.ctrl ? 'C' : 'c',
               ni.shift ? 'S' : 's', evtype_to_char(ni))) {
    return -1;
  }
  uint32_t rgb;
  // Ids under 128 go through printutf8 so that control characters can be shown: 27 prints as [0x1b
  // (027)] with U+241B. Special keys are GXKEY_BASE to GXKEY_BASE + 500 inclusive; other ids print
  // as Unicode.
  if (ni.id < 128) {
    rgb = 0x80fa40;
    if (!segment(n, runs, rgb, "ASCII: [0x%02x (%03d)] '%lc'", ni.id, ni.id,
                 static_cast<wint_t>(printutf8(ni.id)))) {
      return -1;
    }
  } else if (ni.id < GXKEY_BASE || ni.id > GXKEY_BASE + 500) {
    rgb = 0x4080fa;
    if (!segment(n, runs, rgb, "Unicode: [0x%08x] '%lc'", ni.id, static_cast<wint_t>(ni.id))) {
      return -1;
    }
  } else {
    rgb = 0xfa4080;
    if (!segment(n, runs, rgb, "Special: [0x%02x (%02d)] '%s'", ni.id, ni.id, gxkeystr(ni.id))) {
      return -1;
    }
  }
  // The rest of the row, in the same colour: what an earlier line left there goes.
  const unsigned from = cursor_x(n);
  // Must come before the mouse position, which is written over this padding and would be erased by
  // it. The position gets its own run below, as dim_rows does not stain blank ones.
  pad_row(n, line);
  runs.push_back({static_cast<int>(from), static_cast<int>(cursor_x(n) - from), rgb, true});
  if (gxkey_mouse_p(ni.id)) {
    // Two 32-bit values of up to 11 characters each, 8 fixed characters and the terminator make 31
    // bytes.
    char where[32];
    snprintf(where, sizeof(where), " x: %d y: %d", ni.x, ni.y);
    // The column where right-aligned text begins: " x: 5 y: 12" is 11 wide, so on 80 columns it
    // starts at 69.
    const int x = static_cast<int>(n.get_dim_x()) - gxstrwidth(where);
    if (n.printf(line, gxpp::GXAlign::Right, "%s", where) < 0) {
      return -1;
    }
    runs.push_back({x, gxstrwidth(where), rgb, false});
  }
  // The new line is dimmed too, so its 0xd0d0d0 prefix already shows as 0xcacaca.
  return dim_rows(n, lines);
}

int dim_rows(const gxpp::Plane& n, Lines& lines) {
  // The size is read per event: the terminal may have shrunk since the last one.
  unsigned dimy = 0;
  unsigned dimx = 0;
  n.get_dim(&dimy, &dimx);
  for (size_t y = 0; y < lines.rows.size() && y < dimy; ++y) {
    for (Run& r : lines.rows[y]) {
      // Works from the stored colour, one component at a time: 0xfa4080 becomes 0xf33e7c.
      // Components under 32 lose nothing, so fading settles at 31 rather than black. This precedes
      // the skip below, so runs past the right edge keep fading in step with the rest.
      r.rgb = dim(r.rgb >> 16) << 16 | dim((r.rgb >> 8) & 0xff) << 8 | dim(r.rgb & 0xff);
      if (r.blank || r.x >= static_cast<int>(dimx) || r.len <= 0) {
        continue;
      }
      // Clips a run that crosses the right edge: x 70 and len 20 on 80 columns stain 10. The check
      // above keeps the subtraction from wrapping.
      const unsigned len =
          std::min(static_cast<unsigned>(r.len), dimx - static_cast<unsigned>(r.x));
      uint64_t ch = 0;
      gxchannels_set_fg_rgb(&ch, r.rgb);
      // Equal channels at all four corners give one flat colour. A failure stops the pass midway,
      // with this run's stored colour already advanced and later runs untouched.
      if (n.stain(static_cast<int>(y), r.x, 1, len, ch, ch, ch, ch) < 0) {
        return -1;
      }
    }
  }
  return 0;
}

}  // namespace gxinput_view
