// realterm.h: real terminal emulators for whole-program tests. An X server (Xvfb) on a
// display it picks itself, or a headless Wayland compositor (sway, as user nobody when run as
// root, which sway refuses); terminals started there on a program; keys and clicks typed with
// xdotool (X only); screenshots read back as pixels.
//
//   gxtest::XServer x;
//   ASSERT_TRUE(x.start());
//   gxtest::Background term;
//   ASSERT_TRUE(x.launch(term, {"xterm", "-e", "prog"}, dir + "/xterm.log"));
//   ASSERT_TRUE(gxtest::wait_file(dir + "/ready", gxtest::Millis{10000}));
//   ASSERT_TRUE(x.xdotool({"key", "shift+Tab"}));
//   gxtest::Image shot;
//   ASSERT_TRUE(x.screenshot(dir + "/shot.ppm", &shot));
//
// Several servers run side by side: each X server takes a free display, each Wayland
// compositor a runtime directory of its own. Every call that waits has a time limit. A server
// or terminal that cannot start fails the call with the reason and its log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "vtpty.h"

namespace gxtest {

// An RGB image, 8 bits per component, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  [[nodiscard]] Rgb at(int x, int y) const;  // black outside
};

// Reads a binary PPM (P6, maxval 255). False when the file is missing or malformed.
[[nodiscard]] bool read_ppm(const std::string& path, Image* out);

// A rectangle of pixels; w == 0 or h == 0 is empty.
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  [[nodiscard]] bool empty() const { return w <= 0 || h <= 0; }
};
std::ostream& operator<<(std::ostream& os, const Rect& r);  // "WxH+X+Y"

// Whether each component of a and b differs by at most tol.
[[nodiscard]] bool near(Rgb a, Rgb b, int tol);
// The bounding box of the pixels of `within` (the whole image when empty) near c.
[[nodiscard]] Rect find_colour(const Image& img, Rgb c, int tol, Rect within = {});
// How many pixels of `within` are near c.
[[nodiscard]] int count_colour(const Image& img, Rgb c, int tol, Rect within);

// Waits until the file exists; fails when `limit` passes first.
testing::AssertionResult wait_file(const std::string& path, Millis limit);

// An Xvfb server, 1280x800 at 24 bits, killed at the end.
class XServer {
 public:
  XServer() = default;
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts the server on a free display (-displayfd) and waits until it takes clients.
  testing::AssertionResult start(Millis limit = Millis{10000});
  [[nodiscard]] const std::string& display() const { return display_; }  // ":N"
  // The environment of a client: DISPLAY, and no WAYLAND_DISPLAY.
  [[nodiscard]] EnvChanges env() const;
  // Starts a client (a terminal) on the server, its output appended to `log`.
  testing::AssertionResult launch(Background& b, const std::vector<std::string>& argv,
                                  const std::string& log) const;
  // Runs xdotool with these arguments (keys go to the window under the pointer).
  testing::AssertionResult xdotool(const std::vector<std::string>& args) const;
  // Takes the whole screen into a PPM file and reads it.
  testing::AssertionResult screenshot(const std::string& path, Image* out) const;

 private:
  Background server_;
  std::string display_;
  std::string log_;
};

// A headless sway compositor with a runtime directory in `dir`, killed at the end. Run as
// root, it and its clients run as user nobody, so what they read must be world-readable and
// what they write must be theirs (make_writable).
class WaylandServer {
 public:
  WaylandServer() = default;
  ~WaylandServer();
  WaylandServer(const WaylandServer&) = delete;
  WaylandServer& operator=(const WaylandServer&) = delete;

  // Starts sway with its files under dir and waits until its socket appears.
  testing::AssertionResult start(const std::string& dir, Millis limit = Millis{10000});
  // Hands a directory to the compositor's user, so that its clients can write there.
  [[nodiscard]] bool make_writable(const std::string& dir) const;
  testing::AssertionResult launch(Background& b, const std::vector<std::string>& argv,
                                  const std::string& log) const;
  // Takes the output into a PPM file (grim) and reads it.
  testing::AssertionResult screenshot(const std::string& path, Image* out) const;

 private:
  // The command prefix that runs a program as the compositor's user (empty when not root).
  [[nodiscard]] std::vector<std::string> as_user(std::vector<std::string> argv) const;
  [[nodiscard]] EnvChanges env() const;

  Background server_;
  std::string runtime_;
  std::string socket_;
  std::string log_;
};

// The cell grid found on a screenshot: its origin and the cell's size in pixels.
struct Grid {
  int x0 = 0, y0 = 0, cw = 0, ch = 0;
  [[nodiscard]] Rect cell(int row, int col, int len = 1) const {
    return {x0 + col * cw, y0 + row * ch, cw * len, ch};
  }
  [[nodiscard]] Rgb centre(const Image& img, int row, int col) const {
    return img.at(x0 + col * cw + cw / 2, y0 + row * ch + ch / 2);
  }
};

// The screen of whichever server a terminal runs on, shot into one file.
struct Shots {
  const XServer* x = nullptr;
  const WaylandServer* w = nullptr;
  std::string path;
  testing::AssertionResult shot(Image* img) const;
  // Takes screenshots until `cond` holds on one, at most `limit`; `what` names the condition
  // in the failure.
  testing::AssertionResult until(Image* img, const std::function<bool(const Image&)>& cond,
                                 const char* what, Millis limit) const;
};

// Hands a program a one-letter command through the file DIR/cmd (written whole, then renamed
// into place, readable by a terminal run as another user).
testing::AssertionResult command_file(const std::string& dir, char cmd);

}  // namespace gxtest
