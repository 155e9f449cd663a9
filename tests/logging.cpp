// The logging sink writes its text to standard error.
#include <gtest/gtest.h>

#include "logging.h"

TEST(Logging, SinkWritesToStandardError) {
  testing::internal::CaptureStderr();
  gxlog("%s:%d", "x", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "x:7");
}
