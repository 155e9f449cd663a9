// Input decoding throughput: streams of keys, mouse reports and UTF-8 text decoded in
// 512-byte reads, as the input thread does, with the queued events taken after each read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "in.h"
#include "internal.h"
#include "logging.h"
#include "termdesc.h"

namespace {

// Measures how fast terminal input is decoded by an input context driven directly, without a
// thread or a terminal. Each benchmark builds one Decoder and one synthetic stream, then decodes
// that stream once per iteration. The run copies bytes into the context's own buffer, has
// process_melange decode them, moves the undecoded tail to the front and empties the event queue
// before copying more. The context lives across iterations, so whatever one pass leaves in it is
// there for the next.
constexpr std::string_view kKeys[] = {
    "\x1b[A",       "\x1b[B",  "\x1b[1;5C", "\x1b[1;2D",  "\x1bOP",
    "\x1b[15~",     "\x1b[5~", "\x1b[1~",   "\x1b[97;5u", "\x1b[57414u",
    "\x1b[13;1:3~", "\x1bx",   "\r",        "\x7f",       "\x01",
};
// Covers UTF-8 sequences of one to four bytes, so each length is decoded.
constexpr std::string_view kText[] = {
    "hello ",
    "world ",
    "gr\xc3\xbc\xc3\x9f ",
    "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 ",
    "\xe4\xbd\xa0\xe5\xa5\xbd ",
    "\xf0\x9f\x98\x80 ",
    "caf\xc3\xa9 ",
};

std::string mouse_report(int i) {
  // For i = 5 this gives button field 2, column 6, row 6 and a final M: ESC[<2;6;6M.
  return "\x1b[<" + std::to_string(i % 4 == 0 ? 35 : i % 3) + ";" + std::to_string(i % 80 + 1) +
         ";" + std::to_string(i % 24 + 1) + (i % 2 ? "M" : "m");
}

// About 256 KiB of the chosen mix.
std::string make_stream(bool keys, bool mouse, bool text) {
  std::string s;
  // The size is tested only between rounds, so the stream ends on a whole sequence, slightly past
  // the limit. At least one flag must be set, or the string never grows and the loop never ends.
  for (int i = 0; s.size() < 256 * 1024; ++i) {
    if (keys) {
      s += kKeys[i % std::size(kKeys)];
    }
    if (mouse) {
      s += mouse_report(i);
    }
    if (text) {
      s += kText[i % std::size(kText)];
    }
  }
  return s;
}

struct Decoder {
  tinfo ti;
  gxsharedstats stats{};
  FILE* infp = nullptr;
  inputctx* ictx = nullptr;
  Decoder() {
    loglevel = GXLOGLEVEL_SILENT;
    pthread_mutex_init(&stats.lock, nullptr);
    ti.dimy = 24;
    ti.dimx = 80;
    infp = fopen("/dev/null", "r");
    ictx = create_inputctx(&ti, infp, 0, 0, 0, 0, &stats, 0, 1);
    // The automaton is built only if prep_all_keys returns 0. If either step fails, the null ictx
    // is what tells decode() to skip the benchmark.
    if (ictx && (prep_all_keys(ictx) || build_cflow_automaton(ictx))) {
      free_inputctx(ictx);
      ictx = nullptr;
    }
    if (ictx) {  // start-up is over: answers and keys are told apart as in a running program
      handoff_initial_responses(ictx);
      free_initial_responses(inputlayer_get_responses(ictx));
    }
  }
  ~Decoder() {
    free_inputctx(ictx);
    if (infp) {
      fclose(infp);
    }
  }
  // Decodes the whole stream; returns the events taken.
  size_t run(const std::string& stream) {
    size_t pos = 0;
    size_t events = 0;
    const timespec past{0, 0};
    gxinput ni;
    while (pos < stream.size() || ictx->ibufvalid) {
      // Undecoded bytes from the last pass take up room: with 10 left over, at most INPUT_BUFSIZE
      // - 10 are copied. At the end of the stream n is 0.
      const size_t n =
          std::min(stream.size() - pos, static_cast<size_t>(INPUT_BUFSIZE - ictx->ibufvalid));
      memcpy(ictx->ibuf + ictx->ibufvalid, stream.data() + pos, n);
      ictx->ibufvalid += static_cast<int>(n);
      pos += n;
      int used = ictx->ibufvalid;
      process_melange(ictx, ictx->ibuf, &used, pos == stream.size());
      // The ranges can overlap, hence memmove, and the tail's length needs ibufvalid before it is
      // reduced.
      memmove(ictx->ibuf, ictx->ibuf + used, static_cast<size_t>(ictx->ibufvalid - used));
      ictx->ibufvalid -= used;
      while (ictx->ivalid) {
        (void)internal_get(ictx, &past, &ni);
        ++events;
      }
      // Nothing was added and nothing consumed, so another pass would see the same buffer and loop
      // forever.
      if (used == 0 && n == 0) {
        break;
      }
    }
    return events;
  }
};

void decode(benchmark::State& state, bool keys, bool mouse, bool text) {
  Decoder d;
  if (d.ictx == nullptr) {
    state.SkipWithError("couldn't build the input context");
    return;
  }
  // Built before the timed loop, as is the Decoder, so neither counts towards the result.
  const std::string stream = make_stream(keys, mouse, text);
  size_t events = 0;
  for (auto _ : state) {
    events += d.run(stream);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  // kIsRate divides the total by the elapsed time, giving events per second.
  state.counters["events"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}

void BM_DecodeMixed(benchmark::State& state) { decode(state, true, true, true); }
void BM_DecodeKeys(benchmark::State& state) { decode(state, true, false, false); }
void BM_DecodeMouse(benchmark::State& state) { decode(state, false, true, false); }
void BM_DecodeText(benchmark::State& state) { decode(state, false, false, true); }

BENCHMARK(BM_DecodeMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMouse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
