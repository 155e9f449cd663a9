// demo.cpp: the demonstration program's benchmark. glyphane-demo runs each of its demos
// unpaced (-c -J -d 0; reel and whiteout with a short delay, which their work needs) on 80x24
// and 200x60 pseudo-terminals that this process drains; one
// table gives per demo the frames per second, bytes per frame, the summary's render, raster
// and write-out shares, CPU time and peak memory. Three targets follow: a pause with the HUD
// up costs at most 5% of a core at no more than 81 frames a second; grid's CPU per
// every-cell frame at 200x60 is at most half of ncurses' for an every-cell frame; whiteout's
// CPU per frame at 200x60 is at most ncurses' for a frame where 1% of the cells change
// (both ncurses figures from bench-frames in the same run). Mojibake's CPU per frame and
// uniblock's per chunk are reported beside them.
#include "demo.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "ptyrun.h"
#include "summary.h"
#include "vtpty.h"  // write_all

namespace {

const char* const kDemo = GX_DEMO_BINARY;
const char* const kFrames = GX_BENCH_FRAMES;

struct demo_size {
  const char* name;
  int rows, cols;
};
constexpr demo_size kSizes[] = {{"80x24", 24, 80}, {"200x60", 60, 200}};

struct demo_row {
  char letter;
  const char* name;
  const char* delay;    // -d: 0, unpaced, unless the demo needs time to show its work
  const char* skipped;  // why it draws nothing here; null when it runs
};
// Reel runs 2 s with its tablet threads redrawing; whiteout's worm loop runs unpaced for
// its five screens of 0.5 s (its key wait is the delay / 10000).
constexpr demo_row kDemos[] = {
    {'a', "animate", "0", nullptr},
    {'d', "dragon", "0", nullptr},
    {'g', "grid", "0", nullptr},
    {'h', "highcon", "0", nullptr},
    {'s', "sliders", "0", nullptr},
    {'b', "box", "0", nullptr},
    {'c', "cobalt", "0", nullptr},
    {'k', "kiosk", "0", nullptr},
    {'e', "eagle", "0", nullptr},
    {'f', "fission", "0", nullptr},
    {'i', "intro", "0", nullptr},
    {'y', "yield", "0", nullptr},
    {'o', "outro", "0", nullptr},
    {'v', "view", "0", nullptr},
    {'t', "trans", "0", nullptr},
    {'z', "zoo", "0", nullptr},
    {'n', "normal", "0", nullptr},
    {'l', "lurcher", "0", nullptr},
    {'r', "reel", "0.4", nullptr},
    {'w', "whiteout", "0.5", nullptr},
    {'m', "mojibake", "0", nullptr},
    {'u', "uniblock", "0", nullptr},
    {'x', "xray", "0", "no video support"},
    {'j', "jungle", "0", "the pty's terminal cannot change its palette"},
};

// What the child on the pty reports about the program it ran.
struct run_report {
  int status = -1;        // the program's wait status
  int64_t cpu_ns = 0;     // its user and system time
  int64_t maxrss_kb = 0;  // its peak resident memory (VmHWM), sampled every 2 ms
  int64_t wall_ns = 0;
};

int64_t tv_ns(const timeval& tv) {
  return static_cast<int64_t>(tv.tv_sec) * 1000000000ll + static_cast<int64_t>(tv.tv_usec) * 1000;
}

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000ll + ts.tv_nsec;
}

// VmHWM of a running process, in KiB; 0 when it cannot be read.
int64_t peak_kb(pid_t pid) {
  const std::string status = gxtest::read_file("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : strtoll(status.c_str() + at + 6, nullptr, 10);
}

// The table's row for a demo, as libvterm shows what the program left on the normal screen.
std::string table_row(const std::string& stream, int rows, int cols, const char* name) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  // Its answers to the program's queries are dropped; the stream goes in pieces.
  vterm_output_set_callback(
      vt, [](const char*, size_t, void*) {}, nullptr);
  for (size_t at = 0; at < stream.size(); at += 4096) {
    vterm_input_write(vt, stream.data() + at, std::min<size_t>(4096, stream.size() - at));
  }
  const std::string key = std::string("│") + std::string(8 - strlen(name), ' ') + name + "│";
  std::string found;
  std::vector<char> buf(static_cast<size_t>(cols) * 4 + 1);
  for (int r = 0; r < rows && found.empty(); ++r) {
    const VTermRect rect{r, r + 1, 0, cols};
    const size_t n = vterm_screen_get_text(screen, buf.data(), buf.size() - 1, rect);
    const std::string line(buf.data(), n);
    if (line.find(key) != std::string::npos) {
      found = line;
    }
  }
  vterm_free(vt);
  return found;
}

// A number from the JSON summary: "name":{"bytes":"N" ...}.
uint64_t json_figure(const std::string& json, const char* name, const char* key) {
  const size_t at = json.find(std::string("\"") + name + "\":{");
  if (at == std::string::npos) {
    return 0;
  }
  const size_t k = json.find(std::string("\"") + key + "\":\"", at);
  return k == std::string::npos ? 0 : strtoull(json.c_str() + k + strlen(key) + 4, nullptr, 10);
}

struct demo_figures {
  bool ok = false;
  std::string err;
  uint64_t frames = 0, bytes = 0, ns = 0;
  std::string shares;  // "%r/%a/%w"
  double cpu_ms = 0;
  double maxrss_mb = 0;
};

// glyphane-demo on a drained pty of this size, running one demo unpaced.
demo_figures run_demo(const demo_size& sz, const demo_row& d, const char* delay) {
  demo_figures fig;
  char jsonpath[] = "/tmp/gxbench-demo-XXXXXX";
  const int fd = mkstemp(jsonpath);
  if (fd < 0) {
    fig.err = "no temporary file";
    return fig;
  }
  close(fd);
  const std::string spec(1, d.letter);
  const gxtest::PtyRun r = gxtest::run_on_pty(
      {.rows = sz.rows, .cols = sz.cols, .term = "xterm-256color", .keep = true}, [&](int report) {
        (void)gxtest::write_all(STDOUT_FILENO, gxtest::kBeginMark);
        run_report rep;
        const int64_t t0 = now_ns();
        std::string args[] = {kDemo, "-c", "-d", delay, "-J", jsonpath, spec};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                        args[4].data(), args[5].data(), args[6].data(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, kDemo, nullptr, nullptr, argv, environ) == 0) {
          // The peak is read from the program's own memory while it runs: the children's
          // rusage would count this process's pages too, which the spawned child shares
          // until its exec.
          while (waitpid(pid, &rep.status, WNOHANG) == 0) {
            const int64_t hwm = peak_kb(pid);
            rep.maxrss_kb = hwm > rep.maxrss_kb ? hwm : rep.maxrss_kb;
            const timespec tick{0, 2000000};
            (void)nanosleep(&tick, nullptr);
          }
        }
        rep.wall_ns = now_ns() - t0;
        rusage ru{};
        getrusage(RUSAGE_CHILDREN, &ru);
        rep.cpu_ns = tv_ns(ru.ru_utime) + tv_ns(ru.ru_stime);
        (void)gxtest::write_all(STDOUT_FILENO, gxtest::kEndMark);
        return gxtest::write_all(report,
                                 std::string_view(reinterpret_cast<const char*>(&rep), sizeof(rep)))
                   ? 0
                   : 1;
      });
  const std::string json = gxtest::read_file(jsonpath);
  unlink(jsonpath);
  run_report rep;
  if (r.report.size() == sizeof(rep)) {
    memcpy(&rep, r.report.data(), sizeof(rep));
  }
  if (!r.ok || !WIFEXITED(rep.status) || WEXITSTATUS(rep.status) != 0) {
    fig.err = r.ok ? "glyphane-demo failed: " + r.errtext.substr(0, 500) : r.err;
    return fig;
  }
  fig.frames = json_figure(json, d.name, "frames");
  fig.bytes = json_figure(json, d.name, "bytes");
  fig.ns = json_figure(json, d.name, "ns");
  const std::vector<std::string> cells =
      gxtest::summary_cells(table_row(r.stream, sz.rows, sz.cols, d.name));
  if (cells.size() >= 9) {
    fig.shares = cells[6] + "/" + cells[7] + "/" + cells[8];
  }
  fig.cpu_ms = static_cast<double>(rep.cpu_ns) / 1e6;
  fig.maxrss_mb = static_cast<double>(rep.maxrss_kb) / 1024.0;
  fig.ok = fig.frames > 0;
  if (!fig.ok) {
    fig.err = "no frames in the JSON summary: " + json;
  }
  return fig;
}

// The pacing target: the program's overlays over a full screen, then a two-second demo
// sleep: the whole process's CPU (its input threads included) and the frames rendered.
struct pause_figures {
  bool ok = false;
  double cpu_pct = 0;
  double fps = 0;
};

pause_figures measure_pause() {
  pause_figures fig;
  const gxtest::PtyRun r =
      gxtest::run_on_pty({.rows = 24, .cols = 80, .term = "xterm-256color"}, [](int report) {
        (void)gxtest::write_all(STDOUT_FILENO, gxtest::kBeginMark);
        glyphane_options opts{};
        opts.flags = GXOPTION_SUPPRESS_BANNER;
        glyphane* gx = glyphane_init(&opts, nullptr);
        if (gx == nullptr || input_dispatcher(gx)) {
          return 1;
        }
        gxplane* stdn = glyphane_stdplane(gx);
        for (int y = 0; y < 24; ++y) {
          for (int x = 0; x < 80; ++x) {
            gxplane_set_bg_rgb8(stdn, x * 3, y * 10, 128);
            (void)gxplane_putchar_yx(stdn, y, x, static_cast<char>('a' + (x + y) % 26));
          }
        }
        if (hud_create(gx) == nullptr || fpsgraph_init(gx) || menu_create(gx) == nullptr ||
            hud_schedule("sliders") || demo_render(gx)) {
          return 1;
        }
        gxstats s0{}, s1{};
        glyphane_stats(gx, &s0);
        rusage ru0{}, ru1{};
        getrusage(RUSAGE_SELF, &ru0);
        const int64_t t0 = now_ns();
        const timespec pause{2, 0};
        const int slept = demo_nanosleep(gx, &pause);
        const int64_t wall = now_ns() - t0;
        getrusage(RUSAGE_SELF, &ru1);
        glyphane_stats(gx, &s1);
        const int64_t cpu =
            tv_ns(ru1.ru_utime) + tv_ns(ru1.ru_stime) - tv_ns(ru0.ru_utime) - tv_ns(ru0.ru_stime);
        const double out[2] = {
            100.0 * static_cast<double>(cpu) / static_cast<double>(wall),
            static_cast<double>(s1.renders - s0.renders) * 1e9 / static_cast<double>(wall)};
        (void)hud_destroy();
        (void)fpsgraph_stop();
        (void)stop_input();
        (void)glyphane_stop(gx);
        (void)gxtest::write_all(STDOUT_FILENO, gxtest::kEndMark);
        return slept == 0 && gxtest::write_all(
                                 report,
                                 std::string_view(reinterpret_cast<const char*>(out), sizeof(out)))
                   ? 0
                   : 1;
      });
  double out[2] = {0, 0};
  if (r.ok && r.report.size() == sizeof(out)) {
    memcpy(out, r.report.data(), sizeof(out));
    fig.ok = true;
    fig.cpu_pct = out[0];
    fig.fps = out[1];
  } else {
    fprintf(stderr, "the pause could not be measured: %s %s\n", r.err.c_str(),
            r.errtext.substr(0, 500).c_str());
  }
  return fig;
}

// Eagle's zoom at this size, alone: the map blitted into each growing plane and rendered, one
// step a frame, as the demo does before its eagles fly. CPU and wall time per step.
struct zoom_figures {
  bool ok = false;
  double steps = 0, cpu_us = 0, wall_us = 0;
};

zoom_figures measure_zoom(const demo_size& sz) {
  zoom_figures fig;
  const gxtest::PtyRun r = gxtest::run_on_pty(
      {.rows = sz.rows, .cols = sz.cols, .term = "xterm-256color"}, [](int report) {
        (void)gxtest::write_all(STDOUT_FILENO, gxtest::kBeginMark);
        datadir = GX_BENCH_DATA;
        glyphane_options opts{};
        opts.flags = GXOPTION_SUPPRESS_BANNER;
        glyphane* gx = glyphane_init(&opts, nullptr);
        if (gx == nullptr || input_dispatcher(gx)) {
          return 1;
        }
        gxstats s0{}, s1{};
        glyphane_stats(gx, &s0);
        rusage ru0{}, ru1{};
        getrusage(RUSAGE_SELF, &ru0);
        const int64_t t0 = now_ns();
        gxplane* zoomn = nullptr;
        const int zoomed = eagle_zoom(gx, &zoomn);
        const int64_t wall = now_ns() - t0;
        getrusage(RUSAGE_SELF, &ru1);
        glyphane_stats(gx, &s1);
        const int64_t cpu =
            tv_ns(ru1.ru_utime) + tv_ns(ru1.ru_stime) - tv_ns(ru0.ru_utime) - tv_ns(ru0.ru_stime);
        const double steps = static_cast<double>(s1.renders - s0.renders);
        const double out[3] = {steps, static_cast<double>(cpu) / 1000.0 / steps,
                               static_cast<double>(wall) / 1000.0 / steps};
        gxplane_destroy(zoomn);
        (void)stop_input();
        (void)glyphane_stop(gx);
        (void)gxtest::write_all(STDOUT_FILENO, gxtest::kEndMark);
        return zoomed == 0 && steps > 0 &&
                       gxtest::write_all(
                           report,
                           std::string_view(reinterpret_cast<const char*>(out), sizeof(out)))
                   ? 0
                   : 1;
      });
  double out[3] = {0, 0, 0};
  if (r.ok && r.report.size() == sizeof(out)) {
    memcpy(out, r.report.data(), sizeof(out));
    fig = {true, out[0], out[1], out[2]};
  } else {
    fprintf(stderr, "eagle's zoom could not be measured: %s %s\n", r.err.c_str(),
            r.errtext.substr(0, 500).c_str());
  }
  return fig;
}

// ncurses' CPU per frame at 200x60 in one of bench-frames' scenes (1: every cell changes,
// 3: 1% of cells change).
double curses_scene_us(int scene) {
  const gxtest::CommandResult r = gxtest::run_command(
      {kFrames, "--only=" + std::to_string(scene) + ":ncurses"}, gxtest::Millis{300000});
  const size_t at = r.out.find("B/frame, ");
  if (!r.ok() || at == std::string::npos) {
    fprintf(stderr, "bench-frames gave no figure: %s\n", r.describe().c_str());
    return 0;
  }
  return strtod(r.out.c_str() + at + 9, nullptr);
}

}  // namespace

int main() {
  printf(
      "glyphane-demo -c -d 0 (reel -d 0.4, whiteout -d 0.5), one demo a run, on drained "
      "pseudo-terminals\n");
  printf("%-7s | %-8s | %6s | %9s | %11s | %-8s | %9s | %8s\n", "size", "demo", "frames",
         "frames/s", "bytes/frame", "%r/%a/%w", "CPU ms", "peak MiB");
  bool ok = true;
  double grid_cpu_us = 0, worm_cpu_us = 0;
  double moji_cpu_us[2] = {0, 0}, chunk_cpu_us[2] = {0, 0};
  for (const demo_size& sz : kSizes) {
    const int big = sz.rows == 60;
    // The program's own start and stop (OpenImageIO's loading among them), from a run of
    // qrcode, which draws nothing: left out of the per-frame and per-chunk figures below.
    const double base_ms = run_demo(sz, {'q', "qrcode", "0", nullptr}, "0").cpu_ms;
    for (const demo_row& d : kDemos) {
      const demo_figures f = run_demo(sz, d, d.delay);
      if (d.skipped) {
        printf("%-7s | %-8s | skipped: %s\n", sz.name, d.name, d.skipped);
        continue;
      }
      if (!f.ok) {
        fprintf(stderr, "%s %s: %s\n", sz.name, d.name, f.err.c_str());
        ok = false;
        continue;
      }
      printf("%-7s | %-8s | %6llu | %9.1f | %11.1f | %-8s | %9.1f | %8.1f\n", sz.name, d.name,
             static_cast<unsigned long long>(f.frames),
             f.ns ? static_cast<double>(f.frames) * 1e9 / static_cast<double>(f.ns) : 0.0,
             static_cast<double>(f.bytes) / static_cast<double>(f.frames), f.shares.c_str(),
             f.cpu_ms, f.maxrss_mb);
      const double per_frame =
          (f.cpu_ms - (d.letter == 'g' ? 0 : base_ms)) * 1000.0 / static_cast<double>(f.frames);
      if (d.letter == 'g' && big) {
        grid_cpu_us = per_frame;
      } else if (d.letter == 'w' && big) {
        worm_cpu_us = per_frame;
      } else if (d.letter == 'm' || d.letter == 'u') {
        // Unpaced and on one thread, the demo's own time (from its start to its end, without
        // the program's start) is its CPU time but for the blocking writes; a run's start-up
        // CPU would drown the 70 chunks.
        const double own = static_cast<double>(f.ns) / 1000.0 / static_cast<double>(f.frames);
        (d.letter == 'm' ? moji_cpu_us : chunk_cpu_us)[big] = own;  // uniblock: a frame a chunk
      }
    }
  }
  const pause_figures p = measure_pause();
  if (p.ok) {
    printf(
        "\npause with the HUD up (2 s demo sleep, 80x24): %.2f%% of a core (target at most "
        "5%%), %.1f frames/s (target at most 81)%s\n",
        p.cpu_pct, p.fps, p.cpu_pct <= 5.0 && p.fps <= 81.0 ? "" : "  MISSED");
  } else {
    ok = false;
  }
  const double curses_us = curses_scene_us(1);
  if (grid_cpu_us > 0 && curses_us > 0) {
    const double ratio = grid_cpu_us / curses_us;
    printf(
        "grid at 200x60: %.1f us CPU per frame, its drawing included; ncurses every-cell "
        "frame %.1f us; ratio %.2f (target at most 0.50)%s\n",
        grid_cpu_us, curses_us, ratio, ratio <= 0.5 ? "" : "  MISSED");
  } else {
    ok = false;
  }
  const double curses_sparse_us = curses_scene_us(3);
  if (worm_cpu_us > 0 && curses_sparse_us > 0) {
    const double ratio = worm_cpu_us / curses_sparse_us;
    printf(
        "whiteout at 200x60: %.1f us CPU per frame (the worm loop, unpaced, a few cells a "
        "frame; the program's start left out); ncurses 1%%-change frame %.1f us; ratio %.2f "
        "(target at most 1.00)%s\n",
        worm_cpu_us, curses_sparse_us, ratio, ratio <= 1.0 ? "" : "  MISSED");
  } else {
    ok = false;
  }
  printf(
      "mojibake, 93 panels: %.1f us per frame at 80x24, %.1f us at 200x60 (the demo's own "
      "unpaced time)\n",
      moji_cpu_us[0], moji_cpu_us[1]);
  printf("uniblock: %.1f us per chunk at 80x24, %.1f us at 200x60 (the demo's own unpaced time)\n",
         chunk_cpu_us[0], chunk_cpu_us[1]);
  for (const demo_size& sz : kSizes) {
    const zoom_figures z = measure_zoom(sz);
    if (!z.ok) {
      ok = false;
      continue;
    }
    printf("eagle's zoom at %s: %.0f steps, %.1f us CPU and %.1f us wall a step\n", sz.name,
           z.steps, z.cpu_us, z.wall_us);
  }
  return ok ? 0 : 1;
}
