// rendertest.h: what the rendering tests share: an offline context with the console's
// escapes whose frames land in a file, libvterm run in-process over those frames, and the
// comparison of its screen with the last frame.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <vterm.h>

#include <clocale>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "internal.h"
#include "offline.h"
#include "render.h"

namespace rendertest {

// The console's escapes and those the library composes from them, as a started context has.
inline void load_console_escapes(tinfo* ti, bool appsync = false) {
  ASSERT_EQ(offline_console_terminal(ti, appsync), 0);
}

// One cell of libvterm's screen, as the comparisons need it.
struct VCell {
  std::string text;  // "" when erased or never written, and for a wide glyph's right half
  int width = 1;     // 0 for a wide glyph's right half
  bool fg_default = true, bg_default = true;
  int fg_index = -1, bg_index = -1;
  uint32_t fg = 0, bg = 0;  // 0xRRGGBB
  bool bold = false, italic = false;
  int underline = 0;
};

// libvterm run in-process: frames are fed to it directly.
class Screen {
 public:
  Screen(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void feed(const std::string& bytes) {
    if (!bytes.empty()) {
      vterm_input_write(vt_, bytes.data(), bytes.size());
    }
  }
  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
  }
  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] int cols() const { return cols_; }
  [[nodiscard]] VCell cell(int row, int col) const {
    VCell out;
    VTermScreenCell c{};
    if (vterm_screen_get_cell(screen_, VTermPos{row, col}, &c) == 0) {
      out.width = 0;
      return out;
    }
    VTermScreenCell left{};
    if (col > 0 && vterm_screen_get_cell(screen_, VTermPos{row, col - 1}, &left) != 0 &&
        left.width == 2) {
      out.width = 0;
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
        char buf[8];
        const int n = wctomb_utf8(c.chars[i], buf);
        out.text.append(buf, static_cast<size_t>(n));
      }
      out.width = c.width;
    }
    out.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
    out.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    out.fg_index = VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
    out.bg_index = VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
    VTermColor fg = c.fg;
    VTermColor bg = c.bg;
    vterm_screen_convert_color_to_rgb(screen_, &fg);
    vterm_screen_convert_color_to_rgb(screen_, &bg);
    out.fg = (uint32_t{fg.rgb.red} << 16) | (uint32_t{fg.rgb.green} << 8) | fg.rgb.blue;
    out.bg = (uint32_t{bg.rgb.red} << 16) | (uint32_t{bg.rgb.green} << 8) | bg.rgb.blue;
    out.bold = c.attrs.bold != 0;
    out.italic = c.attrs.italic != 0;
    out.underline = static_cast<int>(c.attrs.underline);
    return out;
  }
  [[nodiscard]] VTermPos cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }

 private:
  static int wctomb_utf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
      out[0] = static_cast<char>(cp);
      return 1;
    }
    if (cp < 0x800) {
      out[0] = static_cast<char>(0xc0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3f));
      return 2;
    }
    if (cp < 0x10000) {
      out[0] = static_cast<char>(0xe0 | (cp >> 12));
      out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out[2] = static_cast<char>(0x80 | (cp & 0x3f));
      return 3;
    }
    out[0] = static_cast<char>(0xf0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out[3] = static_cast<char>(0x80 | (cp & 0x3f));
    return 4;
  }

  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// What a cell of the last frame should look like on the screen.
struct Expected {
  std::string text;  // "" for an empty cell
  bool right_half = false;
  uint16_t styles = 0;
  uint64_t channels = 0;
};

// Describes a channel for failure messages.
inline std::string describe_channel(uint32_t ch) {
  char buf[40];
  if (gxchannel_default_p(ch)) {
    return "default";
  }
  if (gxchannel_palindex_p(ch)) {
    snprintf(buf, sizeof(buf), "index %u", gxchannel_palindex(ch));
  } else {
    snprintf(buf, sizeof(buf), "#%06x", ch & GXCHANNEL_RGB_MASK);
  }
  return buf;
}

// Whether the screen's colour (default, index, RGB) is the channel's. A blitter glyph's hidden
// background is not compared.
inline bool colour_matches(uint32_t ch, bool vdefault, int vindex, uint32_t vrgb) {
  if (gxchannel_default_p(ch)) {
    return vdefault;
  }
  if (gxchannel_palindex_p(ch)) {
    return vindex == static_cast<int>(gxchannel_palindex(ch));
  }
  return !vdefault && vindex < 0 && vrgb == (ch & GXCHANNEL_RGB_MASK);
}

// The differences between a screen cell and what the last frame wants there; "" when none.
// Struck and undercurl are never shown, so they are not compared.
inline std::string cell_mismatch(const Expected& e, const VCell& v) {
  std::ostringstream out;
  if (e.right_half) {
    // libvterm keeps a wide glyph's colours and styles in its left cell only; that cell is
    // compared on its own.
    if (v.width != 0) {
      out << "want the right half of a wide glyph, screen has \"" << v.text << "\"; ";
    }
    return out.str();
  } else {
    const std::string vt = v.text == " " ? "" : v.text;
    const std::string et = e.text == " " ? "" : e.text;
    if (vt != et) {
      out << "text \"" << gxtest::escape_bytes(e.text) << "\" vs screen \""
          << gxtest::escape_bytes(v.text) << "\"; ";
    }
  }
  const uint32_t fg = gxchannels_fchannel(e.channels);
  const uint32_t bg = gxchannels_bchannel(e.channels);
  if (!colour_matches(fg, v.fg_default, v.fg_index, v.fg)) {
    out << "fg " << describe_channel(fg) << " vs screen " << (v.fg_default ? "default" : "")
        << (v.fg_index >= 0 ? " index " + std::to_string(v.fg_index) : "") << " #" << std::hex
        << v.fg << std::dec << "; ";
  }
  const bool nobackground =
      (e.channels & GXCHANNELS_NOBACKGROUND_MASK) == GXCHANNELS_NOBACKGROUND_MASK;
  if (!nobackground && !colour_matches(bg, v.bg_default, v.bg_index, v.bg)) {
    out << "bg " << describe_channel(bg) << " vs screen " << (v.bg_default ? "default" : "")
        << (v.bg_index >= 0 ? " index " + std::to_string(v.bg_index) : "") << " #" << std::hex
        << v.bg << std::dec << "; ";
  }
  if (((e.styles & GXSTYLE_BOLD) != 0) != v.bold) {
    out << "bold " << ((e.styles & GXSTYLE_BOLD) != 0) << " vs " << v.bold << "; ";
  }
  if (((e.styles & GXSTYLE_ITALIC) != 0) != v.italic) {
    out << "italic " << ((e.styles & GXSTYLE_ITALIC) != 0) << " vs " << v.italic << "; ";
  }
  if (((e.styles & GXSTYLE_UNDERLINE) != 0) != (v.underline == 1)) {
    out << "underline " << ((e.styles & GXSTYLE_UNDERLINE) != 0) << " vs " << v.underline << "; ";
  }
  return out.str();
}

// The last frame's cell (y, x) as the screen should show it.
inline Expected expected_cell(glyphane* gx, unsigned y, unsigned x) {
  Expected e;
  const gxcell* c = &gx->lastframe[size_t{y} * gx->lfdimx + x];
  e.right_half = gxcell_wide_right_p(c);
  char* text = glyphane_at_yx(gx, y, x, &e.styles, &e.channels);
  if (text != nullptr) {
    e.text = e.right_half ? "" : text;
    free(text);
  }
  return e;
}

// Every cell of the last frame against the screen (shifted by the margins).
inline testing::AssertionResult screen_matches(glyphane* gx, const Screen& s,
                                               const std::string& what = "") {
  std::ostringstream out;
  int bad = 0;
  for (unsigned y = 0; y < gx->lfdimy; ++y) {
    for (unsigned x = 0; x < gx->lfdimx; ++x) {
      const std::string m = cell_mismatch(
          expected_cell(gx, y, x),
          s.cell(static_cast<int>(y) + gx->margin_t, static_cast<int>(x) + gx->margin_l));
      if (!m.empty() && bad++ < 8) {
        out << "  cell " << y << "/" << x << ": " << m << "\n";
      }
    }
  }
  if (bad == 0) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << what << ": " << bad << " cells differ\n" << out.str();
}

// An offline context of rows x cols (less the margins) with the console's escapes, whose
// frames are written to a file; each frame's bytes can be read back and fed to a screen.
class Frames {
 public:
  explicit Frames(int rows, int cols, int mt = 0, int mr = 0, int mb = 0, int ml = 0,
                  bool appsync = false)
      : screen(rows, cols) {
    setlocale(LC_ALL, "C.UTF-8");
    gx = offline_context(rows, cols, mt, mr, mb, ml);
    EXPECT_NE(gx, nullptr);
    if (gx == nullptr) {
      return;
    }
    load_console_escapes(&gx->tcache, appsync);
    gx->tcache.default_rows = rows;
    gx->tcache.default_cols = cols;
    out_ = tmpfile();
    gx->ttyfp = out_;
    EXPECT_EQ(fbuf_init(&gx->rstate.f), 0);
  }
  ~Frames() {
    offline_context_free(gx);
    if (out_ != nullptr) {
      fclose(out_);
    }
  }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  // The terminal takes a new size (the next render polls it).
  void resize(int rows, int cols) {
    gx->tcache.default_rows = rows;
    gx->tcache.default_cols = cols;
    screen.resize(rows, cols);
  }

  // What was written to the terminal since the last call, also fed to the screen.
  std::string written() {
    std::string bytes;
    char buf[65536];
    for (;;) {
      const ssize_t r = pread(fileno(out_), buf, sizeof(buf), static_cast<off_t>(read_));
      if (r <= 0) {
        break;
      }
      bytes.append(buf, static_cast<size_t>(r));
      read_ += static_cast<size_t>(r);
    }
    screen.feed(bytes);
    return bytes;
  }

  // Renders and rasterizes the pile of n (the standard plane's by default); the bytes.
  std::string frame(gxplane* n = nullptr) {
    gxplane* p = n ? n : gx->stdplane;
    EXPECT_EQ(gxpile_render(p), 0);
    EXPECT_EQ(gxpile_rasterize(p), 0);
    return written();
  }

  glyphane* gx = nullptr;
  Screen screen;

 private:
  FILE* out_ = nullptr;
  size_t read_ = 0;
};

// A colour as capture-pane writes it, into the screen cell's form.
inline void sgr_colour(const std::vector<int>& p, size_t* i, bool* def, int* index, uint32_t* rgb) {
  const int code = p[*i] % 10;  // 38 or 48
  (void)code;
  if (*i + 1 < p.size() && p[*i + 1] == 5 && *i + 2 < p.size()) {
    *def = false;
    *index = p[*i + 2];
    *i += 2;
  } else if (*i + 1 < p.size() && p[*i + 1] == 2 && *i + 4 < p.size()) {
    *def = false;
    *index = -1;
    *rgb = (static_cast<uint32_t>(p[*i + 2]) << 16) | (static_cast<uint32_t>(p[*i + 3]) << 8) |
           static_cast<uint32_t>(p[*i + 4]);
    *i += 4;
  }
}

// The cells of a pane captured with colours and attributes (capture-pane -e -p -N), row by
// row: each SGR applies to the characters after it.
inline std::vector<std::vector<VCell>> parse_capture(const std::string& cap, int rows, int cols) {
  std::vector<std::vector<rendertest::VCell>> out(
      static_cast<size_t>(rows), std::vector<rendertest::VCell>(static_cast<size_t>(cols)));
  rendertest::VCell pen;
  int row = 0;
  int col = 0;
  for (size_t i = 0; i < cap.size() && row < rows;) {
    const auto b = static_cast<unsigned char>(cap[i]);
    if (b == '\n') {
      ++row;
      col = 0;
      ++i;
      continue;
    }
    if (b == 0x1b && i + 1 < cap.size() && cap[i + 1] == '[') {
      const size_t m = cap.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
      if (m == std::string::npos) {
        break;
      }
      if (cap[m] == 'm') {
        std::vector<int> p;
        std::string num;
        for (size_t k = i + 2; k <= m; ++k) {
          if (cap[k] == ';' || cap[k] == ':' || k == m) {
            p.push_back(num.empty() ? 0 : std::stoi(num));
            num.clear();
          } else {
            num += cap[k];
          }
        }
        for (size_t k = 0; k < p.size(); ++k) {
          const int c = p[k];
          if (c == 0) {
            pen = rendertest::VCell{};
          } else if (c == 1) {
            pen.bold = true;
          } else if (c == 22) {
            pen.bold = false;
          } else if (c == 3) {
            pen.italic = true;
          } else if (c == 23) {
            pen.italic = false;
          } else if (c == 4) {
            pen.underline = 1;
          } else if (c == 24) {
            pen.underline = 0;
          } else if (c >= 30 && c <= 37) {
            pen.fg_default = false;
            pen.fg_index = c - 30;
          } else if (c >= 90 && c <= 97) {
            pen.fg_default = false;
            pen.fg_index = c - 90 + 8;
          } else if (c >= 40 && c <= 47) {
            pen.bg_default = false;
            pen.bg_index = c - 40;
          } else if (c >= 100 && c <= 107) {
            pen.bg_default = false;
            pen.bg_index = c - 100 + 8;
          } else if (c == 38) {
            sgr_colour(p, &k, &pen.fg_default, &pen.fg_index, &pen.fg);
          } else if (c == 48) {
            sgr_colour(p, &k, &pen.bg_default, &pen.bg_index, &pen.bg);
          } else if (c == 39) {
            pen.fg_default = true;
            pen.fg_index = -1;
          } else if (c == 49) {
            pen.bg_default = true;
            pen.bg_index = -1;
          }
        }
      }
      i = m + 1;
      continue;
    }
    const size_t len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
    const std::string ch = cap.substr(i, len);
    i += len;
    wchar_t wc = 0;
    mbstate_t ps{};
    if (mbrtowc(&wc, ch.c_str(), ch.size(), &ps) > 4) {
      continue;
    }
    const int w = wcwidth(wc);
    if (w == 0 && col > 0) {
      out[static_cast<size_t>(row)][static_cast<size_t>(col - 1)].text += ch;  // combining
      continue;
    }
    if (col >= cols) {
      continue;
    }
    rendertest::VCell c = pen;
    c.text = ch;
    c.width = w;
    out[static_cast<size_t>(row)][static_cast<size_t>(col)] = c;
    if (w == 2 && col + 1 < cols) {
      rendertest::VCell right = pen;
      right.width = 0;
      out[static_cast<size_t>(row)][static_cast<size_t>(col + 1)] = right;
    }
    col += w > 0 ? w : 1;
  }
  return out;
}

}  // namespace rendertest
