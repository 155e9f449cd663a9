// whiteout.cpp: demo w, five screens of multilingual text poured onto the scrolling
// standard plane, each in its own colour walk, under a block of formulas and a statistics
// panel; random-walking worms brighten the cells they crawl over. The text itself is
// whiteout-text.h.
#include <cwchar>
#include <cwctype>
#include <iterator>

#include "demo.h"

namespace {

#include "whiteout-text.h"

static_assert(std::size(strs) == 224);

constexpr uint32_t starts[] = {0x000000, 0x010101, 0x004000, 0x000040, 0x400040};
constexpr uint32_t steps[] = {0x000000, 0x010040, 0x020110, 0x000120, 0x012020};
constexpr int SCREENS = static_cast<int>(std::size(starts));

constexpr const char* formulas[] = {
    "∮E⋅da=Q,n→∞,∑f(i)=∏g(i)⎧⎡⎛       ⎞⎤⎫",     "⎪⎢⎜ 8πG   ⎟⎥⎪",
    "∀x∈ℝ:⌈x⌉=−⌊−x⌋,α∧¬β=¬(¬α∨β)⎪⎢⎜ ───Tμν⎟⎥⎪", "⎪⎢⎜  c⁴   ⎟⎥⎪",
    "ℕ⊆ℕ₀⊂ℤ⊂ℚ⊂ℝ⊂ℂ(z̄=ℜ(z)−ℑ(z)⋅𝑖)⎨⎢⎜       ⎟⎥⎬", "⎪⎢⎜ ∞     ⎟⎥⎪",
    "⊥<a≠b≡c≤d≪⊤⇒(⟦A⟧⇔⟪B⟫)⎪⎢⎜ ⎲     ⎟⎥⎪",       "⎪⎢⎜ ⎳aⁱ-bⁱ⎟⎥⎪",
    "2H₂+O₂⇌2H₂O,R=4.7kΩ,⌀200µm⎩⎣⎝i=1    ⎠⎦⎭",
};

struct worm {
  gxcell lightup{};  // scratch: the cell under the worm
  int x = 0, y = 0;
  int prevx = 0, prevy = 0;
};

struct worm_ctx {
  int wormcount = 0;
  worm* worms = nullptr;  // owned by the screen that made it
};

// What one screen wrote.
struct counters {
  int bytes_out = 0, egcs_out = 0, cols_out = 0;
};

int init_worms(worm_ctx* ctx, int dimy, int dimx) {
  ctx->wormcount = worm_count(dimy, dimx);
  ctx->worms = new (std::nothrow) worm[static_cast<size_t>(ctx->wormcount)];
  if (ctx->worms == nullptr) {
    return -1;
  }
  for (int i = 0; i < ctx->wormcount; ++i) {
    ctx->worms[i].y = rand() % dimy;  // drawn first
    ctx->worms[i].x = rand() % dimx;
  }
  return 0;
}

void free_worms(worm_ctx* ctx) {
  delete[] ctx->worms;
  ctx->worms = nullptr;
}

// Brightens the cell under the worm, unless it is the right half of a wide glyph.
void wormy_top(gxplane* n, worm* w) {
  if (gxplane_at_yx_cell(n, w->y, w->x, &w->lightup) < 0) {
    return;
  }
  if (!(w->lightup.width >= 2 && w->lightup.gcluster == 0)) {
    unsigned r, g, b;
    gxcell_fg_rgb8(&w->lightup, &r, &g, &b);
    gxcell_set_fg_rgb8_clipped(&w->lightup, static_cast<int>(r) + rand() % 65,
                               static_cast<int>(g) + rand() % 65,
                               static_cast<int>(b) + rand() % 65);
    (void)gxplane_putc_yx(n, w->y, w->x, &w->lightup);
  }
  gxcell_release(n, &w->lightup);
}

// One step in a random direction to somewhere neither here nor where it just was.
void wormy(worm* w, int dimy, int dimx) {
  const int oldy = w->y, oldx = w->x;
  do {
    w->y = oldy;
    w->x = oldx;
    switch (rand() % 4) {
      case 0:
        --w->y;
        break;
      case 1:
        ++w->x;
        break;
      case 2:
        ++w->y;
        break;
      default:
        --w->x;
        break;
    }
    worm_wrap(dimy, dimx, &w->y, &w->x);
  } while ((w->y == oldy && w->x == oldx) || (w->y == w->prevy && w->x == w->prevx));
  w->prevy = oldy;
  w->prevx = oldx;
}

int worm_move(glyphane* gx, worm_ctx* ctx, int dimy, int dimx) {
  gxplane* n = glyphane_stdplane(gx);
  for (int i = 0; i < ctx->wormcount; ++i) {
    wormy_top(n, &ctx->worms[i]);
  }
  if (const int r = demo_render(gx)) {
    return r;
  }
  for (int i = 0; i < ctx->wormcount; ++i) {
    wormy(&ctx->worms[i], dimy, dimx);
  }
  return 0;
}

// Fills rows 1 on with lines picked at random, whitespace left out, the colour stepping
// after each line. 0, or -1 on a failed write or conversion.
int fill_screen(gxplane* n, int maxy, int maxx, int screen, counters* out) {
  uint32_t rgb = starts[screen];
  unsigned uy = 0, ux = 0;
  gxplane_cursor_yx(n, &uy, &ux);
  int y = static_cast<int>(uy), x = static_cast<int>(ux);
  const int maxbytes = static_cast<int>(MB_CUR_MAX) + 1;
  while (y < maxy) {
    const char* s = strs[static_cast<size_t>(rand()) % std::size(strs)];
    gxplane_cursor_yx(n, &uy, &ux);
    y = static_cast<int>(uy);
    x = static_cast<int>(ux);
    mbstate_t ps{};
    while (*s) {
      if (gxplane_set_fg_rgb8(n, (rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff)) {
        return -1;
      }
      if (x >= maxx) {
        x = 0;
        ++y;
      }
      if (y >= maxy) {
        return 0;  // the screen is full
      }
      wchar_t wc;
      const size_t len = mbrtowc(&wc, s, static_cast<size_t>(maxbytes), &ps);
      if (len == 0 || len == static_cast<size_t>(-1) || len == static_cast<size_t>(-2)) {
        return -1;
      }
      if (iswspace(static_cast<wint_t>(wc))) {
        s += len;
        continue;
      }
      // A wide cluster in the last column of the last row would wrap and scroll the plane,
      // and with it the planes bound to it (the menu bar): the screen is full there too.
      if (y == maxy - 1 && x + (wcwidth(wc) > 1 ? 2 : 1) > maxx) {
        return 0;
      }
      // The whole cluster from here, combining marks and joined emoji included.
      size_t bytes = 0;
      const int cols = gxplane_putegc(n, s, &bytes);
      if (cols <= 0) {
        return -1;
      }
      gxplane_cursor_yx(n, &uy, &ux);
      y = static_cast<int>(uy);
      x = static_cast<int>(ux);
      out->cols_out += cols;
      out->egcs_out += 1;
      out->bytes_out += static_cast<int>(bytes);
      s += bytes;
      ps = mbstate_t{};
    }
    rgb += steps[screen];
  }
  return 0;
}

gxplane* make_formulas(gxplane* stdn, int rows, int cols) {
  gxplane_options nopts{};
  nopts.y = rows - 10;
  nopts.x = 0;
  nopts.rows = 9;
  nopts.cols = static_cast<unsigned>(cols);
  gxplane* n = gxplane_create(stdn, &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  (void)gxplane_set_base(n, "", 0, demo_channels(0x2b50c8, GXALPHA_BLEND, 0, GXALPHA_TRANSPARENT));
  gxplane_set_fg_rgb(n, 0xd4af37);
  gxplane_set_bg_rgb(n, 0);
  int row = 0;
  for (const char* f : formulas) {
    if (gxplane_putstr_aligned(n, row++, GXALIGN_RIGHT, f) < 0) {
      (void)gxplane_destroy(n);
      return nullptr;
    }
  }
  return n;
}

// Writes a box-drawing glyph at (y, x) in the plane's colours; false when it fails.
bool glyph_at(gxplane* n, int y, int x, const char* egc) {
  return gxplane_putstr_yx(n, y, x, egc) > 0;
}

bool hline_at_cursor(gxplane* n, const char* egc, unsigned len) {
  gxcell c{};
  if (gxcell_prime(n, &c, egc, 0,
                   demo_channels(0xffffff, GXALPHA_OPAQUE, 0x204020, GXALPHA_OPAQUE)) <= 0) {
    return false;
  }
  const int r = gxplane_hline(n, &c, len);
  gxcell_release(n, &c);
  return r == static_cast<int>(len);
}

// The boxed panel with its two tabs and the screen's figures.
gxplane* make_stats(gxplane* stdn, int maxy, int maxx, int screen, const counters& c) {
  gxplane_options nopts{};
  nopts.y = 2;
  nopts.x = 4;
  nopts.rows = 7;
  nopts.cols = 57;
  gxplane* n = gxplane_create(stdn, &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  (void)gxplane_set_base(n, "", 0, demo_channels(0, GXALPHA_TRANSPARENT, 0, GXALPHA_TRANSPARENT));
  gxplane_set_fg_rgb8(n, 255, 255, 255);
  gxplane_set_bg_rgb8(n, 32, 64, 32);
  if (gxplane_cursor_move_yx(n, 2, 0) ||
      gxplane_rounded_box(n, 0, demo_channels(0xffffff, GXALPHA_OPAQUE, 0x204020, GXALPHA_OPAQUE),
                          4, 56, 0) < 0) {
    (void)gxplane_destroy(n);
    return nullptr;
  }
  // A lower tab under the box and an upper tab above it, in the plane's colours.
  const bool ok = glyph_at(n, 4, 17, "┬") && glyph_at(n, 5, 17, "│") && glyph_at(n, 6, 17, "╰") &&
                  hline_at_cursor(n, "─", 38) && glyph_at(n, 6, 56, "╯") &&
                  glyph_at(n, 5, 56, "│") && glyph_at(n, 4, 56, "┤") && glyph_at(n, 2, 3, "╨") &&
                  glyph_at(n, 1, 3, "║") && glyph_at(n, 0, 3, "╔") && hline_at_cursor(n, "═", 15) &&
                  glyph_at(n, 0, 19, "╗") && glyph_at(n, 1, 19, "║") && glyph_at(n, 2, 19, "╨");
  gxplane_set_fg_rgb8(n, 64, 128, 240);
  gxplane_set_bg_rgb8(n, 32, 64, 32);
  gxplane_on_styles(n, GXSTYLE_ITALIC);
  const bool figures =
      ok &&
      gxplane_printf_yx(n, 5, 18, " bytes: %05d EGCs: %05d cols: %05d ", c.bytes_out, c.egcs_out,
                        c.cols_out) > 0 &&
      gxplane_printf_yx(n, 1, 4, " %03dx%03d (%d/%d) ", maxx, maxy, screen + 1, SCREENS) > 0;
  gxplane_off_styles(n, GXSTYLE_ITALIC);
  gxplane_set_fg_rgb8(n, 224, 128, 224);
  const bool banner =
      figures &&
      gxplane_putstr_yx(n, 3, 1, " 🎆🔥 unicode 14, resize awareness, 24b truecolor…🔥🎆 ") > 0;
  gxplane_set_fg_rgb8(n, 255, 255, 255);
  if (!banner) {
    (void)gxplane_destroy(n);
    return nullptr;
  }
  return n;
}

// One screen, from the text to the end of its worm loop. 0 to go on, GXKEY_RESIZE's screen
// to redo (*resized), non-zero to stop the demo.
int one_screen(glyphane* gx, int screen, uint64_t end, bool* resized) {
  gxplane* n = glyphane_stdplane(gx);
  *resized = false;
  unsigned umaxy = 0, umaxx = 0;
  gxplane_dim_yx(n, &umaxy, &umaxx);
  const int maxy = static_cast<int>(umaxy), maxx = static_cast<int>(umaxx);
  if (gxplane_cursor_move_yx(n, 1, 0)) {
    return -1;
  }
  gxplane_set_bg_rgb8(n, 20, 20, 20);
  counters c;
  if (fill_screen(n, maxy, maxx, screen, &c)) {
    return -1;
  }
  gxplane* formulas_plane = make_formulas(n, maxy, maxx);
  if (formulas_plane == nullptr) {
    return -1;
  }
  gxplane* stats = make_stats(n, maxy, maxx, screen, c);
  if (stats == nullptr) {
    (void)gxplane_destroy(formulas_plane);
    return -1;
  }
  const auto teardown = [&] {
    (void)gxplane_destroy(stats);
    (void)gxplane_destroy(formulas_plane);
  };
  if (const int r = demo_render(gx)) {
    teardown();
    return r;
  }
  if (screen > 0) {
    const uint64_t fifth = demodelay_ns() / 5;
    const timespec fade = ns_to_ts(fifth > 1000000000ull ? 1000000000ull : fifth);
    if (const int r = gxplane_fadein(n, &fade, demo_fader, nullptr)) {
      teardown();
      return r;
    }
  }
  worm_ctx ctx;
  if (init_worms(&ctx, maxy, maxx)) {
    teardown();
    return -1;
  }
  const timespec wait = ns_to_ts(demodelay_ns() / 10000);
  uint32_t key = 0;
  do {
    if (const int r = worm_move(gx, &ctx, maxy, maxx)) {
      free_worms(&ctx);
      teardown();
      return r;
    }
    key = demo_getc(gx, &wait, nullptr);
  } while (now_ns() < end && key != GXKEY_RESIZE);
  free_worms(&ctx);
  teardown();
  if (key == GXKEY_RESIZE) {
    *resized = true;
    return demo_render(gx);
  }
  return 0;
}

}  // namespace

// A channel pair of explicit colours (demo.h).
uint64_t demo_channels(uint32_t fg, uint32_t fgalpha, uint32_t bg, uint32_t bgalpha) {
  uint64_t channels = 0;
  gxchannels_set_fg_rgb(&channels, fg);
  gxchannels_set_fg_alpha(&channels, fgalpha);
  gxchannels_set_bg_rgb(&channels, bg);
  gxchannels_set_bg_alpha(&channels, bgalpha);
  return channels;
}

int worm_count(int dimy, int dimx) {
  const int count = dimy * dimx / 800;
  return count ? count : 1;
}

void worm_wrap(int dimy, int dimx, int* y, int* x) {
  if (*y <= 1) {
    *y = dimy - 1;
  } else if (*y >= dimy) {
    *y = 0;
  }
  if (*x <= 0) {
    *x = dimx - 1;
  } else if (*x >= dimx) {
    *x = 0;
  }
}

const char* const* whiteout_lines(size_t* count) {
  *count = std::size(strs);
  return strs;
}

int witherworm_demo(glyphane* gx) {
  if (!glyphane_canutf8(gx)) {
    return 0;
  }
  gxplane* n = glyphane_stdplane(gx);
  const bool scrolls = gxplane_scrolling_p(n);
  (void)gxplane_set_scrolling(n, true);
  gxplane_erase(n);
  for (int i = 0; i < SCREENS; ++i) {
    const uint64_t end = now_ns() + demodelay_ns();
    bool resized;
    do {
      if (const int r = one_screen(gx, i, end, &resized)) {
        return r;
      }
    } while (resized);
  }
  (void)gxplane_set_scrolling(n, scrolls);
  return 0;
}
