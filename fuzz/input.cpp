// Fuzzes the input decoder: random bytes, and real key, mouse and reply sequences cut at
// random points, go through the automaton and the decoders the way the input thread feeds
// them. Nothing may crash, stall with a full buffer, or leave the input context's bounds, and
// every event delivered has a valid id (a Unicode scalar value or a key code the library
// names: never 0, which reads as a timeout, nor (uint32_t)-1, which reads as an error).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "in.h"
#include "internal.h"
#include "termdesc.h"

namespace {

// Sequences real terminals send: keys, mouse reports, answers to the start-up batch.
constexpr std::string_view kSequences[] = {
    "\x1b[A",
    "\x1b[1;5C",
    "\x1b[1;6:2C",
    "\x1b[97;5u",
    "\x1b[57414u",
    "\x1b[57400;1:3u",
    "\x1b[15;2~",
    "\x1b[13;1:3~",
    "\x1b[27;5;97~",
    "\x1bOP",
    "\x1b[1~",
    "\x1b[[E",
    "\x1b[1;2P",
    "\x1b\b",
    "\x1bx",
    "\x1b",
    "a",
    "\r",
    "\x7f",
    "\x03",
    "\t",
    "\xc3\xa9",
    "\xe2\x82\xac",
    "\xf0\x9f\x98\x80",
    "\x1b[<0;1;1M",
    "\x1b[<64;5;3M",
    "\x1b[<35;10;10m",
    "\x1b[1;1R",
    "\x1b[1;5R",
    "\x1b[8;24;80t",
    "\x1b[4;600;800t",
    "\x1b[?2026;2$y",
    "\x1b[?11u",
    "\x1b[?1;0;256S",
    "\x1b[?2;0;1000;1000S",
    "\x1b[?1;3S",
    "\x1b[?2;3S",
    "\x1b[?62;4;22c",
    "\x1b[?6c",
    "\x1b[?1;2c",
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
    "\x1b[>83;40800;0c",
    "\x1b[>1;4000;0c",
    "\x1b[=0c",
    "\x1b]11;rgb:ffff/8080/0000\x1b\\",
    "\x1b]11;rgb:ff/80/00\a",
    "\x1bP>|XTerm(379)\x1b\\",
    "\x1bP>|kitty(0.26.5)\x1b\\",
    "\x1bP1+r524742=38\x1b\\",
    "\x1bP!|464F4F54\x1b\\",
    "\x1b_Gi=1;OK\x1b\\",
    "\x1b[99999999999;1R",
    "\x1b[<4294967296;1;1M",
    // key reports whose codes name no key
    "\x1b[4294967295u",
    "\x1b[0u",
    "\x1b[27;5;0~",
    "\x1b[1114112u",
    "\x1b[55296u",
    "\x1b[0;5:3~",
    "\x1b[1115300;2u",
    // Linux terminals' keys: back tab, Alt prefixes, tmux's own key numbers, control keys
    "\x1b[Z",
    "\x1b\x1b[Z",
    "\x1b\x1b",
    "\x1b[1106343;5u",
    "\x1b[1106361;2u",
    "\x1b[3P",
    "\x1b\x01",
    "\x1b\r",
    "\x1b\xc3\xa9",
    "\x1b[",
    std::string_view("\0", 1),
    "\x1c",
    "\x1b[99;5u",
    "\x1b[122;5:3u",
};

struct Harness {
  tinfo ti;
  gxsharedstats stats{};
  FILE* infp = nullptr;
  inputctx* ictx = nullptr;
};

Harness* harness() {
  static Harness* h = [] {
    auto* n = new Harness;
    loglevel = GXLOGLEVEL_SILENT;
    pthread_mutex_init(&n->stats.lock, nullptr);
    n->ti.dimy = 24;
    n->ti.dimx = 80;
    n->ti.qterm = TERMINAL_MSTERMINAL;
    n->infp = fopen("/dev/null", "r");
    // Line signals off: a reported Ctrl+C or Ctrl+Z would otherwise signal the fuzzer.
    n->ictx = create_inputctx(&n->ti, n->infp, 1, 1, 1, 1, &n->stats, 0, 0);
    if (n->ictx == nullptr || prep_all_keys(n->ictx) || build_cflow_automaton(n->ictx)) {
      __builtin_trap();
    }
    return n;
  }();
  return h;
}

// Takes every queued event as the application would; each must have a valid id.
void take_all(inputctx* ictx) {
  const timespec past{0, 0};
  gxinput ni;
  while (ictx->ivalid) {
    const uint32_t id = internal_get(ictx, &past, &ni);
    if (id != ni.id || !valid_key_id(id)) {
      __builtin_trap();
    }
  }
}

// Puts the context back to the start of a start-up, as a fresh input layer would be.
void reset(inputctx* ictx) {
  take_all(ictx);
  free_initial_responses(ictx->initdata_complete);
  ictx->initdata_complete = nullptr;
  if (ictx->initdata == nullptr) {
    ictx->initdata = new initial_responses;
  }
  ictx->initdata->qterm = TERMINAL_MSTERMINAL;
  ictx->coutstanding = 1;
  ictx->cvalid = ictx->cread = ictx->cwrite = 0;
  ictx->ibufvalid = 0;
  ictx->midescape = 0;
  ictx->amata.used = 0;
  ictx->amata.instring = 0;
}

void check(const inputctx* ictx) {
  if (ictx->ibufvalid < 0 || ictx->ibufvalid > INPUT_BUFSIZE || ictx->ivalid < 0 ||
      ictx->ivalid > ictx->isize || ictx->cvalid < 0 || ictx->cvalid > ictx->csize ||
      ictx->coutstanding < 0 || ictx->amata.used < 0 || ictx->amata.used > ictx->ibufvalid ||
      ictx->amata.state > ictx->amata.poolused) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  inputctx* ictx = harness()->ictx;
  reset(ictx);
  // the first byte picks the stream's kind and the seed of the read sizes
  const bool sequences = data[0] & 1;
  uint32_t rng = data[0] * 2654435761u + data[1];
  std::string stream;
  if (sequences) {
    for (size_t i = 2; i < size; ++i) {
      if (data[i] >= 0xf0) {  // now and then a stray byte between sequences
        stream += static_cast<char>(data[i] * 7);
      } else {
        stream += kSequences[data[i] % std::size(kSequences)];
      }
    }
  } else {
    stream.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  }
  size_t pos = 0;
  for (;;) {
    rng = rng * 1103515245u + 12345u;
    size_t chunk = 1 + (rng >> 16) % 64;
    const size_t room = static_cast<size_t>(INPUT_BUFSIZE - ictx->ibufvalid);
    chunk = std::min({chunk, room, stream.size() - pos});
    memcpy(ictx->ibuf + ictx->ibufvalid, stream.data() + pos, chunk);
    ictx->ibufvalid += static_cast<int>(chunk);
    pos += chunk;
    const bool final = pos == stream.size() || (rng >> 28) == 0;
    int used = ictx->ibufvalid;
    process_melange(ictx, ictx->ibuf, &used, final);
    if (used < 0 || used > ictx->ibufvalid) {
      __builtin_trap();
    }
    memmove(ictx->ibuf, ictx->ibuf + used, static_cast<size_t>(ictx->ibufvalid - used));
    ictx->ibufvalid -= used;
    check(ictx);
    const bool full = ictx->ivalid == ictx->isize;
    if (full || (rng & 0x300) == 0) {  // the application takes what is queued
      take_all(ictx);
    }
    if (used == 0 && !full && ictx->ibufvalid == INPUT_BUFSIZE) {
      __builtin_trap();  // a full buffer that nothing can decode would stall input for good
    }
    if (pos == stream.size() && (ictx->ibufvalid == 0 || (used == 0 && !full))) {
      break;  // all decoded, or a character waits for bytes that will never come
    }
  }
  take_all(ictx);
  return 0;
}
