// Platform names, the log level from the environment and the portability shims.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "compat.h"
#include "logging.h"
#include "termdesc.h"

namespace {

// The lookup goes by effective uid, so under setuid the expected name is that of the user whose
// rights apply, not of the one who logged in. The returned string is heap memory that the caller
// frees.
TEST(Names, AccountIsTheEffectiveUser) {
  char* name = glyphane_accountname();
  ASSERT_NE(name, nullptr);
  const struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_STREQ(name, pw->pw_name);
  free(name);
}

TEST(Names, HostName) {
  char* name = glyphane_hostname();
  ASSERT_NE(name, nullptr);
  // The zeroed buffer is passed one byte short, so a terminator remains even if gethostname cuts a
  // long name without adding one.
  char want[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(want, sizeof(want) - 1), 0);
  EXPECT_STREQ(name, want);
  free(name);
}

TEST(Names, OperatingSystem) {
  char* name = glyphane_osversion();
  ASSERT_NE(name, nullptr);
  EXPECT_GT(strlen(name), 0u);
  EXPECT_EQ(strchr(name, '"'), nullptr);  // the release file's quotes are gone
  EXPECT_EQ(strchr(name, '\n'), nullptr);
  free(name);
}

struct loglevel_case {
  const char* value;  // null: unset
  int result;
  int level;  // the level afterwards, starting from 2
};
// Levels 0 to 7 are accepted. Text without digits gives 0 and still succeeds, while an
// out-of-range number returns -1 and leaves the level at 2.
constexpr loglevel_case LOGLEVELS[] = {
    {nullptr, 0, 2}, {"3", 0, 3},    {"0", 0, 0},
    {"7", 0, 7},     {"abc", 0, 0},  {"8", -1, 2},
    {"-1", -1, 2},   {" -1", -1, 2}, {"99999999999999999999999", -1, 2},
};

TEST(LogLevel, FromEnvironment) {
  for (const loglevel_case& c : LOGLEVELS) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("GLYPHANE_LOGLEVEL", c.value, 1);
    } else {
      unsetenv("GLYPHANE_LOGLEVEL");
    }
    // Reset for each case, so a refused value must leave exactly 2 behind.
    int level = 2;
    EXPECT_EQ(set_loglevel_from_env(&level), c.result);
    EXPECT_EQ(level, c.level);
  }
  unsetenv("GLYPHANE_LOGLEVEL");
}

TEST(LogLevel, RefusalLoggedAtPanic) {
  setenv("GLYPHANE_LOGLEVEL", "8", 1);
  // With the threshold at panic, the message appears only if it is logged at that severity.
  loglevel = GXLOGLEVEL_PANIC;
  testing::internal::CaptureStderr();
  int level = 0;
  EXPECT_EQ(set_loglevel_from_env(&level), -1);
  loglevel = GXLOGLEVEL_SILENT;
  unsetenv("GLYPHANE_LOGLEVEL");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Illegal GLYPHANE_LOGLEVEL: 8"),
            std::string::npos);
}

TEST(Compat, BoundedDuplication) {
  char* s = strndup("abcdef", 3);
  EXPECT_STREQ(s, "abc");
  free(s);
  s = strndup("ab", 5);
  EXPECT_STREQ(s, "ab");
  free(s);
}

TEST(Compat, DescriptorFlags) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // 7 is neither flag state, so reading 0 afterwards proves that the call stored the previous
  // state.
  unsigned old = 7;
  ASSERT_EQ(set_fd_nonblocking(fds[0], 1, &old), 0);
  EXPECT_EQ(old, 0u);
  EXPECT_TRUE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
  ASSERT_EQ(set_fd_nonblocking(fds[0], 0, &old), 0);
  EXPECT_EQ(old, 1u);
  EXPECT_FALSE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
  ASSERT_EQ(set_fd_cloexec(fds[1], 1, nullptr), 0);
  EXPECT_TRUE(fcntl(fds[1], F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(set_fd_cloexec(fds[1], 0, &old), 0);
  EXPECT_EQ(old, 1u);
  close(fds[0]);
  close(fds[1]);
  // The number no longer names an open descriptor, so the call must report failure.
  EXPECT_EQ(set_fd_nonblocking(fds[0], 1, nullptr), -1);  // closed
}

TEST(Compat, MonotonicConditionVariable) {
  pthread_cond_t cond;
  ASSERT_EQ(pthread_condmonotonic_init(&cond), 0);
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  // A monotonic deadline already past: a realtime-clock variable would wait for decades.
  struct timespec past;
  clock_gettime(CLOCK_MONOTONIC, &past);
  // pthread_cond_timedwait needs the mutex held and holds it again on return, even after a
  // timeout, hence the unlock below.
  pthread_mutex_lock(&lock);
  EXPECT_EQ(pthread_cond_timedwait(&cond, &lock, &past), ETIMEDOUT);
  pthread_mutex_unlock(&lock);
  pthread_cond_destroy(&cond);
}

}  // namespace
