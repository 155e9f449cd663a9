// FDPlane.hh: a descriptor plane owned by the wrapper. The caller's Plane keeps its plane, as
// with the native call: destroy the FDPlane before that plane goes. The reader thread lives
// apart from the planes, so the wrapper stops it whatever became of its context.
#pragma once

#include <glyphane/glyphane.h>  // for gxfdplane and its calls

#include "Exceptions.hh"  // for init_error
#include "Export.hh"      // for GXPP_API
#include "Plane.hh"       // for Plane
#include "Widget.hh"      // for Widget

namespace gxpp {

class GXPP_API FDPlane : public Widget {
 public:
  static const gxfdplane_options default_options;  // all zero

  // Throws invalid_argument for a null or taken plane, init_error when the reader cannot
  // start (fd then stays the caller's).
  FDPlane(Plane* plane, int fd, gxfdplane_callback cbfxn, gxfdplane_done_cb donecbfxn,
          const gxfdplane_options* opts = nullptr)
      : Widget(checked_owner(plane)) {
    fdplane =
        gxfdplane_create(plane->to_gxplane(), opts ? opts : &default_options, fd, cbfxn, donecbfxn);
    if (fdplane == nullptr) {
      throw init_error("Glyphane failed to create a new gxfdplane");
    }
  }
  FDPlane(const FDPlane&) = delete;
  FDPlane& operator=(const FDPlane&) = delete;
  FDPlane(FDPlane&& other) noexcept : Widget(other), fdplane(other.fdplane) {
    other.fdplane = nullptr;
  }
  FDPlane& operator=(FDPlane&& other) noexcept {
    if (this != &other) {
      gxfdplane_destroy(fdplane);
      Widget::operator=(other);
      fdplane = other.fdplane;
      other.fdplane = nullptr;
    }
    return *this;
  }
  ~FDPlane() { gxfdplane_destroy(fdplane); }

  bool is_valid() const noexcept { return fdplane != nullptr; }
  operator gxfdplane*() const noexcept { return fdplane; }
  // The view of the plane it writes to.
  Plane* get_plane() const {
    return fdplane ? Plane::map_plane(gxfdplane_plane(fdplane)) : nullptr;
  }

 private:
  gxfdplane* fdplane = nullptr;  // null after a move
};

}  // namespace gxpp
