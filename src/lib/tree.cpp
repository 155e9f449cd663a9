// tree.cpp: the tree, a hierarchy of the caller's items shown around a focused one, each
// visible item in a child plane of the tree's plane indented by its depth and drawn by the
// caller's callback. The tree owns its plane without being bound to it.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "internal.h"
#include "widget.h"

namespace {

[[nodiscard]] int dup_tree_items(gxtree_int_item* dst, const gxtree_item* src, unsigned count,
                                 unsigned depth, unsigned* maxdepth) {
  dst->subs.resize(count);
  *maxdepth = std::max(*maxdepth, depth);
  for (unsigned i = 0; i < count; ++i) {
    if (src[i].curry == nullptr) {
      return -1;
    }
    dst->subs[i].curry = src[i].curry;
    if (src[i].subcount > 0 && src[i].subs != nullptr &&
        dup_tree_items(&dst->subs[i], src[i].subs, src[i].subcount, depth + 1, maxdepth) != 0) {
      return -1;
    }
  }
  return 0;
}

// The item at the first len indices of path (all of them by default).
[[nodiscard]] gxtree_int_item* item_at(gxtree* t, const std::vector<unsigned>& path,
                                       size_t len = SIZE_MAX) {
  gxtree_int_item* it = &t->items;
  len = std::min(len, path.size());
  for (size_t i = 0; i < len; ++i) {
    it = &it->subs[path[i]];
  }
  return it;
}

// The successor in pre-order: the first child, else the next sibling of the nearest item on
// the path that has one. The item itself (path unchanged) at the end.
[[nodiscard]] gxtree_int_item* gxtree_next_internal(gxtree* t, std::vector<unsigned>* path) {
  gxtree_int_item* cur = item_at(t, *path);
  if (!cur->subs.empty()) {
    path->push_back(0);
    return &cur->subs[0];
  }
  for (size_t level = path->size(); level-- > 0;) {
    gxtree_int_item* parent = item_at(t, *path, level);
    if ((*path)[level] + 1 < parent->subs.size()) {
      path->resize(level + 1);
      ++(*path)[level];
      return &parent->subs[(*path)[level]];
    }
  }
  return cur;
}

// The predecessor in pre-order: the previous sibling's last descendant, else the parent. The
// item itself (path unchanged) at the first top-level item.
[[nodiscard]] gxtree_int_item* gxtree_prev_internal(gxtree* t, std::vector<unsigned>* path) {
  if (path->back() > 0) {
    --path->back();
    gxtree_int_item* it = item_at(t, *path);
    while (!it->subs.empty()) {
      path->push_back(static_cast<unsigned>(it->subs.size() - 1));
      it = &it->subs.back();
    }
    return it;
  }
  if (path->size() > 1) {
    path->pop_back();
    return item_at(t, *path);
  }
  return item_at(t, *path);
}

// Takes an item out of view: its plane goes and the callback is told.
void drop_item(gxtree* t, gxtree_int_item* it, int distance) {
  if (it->gxp != nullptr) {
    (void)gxplane_destroy_family(it->gxp);
    it->gxp = nullptr;
    (void)t->cbfxn(nullptr, it->curry, distance);
  }
}

enum class place_e { focus, above, below };

// Draws one item: a plane of its own (made, or kept from the last redraw) indented by its
// depth, filled by the callback, then placed: the focus on activerow (pulled up when it
// would pass the bottom), an item above ending on the top frontier, one below starting on the
// bottom frontier, each cut to the tree's plane. The frontiers move past it.
[[nodiscard]] int draw_tree_item(gxtree* t, gxtree_int_item* it, size_t depth, int* top,
                                 int* bottom, int distance, place_e place) {
  gxplane* tp = t->items.gxp;
  const int rows = static_cast<int>(tp->leny);
  const int cols = static_cast<int>(tp->lenx);
  if (it->gxp == nullptr) {
    int x = static_cast<int>(
        std::min<long long>(static_cast<long long>(depth) * t->indentcols, cols - 1));
    gxplane_options o{};
    o.x = x;
    o.cols = static_cast<unsigned>(cols - x);
    if (place == place_e::focus) {
      o.y = t->activerow;
      o.rows = static_cast<unsigned>(rows - t->activerow);
    } else if (place == place_e::above) {
      o.y = 0;
      o.rows = static_cast<unsigned>(*top + 1);
    } else {
      o.y = *bottom;
      o.rows = static_cast<unsigned>(rows - *bottom);
    }
    it->gxp = gxplane_create(tp, &o);
    if (it->gxp == nullptr) {
      return -1;
    }
  }
  if (t->cbfxn(it->gxp, it->curry, distance) < 0) {
    return -1;
  }
  gxplane* n = it->gxp;
  const int x = gxplane_x(n);
  int h = static_cast<int>(n->leny);
  int row = 0;
  if (place == place_e::focus) {
    row = std::min(t->activerow, std::max(0, rows - h));
    t->activerow = row;
  } else if (place == place_e::above) {
    row = *top - h + 1;
  } else {
    row = *bottom;
  }
  if (row < 0) {  // keep the rows that fit, the lower ones
    const int cut = -row;
    if (gxplane_resize(n, cut, 0, static_cast<unsigned>(h - cut), n->lenx, 0, 0,
                       static_cast<unsigned>(h - cut), n->lenx) != 0) {
      return -1;
    }
    h -= cut;
    row = 0;
  }
  if (row + h > rows) {  // keep the upper rows that fit
    h = rows - row;
    if (gxplane_resize_simple(n, static_cast<unsigned>(h), n->lenx) != 0) {
      return -1;
    }
  }
  if (gxplane_move_yx(n, row, x) != 0) {
    return -1;
  }
  *top = std::min(*top, row - 1);
  *bottom = std::max(*bottom, row + h);
  return 0;
}

[[nodiscard]] int tree_redraw(gxtree* t) {
  gxplane* tp = t->items.gxp;
  const int rows = static_cast<int>(tp->leny);
  t->activerow = std::clamp(t->activerow, 0, rows - 1);
  if (gxplane_cursor_move_yx(tp, t->activerow, 0) != 0) {
    return -1;
  }
  int top = t->activerow;
  int bottom = t->activerow;
  if (draw_tree_item(t, t->curitem, t->currentpath.size() - 1, &top, &bottom, 0, place_e::focus) !=
      0) {
    return -1;
  }
  top = gxplane_y(t->curitem->gxp) - 1;
  bottom = gxplane_y(t->curitem->gxp) + static_cast<int>(t->curitem->gxp->leny);
  std::vector<unsigned> path = t->currentpath;
  gxtree_int_item* it = t->curitem;
  int distance = 0;
  for (;;) {
    gxtree_int_item* prev = gxtree_prev_internal(t, &path);
    if (prev == it) {
      break;
    }
    it = prev;
    --distance;
    if (top < 0) {
      drop_item(t, it, distance);
    } else if (draw_tree_item(t, it, path.size() - 1, &top, &bottom, distance, place_e::above) !=
               0) {
      return -1;
    }
  }
  t->activerow = gxplane_y(t->curitem->gxp);
  bottom = t->activerow + static_cast<int>(t->curitem->gxp->leny);
  path = t->currentpath;
  it = t->curitem;
  distance = 0;
  for (;;) {
    gxtree_int_item* next = gxtree_next_internal(t, &path);
    if (next == it) {
      break;
    }
    it = next;
    ++distance;
    if (bottom >= rows) {
      drop_item(t, it, distance);
    } else if (draw_tree_item(t, it, path.size() - 1, &top, &bottom, distance, place_e::below) !=
               0) {
      return -1;
    }
  }
  return 0;
}

void destroy_item_planes(gxtree_int_item* it) {
  for (gxtree_int_item& s : it->subs) {
    destroy_item_planes(&s);
  }
  if (it->gxp != nullptr) {
    (void)gxplane_destroy_family(it->gxp);
    it->gxp = nullptr;
  }
}

[[nodiscard]] int focused_rows(const gxtree* t) {
  return t->curitem->gxp != nullptr ? static_cast<int>(t->curitem->gxp->leny) : 0;
}

void tree_home(gxtree* t) {
  t->currentpath.assign(1, 0);
  t->curitem = &t->items.subs[0];
  t->activerow = 0;
}

[[nodiscard]] gxtree* tree_create(gxplane* n, const gxtree_options* opts) {
  auto* t = new gxtree{};
  t->cbfxn = opts->gxtreecb;
  t->indentcols = opts->indentcols;
  if (dup_tree_items(&t->items, opts->items, opts->count, 1, &t->maxdepth) != 0) {
    delete t;
    return nullptr;
  }
  t->currentpath.reserve(t->maxdepth + 1);
  t->items.gxp = n;
  tree_home(t);
  return t;
}

}  // namespace

// ==== exported ====

extern "C" GXAPI gxtree* gxtree_create(gxplane* n, const gxtree_options* opts) noexcept {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  if (opts == nullptr) {
    logerror("Can't create tree without options");
    (void)gxplane_destroy_family(n);
    return nullptr;
  }
  if (opts->flags != 0) {
    logwarn("Passed invalid flags 0x%016llx", static_cast<unsigned long long>(opts->flags));
  }
  const char* refusal = nullptr;
  if (opts->count == 0 || opts->items == nullptr) {
    refusal = "Can't create empty tree";
  } else if (opts->gxtreecb == nullptr) {
    refusal = "Can't use NULL callback";
  } else if (opts->indentcols < 0) {
    refusal = "Can't indent negative columns";
  }
  if (refusal != nullptr) {
    logerror("%s", refusal);
    (void)gxplane_destroy_family(n);
    return nullptr;
  }
  gxtree* t = guarded<gxtree*>(nullptr, [&] { return tree_create(n, opts); });
  if (t == nullptr) {
    logerror("Couldn't prepare gxtree");
    (void)gxplane_destroy_family(n);
    return nullptr;
  }
  (void)gxtree_redraw(t);
  return t;
}

extern "C" GXAPI gxplane* gxtree_plane(gxtree* n) noexcept { return n ? n->items.gxp : nullptr; }

extern "C" GXAPI int gxtree_redraw(gxtree* n) noexcept {
  if (n == nullptr) {
    return -1;
  }
  return guarded(-1, [&] { return tree_redraw(n); });
}

extern "C" GXAPI void* gxtree_focused(gxtree* n) noexcept {
  return n ? n->curitem->curry : nullptr;
}

extern "C" GXAPI void* gxtree_next(gxtree* n) noexcept {
  if (n == nullptr) {
    return nullptr;
  }
  const int rows = focused_rows(n);
  // A path that cannot grow leaves the focus where it is.
  gxtree_int_item* next =
      guarded(n->curitem, [n] { return gxtree_next_internal(n, &n->currentpath); });
  if (next != n->curitem) {
    n->curitem = next;
    n->activerow += rows;
    const int height = static_cast<int>(n->items.gxp->leny);
    if (n->activerow >= height) {
      n->activerow = height - 1;
    }
  }
  return n->curitem->curry;
}

extern "C" GXAPI void* gxtree_prev(gxtree* n) noexcept {
  if (n == nullptr) {
    return nullptr;
  }
  const int rows = focused_rows(n);
  gxtree_int_item* prev =
      guarded(n->curitem, [n] { return gxtree_prev_internal(n, &n->currentpath); });
  if (prev != n->curitem) {
    n->curitem = prev;
    n->activerow = std::max(0, n->activerow - rows);
  }
  return n->curitem->curry;
}

extern "C" GXAPI void* gxtree_goto(gxtree* n, const unsigned* spec, int* failspec) noexcept {
  (void)spec;
  (void)failspec;
  if (n != nullptr) {
    n->activerow = 0;
  }
  return nullptr;
}

extern "C" GXAPI bool gxtree_offer_input(gxtree* n, const gxinput* ni) noexcept {
  if (n == nullptr || ni == nullptr || ni->evtype == GXTYPE_RELEASE) {
    return false;
  }
  switch (ni->id) {
    case GXKEY_UP:
    case GXKEY_PGUP:
      (void)gxtree_prev(n);
      return true;
    case GXKEY_DOWN:
    case GXKEY_PGDOWN:
      (void)gxtree_next(n);
      return true;
    case GXKEY_HOME:
      tree_home(n);
      return true;
    case GXKEY_END: {
      const gxtree_int_item* was = nullptr;
      do {
        was = n->curitem;
        (void)gxtree_next(n);
      } while (n->curitem != was);
      return true;
    }
    default:
      return false;
  }
}

extern "C" GXAPI void gxtree_destroy(gxtree* n) noexcept {
  if (n == nullptr) {
    return;
  }
  for (gxtree_int_item& s : n->items.subs) {
    destroy_item_planes(&s);
  }
  (void)gxplane_destroy_family(n->items.gxp);
  delete n;
}
