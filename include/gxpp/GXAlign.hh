// GXAlign.hh: the alignments of planes and text, as an enumeration.
#pragma once

#include <glyphane/glyphane.h>  // for gxalign_e

namespace gxpp {

enum class GXAlign : int {
  Left = GXALIGN_LEFT,
  Center = GXALIGN_CENTER,
  Right = GXALIGN_RIGHT,
};

constexpr gxalign_e to_native(GXAlign a) noexcept { return static_cast<gxalign_e>(a); }

}  // namespace gxpp
