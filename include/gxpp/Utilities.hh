// Utilities.hh: conversions between wrappers and what they wrap.
#pragma once

#include <glyphane/glyphane.h>  // for gxplane

#include "Export.hh"  // for GXPP_API

namespace gxpp {

class Glyphane;
class Plane;
class Root;

class GXPP_API Utilities {
 public:
  // The wrapper's native plane; null for null.
  static gxplane* to_gxplane(const Plane* plane) noexcept;
  // The object's owner; null for null and for objects the singleton serves.
  static Glyphane* get_glyphane_cpp(const Root* obj) noexcept;
  static Glyphane* get_glyphane_cpp(const Plane* plane) noexcept;
};

}  // namespace gxpp
