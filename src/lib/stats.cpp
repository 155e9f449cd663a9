// stats.cpp: the statistics record's updates, resets, folding into running totals and the
// summary printed at stop. The lock around them belongs to the context (gxsharedstats).
#include <algorithm>
#include <cstdlib>

#include "internal.h"

namespace {

// Signed, and time1 is the end: the result is negative when time1 is the earlier of the two, which
// is why the updaters test for a positive value before casting it to unsigned.
[[nodiscard]] int64_t elapsed_ns(const struct timespec* time1, const struct timespec* time0) {
  return timespec_to_ns(*time1) - timespec_to_ns(*time0);
}

// The minimum must start at the sentinel that reset_stats sets: from a starting value of 0, no
// non-negative sample could ever lower it.
void sample(int64_t v, int64_t* maxv, int64_t* minv) {
  *maxv = std::max(*maxv, v);
  *minv = std::min(*minv, v);
}

// The plural suffix: none for exactly one.
[[nodiscard]] const char* plural(uint64_t n, const char* suffix) { return n == 1 ? "" : suffix; }

// The share of elisions among all decisions, as a percentage; 0 when there were none.
[[nodiscard]] double elided_pct(uint64_t elisions, uint64_t emissions) {
  // Each count is converted before adding, so the sum cannot wrap as a 64-bit integer would. 30
  // elisions and 10 emissions give 3000 / 40 = 75.
  const double all = static_cast<double>(elisions) + static_cast<double>(emissions);
  return all == 0 ? 0 : static_cast<double>(elisions) * 100 / all;
}

// Unlike elided_pct, the whole already includes the part here, and nothing caps the result at 100.
[[nodiscard]] double pct_of(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0 : static_cast<double>(part) * 100 / static_cast<double>(whole);
}

// Formatted numbers for one summary line; each stays valid until the next call on its slot.
struct metricbuf {
  char b[GXBPREFIXSTRLEN];
};

// Nanoseconds shown as seconds with a decimal prefix.
[[nodiscard]] const char* secs(metricbuf* m, uint64_t ns) {
  // The divisor of 1000000000 turns nanoseconds into seconds. The unit letter is not part of the
  // result: the summary's formats add the "s" after it.
  const char* r = gxnmetric(ns, GXPREFIXSTRLEN, 1000000000, m->b, 0, 1000, 0);
  return r ? r : "?";
}

// Bytes with a binary prefix.
[[nodiscard]] const char* bytes(metricbuf* m, uint64_t n) {
  const char* r = gxnmetric(n, GXBPREFIXSTRLEN, 1, m->b, 1, 1024, 'i');
  return r ? r : "?";
}

// The %llu conversion needs exactly this type, while uint64_t is unsigned long on some platforms.
[[nodiscard]] unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// A minimum still at its sentinel shows as 0: nothing was sampled.
[[nodiscard]] uint64_t sampled_min(int64_t minv, uint64_t total) {
  // The total can stand in for a sample count: times are added only when positive, and if only
  // empty rasters were recorded the byte minimum is 0 anyway.
  return total == 0 ? 0 : static_cast<uint64_t>(minv);
}

}  // namespace

int64_t update_render_stats(const struct timespec* time1, const struct timespec* time0,
                            gxstats* stats) {
  const int64_t elapsed = elapsed_ns(time1, time0);
  // An interval that is zero or negative is left out of the count, the sum and the extremes alike,
  // so the average of render_ns over renders stays consistent. The caller still gets the raw value
  // back.
  if (elapsed > 0) {
    ++stats->renders;
    stats->render_ns += static_cast<uint64_t>(elapsed);
    sample(elapsed, &stats->render_max_ns, &stats->render_min_ns);
  }
  return elapsed;
}

// No counter of its own is kept for rasters: the summary divides raster_ns by successful plus
// failed writeouts.
int64_t update_raster_stats(const struct timespec* time1, const struct timespec* time0,
                            gxstats* stats) {
  const int64_t elapsed = elapsed_ns(time1, time0);
  if (elapsed > 0) {
    stats->raster_ns += static_cast<uint64_t>(elapsed);
    sample(elapsed, &stats->raster_max_ns, &stats->raster_min_ns);
  }
  return elapsed;
}

void update_write_stats(const struct timespec* time1, const struct timespec* time0, gxstats* stats,
                        int64_t bytes) {
  // A negative byte count marks a failed write: it is counted, but its duration goes into neither
  // the sum nor the extremes.
  if (bytes < 0) {
    ++stats->failed_writeouts;
    return;
  }
  const int64_t elapsed = elapsed_ns(time1, time0);
  if (elapsed > 0) {
    ++stats->writeouts;
    stats->writeout_ns += static_cast<uint64_t>(elapsed);
    sample(elapsed, &stats->writeout_max_ns, &stats->writeout_min_ns);
  }
}

void update_raster_bytes(gxstats* stats, int64_t bytes) {
  // An empty raster is a valid sample and brings the minimum to 0. A negative count is dropped,
  // since the cast would turn it into a huge unsigned number.
  if (bytes >= 0) {
    stats->raster_bytes += static_cast<uint64_t>(bytes);
    sample(bytes, &stats->raster_max_bytes, &stats->raster_min_bytes);
  }
}

// The framebuffer bytes and the plane count survive the reset, because they describe what exists
// now and not what has accumulated.
void reset_stats(gxstats* stats) {
  const uint64_t fbbytes = stats->fbbytes;
  const uint32_t planes = stats->planes;
  *stats = gxstats{};
  stats->fbbytes = fbbytes;
  stats->planes = planes;
  stats->render_min_ns = GXSTATS_MIN_SENTINEL;
  stats->raster_min_bytes = GXSTATS_MIN_SENTINEL;
  stats->raster_min_ns = GXSTATS_MIN_SENTINEL;
  stats->writeout_min_ns = GXSTATS_MIN_SENTINEL;
}

// Leaves live untouched, so the caller must reset it afterwards or the next fold would add the
// same counts again. A live minimum still at its sentinel does not disturb the stashed one.
void stats_fold(gxstats* stashed, const gxstats* live) {
  stashed->render_min_ns = std::min(stashed->render_min_ns, live->render_min_ns);
  stashed->raster_min_bytes = std::min(stashed->raster_min_bytes, live->raster_min_bytes);
  stashed->raster_min_ns = std::min(stashed->raster_min_ns, live->raster_min_ns);
  stashed->writeout_min_ns = std::min(stashed->writeout_min_ns, live->writeout_min_ns);
  stashed->render_max_ns = std::max(stashed->render_max_ns, live->render_max_ns);
  stashed->raster_max_bytes = std::max(stashed->raster_max_bytes, live->raster_max_bytes);
  stashed->raster_max_ns = std::max(stashed->raster_max_ns, live->raster_max_ns);
  stashed->writeout_max_ns = std::max(stashed->writeout_max_ns, live->writeout_max_ns);
  // The sums, in field order.
  uint64_t gxstats::*const sums[] = {
      &gxstats::renders,          &gxstats::writeouts,    &gxstats::failed_renders,
      &gxstats::failed_writeouts, &gxstats::raster_bytes, &gxstats::render_ns,
      &gxstats::raster_ns,        &gxstats::writeout_ns,  &gxstats::cellelisions,
      &gxstats::cellemissions,    &gxstats::fgelisions,   &gxstats::fgemissions,
      &gxstats::bgelisions,       &gxstats::bgemissions,  &gxstats::defaultelisions,
      &gxstats::defaultemissions, &gxstats::refreshes,    &gxstats::sprixelemissions,
      &gxstats::sprixelelisions,  &gxstats::sprixelbytes, &gxstats::appsync_updates,
      &gxstats::input_errors,     &gxstats::input_events, &gxstats::hpa_gratuitous,
  };
  // A new counter in gxstats must also be entered in the list above, or its value is lost when the
  // live record is reset after folding.
  for (uint64_t gxstats::*field : sums) {
    stashed->*field += live->*field;
  }
  // Copied, not added: folding twice with 3 planes alive must leave 3, not 6.
  stashed->fbbytes = live->fbbytes;
  stashed->planes = live->planes;
}

void summarize_stats_to(FILE* fp, const gxstats* stashed, const char* el) {
  const gxstats& s = *stashed;
  if (el == nullptr) {
    el = "";
  }
  // Four slots, because one fprintf takes up to four formatted numbers and all of them must stay
  // intact until it runs.
  metricbuf m[4];
  // A non-zero count makes the division below valid and means a minimum was sampled, so
  // render_min_ns needs no sampled_min.
  if (s.renders) {
    fprintf(fp, "%s%llu render%s, %ss (%ss min, %ss avg, %ss max)\r\n", el, ull(s.renders),
            plural(s.renders, "s"), secs(&m[0], s.render_ns), secs(&m[1], s.render_min_ns),
            secs(&m[2], s.render_ns / s.renders), secs(&m[3], s.render_max_ns));
  }
  // Counts near 2^64 could wrap this sum to 0.
  const uint64_t rasters = s.writeouts + s.failed_writeouts;
  if (s.writeouts || s.failed_writeouts) {
    fprintf(fp, "%s%llu raster%s, %ss (%ss min, %ss avg, %ss max)\r\n", el, ull(s.writeouts),
            plural(s.writeouts, "s"), secs(&m[0], s.raster_ns),
            secs(&m[1], sampled_min(s.raster_min_ns, s.raster_ns)),
            secs(&m[2], rasters ? s.raster_ns / rasters : 0), secs(&m[3], s.raster_max_ns));
    // Reached with no successful write when all of them failed; the guards on the minimum and the
    // average then print zeros.
    fprintf(fp, "%s%llu write%s, %ss (%ss min, %ss avg, %ss max)\r\n", el, ull(s.writeouts),
            plural(s.writeouts, "s"), secs(&m[0], s.writeout_ns),
            secs(&m[1], sampled_min(s.writeout_min_ns, s.writeout_ns)),
            secs(&m[2], s.writeouts ? s.writeout_ns / s.writeouts : 0),
            secs(&m[3], s.writeout_max_ns));
  }
  // Input alone is enough to print this line, so the average per render has to guard against zero
  // renders.
  if (s.renders || s.input_events) {
    fprintf(
        fp, "%s%sB (%sB min, %sB avg, %sB max) %llu input%s Ghpa: %llu\r\n", el,
        bytes(&m[0], s.raster_bytes), bytes(&m[1], sampled_min(s.raster_min_bytes, s.raster_bytes)),
        bytes(&m[2], s.renders ? s.raster_bytes / s.renders : 0), bytes(&m[3], s.raster_max_bytes),
        ull(s.input_events), plural(s.input_events, "s"), ull(s.hpa_gratuitous));
  }
  fprintf(fp,
          "%s%llu failed render%s, %llu failed raster%s, %llu refresh%s, %llu input error%s\r\n",
          el, ull(s.failed_renders), plural(s.failed_renders, "s"), ull(s.failed_writeouts),
          plural(s.failed_writeouts, "s"), ull(s.refreshes), plural(s.refreshes, "es"),
          ull(s.input_errors), plural(s.input_errors, "s"));
  fprintf(fp, "%sRGB emits:elides: def %llu:%llu fg %llu:%llu bg %llu:%llu\r\n", el,
          ull(s.defaultemissions), ull(s.defaultelisions), ull(s.fgemissions), ull(s.fgelisions),
          ull(s.bgemissions), ull(s.bgelisions));
  // The last three percentages are the elided shares for default, foreground and background
  // colours, in the order of the line above. Counts print emissions first, but elided_pct takes
  // elisions first.
  fprintf(fp, "%sCell emits:elides: %llu:%llu (%.2f%%) %.2f%% %.2f%% %.2f%%\r\n", el,
          ull(s.cellemissions), ull(s.cellelisions), elided_pct(s.cellelisions, s.cellemissions),
          elided_pct(s.defaultelisions, s.defaultemissions),
          elided_pct(s.fgelisions, s.fgemissions), elided_pct(s.bgelisions, s.bgemissions));
  // The second percentage is the bitmaps' share of all rasterized bytes, the third relates
  // synchronized updates to successful writeouts.
  fprintf(fp, "%sBitmap emits:elides: %llu:%llu (%.2f%%) %sB (%.2f%%) SuM: %llu (%.2f%%)\r\n", el,
          ull(s.sprixelemissions), ull(s.sprixelelisions),
          elided_pct(s.sprixelelisions, s.sprixelemissions), bytes(&m[0], s.sprixelbytes),
          pct_of(s.sprixelbytes, s.raster_bytes), ull(s.appsync_updates),
          pct_of(s.appsync_updates, s.writeouts));
}

// ==== exported ====

extern "C" GXAPI gxstats* glyphane_stats_alloc(void) noexcept {
  // The record is uninitialized until glyphane_stats or glyphane_stats_reset fills it. Null when
  // memory runs out.
  return static_cast<gxstats*>(malloc(sizeof(gxstats)));
}

// ==== the context's statistics ====

void summarize_stats(const glyphane* gx) {
  // Only the stashed totals are printed: live counters appear once glyphane_stats_reset has folded
  // them in.
  summarize_stats_to(stderr, &gx->stashed_stats, get_escape(&gx->tcache, ESCAPE_EL));
}

extern "C" GXAPI void glyphane_stats(glyphane* gx, gxstats* stats) noexcept {
  if (gx == nullptr || stats == nullptr) {
    logerror("invalid NULL %s", gx ? "statistics record" : "context");
    return;
  }
  // Held until return, so the copied fields all belong to the same moment.
  mutex_guard sl(&gx->stats.lock);
  *stats = gx->stats.s;
}

extern "C" GXAPI void glyphane_stats_reset(glyphane* gx, gxstats* stats) noexcept {
  if (gx == nullptr) {
    logerror("invalid NULL context");
    return;
  }
  // One lock spans the copy, the fold and the reset: an update slipping in between would be wiped
  // without being counted.
  mutex_guard sl(&gx->stats.lock);
  if (stats != nullptr) {
    *stats = gx->stats.s;
  }
  // Folding has to come before the reset, which clears the counters being added.
  stats_fold(&gx->stashed_stats, &gx->stats.s);
  reset_stats(&gx->stats.s);
}
