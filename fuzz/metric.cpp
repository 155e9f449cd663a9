// Random arguments to gxnmetric, and random statistics records through the summary: no crash,
// no overflow, and every result fits its buffer with whole UTF-8 characters (the suffix
// character is kept to ASCII: a byte the caller chooses is the caller's).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct {
    uint64_t val, decimal, mult;
    uint8_t s, omitdec, uprefix;
  } a{};
  memcpy(&a, data, size < sizeof(a) ? size : sizeof(a));
  char buf[64];
  const size_t s = a.s % (sizeof(buf) + 1);
  if (const char* r =
          gxnmetric(a.val, s, a.decimal, buf, a.omitdec & 1, a.mult, a.uprefix & 0x7f)) {
    const size_t len = strlen(r);
    if (r != buf || len >= s) {
      abort();
    }
    for (size_t i = 0; i < len; ++i) {  // the one multi-byte prefix is the micro sign
      if (static_cast<unsigned char>(r[i]) == 0xc2 &&
          static_cast<unsigned char>(r[i + 1]) != 0xb5) {
        abort();
      }
    }
  }
  if (size >= sizeof(a) + sizeof(gxstats)) {
    gxstats st;
    memcpy(&st, data + sizeof(a), sizeof(st));
    FILE* fp = fopen("/dev/null", "we");
    if (fp != nullptr) {
      summarize_stats_to(fp, &st, "\x1b[K");
      fclose(fp);
    }
  }
  return 0;
}
