// The statistics record: updates from timestamps, resets, folding into running totals and the
// exact text of the summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"

namespace {

// Exercises the arithmetic on gxstats step by step, from a single pair of timestamps up to the
// printed summary. Several tests start from fresh(), which leaves the minimums at this sentinel, a
// value above any realistic sample, so that the first real one replaces it. Where a test must show
// that nothing else moved, it compares whole records with same(), which needs them cleared to the
// last byte beforehand. The fold test walks the record as 64-bit words instead of by field name,
// and the summary tests capture the text in memory and match it literally.
constexpr int64_t SENTINEL = 4611686018427387904;  // 2^62

// The memset has to come first: reset_stats keeps fbbytes and planes, which would otherwise be
// indeterminate, and same() compares padding too.
gxstats fresh() {
  gxstats s;
  memset(&s, 0, sizeof(s));
  reset_stats(&s);
  return s;
}

// Both records need defined padding as well as equal fields. In return, a field added to gxstats
// is covered without being named here.
bool same(const gxstats& a, const gxstats& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

// Collects the summary in a growing memory stream. el is passed through unchanged, null included.
// If the stream can't be opened, the test fails and an empty string comes back, so nothing writes
// to a null FILE.
std::string summary(const gxstats& s, const char* el = "") {
  char* text = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&text, &len);
  EXPECT_NE(fp, nullptr);
  if (fp == nullptr) {
    return {};
  }
  summarize_stats_to(fp, &s, el);
  // open_memstream only guarantees text and len after a flush or a close, so the stream is closed
  // before the string is built. The buffer then belongs to the caller, hence the free below.
  fclose(fp);
  std::string r(text, len);
  free(text);
  return r;
}

TEST(Stats, ResetZeroesCountsAndKeepsThePresent) {
  gxstats s;
  // With a non-zero fill, a count that reset_stats misses stays visible as 0xab bytes. The two
  // fields that must survive get known values after the fill.
  memset(&s, 0xab, sizeof(s));
  s.fbbytes = 12345;
  s.planes = 3;
  reset_stats(&s);
  EXPECT_EQ(s.render_min_ns, SENTINEL);
  EXPECT_EQ(s.raster_min_bytes, SENTINEL);
  EXPECT_EQ(s.raster_min_ns, SENTINEL);
  EXPECT_EQ(s.writeout_min_ns, SENTINEL);
  EXPECT_EQ(s.planes, 3u);
  EXPECT_EQ(s.fbbytes, 12345u);
  gxstats want;
  memset(&want, 0, sizeof(want));
  // want is built up from zero, so the comparison below also covers the counts that are not
  // checked by name above.
  want.render_min_ns = want.raster_min_bytes = want.raster_min_ns = want.writeout_min_ns = SENTINEL;
  want.fbbytes = 12345;
  want.planes = 3;
  EXPECT_TRUE(same(s, want));
}

TEST(Stats, AllocGivesARecord) {
  gxstats* s = glyphane_stats_alloc();
  ASSERT_NE(s, nullptr);
  // The reset comes before the first read, so the test assumes nothing about what a newly
  // allocated record holds.
  reset_stats(s);
  EXPECT_EQ(s->renders, 0u);
  free(s);
}

// Timestamps that do not move forward record nothing, whichever update sees them.
TEST(Stats, NoElapsedTimeChangesNothing) {
  const timespec t0 = {5, 500};
  const timespec before = {5, 400};
  // The render and raster updates return the signed difference even when they record nothing: with
  // equal seconds, 400 - 500 gives -100.
  struct Case {
    const char* name;
    const timespec* t1;
    int64_t want;
  } cases[] = {{"equal", &t0, 0}, {"backwards", &before, -100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxstats s = fresh();
    const gxstats orig = s;
    EXPECT_EQ(update_render_stats(c.t1, &t0, &s), c.want);
    EXPECT_EQ(update_raster_stats(c.t1, &t0, &s), c.want);
    // 100 bytes would count as a successful write, so the elapsed time is the one thing that can
    // keep this call from being recorded.
    update_write_stats(c.t1, &t0, &s, 100);
    EXPECT_TRUE(same(s, orig));
  }
}

TEST(Stats, RenderSamplesAcrossASecondBoundary) {
  gxstats s = fresh();
  const timespec t0 = {1, 900000000};
  const timespec t1 = {3, 400000000};  // 1.5 s later
  const timespec t2 = {3, 400000700};  // 700 ns after that
  // The nanosecond part drops from 900000000 to 400000000, so the seconds have to make up for it:
  // 2 s - 0.5 s = 1.5 s. The shorter second sample then lowers the minimum to 700 and leaves the
  // maximum alone.
  EXPECT_EQ(update_render_stats(&t1, &t0, &s), 1500000000);
  EXPECT_EQ(update_render_stats(&t2, &t1, &s), 700);
  EXPECT_EQ(s.renders, 2u);
  EXPECT_EQ(s.render_ns, 1500000700u);
  EXPECT_EQ(s.render_max_ns, 1500000000);
  EXPECT_EQ(s.render_min_ns, 700);
}

TEST(Stats, RasterTimeIsNotACount) {
  gxstats s = fresh();
  const timespec t0 = {0, 0};
  const timespec t1 = {0, 2500};
  EXPECT_EQ(update_raster_stats(&t1, &t0, &s), 2500);
  EXPECT_EQ(s.raster_ns, 2500u);
  EXPECT_EQ(s.raster_max_ns, 2500);
  EXPECT_EQ(s.raster_min_ns, 2500);
  // Rasterizing adds time but no count. The summary takes its number of rasters from writeouts, as
  // one_writeout shows further down.
  EXPECT_EQ(s.renders, 0u);
  EXPECT_EQ(s.writeouts, 0u);
}

TEST(Stats, FailedWriteCountsOnlyTheFailure) {
  gxstats s = fresh();
  const timespec t0 = {0, 0};
  const timespec t1 = {0, 1000};
  gxstats want = s;
  want.failed_writeouts = 1;
  // Time did pass here, so a sample would have been possible. The negative byte count must add to
  // failed_writeouts and leave writeouts and the write times as they were.
  update_write_stats(&t1, &t0, &s, -1);
  EXPECT_TRUE(same(s, want));
}

TEST(Stats, WriteOfNoBytesStillCounts) {
  gxstats s = fresh();
  const timespec t0 = {0, 0};
  const timespec t1 = {0, 1000};
  // Zero bytes fall on the success side, unlike the -1 in the test above, so both the count and
  // the time are recorded.
  update_write_stats(&t1, &t0, &s, 0);
  EXPECT_EQ(s.writeouts, 1u);
  EXPECT_EQ(s.writeout_ns, 1000u);
  EXPECT_EQ(s.writeout_min_ns, 1000);
  EXPECT_EQ(s.writeout_max_ns, 1000);
}

TEST(Stats, RasterBytes) {
  gxstats s = fresh();
  update_raster_bytes(&s, 100);
  // Taken as a sample, -1 would make the total 149 and the minimum -1. It has to be dropped: 100 +
  // 50 = 150, with 50 as the minimum.
  update_raster_bytes(&s, -1);  // a failed frame
  update_raster_bytes(&s, 50);
  EXPECT_EQ(s.raster_bytes, 150u);
  EXPECT_EQ(s.raster_max_bytes, 100);
  EXPECT_EQ(s.raster_min_bytes, 50);
}

// The fold treats each 64-bit field of the record as a minimum, a maximum, a present value or
// (every other one) a count to add, so a field left out of the fold shows up here.
enum class Fold { sum, min, max, present };

// The fields with a rule other than addition. A new minimum, maximum or present value in gxstats
// needs a row here, or the fold test will expect a sum for it. planes has no row because it lies
// after the words the test walks and is checked by name.
constexpr struct {
  size_t offset;
  Fold how;
} FOLD_SPECIAL[] = {
    {offsetof(gxstats, raster_max_bytes), Fold::max},
    {offsetof(gxstats, raster_min_bytes), Fold::min},
    {offsetof(gxstats, render_max_ns), Fold::max},
    {offsetof(gxstats, render_min_ns), Fold::min},
    {offsetof(gxstats, raster_max_ns), Fold::max},
    {offsetof(gxstats, raster_min_ns), Fold::min},
    {offsetof(gxstats, writeout_max_ns), Fold::max},
    {offsetof(gxstats, writeout_min_ns), Fold::min},
    {offsetof(gxstats, fbbytes), Fold::present},
};

// An offset without a row counts as a sum, so a new counter among those words is tested with no
// change here.
Fold fold_of(size_t offset) {
  for (const auto& f : FOLD_SPECIAL) {
    if (f.offset == offset) {
      return f.how;
    }
  }
  return Fold::sum;
}

// Copying the bytes lets one accessor serve signed and unsigned fields without breaking the
// aliasing rules. The fold test stores small positive values, so comparing them as unsigned keeps
// their order.
uint64_t word(const gxstats& s, size_t offset) {
  uint64_t v;
  memcpy(&v, reinterpret_cast<const char*>(&s) + offset, sizeof(v));
  return v;
}

void set_word(gxstats* s, size_t offset, uint64_t v) {
  memcpy(reinterpret_cast<char*>(s) + offset, &v, sizeof(v));
}

TEST(Stats, FoldTakesExtremesSumsAndThePresent) {
  gxstats stashed, live;
  memset(&stashed, 0, sizeof(stashed));
  memset(&live, 0, sizeof(live));
  // Live values are below the stashed ones in odd words and above them in even ones, so
  // each minimum and maximum is seen going both ways.
  for (size_t i = 0; i * 8 < offsetof(gxstats, planes); ++i) {
    set_word(&stashed, i * 8, 50 + i);
    // Word 2 gets 52 and 92, word 3 gets 53 and 13. Sum, minimum and maximum differ for such a
    // pair, so a field folded by the wrong one of these three can't pass.
    set_word(&live, i * 8, (i % 2 ? 10 : 90) + i);
  }
  stashed.planes = 9;
  live.planes = 2;
  const gxstats orig_stashed = stashed;
  const gxstats orig_live = live;
  stats_fold(&stashed, &live);
  for (size_t off = 0; off < offsetof(gxstats, planes); off += 8) {
    SCOPED_TRACE(off);
    const uint64_t was = word(orig_stashed, off);
    // Reading live after the fold is sound because the last check requires it to be unchanged. The
    // old stashed value has to come from the copy, since the fold overwrites it.
    const uint64_t add = word(live, off);
    uint64_t want = was + add;
    switch (fold_of(off)) {
      case Fold::min:
        want = std::min(was, add);
        break;
      case Fold::max:
        want = std::max(was, add);
        break;
      case Fold::present:
        want = add;
        break;
      case Fold::sum:
        break;
    }
    EXPECT_EQ(word(stashed, off), want);
  }
  EXPECT_EQ(stashed.planes, 2u);
  EXPECT_TRUE(same(live, orig_live));
}

TEST(Stats, FoldOfAnUnsampledMinimumKeepsTheStashedOne) {
  gxstats stashed = fresh();
  stashed.render_min_ns = 500;
  const gxstats live = fresh();  // render_min_ns still 2^62
  // min(500, 2^62) is 500, so a period without renders can't disturb the running minimum.
  stats_fold(&stashed, &live);
  EXPECT_EQ(stashed.render_min_ns, 500);
}

TEST(Stats, FoldIntoFreshTotalsKeepsSentinels) {
  gxstats stashed = fresh();
  const gxstats live = fresh();
  // The minimum of two sentinels is the sentinel again. Adding them would give 2^63, which does
  // not fit in int64_t.
  stats_fold(&stashed, &live);
  EXPECT_EQ(stashed.render_min_ns, SENTINEL);
  EXPECT_EQ(stashed.writeout_min_ns, SENTINEL);
}

TEST(Stats, SummaryOfAContextThatNeverRendered) {
  // Four lines appear even for an untouched record. The render, raster, write and byte lines stay
  // out until something counts towards them, and a ratio of 0 to 0 prints as 0.00%.
  EXPECT_EQ(summary(fresh()),
            "0 failed renders, 0 failed rasters, 0 refreshes, 0 input errors\r\n"
            "RGB emits:elides: def 0:0 fg 0:0 bg 0:0\r\n"
            "Cell emits:elides: 0:0 (0.00%) 0.00% 0.00% 0.00%\r\n"
            "Bitmap emits:elides: 0:0 (0.00%) 0iB (0.00%) SuM: 0 (0.00%)\r\n");
}

TEST(Stats, SummaryLinesOpenWithTheEraseEscape) {
  // The escape erases to the end of the line, so it has to open each line and not just the text as
  // a whole.
  const std::string text = summary(fresh(), "\x1b[K");
  EXPECT_EQ(text,
            "\x1b[K0 failed renders, 0 failed rasters, 0 refreshes, 0 input errors\r\n"
            "\x1b[KRGB emits:elides: def 0:0 fg 0:0 bg 0:0\r\n"
            "\x1b[KCell emits:elides: 0:0 (0.00%) 0.00% 0.00% 0.00%\r\n"
            "\x1b[KBitmap emits:elides: 0:0 (0.00%) 0iB (0.00%) SuM: 0 (0.00%)\r\n");
  EXPECT_EQ(summary(fresh(), nullptr), summary(fresh(), ""));
}

// Two renders and two write-outs, so that averages differ from totals, with sizes that exercise
// the ns, µs, ms and KiB units.
gxstats busy() {
  gxstats s = fresh();
  s.renders = 2;
  s.render_ns = 3000000;
  s.render_min_ns = 1000000;
  s.render_max_ns = 2000000;
  s.writeouts = 2;
  s.raster_ns = 4000000;
  s.raster_min_ns = 1000000;
  s.raster_max_ns = 3000000;
  s.writeout_ns = 2000;
  s.writeout_min_ns = 500;
  s.writeout_max_ns = 1500;
  s.raster_bytes = 3072;
  s.raster_min_bytes = 1024;
  s.raster_max_bytes = 2048;
  s.input_events = 1;
  s.hpa_gratuitous = 7;
  s.failed_renders = 1;
  s.refreshes = 1;
  s.input_errors = 2;
  s.defaultemissions = 3;
  s.defaultelisions = 1;
  s.fgemissions = 10;
  s.fgelisions = 30;
  s.cellemissions = 75;
  s.cellelisions = 25;
  s.sprixelemissions = 1;
  s.sprixelelisions = 3;
  s.sprixelbytes = 1536;
  s.appsync_updates = 1;
  return s;
}

TEST(Stats, SummaryOfABusyContext) {
  // Averages are totals over 2: 3 ms gives 1.50ms, 3072 bytes give 1.50KiB. An elision share is
  // elisions over both counts: fg is 30 / (10 + 30) = 75%, cells are 25 / 100 = 25%. Bitmap bytes
  // are set against raster bytes, 1536 / 3072 = 50%.
  EXPECT_EQ(summary(busy()),
            "2 renders, 3.00ms (1.00ms min, 1.50ms avg, 2.00ms max)\r\n"
            "2 rasters, 4.00ms (1.00ms min, 2.00ms avg, 3.00ms max)\r\n"
            "2 writes, 2.00\xc2\xb5s (500.00ns min, 1.00\xc2\xb5s avg, 1.50\xc2\xb5s max)\r\n"
            "3KiB (1KiB min, 1.50KiB avg, 2KiB max) 1 input Ghpa: 7\r\n"
            "1 failed render, 0 failed rasters, 1 refresh, 2 input errors\r\n"
            "RGB emits:elides: def 3:1 fg 10:30 bg 0:0\r\n"
            "Cell emits:elides: 75:25 (25.00%) 25.00% 75.00% 0.00%\r\n"
            "Bitmap emits:elides: 1:3 (75.00%) 1.50KiB (50.00%) SuM: 1 (50.00%)\r\n");
}

// Which lines appear, and their plural forms.
void one_render(gxstats* s) {
  s->renders = 1;
  s->render_ns = s->render_min_ns = s->render_max_ns = 1000;
}
// The minimums are still at the sentinel here, and the summary must print them as 0.00s, not as
// 2^62 ns.
void failed_writeouts(gxstats* s) { s->failed_writeouts = 2; }
void one_writeout(gxstats* s) {
  s->writeouts = 1;
  s->raster_ns = s->raster_min_ns = s->raster_max_ns = 5;
}
void one_input(gxstats* s) { s->input_events = 1; }
void inputs(gxstats* s) { s->input_events = 3; }
void one_failure_each(gxstats* s) {
  // Failed write-outs are printed under the name of failed rasters, so these four fields fill the
  // four entries of one line.
  s->failed_renders = s->failed_writeouts = s->refreshes = s->input_errors = 1;
}
void refreshes(gxstats* s) { s->refreshes = 2; }

TEST(Stats, SummaryLineChoiceAndPlurals) {
  struct Case {
    const char* name;
    void (*setup)(gxstats*);
    const char* line;  // a line the summary holds
  } cases[] = {
      {"one render", one_render,
       "\n1 render, 1.00\xc2\xb5s (1.00\xc2\xb5s min, 1.00\xc2\xb5s avg, 1.00\xc2\xb5s max)\r\n"},
      {"failed write-outs alone: no time was sampled", failed_writeouts,
       "\n0 rasters, 0.00s (0.00s min, 0.00s avg, 0.00s max)\r\n"
       "0 writes, 0.00s (0.00s min, 0.00s avg, 0.00s max)\r\n"
       "0 failed renders, 2 failed rasters, 0 refreshes, 0 input errors\r\n"},
      {"one write-out", one_writeout,
       "\n1 raster, 5.00ns (5.00ns min, 5.00ns avg, 5.00ns max)\r\n"},
      {"input without renders", one_input, "\n0iB (0iB min, 0iB avg, 0iB max) 1 input Ghpa: 0\r\n"},
      {"inputs", inputs, "\n0iB (0iB min, 0iB avg, 0iB max) 3 inputs Ghpa: 0\r\n"},
      {"one of each failure", one_failure_each,
       "\n1 failed render, 1 failed raster, 1 refresh, 1 input error\r\n"},
      {"refreshes", refreshes,
       "\n0 failed renders, 0 failed rasters, 2 refreshes, 0 input errors\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxstats s = fresh();
    c.setup(&s);
    // A newline before the first line, so that every line is found whole.
    const std::string text = "\n" + summary(s);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
}

}  // namespace
