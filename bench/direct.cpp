// direct.cpp: the direct-mode benchmark. 10,000 styled lines of 120 columns, each in 12 RGB
// segments (every third line with RGB backgrounds and a bold word), go to a 200x60
// pseudo-terminal that this process drains, from three sides in children of their own, stdio
// line-buffered: glyphane's direct mode, ncurses' terminfo layer on its direct-colour entry,
// and printf of exactly the escapes direct mode writes (the floor). One table gives lines per
// second, CPU time and bytes per line and peak memory, with the ratios.
// `bench-direct --verify` instead checks that direct mode and the floor write the same bytes.
#include <glyphane/direct.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "ptyrun.h"
#include "vtpty.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>  // its capability macros: no variable here is named like one

namespace {

constexpr int kLines = 10000;
constexpr int kVerifyLines = 300;
constexpr int kSegments = 12;
constexpr int kSegmentCols = 10;
constexpr int kBoldSegment = 5;

// The colours of a segment: no two neighbours alike, every component at 16 or more (the
// direct-colour entry writes colours below 8 as palette indices).
unsigned colour(int line, int seg, unsigned salt) {
  uint64_t z = static_cast<uint64_t>(line) * 131 + static_cast<uint64_t>(seg) * 7 + salt;
  z = (z ^ (z >> 30u)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27u)) * 0x94d049bb133111ebull;
  z ^= z >> 31u;
  const unsigned r = 16 + static_cast<unsigned>(z % 240);
  const unsigned g = 16 + static_cast<unsigned>((z >> 8) % 240);
  const unsigned b = 16 + static_cast<unsigned>((z >> 16) % 240) + static_cast<unsigned>(seg % 2);
  return (r << 16u) | (g << 8u) | std::min(b, 255u);
}
bool has_background(int line) { return line % 3 == 0; }

// The text of a segment: ten letters.
const char* words(int line, int seg) {
  static char buf[kSegmentCols + 1];
  for (int i = 0; i < kSegmentCols; ++i) {
    buf[i] = static_cast<char>('a' + (line + seg * 3 + i) % 26);
  }
  buf[kSegmentCols] = '\0';
  return buf;
}

// ==== the three sides ====

struct direct_side {
  static constexpr const char* kName = "direct";
  static constexpr const char* kTerm = "xterm-256color";
  gxdirect* d = nullptr;

  bool start() {
    d = gxdirect_core_init(nullptr, stdout, GXDIRECT_OPTION_NO_QUIT_SIGS);
    return d != nullptr;
  }
  void line(int n) {
    for (int s = 0; s < kSegments; ++s) {
      uint64_t ch = 0;
      gxchannels_set_fg_rgb(&ch, colour(n, s, 1));
      if (has_background(n)) {
        gxchannels_set_bg_rgb(&ch, colour(n, s, 2));
      }
      const bool bold = has_background(n) && s == kBoldSegment;
      if (bold) {
        (void)gxdirect_on_styles(d, GXSTYLE_BOLD);
      }
      (void)gxdirect_putstr(d, ch, words(n, s));
      if (bold) {
        (void)gxdirect_off_styles(d, GXSTYLE_BOLD);
      }
    }
    (void)gxdirect_putstr(d, 0, "\n");
  }
  void flush() { (void)gxdirect_flush(d); }
  void stop() { (void)gxdirect_stop(d); }
};

// The terminfo layer alone: each escape expanded by tiparm and written by putp.
struct curses_side {
  static constexpr const char* kName = "ncurses";
  static constexpr const char* kTerm = "xterm-direct";

  bool start() {
    int err = 0;
    return setupterm(kTerm, STDOUT_FILENO, &err) == OK && set_a_foreground && set_a_background &&
           enter_bold_mode && exit_attribute_mode && orig_pair;
  }
  void line(int n) {
    for (int s = 0; s < kSegments; ++s) {
      putp(tiparm(set_a_foreground, static_cast<int>(colour(n, s, 1))));
      if (has_background(n)) {
        putp(tiparm(set_a_background, static_cast<int>(colour(n, s, 2))));
      }
      const bool bold = has_background(n) && s == kBoldSegment;
      if (bold) {
        putp(enter_bold_mode);
      }
      fputs(words(n, s), stdout);
      if (bold) {
        putp(exit_attribute_mode);  // terminfo has no bold-off: every attribute goes
      }
    }
    putp(orig_pair);
    putchar('\n');
  }
  void flush() { fflush(stdout); }
  void stop() { (void)del_curterm(cur_term); }
};

// printf of direct mode's escapes: what writing them costs at the least.
struct floor_side {
  static constexpr const char* kName = "printf";
  static constexpr const char* kTerm = "xterm-256color";

  bool start() { return true; }
  static void rgb(int layer, unsigned c) {
    printf("\x1b[%d8;2;%u;%u;%um", layer, c >> 16u, (c >> 8u) & 0xffu, c & 0xffu);
  }
  void line(int n) {
    for (int s = 0; s < kSegments; ++s) {
      const bool bold = has_background(n) && s == kBoldSegment;
      if (bold) {
        fputs("\x1b[1m", stdout);
      }
      rgb(3, colour(n, s, 1));
      if (has_background(n)) {
        rgb(4, colour(n, s, 2));
      }
      fputs(words(n, s), stdout);
      if (bold) {
        fputs("\x1b[22m", stdout);
      }
    }
    fputs(has_background(n) ? "\x1b[39m\x1b[49m\n" : "\x1b[39m\n", stdout);
  }
  void flush() { fflush(stdout); }
  void stop() {}
};

// ==== the child ====

struct child_report {
  int ok = 0;
  int64_t cpu_ns = 0;   // CPU time of the process over the measured lines
  int64_t wall_ns = 0;  // their wall-clock time
  int64_t nlines = 0;
  int64_t maxrss_kb = 0;  // peak resident memory of the process
};

int64_t clock_ns(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return timespec_to_ns(ts);
}

template <class Side>
int write_lines(int resfd, int nlines) {
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  child_report rep;
  Side side;
  if (side.start()) {
    side.flush();
    gxtest::write_all(STDOUT_FILENO, gxtest::kBeginMark);
    const int64_t cpu0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
    const int64_t wall0 = clock_ns(CLOCK_MONOTONIC);
    for (int n = 0; n < nlines; ++n) {
      side.line(n);
    }
    side.flush();
    rep.cpu_ns = clock_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    rep.wall_ns = clock_ns(CLOCK_MONOTONIC) - wall0;
    gxtest::write_all(STDOUT_FILENO, gxtest::kEndMark);
    rep.nlines = nlines;
    side.stop();
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    rep.maxrss_kb = ru.ru_maxrss;
    rep.ok = 1;
  }
  return gxtest::write_all(resfd,
                           std::string_view(reinterpret_cast<const char*>(&rep), sizeof(rep)))
             ? 0
             : 1;
}

struct run {
  bool ok = false;
  std::string err;
  child_report rep;
  int64_t bytes = 0;
  std::string stream;
};

template <class Side>
run run_side(int nlines, bool keep) {
  const gxtest::PtyRun r =
      gxtest::run_on_pty({.term = Side::kTerm, .keep = keep},
                         [nlines](int resfd) { return write_lines<Side>(resfd, nlines); });
  run out;
  if (r.report.size() == sizeof(child_report)) {
    memcpy(&out.rep, r.report.data(), sizeof(child_report));
  }
  if (!r.ok || !out.rep.ok) {
    out.err = std::string(Side::kName) + ": " + (r.ok ? "the side did not start" : r.err) +
              (r.errtext.empty() ? "" : "; standard error: " + r.errtext.substr(0, 1000));
    return out;
  }
  out.bytes = r.bytes;
  out.stream = r.stream;
  out.ok = true;
  return out;
}

// ==== measuring ====

struct figures {
  bool ok = false;
  std::string err;
  double lines_per_s = 0;
  double cpu_ns = 0;  // per line, the median of the runs
  double bytes = 0;   // per line
  double rss_kb = 0;  // the largest of the runs
};

template <class Side>
figures measure(int runs) {
  figures f;
  std::vector<double> cpu;
  std::vector<double> rate;
  for (int i = 0; i < runs; ++i) {
    const run r = run_side<Side>(kLines, false);
    if (!r.ok) {
      f.err = r.err;
      return f;
    }
    const double nlines = static_cast<double>(r.rep.nlines);
    cpu.push_back(static_cast<double>(r.rep.cpu_ns) / nlines);
    rate.push_back(nlines * 1e9 / static_cast<double>(std::max<int64_t>(r.rep.wall_ns, 1)));
    f.bytes = static_cast<double>(r.bytes) / nlines;
    f.rss_kb = std::max(f.rss_kb, static_cast<double>(r.rep.maxrss_kb));
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(rate.begin(), rate.end());
  f.cpu_ns = cpu[cpu.size() / 2];
  f.lines_per_s = rate[rate.size() / 2];
  f.ok = true;
  return f;
}

int bench(int runs) {
  const figures d = measure<direct_side>(runs);
  const figures n = measure<curses_side>(runs);
  const figures p = measure<floor_side>(runs);
  for (const figures* f : {&d, &n, &p}) {
    if (!f->ok) {
      fprintf(stderr, "%s\n", f->err.c_str());
      return 1;
    }
  }
  printf(
      "%d styled lines of %d columns on a 200x60 pseudo-terminal; each side in its own process, "
      "%d run%s, median CPU time (user+sys)\n",
      kLines, kSegments * kSegmentCols, runs, runs == 1 ? "" : "s");
  printf("%-32s | %10s | %12s | %10s | %12s\n", "side", "lines/s", "CPU ns/line", "B/line",
         "peak RSS KiB");
  printf("%s\n", std::string(88, '-').c_str());
  struct row {
    const char* name;
    const figures* f;
  };
  for (const row& r : {row{"glyphane direct mode", &d}, row{"ncurses terminfo (xterm-direct)", &n},
                       row{"printf of the same escapes", &p}}) {
    printf("%-32s | %10.0f | %12.1f | %10.1f | %12.0f\n", r.name, r.f->lines_per_s, r.f->cpu_ns,
           r.f->bytes, r.f->rss_kb);
  }
  const double vs_curses = d.cpu_ns / n.cpu_ns;
  const double vs_floor = d.cpu_ns / p.cpu_ns;
  printf(
      "CPU per line: direct / ncurses %.3f (target 0.8 at most), direct / printf %.3f (target "
      "1.5 at most)\n",
      vs_curses, vs_floor);
  printf("bytes per line: direct / printf %.4f (target 1), direct / ncurses %.3f\n",
         d.bytes / p.bytes, d.bytes / n.bytes);
  bool met = true;
  if (vs_curses > 0.8) {
    printf("behind: CPU per line %.3fx ncurses', %.1f%% over the target\n", vs_curses,
           100.0 * (vs_curses / 0.8 - 1));
    met = false;
  }
  if (vs_floor > 1.5) {
    printf("behind: CPU per line %.3fx the floor's, %.1f%% over the target\n", vs_floor,
           100.0 * (vs_floor / 1.5 - 1));
    met = false;
  }
  if (d.bytes != p.bytes) {
    printf("behind: %.1f bytes per line against the floor's %.1f\n", d.bytes, p.bytes);
    met = false;
  }
  if (met) {
    printf("every target met\n");
  }
  return 0;
}

// Direct mode writes exactly the floor's bytes.
int verify() {
  const run d = run_side<direct_side>(kVerifyLines, true);
  const run p = run_side<floor_side>(kVerifyLines, true);
  const run n = run_side<curses_side>(kVerifyLines, true);
  int failed = 0;
  for (const run* r : {&d, &p, &n}) {
    if (!r->ok) {
      printf("%s\n", r->err.c_str());
      ++failed;
    }
  }
  if (failed == 0) {
    // Only what lies between the marks counts: start-up differs.
    const auto measured = [](const run& r) {
      return r.stream.substr(r.stream.size() - static_cast<size_t>(r.bytes));
    };
    const std::string a = measured(d);
    const std::string b = measured(p);
    const bool same = a == b;
    printf("direct mode and printf write the same %zu bytes: %s\n", a.size(),
           same ? "ok" : "DIFFERS");
    if (!same) {
      size_t at = 0;
      while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
      }
      printf("  first difference at byte %zu:\n  direct %s\n  printf %s\n", at,
             gxtest::escape_bytes(a.substr(at, 60)).c_str(),
             gxtest::escape_bytes(b.substr(at, 60)).c_str());
      ++failed;
    }
  }
  printf("%d passed, %d failed\n", failed ? 0 : 1, failed ? 1 : 0);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--verify") {
      check = true;
    } else if (a.starts_with("--runs=") && atoi(argv[i] + 7) > 0) {
      runs = atoi(argv[i] + 7);
    } else {
      fprintf(stderr, "usage: %s [--runs=N] [--verify]\n", argv[0]);
      return 2;
    }
  }
  return check ? verify() : bench(runs);
}
