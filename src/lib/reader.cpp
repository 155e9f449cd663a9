// reader.cpp: the text reader, a small text-entry widget that keeps its text in an off-screen
// plane and shows a window of it in the caller's plane, with the terminal cursor on its own.
#include <unictype.h>

#include <algorithm>
#include <cwchar>
#include <new>

#include "internal.h"
#include "widget.h"

struct gxreader {
  gxplane* gxp = nullptr;  // the view, the caller's plane (owned)
  uint64_t tchannels = 0;
  uint32_t tattrs = 0;
  gxplane* textarea = nullptr;  // the text, off screen, as tall as the view and at least as wide
  int xproject = 0;             // the text column shown in view column 0
  bool horscroll = false;
  bool no_cmd_keys = false;
  bool manage_cursor = false;
};

namespace {

// Copies cell s of plane src over cell d of plane dst, glyph, width, styles and channels; a
// cell already the same is left alone.
void copy_cell(gxplane* dst, gxcell* d, const gxplane* src, const gxcell* s) {
  const char* text = cell_extended_gcluster(src, s);
  if (d->stylemask == s->stylemask && d->channels == s->channels && d->width == s->width &&
      strcmp(cell_extended_gcluster(dst, d), text) == 0) {
    return;
  }
  if (cell_extended_p(s)) {
    if (pool_blit_direct(&dst->pool, d, text, static_cast<int>(strlen(text)), s->width) != 0) {
      return;
    }
  } else {
    cell_release_pool(&dst->pool, d);
    d->gcluster = s->gcluster;
  }
  d->width = s->width;
  d->stylemask = s->stylemask;
  d->channels = s->channels;
}

// Shows the window of the text area from column xproject in the view: a wide glyph cut by
// either edge of the view shows as empty cells. Then the terminal cursor goes to the view's.
[[nodiscard]] int gxreader_redraw(gxreader* r) {
  gxplane* view = r->gxp;
  const gxplane* ta = r->textarea;
  const gxcell empty{};
  for (unsigned y = 0; y < view->leny; ++y) {
    for (unsigned x = 0; x < view->lenx; ++x) {
      const unsigned tx = x + static_cast<unsigned>(r->xproject);
      const gxcell* s = tx < ta->lenx ? plane_cell(ta, y, tx) : &empty;
      if ((x == 0 && gxcell_wide_right_p(s)) ||
          (gxcell_wide_left_p(s) && x + s->width > view->lenx)) {
        s = &empty;
      }
      copy_cell(view, plane_cell(view, y, x), ta, s);
    }
  }
  glyphane* gx = plane_context(view);
  if (gx == nullptr) {
    return -1;
  }
  return glyphane_cursor_enable(gx, gxplane_abs_y(view) + static_cast<int>(view->y),
                                gxplane_abs_x(view) + static_cast<int>(view->x));
}

// Puts the view's cursor on the text cursor, scrolling the window as little as it takes
// for the text cursor to be shown.
void sync_view(gxreader* r) {
  const int tx = static_cast<int>(r->textarea->x);
  const int cols = static_cast<int>(r->gxp->lenx);
  if (tx < r->xproject) {
    r->xproject = tx;
  } else if (tx - r->xproject >= cols) {
    r->xproject = tx - cols + 1;
  }
  if (r->xproject < 0) {
    r->xproject = 0;
  }
  r->gxp->y = r->textarea->y;
  r->gxp->x = static_cast<unsigned>(tx - r->xproject);
}

[[nodiscard]] int moved(gxreader* r) {
  sync_view(r);
  (void)gxreader_redraw(r);
  return 0;
}

[[nodiscard]] int text_cols_at(const gxreader* r) { return static_cast<int>(r->textarea->lenx); }

[[nodiscard]] int write_egc(gxreader* r, const char* egc) {
  const int cols = text_cols(egc);
  if (cols < 0) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "gxreader_write_egc", "Fed illegal UTF-8 [%s]",
              egcpool_detail::logtext(egc).text);
    return -1;
  }
  gxplane* ta = r->textarea;
  const int width = std::max(cols, 1);
  if (static_cast<int>(ta->x) >= text_cols_at(r) - width) {
    if (r->horscroll) {
      if (gxplane_resize_simple(ta, ta->leny, ta->lenx + static_cast<unsigned>(width)) != 0) {
        return -1;
      }
    } else if (static_cast<int>(ta->x) > text_cols_at(r) - width) {
      // No room to the right: the glyph goes over the last cells instead.
      if (width > text_cols_at(r)) {
        return -1;
      }
      ta->x = static_cast<unsigned>(text_cols_at(r) - width);
    }
  }
  // The text area holds the view's colours and styles, so that the copy shows them.
  ta->channels = r->tchannels;
  ta->stylemask = static_cast<uint16_t>(r->tattrs);
  if (gxplane_putegc_yx(ta, -1, -1, egc, nullptr) < 0) {
    return -1;
  }
  if (!r->horscroll && static_cast<int>(ta->x) > text_cols_at(r) - width) {
    ta->x = static_cast<unsigned>(text_cols_at(r) - width);
  }
  return moved(r);
}

[[nodiscard]] int move_left(gxreader* r) {
  gxplane* ta = r->textarea;
  if (ta->x > 0) {
    --ta->x;
    while (ta->x > 0 && gxcell_wide_right_p(plane_cell(ta, ta->y, ta->x))) {
      --ta->x;
    }
  } else if (ta->y == 0) {
    return -1;
  } else {
    --ta->y;
    ta->x = ta->lenx - 1;
  }
  return moved(r);
}

[[nodiscard]] int move_right(gxreader* r) {
  gxplane* ta = r->textarea;
  if (ta->x + 1 < ta->lenx) {
    ta->x += gxcell_cols(plane_cell(ta, ta->y, ta->x));
    if (ta->x >= ta->lenx) {
      ta->x = ta->lenx - 1;
    }
  } else if (ta->y + 1 >= ta->leny) {
    return -1;
  } else {
    ++ta->y;
    ta->x = 0;
  }
  return moved(r);
}

[[nodiscard]] int move_vertical(gxreader* r, int dy) {
  gxplane* ta = r->textarea;
  const int y = static_cast<int>(ta->y) + dy;
  if (y < 0 || y >= static_cast<int>(ta->leny)) {
    return -1;
  }
  ta->y = static_cast<unsigned>(y);
  while (ta->x > 0 && gxcell_wide_right_p(plane_cell(ta, ta->y, ta->x))) {
    --ta->x;
  }
  return moved(r);
}

// Clears the cell before the cursor (the end of the row above at the start of a row) and
// leaves the cursor on it.
int do_backspace(gxreader* r) {
  gxplane* ta = r->textarea;
  if (ta->x > 0) {
    --ta->x;
    while (ta->x > 0 && gxcell_wide_right_p(plane_cell(ta, ta->y, ta->x))) {
      --ta->x;
    }
  } else if (ta->y > 0) {
    --ta->y;
    ta->x = ta->lenx - 1;
  }
  (void)gxplane_erase_region(ta, static_cast<int>(ta->y), static_cast<int>(ta->x), 1, 1);
  (void)moved(r);
  return 1;
}

// True when the cluster under the text cursor separates words: a space or line or paragraph
// separator, or no readable cluster at all. An empty cell does not.
[[nodiscard]] bool is_egc_wordbreak(const gxplane* ta) {
  char* egc = gxplane_at_yx(ta, static_cast<int>(ta->y), static_cast<int>(ta->x), nullptr, nullptr);
  if (egc == nullptr) {
    return true;
  }
  mbstate_t ps{};
  wchar_t wc = 0;
  const size_t r = mbrtowc(&wc, egc, strlen(egc), &ps);
  free(egc);
  if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) {
    return true;
  }
  return uc_is_general_category_withtable(
      static_cast<ucs4_t>(wc), UC_CATEGORY_MASK_Zs | UC_CATEGORY_MASK_Zl | UC_CATEGORY_MASK_Zp);
}

[[nodiscard]] bool ctrl_command(gxreader* r, uint32_t id) {
  gxplane* ta = r->textarea;
  switch (id) {
    case 'A':
    case 'a':
      while (ta->x > 0 && move_left(r) == 0) {
      }
      return true;
    case 'B':
    case 'b':
      (void)move_left(r);
      return true;
    case 'E':
    case 'e':
      while (ta->x + 1 < ta->lenx && move_right(r) == 0) {
      }
      return true;
    case 'F':
    case 'f':
      (void)move_right(r);
      return true;
    case 'U':
    case 'u':
      while (ta->x > 0) {
        (void)do_backspace(r);
      }
      return true;
    case 'W':
    case 'w':
      while (ta->x > 0 && move_left(r) == 0 && !is_egc_wordbreak(ta) && move_right(r) == 0) {
        (void)do_backspace(r);
      }
      return true;
    default:
      return false;
  }
}

[[nodiscard]] bool alt_command(gxreader* r, uint32_t id) {
  gxplane* ta = r->textarea;
  if (id == 'b' || id == 'B') {
    while (ta->x > 0 && move_left(r) == 0 && !is_egc_wordbreak(ta)) {
    }
    return true;
  }
  if (id == 'f' || id == 'F') {
    while (ta->x + 1 < ta->lenx && move_right(r) == 0 && !is_egc_wordbreak(ta)) {
    }
    return true;
  }
  return false;
}

// True for the C0 and C1 control characters and DEL, which the reader never writes.
[[nodiscard]] bool control_p(uint32_t id) { return id < 0x20 || (id >= 0x7f && id < 0xa0); }

void reader_free(gxreader* r) {
  if (r->manage_cursor) {
    (void)glyphane_cursor_disable(plane_context(r->gxp));
  }
  if (widget_take_plane(r->gxp, r)) {
    (void)gxplane_destroy_family(r->gxp);
  }
  (void)gxplane_destroy_family(r->textarea);
  delete r;
}

void gxreader_destroy_internal(void* vr) { reader_free(static_cast<gxreader*>(vr)); }

}  // namespace

// ==== exported ====

extern "C" GXAPI gxreader* gxreader_create(gxplane* n, const gxreader_options* opts) noexcept {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  const gxreader_options zero{};
  if (opts == nullptr) {
    opts = &zero;
  }
  if (opts->flags > 0xf) {
    logwarn("Provided unsupported flags %016llx", static_cast<unsigned long long>(opts->flags));
  }
  auto* r = new (std::nothrow) gxreader{};
  if (r == nullptr) {
    (void)gxplane_destroy_family(n);
    return nullptr;
  }
  r->gxp = n;
  gxplane_options topts{};
  topts.y = -static_cast<int>(n->leny);
  topts.x = -static_cast<int>(n->lenx);
  topts.rows = n->leny;
  topts.cols = n->lenx;
  topts.name = "text";
  glyphane* gx = plane_context(n);
  r->textarea = gx != nullptr ? gxplane_create(gx->stdplane, &topts) : nullptr;
  if (r->textarea == nullptr) {
    (void)gxplane_destroy_family(n);
    delete r;
    return nullptr;
  }
  r->horscroll = opts->flags & GXREADER_OPTION_HORSCROLL;
  r->no_cmd_keys = opts->flags & GXREADER_OPTION_NO_CMD_KEYS;
  r->manage_cursor = opts->flags & GXREADER_OPTION_MANAGE_CURSOR;
  r->tchannels = opts->tchannels;
  r->tattrs = opts->tattrword;
  gxplane_set_channels(n, opts->tchannels);
  gxplane_set_styles(n, opts->tattrword);
  // The text is written in the reader's colours and styles, and the cells without text show
  // them too, so that the whole field looks as the options say.
  (void)gxplane_set_base(n, "", static_cast<uint16_t>(opts->tattrword), opts->tchannels);
  if (gxplane_set_widget(n, r, gxreader_destroy_internal) != 0) {
    (void)gxplane_destroy_family(r->textarea);
    (void)gxplane_destroy_family(n);
    delete r;
    return nullptr;
  }
  (void)gxreader_redraw(r);  // the terminal cursor goes to the empty reader's first cell
  return r;
}

extern "C" GXAPI int gxreader_clear(gxreader* n) noexcept {
  if (n == nullptr) {
    return -1;
  }
  gxplane_erase(n->gxp);
  gxplane_erase(n->textarea);
  n->xproject = 0;
  (void)moved(n);
  return 0;
}

extern "C" GXAPI gxplane* gxreader_plane(gxreader* n) noexcept { return n ? n->gxp : nullptr; }

extern "C" GXAPI int gxreader_move_left(gxreader* n) noexcept { return n ? move_left(n) : -1; }
extern "C" GXAPI int gxreader_move_right(gxreader* n) noexcept { return n ? move_right(n) : -1; }
extern "C" GXAPI int gxreader_move_up(gxreader* n) noexcept {
  return n ? move_vertical(n, -1) : -1;
}
extern "C" GXAPI int gxreader_move_down(gxreader* n) noexcept {
  return n ? move_vertical(n, 1) : -1;
}

extern "C" GXAPI int gxreader_write_egc(gxreader* n, const char* egc) noexcept {
  if (n == nullptr || egc == nullptr) {
    return -1;
  }
  return write_egc(n, egc);
}

extern "C" GXAPI char* gxreader_contents(const gxreader* n) noexcept {
  if (n == nullptr) {
    return nullptr;
  }
  return gxplane_contents(n->gxp, 0, 0, 0, 0);
}

extern "C" GXAPI bool gxreader_offer_input(gxreader* n, const gxinput* ni) noexcept {
  if (n == nullptr || ni == nullptr || ni->evtype == GXTYPE_RELEASE) {
    return false;
  }
  if (ni->ctrl && !n->no_cmd_keys) {
    return ctrl_command(n, ni->id);
  }
  if (ni->alt && !ni->ctrl && !n->no_cmd_keys) {
    return alt_command(n, ni->id);
  }
  if (ni->alt || ni->ctrl) {
    return false;
  }
  switch (ni->id) {
    case GXKEY_BACKSPACE:
      (void)do_backspace(n);
      return true;
    case GXKEY_LEFT:
      (void)move_left(n);
      return true;
    case GXKEY_RIGHT:
      (void)move_right(n);
      return true;
    case GXKEY_UP:
      (void)move_vertical(n, -1);
      return true;
    case GXKEY_DOWN:
      (void)move_vertical(n, 1);
      return true;
    default:
      break;
  }
  // Only characters are text: not synthesized keys, not ids outside Unicode's scalar
  // values, not control characters.
  char buf[5];
  if (synthesized_key_p(ni->id) || control_p(ni->id) || utf8_encode_scalar(ni->id, buf) < 0) {
    return false;
  }
  (void)write_egc(n, buf);
  return true;
}

extern "C" GXAPI void gxreader_destroy(gxreader* n, char** contents) noexcept {
  if (contents != nullptr) {
    *contents = gxreader_contents(n);
  }
  if (n != nullptr) {
    reader_free(n);
  }
}
