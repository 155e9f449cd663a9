// reports.h: how the programs the real-terminal tests run tell the test what they did: files
// in the directory the test names, each written whole and then renamed into place, so that
// the test never reads half a file.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// The directory the test named; set by main.
inline std::string report_dir;

// Writes text to report_dir/name through a temporary file renamed into place.
inline void put_file(const char* name, const std::string& text) {
  const std::string path = report_dir + "/" + name;
  const std::string tmp = path + ".tmp";
  if (FILE* fp = fopen(tmp.c_str(), "w")) {
    fputs(text.c_str(), fp);
    fclose(fp);
    rename(tmp.c_str(), path.c_str());
  }
}

// A window manager may give a new terminal window its size in steps: foot under a loaded sway
// answered a size query halfway through one. Start once the terminal's size has held for
// 100 ms (at most 3 s).
inline void wait_for_settled_size() {
  winsize last{};
  for (int i = 0; i < 30; ++i) {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row == last.ws_row && ws.ws_col == last.ws_col &&
        ws.ws_xpixel == last.ws_xpixel && ws.ws_ypixel == last.ws_ypixel && ws.ws_row > 0) {
      return;
    }
    last = ws;
    usleep(100 * 1000);
  }
}
