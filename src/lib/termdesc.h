// termdesc.h: the terminal description (tinfo), its escape table and the operations on it;
// also the terminal layer's small pieces: mouse tracking, signals, names and the log level.
// The console stand-ins live in windows.h, the input layer in in.h.
#pragma once

#include <glyphane/glyphane.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "windows.h"

struct fbuf;
struct inputctx;
struct sprixel;
struct gxsharedstats;
struct blitterargs;

// One entry per escape of the description, in table order; ESCAPE_MAX counts them.
typedef enum {
  ESCAPE_CUP,            // cursor address, row and column
  ESCAPE_HPA,            // cursor to column
  ESCAPE_VPA,            // cursor to row
  ESCAPE_SETAF,          // foreground from palette index
  ESCAPE_SETAB,          // background from palette index
  ESCAPE_OP,             // default foreground and background
  ESCAPE_FGOP,           // default foreground
  ESCAPE_BGOP,           // default background
  ESCAPE_SGR0,           // all attributes off
  ESCAPE_CIVIS,          // hide the cursor
  ESCAPE_CNORM,          // show the cursor
  ESCAPE_OC,             // reset the palette
  ESCAPE_SITM,           // italic on
  ESCAPE_RITM,           // italic off
  ESCAPE_CUU,            // cursor up one row
  ESCAPE_CUB,            // cursor left one column
  ESCAPE_CUF,            // cursor right one column
  ESCAPE_BOLD,           // bold on
  ESCAPE_NOBOLD,         // bold off
  ESCAPE_CUD,            // cursor down one row
  ESCAPE_SMKX,           // keypad transmit on ("\e[?1l": cursor keys in their CSI form)
  ESCAPE_RMKX,           // keypad transmit off
  ESCAPE_EL,             // erase to end of line
  ESCAPE_SMCUP,          // enter the alternate screen
  ESCAPE_RMCUP,          // leave the alternate screen
  ESCAPE_SMXX,           // struck on
  ESCAPE_SMUL,           // underline on
  ESCAPE_RMUL,           // underline off
  ESCAPE_SMULX,          // curly underline on
  ESCAPE_SMULNOX,        // curly underline off
  ESCAPE_RMXX,           // struck off
  ESCAPE_IND,            // scroll up one line
  ESCAPE_INDN,           // scroll up n lines
  ESCAPE_SC,             // save the cursor
  ESCAPE_RC,             // restore the cursor
  ESCAPE_CLEAR,          // clear the screen
  ESCAPE_INITC,          // set a palette entry
  ESCAPE_U7,             // request a cursor position report
  ESCAPE_BSUM,           // begin synchronized update
  ESCAPE_ESUM,           // end synchronized update
  ESCAPE_SAVECOLORS,     // push the palette
  ESCAPE_RESTORECOLORS,  // pop the palette
  ESCAPE_MAX
} escape_e;

// The kinds of terminal the start-up answers can identify.
typedef enum {
  TERMINAL_UNKNOWN = 0,
  TERMINAL_LINUX = 1,
  TERMINAL_LINUXDRM = 2,
  TERMINAL_XTERM = 3,
  TERMINAL_VTE = 4,
  TERMINAL_KITTY = 5,
  TERMINAL_FOOT = 6,
  TERMINAL_MLTERM = 7,
  TERMINAL_TMUX = 8,
  TERMINAL_GNUSCREEN = 9,
  TERMINAL_WEZTERM = 10,
  TERMINAL_ALACRITTY = 11,
  TERMINAL_CONTOUR = 12,
  TERMINAL_ITERM = 13,
  TERMINAL_TERMINOLOGY = 14,
  TERMINAL_APPLE = 15,
  TERMINAL_MSTERMINAL = 16,  // the console host: the kind set when the console is prepared
  TERMINAL_MINTTY = 17,
} queried_terminals_e;

// Sane ranges for numbers that come from the terminal or the environment. Anything outside
// is a garbled or hostile answer; clamping keeps products like rows * columns and cell pixel
// sizes far from overflow.
inline constexpr int GX_MAX_CELL_DIM = 32767;     // rows or columns
inline constexpr int GX_MAX_PIXEL_DIM = 1 << 16;  // pixels across or down
inline constexpr int GX_MAX_COLOR_REGISTERS = 65536;

// The escapes the terminal layer writes when it leaves the terminal as it found it.
inline constexpr char GX_CURSOR_KEYS_NORMAL[] = "\x1b[?1l";  // DECCKM reset (the default)
inline constexpr char GX_XTMODKEYS_RESET[] =
    "\x1b[>2m\x1b[>4m";                                // modify{Cursor,Other}Keys defaults
inline constexpr char GX_KITTY_KBD_POP[] = "\x1b[<u";  // pop the keyboard flags
// xterm's meta-sends-escape mode (1036), saved and set while the library runs and restored
// at stop (XTSAVE, XTRESTORE): Alt+x arrives as ESC x instead of with the eighth bit set.
inline constexpr char GX_XTERM_META_SET[] = "\x1b[?1036s\x1b[?1036h";
inline constexpr char GX_XTERM_META_RESTORE[] = "\x1b[?1036r";
// Sixel mode 8452 (the cursor beside an image rather than below it) back to its default.
inline constexpr char GX_SIXEL_CURSOR_RESET[] = "\x1b[?8452l";
// OSC 104 without an index: every palette entry back to the terminal's own colour.
inline constexpr char GX_PALETTE_RESET[] = "\x1b]104\x1b\\";

// The terminal description: escapes, capabilities, geometry, the identified terminal, the pixel
// back end, the input layer and the console state. Filled once at start-up, read afterwards.
struct tinfo {
  uint16_t escindices[ESCAPE_MAX] = {};  // 1-based offsets into esctable; 0: escape absent
  int ttyfd = -1;                        // private terminal descriptor; -1: none
  char* esctable = nullptr;              // escape texts, each NUL-terminated, back to back
  gxcapabilities caps = {};
  uint32_t pixy = 0, pixx = 0;          // text area in pixels; 0: not reported
  uint32_t cellpixy = 0, cellpixx = 0;  // one cell in pixels; 0: pixel size not reported
  // Terminal size in cells. Written by whoever reads the size, read by the input thread for
  // mouse coordinates: atomic so that neither side races.
  std::atomic<uint32_t> dimy{0}, dimx{0};
  uint32_t supported_styles = 0;  // GXSTYLE_* bits the terminal shows
  // Default background: RGB in the low 24 bits; 0x1000000 asks that it be taken as
  // transparent; 0xfe000000 (negative as signed): no background detected.
  uint32_t bg_collides_default = 0xfe000000u;
  gxpixelimpl_e pixel_implementation = GXPIXEL_NONE;
  // Pixel back-end operations; a null slot is not supported by the back end.
  int (*pixel_wipe)(sprixel* s, int ycell, int xcell) = nullptr;
  int (*pixel_rebuild)(sprixel* s, int ycell, int xcell, uint8_t* auxvec) = nullptr;
  void (*pixel_refresh)(gxpile* p, sprixel* s) = nullptr;
  int (*pixel_remove)(int id, fbuf* f) = nullptr;
  int (*pixel_init)(int fd) = nullptr;
  int (*pixel_draw)(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff) = nullptr;
  int (*pixel_draw_late)(const tinfo* ti, sprixel* s, int yoff, int xoff) = nullptr;
  int (*pixel_move)(sprixel* s, fbuf* f, unsigned noscroll, int yoff, int xoff) = nullptr;
  int (*pixel_scrub)(gxpile* p, sprixel* s) = nullptr;
  int (*pixel_clear_all)(fbuf* f) = nullptr;
  int (*pixel_commit)(fbuf* f, sprixel* s, unsigned noscroll) = nullptr;
  void (*pixel_scroll)(gxpile* p, tinfo* ti, int rows) = nullptr;
  uint8_t* (*pixel_trans_auxvec)(const tinfo* ti) = nullptr;
  int color_registers = 0;                  // sixel colour registers; 0: none
  uint32_t sixel_maxx = 0, sixel_maxy = 0;  // largest sixel accepted; 0: not reported
  uint32_t sixel_maxy_pristine = 0;         // limit sixel_maxy is recomputed from; 0: never
  uint32_t sprixel_scale_height = 1;        // pixel rows a sprixel's height rounds to
  const char* termname = nullptr;           // the terminal's name: a constant, or termenv
  char* termenv = nullptr;                  // owned copy of TERM naming a terminal that did not
                                            // identify itself; null: none
  char* termversion = nullptr;              // owned; null: no version reported
  queried_terminals_e qterm = TERMINAL_UNKNOWN;
  struct termios* tpreserved = nullptr;    // owned; null: no terminal descriptor was prepared
  inputctx* ictx = nullptr;                // owned input layer; null before it starts
  uint32_t stdio_blocking_save = 0;        // standard input's blocking state (never changed)
  uint32_t gratuitous_hpa = 0;             // emit the column move even when already there
  int default_rows = 0, default_cols = 0;  // geometry assumed before the terminal reports one
  pthread_t gpmthread = {};                // console-mouse thread; never started
  int gpmfd = -1;                          // console-mouse connection; always -1
  char mouseproto = 0;                     // '0', '2', '3': mode last enabled; 0: reporting off
  console_handle inhandle = CONSOLE_INVALID_HANDLE;
  console_handle outhandle = CONSOLE_INVALID_HANDLE;
  uint32_t kbdlevel = UINT32_MAX;  // keyboard protocol level; 0: none; all ones: unknown
  bool bce = false;                // background colour erase
  bool in_alt_screen = false;      // the alternate screen is active
  bool meta_escape = false;        // xterm's meta-sends-escape mode was saved and set
  bool palette_changed = false;    // a palette entry was reprogrammed: the palette is reset
                                   // once when the terminal is given back
  bool sixel_cursor_mode = false;  // the sixel start-up set mode 8452: it is reset at stop
  bool pixels_from_tty = false;    // the pixel size came from the descriptor (no CSI 14 t
                                   // answer): it is read again whenever the size is
  // Set by the input thread once it has put the terminal back after a suspension (Ctrl+Z,
  // then fg); the context's next frame takes it and redraws the whole screen.
  std::atomic<bool> resumed{false};
};

// ==== escape table ====

// The escape's text, or null when the description lacks it.
[[nodiscard]] inline const char* get_escape(const tinfo* ti, escape_e e) {
  const unsigned idx = ti->escindices[e];
  return idx ? ti->esctable + idx - 1 : nullptr;
}

// Appends one escape's text to the table. tablelen and tableused are the bytes allocated and
// used, kept by the caller while the description is built. 0, or -1 (full table, an escape
// already defined, no memory).
[[nodiscard]] int grow_esc_table(tinfo* ti, const char* tstr, escape_e esc, size_t* tablelen,
                                 size_t* tableused);

// The escapes the library composes from those the table has: bold off from bold, separate
// default foreground and background from the joint "\x1b[39;49m". 0, or -1 (no memory).
[[nodiscard]] int add_composed_escapes(tinfo* ti, size_t* tablelen, size_t* tableused);

// Composed escape pairs: each adds nothing and succeeds when the first of its pair exists.
[[nodiscard]] int add_appsync_escapes_dcs(tinfo* ti, size_t* tablelen, size_t* tableused);
[[nodiscard]] int add_pushcolors_escapes(tinfo* ti, size_t* tablelen, size_t* tableused);
[[nodiscard]] int add_smulx_escapes(tinfo* ti, size_t* tablelen, size_t* tableused);

// GXSTYLE_* bits of the styles whose escapes exist; a positive ncv (no-colour-video mask)
// removes the escapes of the styles it names instead.
void build_supported_styles(tinfo* ti, int ncv);

// ==== description operations ====

// Enters the alternate screen on the stream, setting the keyboard mode; 0 when already there.
[[nodiscard]] int enter_alternate_screen(FILE* fp, tinfo* ti, bool flush);

// Leaves the alternate screen on the stream, flushing it; 0 when not there.
[[nodiscard]] int leave_alternate_screen(FILE* fp, tinfo* ti);

// "name version", or a copy of the name without a version. The caller frees it; null when
// memory runs out (or before a terminal was identified).
[[nodiscard]] char* termdesc_longterm(const tinfo* ti);

// Compares dotted decimal versions: negative, 0 or positive. A null first version is smaller.
[[nodiscard]] int compare_versions(const char* first, const char* second);

// Stops the input layer and frees what the description owns. The description stays valid but
// empty of owned memory.
void free_terminfo_cache(tinfo* ti);

// Appends what undoes the description's terminal changes that stop restores on the terminal
// descriptor: mouse reporting off, the keyboard protocol popped or the key modifiers put back,
// the alternate screen left. -1 when memory runs out.
[[nodiscard]] int termdesc_undo_text(const tinfo* ti, fbuf* f);

// Appends what sets again the terminal changes termdesc_undo_text undoes: the alternate
// screen, the keyboard mode, xterm's meta mode, mouse reporting and the keypad mode. -1 when
// memory runs out.
[[nodiscard]] int termdesc_redo_text(const tinfo* ti, fbuf* f);

// Prepares the bytes the signal handlers write: the palette reset when an entry was changed,
// attributes reset, cursor keys normal, the cursor shown, then termdesc_undo_text; and the
// bytes written when the program continues after a suspension (termdesc_redo_text). Call it
// after every change the texts depend on.
void termdesc_prepare_restore(const tinfo* ti);

// Puts the terminal back in the state the library keeps it in after the program was
// suspended (SIGTSTP) and continued: the library's terminal settings, then the prepared redo
// text; then sets `resumed` for the context's next frame. Async-signal-unsafe: called by the
// input thread when the suspension handler has woken it, never from a handler. Any context
// kind (full or direct mode) that keeps its terminal through a description gets this from
// its input thread. 0 or -1; everything is attempted.
int termdesc_resume(tinfo* ti);

// Restores the terminal on its descriptor: writes termdesc_undo_text (clearing the alternate
// screen and mouse state), then puts back the terminal settings saved before the first change.
// 0 or -1; everything is attempted.
[[nodiscard]] int termdesc_restore_terminal(tinfo* ti);

// ==== interrogation ====

// Fills the description at start-up: prepares the console, writes the start-up batch, starts
// the input layer, builds the escape table, waits (without limit) for the answers and applies
// them, then adjusts for the identified terminal and picks the pixel back end. cursor_y and
// cursor_x (may be null) receive the 0-based cursor position reported, -1 without a report.
// 0, or -1 with the cause logged and the terminal left as it was found.
[[nodiscard]] int interrogate_terminfo(tinfo* ti, FILE* out, unsigned utf8, unsigned noaltscreen,
                                       unsigned nocbreak, unsigned nonewfonts, int* cursor_y,
                                       int* cursor_x, gxsharedstats* stats, int lmargin,
                                       int tmargin, int rmargin, int bmargin, unsigned draininput);

// When the pixel size came from the descriptor, reads it there again for a terminal of
// rows x cols cells (after a resize) and recomputes the cell size from it.
void termdesc_reread_pixels(tinfo* ti, int rows, int cols);

// Exports termname as TERM (nothing when TERM already holds it). 0 or -1.
[[nodiscard]] int putenv_term(const char* termname);

// Asks the terminal where the cursor is (0-based); 0 or -1.
[[nodiscard]] int locate_cursor(tinfo* ti, unsigned* y, unsigned* x);

// One pixel back end's operations, copied into the description's slots when it is chosen.
// A null slot is an operation the back end lacks.
struct pixel_backend {
  gxpixelimpl_e impl = GXPIXEL_NONE;
  const char* name = nullptr;
  int (*wipe)(sprixel* s, int ycell, int xcell) = nullptr;
  int (*rebuild)(sprixel* s, int ycell, int xcell, uint8_t* auxvec) = nullptr;
  void (*refresh)(gxpile* p, sprixel* s) = nullptr;
  int (*remove)(int id, fbuf* f) = nullptr;
  int (*init)(int fd) = nullptr;
  int (*init_inverted)(int fd) = nullptr;  // for terminals that need the inverted set-up
  int (*draw)(const tinfo* ti, gxpile* p, sprixel* s, fbuf* f, int yoff, int xoff) = nullptr;
  int (*draw_late)(const tinfo* ti, sprixel* s, int yoff, int xoff) = nullptr;
  int (*move)(sprixel* s, fbuf* f, unsigned noscroll, int yoff, int xoff) = nullptr;
  int (*scrub)(gxpile* p, sprixel* s) = nullptr;
  int (*clear_all)(fbuf* f) = nullptr;
  int (*commit)(fbuf* f, sprixel* s, unsigned noscroll) = nullptr;
  void (*scroll)(gxpile* p, tinfo* ti, int rows) = nullptr;
  uint8_t* (*trans_auxvec)(const tinfo* ti) = nullptr;
  // The encoder the pixel blitter draws with (a gxblitter, blitset.h); null: none yet.
  int (*blit)(gxplane* n, int linesize, const void* data, int leny, int lenx,
              const blitterargs* bargs) = nullptr;
  uint32_t sixel_maxy_pristine = 0;
  uint32_t sprixel_scale_height = 0;
};

// Copies the back end of impl (any but GXPIXEL_NONE and GXPIXEL_ITERM2) into the
// description and runs its set-up on the terminal descriptor; the pixel blitter draws with
// its encoder from then on. 0 or -1.
[[nodiscard]] int install_pixel_backend(tinfo* ti, gxpixelimpl_e impl, bool inverted);

// ==== mouse ====

// Room for a mouse control text and its NUL.
inline constexpr size_t MOUSE_CONTROL_TEXT_MAX = 24;

// Writes the text that turns tracking mode ('0', '2' or '3') on or off into buf (at least
// MOUSE_CONTROL_TEXT_MAX bytes), NUL-terminated; returns its length.
size_t mouse_control_text(char mode, bool enable, char* buf);

// Turns the terminal's mouse reporting to the GXMICE_* mask; 0 or -1.
[[nodiscard]] int mouse_setup(tinfo* ti, unsigned eventmask);

// ==== signals ====

// Registers ctx (a full or direct-mode context) as the one live context and installs the
// terminal-restoring handlers of the fatal signals (the quit signals unless no_quit_sigs) and
// of the suspension (SIGTSTP, unless it is ignored).
// -1 when another context is registered. handler (the context's own stop) is not called
// from the signal handlers, which replay the prepared restore text instead.
[[nodiscard]] int setup_signals(void* ctx, bool no_quit_sigs, bool no_winch_sigs,
                                int (*handler)(void*));

// Clears ctx's registration and puts the previous handlers back; -1 when ctx is not the one
// registered.
int drop_signals(void* ctx);

// Blocks the asynchronous quit signals and the suspension (SIGTSTP) on the calling thread
// around a terminal write, so that the restore text never lands inside an escape; old receives the
// previous mask. 0 or -1.
int block_signals(sigset_t* old);
int unblock_signals(const sigset_t* old);

// Stores the bytes the signal handlers write to fd (restore) and those written to it when the
// program continues after a suspension (redo); longer texts are cut at a byte limit that
// every such text fits. Double-buffered: a handler running meanwhile reads the previous
// texts or the new ones, each whole.
void signal_set_restore(int fd, const char* restore, size_t restorelen, const char* redo,
                        size_t redolen);

// The descriptor the suspension handler writes one byte to once the program continues, so
// that the input thread wakes and puts the terminal back; -1: none. signal_clear_wake forgets
// fd only when it is still the one set.
void signal_set_wake(int fd);
void signal_clear_wake(int fd);

// True once after the suspension handler ran and the program continued.
[[nodiscard]] bool signal_take_resumed();

// Writes the redo text prepared with signal_set_restore to its descriptor. 0 or -1.
[[nodiscard]] int signal_write_redo();

// ==== names and the log level ====

// Reads GLYPHANE_LOGLEVEL into *loglevel when it is set and valid (0 to 7). 0, or -1 when it
// is set to anything else.
[[nodiscard]] int set_loglevel_from_env(int* loglevel);
