// Subproc.hh: a subprocess plane owned by the wrapper; destroying it kills and reaps the
// child. The caller's Plane keeps its plane, as with the native calls.
#pragma once

#include <glyphane/glyphane.h>  // for gxsubproc and its calls

#include "Exceptions.hh"  // for init_error
#include "Export.hh"      // for GXPP_API
#include "Plane.hh"       // for Plane
#include "Widget.hh"      // for Widget

namespace gxpp {

class GXPP_API Subproc : public Widget {
 public:
  static const gxsubproc_options default_options;  // all zero

  // Runs bin (searched in PATH when use_path) with arg; env, when not null, is the child's
  // whole environment (and PATH is searched). Throws invalid_argument for a null or taken
  // plane, init_error when the program cannot start.
  Subproc(Plane* plane, const char* bin, const char* const arg[], bool use_path,
          gxfdplane_callback cbfxn, gxfdplane_done_cb donecbfxn,
          const gxsubproc_options* opts = nullptr, const char* const env[] = nullptr)
      : Widget(checked_owner(plane)) {
    gxplane* n = plane->to_gxplane();
    const gxsubproc_options* o = opts ? opts : &default_options;
    if (env != nullptr) {
      subproc = gxsubproc_createvpe(n, o, bin, arg, env, cbfxn, donecbfxn);
    } else if (use_path) {
      subproc = gxsubproc_createvp(n, o, bin, arg, cbfxn, donecbfxn);
    } else {
      subproc = gxsubproc_createv(n, o, bin, arg, cbfxn, donecbfxn);
    }
    if (subproc == nullptr) {
      throw init_error("Glyphane failed to create a new gxsubproc");
    }
  }
  Subproc(const Subproc&) = delete;
  Subproc& operator=(const Subproc&) = delete;
  Subproc(Subproc&& other) noexcept : Widget(other), subproc(other.subproc) {
    other.subproc = nullptr;
  }
  Subproc& operator=(Subproc&& other) noexcept {
    if (this != &other) {
      gxsubproc_destroy(subproc);
      Widget::operator=(other);
      subproc = other.subproc;
      other.subproc = nullptr;
    }
    return *this;
  }
  ~Subproc() { gxsubproc_destroy(subproc); }

  bool is_valid() const noexcept { return subproc != nullptr; }
  operator gxsubproc*() const noexcept { return subproc; }
  // The view of the plane it writes to.
  Plane* get_plane() const {
    return subproc ? Plane::map_plane(gxsubproc_plane(subproc)) : nullptr;
  }

 private:
  gxsubproc* subproc = nullptr;  // null after a move
};

}  // namespace gxpp
