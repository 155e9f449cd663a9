// media.cpp: the media benchmark. A photo-like 3840x2160 image, written as a PNG and as a
// JPEG (quality 90) with OpenImageIO, goes from its file into 200x60 quadrant cells
// (gxvisual_from_file, gxvisual_blit stretched, gxpile_render_to_buffer) in a fresh child
// process per run, and through chafa 1.12 (the program, from the file to the same escapes)
// in the same run, less chafa's run on a 16x16 file (its start-up). Wall time, CPU time of
// every thread and peak resident growth, medians of five. Then the per-frame decode time
// of a 100-frame GIF, early frames against late ones; direct mode streaming that GIF and a
// 10-frame one onto a 200x60 pseudo-terminal, peak memory against the frame count; and apart
// the cost at start-up of linking OpenImageIO: a program linked to libglyphane against one
// linked to the core. Also two of the demos' pictures from the generated data: kiosk's
// covid19.jpg into 200x60 quadrants against chafa on the same file, and yield's flood fills
// of the world map, in pixels filled per second.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <glyphane/direct.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "internal.h"
#include "offline-context.h"
#include "oiio.h"
#include "pixels.h"
#include "ptyrun.h"
#include "visual-details.h"
#include "vtpty.h"

namespace {

constexpr int kRows = 60;
constexpr int kCols = 200;
constexpr int kRuns = 5;
constexpr unsigned kPhotoRows = 2160;
constexpr unsigned kPhotoCols = 3840;

[[noreturn]] void fail(const std::string& why) {
  fprintf(stderr, "bench-media: %s\n", why.c_str());
  exit(1);
}

double wall_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double cpu_of(const rusage& ru) {
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM", "RssAnon").
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(want, 0) == 0) {
      return std::strtol(line.c_str() + want.size(), nullptr, 10);
    }
  }
  return -1;
}

// One measured job.
struct Figures {
  double wall = 0;     // seconds
  double cpu = 0;      // seconds, user and system, every thread
  double rss_mib = 0;  // peak resident growth
};

Figures median(std::vector<Figures> v) {
  const auto mid = [&](auto field) {
    std::vector<double> x;
    for (const Figures& f : v) {
      x.push_back(f.*field);
    }
    std::sort(x.begin(), x.end());
    return x[x.size() / 2];
  };
  return {mid(&Figures::wall), mid(&Figures::cpu), mid(&Figures::rss_mib)};
}

// ---- writing the images ----

void write_image(const std::string& path, const gxpix::Image& img, const char* compression) {
  auto out = OIIO::ImageOutput::create(path);
  OIIO::ImageSpec spec(int(img.cols), int(img.rows), 3, OIIO::TypeDesc::UINT8);
  if (compression != nullptr) {
    spec.attribute("Compression", compression);
  }
  std::vector<uint8_t> rgb;
  rgb.reserve(img.px.size() * 3);
  for (const uint32_t p : img.px) {
    rgb.insert(rgb.end(), {uint8_t(p), uint8_t(p >> 8u), uint8_t(p >> 16u)});
  }
  if (!out || !out->open(path, spec) || !out->write_image(OIIO::TypeDesc::UINT8, rgb.data()) ||
      !out->close()) {
    fail("can't write " + path);
  }
}

// 100 frames of 320x240, each its own picture.
void write_gif(const std::string& path, int frames) {
  auto out = OIIO::ImageOutput::create(path);
  std::vector<OIIO::ImageSpec> specs(size_t(frames),
                                     OIIO::ImageSpec(320, 240, 3, OIIO::TypeDesc::UINT8));
  if (!out || !out->open(path, frames, specs.data())) {
    fail("can't write " + path);
  }
  for (int i = 0; i < frames; ++i) {
    const gxpix::Image img =
        gxpix::checkerboard(240, 320, 4 + unsigned(i) % 20, gxpix::rgba(unsigned(i) * 2, 100, 200),
                            gxpix::rgba(20, unsigned(i) * 2, 60));
    std::vector<uint8_t> rgb;
    for (const uint32_t p : img.px) {
      rgb.insert(rgb.end(), {uint8_t(p), uint8_t(p >> 8u), uint8_t(p >> 16u)});
    }
    if ((i > 0 && !out->open(path, specs[size_t(i)], OIIO::ImageOutput::AppendSubimage)) ||
        !out->write_image(OIIO::TypeDesc::UINT8, rgb.data())) {
      fail("can't write frame " + std::to_string(i));
    }
  }
  out->close();
}

// ---- glyphane's side ----

glyphane* make_context() {
  glyphane* gx = offline_context(kRows, kCols);
  if (gx == nullptr || fbuf_init(&gx->rstate.f) != 0 ||
      offline_console_terminal(&gx->tcache) != 0) {
    fail("can't make a context");
  }
  tinfo* ti = &gx->tcache;
  ti->caps.rgb = true;
  ti->caps.colors = 256;
  ti->caps.quadrants = true;
  ti->caps.halfblocks = true;
  return gx;
}

// In a fresh child: the file into the plane and out as escapes. Its figures, and the bytes.
Figures glyphane_run(const std::string& path, size_t* bytes) {
  int fds[2];
  if (pipe(fds) != 0) {
    fail("pipe");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    oiio_install();
    glyphane* gx = make_context();
    // Peak resident memory from here on: the hiwater mark set back to what is resident.
    if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
      fputs("5", f);
      fclose(f);
    }
    const long rss0 = status_kib("VmRSS");
    rusage r0{};
    getrusage(RUSAGE_SELF, &r0);
    const double w0 = wall_now();
    gxvisual* v = gxvisual_from_file(path.c_str());
    gxvisual_options vo{};
    vo.n = gx->stdplane;
    vo.scaling = GXSCALE_STRETCH;
    vo.blitter = GXBLIT_2x2;
    vo.flags = GXVISUAL_OPTION_NODEGRADE;
    char* buf = nullptr;
    size_t len = 0;
    if (v == nullptr || gxvisual_blit(gx, v, &vo) == nullptr ||
        gxpile_render_to_buffer(gx->stdplane, &buf, &len) != 0) {
      _exit(1);
    }
    gxvisual_destroy(v);
    free(buf);
    const double w1 = wall_now();
    rusage r1{};
    getrusage(RUSAGE_SELF, &r1);
    struct {
      Figures f;
      size_t len;
    } out{{w1 - w0, cpu_of(r1) - cpu_of(r0), double(status_kib("VmHWM") - rss0) / 1024.0}, len};
    if (write(fds[1], &out, sizeof(out)) != sizeof(out)) {
      _exit(1);
    }
    _exit(0);
  }
  close(fds[1]);
  struct {
    Figures f;
    size_t len;
  } got{};
  const ssize_t n = read(fds[0], &got, sizeof(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n != sizeof(got) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("glyphane's run on " + path + " failed");
  }
  *bytes = got.len;
  return got.f;
}

// ---- running programs ----

// Runs argv with standard output to /dev/null (or to `out` when given): wall time, CPU time
// and peak resident size of the child.
Figures run_program(const std::vector<std::string>& argv, std::string* out = nullptr) {
  int fds[2] = {-1, -1};
  if (out != nullptr && pipe(fds) != 0) {
    fail("pipe");
  }
  const double w0 = wall_now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(out != nullptr ? fds[1] : devnull, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (out != nullptr) {
    close(fds[1]);
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
      out->append(buf, size_t(n));
    }
    close(fds[0]);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double w1 = wall_now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail(argv[0] + " failed");
  }
  return {w1 - w0, cpu_of(ru), double(ru.ru_maxrss) / 1024.0};
}

std::vector<std::string> chafa_argv(const std::string& path) {
  return {"chafa", "--size", "200x60",  "--stretch", "--symbols", "quad", "--colors",
          "full",  "-f",     "symbols", "--animate", "off",       path};
}

// ---- direct mode's streams ----

// What a stream's child reports.
struct StreamFigures {
  int ok = 0;
  double cpu = 0;    // seconds of the stream, every thread
  long rss_kib = 0;  // peak resident growth over the stream
  int frames = 0;    // frames the streamer saw
};

int count_frame(gxvisual*, gxvisual_options*, const timespec*, void* curry) {
  ++*static_cast<int*>(curry);
  return 0;
}

// Direct mode streams the file with half blocks fitted to the 200x60 terminal, in a child on
// a pseudo-terminal that this process drains.
StreamFigures direct_stream(const std::string& path, int64_t* bytes) {
  const gxtest::PtyRun r = gxtest::run_on_pty({.rows = kRows, .cols = kCols}, [&](int report) {
    StreamFigures out;
    gxdirect* d = gxdirect_init(nullptr, stdout, GXDIRECT_OPTION_NO_QUIT_SIGS);
    if (d != nullptr) {
      gxvisual_options vo{};
      vo.blitter = GXBLIT_2x1;
      vo.scaling = GXSCALE_SCALE;
      (void)gxdirect_flush(d);
      if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
        fputs("5", f);  // the hiwater mark back to what is resident
        fclose(f);
      }
      const long rss0 = status_kib("VmRSS");
      rusage r0{};
      getrusage(RUSAGE_SELF, &r0);
      gxtest::write_all(STDOUT_FILENO, gxtest::kBeginMark);
      out.ok = gxdirect_stream(d, path.c_str(), count_frame, &vo, &out.frames) == 0;
      (void)gxdirect_flush(d);
      gxtest::write_all(STDOUT_FILENO, gxtest::kEndMark);
      rusage r1{};
      getrusage(RUSAGE_SELF, &r1);
      out.cpu = cpu_of(r1) - cpu_of(r0);
      out.rss_kib = status_kib("VmHWM") - rss0;
      out.ok &= gxdirect_stop(d) == 0;
    }
    return gxtest::write_all(report,
                             std::string_view(reinterpret_cast<const char*>(&out), sizeof(out)))
               ? 0
               : 1;
  });
  StreamFigures f;
  if (r.report.size() == sizeof(f)) {
    memcpy(&f, r.report.data(), sizeof(f));
  }
  if (!r.ok || !f.ok) {
    fail("direct mode's stream of " + path + " failed: " + r.err + " " + r.errtext.substr(0, 500));
  }
  *bytes = r.bytes;
  return f;
}

// ---- the table ----

void row(const char* name, const Figures& g, const Figures& c) {
  printf("| %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %.1f | %.1f |\n", name, g.wall, c.wall,
         g.wall / c.wall, g.cpu, c.cpu, g.cpu / c.cpu, g.rss_mib, c.rss_mib);
}

void target(const char* what, double got, double limit) {
  printf("  %-52s %.3f (target <= %.2f): %s, margin %+.0f%%\n", what, got, limit,
         got <= limit ? "met" : "MISSED", (limit - got) / limit * 100);
}

}  // namespace

int main(int, char** argv) {
  std::string dir = "/tmp/gx-bench-media-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    fail("mkdtemp");
  }
  const std::string png = dir + "/photo.png";
  const std::string jpeg = dir + "/photo.jpg";
  const std::string tiny = dir + "/tiny.png";
  const std::string gif = dir + "/frames.gif";
  {
    const gxpix::Image photo = gxpix::grainy_photo(kPhotoRows, kPhotoCols, 42);
    write_image(png, photo, nullptr);
    write_image(jpeg, photo, "jpeg:90");
    write_image(tiny, gxpix::photo(16, 16, 1), nullptr);
  }
  write_gif(gif, 100);
  const std::string gif10 = dir + "/ten.gif";
  write_gif(gif10, 10);

  printf(
      "glyphane (%ux%u file -> 200x60 quadrant cells -> escapes, fresh child per run) and\n"
      "chafa 1.12 (the program, less its run on a 16x16 file), medians of %d:\n\n",
      kPhotoCols, kPhotoRows, kRuns);
  printf(
      "| file | glyphane wall s | chafa wall s | ratio | glyphane CPU s | chafa CPU s | ratio "
      "| glyphane peak RSS growth MiB | chafa MiB |\n");
  printf("|---|---|---|---|---|---|---|---|---|\n");
  struct Result {
    Figures g, gtiny, c;
    size_t bytes;
  };
  std::vector<Result> results;
  for (const std::string& path : {png, jpeg}) {
    std::vector<Figures> g, gt, c, ct;
    size_t bytes = 0;
    size_t tbytes = 0;
    for (int i = 0; i < kRuns; ++i) {
      g.push_back(glyphane_run(path, &bytes));
      gt.push_back(glyphane_run(tiny, &tbytes));
      c.push_back(run_program(chafa_argv(path)));
      ct.push_back(run_program(chafa_argv(tiny)));
    }
    Figures cm = median(c);
    const Figures ctm = median(ct);
    cm.wall -= ctm.wall;
    cm.cpu -= ctm.cpu;
    cm.rss_mib -= ctm.rss_mib;
    results.push_back({median(g), median(gt), cm, bytes});
  }
  row("PNG", results[0].g, results[0].c);
  row("JPEG", results[1].g, results[1].c);
  printf(
      "\nglyphane's own run on the 16x16 file: %.3f s wall, %.3f s CPU (PNG row), %.3f s, "
      "%.3f s (JPEG row); escapes: %zu and %zu bytes\n",
      results[0].gtiny.wall, results[0].gtiny.cpu, results[1].gtiny.wall, results[1].gtiny.cpu,
      results[0].bytes, results[1].bytes);
  const double rgba_mib = double(kPhotoRows) * kPhotoCols * 4 / (1024.0 * 1024.0);
  printf("\nTargets:\n");
  target("PNG wall, share of chafa's", results[0].g.wall / results[0].c.wall, 0.8);
  target("PNG CPU, share of chafa's", results[0].g.cpu / results[0].c.cpu, 0.8);
  target("JPEG CPU, share of chafa's", results[1].g.cpu / results[1].c.cpu, 1.0);
  printf("  %-52s %.3f (may miss): %s by %+.0f%%\n", "JPEG wall, share of chafa's",
         results[1].g.wall / results[1].c.wall,
         results[1].g.wall <= results[1].c.wall ? "met" : "missed",
         (results[1].g.wall / results[1].c.wall - 1) * 100);
  for (size_t i = 0; i < 2; ++i) {
    const char* name = i == 0 ? "PNG peak RSS growth, share of 2x the RGBA frame"
                              : "JPEG peak RSS growth, share of 2x the RGBA frame";
    target(name, results[i].g.rss_mib / (2 * rgba_mib), 1.0);
    const char* what =
        i == 0 ? "PNG peak RSS growth, share of chafa's" : "JPEG peak RSS growth, share of chafa's";
    if (results[i].c.rss_mib < 1.0) {
      // chafa decodes such a JPEG already reduced, never holding the whole frame.
      printf("  %-52s MISSED: chafa grows by %.1f MiB\n", what, results[i].c.rss_mib);
    } else {
      target(what, results[i].g.rss_mib / results[i].c.rss_mib, 1.0);
    }
  }

  // Kiosk's picture: covid19.jpg of the generated data through the load and 2x2 blit kiosk
  // makes, against chafa drawing the same file.
  {
    const std::string covid = std::string(GX_BENCH_DATA) + "/covid19.jpg";
    std::vector<Figures> g, c, ct;
    size_t bytes = 0;
    for (int i = 0; i < kRuns; ++i) {
      g.push_back(glyphane_run(covid, &bytes));
      c.push_back(run_program(chafa_argv(covid)));
      ct.push_back(run_program(chafa_argv(tiny)));
    }
    Figures cm = median(c);
    const Figures ctm = median(ct);
    const Figures gm = median(g);
    printf(
        "\nKiosk's picture (covid19.jpg, 1024x768 -> 200x60 quadrant cells, stretched), medians "
        "of %d: glyphane %.3f s wall, %.3f s CPU; chafa %.3f s wall, %.3f s CPU (%.3f s and "
        "%.3f s less its run on the 16x16 file)\n",
        kRuns, gm.wall, gm.cpu, cm.wall, cm.cpu, cm.wall - ctm.wall, cm.cpu - ctm.cpu);
    target("kiosk's load and blit CPU, share of chafa's", gm.cpu / cm.cpu, 1.0);
    target("kiosk's load and blit wall, share of chafa's", gm.wall / cm.wall, 1.0);
    cm.cpu -= ctm.cpu;
    printf("  %-52s %.3f (reported)\n", "the same, share of chafa's less its start-up",
           gm.cpu / cm.cpu);
  }

  // Yield's fills: the world map at the size yield draws it at 200x60 in half blocks (59 rows
  // of cells, 118 x 200 pixels), flood-filled from random seeds as the demo's threads do
  // until 22% of its pixels are painted.
  {
    oiio_install();
    const std::string map = std::string(GX_BENCH_DATA) + "/worldmap.png";
    std::vector<double> rates;
    for (int run = 0; run < kRuns; ++run) {
      gxvisual* v = gxvisual_from_file(map.c_str());
      if (v == nullptr || gxvisual_resize_noninterpolative(v, 118, 200) != 0) {
        fail("can't open and resize " + map);
      }
      srand(static_cast<unsigned>(run + 1));
      const long threshold = 118L * 200 * 11 / 50;
      long filled = 0;
      int picks = 0;
      const double w0 = wall_now();
      while (filled < threshold && picks < 512) {
        ++picks;
        const unsigned y = static_cast<unsigned>(rand() % 118);
        const unsigned x = static_cast<unsigned>(rand() % 200);
        uint32_t px = 0;
        if (gxvisual_at_yx(v, y, x, &px) != 0) {
          fail("a pixel of the map");
        }
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&px);
        if (b[3] != 255 || b[1] < 128) {
          continue;  // not a seed
        }
        const unsigned char fill[4] = {static_cast<unsigned char>(128 + rand() % 128), 0,
                                       static_cast<unsigned char>(b[2] / 4), 0xfe};
        uint32_t colour;
        memcpy(&colour, fill, sizeof(colour));
        const int n = gxvisual_polyfill_yx(v, y, x, colour);
        if (n < 0) {
          fail("a fill of the map");
        }
        filled += n;
      }
      const double t = wall_now() - w0;
      gxvisual_destroy(v);
      rates.push_back(double(filled) / t);
    }
    std::sort(rates.begin(), rates.end());
    printf(
        "\nYield's fills (worldmap.png at 118x200, random seeds to 22%%): %.1f million pixels "
        "filled per second, median of %d\n",
        rates[rates.size() / 2] / 1e6, kRuns);
  }

  // The GIF: decode time per frame, the first ten against the last ten.
  {
    oiio_install();
    std::vector<double> per;
    for (int run = 0; run < kRuns; ++run) {
      gxvisual* v = gxvisual_from_file(gif.c_str());
      if (v == nullptr) {
        fail("can't open the GIF");
      }
      std::vector<double> t;
      for (int f = 1; f < 100; ++f) {
        const double w0 = wall_now();
        if (gxvisual_decode(v) != 0) {
          fail("frame " + std::to_string(f));
        }
        t.push_back(wall_now() - w0);
      }
      if (gxvisual_decode(v) != 1) {
        fail("the GIF did not end after 100 frames");
      }
      gxvisual_destroy(v);
      double early = 0;
      double late = 0;
      for (int f = 1; f < 10; ++f) {
        early += t[size_t(f - 1)] / 9;
      }
      for (int f = 90; f < 100; ++f) {
        late += t[size_t(f - 1)] / 10;
      }
      per.push_back(late / early);
      if (run == 0) {
        printf("\n100-frame GIF (320x240): frames 1-9 %.3f ms, frames 90-99 %.3f ms each\n",
               early * 1e3, late * 1e3);
      }
    }
    std::sort(per.begin(), per.end());
    target("GIF frames 90-99 per frame, share of frames 1-9", per[per.size() / 2], 1.5);
  }

  // Direct mode streaming the GIFs: the peak memory stays that of one frame.
  {
    printf(
        "\nDirect mode streaming the GIFs (320x240, half blocks fitted to 200x60), medians of "
        "%d:\n\n"
        "| frames | CPU ms/frame | KiB written/frame | peak RSS growth KiB |\n|---|---|---|---|\n",
        kRuns);
    long peak[2] = {};
    for (int k = 0; k < 2; ++k) {
      const std::string& path = k == 0 ? gif10 : gif;
      std::vector<double> cpu, rss, written;
      int frames = 0;
      for (int i = 0; i < kRuns; ++i) {
        int64_t bytes = 0;
        const StreamFigures f = direct_stream(path, &bytes);
        frames = f.frames;
        cpu.push_back(f.cpu * 1e3 / std::max(f.frames, 1));
        rss.push_back(double(f.rss_kib));
        written.push_back(double(bytes) / 1024 / std::max(f.frames, 1));
      }
      for (auto* v : {&cpu, &rss, &written}) {
        std::sort(v->begin(), v->end());
      }
      peak[k] = long(rss[rss.size() / 2]);
      printf("| %d | %.3f | %.1f | %ld |\n", frames, cpu[cpu.size() / 2],
             written[written.size() / 2], peak[k]);
    }
    // Flat: 90 more frames add less than one 2 MiB frame buffer.
    printf("  %-52s %ld KiB (target < 2048): %s\n", "peak RSS growth, 100 frames less 10",
           peak[1] - peak[0], peak[1] - peak[0] < 2048 ? "met" : "MISSED");
  }

  // Start-up: a program linked to libglyphane (and so OpenImageIO) against one linked to the
  // core alone; each prints its resident and anonymous memory when main starts.
  {
    const std::string self = argv[0];
    const std::string bin = self.substr(0, self.rfind('/') + 1);
    std::vector<Figures> media, core;
    double media_anon = 0;
    double core_anon = 0;
    std::vector<double> mrss, crss, manon, canon;
    for (int i = 0; i < kRuns; ++i) {
      for (const bool with : {true, false}) {
        std::string out;
        const Figures f = run_program({bin + (with ? "startup-media" : "startup-core")}, &out);
        long rss = 0;
        long anon = 0;
        if (sscanf(out.c_str(), "%ld %ld", &rss, &anon) != 2) {
          fail("no report from the start-up program");
        }
        (with ? media : core).push_back(f);
        (with ? mrss : crss).push_back(double(rss) / 1024);
        (with ? manon : canon).push_back(double(anon) / 1024);
      }
    }
    const auto mid = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    media_anon = mid(manon);
    core_anon = mid(canon);
    const Figures m = median(media);
    const Figures c = median(core);
    printf(
        "\nStart-up (to main, then exit), medians of %d: linked to libglyphane %.3f s wall, "
        "%.3f s CPU, %.1f MiB resident (%.1f anonymous); to the core alone %.3f s, %.3f s, "
        "%.1f MiB (%.1f); OpenImageIO's share %.3f s, %.1f MiB, %.1f MiB anonymous\n",
        kRuns, m.wall, m.cpu, mid(mrss), media_anon, c.wall, c.cpu, mid(crss), core_anon,
        m.wall - c.wall, mid(mrss) - mid(crss), media_anon - core_anon);
  }
  std::remove(png.c_str());
  std::remove(jpeg.c_str());
  std::remove(tiny.c_str());
  std::remove(gif.c_str());
  std::remove(gif10.c_str());
  rmdir(dir.c_str());
  return 0;
}
