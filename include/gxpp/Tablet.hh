// Tablet.hh: a view of one tablet of a reel. The bindings make these (map_tablet) and free
// them when the tablet is deleted, its reel destroyed, or its context stops.
#pragma once

#include <glyphane/glyphane.h>  // for gxtablet, gxreel

#include <map>    // for std::map
#include <mutex>  // for std::mutex

#include "Exceptions.hh"  // for invalid_argument
#include "Export.hh"      // for GXPP_API
#include "Plane.hh"       // for Plane
#include "Root.hh"        // for Root

namespace gxpp {

class GXPP_API GxTablet : public Root {
 public:
  // Throws invalid_argument "'t' must be a valid pointer" for a null tablet.
  GxTablet(gxtablet* t, Glyphane* owner, const gxreel* reel = nullptr)
      : Root(owner), _tablet(t), reel(reel) {
    if (t == nullptr) {
      throw invalid_argument("'t' must be a valid pointer");
    }
  }
  GxTablet(const GxTablet&) = delete;
  GxTablet& operator=(const GxTablet&) = delete;
  // The bindings free the wrappers they made; one made by the caller is the caller's.
  ~GxTablet() { unmap_tablet(this); }

  operator gxtablet*() const noexcept { return _tablet; }
  gxtablet* get_tablet() const noexcept { return _tablet; }
  void* get_userptr() const noexcept { return gxtablet_userptr(_tablet); }
  // The view of the tablet's plane; null while the tablet is not drawn.
  Plane* get_plane() const;

  // The wrapper of a native tablet (made on a miss, for reel); null for null.
  static GxTablet* map_tablet(gxtablet* t, Glyphane* owner, const gxreel* reel = nullptr);
  // Removes the entry of the wrapper's tablet, when it names this wrapper.
  static void unmap_tablet(GxTablet* t) noexcept;

  static std::map<gxtablet*, GxTablet*>* tablet_map;  // made on the first lookup, never freed
  static std::mutex tablet_map_mutex;

 private:
  friend class GxReel;
  friend class Glyphane;

  // The wrapper of a tablet just added: an entry found there is stale.
  static GxTablet* map_fresh(gxtablet* t, Glyphane* owner, const gxreel* reel);
  // Removes and frees t's entry (the tablet was deleted).
  static void forget(GxTablet* t) noexcept;
  // Removes and frees every entry of reel (null: of every reel).
  static void drop_entries(const gxreel* reel) noexcept;

  gxtablet* _tablet;
  const gxreel* reel;  // the reel it belongs to; null when not known
};

}  // namespace gxpp
