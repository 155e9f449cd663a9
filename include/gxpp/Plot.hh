// Plot.hh: the unsigned and floating-point plots, each owning its native plot, which took the
// caller's plane. Move-only.
#pragma once

#include <glyphane/glyphane.h>  // for gxuplot, gxdplot and their calls

#include <cstdint>  // for uint64_t

#include "Exceptions.hh"  // for init_error
#include "Export.hh"      // for GXPP_API
#include "Plane.hh"       // for Plane
#include "Widget.hh"      // for Widget

namespace gxpp {

// The native calls of one kind of plot.
template <class TPlot, class TCoord>
struct PlotCalls;

template <>
struct PlotCalls<gxuplot, uint64_t> {
  static gxuplot* create(gxplane* n, const gxplot_options* o, uint64_t miny, uint64_t maxy) {
    return gxuplot_create(n, o, miny, maxy);
  }
  static int add(gxuplot* p, uint64_t x, uint64_t y) { return gxuplot_add_sample(p, x, y); }
  static int set(gxuplot* p, uint64_t x, uint64_t y) { return gxuplot_set_sample(p, x, y); }
  static int sample(const gxuplot* p, uint64_t x, uint64_t* y) { return gxuplot_sample(p, x, y); }
  static gxplane* plane(gxuplot* p) { return gxuplot_plane(p); }
  static void destroy(gxuplot* p) { gxuplot_destroy(p); }
  static constexpr const char* failure = "Glyphane failed to create a new gxuplot";
};

template <>
struct PlotCalls<gxdplot, double> {
  static gxdplot* create(gxplane* n, const gxplot_options* o, double miny, double maxy) {
    return gxdplot_create(n, o, miny, maxy);
  }
  static int add(gxdplot* p, uint64_t x, double y) { return gxdplot_add_sample(p, x, y); }
  static int set(gxdplot* p, uint64_t x, double y) { return gxdplot_set_sample(p, x, y); }
  static int sample(const gxdplot* p, uint64_t x, double* y) { return gxdplot_sample(p, x, y); }
  static gxplane* plane(gxdplot* p) { return gxdplot_plane(p); }
  static void destroy(gxdplot* p) { gxdplot_destroy(p); }
  static constexpr const char* failure = "Glyphane failed to create a new gxdplot";
};

template <class TPlot, class TCoord>
class PlotBase : public Widget {
  using Calls = PlotCalls<TPlot, TCoord>;

 public:
  PlotBase(const PlotBase&) = delete;
  PlotBase& operator=(const PlotBase&) = delete;
  PlotBase(PlotBase&& other) noexcept : Widget(other), plot(other.plot) { other.plot = nullptr; }
  PlotBase& operator=(PlotBase&& other) noexcept {
    if (this != &other) {
      destroy();
      Widget::operator=(other);
      plot = other.plot;
      other.plot = nullptr;
    }
    return *this;
  }
  ~PlotBase() { destroy(); }

  bool is_valid() const noexcept { return plot != nullptr; }
  bool add_sample(uint64_t x, TCoord y) const noexcept {
    return plot && Calls::add(plot, x, y) == 0;
  }
  bool set_sample(uint64_t x, TCoord y) const noexcept {
    return plot && Calls::set(plot, x, y) == 0;
  }
  bool sample(uint64_t x, TCoord* y) const noexcept {
    return plot && Calls::sample(plot, x, y) == 0;
  }
  TPlot* get_plot() const noexcept { return plot; }

 protected:
  // Throws invalid_argument for a null or taken plane, init_error when the native plot cannot
  // be made (the plane then stays the caller's unless the plot destroyed it).
  PlotBase(Plane* plane, const gxplot_options* opts, TCoord miny, TCoord maxy)
      : Widget(checked_owner(plane)) {
    const PlaneCount pc(plane);
    plot = Calls::create(plane->to_gxplane(), opts, miny, maxy);
    if (plot == nullptr) {
      settle_failed(plane, pc);
      throw init_error(Calls::failure);
    }
    take_plane_ownership(plane);
  }
  gxplane* native_plane() const noexcept { return plot ? Calls::plane(plot) : nullptr; }

 private:
  void destroy() noexcept {
    if (plot != nullptr && is_current()) {
      forget_plane(Calls::plane(plot));
      Calls::destroy(plot);
    }
    plot = nullptr;
  }

  TPlot* plot = nullptr;  // null after a move
};

class GXPP_API PlotU : public PlotBase<gxuplot, uint64_t> {
 public:
  static const gxplot_options default_options;  // a 1x1 grid, an empty title

  explicit PlotU(Plane* plane, const gxplot_options* opts = nullptr, uint64_t miny = 0,
                 uint64_t maxy = 0)
      : PlotBase(plane, opts ? opts : &default_options, miny, maxy) {}
  // The view of the plot's plane.
  Plane* get_plane() const;
};

class GXPP_API PlotD : public PlotBase<gxdplot, double> {
 public:
  static const gxplot_options default_options;  // a 1x1 grid, an empty title

  explicit PlotD(Plane* plane, const gxplot_options* opts = nullptr, double miny = 0,
                 double maxy = 0)
      : PlotBase(plane, opts ? opts : &default_options, miny, maxy) {}
  // The view of the plot's plane.
  Plane* get_plane() const;
};

}  // namespace gxpp
