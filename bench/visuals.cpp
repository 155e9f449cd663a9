// visuals.cpp: the visual benchmark. A photo-like 1920x1080 RGBA image goes into 200x60 cells
// with quadrants, sextants and braille, through glyphane (gxvisual_blit stretched, then with
// gxpile_render_to_buffer) and through chafa (chafa_canvas_draw_all_pixels on a truecolour
// canvas of the matching symbols, then with chafa_canvas_print), one thread each, in the same
// run; one table gives the CPU time and the bytes per image of both and their ratios. Two
// images alternate, so that every frame of either side draws the whole screen anew. Then the
// cost of scaling (sources of three sizes against a buffer already at the plane's pixel size)
// and the heap a blit takes.
#include <chafa.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "blitset.h"
#include "internal.h"
#include "offline-context.h"
#include "pixels.h"
#include "visual-details.h"

// ---- counting the heap ----
// The allocator's own entry points, under the names the C library exports them by, so that
// this program can count what a blit asks of the heap.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace {
bool counting = false;
uint64_t allocations = 0;
uint64_t allocated = 0;
void count(size_t bytes) {
  if (counting) {
    ++allocations;
    allocated += bytes;
  }
}
}  // namespace

extern "C" void* malloc(size_t size) {
  count(size);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
  count(n * size);
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
  count(size);
  return __libc_realloc(p, size);
}
extern "C" void free(void* p) { __libc_free(p); }

namespace {

constexpr int kRows = 60;
constexpr int kCols = 200;
constexpr double kMinSeconds = 0.4;  // each measurement runs at least this long
constexpr int kMinRounds = 6;

double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds per call of f(round), after one call to warm up.
double per_call(const std::function<void(int)>& f) {
  f(0);
  int rounds = 0;
  const double start = cpu_now();
  double now = start;
  while (rounds < kMinRounds || now - start < kMinSeconds) {
    f(++rounds);
    now = cpu_now();
  }
  return (now - start) / rounds;
}

struct Symbols {
  const char* name;
  gxblitter_e blit;
  ChafaSymbolTags tags;
  double target;  // glyphane's largest share of chafa's CPU time
};

const Symbols kSymbols[] = {
    {"quadrants", GXBLIT_2x2,
     static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF |
                                  CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID),
     0.1},
    {"sextants", GXBLIT_3x2,
     static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SEXTANT | CHAFA_SYMBOL_TAG_HALF |
                                  CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID),
     0.25},
    {"braille", GXBLIT_BRAILLE, CHAFA_SYMBOL_TAG_BRAILLE, 0.1},
};

// A context without a terminal whose frames are rendered into its buffer, with every glyph
// set and 24-bit colour, as the terminals chafa prints for.
glyphane* make_context() {
  glyphane* gx = offline_context(kRows, kCols);
  if (gx == nullptr || fbuf_init(&gx->rstate.f) != 0 ||
      offline_console_terminal(&gx->tcache) != 0) {
    fprintf(stderr, "can't make a context\n");
    exit(1);
  }
  tinfo* ti = &gx->tcache;
  ti->default_rows = kRows;
  ti->default_cols = kCols;
  ti->caps.rgb = true;
  ti->caps.colors = 256;
  ti->caps.halfblocks = true;
  ti->caps.quadrants = true;
  ti->caps.sextants = true;
  ti->caps.braille = true;
  return gx;
}

gxvisual* visual_of(const gxpix::Image& img) {
  gxvisual* v = gxvisual_from_rgba(img.data(), int(img.rows), img.stride(), int(img.cols));
  if (v == nullptr) {
    fprintf(stderr, "can't make a visual\n");
    exit(1);
  }
  return v;
}

struct Side {
  double draw = 0;         // CPU seconds per image, drawing only
  double print = 0;        // ... drawing and printing
  double bytes = 0;        // printed bytes per image
  double workfactor = -1;  // chafa: the work factor that was faster (-1: its default)
};

Side glyphane_side(glyphane* gx, gxvisual* const images[2], gxblitter_e blit) {
  gxvisual_options vo{};
  vo.n = gx->stdplane;
  vo.scaling = GXSCALE_STRETCH;
  vo.blitter = blit;
  vo.flags = GXVISUAL_OPTION_NODEGRADE;
  Side s;
  s.draw = per_call([&](int round) {
    if (gxvisual_blit(gx, images[round % 2], &vo) == nullptr) {
      exit(1);
    }
  });
  uint64_t bytes = 0;
  uint64_t frames = 0;
  s.print = per_call([&](int round) {
    char* buf = nullptr;
    size_t len = 0;
    if (gxvisual_blit(gx, images[round % 2], &vo) == nullptr ||
        gxpile_render_to_buffer(gx->stdplane, &buf, &len) != 0) {
      exit(1);
    }
    if (round > 0) {
      bytes += len;
      ++frames;
    }
  });
  s.bytes = double(bytes) / double(frames);
  return s;
}

Side chafa_side(const gxpix::Image* const images[2], const Symbols& sym) {
  Side best;
  best.draw = best.print = 1e9;
  for (const double wf : {-1.0, 0.0}) {
    ChafaSymbolMap* map = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(map, sym.tags);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, kCols, kRows);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_symbol_map(config, map);
    if (wf >= 0) {
      chafa_canvas_config_set_work_factor(config, float(wf));
    }
    ChafaCanvas* canvas = chafa_canvas_new(config);
    const auto draw = [&](int round) {
      const gxpix::Image* img = images[round % 2];
      chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                   static_cast<const guint8*>(img->data()), int(img->cols),
                                   int(img->rows), img->stride());
    };
    const double d = per_call(draw);
    uint64_t bytes = 0;
    uint64_t frames = 0;
    const double p = per_call([&](int round) {
      draw(round);
      GString* out = chafa_canvas_print(canvas, nullptr);
      bytes += out->len;
      ++frames;
      g_string_free(out, TRUE);
    });
    if (d + p < best.draw + best.print) {
      best.draw = d;
      best.print = p;
      best.bytes = double(bytes) / double(frames);
      best.workfactor = wf;
    }
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_symbol_map_unref(map);
  }
  return best;
}

const char* verdict(bool ok) { return ok ? "met" : "MISSED"; }

}  // namespace

int main() {
  setlocale(LC_ALL, "C.UTF-8");
  chafa_set_n_threads(1);
  glyphane* gx = make_context();
  const gxpix::Image a = gxpix::photo(1080, 1920, 1);
  const gxpix::Image b = gxpix::photo(1080, 1920, 2);
  const gxpix::Image* const images[2] = {&a, &b};
  gxvisual* const visuals[2] = {visual_of(a), visual_of(b)};

  printf(
      "visuals: a photo-like 1920x1080 RGBA image into %dx%d cells, stretched; one thread;\n"
      "CPU time and bytes per image (two images alternating); chafa at the faster of its\n"
      "default work factor and 0\n\n",
      kCols, kRows);
  printf(
      "| symbols | glyphane blit ms | chafa draw ms | ratio | glyphane blit+render ms | "
      "chafa draw+print ms | ratio | target | glyphane B | chafa B | bytes ratio |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  bool all = true;
  for (const Symbols& sym : kSymbols) {
    const Side ours = glyphane_side(gx, visuals, sym.blit);
    const Side theirs = chafa_side(images, sym);
    const double r1 = ours.draw / theirs.draw;
    const double r2 = ours.print / theirs.print;
    const double rb = ours.bytes / theirs.bytes;
    const bool ok = r1 <= sym.target && r2 <= sym.target && rb <= 1.0;
    all = all && ok;
    printf("| %s | %.3f | %.3f | %.4f | %.3f | %.3f | %.4f | %.2f %s | %.0f | %.0f | %.3f%s |\n",
           sym.name, ours.draw * 1e3, theirs.draw * 1e3, r1, ours.print * 1e3, theirs.print * 1e3,
           r2, sym.target, verdict(r1 <= sym.target && r2 <= sym.target), ours.bytes, theirs.bytes,
           rb, rb <= 1.0 ? "" : " MISSED");
  }

  printf(
      "\nscaling: quadrants stretched onto the %dx%d plane, against gxblit_rgba of a buffer\n"
      "already at the plane's %dx%d pixels\n\n",
      kCols, kRows, kCols * 2, kRows * 2);
  printf("| source | ms per blit | against unscaled |\n|---|---|---|\n");
  const gxpix::Image native = gxpix::photo(kRows * 2, kCols * 2, 3);
  gxvisual_options one{};
  one.n = gx->stdplane;
  one.blitter = GXBLIT_2x2;
  one.leny = native.rows;
  one.lenx = native.cols;
  const double unscaled = per_call([&](int) {
    if (gxblit_rgba(native.data(), native.stride(), &one) < 0) {
      exit(1);
    }
  });
  printf("| %ux%u (gxblit_rgba) | %.3f | 1.00 |\n", native.cols, native.rows, unscaled * 1e3);
  struct Size {
    unsigned cols, rows;
  };
  for (const Size sz : {Size{640, 480}, Size{1920, 1080}, Size{3840, 2160}}) {
    const gxpix::Image img = gxpix::photo(sz.rows, sz.cols, 4);
    gxvisual* v = visual_of(img);
    gxvisual_options vo{};
    vo.n = gx->stdplane;
    vo.scaling = GXSCALE_STRETCH;
    vo.blitter = GXBLIT_2x2;
    const double t = per_call([&](int) {
      if (gxvisual_blit(gx, v, &vo) == nullptr) {
        exit(1);
      }
    });
    printf("| %ux%u | %.3f | %.2f |\n", sz.cols, sz.rows, t * 1e3, t / unscaled);
    gxvisual_destroy(v);
  }

  gxvisual_options vo{};
  vo.n = gx->stdplane;
  vo.scaling = GXSCALE_STRETCH;
  vo.blitter = GXBLIT_2x2;
  counting = true;
  const gxplane* drawn = gxvisual_blit(gx, visuals[0], &vo);
  counting = false;
  printf(
      "\nheap per blit (1920x1080 into quadrants): %llu allocations, %llu bytes (the scaled "
      "buffer is %d bytes)\n",
      static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(allocated),
      kRows * 2 * kCols * 2 * 4);
  if (drawn == nullptr) {
    return 1;
  }
  printf("\ntargets: %s\n", all ? "all met" : "some MISSED (see the table)");
  gxvisual_destroy(visuals[0]);
  gxvisual_destroy(visuals[1]);
  offline_context_free(gx);
  return 0;
}
