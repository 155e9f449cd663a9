// Plane.hh: a plane wrapper. A Plane that created its native plane owns it and destroys it
// with itself (unless its context has stopped or dropped its planes since); every other
// Plane is a view. Planes are move-only; dup() duplicates explicitly. A wrapper whose plane
// was taken by a widget, or that was moved from, is not valid: its members return what the
// native call returns for failure (-1, null, false or 0).
#pragma once

#include <glyphane/glyphane.h>  // for gxplane and the plane calls

#include <cstdarg>  // for va_list, va_start, va_end
#include <cstddef>  // for size_t
#include <cstdint>  // for uint16_t, uint32_t, uint64_t
#include <cwchar>   // for wchar_t
#include <map>      // for std::map
#include <mutex>    // for std::mutex

#include "Cell.hh"       // for Cell
#include "CellStyle.hh"  // for CellStyle
#include "Export.hh"     // for GXPP_API
#include "GXAlign.hh"    // for GXAlign, to_native
#include "Root.hh"       // for Root

namespace gxpp {

// Wraps a native plane in a C++ object that adds ownership, a null check before the native calls
// and a lookup from native pointer to wrapper. Constructors that make a plane, new_pile and dup
// end in adopt(), which marks the wrapper as owner and records it in the static map; take() moves
// that state between wrappers and release() undoes it. The neighbour getters go through map_plane,
// so the same native plane leads back to the same wrapper. The drawing, colour and text methods
// are thin forwards that hold no state of their own.
class GxReel;
// Both classes appear here only as pointers or friends, so a declaration is enough and their
// headers need not be included.
class Glyphane;

// The const on the methods covers the wrapper, not the native plane: writing, moving and
// recolouring are const because they change only what the pointer leads to. The rule to keep is
// that owns is true only while plane is non-null and this wrapper is the one that must destroy it.
class GXPP_API Plane : public Root {
 public:
  // A new plane bound to parent (null: the standard plane of the owner or the singleton).
  // Check is_valid(): a refused creation throws nothing.
  Plane(Plane* parent, const gxplane_options& nopts, Glyphane* owner = nullptr) : Root(owner) {
    // A parent that is given but no longer valid passes null on to create(), so the result is
    // invalid; it does not fall back to the standard plane. The context is set from owner even
    // when a parent is given.
    create(parent ? parent->plane : glyphane_stdplane(get_glyphane()), nopts);
  }
  // Takes the context from the parent itself, so no owner has to be passed.
  Plane(Plane& parent, unsigned rows, unsigned cols, int yoff, int xoff, void* opaque = nullptr)
      : Root(parent.gx) {
    create(parent.plane, options(rows, cols, yoff, xoff, opaque));
  }
  Plane(unsigned rows, unsigned cols, int yoff, int xoff, void* opaque = nullptr,
        Glyphane* owner = nullptr)
      : Root(owner) {
    // opaque ends up as the userptr field of the creation options.
    create(glyphane_stdplane(get_glyphane()), options(rows, cols, yoff, xoff, opaque));
  }
  // A view of a native plane; destroys nothing.
  explicit Plane(gxplane* native, Glyphane* owner = nullptr) noexcept
      : Root(owner), plane(native) {}

  // A new root plane alone in a new pile of the owner's (or the singleton's) context.
  static Plane new_pile(const gxplane_options& nopts, Glyphane* owner = nullptr) {
    // Starts as an empty view so that Root settles which context is meant; get_glyphane() can then
    // supply it to the native call.
    Plane p(static_cast<gxplane*>(nullptr), owner);
    p.plane = gxpile_create(p.get_glyphane(), &nopts);
    // Must follow the assignment of p.plane, since adopt() does nothing for null. A refused
    // creation therefore returns an invalid plane. If the return moves p rather than building it
    // in place, the move repoints the map entry to the new object.
    p.adopt();
    return p;
  }

  // A copy would leave two owners for one native plane, and thus two destructions, while the map
  // has room for only one wrapper per plane.
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  Plane(Plane&& other) noexcept : Root(other) { take(other); }
  Plane& operator=(Plane&& other) noexcept {
    // Without this test, assigning a plane to itself would destroy the native plane that is about
    // to be taken.
    if (this != &other) {
      // Comes before the base assignment because release() asks is_current(), which must still
      // answer for the context of the old plane and not for that of other.
      release();
      Root::operator=(other);
      take(other);
    }
    return *this;
  }
  // For a view this only removes a map entry that names this wrapper; the native plane lives on.
  ~Plane() { release(); }

  // A copy of this plane (cells, cursor, colours, styles, base cell), owned by the result.
  Plane dup(void* opaque = nullptr) const noexcept {
    Plane p(static_cast<gxplane*>(nullptr), gx);
    // The copy carries the run and generation of its source in place of those the constructor gave
    // it, so both wrappers are tied to the same state of the context.
    p.run = run;
    p.generation = generation;
    // An invalid source gives an invalid copy, not an exception.
    p.plane = plane ? gxplane_dup(plane, opaque) : nullptr;
    p.adopt();
    return p;
  }

  // Lets a wrapper stand directly where a native call wants a gxplane*. Ownership stays here, so
  // the result must not be passed to gxplane_destroy.
  operator gxplane*() const noexcept { return plane; }
  gxplane* to_gxplane() const noexcept { return plane; }
  bool is_valid() const noexcept { return plane != nullptr; }
  // Wraps another native plane as a view (an owned plane is destroyed first).
  void set_plane(gxplane* native) noexcept {
    // Clears owns as well, which makes the wrapper a plain view of native. No map entry is made
    // for it. Do not pass the plane this wrapper owns, as it is destroyed before the pointer is
    // stored.
    release();
    plane = native;
  }
  // Forgets the native plane without destroying it: its map entry goes, plane becomes null.
  void release_native_plane() noexcept {
    // Has to run while plane is still set, because the entry is found through it. Afterwards
    // someone else is responsible for the native plane's lifetime.
    unmap_plane(this);
    plane = nullptr;
    owns = false;
  }

  // ---- the wrapper map ----

  // The wrapper of a native plane: a hit returns the stored one; a miss stores `assoc`, or
  // (without one) a new view that the bindings free when the context stops, drops its
  // planes, or the plane's widget goes. Null for a null plane.
  static Plane* map_plane(gxplane* native, Plane* assoc = nullptr);
  // Removes the entry of the wrapper's native plane, when it names this wrapper.
  static void unmap_plane(Plane* p) noexcept;

  // ---- geometry ----

  void get_dim(unsigned* rows, unsigned* cols) const noexcept {
    // On an invalid wrapper the outputs are left untouched, here and in the other void getters
    // that write through pointers, so callers should initialise their variables or check
    // is_valid() first.
    if (plane) {
      gxplane_dim_yx(plane, rows, cols);
    }
  }
  void get_dim(unsigned& rows, unsigned& cols) const noexcept { get_dim(&rows, &cols); }
  unsigned get_dim_x() const noexcept { return plane ? gxplane_dim_x(plane) : 0; }
  unsigned get_dim_y() const noexcept { return plane ? gxplane_dim_y(plane) : 0; }
  // Zero is also a real position, so the result alone does not tell an invalid wrapper from a
  // plane at the origin.
  int get_x() const noexcept { return plane ? gxplane_x(plane) : 0; }
  int get_y() const noexcept { return plane ? gxplane_y(plane) : 0; }
  void get_yx(int* y, int* x) const noexcept {
    if (plane) {
      gxplane_yx(plane, y, x);
    }
  }
  int get_abs_x() const noexcept { return plane ? gxplane_abs_x(plane) : 0; }
  int get_abs_y() const noexcept { return plane ? gxplane_abs_y(plane) : 0; }
  void get_abs_yx(int* y, int* x) const noexcept {
    if (plane) {
      gxplane_abs_yx(plane, y, x);
    }
  }
  void center_abs(int* y, int* x) const noexcept {
    if (plane) {
      gxplane_center_abs(plane, y, x);
    }
  }
  // A missing or invalid dst is passed on as a null native pointer; only an invalid source skips
  // the call.
  void translate(const Plane* dst, int* y, int* x) const noexcept {
    if (plane) {
      gxplane_translate(plane, dst ? dst->plane : nullptr, y, x);
    }
  }
  bool translate_abs(int* y, int* x) const noexcept {
    return plane && gxplane_translate_abs(plane, y, x);
  }
  // Offsets of something c cells long aligned within the plane's width or height.
  int get_align(GXAlign align, int c) const noexcept { return get_halign(align, c); }
  // The width is read on every call, so an offset kept from before a resize is out of date. An
  // invalid wrapper counts as zero cells wide.
  int get_halign(GXAlign align, int c) const noexcept {
    return glyphane_align(static_cast<int>(get_dim_x()), to_native(align), c);
  }
  // The same alignment values serve the vertical axis, applied to the number of rows.
  int get_valign(GXAlign align, int r) const noexcept {
    return glyphane_align(static_cast<int>(get_dim_y()), to_native(align), r);
  }

  // ---- z-order and binding ----

  int move(int y, int x) const noexcept { return plane ? gxplane_move_yx(plane, y, x) : -1; }
  int move_top() const noexcept { return plane ? gxplane_move_top(plane) : -1; }
  int move_bottom() const noexcept { return plane ? gxplane_move_bottom(plane) : -1; }
  // Both planes are checked, so an invalid neighbour gives -1 and the native call never sees a
  // null.
  int move_above(const Plane& above) const noexcept {
    return plane && above.plane ? gxplane_move_above(plane, above.plane) : -1;
  }
  int move_below(const Plane& below) const noexcept {
    return plane && below.plane ? gxplane_move_below(plane, below.plane) : -1;
  }
  // The pointer belongs to the map or to whoever made the wrapper, so the caller must not delete
  // it. With no plane above, the native null becomes a null result. These getters are not noexcept
  // because a miss in the map creates a wrapper and an entry, and both allocate.
  Plane* get_above() const { return plane ? map_plane(gxplane_above(plane)) : nullptr; }
  Plane* get_below() const { return plane ? map_plane(gxplane_below(plane)) : nullptr; }
  Plane* get_parent() const { return plane ? map_plane(gxplane_parent(plane)) : nullptr; }
  // newparent null, or this plane: the root of a new pile (family only).
  bool reparent(const Plane* newparent) const noexcept {
    // A null or invalid newparent is refused here with false; only the family version gives it a
    // meaning.
    return plane && newparent && newparent->plane &&
           gxplane_reparent(plane, newparent->plane) != nullptr;
  }
  bool reparent_family(const Plane* newparent) const noexcept {
    // Passing the plane as its own parent is how the native call is asked for a new pile. An
    // invalid newparent is handled exactly like null, so it also splits the family off instead of
    // failing.
    return plane && gxplane_reparent_family(
                        plane, newparent && newparent->plane ? newparent->plane : plane) != nullptr;
  }
  bool is_descendant_of(const Plane& ancestor) const noexcept {
    return plane && ancestor.plane && gxplane_descendant_p(plane, ancestor.plane);
  }

  // ---- size ----

  int resize(int keepy, int keepx, unsigned keepleny, unsigned keeplenx, int yoff, int xoff,
             unsigned ylen, unsigned xlen) const noexcept {
    return plane ? gxplane_resize(plane, keepy, keepx, keepleny, keeplenx, yoff, xoff, ylen, xlen)
                 : -1;
  }
  int resize(unsigned ylen, unsigned xlen) const noexcept {
    return plane ? gxplane_resize_simple(plane, ylen, xlen) : -1;
  }
  int resize_maximize() const noexcept { return plane ? gxplane_resize_maximize(plane) : -1; }
  int resize_realign() const noexcept { return plane ? gxplane_resize_realign(plane) : -1; }
  // The callback receives the native pointer and not a Plane; map_plane turns it into the wrapper.
  // Since this is a plain function pointer, a lambda with captures cannot be passed.
  void set_resizecb(int (*resizecb)(gxplane*)) const noexcept {
    if (plane) {
      gxplane_set_resizecb(plane, resizecb);
    }
  }

  // ---- cursor ----

  void home() const noexcept {
    if (plane) {
      gxplane_home(plane);
    }
  }
  int cursor_move(int y, int x) const noexcept {
    return plane ? gxplane_cursor_move_yx(plane, y, x) : -1;
  }
  void get_cursor_yx(unsigned* y, unsigned* x) const noexcept {
    if (plane) {
      gxplane_cursor_yx(plane, y, x);
    }
  }
  void get_cursor_yx(unsigned& y, unsigned& x) const noexcept { get_cursor_yx(&y, &x); }

  // ---- writing ----

  int putc(const Cell& c) const noexcept { return plane ? gxplane_putc(plane, c) : -1; }
  int putc(int y, int x, const Cell& c) const noexcept {
    return plane ? gxplane_putc_yx(plane, y, x, c) : -1;
  }
  // The argument type picks the overload: "a" is a cluster string and comes here, 'a' is a single
  // char. sbytes may stay null when the byte count is of no interest.
  int putc(const char* gclust, size_t* sbytes = nullptr) const noexcept {
    return plane ? gxplane_putegc(plane, gclust, sbytes) : -1;
  }
  int putc(int y, int x, const char* gclust, size_t* sbytes = nullptr) const noexcept {
    return plane ? gxplane_putegc_yx(plane, y, x, gclust, sbytes) : -1;
  }
  int putc(char c) const noexcept { return plane ? gxplane_putchar(plane, c) : -1; }
  int putc(int y, int x, char c) const noexcept {
    return plane ? gxplane_putchar_yx(plane, y, x, c) : -1;
  }
  int putwch(wchar_t w) const noexcept { return plane ? gxplane_putwc(plane, w) : -1; }
  int putwch(int y, int x, wchar_t w) const noexcept {
    return plane ? gxplane_putwc_yx(plane, y, x, w) : -1;
  }
  int putwc_stained(wchar_t w) const noexcept {
    // The native call takes a wide string, so the single character gets a terminator of its own:
    // L'x' becomes {L'x', L'\0'}. The array lives on the stack and is valid for the length of the
    // call.
    const wchar_t warr[2] = {w, L'\0'};
    return plane ? gxplane_putwegc_stained(plane, warr, nullptr) : -1;
  }
  int putstr(const char* gclusters) const noexcept {
    return plane ? gxplane_putstr(plane, gclusters) : -1;
  }
  int putstr(int y, int x, const char* gclusters) const noexcept {
    return plane ? gxplane_putstr_yx(plane, y, x, gclusters) : -1;
  }
  // The type of the second argument decides between this overload and the next positions: GXAlign
  // aligns the text on row y, an int is a column.
  int putstr(int y, GXAlign align, const char* s) const noexcept {
    return plane ? gxplane_putstr_aligned(plane, y, to_native(align), s) : -1;
  }
  int putstr(const wchar_t* gclustarr) const noexcept {
    return plane ? gxplane_putwstr(plane, gclustarr) : -1;
  }
  int putstr(int y, int x, const wchar_t* gclustarr) const noexcept {
    return plane ? gxplane_putwstr_yx(plane, y, x, gclustarr) : -1;
  }
  int putstr_stained(const char* gclusters) const noexcept {
    return plane ? gxplane_putstr_stained(plane, gclusters) : -1;
  }
  int putstr_stained(const wchar_t* gclustarr) const noexcept {
    return plane ? gxplane_putwstr_stained(plane, gclustarr) : -1;
  }
  int puttext(int y, GXAlign align, const char* text, size_t* bytes = nullptr) const noexcept {
    return plane ? gxplane_puttext(plane, y, to_native(align), text, bytes) : -1;
  }

  // The GXPRINTF numbers count the implicit this as argument 1, so format is 2 and the first
  // variable argument 3. With y and an alignment or column in front they become 4 and 5. Changing
  // the parameters means changing these numbers too.
  GXPRINTF(2, 3) int printf(const char* format, ...) const noexcept {
    va_list va;
    va_start(va, format);
    // Calls the member vprintf, not the C library's function of that name. The result is kept in
    // ret so that va_end runs before the return, as every va_start requires.
    const int ret = vprintf(format, va);
    va_end(va);
    return ret;
  }
  GXPRINTF(4, 5) int printf(int y, GXAlign align, const char* format, ...) const noexcept {
    va_list va;
    va_start(va, format);
    const int ret = vprintf(y, align, format, va);
    va_end(va);
    return ret;
  }
  GXPRINTF(4, 5) int printf(int y, int x, const char* format, ...) const noexcept {
    va_list va;
    va_start(va, format);
    const int ret = vprintf(y, x, format, va);
    va_end(va);
    return ret;
  }
  GXPRINTF(2, 3) int printf_stained(const char* format, ...) const noexcept {
    va_list va;
    va_start(va, format);
    const int ret = vprintf_stained(format, va);
    va_end(va);
    return ret;
  }
  // The second number is 0 because a va_list gives the compiler no arguments to check; only the
  // format string itself is examined.
  GXPRINTF(2, 0) int vprintf(const char* format, va_list ap) const noexcept {
    // There is no position to pass, so both coordinates go in as -1 to the same native call that
    // the positioned overload uses.
    return plane ? gxplane_vprintf_yx(plane, -1, -1, format, ap) : -1;
  }
  GXPRINTF(4, 0) int vprintf(int y, GXAlign align, const char* format, va_list ap) const noexcept {
    return plane ? gxplane_vprintf_aligned(plane, y, to_native(align), format, ap) : -1;
  }
  GXPRINTF(4, 0) int vprintf(int y, int x, const char* format, va_list ap) const noexcept {
    return plane ? gxplane_vprintf_yx(plane, y, x, format, ap) : -1;
  }
  GXPRINTF(2, 0) int vprintf_stained(const char* format, va_list ap) const noexcept {
    return plane ? gxplane_vprintf_stained(plane, format, ap) : -1;
  }

  // ---- lines, boxes, fills ----

  int hline(const Cell& c, unsigned len) const noexcept {
    return plane ? gxplane_hline(plane, c, len) : -1;
  }
  // The two extra channel values select the interpolating native call; without them the line is
  // drawn from the cell alone.
  int hline(const Cell& c, unsigned len, uint64_t c1, uint64_t c2) const noexcept {
    return plane ? gxplane_hline_interp(plane, c, len, c1, c2) : -1;
  }
  int vline(const Cell& c, unsigned len) const noexcept {
    return plane ? gxplane_vline(plane, c, len) : -1;
  }
  int vline(const Cell& c, unsigned len, uint64_t c1, uint64_t c2) const noexcept {
    return plane ? gxplane_vline_interp(plane, c, len, c1, c2) : -1;
  }
  // This form and box_sized have the same parameter types in the same order, so a length passed as
  // a stop compiles without complaint. Choose by name: ystop and xstop here, ylen and xlen there.
  int box(const Cell& ul, const Cell& ur, const Cell& ll, const Cell& lr, const Cell& hl,
          const Cell& vl, unsigned ystop, unsigned xstop, unsigned ctlword) const noexcept {
    return plane ? gxplane_box(plane, ul, ur, ll, lr, hl, vl, ystop, xstop, ctlword) : -1;
  }
  int box_sized(const Cell& ul, const Cell& ur, const Cell& ll, const Cell& lr, const Cell& hl,
                const Cell& vl, unsigned ylen, unsigned xlen, unsigned ctlword) const noexcept {
    return plane ? gxplane_box_sized(plane, ul, ur, ll, lr, hl, vl, ylen, xlen, ctlword) : -1;
  }
  int rounded_box(uint16_t styles, uint64_t channels, unsigned ystop, unsigned xstop,
                  unsigned ctlword) const noexcept {
    return plane ? gxplane_rounded_box(plane, styles, channels, ystop, xstop, ctlword) : -1;
  }
  int rounded_box_sized(uint16_t styles, uint64_t channels, unsigned ylen, unsigned xlen,
                        unsigned ctlword) const noexcept {
    return plane ? gxplane_rounded_box_sized(plane, styles, channels, ylen, xlen, ctlword) : -1;
  }
  int double_box(uint16_t styles, uint64_t channels, unsigned ystop, unsigned xstop,
                 unsigned ctlword) const noexcept {
    // gxplane_double_box takes lengths, as the sized form below shows, so the stop form goes
    // through the general call and names gxcells_double_box as the function that loads the six
    // cells.
    return plane ? gxplane_loaded_box_(plane, gxcells_double_box, styles, channels, 0, ystop, xstop,
                                       ctlword)
                 : -1;
  }
  int double_box_sized(uint16_t styles, uint64_t channels, unsigned ylen, unsigned xlen,
                       unsigned ctlword) const noexcept {
    return plane ? gxplane_double_box(plane, styles, channels, ylen, xlen, ctlword) : -1;
  }
  int perimeter(const Cell& ul, const Cell& ur, const Cell& ll, const Cell& lr, const Cell& hl,
                const Cell& vl, unsigned ctlword) const noexcept {
    return plane ? gxplane_perimeter(plane, ul, ur, ll, lr, hl, vl, ctlword) : -1;
  }
  int perimeter_rounded(uint16_t stylemask, uint64_t channels, unsigned ctlword) const noexcept {
    return plane ? gxplane_perimeter_rounded(plane, stylemask, channels, ctlword) : -1;
  }
  int perimeter_double(uint16_t stylemask, uint64_t channels, unsigned ctlword) const noexcept {
    // Uses the same general call and cell loader as double_box, but with -1 in the argument before
    // the stops and zeros for the stops themselves.
    return plane ? gxplane_loaded_box_(plane, gxcells_double_box, stylemask, channels, -1, 0, 0,
                                       ctlword)
                 : -1;
  }
  int load_box(uint16_t styles, uint64_t channels, Cell& ul, Cell& ur, Cell& ll, Cell& lr, Cell& hl,
               Cell& vl, const char* gclusters) const noexcept {
    // The six cells are outputs, loaded against this plane. Give them back with release(Cell&) on
    // the same plane once they are no longer needed.
    return plane ? gxcells_load_box(plane, styles, channels, ul, ur, ll, lr, hl, vl, gclusters)
                 : -1;
  }
  int load_box(CellStyle style, uint64_t channels, Cell& ul, Cell& ur, Cell& ll, Cell& lr, Cell& hl,
               Cell& vl, const char* gclusters) const noexcept {
    // The cast selects the uint16_t overload above. Passing style unchanged would pick this
    // overload again and recurse without end.
    return load_box(static_cast<uint16_t>(style), channels, ul, ur, ll, lr, hl, vl, gclusters);
  }
  int load_rounded_box(uint16_t styles, uint64_t channels, Cell& ul, Cell& ur, Cell& ll, Cell& lr,
                       Cell& hl, Cell& vl) const noexcept {
    return plane ? gxcells_rounded_box(plane, styles, channels, ul, ur, ll, lr, hl, vl) : -1;
  }
  int load_double_box(uint16_t styles, uint64_t channels, Cell& ul, Cell& ur, Cell& ll, Cell& lr,
                      Cell& hl, Cell& vl) const noexcept {
    return plane ? gxcells_double_box(plane, styles, channels, ul, ur, ll, lr, hl, vl) : -1;
  }
  int polyfill(int y, int x, const Cell& c) const noexcept {
    return plane ? gxplane_polyfill_yx(plane, y, x, c) : -1;
  }
  int gradient(int y, int x, unsigned ylen, unsigned xlen, const char* egc, uint16_t stylemask,
               uint64_t ul, uint64_t ur, uint64_t bl, uint64_t br) const noexcept {
    return plane ? gxplane_gradient(plane, y, x, ylen, xlen, egc, stylemask, ul, ur, bl, br) : -1;
  }
  // The corners are 32-bit values here but 64-bit channel pairs in gradient. A 64-bit pair passed
  // to this method would be cut to its low half by the implicit conversion.
  int gradient2x1(int y, int x, unsigned ylen, unsigned xlen, uint32_t ul, uint32_t ur, uint32_t ll,
                  uint32_t lr) const noexcept {
    return plane ? gxplane_gradient2x1(plane, y, x, ylen, xlen, ul, ur, ll, lr) : -1;
  }
  int stain(int y, int x, unsigned ylen, unsigned xlen, uint64_t tl, uint64_t tr, uint64_t bl,
            uint64_t br) const noexcept {
    return plane ? gxplane_stain(plane, y, x, ylen, xlen, tl, tr, bl, br) : -1;
  }
  int format(int y, int x, unsigned ylen, unsigned xlen, uint16_t stylemask) const noexcept {
    return plane ? gxplane_format(plane, y, x, ylen, xlen, stylemask) : -1;
  }
  void erase() const noexcept {
    if (plane) {
      gxplane_erase(plane);
    }
  }
  int erase_region(int ystart, int xstart, int ylen, int xlen) const noexcept {
    return plane ? gxplane_erase_region(plane, ystart, xstart, ylen, xlen) : -1;
  }

  // ---- colours and styles ----

  uint64_t get_channels() const noexcept { return plane ? gxplane_channels(plane) : 0; }
  void set_channels(uint64_t channels) const noexcept {
    if (plane) {
      gxplane_set_channels(plane, channels);
    }
  }
  uint64_t set_fchannel(uint32_t channel) const noexcept {
    return plane ? gxplane_set_fchannel(plane, channel) : 0;
  }
  uint64_t set_bchannel(uint32_t channel) const noexcept {
    return plane ? gxplane_set_bchannel(plane, channel) : 0;
  }
  // This and the other readers of colour, alpha and palette index decode the value of
  // get_channels() and have no null check of their own. An invalid wrapper therefore reports
  // whatever a channel value of 0 decodes to.
  uint32_t get_fg_rgb() const noexcept { return gxchannels_fg_rgb(get_channels()); }
  uint32_t get_bg_rgb() const noexcept { return gxchannels_bg_rgb(get_channels()); }
  uint32_t get_fg_rgb8(unsigned* r, unsigned* g, unsigned* b) const noexcept {
    return gxchannels_fg_rgb8(get_channels(), r, g, b);
  }
  uint32_t get_bg_rgb8(unsigned* r, unsigned* g, unsigned* b) const noexcept {
    return gxchannels_bg_rgb8(get_channels(), r, g, b);
  }
  uint32_t get_fg_alpha() const noexcept { return gxchannels_fg_alpha(get_channels()); }
  uint32_t get_bg_alpha() const noexcept { return gxchannels_bg_alpha(get_channels()); }
  unsigned get_fg_palindex() const noexcept { return gxchannels_fg_palindex(get_channels()); }
  unsigned get_bg_palindex() const noexcept { return gxchannels_bg_palindex(get_channels()); }
  bool is_fg_default() const noexcept { return gxchannels_fg_default_p(get_channels()); }
  bool is_bg_default() const noexcept { return gxchannels_bg_default_p(get_channels()); }
  int set_fg_rgb8(unsigned r, unsigned g, unsigned b) const noexcept {
    return plane ? gxplane_set_fg_rgb8(plane, r, g, b) : -1;
  }
  int set_bg_rgb8(unsigned r, unsigned g, unsigned b) const noexcept {
    return plane ? gxplane_set_bg_rgb8(plane, r, g, b) : -1;
  }
  // The components are signed, so a computed value that has run below zero can be passed as it is.
  // Unlike set_fg_rgb8, nothing is returned to report a problem.
  void set_fg_rgb8_clipped(int r, int g, int b) const noexcept {
    if (plane) {
      gxplane_set_fg_rgb8_clipped(plane, r, g, b);
    }
  }
  void set_bg_rgb8_clipped(int r, int g, int b) const noexcept {
    if (plane) {
      gxplane_set_bg_rgb8_clipped(plane, r, g, b);
    }
  }
  int set_fg_rgb(uint32_t rgb) const noexcept {
    return plane ? gxplane_set_fg_rgb(plane, rgb) : -1;
  }
  int set_bg_rgb(uint32_t rgb) const noexcept {
    return plane ? gxplane_set_bg_rgb(plane, rgb) : -1;
  }
  int set_fg_alpha(unsigned alpha) const noexcept {
    return plane ? gxplane_set_fg_alpha(plane, alpha) : -1;
  }
  int set_bg_alpha(unsigned alpha) const noexcept {
    return plane ? gxplane_set_bg_alpha(plane, alpha) : -1;
  }
  int set_fg_palindex(unsigned idx) const noexcept {
    return plane ? gxplane_set_fg_palindex(plane, idx) : -1;
  }
  int set_bg_palindex(unsigned idx) const noexcept {
    return plane ? gxplane_set_bg_palindex(plane, idx) : -1;
  }
  uint64_t set_fg_default() const noexcept { return plane ? gxplane_set_fg_default(plane) : 0; }
  uint64_t set_bg_default() const noexcept { return plane ? gxplane_set_bg_default(plane) : 0; }

  uint16_t get_styles() const noexcept { return plane ? gxplane_styles(plane) : 0; }
  // The style setters take CellStyle while get_styles returns the raw bits, so saving and
  // restoring the styles needs a conversion back.
  void styles_set(CellStyle styles) const noexcept {
    if (plane) {
      gxplane_set_styles(plane, static_cast<unsigned>(styles));
    }
  }
  void styles_on(CellStyle styles) const noexcept {
    if (plane) {
      gxplane_on_styles(plane, static_cast<unsigned>(styles));
    }
  }
  void styles_off(CellStyle styles) const noexcept {
    if (plane) {
      gxplane_off_styles(plane, static_cast<unsigned>(styles));
    }
  }
  // The previous setting.
  bool set_scrolling(bool scrollp) const noexcept {
    // False can mean that scrolling was off before or that the wrapper is invalid, so it is no
    // sign of failure by itself.
    return plane && gxplane_set_scrolling(plane, scrollp);
  }
  void greyscale() const noexcept {
    if (plane) {
      gxplane_greyscale(plane);
    }
  }
  // curry is handed on untouched together with fader. Unlike in the two fades below, neither has a
  // default here.
  int pulse(const timespec* ts, fadecb fader, void* curry) const noexcept {
    return plane ? gxplane_pulse(plane, ts, fader, curry) : -1;
  }
  int fadein(const timespec* ts, fadecb fader = nullptr, void* curry = nullptr) const noexcept {
    return plane ? gxplane_fadein(plane, ts, fader, curry) : -1;
  }
  int fadeout(const timespec* ts, fadecb fader = nullptr, void* curry = nullptr) const noexcept {
    return plane ? gxplane_fadeout(plane, ts, fader, curry) : -1;
  }

  // ---- reading back ----

  int get_at(int y, int x, Cell& c) const noexcept {
    // The result goes into c and the int reports the outcome; the overload that follows returns a
    // string instead, and with it the duty to free it.
    return plane ? gxplane_at_yx_cell(plane, y, x, c) : -1;
  }
  // A heap string the caller frees; null on bad coordinates.
  char* get_at(int y, int x, uint16_t* stylemask, uint64_t* channels) const noexcept {
    return plane ? gxplane_at_yx(plane, y, x, stylemask, channels) : nullptr;
  }
  int at_cursor(Cell& c) const noexcept { return plane ? gxplane_at_cursor_cell(plane, c) : -1; }
  char* at_cursor(uint16_t* stylemask, uint64_t* channels) const noexcept {
    return plane ? gxplane_at_cursor(plane, stylemask, channels) : nullptr;
  }
  char* content(int begy, int begx, unsigned leny, unsigned lenx) const noexcept {
    return plane ? gxplane_contents(plane, begy, begx, leny, lenx) : nullptr;
  }
  // The returned array does not carry its own size, so pass pxdimy and pxdimx unless the pixel
  // dimensions are already known.
  uint32_t* rgba(gxblitter_e blit, int begy, int begx, unsigned leny, unsigned lenx,
                 unsigned* pxdimy = nullptr, unsigned* pxdimx = nullptr) const noexcept {
    return plane ? gxplane_as_rgba(plane, blit, begy, begx, leny, lenx, pxdimy, pxdimx) : nullptr;
  }
  int get_base(Cell& c) const noexcept { return plane ? gxplane_base(plane, c) : -1; }
  int set_base(const char* egc, uint16_t stylemask, uint64_t channels) const noexcept {
    return plane ? gxplane_set_base(plane, egc, stylemask, channels) : -1;
  }
  int set_base_cell(const Cell& c) const noexcept {
    return plane ? gxplane_set_base_cell(plane, c) : -1;
  }

  // ---- cells whose clusters live in this plane's pool ----

  int load(Cell& c, const char* gcluster) const noexcept {
    return plane ? gxcell_load(plane, c, gcluster) : -1;
  }
  int load(Cell& c, char ch) const noexcept { return plane ? gxcell_load_char(plane, c, ch) : -1; }
  // One Unicode scalar value; -1 for a surrogate or a value past U+10FFFF.
  int load_egc32(Cell& c, uint32_t egc) const noexcept {
    // A scalar value takes at most four bytes in UTF-8; the fifth is for the terminator.
    unsigned char utf8[5];
    // The size passed leaves out the last byte, so utf8[len] stays inside the array even for a
    // four-byte result. U+20AC, for instance, yields E2 82 AC with len 3, and the terminator goes
    // to utf8[3].
    const int len = glyphane_ucs32_to_utf8(&egc, 1, utf8, sizeof(utf8) - 1);
    // Must come before the terminator is written, since a negative len would index in front of the
    // array. It also covers the invalid wrapper, as the conversion above does not need a plane.
    if (!plane || len <= 0) {
      return -1;
    }
    utf8[len] = '\0';
    return gxcell_load(plane, c, reinterpret_cast<const char*>(utf8));
  }
  int prime(Cell& c, const char* gcluster, uint16_t styles, uint64_t channels) const noexcept {
    return plane ? gxcell_prime(plane, c, gcluster, styles, channels) : -1;
  }
  // Gives up the cell's hold on this plane's pool. It shares its name with the private release()
  // without arguments, which lets go of the native plane itself.
  void release(Cell& c) const noexcept {
    if (plane) {
      gxcell_release(plane, c);
    }
  }
  // Only one plane is passed for both cells, so source has to belong to this plane as target will.
  int duplicate(Cell& target, const Cell& source) const noexcept {
    return plane ? gxcell_duplicate(plane, target, source) : -1;
  }
  char* strdup(const Cell& c) const noexcept { return plane ? gxcell_strdup(plane, c) : nullptr; }
  char* extract(const Cell& c, uint16_t* stylemask = nullptr,
                uint64_t* channels = nullptr) const noexcept {
    return plane ? gxcell_extract(plane, c, stylemask, channels) : nullptr;
  }
  const char* get_extended_gcluster(const Cell& c) const noexcept {
    return plane ? gxcell_extended_gcluster(plane, c) : nullptr;
  }

  // ---- merging, transforms, blits ----

  int mergedown(Plane& dst, int begsrcy, int begsrcx, unsigned leny, unsigned lenx, int dsty,
                int dstx) const noexcept {
    // Both wrappers must be valid; the source is this plane and dst is the one drawn on.
    return plane && dst.plane
               ? gxplane_mergedown(plane, dst.plane, begsrcy, begsrcx, leny, lenx, dsty, dstx)
               : -1;
  }
  int mergedown_simple(Plane& dst) const noexcept {
    return plane && dst.plane ? gxplane_mergedown_simple(plane, dst.plane) : -1;
  }
  int rotate_cw() const noexcept { return plane ? gxplane_rotate_cw(plane) : -1; }
  int rotate_ccw() const noexcept { return plane ? gxplane_rotate_ccw(plane) : -1; }
  // Caller pixels drawn onto this plane; vopts.n is replaced by this plane.
  int blit_bgrx(const void* data, int linesize, gxvisual_options vopts) const noexcept {
    // vopts is a by-value copy, so the caller's struct keeps its own n. Setting it before the null
    // check does no harm, because an invalid wrapper never reaches the blit.
    vopts.n = plane;
    return plane ? gxblit_bgrx(data, linesize, &vopts) : -1;
  }
  int blit_rgba(const void* data, int linesize, gxvisual_options vopts) const noexcept {
    vopts.n = plane;
    return plane ? gxblit_rgba(data, linesize, &vopts) : -1;
  }
  int qrcode(unsigned* ymax, unsigned* xmax, const void* data, size_t len) const noexcept {
    return plane ? gxplane_qrcode(plane, ymax, xmax, data, len) : -1;
  }

  // A null result may be the native call's answer or the sign of an invalid wrapper; check
  // is_valid() where the difference matters.
  void* set_userptr(void* p) const noexcept {
    return plane ? gxplane_set_userptr(plane, p) : nullptr;
  }
  void* get_userptr() const noexcept { return plane ? gxplane_userptr(plane) : nullptr; }

  // A reel on this plane, which it takes (the caller owns the result). Throws as GxReel's
  // constructor does.
  GxReel* gxreel_create(const gxreel_options* opts = nullptr);

  static std::map<gxplane*, Plane*>* plane_map;  // made on the first lookup, never freed
  // The map and this mutex are static, so wrappers of different contexts share them.
  static std::mutex plane_map_mutex;

 protected:
  gxplane* plane = nullptr;  // null after a widget took it, or after a move
  bool is_stdplane = false;  // a wrapper of the standard plane never destroys it

 private:
  // These classes can reach the ownership flag and the private map helpers, so a change to either
  // has to be checked against them as well.
  friend class Glyphane;
  friend class GxTablet;
  friend class Menu;
  friend class Utilities;
  friend class Widget;

  // The order of the parameters follows the constructors, size first, while the struct is filled
  // by name: options(3, 20, 1, 5, p) gives rows 3, cols 20, y 1 and x 5.
  static gxplane_options options(unsigned rows, unsigned cols, int y, int x,
                                 void* opaque) noexcept {
    // The empty braces zero every field, so those not assigned below reach the native call as 0 or
    // null and not as stray stack contents.
    gxplane_options o{};
    o.y = y;
    o.x = x;
    o.rows = rows;
    o.cols = cols;
    o.userptr = opaque;
    return o;
  }
  void create(gxplane* parent, const gxplane_options& nopts) {
    // Without a native parent nothing is created and plane stays null, which the caller sees
    // through is_valid().
    plane = parent ? gxplane_create(parent, &nopts) : nullptr;
    adopt();
  }
  // This wrapper made its native plane: it owns it and is its map entry.
  void adopt() {
    // A failed creation leaves the wrapper as it was: no ownership and no map entry under a null
    // key.
    if (plane) {
      owns = true;
      // Replaces an entry instead of keeping it, because an allocator can hand out the address of
      // a plane that was destroyed earlier, and the old entry would then name the wrong wrapper.
      map_fresh(plane, this);
    }
  }
  void take(Plane& other) noexcept {
    // Overwrites plane without letting go of it first, so this wrapper must be new or already
    // released when take() is called.
    plane = other.plane;
    is_stdplane = other.is_stdplane;
    owns = other.owns;
    // This object belongs to the caller even when the source was made by the map, so the bindings
    // must not free it.
    made_by_map = false;
    // Emptying the source makes its later release() return at once; otherwise both destructors
    // would act on the same plane.
    other.plane = nullptr;
    other.owns = false;
    // Lookups return wrapper addresses, so an entry left on other would lead to the emptied
    // object. plane is used as the key because other.plane is already null.
    repoint(plane, &other, this);
  }
  void release() noexcept {
    // Covers wrappers that were moved from, lost their plane to a widget or never got one, and
    // makes a second call harmless.
    if (plane == nullptr) {
      return;
    }
    // Done first, while plane still identifies the entry and the native plane still exists; a
    // later lookup then cannot find this wrapper under a dead address.
    unmap_plane(this);
    // All three conditions matter. A view has no right to destroy, the standard plane is never
    // destroyed by its wrapper, and when is_current() is false the native plane has already gone
    // with its context, so destroying it would be a second free.
    if (owns && !is_stdplane && is_current()) {
      gxplane_destroy(plane);
    }
    plane = nullptr;
    owns = false;
  }
  // Stores p as the entry of a native plane just made: an entry found there is stale.
  static void map_fresh(gxplane* native, Plane* p);
  // The map entry of native naming `from` names `to` instead.
  static void repoint(gxplane* native, Plane* from, Plane* to) noexcept;
  // Removes the entry of a native plane that is gone, freeing a wrapper the map made.
  static void forget(gxplane* native) noexcept;
  // Removes every entry but keep's, freeing the wrappers the map made.
  static void drop_entries(const gxplane* keep) noexcept;

  bool owns = false;         // this wrapper created its native plane
  bool made_by_map = false;  // made by map_plane: the bindings free it
};

}  // namespace gxpp
