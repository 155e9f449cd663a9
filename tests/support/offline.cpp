// offline.cpp: the terminal-less test fixture and the log capture.
#include "offline.h"

#include <gtest/gtest.h>

#include <clocale>
#include <new>

// Gives each test a fresh 24x80 context and, when it ends, checks the structures before freeing
// them, with helpers that write and read single cells. The log capture changes the global log
// level and redirects standard error until text() is first called or the object is destroyed.
gxplane_options offline_opts(unsigned rows, unsigned cols, int y, int x, uint64_t flags,
                             const char* name) {
  gxplane_options o{};
  o.rows = rows;
  o.cols = cols;
  o.y = y;
  o.x = x;
  o.flags = flags;
  o.name = name;
  return o;
}

int offline_put(gxplane* n, unsigned y, unsigned x, const char* egc) {
  return cell_load(n, plane_cell(n, y, x), egc);
}

std::string offline_text(const gxplane* n, unsigned y, unsigned x) {
  return cell_extended_gcluster(n, plane_cell(n, y, x));
}

void OfflineTest::SetUp() {
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  gx = offline_context(24, 80);
  ASSERT_NE(gx, nullptr);
  stdn = glyphane_stdplane(gx);
}

void OfflineTest::TearDown() {
  if (gx != nullptr) {
    // EXPECT and not ASSERT: a failed ASSERT would return at once and leave the context unfreed.
    EXPECT_EQ(offline_check(gx), "");
  }
  offline_context_free(gx);
}

LogCapture::LogCapture(int level) : saved_(loglevel), capturing_(true) {
  loglevel = level;
  testing::internal::CaptureStderr();
}

LogCapture::~LogCapture() { (void)text(); }

std::string LogCapture::text() {
  // The capture can be ended just once, so later calls, the destructor's included, return the
  // stored text and leave the log level alone.
  if (capturing_) {
    text_ = testing::internal::GetCapturedStderr();
    capturing_ = false;
    loglevel = saved_;
  }
  return text_;
}
