// pixels.cpp: the pixel back ends' benchmark, on one thread, in one run, over two generated
// 1024x768 images (photo-like with a fixed seed, and flat bars). Sixel: the encoder against
// libsixel's sixel_encode with a 256-colour palette and no diffusion, in time, bytes and
// PSNR (both decoded by libsixel), and the redraw after one wiped cell against libsixel's
// whole encode. Kitty: the static level against chafa's kitty output, and the animated level
// against libdeflate at level 2 plus base64 alone, in MB/s of RGBA. Then the bytes of a
// frame that wipes one cell, per level, and the peak heap of one encode beside libsixel's.
// The table at the end gives every ratio beside its target.
#include "pixels.h"

#include <benchmark/benchmark.h>
#include <chafa.h>
#include <libdeflate.h>
#include <malloc.h>
#include <sixel.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base64.h"
#include "blitset.h"
#include "internal.h"
#include "offline-context.h"
#include "sprite.h"

// ---- the heap's peak ----
// The allocator's own entry points, under the names the C library exports them by, so that
// this program can follow the bytes live while one encode runs.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace {
bool tracking = false;  // only while one encode's heap is measured: the count costs time
int64_t live = 0;
int64_t peak = 0;
void grew(void* p) {
  if (tracking && p != nullptr) {
    live += static_cast<int64_t>(malloc_usable_size(p));
    peak = live > peak ? live : peak;
  }
}
void shrank(void* p) {
  if (tracking && p != nullptr) {
    live -= static_cast<int64_t>(malloc_usable_size(p));
  }
}
}  // namespace

extern "C" void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  grew(p);
  return p;
}
extern "C" void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  grew(p);
  return p;
}
extern "C" void* realloc(void* old, size_t size) {
  shrank(old);
  void* p = __libc_realloc(old, size);
  grew(p);
  return p;
}
extern "C" void free(void* p) {
  shrank(p);
  __libc_free(p);
}

namespace {

constexpr unsigned kRows = 768;
constexpr unsigned kCols = 1024;
constexpr int kCellY = 16;
constexpr int kCellX = 8;
constexpr double kRgbaMB = double(kRows) * kCols * 4 / 1e6;

const gxpix::Image& image(int which) {
  static const gxpix::Image photo = gxpix::photo(kRows, kCols, 1);
  static const gxpix::Image flat = gxpix::colour_bars(kRows, kCols, 8);
  return which == 0 ? photo : flat;
}
const char* image_name(int which) { return which == 0 ? "photo" : "flat"; }

// What the runs leave for the table: per benchmark, CPU ms per iteration and counters.
std::map<std::string, double> results;

void note(const std::string& key, double v) { results[key] = v; }

// ---- glyphane ----

// A context without a terminal with the back end impl and 16x8-pixel cells, and a plane of
// the image's cells carrying a sprixel.
struct Bitmap {
  glyphane* gx = nullptr;
  sprixel* s = nullptr;
  explicit Bitmap(gxpixelimpl_e impl) {
    gx = offline_context(kRows / kCellY + 1, kCols / kCellX + 1);
    if (gx == nullptr) {
      abort();
    }
    tinfo* ti = &gx->tcache;
    ti->cellpixy = kCellY;
    ti->cellpixx = kCellX;
    ti->color_registers = 256;
    if (install_pixel_backend(ti, impl, false)) {
      abort();
    }
    gxplane_options o{};
    o.rows = kRows / kCellY;
    o.cols = kCols / kCellX;
    gxplane* n = gxplane_create(gx->stdplane, &o);
    n->tam = create_tam(static_cast<int>(o.rows), static_cast<int>(o.cols));
    s = sprixel_alloc(ti, n, static_cast<int>(o.rows), static_cast<int>(o.cols));
    if (s == nullptr || n->tam == nullptr) {
      abort();
    }
    n->sprite = s;
  }
  ~Bitmap() {
    (void)set_pixel_blitter(nullptr);
    offline_context_free(gx);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  // One encode of img, as a new blit on the plane does it.
  void blit(const gxpix::Image& img) {
    sixelmap_free(s->smap);
    s->smap = nullptr;
    blitterargs b{};
    b.u.pixel.spx = s;
    b.u.pixel.colorregs = 256;
    if (glyphane_blitters[GXBLIT_PIXEL - 1].blit(s->n, img.stride(), img.data(), int(img.rows),
                                                 int(img.cols), &b) != 1) {
      abort();
    }
  }
  [[nodiscard]] std::string text() const { return std::string(s->glyph.buf, s->glyph.used); }
  // What the rasterizer sends for the sprixel now (the draw, and a placement for kitty).
  [[nodiscard]] std::string draw() const {
    const tinfo* ti = &gx->tcache;
    fbuf f{};
    if (fbuf_init(&f) || ti->pixel_draw(ti, nullptr, s, &f, 0, 0) < 0 ||
        (ti->pixel_commit && ti->pixel_commit(&f, s, 1) < 0)) {
      abort();
    }
    std::string out(f.buf, f.used);
    fbuf_free(&f);
    return out;
  }
};

// ---- libsixel ----

int collect(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<size_t>(size));
  return 0;
}

std::string libsixel_encode(const gxpix::Image& img) {
  std::string out;
  std::vector<uint32_t> px = img.px;  // the encoder may work in place
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  if (SIXEL_FAILED(sixel_output_new(&output, collect, &out, nullptr)) ||
      SIXEL_FAILED(sixel_dither_new(&dither, 256, nullptr))) {
    abort();
  }
  auto* bytes = reinterpret_cast<unsigned char*>(px.data());
  if (SIXEL_FAILED(sixel_dither_initialize(dither, bytes, int(img.cols), int(img.rows),
                                           SIXEL_PIXELFORMAT_RGBA8888, SIXEL_LARGE_AUTO,
                                           SIXEL_REP_AUTO, SIXEL_QUALITY_AUTO))) {
    abort();
  }
  sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
  if (SIXEL_FAILED(sixel_encode(bytes, int(img.cols), int(img.rows), 0, dither, output))) {
    abort();
  }
  sixel_dither_unref(dither);
  sixel_output_unref(output);
  return out;
}

// PSNR of a sixel text decoded by libsixel against the image.
double psnr_of(const std::string& text, const gxpix::Image& img) {
  unsigned char* px = nullptr;
  unsigned char* palette = nullptr;
  int w = 0, h = 0, n = 0;
  std::string copy = text;
  if (SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(copy.data()), int(copy.size()),
                                    &px, &w, &h, &palette, &n, nullptr)) ||
      w < int(img.cols) || h < int(img.rows)) {
    abort();
  }
  double se = 0;
  for (unsigned y = 0; y < img.rows; ++y) {
    for (unsigned x = 0; x < img.cols; ++x) {
      const unsigned char* c = palette + px[size_t(y) * size_t(w) + x] * 3;
      const uint32_t s = img.at(y, x);
      for (int k = 0; k < 3; ++k) {
        const double d = double(c[k]) - double((s >> (8 * k)) & 0xff);
        se += d * d;
      }
    }
  }
  free(px);
  free(palette);
  const double mse = se / (3.0 * img.rows * img.cols);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// ---- benchmarks ----

void BM_SixelGlyphane(benchmark::State& state) {
  const gxpix::Image& img = image(int(state.range(0)));
  Bitmap b(GXPIXEL_SIXEL);
  for (auto _ : state) {
    b.blit(img);
  }
  const std::string t = b.text();
  state.counters["bytes"] = double(t.size());
  state.counters["psnr"] = psnr_of(t, img);
  // The heap one new blit takes, the old map (which a new blit on the plane drops) gone.
  sixelmap_free(b.s->smap);
  b.s->smap = nullptr;
  live = peak = 0;
  tracking = true;
  b.blit(img);
  tracking = false;
  state.counters["heap_MB"] = double(peak) / 1e6;
  state.counters["kept_MB"] = double(b.s->smap->colors) * b.s->smap->sixelcount / 1e6;
}

void BM_SixelLibsixel(benchmark::State& state) {
  const gxpix::Image& img = image(int(state.range(0)));
  std::string t;
  for (auto _ : state) {
    t = libsixel_encode(img);
  }
  state.counters["bytes"] = double(t.size());
  state.counters["psnr"] = psnr_of(t, img);
  live = peak = 0;
  tracking = true;
  t = libsixel_encode(img);
  tracking = false;
  state.counters["heap_MB"] = double(peak) / 1e6;
}

// One cell wiped, then the frame's draw: the payload written again from the map.
void BM_SixelRedrawAfterWipe(benchmark::State& state) {
  const gxpix::Image& img = image(int(state.range(0)));
  Bitmap b(GXPIXEL_SIXEL);
  b.blit(img);
  tament* t = &b.s->n->tam[20 * b.s->dimx + 60];
  size_t bytes = 0;
  for (auto _ : state) {
    if (sixel_wipe(b.s, 20, 60)) {
      abort();
    }
    t->state = SPRIXCELL_ANNIHILATED;
    bytes = b.draw().size();
    state.PauseTiming();
    if (sixel_rebuild(b.s, 20, 60, t->auxvector) != 1) {
      abort();
    }
    free(t->auxvector);
    t->auxvector = nullptr;
    state.ResumeTiming();
  }
  state.counters["bytes"] = double(bytes);
}

void BM_KittyStaticGlyphane(benchmark::State& state) {
  const gxpix::Image& img = image(int(state.range(0)));
  Bitmap b(GXPIXEL_KITTY_STATIC);
  for (auto _ : state) {
    b.blit(img);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.px.size()) * 4);
  state.counters["bytes"] = double(b.s->glyph.used);
}

void BM_KittyChafa(benchmark::State& state) {
  const gxpix::Image& img = image(int(state.range(0)));
  chafa_set_n_threads(1);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_KITTY);
  chafa_canvas_config_set_cell_geometry(config, kCellX, kCellY);
  chafa_canvas_config_set_geometry(config, int(kCols) / kCellX, int(kRows) / kCellY);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  ChafaTermInfo* term = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  size_t bytes = 0;
  for (auto _ : state) {
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                 static_cast<const guint8*>(img.data()), int(img.cols),
                                 int(img.rows), img.stride());
    GString* s = chafa_canvas_print(canvas, term);
    bytes = s->len;
    if (memmem(s->str, s->len, "\x1b_G", 3) == nullptr) {
      abort();  // no kitty graphics after all
    }
    g_string_free(s, TRUE);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.px.size()) * 4);
  state.counters["bytes"] = double(bytes);
  chafa_term_info_unref(term);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
}

void BM_KittyAnimatedGlyphane(benchmark::State& state) {
  const gxpix::Image& img = image(int(state.range(0)));
  Bitmap b(GXPIXEL_KITTY_ANIMATED);
  for (auto _ : state) {
    b.blit(img);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.px.size()) * 4);
  state.counters["bytes"] = double(b.s->glyph.used);
}

// The least the animated level must do: compress at level 2 and write base64.
void BM_DeflateBase64(benchmark::State& state) {
  const gxpix::Image& img = image(int(state.range(0)));
  const size_t len = img.px.size() * 4;
  std::vector<uint8_t> z(len);
  std::vector<char> text(base64_len(len));
  size_t out = 0;
  for (auto _ : state) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(2);
    const size_t zlen = libdeflate_zlib_compress(c, img.data(), len, z.data(), len);
    libdeflate_free_compressor(c);
    out = base64_encode(z.data(), zlen ? zlen : len, text.data());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len));
  state.counters["bytes"] = double(out);
}

// The machine may be busy with other work: each measure is repeated and its quickest run
// counts, for glyphane and its peer alike.
double quickest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

#define PIXEL_BENCHMARK(f)                 \
  BENCHMARK(f)                             \
      ->Arg(0)                             \
      ->Arg(1)                             \
      ->Unit(benchmark::kMillisecond)      \
      ->Repetitions(5)                     \
      ->ComputeStatistics("min", quickest) \
      ->ReportAggregatesOnly(true)
PIXEL_BENCHMARK(BM_SixelGlyphane);
PIXEL_BENCHMARK(BM_SixelLibsixel);
PIXEL_BENCHMARK(BM_SixelRedrawAfterWipe);
PIXEL_BENCHMARK(BM_KittyStaticGlyphane);
PIXEL_BENCHMARK(BM_KittyChafa);
PIXEL_BENCHMARK(BM_KittyAnimatedGlyphane);
PIXEL_BENCHMARK(BM_DeflateBase64);

// Keeps each run's CPU time and counters for the table.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // The quickest repetition stands for the measure.
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "min") {
        continue;
      }
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/repeats"));
      note(name + " ms", r.GetAdjustedCPUTime());
      for (const auto& [k, v] : r.counters) {
        note(name + " " + k, v);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The bytes of a frame that wipes one cell, per level.
void wipe_frames() {
  const gxpix::Image& img = image(0);
  printf("\nbytes of the frame after one cell is wiped (photo):\n");
  for (const auto& [impl, name] :
       {std::pair{GXPIXEL_SIXEL, "sixel"}, std::pair{GXPIXEL_KITTY_STATIC, "kitty static"},
        std::pair{GXPIXEL_KITTY_ANIMATED, "kitty animated"},
        std::pair{GXPIXEL_KITTY_SELFREF, "kitty self-referencing"}}) {
    Bitmap b(impl);
    b.blit(img);
    const size_t first = b.draw().size();
    const tinfo* ti = &b.gx->tcache;
    if (ti->pixel_wipe(b.s, 20, 60) < 0) {
      abort();
    }
    b.s->n->tam[20 * b.s->dimx + 60].state = SPRIXCELL_ANNIHILATED;
    printf("  %-24s %10zu B (the image first: %zu B)\n", name, b.draw().size(), first);
  }
}

void table() {
  printf("\n%-44s %10s %10s %10s %s\n", "measure", "glyphane", "peer", "ratio", "target");
  for (int which = 0; which < 2; ++which) {
    const std::string arg = "/" + std::to_string(which);
    const auto g = [&](const char* bench, const char* what) {
      return results[std::string(bench) + arg + " " + what];
    };
    const std::string img = image_name(which);
    const auto row = [&](const std::string& what, double ours, double peer, const char* target,
                         bool ok) {
      printf("%-44s %10.2f %10.2f %10.3f %s%s\n", (img + ": " + what).c_str(), ours, peer,
             peer != 0 ? ours / peer : 0.0, target, ok ? "" : "  MISSED");
    };
    const double st = g("BM_SixelGlyphane", "ms");
    const double sp = g("BM_SixelLibsixel", "ms");
    row("sixel encode, ms", st, sp, "<= 0.5", st <= 0.5 * sp);
    const double bg = g("BM_SixelGlyphane", "bytes");
    const double bp = g("BM_SixelLibsixel", "bytes");
    row("sixel bytes", bg, bp, "<= 1.1", bg <= 1.1 * bp);
    const double pg = g("BM_SixelGlyphane", "psnr");
    const double pp = g("BM_SixelLibsixel", "psnr");
    row("sixel PSNR, dB", pg, pp, ">= 1 (PSNR at least libsixel's)", pg >= pp);
    const double rd = g("BM_SixelRedrawAfterWipe", "ms");
    row("sixel redraw after one wiped cell, ms", rd, sp, "<= 0.25", rd <= 0.25 * sp);
    const double ks = kRgbaMB / (g("BM_KittyStaticGlyphane", "ms") / 1e3);
    const double kc = kRgbaMB / (g("BM_KittyChafa", "ms") / 1e3);
    row("kitty static, MB/s", ks, kc, ">= 2", ks >= 2 * kc);
    const double ka = kRgbaMB / (g("BM_KittyAnimatedGlyphane", "ms") / 1e3);
    const double kd = kRgbaMB / (g("BM_DeflateBase64", "ms") / 1e3);
    row("kitty animated, MB/s", ka, kd, ">= 0.9", ka >= 0.9 * kd);
    row("peak heap of one sixel encode, MB", g("BM_SixelGlyphane", "heap_MB"),
        g("BM_SixelLibsixel", "heap_MB"), "(reported)", true);
    printf("%-44s %10.2f\n", (img + ": sixel map a sprixel keeps, MB").c_str(),
           g("BM_SixelGlyphane", "kept_MB"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  (void)image(0);
  (void)image(1);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  table();
  wipe_frames();
  return 0;
}
