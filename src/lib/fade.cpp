// fade.cpp: fades and pulses: a plane's explicit colours scaled step by step down to black
// or up to a snapshot, each step timed against the fade's absolute start.
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>

#include "internal.h"

namespace {

// The colour state of a channel: not-default bit, palette bit and the 24 colour bits. The
// rest (alpha, the blitter's marks) belongs to the cell and survives every step.
constexpr uint32_t COLOUR_BITS =
    GXCHANNEL_NOTDEFAULT_BIT | GXCHANNEL_PALETTE_BIT | GXCHANNEL_RGB_MASK;

// A duration in nanoseconds: 0 for none or a negative one, saturated far in the future.
[[nodiscard]] uint64_t duration_ns(const timespec* ts) {
  if (ts == nullptr || ts->tv_sec < 0 || ts->tv_nsec < 0) {
    return 0;
  }
  uint64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(ts->tv_sec), uint64_t{NANOSECS_IN_SEC}, &ns) ||
      __builtin_add_overflow(ns, static_cast<uint64_t>(ts->tv_nsec), &ns)) {
    return UINT64_MAX;
  }
  return ns;
}

void take_max(unsigned* max, unsigned v) {
  if (v > *max) {
    *max = v;
  }
}

// Takes the plane's snapshot into ctx: every cell's channel pair row by row, then the base
// cell's, with the largest of each component; the step count and length follow from them.
// 0, or -1 when the snapshot cannot be allocated.
[[nodiscard]] int alloc_gxplane_palette(gxplane* n, gxfadectx* ctx, const timespec* ts) {
  ctx->rows = n->leny;
  ctx->cols = n->lenx;
  const uint64_t cells = uint64_t{ctx->rows} * ctx->cols;
  delete[] ctx->channels;
  ctx->channels = new (std::nothrow) uint64_t[cells + 1];
  if (ctx->channels == nullptr) {
    logerror("couldn't allocate a snapshot of %llu cells", static_cast<unsigned long long>(cells));
    return -1;
  }
  ctx->maxr = ctx->maxg = ctx->maxb = 0;
  ctx->maxbr = ctx->maxbg = ctx->maxbb = 0;
  uint64_t* snap = ctx->channels;
  for (unsigned y = 0; y < ctx->rows; ++y) {
    for (unsigned x = 0; x < ctx->cols; ++x) {
      *snap++ = plane_cell(n, y, x)->channels;
    }
  }
  *snap = n->basecell.channels;
  for (uint64_t i = 0; i <= cells; ++i) {
    const uint32_t fg = gxchannels_fchannel(ctx->channels[i]);
    const uint32_t bg = gxchannels_bchannel(ctx->channels[i]);
    take_max(&ctx->maxr, gxchannel_r(fg));
    take_max(&ctx->maxg, gxchannel_g(fg));
    take_max(&ctx->maxb, gxchannel_b(fg));
    take_max(&ctx->maxbr, gxchannel_r(bg));
    take_max(&ctx->maxbg, gxchannel_g(bg));
    take_max(&ctx->maxbb, gxchannel_b(bg));
  }
  unsigned maxsteps = 0;
  for (unsigned m : {ctx->maxr, ctx->maxg, ctx->maxb, ctx->maxbr, ctx->maxbg, ctx->maxbb}) {
    take_max(&maxsteps, m);
  }
  ctx->maxsteps = maxsteps == 0 ? 1 : static_cast<int>(maxsteps);
  const uint64_t step = duration_ns(ts) / static_cast<uint64_t>(ctx->maxsteps);
  ctx->nanosecs_step = step == 0 ? 1 : step;
  ctx->startns = monotonic_ns();
  return 0;
}

void fadectx_free(gxfadectx* ctx) {
  if (ctx != nullptr) {
    delete[] ctx->channels;
    delete ctx;
  }
}

using fadectx_ptr = std::unique_ptr<gxfadectx, decltype(&fadectx_free)>;

// A context with the plane's snapshot, when the terminal can show the steps at all: in RGB,
// or by reprogramming palette entries.
[[nodiscard]] gxfadectx* gxfadectx_setup_internal(gxplane* n, const timespec* ts) {
  const glyphane* gx = plane_context(n);
  if (gx == nullptr || !(gx->tcache.caps.rgb || gx->tcache.caps.can_change_colors)) {
    logerror("the terminal can't fade: no RGB and no palette changes");
    return nullptr;
  }
  fadectx_ptr ctx(new (std::nothrow) gxfadectx{}, &fadectx_free);
  if (ctx == nullptr || alloc_gxplane_palette(n, ctx.get(), ts) < 0) {
    return nullptr;
  }
  return ctx.release();
}

// A channel of a step: the snapshot's colour scaled by num / den as explicit RGB (a palette
// index counts as the RGB value of its bits), with the current channel's alpha and marks.
// The full scale of a fade-in's last step gives back the snapshot's own colour, so a palette
// index comes back as that index.
[[nodiscard]] uint32_t fade_channel(uint32_t cur, uint32_t snap, unsigned num, unsigned den) {
  if (num == den && gxchannel_palindex_p(snap)) {
    return (cur & ~COLOUR_BITS) | (snap & COLOUR_BITS);
  }
  const unsigned r = gxchannel_r(snap) * num / den;
  const unsigned g = gxchannel_g(snap) * num / den;
  const unsigned b = gxchannel_b(snap) * num / den;
  return (cur & ~COLOUR_BITS) | GXCHANNEL_NOTDEFAULT_BIT | (r << 16u) | (g << 8u) | b;
}

// Scales the explicit colours of a channel pair; default colours stay default.
void fade_pair(uint64_t* channels, uint64_t snap, unsigned num, unsigned den) {
  const uint32_t fg = gxchannels_fchannel(*channels);
  const uint32_t bg = gxchannels_bchannel(*channels);
  if (!gxchannel_default_p(fg)) {
    gxchannels_set_fchannel(channels, fade_channel(fg, gxchannels_fchannel(snap), num, den));
  }
  if (!gxchannel_default_p(bg)) {
    gxchannels_set_bchannel(channels, fade_channel(bg, gxchannels_bchannel(snap), num, den));
  }
}

// Scales every cell the plane and the snapshot both still have, and the base cell when asked.
void fade_plane(gxplane* n, const gxfadectx* ctx, unsigned num, bool base) {
  const auto den = static_cast<unsigned>(ctx->maxsteps);
  const unsigned rows = n->leny < ctx->rows ? n->leny : ctx->rows;
  const unsigned cols = n->lenx < ctx->cols ? n->lenx : ctx->cols;
  for (unsigned y = 0; y < rows; ++y) {
    for (unsigned x = 0; x < cols; ++x) {
      fade_pair(&plane_cell(n, y, x)->channels, ctx->channels[uint64_t{y} * ctx->cols + x], num,
                den);
    }
  }
  if (base) {
    plane_changed(n);
    fade_pair(&n->basecell.channels, ctx->channels[uint64_t{ctx->rows} * ctx->cols], num, den);
  }
}

// Renders and rasterizes the standard pile: 0, or -1 when either fails.
[[nodiscard]] int render_standard_pile(glyphane* gx) {
  if (gx == nullptr || gx->stdplane == nullptr) {
    return -1;
  }
  return glyphane_render(gx) != 0 ? -1 : 0;
}

// After step iter: the fader with the deadline of the next step, or the library's own render
// and a sleep until then.
[[nodiscard]] int fade_wait(gxplane* n, const gxfadectx* ctx, int iter, fadecb fader, void* curry) {
  uint64_t deadline = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(iter), ctx->nanosecs_step, &deadline) ||
      __builtin_add_overflow(deadline, ctx->startns, &deadline)) {
    deadline = UINT64_MAX;
  }
  const timespec ts = ns_to_timespec(deadline);
  glyphane* gx = plane_context(n);
  if (fader != nullptr) {
    return fader(gx, n, &ts, curry);
  }
  const int ret = render_standard_pile(gx);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
  return ret;
}

[[nodiscard]] bool fade_step_valid(const gxplane* n, const gxfadectx* ctx, int iter,
                                   const char* func) {
  if (n == nullptr || ctx == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid NULL plane or fade");
    return false;
  }
  if (iter < 1 || iter > ctx->maxsteps) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid step %d of %d", iter, ctx->maxsteps);
    return false;
  }
  return true;
}

// The step to run after step iter (0 before the first): the one whose time it is, so that
// steps whose time has passed are skipped; never one already run; and the last one, even
// when its time has passed too. Beyond maxsteps once the last has run.
[[nodiscard]] int next_step(const gxfadectx* ctx, int iter) {
  const uint64_t now = monotonic_ns();
  const uint64_t elapsed = now > ctx->startns ? now - ctx->startns : 0;
  const uint64_t due = elapsed / ctx->nanosecs_step + 1;
  const auto maxsteps = static_cast<uint64_t>(ctx->maxsteps);
  if (iter >= ctx->maxsteps) {
    return ctx->maxsteps + 1;
  }
  if (due > maxsteps) {
    return ctx->maxsteps;
  }
  const int step = static_cast<int>(due);
  return step > iter ? step : iter + 1;
}

using fade_step_fn = int (*)(gxplane*, gxfadectx*, int, fadecb, void*);

// Runs a whole fade through its steps; 0 once the last ran, else the first non-zero result.
[[nodiscard]] int run_fade(gxplane* n, gxfadectx* ctx, fade_step_fn step, fadecb fader,
                           void* curry) {
  for (int iter = next_step(ctx, 0); iter <= ctx->maxsteps; iter = next_step(ctx, iter)) {
    const int ret = step(n, ctx, iter, fader, curry);
    if (ret != 0) {
      return ret;
    }
  }
  return 0;
}

}  // namespace

// ==== exported: fades ====

extern "C" GXAPI gxfadectx* gxfadectx_setup(gxplane* n) noexcept {
  if (plane_missing(n, __func__)) {
    return nullptr;
  }
  return gxfadectx_setup_internal(n, nullptr);
}

extern "C" GXAPI int gxfadectx_iterations(const gxfadectx* ctx) noexcept {
  return ctx != nullptr ? ctx->maxsteps : -1;
}

extern "C" GXAPI void gxfadectx_free(gxfadectx* ctx) noexcept { fadectx_free(ctx); }

extern "C" GXAPI int gxplane_fadeout_iteration(gxplane* n, gxfadectx* ctx, int iter, fadecb fader,
                                               void* curry) noexcept {
  if (!fade_step_valid(n, ctx, iter, __func__)) {
    return -1;
  }
  fade_plane(n, ctx, static_cast<unsigned>(ctx->maxsteps - iter), true);
  return fade_wait(n, ctx, iter, fader, curry);
}

extern "C" GXAPI int gxplane_fadein_iteration(gxplane* n, gxfadectx* ctx, int iter, fadecb fader,
                                              void* curry) noexcept {
  if (!fade_step_valid(n, ctx, iter, __func__)) {
    return -1;
  }
  fade_plane(n, ctx, static_cast<unsigned>(iter), false);
  return fade_wait(n, ctx, iter, fader, curry);
}

extern "C" GXAPI int gxplane_fadeout(gxplane* n, const struct timespec* ts, fadecb fader,
                                     void* curry) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  fadectx_ptr ctx(gxfadectx_setup_internal(n, ts), &fadectx_free);
  if (ctx == nullptr) {
    return -1;
  }
  return run_fade(n, ctx.get(), gxplane_fadeout_iteration, fader, curry);
}

extern "C" GXAPI int gxplane_fadein(gxplane* n, const struct timespec* ts, fadecb fader,
                                    void* curry) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  fadectx_ptr ctx(gxfadectx_setup_internal(n, ts), &fadectx_free);
  if (ctx == nullptr) {
    // No fade: show the plane as it is, once.
    if (fader != nullptr) {
      const timespec now = ns_to_timespec(monotonic_ns());
      (void)fader(plane_context(n), n, &now, curry);
    } else {
      (void)render_standard_pile(plane_context(n));
    }
    return -1;
  }
  return run_fade(n, ctx.get(), gxplane_fadein_iteration, fader, curry);
}

extern "C" GXAPI int gxplane_pulse(gxplane* n, const struct timespec* ts, fadecb fader,
                                   void* curry) noexcept {
  if (plane_missing(n, __func__)) {
    return -1;
  }
  const glyphane* gx = plane_context(n);
  if (gx == nullptr || !glyphane_canfade(gx)) {
    logerror("the terminal can't fade");
    return -1;
  }
  // The colours to come back to, taken once: each fade-out starts from them afresh.
  fadectx_ptr pp(new (std::nothrow) gxfadectx{}, &fadectx_free);
  if (pp == nullptr || alloc_gxplane_palette(n, pp.get(), ts) < 0) {
    return -1;
  }
  for (;;) {
    pp->startns = monotonic_ns();
    int ret = run_fade(n, pp.get(), gxplane_fadein_iteration, fader, curry);
    if (ret != 0) {
      return ret;
    }
    ret = gxplane_fadeout(n, ts, fader, curry);
    if (ret != 0) {
      return ret;
    }
  }
}
