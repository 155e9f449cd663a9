// metric.cpp: gxnmetric, short human-readable numbers with SI, binary and sub-unit prefixes.
// The fixed-size wrappers gxqprefix and gxbprefix are inlines of the public header.
#include <glyphane/glyphane.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int PREFIX_STEPS = 8;

// One to eight steps above the unit.
constexpr const char* PREFIXES[PREFIX_STEPS] = {"K", "M", "G", "T", "P", "E", "Z", "Y"};

// One to eight steps below it, as UTF-8 (the second is the micro sign, U+00B5).
constexpr const char* SUBPREFIXES[PREFIX_STEPS] = {"m", "\xc2\xb5", "n", "p", "f", "a", "z", "y"};

// Whether "%.2f" shows x as at least limit once rounded.
[[nodiscard]] bool rounds_to(double x, double limit) {
  char tmp[64];
  const int r = snprintf(tmp, sizeof(tmp), "%.2f", x);
  return r > 0 && static_cast<size_t>(r) < sizeof(tmp) && strtod(tmp, nullptr) >= limit;
}

// A value below one unit: scale it up by whole steps until it reaches one, at most eight
// steps. The scaled value is kept in 128 bits: it is below decimal (under 2^61) before each
// step, so one step of any 64-bit mult fits.
[[nodiscard]] int print_fraction(char* buf, size_t s, uint64_t val, uint64_t decimal, int omitdec,
                                 uint64_t mult) {
  unsigned __int128 v = val;
  int n = 0;
  while (v < decimal && n < PREFIX_STEPS) {
    v *= mult;
    ++n;
  }
  // v < decimal x mult here, so the quotient fits in 64 bits.
  if (omitdec && v % decimal == 0) {
    return snprintf(buf, s, "%llu%s", static_cast<unsigned long long>(v / decimal),
                    SUBPREFIXES[n - 1]);
  }
  double x = static_cast<double>(v) / static_cast<double>(decimal);
  // 999.996 of one prefix reads as 1.00 of the next one up: "1000.00" and a two-byte
  // prefix would not fit the size callers use for decimal prefixes.
  if (rounds_to(x, static_cast<double>(mult))) {
    x /= static_cast<double>(mult);
    if (--n == 0) {
      return snprintf(buf, s, "%.2f", x);
    }
  }
  return snprintf(buf, s, "%.2f%s", x, SUBPREFIXES[n - 1]);
}

// A value of at least one unit (or 0): the prefix is the largest step not above the whole
// units q, at most eight steps, stopping before a step that would overflow 64 bits. Parts of
// a unit are dropped before dividing by the prefix's scale.
[[nodiscard]] int print_whole(char* buf, size_t s, uint64_t val, uint64_t decimal, int omitdec,
                              uint64_t mult) {
  const uint64_t q = val / decimal;
  uint64_t dv = 1;
  int n = 0;
  while (n < PREFIX_STEPS && dv <= UINT64_MAX / mult && dv * mult <= q) {
    dv *= mult;
    ++n;
  }
  if (n == 0) {
    if (omitdec && val % decimal == 0) {
      return snprintf(buf, s, "%llu", static_cast<unsigned long long>(q));
    }
    return snprintf(buf, s, "%.2f", static_cast<double>(val) / static_cast<double>(decimal));
  }
  if (omitdec && q % dv == 0) {
    return snprintf(buf, s, "%llu%s", static_cast<unsigned long long>(q / dv), PREFIXES[n - 1]);
  }
  return snprintf(buf, s, "%.2f%s", static_cast<double>(q) / static_cast<double>(dv),
                  PREFIXES[n - 1]);
}

}  // namespace

// ==== exported ====

extern "C" GXAPI char* gxnmetric(uint64_t val, size_t s, uint64_t decimal, char* buf, int omitdec,
                                 uint64_t mult, int uprefix) noexcept {
  // Two-decimal rounding is to nearest; set once, on the first call.
  [[maybe_unused]] static const int rounding = fesetround(FE_TONEAREST);
  if (buf == nullptr || s == 0) {
    return nullptr;
  }
  // A failure leaves an empty string, for callers that print buf itself. A mult of 1 never
  // reaches another step, so it is refused with 0.
  buf[0] = '\0';
  if (decimal == 0 || decimal > UINT64_MAX / 10 || mult < 2) {
    return nullptr;
  }
  const int w = (val != 0 && val < decimal) ? print_fraction(buf, s, val, decimal, omitdec, mult)
                                            : print_whole(buf, s, val, decimal, omitdec, mult);
  // A cut number would read as another value, or end inside a character: no result.
  if (w < 0 || static_cast<size_t>(w) >= s) {
    buf[0] = '\0';
    return nullptr;
  }
  if (uprefix && static_cast<size_t>(w) + 2 <= s) {
    buf[w] = static_cast<char>(uprefix);
    buf[w + 1] = '\0';
  }
  return buf;
}
