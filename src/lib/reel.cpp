// reel.cpp: the reel, a circular list of tablets drawn around the focused one inside the
// caller's plane, each tablet in a bordered child plane filled by the caller's callback.
#include <climits>
#include <new>

#include "internal.h"
#include "widget.h"

namespace {

// What drawing one tablet came to.
enum class drawn_e { ok, noroom, failed };

constexpr unsigned kBordermaskMax = 0xf;

[[nodiscard]] int validate_gxreel_opts(const gxreel_options* ropts) {
  if (ropts->flags > 0x3) {
    GX_LOG_AS(GXLOGLEVEL_WARNING, "validate_gxreel_opts", "Provided unsupported flags 0x%016llx",
              static_cast<unsigned long long>(ropts->flags));
  }
  if ((ropts->flags & GXREEL_OPTION_CIRCULAR) && !(ropts->flags & GXREEL_OPTION_INFINITESCROLL)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "validate_gxreel_opts",
              "Can't set circular without infinitescroll");
    return -1;
  }
  if (ropts->bordermask > kBordermaskMax) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "validate_gxreel_opts", "Bad bordermask: 0x%016x",
              ropts->bordermask);
    return -1;
  }
  if (ropts->tabletmask > kBordermaskMax) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "validate_gxreel_opts", "Bad tabletmask: 0x%016x",
              ropts->tabletmask);
    return -1;
  }
  return 0;
}

// A horizontal edge on row y: the corners at both ends and the line between them. A plane
// of one column gets only its first corner; a line shorter than a cell draws nothing.
[[nodiscard]] int draw_edge(gxplane* n, int y, const gxcell* left, const gxcell* hl,
                            const gxcell* right) {
  const int lenx = static_cast<int>(n->lenx);
  if (gxplane_cursor_move_yx(n, y, 0) != 0 || gxplane_putc(n, left) < 0) {
    return -1;
  }
  if (lenx > 2 && gxplane_hline(n, hl, static_cast<unsigned>(lenx - 2)) < 0) {
    return -1;
  }
  if (lenx > 1 && gxplane_putc_yx(n, y, lenx - 1, right) < 0) {
    return -1;
  }
  return 0;
}

[[nodiscard]] int draw_borders(gxplane* n, unsigned mask, uint64_t channel, int direction) {
  gxcell c[6] = {};  // upper-left, upper-right, lower-left, lower-right, horizontal, vertical
  if (gxcells_load_box(n, 0, channel, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5],
                       widget_utf8(n) ? "\u256d\u256e\u2570\u256f\u2500\u2502" : "/\\/-|") != 0) {
    return -1;
  }
  const int maxy = static_cast<int>(n->leny) - 1;
  const int lenx = static_cast<int>(n->lenx);
  int ret = 0;
  if (direction == DIRECTION_DOWN || maxy > 0 || (mask & GXBOX_NO_BOTTOM)) {
    bool done = false;
    if (!(mask & GXBOX_NO_TOP)) {
      ret |= draw_edge(n, 0, &c[0], &c[4], &c[1]);
      done = maxy == 0 && direction == DIRECTION_DOWN;
    }
    if (!done) {
      const int first = (mask & GXBOX_NO_TOP) ? 0 : 1;
      const int last = maxy - ((mask & GXBOX_NO_BOTTOM) ? 0 : 1);
      for (int y = first; y <= last; ++y) {
        if (!(mask & GXBOX_NO_LEFT) && gxplane_putc_yx(n, y, 0, &c[5]) < 0) {
          ret = -1;
        }
        if (!(mask & GXBOX_NO_RIGHT) && gxplane_putc_yx(n, y, lenx - 1, &c[5]) < 0) {
          ret = -1;
        }
      }
      if (!(mask & GXBOX_NO_BOTTOM)) {
        ret |= draw_edge(n, maxy, &c[2], &c[4], &c[3]);
      }
    }
  } else {
    ret |= draw_edge(n, 0, &c[2], &c[4], &c[3]);
  }
  for (gxcell& cell : c) {
    gxcell_release(n, &cell);
  }
  return ret;
}

// The first and last interior rows of the reel's plane (inside its border).
[[nodiscard]] int interior_top(const gxreel* nr) {
  return (nr->ropts.bordermask & GXBOX_NO_TOP) ? 0 : 1;
}
[[nodiscard]] int interior_bottom(const gxreel* nr) {
  return static_cast<int>(nr->p->leny) - 1 - ((nr->ropts.bordermask & GXBOX_NO_BOTTOM) ? 0 : 1);
}

[[nodiscard]] int tablet_rows(const gxtablet* t) { return static_cast<int>(t->p->leny); }
[[nodiscard]] int tablet_row(const gxtablet* t) { return gxplane_y(t->p); }

// Takes a tablet's planes away: destroyed with their descendants, the binding cleared first
// so that the tablet itself survives.
void gxtablet_wipeout(gxtablet* t) {
  if (t->p != nullptr) {
    if (widget_take_plane(t->p, t)) {
      (void)gxplane_destroy_family(t->p);
    }
    --t->reel->drawn;
  }
  t->p = nullptr;
  t->cbp = nullptr;
}

// Wipes every tablet that has planes, walking the whole ring.
void clean_reel_all(gxreel* nr) {
  gxtablet* t = nr->tablets;
  for (int i = 0; i < nr->tabletcount && nr->drawn > 0; ++i, t = t->next) {
    gxtablet_wipeout(t);
  }
  nr->vft = nullptr;
}

// Wipes the visible tablets: the run of drawn tablets around vft (drawn tablets always lie
// in one run there), then the whole ring should any remain.
void clean_reel(gxreel* nr) {
  gxtablet* vft = nr->vft;
  if (vft != nullptr) {
    for (gxtablet* t = vft->next; t != vft && t->p != nullptr; t = t->next) {
      gxtablet_wipeout(t);
    }
    for (gxtablet* t = vft->prev; t != vft && t->p != nullptr; t = t->prev) {
      gxtablet_wipeout(t);
    }
    gxtablet_wipeout(vft);
    nr->vft = nullptr;
  }
  if (nr->drawn > 0) {
    clean_reel_all(nr);
  }
}

void gxtablet_delete_internal(void* vt);

// Draws one tablet between the frontiers (reel-plane rows). noroom when the reel has no
// rows left for it; failed when a plane or the callback failed (nothing of it stays).
[[nodiscard]] drawn_e gxreel_draw_tablet(gxreel* nr, gxtablet* t, int frontiertop,
                                         int frontierbottom, int direction) {
  if (t->p != nullptr || t->cbp != nullptr) {
    return drawn_e::failed;
  }
  int leny = static_cast<int>(nr->p->leny);
  int lenx = static_cast<int>(nr->p->lenx);
  if (frontiertop < 0) {
    if (direction == DIRECTION_DOWN && frontierbottom < leny) {
      frontiertop = 0;
    } else {
      return drawn_e::noroom;
    }
  } else if (frontierbottom >= leny) {
    if (direction == DIRECTION_DOWN) {
      return drawn_e::noroom;
    }
    frontierbottom = leny - 1;
  }
  const unsigned bmask = nr->ropts.bordermask;
  int begx = 0;
  int begy = 0;
  if (!(bmask & GXBOX_NO_LEFT)) {
    begx = 1;
    --lenx;
  }
  if (!(bmask & GXBOX_NO_RIGHT)) {
    --lenx;
  }
  if (!(bmask & GXBOX_NO_TOP)) {
    begy = 1;
    --leny;
  }
  if (!(bmask & GXBOX_NO_BOTTOM)) {
    --leny;
  }
  if (t != nr->tablets) {
    leny -= frontierbottom - (frontiertop + 1);
    begy = direction == DIRECTION_DOWN ? frontierbottom : frontiertop - leny;
  }
  if (leny <= 0 || lenx <= 0) {
    return drawn_e::noroom;
  }
  gxplane_options popts{};
  popts.y = begy;
  popts.x = begx;
  popts.rows = static_cast<unsigned>(leny);
  popts.cols = static_cast<unsigned>(lenx);
  popts.name = "tab";
  t->p = gxplane_create(nr->p, &popts);
  if (t->p == nullptr) {
    return drawn_e::failed;
  }
  ++nr->drawn;
  if (gxplane_set_widget(t->p, t, gxtablet_delete_internal) != 0) {
    (void)gxplane_destroy_family(t->p);
    t->p = nullptr;
    --nr->drawn;
    return drawn_e::failed;
  }
  const unsigned tmask = nr->ropts.tabletmask;
  int cbleny = leny;
  int cblenx = lenx;
  int cby = 0;
  int cbx = 0;
  if (!(tmask & GXBOX_NO_TOP)) {
    --cbleny;
    ++cby;
  }
  if (!(tmask & GXBOX_NO_RIGHT)) {
    --cblenx;
  }
  if (!(tmask & GXBOX_NO_LEFT)) {
    --cblenx;
    ++cbx;
  }
  int ll = cbleny;
  if (cbleny > 0 && cblenx > 0) {
    gxplane_options dopts{};
    dopts.y = cby;
    dopts.x = cbx;
    dopts.rows = static_cast<unsigned>(cbleny);
    dopts.cols = static_cast<unsigned>(cblenx);
    dopts.name = "tdat";
    t->cbp = gxplane_create(t->p, &dopts);
    if (t->cbp == nullptr || gxplane_move_above(t->cbp, t->p) != 0) {
      gxtablet_wipeout(t);
      return drawn_e::failed;
    }
    ll = t->cbfxn != nullptr ? t->cbfxn(t, direction == DIRECTION_DOWN) : 0;
    if (ll < 0) {
      // A callback that failed to draw fails the layout as a failed draw does.
      GX_LOG_AS(GXLOGLEVEL_ERROR, "gxreel_draw_tablet", "Tablet callback failed (%d)", ll);
      gxtablet_wipeout(t);
      return drawn_e::failed;
    }
    if (ll > cbleny) {
      logwarn("Tablet callback returned %d lines, %d allowed", ll, cbleny);
      ll = cbleny;
    }
    if (ll < cbleny) {
      const int diff = cbleny - ll;
      if (ll == 0) {
        (void)gxplane_destroy_family(t->cbp);
        t->cbp = nullptr;
      } else if (gxplane_resize_simple(t->cbp, static_cast<unsigned>(ll),
                                       static_cast<unsigned>(cblenx)) != 0) {
        gxtablet_wipeout(t);
        return drawn_e::failed;
      }
      const int rows = (tmask & GXBOX_NO_BOTTOM) ? leny - diff : leny - diff + 1;
      if (gxplane_resize_simple(t->p, static_cast<unsigned>(rows), static_cast<unsigned>(lenx)) !=
          0) {
        gxtablet_wipeout(t);
        return drawn_e::failed;
      }
      int newrow = -1;
      if (t == nr->tablets) {
        newrow = leny - frontiertop + 1 >= ll ? frontiertop : leny - ll + gxplane_y(t->p);
      } else if (direction == DIRECTION_UP) {
        newrow = begy + diff;
      }
      if (newrow >= 0 && gxplane_move_yx(t->p, newrow, begx) != 0) {
        gxtablet_wipeout(t);
        return drawn_e::failed;
      }
    }
  } else if (cbleny < 0) {
    ll = 0;
  }
  const int topb = (tmask & GXBOX_NO_TOP) ? 0 : 1;
  const unsigned mask = tmask | (topb + ll >= leny ? GXBOX_NO_BOTTOM : 0u);
  const uint64_t chan = t == nr->tablets ? nr->ropts.focusedchan : nr->ropts.tabletchan;
  (void)draw_borders(t->p, mask, chan, direction);
  return drawn_e::ok;
}

// Tablets above the focus, nearest first, until the top frontier leaves the interior or a
// drawn tablet (the focus, after a full turn) comes up. -1 on a failed draw.
[[nodiscard]] int draw_previous_tablets(gxreel* nr, int* frontiertop, int frontierbottom) {
  gxtablet* t = nr->tablets->prev;
  while (*frontiertop >= interior_top(nr) && t->p == nullptr) {
    const drawn_e r = gxreel_draw_tablet(nr, t, *frontiertop, frontierbottom, DIRECTION_UP);
    if (r == drawn_e::failed) {
      return -1;
    }
    if (r == drawn_e::noroom) {
      break;
    }
    *frontiertop = tablet_row(t) - 1 - 1;
    t = t->prev;
  }
  return 0;
}

// Tablets below the focus, nearest first, the mirror image of the walk above.
[[nodiscard]] int draw_following_tablets(gxreel* nr, int frontiertop, int* frontierbottom) {
  gxtablet* t = nr->tablets->next;
  while (*frontierbottom <= interior_bottom(nr) && t->p == nullptr) {
    const drawn_e r = gxreel_draw_tablet(nr, t, frontiertop, *frontierbottom, DIRECTION_DOWN);
    if (r == drawn_e::failed) {
      return -1;
    }
    if (r == drawn_e::noroom) {
      break;
    }
    *frontierbottom = tablet_row(t) + tablet_rows(t) + 1;
    t = t->next;
  }
  return 0;
}

// Packs the drawn tablets from the first interior row down, one empty row between
// neighbours. The top and bottom drawn tablets through *top and *bottom.
[[nodiscard]] int tighten_reel(gxreel* nr, gxtablet** top, gxtablet** bottom) {
  gxtablet* focused = nr->tablets;
  gxtablet* t = focused;
  int lastrow = INT_MAX;
  for (;;) {
    const int row = tablet_row(t);
    if (row >= lastrow) {
      break;
    }
    lastrow = row;
    *top = t;
    if (t->prev == focused || t->prev->p == nullptr) {
      break;
    }
    t = t->prev;
  }
  int expected = interior_top(nr);
  t = *top;
  for (;;) {
    if (gxplane_move_yx(t->p, expected, gxplane_x(t->p)) != 0) {
      logerror("Error tightening reel");
      return -1;
    }
    expected += tablet_rows(t) + 1;
    *bottom = t;
    t = t->next;
    if (t == *top || t->p == nullptr) {
      break;
    }
  }
  return 0;
}

// When the focus reaches the bottom, pulls it and the tablets above it up so that it ends
// on the last interior row.
[[nodiscard]] int tighten_reel_down(gxreel* nr, int bottom) {
  gxtablet* t = nr->tablets;
  do {
    const int row = bottom - tablet_rows(t);
    if (row > tablet_row(t)) {
      break;
    }
    if (gxplane_move_yx(t->p, row, gxplane_x(t->p)) != 0) {
      return -1;
    }
    bottom = row - 1;
    t = t->prev;
  } while (t != nr->tablets && t->p != nullptr);
  return 0;
}

// Cuts what hangs over the interior: tablets wholly outside are wiped, those crossing an
// edge lose the rows beyond it (their data planes with them).
[[nodiscard]] int trim_reel_overhang(gxreel* nr, gxtablet* top, gxtablet* bottom) {
  const int miny = interior_top(nr);
  const int maxy = interior_bottom(nr);
  for (;;) {
    if (top == nullptr || top->p == nullptr || bottom == nullptr || bottom->p == nullptr) {
      return -1;
    }
    const int row = tablet_row(top);
    const int rows = tablet_rows(top);
    if (row + rows - 1 < miny) {
      const bool last = top == bottom;
      gxtablet* nexttop = top->next;
      gxtablet_wipeout(top);
      if (last) {
        return 0;
      }
      top = nexttop;
      continue;
    }
    if (row < miny) {
      const int cut = miny - row;
      const int keep = rows - cut;
      // The kept rows stay where they are: the plane's origin moves down by the cut.
      if (gxplane_resize(top->p, cut, 0, static_cast<unsigned>(keep), top->p->lenx, 0, 0,
                         static_cast<unsigned>(keep), top->p->lenx) != 0) {
        return -1;
      }
      if (gxplane* d = top->cbp; d != nullptr) {
        // The data plane (which a resize of its parent leaves in place) loses the rows above
        // the tablet's new top.
        const int dcut = gxplane_abs_y(top->p) - gxplane_abs_y(d);
        if (dcut >= static_cast<int>(d->leny)) {
          (void)gxplane_destroy_family(d);
          top->cbp = nullptr;
        } else if (dcut > 0) {
          const unsigned dkeep = d->leny - static_cast<unsigned>(dcut);
          if (gxplane_resize(d, dcut, 0, dkeep, d->lenx, 0, 0, dkeep, d->lenx) != 0) {
            return -1;
          }
        }
      }
    }
    break;
  }
  for (;;) {
    if (bottom->p == nullptr) {
      return 0;
    }
    const int row = tablet_row(bottom);
    if (row > maxy) {
      const bool last = bottom == top;
      gxtablet* nextbottom = bottom->prev;
      gxtablet_wipeout(bottom);
      if (last) {
        return 0;
      }
      bottom = nextbottom;
      continue;
    }
    const int rows = tablet_rows(bottom);
    if (row + rows - 1 > maxy) {
      const int keep = maxy - row + 1;
      if (gxplane_resize_simple(bottom->p, static_cast<unsigned>(keep), bottom->p->lenx) != 0) {
        return -1;
      }
      if (bottom->cbp != nullptr) {
        // The data plane may reach the tablet's new last row: its bottom edge is cut away.
        const int drows = gxplane_abs_y(bottom->p) + keep - gxplane_abs_y(bottom->cbp);
        if (drows <= 0) {
          (void)gxplane_destroy_family(bottom->cbp);
          bottom->cbp = nullptr;
        } else if (static_cast<int>(bottom->cbp->leny) > drows &&
                   gxplane_resize_simple(bottom->cbp, static_cast<unsigned>(drows),
                                         bottom->cbp->lenx) != 0) {
          return -1;
        }
      }
    }
    return 0;
  }
}

// A failed layout leaves nothing drawn, so that the next one starts clean.
[[nodiscard]] int layout_failed(gxreel* nr, const char* why) {
  logerror("%s", why);
  clean_reel_all(nr);
  return -1;
}

[[nodiscard]] int reel_layout(gxreel* nr) {
  gxtablet* focused = nr->tablets;
  if (focused == nullptr) {
    clean_reel(nr);
  } else {
    const gxtablet* vft = nr->vft;
    int fulcrum = 0;
    const bool both = focused->p != nullptr && vft != nullptr && vft->p != nullptr;
    if (nr->direction == LASTDIRECTION_DOWN) {
      fulcrum = both && tablet_row(focused) >= tablet_row(vft) ? tablet_row(focused)
                                                               : static_cast<int>(nr->p->leny) - 1;
    } else {
      fulcrum = both && tablet_row(focused) <= tablet_row(vft) ? tablet_row(focused) : 0;
    }
    clean_reel(nr);
    const drawn_e r = gxreel_draw_tablet(nr, focused, fulcrum, fulcrum, DIRECTION_DOWN);
    if (r == drawn_e::failed) {
      return layout_failed(nr, "Error drawing tablet");
    }
    if (r == drawn_e::ok) {
      const int y = tablet_row(focused);
      int frontierbottom = y + tablet_rows(focused) + 1;
      int frontiertop = y - 2;
      if (draw_previous_tablets(nr, &frontiertop, frontierbottom) != 0) {
        return layout_failed(nr, "Error drawing higher tablets");
      }
      if (draw_following_tablets(nr, frontiertop, &frontierbottom) != 0) {
        return layout_failed(nr, "Error drawing following tablets");
      }
      gxtablet* top = nullptr;
      gxtablet* bottom = nullptr;
      if (tighten_reel(nr, &top, &bottom) != 0) {
        return layout_failed(nr, "Error tightening reel");
      }
      const int b = interior_bottom(nr) + 1;
      if (tablet_row(focused) + tablet_rows(focused) + 1 >= b && tighten_reel_down(nr, b) != 0) {
        return layout_failed(nr, "Error tightening reel");
      }
      if (trim_reel_overhang(nr, top, bottom) != 0) {
        return layout_failed(nr, "Error tightening reel");
      }
    }
  }
  nr->vft = focused;
  if (draw_borders(nr->p, nr->ropts.bordermask, nr->ropts.borderchan, DIRECTION_UP) != 0) {
    logerror("Error drawing reel borders");
    return -1;
  }
  return 0;
}

// Takes a tablet out of the ring and frees it; its planes are the caller's to handle.
void tablet_unlink(gxreel* nr, gxtablet* t) {
  if (nr->tablets == t) {
    nr->tablets = t->next != t ? t->next : nullptr;
    nr->direction = LASTDIRECTION_DOWN;
  }
  if (nr->vft == t) {
    nr->vft = nullptr;
    if (t->next != t && t->next->p != nullptr) {
      nr->vft = t->next;
    } else if (t->prev != t && t->prev->p != nullptr) {
      nr->vft = t->prev;
    }
  }
  t->prev->next = t->next;
  t->next->prev = t->prev;
  --nr->tabletcount;
  delete t;
}

// The tablet plane's widget destructor: the plane is going by other means, so the tablet
// leaves the ring, and its data plane (rebound to the reel's plane by now, unless it went
// first) goes with it.
void gxtablet_delete_internal(void* vt) {
  auto* t = static_cast<gxtablet*>(vt);
  gxreel* nr = t->reel;
  if (t->cbp != nullptr && t->p != nullptr && !plane_is_root(t->p)) {
    for (gxplane* c = t->p->boundto->blist; c != nullptr; c = c->bnext) {
      if (c == t->cbp) {
        (void)gxplane_destroy_family(c);
        break;
      }
    }
  }
  if (t->p != nullptr) {
    --nr->drawn;
  }
  t->p = nullptr;
  t->cbp = nullptr;
  tablet_unlink(nr, t);
}

// The reel's destructor, called directly or by its plane's destruction: every tablet and
// its planes go, then the plane when it is still the reel's.
void reel_destroy(gxreel* nr) {
  while (nr->tablets != nullptr) {
    gxtablet* t = nr->tablets;
    gxtablet_wipeout(t);
    tablet_unlink(nr, t);
  }
  if (widget_take_plane(nr->p, nr)) {
    (void)gxplane_destroy_family(nr->p);
  }
  delete nr;
}

void gxreel_destroy_internal(void* vr) { reel_destroy(static_cast<gxreel*>(vr)); }

}  // namespace

// ==== exported ====

extern "C" GXAPI gxreel* gxreel_create(gxplane* n, const gxreel_options* popts) noexcept {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  const gxreel_options zero{};
  if (popts == nullptr) {
    popts = &zero;
  }
  if (validate_gxreel_opts(popts) != 0) {
    return nullptr;
  }
  auto* nr = new (std::nothrow) gxreel{};
  if (nr == nullptr) {
    return nullptr;
  }
  nr->p = n;
  nr->ropts = *popts;
  if (gxplane_set_widget(n, nr, gxreel_destroy_internal) != 0) {
    (void)gxplane_destroy_family(n);
    delete nr;
    return nullptr;
  }
  if (reel_layout(nr) != 0) {
    reel_destroy(nr);
    return nullptr;
  }
  return nr;
}

extern "C" GXAPI gxplane* gxreel_plane(gxreel* nr) noexcept { return nr ? nr->p : nullptr; }

extern "C" GXAPI gxtablet* gxreel_add(gxreel* nr, gxtablet* after, gxtablet* before, tabletcb cb,
                                      void* opaque) noexcept {
  if (nr == nullptr) {
    logerror("invalid NULL reel");
    return nullptr;
  }
  if (after != nullptr && before != nullptr) {
    if (after->next != before || before->prev != after) {
      logerror("bad before (%p) / after (%p) spec", static_cast<void*>(before),
               static_cast<void*>(after));
      return nullptr;
    }
  } else if (after == nullptr && before == nullptr) {
    before = nr->tablets;
  }
  auto* t = new (std::nothrow) gxtablet{};
  if (t == nullptr) {
    return nullptr;
  }
  t->cbfxn = cb;
  t->curry = opaque;
  t->reel = nr;
  // A new tablet has no planes: wiping first keeps the drawn tablets in one run.
  clean_reel(nr);
  if (after != nullptr) {
    t->next = after->next;
    t->prev = after;
    after->next->prev = t;
    after->next = t;
  } else if (before != nullptr) {
    t->prev = before->prev;
    t->next = before;
    before->prev->next = t;
    before->prev = t;
  } else {
    t->next = t->prev = t;
    nr->tablets = t;
  }
  ++nr->tabletcount;
  (void)reel_layout(nr);
  return t;
}

extern "C" GXAPI int gxreel_tabletcount(const gxreel* nr) noexcept {
  return nr ? nr->tabletcount : 0;
}

extern "C" GXAPI int gxreel_del(gxreel* nr, gxtablet* t) noexcept {
  if (nr == nullptr || t == nullptr || t->reel != nr) {
    logerror("invalid NULL tablet or reel");
    return -1;
  }
  // Wiping first keeps the drawn tablets in one run once this one leaves it.
  clean_reel(nr);
  tablet_unlink(nr, t);
  (void)reel_layout(nr);
  return 0;
}

extern "C" GXAPI int gxreel_redraw(gxreel* nr) noexcept {
  if (nr == nullptr) {
    logerror("invalid NULL reel");
    return -1;
  }
  return reel_layout(nr);
}

extern "C" GXAPI gxtablet* gxreel_focused(gxreel* nr) noexcept {
  return nr ? nr->tablets : nullptr;
}

extern "C" GXAPI gxtablet* gxreel_next(gxreel* nr) noexcept {
  if (nr == nullptr || nr->tablets == nullptr) {
    return nullptr;
  }
  nr->tablets = nr->tablets->next;
  nr->direction = LASTDIRECTION_DOWN;
  (void)reel_layout(nr);
  return nr->tablets;
}

extern "C" GXAPI gxtablet* gxreel_prev(gxreel* nr) noexcept {
  if (nr == nullptr || nr->tablets == nullptr) {
    return nullptr;
  }
  nr->tablets = nr->tablets->prev;
  nr->direction = LASTDIRECTION_UP;
  (void)reel_layout(nr);
  return nr->tablets;
}

extern "C" GXAPI bool gxreel_offer_input(gxreel* nr, const gxinput* ni) noexcept {
  if (nr == nullptr || ni == nullptr || ni->evtype == GXTYPE_RELEASE) {
    return false;
  }
  if (ni->id == GXKEY_UP || ni->id == GXKEY_SCROLL_UP) {
    (void)gxreel_prev(nr);
    return true;
  }
  if (ni->id == GXKEY_DOWN || ni->id == GXKEY_SCROLL_DOWN) {
    (void)gxreel_next(nr);
    return true;
  }
  return false;
}

extern "C" GXAPI void gxreel_destroy(gxreel* nr) noexcept {
  if (nr != nullptr) {
    reel_destroy(nr);
  }
}

extern "C" GXAPI void* gxtablet_userptr(gxtablet* t) noexcept { return t ? t->curry : nullptr; }

extern "C" GXAPI gxplane* gxtablet_plane(gxtablet* t) noexcept { return t ? t->cbp : nullptr; }
