// demo.cpp: glyphane-demo's driver: the demo table, the command line, the runs of the demo
// string with their records, the summary table and the JSON summary, the usage text and the
// data-file lookup. The overlays and pacing live in hud.cpp, the input queue in input.cpp,
// each demo in a file of its own.
#include "demo.h"

#include <getopt.h>
#include <glyphane/direct.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef GX_DATADIR
#define GX_DATADIR "/usr/local/share/glyphane"
#endif
#ifndef GX_BUILD_DIR
// Without a configured build directory both choices in default_datadir are the installed
// directory, so the comparison there no longer matters.
#define GX_BUILD_DIR ""
#define GX_BUILD_DATADIR GX_DATADIR
#endif

// Changed only together with delaymultiplier, by -d: one second belongs to a multiplier of 1.0.
timespec demodelay = {1, 0};
float delaymultiplier = 1.0f;
const char* datadir = GX_DATADIR;
// Read by ext_demos before each demo and cleared by demo_main at the start of every run, so a
// request lasts for one run only.
std::atomic<bool> interrupted{false};
// Makes demo_main go through its loop once more after the current run has ended.
std::atomic<bool> restart_demos{false};

namespace {

// The data directory when no -p is given: the build tree's data for a program run from the
// build tree, else the installed one.
const char* default_datadir() {
  static char exe[PATH_MAX];
  // readlink writes no terminator, so one byte is kept back for the one added below.
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (len <= 0) {
    return GX_DATADIR;
  }
  exe[len] = '\0';
  char* slash = strrchr(exe, '/');
  if (slash) {
    *slash = '\0';
  }
  // The directory must match exactly; a program in a subdirectory of the build tree gets the
  // installed data.
  return strcmp(exe, GX_BUILD_DIR) == 0 ? GX_BUILD_DATADIR : GX_DATADIR;
}

struct demoentry {
  const char* name;  // begins with the row's letter; null for the empty row
  int (*fxn)(glyphane*);
};

// Indexed by letter minus 'a'.
constexpr demoentry demos[26] = {
    {"animate", animate_demo},
    {"box", box_demo},
    {"cobalt", cobalt_demo},
    {"dragon", dragon_demo},
    {"eagle", eagle_demo},
    {"fission", fission_demo},
    {"grid", grid_demo},
    {"highcon", highcontrast_demo},
    {"intro", intro},
    {"jungle", jungle_demo},
    {"kiosk", kiosk_demo},
    {"lurcher", lurcher_demo},
    {"mojibake", mojibake_demo},
    {"normal", normal_demo},
    {"outro", outro},
    {nullptr, nullptr},
    {"qrcode", qrcode_demo},
    {"reel", reel_demo},
    {"sliders", sliding_puzzle_demo},
    {"trans", trans_demo},
    {"uniblock", unicodeblocks_demo},
    {"view", view_demo},
    {"whiteout", witherworm_demo},
    {"xray", xray_demo},
    {"yield", yield_demo},
    {"zoo", zoo_demo},
};

// Each named row once, 25 letters, with intro first and outro last; p is left out because its row
// is empty. It goes through the same check in handle_opts as a string given by the user.
constexpr const char DEFAULT_DEMO[] = "ixetunchmdbkywjgarvlsfqzo";

demoresult* results = nullptr;  // the current run's records, owned here
int democount = 0;

// Table colours.
constexpr uint32_t FRAME_RGB = 0xb266ff;  // (178, 102, 255): frame, delimiters, figures
constexpr uint32_t TOTAL_RGB = 0xd4af37;  // (212, 175, 55)
constexpr uint32_t HEADER_RGB = 0xffffff;

// spec points to the default literal or into argv and is never freed. json is opened while the
// options are parsed and closed by summary_json.
struct options {
  glyphane_options gxopts{};
  FILE* json = nullptr;
  const char* spec = DEFAULT_DEMO;
  bool constant_seed = false;
};

// The circled small letter for a demo's letter, as UTF-8 (U+24D0 is circled 'a').
void circled_letter(char letter, char out[4]) {
  // For 'c' this is U+24D2, written as the three bytes E2 93 92. All 26 letters stay within the
  // three-byte range.
  const unsigned cp = 0x24d0u + static_cast<unsigned>(letter - 'a');
  out[0] = static_cast<char>(0xe0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
  out[2] = static_cast<char>(0x80 | (cp & 0x3f));
  out[3] = '\0';
}

// Sets the usage text's colour; without direct mode there are no colours.
void ucolour(gxdirect* d, unsigned rgb) {
  if (d) {
    (void)gxdirect_set_fg_rgb(d, rgb);
  }
}

[[noreturn]] void usage(const char* exe, int status) {
  // Help that was asked for goes to stdout, a refusal to stderr.
  FILE* out = status ? stderr : stdout;
  // Direct mode through the media library, which installs its table first.
  gxdirect* d = gxdirect_init(nullptr, out, 0);
  ucolour(d, 0x00c0c0);
  fprintf(out, "usage: ");
  ucolour(d, 0x80ff80);
  fprintf(out, "%s ", exe);
  constexpr const char* items[] = {"-hVkc",   "-m margins",  "-p path", "-l loglevel",
                                   "-d mult", "-J jsonfile", "demospec"};
  for (const char* item : items) {
    ucolour(d, 0x808080);
    fprintf(out, " [ ");
    ucolour(d, 0xffff80);
    fprintf(out, "%s", item);
    ucolour(d, 0x808080);
    fprintf(out, " ] ");
  }
  ucolour(d, 0xffffff);
  fprintf(out, "\n\n");
  constexpr const char* pairs[][2] = {
      {"-h|--help", "this message"},
      {"-V|--version", "print program name and version"},
      {"-k", "keep screen; do not switch to alternate"},
      {"-d", "delay multiplier (non-negative float)"},
      {"-J", "emit JSON summary to file"},
      {"-c", "constant PRNG seed, useful for benchmarking"},
      {"-m", "margin, or 4 comma-separated margins"},
  };
  for (const auto& p : pairs) {
    ucolour(d, 0xffff80);
    fprintf(out, " %s: ", p[0]);
    ucolour(d, 0xffffff);
    fprintf(out, "%s\n", p[1]);
  }
  ucolour(d, 0xffff80);
  fprintf(out, " -l:");
  ucolour(d, 0xffffff);
  fprintf(out, " logging level (%d: silent..%d: manic)\n", -1, 7);
  ucolour(d, 0xffff80);
  fprintf(out, " -p:");
  ucolour(d, 0xffffff);
  fprintf(out, " data file path (default: %s)\n", default_datadir());
  fprintf(out, "\nspecify demos via their first letter. repetitions are allowed.\n");
  ucolour(d, 0x80ff80);
  fprintf(out, " default spec: %s\n\n", DEFAULT_DEMO);
  ucolour(d, 0xffffff);
  int printed = 0;
  for (const demoentry& e : demos) {
    if (e.name == nullptr) {
      continue;
    }
    if (printed % 5 == 0) {
      fprintf(out, " ");
    }
    char circled[4];
    circled_letter(e.name[0], circled);
    ucolour(d, 0xffff80);
    fprintf(out, "%s ", circled);
    ucolour(d, 0xffffff);
    // Padded and cut to eight columns, so that five entries a line stay aligned. The first letter
    // is left out because the circled one stands for it.
    fprintf(out, "%-*.*s", 8, 8, e.name + 1);
    if (++printed % 5 == 0) {
      fprintf(out, "\n");
    }
  }
  // Ends a partly filled last line. The 25 named demos fill five lines exactly, so this matters
  // only when the table changes.
  if (printed % 5) {
    fprintf(out, "\n");
  }
  fflush(out);
  if (d) {
    (void)gxdirect_stop(d);
  }
  exit(status);
}

// Parses the command line into opts; ends the process on -h, -V and refusals.
void handle_opts(int argc, char** argv, options* opts) {
  static const option longopts[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  while ((c = getopt_long(argc, argv, "VhckJ:l:d:p:m:", longopts, nullptr)) != -1) {
    switch (c) {
      case 'h':
        // usage does not return, so the case needs no break.
        usage(argv[0], EXIT_SUCCESS);
      case 'V':
        printf("glyphane-demo version %s\n", glyphane_version());
        exit(EXIT_SUCCESS);
      case 'k':
        opts->gxopts.flags |= GXOPTION_NO_ALTSCREEN;
        break;
      case 'c':
        opts->constant_seed = true;
        break;
      case 'J':
        // A second -J is refused before the open, as it would overwrite the only pointer to the
        // first stream.
        if (opts->json) {
          fprintf(stderr, "Supplied -J twice: %s\n", optarg);
          usage(argv[0], EXIT_FAILURE);
        }
        // Opened before the demos start, so a bad path is reported at once and not after a whole
        // run.
        opts->json = fopen(optarg, "wb");
        if (opts->json == nullptr) {
          fprintf(stderr, "Error opening %s for JSON (%s?)\n", optarg, strerror(errno));
          usage(argv[0], EXIT_FAILURE);
        }
        break;
      case 'l': {
        int level;
        if (sscanf(optarg, "%d", &level) != 1) {
          fprintf(stderr, "Couldn't get an int from %s\n", optarg);
          usage(argv[0], EXIT_FAILURE);
        }
        // Checked before the cast, so that only values from silent to trace reach the enum.
        if (level < GXLOGLEVEL_SILENT || level > GXLOGLEVEL_TRACE) {
          fprintf(stderr, "Invalid log level: %d\n", level);
          usage(argv[0], EXIT_FAILURE);
        }
        opts->gxopts.loglevel = static_cast<gxloglevel_e>(level);
        break;
      }
      case 'd': {
        float mult;
        uint64_t ns;
        // Fills both values or neither, and has already printed the reason when it fails;
        // delaymultiplier and demodelay therefore always describe the same delay.
        if (parse_multiplier(optarg, &mult, &ns)) {
          usage(argv[0], EXIT_FAILURE);
        }
        delaymultiplier = mult;
        demodelay = ns_to_ts(ns);
        break;
      }
      case 'p':
        datadir = optarg;
        break;
      case 'm': {
        const glyphane_options& g = opts->gxopts;
        if (g.margin_t || g.margin_r || g.margin_b || g.margin_l) {
          fprintf(stderr, "Provided margins twice!\n");
          usage(argv[0], EXIT_FAILURE);
        }
        if (glyphane_lex_margins(optarg, &opts->gxopts)) {
          usage(argv[0], EXIT_FAILURE);
        }
        break;
      }
      default:
        usage(argv[0], EXIT_FAILURE);
    }
  }
  // Without srand the C library starts rand from a fixed seed, so with -c the ships of box_demo,
  // for example, get the same velocities on every run.
  if (!opts->constant_seed) {
    srand(static_cast<unsigned>(time(nullptr)));
  }
  if (optind + 1 < argc) {
    fprintf(stderr, "Extra argument: %s\n", argv[optind + 1]);
    usage(argv[0], EXIT_FAILURE);
  }
  if (optind < argc) {
    opts->spec = argv[optind];
  }
  // ext_demos and the summaries use each letter as a table index without a check of their own, so
  // any letter without a demo must be refused here. An empty string passes and gives a run with no
  // demos.
  for (const char* s = opts->spec; *s; ++s) {
    const int idx = *s - 'a';
    if (idx < 0 || idx >= 26 || demos[idx].name == nullptr) {
      fprintf(stderr, "Invalid demo letter: %c\n", *s);
      usage(argv[0], EXIT_FAILURE);
    }
  }
}

// An empty cluster on explicit, opaque black.
int scrub_stdplane(glyphane* gx) {
  // Set again before every demo, since a demo may leave its own base behind: box_demo leaves a
  // transparent one.
  uint64_t channels = 0;
  gxchannels_set_fg_rgb(&channels, 0);
  gxchannels_set_bg_rgb(&channels, 0);
  gxchannels_set_fg_alpha(&channels, GXALPHA_OPAQUE);
  gxchannels_set_bg_alpha(&channels, GXALPHA_OPAQUE);
  return gxplane_set_base(glyphane_stdplane(gx), "", 0, channels);
}

// One run of the demo string: 0, or -1 when the record array cannot be had.
int ext_demos(glyphane* gx, const char* spec) {
  // On a restart this frees the records of the previous run, so pointers from demoresult_lookup do
  // not survive into the next one.
  free(results);
  democount = static_cast<int>(strlen(spec));
  // At least one element is requested, because calloc may return null for a size of zero and that
  // would look like a failure. The zeroed records make a demo that never ran show as skipped.
  results = static_cast<demoresult*>(calloc(democount ? democount : 1, sizeof(demoresult)));
  if (results == nullptr) {
    democount = 0;
    return -1;
  }
  // All selectors are filled in before the first demo, since the summary looks up a name for every
  // record, including those an early end leaves untouched.
  for (int i = 0; i < democount; ++i) {
    results[i].selector = spec[i];
  }
  uint64_t prev = now_ns();
  for (int i = 0; i < democount; ++i) {
    if (interrupted.load()) {
      break;
    }
    (void)scrub_stdplane(gx);
    const demoentry& e = demos[spec[i] - 'a'];
    (void)hud_schedule(e.name);
    const int ret = e.fxn(gx);
    // The counters are stored and restarted after each demo, so a record covers that demo alone.
    glyphane_stats_reset(gx, &results[i].stats);
    const uint64_t now = now_ns();
    results[i].result = ret;
    results[i].timens = now - prev;
    (void)hud_completion_notify(&results[i]);
    // A failed or aborted demo ends the run, but the function still returns 0: the outcome is in
    // the record, where demo_main looks for it.
    if (ret) {
      break;
    }
    // The next demo is timed from this moment, not from its own start, so the times add up to the
    // whole run without gaps.
    prev = now;
  }
  return 0;
}

uint32_t result_colour(const demoresult& r) {
  if (r.result < 0) {
    return 0xff303c;
  }
  if (r.result > 0) {
    return 0xffaa22;
  }
  // A demo that returns 0 without rendering, as animate_demo does when there is no UTF-8, counts
  // as skipped. result_status uses the same tests in the same order; keep the two in step.
  return r.stats.renders ? 0x32cd32 : 0xbbbbbb;
}

const char* result_status(const demoresult& r) {
  if (r.result < 0) {
    return "FAILED";
  }
  if (r.result > 0) {
    return "ABORTED";
  }
  return r.stats.renders ? "" : "SKIPPED";
}

// The printf field width that gives s `cols` display columns.
int field_width(const char* s, int cols) {
  const int width = gxstrwidth_valid(s, nullptr, nullptr);
  // printf pads by bytes, not columns. A text of 7 bytes and 6 columns in a 7-column field needs
  // width 7 + 7 - 6 = 8 to get its one space.
  return cols + static_cast<int>(strlen(s)) - (width < 0 ? 0 : width);
}

// A metric, or "" when it does not fit.
void metric(uint64_t val, size_t s, uint64_t decimal, char* buf, uint64_t mult, int uprefix) {
  if (gxnmetric(val, s, decimal, buf, 0, mult, uprefix) == nullptr) {
    buf[0] = '\0';
  }
}

void table_segment_color(gxplane* n, const char* text, const char* delim, uint32_t rgb) {
  gxplane_set_fg_rgb(n, rgb);
  (void)gxplane_putstr(n, text);
  // The pen is left in the frame colour after every segment.
  gxplane_set_fg_rgb(n, FRAME_RGB);
  (void)gxplane_putstr(n, delim);
}

void table_segment(gxplane* n, const char* text, const char* delim) {
  table_segment_color(n, text, delim, HEADER_RGB);
}

void summary_row(gxplane* n, int idx, const demoresult& r) {
  const uint32_t colour = result_colour(r);
  gxplane_set_fg_rgb(n, colour);
  (void)gxplane_printf(n, "%2llu", static_cast<unsigned long long>(idx + 1));
  gxplane_set_fg_rgb(n, FRAME_RGB);
  (void)gxplane_putstr(n, "│");
  gxplane_set_fg_rgb(n, colour);
  (void)gxplane_printf(n, "%8s", demos[r.selector - 'a'].name);
  char timebuf[GXPREFIXSTRLEN + 1];
  // The divisor of 1000000000 turns nanoseconds into seconds, to which the caller's format adds
  // the "s".
  metric(r.timens, 9, 1000000000ull, timebuf, 1000, 0);
  char bytebuf[GXBPREFIXSTRLEN + 1];
  metric(r.stats.raster_bytes, 11, 1, bytebuf, 1024, 'i');
  const uint64_t total = r.stats.render_ns + r.stats.raster_ns + r.stats.writeout_ns;
  char theobuf[GXPREFIXSTRLEN + 1];
  // theoretical_fps counts in thousandths, hence the 1000 given to metric as the decimal. It
  // measures only the time spent in the three output stages, while fps below uses the demo's whole
  // running time.
  metric(total ? theoretical_fps(r.stats.writeouts, r.stats.render_ns, r.stats.raster_ns,
                                 r.stats.writeout_ns)
               : 0,
         9, 1000, theobuf, 1000, 0);
  const double fps = r.timens ? static_cast<double>(r.stats.renders) * 1e9 / r.timens : 0.0;
  // Multiplied before the division to keep the integer percentage: 250 ms out of 2 s gives 12. A
  // duration of 0 gives 0 instead of a division by zero.
  const uint64_t pct_render = r.timens ? r.stats.render_ns * 100 / r.timens : 0;
  const uint64_t pct_raster = r.timens ? r.stats.raster_ns * 100 / r.timens : 0;
  const uint64_t pct_write = r.timens ? r.stats.writeout_ns * 100 / r.timens : 0;
  gxplane_set_fg_rgb(n, FRAME_RGB);
  (void)gxplane_printf(n, "│%*ss│%7llu│%*s│%7.1f│%2lld│%2lld│%2lld│%*s║", field_width(timebuf, 7),
                       timebuf, static_cast<unsigned long long>(r.stats.renders),
                       field_width(bytebuf, 9), bytebuf, fps, static_cast<long long>(pct_render),
                       static_cast<long long>(pct_raster), static_cast<long long>(pct_write),
                       field_width(theobuf, 7), theobuf);
  gxplane_set_fg_rgb(n, colour);
  (void)gxplane_printf(n, "%s\n", result_status(r));
}

// Each line is rendered once written: the standard plane scrolls as the table grows, and a
// line that scrolled off the plane before a render would never reach the terminal, whose
// own scrolling keeps it in the scrollback.
void summary_table(glyphane* gx, bool canimage, bool canvideo) {
  gxplane* n = glyphane_stdplane(gx);
  const auto shown = [gx] { (void)glyphane_render(gx); };
  gxplane_set_bg_default(n);
  (void)gxplane_set_scrolling(n, true);
  bool failed = false;
  (void)gxplane_putstr(n, "\n");
  table_segment(n, "             runtime", "│");
  table_segment(n, " frames", "│");
  table_segment(n, "output(B)", "│");
  table_segment(n, "    FPS", "│");
  table_segment(n, "%r", "│");
  table_segment(n, "%a", "│");
  table_segment(n, "%w", "│");
  table_segment(n, "TheoFPS",
                "║\n══╤════════╤════════╪═══════╪═════════╪═══════╪══╪══╪══╪═══════╣\n");
  shown();
  uint64_t totalns = 0;
  uint32_t totalframes = 0;
  uint64_t totalbytes = 0;
  for (int i = 0; i < democount; ++i) {
    summary_row(n, i, results[i]);
    shown();
    totalns += results[i].timens;
    totalframes += static_cast<uint32_t>(results[i].stats.renders);
    totalbytes += results[i].stats.raster_bytes;
    // Only negative results count, so an aborted demo does not bring up the hint about the data
    // path.
    failed |= results[i].result < 0;
  }
  table_segment(n, "", "══╧════════╧════════╪═══════╪═════════╪═══════╧══╧══╧══╧═══════╝\n");
  shown();
  (void)gxplane_putstr(n, "            ");
  char timebuf[GXPREFIXSTRLEN + 1];
  metric(totalns, 9, 1000000000ull, timebuf, 1000, 0);
  char bytebuf[GXBPREFIXSTRLEN + 1];
  metric(totalbytes, 11, 1, bytebuf, 1024, 'i');
  gxplane_set_fg_rgb(n, TOTAL_RGB);
  (void)gxplane_printf(n, "%*ss", field_width(timebuf, 7), timebuf);
  gxplane_set_fg_rgb(n, FRAME_RGB);
  (void)gxplane_putstr(n, "│");
  gxplane_set_fg_rgb(n, TOTAL_RGB);
  (void)gxplane_printf(n, "%7lu", static_cast<unsigned long>(totalframes));
  gxplane_set_fg_rgb(n, FRAME_RGB);
  (void)gxplane_putstr(n, "│");
  gxplane_set_fg_rgb(n, TOTAL_RGB);
  (void)gxplane_printf(n, "%*s", field_width(bytebuf, 9), bytebuf);
  gxplane_set_fg_rgb(n, FRAME_RGB);
  (void)gxplane_putstr(n, "│");
  (void)gxplane_putstr(n, "\n");
  gxplane_set_fg_rgb(n, 0xfe2076);  // (254, 32, 118)
  if (!canimage) {
    (void)gxplane_putstr(n, "\nNo multimedia support. Some demos are unavailable.\n");
  } else if (!canvideo) {
    (void)gxplane_putstr(n, "\nNo video support. Some demos are unavailable.\n");
  }
  if (failed) {
    gxplane_set_fg_rgb(n, 0xffb0b0);  // (255, 176, 176)
    (void)gxplane_printf(
        n, "\nError running demo.\nIs \"%s\" the correct data path? Supply it with -p.\n", datadir);
  }
}

// The one-line JSON summary of the last run; 0, or -1 when a write, the flush or the close
// fails. The stream is closed here, so that a full disk is seen before the status is chosen.
int summary_json(FILE* f, const char* spec, int rows, int cols) {
  const char* term = getenv("TERM");
  // spec needs no escaping, because handle_opts let only demo letters through; TERM comes from the
  // environment and is escaped below.
  bool ok = fprintf(f, "{\"glyphane-demo\":{\"spec\":\"%s\",\"TERM\":\"", spec) >= 0;
  ok = ok && json_write_escaped(f, term ? term : "(null)") == 0;
  ok = ok && fprintf(f, "\",\"rows\":\"%d\",\"cols\":\"%d\",\"runs\":{", rows, cols) >= 0;
  bool first = true;
  for (int i = 0; ok && i < democount; ++i) {
    const demoresult& r = results[i];
    // Only demos that returned 0 and rendered something are listed; failed, aborted and skipped
    // ones are left out.
    if (r.result != 0 || r.stats.renders == 0) {
      continue;
    }
    // The comma comes before every entry but the first one written, so skipped records leave no
    // stray commas.
    ok = fprintf(f, "%s\"%s\":{\"bytes\":\"%llu\",\"frames\":\"%llu\",\"ns\":\"%llu\"}",
                 first ? "" : ",", demos[r.selector - 'a'].name,
                 static_cast<unsigned long long>(r.stats.raster_bytes),
                 static_cast<unsigned long long>(r.stats.renders),
                 static_cast<unsigned long long>(r.timens)) >= 0;
    first = false;
  }
  ok = ok && fprintf(f, "}}}\n") >= 0;
  // The calls stand before && ok on purpose: the stream is flushed and closed even after an
  // earlier write has failed, and no failure is lost.
  ok = fflush(f) == 0 && ok;
  ok = !ferror(f) && ok;
  ok = fclose(f) == 0 && ok;
  return ok ? 0 : -1;
}

// The error end: the dispatcher and the context stopped, the size named when too small.
int error_end(glyphane* gx, int rows, int cols) {
  (void)stop_input();
  (void)glyphane_stop(gx);
  // Printed only after the context has been stopped, so the message does not land on a screen that
  // glyphane still controls.
  if (rows < MIN_SUPPORTED_ROWS || cols < MIN_SUPPORTED_COLS) {
    fprintf(stderr, "At least a %dx%d terminal is required (current: %dx%d)\n", MIN_SUPPORTED_ROWS,
            MIN_SUPPORTED_COLS, rows, cols);
  }
  free(results);
  // With the pointer cleared, demoresult_lookup returns null instead of an address in freed
  // memory.
  results = nullptr;
  return EXIT_FAILURE;
}

}  // namespace

// ==== shared with the overlays and the demos ====

void interrupt_demo() { interrupted.store(true); }

void interrupt_and_restart_demos() {
  // Stored before interrupted: in the other order, demo_main could see the run end and test
  // restart_demos before the request was there.
  restart_demos.store(true);
  interrupted.store(true);
}

// Null for an index outside the current run or when there are no records. The result stays valid
// until the next run or the end of the program frees the array.
const demoresult* demoresult_lookup(int idx) {
  if (idx < 0 || idx >= democount || results == nullptr) {
    return nullptr;
  }
  return &results[idx];
}

// The caller frees the result, which is null only when memory runs out; whether the file exists is
// not checked.
char* find_data(const char* name) {
  const size_t dlen = strlen(datadir);
  const size_t nlen = strlen(name);
  // The two extra bytes are for the slash and the terminator, which the last memcpy copies along
  // with the name.
  auto* path = static_cast<char*>(malloc(dlen + 1 + nlen + 1));
  if (path == nullptr) {
    return nullptr;
  }
  memcpy(path, datadir, dlen);
  path[dlen] = '/';
  memcpy(path + dlen + 1, name, nlen + 1);
  return path;
}

int parse_multiplier(const char* arg, float* mult, uint64_t* ns) {
  float f;
  if (sscanf(arg, "%f", &f) != 1) {
    fprintf(stderr, "Couldn't get a float from %s\n", arg);
    return -1;
  }
  // The nanosecond count must be a finite, non-negative number that fits in 64 bits.
  const float product = f * 1e9f;
  // The negated test also catches NaN, which %f accepts and which fails every comparison. A
  // product of 2^64 or more would make the cast below undefined. 0.5 passes and gives 500000000.
  if (!(f >= 0) || !std::isfinite(product) || product >= 18446744073709551616.0f) {
    fprintf(stderr, "Invalid multiplier: %f\n", static_cast<double>(f));
    return -2;
  }
  *mult = f;
  *ns = static_cast<uint64_t>(product);
  return 0;
}

uint64_t theoretical_fps(uint64_t writeouts, uint64_t render_ns, uint64_t raster_ns,
                         uint64_t writeout_ns) {
  // 128 bits are needed because the product below outgrows 64 bits from 18446745 writeouts on.
  const unsigned __int128 sum = static_cast<unsigned __int128>(render_ns) + raster_ns + writeout_ns;
  if (sum == 0) {
    return 0;
  }
  // The result is in thousandths of a frame per second: 60 writeouts in 500000000 ns give 120000,
  // that is 120 a second.
  const unsigned __int128 v = static_cast<unsigned __int128>(writeouts) * 1000000000000ull / sum;
  return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
}

int json_write_escaped(FILE* fp, const char* s) {
  for (; *s; ++s) {
    const auto c = static_cast<unsigned char>(*s);
    int r;
    if (c == '"' || c == '\\') {
      r = fprintf(fp, "\\%c", c);
    } else if (c < 0x20) {
      r = fprintf(fp, "\\u%04x", c);
    } else {
      r = fputc(c, fp) == EOF ? -1 : 1;
    }
    if (r < 0) {
      return -1;
    }
  }
  return 0;
}

int demo_main(int argc, char** argv) {
  options opts;
  // Set before the options are parsed, so that -p can replace it.
  datadir = default_datadir();
  handle_opts(argc, argv, &opts);
  glyphane* gx = glyphane_init(&opts.gxopts, nullptr);
  if (gx == nullptr) {
    return EXIT_FAILURE;
  }
  (void)glyphane_mice_enable(gx, GXMICE_BUTTONS | GXMICE_DRAG);
  // Asked while the context is up; summary_table uses both answers for its closing notice.
  const bool canimage = glyphane_canopen_images(gx);
  const bool canvideo = glyphane_canopen_videos(gx);
  unsigned urows = 0, ucols = 0;
  gxplane_dim_yx(glyphane_stdplane(gx), &urows, &ucols);
  const int rows = static_cast<int>(urows);
  const int cols = static_cast<int>(ucols);
  if (input_dispatcher(gx)) {
    return error_end(gx, rows, cols);
  }
  if (rows < MIN_SUPPORTED_ROWS || cols < MIN_SUPPORTED_COLS) {
    return error_end(gx, rows, cols);
  }
  if (opts.gxopts.flags & GXOPTION_NO_ALTSCREEN) {
    // At most one second: a multiplier of 0.5 pauses for half a second, one of 3 for a full
    // second.
    const timespec pause = demodelay.tv_sec <= 0 ? demodelay : timespec{1, 0};
    (void)nanosleep(&pause, nullptr);
  }
  gxmenu* menu = nullptr;
  do {
    (void)restart_demos.exchange(false);
    (void)interrupted.exchange(false);
    // Planes left from the previous pass go before the overlays and the menu are created again.
    glyphane_drop_planes(gx);
    if (scrub_stdplane(gx)) {
      return error_end(gx, rows, cols);
    }
    gxplane_erase(glyphane_stdplane(gx));
    if (hud_create(gx) == nullptr || fpsgraph_init(gx) != 0 ||
        (menu = menu_create(gx)) == nullptr) {
      return error_end(gx, rows, cols);
    }
    if (gxpile_render(glyphane_stdplane(gx)) || gxpile_rasterize(glyphane_stdplane(gx))) {
      return error_end(gx, rows, cols);
    }
    // Drops what the set-up frame added to the counters, so the first demo's figures do not
    // include it.
    glyphane_stats_reset(gx, nullptr);
    if (ext_demos(gx, opts.spec)) {
      return error_end(gx, rows, cols);
    }
    if (hud_destroy()) {
      return error_end(gx, rows, cols);
    }
    (void)fpsgraph_stop();
    about_destroy(gx);
  } while (restart_demos.load());
  gxmenu_destroy(menu);
  (void)stop_input();
  (void)glyphane_render(gx);
  (void)glyphane_leave_alternate_screen(gx);
  // Written after the alternate screen has been left, so the table stays on the normal screen when
  // the program ends.
  summary_table(gx, canimage, canvideo);
  (void)glyphane_render(gx);
  bool failed = false;
  for (int i = 0; i < democount; ++i) {
    // An aborted run has a positive result and still exits with success; only failures change the
    // status.
    failed |= results[i].result < 0;
  }
  int status = failed ? EXIT_FAILURE : EXIT_SUCCESS;
  // The JSON is written only after the context has stopped without error, and a failure in either
  // step makes the exit status a failure.
  if (glyphane_stop(gx)) {
    status = EXIT_FAILURE;
  } else if (opts.json && summary_json(opts.json, opts.spec, rows, cols)) {
    status = EXIT_FAILURE;
  }
  free(results);
  results = nullptr;
  return status;
}
