// summary.h: glyphane-demo's summary table read back as text, for the tests and the benchmark
// that look at what the program printed.
#pragma once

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

}  // namespace gxtest
