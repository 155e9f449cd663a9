// rendertest.h: what the rendering tests share: an offline context with the console's
// escapes whose frames land in a file, libvterm's screen (screen.h) fed those frames, and the
// comparison of a screen's cells with the last frame.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "internal.h"
#include "offline.h"
#include "render.h"
#include "screen.h"

namespace rendertest {

// The console's escapes and those the library composes from them, as a started context has.
inline void load_console_escapes(tinfo* ti, bool appsync = false) {
  ASSERT_EQ(offline_console_terminal(ti, appsync), 0);
}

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
inline bool colour_matches(uint32_t ch, bool vdefault, int vindex, gxtest::Rgb vrgb) {
  if (gxchannel_default_p(ch)) {
    return vdefault;
  }
  if (gxchannel_palindex_p(ch)) {
    return vindex == static_cast<int>(gxchannel_palindex(ch));
  }
  return !vdefault && vindex < 0 && vrgb.packed() == (ch & GXCHANNEL_RGB_MASK);
}

// The differences between a screen cell and what the last frame wants there; "" when none.
// Struck and undercurl are never shown, so they are not compared.
inline std::string cell_mismatch(const Expected& e, const gxtest::Cell& v) {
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
        << (v.fg_index >= 0 ? " index " + std::to_string(v.fg_index) : "") << " " << v.fg << "; ";
  }
  const bool nobackground =
      (e.channels & GXCHANNELS_NOBACKGROUND_MASK) == GXCHANNELS_NOBACKGROUND_MASK;
  if (!nobackground && !colour_matches(bg, v.bg_default, v.bg_index, v.bg)) {
    out << "bg " << describe_channel(bg) << " vs screen " << (v.bg_default ? "default" : "")
        << (v.bg_index >= 0 ? " index " + std::to_string(v.bg_index) : "") << " " << v.bg << "; ";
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
inline testing::AssertionResult screen_matches(glyphane* gx, const gxtest::Screen& s,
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
  gxtest::Screen screen;

 private:
  FILE* out_ = nullptr;
  size_t read_ = 0;
};

}  // namespace rendertest
