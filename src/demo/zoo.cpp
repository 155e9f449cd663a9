// zoo.cpp: demo z, a tour of the selectors: over a greyed picture, a single-item selector
// glides in from the right while a text panel rises from below writing word by word; then a
// multi-item selector glides in from the left while the panel rises on with a second text.
// Keys go to the single-item selector in the first pass and to the other one from then on;
// both fade out at the end.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo.h"

namespace {

// Both are unsigned, so mixing them with an int turns the whole sum unsigned; reader_demo casts
// where a negative result has to survive.
constexpr unsigned READER_COLS = 64;
constexpr unsigned READER_ROWS = 8;

// The entry of null pointers ends the list, since no count goes along with it. Static storage
// keeps the items alive longer than the selector. The defidx of 4 in reader_demo points at the
// fifth and last real entry, so it has to change if a system is removed.
constexpr gxselector_item select_items[] = {
    {"fbsd", "FreeBSD"},   {"deb", "Debian Unstable Linux"}, {"rpm", "Fedora Rawhide Linux"},
    {"pac", "Arch Linux"}, {"apk", "Alpine Edge Linux"},     {nullptr, nullptr},
};

constexpr gxmselector_item mselect_items[] = {
    {"Pa231", "Protactinium-231 (162kg)", false}, {"U233", "Uranium-233 (15kg)", false},
    {"U235", "Uranium-235 (50kg)", false},        {"Np236", "Neptunium-236 (7kg)", false},
    {"Np237", "Neptunium-237 (60kg)", false},     {"Pu238", "Plutonium-238 (10kg)", false},
    {"Pu239", "Plutonium-239 (10kg)", false},     {"Pu240", "Plutonium-240 (40kg)", false},
    {"Pu241", "Plutonium-241 (13kg)", false},     {"Am241", "Americium-241 (100kg)", false},
    {"Pu242", "Plutonium-242 (100kg)", false},    {"Am242", "Americium-242 (18kg)", false},
    {"Am243", "Americium-243 (155kg)", false},    {"Cm243", "Curium-243 (10kg)", false},
    {"Cm244", "Curium-244 (30kg)", false},        {"Cm245", "Curium-245 (13kg)", false},
    {"Cm246", "Curium-246 (84kg)", false},        {"Cm247", "Curium-247 (7kg)", false},
    {"Bk247", "Berkelium-247 (10kg)", false},     {"Cf249", "Californium-249 (6kg)", false},
    {"Cf251", "Californium-251 (9kg)", false},    {nullptr, nullptr, false},
};

uint64_t chans(uint32_t fg, uint32_t bg) {
  uint64_t c = 0;
  gxchannels_set_fg_rgb(&c, fg);
  gxchannels_set_bg_rgb(&c, bg);
  gxchannels_set_fg_alpha(&c, GXALPHA_OPAQUE);
  gxchannels_set_bg_alpha(&c, GXALPHA_OPAQUE);
  return c;
}

// One colour for glyph and background, both at blend alpha where chans is opaque. It is the base
// of both widget planes and, in black, of the panel.
uint64_t blended(uint32_t rgb) {
  uint64_t c = 0;
  gxchannels_set_fg_rgb(&c, rgb);
  gxchannels_set_bg_rgb(&c, rgb);
  gxchannels_set_fg_alpha(&c, GXALPHA_BLEND);
  gxchannels_set_bg_alpha(&c, GXALPHA_BLEND);
  return c;
}

// Null when the plane can't be created. The size given here is not the one used for the glide:
// run_pass asks the widget's own plane for its width later.
gxplane* widget_plane(gxplane* stdn, const char* name, int y, int x, uint32_t rgb) {
  gxplane_options nopts{};
  nopts.y = y;
  nopts.x = x;
  nopts.rows = 1;
  nopts.cols = 1;
  nopts.name = name;
  gxplane* n = gxplane_create(stdn, &nopts);
  if (n) {
    (void)gxplane_set_base(n, "", 0, blended(rgb));
  }
  return n;
}

// Either widget: the pass offers keys to the one it drives.
struct widget {
  // One of the two is set before the widget is used; with both null, plane() and offer() would
  // hand null to the multi-item calls. The struct owns neither: reader_demo's done destroys them.
  gxselector* sel = nullptr;
  gxmultiselector* msel = nullptr;
  gxplane* plane() const { return sel ? gxselector_plane(sel) : gxmultiselector_plane(msel); }
  void offer(const gxinput* ni) const {
    if (sel) {
      (void)gxselector_offer_input(sel, ni);
    } else {
      (void)gxmultiselector_offer_input(msel, ni);
    }
  }
};

// Renders and hands keys to the widget until the deadline: 0, -1, or a render's result.
int pump(glyphane* gx, const widget& w, uint64_t deadline) {
  // A deadline already past gives 0 with no render and no key read, so a pass that runs late drops
  // frames instead of adding delay.
  for (uint64_t now = now_ns(); now < deadline; now = now_ns()) {
    if (const int r = demo_render(gx)) {
      return r;
    }
    // The loop test has just shown now below deadline, so this unsigned difference can't wrap.
    const timespec left = ns_to_ts(deadline - now);
    gxinput ni{};
    const uint32_t id = demo_getc(gx, &left, &ni);
    if (id == static_cast<uint32_t>(-1)) {
      return -1;
    }
    // An id of 0 brings no key; the loop then renders again if time is left.
    if (id) {
      w.offer(&ni);
    }
  }
  return 0;
}

enum step_e { STEP_X, STEP_Y, STEP_TEXT };

// One pass: the widget glides one way, the panel rises, the text is written word by word.
int run_pass(glyphane* gx, gxplane* p, const widget& w, const char* text, bool first) {
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(stdn, &rows, &cols);
  int ry = 0, rx = 0, sy = 0, sx = 0;
  // Read from the planes, not assumed: the second pass has to start the panel from the row where
  // the first one left it.
  gxplane_yx(p, &ry, &rx);
  gxplane_yx(w.plane(), &sy, &sx);
  unsigned wcols = 0;
  gxplane_dim_yx(w.plane(), nullptr, &wcols);
  const zoo_pass zp = first
                          ? zoo_selector_pass(static_cast<int>(rows), sx, ry, get_word_count(text))
                          : zoo_mselector_pass(static_cast<int>(rows), static_cast<int>(cols),
                                               static_cast<int>(wcols), ry, get_word_count(text));
  const int dx = first ? -1 : 1;
  // Steps due in the same iteration run in this order: the first pass moves and then writes, the
  // second writes and then moves. pump renders after the three checks, so they appear together.
  const step_e order[3] = {first ? STEP_X : STEP_TEXT, first ? STEP_Y : STEP_X,
                           first ? STEP_TEXT : STEP_Y};
  // iterdiv is a quarter of the iterations, so a pass lasts about four demo delays whatever the
  // terminal's size: 78 iterations give 78 / 4 = 19, and 78 / 19 is about 4.1 delays.
  const uint64_t iterdelay = demodelay_ns() / static_cast<uint64_t>(zp.iterdiv);
  const uint64_t start = now_ns();
  size_t textpos = 0;
  int xi = 1, yi = 1, ti = 1;
  for (int i = 0; i < zp.iters; ++i) {
    for (step_e s : order) {
      // xi is the number of the next step, due when i reaches the whole part of xi * eachx. With
      // an interval of 6.5, steps fall at 6, 13 and 19. For a positive count the interval is at
      // least 1, so one step per iteration is enough to keep up with this equality test.
      if (s == STEP_X && zp.xiters > 0 && i == static_cast<int>(xi * zp.eachx)) {
        gxplane_yx(w.plane(), &sy, &sx);
        if (gxplane_move_yx(w.plane(), sy, sx + dx)) {
          return -1;
        }
        ++xi;
      } else if (s == STEP_Y && zp.yiters > 0 && i == static_cast<int>(yi * zp.eachy)) {
        gxplane_yx(p, &ry, &rx);
        if (gxplane_move_yx(p, ry - 1, rx)) {
          return -1;
        }
        ++yi;
      } else if (s == STEP_TEXT && zp.titers > 0 && i == static_cast<int>(ti * zp.eacht)) {
        if (const int r = layout_next_text(p, text, &textpos)) {
          return r;
        }
        ++ti;
      }
    }
    // Deadlines count from start and not from the previous iteration, so time lost in a slow
    // render doesn't add up over the pass.
    if (const int r = pump(gx, w, start + static_cast<uint64_t>(i + 1) * iterdelay)) {
      return r;
    }
  }
  // The words the steps left over.
  const timespec pause = ns_to_ts(iterdelay);
  // The final text step can fall due at i == iters, which the loop doesn't reach, and
  // get_word_count may leave out a last word. This ends because a successful call moves textpos on
  // by at least one byte.
  while (text[textpos]) {
    if (const int r = layout_next_text(p, text, &textpos)) {
      return r;
    }
    (void)demo_nanosleep(gx, &pause);
  }
  return 0;
}

// Keys still go to the multi-item selector for one more delay. The fades then run one after the
// other, two delays each; a terminal that can't fade goes straight to teardown.
int reader_post(glyphane* gx, const widget& ms, gxselector* sel) {
  if (const int r = pump(gx, ms, now_ns() + demodelay_ns())) {
    return r;
  }
  if (glyphane_canfade(gx)) {
    const timespec fade = ns_to_ts(2 * demodelay_ns());
    if (gxplane_fadeout(gxselector_plane(sel), &fade, demo_fader, nullptr) ||
        gxplane_fadeout(ms.plane(), &fade, demo_fader, nullptr)) {
      return -1;
    }
  }
  return 0;
}

int reader_demo(glyphane* gx) {
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(stdn, &rows, &cols);
  const int dimy = static_cast<int>(rows), dimx = static_cast<int>(cols);
  gxplane_options nopts{};
  // The first row below the screen, so the panel starts out of sight.
  nopts.y = dimy;
  // Centred with signed arithmetic: 80 columns give 8, and 60 give -2 instead of a huge unsigned
  // number.
  nopts.x = (dimx - static_cast<int>(READER_COLS)) / 2;
  nopts.rows = READER_ROWS;
  nopts.cols = READER_COLS;
  nopts.name = "read";
  gxplane* p = gxplane_create(stdn, &nopts);
  if (p == nullptr) {
    return -1;
  }
  (void)gxplane_set_fg_rgb(p, 0x20e0e0);
  (void)gxplane_set_base(p, "", 0, blended(0));
  (void)gxplane_set_scrolling(p, true);
  widget s, ms;
  // The exits after the panel is made go through here, also before either selector exists; the
  // destroy calls then receive null.
  auto done = [&](int r) {
    gxselector_destroy(s.sel, nullptr);
    gxmultiselector_destroy(ms.msel);
    gxplane_destroy(p);
    return r;
  };
  // Column dimx is the first one past the right edge, so the glide starts off screen.
  gxplane* seln = widget_plane(stdn, "sel", 2, dimx, 0x000040);
  if (seln == nullptr) {
    return done(-1);
  }
  gxselector_options sopts{};
  sopts.title = "single-item selector";
  sopts.items = select_items;
  sopts.defidx = 4;
  sopts.maxdisplay = 3;
  sopts.opchannels = chans(0xe08040, 0);
  sopts.descchannels = chans(0x80e040, 0);
  sopts.titlechannels = chans(0xffff80, 0x000020);
  sopts.footchannels = chans(0xe00040, 0x200000);
  sopts.boxchannels = chans(0xe02040, 0x202020);
  if ((s.sel = gxselector_create(seln, &sopts)) == nullptr) {
    return done(-1);
  }
  (void)gxplane_move_below(s.plane(), p);
  // A nonzero result, be it a failure or a render's request to stop, skips the second widget and
  // the fades and is passed on unchanged.
  if (const int r = run_pass(gx, p, s, zoo_selector_text, true)) {
    return done(r);
  }
  gxplane* mseln = widget_plane(stdn, "msel", 8, 0, 0x004000);
  if (mseln == nullptr) {
    return done(0);
  }
  gxmultiselector_options mopts{};
  mopts.title = "multi-item selector";
  mopts.items = mselect_items;
  mopts.maxdisplay = 8;
  mopts.opchannels = chans(0xe08040, 0);
  mopts.descchannels = chans(0x80e040, 0);
  mopts.titlechannels = chans(0x8080ff, 0x000020);
  mopts.footchannels = chans(0xe00040, 0x202000);
  mopts.boxchannels = chans(0x20e0e0, 0x200000);
  if ((ms.msel = gxmultiselector_create(mseln, &mopts)) == nullptr) {
    return done(0);
  }
  (void)gxplane_move_below(ms.plane(), p);
  if (const int r = run_pass(gx, p, ms, zoo_mselector_text, false)) {
    return done(r);
  }
  return done(reader_post(gx, ms, s.sel));
}

}  // namespace

// 45 words by get_word_count; the closing newline makes the last one count.
const char zoo_selector_text[] =
    "Glyphane provides several widgets to quickly build vivid TUIs.\n"
    "This GXReader widget facilitates free-form text entry complete with readline-style "
    "bindings.\n"
    "GXSelector allows a single option to be selected from a list.\n"
    "GXFdplane streams a file descriptor, while GXSubproc spawns a subprocess and streams its "
    "output.\n";

const char zoo_mselector_text[] =
    "GXMultiselector allows 0..n options to be selected from a list of n items.\n"
    "A variety of plots are supported. Menus can be placed along the top and/or bottom of any "
    "plane. Widgets can be controlled with the keyboard and/or mouse. They are implemented "
    "atop gxplanes, and these planes can be manipulated like all others.";

// Counts ends of words, the places where whitespace follows a non-space. Leading and repeated
// whitespace add nothing, and a last word with no whitespace after it is left out: "a b" gives 1,
// "a b\n" gives 2.
int get_word_count(const char* text) {
  int count = 0;
  bool prevspace = true;
  for (const char* s = text; *s; ++s) {
    // The cast is needed because isspace is undefined for a negative char other than EOF.
    const bool space = isspace(static_cast<unsigned char>(*s)) != 0;
    if (space && !prevspace) {
      ++count;
    }
    prevspace = space;
  }
  return count;
}

zoo_pass zoo_make_pass(int xiters, int yiters, int titers) {
  zoo_pass zp{};
  zp.xiters = xiters;
  zp.yiters = yiters;
  zp.titers = titers;
  // The longest of the three counts sets the number of iterations; the shorter ones are spread
  // over it.
  zp.iters = xiters > yiters ? xiters : yiters;
  zp.iters = zp.iters > titers ? zp.iters : titers;
  // Counts of 78, 12 and 45 give intervals of 1, 6.5 and about 1.73. Doubles keep the fraction,
  // without which the shorter series would finish early. A count of zero or less gets 0 instead of
  // a division, and run_pass tests the count before using the interval.
  zp.eachx = xiters > 0 ? static_cast<double>(zp.iters) / xiters : 0;
  zp.eachy = yiters > 0 ? static_cast<double>(zp.iters) / yiters : 0;
  zp.eacht = titers > 0 ? static_cast<double>(zp.iters) / titers : 0;
  // A plane shrunk after start-up can leave fewer than four steps: the divisor stays 1.
  zp.iterdiv = zp.iters / 4 > 0 ? zp.iters / 4 : 1;
  return zp;
}

// With 40 rows, the selector at column 80 and the panel at row 40, centery is (40 - 8) / 2 = 16.
// That plans 78 steps left, towards column 2, and (40 - 16) / 2 = 12 up, half of the panel's
// climb.
zoo_pass zoo_selector_pass(int rows, int sx, int ry, int titers) {
  const int centery = static_cast<int>((static_cast<unsigned>(rows) - READER_ROWS) / 2);
  return zoo_make_pass(sx - 2, (ry - centery) / 2, titers);
}

// The widget starts at column 0, so cols - wcols is the room to its right: 80 columns and a width
// of 30 give 50 steps. The climb is what remains to centery, not halved this time.
zoo_pass zoo_mselector_pass(int rows, int cols, int wcols, int ry, int titers) {
  const int centery = static_cast<int>((static_cast<unsigned>(rows) - READER_ROWS) / 2);
  return zoo_make_pass(cols - wcols, ry - centery, titers);
}

int layout_next_text(gxplane* p, const char* text, size_t* textpos) {
  const char* s = text + *textpos;
  const size_t word = strcspn(s, " \t\n");
  // The whitespace after a word goes out with it, so "TUIs.\nThis" yields "TUIs.\n" first and line
  // breaks are kept. Leading whitespace forms a piece of its own.
  const size_t len = word + strspn(s + word, " \t\n");
  // Zero only at the end of the text: further calls succeed and change nothing.
  if (len == 0) {
    return 0;
  }
  // The piece is copied because c_str() has to end right after it, while text runs on.
  const std::string copy(s, len);
  size_t bytes = 0;
  // A piece written in part counts as a failure, and textpos then stays where it was.
  if (gxplane_puttext(p, -1, GXALIGN_LEFT, copy.c_str(), &bytes) < 0 || bytes != len) {
    return -1;
  }
  *textpos += len;
  return 0;
}

int zoo_demo(glyphane* gx) {
  gxplane* background = nullptr;
  if (glyphane_canopen_images(gx)) {
    char* path = find_data("changes.jpg");
    gxvisual* v = path ? gxvisual_from_file(path) : nullptr;
    free(path);
    if (v == nullptr) {
      return -1;
    }
    // The child-plane option puts the picture on a new plane, returned as background. The visual
    // is released right after the blit; the plane has to last until reader_demo is done.
    gxvisual_options vopts{};
    vopts.n = glyphane_stdplane(gx);
    vopts.scaling = GXSCALE_STRETCH;
    vopts.flags = GXVISUAL_OPTION_CHILD_PLANE;
    background = gxvisual_blit(gx, v, &vopts);
    gxvisual_destroy(v);
    if (background == nullptr) {
      return -1;
    }
    gxplane_greyscale(glyphane_stdplane(gx));
  }
  const int r = reader_demo(gx);
  // background is still null here when the terminal can't open images.
  gxplane_destroy(background);
  return r;
}
