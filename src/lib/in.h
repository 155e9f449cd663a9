// in.h: the input layer: the input context and its thread, the decoding of keys, mouse
// reports and the terminal's answers, and the retrieval of events and cursor reports.
// The escape automaton it walks lives in automaton.h.
#pragma once

#include <glyphane/gxkeys.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "automaton.h"
#include "termdesc.h"

struct gxsharedstats;

// One cursor position report, 0-based.
struct cursorloc {
  int y;
  int x;
};

// The answers to the start-up batch, collected by the input thread and handed to the
// starting thread when the primary device attributes arrive. Zero means "not reported".
struct initial_responses {
  int cursory = -1;                              // 0-based; -1: no cursor report
  int cursorx = 0;                               // 0-based
  uint32_t appsync_supported = 0;                // the terminal reported synchronized-update mode
  queried_terminals_e qterm = TERMINAL_UNKNOWN;  // starts as the description's kind
  uint32_t kitty_graphics = 0;                   // a kitty graphics reply arrived
  uint32_t bg = 0;                               // default background, RGB
  bool got_bg = false;
  bool rgb = false;            // the terminal claims direct colour
  int pixx = 0, pixy = 0;      // text area in pixels
  int dimx = 0, dimy = 0;      // text area in cells
  int color_registers = 0;     // sixel colour registers
  int sixely = 0, sixelx = 0;  // largest sixel image
  char* version = nullptr;     // owned; the terminal's version text
  uint32_t kbdlevel = 0;       // keyboard protocol flags reported
};

inline constexpr int INPUT_BUFSIZE = 512;  // bytes read and not yet decoded
inline constexpr int INPUT_RING = 512;     // queued events
inline constexpr int CURSOR_RING = 64;     // queued cursor reports

// How long the thread waits for the rest of an escape sequence whose bytes ended in the
// middle (a reply split across reads) before giving it up as typed keys. A lone Escape key
// press is delivered after this delay, without waiting for another key.
inline constexpr int ESCAPE_GRACE_MS = 40;
// The same while the start-up answers are collected: no keys are expected then, and a
// reply given up would never end start-up.
inline constexpr int STARTUP_GRACE_MS = 1000;

struct inputctx {
  int stdinfd = -1;  // standard input's descriptor
  int termfd = -1;   // separate descriptor for answers; always -1 here
  console_handle stdinhandle = CONSOLE_INVALID_HANDLE;     // waited on for input
  int lmargin = 0, tmargin = 0, rmargin = 0, bmargin = 0;  // for mouse coordinates
  automaton amata;
  unsigned char ibuf[INPUT_BUFSIZE];  // read from standard input, not yet decoded
  unsigned char tbuf[INPUT_BUFSIZE];  // read from termfd (never filled here)
  int ibufvalid = 0, tbufvalid = 0;
  uint8_t backspace = 0;      // the terminal's erase byte; 0: none known
  cursorloc* csrs = nullptr;  // ring of CURSOR_RING reports
  gxinput* inputs = nullptr;  // ring of INPUT_RING events
  int coutstanding = 0;       // cursor requests written and not yet answered; never < 0
  int csize = CURSOR_RING, isize = INPUT_RING;
  int cvalid = 0, ivalid = 0;  // entries in each ring
  int cwrite = 0, iwrite = 0, cread = 0, iread = 0;
  pthread_mutex_t ilock;  // the event ring and the answers hand-over; icond's mutex
  pthread_cond_t icond;   // monotonic
  pthread_mutex_t clock;  // the cursor ring and coutstanding; ccond's mutex
  pthread_cond_t ccond;   // monotonic
  tinfo* ti = nullptr;    // the owning description
  pthread_t tid{};
  uint32_t midescape = 0;          // the bytes read end inside an escape sequence
  uint32_t stdineof = 0;           // end of standard input seen (set under ilock)
  uint32_t linesigs = 0;           // the terminal's Ctrl+C handling is on; written by the
                                   // context's thread, read by the input thread (atomic_ref)
  bool altprefix = false;          // the sequence being decoded followed an ESC: Alt
  uint32_t drain = 0;              // input is drained: counted and discarded
  gxsharedstats* stats = nullptr;  // input events and errors; may be null
  int ipipes[2] = {-1, -1};        // a get freed a slot in a full ring; also wakes the thread
  int readypipes[2] = {-1, -1};    // one byte per event queued through the automaton
  initial_responses* initdata = nullptr;              // owned; null after the hand-over
  initial_responses* initdata_complete = nullptr;     // handed over, not yet taken
  bool failed = false;                                // building the automaton failed
  std::atomic<bool> stopping{false};                  // stop_inputlayer asks the thread to end
  std::atomic<int> escape_grace_ms{ESCAPE_GRACE_MS};  // see ESCAPE_GRACE_MS
  timespec escape_deadline{};                         // when a kept incomplete sequence is given up
};

// ==== the input context and thread ====

// Creates the input context (no thread yet). Null on failure, with nothing left behind.
[[nodiscard]] inputctx* create_inputctx(tinfo* ti, FILE* infp, int lmargin, int tmargin,
                                        int rmargin, int bmargin, gxsharedstats* stats,
                                        unsigned drain, int linesigs_enabled);
void free_inputctx(inputctx* ictx);

// Loads the fixed key escapes and the reply patterns into the context's automaton.
// 0, or -1 with the failing pattern logged.
[[nodiscard]] int prep_all_keys(inputctx* ictx);
[[nodiscard]] int build_cflow_automaton(inputctx* ictx);

// Creates the input context, starts its thread and stores the context in ti->ictx. 0 or -1.
[[nodiscard]] int init_inputlayer(tinfo* ti, FILE* infp, int lmargin, int tmargin, int rmargin,
                                  int bmargin, gxsharedstats* stats, unsigned drain,
                                  int linesigs_enabled);

// Ends and joins the input thread and frees the context; ti->ictx becomes null. 0.
int stop_inputlayer(tinfo* ti);

// Waits, without limit, for the answers to the start-up batch and takes them (the caller
// frees them with free_initial_responses). Null when the automaton could not be built.
[[nodiscard]] initial_responses* inputlayer_get_responses(inputctx* ictx);
void free_initial_responses(initial_responses* ir);

// Moves the answers collected so far to the starting thread and wakes it.
void handoff_initial_responses(inputctx* ictx);

// ==== decoding (the input thread) ====

// Queues an event decoded through the automaton; a full ring drops it.
void load_gxinput(inputctx* ictx, const gxinput* ni);

// Decodes one plain character at buf into the ring: the bytes used, 0 when the ring is full
// or a UTF-8 character is not complete yet.
[[nodiscard]] int process_gxinput(inputctx* ictx, const unsigned char* buf, int buflen);

// Walks the escape sequence starting at buf[0] (an ESC) from the automaton's progress. The
// length of a complete sequence; otherwise minus the bytes it walked, with midescape set when
// the bytes ended inside it.
[[nodiscard]] int process_escape(inputctx* ictx, const unsigned char* buf, int buflen);

// Decodes the *bufused bytes of buf, stopping at a full ring, at an incomplete UTF-8
// character, or at an incomplete escape sequence unless `final` (no more bytes are coming
// soon) or the sequence fills the buffer. *bufused becomes the bytes consumed.
void process_melange(inputctx* ictx, const unsigned char* buf, int* bufused, bool final);

// Whether an event may carry the id: a Unicode scalar value other than NUL (an id of 0 reads
// as internal_get's timeout) or a key code the library names. Anything else, such as
// 4294967295 (which reads as internal_get's error) or a surrogate, is no key; key reports
// that give one are dropped.
[[nodiscard]] bool valid_key_id(uint32_t id);

// The kitty keyboard protocol's functional key codes and the legacy "CSI n ~" numbers.
[[nodiscard]] uint32_t kitty_functional(uint32_t val);
[[nodiscard]] uint32_t legacy_functional(uint32_t id);

// ==== retrieval (any thread) ====

// The oldest event: its id, GXKEY_EOF once the input has ended and the ring is empty, 0 when
// the absolute deadline ts (monotonic clock; null: none) passes, (uint32_t)-1 on error and
// while input is drained. ni (may be null) receives the event.
[[nodiscard]] uint32_t internal_get(inputctx* ictx, const struct timespec* ts, gxinput* ni);

// The next cursor position report, 0-based, writing the request u7 unless one is already
// outstanding. y and x may be null. 0, or -1 when the request cannot be written or the input
// has ended.
[[nodiscard]] int get_cursor_location(inputctx* ictx, const char* u7, unsigned* y, unsigned* x);

// No readiness descriptor is offered: -1.
[[nodiscard]] int inputready_fd(const inputctx* ictx);
