// Cells: cluster segmentation, loading, releasing and duplicating cells, the channel and
// style helpers of the public header.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "internal.h"

namespace {

// A plane record of its own gives the cells a pool; the test frees it.
struct CellTest : testing::Test {
  // Zero initialisation means the pool starts without a buffer; the first cluster too long for a
  // cell's own word makes it allocate one.
  gxplane n{};
  // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
  // UTF-8 locale.
  void SetUp() override { ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr); }
  // TearDown also runs after a failed ASSERT, so cells still loaded at that point do not leak
  // their pool.
  void TearDown() override { egcpool_dump(&n.pool); }
  // Returns a copy, so the text stays valid when the pool is later changed, grown or freed.
  std::string text(const gxcell& c) const { return gxcell_extended_gcluster(&n, &c); }
};

// ---- segmentation ----

struct SegCase {
  const char* name;
  const char* in;
  // The length of the first cluster alone, whatever follows it; 0 for the empty string.
  int bytes;
  // The columns of that cluster: 0 for format characters, 2 for wide ones, and 1 for the empty
  // string and for controls.
  int cols;
};

// The byte counts are sums of UTF-8 lengths. The family emoji is three four-byte emoji and two
// three-byte joiners, 18 bytes; the flag with a selector, a joiner and a rainbow is 4+3+3+4, 14
// bytes. The delete row splits its literal because "\x7fa" would read the letter as another hex
// digit.
constexpr SegCase kSegments[] = {
    {"one ASCII letter", "a", 1, 1},
    {"only the first of two letters", "ab", 1, 1},
    {"empty string", "", 0, 1},
    {"letter with combining accent", "e\u0301x", 3, 1},
    {"two combining accents", "e\u0301\u0302x", 5, 1},
    {"combining accent standing first", "\u0301a", 2, 1},
    {"no-break space", "\u00a0x", 2, 1},
    {"Latin with precomposed accent", "\u00e9t\u00e9", 2, 1},
    {"Cyrillic", "\u0416\u0416", 2, 1},
    {"Greek", "\u03a9", 2, 1},
    {"CJK ideograph is wide", "\u4e2d\u6587", 3, 2},
    {"fullwidth Latin is wide", "\uff21", 3, 2},
    {"Hangul jamo syllable", "\u1100\u1161\u11a8x", 9, 2},
    {"emoji is wide", "\U0001f600\U0001f600", 4, 2},
    {"emoji joined by joiners", "\U0001f468\u200d\U0001f469\u200d\U0001f467!", 18, 2},
    {"variation selector stays with its character", "\u2764\ufe0fx", 6, 1},
    {"a mark after a variation selector joins too", "a\ufe0e\u0301b", 6, 1},
    {"flag, variation selector, joiner and emoji", "\U0001f3f3\ufe0f\u200d\U0001f308x", 14, 1},
    {"two regional indicators make a flag", "\U0001f1fa\U0001f1f8\U0001f1e9\U0001f1ea", 8, 1},
    {"a third regional indicator starts a cluster", "\U0001f1e9\U0001f1ea\U0001f1eb", 8, 1},
    {"skin tone modifier", "\U0001f44d\U0001f3fdx", 8, 2},
    {"leading joiner is zero columns", "\u200d", 3, 0},
    {"a joiner joins no letter after it", "\u200dab", 3, 0},
    {"a joiner after a letter ends its cluster", "a\u200dbc", 4, 1},
    {"a joiner joins a pictograph only after one", "a\u200d\U0001f600", 4, 1},
    {"zero width space takes no column", "\u200bx", 3, 0},
    {"left-to-right mark takes no column", "\u200ex", 3, 0},
    {"right-to-left mark takes no column", "\u200fx", 3, 0},
    {"word joiner takes no column", "\u2060x", 3, 0},
    {"byte order mark takes no column", "\ufeffx", 3, 0},
    {"zero width non-joiner takes no column", "\u200cx", 3, 0},
    {"a mark after a format character", "\u200c\u0301x", 5, 0},
    {"control breaks after a joiner", "\u200d\x01", 3, 0},
    {"control breaks after a joined letter", "a\u200d\x01", 4, 1},
    {"control breaks after a letter", "a\x07", 1, 1},
    {"C1 control breaks after a letter", "a\u0301\u0085", 3, 1},
    {"control stands alone", "\x07\u0301", 1, 1},
    {"carriage return before line feed", "\r\n", 1, 1},
    {"line feed", "\nx", 1, 1},
    {"delete stands alone",
     "\x7f"
     "a",
     1, 1},
    {"C1 control stands alone", "\u0085\u0301", 2, 1},
    {"invalid bytes end the cluster", "a\u0301\xff", 3, 1},
    {"letter before invalid bytes", "b\xff", 1, 1},
    {"largest scalar value", "\U0010ffff", 4, 1},
    {"last before the surrogates", "\ud7ff", 3, 1},
    {"first after the surrogates", "\ue000", 3, 1},
};

TEST_F(CellTest, SegmentsFirstCluster) {
  for (const SegCase& t : kSegments) {
    SCOPED_TRACE(t.name);
    // No row expects -7, so a call that leaves cols unwritten fails the check.
    int cols = -7;
    EXPECT_EQ(utf8_egc_len(t.in, &cols), t.bytes);
    EXPECT_EQ(cols, t.cols);
  }
}

// Random strings of characters from every grapheme-break class (no controls, which stand
// alone by the library's own rule): cluster by cluster, the segmentation ends each cluster
// where libunistring's full algorithm over the whole string puts the next break.
TEST_F(CellTest, SegmentationAgreesWithTheFullAlgorithm) {
  // Joiners, marks, jamo, regional indicators and pictographs stand side by side here because the
  // break rules depend on which classes meet.
  static const char* const kPieces[] = {
      "a",          " ",          "\u0301",     "\u200d",     "\ufe0f",     "\U0001f600",
      "\u2764",     "\u00a9",     "\U0001f1e6", "\U0001f1e7", "\U0001f3fd", "\u0903",
      "\u0e33",     "\u0600",     "\u1100",     "\u1161",     "\u11a8",     "\uac00",
      "\uac01",     "\u4e2d",     "\u200b",     "\u200c",     "\u200e",     "\U0001f468",
      "\U0001f469", "\U0001f308", "\U0001f3f3", "\u0915",     "\u094d",     "\ufeff",
  };
  // The fixed seed gives the same strings on each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    // The length is drawn once, in the initialiser, and is 1 to 12 pieces.
    for (int k = 0, len = 1 + static_cast<int>(rng() % 12); k < len; ++k) {
      s += kPieces[rng() % std::size(kPieces)];
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    // Holds one flag per byte of s; u8_grapheme_breaks sets it to 1 where a cluster begins and to
    // 0 elsewhere.
    std::vector<char> breaks(s.size());
    u8_grapheme_breaks(reinterpret_cast<const uint8_t*>(s.data()), s.size(), breaks.data());
    for (size_t at = 0; at < s.size();) {
      size_t next = at + 1;
      while (next < s.size() && breaks[next] == 0) {
        ++next;
      }
      int cols = 0;
      // The function sees just the rest of the string, while the reference flags were computed
      // over the whole. This must be an ASSERT: after one mismatch the remaining comparisons of
      // the round would mean little.
      ASSERT_EQ(utf8_egc_len(s.c_str() + at, &cols), static_cast<int>(next - at))
          << gxtest::escape_bytes(s) << " at " << at;
      at = next;
    }
  }
}

struct BadCase {
  const char* name;
  const char* in;
};

// Overlong forms would decode to something valid if their length went unchecked: c1 bf gives 0x7f,
// which fits in one byte. f4 90 80 80 gives 0x110000, the first value past the Unicode range. The
// last row splits its literal so that the letter is not taken as a hex digit of the escape before
// it.
constexpr BadCase kInvalid[] = {
    {"stray continuation byte", "\x80"},
    {"byte 0xff", "\xff"},
    {"overlong NUL", "\xc0\x80"},
    {"overlong two-byte form", "\xc1\xbf"},
    {"overlong three-byte form", "\xe0\x80\x80"},
    {"overlong four-byte form", "\xf0\x80\x80\x80"},
    {"first surrogate", "\xed\xa0\x80"},
    {"last surrogate", "\xed\xbf\xbf"},
    {"past U+10FFFF", "\xf4\x90\x80\x80"},
    {"lead byte 0xf5", "\xf5\x80\x80\x80"},
    {"five-byte form", "\xf8\x88\x80\x80\x80"},
    {"six-byte form", "\xfc\x84\x80\x80\x80\x80"},
    {"truncated at the end", "\xe2\x82"},
    {"truncated by a letter",
     "\xe2\x82"
     "a"},
};

TEST_F(CellTest, InvalidUtf8IsRefused) {
  for (const BadCase& t : kInvalid) {
    SCOPED_TRACE(t.name);
    int cols = 0;
    EXPECT_EQ(utf8_egc_len(t.in, &cols), -1);
    gxcell c{};
    ASSERT_EQ(gxcell_load(&n, &c, "e\u0301\u0302"), 5);  // a pooled cluster to be released
    c.stylemask = GXSTYLE_BOLD;
    c.channels = 0x40ff000040000000ull;
    // A refused load still drops the old cluster: text and width become zero and the six pool
    // bytes are given back, while style and channels survive. Callers therefore cannot count on
    // the old text after -1.
    EXPECT_EQ(gxcell_load(&n, &c, t.in), -1);
    EXPECT_EQ(c.gcluster, 0u);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.stylemask, GXSTYLE_BOLD);
    EXPECT_EQ(c.channels, 0x40ff000040000000ull);
    EXPECT_EQ(n.pool.poolused, 0);
  }
}

// The log names the function and shows the bytes escaped, never raw.
TEST_F(CellTest, InvalidUtf8IsLoggedEscaped) {
  // The log level is a global shared by all tests, so it must be put back. The checks before the
  // restore are EXPECTs, which do not return early and so cannot skip it.
  const int saved = loglevel;
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  int cols = 0;
  EXPECT_EQ(utf8_egc_len("\xff\x1b[31mred", &cols), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  loglevel = saved;
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(log.rfind("utf8_egc_len:", 0), 0u) << log;
  EXPECT_NE(log.find(":invalid UTF8: \\xff\\x1b[31mred\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST_F(CellTest, NothingIsLoggedBelowErrorLevel) {
  const int saved = loglevel;
  // An error message is less severe than this level and is dropped, but the return value must
  // still report the failure.
  loglevel = GXLOGLEVEL_FATAL;
  testing::internal::CaptureStderr();
  int cols = 0;
  EXPECT_EQ(utf8_egc_len("\xff", &cols), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  loglevel = saved;
}

// ---- loading ----

struct LoadCase {
  const char* name;
  const char* in;
  // The bytes taken from the text, 0 for the empty string, or -1 when the cluster is refused.
  int ret;
  int width;
  // True when the cluster is longer than the four bytes that gcluster can hold itself.
  bool pooled;
  const char* text;  // the cell's text afterwards
};

// The boundary lies between four and five bytes: the lone emoji fills the cell's word, while "e"
// with two accents (1+2+2) goes to the pool. Controls are refused here although utf8_egc_len
// measures them as clusters of one column, so measuring a text does not show that it can be
// loaded.
constexpr LoadCase kLoads[] = {
    {"ASCII letter", "a", 1, 1, false, "a"},
    {"first of two letters", "ab", 1, 1, false, "a"},
    {"no-break space", "\xc2\xa0", 2, 1, false, "\xc2\xa0"},
    {"wide ideograph", "\u4e2d", 3, 2, false, "\u4e2d"},
    {"four-byte emoji stays inline", "\U0001f600", 4, 2, false, "\U0001f600"},
    {"leading joiner", "\u200d", 3, 0, false, "\u200d"},
    {"joiner before a control", "\u200d\x01", 3, 0, false, "\u200d"},
    {"five-byte cluster is pooled", "e\u0301\u0302", 5, 1, true, "e\u0301\u0302"},
    {"joined emoji is pooled", "\U0001f468\u200d\U0001f469\u200d\U0001f467", 18, 2, true,
     "\U0001f468\u200d\U0001f469\u200d\U0001f467"},
    {"empty string", "", 0, 1, false, ""},
    {"bell", "\x07", -1, 0, false, ""},
    {"tab", "\t", -1, 0, false, ""},
    {"carriage return and line feed", "\r\n", -1, 0, false, ""},
    {"delete", "\x7f", -1, 0, false, ""},
    {"C1 next line", "\xc2\x85", -1, 0, false, ""},
    {"C1 CSI", "\xc2\x9b", -1, 0, false, ""},
};

TEST_F(CellTest, LoadsFirstCluster) {
  for (const LoadCase& t : kLoads) {
    SCOPED_TRACE(t.name);
    gxcell c{};
    EXPECT_EQ(gxcell_load(&n, &c, t.in), t.ret);
    EXPECT_EQ(c.width, t.width);
    EXPECT_EQ(cell_extended_p(&c), t.pooled);
    EXPECT_EQ(text(c), t.text);
    // This byte must stay zero on every row, even when a four-byte cluster fills gcluster
    // completely.
    EXPECT_EQ(c.gcluster_backstop, 0);
    // Releasing works on each outcome, including empty and refused cells, so every row starts with
    // no pool bytes in use.
    gxcell_release(&n, &c);
    EXPECT_EQ(n.pool.poolused, 0);
  }
}

TEST_F(CellTest, InlineBytesAreInMemoryOrder) {
  gxcell c{};
  ASSERT_EQ(gxcell_load(&n, &c, "a"), 1);
  // The first byte of the text sits in the low eight bits of the word.
  EXPECT_EQ(c.gcluster, 0x61u);
  // A joiner's three bytes never leave a fourth byte that would read as a pool marker.
  ASSERT_EQ(gxcell_load(&n, &c, "\u200d\x01"), 3);
  // U+200D is the bytes e2 80 8d. Placed from the low end up they read 0x008d80e2, and the control
  // after the joiner must not enter the top byte.
  EXPECT_EQ(c.gcluster, 0x008d80e2u);
  EXPECT_TRUE(cell_simple_p(&c));
  // Neither load needed the pool, so no buffer was allocated.
  EXPECT_EQ(n.pool.pool, nullptr);
}

TEST_F(CellTest, FirstLongClusterGoesToOffsetZeroOfFreshPool) {
  gxcell c{};
  ASSERT_EQ(gxcell_load(&n, &c, "e\u0301\u0302"), 5);
  // A pooled cell stores the mark plus its offset into the pool, so offset zero gives the bare
  // mark.
  EXPECT_EQ(c.gcluster, CELL_POOLED_MARK);
  EXPECT_EQ(cell_egc_idx(&c), 0u);
  EXPECT_EQ(n.pool.poolsize, 512);
  // Five bytes of text and the terminating NUL.
  EXPECT_EQ(n.pool.poolused, 6);
  EXPECT_EQ(n.pool.poolwrite, 6);
  gxcell_release(&n, &c);
}

TEST_F(CellTest, LoadClearsBlitterBitsOnly) {
  gxcell c{};
  c.channels = 0xffffffff12345678ull;
  c.stylemask = GXSTYLE_ITALIC;
  ASSERT_EQ(gxcell_load(&n, &c, "x"), 1);
  // The expected value is the starting one with just the mask taken out, so a change to any other
  // bit of either channel fails.
  EXPECT_EQ(c.channels, 0xffffffff12345678ull & ~GXCHANNELS_NOBACKGROUND_MASK);
  EXPECT_EQ(c.stylemask, GXSTYLE_ITALIC);
}

TEST_F(CellTest, LoadingReplacesAndReleasesOldCluster) {
  gxcell c{};
  ASSERT_EQ(gxcell_load(&n, &c, "e\u0301\u0302"), 5);
  ASSERT_EQ(gxcell_load(&n, &c, "o\u0301\u0302\u0303"), 7);
  // The new text takes 7+1 bytes. A count of 14 here would mean that the six bytes of the old
  // cluster were not given back.
  EXPECT_EQ(n.pool.poolused, 8);
  EXPECT_EQ(text(c), "o\u0301\u0302\u0303");
  ASSERT_EQ(gxcell_load(&n, &c, "z"), 1);
  EXPECT_EQ(n.pool.poolused, 0);
}

// A cell can be loaded from its own text, inline or pooled.
TEST_F(CellTest, LoadsFromItsOwnText) {
  for (const char* s : {"\u4e2d", "e\u0301\u0302\u0303"}) {
    SCOPED_TRACE(s);
    gxcell c{};
    ASSERT_GT(gxcell_load(&n, &c, s), 0);
    // The source points into the cell itself or into the pool bytes it owns. Since a release
    // zeroes those bytes, loading has to keep the text before it lets the old cluster go.
    EXPECT_EQ(gxcell_load(&n, &c, gxcell_extended_gcluster(&n, &c)), static_cast<int>(strlen(s)));
    EXPECT_EQ(text(c), s);
    gxcell_release(&n, &c);
    EXPECT_EQ(n.pool.poolused, 0);
  }
}

TEST_F(CellTest, LongClustersNeedAPlane) {
  gxcell c{};
  // An inline cluster needs no pool, so a null plane is accepted for it; the five-byte cluster
  // below has nowhere to go and is refused.
  EXPECT_EQ(gxcell_load(nullptr, &c, "a"), 1);
  EXPECT_EQ(gxcell_load(nullptr, &c, "e\u0301\u0302"), -1);
  EXPECT_EQ(c.gcluster, 0u);
  EXPECT_EQ(gxcell_load(&n, &c, nullptr), -1);
  EXPECT_EQ(gxcell_load(&n, nullptr, "a"), -1);
}

// A cluster longer than the largest pool is refused without harm.
TEST_F(CellTest, ClusterPastPoolLimitIsRefused) {
  std::string huge = "e";
  // Each accent adds two bytes, and the loop ends once the cluster alone exceeds the largest pool.
  while (huge.size() <= static_cast<size_t>(EGCPOOL_MAXSIZE)) {
    huge += "\u0301";
  }
  int cols = 0;
  // Measuring uses no pool, so its size limit does not apply: the whole string counts as one
  // cluster.
  EXPECT_EQ(utf8_egc_len(huge.c_str(), &cols), static_cast<int>(huge.size()));
  gxcell c{};
  EXPECT_EQ(gxcell_load(&n, &c, huge.c_str()), -1);
  EXPECT_EQ(c.gcluster, 0u);
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(n.pool.poolused, 0);
  // The failed load may have grown the pool, but not past its limit.
  EXPECT_LE(n.pool.poolsize, EGCPOOL_MAXSIZE);
}

// ---- releasing ----

TEST_F(CellTest, ReleaseZeroesExactlyItsBytes) {
  gxcell a{}, b{};
  ASSERT_EQ(gxcell_load(&n, &a, "e\u0301\u0302"), 5);
  ASSERT_EQ(gxcell_load(&n, &b, "o\u0301\u0302"), 5);
  a.stylemask = GXSTYLE_BOLD;
  a.channels = 0x4000000040000000ull;
  // The second cluster lies directly behind the first one's five bytes and NUL, so zeroing one
  // byte too many would damage it.
  ASSERT_EQ(cell_egc_idx(&b), 6u);
  gxcell_release(&n, &a);
  EXPECT_EQ(a.gcluster, 0u);
  EXPECT_EQ(a.width, 0);
  EXPECT_EQ(a.stylemask, GXSTYLE_BOLD);
  EXPECT_EQ(a.channels, 0x4000000040000000ull);
  // Releasing lowers the count of used bytes from 12 to 6, but the write position below stays at
  // 12: the gap is left in place and the other cell's offset remains valid.
  EXPECT_EQ(n.pool.poolused, 6);
  EXPECT_EQ(n.pool.poolwrite, 12);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(n.pool.pool[i], 0) << i;
  }
  EXPECT_EQ(text(b), "o\u0301\u0302");
  gxcell_release(&n, &b);
}

TEST_F(CellTest, ReleasingInlineCellTouchesNoPool) {
  gxcell pooled{}, c{};
  ASSERT_EQ(gxcell_load(&n, &pooled, "e\u0301\u0302"), 5);
  ASSERT_EQ(gxcell_load(&n, &c, "\u4e2d"), 3);
  // The explicit length makes this a copy of the whole buffer, including its NUL bytes.
  const std::string before(n.pool.pool, static_cast<size_t>(n.pool.poolsize));
  // Copying the record copies the buffer pointer, not the bytes, so this serves for the counters
  // alone and must not be freed.
  const egcpool counters = n.pool;
  gxcell_release(&n, &c);
  EXPECT_EQ(c.gcluster, 0u);
  EXPECT_EQ(std::string(n.pool.pool, static_cast<size_t>(n.pool.poolsize)), before);
  EXPECT_EQ(n.pool.poolused, counters.poolused);
  EXPECT_EQ(n.pool.poolwrite, counters.poolwrite);
  gxcell_release(&n, &pooled);
}

// ---- duplicating ----

TEST_F(CellTest, DuplicatesInlineAndPooledCells) {
  gxcell src{}, targ{};
  for (const char* s : {"x", "\u4e2d", "e\u0301\u0302"}) {
    SCOPED_TRACE(s);
    ASSERT_GT(gxcell_prime(&n, &src, s, GXSTYLE_UNDERLINE, 0x40112233400000ffull), 0);
    // The target holds six pool bytes before the copy. If duplicating did not release them, the
    // final count would be 6 instead of 0.
    ASSERT_EQ(gxcell_load(&n, &targ, "o\u0301\u0302"), 5);  // targ's own text goes first
    ASSERT_EQ(gxcell_duplicate(&n, &targ, &src), 0);
    EXPECT_EQ(text(targ), s);
    EXPECT_EQ(targ.width, src.width);
    EXPECT_EQ(targ.stylemask, GXSTYLE_UNDERLINE);
    EXPECT_EQ(targ.channels, 0x40112233400000ffull);
    gxcell_release(&n, &targ);
    gxcell_release(&n, &src);
    EXPECT_EQ(n.pool.poolused, 0);
  }
}

TEST_F(CellTest, DuplicatingOntoItselfKeepsTheText) {
  gxcell c{};
  ASSERT_EQ(gxcell_load(&n, &c, "e\u0301\u0302"), 5);
  const gxcell before = c;
  // Source and target are the same cell, so releasing the target before reading the source would
  // destroy the text. The unchanged offset and count show that nothing was released or copied.
  EXPECT_EQ(gxcell_duplicate(&n, &c, &c), 0);
  EXPECT_EQ(c.gcluster, before.gcluster);
  EXPECT_EQ(text(c), "e\u0301\u0302");
  EXPECT_EQ(n.pool.poolused, 6);
}

// The source's text lives in the pool that must grow to take the copy.
TEST_F(CellTest, DuplicatesWhilePoolMustGrow) {
  std::vector<gxcell> cells;
  std::vector<std::string> texts;
  // The size test comes first because a pool without a buffer has to be filled too. The loop then
  // stops when six more bytes, a five-byte cluster and its NUL, are no longer justified at the
  // current size.
  while (n.pool.poolsize == 0 || !egcpool_alloc_justified(&n.pool, 6)) {
    // Gives each cell a different text, so a mix-up after the growth shows. The letter cycles
    // through 26 values and the first accent changes with each cycle: cell 27 gets "b" and cc 81.
    // A pool of 512 bytes holds at most 85 such clusters, so the accent's second byte stays within
    // 80 to 83.
    std::string s(1, static_cast<char>('a' + cells.size() % 26));
    s += "\xcc" + std::string(1, static_cast<char>(0x80 + cells.size() / 26));
    s += "\u0301";
    gxcell c{};
    ASSERT_EQ(gxcell_load(&n, &c, s.c_str()), 5);
    // A cell refers to its text by offset, not by pointer, so the stored copy stays usable when
    // the buffer moves. Exactly one copy is kept for each text; TearDown frees them all with the
    // pool.
    cells.push_back(c);
    texts.push_back(s);
  }
  ASSERT_EQ(n.pool.poolsize, 512);
  const int used = n.pool.poolused;
  gxcell copy{};
  ASSERT_EQ(gxcell_duplicate(&n, &copy, &cells[0]), 0);
  // The copy forces the pool to double. The source text must be read from the grown buffer or
  // saved beforehand, as the old address may be gone.
  EXPECT_EQ(n.pool.poolsize, 1024);
  EXPECT_EQ(n.pool.poolused, used + 6);
  EXPECT_EQ(text(copy), texts[0]);
  for (size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(text(cells[i]), texts[i]) << i;
  }
}

TEST_F(CellTest, FailedDuplicateLeavesTargetEmpty) {
  gxcell src{};
  ASSERT_EQ(gxcell_load(&n, &src, "e\u0301\u0302"), 5);
  // A full pool at its largest size cannot take another copy.
  ASSERT_EQ(egcpool_grow(&n.pool, EGCPOOL_MAXSIZE - 512), 0);
  ASSERT_EQ(n.pool.poolsize, EGCPOOL_MAXSIZE);
  // The source occupies bytes 0 to 5. Filling from 7 up to the last byte but one leaves single
  // zero bytes at 6 and at the end, so no gap can take six bytes.
  memset(n.pool.pool + 7, 'x', EGCPOOL_MAXSIZE - 8);
  // The counter is set by hand to match the filled buffer, since writing the bytes directly does
  // not update it.
  n.pool.poolused = EGCPOOL_MAXSIZE - 1;
  gxcell targ{};
  // The target starts with text, so the checks below show that a failed copy empties it and does
  // not leave the old letter.
  ASSERT_EQ(gxcell_load(&n, &targ, "q"), 1);
  const int saved = loglevel;
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  EXPECT_EQ(gxcell_duplicate(&n, &targ, &src), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  loglevel = saved;
  EXPECT_EQ(log.rfind("gxcell_duplicate:", 0), 0u) << log;
  EXPECT_NE(log.find(":Failed duplicating cell\n"), std::string::npos) << log;
  EXPECT_EQ(targ.gcluster, 0u);
  EXPECT_EQ(targ.width, 0);
  EXPECT_EQ(text(src), "e\u0301\u0302");
}

// ---- header helpers on cells ----

TEST_F(CellTest, PrimeLoadCharStrdupExtract) {
  gxcell c;
  // The cell is declared without a value, so it must be initialised before the first load, which
  // would otherwise try to release whatever cluster the stray bits named.
  gxcell_init(&c);
  EXPECT_EQ(c.gcluster, 0u);
  EXPECT_EQ(c.channels, 0u);
  EXPECT_EQ(gxcell_prime(&n, &c, "o\u0301\u0302", GXSTYLE_BOLD, 0x4000000100000000ull), 5);
  uint16_t style = 0;
  uint64_t channels = 0;
  // The returned string is a separate heap copy: the caller frees it, and the cell keeps its own
  // text.
  char* s = gxcell_extract(&n, &c, &style, &channels);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "o\u0301\u0302");
  EXPECT_EQ(style, GXSTYLE_BOLD);
  EXPECT_EQ(channels, 0x4000000100000000ull);
  free(s);
  // Null outputs are allowed when the caller wants the text alone.
  s = gxcell_extract(&n, &c, nullptr, nullptr);
  EXPECT_STREQ(s, "o\u0301\u0302");
  free(s);
  // Replacing the pooled text with an inline letter gives the pool bytes back, as the count below
  // shows.
  EXPECT_EQ(gxcell_load_char(&n, &c, 'z'), 1);
  EXPECT_EQ(text(c), "z");
  EXPECT_EQ(n.pool.poolused, 0);
  EXPECT_EQ(gxcell_load_char(&n, &c, '\n'), -1);
}

TEST_F(CellTest, ShapeAndStyles) {
  struct Case {
    const char* name;
    uint32_t gcluster;
    uint8_t width;
    bool wide, right, left;
    // At least 1, even for a zero-width cluster or a cleared cell.
    unsigned cols;
  };
  // Width and text together tell the halves of a wide glyph apart: width 2 with text is the left
  // half, width 2 with no text is the right half. A cell with neither is merely cleared.
  constexpr Case kCases[] = {
      {"cleared", 0, 0, false, false, false, 1},
      {"narrow", 'a', 1, false, false, false, 1},
      {"left half of a wide glyph", 0xadb8e4, 2, true, false, true, 2},
      {"continuation cell", 0, 2, true, true, false, 2},
      {"zero-width joiner", 0x8d80e2, 0, false, false, false, 1},
  };
  for (const Case& t : kCases) {
    SCOPED_TRACE(t.name);
    gxcell c{};
    c.gcluster = t.gcluster;
    c.width = t.width;
    EXPECT_EQ(gxcell_double_wide_p(&c), t.wide);
    EXPECT_EQ(gxcell_wide_right_p(&c), t.right);
    EXPECT_EQ(gxcell_wide_left_p(&c), t.left);
    EXPECT_EQ(gxcell_cols(&c), t.cols);
  }
  gxcell c{};
  // Bits outside the sixteen-bit style mask are dropped, not reported.
  gxcell_set_styles(&c, 0x10000u | GXSTYLE_STRUCK);
  EXPECT_EQ(gxcell_styles(&c), GXSTYLE_STRUCK);
  // This call adds to the styles already set, whereas the set call below replaces them all.
  gxcell_on_styles(&c, GXSTYLE_UNDERCURL | 0xf0000u);
  EXPECT_EQ(gxcell_styles(&c), GXSTYLE_STRUCK | GXSTYLE_UNDERCURL);
  gxcell_set_styles(&c, GXSTYLE_ITALIC);
  EXPECT_EQ(gxcell_styles(&c), GXSTYLE_ITALIC);
}

// ---- channels ----

struct ChannelCase {
  const char* name;
  uint32_t start;
  // A plain function pointer suffices because the lambdas capture nothing.
  int (*op)(uint32_t*);
  int ret;
  // For a refused write this equals start: a bad argument must leave the channel untouched.
  uint32_t want;
};

// The top byte holds flags: 0x40 not-default, 0x30 alpha, 0x08 palette, and the rest blitter bits.
// Setting a colour on 0x9f0000ff clears 0x08 and adds 0x40, so 9f becomes d7. Setting a palette
// index on 0x90123456 clears the alpha and adds 0x48, so 90 becomes c8, and the index replaces the
// colour.
const ChannelCase kChannelWrites[] = {
    {"rgb8 sets colour and not-default", 0,
     [](uint32_t* c) { return gxchannel_set_rgb8(c, 1, 2, 3); }, 0, 0x40010203},
    {"rgb8 keeps alpha and blitter bits, clears palette", 0x9f0000ff,
     [](uint32_t* c) { return gxchannel_set_rgb8(c, 0x10, 0x20, 0x30); }, 0, 0xd7102030},
    {"rgb8 refuses red 256", 0x12, [](uint32_t* c) { return gxchannel_set_rgb8(c, 256, 0, 0); }, -1,
     0x12},
    {"rgb8 refuses blue 256", 0x12, [](uint32_t* c) { return gxchannel_set_rgb8(c, 0, 0, 256); },
     -1, 0x12},
    {"rgb8 takes 255", 0, [](uint32_t* c) { return gxchannel_set_rgb8(c, 255, 255, 255); }, 0,
     0x40ffffff},
    {"clipped clamps high and low", 0,
     [](uint32_t* c) {
       // The clipped setter reports nothing, so the lambda returns 0 to fit the table.
       gxchannel_set_rgb8_clipped(c, 256, -5, 7);
       return 0;
     },
     0, 0x40ff0007},
    {"packed rgb", GXALPHA_BLEND, [](uint32_t* c) { return gxchannel_set(c, 0xabcdef); }, 0,
     0x50abcdef},
    {"packed rgb refuses 0x1000000", 5, [](uint32_t* c) { return gxchannel_set(c, 0x1000000); }, -1,
     5},
    {"transparent alpha sets not-default", 0x123,
     [](uint32_t* c) { return gxchannel_set_alpha(c, GXALPHA_TRANSPARENT); }, 0, 0x60000123},
    {"opaque alpha leaves default", GXALPHA_BLEND,
     [](uint32_t* c) { return gxchannel_set_alpha(c, GXALPHA_OPAQUE); }, 0, 0},
    {"alpha refuses other bits", 0x7,
     [](uint32_t* c) { return gxchannel_set_alpha(c, GXALPHA_BLEND | 1); }, -1, 0x7},
    {"palette index", 0x90123456, [](uint32_t* c) { return gxchannel_set_palindex(c, 200); }, 0,
     0xc80000c8},
    {"palette index refuses 256", 0x1, [](uint32_t* c) { return gxchannel_set_palindex(c, 256); },
     -1, 0x1},
    {"default clears not-default and alpha", 0x7a123456,
     [](uint32_t* c) {
       gxchannel_set_default(c);
       return 0;
     },
     0, 0x0a123456},
};

TEST(Channels, OneChannelWrites) {
  for (const ChannelCase& t : kChannelWrites) {
    SCOPED_TRACE(t.name);
    uint32_t channel = t.start;
    EXPECT_EQ(t.op(&channel), t.ret);
    EXPECT_EQ(channel, t.want);
  }
}

TEST(Channels, OneChannelReads) {
  unsigned r = 0, g = 0, b = 0;
  EXPECT_EQ(gxchannel_rgb8(0x5a123456, &r, &g, &b), 0x123456u);
  EXPECT_EQ(r, 0x12u);
  EXPECT_EQ(g, 0x34u);
  EXPECT_EQ(b, 0x56u);
  // 0x5a masked with the alpha bits 0x30 leaves 0x10, which is blending.
  EXPECT_EQ(gxchannel_alpha(0x5a123456), GXALPHA_BLEND);
  EXPECT_EQ(gxchannel_palindex(0x4800002a), 0x2au);
  EXPECT_TRUE(gxchannel_palindex_p(0x4800002a));
  EXPECT_FALSE(gxchannel_palindex_p(0x0800002a));  // default wins over the palette bit
  // The not-default bit decides, not the colour: white without it is still default, and black with
  // it is not.
  EXPECT_TRUE(gxchannel_default_p(0x30ffffff));
  EXPECT_FALSE(gxchannel_default_p(0x40000000));
}

TEST(Channels, PairHalves) {
  // The foreground takes the high 32 bits and the background the low 32.
  uint64_t pair = gxchannels_combine(0x40ff0000, 0x480000aa);
  EXPECT_EQ(pair, 0x40ff0000480000aaull);
  EXPECT_EQ(gxchannels_fchannel(pair), 0x40ff0000u);
  EXPECT_EQ(gxchannels_bchannel(pair), 0x480000aau);
  EXPECT_EQ(gxchannels_fg_rgb(pair), 0xff0000u);
  EXPECT_TRUE(gxchannels_bg_palindex_p(pair));
  EXPECT_EQ(gxchannels_bg_palindex(pair), 0xaau);
  EXPECT_FALSE(gxchannels_fg_default_p(pair));
  // The setter both stores the new pair and returns it. A zero channel lacks the not-default bit,
  // so the background reads as default afterwards.
  EXPECT_EQ(gxchannels_set_bchannel(&pair, 0), 0x40ff000000000000ull);
  EXPECT_TRUE(gxchannels_bg_default_p(pair));
  EXPECT_EQ(gxchannels_set_fchannel(&pair, 0x1), 0x0000000100000000ull);
}

TEST(Channels, PairWritesTouchOneHalf) {
  uint64_t pair = 0;
  EXPECT_EQ(gxchannels_set_fg_rgb8(&pair, 1, 2, 3), 0);
  EXPECT_EQ(gxchannels_set_bg_rgb(&pair, 0x040506), 0);
  EXPECT_EQ(pair, 0x4001020340040506ull);
  EXPECT_EQ(gxchannels_set_bg_rgb8(&pair, 0, 256, 0), -1);
  EXPECT_EQ(gxchannels_set_fg_rgb(&pair, 0x1000000), -1);
  EXPECT_EQ(gxchannels_set_fg_palindex(&pair, 256), -1);
  // The three refused writes above must not have altered either half.
  EXPECT_EQ(pair, 0x4001020340040506ull);
  gxchannels_set_bg_rgb8_clipped(&pair, 300, 300, -1);
  // 300, 300 and -1 clamp to ff, ff and 00.
  EXPECT_EQ(gxchannels_bchannel(pair), 0x40ffff00u);
  EXPECT_EQ(gxchannels_set_bg_palindex(&pair, 9), 0);
  EXPECT_EQ(gxchannels_bchannel(pair), 0x48000009u);
  // Going back to default clears the not-default bit and the alpha but leaves the colour bits, so
  // 0x010203 can still be read below. The palette bit and index of the background likewise remain
  // after the next call.
  EXPECT_EQ(gxchannels_set_fg_default(&pair), 0x0001020348000009ull);
  EXPECT_EQ(gxchannels_set_bg_default(&pair), 0x0001020308000009ull);
  unsigned r = 0, g = 0, b = 0;
  EXPECT_EQ(gxchannels_fg_rgb8(pair, &r, &g, &b), 0x010203u);
  EXPECT_EQ(g, 2u);
}

TEST(Channels, HighContrastIsForegroundOnly) {
  uint64_t pair = 0x4000000140000002ull;
  EXPECT_EQ(gxchannels_set_bg_alpha(&pair, GXALPHA_HIGHCONTRAST), -1);
  EXPECT_EQ(pair, 0x4000000140000002ull);
  EXPECT_EQ(gxchannels_set_fg_alpha(&pair, GXALPHA_HIGHCONTRAST), 0);
  EXPECT_EQ(gxchannels_fg_alpha(pair), GXALPHA_HIGHCONTRAST);
  EXPECT_EQ(gxchannels_set_bg_alpha(&pair, GXALPHA_TRANSPARENT), 0);
  EXPECT_EQ(gxchannels_bg_alpha(pair), GXALPHA_TRANSPARENT);
  // 0x40000000 is the not-default bit, not an alpha value, so it is refused.
  EXPECT_EQ(gxchannels_set_bg_alpha(&pair, 0x40000000), -1);
}

TEST(Channels, Reverse) {
  struct Case {
    const char* name;
    uint64_t in, want;
  };
  // Colour, palette bit and not-default bit change places; alpha and blitter bits stay with their
  // half. In the last row the foreground 9f123456 hands over its colour and its 0x08, keeping 97,
  // and the background becomes 08123456.
  constexpr Case kCases[] = {
      {"red over default becomes default over red", 0x40ff000000000000ull, 0x0000000040ff0000ull},
      {"transparent background stays transparent", 0x40ff000060000000ull, 0x4000000060ff0000ull},
      {"palette indices swap", 0x480000014800000full, 0x4800000f48000001ull},
      {"blitter bits and alpha stay in place", 0x9f123456000000ffull, 0x970000ff08123456ull},
  };
  for (const Case& t : kCases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(gxchannels_reverse(t.in), t.want);
  }
}

TEST(Channels, CellColourHelpers) {
  gxcell c{};
  EXPECT_EQ(gxcell_set_fg_rgb8(&c, 10, 20, 30), 0);
  EXPECT_EQ(gxcell_set_bg_rgb(&c, 0x0a0b0c), 0);
  // 10, 20 and 30 are 0a, 14 and 1e in hexadecimal.
  EXPECT_EQ(gxcell_fg_rgb(&c), 0x0a141eu);
  EXPECT_EQ(gxcell_bg_rgb(&c), 0x0a0b0cu);
  EXPECT_EQ(gxcell_set_bg_alpha(&c, GXALPHA_HIGHCONTRAST), -1);
  EXPECT_EQ(gxcell_set_fg_alpha(&c, GXALPHA_BLEND), 0);
  EXPECT_EQ(gxcell_fg_alpha(&c), GXALPHA_BLEND);
  EXPECT_EQ(gxcell_set_fg_palindex(&c, 3), 0);
  EXPECT_TRUE(gxcell_fg_palindex_p(&c));
  EXPECT_EQ(gxcell_fg_alpha(&c), GXALPHA_OPAQUE);  // a palette index is opaque
  EXPECT_EQ(gxcell_fg_palindex(&c), 3u);
  // The values clamp to 00, ff and 05, and writing a colour also takes the foreground out of
  // palette mode.
  gxcell_set_fg_rgb8_clipped(&c, -1, 999, 5);
  unsigned r = 9, g = 9, b = 9;
  EXPECT_EQ(gxcell_fg_rgb8(&c, &r, &g, &b), 0x00ff05u);
  EXPECT_FALSE(gxcell_fg_palindex_p(&c));
  gxcell_set_fg_default(&c);
  EXPECT_TRUE(gxcell_fg_default_p(&c));
  // Resetting the foreground must leave the background's own not-default bit alone.
  EXPECT_FALSE(gxcell_bg_default_p(&c));
  gxcell_set_bg_default(&c);
  EXPECT_TRUE(gxcell_bg_default_p(&c));
}

}  // namespace
