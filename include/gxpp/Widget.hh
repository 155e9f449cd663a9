// Widget.hh: what the widget wrappers share: the checks on the plane a widget is given and
// the hand-over of that plane to the widget.
#pragma once

#include <glyphane/glyphane.h>  // for gxplane, glyphane_stats

#include <cstdint>  // for uint32_t

#include "Exceptions.hh"  // for invalid_argument
#include "Export.hh"      // for GXPP_API
#include "Plane.hh"       // for Plane
#include "Root.hh"        // for Root
#include "Utilities.hh"   // for Utilities

namespace gxpp {

class GXPP_API Widget : public Root {
 protected:
  explicit Widget(Glyphane* owner) noexcept : Root(owner) {}
  Widget(const Widget&) noexcept = default;
  Widget& operator=(const Widget&) noexcept = default;
  ~Widget() = default;

  // Throws invalid_argument when the wrapper's plane was already taken by a widget.
  static void ensure_valid_plane(const Plane* plane) {
    if (plane == nullptr || !plane->is_valid()) {
      throw invalid_argument(
          "Invalid Plane object passed in 'plane'. Widgets must not reuse the same plane.");
    }
  }
  // The checks before a widget is made on plane: a null pointer, a taken plane.
  static Glyphane* checked_owner(const Plane* plane) {
    if (plane == nullptr) {
      throw invalid_argument("'plane' must be a valid pointer");
    }
    ensure_valid_plane(plane);
    return Utilities::get_glyphane_cpp(plane);
  }
  // The widget owns the plane now: the wrapper forgets it.
  static void take_plane_ownership(Plane* plane) noexcept {
    if (plane != nullptr && plane->is_valid()) {
      plane->release_native_plane();
    }
  }

  // Counts the context's live planes, so that a failed constructor can tell whether it
  // destroyed the plane it was given (some do, after binding to it).
  struct PlaneCount {
    explicit PlaneCount(const Plane* plane) noexcept
        : nc(gxplane_glyphane(plane->to_gxplane())), before(count(nc)) {}
    // After a failed creation: the native plane went with it.
    bool plane_gone() const noexcept { return count(nc) < before; }
    static uint32_t count(glyphane* nc) noexcept {
      gxstats st{};
      glyphane_stats(nc, &st);
      return st.planes;
    }
    glyphane* nc;
    uint32_t before;
  };
  // After a failed creation: a wrapper whose plane the widget destroyed forgets it.
  static void settle_failed(Plane* plane, const PlaneCount& pc) noexcept {
    if (pc.plane_gone()) {
      plane->release_native_plane();
    }
  }
  // The entry of a widget's plane goes with the widget.
  static void forget_plane(gxplane* native) noexcept { Plane::forget(native); }
};

}  // namespace gxpp
