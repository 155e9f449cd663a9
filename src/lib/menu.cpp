// menu.cpp: the menu bar: a header of section titles on a child plane of the caller's, with
// one section at a time unrolled into a boxed list of items, shortcuts underlined.
#include <algorithm>
#include <cwctype>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "internal.h"
#include "widget.h"

namespace {

// Given to the menu's plane as its base channels in menu_create. Cells outside the header row and
// the open box fall back to it after gxplane_erase.
constexpr uint64_t kTransparentPair = 0x6000000060000000ull;
constexpr uint32_t kDisabledRgb = 0xdddddd;
constexpr uint16_t kShortcutStyles = GXSTYLE_BOLD | GXSTYLE_UNDERLINE;

// Names of the synthesized keys a shortcut may be, as the menu shows them.
struct keyname {
  uint32_t id;
  const char* name;
};
constexpr keyname kKeyNames[] = {
    {GXKEY_UP, "Up"},        {GXKEY_DOWN, "Down"},     {GXKEY_LEFT, "Left"},
    {GXKEY_RIGHT, "Right"},  {GXKEY_INS, "Ins"},       {GXKEY_DEL, "Del"},
    {GXKEY_BACKSPACE, "BS"}, {GXKEY_PGDOWN, "PgDn"},   {GXKEY_PGUP, "PgUp"},
    {GXKEY_HOME, "Home"},    {GXKEY_END, "End"},       {GXKEY_ENTER, "Enter"},
    {GXKEY_BEGIN, "Begin"},  {GXKEY_CANCEL, "Cancel"}, {GXKEY_PRINT, "Print"},
    {GXKEY_MENU, "Menu"},
};

// The text a shortcut id shows: a key's name, the function keys as "F<n>", a character's
// UTF-8. False for ids that are neither (control characters, surrogates, other keys).
[[nodiscard]] bool shortcut_text(uint32_t id, std::string* out) {
  for (const keyname& k : kKeyNames) {
    if (k.id == id) {
      *out += k.name;
      return true;
    }
  }
  // The number shown is the distance from GXKEY_F00, so the id three after it reads "F3". Both
  // ends of the range are included.
  if (id >= GXKEY_F00 && id <= GXKEY_F60) {
    *out += "F" + std::to_string(id - GXKEY_F00);
    return true;
  }
  // Four bytes hold the longest UTF-8 sequence and the fifth the terminator, which the append to
  // out relies on. A space (0x20) passes the test below and is shown as itself.
  char buf[5];
  if (id < 0x20 || (id >= 0x7f && id < 0xa0) || utf8_encode_scalar(id, buf) < 0) {
    return false;
  }
  *out += buf;
  return true;
}

// The display column of the first cluster of s whose first character is cp, ignoring case;
// -1 when there is none (or s is not valid UTF-8, or cp is a synthesized key).
[[nodiscard]] int find_shortcut_column(const std::string& s, uint32_t cp) {
  if (!scalar_value_p(cp) || cp == 0) {
    return -1;
  }
  // Both sides are folded, so 'Q' finds the q of "quit" at column 0 and 'v' finds column 2 of
  // "Save".
  const auto want = towlower(static_cast<wint_t>(cp));
  int col = 0;
  for (size_t off = 0; off < s.size();) {
    int cols = 0;
    const int len = utf8_egc_len(s.c_str() + off, &cols);
    if (len <= 0) {
      return -1;
    }
    // A fresh conversion state for each cluster keeps one decode from influencing the next.
    // mbrtowc decodes by the current locale and reads just the first character; combining marks
    // after it in the cluster are not compared.
    mbstate_t ps{};
    wchar_t wc = 0;
    const size_t r = mbrtowc(&wc, s.c_str() + off, static_cast<size_t>(len), &ps);
    if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) {
      return -1;
    }
    if (towlower(static_cast<wint_t>(wc)) == want) {
      return col;
    }
    // Columns and bytes advance separately: the result is a cell offset for plane_cell, and a wide
    // glyph before the match moves it by two.
    col += cols;
    off += static_cast<size_t>(len);
  }
  return -1;
}

// Two events are the same shortcut: same key, place and modifiers, and the same type, an
// unreported type counting as a press.
[[nodiscard]] bool shortcut_matches(const gxinput& a, const gxinput& b) {
  const auto type = [](gxtype_e t) { return t == GXTYPE_UNKNOWN ? GXTYPE_PRESS : t; };
  return a.id == b.id && a.y == b.y && a.x == b.x && a.alt == b.alt && a.shift == b.shift &&
         a.ctrl == b.ctrl && type(a.evtype) == type(b.evtype);
}

// Fills dst from the caller's item. A null desc makes a separator and the rest of src is ignored.
// On failure dst may be half filled, which is harmless because menu_create then drops the whole
// menu. The modifiers are prefixed in a fixed order, so Alt and Ctrl with 'x' give "Alt+Ctrl+x".
[[nodiscard]] int dup_menu_item(gxmenu_int_item* dst, const gxmenu_item* src) {
  if (src->desc == nullptr) {
    dst->separator = true;
    return 0;
  }
  const int cols = text_cols(src->desc);
  if (cols < 0) {
    logerror("Illegal UTF-8 in item [%s]", egcpool_detail::logtext(src->desc).text);
    return -1;
  }
  dst->desc = src->desc;
  dst->shortcut = src->shortcut;
  if (src->shortcut.id != 0) {
    if (src->shortcut.alt) {
      dst->shortdesc += "Alt+";
    }
    if (src->shortcut.ctrl) {
      dst->shortdesc += "Ctrl+";
    }
    // A shortcut that has no printable form fails the whole menu creation instead of leaving an
    // item with an unexplained key.
    if (!shortcut_text(src->shortcut.id, &dst->shortdesc)) {
      logerror("Can't show shortcut 0x%x of item [%s]", src->shortcut.id,
               egcpool_detail::logtext(src->desc).text);
      return -1;
    }
    dst->shortdesccols = text_cols(dst->shortdesc.c_str());
    // The offset is -1 when the description does not contain the character; draw_item then
    // underlines nothing, while the shortcut text at the right is still shown.
    dst->shortcut_offset = find_shortcut_column(dst->desc, src->shortcut.id);
  }
  return 0;
}

// Columns the item needs between the borders. The 2 is the least gap between description and
// shortcut: "Open" with "Ctrl+O" takes 4 + 6 + 2 = 12. A separator asks for none since draw_item
// stretches it to the section's width.
[[nodiscard]] int item_line_cols(const gxmenu_int_item& it) {
  if (it.separator) {
    return 0;
  }
  const int cols = text_cols(it.desc.c_str());
  return it.shortdesc.empty() ? cols : cols + it.shortdesccols + 2;
}

// Copies the sections and lays the header out: left titles from column 2, two columns apart;
// titles after the spacer right-aligned, the last ending three columns from the right edge.
[[nodiscard]] int dup_menu_sections(gxmenu* m, const gxmenu_options* opts, int* totalheight) {
  int runcol = 2;
  int rightcols = 0;  // columns the right-aligned titles need, with their gaps
  bool spacer = false;
  // Sized once before the loop, so the reference taken to each section stays valid while it is
  // filled.
  m->sections.resize(static_cast<size_t>(opts->sectioncount));
  for (int i = 0; i < opts->sectioncount; ++i) {
    const gxmenu_section& src = opts->sections[i];
    gxmenu_int_section& sec = m->sections[static_cast<size_t>(i)];
    if (src.name == nullptr) {
      if (spacer) {
        logerror("Can't have more than one spacer");
        return -1;
      }
      spacer = true;
      sec.spacer = true;
      // A spacer has no title of its own; what it does is switch the sections after it to right
      // alignment. Code that walks the sections has to skip it, as its title fields are not laid
      // out.
      sec.xoff = -1;
      sec.itemselected = -1;
      continue;
    }
    const int cols = text_cols(src.name);
    if (cols < 0) {
      logerror("Illegal UTF-8 in section name [%s]", egcpool_detail::logtext(src.name).text);
      return -1;
    }
    if (src.itemcount <= 0 || src.items == nullptr) {
      logerror("Invalid %d-ary section [%s]", src.itemcount, src.name);
      return -1;
    }
    sec.name = src.name;
    sec.namecols = cols;
    sec.items.resize(static_cast<size_t>(src.itemcount));
    bool described = false;
    sec.itemselected = -1;
    for (int j = 0; j < src.itemcount; ++j) {
      if (dup_menu_item(&sec.items[static_cast<size_t>(j)], &src.items[j]) != 0) {
        return -1;
      }
      sec.bodycols = std::max(sec.bodycols, item_line_cols(sec.items[static_cast<size_t>(j)]));
      // The first item with a description becomes the initial selection, so a section that opens
      // with a separator still highlights something when unrolled.
      if (src.items[j].desc != nullptr && !described) {
        described = true;
        sec.itemselected = j;
      }
    }
    if (!described) {
      logerror("Section [%s] has no described item", src.name);
      return -1;
    }
    sec.shortcut = src.shortcut;
    if (src.shortcut.id != 0) {
      sec.shortcut_offset = find_shortcut_column(sec.name, src.shortcut.id);
    }
    sec.enabled_item_count = src.itemcount;
    *totalheight = std::max(*totalheight, src.itemcount);
    if (spacer) {
      rightcols += cols + 2;
    } else {
      sec.xoff = runcol;
      // The header must hold the section's box as well as its title: with "File" at column 2 and a
      // body of 12 columns, the width becomes at least 2 + 12 + 2 = 16. The next title then starts
      // at 2 + 4 + 2 = 8.
      m->headerwidth = std::max(m->headerwidth, runcol + sec.bodycols + 2);
      runcol += cols + 2;
      m->headerwidth = std::max(m->headerwidth, runcol);
    }
  }
  if (spacer) {
    // From the right edge leftward: each title starts its width and two columns left of
    // where the one after it starts (the last one's "start" is the edge less one column).
    int xoff = 0;
    // Offsets are negative, counted from the right edge, because the plane's width is not known
    // yet and can change later; place_titles turns them into columns. With "About" and "Help"
    // last, Help gets -6 and About -6 - 7 = -13.
    for (auto it = m->sections.rbegin(); it != m->sections.rend() && !it->spacer; ++it) {
      xoff -= it->namecols + 2;
      it->xoff = xoff;
      m->headerwidth = std::max(m->headerwidth, runcol + rightcols + it->bodycols + 2);
    }
    m->headerwidth = std::max(m->headerwidth, runcol + rightcols);
  }
  // Each named section adds at least two columns to one of the two sums, even with an empty name,
  // so untouched sums mean that there were spacers at most.
  if (runcol == 2 && rightcols == 0) {
    logerror("No named sections");
    return -1;
  }
  return 0;
}

// Row of the plane that carries the titles. The plane also has room for the unrolled box, so for a
// bottom menu this is the plane's last row, with the box above it.
[[nodiscard]] int header_row(const gxmenu* m) {
  return m->bottom ? static_cast<int>(m->gxp->leny) - 1 : 0;
}

// Places every title on the header as it is drawn: a right-aligned title never starts left
// of the end of the title before it. Run whenever the plane's width changes.
void place_titles(gxmenu* m) {
  const int dimx = static_cast<int>(m->gxp->lenx);
  int count = 0;
  for (gxmenu_int_section& sec : m->sections) {
    if (sec.spacer) {
      continue;
    }
    // The sign of xoff tells the alignment. An offset of -6 on 80 columns gives column 74; on 10
    // columns it gives 4, and if the titles before it end at column 14, it is pushed to 14. This
    // keeps titlecol ascending, which section_x depends on.
    sec.titlecol = sec.xoff >= 0 ? sec.xoff : std::max(count, dimx + sec.xoff);
    count = sec.titlecol + sec.namecols;
  }
}

// Writes one blank cell in the given channels and reduces the column count of gxplane_putc_yx to 0
// or -1, the convention of the callers here.
[[nodiscard]] int put_space(gxplane* n, int y, int x, uint64_t channels) {
  gxcell c{};
  c.gcluster = ' ';
  c.width = 1;
  c.channels = channels;
  return gxplane_putc_yx(n, y, x, &c) < 0 ? -1 : 0;
}

// Redraws the whole header row from left to right. count is the next column to fill: blanks lead
// up to each title and run on after the last, so the row is covered in the header's colours.
// place_titles must have run for the current width. Titles that start past the right edge are
// dropped.
[[nodiscard]] int write_header(gxmenu* m) {
  gxplane* n = m->gxp;
  const int row = header_row(m);
  const int dimx = static_cast<int>(n->lenx);
  gxplane_set_channels(n, m->headerchannels);
  gxplane_set_styles(n, 0);
  int count = 0;
  for (; count < 2 && count < dimx; ++count) {
    if (put_space(n, row, count, m->headerchannels) != 0) {
      return -1;
    }
  }
  for (const gxmenu_int_section& sec : m->sections) {
    if (sec.spacer) {
      continue;
    }
    const int col = sec.titlecol;
    for (; count < col && count < dimx; ++count) {
      if (put_space(n, row, count, m->headerchannels) != 0) {
        return -1;
      }
    }
    if (col >= dimx) {
      break;
    }
    // A section without enabled items gets the greyed title colours, which is why
    // gxmenu_item_set_status redraws the header when the count reaches or leaves zero.
    gxplane_set_channels(n, sec.enabled_item_count > 0 ? m->headerchannels : m->dissectchannels);
    const putresult r = put_clusters(n, row, col, sec.name.size(), sec.name.c_str());
    // A title cut off by the right edge is accepted, as happens when the plane is resized narrower
    // than the header. It is an error when writing stopped after some clusters but short of the
    // edge.
    if (r.failed && r.clusters > 0 && col + r.cols < dimx) {
      return -1;
    }
    if (sec.shortcut_offset >= 0 && col + sec.shortcut_offset < dimx) {
      // The title was written in one style, so the shortcut's cell is restyled afterwards. The
      // bound above keeps the access inside the row when the title was cut.
      plane_cell(n, static_cast<unsigned>(row), static_cast<unsigned>(col + sec.shortcut_offset))
          ->stylemask |= kShortcutStyles;
    }
    count = col + r.cols;
  }
  for (; count < dimx; ++count) {
    if (put_space(n, row, count, m->headerchannels) != 0) {
      return -1;
    }
  }
  return 0;
}

// Where the unrolled box of section idx lies: its top row and left column, its size.
struct boxgeom {
  int y, x, rows, cols;
};

// The single source of the box's position: unroll draws by it and gxmenu_mouse_selected hit-tests
// by it, so both agree. Rows and columns include the borders.
[[nodiscard]] boxgeom section_box(const gxmenu* m, int idx) {
  const gxmenu_int_section& sec = m->sections[static_cast<size_t>(idx)];
  const int dimx = static_cast<int>(m->gxp->lenx);
  boxgeom b{};
  b.cols = sec.bodycols + 2;
  b.rows = static_cast<int>(sec.items.size()) + 2;
  b.x = sec.titlecol;
  // A box that would reach the right edge is moved left, leaving two columns free: with its title
  // at column 74 of 80 and 14 columns wide, it starts at 80 - 14 - 2 = 64. If even that is
  // negative, it starts at 0.
  if (b.x + b.cols >= dimx) {
    b.x = dimx - b.cols - 2;
  }
  b.x = std::max(b.x, 0);
  // At the top the box starts right under the header. At the bottom it ends right above it: 5
  // items on a plane of 8 rows give row 0, the box filling rows 0 to 6 and the header row 7.
  b.y = m->bottom ? static_cast<int>(m->gxp->leny) - static_cast<int>(sec.items.size()) - 3 : 1;
  return b;
}

// The section whose title covers column x of the header; -1 when none does.
[[nodiscard]] int section_x(const gxmenu* m, int x) {
  for (size_t i = 0; i < m->sections.size(); ++i) {
    const gxmenu_int_section& sec = m->sections[i];
    if (sec.spacer) {
      continue;
    }
    // Titles ascend, so the first one right of x ends the search: x lies in a gap. With "File" at
    // 2 and "Edit" at 8, column 6 gives -1.
    if (sec.titlecol > x) {
      return -1;
    }
    if (x < sec.titlecol + sec.namecols) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Closes the box by erasing the plane. That takes the header with it, so the header is written
// again. The selected item of the section is kept for the next unroll.
[[nodiscard]] int rollup(gxmenu* m) {
  m->unrolledsection = -1;
  gxplane_erase(m->gxp);
  return write_header(m);
}

// Draws item i on row y. x0 is the first column inside the left border and lastinner the last one
// before the right border. The selected item is shown with its channels reversed.
[[nodiscard]] int draw_item(gxmenu* m, const gxmenu_int_section& sec, size_t i, int y, int x0,
                            int lastinner) {
  gxplane* n = m->gxp;
  const gxmenu_int_item& it = sec.items[i];
  if (it.separator) {
    gxplane_set_channels(n, m->headerchannels);
    gxplane_set_styles(n, 0);
    // A separator starts on the left border, one column before x0, and the later writes go on from
    // the cursor; after bodycols dashes the closing tee lands on the right border.
    if (gxplane_putstr_yx(n, y, x0 - 1, "\u251c") < 0) {
      return -1;
    }
    for (int c = 0; c < sec.bodycols; ++c) {
      if (gxplane_putstr(n, "\u2500") < 0) {
        return -1;
      }
    }
    return gxplane_putstr(n, "\u2524") < 0 ? -1 : 0;
  }
  uint64_t channels = it.disabled ? m->disablechannels : m->sectionchannels;
  if (static_cast<int>(i) == sec.itemselected) {
    channels = gxchannels_reverse(channels);
  }
  gxplane_set_channels(n, channels);
  gxplane_set_styles(n, 0);
  const putresult r = put_clusters(n, y, x0, it.desc.size(), it.desc.c_str());
  if (r.failed) {
    return -1;
  }
  // The shortcut text is right-aligned against the border. With x0 3, lastinner 14 and "Ctrl+O",
  // padto is 8: "Open" takes columns 3 to 6, blanks 7 and 8, the shortcut 9 to 14.
  const int padto = lastinner - it.shortdesccols;
  for (int c = x0 + r.cols; c <= padto; ++c) {
    if (put_space(n, y, c, channels) != 0) {
      return -1;
    }
  }
  if (!it.shortdesc.empty() && gxplane_putstr_yx(n, y, padto + 1, it.shortdesc.c_str()) < 0) {
    return -1;
  }
  if (it.shortcut_offset >= 0) {
    plane_cell(n, static_cast<unsigned>(y), static_cast<unsigned>(x0 + it.shortcut_offset))
        ->stylemask |= kShortcutStyles;
  }
  return 0;
}

// Any open section is rolled up first, even when it is idx itself; step_item and
// gxmenu_item_set_status use this to redraw the open section. It also means that an invalid idx
// leaves the menu rolled up.
[[nodiscard]] int unroll(gxmenu* m, int idx) {
  if (m->unrolledsection >= 0 && rollup(m) != 0) {
    return -1;
  }
  if (idx < 0 || idx >= static_cast<int>(m->sections.size())) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, "gxmenu_unroll", "Unrolled invalid sectionidx %d", idx);
    return -1;
  }
  const gxmenu_int_section& sec = m->sections[static_cast<size_t>(idx)];
  // This counts as success though nothing opens, so a caller that needs an open section must look
  // at unrolledsection afterwards, as step_item does.
  if (sec.enabled_item_count <= 0) {
    return 0;
  }
  if (sec.spacer) {
    return -1;
  }
  // Set before drawing, so that after a failed draw the next rollup still erases what was put
  // down.
  m->unrolledsection = idx;
  const boxgeom b = section_box(m, idx);
  gxplane* n = m->gxp;
  if (gxplane_cursor_move_yx(n, b.y, b.x) != 0 ||
      widget_box(n, m->headerchannels, static_cast<unsigned>(b.y + b.rows - 1),
                 static_cast<unsigned>(b.x + b.cols - 1), 0) != 0) {
    return -1;
  }
  for (size_t i = 0; i < sec.items.size(); ++i) {
    if (draw_item(m, sec, i, b.y + 1 + static_cast<int>(i), b.x + 1, b.x + b.cols - 2) != 0) {
      return -1;
    }
  }
  return 0;
}

// Unrolls the next section after (step 1) or before (step -1) the unrolled one that has a
// name and an enabled item; one turn at most.
[[nodiscard]] int step_section(gxmenu* m, int step) {
  const int count = static_cast<int>(m->sections.size());
  int i = m->unrolledsection;
  if (i < 0) {
    // With nothing unrolled, the start lies just outside the list, so that the first step lands on
    // the first section going forward and on the last going back.
    i = step > 0 ? -1 : count;
  }
  for (int tries = 0; tries < count; ++tries) {
    // Adding count keeps the operand of % from going negative: from 0 a step of -1 among 3 gives
    // 2. The last try comes back to the starting section, which is then redrawn if it is the sole
    // candidate.
    i = (i + step + count) % count;
    const gxmenu_int_section& sec = m->sections[static_cast<size_t>(i)];
    if (!sec.spacer && sec.enabled_item_count > 0) {
      return unroll(m, i);
    }
  }
  return -1;
}

// Moves the selection of the unrolled section to the next (1) or previous (-1) enabled,
// described item; one turn at most.
[[nodiscard]] int step_item(gxmenu* m, int step) {
  if (m->unrolledsection < 0 && unroll(m, 0) != 0) {
    return -1;
  }
  if (m->unrolledsection < 0) {
    return -1;
  }
  gxmenu_int_section& sec = m->sections[static_cast<size_t>(m->unrolledsection)];
  const int count = static_cast<int>(sec.items.size());
  int i = sec.itemselected < 0 ? (step > 0 ? -1 : count) : sec.itemselected;
  for (int tries = 0; tries < count; ++tries) {
    i = (i + step + count) % count;
    const gxmenu_int_item& it = sec.items[static_cast<size_t>(i)];
    if (!it.separator && !it.disabled) {
      sec.itemselected = i;
      // Unrolling the same section again redraws it with the highlight on the new item.
      return unroll(m, m->unrolledsection);
    }
  }
  return -1;
}

// Declared ahead because resize_menu recognises its own plane by comparing the registered
// destructor with this address.
void gxmenu_destroy_internal(void* vm);

// Resize callback of the menu's plane: takes over the parent's width, keeps the row count and lays
// the titles out again, since right-aligned ones depend on the width. An open section is drawn
// again at its new place.
int resize_menu(gxplane* n) {
  // The plane's widget is the menu while it is bound (not during its destruction).
  if (n->widget == nullptr || n->wdestruct != gxmenu_destroy_internal) {
    return 0;
  }
  auto* m = static_cast<gxmenu*>(n->widget);
  const gxplane* parent = gxplane_parent_const(n);
  if (gxplane_resize_simple(n, n->leny, parent->lenx) != 0) {
    return -1;
  }
  place_titles(m);
  if (m->unrolledsection < 0) {
    return write_header(m);
  }
  const int idx = m->unrolledsection;
  gxplane_erase(n);
  // Cleared so that unroll does not roll up first: the plane has just been erased and the header
  // is written here.
  m->unrolledsection = -1;
  if (write_header(m) != 0) {
    return -1;
  }
  return unroll(m, idx);
}

// Shared end of both ways to destroy a menu: gxmenu_destroy, and destruction of the plane through
// gxmenu_destroy_internal. The plane is destroyed here just when widget_take_plane hands it over;
// the gxmenu is deleted in either case.
void menu_free(gxmenu* m) {
  if (widget_take_plane(m->gxp, m)) {
    (void)gxplane_destroy_family(m->gxp);
  }
  delete m;
}

void gxmenu_destroy_internal(void* vm) { menu_free(static_cast<gxmenu*>(vm)); }

// Works on its by-value copy: the foreground is replaced and the background stays that of the
// enabled colours.
[[nodiscard]] uint64_t disabled_colours(uint64_t channels) {
  (void)gxchannels_set_fg_rgb(&channels, kDisabledRgb);
  return channels;
}

[[nodiscard]] gxmenu* menu_create(gxplane* parent, const gxmenu_options* opts) {
  std::unique_ptr<gxmenu> m(new gxmenu{});
  int totalheight = 0;
  // The sections come first because the plane's size follows from them: totalheight is the item
  // count of the tallest section, headerwidth the columns needed.
  if (dup_menu_sections(m.get(), opts, &totalheight) != 0) {
    logerror("Error creating gxmenu");
    return nullptr;
  }
  m->bottom = opts->flags & GXMENU_OPTION_BOTTOM;
  m->headerchannels = opts->headerchannels;
  m->dissectchannels = disabled_colours(opts->headerchannels);
  m->sectionchannels = opts->sectionchannels;
  m->disablechannels = disabled_colours(opts->sectionchannels);
  gxplane_options popts{};
  // One header row, two border rows and the items of the tallest section: 5 items need 8 rows. The
  // plane keeps this height whether or not a section is open.
  popts.rows = static_cast<unsigned>(totalheight + 3);
  popts.cols = std::max(static_cast<unsigned>(m->headerwidth), parent->lenx);
  // Puts the plane's last row, the header, on the parent's last row: 8 rows in a parent of 24
  // start at row 16.
  popts.y = m->bottom ? static_cast<int>(parent->leny) - static_cast<int>(popts.rows) : 0;
  popts.name = "menu";
  popts.flags = GXPLANE_OPTION_FIXED;
  popts.userptr = m.get();
  popts.resizecb = resize_menu;
  m->gxp = gxplane_create(parent, &popts);
  if (m->gxp == nullptr) {
    logerror("Error creating gxmenu");
    return nullptr;
  }
  // Until the widget is bound, the unique_ptr owns the menu and the plane must be destroyed by
  // hand. Once it is bound, ownership is released and a later failure goes through menu_free,
  // which deals with both.
  if (gxplane_set_widget(m->gxp, m.get(), gxmenu_destroy_internal) != 0) {
    (void)gxplane_destroy_family(m->gxp);
    logerror("Error creating gxmenu");
    return nullptr;
  }
  gxmenu* menu = m.release();
  // Needs the plane's real width, so it follows gxplane_create, and it must precede write_header,
  // which reads titlecol.
  place_titles(menu);
  if (gxplane_set_base(menu->gxp, "", 0, kTransparentPair) < 0 || write_header(menu) != 0) {
    logerror("Error creating gxmenu");
    menu_free(menu);
    return nullptr;
  }
  return menu;
}

}  // namespace

// ==== exported ====

extern "C" GXAPI gxmenu* gxmenu_create(gxplane* parent, const gxmenu_options* opts) noexcept {
  if (plane_missing(parent, __func__)) {
    return nullptr;
  }
  if (opts == nullptr || opts->sectioncount <= 0 || opts->sections == nullptr) {
    logerror("Invalid %d-ary section information", opts ? opts->sectioncount : 0);
    return nullptr;
  }
  // Unknown flag bits are reported and otherwise ignored; creation goes on.
  if (opts->flags > 0x3) {
    logwarn("Provided unsupported flags %016llx", static_cast<unsigned long long>(opts->flags));
  }
  return guarded<gxmenu*>(nullptr, [&] { return menu_create(parent, opts); });
}

extern "C" GXAPI int gxmenu_unroll(gxmenu* n, int sectionidx) noexcept {
  if (n == nullptr) {
    return -1;
  }
  return unroll(n, sectionidx);
}

extern "C" GXAPI int gxmenu_rollup(gxmenu* n) noexcept {
  if (n == nullptr) {
    return -1;
  }
  return n->unrolledsection < 0 ? 0 : rollup(n);
}

// For these four steppers, -1 means a null menu, a failed redraw or no section or item that can be
// chosen; otherwise the new choice is already drawn.
extern "C" GXAPI int gxmenu_nextsection(gxmenu* n) noexcept { return n ? step_section(n, 1) : -1; }
extern "C" GXAPI int gxmenu_prevsection(gxmenu* n) noexcept { return n ? step_section(n, -1) : -1; }
extern "C" GXAPI int gxmenu_nextitem(gxmenu* n) noexcept { return n ? step_item(n, 1) : -1; }
extern "C" GXAPI int gxmenu_previtem(gxmenu* n) noexcept { return n ? step_item(n, -1) : -1; }

// The string belongs to the menu and goes away with it. ni, when given, receives the item's
// shortcut. Null is returned while no section is unrolled.
extern "C" GXAPI const char* gxmenu_selected(const gxmenu* n, gxinput* ni) noexcept {
  if (n == nullptr || n->unrolledsection < 0) {
    return nullptr;
  }
  const gxmenu_int_section& sec = n->sections[static_cast<size_t>(n->unrolledsection)];
  if (sec.itemselected < 0) {
    return nullptr;
  }
  const gxmenu_int_item& it = sec.items[static_cast<size_t>(sec.itemselected)];
  if (ni != nullptr) {
    *ni = it.shortcut;
  }
  return it.separator ? nullptr : it.desc.c_str();
}

extern "C" GXAPI const char* gxmenu_mouse_selected(const gxmenu* n, const gxinput* click,
                                                   gxinput* ni) noexcept {
  if (n == nullptr || click == nullptr || !click_p(click) || n->unrolledsection < 0) {
    return nullptr;
  }
  int y = click->y;
  int x = click->x;
  if (!gxplane_translate_abs(n->gxp, &y, &x)) {
    return nullptr;
  }
  const boxgeom b = section_box(n, n->unrolledsection);
  const gxmenu_int_section& sec = n->sections[static_cast<size_t>(n->unrolledsection)];
  const int item = y - (b.y + 1);
  // The borders do not count as items: for a box at column 2, row 1 and 14 columns wide, columns 3
  // to 14 are accepted and row 2 is item 0.
  if (x <= b.x || x >= b.x + b.cols - 1 || item < 0 || item >= static_cast<int>(sec.items.size())) {
    return nullptr;
  }
  const gxmenu_int_item& it = sec.items[static_cast<size_t>(item)];
  if (ni != nullptr) {
    *ni = it.shortcut;
  }
  return it.separator ? nullptr : it.desc.c_str();
}

extern "C" GXAPI gxplane* gxmenu_plane(gxmenu* n) noexcept { return n ? n->gxp : nullptr; }

// Returns true when the menu used the input. Clicks are settled first, then section shortcuts,
// which work with the menu rolled up too, and last the navigation keys, which need an open
// section.
extern "C" GXAPI bool gxmenu_offer_input(gxmenu* n, const gxinput* ni) noexcept {
  if (n == nullptr || ni == nullptr) {
    return false;
  }
  if (click_p(ni)) {
    int y = ni->y;
    int x = ni->x;
    // Clicks off the header are left to the caller, including those on an item of the open box,
    // which gxmenu_mouse_selected can resolve.
    if (!gxplane_translate_abs(n->gxp, &y, &x) || y != header_row(n)) {
      return false;
    }
    const int i = section_x(n, x);
    // A click on another title switches to it; one on the open section's title or on a gap closes
    // the box. The click is used up in each case.
    if (i >= 0 && i != n->unrolledsection) {
      (void)unroll(n, i);
    } else if (n->unrolledsection >= 0) {
      (void)rollup(n);
    }
    return true;
  }
  // Releases are turned down before the shortcuts and keys, so a key reported on press and again
  // on release moves the selection once.
  if (ni->evtype == GXTYPE_RELEASE) {
    return false;
  }
  for (size_t i = 0; i < n->sections.size(); ++i) {
    const gxmenu_int_section& sec = n->sections[i];
    if (!sec.spacer && sec.shortcut.id != 0 && shortcut_matches(*ni, sec.shortcut) &&
        sec.enabled_item_count > 0) {
      (void)unroll(n, static_cast<int>(i));
      return true;
    }
  }
  if (n->unrolledsection < 0) {
    return false;
  }
  switch (ni->id) {
    case GXKEY_UP:
    case GXKEY_SCROLL_UP:
      return step_item(n, -1) == 0;
    case GXKEY_DOWN:
    case GXKEY_SCROLL_DOWN:
      return step_item(n, 1) == 0;
    case GXKEY_RIGHT:
      return step_section(n, 1) == 0;
    case GXKEY_LEFT:
      return step_section(n, -1) == 0;
    case 0x1b:
      (void)rollup(n);
      return true;
    // Other keys, Enter among them, go back to the caller, who can then ask gxmenu_selected for
    // the choice.
    default:
      return false;
  }
}

// Looks for the first section of that name and the first item of that description in it, both
// compared exactly. -1 when either is not found.
extern "C" GXAPI int gxmenu_item_set_status(gxmenu* n, const char* section, const char* item,
                                            bool enabled) noexcept {
  if (n == nullptr || section == nullptr || item == nullptr) {
    return -1;
  }
  for (size_t si = 0; si < n->sections.size(); ++si) {
    gxmenu_int_section& sec = n->sections[si];
    if (sec.spacer || sec.name != section) {
      continue;
    }
    for (gxmenu_int_item& it : sec.items) {
      if (it.separator || it.desc != item) {
        continue;
      }
      // The flags have opposite meanings, so unequal values mean the item already has the wanted
      // status. Returning here keeps enabled_item_count from being adjusted twice for one change.
      if (it.disabled != enabled) {
        return 0;
      }
      it.disabled = !enabled;
      sec.enabled_item_count += enabled ? 1 : -1;
      // The title's colours change just when the count goes from 0 to 1 or from 1 to 0, so other
      // changes leave the header as it is.
      if ((enabled && sec.enabled_item_count == 1) || (!enabled && sec.enabled_item_count == 0)) {
        (void)write_header(n);
      }
      if (n->unrolledsection == static_cast<int>(si)) {
        // A section that lost its last enabled item is closed; otherwise it is unrolled again to
        // show the item's new colours.
        if (sec.enabled_item_count == 0) {
          (void)rollup(n);
        } else {
          (void)unroll(n, static_cast<int>(si));
        }
      }
      return 0;
    }
    return -1;
  }
  return -1;
}

extern "C" GXAPI void gxmenu_destroy(gxmenu* n) noexcept {
  if (n != nullptr) {
    menu_free(n);
  }
}
