// Selector.hh: a selector that owns its native selector, which took the caller's plane.
// Move-only.
#pragma once

#include <glyphane/glyphane.h>  // for gxselector and its calls

#include "Exceptions.hh"  // for init_error
#include "Export.hh"      // for GXPP_API
#include "Plane.hh"       // for Plane
#include "Widget.hh"      // for Widget

namespace gxpp {

class GXPP_API Selector : public Widget {
 public:
  static const gxselector_options default_options;  // all zero

  // Throws invalid_argument for a null or taken plane, init_error when the native selector
  // cannot be made (the plane then stays the caller's unless the selector destroyed it).
  explicit Selector(Plane* plane, const gxselector_options* opts = nullptr)
      : Widget(checked_owner(plane)) {
    const PlaneCount pc(plane);
    selector = gxselector_create(plane->to_gxplane(), opts ? opts : &default_options);
    if (selector == nullptr) {
      settle_failed(plane, pc);
      throw init_error("Glyphane failed to create a new gxselector");
    }
    take_plane_ownership(plane);
  }
  Selector(const Selector&) = delete;
  Selector& operator=(const Selector&) = delete;
  Selector(Selector&& other) noexcept : Widget(other), selector(other.selector) {
    other.selector = nullptr;
  }
  Selector& operator=(Selector&& other) noexcept {
    if (this != &other) {
      destroy();
      Widget::operator=(other);
      selector = other.selector;
      other.selector = nullptr;
    }
    return *this;
  }
  ~Selector() { destroy(); }

  bool is_valid() const noexcept { return selector != nullptr; }
  operator gxselector*() const noexcept { return selector; }

  int additem(const gxselector_item* item) const noexcept {
    return selector ? gxselector_additem(selector, item) : -1;
  }
  int delitem(const char* item) const noexcept {
    return selector ? gxselector_delitem(selector, item) : -1;
  }
  const char* previtem() const noexcept {
    return selector ? gxselector_previtem(selector) : nullptr;
  }
  const char* nextitem() const noexcept {
    return selector ? gxselector_nextitem(selector) : nullptr;
  }
  const char* get_selected() const noexcept {
    return selector ? gxselector_selected(selector) : nullptr;
  }
  bool offer_input(const gxinput* ni) const noexcept {
    return selector && gxselector_offer_input(selector, ni);
  }
  // The view of the selector's plane.
  Plane* get_plane() const;

 private:
  void destroy() noexcept {
    if (selector != nullptr && is_current()) {
      forget_plane(gxselector_plane(selector));
      gxselector_destroy(selector, nullptr);
    }
    selector = nullptr;
  }

  gxselector* selector = nullptr;  // null after a move
};

}  // namespace gxpp
