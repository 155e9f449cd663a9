// Glyphane.hh: the context object. One runs at a time; the first one started while none is
// registered is the singleton (_instance) that wrappers without an owner use. Neither
// copyable nor movable: _instance and the wrappers hold its address.
#pragma once

#include <glyphane/glyphane.h>  // for glyphane and the context calls

#include <atomic>   // for std::atomic
#include <cstdint>  // for uint16_t, uint32_t, uint64_t
#include <cstdio>   // for FILE
#include <ctime>    // for timespec
#include <mutex>    // for std::mutex

#include "Exceptions.hh"  // for invalid_state_error
#include "Export.hh"      // for GXPP_API
#include "GXAlign.hh"     // for GXAlign
#include "Palette.hh"     // for Palette
#include "Plane.hh"       // for Plane
#include "Root.hh"        // for Root

namespace gxpp {

class GXPP_API Glyphane : public Root {
 public:
  static const glyphane_options default_glyphane_options;  // loglevel -1 (silent)
  static std::atomic<Glyphane*> _instance;
  static std::mutex init_mutex;

  // Starts a context (fp: its output stream, null for standard output). Throws init_error
  // "glyphane failed to initialize" when it cannot start, also while another runs.
  explicit Glyphane(const glyphane_options& nopts = default_glyphane_options, FILE* fp = nullptr);
  explicit Glyphane(const glyphane_options* nopts, FILE* fp = nullptr)
      : Glyphane(nopts ? *nopts : default_glyphane_options, fp) {}
  // Stops a context still running; never throws.
  ~Glyphane();
  Glyphane(const Glyphane&) = delete;
  Glyphane& operator=(const Glyphane&) = delete;
  Glyphane(Glyphane&&) = delete;
  Glyphane& operator=(Glyphane&&) = delete;

  // The singleton; throws invalid_state_error when there is none or it has stopped.
  static Glyphane& get_instance() {
    Glyphane* g = _instance.load();
    if (g == nullptr) {
      throw invalid_state_error("Glyphane instance not found.");
    }
    if (g->is_glyphane_stopped()) {
      throw invalid_state_error(gxpp_invalid_state_message);
    }
    return *g;
  }

  operator glyphane*() noexcept { return gx; }
  operator const glyphane*() const noexcept { return gx; }
  bool is_glyphane_stopped() const noexcept { return gx == nullptr; }

  // true when glyphane_stop returned 0. Throws invalid_state_error once stopped.
  bool stop();

  // ---- numbers, versions, names (no context needed) ----

  static char* gxmetric(uint64_t val, size_t s, uint64_t decimal, char* buf, int omitdec,
                        uint64_t mult, int uprefix) noexcept {
    return ::gxnmetric(val, s, decimal, buf, omitdec, mult, uprefix);
  }
  // buf: GXPREFIXSTRLEN bytes.
  static char* gxqprefix(uint64_t val, uint64_t decimal, char* buf, int omitdec) noexcept {
    return ::gxqprefix(val, decimal, buf, omitdec);
  }
  // Steps of 1024 without the 'i'; buf: GXPREFIXSTRLEN bytes.
  static char* gxiprefix(uint64_t val, uint64_t decimal, char* buf, int omitdec) noexcept {
    return ::gxnmetric(val, GXPREFIXSTRLEN, decimal, buf, omitdec, 1024, 0);
  }
  // buf: GXBPREFIXSTRLEN bytes.
  static char* gxbprefix(uint64_t val, uint64_t decimal, char* buf, int omitdec) noexcept {
    return ::gxbprefix(val, decimal, buf, omitdec);
  }
  static const char* version() noexcept { return glyphane_version(); }
  static void version_components(int* major, int* minor, int* patch, int* tweak) noexcept {
    glyphane_version_components(major, minor, patch, tweak);
  }
  static const char* str_blitter(gxblitter_e blitter) noexcept {
    return glyphane_str_blitter(blitter);
  }
  static const char* str_scalemode(gxscale_e scalemode) noexcept {
    return glyphane_str_scalemode(scalemode);
  }
  static int lex_margins(const char* op, glyphane_options* opts) noexcept {
    return glyphane_lex_margins(op, opts);
  }
  static int lex_blitter(const char* op, gxblitter_e* blitter) noexcept {
    return glyphane_lex_blitter(op, blitter);
  }
  static int lex_scalemode(const char* op, gxscale_e* scalemode) noexcept {
    return glyphane_lex_scalemode(op, scalemode);
  }
  static int align(int avail, GXAlign align, int u) noexcept {
    return glyphane_align(avail, to_native(align), u);
  }
  static int ucs32_to_utf8(const uint32_t* ucs32, unsigned ucs32count, unsigned char* resultbuf,
                           size_t buflen) noexcept {
    return glyphane_ucs32_to_utf8(ucs32, ucs32count, resultbuf, buflen);
  }
  // A record for get_stats and reset_stats that the caller frees with free().
  static gxstats* stats_alloc() noexcept { return glyphane_stats_alloc(); }

  // ---- queries (each throws invalid_state_error once stopped) ----

  bool can_sextant() const { return glyphane_cansextant(handle()); }
  bool can_utf8() const { return glyphane_canutf8(handle()); }
  bool can_fade() const { return glyphane_canfade(handle()); }
  bool can_open_images() const { return glyphane_canopen_images(handle()); }
  bool can_open_videos() const { return glyphane_canopen_videos(handle()); }
  bool can_change_color() const { return glyphane_canchangecolor(handle()); }
  bool can_truecolor() const { return glyphane_cantruecolor(handle()); }
  unsigned get_palette_size() const { return glyphane_palette_size(handle()); }
  uint16_t get_supported_styles() const { return glyphane_supported_styles(handle()); }
  gxblitter_e get_media_defblitter(gxscale_e scale) const {
    return gxvisual_media_defblitter(handle(), scale);
  }
  void get_term_dim(unsigned* rows, unsigned* cols) const {
    glyphane_term_dim_yx(handle(), rows, cols);
  }
  void get_term_dim(unsigned& rows, unsigned& cols) const { get_term_dim(&rows, &cols); }

  // ---- the terminal ----

  int cursor_enable(int y, int x) const { return glyphane_cursor_enable(handle(), y, x); }
  int cursor_disable() const { return glyphane_cursor_disable(handle()); }
  int mouse_enable(unsigned eventmask = GXMICE_ALL) const {
    return glyphane_mice_enable(handle(), eventmask);
  }
  int mouse_disable() const { return glyphane_mice_disable(handle()); }
  int linesigs_enable() const { return glyphane_linesigs_enable(handle()); }
  int linesigs_disable() const { return glyphane_linesigs_disable(handle()); }
  void get_stats(gxstats* stats) const { glyphane_stats(handle(), stats); }
  void reset_stats(gxstats* stats) const { glyphane_stats_reset(handle(), stats); }
  int use(const Palette& p) const { return gxpalette_use(handle(), p); }
  int use(const gxpalette* p) const { return gxpalette_use(handle(), p); }
  // true when the frame was rendered and written.
  bool render() const { return glyphane_render(handle()) == 0; }
  bool refresh(unsigned* rows = nullptr, unsigned* cols = nullptr) const {
    return glyphane_refresh(handle(), rows, cols) == 0;
  }
  // The cluster the last frame shows there, as a heap string the caller frees.
  char* get_at(unsigned yoff, unsigned xoff, uint16_t* stylemask = nullptr,
               uint64_t* channels = nullptr) const {
    return glyphane_at_yx(handle(), yoff, xoff, stylemask, channels);
  }
  void debug(FILE* debugfp) const { glyphane_debug(handle(), debugfp); }

  // ---- input ----

  // absdl: an absolute deadline on the monotonic clock; null waits without limit.
  uint32_t get(const timespec* absdl, gxinput* ni = nullptr) const {
    return glyphane_get(handle(), absdl, ni);
  }
  uint32_t get(bool blocking = true, gxinput* ni = nullptr) const {
    if (blocking) {
      return glyphane_get(handle(), nullptr, ni);
    }
    const timespec now{0, 0};  // a deadline long past: poll
    return glyphane_get(handle(), &now, ni);
  }
  int get_inputready_fd() const { return glyphane_inputready_fd(handle()); }

  // ---- planes ----

  // Destroys every plane but the standard plane. Owners of the dropped planes then destroy
  // nothing, and the wrappers the bindings made for them are freed.
  void drop_planes();
  // The view of the standard plane (the bindings free it at stop).
  Plane* get_stdplane() { return Plane::map_plane(glyphane_stdplane(handle())); }
  Plane* get_stdplane(unsigned* rows, unsigned* cols) {
    Plane* p = get_stdplane();
    p->get_dim(rows, cols);
    return p;
  }
  Plane* get_stdplane(unsigned& rows, unsigned& cols) { return get_stdplane(&rows, &cols); }
  // Views of the standard pile's top and bottom planes; null when the pile has none.
  Plane* get_top();
  Plane* get_bottom();

 private:
  // The native handle; throws invalid_state_error once stopped.
  glyphane* handle() const {
    if (gx == nullptr) {
      throw invalid_state_error(gxpp_invalid_state_message);
    }
    return gx;
  }
  // What stop and destruction share after the native stop: the wrapper maps and the
  // generations.
  void forget_run() noexcept;

  glyphane* gx = nullptr;  // the native context; null once stopped

  friend class Root;
};

}  // namespace gxpp
