// Root.hh: what every wrapper shares: its owning context object, and the run and plane
// generation it was made in, so that an owner outliving its context never touches it.
#pragma once

#include <glyphane/glyphane.h>  // for glyphane

#include <atomic>   // for std::atomic
#include <cstdint>  // for uint64_t

#include "Exceptions.hh"  // for invalid_state_error (thrown by get_glyphane)
#include "Export.hh"      // for GXPP_API

namespace gxpp {

class Glyphane;

class GXPP_API Root {
 public:
  // "glyphane++ is in an invalid state (already stopped?)"
  static const char* const gxpp_invalid_state_message;

  // The run of the context object that is running now; 0 when none is.
  static std::atomic<uint64_t> live_run;
  // Changes whenever the native planes may have gone: a context starts or stops, or
  // drop_planes runs. An owner made in another generation destroys nothing.
  static std::atomic<uint64_t> plane_generation;

 protected:
  // owner null: the singleton serves this object.
  explicit Root(Glyphane* owner) noexcept;
  Root(const Root&) noexcept = default;
  Root& operator=(const Root&) noexcept = default;
  ~Root() = default;

  // The native context: the owner's, or the singleton's. Throws invalid_state_error when
  // the owner (or the singleton) has stopped or is gone, or there is none.
  glyphane* get_glyphane() const;
  // The owner (or, without one, the singleton) has stopped; true with neither.
  bool is_glyphane_stopped() const noexcept;
  // Made in the current plane generation: the native objects it made still live.
  bool is_current() const noexcept { return generation == plane_generation.load(); }

  Glyphane* gx = nullptr;  // the owning context object; null: the singleton
  uint64_t run = 0;        // the owner's run when this was made; 0: no owner
  uint64_t generation = 0;

  friend class Utilities;
};

}  // namespace gxpp
