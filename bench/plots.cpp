// plots.cpp: the plot benchmark. A uint plot filling a 200x60 pseudo-terminal, fed 100,000
// samples of a seeded random walk (one per x, a frame per sample), against ttyplot reading the
// same values from a pipe on a pty of the same size; each in a child process of its own on a
// pty this process drains (tests/support/ptyrun), everything from start-up to exit counted.
// Reports CPU and bytes per sample with their ratios, then samples per second into the plot
// alone (no frames) for both plot types with eight steps and braille.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "internal.h"
#include "offline-context.h"
#include "ptyrun.h"
#include "vtpty.h"

namespace {

constexpr int kRows = 60;
constexpr int kCols = 200;
constexpr int kSamples = 100000;
constexpr char kTitle[] = "walk";

// Up and down by at most 25 from 500, held within 0..1000.
std::vector<uint64_t> random_walk(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> step(-25, 25);
  std::vector<uint64_t> v;
  v.reserve(n);
  int cur = 500;
  for (size_t i = 0; i < n; ++i) {
    cur += step(rng);
    cur = cur < 0 ? 0 : cur > 1000 ? 1000 : cur;
    v.push_back(static_cast<uint64_t>(cur));
  }
  return v;
}

const std::vector<uint64_t>& walk() {
  static const std::vector<uint64_t> w = random_walk(kSamples, 17);
  return w;
}

// What a child reports through its result pipe.
struct child_report {
  int ok = 0;
  int64_t cpu_ns = 0;  // user and system time of the process that drew
  char err[200] = {};
};

int64_t rusage_ns(const rusage& ru) {
  return (int64_t{ru.ru_utime.tv_sec} + ru.ru_stime.tv_sec) * 1000000000 +
         (int64_t{ru.ru_utime.tv_usec} + ru.ru_stime.tv_usec) * 1000;
}

// ---- the two sides on a pty ----

uint64_t Fg(uint32_t rgb) { return uint64_t{GXCHANNEL_NOTDEFAULT_BIT | rgb} << 32u; }

// glyphane: the standard plane is the plot (labels, title, the newest sample printed, the
// maximum detected from 0 as ttyplot scales), a frame after every sample.
struct glyphane_config {
  const char* name;
  gxblitter_e grid;
  uint32_t bottom, top;  // the gradient's ends
};
constexpr glyphane_config kConfigs[] = {
    {"glyphane, eight steps, gradient", GXBLIT_8x1, 0x00c000, 0xff4000},
    {"glyphane, eight steps, one colour", GXBLIT_8x1, 0x00c000, 0x00c000},
    {"glyphane, braille, gradient", GXBLIT_BRAILLE, 0x00c000, 0xff4000},
};

child_report glyphane_child(const glyphane_config& cfg) {
  child_report rep;
  (void)gxtest::write_all(STDOUT_FILENO, gxtest::kBeginMark);
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    snprintf(rep.err, sizeof(rep.err), "no context");
    return rep;
  }
  gxplot_options o{};
  o.minchannels = Fg(cfg.bottom);
  o.maxchannels = Fg(cfg.top);
  o.gridtype = cfg.grid;
  o.title = kTitle;
  o.flags = GXPLOT_OPTION_LABELAXISD | GXPLOT_OPTION_PRINTSAMPLE | GXPLOT_OPTION_DETECTMAXONLY;
  gxuplot* p = gxuplot_create(glyphane_stdplane(gx), &o, 0, 0);
  if (p == nullptr) {
    (void)glyphane_stop(gx);
    snprintf(rep.err, sizeof(rep.err), "no plot");
    return rep;
  }
  const std::vector<uint64_t>& w = walk();
  bool ok = true;
  for (size_t i = 0; i < w.size(); ++i) {
    ok = gxuplot_add_sample(p, i + 1, w[i]) == 0 && ok;
    ok = glyphane_render(gx) == 0 && ok;
  }
  gxuplot_destroy(p);
  ok = glyphane_stop(gx) == 0 && ok;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  rep.cpu_ns = rusage_ns(ru);
  (void)gxtest::write_all(STDOUT_FILENO, gxtest::kEndMark);
  if (!ok) {
    snprintf(rep.err, sizeof(rep.err), "a sample or a frame failed");
    return rep;
  }
  rep.ok = 1;
  return rep;
}

// ttyplot: reads the values from a pipe, one a line, and exits at its end; its own CPU.
child_report ttyplot_child() {
  child_report rep;
  int fds[2];
  if (pipe(fds) != 0) {
    snprintf(rep.err, sizeof(rep.err), "no pipe");
    return rep;
  }
  (void)gxtest::write_all(STDOUT_FILENO, gxtest::kBeginMark);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    close(fds[1]);
    execlp("ttyplot", "ttyplot", "-t", kTitle, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    snprintf(rep.err, sizeof(rep.err), "no fork");
    return rep;
  }
  std::string lines;
  for (uint64_t v : walk()) {
    lines += std::to_string(v);
    lines += '\n';
  }
  const bool sent = gxtest::write_all(fds[1], lines);
  close(fds[1]);
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) {
    snprintf(rep.err, sizeof(rep.err), "ttyplot was not reaped");
    return rep;
  }
  (void)gxtest::write_all(STDOUT_FILENO, gxtest::kEndMark);
  if (!sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    snprintf(rep.err, sizeof(rep.err), "ttyplot ended with status %d%s", status,
             WIFEXITED(status) && WEXITSTATUS(status) == 127 ? " (is it installed?)" : "");
    return rep;
  }
  rep.cpu_ns = rusage_ns(ru);
  rep.ok = 1;
  return rep;
}

struct side_result {
  bool ok = false;
  std::string err;
  double cpu_us = 0;  // per sample
  double bytes = 0;   // per sample
};

template <typename Body>
side_result run_side(Body body) {
  const gxtest::PtyRun r = gxtest::run_on_pty(
      {.rows = kRows, .cols = kCols, .term = "xterm-256color"}, [&body](int resfd) {
        const child_report rep = body();
        const bool sent = gxtest::write_all(
            resfd, std::string_view(reinterpret_cast<const char*>(&rep), sizeof(rep)));
        return sent ? 0 : 1;
      });
  side_result res;
  child_report rep;
  if (r.report.size() == sizeof(rep)) {
    memcpy(&rep, r.report.data(), sizeof(rep));
  }
  if (!rep.ok || !r.ok) {
    res.err = rep.err[0] ? rep.err : r.err;
    if (!r.errtext.empty()) {
      res.err += "; its standard error: " + r.errtext.substr(0, 500);
    }
    return res;
  }
  res.ok = true;
  res.cpu_us = static_cast<double>(rep.cpu_ns) / kSamples / 1000.0;
  res.bytes = static_cast<double>(r.bytes) / kSamples;
  return res;
}

int compare_with_ttyplot() {
  printf(
      "plots: %d samples of a random walk, a frame per sample, on a %dx%d pty; each side in a\n"
      "process of its own from start-up to exit; CPU is user + system time\n\n",
      kSamples, kCols, kRows);
  const side_result peer = run_side(ttyplot_child);
  if (!peer.ok) {
    printf("ttyplot: %s\n", peer.err.c_str());
    return 1;
  }
  printf("| side | CPU \xc2\xb5s/sample | B/sample | CPU ratio | bytes ratio | target |\n");
  printf("|---|---|---|---|---|---|\n");
  printf("| ttyplot | %.1f | %.1f | 1 | 1 | |\n", peer.cpu_us, peer.bytes);
  bool failed = false;
  for (const glyphane_config& cfg : kConfigs) {
    const side_result g = run_side([&cfg] { return glyphane_child(cfg); });
    if (!g.ok) {
      printf("| %s | %s |\n", cfg.name, g.err.c_str());
      failed = true;
      continue;
    }
    const double rc = g.cpu_us / peer.cpu_us;
    const double rb = g.bytes / peer.bytes;
    std::string verdict = rc < 1 && rb < 1 ? "met" : "missed:";
    if (rc >= 1) {
      verdict += " CPU +" + std::to_string(static_cast<int>((rc - 1) * 100 + 0.5)) + "%";
    }
    if (rb >= 1) {
      verdict += " bytes +" + std::to_string(static_cast<int>((rb - 1) * 100 + 0.5)) + "%";
    }
    printf("| %s | %.1f | %.1f | %.3f | %.3f | %s |\n", cfg.name, g.cpu_us, g.bytes, rc, rb,
           verdict.c_str());
  }
  printf("ratios are glyphane / ttyplot: below 1 glyphane is ahead\n\n");
  return failed ? 1 : 0;
}

// ---- samples into the plot alone ----

glyphane* bench_context() {
  static glyphane* gx = [] {
    glyphane* c = offline_context(kRows, kCols);
    if (c != nullptr) {
      c->tcache.caps.utf8 = true;
      c->tcache.caps.quadrants = true;
      c->tcache.caps.halfblocks = true;
      c->tcache.caps.braille = true;
    }
    return c;
  }();
  return gx;
}

gxplot_options bench_options(gxblitter_e grid) {
  gxplot_options o{};
  o.minchannels = Fg(0x00c000);
  o.maxchannels = Fg(0xff4000);
  o.gridtype = grid;
  o.title = kTitle;
  o.flags = GXPLOT_OPTION_LABELAXISD | GXPLOT_OPTION_PRINTSAMPLE | GXPLOT_OPTION_DETECTMAXONLY;
  return o;
}

gxplane* bench_plane(glyphane* gx) {
  gxplane_options po{};
  po.rows = kRows;
  po.cols = kCols;
  return gxplane_create(glyphane_stdplane(gx), &po);
}

// Samples of the walk into a plot of type P, one x each, no frames; the double plot's are
// sevenths, so that they are not whole.
template <typename P, typename T>
void plot_samples(benchmark::State& state, P* (*create)(gxplane*, const gxplot_options*, T, T),
                  int (*add)(P*, uint64_t, T), void (*destroy)(P*)) {
  glyphane* gx = bench_context();
  const gxplot_options o = bench_options(static_cast<gxblitter_e>(state.range(0)));
  P* p = create(bench_plane(gx), &o, 0, 0);
  if (p == nullptr) {
    state.SkipWithError("no plot");
    return;
  }
  const std::vector<uint64_t>& w = walk();
  const T div = std::is_same_v<T, double> ? 7 : 1;
  uint64_t x = 0;
  for (auto _ : state) {
    ++x;
    benchmark::DoNotOptimize(add(p, x, static_cast<T>(w[x % w.size()]) / div));
  }
  state.SetItemsProcessed(state.iterations());
  destroy(p);
}

void BM_UplotSamples(benchmark::State& state) {
  plot_samples(state, gxuplot_create, gxuplot_add_sample, gxuplot_destroy);
}

void BM_DplotSamples(benchmark::State& state) {
  plot_samples(state, gxdplot_create, gxdplot_add_sample, gxdplot_destroy);
}

BENCHMARK(BM_UplotSamples)->ArgName("blitter")->Arg(GXBLIT_8x1)->Arg(GXBLIT_BRAILLE);
BENCHMARK(BM_DplotSamples)->ArgName("blitter")->Arg(GXBLIT_8x1)->Arg(GXBLIT_BRAILLE);

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_ALL, "C.UTF-8");
  // --no-ttyplot: the samples into the plot alone (for a profiler).
  bool peer = true;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--no-ttyplot") == 0) {
      peer = false;
      argv[i--] = argv[--argc];
    }
  }
  const int compared = peer ? compare_with_ttyplot() : 0;
  printf("samples into a %dx%d plot alone (no frames); blitter %d is eight steps, %d braille\n",
         kCols, kRows, GXBLIT_8x1, GXBLIT_BRAILLE);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return compared;
}
