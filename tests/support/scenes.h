// scenes.h: random scenes for the screen tests: planes stacked and bound, partly off the
// screen and of odd and even widths, with styles, RGB, palette and default colours, alpha
// blending, high contrast, wide glyphs (also as base cells), long clusters, zero-width
// format characters and box drawing; each frame changes random parts of them. A seed makes
// a scene repeatable. plane_outside() checks that no plane showed anything outside itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "internal.h"

namespace scenes {

// Clusters the scenes write: ASCII, box drawing, East Asian ideographs (two columns for
// libvterm and for wcwidth alike), a five-byte cluster (pooled), a two-byte letter and
// zero-width format characters (which take no cell).
inline const std::vector<std::string>& glyphs() {
  static const std::vector<std::string> g = {
      "a",
      "b",
      "Z",
      "7",
      "#",
      "~",
      " ",
      "\xe2\x94\x80",
      "\xe2\x94\x82",
      "\xe2\x94\x8c",
      "\xe2\x94\x98",
      "\xe2\x94\xbc",  // box
      "\xe6\xbc\xa2",
      "\xe5\xad\x97",
      "\xe4\xb8\xad",
      "\xe6\x96\x87",  // wide
      "e\xcc\x81\xcc\xa3",
      "\xc3\xa9",
      "\xe2\x80\x8e",  // left-to-right mark
      "\xe2\x80\x8b",  // zero width space
  };
  return g;
}

// The wide glyphs of glyphs(), for base cells.
inline const std::vector<std::string>& wide_glyphs() {
  static const std::vector<std::string> g = {"\xe6\xbc\xa2", "\xe5\xad\x97", "\xe4\xb8\xad",
                                             "\xe6\x96\x87"};
  return g;
}

// The first element of the pile's render vector whose glyph came from a plane that does not
// cover it (a wide glyph reaching past its plane's edge), as "row/column: plane"; "" when
// every plane stayed inside itself.
inline std::string plane_outside(const gxplane* shown) {
  const gxpile* p = shown->pile;
  for (unsigned y = 0; y < p->dimy; ++y) {
    for (unsigned x = 0; x < p->dimx; ++x) {
      const gxplane* n = p->crender[size_t{y} * p->dimx + x].p;
      if (n == nullptr) {
        continue;
      }
      if (int64_t{y} < n->absy || int64_t{y} >= int64_t{n->absy} + n->leny ||
          int64_t{x} < n->absx || int64_t{x} >= int64_t{n->absx} + n->lenx) {
        return std::to_string(y) + "/" + std::to_string(x) + ": plane \"" + n->name + "\" at " +
               std::to_string(n->absy) + "/" + std::to_string(n->absx) + ", " +
               std::to_string(n->leny) + "x" + std::to_string(n->lenx);
      }
    }
  }
  return "";
}

class Scene {
 public:
  Scene(glyphane* gx, uint32_t seed) : gx_(gx), rng_(seed) {}

  // A handful of planes over the standard plane: bound to it, to each other, and a root of
  // a pile of its own with children.
  void build() {
    gxplane* s = glyphane_stdplane(gx_);
    (void)gxplane_set_scrolling(s, true);
    fill(s, 40);
    for (int i = 0; i < 5; ++i) {
      gxplane* parent = planes_.empty() || coin(2) ? s : pick_plane();
      add_plane(parent);
    }
    gxplane_options o{};
    o.rows = 1 + range(std_rows());
    o.cols = 1 + range(std_cols());
    other_ = gxpile_create(gx_, &o);
    if (other_ != nullptr) {
      fill(other_, 20);
      for (int i = 0; i < 2; ++i) {
        add_plane(other_);
      }
    }
  }

  // The random changes of one frame.
  void mutate() {
    const int changes = 1 + range(6);
    for (int i = 0; i < changes; ++i) {
      switch (range(13)) {
        case 0:
        case 1:
        case 2:
        case 3:
          fill(pick_any(), 1 + range(12));
          break;
        case 4: {
          gxplane* n = pick_plane();
          if (n != nullptr) {
            (void)gxplane_move_rel(n, range(7) - 3, range(9) - 4);
          }
          break;
        }
        case 5: {
          gxplane* n = pick_plane();
          if (n != nullptr) {
            (void)(coin(2) ? gxplane_move_top(n) : gxplane_move_bottom(n));
          }
          break;
        }
        case 6: {
          gxplane* n = pick_any();
          const std::string& g = glyphs()[range(static_cast<int>(glyphs().size()))];
          (void)gxplane_set_base(n, coin(3) ? "" : g.c_str(), random_styles(), random_channels());
          break;
        }
        case 7:
          if (coin(3)) {
            gxplane_erase(pick_any());
          }
          break;
        case 8: {
          // Line feeds on the standard plane's last row scroll it (and the terminal).
          gxplane* s = glyphane_stdplane(gx_);
          s->channels = random_channels();
          s->stylemask = random_styles();
          std::string text;
          for (int k = 0, lines = 1 + range(2); k < lines; ++k) {
            text += "\nscroll" + std::to_string(range(100));
          }
          (void)gxplane_putstr_yx(s, static_cast<int>(s->leny) - 1, 0, text.c_str());
          break;
        }
        case 9: {
          gxplane* n = pick_plane();
          if (n != nullptr) {
            (void)gxplane_resize_simple(n, 1 + range(8), 1 + range(16));
          }
          break;
        }
        case 10:
          if (planes_.size() < 9) {
            add_plane(coin(2) ? glyphane_stdplane(gx_) : pick_any());
          }
          break;
        case 11:
          if (planes_.size() > 2) {
            const size_t k = static_cast<size_t>(range(static_cast<int>(planes_.size())));
            gxplane* n = planes_[k];
            // Its descendants move to its parent and stay.
            if (gxplane_destroy(n) == 0) {
              planes_.erase(planes_.begin() + static_cast<long>(k));
            }
          }
          break;
        default:
          fill(glyphane_stdplane(gx_), 1 + range(6));
          break;
      }
    }
  }

  // The plane whose pile this frame shows: usually the standard one.
  gxplane* shown() {
    if (other_ != nullptr && range(10) == 0) {
      on_other_ = !on_other_;
    }
    return on_other_ && other_ != nullptr ? other_ : glyphane_stdplane(gx_);
  }

  [[nodiscard]] int range(int n) {
    return n <= 1 ? 0 : static_cast<int>(rng_() % static_cast<uint32_t>(n));
  }
  [[nodiscard]] bool coin(int n) { return range(n) == 0; }

 private:
  [[nodiscard]] int std_rows() const { return static_cast<int>(glyphane_stdplane(gx_)->leny); }
  [[nodiscard]] int std_cols() const { return static_cast<int>(glyphane_stdplane(gx_)->lenx); }

  void add_plane(gxplane* parent) {
    gxplane_options o{};
    o.rows = 1 + range(std::max(2, std_rows() / 2 + 2));
    o.cols = 1 + range(std::max(2, std_cols() / 2 + 4));
    if (coin(2)) {
      o.cols |= 1;  // an odd width: a wide glyph meets the last column
    }
    // Parts off every edge now and then.
    o.y = range(std_rows() + 4) - 3;
    o.x = range(std_cols() + 6) - 4;
    gxplane* n = gxplane_create(parent, &o);
    if (n == nullptr) {
      return;
    }
    if (coin(3)) {
      (void)gxplane_set_base(n, "", 0, random_channels());
    } else if (coin(3)) {
      const std::string& g = wide_glyphs()[range(static_cast<int>(wide_glyphs().size()))];
      (void)gxplane_set_base(n, g.c_str(), random_styles(), random_channels());
    }
    fill(n, 10 + range(20));
    planes_.push_back(n);
  }

  gxplane* pick_plane() {
    // Only planes still alive: destroyed ones were taken out of the list.
    return planes_.empty() ? nullptr
                           : planes_[static_cast<size_t>(range(static_cast<int>(planes_.size())))];
  }
  gxplane* pick_any() {
    gxplane* n = coin(4) ? nullptr : pick_plane();
    if (n == nullptr) {
      n = coin(5) && other_ != nullptr ? other_ : glyphane_stdplane(gx_);
    }
    return n;
  }

  uint32_t random_channel(bool fg) {
    uint32_t ch = 0;
    switch (range(7)) {
      case 0:
        break;  // default
      case 1:
        gxchannel_set_palindex(&ch, static_cast<unsigned>(range(256)));
        break;
      default:
        gxchannel_set(&ch, static_cast<uint32_t>(rng_()) & 0xffffffu);
        break;
    }
    switch (range(10)) {
      case 0:
      case 1:
        gxchannel_set_alpha(&ch, GXALPHA_BLEND);
        break;
      case 2:
        gxchannel_set_alpha(&ch, GXALPHA_TRANSPARENT);
        break;
      case 3:
        if (fg) {
          gxchannel_set_alpha(&ch, GXALPHA_HIGHCONTRAST);
        }
        break;
      default:
        break;
    }
    return ch;
  }
  uint64_t random_channels() {
    return gxchannels_combine(random_channel(true), random_channel(false));
  }
  uint16_t random_styles() {
    static constexpr uint16_t kStyles[] = {GXSTYLE_BOLD, GXSTYLE_ITALIC, GXSTYLE_UNDERLINE,
                                           GXSTYLE_STRUCK, GXSTYLE_UNDERCURL};
    uint16_t s = 0;
    for (uint16_t st : kStyles) {
      if (coin(4)) {
        s |= st;
      }
    }
    return s;
  }

  // Writes count random runs of clusters at random places of n.
  void fill(gxplane* n, int count) {
    for (int i = 0; i < count; ++i) {
      n->channels = random_channels();
      n->stylemask = random_styles();
      std::string text;
      for (int k = 0, len = 1 + range(6); k < len; ++k) {
        text += glyphs()[static_cast<size_t>(range(static_cast<int>(glyphs().size())))];
      }
      const int y = range(static_cast<int>(n->leny));
      const int x = range(static_cast<int>(n->lenx));
      (void)gxplane_putstr_yx(n, y, x, text.c_str());
    }
  }

  glyphane* gx_;
  std::mt19937 rng_;
  std::vector<gxplane*> planes_;
  gxplane* other_ = nullptr;
  bool on_other_ = false;
};

}  // namespace scenes
