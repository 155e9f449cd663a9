// tabbed.cpp: the tabbed view: a ring of named tabs, a one-row header of their names and a
// content plane the selected tab's callback draws. Planes and their widget slot live in
// glyphane.cpp.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "internal.h"

struct gxtab {
  gxtabbed* nt = nullptr;  // the owning view
  tabcb cb = nullptr;      // draws the content; null: nothing drawn
  char* name = nullptr;    // owned
  int namecols = 0;        // columns of name
  void* curry = nullptr;   // the caller's
  gxtab* prev = nullptr;   // ring neighbours; a ring of one points at itself both ways
  gxtab* next = nullptr;
};

struct gxtabbed {
  gxplane* gxp = nullptr;     // the plane the view owns
  gxplane* p = nullptr;       // content plane, bound to gxp; null once destroyed
  gxplane* hp = nullptr;      // header plane, one row, bound to gxp; null once destroyed
  gxtab* leftmost = nullptr;  // first tab the header shows; null without tabs
  gxtab* selected = nullptr;  // null without tabs
  int tabcount = 0;           // tabs in the ring
  int sepcols = 0;            // columns of the separator; 0 without one
  gxtabbed_options opts{};    // separator is the view's own copy
};

namespace {

// The header and content planes carry a widget of their own whose destructor forgets them, so
// that the view never touches a plane destroyed under it (with its parent's family, or by the
// caller); the view's destruction can then destroy whatever is left of them.
void header_gone(void* w) { static_cast<gxtabbed*>(w)->hp = nullptr; }
void content_gone(void* w) { static_cast<gxtabbed*>(w)->p = nullptr; }

void tabbed_destruct(void* w) { gxtabbed_destroy(static_cast<gxtabbed*>(w)); }

// Logs a null view handed to func; true when nt is null.
[[nodiscard]] bool tabbed_missing(const gxtabbed* nt, const char* func) {
  if (nt == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "Provided NULL gxtabbed");
    return true;
  }
  return false;
}

// Logs each tab (null ones are skipped) that belongs to another view; true when one does.
// Linking a stranger would join two rings.
[[nodiscard]] bool foreign_tab(const gxtabbed* nt, const char* func,
                               std::initializer_list<const gxtab*> tabs) {
  for (const gxtab* t : tabs) {
    if (t != nullptr && t->nt != nt) {
      GX_LOG_AS(GXLOGLEVEL_ERROR, func, "Provided gxtab %p of another gxtabbed",
                static_cast<const void*>(t));
      return true;
    }
  }
  return false;
}

// A tab of the view nt; false (logged) for a null view or tab, or a tab of another view.
[[nodiscard]] bool movable(const gxtabbed* nt, const gxtab* t, const char* func) {
  if (tabbed_missing(nt, func)) {
    return false;
  }
  if (t == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "Provided NULL gxtab");
    return false;
  }
  return !foreign_tab(nt, func, {t});
}

// The columns of text, or -1 (logged) when it is null or holds invalid UTF-8.
[[nodiscard]] int measure(const char* text, const char* func, const char* what) {
  const int cols = gxstrwidth_valid(text, nullptr, nullptr);
  if (cols < 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "%s", what);
  }
  return cols;
}

// A heap copy of text, or null (logged).
[[nodiscard]] char* copy_text(const char* text, const char* func, const char* what) {
  char* copy = strdup(text);
  if (copy == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "%s", what);
  }
  return copy;
}

void link_after(gxtab* t, gxtab* after) {
  t->prev = after;
  t->next = after->next;
  after->next->prev = t;
  after->next = t;
}

void link_before(gxtab* t, gxtab* before) {
  t->next = before;
  t->prev = before->prev;
  before->prev->next = t;
  before->prev = t;
}

void ring_unlink(gxtab* t) {
  t->prev->next = t->next;
  t->next->prev = t->prev;
}

// Both given: they must be neighbours, after before before.
[[nodiscard]] bool neighbours(const gxtab* after, const gxtab* before) {
  return after->next == before && before->prev == after;
}

void free_tabs(gxtabbed* nt) {
  gxtab* t = nt->leftmost;
  for (int i = 0; i < nt->tabcount; ++i) {
    gxtab* next = t->next;
    free(t->name);
    delete t;
    t = next;
  }
  nt->leftmost = nullptr;
  nt->selected = nullptr;
  nt->tabcount = 0;
}

// A child of parent at (y, 0), rows x cols, that tells the view when it goes; null (logged).
[[nodiscard]] gxplane* tabbed_part(gxtabbed* nt, gxplane* parent, int y, unsigned rows,
                                   unsigned cols, void (*gone)(void*), const char* what) {
  gxplane_options o{};
  o.y = y;
  o.rows = rows;
  o.cols = cols;
  gxplane* n = gxplane_create(parent, &o);
  if (n == nullptr || gxplane_set_widget(n, nt, gone) < 0) {
    logerror("Couldn't create the tab %s plane", what);
    (void)gxplane_destroy(n);
    return nullptr;
  }
  return n;
}

// Destroys what is left of the header and content planes (their widgets forget them).
void destroy_parts(gxtabbed* nt) {
  if (nt->hp != nullptr) {
    (void)gxplane_destroy_family(nt->hp);
  }
  if (nt->p != nullptr) {
    (void)gxplane_destroy_family(nt->p);
  }
}

// Puts text at the header's cursor in chan, the header's channels back after it: the columns
// written (also when the right edge stopped it).
int put_header_text(gxtabbed* nt, const char* text, uint64_t chan) {
  gxplane_set_channels(nt->hp, chan);
  const int r = gxplane_putstr(nt->hp, text);
  gxplane_set_channels(nt->hp, nt->opts.hdrchan);
  return r < 0 ? -r : r;
}

// Lays out the header from the leftmost tab until the names come round or fill the row.
void draw_header(gxtabbed* nt) {
  gxplane* hp = nt->hp;
  gxplane_erase(hp);
  gxplane_set_channels(hp, nt->opts.hdrchan);
  const auto width = static_cast<int>(hp->lenx);
  int drawn = 0;
  gxtab* t = nt->leftmost;
  do {
    drawn += put_header_text(nt, t->name, t == nt->selected ? nt->opts.selchan : nt->opts.hdrchan);
    if (nt->opts.separator != nullptr && (t->next != nt->leftmost || drawn >= width)) {
      drawn += put_header_text(nt, nt->opts.separator, nt->opts.sepchan);
    }
    t = t->next;
  } while (t != nt->leftmost && drawn < width);
}

// Fits the header and content planes to the view's plane again (each keeping what fits of
// its old contents); failures leave a plane as it was.
void fit_parts(gxtabbed* nt) {
  const unsigned rows = nt->gxp->leny;
  const unsigned cols = nt->gxp->lenx;
  if (nt->hp != nullptr) {
    gxplane* hp = nt->hp;
    (void)gxplane_resize(hp, 0, 0, 1, std::min(hp->lenx, cols), 0, 0, 1, cols);
    if ((nt->opts.flags & GXTABBED_OPTION_BOTTOM) != 0) {
      (void)gxplane_move_yx(hp, static_cast<int>(rows) - 1, 0);
    }
  }
  if (nt->p != nullptr && rows > 1) {
    gxplane* p = nt->p;
    (void)gxplane_resize(p, 0, 0, std::min(p->leny, rows - 1), std::min(p->lenx, cols), 0, 0,
                         rows - 1, cols);
  }
}

void validate_opts(const gxtabbed_options* o) {
  if (o->flags > GXTABBED_OPTION_BOTTOM) {
    GX_LOG_AS(GXLOGLEVEL_WARNING, "gxtabbed_validate_opts", "Provided unsupported flags 0x%016llx",
              static_cast<unsigned long long>(o->flags));
  }
  if (o->sepchan != 0 && o->separator == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_WARNING, "gxtabbed_validate_opts",
              "Provided non-zero separator channel when separator is NULL");
  }
}

// Everything but the binding to n: options, separator, header and content planes. 0 or -1.
[[nodiscard]] int tabbed_build(gxtabbed* nt, gxplane* n, const gxtabbed_options* topts) {
  nt->gxp = n;
  nt->opts = *topts;
  nt->opts.separator = nullptr;
  if (topts->separator != nullptr) {
    nt->sepcols = measure(topts->separator, "gxtabbed_create",
                          "Separator string contains illegal characters");
    if (nt->sepcols < 0) {
      return -1;
    }
    nt->opts.separator =
        copy_text(topts->separator, "gxtabbed_create", "Couldn't allocate gxtabbed separator");
    if (nt->opts.separator == nullptr) {
      return -1;
    }
  }
  const unsigned rows = n->leny;
  const unsigned cols = n->lenx;
  if ((topts->flags & GXTABBED_OPTION_BOTTOM) != 0) {
    nt->p = tabbed_part(nt, n, 0, rows - 1, cols, content_gone, "content");
    if (nt->p != nullptr) {
      nt->hp = tabbed_part(nt, n, static_cast<int>(rows) - 1, 1, cols, header_gone, "headers");
    }
  } else {
    nt->hp = tabbed_part(nt, n, 0, 1, cols, header_gone, "headers");
    if (nt->hp != nullptr) {
      nt->p = tabbed_part(nt, n, 1, rows - 1, cols, content_gone, "content");
    }
  }
  return nt->hp != nullptr && nt->p != nullptr ? 0 : -1;
}

}  // namespace

// ==== exported entry points ====

extern "C" GXAPI gxtabbed* gxtabbed_create(gxplane* n, const gxtabbed_options* topts) noexcept {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  const gxtabbed_options none{};
  if (topts == nullptr) {
    topts = &none;
  }
  validate_opts(topts);
  auto* nt = new (std::nothrow) gxtabbed{};
  if (nt == nullptr) {
    logerror("Couldn't allocate gxtabbed");
    (void)gxplane_destroy_family(n);
    return nullptr;
  }
  if (tabbed_build(nt, n, topts) < 0 || gxplane_set_widget(n, nt, tabbed_destruct) < 0) {
    // The parts go first: the standard plane refuses to be destroyed, its children do not.
    destroy_parts(nt);
    (void)gxplane_destroy_family(n);
    free(const_cast<char*>(nt->opts.separator));
    delete nt;
    return nullptr;
  }
  gxtabbed_redraw(nt);
  return nt;
}

extern "C" GXAPI void gxtabbed_destroy(gxtabbed* nt) noexcept {
  if (nt == nullptr) {
    return;
  }
  free_tabs(nt);
  // Still bound: called directly, so the plane goes with everything bound to it. Otherwise
  // the plane is being destroyed and has handed its children to its parent: the header and
  // content planes would stay on screen, so they go here.
  if (widget_take_plane(nt->gxp, nt)) {
    (void)gxplane_destroy_family(nt->gxp);
  }
  destroy_parts(nt);
  free(const_cast<char*>(nt->opts.separator));
  delete nt;
}

extern "C" GXAPI void gxtabbed_redraw(gxtabbed* nt) noexcept {
  if (tabbed_missing(nt, __func__)) {
    return;
  }
  if (nt->tabcount == 0) {
    if (nt->hp != nullptr) {
      gxplane_erase(nt->hp);
    }
    return;
  }
  fit_parts(nt);
  if (nt->selected->cb != nullptr && nt->p != nullptr) {
    nt->selected->cb(nt->selected, nt->p, nt->selected->curry);
  }
  if (nt->hp != nullptr) {
    draw_header(nt);
  }
}

extern "C" GXAPI void gxtabbed_ensure_selected_header_visible(gxtabbed* nt) noexcept {
  if (tabbed_missing(nt, __func__) || nt->tabcount == 0) {
    return;
  }
  const auto width = static_cast<int64_t>(nt->hp != nullptr ? nt->hp->lenx : nt->gxp->lenx);
  int64_t taken = 0;
  gxtab* t = nt->leftmost;
  while (t != nt->selected) {
    taken += nt->sepcols + t->namecols;
    if (taken >= width) {
      taken -= nt->sepcols + nt->leftmost->namecols;
      nt->leftmost = nt->leftmost->next;
    }
    t = t->next;
    if (t == nt->leftmost) {
      break;
    }
  }
}

extern "C" GXAPI gxtab* gxtabbed_selected(gxtabbed* nt) noexcept {
  return nt ? nt->selected : nullptr;
}
extern "C" GXAPI gxtab* gxtabbed_leftmost(gxtabbed* nt) noexcept {
  return nt ? nt->leftmost : nullptr;
}
extern "C" GXAPI int gxtabbed_tabcount(gxtabbed* nt) noexcept { return nt ? nt->tabcount : 0; }
extern "C" GXAPI gxplane* gxtabbed_plane(gxtabbed* nt) noexcept { return nt ? nt->gxp : nullptr; }
extern "C" GXAPI gxplane* gxtabbed_content_plane(gxtabbed* nt) noexcept {
  return nt ? nt->p : nullptr;
}

extern "C" GXAPI void gxtabbed_channels(gxtabbed* nt, uint64_t* hdrchan, uint64_t* selchan,
                                        uint64_t* sepchan) noexcept {
  if (tabbed_missing(nt, __func__)) {
    return;
  }
  if (hdrchan != nullptr) {
    *hdrchan = nt->opts.hdrchan;
  }
  if (selchan != nullptr) {
    *selchan = nt->opts.selchan;
  }
  if (sepchan != nullptr) {
    *sepchan = nt->opts.sepchan;
  }
}

extern "C" GXAPI void gxtabbed_set_hdrchan(gxtabbed* nt, uint64_t chan) noexcept {
  if (!tabbed_missing(nt, __func__)) {
    nt->opts.hdrchan = chan;
  }
}
extern "C" GXAPI void gxtabbed_set_selchan(gxtabbed* nt, uint64_t chan) noexcept {
  if (!tabbed_missing(nt, __func__)) {
    nt->opts.selchan = chan;
  }
}
extern "C" GXAPI void gxtabbed_set_sepchan(gxtabbed* nt, uint64_t chan) noexcept {
  if (!tabbed_missing(nt, __func__)) {
    nt->opts.sepchan = chan;
  }
}

extern "C" GXAPI const char* gxtabbed_separator(gxtabbed* nt) noexcept {
  return nt ? nt->opts.separator : nullptr;
}
extern "C" GXAPI int gxtabbed_separator_width(gxtabbed* nt) noexcept {
  return nt ? nt->sepcols : 0;
}

extern "C" GXAPI int gxtabbed_set_separator(gxtabbed* nt, const char* separator) noexcept {
  if (tabbed_missing(nt, __func__)) {
    return -1;
  }
  char* copy = nullptr;
  int cols = 0;
  if (separator != nullptr) {
    cols = measure(separator, __func__, "New tab separator contains illegal characters");
    if (cols < 0) {
      return -1;
    }
    copy = copy_text(separator, __func__, "Couldn't allocate new tab separator");
    if (copy == nullptr) {
      return -1;
    }
  }
  free(const_cast<char*>(nt->opts.separator));
  nt->opts.separator = copy;
  nt->sepcols = cols;
  return 0;
}

extern "C" GXAPI gxtab* gxtabbed_add(gxtabbed* nt, gxtab* after, gxtab* before, tabcb tcb,
                                     const char* name, void* opaque) noexcept {
  if (tabbed_missing(nt, __func__) || foreign_tab(nt, __func__, {after, before})) {
    return nullptr;
  }
  if (after != nullptr && before != nullptr && !neighbours(after, before)) {
    logerror("bad before (%p) / after (%p) spec", static_cast<void*>(before),
             static_cast<void*>(after));
    return nullptr;
  }
  if (after == nullptr && before == nullptr) {
    after = nt->selected;  // null in an empty view
  }
  const int cols = measure(name, __func__, "Tab name contains illegal characters");
  if (cols < 0) {
    return nullptr;
  }
  auto* t = new (std::nothrow) gxtab{};
  if (t == nullptr) {
    logerror("Couldn't allocate gxtab");
    return nullptr;
  }
  t->name = copy_text(name, __func__, "Couldn't allocate the tab name");
  if (t->name == nullptr) {
    delete t;
    return nullptr;
  }
  t->nt = nt;
  t->cb = tcb;
  t->namecols = cols;
  t->curry = opaque;
  if (after != nullptr) {
    link_after(t, after);
  } else if (before != nullptr) {
    link_before(t, before);
  } else {
    t->prev = t->next = t;
    nt->selected = nt->leftmost = t;
  }
  ++nt->tabcount;
  return t;
}

extern "C" GXAPI int gxtabbed_del(gxtabbed* nt, gxtab* t) noexcept {
  if (!movable(nt, t, __func__)) {
    return -1;
  }
  if (nt->tabcount == 1) {
    nt->selected = nt->leftmost = nullptr;
  } else {
    if (nt->selected == t) {
      nt->selected = t->next;
    }
    if (nt->leftmost == t) {
      nt->leftmost = t->next;
    }
    ring_unlink(t);
  }
  --nt->tabcount;
  free(t->name);
  delete t;
  return 0;
}

extern "C" GXAPI int gxtab_move(gxtabbed* nt, gxtab* t, gxtab* after, gxtab* before) noexcept {
  if (!movable(nt, t, __func__) || foreign_tab(nt, __func__, {after, before})) {
    return -1;
  }
  if ((after == nullptr && before == nullptr) ||
      (after != nullptr && before != nullptr && !neighbours(after, before))) {
    logerror("bad before (%p) / after (%p) spec", static_cast<void*>(before),
             static_cast<void*>(after));
    return -1;
  }
  if (t == after || t == before) {
    logerror("Cannot move a tab before or after itself.");
    return -1;
  }
  ring_unlink(t);
  if (after != nullptr) {
    link_after(t, after);
  } else {
    link_before(t, before);
  }
  return 0;
}

extern "C" GXAPI int gxtab_move_right(gxtabbed* nt, gxtab* t) noexcept {
  if (!movable(nt, t, __func__)) {
    return -1;
  }
  if (t->next == t) {
    return gxtab_move(nt, t, t, nullptr);  // "Cannot move"
  }
  if (nt->leftmost->prev == t) {
    nt->leftmost = t;  // the last one comes round to the front
    return 0;
  }
  if (nt->leftmost == t) {
    nt->leftmost = t->next;
  }
  return gxtab_move(nt, t, t->next, nullptr);
}

extern "C" GXAPI int gxtab_move_left(gxtabbed* nt, gxtab* t) noexcept {
  if (!movable(nt, t, __func__)) {
    return -1;
  }
  if (t->next == t) {
    return gxtab_move(nt, t, nullptr, t);  // "Cannot move"
  }
  if (nt->leftmost == t) {
    nt->leftmost = t->next;  // the first one goes round to the back
    return 0;
  }
  if (nt->leftmost->next == t) {
    nt->leftmost = t;
  }
  return gxtab_move(nt, t, nullptr, t->prev);
}

extern "C" GXAPI void gxtabbed_rotate(gxtabbed* nt, int amt) noexcept {
  if (tabbed_missing(nt, __func__) || nt->tabcount == 0) {
    return;
  }
  // Whole turns of the ring change nothing.
  const int64_t steps = static_cast<int64_t>(amt) % nt->tabcount;
  for (int64_t i = 0; i < steps; ++i) {
    nt->leftmost = nt->leftmost->prev;
  }
  for (int64_t i = 0; i > steps; --i) {
    nt->leftmost = nt->leftmost->next;
  }
}

extern "C" GXAPI gxtab* gxtabbed_next(gxtabbed* nt) noexcept {
  if (nt == nullptr || nt->selected == nullptr) {
    return nullptr;
  }
  nt->selected = nt->selected->next;
  return nt->selected;
}

extern "C" GXAPI gxtab* gxtabbed_prev(gxtabbed* nt) noexcept {
  if (nt == nullptr || nt->selected == nullptr) {
    return nullptr;
  }
  nt->selected = nt->selected->prev;
  return nt->selected;
}

extern "C" GXAPI gxtab* gxtabbed_select(gxtabbed* nt, gxtab* t) noexcept {
  if (!movable(nt, t, __func__)) {
    return nullptr;
  }
  gxtab* prev = nt->selected;
  nt->selected = t;
  return prev;
}

extern "C" GXAPI tabcb gxtab_cb(gxtab* t) noexcept { return t ? t->cb : nullptr; }
extern "C" GXAPI const char* gxtab_name(gxtab* t) noexcept { return t ? t->name : nullptr; }
extern "C" GXAPI int gxtab_name_width(gxtab* t) noexcept { return t ? t->namecols : 0; }
extern "C" GXAPI void* gxtab_userptr(gxtab* t) noexcept { return t ? t->curry : nullptr; }
extern "C" GXAPI gxtab* gxtab_next(gxtab* t) noexcept { return t ? t->next : nullptr; }
extern "C" GXAPI gxtab* gxtab_prev(gxtab* t) noexcept { return t ? t->prev : nullptr; }

extern "C" GXAPI tabcb gxtab_set_cb(gxtab* t, tabcb newcb) noexcept {
  if (t == nullptr) {
    return nullptr;
  }
  const tabcb old = t->cb;
  t->cb = newcb;
  return old;
}

extern "C" GXAPI void* gxtab_set_userptr(gxtab* t, void* newopaque) noexcept {
  if (t == nullptr) {
    return nullptr;
  }
  void* old = t->curry;
  t->curry = newopaque;
  return old;
}

extern "C" GXAPI int gxtab_set_name(gxtab* t, const char* name) noexcept {
  if (t == nullptr) {
    logerror("Provided NULL gxtab");
    return -1;
  }
  const int cols = measure(name, __func__, "New tab name contains illegal characters");
  if (cols < 0) {
    return -1;
  }
  char* copy = copy_text(name, __func__, "Couldn't allocate new tab name");
  if (copy == nullptr) {
    return -1;
  }
  free(t->name);
  t->name = copy;
  t->namecols = cols;
  return 0;
}
