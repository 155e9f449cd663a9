// demotest.h: what the demo program's tests share: the program's path, colours, where a
// text shows on the test terminal, and a key pressed again until the demo has taken it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vtpty.h"

namespace gxtest {

// The demo program the build made, and a command line running it with args.
inline const std::string kDemo = GX_DEMO_BINARY;
inline std::vector<std::string> demo_argv(std::vector<std::string> args) {
  args.insert(args.begin(), kDemo);
  return args;
}

constexpr Rgb rgb(uint32_t v) {
  return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// The first row holding needle, on the test terminal or a screen model; -1 when none does.
template <typename S>
int find_row(const S& vt, const std::string& needle) {
  for (int r = 0; r < vt.rows(); ++r) {
    if (vt.row_text(r).find(needle) != std::string::npos) {
      return r;
    }
  }
  return -1;
}

// The column where needle starts on row r (cells, not bytes); -1 when it does not.
template <typename S>
int find_col(const S& vt, int row, const std::string& needle) {
  for (int c = 0; c < vt.cols(); ++c) {
    std::string s;
    for (int k = c; k < vt.cols() && s.size() < needle.size(); ++k) {
      s += vt.cell(row, k).text.empty() ? " " : vt.cell(row, k).text;
    }
    if (s.rfind(needle, 0) == 0) {
      return c;
    }
  }
  return -1;
}

// Presses a key until cond holds. demo_render polls the input and drops every key but q,
// so a key that arrives while a frame is being drawn is lost; under a sanitizer's load that
// happens often enough to matter. Each press gets 3 s; the terminal is pumped, not waited on.
inline testing::AssertionResult press_until(Vt& vt, const std::function<bool()>& press,
                                            const std::function<bool(const Vt&)>& cond,
                                            const char* what) {
  for (int tries = 0; tries < 5 && vt.running(); ++tries) {
    if (!press()) {
      return testing::AssertionFailure() << "cannot press for " << what;
    }
    for (int i = 0; i < 30; ++i) {
      vt.pump_for(Millis{100});
      if (cond(vt)) {
        return testing::AssertionSuccess();
      }
    }
  }
  return testing::AssertionFailure() << "no " << what << "\n" << vt.screen_text();
}

}  // namespace gxtest
