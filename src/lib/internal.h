// internal.h: the core's private records (context, piles, planes, render vector, raster state)
// and the small stream helpers shared by every area of the library.
#pragma once

#include <glyphane/glyphane.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "egcpool.h"
#include "fbuf.h"
#include "logging.h"
#include "termdesc.h"

// ==== stream helpers ====

// Flushes a stream. A stream already in error is flushed anyway, after saying so.
[[nodiscard]] inline int gxflush(FILE* out) {
  if (ferror(out)) {
    logerror("Not attempting a flush following error");
  }
  if (fflush(out) == EOF) {
    logerror("Unrecoverable error flushing io (%s)", strerror(errno));
    return -1;
  }
  return 0;
}

// Writes an escape to a stream, flushing it after when asked. A null escape (absent from the
// terminal description) is -1.
[[nodiscard]] inline int term_emit(const char* seq, FILE* out, bool flush) {
  if (seq == nullptr) {
    return -1;
  }
  if (fputs(seq, out) == EOF) {
    logerror("Error emitting %zub escape (%s)", strlen(seq), strerror(errno));
    return -1;
  }
  return flush ? gxflush(out) : 0;
}

// Writes an escape straight to a descriptor, bypassing any stream; a null escape is -1.
[[nodiscard]] inline int tty_emit(const char* seq, int fd) {
  if (seq == nullptr) {
    return -1;
  }
  return blocking_write(fd, seq, strlen(seq));
}

// ==== the exception boundary ====

// Runs fn and returns what it returns. An exception escaping it (std::bad_alloc from a
// container that could not grow, say) is logged at error level for func, the caller, and
// answered with failure. Every exported call that can throw runs its body through this, as
// does the input thread, so no exception reaches a C caller or ends the process.
template <typename T, typename F>
[[nodiscard]] T guarded(T failure, F&& fn, const char* func = __builtin_FUNCTION(),
                        int line = __builtin_LINE()) noexcept {
  const char* what = "unexpected exception";
  try {
    return std::forward<F>(fn)();
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (...) {
  }
  if (loglevel >= GXLOGLEVEL_ERROR) {
    gxlog("%s:%d:%s\n", func, line, what);
  }
  return failure;
}

// ==== the monotonic clock ====

inline constexpr int64_t NANOSECS_IN_SEC = 1000000000ll;

// Now on the monotonic clock, the one every deadline and duration of the library uses.
[[nodiscard]] inline timespec monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

// A time in nanoseconds since the clock's epoch.
[[nodiscard]] inline int64_t timespec_to_ns(const timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * NANOSECS_IN_SEC + ts.tv_nsec;
}

// Nanoseconds since the clock's epoch as a time.
[[nodiscard]] inline timespec ns_to_timespec(uint64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / NANOSECS_IN_SEC);
  ts.tv_nsec = static_cast<long>(ns % NANOSECS_IN_SEC);
  return ts;
}

// The monotonic time ms milliseconds (0 or more) from now: a deadline for the timed waits.
[[nodiscard]] inline timespec deadline_in_ms(int ms) {
  timespec ts = monotonic_now();
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
  if (ts.tv_nsec >= NANOSECS_IN_SEC) {
    ts.tv_nsec -= NANOSECS_IN_SEC;
    ++ts.tv_sec;
  }
  return ts;
}

// Now on the monotonic clock, in nanoseconds.
[[nodiscard]] inline uint64_t monotonic_ns() {
  return static_cast<uint64_t>(timespec_to_ns(monotonic_now()));
}

// ==== statistics ====

// A context's statistics under their own lock, shared with its input thread. The context
// creates the lock at start-up and destroys it at stop; nothing takes another lock while
// holding it.
struct gxsharedstats {
  pthread_mutex_t lock;
  gxstats s;
};

// The minimum fields after a reset, so that the first sample replaces them.
inline constexpr int64_t GXSTATS_MIN_SENTINEL = 0x4000000000000000ll;  // 2^62

// The update calls run under the statistics lock. Elapsed times are time1 - time0 on the
// monotonic clock, in nanoseconds; only a positive elapsed time is recorded.

// Counts a render and its time; returns the elapsed nanoseconds.
int64_t update_render_stats(const struct timespec* time1, const struct timespec* time0,
                            gxstats* stats);
// Records a rasterization's time (no count); returns the elapsed nanoseconds.
int64_t update_raster_stats(const struct timespec* time1, const struct timespec* time0,
                            gxstats* stats);
// Negative bytes: a failed write-out. Otherwise a write-out and its time.
void update_write_stats(const struct timespec* time1, const struct timespec* time0, gxstats* stats,
                        int64_t bytes);
// Adds a rasterized frame's size; negative bytes (a failed frame) are ignored.
void update_raster_bytes(gxstats* stats, int64_t bytes);
// Zeroes every field but fbbytes and planes, which describe the present; the four minimums
// become GXSTATS_MIN_SENTINEL.
void reset_stats(gxstats* stats);
// Folds the live record into the running totals: smaller minimums, larger maximums, sums of
// the counts, and the present fbbytes and planes. The live record is left as it was.
void stats_fold(gxstats* stashed, const gxstats* live);
// Writes the summary of the running totals to fp, each line opening with el (the terminal's
// erase-to-end-of-line escape; null or empty when it has none) and ending in "\r\n".
void summarize_stats_to(FILE* fp, const gxstats* stashed, const char* el);

struct gxpile;
struct sprixel;
struct tament;

// A plane: a matrix of cells with a cursor, a place in its pile's z-order and binding tree,
// and the pool that holds its long clusters.
struct gxplane {
  gxcell* fb = nullptr;    // leny x lenx cells, one allocation
  int logrow = 0;          // logical row r is stored at matrix row (r + logrow) % leny
  unsigned x = 0, y = 0;   // the cursor (column, row)
  int absx = 0, absy = 0;  // absolute position of the top-left cell
  unsigned lenx = 0, leny = 0;
  egcpool pool{};         // long clusters of fb and basecell
  uint64_t channels = 0;  // current channel pair used by writes
  gxpile* pile = nullptr;
  gxplane* above = nullptr;  // z-order neighbours; null at the top / the bottom
  gxplane* below = nullptr;
  gxplane* bnext = nullptr;    // next plane bound to the same parent (or next root of the pile)
  gxplane** bprev = nullptr;   // the link that points at this plane
  gxplane* blist = nullptr;    // first plane bound to this one; null when none
  gxplane* boundto = nullptr;  // the parent; the plane itself for a root
  sprixel* sprite = nullptr;   // the bitmap drawn on this plane; null when none
  tament* tam = nullptr;       // per-cell bitmap state; null without a bitmap
  void* userptr = nullptr;     // the caller's
  int (*resizecb)(gxplane*) = nullptr;  // called when the parent is resized; null: none
  gxcell basecell{};                    // what empty cells show
  char* name = nullptr;            // owned; "" when none was given at creation, null once cleared
  int halign = GXALIGN_UNALIGNED;  // gxalign_e the plane was created with relative to its
  int valign = GXALIGN_UNALIGNED;  // parent; UNALIGNED (0) when placed by coordinates
  uint16_t stylemask = 0;          // current styles used by writes
  int margin_b = 0, margin_r = 0;  // margins of a marginalized plane; 0 for others
  bool scrolling = false;          // output past the last row scrolls the plane
  bool fixedbound = false;         // the plane stays put when its parent scrolls
  void* widget = nullptr;          // the widget bound to this plane; null when none
  void (*wdestruct)(void*) = nullptr;  // the widget's destructor, taking the widget
};

// ==== piles, the context and its raster state ====

// One element of a pile's render vector: what compositing made of one cell.
struct crender {
  const gxplane* p = nullptr;         // the plane whose glyph won the cell; null: none yet
  gxcell c{};                         // the composed cell
  uint32_t hcfg = 0;                  // foreground composed above the plane that asked for contrast
  struct sprixel* sprixel = nullptr;  // the topmost bitmap over the cell; null: none
  struct {
    unsigned blittedquads : 4;     // quadrants the winning glyph covers
    unsigned damaged : 1;          // the cell must be written
    unsigned highcontrast : 1;     // some plane asked for a high-contrast foreground
    unsigned fgblends : 8;         // planes blended into the foreground
    unsigned bgblends : 8;         // planes blended into the background
    unsigned hcfgblends : 8;       // fgblends when high contrast was asked for
    unsigned sprixeled : 1;        // left alone by compositing and rasterization
    unsigned p_beats_sprixel : 1;  // a plane's glyph lies above a bitmap here
  } s{};
};

// A set of planes composited together, in the context's ring of piles.
struct gxpile {
  gxplane* top = nullptr;             // topmost plane of the z-order
  gxplane* bottom = nullptr;          // bottommost plane
  gxplane* roots = nullptr;           // first root plane; roots chain through bnext
  struct crender* crender = nullptr;  // render vector; null until the first render
  glyphane* gx = nullptr;             // the owning context
  gxpile* prev = nullptr;             // ring neighbours; the pile itself when alone
  gxpile* next = nullptr;
  size_t crenderlen = 0;            // elements of crender
  unsigned dimy = 0, dimx = 0;      // terminal size at the last render; 0: never rendered
  int scrolls = 0;                  // rows the standard plane scrolled since the last raster
  sprixel* sprixelcache = nullptr;  // the pile's bitmaps, doubly linked; null: none
  // What lets a frame of an unchanged pile skip compositing and the cell walks (render.cpp).
  bool changed = true;       // something the pile composites changed since it was last painted
  bool unbitmapped = false;  // no bitmap was in the pile when it was last painted
  bool settled = false;      // the render vector is as the last good frame left it: every
                             // damaged cell written, and painting again would compose it again
  bool quiet = false;        // the frame being built has nothing damaged: no cell walk needed
  uint32_t bgdefault = 0;    // the terminal's default background that frame was finished with
  uint64_t lfgen = 0;        // the last frame's generation that frame left; 0: none
  uint64_t elisions = 0;     // cells a frame walking an undamaged vector elides
};

// What the rasterizer knows of the terminal between frames.
struct rasterstate {
  fbuf f;                                    // the render buffer
  int y = -1, x = -1;                        // terminal cursor after the last output; -1: unknown
  const gxplane* lastsrcp = nullptr;         // plane of the last cell emitted; null: none
  unsigned lastr = 0, lastg = 0, lastb = 0;  // last foreground components emitted
  unsigned lastbr = 0, lastbg = 0, lastbb = 0;  // last background components emitted
  int logendy = -1, logendx = -1;               // furthest position written, row first; -1: unknown
  uint16_t curattr = 0;                         // style mask in force
  bool fgelidable = false;                      // the terminal's colour state may be reused
  bool bgelidable = false;
  bool fgpalelidable = false;
  bool bgpalelidable = false;
  bool fgdefelidable = false;
  bool bgdefelidable = false;
  bool hardcursorpos = false;  // the cursor's place is unknown: address absolutely
};

// How far a context's start-up came, each stage including those before it: what
// glyphane_release undoes.
enum class startup_stage : uint8_t {
  record,     // the record alone (its render buffer may exist)
  pilelock,   // the pile lock exists
  statslock,  // the statistics lock too
  signals,    // the context is registered with the signal layer
  terminal,   // the terminal was interrogated: modes set, input thread running
  running,    // start-up finished: glyphane_stop's context
};

// The library context.
struct glyphane {
  gxplane* stdplane = nullptr;  // the standard plane, a root never destroyed by callers
  rasterstate rstate;
  gxcell* lastframe = nullptr;  // lfdimy x lfdimx cells last rasterized; null: none yet
  uint64_t lfgen = 1;           // bumped whenever lastframe changes; a pile holding it knows
                                // its frame is still what the terminal shows
  gxpile* last_pile = nullptr;  // the pile rasterized last; null: none yet
  egcpool pool{};               // clusters of lastframe
  unsigned lfdimx = 0, lfdimy = 0;
  int cursory = -1, cursorx = -1;  // where to show the terminal cursor; -1: hidden
  gxsharedstats stats;             // live statistics with their lock
  gxstats stashed_stats;           // totals folded from earlier resets
  FILE* ttyfp = nullptr;           // the output stream
  tinfo tcache;                    // terminal description with the input context
  pthread_mutex_t pilelock;        // recursive: plane creation, pile teardown, reparenting
  bool suppress_banner = false;
  int margin_t = 0, margin_b = 0, margin_r = 0, margin_l = 0;
  int loglevel = GXLOGLEVEL_SILENT;
  gxpalette palette{};                          // the palette as last set
  bool palette_damage[256] = {};                // entries to reprogram at the next rasterization
  uint64_t flags = 0;                           // GXOPTION_* bits
  startup_stage built = startup_stage::record;  // what glyphane_release undoes
};

// Holds a pthread mutex for a scope.
class mutex_guard {
 public:
  explicit mutex_guard(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~mutex_guard() { pthread_mutex_unlock(m_); }
  mutex_guard(const mutex_guard&) = delete;
  mutex_guard& operator=(const mutex_guard&) = delete;

 private:
  pthread_mutex_t* m_;
};

// Index in n's matrix of the cell at logical (row, col): rows are a ring starting at logrow.
[[nodiscard]] inline size_t nfbcellidx(const gxplane* n, unsigned row, unsigned col) {
  // logrow < leny, so for a row inside the plane one subtraction replaces the division.
  unsigned r = row + static_cast<unsigned>(n->logrow);
  if (r >= n->leny) {
    r -= n->leny;
    if (r >= n->leny) {
      r %= n->leny;
    }
  }
  return static_cast<size_t>(r) * n->lenx + col;
}

// Notes that something n's pile composites has changed (a cell, the base cell, the plane's
// place, size or ring of rows, the z-order), so that the pile's next render paints again.
inline void plane_changed(const gxplane* n) {
  if (n->pile != nullptr) {
    n->pile->changed = true;
  }
}

// The cell at logical (row, col) of n; both must lie inside n. A writable cell may be
// written, so asking for one counts as a change of the plane.
[[nodiscard]] inline gxcell* plane_cell(gxplane* n, unsigned row, unsigned col) {
  plane_changed(n);
  return &n->fb[nfbcellidx(n, row, col)];
}
[[nodiscard]] inline const gxcell* plane_cell(const gxplane* n, unsigned row, unsigned col) {
  return &n->fb[nfbcellidx(n, row, col)];
}

// Releases the cell's cluster and zeroes all 16 bytes.
inline void plane_cell_clear(gxplane* n, gxcell* c) {
  cell_release_pool(&n->pool, c);
  *c = gxcell{};
}

[[nodiscard]] inline bool plane_is_root(const gxplane* n) { return n->boundto == n; }
[[nodiscard]] inline bool plane_is_std(const gxplane* n) {
  return n->pile != nullptr && n->pile->gx != nullptr && n->pile->gx->stdplane == n;
}
[[nodiscard]] inline glyphane* plane_context(const gxplane* n) {
  return n->pile ? n->pile->gx : nullptr;
}

// Logs a null plane handed to the exported call func; true when n is null.
[[nodiscard]] inline bool plane_missing(const gxplane* n, const char* func) {
  if (n == nullptr) {
    GX_LOG_AS(GXLOGLEVEL_ERROR, func, "invalid NULL plane");
    return true;
  }
  return false;
}

// The common plane creator: bound to parent, or the root of a new pile when parent is null.
// With neither a context nor a parent the plane stands alone, in no pile and counted in no
// context's statistics (a direct-mode frame); such a plane cannot have children.
[[nodiscard]] gxplane* gxplane_new_internal(glyphane* gx, gxplane* parent,
                                            const gxplane_options* nopts);
// Destroys a plane and everything bound to it, deepest first.
[[nodiscard]] int gxplane_destroy_family(gxplane* n);
// Releases a plane: runs its widget's destructor (widget and wdestruct cleared first), leaves
// the pile's z-order (freeing the pile with its last plane), drops the bitmap and frees the
// memory. The binding links are the caller's to undo.
void free_plane(gxplane* n);
// Unlinks an empty pile from the ring and frees it with its render vector and bitmaps.
void gxpile_destroy(gxpile* p);
// Binds a widget to the plane; -1 when one is bound already. Destroying the plane calls
// destructor(w) once, with the binding already cleared.
[[nodiscard]] int gxplane_set_widget(gxplane* n, void* w, void (*destructor)(void*));
// Takes a widget's plane back on a direct destroy of the widget: true when n still carries w,
// and then the binding is cleared, so that destroying n does not run the widget's destructor
// again. False when the plane is going already (its destruction runs the destructor with the
// binding cleared): the widget then leaves the plane alone.
[[nodiscard]] inline bool widget_take_plane(gxplane* n, const void* w) {
  if (n == nullptr || n->widget != w) {
    return false;
  }
  n->widget = nullptr;
  n->wdestruct = nullptr;
  return true;
}
[[nodiscard]] int gxplane_resize_internal(gxplane* n, int keepy, int keepx, unsigned keepleny,
                                          unsigned keeplenx, int yoff, int xoff, unsigned ylen,
                                          unsigned xlen);
// Calls the resize callback of every plane bound to n; the ORed results.
[[nodiscard]] int resize_callbacks_children(gxplane* n);
// Line advance: column 0 of the next row, scrolling the plane from its last row.
void scroll_down(gxplane* n);
// Takes n and its descendants out of their pile's z-order.
void unsplice_zaxis_recursive(gxplane* n);
// Gives n and its descendants the pile p, each non-root directly above its parent.
void splice_zaxis_recursive(gxplane* n, gxpile* p);
// Detaches the bitmaps of n and its descendants from their pile into a chain after prev;
// the chain's last bitmap.
sprixel* unsplice_sprixels_recursive(gxplane* n, sprixel* prev);

// Creates the recursive pile lock. 0 or -1.
[[nodiscard]] int pilelock_init(pthread_mutex_t* lock);
// Creates the standard plane "std": the terminal's rows and columns less the margins.
// Null (logged) when that leaves no cell or the plane cannot be made.
[[nodiscard]] gxplane* create_initial_plane(glyphane* gx, int termrows, int termcols);
// Destroys every plane but the standard plane, and every pile but its own.
void glyphane_drop_planes(glyphane* gx) noexcept;
// Drops every plane, then destroys the standard plane with its pile.
void glyphane_free_planes(glyphane* gx);

// Loads the first cluster of gcluster into c, a cell of n (as gxcell_load).
[[nodiscard]] inline int cell_load(gxplane* n, gxcell* c, const char* gcluster) {
  c->channels &= ~GXCHANNELS_NOBACKGROUND_MASK;
  int cols = 0;
  const int bytes = gcluster ? utf8_egc_len(gcluster, &cols) : -1;
  return cell_load_measured(n ? &n->pool : nullptr, c, gcluster, bytes, cols);
}

// What a caller's cell is taken for, from the most to the least lenient.
enum class cell_use {
  copy,   // copied into another cell (gxcell_duplicate): any cell a plane may hold
  write,  // written at a place (gxplane_putc_yx): not the right half of a wide glyph
  draw,   // drawn as lines, boxes, fills or the base cell: also at least one column wide
};

// Checks a cell a caller hands in, as gxcell_load checks text: one cluster of valid UTF-8
// without control characters (C0, DEL, C1), stored inline with nothing after it (backstop
// zero) or pooled at the start of an entry of n's pool, with a width that is the cluster's
// columns (0: not measured). The columns it takes, or -1 with the fault logged as func's.
[[nodiscard]] int cell_checked_cols(const gxplane* n, const gxcell* c, cell_use use,
                                    const char* func);

// gxcell_duplicate of a cell already checked (or one of n's own): targ becomes a copy of c.
// 0, or -1 when a long cluster cannot be stored (targ is then empty).
[[nodiscard]] int cell_duplicate(gxplane* n, gxcell* targ, const gxcell* c);

// The text of c, a cell of n (as gxcell_extended_gcluster).
[[nodiscard]] inline const char* cell_extended_gcluster(const gxplane* n, const gxcell* c) {
  return egcpool_extended_gcluster(n ? &n->pool : nullptr, c);
}

// ==== writing text, boxes and reading back ====

// How many of a corner's two edges must be drawn for the corner to be drawn: the corner rule
// of a box's control word.
[[nodiscard]] inline unsigned box_corner_needs(unsigned ctlword) {
  return (ctlword & GXBOX_CORNER_MASK) >> GXBOX_CORNER_SHIFT;
}

// What a run of clusters written by put_clusters came to.
struct putresult {
  int cols = 0;         // columns written
  int clusters = 0;     // clusters written
  bool failed = false;  // a cluster was refused (invalid, no room, ...); the rest is unwritten
};

// The one writer of a measured cluster: refuses control characters (and newlines on planes
// that do not scroll), clears what the glyph overlaps, stores it and advances the cursor.
// Columns written, 0 for a newline, or -1.
[[nodiscard]] int gxplane_put(gxplane* n, int y, int x, const char* egc, int cols,
                              uint16_t stylemask, uint64_t channels, int bytes);

// Writes the clusters of gclusters from (y, x) with the plane's styles and channels, stopping
// at the first failure, at the end, or before a cluster that would pass s bytes.
[[nodiscard]] putresult put_clusters(gxplane* n, int y, int x, size_t s, const char* gclusters);

// Validates a region and completes it: -1 for y or x takes the cursor's, a length of 0 the
// rest of the plane. 0, or -1 with the reason logged.
[[nodiscard]] int check_geometry_args(const gxplane* n, int y, int x, unsigned* ylen,
                                      unsigned* xlen, unsigned* ystart, unsigned* xstart);

// Copies the 16 bytes of the cell under the cursor into c; *gclust receives a heap copy of a
// pooled cluster's text, else null. -1 when the cursor is outside the plane or memory runs out.
[[nodiscard]] int gxplane_cursor_at(const gxplane* n, gxcell* c, char** gclust);

// A cell blitter's pixel geometry and glyphs, as the plane-to-pixel conversion reads them.
struct blitter_glyphs {
  unsigned width = 0;             // pixels per cell across
  unsigned height = 0;            // pixels per cell down
  const wchar_t* egcs = nullptr;  // glyph per pixel mask, bit 0 the top-left pixel
};

// Looks up in the blitter table (blit.cpp) a blitter the terminal can draw without degrading
// to another; 0, or -1 when it cannot.
[[nodiscard]] int blitter_glyphs_lookup(const tinfo* ti, gxblitter_e blit, blitter_glyphs* out);

// ==== widgets ====

// Subprocess planes watch their child through a pidfd where the kernel has them; false makes
// them use a waiter thread instead (tests take both roads).
extern bool subproc_use_pidfd;

// ==== the context: start-up, stop and the terminal around them ====

// The library's version and its numbers.
inline constexpr char GX_LIBRARY_VERSION[] = "2.4.97";
inline constexpr int GX_VERSION_MAJOR = 2;
inline constexpr int GX_VERSION_MINOR = 4;
inline constexpr int GX_VERSION_PATCH = 97;
inline constexpr int GX_VERSION_TWEAK = 0;

// Frees whatever start-up built of gx (as gx->built says), the record last. The terminal goes
// back first, as glyphane_stop_minimal puts it; a running context (glyphane_stop's) also
// leaves the cursor below its output and summarises its statistics. A context abandoned
// after its terminal was interrogated logs why at panic level. Null does nothing. 0, or -1
// when some part could not be released (everything is attempted).
int glyphane_release(glyphane* gx) noexcept;

// glyphane_release as the deleter of a std::unique_ptr holding a context while it starts.
struct glyphane_releaser {
  void operator()(glyphane* gx) const noexcept { (void)glyphane_release(gx); }
};

// Puts the terminal back as start-up found it: attributes, cursor keys and cursor, mouse
// reporting, keyboard modes, the normal screen and the terminal settings; drops the context's
// signal registration first. Everything is attempted; 0 or -1.
int glyphane_stop_minimal(glyphane* gx);

// Appends the default-colour, attribute-reset and palette-reset escapes the terminal has.
// -1 when an append failed (the others are still tried).
[[nodiscard]] int reset_term_attributes(const tinfo* ti, fbuf* f);

// The terminal's size (rows and cols may be null), recorded in the description; without a
// terminal descriptor the default geometry. Caps the sixel height at the rows a bitmap may
// use (all of them with a bottom margin, else all but the last). Always 0.
int update_term_dimensions(unsigned* rows, unsigned* cols, tinfo* ti, int margin_b);

// The program's locale from the environment, or C.UTF-8 when that one is not UTF-8.
void init_lang(void);

// Prints the running statistics totals on standard error.
void summarize_stats(const glyphane* gx);

// Appends the debug dump of every pile and plane to f.
extern "C" GXAPI void glyphane_debug_fbuf(const glyphane* gx, fbuf* f) noexcept;

// ==== fault injection ====

// The allocations and steps of start-up a test can make fail, in the order start-up meets
// them. Every site asks fault_at() first and fails as its allocation or call would.
enum fault_site : int {
  FAULT_NONE,              // no site: what every site sees outside tests
  FAULT_CONTEXT,           // the context record
  FAULT_PILE_LOCK,         // the pile lock
  FAULT_STATS_LOCK,        // the statistics lock
  FAULT_RENDER_BUFFER,     // the render buffer (direct mode: its escape buffer)
  FAULT_SIGNALS,           // the signal registration
  FAULT_CONSOLE,           // preparing the console
  FAULT_ESCAPE_TABLE,      // an escape added to the description's table
  FAULT_TERMIOS,           // the record of the terminal's settings
  FAULT_CBREAK,            // line input and echo off
  FAULT_BATCH,             // the start-up batch
  FAULT_INPUT_CONTEXT,     // the input context record
  FAULT_INPUT_RINGS,       // the input context's event and cursor rings
  FAULT_INPUT_PIPES,       // the input context's pipes
  FAULT_INPUT_THREAD,      // starting the input thread
  FAULT_AUTOMATON_NODE,    // a node of the escape automaton (on the input thread)
  FAULT_AUTOMATON_GROWTH,  // a container growing while the automaton is built: it throws
  FAULT_KEYPAD,            // keypad transmit mode
  FAULT_RESPONSES,         // applying the terminal's answers
  FAULT_HEURISTICS,        // the terminal kind's adjustments
  FAULT_PIXEL_BACKEND,     // the pixel back end
  FAULT_MEDIA,             // the media back end's start-up
  FAULT_PLANE,             // a plane record
  FAULT_STDPLANE,          // the standard plane
  FAULT_SCREEN_WRITE,      // writing the start-up escapes (and the banner; direct mode: the
                           // move to where the cursor was found)
  FAULT_CURSOR_REPORT,     // asking where the banner left the cursor
  FAULT_CLEAR,             // clearing the screen
};

// The site that fails next and the hits of it to let pass first; set by inject_fault. Both
// stay FAULT_NONE and 0 outside tests.
extern std::atomic<int> injected_fault;
extern std::atomic<int> fault_skips;

// Arms site: its hit after `skips` passing ones fails, and injected_fault goes back to
// FAULT_NONE (which is how a test tells that it fired).
void inject_fault(fault_site site, int skips = 0);

// True when site is to fail now.
[[nodiscard]] inline bool fault_at(fault_site site) noexcept {
  if (injected_fault.load(std::memory_order_relaxed) != site) {
    return false;
  }
  if (fault_skips.fetch_sub(1) > 0) {
    return false;
  }
  injected_fault.store(FAULT_NONE);
  return true;
}

// ==== fills and fades ====

// One pending cell of a flood fill, on a singly linked stack.
struct topolyfill {
  int y;
  int x;
  topolyfill* next;  // the item below on the stack; null at the bottom
};

// Pushes (y, x) onto *stack; null (nothing pushed) when no memory is left.
[[nodiscard]] topolyfill* create_polyfill_op(int y, int x, topolyfill** stack);
// Pops the top item into y and x and frees it; false when the stack is empty.
[[nodiscard]] bool polyfill_take(topolyfill** stack, int* y, int* x);
// Frees every item left on the stack.
void polyfill_free(topolyfill** stack);

// A fade: the plane's colours when it started and the timing of its steps.
struct gxfadectx {
  unsigned rows = 0, cols = 0;               // the plane's size when the snapshot was taken
  int maxsteps = 1;                          // steps of the fade, at least 1
  unsigned maxr = 0, maxg = 0, maxb = 0;     // largest foreground components in the snapshot
  unsigned maxbr = 0, maxbg = 0, maxbb = 0;  // largest background components
  uint64_t nanosecs_step = 1;                // duration of one step, at least 1
  uint64_t startns = 0;                      // start, nanoseconds on the monotonic clock
  uint64_t* channels = nullptr;              // rows x cols channel pairs row by row, then the base
                                             // cell's; owned
};

// ==== direct mode ====

// How far a direct-mode context's start-up came, each stage including those before it: what
// gxdirect_release undoes.
enum class direct_stage : uint8_t {
  record,     // the record alone (its escape buffer may exist)
  statslock,  // the statistics lock exists
  signals,    // the context is registered with the signal layer
  terminal,   // the terminal was interrogated: modes set, input thread running
  running,    // start-up finished: gxdirect_stop's context
};

// A direct-mode context: the output stream, the terminal description (with the input layer)
// and what is in effect on the terminal, so that a request for the state already there
// writes nothing.
struct gxdirect {
  gxpalette palette{};     // zero; no direct-mode operation changes it
  FILE* ttyfp = nullptr;   // the output stream: the caller's, or the standard output
  tinfo tcache;            // terminal description, terminal descriptor and input context
  uint64_t channels = 0;   // the channel pair in effect; 0: both default
  uint16_t stylemask = 0;  // GXSTYLE_* bits in effect
  uint64_t flags = 0;      // GXDIRECT_OPTION_* bits given at start-up
  gxsharedstats stats;     // the input layer counts into it
  bool restored = false;   // the terminal was put back: restoring again writes nothing
  fbuf scratch;            // reused for each colour or style change; empty between calls
  direct_stage built = direct_stage::record;  // what gxdirect_release undoes
};

// Frees whatever start-up built of gx (as gx->built says), the record last; the terminal goes
// back first, as gxdirect_stop_minimal puts it. Null does nothing. 0, or -1 when some part
// could not be released (everything is attempted).
int gxdirect_release(gxdirect* gx) noexcept;

// gxdirect_release as the deleter of a std::unique_ptr holding a context while it starts.
struct gxdirect_releaser {
  void operator()(gxdirect* gx) const noexcept { (void)gxdirect_release(gx); }
};

// Puts the terminal back as start-up found it without freeing anything: attributes, cursor,
// cursor keys, keyboard modes, mouse and the terminal settings (only the first call touches
// the terminal's modes); drops the signal registration. 0 or -1.
int gxdirect_stop_minimal(void* ctx);

// The RGB colour forms that append to f instead of writing; nothing is appended when the
// colour is already in effect. 0 or -1 (channels unchanged then).
[[nodiscard]] int gxdirect_set_fg_rgb_f(gxdirect* gx, unsigned rgb, fbuf* f);
[[nodiscard]] int gxdirect_set_bg_rgb_f(gxdirect* gx, unsigned rgb, fbuf* f);
// The default colour forms that append to f.
[[nodiscard]] int gxdirect_set_fg_default_f(gxdirect* gx, fbuf* f);
[[nodiscard]] int gxdirect_set_bg_default_f(gxdirect* gx, fbuf* f);

// The column at which cols columns start when aligned (a gxalign_e) against the terminal's
// width; 0 for left, unaligned and anything too wide.
[[nodiscard]] int gxdirect_align(gxdirect* gx, int align, int cols);
