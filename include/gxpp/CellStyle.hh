// CellStyle.hh: the style bits of a cell, as an enumeration.
#pragma once

#include <glyphane/glyphane.h>  // for GXSTYLE_*

namespace gxpp {

enum class CellStyle : unsigned {
  None = 0,
  Struck = GXSTYLE_STRUCK,
  Bold = GXSTYLE_BOLD,
  Undercurl = GXSTYLE_UNDERCURL,
  Underline = GXSTYLE_UNDERLINE,
  Italic = GXSTYLE_ITALIC,
};

constexpr CellStyle operator|(CellStyle a, CellStyle b) noexcept {
  return static_cast<CellStyle>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr CellStyle operator&(CellStyle a, CellStyle b) noexcept {
  return static_cast<CellStyle>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr CellStyle operator~(CellStyle a) noexcept {
  return static_cast<CellStyle>(~static_cast<unsigned>(a) & 0xffffu);
}

}  // namespace gxpp
