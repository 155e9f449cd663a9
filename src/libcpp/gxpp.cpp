// gxpp.cpp: what the C++ bindings keep in one place per process: the context singleton and
// its runs, the wrapper maps, the exception classes, the default option records, context
// start-up and stop, the reel's constructor and the widgets' plane accessors.
#include "gxpp/Gxpp.hh"
#ifdef GX_HAVE_PLOTS
#include "gxpp/Plot.hh"
#endif

#include <glyphane/glyphane.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "gxstart.h"

namespace gxpp {

namespace {

// Runs are numbered from 1; Root::live_run holds the running one's.
std::atomic<uint64_t> last_run{0};

}  // namespace

// ==== exceptions: their key functions, so typeinfo lives here ====

init_error::~init_error() = default;
invalid_state_error::~invalid_state_error() = default;
invalid_argument::~invalid_argument() = default;

// ==== shared records ====

const char* const Root::gxpp_invalid_state_message =
    "glyphane++ is in an invalid state (already stopped?)";
// Zero means that no context is running. Since runs count from 1, an object whose run is 0 never
// matches a live one.
std::atomic<uint64_t> Root::live_run{0};
// Goes up when a context starts, when one ends and when drop_planes destroys planes. Root copies
// it at construction, so an object made before such an event carries a lower number than the
// current one.
std::atomic<uint64_t> Root::plane_generation{1};

// Constant-initialised, so that a program's own static objects may use them.
constinit const glyphane_options Glyphane::default_glyphane_options = {
    nullptr, GXLOGLEVEL_SILENT, 0, 0, 0, 0, 0};
std::atomic<Glyphane*> Glyphane::_instance{nullptr};
std::mutex Glyphane::init_mutex;

// A pointer made on first use, not a map object: it is null before any dynamic initialisation
// runs, so static objects may reach the map in any order. Every function here checks it for null
// under the mutex.
std::map<gxplane*, Plane*>* Plane::plane_map = nullptr;
std::mutex Plane::plane_map_mutex;
std::map<gxtablet*, GxTablet*>* GxTablet::tablet_map = nullptr;
std::mutex GxTablet::tablet_map_mutex;

constinit const gxreel_options GxReel::default_options = {
    GXBOX_NO_TOP | GXBOX_NO_RIGHT | GXBOX_NO_BOTTOM | GXBOX_NO_LEFT, 0, 0, 0, 0, 0};
const gxmenu_options Menu::default_options{};
const gxselector_options Selector::default_options{};
const gxmultiselector_options MultiSelector::default_options{};
const gxfdplane_options FDPlane::default_options{};
const gxsubproc_options Subproc::default_options{};

// ==== Root ====

Root::Root(Glyphane* owner) noexcept
    : gx(owner), run(owner ? owner->run : 0), generation(plane_generation.load()) {}

// An object with an owner is tied to that owner's run, while one without falls back on the
// singleton. Example: a plane made in run 1 throws once live_run is 0, and still throws when a
// second context has set it to 2.
glyphane* Root::get_glyphane() const {
  if (gx != nullptr) {
    // The owner may be gone: only its run number, taken while it lived, is read.
    if (run == 0 || run != live_run.load()) {
      throw invalid_state_error(gxpp_invalid_state_message);
    }
    return gx->gx;
  }
  const Glyphane* inst = Glyphane::_instance.load();
  if (inst == nullptr) {
    throw invalid_state_error("Glyphane instance not found.");
  }
  if (inst->gx == nullptr) {
    throw invalid_state_error(gxpp_invalid_state_message);
  }
  return inst->gx;
}

// Makes the same tests as get_glyphane, but answers instead of throwing. A missing singleton
// counts as stopped.
bool Root::is_glyphane_stopped() const noexcept {
  if (gx != nullptr) {
    return run == 0 || run != live_run.load();
  }
  const Glyphane* inst = Glyphane::_instance.load();
  return inst == nullptr || inst->gx == nullptr;
}

// ==== Glyphane ====

Glyphane::Glyphane(const glyphane_options& nopts, FILE* fp) : Root(nullptr) {
  const std::lock_guard<std::mutex> lock(init_mutex);
  // One live context: the core would refuse a second start, and the singleton and the
  // wrapper maps describe one run at a time.
  if (live_run.load() != 0) {
    // Throwing from the constructor means the destructor won't run for this object, so the running
    // context and the singleton stay untouched.
    throw init_error("glyphane failed to initialize");
  }
  gx = gx_start_context(&nopts, fp);
  if (gx == nullptr) {
    throw init_error("glyphane failed to initialize");
  }
  run = ++last_run;
  ++plane_generation;
  // Published after gx and run are set, because get_glyphane follows the owner's gx as soon as the
  // run numbers agree.
  live_run.store(run);
  Glyphane* none = nullptr;
  // Takes the singleton slot only if it is empty. The exchange needs a variable for the expected
  // value, as it overwrites it on failure.
  _instance.compare_exchange_strong(none, this);
}

Glyphane::~Glyphane() {
  bool stopped = false;
  {
    const std::lock_guard<std::mutex> lock(init_mutex);
    // After an earlier stop() gx is null, so the native stop and forget_run are not repeated.
    if (gx != nullptr) {
      glyphane_stop(gx);
      gx = nullptr;
      stopped = true;
    }
    Glyphane* self = this;
    // Clears the slot only if it still names this object, so destroying an old Glyphane can't
    // unregister a newer one.
    _instance.compare_exchange_strong(self, nullptr);
  }
  // The maps' mutexes are never taken while init_mutex is held.
  if (stopped) {
    forget_run();
  }
}

bool Glyphane::stop() {
  if (gx == nullptr) {
    throw invalid_state_error(gxpp_invalid_state_message);
  }
  const int r = glyphane_stop(gx);
  // Cleared whatever the native stop returned: a failed stop gives false but can't be retried, as
  // a second call throws.
  gx = nullptr;
  forget_run();
  const std::lock_guard<std::mutex> lock(init_mutex);
  Glyphane* self = this;
  _instance.compare_exchange_strong(self, nullptr);
  return r == 0;
}

// Ends the run for everything tied to it. The comparison keeps a context from zeroing the number
// of another run. A null argument to either drop_entries empties that whole map.
void Glyphane::forget_run() noexcept {
  if (live_run.load() == run) {
    live_run.store(0);
  }
  ++plane_generation;
  Plane::drop_entries(nullptr);
  GxTablet::drop_entries(nullptr);
}

void Glyphane::drop_planes() {
  glyphane* nc = handle();
  glyphane_drop_planes(nc);
  ++plane_generation;
  // The standard plane outlives the others, so its wrapper stays mapped and pointers to it remain
  // good. Tablet wrappers are all deleted.
  Plane::drop_entries(glyphane_stdplane(nc));
  GxTablet::drop_entries(nullptr);
}

Plane* Glyphane::get_top() { return Plane::map_plane(glyphane_top(handle())); }

Plane* Glyphane::get_bottom() { return Plane::map_plane(glyphane_bottom(handle())); }

// ==== the plane map ====

Plane* Plane::map_plane(gxplane* native, Plane* assoc) {
  if (native == nullptr) {
    return nullptr;
  }
  // Held from lookup to insertion, so two threads asking for the same plane get the same wrapper.
  const std::lock_guard<std::mutex> lock(plane_map_mutex);
  if (plane_map == nullptr) {
    plane_map = new std::map<gxplane*, Plane*>;
  }
  const auto it = plane_map->find(native);
  // An existing entry wins, even over a different assoc.
  if (it != plane_map->end()) {
    return it->second;
  }
  Plane* p = assoc;
  if (p == nullptr) {
    p = new Plane(native, nullptr);
    // Marks the wrapper as the map's to delete. Wrappers passed in as assoc belong to their maker,
    // and forget and drop_entries only clear their plane pointer.
    p->made_by_map = true;
  }
  plane_map->emplace(native, p);
  return p;
}

// For a plane just created. The core may reuse a freed plane's address, so an entry already there
// describes the old plane and must be replaced, where map_plane would return it.
void Plane::map_fresh(gxplane* native, Plane* p) {
  Plane* stale = nullptr;
  {
    const std::lock_guard<std::mutex> lock(plane_map_mutex);
    if (plane_map == nullptr) {
      plane_map = new std::map<gxplane*, Plane*>;
    }
    Plane*& entry = (*plane_map)[native];
    if (entry != nullptr && entry != p) {
      // A plane destroyed behind the bindings' back left this entry; its wrapper's plane
      // is no longer there to use.
      if (entry->made_by_map) {
        stale = entry;
      } else {
        entry->plane = nullptr;
        entry->owns = false;
      }
    }
    entry = p;
  }
  // Deleted after unlocking, since destruction unmaps and the mutex is not recursive. The entry
  // now names p, so unmap_plane leaves it alone.
  delete stale;
}

void Plane::unmap_plane(Plane* p) noexcept {
  if (p == nullptr || p->plane == nullptr) {
    return;
  }
  const std::lock_guard<std::mutex> lock(plane_map_mutex);
  if (plane_map == nullptr) {
    return;
  }
  const auto it = plane_map->find(p->plane);
  // The address may have been given to another wrapper since, and that entry must survive.
  if (it != plane_map->end() && it->second == p) {
    plane_map->erase(it);
  }
}

// Changes the map entry alone, and only while it still names from. The plane pointers inside both
// wrappers are left to the caller.
void Plane::repoint(gxplane* native, Plane* from, Plane* to) noexcept {
  if (native == nullptr) {
    return;
  }
  const std::lock_guard<std::mutex> lock(plane_map_mutex);
  if (plane_map == nullptr) {
    return;
  }
  const auto it = plane_map->find(native);
  if (it != plane_map->end() && it->second == from) {
    it->second = to;
  }
}

void Plane::forget(gxplane* native) noexcept {
  if (native == nullptr) {
    return;
  }
  Plane* made = nullptr;
  {
    const std::lock_guard<std::mutex> lock(plane_map_mutex);
    if (plane_map == nullptr) {
      return;
    }
    const auto it = plane_map->find(native);
    if (it == plane_map->end()) {
      return;
    }
    Plane* w = it->second;
    plane_map->erase(it);
    w->plane = nullptr;  // the native plane is gone: the wrapper's members fail from now on
    w->owns = false;
    if (w->made_by_map) {
      made = w;
    }
  }
  delete made;  // outside the lock: destruction unmaps
}

void Plane::drop_entries(const gxplane* keep) noexcept {
  // Collects the wrappers to delete after the lock is released, because their destruction takes
  // the same mutex.
  std::vector<Plane*> made;
  {
    const std::lock_guard<std::mutex> lock(plane_map_mutex);
    if (plane_map == nullptr) {
      return;
    }
    for (auto it = plane_map->begin(); it != plane_map->end();) {
      // map_plane never stores a null key, so a null keep spares none of its entries.
      if (it->first == keep) {
        ++it;
        continue;
      }
      Plane* w = it->second;
      w->plane = nullptr;
      w->owns = false;
      if (w->made_by_map) {
        try {
          made.push_back(w);
        } catch (...) {
          // Out of memory: the wrapper is forgotten unfreed rather than freed twice.
        }
      }
      it = plane_map->erase(it);
    }
  }
  for (Plane* w : made) {
    delete w;
  }
}

GxReel* Plane::gxreel_create(const gxreel_options* opts) { return new GxReel(this, opts); }

// ==== the tablet map ====

GxTablet* GxTablet::map_tablet(gxtablet* t, Glyphane* owner, const gxreel* reel) {
  if (t == nullptr) {
    return nullptr;
  }
  const std::lock_guard<std::mutex> lock(tablet_map_mutex);
  if (tablet_map == nullptr) {
    tablet_map = new std::map<gxtablet*, GxTablet*>;
  }
  const auto it = tablet_map->find(t);
  if (it != tablet_map->end()) {
    // The wrapper found keeps the owner and reel it was first made with; the arguments are
    // ignored.
    return it->second;
  }
  GxTablet* w = new GxTablet(t, owner, reel);
  tablet_map->emplace(t, w);
  return w;
}

// Makes a new wrapper each time and deletes the one it displaces, so earlier pointers to that
// wrapper become invalid.
GxTablet* GxTablet::map_fresh(gxtablet* t, Glyphane* owner, const gxreel* reel) {
  GxTablet* w = new GxTablet(t, owner, reel);
  GxTablet* stale = nullptr;
  {
    const std::lock_guard<std::mutex> lock(tablet_map_mutex);
    if (tablet_map == nullptr) {
      tablet_map = new std::map<gxtablet*, GxTablet*>;
    }
    GxTablet*& entry = (*tablet_map)[t];
    stale = entry;
    entry = w;
  }
  delete stale;
  return w;
}

void GxTablet::unmap_tablet(GxTablet* t) noexcept {
  if (t == nullptr) {
    return;
  }
  const std::lock_guard<std::mutex> lock(tablet_map_mutex);
  if (tablet_map == nullptr) {
    return;
  }
  const auto it = tablet_map->find(t->_tablet);
  if (it != tablet_map->end() && it->second == t) {
    tablet_map->erase(it);
  }
}

void GxTablet::forget(GxTablet* t) noexcept {
  unmap_tablet(t);
  delete t;
}

void GxTablet::drop_entries(const gxreel* reel) noexcept {
  std::vector<GxTablet*> gone;
  {
    const std::lock_guard<std::mutex> lock(tablet_map_mutex);
    if (tablet_map == nullptr) {
      return;
    }
    for (auto it = tablet_map->begin(); it != tablet_map->end();) {
      // With a reel given, only wrappers recorded for it go; with null, all do.
      if (reel != nullptr && it->second->reel != reel) {
        ++it;
        continue;
      }
      try {
        gone.push_back(it->second);
      } catch (...) {
        // Out of memory: the wrapper is forgotten unfreed rather than freed twice.
      }
      it = tablet_map->erase(it);
    }
  }
  for (GxTablet* t : gone) {
    delete t;
  }
}

Plane* GxTablet::get_plane() const { return Plane::map_plane(gxtablet_plane(_tablet)); }

// ==== widgets ====

GxReel::GxReel(Plane* plane, const gxreel_options* popts)
    : Widget(Utilities::get_glyphane_cpp(plane)) {
  // The base class is initialised before this test, which works because get_glyphane_cpp accepts a
  // null plane.
  if (plane == nullptr) {
    throw invalid_argument("'plane' must be a valid pointer");
  }
  ensure_valid_plane(plane);
  // Taken before the native call, so that settle_failed has the earlier state to work from if
  // creation fails.
  const PlaneCount pc(plane);
  reel = gxreel_create(plane->to_gxplane(), popts ? popts : &default_options);
  if (reel == nullptr) {
    settle_failed(plane, pc);
    throw init_error("Glyphane failed to create a new gxreel");
  }
  // Reached only on success: a failed constructor doesn't take the plane over this way.
  take_plane_ownership(plane);
}

void GxReel::destroy() noexcept {
  if (reel != nullptr && is_current()) {
    GxTablet::drop_entries(reel);
    // The reel has to be asked for its plane while it still exists, so both wrapper clean-ups come
    // before gxreel_destroy.
    forget_plane(gxreel_plane(reel));
    gxreel_destroy(reel);
  }
  // Cleared even when the native call was skipped, so a second destroy() does nothing and
  // get_plane returns null.
  reel = nullptr;
}

Plane* GxReel::get_plane() const { return reel ? Plane::map_plane(gxreel_plane(reel)) : nullptr; }

void Menu::destroy() noexcept {
  if (menu != nullptr && is_current()) {
    // Unmaps the plane's wrapper first, since gxmenu_plane needs a live menu.
    Plane::forget(gxmenu_plane(menu));
    gxmenu_destroy(menu);
  }
  menu = nullptr;
}

Plane* Menu::get_plane() const { return menu ? Plane::map_plane(gxmenu_plane(menu)) : nullptr; }

Plane* Selector::get_plane() const {
  return selector ? Plane::map_plane(gxselector_plane(selector)) : nullptr;
}

Plane* MultiSelector::get_plane() const {
  return multiselector ? Plane::map_plane(gxmultiselector_plane(multiselector)) : nullptr;
}

#ifdef GX_HAVE_PLOTS
namespace {
// Must be constexpr: the constinit records below accept only a constant initialiser.
constexpr gxplot_options plot_defaults() {
  gxplot_options o{};
  o.gridtype = GXBLIT_1x1;
  o.title = "";
  return o;
}
}  // namespace

constinit const gxplot_options PlotU::default_options = plot_defaults();
constinit const gxplot_options PlotD::default_options = plot_defaults();

Plane* PlotU::get_plane() const { return Plane::map_plane(native_plane()); }
Plane* PlotD::get_plane() const { return Plane::map_plane(native_plane()); }
#endif

// ==== Utilities ====

gxplane* Utilities::to_gxplane(const Plane* plane) noexcept {
  return plane ? plane->plane : nullptr;
}

// Null for a null object and also for one made without an owner. The run is not checked, so the
// result may be a context that has stopped.
Glyphane* Utilities::get_glyphane_cpp(const Root* obj) noexcept { return obj ? obj->gx : nullptr; }

Glyphane* Utilities::get_glyphane_cpp(const Plane* plane) noexcept {
  return plane ? plane->gx : nullptr;
}

}  // namespace gxpp
