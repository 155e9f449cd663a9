// screen.cpp: libvterm's screen model, fed directly, and its cells as Cell records.
#include "screen.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <vector>

namespace gxtest {

namespace {

// Lead byte first, then six bits per continuation byte, with the ranges tested in ascending order.
// U+00E9 falls below 0x800: 0xe9 >> 6 is 3, giving 0xc3, and 0xe9 & 0x3f is 0x29, giving 0xa9.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// A libvterm cell's characters as UTF-8; "" for erased cells (libvterm also reports the
// right half of a wide glyph as an empty cell: its left neighbour has width 2).
std::string cell_chars(const VTermScreenCell& c) {
  std::string out;
  // A zero ends the cluster early; a cell with every slot filled has no terminator, so the count
  // must be tested before the array is read.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
    append_utf8(out, c.chars[i]);
  }
  return out;
}

// Takes the colour by value because the conversion overwrites it in place; the caller's copy keeps
// its default and index marks.
Rgb to_rgb(const VTermScreen* screen, VTermColor col) {
  vterm_screen_convert_color_to_rgb(screen, &col);
  return Rgb{col.rgb.red, col.rgb.green, col.rgb.blue};
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  // std::hex stays set on a stream, so the caller's flags are put back afterwards. The width lasts
  // for one number only and is set again for each component.
  const auto flags = os.flags();
  os << '#' << std::hex << std::setfill('0') << std::setw(2) << int{c.r} << std::setw(2) << int{c.g}
     << std::setw(2) << int{c.b};
  os.flags(flags);
  return os;
}

std::ostream& operator<<(std::ostream& os, const Pos& p) {
  return os << '(' << p.row << ',' << p.col << ')';
}

std::string cells_text(const VTermScreenCell* cells, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const std::string s = cell_chars(cells[i]);
    out += s.empty() ? std::string(" ") : s;
    // A wide glyph already fills two columns, so its right half is skipped; otherwise it would add
    // a space after the glyph.
    if (cells[i].width == 2) {
      ++i;
    }
  }
  // With nothing but spaces the search returns npos, and npos + 1 wraps to 0, so the whole row is
  // erased to "". Spaces the program really wrote at the end of a row are dropped too.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

Screen::Screen(int rows, int cols) {
  vt_ = vterm_new(rows, cols);
  if (vt_ == nullptr) {
    // A constructor cannot return a failure, so the test is marked failed here and vt_ stays null;
    // rows() and cols() then report 0.
    ADD_FAILURE() << "vterm_new(" << rows << ", " << cols << ") failed";
    return;
  }
  vterm_set_utf8(vt_, 1);
  state_ = vterm_obtain_state(vt_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

Screen::~Screen() {
  if (vt_ != nullptr) {
    vterm_free(vt_);
  }
}

void Screen::feed(std::string_view bytes) {
  if (vt_ != nullptr && !bytes.empty()) {
    const std::string kept = drop_apc(bytes);
    (void)vterm_input_write(vt_, kept.data(), kept.size());
  }
}

// Removes APC strings (ESC _ up to ESC \) and passes on everything else: "a", ESC _ "Gx" ESC \,
// "b" comes out as "ab". The state lives in apc_ between calls, so a sequence split over two feeds
// is still recognised, and an ESC ending one piece comes out with the next.
std::string Screen::drop_apc(std::string_view piece) {
  std::string kept;
  kept.reserve(piece.size());
  for (const char c : piece) {
    switch (apc_) {
      case Apc::Outside:
        if (c == '\x1b') {
          apc_ = Apc::Esc;  // held until the next byte says what it begins
        } else {
          kept += c;
        }
        break;
      case Apc::Esc:
        if (c == '_') {
          apc_ = Apc::Inside;
        } else if (c == '\x1b') {
          // The first ESC began nothing to drop and is passed on; the second is now the one held,
          // as it may itself open an APC string.
          kept += c;
        } else {
          kept += '\x1b';
          kept += c;
          apc_ = Apc::Outside;
        }
        break;
      case Apc::Inside:
        if (c == '\x1b') {
          apc_ = Apc::InsideEsc;
        }
        break;
      case Apc::InsideEsc:
        apc_ = c == '\\' ? Apc::Outside : c == '\x1b' ? Apc::InsideEsc : Apc::Inside;
        break;
    }
  }
  return kept;
}

void Screen::resize(int rows, int cols) {
  if (vt_ != nullptr) {
    vterm_set_size(vt_, rows, cols);
  }
}

int Screen::rows() const {
  int r = 0;
  int c = 0;
  if (vt_ != nullptr) {
    vterm_get_size(vt_, &r, &c);
  }
  return r;
}

int Screen::cols() const {
  int r = 0;
  int c = 0;
  if (vt_ != nullptr) {
    vterm_get_size(vt_, &r, &c);
  }
  return c;
}

Cell Screen::cell(int row, int col) const {
  Cell out;
  VTermScreenCell c{};
  // Without a terminal rows() is 0, so this test also keeps the null screen from being read.
  if (row < 0 || col < 0 || row >= rows() || col >= cols() ||
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &c) == 0) {
    out.width = 0;
    return out;
  }
  VTermScreenCell left{};
  if (col > 0 && vterm_screen_get_cell(screen_, VTermPos{row, col - 1}, &left) != 0 &&
      left.width == 2) {
    out.width = 0;  // the right half of the glyph to its left
  } else {
    out.text = cell_chars(c);
    out.width = c.width;
  }
  // The default and index marks are read from the unconverted colours; the RGB values below are
  // filled in for default and indexed colours too.
  out.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
  out.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  out.fg_index = VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
  out.bg_index = VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
  out.fg = to_rgb(screen_, c.fg);
  out.bg = to_rgb(screen_, c.bg);
  out.bold = c.attrs.bold != 0;
  out.italic = c.attrs.italic != 0;
  out.underline = static_cast<int>(c.attrs.underline);
  out.reverse = c.attrs.reverse != 0;
  out.strike = c.attrs.strike != 0;
  out.blink = c.attrs.blink != 0;
  return out;
}

std::string Screen::row_text(int row) const {
  const int n = cols();
  if (row < 0 || row >= rows()) {
    return {};
  }
  std::vector<VTermScreenCell> cells(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    (void)vterm_screen_get_cell(screen_, VTermPos{row, c}, &cells[static_cast<size_t>(c)]);
  }
  return cells_text(cells.data(), n);
}

std::string Screen::screen_text() const {
  std::string out;
  // For rows "a", "", "b", "" the result is "a\n\nb": the newlines held back after the last text
  // are never added.
  std::string blank_run;  // newlines of empty rows not yet known to be followed by text
  for (int r = 0; r < rows(); ++r) {
    const std::string t = row_text(r);
    if (r > 0) {
      blank_run += '\n';
    }
    if (!t.empty()) {
      out += blank_run;
      blank_run.clear();
      out += t;
    }
  }
  return out;
}

Pos Screen::cursor() const {
  VTermPos p{0, 0};
  if (state_ != nullptr) {
    vterm_state_get_cursorpos(state_, &p);
  }
  return Pos{p.row, p.col};
}

Rgb Screen::default_fg() const {
  VTermColor fg;
  VTermColor bg;
  // libvterm hands out both default colours in one call; the background is ignored here.
  vterm_state_get_default_colors(state_, &fg, &bg);
  return to_rgb(screen_, fg);
}

Rgb Screen::default_bg() const {
  VTermColor fg;
  VTermColor bg;
  vterm_state_get_default_colors(state_, &fg, &bg);
  return to_rgb(screen_, bg);
}

}  // namespace gxtest
