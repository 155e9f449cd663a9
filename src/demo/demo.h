// demo.h: what the demonstration program's files share: the demo entries, the demo delay,
// the flags that stop or restart a run, the pacing calls every demo draws and waits through,
// the input dispatcher, and the small pure steps of the demos that tests check.
#pragma once

#include <glyphane/glyphane.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

// ==== the driver (demo.cpp) ====

// One demo of a run: its letter, the statistics gathered while it ran, its time and result.
struct demoresult {
  char selector = 0;  // the demo's letter
  gxstats stats{};
  uint64_t timens = 0;  // from the end of the previous demo (or the run's start) to its end
  int result = 0;       // 0 success, positive aborted, negative failed
};

inline constexpr int MIN_SUPPORTED_ROWS = 24;
inline constexpr int MIN_SUPPORTED_COLS = 76;

// The span every demo scales its timing from (-d), and the multiplier that made it.
extern timespec demodelay;
extern float delaymultiplier;
// The data directory: the build's default, or the argument of -p (borrowed).
extern const char* datadir;

// Asks the current demo and run to stop.
extern std::atomic<bool> interrupted;
// Asks for the demo string to run again from its start once the current run has ended.
extern std::atomic<bool> restart_demos;

void interrupt_demo();
// Sets restart_demos before interrupted, so a run stopped for a restart sees the request.
void interrupt_and_restart_demos();
// The idx-th record of the current run; null outside the run.
const demoresult* demoresult_lookup(int idx);
// The data directory, '/', then name: a heap string the caller frees; null without memory.
char* find_data(const char* name);

// Now on the monotonic clock, in nanoseconds: every deadline and duration of the program.
[[nodiscard]] inline uint64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Nanoseconds as a time span (or, from the clock's epoch, an absolute time).
[[nodiscard]] inline timespec ns_to_ts(uint64_t ns) {
  return timespec{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
}

// A time span or absolute time in nanoseconds.
[[nodiscard]] inline uint64_t ts_to_ns(const timespec& ts) {
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The demo delay in nanoseconds.
[[nodiscard]] inline uint64_t demodelay_ns() { return ts_to_ns(demodelay); }

// The program: command line, runs, summaries. The exit status.
int demo_main(int argc, char** argv);

// Parses -d's argument into a multiplier and the nanoseconds of the delay it makes. 0; -1
// (with "Couldn't get a float from %s\n" on stderr) when it is no float; -2 (with "Invalid
// multiplier: %f\n") when it is negative, not finite, or its nanoseconds overflow 64 bits.
int parse_multiplier(const char* arg, float* mult, uint64_t* ns);
// The theoretical frame rate: writeouts x 10^12 over the summed times (0 when they are 0),
// computed in 128 bits so that no count of write-outs overflows.
uint64_t theoretical_fps(uint64_t writeouts, uint64_t render_ns, uint64_t raster_ns,
                         uint64_t writeout_ns);
// Writes s to fp as the inside of a JSON string ('"', '\\' and control characters escaped).
// 0, or -1 when a write fails.
int json_write_escaped(FILE* fp, const char* s);

// ==== the demos, one file each; 0 finished or skipped, positive interrupted, negative failed ====

int animate_demo(glyphane* gx);
int box_demo(glyphane* gx);
int cobalt_demo(glyphane* gx);
int dragon_demo(glyphane* gx);
int eagle_demo(glyphane* gx);
int fission_demo(glyphane* gx);
int grid_demo(glyphane* gx);
int highcontrast_demo(glyphane* gx);
int intro(glyphane* gx);
int jungle_demo(glyphane* gx);
int kiosk_demo(glyphane* gx);
int lurcher_demo(glyphane* gx);
int mojibake_demo(glyphane* gx);
int normal_demo(glyphane* gx);
int outro(glyphane* gx);
int qrcode_demo(glyphane* gx);
int reel_demo(glyphane* gx);
int sliding_puzzle_demo(glyphane* gx);
int trans_demo(glyphane* gx);
int unicodeblocks_demo(glyphane* gx);
int view_demo(glyphane* gx);
int witherworm_demo(glyphane* gx);
int xray_demo(glyphane* gx);
int yield_demo(glyphane* gx);
int zoo_demo(glyphane* gx);

// ==== the heads-up display, plot, menu, windows and pacing (hud.cpp) ====

inline constexpr int ABOUT_ROWS = 9;
inline constexpr int ABOUT_COLS = 40;

// The HUD plane; null when one exists already or it cannot be made.
gxplane* hud_create(glyphane* gx);
int hud_destroy();
// Records a demo about to start and redraws the HUD's lines. 0, or -1.
int hud_schedule(const char* demoname);
// Stores a finished demo's time and renders in the newest entry. 0.
int hud_completion_notify(const demoresult* result);
// Mouse dragging of the HUD and the plot: 0 when a drag began or continued, else -1.
int hud_grab(int y, int x);
int hud_release();
int fpsplot_grab(int y);
int fpsplot_release();
// 0, -1 when the plane cannot be made, 1 when the plot cannot be made.
int fpsgraph_init(glyphane* gx);
int fpsgraph_stop();
gxmenu* menu_create(glyphane* gx);
// True when the event was consumed by the menu, the toggles or the restart.
bool menu_or_hud_key(glyphane* gx, const gxinput* ni);
int about_toggle(glyphane* gx);
int debug_toggle(glyphane* gx);
// Hides the about and the debug window, when shown.
void about_destroy(glyphane* gx);
// Whether the HUD and the plot are hidden now (tests read them).
bool hud_is_hidden();
bool plot_is_hidden();

// Raises the overlays, updates the HUD and plot, polls input once and renders: 0 to go on,
// 1 when the run is interrupted or q was polled, -1 when drawing fails.
int demo_render(glyphane* gx);
// The fade callback: demo_render, then a sleep to the fade's deadline.
int demo_fader(glyphane* gx, gxplane* n, const timespec* abstime, void* curry);
// Sleeps while rendering about 80 frames a second: 0 at the deadline, non-zero when the demo
// is to stop (1, or a failed render's result).
int demo_nanosleep(glyphane* gx, const timespec* ts);
int demo_nanosleep_abstime(glyphane* gx, const timespec* abstime);
int demo_nanosleep_abstime_ns(glyphane* gx, uint64_t deadline);

// ==== the input dispatcher (input.cpp) ====

// Starts the dispatcher thread for gx: 0, or -1 (already running, no condition variable, no
// thread).
int input_dispatcher(glyphane* gx);
// Ends the dispatcher thread and waits for it; harmless when none runs. The OR of the results.
int stop_input();
// The id of the next event the menu, toggles, drags and redraw key do not consume, copied to
// ni when given; 0 when the deadline (at most 12.5 ms; null ts means 12.5 ms) passes first.
uint32_t demo_getc(glyphane* gx, const timespec* ts, gxinput* ni);
// The readiness descriptor for callers that poll: none on this platform (-1).
int demo_input_fd();

// ==== the demos' arithmetic, for tests ====

// animate: a walker on the square spiral out from the centre of a rows x cols plane, bounded
// above by row top (the right bar's row).
enum phase_e { PHASE_SPIRAL = 0, PHASE_DONE = 1 };
struct walker {
  int y = -1;  // -1: not placed yet
  int x = -1;
  phase_e phase = PHASE_SPIRAL;
};
void spiral_step(int rows, int cols, int top, walker* w);
// The byte offset of glyph k (mod the glyph count, at most 10) in s; -1 for an empty string
// or invalid UTF-8.
int spin_cycle(const char* s, uint64_t k);
// The reference area's top row, height and width on a rows x cols screen; -1 when too small.
int animate_reference_area(int rows, int cols, int* top, int* height, int* width);
// The walk's length: the step after which the tail reaches the head.
int determine_totalmoves(int rows, int cols, int top);

// dragon: the turtle's first step and start on a visual of h x w pixels.
struct dragon_start {
  int dy, dx;  // the first step
  int y, x;    // the first pixel
};
dragon_start dragon_turtle_start(int h, int w);
// The pixel written at an 'F' of this depth: red only while (11 - depth) x 16 lies in 0..255.
uint32_t dragon_pixel(int depth);

// highcon: the colour walk, from black; *r, *g and *b are multiples of 16 up to 256.
struct colour_walk {
  int r = 0, g = 0, b = 0;
};
// Yields the current colour (a 256 written as 255) and advances.
uint32_t generate_next_color(colour_walk* w);

// sliders: the chunk size and the margins that centre the grid; -1 below 12 x 24.
struct slider_geometry {
  int chunky, chunkx, wastey, wastex;
};
int sliders_geometry(int maxy, int maxx, slider_geometry* g);

// jungle: how the picture is sampled onto a rows x cols screen: every v-th pixel row (two
// per cell), every u-th pixel column, from column margin.
struct jungle_sampling {
  int v, u, margin;
};
jungle_sampling jungle_geometry(int rows, int cols);
// Unpacks PackBits from in into out, cutting a run at the end of either: 0 when out was
// filled, -1 when the input ended first.
int jungle_unpack(const unsigned char* in, size_t inlen, unsigned char* out, size_t outlen);

// reel: the colour of a tablet's row y (from the tablet's start colour), as 0xRRGGBB.
uint32_t reel_row_rgb(uint32_t rgb, int y);
// A tablet's rows after one of the thread's actions (0 to 4): never under 2.
int reel_lines_after(int lines, int action);

// A channel pair of explicit colours with the given alpha modes (reel, whiteout).
uint64_t demo_channels(uint32_t fg, uint32_t fgalpha, uint32_t bg, uint32_t bgalpha);

// whiteout: the worms on a dimy x dimx plane, and where a step lands once wrapped.
int worm_count(int dimy, int dimx);
void worm_wrap(int dimy, int dimx, int* y, int* x);
// The whiteout demo's text: its lines and how many there are.
const char* const* whiteout_lines(size_t* count);

// mojibake: the rows of a group's panel for its count of wide characters, and the time
// each row of scrolling takes on a screen of dimy rows.
int mojibake_panel_rows(size_t wide_chars);
uint64_t mojibake_step_ns(uint64_t delay_ns, int dimy);

// xray: the banner plane under the standard plane, 10 rows by (dimx / 159 + 3) x 159
// columns; null when a write fails.
gxplane* xray_make_slider(gxplane* stdn, int dimx);

// box: the concentric boxes on a rows x cols screen, outermost first (at most max); their
// count. Each starts at (y, x) and spans h rows and w columns.
struct box_rect {
  int y, x, h, w;
};
int box_layout(int rows, int cols, box_rect* out, int max);
inline constexpr int SHIPHEIGHT = 6;  // a ship's size in cells
inline constexpr int SHIPWIDTH = 12;
// One frame of a ship's bounce: moved by its velocity, reflected at the edges.
struct ship_motion {
  int y, x, vely, velx;
};
void ship_bounce(int rows, int cols, ship_motion* s);

// eagle: the zoom's steps and target in cells for a picture of pixy x pixx pixels drawn
// scaley x scalex pixels a cell on a rows x cols screen.
struct zoom_plan {
  float vstep, hstep;  // rows and columns grown a step
  float targy, targx;  // the picture's natural size in cells
};
zoom_plan eagle_zoom_plan(int rows, int cols, unsigned pixy, unsigned pixx, unsigned scaley,
                          unsigned scalex);
// Columns an eagle advances in a step on a screen this wide: 1 up to W/80, at random.
int eagle_advance(int cols);
// Eagle's map (eagles.png) zoomed from the screen's size to its own, one step a render. The
// last zoom plane stays as the background (*zoomn, the caller's to destroy); 0, -1, or a
// render's non-zero result.
int eagle_zoom(glyphane* gx, gxplane** zoomn);

// fission: the bricks in flight at most, and the count below which another is released
// (at least 1, so that a few bricks still fly).
int fission_fallingmax(int bricks);
int fission_release_below(int bricks);
// One brick of the standard plane from (y, x), at most h x w, bound to it: the cells it holds
// are marked in used (one byte a cell, row by row). Where it meets a used cell it is
// narrowed to the columns filled on that row, and the cells its earlier rows lose are
// unmarked. Its final width, or -1.
int fission_brick(gxplane* stdn, int y, int x, int h, int w, unsigned char* used, gxplane** out);
// Greys the standard plane and cuts it into bricks bound to it (appended to *bricks in
// random order); 0, or -1 (bricks made so far stay in *bricks).
int fission_cut(gxplane* stdn, std::vector<gxplane*>* bricks);

// intro: the inner area's width on a screen this wide.
int intro_centercols(int cols);

// yield: the painted pixels that end the demo (22% of maxy x maxx), and the label's figure.
long yield_threshold(int maxy, int maxx);
double yield_percent(long filled, long threshold);

// outro: the farewell box at the bottom of the standard plane; null on failure.
gxplane* outro_message(glyphane* gx, unsigned* rows, unsigned* cols);

// trans: one step of the colour walk (bit 31: going down).
uint32_t grow_rgb8(uint32_t rgb);
// The panel's size and first place on a dimy x dimx screen.
struct trans_start {
  int y, x, rows, cols;
};
trans_start trans_panel_start(int dimy, int dimx);
// One step of the panel's bounce, kept off rows 0 and 1 and column 0.
struct panel_motion {
  int y, x, vely, velx;
};
void trans_bounce(int dimy, int dimx, int rows, int cols, panel_motion* m);

// zoo: the words of a text, a pass's steps, and writing the next word.
int get_word_count(const char* text);
struct zoo_pass {
  int xiters, yiters, titers, iters;
  double eachx, eachy, eacht;
  int iterdiv;  // the demo delay over this is a step's time
};
zoo_pass zoo_make_pass(int xiters, int yiters, int titers);
// The first pass, the selector at column sx and the panel at row ry; the second, the
// multi-item selector wcols wide.
zoo_pass zoo_selector_pass(int rows, int sx, int ry, int titers);
zoo_pass zoo_mselector_pass(int rows, int cols, int wcols, int ry, int titers);
int layout_next_text(gxplane* p, const char* text, size_t* textpos);
// The texts of the two passes.
extern const char zoo_selector_text[];
extern const char zoo_mselector_text[];

// normal: one pixel of the Mandelbrot image, and the region captured at the end.
inline constexpr int ITERMAX = 256;
int mcell(uint32_t* c, int y, int x, int dy, int dx);
struct normal_region {
  int begy, begx, leny, lenx;
};
normal_region normal_capture_region(int rows, int cols);

// lurcher: the walk on a rows x cols screen.
struct lurcher_plan {
  int yoff;      // the sprites' first row
  int steps;     // the walk's length
  int lastpose;  // the first step that keeps the pose
  int endrow;    // the sprite's row at the last step
  uint64_t stepdelay;
};
lurcher_plan lurcher_plan_for(int rows, int cols, uint64_t delayns);
