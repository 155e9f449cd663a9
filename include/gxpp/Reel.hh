// Reel.hh: a reel that owns its native reel, which took the caller's plane. Move-only.
#pragma once

#include <glyphane/glyphane.h>  // for gxreel and its calls

#include "Export.hh"  // for GXPP_API
#include "Plane.hh"   // for Plane
#include "Tablet.hh"  // for GxTablet
#include "Widget.hh"  // for Widget

namespace gxpp {

class GXPP_API GxReel : public Widget {
 public:
  static const gxreel_options default_options;  // no reel border (bordermask 0xf)

  // A reel on plane, which it takes. Throws invalid_argument for a null or taken plane and
  // init_error "Glyphane failed to create a new gxreel" (the plane then stays the caller's
  // unless the native reel destroyed it).
  explicit GxReel(Plane* plane, const gxreel_options* popts = nullptr);
  GxReel(const GxReel&) = delete;
  GxReel& operator=(const GxReel&) = delete;
  GxReel(GxReel&& other) noexcept : Widget(other), reel(other.reel) { other.reel = nullptr; }
  GxReel& operator=(GxReel&& other) noexcept {
    if (this != &other) {
      destroy();
      Widget::operator=(other);
      reel = other.reel;
      other.reel = nullptr;
    }
    return *this;
  }
  ~GxReel() { destroy(); }

  bool is_valid() const noexcept { return reel != nullptr; }
  operator gxreel*() const noexcept { return reel; }

  GxTablet* add(GxTablet* after, GxTablet* before, tabletcb cb, void* opaque = nullptr) {
    return reel ? wrap_new(gxreel_add(reel, after ? after->get_tablet() : nullptr,
                                      before ? before->get_tablet() : nullptr, cb, opaque))
                : nullptr;
  }
  // Deletes the tablet; its wrapper is freed too.
  int del(GxTablet* t) noexcept {
    if (reel == nullptr || t == nullptr) {
      return -1;
    }
    const int r = gxreel_del(reel, t->get_tablet());
    if (r == 0) {
      GxTablet::forget(t);
    }
    return r;
  }
  int get_tabletcount() const noexcept { return reel ? gxreel_tabletcount(reel) : -1; }
  int redraw() const noexcept { return reel ? gxreel_redraw(reel) : -1; }
  GxTablet* get_focused() { return reel ? wrap(gxreel_focused(reel)) : nullptr; }
  GxTablet* next() { return reel ? wrap(gxreel_next(reel)) : nullptr; }
  GxTablet* prev() { return reel ? wrap(gxreel_prev(reel)) : nullptr; }
  bool offer_input(const gxinput* ni) const noexcept {
    return reel && gxreel_offer_input(reel, ni);
  }
  // The view of the reel's plane.
  Plane* get_plane() const;
  // The wrapper of one of this reel's native tablets.
  GxTablet* get_tablet(gxtablet* t) { return wrap(t); }

 private:
  GxTablet* wrap(gxtablet* t) { return GxTablet::map_tablet(t, gx, reel); }
  GxTablet* wrap_new(gxtablet* t) { return t ? GxTablet::map_fresh(t, gx, reel) : nullptr; }
  void destroy() noexcept;

  gxreel* reel = nullptr;  // null after a move
};

}  // namespace gxpp
