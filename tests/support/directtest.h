// directtest.h: what the direct-mode tests share: earlier output for the scrollback, marks
// around a call's bytes, a scenario running a body on a started context, and the checks of the
// screen around it.
#pragma once

#include <glyphane/direct.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vtpty.h"

namespace gxtest::direct {

// ---- helpers that run in the child ----

// Earlier output: 40 numbered lines, so that the scrollback holds some. Then the cursor goes
// to column 0 of `row` and the screen below it is erased, as where a program's output ends.
inline void earlier_output(int row) {
  std::string lines;
  for (int i = 1; i <= 40; ++i) {
    char line[24];
    snprintf(line, sizeof(line), "line %02d\n", i);
    lines += line;
  }
  lines += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[J";
  gxtest::write_all(1, lines);
}

// A mark in the output around the bytes of a call: an operating-system command of a number
// no terminal uses, which libvterm ignores. Everything the context holds is written first.
inline std::string mark_text(const std::string& name) { return "\x1b]59123;" + name + "\x1b\\"; }
inline void mark(gxdirect* d, const char* name) {
  gxdirect_flush(d);
  gxtest::write_all(1, mark_text(name));
}

// Runs body on a direct-mode context started with the cursor on `row`, after the earlier
// output; the stop is checked too. The child's exit status: 0, 2 when start-up failed.
inline std::function<int()> direct_scenario(int row, std::function<void(gxdirect*)> body,
                                            uint64_t flags = 0) {
  return [row, body, flags] {
    earlier_output(row);
    gxdirect* d = gxdirect_core_init(nullptr, nullptr, flags);
    if (d == nullptr) {
      return 2;
    }
    body(d);
    mark(d, "stop");
    EXPECT_EQ(gxdirect_stop(d), 0);
    return 0;
  };
}

inline uint64_t fg_rgb(unsigned rgb) {
  uint64_t c = 0;
  gxchannels_set_fg_rgb(&c, rgb);
  return c;
}
inline uint64_t bg_rgb(unsigned rgb) {
  uint64_t c = 0;
  gxchannels_set_bg_rgb(&c, rgb);
  return c;
}

// ---- helpers in the parent ----

// The bytes between two marks of the child's output.
inline std::string between(const Vt& vt, const std::string& from, const std::string& to) {
  const std::string& out = vt.output();
  const std::string a = mark_text(from);
  const std::string b = mark_text(to);
  const size_t start = out.find(a);
  if (start == std::string::npos) {
    return "<no mark " + from + ">";
  }
  const size_t end = out.find(b, start + a.size());
  if (end == std::string::npos) {
    return "<no mark " + to + ">";
  }
  return out.substr(start + a.size(), end - start - a.size());
}

inline size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) {
    ++n;
  }
  return n;
}

// The earlier output is where it was: 17 lines in the scrollback, lines 18 on above `row`.
inline void expect_earlier_output(const Vt& vt, int row) {
  ASSERT_GE(vt.scrollback().size(), 17u);
  for (int i = 0; i < 17; ++i) {
    char line[24];
    snprintf(line, sizeof(line), "line %02d", i + 1);
    EXPECT_EQ(vt.scrollback()[i], line);
  }
  const int scrolled = static_cast<int>(vt.scrollback().size()) - 17;
  for (int r = 0; r < row - scrolled; ++r) {
    char line[24];
    snprintf(line, sizeof(line), "line %02d", r + 18 + scrolled);
    EXPECT_EQ(vt.row_text(r), line) << "row " << r;
  }
  EXPECT_FALSE(vt.altscreen());
}

// Rows of the screen from `row` on, as text.
inline void expect_rows(const Vt& vt, int row, const std::vector<std::string>& want) {
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(vt.row_text(row + static_cast<int>(i)), want[i]) << "row " << row + i;
  }
}

inline gxtest::Rgb rgb_of(unsigned v) {
  return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

}  // namespace gxtest::direct
