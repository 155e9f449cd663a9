// progbar.cpp: the progress bar widget: a four-corner gradient over its whole plane, a partial
// block in eighths at the leading cell, cleared cells beyond it. Gradients live in fill.cpp.
#include <new>

#include "internal.h"

struct gxprogbar {
  gxplane* gxp = nullptr;  // the plane the bar owns
  double progress = 0;     // 0 to 1; 0 until the first successful set
  uint32_t ulchannel = 0;  // gradient corners as seen with the fill running upward
  uint32_t urchannel = 0;
  uint32_t blchannel = 0;
  uint32_t brchannel = 0;
  bool retrograde = false;  // fill from the other end
};

namespace {

// Flags the bar knows; 0x2 is reserved and has no effect.
constexpr uint64_t kKnownFlags = GXPROGBAR_OPTION_RETROGRADE | 0x2ull;

// The leading cell's glyph by eighths filled, 0 (a space) to 7, for each orientation and
// direction. The upper and right fractions beyond a half are the eighth blocks of Symbols for
// Legacy Computing (U+1FB82 and on).
enum bar_kind { kUpward, kDownward, kRightward, kLeftward };
constexpr char kEighths[4][8][5] = {
    {" ", "\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587"},
    {" ", "\u2594", "\U0001FB82", "\U0001FB83", "\u2580", "\U0001FB84", "\U0001FB85", "\U0001FB86"},
    {" ", "\u258F", "\u258E", "\u258D", "\u258C", "\u258B", "\u258A", "\u2589"},
    {" ", "\u2595", "\U0001FB87", "\U0001FB88", "\u2590", "\U0001FB89", "\U0001FB8A", "\U0001FB8B"},
};

// The gradient's corners as the plane sees them: upper-left, upper-right, lower-left,
// lower-right.
struct corners {
  uint32_t ul, ur, ll, lr;
};

[[nodiscard]] corners bar_corners(const gxprogbar* pb, bool horizontal) {
  if (horizontal) {
    return pb->retrograde ? corners{pb->urchannel, pb->brchannel, pb->ulchannel, pb->blchannel}
                          : corners{pb->blchannel, pb->ulchannel, pb->brchannel, pb->urchannel};
  }
  return pb->retrograde ? corners{pb->brchannel, pb->blchannel, pb->urchannel, pb->ulchannel}
                        : corners{pb->ulchannel, pb->urchannel, pb->blchannel, pb->brchannel};
}

// Fills the whole plane with the gradient: half blocks with UTF-8, else background-coloured
// spaces. The cells filled, or -1.
[[nodiscard]] int fill_gradient(gxplane* n, const corners& c, bool utf8) {
  gxplane_home(n);
  if (utf8) {
    return gxplane_gradient2x1(n, 0, 0, 0, 0, c.ul, c.ur, c.ll, c.lr);
  }
  return gxplane_gradient(n, 0, 0, 0, 0, " ", 0, gxchannels_combine(0, c.ul),
                          gxchannels_combine(0, c.ur), gxchannels_combine(0, c.ll),
                          gxchannels_combine(0, c.lr));
}

// The eighths of the leading cell: the part of p past the whole cells, in double as the bar
// has always computed it (so 0.25 on ten columns is 3, from 3.999...). Rounding can push it to
// 8 (p = 15/55 on 55 columns) or a hair below 0, so it is clamped before it indexes the table.
[[nodiscard]] int eighths(double p, unsigned eachcell, unsigned range) {
  double e = (p - static_cast<double>(eachcell) / range) * range * 8;
  if (!(e >= 0)) {
    e = 0;
  } else if (e > 7) {
    e = 7;
  }
  return static_cast<int>(e);
}

// Writes the leading cell's glyph across line `edge` (a column of a horizontal bar, a row of a
// vertical one): the glyph over the gradient's foreground with a default background, or a space
// in the plane's styles and colours without UTF-8. 0 or -1.
[[nodiscard]] int draw_edge(gxplane* n, bool horizontal, unsigned edge, const char* glyph,
                            bool utf8) {
  const unsigned len = horizontal ? n->leny : n->lenx;
  for (unsigned i = 0; i < len; ++i) {
    gxcell* c = horizontal ? plane_cell(n, i, edge) : plane_cell(n, edge, i);
    if (utf8) {
      if (pool_blit_direct(&n->pool, c, glyph, static_cast<int>(strlen(glyph)), 1) < 0) {
        return -1;
      }
      c->channels &= 0xffffffff00000000ull & ~GXCHANNELS_NOBACKGROUND_MASK;
    } else {
      if (pool_blit_direct(&n->pool, c, " ", 1, 1) < 0) {
        return -1;
      }
      c->stylemask = n->stylemask;
      c->channels = n->channels;
    }
  }
  return 0;
}

// Empties every cell of line `line` (cluster released, channels 0).
void clear_line(gxplane* n, bool horizontal, unsigned line) {
  const unsigned len = horizontal ? n->leny : n->lenx;
  for (unsigned i = 0; i < len; ++i) {
    plane_cell_clear(n, horizontal ? plane_cell(n, i, line) : plane_cell(n, line, i));
  }
}

// Draws the bar at its stored progress. 0 or -1.
[[nodiscard]] int progbar_redraw(gxprogbar* pb) {
  gxplane* n = pb->gxp;
  const bool horizontal = n->lenx > n->leny;
  const unsigned range = horizontal ? n->lenx : n->leny;
  const bool utf8 = glyphane_canutf8(plane_context(n));
  if (fill_gradient(n, bar_corners(pb, horizontal), utf8) <= 0) {
    return -1;
  }
  // The first cell to fill and the direction of filling.
  int64_t pos = horizontal ? 0 : range - 1;
  int64_t delt = horizontal ? 1 : -1;
  if (pb->retrograde) {
    delt = -delt;
    pos = pos == 0 ? range - 1 : 0;
  }
  const auto eachcell = static_cast<unsigned>(range * pb->progress);
  const int64_t edge = pos + delt * eachcell;
  if (edge < 0 || edge >= range) {
    return 0;  // a full bar: nothing but the gradient
  }
  const bar_kind kind = horizontal ? (pb->retrograde ? kLeftward : kRightward)
                                   : (pb->retrograde ? kDownward : kUpward);
  const char* glyph = kEighths[kind][eighths(pb->progress, eachcell, range)];
  if (draw_edge(n, horizontal, static_cast<unsigned>(edge), glyph, utf8) < 0) {
    return -1;
  }
  for (int64_t line = edge + delt; line >= 0 && line < range; line += delt) {
    clear_line(n, horizontal, static_cast<unsigned>(line));
  }
  return 0;
}

void progbar_destruct(void* w) { gxprogbar_destroy(static_cast<gxprogbar*>(w)); }

}  // namespace

// ==== exported entry points ====

extern "C" GXAPI gxprogbar* gxprogbar_create(gxplane* n, const gxprogbar_options* opts) noexcept {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  const gxprogbar_options none{};
  if (opts == nullptr) {
    opts = &none;
  }
  if ((opts->flags & ~kKnownFlags) != 0) {
    logwarn("Invalid flags %016llx", static_cast<unsigned long long>(opts->flags));
  }
  auto* pb = new (std::nothrow) gxprogbar{};
  if (pb == nullptr) {
    logerror("couldn't allocate the progress bar");
    (void)gxplane_destroy(n);
    return nullptr;
  }
  pb->gxp = n;
  pb->ulchannel = opts->ulchannel;
  pb->urchannel = opts->urchannel;
  pb->blchannel = opts->blchannel;
  pb->brchannel = opts->brchannel;
  pb->retrograde = (opts->flags & GXPROGBAR_OPTION_RETROGRADE) != 0;
  if (gxplane_set_widget(n, pb, progbar_destruct) < 0) {
    delete pb;
    (void)gxplane_destroy(n);
    return nullptr;
  }
  return pb;
}

extern "C" GXAPI gxplane* gxprogbar_plane(gxprogbar* n) noexcept { return n ? n->gxp : nullptr; }

extern "C" GXAPI int gxprogbar_set_progress(gxprogbar* n, double p) noexcept {
  if (n == nullptr) {
    logerror("invalid NULL progress bar");
    return -1;
  }
  // Written so that NaN fails too.
  if (!(p >= 0 && p <= 1)) {
    logerror("Invalid progress %g", p);
    return -1;
  }
  n->progress = p;
  return progbar_redraw(n);
}

extern "C" GXAPI double gxprogbar_progress(const gxprogbar* n) noexcept {
  return n ? n->progress : 0;
}

extern "C" GXAPI void gxprogbar_destroy(gxprogbar* n) noexcept {
  if (n == nullptr) {
    return;
  }
  // Still bound: called directly, so the plane goes too. Otherwise the plane's destruction
  // cleared the binding and is running this.
  if (widget_take_plane(n->gxp, n)) {
    (void)gxplane_destroy(n->gxp);
  }
  delete n;
}
