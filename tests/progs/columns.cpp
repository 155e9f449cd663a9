// columns: a test program that asks the terminal how many columns each text takes. For each
// argument it clears the row, writes the text from column 0 and asks for the cursor position;
// then it writes on the next row "columns:" and the column reported after each text (0-based,
// -1 when no report came), and "done".
//
//   columns TEXT...
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool write_all(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t w = write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (w <= 0) {
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

// The column of a cursor position report "\e[ROW;COLR", 0-based; -1 when none arrives.
int read_column() {
  std::string reply;
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) == 1) {
    reply += c;
    if (c == 'R') {
      const size_t semi = reply.rfind(';');
      return semi == std::string::npos ? -1 : atoi(reply.c_str() + semi + 1) - 1;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: columns TEXT...\n");
    return 64;
  }
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    perror("tcgetattr");
    return 2;
  }
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;  // a report that never comes ends the read after two seconds
  raw.c_cc[VTIME] = 20;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    perror("tcsetattr");
    return 2;
  }
  int status = 0;
  std::string report = "\r\ncolumns:";
  for (int i = 1; i < argc; ++i) {
    // EL 2 (ECMA-48 8.3.41) and CPR request (DSR 6, ECMA-48 8.3.35)
    if (!write_all(std::string("\r\x1b[2K") + argv[i] + "\x1b[6n")) {
      status = 3;
      break;
    }
    report += " " + std::to_string(read_column());
  }
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (!write_all("\r\x1b[2K" + report + " done\r\n")) {
    status = 3;
  }
  return status;
}
