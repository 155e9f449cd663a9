// Menu.hh: a menu bar that owns its native menu (on a child plane it makes of the parent).
// Move-only.
#pragma once

#include <glyphane/glyphane.h>  // for gxmenu and its calls

#include "Exceptions.hh"  // for init_error, invalid_argument
#include "Export.hh"      // for GXPP_API
#include "Plane.hh"       // for Plane
#include "Root.hh"        // for Root
#include "Utilities.hh"   // for Utilities

namespace gxpp {

class GXPP_API Menu : public Root {
 public:
  static const gxmenu_options default_options;  // all zero

  // Throws invalid_argument for a null or taken parent, init_error when the native menu
  // cannot be made (no sections, bad text).
  explicit Menu(Plane* parent, const gxmenu_options* opts = nullptr)
      : Root(Utilities::get_glyphane_cpp(parent)) {
    if (parent == nullptr || !parent->is_valid()) {
      throw invalid_argument("'parent' must be a valid pointer");
    }
    menu = gxmenu_create(parent->to_gxplane(), opts ? opts : &default_options);
    if (menu == nullptr) {
      throw init_error("Glyphane failed to create a new gxmenu");
    }
  }
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;
  Menu(Menu&& other) noexcept : Root(other), menu(other.menu) { other.menu = nullptr; }
  Menu& operator=(Menu&& other) noexcept {
    if (this != &other) {
      destroy();
      Root::operator=(other);
      menu = other.menu;
      other.menu = nullptr;
    }
    return *this;
  }
  ~Menu() { destroy(); }

  bool is_valid() const noexcept { return menu != nullptr; }
  operator gxmenu*() const noexcept { return menu; }

  int unroll(int sectionidx) const noexcept { return menu ? gxmenu_unroll(menu, sectionidx) : -1; }
  int rollup() const noexcept { return menu ? gxmenu_rollup(menu) : -1; }
  int nextsection() const noexcept { return menu ? gxmenu_nextsection(menu) : -1; }
  int prevsection() const noexcept { return menu ? gxmenu_prevsection(menu) : -1; }
  int nextitem() const noexcept { return menu ? gxmenu_nextitem(menu) : -1; }
  int previtem() const noexcept { return menu ? gxmenu_previtem(menu) : -1; }
  int item_set_status(const char* section, const char* item, bool enabled) const noexcept {
    return menu ? gxmenu_item_set_status(menu, section, item, enabled) : -1;
  }
  const char* get_selected(gxinput* ni = nullptr) const noexcept {
    return menu ? gxmenu_selected(menu, ni) : nullptr;
  }
  const char* get_mouse_selected(const gxinput* click, gxinput* ni = nullptr) const noexcept {
    return menu ? gxmenu_mouse_selected(menu, click, ni) : nullptr;
  }
  bool offer_input(const gxinput* ni) const noexcept {
    return menu && gxmenu_offer_input(menu, ni);
  }
  // The view of the menu's plane.
  Plane* get_plane() const;

 private:
  void destroy() noexcept;

  gxmenu* menu = nullptr;  // null after a move
};

}  // namespace gxpp
