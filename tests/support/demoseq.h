// demoseq.h: what glyphane-demo's whole default sequence must leave behind in any terminal
// the tests run it in: 25 rows, only the demos that cannot run there skipped, figures that
// add up, and a JSON summary of the rest.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "summary.h"

namespace gxtest {

// A sanitizer build (its time limits stretched): the long paced and large runs of the whole
// program are left to the plain build there, the unpaced 80x24 run being the one whose leaks
// and faults count.
inline constexpr bool kSanitizedBuild = kTimeScale > 1;

// The default sequence's demos in order.
inline const std::vector<std::string> kDefaultSequence = {
    "intro",   "xray",     "eagle",   "trans", "uniblock", "normal",  "cobalt",
    "highcon", "mojibake", "dragon",  "box",   "kiosk",    "yield",   "whiteout",
    "jungle",  "grid",     "animate", "reel",  "view",     "lurcher", "sliders",
    "fission", "qrcode",   "zoo",     "outro"};

// Skipped in every terminal of the tests: xray plays a video (none can be opened here),
// jungle changes palette entries (the test terminal and tmux cannot), qrcode draws nothing.
inline const std::set<std::string> kAlwaysSkipped = {"xray", "jungle", "qrcode"};
// The table's rows and totals, and the JSON summary at json, after a default run that took
// wall seconds.
inline testing::AssertionResult default_sequence_ok(const SummaryTable& t, const std::string& json,
                                                    double wall) {
  testing::AssertionResult fail = testing::AssertionFailure();
  bool ok = true;
  auto bad = [&](const std::string& what) {
    ok = false;
    fail << what << "\n";
  };
  if (t.rows.size() != kDefaultSequence.size()) {
    bad("rows: " + std::to_string(t.rows.size()));
  }
  std::vector<std::string> ran;
  double seconds = 0;
  unsigned long frames = 0;
  for (size_t i = 0; i < t.rows.size() && i < kDefaultSequence.size(); ++i) {
    const SummaryRow& r = t.rows[i];
    if (r.name != kDefaultSequence[i]) {
      bad("row " + std::to_string(i + 1) + " is " + r.name);
    }
    const bool skipped = r.status == "SKIPPED";
    if (kAlwaysSkipped.count(r.name) && !skipped) {
      bad(r.name + " not skipped");
    } else if (skipped && !kAlwaysSkipped.count(r.name)) {
      bad(r.name + " skipped");
    } else if (!skipped && !r.status.empty()) {
      bad(r.name + ": " + r.status);
    }
    if (!skipped) {
      ran.push_back(r.name);
    }
    for (int s : r.shares) {
      if (s < 0 || s > 100) {
        bad(r.name + " has a share of " + std::to_string(s));
      }
    }
    seconds += r.seconds;
    frames += r.frames;
  }
  if (!t.totals || t.total_frames != frames ||
      std::abs(t.total_seconds - seconds) > 0.02 * t.total_seconds + 0.02 ||
      t.total_seconds > wall) {
    bad("totals " + std::to_string(t.total_seconds) + " s, " + std::to_string(t.total_frames) +
        " frames; rows " + std::to_string(seconds) + " s, " + std::to_string(frames) +
        " frames; wall " + std::to_string(wall) + " s");
  }
  // The JSON: every demo that ran, in order, with the frames of its row.
  std::string want;
  for (const std::string& n : ran) {
    want += (want.empty() ? "" : ",") + n;
  }
  const CommandResult keys = run_command(
      {"jq", "-r", ".\"glyphane-demo\".runs | keys_unsorted | join(\",\")", json}, Millis{5000});
  if (!keys.ok() || keys.out != want + "\n") {
    bad("JSON runs: " + keys.describe() + " want " + want);
  }
  const CommandResult counted = run_command(
      {"jq", "-r", "[.\"glyphane-demo\".runs[].frames | tonumber] | add", json}, Millis{5000});
  unsigned long ranframes = 0;
  for (const SummaryRow& r : t.rows) {
    ranframes += r.status == "SKIPPED" ? 0 : r.frames;
  }
  if (!counted.ok() || counted.out != std::to_string(ranframes) + "\n") {
    bad("JSON frames: " + counted.describe() + " want " + std::to_string(ranframes));
  }
  if (ran.size() != kDefaultSequence.size() - kAlwaysSkipped.size()) {
    bad("JSON entries: " + std::to_string(ran.size()));
  }
  return ok ? testing::AssertionSuccess() : fail;
}

}  // namespace gxtest
