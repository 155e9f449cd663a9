// selector.cpp: the selector (pick one option) and the multiselector (check any number),
// which share one boxed, scrolling list layout with a title tab, a secondary text and a
// footer.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "internal.h"
#include "widget.h"

namespace {

// The channels of the cells left of the box and of the title tab, so that a narrower part does not
// paint over what lies beside it. Both 32-bit halves hold the same value.
constexpr uint64_t kTransparentPair = 0x6000000060000000ull;
// Cannot equal a real entry of rowshows: list_draw builds those from a 32-bit index shifted by
// two, so they stay below 2^34.
constexpr uint64_t kRowUnknown = ~0ull;  // a row whose contents are not known

// The title tab is a box over rows 0 to 2 whose lower edge shares row 2 with the body's upper
// edge, so a title adds only two rows. The result is also the row where the body starts.
[[nodiscard]] int title_rows(const listsel* s) { return s->title.empty() ? 0 : 2; }

// The 5 is two borders, a blank inside each of them and the blank between option and description.
// With a longest option of 6 columns and a longest description of 10 the body is 21 wide. The
// secondary text and the footer sit in the edges and need only the two corners beside them.
[[nodiscard]] int body_width(const gxselector* s) {
  return std::max({s->longop + s->longdesc + 5, s->secondarycols + 2, s->footercols + 2});
}
// The 7 is two borders, a blank inside each, the check box and the blanks before and after the
// option.
[[nodiscard]] int body_width(const gxmultiselector* s) {
  return std::max({s->secondarycols + 2, s->longitem + 7, s->footercols + 2});
}

// Items shown at once: maxdisplay (or every item) but never more than the plane's item rows,
// and at least one.
template <class S>
[[nodiscard]] unsigned window_size(const S* s) {
  // The 4 rows taken off are the two borders and the two arrow rows. A titled plane of 12 rows
  // leaves 12 - 4 - 2 = 6 item rows, so ten items without a maxdisplay give 6. The rows are raised
  // to 1 before the cast, as a negative number would turn into a huge unsigned one.
  const auto count = static_cast<unsigned>(s->items.size());
  unsigned w = s->maxdisplay != 0 && s->maxdisplay < count ? s->maxdisplay : count;
  const int rows = static_cast<int>(s->gxp->leny) - 4 - title_rows(s);
  w = std::min(w, static_cast<unsigned>(std::max(rows, 1)));
  // An empty list has w at 0 here; the result of 1 keeps "window - 1" from wrapping around.
  return std::max(w, 1u);
}

// Moves the window only as far as it takes to show the selected item.
template <class S>
void keep_visible(S* s) {
  const auto count = static_cast<unsigned>(s->items.size());
  if (count == 0) {
    s->selected = s->startdisp = 0;
    return;
  }
  const unsigned w = window_size(s);
  if (s->selected >= count) {
    s->selected = count - 1;
  }
  // The start must be below count before the distance is taken, or the unsigned subtraction could
  // wrap.
  if (s->startdisp >= count) {
    s->startdisp = count - 1;
  }
  // The list is a ring, so the selection's row in the window is its distance from startdisp modulo
  // count. With 10 items, a window of 4 and start 8, item 1 is on row 3 and nothing moves. Item 5
  // would be on row 7, so the start becomes 5 - 3 = 2 and the selection takes the last row.
  if ((s->selected + count - s->startdisp) % count >= w) {
    s->startdisp = s->selected >= w - 1 ? s->selected - (w - 1) : 0;
  }
}

// Rows and columns the list needs; the rows never exceed the parent's.
template <class S>
void list_dim_yx(const S* s, unsigned* rows, unsigned* cols) {
  const auto count = static_cast<unsigned>(s->items.size());
  const unsigned shown = s->maxdisplay != 0 && s->maxdisplay <= count ? s->maxdisplay : count;
  const gxplane* parent = gxplane_parent_const(s->gxp);
  // A plane that is its own parent has nothing above it to limit the rows, so the standard plane
  // gives the limit. With no plane to ask, the rows are not limited.
  if (parent == s->gxp) {
    parent = glyphane_stdplane_const(plane_context(s->gxp));
  }
  *rows = std::min(parent != nullptr ? parent->leny : ~0u,
                   shown + 4 + static_cast<unsigned>(title_rows(s)));
  *cols = static_cast<unsigned>(std::max(s->titlecols + 4, body_width(s)));
}

[[nodiscard]] int put_text(gxplane* n, int y, int x, const std::string& t, uint64_t channels) {
  gxplane_set_channels(n, channels);
  const putresult r = put_clusters(n, y, x, t.size(), t.c_str());
  return r.failed ? -1 : 0;
}

// Row y from column x0 through x1 (clipped to the plane) as blank cells in channels.
void blank_span(gxplane* n, int y, int x0, int x1, uint64_t channels) {
  // Callers may pass spans that are empty or partly outside, such as x1 = -1 when the title tab
  // fills the width. The clipping also keeps the plane_cell calls below inside the plane.
  x0 = std::max(x0, 0);
  x1 = std::min(x1, static_cast<int>(n->lenx) - 1);
  if (y < 0 || y >= static_cast<int>(n->leny) || x1 < x0 ||
      gxplane_erase_region(n, y, x0, 1, x1 - x0 + 1) != 0) {
    return;
  }
  // The channels are set after the erase, cell by cell, because the erase takes no channels.
  for (int x = x0; x <= x1; ++x) {
    plane_cell(n, static_cast<unsigned>(y), static_cast<unsigned>(x))->channels = channels;
  }
}

// The box, the title tab, the secondary text and the footer.
template <class S>
void draw_frame(S* s, bool ascii_junctions) {
  gxplane* n = s->gxp;
  const int dimy = static_cast<int>(n->leny);
  const int dimx = static_cast<int>(n->lenx);
  // The tab and the body are both aligned to the right edge, and the plane is as wide as the wider
  // of them. offx and xoff are their left columns. The order of drawing matters: the tab, then the
  // body over its lower edge, then the junctions, then the edge texts over the border.
  const int a = title_rows(s);
  const int bodywidth = body_width(s);
  const int xoff = dimx - bodywidth;
  gxplane_set_styles(n, 0);
  if (a > 0) {
    const int offx = dimx - s->titlecols - 4;
    blank_span(n, 0, 0, offx - 1, kTransparentPair);
    if (gxplane_cursor_move_yx(n, 0, std::max(offx, 0)) == 0) {
      (void)widget_box(n, s->boxchannels, 2, static_cast<unsigned>(offx + s->titlecols + 3), 0);
    }
    (void)put_text(n, 1, offx + 1, " " + s->title + " ", s->titlechannels);
    blank_span(n, 1, 0, offx - 1, kTransparentPair);
  }
  if (bodywidth != dimx) {
    // Row a is left out because the lower edge of a tab wider than the body lies there.
    for (int y = a + 1; y < dimy; ++y) {
      blank_span(n, y, 0, xoff - 1, kTransparentPair);
    }
  }
  if (gxplane_cursor_move_yx(n, a, std::max(xoff, 0)) == 0) {
    (void)widget_box(n, s->boxchannels, static_cast<unsigned>(dimy - 1),
                     static_cast<unsigned>(dimx - 1), 0);
  }
  // Row 2 is where both boxes meet. Their right borders always join at the last column. A body
  // narrower than the plane hangs its left border from the tab's lower edge at xoff, and a tab
  // narrower than the plane stands on the body's upper edge.
  if (a > 0) {
    const bool utf8 = !ascii_junctions || widget_utf8(n);
    gxplane_set_channels(n, s->boxchannels);
    (void)gxplane_putstr_yx(n, 2, dimx - 1, utf8 ? "\u2524" : "|");
    if (bodywidth < dimx) {
      (void)gxplane_putstr_yx(n, 2, xoff, utf8 ? "\u252c" : "-");
    }
    if (dimx != s->titlecols + 4 && s->secondarycols < s->titlecols) {
      (void)gxplane_putstr_yx(n, 2, dimx - s->titlecols - 4, utf8 ? "\u2534" : "-");
    }
  }
  const auto edge_text = [&](int y, const std::string& t, int cols) {
    if (t.empty()) {
      return;
    }
    // Right-aligned in the border. A text that does not fill the edge leaves one border cell
    // before the corner: with dimx and bodywidth at 30, 10 columns start at 18 and end at 27. A
    // text of 28 columns starts at 1 and fills the edge.
    const int x = dimx - cols - 1 - (cols < bodywidth - 2 ? 1 : 0);
    // The secondary text shares the footer's channels.
    gxplane_set_channels(n, s->footchannels);
    (void)put_clusters(n, y, x, t.size(), t.c_str());
  };
  edge_text(a, s->secondary, s->secondarycols);
  edge_text(dimy - 1, s->footer, s->footercols);
}

// One item row of the selector.
void draw_row(gxselector* s, unsigned idx, int y, int xoff, int dimx) {
  gxplane* n = s->gxp;
  const gxselector_int& it = s->items[idx];
  uint64_t op = s->opchannels;
  uint64_t desc = s->descchannels;
  // Swapping the two channel halves exchanges foreground and background, which shows the selection
  // in reverse.
  if (idx == s->selected) {
    op = channels_swap_halves(op);
    desc = channels_swap_halves(desc);
  }
  // The texts cover only their own columns, so a longer item shown here before would leave its
  // ends behind without this. The options are then right-aligned against the blank at xoff + 2 +
  // longop: with longop 8, an option of 5 columns starts at xoff + 5.
  blank_span(n, y, xoff + 1, dimx - 2, 0);
  (void)put_text(n, y, xoff + 2 + s->longop - it.opcolumns, it.option, op);
  (void)put_text(n, y, xoff + 2 + s->longop, " ", desc);
  (void)put_text(n, y, xoff + 3 + s->longop, it.desc, desc);
}

// One item row of the multiselector: the check box, the option and the description.
void draw_row(gxmultiselector* s, unsigned idx, int y, int xoff, int dimx) {
  gxplane* n = s->gxp;
  const gxmselector_int& it = s->items[idx];
  uint64_t op = s->opchannels;
  uint64_t desc = s->descchannels;
  if (idx == s->selected) {
    op = channels_swap_halves(op);
    desc = channels_swap_halves(desc);
  }
  blank_span(n, y, xoff + 1, dimx - 2, 0);
  const bool utf8 = widget_utf8(n);
  const char* box = it.selected ? (utf8 ? "\u2612" : "X") : (utf8 ? "\u2610" : "-");
  gxplane_set_channels(n, desc);
  // Only the check box is placed by coordinates; the option and the description continue at the
  // plane's cursor. A failed write therefore ends the row, as the next text would have no proper
  // place to start.
  if (gxplane_putstr_yx(n, y, xoff + 2, box) < 0) {
    return;
  }
  gxplane_set_channels(n, op);
  if (gxplane_putstr(n, (" " + it.option + " ").c_str()) < 0) {
    return;
  }
  gxplane_set_channels(n, desc);
  (void)gxplane_putstr(n, it.desc.c_str());
}

// A plain selector has no check marks, so the mark bit in list_draw's row keys stays 0 for it.
[[nodiscard]] bool item_marked(const gxselector*, unsigned) { return false; }
[[nodiscard]] bool item_marked(const gxmultiselector* s, unsigned idx) {
  return s->items[idx].selected;
}

// The arrows stand in the blank column between options and descriptions.
[[nodiscard]] int arrow_column(const gxselector* s, int xoff) { return xoff + 2 + s->longop; }
// The blank column right after the check box.
[[nodiscard]] int arrow_column(const gxmultiselector*, int xoff) { return xoff + 3; }

// Brings the window and the click geometry up to date, repaints the frame if needed, then repaints
// only the rows whose key in rowshows changed. Code that changes the items or the widths must
// clear framed first, as the size of the plane alone may not show the change.
template <class S>
int list_draw(S* s, bool multi) {
  gxplane* n = s->gxp;
  keep_visible(s);
  const int dimy = static_cast<int>(n->leny);
  const int dimx = static_cast<int>(n->lenx);
  const int a = title_rows(s);
  const int xoff = dimx - body_width(s);
  // The box, title, secondary text and footer change only with the geometry: a move of the
  // selection redraws the rows inside the box.
  const auto count = static_cast<unsigned>(s->items.size());
  const unsigned window = window_size(s);
  const bool arrows = window < count;
  // Without arrows the column is -1, which is no column of the plane, so a click cannot hit them.
  s->arrowx = arrows ? arrow_column(s, xoff) : -1;
  // Both arrow rows are set even when no arrows are drawn, because list_offer_input takes the rows
  // between them as the item rows.
  s->uarrowy = a + 1;
  int y = a + 2;
  const int rows = static_cast<int>(std::min(window, count));
  // Right below the last item, but not on the bottom border. With a title, 12 rows and 6 items
  // shown, y is 4 and the lower arrow row is min(4 + 6, 10) = 10.
  s->darrowy = std::min(y + rows, std::max(y, dimy - 2));
  // The box, its texts and the arrows change only with the geometry and the item count; the
  // item rows change when they show another item, or show it otherwise.
  if (!s->framed || s->framedy != n->leny || s->framedx != n->lenx) {
    gxplane_erase(n);
    draw_frame(s, !multi);
    s->framed = true;
    s->framedy = n->leny;
    s->framedx = n->lenx;
    try {
      // The erase above wiped the rows, so none of the old keys may count as still shown.
      s->rowshows.assign(n->leny, kRowUnknown);
    } catch (const std::bad_alloc&) {
      s->rowshows.clear();  // every row is drawn each time instead
    }
    const bool utf8 = multi || widget_utf8(n);
    gxplane_set_styles(n, 0);
    for (int r = a + 1; r < dimy - 1; ++r) {
      blank_span(n, r, xoff + 1, dimx - 2, 0);
    }
    if (arrows) {
      gxplane_set_channels(n, s->descchannels);
      (void)gxplane_putstr_yx(n, s->uarrowy, s->arrowx, utf8 ? "\u2191" : "<");
      (void)gxplane_putstr_yx(n, s->darrowy, s->arrowx, utf8 ? "\u2193" : ">");
    }
  }
  unsigned idx = s->startdisp;
  // The window is at most count for a list with items, so no item appears twice. The test on y
  // keeps a plane too low for one item from having its border overwritten.
  for (unsigned shown = 0; count > 0 && shown < window && y < dimy - 2; ++shown, ++y) {
    // The key holds the index, then the selected bit, then the mark bit: item 3 selected and
    // checked gives 15. Moving the selection inside the window changes two keys and so repaints
    // two rows, while scrolling the window changes them all.
    const uint64_t what =
        (uint64_t{idx} << 2u) | (idx == s->selected ? 2u : 0u) | (item_marked(s, idx) ? 1u : 0u);
    const auto row = static_cast<size_t>(y);
    if (row >= s->rowshows.size() || s->rowshows[row] != what) {
      draw_row(s, idx, y, xoff, dimx);
      if (row < s->rowshows.size()) {
        s->rowshows[row] = what;
      }
    }
    // The window runs past the end to the first items: start 8 of 10 with a window of 4 shows 8,
    // 9, 0 and 1.
    idx = (idx + 1) % count;
  }
  return 0;
}

int list_draw(gxselector* s) { return list_draw(s, false); }
int list_draw(gxmultiselector* s) { return list_draw(s, true); }

template <class S>
void list_prev(S* s) {
  const auto count = static_cast<unsigned>(s->items.size());
  if (count == 0) {
    return;
  }
  // On the window's first row the window moves along with the selection. From item 0 of 10 both go
  // to 9, and the list then shows 9, 0, 1 and so on. Elsewhere only the selection moves, wrapping
  // inside the window where needed.
  if (s->selected == s->startdisp) {
    s->selected = s->startdisp = s->selected > 0 ? s->selected - 1 : count - 1;
  } else {
    s->selected = s->selected > 0 ? s->selected - 1 : count - 1;
  }
}

template <class S>
void list_next(S* s) {
  const auto count = static_cast<unsigned>(s->items.size());
  if (count == 0) {
    return;
  }
  const unsigned window = window_size(s);
  // On the window's last row the start advances too: 10 items, window 4, start 0 and selection 3
  // become start 1 and selection 4.
  if (s->selected == (s->startdisp + window - 1) % count) {
    s->startdisp = (s->startdisp + 1) % count;
  }
  s->selected = (s->selected + 1) % count;
}

// Moves the selection (the cursor) one item and redraws: the option now selected, null for
// an empty list.
template <class S>
const char* list_step(S* s, bool next) {
  if (s == nullptr || s->items.empty()) {
    return nullptr;
  }
  if (next) {
    list_next(s);
  } else {
    list_prev(s);
  }
  (void)list_draw(s);
  // Points into the item itself, so adding or deleting items can make it invalid.
  return s->items[s->selected].option.c_str();
}

// Input shared by both lists: clicks on the arrows and items, arrows, the wheel and paging.
template <class S>
bool list_offer_input(S* s, const gxinput* nc) {
  const auto count = static_cast<unsigned>(s->items.size());
  if (click_p(nc)) {
    int y = nc->y;
    int x = nc->x;
    if (!gxplane_translate_abs(s->gxp, &y, &x)) {
      return false;
    }
    if (count > 0 && y == s->uarrowy && x == s->arrowx) {
      list_prev(s);
    } else if (count > 0 && y == s->darrowy && x == s->arrowx) {
      list_next(s);
    } else if (count > 0 && y > s->uarrowy && y < s->darrowy) {
      // The clicked row relative to the first item row: with the upper arrow row at 3, a click on
      // row 6 gives 2.
      const unsigned target = static_cast<unsigned>(y - s->uarrowy - 1);
      unsigned cury = (count + s->selected - s->startdisp) % count;
      // Walks the selection to the clicked row in single steps. As both ends lie inside the
      // window, no step scrolls it and the target row keeps its item. The count of tries bounds
      // the loop if the row cannot be reached.
      for (unsigned tries = 0; cury != target && tries < count; ++tries) {
        if (cury < target) {
          list_next(s);
        } else {
          list_prev(s);
        }
        cury = (count + s->selected - s->startdisp) % count;
      }
    } else {
      // A click on the border or the title is left to the caller.
      return false;
    }
    (void)list_draw(s);
    return true;
  }
  // Only the press acts, so that a key reported with both press and release moves the selection
  // once.
  if (nc->evtype == GXTYPE_RELEASE) {
    return false;
  }
  const unsigned page = window_size(s);
  switch (nc->id) {
    case GXKEY_UP:
    case GXKEY_SCROLL_UP:
      list_prev(s);
      break;
    case GXKEY_DOWN:
    case GXKEY_SCROLL_DOWN:
      list_next(s);
      break;
    case GXKEY_PGDOWN:
      // A page is as many single steps as the window has rows, so it wraps like they do. With a
      // window of 4 and start and selection at 0 it ends at start 1 and selection 4.
      for (unsigned i = 0; i < page; ++i) {
        list_next(s);
      }
      break;
    case GXKEY_PGUP:
      for (unsigned i = 0; i < page; ++i) {
        list_prev(s);
      }
      break;
    default:
      return false;
  }
  (void)list_draw(s);
  return true;
}

// Copies title, secondary and footer with their widths; -1 on invalid UTF-8.
[[nodiscard]] int copy_texts(listsel* s, const char* title, const char* secondary,
                             const char* footer) {
  struct {
    const char* src;
    std::string* dst;
    int* cols;
  } texts[] = {{title, &s->title, &s->titlecols},
               {secondary, &s->secondary, &s->secondarycols},
               {footer, &s->footer, &s->footercols}};
  for (auto& t : texts) {
    // A null text is allowed and leaves the string and its width as they were.
    if (t.src == nullptr) {
      continue;
    }
    *t.cols = text_cols(t.src);
    if (*t.cols < 0) {
      logerror("Fed illegal UTF-8 [%s]", egcpool_detail::logtext(t.src).text);
      return -1;
    }
    *t.dst = t.src;
  }
  return 0;
}

template <class S, class I>
[[nodiscard]] int copy_item(S* s, I* it, const char* option, const char* desc) {
  // Both texts are measured before either is copied, so a refused item keeps its old strings. A
  // null description is stored as an empty one.
  it->opcolumns = text_cols(option);
  it->desccolumns = text_cols(desc);
  if (it->opcolumns < 0 || it->desccolumns < 0) {
    logerror("Fed illegal UTF-8 [%s]",
             egcpool_detail::logtext(it->opcolumns < 0 ? option : desc).text);
    return -1;
  }
  (void)s;
  it->option = option;
  it->desc = desc != nullptr ? desc : "";
  return 0;
}

void widths(gxselector* s) {
  // Counted afresh from 0, so that removing the longest item can narrow the list. The two maxima
  // may come from different items because the descriptions start in one common column.
  s->longop = s->longdesc = 0;
  for (const gxselector_int& it : s->items) {
    s->longop = std::max(s->longop, it.opcolumns);
    s->longdesc = std::max(s->longdesc, it.desccolumns);
  }
}

void widths(gxmultiselector* s) {
  // Here each description follows its own option directly, so the widest sum counts. Items of 3 +
  // 10 and 8 + 2 columns give 13, where the selector's separate maxima would add up to 18.
  s->longitem = 0;
  for (const gxmselector_int& it : s->items) {
    s->longitem = std::max({s->longitem, it.opcolumns, it.opcolumns + it.desccolumns});
  }
}

// Resizes the plane to the list's geometry when it differs, keeping what fits.
template <class S>
[[nodiscard]] int fit_plane(S* s) {
  unsigned rows = 0;
  unsigned cols = 0;
  list_dim_yx(s, &rows, &cols);
  if (rows == s->gxp->leny && cols == s->gxp->lenx) {
    return 0;
  }
  return gxplane_resize_simple(s->gxp, rows, cols);
}

// Reached both from the exported destroy functions and from the callback given to
// gxplane_set_widget. The plane goes only when widget_take_plane returns true, while the list
// itself is deleted either way.
template <class S>
void list_free(S* s) {
  if (widget_take_plane(s->gxp, s)) {
    (void)gxplane_destroy_family(s->gxp);
  }
  delete s;
}

void gxselector_destroy_internal(void* v) { list_free(static_cast<gxselector*>(v)); }
void gxmultiselector_destroy_internal(void* v) { list_free(static_cast<gxmultiselector*>(v)); }

// A refused plane is left untouched and stays with the caller. Unknown flags only cause a warning.
[[nodiscard]] bool refuse_plane(gxplane* n, uint64_t flags) {
  if (plane_missing(n, "gxselector_create")) {
    return true;
  }
  if (plane_is_std(n)) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "gxselector_create", "won't use the standard plane");
    return true;
  }
  if (flags != 0) {
    logwarn("Provided unsupported flags %016llx", static_cast<unsigned long long>(flags));
  }
  return false;
}

template <class S, class O>
void copy_channels(S* s, const O* opts) {
  s->opchannels = opts->opchannels;
  s->descchannels = opts->descchannels;
  s->titlechannels = opts->titlechannels;
  s->footchannels = opts->footchannels;
  s->boxchannels = opts->boxchannels;
}

// The items of a selector's options: up to the first without an option text.
template <class O>
[[nodiscard]] unsigned item_count(const O* opts) {
  unsigned count = 0;
  // The array has no length of its own, so it must end with an entry whose option is null. A null
  // array counts as empty.
  while (opts->items != nullptr && opts->items[count].option != nullptr) {
    ++count;
  }
  return count;
}

[[nodiscard]] gxselector* selector_create(gxplane* n, const gxselector_options* opts) {
  auto* s = new (std::nothrow) gxselector{};
  if (s == nullptr) {
    return nullptr;
  }
  s->gxp = n;
  const unsigned count = item_count(opts);
  bool ok = true;
  try {
    // Index 0 passes even for an empty list, as it is also the default.
    if (opts->defidx != 0 && opts->defidx >= count) {
      logerror("default index %u too large (%u items)", opts->defidx, count);
      ok = false;
    } else if (copy_texts(s, opts->title, opts->secondary, opts->footer) != 0) {
      ok = false;
    } else {
      s->selected = opts->defidx;
      s->maxdisplay = opts->maxdisplay;
      // Starts the window so that the default item is on its last row: index 7 with maxdisplay 4
      // starts at 4 and shows 4 to 7.
      s->startdisp = s->maxdisplay != 0 && opts->defidx >= s->maxdisplay
                         ? opts->defidx - s->maxdisplay + 1
                         : 0;
      copy_channels(s, opts);
      s->items.resize(count);
      for (unsigned i = 0; i < count && ok; ++i) {
        ok = copy_item(s, &s->items[i], opts->items[i].option, opts->items[i].desc) == 0;
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok) {
    // fit_plane works from these widths, so they come first. Attaching the widget is the last step
    // that can fail, so on failure the list is not attached and can be deleted directly.
    widths(s);
    ok = fit_plane(s) == 0 && gxplane_set_widget(n, s, gxselector_destroy_internal) == 0;
  }
  if (!ok) {
    // From here a failure takes the plane and its family along, so the caller must not use n after
    // a null result.
    delete s;
    (void)gxplane_destroy_family(n);
    return nullptr;
  }
  (void)list_draw(s);
  return s;
}

[[nodiscard]] gxmultiselector* multiselector_create(gxplane* n,
                                                    const gxmultiselector_options* opts) {
  auto* s = new (std::nothrow) gxmultiselector{};
  if (s == nullptr) {
    return nullptr;
  }
  s->gxp = n;
  const unsigned count = item_count(opts);
  bool ok = true;
  try {
    if (copy_texts(s, opts->title, opts->secondary, opts->footer) != 0) {
      ok = false;
    } else {
      s->maxdisplay = opts->maxdisplay;
      copy_channels(s, opts);
      s->items.resize(count);
      for (unsigned i = 0; i < count && ok; ++i) {
        ok = copy_item(s, &s->items[i], opts->items[i].option, opts->items[i].desc) == 0;
        s->items[i].selected = opts->items[i].selected;
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok) {
    widths(s);
    unsigned rows = 0;
    unsigned cols = 0;
    list_dim_yx(s, &rows, &cols);
    const gxplane* parent = gxplane_parent_const(n);
    if (parent == n) {
      parent = glyphane_stdplane_const(plane_context(n));
    }
    // The least height that shows one item: two borders, two arrow rows and the item, plus two
    // rows with a title. Unlike the selector, this list refuses a parent that is too low or too
    // narrow.
    const unsigned minrows = s->title.empty() ? 5 : 7;
    if (parent == nullptr || parent->leny < minrows || parent->lenx < cols) {
      ok = false;
    } else {
      ok = gxplane_resize_simple(n, rows, cols) == 0 &&
           gxplane_set_widget(n, s, gxmultiselector_destroy_internal) == 0;
    }
  }
  if (!ok) {
    delete s;
    (void)gxplane_destroy_family(n);
    return nullptr;
  }
  (void)list_draw(s);
  return s;
}

}  // namespace

// ==== the selector: exported ====

extern "C" GXAPI gxselector* gxselector_create(gxplane* n,
                                               const gxselector_options* opts) noexcept {
  // Null options mean an empty list without texts.
  const gxselector_options zero{};
  if (refuse_plane(n, opts ? opts->flags : 0)) {
    return nullptr;
  }
  return selector_create(n, opts ? opts : &zero);
}

extern "C" GXAPI int gxselector_additem(gxselector* n, const gxselector_item* item) noexcept {
  if (n == nullptr || item == nullptr || item->option == nullptr) {
    return -1;
  }
  // The item is built aside and appended only once both texts have passed, so a refused one leaves
  // the list as it was.
  const bool added = guarded(false, [&] {
    gxselector_int it;
    if (copy_item(n, &it, item->option, item->desc) != 0) {
      return false;
    }
    n->items.push_back(std::move(it));
    return true;
  });
  if (!added) {
    return -1;
  }
  widths(n);
  // The plane may keep its size, for example under a wide title, while the columns and arrows
  // still move, so the frame must be redrawn regardless.
  n->framed = false;
  (void)fit_plane(n);
  return list_draw(n);
}

extern "C" GXAPI int gxselector_delitem(gxselector* n, const char* item) noexcept {
  if (n == nullptr || item == nullptr || n->items.empty()) {
    return -1;
  }
  // The selection and the window's start follow their items: each removal before them
  // moves them up one; a removed selected item hands the selection to the one after it.
  unsigned sel = n->selected;
  unsigned start = n->startdisp;
  // The loop compares with the old positions because sel and start change as it runs. With options
  // a, b, b, c and the selection on 3, deleting b moves it to 1, which is c again.
  const unsigned oldsel = n->selected;
  const unsigned oldstart = n->startdisp;
  size_t kept = 0;
  for (size_t i = 0; i < n->items.size(); ++i) {
    // Every item with this option text goes, not just the first. Those kept are moved down over
    // the gaps in their old order.
    if (n->items[i].option == item) {
      if (i < oldsel) {
        --sel;
      }
      if (i < oldstart) {
        --start;
      }
      continue;
    }
    if (kept != i) {
      n->items[kept] = std::move(n->items[i]);
    }
    ++kept;
  }
  // No match: nothing has moved and the list needs no redraw.
  if (kept == n->items.size()) {
    return -1;
  }
  n->items.resize(kept);
  const auto last = kept > 0 ? static_cast<unsigned>(kept - 1) : 0u;
  // When the removed items were at the end there is none after them, so the new last item takes
  // over. An emptied list gets 0.
  n->selected = std::min(sel, last);
  n->startdisp = std::min(start, last);
  widths(n);
  n->framed = false;
  (void)fit_plane(n);
  return list_draw(n);
}

extern "C" GXAPI const char* gxselector_selected(const gxselector* n) noexcept {
  if (n == nullptr || n->items.empty()) {
    return nullptr;
  }
  return n->items[n->selected].option.c_str();
}

extern "C" GXAPI gxplane* gxselector_plane(gxselector* n) noexcept { return n ? n->gxp : nullptr; }

extern "C" GXAPI const char* gxselector_previtem(gxselector* n) noexcept {
  return list_step(n, false);
}

extern "C" GXAPI const char* gxselector_nextitem(gxselector* n) noexcept {
  return list_step(n, true);
}

extern "C" GXAPI bool gxselector_offer_input(gxselector* n, const gxinput* nc) noexcept {
  return n != nullptr && nc != nullptr && list_offer_input(n, nc);
}

extern "C" GXAPI void gxselector_destroy(gxselector* n, char** item) noexcept {
  // The option is copied before list_free deletes it. The copy comes from strdup, so the caller
  // releases it with free; it is null for an empty list.
  if (item != nullptr) {
    *item =
        n != nullptr && !n->items.empty() ? strdup(n->items[n->selected].option.c_str()) : nullptr;
  }
  if (n != nullptr) {
    list_free(n);
  }
}

// ==== the multiselector: exported ====

extern "C" GXAPI gxmultiselector* gxmultiselector_create(
    gxplane* n, const gxmultiselector_options* opts) noexcept {
  const gxmultiselector_options zero{};
  if (refuse_plane(n, opts ? opts->flags : 0)) {
    return nullptr;
  }
  return multiselector_create(n, opts ? opts : &zero);
}

extern "C" GXAPI int gxmultiselector_selected(gxmultiselector* n, bool* selected,
                                              unsigned count) noexcept {
  // The caller's array must have exactly one entry for each item; another count is refused before
  // anything is written.
  if (n == nullptr || selected == nullptr || n->items.empty() || count != n->items.size()) {
    return -1;
  }
  for (unsigned i = 0; i < count; ++i) {
    selected[i] = n->items[i].selected;
  }
  return 0;
}

extern "C" GXAPI gxplane* gxmultiselector_plane(gxmultiselector* n) noexcept {
  return n ? n->gxp : nullptr;
}

extern "C" GXAPI const char* gxmultiselector_previtem(gxmultiselector* n) noexcept {
  return list_step(n, false);
}

extern "C" GXAPI const char* gxmultiselector_nextitem(gxmultiselector* n) noexcept {
  return list_step(n, true);
}

extern "C" GXAPI bool gxmultiselector_offer_input(gxmultiselector* n, const gxinput* nc) noexcept {
  if (n == nullptr || nc == nullptr) {
    return false;
  }
  // The space bar toggles the mark on press only, or a release would undo it. The changed mark bit
  // makes list_draw repaint just that row. On an empty list the key falls through to the shared
  // handling, which does not take it.
  if (nc->id == ' ' && nc->evtype != GXTYPE_RELEASE && !n->items.empty()) {
    n->items[n->selected].selected = !n->items[n->selected].selected;
    (void)list_draw(n);
    return true;
  }
  return list_offer_input(n, nc);
}

extern "C" GXAPI void gxmultiselector_destroy(gxmultiselector* n) noexcept {
  if (n != nullptr) {
    list_free(n);
  }
}
