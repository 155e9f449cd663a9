// Mouse tracking: the escapes that turn the terminal's reports on and off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "logging.h"
#include "termdesc.h"

namespace {

struct mouse_step {
  unsigned mask;
  int result;
  // Exact bytes expected from this step alone; an empty string means that nothing was sent.
  const char* written;
  // Last digit of the mode number as a character: '0' is mode 1000 and differs from plain 0, which
  // means that tracking is off.
  char proto;  // the mode remembered afterwards
};

struct mouse_case {
  const char* name;
  std::initializer_list<mouse_step> steps;
};

// Turning tracking off relies on the remembered mode, since GXMICE_NONE names none: after 1003 was
// set, the sequence ends in 1003;1006l. A second off finds no mode and writes nothing.
const mouse_case MOUSE_CASES[] = {
    {"all events, then off, then off again",
     {{GXMICE_ALL, 0, "\x1b[>1s\x1b[?1003;1006h", '3'},
      {GXMICE_NONE, 0, "\x1b[>1s\x1b[?1003;1006l", 0},
      {GXMICE_NONE, 0, "", 0}}},
    {"drag with buttons uses drag tracking",
     {{GXMICE_DRAG | GXMICE_BUTTONS, 0, "\x1b[>1s\x1b[?1002;1006h", '2'}}},
    {"buttons only", {{GXMICE_BUTTONS, 0, "\x1b[>1s\x1b[?1000;1006h", '0'}}},
    {"motion wins over the others",
     {{GXMICE_MOTION | GXMICE_DRAG, 0, "\x1b[>1s\x1b[?1003;1006h", '3'}}},
    {"unknown bits re-send the mode in force",
     {{GXMICE_BUTTONS, 0, "\x1b[>1s\x1b[?1000;1006h", '0'},
      {0x10, 0, "\x1b[>1s\x1b[?1000;1006h", '0'}}},
    {"unknown bits with no mode in force send nothing", {{0x10, 0, "", 0}}},
    {"switching modes",
     {{GXMICE_BUTTONS, 0, "\x1b[>1s\x1b[?1000;1006h", '0'},
      {GXMICE_MOTION, 0, "\x1b[>1s\x1b[?1003;1006h", '3'},
      {GXMICE_NONE, 0, "\x1b[>1s\x1b[?1003;1006l", 0}}},
};

TEST(Mouse, TrackingEscapes) {
  for (const mouse_case& mc : MOUSE_CASES) {
    SCOPED_TRACE(mc.name);
    int fds[2];
    // Non-blocking, so that the read after a step that writes nothing returns -1 at once instead
    // of hanging the test.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    // One object serves all steps of a case, because a step's output can depend on the mode the
    // previous one left in mouseproto.
    tinfo ti;
    ti.ttyfd = fds[1];
    for (const mouse_step& s : mc.steps) {
      EXPECT_EQ(mouse_setup(&ti, s.mask), s.result);
      char buf[64];
      const ssize_t n = read(fds[0], buf, sizeof(buf));
      EXPECT_EQ(n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(), s.written);
      EXPECT_EQ(ti.mouseproto, s.proto);
    }
    close(fds[0]);
    close(fds[1]);
  }
}

TEST(Mouse, NoTerminalDescriptor) {
  tinfo ti;
  // The level is global: it is set here so that the error reaches the captured stream, and
  // silenced again after the call.
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  EXPECT_EQ(mouse_setup(&ti, GXMICE_ALL), -1);
  loglevel = GXLOGLEVEL_SILENT;
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no tty, not emitting mouse control"),
            std::string::npos);
  EXPECT_EQ(ti.mouseproto, 0);
}

TEST(Mouse, WriteFailure) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  tinfo ti;
  ti.ttyfd = fds[0];  // the read end: writes fail with EBADF
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  EXPECT_EQ(mouse_setup(&ti, GXMICE_BUTTONS), -1);
  loglevel = GXLOGLEVEL_SILENT;
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error writing out data on"),
            std::string::npos);
  close(fds[0]);
}

}  // namespace
