// Descriptor planes: megabytes per second from a pipe into a data callback, and into a
// scrolling 60x200 plane (each chunk written with the plane's text output), beside a plain
// loop reading the same pipe in 512-byte reads on a thread of its own: the floor any reader of
// this chunk size stands on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "internal.h"
#include "offline-context.h"

namespace {

constexpr size_t kBytes = 32u << 20;  // per iteration

// Bytes per second of the plain reads, measured first, for the ratio the others report.
double plain_rate = 0;

// Bytes per second over a run of the benchmark loop that began at start.
double rate(size_t bytes, std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> s = std::chrono::steady_clock::now() - start;
  return s.count() > 0 ? static_cast<double>(bytes) / s.count() : 0;
}

// Lines of printable text, 79 characters and a newline each.
std::string text() {
  std::string s;
  s.reserve(kBytes);
  for (size_t line = 0; s.size() < kBytes; ++line) {
    for (int i = 0; i < 79; ++i) {
      s += static_cast<char>('!' + (line * 7 + i) % 94);
    }
    s += '\n';
  }
  s.resize(kBytes);
  return s;
}

void write_all(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) {
      break;
    }
    off += static_cast<size_t>(n);
  }
  close(fd);
}

// The end of reading, waited for by the benchmark's thread.
struct ending {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  size_t bytes = 0;
  gxplane* n = nullptr;  // the plane to write onto; null: count only
};

int on_data(gxfdplane*, const void* buf, size_t len, void* curry) {
  auto* e = static_cast<ending*>(curry);
  e->bytes += len;
  if (e->n != nullptr) {
    (void)gxplane_putstr(e->n, static_cast<const char*>(buf));
  }
  return 0;
}

int on_done(gxfdplane*, int, void* curry) {
  auto* e = static_cast<ending*>(curry);
  {
    std::lock_guard<std::mutex> g(e->m);
    e->done = true;
  }
  e->cv.notify_all();
  return 0;
}

// Passes of kBytes through a descriptor plane, each chunk written onto a scrolling plane when
// onto_plane is set.
void through_fdplane(benchmark::State& state, bool onto_plane) {
  setlocale(LC_ALL, "C.UTF-8");
  const std::string bytes = text();
  glyphane* gx = offline_context(60, 200);
  gxplane_options o{};
  o.rows = 60;
  o.cols = 200;
  gxplane* n = gx ? gxplane_create(glyphane_stdplane(gx), &o) : nullptr;
  if (n == nullptr) {
    state.SkipWithError("no plane");
    return;
  }
  size_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    ending e;
    e.n = onto_plane ? n : nullptr;
    gxfdplane_options fo{};
    fo.curry = &e;
    gxfdplane* f = gxfdplane_create(n, &fo, p[0], on_data, on_done);
    std::thread writer(write_all, p[1], std::cref(bytes));
    {
      std::unique_lock<std::mutex> g(e.m);
      e.cv.wait(g, [&] { return e.done; });
    }
    writer.join();
    (void)gxfdplane_destroy(f);
    total += e.bytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  if (plain_rate > 0) {
    state.counters["of_plain_reads"] = rate(total, start) / plain_rate;
  }
  offline_context_free(gx);
}

void BM_PipeIntoCallback(benchmark::State& state) { through_fdplane(state, false); }
void BM_PipeIntoScrollingPlane(benchmark::State& state) { through_fdplane(state, true); }

// The floor: the same bytes read in 512-byte reads by a plain loop on a thread.
void BM_PipePlainReads(benchmark::State& state) {
  const std::string bytes = text();
  size_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    std::atomic<size_t> got{0};
    std::thread reader([&] {
      char buf[513];
      ssize_t n = 0;
      size_t sum = 0;
      while ((n = read(p[0], buf, 512)) > 0) {
        buf[n] = '\0';
        sum += static_cast<size_t>(n);
        benchmark::DoNotOptimize(buf);
      }
      got = sum;
    });
    write_all(p[1], bytes);
    reader.join();
    close(p[0]);
    total += got;
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  plain_rate = rate(total, start);
}

}  // namespace

BENCHMARK(BM_PipePlainReads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipeIntoCallback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipeIntoScrollingPlane)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
