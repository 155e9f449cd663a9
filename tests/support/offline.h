// offline.h: a context record without a terminal (for tests of planes and piles), a check of
// the pile and binding structures, and a capture of the library's log.
#pragma once

#include <string>

#include "internal.h"

// A context whose standard plane is the rows x cols terminal less the margins; null when
// the record, its locks or the standard plane cannot be made.
glyphane* offline_context(int rows, int cols, int margin_t = 0, int margin_r = 0,
                          int margin_b = 0, int margin_l = 0);
// Destroys every plane and frees the context. Null is ignored.
void offline_context_free(glyphane* gx);

// Every inconsistency of the context's piles, z-orders, binding tree and plane count, one
// per line; empty when all is well.
std::string offline_check(const glyphane* gx);

// The number of piles in the context's ring.
int offline_pile_count(const glyphane* gx);

// Runs the library at the given log level with standard error captured; text() stops the
// capture and returns what was logged.
class LogCapture {
 public:
  explicit LogCapture(int level = GXLOGLEVEL_TRACE);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text();

 private:
  int saved_;
  bool capturing_;
  std::string text_;
};
