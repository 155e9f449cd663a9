// offline.h: a context record without a terminal (for tests of planes and piles), a check of
// the pile and binding structures, and a capture of the library's log.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "internal.h"
#include "offline-check.h"
#include "offline-context.h"

// Options for a rows x cols plane at (y, x).
gxplane_options offline_opts(unsigned rows, unsigned cols, int y = 0, int x = 0, uint64_t flags = 0,
                             const char* name = nullptr);
// Loads a cluster straight into cell (y, x) of n: its bytes, or -1.
int offline_put(gxplane* n, unsigned y, unsigned x, const char* egc);
// The text of cell (y, x) of n.
std::string offline_text(const gxplane* n, unsigned y, unsigned x);

// A test with a 24x80 offline context in the C.UTF-8 locale; the structures are checked
// when it ends.
class OfflineTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  glyphane* gx = nullptr;
  gxplane* stdn = nullptr;
};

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
