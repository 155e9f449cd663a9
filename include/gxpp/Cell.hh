// Cell.hh: one cell held by value, over the cell helpers of glyphane.h. Its cluster text,
// when longer than four bytes, lives in a plane's pool: load and release it through the
// plane (Plane::load, Plane::release).
#pragma once

#include <glyphane/glyphane.h>  // for gxcell and its helpers

#include <cstdint>  // for uint16_t, uint32_t, uint64_t

#include "CellStyle.hh"  // for CellStyle
#include "Root.hh"       // for Root

namespace gxpp {

// The class declares no destructor and keeps no plane, so pooled cluster text is not given back
// when a Cell goes out of scope. Release it through the plane that loaded it before the Cell is
// dropped or refilled.
class Cell : public Root {
 public:
  static constexpr uint32_t AlphaHighContrast = GXALPHA_HIGHCONTRAST;
  static constexpr uint32_t AlphaTransparent = GXALPHA_TRANSPARENT;
  static constexpr uint32_t AlphaBlend = GXALPHA_BLEND;
  static constexpr uint32_t AlphaOpaque = GXALPHA_OPAQUE;

  // _cell has no initializer of its own, so init() must run before a field is read or set. Being
  // explicit stops a Glyphane pointer from turning into a Cell unasked.
  explicit Cell(Glyphane* owner = nullptr) noexcept : Root(owner) { init(); }
  // Pass zero as 0u: a plain 0 converts equally well to a pointer, which makes the call ambiguous.
  explicit Cell(uint32_t c, Glyphane* owner = nullptr) noexcept : Root(owner) {
    init();
    // Stored as it stands, with no encoding step: a code point such as 0x20AC is not turned into
    // UTF-8 here. It must follow init(), which would otherwise overwrite it.
    _cell.gcluster = c;
  }
  Cell(uint32_t c, uint16_t a, uint64_t chan, Glyphane* owner = nullptr) noexcept : Root(owner) {
    init();
    _cell.gcluster = c;
    _cell.stylemask = a;
    _cell.channels = chan;
  }

  // Lets a Cell go straight to the native calls. The pointer aims into this object and must not
  // outlive it; it is never null, so testing a Cell as a condition is always true.
  operator gxcell*() noexcept { return &_cell; }
  operator const gxcell*() const noexcept { return &_cell; }

  gxcell& get() noexcept { return _cell; }
  const gxcell& get() const noexcept { return _cell; }
  void init() noexcept { gxcell_init(&_cell); }

  uint16_t get_stylemask() const noexcept { return _cell.stylemask; }
  void set_styles(CellStyle styles) noexcept {
    gxcell_set_styles(&_cell, static_cast<unsigned>(styles));
  }
  // A mix such as Bold | Italic matches no enumerator but is still a valid CellStyle, because the
  // enumeration has a fixed underlying type.
  CellStyle get_styles() const noexcept { return static_cast<CellStyle>(gxcell_styles(&_cell)); }
  void styles_on(CellStyle styles) noexcept {
    gxcell_on_styles(&_cell, static_cast<unsigned>(styles));
  }
  // Clears just the bits set in styles: a mask of 0x0003 with styles 0x0002 leaves 0x0001, and
  // bits already off stay off. The operands widen to unsigned, hence the cast back to 16 bits.
  void styles_off(CellStyle styles) noexcept {
    _cell.stylemask = static_cast<uint16_t>(_cell.stylemask & ~static_cast<unsigned>(styles));
  }

  uint64_t get_channels() const noexcept { return _cell.channels; }
  uint32_t get_fg_rgb() const noexcept { return gxcell_fg_rgb(&_cell); }
  uint32_t get_bg_rgb() const noexcept { return gxcell_bg_rgb(&_cell); }
  uint32_t get_fg_rgb8(unsigned* r, unsigned* g, unsigned* b) const noexcept {
    return gxcell_fg_rgb8(&_cell, r, g, b);
  }
  uint32_t get_bg_rgb8(unsigned* r, unsigned* g, unsigned* b) const noexcept {
    return gxcell_bg_rgb8(&_cell, r, g, b);
  }
  uint32_t get_fg_alpha() const noexcept { return gxcell_fg_alpha(&_cell); }
  uint32_t get_bg_alpha() const noexcept { return gxcell_bg_alpha(&_cell); }
  unsigned get_fg_palindex() const noexcept { return gxcell_fg_palindex(&_cell); }
  unsigned get_bg_palindex() const noexcept { return gxcell_bg_palindex(&_cell); }
  bool is_fg_default() const noexcept { return gxcell_fg_default_p(&_cell); }
  bool is_bg_default() const noexcept { return gxcell_bg_default_p(&_cell); }
  bool is_fg_palindex() const noexcept { return gxcell_fg_palindex_p(&_cell); }
  bool is_bg_palindex() const noexcept { return gxcell_bg_palindex_p(&_cell); }

  // The native result is passed on and nothing is thrown, so the return value is the caller's only
  // sign of a refused colour.
  int set_fg_rgb(uint32_t rgb) noexcept { return gxcell_set_fg_rgb(&_cell, rgb); }
  int set_bg_rgb(uint32_t rgb) noexcept { return gxcell_set_bg_rgb(&_cell, rgb); }
  int set_fg_rgb8(unsigned r, unsigned g, unsigned b) noexcept {
    return gxcell_set_fg_rgb8(&_cell, r, g, b);
  }
  int set_bg_rgb8(unsigned r, unsigned g, unsigned b) noexcept {
    return gxcell_set_bg_rgb8(&_cell, r, g, b);
  }
  // Takes signed components and returns nothing, so computed values may be negative and no failure
  // is reported.
  void set_fg_rgb8_clipped(int r, int g, int b) noexcept {
    gxcell_set_fg_rgb8_clipped(&_cell, r, g, b);
  }
  void set_bg_rgb8_clipped(int r, int g, int b) noexcept {
    gxcell_set_bg_rgb8_clipped(&_cell, r, g, b);
  }
  int set_fg_alpha(unsigned alpha) noexcept { return gxcell_set_fg_alpha(&_cell, alpha); }
  int set_bg_alpha(unsigned alpha) noexcept { return gxcell_set_bg_alpha(&_cell, alpha); }
  int set_fg_palindex(unsigned idx) noexcept { return gxcell_set_fg_palindex(&_cell, idx); }
  int set_bg_palindex(unsigned idx) noexcept { return gxcell_set_bg_palindex(&_cell, idx); }
  // Returns a 64-bit value from the native call, not an int status like the setters above, so do
  // not test it as one.
  uint64_t set_fg_default() noexcept { return gxcell_set_fg_default(&_cell); }
  uint64_t set_bg_default() noexcept { return gxcell_set_bg_default(&_cell); }

  bool is_double_wide() const noexcept { return gxcell_double_wide_p(&_cell); }
  bool is_wide_left() const noexcept { return gxcell_wide_left_p(&_cell); }
  bool is_wide_right() const noexcept { return gxcell_wide_right_p(&_cell); }

 private:
  gxcell _cell;
};

}  // namespace gxpp
