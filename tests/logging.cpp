// The logging sink writes its text to standard error; the call-site macros add "function:line:"
// and write only when the process-wide level reaches the message's level.
#include "logging.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(Logging, SinkWritesToStandardError) {
  testing::internal::CaptureStderr();
  gxlog("%s:%d", "x", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "x:7");
}

// One message at each level, in level order.
void log_each_level() {
  logpanic("panic %d", 0);
  logfatal("fatal %d", 1);
  logerror("error %d", 2);
  logwarn("warning %d", 3);
  loginfo("info %d", 4);
  logverbose("verbose %d", 5);
  logdebug("debug %d", 6);
  logtrace("trace %d", 7);
}

constexpr const char* LEVEL_NAMES[] = {"panic", "fatal",   "error", "warning",
                                       "info",  "verbose", "debug", "trace"};

TEST(Logging, LevelGatesEachMessage) {
  const int saved = loglevel;
  for (int level = GXLOGLEVEL_SILENT; level <= GXLOGLEVEL_TRACE; ++level) {
    SCOPED_TRACE(level);
    loglevel = level;
    testing::internal::CaptureStderr();
    log_each_level();
    const std::string got = testing::internal::GetCapturedStderr();
    std::string pattern;
    for (int m = 0; m <= level; ++m) {
      pattern +=
          std::string("log_each_level:[0-9]+:") + LEVEL_NAMES[m] + " " + std::to_string(m) + "\n";
    }
    EXPECT_TRUE(std::regex_match(got, std::regex(pattern))) << got;
  }
  loglevel = saved;
}

TEST(Logging, ErrorLevelShowsErrorsNotWarnings) {
  const int saved = loglevel;
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  logerror("shown");
  logwarn("hidden");
  const std::string got = testing::internal::GetCapturedStderr();
  loglevel = saved;
  EXPECT_TRUE(std::regex_match(got, std::regex("TestBody:[0-9]+:shown\n"))) << got;
}

TEST(Logging, AnotherFunctionsName) {
  const int saved = loglevel;
  loglevel = GXLOGLEVEL_WARNING;
  testing::internal::CaptureStderr();
  GX_LOG_AS(GXLOGLEVEL_WARNING, "helper_for", "named %s", "elsewhere");
  GX_LOG_AS(GXLOGLEVEL_INFO, "helper_for", "too detailed");
  const std::string got = testing::internal::GetCapturedStderr();
  loglevel = saved;
  EXPECT_TRUE(std::regex_match(got, std::regex("helper_for:[0-9]+:named elsewhere\n"))) << got;
}

TEST(Logging, SilentUntilSet) {
  // No context has started in this process, so the level is still silent.
  EXPECT_EQ(loglevel, GXLOGLEVEL_SILENT);
}

}  // namespace
