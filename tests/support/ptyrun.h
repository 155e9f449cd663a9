// ptyrun.h: the benchmarks' child on a pseudo-terminal. A function runs in a forked child whose
// controlling terminal, standard input and standard output are a fresh pty of a given size,
// while this process drains the pty as a fast terminal would, answers the start-up queries a
// library sends, and counts the bytes the child writes between two marks. The child reports
// its own figures through a pipe.
//
//   gxtest::PtyRun r = gxtest::run_on_pty({.rows = 60, .cols = 200, .term = "xterm-direct"},
//                                         [](int report) { ...; return 0; });
//   if (r.ok) { use r.bytes, r.report }
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gxtest {

// Written by a child around what it measures; the bytes between them are counted. Application
// program commands, which terminals ignore.
inline constexpr std::string_view kBeginMark = "\x1b_gxbench;begin\x1b\\";
inline constexpr std::string_view kEndMark = "\x1b_gxbench;end\x1b\\";

// A query a child may send and what the terminal answers.
struct QueryAnswer {
  std::string_view query;
  std::string_view answer;
};

// DA1 (a VT220-class terminal with colour; it ends a library's start-up) and DSR 6 (the
// cursor at home).
inline const std::vector<QueryAnswer> kStartupAnswers = {
    {"\x1b[c", "\x1b[?62;22c"},
    {"\x1b[6n", "\x1b[1;1R"},
};

struct PtyRunOptions {
  int rows = 60;
  int cols = 200;
  const char* term = "xterm-256color";  // TERM in the child; LINES and COLUMNS are unset
  bool keep = false;                    // keep the output up to the end mark in `stream`
  std::vector<QueryAnswer> answers = kStartupAnswers;
  std::chrono::seconds limit{300};  // the child is killed past it
};

struct PtyRun {
  bool ok = false;      // the child exited with status 0 and both marks were seen
  std::string err;      // why not
  int64_t bytes = -1;   // written between the marks
  std::string report;   // what the child wrote to its report descriptor
  std::string errtext;  // its standard error
  std::string stream;   // with keep: everything up to the end mark, the begin mark left out
};

// Runs body in a child on a new pty (input unbuffered and unechoed, the C.UTF-8 locale, its
// standard error on a pipe); body gets the report descriptor and returns the exit status.
[[nodiscard]] PtyRun run_on_pty(const PtyRunOptions& opts, const std::function<int(int)>& body);

}  // namespace gxtest
