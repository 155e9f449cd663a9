// MultiSelector.hh: a multiselector that owns its native multiselector, which took the
// caller's plane. Move-only.
#pragma once

#include <glyphane/glyphane.h>  // for gxmultiselector and its calls

#include "Exceptions.hh"  // for init_error
#include "Export.hh"      // for GXPP_API
#include "Plane.hh"       // for Plane
#include "Widget.hh"      // for Widget

namespace gxpp {

class GXPP_API MultiSelector : public Widget {
 public:
  static const gxmultiselector_options default_options;  // all zero

  // Throws as Selector's constructor does.
  explicit MultiSelector(Plane* plane, const gxmultiselector_options* opts = nullptr)
      : Widget(checked_owner(plane)) {
    const PlaneCount pc(plane);
    multiselector = gxmultiselector_create(plane->to_gxplane(), opts ? opts : &default_options);
    if (multiselector == nullptr) {
      settle_failed(plane, pc);
      throw init_error("Glyphane failed to create a new gxmultiselector");
    }
    take_plane_ownership(plane);
  }
  MultiSelector(const MultiSelector&) = delete;
  MultiSelector& operator=(const MultiSelector&) = delete;
  MultiSelector(MultiSelector&& other) noexcept
      : Widget(other), multiselector(other.multiselector) {
    other.multiselector = nullptr;
  }
  MultiSelector& operator=(MultiSelector&& other) noexcept {
    if (this != &other) {
      destroy();
      Widget::operator=(other);
      multiselector = other.multiselector;
      other.multiselector = nullptr;
    }
    return *this;
  }
  ~MultiSelector() { destroy(); }

  bool is_valid() const noexcept { return multiselector != nullptr; }
  operator gxmultiselector*() const noexcept { return multiselector; }

  bool offer_input(const gxinput* ni) const noexcept {
    return multiselector && gxmultiselector_offer_input(multiselector, ni);
  }
  int get_selected(bool* selected, unsigned count) const noexcept {
    return multiselector ? gxmultiselector_selected(multiselector, selected, count) : -1;
  }
  const char* previtem() const noexcept {
    return multiselector ? gxmultiselector_previtem(multiselector) : nullptr;
  }
  const char* nextitem() const noexcept {
    return multiselector ? gxmultiselector_nextitem(multiselector) : nullptr;
  }
  // The view of the multiselector's plane.
  Plane* get_plane() const;

 private:
  void destroy() noexcept {
    if (multiselector != nullptr && is_current()) {
      forget_plane(gxmultiselector_plane(multiselector));
      gxmultiselector_destroy(multiselector);
    }
    multiselector = nullptr;
  }

  gxmultiselector* multiselector = nullptr;  // null after a move
};

}  // namespace gxpp
