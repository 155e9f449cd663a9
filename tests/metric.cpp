// gxnmetric and its header wrappers: prefixes up and down, whole numbers, the limits of the
// prefix tables and of 64-bit arithmetic, and the refused arguments.
#include <glyphane/glyphane.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr uint64_t NS = 1000000000;  // nanoseconds shown as seconds

struct MetricCase {
  const char* name;
  uint64_t val;
  // Buffer size in bytes, terminator included: "1.50K" needs 6, so the row that offers 5 fails.
  size_t s;
  // Divisor that turns val into units: 1500000 over NS is 0.0015, printed as 1.50m. Zero is
  // refused, and so is anything above UINT64_MAX / 10, which is 0x1999999999999999.
  uint64_t decimal;
  // Nonzero drops a zero fraction: 2000 gives 2K, while 1500 stays 1.50K. Parts of a unit don't
  // count under a prefix: 2000500 over 1000 is 2000.5 units and still gives 2K.
  int omitdec;
  uint64_t mult;
  // Character put after the prefix, or 0 for none. It is given up when only it lacks room:
  // "1.50Ki" needs 7 bytes, so a size of 6 yields "1.50K".
  int uprefix;
  const char* want;  // nullptr: the call fails
};

// The extreme rows follow from the arithmetic. 2^40 in steps of 2 stops after eight, leaving 2^32
// before the Y; in steps of 2^33 it stops after one, at 128K, as the next divisor would be 2^66.
// Below one unit, 999999 ns is 999.999 micro, which would round to 1000.00, so it becomes 1.00m.
constexpr MetricCase METRIC_CASES[] = {
    {"thousands", 1500, 9, 1, 0, 1000, 0, "1.50K"},
    {"thousands, not whole, omitdec", 1500, 9, 1, 1, 1000, 0, "1.50K"},
    {"thousands, whole, omitdec", 2000, 9, 1, 1, 1000, 0, "2K"},
    {"thousands, whole, decimals", 2000, 9, 1, 0, 1000, 0, "2.00K"},
    {"below one step", 999, 9, 1, 0, 1000, 0, "999.00"},
    {"below one step, omitdec", 999, 9, 1, 1, 1000, 0, "999"},
    {"zero", 0, 9, 1, 0, 1000, 0, "0.00"},
    {"zero, omitdec", 0, 9, 1, 1, 1000, 0, "0"},
    {"millions", 1500000, 9, 1, 0, 1000, 0, "1.50M"},
    {"omitdec judges whole units under a prefix", 2000500, 9, 1000, 1, 1000, 0, "2K"},
    {"kibi", 1536, 11, 1, 1, 1024, 'i', "1.50Ki"},
    {"mebi, whole", 1048576, 11, 1, 1, 1024, 'i', "1Mi"},
    {"bare number keeps its suffix", 512, 11, 1, 1, 1024, 'i', "512i"},
    {"suffix dropped without room", 1536, 6, 1, 0, 1024, 'i', "1.50K"},
    {"milliseconds", 1500000, 9, NS, 0, 1000, 0, "1.50m"},
    {"microseconds", 1500, 9, NS, 0, 1000, 0, "1.50\xc2\xb5"},
    {"microseconds, whole, omitdec", 2000, 9, NS, 1, 1000, 0, "2\xc2\xb5"},
    {"one nanosecond", 1, 9, NS, 0, 1000, 0, "1.00n"},
    {"nanoseconds just under a step", 999, 9, NS, 0, 1000, 0, "999.00n"},
    {"rounding up to a whole step moves to the next prefix", 999999, 9, NS, 0, 1000, 0, "1.00m"},
    {"rounding up to one unit drops the prefix", 999999999, 9, NS, 0, 1000, 0, "1.00"},
    {"seconds", 1500000000, 9, NS, 0, 1000, 0, "1.50"},
    {"kiloseconds", 1500 * NS, 9, NS, 0, 1000, 0, "1.50K"},
    {"2^63 binary", 1ull << 63, 11, 1, 0, 1024, 'i', "8.00Ei"},
    {"2^63 binary, omitdec", 1ull << 63, 11, 1, 1, 1024, 'i', "8Ei"},
    {"largest value, decimal", UINT64_MAX, 9, 1, 0, 1000, 0, "18.45E"},
    {"largest value, binary", UINT64_MAX, 11, 1, 0, 1024, 'i', "16.00Ei"},
    {"step past 64 bits is never taken", 1ull << 40, 16, 1, 0, 1ull << 33, 0, "128.00K"},
    {"eight steps up at most", 1ull << 40, 32, 1, 0, 2, 0, "4294967296.00Y"},
    {"eight steps down at most", 1, 9, 1000000000000000000ull, 0, 10, 0, "0.00y"},
    {"largest decimal, scaled past 64 bits", 1, 9, 0x1999999999999999ull, 0, 1000, 0, "542.10z"},
    {"fraction step beyond 64 bits", 1ull << 55, 16, 1ull << 60, 0, 1ull << 20, 0, "32768.00m"},
    {"decimal 0", 1500, 9, 0, 0, 1000, 0, nullptr},
    {"decimal too large", 1500, 9, 0x1999999999999999ull + 1, 0, 1000, 0, nullptr},
    {"mult 0", 1500, 9, 1, 0, 0, 0, nullptr},
    {"mult 1", 1500, 9, 1, 0, 1, 0, nullptr},
    {"does not fit", 1500, 5, 1, 0, 1000, 0, nullptr},
    {"micro sign does not fit", 1500, 6, NS, 0, 1000, 0, nullptr},
    {"no room at all", 1500, 0, 1, 0, 1000, 0, nullptr},
};

TEST(Metric, Table) {
  for (const MetricCase& c : METRIC_CASES) {
    SCOPED_TRACE(c.name);
    char buf[64];
    // The filler proves that the empty string found after a failure was written by the call.
    memset(buf, 'x', sizeof(buf));
    ASSERT_LE(c.s, sizeof(buf));
    const char* r = gxnmetric(c.val, c.s, c.decimal, buf, c.omitdec, c.mult, c.uprefix);
    if (c.want == nullptr) {
      EXPECT_EQ(r, nullptr);
      // With size 0 not even the terminator has room, so the buffer is left unchecked.
      if (c.s > 0) {
        EXPECT_EQ(buf[0], '\0') << "a failed call leaves an empty string";
      }
    } else {
      ASSERT_EQ(r, buf);
      EXPECT_EQ(std::string(r), c.want);
      EXPECT_LT(strlen(r), c.s);
    }
  }
}

TEST(Metric, NullBufferFails) { EXPECT_EQ(gxnmetric(1500, 9, 1, nullptr, 0, 1000, 0), nullptr); }

// The header's wrappers with buffers of the header's sizes, up to the widest results.
struct WrapperCase {
  const char* name;
  bool binary;
  uint64_t val;
  uint64_t decimal;
  int omitdec;
  const char* want;
};

// Going up, a value that rounds to a full step keeps its prefix: 999999 is 999.999K and prints as
// 1000.00K, and 1048575 / 1024 prints as 1024.00Ki, which takes 9 bytes plus the terminator.
constexpr WrapperCase WRAPPER_CASES[] = {
    {"decimal", false, 1500000, 1, 0, "1.50M"},
    {"decimal sub-unit", false, 1500, NS, 0, "1.50\xc2\xb5"},
    {"binary", true, 1536, 1, 1, "1.50Ki"},
    {"binary, whole", true, 3 << 20, 1, 1, "3Mi"},
    {"widest decimal", false, 999999, 1, 0, "1000.00K"},
    {"widest decimal sub-unit", false, 999990, NS, 0, "999.99\xc2\xb5"},
    {"widest binary", true, 1048575, 1, 1, "1024.00Ki"},
};

TEST(Metric, HeaderWrappers) {
  for (const WrapperCase& c : WRAPPER_CASES) {
    SCOPED_TRACE(c.name);
    // The wrappers are passed no size, so each array must have the length the header defines for
    // its wrapper.
    char q[GXPREFIXSTRLEN];
    char b[GXBPREFIXSTRLEN];
    const char* r = c.binary ? gxbprefix(c.val, c.decimal, b, c.omitdec)
                             : gxqprefix(c.val, c.decimal, q, c.omitdec);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, c.want);
  }
}

}  // namespace
