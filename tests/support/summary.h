// summary.h: glyphane-demo's summary table read back as text, for the tests and the benchmark
// that look at what the program printed.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace gxtest {

// The cells of a table row: the text between its "│" delimiters (the first and last pieces
// are what stands before the first and after the last).
[[nodiscard]] inline std::vector<std::string> summary_cells(std::string_view line) {
  constexpr std::string_view sep = "│";
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t next; (next = line.find(sep, at)) != std::string_view::npos; at = next + sep.size()) {
    out.emplace_back(line.substr(at, next - at));
  }
  out.emplace_back(line.substr(at));
  return out;
}

// Seconds from a time field of the table such as "  2.37s", " 65.56ms" or " 20.54µs"; a
// negative value for a field in no such form.
[[nodiscard]] inline double summary_seconds(const std::string& field) {
  char* end = nullptr;
  const double v = strtod(field.c_str(), &end);
  const std::string_view unit(end);
  if (end == field.c_str()) {
    return -1;
  }
  if (unit == "s") {
    return v;
  }
  if (unit == "ms") {
    return v / 1e3;
  }
  if (unit == "µs") {
    return v / 1e6;
  }
  if (unit == "ns") {
    return v / 1e9;
  }
  return -1;
}

// One demo's row.
struct SummaryRow {
  std::string name;    // as printed, without its padding
  double seconds = 0;  // its run time
  unsigned long frames = 0;
  int shares[3] = {0, 0, 0};  // %r, %a, %w
  std::string status;         // "", "FAILED", "ABORTED" or "SKIPPED"
};

// The table found in a screen's text (lines joined with "\n"): its demo rows in order and,
// when printed, the totals.
struct SummaryTable {
  std::vector<SummaryRow> rows;
  bool totals = false;
  double total_seconds = 0;
  unsigned long total_frames = 0;
};

[[nodiscard]] inline std::string summary_trimmed(std::string s) {
  const size_t b = s.find_first_not_of(' ');
  const size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

[[nodiscard]] inline SummaryTable summary_table(const std::string& text) {
  SummaryTable t;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> cells = summary_cells(line);
    const size_t edge = line.find("║");
    const std::string index = summary_trimmed(cells[0]);
    if (cells.size() == 10 && edge != std::string::npos && !index.empty() &&
        index.find_first_not_of("0123456789") == std::string::npos) {
      SummaryRow r;
      r.name = summary_trimmed(cells[1]);
      r.seconds = summary_seconds(cells[2]);
      r.frames = strtoul(cells[3].c_str(), nullptr, 10);
      for (int i = 0; i < 3; ++i) {
        r.shares[i] = atoi(cells[6 + static_cast<size_t>(i)].c_str());
      }
      r.status = summary_trimmed(line.substr(edge + std::string_view("║").size()));
      t.rows.push_back(r);
    } else if (cells.size() == 4 && line.rfind("            ", 0) == 0 && !t.rows.empty()) {
      t.totals = true;
      t.total_seconds = summary_seconds(cells[0]);
      t.total_frames = strtoul(cells[1].c_str(), nullptr, 10);
    }
  }
  return t;
}

}  // namespace gxtest
