// animate.cpp: demo a, a trail of spinner glyphs winding out from the centre along a square
// spiral over a four-corner gradient, followed by a tail that paints the path with lower
// half blocks, beside two progress bars that fill from opposite ends.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "demo.h"

namespace {

// Runs of one-column spinner glyphs; the trail cycles through them in order.
constexpr const char* cycles[] = {
    "\U0001F7AF\U0001F7B0\U0001F7B1\U0001F7B2\U0001F7B3\U0001F7B4",
    "\U0001F7B5\U0001F7B6\U0001F7B7\U0001F7B8\U0001F7B9\U0001F7BA",
    "\U0001F7BB\U0001F7BC\U0001F7BD\U0001F7BE\U0001F7BF",
    "\u25E7\u25E9\u2B12\u2B14\u25E8\u25EA\u2B13\u2B15",
    "\u25D0\u25D3\u25D1\u25D2",
    "\u25E2\u25E3\u25E4\u25E5",
    "\u25F0\u25F3\u25F2\u25F1",
    "\u25F4\u25F7\u25F6\u25F5",
    "\U0001F785\U0001F786\U0001F787\U0001F788\U0001F789\U0001F78A",
    "\U0001F78E\U0001F78F\U0001F790\U0001F791\U0001F792\U0001F793",
    "\u25A4\u25A5\u25A6\u25A7\u25A8\u25A9",
    "\u2BC1\u2BC2\u2BC3\u2BC4",
    "\u230C\u230D\u230E\u230F",
    nullptr,
};
// Must equal the glyph count of the table above: 6+6+5+8+4+4+4+4+6+6+6+4+4 = 67. It is the full
// length of the trail, and both animate_demo and determine_totalmoves use it for how far the tail
// lags behind the head.
constexpr int TRAIL = 67;  // the glyphs of all the strings together

enum move_e { UP, DOWN, LEFT, RIGHT };

void move(walker* w, move_e m) {
  switch (m) {
    case UP:
      --w->y;
      break;
    case DOWN:
      ++w->y;
      break;
    case LEFT:
      --w->x;
      break;
    case RIGHT:
      ++w->x;
      break;
  }
}

// The length in bytes of the UTF-8 sequence at s; 0 for an invalid or truncated one. The
// strings are UTF-8 whatever the locale, so they are decoded here rather than by mbrtowc.
int utf8_len(const char* s) {
  const auto c = static_cast<unsigned char>(s[0]);
  // The high bits of the first byte give the length: 0xE2 is 1110 0010, so three bytes.
  const int len = c < 0x80             ? 1
                  : (c & 0xe0) == 0xc0 ? 2
                  : (c & 0xf0) == 0xe0 ? 3
                  : (c & 0xf8) == 0xf0 ? 4
                                       : 0;
  // A terminator is not a continuation byte, so a truncated sequence returns 0 here before
  // anything beyond the end of the string is read.
  for (int i = 1; i < len; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) {
      return 0;
    }
  }
  // The terminator itself gives 0, and so do 0xC0 and 0xC1, which could only start overlong
  // two-byte forms.
  return c && (len != 2 || c >= 0xc2) ? len : 0;
}

// One step of the head or the tail over the planes: the right bar's row bounds the spiral.
void get_next_head(gxplane* stdn, gxplane* rightbar, walker* w) {
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(stdn, &rows, &cols);
  int top = 0;
  gxplane_abs_yx(rightbar, &top, nullptr);
  spiral_step(static_cast<int>(rows), static_cast<int>(cols), top, w);
}

struct bars {
  gxprogbar* left = nullptr;
  gxprogbar* right = nullptr;
};

void destroy_bars(bars* b) {
  gxprogbar_destroy(b->left);
  gxprogbar_destroy(b->right);
  // Cleared so that no pointer to a destroyed bar stays behind.
  b->left = b->right = nullptr;
}

gxprogbar* make_bar(gxplane* ref, int x, unsigned rows, unsigned cols, uint64_t flags) {
  gxplane_options opts{};
  opts.y = 0;
  opts.x = x;
  opts.rows = rows;
  opts.cols = cols;
  gxplane* n = gxplane_create(ref, &opts);
  if (n == nullptr) {
    return nullptr;
  }
  uint64_t channels = 0;
  gxchannels_set_fg_rgb(&channels, 0xdddddd);
  gxchannels_set_bg_rgb(&channels, 0x1b1b1b);
  if (gxplane_set_base(n, " ", 0, channels) < 0) {
    (void)gxplane_destroy(n);
    return nullptr;
  }
  gxprogbar_options popts{};
  gxchannel_set(&popts.ulchannel, 0x00ffff);
  gxchannel_set(&popts.urchannel, 0x0000ff);
  gxchannel_set(&popts.blchannel, 0x00ff00);
  gxchannel_set(&popts.brchannel, 0x000000);
  popts.flags = flags;
  return gxprogbar_create(n, &popts);
}

// The two bars beside the reference area, bound to it until it goes.
int make_pbars(gxplane* ref, bars* b) {
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(ref, &rows, &cols);
  unsigned scols = 0;
  gxplane_dim_yx(gxplane_parent(ref), nullptr, &scols);
  // The spare columns are split in four, two quarters for the bars and the rest for gaps. With 80
  // columns, a reference width of 40 and refx 20, each bar is 10 wide: the left one starts at -15
  // from the reference area, screen column 5, and the right one at 45, screen column 65.
  const unsigned barcols = (scols - cols) / 4;
  const int refx = gxplane_x(ref);
  // animate_reference_area leaves at least 8 columns over, which gives bars of 2 columns or more;
  // the test covers any narrower margin.
  if (barcols == 0) {
    return -1;
  }
  b->left = make_bar(ref, -3 * (refx / 4), rows, barcols, 0);
  if (b->left == nullptr) {
    return -1;
  }
  b->right =
      make_bar(ref, refx / 4 + static_cast<int>(cols), rows, barcols, GXPROGBAR_OPTION_RETROGRADE);
  if (b->right == nullptr) {
    destroy_bars(b);
    return -1;
  }
  return 0;
}

// The trail: a copy of the tail steps up to the head, each cell taking the next glyph on the
// background of what lay there. The foreground of the last cell read goes to *lastfg.
int drawcycles(gxplane* stdn, gxplane* rightbar, walker tail, int length, uint64_t k,
               uint32_t* lastfg) {
  // tail is a copy, so walking it here leaves the caller's tail where it was. Since k grows with
  // each frame, every string starts one glyph further on and the symbols seem to spin.
  int ci = 0;
  int off = spin_cycle(cycles[ci], k);
  for (int i = 0; i < length; ++i) {
    get_next_head(stdn, rightbar, &tail);
    // At the end of one string the next is taken, going back to the first at the null entry.
    // spin_cycle returns an offset before the terminator or -1, so one change of string is enough
    // to leave the loop.
    while (off < 0 || cycles[ci][off] == '\0') {
      if (off < 0) {
        return -1;
      }
      ci = cycles[ci + 1] ? ci + 1 : 0;
      off = spin_cycle(cycles[ci], k);
    }
    uint64_t channels = 0;
    // Only the channels are wanted; the returned cluster is the caller's to free.
    free(gxplane_at_yx(stdn, tail.y, tail.x, nullptr, &channels));
    *lastfg = gxchannels_fg_rgb(channels);
    gxplane_set_bg_rgb(stdn, gxchannels_bg_rgb(channels));
    gxplane_set_fg_rgb(stdn, 0xffffff);
    size_t bytes = 0;
    if (gxplane_putegc_yx(stdn, tail.y, tail.x, cycles[ci] + off, &bytes) < 0) {
      return -1;
    }
    off += static_cast<int>(bytes);
  }
  return 0;
}

int set_bars(bars* b, double p) {
  if (p > 1) {
    p = 1;
  }
  // The bitwise or runs both calls, so the right bar is updated even when the left one reports an
  // error.
  return gxprogbar_set_progress(b->left, p) | gxprogbar_set_progress(b->right, p);
}

}  // namespace

// ==== the arithmetic ====

void spiral_step(int rows, int cols, int top, walker* w) {
  // Two negative coordinates mark a walker not yet placed. Its first step only puts it in the
  // centre, so moving begins with the second call.
  if (w->y < 0 && w->x < 0) {
    w->y = rows / 2;
    w->x = cols / 2;
    w->phase = PHASE_SPIRAL;
    return;
  }
  if (w->phase == PHASE_DONE) {
    return;
  }
  const int dy = rows / 2 - w->y;
  const int dx = cols / 2 - w->x;
  const int ady = abs(dy), adx = abs(dx);
  // Above the bar's top row and right of the centre, the walker makes one last move and stops.
  // Later calls leave it in place, so the tail, which follows the same rules, ends on the very
  // cell where the head stopped.
  if (w->y < top && dx < 0) {
    w->phase = PHASE_DONE;
    if (ady == adx) {
      move(w, dy < 0 ? UP : LEFT);
    } else if (ady > adx) {
      move(w, dy >= 0 ? LEFT : RIGHT);
    } else {
      move(w, UP);
    }
    return;
  }
  if (dy == 0 && dx == 0) {
    move(w, DOWN);
    return;
  }
  // The diagonals are the corners of the spiral. From the centre the moves are down 1, right 1, up
  // 2, left 2, down 3, right 3 and so on, so the path runs anticlockwise and crosses no cell
  // twice.
  if (ady == adx) {
    if (dx > 0) {
      move(w, DOWN);
    } else if (dy < 0) {
      move(w, UP);
    } else {
      move(w, LEFT);
    }
    return;
  }
  // The left side runs one row beyond the diagonal to open the next ring: at dx 1, dy -1 the rule
  // above still moves down, and at dx 1, dy -2 the sum is -1 and the walker turns right.
  if (dx >= 1 && dy < 0) {
    move(w, dx + dy == -1 || adx < ady ? RIGHT : DOWN);
    return;
  }
  if (adx < ady) {
    move(w, dy >= 0 ? LEFT : RIGHT);
  } else if (dx < 0) {
    move(w, UP);
    // The normal end: the climb up the right side has passed the top row of the bars.
    if (w->y < top) {
      w->phase = PHASE_DONE;
    }
  } else {
    move(w, DOWN);
  }
}

// Byte offset in s of glyph number k mod n, where n is the glyph count but at most 10; -1 for an
// empty or malformed string. For four glyphs of three bytes each, k = 6 picks glyph 2 at offset 6.
int spin_cycle(const char* s, uint64_t k) {
  int glyphs = 0;
  for (const char* p = s; *p;) {
    const int len = utf8_len(p);
    if (len == 0) {
      return -1;
    }
    p += len;
    ++glyphs;
  }
  if (glyphs == 0) {
    return -1;
  }
  const int n = glyphs > 10 ? 10 : glyphs;
  const int want = static_cast<int>(k % static_cast<uint64_t>(n));
  int off = 0;
  for (int i = 0; i < want; ++i) {
    off += utf8_len(s + off);
  }
  return off;
}

// Needs at least 9 columns and 6 rows, else returns -1 and sets nothing. A 24 by 80 screen gives
// width 40, height 19 and top 3; with 60 rows the height is capped at 40 and top is (60 - 40) / 2
// + 1 = 11.
int animate_reference_area(int rows, int cols, int* top, int* height, int* width) {
  if (cols <= 8 || rows <= 5) {
    return -1;
  }
  *width = cols - 8 < 40 ? cols - 8 : 40;
  if (rows - 4 > 40) {
    *height = 40;
    *top = (rows - 40) / 2 + 1;
  } else {
    *height = rows - 5;
    *top = 3;
  }
  return 0;
}

// Walks the path without drawing. Walker b sets off TRAIL steps after a, and as the path does not
// cross itself, the two can meet only once a has stopped, which also ends the loop.
int determine_totalmoves(int rows, int cols, int top) {
  walker a, b;
  for (int j = 0;; ++j) {
    spiral_step(rows, cols, top, &a);
    if (j >= TRAIL) {
      spiral_step(rows, cols, top, &b);
    }
    if (a.y == b.y && a.x == b.x) {
      return j;
    }
  }
}

// ==== the demo ====

int animate_demo(glyphane* gx) {
  if (!glyphane_canutf8(gx)) {
    return 0;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(stdn, &urows, &ucols);
  const int rows = static_cast<int>(urows), cols = static_cast<int>(ucols);
  gxplane_erase(stdn);
  gxplane_home(stdn);
  uint32_t ul = 0, ur = 0, ll = 0, lr = 0;
  gxchannel_set(&ul, 0x000000);
  gxchannel_set(&ur, 0x00ff00);
  gxchannel_set(&ll, 0x0000ff);
  gxchannel_set(&lr, 0x00ffff);
  if (gxplane_gradient2x1(stdn, -1, -1, 0, 0, ul, ur, ll, lr) < 0) {
    return -1;
  }
  gxplane_set_fg_rgb(stdn, 0xf0f0a0);
  gxplane_set_bg_rgb(stdn, 0);
  int reftop, refheight, refwidth;
  if (animate_reference_area(rows, cols, &reftop, &refheight, &refwidth)) {
    return -1;
  }
  gxplane_options opts{};
  opts.y = reftop;
  opts.x = GXALIGN_CENTER;
  opts.rows = static_cast<unsigned>(refheight);
  opts.cols = static_cast<unsigned>(refwidth);
  opts.flags = GXPLANE_OPTION_HALIGN;
  gxplane* ref = gxplane_create(stdn, &opts);
  if (ref == nullptr) {
    return -1;
  }
  bars b;
  if (make_pbars(ref, &b)) {
    (void)gxplane_destroy(ref);
    return -1;
  }
  (void)gxplane_destroy(ref);  // the bars are bound to the standard plane from now on
  gxplane* rightbar = gxprogbar_plane(b.right);
  int top = 0;
  gxplane_abs_yx(rightbar, &top, nullptr);
  const int totalmoves = determine_totalmoves(rows, cols, top);
  // The whole show takes five delays: with demodelay_ns() at one second and 498 moves, each frame
  // gets 5 s / 500 = 10 ms.
  const uint64_t period = 5 * demodelay_ns() / static_cast<uint64_t>(totalmoves + 2);
  walker head, tail;
  int length = 1;
  uint64_t k = 0;
  uint32_t lastfg = 0;
  uint64_t due = now_ns();
  do {
    get_next_head(stdn, rightbar, &head);
    // Once the head has stopped, the trail is no longer redrawn and the tail below paints over
    // what is left of it.
    if (head.phase != PHASE_DONE && drawcycles(stdn, rightbar, tail, length, k, &lastfg)) {
      destroy_bars(&b);
      return -1;
    }
    // The tail stays unplaced until the trail has grown to its full length; from then on both ends
    // move by one cell a frame.
    if (length < TRAIL) {
      ++length;
    } else {
      get_next_head(stdn, rightbar, &tail);
      // Only the foreground is set, so the half block stands on the background that drawcycles set
      // last.
      gxplane_set_fg_rgb(stdn, lastfg);
      (void)gxplane_putegc_yx(stdn, tail.y, tail.x, "\u2584", nullptr);
    }
    ++k;
    (void)set_bars(&b, static_cast<double>(static_cast<float>(k) *
                                           (1.0f / static_cast<float>(totalmoves + 2))));
    if (const int r = demo_render(gx)) {
      destroy_bars(&b);
      return r;
    }
    // The deadline moves by a fixed period rather than from the current time, so after a slow
    // frame the next ones skip the sleep until the schedule is met again.
    due += period;
    if (now_ns() < due) {
      if (const int r = demo_nanosleep_abstime_ns(gx, due)) {
        destroy_bars(&b);
        return r;
      }
    }
  } while (tail.y != head.y || tail.x != head.x);
  (void)set_bars(&b, 1.0);
  const int r = demo_render(gx);
  destroy_bars(&b);
  return r;
}
