// Palette.hh: a heap copy of a context's palette, owned and freed by the wrapper. Install it
// with Glyphane::use.
#pragma once

#include <glyphane/glyphane.h>  // for gxpalette and its calls

#include "Root.hh"  // for Root

namespace gxpp {

class Palette : public Root {
 public:
  // A copy of the owner's (or the singleton's) palette; throws invalid_state_error without
  // a running context. Check is_valid(): memory may run out.
  explicit Palette(Glyphane* owner = nullptr) : Root(owner) {
    palette = gxpalette_new(get_glyphane());
  }
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;
  Palette(Palette&& other) noexcept : Root(other), palette(other.palette) {
    other.palette = nullptr;
  }
  Palette& operator=(Palette&& other) noexcept {
    if (this != &other) {
      gxpalette_free(palette);
      Root::operator=(other);
      palette = other.palette;
      other.palette = nullptr;
    }
    return *this;
  }
  // The copy is the caller's memory, not the context's: freed whatever became of it.
  ~Palette() { gxpalette_free(palette); }

  bool is_valid() const noexcept { return palette != nullptr; }
  operator gxpalette*() noexcept { return palette; }
  operator const gxpalette*() const noexcept { return palette; }

  int set(int idx, unsigned r, unsigned g, unsigned b) noexcept {
    return gxpalette_set_rgb8(palette, idx, r, g, b);
  }
  int get(int idx, unsigned* r, unsigned* g, unsigned* b) const noexcept {
    return gxpalette_get_rgb8(palette, idx, r, g, b);
  }

 private:
  gxpalette* palette = nullptr;  // null after a move or a failed copy
};

}  // namespace gxpp
